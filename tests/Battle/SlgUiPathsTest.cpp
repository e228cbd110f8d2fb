// The battle UI path table over tables written here: where each row is stored, joined and raw texts, the
// folders of BossMarker, reading stopping at a missing section, and rows that leave their text empty.
#include "battle/world/ui/SlgUiPaths.h"

#include "TempDir.h"
#include "datakit/IdxWriter.h"

#include "SlgKeys.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

namespace {

// Indexed by SlgUiSection value, so kNames[s] is the section name written for and looked up by
// section s.
const char* const kNames[SLGUI_SECTIONS] = {"Console", "MachineInfo", "MapInfo",  "ShortCut",   "RMenu",
                                            "Cursor",  "UnitStatus",  "TimeFont", "SLGTexture", "Message",
                                            "Radar",   "BossMarker",  "Font",     "Paths",      "Tutorials"};

// Table folders are written with backslashes: a slash ends a value of the text form.
// Every row 1..200 a section could hold that the table keeps.
std::vector<int> KeptRows(SlgUiSection section)
{
    std::vector<int> rows;
    // Position returns -1 for a row the table does not keep, so only kept rows are collected.
    for (int row = 0; row <= 200; ++row)
        if (CSlgUiPaths::Position(section, row) >= 0)
            rows.push_back(row);
    return rows;
}

std::string FileName(int row)
{
    // For example, row 3 gives "f3.dds".
    return "f" + std::to_string(row) + ".dds";
}

std::string Folder(int section)
{
    // For example, section 0 gives "ui0\\", ending in a backslash so that a file name can be
    // appended to it.
    return "ui" + std::to_string(section) + "\\";
}

// Writes every section except the one numbered without (-1 keeps all), with a line "#row" for each
// kept row. Paths rows hold folders such as "p20\\". Tutorials rows and RMenu row 2 hold raw
// names. Row 1 of every other section except BossMarker holds the section's folder, and the
// remaining rows hold file names.
datakit::IdxTable FullTable(int without = -1)
{
    datakit::IdxTable table;
    for (int s = 0; s < SLGUI_SECTIONS; ++s)
    {
        if (s == without)
            continue;
        datakit::IdxSection& section = table.Section(kNames[s]);
        for (int row : KeptRows(static_cast<SlgUiSection>(s)))
        {
            std::string value = FileName(row);
            if (s == SLGUI_PATHS)
                value = "p" + std::to_string(row) + "\\";
            else if (s == SLGUI_TUTORIALS || (s == SLGUI_RMENU && row == 2))
                value = "raw" + std::to_string(row) + ".tbl";
            else if (row == 1 && s != SLGUI_BOSSMARKER)
                value = Folder(s);
            section.lines.push_back({"#" + std::to_string(row), value});
        }
    }
    return table;
}

class SlgUiPathsTest : public ::testing::Test
{
protected:
    // Each call rewrites the same ui.tbl, so an object built earlier keeps what it read before.
    std::unique_ptr<CSlgUiPaths> Load(const datakit::IdxTable& table, const std::string& prefix = "data\\")
    {
        const std::string path = m_dir.File("ui.tbl");
        WriteText(path, datakit::WriteIdxText(table));
        return std::make_unique<CSlgUiPaths>(prefix.c_str(), path.c_str());
    }

    TempDir m_dir;
};

TEST_F(SlgUiPathsTest, RowsTakeTheirFixedPlaces)
{
    // Each kept row must get its own slot; a second row mapped to a slot already used makes insert
    // return false.
    std::set<int> used;
    for (int s = 0; s < SLGUI_SECTIONS; ++s)
        for (int row : KeptRows(static_cast<SlgUiSection>(s)))
            EXPECT_TRUE(used.insert(CSlgUiPaths::Position(static_cast<SlgUiSection>(s), row)).second);
    // All slots up to kTexts - 1 are filled except the one gap checked below.
    EXPECT_EQ(used.size(), 287u);
    EXPECT_EQ(*used.rbegin(), CSlgUiPaths::kTexts - 1);
    // The one text never filled lies between the MachineInfo run and the MapInfo folder.
    const int gap = CSlgUiPaths::Position(SLGUI_MACHINEINFO, 50) + 1;
    EXPECT_EQ(used.count(gap), 0u);
    EXPECT_EQ(CSlgUiPaths::Position(SLGUI_MAPINFO, slgkey::uipath::kFolder), gap + 1);

    // Console rows 27 and 26 are slotted out of order, just after rows 12 and 14.
    EXPECT_EQ(CSlgUiPaths::Position(SLGUI_CONSOLE, 27), CSlgUiPaths::Position(SLGUI_CONSOLE, 12) + 1);
    EXPECT_EQ(CSlgUiPaths::Position(SLGUI_CONSOLE, 13), CSlgUiPaths::Position(SLGUI_CONSOLE, 27) + 1);
    EXPECT_EQ(CSlgUiPaths::Position(SLGUI_CONSOLE, 26), CSlgUiPaths::Position(SLGUI_CONSOLE, 14) + 1);
    EXPECT_EQ(CSlgUiPaths::Position(SLGUI_CONSOLE, 15), CSlgUiPaths::Position(SLGUI_CONSOLE, 26) + 1);
    EXPECT_EQ(CSlgUiPaths::Position(SLGUI_RMENU, slgkey::uipath::rmenu::kTable),
              CSlgUiPaths::Position(SLGUI_RMENU, 59) + 1);
    // ShortCut row 5 comes after row 159, not after row 4.
    EXPECT_EQ(CSlgUiPaths::Position(SLGUI_SHORTCUT, 5), CSlgUiPaths::Position(SLGUI_SHORTCUT, 159) + 1);
    EXPECT_EQ(CSlgUiPaths::Position(SLGUI_CONSOLE, slgkey::uipath::kFolder), 0);
    EXPECT_EQ(CSlgUiPaths::Position(SLGUI_TUTORIALS, slgkey::uipath::kFolder), CSlgUiPaths::kTexts - 1);
    // MachineInfo row 5 is not kept, and BossMarker has no folder row of its own.
    EXPECT_EQ(CSlgUiPaths::Position(SLGUI_MACHINEINFO, 5), -1);
    EXPECT_EQ(CSlgUiPaths::Position(SLGUI_BOSSMARKER, slgkey::uipath::kFolder), -1);
}

TEST_F(SlgUiPathsTest, FullTableGivesJoinedAndRawTexts)
{
    auto paths = Load(FullTable());
    for (int s = 0; s < SLGUI_SECTIONS; ++s)
    {
        const auto section = static_cast<SlgUiSection>(s);
        for (int row : KeptRows(section))
        {
            std::string expected = "data\\" + Folder(s) + FileName(row);
            if (s == SLGUI_PATHS)
                expected = "p" + std::to_string(row) + "\\";
            else if (s == SLGUI_TUTORIALS || (s == SLGUI_RMENU && row == 2))
                expected = "raw" + std::to_string(row) + ".tbl";
            else if (s == SLGUI_BOSSMARKER)
                expected = "data\\p" + std::string(row == 3 ? "12\\" : "11\\") + FileName(row);
            else if (row == 1)
                expected = Folder(s);
            EXPECT_EQ(paths->Get(section, row), expected) << kNames[s] << " " << row;
        }
    }
    // A row the table does not keep, and the gap slot, both read back as empty strings rather than
    // null.
    EXPECT_STREQ(paths->Get(SLGUI_CONSOLE, 28), "");
    EXPECT_STREQ(paths->GetText(CSlgUiPaths::Position(SLGUI_MACHINEINFO, 50) + 1), "");
}

TEST_F(SlgUiPathsTest, ReadingStopsAtTheFirstMissingSection)
{
    auto paths = Load(FullTable(SLGUI_FONT));
    // With Font missing, Font and the Tutorials section after it stay empty, while Console and
    // BossMarker are still read.
    EXPECT_STREQ(paths->Get(SLGUI_FONT, slgkey::uipath::kFolder), "");
    EXPECT_STREQ(paths->Get(SLGUI_FONT, slgkey::uipath::font::kDigits), "");
    EXPECT_STREQ(paths->Get(SLGUI_TUTORIALS, slgkey::uipath::kFolder), "");
    EXPECT_STREQ(paths->Get(SLGUI_BOSSMARKER, slgkey::uipath::bossmarker::kCornerMarks + 3),
                 "data\\p11\\f13.dds");
    EXPECT_STREQ(paths->Get(SLGUI_CONSOLE, 2), "data\\ui0\\f2.dds");

    // Without Paths nothing at all is read.
    auto none = Load(FullTable(SLGUI_PATHS));
    // Every slot is checked, so a single text read without Paths would fail here.
    for (int i = 0; i < CSlgUiPaths::kTexts; ++i)
        ASSERT_STREQ(none->GetText(i), "") << i;

    // A table file that does not exist leaves every text empty.
    auto missing = std::make_unique<CSlgUiPaths>("data/", m_dir.File("absent.tbl").c_str());
    EXPECT_STREQ(missing->Get(SLGUI_PATHS, slgkey::uipath::paths::kUnitModels), "");
}

TEST_F(SlgUiPathsTest, RowsThatDoNotFitLeaveTheirTextEmpty)
{
    datakit::IdxTable table = FullTable();
    // Replaces the value of line "#row" in the named section of the table already built.
    auto setRow = [&](SlgUiSection s, int row, const std::string& value) {
        for (auto& section : table.sections)
            if (section.name == kNames[s])
                for (auto& line : section.lines)
                    if (line.key == "#" + std::to_string(row))
                        line.value = value;
    };
    setRow(SLGUI_CONSOLE, 2, std::string(15, 'a')); // fits the 16-character name buffer
    setRow(SLGUI_CONSOLE, 3, std::string(16, 'b')); // no room for its end: empty, not cut
    setRow(SLGUI_RADAR, 1, std::string(259, 'r'));  // a folder that fits, joined paths that do not
    setRow(SLGUI_PATHS, 20, std::string(260, 'p')); // a raw text too long for its read
    auto paths = Load(table);
    EXPECT_EQ(paths->Get(SLGUI_CONSOLE, 2), "data\\ui0\\" + std::string(15, 'a'));
    EXPECT_STREQ(paths->Get(SLGUI_CONSOLE, 3), "");
    // A row that does not fit empties only itself; the row after it is still read.
    EXPECT_STREQ(paths->Get(SLGUI_CONSOLE, 4), "data\\ui0\\f4.dds");
    EXPECT_EQ(paths->Get(SLGUI_RADAR, slgkey::uipath::kFolder), std::string(259, 'r'));
    // Prefix plus a 259-character folder plus a file name cannot fit, so Radar's joined rows are
    // empty while the folder alone is kept.
    EXPECT_STREQ(paths->Get(SLGUI_RADAR, 2), "");
    EXPECT_STREQ(paths->Get(SLGUI_PATHS, slgkey::uipath::paths::kUnitTables), "");
    // The Paths row after the over-long one keeps its value.
    EXPECT_STREQ(paths->Get(SLGUI_PATHS, slgkey::uipath::paths::kMessageTables), "p21\\");
}

TEST_F(SlgUiPathsTest, NamesThatLeaveTheDataFolderLeaveTheirTextEmpty)
{
    datakit::IdxTable table = FullTable();
    auto setRow = [&](SlgUiSection s, int row, const std::string& value) {
        for (auto& section : table.sections)
            if (section.name == kNames[s])
                for (auto& line : section.lines)
                    if (line.key == "#" + std::to_string(row))
                        line.value = value;
    };
    setRow(SLGUI_CONSOLE, 2, "..\\x.dds");
    setRow(SLGUI_CONSOLE, 3, "a..b.dds"); // dots inside a name are a name
    setRow(SLGUI_RADAR, 1, "ui\\..\\..\\");
    setRow(SLGUI_PATHS, 20, "\\root\\");
    setRow(SLGUI_PATHS, 21, "c:\\data\\");
    auto paths = Load(table);
    // A ".." component anywhere in a name or folder empties the text, as does a Paths folder
    // starting with a backslash or a drive.
    EXPECT_STREQ(paths->Get(SLGUI_CONSOLE, 2), "");
    EXPECT_STREQ(paths->Get(SLGUI_CONSOLE, 3), "data\\ui0\\a..b.dds");
    EXPECT_STREQ(paths->Get(SLGUI_RADAR, slgkey::uipath::kFolder), "");
    EXPECT_STREQ(paths->Get(SLGUI_PATHS, slgkey::uipath::paths::kUnitTables), "");
    EXPECT_STREQ(paths->Get(SLGUI_PATHS, slgkey::uipath::paths::kMessageTables), "");
    // The next Paths row is still read normally.
    EXPECT_STREQ(paths->Get(SLGUI_PATHS, slgkey::uipath::paths::kStage), "p22\\");
}

TEST_F(SlgUiPathsTest, ComesFromTheBattlePool)
{
    // The pool must be set up before new so that the allocation goes through it; a null table path
    // is accepted and simply reads nothing.
    PoolInit();
    CSlgUiPaths* paths = new CSlgUiPaths("data/", nullptr);
    // Too large for any class: the pool's heap fallback serves it.
    EXPECT_EQ(PoolBlockClass(paths), -1);
    delete paths;
    EXPECT_EQ(PoolBlockClass(paths), -2);
    PoolRelease();
}

} // namespace
