// The map screen over the sample game: its first block and events, the clock, block changes, choosing a place
// with and without music, the menu and its return, instant fades, clicks at other window sizes and what it
// draws; and, over copies of the sample data with tables of our own, what it does with damaged tables.
#include "screens/map/MapTask.h"
#include "ScreenFixture.h"

#include "Orn2DGrp/CGMan.h"
#include "Orn2DGrp/CGTexObj.h"
#include "OrnSnd/OrnSndTesting.h"
#include "TempDir.h"
#include "frame/ButtonSet.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[maybe_unused]] const bool kMapRegistered = ScreenTaskTest::RegisterScreen(
    TASK_ID_MAP, [](IScreenFrame* screen) -> CTask* { return new CMapTask(nullptr, screen); });

constexpr int kPlace0 = CMapTask::kFirstPlaceButton;

// A text table with one value set (added when missing), or removed when value is NULL.
std::string WithValue(const std::string& text, const std::string& section, const std::string& key,
                      const char* value)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    const std::string header = "[" + section + "]";
    size_t at = 0;
    while (at < lines.size() && lines[at] != header)
        ++at;
    if (at == lines.size())
        lines.push_back(header);
    size_t end = at + 1;
    while (end < lines.size() && (lines[end].empty() || lines[end][0] != '['))
        ++end;
    bool done = false;
    for (size_t i = at + 1; i < end && !done; ++i)
    {
        if (lines[i].compare(0, key.size() + 1, key + "=") != 0)
            continue;
        if (value)
            lines[i] = key + "=" + value;
        else
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
        done = true;
    }
    if (!done && value)
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(end), key + "=" + value);
    std::string out;
    for (const std::string& line : lines)
        out += line + "\r\n";
    return out;
}

class MapTaskTest : public ScreenTaskTest
{
public:
    // The music's end reaches the map as the game frame's window procedure hands it on.
    CBgmChannel* GetBgmChannel() const override { return m_music.get(); }

protected:
    void SetUp() override
    {
        ScreenTaskTest::SetUp();
        Real({TASK_ID_MAP});
        // The map's own size, laid out one to one.
        Resize(640, 480);
        // As the first scene leaves the story: every character in its first picture, the map's music.
        StoryData& story = m_state->story;
        for (int slot = 0; slot < 6; ++slot)
            story.progress.anRow[0][slot] = 1;
        story.progress.anRow[0][6] = 1;
        Clock(1, 9, 0);
    }

    void TearDown() override
    {
        m_stack.reset();
        m_music.reset();
        ScreenTaskTest::TearDown();
    }

    void Resize(UINT width, UINT height)
    {
        m_music.reset();
        UseClientSize(width, height);
        // The mouse finds only a shown window under the cursor, as the game's is.
        ShowWindow(m_hwnd, SW_SHOW);
        m_music = std::make_unique<CBgmChannel>(m_ds.get(), &m_state->settings);
    }

    void Clock(uint8_t day, uint8_t hour, uint8_t minute)
    {
        m_state->story.byDay = day;
        m_state->story.byHour = hour;
        m_state->story.byMinute = minute;
    }

    CMapTask* Map() const
    {
        for (size_t i = 0; TaskEntry* e = Entry(i); ++i)
            if (e->id == TASK_ID_MAP)
                return static_cast<CMapTask*>(e->task);
        return nullptr;
    }

    // One frame of the game: the sound worker catches up with the clock, the tasks update, the messages are
    // routed; the end of the music becomes WM_BGM_END.
    LONG MapFrame(float seconds = kFrame)
    {
        const size_t seen = delivered.size();
        const uint64_t passes = OrnSndTesting::WorkerPasses();
        PlatformTesting::AdvanceVirtualClock(seconds);
        // A frame shorter than the worker's pass may cause none: the wait is short.
        OrnSndTesting::WaitForWorkerPass(passes, 50);
        const LONG result = m_stack->OnUpdateFrame(seconds);
        Pump();
        for (size_t i = seen; i < delivered.size(); ++i)
            if (delivered[i].first == WM_DS_WAVEEND && m_music &&
                reinterpret_cast<HDSWAVE>(delivered[i].second) == m_music->GetMusic())
                Deliver(WM_BGM_END, 0, 0);
        return result;
    }

    bool RunMapUntil(const std::function<bool()>& condition, double seconds, float step = kFrame)
    {
        for (double t = 0; t < seconds; t += step)
        {
            if (condition())
                return true;
            const LONG result = MapFrame(step);
            EXPECT_EQ(result, 0);
            if (result)
                return false;
        }
        return condition();
    }

    bool Active() const
    {
        return Map() && Map()->GetState() == CMapTask::MAP_STATE_MAP &&
               Map()->GetStep() == CMapTask::MAP_STEP_ACTIVE;
    }

    // The map started as a task of its own, faded in until it takes input.
    void ShowMap(int32_t param = 0)
    {
        ASSERT_EQ(Start(TASK_ID_MAP, TASK_MODE_REPLACE, param), 0);
        ASSERT_NE(Map(), nullptr);
        ASSERT_TRUE(RunMapUntil([&] { return Active(); }, 3.0));
        // The buttons take input from their next update on.
        ASSERT_EQ(MapFrame(), 0);
        ASSERT_EQ(Map()->GetButtonSet()->GetState(), BUTTONSET_ACTIVE);
        delivered.clear();
    }

    // The centre of a button in client pixels.
    POINT Centre(int button) const
    {
        RECT rc{};
        EXPECT_TRUE(Map()->GetButtonSet()->GetButtonRect(button, &rc)) << button;
        const LONG x = (rc.left + rc.right) / 2;
        const LONG y = (rc.top + rc.bottom) / 2;
        return POINT{static_cast<LONG>(x * static_cast<LONG>(ClientWidth()) / 640),
                     static_cast<LONG>(y * static_cast<LONG>(ClientHeight()) / 480)};
    }

    void Choose(int button)
    {
        const POINT at = Centre(button);
        Click(at.x, at.y);
    }

    void CursorAway()
    {
        ASSERT_TRUE(SetCursorPos(-5000, -5000));
        Pump();
    }

    bool Disabled(int button) const
    {
        return (Map()->GetButtonSet()->GetFlags(button) & BUTTONSET_DISABLED) != 0;
    }

    TaskRequest Adventure() const { return TaskRequest{TASK_ID_ADV, TASK_MODE_REPLACE, TASK_CMD_INIT, 0}; }

    std::unique_ptr<CBgmChannel> m_music;
};

RECT RectOf(CGMan* gman, HGOBJ h)
{
    RECT rc{-1, -1, -1, -1};
    if (h)
        gman->GetRect(h, &rc);
    return rc;
}

std::string NameOf(HGOBJ h)
{
    const CGTexObj* obj = CGTexObj::FromHandle(h);
    return obj ? obj->GetName() : std::string();
}

// ---------------------------------------------------------------------------------------------------------
// Start

TEST_F(MapTaskTest, StartsOnTheStoryBlockWithItsEvents)
{
    // Day 1, 9:00: at the harbour only the dock has an event; the diner opens at 11:00, the lighthouse at
    // 22:00.
    ShowMap();
    CMapTask& map = *Map();
    EXPECT_EQ(Entry()->command, TASK_CMD_RUN);
    EXPECT_EQ(map.GetBlock(), 0);
    ASSERT_NE(map.GetButtonSet(), nullptr);
    ASSERT_EQ(map.GetButtonSet()->GetCount(), 7);
    EXPECT_TRUE(map.GetEvent(0, 0).bValid);
    EXPECT_EQ(map.GetEvent(0, 0).nEventId, 101);
    EXPECT_FALSE(map.GetEvent(0, 1).bValid);
    EXPECT_FALSE(map.GetEvent(0, 2).bValid);
    for (int b = 0; b < 4; ++b)
        EXPECT_FALSE(Disabled(b)) << b;
    EXPECT_FALSE(Disabled(kPlace0));
    EXPECT_TRUE(Disabled(kPlace0 + 1));
    EXPECT_TRUE(Disabled(kPlace0 + 2));
    // The dock's two characters stand at its marker; nobody is anywhere else.
    EXPECT_NE(map.GetCharacter(0, 0), nullptr);
    EXPECT_NE(map.GetCharacter(0, 1), nullptr);
    for (int p = 0; p < CMapTask::kMaxPlaces; ++p)
        for (int s = (p == 0 ? 2 : 0); s < 6; ++s)
            EXPECT_EQ(map.GetCharacter(p, s), nullptr) << p << " " << s;
    EXPECT_NE(map.GetPlacePicture(), nullptr);
    EXPECT_TRUE(map.GetManager()->IsShow(map.GetMapPicture()));
    // The map's music started, looping.
    EXPECT_TRUE(m_music->IsPlaying());
    EXPECT_EQ(Pending(), TaskRequest{});

    // The block: the story's, or the progress record's for a save made from the map's menu; one that does
    // not exist shows block 0.
    const struct
    {
        int32_t param, story, progress, block;
    } cases[] = {{0, 2, 3, 2}, {1, 2, 3, 3}, {0, 7, 0, 0}, {1, 0, -1, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.param << " " << c.story << " " << c.progress);
        m_state->story.state.nMapBlock = c.story;
        m_state->story.progress.nMapBlock = c.progress;
        ShowMap(c.param);
        EXPECT_EQ(Map()->GetBlock(), c.block);
    }
}

TEST_F(MapTaskTest, ClockDropsLeadingZeros)
{
    struct Digit
    {
        LONG x; // -1: the position stays empty
        int value;
    };
    const struct
    {
        uint8_t day, hour, minute;
        Digit digits[6];
    } cases[] = {
        // The day's single digit moves half a pitch right, the hour's a whole pitch.
        {3, 7, 5, {{15, 3}, {-1, 0}, {66, 7}, {-1, 0}, {95, 0}, {106, 5}}},
        {0, 0, 0, {{10, 0}, {21, 0}, {55, 0}, {66, 0}, {95, 0}, {106, 0}}},
        {12, 23, 59, {{10, 1}, {21, 2}, {55, 2}, {66, 3}, {95, 5}, {106, 9}}},
        // A damaged clock is shown clipped, inside its two positions.
        {250, 150, 200, {{10, 9}, {21, 9}, {55, 2}, {66, 3}, {95, 5}, {106, 9}}},
        {99, 100, 60, {{10, 9}, {21, 9}, {55, 2}, {66, 3}, {95, 5}, {106, 9}}},
    };
    CIdxRead mapTable;
    ASSERT_GT(mapTable.Open((m_folder + "dat/vq_map32.tbl").c_str()), 0);
    ASSERT_TRUE(mapTable.OpenSection("ADV"));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << int(c.day) << " " << int(c.hour) << ":" << int(c.minute));
        Clock(c.day, c.hour, c.minute);
        ShowMap();
        for (int i = 0; i < 6; ++i)
        {
            SCOPED_TRACE(i);
            const HGOBJ digit = Map()->GetDigit(i);
            if (c.digits[i].x < 0)
            {
                EXPECT_EQ(digit, nullptr);
                continue;
            }
            ASSERT_NE(digit, nullptr);
            const RECT rc = RectOf(Map()->GetManager(), digit);
            EXPECT_EQ(rc.left, c.digits[i].x);
            EXPECT_EQ(rc.top, i < 2 ? 40 : 58);
            const std::string file = mapTable.GetStrFromKey(std::to_string(c.digits[i].value).c_str());
            const std::string name = NameOf(digit);
            EXPECT_EQ(name.substr(name.size() - std::min(name.size(), file.size())), file);
            EXPECT_TRUE(Map()->GetManager()->IsShow(digit));
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Blocks and places

TEST_F(MapTaskTest, BlockButtonSwitchesTheBlockInPlace)
{
    ShowMap();
    ASSERT_TRUE(m_music->IsPlaying());
    const HDSWAVE music = m_music->GetMusic();
    const CMapTask* map = Map();
    const std::string place = NameOf(map->GetPlacePicture());

    Choose(2);
    ASSERT_TRUE(RunMapUntil([&] { return Map()->GetStep() == CMapTask::MAP_STEP_FADE_OUT; }, 1.0));
    EXPECT_FALSE(Map()->IsWaitingForBgm());
    ASSERT_TRUE(RunMapUntil([&] { return Active() && Map()->GetBlock() == 2; }, 2.0));
    // Longer than a music fade would take: the music plays on, untouched.
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(MapFrame(), 0);
    EXPECT_EQ(Map(), map);
    EXPECT_EQ(m_stack->GetCount(), 1u);
    EXPECT_EQ(Entry()->command, TASK_CMD_RUN);
    EXPECT_EQ(Pending(), TaskRequest{});
    EXPECT_TRUE(m_music->IsPlaying());
    EXPECT_EQ(m_music->GetMusic(), music);
    EXPECT_NE(NameOf(Map()->GetPlacePicture()), place);
    // The academy at 9:00: the hangar and the classroom; the roof opens at 12:00.
    EXPECT_FALSE(Disabled(kPlace0));
    EXPECT_TRUE(Disabled(kPlace0 + 1));
    EXPECT_FALSE(Disabled(kPlace0 + 2));
}

TEST_F(MapTaskTest, KeysMoveTheFocusOverEnabledButtonsAndDecide)
{
    ShowMap();
    ASSERT_NO_FATAL_FAILURE(CursorAway());
    Key(VK_RIGHT);
    ASSERT_EQ(MapFrame(), 0);
    EXPECT_EQ(Map()->GetFocus(), 0);
    // Back from block 1, past the closed diner and lighthouse, to the dock; its talk text shows.
    Key(VK_LEFT);
    ASSERT_EQ(MapFrame(), 0);
    EXPECT_EQ(Map()->GetFocus(), kPlace0);
    EXPECT_NE(Map()->GetMiniFace(), nullptr);
    Key(VK_RETURN);
    ASSERT_TRUE(RunMapUntil([&] { return Pending().id != 0; }, 3.0));
    EXPECT_EQ(Pending(), Adventure());
    EXPECT_EQ(m_state->story.state.nEvent, 101);
}

TEST_F(MapTaskTest, PlaceLeavesRightAfterTheFadeWithoutMusic)
{
    m_state->settings[SETTING_BGM_OFF] = 1;
    m_state->story.state.nPlace = 26;
    ShowMap();
    EXPECT_FALSE(m_music->IsPlaying());
    // Over to the academy first, so that the previous block differs.
    Choose(2);
    ASSERT_TRUE(RunMapUntil([&] { return Active() && Map()->GetBlock() == 2; }, 2.0));
    const int32_t event = Map()->GetEvent(2, 0).nEventId;
    ASSERT_EQ(event, 113);

    Choose(kPlace0);
    ASSERT_TRUE(RunMapUntil([&] { return Map()->GetStep() == CMapTask::MAP_STEP_FADE_OUT; }, 1.0));
    EXPECT_FALSE(Map()->IsWaitingForBgm());
    EXPECT_EQ(Pending(), TaskRequest{});
    ASSERT_TRUE(RunMapUntil([&] { return Map()->GetStep() >= CMapTask::MAP_STEP_LEAVE; }, 1.0));
    // The frame after the fade ends asks for the adventure.
    EXPECT_EQ(Pending(), TaskRequest{});
    ASSERT_EQ(MapFrame(), 0);
    EXPECT_EQ(Pending(), Adventure());
    EXPECT_EQ(Entry()->command, TASK_CMD_HIDDEN);
    const StoryState& story = m_state->story.state;
    EXPECT_EQ(story.nEvent, event);
    EXPECT_EQ(story.nMapBlock, 2);
    EXPECT_EQ(story.nPrevMapBlock, 0);
    EXPECT_EQ(story.nPlace, 18);
    EXPECT_EQ(story.nPrevPlace, 26);

    // Later frames before the adventure starts change nothing more.
    ASSERT_EQ(Map()->GetStep(), CMapTask::MAP_STEP_LEFT);
    m_state->story.state.nPrevPlace = 99;
    ClearPending();
    ASSERT_EQ(MapFrame(), 0);
    EXPECT_EQ(story.nPrevPlace, 99);
}

TEST_F(MapTaskTest, PlaceWaitsForTheMusicToEnd)
{
    ShowMap();
    ASSERT_TRUE(m_music->IsPlaying());
    Choose(kPlace0);
    ASSERT_TRUE(RunMapUntil([&] { return Map()->GetStep() == CMapTask::MAP_STEP_FADE_OUT; }, 1.0));
    EXPECT_TRUE(Map()->IsWaitingForBgm());
    ASSERT_TRUE(RunMapUntil([&] { return Map()->GetStep() == CMapTask::MAP_STEP_LEAVE; }, 1.0));
    EXPECT_EQ(Pending(), TaskRequest{});
    ASSERT_TRUE(RunMapUntil([&] { return Pending().id != 0; }, 3.0));
    EXPECT_TRUE(Delivered(WM_BGM_END, 0));
    EXPECT_EQ(Pending(), Adventure());
    EXPECT_EQ(m_state->story.state.nEvent, 101);
    EXPECT_EQ(m_state->story.state.nPlace, 4);
    // The music was closed when it ended.
    EXPECT_EQ(m_music->GetMusic(), nullptr);
}

TEST_F(MapTaskTest, ScreenEffectsOffMakeEveryFadeOneMillisecond)
{
    constexpr float kStep = 0.005f;
    struct Frames
    {
        int fadeIn = 0, fadeOut = 0;
    };
    // 5 ms frames until the map takes input, and from choosing the dock until the map waits to leave.
    const auto measure = [&](int32_t effects) {
        Frames frames;
        m_state->settings[SETTING_SCREEN_EFFECTS] = effects;
        m_stack->Request() = TaskRequest{TASK_ID_MAP, TASK_MODE_REPLACE, TASK_CMD_INIT, 0};
        for (; !Active() && frames.fadeIn < 200; ++frames.fadeIn)
            EXPECT_EQ(MapFrame(kStep), 0);
        EXPECT_EQ(MapFrame(kStep), 0);
        EXPECT_TRUE(m_music->IsPlaying());
        CursorAway();
        Key(VK_LEFT);
        Key(VK_LEFT);
        Key(VK_RETURN);
        for (; Map()->GetStep() < CMapTask::MAP_STEP_LEAVE && frames.fadeOut < 200; ++frames.fadeOut)
            EXPECT_EQ(MapFrame(kStep), 0);
        // The music fades too: the map waits for its end.
        EXPECT_TRUE(Map()->IsWaitingForBgm());
        EXPECT_TRUE(RunMapUntil([&] { return Pending().id != 0; }, 3.0));
        EXPECT_EQ(Pending(), Adventure());
        return frames;
    };
    const Frames on = measure(1);
    const Frames off = measure(0);
    // 100 ms each with effects; without, the start and the fade-in take two frames, the fade-out one.
    EXPECT_GE(on.fadeIn, 20);
    EXPECT_GE(on.fadeOut, 20);
    EXPECT_LE(off.fadeIn, 2);
    EXPECT_EQ(off.fadeOut, 1);
}

class MapTaskSizeTest : public MapTaskTest, public testing::WithParamInterface<SIZE>
{
protected:
    void SetUp() override
    {
        MapTaskTest::SetUp();
        Resize(static_cast<UINT>(GetParam().cx), static_cast<UINT>(GetParam().cy));
    }
};

TEST_P(MapTaskSizeTest, ClickChoosesThePlaceUnderIt)
{
    m_state->settings[SETTING_BGM_OFF] = 1;
    ShowMap();
    // A disabled place under the cursor takes nothing.
    Choose(kPlace0 + 1);
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(MapFrame(), 0);
    EXPECT_TRUE(Active());
    Choose(kPlace0);
    ASSERT_TRUE(RunMapUntil([&] { return Pending().id != 0; }, 2.0));
    EXPECT_EQ(Pending(), Adventure());
    EXPECT_EQ(m_state->story.state.nEvent, 101);
}

// ---------------------------------------------------------------------------------------------------------
// Menu

TEST_F(MapTaskTest, EscapeOpensTheMenuAndTheMusicComesBackOnlyWhenTurnedOn)
{
    const struct
    {
        int32_t offBefore, offAfter;
        bool restarts;
    } cases[] = {{1, 0, true}, {1, 1, false}, {0, 0, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.offBefore << " -> " << c.offAfter);
        m_music->Close();
        m_state->settings[SETTING_BGM_OFF] = c.offBefore;
        m_state->story.state.nMapBlock = 1;
        m_state->story.progress.nResumeTask = TASK_ID_ADV;
        popParam.clear();
        ShowMap();
        const HDSWAVE before = m_music->GetMusic();

        Key(VK_ESCAPE);
        ASSERT_EQ(MapFrame(), 0);
        EXPECT_EQ(Pending(), (TaskRequest{TASK_ID_MENU, TASK_MODE_MODAL, TASK_CMD_INIT, 7}));
        EXPECT_EQ(Map()->GetState(), CMapTask::MAP_STATE_MENU);
        EXPECT_EQ(m_state->story.progress.nResumeTask, TASK_ID_MAP);
        EXPECT_EQ(m_state->story.progress.nMapBlock, 1);
        ASSERT_EQ(MapFrame(), 0);
        ASSERT_EQ(m_stack->GetCount(), 2u);
        EXPECT_EQ(Entry()->id, TASK_ID_MENU);

        // The settings change while the menu is open; then it closes.
        m_state->settings[SETTING_BGM_OFF] = c.offAfter;
        popParam[TASK_ID_MENU] = 0;
        ASSERT_TRUE(RunMapUntil([&] { return m_stack->GetCount() == 1u && Active(); }, 1.0));
        EXPECT_EQ(Map()->GetBlock(), 1);
        if (c.restarts)
        {
            EXPECT_TRUE(m_music->IsPlaying());
        }
        else
        {
            EXPECT_EQ(m_music->GetMusic(), before);
            EXPECT_EQ(m_music->IsPlaying(), c.offBefore == 0);
        }
        // The map takes input again.
        Choose(0);
        ASSERT_TRUE(RunMapUntil([&] { return Map()->GetStep() >= CMapTask::MAP_STEP_FADE_OUT; }, 1.0));
    }
}

// ---------------------------------------------------------------------------------------------------------
// Drawing

TEST_P(MapTaskSizeTest, DrawsTheTalkTextOfTheFocus)
{
    const SIZE size = GetParam();
    Clock(3, 7, 5);
    ShowMap();
    const auto lineArea = [&] {
        std::vector<DWORD> area;
        for (LONG y = 384 * size.cy / 480; y < 452 * size.cy / 480; ++y)
            for (LONG x = 144 * size.cx / 640; x < 560 * size.cx / 640; ++x)
                area.push_back(Pixel(static_cast<int>(x), static_cast<int>(y)) & 0xFFFFFF);
        return area;
    };
    Render();
    const std::vector<DWORD> blockText = lineArea();
    // The block's own text is drawn in the talk window's lines.
    size_t differing = 0;
    for (DWORD c : blockText)
        differing += c != blockText.front();
    EXPECT_GT(differing, 50u);

    // Focusing the dock brings its own talk text.
    const POINT dock = Centre(kPlace0);
    MoveMouse(dock.x, dock.y);
    ASSERT_EQ(MapFrame(), 0);
    ASSERT_EQ(Map()->GetFocus(), kPlace0);
    Render();
    EXPECT_NE(lineArea(), blockText);

    // ORN_MAP_SNAPSHOTS names a folder to keep the frame in, for looking at it.
    Snapshot("ORN_MAP_SNAPSHOTS", "map_" + std::to_string(size.cx) + "x" + std::to_string(size.cy));
}

INSTANTIATE_TEST_SUITE_P(Sizes, MapTaskSizeTest,
                         testing::Values(SIZE{640, 480}, SIZE{1024, 768}, SIZE{800, 450}),
                         [](const testing::TestParamInfo<SIZE>& info) {
                             return std::to_string(info.param.cx) + "x" + std::to_string(info.param.cy);
                         });

// ---------------------------------------------------------------------------------------------------------
// Damaged tables: the sample data with a chapter table and map-table values of the test's own

// The map's own events at 9:00: the dock (slots 1 and 3 present, slot 2 in a picture the map lacks).
const char kEvents[] =
    "[1_0_0001]\r\nTIME=06:00-12:00\r\nID=500\r\nCHAR01=1\r\nCHAR02=9\r\nCHAR03=3\r\nCHAR04=0\r\n"
    "CHAR05=0\r\nCHAR06=0\r\nFACE=1\r\nCOM_1=a\r\nCOM_2=b\r\nCOM_3=c\r\nSPEAKER=1\r\n"
    "[2_3_0001]\r\nTIME=06:00-12:00\r\nID=600\r\nCHAR01=0\r\nCHAR02=0\r\nCHAR03=0\r\nCHAR04=0\r\n"
    "CHAR05=0\r\nCHAR06=0\r\nFACE=2\r\nCOM_1=d\r\nCOM_2=e\r\nCOM_3=f\r\nSPEAKER=2\r\n";

class MapTableTest : public MapTaskTest
{
protected:
    void SetUp() override
    {
        MapTaskTest::SetUp();
        ASSERT_FALSE(m_dir.Path().empty());
        const std::filesystem::path game(GAME_DIR);
        std::filesystem::copy(game / "dat", m_dir.Path() / "dat", std::filesystem::copy_options::recursive);
        for (const char* folder : {"grp32", "snd"})
            std::filesystem::create_directory_symlink(game / folder, m_dir.Path() / folder);
        m_pristine = ReadText(m_dir.File("dat/vq_map32.tbl"));
        m_map = m_pristine;
        m_baseText = WithValue(ReadText(m_dir.File("dat/vq_base.tbl")), "BASE", "TBI", "dat\\");
        WriteText(m_dir.File("dat/tbi_01.tbl"), kEvents);
        m_state->settings[SETTING_BGM_OFF] = 1;
        Apply();
    }

    // One value of the map table set, or removed for NULL.
    void Set(const std::string& section, const std::string& key, const char* value)
    {
        m_map = WithValue(m_map, section, key, value);
    }

    // Writes the map table as set and the base table, without TEX32/MAP when asked; the map starts over the
    // folder.
    void Apply(bool baseLacksMap = false)
    {
        WriteText(m_dir.File("dat/vq_map32.tbl"), m_map);
        WriteText(m_dir.File("dat/vq_base.tbl"),
                  baseLacksMap ? WithValue(m_baseText, "TEX32", "MAP", nullptr) : m_baseText);
        m_base.Close();
        UseFolder(m_dir.Folder());
    }

    // A value of the sample's own map table.
    static std::string SampleValue(const char* section, const char* key)
    {
        CIdxRead table;
        table.Open((std::string(GAME_DIR) + "dat/vq_map32.tbl").c_str());
        const char* value = table.OpenSection(section) ? table.GetStrFromKey(key) : nullptr;
        return value ? value : "";
    }

    TempDir m_dir{"vqmap"};
    std::string m_pristine;
    std::string m_map;
    std::string m_baseText;
};

TEST_F(MapTableTest, ShortPositionListsPlaceOnlyTheCharactersTheyHavePositionsFor)
{
    struct Placed
    {
        LONG x, y; // -1: not shown
    };
    // Three characters are present; slot 2's picture does not exist, so it takes no position.
    const struct
    {
        const char* list;
        Placed slot1, slot3;
    } cases[] = {
        {"100,200,130,210,", {100, 200}, {130, 210}},
        {"100,200,130", {100, 200}, {-1, -1}},
        {"100,200", {100, 200}, {-1, -1}},
        {"", {-1, -1}, {-1, -1}},
        {nullptr, {-1, -1}, {-1, -1}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.list ? c.list : "(no key)");
        m_map = m_pristine;
        Set("BLOCK1", "1304", c.list);
        Apply();
        ShowMap();
        EXPECT_EQ(Map()->GetCharacter(0, 1), nullptr);
        for (const auto& [slot, placed] : {std::pair{0, c.slot1}, std::pair{2, c.slot3}})
        {
            const HGOBJ h = Map()->GetCharacter(0, slot);
            if (placed.x < 0)
            {
                EXPECT_EQ(h, nullptr) << slot;
                continue;
            }
            ASSERT_NE(h, nullptr) << slot;
            const RECT rc = RectOf(Map()->GetManager(), h);
            EXPECT_EQ(rc.left, placed.x) << slot;
            EXPECT_EQ(rc.top, placed.y) << slot;
        }
    }
}

TEST_F(MapTableTest, PlacesPastTheCodeTableWriteCodeZero)
{
    const struct
    {
        int block, place;
        int32_t code;
    } codes[] = {{0, 0, 4},  {0, 1, 5},  {0, 2, 6},  {1, 0, 8},  {1, 1, 9},  {1, 2, 12},
                 {2, 0, 18}, {2, 1, 19}, {2, 2, 17}, {3, 0, 26}, {3, 1, 27}, {3, 2, 30},
                 {1, 3, 0},  {3, 7, 0},  {4, 0, 0},  {-1, 0, 0}, {0, -1, 0}};
    for (const auto& c : codes)
        EXPECT_EQ(MapPlaceCode(c.block, c.place), c.code) << c.block << " " << c.place;

    // Block 2 with its fourth place as a button over the first place's marker, which has no event.
    Set("BLOCK2", "BTNMAX", "8");
    Set("BLOCK2", "007", "1");
    Set("BLOCK2", "107", SampleValue("BLOCK2", "104").c_str());
    Set("BLOCK2", "207", SampleValue("BLOCK2", "204").c_str());
    Apply();
    m_state->story.state.nMapBlock = 1;
    ShowMap();
    EXPECT_TRUE(Disabled(kPlace0));
    EXPECT_FALSE(Disabled(kPlace0 + 3));
    Choose(kPlace0 + 3);
    ASSERT_TRUE(RunMapUntil([&] { return Pending().id != 0; }, 2.0));
    EXPECT_EQ(m_state->story.state.nEvent, 600);
    EXPECT_EQ(m_state->story.state.nMapBlock, 1);
    EXPECT_EQ(m_state->story.state.nPlace, MAP_PLACE_CODE_NONE);
}

TEST_F(MapTableTest, ButtonsPastTheBlocksPlacesStayDisabled)
{
    // Block 1 has three places; buttons 7 and 8 lie over the lighthouse, which has no event now.
    Set("BLOCK1", "BTNMAX", "9");
    for (int i : {7, 8})
    {
        char key[8];
        std::snprintf(key, sizeof key, "%03d", i);
        Set("BLOCK1", key, "1");
        Set("BLOCK1", std::to_string(100 + i), SampleValue("BLOCK1", "106").c_str());
        Set("BLOCK1", std::to_string(200 + i), SampleValue("BLOCK1", "206").c_str());
    }
    Apply();
    ShowMap();
    ASSERT_EQ(Map()->GetButtonSet()->GetCount(), 9);
    EXPECT_TRUE(Disabled(kPlace0 + 2));
    EXPECT_TRUE(Disabled(7));
    EXPECT_TRUE(Disabled(8));
    Choose(7);
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(MapFrame(), 0);
    EXPECT_TRUE(Active());
    EXPECT_EQ(Pending(), TaskRequest{});
}

TEST_F(MapTableTest, MissingPicturesAndTextsEndTheFrameWithTheirCodes)
{
    const struct
    {
        const char* section;
        const char* key;
        const char* value;
        bool baseLacksMap;
        bool initFails; // else the first frames' loading of the block
        LONG result;
    } cases[] = {
        {"", "", nullptr, true, true, MAPTASK_ERR_NO_BASE},
        {"MAP", "PATH", nullptr, false, true, MAPTASK_ERR_MAP_PATH},
        {"MAP", "BASE", "none.tbm", false, true, MAPTASK_ERR_MAP_BASE},
        {"ADV", "PATH", nullptr, false, true, MAPTASK_ERR_ADV_PATH},
        {"ADV", "TALK_WIN", nullptr, false, true, MAPTASK_ERR_TALK_WIN},
        {"ADV", "PLACE_WIN", "none.t32", false, true, MAPTASK_ERR_PLACE_WIN},
        // A digit that does not open leaves the clock short, nothing more.
        {"ADV", "0", "none.t32", false, false, 0},
        {"BLOCK1", "BLOCKNO", "99", false, false, MAPTASK_ERR_PLACE_PICTURE | 99},
        // Only the number's low byte goes into the code.
        {"BLOCK1", "BLOCKNO", "300", false, false, MAPTASK_ERR_PLACE_PICTURE | 0x2C},
        {"BLOCK1", "BLOCKNO", "-3", false, false, MAPTASK_ERR_PLACE_PICTURE | 0xFD},
        {"BLOCK1", "FACE", "77", false, false, MAPTASK_ERR_MINIFACE},
        {"BLOCK1", "COM_2", nullptr, false, false, MAPTASK_ERR_BLOCK_TEXT},
        {"CHARA", "1_1", "none.t32", false, false, MAPTASK_ERR_CHARACTER},
        {"CHARA", "3_3", "none.t32", false, false, MAPTASK_ERR_CHARACTER | 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.section << "/" << c.key << "=" << (c.value ? c.value : "(none)"));
        m_map = m_pristine;
        if (*c.section)
            Set(c.section, c.key, c.value);
        Apply(c.baseLacksMap);
        LONG result = Start(TASK_ID_MAP, TASK_MODE_REPLACE, 0);
        if (c.initFails)
        {
            EXPECT_EQ(m_stack->GetCount(), 0u);
            EXPECT_EQ(result, c.result);
            continue;
        }
        ASSERT_NE(Map(), nullptr);
        for (int i = 0; i < 4 && result == 0; ++i)
            result = MapFrame();
        EXPECT_EQ(result, c.result);
    }
}

} // namespace
