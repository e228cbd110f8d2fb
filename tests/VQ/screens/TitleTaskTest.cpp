// The title: its logo, its fade-in, its choices, its music and its time-out, and its tables.
#include "screens/TitleTask.h"
#include "ScreenFixture.h"

#include "Orn2DGrp/CGMan.h"
#include "TempDir.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

[[maybe_unused]] const bool kTitleRegistered = ScreenTaskTest::RegisterScreen(
    TASK_ID_TITLE, [](IScreenFrame* screen) -> CTask* { return new CTitleTask(nullptr, screen); });

class TitleTaskTest : public ScreenTaskTest
{
protected:
    void SetUp() override
    {
        ScreenTaskTest::SetUp();
        Real({TASK_ID_TITLE});
    }

    CTitleTask* Title() const
    {
        for (size_t i = 0; TaskEntry* e = Entry(i); ++i)
            if (e->id == TASK_ID_TITLE)
                return static_cast<CTitleTask*>(e->task);
        return nullptr;
    }

    // The title started without its logo, faded in to its idle frame.
    void ShowTitle()
    {
        ASSERT_EQ(Start(TASK_ID_TITLE, TASK_MODE_REPLACE, 1), 0);
        ASSERT_NE(Title(), nullptr);
        ASSERT_TRUE(Title()->GetFlags() & CTitleTask::TITLE_SHOWN);
        const HGOBJ picture = Title()->GetPicture();
        ASSERT_TRUE(RunUntil([&] { return Delivered(WM_GOBJ_NOTIFY, WPARAM(picture)); }, 3.0));
        EXPECT_EQ(Pending(), TaskRequest{});
        delivered.clear();
    }

    void Press(WPARAM id) { Deliver(WM_RAT_BUTTON, id, LPARAM(Title()->GetPicture())); }

    bool PictureShown() const { return Title()->GetManager()->IsShow(Title()->GetPicture()) != FALSE; }
};

TEST_F(TitleTaskTest, FirstStartPlaysTheLogoThenFadesIn)
{
    ASSERT_EQ(Start(TASK_ID_TITLE, TASK_MODE_REPLACE, 0), 0);
    // The logo (row 0 of the movie table) is pushed at once, skippable, and the title hides under it.
    EXPECT_EQ(Pending(), (TaskRequest{TASK_ID_MOVIE, TASK_MODE_CALL, TASK_CMD_INIT, 0x10000}));
    EXPECT_EQ(Entry()->command, TASK_CMD_HIDDEN);
    EXPECT_FALSE(PictureShown());

    popParam[TASK_ID_MOVIE] = 0;
    ASSERT_EQ(Frame(), 0);
    ASSERT_EQ(m_stack->GetCount(), 1u);
    EXPECT_TRUE(PictureShown());
    EXPECT_TRUE(Title()->GetFlags() & CTitleTask::TITLE_SHOWN);
    EXPECT_NE(Title()->GetMusic(), nullptr);
    EXPECT_TRUE(m_ds->IsPlaying(Title()->GetMusic()));
    EXPECT_EQ(Pending(), TaskRequest{});
}

TEST_F(TitleTaskTest, ChoicesFadeOutThenRequest)
{
    const struct
    {
        int button;
        TaskRequest request;
    } cases[] = {
        {CTitleTask::TITLE_NEW_GAME, {TASK_ID_NEW, TASK_MODE_REPLACE, TASK_CMD_INIT, 0}},
        {CTitleTask::TITLE_LOAD, {TASK_ID_LOAD, TASK_MODE_MODAL, TASK_CMD_INIT, 0}},
        {CTitleTask::TITLE_SETTINGS, {TASK_ID_CONFIG, TASK_MODE_CALL, TASK_CMD_INIT, 0}},
        {CTitleTask::TITLE_ALBUM, {TASK_ID_APPENDIX, TASK_MODE_REPLACE, TASK_CMD_INIT, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.button);
        ShowTitle();
        Press(c.button);
        // Nothing is asked for until the picture has faded out.
        EXPECT_EQ(Pending(), TaskRequest{});
        EXPECT_TRUE(Title()->GetFlags() & CTitleTask::TITLE_CHOICE_WAITS);
        ASSERT_TRUE(RunUntil([&] { return Pending().id != 0; }, 3.0));
        EXPECT_EQ(Pending(), c.request);
        EXPECT_FALSE(PictureShown());
        ClearPending();
    }
}

TEST_F(TitleTaskTest, NewGameResetsTheStoryButNotTheSettings)
{
    ShowTitle();
    GameState& s = *m_state;
    s.settings[SETTING_TITLE_PICTURE] = 3;
    s.story.state.nChapter = 4;
    s.story.progress.flg[10] = 0xFF;
    s.story.byHour = 7;
    s.story.result.anValue[2] = 9;
    s.story.heroines[4].anValue[11] = 5;
    s.nAutoMode = 1;
    s.advImage.nWrite = 12;
    s.battle.nRows = 3;

    Press(CTitleTask::TITLE_NEW_GAME);
    ASSERT_TRUE(RunUntil([&] { return Pending().id != 0; }, 3.0));
    EXPECT_EQ(Pending().id, TASK_ID_NEW);
    EXPECT_EQ(s.settings[SETTING_TITLE_PICTURE], 3);
    EXPECT_EQ(s.story.state.nChapter, 1);
    EXPECT_EQ(s.story.progress.flg[10], 0);
    EXPECT_EQ(s.story.byHour, 0);
    EXPECT_EQ(s.story.result.anValue[2], 0);
    // The adventure reads the heroine records by index: the list keeps its size.
    ASSERT_EQ(s.story.heroines.size(), 5u);
    EXPECT_EQ(s.story.heroines[4].anValue[11], 0);
    EXPECT_EQ(s.nAutoMode, 0);
    EXPECT_EQ(s.advImage.nWrite, 0);
    EXPECT_EQ(s.battle.nRows, 0);
}

TEST_F(TitleTaskTest, AtAnotherClientSizeTheLayoutIsScaledAndClicksFindItsButtons)
{
    UseClientSize(800, 600);
    gametest::Box box;
    ASSERT_TRUE(LayoutButton("grp32\\title\\tiny.rat", CTitleTask::TITLE_LOAD, box));
    ShowTitle();
    ASSERT_NO_FATAL_FAILURE(Render());
    ASSERT_EQ(m_frameWidth, 800u);
    ASSERT_EQ(m_frameHeight, 600u);
    // The picture fills the client area: its far corner is drawn, as is the button's centre.
    const POINT corner = ToClient(636, 476);
    EXPECT_NE(Pixel(corner.x, corner.y) & 0xFFFFFF, 0u);

    // A click on the button where the layout transform shows it, read through the window system.
    ClickBox(box);
    EXPECT_TRUE(Delivered(WM_RAT_BUTTON, CTitleTask::TITLE_LOAD));
    ASSERT_TRUE(RunUntil([&] { return Pending().id != 0; }, 3.0));
    EXPECT_EQ(Pending().id, TASK_ID_LOAD);
}

TEST_F(TitleTaskTest, OnlyTheFirstButtonOfAFrameCounts)
{
    ShowTitle();
    Press(CTitleTask::TITLE_LOAD);
    Press(CTitleTask::TITLE_NEW_GAME);
    ASSERT_TRUE(RunUntil([&] { return Pending().id != 0; }, 3.0));
    EXPECT_EQ(Pending().id, TASK_ID_LOAD);
    ClearPending();

    // An id the title does not know still takes the frame's button, and changes nothing else.
    ShowTitle();
    Press(7);
    Press(CTitleTask::TITLE_NEW_GAME);
    EXPECT_FALSE(RunUntil([&] { return Pending().id != 0 || !PictureShown(); }, 1.0));
    // The next frame takes buttons again.
    Press(CTitleTask::TITLE_ALBUM);
    ASSERT_TRUE(RunUntil([&] { return Pending().id != 0; }, 3.0));
    EXPECT_EQ(Pending().id, TASK_ID_APPENDIX);
}

TEST_F(TitleTaskTest, WithMusicOffTheTitleTimesOutAfterFifteenSeconds)
{
    m_state->settings[SETTING_BGM_OFF] = 1;
    ShowTitle();
    EXPECT_EQ(Title()->GetMusic(), nullptr);
    // The fade-in took under 3 s of the 15.
    EXPECT_FALSE(RunUntil([&] { return !PictureShown() || Pending().id != 0; }, 11.0, 0.1f));
    EXPECT_FALSE(Delivered(WM_TITLE_TIMEOUT, 0));
    ASSERT_TRUE(RunUntil([&] { return Pending().id != 0; }, 6.0, 0.1f));
    EXPECT_TRUE(Delivered(WM_TITLE_TIMEOUT, 0));
    EXPECT_EQ(Pending(), (TaskRequest{TASK_ID_MOVIE, TASK_MODE_CALL, TASK_CMD_INIT, 0x10000}));

    // Back from the logo the title fades in again, and times out again.
    popParam[TASK_ID_MOVIE] = 0;
    ASSERT_EQ(Frame(), 0);
    ASSERT_EQ(m_stack->GetCount(), 1u);
    EXPECT_TRUE(PictureShown());
    EXPECT_TRUE(Title()->GetFlags() & CTitleTask::TITLE_SHOWN);
    delivered.clear();
    ASSERT_TRUE(RunUntil([&] { return Delivered(WM_TITLE_TIMEOUT, 0); }, 15.5, 0.1f));
}

TEST_F(TitleTaskTest, TheEndOfTheTitleMusicPlaysTheLogoAgain)
{
    ShowTitle();
    const HDSWAVE music = Title()->GetMusic();
    ASSERT_NE(music, nullptr);
    // Another wave's end, or a timeout while the music plays, is not the title's.
    Deliver(WM_DS_WAVEEND, WPARAM(0x7777));
    Deliver(WM_TITLE_TIMEOUT, 0);
    EXPECT_TRUE(Title()->GetFlags() & CTitleTask::TITLE_SHOWN);

    Deliver(WM_DS_WAVEEND, WPARAM(music));
    EXPECT_EQ(Title()->GetMusic(), nullptr);
    EXPECT_TRUE(Title()->GetFlags() & CTitleTask::TITLE_FADING_OUT);
    ASSERT_TRUE(RunUntil([&] { return Pending().id != 0; }, 3.0));
    EXPECT_EQ(Pending().id, TASK_ID_MOVIE);
}

TEST_F(TitleTaskTest, ReturnFromSettings)
{
    const struct
    {
        int32_t param;
        bool rebuilt;
    } cases[] = {{0x8, true}, {0x10000018, true}, {0, false}, {0x10000004, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.param);
        ShowTitle();
        Press(CTitleTask::TITLE_SETTINGS);
        ASSERT_TRUE(RunUntil([&] { return Pending().id != 0; }, 3.0));
        ASSERT_EQ(Pending().id, TASK_ID_CONFIG);
        popParam[TASK_ID_CONFIG] = c.param;
        ASSERT_EQ(Frame(), 0);
        ASSERT_EQ(m_stack->GetCount(), 1u);
        if (c.rebuilt)
        {
            // The pictures of the new colour depth need a new title, without the logo.
            EXPECT_EQ(Pending(), (TaskRequest{TASK_ID_TITLE, TASK_MODE_REPLACE, TASK_CMD_INIT, 1}));
            EXPECT_FALSE(PictureShown());
        }
        else
        {
            EXPECT_EQ(Pending(), TaskRequest{});
            EXPECT_TRUE(PictureShown());
            EXPECT_TRUE(Title()->GetFlags() & CTitleTask::TITLE_SHOWN);
            EXPECT_TRUE(m_ds->IsPlaying(Title()->GetMusic()));
        }
        ClearPending();
    }
}

TEST_F(TitleTaskTest, CancellingTheExitConfirmationRestartsTheMusicOnly)
{
    ShowTitle();
    const HDSWAVE first = Title()->GetMusic();
    Press(CTitleTask::TITLE_EXIT);
    // The confirmation is pushed at once over the title, which stays.
    EXPECT_EQ(Pending(), (TaskRequest{TASK_ID_DIALOG, TASK_MODE_MODAL, TASK_CMD_INIT, 1}));
    EXPECT_TRUE(PictureShown());

    popParam[TASK_ID_DIALOG] = 2;
    ASSERT_EQ(Frame(), 0);
    ASSERT_EQ(m_stack->GetCount(), 1u);
    const HGOBJ picture = Title()->GetPicture();
    EXPECT_TRUE(PictureShown());
    ASSERT_NE(Title()->GetMusic(), nullptr);
    EXPECT_NE(Title()->GetMusic(), first);
    EXPECT_TRUE(m_ds->IsPlaying(Title()->GetMusic()));
    // No new fade-in: the picture never reports an ended in part again.
    EXPECT_FALSE(RunUntil([&] { return Delivered(WM_GOBJ_NOTIFY, WPARAM(picture)); }, 2.0));
    EXPECT_EQ(Pending(), TaskRequest{});
    EXPECT_TRUE(calls.empty());

    // The title's buttons work again.
    Press(CTitleTask::TITLE_LOAD);
    ASSERT_TRUE(RunUntil([&] { return Pending().id != 0; }, 3.0));
    EXPECT_EQ(Pending().id, TASK_ID_LOAD);
}

TEST_F(TitleTaskTest, ConfirmingTheExitFadesOutThenCloses)
{
    ShowTitle();
    Press(CTitleTask::TITLE_EXIT);
    popParam[TASK_ID_DIALOG] = 1;
    ASSERT_EQ(Frame(), 0);
    EXPECT_TRUE(Title()->GetFlags() & CTitleTask::TITLE_FADING_OUT);
    EXPECT_TRUE(calls.empty());
    ASSERT_TRUE(RunUntil([&] { return !calls.empty(); }, 3.0));
    EXPECT_EQ(calls, std::vector<std::string>{"close"});
    EXPECT_FALSE(PictureShown());
    EXPECT_EQ(Pending(), TaskRequest{});
}

TEST_F(TitleTaskTest, MessagesStillQueuedAtTheEndReachNoTask)
{
    ShowTitle();
    // The sound worker can post a wave's end after the last frame's pump: the pump of the teardown finds
    // the tasks gone.
    ASSERT_TRUE(PostMessageA(m_hwnd, WM_DS_WAVEEND, WPARAM(Title()->GetMusic()), 0));
    ASSERT_TRUE(PostMessageA(m_hwnd, WM_GOBJ_NOTIFY, WPARAM(Title()->GetPicture()), 0));
}

TEST_F(TitleTaskTest, BadTablesFailInit)
{
    TempDir dir("vqtitle");
    ASSERT_FALSE(dir.Path().empty());
    std::filesystem::create_directories(dir.Path() / "dat");
    std::filesystem::copy(std::string(GAME_DIR) + "grp32", dir.Path() / "grp32",
                          std::filesystem::copy_options::recursive);
    const std::string title = "[TITLE]\r\nTINY=grp32\\title\\tiny.rat\r\nLOGO_MOVIE=0\r\n";
    const struct
    {
        const char* name;
        std::string base;
        std::string table;
        LONG result;
    } cases[] = {
        {"complete", "[TEX32]\r\nTITLE=dat\\t.tbl\r\n", title, 0},
        {"no TEX32", "[TEX16]\r\nTITLE=dat\\t.tbl\r\n", title, kBadData},
        {"no TITLE key", "[TEX32]\r\nFONT=dat\\t.tbl\r\n", title, kBadData},
        {"no title table", "[TEX32]\r\nTITLE=dat\\none.tbl\r\n", title, kBadData},
        {"no TINY key", "[TEX32]\r\nTITLE=dat\\t.tbl\r\n", "[TITLE]\r\nTITLE=grp32\\title\\title.rat\r\n",
         kBadData},
        {"no picture", "[TEX32]\r\nTITLE=dat\\t.tbl\r\n", "[TITLE]\r\nTINY=grp32\\title\\none.rat\r\n",
         kNoFile},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteText(dir.File("dat/vq_base.tbl"), c.base);
        WriteText(dir.File("dat/t.tbl"), c.table);
        m_base.Close();
        UseFolder(dir.Folder());
        EXPECT_EQ(Start(TASK_ID_TITLE, TASK_MODE_REPLACE, 1), c.result);
        EXPECT_EQ(m_stack->GetCount(), c.result == 0 ? 1u : 0u);
    }
}

} // namespace
