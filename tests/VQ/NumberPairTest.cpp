/*
 * Checks ParseNumberPair, which reads one "{a,b}" pair of up to three decimal digits each into an
 * int[2]. It returns the position after the "}", or nullptr when the text holds no pair. ReadAll
 * chains calls until one fails.
 */
#include "frame/NumberPair.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::vector<std::pair<int, int>> ReadAll(const char* text)
{
    std::vector<std::pair<int, int>> pairs;
    int pair[2];
    // A space before the next pair is skipped, but other text after a pair ends the run.
    for (const char* p = text; (p = ParseNumberPair(p, pair)) != nullptr;)
        pairs.emplace_back(pair[0], pair[1]);
    return pairs;
}

TEST(NumberPair, ReadsARunOfPairs)
{
    using P = std::pair<int, int>;
    EXPECT_EQ(ReadAll("{100,200}{005,480}{639,000}"), (std::vector<P>{{100, 200}, {5, 480}, {639, 0}}));
    // Short numbers advance by what they took, so the next pair is not torn.
    EXPECT_EQ(ReadAll("{1,2}{30,40} {500,6}"), (std::vector<P>{{1, 2}, {30, 40}, {500, 6}}));
}

TEST(NumberPair, StopsAtWhatIsNoPair)
{
    const struct
    {
        const char* text;
        size_t pairs;
    } cases[] = {
        {"", 0},         {"{100,200", 0},         {"{100}", 0},    {"100,200", 0},
        {"{1000,2}", 0}, {"{100,200}garbage", 1}, {"{1,2}{3,", 1}, {"{x,1}", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadAll(c.text).size(), c.pairs) << c.text;

    int pair[2] = {7, 8};
    // A failed read leaves the pair untouched.
    EXPECT_EQ(ParseNumberPair("{1,", pair), nullptr);
    EXPECT_EQ(pair[0], 7);
    EXPECT_EQ(ParseNumberPair(nullptr, pair), nullptr);
    const char* text = "{012,034}";
    EXPECT_EQ(ParseNumberPair(text, pair), text + std::strlen(text));
    // Leading zeros are decimal: 012 reads 12.
    EXPECT_EQ(pair[0], 12);
    EXPECT_EQ(pair[1], 34);
}

} // namespace
