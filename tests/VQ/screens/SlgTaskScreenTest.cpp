// The battle task over the sample game: the loading screen with its bar, the stage once it runs, and the
// way on when the battle's time is up. The loader runs one step a frame here, so that the bar stands at the
// same place in every run.
#include "ScreenFixture.h"
#include "battle/screen/SlgTask.h"
#include "battle/units/SlgUnitClasses.h"
#include "battle/world/SlgWorld.h"
#include "battle/world/load/SlgLoad.h"

#include <gtest/gtest.h>

namespace {

class SteppedSlgTask : public CSlgTask
{
public:
    // The stage's units are the game's own classes, as in the program.
    SteppedSlgTask(CGameFrame* frame, IScreenFrame* screen) : CSlgTask(frame, screen)
    {
        SlgInstallUnitFactory(World());
    }

protected:
    ErrorCode RunLoader() override
    {
        CSlgWorld& world = World();
        if (world.m_pLoader == nullptr && !world.m_bLoaded)
            world.m_pLoader = new CSlgLoader(world);
        if (world.m_pLoader)
            world.m_pLoader->EndSlice();
        return CSlgTask::RunLoader();
    }
};

[[maybe_unused]] const bool kSlgRegistered = ScreenTaskTest::RegisterScreen(
    TASK_ID_SLG, [](IScreenFrame* screen) -> CTask* { return new SteppedSlgTask(nullptr, screen); });

constexpr int32_t kSampleMap = 0x0101;

class SlgTaskScreenTest : public ScreenTaskTest
{
protected:
    void SetUp() override
    {
        ScreenTaskTest::SetUp();
        Real({TASK_ID_SLG});
        UseGameSize();
        m_state->settings[SETTING_COLOR_DEPTH] = 32;
        m_state->story.SetHeroineCount(5);
    }

    CSlgTask* Battle() const { return dynamic_cast<CSlgTask*>(Entry()->task); }

    void RenderBattle() { Render(); }
};

TEST_F(SlgTaskScreenTest, LoadingScreenThenTheRunningStageThenTheResultScreen)
{
    ASSERT_EQ(Start(TASK_ID_SLG, TASK_MODE_REPLACE, kSampleMap), 0);
    ASSERT_NE(Battle(), nullptr);
    EXPECT_TRUE(Battle()->IsLoading());
    for (int i = 0; i < 12; ++i)
        ASSERT_EQ(Frame(), 0);
    ASSERT_TRUE(Battle()->IsLoading());
    RenderBattle();
    Snapshot("ORN_SCREENSHOTS", "slg_loading");
    EXPECT_TRUE(MatchesGolden("slg_loading"));

    ASSERT_TRUE(RunUntil([&] { return Battle()->IsRunning(); }, 60.0));
    EXPECT_EQ(Pending().id, 0);
    // The set-up has started play, and the first frames have placed the stage's lights.
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(Frame(), 0);
    CSlgWorld& world = Battle()->World();
    EXPECT_EQ(world.Clock().IsTimeFrozen(), 0);
    EXPECT_EQ(world.Clock().IsInputBlocked(), 0);
    RenderBattle();
    Snapshot("ORN_SCREENSHOTS", "slg_stage");
    EXPECT_TRUE(MatchesGolden("slg_stage"));

    // Time up with the flagship alive: won, and the result screen comes next.
    world.Clock().SetRemainingTime(0.2f);
    world.m_fEndCheckTime = world.m_fEndCheckInterval;
    ASSERT_TRUE(RunUntil([&] { return Pending().id != 0; }, 30.0));
    EXPECT_EQ(Pending(), (TaskRequest{TASK_ID_SLG_RESULT, TASK_MODE_REPLACE, TASK_CMD_INIT, 0}));
    EXPECT_EQ(m_state->story.result.anValue[3], 120); // the time limit, in seconds
}

} // namespace
