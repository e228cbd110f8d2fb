// The adventure screen: scene changes, faces, covers, flashes, shakes, background moves, button-set
// pictures and leaving, on the virtual clock.
#include "AdvFixture.h"

namespace {

class AdvScreenTest : public AdvScreenFixture
{};

TEST_F(AdvScreenTest, SceneChangeShowsTheBackgroundAndTheFacesOfItsSlots)
{
    ASSERT_NO_FATAL_FAILURE(Begin({"\\SceneChg(0,1,0,0,1,0,2)"}));
    ASSERT_GE(TickUntil([&] { return Probe()->ended; }, 1.0), 0);
    EXPECT_EQ(Draw().GetMode(), ESK_MODE_READ);
    EXPECT_EQ(Draw().GetBackgroundNumber(), 1);
    EXPECT_EQ(Draw().GetFaceNumber(0), 1);
    EXPECT_EQ(Draw().GetFaceNumber(1), 0);
    EXPECT_EQ(Draw().GetFaceNumber(2), 2);
    EXPECT_EQ(Rect(Draw().GetFace(0)).left, kFaceX - 160);
    EXPECT_EQ(Rect(Draw().GetFace(2)).left, kFaceX + 160);
    EXPECT_NE(Draw().GetPlacePicture(), nullptr);

    Render();
    EXPECT_TRUE(Near(At(20, 100), kBg1)) << Hex(At(20, 100));
    EXPECT_TRUE(Near(At(kFaceX - 160 + 40, kFaceY + 80), kFace1)) << Hex(At(kFaceX - 120, kFaceY + 80));
    EXPECT_TRUE(Near(At(kFaceX + 40, kFaceY + 80), kBg1)) << "no face in the centre";
    EXPECT_TRUE(Near(At(kFaceX + 160 + 40, kFaceY + 80), kFace2));
}

// Without its tables the screen still runs; what needs them fails with its own code when it is asked for.
TEST_F(AdvScreenTest, WithoutItsTablesTheScreenRunsAndReportsWhatItCannotShow)
{
    m_bTables = false;
    ASSERT_NO_FATAL_FAILURE(Launch(
        {"\\Face(1,1,0,0)", "\\RatWait(0,1)", "\\SceneChg(0,0,0,0,1,0,0)", "\\SceneChg(0,1,0,0,0,0,0)"}));
    LONG result = m_lFirst;
    for (int i = 0; i < 10 && result == 0; ++i)
        result = Tick();
    EXPECT_EQ(result, ESKDRAW_ERR_BACKGROUND);
    EXPECT_EQ(Draw().GetFace(0), nullptr);
}

// A fade to black, the new scene, a fade back: 600 ms each, or 1 ms each with the screen effects off.
TEST_F(AdvScreenTest, SceneChangeFromAShownBackgroundFadesOutAndBackIn)
{
    struct Case
    {
        const char* name;
        int32_t effects;
        double least, most;
    };
    for (const Case& c : {Case{"effects on", 1, 1.15, 1.35}, Case{"effects off", 0, 0.0, 0.1}})
    {
        SCOPED_TRACE(c.name);
        m_state->settings[SETTING_SCREEN_EFFECTS] = c.effects;
        ASSERT_NO_FATAL_FAILURE(Begin({"\\SceneChg(0,1,0,0,0,0,0)", "\\SceneChg(1,2,0,0,0,1,0)"}));
        ASSERT_GE(TickUntil([&] { return Draw().GetBackgroundNumber() == 1; }, 0.5), 0);
        ASSERT_GE(TickUntil([&] { return Draw().GetMode() == ESK_MODE_SCENE; }, 0.5), 0);
        EXPECT_GE(Draw().GetSubState(), 2) << "covering first";
        EXPECT_NE(Draw().GetCover(), nullptr);
        EXPECT_EQ(Draw().GetCoverColor(), 0xFF000000u);
        const double took = TickUntil([&] { return Probe()->ended; }, 2.0);
        EXPECT_GE(took, c.least);
        EXPECT_LE(took, c.most);
        EXPECT_EQ(Draw().GetBackgroundNumber(), 2);
        EXPECT_EQ(Draw().GetCover(), nullptr);
        // PLACE_NO_CHANGE keeps the place plate's picture.
        EXPECT_NE(Draw().GetPlacePicture(), nullptr);
        Render();
        EXPECT_TRUE(Near(At(20, 100), kBg2)) << Hex(At(20, 100));
        EXPECT_TRUE(Near(At(kFaceX + 40, kFaceY + 80), kFace1));
    }
}

TEST_F(AdvScreenTest, SceneWithoutBackgroundShowsNothingAndAMissingPictureEndsTheGame)
{
    ASSERT_NO_FATAL_FAILURE(Begin({"\\SceneChg(0,0,0,0,0,0,0)"}));
    ASSERT_GE(TickUntil([&] { return Probe()->ended; }, 0.5), 0);
    EXPECT_EQ(Draw().GetBackground(), nullptr);
    EXPECT_EQ(Draw().GetMode(), ESK_MODE_READ);

    ASSERT_NO_FATAL_FAILURE(Begin({"\\SceneChg(0,9,0,0,0,0,0)"}));
    LONG result = 0;
    for (int i = 0; i < 10 && result == 0; ++i)
        result = Tick();
    EXPECT_EQ(result, ESKDRAW_ERR_BACKGROUND);
}

// Three flashes: each a 50 ms fade in and a 50 ms fade out; the story waits for them.
TEST_F(AdvScreenTest, FlashResumesTheStoryAfterItsTime)
{
    ASSERT_NO_FATAL_FAILURE(Begin({"\\gFlash(1,3,0)"}));
    ASSERT_GE(TickUntil([&] { return Draw().GetMode() == ESK_MODE_FLASH; }, 0.2), 0);
    EXPECT_EQ(Probe()->running, 0);
    EXPECT_NE(Draw().GetFlash(), nullptr);
    ASSERT_EQ(Tick(0.03f), 0);
    Render();
    EXPECT_GT(Pixel(10, 10) & 0xFF, 0xA0u) << "brightening over the first 50 ms: " << Hex(Pixel(10, 10));
    // Five more fades of 50 ms each after the first; the sixth tick ends it.
    const double took = 0.04 + TickUntil([&] { return Draw().GetMode() != ESK_MODE_FLASH; }, 1.0);
    EXPECT_GE(took, 0.28);
    EXPECT_LE(took, 0.32);
    EXPECT_EQ(Draw().GetFlash(), nullptr);
    EXPECT_GE(TickUntil([&] { return Probe()->ended; }, 0.2), 0);
}

// The shake runs beside the story (here a slow cover) and puts everything back when it stops.
TEST_F(AdvScreenTest, ShakeMovesTheSceneUntilItStops)
{
    ASSERT_NO_FATAL_FAILURE(Begin({"\\SceneChg(0,1,10,20,1,0,0)", "\\gShakeStart(9,9,0,0)",
                                   "\\gFade(0,0,0.5)", "\\gShakeOff", "\\gFade(1,0,0.1)"}));
    ASSERT_GE(TickUntil([&] { return Draw().GetMode() == ESK_MODE_COVER; }, 0.5), 0);
    EXPECT_TRUE(Draw().IsShaking());
    bool moved = false;
    while (Draw().GetMode() == ESK_MODE_COVER)
    {
        ASSERT_EQ(Tick(0.05f), 0);
        const RECT bg = Rect(Draw().GetBackground());
        const RECT face = Rect(Draw().GetFace(0));
        // Background and faces move together.
        EXPECT_EQ(bg.left - 10, face.left - (kFaceX - 160));
        EXPECT_EQ(bg.top - 20, face.top - kFaceY);
        EXPECT_LE(std::abs(bg.left - 10), 5);
        moved = moved || bg.left != 10 || bg.top != 20;
    }
    EXPECT_TRUE(moved);
    ASSERT_GE(TickUntil([&] { return Probe()->ended; }, 1.0), 0);
    EXPECT_FALSE(Draw().IsShaking());
    EXPECT_EQ(Rect(Draw().GetBackground()).left, 10);
    EXPECT_EQ(Rect(Draw().GetBackground()).top, 20);
    EXPECT_EQ(Rect(Draw().GetFace(0)).left, kFaceX - 160);
}

// 100 pixels to the right, animated: 20 pixels every 50 ms, the story reads on after the fifth step.
TEST_F(AdvScreenTest, BackgroundMoveStepsToItsTargetAndEnds)
{
    ASSERT_NO_FATAL_FAILURE(Begin({"\\SceneChg(0,1,0,0,0,0,0)", "\\bMove(1,100,1)", "\\bMove(2,30,0)"}));
    ASSERT_GE(TickUntil([&] { return Draw().GetMode() == ESK_MODE_BG_MOVE; }, 0.5), 0);
    std::vector<LONG> xs;
    while (Draw().GetMode() == ESK_MODE_BG_MOVE && xs.size() < 20)
    {
        ASSERT_EQ(Tick(0.05f), 0);
        xs.push_back(Rect(Draw().GetBackground()).left);
    }
    EXPECT_EQ(xs, (std::vector<LONG>{20, 40, 60, 80, 100}));
    ASSERT_GE(TickUntil([&] { return Probe()->ended; }, 0.5), 0);
    EXPECT_EQ(Rect(Draw().GetBackground()).left, 100);
    EXPECT_EQ(Rect(Draw().GetBackground()).top, 30) << "an unanimated move goes at once";
}

// A cover in red stays between the two fades; the fade back removes it.
TEST_F(AdvScreenTest, FadeCoversTheScreenInItsColourAndUncovers)
{
    ASSERT_NO_FATAL_FAILURE(Begin({"\\SceneChg(0,1,0,0,0,0,0)", "\\gFade(0,2,0.5)", "\\gFade(1,0,0.3)"}));
    ASSERT_GE(TickUntil([&] { return Draw().GetMode() == ESK_MODE_COVER; }, 0.5), 0);
    EXPECT_EQ(Draw().GetCoverColor(), 0xFFFF0000u);
    const double covering = TickUntil([&] { return Draw().GetMode() != ESK_MODE_COVER; }, 1.0);
    EXPECT_GE(covering, 0.45);
    EXPECT_LE(covering, 0.55);
    Render();
    EXPECT_TRUE(Near(At(20, 100), 0xFFFF0000)) << Hex(At(20, 100));
    ASSERT_GE(TickUntil([&] { return Draw().GetMode() == ESK_MODE_UNCOVER; }, 0.2), 0);
    const double uncovering = TickUntil([&] { return Draw().GetMode() != ESK_MODE_UNCOVER; }, 1.0);
    EXPECT_GE(uncovering, 0.25);
    EXPECT_LE(uncovering, 0.35);
    EXPECT_EQ(Draw().GetCover(), nullptr);
    Render();
    EXPECT_TRUE(Near(At(20, 100), kBg1)) << Hex(At(20, 100));
}

// The new centre face fades in, then the old one out, then the mini face is set and the story reads on.
TEST_F(AdvScreenTest, FaceChangeFadesInThenOutThenSetsTheMiniFace)
{
    ASSERT_NO_FATAL_FAILURE(Begin({"\\SceneChg(0,1,0,0,0,1,0)", "\\Face(1,0,2,0)"}));
    ASSERT_GE(TickUntil([&] { return Draw().GetMode() == ESK_MODE_FACES; }, 0.5), 0);
    HGOBJ incoming = Draw().GetFace(1);
    ASSERT_NE(incoming, nullptr);
    EXPECT_EQ(Draw().GetFaceNumber(1), 2);
    EXPECT_EQ(Draw().GetMiniFaceNumber(), 0);
    const double took = TickUntil([&] { return Draw().GetMode() != ESK_MODE_FACES; }, 1.0);
    EXPECT_GE(took, 0.18);
    EXPECT_LE(took, 0.25);
    EXPECT_EQ(Draw().GetMiniFaceNumber(), 1);
    EXPECT_NE(Draw().GetMiniFace(), nullptr);
    ASSERT_GE(TickUntil([&] { return Probe()->ended; }, 0.2), 0);
    Render();
    EXPECT_TRUE(Near(At(kFaceX + 40, kFaceY + 80), kFace2)) << Hex(At(kFaceX + 40, kFaceY + 80));
}

// A picture shown with a wait holds the story until its animation's first end; clearing with a wait until
// its fade; a cleared slot is free and waits no more.
TEST_F(AdvScreenTest, ButtonSetSlotsWaitForTheirPicturesAndClear)
{
    ASSERT_NO_FATAL_FAILURE(Begin(
        {"\\RatShow(15,1,1)", "\\RatShow(3,0,1)", "\\RatClear(15,1)", "\\RatWait(15,1)", "\\RatWait(3,0)"}));
    ASSERT_GE(TickUntil([&] { return Draw().GetMode() == ESK_MODE_RAT_WAIT; }, 0.3), 0);
    EXPECT_TRUE(Draw().IsRatPlaying(15));
    EXPECT_EQ(Draw().GetRatSlot(15)->nNumber, 1);
    const double shown = TickUntil([&] { return Draw().GetMode() != ESK_MODE_RAT_WAIT; }, 1.0);
    EXPECT_GE(shown, 0.03);
    EXPECT_LE(shown, 0.2);
    // Slot 3 plays beside it; clearing slot 15 waits for its fade.
    ASSERT_GE(TickUntil([&] { return Draw().GetRatSlot(15)->byCount == 3; }, 0.5), 0);
    EXPECT_FALSE(Draw().IsRatPlaying(15));
    EXPECT_EQ(Draw().GetRatSlot(15)->nNumber, 0);
    EXPECT_TRUE(Draw().IsRatPlaying(ESK_RAT_ANY));
    // \RatWait(15,1) on the cleared slot does not wait; \RatWait(3,0) waits for its first end, if not seen.
    ASSERT_GE(TickUntil([&] { return Probe()->ended; }, 1.0), 0);
    EXPECT_EQ(Draw().GetMode(), ESK_MODE_READ);
    EXPECT_GE(Draw().GetRatSlot(3)->byCount, 1);
}

TEST_F(AdvScreenTest, BadButtonSetSlotsAreRefused)
{
    struct Case
    {
        const char* line;
        LONG result;
    };
    for (const Case& c :
         {Case{"\\RatShow(16,0,1)", ESKDRAW_ERR_RAT_SLOT}, Case{"\\RatShow(-1,1,1)", ESKDRAW_ERR_RAT_SLOT},
          Case{"\\RatShow(2,1,7)", ESKDRAW_ERR_RAT_PICTURE | 2}, Case{"\\RatClear(-1,1)", 0},
          Case{"\\RatWait(99,1)", 0}, Case{"\\RatWait(4,1)", 0}})
    {
        SCOPED_TRACE(c.line);
        ASSERT_NO_FATAL_FAILURE(Launch({c.line}));
        LONG result = m_lFirst;
        for (int i = 0; i < 10 && result == 0 && !Probe()->ended; ++i)
            result = Tick();
        EXPECT_EQ(result, c.result);
        if (c.result == 0)
        {
            EXPECT_TRUE(Probe()->ended) << "a slot that cannot end a wait must not stop the story";
            EXPECT_EQ(Draw().GetMode(), ESK_MODE_READ);
        }
        else
            EXPECT_EQ(Probe()->running, 1) << "a refused picture does not leave the story waiting";
    }
}

// Leaving waits for the fade of what is shown; with nothing to fade it leaves at once.
TEST_F(AdvScreenTest, LeavingRequestsTheNextTaskAfterTheFade)
{
    ASSERT_NO_FATAL_FAILURE(Begin({"w004 = 289", "\\SceneChg(0,1,0,0,0,1,0)", "\\Exit(5)"}));
    ASSERT_GE(TickUntil([&] { return Draw().GetMode() == ESK_MODE_LEAVE; }, 0.5), 0);
    const double took = TickUntil([&] { return Pending().id != 0; }, 2.0);
    EXPECT_GE(took, 0.55);
    EXPECT_LE(took, 0.7);
    EXPECT_EQ(Pending(), (TaskRequest{TASK_ID_EYECATCH, TASK_MODE_REPLACE, TASK_CMD_INIT, 0x0121}));

    ASSERT_NO_FATAL_FAILURE(Begin({"\\gCut(0)", "\\Exit(1)"}));
    ASSERT_GE(TickUntil([&] { return Draw().GetMode() == ESK_MODE_LEAVE; }, 0.5), 0);
    EXPECT_FALSE(Draw().IsUiShown());
    const double bare = TickUntil([&] { return Pending().id != 0; }, 1.0);
    EXPECT_GE(bare, 0.0) << "nothing fades, so no notification would ever come";
    EXPECT_LE(bare, 0.05);
    EXPECT_EQ(Pending(), (TaskRequest{TASK_ID_MAP, TASK_MODE_REPLACE, TASK_CMD_INIT, 0}));
}

// The parameter window runs above the adventure; the story goes on one frame after it has closed.
TEST_F(AdvScreenTest, ParameterWindowRunsAboveAndTheStoryGoesOnAfter)
{
    ASSERT_NO_FATAL_FAILURE(Begin({"\\ParamWin", "\\SaveEnable(0)"}));
    ASSERT_GE(TickUntil([&] { return Draw().GetMode() == ESK_MODE_PARAM; }, 0.5), 0);
    EXPECT_EQ(Pending(), (TaskRequest{TASK_ID_PARAM, TASK_MODE_CALL, TASK_CMD_INIT, 0}));
    popParam[TASK_ID_PARAM] = 0;
    ASSERT_GE(TickUntil([&] { return Probe() && Probe()->ended; }, 1.0), 0);
    EXPECT_FALSE(Draw().IsSaveEnabled());
}

} // namespace
