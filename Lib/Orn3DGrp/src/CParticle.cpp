/*
 * Reads particle settings from an indexed table, then spawns and moves single particles.
 * ParticleTable turns table strings into floats, radians and three-part vectors.
 * CParticleKind::Read fills one kind from row 100*k. Emit builds a CParticle from values drawn
 * around the kind's bases, ages it by a start time and hands it to the system. Each particle
 * passes through fade-in, life and fade-out phases: Update tracks them and GetEnvelope turns them
 * into a weight.
 */
#include "Orn3DGrp/CParticle.h"

#include "Orn3DGrp/CParticleRandom.h"
#include "Orn3DGrp/CParticleSystem.h"
#include "OrnBase/CIdxRead.h"

#include <cstdlib>

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kDegree = 0.017453292f;

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Table values

namespace ParticleTable {

// Reads up to three comma-separated numbers and sets any missing one to 0: "1.5,2" gives (1.5, 2,
// 0), and a null or empty string gives zero.
XMath::Vector3 ReadVector(const CIdxRead& table, int index)
{
    float parts[3] = {0.f, 0.f, 0.f};
    const char* text = table.GetStrFromIdx(index);
    for (int i = 0; text && *text && i < 3; ++i)
    {
        parts[i] = static_cast<float>(std::atof(text));
        while (*text && *text != ',')
            ++text;
        if (*text == ',')
            ++text;
        else
            break;
    }
    return XMath::Vector3(parts[0], parts[1], parts[2]);
}

float ReadFloat(const CIdxRead& table, int index)
{
    const char* text = table.GetStrFromIdx(index);
    return text ? static_cast<float>(std::atof(text)) : 0.f;
}

float ReadDegrees(const CIdxRead& table, int index)
{
    // Converts degrees to radians: 180 gives about 3.1416.
    return ReadFloat(table, index) * kDegree;
}

} // namespace ParticleTable

// ---------------------------------------------------------------------------------------------------------
// Particles

CParticle::CParticle() = default;
CParticle::~CParticle() = default;

BOOL CParticle::Update(float dt)
{
    // Age is added first, so the call that crosses fadeIn + life + fadeOut reports expiry without
    // moving the particle.
    m_age += dt;
    if (m_age >= m_fadeIn + m_life + m_fadeOut)
        return TRUE;
    // Velocity changes before position uses it: from rest, with acceleration 10 and dt 0.1,
    // velocity becomes 1 and position moves 0.1.
    m_velocity += dt * m_acceleration;
    m_position += dt * m_velocity;
    m_rotation += dt * m_angularVelocity;
    m_scale += dt * m_scaleVelocity;
    return FALSE;
}

float CParticle::GetEnvelope() const
{
    // The weight rises over fadeIn, holds at 1 during life and falls over fadeOut: with 1, 2 and
    // 1, ages 0.5 and 3.5 both give 0.5.
    float e = m_age < m_fadeIn ? m_age / m_fadeIn : 1.f;
    const float end = m_fadeIn + m_life;
    if (m_age >= end)
        e = m_fadeOut != 0.f ? 1.f - (m_age - end) / m_fadeOut : 0.f;
    return e;
}

// ---------------------------------------------------------------------------------------------------------
// Particle kinds

CParticleKind::CParticleKind(CParticleSystem* system) : m_system(system) {}
CParticleKind::~CParticleKind() = default;

int CParticleKind::Read(const CIdxRead& table, int k)
{
    using namespace ParticleTable;
    // Field n of kind k sits at index 100*k + n.
    const int base = 100 * k;
    m_track = static_cast<DWORD>(table.GetIntFromIdx(base + 1));
    m_fadeIn = ReadFloat(table, base + 2);
    m_lifeBase = ReadFloat(table, base + 3);
    m_lifeRange = ReadFloat(table, base + 4);
    m_fadeOutBase = ReadFloat(table, base + 5);
    m_fadeOutRange = ReadFloat(table, base + 6);
    m_scaleRange = ReadVector(table, base + 7);
    m_scaleVelocity = ReadVector(table, base + 8);
    m_speedBase = ReadFloat(table, base + 9);
    m_speedRange = ReadFloat(table, base + 10);
    m_accelBase = ReadFloat(table, base + 11);
    m_accelRange = ReadFloat(table, base + 12);
    // Spin rates are read in degrees and kept in radians.
    m_angularBase = ReadVector(table, base + 13) * kDegree;
    m_angularRange = ReadVector(table, base + 14) * kDegree;
    return 0;
}

int CParticleKind::Emit(BOOL worldSpace, const XMath::Vector3& start, const XMath::Vector3& target,
                        float startTime)
{
    const XMath::Vector3 direction = (target - start).Normalized();
    CParticle* particle = new CParticle;
    particle->m_velocity = direction * ParticleRandAround(m_speedBase, m_speedRange);
    particle->m_fadeIn = m_fadeIn;
    particle->m_life = ParticleRandAround(m_lifeBase, m_lifeRange);
    particle->m_fadeOut = ParticleRandAround(m_fadeOutBase, m_fadeOutRange);
    particle->m_acceleration = direction * ParticleRandAround(m_accelBase, m_accelRange);
    particle->m_angularVelocity.x = ParticleRandAround(m_angularBase.x, m_angularRange.x);
    particle->m_angularVelocity.y = ParticleRandAround(m_angularBase.y, m_angularRange.y);
    particle->m_angularVelocity.z = ParticleRandAround(m_angularBase.z, m_angularRange.z);
    const float u8 = ParticleRandUnit();
    const float u9 = ParticleRandUnit();
    const float u10 = ParticleRandUnit();
    const float u11 = ParticleRandUnit();
    // x and y start at a random fraction of their spin rate times pi, and z takes two random
    // draws.
    particle->m_rotation = XMath::Vector3(u10 * particle->m_angularVelocity.x * kPi,
                                          u9 * particle->m_angularVelocity.y * kPi, (u8 + u11) * kPi);
    particle->m_scale.x = ParticleRandAround(1.f, m_scaleRange.x);
    particle->m_scale.y = ParticleRandAround(1.f, m_scaleRange.y);
    particle->m_scale.z = ParticleRandAround(1.f, m_scaleRange.z);
    particle->m_scaleVelocity = m_scaleVelocity;
    particle->m_age = 0.f;
    particle->m_position = start;
    particle->m_worldSpace = worldSpace;
    particle->m_track = m_track;
    // Aging by startTime puts a particle born partway into a round where it would be now. A
    // particle that has already expired, or has no system to take it, is deleted and 0 is returned
    // instead of 1.
    if (particle->Update(startTime) || !m_system)
    {
        delete particle;
        return 0;
    }
    m_system->AddParticle(particle);
    return 1;
}

CParticleKind* CParticleKind::Clone(CParticleSystem* system) const
{
    // The copy takes every setting and is bound to the new system.
    CParticleKind* copy = new CParticleKind(*this);
    copy->m_system = system;
    return copy;
}
