/*
 * Tests the ZSTREAM calls on an already open FILE: the stream starts at the file's current
 * position and the mode string picks reading or writing. A written stream is deflate data followed
 * by a little-endian CRC-32 and length, and reading checks that trailer. After a trailer the
 * reader decodes a following gzip member and passes other bytes through unchanged. Members are
 * built with datakit's ByteWriter and read back in 1000-byte pieces.
 */
#include "OrnBase/ZStream.h"
#include "TempDir.h"
#include "Z0Data.h"
#include "datakit/ByteWriter.h"
#include "datakit/Z0Writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Reads a stream to its end in small pieces; the last result (0 at the end, -1 on failure) in *last.
std::vector<uint8_t> ReadStream(ZSTREAM stream, int* last)
{
    // Appends pieces while ZStreamRead returns a positive count; the first 0 or negative result
    // ends the loop and is the one stored.
    std::vector<uint8_t> out;
    unsigned char piece[1000];
    int got;
    while ((got = ZStreamRead(stream, piece, sizeof piece)) > 0)
        out.insert(out.end(), piece, piece + got);
    *last = got;
    return out;
}

// A stream file: prefix bytes, then the stream's bytes; the reader starts behind the prefix.
struct StreamFile
{
    std::vector<uint8_t> prefix;
    std::vector<uint8_t> stream;
};

// Writes prefix and stream into one file and seeks past the prefix before ZStreamOpen, so the
// reader has to start mid-file; close must return 0.
std::vector<uint8_t> ReadBehindPrefix(const TempDir& dir, const StreamFile& file, int* last)
{
    std::vector<uint8_t> bytes = file.prefix;
    bytes.insert(bytes.end(), file.stream.begin(), file.stream.end());
    WriteAll(dir.File("stream.bin"), bytes);
    FILE* f = std::fopen(dir.File("stream.bin").c_str(), "rb");
    EXPECT_NE(f, nullptr);
    std::fseek(f, static_cast<long>(file.prefix.size()), SEEK_SET);
    ZSTREAM stream = ZStreamOpen(f, "rb");
    EXPECT_NE(stream, nullptr);
    std::vector<uint8_t> out = ReadStream(stream, last);
    EXPECT_EQ(ZStreamClose(stream), 0);
    return out;
}

// A raw deflate stream with the writer's trailer.
std::vector<uint8_t> Member(const std::vector<uint8_t>& data)
{
    // Level-6 raw deflate followed by the same CRC and length trailer that ZStreamWrite produces.
    datakit::ByteWriter w;
    w.Bytes(datakit::RawDeflate(data.data(), data.size(), 6));
    w.U32(datakit::Crc32(data.data(), data.size())).U32(static_cast<uint32_t>(data.size()));
    return w.Take();
}

// A gzip member with a name and a comment in its header.
std::vector<uint8_t> GzipMember(const std::vector<uint8_t>& data)
{
    datakit::ByteWriter w;
    // Gzip header: magic 1F 8B, method 8, flags 0x18 (name and comment present), mtime 0, extra
    // flags 0, OS 3, then the zero-terminated name and comment.
    w.U8(0x1F).U8(0x8B).U8(8).U8(0x18).U32(0).U8(0).U8(3);
    w.Text("name.txt").U8(0).Text("comment").U8(0);
    // Member supplies the deflate data and the CRC and size trailer, in the layout a gzip member
    // ends with.
    return datakit::ByteWriter(w.Take()).Bytes(Member(data)).Take();
}

TEST(ZStream, WritesBehindWhatTheFileHoldsAndReadsItBack)
{
    TempDir dir;
    const std::vector<uint8_t> data = SampleText(100000, 2);
    FILE* f = std::fopen(dir.File("w.bin").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Four bytes already in the file must stay in front of the stream.
    std::fwrite("HEAD", 1, 4, f);
    ZSTREAM stream = ZStreamOpen(f, "wb9");
    ASSERT_NE(stream, nullptr);
    // 4096-byte writes, the last one 100000 - 24 * 4096 = 1696 bytes; each must report its full
    // count.
    for (size_t at = 0; at < data.size(); at += 4096)
    {
        unsigned n = static_cast<unsigned>(std::min<size_t>(4096, data.size() - at));
        ASSERT_EQ(ZStreamWrite(stream, data.data() + at, n), static_cast<int>(n));
    }
    ASSERT_EQ(ZStreamClose(stream), 0);

    std::vector<uint8_t> file = ReadAll(dir.File("w.bin"));
    // More than 4 prefix bytes plus 8 trailer bytes.
    ASSERT_GT(file.size(), 12u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "HEAD");
    std::vector<uint8_t> body(file.begin() + 4, file.end());
    // The trailer: CRC-32 and length, little-endian.
    datakit::ByteWriter trailer;
    trailer.U32(datakit::Crc32(data.data(), data.size())).U32(static_cast<uint32_t>(data.size()));
    EXPECT_TRUE(std::equal(trailer.Data().begin(), trailer.Data().end(), body.end() - 8));
    // Starts at 1 so a final 0 proves ReadStream stored the end result.
    int last = 1;
    EXPECT_EQ(ReadBehindPrefix(dir, {{'H', 'E', 'A', 'D'}, body}, &last), data);
    EXPECT_EQ(last, 0);
}

TEST(ZStream, WhatFollowsATrailer)
{
    const std::vector<uint8_t> a = SampleText(3000, 1);
    const std::vector<uint8_t> b = SampleText(2000, 8);
    auto join = [](std::vector<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (auto& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    std::vector<uint8_t> badCrc = Member(a);
    // size - 8 is the first byte of the trailer's CRC.
    badCrc[badCrc.size() - 8] ^= 1;
    std::vector<uint8_t> cut = Member(a);
    // Drops the 8-byte trailer and 12 bytes of deflate data.
    cut.resize(cut.size() - 20);

    struct Case
    {
        const char* what;
        std::vector<uint8_t> stream;
        std::vector<uint8_t> expected;
        int last;
    };
    // An empty expected value means the output is not compared and only the final result is
    // checked.
    const Case cases[] = {
        {"nothing", Member(a), a, 0},
        {"a gzip member", join({Member(a), GzipMember(b)}), join({a, b}), 0},
        {"other bytes, passed through", join({Member(a), {'t', 'a', 'i', 'l'}}),
         join({a, {'t', 'a', 'i', 'l'}}), 0},
        {"a CRC that disagrees", badCrc, a, -1},
        {"a stream cut short", cut, {}, -1},
    };
    TempDir dir;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        int last = 1;
        std::vector<uint8_t> out = ReadBehindPrefix(dir, {{1, 2, 3}, c.stream}, &last);
        if (!c.expected.empty())
        {
            EXPECT_EQ(out, c.expected);
        }
        EXPECT_EQ(last, c.last);
    }
}

TEST(ZStream, RewindReturnsToWhereTheStreamWasOpened)
{
    TempDir dir;
    const std::vector<uint8_t> data = SampleText(50000, 6);
    std::vector<uint8_t> bytes = {9, 9};
    std::vector<uint8_t> member = Member(data);
    bytes.insert(bytes.end(), member.begin(), member.end());
    WriteAll(dir.File("r.bin"), bytes);
    FILE* f = std::fopen(dir.File("r.bin").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // The stream opens at offset 2, and a rewind must return there, not to the start of the file.
    std::fseek(f, 2, SEEK_SET);
    ZSTREAM stream = ZStreamOpen(f, "rb");
    ASSERT_NE(stream, nullptr);
    unsigned char first[100];
    ASSERT_EQ(ZStreamRead(stream, first, sizeof first), 100);
    EXPECT_EQ(ZStreamWrite(stream, first, 10), 0); // a reading stream takes nothing
    ASSERT_EQ(ZStreamRewind(stream), 0);
    int last = 1;
    EXPECT_EQ(ReadStream(stream, &last), data);
    EXPECT_EQ(last, 0);
    EXPECT_EQ(ZStreamClose(stream), 0);
}

TEST(ZStream, ModeWithoutDirectionIsRefused)
{
    TempDir dir;
    FILE* f = std::fopen(dir.File("m.bin").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // "b9" names neither reading nor writing, and a null FILE is refused too; f is closed here
    // because no stream took it.
    EXPECT_EQ(ZStreamOpen(f, "b9"), nullptr);
    EXPECT_EQ(ZStreamOpen(nullptr, "wb"), nullptr);
    std::fclose(f);
}

} // namespace
