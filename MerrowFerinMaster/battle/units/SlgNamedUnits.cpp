/*
 * Special attacks of three named units, each a phase machine that RunPhase steps every frame and
 * CheckSpecial starts while the special is armed. 0x1001 holds normal fire and keeps one special
 * mount parked until the target is strictly inside the range band and within the mount's aim cone.
 * It then lets that mount count down the charge time, and follows the muzzle with its effects for
 * the mount's flight time. 0x1004 winds up, then boosts each non-null mount by saving six of its
 * values into pool arrays and overwriting them, and puts them back when the overdrive ends or the
 * unit is destroyed. 0x1005 charges, opens a repair field at a model frame, and when the field
 * time is up repairs the squadron's other slots. Each phase machine ends by going back to idle
 * with bSpecialRunning cleared, and the shared idle routine lets normal fire resume.
 */
#include "battle/units/SlgNamedUnits.h"
#include "battle/units/SlgUnitMath.h"
#include "battle/units/SlgWeaponMount.h"

#include "battle/world/BattlePool.h"
#include "battle/world/SlgWorld.h"
#include "battle/world/load/SlgParams.h"

#include "Orn3DGrp/CMObjMgr.h"
#include "OrnBase/CLog.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

using namespace slgunit;
using XMath::Matrix;
using XMath::Vector3;

namespace {

// HoldFire's parked reload clock: far above anything a mount counts down in a battle.
constexpr float kSilent = 9999999.0f;
// A special mount restarts at a reload time above this once it has fired its one shot.
constexpr float kFiredMark = 100000.0f;
// Below this a projectile speed is a beam's and a homing rate no homing.
constexpr float kNoSpeed = 0.001f;
// Added to a beam mount's boosted flight time to give its overdrive reload, so the reload always
// exceeds the time one beam lasts.
constexpr float kBeamReloadPad = 0.1f;

// The world's parameter block, or null without a world. Callers either test the result or reach it
// only after SpecialMount has returned a mount, which itself needs parameters.
const CSlgParams* Params(const CSlgWorld* world)
{
    return world ? world->Services().Params() : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// 0x1001: the charged shot

CSlgUnit1001::CSlgUnit1001(CSlgWorld* world, SlgUnitSpec& spec, const SlgMessageSet& messageSet,
                           int creationIndex)
    : CSlgSpecialUnit(world, spec, messageSet, creationIndex)
{
    // The special mount is parked at a reload clock it never counts down to, so it does not fire
    // on its own. Without a valid mount index the unit simply has no special; this is logged only
    // when parameters exist.
    m_nPhase = kPhaseIdle;
    if (CSlgWeaponMount* mount = SpecialMount())
        mount->m_fReloadClock = kSilent;
    else if (const CSlgParams* params = Params(m_pWorld))
        LogFailure("CSlgUnit1001", "unit %04X: special mount %d of %d mounts; no special", m_identity.nUnitId,
                   params->m_nSpecialMount, m_weapons.nMounts);
}

// Zero without parameters; CheckSpecial reads the same band from the parameters directly.
float CSlgUnit1001::GetSpecialOuterRange()
{
    const CSlgParams* params = Params(m_pWorld);
    return params ? params->m_fSpecialOuter : 0.0f;
}

float CSlgUnit1001::GetSpecialInnerRange()
{
    const CSlgParams* params = Params(m_pWorld);
    return params ? params->m_fSpecialInner : 0.0f;
}

// The mount at the parameters' index, or null when the parameters or the mount array are missing
// or the index is outside 0 to nMounts - 1. For example, index 2 with 2 mounts gives null.
CSlgWeaponMount* CSlgUnit1001::SpecialMount() const
{
    const CSlgParams* params = Params(m_pWorld);
    if (!params || !m_weapons.ppMounts || params->m_nSpecialMount < 0 ||
        params->m_nSpecialMount >= m_weapons.nMounts)
        return nullptr;
    return m_weapons.ppMounts[params->m_nSpecialMount];
}

// The world matrix of the mount's frame on the unit's model. Without a model manager, or when the
// frame is not found, it falls back to the unit's own world matrix.
Matrix CSlgUnit1001::MuzzleMatrix(const CSlgWeaponMount& mount) const
{
    Matrix m;
    CMObjMgr* models = m_pWorld ? m_pWorld->Services().ObjMgr() : nullptr;
    if (!models || models->GetFrameWorldMatrix(m_hModel, mount.m_dwMountFrame, m) == kMObjNotFound)
        m = GetWorldMatrix();
    return m;
}

// The attack target, but only while it exists and the unit has at least the mount's energy cost. A
// null result cancels a pending special or aborts a charge.
CSlgUnit* CSlgUnit1001::ChargeTarget(const CSlgWeaponMount& mount) const
{
    CSlgUnit* target = LookupUnit(m_pWorld, GetAttackTarget());
    if (!target || m_gauges.nEnergy < mount.m_nEnergyCost)
        return nullptr;
    return target;
}

void CSlgUnit1001::FollowMuzzle(Handle<tagEffect> effect, const Matrix& muzzle) const
{
    if (m_pWorld)
        m_pWorld->Services().PlaceEffect(effect, muzzle);
}

// The elapsed time is unused here; each phase is timed by comparing m_fSpecialClock with a
// parameter.
void CSlgUnit1001::RunPhase(float)
{
    switch (m_nPhase)
    {
    case kPhaseCharge:
        RunCharge();
        break;
    case kPhaseFire:
        RunFire();
        break;
    default:
        RunIdle();
        break;
    }
}

// While the special is armed, CheckSpecial owns the weapons. Otherwise normal fire resumes and the
// special mount is parked again, because a charge that was cancelled leaves its reload clock at
// the charge time.
void CSlgUnit1001::RunIdle()
{
    if (m_weapons.bSpecialArmed)
        return;
    ResumeFire();
    // The special mount stays silent between specials.
    if (CSlgWeaponMount* mount = SpecialMount())
        mount->m_fReloadClock = kSilent;
}

void CSlgUnit1001::CheckSpecial()
{
    if (OrderUnderInput())
        return;
    // Without a special mount or a chargeable target the special is disarmed and normal fire
    // resumes.
    CSlgWeaponMount* mount = SpecialMount();
    CSlgUnit* target = mount ? ChargeTarget(*mount) : nullptr;
    if (!target)
    {
        CancelSpecial();
        return;
    }
    // Fire stays held on every frame in which the range or the aim test fails; the unit remains
    // armed and tries again on the next frame.
    HoldFire();

    const CSlgParams& params = *Params(m_pWorld);
    const float distance = (target->m_position - m_position).Length();
    // The negated test also rejects a NaN distance. With inner 500 and outer 3000, a distance of
    // exactly 500 fails and 2999 passes.
    if (!(distance > params.m_fSpecialInner && distance < params.m_fSpecialOuter))
        return;
    const Matrix muzzle = MuzzleMatrix(*mount);
    const Vector3 toTarget = (target->m_position - Translation(muzzle)).Normalized();
    // The angle between the muzzle's third row and the direction to the target must not exceed the
    // mount's aim cone.
    if (!(ClampedAcos(toTarget.Dot(Row(muzzle, 2))) <= mount->m_fAimCone))
        return;

    m_weapons.bSpecialRunning = 1;
    m_weapons.bSpecialArmed = 0;
    // The mount is left to fire by itself once the charge time has counted down; RunCharge detects
    // that shot when the clock jumps above kFiredMark.
    mount->m_fReloadClock = params.m_fChargeTime;
    m_nPhase = kPhaseCharge;
    m_fSpecialClock = 0.0f;
    // The charge effect's handle is kept so that later phases can move it with the muzzle.
    m_hChargeEffect = StartEffect(m_pWorld, params.m_nChargeEffect, muzzle);
}

void CSlgUnit1001::RunCharge()
{
    CSlgWeaponMount* mount = SpecialMount();
    // Losing the mount, the target or the energy in the middle of a charge cancels the special and
    // returns to idle.
    if (!mount || !ChargeTarget(*mount))
    {
        CancelSpecial();
        m_nPhase = kPhaseIdle;
        m_fSpecialClock = 0.0f;
        return;
    }
    const Matrix muzzle = MuzzleMatrix(*mount);
    FollowMuzzle(m_hChargeEffect, muzzle);
    // The mount has fired: it restarted at its reload time, which for the special weapon is far above
    // anything it counts down to.
    if (!(mount->m_fReloadClock > kFiredMark))
        return;
    m_hFireEffect = StartEffect(m_pWorld, Params(m_pWorld)->m_nFireEffect, muzzle);
    // The charge is taken only when the shot actually leaves, not at the trigger. The mount is
    // then parked again so it cannot fire a second time.
    ConsumeCharge();
    mount->m_fReloadClock = kSilent;
    m_nPhase = kPhaseFire;
    m_fSpecialClock = 0.0f;
}

void CSlgUnit1001::RunFire()
{
    CSlgWeaponMount* mount = SpecialMount();
    if (mount)
    {
        const Matrix muzzle = MuzzleMatrix(*mount);
        FollowMuzzle(m_hChargeEffect, muzzle);
        FollowMuzzle(m_hFireEffect, muzzle);
    }
    // Both effects follow the muzzle until the clock passes the mount's flight time; without a
    // mount the phase ends at once.
    if (mount && !(m_fSpecialClock > mount->m_fFlightTime))
        return;
    m_nPhase = kPhaseIdle;
    m_fSpecialClock = 0.0f;
    m_weapons.bSpecialRunning = 0;
    ResumeFire();
}

// ---------------------------------------------------------------------------------------------------------
// 0x1004: the overdrive

CSlgUnit1004::CSlgUnit1004(CSlgWorld* world, SlgUnitSpec& spec, const SlgMessageSet& messageSet,
                           int creationIndex)
    : CSlgSpecialUnit(world, spec, messageSet, creationIndex)
{
    m_nPhase = kPhaseIdle;
}

CSlgUnit1004::~CSlgUnit1004()
{
    // The mounts outlive this destructor (the unit base deletes them): they get their own values back, and
    // the pool its arrays, even when the unit goes in the middle of an overdrive.
    RestoreMounts();
}

float CSlgUnit1004::GetSpecialOuterRange()
{
    const CSlgParams* params = Params(m_pWorld);
    return params ? params->m_fOverdriveOuter : 0.0f;
}

float CSlgUnit1004::GetSpecialInnerRange()
{
    const CSlgParams* params = Params(m_pWorld);
    return params ? params->m_fOverdriveInner : 0.0f;
}

// A positional sound at the unit's place, facing along the third row of its orientation.
void CSlgUnit1004::PlayAt(int32_t sound)
{
    PlaySound(m_pWorld, sound, kSoundPositional, ToD3D(m_position), ToD3D(Row(m_orientation, 2)));
}

void CSlgUnit1004::CheckSpecial()
{
    if (OrderUnderInput())
        return;
    // Unlike 0x1001, fire is held before the target is checked, and a missing target cancels the
    // special.
    HoldFire();
    const CSlgParams* params = Params(m_pWorld);
    CSlgUnit* target = params ? LookupUnit(m_pWorld, GetAttackTarget()) : nullptr;
    if (!target)
    {
        CancelSpecial();
        return;
    }
    const float distance = (target->m_position - m_position).Length();
    if (!(distance > params->m_fOverdriveInner && distance < params->m_fOverdriveOuter))
        return;
    // Aims at a lead point ahead of the target along its forward axis, at twice its speed. For
    // example, a speed of 150 puts the point 300 ahead.
    const Vector3 lead = target->m_position + target->GetForward() * (2.0f * target->m_fSpeed);
    const Vector3 toLead = (lead - m_position).Normalized();
    // A strict comparison, unlike the charged shot's aim cone, which allows equality.
    if (!(ClampedAcos(toLead.Dot(Row(m_orientation, 2))) < params->m_fOverdriveAim))
        return;

    m_weapons.bSpecialRunning = 1;
    m_weapons.bSpecialArmed = 0;
    // Normal fire resumes at once, since the overdrive boosts all the mounts rather than using one
    // of them. Here the charge is taken at the trigger.
    ResumeFire();
    ConsumeCharge();
    m_nPhase = kPhaseWindUp;
    m_fSpecialClock = 0.0f;
    if (CMObjMgr* models = m_pWorld->Services().ObjMgr())
    {
        // Track 1, which EndOverdrive replays, is paused, and track 0 is rewound and played.
        models->SetAnimation(m_hModel, static_cast<DWORD>(params->m_nOverdriveTracks[1]), MODEL_ANIM_PAUSE,
                             0.0f);
        models->SetAnimation(m_hModel, static_cast<DWORD>(params->m_nOverdriveTracks[0]), MODEL_ANIM_REWIND,
                             0.0f);
        models->SetAnimation(m_hModel, static_cast<DWORD>(params->m_nOverdriveTracks[0]), MODEL_ANIM_PLAY,
                             0.0f);
    }
    PlayAt(params->m_nOverdriveStartSound);
}

// Without parameters, each timed phase moves on at its first frame.
void CSlgUnit1004::RunPhase(float)
{
    const CSlgParams* params = Params(m_pWorld);
    switch (m_nPhase)
    {
    case kPhaseWindUp:
        if (params && !(m_fSpecialClock > params->m_fWindUpTime))
            return;
        m_nPhase = kPhaseOverdrive;
        m_fSpecialClock = 0.0f;
        BeginOverdrive();
        break;
    case kPhaseOverdrive:
        // A unit going down ends its overdrive at once rather than leave its mounts boosted.
        if (params && !(m_fSpecialClock > params->m_fOverdriveTime) && !m_life.bDying &&
            !(m_life.fDeathClock > 0.0f) && LookupUnit(m_pWorld, GetAttackTarget()))
            return;
        EndOverdrive();
        break;
    case kPhaseCoolDown:
        if (params && !(m_fSpecialClock > params->m_fCoolDownTime))
            return;
        m_nPhase = kPhaseIdle;
        m_fSpecialClock = 0.0f;
        m_weapons.bSpecialRunning = 0;
        break;
    default:
        IdleResume();
        break;
    }
}

void CSlgUnit1004::BeginOverdrive()
{
    const CSlgParams* params = Params(m_pWorld);
    // Restoring first means a second boost never saves values that are already boosted and never
    // overwrites arrays still held.
    RestoreMounts();
    if (!params || !m_weapons.ppMounts || m_weapons.nMounts <= 0)
        return;
    // Each of the six pool arrays holds one float per mount. m_nSavedMounts records that count,
    // because RestoreMounts compares it with the mount count at that time.
    const size_t bytes = sizeof(float) * static_cast<size_t>(m_weapons.nMounts);
    float** arrays[6] = {&m_pSavedReload,   &m_pSavedInterval, &m_pSavedMaxRange,
                         &m_pSavedMinRange, &m_pSavedSpeed,    &m_pSavedFlightTime};
    for (float** array : arrays)
        *array = static_cast<float*>(PoolAlloc(bytes));
    m_nSavedMounts = m_weapons.nMounts;

    for (int i = 0; i < m_weapons.nMounts; i++)
    {
        CSlgWeaponMount* mount = m_weapons.ppMounts[i];
        if (!mount)
            continue;
        m_pSavedReload[i] = mount->m_fReloadTime;
        m_pSavedInterval[i] = mount->m_fMuzzleInterval;
        m_pSavedMaxRange[i] = mount->m_fMaxRange;
        m_pSavedMinRange[i] = mount->m_fMinRange;
        m_pSavedSpeed[i] = mount->m_fProjectileSpeed;
        m_pSavedFlightTime[i] = mount->m_fFlightTime;

        // The ranges are replaced outright, and the speed and flight time are scaled by factors 0
        // and 1. The reload then depends on the kind of mount: a beam (scaled speed under 0.001)
        // reloads at its flight time plus 0.1, so a flight time of 1.5 gives 1.6. A non-homing
        // shot takes time 0, and a homing one takes time 1.
        mount->m_fMaxRange = params->m_fOverdriveMaxRange;
        mount->m_fMinRange = params->m_fOverdriveMinRange;
        mount->m_fProjectileSpeed *= params->m_fOverdriveFactors[0];
        mount->m_fFlightTime *= params->m_fOverdriveFactors[1];
        if (mount->m_fProjectileSpeed < kNoSpeed)
            mount->m_fReloadTime = mount->m_fFlightTime + kBeamReloadPad; // a beam: one at a time
        else if (mount->m_fHomingRate < kNoSpeed)
            mount->m_fReloadTime = params->m_fOverdriveTimes[0];
        else
            mount->m_fReloadTime = params->m_fOverdriveTimes[1];
        // Time 2 becomes the muzzle interval for every boosted mount.
        mount->m_fMuzzleInterval = params->m_fOverdriveTimes[2];
    }
}

void CSlgUnit1004::RestoreMounts()
{
    // With no saved arrays there is nothing to restore. This lets EndOverdrive and the destructor
    // both call it, while the mounts are restored only once.
    if (!m_pSavedReload)
        return;
    // Only the mounts present both now and when the values were saved are restored; with 4 saved
    // and 3 now, 3 are restored.
    const int count = m_nSavedMounts < m_weapons.nMounts ? m_nSavedMounts : m_weapons.nMounts;
    for (int i = 0; i < count && m_weapons.ppMounts; i++)
    {
        CSlgWeaponMount* mount = m_weapons.ppMounts[i];
        if (!mount)
            continue;
        mount->m_fReloadTime = m_pSavedReload[i];
        mount->m_fMuzzleInterval = m_pSavedInterval[i];
        mount->m_fMaxRange = m_pSavedMaxRange[i];
        mount->m_fMinRange = m_pSavedMinRange[i];
        mount->m_fProjectileSpeed = m_pSavedSpeed[i];
        mount->m_fFlightTime = m_pSavedFlightTime[i];
    }
    for (float** array : {&m_pSavedReload, &m_pSavedInterval, &m_pSavedMaxRange, &m_pSavedMinRange,
                          &m_pSavedSpeed, &m_pSavedFlightTime})
    {
        // All six arrays go back to the pool and are nulled, so a null m_pSavedReload again means
        // nothing is held.
        PoolFree(*array);
        *array = nullptr;
    }
    m_nSavedMounts = 0;
}

void CSlgUnit1004::EndOverdrive()
{
    // The mounts get their own values back before the cool-down starts. Track 0 is then paused,
    // and track 1 is rewound and played.
    RestoreMounts();
    m_nPhase = kPhaseCoolDown;
    m_fSpecialClock = 0.0f;
    const CSlgParams* params = Params(m_pWorld);
    if (!params)
        return;
    if (CMObjMgr* models = m_pWorld->Services().ObjMgr())
    {
        models->SetAnimation(m_hModel, static_cast<DWORD>(params->m_nOverdriveTracks[0]), MODEL_ANIM_PAUSE,
                             0.0f);
        models->SetAnimation(m_hModel, static_cast<DWORD>(params->m_nOverdriveTracks[1]), MODEL_ANIM_REWIND,
                             0.0f);
        models->SetAnimation(m_hModel, static_cast<DWORD>(params->m_nOverdriveTracks[1]), MODEL_ANIM_PLAY,
                             0.0f);
    }
    PlayAt(params->m_nOverdriveSound);
}

// ---------------------------------------------------------------------------------------------------------
// 0x1005: the repair field

CSlgUnit1005::CSlgUnit1005(CSlgWorld* world, SlgUnitSpec& spec, const SlgMessageSet& messageSet,
                           int creationIndex)
    : CSlgSpecialUnit(world, spec, messageSet, creationIndex), m_dwFieldFrame(kMObjNotFound)
{
    m_nPhase = kPhaseIdle;
    const CSlgParams* params = Params(m_pWorld);
    CMObjMgr* models = m_pWorld ? m_pWorld->Services().ObjMgr() : nullptr;
    // A frame named "NULL" means no frame is used. In that case, or when the frame is missing, the
    // index stays kMObjNotFound and FieldMatrix falls back to the unit's own matrix.
    if (!params || !models || m_hModel.IsNull() || std::strcmp(params->m_szRepairFrame, "NULL") == 0)
        return;
    m_dwFieldFrame = models->GetFrameIndex(m_hModel, params->m_szRepairFrame);
    if (m_dwFieldFrame == kMObjNotFound)
        LogFailure("CSlgUnit1005",
                   "unit %04X: no frame \"%s\" for the repair field; the unit's place is used",
                   m_identity.nUnitId, params->m_szRepairFrame);
}

// The field frame's world matrix, or the unit's world matrix when the frame, the model manager or
// the lookup fails.
Matrix CSlgUnit1005::FieldMatrix() const
{
    Matrix m;
    CMObjMgr* models = m_pWorld ? m_pWorld->Services().ObjMgr() : nullptr;
    if (m_dwFieldFrame == kMObjNotFound || !models ||
        models->GetFrameWorldMatrix(m_hModel, m_dwFieldFrame, m) == kMObjNotFound)
        m = GetWorldMatrix();
    return m;
}

void CSlgUnit1005::CheckSpecial()
{
    // Starts at once, without any check on the input, the target or the range, and takes the
    // charge immediately.
    m_nPhase = kPhaseCharge;
    m_fSpecialClock = 0.0f;
    m_weapons.bSpecialRunning = 1;
    m_weapons.bSpecialArmed = 0;
    ConsumeCharge();
}

void CSlgUnit1005::RunPhase(float)
{
    const CSlgParams* params = Params(m_pWorld);
    switch (m_nPhase)
    {
    case kPhaseCharge:
    {
        // The charge waits out m_fRepairChargeTime, then the field effect and its sound start at
        // the field frame.
        if (params && !(m_fSpecialClock > params->m_fRepairChargeTime))
            return;
        m_nPhase = kPhaseField;
        m_fSpecialClock = 0.0f;
        // Without parameters the field phase is entered with no effect or sound, and it ends at
        // its first frame.
        if (!params)
            return;
        const Matrix field = FieldMatrix();
        m_hFieldEffect = StartEffect(m_pWorld, params->m_nRepairEffect, field);
        PlaySound(m_pWorld, params->m_nRepairSound, kSoundPositional, ToD3D(Translation(field)),
                  ToD3D(Row(field, 2)));
        break;
    }
    case kPhaseField:
        if (params && !(m_fSpecialClock > params->m_fRepairFieldTime))
        {
            // During the field the effect is kept on the frame, as long as an effect service and
            // an effect handle exist.
            if (m_pWorld->Services().Effect() && !m_hFieldEffect.IsNull())
                m_pWorld->Services().Effect()->SetWorldMatrix(m_hFieldEffect, FieldMatrix());
            return;
        }
        // The repair is given when the field ends, not when it opens.
        RepairSlots();
        m_nPhase = kPhaseIdle;
        m_fSpecialClock = 0.0f;
        m_weapons.bSpecialRunning = 0;
        break;
    default:
        IdleResume();
        break;
    }
}

void CSlgUnit1005::RepairSlots()
{
    if (!m_pWorld)
        return;
    // Slot 0 is the lead unit: the field is for the squadron.
    for (int slot = 1; slot < SLG_HUD_SLOTS; slot++)
    {
        // Slots with no unit, or with a unit whose death clock is running, are skipped.
        CSlgUnit* unit = LookupUnit(m_pWorld, m_pWorld->m_hPlayerUnits[slot]);
        if (!unit || unit->Life().fDeathClock > 0.0f)
            continue;
        // The maximum durability is clamped to INT32_MAX before it is narrowed to int, so a large
        // value cannot turn negative.
        unit->Repair(static_cast<int>(std::min<uint32_t>(unit->Gauges().nMaxDurability, INT32_MAX)), 0);
    }
}
