// Billboard models: one board of a shared board container drawn facing the viewer at the model's position,
// switching between the container's boards over time along texture-animation tracks (flashes, glows, puffs).
// Opened from a model table with a "Billboard" section; copies share the board container.
#pragma once

#include "Orn3DGrp/CDCMgr.h"
#include "Orn3DGrp/CMObj.h"
#include "Orn3DGrp/Orn3DGrpDef.h"
#include "Orn3DGrp/XMath.h"

#include <vector>

class CMObjMgr;

class ORN3DGRP_API CMBillboard : public CMObj
{
public:
    // One step of a track: the board shown until the running time reaches end (seconds from the track's
    // start, the sum of the durations up to and including this key).
    struct tagAnimKey
    {
        DWORD board;
        float end;
    };
    struct tagAnimTrack
    {
        BOOL loop;
        std::vector<tagAnimKey> keys;
    };

    explicit CMBillboard(CMObjMgr* owner);
    ~CMBillboard() override;

    // Releases the board container; the tracks stay until destruction. 0.
    int Close() override;
    // Reads the model table: render states, the boards and their texture, the tracks. E_FAIL only when the
    // table cannot be read; a texture or board set that cannot be made leaves a billboard that draws nothing.
    int Open(const char* file) override;
    // Draw colour = colour with alpha x fade factor x fog alpha; hidden at alpha 0 or less. The blend mode
    // stays as loaded. 0.
    int UpdateColor() override;
    // Draws the current board unless hidden; the level is not used. 0.
    int Render(int level, const XMath::Matrix& view) override;
    // MODEL_ANIM_PLAY selects the track, rewinds it and shows the model; MODEL_ANIM_REWIND rewinds; any other
    // mode changes nothing. The track index is not checked here: an unknown track shows board 0. 0.
    int SetAnimation(DWORD animation, ModelAnimation mode, float value) override;
    // Track time += seconds (no time scale).
    void UpdateMotion(float seconds) override;
    // Box = the board container's box, sphere around it. 0; E_FAIL without a container (bounds unchanged).
    int ComputeBoundary() override;

    // Fills target, a newly constructed billboard, with a copy that shares this model's board container;
    // the copy starts at track 0, time 0. 0.
    int CopyTo(CMBillboard* target) const;

    // The board a track shows at a time (seconds from its start). Board 0 for an unknown track, a track
    // without keys or a key naming a board the container does not have; a looping track of no length shows
    // its first key.
    DWORD GetBoardAt(DWORD track, float time) const;
    // The board Render draws now.
    DWORD GetCurrentBoard() const { return GetBoardAt(m_track, m_trackTime); }

    // What the model holds, for its users' tools and tests.
    DCHandle GetBoardContainer() const { return m_boards; }
    DWORD GetBoardCount() const { return m_boardCount; }
    DWORD GetTrackCount() const { return static_cast<DWORD>(m_tracks.size()); }
    const tagAnimTrack* GetTrack(DWORD track) const
    {
        return track < m_tracks.size() ? &m_tracks[track] : nullptr;
    }
    DWORD GetCurrentTrack() const { return m_track; }
    float GetTrackTime() const { return m_trackTime; }

private:
    DCHandle m_boards;
    DWORD m_boardCount = 0; // boards in the container, for checking the tracks' board indexes
    std::vector<tagAnimTrack> m_tracks;
    DWORD m_track = 0;
    float m_trackTime = 0.f;
};
