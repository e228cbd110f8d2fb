/*
 * Checks CopyXName, which copies a possibly null name into a fixed character field. It keeps at
 * most 63 bytes, always terminates the field, and drops a double-byte character rather than store
 * half of it. It returns whether the whole source fit, and the form that takes a size returns
 * false for size 0.
 */
#include "XName.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string Repeat(const std::string& piece, int times)
{
    std::string s;
    for (int i = 0; i < times; ++i)
        s += piece;
    return s;
}

TEST(XName, CopiesAtMost63BytesAndNeverHalfACharacter)
{
    const std::string a61(61, 'a'), a62(62, 'a'), a63(63, 'a');
    // 0x95 0x5C: a double-byte character whose second byte is a backslash.
    const std::string kanji = "\x95\x5C";
    const struct
    {
        const char* name;
        std::string source;
        std::string stored;
        bool whole;
    } cases[] = {
        {"short", "Frame01", "Frame01", true},
        {"empty", "", "", true},
        {"63 bytes", a63, a63, true},
        {"64 bytes", a63 + "b", a63, false},
        {"double-byte character ending at byte 63", a61 + kanji, a61 + kanji, true},
        {"double-byte character across byte 63", a62 + kanji, a62, false},
        {"double-byte characters only", Repeat("\x88\x9F", 40), Repeat("\x88\x9F", 31), false},
        // A lead byte with nothing after it is a character of one byte.
        {"lead byte at the end", "abc\x81", "abc\x81", true},
        {"half-width katakana", std::string(70, '\xB1'), std::string(63, '\xB1'), false},
    };
    // Example: 40 two-byte characters are 80 bytes. 31 of them fill bytes 0 to 61, and the 32nd
    // would need byte 63 as well, so 62 bytes are kept and the call returns false.
    for (const auto& c : cases)
    {
        char field[kXNameSize];
        // The 'Z' fill makes any byte that the copy leaves unwritten show up in the stored string.
        std::memset(field, 'Z', sizeof field);
        EXPECT_EQ(c.whole, CopyXName(field, c.source.c_str())) << c.name;
        EXPECT_EQ(c.stored, std::string(field)) << c.name;
    }
}

TEST(XName, NullSourceAndTinyFields)
{
    char field[kXNameSize] = "old";
    EXPECT_TRUE(CopyXName(field, nullptr));
    EXPECT_STREQ("", field);

    char one[1] = {'x'};
    EXPECT_FALSE(CopyXName(one, "abc"));
    EXPECT_EQ('\0', one[0]);
    char three[3];
    EXPECT_FALSE(CopyXName(three, "a\x88\x9F"));
    EXPECT_STREQ("a", three);
    EXPECT_FALSE(CopyXName(three, 0, "abc"));
}

} // namespace
