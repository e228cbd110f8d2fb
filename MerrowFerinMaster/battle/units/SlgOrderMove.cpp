// The move order: waypoints clicked on the ground, flown through in turn along planned routes.
#include "battle/units/SlgOrder.h"

#include "battle/units/SlgUnit.h"
#include "battle/units/SlgUnitMarker.h"
#include "battle/world/SlgWorld.h"

#include "platform/window.h"

using XMath::Vector3;

namespace {

// Update only steers while the unit's forced-order clock is below this; at or above it the unit
// brakes and the order ends.
constexpr float kForcedOrderLimit = 5.0f;

// The colour is packed as ARGB with blue set to 255 - red, so a red of 0 draws full blue and a red
// of 255 draws no blue.
uint32_t MoveColour(int alpha, uint32_t red, uint32_t green)
{
    return (static_cast<uint32_t>(alpha) << 24) | (red << 16) | (green << 8) | (255u - red);
}

} // namespace

CSlgOrderMove::CSlgOrderMove(CSlgUnit* unit, CSlgWorld* world) : CSlgOrder(unit, world)
{
    if (unit)
        unit->Orders().nLastOrder = SLGORDER_MOVE;
}

int CSlgOrderMove::AddWaypoint(const Vector3& point)
{
    // A full list or a negative count refuses the point and returns 0.
    if (m_nWaypoints < 0 || m_nWaypoints >= SLG_MOVE_MAX_POINTS)
        return 0;
    m_waypoints[m_nWaypoints++] = point;
    return 1;
}

// m_targetPos is refreshed on each call and the returned pointer points into it. With no
// waypoints, or a count above SLG_MOVE_SLOTS, it is the unit's own position, or the origin without
// a unit.
const Vector3* CSlgOrderMove::GetTargetPos() const
{
    // Once the last waypoint is reached the unit stands at its goal.
    if (m_nWaypoints > 0 && m_nWaypoints <= SLG_MOVE_SLOTS)
        m_targetPos = m_waypoints[m_nWaypoints - 1];
    else
        m_targetPos = m_pUnit ? m_pUnit->m_position : Vector3();
    return &m_targetPos;
}

int CSlgOrderMove::Update(float elapsed)
{
    if (!m_pUnit)
        return 1;
    // A count out of range is clamped to 0 or SLG_MOVE_MAX_POINTS before it indexes the list.
    if (m_nWaypoints < 0 || m_nWaypoints > SLG_MOVE_MAX_POINTS)
        m_nWaypoints = m_nWaypoints < 0 ? 0 : SLG_MOVE_MAX_POINTS;
    // A committed input sets m_bReplan, so the route to the first waypoint is planned once, on the
    // next update.
    if (m_bReplan)
    {
        if (m_nWaypoints > 0)
            PlanRoute(m_waypoints[0]);
        m_bReplan = 0;
    }
    if (m_nWaypoints > 0 && m_pUnit->Orders().fForcedOrderClock < kForcedOrderLimit)
    {
        if (CSlgUnitMarker* marker = CSlgUnitMarker::OfCameraUnit(*m_pUnit))
            marker->SetTarget(m_pUnit, nullptr, (m_waypoints[0] - m_pUnit->m_position).Length(), 0.0f, 0.0f,
                              0.0f, m_waypoints[0], Vector3(), SLGMARK_MOVE);
        // On arrival the list shifts down one. For example, A, B, C becomes B, C, the freed slot
        // is zeroed and a route to B is planned.
        if (m_pUnit->SteerTo(m_waypoints[0], elapsed, 0))
        {
            for (int i = 1; i < m_nWaypoints; i++)
                m_waypoints[i - 1] = m_waypoints[i];
            --m_nWaypoints;
            m_waypoints[m_nWaypoints] = Vector3();
            if (m_nWaypoints > 0)
                PlanRoute(m_waypoints[0]);
        }
        return 0;
    }
    // With no waypoints left, or the forced-order clock at its limit, the unit brakes and 1 ends
    // the order.
    m_pUnit->Brake(elapsed);
    return 1;
}

int CSlgOrderMove::UpdateInput()
{
    // The high bit of GetAsyncKeyState is set while Shift is held down.
    return UpdateInputWithShift((GetAsyncKeyState(VK_SHIFT) & 0x8000) ? 1 : 0);
}

int CSlgOrderMove::UpdateInputWithShift(int shiftDown)
{
    if (!m_pUnit || !m_pWorld)
        return 0;
    BeginInputFrame(15, 4);
    Vector3 point;
    m_bCursorValid = GetGroundCursorPoint(point, 1);
    // Unlike the group move, the cursor point is stored even when it is not valid.
    m_cursorPoint = point;
    ShowCursorDistance(2, 2, m_bCursorValid ? &point : nullptr);

    // Shift-clicks add intermediate points, also while the ring menu is open; the final plain click may
    // still add the last one.
    if (m_pUnit->Command().bClickLeft && shiftDown)
    {
        // The shift click is consumed even when the point is refused (invalid cursor or
        // SLG_MOVE_MAX_SHIFT_POINTS reached).
        if (m_bCursorValid && m_nWaypoints < SLG_MOVE_MAX_SHIFT_POINTS)
            AddWaypoint(point);
        m_pUnit->Command().bClickLeft = 0;
    }
    if (!IsRingMenuOpen())
    {
        m_pUnit->Command().bClickDouble = 0;
        if (m_pUnit->Command().bClickLeft)
        {
            // A plain click that adds a point commits the order. If the cursor is invalid or the
            // list is full, the click is dropped and input goes on.
            if (m_bCursorValid && AddWaypoint(point))
            {
                m_bReplan = 1;
                return CommitInput();
            }
            m_pUnit->Command().bClickLeft = 0;
        }
        else if (m_pUnit->Command().bClickRight)
        {
            // A right click with no waypoints cancels the order; otherwise it removes the newest
            // waypoint.
            if (m_nWaypoints <= 0)
                return CancelInput();
            --m_nWaypoints;
            m_waypoints[m_nWaypoints] = Vector3();
            m_pUnit->Command().bClickRight = 0;
        }
    }
    return 2;
}

void CSlgOrderMove::Draw(int editing)
{
    const int alpha = GetLineAlpha();
    if (!alpha || !m_pUnit)
        return;
    if (editing)
        m_bCursorValid = GetGroundCursorPoint(m_cursorPoint, 1);
    const int n =
        m_nWaypoints < 0 ? 0 : (m_nWaypoints > SLG_MOVE_MAX_POINTS ? SLG_MOVE_MAX_POINTS : m_nWaypoints);
    const uint32_t red = editing && !m_bCursorValid ? 255u : 0u;
    // Green rises evenly along the chain. For example, with n = 3 the step is 51, so the waypoints
    // get 51, 102 and 153, and the cursor segment gets 255.
    const uint32_t step = 255u / static_cast<uint32_t>(n + 2);

    const bool toCursor = editing && m_bCursorValid;
    // Outside editing, only player units with waypoints draw their path.
    if (!toCursor && (!SlgIsPlayerCode(m_pUnit->Identity().nUnitCode) || n <= 0))
        return;
    Vector3 from = m_pUnit->m_position;
    uint32_t fromColour = MoveColour(alpha, red, 0);
    for (int k = 1; k <= n; k++)
    {
        const uint32_t colour = MoveColour(alpha, red, step * static_cast<uint32_t>(k));
        DrawOrderLine(from, m_waypoints[k - 1], fromColour, colour);
        from = m_waypoints[k - 1];
        fromColour = colour;
    }
    if (toCursor)
        DrawOrderLine(from, m_cursorPoint, fromColour, MoveColour(alpha, red, 255));
}
