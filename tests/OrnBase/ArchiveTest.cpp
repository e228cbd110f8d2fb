/*
 * Tests an archive reader and a multimedia I/O procedure that serve the members of pack archives,
 * either by an "archive+member" name or through LoadToCMem. Each fixture test first installs the
 * procedure and uninstalls it afterwards. Its Pack helpers write an archive with
 * datakit::PackWriter into a temporary folder and return the backslash name the engine is given.
 * The tests then read through CArxRead or mmio calls and check bytes, positions and error codes.
 * They cover ids, seeks, locks, damaged archives, Z0 containers, the archive cache, two threads
 * and install counting.
 */
#include "OrnBase/ArxIOProc.h"
#include "OrnBase/CArxRead.h"
#include "OrnBase/CIdxRead.h"
#include "TempDir.h"

#include "datakit/PackWriter.h"
#include "datakit/Z0Writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Copies the characters as bytes, with no terminating zero, so it compares directly with read or
// loaded contents.
std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Deterministic filler whose seed shifts every byte by 7 * seed. With seed 1, byte 0 is 7, byte 1
// is 38 and byte 32 is (992 + 7 + 1) & 0xFF = 232. The i >> 5 term keeps the 256-byte cycle of i *
// 31 from repeating exactly.
std::vector<uint8_t> Pattern(size_t size, unsigned seed = 1)
{
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<uint8_t>((i * 31 + seed * 7 + (i >> 5)) & 0xFF);
    return out;
}

// ASCII letters lowered; the second byte of a double-byte character stays.
std::string Lower(std::string s)
{
    // A lead byte takes its trail byte with it, so "\x83\x41" stays as it is. A lead byte in the
    // last position falls through to the letter test, which leaves it unchanged because it lies
    // above 'Z'.
    for (size_t i = 0; i < s.size(); ++i)
    {
        if (IsDBCSLeadByte(static_cast<BYTE>(s[i])) && i + 1 < s.size())
            ++i;
        else if (s[i] >= 'A' && s[i] <= 'Z')
            s[i] = static_cast<char>(s[i] - 'A' + 'a');
    }
    return s;
}

// Whether this process holds the file open.
bool IsOpenInProcess(const std::string& native)
{
    std::error_code ignored;
    // On error the error_code overload yields an empty path, and no successful read_symlink below
    // equals it, so a file that does not exist reports false.
    const fs::path wanted = fs::canonical(native, ignored);
    // Each entry of /proc/self/fd is a symlink from a descriptor of this process to the file it
    // has open, so this works only on Linux.
    for (const auto& fd : fs::directory_iterator("/proc/self/fd", ignored))
    {
        std::error_code error;
        fs::path target = fs::read_symlink(fd.path(), error);
        if (!error && target == wanted)
            return true;
    }
    return false;
}

// Reads a name through multimedia I/O: nullopt when it does not open, else every byte up to the end.
std::optional<std::vector<uint8_t>> ReadThroughMmio(const std::string& name, UINT* error = nullptr)
{
    // mmioOpenA takes a non-const char*, so the name is copied rather than cast.
    std::string copy = name;
    MMIOINFO info{};
    HMMIO h = mmioOpenA(copy.data(), &info, MMIO_READ);
    // wErrorRet is reported even when the open succeeds, which lets tests check MMIOERR_CANNOTOPEN
    // on failure.
    if (error)
        *error = info.wErrorRet;
    if (!h)
        return std::nullopt;
    std::vector<uint8_t> out;
    // Reads go in 777-byte pieces until mmioRead returns 0 at the end or a negative value on
    // error.
    char buffer[777];
    LONG n;
    while ((n = mmioRead(h, buffer, sizeof buffer)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    mmioClose(h, 0);
    // A read error after some bytes discards them, so callers never see partial contents as a
    // success.
    if (n < 0)
        return std::nullopt;
    return out;
}

// A block with no pointer gives an empty vector, which is how the tests express a failed or empty
// load.
std::vector<uint8_t> Contents(const CMem& mem)
{
    auto* p = static_cast<const uint8_t*>(mem.GetPtr());
    return p ? std::vector<uint8_t>(p, p + mem.GetSize()) : std::vector<uint8_t>();
}

// Every test of this fixture starts with the procedure installed, and ASSERT_TRUE ends the test at
// once if installing fails.
class ArchiveTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(InstallARXProc()); }
    void TearDown() override { UnInstallARXProc(); }

    // The name the engine would write for a file of the test folder: "\" separators.
    std::string Ansi(const std::string& relative) const
    {
        std::string path = m_dir.File(relative);
        // Only '/' is turned into '\'; the case of the path is left as it is on disk.
        for (char& c : path)
            if (c == '/')
                c = '\\';
        return path;
    }
    // The path in the platform's own form, for file system calls such as removing or cutting a
    // part.
    std::string Native(const std::string& relative) const { return m_dir.File(relative); }
    // Creates the missing folders, writes the archive and its parts, and returns the backslash
    // name. EXPECT_TRUE is used because gtest's ASSERT macros need a function returning void.
    std::string Pack(const std::string& relative, const datakit::PackWriter& writer) const
    {
        fs::create_directories(fs::path(Native(relative)).parent_path());
        EXPECT_TRUE(writer.Write(Native(relative)));
        return Ansi(relative);
    }
    // Writes a layout that is already built, and possibly damaged, as given.
    std::string Pack(const std::string& relative, const datakit::PackWriter::Layout& layout) const
    {
        fs::create_directories(fs::path(Native(relative)).parent_path());
        EXPECT_TRUE(datakit::PackWriter::Write(Native(relative), layout));
        return Ansi(relative);
    }

    // The temporary folder under which all test archives and loose files live.
    TempDir m_dir;
};

TEST(ArchiveNames, KeyHashesAndCaseInsensitiveFileIds)
{
    // The two key hashes, the engine's and the writer's, must agree on these fixed values. The
    // empty name hashes to 0, as does nullptr below.
    const struct
    {
        const char* name;
        DWORD hash;
    } hashes[] = {{"BASE", 0x1B42E9D7}, {"PARAMS", 0xC4AF9293}, {"a", 0x61000061}, {"", 0}};
    for (const auto& h : hashes)
    {
        EXPECT_EQ(MakeKeyHash(h.name), h.hash) << h.name;
        EXPECT_EQ(datakit::KeyHash(h.name), h.hash) << h.name;
    }
    EXPECT_EQ(MakeKeyHash(nullptr), 0u);
    // The key hash is case-sensitive; the case folding happens only in MakeFileID.
    EXPECT_NE(MakeKeyHash("base"), MakeKeyHash("BASE"));

    // A name of more than 600 characters checks that ids of long names still agree.
    const std::string longName = "Folder\\" + std::string(600, 'X') + ".Tbl";
    const std::string names[] = {
        "Title.RAT", "DAT\\VQ_BASE.TBL", "se/Click01.WAV", "\x83\x41\x83\x43.WAV", "\x8A\xBF\x8E\x9A\\A.B",
        longName,
    };
    for (const std::string& name : names)
    {
        // Only the first 40 characters go into the trace, so the long name does not flood the
        // output.
        SCOPED_TRACE(name.substr(0, 40));
        // The file id has to be the same for the name as given, for its lowered form and for the
        // id the writer stores in the directory.
        const DWORD id = AdmArxRead::MakeFileID(name.c_str());
        EXPECT_EQ(id, AdmArxRead::MakeFileID(Lower(name).c_str()));
        EXPECT_EQ(id, datakit::ArxFileId(name));
    }
    // The second byte of a double-byte character is no letter: "\x83\x41" keeps its 0x41.
    EXPECT_EQ(AdmArxRead::MakeFileID("\x83\x41"), MakeKeyHash("\x83\x41"));
    // Turning the trail byte 0x41 into 0x61 would change the id, so the id does not fold trail
    // bytes.
    EXPECT_NE(AdmArxRead::MakeFileID("\x83\x41"), MakeKeyHash("\x83\x61"));
    // For plain ASCII the file id equals the key hash of the lowered name.
    EXPECT_EQ(AdmArxRead::MakeFileID("Title.RAT"), MakeKeyHash("title.rat"));
}

TEST_F(ArchiveTest, ReaderFindsMembersByNameAndOpensPartsOnlyWhileNeeded)
{
    // The third argument of Add is the part a member is stored in, which puts "voice\a01.wav" into
    // the part file game.p03.
    datakit::PackWriter w;
    w.Add("Title.RAT", "rat bytes", 0);
    w.Add("voice\\a01.wav", "wave data", 3);
    w.Add("empty.bin", "", 0);
    std::string pak = Pack("data/game.pak", w);
    const std::string part3 = Native("data/game.p03");

    CArxRead reader;
    // The folder and file exist in lower case on disk, so the archive path is resolved without
    // regard to case.
    ASSERT_TRUE(reader.OpenARX((Ansi("DATA") + "\\GAME.PAK").c_str())); // folder and file in any case
    EXPECT_EQ(reader.GetLastError(), 0u);

    AdmArxRead::tagInternalFile* rat = reader.OpenInternalFile("title.rat");
    ASSERT_NE(rat, nullptr);
    EXPECT_EQ(reader.GetInternalFileSize(rat), 9u);
    // Opening a member of part 0 must leave part 3 closed.
    EXPECT_FALSE(IsOpenInProcess(part3));

    AdmArxRead::tagInternalFile* wave = reader.OpenInternalFile("VOICE\\A01.WAV");
    ASSERT_NE(wave, nullptr);
    // The part file is opened only when the first member stored in it is opened.
    EXPECT_TRUE(IsOpenInProcess(part3));
    char buffer[16] = {};
    DWORD read = 0;
    ASSERT_TRUE(reader.ReadInternalFile(wave, buffer, 4, &read));
    EXPECT_EQ(std::string(buffer, read), "wave");
    // Members of different parts read alternately.
    ASSERT_TRUE(reader.ReadInternalFile(rat, buffer, 3, &read));
    EXPECT_EQ(std::string(buffer, read), "rat");
    ASSERT_TRUE(reader.ReadInternalFile(wave, buffer, 16, &read));
    EXPECT_EQ(std::string(buffer, read), " data");
    ASSERT_TRUE(reader.ReadInternalFile(wave, buffer, 16, &read)); // at the end: TRUE, nothing
    EXPECT_EQ(read, 0u);
    // Closing the last open member of part 3 closes that part file again.
    EXPECT_TRUE(reader.CloseInternalFile(wave));
    EXPECT_FALSE(IsOpenInProcess(part3));
    // A second close of the same record fails and sets 0xF1FFFFFF, the same code a missing member
    // gives.
    EXPECT_FALSE(reader.CloseInternalFile(wave));
    EXPECT_EQ(reader.GetLastError(), 0xF1FFFFFFu);

    AdmArxRead::tagInternalFile* empty = reader.OpenInternalFile("empty.bin");
    ASSERT_NE(empty, nullptr);
    int size = -1;
    // An empty member locks to a null pointer with size 0 and no error, so null alone does not
    // signal failure.
    EXPECT_EQ(reader.LockInternalFile(empty, &size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(reader.GetLastError(), 0u);
    reader.UnlockInternalFile(empty);

    EXPECT_EQ(reader.OpenInternalFile("missing.bin"), nullptr);
    EXPECT_EQ(reader.GetLastError(), 0xF1FFFFFFu);

    // Another reader's record is not this one's.
    CArxRead other(pak.c_str());
    EXPECT_FALSE(other.CloseInternalFile(rat));
    EXPECT_EQ(other.GetInternalFileSize(rat), 0u);
    EXPECT_TRUE(reader.CloseARX());
    // After CloseARX the reader serves no member until it opens an archive again.
    EXPECT_EQ(reader.OpenInternalFile("title.rat"), nullptr);
}

TEST_F(ArchiveTest, MemberPositionsCountBackFromTheEnd)
{
    datakit::PackWriter w;
    w.Add("digits", "0123456789");
    CArxRead reader(Pack("p.pak", w).c_str());
    AdmArxRead::tagInternalFile* f = reader.OpenInternalFile("digits");
    ASSERT_NE(f, nullptr);
    // Whence 0 counts from the start and 1 from the current position, while 2 counts back from the
    // end. Each case starts at 4, so from a 10-byte member {4, 1, 2} lands on 9 and {4, 10, 2} on
    // 0. A refused move leaves 4 and sets 0xF1110402, and an unknown whence sets 0xF1110401.
    const struct
    {
        int start, offset, whence;
        bool ok;
        LONG position; // afterwards
        DWORD error;
    } cases[] = {
        {4, 0, 0, true, 0, 0},
        {4, 10, 0, true, 10, 0},
        {4, 11, 0, false, 4, 0xF1110402},
        {4, -1, 0, false, 4, 0xF1110402},
        {4, 3, 1, true, 7, 0},
        {4, -5, 1, false, 4, 0xF1110402},
        {4, 0, 2, true, 10, 0},
        {4, 1, 2, true, 9, 0},
        {4, 10, 2, true, 0, 0},
        {4, -1, 2, false, 4, 0xF1110402},
        {4, 0, 3, false, 4, 0xF1110401},
        {4, INT_MIN, 1, false, 4, 0xF1110402},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.offset << " whence " << c.whence);
        // Every case is reset to position 4, so a failing case can be seen to leave the position
        // where it was.
        ASSERT_TRUE(reader.SetInternalFilePointer(f, c.start, 0));
        EXPECT_EQ(reader.SetInternalFilePointer(f, c.offset, c.whence) != FALSE, c.ok);
        EXPECT_EQ(reader.GetInternalFilePointer(f), c.position);
        // A success must also reset the error code to 0, since the case before may have set it.
        EXPECT_EQ(reader.GetLastError(), c.error);
    }
    // Two back from the end is position 8, so the 8-byte read returns only "89" and stops at the
    // member's end.
    ASSERT_TRUE(reader.SetInternalFilePointer(f, 2, 2));
    char buffer[8];
    DWORD read = 0;
    ASSERT_TRUE(reader.ReadInternalFile(f, buffer, sizeof buffer, &read));
    EXPECT_EQ(std::string(buffer, read), "89");
}

TEST_F(ArchiveTest, LockReadsOnceAndKeepsTheBytesUntilTheLastUnlock)
{
    datakit::PackWriter w;
    w.Add("m", "original");
    CArxRead reader(Pack("l.pak", w).c_str());
    AdmArxRead::tagInternalFile* f = reader.OpenInternalFile("m");
    ASSERT_NE(f, nullptr);
    int size = 0;
    // The first lock reads the member into memory and holds it until the unlocks match the locks.
    void* first = reader.LockInternalFile(f, &size);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(size, 8);
    // Overwrites part 0 with bytes of the same length, so the member still fits its part while the
    // locked copy should stay as it was.
    WriteAll(Native("l.p00"), Bytes("replaced"));
    void* second = reader.LockInternalFile(f, &size);
    // A lock of a member already locked returns the same block and only counts up.
    EXPECT_EQ(second, first);
    EXPECT_EQ(std::string(static_cast<char*>(second), 8), "original"); // not read again
    reader.UnlockInternalFile(f);
    // After one of two unlocks the block is still held and unchanged.
    EXPECT_EQ(std::string(static_cast<char*>(first), 8), "original");
    reader.UnlockInternalFile(f);
    reader.UnlockInternalFile(f); // one too many: ignored
    // With every lock released, the next lock reads the part again and sees the new bytes.
    void* third = reader.LockInternalFile(f, &size);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(std::string(static_cast<char*>(third), 8), "replaced");
    reader.UnlockInternalFile(f);
}

TEST_F(ArchiveTest, BrokenArchivesFailWithTheirCodes)
{
    datakit::PackWriter w;
    // Parts 0, 1 and 15 are used, so one layout covers a good member, a missing part file and a
    // part beyond the slots.
    w.Add("a", "aaaa", 0);
    w.Add("b", "bbbb", 1);
    w.Add("far", "ffff", 15);
    const datakit::PackWriter::Layout good = w.Build();

    struct Case
    {
        const char* what;
        // Damages either the layout, such as its entries and parts, or the directory bytes that
        // are written back before packing. Each case's name says which.
        std::function<void(datakit::PackWriter::Layout&, std::vector<uint8_t>& directory)> damage;
        DWORD openError; // of OpenARX
        const char* member;
        DWORD memberError; // of OpenInternalFile (when OpenARX succeeded)
    };
    // Finds an entry by the file id the writer stored and throws when there is none, so a mistyped
    // name fails loudly instead of changing nothing.
    auto entryOf = [](datakit::PackWriter::Layout& l, const char* name) -> datakit::ArxEntry& {
        for (auto& e : l.entries)
            if (e.id == datakit::ArxFileId(name))
                return e;
        throw std::runtime_error("no entry");
    };
    const Case cases[] = {
        {"intact", [](auto&, auto&) {}, 0, "b", 0},
        {"no such member", [](auto&, auto&) {}, 0, "c", 0xF1FFFFFF},
        {"wrong magic", [](auto&, auto& d) { d[3] = 'Y'; }, 0x41110106, nullptr, 0},
        {"two bytes", [](auto&, auto& d) { d.resize(2); }, 0x41110106, nullptr, 0},
        {"header cut", [](auto&, auto& d) { d.resize(6); }, 0x41110104, nullptr, 0},
        {"count beyond entries", [](auto&, auto& d) { d[4] = 4; }, 0x41110104, nullptr, 0},
        {"huge count", [](auto&, auto& d) { d[7] = 0x40; }, 0x41110104, nullptr, 0},
        {"part file missing", [](auto& l, auto&) { l.parts[1].clear(); }, 0, "b", 0x41110203},
        {"part beyond the slots", [](auto&, auto&) {}, 0, "far", 0x41110204},
        {"member past its part",
         [&](auto& l, auto& d) {
             entryOf(l, "b").size = 5;
             // The entry change reaches the archive only once the directory bytes are rebuilt from
             // the entries, because those bytes are what Pack writes.
             d = datakit::EncodeArxDirectory(l.entries);
         },
         0, "b", 0x41110205},
        {"offset past its part",
         [&](auto& l, auto& d) {
             entryOf(l, "a").location = 0x0FFFFFF0;
             d = datakit::EncodeArxDirectory(l.entries);
         },
         0, "a", 0x41110205},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        datakit::PackWriter::Layout layout = good;
        // The directory is copied out of the fresh copy of the good layout, damaged and stored
        // back, so no case affects another.
        std::vector<uint8_t> directory = layout.directory;
        c.damage(layout, directory);
        layout.directory = directory;
        // Each case writes a new archive name, so no earlier archive or its parts can answer for
        // it.
        const std::string name = "broken" + std::to_string(n++) + ".pak";
        Pack(name, layout);
        // An emptied part stands for a part that does not exist, so the file written for it is
        // removed.
        if (layout.parts.size() > 1 && layout.parts[1].empty())
            fs::remove(datakit::ArxPartPath(Native(name), 1));
        CArxRead reader;
        EXPECT_EQ(reader.OpenARX(Ansi(name).c_str()) != FALSE, c.openError == 0);
        EXPECT_EQ(reader.GetLastError(), c.openError);
        // When the archive is expected not to open, member "a" is still tried and must fail with
        // 0xF1FFFFFF.
        const char* member = c.member ? c.member : "a";
        AdmArxRead::tagInternalFile* f = reader.OpenInternalFile(member);
        EXPECT_EQ(f != nullptr, c.openError == 0 && c.memberError == 0);
        // A failed OpenARX leaves every member lookup failing with the general code rather than
        // the open's code.
        EXPECT_EQ(reader.GetLastError(), c.openError ? 0xF1FFFFFFu : c.memberError);
        if (f)
            reader.CloseInternalFile(f);
    }
    CArxRead missing;
    EXPECT_FALSE(missing.OpenARX(Ansi("absent.pak").c_str()));
    // An archive that does not exist at all has a code of its own, different from those of a
    // damaged directory.
    EXPECT_EQ(missing.GetLastError(), 0x41110103u);
}

TEST_F(ArchiveTest, AShortReadIsAFailure)
{
    datakit::PackWriter w;
    w.Add("long", Pattern(5000));
    CArxRead reader(Pack("cut.pak", w).c_str());
    AdmArxRead::tagInternalFile* f = reader.OpenInternalFile("long");
    ASSERT_NE(f, nullptr);
    // The part is cut after the member was opened, so the open itself saw a member that fit.
    fs::resize_file(Native("cut.p00"), 100); // cut behind the reader's back
    std::vector<char> buffer(5000);
    // Set to 77 beforehand, so the check shows that the failed read writes 0 into it.
    DWORD read = 77;
    EXPECT_FALSE(reader.ReadInternalFile(f, buffer.data(), 5000, &read));
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(reader.GetLastError(), 0x41110501u);
    // A failed read leaves the position at 0 rather than moving it past the bytes that could be
    // read.
    EXPECT_EQ(reader.GetInternalFilePointer(f), 0);
    int size = 0;
    // Locking needs the whole member too and fails with a code of its own, while closing the
    // record still succeeds.
    EXPECT_EQ(reader.LockInternalFile(f, &size), nullptr);
    EXPECT_EQ(reader.GetLastError(), 0x41110303u);
    reader.UnlockInternalFile(f);
    EXPECT_TRUE(reader.CloseInternalFile(f));
}

TEST_F(ArchiveTest, EqualIdsAreOneMemberAndTheFirstIsFound)
{
    datakit::PackWriter w;
    // The two names differ only in case and so get one id; the member added first, "first" with 5
    // bytes, is the one found.
    w.Add("Same.txt", "first");
    w.Add("same.TXT", "second");
    CArxRead reader(Pack("dup.pak", w).c_str());
    AdmArxRead::tagInternalFile* f = reader.OpenInternalFile("SAME.txt");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(reader.GetInternalFileSize(f), 5u);
}

TEST_F(ArchiveTest, ArchiveAndMemberNamesOpenThroughMultimediaIo)
{
    datakit::PackWriter w;
    w.Add("vq_base.tbl", "base table");
    w.Add("se\\click.wav", "click");
    Pack("dat/vqdat000.pak", w);
    Pack("dat/set.arx", w);
    Pack("a+b/two.pak", w);
    // A folder path of more than 270 characters, to check that long archive paths open.
    const std::string deep = "very/" + std::string(150, 'd') + "/deeper/" + std::string(120, 'e');
    Pack(deep + "/long.pak", w);

    struct Case
    {
        std::string name;
        // An empty expected text means the open must fail with MMIOERR_CANNOTOPEN.
        std::string expected; // empty: does not open
    };
    const std::string root = Ansi("");
    const Case cases[] = {
        {Ansi("dat/vqdat000.pak") + "+vq_base.tbl", "base table"},
        {root + "DAT\\VQDAT000.PAK+VQ_BASE.TBL", "base table"},
        {Native("dat/vqdat000.pak") + "+SE\\Click.wav", "click"},
        {Ansi("dat/set.arx") + "+vq_base.tbl", "base table"},
        {Ansi("a+b/two.pak") + "+se\\click.wav", "click"}, // split at the last "+"
        {Ansi(deep + "/long.pak") + "+vq_base.tbl", "base table"},
        {Ansi("dat/vqdat000.pak") + "+missing.tbl", ""},
        {Ansi("dat/absent.pak") + "+vq_base.tbl", ""},
        {Ansi("dat/vqdat000.pak") + "+", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        UINT error = 0;
        std::optional<std::vector<uint8_t>> got = ReadThroughMmio(c.name, &error);
        if (c.expected.empty())
        {
            EXPECT_FALSE(got.has_value());
            EXPECT_EQ(error, static_cast<UINT>(MMIOERR_CANNOTOPEN));
        }
        else
        {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, Bytes(c.expected));
        }
    }
}

TEST_F(ArchiveTest, Z0MembersAreExpandedAndMembersThatOnlyLookLikeOneAreStored)
{
    const std::vector<uint8_t> text = Pattern(3000);
    // A real container together with variants whose header CRC or size is wrong and a copy cut in
    // half; only real ones are to be expanded.
    std::vector<uint8_t> container = datakit::MakeZ0(text);
    std::vector<uint8_t> badCrc = datakit::MakeZ0(text, [] {
        datakit::Z0Options o;
        o.headerCrc = 0x12345678;
        return o;
    }());
    std::vector<uint8_t> badSize = datakit::MakeZ0(text, [] {
        datakit::Z0Options o;
        o.headerSize = 2999;
        return o;
    }());
    std::vector<uint8_t> cut(container.begin(), container.begin() + static_cast<long>(container.size() / 2));

    struct Case
    {
        const char* name;
        std::vector<uint8_t> stored;
        // Contents expected through mmio, with nullopt when the open must fail.
        std::optional<std::vector<uint8_t>> served; // nullopt: the open fails
        // What LoadToCMem must return for the same name.
        ErrorCode load;
    };
    const Case cases[] = {
        {"plain", Bytes("hello"), Bytes("hello"), 0},
        {"z0", container, text, 0},
        {"z0-empty", datakit::MakeZ0(std::vector<uint8_t>()), std::vector<uint8_t>(), 0x311100FD},
        {"table-with-z-key", Bytes("Zoom=1\r\n"), Bytes("Zoom=1\r\n"), 0},
        {"single-z", Bytes("Z"), Bytes("Z"), 0},
        {"z-then-not-0", Bytes("Z1abcdefghijklmnop"), Bytes("Z1abcdefghijklmnop"), 0},
        {"z0-bad-crc", badCrc, std::nullopt, 0x411100FF},
        {"z0-bad-size", badSize, std::nullopt, 0x411100FF},
        {"z0-cut", cut, std::nullopt, 0x411100FF},
        {"z0-header-only", Bytes("Z0"), std::nullopt, 0x411100FF},
    };
    datakit::PackWriter w;
    for (const Case& c : cases)
        w.Add(c.name, c.stored);
    const std::string pak = Pack("kinds.pak", w);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string name = pak + "+" + c.name;
        std::optional<std::vector<uint8_t>> got = ReadThroughMmio(name);
        ASSERT_EQ(got.has_value(), c.served.has_value());
        if (got)
        {
            EXPECT_EQ(*got, *c.served);
        }
        CMem mem;
        // The block is allocated beforehand, so the check at the end shows that a failed load
        // leaves the CMem with no block.
        mem.Alloc(16);
        EXPECT_EQ(LoadToCMem(name.c_str(), &mem), c.load);
        if (c.load == 0)
        {
            EXPECT_EQ(Contents(mem), *c.served);
        }
        else
        {
            EXPECT_EQ(mem.GetPtr(), nullptr);
        }
    }
}

TEST_F(ArchiveTest, MembersReadAndSeekAlikeWhetherStoredOrExpanded)
{
    const std::vector<uint8_t> data = Pattern(100, 5);
    datakit::PackWriter w;
    w.Add("stored", data);
    // The same bytes once as stored and once as a Z0 container, so both kinds can be checked for
    // identical reading and seeking.
    w.AddZ0("packed", data, 9);
    const std::string pak = Pack("rs.pak", w);
    for (const char* member : {"stored", "packed"})
    {
        SCOPED_TRACE(member);
        std::string name = pak + "+" + member;
        HMMIO h = mmioOpenA(name.data(), nullptr, MMIO_READ);
        ASSERT_NE(h, nullptr);
        char buffer[10];
        EXPECT_EQ(mmioRead(h, buffer, 10), 10);
        EXPECT_EQ(mmioRead(h, buffer, 10), 10);
        EXPECT_EQ(std::memcmp(buffer, data.data() + 10, 10), 0);
        EXPECT_EQ(mmioSeek(h, 0, SEEK_CUR), 20);
        EXPECT_EQ(mmioSeek(h, 0, SEEK_END), 100);
        // As in SetInternalFilePointer, a SEEK_END offset counts back from the end: 1 gives 99 of
        // 100.
        EXPECT_EQ(mmioSeek(h, 1, SEEK_END), 99); // back from the end
        // A negative offset from the end, a position past the end and an unknown origin all return
        // -1.
        EXPECT_EQ(mmioSeek(h, -1, SEEK_END), -1);
        EXPECT_EQ(mmioSeek(h, 0, SEEK_CUR), 99); // unchanged by the failure
        EXPECT_EQ(mmioSeek(h, 101, SEEK_SET), -1);
        EXPECT_EQ(mmioSeek(h, 0, 7), -1);
        // From 99 only one byte is left; the next read returns 0 at the end rather than an error.
        EXPECT_EQ(mmioRead(h, buffer, 10), 1);
        EXPECT_EQ(static_cast<uint8_t>(buffer[0]), data[99]);
        EXPECT_EQ(mmioRead(h, buffer, 10), 0);
        EXPECT_EQ(mmioSeek(h, 0, SEEK_SET), 0);
        // Descending works through the procedure as in a file.
        MMCKINFO ck{};
        ck.ckid = mmioFOURCC('n', 'o', 'n', 'e');
        // Looking for a chunk that does not exist reports MMIOERR_CHUNKNOTFOUND, as it would for a
        // plain file.
        EXPECT_EQ(mmioDescend(h, &ck, nullptr, MMIO_FINDCHUNK), static_cast<MMRESULT>(MMIOERR_CHUNKNOTFOUND));

        CMem first, second;
        // The load message answers with the member's size, here 100, and fills the CMem.
        ASSERT_EQ(mmioSendMessage(h, ARXM_LOADTOCMEM, reinterpret_cast<LPARAM>(&first), 0), 100);
        ASSERT_EQ(mmioSendMessage(h, ARXM_LOADTOCMEM, reinterpret_cast<LPARAM>(&second), 0), 100);
        EXPECT_EQ(Contents(first), data);
        // An expanded member hands out its one block; a stored one is read into a new block each time.
        EXPECT_EQ(first.GetPtr() == second.GetPtr(), std::string(member) == "packed");
        EXPECT_EQ(mmioClose(h, 0), 0u);
    }
}

// Members of one part share its file: reads, seeks and whole loads of two members taken in turn each find
// their own bytes, from the first byte on.
TEST_F(ArchiveTest, MembersOfOnePartReadInTurnKeepTheirOwnPlaces)
{
    // Two members in the same part, one after the other, so a wrong position would read the
    // neighbour's bytes.
    const std::vector<uint8_t> first = Pattern(3000, 3);
    const std::vector<uint8_t> second = Pattern(2000, 4);
    datakit::PackWriter w;
    w.Add("first", first);
    w.Add("second", second);
    const std::string pak = Pack("turns.pak", w);
    std::string names[2] = {pak + "+first", pak + "+second"};
    const std::vector<uint8_t>* data[2] = {&first, &second};
    HMMIO h[2] = {mmioOpenA(names[0].data(), nullptr, MMIO_READ),
                  mmioOpenA(names[1].data(), nullptr, MMIO_READ)};
    ASSERT_NE(h[0], nullptr);
    ASSERT_NE(h[1], nullptr);

    std::vector<uint8_t> got[2];
    // The steps add up to 1784 bytes for each member, less than either size (3000 and 2000), so
    // every read returns full.
    const LONG steps[] = {1, 1, 3, 777, 2, 1000};
    for (LONG step : steps)
        for (int m = 0; m < 2; ++m)
        {
            std::vector<char> buffer(static_cast<size_t>(step));
            const LONG n = mmioRead(h[m], buffer.data(), step);
            ASSERT_GE(n, 0);
            got[m].insert(got[m].end(), buffer.begin(), buffer.begin() + n);
        }
    for (int m = 0; m < 2; ++m)
    {
        SCOPED_TRACE(m);
        // The bytes read in turn must be exactly the start of each member.
        EXPECT_EQ(got[m], std::vector<uint8_t>(data[m]->begin(), data[m]->begin() + got[m].size()));
        // Back to the second byte, then on across the rest.
        ASSERT_EQ(mmioSeek(h[m], 1, SEEK_SET), 1);
        std::vector<char> rest(data[m]->size());
        // A read asking for the whole size from position 1 returns one byte less and stops at the
        // member's end.
        ASSERT_EQ(mmioRead(h[m], rest.data(), static_cast<LONG>(rest.size())),
                  static_cast<LONG>(rest.size() - 1));
        EXPECT_EQ(std::memcmp(rest.data(), data[m]->data() + 1, rest.size() - 1), 0);
        EXPECT_EQ(mmioSeek(h[m], 0, SEEK_CUR), static_cast<LONG>(data[m]->size()));
    }
    CMem whole[2];
    for (int m = 0; m < 2; ++m)
        ASSERT_EQ(mmioSendMessage(h[m], ARXM_LOADTOCMEM, reinterpret_cast<LPARAM>(&whole[m]), 0),
                  static_cast<LRESULT>(data[m]->size()));
    for (int m = 0; m < 2; ++m)
    {
        EXPECT_EQ(Contents(whole[m]), *data[m]);
        char c = 0;
        // After the load the handle still seeks and reads from the first byte.
        ASSERT_EQ(mmioSeek(h[m], 0, SEEK_SET), 0);
        EXPECT_EQ(mmioRead(h[m], &c, 1), 1);
        EXPECT_EQ(static_cast<uint8_t>(c), (*data[m])[0]);
        mmioClose(h[m], 0);
    }
}

TEST_F(ArchiveTest, LoadToCMemLoadsLooseFilesAndExpandsOnlyRealContainers)
{
    const std::vector<uint8_t> text = Pattern(2048, 9);
    std::vector<uint8_t> broken = datakit::MakeZ0(text);
    // Flips a byte of the container, which spoils its header CRC.
    broken[8] ^= 0xFF; // header CRC
    struct Case
    {
        const char* file;
        std::vector<uint8_t> bytes;
        ErrorCode result;
        std::vector<uint8_t> loaded;
    };
    const Case cases[] = {
        {"Plain.DAT", Bytes("plain"), 0, Bytes("plain")},
        {"Save01.dat", datakit::MakeZ0(text), 0, text},
        {"zoo.tbl", Bytes("Zoo=1"), 0, Bytes("Zoo=1")},
        {"broken.dat", broken, 0, broken}, // a loose file keeps its bytes when it does not expand
        {"empty.dat", {}, 0x311100FD, {}},
    };
    fs::create_directories(Native("loose"));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        WriteAll(Native(std::string("loose/") + c.file), c.bytes);
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        CMem mem;
        // Allocated first, so the check shows that a load replaces or clears any earlier block.
        mem.Alloc(4);
        // Names as the tables write them: backslashes, any case.
        EXPECT_EQ(LoadToCMem((Ansi("LOOSE") + "\\" + Lower(c.file)).c_str(), &mem), c.result);
        EXPECT_EQ(Contents(mem), c.loaded);
    }
    CMem mem;
    mem.Alloc(4);
    // A loose file that does not exist, like a null name, gives 0x411100FF and leaves no block.
    EXPECT_EQ(LoadToCMem(Ansi("loose/none.dat").c_str(), &mem), 0x411100FFu);
    EXPECT_EQ(mem.GetPtr(), nullptr);
    EXPECT_EQ(LoadToCMem(nullptr, &mem), 0x411100FFu);
    // A null CMem gives the general code 0xF1FFFFFF.
    EXPECT_EQ(LoadToCMem(Ansi("loose/plain.dat").c_str(), nullptr), 0xF1FFFFFFu);
}

// Longer than what the open reads ahead, so that the rest must come from the part after it was cut.
TEST_F(ArchiveTest, AMemberCutShortFailsToLoad)
{
    constexpr LONG kSize = 100000;
    datakit::PackWriter w;
    w.Add("long", Pattern(kSize));
    w.Add("other", "x");
    const std::string pak = Pack("short.pak", w);
    std::string name = pak + "+long";
    HMMIO h = mmioOpenA(name.data(), nullptr, MMIO_READ);
    ASSERT_NE(h, nullptr);
    // Cuts part 0 to 4000 bytes while the handle is open, so most of the 100000 bytes can no
    // longer be read.
    fs::resize_file(Native("short.p00"), 4000);
    CMem mem;
    // The load message returns 0 and leaves no block, and a plain read returns -1.
    EXPECT_EQ(mmioSendMessage(h, ARXM_LOADTOCMEM, reinterpret_cast<LPARAM>(&mem), 0), 0);
    EXPECT_EQ(mem.GetPtr(), nullptr);
    std::vector<char> buffer(kSize);
    EXPECT_EQ(mmioRead(h, buffer.data(), kSize), -1);
    mmioClose(h, 0);
    // Opened afresh, the member no longer fits its part.
    EXPECT_EQ(LoadToCMem(name.c_str(), &mem), 0x411100FFu);
}

// A member longer than what the open reads ahead, read in pieces that straddle where that ends, stored and
// as a container (of noise, so that the container too is longer); a seek back into the first bytes and a
// whole load find the same bytes.
TEST_F(ArchiveTest, LongMembersReadAcrossWhatTheOpenReadAhead)
{
    std::vector<uint8_t> data(200000);
    // Linear congruential noise: each step takes x * 1103515245 + 12345 and keeps bits 23 to 30 as
    // the byte. Such bytes do not compress, so the container is longer than the data.
    uint32_t x = 12345;
    for (uint8_t& b : data)
    {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 23);
    }
    datakit::PackWriter w;
    w.Add("before", Pattern(77, 2));
    w.Add("stored", data);
    w.AddZ0("packed", data, 1);
    w.Add("after", Pattern(5, 3));
    const std::string pak = Pack("long.pak", w);
    for (const char* member : {"stored", "packed"})
    {
        SCOPED_TRACE(member);
        std::string name = pak + "+" + member;
        HMMIO h = mmioOpenA(name.data(), nullptr, MMIO_READ);
        ASSERT_NE(h, nullptr);
        std::vector<uint8_t> got;
        std::vector<char> buffer(65535);
        // 65535 + 2 + 40000 + 1 + 39999 = 145537 bytes, each read returning in full.
        for (LONG step : {65535, 2, 40000, 1, 39999})
        {
            const LONG n = mmioRead(h, buffer.data(), step);
            ASSERT_EQ(n, step);
            got.insert(got.end(), buffer.begin(), buffer.begin() + n);
        }
        ASSERT_EQ(got.size(), 145537u);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin()));
        LONG n;
        // The rest, 54463 bytes, comes in 40000-byte reads until mmioRead returns 0.
        while ((n = mmioRead(h, buffer.data(), 40000)) > 0)
            got.insert(got.end(), buffer.begin(), buffer.begin() + n);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(got, data);

        // The 12 bytes from 65530 run across offset 65536 and must match the data, leaving the
        // position at 65542.
        ASSERT_EQ(mmioSeek(h, 65530, SEEK_SET), 65530);
        ASSERT_EQ(mmioRead(h, buffer.data(), 12), 12);
        EXPECT_EQ(std::memcmp(buffer.data(), data.data() + 65530, 12), 0);
        EXPECT_EQ(mmioSeek(h, 0, SEEK_CUR), 65542);
        CMem whole;
        ASSERT_EQ(mmioSendMessage(h, ARXM_LOADTOCMEM, reinterpret_cast<LPARAM>(&whole), 0), 200000);
        EXPECT_EQ(Contents(whole), data);
        mmioClose(h, 0);
    }
}

TEST_F(ArchiveTest, CachedArchivesKeepTheirDirectoryUntilEvicted)
{
    datakit::PackWriter w;
    w.Add("one", "1");
    w.Add("two", "2");
    std::vector<std::string> paks;
    // Seventeen archives with the same two members, one more than the sixteen the test fills the
    // cache with.
    for (int i = 0; i < 17; ++i)
        paks.push_back(Pack("cache/a" + std::to_string(i) + ".pak", w));
    // True when the member opens and reads to the end through mmio.
    auto opens = [](const std::string& pak, const char* member) {
        return ReadThroughMmio(pak + "+" + member).has_value();
    };

    // A second member of a cached archive needs no directory read, whichever way the path is spelt.
    ASSERT_TRUE(opens(paks[0], "one"));
    // Only the .pak file is removed; its parts stay, so a member still opens when the directory
    // comes from the cache.
    fs::remove(Native("cache/a0.pak"));
    EXPECT_TRUE(opens(paks[0], "two"));
    // The same archive spelt in upper case finds the cached directory too.
    EXPECT_TRUE(opens(Ansi("CACHE/A0.PAK"), "two"));

    // One archive in use, fourteen more cached and their directories gone: still served.
    std::string inUse = paks[3] + "+one";
    // Holding this handle keeps archive 3 in use during the rest of the test.
    HMMIO held = mmioOpenA(inUse.data(), nullptr, MMIO_READ);
    ASSERT_NE(held, nullptr);
    for (int i = 1; i < 15; ++i)
        ASSERT_TRUE(opens(paks[i], "one"));
    for (int i = 1; i < 15; ++i)
        fs::remove(Native("cache/a" + std::to_string(i) + ".pak"));
    EXPECT_TRUE(opens(paks[7], "two"));
    ASSERT_TRUE(opens(paks[15], "one")); // the sixteenth
    fs::remove(Native("cache/a15.pak"));

    // The next open drops every archive not in use before it opens its own.
    ASSERT_TRUE(opens(paks[16], "one"));
    EXPECT_FALSE(opens(paks[0], "two"));
    EXPECT_FALSE(opens(paks[7], "two"));
    EXPECT_FALSE(opens(paks[15], "two"));
    // Archive 3 is still cached because its handle is open, and the held handle still reads its
    // first byte.
    EXPECT_TRUE(opens(paks[3], "two")); // in use, so still cached
    char c = 0;
    EXPECT_EQ(mmioRead(held, &c, 1), 1);
    EXPECT_EQ(c, '1');
    mmioClose(held, 0);
}

TEST_F(ArchiveTest, ArchivesWhosePathsShareAnIdAreNotConfused)
{
    // Two lower-case paths with one 32-bit id: found by search, checked here.
    const std::string a = Ansi("same/awaaal.pak");
    const std::string b = Ansi("same/dabmra.pak");
    // Both paths must have the same id, or the test would not check what it is meant to.
    ASSERT_EQ(AdmArxRead::MakeFileID(a.c_str()), AdmArxRead::MakeFileID(b.c_str()));
    datakit::PackWriter wa, wb;
    wa.Add("m", "from a");
    wb.Add("m", "from b");
    Pack("same/awaaal.pak", wa);
    Pack("same/dabmra.pak", wb);

    std::string na = a + "+m", nb = b + "+m";
    // Both are opened together, and each handle must read its own archive's member.
    HMMIO ha = mmioOpenA(na.data(), nullptr, MMIO_READ);
    HMMIO hb = mmioOpenA(nb.data(), nullptr, MMIO_READ);
    ASSERT_NE(ha, nullptr);
    ASSERT_NE(hb, nullptr);
    char buffer[8] = {};
    EXPECT_EQ(mmioRead(ha, buffer, 6), 6);
    EXPECT_EQ(std::string(buffer, 6), "from a");
    EXPECT_EQ(mmioRead(hb, buffer, 6), 6);
    EXPECT_EQ(std::string(buffer, 6), "from b");
    EXPECT_EQ(mmioClose(ha, 0), 0u);
    EXPECT_EQ(mmioClose(hb, 0), 0u);
    // Opened again one after the other, in reverse order, each name still gets its own bytes.
    EXPECT_EQ(ReadThroughMmio(b + "+m"), Bytes("from b"));
    EXPECT_EQ(ReadThroughMmio(a + "+m"), Bytes("from a"));
}

TEST_F(ArchiveTest, TwoThreadsShareTheCache)
{
    std::vector<uint8_t> big = Pattern(20000, 3);
    datakit::PackWriter w;
    w.Add("wave", big);
    w.AddZ0("table", big, 1);
    std::vector<std::string> paks;
    // Twenty archives, more than the cache test fills, cycled through by both threads.
    for (int i = 0; i < 20; ++i)
        paks.push_back(Pack("threads/t" + std::to_string(i) + ".pak", w));

    // Failures are counted in an atomic because both threads add to it.
    std::atomic<int> failures{0};
    auto work = [&](int seed) {
        for (int round = 0; round < 60; ++round)
        {
            // Round r of seed s uses archive (7r + s) % 20, so round 1 reads archive 7 in the main
            // thread and archive 10 in the worker.
            const std::string& pak = paks[static_cast<size_t>((round * 7 + seed) % 20)];
            // Odd rounds read the stored member and even rounds the container; each round also
            // loads the container whole.
            if (ReadThroughMmio(pak + (round % 2 ? "+wave" : "+table")) != big)
                ++failures;
            CMem mem;
            if (LoadToCMem((pak + "+table").c_str(), &mem) != 0 || Contents(mem) != big)
                ++failures;
        }
    };
    std::thread worker(work, 3);
    work(0);
    worker.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(ArchiveTest, TheLastUninstallDropsTheCacheAndTheProcedure)
{
    datakit::PackWriter w;
    w.Add("m", "member");
    std::string name = Pack("u.pak", w) + "+m";
    {
        // The table's own reference keeps the procedure installed across the fixture's uninstall.
        CIdxRead table; // holds a reference of its own
        UnInstallARXProc();
        EXPECT_TRUE(ReadThroughMmio(name).has_value());
        // Installs again before the table goes, so the count is back where the fixture left it.
        ASSERT_TRUE(InstallARXProc());
    }
    HMMIO h = mmioOpenA(name.data(), nullptr, MMIO_READ);
    ASSERT_NE(h, nullptr);
    // This uninstall drops the last reference, and the open handle's record goes with the cache.
    UnInstallARXProc();
    char c;
    EXPECT_EQ(mmioRead(h, &c, 1), -1); // its record went with the cache
    // Closing a handle whose record is gone returns -1 instead of 0.
    EXPECT_EQ(mmioClose(h, 0), static_cast<MMRESULT>(-1));
    EXPECT_FALSE(ReadThroughMmio(name).has_value());
    // An uninstall without a matching install is ignored, so installing once more works.
    UnInstallARXProc(); // one more than installed: ignored
    // Installs again so that the fixture's TearDown has an install to balance.
    ASSERT_TRUE(InstallARXProc());
    EXPECT_TRUE(ReadThroughMmio(name).has_value());
}

} // namespace
