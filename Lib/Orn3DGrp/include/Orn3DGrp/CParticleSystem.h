// The moving part of a particle model: emitters, particle kinds, the live particles (oldest first), the
// emitter frame tree with its motions, and the bounds of the particles in model space. The order of the
// virtual operations is part of the interface: append, never reorder.
#pragma once

#include "Orn3DGrp/CMAnimationSet.h"
#include "Orn3DGrp/CMFrame.h"
#include "Orn3DGrp/Orn3DGrpDef.h"
#include "Orn3DGrp/XMath.h"

#include "platform/dxfile.h"

#include <list>
#include <string>
#include <vector>

class CIdxRead;
class CParticle;
class CParticleEmitter;
class CParticleKind;

class ORN3DGRP_API CParticleSystem
{
public:
    // A damaged table cannot make the loader read for ever: larger counts are cut to these.
    static constexpr int kMaxEmitters = 1024;
    static constexpr int kMaxKinds = 1024;
    static constexpr int kMaxMotions = 1024;

    CParticleSystem(); // stopped, empty, a root frame "SCENE_ROOT"
    virtual ~CParticleSystem();
    CParticleSystem(const CParticleSystem&) = delete;
    CParticleSystem& operator=(const CParticleSystem&) = delete;

    // Emitter frames, emitters, particle kinds and motions of a particle model table. E_FAIL when the table
    // cannot be opened or reading stopped at an unknown emitter kind or particle kind; what was read before
    // stays.
    virtual int Open(const char* file);
    virtual int Reserved(); // 0
    // Frames, particles, emitters, kinds and motions freed; the root stays.
    virtual void Clear();
    // Frames, motions, emitters and kinds copied into target (cleared first); target stays stopped with no
    // particles, duration, elapsed time and bounds 0.
    virtual int CopyTo(CParticleSystem* target) const;
    // Advances motions, particles and (when running) frames and emitters by dt under the model's world
    // matrix; refreshes the bounds.
    virtual void Update(float dt, const XMath::Matrix& world);
    // Running from now (elapsed 0) when stopped; the duration (0 = no limit) is set in every case.
    virtual void Start(float duration);
    // Emission stops and the accumulators return to 0; live particles live on.
    virtual void Stop();
    // TRUE while running or while particles are alive.
    virtual BOOL IsActive();

    // The index of the first loaded frame named name exactly, -1 when none.
    int FindFrame(const char* name) const;
    // The world matrix of a loaded frame; the root's for -1, an index out of range or an empty entry.
    const XMath::Matrix& GetFrameWorld(int index) const;
    // The kind with that index, NULL beyond the kinds.
    CParticleKind* GetParticleKind(DWORD index) const
    {
        return index < m_kinds.size() ? m_kinds[index] : nullptr;
    }
    // Takes ownership of a new live particle (appended: newest last).
    void AddParticle(CParticle* particle) { m_particles.push_back(particle); }

    // One more motion file bound to the root; the new number of motions, 0 when it could not be used.
    DWORD AddMotion(const char* file);

    const XMath::Vector3& GetBoundsMin() const { return m_boundsMin; }
    const XMath::Vector3& GetBoundsMax() const { return m_boundsMax; }
    float GetDuration() const { return m_duration; }
    float GetElapsed() const { return m_elapsed; }
    BOOL IsStopped() const { return m_stopped; }
    const std::vector<CParticleEmitter*>& GetEmitters() const { return m_emitters; }
    const std::vector<CParticleKind*>& GetParticleKinds() const { return m_kinds; }
    const std::list<CParticle*>& GetParticles() const { return m_particles; }
    size_t GetParticleCount() const { return m_particles.size(); }
    CMFrame* GetRootFrame() const { return m_root; }
    const std::vector<CMFrame*>& GetFrames() const { return m_frames; }
    const std::vector<CMAnimationSet*>& GetMotions() const { return m_motions; }

protected:
    // The system's sections of an open table; folder is the table's folder.
    HRESULT ReadTable(const CIdxRead& table, const std::string& folder, const char* file);
    // The frame tree of an .x file under the root (only frames and their transforms are used).
    HRESULT LoadFrames(const char* file);
    HRESULT LoadFrameObject(IDirectXFileData* object, CMFrame* parent, int depth);

    XMath::Vector3 m_boundsMin;
    XMath::Vector3 m_boundsMax;
    float m_duration = 0.f;
    float m_elapsed = 0.f;
    BOOL m_stopped = TRUE;
    std::vector<CParticleEmitter*> m_emitters;
    std::vector<CParticleKind*> m_kinds;
    std::list<CParticle*> m_particles;
    CMFrame* m_root;
    std::vector<CMAnimationSet*> m_motions;
    std::vector<CMFrame*> m_frames;
};
