// The unit's state routines: the order its placement names, and the commands of the player.
#include "battle/units/SlgUnit.h"

#include "battle/units/SlgOrder.h"
#include "battle/units/SlgOrderGroup.h"
#include "battle/units/SlgOrderService.h"
#include "battle/units/SlgUnitMath.h"
#include "battle/world/SlgWorld.h"

#include "OrnBase/CLog.h"

namespace {

// The input capture a unit takes while it carries out a command: left and right buttons, double click,
// drags and Escape.
constexpr DWORD kCommandCapture = 0x17E;

// The command mask bits of the ring menu's items.
constexpr uint32_t kItemMove = 0x2;
constexpr uint32_t kItemSpecial = 0x8;
constexpr uint32_t kItemSupply = 0x20;
constexpr uint32_t kItemsWhileSpecial = ~uint32_t{0x7F};

// The pending commands beyond the order types.
constexpr int kPendingAllWait = 11;
constexpr int kPendingGroupMove = 12;
constexpr int kPendingGroupAttack = 13;
constexpr int kPendingGroupEscort = 14;
constexpr int kPendingAllSupply = 15;
constexpr int kPendingMachineInfo = 16;
constexpr int kPendingMapInfo = 17;

bool IsLeadVariant(uint16_t code)
{
    // The mask keeps the high byte and the low four bits, so the middle nibble is ignored: 0x1050
    // gives 0x1000 and passes, while 0x1001 keeps its low bit and fails.
    return (code & 0xFF0F) == 0x1000;
}

bool SpecialRuns(CSlgUnit& unit)
{
    // Either the weapon flag or the unit's own check is enough to count the special as running.
    return unit.Weapons().bSpecialRunning || unit.IsSpecialRunning();
}

ISlgRingMenu* RingMenu(const CSlgWorld* world)
{
    // With no world there is no menu; callers treat a null result as a broken HUD.
    return world ? world->LookupFace<ISlgRingMenu>(world->m_hud.hRingMenu) : nullptr;
}

// A command that needs the ring menu found none: the battle's HUD is broken, so the battle ends as failed
// (the ending turns the started flag without an outcome into the error code).
void ReportMissingMenu(CSlgUnit& unit, const char* where)
{
    LogFailure("CSlgUnit", "%s of unit %u found no ring menu; the battle ends", where,
               unit.Identity().nUnitId);
    if (CSlgWorld* world = unit.GetWorld())
        world->m_bEndingStarted = 1;
}

// A member of slots 1 to 5 whose special is not running takes a new current order from the lead unit.
void GiveMemberOrder(CSlgUnit& member, CSlgOrder* order)
{
    // The member owns its current order, so the old one is freed before the pointer is replaced.
    delete member.Orders().pOrder;
    member.Orders().pOrder = order;
    member.SetRoutine(&CSlgUnit::IdleRoutine);
    member.ClearCommandInput();
    member.Behaviour().bSeekingNow = member.Behaviour().bEngagingNow = 0;
}

} // namespace

void CSlgUnit::ApplyInitialOrder()
{
    // The placement's order is recorded as the last order even when its condition fails below and
    // no new order is given.
    m_orders.nLastOrder = m_orders.nInitialOrder;
    CSlgUnit* target = nullptr;
    // The target is looked up only when the placement names one; -1 means none.
    if (m_orders.nInitialTarget != -1 && m_pWorld && m_pWorld->m_pTail)
        for (CSlgEntity* o : m_pWorld->Units())
        {
            CSlgUnit* unit = dynamic_cast<CSlgUnit*>(o);
            // Only the low 16 bits of the stored target are compared against unit ids; the first
            // match in list order wins.
            if (unit && unit->Identity().nUnitId == static_cast<uint16_t>(m_orders.nInitialTarget))
            {
                target = unit;
                break;
            }
        }

    bool given = false;
    // Each case frees and replaces the current order only when its condition holds; otherwise the
    // unit keeps whatever order it had.
    switch (m_orders.nInitialOrder)
    {
    case SLGORDER_WAIT:
        delete m_orders.pOrder;
        m_orders.pOrder = nullptr;
        // Wait is always given, but `given` stays false, so the pending clicks are not cleared for
        // it.
        m_orders.pOrder = new CSlgOrderWait(this, m_pWorld);
        if (m_pWorld)
            m_pWorld->Input().Release(m_hSelf);
        Stop();
        m_fReplanClock = 0.0f;
        break;
    case SLGORDER_ATTACK:
    case SLGORDER_SPECIAL:
        // Attack and special both build an attack order, and only against a unit of an opposing
        // side.
        if (target && SlgOpposing(m_identity.nSide, target->Identity().nSide))
        {
            delete m_orders.pOrder;
            m_orders.pOrder = nullptr;
            CSlgOrderAttack* attack = new CSlgOrderAttack(this, m_pWorld);
            attack->SetTarget(target->GetHandle());
            m_orders.pOrder = attack;
            ResetVolleys();
            given = true;
        }
        break;
    case SLGORDER_SUPPLY:
        if (m_identity.nSide & SLG_SIDE_BIT)
        {
            delete m_orders.pOrder;
            m_orders.pOrder = nullptr;
            m_orders.pOrder = new CSlgOrderSupply(this, m_pWorld);
            ResetVolleys();
            given = true;
        }
        break;
    case SLGORDER_REPAIR:
    case SLGORDER_REPAIRED:
        if (target && m_identity.nSide <= SLG_SIDE_ACTIVE_MAX &&
            target->Identity().nSide <= SLG_SIDE_ACTIVE_MAX &&
            SlgSameGroup(m_identity.nSide, target->Identity().nSide) &&
            (target->Identity().nUnitCode & 0xF00F) >= 0x1001 &&
            (target->Identity().nUnitCode & 0xF00F) <= 0x1004)
        {
            delete m_orders.pOrder;
            m_orders.pOrder = nullptr;
            CSlgOrderRepair* repair = new CSlgOrderRepair(this, m_pWorld);
            repair->SetTarget(target->GetHandle());
            m_orders.pOrder = repair;
            ResetVolleys();
            given = true;
        }
        break;
    case SLGORDER_MOVE:
    {
        delete m_orders.pOrder;
        m_orders.pOrder = nullptr;
        CSlgOrderMove* move = new CSlgOrderMove(this, m_pWorld);
        // The single waypoint is the placement's point, and replanning is switched on.
        move->AddWaypoint(m_orders.initialPoint);
        move->SetReplan(1);
        m_orders.pOrder = move;
        given = true;
        break;
    }
    case SLGORDER_ESCORT:
        // A unit cannot escort itself.
        if (target && target != this && SlgFriendly(m_identity.nSide, target->Identity().nSide))
        {
            delete m_orders.pOrder;
            m_orders.pOrder = nullptr;
            CSlgOrderEscort* escort = new CSlgOrderEscort(this, m_pWorld);
            escort->SetEscorted(target->GetHandle());
            m_orders.pOrder = escort;
            ResetVolleys();
            given = true;
        }
        break;
    default:
        // The supply and repair orders are not built yet: as for an unmet condition.
        break;
    }

    // The routine is reset to idle only for order values from 0 up to SLGORDER_NONE; any other
    // value leaves the current routine in place.
    if (m_orders.nInitialOrder >= 0 && m_orders.nInitialOrder <= SLGORDER_NONE)
    {
        m_pState = &CSlgUnit::IdleRoutine;
        m_command.bCommandIssued = 0;
        if (given)
            m_command.ClearClicks();
    }
    // Any pending command is dropped in every case.
    m_orders.nPending = SLG_PENDING_NONE;
}

int CSlgUnit::GetInputOrderType() const
{
    // A unit with no order under mouse input reports SLGORDER_NONE.
    return m_orders.pInputOrder ? m_orders.pInputOrder->GetType() : SLGORDER_NONE;
}

SlgUnitGauges CSlgUnit::GetGauges() const
{
    SlgUnitGauges g;
    g.nDurability = m_gauges.nDurability;
    g.nMaxDurability = m_gauges.nMaxDurability;
    g.nEnergy = m_gauges.nEnergy;
    g.nMaxEnergy = m_gauges.nMaxEnergy;
    g.nGauge = m_gauges.nGauge;
    g.nShownDurability = m_gauges.nShownDurability;
    g.nShownEnergy = m_gauges.nShownEnergy;
    g.nShownGauge = m_gauges.nShownGauge;
    return g;
}

XMath::Vector3 CSlgUnit::GetForwardAxis() const
{
    const XMath::Matrix m = GetWorldMatrix();
    // The forward axis is the third row of the world matrix.
    return XMath::Vector3(m._31, m._32, m._33);
}

int CSlgUnit::IssueCommand(unsigned code)
{
    // Code 0 is no command and returns 0 without touching any state.
    if (code == 0)
        return 0;
    CSlgWorld* world = m_pWorld;
    int pending = static_cast<int>(code);
    if (code <= 10)
    {
        // Codes 1 to 7 test mask bit code - 1, so code 2 tests 0x2, code 4 tests 0x8 and code 6
        // tests 0x20, the ring menu's move, special and supply bits; codes 8 to 10 share bit
        // 0x200.
        const uint32_t bit = code <= 7 ? 1u << (code - 1) : 0x200u;
        if (!(m_command.dwCommandMask & bit))
            return 0;
        if (code == 2 && !(m_behaviour.dwBehaviour & SLGBEH_MOVES))
            return 0;
        // By key the special needs a full gauge exactly; the ring menu is more lenient.
        if (code == 4 && !(m_gauges.nEnergy > 0 && m_gauges.nGauge == 100))
            return 0;
        // Key codes 1 to 7 become pending values 0 to 6. Codes 8 to 10 keep their value.
        if (code <= 7)
            pending = static_cast<int>(code) - 1;
        // The information panels open at once on the key, before the command reaches
        // ExecuteCommand.
        if (world && code == 9)
            if (ISlgInfoPanel* panel = world->LookupFace<ISlgInfoPanel>(world->m_hud.hMachineInfo))
                panel->Open(m_hSelf, 0);
        if (world && code == 10)
            if (ISlgInfoPanel* panel = world->LookupFace<ISlgInfoPanel>(world->m_hud.hMapInfo))
                panel->Open(SLG_NULL_HANDLE, 0);
    }
    else
    {
        // Codes above 10 are accepted only from units that pass the lead code test.
        if (!IsLeadVariant(m_identity.nUnitCode))
            return 0;
        // Code 15 becomes the group escort and code 16 the all-unit supply. Codes 11 to 14 and 17
        // keep their value.
        if (code == 15)
            pending = kPendingGroupEscort;
        else if (code == 16)
            pending = kPendingAllSupply;
    }

    ISlgRingMenu* menu = RingMenu(world);
    // An open popup is cancelled so that it does not stay up while the command takes over.
    if (menu && menu->IsPopupOpen())
        menu->Cancel();
    m_orders.nPending = pending;
    m_command.bCommandIssued = 1;
    // The command is carried out by ExecuteCommand on the unit's next routine call.
    m_pState = &CSlgUnit::ExecuteCommand;
    if (code <= 10 && SlgIsPlayerCode(m_identity.nUnitCode))
        ShowOrderIcons(1, 0);
    return 1;
}

void CSlgUnit::OpenCommandMenu()
{
    // An already issued command goes straight to execution instead of opening the menu.
    if (m_command.bCommandIssued)
    {
        m_pState = &CSlgUnit::ExecuteCommand;
        return;
    }
    CSlgWorld* world = m_pWorld;
    ISlgRingMenu* menu = RingMenu(world);
    if (!menu)
    {
        ReportMissingMenu(*this, "the command menu");
        // Asking again every frame would only repeat the failure.
        m_pState = &CSlgUnit::IdleRoutine;
        return;
    }
    // While a popup is already open, no second menu is opened and the unit idles.
    if (menu->IsPopupOpen())
    {
        m_pState = &CSlgUnit::IdleRoutine;
        return;
    }

    const bool special = SpecialRuns(*this);
    uint32_t enabled = m_command.dwCommandMask;
    if (!(m_behaviour.dwBehaviour & SLGBEH_MOVES))
        enabled &= ~kItemMove;
    // The menu allows any gauge of 100 or more, where the key needs exactly 100; the item is also
    // off while the special runs.
    if (m_gauges.nEnergy == 0 || m_gauges.nGauge < 100 || special)
        enabled &= ~kItemSpecial;
    // A menu found here implies a world, so world is not null. Supply is off when both gauges are
    // full, or when slot 0 of the player units holds no valid unit.
    if ((m_gauges.nDurability >= m_gauges.nMaxDurability && m_gauges.nEnergy >= m_gauges.nMaxEnergy) ||
        !world->IsValid(world->m_hPlayerUnits[0]))
        enabled &= ~kItemSupply;
    if (special)
        enabled &= kItemsWhileSpecial;

    // The menu commands the unit that opened it.
    world->SetMenuTarget(m_hSelf);
    // A unit that takes no command (another side's) has no menu: the unit goes on as it was.
    const int opened = menu->Open(world->Input().m_ptMouse, m_command.dwCommandMask, enabled,
                                  (m_behaviour.dwBehaviour & SLGBEH_SEEK) ? 1 : 0,
                                  (m_behaviour.dwBehaviour & SLGBEH_ENGAGE) ? 1 : 0);
    // The menu's result decides whether the unit waits for the chosen command or goes back to
    // idle.
    m_pState = opened ? &CSlgUnit::ExecuteCommand : &CSlgUnit::IdleRoutine;
}

void CSlgUnit::ExecuteCommand()
{
    // Until a command is issued, this routine does nothing.
    if (!m_command.bCommandIssued)
        return;
    CSlgWorld* world = m_pWorld;
    // Run after every case below: it drops the pending command and returns the unit to idle.
    const auto finish = [this] {
        m_orders.nPending = SLG_PENDING_NONE;
        m_command.bCommandIssued = 0;
        m_pState = &CSlgUnit::IdleRoutine;
    };
    if (!world)
    {
        finish();
        return;
    }

    // A unit the player does not command only shows its information.
    if (!(m_behaviour.dwBehaviour & SLGBEH_COMMANDABLE) && m_orders.nPending != kPendingMachineInfo &&
        m_orders.nPending != kPendingMapInfo)
        m_orders.nPending = SLG_PENDING_NONE;
    // The unit takes the mouse and Escape for itself until a case releases them.
    world->Input().Capture(m_hSelf, kCommandCapture);
    // Pending order types up to SLGORDER_REPAIR are dropped while the special runs; group and
    // information commands still go through.
    if (SpecialRuns(*this) && m_orders.nPending >= 0 && m_orders.nPending <= SLGORDER_REPAIR)
        m_orders.nPending = SLG_PENDING_NONE;
    const int previousOrder = m_orders.nLastOrder;
    // The previous order is kept so that commands that end without an order can restore it.
    m_orders.nLastOrder = m_orders.nPending;
    const bool player = SlgIsPlayerCode(m_identity.nUnitCode);
    ISlgRingMenu* menu = RingMenu(world);

    // The order the player now completes with the mouse.
    const auto underInput = [&](CSlgOrder* order, bool resetVolleys) {
        delete m_orders.pInputOrder;
        m_orders.pInputOrder = order;
        world->m_bOrderEntry = 1;
        world->ToggleConsole(0);
        m_command.ClearClicks();
        if (resetVolleys)
            ResetVolleys();
    };
    // Without the ring menu the command cannot be shown or closed: it is dropped and the battle fails.
    const auto needMenu = [&](const char* where) {
        // Without a menu, the order is not built, the input is released and the last order goes
        // back to its previous value.
        if (menu)
            return true;
        ReportMissingMenu(*this, where);
        world->Input().Release(m_hSelf);
        m_orders.nLastOrder = previousOrder;
        return false;
    };
    // The all-unit commands end for the commanding unit as an information command does.
    const auto endWithoutOrder = [&] {
        m_orders.nLastOrder = previousOrder;
        world->Input().Release(m_hSelf);
        ShowOrderIcons(1, 0);
    };
    const auto waitInPlace = [&] {
        // Only reached after needMenu has succeeded, so menu is not null here.
        menu->CloseMenu();
        underInput(new CSlgOrderWait(this, world), true);
        world->Input().Release(m_hSelf);
        Stop();
    };

    switch (m_orders.nPending)
    {
    case SLGORDER_WAIT:
        if (!needMenu("the wait command"))
            break;
        // The armed flag is saved before it is cleared, so it can be restored later.
        m_weapons.bSavedSpecialArmed = m_weapons.bSpecialArmed;
        m_weapons.bSpecialArmed = 0;
        waitInPlace();
        m_behaviour.bSeekingNow = m_behaviour.bEngagingNow = 0;
        m_fReplanClock = 0.0f;
        if (player)
            ShowOrderIcons(1, 0);
        break;
    case SLGORDER_MOVE:
        underInput(new CSlgOrderMove(this, world), false);
        break;
    case SLGORDER_ATTACK:
    case SLGORDER_SPECIAL:
        // Only the special of units whose code, masked with 0xFF0F, equals 0x1005 takes this path;
        // other specials build an attack order.
        if (m_orders.nPending == SLGORDER_SPECIAL && (m_identity.nUnitCode & 0xFF0F) == 0x1005)
        {
            // This unit's special is fired where it stands: it waits armed.
            if (!needMenu("the special command"))
                break;
            m_weapons.bSavedSpecialArmed = m_weapons.bSpecialArmed;
            m_weapons.bSpecialArmed = 1;
            waitInPlace();
            // The armed wait is recorded as no order rather than as the special.
            m_orders.nLastOrder = SLG_PENDING_NONE;
            break;
        }
        underInput(new CSlgOrderAttack(this, world), true);
        m_weapons.bSavedSpecialArmed = m_weapons.bSpecialArmed;
        // The same attack order serves both commands; only the armed flag tells a special from a
        // plain attack.
        m_weapons.bSpecialArmed = m_orders.nPending == SLGORDER_SPECIAL ? 1 : 0;
        break;
    case SLGORDER_ESCORT:
        underInput(new CSlgOrderEscort(this, world), true);
        break;
    case SLGORDER_SUPPLY:
        if (!needMenu("the supply command"))
            break;
        underInput(new CSlgOrderSupply(this, world), true);
        m_weapons.bSavedSpecialArmed = m_weapons.bSpecialArmed;
        m_weapons.bSpecialArmed = 0;
        m_behaviour.bSeekingNow = m_behaviour.bEngagingNow = 0;
        // Supply needs no mouse input, so the menu closes and the input is released at once.
        menu->CloseMenu();
        world->Input().Release(m_hSelf);
        break;
    case SLGORDER_REPAIR:
        underInput(new CSlgOrderRepair(this, world), true);
        break;
    case kPendingAllWait:
        // Slot 0 is the commanding unit itself; only slots 1 and up are ordered.
        for (int slot = 1; slot < SLG_HUD_SLOTS; slot++)
        {
            CSlgUnit* member = slgunit::LookupUnit(world, world->m_hPlayerUnits[slot]);
            // Empty slots and members whose special is running are skipped.
            if (member && !SpecialRuns(*member))
                GiveMemberOrder(*member, new CSlgOrderWait(member, world));
        }
        endWithoutOrder();
        break;
    case kPendingGroupMove:
        underInput(new CSlgOrderAutoMove(this, world), true);
        break;
    case kPendingGroupAttack:
        underInput(new CSlgOrderAutoAttack(this, world), true);
        break;
    case kPendingGroupEscort:
        underInput(new CSlgOrderAutoEscort(this, world), true);
        break;
    case kPendingAllSupply:
        // Supply comes from the lead unit: nothing to hand out without it.
        if (world->IsValid(world->m_hPlayerUnits[0]))
            for (int slot = 1; slot < SLG_HUD_SLOTS; slot++)
            {
                CSlgUnit* member = slgunit::LookupUnit(world, world->m_hPlayerUnits[slot]);
                // Members with both durability and energy full are skipped, like missing members
                // and members whose special is running.
                if (!member || SpecialRuns(*member) ||
                    (member->Gauges().nDurability >= member->Gauges().nMaxDurability &&
                     member->Gauges().nEnergy >= member->Gauges().nMaxEnergy))
                    continue;
                GiveMemberOrder(*member, new CSlgOrderSupply(member, world));
                member->Weapons().bSavedSpecialArmed = member->Weapons().bSpecialArmed;
                member->Weapons().bSpecialArmed = 0;
            }
        endWithoutOrder();
        break;
    case kPendingMachineInfo:
        if (ISlgInfoPanel* panel = world->LookupFace<ISlgInfoPanel>(world->m_hud.hMachineInfo))
            panel->Open(m_hSelf, 0);
        endWithoutOrder();
        break;
    case kPendingMapInfo:
        if (ISlgInfoPanel* panel = world->LookupFace<ISlgInfoPanel>(world->m_hud.hMapInfo))
            panel->Open(SLG_NULL_HANDLE, 0);
        endWithoutOrder();
        break;
    default:
        endWithoutOrder();
        break;
    }
    // Every case, including the early breaks after a missing menu, ends here.
    finish();
}
