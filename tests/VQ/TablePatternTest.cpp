/*
 * Tests FormatTablePattern, which builds a name from a printf-like pattern and one or two int
 * values. In the cases below, it returns true and writes the name only when the pattern has
 * exactly as many conversions as values. Each conversion must be d, i, u, x or X, with at most a 0
 * flag and a width up to 16; %% escapes may appear anywhere. Any other pattern returns false and
 * leaves the name empty.
 */
#include "frame/TablePattern.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

// One value, as the chapter, eyecatch and album tables use it.
TEST(TablePattern, OneConversion)
{
    // %u of -1 prints the 32-bit unsigned value 4294967295. %016d of INT_MIN fills all 16 places
    // with the sign first, while %17d is refused, so 16 is the widest width the cases accept.
    const struct
    {
        const char* pattern;
        int value;
        const char* name; // nullptr: refused
    } cases[] = {
        {"c\\chap%02d.rat", 3, "c\\chap03.rat"},
        {"c\\chap%d.rat", 12, "c\\chap12.rat"},
        {"BGM_%02d", 0, "BGM_00"},
        {"%x_100%%.rat", 255, "ff_100%.rat"},
        {"%X%%", 255, "FF%"},
        {"%i", -7, "-7"},
        {"%u", -1, "4294967295"},
        {"%016d", INT_MIN, "-000002147483648"},
        {"%16d", 1, "               1"},
        {"chap.rat", 1, nullptr},
        {"%%d", 1, nullptr},
        {"%s.rat", 1, nullptr},
        {"%d%d.rat", 1, nullptr},
        {"%n.rat", 1, nullptr},
        {"%17d", 1, nullptr},
        {"%99999d.rat", 1, nullptr},
        {"%-2d", 1, nullptr},
        {"%+d", 1, nullptr},
        {"%#x", 1, nullptr},
        {"%.2d", 1, nullptr},
        {"%ld", 1, nullptr},
        {"chap%", 1, nullptr},
        {"chap%0", 1, nullptr},
        {"%.rat", 1, nullptr},
        {"", 1, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pattern);
        // The name starts out non-empty, so a refusal must clear it and a success must replace it
        // whole.
        std::string name = "stale";
        EXPECT_EQ(FormatTablePattern(c.pattern, {c.value}, name), c.name != nullptr);
        EXPECT_EQ(name, c.name ? c.name : "");
    }
}

// Two values in order, as the parameter screen's face and bar files take them.
TEST(TablePattern, TwoConversions)
{
    const struct
    {
        const char* pattern;
        const char* name; // nullptr: refused
    } cases[] = {
        {"face%02d_%d.t32", "face03_4.t32"},
        {"bar%d-%i", "bar3-4"},
        {"%x%%%X", "3%4"},
        {"%x%%%X%u", nullptr},
        {"face%02d.t32", nullptr},
        {"%d%d%d", nullptr},
        {"%s_%d", nullptr},
        {"%d_%n", nullptr},
        {"%d_%99d", nullptr},
        {"%d_%ld", nullptr},
        {"%d_%", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pattern);
        std::string name = "stale";
        // Both values go to every case, so a pattern with one or three conversions is refused.
        EXPECT_EQ(FormatTablePattern(c.pattern, {3, 4}, name), c.name != nullptr);
        EXPECT_EQ(name, c.name ? c.name : "");
    }
}

TEST(TablePattern, NoPatternIsRefused)
{
    std::string name = "stale";
    EXPECT_FALSE(FormatTablePattern(nullptr, {1}, name));
    EXPECT_EQ(name, "");
}

} // namespace
