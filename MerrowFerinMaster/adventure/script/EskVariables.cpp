/*
 * Reads and writes the scenario interpreter's variables by name, and rewrites text lines before
 * they are shown. "flg" names are single bits and "b2", "b4" and "b8" names are small packed
 * values. "w" plus three digits names a word that GetWordRef maps to the work ints, the result
 * block, a heroine's ints or the story state. LoadVariables copies the packed arrays and work rows
 * out of the game state's progress record, and StoreVariables copies them back; between the two
 * calls the script's copies are the live ones. Assignment reads a line's left side through
 * DrawCalc, computes the new value and writes it with JudgeWordsCalcSet. ExpandNumbers and
 * ReplaceStars edit m_szLine in place.
 */
#include "adventure/script/EskScript.h"

#include "AdvTexts.h"
#include "frame/state/GameState.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// Flags are packed eight to a byte: flag n is bit n % 8 of byte n / 8, so flag 10 is bit 2 of byte
// 1.
constexpr int kFlagCount = 2048;
// Small values are numbered from 1, so each kind holds numbers 1 to 40.
constexpr int kSmallValueCount = 40;

// A heroine's words k = 0 ... 10 and the record ints they stand for (int 8 has none).
constexpr int kHeroineInt[11] = {0, 2, 1, 3, 5, 4, 6, 7, 9, 10, 11};

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "w" and exactly three digits: the word's number, else -1.
int WordNumber(const char* name)
{
    // Only a lowercase "w" is accepted, unlike flag and small-value names. "w042" gives 42, while
    // "w42" and "w0420" give -1.
    if (name[0] != 'w' || !IsDigit(name[1]) || !IsDigit(name[2]) || !IsDigit(name[3]) || name[4] != 0)
        return -1;
    return (name[1] - '0') * 100 + (name[2] - '0') * 10 + (name[3] - '0');
}

// The decimal number at the start of text, held to 32 bits.
int32_t ParseInt(const char* text)
{
    // strtoll stops at the first non-digit and gives 0 when there are no digits, so "flg12x" names
    // flag 12 and a bare "flg" names flag 0. Values past 32 bits are clamped, not wrapped, and the
    // range checks of the getters and setters then reject them.
    const long long v = std::strtoll(text, nullptr, 10);
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Small-value kind of a name ("b2", "b4", "b8"), 0 for none.
int SmallKind(const char* name)
{
    // The number follows right after the kind: "b407" is kind 4, number 7.
    if ((name[0] != 'b' && name[0] != 'B') || (name[1] != '2' && name[1] != '4' && name[1] != '8'))
        return 0;
    return name[1] - '0';
}

bool IsFlagName(const char* name)
{
    // Only the prefix is compared, case-insensitively: "FLG5" and "flgx" both match, and the
    // latter names flag 0.
    return strncasecmp(name, "flg", 3) == 0;
}

int32_t& StoryInt(StoryState& s, int n)
{
    // Every n outside 0 to 5, including 6, lands on nPrevPlace.
    switch (n)
    {
    case 0:
        return s.nChapter;
    case 1:
        return s.nChapterTitle;
    case 2:
        return s.nEvent;
    case 3:
        return s.nMapBlock;
    case 4:
        return s.nPrevMapBlock;
    case 5:
        return s.nPlace;
    default:
        return s.nPrevPlace;
    }
}

// Scripts count in 32 bits and expect wrapping, never a trap.
int32_t Wrap(int64_t v)
{
    // Keeps the low 32 bits, so 2147483647 + 1 becomes -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

} // namespace

BOOL Esk_Script::GetFlag(int n) const
{
    // Flags out of range read as off instead of failing.
    if (n < 0 || n >= kFlagCount)
        return FALSE;
    return (m_abFlag[n / 8] >> (n % 8)) & 1;
}

void Esk_Script::SetFlag(int n, BOOL on)
{
    // A write out of range is dropped silently.
    if (n < 0 || n >= kFlagCount)
        return;
    if (on)
        m_abFlag[n / 8] = static_cast<uint8_t>(m_abFlag[n / 8] | (1u << (n % 8)));
    else
        m_abFlag[n / 8] = static_cast<uint8_t>(m_abFlag[n / 8] & ~(1u << (n % 8)));
}

int Esk_Script::GetSmallValue(int kind, int n) const
{
    if (n < 1 || n > kSmallValueCount)
        return 0;
    const int i = n - 1;
    switch (kind)
    {
    case 2:
        // Four 2-bit values per byte. For n = 6, i = 5 lands in byte 1 at bits 2 and 3.
        return (m_abB2[i / 4] >> (2 * (i % 4))) & 3;
    case 4:
        // Two 4-bit values per byte, with odd i in the high nibble. For n = 3, i = 2 is the low
        // nibble of byte 1.
        return (m_abB4[i / 2] >> (i % 2 ? 4 : 0)) & 15;
    case 8:
        return m_abB8[i];
    default:
        return 0;
    }
}

void Esk_Script::SetSmallValue(int kind, int n, int value)
{
    if (n < 1 || n > kSmallValueCount)
        return;
    const int i = n - 1;
    switch (kind)
    {
    case 2:
    {
        const int shift = 2 * (i % 4);
        // The value is masked to its width, so writing 5 to a b2 value stores 1. A b8 value keeps
        // the low 8 bits, so 300 stores 44.
        m_abB2[i / 4] = static_cast<uint8_t>((m_abB2[i / 4] & ~(3u << shift)) | ((value & 3u) << shift));
        break;
    }
    case 4:
    {
        const int shift = i % 2 ? 4 : 0;
        m_abB4[i / 2] = static_cast<uint8_t>((m_abB4[i / 2] & ~(15u << shift)) | ((value & 15u) << shift));
        break;
    }
    case 8:
        m_abB8[i] = static_cast<uint8_t>(value);
        break;
    default:
        break;
    }
}

void Esk_Script::LoadVariables()
{
    const ProgressRecord& p = State().story.progress;
    // The copy sizes come from the script's own arrays, so each record field must be at least that
    // large.
    std::memcpy(m_abFlag, p.flg, sizeof m_abFlag);
    std::memcpy(m_abB2, p.b2, sizeof m_abB2);
    std::memcpy(m_abB4, p.b4, sizeof m_abB4);
    std::memcpy(m_abB8, p.b8, sizeof m_abB8);
    std::memcpy(m_anWork, p.anRow, sizeof m_anWork);
}

void Esk_Script::StoreVariables()
{
    ProgressRecord& p = State().story.progress;
    // Changes made since LoadVariables reach the progress record only through this copy.
    std::memcpy(p.flg, m_abFlag, sizeof m_abFlag);
    std::memcpy(p.b2, m_abB2, sizeof m_abB2);
    std::memcpy(p.b4, m_abB4, sizeof m_abB4);
    std::memcpy(p.b8, m_abB8, sizeof m_abB8);
    std::memcpy(p.anRow, m_anWork, sizeof m_anWork);
}

// The word's storage when it is a plain int (w004-w023, the result block, the heroines' ints, the story
// state); FALSE for the clock words and numbers that name nothing. A missing heroine gives a NULL ref.
bool Esk_Script::GetWordRef(int n, int32_t** ref)
{
    *ref = nullptr;
    // w004 to w023 are two rows of ten work ints (w015 is row 1, column 1). w024 to w026 and w103
    // to w118 map to result values 0 to 2 and 3 to 18. w027 to w081 are five heroines of eleven
    // words each, and w082 to w095 are heroines 5 and 6 of seven words each. w000 to w003, w096,
    // w097 and w119 upward return false.
    StoryData& story = State().story;
    if (n >= 4 && n <= 23)
    {
        *ref = &m_anWork[(n - 4) / 10][(n - 4) % 10];
        return true;
    }
    if (n >= 24 && n <= 26)
    {
        *ref = &story.result.anValue[n - 24];
        return true;
    }
    if (n >= 103 && n <= 118)
    {
        *ref = &story.result.anValue[n - 100];
        return true;
    }
    int heroine = -1, k = 0;
    if (n >= 27 && n <= 81)
    {
        // For w040, heroine is 13 / 11 = 1 and k is 2, which maps to int 1 of heroine 1.
        heroine = (n - 27) / 11;
        k = (n - 27) % 11;
    }
    else if (n >= 82 && n <= 95)
    {
        heroine = 5 + (n - 82) / 7;
        k = (n - 82) % 7;
    }
    if (heroine >= 0)
    {
        // A heroine past the end of the list still counts as a valid word: the result is true with
        // a null ref, so reads give 0 and writes are dropped without a diagnostic.
        if (static_cast<size_t>(heroine) < story.heroines.size())
            *ref = &story.heroines[heroine].anValue[kHeroineInt[k]];
        return true;
    }
    // w098 is nChapter, w099 nPrevPlace, w100 nPlace, w101 nEvent and w102 nChapterTitle.
    static constexpr int kStoryWord[5] = {0, 6, 5, 2, 1}; // w098-w102
    if (n >= 98 && n <= 102)
    {
        *ref = &StoryInt(story.state, kStoryWord[n - 98]);
        return true;
    }
    return false;
}

int32_t Esk_Script::DrawCalc(const char* token)
{
    // A leading digit or minus sign makes a literal, so "-" alone reads as 0.
    if (IsDigit(token[0]) || token[0] == '-')
        return ParseInt(token);
    if (IsFlagName(token))
        return GetFlag(ParseInt(token + 3)) ? 1 : 0;
    if (const int kind = SmallKind(token))
        return GetSmallValue(kind, ParseInt(token + 2));
    const int word = WordNumber(token);
    if (word < 0)
    {
        // Only here does a read return ESK_NO_VALUE, the value that Assignment treats as failing
        // the line.
        SetDiagnostic(kEskNoNumber, m_szLine);
        return ESK_NO_VALUE;
    }
    StoryData& story = State().story;
    if (word == 96)
        return story.byHour * 60 + story.byMinute;
    if (word == 97)
        return story.byDay;
    int32_t* ref = nullptr;
    if (!GetWordRef(word, &ref))
    {
        // The name is well formed but its number maps to nothing (w000, for example), so the line
        // goes on with 0.
        SetDiagnostic(kEskWorkRange, token + 1);
        return 0;
    }
    return ref ? *ref : 0;
}

void Esk_Script::JudgeWordsCalcSet(const char* name, int32_t value)
{
    if (IsFlagName(name))
    {
        // Any nonzero value sets the flag.
        SetFlag(ParseInt(name + 3), value != 0);
        return;
    }
    if (const int kind = SmallKind(name))
    {
        SetSmallValue(kind, ParseInt(name + 2), value);
        return;
    }
    const int word = WordNumber(name);
    if (word < 0)
        return;
    StoryData& story = State().story;
    if (word == 96)
    {
        // The clock word is read-only, and a write only records the diagnostic.
        SetDiagnostic(kEskClockWrite);
        return;
    }
    if (word == 97)
    {
        // The day keeps 8 bits, so 300 stores 44.
        story.byDay = static_cast<uint8_t>(value);
        return;
    }
    if (word == 100)
    {
        StoryState& s = story.state;
        // The old place and block are saved before the new ones are written. The block follows
        // from the place: 4 to 7 give 0, 8 to 13 give 1, 14 to 20 give 2, and every other place,
        // including 0 to 3, gives 3. Place 10, for example, gives block 1.
        s.nPrevPlace = s.nPlace;
        s.nPrevMapBlock = s.nMapBlock;
        s.nPlace = value;
        s.nMapBlock = value >= 4 && value <= 7     ? 0
                      : value >= 8 && value <= 13  ? 1
                      : value >= 14 && value <= 20 ? 2
                                                   : 3;
        return;
    }
    int32_t* ref = nullptr;
    if (!GetWordRef(word, &ref))
    {
        SetDiagnostic(kEskSetRange, name + 1);
        return;
    }
    // A missing heroine drops the write.
    if (!ref)
        return;
    // The old value is needed to move the running total by the change.
    const int32_t old = *ref;
    *ref = value;
    // A heroine's ints 1 and 4 carry running totals in ints 3 and 6.
    if (word >= 27 && word <= 95)
    {
        int32_t* values = nullptr;
        // The index is computed as in GetWordRef. A non-null ref means the heroine exists, so
        // indexing the list is in range.
        const int heroine = word <= 81 ? (word - 27) / 11 : 5 + (word - 82) / 7;
        values = story.heroines[heroine].anValue;
        // Raising w029 (int 1 of heroine 0) from 5 to 8 adds 3 to int 3. Writing int 3 or int 6
        // directly changes nothing else.
        if (ref == &values[1])
            values[3] = Wrap(static_cast<int64_t>(values[3]) + value - old);
        else if (ref == &values[4])
            values[6] = Wrap(static_cast<int64_t>(values[6]) + value - old);
    }
}

int Esk_Script::Assignment()
{
    // Set first, so that every return of 0 below leaves this diagnostic in place.
    SetDiagnostic(kEskCannotRead, m_szLine);
    m_nCursor = 0;
    if (!NextToken())
        return 0;
    char name[20];
    // A name of 20 bytes or more is refused before it can overflow name.
    if (std::strlen(m_szToken) >= sizeof name)
        return 0;
    std::strcpy(name, m_szToken);
    // Only variable names may be assigned to, never literals.
    if (!IsFlagName(name) && !SmallKind(name) && WordNumber(name) < 0)
        return 0;
    // The current value is read even for "=", where it goes unused. For a word number that maps to
    // nothing, this read already records kEskWorkRange.
    const int32_t v = DrawCalc(name);
    if (!NextToken())
        return 0;
    char op[ESK_LINE_SIZE];
    // op is a copy because later NextToken calls overwrite m_szToken.
    std::memcpy(op, m_szToken, sizeof op);
    if (std::strcmp(op, "++") == 0)
    {
        // "w010 ++" takes no operand and wraps at the 32-bit limit.
        JudgeWordsCalcSet(name, Wrap(static_cast<int64_t>(v) + 1));
        return 1;
    }
    if (std::strcmp(op, "--") == 0)
    {
        JudgeWordsCalcSet(name, Wrap(static_cast<int64_t>(v) - 1));
        return 1;
    }
    const bool compound = std::strcmp(op, "+=") == 0 || std::strcmp(op, "-=") == 0 ||
                          std::strcmp(op, "*=") == 0 || std::strcmp(op, "/=") == 0;
    const bool plain = std::strcmp(op, "=") == 0;
    if (!compound && !plain)
        return 0;
    // A missing operand is not an operand: DrawCalc of the empty token fails the line.
    NextToken();
    const int32_t b = DrawCalc(m_szToken);
    if (b == ESK_NO_VALUE)
        return ESK_NO_VALUE;
    // For a plain "=" with one operand, how stays 0 and the operand is stored as it is. For "w010
    // = w011 + 3", left is w011 and right is 3. For "w010 -= 4", left is the old w010.
    int32_t result = b;
    char how = 0;
    int32_t left = b, right = 0;
    if (compound)
    {
        how = op[0];
        left = v;
        right = b;
    }
    else if (NextToken())
    {
        how = m_szToken[0];
        // Only one binary operator is read, and any tokens after its right operand are ignored.
        if (how != '+' && how != '-' && how != '*' && how != '/')
            return 0;
        if (!NextToken())
            return 0;
        right = DrawCalc(m_szToken);
        if (right == ESK_NO_VALUE)
            return ESK_NO_VALUE;
    }
    switch (how)
    {
    case '+':
        result = Wrap(static_cast<int64_t>(left) + right);
        break;
    case '-':
        result = Wrap(static_cast<int64_t>(left) - right);
        break;
    case '*':
        result = Wrap(static_cast<int64_t>(left) * right);
        break;
    case '/':
        // Dividing by zero fails the line and leaves the variable unchanged.
        if (right == 0)
        {
            SetDiagnostic(kEskDivideByZero, m_szLine);
            return ESK_NO_VALUE;
        }
        // INT_MIN / -1 does not fit: it wraps to INT_MIN.
        result = Wrap(static_cast<int64_t>(left) / right);
        break;
    default:
        break;
    }
    JudgeWordsCalcSet(name, result);
    return 1;
}

bool Esk_Script::ExpandNumbers()
{
    // Lines without "%" are left untouched.
    if (!std::strchr(m_szLine, '%'))
        return true;
    // The result is built in out, so an overflow leaves m_szLine unchanged.
    char out[ESK_LINE_SIZE];
    int n = 0;
    int i = 0;
    const auto put = [&](const char* bytes, int count) {
        // One byte is kept back for the terminator, so out holds at most ESK_LINE_SIZE - 1 bytes.
        if (n + count > ESK_LINE_SIZE - 1)
            return false;
        std::memcpy(out + n, bytes, count);
        n += count;
        return true;
    };
    while (i < m_nLineLength)
    {
        const uint8_t c = static_cast<uint8_t>(m_szLine[i]);
        if (c == '%')
        {
            // The expression is at least one byte long: the closing "%" is looked for after it.
            const char* close = i + 2 <= m_nLineLength ? std::strchr(m_szLine + i + 2, '%') : nullptr;
            // A "%" with no closing "%" after it is copied as ordinary text. In "a%w010%b", the
            // expression is "w010".
            if (close)
            {
                char expression[ESK_LINE_SIZE];
                const int length = static_cast<int>(close - (m_szLine + i + 1));
                std::memcpy(expression, m_szLine + i + 1, length);
                expression[length] = 0;
                // The expression's value is printed in decimal in place of the whole "%...%" span.
                const int32_t value = DrawCalc(expression);
                char digits[16];
                std::snprintf(digits, sizeof digits, "%d", value);
                for (const char* d = digits; *d; ++d)
                {
                    bool ok;
                    // Number form 0 keeps ASCII digits. Any other form replaces each digit and the
                    // minus sign with a two-byte character, so -12 takes six bytes.
                    if (m_nNumberForm == 0)
                        ok = put(d, 1);
                    else if (*d >= '0' && *d <= '9')
                        ok = put(kEskWideDigits + 2 * (*d - '0'), 2);
                    else
                        ok = put(kEskWideMinus, 2);
                    if (!ok)
                    {
                        SetDiagnostic(kEskLineTooLong, m_szLine);
                        return false;
                    }
                }
                i = static_cast<int>(close - m_szLine) + 1;
                continue;
            }
        }
        // A lead byte from 0x81 to 0xFC is copied together with its trail byte, so the trail byte
        // is never tested as "%". A lead byte in the last position is copied alone.
        const int take = c >= 0x81 && c <= 0xFC && i + 1 < m_nLineLength ? 2 : 1;
        if (!put(m_szLine + i, take))
        {
            SetDiagnostic(kEskLineTooLong, m_szLine);
            return false;
        }
        i += take;
    }
    out[n] = 0;
    // n + 1 bytes are copied so that the terminator comes along.
    std::memcpy(m_szLine, out, n + 1);
    m_nLineLength = n;
    return true;
}

void Esk_Script::ReplaceStars()
{
    int n = 0;
    int i = 0;
    while (i < m_nLineLength)
    {
        const uint8_t c = static_cast<uint8_t>(m_szLine[i]);
        // Each two-byte star becomes one control byte: 0x02 when a font size is set, 0x01
        // otherwise. The line shrinks by one byte per star, so writing in place at n never
        // overtakes the reading position i.
        if (c == static_cast<uint8_t>(kEskStar[0]) && m_szLine[i + 1] == kEskStar[1])
        {
            m_szLine[n++] = m_nFontSize != 0 ? 0x02 : 0x01;
            i += 2;
            continue;
        }
        // Two-byte characters move as pairs, so a trail byte followed by the next byte is never
        // taken for a star.
        const int take = c >= 0x81 && c <= 0xFC && i + 1 < m_nLineLength ? 2 : 1;
        std::memmove(m_szLine + n, m_szLine + i, take);
        n += take;
        i += take;
    }
    m_szLine[n] = 0;
    m_nLineLength = n;
}
