// The sample battle played to its result with the whole HUD: the player commands through the panels and keys
// as at the window, the battle runs until the world lets go of it, and the task asks for the next screen.
#include "SlgPanelTestSupport.h"
#include "battle/units/SlgOrder.h"
#include "battle/units/SlgUnit.h"

#include <cstdio>
#include <vector>

namespace {

constexpr float kStep = 0.05f;
// The stage lasts two minutes of battle time (a frame of 0.05 s advances it by about 0.034 s); a battle still
// running well past them has hung.
constexpr int kFrameLimit = 4400;

class SlgSampleResultTest : public SlgSamplePlay
{
protected:
    SlgSampleResultTest() { m_fStep = kStep; }

    void SetUp() override
    {
        SlgSamplePlay::SetUp();
        if (HasFatalFailure())
            return;
        SkipOpening(10);
        const HudSlots& hud = World().m_hud;
        m_panels = {hud.hMapGrid, hud.hUnitList,    hud.hRingMenu, hud.hMessage, hud.hCutIn,
                    hud.hMapInfo, hud.hMachineInfo, hud.hConsole,  hud.hRadar,   hud.hTextLine};
        for (const SlgHandle& h : m_panels)
            ASSERT_TRUE(World().IsValid(h));
    }

    bool Over() const { return !m_task->IsRunning(); }

    // The panels made at the start must all live while the world does.
    void AfterUpdate() override
    {
        m_battleSeconds += World().Clock().Elapsed();
        ++m_frames;
        for (size_t p = 0; p < m_panels.size(); p++)
            if (!World().IsValid(m_panels[p]))
                m_lostPanel = static_cast<int>(p);
    }

    // The selected unit when it is an enemy, else null.
    CSlgUnit* SelectedEnemy()
    {
        CSlgUnit* u = Unit(World().m_hSelection);
        return u && !SlgIsPlayerCode(u->Identity().nUnitCode) ? u : nullptr;
    }

    // Shift+A enters the group attack for the flagship; PgDn walks the camera to the nearest enemy and a
    // click on it sends the group. False when no enemy came under the camera.
    bool GroupAttack()
    {
        m_task->OnKeyDown(VK_SHIFT, 0);
        Frames(1);
        Key('A');
        m_task->OnKeyUp(VK_SHIFT, 0);
        Frames(1);
        Key(VK_NEXT);
        Frames(20);
        CSlgUnit* enemy = SelectedEnemy();
        if (!enemy)
        {
            Key(VK_ESCAPE);
            return false;
        }
        LeftClick(At(*enemy));
        return true;
    }

    void Report(const char* what)
    {
        std::printf("[ result   ] %s after %d frames, %.2f battle seconds\n", what, m_frames,
                    static_cast<double>(m_battleSeconds));
    }

    std::vector<SlgHandle> m_panels;
    int m_lostPanel = -1;
    int m_frames = 0;
    float m_battleSeconds = 0.0f;
};

// The player sends the group against the nearest enemy again and again until the battle ends: every enemy,
// the two that arrive late too, is destroyed well before the time runs out, the panels live to the end and
// the task asks for the result screen.
TEST_F(SlgSampleResultTest, GroupAttacksDestroyEveryEnemyAndTheTaskAsksForTheResult)
{
    bool rendered = false;
    while (!Over() && m_frames < kFrameLimit)
    {
        if (World().m_nEndCode == SLGEND_CODE_RUNNING)
            GroupAttack();
        Frames(60);
        ASSERT_FALSE(HasFatalFailure());
        // A late frame with the whole HUD, while the ending picture fades in.
        if (!rendered && World().m_nEndCode != SLGEND_CODE_RUNNING && !Over())
        {
            Render();
            rendered = true;
        }
    }
    Report("won");
    ASSERT_TRUE(Over()) << "the battle did not end within " << kFrameLimit << " frames";
    EXPECT_EQ(-1, m_lostPanel);
    EXPECT_EQ(SLGEND_CODE_GENOCIDE, World().m_nEndCodeAtEnd);
    EXPECT_EQ(1, World().m_bWon);
    // Won with time to spare: the clock did not decide it.
    EXPECT_LT(m_battleSeconds, 100.0f);
    EXPECT_GT(World().Clock().RemainingTime(), 10.0f);
    EXPECT_EQ(TASK_ID_SLG_RESULT, m_screen.m_request.id);
}

// The flagship alone, sent through its ring menu against the nearest enemy while the fighters are held back
// (their seeking and engaging switched off, Shift+H to wait), is destroyed there: the battle is lost before
// the time runs out and the task asks for the game-over screen.
TEST_F(SlgSampleResultTest, TheFlagshipSentAloneIntoTheEnemyIsLostAndTheTaskAsksForTheGameOver)
{
    for (int slot = 1; slot < SLG_HUD_SLOTS; ++slot)
        if (CSlgUnit* fighter = Unit(World().m_hPlayerUnits[slot]))
        {
            fighter->SetBehaviourBit(SLGBEH_SEEK, 0);
            fighter->SetBehaviourBit(SLGBEH_ENGAGE, 0);
        }
    m_task->OnKeyDown(VK_SHIFT, 0);
    Frames(1);
    Key('H');
    m_task->OnKeyUp(VK_SHIFT, 0);
    Frames(1);
    Key('0');
    Key('0');
    Frames(60);
    CSlgUnit* flagship = Unit(World().m_hPlayerUnits[0]);
    ASSERT_NE(flagship, nullptr);
    RightClick(At(*flagship));
    ASSERT_NE(Menu(), nullptr);
    ASSERT_TRUE(Menu()->IsPopupOpen());
    LeftClick(ItemAt(2));
    Key(VK_NEXT);
    Frames(60);
    CSlgUnit* enemy = SelectedEnemy();
    ASSERT_NE(enemy, nullptr) << "no enemy came under the camera";
    LeftClick(At(*enemy));
    const auto* attack = dynamic_cast<const CSlgOrderAttack*>(flagship->Orders().pOrder);
    ASSERT_NE(attack, nullptr);
    EXPECT_EQ(enemy->GetHandle(), attack->GetTarget());

    const SlgHandle flagshipHandle = flagship->GetHandle();
    float lostAt = -1.0f;
    while (!Over() && m_frames < kFrameLimit)
    {
        Frames(20);
        ASSERT_FALSE(HasFatalFailure());
        if (lostAt < 0.0f && !World().IsValid(flagshipHandle))
            lostAt = m_battleSeconds;
    }
    Report("lost");
    ASSERT_TRUE(Over()) << "the battle did not end within " << kFrameLimit << " frames";
    EXPECT_EQ(-1, m_lostPanel);
    EXPECT_EQ(SLGEND_CODE_DEFEAT, World().m_nEndCodeAtEnd);
    EXPECT_EQ(0, World().m_bWon);
    EXPECT_GT(lostAt, 0.0f);
    EXPECT_LT(lostAt, 90.0f);
    EXPECT_GT(World().Clock().RemainingTime(), 10.0f);
    EXPECT_EQ(TASK_ID_GAMEOVER, m_screen.m_request.id);
}

// Left to themselves the units do not lose the flagship: the fighters seek the enemy out and engage it
// without orders, so a player who has not yet learnt to give any is not beaten before the time limit.
TEST_F(SlgSampleResultTest, WithoutOrdersTheFlagshipHoldsUntilTheTimeLimit)
{
    while (!Over() && m_frames < kFrameLimit)
    {
        Frames(60);
        ASSERT_FALSE(HasFatalFailure());
    }
    Report("left alone");
    ASSERT_TRUE(Over()) << "the battle did not end within " << kFrameLimit << " frames";
    EXPECT_NE(SLGEND_CODE_DEFEAT, World().m_nEndCodeAtEnd);
    EXPECT_GT(World().m_nLeadDurability, 0);
    EXPECT_EQ(1, World().m_bWon);
}

} // namespace
