// Message sets over tables written here: a set read to completion call by call, the heroine adjustment and
// the mood it picks, required keys, the MESSAGE rows and their lines, the named numbers, and the counts and
// names that are refused.
#include "battle/world/load/SlgMessageSet.h"
#include "battle/world/load/SlgLoadCache.h"
#include "battle/world/ui/SlgUiPaths.h"

#include "SlgKeys.h"

#include <gtest/gtest.h>

#include "SlgTestObject.h"
#include "TempDir.h"
#include "datakit/IdxWriter.h"

#include "OrnBase/CIdxRead.h"

#include "platform/com.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace {

// The set's code comes from the hex digits of this name: "MS1003" gives nCode 0x1003.
constexpr const char* kSection = "MS1003";
// One call per sub-step, one per MESSAGE row and the one that moves past the rows.
constexpr int kCalls = 7 + SLG_MESSAGE_ROWS;

// Image names are built from their key, so key 25 gives "i25.dds" and Path(25) joins it to the
// data folder.
std::string Image(int key)
{
    return "i" + std::to_string(key) + ".dds";
}

// Keys of a message set by number; tests change or drop entries before writing.
std::map<int, std::string> SetKeys(int heroine = 0)
{
    // A full, valid set; each test edits or erases single entries before Write.
    std::map<int, std::string> keys = {
        {slgkey::messageset::kSymbol, kSection},
        {slgkey::messageset::kPilotName, "Pilot"},
        {slgkey::messageset::kPowerBase, "1.5"},
        {slgkey::messageset::kGaugeStart, "40"},
        {slgkey::messageset::kPilotValues[0], "0.25"},
        {slgkey::messageset::kPilotValues[1], "0.75"},
        {slgkey::messageset::kPilotValues[2], "0.5"},
        {slgkey::messageset::kPilotValues[3], "0.5"},
        {slgkey::messageset::kPilotValues[4], "0.3"},
        {slgkey::messageset::kPilotValues[5], "0.4"},
        {slgkey::messageset::kPilotValues[6], "0.6"},
        {slgkey::messageset::kPilotValues[7], "0.7"},
        {slgkey::messageset::kHeroine, std::to_string(heroine)},
        {slgkey::messageset::kLinesTable, "lines.tbl"},
    };
    // The tests pick face images at 20 + 2 * mood and machine info at 30 + 2 * mood, with one
    // added for depth index 1; for example, mood 2 at depth 1 gives key 25.
    for (int key = 20; key < 40; key++)
        keys[key] = Image(key);
    // Window images come in pairs, so slot j reads key 40 + 2 * j, or 41 + 2 * j at depth index 1.
    for (int key = 40; key < 80; key++)
        keys[key] = Image(key);
    keys[slgkey::messageset::kMachineInfoCaption] = Image(92);
    keys[slgkey::messageset::kMachineInfoCaption + 1] = Image(93);
    // The count is 4 but only three entries are written: "beta" has no value, "gamma," has an
    // empty value and the fourth is absent, giving 255, 0 and "NULL" with 255.
    keys[slgkey::messageset::kNamedNumberCount] = "4";
    keys[slgkey::messageset::kNamedNumbers] = "alpha,12";
    keys[slgkey::messageset::kNamedNumbers + 1] = "beta";
    keys[slgkey::messageset::kNamedNumbers + 2] = "gamma,";
    // 103 missing
    return keys;
}

// Row r of mood m: row value r + 1, one line per row plus r % 3, texts naming mood and row.
datakit::IdxSection Lines(int mood, int row, int lines)
{
    char name[16];
    // One hex digit for the mood and two for the row plus one: mood 2, row 27 gives "MESSAGE21c".
    std::snprintf(name, sizeof name, "MESSAGE%01x%02x", mood, row + 1);
    datakit::IdxSection section{name, {}};
    auto add = [&](int key, const std::string& value) {
        section.lines.push_back({"#" + std::to_string(key), value});
    };
    add(slgkey::messagelines::kValue1, std::to_string(row + 1));
    add(slgkey::messagelines::kValue2, "50");
    add(slgkey::messagelines::kLineCount, std::to_string(lines));
    add(slgkey::messagelines::kRed, "1");
    add(slgkey::messagelines::kGreen, "2");
    add(slgkey::messagelines::kBlue, "3");
    for (int k = 0; k < lines; k++)
    {
        // Each line's keys start at a fixed stride from kLines, so line k's entries never overlap
        // line k + 1's.
        const int line = slgkey::messagelines::kLines + slgkey::messagelines::kLineStride * k;
        // The numbers are read back as state, face, voice and weight: k % 2, then 3, then k, then
        // 25, which is read back as 0.25.
        add(line + slgkey::messagelines::kLineNumbers,
            std::to_string(k % 2) + ",3," + std::to_string(k) + ",25");
        add(line + slgkey::messagelines::kLineText1,
            "m" + std::to_string(mood) + "r" + std::to_string(row) + "k" + std::to_string(k));
        if (k != 1)
            add(line + slgkey::messagelines::kLineText2, "second" + std::to_string(k));
        add(line + slgkey::messagelines::kLineValue, std::to_string(0x100 * (k + 1)));
    }
    return section;
}

class SlgMessageSetTest : public SlgWorldTest
{
protected:
    // The set is zeroed so fields the read leaves alone show as zero, and every mood gets all
    // rows, row r having 1 + r % 3 lines.
    void SetUp() override
    {
        SlgWorldTest::SetUp();
        std::strcpy(m_world.m_szDataPrefix, m_dir.Folder().c_str());
        m_set = std::make_unique<SlgMessageSet>();
        std::memset(m_set.get(), 0, sizeof *m_set);
        m_keys = SetKeys();
        for (int mood = 0; mood < 5; mood++)
            for (int row = 0; row < SLG_MESSAGE_ROWS; row++)
                m_lines.sections.push_back(Lines(mood, row, 1 + row % 3));
    }
    void TearDown() override
    {
        m_cache.reset();
        SlgWorldTest::TearDown();
    }

    // Writes the set table with a second section, MS1004, that a symbol case points at, and the
    // lines as a binary table; each Write also starts with a new cache.
    void Write()
    {
        datakit::IdxTable table;
        auto& section = table.Section(kSection);
        for (const auto& [key, value] : m_keys)
            section.lines.push_back({"#" + std::to_string(key), value});
        table.Section("MS1004").lines = {{"#1", "MS1004"}};
        WriteText(m_dir.File("sets.tbl"), datakit::WriteIdxText(table));
        WriteAll(m_dir.File("lines.tbl"), datakit::WriteAidx(m_lines));
        m_cache = std::make_unique<CSlgLoadCache>(nullptr);
    }
    // The same iterator and heroine tables are passed on every call, so the read resumes where the
    // previous call stopped.
    int Call(const char* section = kSection)
    {
        return ReadMessageSet(m_it, m_world, *m_cache, m_dir.File("sets.tbl").c_str(), section, *m_set,
                              m_first, m_second);
    }
    // Calls until the set ends; the number of calls, the last result in result.
    int Run(int& result, const char* section = kSection)
    {
        // A completed set returns E_FAIL and a failed one returns -1; the loop stops at the first
        // non-zero result and gives -1 if 100 calls never end the set.
        for (int calls = 1; calls <= 100; calls++)
        {
            result = Call(section);
            if (result != 0)
                return calls;
        }
        return -1;
    }
    std::string Path(int key) const { return m_dir.Folder() + Image(key); }

    TempDir m_dir;
    std::map<int, std::string> m_keys;
    datakit::IdxTable m_lines;
    std::unique_ptr<CSlgLoadCache> m_cache;
    std::unique_ptr<SlgMessageSet> m_set;
    CSlgMessageSetIterator m_it;
    // Indexed by heroine number minus one: heroine 3 reads h 20 and s 2 from slot 2, and heroine 5
    // reads h 0 and s -2 from slot 4.
    int m_first[SLG_HEROINES] = {0, 5, 20, 10, 0};
    int m_second[SLG_HEROINES] = {0, -1, 2, 0, -2};
};

// Depth index 1 selects the odd-numbered image keys; every call before the last returns 0 with the
// iterator active.
TEST_F(SlgMessageSetTest, SetWithoutHeroineIsReadOverSeveralCalls)
{
    m_world.m_nDepthIndex = 1;
    Write();
    for (int call = 1; call < kCalls; call++)
    {
        ASSERT_EQ(Call(), 0) << call;
        EXPECT_TRUE(m_it.IsActive());
    }
    EXPECT_EQ(Call(), E_FAIL);
    EXPECT_FALSE(m_it.IsActive());

    const SlgMessageSet& set = *m_set;
    EXPECT_EQ(set.nCode, 0x1003);
    EXPECT_STREQ(set.szPilotName, "Pilot");
    EXPECT_FLOAT_EQ(set.fPowerBase, 1.5f);
    EXPECT_EQ(set.nGaugeStart, 40);
    EXPECT_FLOAT_EQ(set.fPilot5, 0.25f);
    EXPECT_FLOAT_EQ(set.fPilot6, 0.75f);
    EXPECT_FLOAT_EQ(set.fPilot7, 0.5f);
    EXPECT_FLOAT_EQ(set.fPilot8, 0.5f);
    EXPECT_FLOAT_EQ(set.fPilot13, 0.7f);
    // Mood 2 and the 16-bit depth's keys.
    EXPECT_EQ(set.szFace, Path(25));
    EXPECT_EQ(set.szMachineInfo, Path(35));
    EXPECT_EQ(set.szMachineInfo2, Path(93));
    for (int j = 0; j < SLG_MESSAGE_IMAGES; j++)
        EXPECT_EQ(set.szMessageImages[j], Path(41 + 2 * j)) << j;

    // Rows from MESSAGE201 to MESSAGE21c.
    for (int row = 0; row < SLG_MESSAGE_ROWS; row++)
    {
        const SlgMessageRowLines& r = set.rows[row];
        EXPECT_EQ(r.nValue1, row + 1);
        ASSERT_EQ(r.nLines, 1 + row % 3) << row;
        EXPECT_EQ(std::string(r.lines[0].szText1), "m2r" + std::to_string(row) + "k0");
    }
    EXPECT_STREQ(set.rows[27].lines[0].szText1, "m2r27k0");

    ASSERT_EQ(set.nNumbers, 4);
    EXPECT_STREQ(set.szNumberNames[0], "alpha");
    EXPECT_EQ(set.nNumberValues[0], 12);
    EXPECT_STREQ(set.szNumberNames[1], "beta");
    // A name without a value gets 255, an empty value gets 0, and an entry missing up to the count
    // gets the name "NULL" with 255.
    EXPECT_EQ(set.nNumberValues[1], 255);
    EXPECT_STREQ(set.szNumberNames[2], "gamma");
    EXPECT_EQ(set.nNumberValues[2], 0);
    EXPECT_STREQ(set.szNumberNames[3], "NULL");
    EXPECT_EQ(set.nNumberValues[3], 255);

    // The iterator serves the next set from the start.
    EXPECT_EQ(Call(), 0);
    EXPECT_TRUE(m_it.IsActive());
}

// Each case writes keys 7 and 8 and a heroine, and checks the adjusted values, clamped to 0..1,
// and the mood used for the images and rows; in these cases the mood is s + 2, with 2 when there
// is no heroine.
TEST_F(SlgMessageSetTest, HeroineAdjustsThePilotValuesAndPicksTheMood)
{
    const struct
    {
        int heroine; // key 14
        const char* key7;
        const char* key8;
        float value7, value8;
        int mood;
    } cases[] = {
        // h 20, s 2: (0.5 + 0.2 + 0.8) / 2 and (0.5 + 0.1 + 0.9) / 2.
        {3, "0.5", "0.5", 0.75f, 0.75f, 4},
        // Above 1 becomes 1.
        {3, "1.5", "1.5", 1.0f, 1.0f, 4},
        // h 0, s -2: (0.1 - 0.8) / 2 below 0 becomes 0; (0.1 + 0.1) / 2.
        {5, "0.1", "0.1", 0.0f, 0.1f, 0},
        // h 5, s -1: (0.5 + 0.05 - 0.4) / 2 and (0.5 + 0.025 + 0.3) / 2.
        {2, "0.5", "0.5", 0.075f, 0.4125f, 1},
        // No heroine.
        {0, "0.5", "0.5", 0.5f, 0.5f, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.heroine);
        m_keys = SetKeys(c.heroine);
        m_keys[7] = c.key7;
        m_keys[8] = c.key8;
        Write();
        int result = 0;
        EXPECT_EQ(Run(result), kCalls);
        ASSERT_EQ(result, E_FAIL);
        EXPECT_NEAR(m_set->fPilot7, c.value7, 1e-5f);
        EXPECT_NEAR(m_set->fPilot8, c.value8, 1e-5f);
        // The default depth uses the even key of each pair, so mood 4 gives face key 28 and
        // machine info key 38.
        EXPECT_EQ(m_set->szFace, Path(20 + 2 * c.mood));
        EXPECT_EQ(m_set->szMachineInfo, Path(30 + 2 * c.mood));
        EXPECT_EQ(std::string(m_set->rows[27].lines[0].szText1), "m" + std::to_string(c.mood) + "r27k0");
        // Keys 5 and 6 are never adjusted; 10 to 13 follow the first rule.
        EXPECT_FLOAT_EQ(m_set->fPilot5, 0.25f);
        // Only heroine 3 checks keys 13 and 10: key 13 is (0.7 + 0.2 + 0.8) / 2 = 0.85.
        if (c.heroine == 3)
        {
            EXPECT_NEAR(m_set->fPilot13, 0.85f, 1e-5f);
            EXPECT_NEAR(m_set->fPilot10, (0.3f + 0.2f + 0.8f) * 0.5f, 1e-5f);
        }
    }
}

TEST_F(SlgMessageSetTest, UnknownHeroineOrStandingIsNotApplied)
{
    // Slot 0 gets standing 3, so heroine "1" tests an unknown standing, while 6, -1 and 99 are
    // heroines outside the table; the values stay as written and mood 2 gives face key 24.
    m_second[0] = 3;
    for (const char* heroine : {"6", "-1", "99", "1"})
    {
        SCOPED_TRACE(heroine);
        m_keys[14] = heroine;
        Write();
        int result = 0;
        EXPECT_EQ(Run(result), kCalls);
        ASSERT_EQ(result, E_FAIL);
        EXPECT_FLOAT_EQ(m_set->fPilot7, 0.5f);
        EXPECT_FLOAT_EQ(m_set->fPilot8, 0.5f);
        EXPECT_EQ(m_set->szFace, Path(24));
    }
}

// Each case drops or replaces one key, and the read must end with -1 on the listed call and leave
// the iterator inactive.
TEST_F(SlgMessageSetTest, MissingRequiredKeyFailsTheSet)
{
    // A pilot name of exactly SLG_PILOT_NAME characters is one of the refused values.
    const std::string longName(SLG_PILOT_NAME, 'n');
    const struct
    {
        int key;
        const char* value; // nullptr: dropped
        int call;          // the call that fails
    } cases[] = {
        {slgkey::messageset::kSymbol, nullptr, 1},
        {slgkey::messageset::kSymbol, "MS1004", 1},
        {slgkey::messageset::kPilotName, nullptr, 1},
        {slgkey::messageset::kPilotName, longName.c_str(), 1},
        {slgkey::messageset::kPowerBase, nullptr, 1},
        {slgkey::messageset::kPilotValues[0], nullptr, 1},
        {slgkey::messageset::kPilotValues[3], "0.123456", 1},
        {slgkey::messageset::kPilotValues[7], nullptr, 1},
        {slgkey::messageset::kStatusFaces + 4, nullptr, 2},
        {slgkey::messageset::kMachineInfoFaces + 4, nullptr, 3},
        {slgkey::messageset::kMachineInfoCaption, nullptr, 4},
        {slgkey::messageset::kWindowFaces + 38, nullptr, 5},
        {slgkey::messageset::kWindowFaces + 20, "..\\x.dds", 5},
        {slgkey::messageset::kLinesTable, nullptr, 6},
        {slgkey::messageset::kLinesTable, "none.tbl", 6},
        {slgkey::messageset::kNamedNumberCount, "129", 7},
        {slgkey::messageset::kNamedNumberCount, "-1", 7},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "key " << c.key);
        m_keys = SetKeys();
        if (c.value)
            m_keys[c.key] = c.value;
        else
            m_keys.erase(c.key);
        Write();
        int result = 0;
        const int calls = Run(result);
        EXPECT_EQ(result, -1);
        // Sub-steps 1 to 5 take one call each, the MESSAGE rows 29; key 99 fails on the call after them.
        EXPECT_EQ(calls, c.call <= 6 ? c.call : kCalls);
        EXPECT_FALSE(m_it.IsActive());
    }
}

// An unknown section fails on the first call; once the file is removed, a new cache is made so the
// second read starts from an empty cache.
TEST_F(SlgMessageSetTest, MissingTableOrSectionFails)
{
    Write();
    int result = 0;
    EXPECT_EQ(Run(result, "MS1005"), 1);
    EXPECT_EQ(result, -1);
    std::filesystem::remove(m_dir.File("sets.tbl"));
    m_cache = std::make_unique<CSlgLoadCache>(nullptr);
    EXPECT_EQ(Run(result), 1);
    EXPECT_EQ(result, -1);
}

// "null" in any case is stored as "NULL" and is not joined to the folder prefix.
TEST_F(SlgMessageSetTest, NullImagesAreKeptAndNotJoined)
{
    m_keys[24] = "null";
    m_keys[44] = "NULL";
    Write();
    int result = 0;
    EXPECT_EQ(Run(result), kCalls);
    EXPECT_EQ(result, E_FAIL);
    EXPECT_STREQ(m_set->szFace, "NULL");
    EXPECT_STREQ(m_set->szMessageImages[2], "NULL");
}

// The row whose section is missing keeps the values set before the read, while the next row is
// still read: row 6 gets 7.
TEST_F(SlgMessageSetTest, MissingMessageSectionLeavesItsRowUnchanged)
{
    // MESSAGE206 (row 5 of mood 2) is not in the table.
    for (auto it = m_lines.sections.begin(); it != m_lines.sections.end(); ++it)
        if (it->name == "MESSAGE206")
        {
            m_lines.sections.erase(it);
            break;
        }
    Write();
    m_set->rows[5].nValue1 = 77;
    m_set->rows[5].nLines = 2;
    int result = 0;
    EXPECT_EQ(Run(result), kCalls);
    EXPECT_EQ(result, E_FAIL);
    EXPECT_EQ(m_set->rows[5].nValue1, 77);
    EXPECT_EQ(m_set->rows[5].nLines, 2);
    EXPECT_EQ(m_set->rows[6].nValue1, 7);
}

// Sections are addressed by their order of creation: 0 Paths, 3 MachineInfo, 8 UnitStatus, 11
// Message.
TEST_F(SlgMessageSetTest, UiFoldersPrefixTheImagesAndTheMessageTable)
{
    datakit::IdxTable ui;
    for (const char* name : {"Paths", "Radar", "Console", "MachineInfo", "MapInfo", "ShortCut", "RMenu",
                             "Cursor", "UnitStatus", "TimeFont", "SLGTexture", "Message"})
        ui.Section(name);
    // Paths #21 prefixes the lines table; moving lines.tbl into msg means the rows load only
    // through this prefix, which the check on rows[0] confirms.
    ui.sections[0].lines = {{"#21", "msg\\"}};
    ui.sections[3].lines = {{"#1", "mi\\"}};
    ui.sections[8].lines = {{"#1", "us\\"}};
    ui.sections[11].lines = {{"#1", "mw\\"}};
    WriteText(m_dir.File("ui.tbl"), datakit::WriteIdxText(ui));
    m_world.Services().SetUiPaths(new CSlgUiPaths(m_world.m_szDataPrefix, m_dir.File("ui.tbl").c_str()));
    Write();
    std::filesystem::create_directories(m_dir.File("msg"));
    std::filesystem::rename(m_dir.File("lines.tbl"), m_dir.File("msg/lines.tbl"));

    int result = 0;
    EXPECT_EQ(Run(result), kCalls);
    EXPECT_EQ(result, E_FAIL);
    const std::string prefix = m_dir.Folder();
    EXPECT_EQ(m_set->szFace, prefix + "us\\" + Image(24));
    EXPECT_EQ(m_set->szMachineInfo, prefix + "mi\\" + Image(34));
    EXPECT_EQ(m_set->szMachineInfo2, prefix + "mi\\" + Image(92));
    EXPECT_EQ(m_set->szMessageImages[0], prefix + "mw\\" + Image(40));
    EXPECT_EQ(m_set->rows[0].nLines, 1);
    // The test deletes the UI paths it created and clears the pointer so the world does not keep
    // it after the test.
    delete m_world.Services().UiPaths();
    m_world.Services().SetUiPaths(nullptr);
}

TEST_F(SlgMessageSetTest, ImagesArePreloadedIntoTheWorldCache)
{
    // The cache must exist before the read; only keys 24 and 40 have files on disk, and those are
    // the only two preload names expected.
    ASSERT_EQ(m_world.CreateImageCache(), 0);
    WriteText(m_dir.File(Image(24)), "face");
    WriteText(m_dir.File(Image(40)), "window");
    Write();
    int result = 0;
    EXPECT_EQ(Run(result), kCalls);
    EXPECT_EQ(result, E_FAIL);
    int preloaded = 0;
    for (int i = 0; i < SLG_IMAGE_CACHE; i++)
        if (m_world.m_ppPreloadNames[i][0])
        {
            preloaded++;
            EXPECT_TRUE(Path(24) == m_world.m_ppPreloadNames[i] || Path(40) == m_world.m_ppPreloadNames[i]);
        }
    EXPECT_EQ(preloaded, 2);
}

// ---------------------------------------------------------------------------------------------------------
// ReadMessageLines

class SlgMessageLinesTest : public ::testing::Test
{
protected:
    // ReadMessageLines is tested directly against an index text table opened with CIdxRead.
    void SetUp() override
    {
        m_set = std::make_unique<SlgMessageSet>();
        std::memset(m_set.get(), 0, sizeof *m_set);
    }
    void Open(const datakit::IdxTable& table)
    {
        WriteText(m_dir.File("lines.tbl"), datakit::WriteIdxText(table));
        // Open returns a positive value when the table was read.
        ASSERT_GT(m_table.Open(m_dir.File("lines.tbl").c_str()), 0);
    }

    TempDir m_dir;
    CIdxRead m_table;
    std::unique_ptr<SlgMessageSet> m_set;
};

// Lines(2, 3, 3) is MESSAGE204: value 1 is 4, "50" reads as 0.5, and colour 1, 2, 3 becomes
// 0xFF010203; a return of 1 means the row was read.
TEST_F(SlgMessageLinesTest, RowValuesColourAndLines)
{
    datakit::IdxTable table;
    table.sections.push_back(Lines(2, 3, 3));
    Open(table);
    ASSERT_EQ(ReadMessageLines(m_table, "MESSAGE204", 3, *m_set), 1);
    const SlgMessageRowLines& row = m_set->rows[3];
    EXPECT_EQ(row.nValue1, 4);
    EXPECT_FLOAT_EQ(row.fValue2, 0.5f);
    EXPECT_EQ(row.dwColor, 0xFF010203u);
    ASSERT_EQ(row.nLines, 3);
    // First number 0: said once; 1: may repeat.
    EXPECT_EQ(row.lines[0].nState, 1);
    EXPECT_EQ(row.lines[1].nState, 0);
    EXPECT_EQ(row.lines[2].nFace, 3);
    EXPECT_EQ(row.lines[2].nVoice, 2);
    EXPECT_FLOAT_EQ(row.lines[2].fWeight, 0.25f);
    EXPECT_EQ(row.lines[2].nValue, 0x300);
    EXPECT_STREQ(row.lines[2].szText1, "m2r3k2");
    EXPECT_STREQ(row.lines[0].szText2, "second0");
    EXPECT_STREQ(row.lines[1].szText2, "");
    // No section stays selected.
    EXPECT_EQ(m_table.GetStrFromIdx(3), nullptr);
}

TEST_F(SlgMessageLinesTest, LineCountIsTheLinesActuallyRead)
{
    datakit::IdxTable table;
    table.sections.push_back(Lines(2, 0, 4));
    auto& lines = table.sections[0].lines;
    // Line 2's first text is missing.
    for (auto it = lines.begin(); it != lines.end(); ++it)
        if (it->key == "#31")
        {
            lines.erase(it);
            break;
        }
    table.sections.push_back(Lines(2, 1, 3));
    // Line 1's numbers are missing.
    auto& second = table.sections[1].lines;
    for (auto it = second.begin(); it != second.end(); ++it)
        if (it->key == "#20")
        {
            second.erase(it);
            break;
        }
    Open(table);
    ASSERT_EQ(ReadMessageLines(m_table, "MESSAGE201", 0, *m_set), 1);
    EXPECT_EQ(m_set->rows[0].nLines, 2);
    ASSERT_EQ(ReadMessageLines(m_table, "MESSAGE202", 1, *m_set), 1);
    EXPECT_EQ(m_set->rows[1].nLines, 1);
}

// SLG_MESSAGE_LINES is still accepted; one more, -1, a row outside 0..SLG_MESSAGE_ROWS - 1 or an
// absent section returns 0, and nValue1 keeps its preset 9.
TEST_F(SlgMessageLinesTest, CountsBeyondTheRecordAndBadRowsAreRefused)
{
    datakit::IdxTable table;
    table.sections.push_back(Lines(2, 0, 2));
    table.sections.push_back(Lines(2, 1, SLG_MESSAGE_LINES));
    datakit::IdxSection over = Lines(2, 2, 1);
    // Entry 2 is the line count, the third key added by Lines.
    over.lines[2].value = std::to_string(SLG_MESSAGE_LINES + 1);
    table.sections.push_back(over);
    datakit::IdxSection negative = Lines(2, 3, 1);
    negative.lines[2].value = "-1";
    table.sections.push_back(negative);
    Open(table);

    EXPECT_EQ(ReadMessageLines(m_table, "MESSAGE202", 1, *m_set), 1);
    EXPECT_EQ(m_set->rows[1].nLines, SLG_MESSAGE_LINES);

    m_set->rows[2].nValue1 = 9;
    EXPECT_EQ(ReadMessageLines(m_table, "MESSAGE203", 2, *m_set), 0);
    EXPECT_EQ(m_set->rows[2].nValue1, 9);
    EXPECT_EQ(m_set->rows[2].nLines, 0);
    EXPECT_EQ(ReadMessageLines(m_table, "MESSAGE204", 2, *m_set), 0);
    EXPECT_EQ(m_set->rows[2].nValue1, 9);

    EXPECT_EQ(ReadMessageLines(m_table, "MESSAGE201", -1, *m_set), 0);
    EXPECT_EQ(ReadMessageLines(m_table, "MESSAGE201", SLG_MESSAGE_ROWS, *m_set), 0);
    EXPECT_EQ(ReadMessageLines(m_table, "MESSAGE2ff", 0, *m_set), 0);
    EXPECT_EQ(m_set->rows[0].nLines, 0);
}

} // namespace
