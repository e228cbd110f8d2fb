/*
 * Gives a unit one weapon: it aims a mount frame and its muzzle frames in the unit's model, arms
 * and fires the muzzles, and launches projectiles. The constructor takes the projectile kinds from
 * the spec record, copies the tuning values and resolves the frames. Each tick, Update counts down
 * the reload, and on an automatic mount it keeps or picks a target and calls Engage. Engage sets
 * the aim point, calls Aim, arms the muzzle timers and calls FireMuzzle as each timer runs out.
 * FireMuzzle builds a shot record and hands it to Launch, which checks energy and the projectile
 * limit, rolls the hit and creates the projectile. m_fReloadClock is set in Launch and run down in
 * Update, and m_bTurning is set by Aim and read by Update's turn sound.
 */
#include "battle/units/SlgWeaponMount.h"
#include "battle/units/SlgUnitMath.h"

#include "battle/units/SlgProjectile.h"
#include "battle/units/SlgUnit.h"
#include "battle/units/SlgUnitIndex.h"
#include "battle/world/SlgRandomTable.h"
#include "battle/world/SlgViewMath.h"
#include "battle/world/SlgWorld.h"
#include "battle/world/load/SlgParams.h"
#include "battle/world/sound/SlgSoundMan.h"

#include "Orn3DGrp/CEffect.h"
#include "Orn3DGrp/CMObjMgr.h"
#include "OrnBase/CLog.h"

#include "platform/d3dx8math.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

using namespace slgunit;

namespace {

using XMath::Matrix;
using XMath::Vector3;

// Sound open flags of a positional one-shot effect.
constexpr int kEffectSoundFlags = 6;
// The special weapon counts as aimed within this angle of its aim point.
constexpr float kSpecialAimAngle = kPi / 8.0f;

// Copies at most max characters of a record text that need not end inside its buffer.
void CopyText(char* out, const char* in, size_t inSize, size_t max)
{
    // The scan is bounded by both the source buffer and max, so an unterminated record text is
    // never read past its end. For example, a 32-byte field with max 15 copies at most 15
    // characters. out needs room for max plus one byte.
    const size_t length = strnlen(in, std::min(inSize, max));
    std::memcpy(out, in, length);
    out[length] = '\0';
}

// A shot's part copies before launch hold the mount's model handles, so only the records go back.
void FreePartCopies(SlgObjectDesc& desc)
{
    if (desc.ppParts)
    {
        for (int i = 0; i < desc.nPartCount; i++)
            PoolFree(desc.ppParts[i]);
        PoolFree(desc.ppParts);
    }
    // Cleared so that a second free, or Launch's loop over the parts, finds nothing left.
    desc.ppParts = nullptr;
    desc.nPartCount = 0;
}

// The launch frame from the launch direction and the muzzle's up vector; an up along the direction falls
// back to another axis rather than leaving a degenerate frame.
Matrix LaunchFrame(Vector3 forward, const Vector3& up)
{
    // The three rows written below are right, top and forward, so row 3 of the result is the
    // launch direction that Launch reads back.
    forward = forward.Normalized();
    if (forward.LengthSq() < SLG_EPSILON)
        forward = Vector3(0.0f, 0.0f, 1.0f);
    Vector3 right = up.Cross(forward).Normalized();
    if (right.LengthSq() < SLG_EPSILON)
    {
        // World Y is used unless forward is nearly vertical. For example, forward (0,1,0) with up
        // (0,1,0) gives a zero cross product, so X is used: right = X × forward = (0,0,1) and top
        // = forward × right = (1,0,0).
        const Vector3 other =
            std::fabs(forward.y) < 0.9f ? Vector3(0.0f, 1.0f, 0.0f) : Vector3(1.0f, 0.0f, 0.0f);
        right = other.Cross(forward).Normalized();
    }
    const Vector3 top = forward.Cross(right).Normalized();
    Matrix m;
    m._11 = right.x;
    m._12 = right.y;
    m._13 = right.z;
    m._21 = top.x;
    m._22 = top.y;
    m._23 = top.z;
    m._31 = forward.x;
    m._32 = forward.y;
    m._33 = forward.z;
    return m;
}

} // namespace

// Maps a target's class code to its bit in a mount's class mask. A code that is not listed gives
// 0, so it never matches any mask. For example, a mask of 0x05 accepts only classes 1 and 17.
uint32_t SlgTargetClassBit(uint16_t cls)
{
    switch (cls)
    {
    case 1:
        return 0x01;
    case 2:
        return 0x02;
    case 17:
        return 0x04;
    case 18:
        return 0x08;
    case 19:
        return 0x10;
    default:
        return 0;
    }
}

// The unnamed int is not used. result gets 1 only when every frame was found. The object is fully
// built in either case, so the destructor can run on a failed mount.
CSlgWeaponMount::CSlgWeaponMount(CSlgWorld* world, int, SlgWeaponSpec& record, CSlgUnit* owner, int* result)
    : m_pWorld(world), m_pUnit(owner)
{
    int ok = 1;

    // The kinds are the mount's whatever the outcome; a count out of range leaves nothing usable in them.
    if (record.pKinds && record.nKinds > 0 && record.nKinds <= SLG_MAX_PROJECTILE_KINDS)
    {
        m_nKinds = record.nKinds;
        m_pKinds = record.pKinds;
    }
    else
    {
        // Only an out-of-range count is logged. A kind array with a count of zero is freed without
        // a message.
        if (record.nKinds < 0 || record.nKinds > SLG_MAX_PROJECTILE_KINDS)
            LogFailure("CSlgWeaponMount", "%s: %d projectile kinds refused; at most %d", record.szWeapon,
                       record.nKinds, SLG_MAX_PROJECTILE_KINDS);
        PoolFree(record.pKinds);
    }
    // The record's kind pointer is cleared on both paths, so the caller cannot free or reuse kinds
    // that the mount now owns or has freed.
    record.pKinds = nullptr;
    record.nKinds = 0;

    m_fTurnRate = record.fTurnRate;
    m_fYawLimit = record.fYawLimit;
    m_fPitchDownLimit = record.fPitchDownLimit;
    // Stored negated, so Aim accepts a pitch strictly between this value and m_fPitchDownLimit.
    m_fPitchUpLimit = -record.fPitchUpLimit;
    m_bAutomatic = record.bAutomatic;
    m_fMuzzleInterval = record.fMuzzleInterval;
    m_nWeaponCode = record.nWeaponCode;
    m_nWeaponCodeKey = record.nWeaponCodeKey;
    m_nFireSound = record.nFireSound;
    m_nHitSound = record.nHitSound;
    CopyText(m_szName, record.szName, sizeof record.szName, sizeof m_szName - 1);
    CopyText(m_szName2, record.szName2, sizeof record.szName2, sizeof m_szName2 - 1);
    m_dwTargetClasses = record.dwTargetClasses;
    m_fAimCone = record.fAimCone;
    m_fSpread = record.fSpread;
    m_fMaxRange = record.fMaxRange;
    m_fMinRange = record.fMinRange;
    m_fReloadTime = record.fReloadTime;
    m_nPower = record.nPower;
    m_fAccuracy = record.fAccuracy;
    if (record.nEnergyCost < 0)
        LogFailure("CSlgWeaponMount", "%s: energy cost %d taken as 0", record.szWeapon, record.nEnergyCost);
    // Clamped before the cast, so a negative cost such as -5 becomes 0 instead of wrapping to a
    // huge unsigned value.
    m_nEnergyCost = static_cast<uint32_t>(std::max(record.nEnergyCost, 0));
    m_fProjectileSpeed = record.fSpeed;
    m_fHomingRate = record.fHomingRate;
    m_fTopSpeed = record.fTopSpeed;
    m_fBottomSpeed = record.fBottomSpeed;
    m_fHomingAcceleration = record.fHomingAcceleration;
    m_fFullAccelerationAngle = record.fFullAccelerationAngle;
    m_fBrakingAngle = record.fBrakingAngle;
    m_fFlightTime = record.fFlightTime;
    m_nTurnSound = record.nTurnSound;
    m_fMarkerLength = record.fMarkerLength;
    m_fMarkerWidth = record.fMarkerWidth;
    m_bMarkerFlag = record.bMarkerFlag;
    m_bPartsOn = 0;
    m_dwColor = record.dwColor;
    m_nMuzzleEffect = record.nMuzzleEffect;
    m_nHitEffect = record.nHitEffect;
    m_bMuzzleEffectFollows = record.bMuzzleEffectFollows;
    m_bWobble = record.bWobble;
    std::memcpy(m_fWobble, record.fWobble, sizeof m_fWobble);

    CMObjMgr* models = world ? world->Services().ObjMgr() : nullptr;
    const Handle<tagModel> unitModel = owner ? owner->m_hModel : Handle<tagModel>();
    auto frameOf = [&](const char* name, size_t size) -> uint32_t {
        char text[SLG_SPEC_LONG_FRAME];
        CopyText(text, name, size, sizeof text - 1);
        // Without the model manager, every name counts as not found (0xFFFFFFFF), so construction
        // fails at the mount frame.
        return models ? models->GetFrameIndex(unitModel, text) : 0xFFFFFFFFu;
    };

    m_dwMountFrame = frameOf(record.szMount, sizeof record.szMount);
    if (m_dwMountFrame == 0xFFFFFFFFu)
    {
        LogFailure("CSlgWeaponMount", "%s: no mount frame %.64s in the unit's model", record.szWeapon,
                   record.szMount);
        ok = 0;
    }
    else if (record.nMuzzles > static_cast<uint32_t>(SLG_MAX_MUZZLES))
    {
        LogFailure("CSlgWeaponMount", "%s: %u muzzles refused; at most %d", record.szWeapon, record.nMuzzles,
                   SLG_MAX_MUZZLES);
        ok = 0;
    }
    else if (record.nMuzzles > 0)
    {
        m_nMuzzles = record.nMuzzles;
        m_pMuzzleFrames = static_cast<uint32_t*>(PoolAlloc(sizeof(uint32_t) * m_nMuzzles));
        m_pMuzzleTimers = static_cast<float*>(PoolAlloc(sizeof(float) * m_nMuzzles));
        // Every slot is filled before any lookup, so an early failure still leaves arrays that Aim
        // and the destructor can read.
        for (uint32_t i = 0; i < m_nMuzzles; i++)
        {
            m_pMuzzleFrames[i] = 0xFFFFFFFFu;
            m_pMuzzleTimers[i] = SLG_MUZZLE_IDLE;
        }
        // Stops at the first muzzle whose frame is missing. The rest keep the not-found marker.
        for (uint32_t i = 0; i < m_nMuzzles && ok; i++)
        {
            m_pMuzzleFrames[i] = frameOf(record.szMuzzles[i], sizeof record.szMuzzles[i]);
            if (m_pMuzzleFrames[i] == 0xFFFFFFFFu)
            {
                LogFailure("CSlgWeaponMount", "%s: no muzzle frame %.64s in the unit's model",
                           record.szWeapon, record.szMuzzles[i]);
                ok = 0;
            }
        }
    }

    // The weapon's own model is opened only after the frames succeed. An empty name or the text
    // NULL means the weapon has no model.
    if (ok && models)
    {
        char path[SLG_SPEC_PATH];
        CopyText(path, record.szModel, sizeof record.szModel, sizeof path - 1);
        if (path[0] && std::strcmp(path, "NULL") != 0)
        {
            m_hModel = models->OpenMObj(path);
            // m_bModel follows the handle, and FireMuzzle passes it on as the shot's copy-model
            // flag.
            m_bModel = m_hModel.IsNull() ? 0 : 1;
        }
    }
    if (result)
        *result = ok;
}

CSlgWeaponMount::~CSlgWeaponMount()
{
    CSlgSoundMan* sound = m_pWorld ? m_pWorld->Services().Sound() : nullptr;
    // A zero from IsPlaying is read as a sound still playing, as in Update.
    if (sound && m_hTurnSound != 0 && sound->IsPlaying(m_hTurnSound) == 0)
        sound->Stop(m_hTurnSound, 0, 0);
    m_hTurnSound = 0;

    CMObjMgr* models = m_pWorld ? m_pWorld->Services().ObjMgr() : nullptr;
    auto close = [models](Handle<tagModel>& model) {
        if (models && !model.IsNull())
            models->CloseMObj(model);
        model = Handle<tagModel>();
    };
    close(m_hModel);
    m_bModel = 0;
    // Each kind holds two model handles that the mount opened or received. Launch gives every shot
    // copies of them, so only the mount's own handles are closed here.
    for (int k = 0; k < m_nKinds; k++)
    {
        close(m_pKinds[k].hModelA);
        close(m_pKinds[k].hModelB);
    }
    PoolFree(m_pKinds);
    m_pKinds = nullptr;
    m_nKinds = 0;
    PoolFree(m_pMuzzleTimers);
    m_pMuzzleTimers = nullptr;
    PoolFree(m_pMuzzleFrames);
    m_pMuzzleFrames = nullptr;
    m_nMuzzles = 0;
}

void CSlgWeaponMount::Update(float elapsed, CSlgUnit* unit)
{
    // During a cut-in, nothing advances: not the reload, the targeting nor the turn sound.
    if (!m_pWorld || m_pWorld->m_bCutIn)
        return;
    if (!unit)
        unit = m_pUnit;

    // Reload runs down to zero and stops there. Engage arms a volley only at or near zero.
    m_fReloadClock -= elapsed;
    if (m_fReloadClock < 0.0f)
        m_fReloadClock = 0.0f;

    if (m_bAutomatic && unit)
    {
        CSlgUnit* target = LookupUnit(m_pWorld, m_hTarget);
        const float distance = target ? (target->m_position - unit->m_position).Length() : 0.0f;
        // The current target is kept while it lies within the range band.
        if (target && distance <= m_fMaxRange && distance >= m_fMinRange)
            Engage(target, elapsed);
        else
        {
            CSlgUnit* best = nullptr;
            CSlgUnitIndex* index = CSlgUnitIndex::Of(m_pWorld);
            // The walk is the fallback both when there is no index and when the index finds no
            // one.
            if (!index || !index->Nearest(unit->m_position, unit->Identity().nSide, m_fMaxRange, best))
                best = NearestByWalk(unit);
            // The handle is cleared when no one is found, so the next tick searches again. A newly
            // picked unit is engaged without the minimum-range check, but FireMuzzle still refuses
            // shots outside the band.
            m_hTarget = best ? best->GetHandle() : SLG_NULL_HANDLE;
            if (best)
                Engage(best, elapsed);
        }
    }

    CSlgSoundMan* sound = m_pWorld->Services().EffectSound();
    if (!sound || m_nTurnSound == -1)
        return;
    Vector3 at;
    CMObjMgr* models = m_pWorld->Services().ObjMgr();
    if (models && m_pUnit)
    {
        Matrix frame;
        models->GetFrameWorldMatrix(m_pUnit->m_hModel, m_dwMountFrame, frame);
        // With no model manager, the sound is placed at a default vector instead of the mount.
        at = Translation(frame);
    }
    const Vector3 still;
    const Vector3 ahead(0.0f, 0.0f, 1.0f);
    // The handle is nonzero only while this mount owns a turn sound.
    const bool playing = m_hTurnSound != 0 && sound->IsPlaying(m_hTurnSound) == 0;
    // The sound starts when turning begins, follows the mount while turning goes on, and is
    // stopped and released once Aim no longer reports full-rate turning.
    if (m_bTurning && !playing)
        m_hTurnSound = sound->Play(m_nTurnSound, kEffectSoundFlags, 0, at, still, ahead);
    else if (m_bTurning)
        sound->SetMotion(m_hTurnSound, at, still, ahead);
    else if (playing)
    {
        sound->Stop(m_hTurnSound, 0, 3000);
        m_hTurnSound = 0;
    }
}

CSlgUnit* CSlgWeaponMount::NearestByWalk(const CSlgUnit* unit) const
{
    CSlgUnit* best = nullptr;
    // Starting at the maximum range means only a unit strictly nearer than that range can be
    // chosen.
    float bestDistance = m_fMaxRange;
    // The side and a square that is surely too far go before the root. The square is bounded with room to
    // spare, so a unit it passes is still measured exactly and the choice stays the same.
    double farSquared = static_cast<double>(bestDistance) * bestDistance * 1.0001;
    const XMath::Vector3 from = unit->m_position;
    for (CSlgEntity* o : m_pWorld->Units())
    {
        CSlgUnit* candidate = o->AsUnit();
        // Skips entities that are not units, units whose life clock is negative, and units that
        // are not on an opposing side.
        if (!candidate || candidate->m_fLifeClock < 0.0f ||
            !SlgOpposing(unit->Identity().nSide, candidate->Identity().nSide))
            continue;
        const XMath::Vector3& at = candidate->m_position;
        const double dx = static_cast<double>(at.x) - from.x;
        const double dy = static_cast<double>(at.y) - from.y;
        const double dz = static_cast<double>(at.z) - from.z;
        // Cheap rejection in double precision. The margin keeps borderline units for the exact
        // float test below.
        if (dx * dx + dy * dy + dz * dz > farSquared)
            continue;
        const float d = (at - from).Length();
        // A strict comparison, so on a tie the first unit walked is kept.
        if (d < bestDistance)
        {
            best = candidate;
            bestDistance = d;
            // The bound tightens to each new best. For example, a maximum range of 100 starts the
            // bound at 10001; a unit found at 60 lowers it to 3601.36, so a unit at 61 (3721) is
            // skipped without a root.
            farSquared = static_cast<double>(d) * d * 1.0001 + 1.0;
        }
    }
    return best;
}

XMath::Vector3 CSlgWeaponMount::LeadPoint(const XMath::Vector3& target, const XMath::Vector3& velocity,
                                          const XMath::Vector3& from, float speed, float flightTime)
{
    // Bisects for the flight time t at which the moved target's distance equals the distance the
    // shot covers, within 1 unit. Ten rounds narrow the range to flightTime/1024.
    const Vector3 q = target - from;
    float lo = 0.0f;
    float hi = flightTime;
    float t = 0.0f;
    for (int round = 0; round < 10; round++)
    {
        t = (lo + hi) * 0.5f;
        const float e = (q + velocity * t).Length() - t * speed;
        if (std::fabs(e) <= 1.0f)
            break;
        // A positive error means the target is still ahead of the shot, so the intercept is later.
        // For example, a stationary target 100 away, speed 50 and flight time 8: t=4 gives e=-100,
        // then t=2 gives e=0, and the result is the target itself. With no intercept inside the
        // flight time, t moves toward flightTime.
        if (e > 1.0f)
            lo = t;
        else
            hi = t;
    }
    return target + velocity * t;
}

void CSlgWeaponMount::Engage(CSlgUnit* target, float elapsed)
{
    if (!target || !m_pWorld)
        return;
    const Vector3 p = target->m_position;
    // The target's velocity is taken as its facing times its speed.
    const Vector3 velocity = target->GetForward() * target->m_fSpeed;
    if (m_fProjectileSpeed >= SLG_EPSILON)
    {
        // A homing shot steers by itself, so it aims at where the target is now. An unguided shot
        // aims at the lead point from the mount. A zero-speed weapon extrapolates half the flight
        // time.
        if (m_fHomingRate > SLG_EPSILON)
            m_aimPoint = p;
        else
        {
            Matrix frame;
            if (m_pWorld->Services().ObjMgr() && m_pUnit)
                m_pWorld->Services().ObjMgr()->GetFrameWorldMatrix(m_pUnit->m_hModel, m_dwMountFrame, frame);
            m_aimPoint = LeadPoint(p, velocity, Translation(frame), m_fProjectileSpeed, m_fFlightTime);
        }
    }
    else
        m_aimPoint = p + velocity * (m_fFlightTime * 0.5f);

    Aim(target, elapsed);

    // Only the arming waits while the clock is paused. The muzzle countdown below still runs.
    if (!m_pWorld->Clock().IsPaused())
    {
        m_fVolleyClock += elapsed;
        if (m_fVolleyClock >= SLG_VOLLEY_TICK)
        {
            // The tick is subtracted instead of zeroing the clock, so leftover time carries into
            // the next volley.
            m_fVolleyClock -= SLG_VOLLEY_TICK;
            // A volley is armed only when reloaded and when the target's class bit is in the
            // mount's mask. Muzzle i starts at i times the interval; for example, 3 muzzles at 0.1
            // give 0, 0.1 and 0.2, so they fire in turn.
            if (m_fReloadClock <= SLG_EPSILON &&
                (m_dwTargetClasses & SlgTargetClassBit(target->Identity().nClass)) != 0)
                for (uint32_t i = 0; i < m_nMuzzles; i++)
                    m_pMuzzleTimers[i] =
                        m_fMuzzleInterval < SLG_EPSILON ? 0.0f : static_cast<float>(i) * m_fMuzzleInterval;
        }
    }

    for (uint32_t i = 0; i < m_nMuzzles; i++)
    {
        // Only an armed timer, one below SLG_MUZZLE_COUNTING, counts down. A timer armed at 0
        // fires in the same call.
        if (m_pMuzzleTimers[i] < SLG_MUZZLE_COUNTING)
            m_pMuzzleTimers[i] -= elapsed;
        if (m_pMuzzleTimers[i] < SLG_EPSILON)
        {
            // Reset before firing, so each arming fires its muzzle once.
            m_pMuzzleTimers[i] = SLG_MUZZLE_IDLE;
            FireMuzzle(target, elapsed, static_cast<int>(i));
        }
    }
}

void CSlgWeaponMount::Aim(CSlgUnit*, float elapsed)
{
    // A turn rate of zero means a fixed mount: no aiming and no turning flag change.
    if (std::fabs(m_fTurnRate) <= SLG_EPSILON || !m_pWorld || !m_pWorld->Services().ObjMgr() || !m_pUnit)
        return;
    CMObjMgr* models = m_pWorld->Services().ObjMgr();
    const Handle<tagModel> model = m_pUnit->m_hModel;

    Matrix mountWorld;
    models->GetFrameWorldMatrix(model, m_dwMountFrame, mountWorld);
    Matrix inverse;
    InvertRigidMatrix(inverse, mountWorld);
    Vector3 local = TransformPoint(m_aimPoint, inverse);
    const Vector3 flat = Vector3(local.x, 0.0f, local.z).Normalized();
    // Yaw error is the angle from the mount's +Z to the aim point flattened onto XZ, signed by x.
    // For example, local (1,0,1) gives acos(0.707) = +π/4.
    float yawError = flat.LengthSq() > 0.0f ? ClampedAcos(flat.z) : 0.0f;
    if (flat.x < 0.0f)
        yawError = -yawError;

    // Without a muzzle there is no frame to measure the pitch from: the muzzles' pitch stays.
    float pitchError = 0.0f;
    if (m_nMuzzles > 0)
    {
        Matrix muzzleWorld;
        models->GetFrameWorldMatrix(model, m_pMuzzleFrames[0], muzzleWorld);
        InvertRigidMatrix(inverse, muzzleWorld);
        local = TransformPoint(m_aimPoint, inverse);
        const Vector3 upright = Vector3(0.0f, local.y, local.z).Normalized();
        pitchError = upright.LengthSq() > 0.0f ? ClampedAcos(upright.z) : 0.0f;
        // An aim point above the muzzle (y > 0) gives a negative pitch error.
        if (upright.y > 0.0f)
            pitchError = -pitchError;
    }

    // Both axes turn at most rate times elapsed. For example, rate 2 and elapsed 0.05 give 0.1, so
    // a yaw error of 0.5 steps 0.1 and counts as full rate.
    const float limit = elapsed * std::fabs(m_fTurnRate);
    int fullRate = 0;
    float yawStep = yawError;
    if (std::fabs(yawError) > limit)
    {
        yawStep = yawError > 0.0f ? limit : -limit;
        fullRate = 1;
    }
    float pitchStep = pitchError;
    if (std::fabs(pitchError) > limit)
        pitchStep = pitchError > 0.0f ? limit : -limit;

    int yawApplied = 0;
    // A limit above SLG_YAW_UNLIMITED means no yaw stop. Otherwise a step that would reach the
    // limit is dropped whole, not shortened.
    if (m_fYawLimit > SLG_YAW_UNLIMITED || std::fabs(m_fYaw + yawStep) < m_fYawLimit)
    {
        m_fYaw += yawStep;
        Matrix rotation;
        D3DXMatrixRotationY(&rotation, yawStep);
        Matrix frame;
        models->GetFrameLocalMatrix(model, m_dwMountFrame, frame);
        Matrix turned;
        // The rotation is multiplied on the left of the local matrix, so the mount turns about its
        // own Y axis.
        D3DXMatrixMultiply(&turned, &rotation, &frame);
        models->SetFrameLocalMatrix(model, m_dwMountFrame, turned);
        yawApplied = 1;
    }

    const float pitch = m_fPitch + pitchStep;
    // Every muzzle turns by the same step, though the error is measured from muzzle 0 only.
    // m_fPitch tracks the total so the open range check holds.
    if (m_nMuzzles > 0 && pitch > m_fPitchUpLimit && pitch < m_fPitchDownLimit)
    {
        m_fPitch = pitch;
        Matrix rotation;
        D3DXMatrixRotationX(&rotation, pitchStep);
        for (uint32_t i = 0; i < m_nMuzzles; i++)
        {
            Matrix frame;
            models->GetFrameLocalMatrix(model, m_pMuzzleFrames[i], frame);
            Matrix turned;
            D3DXMatrixMultiply(&turned, &rotation, &frame);
            models->SetFrameLocalMatrix(model, m_pMuzzleFrames[i], turned);
        }
    }

    // Set only for a clamped yaw step that was applied, so the final short steps and pitch-only
    // motion leave the turn sound off.
    m_bTurning = fullRate && yawApplied ? 1 : 0;
}

void CSlgWeaponMount::FireMuzzle(CSlgUnit* target, float, int muzzle)
{
    if (!target || !m_pWorld || !m_pUnit || muzzle < 0 || static_cast<uint32_t>(muzzle) >= m_nMuzzles)
        return;
    CSlgWorld& world = *m_pWorld;
    CMObjMgr* models = world.Services().ObjMgr();
    const bool special =
        world.Services().Params() && m_nWeaponCode == world.Services().Params()->m_nSpecialWeapon;

    // A dying target is refused unless the owner has one of these two message-set codes or the
    // weapon is the special one.
    if (target->Life().fDeathClock > 0.0f && m_pUnit->Identity().nMessageSetCode != 0x1001 &&
        m_pUnit->Identity().nMessageSetCode != 0x1005 && !special)
        return;

    Matrix mountWorld;
    if (models)
        models->GetFrameWorldMatrix(m_pUnit->m_hModel, m_dwMountFrame, mountWorld);
    // The range is measured from the mount frame. The special weapon skips the range check.
    const float distance = (target->m_position - Translation(mountWorld)).Length();
    if (!special && (distance > m_fMaxRange || distance < m_fMinRange))
        return;

    Matrix muzzleWorld;
    if (models)
        models->GetFrameWorldMatrix(m_pUnit->m_hModel, m_pMuzzleFrames[muzzle], muzzleWorld);
    const Vector3 at = Translation(muzzleWorld);
    const Vector3 forward(muzzleWorld._31, muzzleWorld._32, muzzleWorld._33);
    const Vector3 up(muzzleWorld._21, muzzleWorld._22, muzzleWorld._23);
    Vector3 aim = (m_aimPoint - at).Normalized();
    // An aim point on the muzzle itself gives no direction: the shot leaves along the barrel.
    if (aim.LengthSq() < SLG_EPSILON)
        aim = forward.Normalized();
    const float angle = ClampedAcos(forward.Dot(aim));

    float pitch = 0.0f;
    float yaw = 0.0f;
    if (world.m_pRandom)
    {
        // Each angle is uniform within half the spread on either side of the aim. Without a random
        // table, there is no spread.
        pitch = (0.5f - world.m_pRandom->Unit()) * m_fSpread;
        yaw = (0.5f - world.m_pRandom->Unit()) * m_fSpread;
    }
    Matrix spread;
    D3DXMatrixRotationYawPitchRoll(&spread, yaw, pitch, 0.0f);
    const Vector3 spreadAim = TransformDirection(aim, spread);

    if (special)
        m_pUnit->Weapons().bSpecialAim = angle <= kSpecialAimAngle ? 1 : 0;
    if (!(angle <= m_fAimCone) && !special)
        return;

    SlgShotRecord record;
    record.nWeaponCode = m_nWeaponCode;
    record.nWeaponCodeKey = m_nWeaponCodeKey;
    record.dwTargetClasses = m_dwTargetClasses;
    record.nPower = m_nPower;
    record.fAccuracy = m_fAccuracy;
    record.nEnergyCost = m_nEnergyCost;
    record.fSpeed = m_fProjectileSpeed;
    record.fHomingRate = m_fHomingRate;
    record.fTopSpeed = m_fTopSpeed;
    record.fBottomSpeed = m_fBottomSpeed;
    record.fHomingAcceleration = m_fHomingAcceleration;
    record.fFullAccelerationAngle = m_fFullAccelerationAngle;
    record.fBrakingAngle = m_fBrakingAngle;
    record.fFlightTime = m_fFlightTime;
    record.hTarget = target->GetHandle();
    record.hShooter = m_pUnit->GetHandle();
    record.bHit = 0;
    record.bCritical = 0;
    const SlgShotModifiers modifiers = m_pUnit->GetShotModifiers();
    const SlgShotValues values = target->GetShotValues();
    std::memcpy(record.m, modifiers.m, sizeof record.m);
    std::memcpy(record.v, values.v, sizeof record.v);
    record.muzzle = at;
    // A homing shot leaves along the barrel and steers itself. Any other shot leaves along the
    // spread aim.
    record.direction = m_fHomingRate >= SLG_EPSILON ? forward : spreadAim;
    record.up = up;
    record.beam = spreadAim * m_fMaxRange;
    record.dwMuzzleFrame = m_pMuzzleFrames[muzzle];
    record.fMaxRange = m_fMaxRange;
    record.bBeamTracking = m_bBeamTracking;
    record.bGaugeCharge = !m_pUnit->Weapons().bSpecialRunning && m_bGaugeCharge ? 1 : 0;
    record.nHitEffect = m_nHitEffect;
    record.nHitSound = m_nHitSound;
    record.hMuzzleEffect = Handle<tagEffect>();
    record.muzzleOffset = at - m_pUnit->m_position;
    record.bFrameFollow = m_nWeaponCode == 0x300 ? 1 : 0;
    record.bWobble = m_bWobble;
    std::memcpy(record.fWobble, m_fWobble, sizeof record.fWobble);
    // Set only when the owner's unit code, shifted right by 12, is not 1 and the mount has
    // projectile kinds.
    record.bCounted = (m_pUnit->Identity().nUnitCode >> 12) != 1 && m_nKinds > 0 ? 1 : 0;

    SlgObjectDesc& desc = record.desc;
    desc.hWords = SLG_NULL_HANDLE;
    desc.fMarkerWidth = m_fMarkerWidth;
    desc.fMarkerLength = m_fMarkerLength;
    desc.dwFlag = m_bMarkerFlag == 1 ? 1 : 0;
    desc.dwMarkerColor = m_dwColor;
    desc.fLifeTime = 0.0f;
    desc.fLifeSpan = m_fFlightTime;
    // The position and frame pointers point into this record, so the record must live until the
    // projectile is created.
    desc.pPosition = &record.muzzle;
    desc.fSpeed = m_fProjectileSpeed;
    desc.fAcceleration = 0.0f;
    desc.pMatrix = &record.launchFrame;
    desc.bPartsOn = m_bPartsOn;
    desc.bPartsFollowSpeed = 1;
    if (m_nKinds > 0)
    {
        desc.ppParts =
            static_cast<SlgShotSpec**>(PoolAlloc(sizeof(SlgShotSpec*) * static_cast<size_t>(m_nKinds)));
        for (int k = 0; k < m_nKinds; k++)
        {
            // Each kind is copied into pool memory. Launch frees these copies on every refusal.
            SlgShotSpec* copy = new (PoolAlloc(sizeof(SlgShotSpec))) SlgShotSpec(m_pKinds[k]);
            copy->nPitchRange = 0;
            // A kind's own creation record hands nothing on to a shot.
            copy->desc.ppParts = nullptr;
            copy->desc.nPartCount = 0;
            desc.ppParts[k] = copy;
        }
        desc.nPartCount = m_nKinds;
    }
    // The mount's model handle is passed on for the shot to copy. It is not given away.
    desc.bCopyModel = m_bModel;
    desc.hModelToCopy = m_hModel;
    desc.szModelFile[0] = '\0';

    Launch(record);
}

void CSlgWeaponMount::Launch(SlgShotRecord& record)
{
    if (!m_pWorld)
    {
        // Each early return frees the part copies, which the record owns until a projectile
        // exists.
        FreePartCopies(record.desc);
        return;
    }
    CSlgWorld& world = *m_pWorld;
    CSlgUnit* target = LookupUnit(&world, record.hTarget);
    if (world.m_bCutIn || !target)
    {
        FreePartCopies(record.desc);
        return;
    }

    CSlgUnit* payer = LookupUnit(&world, record.hShooter);
    // Only a shooter with a player code pays energy. Any other shooter fires free.
    if (payer && !SlgIsPlayerCode(payer->Identity().nUnitCode))
        payer = nullptr;
    if (payer && payer->Gauges().nEnergy < record.nEnergyCost)
    {
        FreePartCopies(record.desc);
        return;
    }
    const int counted = record.bCounted;
    if (counted && world.m_nLiveProjectiles >= world.m_nProjectileLimit)
    {
        FreePartCopies(record.desc);
        return;
    }
    // Paid only once the shot is sure to go on: a shot over the limit costs nothing.
    if (payer)
        payer->Gauges().nEnergy -= record.nEnergyCost;

    // Reload restarts with each launched shot. Muzzles already armed in this volley still fire.
    m_fReloadClock = m_fReloadTime;

    const float* m = record.m;
    int sighted = 0;
    CSlgRandomTable* random = world.m_pRandom;
    auto roll = [random]() { return random ? random->Unit() : 1.0f; };
    // Each comparison draws a fresh roll: first a critical, then a miss on accuracy, then a hit
    // unless evasion reaches the roll. Without a random table the roll is 1. For example, accuracy
    // 0.6 plus m[0] 0.1 against a roll of 0.8 is a miss.
    if (m[2] + m[4] + m[5] >= roll())
    {
        record.bHit = 1;
        record.bCritical = 1;
        sighted = 1;
    }
    else if (record.fAccuracy + m[0] + m[5] < roll())
    {
        record.bHit = 0;
        record.bCritical = 0;
    }
    else
    {
        const float evasion =
            target->Combat().fPilot[4] + target->Combat().fWeaponValue132 + target->Gauges().fPowerFactor;
        if (evasion < roll())
        {
            record.bHit = 1;
            sighted = 1;
        }
        record.bCritical = 0;
    }
    // On a hit or critical, the target records the shooter and gains the sighted alert.
    if (sighted)
    {
        target->AddSightedTarget(record.hShooter);
        target->Behaviour().dwAlert |= SLGALERT_SIGHTED;
    }

    record.launchFrame = LaunchFrame(record.direction, record.up);
    const Vector3 direction(record.launchFrame._31, record.launchFrame._32, record.launchFrame._33);

    CMObjMgr* models = world.Services().ObjMgr();
    for (int i = 0; i < record.desc.nPartCount; i++)
    {
        SlgShotSpec* part = record.desc.ppParts[i];
        // Each non-null kind model is replaced by a fresh copy, so the mount's own handles stay
        // with the mount.
        for (Handle<tagModel>* model : {&part->hModelA, &part->hModelB})
            *model = models && !model->IsNull() ? models->CopyMObj(*model) : Handle<tagModel>();
    }

    CSlgSoundMan* sound = world.Services().EffectSound();
    if (sound && m_nFireSound != -1)
        sound->Play(m_nFireSound, kEffectSoundFlags, 0, record.muzzle, Vector3(), direction);

    if (world.Services().Effect() && m_nMuzzleEffect >= 0)
    {
        const Handle<tagEffect> effect =
            world.Services().Effect()->Create(static_cast<DWORD>(m_nMuzzleEffect));
        if (!effect.IsNull())
        {
            world.Services().Effect()->SetWorldMatrix(effect,
                                                      SlgPlacedMatrix(record.launchFrame, record.muzzle));
            // The effect's handle rides with the shot only when the muzzle effect follows it.
            if (m_bMuzzleEffectFollows)
                record.hMuzzleEffect = effect;
        }
    }

    // The live count grows only for a projectile that exists, so that a refused one cannot hold the limit.
    record.bCounted = 0;
    record.desc.pPosition = &record.muzzle;
    record.desc.pMatrix = &record.launchFrame;
    CSlgProjectile* shot = CSlgObject::Create<CSlgProjectile>(m_pWorld, SLGTYPE_SHOT, record.desc, record);
    record.bCounted = counted;
    // If creation fails, the energy is refunded but the reload already set remains.
    if (!shot)
    {
        if (payer)
            payer->Gauges().nEnergy += record.nEnergyCost;
        return;
    }
    // The live count and the shot's own counted flag are set together, only for a counted shot
    // that now exists.
    if (counted)
    {
        shot->m_bCounted = 1;
        world.m_nLiveProjectiles++;
    }
}
