/*
 * Simulates one fired shot, either a moving projectile or a beam, from a SlgShotRecord until it
 * hits or its life runs out. The constructor copies the record, rolls an aim offset and,
 * optionally, a wobble. Each Update then guides homing shots, keeps beams on the shooter's muzzle,
 * tests for a hit, and has units speak at half flight. A hit goes through ApplyDamage, which books
 * durability loss, credits the shooter, charges gauges and starts effects. The special weapon's
 * beam instead sweeps a whole unit group each frame, dealing damage per second with fractions
 * carried per unit in a small table. Draw renders a streak, or a beam's line and streak, or leaves
 * a shown model alone.
 */
#include "battle/units/SlgProjectile.h"
#include "battle/units/SlgUnitMath.h"

#include "battle/units/SlgUnit.h"
#include "battle/world/SlgGeometry.h"
#include "battle/world/SlgRandomTable.h"
#include "battle/world/SlgViewMath.h"
#include "battle/world/SlgWorld.h"
#include "battle/world/load/SlgParams.h"
#include "battle/world/sound/SlgSoundMan.h"

#include "Orn3DGrp/CEffect.h"
#include "Orn3DGrp/CMObjMgr.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

using namespace slgunit;

namespace {

using XMath::Matrix;
using XMath::Vector3;

constexpr float kTwoPi = 2.0f * kPi;

// Message rows a shot makes the units speak.
constexpr int kRowCriticalShooter = 5;
constexpr int kRowHitShooter = 6;
constexpr int kRowOnCourse = 7;
constexpr int kRowMissShooter = 8;
constexpr int kRowCriticalTarget = 9;
constexpr int kRowHitTarget = 10;
constexpr int kRowMissTarget = 11;
// BookDamage speaks row 12 + 2 − level: level 2 gives 12, 1 gives 13 and 0 gives 14.
constexpr int kRowDurabilityLevel2 = 12;

constexpr int kGaugeFull = 100;
constexpr int kGaugeFullSound = 8;
constexpr int kHitSoundFlags = 6;

// v turned by the rotation part of m.
Vector3 TurnBy(const Vector3& v, const Matrix& m)
{
    // Multiplies the row vector by the upper 3×3 part, ignoring translation.
    return Vector3(v.x * m._11 + v.y * m._21 + v.z * m._31, v.x * m._12 + v.y * m._22 + v.z * m._32,
                   v.x * m._13 + v.y * m._23 + v.z * m._33);
}

// The orientation's rotation rows turned by q; the translation row stays as it was.
void Rotate(Matrix& orientation, const Matrix& q)
{
    for (int r = 0; r < 3; r++)
        SetRow(orientation, r, TurnBy(Row(orientation, r), q));
}

uint8_t NextByte(CSlgWorld* world)
{
    // Yields 0 without a world or table.
    return world && world->m_pRandom ? world->m_pRandom->NextByte() : 0;
}

float NextUnit(CSlgWorld* world)
{
    // Maps the bytes 0–255 to 1/256–1, so the result is never 0.
    return static_cast<float>(NextByte(world) + 1) / 256.0f;
}

bool Lives(const CSlgUnit* unit)
{
    return unit && !unit->IsDead();
}

float BoundingRadius(CSlgWorld* world, Handle<tagModel> model)
{
    XMath::Sphere sphere;
    if (!world || !world->Services().ObjMgr() || model.IsNull() ||
        world->Services().ObjMgr()->GetBoundarySphere(model, sphere) != 0)
        return 0.0f;
    return sphere.radius;
}

bool IsNamedPlayer(const CSlgUnit& unit)
{
    // True only for unit codes 0x1001 through 0x1005 inclusive.
    return unit.Identity().nUnitCode >= 0x1001 && unit.Identity().nUnitCode <= 0x1005;
}

// The special gauge grows by amount (at most to full); the power factor follows it. Reaching full starts
// the cap timer and rings the gauge's sound.
void ChargeGauge(CSlgWorld* world, CSlgUnit& unit, int amount)
{
    // Amounts of zero or less do nothing. The sum is taken in 64 bits so a large amount cannot
    // wrap: 95 + 20 gives 100. Because the sound needs before < 100, a gauge already full stays
    // silent.
    if (amount <= 0)
        return;
    const uint32_t before = unit.Gauges().nGauge;
    unit.Gauges().nGauge = static_cast<uint32_t>(std::min<int64_t>(int64_t{before} + amount, kGaugeFull));
    unit.Gauges().RefreshPower();
    if (unit.Gauges().nGauge == kGaugeFull && before < kGaugeFull)
    {
        unit.Gauges().fGaugeCapTimer = 0.0f;
        if (CSlgSoundMan* sound = world ? world->Services().EffectSound() : nullptr)
        {
            const D3DVECTOR zero{0.0f, 0.0f, 0.0f};
            const D3DVECTOR ahead{0.0f, 0.0f, 1.0f};
            sound->Play(kGaugeFullSound, 8, 0, zero, zero, ahead);
        }
    }
}

// The gauge-cost factor is the pilot's value of message-set key 8.
float GaugeCostFactor(const CSlgUnit& unit)
{
    return unit.Combat().fPilot[3];
}

// The durability taken off the target: d points, dealt of them within what it had. The level line is said
// when the level fell, or in the first moments of a 40-second cycle of the target's life clock.
void BookDamage(CSlgWorld* world, CSlgUnit& target, int64_t d, uint32_t dealt, float elapsed)
{
    // Nothing is booked during a cut-in or for a target that does not count damage.
    if ((world && world->m_bCutIn) || !target.CountsDamage())
        return;
    target.TakeDamage(d, dealt);
    const int level = target.GetDurabilityLevel();
    // The low four bits of the unit id shift the cycle by 0 to 90 seconds. For example, id bits 3
    // and a life clock of 25 give 43, which wraps to 3; the line is then said only in a frame
    // whose elapsed exceeds 3.
    float w = static_cast<float>(target.Identity().nUnitId & 0xF) * 6.0f + target.m_fLifeClock;
    if (w > 40.0f)
        w = std::fmod(w, 40.0f);
    if ((level < target.Gauges().nDurabilityLevel || w - elapsed < 0.0f) && level <= 2)
        target.Say(kRowDurabilityLevel2 + 2 - level);
    target.Gauges().nDurabilityLevel = level;
}

void CreditShooter(CSlgWorld* world, CSlgUnit& shooter, CSlgUnit& target, uint32_t dealt)
{
    // The killer handle is set even during a cut-in, when no damage score is added.
    if (!(world && world->m_bCutIn) && shooter.CountsDamage())
        shooter.Score().nDamageDealt += dealt;
    target.Life().hKiller = shooter.GetHandle();
}

// A frame along the beam from start to end, placed at its end, its up axis as near the given one as the
// beam allows; false for a beam without length.
bool BeamFrame(const Vector3& start, const Vector3& end, const Vector3& up, Matrix& out)
{
    // Rows are right, up and forward, with the end point as translation. When up is parallel to
    // the beam, world y is used instead, or world x for a beam that is nearly vertical.
    const Vector3 f = (end - start).Normalized();
    Vector3 r = Cross(up, f);
    if (!(r.Length() > SLG_EPSILON))
        r = Cross(std::fabs(f.y) < 0.9f ? Vector3(0.0f, 1.0f, 0.0f) : Vector3(1.0f, 0.0f, 0.0f), f);
    if (!(r.Length() > SLG_EPSILON) || !(f.Length() > SLG_EPSILON))
        return false;
    r = r.Normalized();
    out = Matrix();
    SetRow(out, 0, r);
    SetRow(out, 1, Cross(f, r));
    SetRow(out, 2, f);
    SetRow(out, 3, end);
    return true;
}

} // namespace

CSlgProjectile::CSlgProjectile(CSlgWorld* world, SlgObjectDesc& desc, SlgShotRecord& record)
    : CSlgObject(world, desc, 1)
{
    m_nWeaponCode = record.nWeaponCode;
    m_dwTargetClasses = record.dwTargetClasses;
    m_nPower = record.nPower;
    m_fAccuracy = record.fAccuracy;
    m_fShotSpeed = record.fSpeed;
    m_fHomingRate = record.fHomingRate;
    m_fTopSpeed = record.fTopSpeed;
    m_fBottomSpeed = record.fBottomSpeed;
    m_fHomingAcceleration = record.fHomingAcceleration;
    m_fFullAccelerationAngle = record.fFullAccelerationAngle;
    m_fBrakingAngle = record.fBrakingAngle;
    m_fFlightTime = record.fFlightTime;
    m_hTarget = record.hTarget;
    m_hShooter = record.hShooter;
    m_bHit = record.bHit;
    m_bCritical = record.bCritical;
    std::copy(std::begin(record.m), std::end(record.m), m_m);
    std::copy(std::begin(record.v), std::end(record.v), m_v);
    m_dwMuzzleFrame = record.dwMuzzleFrame;
    m_fMaxRange = record.fMaxRange;
    m_bBeamTracking = record.bBeamTracking;
    m_bGaugeCharge = record.bGaugeCharge;
    m_nHitEffect = record.nHitEffect;
    m_nHitSound = record.nHitSound;
    m_hMuzzleEffect = record.hMuzzleEffect;
    m_muzzleOffset = record.muzzleOffset;
    m_bFrameFollow = record.bFrameFollow;
    m_bWobble = record.bWobble;
    std::copy(std::begin(record.fWobble), std::end(record.fWobble), m_fWobble);
    // The live-projectile count rises only for a projectile that was registered: the launch sets the flag.
    m_bCounted = 0;
    m_effectMatrix = SlgPlacedMatrix(m_orientation, m_position);

    // A won roll aims within half a radius of the target's centre, a lost one 0.5 to 1.5 radii off it.
    const float r = static_cast<float>(NextByte(world) + 1);
    // r spans 1–256. A hit or a beam gives f = r/512, which is 0.002–0.5; a miss gives r/256 +
    // 0.5, which is 0.504–1.5.
    const float f = (m_bHit || IsBeam()) ? r / 512.0f : r / 256.0f + 0.5f;
    if (CSlgUnit* target = LookupUnit(world, m_hTarget); target && f != 0.0f)
    {
        const float x = NextUnit(world);
        const float y = NextUnit(world);
        const float z = NextUnit(world);
        // All three components are positive, so the offset lies in the positive octant of the
        // target's axes. Guide turns it by the target's world matrix each frame.
        m_aimOffset = Vector3(x, y, z).Normalized() * (f * BoundingRadius(world, target->m_hModel));
    }

    if (m_bModelShown && world && world->Services().ObjMgr())
    {
        world->Services().ObjMgr()->SetAnimation(m_hModel, 0, MODEL_ANIM_REWIND, 0.0f);
        world->Services().ObjMgr()->SetAnimation(m_hModel, 0, MODEL_ANIM_PLAY, 0.0f);
    }

    m_beamStart = m_position;
    if (IsBeam())
        m_beam = record.beam;

    // A homing shot keeps its speed between bottom and top speed; any other shot is held at its
    // shot speed.
    if (m_fHomingRate > SLG_EPSILON)
    {
        m_fSpeedCeiling = m_fTopSpeed;
        m_fSpeedFloor = m_fBottomSpeed;
    }
    else
        m_fSpeedCeiling = m_fSpeedFloor = m_fShotSpeed;

    if (m_bWobble)
    {
        // Each pick is base + range·(1…256)/256. For example, base 200, range 100 and a draw of
        // 127 give 250, so a wobble start of 0.25 after scaling by 0.001.
        auto pick = [world](float base, float range) {
            return static_cast<float>(NextByte(world) + 1) * range / 256.0f + base;
        };
        // The phase spans (0, 2π], and the low bit of one draw picks the spin direction.
        m_fWobblePhase = static_cast<float>(NextByte(world) + 1) * kPi / 128.0f;
        m_fWobbleSign = (NextByte(world) & 1) ? -1.0f : 1.0f;
        m_fWobbleStart = pick(m_fWobble[0], m_fWobble[1]) * 0.001f;
        m_fWobbleEnd = pick(m_fWobble[2], m_fWobble[3]) * 0.001f;
        m_fWobbleFrequency = pick(m_fWobble[4], m_fWobble[5]) * 0.002f;
        m_fWobbleAmplitude = pick(m_fWobble[6], m_fWobble[7]);
    }
}

CSlgProjectile::~CSlgProjectile()
{
    // Decrements only for a counted projectile and never takes the world count below zero.
    if (m_bCounted && m_pWorld && m_pWorld->m_nLiveProjectiles > 0)
        m_pWorld->m_nLiveProjectiles--;
}

void CSlgProjectile::OnCreated()
{
    CSlgObject::OnCreated();
    if (m_pWorld)
        m_pWorld->StartStageBgm();
}

bool CSlgProjectile::IsSpecial() const
{
    return m_pWorld && m_pWorld->Services().Params() &&
           m_nWeaponCode == m_pWorld->Services().Params()->m_nSpecialWeapon;
}

void CSlgProjectile::PlaceModel(float elapsed)
{
    CMObjMgr* models = m_pWorld ? m_pWorld->Services().ObjMgr() : nullptr;
    if (!m_bModelShown || !models)
        return;
    // The marker width scales x and y, and the marker length scales z, before placement.
    Matrix scaling;
    D3DXMatrixScaling(&scaling, m_fMarkerWidth, m_fMarkerWidth, m_fMarkerLength);
    Matrix placed = SlgPlacedMatrix(m_orientation, m_position);
    Matrix world;
    D3DXMatrixMultiply(&world, &scaling, &placed);
    models->SetWorldMatrix(m_hModel, world);
    models->UpdateMotion(m_hModel, elapsed);
    models->UpdateEffect(m_hModel, elapsed);
    models->Update(m_hModel);
}

void CSlgProjectile::FadeModel()
{
    CMObjMgr* models = m_pWorld ? m_pWorld->Services().ObjMgr() : nullptr;
    // Fades only over the last second of the life span. For example, a span of 5 and a clock of
    // 4.5 give a = 0.5, alpha 127, with the RGB bits zero.
    if (!m_bModelShown || !models || m_fLifeClock <= m_fLifeSpan - 1.0f)
        return;
    const float a = std::clamp(1.0f - (m_fLifeClock - (m_fLifeSpan - 1.0f)), 0.0f, 1.0f);
    XMath::Color colour(static_cast<DWORD>(static_cast<uint32_t>(a * 255.0f) << 24));
    models->SetColor(m_hModel, colour);
}

void CSlgProjectile::FollowShooterWithMuzzleEffect(CSlgUnit* shooter)
{
    CEffect* effects = m_pWorld ? m_pWorld->Services().Effect() : nullptr;
    if (m_hMuzzleEffect.IsNull() || !Lives(shooter) || !effects)
        return;
    // Only the translation of the effect matrix moves; its rotation is whatever was last set at
    // construction or hit.
    Vector3 at = shooter->m_position + m_muzzleOffset;
    Matrix frame;
    if (m_bFrameFollow && m_pWorld->Services().ObjMgr() &&
        m_pWorld->Services().ObjMgr()->GetFrameWorldMatrix(shooter->m_hModel, m_dwMuzzleFrame, frame) !=
            kMObjNotFound)
        at = Row(frame, 3);
    m_effectMatrix._41 = at.x;
    m_effectMatrix._42 = at.y;
    m_effectMatrix._43 = at.z;
    // An ended effect is let go.
    if (effects->SetWorldMatrix(m_hMuzzleEffect, m_effectMatrix) != 0)
        m_hMuzzleEffect = Handle<tagEffect>();
}

void CSlgProjectile::Guide(CSlgUnit& target, float elapsed)
{
    // Weight of the homing turn; the wobble spirals while it is below 1. Without a window of its own (end not
    // after start) the wobble does not run, and after the window it is over.
    float w = 1.0f;
    // Example: with a window from 1 to 3, w is 1 at 1, 0.5 at 1.5, 0 at 2 and 1 again at 3. The
    // weight scales both the wobble's sideways pull and the homing step below, so the homing is
    // weakest in mid-window.
    if (m_bWobble && m_fLifeClock > m_fWobbleStart && m_fWobbleEnd > m_fWobbleStart)
        w = std::clamp(
            std::fabs(1.0f - 2.0f * (m_fLifeClock - m_fWobbleStart) / (m_fWobbleEnd - m_fWobbleStart)), 0.0f,
            1.0f);
    if (w < 1.0f)
    {
        // The phase is kept in [0, 2π), even for a negative spin.
        m_fWobblePhase =
            std::fmod(m_fWobblePhase + m_fWobbleFrequency * m_fWobbleSign * kPi * elapsed, kTwoPi);
        if (m_fWobblePhase < 0.0f)
            m_fWobblePhase += kTwoPi;
        const Vector3 forward = GetForward();
        Matrix spin;
        D3DXMatrixRotationAxis(&spin, &forward, m_fWobblePhase);
        const Vector3 right = TurnBy(Row(m_orientation, 0), spin);
        const Vector3 wanted = (forward * m_fSpeed + right * (m_fWobbleAmplitude * w)).Normalized();
        if (wanted.Length() > SLG_EPSILON)
        {
            Matrix turn;
            TurnTowards(turn, forward, wanted, kPi * elapsed, 0, 0);
            Rotate(m_orientation, turn);
        }
    }

    // Starts from the unit's pose and is then asked from the model manager, so the aim offset
    // turns with the target's model.
    Matrix targetWorld = SlgPlacedMatrix(target.m_orientation, target.m_position);
    if (m_pWorld && m_pWorld->Services().ObjMgr())
        m_pWorld->Services().ObjMgr()->GetWorldMatrix(target.m_hModel, targetWorld);
    const Vector3 aim = target.m_position + TurnBy(m_aimOffset, targetWorld);
    const Vector3 wanted = (aim - m_position).Normalized();
    if (wanted.Length() < SLG_EPSILON)
        return;
    const Vector3 forward = GetForward();
    const float angle = std::acos(std::clamp(Dot(forward, wanted), -1.0f, 1.0f));
    // Between the two angles the previous acceleration is kept.
    if (angle < m_fFullAccelerationAngle)
        m_fAcceleration = m_fHomingAcceleration;
    else if (angle >= m_fBrakingAngle)
        m_fAcceleration = -m_fHomingAcceleration;
    const float step = elapsed * m_fHomingRate;
    Matrix turn;
    // When the rest of the angle fits in this step, the π limit lets the shot land exactly on the
    // aim; otherwise it turns w·step.
    TurnTowards(turn, forward, wanted, angle <= step ? kPi : w * step, 0, 0);
    Rotate(m_orientation, turn);
}

void CSlgProjectile::FollowMuzzle(CSlgUnit& shooter, float elapsed)
{
    Vector3 start = m_beamStart;
    Vector3 direction;
    Vector3 forward = shooter.GetForward();
    float speed = 0.0f;
    // With tracking, the beam is re-pointed along the muzzle's aim at full range whenever
    // GetFrameAim reports success.
    if (shooter.GetFrameAim(m_dwMuzzleFrame, &start, &direction, &forward, &speed, m_bBeamTracking) &&
        m_bBeamTracking)
        m_beam = direction * m_fMaxRange;
    m_beamStart = start;
    if (!IsSpecial())
        return;

    // Only the special beam is nudged forward by width/32 and then swept. The sweep stops for good
    // once the shooter's bSpecialAim is set.
    m_beamStart += shooter.GetForward() * (m_fMarkerWidth / 32.0f);
    if (shooter.Weapons().bSpecialAim)
        return;
    // The sweep ends on the muzzle's own aim.
    Vector3 aim = shooter.GetForward();
    Matrix frame;
    if (m_pWorld && m_pWorld->Services().ObjMgr() &&
        m_pWorld->Services().ObjMgr()->GetFrameWorldMatrix(shooter.m_hModel, m_dwMuzzleFrame, frame) !=
            kMObjNotFound)
        aim = Row(frame, 2);
    const float length = m_beam.Length();
    if (length < SLG_EPSILON || aim.Length() < SLG_EPSILON)
        return;
    Matrix turn;
    // Sweeps at π/2 per second. When it is within π/8 of the muzzle's aim, the shooter's flag is
    // set and later frames stop turning.
    TurnTowards(turn, m_beam * (1.0f / length), aim.Normalized(), kPi * 0.5f * elapsed, 0, 0);
    m_beam = TurnBy(m_beam, turn);
    const float left = std::acos(std::clamp(Dot(m_beam.Normalized(), aim.Normalized()), -1.0f, 1.0f));
    if (left <= kPi / 8.0f)
        shooter.Weapons().bSpecialAim = 1;
}

float* CSlgProjectile::SpecialCarry(const SlgHandle& unit)
{
    // A null handle never matches an existing slot.
    for (int i = 0; i < kSpecialCarrySlots; i++)
        if (m_hSpecialCarry[i] == unit && !unit.IsNull())
            return &m_fSpecialCarry[i];
    // A slot whose unit is gone, else the one carrying least: what it held is under one point.
    int slot = 0;
    for (int i = 0; i < kSpecialCarrySlots; i++)
    {
        if (!m_pWorld || !m_pWorld->IsValid(m_hSpecialCarry[i]))
        {
            slot = i;
            break;
        }
        if (m_fSpecialCarry[i] < m_fSpecialCarry[slot])
            slot = i;
    }
    m_hSpecialCarry[slot] = unit;
    m_fSpecialCarry[slot] = 0.0f;
    return &m_fSpecialCarry[slot];
}

void CSlgProjectile::SweepSpecialBeam(CSlgUnit* shooter, float elapsed)
{
    CSlgWorld* w = m_pWorld;
    const CSlgParams* params = w->Services().Params();
    const Vector3 a = m_beamStart;
    const Vector3 b = m_beamStart + m_beam;
    const float halfWidth = m_fMarkerWidth * 0.5f;

    // Units with a life clock of zero or less are skipped.
    for (CSlgEntity* entity : w->ObjectsOfGroup(SLGGROUP_UNIT2000))
    {
        CSlgUnit* unit = dynamic_cast<CSlgUnit*>(entity);
        if (!unit || unit->m_fLifeClock <= 0.0f)
            continue;
        const float r = BoundingRadius(w, unit->m_hModel);
        Vector3 nearest;
        const float d = NearestPointOnSegment(unit->m_position, a, b, nullptr, nearest);
        // Units within the beam radius but off its axis are pulled toward the nearest point on it,
        // by d·pull/max(r, 200)·elapsed.
        if (params && d < params->m_fBeamRadius && d > SLG_EPSILON)
        {
            const Vector3 toBeam = (nearest - unit->m_position) * (1.0f / d);
            unit->ApplyPull(toBeam * (d * params->m_fBeamPull / std::max(r, 200.0f) * elapsed), elapsed,
                            toBeam);
        }

        // A beam of no width has no fall-off: whatever it touches takes the whole.
        float k;
        // k is 1 while the beam reaches the unit's radius and falls to 0 at radius + half width.
        // For example, r = 50, half width 20 and d = 60 give 0.5.
        if (halfWidth > SLG_EPSILON)
            k = std::clamp(1.0f - (d - r) / halfWidth, 0.0f, 1.0f);
        else
            k = d <= r ? 1.0f : 0.0f;
        const SlgShotValues values = unit->GetShotValues();
        const float damage = ((m_m[5] + 1.0f) * static_cast<float>(m_nPower) * m_m[1] -
                              (values.v[3] + 1.0f) * values.v[0] * values.v[1]) *
                             k * elapsed;
        if (!(damage > 0.0f))
            continue;
        // Below a point a frame at high frame rates: the fraction is carried to the next frame.
        float* carry = SpecialCarry(unit->GetHandle());
        *carry += damage;
        const float whole = std::floor(*carry);
        *carry -= whole;
        if (whole < 1.0f)
            continue;
        // The amount is capped at 4e9, and the credit is bounded by the durability the unit still
        // had.
        const int64_t dmg = static_cast<int64_t>(std::min(whole, 4.0e9f));
        const uint32_t dealt = static_cast<uint32_t>(std::min<int64_t>(dmg, unit->Gauges().nDurability));
        BookDamage(w, *unit, dmg, dealt, elapsed);
        if (Lives(shooter))
            CreditShooter(w, *shooter, *unit, dealt);
    }
}

void CSlgProjectile::PlayHitSound()
{
    CSlgSoundMan* sound = m_pWorld ? m_pWorld->Services().EffectSound() : nullptr;
    // A hit sound of −1 means none.
    if (!sound || m_nHitSound == -1)
        return;
    const D3DVECTOR zero{0.0f, 0.0f, 0.0f};
    sound->Play(m_nHitSound, kHitSoundFlags, 0, m_position, zero, GetForward());
}

void CSlgProjectile::TestHit(CSlgUnit* target, CSlgUnit* shooter, float elapsed)
{
    CSlgWorld* w = m_pWorld;
    // The special beam's damage comes only from the sweep. The target sphere test here just plays
    // the hit sound, each frame the beam touches it.
    if (IsSpecial() && IsBeam())
    {
        SweepSpecialBeam(shooter, elapsed);
        Vector3 first, second;
        if (Lives(target) && IntersectLineSphere(m_beamStart, m_beamStart + m_beam, target->m_position,
                                                 target->m_fMarkerLength * 0.5f, first, second))
            PlayHitSound();
        return;
    }
    if (!Lives(target) || m_bHitDone)
        return;
    if (!IsBeam())
    {
        // Testing the segment from the previous to the current position catches fast shots that
        // would pass the model between frames. The hit is applied once, then the shot dies.
        if (w->HitModelBox(target->m_hModel, m_prevPosition, m_position, nullptr))
        {
            m_bHitDone = 1;
            ApplyDamage(target, shooter, elapsed);
            m_bDead = 1;
        }
        return;
    }
    Vector3 first, second;
    const Vector3 end = m_beamStart + m_beam;
    // A beam hits once; the cut shortens it as drawn from then on.
    if (!IntersectLineSphere(m_beamStart, end, target->m_position, target->m_fMarkerLength * 0.5f, first,
                             second))
        return;
    m_bHitDone = 1;
    // A beam starting inside the sphere is cut at its start.
    Vector3 cut = first - m_beamStart;
    if (Dot(cut, m_beam) < 0.0f)
        cut = Vector3();
    m_bBeamCut = 1;
    m_cut = cut;
    ApplyDamage(target, shooter, elapsed);
}

void CSlgProjectile::Update(float elapsed)
{
    CSlgWorld* w = m_pWorld;
    if (!m_bMovable || !w)
    {
        CSlgObject::Update(elapsed);
        return;
    }
    // During a cut-in the life clock is advanced here by elapsed.
    if (w->m_bCutIn)
        m_fLifeClock += elapsed;

    FadeModel();

    CSlgUnit* shooter = LookupUnit(w, m_hShooter);
    CSlgUnit* target = LookupUnit(w, m_hTarget);
    FollowShooterWithMuzzleEffect(shooter);

    // Homing stops after two thirds of the flight time or once the target is dead.
    if (m_fHomingRate > SLG_EPSILON && m_fLifeClock < m_fFlightTime * (2.0f / 3.0f) && Lives(target))
        Guide(*target, elapsed);

    bool gone = false;
    if (IsBeam())
    {
        // A beam whose shooter is gone dies at once and skips the hit test.
        if (!shooter)
        {
            m_bDead = 1;
            gone = true;
        }
        else
            FollowMuzzle(*shooter, elapsed);
    }

    if (!gone)
        TestHit(target, shooter, elapsed);

    // Runs only once, on the first frame at or past half the flight time.
    if (!m_bHalfFlight && m_fLifeClock >= m_fFlightTime * 0.5f)
    {
        m_bHalfFlight = 1;
        // Either unit may be gone by now: only those still registered speak.
        shooter = LookupUnit(w, m_hShooter);
        target = LookupUnit(w, m_hTarget);
        if (!m_bHit)
        {
            if (shooter)
                shooter->Say(kRowMissShooter);
            if (target)
                target->Say(kRowMissTarget);
        }
        else if ((!IsBeam() || !m_bHitDone) && shooter)
            shooter->Say(kRowOnCourse);
    }

    CSlgObject::Update(elapsed);
}

void CSlgProjectile::ApplyDamage(CSlgUnit* target, CSlgUnit* shooter)
{
    // Uses an elapsed of 0 for the durability-line timing in BookDamage.
    ApplyDamage(target, shooter, 0.0f);
}

void CSlgProjectile::ApplyDamage(CSlgUnit* target, CSlgUnit* shooter, float elapsed)
{
    CSlgWorld* w = m_pWorld;
    if (!target || !w)
        return;
    const float low = w->m_fLowDurability;
    // At or below the low durability ratio the factor is 1; above it, m_v[2].
    const float f = target->Gauges().DurabilityRatio() <= low ? 1.0f : m_v[2];
    const float mc = m_bCritical ? m_m[3] : 0.0f;
    // Example: a first term of 100 and a second term of 30, with no critical and f = 1, give 70. A
    // miss cuts that to 7, which is then raised to the minimum of 10.
    float damage =
        (mc + 1.0f) *
        ((m_m[5] + 1.0f) * static_cast<float>(m_nPower) * m_m[1] - (m_v[3] + 1.0f) * m_v[0] * m_v[1]) * f;
    if (!m_bHit)
        damage *= 0.1f;
    // Written as a negated test, so a NaN result is also raised to 10.
    if (!(damage >= 10.0f))
        damage = 10.0f;
    const int64_t d = static_cast<int64_t>(std::min(damage, 4.0e9f));
    // What the target had before this hit bounds the credit: taken after the reduction, a killing hit
    // would credit nothing.
    const uint32_t dealt = static_cast<uint32_t>(std::min<int64_t>(d, target->Gauges().nDurability));

    BookDamage(w, *target, d, dealt, elapsed);

    // A named player's gauge grows from the damage it receives, except while its special runs.
    if (IsNamedPlayer(*target) && !target->Weapons().bSpecialRunning)
        ChargeGauge(w, *target,
                    static_cast<int>((GaugeCostFactor(*target) + 1.0f) * w->m_fGaugeGainReceived * damage));

    // A shooter destroyed while its shot flew is neither credited nor heard.
    if (!w->IsValid(m_hShooter) || shooter != LookupUnit(w, m_hShooter))
        shooter = nullptr;
    if (Lives(shooter))
    {
        CreditShooter(w, *shooter, *target, dealt);
        if (IsNamedPlayer(*shooter) && m_bGaugeCharge && !shooter->Weapons().bSpecialRunning)
            ChargeGauge(w, *shooter,
                        static_cast<int>((GaugeCostFactor(*shooter) + 1.0f) * w->m_fGaugeGainDealt * damage));
    }

    if (!m_bCritical)
    {
        if (shooter)
            shooter->Say(kRowHitShooter);
        target->Say(kRowHitTarget);
    }
    else if (damage > static_cast<float>(target->Gauges().nDurability) * 0.05f)
    {
        if (shooter)
            shooter->Say(kRowCriticalShooter);
        target->Say(kRowCriticalTarget);
        if (SlgIsLargeShipClass(target->Identity().nClass) && target->Gauges().nDurability == 0)
        {
            // Each spin axis draws from scale·(0.5 − 1/256…1), about ±scale/2, where scale is
            // damage/max durability·10π.
            const float scale = (target->Gauges().nMaxDurability
                                     ? damage / static_cast<float>(target->Gauges().nMaxDurability)
                                     : 0.0f) *
                                10.0f * kPi;
            const float a = scale * (0.5f - NextUnit(w));
            const float b = scale * (0.5f - NextUnit(w));
            const float c = scale * (0.5f - NextUnit(w));
            target->StartSpin(a, b, c, Vector3(0.0f, 0.0f, 1.0f), 0.0f, 2.0f * target->Effects().fDeathTime);
        }
    }

    // Example: with low 0.2 and a durability ratio of 0.6, x = 0.5; at or below low, no effect
    // starts.
    if (m_v[2] < 1.0f && 1.0f - low > 0.0f)
    {
        const float x = (target->Gauges().DurabilityRatio() - low) / (1.0f - low);
        if (x > 0.0f)
            target->StartFollowEffect(x);
    }

    m_effectMatrix = SlgPlacedMatrix(m_orientation, m_position);
    if (w->Services().Effect() && m_nHitEffect >= 0)
    {
        // The hit effect is placed at the shot's pose at the moment of the hit.
        m_hHitEffect = w->Services().Effect()->Create(static_cast<DWORD>(m_nHitEffect));
        w->Services().Effect()->SetWorldMatrix(m_hHitEffect, m_effectMatrix);
    }
    PlayHitSound();
}

void CSlgProjectile::Draw()
{
    CSlgWorld* w = m_pWorld;
    // A negative life clock means the shot is not yet drawn.
    if (!w || !m_bMovable || m_fLifeClock < 0.0f)
        return;
    // Alpha falls with age: at half the life span it is 127.
    const float age = m_fLifeSpan > 0.0f ? std::clamp(m_fLifeClock / m_fLifeSpan, 0.0f, 1.0f) : 0.0f;
    const uint32_t alpha = static_cast<uint32_t>((1.0f - age) * 255.0f);
    const uint32_t colour = (m_dwMarkerColor & 0x00FFFFFFu) | (alpha << 24);
    // A shot with a shown model draws nothing here.
    if (m_bModelShown)
        return;
    // The streak narrows to nothing over the last quarter of the flight.
    const float width = m_fMarkerWidth * std::min(1.0f, (1.0f - age) * 4.0f);
    if (!IsBeam())
    {
        if (m_dwFlag)
        {
            CSlgObject::Draw();
            return;
        }
        // The tail lies one marker length behind along forward, and the streak is drawn at full
        // alpha.
        const Vector3 tail = m_position - Row(m_orientation, 2) * m_fMarkerLength;
        if (w->IsSegmentInView(tail, m_position, nullptr))
            w->DrawStreak(SlgPlacedMatrix(m_orientation, m_position), m_fMarkerLength, width,
                          m_dwMarkerColor | 0xFF000000u);
        return;
    }
    const Vector3 end = m_beamStart + (m_bBeamCut ? m_cut : m_beam);
    SlgVertexArray& lines = w->m_vb[SLGVB_WORLD_LINES];
    // Two vertices are appended only while the buffer exists and its count lies within the marker
    // limit.
    if (lines.pVertices && lines.nCount >= 0 && lines.nCount <= SLG_MARKER_BUFFER_LIMIT)
    {
        SlgWorldVertex* v = static_cast<SlgWorldVertex*>(lines.pVertices);
        v[lines.nCount++] = SlgWorldVertex{m_beamStart.x, m_beamStart.y, m_beamStart.z, colour};
        v[lines.nCount++] = SlgWorldVertex{end.x, end.y, end.z, colour};
    }
    // The beam's streak widens over the first twelfth of its flight.
    const float length = (end - m_beamStart).Length();
    Matrix frame;
    if (length > SLG_EPSILON && BeamFrame(m_beamStart, end, Row(m_orientation, 1), frame) &&
        w->IsSegmentInView(m_beamStart, end, nullptr))
        w->DrawStreak(frame, length, width * std::min(1.0f, age * 12.0f), colour);
}
