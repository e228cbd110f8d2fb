/*
 * Emitters turn elapsed time into rounds of particles shaped as a cone, a ring or a line. Create
 * picks the shape by kind, and each Read fills it from table row 100*e. Update spends the built-up
 * time one interval per round. Each shape's EmitRound computes start and target points in the
 * emitter's space and passes them to EmitOne, which looks up the particle kind through the system,
 * moves the points by the frame's world matrix in world space and calls CParticleKind::Emit. Clone
 * copies the shared fields through CopyCommonTo, then the shape's own.
 */
#include "Orn3DGrp/CParticleEmitter.h"

#include "Orn3DGrp/CParticle.h"
#include "Orn3DGrp/CParticleRandom.h"
#include "Orn3DGrp/CParticleSystem.h"
#include "OrnBase/CIdxRead.h"

#include <algorithm>
#include <cmath>

using ParticleTable::ReadDegrees;
using ParticleTable::ReadFloat;
using ParticleTable::ReadVector;
using XMath::Matrix;
using XMath::Vector3;

namespace {

constexpr float kTwoPi = 6.2831855f;

Vector3 Transform(const Vector3& v, const Matrix& m)
{
    Vector3 out;
    D3DXVec3TransformCoord(&out, &v, &m);
    return out;
}

Matrix YawPitchRoll(float yaw, float pitch, float roll)
{
    Matrix m;
    D3DXMatrixRotationYawPitchRoll(&m, yaw, pitch, roll);
    return m;
}

Matrix AxisRotation(const Vector3& axis, float angle)
{
    Matrix m;
    D3DXMatrixRotationAxis(&m, &axis, angle);
    return m;
}

int ReadCount(const CIdxRead& table, int index)
{
    // Counts outside 0..kMaxCount are clamped into that range.
    return std::clamp(table.GetIntFromIdx(index), 0, CParticleEmitter::kMaxCount);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Common part

CParticleEmitter::CParticleEmitter(DWORD kind, CParticleSystem* system) : m_kind(kind), m_system(system) {}
CParticleEmitter::~CParticleEmitter() = default;

CParticleEmitter* CParticleEmitter::Create(DWORD kind, CParticleSystem* system)
{
    switch (kind)
    {
    case KIND_CONE:
        return new CConeEmitter(system);
    case KIND_RING:
        return new CRingEmitter(system);
    case KIND_LINE:
        return new CLineEmitter(system);
    default:
        // An unknown kind yields no emitter.
        return nullptr;
    }
}

void CParticleEmitter::Update(float dt)
{
    m_accumulator += dt;
    // Without a positive interval the rounds would never use up the time: such an emitter stays silent.
    if (!(m_interval > 0.f) || !std::isfinite(m_accumulator))
    {
        m_accumulator = 0.f;
        return;
    }
    if (m_accumulator < m_interval)
        return;
    // One frame matrix serves every round of this update.
    const Matrix frame = m_system ? m_system->GetFrameWorld(m_frame) : Matrix();
    int rounds = 0;
    // The time left after each round becomes the new particles' head start: an interval of 0.1
    // with 0.25 built up fires two rounds aged 0.15 and 0.05, leaving 0.05.
    while (m_accumulator >= m_interval)
    {
        // Past kMaxIntervalsPerUpdate rounds, the remaining backlog is dropped and only the part
        // below one interval is kept.
        if (++rounds > kMaxIntervalsPerUpdate)
        {
            m_accumulator = std::fmod(m_accumulator, m_interval);
            break;
        }
        m_accumulator -= m_interval;
        EmitRound(frame, m_accumulator);
    }
}

void CParticleEmitter::EmitOne(const Matrix& frame, Vector3 start, Vector3 target, float startTime)
{
    CParticleKind* kind = m_system ? m_system->GetParticleKind(m_particleKind) : nullptr;
    // Without a system or a kind at that index, nothing is emitted.
    if (!kind)
        return;
    // In local space the points stay relative to the emitter and the frame is not used.
    if (m_worldSpace)
    {
        start = Transform(start, frame);
        target = Transform(target, frame);
    }
    kind->Emit(m_worldSpace, start, target, startTime);
}

void CParticleEmitter::CopyCommonTo(CParticleEmitter& target) const
{
    target.m_interval = m_interval;
    // A clone starts with no built-up time.
    target.m_accumulator = 0.f;
    target.m_particleKind = m_particleKind;
    target.m_frame = m_frame;
    target.m_worldSpace = m_worldSpace;
    target.m_distanceBase = m_distanceBase;
    target.m_distanceRange = m_distanceRange;
    target.m_targetOffset = m_targetOffset;
}

void CParticleEmitter::ReadFrame(const CIdxRead& table, int index)
{
    const char* name = table.GetStrFromIdx(index);
    // With no name or no system, the frame is left at -1.
    m_frame = name && m_system ? m_system->FindFrame(name) : -1;
}

// ---------------------------------------------------------------------------------------------------------
// Cone

int CConeEmitter::Read(const CIdxRead& table, int e)
{
    const int base = 100 * e;
    m_particleKind = static_cast<DWORD>(table.GetIntFromIdx(base + 1));
    m_interval = ReadFloat(table, base + 2);
    ReadFrame(table, base + 3);
    // Each range comes one index before its base.
    m_distanceRange = ReadFloat(table, base + 4);
    m_distanceBase = ReadFloat(table, base + 5);
    m_pitchRange = ReadDegrees(table, base + 6);
    m_yawRange = ReadDegrees(table, base + 7);
    m_targetOffset = ReadVector(table, base + 8);
    m_targetDistanceRange = ReadFloat(table, base + 9);
    m_targetDistanceBase = ReadFloat(table, base + 10);
    m_targetPitchRange = ReadDegrees(table, base + 11);
    m_targetYawRange = ReadDegrees(table, base + 12);
    m_worldSpace = table.GetIntFromIdx(base + 13) != 0;
    m_accumulator = 0.f;
    return 0;
}

CParticleEmitter* CConeEmitter::Clone(CParticleSystem* system) const
{
    CConeEmitter* copy = new CConeEmitter(system);
    CopyCommonTo(*copy);
    copy->m_pitchRange = m_pitchRange;
    copy->m_yawRange = m_yawRange;
    copy->m_targetDistanceBase = m_targetDistanceBase;
    copy->m_targetDistanceRange = m_targetDistanceRange;
    copy->m_targetPitchRange = m_targetPitchRange;
    copy->m_targetYawRange = m_targetYawRange;
    return copy;
}

void CConeEmitter::EmitRound(const Matrix& frame, float startTime)
{
    // The start lies on +z at a random distance, turned by a random yaw and pitch. Unlike the ring
    // and line jitter, no half range is subtracted from these angles.
    const float pitch = ParticleRandUnit() * m_pitchRange;
    const float yaw = ParticleRandUnit() * m_yawRange;
    const Vector3 start = Transform(Vector3(0.f, 0.f, m_distanceBase + ParticleRandUnit() * m_distanceRange),
                                    YawPitchRoll(yaw, pitch, 0.f));
    const float targetPitch = ParticleRandUnit() * m_targetPitchRange;
    const float targetYaw = ParticleRandUnit() * m_targetYawRange;
    // The target is built the same way with its own ranges, then moved by m_targetOffset.
    const Vector3 target =
        Transform(Vector3(0.f, 0.f, m_targetDistanceBase + ParticleRandUnit() * m_targetDistanceRange),
                  YawPitchRoll(targetYaw, targetPitch, 0.f)) +
        m_targetOffset;
    EmitOne(frame, start, target, startTime);
}

void CParticleEmitter::ReadAxialHead(const CIdxRead& table, int base)
{
    // Ring and line rows share these first six fields and put the world-space flag at index 2,
    // where the cone row keeps its interval.
    m_particleKind = static_cast<DWORD>(table.GetIntFromIdx(base + 1));
    m_worldSpace = table.GetIntFromIdx(base + 2) != 0;
    m_interval = ReadFloat(table, base + 3);
    ReadFrame(table, base + 4);
    m_distanceRange = ReadFloat(table, base + 5);
    m_distanceBase = ReadFloat(table, base + 6);
}

// ---------------------------------------------------------------------------------------------------------
// Ring

int CRingEmitter::Read(const CIdxRead& table, int e)
{
    const int base = 100 * e;
    ReadAxialHead(table, base);
    m_axis = ReadVector(table, base + 7).Normalized();
    m_rotationAxis = ReadVector(table, base + 8);
    m_count = ReadCount(table, base + 9);
    // The particles of a round share the circle evenly: a count of 8 gives a step of pi/4, while a
    // count of 0 gives a step of 0 and empty rounds.
    m_step = m_count > 0 ? kTwoPi / static_cast<float>(m_count) : 0.f;
    m_jitter = ReadDegrees(table, base + 10);
    m_targetOffset = ReadVector(table, base + 11);
    m_targetDistanceRange = ReadFloat(table, base + 12);
    m_targetDistanceBase = ReadFloat(table, base + 13);
    m_accumulator = 0.f;
    return 0;
}

CParticleEmitter* CRingEmitter::Clone(CParticleSystem* system) const
{
    CRingEmitter* copy = new CRingEmitter(system);
    CopyCommonTo(*copy);
    copy->m_axis = m_axis;
    copy->m_rotationAxis = m_rotationAxis;
    copy->m_count = m_count;
    copy->m_step = m_step;
    copy->m_jitter = m_jitter;
    copy->m_targetDistanceBase = m_targetDistanceBase;
    copy->m_targetDistanceRange = m_targetDistanceRange;
    return copy;
}

void CRingEmitter::EmitRound(const Matrix& frame, float startTime)
{
    for (int j = 0; j < m_count; ++j)
    {
        const float angle = static_cast<float>(j) * m_step + ParticleRandUnit() * m_jitter - m_jitter / 2.f;
        // Start and target lie along m_axis at their own distances and are turned by the same
        // rotation about m_rotationAxis, so both sit on one spoke until m_targetOffset moves the
        // target.
        const Matrix q = AxisRotation(m_rotationAxis, angle);
        const Vector3 start = Transform((m_distanceBase + ParticleRandUnit() * m_distanceRange) * m_axis, q);
        const Vector3 target =
            Transform((m_targetDistanceBase + ParticleRandUnit() * m_targetDistanceRange) * m_axis, q) +
            m_targetOffset;
        EmitOne(frame, start, target, startTime);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Line

int CLineEmitter::Read(const CIdxRead& table, int e)
{
    const int base = 100 * e;
    ReadAxialHead(table, base);
    m_axis = ReadVector(table, base + 7).Normalized();
    m_line = ReadVector(table, base + 8);
    m_count = ReadCount(table, base + 9);
    m_spread = ReadFloat(table, base + 10);
    m_targetOffset = ReadVector(table, base + 11);
    m_jitter =
        Vector3(ReadDegrees(table, base + 12), ReadDegrees(table, base + 13), ReadDegrees(table, base + 14));
    m_accumulator = 0.f;
    return 0;
}

CParticleEmitter* CLineEmitter::Clone(CParticleSystem* system) const
{
    CLineEmitter* copy = new CLineEmitter(system);
    CopyCommonTo(*copy);
    copy->m_axis = m_axis;
    copy->m_line = m_line;
    copy->m_count = m_count;
    copy->m_spread = m_spread;
    copy->m_jitter = m_jitter;
    return copy;
}

void CLineEmitter::EmitRound(const Matrix& frame, float startTime)
{
    if (m_count <= 0)
        return;
    const Vector3 along = m_line.Normalized();
    // Particles are spaced evenly from the line's start: length 10 with count 5 puts them at 0, 2,
    // 4, 6 and 8, never at the far end.
    const float step = m_line.Length() / static_cast<float>(m_count);
    for (int j = 0; j < m_count; ++j)
    {
        const float p = static_cast<float>(j) * step;
        // The radial offset along m_axis is spun by a random angle about the line, then shifted
        // along it by a random amount within m_spread, minus half of m_spread.
        const Matrix q = AxisRotation(m_line, ParticleRandUnit() * kTwoPi);
        Vector3 start = Transform((m_distanceBase + ParticleRandUnit() * m_distanceRange) * m_axis, q);
        start += (ParticleRandUnit() * m_spread + p - m_spread / 2.f) * along;
        const float a = ParticleRandUnit();
        const float b = ParticleRandUnit();
        const float c = ParticleRandUnit();
        // The target is m_targetOffset turned by per-axis jitter (x as pitch, y as yaw, z as roll)
        // and added to the start.
        const Matrix jitter =
            YawPitchRoll(b * m_jitter.y - m_jitter.y / 2.f, a * m_jitter.x - m_jitter.x / 2.f,
                         c * m_jitter.z - m_jitter.z / 2.f);
        const Vector3 target = start + Transform(m_targetOffset, jitter);
        EmitOne(frame, start, target, startTime);
    }
}
