/*
 * Checks the little-endian readers on four bytes placed at an odd offset inside a buffer of 0xFF
 * bytes, so every read is unaligned and any byte taken from outside its field would change the
 * result. Signed reads take their sign from the top bit of the field's last byte.
 */
#include "kernel/little_endian.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(KernelLittleEndian, ReadsFieldsAtOddOffsetsWithTheirSign)
{
    struct Case
    {
        unsigned char bytes[4];
        uint16_t u16;
        int16_t s16;
        int32_t s24;
        uint32_t u32;
        int32_t s32;
    };
    // In the third row the 24-bit field 00 80 80 is 0x808000 with its top bit set, so it becomes
    // 0x808000 - 0x1000000 = -8355840.
    const Case cases[] = {
        {{0x34, 0x12, 0x56, 0x00}, 0x1234, 0x1234, 0x561234, 0x00561234u, 0x00561234},
        {{0xFE, 0xFF, 0x7F, 0x80}, 0xFFFE, -2, 0x7FFFFE, 0x807FFFFEu, -2139095042},
        {{0x00, 0x80, 0x80, 0x00}, 0x8000, -32768, -8355840, 0x00808000u, 0x00808000},
        {{0x00, 0x00, 0x80, 0x80}, 0x0000, 0, -8388608, 0x80800000u, -2139095040},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFF, -1, -1, 0xFFFFFFFFu, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "bytes " << std::hex << int(c.bytes[0]) << ' ' << int(c.bytes[1])
                                        << ' ' << int(c.bytes[2]) << ' ' << int(c.bytes[3]));
        // Misaligned and between bytes with every bit set, which must not leak into the field.
        alignas(8) unsigned char buffer[8];
        std::memset(buffer, 0xFF, sizeof buffer);
        std::memcpy(buffer + 1, c.bytes, sizeof c.bytes);
        const unsigned char* p = buffer + 1;
        EXPECT_EQ(platform::ReadLE16(p), c.u16);
        EXPECT_EQ(platform::ReadLEInt16(p), c.s16);
        EXPECT_EQ(platform::ReadLEInt24(p), c.s24);
        EXPECT_EQ(platform::ReadLE32(p), c.u32);
        EXPECT_EQ(platform::ReadLEInt32(p), c.s32);
    }
}

} // namespace
