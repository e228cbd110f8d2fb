// The small matrix, lookup, sound and effect steps that the units, their mounts and their shots share.
#pragma once

#include "battle/units/SlgUnit.h"
#include "battle/world/SlgWorld.h"
#include "battle/world/sound/SlgSoundMan.h"

#include "Orn3DGrp/CEffect.h"
#include "Orn3DGrp/Handle.h"
#include "Orn3DGrp/XMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace slgunit {

inline constexpr float kPi = 3.14159265358979f;
// Sound open flags: a positional one-shot that follows its request's motion, and a plain one.
inline constexpr int kSoundPositional = 6;
inline constexpr int kSoundPlain = 8;
inline const D3DVECTOR kZero{0.0f, 0.0f, 0.0f};
inline const D3DVECTOR kAhead{0.0f, 0.0f, 1.0f};

inline XMath::Vector3 Row(const XMath::Matrix& m, int r)
{
    return XMath::Vector3(m.m[r][0], m.m[r][1], m.m[r][2]);
}

inline void SetRow(XMath::Matrix& m, int r, const XMath::Vector3& v)
{
    m.m[r][0] = v.x;
    m.m[r][1] = v.y;
    m.m[r][2] = v.z;
}

inline XMath::Vector3 Translation(const XMath::Matrix& m)
{
    return XMath::Vector3(m._41, m._42, m._43);
}

inline XMath::Matrix Multiply(const XMath::Matrix& a, const XMath::Matrix& b)
{
    XMath::Matrix out;
    D3DXMatrixMultiply(&out, &a, &b);
    return out;
}

// v as a point (with m's translation) and as a direction (rotation only).
inline XMath::Vector3 TransformPoint(const XMath::Vector3& v, const XMath::Matrix& m)
{
    return XMath::Vector3(v.x * m._11 + v.y * m._21 + v.z * m._31 + m._41,
                          v.x * m._12 + v.y * m._22 + v.z * m._32 + m._42,
                          v.x * m._13 + v.y * m._23 + v.z * m._33 + m._43);
}

inline XMath::Vector3 TransformDirection(const XMath::Vector3& v, const XMath::Matrix& m)
{
    return XMath::Vector3(v.x * m._11 + v.y * m._21 + v.z * m._31, v.x * m._12 + v.y * m._22 + v.z * m._32,
                          v.x * m._13 + v.y * m._23 + v.z * m._33);
}

inline float ClampedAcos(float c)
{
    return std::acos(std::clamp(c, -1.0f, 1.0f));
}

inline D3DVECTOR ToD3D(const XMath::Vector3& v)
{
    return D3DVECTOR{v.x, v.y, v.z};
}

// The unit a handle names; null when it is gone or names something else.
inline CSlgUnit* LookupUnit(const CSlgWorld* world, const SlgHandle& handle)
{
    return world ? dynamic_cast<CSlgUnit*>(world->Lookup(handle)) : nullptr;
}

// The unit a handle names while it still takes part: registered, not dead and already arrived.
inline CSlgUnit* LiveUnit(const CSlgWorld* world, const SlgHandle& handle)
{
    CSlgUnit* unit = LookupUnit(world, handle);
    if (!unit || unit->IsDead() || unit->m_fLifeClock < 0.0f)
        return nullptr;
    return unit;
}

// A one-shot sound with no velocity, unless sound effects are off or there is none.
inline void PlaySound(CSlgWorld* world, int32_t sound, int openFlags, const D3DVECTOR& position,
                      const D3DVECTOR& direction)
{
    CSlgSoundMan* sounds = world ? world->Services().EffectSound() : nullptr;
    if (!sounds || sound < 0)
        return;
    sounds->Play(sound, openFlags, 0, position, kZero, direction);
}

// A new instance of an effect at matrix; the null handle without effects or without a number.
inline Handle<tagEffect> StartEffect(CSlgWorld* world, int32_t number, const XMath::Matrix& matrix)
{
    if (!world || !world->Services().Effect() || number < 0)
        return Handle<tagEffect>();
    const Handle<tagEffect> h = world->Services().Effect()->Create(static_cast<DWORD>(number));
    world->Services().Effect()->SetWorldMatrix(h, matrix);
    return h;
}

} // namespace slgunit
