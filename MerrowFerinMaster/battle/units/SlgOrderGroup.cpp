/*
 * Lets the lead unit enter one order that gives every usable player unit in slots 1 to 5 its own
 * fresh move, attack or escort order. The shared base class filters the slot units, swaps each
 * member's current order for a new one, shows cursor distances and draws lines from each unit. The
 * group move reads a ground point itself. The attack and escort pass their pick settings to
 * RunGroupTargetInput, which calls back into their HandOutTo once a target is picked.
 */
#include "battle/units/SlgOrderGroup.h"

#include "battle/units/SlgUnit.h"
#include "battle/units/SlgUnitMath.h"
#include "battle/world/SlgWorld.h"

namespace {

using XMath::Vector3;

constexpr int kFirstMemberSlot = 1;
constexpr int kLastMemberSlot = 5;
constexpr float kGroupLineWidth = 2.0f;

} // namespace

CSlgUnit* CSlgOrderGroup::Member(int slot) const
{
    // A null world or a slot outside 1 to 5 gives null before the slot table is read.
    if (!m_pWorld || slot < kFirstMemberSlot || slot > kLastMemberSlot)
        return nullptr;
    // Dead units, units with a negative life clock and units running their special attack are all
    // refused, so callers skip them.
    CSlgUnit* unit = slgunit::LookupUnit(m_pWorld, m_pWorld->m_hPlayerUnits[slot]);
    if (!unit || unit->IsDead() || unit->m_fLifeClock < 0.0f || unit->Weapons().bSpecialRunning)
        return nullptr;
    return unit;
}

void CSlgOrderGroup::HandOut(const SlgHandle& target, int skipTarget,
                             const std::function<void(CSlgUnit&)>& giveOrder)
{
    const CSlgUnit* unit = slgunit::LookupUnit(m_pWorld, target);
    if (!unit)
        return;
    for (int slot = kFirstMemberSlot; slot <= kLastMemberSlot; slot++)
    {
        CSlgUnit* member = Member(slot);
        if (!member || (skipTarget && member == unit))
            continue;
        // The route is planned from the member's own position to where the target stands now.
        m_pWorld->FindPath(member->m_position, unit->m_position, member->GetHandle());
        // The old order is freed and nulled before giveOrder runs, because giveOrder stores the
        // new order in the same field; freeing it afterwards would delete the new order.
        delete member->Orders().pOrder;
        member->Orders().pOrder = nullptr;
        giveOrder(*member);
        ResetMember(*member);
    }
}

void CSlgOrderGroup::ResetMember(CSlgUnit& member)
{
    member.ClearCommandInput();
}

void CSlgOrderGroup::ShowSlotDistances(int modeWithout, int modeWith, const Vector3* point) const
{
    if (!m_pWorld)
        return;
    // One entry per slot, index slot - 1. Any entry not filled stays at SLG_CURSOR_NO_VALUE.
    float values[5] = {SLG_CURSOR_NO_VALUE, SLG_CURSOR_NO_VALUE, SLG_CURSOR_NO_VALUE, SLG_CURSOR_NO_VALUE,
                       SLG_CURSOR_NO_VALUE};
    // This uses the raw lookup rather than Member, so dead or special-running units still get a
    // distance.
    if (point)
        for (int slot = kFirstMemberSlot; slot <= kLastMemberSlot; slot++)
            if (const CSlgUnit* unit = slgunit::LookupUnit(m_pWorld, m_pWorld->m_hPlayerUnits[slot]))
                values[slot - 1] = (*point - unit->m_position).Length();
    // With no point, every entry is empty and modeWithout is shown.
    m_pWorld->SetCursorMode(point ? modeWith : modeWithout, values);
}

int CSlgOrderGroup::RunGroupTargetInput(int notice, int pickMode, int modeWithout, int modeWith,
                                        PickFilter filter, int maySelf)
{
    if (!m_pUnit || !m_pWorld)
        return 0;
    CSlgUnit* target = nullptr;
    // The lambda runs each frame while the target is awaited and refreshes the slot distances
    // under the cursor.
    const int state = AwaitTarget(
        notice, pickMode,
        [&] {
            Vector3 point;
            const int hasPoint = TakeCursorPoint(point);
            ShowSlotDistances(modeWithout, modeWith, hasPoint ? &point : nullptr);
        },
        filter, maySelf, &target);
    // Any state other than 1 (no target picked yet, or the input ended) goes straight back to the
    // caller.
    if (state != 1)
        return state;
    // The handle and position are stored first; IsTarget, GetTarget and GetPoint report them
    // afterwards.
    m_hTarget = target->GetHandle();
    m_point = target->m_position;
    HandOutTo(m_hTarget);
    // The members have their orders: the group order itself ends here, committed or not.
    CommitInput();
    return 0;
}

void CSlgOrderGroup::DrawTargetLines(int colourEntry)
{
    const int alpha = GetLineAlpha();
    Vector3 end;
    // Nothing is drawn while the lines are faded out or while the editing line has no end.
    if (!m_pWorld || alpha <= 0 || !GetEditingLineEnd(end))
        return;
    const uint32_t tail = LineColour(colourEntry, alpha, 1);
    const uint32_t head = LineColour(colourEntry, alpha, 0);
    // Dead units are skipped, but a unit whose special attack is running still gets an arrow.
    for (int slot = kFirstMemberSlot; slot <= kLastMemberSlot; slot++)
        if (const CSlgUnit* unit = slgunit::LookupUnit(m_pWorld, m_pWorld->m_hPlayerUnits[slot]))
            if (!unit->IsDead())
                m_pWorld->DrawOrderArrow(unit->m_position, end, tail, head, kGroupLineWidth);
}

// --- Group move ---

int CSlgOrderAutoMove::UpdateInput()
{
    if (!m_pUnit || !m_pWorld)
        return 0;
    BeginInputFrame(15, 4);
    Vector3 point;
    // m_cursorPoint is only overwritten by a valid point, so Draw can fall back to the last good
    // one.
    m_bCursorValid = GetGroundCursorPoint(point, 1);
    if (m_bCursorValid)
        m_cursorPoint = point;
    ShowSlotDistances(2, 2, m_bCursorValid ? &point : nullptr);
    // While the ring menu is open the order stays entered, but picks are not handled.
    if (IsRingMenuOpen())
        return 2;
    if (IsCancelRequested())
        return CancelInput();
    if (!IsPickRequested())
        return 2;
    // A pick off the ground clears the left click so it is not handled again, and the order stays
    // entered.
    if (!m_bCursorValid)
    {
        m_pUnit->Command().bClickLeft = 0;
        return 2;
    }
    m_point = point;
    HandOut(point);
    CommitInput();
    return 0;
}

void CSlgOrderAutoMove::HandOut(const Vector3& point)
{
    for (int slot = kFirstMemberSlot; slot <= kLastMemberSlot; slot++)
    {
        CSlgUnit* member = Member(slot);
        if (!member)
            continue;
        m_pWorld->FindPath(member->m_position, point, member->GetHandle());
        delete member->Orders().pOrder;
        member->Orders().pOrder = nullptr;
        // The CSlgOrderMove constructor records SLGORDER_MOVE as the member's last order. The new
        // order holds the single waypoint point.
        CSlgOrderMove* move = new CSlgOrderMove(member, m_pWorld);
        move->AddWaypoint(point);
        member->Orders().pOrder = move;
        ResetMember(*member);
    }
}

void CSlgOrderAutoMove::Draw(int editing)
{
    const int alpha = GetLineAlpha();
    if (!editing || !m_pWorld || alpha <= 0)
        return;
    Vector3 point;
    const int valid = GetGroundCursorPoint(point, 1);
    // With no ground point now, the arrows end at the last valid cursor point.
    if (!valid)
        point = m_cursorPoint;
    const uint32_t entry = LineColour(SLGLINE_MOVE, alpha, 0);
    // The red and blue channels come from the move colour entry when the cursor is valid, and are
    // forced to red 0xFF, blue 0 when it is not. For example, with alpha 200 and an entry red
    // 0x40, blue 0xC0, tail is 0xC84000C0 and head is 0xC840FFC0. With an invalid cursor they are
    // 0xC8FF0000 and 0xC8FFFF00.
    const uint32_t red = valid ? (entry >> 16) & 0xFF : 0xFF;
    const uint32_t blue = valid ? entry & 0xFF : 0;
    const uint32_t a = static_cast<uint32_t>(alpha) << 24;
    const uint32_t tail = a | red << 16 | blue;
    // The head only differs from the tail by a full green channel.
    const uint32_t head = tail | 0xFF00;
    for (int slot = kFirstMemberSlot; slot <= kLastMemberSlot; slot++)
        if (const CSlgUnit* unit = slgunit::LookupUnit(m_pWorld, m_pWorld->m_hPlayerUnits[slot]))
            if (!unit->IsDead())
                m_pWorld->DrawOrderArrow(unit->m_position, point, tail, head, kGroupLineWidth);
}

// --- Group attack ---

int CSlgOrderAutoAttack::UpdateInput()
{
    return RunGroupTargetInput(16, 1, 4, 5, &CSlgOrder::PickOpposingTargetable, 0);
}

void CSlgOrderAutoAttack::HandOutTo(const SlgHandle& target)
{
    // target is captured by reference, which holds because HandOut calls the lambda before it
    // returns. The order is stored before SetTarget runs on it.
    HandOut(target, 0, [this, &target](CSlgUnit& member) {
        CSlgOrderAttack* attack = new CSlgOrderAttack(&member, m_pWorld);
        member.Orders().pOrder = attack;
        attack->SetTarget(target);
    });
}

void CSlgOrderAutoAttack::Draw(int editing)
{
    if (editing)
        DrawTargetLines(SLGLINE_ATTACK);
}

// --- Group escort ---

int CSlgOrderAutoEscort::UpdateInput()
{
    // A same-side pick with maySelf passed as 1, where the attack passes 0.
    return RunGroupTargetInput(18, 2, 6, 7, &CSlgOrder::PickSameSide, 1);
}

void CSlgOrderAutoEscort::HandOutTo(const SlgHandle& target)
{
    // The escorted member keeps its own order.
    HandOut(target, 1, [this, &target](CSlgUnit& member) {
        CSlgOrderEscort* escort = new CSlgOrderEscort(&member, m_pWorld);
        escort->SetEscorted(target);
        member.Orders().pOrder = escort;
    });
}

void CSlgOrderAutoEscort::Draw(int editing)
{
    if (editing)
        DrawTargetLines(SLGLINE_ESCORT);
}
