#include "screens/map/MapEvent.h"

#include "OrnBase/CIdxRead.h"
#include "OrnBase/CLog.h"
#include "OrnBase/OrnPath.h"
#include "frame/state/GameState.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace {

constexpr int kFlagCount = static_cast<int>(sizeof(ProgressRecord::flg) * 8);

// The heroine record's ints behind value indexes 0-7; every other index reads int 9.
constexpr int kHeroineInt[8] = {0, 2, 1, 3, 5, 4, 6, 7};
constexpr int kHeroineOtherInt = 9;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// [begin, end) as a decimal number the way the tables write them: leading blanks, a sign, then digits up to
// the first other character. Saturates instead of wrapping, so an absurd operand cannot turn its sign.
int32_t Decimal(const char* begin, const char* end)
{
    const char* p = begin;
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+'))
        negative = *p++ == '-';
    int64_t value = 0;
    for (; p < end && IsDigit(*p); ++p)
    {
        value = value * 10 + (*p - '0');
        if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1)
            value = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int32_t>::max())
        value = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

// A variable token: its first character is only a marker.
int32_t TokenVariable(const StoryData& story, const char* begin, const char* end)
{
    return MapVariable(story, Decimal(begin + 1, end));
}

bool FlagSet(const ProgressRecord& progress, int n)
{
    // Flags beyond the record are never set: ON_ of one fails, OFF_ of one passes.
    if (n < 0 || n >= kFlagCount)
        return false;
    return (progress.flg[n / 8] >> (n % 8) & 1) != 0;
}

// The minutes of "HH:MM-HH:MM"; the separators are not looked at, but every digit must be one.
bool ParseWindow(const char* value, int* start, int* end)
{
    static constexpr int kDigitAt[8] = {0, 1, 3, 4, 6, 7, 9, 10};
    if (std::strlen(value) < 11)
        return false;
    int d[8];
    for (int i = 0; i < 8; ++i)
    {
        const char c = value[kDigitAt[i]];
        if (!IsDigit(c))
            return false;
        d[i] = c - '0';
    }
    *start = 60 * (d[0] * 10 + d[1]) + d[2] * 10 + d[3];
    *end = 60 * (d[4] * 10 + d[5]) + d[6] * 10 + d[7];
    return true;
}

bool InWindow(int start, int end, int t)
{
    if (end >= start)
        return start <= t && t < end;
    return t >= start || t < end; // over midnight
}

// Calls test on the values of prefix01, prefix02, ... up to the first missing key; false as soon as a test
// fails.
template <typename Test>
bool EveryNumbered(const CIdxRead& table, const char* prefix, Test test)
{
    for (int i = 1; i < std::numeric_limits<int>::max(); ++i)
    {
        char key[32];
        std::snprintf(key, sizeof key, "%s%02d", prefix, i);
        const char* value = table.GetStrFromKey(key);
        if (!value)
            return true;
        if (!test(key, value))
            return false;
    }
    return true;
}

// badTimeLogged: one line per table is enough to find a table written with another time format.
bool VariantAccepted(const CIdxRead& table, const StoryData& story, int t, const char* section,
                     bool* badTimeLogged)
{
    const char* time = table.GetStrFromKey("TIME");
    int start = 0, end = 0;
    if (!time || !ParseWindow(time, &start, &end))
    {
        if (!*badTimeLogged)
            LoggingF("MapEvent - variant %s: TIME %.32s is not HH:MM-HH:MM, the variant is not offered\r\n",
                     section ? section : "", time ? time : "(missing)");
        *badTimeLogged = true;
        return false;
    }
    if (!InWindow(start, end, t))
        return false;
    if (!EveryNumbered(table, "ON_", [&](const char* key, const char*) {
            return FlagSet(story.progress, table.GetIntFromKey(key));
        }))
        return false;
    if (!EveryNumbered(table, "OFF_", [&](const char* key, const char*) {
            return !FlagSet(story.progress, table.GetIntFromKey(key));
        }))
        return false;
    return EveryNumbered(table, "P_",
                         [&](const char*, const char* value) { return MapCondition(story, value); });
}

void ReadText(const CIdxRead& table, const char* key, char* field, DWORD size)
{
    // A value too long for the field leaves it empty rather than cut.
    if (!table.GetStrFromKey(key, field, size))
        field[0] = '\0';
}

void ReadEvent(const CIdxRead& table, const CIdxRead* speakers, const StoryData& story, MapEvent* event)
{
    event->bValid = 1;
    event->nEventId = table.GetIntFromKey("ID");
    for (int slot = 1; slot <= MAP_EVENT_SLOTS; ++slot)
    {
        char key[16];
        std::snprintf(key, sizeof key, "CHAR%02d", slot);
        const char* value = table.GetStrFromKey(key);
        // A name in place of a number means "as the story left this character".
        const int32_t state =
            value && IsDigit(value[0]) ? table.GetIntFromKey(key) : story.progress.anRow[0][slot - 1];
        event->abChar[slot - 1] = static_cast<uint8_t>(state & 0xFF);
    }
    event->nFace = table.GetIntFromKey("FACE");
    for (int line = 0; line < MAP_EVENT_LINES; ++line)
    {
        char key[16];
        std::snprintf(key, sizeof key, "COM_%d", line + 1);
        ReadText(table, key, event->szLine[line], sizeof event->szLine[line]);
    }
    event->szSpeaker[0] = '\0';
    if (speakers)
    {
        char key[16];
        std::snprintf(key, sizeof key, "%03d", table.GetIntFromKey("SPEAKER"));
        ReadText(*speakers, key, event->szSpeaker, sizeof event->szSpeaker);
    }
}

} // namespace

int32_t MapVariable(const StoryData& story, int n)
{
    if (n >= 1 && n <= 3)
        return story.result.anValue[n - 1];
    size_t heroine = 0;
    int index = -1; // every variable from 0 down reads a negative index of heroine 0
    if (n >= 4 && n < 49)
    {
        heroine = static_cast<size_t>((n - 4) / 9);
        index = (n - 4) % 9;
    }
    else if (n >= 49 && n < 56)
    {
        heroine = 5;
        index = n - 49;
    }
    else if (n >= 56)
    {
        heroine = 6;
        index = n - 56;
    }
    if (heroine >= story.heroines.size())
        return 0;
    const int field = index >= 0 && index < 8 ? kHeroineInt[index] : kHeroineOtherInt;
    return story.heroines[heroine].anValue[field];
}

bool MapCondition(const StoryData& story, const char* condition)
{
    if (!condition)
        return false;
    const char* first = std::strchr(condition, ',');
    if (!first || first == condition)
        return false;
    const char* second = std::strchr(first + 1, ',');
    if (!second || second != first + 2)
        return false;
    const char* operand = second + 1;
    const char* operandEnd = operand + std::strlen(operand);
    if (operand == operandEnd)
        return false;

    const int32_t left = TokenVariable(story, condition, first);
    const int32_t right = IsDigit(operand[0]) || operand[0] == '-'
                              ? Decimal(operand, operandEnd)
                              : TokenVariable(story, operand, operandEnd);
    switch (first[1])
    {
    case '0':
        return left == right;
    case '1':
        return left != right;
    case '2':
        return left <= right;
    case '3':
        return left >= right;
    case '4':
        return left < right;
    default:
        return left > right;
    }
}

bool MapVariantAccepted(const CIdxRead& table, const StoryData& story, int t)
{
    bool logged = false;
    return VariantAccepted(table, story, t, nullptr, &logged);
}

LONG BuildMapEvents(const char* programFolder, const CIdxRead& baseTable, const StoryData& story,
                    MapEvent events[MAP_EVENT_PLACES])
{
    for (int i = 0; i < MAP_EVENT_PLACES; ++i)
        events[i] = MapEvent{};

    // A copy, so that the caller's section stays selected.
    CIdxRead base(baseTable);
    const char* tbiFolder = base.OpenSection("BASE") ? base.GetStrFromKey("TBI") : nullptr;
    const char* advSysName = tbiFolder ? base.GetStrFromKey("ADV_SYS") : nullptr;
    if (!advSysName)
    {
        Logging("MapEvent - the base table has no BASE/TBI or BASE/ADV_SYS\r\n");
        return MAPEVENT_ERR_NO_BASE;
    }

    char fileName[32];
    std::snprintf(fileName, sizeof fileName, "tbi_%02d.tbl", static_cast<int>(story.state.nChapter));
    const std::string tablePath =
        JoinProgramFolder(programFolder, (std::string(tbiFolder) + fileName).c_str());
    CIdxRead table;
    if (table.Open(tablePath.c_str()) == 0 && table.GetLastError() != 0)
    {
        LoggingF("MapEvent - the event table %s cannot be read (0x%08x): the map offers no events\r\n",
                 tablePath.c_str(), static_cast<unsigned>(table.GetLastError()));
        return 0;
    }

    const std::string advSysPath = JoinProgramFolder(programFolder, advSysName);
    CIdxRead advSys;
    advSys.Open(advSysPath.c_str());
    const bool haveSpeakers = advSys.OpenSection("SPEAKER");
    if (!haveSpeakers)
        LoggingF("MapEvent - the table %s cannot be read or has no SPEAKER section: no speaker names\r\n",
                 advSysPath.c_str());

    const int t = story.byMinute + 60 * story.byHour;
    bool badTimeLogged = false;
    for (int block = 0; block < MAP_BLOCK_COUNT; ++block)
    {
        for (int place = 0; place < kMapBlockPlaces[block]; ++place)
        {
            // Variants are tried in order until one is offered or the next section is missing; a table
            // has finitely many sections, so this ends.
            for (int variant = 1; variant < std::numeric_limits<int>::max(); ++variant)
            {
                char section[48];
                std::snprintf(section, sizeof section, "%d_%d_%04d", block + 1, place, variant);
                if (!table.OpenSection(section))
                    break;
                if (VariantAccepted(table, story, t, section, &badTimeLogged))
                {
                    ReadEvent(table, haveSpeakers ? &advSys : nullptr, story,
                              &events[kMapBlockFirst[block] + place]);
                    break;
                }
            }
        }
    }
    return 0;
}
