/*
 * Checks CArxWrite, which replaces members of a packed archive made of a directory file and part
 * files. SetUp writes such an archive with datakit::PackWriter, including one member in part 15,
 * and Read and Location reopen it to see what a write left on disk. A replacement no larger than
 * the old member is written in place, and a larger one is appended to its part's file, which must
 * start below offset 2^28. The directory is then rewritten through a temporary file. Read-only
 * opens and a blocked rewrite must leave the files as they were.
 */
#include "CArxWrite.h"
#include "OrnBase/OrnDurableFile.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace vqtest;

// Returns the member's bytes, or an empty vector when the member is missing or the read fails or
// comes up short, so a bad result shows up as a failed comparison.
std::vector<uint8_t> Read(const std::string& archive, const char* member)
{
    CArxRead reader(archive.c_str());
    AdmArxRead::tagInternalFile* file = reader.OpenInternalFile(member);
    if (!file)
        return {};
    std::vector<uint8_t> out(reader.GetInternalFileSize(file));
    DWORD got = 0;
    if (!out.empty() &&
        (!reader.ReadInternalFile(file, out.data(), DWORD(out.size()), &got) || got != out.size()))
        out.clear();
    reader.CloseInternalFile(file);
    return out;
}

class ArxWrite : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.Path().empty());
        m_path = m_dir.File("x.pak");
        datakit::PackWriter pack;
        pack.Add("small.rat", Pattern(10, 1), 0);
        pack.Add("large.rat", Pattern(500, 2), 0);
        pack.Add("other.tbl", Pattern(50, 3), 1);
        pack.Add("far.rat", Pattern(8, 4), 15); // outside the part slots
        ASSERT_TRUE(pack.Write(m_path));
    }

    // Opens read-only (TRUE) with a fresh writer, so it sees only what earlier writers left on
    // disk; 0xFFFFFFFF means the member was not found.
    uint32_t Location(const char* member)
    {
        CArxWrite archive;
        EXPECT_TRUE(archive.Open(m_path.c_str(), TRUE));
        AdmArxRead::tagInternalFile* file = archive.OpenMember(member);
        return file ? file->pEntry->dwLocation : 0xFFFFFFFF;
    }

    TestDir m_dir;
    std::string m_path;
};

TEST_F(ArxWrite, SmallerReplacementInPlaceLargerOneAppended)
{
    // Part 0's size before any write, which is where an appended member must start.
    const uint64_t part0 = fs::file_size(m_dir.File("x.p00"));
    const uint32_t largeAt = Location("large.rat");
    CArxWrite archive;
    ASSERT_TRUE(archive.Open(m_path.c_str(), FALSE));
    // Names are matched regardless of case.
    AdmArxRead::tagInternalFile* small = archive.OpenMember("SMALL.RAT");
    AdmArxRead::tagInternalFile* large = archive.OpenMember("large.rat");
    ASSERT_TRUE(small && large);
    EXPECT_TRUE(archive.IsMemberEqual(small, Pattern(10, 1).data(), 10));
    EXPECT_FALSE(archive.IsMemberEqual(small, Pattern(10, 9).data(), 10));

    // Same size as before, so it is written over the old bytes and the location stays.
    EXPECT_EQ(archive.WriteMember(large, Pattern(500, 7).data(), 500), 0u);
    // 40 bytes do not fit in the old 10, so they go at the end of part 0, and that file grows by
    // exactly 40.
    EXPECT_EQ(archive.WriteMember(small, Pattern(40, 8).data(), 40), 0u);
    archive.Close();

    EXPECT_EQ(Location("large.rat"), largeAt);
    EXPECT_EQ(Location("small.rat"), uint32_t(part0));
    EXPECT_EQ(Read(m_path, "large.rat"), Pattern(500, 7));
    EXPECT_EQ(Read(m_path, "small.rat"), Pattern(40, 8));
    EXPECT_EQ(Read(m_path, "other.tbl"), Pattern(50, 3));
    EXPECT_EQ(fs::file_size(m_dir.File("x.p00")), part0 + 40);
    EXPECT_EQ(fs::file_size(m_path), 8u + 4 * 12);
    // The temporary file used to rewrite the directory is gone once the new directory is in place.
    EXPECT_FALSE(fs::exists(OrnDurableTemporaryName(m_path.c_str())));
}

TEST_F(ArxWrite, RefusesWhatTheDirectoryCannotHold)
{
    CArxWrite archive;
    ASSERT_TRUE(archive.Open(m_path.c_str(), FALSE));
    // Part 15 would index past the part table.
    EXPECT_EQ(archive.OpenMember("far.rat"), nullptr);
    EXPECT_EQ(archive.GetLastError(), 0x41110204u);
    EXPECT_EQ(archive.OpenMember("nothing.rat"), nullptr);
    EXPECT_EQ(archive.GetLastError(), 0xF1FFFFFFu);
    AdmArxRead::tagInternalFile* small = archive.OpenMember("small.rat");
    ASSERT_NE(small, nullptr);
    // A null buffer, a zero size and a pointer that OpenMember never returned are each refused
    // with the same code.
    EXPECT_EQ(archive.WriteMember(small, nullptr, 10), 0xF1FFFFFFu);
    EXPECT_EQ(archive.WriteMember(small, Pattern(4, 1).data(), 0), 0xF1FFFFFFu);
    EXPECT_EQ(archive.WriteMember(reinterpret_cast<AdmArxRead::tagInternalFile*>(&archive),
                                  Pattern(4, 1).data(), 4),
              0xF1FFFFFFu);
}

// An append must start where a 28-bit offset reaches; beyond it the offset would spill into the part bits.
TEST_F(ArxWrite, AppendStartsBelowTwoToThe28th)
{
    const std::vector<uint8_t> before = ReadAll(m_path);
    // 2^28 is the first offset a 28-bit field cannot hold, and making part 0 that long puts any
    // append there.
    fs::resize_file(m_dir.File("x.p00"), 0x10000000); // sparse
    {
        CArxWrite archive;
        ASSERT_TRUE(archive.Open(m_path.c_str(), FALSE));
        AdmArxRead::tagInternalFile* small = archive.OpenMember("small.rat");
        ASSERT_NE(small, nullptr);
        EXPECT_EQ(archive.WriteMember(small, Pattern(40, 8).data(), 40), AdmArxError::kErrPartFull);
        // In place still works.
        EXPECT_EQ(archive.WriteMember(small, Pattern(6, 8).data(), 6), 0u);
    }
    // The refused append wrote nothing to the part.
    EXPECT_EQ(fs::file_size(m_dir.File("x.p00")), 0x10000000u);
    EXPECT_EQ(Read(m_path, "small.rat"), Pattern(6, 8));

    // One byte shorter, the append starts at 2^28 - 1, the largest offset that fits.
    fs::resize_file(m_dir.File("x.p00"), 0x0FFFFFFF);
    CArxWrite archive;
    ASSERT_TRUE(archive.Open(m_path.c_str(), FALSE));
    AdmArxRead::tagInternalFile* small = archive.OpenMember("small.rat");
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(archive.WriteMember(small, Pattern(40, 8).data(), 40), 0u);
    EXPECT_EQ(small->pEntry->dwLocation, 0x0FFFFFFFu);
    archive.Close();
    EXPECT_EQ(Read(m_path, "small.rat"), Pattern(40, 8));
    // The directory keeps its size: the member moved, and no entry was added.
    EXPECT_EQ(ReadAll(m_path).size(), before.size());
}

TEST_F(ArxWrite, ReadOnlyArchiveWritesNothing)
{
    // A picture of every file under the test directory, compared again after the refused write.
    const auto before = Snapshot(m_dir.Path());
    CArxWrite archive;
    ASSERT_TRUE(archive.Open(m_path.c_str(), TRUE));
    AdmArxRead::tagInternalFile* large = archive.OpenMember("large.rat");
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(archive.WriteMember(large, Pattern(5, 1).data(), 5), AdmArxError::kErrReadOnly);
    archive.Close();
    EXPECT_EQ(Snapshot(m_dir.Path()), before);

    // A read-only directory refuses a writer before anything can change.
    fs::permissions(m_path, fs::perms::owner_read);
    EXPECT_FALSE(archive.Open(m_path.c_str(), FALSE));
    EXPECT_EQ(archive.GetLastError(), 0x41110103u);
    EXPECT_TRUE(archive.Open(m_path.c_str(), TRUE));
}

// When the new directory cannot be put in place, the old one stays and still names the old bytes.
TEST_F(ArxWrite, FailedDirectoryRewriteKeepsTheOldDirectory)
{
    const std::vector<uint8_t> directory = ReadAll(m_path);
    CArxWrite archive;
    ASSERT_TRUE(archive.Open(m_path.c_str(), FALSE));
    AdmArxRead::tagInternalFile* small = archive.OpenMember("small.rat");
    ASSERT_NE(small, nullptr);
    const AdmArxRead::tagFileEntry entry = *small->pEntry;
    // A directory under the temporary file's name keeps the rewrite from creating it.
    fs::create_directory(OrnDurableTemporaryName(m_path.c_str())); // takes the temporary file's name
    EXPECT_NE(archive.WriteMember(small, Pattern(40, 8).data(), 40), 0u);
    // The member's in-memory entry is unchanged as well, so the handle still names the old bytes.
    EXPECT_EQ(small->pEntry->dwLocation, entry.dwLocation);
    EXPECT_EQ(small->pEntry->dwSize, entry.dwSize);
    EXPECT_EQ(ReadAll(m_path), directory);
    EXPECT_EQ(Read(m_path, "small.rat"), Pattern(10, 1));

    // Once the name is free, the same open handle writes successfully.
    fs::remove(OrnDurableTemporaryName(m_path.c_str()));
    EXPECT_EQ(archive.WriteMember(small, Pattern(40, 8).data(), 40), 0u);
    archive.Close();
    EXPECT_EQ(Read(m_path, "small.rat"), Pattern(40, 8));
}

} // namespace
