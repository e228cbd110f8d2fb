/*
 * Checks how map events are chosen from story state. MapVariable turns a w-number into one of the
 * story's ints, and MapCondition compares a variable with a number or another variable.
 * BuildMapEvents reads the chapter's event table, found through the base table's TBI key, and
 * fills one MapEvent per map place. The MapEventTables fixture writes the base, ADV_SYS and
 * chapter tables into a temporary folder, as text or as a packed binary archive. It builds over a
 * poisoned array, so each check also shows which fields every build writes.
 */
#include "screens/map/MapEvent.h"
#include "TempDir.h"
#include "frame/state/GameState.h"

#include "OrnBase/CIdxRead.h"
#include "datakit/IdxWriter.h"
#include "datakit/PackWriter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using datakit::IdxSection;
using datakit::IdxTable;

// Heroine h's int i is 100 * (h + 1) + i and result int i is 1000 + i, so every read names its source.
StoryData NumberedStory(size_t heroines = 7)
{
    StoryData story;
    // SetHeroineCount comes before the loop so only the records it made are numbered; other tests
    // pass 0 and 6 to read heroines the story lacks.
    story.SetHeroineCount(heroines);
    for (size_t h = 0; h < heroines; ++h)
        for (int i = 0; i < 12; ++i)
            story.heroines[h].anValue[i] = static_cast<int32_t>(100 * (h + 1) + i);
    for (int i = 0; i < 23; ++i)
        story.result.anValue[i] = 1000 + i;
    return story;
}

void SetFlag(StoryData& story, int n)
{
    // Flag n is bit n % 8 of byte n / 8, so flag 2047, the highest one used, is bit 7 of byte 255.
    story.progress.flg[n / 8] |= static_cast<uint8_t>(1 << (n % 8));
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(MapEvent, VariablesReadResultsAndHeroineValues)
{
    const StoryData story = NumberedStory();
    // w1 to w3 read result ints 0 to 2. From w4 on, each heroine has nine numbers, and value k
    // reads int 0, 2, 1, 3, 5, 4, 6, 7 or 9 in that order. For example, w54 is heroine (54 - 4) /
    // 9 = 5, value 5, which is int 4, so it reads 604. Numbers above 64 read as w64, and numbers
    // at or below zero read as w12, so 500 gives 709 and INT_MIN gives 109.
    const struct
    {
        int n;
        int32_t value;
    } cases[] = {
        {1, 1000},  {3, 1002}, {4, 100},  {5, 102},   {6, 101},       {7, 103},       {8, 105},
        {9, 104},   {10, 106}, {11, 107}, {12, 109},  {13, 200},      {21, 209},      {22, 300},
        {48, 509},  {49, 600}, {54, 604}, {55, 606},  {56, 700},      {60, 705},      {64, 709},
        {500, 709}, {0, 109},  {-3, 109}, {-70, 109}, {INT_MAX, 709}, {INT_MIN, 109},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MapVariable(story, c.n), c.value) << "w" << c.n;

    // Heroines the story does not hold read as zeros.
    const StoryData six = NumberedStory(6);
    EXPECT_EQ(MapVariable(six, 55), 606);
    EXPECT_EQ(MapVariable(six, 56), 0);
    EXPECT_EQ(MapVariable(six, 70), 0);
    // With no heroines, w-1 still clamps onto heroine 0 and reads 0, while result ints such as w2
    // are unaffected.
    const StoryData none = NumberedStory(0);
    EXPECT_EQ(MapVariable(none, 4), 0);
    EXPECT_EQ(MapVariable(none, -1), 0);
    EXPECT_EQ(MapVariable(none, 2), 1001);
}

TEST(MapEvent, ConditionsCompareVariablesWithNumbersAndVariables)
{
    StoryData story = NumberedStory();
    // These give w054 (heroine 5, value 5, int 4) and w056 (heroine 6, value 0) the value 3, so
    // each can be compared with a plain number.
    story.heroines[5].anValue[4] = 3;
    story.heroines[6].anValue[0] = 3;
    // The middle field picks the comparison, with the variable on the left: 0 is equal, 1 greater,
    // 2 at most, 3 at least, 4 less and 5 not equal. Since w001 is 1000, "w001,2,999" fails. A
    // right side starting with w is read as another variable, and 11 or a non-digit operator is
    // refused.
    const struct
    {
        const char* condition;
        bool holds;
    } cases[] = {
        {"w001,0,1000", true},
        {"w001,0,999", false},
        {"w001,1,999", true},
        {"w001,1,1000", false},
        {"w001,2,1000", true},
        {"w001,2,999", false},
        {"w001,3,1000", true},
        {"w001,3,1001", false},
        {"w001,4,1001", true},
        {"w001,4,1000", false},
        {"w001,5,999", true},
        {"w001,x,1000", false},
        {"w001,5,-5", true},
        {"w001,4,4294967296", true}, // saturates rather than wrapping to 0
        // heroine 0 value 1 (int 2: 102) against heroine 1 value 0 (int 0: 200)
        {"w005,3,w013", false},
        {"w005,4,w013", true},
        {"w013,3,w005", true},
        {"w054,0,3", true}, // heroine 5 value 5: int 4
        {"w056,0,3", true}, // heroine 6 value 0
        {"w055,0,3", false},
        // Shapes that are refused, each of which would hold if the missing part were read as 0.
        {"", false},
        {"w001", false},
        {"w001,1", false},
        {"w001,1,", false},
        {",1,5", false},
        {"w001,11,5", false},
        {"w001,,1,5", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MapCondition(story, c.condition), c.holds) << c.condition;
    EXPECT_FALSE(MapCondition(story, nullptr));
}

// A program folder with a base table, the ADV_SYS table and the chapters' event tables.
class MapEventTables : public ::testing::Test
{
protected:
    // Makes the folders the base table points into, then writes speaker names keyed by three-digit
    // numbers. Keys 012 and 013 hold seventeen and sixteen characters, to find the edge of the
    // speaker field.
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.Path().empty());
        std::filesystem::create_directories(m_dir.File("tbi"));
        std::filesystem::create_directories(m_dir.File("sys"));
        IdxTable base;
        base.Section("BASE").lines = {{"TBI", "tbi\\"}, {"ADV_SYS", "sys\\adv_sys.tbl"}};
        OpenBase(base);
        IdxTable advSys;
        advSys.Section("SPEAKER").lines = {
            {"007", "Rhea"}, {"000", "Nobody"}, {"012", "SeventeenLetters!"}, {"013", "SixteenLetters!!"}};
        m_dir.Write("sys/adv_sys.tbl", Bytes(datakit::WriteIdxText(advSys)));
    }

    void OpenBase(const IdxTable& base)
    {
        // Writes the base table as text and reopens m_base on it, so a test can swap bases between
        // builds; Open must return nonzero.
        ASSERT_NE(m_base.Open(m_dir.Write("base.tbl", Bytes(datakit::WriteIdxText(base))).c_str()), 0);
    }

    void WriteChapter(int chapter, const IdxTable& table)
    {
        char name[32];
        // The table for chapter n is tbi_NN.tbl with two digits, which the TBI prefix "tbi\\"
        // resolves to when story.state.nChapter is n.
        std::snprintf(name, sizeof name, "tbi/tbi_%02d.tbl", chapter);
        m_dir.Write(name, Bytes(datakit::WriteIdxText(table)));
    }

    LONG Build(const StoryData& story)
    {
        std::memset(m_events, 0xCD, sizeof m_events); // whatever the caller's array held before
        // Returns the builder's code: 0 when the base table names both tables,
        // MAPEVENT_ERR_NO_BASE when its BASE section or either key is missing.
        return BuildMapEvents(m_dir.Folder().c_str(), m_base, story, m_events);
    }

    int ValidCount() const
    {
        int count = 0;
        // Sums bValid, which the checks expect to be 0 or 1, to count the places that got an
        // event.
        for (const MapEvent& e : m_events)
            count += e.bValid;
        return count;
    }

    TempDir m_dir{"mapevent"};
    CIdxRead m_base;
    // One record per map place in block order: block b's place p sits at kMapBlockFirst[b - 1] +
    // p, so block 2 place 0 is index 3.
    MapEvent m_events[MAP_EVENT_PLACES];
};

TEST_F(MapEventTables, FirstOfferedVariantOfEachPlaceIsChosen)
{
    struct Case
    {
        const char* name;
        std::vector<IdxSection> variants; // sections of block 2, place 0, named here 1, 2, ...
        int hour, minute;
        std::function<void(StoryData&)> setup;
        int32_t id; // 0: no event
    };
    // Sections are named 2_0_0001, 2_0_0002, ... in the loop below, in the order listed, so these
    // carry only their lines.
    const auto Variant = [](std::vector<datakit::IdxLine> lines) { return IdxSection{"", std::move(lines)}; };
    const auto none = [](StoryData&) {};
    const auto flag5 = [](StoryData& s) { SetFlag(s, 5); };
    // ON_01, ON_02, ... name flags that must be set, and OFF_ ones name flags that must be clear,
    // read up to the first missing number. An ON_ flag outside 0 to 2047 fails the variant, while
    // such an OFF_ flag counts as clear. P_ lines are MapCondition strings, and a malformed one
    // fails its variant.
    const auto flag2047 = [](StoryData& s) { SetFlag(s, 2047); };
    // TIME is HH:MM-HH:MM with the start inside the window and the end outside. When the end comes
    // before the start, the window runs over midnight, so 22:00-02:00 holds at 22:00 and 01:00 but
    // not at 02:00 or noon. A window with equal ends never holds.
    const std::vector<Case> cases = {
        {"over midnight, late", {Variant({{"TIME", "22:00-02:00"}, {"ID", "11"}})}, 23, 30, none, 11},
        {"over midnight, early", {Variant({{"TIME", "22:00-02:00"}, {"ID", "11"}})}, 1, 0, none, 11},
        {"over midnight, start", {Variant({{"TIME", "22:00-02:00"}, {"ID", "11"}})}, 22, 0, none, 11},
        {"over midnight, end", {Variant({{"TIME", "22:00-02:00"}, {"ID", "11"}})}, 2, 0, none, 0},
        {"over midnight, noon", {Variant({{"TIME", "22:00-02:00"}, {"ID", "11"}})}, 12, 0, none, 0},
        {"empty window", {Variant({{"TIME", "10:00-10:00"}, {"ID", "11"}})}, 10, 0, none, 0},
        {"day window", {Variant({{"TIME", "09:15-17:45"}, {"ID", "11"}})}, 17, 44, none, 11},
        {"day window, end", {Variant({{"TIME", "09:15-17:45"}, {"ID", "11"}})}, 17, 45, none, 0},
        {"day window, before", {Variant({{"TIME", "09:15-17:45"}, {"ID", "11"}})}, 9, 14, none, 0},
        {"separators not read", {Variant({{"TIME", "09x15x17x45"}, {"ID", "11"}})}, 10, 0, none, 11},
        {"TIME too short",
         {Variant({{"TIME", "00:00-23:5"}, {"ID", "11"}}), Variant({{"TIME", "00:00-23:59"}, {"ID", "12"}})},
         10,
         0,
         none,
         12},
        {"TIME not digits", {Variant({{"TIME", "0a:00-23:59"}, {"ID", "11"}})}, 10, 0, none, 0},
        {"TIME empty", {Variant({{"TIME", ""}, {"ID", "11"}})}, 10, 0, none, 0},
        {"TIME missing", {Variant({{"ID", "11"}})}, 10, 0, none, 0},
        {"ON_ set", {Variant({{"TIME", "00:00-23:59"}, {"ON_01", "5"}, {"ID", "11"}})}, 10, 0, flag5, 11},
        {"ON_ clear", {Variant({{"TIME", "00:00-23:59"}, {"ON_01", "5"}, {"ID", "11"}})}, 10, 0, none, 0},
        {"ON_02 clear",
         {Variant({{"TIME", "00:00-23:59"}, {"ON_01", "5"}, {"ON_02", "6"}, {"ID", "11"}})},
         10,
         0,
         flag5,
         0},
        {"list ends at first gap",
         {Variant({{"TIME", "00:00-23:59"}, {"ON_02", "6"}, {"ID", "11"}})},
         10,
         0,
         none,
         11},
        {"OFF_ set, next variant",
         {Variant({{"TIME", "00:00-23:59"}, {"OFF_01", "5"}, {"ID", "11"}}),
          Variant({{"TIME", "00:00-23:59"}, {"ID", "12"}})},
         10,
         0,
         flag5,
         12},
        {"OFF_ clear", {Variant({{"TIME", "00:00-23:59"}, {"OFF_01", "5"}, {"ID", "11"}})}, 10, 0, none, 11},
        {"last flag",
         {Variant({{"TIME", "00:00-23:59"}, {"ON_01", "2047"}, {"ID", "11"}})},
         10,
         0,
         flag2047,
         11},
        {"ON_ beyond the flags",
         {Variant({{"TIME", "00:00-23:59"}, {"ON_01", "2048"}, {"ID", "11"}})},
         10,
         0,
         flag2047,
         0},
        {"ON_ negative", {Variant({{"TIME", "00:00-23:59"}, {"ON_01", "-1"}, {"ID", "11"}})}, 10, 0, none, 0},
        {"OFF_ beyond the flags",
         {Variant({{"TIME", "00:00-23:59"},
                   {"OFF_01", "2048"},
                   {"OFF_02", "-8"},
                   {"OFF_03", "99999999"},
                   {"ID", "11"}})},
         10,
         0,
         flag2047,
         11},
        {"conditions hold",
         {Variant({{"TIME", "00:00-23:59"}, {"P_01", "w001,0,1000"}, {"P_02", "w005,4,w013"}, {"ID", "11"}})},
         10,
         0,
         none,
         11},
        {"second condition fails",
         {Variant({{"TIME", "00:00-23:59"}, {"P_01", "w001,0,1000"}, {"P_02", "w005,3,w013"}, {"ID", "11"}}),
          Variant({{"TIME", "00:00-23:59"}, {"P_01", "w001,1,1000"}, {"ID", "12"}}),
          Variant({{"TIME", "00:00-23:59"}, {"P_01", "w001"}, {"ID", "13"}}),
          Variant({{"TIME", "00:00-23:59"}, {"ID", "14"}})},
         10,
         0,
         none,
         14},
    };

    // Only the digit positions of TIME are read, so 09x15x17x45 means 09:15-17:45. A TIME that is
    // shorter than the pattern, has a non-digit, is empty or is missing passes the variant over.
    // The first variant whose checks all pass gives the place its ID; in the last case, variants 1
    // to 3 fail and 4 wins.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        IdxTable table;
        for (size_t k = 0; k < c.variants.size(); ++k)
        {
            char name[32];
            // Variant numbers have four digits and start at 1.
            std::snprintf(name, sizeof name, "2_0_%04zu", k + 1);
            table.Section(name).lines = c.variants[k].lines;
        }
        // Each case replaces chapter 1's table, which a story with no chapter set selects.
        WriteChapter(1, table);
        StoryData story = NumberedStory();
        story.byHour = static_cast<uint8_t>(c.hour);
        story.byMinute = static_cast<uint8_t>(c.minute);
        c.setup(story);
        ASSERT_EQ(Build(story), 0);
        EXPECT_EQ(m_events[3].bValid, c.id != 0 ? 1 : 0);
        EXPECT_EQ(m_events[3].nEventId, c.id);
        EXPECT_EQ(ValidCount(), c.id != 0 ? 1 : 0);
    }
}

TEST_F(MapEventTables, SectionsNameBlockPlaceAndVariant)
{
    const std::vector<datakit::IdxLine> always = {{"TIME", "00:00-23:59"}};
    IdxTable table;
    const auto Add = [&](const char* section, const char* id) {
        IdxSection& s = table.Section(section);
        s.lines = always;
        s.lines.push_back({"ID", id});
    };
    Add("1_0_0001", "100");
    Add("1_2_0001", "102");
    Add("1_3_0001", "103"); // block 1 has three places
    Add("2_1_0002", "212"); // without a first variant the place has none
    Add("3_5_0001", "305");
    Add("4_7_0001", "407");
    // Block 4 ends at place 7, so 4_8 lands nowhere.
    Add("4_8_0001", "408");
    // There is no block 5 and no block 0, so neither section is used.
    Add("5_0_0001", "500");
    Add("0_0_0001", "0");
    WriteChapter(3, table);
    IdxTable other;
    other.Section("4_0_0001").lines = {{"TIME", "00:00-23:59"}, {"ID", "400"}};
    WriteChapter(4, other);

    StoryData story = NumberedStory();
    story.state.nChapter = 3;
    ASSERT_EQ(Build(story), 0);
    std::vector<int32_t> ids;
    for (const MapEvent& e : m_events)
        ids.push_back(e.bValid ? e.nEventId : -1);
    std::vector<int32_t> expected(MAP_EVENT_PLACES, -1);
    expected[0] = 100;
    expected[2] = 102;
    expected[kMapBlockFirst[2] + 5] = 305;
    expected[kMapBlockFirst[3] + 7] = 407;
    EXPECT_EQ(ids, expected);
    // Places without an event are cleared rather than left with the 0xCD fill: their ID is 0 and
    // their first line is empty.
    for (const MapEvent& e : m_events)
        if (!e.bValid)
        {
            EXPECT_EQ(e.nEventId, 0);
            EXPECT_EQ(e.szLine[0][0], '\0');
        }

    // The chapter picks the table.
    story.state.nChapter = 4;
    ASSERT_EQ(Build(story), 0);
    EXPECT_EQ(ValidCount(), 1);
    // Chapter 4's table holds only block 4's first place, and nothing of chapter 3 remains.
    EXPECT_EQ(m_events[kMapBlockFirst[3]].nEventId, 400);
}

TEST_F(MapEventTables, AcceptedVariantFillsTheRecord)
{
    const std::string line52(52, 'a');
    const std::string line53(53, 'b');
    IdxTable table;
    // Flag 9 is clear, so this variant fails and variant 2 fills place 1; its COM_1 never shows.
    table.Section("1_1_0001").lines = {
        {"TIME", "00:00-23:59"}, {"ON_01", "9"}, {"ID", "1"}, {"COM_1", "never"}};
    table.Section("1_1_0002").lines = {
        {"TIME", "00:00-23:59"}, {"ID", "4711"},    {"CHAR01", "2"},    {"CHAR02", "-1"},
        {"CHAR03", "abc"},       {"CHAR04", "260"}, {"CHAR06", "0x05"}, {"FACE", "31"},
        {"COM_1", "first"},      {"COM_2", line52}, {"COM_3", line53},  {"SPEAKER", "7"},
    };
    table.Section("1_2_0001").lines = {{"TIME", "00:00-23:59"}, {"SPEAKER", "12"}, {"COM_2", "x"}};
    table.Section("2_0_0001").lines = {{"TIME", "00:00-23:59"}, {"SPEAKER", "13"}};
    table.Section("2_1_0001").lines = {{"TIME", "00:00-23:59"}};
    table.Section("2_2_0001").lines = {{"TIME", "00:00-23:59"}, {"SPEAKER", "8"}};
    WriteChapter(1, table);

    StoryData story = NumberedStory();
    // A CHAR value that is a number keeps its low byte, so 260 gives 4, and 0x05 reads as 5. A
    // missing CHAR, -1 or a non-number in slot k takes the low byte of progress.anRow[0][k - 1]
    // instead. That is why CHAR02, CHAR03 and CHAR05 read 11, 12 and 14.
    for (int i = 0; i < 10; ++i)
        story.progress.anRow[0][i] = 0x300 + 10 + i; // low bytes 10, 11, ...
    ASSERT_EQ(Build(story), 0);

    const MapEvent& e = m_events[1];
    ASSERT_EQ(e.bValid, 1);
    EXPECT_EQ(e.nEventId, 4711);
    // Six slots, CHAR01 to CHAR06.
    EXPECT_EQ(std::vector<int>(e.abChar, e.abChar + MAP_EVENT_SLOTS),
              (std::vector<int>{2, 11, 12, 4, 14, 5}));
    EXPECT_EQ(e.nFace, 31);
    EXPECT_STREQ(e.szLine[0], "first");
    // 52 characters is the longest COM line kept whole.
    EXPECT_EQ(std::string(e.szLine[1]), line52);
    EXPECT_STREQ(e.szLine[2], ""); // too long for its field
    // SPEAKER 7 is looked up as key 007 in ADV_SYS's SPEAKER section.
    EXPECT_STREQ(e.szSpeaker, "Rhea");

    EXPECT_STREQ(m_events[2].szSpeaker, ""); // seventeen letters do not fit
    EXPECT_STREQ(m_events[2].szLine[0], "");
    // COM lines go by their own number, so COM_2 without COM_1 still fills the second line.
    EXPECT_STREQ(m_events[2].szLine[1], "x");
    // Sixteen characters is the longest speaker name kept.
    EXPECT_STREQ(m_events[3].szSpeaker, "SixteenLetters!!");
    EXPECT_STREQ(m_events[4].szSpeaker, "Nobody"); // no SPEAKER key: speaker 0
    EXPECT_STREQ(m_events[5].szSpeaker, "");       // not in the table
    // A speaker number missing from the table only empties the name; the event stays valid.
    EXPECT_EQ(m_events[5].bValid, 1);
}

TEST_F(MapEventTables, TablesInsideAPackArchiveInTheBinaryForm)
{
    IdxTable chapter;
    chapter.Section("1_0_0001").lines = {{"TIME", "00:00-23:59"}, {"ID", "77"}, {"SPEAKER", "7"}};
    IdxTable advSys;
    advSys.Section("SPEAKER").lines = {{"007", "Packed"}};
    datakit::PackWriter pack;
    // WriteAidx gives the binary table form, which the reader takes as it takes text.
    pack.Add("tbi_02.tbl", datakit::WriteAidx(chapter));
    pack.Add("adv_sys.tbl", datakit::WriteAidx(advSys));
    ASSERT_TRUE(pack.Write(m_dir.File("tbi/tables.pak")));
    IdxTable base;
    // The TBI value is a prefix for the chapter's table name, so "tables.pak+" with chapter 2
    // finds tbi_02.tbl inside the archive; ADV_SYS names its member in full.
    base.Section("BASE").lines = {{"TBI", "tbi\\tables.pak+"}, {"ADV_SYS", "tbi\\tables.pak+adv_sys.tbl"}};
    OpenBase(base);

    StoryData story = NumberedStory();
    story.state.nChapter = 2;
    ASSERT_EQ(Build(story), 0);
    EXPECT_EQ(ValidCount(), 1);
    EXPECT_EQ(m_events[0].nEventId, 77);
    EXPECT_STREQ(m_events[0].szSpeaker, "Packed");
}

TEST_F(MapEventTables, MissingTablesAndKeys)
{
    IdxTable chapter;
    chapter.Section("1_0_0001").lines = {{"TIME", "00:00-23:59"}, {"ID", "5"}, {"SPEAKER", "7"}};
    WriteChapter(1, chapter);
    StoryData story = NumberedStory();

    // No event table for the chapter: no events, not an error.
    story.state.nChapter = 9;
    EXPECT_EQ(Build(story), 0);
    EXPECT_EQ(ValidCount(), 0);
    EXPECT_EQ(m_events[0].nEventId, 0);

    // No ADV_SYS table: the events without speaker names.
    story.state.nChapter = 1;
    std::filesystem::remove(m_dir.File("sys/adv_sys.tbl"));
    EXPECT_EQ(Build(story), 0);
    EXPECT_EQ(m_events[0].nEventId, 5);
    EXPECT_STREQ(m_events[0].szSpeaker, "");

    // A base table without its keys: the map's base-table error, every place cleared.
    const std::vector<std::vector<datakit::IdxLine>> bases = {
        {{"ADV_SYS", "sys\\adv_sys.tbl"}},
        {{"TBI", "tbi\\"}},
    };
    for (const auto& lines : bases)
    {
        IdxTable base;
        base.Section("BASE").lines = lines;
        OpenBase(base);
        EXPECT_EQ(Build(story), MAPEVENT_ERR_NO_BASE);
        EXPECT_EQ(ValidCount(), 0);
        EXPECT_EQ(m_events[0].nEventId, 0);
    }
    IdxTable noSection;
    noSection.Section("OTHER").lines = {{"TBI", "tbi\\"}, {"ADV_SYS", "sys\\adv_sys.tbl"}};
    OpenBase(noSection);
    // Keys under a section other than BASE fail the same way.
    EXPECT_EQ(Build(story), MAPEVENT_ERR_NO_BASE);

    // The caller's section selection survives.
    IdxTable base;
    base.Section("BASE").lines = {{"TBI", "tbi\\"}, {"ADV_SYS", "sys\\adv_sys.tbl"}};
    base.Section("TEX32").lines = {{"MAP", "map.tbl"}};
    OpenBase(base);
    ASSERT_TRUE(m_base.OpenSection("TEX32"));
    EXPECT_EQ(Build(story), 0);
    // BuildMapEvents reads BASE through m_base yet leaves TEX32 selected afterwards.
    EXPECT_STREQ(m_base.GetStrFromKey("MAP"), "map.tbl");
}

} // namespace
