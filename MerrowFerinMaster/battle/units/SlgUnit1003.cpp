/*
 * Flies kPods pods and up to kMaxBits bits as companion objects around the unit. Each pod is tied
 * to the weapon mount of the same index, whose frame on the unit model is moved in Update to
 * follow the pod. CheckSpecial starts an approach when the target is in range, overrides the pod
 * mounts with the special's values and launches bits at enemies near the target. RunPhase then
 * moves a rally point to the target, engages for a set time, and brings the point back. Reform
 * then restores the saved mount values. The unit and each companion share only a command word and
 * a status word per slot.
 */
#include "battle/units/SlgUnit1003.h"

#include "battle/units/SlgPod.h"
#include "battle/units/SlgUnitMath.h"
#include "battle/units/SlgWeaponMount.h"
#include "battle/world/SlgViewMath.h"
#include "battle/world/SlgWorld.h"
#include "battle/world/load/SlgParams.h"

#include "Orn3DGrp/CMObj.h"
#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMScene.h"
#include "OrnBase/CLog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

using namespace slgunit;
using XMath::Matrix;
using XMath::Vector3;

namespace {

// A reload clock of 0 makes FireNow fire at once, kHeld keeps a mount from firing, and kReleased
// lets a pod mount resume after restoring.
constexpr float kHeld = 9999999.0f;
constexpr float kReleased = 1.0f;
// kUnknownRadius is the max-range base when the target's radius is unknown. The pod ranges come
// out as, for example, a radius of 40 times 5.5 giving a max range of 220.
constexpr float kUnknownRadius = 500.0f;
constexpr float kPodMinRange = 50.0f;
constexpr float kPodRangeRadii = 5.5f;
constexpr unsigned kCommandWait = 1;
// Reform resets this many slots, which may cover more than the pods.
constexpr int kReformedMounts = 4;

// A live object with a place: registered and not dead.
CSlgObject* LiveObject(const CSlgWorld* world, const SlgHandle& handle)
{
    // A null world, an unregistered handle, a non-CSlgObject or a dead object all give null.
    CSlgObject* object = world ? dynamic_cast<CSlgObject*>(world->Lookup(handle)) : nullptr;
    return object && !object->IsDead() ? object : nullptr;
}

// Moves point toward goal by step; at the goal once the step reaches it.
void MoveToward(Vector3& point, const Vector3& goal, float step)
{
    const Vector3 d = goal - point;
    const float length = d.Length();
    // From 0 toward 10: a step of 3 ends at 3, and a step of 12 snaps to 10. A near-zero distance
    // also snaps, which avoids dividing by it.
    if (step >= length || length < SLG_EPSILON)
        point = goal;
    else
        point += d * (step / length);
}

// The pod trail: a narrow blue trail with the battle's two extra unit models as flame and glow.
SlgShotSpec** MakePodTrail(CSlgWorld& world)
{
    // The one-element list and its record are pool memory owned by the caller until a created
    // object takes them or GiveBackTrail frees them.
    auto** parts = static_cast<SlgShotSpec**>(PoolAlloc(sizeof(SlgShotSpec*)));
    auto* trail = new (PoolAlloc(sizeof(SlgShotSpec))) SlgShotSpec();
    trail->fWidth = 5.0f;
    trail->nRed = 60;
    trail->nGreen = 90;
    trail->nBlue = 255;
    trail->bStyle1 = 0;
    trail->bStyle2 = 1;
    // Each trail model is copied only when a model manager and parameters exist and the
    // parameter's model is set; otherwise it stays null.
    if (world.Services().ObjMgr() && world.Services().Params())
    {
        if (!world.Services().Params()->m_hExtraModels[0].IsNull())
            trail->hModelA =
                world.Services().ObjMgr()->CopyMObj(world.Services().Params()->m_hExtraModels[0]);
        if (!world.Services().Params()->m_hExtraModels[1].IsNull())
            trail->hModelB =
                world.Services().ObjMgr()->CopyMObj(world.Services().Params()->m_hExtraModels[1]);
    }
    trail->nRingSize = 8;
    trail->nReducedCount = 8;
    trail->fInterval = 0.05f;
    std::snprintf(trail->szFrame, sizeof trail->szFrame, "NULL");
    trail->bSpeedScale = 1;
    trail->nSound = -1;
    trail->nPitchRange = 0;
    trail->desc.bPartsFollowSpeed = 0;
    parts[0] = trail;
    return parts;
}

// A pod's or a bit's record: a small cyan marker, no life limit, at the unit's place, with its own trail.
SlgObjectDesc CompanionDesc(CSlgWorld& world, const SlgHandle& owner, const XMath::Vector3& position,
                            const XMath::Matrix& orientation)
{
    SlgObjectDesc desc;
    desc.hWords = owner;
    desc.fMarkerWidth = 3.0f;
    desc.fMarkerLength = 10.0f;
    desc.dwFlag = 1;
    desc.dwMarkerColor = 0xFF00FFFF;
    desc.fLifeTime = 0.0f;
    desc.fLifeSpan = -1.0f;
    // Both pointers refer to the caller's arguments, which must outlive the Create call that reads
    // this record.
    desc.pPosition = &position;
    desc.pMatrix = &orientation;
    desc.bPartsOn = 0;
    desc.bPartsFollowSpeed = 0;
    desc.nPartCount = 1;
    desc.ppParts = MakePodTrail(world);
    return desc;
}

// What a refused companion's record still holds goes back (the object takes it when it is constructed).
void GiveBackTrail(CSlgWorld& world, SlgObjectDesc& desc)
{
    // A null list returns at once. Otherwise each record's models are closed, the records and the
    // list are freed, and the fields are cleared so a second call does nothing.
    if (!desc.ppParts)
        return;
    for (int i = 0; i < desc.nPartCount; i++)
        if (SlgShotSpec* record = desc.ppParts[i])
        {
            if (world.Services().ObjMgr())
                for (Handle<tagModel>* model : {&record->hModelA, &record->hModelB})
                    if (!model->IsNull())
                        world.Services().ObjMgr()->CloseMObj(*model);
            PoolFree(record);
        }
    PoolFree(desc.ppParts);
    desc.ppParts = nullptr;
    desc.nPartCount = 0;
}

} // namespace

CSlgUnit1003::CSlgUnit1003(CSlgWorld* world, SlgUnitSpec& spec, const SlgMessageSet& messageSet,
                           int creationIndex)
    : CSlgSpecialUnit(world, spec, messageSet, creationIndex)
{
    // A pending reform makes the first idle RunPhase restore the mounts.
    m_bReformPending = 1;
    m_nPhase = kPhaseIdle;
    std::fill(std::begin(m_dwPodFrames), std::end(m_dwPodFrames), kMObjNotFound);
    std::fill(std::begin(m_dwBitFrames), std::end(m_dwBitFrames), kMObjNotFound);
    m_dwLaunchFrame = kMObjNotFound;
    for (int k = 0; k < kSlgPodSlots; k++)
    {
        m_nCommands[k] = SLGPOD_NONE_DOCKED;
        m_nStatus[k] = SLGPOD_NONE_DOCKED;
    }

    // Pod k follows mount k, so its frame is that mount's frame; a missing mount leaves
    // kMObjNotFound and Update skips that pod.
    for (int k = 0; k < kPods; k++)
        if (HasMount(k))
            m_dwPodFrames[k] = m_weapons.ppMounts[k]->m_dwMountFrame;

    const CSlgParams* params = world ? world->Services().Params() : nullptr;
    if (!params)
        return;
    CMObjMgr* models = world->Services().ObjMgr();
    // The bit count is clamped twice: to kMaxBits and to the mounts past kFirstBitMount. With 6
    // mounts and kFirstBitMount 4, asking for 3 gives 2. A negative count becomes 0.
    int bits = params->m_n300;
    if (bits > kMaxBits)
    {
        LogFailure("CSlgUnit1003", "unit %04X: %d bits asked, at most %d fly", m_identity.nUnitId, bits,
                   kMaxBits);
        bits = kMaxBits;
    }
    const int bitMounts = std::max(0, m_weapons.nMounts - kFirstBitMount);
    if (bits > bitMounts)
    {
        LogFailure("CSlgUnit1003", "unit %04X: %d bits asked, its %d mounts carry %d", m_identity.nUnitId,
                   bits, m_weapons.nMounts, bitMounts);
        bits = bitMounts;
    }
    m_nBits = std::max(0, bits);

    // A frame the model lacks must never be written: such bits stay in the unit.
    auto frameOf = [&](const char* name) {
        // No model manager, a hidden model, an empty name or the literal "NULL" all count as a
        // missing frame.
        if (!models || !m_bModelShown || !name[0] || std::strcmp(name, "NULL") == 0)
            return kMObjNotFound;
        return models->GetFrameIndex(m_hModel, name);
    };
    if (m_nBits > 0)
    {
        // The launch frame is looked up only when some bit can fly; without it no bit leaves.
        m_dwLaunchFrame = frameOf(params->m_sz304);
        if (m_dwLaunchFrame == kMObjNotFound)
            LogFailure("CSlgUnit1003", "unit %04X: no launch frame \"%s\"; no bit will leave",
                       m_identity.nUnitId, params->m_sz304);
    }
    for (int k = 0; k < m_nBits; k++)
    {
        m_dwBitFrames[k] = frameOf(params->m_szTexts[k]);
        if (m_dwBitFrames[k] == kMObjNotFound)
            LogFailure("CSlgUnit1003", "unit %04X: no frame \"%s\" for bit %d; it will not leave",
                       m_identity.nUnitId, params->m_szTexts[k], k);
        // The clamp above guarantees this mount exists. It is held until RestoreWeapon or FireNow
        // changes it.
        CSlgWeaponMount* mount = m_weapons.ppMounts[kFirstBitMount + k];
        mount->m_fReloadClock = kHeld;
        mount->m_bBeamTracking = 0;
        // Hits of the bits never charge a special gauge.
        mount->m_bGaugeCharge = 0;
    }
}

void CSlgUnit1003::OnCreated()
{
    CSlgSpecialUnit::OnCreated();
    CreatePods();
}

void CSlgUnit1003::CreatePods()
{
    CSlgWorld* w = m_pWorld;
    // Pods need the unit's handle as owner, so nothing is created before registration.
    if (!w || GetHandle().IsNull())
        return;
    for (int k = 0; k < kPods; k++)
    {
        SlgObjectDesc desc = CompanionDesc(*w, GetHandle(), m_position, m_orientation);
        desc.bCopyModel = 0;
        if (w->Services().Params())
            std::snprintf(desc.szModelFile, sizeof desc.szModelFile, "%s",
                          w->Services().Params()->m_szPath376);
        CSlgObject::Create<CSlgShot176>(w, CSlgShot176::kType, desc, GetHandle(), k);
        // The trail is given back right after Create, so a refused pod leaks nothing.
        GiveBackTrail(*w, desc);
        m_hCompanions[k] = desc.hWritten;
        m_nCommands[k] = SLGPOD_FORMATION;
        // Only five values are saved here as a baseline; OverrideWeapon records the full set when
        // it first swaps a mount.
        if (HasMount(k))
        {
            const CSlgWeaponMount& mount = *m_weapons.ppMounts[k];
            m_saved[k].fReloadTime = mount.m_fReloadTime;
            m_saved[k].fMaxRange = mount.m_fMaxRange;
            m_saved[k].fMinRange = mount.m_fMinRange;
            m_saved[k].fFlightTime = mount.m_fFlightTime;
            m_saved[k].nPower = mount.m_nPower;
        }
    }
}

void CSlgUnit1003::Update(float elapsed)
{
    CSlgWorld* w = m_pWorld;
    CMObjMgr* models = w ? w->Services().ObjMgr() : nullptr;
    Matrix world;
    if (models && m_bModelShown && models->GetWorldMatrix(m_hModel, world) == 0)
    {
        Matrix inverse;
        // Multiplying the pod's placement by the inverse of the rigid world matrix gives the pod's
        // pose relative to the model. Writing that as the frame's local matrix makes the mount
        // frame sit at the pod. This is done before the base Update runs.
        InvertRigidMatrix(inverse, world);
        for (int k = 0; k < kPods; k++)
        {
            // Dead pods and pods without a mount frame leave their frames where they were.
            const CSlgObject* pod = LiveObject(w, m_hCompanions[k]);
            if (!pod || m_dwPodFrames[k] == kMObjNotFound)
                continue;
            models->SetFrameLocalMatrix(
                m_hModel, m_dwPodFrames[k],
                Multiply(SlgPlacedMatrix(pod->m_orientation, pod->m_position), inverse));
        }
    }
    CSlgSpecialUnit::Update(elapsed);
}

float CSlgUnit1003::GetSpecialOuterRange()
{
    return m_pWorld && m_pWorld->Services().Params() ? m_pWorld->Services().Params()->m_fPodOuter : 0.0f;
}

float CSlgUnit1003::GetSpecialInnerRange()
{
    return m_pWorld && m_pWorld->Services().Params() ? m_pWorld->Services().Params()->m_fPodInner : 0.0f;
}

void CSlgUnit1003::SetFogEnable(int enable)
{
    CMScene* scene = m_pWorld ? m_pWorld->Services().Scene() : nullptr;
    if (scene)
        for (const SlgHandle& h : m_hCompanions)
        {
            if (h.IsNull())
                continue;
            const CSlgObject* companion = dynamic_cast<CSlgObject*>(m_pWorld->Lookup(h));
            // Only companions with a shown model get the fog setting, then the base class sets it
            // for the unit.
            if (companion && companion->m_bModelShown)
                scene->SetFogParam(companion->m_hModel, enable, nullptr, nullptr, nullptr);
        }
    CSlgSpecialUnit::SetFogEnable(enable);
}

void CSlgUnit1003::FireNow(int mount)
{
    if (!HasMount(mount))
        return;
    // A zero reload clock with beam tracking on fires the mount at once.
    m_weapons.ppMounts[mount]->m_fReloadClock = 0.0f;
    m_weapons.ppMounts[mount]->m_bBeamTracking = 1;
}

float CSlgUnit1003::TargetRadius(const SlgHandle& target) const
{
    // Returns -1 when the target is not live. Returns 0 when it is live but its bounds cannot be
    // read (no manager, hidden model, failed sphere query). Otherwise returns the bounding
    // sphere's radius.
    const CSlgObject* t = LiveObject(m_pWorld, target);
    XMath::Sphere sphere;
    if (!t || !m_pWorld->Services().ObjMgr() || !t->m_bModelShown ||
        m_pWorld->Services().ObjMgr()->GetBoundarySphere(t->m_hModel, sphere) != 0)
        return t ? 0.0f : -1.0f;
    return sphere.radius;
}

void CSlgUnit1003::OverrideWeapon(int k, const SlgHandle& target)
{
    if (!HasMount(k))
        return;
    CSlgWeaponMount& mount = *m_weapons.ppMounts[k];
    // Every mount is held, but only marked mounts get the special's values.
    mount.m_fReloadClock = kHeld;
    mount.m_bBeamTracking = 0;
    // The flag keeps a second override from overwriting the saved originals with the special's
    // values.
    if (k >= kMarkedMounts || m_fOverridden[k] != 0.0f)
        return;
    m_fOverridden[k] = 1.0f;
    SavedMount& s = m_saved[k];
    s.fReloadTime = mount.m_fReloadTime;
    s.fFlightTime = mount.m_fFlightTime;
    s.fMaxRange = mount.m_fMaxRange;
    s.fMinRange = mount.m_fMinRange;
    s.nPower = mount.m_nPower;
    s.nMuzzleEffect = mount.m_nMuzzleEffect;
    s.nHitEffect = mount.m_nHitEffect;
    s.nFireSound = mount.m_nFireSound;
    s.nHitSound = mount.m_nHitSound;
    s.fAccuracy = mount.m_fAccuracy;
    s.nEnergyCost = mount.m_nEnergyCost;
    s.fMarkerLength = mount.m_fMarkerLength;
    s.dwColor = mount.m_dwColor;

    // Without parameters the mount is flagged and saved but keeps its own values.
    const CSlgParams* p = m_pWorld ? m_pWorld->Services().Params() : nullptr;
    if (!p)
        return;
    const float radius = TargetRadius(target);
    mount.m_fReloadTime = p->m_f314[1];
    mount.m_fFlightTime = p->m_f314[2];
    // Power is scaled and truncated toward zero: 100 times 1.5 gives 150.
    mount.m_nPower = static_cast<int32_t>(static_cast<float>(mount.m_nPower) * p->m_f317[0]);
    // With radius 40 and factor 3 the max range is 120; an unknown radius (-1) uses 500 times the
    // factor.
    mount.m_fMaxRange = (radius < 0.0f ? kUnknownRadius : radius) * p->m_f317[1];
    mount.m_fMinRange = p->m_f319;
    mount.m_nMuzzleEffect = p->m_n343;
    mount.m_nHitEffect = p->m_n344;
    mount.m_nFireSound = p->m_n345;
    mount.m_nHitSound = p->m_n346;
    mount.m_fAccuracy = p->m_f347;
    mount.m_nEnergyCost = 0;
    mount.m_fMarkerLength = p->m_f349;
    mount.m_dwColor = p->m_dwColor350;
}

void CSlgUnit1003::RestoreWeapon(int k)
{
    if (!HasMount(k))
        return;
    CSlgWeaponMount& mount = *m_weapons.ppMounts[k];
    // Pod mounts are released to fire again, while bit mounts stay held.
    mount.m_fReloadClock = k < kFirstBitMount ? kReleased : kHeld;
    mount.m_bBeamTracking = 0;
    // Values come back only while the override flag is set, and the flag is cleared so that a
    // repeated restore does nothing.
    if (k >= kMarkedMounts || m_fOverridden[k] == 0.0f)
        return;
    m_fOverridden[k] = 0.0f;
    const SavedMount& s = m_saved[k];
    mount.m_fReloadTime = s.fReloadTime;
    mount.m_fFlightTime = s.fFlightTime;
    mount.m_fMaxRange = s.fMaxRange;
    mount.m_fMinRange = s.fMinRange;
    mount.m_nPower = s.nPower;
    mount.m_nMuzzleEffect = s.nMuzzleEffect;
    mount.m_nHitEffect = s.nHitEffect;
    mount.m_nFireSound = s.nFireSound;
    mount.m_nHitSound = s.nHitSound;
    mount.m_fAccuracy = s.fAccuracy;
    mount.m_nEnergyCost = s.nEnergyCost;
    mount.m_fMarkerLength = s.fMarkerLength;
    mount.m_dwColor = s.dwColor;
}

void CSlgUnit1003::Reform()
{
    for (int k = 0; k < kReformedMounts; k++)
    {
        m_nCommands[k] = SLGPOD_FORMATION;
        RestoreWeapon(k);
    }
}

void CSlgUnit1003::SendPodsHome(const SlgHandle& target)
{
    for (int k = 0; k < kPods; k++)
    {
        // Every pod is told to rally and its mount is overridden for the target, which keeps the
        // saved originals if it is already overridden.
        m_nCommands[k] = SLGPOD_RALLY;
        OverrideWeapon(k, target);
    }
}

void CSlgUnit1003::SpendEnergy()
{
    const int32_t cost =
        m_pWorld && m_pWorld->Services().Params() ? m_pWorld->Services().Params()->m_n348 : 0;
    if (cost <= 0)
        return;
    // Subtraction saturates at zero: energy 30 with cost 50 gives 0.
    m_gauges.nEnergy =
        m_gauges.nEnergy > static_cast<uint32_t>(cost) ? m_gauges.nEnergy - static_cast<uint32_t>(cost) : 0;
}

void CSlgUnit1003::CheckSpecial()
{
    if (OrderUnderInput())
        return;
    HoldFire();
    // Marking a reform pending means the idle phase restores the mounts if the special never
    // starts.
    m_bReformPending = 1;

    const SlgHandle target = GetAttackTarget();
    const CSlgObject* t = LiveObject(m_pWorld, target);
    // With no live target or no energy the special is abandoned outright. The unit is told to
    // wait, the pods reform and all special flags are cleared.
    if (!t || m_gauges.nEnergy == 0)
    {
        IssueCommand(kCommandWait);
        Reform();
        m_bReformPending = 0;
        m_nPhase = kPhaseIdle;
        m_rallyPoint = m_position;
        m_fSpecialClock = 0.0f;
        m_weapons.bSpecialRunning = 0;
        m_weapons.bSpecialArmed = 0;
        return;
    }
    const CSlgParams* p = m_pWorld->Services().Params();
    const float d = (t->m_position - m_position).Length();
    // Both bounds are strict; a target out of range just waits with fire held.
    if (!p || !(p->m_fPodInner < d && d < p->m_fPodOuter))
        return;

    // The markers stay as they are: a mount still carrying the special's values keeps its own saved ones.
    m_weapons.bSpecialRunning = 1;
    m_nPhase = kPhaseApproach;
    m_rallyPoint = m_position;
    m_fSpecialClock = 0.0f;
    m_weapons.bSpecialArmed = 0;

    // An unknown radius counts as 0 here, which gives the pods a max range of 0.
    const float radius = std::max(0.0f, TargetRadius(target));
    for (int k = 0; k < kPods; k++)
    {
        m_nCommands[k] = SLGPOD_RALLY;
        OverrideWeapon(k, target);
        // Energy is charged once per pod, and once more per bit in LaunchBits.
        SpendEnergy();
        if (HasMount(k))
        {
            m_weapons.ppMounts[k]->m_fMinRange = kPodMinRange;
            // These ranges replace those set by OverrideWeapon: radius 40 gives 50 to 220.
            m_weapons.ppMounts[k]->m_fMaxRange = radius * kPodRangeRadii;
        }
    }
    LaunchBits(target);
    ConsumeCharge();
}

void CSlgUnit1003::LaunchBits(const SlgHandle& target)
{
    CSlgWorld* w = m_pWorld;
    const CSlgParams* p = w->Services().Params();
    const CSlgObject* t = LiveObject(w, target);
    if (m_nBits <= 0 || !t)
        return;
    SlgHandle prey[kMaxBits];
    int taken = 0;
    // Collects up to m_nBits live, opposing units of this group with a positive life clock within
    // m_fMarkerScale of the target. The target itself counts if it qualifies.
    for (CSlgEntity* o : w->ObjectsOfGroup(SLGGROUP_UNIT2000))
    {
        if (taken >= m_nBits)
            break;
        const CSlgUnit* unit = dynamic_cast<const CSlgUnit*>(o);
        if (!unit || unit->IsDead() || !(unit->m_fLifeClock > 0.0f) ||
            !SlgOpposing(unit->Identity().nSide, m_identity.nSide))
            continue;
        if ((unit->m_position - t->m_position).Length() < p->m_fMarkerScale)
            prey[taken++] = unit->GetHandle();
    }
    if (taken == 0)
        return;
    // Fewer enemies than bits: the enemies share the bits in turn.
    for (int j = taken; j < m_nBits; j++)
        prey[j] = prey[j - taken];

    const CSlgObject* pod0 = LiveObject(w, m_hCompanions[0]);
    for (int k = 0; k < m_nBits; k++)
    {
        // A bit without a launch frame or its own frame is skipped and costs no energy.
        if (m_dwLaunchFrame == kMObjNotFound || m_dwBitFrames[k] == kMObjNotFound)
            continue;
        SlgObjectDesc desc = CompanionDesc(*w, GetHandle(), m_position, m_orientation);
        // Bits look like the pods.
        desc.bCopyModel = 1;
        if (pod0 && pod0->m_bModelShown)
            desc.hModelToCopy = pod0->m_hModel;
        // The float argument grows more negative by m_f302 per bit: bit 2 gets -2 times m_f302.
        CSlgObject::Create<CSlgShot176>(w, CSlgShot176::kType, desc, GetHandle(), m_dwLaunchFrame, prey[k],
                                        -static_cast<float>(k) * p->m_f302, k);
        GiveBackTrail(*w, desc);
        SpendEnergy();
    }
}

void CSlgUnit1003::EngageFromPods(const CSlgObject& target, float elapsed)
{
    // A mount's own cycle measures its range from the unit, but these fire from pods circling the target
    // far from it: while the unit is out of range the pods' mounts are engaged here instead.
    auto* unit = dynamic_cast<CSlgUnit*>(const_cast<CSlgObject*>(&target));
    // Only units can be engaged; any other target is left alone.
    if (!unit)
        return;
    const float d = (target.m_position - m_position).Length();
    for (int k = 0; k < kPods; k++)
    {
        if (!HasMount(k) || m_nStatus[k] != SLGPOD_ATTACK)
            continue;
        CSlgWeaponMount& mount = *m_weapons.ppMounts[k];
        // Engage is called only when the mount's own cycle would not fire: when it is not
        // automatic, or the unit-to-target distance is outside its range. With a max range of 220
        // and a distance of 600 it fires from here.
        if (!mount.m_bAutomatic || d > mount.m_fMaxRange || d < mount.m_fMinRange)
            mount.Engage(unit, elapsed);
    }
}

void CSlgUnit1003::RunPhase(float elapsed)
{
    CSlgWorld* w = m_pWorld;
    const CSlgParams* p = w ? w->Services().Params() : nullptr;
    // Without parameters the rally speed is 0, which the phases below treat as instant.
    const float speed = p ? p->m_f310 : 0.0f;
    switch (m_nPhase)
    {
    case kPhaseApproach:
    {
        const SlgHandle target = GetAttackTarget();
        const CSlgObject* t = LiveObject(w, target);
        if (!t)
        {
            m_nPhase = kPhaseReturn;
            m_fSpecialClock = 0.0f;
            SendPodsHome(target);
            return;
        }
        // The pods attack once the rally point comes within the target's radius: with radius 40
        // and the point 30 away, the engage phase starts.
        if (TargetRadius(target) > (m_rallyPoint - t->m_position).Length())
        {
            for (int k = 0; k < kPods; k++)
            {
                m_nCommands[k] = SLGPOD_ATTACK;
                FireNow(k);
            }
            m_nPhase = kPhaseEngage;
            m_rallyPoint = t->m_position;
            m_fSpecialClock = 0.0f;
            return;
        }
        // Without a rally speed the point would never leave: it is at the target at once.
        MoveToward(m_rallyPoint, t->m_position, speed > 0.0f ? 0.75f * speed * elapsed : 1.0e30f);
        return;
    }
    case kPhaseEngage:
    {
        const SlgHandle target = GetAttackTarget();
        const CSlgObject* t = LiveObject(w, target);
        if (!t)
        {
            m_fSpecialClock = 0.0f;
            m_nPhase = kPhaseReturn;
            SendPodsHome(target);
            return;
        }
        // During the engagement the rally point tracks the target every frame.
        m_rallyPoint = t->m_position;
        EngageFromPods(*t, elapsed);
        // The engagement ends when the clock passes m_f305 or when the target is lost.
        if (p && m_fSpecialClock > p->m_f305)
        {
            m_fSpecialClock = 0.0f;
            m_nPhase = kPhaseReturn;
            SendPodsHome(target);
        }
        return;
    }
    case kPhaseReturn:
    {
        // Without a rally speed the point could never come back: the return ends at once.
        const float step = speed * elapsed;
        // The return moves at full speed and ends once one step covers the remaining distance.
        if (speed <= 0.0f || step > (m_rallyPoint - m_position).Length())
        {
            Reform();
            m_rallyPoint = m_position;
            m_bReformPending = 0;
            m_nPhase = kPhaseIdle;
            m_fSpecialClock = 0.0f;
            m_weapons.bSpecialRunning = 0;
        }
        else
            MoveToward(m_rallyPoint, m_position, step);
        return;
    }
    default:
        // Unlike the other classes the idle routine leaves the weapons as they are.
        if (!m_weapons.bSpecialArmed && m_bReformPending)
        {
            Reform();
            m_bReformPending = 0;
        }
        return;
    }
}
