// What a particle model's system is made of besides its emitters: the particle kinds, which hold the random
// ranges new particles draw from, and the particles, which move, turn, grow and fade on their own.
#pragma once

#include "Orn3DGrp/Orn3DGrpDef.h"
#include "Orn3DGrp/XMath.h"

class CIdxRead;
class CParticleSystem;

// One live particle. Times are seconds, angles radians.
class ORN3DGRP_API CParticle
{
public:
    CParticle();
    virtual ~CParticle();

    // Ages the particle by dt; TRUE (and nothing else changed) once age reaches fade-in + life + fade-out.
    // Otherwise velocity += dt x acceleration, then position, rotation and scale move by dt.
    virtual BOOL Update(float dt);
    // Opacity 0 to 1: rising over the fade-in, 1 during the life, falling over the fade-out.
    virtual float GetEnvelope() const;

    DWORD m_track = 0;
    XMath::Vector3 m_position;
    XMath::Vector3 m_rotation;
    XMath::Vector3 m_scale{1.f, 1.f, 1.f};
    float m_age = 0.f;
    float m_fadeIn = 0.f;
    float m_life = 0.f;
    float m_fadeOut = 0.f;
    BOOL m_worldSpace = FALSE; // position in world coordinates rather than the model's
    XMath::Vector3 m_velocity;
    XMath::Vector3 m_acceleration;
    XMath::Vector3 m_angularVelocity;
    XMath::Vector3 m_scaleVelocity;
};

// The ranges one kind of particle is drawn from ("Particle" section of a particle model table).
class ORN3DGRP_API CParticleKind
{
public:
    explicit CParticleKind(CParticleSystem* system);
    virtual ~CParticleKind();

    // Fields of kind number k (value indexes 100 k + 1 onward; the table's "Particle" section is open).
    virtual int Read(const CIdxRead& table, int k);
    // A new particle from start to target, aged startTime at once; appended to the system unless it is
    // already dead. 1 when appended, 0 when not.
    virtual int Emit(BOOL worldSpace, const XMath::Vector3& start, const XMath::Vector3& target,
                     float startTime);
    // Same settings, belonging to system.
    CParticleKind* Clone(CParticleSystem* system) const;

    CParticleSystem* m_system;
    DWORD m_track = 0;
    float m_fadeIn = 0.f;
    float m_lifeBase = 0.f;
    float m_lifeRange = 0.f;
    float m_fadeOutBase = 0.f;
    float m_fadeOutRange = 0.f;
    XMath::Vector3 m_scaleRange;
    XMath::Vector3 m_scaleVelocity;
    float m_speedBase = 0.f;
    float m_speedRange = 0.f;
    float m_accelBase = 0.f;
    float m_accelRange = 0.f;
    XMath::Vector3 m_angularBase; // radians per second
    XMath::Vector3 m_angularRange;
};

// Table helpers shared by the kinds and emitters: "x,y,z" with missing parts 0, decimals, degrees.
namespace ParticleTable {
ORN3DGRP_API XMath::Vector3 ReadVector(const CIdxRead& table, int index);
ORN3DGRP_API float ReadFloat(const CIdxRead& table, int index);
ORN3DGRP_API float ReadDegrees(const CIdxRead& table, int index);
} // namespace ParticleTable
