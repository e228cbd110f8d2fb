// The world's command layer with real units on a headless world: routing of the mouse, the window's mouse
// capture, the unit slot keys, the unit walk, the command keys and the panels they reach.
#include "UnitTestSupport.h"

#include "battle/units/SlgOrder.h"
#include "battle/world/SlgCamera.h"
#include "battle/world/load/SlgParams.h"

#include <cstring>
#include <vector>

namespace {

using namespace unittest;
using XMath::Vector3;

// Console whose answers the tests choose: each m_bTake* field is what the matching Take* call
// returns, and m_bOver is what IsOverButton returns. m_nDowns and m_nUps count how often the world
// offered a press or release.
class FakeConsole : public CSlgEntity, public ISlgConsole
{
public:
    explicit FakeConsole(CSlgWorld* world) : CSlgEntity(world) {}
    void Update(float) override {}
    void Open() override {}
    void Close() override {}
    // The comma expression counts the call first and then returns the chosen flag. The tests show
    // that a nonzero return means the console took the press and the world goes no further.
    int TakeLButtonDown(POINT) override { return m_nDowns++, m_bTakeDown; }
    int TakeLButtonUp(POINT) override { return m_nUps++, m_bTakeUp; }
    int TakeLButtonDrag(POINT) override { return m_bTakeDrag; }
    int IsOverButton() const override { return m_bOver; }
    int m_bTakeDown = 0;
    int m_bTakeUp = 0;
    int m_bTakeDrag = 0;
    int m_bOver = 0;
    int m_nDowns = 0;
    int m_nUps = 0;
};

// Info panel that records what the world sends it. The tests set m_bOpen to choose what IsOpen
// reports. Focus moves, Enter presses, opened units and unit requests are counted or stored in
// order for later checks.
class FakeInfoPanel : public CSlgEntity, public ISlgInfoPanel
{
public:
    explicit FakeInfoPanel(CSlgWorld* world) : CSlgEntity(world) {}
    void Update(float) override {}
    int IsOpen() const override { return m_bOpen; }
    // Keeps the handle of the last unit the panel was opened for. The int argument is ignored.
    void Open(const SlgHandle& unit, int) override
    {
        m_nOpens++;
        m_hUnit = unit;
    }
    void FocusNext() override { m_nNext++; }
    void FocusPrev() override { m_nPrev++; }
    void OnEnter() override { m_nEnters++; }
    // Stores each request's argument in order. The id-walk test expects 1 for PageDown and 0 for
    // PageUp.
    void RequestUnit(int next) override { m_requests.push_back(next); }
    int m_bOpen = 0;
    int m_nOpens = 0;
    SlgHandle m_hUnit;
    int m_nNext = 0;
    int m_nPrev = 0;
    int m_nEnters = 0;
    std::vector<int> m_requests;
};

// Cut-in whose Start always reports success. Only End calls are counted, which the Escape test
// checks.
class FakeCutIn : public CSlgEntity, public ISlgCutIn
{
public:
    explicit FakeCutIn(CSlgWorld* world) : CSlgEntity(world) {}
    void Update(float) override {}
    int Start(int) override { return 1; }
    void End() override { m_nEnds++; }
    int m_nEnds = 0;
};

class FakeTextLine : public CSlgEntity, public ISlgTextLine
{
public:
    explicit FakeTextLine(CSlgWorld* world) : CSlgEntity(world) {}
    void Update(float) override {}
    // Packs each call into index * 10 + timed, so slot 2 shown timed gives 21. The packing stays
    // readable only while timed is 0 or 1.
    int ShowText(int index, int timed) override
    {
        m_shown.push_back(index * 10 + timed);
        return 1;
    }
    void Hide() override { m_nHides++; }
    std::vector<int> m_shown;
    int m_nHides = 0;
};

// The ring menu as the holder of the capture: Escape cancels it.
class CapturingMenu : public FakeRingMenu
{
public:
    using FakeRingMenu::FakeRingMenu;
    // The Escape test expects a cancel through the capture to be counted and to close the menu, as
    // a Cancel from the ring menu does.
    void OnCancel() override { Cancel(); }
};

// An object that takes the input capture and counts what reaches it.
class Holder : public CSlgEntity
{
public:
    // Target for the input capture that keeps the point of every press and release the world
    // routes to it.
    explicit Holder(CSlgWorld* world) : CSlgEntity(world) {}
    void Update(float) override {}
    void OnLButtonDown(POINT pt) override { downs.push_back(pt); }
    void OnLButtonUp(POINT pt) override { ups.push_back(pt); }
    std::vector<POINT> downs;
    std::vector<POINT> ups;
};

// Fixture with a headless world, two cameras and one entity registered in each HUD slot, so the
// command layer finds panels whose state the test controls.
class SlgCommandLayerTest : public SlgUnitTest
{
protected:
    void SetUp() override
    {
        SlgUnitTest::SetUp();
        m_world.Stage().m_nAreaWidth = m_world.Stage().m_nAreaDepth = 200000;
        // The battle camera's eye is at z -1000 looking at the origin. Making it the current
        // camera means every mouse, wheel and arrow test acts on it.
        m_world.m_pBattleCamera =
            new CSlgCamera(SlgCameraInit{&m_world, Vector3(0.f, 0.f, -1000.f), Vector3()});
        m_world.m_pMapCamera = new CSlgCamera(SlgCameraInit{&m_world, Vector3(0.f, 5000.f, 0.f), Vector3()});
        m_world.m_pCamera = m_world.m_pBattleCamera;
        m_camera = m_world.m_pCamera;
        // The wheel test starts from this distance of 1000, and the pan test uses it in its
        // expected look-at shift.
        m_camera->m_fDistance = 1000.0f;
        m_camera->m_fMinDistance = 100.0f;
        m_camera->m_fMaxDistance = 130000.0f;

        m_menu = CSlgEntity::Create<CapturingMenu>(&m_world, 3);
        m_console = CSlgEntity::Create<FakeConsole>(&m_world, 10);
        m_machine = CSlgEntity::Create<FakeInfoPanel>(&m_world, 4);
        m_map = CSlgEntity::Create<FakeInfoPanel>(&m_world, 4);
        m_cutIn = CSlgEntity::Create<FakeCutIn>(&m_world, 0xE8);
        m_text = CSlgEntity::Create<FakeTextLine>(&m_world, 0xE8);
        // If any creation failed, this stops the test before the handles are stored.
        ASSERT_TRUE(m_menu && m_console && m_machine && m_map && m_cutIn && m_text);
        // The world reaches these panels only through the HUD handles, so without these stores the
        // routing under test would not see them.
        m_world.m_hud.hRingMenu = m_menu->GetHandle();
        m_world.m_hud.hConsole = m_console->GetHandle();
        m_world.m_hud.hMachineInfo = m_machine->GetHandle();
        m_world.m_hud.hMapInfo = m_map->GetHandle();
        m_world.m_hud.hCutIn = m_cutIn->GetHandle();
        m_world.m_hud.hTextLine = m_text->GetHandle();
    }

    // Creates a unit at the given spot and puts it in the idle routine. A failed creation is
    // reported here and comes back as null, which the callers assert on.
    CSlgUnit* Unit(uint16_t id, uint16_t code, uint16_t side, uint8_t type, const Vector3& at = Vector3())
    {
        CSlgUnit* unit = MakeUnit(id, code, side, type, 0, at);
        EXPECT_NE(unit, nullptr);
        if (unit)
            unit->SetRoutine(&CSlgUnit::IdleRoutine);
        return unit;
    }
    // A player unit in its slot.
    CSlgUnit* Player(int slot, uint16_t id, const Vector3& at = Vector3())
    {
        CSlgUnit* unit = Unit(id, static_cast<uint16_t>(0x1000 + slot), 0x20, 0x40, at);
        if (unit)
            m_world.m_hPlayerUnits[slot] = unit->GetHandle();
        return unit;
    }

    // Typed pointers to the registered entities, so tests can set their flags and read their
    // counters directly.
    CSlgCamera* m_camera = nullptr;
    CapturingMenu* m_menu = nullptr;
    FakeConsole* m_console = nullptr;
    FakeInfoPanel* m_machine = nullptr;
    FakeInfoPanel* m_map = nullptr;
    FakeCutIn* m_cutIn = nullptr;
    FakeTextLine* m_text = nullptr;
};

// The second argument of the mouse calls is 1 for an Alt press here. Such a press takes the window
// capture even though a holder owns the left button, and neither reaches the holder nor latches
// the click.
TEST_F(SlgCommandLayerTest, AltPressTakesTheWindowCaptureButNeitherTheHolderNorTheFlag)
{
    Holder* holder = CSlgEntity::Create<Holder>(&m_world, 0xE0);
    ASSERT_NE(holder, nullptr);
    m_world.Input().Capture(holder->GetHandle(), CSlgWorld::SLGCAP_LBUTTON);

    // 0xFFF0 is read as a signed 16-bit x: 65520 - 65536 = -16, and it becomes both the current
    // and the previous mouse point.
    m_world.OnLButtonDown(POINT{0xFFF0, 20}, 1);
    EXPECT_EQ(m_world.Input().m_bWindowCapture, 1);
    EXPECT_EQ(m_world.Input().LatchedLeft(), 0);
    EXPECT_TRUE(holder->downs.empty());
    EXPECT_EQ(m_world.Input().m_ptMouse.x, -16); // 16-bit client coordinates
    EXPECT_EQ(m_world.Input().m_ptPrevMouse.x, -16);

    // Without Alt the release reaches the holder and the window gives the capture back.
    m_world.OnLButtonUp(POINT{30, 40}, 0);
    EXPECT_EQ(m_world.Input().m_bWindowCapture, 0);
    ASSERT_EQ(holder->ups.size(), 1u);
    EXPECT_EQ(holder->ups[0].x, 30);

    // Without a holder the press sets the flag.
    m_world.Input().Release(holder->GetHandle());
    m_world.OnLButtonDown(POINT{1, 2}, 0);
    EXPECT_EQ(m_world.Input().LatchedLeft(), 1);
    m_world.OnLButtonUp(POINT{1, 2}, 0);
    EXPECT_EQ(m_world.Input().LatchedLeft(), 0);
}

TEST_F(SlgCommandLayerTest, ConsoleAndPanelsSeeTheLeftButtonFirst)
{
    // A press the console takes goes no further.
    m_console->m_bTakeDown = 1;
    m_world.OnLButtonDown(POINT{5, 5}, 0);
    EXPECT_EQ(m_world.Input().LatchedLeft(), 0);
    EXPECT_EQ(m_world.Input().m_bWindowCapture, 0);

    // A press the console leaves takes the window capture; the release the console takes still gives it
    // back.
    m_console->m_bTakeDown = 0;
    m_console->m_bTakeUp = 1;
    m_world.OnLButtonDown(POINT{5, 5}, 0);
    EXPECT_EQ(m_world.Input().LatchedLeft(), 1);
    EXPECT_EQ(m_world.Input().m_bWindowCapture, 1);
    m_world.OnLButtonUp(POINT{5, 5}, 0);
    EXPECT_EQ(m_world.Input().LatchedLeft(), 0);
    EXPECT_EQ(m_world.Input().m_bWindowCapture, 0);

    // While an info panel is open the console is not asked.
    m_machine->m_bOpen = 1;
    m_console->m_bTakeDown = 1;
    const int downs = m_console->m_nDowns;
    m_world.OnLButtonDown(POINT{5, 5}, 0);
    EXPECT_EQ(m_console->m_nDowns, downs);
    EXPECT_EQ(m_world.Input().LatchedLeft(), 1);

    // A double click over a console button is the button's, unless a panel is open.
    m_console->m_bOver = 1;
    m_world.OnLButtonDblClk(POINT{5, 5}, 0);
    EXPECT_EQ(m_world.Input().LatchedDouble(), 1);
    m_world.Input().LatchDouble(0);
    m_machine->m_bOpen = 0;
    m_world.OnLButtonDblClk(POINT{5, 5}, 0);
    EXPECT_EQ(m_world.Input().LatchedDouble(), 0);

    // A console pad being dragged keeps the camera still.
    const float yaw = m_camera->m_fYaw;
    m_console->m_bTakeDrag = 1;
    m_world.OnLButtonDrag(POINT{50, 5}, 0);
    EXPECT_FLOAT_EQ(m_camera->m_fYaw, yaw);
    m_console->m_bTakeDrag = 0;
    m_world.OnLButtonDrag(POINT{60, 5}, 0);
    EXPECT_FLOAT_EQ(m_camera->m_fYaw, yaw + 10 * 0.005f);
    EXPECT_EQ(m_world.Input().m_bCameraDrag, 1);
}

TEST_F(SlgCommandLayerTest, WheelScalesTheDistanceAndStopsAtTheLimits)
{
    // From 1000, one notch of 120 gives 1120. A wheel turn also ends any camera drag.
    m_world.Input().m_bCameraDrag = 1;
    m_world.OnMouseWheel(120, 0);
    EXPECT_FLOAT_EQ(m_camera->m_fDistance, 1120.0f);
    EXPECT_EQ(m_world.Input().m_bCameraDrag, 0);

    // 1120 plus another notch would pass the new maximum of 1200, so the distance stops there.
    m_camera->m_fMaxDistance = 1200.0f;
    m_world.OnMouseWheel(120, 0);
    EXPECT_FLOAT_EQ(m_camera->m_fDistance, 1200.0f);
    m_camera->m_fMinDistance = 1100.0f;
    m_world.OnMouseWheel(0xFF88, 0); // -120 as a 16-bit delta
    EXPECT_FLOAT_EQ(m_camera->m_fDistance, 1100.0f);

    // A plain -120 behaves like the 16-bit form and cannot go below the minimum of 1100.
    m_world.OnMouseWheel(-120, 0);
    EXPECT_FLOAT_EQ(m_camera->m_fDistance, 1100.0f);
}

TEST_F(SlgCommandLayerTest, UnitSlotKeysPickThenFollow)
{
    CSlgUnit* units[6] = {};
    for (int slot = 0; slot < 6; slot++)
        ASSERT_NE(units[slot] = Player(slot, static_cast<uint16_t>(10 + slot)), nullptr);

    // For each of the six slots, a latched single click only makes the unit the command target and
    // consumes the click. A latched double click also selects it, makes the camera follow it, and
    // consumes the double.
    for (int slot = 0; slot < 6; slot++)
    {
        SCOPED_TRACE(slot);
        const SlgHandle h = units[slot]->GetHandle();
        m_world.Input().PressLeft();
        m_world.SelectUnitSlot(slot);
        EXPECT_TRUE(m_world.m_hud.hRingTarget == h);
        EXPECT_FALSE(m_world.m_hSelection == h);
        EXPECT_EQ(m_world.Input().LeftClick(), 0);

        m_world.Input().PressDouble();
        m_world.SelectUnitSlot(slot);
        EXPECT_TRUE(m_world.m_hSelection == h);
        EXPECT_TRUE(m_world.m_hud.hRingTarget == h);
        EXPECT_TRUE(m_camera->m_hFollow == h);
        EXPECT_EQ(m_world.Input().DoubleClick(), 0);
    }

    // An open ring menu is cancelled first; an empty slot then does nothing.
    m_menu->m_bOpen = 1;
    m_world.m_hPlayerUnits[3] = SLG_NULL_HANDLE;
    const SlgHandle target = m_world.m_hud.hRingTarget;
    m_world.SelectUnitSlot(3);
    EXPECT_EQ(m_menu->m_nCancels, 1);
    EXPECT_TRUE(m_world.m_hud.hRingTarget == target);
    m_world.SelectUnitSlot(7);
    EXPECT_TRUE(m_world.m_hud.hRingTarget == target);

    // Nothing while a player unit enters an order or a cut-in blocks commands.
    units[1]->Orders().pInputOrder = new CSlgOrderMove(units[1], &m_world);
    m_world.SelectUnitSlot(2);
    EXPECT_TRUE(m_world.m_hud.hRingTarget == target);
    delete units[1]->Orders().pInputOrder;
    units[1]->Orders().pInputOrder = nullptr;
    m_world.Clock().BlockInput(1);
    m_world.SelectUnitSlot(2);
    EXPECT_TRUE(m_world.m_hud.hRingTarget == target);
}

// Space on the command target selects it, and a second press clears the selection.
TEST_F(SlgCommandLayerTest, SpaceSelectsAndReleasesTheCommandTarget)
{
    CSlgUnit* unit = Player(0, 1);
    ASSERT_NE(unit, nullptr);
    m_world.SetMenuTarget(unit->GetHandle());
    m_world.OnSpace();
    EXPECT_TRUE(m_world.m_hSelection == unit->GetHandle());
    m_world.OnSpace();
    EXPECT_TRUE(m_world.m_hSelection.IsNull());

    // A target entering an order keeps the selection as it is.
    m_world.SetMenuTarget(unit->GetHandle());
    // With an order being entered on the target, Space leaves the selection untouched, still null
    // from the step above.
    unit->Orders().pInputOrder = new CSlgOrderMove(unit, &m_world);
    m_world.OnSpace();
    EXPECT_TRUE(m_world.m_hSelection.IsNull());
}

// The ids are 5, 9 and 2. Starting from 9, PageDown wraps to 2 and then climbs 5, 9, 2, and PageUp
// from 2 wraps back to 9.
TEST_F(SlgCommandLayerTest, IdWalkStepsByIdAndWraps)
{
    CSlgUnit* a = Unit(5, 0x2000, 0x30, 0x50);
    CSlgUnit* b = Unit(9, 0x2000, 0x30, 0x50);
    CSlgUnit* c = Unit(2, 0x1001, 0x20, 0x40);
    ASSERT_TRUE(a && b && c);

    m_world.m_nSelectedUnitId = 9;
    m_world.OnPageDown(); // past the last unit: wraps to the smallest id
    EXPECT_TRUE(m_world.m_hSelection == c->GetHandle());
    EXPECT_TRUE(m_world.m_hud.hRingTarget == c->GetHandle()); // the id walk also picks for commands
    EXPECT_EQ(m_world.m_nSelectedUnitId, 2);
    m_world.OnPageDown();
    EXPECT_TRUE(m_world.m_hSelection == a->GetHandle());
    m_world.OnPageDown();
    EXPECT_TRUE(m_world.m_hSelection == b->GetHandle());
    m_world.OnPageDown();
    EXPECT_TRUE(m_world.m_hSelection == c->GetHandle());
    m_world.OnPageUp(); // before the first: wraps to the largest
    EXPECT_TRUE(m_world.m_hSelection == b->GetHandle());

    // A unit that has not entered the battle is not reached.
    a->m_fLifeClock = -1.0f;
    // From 9 the step down would reach 5, but unit a's negative life clock removes it, so the walk
    // lands on 2.
    m_world.OnPageUp();
    EXPECT_TRUE(m_world.m_hSelection == c->GetHandle());

    // The machine-info panel takes the keys as its unit requests.
    m_machine->m_bOpen = 1;
    m_world.OnPageDown();
    m_world.OnPageUp();
    EXPECT_EQ(m_machine->m_requests, (std::vector<int>{1, 0}));
    EXPECT_TRUE(m_world.m_hSelection == c->GetHandle());
}

// With one unit, each step wraps straight back to it, so the same unit stays selected.
TEST_F(SlgCommandLayerTest, IdWalkWithOneUnitSelectsItAgain)
{
    CSlgUnit* only = Unit(4, 0x2000, 0x30, 0x50);
    ASSERT_NE(only, nullptr);
    m_world.OnPageDown();
    EXPECT_TRUE(m_world.m_hSelection == only->GetHandle());
    m_world.OnPageDown();
    EXPECT_TRUE(m_world.m_hSelection == only->GetHandle());
}

// The enemies lie 1000, 2000 and 3000 from self, and the friend at 100 is passed over. PageDown
// goes nearest, middle, far, then wraps; PageUp from nearest wraps to far. Self stays the command
// target all the while.
TEST_F(SlgCommandLayerTest, AttackEntryWalksEnemiesByDistanceAndRestoresTheView)
{
    CSlgUnit* self = Player(0, 1);
    CSlgUnit* far = Unit(20, 0x2000, 0x30, 0x50, Vector3(0.f, 0.f, 3000.f));
    CSlgUnit* nearest = Unit(21, 0x2000, 0x30, 0x50, Vector3(1000.f, 0.f, 0.f));
    CSlgUnit* middle = Unit(22, 0x2000, 0x30, 0x50, Vector3(0.f, 0.f, -2000.f));
    CSlgUnit* friendUnit = Unit(23, 0x1003, 0x20, 0x40, Vector3(100.f, 0.f, 0.f));
    ASSERT_TRUE(self && far && nearest && middle && friendUnit);
    m_world.SetMenuTarget(self->GetHandle());
    self->Orders().pInputOrder = new CSlgOrderAttack(self, &m_world); // stores every unit's distance to self
    m_camera->m_fYaw = 0.3f;
    m_camera->m_fPitch = 0.2f;
    // The value PushTarget returns is the look-at point the camera must come back to once the
    // order entry ends.
    const Vector3 lookAt = m_camera->PushTarget(Vector3(10.f, 0.f, 20.f));

    m_world.OnPageDown();
    EXPECT_TRUE(m_world.m_hSelection == nearest->GetHandle());
    EXPECT_TRUE(m_world.m_hud.hRingTarget == self->GetHandle());
    EXPECT_EQ(m_world.m_nTargetWalk, 2);
    m_world.OnPageDown();
    EXPECT_TRUE(m_world.m_hSelection == middle->GetHandle());
    m_world.OnPageDown();
    EXPECT_TRUE(m_world.m_hSelection == far->GetHandle());
    m_world.OnPageDown();
    EXPECT_TRUE(m_world.m_hSelection == nearest->GetHandle());
    m_world.OnPageUp();
    EXPECT_TRUE(m_world.m_hSelection == far->GetHandle());
    EXPECT_TRUE(m_world.m_hud.hRingTarget == self->GetHandle());
    // The camera looks at the unit reached (the ship's forward axis is +z, half its radius ahead).
    EXPECT_NEAR(m_camera->GetTarget().x, 0.0f, 1e-3f);
    EXPECT_GT(m_camera->GetTarget().z, 3000.0f);

    // The order entry ends: the view of before the walk comes back, the command target stays.
    m_camera->m_fYaw = 2.0f;
    m_world.SetPickMode(0, SLG_NULL_HANDLE);
    EXPECT_EQ(m_world.m_nTargetWalk, 0);
    EXPECT_TRUE(m_world.m_hSelection.IsNull());
    EXPECT_TRUE(m_world.m_hud.hRingTarget == self->GetHandle());
    EXPECT_FLOAT_EQ(m_camera->m_fYaw, 0.3f);
    EXPECT_FLOAT_EQ(m_camera->m_fPitch, 0.2f);
    EXPECT_FLOAT_EQ(m_camera->m_fDistance, 1000.0f);
    EXPECT_TRUE(Near(m_camera->GetTarget(), lookAt));
}

TEST_F(SlgCommandLayerTest, TargetWalksKeepToTheirCandidates)
{
    CSlgUnit* self = Player(0, 1);
    CSlgUnit* repairable = Unit(2, 0x1012, 0x20, 0x40, Vector3(500.f, 0.f, 0.f)); // 0x1002 variant
    CSlgUnit* other = Unit(3, 0x1005, 0x20, 0x40, Vector3(200.f, 0.f, 0.f));
    CSlgUnit* enemy = Unit(4, 0x2000, 0x30, 0x50, Vector3(100.f, 0.f, 0.f));
    ASSERT_TRUE(self && repairable && other && enemy);
    m_world.SetMenuTarget(self->GetHandle());

    // Repair: only units 0x1001 to 0x1004 of the same group.
    struct RepairOrder : CSlgOrder
    {
        using CSlgOrder::CSlgOrder;
        int GetType() const override { return SLGORDER_REPAIR; }
    };
    self->Orders().pInputOrder = new RepairOrder(self, &m_world);
    // Self has code 0x1000, other 0x1005 and the enemy another group, so only the repairable unit
    // qualifies, and a second press stays on it.
    m_world.OnPageDown();
    EXPECT_TRUE(m_world.m_hSelection == repairable->GetHandle());
    m_world.OnPageDown();
    EXPECT_TRUE(m_world.m_hSelection == repairable->GetHandle());

    // Move: the walk does nothing.
    delete self->Orders().pInputOrder;
    self->Orders().pInputOrder = new CSlgOrderMove(self, &m_world);
    m_world.OnPageDown();
    EXPECT_TRUE(m_world.m_hSelection == repairable->GetHandle());

    // Escort: friends by distance, self first.
    delete self->Orders().pInputOrder;
    self->Orders().pInputOrder = new CSlgOrderEscort(self, &m_world);
    // Resetting the pick mode starts a new walk. The escort walk then orders friends by distance:
    // self at 0, other at 200, the repairable unit at 500, and the enemy at 100 is skipped.
    m_world.SetPickMode(0, SLG_NULL_HANDLE);
    m_world.OnPageDown();
    EXPECT_TRUE(m_world.m_hSelection == self->GetHandle());
    m_world.OnPageDown();
    EXPECT_TRUE(m_world.m_hSelection == other->GetHandle());
    m_world.OnPageDown();
    EXPECT_TRUE(m_world.m_hSelection == repairable->GetHandle());
}

TEST_F(SlgCommandLayerTest, PanFollowsTheSelectionUnlessAnOrderIsEntered)
{
    CSlgUnit* unit = Player(0, 1);
    ASSERT_NE(unit, nullptr);
    // While the selection is followed, the pan key leaves the look-at point where it was.
    m_world.SelectObject(unit->GetHandle(), 1);
    const Vector3 before = m_camera->GetTarget();
    m_world.OnNumpad4();
    EXPECT_TRUE(Near(m_camera->GetTarget(), before));

    unit->Orders().pInputOrder = new CSlgOrderMove(unit, &m_world);
    m_world.OnNumpad4();
    // Eye at -z looking at the origin: a pan of 32 moves the look-at point by 32 x 1000 / 450 across.
    EXPECT_NEAR(m_camera->GetTarget().x, -32.0f * 1000.0f / 450.0f, 1e-2f);
    EXPECT_EQ(m_world.Input().m_bCameraDrag, 1);

    // No pan while an info panel is open.
    m_map->m_bOpen = 1;
    const Vector3 panned = m_camera->GetTarget();
    m_world.OnNumpad6();
    EXPECT_TRUE(Near(m_camera->GetTarget(), panned));
}

TEST_F(SlgCommandLayerTest, CommandKeysReachTheCommandTarget)
{
    CSlgUnit* lead = Player(0, 1);
    CSlgUnit* enemy = Unit(30, 0x2000, 0x30, 0x50);
    ASSERT_TRUE(lead && enemy);

    // An enemy takes no attack command but shows its machine information.
    m_world.SetMenuTarget(enemy->GetHandle());
    m_world.SlgCommand(3);
    EXPECT_EQ(enemy->Command().bCommandIssued, 0);
    EXPECT_EQ(m_machine->m_nOpens, 0);
    m_world.SlgCommand(9);
    EXPECT_EQ(m_machine->m_nOpens, 1);
    EXPECT_TRUE(m_machine->m_hUnit == enemy->GetHandle());

    // The group commands go to the lead unit, which becomes the command target.
    m_world.Input().PressLeft();
    m_world.SlgCommand(13);
    EXPECT_TRUE(m_world.m_hud.hRingTarget == lead->GetHandle());
    EXPECT_EQ(m_world.Input().LeftClick(), 0);
    EXPECT_EQ(lead->Orders().nPending, SLGORDER_GROUP_ATTACK);
    lead->Command().bCommandIssued = 0;
    lead->Orders().nPending = SLG_PENDING_NONE;

    // Map info opens without a unit; with an open ring menu it is cancelled first.
    m_menu->m_bOpen = 1;
    m_world.SlgCommand(10);
    EXPECT_EQ(m_menu->m_nCancels, 1);
    EXPECT_EQ(m_map->m_nOpens, 1);

    // Nothing while the player pauses or an info panel is open.
    m_world.Clock().SetPlayerPause(1);
    m_world.SlgCommand(3);
    EXPECT_EQ(lead->Command().bCommandIssued, 0);
    m_world.Clock().SetPlayerPause(0);
    m_map->m_bOpen = 1;
    m_world.SlgCommand(3);
    EXPECT_EQ(lead->Command().bCommandIssued, 0);
    m_map->m_bOpen = 0;
    m_world.SlgCommand(3);
    EXPECT_EQ(lead->Command().bCommandIssued, 1);
    EXPECT_EQ(lead->Orders().nPending, SLGORDER_ATTACK);
}

// The menu holds the Escape capture, so Escape cancels it and reports 1.
TEST_F(SlgCommandLayerTest, EscapeGoesToTheHolderThenTheCutInThenTheMenu)
{
    m_menu->m_bOpen = 1;
    m_world.Input().Capture(m_menu->GetHandle(), CSlgWorld::SLGCAP_ESCAPE);
    EXPECT_EQ(m_world.OnEscape(), 1);
    EXPECT_EQ(m_menu->m_nCancels, 1);
    EXPECT_EQ(m_menu->m_bOpen, 0);

    m_world.Input().Release(m_menu->GetHandle());
    EXPECT_EQ(m_world.OnEscape(), 0); // the battle task opens the game menu

    // With input blocked, Escape ends the cut-in and reports handled.
    m_world.Clock().BlockInput(1);
    EXPECT_EQ(m_world.OnEscape(), 1);
    EXPECT_EQ(m_cutIn->m_nEnds, 1);

    // With the world not loaded, Escape still reports 1 but leaves the cut-in alone. m_bLoaded is
    // restored afterwards.
    m_world.m_bLoaded = 0;
    EXPECT_EQ(m_world.OnEscape(), 1);
    EXPECT_EQ(m_cutIn->m_nEnds, 1);
    m_world.m_bLoaded = 1;
}

TEST_F(SlgCommandLayerTest, EnterStagesAndPanels)
{
    // The first Enter press gives stage 1. Repeated presses stop at 2, and releasing Enter goes
    // back to 0.
    m_world.OnEnter();
    EXPECT_EQ(m_world.Input().m_nEnterStage, 1);
    m_world.OnEnter();
    m_world.OnEnter();
    EXPECT_EQ(m_world.Input().m_nEnterStage, 2);
    m_world.OnEnterUp();
    EXPECT_EQ(m_world.Input().m_nEnterStage, 0);

    // An open panel takes Enter for itself, the machine panel and then the map panel, and the
    // stage stays 0.
    m_machine->m_bOpen = 1;
    m_world.OnEnter();
    EXPECT_EQ(m_machine->m_nEnters, 1);
    EXPECT_EQ(m_world.Input().m_nEnterStage, 0);
    m_machine->m_bOpen = 0;
    m_map->m_bOpen = 1;
    m_world.OnEnter();
    EXPECT_EQ(m_map->m_nEnters, 1);
}

TEST_F(SlgCommandLayerTest, ArrowKeysMovePanelFocusOrTurnTheCamera)
{
    // With the machine panel open, down and right each move focus on and left moves it back. With
    // the map panel, up and left both count as next.
    m_machine->m_bOpen = 1;
    m_world.OnArrowDown();
    m_world.OnArrowRight();
    m_world.OnArrowLeft();
    EXPECT_EQ(m_machine->m_nNext, 2);
    EXPECT_EQ(m_machine->m_nPrev, 1);
    m_machine->m_bOpen = 0;
    m_map->m_bOpen = 1;
    m_world.OnArrowUp();
    m_world.OnArrowLeft();
    EXPECT_EQ(m_map->m_nNext, 2);
    m_map->m_bOpen = 0;

    // With no panel open, left turns the camera by 0.16. A frozen clock stops that.
    const float yaw = m_camera->m_fYaw;
    m_world.OnArrowLeft();
    EXPECT_FLOAT_EQ(m_camera->m_fYaw, yaw + 0.16f);
    m_world.Clock().Freeze(1);
    m_world.OnArrowLeft();
    EXPECT_FLOAT_EQ(m_camera->m_fYaw, yaw + 0.16f);
}

TEST_F(SlgCommandLayerTest, CameraTogglesFlipAndCutInsRefuse)
{
    // The option toggle flips m_bRotateWithUnit and returns its new value, so two calls return to
    // the start.
    const int option = m_camera->m_bRotateWithUnit;
    EXPECT_EQ(m_world.ToggleCameraOption(), option ? 0 : 1);
    EXPECT_EQ(m_world.ToggleCameraOption(), option);
    EXPECT_EQ(m_world.ToggleCameraFlag(), 1);
    EXPECT_EQ(m_world.ToggleCameraFlag(), 0);
    // While input is blocked the flag toggle still returns 1 but m_bChase stays 0.
    m_world.Clock().BlockInput(1);
    EXPECT_EQ(m_world.ToggleCameraFlag(), 1);
    EXPECT_EQ(m_camera->m_bChase, 0);
}

TEST_F(SlgCommandLayerTest, NoticesNeedTheirText)
{
    // The params are built from an empty source, so only the slot text set below exists.
    m_world.Services().SetParams(new CSlgParams(&m_world, ""));
    char* text = static_cast<char*>(PoolAlloc(CSlgParams::kSlotText));
    std::strcpy(text, "NOTICE");
    m_world.Services().Params()->m_pSlots[2] = text;

    // Only slot 2 has text, so just one call shows, recorded as 21. Slots 3 and 40 add nothing,
    // and once the clock is frozen slot 2 is not shown again.
    m_world.ShowNotice(2, 1);
    m_world.ShowNotice(3, 1);  // no text
    m_world.ShowNotice(40, 0); // no such slot
    EXPECT_EQ(m_text->m_shown, (std::vector<int>{21}));
    m_world.Clock().Freeze(1);
    m_world.ShowNotice(2, 0);
    EXPECT_EQ(m_text->m_shown.size(), 1u);
    m_world.HideNotice();
    EXPECT_EQ(m_text->m_nHides, 1);
}

} // namespace
