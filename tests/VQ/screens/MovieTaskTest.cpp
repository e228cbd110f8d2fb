// The movie task: skipping, its end, a missing file, and its tables.
#include "screens/MovieTask.h"
#include "ScreenFixture.h"

#include "TempDir.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Hands the fixture a factory that builds a CMovieTask with a null first argument and the given
// screen for TASK_ID_MOVIE; keeping the result in a namespace-scope constant makes the call run
// during static initialization, before any test starts.
[[maybe_unused]] const bool kMovieRegistered = ScreenTaskTest::RegisterScreen(
    TASK_ID_MOVIE, [](IScreenFrame* screen) -> CTask* { return new CMovieTask(nullptr, screen); });

class MovieTaskTest : public ScreenTaskTest
{
protected:
    void SetUp() override
    {
        ScreenTaskTest::SetUp();
        Real({TASK_ID_MOVIE});
        // Without a temporary folder, the paths built from it below would be relative to the
        // working directory.
        ASSERT_FALSE(m_dir.Path().empty());
        std::filesystem::create_directories(m_dir.Path() / "dat");
        std::filesystem::create_directories(m_dir.Path() / "mov");
        std::filesystem::copy_file(std::string(GAME_DIR) + "mov/logo.mpg", m_dir.Path() / "mov/logo.mpg");
        // Rows #0 and #5 name the copied logo, while #6 names a file that is never copied, which
        // is what Play(6) in the missing-file test relies on.
        Tables("[BASE]\r\nMOVIE=dat\\m.tbl\r\n",
               "[MOVIE]\r\nPATH=mov\\\r\n#0=logo.mpg\r\n#5=logo.mpg\r\n#6=missing.mpg\r\n");
    }

    // Rewrites both tables and then reopens the folder, so a second call, as each
    // BadTablesFailInit case makes, starts the movie against the new text.
    void Tables(const std::string& base, const std::string& movies)
    {
        WriteText(m_dir.File("dat/vq_base.tbl"), base);
        WriteText(m_dir.File("dat/m.tbl"), movies);
        m_base.Close();
        UseFolder(m_dir.Folder());
    }

    // The movie over a stand-in screen, after its first update.
    LONG Play(int32_t param)
    {
        EXPECT_EQ(Start(TASK_ID_PARAM, TASK_MODE_REPLACE, 7), 0);
        calls.clear();
        // The return is Start's own result: 0 when the movie starts, kBadData for the broken
        // tables below.
        return Start(TASK_ID_MOVIE, TASK_MODE_CALL, param);
    }

    // Built before SetUp runs, so SetUp can copy into it.
    TempDir m_dir{"vqmovie"};
};

TEST_F(MovieTaskTest, SkippingNeedsTheCallersLeave)
{
    const struct
    {
        const char* name;
        int32_t param;
        std::function<void(CMovieTask&)> input;
        bool skipped;
    } cases[] = {
        {"escape, not skippable", 5, [](CMovieTask& m) { m.OnKeyDown(VK_ESCAPE, 0); }, false},
        {"click, not skippable", 5,
         [](CMovieTask& m) {
             m.OnLButtonDown(MK_LBUTTON, POINT{3, 3});
         },
         false},
        {"escape", 0x10005, [](CMovieTask& m) { m.OnKeyDown(VK_ESCAPE, 0); }, true},
        {"click", 0x10005,
         [](CMovieTask& m) {
             m.OnLButtonDown(MK_LBUTTON, POINT{3, 3});
         },
         true},
        {"enter", 0x10005, [](CMovieTask& m) { m.OnKeyDown(VK_RETURN, 0); }, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Play(c.param), 0);
        CMovieTask* movie = Active<CMovieTask>();
        ASSERT_NE(movie, nullptr);
        EXPECT_TRUE(movie->GetPlayer().GetMovieLoaded());
        // Starting records exactly these two calls, so any third one comes from the input or the
        // pop.
        EXPECT_EQ(calls, (std::vector<std::string>{"blank", "pause"}));
        c.input(*movie);
        ASSERT_EQ(Frame(), 0);
        if (c.skipped)
        {
            ASSERT_EQ(m_stack->GetCount(), 1u);
            EXPECT_EQ(Entry()->param, 0);
            EXPECT_EQ(calls, (std::vector<std::string>{"blank", "pause", "resume"}));
        }
        else
        {
            EXPECT_EQ(m_stack->GetCount(), 2u);
            EXPECT_EQ(calls.size(), 2u);
        }
    }
}

TEST_F(MovieTaskTest, OnlyTheMoviesOwnEndPops)
{
    ASSERT_EQ(Play(5), 0);
    CMovieTask* movie = Active<CMovieTask>();
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->GetFileName(), m_dir.Folder() + "mov\\logo.mpg");
    // The media graph's other events.
    Deliver(WM_MOVIE_END, 0, 1);
    // Only wParam 1 with lParam 0 counts as the movie's end; (0,1) and (2,0) leave it loaded and
    // on the stack.
    Deliver(WM_MOVIE_END, 2, 0);
    ASSERT_EQ(Frame(), 0);
    EXPECT_EQ(m_stack->GetCount(), 2u);
    EXPECT_TRUE(movie->GetPlayer().GetMovieLoaded());

    Deliver(WM_MOVIE_END, 1, 0);
    // The player unloads as soon as the message is delivered, but the pop waits for the next
    // frame.
    EXPECT_FALSE(movie->GetPlayer().GetMovieLoaded());
    ASSERT_EQ(Frame(), 0);
    ASSERT_EQ(m_stack->GetCount(), 1u);
    EXPECT_EQ(Entry()->param, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"blank", "pause", "resume"}));
}

TEST_F(MovieTaskTest, AMissingMovieFilePopsAtTheFirstUpdate)
{
    // Start still returns 0 for row 6, yet the stack is already back to one: the missing file is
    // found and popped within the start's first update.
    ASSERT_EQ(Play(6), 0);
    ASSERT_EQ(m_stack->GetCount(), 1u);
    EXPECT_EQ(Entry()->id, TASK_ID_PARAM);
    EXPECT_EQ(Entry()->param, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"blank", "pause", "resume"}));
}

// The logo movie drawn into the game window midway between two of its frames' times, after its decoder had
// every frame due then: the frame shown depends on the virtual clock only.
TEST_F(MovieTaskTest, TheLogoMovieAtOneAndAQuarterSecondsMatchesItsGolden)
{
    ASSERT_NO_FATAL_FAILURE(UseGameSize());
    ASSERT_EQ(Play(5), 0);
    ASSERT_NE(Active<CMovieTask>(), nullptr);
    // The movie's clock starts at the first update; its frames come every thirtieth of a second.
    for (int step = 0; step < 25; ++step)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        ASSERT_EQ(Frame(0.05f), 0);
    }
    ASSERT_EQ(m_stack->GetCount(), 2u);
    // A slow decoder (a sanitized build) catches up while the clock stands: the window shows the last frame
    // due once two looks a while apart find the same picture.
    std::vector<DWORD> frame, before;
    UINT width = 0;
    UINT height = 0;
    // The first look always leaves frame and before unequal, so at least two looks are taken, 200
    // ms apart, up to about 4 s in all.
    for (int look = 0; look < 20 && (frame.empty() || frame != before); ++look)
    {
        before = frame;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Pump();
        ASSERT_TRUE(PlatformTesting::ReadMovieFrame(m_hwnd, frame, &width, &height));
    }
    // Also fails when all 20 looks run out without two of them matching.
    ASSERT_TRUE(frame == before) << "the movie's frame did not settle";
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 480u);
    EXPECT_TRUE(d3dtest::MatchesGolden("movie_logo", frame, width, height, 2));
}

TEST_F(MovieTaskTest, BadTablesFailInit)
{
    const std::string base = "[BASE]\r\nMOVIE=dat\\m.tbl\r\n";
    const std::string movies = "[MOVIE]\r\nPATH=mov\\\r\n#0=logo.mpg\r\n";
    const struct
    {
        const char* name;
        std::string base;
        std::string movies;
        int32_t param;
    } cases[] = {
        {"no row", base, movies, 0x10001},
        {"no BASE", "[TEX32]\r\nMOVIE=dat\\m.tbl\r\n", movies, 0},
        {"no MOVIE key", "[BASE]\r\nENTRY=title\r\n", movies, 0},
        {"no movie table", "[BASE]\r\nMOVIE=dat\\none.tbl\r\n", movies, 0},
        {"no MOVIE section", base, "[MOVIES]\r\n#0=logo.mpg\r\n", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Tables(c.base, c.movies);
        EXPECT_EQ(Play(c.param), kBadData);
        EXPECT_EQ(m_stack->GetCount(), 1u);
        // Nothing recorded means the movie never reached its blank and pause.
        EXPECT_TRUE(calls.empty());
    }
}

} // namespace
