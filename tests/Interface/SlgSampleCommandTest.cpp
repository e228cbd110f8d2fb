// The sample battle commanded by the player: the battle task over the game folder on a device, with the
// game's unit classes and HUD, fed mouse and keys as the window would feed them.
#include "SlgPanelTestSupport.h"
#include "SlgSampleBattleTask.h"
#include "battle/interface/SlgHud.h"
#include "battle/interface/SlgRMenu.h"
#include "battle/screen/SlgTask.h"
#include "battle/units/SlgOrder.h"
#include "battle/units/SlgUnit.h"
#include "battle/units/SlgUnitClasses.h"
#include "battle/world/BattlePool.h"
#include "battle/world/SlgCamera.h"
#include "d3d_support.h"

#include "frame/DetachedScreen.h"
#include "frame/state/GameState.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using SlgSampleCommandTest = SlgSampleRunning;

// Key 1 twice brings the camera to the first heroine; a right click on her opens the ring menu, attack goes
// under input, PgDn walks the camera to the nearest enemy and a click on it gives her the attack order.
TEST_F(SlgSampleCommandTest, RingMenuAttackOnAnEnemyGivesTheAttackOrderOnItsHandle)
{
    CSlgWorld& w = World();
    ASSERT_NE(Menu(), nullptr);
    CSlgUnit* heroine = Unit(w.m_hPlayerUnits[1]);
    ASSERT_NE(heroine, nullptr);
    Key('1');
    Key('1');
    Frames(90);
    EXPECT_TRUE(w.m_hSelection == heroine->GetHandle());

    RightClick(At(*heroine));
    ASSERT_TRUE(Menu()->IsPopupOpen());
    EXPECT_EQ(1, w.Clock().IsSystemPaused());
    Render();
    EXPECT_TRUE(d3dtest::MatchesGolden("../../Interface/golden/sample_ring_menu", m_frame, m_frameWidth,
                                       m_frameHeight, 2));

    LeftClick(ItemAt(2));
    EXPECT_FALSE(Menu()->IsPopupOpen());
    ASSERT_EQ(SLGORDER_ATTACK, heroine->GetInputOrderType());

    Key(VK_NEXT);
    Frames(60);
    CSlgUnit* enemy = dynamic_cast<CSlgUnit*>(w.Lookup(w.m_hSelection));
    ASSERT_NE(enemy, nullptr);
    EXPECT_NE(enemy, heroine);
    EXPECT_TRUE(w.m_hud.hRingTarget == heroine->GetHandle());

    LeftClick(At(*enemy));
    EXPECT_EQ(SLGORDER_NONE, heroine->GetInputOrderType());
    auto* attack = dynamic_cast<CSlgOrderAttack*>(heroine->Orders().pOrder);
    ASSERT_NE(attack, nullptr);
    EXPECT_TRUE(attack->GetTarget() == enemy->GetHandle());
}

// Escape cancels a ring menu without a command and leaves the game menu shut; Shift+A puts a group attack
// under input for the flagship.
TEST_F(SlgSampleCommandTest, EscapeCancelsTheMenuAndShiftAEntersAGroupAttack)
{
    CSlgWorld& w = World();
    CSlgUnit* heroine = Unit(w.m_hPlayerUnits[2]);
    ASSERT_NE(heroine, nullptr);
    Key('2');
    Key('2');
    Frames(90);
    RightClick(At(*heroine));
    ASSERT_TRUE(Menu()->IsPopupOpen());
    Key(VK_ESCAPE);
    EXPECT_FALSE(Menu()->IsPopupOpen());
    EXPECT_EQ(SLGORDER_NONE, heroine->GetInputOrderType());
    EXPECT_EQ(TASK_ID_NONE, m_screen.m_request.id);

    CSlgUnit* flagship = Unit(w.m_hPlayerUnits[0]);
    ASSERT_NE(flagship, nullptr);
    m_task->OnKeyDown(VK_SHIFT, 0);
    Frames(1);
    Key('A');
    m_task->OnKeyUp(VK_SHIFT, 0);
    Frames(2);
    EXPECT_EQ(SLGORDER_GROUP_ATTACK, flagship->GetInputOrderType());
}

// The map view sees the whole battle area from the map camera: the grid lies on the screen and every unit
// stands inside it, where the battle view's far plane would have cut them all away.
TEST_F(SlgSampleCommandTest, MapViewShowsTheGridAndTheUnits)
{
    CSlgWorld& w = World();
    Key('C');
    Frames(60);
    ASSERT_EQ(1, w.m_bMapView);
    Render();
    int grid = 0;
    for (const DWORD c : m_frame)
    {
        const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        if (g > 20 && g > 2 * r && g > 2 * b)
            grid++;
    }
    EXPECT_GT(grid, 2000) << "the green grid covers the area";
    for (const SlgHandle& h : w.m_hPlayerUnits)
        if (const CSlgUnit* unit = Unit(h))
        {
            const POINT p = At(*unit);
            EXPECT_TRUE(p.x > 0 && p.x < 640 && p.y > 0 && p.y < 480) << p.x << "," << p.y;
        }
    EXPECT_TRUE(d3dtest::MatchesGolden("../../Interface/golden/sample_map_view", m_frame, m_frameWidth,
                                       m_frameHeight, 2));
    Key('C');
    Frames(30);
    EXPECT_EQ(0, w.m_bMapView);
}

// The battle begins on the player's side: the opening scene, skipped or not, leaves a player unit selected
// and commanded, with the camera close enough to see it.
TEST_F(SlgSampleCommandTest, BattleBeginsOnAPlayerUnitInView)
{
    CSlgWorld& w = World();
    const CSlgUnit* selected = Unit(w.m_hSelection);
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(0x1000, selected->GetUnitCode() & 0xF000);
    EXPECT_TRUE(w.m_hud.hRingTarget == w.m_hSelection);
    ASSERT_NE(w.m_pCamera, nullptr);
    EXPECT_LT(w.m_pCamera->m_fDistance, 1000.0f);
}

// A click on a row of the unit list, press and release within one frame, picks that unit for commands; a
// right click on another side's unit opens no menu and leaves the battle running.
TEST_F(SlgSampleCommandTest, QuickClicksReachTheUnitListAndEnemiesHaveNoMenu)
{
    CSlgWorld& w = World();
    const POINT row2{60, 312 + 30 * 2 - 10};
    Hover(row2);
    m_task->OnLButtonDown(MK_LBUTTON, row2);
    m_task->OnLButtonUp(0, row2);
    Frames(3);
    EXPECT_TRUE(w.m_hud.hRingTarget == w.m_hPlayerUnits[2]);

    CSlgUnit* enemy = nullptr;
    for (CSlgEntity* o = w.Lookup(w.FirstEntityOfGroup(4)); o && o != w.m_pTail && o != SLG_LIST_END;
         o = o->GetNext())
        if (auto* unit = dynamic_cast<CSlgUnit*>(o); unit && (unit->GetUnitCode() & 0xF000) == 0x2000)
        {
            enemy = unit;
            break;
        }
    ASSERT_NE(enemy, nullptr);
    w.SelectObject(enemy->GetHandle(), 0);
    Frames(60);
    RightClick(At(*enemy));
    EXPECT_FALSE(Menu()->IsPopupOpen());
    EXPECT_EQ(0, w.Clock().IsSystemPaused());
}

} // namespace
