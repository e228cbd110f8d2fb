// Animation sets of .x data: each track moves one named frame by its keys; the set keeps the play state and
// the clock that poses all its tracks.
#pragma once

#include "Orn3DGrp/Orn3DGrpDef.h"
#include "Orn3DGrp/XMath.h"

#include "platform/dxfile.h"

#include <vector>

class CMFrame;

struct tagMVectorKey
{
    float time; // seconds
    XMath::Vector3 value;
};

struct tagMRotationKey
{
    float time;
    D3DXQUATERNION value; // x, y, z, w (the file stores w first)
};

struct tagMMatrixKey
{
    float time;
    XMath::Matrix value;
};

// One .x Animation object: the keys of one frame.
class ORN3DGRP_API CMAnimationTrack
{
public:
    // AnimationKey key types.
    enum : DWORD
    {
        KEY_ROTATION = 0,
        KEY_SCALE = 1,
        KEY_POSITION = 2,
        KEY_MATRIX = 4,
    };

    CMAnimationTrack();

    // Reads the frame reference, the key blocks and the options of an Animation object. E_INVALIDARG for a
    // second block of one key type or an unknown key type; DXFILEERR_BADARRAYSIZE when a key block's counts
    // do not fit its data; E_OUTOFMEMORY.
    HRESULT LoadFromData(IDirectXFileData* animation);
    // Moves the bound frame to its pose at t seconds. An unbound track moves nothing.
    void Pose(float t) const;
    // Keys, frame name and closed flag; the target's frame stays as it was (bound afterwards).
    void CopyTo(CMAnimationTrack* target) const;

    const char* GetFrameName() const { return m_frameName; }
    void SetFrameName(const char* name);
    CMFrame* GetFrame() const { return m_frame; }
    void SetFrame(CMFrame* frame) { m_frame = frame; }
    BOOL IsClosed() const { return m_closed; }
    void SetClosed(BOOL closed) { m_closed = closed; }

    std::vector<tagMVectorKey> m_positionKeys;
    std::vector<tagMRotationKey> m_rotationKeys;
    std::vector<tagMVectorKey> m_scaleKeys;
    std::vector<tagMMatrixKey> m_matrixKeys;

private:
    HRESULT LoadKeys(IDirectXFileData* key);

    char m_frameName[64];
    CMFrame* m_frame;
    BOOL m_closed;
};

// One .x AnimationSet object.
class ORN3DGRP_API CMAnimationSet
{
public:
    enum : DWORD
    {
        MODE_PLAY = 0,
        MODE_PAUSE = 1,
    };

    CMAnimationSet(); // paused, time 0, scale 1, no tracks
    ~CMAnimationSet();

    CMAnimationSet(const CMAnimationSet&) = delete;
    CMAnimationSet& operator=(const CMAnimationSet&) = delete;

    // The first AnimationSet of a .x file (loose or an archive member). 0 also for a file without one.
    HRESULT LoadFromFile(const char* file);
    // The name and the Animation children of an AnimationSet object. A track whose key data does not fit is
    // left out and the others are kept.
    HRESULT LoadFromData(IDirectXFileData* set);
    // Binds each track to the frame of its name under root. E_FAIL when a name is missing: that track stays
    // unbound and is never posed, the others are bound all the same.
    HRESULT Bind(CMFrame* root);
    // A new set read from file and bound under root; a file that cannot be read still gives a set, without
    // tracks. Null when the motion names frames root lacks, logged as "names frames " + lacking ("the model
    // does not have").
    static CMAnimationSet* LoadBound(const char* file, CMFrame* root, const char* lacking);

    // time = t, and every track poses its frame at t.
    void SetTime(float t);
    // Playing: time += seconds x scale, then every track poses its frame. Paused: nothing.
    void Advance(float seconds);
    // 0 plays, 1 pauses, anything else rewinds to time 0 and keeps the mode.
    void SetAnimation(int mode);
    // Name and tracks (unbound); the target keeps its mode, time and scale.
    void CopyTo(CMAnimationSet* target) const;

    const char* GetName() const { return m_name; }
    DWORD GetMode() const { return m_mode; }
    float GetTime() const { return m_time; }
    float GetTimeScale() const { return m_timeScale; }
    void SetTimeScale(float scale) { m_timeScale = scale; }
    size_t GetTrackCount() const { return m_tracks.size(); }
    CMAnimationTrack* GetTrack(size_t index) const
    {
        return index < m_tracks.size() ? m_tracks[index] : nullptr;
    }
    // Takes ownership of a track made by the caller.
    void AddTrack(CMAnimationTrack* track) { m_tracks.push_back(track); }

private:
    void DeleteTracks();

    char m_name[64];
    std::vector<CMAnimationTrack*> m_tracks;
    DWORD m_mode;
    float m_time;
    float m_timeScale;
};
