// Particle models: a particle system whose particles are drawn as camera-facing boards of one shared board
// container, each board picked by the particle's texture-animation track and age. Opened from a model table
// with a "Particle" section; stays stopped (draws nothing) until SetAnimation plays it.
#pragma once

#include "Orn3DGrp/CDCMgr.h"
#include "Orn3DGrp/CMObj.h"
#include "Orn3DGrp/CParticleSystem.h"
#include "Orn3DGrp/Orn3DGrpDef.h"
#include "Orn3DGrp/XMath.h"

#include <vector>

class CMObjMgr;
class CIdxRead;

class ORN3DGRP_API CMParticle : public CParticleSystem, public CMObj
{
public:
    // One key of a texture-animation track: the board shown until endTime (seconds from the track's start).
    struct tagBoardKey
    {
        DWORD board;
        float endTime;
    };
    struct tagBoardTrack
    {
        BOOL loop;
        std::vector<tagBoardKey> keys;
    };

    // More boards, tracks or keys than these are not read from a table.
    static constexpr int kMaxBoards = 4096;
    static constexpr int kMaxTracks = 1024;
    static constexpr int kMaxKeys = 100; // durations sit 100 indexes after the boards

    explicit CMParticle(CMObjMgr* owner);
    ~CMParticle() override;

    int Close() override;
    int Open(const char* file) override;
    int UpdateColor() override;
    int Render(int level, const XMath::Matrix& view) override;
    int SetAnimation(DWORD animation, ModelAnimation mode, float value) override;
    DWORD AddAnimation(const char* file) override;
    void UpdateMotion(float seconds) override;
    int ComputeBoundary() override;

    // Fills target, a newly constructed particle model, with a stopped copy sharing the boards.
    int CopyModelTo(CMParticle* target);

    // The board a track shows at time t: board 0 without the track or its keys, and for a key naming a board
    // the container does not have; a looping track wraps.
    DWORD LookupBoard(DWORD track, float t) const;

    DCHandle GetBoards() const { return m_boards; }
    DWORD GetBoardCount() const { return m_boardCount; }
    const std::vector<tagBoardTrack>& GetTracks() const { return m_tracks; }
    // Draw records the shared array holds now (0 before the first particle model).
    static size_t GetSharedCapacity();

private:
    void ReleaseBoards();

    DCHandle m_boards;
    DWORD m_boardCount = 0;
    std::vector<tagBoardTrack> m_tracks;
};
