// The album over the sample game: its start, the music player's tracks and keys over the frame's music
// channel (music switched off too, the rest during a movie), leaving for the title after its wait, the wait
// going with the album, and how its first page looks.
#include "screens/album/AppendixTask.h"
#include "ScreenFixture.h"

#include "screens/album/AlbumBgmPlayer.h"

#include "Orn2DGrp/CGMan.h"
#include "Orn2DGrp/CGRatObj.h"
#include "OrnBase/CIdxRead.h"
#include "OrnSnd/OrnSndTesting.h"
#include "TempDir.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

namespace {

[[maybe_unused]] const bool kAlbumRegistered = ScreenTaskTest::RegisterScreen(
    TASK_ID_APPENDIX, [](IScreenFrame* screen) -> CTask* { return new CAppendixTask(nullptr, screen); });

const TaskRequest kTitle{TASK_ID_TITLE, TASK_MODE_REPLACE, TASK_CMD_INIT, 1};

class AppendixTaskTest : public ScreenTaskTest
{
protected:
    void SetUp() override
    {
        ScreenTaskTest::SetUp();
        Real({TASK_ID_APPENDIX});
        UseGameSize();
    }

    CAppendixTask* Album() const { return Entry() ? dynamic_cast<CAppendixTask*>(Entry()->task) : nullptr; }
    CAlbumBgmPlayer& Player() const { return *Album()->GetPlayer(); }
    CAlbumPage& Page() const { return *Album()->GetPage(); }
    HGOBJ Buttons() const { return Album()->GetButtonSets().front(); }

    // Started as the title starts it, and played until the first page and the first track are shown.
    void Open()
    {
        delivered.clear();
        ASSERT_EQ(Start(TASK_ID_APPENDIX, TASK_MODE_REPLACE, 0), 0);
        ASSERT_NE(Album(), nullptr);
        ASSERT_EQ(Entry()->command, TASK_CMD_RUN);
        ASSERT_FALSE(Album()->GetButtonSets().empty());
        ASSERT_TRUE(RunUntil(
            [&] { return (Page().GetState() & CAlbumPage::PAGE_READY) && Player().GetTitle() != nullptr; },
            3.0));
        calls.clear();
    }

    void Press(LONG id) { Deliver(WM_RAT_BUTTON, WPARAM(id), LPARAM(Buttons())); }

    std::set<LONG> With(DWORD bit) const
    {
        std::set<LONG> ids;
        auto* rat = static_cast<CGRatObj*>(static_cast<CGObj*>(Buttons()));
        for (const auto& [id, button] : rat->Buttons().Buttons())
            if (button.dwState & bit)
                ids.insert(id);
        return ids;
    }
    bool Locked(LONG id) const { return With(RATBTN_LOCKED).count(id) != 0; }
    bool Disabled(LONG id) const { return With(RATBTN_DISABLED).count(id) != 0; }

    // The sound worker runs for the virtual time.
    static void RunSound(double seconds)
    {
        for (double t = 0; t < seconds; t += 0.008)
        {
            const uint64_t before = OrnSndTesting::WorkerPasses();
            PlatformTesting::AdvanceVirtualClock(0.008);
            ASSERT_TRUE(OrnSndTesting::WaitForWorkerPass(before, 10000));
        }
    }

    // A fade ends at the end of the part of the buffer that plays: the sound worker runs until the music has
    // stopped, at most 1.5 s.
    void RunUntilSilent(HDSWAVE music)
    {
        for (int i = 0; i < 15 && m_ds->IsPlaying(music); ++i)
            ASSERT_NO_FATAL_FAILURE(RunSound(0.1));
    }

    // Frames of 10 ms until the request comes, at most `seconds` of virtual time; the virtual time it took,
    // or -1. The timer's thread gets a moment of real time to post after each step.
    double SecondsToRequest(double seconds)
    {
        double t = 0;
        for (; t < seconds; t += 0.01)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            Pump();
            if (Pending().id != 0)
                return t;
            EXPECT_EQ(Frame(0.01f), 0);
        }
        return -1;
    }

    int EntrySound() const
    {
        CIdxRead base(m_base);
        EXPECT_TRUE(base.OpenSection("TEX32"));
        CIdxRead album;
        album.Open((m_folder + base.GetStrFromKey("ALBUM")).c_str());
        EXPECT_TRUE(album.OpenSection("BGM"));
        return album.GetIntFromKey("ENTRY");
    }
};

TEST_F(AppendixTaskTest, OpensOnTheFirstPageAndShowsTheFirstTrack)
{
    for (int32_t depth : {32, 16})
    {
        SCOPED_TRACE(depth);
        m_state->settings[SETTING_COLOR_DEPTH] = depth;
        delivered.clear();
        calls.clear();
        ASSERT_EQ(Start(TASK_ID_APPENDIX, TASK_MODE_REPLACE, 0), 0);
        ASSERT_NE(Album(), nullptr);
        EXPECT_EQ(Entry()->command, TASK_CMD_RUN);
        EXPECT_NE(Album()->AlbumFolder().find(depth == 32 ? "grp32" : "grp16"), std::string::npos);
        // The entry sound of the table, at once; the track only once the buttons are in.
        ASSERT_EQ(calls, std::vector<std::string>{"system sound " + std::to_string(EntrySound())});
        EXPECT_EQ(Player().GetTitle(), nullptr);
        EXPECT_GE(Player().GetTrackCount(), 2);
        EXPECT_TRUE(Disabled(CAlbumBgmPlayer::PLAYER_STOP));
        EXPECT_GE(Page().GetCategory(), 180);

        ASSERT_TRUE(RunUntil([&] { return Player().GetTitle() != nullptr; }, 3.0));
        EXPECT_TRUE(Delivered(WM_GOBJ_NOTIFY, WPARAM(Buttons())));
        EXPECT_EQ(Player().GetTrack(), 0);
        // "1": one digit.
        EXPECT_NE(Player().GetDigits()[0], nullptr);
        EXPECT_EQ(Player().GetDigits()[1], nullptr);
        EXPECT_EQ(Album()->GetManager()->GetPriority(Player().GetTitle()), 0xFFFFu);
        EXPECT_EQ(Pending().id, 0);
    }
}

TEST_F(AppendixTaskTest, BadTablesFailInit)
{
    TempDir dir("vqalbum");
    ASSERT_FALSE(dir.Path().empty());
    std::filesystem::create_directories(dir.Path() / "dat");
    std::filesystem::create_directories(dir.Path() / "grp32");
    std::filesystem::copy(std::string(GAME_DIR) + "grp32/album", dir.Path() / "grp32" / "album",
                          std::filesystem::copy_options::recursive);
    const std::string album = ReadText(std::string(GAME_DIR) + "dat/vq_album32.tbl");
    const std::string sets = "[BASE]\r\nBASE=1\r\n#0=album.rat\r\n";
    ASSERT_NE(album.find(sets), std::string::npos);
    const auto withSets = [&](const std::string& other) {
        std::string text = album;
        return text.replace(text.find(sets), sets.size(), other);
    };
    const std::string base = "[TEX32]\r\nALBUM=dat\\album.tbl\r\n";
    const struct
    {
        const char* name;
        std::string base;
        std::string album;
        LONG result; // 1: any error (the manager's own for a button set it cannot open)
    } cases[] = {
        {"complete", base, album, 0},
        {"no ALBUM key", "[TEX32]\r\nTITLE=dat\\album.tbl\r\n", album, 1},
        {"no album table", "[TEX32]\r\nALBUM=dat\\none.tbl\r\n", album, 1},
        {"no BASE section", base, withSets(""), 1},
        {"a huge button-set count", base, withSets("[BASE]\r\nBASE=100000\r\n#0=album.rat\r\n"), kBadData},
        {"a negative button-set count", base, withSets("[BASE]\r\nBASE=-1\r\n#0=album.rat\r\n"), kBadData},
        {"a button set unnamed", base, withSets("[BASE]\r\nBASE=2\r\n#0=album.rat\r\n"), kBadData},
        {"a button set missing", base, withSets("[BASE]\r\nBASE=1\r\n#0=none.rat\r\n"), 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteText(dir.File("dat/vq_base.tbl"), c.base);
        WriteText(dir.File("dat/album.tbl"), c.album);
        m_base.Close();
        UseFolder(dir.Folder());
        const LONG result = Start(TASK_ID_APPENDIX, TASK_MODE_REPLACE, 0);
        if (c.result == 1)
            EXPECT_NE(result, 0);
        else
            EXPECT_EQ(result, c.result);
        EXPECT_EQ(m_stack->GetCount(), c.result == 0 ? 1u : 0u);
    }
}

TEST_F(AppendixTaskTest, PreviousAndNextWrapRoundTheTracks)
{
    Open();
    const int last = Player().GetTrackCount() - 1;
    ASSERT_GE(last, 1);
    Press(CAlbumBgmPlayer::PLAYER_PREVIOUS);
    EXPECT_EQ(Player().GetTrack(), last);
    const HGOBJ lastTitle = Player().GetTitle();
    EXPECT_NE(lastTitle, nullptr);
    Press(CAlbumBgmPlayer::PLAYER_NEXT);
    EXPECT_EQ(Player().GetTrack(), 0);
    EXPECT_NE(Player().GetDigits()[0], nullptr);
    EXPECT_EQ(Player().GetDigits()[1], nullptr);
    // Nothing plays from browsing alone.
    EXPECT_EQ(Player().GetState() & (CAlbumBgmPlayer::PLAYER_PLAYING | CAlbumBgmPlayer::PLAYER_PAUSED), 0u);
    EXPECT_EQ(m_bgm->GetMusic(), nullptr);
}

TEST_F(AppendixTaskTest, TheViewerHidesTheButtonSetsAndTheTrackStays)
{
    Open();
    Press(CAlbumBgmPlayer::PLAYER_NEXT);
    ASSERT_EQ(Player().GetTrack(), 1);
    Deliver(WM_ALBUM_TIMER, ALBUM_TIMER_HIDE_BUTTONS);
    EXPECT_FALSE(Album()->GetManager()->IsShow(Buttons()));
    ASSERT_EQ(Frame(), 0);
    Deliver(WM_ALBUM_TIMER, ALBUM_TIMER_SHOW_BUTTONS);
    EXPECT_TRUE(Album()->GetManager()->IsShow(Buttons()));
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(Frame(), 0);
    EXPECT_EQ(Player().GetTrack(), 1);
}

TEST_F(AppendixTaskTest, PlayPauseStopAndTheEndOfATrack)
{
    Open();
    Press(CAlbumBgmPlayer::PLAYER_PLAY_PAUSE);
    EXPECT_EQ(Player().GetState(), DWORD(CAlbumBgmPlayer::PLAYER_PLAYING));
    EXPECT_TRUE(Locked(CAlbumBgmPlayer::PLAYER_PLAY_PAUSE));
    EXPECT_FALSE(Disabled(CAlbumBgmPlayer::PLAYER_STOP));
    ASSERT_NE(m_bgm->GetMusic(), nullptr);
    EXPECT_TRUE(m_bgm->IsPlaying());

    // The locked key still fires: it pauses, and shows so by its disabled picture.
    Press(CAlbumBgmPlayer::PLAYER_PLAY_PAUSE);
    EXPECT_EQ(Player().GetState(), DWORD(CAlbumBgmPlayer::PLAYER_PAUSED));
    EXPECT_TRUE(Disabled(CAlbumBgmPlayer::PLAYER_PLAY_PAUSE));
    EXPECT_FALSE(m_bgm->IsPlaying());
    Press(CAlbumBgmPlayer::PLAYER_PLAY_PAUSE);
    EXPECT_EQ(Player().GetState(), DWORD(CAlbumBgmPlayer::PLAYER_PLAYING));
    EXPECT_FALSE(Disabled(CAlbumBgmPlayer::PLAYER_PLAY_PAUSE));
    EXPECT_TRUE(m_bgm->IsPlaying());

    // The end of a track without loop: stopped, ready to play again.
    Deliver(WM_BGM_END, 0);
    EXPECT_EQ(Player().GetState(), 0u);
    EXPECT_FALSE(Locked(CAlbumBgmPlayer::PLAYER_PLAY_PAUSE));
    EXPECT_FALSE(Disabled(CAlbumBgmPlayer::PLAYER_PLAY_PAUSE));
    EXPECT_TRUE(Disabled(CAlbumBgmPlayer::PLAYER_STOP));

    // Loop on, then play: the loop key stays down.
    Press(CAlbumBgmPlayer::PLAYER_LOOP_BUTTON);
    EXPECT_TRUE(Locked(CAlbumBgmPlayer::PLAYER_LOOP_BUTTON));
    Press(CAlbumBgmPlayer::PLAYER_PLAY_PAUSE);
    EXPECT_EQ(Player().GetState(), DWORD(CAlbumBgmPlayer::PLAYER_PLAYING | CAlbumBgmPlayer::PLAYER_LOOP));
    Press(CAlbumBgmPlayer::PLAYER_STOP);
    EXPECT_EQ(Player().GetState(), DWORD(CAlbumBgmPlayer::PLAYER_LOOP));
    EXPECT_TRUE(Disabled(CAlbumBgmPlayer::PLAYER_STOP));
    ASSERT_NO_FATAL_FAILURE(RunUntilSilent(m_bgm->GetMusic()));
    EXPECT_FALSE(m_bgm->IsPlaying());
}

TEST_F(AppendixTaskTest, WithMusicOffPlayCountsAsPlayingButNothingIsHeard)
{
    m_state->settings[SETTING_BGM_OFF] = 1;
    Open();
    Press(CAlbumBgmPlayer::PLAYER_PLAY_PAUSE);
    EXPECT_EQ(Player().GetState(), DWORD(CAlbumBgmPlayer::PLAYER_PLAYING));
    EXPECT_TRUE(Locked(CAlbumBgmPlayer::PLAYER_PLAY_PAUSE));
    EXPECT_FALSE(Disabled(CAlbumBgmPlayer::PLAYER_STOP));
    EXPECT_EQ(m_bgm->GetMusic(), nullptr);
    // The next track "plays" the same way.
    Press(CAlbumBgmPlayer::PLAYER_NEXT);
    EXPECT_EQ(Player().GetTrack(), 1);
    EXPECT_EQ(Player().GetState(), DWORD(CAlbumBgmPlayer::PLAYER_PLAYING));
    EXPECT_EQ(m_bgm->GetMusic(), nullptr);
}

TEST_F(AppendixTaskTest, AMovieRestsTheTrackAndItComesBackAfterwards)
{
    Open();
    Press(CAlbumBgmPlayer::PLAYER_PLAY_PAUSE);
    const HDSWAVE music = m_bgm->GetMusic();
    ASSERT_NE(music, nullptr);
    ASSERT_NO_FATAL_FAILURE(RunSound(0.05));
    ASSERT_TRUE(m_ds->IsPlaying(music));

    Deliver(WM_ALBUM_TIMER, ALBUM_TIMER_MOVIE_STARTS);
    ASSERT_NO_FATAL_FAILURE(RunUntilSilent(music));
    EXPECT_FALSE(m_ds->IsPlaying(music));
    // The end of the faded music is not the end of the track.
    Deliver(WM_BGM_END, 0);
    EXPECT_EQ(Player().GetState(), DWORD(CAlbumBgmPlayer::PLAYER_PLAYING));
    EXPECT_TRUE(Locked(CAlbumBgmPlayer::PLAYER_PLAY_PAUSE));

    Deliver(WM_ALBUM_TIMER, ALBUM_TIMER_MOVIE_CLOSED);
    EXPECT_EQ(m_bgm->GetMusic(), music);
    EXPECT_TRUE(m_ds->IsPlaying(music));
    // A later end is the track's own again.
    Deliver(WM_BGM_END, 0);
    EXPECT_EQ(Player().GetState(), 0u);

    // Stopped, a movie leaves the channel alone.
    Deliver(WM_ALBUM_TIMER, ALBUM_TIMER_MOVIE_STARTS);
    Deliver(WM_ALBUM_TIMER, ALBUM_TIMER_MOVIE_CLOSED);
    EXPECT_EQ(Player().GetState(), 0u);
}

TEST_F(AppendixTaskTest, LeavingRequestsTheTitleAfterItsWaitOnce)
{
    Open();
    Press(CAlbumBgmPlayer::PLAYER_PLAY_PAUSE);
    Press(CAppendixTask::ALBUM_LEAVE);
    ASSERT_TRUE(Album()->IsLeaving());
    // The track's title and number fade with everything else.
    EXPECT_EQ(Player().GetTitle(), nullptr);
    EXPECT_FALSE(Page().GetState() & CAlbumPage::PAGE_READY);
    // A second press starts no second wait.
    Press(CAppendixTask::ALBUM_LEAVE);

    const double seconds = SecondsToRequest(1.0);
    EXPECT_GE(seconds, 0.39);
    EXPECT_LE(seconds, 0.45);
    EXPECT_EQ(Pending(), kTitle);
    EXPECT_TRUE(Delivered(WM_ALBUM_TIMER, ALBUM_TIMER_LEAVE));
    // The music fades out with the rest.
    ASSERT_NO_FATAL_FAILURE(RunUntilSilent(m_bgm->GetMusic()));
    EXPECT_FALSE(m_bgm->IsPlaying());

    // Nothing more follows while the title is on its way.
    ClearPending();
    delivered.clear();
    EXPECT_EQ(SecondsToRequest(0.6), -1);
    EXPECT_FALSE(Delivered(WM_ALBUM_TIMER, ALBUM_TIMER_LEAVE));
}

TEST_F(AppendixTaskTest, TheLeaveWaitGoesWithTheAlbum)
{
    Open();
    Press(CAppendixTask::ALBUM_LEAVE);
    ASSERT_TRUE(Album()->IsLeaving());
    // Another screen replaces the album before its wait is over: no message is left to reach it.
    ASSERT_EQ(Frame(0.1f), 0);
    ASSERT_EQ(Start(TASK_ID_PARAM, TASK_MODE_REPLACE, 0), 0);
    ASSERT_EQ(Album(), nullptr);
    ClearPending();
    EXPECT_EQ(SecondsToRequest(0.8), -1);
    EXPECT_FALSE(Delivered(WM_ALBUM_TIMER, ALBUM_TIMER_LEAVE));
}

TEST_F(AppendixTaskTest, LeavingWaitsForTheViewerToFadeIn)
{
    // Every picture and movie seen.
    for (int i = SETTING_MOVIE_BITS; i < SETTING_COUNT; ++i)
        m_state->settings[i] = -1;
    Open();
    LONG id = CAlbumPage::ALBUM_THUMB_FIRST;
    for (const AlbumEntry& entry : Page().GetEntries())
    {
        if (entry.hThumb && !entry.pictures.empty())
            break;
        ++id;
    }
    ASSERT_LT(id, CAlbumPage::ALBUM_THUMB_FIRST + 6) << "no entry with pictures on the first page";
    Page().OpenEntry(id);
    ASSERT_TRUE(Page().GetState() & CAlbumPage::PAGE_FADING_IN);
    Press(CAppendixTask::ALBUM_LEAVE);
    EXPECT_FALSE(Album()->IsLeaving());
    ASSERT_TRUE(RunUntil([&] { return !(Page().GetState() & CAlbumPage::PAGE_FADING_IN); }, 1.0));
    EXPECT_EQ(SecondsToRequest(0.6), -1);
}

TEST_F(AppendixTaskTest, LooksLikeTheAlbum)
{
    Open();
    ASSERT_TRUE(
        RunUntil([&] { return Delivered(WM_GOBJ_NOTIFY, WPARAM(Page().GetCategoryPicture())); }, 3.0));
    // The digits and the track title end their fades.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(Frame(), 0);
    Render();
    Snapshot("ORN_SNAPSHOT_DIR", "album");
    EXPECT_TRUE(MatchesGolden("album"));
}

} // namespace
