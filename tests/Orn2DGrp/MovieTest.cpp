// The movie player: loading, playing to the end message, scrambled ".pak" movies read without touching the
// file, aborting, and the failures before and during loading. Clips are made by the ffmpeg program and
// played on the virtual clock into a window of the test's thread.
#include "MovieClips.h"
#include "Orn2DGrp/CDShow.h"
#include "TempDir.h"
#include "TestWindow.h"

#include "platform/testing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each test gets a new temporary folder, a shown 240 x 180 parent window and the virtual clock, so
// nothing in a movie's timing depends on how fast the machine runs.
class MovieTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so a missing ffmpeg shows as
        // one clear failure rather than a string of empty clip paths.
        ASSERT_TRUE(movieclips::HaveFfmpeg()) << "the ffmpeg program is missing; scripts/deps installs it";
        ASSERT_FALSE(m_dir.Path().empty());
        m_parent = CreateTestWindow("MovieTestParent", "movie", 240, 180);
        ASSERT_NE(m_parent, nullptr);
        ShowWindow(m_parent, SW_SHOWNORMAL);
        // Turned on after the window exists. From here on, time moves only when Pump or a test
        // advances it.
        PlatformTesting::UseVirtualClock(true);
    }

    void TearDown() override
    {
        // Runs after every test, also one that stopped at a failed ASSERT with a movie still
        // loaded. It releases the player while its parent window still exists and before the real
        // clock returns.
        m_player.Release_impl(FALSE);
        PlatformTesting::UseVirtualClock(false);
        if (m_parent)
            DestroyWindow(m_parent);
    }

    // The name appears only in the failure message. The file comes from SharedClip, chosen by
    // video, audio and length, so calls with the same three values may share one path. An empty
    // path fails the expectation without stopping the caller.
    std::string Clip(const std::string& name, bool video = true, bool audio = true, double seconds = 1.0)
    {
        std::string path = movieclips::SharedClip(video, audio, seconds);
        EXPECT_FALSE(path.empty()) << "ffmpeg could not make " << name;
        return path;
    }

    // Pumps the parent's queue while virtual time advances in small steps, letting the movie's threads
    // catch up; returns the virtual seconds until the first WM_MOVIE_END with wParam 1, or a negative
    // number when none came within the limit. Counts every end message it sees.
    double Pump(double limit, bool stopAtEnd = true)
    {
        // With a 4.0 s limit this is 200 steps. End times are therefore multiples of about 0.02 s,
        // and every step also costs at least 3 ms of real time.
        const double step = 0.02;
        double endedAt = -1.0;
        for (double t = 0.0; t < limit; t += step)
        {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            {
                // Only an end message with wParam 1 counts. Its lParam must be 0.
                if (msg.message == WM_MOVIE_END && msg.wParam == 1)
                {
                    EXPECT_EQ(msg.lParam, 0);
                    ++m_ends;
                    // Only the first end sets the result, while m_ends keeps counting later ones.
                    // That is how a test with stopAtEnd false catches a second end message.
                    if (endedAt < 0.0)
                        endedAt = t;
                }
                // Other messages are dispatched too, so the window keeps handling what the player
                // sends it.
                DispatchMessageA(&msg);
            }
            // Checked after the queue is empty and before the clock moves, so an end that arrives
            // during step t is reported as t.
            if (endedAt >= 0.0 && stopAtEnd)
                return endedAt;
            // The short real sleep gives the movie's threads a chance to run before virtual time
            // jumps again.
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            PlatformTesting::AdvanceVirtualClock(step);
        }
        return endedAt;
    }

    TempDir m_dir{"orn-cdshow"};
    HWND m_parent = nullptr;
    CDShow m_player;
    int m_ends = 0;
};

// The clip is one second long, so its end must come between 0.9 and 2.0 virtual seconds. The frame
// left in the parent must fill its client area.
TEST_F(MovieTest, PlaysToOneEndMessageAndDrawsIntoTheParent)
{
    const std::string clip = Clip("logo.mpg");
    ASSERT_EQ(m_player.SetParentState(m_parent), 0u);
    ASSERT_TRUE(m_player.Load(clip.c_str()));
    EXPECT_TRUE(m_player.GetMovieLoaded());
    // A refused second load leaves the error at 0 and keeps the first movie loaded.
    EXPECT_FALSE(m_player.Load(clip.c_str())) << "a second movie while one is loaded";
    EXPECT_EQ(m_player.GetLastError(), 0u);
    EXPECT_TRUE(m_player.GetMovieLoaded());

    ASSERT_TRUE(m_player.Play(0, 0));
    const double endedAt = Pump(4.0);
    ASSERT_GE(endedAt, 0.0) << "no WM_MOVIE_END";
    EXPECT_GE(endedAt, 0.9);
    EXPECT_LE(endedAt, 2.0);
    std::vector<DWORD> frame;
    UINT width = 0;
    UINT height = 0;
    ASSERT_TRUE(PlatformTesting::ReadMovieFrame(m_parent, frame, &width, &height));
    EXPECT_EQ(width, 240u); // the parent's client area
    EXPECT_EQ(height, 180u);
    EXPECT_TRUE(movieclips::ShowsColourBars(frame, width, height));

    m_player.Release();
    EXPECT_FALSE(m_player.GetMovieLoaded());
    // With stopAtEnd false the pump runs the whole half second and would count a late second end
    // message.
    Pump(0.5, false);
    EXPECT_EQ(m_ends, 1);
}

// On the real clock and the real (dummy) sound device, as the game plays it: the loop sleeps between looks
// at its queue.
TEST_F(MovieTest, PlaysInRealTime)
{
    // This undoes what SetUp turned on. TearDown turns the clock off again with no further effect.
    PlatformTesting::UseVirtualClock(false);
    const std::string clip = Clip("real.mpg");
    ASSERT_EQ(m_player.SetParentState(m_parent), 0u);
    ASSERT_TRUE(m_player.Load(clip.c_str()));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(m_player.Play(0, 0));
    double endedAt = -1.0;
    // The loop is bounded by 10 s of real time through the ASSERT inside it. It drains the queue
    // every 20 ms or so.
    while (endedAt < 0.0)
    {
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_LT(elapsed, 10.0) << "no WM_MOVIE_END";
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            if (msg.message == WM_MOVIE_END && msg.wParam == 1)
                endedAt = elapsed;
            DispatchMessageA(&msg);
        }
        Sleep(20);
    }
    EXPECT_GE(endedAt, 0.9);
    std::vector<DWORD> frame;
    UINT width = 0;
    UINT height = 0;
    ASSERT_TRUE(PlatformTesting::ReadMovieFrame(m_parent, frame, &width, &height));
    EXPECT_TRUE(movieclips::ShowsColourBars(frame, width, height));
    m_player.Release();
}

// Each file's contents, modification time and read-only bit are checked after it plays. A write by
// the player would change at least one of them. The cases also cover a scrambled file without the
// extension and a plain file with it.
TEST_F(MovieTest, ScrambledAndPlainMoviesPlayWithoutChangingTheirFiles)
{
    const std::string clip = Clip("source.mpg");
    const std::vector<uint8_t> plain = ReadAll(clip);
    std::vector<uint8_t> scrambled = plain;
    movieclips::Scramble(scrambled);
    ASSERT_NE(scrambled, plain);
    fs::create_directories(m_dir.Path() / "v1.0");
    const struct
    {
        const char* name;
        bool scramble;
        bool readOnly;
    } cases[] = {
        {"movie.pak", true, false},      {"MOVIE.PAK", true, true},
        {"v1.0/intro.pak", true, false}, // a dot in a folder name is not the extension
        {"renamed.mpg", true, false},    // scrambled without the extension
        {"plain.pak", false, true},      // never scrambled despite the extension
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir.Write(c.name, c.scramble ? scrambled : plain);
        // Moving the stamp an hour back means any write during play would leave a newer time, even
        // on a file system with coarse time steps.
        const auto stamp = fs::last_write_time(path) - std::chrono::hours(1);
        fs::last_write_time(path, stamp);
        if (c.readOnly)
            fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

        ASSERT_EQ(m_player.SetParentState(m_parent), 0u);
        ASSERT_TRUE(m_player.Load(path.c_str()));
        ASSERT_TRUE(m_player.Play(0, -2000));
        // Reset per case so that each case looks for its own end message.
        m_ends = 0;
        EXPECT_GE(Pump(4.0), 0.0) << "no WM_MOVIE_END";
        m_player.Release();

        // The file must still hold exactly the bytes written, scrambled or not.
        EXPECT_EQ(ReadAll(path), c.scramble ? scrambled : plain);
        EXPECT_EQ(fs::last_write_time(path), stamp);
        if (c.readOnly)
        {
            EXPECT_EQ(fs::status(path).permissions() & fs::perms::owner_write, fs::perms::none);
        }
    }
}

// The long clip has not ended after 0.3 s. An abort then unloads it, and two more virtual seconds
// bring no end message.
TEST_F(MovieTest, AbortPostsNoEndMessage)
{
    const std::string clip = Clip("long.mpg");
    ASSERT_EQ(m_player.SetParentState(m_parent), 0u);
    ASSERT_TRUE(m_player.Load(clip.c_str()));
    ASSERT_TRUE(m_player.Play(0, 0));
    EXPECT_LT(Pump(0.3), 0.0);
    EXPECT_TRUE(m_player.Abort());
    EXPECT_FALSE(m_player.GetMovieLoaded());
    EXPECT_LT(Pump(2.0), 0.0);
    EXPECT_EQ(m_ends, 0);
    EXPECT_FALSE(m_player.Abort()) << "nothing left to abort";
}

// After a pause and stop at about 0.5 s, the next Play must take 0.9 to 2.0 s to end. A resume
// from 0.5 s would end after roughly 0.5 s and fail the lower bound.
TEST_F(MovieTest, StopRewindsAndPlaysAgain)
{
    const std::string clip = Clip("again.mpg");
    ASSERT_EQ(m_player.SetParentState(m_parent), 0u);
    ASSERT_TRUE(m_player.Load(clip.c_str()));
    ASSERT_TRUE(m_player.Play(0, 0));
    EXPECT_LT(Pump(0.5), 0.0);
    EXPECT_TRUE(m_player.Pause());
    EXPECT_TRUE(m_player.Stop());
    ASSERT_TRUE(m_player.Play(0, 0));
    const double endedAt = Pump(4.0);
    EXPECT_GE(endedAt, 0.9) << "the second run starts from the first frame";
    EXPECT_LE(endedAt, 2.0);
    EXPECT_EQ(m_ends, 1);
}

// Name checks set their own error codes. The other failing loads leave the last error at 0 and
// leave no movie loaded.
TEST_F(MovieTest, RefusesWhatCannotPlay)
{
    const std::string videoOnly = Clip("silent.mpg", true, false);
    std::vector<uint8_t> tiny(100, 0x5A);
    const std::string tinyPak = m_dir.Write("tiny.pak", tiny);
    // The folder plus kMaxFileName letters plus ".mpg" is always longer than kMaxFileName.
    const std::string longName = m_dir.Folder() + std::string(CDShow::kMaxFileName, 'a') + ".mpg";

    // Before any parent window.
    EXPECT_FALSE(m_player.Load(videoOnly.c_str()));
    // Load checks for a parent before it looks at the file.
    EXPECT_EQ(m_player.GetLastError(), CDShow::kErrNoParent);
    // A null parent is refused with all bits set and kErrNullParent. Play, Stop and Abort then
    // fail because nothing is loaded.
    EXPECT_EQ(m_player.SetParentState(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(m_player.GetLastError(), CDShow::kErrNullParent);
    EXPECT_FALSE(m_player.Play(0, 0));
    EXPECT_FALSE(m_player.Stop());
    EXPECT_FALSE(m_player.Abort());
    ASSERT_EQ(m_player.SetParentState(m_parent), 0u);

    const struct
    {
        const char* what;
        const char* file;
        ErrorCode error;
    } cases[] = {
        {"null name", nullptr, CDShow::kErrNoFileName},
        {"empty name", "", CDShow::kErrNoFileName},
        {"name over 260 bytes", longName.c_str(), CDShow::kErrFileNameTooLong},
        {"video without sound", videoOnly.c_str(), 0},
        {"pak too short to hold a key", tinyPak.c_str(), 0},
        {"missing file", "/nonexistent/movie.pak", 0},
    };
    // Each failed load must leave GetMovieLoaded false, whatever error it records.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(m_player.Load(c.file));
        EXPECT_EQ(m_player.GetLastError(), c.error);
        EXPECT_FALSE(m_player.GetMovieLoaded());
    }
    // Refusing the short ".pak" file must not change its bytes.
    EXPECT_EQ(ReadAll(tinyPak), tiny);
    // None of the failed loads posts an end message.
    EXPECT_LT(Pump(0.2), 0.0);
}

} // namespace
