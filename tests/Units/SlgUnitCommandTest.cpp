// A unit's commands: the keys it takes, the ring menu it opens and what each command does.
#include "UnitTestSupport.h"

#include "battle/units/SlgOrder.h"
#include "battle/world/SlgCamera.h"

namespace {

using namespace unittest;
using XMath::Vector3;

// Stands in for both HUD info panels. It never reports itself open and does nothing on Update.
// Open only counts calls and keeps the last unit handle, so tests can check how often, and for
// whom, a panel was opened.
class InfoPanel : public CSlgEntity, public ISlgInfoPanel
{
public:
    explicit InfoPanel(CSlgWorld* world) : CSlgEntity(world) {}
    void Update(float) override {}
    int IsOpen() const override { return 0; }
    // The int argument is ignored; only the count and the handle are recorded.
    void Open(const SlgHandle& unit, int) override
    {
        m_nOpens++;
        m_hUnit = unit;
    }
    int m_nOpens = 0;
    SlgHandle m_hUnit;
};

// Every test starts with a fake ring menu and two InfoPanel doubles created in the world and
// hooked into the HUD handles, so the unit code under test reaches these objects.
class SlgUnitCommandTest : public SlgUnitTest
{
protected:
    void SetUp() override
    {
        SlgUnitTest::SetUp();
        m_world.Stage().m_nAreaWidth = m_world.Stage().m_nAreaDepth = 200000;
        m_menu = CSlgEntity::Create<FakeRingMenu>(&m_world, 3);
        m_machine = CSlgEntity::Create<InfoPanel>(&m_world, 4);
        m_map = CSlgEntity::Create<InfoPanel>(&m_world, 4);
        // A fatal failure in SetUp makes gtest skip the test body, so the bodies use the three
        // pointers without further checks.
        ASSERT_TRUE(m_menu && m_machine && m_map);
        // The unit code finds the menu and the panels only through these handles; a test that
        // deletes the menu leaves its handle in place.
        m_world.m_hud.hRingMenu = m_menu->GetHandle();
        m_world.m_hud.hMachineInfo = m_machine->GetHandle();
        m_world.m_hud.hMapInfo = m_map->GetHandle();
    }

    // Passes slot + 1 as MakeUnit's first argument (slot 1 gives 2), starts the unit idle and
    // records it in m_hPlayerUnits, where slot 0 holds the lead. EXPECT is used rather than ASSERT
    // because a fatal assertion cannot return a pointer, so callers check the result themselves.
    CSlgUnit* Player(int slot, uint16_t code, const Vector3& at = Vector3())
    {
        CSlgUnit* unit = MakeUnit(static_cast<uint16_t>(slot + 1), code, 0x20, 0x40, 1, at);
        EXPECT_NE(unit, nullptr);
        if (unit)
        {
            // Starting idle lets tests spot an accepted command, since acceptance switches the
            // routine to ExecuteCommand.
            unit->SetRoutine(&CSlgUnit::IdleRoutine);
            m_world.m_hPlayerUnits[slot] = unit->GetHandle();
        }
        return unit;
    }

    // The command carried out as the unit's state routine would.
    static void Run(CSlgUnit& unit) { (unit.*unit.Routine())(); }

    // Set in SetUp; MissingRingMenuEndsTheBattleAsFailed deletes the menu and clears m_menu.
    FakeRingMenu* m_menu = nullptr;
    InfoPanel* m_machine = nullptr;
    InfoPanel* m_map = nullptr;
};

// Each row sets the unit's command mask, behaviour, energy and gauge, issues one command, then
// checks acceptance, nPending, bCommandIssued and the switch to ExecuteCommand. A refused command
// leaves nPending at 8 in every row.
TEST_F(SlgUnitCommandTest, IssueCommandChecksMaskBehaviourAndGauge)
{
    struct Case
    {
        const char* what;
        uint16_t code;
        uint32_t mask;
        uint32_t behaviour;
        uint32_t energy;
        uint32_t gauge;
        unsigned command;
        int taken;
        int pending;
    };
    // Read the rows in pairs. Command 4 is taken only at gauge exactly 100 with energy left (99,
    // 101 and energy 0 are refused), and it then sets pending 3. Mask 0x21F refuses 6, mask 0x07F
    // refuses 9, and behaviour 0x1F7 refuses 2. Command 12 is refused for code 0x1001 but taken
    // for 0x1030 with pending 12. On code 0x1000, commands 15 and 16 give 14 and 15.
    const Case cases[] = {
        {"wait", 0x1001, 0x27F, 0x1FF, 200, 0, 1, 1, 0},
        {"nothing for code 0", 0x1001, 0x27F, 0x1FF, 200, 0, 0, 0, 8},
        {"supply outside the mask", 0x1001, 0x21F, 0x1FF, 200, 0, 6, 0, 8},
        {"move without moving", 0x1001, 0x27F, 0x1F7, 200, 0, 2, 0, 8},
        {"special at 99", 0x1001, 0x27F, 0x1FF, 200, 99, 4, 0, 8},
        {"special at 101", 0x1001, 0x27F, 0x1FF, 200, 101, 4, 0, 8},
        {"special without energy", 0x1001, 0x27F, 0x1FF, 0, 100, 4, 0, 8},
        {"special at exactly 100", 0x1001, 0x27F, 0x1FF, 200, 100, 4, 1, 3},
        {"repair", 0x1001, 0x27F, 0x1FF, 200, 0, 7, 1, 6},
        {"info without 0x200", 0x1001, 0x07F, 0x1FF, 200, 0, 9, 0, 8},
        {"group order of a follower", 0x1001, 0x27F, 0x1FF, 200, 0, 12, 0, 8},
        {"group order of a lead variant", 0x1030, 0x27F, 0x1FF, 200, 0, 12, 1, 12},
        {"15 is a group escort", 0x1000, 0x27F, 0x1FF, 200, 0, 15, 1, 14},
        {"16 supplies all", 0x1000, 0x27F, 0x1FF, 200, 0, 16, 1, 15},
    };
    // Each row gets a fresh unit and deletes it at the end, so no row sees another's state;
    // SCOPED_TRACE names the row in any failure.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CSlgUnit* unit = MakeUnit(1, c.code, 0x20, 0x40);
        ASSERT_NE(unit, nullptr);
        unit->SetRoutine(&CSlgUnit::IdleRoutine);
        unit->Command().dwCommandMask = c.mask;
        unit->Behaviour().dwBehaviour = c.behaviour;
        unit->Gauges().nEnergy = c.energy;
        unit->Gauges().nGauge = c.gauge;
        // Only whether IssueCommand returns nonzero matters, so both sides are compared as
        // booleans, while bCommandIssued must equal 1 exactly.
        EXPECT_EQ(unit->IssueCommand(c.command) != 0, c.taken != 0);
        EXPECT_EQ(unit->Orders().nPending, c.pending);
        EXPECT_EQ(unit->Command().bCommandIssued, c.taken);
        EXPECT_EQ(unit->Routine() == &CSlgUnit::ExecuteCommand, c.taken != 0);
        delete unit;
    }
}

// Command 9 arriving while the ring menu is open cancels the menu once and opens the machine panel
// for this unit at once. Running the routine afterwards has nothing left to do.
TEST_F(SlgUnitCommandTest, KeyCancelsTheOpenMenuAndInfoOpensAtOnce)
{
    CSlgUnit* unit = Player(1, 0x1001);
    ASSERT_NE(unit, nullptr);
    m_menu->m_bOpen = 1;
    EXPECT_NE(unit->IssueCommand(9), 0);
    EXPECT_EQ(m_menu->m_nCancels, 1);
    EXPECT_EQ(m_machine->m_nOpens, 1);
    EXPECT_TRUE(m_machine->m_hUnit == unit->GetHandle());
    // Carried out it only ends, giving the capture back.
    const int last = unit->Orders().nLastOrder;
    // nLastOrder was saved just before Run, so the check after it shows the info command is not
    // recorded as an order.
    Run(*unit);
    EXPECT_EQ(unit->Orders().nPending, SLG_PENDING_NONE);
    EXPECT_EQ(unit->Command().bCommandIssued, 0);
    EXPECT_EQ(unit->Orders().nLastOrder, last);
    EXPECT_TRUE(m_world.Input().Holder().IsNull());
    EXPECT_EQ(unit->Orders().pInputOrder, nullptr);
}

// Routine 3 opens the ring menu at the mouse with all of 0x27F visible and only part of it
// enabled. Behaviour 0x1F7 drops 0x2. Gauge 99 or energy 0 drops 0x8, while gauge 150 keeps it.
// The full-gauges and no-lead rows both lose 0x20. A running special leaves only 0x200.
TEST_F(SlgUnitCommandTest, MenuEnablesOnlyWhatTheUnitCanDo)
{
    struct Case
    {
        const char* what;
        uint32_t behaviour;
        uint32_t energy;
        uint32_t gauge;
        uint32_t durability;
        int special;
        int lead;
        uint32_t enabled;
    };
    const Case cases[] = {
        {"everything", 0x1FF, 100, 150, 500, 0, 1, 0x27F},
        {"no move", 0x1F7, 100, 150, 500, 0, 1, 0x27D},
        {"gauge below 100", 0x1FF, 100, 99, 500, 0, 1, 0x277},
        {"no energy", 0x1FF, 0, 100, 500, 0, 1, 0x277},
        {"full gauges", 0x1FF, 200, 100, 1000, 0, 1, 0x25F},
        {"no lead unit", 0x1FF, 100, 100, 500, 0, 0, 0x25F},
        {"special running", 0x1FF, 100, 100, 500, 1, 1, 0x200},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Slot 0 holds a lead only when the row asks for one; otherwise it stays empty, because
        // the end of each pass clears it.
        CSlgUnit* lead = c.lead ? Player(0, 0x1000) : nullptr;
        CSlgUnit* unit = Player(1, 0x1001);
        ASSERT_NE(unit, nullptr);
        unit->Behaviour().dwBehaviour = c.behaviour;
        unit->Gauges().nEnergy = c.energy;
        unit->Gauges().nGauge = c.gauge;
        unit->Gauges().nDurability = c.durability;
        unit->Weapons().bSpecialRunning = c.special;
        m_world.Input().m_ptMouse = POINT{120, 80};
        // The menu persists across rows, so its count and open flag are reset and each row sees
        // one fresh opening.
        m_menu->m_nOpens = 0;
        m_menu->m_bOpen = 0;

        unit->SetStateRoutine(3);
        Run(*unit);
        ASSERT_EQ(m_menu->m_nOpens, 1);
        EXPECT_EQ(m_menu->m_dwVisible, 0x27Fu);
        EXPECT_EQ(m_menu->m_dwEnabled, c.enabled);
        EXPECT_EQ(m_menu->m_ptOpen.x, 120);
        // The two toggles follow behaviour bits 0x2 and 0x4, which are set in both 0x1FF and
        // 0x1F7, so every row expects 1.
        EXPECT_EQ(m_menu->m_nToggles[0], (c.behaviour & 0x2) ? 1 : 0);
        EXPECT_EQ(m_menu->m_nToggles[1], (c.behaviour & 0x4) ? 1 : 0);
        EXPECT_TRUE(m_world.m_hud.hRingTarget == unit->GetHandle());
        EXPECT_TRUE(unit->Routine() == &CSlgUnit::ExecuteCommand);

        // A menu that is already open is not opened again.
        unit->SetStateRoutine(3);
        Run(*unit);
        EXPECT_EQ(m_menu->m_nOpens, 1);
        // A refused second opening sends the unit back to IdleRoutine instead of leaving it in
        // ExecuteCommand.
        EXPECT_TRUE(unit->Routine() == &CSlgUnit::IdleRoutine);

        // Deleting a null lead does nothing, so rows without one need no special case.
        for (CSlgUnit* u : {lead, unit})
            delete u;
        // Clearing the slots and the ring target lets the next row prove that its own unit sets
        // hRingTarget again.
        m_world.m_hPlayerUnits[0] = m_world.m_hPlayerUnits[1] = SLG_NULL_HANDLE;
        m_world.m_hud.hRingTarget = SLG_NULL_HANDLE;
    }
}

// Wait is carried out at once as an input order with the capture released, while attack keeps the
// capture for the unit.
TEST_F(SlgUnitCommandTest, WaitAndAttackGoUnderInput)
{
    CSlgUnit* unit = Player(1, 0x1001);
    ASSERT_NE(unit, nullptr);
    // A positive acceleration and an armed special give the wait something to change: the
    // acceleration turns negative and the armed flag moves into bSavedSpecialArmed.
    unit->m_fAcceleration = 50.0f;
    unit->Weapons().bSpecialArmed = 1;
    m_menu->m_bOpen = 1;
    ASSERT_NE(unit->IssueCommand(1), 0);
    Run(*unit);
    ASSERT_NE(unit->Orders().pInputOrder, nullptr);
    EXPECT_EQ(unit->Orders().pInputOrder->GetType(), SLGORDER_WAIT);
    EXPECT_EQ(unit->Weapons().bSpecialArmed, 0);
    EXPECT_EQ(unit->Weapons().bSavedSpecialArmed, 1);
    EXPECT_LT(unit->m_fAcceleration, 0.0f);
    EXPECT_TRUE(m_world.Input().Holder().IsNull());
    EXPECT_EQ(m_world.m_bOrderEntry, 1);
    EXPECT_TRUE(unit->Routine() == &CSlgUnit::IdleRoutine);
    EXPECT_EQ(unit->Orders().nPending, SLG_PENDING_NONE);

    // The attack stays under input with the capture held for it.
    unit->Command().bClickLeft = 1;
    // With bClickLeft set, the attack consumes the click, holds the input with capture flags 0x17E
    // and clears bCommandIssued. bSpecialArmed stays at 0 from the wait.
    ASSERT_NE(unit->IssueCommand(3), 0);
    Run(*unit);
    ASSERT_NE(unit->Orders().pInputOrder, nullptr);
    EXPECT_EQ(unit->GetInputOrderType(), SLGORDER_ATTACK);
    EXPECT_TRUE(m_world.Input().Holder() == unit->GetHandle());
    EXPECT_EQ(m_world.Input().CaptureFlags(), 0x17Eu);
    EXPECT_EQ(unit->Command().bClickLeft, 0);
    EXPECT_EQ(unit->Weapons().bSpecialArmed, 0);
    EXPECT_EQ(unit->Command().bCommandIssued, 0);
}

// Commands 14 and 15 both give the lead a group escort. Each pass uses a fresh lead in slot 0 and
// then releases whatever holder the input still has, so the next pass starts with the capture
// free.
TEST_F(SlgUnitCommandTest, GroupEscortByEitherKey)
{
    for (unsigned command : {14u, 15u})
    {
        SCOPED_TRACE(command);
        CSlgUnit* lead = Player(0, 0x1000);
        ASSERT_NE(lead, nullptr);
        ASSERT_NE(lead->IssueCommand(command), 0);
        Run(*lead);
        EXPECT_EQ(lead->GetInputOrderType(), SLGORDER_GROUP_ESCORT);
        delete lead;
        m_world.Input().Release(m_world.Input().Holder());
    }
}

// With behaviour bit 0x1 cleared, routine 2 makes no input order and records no last order for
// pending 2, 1, 0 or 5. Pending 16 and 17 between them open the machine panel once, for this unit,
// and the map panel once. The ring menu never opens.
TEST_F(SlgUnitCommandTest, UncommandableUnitOnlyShowsInformation)
{
    CSlgUnit* unit = Player(1, 0x1001);
    ASSERT_NE(unit, nullptr);
    unit->Behaviour().dwBehaviour &= ~0x1u;
    const int last = unit->Orders().nLastOrder;
    for (int pending : {2, 1, 0, 5})
    {
        // Setting nPending and bCommandIssued by hand reproduces what an accepted command leaves,
        // so routine 2 runs without IssueCommand's checks.
        unit->Orders().nPending = pending;
        unit->Command().bCommandIssued = 1;
        unit->SetStateRoutine(2);
        Run(*unit);
        EXPECT_EQ(unit->Orders().pInputOrder, nullptr);
        EXPECT_EQ(unit->Orders().nLastOrder, last);
    }
    for (int pending : {16, 17})
    {
        unit->Orders().nPending = pending;
        unit->Command().bCommandIssued = 1;
        unit->SetStateRoutine(2);
        Run(*unit);
    }
    EXPECT_EQ(m_machine->m_nOpens, 1);
    EXPECT_TRUE(m_machine->m_hUnit == unit->GetHandle());
    EXPECT_EQ(m_map->m_nOpens, 1);
    EXPECT_EQ(m_menu->m_nOpens, 0);
}

// The lead's group commands reach the members in slots 1 to 3 but pass over the unit running its
// special.
TEST_F(SlgUnitCommandTest, AllUnitsWaitAndSupply)
{
    CSlgUnit* lead = Player(0, 0x1000);
    CSlgUnit* hurt = Player(1, 0x1001, Vector3(100.f, 0.f, 0.f));
    CSlgUnit* whole = Player(2, 0x1002, Vector3(200.f, 0.f, 0.f));
    CSlgUnit* special = Player(3, 0x1003, Vector3(300.f, 0.f, 0.f));
    ASSERT_TRUE(lead && hurt && whole && special);
    // Durability 400 makes hurt and special candidates for supply; whole keeps what MakeUnit gave
    // it and gets none.
    hurt->Gauges().nDurability = 400;
    special->Gauges().nDurability = 400;
    special->Weapons().bSpecialRunning = 1;
    hurt->Weapons().bSpecialArmed = 1;
    // Kept to show that neither group command replaces the order of the unit running its special.
    CSlgOrder* specialOrder = special->Orders().pOrder;

    // All units supply: the members that need it and are free, once each.
    ASSERT_NE(lead->IssueCommand(16), 0);
    // Command 16 only hands out orders: the lead ends idle, with no input order and the capture
    // free.
    Run(*lead);
    ASSERT_NE(hurt->Orders().pOrder, nullptr);
    EXPECT_EQ(hurt->Orders().pOrder->GetType(), SLGORDER_SUPPLY);
    EXPECT_EQ(hurt->Weapons().bSpecialArmed, 0);
    // Whole may have no order at all, so either outcome passes as long as it is not a supply.
    EXPECT_TRUE(whole->Orders().pOrder == nullptr || whole->Orders().pOrder->GetType() != SLGORDER_SUPPLY);
    EXPECT_EQ(special->Orders().pOrder, specialOrder);
    EXPECT_EQ(lead->Orders().pInputOrder, nullptr);
    EXPECT_TRUE(lead->Routine() == &CSlgUnit::IdleRoutine);
    EXPECT_TRUE(m_world.Input().Holder().IsNull());

    // All units wait: every free member.
    ASSERT_NE(lead->IssueCommand(11), 0);
    // Command 11 gives hurt and whole a wait with nothing pending, replacing hurt's supply.
    Run(*lead);
    for (CSlgUnit* member : {hurt, whole})
    {
        ASSERT_NE(member->Orders().pOrder, nullptr);
        EXPECT_EQ(member->Orders().pOrder->GetType(), SLGORDER_WAIT);
        EXPECT_EQ(member->Orders().nPending, SLG_PENDING_NONE);
    }
    EXPECT_EQ(special->Orders().pOrder, specialOrder);
    EXPECT_EQ(lead->Command().bCommandIssued, 0);

    // Without the lead unit in its slot no one is supplied.
    m_world.m_hPlayerUnits[0] = SLG_NULL_HANDLE;
    // Pending 15 is what command 16 sets, per the first test. Replayed here with slot 0 empty,
    // hurt keeps its wait from above, so no supply went out.
    lead->Orders().nPending = 15;
    lead->Command().bCommandIssued = 1;
    lead->SetStateRoutine(2);
    Run(*lead);
    EXPECT_EQ(hurt->Orders().pOrder->GetType(), SLGORDER_WAIT);
}

// Opening the menu with no menu behind the HUD handle starts the ending instead. The ending
// resolves to SLGEND_CODE_ERROR once UpdateEnding runs.
TEST_F(SlgUnitCommandTest, MissingRingMenuEndsTheBattleAsFailed)
{
    CSlgUnit* unit = Player(1, 0x1001);
    ASSERT_NE(unit, nullptr);
    // The HUD handle still names the deleted menu; clearing m_menu keeps the test from touching
    // it.
    delete m_menu;
    m_menu = nullptr;

    unit->SetStateRoutine(3);
    Run(*unit);
    EXPECT_EQ(m_world.m_bEndingStarted, 1);
    EXPECT_TRUE(unit->Routine() == &CSlgUnit::IdleRoutine);
    m_world.UpdateEnding(0.0f);
    EXPECT_EQ(m_world.m_nEndCode, SLGEND_CODE_ERROR);

    // A wait command without the menu is dropped and gives the capture back.
    ASSERT_NE(unit->IssueCommand(1), 0);
    // IssueCommand still accepts the wait. Only running it finds no menu, drops the order and
    // releases the capture.
    Run(*unit);
    EXPECT_EQ(unit->Orders().pInputOrder, nullptr);
    EXPECT_EQ(unit->Command().bCommandIssued, 0);
    EXPECT_TRUE(m_world.Input().Holder().IsNull());
}

} // namespace
