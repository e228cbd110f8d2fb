// The game-over screen over the sample game: its button and Escape, the title only after the out part, the
// cancel sound once, its tables, and how it looks.
#include "screens/GameOverTask.h"
#include "ScreenFixture.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Registers a factory so that starting TASK_ID_GAMEOVER builds a CGameOverTask; the bool exists
// only so the call runs during static initialisation.
[[maybe_unused]] const bool kGameOverRegistered = ScreenTaskTest::RegisterScreen(
    TASK_ID_GAMEOVER, [](IScreenFrame* screen) -> CTask* { return new CGameOverTask(nullptr, screen); });

const char* const kGameOverRat = "grp32\\gameover\\gameover.rat";
// The exact request the screen must leave: replace the stack with the title, start it with the
// init command, parameter 0.
const TaskRequest kTitle{TASK_ID_TITLE, TASK_MODE_REPLACE, TASK_CMD_INIT, 0};

class GameOverTaskTest : public ScreenTaskTest
{
protected:
    void SetUp() override
    {
        ScreenTaskTest::SetUp();
        Real({TASK_ID_GAMEOVER});
        UseGameSize();
    }

    // dynamic_cast yields null when the top entry is not a game-over task, which Open asserts
    // against.
    CGameOverTask* Over() const { return dynamic_cast<CGameOverTask*>(Entry()->task); }

    // Started as a lost battle starts it, and played to its idle frame.
    void Open()
    {
        // Cleared before starting, so the notification waited for below can only come from this
        // run.
        delivered.clear();
        ASSERT_EQ(Start(TASK_ID_GAMEOVER, TASK_MODE_REPLACE, 0), 0);
        ASSERT_NE(Over(), nullptr);
        ASSERT_EQ(Entry()->command, TASK_CMD_RUN);
        ASSERT_TRUE(Over()->GetManager()->IsRatExclusive(Over()->GetPicture()));
        ASSERT_TRUE(RunUntil(
            [&] {
                return Delivered(WM_GOBJ_NOTIFY, WPARAM(Over()->GetPicture())) &&
                       Over()->GetManager()->IsShow(Over()->GetPicture());
            },
            3.0));
        // Cleared again, so each case's checks see only the messages and calls its own actions
        // caused.
        delivered.clear();
        calls.clear();
    }

    void Press() { Deliver(WM_RAT_BUTTON, CGameOverTask::GAMEOVER_TITLE, LPARAM(Over()->GetPicture())); }

    // Frames until the title is requested; -1 when it is not within two seconds. The request is checked
    // after every frame, before the next would serve it.
    int FramesToTitle()
    {
        for (int frames = 0; frames < 40; ++frames)
        {
            // Checked before Frame(), so a request raised during frame n is counted as n rather
            // than n+1.
            if (Pending().id != 0)
            {
                EXPECT_EQ(Pending(), kTitle);
                // By the time the title is asked for, the out part has finished and the picture is
                // hidden.
                EXPECT_FALSE(Over()->GetManager()->IsShow(Over()->GetPicture()));
                return frames;
            }
            EXPECT_EQ(Frame(), 0);
        }
        return -1;
    }
};

TEST_F(GameOverTaskTest, TheButtonOrEscapeRequestsTheTitleOnlyAfterTheOutPart)
{
    gametest::Box button;
    ASSERT_TRUE(LayoutButton(kGameOverRat, CGameOverTask::GAMEOVER_TITLE, button));
    Open();
    Key(VK_ESCAPE);
    // The frames from a lone Escape to the request; the cases below compare against this count.
    const int single = FramesToTitle();
    // More than three frames proves the request waits for the out part instead of coming at once.
    ASSERT_GT(single, 3);
    // Escape plays system sound 2 exactly once.
    EXPECT_EQ(calls, std::vector<std::string>{"system sound 2"});

    const struct
    {
        const char* name;
        std::function<void()> act;
        std::vector<std::string> calls;
        // The click case uses -1, so only its request and sound calls are compared, not its frame
        // count.
        int frames; // -1: not checked
    } cases[] = {
        {"button", [&] { Press(); }, {}, single},
        {"clicked", [&] { ClickBox(button); }, {}, -1},
        {"escape twice",
         [&] {
             Key(VK_ESCAPE);
             Key(VK_ESCAPE);
         },
         {"system sound 2"},
         single},
        {"escape after the button",
         [&] {
             Press();
             Key(VK_ESCAPE);
         },
         {},
         single},
        {"escape in the out part",
         [&] {
             // Two frames run inside the action before FramesToTitle counts, so the expected count
             // is single - 2 (for example 10 becomes 8); the later Escape and Press add no frames
             // and no sound.
             Press();
             EXPECT_EQ(Frame(), 0);
             EXPECT_EQ(Frame(), 0);
             Key(VK_ESCAPE);
             Press();
         },
         {},
         single - 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Reopened for every case, which also clears the recorded calls.
        Open();
        c.act();
        // Right after the action the screen is already closing, yet nothing is requested.
        EXPECT_TRUE(Over()->GetState() & CGameOverTask::GAMEOVER_CLOSING);
        EXPECT_EQ(Pending(), TaskRequest{});
        const int frames = FramesToTitle();
        ASSERT_NE(frames, -1);
        if (c.frames != -1)
        {
            EXPECT_EQ(frames, c.frames);
        }
        EXPECT_EQ(calls, c.calls);
    }
}

TEST_F(GameOverTaskTest, BadTablesFailInit)
{
    TempDir dir("vqgameover");
    ASSERT_FALSE(dir.Path().empty());
    std::filesystem::create_directories(dir.Path() / "dat");
    // Copies the picture folder to grp so that the table's grp\\gameover.rat path resolves inside
    // the temporary folder.
    std::filesystem::copy(std::string(GAME_DIR) + "grp32/gameover", dir.Path() / "grp",
                          std::filesystem::copy_options::recursive);
    const struct
    {
        const char* name;
        std::string base;
        LONG result;
    } cases[] = {
        {"complete", "[TEX32]\r\nGAMEOVER=grp\\gameover.rat\r\n", 0},
        {"no TEX32", "[TEX16]\r\nGAMEOVER=grp\\gameover.rat\r\n", kBadData},
        {"no GAMEOVER key", "[TEX32]\r\nTITLE=grp\\gameover.rat\r\n", kBadData},
        {"no picture", "[TEX32]\r\nGAMEOVER=grp\\none.rat\r\n", kNoFile},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteText(dir.File("dat/vq_base.tbl"), c.base);
        // The base table is closed before switching folders, so each case starts over the file
        // just written.
        m_base.Close();
        UseFolder(dir.Folder());
        EXPECT_EQ(Start(TASK_ID_GAMEOVER, TASK_MODE_REPLACE, 0), c.result);
        // A failed init leaves the stack empty; a successful one leaves just the game-over task.
        EXPECT_EQ(m_stack->GetCount(), c.result == 0 ? 1u : 0u);
    }
}

TEST_F(GameOverTaskTest, DrawsTheWordsAndTheButtonOverTheWholeScreen)
{
    Open();
    MoveMouse(2, 2);
    // Cleared to magenta, so any pixel the picture does not cover would stay bright: its sum is
    // 0xFF + 0x00 + 0xFF = 510, far above the corner limit of 3 × 0x30 = 144.
    ASSERT_NO_FATAL_FAILURE(Render(0xFFFF00FF));
    const auto sum = [](DWORD c) { return ((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF); };
    // No magenta anywhere at the corners: the picture covers the screen, dark red towards its middle.
    for (const POINT& p : {POINT{3, 3}, POINT{636, 3}, POINT{3, 476}, POINT{636, 476}})
        EXPECT_LT(sum(Pixel(p.x, p.y)), 3u * 0x30) << p.x << "," << p.y;
    DWORD brightest = 0;
    // The brightest pixel in this middle band must sum above 3 × 0xC0 = 576, where the words are
    // drawn.
    for (int y = 140; y < 240; ++y)
        for (int x = 120; x < 520; ++x)
            brightest = std::max(brightest, sum(Pixel(x, y)));
    EXPECT_GT(brightest, 3u * 0xC0);
    gametest::Box button;
    ASSERT_TRUE(LayoutButton(kGameOverRat, CGameOverTask::GAMEOVER_TITLE, button));
    DWORD label = 0;
    // The button box comes from the picture's layout; the brightest pixel inside it stands for the
    // label.
    for (int y = button.top; y < button.bottom; ++y)
        for (int x = button.left; x < button.right; ++x)
            label = std::max(label, sum(Pixel(x, y)));
    EXPECT_GT(label, 3u * 0xB0);
    // ORN_GAMEOVER_SNAPSHOTS names a folder to keep the frame in, for looking at it.
    Snapshot("ORN_GAMEOVER_SNAPSHOTS", "game_over");
}

TEST_F(GameOverTaskTest, TheIdleScreenMatchesItsGolden)
{
    Open();
    MoveMouse(2, 2);
    // One frame is run after parking the cursor, so the rendered image is the idle frame the
    // golden holds.
    ASSERT_EQ(Frame(), 0);
    ASSERT_NO_FATAL_FAILURE(Render());
    EXPECT_TRUE(MatchesGolden("game_over_idle"));
}

} // namespace
