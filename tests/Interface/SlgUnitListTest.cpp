// The unit list beside a headless world on a 2D manager with the sample game's list pictures: its rows by
// the units present, the portraits and warnings by durability, energy and gauge, the bars, the clicks on a
// row and its stepping aside for the map-info panel. Then the list and the message window in the running
// sample battle, drawn.
#include "battle/interface/SlgUnitList.h"
#include "SlgPanelTestSupport.h"
#include "SlgSampleBattleTask.h"
#include "battle/interface/SlgHud.h"
#include "battle/interface/SlgMessageWindow.h"
#include "battle/screen/SlgTask.h"
#include "battle/units/SlgOrder.h"
#include "battle/units/SlgUnitClasses.h"
#include "battle/world/BattlePool.h"
#include "battle/world/SlgCamera.h"
#include "battle/world/ui/SlgUiPaths.h"

#include "UnitTestSupport.h"
#include "d3d_support.h"

#include "frame/DetachedScreen.h"
#include "frame/state/GameState.h"

#include "Orn2DGrp/CGMan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace unittest;
using L = CSlgUnitList;

// The map-info panel as the list sees it: open or not.
using MapInfo = paneltest::OpenFlagPanel;

class SlgUnitListTest : public paneltest::WithManager<SlgUnitTest>
{
protected:
    void SetUp() override
    {
        WithManager::SetUp();
        if (HasFatalFailure())
            return;
        UseSampleUiPaths();
        m_world.Services().SoundSettings().bEffectsOff = 1;
        m_world.m_pBattleCamera = new CSlgCamera(SlgCameraInit{&m_world, XMath::Vector3(0, 0, -1000), {}});
        m_world.m_pMapCamera = new CSlgCamera(SlgCameraInit{&m_world, XMath::Vector3(0, 0, -1000), {}});
        m_info = CSlgEntity::Create<MapInfo>(&m_world, SLGTYPE_INFOPANEL);
        ASSERT_NE(m_info, nullptr);
        m_world.m_hud.hMapInfo = m_info->GetHandle();
    }

    // Player unit of row `row` with full gauges, in the world's unit slot.
    CSlgUnit* Player(int row)
    {
        CSlgUnit* unit =
            MakeUnit(static_cast<uint16_t>(row + 1), static_cast<uint16_t>(0x1000 + row), 0x10, 0x40);
        EXPECT_NE(unit, nullptr);
        if (!unit)
            return nullptr;
        unit->Gauges().nMaxDurability = unit->Gauges().nDurability = unit->Gauges().nShownDurability = 1000;
        unit->Gauges().nMaxEnergy = unit->Gauges().nEnergy = unit->Gauges().nShownEnergy = 1000;
        unit->Gauges().nGauge = unit->Gauges().nShownGauge = 0;
        unit->SetRoutine(&CSlgUnit::IdleRoutine);
        m_world.m_hPlayerUnits[row] = unit->GetHandle();
        return unit;
    }
    L* MakeList()
    {
        SlgObjectDesc desc;
        m_list = CSlgObject::Create<L>(&m_world, SLGTYPE_UNITLIST, desc);
        EXPECT_NE(m_list, nullptr);
        m_world.m_hud.hUnitList = desc.hWritten;
        return m_list;
    }
    bool Shown(int row, int picture) { return m_man->IsShow(m_list->m_hPic[row][picture]) != 0; }
    // The shown pictures of a row among the thirteen, as a bit set.
    unsigned ShownSet(int row)
    {
        unsigned bits = 0;
        for (int k = 0; k < L::kPictures; k++)
            if (m_list->m_hPic[row][k] && Shown(row, k))
                bits |= 1u << k;
        return bits;
    }
    // Heights of a row's three bars in one bar object.
    void BarHeights(int which, int row, float out[3])
    {
        tagVSprite* v = m_man->LockPrimeVertex(m_list->m_hBars[which], TRUE);
        ASSERT_NE(v, nullptr);
        for (int bar = 0; bar < 3; bar++)
        {
            const tagVSprite* q = v + (row * 3 + bar) * 6;
            out[bar] = q[2].y - q[0].y;
            EXPECT_EQ(q[2].y, static_cast<float>(312 + 30 * row));
            EXPECT_EQ(q[0].x, static_cast<float>(L::kBarX[bar]));
            EXPECT_EQ(q[1].x - q[0].x, 2.0f);
        }
        m_man->LockPrimeVertex(m_list->m_hBars[which], FALSE);
    }

    MapInfo* m_info = nullptr;
    L* m_list = nullptr;
};

TEST_F(SlgUnitListTest, RowsArePresentForThePlayerUnitsThatExistAtConstruction)
{
    ASSERT_TRUE(Player(0) && Player(1) && Player(3));
    ASSERT_NE(MakeList(), nullptr);
    const int present[6] = {1, 1, 0, 1, 0, 0};
    for (int row = 0; row < 6; row++)
    {
        EXPECT_EQ(m_list->m_bPresent[row], present[row]) << row;
        EXPECT_EQ(m_list->m_hPic[row][L::PIC_HEALTHY] != nullptr, present[row] == 1) << row;
    }
    EXPECT_EQ(ShownSet(0), 1u);
    EXPECT_EQ(m_list->m_hPic[0][L::PIC_GAUGE_READY], nullptr); // row 0 has no gauge picture
    ASSERT_NE(m_list->m_hFrame, nullptr);
    EXPECT_FALSE(m_man->IsShow(m_list->m_hFrame));
    // The energy warnings of row 3 lie three rows below row 0's.
    RECT a{}, b{};
    m_man->GetRect(m_list->m_hPic[0][L::PIC_ENERGY_LOW], &a);
    m_man->GetRect(m_list->m_hPic[3][L::PIC_ENERGY_LOW], &b);
    EXPECT_EQ(b.top - a.top, 90);
    EXPECT_EQ(b.left, a.left);
    // A unit made later gets no row.
    Player(2);
    m_list->Update(0.0f);
    EXPECT_EQ(ShownSet(2), 0u);
}

// Durability picks the portrait (above 50 %, above 25 %, else critical with its warning), energy the
// warning (empty before low), the gauge the ready picture; a unit without maxima warns of nothing.
TEST_F(SlgUnitListTest, StatusPicturesFollowDurabilityEnergyAndGauge)
{
    CSlgUnit* unit = Player(1);
    ASSERT_NE(unit, nullptr);
    ASSERT_NE(MakeList(), nullptr);
    struct Case
    {
        uint32_t durability, maxDurability, energy, maxEnergy, gauge;
        int state;
        unsigned shown;
    } const cases[] = {
        {1000, 1000, 1000, 1000, 0, 0, 1u << 0 | 1u << 12},
        {501, 1000, 1000, 1000, 99, 0, 1u << 0 | 1u << 12},
        {500, 1000, 249, 1000, 100, 2, 1u << 2 | 1u << 8 | 1u << 10 | 1u << 12},
        {251, 1000, 0, 1000, 0, 2, 1u << 2 | 1u << 9 | 1u << 12},
        {250, 1000, 1000, 1000, 200, 4, 1u << 4 | 1u << 10 | 1u << 11 | 1u << 12},
        {0, 1000, 1, 100000, 0, 4, 1u << 4 | 1u << 9 | 1u << 11 | 1u << 12},
        {5, 0, 5, 0, 0, 0, 1u << 0 | 1u << 12},
    };
    for (const Case& c : cases)
    {
        unit->Gauges().nDurability = c.durability;
        unit->Gauges().nMaxDurability = c.maxDurability;
        unit->Gauges().nEnergy = c.energy;
        unit->Gauges().nMaxEnergy = c.maxEnergy;
        unit->Gauges().nGauge = c.gauge;
        m_list->Update(0.0f);
        EXPECT_EQ(m_list->m_nState[1], c.state) << c.durability << "/" << c.maxDurability;
        EXPECT_EQ(ShownSet(1), c.shown) << c.durability << "/" << c.maxDurability << " " << c.energy;
    }
}

TEST_F(SlgUnitListTest, ALostUnitShowsTheLostPicture)
{
    CSlgUnit* unit = Player(2);
    ASSERT_NE(unit, nullptr);
    unit->Gauges().nDurability = 100;
    unit->Gauges().nEnergy = 0;
    unit->Gauges().nGauge = 100;
    ASSERT_NE(MakeList(), nullptr);
    m_list->Update(0.0f);
    ASSERT_NE(ShownSet(2), 1u << 6 | 1u << 12);
    m_world.m_hPlayerUnits[2] = SLG_NULL_HANDLE;
    m_list->Update(0.0f);
    EXPECT_EQ(m_list->m_nState[2], L::STATE_LOST);
    EXPECT_EQ(ShownSet(2), 1u << 6 | 1u << 12);
    float bars[3];
    BarHeights(0, 2, bars);
    EXPECT_EQ(bars[0], 0.0f);
    EXPECT_EQ(bars[2], 0.0f);
}

// Yellow bars the present values, red the displayed ones; ratios outside [0, 1] are held to it and row 0
// has no gauge bar.
TEST_F(SlgUnitListTest, BarsShowClampedRatiosOfPresentAndDisplayedValues)
{
    CSlgUnit* lead = Player(0);
    CSlgUnit* unit = Player(1);
    ASSERT_TRUE(lead && unit);
    ASSERT_NE(MakeList(), nullptr);
    unit->Gauges().nDurability = 500;
    unit->Gauges().nShownDurability = 750;
    unit->Gauges().nEnergy = 250;
    unit->Gauges().nShownEnergy = 5000; // above its maximum
    unit->Gauges().nGauge = 150;
    unit->Gauges().nShownGauge = 40;
    lead->Gauges().nGauge = 100;
    lead->Gauges().nMaxEnergy = 0;
    m_list->Update(0.0f);
    EXPECT_TRUE(m_man->IsShow(m_list->m_hBars[0]));
    EXPECT_EQ(m_man->GetPriority(m_list->m_hBars[0]), m_man->GetPriority(m_list->m_hFrame) + 2);
    EXPECT_EQ(m_man->GetPriority(m_list->m_hBars[1]), m_man->GetPriority(m_list->m_hFrame) + 1);
    float yellow[3], red[3], lead3[3];
    BarHeights(0, 1, yellow);
    BarHeights(1, 1, red);
    BarHeights(0, 0, lead3);
    EXPECT_FLOAT_EQ(yellow[0], 10.0f);
    EXPECT_FLOAT_EQ(yellow[1], 5.0f);
    EXPECT_FLOAT_EQ(yellow[2], 20.0f);
    EXPECT_FLOAT_EQ(red[0], 15.0f);
    EXPECT_FLOAT_EQ(red[1], 20.0f);
    EXPECT_FLOAT_EQ(red[2], 8.0f);
    EXPECT_FLOAT_EQ(lead3[0], 20.0f);
    EXPECT_FLOAT_EQ(lead3[1], 0.0f);
    EXPECT_FLOAT_EQ(lead3[2], 0.0f);
    EXPECT_EQ(L::Ratio(3, 0), 0.0f);
    EXPECT_EQ(L::Ratio(0xFFFFFFFFu, 1), 1.0f);
}

// Hover, then a click commands the unit (with the frame on its row), a click on the commanded unit and a
// double click make the cameras follow it, a right click opens its command menu.
TEST_F(SlgUnitListTest, ClicksCommandFollowAndOpenTheMenu)
{
    CSlgUnit* lead = Player(0);
    CSlgUnit* unit = Player(2);
    ASSERT_TRUE(lead && unit);
    ASSERT_NE(MakeList(), nullptr);
    m_list->Update(0.0f);
    m_world.Input().m_hHudUnderMouse = m_list->m_hPic[2][L::PIC_HEALTHY];
    m_list->Update(0.0f);
    EXPECT_EQ(m_list->m_nState[2], 1);
    EXPECT_EQ(ShownSet(2) & 0x3Fu, 1u << 1);
    EXPECT_EQ(unit->Command().bQueried, 1);
    EXPECT_EQ(lead->Command().bQueried, 0);
    // The hover picture itself keeps the row hovered.
    m_world.Input().m_hHudUnderMouse = m_list->m_hPic[2][1];
    m_world.Input().PressLeft();
    m_list->Update(0.0f);
    EXPECT_EQ(m_world.Input().LeftClick(), 0);
    EXPECT_TRUE(m_world.m_hud.hRingTarget == unit->GetHandle());
    EXPECT_TRUE(m_world.m_hSelection.IsNull());
    m_list->Update(0.0f);
    ASSERT_TRUE(m_man->IsShow(m_list->m_hFrame));
    RECT rc{};
    m_man->GetRect(m_list->m_hFrame, &rc);
    EXPECT_EQ(rc.top, m_list->m_nFrameY + 60);

    m_world.Input().PressLeft();
    m_list->Update(0.0f);
    EXPECT_TRUE(m_world.m_hSelection == unit->GetHandle());

    // Double click on the lead's row.
    m_world.Input().m_hHudUnderMouse = m_list->m_hPic[0][L::PIC_HEALTHY];
    m_world.Input().PressDouble();
    m_list->Update(0.0f);
    EXPECT_EQ(m_world.Input().DoubleClick(), 0);
    EXPECT_TRUE(m_world.m_hSelection == lead->GetHandle());
    EXPECT_EQ(unit->Command().bQueried, 0);

    m_world.Input().m_hHudUnderMouse = m_list->m_hPic[2][L::PIC_HEALTHY];
    m_world.Input().PressRight();
    m_list->Update(0.0f);
    EXPECT_EQ(m_world.Input().RightClick(), 0);
    EXPECT_TRUE(m_world.m_hud.hRingTarget == unit->GetHandle());
    EXPECT_TRUE(unit->Routine() == &CSlgUnit::OpenCommandMenu);

    // Away from the list nothing is taken.
    m_world.Input().m_hHudUnderMouse = nullptr;
    m_world.Input().PressLeft();
    m_list->Update(0.0f);
    EXPECT_EQ(m_world.Input().LeftClick(), 1);
    EXPECT_EQ(m_list->m_nState[2], 0);
}

TEST_F(SlgUnitListTest, TheMapInfoPanelPutsTheListAsideAndItsClicksAreNotTaken)
{
    CSlgUnit* unit = Player(1);
    ASSERT_NE(unit, nullptr);
    ASSERT_NE(MakeList(), nullptr);
    m_world.m_hud.hRingTarget = unit->GetHandle();
    m_list->Update(0.0f);
    ASSERT_TRUE(m_man->IsShow(m_list->m_hFrame));
    const unsigned before = ShownSet(1);
    m_info->m_bOpen = 1;
    m_list->Update(0.0f);
    EXPECT_EQ(m_list->m_bHidden, 1);
    EXPECT_NE(m_man->GetState(m_list->m_hPic[1][L::PIC_PLATE], GOBJ_STATE_EFFECT), 0u);
    EXPECT_NE(m_man->GetState(m_list->m_hFrame, GOBJ_STATE_EFFECT), 0u);
    m_world.Input().m_hHudUnderMouse = m_list->m_hPic[1][L::PIC_HEALTHY];
    m_world.Input().PressRight();
    m_list->Update(0.0f);
    EXPECT_EQ(m_world.Input().RightClick(), 1);
    EXPECT_FALSE(unit->Routine() == &CSlgUnit::OpenCommandMenu);
    m_world.Input().TakeRightClick();
    m_world.Input().m_hHudUnderMouse = nullptr;
    m_info->m_bOpen = 0;
    m_list->Update(0.0f);
    EXPECT_EQ(m_list->m_bHidden, 0);
    EXPECT_EQ(ShownSet(1), before);
    EXPECT_TRUE(m_man->IsShow(m_list->m_hFrame));
}

// Which row units may take the order the command target is entering, by the two side words.
TEST(SlgUnitListTargets, OrderTargetsFollowTheSideWords)
{
    struct Case
    {
        int order;
        uint16_t target, row, code;
        int ok;
    } const cases[] = {
        {SLGORDER_ATTACK, 0x10, 0x20, 0x2000, 1},  {SLGORDER_ATTACK, 0x10, 0x10, 0x1001, 0},
        {SLGORDER_SPECIAL, 0x10, 0x30, 0x3000, 0}, {SLGORDER_GROUP_ATTACK, 0x10, 0x20, 0x2000, 1},
        {SLGORDER_ESCORT, 0x10, 0x10, 0x1002, 1},  {SLGORDER_GROUP_ESCORT, 0x10, 0x30, 0x1002, 1},
        {SLGORDER_ESCORT, 0x10, 0x20, 0x2000, 0},  {SLGORDER_REPAIR, 0x10, 0x10, 0x1004, 1},
        {SLGORDER_REPAIR, 0x10, 0x10, 0x1000, 0},  {SLGORDER_REPAIR, 0x10, 0x10, 0x1005, 0},
        {SLGORDER_REPAIR, 0x10, 0x10, 0x1F03, 1},  {SLGORDER_MOVE, 0x10, 0x20, 0x2000, 0},
        {SLGORDER_ATTACK, 0x90, 0x20, 0x2000, 0},  {SLGORDER_ATTACK, 0x10, 0x81, 0x2000, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSlgUnitList::QualifiesAsTarget(c.order, c.target, c.row, c.code), c.ok)
            << c.order << " " << c.target << " " << c.row << " " << c.code;
}

// The sample battle on a device, as the game runs it, with the two panels made once it runs.
class SlgSampleListTest : public SlgSamplePlay
{
protected:
    void SetUp() override
    {
        SlgSamplePlay::SetUp();
        if (HasFatalFailure())
            return;
        Frames(30);
        // The opening cut-in is skipped: the battle is the player's.
        m_task->OnKeyDown(VK_ESCAPE, 0);
        Frames(1);
        m_task->OnKeyUp(VK_ESCAPE, 0);
        Frames(30);
    }
};

// A click on a row of the list commands that heroine; her line then shows in the message window with her
// face, above the battle.
TEST_F(SlgSampleListTest, AClickOnARowCommandsTheUnitAndItsLineShowsInTheWindow)
{
    CSlgWorld& w = World();
    // Made here unless the battle's HUD has made them already.
    auto* list = dynamic_cast<CSlgUnitList*>(w.Lookup(w.m_hud.hUnitList));
    if (!list)
    {
        SlgObjectDesc desc;
        list = CSlgObject::Create<CSlgUnitList>(&w, SLGTYPE_UNITLIST, desc);
        w.m_hud.hUnitList = desc.hWritten;
    }
    ASSERT_NE(list, nullptr);
    auto* window = dynamic_cast<CSlgMessageWindow*>(w.Lookup(w.m_hud.hMessage));
    if (!window)
    {
        SlgObjectDesc desc;
        window = CSlgObject::Create<CSlgMessageWindow>(&w, SLGTYPE_HUDTEXT, desc);
        w.m_hud.hMessage = desc.hWritten;
    }
    ASSERT_NE(window, nullptr);
    Frames(2);
    // The flagship and the five fighters of the sample fill every row.
    for (int row = 0; row < 6; row++)
        EXPECT_EQ(list->m_bPresent[row], 1) << row;

    CSlgUnit* heroine = dynamic_cast<CSlgUnit*>(w.Lookup(w.m_hPlayerUnits[2]));
    ASSERT_NE(heroine, nullptr);
    RECT rc{};
    ASSERT_TRUE(w.Services().GMan()->GetRect(list->m_hPic[2][CSlgUnitList::PIC_HEALTHY], &rc));
    const POINT pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    Hover(pt);
    EXPECT_EQ(list->m_nState[2] & 1, 1);
    m_task->OnLButtonDown(MK_LBUTTON, pt);
    Frames(1);
    m_task->OnLButtonUp(0, pt);
    Frames(2);
    EXPECT_TRUE(w.m_hud.hRingTarget == heroine->GetHandle());

    heroine->Gauges().nDurability = heroine->Gauges().nMaxDurability / 3;
    heroine->Say(0);
    Frames(12);
    EXPECT_EQ(window->m_bShown, 1);
    EXPECT_NE(window->m_hFace, nullptr);
    Render();
    EXPECT_TRUE(d3dtest::MatchesGolden("../../Interface/golden/sample_unit_list_message", m_frame,
                                       m_frameWidth, m_frameHeight, 2));
}

} // namespace
