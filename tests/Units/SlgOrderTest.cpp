// The orders on a headless world: the wait, move, attack and escort orders from frame to frame, and the
// input protocol driven by the clicks the command layer records.
#include "UnitTestSupport.h"

#include "battle/units/SlgOrder.h"
#include "battle/world/load/SlgParams.h"

#include <cmath>
#include <vector>

namespace {

using namespace unittest;
using XMath::Vector3;

// A map grid entity for the tests: FadeTo stores the requested shown flag at once and ignores the
// fade time, so a test can read m_bShown to see whether the last order showed or hid the grid. It
// never marks itself to return.
class FakeMapGrid : public CSlgEntity, public ISlgMapGrid
{
public:
    explicit FakeMapGrid(CSlgWorld* world) : CSlgEntity(world) {}
    void Update(float) override {}
    int IsShown() const override { return m_bShown; }
    void FadeTo(int shown, float) override { m_bShown = shown; }
    int IsMarkedToReturn() const override { return 0; }
    void MarkToReturn(int) override {}
    // Orders set this through FadeTo, and a test may also set it directly, as the line-alpha test
    // does to show a grid whose fade level is still 0.
    int m_bShown = 0;
};

// A message window that keeps only the row of each ShowMessage call and drops the text and every
// other argument, so tests can count how often a unit spoke a given row.
class MessageRows : public CSlgEntity, public ISlgMessageWindow
{
public:
    explicit MessageRows(CSlgWorld* world) : CSlgEntity(world) {}
    void Update(float) override {}
    void ShowMessage(const char*, const char*, const char*, uint32_t, uint32_t, const char* const*, int, int,
                     int, const SlgHandle&, int row, int) override
    {
        // Rows are kept in call order with repeats, so a row spoken twice counts twice.
        rows.push_back(row);
    }
    // A linear count of the recorded rows equal to row. For example, rows {3, 5, 3} give Count(3)
    // = 2 and Count(7) = 0.
    int Count(int row) const
    {
        int n = 0;
        for (int r : rows)
            n += r == row ? 1 : 0;
        return n;
    }
    std::vector<int> rows;
};

// Gives each test a world whose HUD holds a ring menu, a map grid and a message window, with the
// cursor ray aimed at the origin.
class SlgOrderTest : public SlgUnitTest
{
protected:
    void SetUp() override
    {
        SlgUnitTest::SetUp();
        m_world.Stage().m_nAreaWidth = m_world.Stage().m_nAreaDepth = 200000;
        m_menu = CSlgEntity::Create<FakeRingMenu>(&m_world, 3);
        m_grid = CSlgEntity::Create<FakeMapGrid>(&m_world, 3);
        m_rows = CSlgEntity::Create<MessageRows>(&m_world, 0xE0);
        // A fatal failure here leaves SetUp early and gtest then skips the test body, so no test
        // runs with null HUD entities.
        ASSERT_TRUE(m_menu && m_grid && m_rows);
        // The orders find these entities only through the world's HUD handles.
        // InputEndingWithoutARingMenuMarksTheBattleAsEnding clears hRingMenu to exercise the path
        // without a menu.
        m_world.m_hud.hRingMenu = m_menu->GetHandle();
        m_world.m_hud.hMapGrid = m_grid->GetHandle();
        m_world.m_hud.hMessage = m_rows->GetHandle();
        // Each test starts with a pick ray that meets the ground at (0,0,0) until it aims
        // elsewhere.
        AimCursorAt(Vector3());
    }

    // Makes a unit that is idle and has a behaviour mask. The tests pass other masks to clear
    // bits; 0x1BF marks a unit that cannot be targeted, since a later test ORs SLGBEH_TARGETABLE
    // back in to make it targetable.
    CSlgUnit* Unit(uint16_t id, uint16_t code, uint16_t side, uint8_t type, const Vector3& at = Vector3(),
                   uint32_t behaviour = 0x1FF)
    {
        CSlgUnit* unit = MakeUnit(id, code, side, type, 0, at);
        // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function that
        // returns a value. A failed creation is reported, and null is returned with the routine
        // and behaviour left unset.
        EXPECT_NE(unit, nullptr);
        if (unit)
        {
            // The idle routine is what makes a waiting unit free to seek.
            // WaitNeverSeeksBeyondReachNorWhileBusy switches it to OpenCommandMenu to make the
            // unit busy.
            unit->SetRoutine(&CSlgUnit::IdleRoutine);
            unit->Behaviour().dwBehaviour = behaviour;
        }
        return unit;
    }

    // The cursor ray comes down at 45 degrees onto point from an eye in front of it.
    void AimCursorAt(const Vector3& point)
    {
        // (0,-1,1) normalized is about (0, -0.707, 0.707). The origin then lies 1000 units back
        // along the ray, so for point (0,0,500) it is (0, 707.1, -207.1).
        const Vector3 dir = Vector3(0.0f, -1.0f, 1.0f).Normalized();
        m_world.Input().m_pickOrigin = point - dir * 1000.0f;
        m_world.Input().m_pickDir = dir;
        m_world.Input().m_matViewInverse = XMath::Matrix();
        // The third row of the inverse view is set to the ray direction and the rest stays
        // identity, so the view looks along the same line the pick ray follows.
        m_world.Input().m_matViewInverse._31 = dir.x;
        m_world.Input().m_matViewInverse._32 = dir.y;
        m_world.Input().m_matViewInverse._33 = dir.z;
        m_world.m_frustum.fNear = 1.0f;
    }

    // The row speaks always, one line.
    static void Speaks(CSlgUnit* unit, int row)
    {
        unit->Voice().pRows[row].fProbability = 1.0f;
        unit->Voice().pRows[row].nLines = 1;
        // The line is reset before its weight is set, so nothing from an earlier configuration
        // remains in it.
        unit->Voice().pRows[row].lines[0] = SlgMessageLine{};
        unit->Voice().pRows[row].lines[0].fWeight = 1.0f;
    }

    // Frames of the unit until pred holds; false when it never does.
    template <class P>
    bool RunUntil(CSlgUnit* unit, P pred, int frames = 2000, float dt = 0.05f)
    {
        for (int i = 0; i < frames; i++)
        {
            if (pred())
                return true;
            // Only this unit is updated; every other unit keeps its position for the whole run.
            unit->Update(dt);
        }
        return pred();
    }

    FakeRingMenu* m_menu = nullptr;
    FakeMapGrid* m_grid = nullptr;
    MessageRows* m_rows = nullptr;
};

// Opens the order-line steps of the base.
class LineProbe : public CSlgOrder
{
public:
    using CSlgOrder::CSlgOrder;
    using CSlgOrder::GetLineAlpha;
    using CSlgOrder::LineColour;
};

// Returns -1 when the unit holds no order, which InitialEscortNeedsAFriendOtherThanItself uses as
// its "no order" case.
int OrderType(const CSlgUnit* unit)
{
    return unit->Orders().pOrder ? unit->Orders().pOrder->GetType() : -1;
}

// --- Move ---

TEST_F(SlgOrderTest, InitialMoveArrivesFinishesAndTheUnitWaitsThere)
{
    CSlgUnit* unit = Unit(1, 0x2001, 0x20, 0x50);
    unit->Orders().nInitialOrder = SLGORDER_MOVE;
    unit->Orders().initialPoint = Vector3(0.0f, 0.0f, 3000.0f);
    // The unit is made with no order; this builds the move order from nInitialOrder and
    // initialPoint.
    unit->ApplyInitialOrder();
    ASSERT_EQ(SLGORDER_MOVE, OrderType(unit));
    auto* move = static_cast<CSlgOrderMove*>(unit->Orders().pOrder);
    // The initial point becomes the single waypoint of the move.
    EXPECT_EQ(1, move->GetWaypointCount());
    EXPECT_TRUE(Near(unit->Orders().initialPoint, *move->GetTargetPos()));
    EXPECT_EQ(SLGORDER_MOVE, unit->Orders().nLastOrder);

    // Arrival ends the move, and the unit is left holding a wait order rather than no order.
    ASSERT_TRUE(RunUntil(unit, [&] { return OrderType(unit) == SLGORDER_WAIT; }));
    // Arrival only needs to come within 600 units of the point, not land on it exactly.
    EXPECT_LT((unit->m_position - unit->Orders().initialPoint).Length(), 600.0f);
    EXPECT_EQ(SLGORDER_WAIT, unit->Orders().nLastOrder);
}

TEST_F(SlgOrderTest, MoveGoesThroughItsWaypointsAndThenNamesTheUnitsOwnPlace)
{
    CSlgUnit* unit = Unit(1, 0x2001, 0x20, 0x50);
    CSlgOrderMove move(unit, &m_world);
    // With no waypoint, the target is the unit's own position.
    EXPECT_TRUE(Near(unit->m_position, *move.GetTargetPos())); // no waypoint yet
    // The waypoints run along z at 100, 200 and so on up to 100 × SLG_MOVE_MAX_POINTS; each one up
    // to the cap is accepted with 1.
    for (int i = 0; i < SLG_MOVE_MAX_POINTS; i++)
        EXPECT_EQ(1, move.AddWaypoint(Vector3(0.0f, 0.0f, 100.0f * static_cast<float>(i + 1))));
    // One point past the cap is refused with 0 and the count is unchanged.
    EXPECT_EQ(0, move.AddWaypoint(Vector3(1.0f, 2.0f, 3.0f)));
    EXPECT_EQ(SLG_MOVE_MAX_POINTS, move.GetWaypointCount());

    int answer = 0;
    int frames = 0;
    int lastCount = move.GetWaypointCount();
    // Update returns nonzero when the move ends. The frames++ guard stops the loop after about
    // 4000 frames, and answer then stays 0, which fails the ASSERT below.
    while (!(answer = move.Update(0.05f)) && frames++ < 4000)
    {
        EXPECT_LE(move.GetWaypointCount(), lastCount); // taken in order, never added
        lastCount = move.GetWaypointCount();
        // The order is local rather than held by the unit, so the unit's model and base object are
        // advanced by hand and the unit's own order logic never runs.
        unit->PlaceModel(0.05f);
        unit->CSlgObject::Update(0.05f);
    }
    ASSERT_EQ(1, answer);
    EXPECT_EQ(0, move.GetWaypointCount());
    // Once all waypoints are used, the target falls back to the unit's own position, as it did
    // before any waypoint was added.
    EXPECT_TRUE(Near(unit->m_position, *move.GetTargetPos()));
    EXPECT_TRUE(Finite(*move.GetTargetPos()));
}

TEST_F(SlgOrderTest, MoveEndsWhenTheForcedOrderClockReachesFiveSeconds)
{
    CSlgUnit* unit = Unit(1, 0x2001, 0x20, 0x50);
    CSlgOrderMove move(unit, &m_world);
    // The waypoint is far enough away that the first update cannot finish the move on its own.
    move.AddWaypoint(Vector3(0.0f, 0.0f, 90000.0f));
    EXPECT_EQ(0, move.Update(0.05f));
    // Setting the clock to 5 s ends the move on the very next update, with no arrival.
    unit->Orders().fForcedOrderClock = 5.0f;
    EXPECT_EQ(1, move.Update(0.05f));
}

// --- Input protocol ---

TEST_F(SlgOrderTest, MoveInputAddsShiftPointsToFourteenAndCommitsTheFifteenthWithAPlainClick)
{
    CSlgUnit* unit = Unit(1, 0x1001, 0x10, 0x40);
    auto* move = new CSlgOrderMove(unit, &m_world);
    // The first call, with no click, starts the input: it shows the grid, sets pick mode 4 and
    // returns 2 to say input is still going on.
    EXPECT_EQ(2, move->UpdateInputWithShift(0));
    EXPECT_EQ(1, m_grid->m_bShown);
    EXPECT_EQ(4, m_world.m_nPickMode);
    // Sixteen Shift clicks at x = 0, 10, …, 150 on z = 500. Every one returns 2 and is used up,
    // but the clicks past SLG_MOVE_MAX_SHIFT_POINTS add nothing.
    for (int i = 0; i < 16; i++)
    {
        AimCursorAt(Vector3(10.0f * static_cast<float>(i), 0.0f, 500.0f));
        unit->Command().bClickLeft = 1;
        EXPECT_EQ(2, move->UpdateInputWithShift(1));
        EXPECT_EQ(0, unit->Command().bClickLeft); // used up either way
    }
    EXPECT_EQ(SLG_MOVE_MAX_SHIFT_POINTS, move->GetWaypointCount());

    // The right click takes the newest point back.
    unit->Command().bClickRight = 1;
    EXPECT_EQ(2, move->UpdateInputWithShift(0));
    EXPECT_EQ(SLG_MOVE_MAX_SHIFT_POINTS - 1, move->GetWaypointCount());
    EXPECT_EQ(0, unit->Command().bClickRight);
    // A Shift click fills the freed place again, back up to the cap.
    unit->Command().bClickLeft = 1;
    EXPECT_EQ(2, move->UpdateInputWithShift(1));

    // While the ring menu is open only Shift-clicks count.
    m_menu->m_bOpen = 1;
    unit->Command().bClickLeft = 1;
    EXPECT_EQ(2, move->UpdateInputWithShift(0));
    m_menu->m_bOpen = 0;

    // A click on a point the cursor cannot name is used up without effect.
    AimCursorAt(Vector3(0.0f, 0.0f, 500.0f));
    // A ray pointing straight up never meets the ground, so no point can be named.
    m_world.Input().m_pickDir = Vector3(0.0f, 1.0f, 0.0f);
    EXPECT_EQ(2, move->UpdateInputWithShift(0));
    EXPECT_EQ(0, unit->Command().bClickLeft);
    EXPECT_EQ(SLG_MOVE_MAX_SHIFT_POINTS, move->GetWaypointCount());

    AimCursorAt(Vector3(0.0f, 0.0f, 900.0f));
    unit->Command().bClickLeft = 1;
    // A plain click commits: it adds the point past the Shift cap, making SLG_MOVE_MAX_POINTS,
    // returns 1, clears the pick mode and hides the grid.
    EXPECT_EQ(1, move->UpdateInputWithShift(0));
    EXPECT_EQ(SLG_MOVE_MAX_POINTS, move->GetWaypointCount());
    EXPECT_TRUE(Near(Vector3(0.0f, 0.0f, 900.0f), *move->GetTargetPos(), 1e-2f));
    EXPECT_EQ(0, m_world.m_nPickMode);
    EXPECT_EQ(0, m_grid->m_bShown);
    EXPECT_EQ(0, unit->Command().bClickLeft);
    EXPECT_EQ(0, m_world.m_bEndingStarted);

    // Committed with its points the route is planned on the first update, which then steers.
    unit->SetCurrentOrder(move);
    // With no path points, the first update has to plan the route from the waypoints. It returns 0
    // because the move has only started, and all the waypoints are still there.
    unit->Steering().nPathPoints = 0;
    EXPECT_EQ(0, move->Update(0.05f));
    EXPECT_EQ(SLG_MOVE_MAX_POINTS, move->GetWaypointCount());
}

TEST_F(SlgOrderTest, MoveInputRightClickWithoutPointsCancels)
{
    CSlgUnit* unit = Unit(1, 0x1001, 0x10, 0x40);
    CSlgOrderMove move(unit, &m_world);
    EXPECT_EQ(2, move.UpdateInputWithShift(0));
    unit->Command().bClickRight = 1;
    // The command menu routine is set so the test can show that cancelling puts the unit back to
    // idle.
    unit->SetRoutine(&CSlgUnit::OpenCommandMenu);
    EXPECT_EQ(0, move.UpdateInputWithShift(0));
    EXPECT_EQ(0, unit->Command().bClickRight);
    EXPECT_TRUE(unit->Routine() == &CSlgUnit::IdleRoutine);
    EXPECT_EQ(0, m_world.m_nPickMode);
}

TEST_F(SlgOrderTest, AttackInputPicksOnlyAnOpposingTargetableUnitUnderTheCursor)
{
    CSlgUnit* unit = Unit(1, 0x1001, 0x10, 0x40);
    // A friend on the unit's own side, an enemy that cannot be targeted (0x1BF), and a targetable
    // enemy at z = 800.
    CSlgUnit* friendUnit = Unit(2, 0x1002, 0x10, 0x40, Vector3(100.0f, 0.0f, 0.0f));
    CSlgUnit* untargetable = Unit(3, 0x2001, 0x20, 0x50, Vector3(0.0f, 0.0f, 300.0f), 0x1BF);
    CSlgUnit* enemy = Unit(4, 0x2002, 0x20, 0x50, Vector3(0.0f, 0.0f, 800.0f));

    CSlgOrderAttack attack(unit, &m_world);
    EXPECT_EQ(2, attack.UpdateInput());
    // Pick mode is 1 for attack here, against 2 for escort and 4 for move in the other tests.
    EXPECT_EQ(1, m_world.m_nPickMode);

    // Units that fail the side filter are not asked: the click is used up.
    friendUnit->Command().bUnderCursor = 1;
    untargetable->Command().bUnderCursor = 1;
    unit->Command().bClickLeft = 1;
    EXPECT_EQ(2, attack.UpdateInput());
    EXPECT_EQ(0, unit->Command().bClickLeft);
    EXPECT_TRUE(attack.GetTarget().IsNull());

    enemy->Command().bUnderCursor = 1;
    unit->Command().bClickLeft = 1;
    EXPECT_EQ(1, attack.UpdateInput());
    EXPECT_TRUE(attack.IsTarget(enemy->GetHandle()));
    // A picked target starts the attack in APPROACH. Since the enemy stands still, the aim point
    // is its exact position.
    EXPECT_EQ(CSlgOrderAttack::APPROACH, attack.GetState());
    EXPECT_TRUE(Near(enemy->m_position, attack.GetAimPoint()));
    EXPECT_EQ(0, m_world.m_nPickMode);
    EXPECT_EQ(0, m_world.m_bEndingStarted);
}

TEST_F(SlgOrderTest, TargetInputCancelsWithARightClickUnlessTheRingMenuIsOpen)
{
    CSlgUnit* unit = Unit(1, 0x1001, 0x10, 0x40);
    CSlgOrderEscort escort(unit, &m_world);
    // The escort constructor records ESCORT as the last order at once, before any input.
    EXPECT_EQ(SLGORDER_ESCORT, unit->Orders().nLastOrder);
    EXPECT_EQ(2, escort.UpdateInput());
    EXPECT_EQ(2, m_world.m_nPickMode);

    unit->Command().bClickRight = 1;
    m_menu->m_bOpen = 1;
    EXPECT_EQ(2, escort.UpdateInput());
    // While the menu is open the right click is left pending, not used up.
    EXPECT_EQ(1, unit->Command().bClickRight);
    m_menu->m_bOpen = 0;
    // Once the menu closes, the same pending click cancels the order: it returns 0, the click is
    // used up, the pick mode is cleared and the grid is hidden.
    EXPECT_EQ(0, escort.UpdateInput());
    EXPECT_EQ(0, unit->Command().bClickRight);
    EXPECT_EQ(0, m_world.m_nPickMode);
    EXPECT_EQ(0, m_grid->m_bShown);
}

TEST_F(SlgOrderTest, EscortInputPicksAFriendByEnterAndTheSelection)
{
    CSlgUnit* unit = Unit(1, 0x1001, 0x10, 0x40);
    CSlgUnit* enemy = Unit(2, 0x2001, 0x20, 0x50, Vector3(0.0f, 0.0f, 800.0f));
    CSlgUnit* friendUnit = Unit(3, 0x1002, 0x10, 0x40, Vector3(0.0f, 0.0f, 400.0f));
    CSlgOrderEscort escort(unit, &m_world);

    // With Enter at stage 1, the world's selection is offered as the escorted unit. An enemy and
    // the unit itself are refused with 2; a friend is taken with 1.
    m_world.Input().m_nEnterStage = 1;
    m_world.m_hSelection = enemy->GetHandle();
    EXPECT_EQ(2, escort.UpdateInput());
    m_world.m_hSelection = unit->GetHandle(); // never itself
    EXPECT_EQ(2, escort.UpdateInput());
    m_world.m_hSelection = friendUnit->GetHandle();
    EXPECT_EQ(1, escort.UpdateInput());
    EXPECT_TRUE(escort.GetEscorted() == friendUnit->GetHandle());
    EXPECT_TRUE(Near(friendUnit->m_position, *escort.GetTargetPos()));
}

TEST_F(SlgOrderTest, InputEndingWithoutARingMenuMarksTheBattleAsEnding)
{
    CSlgUnit* unit = Unit(1, 0x1001, 0x10, 0x40);
    CSlgUnit* enemy = Unit(2, 0x2001, 0x20, 0x50, Vector3(0.0f, 0.0f, 800.0f));
    // Without a ring menu handle, a valid pick ends the input with 0 and starts the battle's
    // ending, where AttackInputPicksOnlyAnOpposingTargetableUnitUnderTheCursor, with a menu,
    // returned 1 and left m_bEndingStarted at 0.
    m_world.m_hud.hRingMenu = SLG_NULL_HANDLE;
    CSlgOrderAttack attack(unit, &m_world);
    enemy->Command().bUnderCursor = 1;
    unit->Command().bClickLeft = 1;
    EXPECT_EQ(0, attack.UpdateInput());
    EXPECT_EQ(1, m_world.m_bEndingStarted);
    EXPECT_EQ(0, m_world.m_nPickMode);
}

TEST_F(SlgOrderTest, CameraFocusOnlyWithBigBossAndRestoredOnlyWhenItMoved)
{
    CSlgUnit* unit = Unit(1, 0x1001, 0x10, 0x40, Vector3(0.0f, 0.0f, 100.0f));
    // Both values of m_nBigBoss are run. Each pass opens and cancels a fresh escort on the stack,
    // and the player's map view of 1 must survive either way.
    for (int bigBoss : {0, 1})
    {
        m_world.m_nBigBoss = bigBoss;
        m_world.m_bMapView = 1; // the player's own map view
        CSlgOrderEscort escort(unit, &m_world);
        EXPECT_EQ(2, escort.UpdateInput());
        EXPECT_EQ(1, m_world.m_bMapView);
        unit->Command().bClickRight = 1;
        EXPECT_EQ(0, escort.UpdateInput());
        EXPECT_EQ(1, m_world.m_bMapView) << bigBoss;
    }
}

TEST_F(SlgOrderTest, LinesTakeTheirAlphaFromTheGridAndDimTheirStart)
{
    CSlgUnit* unit = Unit(1, 0x1001, 0x10, 0x40);
    CSlgParams params(&m_world, "missing.tbl");
    params.m_nModeColors[SLGLINE_ESCORT][0] = 0x40;
    params.m_nModeColors[SLGLINE_ESCORT][1] = 0xFF;
    // Worked example: alpha 128 is 0x80 in the top byte and 0x40, 0xFF follow, with 900 clamped to
    // 0xFF, giving 0x8040FFFF. The dimmed start shifts each channel right by 3: 0x40 becomes 0x08
    // and 0xFF becomes 0x1F, giving 0x80081F1F.
    params.m_nModeColors[SLGLINE_ESCORT][2] = 900; // out of range in the table
    m_world.Services().SetParams(&params);
    LineProbe probe(unit, &m_world);
    // The grid's fade level x 128, cut: the lines appear and vanish with the grid, whichever way it fades.
    const struct
    {
        float fade;
        int alpha;
    } fades[] = {{0.0f, 0}, {0.005f, 0}, {0.25f, 32}, {0.5f, 64}, {0.999f, 127}, {1.0f, 128}};
    for (const auto& f : fades)
    {
        m_world.m_fMapGridFade = f.fade;
        EXPECT_EQ(f.alpha, probe.GetLineAlpha()) << f.fade;
    }
    m_grid->m_bShown = 1; // a grid shown but faded out draws no lines
    m_world.m_fMapGridFade = 0.0f;
    EXPECT_EQ(0, probe.GetLineAlpha());
    EXPECT_EQ(0x8040FFFFu, probe.LineColour(SLGLINE_ESCORT, 128, 0));
    EXPECT_EQ(0x80081F1Fu, probe.LineColour(SLGLINE_ESCORT, 128, 1));
    // An unknown line type keeps the alpha but gets black.
    EXPECT_EQ(0x80000000u, probe.LineColour(99, 128, 0));
    m_world.Services().SetParams(nullptr);
}

// --- Wait ---

TEST_F(SlgOrderTest, WaitSeeksTheNearestUnsightedEnemyAndTurnsIntoAnAttack)
{
    CSlgUnit* unit = Unit(1, 0x2001, 0x20, 0x50);
    Speaks(unit, SLGMSG_SIGHTED);
    CSlgUnit* sighted = Unit(2, 0x1001, 0x10, 0x40, Vector3(0.0f, 0.0f, 500.0f));
    CSlgUnit* unsighted = Unit(3, 0x1002, 0x10, 0x40, Vector3(0.0f, 0.0f, 2000.0f));
    // A friend nearer than either enemy, to show that the seek only looks at the other side.
    Unit(4, 0x2002, 0x20, 0x50, Vector3(0.0f, 0.0f, 100.0f)); // a friend nearer still
    sighted->Behaviour().dwAlert |= SLGALERT_SIGHTED;
    unsighted->Behaviour().dwAlert &= ~SLGALERT_SIGHTED;
    // Waiting starts for the unit on side 0x20. The unsighted enemy at 2000 is preferred over the
    // sighted one at 500.
    unit->SetCurrentOrder(new CSlgOrderWait(unit, &m_world));

    // The seek looks every 2 s of waiting.
    for (int i = 0; i < 8; i++)
        unit->Orders().pOrder->Update(0.25f);
    ASSERT_EQ(SLGORDER_WAIT, OrderType(unit));
    // Eight quarter-second updates make 2.0 s and still leave the unit waiting; this ninth update
    // replaces the wait with an attack and itself returns 0.
    EXPECT_EQ(0, unit->Orders().pOrder->Update(0.25f));
    ASSERT_EQ(SLGORDER_ATTACK, OrderType(unit));
    EXPECT_TRUE(unit->Orders().pOrder->IsTarget(unsighted->GetHandle()));
    // The sighted row is spoken exactly once, when the attack is taken up.
    EXPECT_EQ(1, m_rows->Count(SLGMSG_SIGHTED));
    EXPECT_EQ(1, unit->Behaviour().bSeekingNow);
    EXPECT_EQ(SLG_PENDING_NONE, unit->Orders().nPending);

    // Without an unsighted one the sighted one is taken.
    unsighted->SetDead(1);
    unit->SetCurrentOrder(new CSlgOrderWait(unit, &m_world));
    // Nine updates, 2.25 s, are again needed before the seek picks the sighted enemy.
    for (int i = 0; i < 9; i++)
        unit->Orders().pOrder->Update(0.25f);
    ASSERT_EQ(SLGORDER_ATTACK, OrderType(unit));
    EXPECT_TRUE(unit->Orders().pOrder->IsTarget(sighted->GetHandle()));
}

TEST_F(SlgOrderTest, WaitNeverSeeksBeyondReachNorWhileBusy)
{
    CSlgUnit* unit = Unit(1, 0x2001, 0x20, 0x50);
    // 999998 is beyond the unit's reach, so fifty 0.1 s updates, 5 s or two and a half seek
    // periods, find nothing.
    CSlgUnit* far = Unit(2, 0x1001, 0x10, 0x40, Vector3(0.0f, 0.0f, 999998.0f));
    unit->SetCurrentOrder(new CSlgOrderWait(unit, &m_world));
    for (int i = 0; i < 50; i++)
        unit->Orders().pOrder->Update(0.1f);
    EXPECT_EQ(SLGORDER_WAIT, OrderType(unit));

    far->m_position = Vector3(0.0f, 0.0f, 1000.0f);
    // Now the enemy is within reach, but the unit is busy, so it still does not seek.
    unit->SetRoutine(&CSlgUnit::OpenCommandMenu); // not idle: the player is giving it an order
    for (int i = 0; i < 50; i++)
        unit->Orders().pOrder->Update(0.1f);
    EXPECT_EQ(SLGORDER_WAIT, OrderType(unit));
}

TEST_F(SlgOrderTest, WaitSpeaksTheIdleLineEachTenSecondsNotAtTheStart)
{
    CSlgUnit* unit = Unit(1, 0x2001, 0x20, 0x50, Vector3(), 0x1FD); // no seeking
    Speaks(unit, SLGMSG_IDLE);
    CSlgOrderWait wait(unit, &m_world);
    // A wait needs no input and finishes its input step at once with 1.
    EXPECT_EQ(1, wait.UpdateInput());
    const int expected[] = {0, 0, 1, 1, 2, 3};
    // The cumulative times are 0.5, 9.5, 10.5, 15.5, 20.5 and 30.2 s. A line is added once the
    // clock passes 10, 20 and 30 s, and none at 0.5 s.
    const float steps[] = {0.5f, 9.0f, 1.0f, 5.0f, 5.0f, 9.7f};
    for (int i = 0; i < 6; i++)
    {
        EXPECT_EQ(0, wait.Update(steps[i]));
        EXPECT_EQ(expected[i], m_rows->Count(SLGMSG_IDLE)) << i;
    }
}

// --- Attack ---

TEST_F(SlgOrderTest, AttackClosesRunsPastBreaksAwayAndComesRound)
{
    // 0x1F9 clears the unit's own seeking and engaging, so only the attack order under test steers
    // it.
    CSlgUnit* unit = Unit(1, 0x2001, 0x20, 0x50, Vector3(), 0x1F9); // no seeking or engaging of its own
    CSlgUnit* enemy = Unit(2, 0x1001, 0x10, 0x40, Vector3(0.0f, 0.0f, 7000.0f), 0x1F1);
    auto* attack = new CSlgOrderAttack(unit, &m_world);
    attack->SetTarget(enemy->GetHandle());
    EXPECT_TRUE(Near(enemy->m_position, attack->GetAimPoint())); // standing still: no lead
    unit->SetCurrentOrder(attack);

    std::vector<int> states{attack->GetState()};
    // States are recorded only when they change, so the first four distinct states are kept; the
    // loop allows 3000 frames, or 150 s.
    for (int i = 0; i < 3000 && states.size() < 4; i++)
    {
        unit->Update(0.05f);
        if (attack->GetState() != states.back())
        {
            states.push_back(attack->GetState());
            if (attack->GetState() == CSlgOrderAttack::ATTACK_RUN)
            {
                EXPECT_LT(attack->GetDistance(), unit->Combat().fEngageRange);
            }
            if (attack->GetState() == CSlgOrderAttack::BREAK_AWAY)
            {
                EXPECT_LT(attack->GetDistance(), unit->Combat().fBreakOffRange);
            }
            if (states.size() == 4)
            {
                // The fourth state, back to the start, is only entered at engage range or beyond.
                EXPECT_GE(attack->GetDistance(), unit->Combat().fEngageRange);
            }
        }
    }
    // The expected sequence: the starting state, the attack run, the break-away, and the starting
    // state again.
    EXPECT_EQ((std::vector<int>{0, 1, 2, 0}), states);

    enemy->SetDead(1);
    // With the target dead, one update is enough to drop the attack and fall back to waiting.
    unit->Update(0.05f);
    EXPECT_EQ(SLGORDER_WAIT, OrderType(unit));
}

TEST_F(SlgOrderTest, AttackSetTargetLeadsOnlyATargetableUnit)
{
    CSlgUnit* unit = Unit(1, 0x2001, 0x20, 0x50);
    CSlgUnit* enemy = Unit(2, 0x1001, 0x10, 0x40, Vector3(0.0f, 0.0f, 1000.0f), 0x1BF);
    enemy->m_fSpeed = 100.0f;
    CSlgOrderAttack attack(unit, &m_world);
    // A target that cannot be targeted is still recorded, but the aim point stays at the origin,
    // with no lead.
    attack.SetTarget(enemy->GetHandle());
    EXPECT_TRUE(attack.IsTarget(enemy->GetHandle()));
    EXPECT_TRUE(Near(Vector3(), attack.GetAimPoint()));
    enemy->Behaviour().dwBehaviour |= SLGBEH_TARGETABLE;
    attack.SetTarget(enemy->GetHandle());
    // Once targetable, with speed 100, the aim point leads the target by 200 units along its
    // forward axis.
    EXPECT_TRUE(Near(enemy->m_position + enemy->GetForward() * 200.0f, attack.GetAimPoint()));

    // A null target ends the order at once.
    attack.SetTarget(SLG_NULL_HANDLE);
    // With a null target the order ends on its first update, and its target position reads as the
    // origin, where this attacker stands.
    EXPECT_EQ(1, attack.Update(0.05f));
    EXPECT_TRUE(Near(Vector3(), *attack.GetTargetPos()));
}

// --- Escort ---

TEST_F(SlgOrderTest, EscortFollowsItsChargeInterceptsAThreatAndReturns)
{
    m_world.m_fEscortFactor = 0.5f;
    CSlgUnit* unit = Unit(1, 0x1001, 0x10, 0x40, Vector3(), 0x1F9);
    CSlgUnit* charge = Unit(2, 0x1002, 0x10, 0x40, Vector3(0.0f, 0.0f, 6000.0f), 0x1F1);
    auto* escort = new CSlgOrderEscort(unit, &m_world);
    escort->SetEscorted(charge->GetHandle());
    unit->SetCurrentOrder(escort);
    EXPECT_TRUE(Near(charge->m_position, *escort->GetTargetPos()));

    ASSERT_TRUE(RunUntil(unit, [&] { return escort->GetState() == CSlgOrderEscort::ALONGSIDE; }));
    EXPECT_LT((charge->m_position - unit->m_position).Length(), 0.5f * unit->Combat().fEngageRange + 100.0f);

    // A sighted enemy is noticed within a second.
    CSlgUnit* enemy = Unit(3, 0x2001, 0x20, 0x50, unit->m_position + Vector3(3000.0f, 0.0f, 0.0f), 0x1F1);
    unit->AddSightedTarget(enemy->GetHandle());
    // 22 frames × 0.05 s = 1.1 s, so a threat noticed within a second is caught. States from
    // INTERCEPT on are the ones that deal with the threat.
    for (int i = 0; i < 22 && escort->GetState() < CSlgOrderEscort::INTERCEPT; i++)
        unit->Update(0.05f);
    EXPECT_GE(escort->GetState(), CSlgOrderEscort::INTERCEPT);
    EXPECT_TRUE(escort->GetThreat() == enemy->GetHandle());
    EXPECT_TRUE(Near(enemy->m_position, *escort->GetTargetPos()));

    enemy->SetDead(1);
    unit->Update(0.05f);
    // With the threat dead, the escort drops back to a state below INTERCEPT.
    EXPECT_LT(escort->GetState(), CSlgOrderEscort::INTERCEPT);

    charge->SetDead(1);
    unit->Update(0.05f);
    EXPECT_EQ(SLGORDER_WAIT, OrderType(unit));
}

TEST_F(SlgOrderTest, InitialEscortNeedsAFriendOtherThanItself)
{
    CSlgUnit* unit = Unit(1, 0x1001, 0x10, 0x40);
    Unit(2, 0x1002, 0x10, 0x40);
    Unit(3, 0x2001, 0x20, 0x50);
    // Each case pairs a target id with the expected order: the friend with id 2 gives ESCORT,
    // while the enemy (3), the unit itself (1) and an id with no unit (9) give no order.
    const int cases[][2] = {{2, SLGORDER_ESCORT}, {3, -1}, {1, -1}, {9, -1}};
    for (const auto& c : cases)
    {
        // The order is cleared before each case, so an escort from one case cannot pass for the
        // next case's result.
        unit->SetCurrentOrder(nullptr);
        unit->Orders().nInitialOrder = SLGORDER_ESCORT;
        unit->Orders().nInitialTarget = c[0];
        unit->ApplyInitialOrder();
        EXPECT_EQ(c[1], OrderType(unit)) << c[0];
    }
}

} // namespace
