// The attack order (approach, attack run, break away, around again) and the escort order, which flies the
// same cycle against whatever its unit sights while it guards a friendly unit.
#include "battle/units/SlgOrder.h"

#include "battle/units/SlgUnit.h"
#include "battle/units/SlgUnitMarker.h"
#include "battle/units/SlgUnitMath.h"
#include "battle/world/SlgWorld.h"
#include "battle/world/load/SlgParams.h"

using XMath::Vector3;

namespace {

// Minimum spacing between state changes in the attack and escort cycles.
constexpr float kDecisionInterval = 0.1f;
constexpr float kScanInterval = 1.0f;
// A target's aim point is projected this many seconds ahead.
constexpr float kLeadSeconds = 2.0f;
constexpr float kHurtLevel = 0.3f;
// An attack run also breaks off inside this many of the target's marker lengths.
constexpr float kMarkerLengths = 4.0f;

// Where a unit will be in two seconds at its present speed and heading.
Vector3 LeadPoint(const CSlgUnit& unit)
{
    // A target flying at speed 50 is aimed at 100 units ahead of it along its heading.
    return unit.m_position + unit.GetForward() * (kLeadSeconds * unit.m_fSpeed);
}

// One decision per frame at most, every tenth of a second of the order's clock.
bool TakeDecision(float& clock)
{
    // The negated test also refuses a NaN clock.
    if (!(clock >= kDecisionInterval))
        return false;
    // The excess is kept: from 0.25 the clock drops to 0.15, so the next frame decides again and
    // long frames catch up one decision at a time.
    clock -= kDecisionInterval;
    return true;
}

bool IsPaused(const CSlgWorld* world)
{
    return world && world->Clock().IsPaused();
}

// How fast the two close in: the length of their velocity difference, negative while the target lies
// behind the unit's heading.
float ClosingSpeed(const CSlgUnit& unit, const CSlgUnit& target)
{
    // The magnitude is the length of the velocity difference, not the rate at which the gap
    // shrinks; only the sign comes from the geometry.
    const Vector3 relative = target.GetForward() * target.m_fSpeed - unit.GetForward() * unit.m_fSpeed;
    const float speed = relative.Length();
    // The sign compares the points one unit ahead of each along its heading.
    const Vector3 ahead = (target.m_position + target.GetForward()) - (unit.m_position + unit.GetForward());
    return ahead.Dot(unit.GetForward()) < 0.0f ? -speed : speed;
}

// The attack read-out on the camera unit's marker: the engage window, or the special's while it is armed
// or running.
void ShowAttackMarker(CSlgUnit& unit, const CSlgUnit& target, float distance, const Vector3& aimPoint,
                      int useSpecial)
{
    // Only the camera unit has a marker; every other unit shows nothing.
    CSlgUnitMarker* marker = CSlgUnitMarker::OfCameraUnit(unit);
    if (!marker)
        return;
    // The escort passes useSpecial 0, so it always shows the plain engage and break-off window.
    const bool special = useSpecial && (unit.IsSpecialRunning() != 0 || unit.Weapons().bSpecialArmed);
    marker->SetTarget(&unit, &target, distance, ClosingSpeed(unit, target),
                      special ? unit.GetSpecialOuterRange() : unit.Combat().fEngageRange,
                      special ? unit.GetSpecialInnerRange() : unit.Combat().fBreakOffRange, target.m_position,
                      aimPoint, special ? SLGMARK_SPECIAL : SLGMARK_ATTACK);
}

} // namespace

// --- Attack ---

CSlgOrderAttack::CSlgOrderAttack(CSlgUnit* unit, CSlgWorld* world) : CSlgOrder(unit, world)
{
    if (unit)
        unit->Orders().nLastOrder = SLGORDER_ATTACK;
}

void CSlgOrderAttack::SetTarget(const SlgHandle& target)
{
    m_hTarget = target;
    // The handle is stored in any case, but a route is planned only toward a live, targetable
    // unit.
    const CSlgUnit* unit = slgunit::LiveUnit(m_pWorld, target);
    if (unit && (unit->Behaviour().dwBehaviour & SLGBEH_TARGETABLE))
    {
        m_aimPoint = LeadPoint(*unit);
        PlanRoute(m_aimPoint);
    }
}

const Vector3* CSlgOrderAttack::GetTargetPos() const
{
    const CSlgUnit* target = slgunit::LookupUnit(m_pWorld, m_hTarget);
    // The position is cached in a mutable member, so the returned pointer stays valid as long as
    // the order does. A vanished target reads as zero.
    m_targetPos = target ? target->m_position : Vector3();
    return &m_targetPos;
}

int CSlgOrderAttack::Update(float elapsed)
{
    if (!m_pUnit)
        return 1;
    CSlgUnit& unit = *m_pUnit;
    m_fDecisionClock += elapsed;
    // Once the target is gone, the unit brakes and the order reports itself finished.
    CSlgUnit* target = slgunit::LiveUnit(m_pWorld, m_hTarget);
    if (!target)
    {
        unit.Brake(elapsed);
        return 1;
    }
    // The aim point and distance are refreshed every frame; only the state changes wait for a
    // decision tick.
    m_aimPoint = LeadPoint(*target);
    m_fDistance = (target->m_position - unit.m_position).Length();
    ShowAttackMarker(unit, *target, m_fDistance, m_aimPoint, 1);

    // The decision is taken once per frame, before the switch, and shared by whichever state runs.
    const bool decide = TakeDecision(m_fDecisionClock);
    switch (m_nState)
    {
    case APPROACH:
        if (decide && m_fDistance < unit.Combat().fEngageRange)
        {
            m_nState = ATTACK_RUN;
            // A unit with no energy switches state silently.
            if (unit.Gauges().nEnergy != 0)
            {
                // A unit with no maximum durability never counts as hurt. Otherwise it is hurt at
                // 30% or less.
                const bool hurt =
                    unit.Gauges().nMaxDurability > 0 && unit.Gauges().DurabilityRatio() <= kHurtLevel;
                unit.Say(hurt ? SLGMSG_ENGAGE_HURT : SLGMSG_ENGAGE);
            }
        }
        // Steering continues this frame even when the state has just changed.
        unit.SteerTo(m_aimPoint, elapsed, 0);
        break;
    case ATTACK_RUN:
        // The run breaks off inside the break-off range, or within four of the target's marker
        // lengths, whichever comes first.
        if (decide && (m_fDistance < unit.Combat().fBreakOffRange ||
                       m_fDistance < kMarkerLengths * target->m_fMarkerLength))
            m_nState = BREAK_AWAY;
        unit.SteerTo(m_aimPoint, elapsed, 1);
        unit.AimWeaponsAt(target, elapsed);
        break;
    case BREAK_AWAY:
        if (decide && m_fDistance >= unit.Combat().fEngageRange)
            m_nState = APPROACH;
        // The unit flies straight on while still firing, until it has opened back out to engage
        // range and can come round again.
        unit.CruiseAhead(elapsed);
        unit.AimWeaponsAt(target, elapsed);
        break;
    // An unknown state is reset to approach without steering this frame.
    default:
        m_nState = APPROACH;
        break;
    }
    // While the target lives the order never finishes by itself.
    return 0;
}

int CSlgOrderAttack::UpdateInput()
{
    if (!m_pUnit || !m_pWorld)
        return 0;
    CSlgUnit& unit = *m_pUnit;
    // The pod carrier's special shows where it will strike.
    const bool showsMarker = (unit.Identity().nUnitCode & 0xFF0F) == 0x1003 && unit.Weapons().bSpecialArmed &&
                             m_pWorld->Services().Params();
    CSlgUnit* picked = nullptr;
    // The state is 2 while entering, 0 when cancelled, and 1 or 0 once a pick is committed.
    const int answer =
        RunTargetInput(unit.Weapons().bSpecialArmed ? 17 : 16, 1, 4, 5, PickOpposingTargetable, 0, &picked);
    if (showsMarker)
    {
        const Vector3* ground = GetInputGroundPoint();
        // The marker's last argument is 1 only while entry continues and a ground point was taken
        // this frame.
        m_pWorld->Services().Params()->ShowMarker(ground ? *ground : Vector3(), 0,
                                                  answer == 2 && ground ? 1 : 0);
    }
    // A picked unit resets the cycle to approach. The aim point starts at its present position
    // until Update projects it ahead.
    if (picked)
    {
        m_hTarget = picked->GetHandle();
        PlanRoute(picked->m_position);
        m_nState = APPROACH;
        m_aimPoint = picked->m_position;
    }
    return answer;
}

void CSlgOrderAttack::Draw(int editing)
{
    const int alpha = GetLineAlpha();
    if (!alpha || !m_pUnit)
        return;
    const CSlgUnit& unit = *m_pUnit;
    // While the order is being entered, the line runs to the cursor; its colour follows whether
    // the special is armed.
    if (editing)
    {
        DrawEditingLine(unit.Weapons().bSpecialArmed ? SLGLINE_SPECIAL : SLGLINE_ATTACK);
        return;
    }
    // Outside input, only player units show their attack line.
    if (!SlgIsPlayerCode(unit.Identity().nUnitCode))
        return;
    const CSlgUnit* target = slgunit::LiveUnit(m_pWorld, m_hTarget);
    if (!target)
        return;
    // While another order is being entered the armed flag belongs to it: the saved copy is this order's.
    const int inputType = unit.Orders().pInputOrder ? unit.Orders().pInputOrder->GetType() : SLGORDER_NONE;
    const int special =
        inputType == SLGORDER_NONE ? unit.Weapons().bSpecialArmed : unit.Weapons().bSavedSpecialArmed;
    DrawOrderLine(unit.m_position, target->m_position, special ? SLGLINE_SPECIAL : SLGLINE_ATTACK, alpha);
}

// --- Escort ---

CSlgOrderEscort::CSlgOrderEscort(CSlgUnit* unit, CSlgWorld* world) : CSlgOrder(unit, world)
{
    if (unit)
        unit->Orders().nLastOrder = SLGORDER_ESCORT;
}

const Vector3* CSlgOrderEscort::GetTargetPos() const
{
    // In the attack cycle (state 10 and up), the target position is the threat's lead point;
    // otherwise it is the escorted unit.
    if (m_nState >= INTERCEPT)
        m_targetPos = m_aimPoint;
    else
    {
        const CSlgUnit* escorted = slgunit::LookupUnit(m_pWorld, m_hEscorted);
        m_targetPos = escorted ? escorted->m_position : Vector3();
    }
    return &m_targetPos;
}

int CSlgOrderEscort::Update(float elapsed)
{
    if (!m_pUnit)
        return 1;
    CSlgUnit& unit = *m_pUnit;
    m_fDecisionClock += elapsed;
    // Once the escorted unit is gone, or is the unit itself, the order brakes and finishes.
    CSlgUnit* escorted = slgunit::LiveUnit(m_pWorld, m_hEscorted);
    // An escort of itself would circle its own position for ever.
    if (!escorted || escorted == m_pUnit)
    {
        unit.Brake(elapsed);
        return 1;
    }
    // The scan clock keeps running while paused, so the first frame after a pause scans at once.
    m_fScanClock += elapsed;
    if (!IsPaused(m_pWorld) && m_fScanClock > kScanInterval)
    {
        m_fScanClock -= kScanInterval;
        // The threat is the nearest sighted target as seen from the unit's own position, chosen
        // anew each second.
        m_hThreat = unit.GetNearestSightedTarget(unit.m_position);
    }

    // The threat is looked up every frame, so one that dies drops the escort back to following
    // before the next scan.
    CSlgUnit* threat = slgunit::LiveUnit(m_pWorld, m_hThreat);
    if (threat)
    {
        m_aimPoint = LeadPoint(*threat);
        // The threat enters the cycle at intercept only from the follow states; a run already
        // under way keeps its state.
        if (m_nState < INTERCEPT)
            m_nState = INTERCEPT;
        // The distance is measured to the lead point, unlike the attack order, which measures to
        // the target itself.
        m_fDistance = (m_aimPoint - unit.m_position).Length();
        ShowAttackMarker(unit, *threat, m_fDistance, m_aimPoint, 0);
    }
    else
    {
        if (m_nState >= INTERCEPT)
            m_nState = FOLLOW;
        m_fDistance = (escorted->m_position - unit.m_position).Length();
        if (CSlgUnitMarker* marker = CSlgUnitMarker::OfCameraUnit(unit))
            marker->SetTarget(&unit, escorted, m_fDistance, 0.0f,
                              unit.Combat().fEngageRange * (m_pWorld ? m_pWorld->m_fEscortFactor : 0.0f),
                              0.0f, escorted->m_position, Vector3(), SLGMARK_ESCORT);
    }

    // With an engage range of 1000 and an escort factor of 0.5, the unit flies alongside within
    // 500 units.
    const float keep = m_pWorld ? m_pWorld->m_fEscortFactor * unit.Combat().fEngageRange : 0.0f;
    const bool decide = TakeDecision(m_fDecisionClock);
    switch (m_nState)
    {
    case FOLLOW:
        // It changes to flying alongside only on a decision tick, but steers toward the escorted
        // unit every frame.
        if (decide && m_fDistance < keep)
            m_nState = ALONGSIDE;
        unit.SteerTo(escorted->m_position, elapsed, 0);
        break;
    case ALONGSIDE:
        if (decide && m_fDistance >= keep)
            m_nState = FOLLOW;
        unit.CruiseAhead(elapsed);
        break;
    case INTERCEPT:
        if (!threat)
            break;
        if (decide && m_fDistance < unit.Combat().fEngageRange)
            m_nState = ATTACK_RUN;
        unit.SteerTo(m_aimPoint, elapsed, 0);
        break;
    case ATTACK_RUN:
        if (!threat)
            break;
        // Here only the break-off range ends a run; there is no marker-length test.
        if (decide && m_fDistance < unit.Combat().fBreakOffRange)
            m_nState = BREAK_AWAY;
        unit.SteerTo(m_aimPoint, elapsed, 1);
        unit.AimWeaponsAt(threat, elapsed);
        break;
    case BREAK_AWAY:
        if (!threat)
            break;
        if (decide && m_fDistance >= unit.Combat().fEngageRange)
            m_nState = INTERCEPT;
        unit.CruiseAhead(elapsed);
        unit.AimWeaponsAt(threat, elapsed);
        break;
    default:
        m_nState = FOLLOW;
        break;
    }
    // The order never finishes while the escorted unit lives.
    return 0;
}

int CSlgOrderEscort::UpdateInput()
{
    if (!m_pUnit || !m_pWorld)
        return 0;
    CSlgUnit* picked = nullptr;
    // Only same-side units can be picked, and the ordering unit cannot pick itself.
    const int answer = RunTargetInput(18, 2, 6, 7, PickSameSide, 0, &picked);
    if (picked)
    {
        m_hEscorted = picked->GetHandle();
        PlanRoute(picked->m_position);
        // A new escorted unit restarts the cycle at follow.
        m_nState = FOLLOW;
    }
    return answer;
}

void CSlgOrderEscort::Draw(int editing)
{
    const int alpha = GetLineAlpha();
    if (!alpha || !m_pUnit)
        return;
    if (editing)
    {
        DrawEditingLine(SLGLINE_ESCORT);
        return;
    }
    // Outside input, only player units show their escort line.
    if (!SlgIsPlayerCode(m_pUnit->Identity().nUnitCode))
        return;
    if (const CSlgUnit* escorted = slgunit::LiveUnit(m_pWorld, m_hEscorted))
        DrawOrderLine(m_pUnit->m_position, escorted->m_position, SLGLINE_ESCORT, alpha);
}
