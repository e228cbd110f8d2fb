/*
 * Launches two drone objects from dock frames of the unit's model and steers them only through
 * per-slot command words, reading back the drones' status words. The constructor finds the dock
 * frames, and OnCreated creates the drones once the unit has a handle. CheckSpecial starts the
 * special when the target is in range and the unit is aimed at the target's lead point, sending
 * drone 0 out. RunPhase then runs FirstOut, which sends drone 1 after a delay, and then Recover,
 * which waits until both drones report docked before the unit goes idle.
 */
#include "battle/units/SlgUnit1002.h"

#include "battle/units/SlgDrone.h"
#include "battle/units/SlgUnitMath.h"
#include "battle/world/BattlePool.h"
#include "battle/world/SlgWorld.h"
#include "battle/world/load/SlgParams.h"

#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMScene.h"
#include "OrnBase/CLog.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

using namespace slgunit;

namespace {

using XMath::Matrix;
using XMath::Vector3;

constexpr float kDroneMarkerWidth = 6.0f;
constexpr float kDroneMarkerLength = 4.0f;
constexpr uint32_t kDroneMarkerColor = 0xFF808080;

// A pool copy of a drone's part record with models of its own: the object that takes the record closes its
// models and frees it, and the battle parameters' record must outlive every drone.
SlgShotSpec* CopyPartRecord(CMObjMgr* models, const SlgShotSpec& source)
{
    // The copy starts with cleared model handles so that it never shares the source's models.
    // Fresh copies are made only when a model manager exists and the source model is set.
    auto* record = new (PoolAlloc(sizeof(SlgShotSpec))) SlgShotSpec(source);
    record->hModelA = Handle<tagModel>();
    record->hModelB = Handle<tagModel>();
    if (models)
    {
        if (!source.hModelA.IsNull())
            record->hModelA = models->CopyMObj(source.hModelA);
        if (!source.hModelB.IsNull())
            record->hModelB = models->CopyMObj(source.hModelB);
    }
    // The parts list and written handle copied from the source are cleared so the drone's record
    // points at none of the source's storage.
    record->desc.ppParts = nullptr;
    record->desc.nPartCount = 0;
    record->desc.hWritten = SLG_NULL_HANDLE;
    return record;
}

// Only these three reports (struck, returning after a recall, docked) are adopted by TakeStatus as
// the unit's command.
bool IsDockedOrBack(SlgPodOrder status)
{
    return status == SLGPOD_STRUCK || status == SLGPOD_RECALL_RETURNING || status == SLGPOD_NONE_DOCKED;
}

} // namespace

CSlgUnit1002::CSlgUnit1002(CSlgWorld* world, SlgUnitSpec& spec, const SlgMessageSet& messageSet,
                           int creationIndex)
    : CSlgSpecialUnit(world, spec, messageSet, creationIndex)
{
    // Every slot starts docked, with no companion and no dock frame; the frame lookup below fills
    // only the first kDrones slots.
    for (int i = 0; i < kSlgPodSlots; i++)
    {
        m_hCompanions[i] = SLG_NULL_HANDLE;
        m_nCommands[i] = SLGPOD_NONE_DOCKED;
        m_nStatus[i] = SLGPOD_NONE_DOCKED;
        m_dwDockFrames[i] = kMObjNotFound;
    }
    m_nPhase = kPhaseIdle;
    const CSlgParams* params = world ? world->Services().Params() : nullptr;
    CMObjMgr* models = world ? world->Services().ObjMgr() : nullptr;
    // Without parameters, a model manager or a shown model the frames stay kMObjNotFound, and
    // GetFrameMatrix then falls back to the model's matrix.
    if (params && models && m_bModelShown)
        for (int i = 0; i < kDrones; i++)
        {
            m_dwDockFrames[i] = models->GetFrameIndex(m_hModel, params->m_szDockFrames[i]);
            if (m_dwDockFrames[i] == kMObjNotFound)
                LogFailure("CSlgUnit1002", "unit %04X: no dock frame \"%s\"; drone %d docks at the unit",
                           m_identity.nUnitId, params->m_szDockFrames[i], i);
        }
}

void CSlgUnit1002::OnCreated()
{
    CSlgSpecialUnit::OnCreated();
    // Runs after the base OnCreated because CreateDrones returns at once while m_hSelf is null.
    CreateDrones();
}

Matrix CSlgUnit1002::GetModelMatrix() const
{
    CMObjMgr* models = m_pWorld ? m_pWorld->Services().ObjMgr() : nullptr;
    Matrix m;
    // GetWorldMatrix reports success with 0; any failure falls back to the unit's own world
    // matrix.
    if (models && m_bModelShown && models->GetWorldMatrix(m_hModel, m) == 0)
        return m;
    return GetWorldMatrix();
}

Matrix CSlgUnit1002::GetFrameMatrix(uint32_t frame) const
{
    CMObjMgr* models = m_pWorld ? m_pWorld->Services().ObjMgr() : nullptr;
    Matrix m;
    // Here the frame query signals failure with kMObjNotFound rather than a nonzero code.
    if (frame != kMObjNotFound && models && m_bModelShown &&
        models->GetFrameWorldMatrix(m_hModel, frame, m) != kMObjNotFound)
        return m;
    return GetModelMatrix();
}

void CSlgUnit1002::CreateDrones()
{
    CSlgWorld* w = m_pWorld;
    const CSlgParams* params = w ? w->Services().Params() : nullptr;
    if (!params || m_hSelf.IsNull())
        return;
    for (int i = 0; i < kDrones; i++)
    {
        // The dock matrix is split in two: its translation becomes the spawn position, and the
        // copy with its translation row zeroed carries only the rotation.
        const Matrix dock = GetFrameMatrix(m_dwDockFrames[i]);
        const Vector3 position = Translation(dock);
        Matrix orientation = dock;
        orientation._41 = orientation._42 = orientation._43 = 0.0f;

        SlgObjectDesc desc;
        desc.hWords = m_hSelf;
        desc.fMarkerWidth = kDroneMarkerWidth;
        desc.fMarkerLength = kDroneMarkerLength;
        desc.dwFlag = 1;
        desc.dwMarkerColor = kDroneMarkerColor;
        desc.fLifeTime = 0.0f;
        desc.fLifeSpan = -1.0f;
        // Both pointers refer to locals of this iteration, so Create must read them before the
        // loop moves on.
        desc.pPosition = &position;
        desc.fSpeed = 0.0f;
        desc.fAcceleration = 0.0f;
        desc.pMatrix = &orientation;
        desc.bPartsOn = 0;
        desc.bPartsFollowSpeed = 0;
        desc.nPartCount = 1;
        desc.ppParts = static_cast<SlgShotSpec**>(PoolAlloc(sizeof(SlgShotSpec*)));
        desc.ppParts[0] = CopyPartRecord(w->Services().ObjMgr(), params->m_shots[i]);
        desc.bCopyModel = 0;
        // The literal "NULL" means no model file, so szModelFile keeps its default; snprintf
        // truncates a longer name to fit.
        if (std::strcmp(params->m_szDroneModel, "NULL") != 0)
            std::snprintf(desc.szModelFile, sizeof desc.szModelFile, "%s", params->m_szDroneModel);

        // The drone gets the unit's handle, its slot and its dock frame, and its handle comes back
        // through desc.hWritten. A null handle leaves the slot without a companion.
        CSlgObject::Create<CSlgShot177>(w, CSlgShot177::kType, desc, m_hSelf, i, m_dwDockFrames[i]);
        m_hCompanions[i] = desc.hWritten;
        m_nCommands[i] = SLGPOD_NONE_DOCKED;
        if (m_hCompanions[i].IsNull())
            LogFailure("CSlgUnit1002", "unit %04X: drone %d not registered", m_identity.nUnitId, i);
    }
}

float CSlgUnit1002::GetSpecialOuterRange()
{
    // Both ranges are 0 when there is no world or no parameters.
    return m_pWorld && m_pWorld->Services().Params() ? m_pWorld->Services().Params()->m_fDroneOuter : 0.0f;
}

float CSlgUnit1002::GetSpecialInnerRange()
{
    return m_pWorld && m_pWorld->Services().Params() ? m_pWorld->Services().Params()->m_fDroneInner : 0.0f;
}

void CSlgUnit1002::SetFogEnable(int enable)
{
    // Fog is applied to each registered drone's model first, then the base class sets it for the
    // unit itself.
    CMScene* scene = m_pWorld ? m_pWorld->Services().Scene() : nullptr;
    if (scene)
        for (const SlgHandle& h : m_hCompanions)
        {
            if (h.IsNull())
                continue;
            const ISlgBody* body = SlgFace<ISlgBody>(m_pWorld->Lookup(h));
            if (body && !body->GetModel().IsNull())
                scene->SetFogParam(body->GetModel(), enable, nullptr, nullptr, nullptr);
        }
    CSlgSpecialUnit::SetFogEnable(enable);
}

void CSlgUnit1002::SpendEnergy()
{
    const int32_t cost =
        m_pWorld && m_pWorld->Services().Params() ? m_pWorld->Services().Params()->m_nDroneCost : 0;
    // A missing, zero or negative cost charges nothing.
    if (cost <= 0)
        return;
    const uint32_t c = static_cast<uint32_t>(cost);
    // Subtraction saturates at zero: energy 30 with cost 50 gives 0, and energy 80 gives 30.
    m_gauges.nEnergy = m_gauges.nEnergy < c ? 0u : m_gauges.nEnergy - c;
}

void CSlgUnit1002::CheckSpecial()
{
    const CSlgParams* params = m_pWorld ? m_pWorld->Services().Params() : nullptr;
    // While an order is under player input the check does nothing, not even holding fire.
    if (OrderUnderInput())
        return;
    // Fire stays held during every check, including those that end below because the target is out
    // of range or not yet aimed at.
    HoldFire();
    CSlgUnit* target = LookupUnit(m_pWorld, GetAttackTarget());
    if (!target || !params)
    {
        CancelSpecial();
        return;
    }
    const float d = (target->m_position - m_position).Length();
    // Both bounds are strict: with inner 100 and outer 500, a distance of 100 waits and 300 goes
    // on.
    if (!(params->m_fDroneInner < d && d < params->m_fDroneOuter))
        return;
    // The lead point lies two speed units ahead along the target's forward vector; at speed 20
    // that is 40 units ahead.
    const Vector3 lead = target->m_position + target->GetForward() * (2.0f * target->m_fSpeed);
    const Vector3 toLead = lead - m_position;
    const float length = toLead.Length();
    // A lead point on top of the unit falls back to the unit's own forward, so the angle is 0 and
    // the aim check passes.
    const Vector3 direction = length > SLG_EPSILON ? toLead * (1.0f / length) : GetForward();
    // The angle between the forward vector and the lead direction must be strictly below
    // m_fDroneAim.
    if (!(ClampedAcos(GetForward().Dot(direction)) < params->m_fDroneAim))
        return;

    // Only drone 0 is commanded out and paid for here; drone 1 is sent and charged in FirstOut.
    m_nPhase = kPhaseFirstOut;
    m_fSpecialClock = 0.0f;
    m_weapons.bSpecialRunning = 1;
    m_weapons.bSpecialArmed = 0;
    m_nCommands[0] = SLGPOD_LAUNCH_OUTBOUND;
    ConsumeCharge();
    SpendEnergy();
}

void CSlgUnit1002::RunPhase(float /*elapsed*/)
{
    switch (m_nPhase)
    {
    case kPhaseFirstOut:
        FirstOut();
        break;
    case kPhaseRecover:
        Recover();
        break;
    // Idle and any unknown phase fall through to IdleResume.
    default:
        IdleResume();
        break;
    }
}

void CSlgUnit1002::TakeStatus(int slot)
{
    // Any other status, such as a drone still outbound, leaves the unit's command as it was.
    if (IsDockedOrBack(m_nStatus[slot]))
        m_nCommands[slot] = m_nStatus[slot];
}

void CSlgUnit1002::FirstOut()
{
    const CSlgParams* params = m_pWorld ? m_pWorld->Services().Params() : nullptr;
    // Losing the target before drone 1 leaves ends the launch early.
    if (!LookupUnit(m_pWorld, GetAttackTarget()))
    {
        // Drone 1 stays docked; drone 0 comes back if it is still on its way.
        m_fSpecialClock = 0.0f;
        m_nPhase = kPhaseRecover;
        if (m_nStatus[0] == SLGPOD_LAUNCH_OUTBOUND)
            m_nCommands[0] = SLGPOD_RECALL_RETURNING;
        ResumeFire();
        return;
    }
    // Drone 1 leaves once the clock passes m_fDrone1Delay, or passes 0 without parameters. This
    // costs a second energy charge and resumes fire.
    if (m_fSpecialClock > (params ? params->m_fDrone1Delay : 0.0f))
    {
        m_fSpecialClock = 0.0f;
        m_nPhase = kPhaseRecover;
        m_nCommands[1] = SLGPOD_LAUNCH_OUTBOUND;
        SpendEnergy();
        ResumeFire();
    }
    // Only drone 0's report is taken during this phase; drone 1's is first read in Recover.
    TakeStatus(0);
}

void CSlgUnit1002::Recover()
{
    for (int k = 0; k < kDrones; k++)
        TakeStatus(k);
    // The unit stays in this phase until both drones report docked; slots past kDrones are not
    // checked.
    if (m_nStatus[0] == SLGPOD_NONE_DOCKED && m_nStatus[1] == SLGPOD_NONE_DOCKED)
    {
        m_nPhase = kPhaseIdle;
        m_fSpecialClock = 0.0f;
        m_weapons.bSpecialRunning = 0;
    }
}
