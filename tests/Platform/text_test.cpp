#include "platform/files.h"
#include "platform/kernel.h"
#include "platform/text.h"
#include "text/cp932.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::u16string ToWide(UINT codePage, const std::string& text, DWORD flags = 0)
{
    int n = MultiByteToWideChar(codePage, flags, text.data(), int(text.size()), nullptr, 0);
    std::u16string out(size_t(n), u'\0');
    if (n > 0)
    {
        EXPECT_EQ(MultiByteToWideChar(codePage, flags, text.data(), int(text.size()), out.data(), n), n);
    }
    return out;
}

std::string ToNarrow(UINT codePage, const std::u16string& text, DWORD flags = 0, BOOL* usedDefault = nullptr)
{
    int n =
        WideCharToMultiByte(codePage, flags, text.data(), int(text.size()), nullptr, 0, nullptr, usedDefault);
    std::string out(size_t(n), '\0');
    if (n > 0)
    {
        EXPECT_EQ(WideCharToMultiByte(codePage, flags, text.data(), int(text.size()), out.data(), n, nullptr,
                                      usedDefault),
                  n);
    }
    return out;
}

TEST(CodePage932, RoundTrips)
{
    struct Case
    {
        std::string ansi;
        std::u16string wide;
    } cases[] = {
        {"\x5C", u"\\"},         // a backslash, not a yen sign
        {"~", u"~"},             // a tilde, not an overline
        {"\x81\x60", u"\uFF5E"}, // the wave dash as the fullwidth tilde
        {"\x87\x40", u"\u2460"}, // circled one
        {"\xB1", u"\uFF71"},     // half-width katakana
        {"\x95\x5C", u"\u8868"}, // trail byte 0x5C
        {"\x83\x41\x83\x61", u"\u30A2\u30C2"},
        {"Dat\\\x83\x65\x83\x58\x83\x67.tbl", u"Dat\\\u30C6\u30B9\u30C8.tbl"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(ToWide(CP_ACP, c.ansi), c.wide) << c.ansi;
        EXPECT_EQ(ToWide(932, c.ansi, MB_ERR_INVALID_CHARS), c.wide) << c.ansi;
        BOOL usedDefault = TRUE;
        EXPECT_EQ(ToNarrow(CP_ACP, c.wide, WC_NO_BEST_FIT_CHARS, &usedDefault), c.ansi) << c.ansi;
        EXPECT_FALSE(usedDefault);
    }
}

// The single bytes outside ASCII and half-width katakana that the system maps anyway: they must come back
// as they went, through the wide calls and through the UTF-8 names on disk.
TEST(CodePage932, SingleBytesOfTheSystemTableRoundTrip)
{
    const struct
    {
        unsigned char byte;
        char16_t unit;
        const char* utf8;
    } cases[] = {
        {0x80, u'\u0080', "\xC2\x80"},     {0xA0, u'\uF8F0', "\xEF\xA3\xB0"},
        {0xFD, u'\uF8F1', "\xEF\xA3\xB1"}, {0xFE, u'\uF8F2', "\xEF\xA3\xB2"},
        {0xFF, u'\uF8F3', "\xEF\xA3\xB3"},
    };
    TempDir dir("platform-cp932");
    ASSERT_FALSE(dir.Path().empty());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << unsigned(c.byte));
        const std::string ansi = std::string("a") + char(c.byte) + "\x83\x41";
        const std::u16string wide = std::u16string(u"a") + c.unit + u"\u30A2";
        EXPECT_EQ(ToWide(932, ansi, MB_ERR_INVALID_CHARS), wide);
        BOOL usedDefault = TRUE;
        EXPECT_EQ(ToNarrow(CP_ACP, wide, WC_NO_BEST_FIT_CHARS, &usedDefault), ansi);
        EXPECT_FALSE(usedDefault);
        EXPECT_FALSE(IsDBCSLeadByte(c.byte));

        // A name made through the layer lands in UTF-8 and is found again by its code-page-932 bytes; a
        // UTF-8 name made outside is found the same way.
        const std::string made = dir.Path().string() + "/" + ansi + ".dat";
        HANDLE file =
            CreateFileA(made.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
        const std::string onDisk = std::string("a") + c.utf8 + "\xE3\x82\xA2";
        EXPECT_TRUE(std::filesystem::exists(dir.Path() / (onDisk + ".dat")));
        EXPECT_NE(GetFileAttributesA(made.c_str()), INVALID_FILE_ATTRIBUTES);
        std::ofstream(dir.Path() / (onDisk + ".txt")) << "x";
        EXPECT_NE(GetFileAttributesA((dir.Path().string() + "/" + ansi + ".TXT").c_str()),
                  INVALID_FILE_ATTRIBUTES);
    }
}

TEST(CodePage932, InvalidBytes)
{
    struct Case
    {
        std::string ansi;
        std::u16string replaced; // without MB_ERR_INVALID_CHARS
    } cases[] = {
        {"\x81\x7F", u"\u30FB\x7F"}, // lead byte before DEL, which cannot trail
        {"a\x81", u"a\u30FB"},       // lead byte at the end
        {"\x81 b", u"\u30FB b"},     // lead byte before a byte that cannot follow it
        {"\x85\x40z", u"\u30FBz"},   // unassigned pair: both bytes go
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(ToWide(932, c.ansi), c.replaced);
        SetLastError(0);
        EXPECT_EQ(
            MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, c.ansi.data(), int(c.ansi.size()), nullptr, 0), 0);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_UNICODE_TRANSLATION));
    }
}

TEST(CodePage932, SizesTerminatorAndShortBuffers)
{
    // -1 counts the terminator.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "a\x82\xA0", -1, nullptr, 0), 3);
    WCHAR wide[3];
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "a\x82\xA0", -1, wide, 3), 3);
    EXPECT_EQ(std::u16string(wide, 3), std::u16string(u"a\u3042\0", 3));
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "a\x82\xA0", -1, wide, 2), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));

    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"a\u3042", -1, nullptr, 0, nullptr, nullptr), 4);
    char narrow[4];
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"a\u3042", -1, narrow, 4, nullptr, nullptr), 4);
    EXPECT_STREQ(narrow, "a\x82\xA0");
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"a\u3042", -1, narrow, 3, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));

    const struct
    {
        UINT codePage;
        DWORD flags;
        const char* text;
        int count;
        DWORD error;
    } refused[] = {
        {1252, 0, "a", 1, ERROR_INVALID_PARAMETER},
        {932, 0, "a", 0, ERROR_INVALID_PARAMETER},
        {932, 0, nullptr, 1, ERROR_INVALID_PARAMETER},
        {932, 0x4 /* glyph chars */, "a", 1, ERROR_INVALID_FLAGS},
        {CP_UTF8, MB_PRECOMPOSED, "a", 1, ERROR_INVALID_FLAGS},
    };
    for (const auto& r : refused)
    {
        EXPECT_EQ(MultiByteToWideChar(r.codePage, r.flags, r.text, r.count, wide, 3), 0);
        EXPECT_EQ(GetLastError(), r.error);
    }
}

TEST(CodePage932, CharactersWithoutAMapping)
{
    BOOL usedDefault = FALSE;
    EXPECT_EQ(ToNarrow(932, u"caf\u00E9", 0, &usedDefault), "caf?");
    EXPECT_TRUE(usedDefault);
    // A best fit is taken unless refused: the yen sign becomes 0x5C only when asked for.
    EXPECT_EQ(ToNarrow(932, u"\u00A5", 0, &usedDefault), "\x5C");
    EXPECT_EQ(ToNarrow(932, u"\u00A5", WC_NO_BEST_FIT_CHARS, &usedDefault), "?");
    EXPECT_TRUE(usedDefault);
    // An unpaired surrogate has no mapping either; a caller's default character is used as given.
    char out[8] = {};
    EXPECT_EQ(WideCharToMultiByte(932, 0, u"\xD800x", 2, out, sizeof out, "\x81\x45", &usedDefault), 3);
    EXPECT_STREQ(out, "\x81\x45x");
}

TEST(CodePageUtf8, SurrogatesAndInvalidSequences)
{
    EXPECT_EQ(ToWide(CP_UTF8, "\xF0\x9F\x98\x80!"), u"\U0001F600!");
    EXPECT_EQ(ToNarrow(CP_UTF8, u"\U0001F600!"), "\xF0\x9F\x98\x80!");
    EXPECT_EQ(ToWide(CP_UTF8, "a\xC3(\xE0\x80\x80"), u"a\uFFFD(\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xED\xA0\x80", 3, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_UNICODE_TRANSLATION));

    EXPECT_EQ(ToNarrow(CP_UTF8, std::u16string(u"a\xDC00")), "a\xEF\xBF\xBD");
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, u"a\xDC00", 2, nullptr, 0, nullptr, nullptr),
              0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_UNICODE_TRANSLATION));
    BOOL used;
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, nullptr, 0, nullptr, &used), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(CodePage932, LeadBytes)
{
    const struct
    {
        BYTE b;
        bool lead;
    } cases[] = {{0x40, false}, {0x5C, false}, {0x80, false}, {0x81, true}, {0x9F, true},  {0xA0, false},
                 {0xB1, false}, {0xDF, false}, {0xE0, true},  {0xFC, true}, {0xFD, false}, {0xFF, false}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(IsDBCSLeadByte(c.b) != 0, c.lead) << int(c.b);
        EXPECT_EQ(IsDBCSLeadByteEx(CP_ACP, c.b) != 0, c.lead) << int(c.b);
        EXPECT_EQ(IsDBCSLeadByteEx(932, c.b) != 0, c.lead) << int(c.b);
    }
    EXPECT_FALSE(IsDBCSLeadByteEx(CP_UTF8, 0x81));
}

TEST(CodePage932, CharNextAndCharPrevWalkWholeCharacters)
{
    // a, 表 (95 5C), \, b, ア (83 41), a lead byte before the end.
    const char text[] = "a\x95\x5C\\b\x83\x41\x81";
    const std::vector<int> starts = {0, 1, 3, 4, 5, 7};
    std::vector<int> forward;
    for (const char* p = text; *p; p = CharNextExA(CP_ACP, p, 0))
        forward.push_back(int(p - text));
    EXPECT_EQ(forward, starts);
    const char* end = text + sizeof text - 1;
    EXPECT_EQ(CharNextExA(CP_ACP, end, 0), end);

    std::vector<int> backward;
    for (const char* p = end; p != text;)
    {
        p = CharPrevExA(CP_ACP, text, p, 0);
        backward.insert(backward.begin(), int(p - text));
    }
    EXPECT_EQ(backward, starts);
    EXPECT_EQ(CharPrevExA(CP_ACP, text, text, 0), text);

    // The scan for the last "\" of a folder name whose last character ends in 0x5C.
    const char folder[] = "\\game\\\x95\x5C\\VQ";
    const char* p = folder + sizeof folder - 1;
    while (p > folder && *(p = CharPrevExA(CP_ACP, folder, p, 0)) != '\\')
    {}
    EXPECT_EQ(p - folder, 8);
}

// Lead / trail cases of the one stepping rule: a lead byte takes the next byte only when that can be a trail
// byte, so a lead byte at the end stands alone, a "/", "+", "%" or line feed after one stays itself, and a
// trail byte 0x5C belongs to its character.
struct StepCase
{
    std::string text;
    std::vector<int> starts; // where each character begins
};

const std::vector<StepCase>& StepCases()
{
    static const std::vector<StepCase> cases = {
        {"\x95\x5C", {0}},                  // 表
        {"\x95\x5C\\", {0, 2}},             // 表 then a real separator
        {"\x83\x41z", {0, 2}},              // ア: a trail byte that looks like a letter
        {"a\x81", {0, 1}},                  // a lead byte at the very end
        {"\x81", {0}},                      // and alone
        {"\x81/b", {0, 1, 2}},              // "/" cannot be a trail byte
        {"\x81+b", {0, 1, 2}},              // nor "+"
        {"\x81\n\x81%", {0, 1, 2, 3}},      // nor a line feed or "%"
        {"\x81\x7F", {0, 1}},               // 0x7F is the one gap in the trail range
        {"\x81\x40\x9F\xFC", {0, 2}},       // the ends of the trail range
        {"\xE0\xFD\xFC\x3F", {0, 1, 2, 3}}, // just outside it
        {"\xA0\x40\xFD\x40", {0, 1, 2, 3}}, // not lead bytes
        {"\x81\x81\x81", {0, 2}},           // a lead byte as a trail byte, then one at the end
    };
    return cases;
}

TEST(CodePage932, OneSteppingRuleForLeadAndTrailBytes)
{
    for (const StepCase& c : StepCases())
    {
        SCOPED_TRACE(testing::PrintToString(c.text));
        const int size = int(c.text.size());

        std::vector<int> rule;
        for (size_t pos = 0; pos < c.text.size(); pos += platform::text::CharLength932(c.text, pos))
            rule.push_back(int(pos));
        EXPECT_EQ(rule, c.starts);
        std::vector<int> terminated;
        for (const char* p = c.text.c_str(); *p; p += platform::text::CharLength932(p))
            terminated.push_back(int(p - c.text.c_str()));
        EXPECT_EQ(terminated, c.starts);

        const char* text = c.text.c_str();
        std::vector<int> forward;
        for (const char* p = text; *p; p = CharNextExA(CP_ACP, p, 0))
            forward.push_back(int(p - text));
        EXPECT_EQ(forward, c.starts);

        std::vector<int> backward;
        for (const char* p = text + size; p != text;)
        {
            p = CharPrevExA(CP_ACP, text, p, 0);
            backward.insert(backward.begin(), int(p - text));
        }
        EXPECT_EQ(backward, c.starts);

        // Conversion reads the same characters: one UTF-16 unit each, valid or not.
        EXPECT_EQ(ToWide(CP_ACP, c.text).size(), c.starts.size());
    }
}

TEST(CodePage932, CaseFoldingLeavesDoubleByteCharactersAlone)
{
    char text[] = "ABC\x83\x41Z\x95\x5C.RAT";
    EXPECT_EQ(CharLowerBuffA(text, DWORD(sizeof text - 1)), DWORD(sizeof text - 1));
    EXPECT_STREQ(text, "abc\x83\x41z\x95\x5C.rat");
    EXPECT_EQ(CharUpperBuffA(text, 3), 3u);
    EXPECT_STREQ(text, "ABC\x83\x41z\x95\x5C.rat");
    char cut[] = "\x83\x61";
    CharUpperBuffA(cut, 2);
    EXPECT_STREQ(cut, "\x83\x61");

    const struct
    {
        const char* a;
        const char* b;
        int cmp;
        int icmp;
    } cases[] = {
        {"Title.RAT", "title.rat", -1, 0},
        {"abc", "abd", -1, -1},
        {"abc", "ab", 1, 1},
        {"\x83\x41", "\x83\x61", -1, -1}, // ア and ヂ differ only by a trail byte that looks like a letter
        {"_", "a", -1, -1},               // folded to lower case
        {"", nullptr, 0, 0},
        {"B", "a", -1, 1},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(lstrcmpA(c.a, c.b), c.cmp) << c.a;
        EXPECT_EQ(lstrcmpiA(c.a, c.b), c.icmp) << c.a;
        EXPECT_EQ(lstrcmpiA(c.b, c.a), -c.icmp) << c.a;
    }
    EXPECT_EQ(crt_strnicmp("RAT.tbl", "rat", 3), 0);
    EXPECT_EQ(crt_strcmpi("abc", "ABD"), -1);
}

TEST(CodePage932, CopiesAndLengths)
{
    char buffer[8];
    EXPECT_EQ(lstrcpynA(buffer, "abcdefghij", 5), buffer);
    EXPECT_STREQ(buffer, "abcd");
    lstrcpyA(buffer, "ab");
    lstrcatA(buffer, "cd");
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(lstrlenA(buffer), 4);
    EXPECT_EQ(lstrlenA(nullptr), 0);
}

std::string Format(const char* format, ...)
{
    char buffer[1100];
    std::memset(buffer, 'Z', sizeof buffer);
    va_list args;
    va_start(args, format);
    int n = wvsprintfA(buffer, format, args);
    va_end(args);
    EXPECT_EQ(buffer[n], '\0');
    return std::string(buffer, size_t(n));
}

TEST(Wsprintf, FormatsTheSystemUses)
{
    const struct
    {
        std::string actual;
        const char* expected;
    } cases[] = {
        {Format("%#08x", 0x1234), "0x001234"},
        {Format("%#08x", 0x41100D05), "0x41100d05"},
        {Format("%#x", 0), "0"},
        {Format("%#X", 255), "0XFF"},
        {Format("%s%02d", "save", 5), "save05"},
        {Format("%s%02d", "save", 123), "save123"},
        {Format("%03d", 7), "007"},
        {Format("%03d", -7), "-07"},
        {Format("MESSAGE%01x%02x", 3, 0x1F), "MESSAGE31f"},
        {Format("mp%1d%1d_%1d_%1d.tbl", 1, 2, 3, 4), "mp12_3_4.tbl"},
        {Format("%4d/%02.2d/%02.2d %02.2d:%02.2d", 2024, 1, 2, 3, 4), "2024/01/02 03:04"},
        {Format("%4d", 7), "   7"},
        {Format("%-5d|", 42), "42   |"},
        {Format("%-05d|", 42), "42   |"},
        {Format("%08.3d", 5), "     005"}, // precision turns the 0 flag off
        {Format("%.0d|", 0), "|"},
        {Format("%d %i", INT_MIN, INT_MAX), "-2147483648 2147483647"},
        {Format("%u %lu %ld %lx %lX", 0xFFFFFFFFu, 1u, -1, 0xABCu, 0xABCu), "4294967295 1 -1 abc ABC"},
        {Format("%5s|%-5s|%.2s", "ab", "cd", "xyz"), "   ab|cd   |xy"},
        {Format("%s", static_cast<const char*>(nullptr)), "(null)"},
        {Format("%c%c%3c", 'a', 0x82, 'b'), "a\x82  b"},
        {Format("100%%"), "100%"},
        // Not ours: copied as written, no argument taken.
        {Format("%f %d", 5), "%f 5"},
        {Format("%5.1f|%s", "x"), "%5.1f|x"},
        {Format("end%"), "end%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected);
}

TEST(Wsprintf, StoresAtMost1024Bytes)
{
    std::string longText(2000, 'x');
    char buffer[1100];
    std::memset(buffer, 'Z', sizeof buffer);
    EXPECT_EQ(wsprintfA(buffer, "%s", longText.c_str()), 1023);
    EXPECT_EQ(buffer[1023], '\0');
    EXPECT_EQ(buffer[1024], 'Z');
    EXPECT_EQ(wsprintfA(buffer, "%2000d", 1), 1023);
}

TEST(CrtNumbers, ThirtyTwoBitConversions)
{
    const struct
    {
        const char* text;
        int base;
        LONG value;
        bool range;
        size_t consumed;
    } strtolCases[] = {
        {"123", 0, 123, false, 3},
        {"  +42x", 0, 42, false, 5},
        {"-5", 10, -5, false, 2},
        {"0x1F", 0, 31, false, 4},
        {"017", 0, 15, false, 3},
        {"089", 0, 0, false, 1}, // octal stops at 8
        {"ff", 16, 255, false, 2},
        {"0xff", 16, 255, false, 4},
        {"0x", 0, 0, false, 1}, // the 0 alone
        {"z", 36, 35, false, 1},
        {"abc", 10, 0, false, 0},
        {"2147483647", 0, INT32_MAX, false, 10},
        {"2147483648", 0, INT32_MAX, true, 10},
        {"0xFFFFFFFF", 0, INT32_MAX, true, 10},
        {"99999999999", 0, INT32_MAX, true, 11},
        {"-2147483648", 0, INT32_MIN, false, 11},
        {"-2147483649", 0, INT32_MIN, true, 11},
    };
    for (const auto& c : strtolCases)
    {
        errno = 0;
        char* end = nullptr;
        EXPECT_EQ(crt_strtol(c.text, &end, c.base), c.value) << c.text;
        EXPECT_EQ(errno == ERANGE, c.range) << c.text;
        EXPECT_EQ(size_t(end - c.text), c.consumed) << c.text;
    }

    const struct
    {
        const char* text;
        ULONG value;
        bool range;
    } strtoulCases[] = {
        {"0xFFFFFFFF", 0xFFFFFFFFu, false}, {"4294967296", 0xFFFFFFFFu, true},
        {"99999999999", 0xFFFFFFFFu, true}, {"-1", 0xFFFFFFFFu, false},
        {"0x80000000", 0x80000000u, false},
    };
    for (const auto& c : strtoulCases)
    {
        errno = 0;
        EXPECT_EQ(crt_strtoul(c.text, nullptr, 0), c.value) << c.text;
        EXPECT_EQ(errno == ERANGE, c.range) << c.text;
    }

    errno = 0;
    EXPECT_EQ(crt_strtol("1", nullptr, 37), 0);
    EXPECT_EQ(errno, EINVAL);

    errno = 7;
    EXPECT_EQ(crt_atol("12"), 12);
    EXPECT_EQ(crt_atol(" -7x"), -7);
    EXPECT_EQ(crt_atol("0x10"), 0);
    EXPECT_EQ(crt_atol("99999999999"), INT32_MAX);
    EXPECT_EQ(errno, 7);
}

} // namespace
