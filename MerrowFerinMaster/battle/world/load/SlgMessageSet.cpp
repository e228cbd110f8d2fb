/*
 * Reads one pilot's message set from its section of a message-set table in small sub-steps, one
 * per call, so the loading screen can run between them. ReadMessageSet fetches the table through
 * the load cache and reopens the section on every call, then dispatches on the iterator's step.
 * Five single-call steps read values and images, then come one call per MESSAGE row from a
 * separate table the iterator owns, and a last call for the named numbers. The mood chosen in the
 * values step stays in the iterator and picks the face keys and MESSAGE section names of later
 * steps; completion and failure both reset the iterator.
 */
#include "battle/world/load/SlgMessageSet.h"

#include "battle/world/load/SlgLoadCache.h"
#include "battle/world/ui/SlgUiPaths.h"

#include "SlgKeys.h"

#include "OrnBase/CIdxRead.h"
#include "OrnBase/CLog.h"

#include "platform/com.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

enum
{
    // The sub-steps in the order the reader runs them; 0 is left for an iterator that has not
    // started, and each of the five from STEP_VALUES to STEP_MESSAGE_IMAGES takes one call and
    // advances by one.
    STEP_VALUES = 1,
    STEP_FACE,
    STEP_MACHINE_INFO,
    STEP_MACHINE_INFO2,
    STEP_MESSAGE_IMAGES,
    STEP_LINES,
    STEP_NUMBERS,
};

// Decimals are stored as short texts; a longer one does not fit and counts as missing.
constexpr DWORD kDecimalSize = 8;
// Room for the section's symbol: a symbol longer than seven characters does not fit and fails the
// read.
constexpr DWORD kSymbolSize = 8;

// Offsets added before halving, indexed by mood 0 to 4 (standing -2 to 2); kFirstRule serves the
// five values of the first rule, kSecondRule serves fPilot8.
const float kFirstRule[5] = {-0.8f, -0.4f, 0.0f, 0.4f, 0.8f};
const float kSecondRule[5] = {0.1f, 0.3f, 0.5f, 0.6f, 0.9f};

float Limit01(float v)
{
    return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

// The text is converted with atof, so text that is not a number gives 0 without any failure.
bool ReadDecimal(const CIdxRead& table, const char* section, int key, float& out)
{
    char text[kDecimalSize];
    if (!table.GetStrFromIdx(key, text, sizeof text))
    {
        LogFailure("ReadMessageSet", "%s: key %d missing or longer than %u characters", section, key,
                   static_cast<unsigned>(kDecimalSize - 1));
        return false;
    }
    out = static_cast<float>(std::atof(text));
    return true;
}

const char* UiFolder(const CSlgWorld& world, SlgUiSection section, int row)
{
    return world.Services().UiPath(section, row);
}

// The key's file under folder into dest, preloaded unless it is "NULL"; false (logged) when the key is
// missing or the name is refused.
bool ReadImage(CSlgWorld& world, const CIdxRead& table, const char* section, int key, const char* folder,
               char* dest)
{
    char name[SLG_PATH_SIZE];
    if (!table.GetStrFromIdx(key, name, sizeof name))
    {
        LogFailure("ReadMessageSet", "%s: image key %d missing", section, key);
        return false;
    }
    // When MakeDataPath refuses, the step fails only if dest was left empty; otherwise the image
    // is not preloaded but the step still succeeds.
    if (world.MakeDataPath(dest, folder, name))
        world.PreloadImage(dest);
    else if (dest[0] == '\0')
        return false;
    return true;
}

// Key 14 names the heroine whose standing adjusts the set; her second value also picks the mood's faces
// and MESSAGE sections.
void ApplyHeroine(const CIdxRead& table, const char* section, SlgMessageSet& set, int& mood,
                  const int heroineFirst[SLG_HEROINES], const int heroineSecond[SLG_HEROINES])
{
    // Mood 2 is the neutral index, kept by every early return below.
    mood = 2;
    // The key counts heroines from 1: a value of 0 gives -1, which leaves the values as read.
    const int heroine = table.GetIntFromIdx(slgkey::messageset::kHeroine) - 1;
    if (heroine == -1)
        return;
    if (heroine < 0 || heroine >= SLG_HEROINES || heroineFirst == nullptr || heroineSecond == nullptr)
    {
        LogFailure("ReadMessageSet", "%s: heroine %d unknown; values not adjusted", section, heroine + 1);
        return;
    }
    const int h = heroineFirst[heroine];
    const int s = heroineSecond[heroine];
    if (s < -2 || s > 2)
    {
        LogFailure("ReadMessageSet", "%s: heroine %d standing %d out of range; values not adjusted", section,
                   heroine + 1, s);
        return;
    }
    // Example: standing s = 1 gives mood 3; with h = 10 and fPilot7 = 0.6, fPilot7 becomes (0.6 +
    // 0.1 + 0.4) * 0.5 = 0.55, then clamped to 0..1.
    mood = s + 2;
    for (float* v : {&set.fPilot7, &set.fPilot10, &set.fPilot11, &set.fPilot12, &set.fPilot13})
        *v = Limit01((*v + static_cast<float>(h) * 0.01f + kFirstRule[mood]) * 0.5f);
    // fPilot8 takes half the weight of h: with h = 10, mood 3 and fPilot8 = 0.4 it becomes (0.4 +
    // 0.05 + 0.6) * 0.5 = 0.525.
    set.fPilot8 = Limit01((set.fPilot8 + static_cast<float>(h) * 0.005f + kSecondRule[mood]) * 0.5f);
}

int ReadValues(const CIdxRead& table, const char* section, SlgMessageSet& set, int& mood,
               const int heroineFirst[SLG_HEROINES], const int heroineSecond[SLG_HEROINES])
{
    char symbol[kSymbolSize];
    // A section whose key 1 names any other symbol is refused, so a section cannot be read under
    // another pilot's name.
    if (!table.GetStrFromIdx(slgkey::messageset::kSymbol, symbol, sizeof symbol) ||
        std::strcmp(symbol, section) != 0)
    {
        LogFailure("ReadMessageSet", "%s: key 1 missing or not the section's name", section);
        return -1;
    }
    // The code is parsed from the section name, already checked equal to key 1.
    set.nCode = static_cast<uint16_t>(CSlgWorld::ParseSymbolCode(section));
    if (!table.GetStrFromIdx(slgkey::messageset::kPilotName, set.szPilotName, sizeof set.szPilotName))
    {
        LogFailure("ReadMessageSet", "%s: pilot name missing or longer than %d characters", section,
                   SLG_PILOT_NAME - 1);
        return -1;
    }
    if (!ReadDecimal(table, section, slgkey::messageset::kPowerBase, set.fPowerBase))
        return -1;
    set.nGaugeStart = table.GetIntFromIdx(slgkey::messageset::kGaugeStart);
    const struct
    {
        int key;
        float* value;
    } decimals[] = {{slgkey::messageset::kPilotValues[0], &set.fPilot5},
                    {slgkey::messageset::kPilotValues[1], &set.fPilot6},
                    {slgkey::messageset::kPilotValues[2], &set.fPilot7},
                    {slgkey::messageset::kPilotValues[3], &set.fPilot8},
                    {slgkey::messageset::kPilotValues[4], &set.fPilot10},
                    {slgkey::messageset::kPilotValues[5], &set.fPilot11},
                    {slgkey::messageset::kPilotValues[6], &set.fPilot12},
                    {slgkey::messageset::kPilotValues[7], &set.fPilot13}};
    // Every decimal is required: the first missing or too-long one fails the step, with earlier
    // fields already written.
    for (const auto& decimal : decimals)
    {
        if (!ReadDecimal(table, section, decimal.key, *decimal.value))
            return -1;
    }
    // The heroine adjustment runs last, once all its inputs are read, and never fails the step.
    ApplyHeroine(table, section, set, mood, heroineFirst, heroineSecond);
    return 0;
}

int OpenLines(CSlgMessageSetIterator& iterator, CSlgWorld& world, const CIdxRead& table, const char* section)
{
    char name[SLG_PATH_SIZE];
    char path[SLG_PATH_SIZE];
    if (!table.GetStrFromIdx(slgkey::messageset::kLinesTable, name, sizeof name) ||
        !world.MakeDataPath(path, UiFolder(world, SLGUI_PATHS, slgkey::uipath::paths::kMessageTables), name))
    {
        LogFailure("ReadMessageSet", "%s: no usable MESSAGE table (key 90)", section);
        return -1;
    }
    // The MESSAGE table is opened outside the cache and owned by the iterator, so Reset or the end
    // of the lines step closes it.
    iterator.m_pLines.reset(new (std::nothrow) CIdxRead());
    // As in the cache, an Open result of 0 counts as failure only with a nonzero last error, since
    // a table without sections also gives 0.
    if (!iterator.m_pLines || (iterator.m_pLines->Open(path) == 0 && iterator.m_pLines->GetLastError() != 0))
    {
        LogFailure("ReadMessageSet", "%s: MESSAGE table %s cannot be opened", section, path);
        iterator.m_pLines.reset();
        return -1;
    }
    return 0;
}

int ReadNumbers(const CIdxRead& table, const char* section, SlgMessageSet& set)
{
    const int count = table.GetIntFromIdx(slgkey::messageset::kNamedNumberCount);
    if (count < 0 || count > SLG_MESSAGE_NUMBERS)
    {
        LogFailure("ReadMessageSet", "%s: %d named numbers; the set holds 0 to %d", section, count,
                   SLG_MESSAGE_NUMBERS);
        return -1;
    }
    // Each entry is "name,value" split at the first comma: "Shout,12" gives name "Shout" and 12;
    // without a comma the value is 255, and a missing key stores "NULL" with 255.
    for (int j = 0; j < count; j++)
    {
        char text[SLG_NUMBER_NAME];
        if (!table.GetStrFromIdx(slgkey::messageset::kNamedNumbers + j, text, sizeof text))
            std::strcpy(text, "NULL");
        char* comma = std::strchr(text, ',');
        int value = 255;
        if (comma != nullptr)
        {
            *comma = '\0';
            value = std::atoi(comma + 1);
        }
        std::strcpy(set.szNumberNames[j], text);
        set.nNumberValues[j] = value;
    }
    // A refused count returns before any write, so the set keeps its earlier names, values and
    // count.
    set.nNumbers = count;
    return 0;
}

int RunStep(CSlgMessageSetIterator& iterator, CSlgWorld& world, const CIdxRead& table, const char* section,
            SlgMessageSet& set, const int heroineFirst[SLG_HEROINES], const int heroineSecond[SLG_HEROINES])
{
    // e picks the second key of each pair when m_nDepthIndex is nonzero, and m picks the pair by
    // mood: mood 3 with e = 1 reads kStatusFaces + 7.
    const int e = world.m_nDepthIndex != 0 ? 1 : 0;
    const int m = iterator.m_nMood;
    switch (iterator.m_nStep)
    {
    case STEP_VALUES:
        return ReadValues(table, section, set, iterator.m_nMood, heroineFirst, heroineSecond);
    case STEP_FACE:
        return ReadImage(world, table, section, slgkey::messageset::kStatusFaces + 2 * m + e,
                         UiFolder(world, SLGUI_UNITSTATUS, slgkey::uipath::kFolder), set.szFace)
                   ? 0
                   : -1;
    case STEP_MACHINE_INFO:
        return ReadImage(world, table, section, slgkey::messageset::kMachineInfoFaces + 2 * m + e,
                         UiFolder(world, SLGUI_MACHINEINFO, slgkey::uipath::kFolder), set.szMachineInfo)
                   ? 0
                   : -1;
    case STEP_MACHINE_INFO2:
        return ReadImage(world, table, section, slgkey::messageset::kMachineInfoCaption + e,
                         UiFolder(world, SLGUI_MACHINEINFO, slgkey::uipath::kFolder), set.szMachineInfo2)
                   ? 0
                   : -1;
    case STEP_MESSAGE_IMAGES:
        for (int j = 0; j < SLG_MESSAGE_IMAGES; j++)
        {
            // The window images sit in interleaved pairs: image j reads kWindowFaces + 2 * j + e,
            // so j = 3 with e = 0 reads key +6; the first refused image fails the step.
            if (!ReadImage(world, table, section, slgkey::messageset::kWindowFaces + e + 2 * j,
                           UiFolder(world, SLGUI_MESSAGE, slgkey::uipath::kFolder), set.szMessageImages[j]))
                return -1;
        }
        return 0;
    // Only steps 1 to 5 are dispatched here; any other step value fails.
    default:
        return -1;
    }
}

} // namespace

CSlgMessageSetIterator::CSlgMessageSetIterator() = default;
CSlgMessageSetIterator::~CSlgMessageSetIterator() = default;

void CSlgMessageSetIterator::Reset()
{
    // Closing before the reset ends the MESSAGE table's reading; mood returns to 2 so the next set
    // starts neutral.
    if (m_pLines)
        m_pLines->Close();
    m_pLines.reset();
    m_nStep = 0;
    m_nMood = 2;
    m_nRow = 0;
}

int ReadMessageSet(CSlgMessageSetIterator& iterator, CSlgWorld& world, CSlgLoadCache& cache,
                   const char* tablePath, const char* section, SlgMessageSet& set,
                   const int heroineFirst[SLG_HEROINES], const int heroineSecond[SLG_HEROINES])
{
    // The cache hands back the same shared table on every call, so the section is reopened here
    // and closed before returning.
    const CIdxRead* table = cache.CacheTable(tablePath);
    if (table == nullptr || section == nullptr || !table->OpenSection(section))
    {
        LogFailure("ReadMessageSet", "%s: no section %s", tablePath != nullptr ? tablePath : "(none)",
                   section != nullptr ? section : "(none)");
        // The table path is recorded with the world as the file the failed load names.
        world.NoteLoadFailedFile(tablePath);
        iterator.Reset();
        return -1;
    }
    // A full set takes 35 calls: five single steps, 28 row calls, one call that switches to
    // numbers and the numbers call.
    if (iterator.m_nStep == 0)
        iterator.m_nStep = STEP_VALUES;

    int result = 0;
    // Rows 0 to 27 take one call each; the next call closes the MESSAGE table and switches to
    // numbers with result 0.
    if (iterator.m_nStep == STEP_LINES)
    {
        // One MESSAGE row per call; the call after the last row moves on.
        if (iterator.m_nRow >= SLG_MESSAGE_ROWS)
        {
            if (iterator.m_pLines)
                iterator.m_pLines->Close();
            iterator.m_pLines.reset();
            iterator.m_nStep = STEP_NUMBERS;
        }
        else if (iterator.m_pLines || (result = OpenLines(iterator, world, *table, section)) == 0)
        {
            char name[16];
            // Section names carry mood and 1-based row in hex: mood 3, row 0 gives "MESSAGE301",
            // row 27 gives "MESSAGE31c".
            std::snprintf(name, sizeof name, "MESSAGE%01x%02x", iterator.m_nMood, iterator.m_nRow + 1);
            // Its result is not checked: a missing or oversized MESSAGE section leaves that row as
            // it was and the reading moves on.
            ReadMessageLines(*iterator.m_pLines, name, iterator.m_nRow, set);
            iterator.m_nRow++;
        }
    }
    else if (iterator.m_nStep == STEP_NUMBERS)
    {
        result = ReadNumbers(*table, section, set);
        // E_FAIL is the reader's "complete" result; being nonzero it also resets the iterator
        // below.
        if (result == 0)
            result = E_FAIL;
    }
    else
    {
        result = RunStep(iterator, world, *table, section, set, heroineFirst, heroineSecond);
        if (result == 0)
            iterator.m_nStep++;
    }
    // Closed on every path, so the shared table has no section selected between calls.
    table->CloseSection();
    if (result != 0)
        iterator.Reset();
    return result;
}

int ReadMessageLines(const CIdxRead& table, const char* section, int row, SlgMessageSet& set)
{
    if (row < 0 || row >= SLG_MESSAGE_ROWS)
    {
        LogFailure("ReadMessageLines", "%s: row %d is not a situation", section, row);
        return 0;
    }
    if (!table.OpenSection(section))
        return 0;
    // The count is checked before anything is written, so a refused row keeps its previous
    // contents.
    const int count = table.GetIntFromIdx(slgkey::messagelines::kLineCount);
    if (count < 0 || count > SLG_MESSAGE_LINES)
    {
        LogFailure("ReadMessageLines", "%s: %d lines; a row holds 0 to %d; row left as it was", section,
                   count, SLG_MESSAGE_LINES);
        table.CloseSection();
        return 0;
    }
    SlgMessageRowLines& out = set.rows[row];
    out.nValue1 = table.GetIntFromIdx(slgkey::messagelines::kValue1);
    // Stored in hundredths: 100 becomes 1.0.
    out.fValue2 = static_cast<float>(table.GetIntFromIdx(slgkey::messagelines::kValue2)) * 0.01f;
    // Packs opaque ARGB: red 255, green 128, blue 0 gives 0xFFFF8000.
    out.dwColor = 0xFF000000u +
                  static_cast<uint32_t>(table.GetIntFromIdx(slgkey::messagelines::kRed)) * 0x10000u +
                  static_cast<uint32_t>(table.GetIntFromIdx(slgkey::messagelines::kGreen)) * 0x100u +
                  static_cast<uint32_t>(table.GetIntFromIdx(slgkey::messagelines::kBlue));
    // Only the lines read count: a line left unset would be shown.
    int read = 0;
    for (; read < count; read++)
    {
        SlgMessageLine& line = out.lines[read];
        const int line0 = slgkey::messagelines::kLines + slgkey::messagelines::kLineStride * read;
        // Each line spans kLineStride keys from kLines; its numbers key holds
        // "flag,face,voice,weight".
        const char* numbers = table.GetStrFromIdx(line0 + slgkey::messagelines::kLineNumbers);
        // Reading stops at the first line lacking its numbers or first text, and nLines then
        // counts only the lines before it.
        if (numbers == nullptr ||
            !table.GetStrFromIdx(line0 + slgkey::messagelines::kLineText1, line.szText1, sizeof line.szText1))
            break;
        int flag = 0, face = 0, voice = 0, weight = 0;
        // Fields missing from the text keep 0, so "1,3" gives flag 1, face 3, voice and weight 0.
        std::sscanf(numbers, "%d,%d,%d,%d", &flag, &face, &voice, &weight);
        // Flag 1 gives state 0 (may repeat); any other flag gives 1 (once).
        line.nState = flag != 1 ? 1 : 0;
        line.nFace = static_cast<uint16_t>(face);
        line.nVoice = static_cast<uint16_t>(voice);
        // Weight in hundredths: 75 becomes 0.75.
        line.fWeight = static_cast<float>(weight) * 0.01f;
        if (!table.GetStrFromIdx(line0 + slgkey::messagelines::kLineText2, line.szText2, sizeof line.szText2))
            line.szText2[0] = '\0';
        line.nValue = table.GetIntFromIdx(line0 + slgkey::messagelines::kLineValue);
    }
    out.nLines = read;
    table.CloseSection();
    // Returns 1 even when fewer lines were read than announced.
    return 1;
}
