// The ring command menu over the sample game's menu table and pictures, beside a headless world with units,
// on a 2D manager of a device laid out as the game frame lays out its 640 x 480 screens.
#include "battle/interface/SlgRMenu.h"
#include "battle/units/SlgUnit.h"
#include "battle/world/SlgWorld.h"
#include "battle/world/ui/SlgUiPaths.h"

#include "Orn2DGrp/CGMan.h"
#include "UnitTestSupport.h"
#include "d3d_support.h"

#include "platform/d3dx8math.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#ifdef GAME_DIR

namespace {

using namespace unittest;

using d3dtest::DeviceHost;

// Scales the 2D manager's transform from the 640 x 480 layout to the back buffer, so 800 x 600
// gives 1.25 on both axes. The transform is set through a static call on CGMan, so it outlives a
// test unless it is reset.
void SetLayout(float width, float height)
{
    D3DXMATRIX m;
    D3DXMatrixScaling(&m, width / 640.0f, height / 480.0f, 1.0f);
    CGMan::SetTransform(m);
}

// Each test that draws or clicks calls Start first, and TearDown copes with tests that never did.
class SlgRMenuTest : public SlgUnitTest
{
protected:
    void TearDown() override
    {
        // The base fixture is torn down first. Then the world's 2D manager is cleared before the
        // manager is released and destroyed, so the world never holds a pointer to a freed
        // manager.
        SlgUnitTest::TearDown();
        m_world.Services().SetGMan(nullptr);
        if (m_man)
            m_man->Release();
        m_man.reset();
        // Puts the shared transform back to 1:1, so a size chosen by one test does not carry into
        // the next.
        SetLayout(640.0f, 480.0f);
        if (m_bHost)
            m_host.Stop();
    }

    // A device and 2D manager of the back-buffer size, the sample game's paths, the menu and a lead unit.
    void Start(UINT width = 640, UINT height = 480)
    {
        m_host.Start();
        m_bHost = true;
        IDirect3DDevice8* device = m_host.Device(width, height);
        // A failed assertion here only returns from Start. The tests wrap Start in
        // ASSERT_NO_FATAL_FAILURE so that they stop as well.
        ASSERT_NE(device, nullptr);
        m_device = device;
        m_man = std::make_unique<CGMan>();
        ASSERT_EQ(m_man->Init(m_host.Window(), device, 4096), 0u);
        // Back-buffer size and layout scale are set together, so rectangles read from the manager
        // stay in 640 x 480 units while the pointer is given in device pixels.
        SetLayout(static_cast<float>(width), static_cast<float>(height));
        m_world.m_fBackBufferWidth = static_cast<float>(width);
        m_world.m_fBackBufferHeight = static_cast<float>(height);
        m_world.Services().SetGMan(m_man.get());
        m_world.Clock().SetSmoothElapsed(1.0f / 60.0f);
        std::snprintf(m_world.m_szDataPrefix, sizeof m_world.m_szDataPrefix, "%s", GAME_DIR);
        // The path table must be installed before the menu is created.
        // MenuWithoutItsItemsNeverOpens shows that a menu created without it cannot open.
        m_world.Services().SetUiPaths(
            new CSlgUiPaths(GAME_DIR, (std::string(GAME_DIR) + "dat\\slg\\slgui32.tbl").c_str()));
        SlgObjectDesc desc;
        m_menu = CSlgObject::Create<CSlgRMenu>(&m_world, SLGTYPE_RINGMENU, desc);
        ASSERT_NE(m_menu, nullptr);
        // The top-level popup must hold all SLG_RMENU_ITEMS entries, which are the items OpenSub
        // and Rect index.
        ASSERT_EQ(SLG_RMENU_ITEMS, m_menu->Popup().GetItemCount());
        // World-level calls such as OnEscape reach the menu through this HUD handle.
        m_world.m_hud.hRingMenu = m_menu->GetHandle();
        m_unit = MakeUnit(1, 0x1000, 0x10, 0x40);
        ASSERT_NE(m_unit, nullptr);
        // Starts the lead unit with no pending command, the value an escaped menu is expected to
        // leave.
        m_unit->Orders().nPending = SLG_PENDING_NONE;
        // Saved for Device(). At 800 x 600 both factors are 1.25.
        m_scaleX = static_cast<float>(width) / 640.0f;
        m_scaleY = static_cast<float>(height) / 480.0f;
    }

    // As a unit opens it: itself as the target, then the menu at the point (back-buffer pixels); ready after
    // one update.
    void OpenFor(CSlgUnit* unit, POINT pt, uint32_t visible = 0x3FF, uint32_t enabled = 0x3FF, int a = 0,
                 int b = 0)
    {
        // The world's menu target is set before Open, which returns 1 when the menu opens. The
        // popup is only ready after one zero-time Update.
        m_world.SetMenuTarget(unit->GetHandle());
        ASSERT_EQ(1, m_menu->Open(pt, visible, enabled, a, b));
        m_menu->Update(0.0f);
        ASSERT_TRUE(m_menu->IsPopupReadyDefault());
    }
    // The centre of a layout rectangle in back-buffer pixels.
    POINT Device(const RECT& rc) const
    {
        // The layout centre is multiplied by the scale and truncated. A rectangle from 100,200 to
        // 140,220 at 800 x 600 has its centre at 120,210 and lands on 150,262.
        return {static_cast<LONG>((rc.left + rc.right) / 2.0f * m_scaleX),
                static_cast<LONG>((rc.top + rc.bottom) / 2.0f * m_scaleY)};
    }
    RECT Rect(const CPopupMenu& menu, int item) const
    {
        RECT rc{};
        // The item's normal image marks where the item lies, in layout units.
        m_man->GetRect(menu.GetItem(item)->m_hImage[POPUP_IMAGE_NORMAL], &rc);
        return rc;
    }
    // Null when the item has no sub-menu.
    CPopupMenu* Sub(int item) const { return m_menu->Popup().GetItem(item)->m_pSubMenu; }
    void MoveTo(POINT pt)
    {
        m_menu->OnMouseMove(pt);
        m_menu->Update(0.0f);
    }
    void ClickAt(POINT pt)
    {
        // Move, press and release all fall on one point before a single update, in the order a
        // window would send them.
        m_menu->OnMouseMove(pt);
        m_menu->OnLButtonDown(pt);
        m_menu->OnLButtonUp(pt);
        m_menu->Update(0.0f);
    }
    // Hovers the item until its sub-menu is open and ready.
    CPopupMenu* OpenSub(int item)
    {
        // The pointer is moved over the item's centre and updated twice. The check below expects
        // the sub-menu open and ready after the second update.
        const POINT at = Device(Rect(m_menu->Popup(), item));
        MoveTo(at);
        MoveTo(at);
        CPopupMenu* sub = Sub(item);
        // An EXPECT rather than an ASSERT lets the helper still return the pointer. Callers then
        // assert that it is not null.
        EXPECT_TRUE(sub && sub->IsOpen() && sub->IsReady());
        return sub;
    }

    DeviceHost m_host;
    // Set once the host has started, so TearDown stops only a started host.
    bool m_bHost = false;
    // Borrowed from the host and used by the look test to draw a frame.
    IDirect3DDevice8* m_device = nullptr;
    std::unique_ptr<CGMan> m_man;
    CSlgRMenu* m_menu = nullptr;
    CSlgUnit* m_unit = nullptr;
    float m_scaleX = 1.0f;
    float m_scaleY = 1.0f;
};

TEST_F(SlgRMenuTest, ChoosingGroupAttackGivesPendingThirteenAndLetsTheBattleGoOn)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    OpenFor(m_unit, {200, 150});
    // While the menu is open it holds input with its capture flags, and the clock is paused by the
    // system with pausing by the player disallowed.
    EXPECT_TRUE(m_world.Input().Holder() == m_menu->GetHandle());
    EXPECT_EQ(SLG_RMENU_CAPTURE, m_world.Input().CaptureFlags());
    EXPECT_EQ(1, m_world.Clock().IsSystemPaused());
    EXPECT_EQ(0, m_world.Clock().PauseAllowed());

    CPopupMenu* sub = OpenSub(SLG_RMENU_GROUP_ITEM);
    ASSERT_NE(sub, nullptr);
    // Item 2 of the group sub-menu is the choice that ends as pending command 13.
    ClickAt(Device(Rect(*sub, 2)));
    EXPECT_FALSE(m_menu->IsPopupOpen());
    // Choosing closes the menu, sets the pending command, marks a command issued and gives input
    // back at once.
    EXPECT_EQ(13, m_unit->Orders().nPending);
    EXPECT_EQ(1, m_unit->Command().bCommandIssued);
    EXPECT_TRUE(m_world.Input().Holder().IsNull());
    // The clock is only released on the next update after closing.
    m_menu->Update(0.0f);
    EXPECT_EQ(0, m_world.Clock().IsSystemPaused());
    EXPECT_EQ(1, m_world.Clock().PauseAllowed());
}

// Each case pairs a menu result with its pending command. Results outside the counted ranges give
// 8 here: -1, -2, 7, 0x70005, 0x80000 and 0x90002. Inside the ranges the value counts up: 0x70000
// gives 11 and 0x70004 gives 15, while 0x90000 gives 16 and 0x90001 gives 17.
TEST_F(SlgRMenuTest, ResultsMapToPendingCommands)
{
    const struct
    {
        int result;
        int command;
    } cases[] = {{0, 0},       {6, 6},       {7, 8},        {-1, 8},       {0x70000, 11}, {0x70004, 15},
                 {0x70005, 8}, {0x80000, 8}, {0x90000, 16}, {0x90001, 17}, {0x90002, 8},  {-2, 8}};
    for (const auto& c : cases)
        EXPECT_EQ(c.command, CSlgRMenu::CommandOfResult(c.result)) << std::hex << c.result;
}

TEST_F(SlgRMenuTest, ToggleWaitsForTheCloseAndEscapeLeavesTheBehaviour)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    m_unit->Behaviour().dwBehaviour = SLGBEH_SEEK;
    OpenFor(m_unit, {200, 150}, 0x3FF, 0x3FF, 1, 0);
    CPopupMenu* sub = OpenSub(SLG_RMENU_TOGGLE_ITEM);
    ASSERT_NE(sub, nullptr);
    // With the unit on SLGBEH_SEEK, the first toggle starts at state 1.
    EXPECT_EQ(1, sub->GetItem(0)->m_nToggleState);
    // Clicking a toggle flips its state and keeps the whole menu open.
    ClickAt(Device(Rect(*sub, 0)));
    EXPECT_EQ(0, sub->GetItem(0)->m_nToggleState);
    EXPECT_TRUE(m_menu->IsPopupOpen());
    EXPECT_EQ(SLGBEH_SEEK, m_unit->Behaviour().dwBehaviour) << "written only when the menu closes";

    // OnEscape returns 1 when the open menu takes the key. It closes the menu with
    // SLG_PENDING_NONE and still marks a command issued.
    EXPECT_EQ(1, m_world.OnEscape());
    EXPECT_FALSE(m_menu->IsPopupOpen());
    EXPECT_EQ(SLG_PENDING_NONE, m_unit->Orders().nPending);
    EXPECT_EQ(1, m_unit->Command().bCommandIssued);
    EXPECT_TRUE(m_world.Input().Holder().IsNull());
    // Even after the closing update, the flipped toggle is not written: Escape drops toggle
    // changes.
    m_menu->Update(0.0f);
    EXPECT_EQ(SLGBEH_SEEK, m_unit->Behaviour().dwBehaviour);
}

TEST_F(SlgRMenuTest, OutsideClickWritesNoneAndTheToggles)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    m_unit->Behaviour().dwBehaviour = SLGBEH_SEEK | SLGBEH_MOVES;
    // A pending command of 3 shows that the outside click overwrites it.
    m_unit->Orders().nPending = 3;
    OpenFor(m_unit, {200, 150}, 0x3FF, 0x3FF, 1, 0);
    CPopupMenu* sub = OpenSub(SLG_RMENU_TOGGLE_ITEM);
    ASSERT_NE(sub, nullptr);
    // Both toggles are flipped before the click outside.
    ClickAt(Device(Rect(*sub, 0)));
    ClickAt(Device(Rect(*sub, 1)));
    // (620, 20) in back-buffer pixels is a point away from the menu opened at (200, 150), and the
    // click there closes the menu.
    ClickAt({620, 20});
    EXPECT_FALSE(m_menu->IsPopupOpen());
    EXPECT_EQ(SLG_PENDING_NONE, m_unit->Orders().nPending);
    EXPECT_EQ(1, m_unit->Command().bCommandIssued);
    // Unlike Escape, an outside close writes the flipped toggles, so SLGBEH_SEEK | SLGBEH_MOVES
    // becomes SLGBEH_ENGAGE | SLGBEH_MOVES.
    EXPECT_EQ(SLGBEH_ENGAGE | SLGBEH_MOVES, m_unit->Behaviour().dwBehaviour);
}

TEST_F(SlgRMenuTest, OpensForTheUnitThatAskedAndAStaleTargetClosesWithoutWriting)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    CSlgUnit* other = MakeUnit(2, 0x1001, 0x10, 0x41);
    ASSERT_NE(other, nullptr);
    // The world's command target names another unit; the unit that asked is commanded.
    m_world.m_hud.hRingTarget = other->GetHandle();
    // The menu's own target is set before Open. Open then commands that unit and writes it over
    // the world's ring target.
    m_menu->SetTarget(m_unit->GetHandle());
    ASSERT_EQ(1, m_menu->Open({100, 100}, 0x3FF, 0x3FF, 0, 0));
    EXPECT_TRUE(m_menu->m_hTarget == m_unit->GetHandle());
    EXPECT_TRUE(m_world.m_hud.hRingTarget == m_unit->GetHandle());
    // A new target given while the menu is open is ignored.
    m_menu->SetTarget(other->GetHandle());
    EXPECT_TRUE(m_menu->m_hTarget == m_unit->GetHandle()) << "an open menu keeps its unit";

    m_unit->Orders().nPending = 5;
    // Advancing the serial within kSerialMask makes the menu's handle stale. A serial at the top
    // of the mask wraps to 0, so it no longer matches the unit either way.
    m_menu->m_hTarget.dwSerial = (m_menu->m_hTarget.dwSerial + 1) & SlgHandle::kSerialMask;
    // On the next update the stale handle closes the menu without touching the unit: pending stays
    // 5, no command is marked issued, and input is released.
    m_menu->Update(0.0f);
    EXPECT_FALSE(m_menu->IsPopupOpen());
    EXPECT_EQ(5, m_unit->Orders().nPending);
    EXPECT_EQ(0, m_unit->Command().bCommandIssued);
    EXPECT_TRUE(m_world.Input().Holder().IsNull());
    m_menu->Cancel();
    EXPECT_EQ(5, m_unit->Orders().nPending) << "a cancel while closed does nothing";
}

TEST_F(SlgRMenuTest, MenuWithoutItsItemsNeverOpens)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    // No path table: the menu is not built.
    CSlgUiPaths* paths = m_world.Services().UiPaths();
    m_world.Services().SetUiPaths(nullptr);
    SlgObjectDesc desc;
    CSlgRMenu* bare = CSlgObject::Create<CSlgRMenu>(&m_world, SLGTYPE_RINGMENU, desc);
    m_world.Services().SetUiPaths(paths);
    ASSERT_NE(bare, nullptr);
    bare->SetTarget(m_unit->GetHandle());
    // Open returns 0 and takes no input capture when the menu has no items.
    EXPECT_EQ(0, bare->Open({100, 100}, 0x3FF, 0x3FF, 0, 0));
    EXPECT_TRUE(m_world.Input().Holder().IsNull());
    // Update and Cancel on the unbuilt menu leave the unit untouched.
    bare->Update(0.0f);
    bare->Cancel();
    EXPECT_EQ(SLG_PENDING_NONE, m_unit->Orders().nPending);
    EXPECT_EQ(0, m_unit->Command().bCommandIssued);
}

// The menu opened by the bottom-right corner is pushed inside the screen and opens its sub-menu to the left;
// the 2D manager scales the layout to the back buffer, and the pointer in back-buffer pixels keeps the
// sub-menu open at any size.
class SlgRMenuLook : public SlgRMenuTest, public ::testing::WithParamInterface<std::pair<UINT, UINT>>
{};

TEST_P(SlgRMenuLook, PushedInsideWithItsSubMenuOpeningLeft)
{
    // Each size runs the same checks, and layout values stay in 640 x 480 units at both.
    const auto [width, height] = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start(width, height));
    // Repair (6) not shown, special attack (3) not possible.
    OpenFor(m_unit, {static_cast<LONG>(width - 10), static_cast<LONG>(height - 30)}, 0x3BF, 0x3B7);
    const CPopupMenu& popup = m_menu->Popup();
    RECT head{};
    RECT foot{};
    // The header's right edge at 640 and the footer's bottom at 480 show the menu pushed against
    // the layout's right and bottom edges at either size.
    m_man->GetRect(popup.m_hHeader, &head);
    m_man->GetRect(popup.m_hFooter, &foot);
    EXPECT_EQ(640, head.right);
    EXPECT_EQ(480, foot.bottom);
    // The hidden item 6 leaves no gap, since item 7 starts where item 5 ends.
    EXPECT_EQ(Rect(popup, 5).bottom, Rect(popup, 7).top);

    CPopupMenu* sub = OpenSub(SLG_RMENU_GROUP_ITEM);
    ASSERT_NE(sub, nullptr);
    RECT subHead{};
    m_man->GetRect(sub->m_hHeader, &subHead);
    const RECT parent = Rect(popup, SLG_RMENU_GROUP_ITEM);
    // The sub-menu sits one item width to the left of its parent item. A parent spanning 540 to
    // 600 puts the sub-menu header's left edge at 480.
    EXPECT_EQ(parent.left - (parent.right - parent.left), subHead.left);
    // Over the sub-menu's item 2 it stays open, item 2 lit.
    MoveTo(Device(Rect(*sub, 2)));
    MoveTo(Device(Rect(*sub, 2)));
    ASSERT_TRUE(sub->IsOpen());
    EXPECT_TRUE(m_man->IsShow(sub->GetItem(2)->m_hImage[POPUP_IMAGE_HIGHLIGHT]));

    // One frame is drawn: the manager's objects are updated with zero time and rendered, and
    // Render is expected to return 0.
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF4A6378, 1.f, 0), D3D_OK);
    m_man->UpdateObjects(0);
    EXPECT_EQ(m_man->Render(), 0u);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    const std::vector<DWORD>& frame = m_host.Frame();
    // The golden picture is chosen by width, one for each instantiated size.
    EXPECT_TRUE(d3dtest::MatchesGolden("../../Interface/golden/ring_menu_" + std::to_string(width), frame,
                                       width, height, 2));
}

// The name generator gives each instance its width, so the 800 x 600 run is named 800.
INSTANTIATE_TEST_SUITE_P(Sizes, SlgRMenuLook,
                         ::testing::Values(std::make_pair(640u, 480u), std::make_pair(800u, 600u)),
                         [](const auto& info) { return std::to_string(info.param.first); });

} // namespace

#endif
