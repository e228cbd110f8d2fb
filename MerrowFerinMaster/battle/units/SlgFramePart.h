// What hangs on a unit or a projectile in flight: a trail through the places it passed (a fading line and a
// textured strip), a flame model turned along the trail and a glow model, both growing and shrinking with the
// parent's speed changes, and a looping sound whose pitch follows them. A part is a registered object of its
// own that names its parent by handle; once the parent is gone it fades out and dies by itself.
#pragma once

#include "battle/units/SlgObject.h"

#include <cstdint>

// The largest sample ring a part keeps; a record asking for more gets this many.
inline constexpr int SLG_PART_MAX_RING = 1024;
// A part outlives its parent's loss by at least this long, so that a part made in the frame its parent died
// is still seen fading.
inline constexpr float SLG_PART_MIN_LIFE = 0.5f;
// The sound's fade when the part goes, in milliseconds.
inline constexpr uint32_t SLG_PART_SOUND_FADE = 500;

struct SlgWorldVertex;

class CSlgFramePart : public CSlgObject, public ISlgPart
{
public:
    // Copies the record's values and takes over its two models (the record's handles are cleared); the ring
    // size and drawn count are checked here, whatever the reader let through.
    CSlgFramePart(CSlgWorld* world, SlgObjectDesc& desc, SlgShotSpec& record, const SlgHandle& parent);
    // Stops the sound, takes the models out of the scene and closes them, gives back the ring.
    ~CSlgFramePart() override;

    // The part of a record for parent; null (and a null handle in the record's desc) when it was refused.
    static CSlgFramePart* CreateFor(CSlgWorld* world, SlgShotSpec& record, const SlgHandle& parent);

    void Update(float elapsed) override;
    void Draw() override;

    // ISlgPart
    uint32_t GetFrame() const override { return m_dwFrame; }
    void Follow(const XMath::Matrix& matrix, const XMath::Vector3& position, float speedChange,
                const XMath::Vector3& movement) override;
    void ResampleTrail() override;
    void SetParent(const SlgHandle& parent) override { m_hParent = parent; }
    float GetAlpha() const override { return m_fAlpha; }
    void SetAlpha(float alpha) override { m_fAlpha = alpha; }
    const SlgHandle& GetParent() const { return m_hParent; }

    // The line strip Draw hands the device: oldest first, the part's present place last; cut is set when the
    // camera's near plane cut the trail. 0 when nothing would be drawn. out holds at least
    // SLG_PART_MAX_RING + 2 vertices.
    int BuildLineStrip(SlgWorldVertex* out, int* cut) const;

    SlgHandle m_hParent;
    float m_fWidth = 0.0f;
    uint16_t m_nRed = 0;
    uint16_t m_nGreen = 0;
    uint16_t m_nBlue = 0;
    float m_fAlpha = 1.0f;
    int m_bStyle1 = 0;
    int m_bStyle2 = 0;
    // --- Sample ring ---
    int m_nRingSize = 1;              // a power of two
    int m_nDrawn = 1;                 // samples drawn, 1 to the ring size
    float m_fInterval = 0.0f;         // seconds between samples
    uint32_t m_dwFrame = 0;           // frame of the parent's model followed; 0: none
    XMath::Matrix* m_pRing = nullptr; // from the pool
    int m_nRingIndex = 0;             // the next slot written
    // --- Scale ---
    int m_bSpeedScale = 0;
    int m_nScaleStep = 0; // -31 to 31
    float m_fSampleClock = 0.0f;
    float m_fScale = 1.0f;
    float m_fSpeedChange = 0.0f;
    // --- Sound ---
    int m_nSound = -1;
    uint32_t m_hSound = 0; // SoundHandle; 0: none held
    int m_nPitchRange = 0;
    int m_nFreqShift = 0; // as last handed to the sound
    // --- Models ---
    Handle<tagModel> m_hModelA; // flame, turned along the trail
    int m_bUseModelA = 1;
    Handle<tagModel> m_hModelB; // glow, only scaled
    int m_bUseModelB = 1;
    int m_bSoundMoves = 1;
    int m_bActive = 0;
    int m_bModelsInScene = 0;
    XMath::Vector3 m_movement; // the parent's, in its last frame

protected:
    // The ring at the parent's place and the looping sound, once the part holds its registry slot.
    void OnCreated() override;

private:
    // The parent while it is registered and a battle object with a model, else null.
    CSlgObject* Parent() const;
    // The parent's frame matrix (or its orientation) with its place as translation; false without a parent.
    bool ParentMatrix(XMath::Matrix& out) const;
    void SetModelAlpha(float alpha);
    void SetModelsInScene(int inScene);
    // The textured strip of the trail: nothing yet, it lands with the streak and trail drawing.
    void DrawTexturedTrail(int cut);
};

// Part i of object while it lives, else null.
inline CSlgFramePart* SlgFramePartOf(const CSlgObject& object, int i)
{
    return dynamic_cast<CSlgFramePart*>(object.GetPart(i));
}
