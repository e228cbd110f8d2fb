// The battle-result screen over the sample game: the rows it builds from the battle record, what it draws
// for them, its digit pictures and their patterns, its button and Escape, and how it looks.
#include "battle/screen/SlgResultTask.h"
#include "ScreenFixture.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Runs at static initialisation, before any test, so the fixture can build a real CSlgResultTask
// (null first argument, the fixture's screen) whenever TASK_ID_SLG_RESULT is started.
[[maybe_unused]] const bool kResultRegistered = ScreenTaskTest::RegisterScreen(
    TASK_ID_SLG_RESULT, [](IScreenFrame* screen) -> CTask* { return new CSlgResultTask(nullptr, screen); });

// The one request the result screen should leave on closing: the adventure replaces it, started
// with its init command and parameter 0.
const TaskRequest kAdventure{TASK_ID_ADV, TASK_MODE_REPLACE, TASK_CMD_INIT, 0};
// The sample result table's field positions (x of each field; rows from y 138, 32 apart) and cell width.
const int kFieldX[6] = {160, 196, 280, 364, 448, 496};
// Row r's top is kRowY0 + r * kRowPitch, so row 3 is at 138 + 96 = 234. Cell c of field f,
// counting from 1, starts at kFieldX[f] + (c - 1) * kCellW, so field 1's sixth cell is at 196 + 60
// = 256.
constexpr int kRowY0 = 138;
constexpr int kRowPitch = 32;
constexpr int kCellW = 12;

using Row = CSlgResultTask::DisplayRow;

// A record of seven rows: row k has A = 10 + k, B by the case, and C to F counting up.
BattleRecord FilledRecord()
{
    BattleRecord r{};
    r.nRows = 7;
    // Fills eight rows though the count says seven, so the second test's stored count of 8 has
    // data behind it and must still come out as seven rows.
    for (int k = 0; k < 8; ++k)
    {
        r.anValue[0][k] = 10 + k;
        r.anValue[1][k] = 5;
        r.anValue[2][k] = k + 1;
        r.anValue[3][k] = 1000 * (k + 1);
        r.anValue[4][k] = 20 * k;
        r.anValue[5][k] = k;
    }
    r.anValue[1][1] = 0;                   // font S
    r.anValue[1][2] = r.anValue[0][2];     // font R, columns 2-4 shown as 0
    r.anValue[0][3] = r.anValue[1][3] = 0; // no unit of the class: hyphens
    r.anValue[3][4] = 1234567;             // more digits than the field has
    return r;
}

void FillTallies(GameState& state)
{
    // Row 0's tallies: anValue[21] and anValue[19] become its columns 4 and 5 (7 and 300).
    state.story.result.anValue[21] = 7;
    state.story.result.anValue[19] = 300;
    // Heroine i feeds row i + 1's columns 4 and 5 from anValue[11] and anValue[10]. With five
    // heroines, row 6 has no record and gets -1 there.
    for (size_t i = 0; i < state.story.heroines.size(); ++i)
    {
        state.story.heroines[i].anValue[11] = static_cast<int32_t>(i + 1);
        state.story.heroines[i].anValue[10] = static_cast<int32_t>(100 * (i + 1));
    }
}

TEST(SlgResultRows, FontsColumnsTalliesAndTotals)
{
    GameState state;
    state.story.SetHeroineCount(5);
    FillTallies(state);
    const BattleRecord record = FilledRecord();
    Row rows[CSlgResultTask::kDisplayRows];
    // Returns how many record rows were used, and also fills the total row at kTotalRow.
    ASSERT_EQ(CSlgResultTask::BuildDisplayRows(record, state, rows), 7);

    const struct
    {
        int row;
        int font;
        std::vector<int32_t> columns;
    } cases[] = {
        {0, 1, {1, 1000, 0, 0, 7, 300}},     {1, 0, {2, 2000, 20, 1, 1, 100}},
        {2, 2, {3, 0, 0, 0, 2, 200}},        // B == A: columns 2-4 show 0
        {3, 0, {4, 4000, 60, 3, 3, 300}},    // A == 0 (and B == 0): drawn as hyphens
        {4, 1, {5, 1234567, 80, 4, 4, 400}}, // limited when drawn
        {5, 1, {6, 6000, 100, 5, 5, 500}},   {6, 1, {7, 7000, 120, 6, -1, -1}},
    };
    // Only the first four columns are summed from the cases. Columns 4 and 5 of the total are
    // checked by hand below, because row 6's -1 must be left out of them.
    int64_t sums[4] = {};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(rows[c.row].nFont, c.font);
        EXPECT_EQ(std::vector<int32_t>(rows[c.row].anColumn, rows[c.row].anColumn + 6), c.columns);
        for (int i = 0; i < 4; ++i)
            sums[i] += c.columns[i];
    }
    const Row& total = rows[CSlgResultTask::kTotalRow];
    EXPECT_EQ(total.nFont, 0);
    EXPECT_EQ(total.anColumn[0], sums[0]);
    EXPECT_EQ(total.anColumn[1], 999999); // 1234567 and more: the field's largest
    EXPECT_EQ(total.anColumn[2], sums[2]);
    EXPECT_EQ(total.anColumn[3], sums[3]);
    // The tally's 7 plus 1 to 5 from the heroines gives 22; row 6's -1 adds nothing.
    EXPECT_EQ(total.anColumn[4], 7 + 1 + 2 + 3 + 4 + 5);
    EXPECT_EQ(total.anColumn[5], 300 + 100 + 200 + 300 + 400 + 500);
}

TEST(SlgResultRows, RowCountStaysWithinTheTableAndTotalsDoNotWrap)
{
    GameState state;
    BattleRecord record = FilledRecord();
    Row rows[CSlgResultTask::kDisplayRows];
    // Counts above seven come out as seven, and negative counts as zero.
    for (const auto& [stored, shown] : {std::pair{100, 7}, {8, 7}, {-3, 0}, {0, 0}, {3, 3}})
    {
        SCOPED_TRACE(stored);
        record.nRows = stored;
        EXPECT_EQ(CSlgResultTask::BuildDisplayRows(record, state, rows), shown);
    }
    // No heroine records: their columns stay 0 and the total is the tally's.
    record.nRows = 7;
    // Seven values of 0x7FFFFFFF would overflow a 32-bit sum. The total's first column must
    // instead be 99, the largest value its two cells hold.
    for (int k = 0; k < 7; ++k)
        record.anValue[2][k] = 0x7FFFFFFF;
    // The tally alone feeds the total's last two columns. INT32_MAX is held to 999 (three cells),
    // and -5 comes out as -1, the value row 6 used for hyphens.
    state.story.result.anValue[21] = 0x7FFFFFFF;
    state.story.result.anValue[19] = -5;
    CSlgResultTask::BuildDisplayRows(record, state, rows);
    EXPECT_EQ(rows[1].anColumn[4], 0);
    const Row& total = rows[CSlgResultTask::kTotalRow];
    EXPECT_EQ(total.anColumn[0], 99);
    EXPECT_EQ(total.anColumn[4], 999);
    EXPECT_EQ(total.anColumn[5], -1);
}

class SlgResultTaskTest : public ScreenTaskTest
{
protected:
    void SetUp() override
    {
        ScreenTaskTest::SetUp();
        Real({TASK_ID_SLG_RESULT});
        UseGameSize();
        // Depth 32 makes the task look its table up under [TEX32] of the base table, as the
        // bad-table cases show.
        m_state->settings[SETTING_COLOR_DEPTH] = 32;
        // Set before any test calls Open, since the task reads the record and tallies once
        // started.
        m_state->battle = FilledRecord();
        FillTallies(*m_state);
    }

    CSlgResultTask* Result() const { return dynamic_cast<CSlgResultTask*>(Entry()->task); }

    // Started as a won battle starts it, and played until the rows are in.
    void Open()
    {
        // Cleared first so that Delivered checks after Open see only this run's messages; the
        // Escape test opens once per case.
        delivered.clear();
        ASSERT_EQ(Start(TASK_ID_SLG_RESULT, TASK_MODE_REPLACE, 0), 0);
        ASSERT_NE(Result(), nullptr);
        // Start leaves the task running at once, but RESULT_READY comes only frames later, so the
        // wait below is needed before rows can be checked.
        ASSERT_EQ(Entry()->command, TASK_CMD_RUN);
        EXPECT_FALSE(Result()->GetState() & CSlgResultTask::RESULT_READY);
        ASSERT_TRUE(
            RunUntil([&] { return (Result()->GetState() & CSlgResultTask::RESULT_READY) != 0; }, 3.0));
        // The rows' fade-in.
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(Frame(), 0);
        // Sounds played while opening are dropped, so each test's check of calls sees only what
        // its own actions caused.
        calls.clear();
    }

    // Frames until the adventure is requested; -1 when not within two seconds.
    int FramesToAdventure()
    {
        // Pending is checked before each frame, so a request made already returns 0. Callers
        // assert more than 0, meaning the request waited at least one frame of fade-out.
        for (int frames = 0; frames < 40; ++frames)
        {
            if (Pending().id != 0)
            {
                EXPECT_EQ(Pending(), kAdventure);
                return frames;
            }
            EXPECT_EQ(Frame(), 0);
        }
        return -1;
    }

    RECT RectOf(HGOBJ h) const
    {
        RECT rc{};
        EXPECT_TRUE(Result()->GetManager()->GetRect(h, &rc));
        return rc;
    }
};

TEST_F(SlgResultTaskTest, RowsAreDrawnInTheirFieldsAndShownOnceThePictureIsIn)
{
    Open();
    const auto& rows = Result()->GetRowImages();
    ASSERT_EQ(rows.size(), 8u);
    CGMan* man = Result()->GetManager();
    for (const auto& row : rows)
    {
        EXPECT_TRUE(row.bShown);
        for (HGOBJ h : row.images)
            EXPECT_TRUE(man->IsShow(h));
    }
    // Row 3 has no unit: one hyphen in the last cell of each field.
    ASSERT_EQ(rows[3].images.size(), 6u);
    // The last cell of each field, which is also its width in cells. This matches the limits 99,
    // 999999 and 999 seen in the row tests.
    const int cells[6] = {2, 6, 6, 6, 3, 7};
    for (int f = 0; f < 6; ++f)
    {
        const RECT rc = RectOf(rows[3].images[f]);
        EXPECT_EQ(rc.left, kFieldX[f] + (cells[f] - 1) * kCellW) << f;
        EXPECT_EQ(rc.top, kRowY0 + 3 * kRowPitch) << f;
    }
    // Row 4: 5, 999999 (for 1234567), 80, 4, 4, 400: right-aligned, six cells at most in the second field.
    ASSERT_EQ(rows[4].images.size(), 1u + 6u + 2u + 1u + 1u + 3u);
    // Digits are stored from the rightmost cell leftwards: image 1 sits at 196 + 5 * 12 = 256, and
    // image 6 at 196.
    for (size_t i = 1; i <= 6; ++i)
        EXPECT_EQ(RectOf(rows[4].images[i]).left, kFieldX[1] + static_cast<LONG>(6 - i) * kCellW);
    // Row 6 shows hyphens in the last two fields.
    const auto& row6 = rows[6].images;
    ASSERT_GE(row6.size(), 2u);
    // The last two images are row 6's hyphens, each in the last cell of its field: 496 + 72 = 568
    // and 448 + 24 = 472.
    EXPECT_EQ(RectOf(row6[row6.size() - 1]).left, kFieldX[5] + 6 * kCellW);
    EXPECT_EQ(RectOf(row6[row6.size() - 2]).left, kFieldX[4] + 2 * kCellW);
}

TEST_F(SlgResultTaskTest, EscapeAndTheButtonFadeOutAndRequestTheAdventure)
{
    // Escape before the rows are in is ignored.
    ASSERT_EQ(Start(TASK_ID_SLG_RESULT, TASK_MODE_REPLACE, 0), 0);
    Key(VK_ESCAPE);
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(Result()->GetState() & CSlgResultTask::RESULT_CLOSING);

    const struct
    {
        const char* name;
        std::function<void(CSlgResultTask*)> act;
        std::vector<std::string> calls;
    } cases[] = {
        {"escape", [&](CSlgResultTask*) { Key(VK_ESCAPE); }, {"system sound 2"}},
        {"escape twice",
         [&](CSlgResultTask*) {
             Key(VK_ESCAPE);
             Key(VK_ESCAPE);
         },
         {"system sound 2"}},
        {"button",
         [&](CSlgResultTask* t) {
             Deliver(WM_RAT_BUTTON, CSlgResultTask::RESULT_CLOSE, LPARAM(t->GetPicture()));
         },
         {}},
        {"button then escape",
         [&](CSlgResultTask* t) {
             Deliver(WM_RAT_BUTTON, CSlgResultTask::RESULT_CLOSE, LPARAM(t->GetPicture()));
             Key(VK_ESCAPE);
         },
         {}},
    };
    // Each case opens the screen anew. Escape plays system sound 2 once, even when pressed twice,
    // and plays nothing after the button has already started the close.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Open();
        // Another button id closes nothing.
        Deliver(WM_RAT_BUTTON, 351, LPARAM(Result()->GetPicture()));
        EXPECT_FALSE(Result()->GetState() & CSlgResultTask::RESULT_CLOSING);
        c.act(Result());
        EXPECT_TRUE(Result()->GetState() & CSlgResultTask::RESULT_CLOSING);
        // Closing asks for nothing at first: the adventure is requested only after the fade-out,
        // which FramesToAdventure waits through.
        EXPECT_EQ(Pending(), TaskRequest{});
        ASSERT_GT(FramesToAdventure(), 0);
        EXPECT_FALSE(Result()->GetManager()->IsShow(Result()->GetPicture()));
        for (const auto& row : Result()->GetRowImages())
            EXPECT_FALSE(row.bShown);
        EXPECT_EQ(calls, c.calls);
        ClearPending();
    }
}

TEST_F(SlgResultTaskTest, DigitsAreCopiesAndRefusedPatternsGiveNone)
{
    TempDir dir("vqresult");
    ASSERT_FALSE(dir.Path().empty());
    // NUM_S has one %d. NUM_Y's two %d and NUM_R's %s are patterns the digit cache refuses, so
    // fonts 1 and 2 are invalid.
    WriteText(dir.File("result.tbl"), "[RESULT]\r\nNUM_S=num_s%d.t32\r\nNUM_Y=num_y%d%d.t32\r\n"
                                      "NUM_R=num_r%s.t32\r\nHYPHEN=hyphen.t32\r\n");
    CIdxRead table;
    table.Open(dir.File("result.tbl").c_str());
    ASSERT_TRUE(table.OpenSection("RESULT"));
    CGMan man;
    ASSERT_EQ(man.Init(m_hwnd, m_device, 256), 0u);
    const auto count = [&] {
        size_t n = 0;
        while (man.EnumGObj())
            ++n;
        return n;
    };
    HGOBJ a = nullptr, b = nullptr, h = nullptr;
    {
        CSlgResultDigits digits(&man, table, std::string(GAME_DIR) + "grp32/result/");
        EXPECT_TRUE(digits.IsFontValid(0));
        EXPECT_FALSE(digits.IsFontValid(1));
        EXPECT_FALSE(digits.IsFontValid(2));
        EXPECT_EQ(digits.GetDigit(3, 1), nullptr);
        EXPECT_EQ(digits.GetDigit(3, 2), nullptr);
        EXPECT_EQ(digits.GetDigit(10, 0), nullptr);
        // The width is 0 until a digit of the font has been loaded, and 12 afterwards, the same
        // cell width the layout uses.
        EXPECT_EQ(digits.GetCellWidth(0), 0);
        a = digits.GetDigit(3, 0);
        b = digits.GetDigit(3, 0);
        h = digits.GetHyphen();
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        ASSERT_NE(h, nullptr);
        // Each call hands out a new copy, so two requests for the same digit differ.
        EXPECT_NE(a, b);
        EXPECT_EQ(digits.GetCellWidth(0), kCellW);
        EXPECT_EQ(digits.GetHyphenWidth(), kCellW);
        EXPECT_FALSE(man.IsShow(a));
        EXPECT_EQ(man.GetPriority(a), CSlgResultDigits::kPriority);
        // Two cached originals and three copies.
        EXPECT_EQ(count(), 5u);
    }
    // The cache closed only its own pictures: the copies handed out live on.
    EXPECT_EQ(count(), 3u);
    RECT rc;
    EXPECT_TRUE(man.GetRect(a, &rc));
    EXPECT_TRUE(man.GetRect(b, &rc));
    EXPECT_TRUE(man.GetRect(h, &rc));
}

TEST_F(SlgResultTaskTest, BadTablesFailInitAndMissingLayoutsLeaveRowsEmpty)
{
    TempDir dir("vqresult");
    ASSERT_FALSE(dir.Path().empty());
    std::filesystem::create_directories(dir.Path() / "dat");
    std::filesystem::copy(std::string(GAME_DIR) + "grp32/result", dir.Path() / "grp",
                          std::filesystem::copy_options::recursive);
    // Row 0 has a position for each of its six fields and row 1 for only two; rows 2 to 6 and the
    // total have no line.
    const std::string rows = "#0={160,138}{196,138}{280,138}{364,138}{448,138}{496,138}\r\n"
                             "#1={160,170}{196,170}\r\n";
    const std::string head = "[RESULT]\r\nPATH=grp\\\r\nNUM_S=num_s%d.t32\r\nNUM_Y=num_y%d.t32\r\n"
                             "NUM_R=num_r%d.t32\r\nHYPHEN=hyphen.t32\r\n";
    const struct
    {
        const char* name;
        std::string base;
        std::string table;
        LONG result;
    } cases[] = {
        {"complete", "[TEX32]\r\nRESULT=dat\\result.tbl\r\n", head + "RESULT=result.rat\r\n" + rows, 0},
        {"no TEX32", "[TEX16]\r\nRESULT=dat\\result.tbl\r\n", head + "RESULT=result.rat\r\n", kBadData},
        {"no RESULT key", "[TEX32]\r\nPARAM=dat\\result.tbl\r\n", head + "RESULT=result.rat\r\n", kBadData},
        {"no picture", "[TEX32]\r\nRESULT=dat\\result.tbl\r\n", head + "RESULT=none.rat\r\n", kNoFile},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteText(dir.File("dat/vq_base.tbl"), c.base);
        WriteText(dir.File("dat/result.tbl"), c.table);
        m_base.Close();
        UseFolder(dir.Folder());
        EXPECT_EQ(Start(TASK_ID_SLG_RESULT, TASK_MODE_REPLACE, 0), c.result);
        // Only a successful start leaves the task on the stack.
        EXPECT_EQ(m_stack->GetCount(), c.result == 0 ? 1u : 0u);
        if (c.result != 0)
            continue;
        // Row 0 is whole; row 1 has two positions; the others and the total none.
        const auto& images = Result()->GetRowImages();
        ASSERT_EQ(images.size(), 8u);
        // Columns 2 and 3 hold 0, and each is still drawn as one digit.
        EXPECT_EQ(images[0].images.size(), 1u + 4u + 1u + 1u + 1u + 3u); // 1, 1000, 0, 0, 7, 300
        EXPECT_EQ(images[1].images.size(), 1u + 4u);                     // 2, 2000
        for (size_t k = 2; k < images.size(); ++k)
            EXPECT_TRUE(images[k].images.empty()) << k;
    }
}

TEST_F(SlgResultTaskTest, TheFilledTableMatchesItsGolden)
{
    Open();
    MoveMouse(2, 2);
    ASSERT_EQ(Frame(), 0);
    ASSERT_NO_FATAL_FAILURE(Render());
    // ORN_RESULT_SNAPSHOTS names a folder to keep the frame in, for looking at it.
    Snapshot("ORN_RESULT_SNAPSHOTS", "slg_result");
    EXPECT_TRUE(MatchesGolden("slg_result"));
}

} // namespace
