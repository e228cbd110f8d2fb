// The map table's SCENE section: the 3D stage the loader builds one step at a time. The stage model, the
// projections and fade sets; the two lights on frames of the stage model; the background layout with its
// flare and background objects; the props placed at numbered frames of the stage; the view frustums.
//
// Each method is one loader state and returns 0 or the load code of the failure. The map table is shared
// through the load cache, so the STAGE reader finds the same table; every step selects SCENE afresh.
#pragma once

#include "Orn3DGrp/Handle.h"

#include <cstdint>

class CIdxRead;
class CSlgLoadCache;
class CSlgWorld;

inline constexpr uint32_t SLG_LOAD_TABLE_FAILED = 0xF5100002; // map table cannot be opened
inline constexpr uint32_t SLG_LOAD_NO_SECTION = 0xF5100003;   // no section SCENE
inline constexpr uint32_t SLG_LOAD_SCENE_KEY = 0xF5100005;    // a required key missing or unusable
inline constexpr uint32_t SLG_LOAD_BATTLE_VIEW = 0xF51003C0;  // key 960 missing or unusable
inline constexpr uint32_t SLG_LOAD_MAP_VIEW = 0xF51003C1;     // key 961 missing or unusable

class CSlgSceneReader
{
public:
    // Background objects: keys 60 + 5i .. 64 + 5i must stay below the prop-group count key 99.
    static constexpr int kMaxBackgroundObjects = 7;
    // Prop groups: keys 100 + 10g .. 109 + 10g must stay below the fade sets at 950.
    static constexpr int kMaxPropGroups = 85;
    // Props of a group: the frame names carry the number in two digits.
    static constexpr int kMaxPropsPerGroup = 99;

    CSlgSceneReader(CSlgWorld& world, CSlgLoadCache& cache, const char* mapTable);
    // Closes the layout model when the sort step never ran.
    ~CSlgSceneReader();
    CSlgSceneReader(const CSlgSceneReader&) = delete;
    CSlgSceneReader& operator=(const CSlgSceneReader&) = delete;

    // Stage model, projections, fog and fade sets. stageOpened: go on to the lights.
    uint32_t Scene(bool& stageOpened);
    // Light 0 or 1 on its frame of the stage model; light 0 also starts the second loading phase.
    uint32_t Light(int index);
    // Layout model and flare. layoutOpened: go on to the background objects.
    uint32_t Layout(bool& layoutOpened);
    // The background objects into the second scene.
    uint32_t BackgroundObjects();
    // Closes the layout model; background objects farthest from the origin first.
    uint32_t SortBackground();
    // One prop a call. remain: call again; groupDone: this call completed a group.
    uint32_t Prop(bool& remain, bool& groupDone);
    // The two frustum records of the battle view.
    uint32_t Frustums();
    // Both scenes take the battle view's projection.
    uint32_t Projections();

    int GetBackgroundCount() const { return m_nBackground; }
    int GetPropGroupCount() const { return m_nGroups; }

private:
    // The map table with SCENE selected, or null (logged).
    const CIdxRead* Section();
    uint32_t StartProps();
    uint32_t StartGroup();
    // Lights, motion and effect at time 0, then the model's own update.
    void Settle(Handle<tagModel> model);
    void PlayIfPresent(Handle<tagModel> model, const char* animation, float timeScale);

    CSlgWorld& m_world;
    CSlgLoadCache& m_cache;
    char m_szPath[261] = {};
    CIdxRead* m_pTable = nullptr;
    Handle<tagModel> m_hLayout;
    int m_nBackground = 0; // B
    int m_nGroups = 0;     // G

    // The prop iterator.
    bool m_bPropsStarted = false;
    int m_nGroup = 0;
    int m_nProp = 0;
    int m_nGroupProps = 0;
    int m_nCapacity = 0;
    char m_szStem[64] = {};
    char m_szModel[261] = {};
    char m_szAnimation[64] = {};
    float m_fScaleMin = 0.0f, m_fScaleMax = 0.0f;
    float m_fSpeedMin = 0.0f, m_fSpeedMax = 0.0f;
};
