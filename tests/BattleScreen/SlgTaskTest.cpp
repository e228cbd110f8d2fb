// The battle task on a real window and device over a base table written here: the set-up it hands the
// loader, the loading bar and fade, the input latches and their replay, the results of a won or lost battle,
// and what a failed load leaves behind. A scripted loader stands in for the real one where the test needs a
// world that loads; the real one is used where it must fail.
#include "battle/screen/SlgTask.h"

#include "SlgTestObject.h"
#include "TempDir.h"
#include "d3d_support.h"

#include "battle/world/BattlePool.h"
#include "battle/world/load/SlgLoad.h"
#include "battle/world/sound/SlgSoundMan.h"
#include "frame/DetachedScreen.h"
#include "frame/state/GameState.h"

#include "Orn2DGrp/CGMan.h"
#include "OrnSnd/CDS.h"
#include "OrnSnd/OrnSndTesting.h"
#include "datakit/IdxWriter.h"
#include "datakit/ImageWriter.h"
#include "datakit/WaveWriter.h"
#include "platform/testing.h"
#include "slgsample/SampleTables.h"

#include "SlgKeys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Compares all four request fields, so EXPECT_EQ can check m_screen.m_request against kNoRequest
// and the other expected requests.
static bool operator==(const TaskRequest& a, const TaskRequest& b)
{
    return a.id == b.id && a.mode == b.mode && a.command == b.command && a.param == b.param;
}

namespace {

// One scripted loader call. Its done, phase and expected counts are written into the world, unless
// result is nonzero, in which case that call fails with it.
struct LoadStep
{
    int done;
    int phase;
    int expected;
    ErrorCode result = 0;
};

// Loads a bare world through the progress the test scripts, one step per call; past the script, done.
class ScriptedTask : public CSlgTask
{
public:
    explicit ScriptedTask(IScreenFrame* screen) : CSlgTask(nullptr, screen) {}

    std::vector<LoadStep> m_steps;
    size_t m_nCalls = 0;
    bool m_bRealLoader = false;

protected:
    // The first call marks the load as started and builds the registry, sentinels and vertex
    // arrays. The first of these to fail stops the chain with SLGLOAD_BUFFERS.
    ErrorCode RunLoader() override
    {
        if (m_bRealLoader)
            return CSlgTask::RunLoader();
        CSlgWorld& w = World();
        if (m_nCalls == 0)
        {
            w.m_bLoadStarted = 1;
            if (w.CreateRegistry() || w.CreateSentinels() || w.CreateVertexArrays())
                return SLGLOAD_BUFFERS;
        }
        // Past the script every call reports done. With no steps scripted, the load therefore
        // finishes on the first call.
        const LoadStep s = m_nCalls < m_steps.size() ? m_steps[m_nCalls] : LoadStep{1, SLGLOAD_DONE, 1};
        ++m_nCalls;
        // A failing step sets the phase to SLGLOAD_FAILED and leaves the progress counts as the
        // previous step left them.
        if (s.result)
        {
            w.m_nLoadPhase = SLGLOAD_FAILED;
            return s.result;
        }
        w.m_nLoadDone = s.done;
        w.m_nLoadPhase = s.phase;
        w.m_nLoadExpected = s.expected;
        // Only the done phase marks the world loaded.
        if (s.phase == SLGLOAD_DONE)
            w.m_bLoaded = 1;
        return 0;
    }
};

// Takes every routed event and writes down what came.
class InputProbe : public CSlgEntity
{
public:
    explicit InputProbe(CSlgWorld* world) : CSlgEntity(world) {}
    void OnLButtonDown(POINT pt) override { Note("ldown", pt); }
    void OnLButtonUp(POINT pt) override { Note("lup", pt); }
    void OnLButtonDblClk(POINT pt) override { Note("dbl", pt); }
    void OnRButtonDown(POINT pt) override { Note("rdown", pt); }
    void OnRButtonUp(POINT pt) override { Note("rup", pt); }
    void OnMouseWheel(int step) override { Note("wheel", POINT{step, 0}); }
    void OnLButtonDrag(POINT pt) override { Note("ldrag", pt); }
    void OnRButtonDrag(POINT pt) override { Note("rdrag", pt); }
    void OnMouseMove(POINT pt) override { Note("move", pt); }
    void OnCancel() override { Note("cancel", POINT{0, 0}); }

    std::vector<std::string> m_events;

private:
    void Note(const char* what, POINT pt)
    {
        // Each event is written as "name x,y"; the wheel puts its step in x.
        m_events.push_back(std::string(what) + " " + std::to_string(pt.x) + "," + std::to_string(pt.y));
    }
};

// A ring menu at rest: keys are taken only while it is settled.
class RingMenu : public CSlgEntity, public ISlgRingMenu
{
public:
    explicit RingMenu(CSlgWorld* world) : CSlgEntity(world) {}
    // The ring menu counts as settled only when it is open and ready. An open menu that is not
    // ready holds keys back.
    int IsPopupOpen() const override { return m_bOpen; }
    int IsPopupReadyDefault() const override { return m_bReady; }
    void SetTarget(const SlgHandle&) override {}
    int m_bOpen = 0;
    int m_bReady = 0;
};

const TaskRequest kNoRequest{0, 0, 0, 0};
const TaskRequest kGameOver{TASK_ID_GAMEOVER, TASK_MODE_REPLACE, TASK_CMD_INIT, 0};

class SlgTaskTest : public d3dtest::DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        ASSERT_FALSE(m_dir.Path().empty());
        // The device is made for a 640×480 back buffer, and the screen is wired to the window that
        // comes with it.
        m_device = MakeDevice(640, 480, true);
        ASSERT_NE(m_device, nullptr);
        m_screen.m_hWnd = m_windows.back();
        m_screen.m_pDevice = m_device;
        m_screen.m_folder = m_dir.Folder();
        m_screen.m_pState = &m_state;
        // Five heroines is the fewest Init accepts.
        m_state.story.SetHeroineCount(5);
        // ENDCHKIV is read as milliseconds, so 2500 becomes an end-check interval of 2.5 s.
        m_slg = {{"PATH32", "maps32\\"},     {"PATH16", "maps16\\"},     {"FILES_16", "ui16.tbl"},
                 {"FILES_32", "ui32.tbl"},   {"SE_COTBL", "secode.tbl"}, {"SE_TBL", "se.tbl"},
                 {"EF_COTBL", "efcode.tbl"}, {"SPAPARAM", "param.tbl"},  {"BIGBOSS", "1"},
                 {"ENDCHKIV", "2500"},       {"LOAD_32", "load32.t32"},  {"LOAD_16", "load16.t32"}};
        // Both loading pictures are written as 64×32 single-colour T32 images, so the loading
        // screen has something to show.
        for (const char* name : {"load32.t32", "load16.t32"})
            m_dir.Write(name, datakit::WriteImage(datakit::ImageKind::T32,
                                                  datakit::SolidPicture(64, 32, 0xFF2040C0)));
    }
    void TearDown() override
    {
        // The task goes first so its world is given back before the pool is checked. A pool still
        // built afterwards is released here so the next test starts without it.
        m_task.reset();
        if (PoolIsBuilt())
            PoolRelease();
        DeviceTest::TearDown();
    }

    // Replaces an existing key's value or appends a new key. An empty value makes Start leave that
    // key out.
    void Set(const std::string& key, const std::string& value)
    {
        for (auto& [k, v] : m_slg)
            if (k == key)
            {
                v = value;
                return;
            }
        m_slg.emplace_back(key, value);
    }

    // A fresh task over the base table as it stands; Init's result.
    LONG Start(int mapCode, bool withSection = true, bool realLoader = false)
    {
        datakit::IdxTable table;
        table.Section("BASE").lines.push_back({"TITLE", "title.tbl"});
        if (withSection)
        {
            datakit::IdxSection& slg = table.Section("SLG");
            for (const auto& [key, value] : m_slg)
                if (!value.empty())
                    slg.lines.push_back({key, value});
        }
        WriteText(m_dir.File("base.tbl"), datakit::WriteIdxText(table));
        // The previous base table is closed before the rewritten file is opened.
        m_screen.m_base.Close();
        EXPECT_NE(m_screen.m_base.Open(m_dir.File("base.tbl").c_str()), 0);
        m_screen.m_request = kNoRequest;
        // Any earlier task is destroyed before the new one is built.
        m_task.reset();
        m_task = std::make_unique<ScriptedTask>(&m_screen);
        m_task->m_bRealLoader = realLoader;
        // Init writes back into this entry, for example moving its command to TASK_CMD_HIDDEN
        // while loading.
        m_entry = TaskEntry{TASK_ID_SLG, TASK_MODE_REPLACE, TASK_CMD_INIT, mapCode, m_task.get()};
        return m_task->Init(&m_entry);
    }

    // Loaded, faded and running.
    void RunToBattle()
    {
        ASSERT_EQ(Start(0x0101), 0);
        // With no steps scripted, the load finishes at once, and the loop then runs the fade out
        // in 0.1 s frames, up to 40 of them.
        for (int i = 0; i < 40 && !m_task->IsRunning(); ++i)
            ASSERT_EQ(m_task->OnUpdateFrame(0.1f), 0);
        ASSERT_TRUE(m_task->IsRunning());
        ASSERT_EQ(World().m_bLoaded, 1);
        // The ring menu is registered in the HUD so that key handling can check whether it has
        // settled.
        m_ring = CSlgEntity::Create<RingMenu>(&World(), SLGTYPE_RINGMENU);
        ASSERT_NE(m_ring, nullptr);
        World().m_hud.hRingMenu = m_ring->GetHandle();
    }

    CSlgWorld& World() { return m_task->World(); }

    TempDir m_dir;
    GameState m_state;
    CDetachedScreen m_screen;
    std::vector<std::pair<std::string, std::string>> m_slg;
    std::unique_ptr<ScriptedTask> m_task;
    TaskEntry m_entry{};
    RingMenu* m_ring = nullptr;
};

TEST(SlgTaskNames, MapTableNamePrintsEachHexDigitAsADecimal)
{
    const struct
    {
        int code;
        const char* name;
    } cases[] = {{0x1234, "mp12_3_4.tbl"},
                 {0x0000, "mp00_0_0.tbl"},
                 {0xAB0F, "mp1011_0_15.tbl"},
                 {0x1F2E, "mp115_2_14.tbl"},
                 {0x71234, "mp12_3_4.tbl"}};
    // Each hex digit of the low 16 bits is printed in decimal. 0xAB0F gives "10" and "11" joined,
    // then 0 and 15. Higher bits are dropped, so 0x71234 names the same table as 0x1234.
    for (const auto& c : cases)
    {
        char name[32];
        CSlgTask::MapTableName(c.code, name);
        EXPECT_STREQ(name, c.name) << std::hex << c.code;
    }
}

TEST(SlgTaskBar, BarFollowsThePhasesHalfWayEachFrame)
{
    const struct
    {
        float from;
        int phase, done, expected;
        float to;
    } cases[] = {
        {22.0f, 1, 0, 10, 22.0f},             // target 22
        {22.0f, 1, 10, 10, 27.0f},            // target 32
        {27.0f, 2, 5, 10, 67.0f},             // 22 + 10 + 75
        {100.0f, 3, 10, 10, 166.0f},          // 22 + 10 + 150 + 50 = 232
        {300.0f, 4, 10, 10, 459.0f},          // 618
        {617.0f, 4, 10, 10, 617.5f},          // never past the right end
        {400.0f, 2, 0, 10, 400.0f},           // ahead of the target: stays
        {50.0f, 0, 0, 0, 618.0f},             // loaded
        {50.0f, 5, 0, 0, 618.0f},             // above 4 counts as loaded
        {50.0f, SLGLOAD_FAILED, 1, 1, 50.0f}, // failed: unchanged
        {22.0f, 1, 5, 0, 22.0f},              // nothing expected yet: no division
        {22.0f, 1, 50, 10, 27.0f},            // more steps than expected count as all of them
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.from << " phase " << c.phase << " " << c.done << "/" << c.expected);
        // The bar end moves halfway toward its target each frame. In phase 1 the target is 22 + 10
        // × done/expected, with done capped at expected: from 22 toward 32 gives 27. Phase 2 adds
        // up to 150 more, so 5/10 gives 107, and from 27 that is 67. Phase 3 reaches 232 in full.
        // Phase 4 in full, and done, reach 618.
        EXPECT_FLOAT_EQ(CSlgTask::NextBarEnd(c.from, c.phase, c.done, c.expected), c.to);
    }
}

TEST_F(SlgTaskTest, InitHandsTheLoaderItsSetUpByColourDepth)
{
    // The expectations below show 25 and −5 handed on as 20 and −2, while 7 and 1 pass as they
    // are.
    m_state.story.heroines[0].anValue[1] = 25;
    m_state.story.heroines[0].anValue[7] = -5;
    m_state.story.heroines[4].anValue[1] = 7;
    m_state.story.heroines[4].anValue[7] = 1;
    m_state.settings[SETTING_BGM_VOLUME] = 1200;
    m_state.settings[SETTING_SE_OFF] = 1;
    for (const int depth : {32, 16})
    {
        SCOPED_TRACE(depth);
        m_state.settings[SETTING_COLOR_DEPTH] = depth;
        m_state.settings[SETTING_DETAIL] = 1;
        ASSERT_EQ(Start(0x1234), 0);
        const SlgLoadSetup& s = World().m_setup;
        // The map table path is the data folder, then the depth's PATH32 or PATH16 folder, then
        // the name built from the map code.
        EXPECT_EQ(std::string(World().m_szMapTable),
                  m_dir.Folder() + (depth == 32 ? "maps32\\" : "maps16\\") + "mp12_3_4.tbl");
        EXPECT_EQ(std::string(s.szDataRoot), m_dir.Folder());
        const char* files[SLGFILE_COUNT] = {"ui16.tbl", "ui32.tbl",   "secode.tbl",
                                            "se.tbl",   "efcode.tbl", "param.tbl"};
        for (int i = 0; i < SLGFILE_COUNT; ++i)
            EXPECT_STREQ(s.szFiles[i], files[i]);
        EXPECT_EQ(s.nColorDepth, depth);
        EXPECT_EQ(s.nDetail, 1);
        EXPECT_EQ(s.pTask, m_task.get());
        EXPECT_EQ(s.pDevice, m_device);
        EXPECT_EQ(s.hWnd, m_screen.m_hWnd);
        EXPECT_EQ(s.pGMan, m_task->GetManager());
        EXPECT_EQ(s.pObjMgr, m_task->GetModelManager());
        EXPECT_NE(s.pScene, nullptr);
        EXPECT_NE(s.pBgScene, nullptr);
        EXPECT_NE(s.pScene, s.pBgScene);
        EXPECT_EQ(s.heroineFirst[0], 20);
        EXPECT_EQ(s.heroineSecond[0], -2);
        EXPECT_EQ(s.heroineFirst[4], 7);
        EXPECT_EQ(s.heroineSecond[4], 1);
        EXPECT_EQ(s.settings[SETTING_COLOR_DEPTH], depth);
        EXPECT_EQ(s.settings[SETTING_BGM_VOLUME], 1200);
        EXPECT_EQ(World().Services().SoundSettings().nMusicVolume, 1200);
        EXPECT_EQ(World().Services().EffectsOff(), 1);
        EXPECT_EQ(World().m_nBigBoss, 1);
        EXPECT_FLOAT_EQ(World().m_fEndCheckInterval, 2.5f);
        EXPECT_NE(World().m_hStopEvent, nullptr);
        EXPECT_TRUE(m_task->IsLoading());
        EXPECT_NE(m_task->GetLoadingPicture(), nullptr);
        EXPECT_NE(m_task->GetLoadingBar(), nullptr);
        // Init hides the entry while the load runs. A second Init during that time is refused as
        // busy.
        EXPECT_EQ(m_entry.command, TASK_CMD_HIDDEN);
        EXPECT_EQ(m_task->Init(&m_entry), SLGTASK_ERR_BUSY);
    }
}

TEST_F(SlgTaskTest, EndCheckIntervalDefaultsToFiveSeconds)
{
    // Zero, empty or negative values fall back to 5 s; positive values are milliseconds.
    for (const auto& [value, seconds] :
         {std::pair<std::string, float>{"0", 5.0f}, {"", 5.0f}, {"-100", 5.0f}, {"1500", 1.5f}})
    {
        SCOPED_TRACE(value);
        Set("ENDCHKIV", value);
        ASSERT_EQ(Start(0x0101), 0);
        EXPECT_FLOAT_EQ(World().m_fEndCheckInterval, seconds);
    }
}

TEST_F(SlgTaskTest, MissingSlgKeysOrSectionAreRefused)
{
    const auto all = m_slg;
    // Each required key is emptied in turn, and Init must refuse without starting a load or
    // marking the world loaded.
    for (const char* key :
         {"PATH32", "FILES_16", "FILES_32", "SE_COTBL", "SE_TBL", "EF_COTBL", "SPAPARAM", "LOAD_32"})
    {
        SCOPED_TRACE(key);
        m_slg = all;
        Set(key, "");
        EXPECT_EQ(Start(0x0101), SLGTASK_ERR_SETUP);
        EXPECT_FALSE(m_task->IsLoading());
        EXPECT_EQ(m_task.get()->World().m_bLoaded, 0);
    }
    m_slg = all;
    EXPECT_EQ(Start(0x0101, false), SLGTASK_ERR_SETUP);
    // A folder too long for a path is refused rather than cut.
    Set("PATH32", std::string(300, 'a') + "\\");
    EXPECT_EQ(Start(0x0101), SLGTASK_ERR_SETUP);
    // Without a device the managers do not start.
    m_slg = all;
    m_screen.m_pDevice = nullptr;
    EXPECT_EQ(Start(0x0101), SLGTASK_ERR_SETUP);
}

TEST_F(SlgTaskTest, FewerThanFiveHeroinesAreRefused)
{
    for (const auto& [count, result] :
         {std::pair<size_t, LONG>{0, SLGTASK_ERR_HEROINES}, {4, SLGTASK_ERR_HEROINES}, {5, 0}, {12, 0}})
    {
        SCOPED_TRACE(count);
        m_state.story.SetHeroineCount(count);
        EXPECT_EQ(Start(0x0101), result);
    }
}

TEST_F(SlgTaskTest, LoadingBarFadeAndStartCounter)
{
    ASSERT_EQ(Start(0x0101), 0);
    // The bar starts at 22, then moves halfway toward targets of 27, 32, 77 (22 + 10 + 150 × 3/10)
    // and 618. That gives 24.5, 28.25, 52.625 and finally 618.
    m_task->m_steps = {{0, 1, 10}, {5, 1, 10}, {10, 1, 10}, {3, 2, 10}, {1, SLGLOAD_DONE, 1}};
    EXPECT_FLOAT_EQ(m_task->GetBarEnd(), 22.0f);
    const float ends[] = {24.5f, 28.25f, 52.625f, 618.0f};
    // The entry stays hidden for the first frame and is set to run from the second.
    const int commands[] = {TASK_CMD_HIDDEN, TASK_CMD_RUN, TASK_CMD_RUN, TASK_CMD_RUN};
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_EQ(m_task->OnUpdateFrame(0.016f), 0);
        EXPECT_FLOAT_EQ(m_task->GetBarEnd(), ends[i]);
        EXPECT_EQ(m_entry.command, commands[i]);
        tagVSprite* v = m_task->GetManager()->LockPrimeVertex(m_task->GetLoadingBar(), TRUE);
        ASSERT_NE(v, nullptr);
        // Vertex 1 carries the bar's right end, and vertex 3 its bottom at y = 459.
        EXPECT_FLOAT_EQ(v[1].x, ends[i]);
        EXPECT_FLOAT_EQ(v[3].y, 459.0f);
        EXPECT_EQ(v[0].diffuse, 0xFFFFFF00u);
        m_task->GetManager()->LockPrimeVertex(m_task->GetLoadingBar(), FALSE);
    }
    EXPECT_FALSE(m_task->IsLoading());
    EXPECT_TRUE(m_task->IsFading());
    // The fade outlasts 0.6 s but is over by 1.2 s. Only then are the loading picture and the bar
    // released. No screen request is made.
    EXPECT_EQ(m_task->OnUpdateFrame(0.6f), 0);
    EXPECT_TRUE(m_task->IsFading());
    EXPECT_NE(m_task->GetLoadingPicture(), nullptr);
    EXPECT_EQ(m_task->OnUpdateFrame(0.6f), 0);
    EXPECT_FALSE(m_task->IsFading());
    EXPECT_TRUE(m_task->IsRunning());
    EXPECT_EQ(m_task->GetLoadingPicture(), nullptr);
    EXPECT_EQ(m_task->GetLoadingBar(), nullptr);
    EXPECT_EQ(m_screen.m_request, kNoRequest);
}

// Data the battle cannot load ends the game with the file-category code and the file noted for the box.
TEST_F(SlgTaskTest, LoadFailureDuringLoadingEndsTheGameNamingTheFile)
{
    ASSERT_EQ(Start(0x0101), 0);
    // The second scripted call fails with the table code.
    m_task->m_steps = {{0, 1, 10}, {0, 0, 0, SLGLOAD_TABLE}};
    World().NoteLoadFailedFile("dat\\slg\\spaparam.tbl");
    // The frame returns the code that names the failed file's category instead of asking for a
    // game-over screen. The file name noted beforehand is kept for the message box.
    EXPECT_EQ(static_cast<uint32_t>(m_task->OnUpdateFrame(0.016f)), 0x45100002u);
    EXPECT_EQ(m_screen.m_request, kNoRequest) << "no game-over screen for damaged data";
    EXPECT_STREQ(World().m_szLoadFailedFile, "dat\\slg\\spaparam.tbl");
    EXPECT_FALSE(m_task->IsLoading());
    EXPECT_EQ(m_task->GetLoadingPicture(), nullptr);
    EXPECT_EQ(World().m_bLoadStarted, 0) << "the half-built world was given back";
    EXPECT_EQ(World().m_ppObjects, nullptr);
    EXPECT_FALSE(PoolIsBuilt());
}

TEST_F(SlgTaskTest, MissingMapTableFailsTheRealLoadNamingTheMapTable)
{
    // None of the battle's tables is there: the loader fails at the first it needs.
    LONG result = Start(0x0F0F, true, true);
    for (int i = 0; i < 200 && result == 0 && m_task->IsLoading(); ++i)
        result = m_task->OnUpdateFrame(0.016f);
    // The top nibble 4 is the same failure category as 0x45100002 in the scripted failure.
    EXPECT_EQ(static_cast<uint32_t>(result) >> 28, 4u) << std::hex << result;
    EXPECT_EQ(m_screen.m_request, kNoRequest);
    EXPECT_NE(World().m_szLoadFailedFile[0], '\0');
    EXPECT_FALSE(m_task->IsLoading());
    EXPECT_EQ(World().m_pLoader, nullptr);
    EXPECT_EQ(World().m_bLoaded, 0);
    EXPECT_EQ(World().m_bLoadStarted, 0);
    EXPECT_FALSE(PoolIsBuilt());
}

TEST_F(SlgTaskTest, CloseWhileLoadingStopsTheLoaderFirst)
{
    for (const bool close : {true, false})
    {
        SCOPED_TRACE(close ? "close" : "delete");
        ASSERT_EQ(Start(0x0101), 0);
        // A real loader is attached by hand so that close and delete both have one to stop.
        World().m_pLoader = new CSlgLoader(World());
        if (close)
        {
            // OnClose returns −1 and takes the loader down. It leaves the stop event unsignalled,
            // clears the started flag and ends the loading state.
            EXPECT_EQ(m_task->OnClose(), -1);
            EXPECT_EQ(World().m_pLoader, nullptr);
            EXPECT_EQ(WaitForSingleObject(World().m_hStopEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));
            EXPECT_EQ(World().m_bLoadStarted, 0);
            EXPECT_FALSE(m_task->IsLoading());
        }
        m_task.reset(); // the loader goes with the task (a sanitizer run reports it otherwise)
        EXPECT_FALSE(PoolIsBuilt());
    }
}

TEST_F(SlgTaskTest, LatchesReplayTheLastEventOfEachKind)
{
    ASSERT_NO_FATAL_FAILURE(RunToBattle());
    InputProbe* probe = CSlgEntity::Create<InputProbe>(&World(), SLGTYPE_HUDTEXT);
    ASSERT_NE(probe, nullptr);
    // Capture flags 0x1FF route every kind of event to the probe.
    World().Input().Capture(probe->GetHandle(), 0x1FF);

    m_task->OnLButtonDown(MK_LBUTTON, POINT{10, 20});
    // Only the last event of each kind is replayed, so the first press at (10, 20) is lost.
    m_task->OnLButtonDown(MK_LBUTTON, POINT{30, 40});
    m_task->OnMouseMove(MK_LBUTTON | MK_RBUTTON, POINT{50, 60});
    m_task->OnMouseWheel(0, -120, POINT{0, 0});
    EXPECT_TRUE(probe->m_events.empty()) << "nothing before the next update";
    ASSERT_EQ(m_task->OnUpdateFrame(0.016f), 0);
    // The replay follows a fixed order by kind, not arrival order: the move came before the wheel
    // but is replayed after it.
    EXPECT_EQ(probe->m_events, (std::vector<std::string>{"ldown 30,40", "wheel -120,0", "move 50,60"}));

    const struct
    {
        UINT keys;
        const char* event;
    } moves[] = {{MK_LBUTTON, "ldrag 5,6"},
                 {MK_RBUTTON, "rdrag 5,6"},
                 {0, "move 5,6"},
                 {MK_RBUTTON | MK_SHIFT, "move 5,6"}};
    for (const auto& m : moves)
    {
        probe->m_events.clear();
        m_task->OnMouseMove(m.keys, POINT{5, 6});
        ASSERT_EQ(m_task->OnUpdateFrame(0.016f), 0);
        EXPECT_EQ(probe->m_events, std::vector<std::string>{m.event}) << m.keys;
    }

    // Replayed once: the next frame has nothing to repeat.
    probe->m_events.clear();
    ASSERT_EQ(m_task->OnUpdateFrame(0.016f), 0);
    EXPECT_TRUE(probe->m_events.empty());

    // While a cut-in blocks input the events are dropped, not kept for later.
    World().Clock().BlockInput(1);
    m_task->OnLButtonDown(0, POINT{1, 1});
    m_task->OnKeyDown(VK_ESCAPE, 0);
    ASSERT_EQ(m_task->OnUpdateFrame(0.016f), 0);
    World().Clock().BlockInput(0);
    ASSERT_EQ(m_task->OnUpdateFrame(0.016f), 0);
    EXPECT_TRUE(probe->m_events.empty());
    EXPECT_EQ(m_screen.m_request, kNoRequest);

    // Escape goes to the holder first, then opens the game menu over the battle.
    m_task->OnKeyDown(VK_ESCAPE, 0);
    ASSERT_EQ(m_task->OnUpdateFrame(0.016f), 0);
    EXPECT_EQ(probe->m_events, std::vector<std::string>{"cancel 0,0"});
    EXPECT_EQ(m_screen.m_request, kNoRequest);
    World().Input().Release(probe->GetHandle());
    m_task->OnKeyDown(VK_ESCAPE, 0);
    ASSERT_EQ(m_task->OnUpdateFrame(0.016f), 0);
    EXPECT_EQ(m_screen.m_request, (TaskRequest{TASK_ID_MENU, TASK_MODE_MODAL, TASK_CMD_INIT, 0}));
}

// A click quicker than a frame: the world sees the press in one update and the release in the next, so the
// press is up when the world turns it into its one-frame click.
TEST_F(SlgTaskTest, PressAndReleaseInOneFrameReachTheWorldAsAClick)
{
    ASSERT_NO_FATAL_FAILURE(RunToBattle());
    const struct
    {
        void (CSlgTask::*down)(UINT, POINT);
        void (CSlgTask::*up)(UINT, POINT);
        int (CSlgInput::*click)() const;
    } buttons[] = {{&CSlgTask::OnLButtonDown, &CSlgTask::OnLButtonUp, &CSlgInput::LeftClick},
                   {&CSlgTask::OnRButtonDown, &CSlgTask::OnRButtonUp, &CSlgInput::RightClick}};
    // Member pointers let the same check run for the left and the right button.
    for (const auto& b : buttons)
    {
        ((*m_task).*b.down)(0, POINT{10, 20});
        ((*m_task).*b.up)(0, POINT{10, 20});
        ASSERT_EQ(m_task->OnUpdateFrame(0.016f), 0);
        EXPECT_EQ((World().Input().*b.click)(), 1) << "the press stands through its first update";
        ASSERT_EQ(m_task->OnUpdateFrame(0.016f), 0);
        EXPECT_EQ((World().Input().*b.click)(), 0) << "the release follows one update later";

        // A release that came before the press belongs to an earlier click: the press stays down.
        ((*m_task).*b.up)(0, POINT{10, 20});
        ((*m_task).*b.down)(0, POINT{10, 20});
        ASSERT_EQ(m_task->OnUpdateFrame(0.016f), 0);
        EXPECT_EQ((World().Input().*b.click)(), 1);
        ((*m_task).*b.up)(0, POINT{10, 20});
        ASSERT_EQ(m_task->OnUpdateFrame(0.016f), 0);
        ASSERT_EQ(m_task->OnUpdateFrame(0.016f), 0);
        EXPECT_EQ((World().Input().*b.click)(), 0);
    }
}

TEST_F(SlgTaskTest, PauseKeyResumesAlwaysAndPausesOnlyWhenAllowed)
{
    ASSERT_NO_FATAL_FAILURE(RunToBattle());
    // Each key press is followed by one update, because keys take effect inside OnUpdateFrame.
    auto press = [&](int key) {
        m_task->OnKeyDown(key, 0);
        ASSERT_EQ(m_task->OnUpdateFrame(0.016f), 0);
    };
    press('P');
    EXPECT_EQ(World().Clock().IsPlayerPaused(), 1);
    press(VK_PAUSE);
    EXPECT_EQ(World().Clock().IsPlayerPaused(), 0);
    // A frozen clock refuses a new pause, but either key always resumes a paused game.
    World().Clock().Freeze(1);
    press('P');
    EXPECT_EQ(World().Clock().IsPlayerPaused(), 0) << "a cut-in holds the time";
    World().Clock().Freeze(0);
    // Enter stages: pressed, held, released.
    // Keys wait for the ring menu to settle.
    m_ring->m_bOpen = 1;
    press(VK_RETURN);
    EXPECT_EQ(World().Input().m_nEnterStage, 0);
    m_ring->m_bReady = 1;
    press(VK_RETURN);
    EXPECT_EQ(World().Input().m_nEnterStage, 1);
    press(VK_RETURN);
    press(VK_RETURN);
    EXPECT_EQ(World().Input().m_nEnterStage, 2);
    m_task->OnKeyUp(VK_RETURN, 0);
    ASSERT_EQ(m_task->OnUpdateFrame(0.016f), 0);
    EXPECT_EQ(World().Input().m_nEnterStage, 0);
}

TEST_F(SlgTaskTest, WaveEndsReachTheSoundManagerEvenWhileInputIsBlocked)
{
    ASSERT_NO_FATAL_FAILURE(RunToBattle());
    // With a virtual clock, the sound worker's passes advance in fixed 8 ms steps that the test
    // controls.
    PlatformTesting::UseVirtualClock(true);
    HWND target = PlatformTesting::CreateMessageTarget();
    auto ds = std::make_unique<CDS>();
    ASSERT_TRUE(ds->Init(target, 44100, 64));
    std::filesystem::create_directories(m_dir.Path() / "se");
    // 2205 samples at 22050 Hz make a 0.1 s wave, well within 200 passes of 8 ms.
    m_dir.Write("se/short.wav",
                datakit::WaveFile(datakit::PcmFormat(1, 22050, 16),
                                  datakit::Pcm16Bytes(datakit::Sine(2205, 1, 22050, 660.0, 8000.0))));
    const std::string text = slgsample::SoundTable(
        {{"short.wav", {{slgkey::sound::kMaxVoices, "1"}, {slgkey::sound::kMaxDistance, "1000"}}}}, 1);
    const std::string path = m_dir.Write("se.tbl", std::vector<uint8_t>(text.begin(), text.end()));
    // The world takes ownership of the sound manager, which is why the task is destroyed before
    // the CDS it uses.
    World().Services().SetSound(new CSlgSoundMan(ds.get(), 0)); // the world's from now on
    CSlgSoundMan* man = World().Services().Sound();
    ASSERT_EQ(man->Load(m_dir.Folder().c_str(), path.c_str()), 0);
    const D3DVECTOR at = {0.0f, 0.0f, 10.0f};
    const D3DVECTOR zero = {0.0f, 0.0f, 0.0f};
    const D3DVECTOR forward = {0.0f, 0.0f, 1.0f};
    const SoundHandle sound = man->Play(0, CDSOPEN_3D, 0, at, zero, forward);
    ASSERT_NE(sound, 0u);

    World().Clock().BlockInput(1); // a cut-in plays
    bool ended = false;
    for (int pass = 0; pass < 200 && !ended; ++pass)
    {
        // Records the worker's pass count before advancing, then waits until one more pass has
        // run, so each loop iteration matches one worker pass.
        const uint64_t before = OrnSndTesting::WorkerPasses();
        PlatformTesting::AdvanceVirtualClock(0.008);
        ASSERT_TRUE(OrnSndTesting::WaitForWorkerPass(before, 10000));
        MSG msg;
        // Handing the wave-end message to the task must end the sound request even though input is
        // blocked.
        while (PeekMessageA(&msg, target, WM_DS_WAVEEND, WM_DS_WAVEEND, PM_REMOVE))
        {
            EXPECT_NE(man->IsPlaying(sound), E_HANDLE);
            m_task->OnUser(msg.message, msg.wParam, msg.lParam);
            EXPECT_EQ(man->IsPlaying(sound), E_HANDLE) << "the request ended with its wave";
            ended = true;
        }
        man->Update(0.008f);
    }
    EXPECT_TRUE(ended);

    m_task.reset(); // the world gives back its sound manager before the sound object goes
    ds.reset();
    PlatformTesting::DestroyMessageTarget(target);
    PlatformTesting::UseVirtualClock(false);
}

class SlgTaskResultTest : public SlgTaskTest
{
protected:
    // A battle with a lead unit, two slot units (one gone) and a tally, ended by the flags given.
    void Battle(DWORD endFlags, int goToResult)
    {
        ASSERT_NO_FATAL_FAILURE(RunToBattle());
        CSlgWorld& w = World();
        auto unit = [&](uint16_t id, SlgScore score) {
            // Each unit is type 0x40 with its id, 0x1000 + id and 0x10. A positive life clock
            // marks it as arrived.
            CSlgTestObject* u = CSlgEntity::Create<CSlgTestObject>(&w, 0x40, id, 0x1000 + id, 0x10);
            u->m_score = score;
            u->m_fLifeClock = 1.0f;
            return u;
        };
        CSlgTestObject* lead = unit(0, SlgScore{4, 10, 20, 1000});
        lead->m_nDurability = 40;
        lead->m_nMaxDurability = 120;
        w.m_hPlayerUnits[0] = lead->GetHandle();
        w.m_hPlayerUnits[1] = unit(1, SlgScore{2, 1, 1, 300})->GetHandle();
        // Slot 2 is left empty, standing for the unit that is gone.
        w.m_hPlayerUnits[3] = unit(3, SlgScore{1, 1, 1, 50})->GetHandle();
        w.m_nPlayerUnits = 4;
        w.m_nTimeLimit = 300;
        w.m_nScoreTotal = 777;
        w.Clock().SetRemainingTime(0.0f);
        w.m_tally.nRows = 3;
        for (int c = 0; c < 8; ++c)
        {
            w.m_tally.created[c] = c + 1;
            w.m_tally.kills[c] = 10 * (c + 1);
            w.m_tally.total[c] = 100 + c;
        }
        w.m_bGoToResult = goToResult;
        w.m_dwEndFlags = endFlags;
        // A 0.05 s check interval lets the end check run within the first frame or two. The loop
        // then runs until a screen is requested, up to 40 frames.
        w.m_fEndCheckInterval = 0.05f;
        for (int i = 0; i < 40 && m_screen.m_request.id == 0; ++i)
            ASSERT_EQ(m_task->OnUpdateFrame(0.1f), 0);
        EXPECT_EQ(w.m_bReleased, 1);
        EXPECT_EQ(m_entry.command, TASK_CMD_HIDDEN);
    }
};

TEST_F(SlgTaskResultTest, VictoryWritesTheResultsAndAsksForTheNextScreen)
{
    // A victory with m_bGoToResult set asks for the result screen; without it, the adventure
    // screen.
    for (const auto& [flag, next] : {std::pair{1, TASK_ID_SLG_RESULT}, {0, TASK_ID_ADV}})
    {
        SCOPED_TRACE(flag);
        ResultBlock& r = m_state.story.result;
        r = ResultBlock{};
        r.anValue[0] = 55;
        r.anValue[19] = 5;
        r.anValue[20] = 6;
        r.anValue[21] = 7;
        r.anValue[22] = 8;
        m_state.story.SetHeroineCount(0);
        m_state.story.SetHeroineCount(6);
        for (HeroineRecord& h : m_state.story.heroines)
            h.anValue[10] = h.anValue[11] = 1;
        m_state.battle = BattleRecord{};

        ASSERT_NO_FATAL_FAILURE(Battle(SLGEND_PASSTIME, flag));
        EXPECT_EQ(m_screen.m_request, (TaskRequest{next, TASK_MODE_REPLACE, TASK_CMD_INIT, 0}));
        // The release adds the living units' kills to the tally: class 0 has 10 + 4, class 1 20 + 2.
        const int32_t want[23] = {55, 1000, 1350, 300, 0, 777, 0, 1,        0,        1,      1,     1,
                                  40, 120,  5,    0,   0, 0,   0, 5 + 1000, 6 + 1350, 7 + 14, 8 + 66};
        for (int i = 0; i < 23; ++i)
            EXPECT_EQ(r.anValue[i], want[i]) << "int " << i;
        // Heroine i takes slot i + 1. Slot 1 gives 300, 1 + 300 and 1 + 2. Empty slot 2 leaves 0,
        // 1, 1. Slot 3 gives 50, 51 and 1 + 1.
        const int32_t scores[5][3] = {{300, 301, 3}, {0, 1, 1}, {50, 51, 2}, {0, 1, 1}, {0, 1, 1}};
        for (int i = 0; i < 5; ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(m_state.story.heroines[i].anValue[9 + k], scores[i][k]) << i << " int " << 9 + k;
        EXPECT_EQ(m_state.story.heroines[5].anValue[9], 0) << "records past the fifth are left alone";
        EXPECT_EQ(m_state.battle.nRows, 3);
        // Battle record rows 0, 2 and 5 receive the tally's created, kills and totals: created[7]
        // = 8, kills[1] = 22, total[4] = 104.
        EXPECT_EQ(m_state.battle.anValue[0][7], 8);
        EXPECT_EQ(m_state.battle.anValue[2][1], 22);
        EXPECT_EQ(m_state.battle.anValue[5][4], 104);
    }
}

TEST_F(SlgTaskResultTest, DefeatWritesNothingAndEndsTheGame)
{
    m_state.story.result.anValue[19] = 12;
    m_state.story.heroines[0].anValue[10] = 3;
    m_state.battle.nRows = 2;
    const ResultBlock result = m_state.story.result;
    const std::vector<HeroineRecord> heroines = m_state.story.heroines;
    const BattleRecord battle = m_state.battle;
    ASSERT_NO_FATAL_FAILURE(Battle(SLGEND_TIMEOVER, 1));
    EXPECT_EQ(m_screen.m_request, kGameOver);
    // A defeat leaves the result block, every heroine record and the battle record byte for byte
    // as they were.
    EXPECT_EQ(std::memcmp(&result, &m_state.story.result, sizeof result), 0);
    ASSERT_EQ(heroines.size(), m_state.story.heroines.size());
    EXPECT_EQ(
        std::memcmp(heroines.data(), m_state.story.heroines.data(), sizeof(HeroineRecord) * heroines.size()),
        0);
    EXPECT_EQ(std::memcmp(&battle, &m_state.battle, sizeof battle), 0);
}

TEST(SlgTaskResults, SumsStopAtTheEndsOfTheRange)
{
    CSlgWorld world;
    // 0x7FFFFFF0 + 0x7FFFFFF0 would overflow a 32-bit int, so the stored sums stop at 0x7FFFFFFF.
    world.m_slotScores[0].nTotal = 0x7FFFFFF0;
    world.m_nSlotScoreSum = 0x7FFFFFF0;
    world.m_slotScores[1] = SlgScore{0x7FFFFFF0, 0, 0, 0x7FFFFFF0};
    world.m_tally.nRows = 99; // more than the tally holds: its eight classes
    // Eight classes of 0x40000000 kills total 2³³, so index 22 also stops at 0x7FFFFFFF.
    for (int c = 0; c < 8; ++c)
        world.m_tally.kills[c] = 0x40000000;
    GameState state;
    state.story.SetHeroineCount(3);
    state.story.result.anValue[19] = 100;
    state.story.heroines[0].anValue[10] = 100;
    state.story.heroines[0].anValue[11] = 100;
    CSlgTask::WriteResults(world, state);
    EXPECT_EQ(state.story.result.anValue[19], 0x7FFFFFFF);
    EXPECT_EQ(state.story.result.anValue[22], 0x7FFFFFFF);
    EXPECT_EQ(state.story.heroines[0].anValue[10], 0x7FFFFFFF);
    EXPECT_EQ(state.story.heroines[0].anValue[11], 0x7FFFFFFF);
    EXPECT_EQ(state.story.heroines[1].anValue[9], 0) << "fewer than five records: as far as they reach";
    // The row count is copied as given, even though only eight classes are summed.
    EXPECT_EQ(state.battle.nRows, 99);
}

} // namespace
