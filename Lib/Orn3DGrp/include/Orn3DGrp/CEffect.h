// Table-driven 3D effects (explosions, hits, engine flares). A description is a set of parts, each a model
// with a start time, a fade-in, a life and a fade-out and optionally a motion; an instance copies every
// part's model, registers the copies in the scene, fades them on its own clock and ends by itself once
// every part is over. Instances are addressed by Handle<tagEffect>. Main thread only.
//
// The effect table is read through one process-wide reader with one loading cursor: only one CEffect may be
// loading a table at a time.
#pragma once

#include "Orn3DGrp/CHandleTable.h"
#include "Orn3DGrp/Handle.h"
#include "Orn3DGrp/Orn3DGrpDef.h"
#include "Orn3DGrp/XMath.h"

#include <list>
#include <map>
#include <string>
#include <vector>

class CMObjMgr;
class CMScene;

class ORN3DGRP_API CEffect
{
public:
    // Effect table: section "Effects", key "Num" = entry count, value #i = effect file of effect number i
    // (relative to the table's folder). Effect file: "Description" with "Num" = part count, and per part
    // "Effect%d": #0 model file (relative to the effect table's folder), #1 start, #2 fade-in, #3 life
    // (0 = endless), #4 fade-out (seconds), #5 motion index (-1 none).
    static const char* const SECT_SFXTABLE;
    static const char* const KEY_NUMBER;
    static const char* const SECT_DESC;
    static const char* const SECT_EFFECT;

    // Room of a path: the table's folder and an entry or model name together.
    static constexpr size_t kMaxPath = 260;
    // Bounds on what a table may ask for, so that a damaged count cannot exhaust memory or keep the loader
    // busy for ever.
    static constexpr int kMaxEffects = 0x10000;
    static constexpr int kMaxParts = 256;

    explicit CEffect(CMScene& scene);
    ~CEffect();

    CEffect(const CEffect&) = delete;
    CEffect& operator=(const CEffect&) = delete;

    // Releases everything, opens the effect table in the process-wide reader and selects "Effects"; the
    // loading cursor starts again at the first entry. "NULL" (or a null pointer) names no table. 0, also
    // when the table cannot be opened: the first InitPump then answers 1.
    int Init(const char* file);
    // Loads the next description: 1 once the last entry has been processed (the cursor is then reset), 0
    // while entries remain. Entries that cannot be read are skipped within the same call.
    int InitPump();
    // Closes every instance's and every description's models (the scene's entries of the instances stay;
    // the scene skips closed models). 0.
    int Release();

    // A new instance of the description numbered `number`; the null handle when there is none.
    Handle<tagEffect> Create(DWORD number);
    // Every part model's world matrix. E_HANDLE for a null, stale or ended instance, else 0.
    int SetWorldMatrix(Handle<tagEffect> h, const XMath::Matrix& world);
    // The alpha that scales every part's fade. E_HANDLE for a null, stale or ended instance, else 0.
    int SetAlpha(Handle<tagEffect> h, float alpha);
    // Ends the instance at once. E_HANDLE for a null, stale or ended instance, else 0.
    int Stop(Handle<tagEffect> h);
    // Advances every instance by `seconds` and ends those whose parts are all over. 0.
    int Update(float seconds);

    // Inspection, for tools and tests.
    CMScene& GetScene() const { return m_scene; }
    const char* GetBasePath() const { return m_basePath.c_str(); }
    size_t GetDescriptionCount() const { return m_descriptions.size(); }
    // Parts of a description; 0 when there is none of that number.
    DWORD GetDescriptionPartCount(DWORD number) const;
    // The model a description's part opened; null when there is none.
    Handle<tagModel> GetDescriptionPartModel(DWORD number, DWORD part) const;
    // Live instances, in creation order.
    const std::list<Handle<tagEffect>>& GetInstances() const { return m_instances; }
    BOOL IsValid(Handle<tagEffect> h) const { return m_table.IsValid(h); }
    // Parts of a live instance; 0 for a bad handle.
    DWORD GetPartCount(Handle<tagEffect> h) const;
    // The model copy of a live instance's part; null for a bad handle or part.
    Handle<tagModel> GetPartModel(Handle<tagEffect> h, DWORD part) const;
    // Part models registered by live instances now, and the most there have been.
    DWORD GetLivePartCount() const { return m_liveParts; }
    DWORD GetPeakPartCount() const { return m_peakParts; }

protected:
    // Loads one description from an effect file. E_FAIL when the file cannot be opened, else 0.
    int AddSfx(const char* file, DWORD number);
    // The base folder: `file` up to and including its last '\', '/' or '+'. FALSE, with an empty folder,
    // when that folder leaves no room in a path for a name.
    BOOL SetBasePath(const char* file);

private:
    struct tagEffectPart
    {
        float start = 0.f; // seconds after the instance's creation
        DWORD started = 0;
        float fadeIn = 0.f;
        float life = 0.f; // 0 = endless
        float fadeOut = 0.f;
        int motion = -1; // -1 = none
        Handle<tagModel> model;
        // The faded-out alpha has been handed to the model: the part is over from the next Update, even
        // when no scene update hid the model (a model outside the view is never hidden by the scene).
        bool fadedOut = false;
    };

    struct tagEffectRecord
    {
        float elapsed = 0.f;
        float alpha = 1.f;
        std::vector<tagEffectPart> parts;
    };

    tagEffectRecord* Find(Handle<tagEffect> h) const { return m_table.Get(h); }
    // Takes the instance's models out of the scene, closes them and frees its slot; the handle stays in the
    // instance list for the caller to unlink.
    void End(Handle<tagEffect> h, tagEffectRecord* record);
    bool UpdateInstance(tagEffectRecord& record, float seconds);

    CMScene& m_scene;
    // Taken from the scene at construction: releasing the models needs only the manager, so an effect may
    // outlive its scene.
    CMObjMgr& m_mgr;
    std::map<DWORD, tagEffectRecord> m_descriptions;
    CHandleTable<tagEffect, tagEffectRecord> m_table;
    std::list<Handle<tagEffect>> m_instances;
    std::string m_basePath;
    DWORD m_liveParts = 0;
    DWORD m_peakParts = 0;
};
