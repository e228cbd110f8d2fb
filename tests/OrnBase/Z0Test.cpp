/*
 * Tests the Z0 container: 'Z','0', the size and CRC-32 big-endian at offsets 2 and 6, a raw
 * deflate stream from offset 10, then the CRC and size again little-endian in the last 8 bytes.
 * Containers come either from ZCompFn2Fn or from the separate datakit writer. Each is run through
 * all four expanders (file to file, file to malloc'd memory, memory to CMem, memory to malloc'd
 * memory) and their codes and bytes are compared. Further tests pin the error codes, what a
 * failure leaves behind, path spelling on disk, and ZCrc32 as a single update step.
 */
#include "OrnBase/ZComp.h"
#include "TempDir.h"
#include "Z0Data.h"
#include "datakit/Z0Writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Reads the header fields, e.g. bytes 00 00 9C 40 at offset 2 give a size of 40000.
uint32_t BE32(const std::vector<uint8_t>& b, size_t at)
{
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}

// Reads the trailer, whose fields are stored low byte first.
uint32_t LE32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) |
           (uint32_t(b[at + 3]) << 24);
}

// Each expander's result and output for one container.
struct Expansions
{
    // Return codes of the four expanders, 0 meaning success.
    int fn2fn, fn2mem, mem2cmem, mem2mem;
    std::vector<uint8_t> fileOut, fnMemOut, cmemOut, memOut;
};

// Writes the container to in.z0 and runs every expander on it; out.bin is removed first so a
// failing file-to-file run cannot leave an old output that later checks would find.
Expansions ExpandAll(const TempDir& dir, const std::vector<uint8_t>& container)
{
    Expansions e;
    const std::string source = dir.File("in.z0");
    const std::string destination = dir.File("out.bin");
    WriteAll(source, container);
    std::filesystem::remove(destination);
    e.fn2fn = ZUncompFn2Fn(source.c_str(), destination.c_str());
    e.fileOut = ReadAll(destination);

    // The pointer is set to 1 and the size to -1 so that, on failure, the check proves the
    // expander reset both to null and 0.
    unsigned char* data = reinterpret_cast<unsigned char*>(1);
    int size = -1;
    e.fn2mem = ZUncompressFn2Mem(source.c_str(), &data, &size);
    if (e.fn2mem == 0)
        e.fnMemOut.assign(data, data + size);
    else
    {
        EXPECT_TRUE(data == nullptr && size == 0);
    }
    // Runs on both paths; after a failure data is null and free does nothing.
    std::free(data);

    CMem target;
    e.mem2cmem = ZUncompressMem2CMem(container.data(), static_cast<int>(container.size()), target);
    if (e.mem2cmem == 0)
    {
        auto* p = static_cast<const uint8_t*>(target.GetPtr());
        e.cmemOut.assign(p, p + target.GetSize());
    }
    else
    {
        // After a failure the CMem must hold no block; a bad magic is the exception, tested
        // separately.
        EXPECT_EQ(target.GetPtr(), nullptr);
    }

    data = reinterpret_cast<unsigned char*>(1);
    size = -1;
    e.mem2mem = ZUncompressMem2Mem(container.data(), static_cast<int>(container.size()), &data, &size);
    if (e.mem2mem == 0)
        e.memOut.assign(data, data + size);
    else
    {
        EXPECT_TRUE(data == nullptr && size == 0);
    }
    std::free(data);
    return e;
}

void ExpectAllGive(const Expansions& e, const std::vector<uint8_t>& original)
{
    EXPECT_EQ(e.fn2fn, 0);
    EXPECT_EQ(e.fn2mem, 0);
    EXPECT_EQ(e.mem2cmem, 0);
    EXPECT_EQ(e.mem2mem, 0);
    EXPECT_TRUE(e.fileOut == original);
    EXPECT_TRUE(e.fnMemOut == original);
    EXPECT_TRUE(e.cmemOut == original);
    EXPECT_TRUE(e.memOut == original);
}

// Goes through files because ZCompFn2Fn is the only compressor here; a nonzero code fails the test
// but the output is still read.
std::vector<uint8_t> Compress(const TempDir& dir, const std::vector<uint8_t>& data, int level)
{
    const std::string source = dir.File("plain.bin");
    const std::string destination = dir.File("packed.z0");
    WriteAll(source, data);
    EXPECT_EQ(ZCompFn2Fn(source.c_str(), destination.c_str(), level), 0);
    return ReadAll(destination);
}

TEST(Z0, RoundTripsAtEveryLevelThroughEveryExpander)
{
    TempDir dir;
    // Compressible text, incompressible noise and a single byte, each at all nine levels.
    const std::vector<uint8_t> payloads[] = {SampleText(200000, 7), NoiseBytes(30000, 3), {0x5A}};
    for (int level = 1; level <= 9; ++level)
        for (const std::vector<uint8_t>& data : payloads)
        {
            SCOPED_TRACE("level " + std::to_string(level) + ", " + std::to_string(data.size()) + " bytes");
            std::vector<uint8_t> container = Compress(dir, data, level);
            // 18 is the 10 header bytes plus the 8 trailer bytes, so the offsets below stay in
            // range.
            ASSERT_GE(container.size(), 18u);
            const uint32_t crc = datakit::Crc32(data.data(), data.size());
            EXPECT_EQ(container[0], 'Z');
            EXPECT_EQ(container[1], '0');
            EXPECT_EQ(BE32(container, 2), data.size());
            EXPECT_EQ(BE32(container, 6), crc);
            EXPECT_EQ(LE32(container, container.size() - 8), crc);
            EXPECT_EQ(LE32(container, container.size() - 4), data.size());
            ExpectAllGive(ExpandAll(dir, container), data);
            // A container of the independent writer reads the same.
            ExpectAllGive(ExpandAll(dir, datakit::MakeZ0(data, datakit::AtLevel(level))), data);
        }
}

// Levels 0 and 10 must give exactly the level-6 bytes; level 1 must differ, which shows the level
// really reaches the compressor.
TEST(Z0, LevelOutsideOneToNineCompressesAtSix)
{
    TempDir dir;
    const std::vector<uint8_t> data = SampleText(50000, 11);
    const std::vector<uint8_t> six = Compress(dir, data, 6);
    EXPECT_EQ(Compress(dir, data, 0), six);
    EXPECT_EQ(Compress(dir, data, 10), six);
    EXPECT_NE(Compress(dir, data, 1), six);
}

TEST(Z0, EmptyFile)
{
    TempDir dir;
    std::vector<uint8_t> container = Compress(dir, {}, 6);
    // Size 0 and CRC 0, since the CRC-32 of no bytes is 0, then the level-6 deflate of nothing,
    // then eight zero trailer bytes.
    std::vector<uint8_t> expected = {'Z', '0', 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> stream = datakit::RawDeflate(nullptr, 0, 6);
    expected.insert(expected.end(), stream.begin(), stream.end());
    expected.insert(expected.end(), 8, 0);
    EXPECT_EQ(container, expected);

    Expansions e = ExpandAll(dir, container);
    EXPECT_EQ(e.fn2fn, 0);
    // Even with nothing to write, file-to-file expansion creates an empty file.
    EXPECT_TRUE(std::filesystem::exists(dir.File("out.bin")));
    EXPECT_TRUE(e.fileOut.empty());
    EXPECT_EQ(e.fn2mem, 0);
    EXPECT_EQ(e.mem2cmem, -3); // a block of size 0 cannot be allocated
    EXPECT_EQ(e.mem2mem, 0);
}

// A payload's container with one change; every expander must refuse it with the code given.
struct Broken
{
    // what feeds SCOPED_TRACE; change edits a fresh container; fileVariants is the code expected
    // from fn2fn and fn2mem, memoryVariants the one from mem2cmem and mem2mem.
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
    int fileVariants;
    int memoryVariants;
};

TEST(Z0, BrokenContainersFailWithTheirCode)
{
    const std::vector<uint8_t> data = SampleText(40000, 5);
    // Writes n big-endian into bytes 2 to 5, e.g. 40001 becomes 00 00 9C 41, so the header size
    // disagrees with the 40000 bytes inside.
    auto setHeaderSize = [](uint32_t n) {
        return [n](std::vector<uint8_t>& c) {
            for (int i = 0; i < 4; ++i)
                c[2 + i] = static_cast<uint8_t>(n >> (24 - 8 * i));
        };
    };
    // Byte 7 lies in the header CRC field; cutting 9 bytes drops the trailer and the stream's last
    // byte; OR-ing 0x06 into byte 10 sets the first block's type bits to 11, the reserved deflate
    // type.
    const Broken cases[] = {
        {"flipped header CRC", [](std::vector<uint8_t>& c) { c[7] ^= 0x10; }, -6, -6},
        {"header size one more", setHeaderSize(40001), -5, -5},
        {"header size one less", setHeaderSize(39999), -5, -5},
        {"header size beyond what the data can hold", setHeaderSize(0xFFFFFFF0u), -5, -5},
        {"stream cut in the middle", [](std::vector<uint8_t>& c) { c.resize(c.size() / 2); }, 1, 1},
        // The stream's last byte holds bits of its end code: an expander that made up the missing bits
        // would take the cut stream for a whole one.
        {"stream cut by its last byte", [](std::vector<uint8_t>& c) { c.resize(c.size() - 9); }, 1, 1},
        {"first block of the reserved type", [](std::vector<uint8_t>& c) { c[10] |= 0x06; }, 1, 1},
        {"header cut short", [](std::vector<uint8_t>& c) { c.resize(6); }, 1, 1},
        {"only the letter Z", [](std::vector<uint8_t>& c) { c.resize(1); }, -4, -4},
        {"Z followed by another digit", [](std::vector<uint8_t>& c) { c[1] = '1'; }, -4, -4},
        {"nothing", [](std::vector<uint8_t>& c) { c.clear(); }, -4, -4},
        // The memory variants stop at the end of the deflate stream; the file stream reads on.
        {"trailer missing", [](std::vector<uint8_t>& c) { c.resize(c.size() - 8); }, 1, 0},
        {"flipped trailer CRC", [](std::vector<uint8_t>& c) { c[c.size() - 6] ^= 1; }, 1, 0},
        {"bytes after the trailer", [](std::vector<uint8_t>& c) { c.push_back('x'); }, -5, 0},
    };
    TempDir dir;
    for (const Broken& b : cases)
    {
        SCOPED_TRACE(b.what);
        // Each case starts from an unchanged container, so one case's change never leaks into the
        // next.
        std::vector<uint8_t> container = datakit::MakeZ0(data);
        b.change(container);
        Expansions e = ExpandAll(dir, container);
        EXPECT_EQ(e.fn2fn, b.fileVariants);
        EXPECT_EQ(e.fn2mem, b.fileVariants);
        EXPECT_EQ(e.mem2cmem, b.memoryVariants);
        EXPECT_EQ(e.mem2mem, b.memoryVariants);
        // A failing file expander must not leave out.bin, which ExpandAll removed beforehand.
        if (b.fileVariants != 0)
        {
            EXPECT_FALSE(std::filesystem::exists(dir.File("out.bin")));
        }
    }
}

// Only a bad magic leaves a block already in the CMem untouched, pointer and size alike.
TEST(Z0, BadMagicLeavesTheTargetBlockAlone)
{
    CMem target;
    void* kept = target.Alloc(16);
    const unsigned char notZ0[] = {'Z', 'X', 0, 0, 0, 4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(ZUncompressMem2CMem(notZ0, sizeof notZ0, target), -4);
    EXPECT_EQ(target.GetPtr(), kept);
    EXPECT_EQ(target.GetSize(), 16u);
    // Other failures leave it empty.
    std::vector<uint8_t> container = datakit::MakeZ0(SampleText(1000, 1));
    // Byte 8 lies inside the header CRC field (bytes 6 to 9), so the code is -6.
    container[8] ^= 0xFF;
    EXPECT_EQ(ZUncompressMem2CMem(container.data(), static_cast<int>(container.size()), target), -6);
    EXPECT_EQ(target.GetPtr(), nullptr);
}

// Before each failing call the destination holds "old"; afterwards it must still hold it, whether
// expanding or compressing.
TEST(Z0, FailureKeepsThePreviousDestinationWhole)
{
    TempDir dir;
    const std::string destination = dir.File("save.dat");
    const std::vector<uint8_t> previous = {'o', 'l', 'd'};
    auto containerFile = [&](std::vector<uint8_t> bytes) {
        WriteAll(dir.File("in.z0"), bytes);
        return dir.File("in.z0");
    };
    std::vector<uint8_t> good = datakit::MakeZ0(SampleText(30000, 9));
    // The first third of a good container: a whole header, then a deflate stream that ends too
    // soon.
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(good.size() / 3));
    std::vector<uint8_t> badCrc = good;
    // Byte 6 is the first byte of the header CRC.
    badCrc[6] ^= 1;

    struct Attempt
    {
        const char* what;
        std::function<int()> run;
        int expected;
    };
    const Attempt attempts[] = {
        {"expand a file that is not Z0",
         [&] {
             return ZUncompFn2Fn(containerFile({'N', 'O'}).c_str(), destination.c_str());
         },
         -4},
        {"expand a cut container",
         [&] { return ZUncompFn2Fn(containerFile(cut).c_str(), destination.c_str()); }, 1},
        {"expand with a wrong CRC",
         [&] { return ZUncompFn2Fn(containerFile(badCrc).c_str(), destination.c_str()); }, -6},
        {"expand a missing file",
         [&] { return ZUncompFn2Fn(dir.File("missing").c_str(), destination.c_str()); }, -1},
        {"compress a missing file",
         [&] { return ZCompFn2Fn(dir.File("missing").c_str(), destination.c_str(), 8); }, -1},
    };
    for (const Attempt& a : attempts)
    {
        SCOPED_TRACE(a.what);
        WriteAll(destination, previous);
        EXPECT_EQ(a.run(), a.expected);
        EXPECT_EQ(ReadAll(destination), previous);
    }
    // No temporary file is left behind, and a success replaces the file.
    WriteAll(destination, previous);
    EXPECT_EQ(ZUncompFn2Fn(containerFile(good).c_str(), destination.c_str()), 0);
    EXPECT_EQ(ReadAll(destination), SampleText(30000, 9));
    std::vector<std::string> names;
    // Only the input and the destination may remain in the folder, so no temporary file outlives a
    // success.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"in.z0", "save.dat"}));

    // A destination folder that does not exist.
    EXPECT_EQ(ZCompFn2Fn(dir.File("in.z0").c_str(), dir.File("no-such-folder/x.dat").c_str(), 6), -2);
}

// The path uses backslashes and other letter case than the names on disk, "SAVE" for "Save" and
// "Slot01.tmp" for "slot01.tmp", and both calls must still find the files.
TEST(Z0, WindowsStylePathsReachTheFiles)
{
    TempDir dir;
    std::filesystem::create_directory(dir.Path() / "Save");
    const std::vector<uint8_t> data = SampleText(5000, 4);
    WriteAll((dir.Path() / "Save" / "slot01.tmp").string(), data);
    auto windows = [](std::string path) {
        for (char& c : path)
            if (c == '/')
                c = '\\';
        return path;
    };
    const std::string folder = windows(dir.Path().string()) + "\\SAVE\\";
    ASSERT_EQ(ZCompFn2Fn((folder + "Slot01.tmp").c_str(), (folder + "slot01.dat").c_str(), 8), 0);
    // The output written as slot01.dat is read back as SLOT01.DAT.
    ASSERT_EQ(ZUncompFn2Fn((folder + "SLOT01.DAT").c_str(), (folder + "copy.bin").c_str()), 0);
    EXPECT_EQ(ReadAll((dir.Path() / "Save" / "copy.bin").string()), data);
}

// ZCrc32 is one update step: the caller seeds 0xFFFFFFFF and complements the end result, giving
// the standard check value 0xCBF43926 for "123456789".
TEST(Z0, Crc32StepLeavesInitialValueAndComplementToTheCaller)
{
    const unsigned char check[] = "123456789";
    EXPECT_EQ(ZCrc32(0xFFFFFFFFu, check, 9) ^ 0xFFFFFFFFu, 0xCBF43926u);
    // Four bytes and then five carry the state across calls and match one call over all nine.
    DWORD split = ZCrc32(ZCrc32(0xFFFFFFFFu, check, 4), check + 4, 5);
    EXPECT_EQ(split, ZCrc32(0xFFFFFFFFu, check, 9));
    // A length of 0 returns the state unchanged.
    EXPECT_EQ(ZCrc32(0x12345678u, check, 0), 0x12345678u);
    // One table step from 0 on the byte 0x01 is the table's entry 1.
    const unsigned char one = 1;
    EXPECT_EQ(ZCrc32(0, &one, 1), 0x77073096u);

    // Every length and alignment around the block sizes of a vectorised CRC.
    const std::vector<uint8_t> noise = NoiseBytes(70000, 21);
    // Offsets 0 to 3 shift the alignment and the lengths sit on both sides of 16, 64 and 128; each
    // result is compared with datakit's separate CRC-32.
    for (size_t offset = 0; offset < 4; ++offset)
        for (size_t length : {15u, 16u, 63u, 64u, 65u, 79u, 80u, 127u, 128u, 129u, 1000u, 4099u, 65536u})
        {
            SCOPED_TRACE("offset " + std::to_string(offset) + ", length " + std::to_string(length));
            EXPECT_EQ(ZCrc32(0xFFFFFFFFu, noise.data() + offset, static_cast<unsigned>(length)) ^ 0xFFFFFFFFu,
                      datakit::Crc32(noise.data() + offset, length));
        }
}

} // namespace
