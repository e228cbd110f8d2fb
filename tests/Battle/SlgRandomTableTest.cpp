// The world's random table: its bytes against the generator worked out here, the draws' order and the wrap.
#include "battle/world/SlgRandomTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

std::vector<uint8_t> Expected()
{
    std::vector<uint8_t> bytes;
    uint64_t x = 1;
    for (int i = 0; i < 4096; ++i)
    {
        x = (x * 214013 + 2531011) % (uint64_t{1} << 32);
        bytes.push_back(static_cast<uint8_t>((((x >> 16) & 0x7FFF) >> 1) & 0xFF));
    }
    return bytes;
}

TEST(SlgRandomTableTest, BytesFollowTheGeneratorSeededWithOne)
{
    const CSlgRandomTable table;
    const std::vector<uint8_t> expected = Expected();
    // The generator's first outputs are 41, 18467, 6334, 26500: halved and cut to a byte.
    EXPECT_EQ(table.At(0), 20);
    EXPECT_EQ(table.At(1), (18467 >> 1) & 0xFF);
    EXPECT_EQ(table.At(2), (6334 >> 1) & 0xFF);
    EXPECT_EQ(table.At(3), (26500 >> 1) & 0xFF);
    for (uint32_t i = 0; i < 4096; ++i)
        ASSERT_EQ(table.At(i), expected[i]) << "byte " << i;
    EXPECT_EQ(table.GetIndex(), 0u);
}

TEST(SlgRandomTableTest, DrawsAdvanceFirstAndWrapAt4096)
{
    CSlgRandomTable table;
    const std::vector<uint8_t> expected = Expected();
    // The first draw reads byte 1, never byte 0 until the index wraps.
    EXPECT_EQ(table.Draw(), expected[1] + 1);
    EXPECT_EQ(table.NextByte(), expected[2]);
    EXPECT_FLOAT_EQ(table.Unit(), (expected[3] + 1) / 256.0f);
    for (int i = 4; i < 4096; ++i)
        table.NextByte();
    EXPECT_EQ(table.GetIndex(), 4095u);
    EXPECT_EQ(table.Draw(), expected[0] + 1);
    EXPECT_EQ(table.GetIndex(), 0u);
    EXPECT_EQ(table.NextByte(), expected[1]);

    table.Reset();
    EXPECT_EQ(table.GetIndex(), 0u);
    EXPECT_EQ(table.NextByte(), expected[1]);
}

TEST(SlgRandomTableTest, DrawsSpanOneTo256)
{
    CSlgRandomTable table;
    int lo = 1000, hi = 0;
    for (int i = 0; i < 4096; ++i)
    {
        const int d = table.Draw();
        lo = std::min(lo, d);
        hi = std::max(hi, d);
    }
    EXPECT_GE(lo, 1);
    EXPECT_LE(hi, 256);
    EXPECT_LT(lo, 4);
    EXPECT_GT(hi, 252);
}

} // namespace
