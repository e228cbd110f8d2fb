// The eyecatch over the sample game: the picture of its number, its buttons and the screens they ask for,
// going on only after a yes and the out part, the settings screen's change of colour depth, one button a
// frame, its tables, and how it looks.
#include "screens/EyecatchTask.h"
#include "ScreenFixture.h"

#include "Orn2DGrp/CGMan.h"
#include "TempDir.h"
#include "adventure/AdvTask.h"
#include "screens/ConfigTask.h"
#include "screens/DialogTask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

namespace {

[[maybe_unused]] const bool kStoryRegistered = [] {
    for (int id : {TASK_ID_ADV, TASK_ID_NEW})
        ScreenTaskTest::RegisterScreen(
            id, [](IScreenFrame* screen) -> CTask* { return new CAdvTask(nullptr, screen); });
    return true;
}();

[[maybe_unused]] const bool kEyecatchRegistered = ScreenTaskTest::RegisterScreen(
    TASK_ID_EYECATCH, [](IScreenFrame* screen) -> CTask* { return new CEyecatchTask(nullptr, screen); });

const char* const kEyecatchRat = "grp32\\eyecatch\\eye01.rat";

bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class EyecatchTaskTest : public ScreenTaskTest
{
protected:
    void SetUp() override
    {
        ScreenTaskTest::SetUp();
        Real({TASK_ID_EYECATCH});
        m_state->settings[SETTING_COLOR_DEPTH] = 32;
        // The game's own size, so that clicks and probes use layout pixels.
        UseGameSize();
    }

    CEyecatchTask* Eyecatch() const
    {
        for (size_t i = 0; TaskEntry* e = Entry(i); ++i)
            if (e->id == TASK_ID_EYECATCH)
                return static_cast<CEyecatchTask*>(e->task);
        return nullptr;
    }

    bool Shown() const { return Eyecatch()->GetManager()->IsShow(Eyecatch()->GetPicture()); }

    bool Idle() const { return Delivered(WM_GOBJ_NOTIFY, WPARAM(Eyecatch()->GetPicture())) && Shown(); }

    // The eyecatch of the number, as the adventure leaves to it, played to its idle frame.
    void Open(int32_t number)
    {
        delivered.clear();
        ASSERT_EQ(Start(TASK_ID_EYECATCH, TASK_MODE_REPLACE, number), 0);
        ASSERT_NE(Eyecatch(), nullptr);
        ASSERT_EQ(Entry()->command, TASK_CMD_RUN);
        ASSERT_TRUE(RunUntil([&] { return Idle(); }, 3.0));
        delivered.clear();
    }

    void Press(WPARAM id) { Deliver(WM_RAT_BUTTON, id, LPARAM(Eyecatch()->GetPicture())); }
};

TEST_F(EyecatchTaskTest, ShowsThePictureOfItsNumberAndNumberZeroAsOne)
{
    const struct
    {
        int32_t param;
        int32_t number;
        const char* file;
    } cases[] = {{0, 1, "eye01.rat"}, {1, 1, "eye01.rat"}, {2, 2, "eye02.rat"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.param);
        Open(c.param);
        EXPECT_EQ(Eyecatch()->GetNumber(), c.number);
        EXPECT_EQ(Entry()->param, c.number);
        EXPECT_TRUE(EndsWith(Eyecatch()->GetPictureName(), c.file)) << Eyecatch()->GetPictureName();
        EXPECT_EQ(Eyecatch()->GetPictureName().find(m_folder), 0u);
        EXPECT_EQ(Eyecatch()->GetPressed(), -1);
    }
}

TEST_F(EyecatchTaskTest, ButtonsAskForTheirScreensAndThePictureStaysUnderThem)
{
    const struct
    {
        WPARAM button;
        TaskRequest request;
    } cases[] = {
        {CEyecatchTask::EYECATCH_LOAD, {TASK_ID_LOAD, TASK_MODE_MODAL, TASK_CMD_INIT, 0}},
        {CEyecatchTask::EYECATCH_SAVE, {TASK_ID_SAVE, TASK_MODE_CALL, TASK_CMD_INIT, 0}},
        {CEyecatchTask::EYECATCH_TITLE, {TASK_ID_DIALOG, TASK_MODE_MODAL, TASK_CMD_INIT, 4}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.button);
        popParam.clear();
        Open(1);
        Press(c.button);
        EXPECT_EQ(Pending(), c.request);
        EXPECT_EQ(Eyecatch()->GetPressed(), static_cast<LONG>(c.button));
        // Pushed over the picture, which stays drawn and comes back to its buttons when the screen pops.
        ASSERT_EQ(Frame(), 0);
        ASSERT_EQ(m_stack->GetCount(), 2u);
        EXPECT_EQ(Entry(1)->command, TASK_CMD_RUN);
        EXPECT_TRUE(Shown());
        popParam[c.request.id] = CDialogTask::DIALOG_ANSWER_NO;
        ASSERT_EQ(Frame(), 0);
        ASSERT_EQ(m_stack->GetCount(), 1u);
        EXPECT_TRUE(Shown());
        EXPECT_EQ(Pending(), TaskRequest{});
        Press(CEyecatchTask::EYECATCH_LOAD);
        EXPECT_EQ(Pending().id, TASK_ID_LOAD);
    }
}

TEST_F(EyecatchTaskTest, OnlyTheFirstButtonOfAFrameActs)
{
    Open(1);
    Press(CEyecatchTask::EYECATCH_LOAD);
    Press(CEyecatchTask::EYECATCH_SETTINGS);
    Press(CEyecatchTask::EYECATCH_NEXT);
    EXPECT_EQ(Pending(), (TaskRequest{TASK_ID_LOAD, TASK_MODE_MODAL, TASK_CMD_INIT, 0}));
    EXPECT_EQ(Eyecatch()->GetPressed(), CEyecatchTask::EYECATCH_LOAD);
    EXPECT_EQ(Eyecatch()->GetState(), static_cast<DWORD>(CEyecatchTask::EYECATCH_BUTTON_TAKEN));
    EXPECT_TRUE(Shown());
    // Buttons of another layout are not the eyecatch's.
    ClearPending();
    ASSERT_EQ(Frame(), 0);
    Deliver(WM_RAT_BUTTON, CEyecatchTask::EYECATCH_SAVE, LPARAM(1));
    EXPECT_EQ(Pending(), TaskRequest{});
}

TEST_F(EyecatchTaskTest, GoingOnAsksFirstAndAYesPlaysThePictureOutBeforeTheAdventure)
{
    Open(1);
    const HGOBJ picture = Eyecatch()->GetPicture();
    // No: the eyecatch takes its buttons again.
    Press(CEyecatchTask::EYECATCH_NEXT);
    EXPECT_EQ(Pending(), (TaskRequest{TASK_ID_DIALOG, TASK_MODE_MODAL, TASK_CMD_INIT, 5}));
    EXPECT_TRUE(Eyecatch()->GetState() & CEyecatchTask::EYECATCH_GO_ON_ASKED);
    popParam[TASK_ID_DIALOG] = CDialogTask::DIALOG_ANSWER_NO;
    ASSERT_EQ(Frame(), 0);
    ASSERT_EQ(m_stack->GetCount(), 1u);
    EXPECT_EQ(Eyecatch()->GetState(), 0u);
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(Frame(), 0);
    EXPECT_TRUE(Shown());
    EXPECT_EQ(Pending(), TaskRequest{});
    Press(CEyecatchTask::EYECATCH_SAVE);
    EXPECT_EQ(Pending().id, TASK_ID_SAVE);
    popParam[TASK_ID_SAVE] = 0;
    ASSERT_EQ(Frame(), 0);
    ASSERT_EQ(m_stack->GetCount(), 1u);

    // Yes: the out part plays, and only its end asks for the adventure, replacing everything.
    Press(CEyecatchTask::EYECATCH_NEXT);
    popParam[TASK_ID_DIALOG] = CDialogTask::DIALOG_ANSWER_YES;
    ASSERT_EQ(Frame(), 0);
    ASSERT_EQ(m_stack->GetCount(), 1u);
    EXPECT_EQ(Pending(), TaskRequest{});
    int frames = 0;
    while (Pending().id == 0 && frames < 60)
    {
        ASSERT_EQ(Frame(), 0);
        ++frames;
    }
    EXPECT_GT(frames, 3);
    EXPECT_EQ(Pending(), (TaskRequest{TASK_ID_ADV, TASK_MODE_REPLACE, TASK_CMD_INIT, 0}));
    EXPECT_FALSE(Eyecatch()->GetManager()->IsShow(picture));
}

TEST_F(EyecatchTaskTest, TheSettingsScreenHidesThePictureAndADepthChangeReloadsIt)
{
    struct Case
    {
        const char* name;
        int32_t changes;
        int depthAfter;
        const char* folder;
    };
    const Case cases[] = {
        {"cancelled", 0, 32, "grp32"},
        {"volumes changed", CConfigTask::CONFIG_CONFIRMED | CConfigTask::CONFIG_CHANGED_BGM, 32, "grp32"},
        {"depth changed", CConfigTask::CONFIG_CONFIRMED | CConfigTask::CONFIG_CHANGED_COLOR_DEPTH, 16,
         "grp16"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_state->settings[SETTING_COLOR_DEPTH] = 32;
        popParam.clear();
        Open(2);
        const HGOBJ before = Eyecatch()->GetPicture();
        Press(CEyecatchTask::EYECATCH_SETTINGS);
        EXPECT_EQ(Pending(), (TaskRequest{TASK_ID_CONFIG, TASK_MODE_CALL, TASK_CMD_INIT, 0}));
        EXPECT_FALSE(Shown());
        ASSERT_EQ(Frame(), 0);
        ASSERT_EQ(m_stack->GetCount(), 2u);
        EXPECT_FALSE(Shown());

        // The settings screen applied its change to the game state before it popped.
        m_state->settings[SETTING_COLOR_DEPTH] = c.depthAfter;
        popParam[TASK_ID_CONFIG] = c.changes;
        ASSERT_EQ(Frame(), 0);
        ASSERT_EQ(m_stack->GetCount(), 1u);
        EXPECT_TRUE(Shown());
        EXPECT_EQ(Eyecatch()->GetState(), 0u);
        EXPECT_EQ(Eyecatch()->GetNumber(), 2);
        EXPECT_EQ(Entry()->command, TASK_CMD_RUN);
        const std::string name = Eyecatch()->GetPictureName();
        EXPECT_NE(name.find(std::string(c.folder) + "\\eyecatch\\"), std::string::npos) << name;
        EXPECT_TRUE(EndsWith(name, "eye02.rat")) << name;
        if (c.depthAfter == 32)
        {
            EXPECT_EQ(Eyecatch()->GetPicture(), before);
        }
        // The eyecatch goes on working with the picture it has now.
        Press(CEyecatchTask::EYECATCH_NEXT);
        EXPECT_EQ(Pending().id, TASK_ID_DIALOG);
    }
}

TEST_F(EyecatchTaskTest, TablesThatNameNoUsablePictureFailInit)
{
    TempDir dir("vqeyecatch");
    ASSERT_FALSE(dir.Path().empty());
    std::filesystem::create_directories(dir.Path() / "dat");
    std::filesystem::copy(std::filesystem::path(m_folder) / "grp32", dir.Path() / "grp32",
                          std::filesystem::copy_options::recursive);
    const std::string base = "[TEX32]\r\nEYECATCH=dat\\eye.tbl\r\n";
    const struct
    {
        const char* name;
        std::string base;
        std::string table; // dat/eye.tbl; none when empty
        LONG result;
    } cases[] = {
        {"no TEX32", "[TEX16]\r\nEYECATCH=dat\\eye.tbl\r\n",
         "[EYECATCH]\r\nEYECATCH=grp32\\eyecatch\\eye%02d.rat\r\n", kBadData},
        {"no EYECATCH key", "[TEX32]\r\nTITLE=dat\\eye.tbl\r\n", "", kBadData},
        {"no table", base, "", kNoFile},
        {"no EYECATCH section", base, "[OTHER]\r\nEYECATCH=grp32\\eyecatch\\eye%02d.rat\r\n", kNoFile},
        {"no pattern", base, "[EYECATCH]\r\nPICTURE=grp32\\eyecatch\\eye%02d.rat\r\n", kBadData},
        {"a string conversion", base, "[EYECATCH]\r\nEYECATCH=grp32\\eyecatch\\eye%s.rat\r\n", kBadData},
        {"two conversions", base, "[EYECATCH]\r\nEYECATCH=grp32\\eyecatch\\eye%d%d.rat\r\n", kBadData},
        {"no picture", base, "[EYECATCH]\r\nEYECATCH=grp32\\eyecatch\\card%02d.rat\r\n", kNoFile},
        // Under the program folder, whatever folder the game was started from.
        {"a usable table", base, "[EYECATCH]\r\nEYECATCH=grp32\\eyecatch\\eye%02d.rat\r\n", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteText(dir.File("dat/vq_base.tbl"), c.base);
        std::filesystem::remove(dir.File("dat/eye.tbl"));
        if (!c.table.empty())
            WriteText(dir.File("dat/eye.tbl"), c.table);
        m_base.Close();
        UseFolder(dir.Folder());
        EXPECT_EQ(Start(TASK_ID_EYECATCH, TASK_MODE_REPLACE, 1), c.result);
        EXPECT_EQ(m_stack->GetCount(), c.result == 0 ? 1u : 0u);
        if (c.result == 0)
        {
            EXPECT_EQ(Eyecatch()->GetPictureName(), dir.Folder() + "grp32\\eyecatch\\eye01.rat");
        }
    }
}

TEST_F(EyecatchTaskTest, DrawsTheCardWithItsButtons)
{
    Open(1);
    MoveMouse(2, 2);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(Frame(), 0);
    ASSERT_NO_FATAL_FAILURE(Render(0xFFFF00FF));
    // ORN_EYECATCH_SNAPSHOTS names a folder to keep the frame in, for looking at it.
    Snapshot("ORN_EYECATCH_SNAPSHOTS", "eyecatch");
    EXPECT_TRUE(MatchesGolden("eyecatch"));
    gametest::Box next;
    ASSERT_TRUE(LayoutButton(kEyecatchRat, CEyecatchTask::EYECATCH_NEXT, next));
    EXPECT_GT(next.left, 500);
    EXPECT_GT(next.top, 400);
}

// The sample game's story around the eyecatch, played as a player plays it: Enter on every page, the first
// answer at a choice.
class StoryPathTest : public ScreenTaskTest
{
protected:
    void SetUp() override
    {
        ScreenTaskTest::SetUp();
        Real({TASK_ID_ADV, TASK_ID_NEW});
        m_state->story.Reset();
        m_state->story.SetHeroineCount(5);
        SettingsRecord& settings = m_state->settings;
        settings[SETTING_COLOR_DEPTH] = 32;
        settings[SETTING_TEXT_WAIT] = 0;
        settings[SETTING_BGM_OFF] = settings[SETTING_SE_OFF] = settings[SETTING_VOICE_OFF] = 1;
    }

    // Frames of play until the condition holds; whether it did within the time.
    bool PlayUntil(const std::function<bool()>& condition, double seconds)
    {
        for (double t = 0; t < seconds; t += kFrame)
        {
            if (condition())
                return true;
            if (CAdvTask* adv = Active<CAdvTask>())
            {
                const Esk_Draw& draw = adv->Draw();
                if (draw.GetMode() == ESK_MODE_TALK && draw.GetSubState() == 3)
                    adv->OnKeyUp(VK_RETURN, 0);
                else if (draw.GetMode() == ESK_MODE_SELECTION)
                {
                    adv->OnKeyDown(VK_DOWN, 0);
                    adv->OnKeyUp(VK_DOWN, 0);
                    adv->OnKeyUp(VK_RETURN, 0);
                }
            }
            if (LONG result = Frame())
            {
                ADD_FAILURE() << "the game ends with " << std::hex << result;
                return false;
            }
            // As the main loop sends it: the screen's timed effects advance on it.
            if (CAdvTask* adv = Active<CAdvTask>())
                adv->OnIntervalEvent(0);
        }
        return condition();
    }
    bool Above(int id) const { return Entry() && Entry()->id == id && m_stack->GetCount() == 2; }
};

// Chapter 1's title over the first scene, the scene's pages and its choice, then the first eyecatch; going on
// from the eyecatch sets up the map at nine in the morning of day 1.
TEST_F(StoryPathTest, ANewGameOpensChapterOnePlaysTheFirstSceneAndReachesTheMap)
{
    StoryData& story = m_state->story;
    ASSERT_EQ(Start(TASK_ID_NEW, TASK_MODE_REPLACE, 0), 0);
    ASSERT_TRUE(PlayUntil([&] { return Above(TASK_ID_CHAPTERTITLE); }, 1.0));
    EXPECT_EQ(Entry()->param, 1);
    popParam[TASK_ID_CHAPTERTITLE] = 0;
    ASSERT_TRUE(PlayUntil([&] { return Pending().id == TASK_ID_EYECATCH; }, 60.0));
    EXPECT_EQ(Pending(), (TaskRequest{TASK_ID_EYECATCH, TASK_MODE_REPLACE, TASK_CMD_INIT, 1}));
    EXPECT_EQ(story.state.nEvent, 2);

    ASSERT_EQ(Start(TASK_ID_ADV, TASK_MODE_REPLACE, 0), 0);
    ASSERT_TRUE(PlayUntil([&] { return Pending().id == TASK_ID_MAP; }, 30.0));
    EXPECT_EQ(story.byHour, 9);
    EXPECT_EQ(story.byMinute, 0);
    EXPECT_EQ(story.progress.anRow[0][0], 1) << "the first character's picture";
    ASSERT_EQ(Frame(), 0);
    EXPECT_EQ(Entry()->id, TASK_ID_MAP);
    EXPECT_EQ(m_stack->GetCount(), 1u);
}

// The chapter's last scene: chapter 2's title, the album pictures as backgrounds, the movie, and the title
// with the first ending recorded; the settings keep the unlocks.
TEST_F(StoryPathTest, TheEndingUnlocksItsPicturesAndMovieAndReturnsToTheTitle)
{
    SettingsRecord& settings = m_state->settings;
    settings[SETTING_ENDINGS] = 0;
    settings[SETTING_TITLE_PICTURE] = 0;
    settings[SETTING_PICTURE_BITS] = 0;
    settings[SETTING_MOVIE_BITS] = 0;
    m_state->story.state.nEvent = 5;
    ASSERT_EQ(Start(TASK_ID_ADV, TASK_MODE_REPLACE, 0), 0);
    ASSERT_TRUE(PlayUntil([&] { return Above(TASK_ID_CHAPTERTITLE); }, 1.0));
    EXPECT_EQ(Entry()->param, 2);
    popParam[TASK_ID_CHAPTERTITLE] = 0;
    ASSERT_TRUE(PlayUntil([&] { return Above(TASK_ID_MOVIE); }, 60.0));
    EXPECT_EQ(Entry()->param, 0x10001);
    EXPECT_EQ(settings[SETTING_PICTURE_BITS] & 0x3, 0x3);
    popParam[TASK_ID_MOVIE] = 0;
    ASSERT_TRUE(PlayUntil([&] { return Pending().id == TASK_ID_TITLE; }, 30.0));
    EXPECT_EQ(Pending(), (TaskRequest{TASK_ID_TITLE, TASK_MODE_REPLACE, TASK_CMD_INIT, 0}));
    EXPECT_EQ(settings[SETTING_TITLE_PICTURE], 0x2);
    EXPECT_EQ(settings[SETTING_ENDINGS], 0);
    EXPECT_EQ(settings[SETTING_MOVIE_BITS] & 0x1, 0x1);
    EXPECT_GE(std::count(calls.begin(), calls.end(), "save settings"), 1);
}

} // namespace
