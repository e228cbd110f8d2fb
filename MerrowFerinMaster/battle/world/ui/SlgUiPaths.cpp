/*
 * Turns the battle UI index table into a flat array of fixed-size texts, one per section row, read
 * once when the object is built. kLayout lists each section's rows as runs, and a row's stored
 * position is the count of texts in all earlier sections (plus one unused slot after MachineInfo)
 * plus its offset inside the section's runs. The constructor visits the sections in kFillOrder,
 * and ReadSection stores each row either as written or as prefix + folder + file name. The folder
 * comes from the section's own row 1, which its first run fills before the rows that use it, or,
 * for BossMarker, from Paths texts that are filled earlier in the order.
 */
#include "battle/world/ui/SlgUiPaths.h"

#include "battle/world/SlgPathRules.h"

#include "OrnBase/CIdxRead.h"
#include "OrnBase/CLog.h"

#include "SlgKeys.h"

#include <cstring>

namespace {

// Inclusive range of table row numbers.
struct tagRowRun
{
    int first;
    int last;
};

// Only the first runCount entries of runs are used.
struct tagSectionLayout
{
    const char* name;
    tagRowRun runs[8];
    int runCount;
};

// Stored order of the texts, section by section; the runs a user steps through by index stay consecutive.
const tagSectionLayout kLayout[SLGUI_SECTIONS] = {
    {"Console", {{1, 1}, {2, 12}, {27, 27}, {13, 13}, {14, 14}, {26, 26}, {15, 25}}, 7},
    {"MachineInfo", {{1, 1}, {2, 4}, {8, 13}, {100, 106}, {20, 50}}, 5},
    {"MapInfo", {{1, 1}, {2, 9}}, 2},
    {"ShortCut", {{1, 1}, {100, 159}, {5, 7}}, 3},
    {"RMenu", {{1, 1}, {5, 6}, {10, 59}, {2, 2}}, 4},
    {"Cursor", {{1, 1}, {10, 19}}, 2},
    {"UnitStatus", {{1, 1}, {10, 23}}, 2},
    {"TimeFont", {{1, 1}, {5, 6}, {10, 19}}, 3},
    {"SLGTexture", {{1, 1}, {2, 3}}, 2},
    {"Message", {{1, 1}, {5, 8}}, 2},
    {"Radar", {{1, 1}, {2, 8}}, 2},
    {"BossMarker", {{2, 3}, {10, 13}}, 2},
    {"Font", {{1, 1}, {2, 11}}, 2},
    {"Paths", {{10, 13}, {20, 27}}, 2},
    {"Tutorials", {{1, 1}}, 1},
};

// One text between the MachineInfo run and the MapInfo folder has never been filled; it keeps its place.
constexpr int kGapAfter = SLGUI_MACHINEINFO;

// Paths comes first because BossMarker's rows take their folders from Paths texts; reading stops
// at the first missing section, so this order also decides which sections are lost.
const SlgUiSection kFillOrder[] = {
    SLGUI_PATHS,      SLGUI_RADAR,   SLGUI_CONSOLE,    SLGUI_MACHINEINFO, SLGUI_MAPINFO,
    SLGUI_SHORTCUT,   SLGUI_RMENU,   SLGUI_CURSOR,     SLGUI_UNITSTATUS,  SLGUI_TIMEFONT,
    SLGUI_SLGTEXTURE, SLGUI_MESSAGE, SLGUI_BOSSMARKER, SLGUI_FONT,        SLGUI_TUTORIALS,
};

// Inclusive, so {2, 12} holds 11 rows.
int RunLength(const tagRowRun& run)
{
    return run.last - run.first + 1;
}

// Example: Console holds 27 texts, so MachineInfo starts at 27; MachineInfo holds 48, and the gap
// adds one, so MapInfo starts at 76. All sections together hold 288 texts, which is kTexts.
int SectionStart(SlgUiSection section)
{
    int at = 0;
    for (int s = 0; s < section; ++s)
    {
        for (int r = 0; r < kLayout[s].runCount; ++r)
            at += RunLength(kLayout[s].runs[r]);
        // The gap is counted after MachineInfo's own texts, so every section from MapInfo onward
        // moves up by one.
        if (s == kGapAfter)
            ++at;
    }
    return at;
}

// These three sections have no row 1 holding a folder.
bool HasFolderRow(SlgUiSection section)
{
    return section != SLGUI_PATHS && section != SLGUI_BOSSMARKER && section != SLGUI_TUTORIALS;
}

// Rows stored exactly as the table gives them, without prefix or folder.
bool IsRaw(SlgUiSection section, int row)
{
    return section == SLGUI_PATHS || section == SLGUI_TUTORIALS || (section == SLGUI_RMENU && row == 2) ||
           (row == 1 && HasFolderRow(section));
}

} // namespace

CSlgUiPaths::CSlgUiPaths(const char* dataPrefix, const char* tablePath)
{
    // Every text starts empty, so a row that is never read returns "".
    std::memset(m_szText, 0, sizeof m_szText);
    m_szPrefix[0] = '\0';
    if (dataPrefix == nullptr)
        dataPrefix = "";
    // The prefix plus its terminator must fit the buffer; a longer prefix leaves all texts empty.
    if (std::strlen(dataPrefix) >= sizeof m_szPrefix)
    {
        LogFailure("CSlgUiPaths", "data prefix longer than %d characters; no path is read", kTextSize - 1);
        return;
    }
    std::strcpy(m_szPrefix, dataPrefix);

    CIdxRead table;
    if (tablePath == nullptr || table.Open(tablePath) == 0)
    {
        LogFailure("CSlgUiPaths", "battle UI table %s not read", tablePath != nullptr ? tablePath : "(none)");
        return;
    }
    for (SlgUiSection section : kFillOrder)
    {
        // The sections still to come in kFillOrder stay empty.
        if (!table.OpenSection(kLayout[section].name))
        {
            LogFailure("CSlgUiPaths", "%s: no section %s; it and the sections after it are not read",
                       tablePath, kLayout[section].name);
            break;
        }
        ReadSection(table, section);
        table.CloseSection();
    }
    table.Close();
}

// Example: Console row 27 lies in the third run, after 1 + 11 texts, so its position is 12; row 0
// matches no run and gives -1.
int CSlgUiPaths::Position(SlgUiSection section, int row)
{
    if (section < 0 || section >= SLGUI_SECTIONS)
        return -1;
    int at = SectionStart(section);
    const tagSectionLayout& layout = kLayout[section];
    for (int r = 0; r < layout.runCount; ++r)
    {
        const tagRowRun& run = layout.runs[r];
        if (row >= run.first && row <= run.last)
            return at + row - run.first;
        at += RunLength(run);
    }
    return -1;
}

const char* CSlgUiPaths::Get(SlgUiSection section, int row) const
{
    return GetText(Position(section, row));
}

void CSlgUiPaths::ReadPath(const CIdxRead& table, const char* folder, char* dest, int row) const
{
    dest[0] = '\0';
    char name[kNameSize];
    // A missing row leaves dest empty.
    if (!table.GetStrFromIdx(row, name, sizeof name))
        return;
    // Both parts are checked by LeavesDataFolder before anything is joined.
    if (LeavesDataFolder(folder) || LeavesDataFolder(name))
    {
        LogFailure("CSlgUiPaths", "row %d: %s%s leaves the data folder; left empty", row, folder, name);
        return;
    }
    const size_t prefix = std::strlen(m_szPrefix);
    const size_t folderLength = std::strlen(folder);
    const size_t nameLength = std::strlen(name);
    // A path cut short would open some other file; an empty one fails plainly.
    if (prefix + folderLength + nameLength >= static_cast<size_t>(kTextSize))
    {
        LogFailure("CSlgUiPaths", "row %d: %s%s%s is longer than %d characters; left empty", row, m_szPrefix,
                   folder, name, kTextSize - 1);
        return;
    }
    // The total plus terminator must fit kTextSize: 260 characters are stored, 261 are refused.
    std::memcpy(dest, m_szPrefix, prefix);
    std::memcpy(dest + prefix, folder, folderLength);
    // nameLength + 1 also copies the name's terminator, which ends the joined text.
    std::memcpy(dest + prefix + folderLength, name, nameLength + 1);
}

void CSlgUiPaths::ReadRaw(const CIdxRead& table, SlgUiSection section, int row)
{
    // row comes from the layout's runs, so Position never gives -1 here.
    char* dest = m_szText[Position(section, row)];
    // A value of 260 characters or more does not fit the read and leaves the text empty.
    if (table.GetStrFromIdx(row, dest, kTextSize - 1) && LeavesDataFolder(dest))
    {
        LogFailure("CSlgUiPaths", "row %d: %s leaves the data folder; left empty", row, dest);
        dest[0] = '\0';
    }
}

void CSlgUiPaths::ReadSection(const CIdxRead& table, SlgUiSection section)
{
    const tagSectionLayout& layout = kLayout[section];
    for (int r = 0; r < layout.runCount; ++r)
    {
        for (int row = layout.runs[r].first; row <= layout.runs[r].last; ++row)
        {
            if (IsRaw(section, row))
            {
                ReadRaw(table, section, row);
                continue;
            }
            const char* folder = "";
            // Row kMarkers + 1 takes the mark-picture folder from Paths; every other BossMarker
            // row takes the unit-picture folder.
            if (section == SLGUI_BOSSMARKER)
                folder = Get(SLGUI_PATHS, row == slgkey::uipath::bossmarker::kMarkers + 1
                                              ? slgkey::uipath::paths::kMarkPictures
                                              : slgkey::uipath::paths::kUnitPictures);
            else
                folder = Get(section, slgkey::uipath::kFolder);
            ReadPath(table, folder, m_szText[Position(section, row)], row);
        }
    }
}
