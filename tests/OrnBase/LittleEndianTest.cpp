// The base library's field reader and writer: byte order and sign are the file's, at any alignment.
#include "OrnLE.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(OrnLE, FieldsReadAndWriteLittleEndianAtAnyOffset)
{
    const unsigned char bytes[] = {0x00, 0x01, 0x80, 0xFF, 0xFE, 0x7F, 0x81};
    EXPECT_EQ(OrnLE::Read32(bytes + 1), 0xFEFF8001u);
    EXPECT_EQ(OrnLE::Read32(bytes + 3), 0x817FFEFFu); // a top byte above 0x7F is no sign
    unsigned char out[7] = {};
    OrnLE::Put32(out + 3, 0x817FFEFFu);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(OrnLE::Read32(out + 3), 0x817FFEFFu);
    EXPECT_EQ(out[3], 0xFF);
    EXPECT_EQ(out[6], 0x81);
}

} // namespace
