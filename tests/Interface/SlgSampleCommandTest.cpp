// The sample battle commanded by the player: the battle task over the game folder on a device, with the
// game's unit classes and HUD, fed mouse and keys as the window would feed them.
#include "SlgPanelTestSupport.h"
#include "SlgSampleBattleTask.h"
#include "battle/interface/SlgHud.h"
#include "battle/interface/SlgRMenu.h"
#include "battle/units/SlgOrder.h"
#include "battle/units/SlgUnit.h"
#include "battle/units/SlgUnitClasses.h"
#include "battle/world/BattlePool.h"
#include "battle/world/task/SlgTask.h"
#include "d3d_support.h"

#include "frame/DetachedScreen.h"
#include "frame/state/GameState.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class SlgSampleCommandTest : public SlgSamplePlay
{
protected:
    void SetUp() override
    {
        SlgSamplePlay::SetUp();
        if (HasFatalFailure())
            return;
        SkipOpening(30);
    }
};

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
    EXPECT_EQ(1, w.m_bSystemPause);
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
    auto* attack = dynamic_cast<CSlgOrderAttack*>(heroine->m_pOrder);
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

} // namespace
