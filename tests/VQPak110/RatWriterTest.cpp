// The "RAT " writer, and the button sets the update carries.
#include "OrnBase/ZComp.h"
#include "UpdateTable.h"

#include "datakit/RatWriter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Assembles four bytes at the offset as a little-endian value, so bytes 78 56 34 12 give
// 0x12345678. Callers must keep at + 3 inside the vector.
uint32_t U32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Assembles two bytes at the offset as a little-endian value.
uint16_t U16(const std::vector<uint8_t>& b, size_t at)
{
    return uint16_t(b[at] | b[at + 1] << 8);
}

// Walks the file as the loader reads it: every track names a picture, keys ascend, nothing follows.
::testing::AssertionResult WellFormed(const std::vector<uint8_t>& b)
{
    // The 24-byte head holds the magic, the rate at 4, the flags at 6, the frame count at 8, the
    // idle and end frames at 12 and 14, the priority at 16 and the picture count at 20.
    if (b.size() < 24 || std::memcmp(b.data(), "RAT ", 4) != 0)
        return ::testing::AssertionFailure() << "no RAT header";
    // The rate must be nonzero, and both the idle and end frames must lie below the frame count.
    if (U16(b, 4) == 0 || U16(b, 12) >= U32(b, 8) || U16(b, 14) >= U32(b, 8))
        return ::testing::AssertionFailure() << "bad rate or frames";
    const uint32_t n = U32(b, 20);
    // Tracks start after n pictures of 56 bytes each. Each track is an 8-byte head of picture
    // index and key count, followed by 40-byte keys. With 2 pictures the first track sits at 24 +
    // 112 = 136.
    size_t at = 24 + size_t(n) * 56;
    for (uint32_t i = 0; i < n; ++i)
    {
        if (at + 8 > b.size() || U32(b, at) >= n)
            return ::testing::AssertionFailure() << "track " << i << " is cut or names no picture";
        const uint32_t keys = U32(b, at + 4);
        at += 8;
        // Each key's first field, read signed, must be strictly greater than the previous key's,
        // so equal keys fail.
        for (uint32_t k = 0; k < keys; ++k, at += 40)
            if (at + 40 > b.size() || (k > 0 && int32_t(U32(b, at)) <= int32_t(U32(b, at - 40))))
                return ::testing::AssertionFailure() << "key " << k << " of track " << i;
    }
    // The walk must finish exactly at the end, so any trailing bytes are reported by their count.
    if (at != b.size())
        return ::testing::AssertionFailure() << (b.size() - at) << " bytes after the last track";
    return ::testing::AssertionSuccess();
}

TEST(RatWriter, FieldsLieWhereTheLoaderReadsThem)
{
    datakit::RatLayout rat;
    rat.fps = 60;
    rat.flags = datakit::kRatExclusive;
    rat.frameCount = 120;
    rat.idleFrame = 30;
    rat.endFrame = 0;
    rat.priority = -5;
    datakit::RatPicture back;
    back.file = "back.t32";
    back.keys = {datakit::RatKey{}, datakit::RatKey{10, 0x80FF0000, 1, 2, -3, 50, 150, 7, -20, 30}};
    datakit::RatPicture button;
    button.file = "button.t32";
    button.group = 0;
    button.flags = datakit::kRatFocusSound | datakit::kRatDecideSound;
    button.buttonId = 4;
    button.pivotX = 12;
    button.pivotY = -6;
    rat.pictures = {back, button};
    const std::vector<uint8_t> b = datakit::WriteRat(rat);

    // The expected size adds the 24-byte head, two 56-byte pictures, the back track's 8-byte head
    // with two 40-byte keys, and the button's keyless 8-byte track: 232 bytes.
    ASSERT_EQ(b.size(), 24u + 2 * 56 + (8 + 2 * 40) + 8);
    EXPECT_TRUE(WellFormed(b));
    EXPECT_EQ(U16(b, 4), 60);
    // kRatExclusive is written as 1 in the 16-bit flags field at offset 6.
    EXPECT_EQ(U16(b, 6), 1);
    EXPECT_EQ(U32(b, 8), 120u);
    EXPECT_EQ(U16(b, 12), 30);
    EXPECT_EQ(U16(b, 14), 0);
    EXPECT_EQ(int32_t(U32(b, 16)), -5);
    EXPECT_EQ(U32(b, 20), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 24)), "back.t32");
    // Names fill a 32-byte field, so its last byte stays zero after the short name.
    EXPECT_EQ(b[24 + 31], 0);
    const size_t second = 24 + 56;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + second)), "button.t32");
    EXPECT_EQ(U32(b, second + 32), 0u);          // group
    EXPECT_EQ(U32(b, second + 36), 0xFFFFFFFFu); // copy of
    // The two sound flags together are written as 0x3000.
    EXPECT_EQ(U32(b, second + 40), 0x3000u);
    EXPECT_EQ(U32(b, second + 44), 4u);
    EXPECT_EQ(int32_t(U32(b, second + 48)), 12);
    EXPECT_EQ(int32_t(U32(b, second + 52)), -6);
    const size_t track = 24 + 2 * 56;
    EXPECT_EQ(U32(b, track), 0u);
    EXPECT_EQ(U32(b, track + 4), 2u);
    // The first key is a default RatKey, so the check skips it and reads the second key's ten
    // fields in declaration order.
    const size_t key = track + 8 + 40;
    const uint32_t expected[] = {10, 0x80FF0000, 1, 2, uint32_t(-3), 50, 150, 7, uint32_t(-20), 30};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(U32(b, key + 4 * i), expected[i]) << "field " << i;
    EXPECT_EQ(U32(b, key + 40), 1u); // the button's track: picture 1, no keys
    EXPECT_EQ(U32(b, key + 44), 0u);

    // Tracks given apart from the pictures are written as given.
    rat.tracks = std::vector<datakit::RatTrack>{{7, {}}};
    // The one given track names picture 7, although only two pictures exist. It is still written
    // as given, so the loader walk rejects the result.
    const std::vector<uint8_t> foreign = datakit::WriteRat(rat);
    ASSERT_EQ(foreign.size(), 24u + 2 * 56 + 8);
    EXPECT_EQ(U32(foreign, 24 + 2 * 56), 7u);
    EXPECT_FALSE(WellFormed(foreign));
}

TEST(RatWriter, CarriedButtonSetsAreWellFormed)
{
    for (const tagUpdateEntry& e : UpdateTable)
    {
        if (std::strcmp(e.lpszType, "rat") != 0)
            continue;
        SCOPED_TRACE(e.lpszMember);
        // Each rat row is stored as a compressed resource. Expanded, it must pass the loader walk
        // and hold at least three pictures.
        HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(e.wResourceId), e.lpszType);
        ASSERT_NE(found, nullptr);
        CMem expanded;
        ASSERT_EQ(
            ZUncompressMem2CMem(static_cast<const unsigned char*>(LockResource(LoadResource(nullptr, found))),
                                int(SizeofResource(nullptr, found)), expanded),
            0);
        const auto* p = static_cast<const uint8_t*>(expanded.GetPtr());
        const std::vector<uint8_t> rat(p, p + expanded.GetSize());
        EXPECT_TRUE(WellFormed(rat));
        EXPECT_GE(U32(rat, 20), 3u);
    }
}

} // namespace
