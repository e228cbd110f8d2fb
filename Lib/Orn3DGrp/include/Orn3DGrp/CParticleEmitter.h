// Emitters of a particle model: where and how often particles appear and which point they fly towards.
// Cone (kind 0): one particle per interval inside a cone; ring (kind 1): n particles around an axis; line
// (kind 2): n particles spread along a line.
#pragma once

#include "Orn3DGrp/Orn3DGrpDef.h"
#include "Orn3DGrp/XMath.h"

class CIdxRead;
class CParticleSystem;

class ORN3DGRP_API CParticleEmitter
{
public:
    enum : DWORD
    {
        KIND_CONE = 0,
        KIND_RING = 1,
        KIND_LINE = 2,
    };
    // A damaged table must not make one update emit without end: beyond this many intervals in one update
    // the rest of the backlog is dropped, and ring and line counts are capped when read.
    static constexpr int kMaxIntervalsPerUpdate = 256;
    static constexpr int kMaxCount = 256;

    CParticleEmitter(DWORD kind, CParticleSystem* system);
    virtual ~CParticleEmitter();
    CParticleEmitter(const CParticleEmitter&) = delete;
    CParticleEmitter& operator=(const CParticleEmitter&) = delete;

    // The emitter of a kind (NULL for an unknown one).
    static CParticleEmitter* Create(DWORD kind, CParticleSystem* system);

    // Fields of emitter number e (value indexes 100 e + 1 onward; the "Emitter" section is open).
    virtual int Read(const CIdxRead& table, int e) = 0;
    // Accumulates dt and emits one round per whole interval passed. A non-positive interval emits nothing.
    virtual void Update(float dt);
    // Same kind and settings, accumulator 0, belonging to system.
    virtual CParticleEmitter* Clone(CParticleSystem* system) const = 0;

    DWORD GetKind() const { return m_kind; }

    DWORD m_kind;
    CParticleSystem* m_system;
    float m_interval = 0.f;
    float m_accumulator = 0.f;
    DWORD m_particleKind = 0;
    int m_frame = -1;
    BOOL m_worldSpace = FALSE;
    float m_distanceBase = 0.f;
    float m_distanceRange = 0.f;
    XMath::Vector3 m_targetOffset;

protected:
    // One interval's particles, with the frame matrix for world-space points and the start time.
    virtual void EmitRound(const XMath::Matrix& frame, float startTime) = 0;
    // Through the emitter's particle kind (nothing when the index is out of range); world-space points
    // pass through frame.
    void EmitOne(const XMath::Matrix& frame, XMath::Vector3 start, XMath::Vector3 target, float startTime);
    void CopyCommonTo(CParticleEmitter& target) const;
    void ReadFrame(const CIdxRead& table, int index);
    // What the ring and line emitters read first: particle kind, world space, interval, frame, distance
    // range and base.
    void ReadAxialHead(const CIdxRead& table, int base);
};

class ORN3DGRP_API CConeEmitter : public CParticleEmitter
{
public:
    explicit CConeEmitter(CParticleSystem* system) : CParticleEmitter(KIND_CONE, system) {}
    int Read(const CIdxRead& table, int e) override;
    CParticleEmitter* Clone(CParticleSystem* system) const override;

    float m_pitchRange = 0.f; // radians
    float m_yawRange = 0.f;
    float m_targetDistanceBase = 0.f;
    float m_targetDistanceRange = 0.f;
    float m_targetPitchRange = 0.f;
    float m_targetYawRange = 0.f;

protected:
    void EmitRound(const XMath::Matrix& frame, float startTime) override;
};

class ORN3DGRP_API CRingEmitter : public CParticleEmitter
{
public:
    explicit CRingEmitter(CParticleSystem* system) : CParticleEmitter(KIND_RING, system) {}
    int Read(const CIdxRead& table, int e) override;
    CParticleEmitter* Clone(CParticleSystem* system) const override;

    XMath::Vector3 m_axis{0.f, 0.f, 1.f}; // normalised
    XMath::Vector3 m_rotationAxis{0.f, 1.f, 0.f};
    int m_count = 0;
    float m_step = 0.f; // 2 pi / count
    float m_jitter = 0.f;
    float m_targetDistanceBase = 0.f;
    float m_targetDistanceRange = 0.f;

protected:
    void EmitRound(const XMath::Matrix& frame, float startTime) override;
};

class ORN3DGRP_API CLineEmitter : public CParticleEmitter
{
public:
    explicit CLineEmitter(CParticleSystem* system) : CParticleEmitter(KIND_LINE, system) {}
    int Read(const CIdxRead& table, int e) override;
    CParticleEmitter* Clone(CParticleSystem* system) const override;

    XMath::Vector3 m_axis{0.f, 0.f, 1.f}; // normalised
    XMath::Vector3 m_line{1.f, 0.f, 0.f};
    int m_count = 0;
    float m_spread = 0.f;
    XMath::Vector3 m_jitter; // radians about x, y and z

protected:
    void EmitRound(const XMath::Matrix& frame, float startTime) override;
};
