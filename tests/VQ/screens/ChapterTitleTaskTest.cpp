// The chapter-title screen over the sample game: input waits for the play-in, Control dismisses it, the pop
// with 0 after the fade, the picture named by the chapter, and a chapter without a picture.
#include "screens/ChapterTitleTask.h"
#include "ScreenFixture.h"

#include "adventure/AdvTask.h"

#include "TempDir.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

namespace {

[[maybe_unused]] const bool kChapterRegistered =
    ScreenTaskTest::RegisterScreen(TASK_ID_CHAPTERTITLE, [](IScreenFrame* screen) -> CTask* {
        return new CChapterTitleTask(nullptr, screen);
    });

[[maybe_unused]] const bool kNewGameRegistered = ScreenTaskTest::RegisterScreen(
    TASK_ID_NEW, [](IScreenFrame* screen) -> CTask* { return new CAdvTask(nullptr, screen); });

// The story below is started with a nonzero param, so when Entry()->param reads 0 after the pop,
// that 0 came from the chapter title and not from the story's own start.
constexpr int32_t kBelowParam = 5;

class ChapterTitleTaskTest : public ScreenTaskTest
{
protected:
    void SetUp() override
    {
        ScreenTaskTest::SetUp();
        Real({TASK_ID_CHAPTERTITLE});
        UseGameSize();
    }

    // Entry() is the top of the stack, so once the chapter title has popped and the story is on
    // top, the cast gives null and Dismissable() is false.
    CChapterTitleTask* Chapter() const { return dynamic_cast<CChapterTitleTask*>(Entry()->task); }

    bool Dismissable() const
    {
        return Chapter() && (Chapter()->GetFlags() & CChapterTitleTask::CHAPTER_DISMISSABLE) != 0;
    }

    // The chapter title over a stand-in story whose param is kBelowParam.
    void Open(int32_t chapter)
    {
        // The adventure is started with replace and the chapter title with call, so the stack
        // holds two entries, and a count of one means the chapter title has popped.
        ASSERT_EQ(Start(TASK_ID_ADV, TASK_MODE_REPLACE, kBelowParam), 0);
        ASSERT_EQ(Start(TASK_ID_CHAPTERTITLE, TASK_MODE_CALL, chapter), 0);
        ASSERT_NE(Chapter(), nullptr);
        ASSERT_EQ(Entry()->command, TASK_CMD_RUN);
    }

    // Frames until the chapter title has popped; -1 when it has not within the limit.
    int FramesToPop(int limit = 60)
    {
        // The count is checked before each frame, so a pop that has already happened gives 0, and
        // `limit` frames without a pop give -1.
        for (int frames = 0; frames < limit; ++frames)
        {
            if (m_stack->GetCount() == 1)
                return frames;
            EXPECT_EQ(Frame(), 0);
        }
        return -1;
    }

    // The key is injected and then pumped, so the window has the key state before the next frame
    // reads it.
    void HoldControl(bool down)
    {
        EXPECT_TRUE(PlatformTesting::InjectKey(m_hwnd, VK_CONTROL, down));
        Pump();
        GetAsyncKeyState(VK_CONTROL);
    }
};

TEST_F(ChapterTitleTaskTest, InputWaitsForThePlayInThenFadesOutAndPopsWithZero)
{
    const struct
    {
        const char* name;
        std::function<void()> act;
    } inputs[] = {
        {"enter", [&] { Key(VK_RETURN); }},
        {"escape", [&] { Key(VK_ESCAPE); }},
        {"space", [&] { Key(VK_SPACE); }},
        {"click",
         [&] {
             MouseButton(320, 240, true);
             MouseButton(320, 240, false);
         }},
    };
    // Each input opens a fresh chapter title over a fresh story, so one case's fade or pop cannot
    // leak into the next.
    for (const auto& input : inputs)
    {
        SCOPED_TRACE(input.name);
        Open(1);
        const HGOBJ picture = Chapter()->GetPicture();
        // Too early: neither now nor once the picture has played in does it go.
        input.act();
        EXPECT_EQ(Chapter()->GetFlags(), 0u);
        ASSERT_TRUE(RunUntil([&] { return Dismissable(); }, 3.0));
        EXPECT_TRUE(Chapter()->GetManager()->IsShow(picture));
        // Twenty frames with no input after the play-in show that the screen waits to be dismissed
        // rather than timing out.
        EXPECT_EQ(FramesToPop(20), -1);
        EXPECT_TRUE(Dismissable());

        input.act();
        EXPECT_TRUE(Chapter()->GetFlags() & CChapterTitleTask::CHAPTER_DISMISS);
        // The fade-out takes its frames before the pop.
        ASSERT_EQ(Frame(), 0);
        ASSERT_EQ(m_stack->GetCount(), 2u);
        EXPECT_EQ(Chapter()->GetFlags(), 0u);
        const int frames = FramesToPop();
        // More than three frames before the pop shows that the fade-out is not skipped.
        EXPECT_GT(frames, 3);
        EXPECT_EQ(Entry()->id, TASK_ID_ADV);
        EXPECT_EQ(Entry()->param, 0);
        EXPECT_EQ(Pending(), TaskRequest{});
    }
}

TEST_F(ChapterTitleTaskTest, ControlDismissesAsSoonAsThePictureHasPlayedIn)
{
    Open(2);
    // The first pass counts the frames the play-in takes with no key held. If that count is 30,
    // the second pass, with Control held, must keep two entries for 29 frames.
    int toIdle = 0;
    while (!Dismissable() && toIdle < 100)
    {
        ASSERT_EQ(Frame(), 0);
        ++toIdle;
    }
    ASSERT_LT(toIdle, 100);

    HoldControl(true);
    Open(2);
    // Control held before the play-in ended neither hurries nor skips it.
    for (int i = 0; i + 1 < toIdle; ++i)
    {
        ASSERT_EQ(Frame(), 0);
        ASSERT_EQ(m_stack->GetCount(), 2u) << i;
    }
    EXPECT_NE(FramesToPop(), -1);
    HoldControl(false);
    EXPECT_EQ(Entry()->id, TASK_ID_ADV);
    EXPECT_EQ(Entry()->param, 0);
}

TEST_F(ChapterTitleTaskTest, ThePictureIsTheTablesPatternFormattedWithTheChapter)
{
    for (int chapter : {1, 2})
    {
        Open(chapter);
        const std::string name = Chapter()->GetPictureName();
        // Chapter 1 must end in "chap01.rat" and chapter 2 in "chap02.rat", which is the number
        // zero-padded to two digits.
        const std::string tail = "chap0" + std::to_string(chapter) + ".rat";
        ASSERT_GE(name.size(), tail.size());
        EXPECT_EQ(name.substr(name.size() - tail.size()), tail);
        // The name starts with the game folder, so the table's pattern is taken relative to it.
        EXPECT_EQ(name.find(m_folder), 0u);
    }
}

TEST_F(ChapterTitleTaskTest, AChapterWithoutItsPicturePopsWithZeroAtOnce)
{
    ASSERT_EQ(Start(TASK_ID_ADV, TASK_MODE_REPLACE, kBelowParam), 0);
    // Start still returns 0 for a chapter with no picture, but the chapter title has already
    // popped with 0, so only the story is left.
    ASSERT_EQ(Start(TASK_ID_CHAPTERTITLE, TASK_MODE_CALL, 9), 0);
    EXPECT_EQ(m_stack->GetCount(), 1u);
    EXPECT_EQ(Entry()->id, TASK_ID_ADV);
    EXPECT_EQ(Entry()->param, 0);
    // One more frame changes nothing, so no second pop or request is queued behind the first.
    EXPECT_EQ(Frame(), 0);
    EXPECT_EQ(m_stack->GetCount(), 1u);
}

TEST_F(ChapterTitleTaskTest, ANewGameOpensChapterOneAndTheStoryGoesOnWhenItPops)
{
    Real({TASK_ID_NEW});
    m_state->settings[SETTING_BGM_OFF] = m_state->settings[SETTING_SE_OFF] = 1;
    ASSERT_EQ(Start(TASK_ID_NEW, TASK_MODE_REPLACE, 0), 0);
    ASSERT_EQ(Frame(), 0);
    // After one frame, the new-game task has called the chapter title for chapter 1 and sits below
    // it.
    ASSERT_EQ(m_stack->GetCount(), 2u);
    EXPECT_EQ(Entry()->id, TASK_ID_CHAPTERTITLE);
    EXPECT_EQ(Entry()->mode, TASK_MODE_CALL);
    EXPECT_EQ(Entry()->param, 1);
    EXPECT_EQ(Entry(1)->id, TASK_ID_NEW);
    ASSERT_TRUE(RunUntil([&] { return Dismissable(); }, 3.0));
    EXPECT_EQ(Pending(), TaskRequest{});
    Key(VK_RETURN);
    ASSERT_TRUE(RunUntil([&] { return m_stack->GetCount() == 1u; }, 3.0));
    EXPECT_EQ(Entry()->id, TASK_ID_NEW);
    // The first scene's background comes after the title.
    ASSERT_TRUE(RunUntil([&] { return Active<CAdvTask>()->Draw().GetBackgroundNumber() == 1; }, 3.0));
}

TEST_F(ChapterTitleTaskTest, ABaseTableWithoutAUsablePatternFailsInit)
{
    TempDir dir("vqchapter");
    ASSERT_FALSE(dir.Path().empty());
    std::filesystem::create_directories(dir.Path() / "dat");
    const struct
    {
        const char* name;
        std::string base;
        LONG result;
    } cases[] = {
        {"no TEX32", "[TEX16]\r\nCHAPTER=c%02d.rat\r\n", kBadData},
        {"no CHAPTER key", "[TEX32]\r\nTITLE=c%02d.rat\r\n", kBadData},
        {"a string conversion", "[TEX32]\r\nCHAPTER=c%s.rat\r\n", kBadData},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteText(dir.File("dat/vq_base.tbl"), c.base);
        m_base.Close();
        UseFolder(dir.Folder());
        // Each case starts with a fresh story, so the count of one after the failed start shows
        // that nothing was pushed.
        ASSERT_EQ(Start(TASK_ID_ADV, TASK_MODE_REPLACE, 0), 0);
        EXPECT_EQ(Start(TASK_ID_CHAPTERTITLE, TASK_MODE_CALL, 1), c.result);
        EXPECT_EQ(m_stack->GetCount(), 1u);
    }
}

TEST_F(ChapterTitleTaskTest, DrawsTheChapterOverADarkScreen)
{
    Open(1);
    ASSERT_TRUE(RunUntil([&] { return Dismissable(); }, 3.0));
    MoveMouse(2, 2);
    // The screen is cleared to magenta first, whose channels sum to 0xFF + 0 + 0xFF = 510. A
    // corner the chapter title failed to cover would therefore fail the dark check, whose limit is
    // 192.
    ASSERT_NO_FATAL_FAILURE(Render(0xFFFF00FF));
    // The sum adds the red, green and blue bytes. Corners must stay under 3 × 0x40 = 192, and some
    // pixel in the middle must be over 3 × 0xD0 = 624.
    const auto sum = [](DWORD c) { return ((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF); };
    // The whole screen is covered, dark at the corners, with bright words across the middle.
    for (const POINT& p : {POINT{5, 5}, POINT{634, 474}})
        EXPECT_LT(sum(Pixel(p.x, p.y)), 3u * 0x40) << p.x << "," << p.y;
    DWORD brightest = 0;
    for (int y = 160; y < 320; ++y)
        for (int x = 200; x < 440; ++x)
            brightest = std::max(brightest, sum(Pixel(x, y)));
    EXPECT_GT(brightest, 3u * 0xD0);
    // ORN_CHAPTER_SNAPSHOTS names a folder to keep the frame in, for looking at it.
    Snapshot("ORN_CHAPTER_SNAPSHOTS", "chapter_title");
}

TEST_F(ChapterTitleTaskTest, ChapterOneAfterItsPlayInMatchesItsGolden)
{
    Open(1);
    ASSERT_TRUE(RunUntil([&] { return Dismissable(); }, 3.0));
    MoveMouse(2, 2);
    ASSERT_EQ(Frame(), 0);
    ASSERT_NO_FATAL_FAILURE(Render());
    EXPECT_TRUE(MatchesGolden("chapter_title_1"));
}

} // namespace
