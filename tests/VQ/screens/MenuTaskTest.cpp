// The in-game menu over the sample game: its enable mask, its choices and its return from them, closing by
// its button and by Escape, the Control speed-up, its tables, and how it looks over the map.
#include "screens/MenuTask.h"
#include "ScreenFixture.h"

#include "Orn2DGrp/CGMan.h"
#include "TempDir.h"
#include "platform/testing.h"
#include "screens/DialogTask.h"
#include "screens/map/MapTask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

[[maybe_unused]] const bool kMenuRegistered = ScreenTaskTest::RegisterScreen(
    TASK_ID_MENU, [](IScreenFrame* screen) -> CTask* { return new CMenuTask(nullptr, screen); });

const char* const kMenuRat = "grp32\\menu\\menu.rat";
constexpr int32_t kBelowParam = 5;

class MenuTaskTest : public ScreenTaskTest
{
protected:
    void SetUp() override
    {
        ScreenTaskTest::SetUp();
        Real({TASK_ID_MENU});
        UseGameSize();
    }

    CMenuTask* Menu() const
    {
        for (size_t i = 0; TaskEntry* e = Entry(i); ++i)
            if (e->id == TASK_ID_MENU)
                return static_cast<CMenuTask*>(e->task);
        return nullptr;
    }

    bool Idle() const
    {
        return Menu() && Delivered(WM_GOBJ_NOTIFY, WPARAM(Menu()->GetButtons())) &&
               Menu()->GetManager()->IsShow(Menu()->GetButtons());
    }

    // The menu over a stand-in screen whose param is kBelowParam; played to its idle frame unless told not.
    void Open(int32_t param, bool toIdle = true)
    {
        ASSERT_EQ(Start(TASK_ID_PARAM, TASK_MODE_REPLACE, kBelowParam), 0);
        // A new layout may have the handle of one gone before.
        delivered.clear();
        ASSERT_EQ(Start(TASK_ID_MENU, TASK_MODE_MODAL, param), 0);
        ASSERT_NE(Menu(), nullptr);
        ASSERT_TRUE(Menu()->GetManager()->IsRatExclusive(Menu()->GetButtons()));
        ASSERT_EQ(Entry()->command, TASK_CMD_RUN);
        if (toIdle)
        {
            ASSERT_TRUE(RunUntil([&] { return Idle(); }, 2.0));
        }
        delivered.clear();
    }

    void Press(WPARAM id) { Deliver(WM_RAT_BUTTON, id, LPARAM(Menu()->GetButtons())); }

    // Frames until the menu has popped; -1 when it has not after two seconds.
    int FramesToPop()
    {
        for (int frames = 0; frames < 40; ++frames)
        {
            if (m_stack->GetCount() == 1)
                return frames;
            EXPECT_EQ(Frame(), 0);
        }
        return -1;
    }

    // The brightest channel sum inside a button's box: the labels of enabled buttons are near white.
    int Brightest(LONG id)
    {
        gametest::Box box;
        EXPECT_TRUE(LayoutButton(kMenuRat, id, box));
        int best = 0;
        for (int y = box.top; y < box.bottom; ++y)
            for (int x = box.left; x < box.right; ++x)
            {
                const DWORD c = Pixel(x, y);
                best = std::max(best, static_cast<int>(((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF)));
            }
        return best;
    }
};

TEST_F(MenuTaskTest, ChoicesRequestTheirScreenAndTheMenuPlaysInAgainWhenItPops)
{
    const struct
    {
        WPARAM button;
        TaskRequest request;
    } cases[] = {
        {CMenuTask::MENU_LOAD, {TASK_ID_LOAD, TASK_MODE_MODAL, TASK_CMD_INIT, 0}},
        {CMenuTask::MENU_SAVE, {TASK_ID_SAVE, TASK_MODE_MODAL, TASK_CMD_INIT, 0}},
        {CMenuTask::MENU_SETTINGS, {TASK_ID_CONFIG, TASK_MODE_CALL, TASK_CMD_INIT, 1}},
        {CMenuTask::MENU_TITLE, {TASK_ID_DIALOG, TASK_MODE_MODAL, TASK_CMD_INIT, 4}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.button);
        popParam.clear();
        Open(7);
        Press(c.button);
        // The out part plays first.
        EXPECT_EQ(Pending(), TaskRequest{});
        EXPECT_EQ(Entry()->command, TASK_CMD_RUN);
        ASSERT_TRUE(RunUntil([&] { return Pending().id != 0; }, 2.0));
        EXPECT_EQ(Pending(), c.request);
        EXPECT_EQ(Entry()->id, TASK_ID_MENU);
        EXPECT_EQ(Entry()->command, TASK_CMD_HIDDEN);

        // The chosen screen comes and goes; its param is not the menu's concern.
        popParam[c.request.id] = 2;
        ASSERT_EQ(Frame(), 0);
        EXPECT_EQ(Pending(), TaskRequest{});
        ASSERT_EQ(m_stack->GetCount(), 2u);
        EXPECT_EQ(Entry()->id, TASK_ID_MENU);
        EXPECT_EQ(Entry()->command, TASK_CMD_RUN);
        ASSERT_TRUE(RunUntil([&] { return Idle(); }, 2.0));

        // It takes its buttons again.
        Press(CMenuTask::MENU_CLOSE);
        EXPECT_NE(FramesToPop(), -1);
        EXPECT_EQ(Entry()->param, 0);
        EXPECT_EQ(Pending(), TaskRequest{});
    }
}

TEST_F(MenuTaskTest, TheParamEnablesLoadSaveAndSettings)
{
    const struct
    {
        int32_t param;
        bool load, save, settings;
        int tabs;
        WPARAM focused; // after the tabs from no focus
    } cases[] = {
        {7, true, true, true, 2, CMenuTask::MENU_SAVE},
        {6, true, false, true, 2, CMenuTask::MENU_SETTINGS},
        {0, false, false, false, 1, CMenuTask::MENU_TITLE},
        {0, false, false, false, 3, CMenuTask::MENU_TITLE},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.param << " " << c.tabs);
        Open(c.param);
        EXPECT_EQ(Menu()->GetState() & CMenuTask::MENU_ENABLE_MASK, static_cast<DWORD>(c.param & 7));

        // Disabled buttons show their dim picture.
        MoveMouse(2, 2);
        ASSERT_NO_FATAL_FAILURE(Render());
        const auto lit = [&](LONG id) { return Brightest(id) > 3 * 190; };
        EXPECT_EQ(lit(CMenuTask::MENU_LOAD), c.load);
        EXPECT_EQ(lit(CMenuTask::MENU_SAVE), c.save);
        EXPECT_EQ(lit(CMenuTask::MENU_SETTINGS), c.settings);
        EXPECT_TRUE(lit(CMenuTask::MENU_TITLE));
        EXPECT_TRUE(lit(CMenuTask::MENU_CLOSE));

        // The keyboard's focus passes them by.
        for (int i = 0; i < c.tabs; ++i)
            Key(VK_TAB);
        Key(VK_RETURN);
        EXPECT_TRUE(Delivered(WM_RAT_BUTTON, c.focused));
        ASSERT_TRUE(RunUntil([&] { return Pending().id != 0; }, 2.0));
        ClearPending();

        // A disabled button that fires anyway (a focused button fires whatever its state) does nothing.
        if (!c.load)
        {
            Open(c.param);
            Press(CMenuTask::MENU_LOAD);
            Press(CMenuTask::MENU_SETTINGS);
            EXPECT_FALSE(
                RunUntil([&] { return Pending().id != 0 || Entry()->command != TASK_CMD_RUN; }, 1.0));
            EXPECT_TRUE(Menu()->GetManager()->IsShow(Menu()->GetButtons()));
            EXPECT_EQ(Menu()->GetState() & (CMenuTask::MENU_ACTION_PENDING | CMenuTask::MENU_CLOSING), 0u);
        }
    }
}

TEST_F(MenuTaskTest, CloseAndEscapePopWithZeroOnce)
{
    // Frames from the out part's start to the pop, as one Escape takes.
    Open(7);
    Key(VK_ESCAPE);
    const int single = FramesToPop();
    ASSERT_GT(single, 3);
    EXPECT_EQ(Entry()->param, 0);

    const struct
    {
        const char* name;
        bool toIdle;
        std::function<void()> act;
        int frames; // to the pop; -1: not checked
    } cases[] = {
        {"close button", true, [&] { Press(CMenuTask::MENU_CLOSE); }, single},
        {"escape twice, in one frame", true,
         [&] {
             Key(VK_ESCAPE);
             Key(VK_ESCAPE);
         },
         single},
        {"escape again in the out part", true,
         [&] {
             Key(VK_ESCAPE);
             EXPECT_EQ(Frame(), 0);
             EXPECT_EQ(Frame(), 0);
             Key(VK_ESCAPE);
         },
         single - 2},
        {"escape, then a button already on its way", true,
         [&] {
             Key(VK_ESCAPE);
             Press(CMenuTask::MENU_SAVE);
         },
         single},
        {"close, then escape", true,
         [&] {
             Press(CMenuTask::MENU_CLOSE);
             Key(VK_ESCAPE);
         },
         single},
        {"escape during the in part", false, [&] { Key(VK_ESCAPE); }, -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Open(7, c.toIdle);
        c.act();
        const int frames = FramesToPop();
        ASSERT_NE(frames, -1);
        if (c.frames != -1)
        {
            EXPECT_EQ(frames, c.frames);
        }
        EXPECT_EQ(Entry()->id, TASK_ID_PARAM);
        EXPECT_EQ(Entry()->param, 0);
        EXPECT_EQ(Pending(), TaskRequest{});
    }

    // A choice on its way keeps Escape from closing the menu under it; once back, Escape closes it.
    Open(7);
    Press(CMenuTask::MENU_SAVE);
    Key(VK_ESCAPE);
    ASSERT_TRUE(RunUntil([&] { return Pending().id != 0; }, 2.0));
    EXPECT_EQ(Pending().id, TASK_ID_SAVE);
    popParam[TASK_ID_SAVE] = 0;
    ASSERT_TRUE(RunUntil([&] { return Idle(); }, 2.0));
    EXPECT_EQ(m_stack->GetCount(), 2u);
    Key(VK_ESCAPE);
    EXPECT_NE(FramesToPop(), -1);
    EXPECT_EQ(Entry()->param, 0);
}

TEST_F(MenuTaskTest, TheTitleQuestionAnsweredNoBringsTheMenuBackTakingClicks)
{
    Real({TASK_ID_DIALOG});
    gametest::Box title, close, no;
    ASSERT_TRUE(LayoutButton(kMenuRat, CMenuTask::MENU_TITLE, title));
    ASSERT_TRUE(LayoutButton(kMenuRat, CMenuTask::MENU_CLOSE, close));
    ASSERT_TRUE(LayoutButton("grp32\\dialog\\go_title.rat", CDialogTask::DIALOG_NO, no));
    Open(7);

    ClickBox(title);
    ASSERT_TRUE(RunUntil([&] { return Active<CDialogTask>() != nullptr; }, 2.0));
    const HGOBJ question = Active<CDialogTask>()->GetButtons();
    ASSERT_TRUE(RunUntil([&] { return Delivered(WM_GOBJ_NOTIFY, WPARAM(question)); }, 2.0));
    // While the question is up the menu is neither drawn nor in the way of its buttons.
    EXPECT_EQ(Entry(1)->command, TASK_CMD_HIDDEN);
    ClickBox(no);
    EXPECT_TRUE(Delivered(WM_RAT_BUTTON, CDialogTask::DIALOG_NO));
    delivered.clear();
    ASSERT_TRUE(RunUntil([&] { return Entry()->id == TASK_ID_MENU && Idle(); }, 2.0));

    ClickBox(close);
    EXPECT_TRUE(Delivered(WM_RAT_BUTTON, CMenuTask::MENU_CLOSE));
    EXPECT_NE(FramesToPop(), -1);
    EXPECT_EQ(Entry()->param, 0);
}

TEST_F(MenuTaskTest, ControlMakesTheInPartTenTimesAsFast)
{
    const auto framesToIdle = [&](bool control) {
        GetAsyncKeyState(VK_CONTROL);
        Open(7, false);
        if (control)
        {
            EXPECT_TRUE(PlatformTesting::InjectKey(m_hwnd, VK_CONTROL, true));
            Pump();
        }
        int frames = 0;
        while (!Idle() && frames < 100)
        {
            EXPECT_EQ(Frame(0.01f), 0);
            ++frames;
        }
        if (control)
        {
            EXPECT_TRUE(PlatformTesting::InjectKey(m_hwnd, VK_CONTROL, false));
            Pump();
        }
        GetAsyncKeyState(VK_CONTROL);
        return frames;
    };
    // Nine frames at 30 fps: 30 updates of 10 ms; with Control each update is 100 ms, at most 3 frames.
    EXPECT_GE(framesToIdle(false), 25);
    EXPECT_LE(framesToIdle(true), 5);
}

TEST_F(MenuTaskTest, TheIdleMenuMatchesItsGolden)
{
    Open(7);
    MoveMouse(2, 2);
    ASSERT_EQ(Frame(), 0);
    ASSERT_NO_FATAL_FAILURE(Render());
    EXPECT_TRUE(MatchesGolden("menu_idle"));
}

TEST_F(MenuTaskTest, BadTablesFailInit)
{
    TempDir dir("vqmenu");
    ASSERT_FALSE(dir.Path().empty());
    std::filesystem::create_directories(dir.Path() / "dat");
    std::filesystem::copy(std::string(GAME_DIR) + "grp32/menu", dir.Path() / "grp",
                          std::filesystem::copy_options::recursive);
    const std::string base = "[TEX32]\r\nMENU=dat\\m.tbl\r\n";
    const std::string table = "[MENU]\r\nMENU=grp\\menu.rat\r\n";
    const struct
    {
        const char* name;
        std::string base;
        std::string table;
        LONG result;
    } cases[] = {
        {"complete", base, table, 0},
        {"no TEX32", "[TEX16]\r\nMENU=dat\\m.tbl\r\n", table, kBadData},
        {"no MENU key", "[TEX32]\r\nTITLE=dat\\m.tbl\r\n", table, kBadData},
        {"no menu table", "[TEX32]\r\nMENU=dat\\none.tbl\r\n", table, kNoFile},
        {"no MENU section", base, "[OTHER]\r\nMENU=grp\\menu.rat\r\n", kNoFile},
        {"no button set named", base, "[MENU]\r\nFILE=grp\\menu.rat\r\n", kBadData},
        {"no button set", base, "[MENU]\r\nMENU=grp\\none.rat\r\n", kNoFile},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteText(dir.File("dat/vq_base.tbl"), c.base);
        WriteText(dir.File("dat/m.tbl"), c.table);
        m_base.Close();
        UseFolder(dir.Folder());
        ASSERT_EQ(Start(TASK_ID_PARAM, TASK_MODE_REPLACE, 0), 0);
        EXPECT_EQ(Start(TASK_ID_MENU, TASK_MODE_MODAL, 7), c.result);
        EXPECT_EQ(m_stack->GetCount(), c.result == 0 ? 2u : 1u);
    }
}

// Over the map, as Escape opens it there: the map stays visible around the window, dimmed.
TEST_F(MenuTaskTest, DrawsOverTheMap)
{
    Real({TASK_ID_MAP});
    StoryData& story = m_state->story;
    for (int slot = 0; slot < 7; ++slot)
        story.progress.anRow[0][slot] = 1;
    story.byDay = 1;
    story.byHour = 9;
    story.byMinute = 0;
    ASSERT_EQ(Start(TASK_ID_MAP, TASK_MODE_REPLACE, 0), 0);
    const auto mapActive = [&] {
        const auto* map = dynamic_cast<CMapTask*>(Entry()->task);
        return map && map->GetState() == CMapTask::MAP_STATE_MAP &&
               map->GetStep() == CMapTask::MAP_STEP_ACTIVE;
    };
    ASSERT_TRUE(RunUntil(mapActive, 3.0));
    ASSERT_EQ(Frame(), 0);
    MoveMouse(2, 2);
    ASSERT_NO_FATAL_FAILURE(Render());
    const std::vector<DWORD> map = m_frame;

    Key(VK_ESCAPE);
    ASSERT_TRUE(RunUntil([&] { return Menu() != nullptr; }, 1.0));
    ASSERT_TRUE(RunUntil([&] { return Idle(); }, 2.0));
    EXPECT_EQ(Menu()->GetState() & CMenuTask::MENU_ENABLE_MASK, 7u);
    ASSERT_NO_FATAL_FAILURE(Render());

    const auto sum = [](DWORD c) { return ((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF); };
    // Outside the window the map shows through, darker.
    for (const POINT& p : {POINT{40, 200}, POINT{600, 300}, POINT{320, 20}})
    {
        const DWORD before = map[static_cast<size_t>(p.y) * m_frameWidth + p.x];
        const DWORD after = Pixel(p.x, p.y);
        EXPECT_LT(sum(after), sum(before)) << p.x << "," << p.y;
        EXPECT_GT(sum(after), sum(before) / 3) << p.x << "," << p.y;
    }
    // The window itself is the dark blue of the game's panels.
    const DWORD panel = Pixel(215, 120);
    EXPECT_LT(sum(panel), 3 * 0x60);
    EXPECT_GT(panel & 0xFF, (panel >> 16) & 0xFF);

    // ORN_MENU_SNAPSHOTS names a folder to keep the frame in, for looking at it.
    Snapshot("ORN_MENU_SNAPSHOTS", "menu_over_map");
}

} // namespace
