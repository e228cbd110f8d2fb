// The parameter screen over the sample game: bar counts, the bars growing in one after another, closing by
// its button and by Escape, the Control speed-up, its tables and patterns, and how it looks.
#include "screens/ParamTask.h"
#include "ScreenFixture.h"

#include "Orn2DGrp/CGMan.h"
#include "TempDir.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Registration runs during static initialisation; only that side effect matters, so the flag is
// never read. The factory builds a CParamTask with a null first argument and the screen it is
// given.
[[maybe_unused]] const bool kParamRegistered = ScreenTaskTest::RegisterScreen(
    TASK_ID_PARAM, [](IScreenFrame* screen) -> CTask* { return new CParamTask(nullptr, screen); });

// The panel's button layout, which LayoutButton reads to find where the close button sits on
// screen.
const char* const kBaseRat = "grp32\\param\\base.rat";
// It is nonzero, so the param of 0 expected on the entry below after the pop differs from the
// value that entry was started with.
constexpr int32_t kBelowParam = 7;

class ParamTaskTest : public ScreenTaskTest
{
protected:
    // The base SetUp goes first, because Real and UseGameSize act on the fixture it prepares.
    void SetUp() override
    {
        ScreenTaskTest::SetUp();
        Real({TASK_ID_PARAM});
        UseGameSize();
    }

    // Slot 0 holds the expression, slot 4 the value and slot 5 the maximum. at() throws for a
    // heroine index past the list, so a test that sets too many heroines fails instead of writing
    // out of bounds.
    void SetHeroine(size_t i, int32_t value, int32_t maximum, int32_t expression = 0)
    {
        HeroineRecord& h = m_state->story.heroines.at(i);
        h.anValue[0] = expression;
        h.anValue[4] = value;
        h.anValue[5] = maximum;
    }

    // Null unless the top entry is the parameter task, so Interactive() turns false once the
    // screen has popped. Man() dereferences this, so call it only while the screen is on top.
    CParamTask* Param() const
    {
        TaskEntry* e = Entry();
        return e && e->id == TASK_ID_PARAM ? static_cast<CParamTask*>(e->task) : nullptr;
    }
    CGMan& Man() const { return *Param()->GetManager(); }
    bool Interactive() const { return Param() && (Param()->GetState() & CParamTask::PARAM_INTERACTIVE); }

    // Called over a stand-in adventure screen; played until the bars start unless told not.
    void Open(bool toInteractive = true)
    {
        // The screen below is replaced first and the parameter screen called over it, which leaves
        // two entries. Clearing delivered after the first start lets Count see only messages sent
        // from the parameter screen's start onward.
        ASSERT_EQ(Start(TASK_ID_ADV, TASK_MODE_REPLACE, kBelowParam), 0);
        delivered.clear();
        ASSERT_EQ(Start(TASK_ID_PARAM, TASK_MODE_CALL, 0), 0);
        ASSERT_NE(Param(), nullptr);
        // TASK_CMD_RUN shows that Init succeeded and the entry went on to run.
        ASSERT_EQ(Entry()->command, TASK_CMD_RUN);
        if (toInteractive)
        {
            ASSERT_TRUE(RunUntil([&] { return Interactive(); }, 2.0));
        }
        // Cleared last, so `calls` holds only sounds played after the screen was opened and, when
        // asked for, reached its interactive state.
        calls.clear();
    }

    // A bar whose effect state is nonzero is still fading in, so this counts the bars of the row
    // that are not yet done.
    int Fading(const CParamTask::Row& row) const
    {
        return static_cast<int>(std::count_if(row.bars.begin(), row.bars.end(), [&](HGOBJ bar) {
            return Man().GetState(bar, GOBJ_STATE_EFFECT) != 0;
        }));
    }

    size_t Count(UINT msg) const
    {
        return static_cast<size_t>(
            std::count_if(delivered.begin(), delivered.end(), [&](const auto& d) { return d.first == msg; }));
    }

    // Frames until the screen has popped; -1 when it has not after two seconds.
    int FramesToPop()
    {
        // A count of 1 means only the entry below is left. If the screen has already gone, the
        // result is 0 without running a frame.
        for (int frames = 0; frames < 40; ++frames)
        {
            if (m_stack->GetCount() == 1)
                return frames;
            EXPECT_EQ(Frame(), 0);
        }
        return -1;
    }
};

// Full or over-full values cap at 10 bars. A maximum of zero or less with a positive value gives
// 10, and negative values give 0. For example, 10 of 20 gives 5. The INT_MIN and INT_MAX rows
// check the count at the ends of the range.
TEST(ParamBarCountTest, ValueAgainstMaximum)
{
    const struct
    {
        int32_t value, maximum;
        int bars;
    } cases[] = {
        {20, 20, 10},      {10, 20, 5},
        {0, 20, 0},        {1, 20, 0},
        {2, 20, 1},        {18, 20, 9},
        {19, 20, 10},      {40, 20, 10},
        {1, 0, 10},        {1, 1, 10},
        {0, 1, 0},         {1, -5, 10},
        {-3, 20, 0},       {INT_MIN, 5, 0},
        {INT_MAX, 20, 10}, {INT_MAX, INT_MAX, 10},
        {INT_MAX, 2, 10},  {INT_MIN, INT_MIN, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParamBarCount(c.value, c.maximum), c.bars) << c.value << " of " << c.maximum;
}

TEST_F(ParamTaskTest, RowsHaveTheirBarCountsAndTheBarsWaitForThePanel)
{
    SetHeroine(0, 20, 20);
    SetHeroine(1, 10, 20, 1);
    SetHeroine(2, 0, 20, 2);
    SetHeroine(3, 1, 0);
    SetHeroine(4, INT_MAX, 1);
    // Opened without playing, so the rows are inspected before the panel's in part has finished.
    Open(false);
    // Row 3 (1 of 0) and row 4 (INT_MAX of 1) both reach the cap of 10.
    const std::vector<int> expected = {10, 5, 0, 10, 10};
    const auto& rows = Param()->GetRows();
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].nBars, expected[i]);
        EXPECT_EQ(rows[i].bars.size(), static_cast<size_t>(expected[i]));
        EXPECT_TRUE(Man().IsShow(rows[i].hFace));
        EXPECT_EQ(Man().GetPriority(rows[i].hFace), CParamTask::kRowPriority);
        for (HGOBJ bar : rows[i].bars)
        {
            EXPECT_FALSE(Man().IsShow(bar));
            EXPECT_EQ(Man().GetPriority(bar), CParamTask::kRowPriority);
        }
    }
    EXPECT_TRUE(Man().IsShow(Param()->GetBase()));
    EXPECT_TRUE(Man().IsShow(Param()->GetBase2()));
    // The in part plays: the bars stay hidden until it reaches its idle frame.
    EXPECT_EQ(Frame(), 0);
    EXPECT_FALSE(Interactive());
    EXPECT_FALSE(Man().IsShow(rows[0].bars[0]));
    ASSERT_TRUE(RunUntil([&] { return Interactive(); }, 2.0));
    for (const auto& row : rows)
        for (HGOBJ bar : row.bars)
            EXPECT_TRUE(Man().IsShow(bar));
}

TEST_F(ParamTaskTest, BarsOfARowFadeInOneAfterAnother)
{
    for (size_t i = 0; i < 5; ++i)
        SetHeroine(i, 20, 20);
    Open();
    const auto& rows = Param()->GetRows();
    ASSERT_EQ(rows.size(), 5u);
    // Bar j fades in over 50 (j + 1) ms: after k updates of 10 ms, k / 5 bars are done.
    for (int k = 0; k <= 52; ++k)
    {
        SCOPED_TRACE(k);
        for (const auto& row : rows)
            ASSERT_EQ(Fading(row), 10 - std::min(10, k / 5));
        ASSERT_EQ(Frame(0.01f), 0);
    }
}

TEST_F(ParamTaskTest, ButtonAndEscapeCloseOnceAfterTheOutPart)
{
    SetHeroine(0, 20, 20);
    gametest::Box button;
    ASSERT_TRUE(LayoutButton(kBaseRat, CParamTask::PARAM_CLOSE, button));
    // The lParam is the panel's handle, which names the layout the button belongs to.
    const auto press = [&] { Deliver(WM_RAT_BUTTON, CParamTask::PARAM_CLOSE, LPARAM(Param()->GetBase())); };
    const struct
    {
        const char* name;
        std::function<void()> act;
        std::vector<std::string> calls;
        // The last case runs one Frame inside its action, so its pop needs one frame fewer after
        // the shared checks.
        int sooner; // frames sooner than the button alone pops; -1: not checked
    } cases[] = {
        {"button", press, {}, 0},
        {"clicked", [&] { ClickBox(button); }, {}, -1},
        {"escape", [&] { Key(VK_ESCAPE); }, {"system sound 2"}, 0},
        {"escape twice",
         [&] {
             Key(VK_ESCAPE);
             Key(VK_ESCAPE);
         },
         {"system sound 2"},
         0},
        // A second close must not start the out part again.
        {"escape and the button",
         [&] {
             Key(VK_ESCAPE);
             press();
             EXPECT_EQ(Frame(), 0);
             press();
         },
         {"system sound 2"},
         1},
    };
    // Set by the first case, "button", whose sooner of 0 makes it the baseline for the others.
    int single = -1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Open();
        const auto rows = Param()->GetRows();
        c.act();
        EXPECT_FALSE(Interactive());
        EXPECT_TRUE(Param()->GetState() & CParamTask::PARAM_CLOSING);
        EXPECT_EQ(Entry()->command, TASK_CMD_RUN);
        // The bars and faces go at once; the panel plays its out part, then the screen pops with 0.
        EXPECT_EQ(Frame(), 0);
        EXPECT_FALSE(Man().IsShow(rows[0].hFace));
        EXPECT_TRUE(Man().IsShow(Param()->GetBase()));
        const int frames = FramesToPop();
        // More than one frame shows that the pop waits for the out part instead of happening on
        // the first frame.
        EXPECT_GT(frames, 1);
        EXPECT_NE(frames, -1);
        if (single == -1)
            single = frames;
        if (c.sooner != -1)
        {
            EXPECT_EQ(frames, single - c.sooner);
        }
        EXPECT_EQ(Entry()->id, TASK_ID_ADV);
        EXPECT_EQ(Entry()->param, 0);
        // No request is left pending, so closing asks for no other task.
        EXPECT_EQ(Pending(), TaskRequest{});
        EXPECT_EQ(calls, c.calls);
    }
}

TEST_F(ParamTaskTest, EscapeDuringTheInPartDoesNothing)
{
    Open(false);
    // During the in part Escape plays no sound, sends no close button message and sets no state
    // bits.
    Key(VK_ESCAPE);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(Count(WM_RAT_BUTTON), 0u);
    EXPECT_EQ(Param()->GetState(), 0u);
    ASSERT_TRUE(RunUntil([&] { return Interactive(); }, 2.0));
    // Two entries: the screen below and the parameter screen, still open.
    EXPECT_EQ(m_stack->GetCount(), 2u);
    // An idle notification that was still queued when the close began brings nothing back.
    Key(VK_ESCAPE);
    // This posts the panel's idle notification by hand after the close has begun; the screen must
    // stay out of its interactive state.
    Deliver(WM_GOBJ_NOTIFY, WPARAM(Param()->GetBase()));
    EXPECT_FALSE(Interactive());
    // A further Escape while closing adds no second sound.
    Key(VK_ESCAPE);
    EXPECT_EQ(calls, std::vector<std::string>{"system sound 2"});
    EXPECT_NE(FramesToPop(), -1);
}

TEST_F(ParamTaskTest, ControlSpeedsUpOnlyThePanelsParts)
{
    SetHeroine(0, 20, 20);
    const auto hold = [&](bool down) {
        EXPECT_TRUE(PlatformTesting::InjectKey(m_hwnd, VK_CONTROL, down));
        Pump();
    };
    const auto framesToInteractive = [&](bool control) {
        // GetAsyncKeyState's low bit reports a press since the last call, so reading it here
        // clears any press left over from an earlier run.
        GetAsyncKeyState(VK_CONTROL);
        Open(false);
        if (control)
            hold(true);
        int frames = 0;
        while (!Interactive() && frames < 100)
        {
            EXPECT_EQ(Frame(0.01f), 0);
            ++frames;
        }
        if (control)
            hold(false);
        GetAsyncKeyState(VK_CONTROL);
        return frames;
    };
    // Without Control the in part takes at least 25 updates of 10 ms; with Control held it takes
    // at most 5.
    EXPECT_GE(framesToInteractive(false), 25);
    EXPECT_LE(framesToInteractive(true), 5);

    // The bars grow at their own pace: three updates of 10 ms leave the first still fading.
    ASSERT_TRUE(Interactive());
    hold(true);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Frame(0.01f), 0);
    // The first bar needs 50 ms, so after 30 ms with Control held all ten bars still fade, which
    // shows Control does not speed them up.
    EXPECT_EQ(Fading(Param()->GetRows()[0]), 10);
    hold(false);
    GetAsyncKeyState(VK_CONTROL);
}

class ParamTablesTest : public ParamTaskTest
{
protected:
    void SetUp() override
    {
        ParamTaskTest::SetUp();
        ASSERT_FALSE(m_dir.Path().empty());
        std::filesystem::create_directories(m_dir.Path() / "dat");
        std::filesystem::copy(std::string(GAME_DIR) + "grp32/param", m_dir.Path() / "grp",
                              std::filesystem::copy_options::recursive);
    }

    // The task's Init result with these tables; the stack holds the screen only when it succeeded.
    LONG Run(const std::string& base, const std::string& table)
    {
        WriteText(m_dir.File("dat/vq_base.tbl"), base);
        // The table may not exist yet, so a failed removal is ignored. Removing it lets an empty
        // `table` argument test a missing file.
        std::error_code ignored;
        std::filesystem::remove(m_dir.Path() / "dat/p.tbl", ignored);
        if (!table.empty())
            WriteText(m_dir.File("dat/p.tbl"), table);
        // The open base is closed before UseFolder switches to the temporary folder with its
        // rewritten tables.
        m_base.Close();
        UseFolder(m_dir.Folder());
        // In replace mode a successful Init leaves the screen as the only entry, and a failure
        // leaves none.
        const LONG result = Start(TASK_ID_PARAM, TASK_MODE_REPLACE, 0);
        EXPECT_EQ(m_stack->GetCount(), result == 0 ? 1u : 0u);
        return result;
    }

    TempDir m_dir{"vqparam"};
};

const char* const kBase = "[TEX32]\r\nPARAM=dat\\p.tbl\r\n";

// Every key except `drop` is written, followed by `codes` lines of the form "#i=i+1". For example,
// codes = 2 adds "#0=1" and "#1=2".
std::string Table(const std::string& drop = "", const std::string& face = "face%02d_%d.t32",
                  const std::string& bar = "bar%02d_%d.t32", int codes = 5)
{
    std::string t = "[PARAM]\r\n";
    const std::pair<std::string, std::string> keys[] = {
        {"PATH", "grp\\"}, {"BASE", "base.rat"}, {"BASE2", "rows.t32"}, {"FACE", face}, {"BAR", bar}};
    for (const auto& [key, value] : keys)
        if (key != drop)
            t += key + "=" + value + "\r\n";
    for (int i = 0; i < codes; ++i)
    {
        t += '#';
        t += std::to_string(i) + "=" + std::to_string(i + 1) + "\r\n";
    }
    return t;
}

// A missing face picture is not an error (result 0), while a missing bar picture or panel picture
// fails with kNoFile.
TEST_F(ParamTablesTest, BadTablesFailInit)
{
    SetHeroine(0, 20, 20);
    const struct
    {
        const char* name;
        std::string base, table;
        LONG result;
    } cases[] = {
        {"complete", kBase, Table(), 0},
        {"no TEX32", "[TEX16]\r\nPARAM=dat\\p.tbl\r\n", Table(), kBadData},
        {"no PARAM key", "[TEX32]\r\nMENU=dat\\p.tbl\r\n", Table(), kBadData},
        {"no table", kBase, "", kNoFile},
        {"no PARAM section", kBase, "[PARAMS]\r\nPATH=grp\\\r\n", kBadData},
        {"no PATH", kBase, Table("PATH"), kBadData},
        {"no BASE", kBase, Table("BASE"), kBadData},
        {"no BASE2", kBase, Table("BASE2"), kBadData},
        {"no FACE", kBase, Table("FACE"), kBadData},
        {"no BAR", kBase, Table("BAR"), kBadData},
        {"face pattern of one number", kBase, Table("", "face%02d.t32"), kBadData},
        {"bar pattern with a string", kBase, Table("", "face%02d_%d.t32", "%s%d"), kBadData},
        {"bar pattern of three numbers", kBase, Table("", "face%02d_%d.t32", "bar%d%d%d"), kBadData},
        {"no base picture", kBase,
         "[PARAM]\r\nPATH=grp\\\r\nBASE=none.rat\r\nBASE2=rows.t32\r\nFACE=face%02d_%d.t32\r\nBAR=b%d_%d\r\n",
         kNoFile},
        {"no second picture", kBase,
         "[PARAM]\r\nPATH=grp\\\r\nBASE=base.rat\r\nBASE2=none.t32\r\nFACE=face%02d_%d.t32\r\nBAR=b%d_%d\r\n",
         kNoFile},
        {"no bar", kBase, Table("", "face%02d_%d.t32", "none%02d_%d.t32"), kNoFile},
        {"no face", kBase, Table("", "none%02d_%d.t32", "none%02d_%d.t32"), 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run(c.base, c.table), c.result);
    }
}

// Rows stop at the first heroine without a face, or after the number of codes the table gives.
TEST_F(ParamTablesTest, RowsEndWithTheFacesAndTheCodes)
{
    const struct
    {
        const char* name;
        std::string table;
        size_t rows;
    } cases[] = {
        {"all", Table(), 5u},
        {"two codes", Table("", "face%02d_%d.t32", "bar%02d_%d.t32", 2), 2u},
        {"no codes", Table("", "face%02d_%d.t32", "bar%02d_%d.t32", 0), 0u},
        {"no faces", Table("", "none%02d_%d.t32"), 0u},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Run(kBase, c.table), 0);
        EXPECT_EQ(Param()->GetRows().size(), c.rows);
    }
    // An expression the folder has no face for ends the rows there.
    SetHeroine(3, 0, 0, 7);
    ASSERT_EQ(Run(kBase, Table()), 0);
    EXPECT_EQ(Param()->GetRows().size(), 3u);
}

TEST_F(ParamTaskTest, TheFullScreenMatchesItsGolden)
{
    const int32_t values[] = {0, 5, 10, 15, 20};
    for (size_t i = 0; i < 5; ++i)
        SetHeroine(i, values[i], 20, static_cast<int32_t>(i % 3));
    Open();
    MoveMouse(2, 2);
    // Thirty updates of 20 ms, after which every row is checked to have finished fading before the
    // frame is compared.
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(Frame(0.02f), 0);
    for (const auto& row : Param()->GetRows())
        EXPECT_EQ(Fading(row), 0);
    ASSERT_NO_FATAL_FAILURE(Render());
    EXPECT_TRUE(MatchesGolden("param"));
}

} // namespace
