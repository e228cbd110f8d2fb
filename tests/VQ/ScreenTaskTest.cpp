// The title, the confirmation dialog, the movie task and the shared screen handlers, on a real window,
// device, sound object and task stack over the sample game folder. The frame is played by the fixture: it
// routes the window's messages to the newest task as the game frame does, and the tasks the screens ask for
// are stand-ins that pop with a param the test chooses.
#include "frame/ScreenTask.h"
#include "frame/CTaskStack.h"
#include "frame/sound/BgmChannel.h"
#include "frame/state/GameState.h"
#include "screens/DialogTask.h"
#include "screens/MovieTask.h"
#include "screens/TitleTask.h"

#include "CGMan.h"
#include "CIdxRead.h"
#include "CRatButtonGroup.h"
#include "OrnSndTesting.h"
#include "TempDir.h"
#include "d3d_support.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Lets EXPECT_EQ compare requests: all four fields must match, so TaskRequest{} equals only a
// request whose id, mode, command and param are all value-initialised.
bool operator==(const TaskRequest& a, const TaskRequest& b)
{
    return a.id == b.id && a.mode == b.mode && a.command == b.command && a.param == b.param;
}

// Prints the four fields in the order the operator== compares them, so a failed EXPECT_EQ on a
// request shows readable values.
std::ostream& operator<<(std::ostream& os, const TaskRequest& r)
{
    return os << "{" << r.id << ", " << r.mode << ", " << r.command << ", " << r.param << "}";
}

namespace {

// Default frame length in seconds: 50 ms, so RunUntil(…, 3.0) runs about 60 frames before its last
// check.
constexpr float kFrame = 0.05f;
// The casts keep the bit patterns of the hex literals, so they compare equal to the LONG results
// the screens' Init returns.
constexpr LONG kBadData = static_cast<LONG>(0xF1FF0000);
constexpr LONG kNoFile = static_cast<LONG>(0x41FFFFFD);

class ScreenTaskTest;
// The fixture of the running test. The factory lambdas registered in RegisterAll capture nothing,
// so they reach Make through it, as CStandInTask::OnUpdateFrame reaches popParam. SetUp sets it
// last and TearDown clears it.
ScreenTaskTest* g_rig = nullptr;

// Stands in for the tasks the screens ask for: runs, and pops on its first update when the test gave its id a
// param to hand down.
class CStandInTask : public CTask
{
public:
    CStandInTask() : CTask(nullptr) {}
    // Keeps the entry so OnUpdateFrame can later write command and param into it, and marks it
    // running so the stack updates it.
    LONG Init(TaskEntry* entry) override
    {
        m_pEntry = entry;
        entry->command = TASK_CMD_RUN;
        return 0;
    }
    LONG OnUpdateFrame(float) override;

private:
    TaskEntry* m_pEntry = nullptr;
};

// The stack needs a host, but these tests render nothing: the clear param reads as
// TASK_CLEAR_DEFAULT, the frame-object update answers 0 and every other call does nothing.
class NullHost : public ITaskHost
{
public:
    void GetDeviceClearParam(TaskClearParam* param) const override { *param = TASK_CLEAR_DEFAULT; }
    void SetDeviceClearParam(const TaskClearParam&) override {}
    void StopFrameClock() override {}
    void StartFrameClock() override {}
    LONG UpdateFrameObjects(DWORD) override { return 0; }
    void RenderFrameObjects() override {}
    void ValidateFrameObjects(IDirect3DDevice8*) override {}
    void InvalidateFrameObjects() override {}
    void ReleaseFrameObjects() override {}
};

// The fixture is itself the IScreenFrame handed to the real screens. PlaySystemSound,
// SaveSettings, ChangeScreenMode, Pause, PostClose and PresentGDISurface only append a string to
// calls, so a test can check which frame calls a screen made and in what order.
class ScreenTaskTest : public d3dtest::DeviceTest, public IScreenFrame
{
public:
    // IScreenFrame
    HWND GetHWND() const override { return m_hwnd; }
    IDirect3DDevice8* GetDevice() const override { return m_device; }
    const char* GetProgramFolder() const override { return m_folder.c_str(); }
    const CIdxRead* GetBaseTable() const override { return &m_base; }
    CBgmChannel* GetBgmChannel() const override { return m_bgm.get(); }
    GameState* GetGameState() const override { return m_state.get(); }
    CDS* GetSound() const override { return m_ds.get(); }
    void PlaySystemSound(int n) override { calls.push_back("system sound " + std::to_string(n)); }
    LONG SaveSettings() override
    {
        calls.push_back("save settings");
        return 0;
    }
    LONG ChangeScreenMode(const void*) override
    {
        calls.push_back("screen mode");
        return 0;
    }
    // Hands out the stack's own request slot, so whatever a screen writes here is what Pending()
    // reads and what the next frame serves.
    TaskRequest& GetTaskRequest() override { return m_stack->Request(); }
    BOOL IsFullScreen() const override { return FALSE; }
    void Pause(BOOL pause) override { calls.push_back(pause ? "pause" : "resume"); }
    void PostClose() override { calls.push_back("close"); }
    void PresentGDISurface() override { calls.push_back("blank"); }

    // Only ids marked by Real() get a real screen, and only the title, dialog and movie ids have
    // one; every other id, marked or not, gets a CStandInTask. Real screens get nullptr as their
    // frame and this fixture as IScreenFrame.
    CTask* Make(int id)
    {
        if (m_real.count(id))
        {
            switch (id)
            {
            case TASK_ID_TITLE:
                return new CTitleTask(nullptr, this);
            case TASK_ID_DIALOG:
                return new CDialogTask(nullptr, this);
            case TASK_ID_MOVIE:
                return new CMovieTask(nullptr, this);
            default:
                break;
            }
        }
        return new CStandInTask;
    }

    // Params the stand-ins of these ids hand down.
    std::map<int, int32_t> popParam;
    // Frame calls recorded by the IScreenFrame overrides, oldest first; tests clear it to look at
    // one phase only.
    std::vector<std::string> calls;
    // Task messages delivered, in order.
    std::vector<std::pair<UINT, WPARAM>> delivered;

protected:
    // The order matters: MakeDevice creates the window that m_hwnd takes as the newest one, the
    // sound object needs that window, and the music channel needs both the sound object and the
    // settings in m_state.
    void SetUp() override
    {
        DeviceTest::SetUp();
        // With the virtual clock, fades and timers advance only by what Frame and RunUntil add, so
        // the tests can count frames.
        PlatformTesting::UseVirtualClock(true);
        m_device = MakeDevice(64, 48, false);
        ASSERT_NE(m_device, nullptr);
        m_hwnd = m_windows.back();
        m_ds = std::make_unique<CDS>();
        ASSERT_TRUE(m_ds->Init(m_hwnd, 22050, 8));
        m_state = std::make_unique<GameState>();
        // Five heroine records, so NewGameResetsTheStoryButNotTheSettings can check that the reset
        // keeps the list at that size.
        m_state->story.SetHeroineCount(5);
        m_bgm = std::make_unique<CBgmChannel>(m_ds.get(), &m_state->settings);
        UseFolder(GAME_DIR);
        // Every id from 0 through TASK_ID_LAST_BUILT gets a factory entry, so any request a screen
        // makes can be served.
        RegisterAll(std::make_integer_sequence<int, TASK_ID_LAST_BUILT + 1>());
        m_stack = std::make_unique<CTaskStack>(&m_host, nullptr, &m_factory);
        // Set only once the factory, the stack and the state it reaches all exist.
        g_rig = this;
    }

    void TearDown() override
    {
        // The tasks hold the device through their managers.
        m_stack.reset();
        // The channel goes before the sound object it plays through.
        m_bgm.reset();
        m_ds.reset();
        // The stack is gone here, so Deliver routes the posted messages still queued to no task;
        // MessagesStillQueuedAtTheEndReachNoTask depends on this order.
        Pump();
        g_rig = nullptr;
        PlatformTesting::UseVirtualClock(false);
        DeviceTest::TearDown();
    }

    // The fold over the comma operator calls Register once per id; each lambda is instantiated
    // with its id as a constant, which is why it can call Make(Ids) without capturing anything.
    template <int... Ids>
    void RegisterAll(std::integer_sequence<int, Ids...>)
    {
        (m_factory.Register(Ids, [](CGameFrame*) -> CTask* { return g_rig->Make(Ids); }), ...);
    }

    // The folder must end in a separator, since the table path is appended directly. A failed
    // ASSERT here returns only from UseFolder, and the test goes on with the failure recorded.
    // Callers close m_base before switching folders.
    void UseFolder(const std::string& folder)
    {
        m_folder = folder;
        ASSERT_GT(m_base.Open((folder + "dat/vq_base.tbl").c_str()), 0) << folder;
    }

    // Ids marked here get their real screen from Make; the rest get CStandInTask.
    void Real(std::initializer_list<int> ids) { m_real.insert(ids.begin(), ids.end()); }

    // Writes the request and serves it with a frame; the frame's result.
    LONG Start(int id, int mode, int32_t param)
    {
        // Writing TASK_CMD_INIT into the stack's request is how a task is asked for; the following
        // OnUpdateFrame serves it, so Start returns that frame's result, for example a screen's
        // failing Init code.
        m_stack->Request() = TaskRequest{id, mode, TASK_CMD_INIT, param};
        return Frame();
    }

    LONG Frame(float seconds = kFrame)
    {
        // The clock moves by the same seconds the stack is given, so time-based effects and the
        // tasks see one time; the pump afterwards delivers what the update posted within the same
        // frame.
        PlatformTesting::AdvanceVirtualClock(seconds);
        const LONG result = m_stack->OnUpdateFrame(seconds);
        Pump();
        return result;
    }

    // Frames until the condition holds, at most `seconds`; whether it held.
    bool RunUntil(const std::function<bool()>& condition, double seconds, float step = kFrame)
    {
        // The condition is checked before each frame, so a condition already true costs no frame;
        // every frame run must return 0.
        for (double t = 0; t < seconds; t += step)
        {
            if (condition())
                return true;
            EXPECT_EQ(Frame(step), 0);
        }
        // One last check after the final frame, so a condition that became true in that frame
        // still counts.
        return condition();
    }

    // The window's messages, the task messages routed as the game frame routes them.
    void Pump()
    {
        // Only messages for the fixture's window are taken. The five task messages go to Deliver,
        // as the game frame routes them, and all others go to the window procedure.
        MSG msg{};
        while (PeekMessageA(&msg, m_hwnd, 0, 0, PM_REMOVE))
        {
            switch (msg.message)
            {
            case WM_GOBJ_NOTIFY:
            case WM_RAT_BUTTON:
            case WM_DS_WAVEEND:
            case WM_MOVIE_END:
            case WM_TITLE_TIMEOUT:
                Deliver(msg.message, msg.wParam, msg.lParam);
                break;
            default:
                DispatchMessageA(&msg);
                break;
            }
        }
    }

    void Deliver(UINT msg, WPARAM wParam, LPARAM lParam = 0)
    {
        // A wave's end is offered to the music channel first; if the channel claims it, no task
        // sees it and it is not recorded. The m_bgm check matters in TearDown, where the channel
        // is already gone when Pump runs.
        if (msg == WM_DS_WAVEEND && m_bgm && m_bgm->OnWaveEnd(m_hwnd, msg, wParam))
            return;
        // Recorded before routing, so Delivered finds a message even when no task was there to
        // take it.
        delivered.emplace_back(msg, wParam);
        // As in the game frame, a message pumped once the stack is gone reaches no task.
        if (CTask* task = m_stack ? m_stack->GetActiveTask() : nullptr)
            task->OnUser(msg, wParam, lParam);
    }

    // A linear scan that matches the message and wParam only; lParam is not compared.
    bool Delivered(UINT msg, WPARAM wParam) const
    {
        for (const auto& d : delivered)
            if (d.first == msg && d.second == wParam)
                return true;
        return false;
    }

    // Returns a copy, so later changes by the stack do not alter a value a test is holding.
    TaskRequest Pending() { return m_stack->Request(); }
    // Empties the request, so no later frame serves it.
    void ClearPending() { m_stack->Request() = TaskRequest{}; }
    template <class T>
    T* Active() const
    {
        // Gives nullptr when the active task is of another type, for example a CStandInTask.
        return dynamic_cast<T*>(m_stack->GetActiveTask());
    }
    // Index 0 is the newest entry; Title() relies on a null result past the oldest one to end its
    // loop.
    TaskEntry* Entry(size_t fromNewest = 0) const { return m_stack->GetEntry(fromNewest); }

    HWND m_hwnd = nullptr;
    std::string m_folder;
    // The base table of the current folder, opened by UseFolder and handed to the screens through
    // GetBaseTable.
    CIdxRead m_base;
    std::unique_ptr<CDS> m_ds;
    std::unique_ptr<GameState> m_state;
    std::unique_ptr<CBgmChannel> m_bgm;
    NullHost m_host;
    CTaskFactory m_factory;
    std::unique_ptr<CTaskStack> m_stack;
    // Ids that Make builds as real screens.
    std::set<int> m_real;
};

// An id without a popParam entry keeps running forever. With one, the entry ends carrying that
// param, which the tests then read in the param of the entry left below. Entries stay in the map
// across cases, so a loop overwrites them.
LONG CStandInTask::OnUpdateFrame(float)
{
    auto it = g_rig->popParam.find(m_pEntry->id);
    if (it != g_rig->popParam.end())
    {
        m_pEntry->command = TASK_CMD_END;
        m_pEntry->param = it->second;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Title

class TitleTaskTest : public ScreenTaskTest
{
protected:
    // Only the title is real; the movie, dialog, config and every other task it asks for is a
    // CStandInTask.
    void SetUp() override
    {
        ScreenTaskTest::SetUp();
        Real({TASK_ID_TITLE});
    }

    CTitleTask* Title() const
    {
        // Searches from the newest entry down, because other tasks can sit above the title, such
        // as the movie pushed over it; the cast rests on the id alone.
        for (size_t i = 0; TaskEntry* e = Entry(i); ++i)
            if (e->id == TASK_ID_TITLE)
                return static_cast<CTitleTask*>(e->task);
        return nullptr;
    }

    // The title started without its logo, faded in to its idle frame.
    void ShowTitle()
    {
        // Param 1 starts the title without the logo, while FirstStartPlaysTheLogoThenFadesIn shows
        // that param 0 asks for the logo first.
        ASSERT_EQ(Start(TASK_ID_TITLE, TASK_MODE_REPLACE, 1), 0);
        ASSERT_NE(Title(), nullptr);
        ASSERT_TRUE(Title()->GetFlags() & CTitleTask::TITLE_SHOWN);
        const HGOBJ picture = Title()->GetPicture();
        // The picture's WM_GOBJ_NOTIFY marks the end of the fade-in; the title must ask for
        // nothing until then, and delivered is cleared so later checks see only the test's own
        // messages.
        ASSERT_TRUE(RunUntil([&] { return Delivered(WM_GOBJ_NOTIFY, WPARAM(picture)); }, 3.0));
        EXPECT_EQ(Pending(), TaskRequest{});
        delivered.clear();
    }

    // lParam names the title's picture as the owner of the button.
    void Press(WPARAM id) { Deliver(WM_RAT_BUTTON, id, LPARAM(Title()->GetPicture())); }

    // IsShow returns a BOOL, so it is compared with FALSE rather than converted to bool.
    bool PictureShown() const { return Title()->GetManager()->IsShow(Title()->GetPicture()) != FALSE; }
};

TEST_F(TitleTaskTest, FirstStartPlaysTheLogoThenFadesIn)
{
    ASSERT_EQ(Start(TASK_ID_TITLE, TASK_MODE_REPLACE, 0), 0);
    // The logo (row 0 of the movie table) is pushed at once, skippable, and the title hides under it.
    EXPECT_EQ(Pending(), (TaskRequest{TASK_ID_MOVIE, TASK_MODE_CALL, TASK_CMD_INIT, 0x10000}));
    // The movie request has not been served yet, so the title is still the newest entry, now
    // marked hidden.
    EXPECT_EQ(Entry()->command, TASK_CMD_HIDDEN);
    EXPECT_FALSE(PictureShown());

    // One frame is enough for the movie request to be served, end with 0 and be popped, leaving
    // the title alone on the stack.
    popParam[TASK_ID_MOVIE] = 0;
    ASSERT_EQ(Frame(), 0);
    ASSERT_EQ(m_stack->GetCount(), 1u);
    EXPECT_TRUE(PictureShown());
    EXPECT_TRUE(Title()->GetFlags() & CTitleTask::TITLE_SHOWN);
    // The title's music starts only once the logo has returned.
    EXPECT_NE(Title()->GetMusic(), nullptr);
    EXPECT_TRUE(m_ds->IsPlaying(Title()->GetMusic()));
    EXPECT_EQ(Pending(), TaskRequest{});
}

TEST_F(TitleTaskTest, ChoicesFadeOutThenRequest)
{
    // Each title button and the request it leads to: new game and album replace the title, load is
    // modal, settings is called.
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
        // ShowTitle replaces the stack, so every case starts from a freshly faded-in title.
        ShowTitle();
        Press(c.button);
        // Nothing is asked for until the picture has faded out.
        EXPECT_EQ(Pending(), TaskRequest{});
        EXPECT_TRUE(Title()->GetFlags() & CTitleTask::TITLE_CHOICE_WAITS);
        // Up to 3 s of frames for the fade-out to end and the request to appear.
        ASSERT_TRUE(RunUntil([&] { return Pending().id != 0; }, 3.0));
        EXPECT_EQ(Pending(), c.request);
        EXPECT_FALSE(PictureShown());
        ClearPending();
    }
}

// The state is dirtied in the settings, the story, the auto mode, the adventure image and the
// battle; the new-game choice must reset all of it except the settings, with the chapter going
// back to 1 rather than 0.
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

TEST_F(TitleTaskTest, OnlyTheFirstButtonOfAFrameCounts)
{
    ShowTitle();
    // Both presses arrive within the same frame, with no Frame between them; the load press comes
    // first and wins.
    Press(CTitleTask::TITLE_LOAD);
    Press(CTitleTask::TITLE_NEW_GAME);
    ASSERT_TRUE(RunUntil([&] { return Pending().id != 0; }, 3.0));
    EXPECT_EQ(Pending().id, TASK_ID_LOAD);
    ClearPending();

    // An id the title does not know still takes the frame's button, and changes nothing else.
    ShowTitle();
    // The unknown id 7 uses up this frame's button, so the new-game press after it is dropped and,
    // for 1 s of frames, neither a request nor a fade-out follows.
    Press(7);
    Press(CTitleTask::TITLE_NEW_GAME);
    EXPECT_FALSE(RunUntil([&] { return Pending().id != 0 || !PictureShown(); }, 1.0));
    // The next frame takes buttons again.
    Press(CTitleTask::TITLE_ALBUM);
    ASSERT_TRUE(RunUntil([&] { return Pending().id != 0; }, 3.0));
    EXPECT_EQ(Pending().id, TASK_ID_APPENDIX);
}

// With the music off there is no wave whose end could end the idle title, so a timeout does it
// instead.
TEST_F(TitleTaskTest, WithMusicOffTheTitleTimesOutAfterFifteenSeconds)
{
    m_state->settings[SETTING_BGM_OFF] = 1;
    ShowTitle();
    EXPECT_EQ(Title()->GetMusic(), nullptr);
    // The fade-in took under 3 s of the 15.
    EXPECT_FALSE(RunUntil([&] { return !PictureShown() || Pending().id != 0; }, 11.0, 0.1f));
    EXPECT_FALSE(Delivered(WM_TITLE_TIMEOUT, 0));
    // Up to 6 s more crosses the 15 s mark: the timeout is delivered and the title asks for the
    // skippable logo, as on first start.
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
    // 15.5 s leaves room for the full 15 s counted again from the return.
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

    // The title's own wave end drops its music handle at once and starts the fade-out; the movie
    // request comes only after that fade.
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
        // The config task pops with the case's param in the very next frame.
        popParam[TASK_ID_CONFIG] = c.param;
        ASSERT_EQ(Frame(), 0);
        ASSERT_EQ(m_stack->GetCount(), 1u);
        // A rebuild asks for a new title with param 1 and hides the current picture; otherwise the
        // title is shown again with its music playing.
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
        // Each case starts with no request; ShowTitle then replaces the stack.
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

    // In these tests the title takes param 2 from the dialog as cancelling the exit and 1 as
    // confirming it.
    popParam[TASK_ID_DIALOG] = 2;
    ASSERT_EQ(Frame(), 0);
    ASSERT_EQ(m_stack->GetCount(), 1u);
    const HGOBJ picture = Title()->GetPicture();
    EXPECT_TRUE(PictureShown());
    ASSERT_NE(Title()->GetMusic(), nullptr);
    // A new wave handle rather than the old music resumed.
    EXPECT_NE(Title()->GetMusic(), first);
    EXPECT_TRUE(m_ds->IsPlaying(Title()->GetMusic()));
    // No new fade-in: the picture never reports an ended in part again.
    EXPECT_FALSE(RunUntil([&] { return Delivered(WM_GOBJ_NOTIFY, WPARAM(picture)); }, 2.0));
    EXPECT_EQ(Pending(), TaskRequest{});
    // Cancelling makes no frame call at all: no sound, no save and no close.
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
    // The dialog's answer starts the fade-out in the same frame, but the close waits for the
    // fade-out to end.
    ASSERT_EQ(Frame(), 0);
    EXPECT_TRUE(Title()->GetFlags() & CTitleTask::TITLE_FADING_OUT);
    EXPECT_TRUE(calls.empty());
    ASSERT_TRUE(RunUntil([&] { return !calls.empty(); }, 3.0));
    // Exactly one frame call, the close, and no request for another task.
    EXPECT_EQ(calls, std::vector<std::string>{"close"});
    EXPECT_FALSE(PictureShown());
    EXPECT_EQ(Pending(), TaskRequest{});
}

TEST_F(TitleTaskTest, MessagesStillQueuedAtTheEndReachNoTask)
{
    // The test ends with both messages still queued; TearDown's pump must take them with the stack
    // and the channel already gone.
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
    // A temporary program folder with only the picture folder copied over; each case writes its
    // own base and title tables into it.
    std::filesystem::create_directories(dir.Path() / "dat");
    std::filesystem::copy(std::string(GAME_DIR) + "grp32", dir.Path() / "grp32",
                          std::filesystem::copy_options::recursive);
    // The complete title table: the title reads its picture from the TINY key, so a table holding
    // only a TITLE key fails.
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
        // m_base is closed before UseFolder opens it again on the rewritten base table.
        m_base.Close();
        UseFolder(dir.Folder());
        EXPECT_EQ(Start(TASK_ID_TITLE, TASK_MODE_REPLACE, 1), c.result);
        // A failed replace leaves the stack empty, even after the complete case left a title on
        // it.
        EXPECT_EQ(m_stack->GetCount(), c.result == 0 ? 1u : 0u);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Dialog

class DialogTaskTest : public ScreenTaskTest
{
protected:
    void SetUp() override
    {
        ScreenTaskTest::SetUp();
        // Only the dialog is real; the screen under it is a CStandInTask.
        Real({TASK_ID_DIALOG});
    }

    // The dialog of the kind over a stand-in screen, its in part played to the idle frame.
    void Ask(int32_t kind)
    {
        // A CStandInTask under TASK_ID_PARAM first replaces the stack, then the dialog is pushed
        // modally over it; its button group must hold exclusive input, and its notify marks the
        // end of the in part.
        ASSERT_EQ(Start(TASK_ID_PARAM, TASK_MODE_REPLACE, 0), 0);
        ASSERT_EQ(Start(TASK_ID_DIALOG, TASK_MODE_MODAL, kind), 0);
        ASSERT_NE(Active<CDialogTask>(), nullptr);
        const HGOBJ rat = Active<CDialogTask>()->GetButtons();
        ASSERT_TRUE(Active<CDialogTask>()->GetManager()->IsRatExclusive(rat));
        ASSERT_TRUE(RunUntil([&] { return Delivered(WM_GOBJ_NOTIFY, WPARAM(rat)); }, 2.0));
        delivered.clear();
    }

    // lParam names the dialog's button group; GoTitleYesReplacesTheStackWithoutPopping shows that
    // a button with another lParam is ignored.
    void Press(WPARAM id) { Deliver(WM_RAT_BUTTON, id, LPARAM(Active<CDialogTask>()->GetButtons())); }
};

TEST_F(DialogTaskTest, AnswersPopWithTheirParam)
{
    const struct
    {
        int32_t kind;
        WPARAM button;
        int32_t param;
    } cases[] = {
        {CDialogTask::DIALOG_OVERWRITE, 111, 2}, {CDialogTask::DIALOG_SAVE, 110, 1},
        {CDialogTask::DIALOG_LOAD, 112, 1},      {CDialogTask::DIALOG_GO_TITLE, 111, 2},
        {CDialogTask::DIALOG_EXIT, 120, 1},      {CDialogTask::DIALOG_GO_NEXT, 120, 5},
        {CDialogTask::DIALOG_GO_NEXT, 110, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.button);
        Ask(c.kind);
        Press(c.button);
        // The out part plays first.
        EXPECT_EQ(Entry()->command, TASK_CMD_RUN);
        // Within 2 s the dialog pops, leaving the TASK_ID_PARAM screen with the answer in its
        // param and no new request.
        ASSERT_TRUE(RunUntil([&] { return m_stack->GetCount() == 1; }, 2.0));
        EXPECT_EQ(Entry()->id, TASK_ID_PARAM);
        EXPECT_EQ(Entry()->param, c.param);
        EXPECT_EQ(Pending(), TaskRequest{});
    }
}

TEST_F(DialogTaskTest, GoTitleYesReplacesTheStackWithoutPopping)
{
    // Title music looping on the channel, so the fade-out that the yes answer starts can be seen
    // ending.
    ASSERT_NE(m_bgm->Open((std::string(GAME_DIR) + "snd/bgm/title.wav").c_str()), FALSE);
    ASSERT_TRUE(m_bgm->Play(CDSPLAY_LOOP, 0));
    Ask(CDialogTask::DIALOG_GO_TITLE);
    CDialogTask* dialog = Active<CDialogTask>();

    // A button of another layout is not this dialog's.
    Deliver(WM_RAT_BUTTON, 110, LPARAM(0x1234));
    EXPECT_EQ(Pending(), TaskRequest{});

    // Yes writes a replace request for the title without its logo instead of popping.
    Press(110);
    EXPECT_EQ(Pending(), (TaskRequest{TASK_ID_TITLE, TASK_MODE_REPLACE, TASK_CMD_INIT, 1}));
    // The music fades out and stops.
    for (int i = 0; i < 40 && m_bgm->IsPlaying(); ++i)
    {
        const uint64_t before = OrnSndTesting::WorkerPasses();
        PlatformTesting::AdvanceVirtualClock(0.008);
        ASSERT_TRUE(OrnSndTesting::WaitForWorkerPass(before, 10000));
    }
    EXPECT_FALSE(m_bgm->IsPlaying());
    // The dialog itself stays as it is until the request replaces it.
    for (int i = 0; i < 30; ++i)
    {
        PlatformTesting::AdvanceVirtualClock(kFrame);
        ASSERT_EQ(dialog->OnUpdateFrame(kFrame), 0);
        Pump();
    }
    EXPECT_EQ(Entry()->command, TASK_CMD_RUN);
    EXPECT_EQ(Entry()->param, CDialogTask::DIALOG_GO_TITLE);
    EXPECT_TRUE(dialog->GetManager()->IsShow(dialog->GetButtons()));
    EXPECT_EQ(m_stack->GetCount(), 2u);
}

TEST_F(DialogTaskTest, BadKindsAndTablesFailInit)
{
    TempDir dir("vqdialog");
    ASSERT_FALSE(dir.Path().empty());
    std::filesystem::create_directories(dir.Path() / "dat");
    // The button pictures are copied under grp, the folder FN_BASE names.
    std::filesystem::copy(std::string(GAME_DIR) + "grp32/dialog", dir.Path() / "grp",
                          std::filesystem::copy_options::recursive);
    // The tables are found under the program folder, wherever the game was started from.
    ASSERT_FALSE(std::filesystem::exists("dat/d.tbl"));
    const std::string base = "[TEX32]\r\nDIALOG=dat\\d.tbl\r\n";
    // The table has files for exit and save only, and the save file does not exist: load has no
    // key and fails as bad data, save fails as no file, and kinds 0 and 7 fail as bad data. A
    // missing dialog table gives kNoFile here, where the title gave kBadData.
    const std::string table = "[DIALOG]\r\nFN_BASE=grp\\\r\nexit=exit.rat\r\nsave=none.rat\r\n";
    const struct
    {
        const char* name;
        std::string base;
        std::string table;
        int32_t kind;
        LONG result;
    } cases[] = {
        {"complete", base, table, CDialogTask::DIALOG_EXIT, 0},
        {"kind 7", base, table, 7, kBadData},
        {"kind 0", base, table, 0, kBadData},
        {"kind without a file", base, table, CDialogTask::DIALOG_LOAD, kBadData},
        {"no TEX32", "[TEX16]\r\nDIALOG=dat\\d.tbl\r\n", table, CDialogTask::DIALOG_EXIT, kBadData},
        {"no DIALOG key", "[TEX32]\r\nTITLE=dat\\d.tbl\r\n", table, CDialogTask::DIALOG_EXIT, kBadData},
        {"no dialog table", "[TEX32]\r\nDIALOG=dat\\none.tbl\r\n", table, CDialogTask::DIALOG_EXIT, kNoFile},
        {"no DIALOG section", base, "[OTHER]\r\nFN_BASE=grp\\\r\n", CDialogTask::DIALOG_EXIT, kBadData},
        {"no FN_BASE", base, "[DIALOG]\r\nexit=exit.rat\r\n", CDialogTask::DIALOG_EXIT, kBadData},
        {"no button set", base, table, CDialogTask::DIALOG_SAVE, kNoFile},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteText(dir.File("dat/vq_base.tbl"), c.base);
        WriteText(dir.File("dat/d.tbl"), c.table);
        m_base.Close();
        UseFolder(dir.Folder());
        ASSERT_EQ(Start(TASK_ID_PARAM, TASK_MODE_REPLACE, 0), 0);
        EXPECT_EQ(Start(TASK_ID_DIALOG, TASK_MODE_MODAL, c.kind), c.result);
        // A failed modal push keeps the screen below, so failure leaves 1 entry and success leaves
        // 2.
        EXPECT_EQ(m_stack->GetCount(), c.result == 0 ? 2u : 1u);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Movie

class MovieTaskTest : public ScreenTaskTest
{
protected:
    void SetUp() override
    {
        ScreenTaskTest::SetUp();
        Real({TASK_ID_MOVIE});
        // m_dir is made before SetUp runs, so its creation can only be checked here.
        ASSERT_FALSE(m_dir.Path().empty());
        std::filesystem::create_directories(m_dir.Path() / "dat");
        std::filesystem::create_directories(m_dir.Path() / "mov");
        std::filesystem::copy_file(std::string(GAME_DIR) + "mov/logo.mpg", m_dir.Path() / "mov/logo.mpg");
        // The base table points MOVIE at m.tbl; rows 0 and 5 name the logo copied above, and row 6
        // names a file that does not exist.
        Tables("[BASE]\r\nMOVIE=dat\\m.tbl\r\n",
               "[MOVIE]\r\nPATH=mov\\\r\n#0=logo.mpg\r\n#5=logo.mpg\r\n#6=missing.mpg\r\n");
    }

    void Tables(const std::string& base, const std::string& movies)
    {
        // Both tables are rewritten, and the base table is reopened through UseFolder.
        WriteText(m_dir.File("dat/vq_base.tbl"), base);
        WriteText(m_dir.File("dat/m.tbl"), movies);
        m_base.Close();
        UseFolder(m_dir.Folder());
    }

    // The movie over a stand-in screen, after its first update.
    LONG Play(int32_t param)
    {
        // The screen below starts with param 7, so a 0 read after the movie pops shows that the
        // movie handed 0 down; calls is cleared to keep only the movie's frame calls.
        EXPECT_EQ(Start(TASK_ID_PARAM, TASK_MODE_REPLACE, 7), 0);
        calls.clear();
        return Start(TASK_ID_MOVIE, TASK_MODE_CALL, param);
    }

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
        // Starting the movie blanks the window and pauses the frame, in that order.
        EXPECT_EQ(calls, (std::vector<std::string>{"blank", "pause"}));
        c.input(*movie);
        ASSERT_EQ(Frame(), 0);
        if (c.skipped)
        {
            ASSERT_EQ(m_stack->GetCount(), 1u);
            EXPECT_EQ(Entry()->param, 0);
            // A skip resumes the frame and pops in the frame after the input.
            EXPECT_EQ(calls, (std::vector<std::string>{"blank", "pause", "resume"}));
        }
        else
        {
            EXPECT_EQ(m_stack->GetCount(), 2u);
            // Without a skip, no resume follows.
            EXPECT_EQ(calls.size(), 2u);
        }
    }
}

TEST_F(MovieTaskTest, OnlyTheMoviesOwnEndPops)
{
    ASSERT_EQ(Play(5), 0);
    CMovieTask* movie = Active<CMovieTask>();
    ASSERT_NE(movie, nullptr);
    // The file name is the program folder, then PATH, then the row's file.
    EXPECT_EQ(movie->GetFileName(), m_dir.Folder() + "mov\\logo.mpg");
    // The media graph's other events.
    Deliver(WM_MOVIE_END, 0, 1);
    Deliver(WM_MOVIE_END, 2, 0);
    ASSERT_EQ(Frame(), 0);
    EXPECT_EQ(m_stack->GetCount(), 2u);
    EXPECT_TRUE(movie->GetPlayer().GetMovieLoaded());

    Deliver(WM_MOVIE_END, 1, 0);
    // The end unloads the movie at once, but the pop waits for the next frame.
    EXPECT_FALSE(movie->GetPlayer().GetMovieLoaded());
    ASSERT_EQ(Frame(), 0);
    ASSERT_EQ(m_stack->GetCount(), 1u);
    EXPECT_EQ(Entry()->param, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"blank", "pause", "resume"}));
}

TEST_F(MovieTaskTest, AMissingMovieFilePopsAtTheFirstUpdate)
{
    // Row 6's file is missing, yet Init succeeds; the movie pops with 0 in its first update,
    // within the same frame that started it, and still resumes the frame.
    ASSERT_EQ(Play(6), 0);
    ASSERT_EQ(m_stack->GetCount(), 1u);
    EXPECT_EQ(Entry()->id, TASK_ID_PARAM);
    EXPECT_EQ(Entry()->param, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"blank", "pause", "resume"}));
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
        // Init fails before the window is blanked or the frame paused, and the failed call leaves
        // the screen below in place.
        EXPECT_TRUE(calls.empty());
    }
}

// ---------------------------------------------------------------------------------------------------------
// Shared handlers

// Fades a picture in over 150 ms with the update chosen.
class CFadeTask : public CScreenTask
{
public:
    CFadeTask(IScreenFrame* screen, bool boost, bool fail)
        : CScreenTask(nullptr, screen), m_boost(boost), m_fail(fail)
    {}
    // The entry is stored before the failure check, and m_fail returns before CreateManager, so
    // the task is left without a manager for ATaskWithoutItsManagerAnswersZero.
    LONG Init(TaskEntry* entry) override
    {
        m_pEntry = entry;
        if (m_fail)
            return kBadData;
        if (LONG result = CreateManager())
            return result;
        // The title logo from the sample folder, loaded through the task's manager.
        picture = m_pGMan->OpenGObj(ProgramPath("grp32\\title\\logo.t32").c_str(), TRUE);
        if (!picture)
            return kNoFile;
        m_pGMan->SetEffect(picture, GOBJ_EFFECT_FADEIN, 150, 0, 0);
        entry->command = TASK_CMD_RUN;
        return 0;
    }
    LONG OnUpdateFrame(float seconds) override
    {
        // Chooses between the Control-boosted update and the base update, which are the two
        // compared in ControlSpeedsUpOnlyTheBoostedUpdate.
        return m_boost ? UpdateWithControlBoost(seconds) : CScreenTask::OnUpdateFrame(seconds);
    }

    HGOBJ picture = nullptr;

private:
    bool m_boost;
    bool m_fail;
};

using ScreenHandlerTest = ScreenTaskTest;

TEST_F(ScreenHandlerTest, ControlSpeedsUpOnlyTheBoostedUpdate)
{
    const struct
    {
        bool boost;
        bool control;
        bool ended;
    } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.boost << c.control);
        GetAsyncKeyState(VK_CONTROL);
        CFadeTask task(this, c.boost, false);
        // The task is not on the stack: the entry is built by hand, and Init and the updates are
        // called directly.
        TaskEntry entry{TASK_ID_PARAM, TASK_MODE_CALL, TASK_CMD_INIT, 0, &task};
        ASSERT_EQ(task.Init(&entry), 0);
        if (c.control)
        {
            // Control is injected and pumped before the updates, so the key state is down while
            // they run.
            ASSERT_TRUE(PlatformTesting::InjectKey(m_hwnd, VK_CONTROL, true));
            Pump();
        }
        // 20 ms in all, or 200 ms with Control: past the end of the 150 ms fade.
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(task.OnUpdateFrame(0.001f), 0);
        if (c.control)
        {
            ASSERT_TRUE(PlatformTesting::InjectKey(m_hwnd, VK_CONTROL, false));
        }
        // Clears delivered, then pumps, to collect only what the updates posted; the end of the
        // fade posts WM_GOBJ_NOTIFY with the picture.
        delivered.clear();
        Pump();
        bool notified = false;
        for (const auto& d : delivered)
            notified |= d.first == WM_GOBJ_NOTIFY && d.second == WPARAM(task.picture);
        EXPECT_EQ(notified, c.ended);
    }
}

// A task whose Init failed before making its manager still answers 0 from each device, scene and
// update handler instead of failing.
TEST_F(ScreenHandlerTest, ATaskWithoutItsManagerAnswersZero)
{
    CFadeTask task(this, true, true);
    TaskEntry entry{TASK_ID_PARAM, TASK_MODE_CALL, TASK_CMD_INIT, 0, &task};
    EXPECT_EQ(task.Init(&entry), kBadData);
    EXPECT_EQ(task.OnInvalidateDevice(), 0);
    EXPECT_EQ(task.OnValidateDevice(m_device), 0);
    EXPECT_EQ(task.OnScene(), 0);
    EXPECT_EQ(task.OnUpdateFrame(0.05f), 0);
}

TEST(ScreenHandlerTime, TruncatesAndHoldsOddTimes)
{
    // Seconds to whole milliseconds, truncated: 0.0169 s is 16.9 ms, so 16; negative times give 0,
    // and a value too large for 32 bits stops at 0xFFFFFFFF.
    EXPECT_EQ(ElapsedMilliseconds(0.0169f), 16u);
    EXPECT_EQ(ElapsedMilliseconds(1.0f), 1000u);
    EXPECT_EQ(ElapsedMilliseconds(-0.5f), 0u);
    EXPECT_EQ(ElapsedMilliseconds(1e12f), 0xFFFFFFFFu);
}

} // namespace
