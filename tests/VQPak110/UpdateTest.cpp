/*
 * Drives UpdatePackFiles against sample game folders made by BuildGame, then inspects each archive
 * on disk. Expected bytes come from the program's own resources through PayloadOf and are expanded
 * with ZUncompressMem2CMem to compare with what the game loads. Directory parses a .pak directory
 * file byte by byte, while StoredMember reads a member's stored bytes through CArxRead. The Update
 * fixture gives each test its own temporary folder. The tests cover a full update, a repeated run,
 * missing members and archives, refusals found before any write, and how GameFolderFromCommandLine
 * reads a command line.
 */
#include "OrnBase/ArxIOProc.h"
#include "OrnBase/CIdxRead.h"
#include "OrnBase/OrnDurableFile.h"
#include "OrnBase/ZComp.h"
#include "PackUpdate.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using namespace vqtest;

// Finds the row's payload by its numeric id under the row's type. Returns empty when no such
// resource exists, which the payload test treats as a failure.
std::vector<uint8_t> PayloadOf(const tagUpdateEntry& e)
{
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(e.wResourceId), e.lpszType);
    if (!found)
        return {};
    const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(nullptr, found)));
    return std::vector<uint8_t>(bytes, bytes + SizeofResource(nullptr, found));
}

// A decompression failure yields an empty vector, so a broken payload simply compares unequal to
// the real member.
std::vector<uint8_t> Expand(const std::vector<uint8_t>& container)
{
    CMem out;
    if (ZUncompressMem2CMem(container.data(), static_cast<int>(container.size()), out) != 0)
        return {};
    const auto* p = static_cast<const uint8_t*>(out.GetPtr());
    return std::vector<uint8_t>(p, p + out.GetSize());
}

// The directory as it stands on disk, by member id.
std::map<uint32_t, datakit::ArxEntry> Directory(const std::string& path)
{
    // The file is an 8-byte head followed by 12-byte little-endian records of id, location and
    // size. For example, a 44-byte file holds records at 8, 20 and 32. A trailing partial record
    // is ignored, and a repeated id keeps its last record.
    std::map<uint32_t, datakit::ArxEntry> entries;
    const std::vector<uint8_t> bytes = ReadAll(path);
    auto le32 = [&](size_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    for (size_t at = 8; at + 12 <= bytes.size(); at += 12)
        entries[le32(at)] = datakit::ArxEntry{le32(at), le32(at + 4), le32(at + 8)};
    return entries;
}

// A member's stored bytes, read through the archive reader.
std::vector<uint8_t> StoredMember(const std::string& archive, const std::string& member)
{
    // Opens the archive afresh on each call and returns the bytes as stored, not expanded. A
    // missing member gives an empty vector, which the missing-member test checks for.
    CArxRead reader(archive.c_str());
    AdmArxRead::tagInternalFile* file = reader.OpenInternalFile(member.c_str());
    if (!file)
        return {};
    int size = 0;
    const auto* bytes = static_cast<const uint8_t*>(reader.LockInternalFile(file, &size));
    std::vector<uint8_t> out = bytes ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>();
    reader.UnlockInternalFile(file);
    reader.CloseInternalFile(file);
    return out;
}

class Update : public testing::Test
{
protected:
    void SetUp() override { ASSERT_FALSE(m_dir.Path().empty()); }

    // Ends with "/", the same form the other tests pass to UpdatePackFiles.
    std::string Folder() const { return m_dir.Path().string() + "/"; }
    std::string Archive(const char* name) const { return (m_dir.Path() / "dat" / name).string(); }

    TestDir m_dir;
};

TEST(UpdatePayload, EveryRowHasAValidMemberOfItsKind)
{
    // Each expanded member must start with the magic of its kind: "RAT " for rat rows and "AIDX"
    // otherwise. No two rows may expand to identical bytes.
    std::vector<std::vector<uint8_t>> seen;
    for (const tagUpdateEntry& e : UpdateTable)
    {
        SCOPED_TRACE(e.lpszMember);
        const std::vector<uint8_t> payload = PayloadOf(e);
        ASSERT_FALSE(payload.empty());
        const std::vector<uint8_t> member = Expand(payload);
        ASSERT_GE(member.size(), 4u);
        EXPECT_EQ(std::string(member.begin(), member.begin() + 4),
                  std::strcmp(e.lpszType, "rat") == 0 ? "RAT " : "AIDX");
        for (const auto& other : seen)
            EXPECT_NE(other, member) << "two rows carry the same member";
        seen.push_back(member);
    }
}

TEST_F(Update, ReplacesEveryMemberAndLeavesTheOthersAlone)
{
    BuildGame(m_dir.Path());
    const char* names[] = {"vqdat032.pak", "vqdat042.pak", "vqdat002.pak"};
    // Before the update, records each archive's directory, the stored bytes of the members left
    // alone, and the sizes of parts 0 to 2. These let an append be told apart from an in-place
    // rewrite.
    std::map<std::string, std::map<uint32_t, datakit::ArxEntry>> before;
    std::map<std::string, std::vector<uint8_t>> untouched;
    std::map<std::string, uint64_t> partSizes;
    for (const char* name : names)
    {
        before[name] = Directory(Archive(name));
        for (const std::string& member : UntouchedMembers(name))
            untouched[std::string(name) + "+" + member] = StoredMember(Archive(name), member);
        for (int part = 0; part < 3; ++part)
            partSizes[datakit::ArxPartPath(Archive(name), part)] =
                fs::file_size(datakit::ArxPartPath(Archive(name), part));
    }

    const tagUpdateReport report = UpdatePackFiles(Folder());
    EXPECT_TRUE(report.Complete());

    // LoadToCMem and CIdxRead take the archive+member form below only after InstallARXProc.
    // UnInstallARXProc follows their last use.
    ASSERT_TRUE(InstallARXProc());
    bool appended = false;
    bool inPlace = false;
    for (int i = 0; i < kUpdateEntries; ++i)
    {
        const tagUpdateEntry& e = UpdateTable[i];
        SCOPED_TRACE(e.lpszMember);
        EXPECT_EQ(report.outcome[i], UpdateOutcome::Written);
        // substr(4) drops the table's "Dat\" prefix, leaving the file name under the lower-case
        // dat folder.
        const std::string archive = Archive(fs::path(std::string(e.lpszArchive).substr(4)).c_str());
        const std::vector<uint8_t> payload = PayloadOf(e);
        // The stored bytes equal the compressed payload, and the loaded bytes below equal its
        // expansion.
        EXPECT_EQ(StoredMember(archive, e.lpszMember), payload);

        // The game reads the expanded member.
        CMem loaded;
        ASSERT_EQ(LoadToCMem((archive + "+" + e.lpszMember).c_str(), &loaded), 0u);
        const auto* p = static_cast<const uint8_t*>(loaded.GetPtr());
        EXPECT_EQ(std::vector<uint8_t>(p, p + loaded.GetSize()), Expand(payload));

        const uint32_t id = datakit::ArxFileId(e.lpszMember);
        const datakit::ArxEntry old = before[fs::path(archive).filename().string()][id];
        const datakit::ArxEntry now = Directory(archive)[id];
        EXPECT_EQ(now.size, payload.size());
        // A location's top four bits are the part number and its low 28 bits the offset within
        // that part. For example, 0x20000100 is offset 0x100 in part 2. A rewritten member must
        // stay in its part.
        EXPECT_EQ(now.location >> 28, old.location >> 28);
        // A payload larger than the old space is appended, so its offset lies at or past the
        // part's former end. Otherwise it is written over the old location.
        if (payload.size() > old.size)
        {
            appended = true;
            EXPECT_GE(now.location & 0x0FFFFFFF,
                      partSizes[datakit::ArxPartPath(archive, int(old.location >> 28))]);
        }
        else
        {
            inPlace = true;
            EXPECT_EQ(now.location, old.location);
        }
    }
    // The sample game must exercise both the append path and the in-place path.
    EXPECT_TRUE(appended);
    EXPECT_TRUE(inPlace);

    // The table reads through the archive like any other.
    CIdxRead table;
    // The mixed-case spelling spaparam.TBL still finds SPAPARAM.tbl.
    ASSERT_EQ(table.Open((Archive("vqdat002.pak") + "+spaparam.TBL").c_str()), 1);
    ASSERT_TRUE(table.OpenSection("PARAMS"));
    EXPECT_EQ(table.GetIntFromIdx(100), 1200);
    EXPECT_EQ(table.GetIntFromIdx(104), 0x31);
    UnInstallARXProc();

    for (const char* name : names)
    {
        SCOPED_TRACE(name);
        for (const std::string& member : UntouchedMembers(name))
        {
            const uint32_t id = datakit::ArxFileId(member);
            EXPECT_EQ(Directory(Archive(name))[id].location, before[name][id].location);
            EXPECT_EQ(Directory(Archive(name))[id].size, before[name][id].size);
            EXPECT_EQ(StoredMember(Archive(name), member), untouched[std::string(name) + "+" + member]);
        }
        // No records are gained or lost, and the file is exactly its head plus 12 bytes per
        // record. For example, 9 members give 116 bytes. No durable-write temporary may remain
        // beside it.
        EXPECT_EQ(Directory(Archive(name)).size(), before[name].size());
        EXPECT_EQ(fs::file_size(Archive(name)), 8 + 12 * before[name].size());
        EXPECT_FALSE(fs::exists(OrnDurableTemporaryName(Archive(name).c_str())));
    }
}

TEST_F(Update, SecondRunChangesNothing)
{
    BuildGame(m_dir.Path());
    // Once a full run is done, a repeat reports every row Current and leaves every file byte for
    // byte as it was.
    ASSERT_TRUE(UpdatePackFiles(Folder()).Complete());
    const auto after = Snapshot(m_dir.Path());
    const tagUpdateReport again = UpdatePackFiles(Folder());
    EXPECT_TRUE(again.Complete());
    for (UpdateOutcome o : again.outcome)
        EXPECT_EQ(o, UpdateOutcome::Current);
    EXPECT_EQ(Snapshot(m_dir.Path()), after);
}

TEST_F(Update, MissingMembersAndArchivesAreSkippedAndTheRestWritten)
{
    GameOptions options;
    // Two members are left out and vqdat042.pak is never written, so the rows split into NoMember,
    // NoArchive and Written.
    options.without = {"pbs06_11.rat", "SPAPARAM.tbl"};
    options.withArchive042 = false;
    BuildGame(m_dir.Path(), options);
    const tagUpdateReport report = UpdatePackFiles(Folder());
    EXPECT_TRUE(report.Complete());
    for (int i = 0; i < kUpdateEntries; ++i)
    {
        const tagUpdateEntry& e = UpdateTable[i];
        SCOPED_TRACE(e.lpszMember);
        const std::string member = e.lpszMember;
        if (member == "pbs06_11.rat" || member == "SPAPARAM.tbl")
            EXPECT_EQ(report.outcome[i], UpdateOutcome::NoMember);
        else if (std::string(e.lpszArchive) == "Dat\\vqdat042.pak")
            EXPECT_EQ(report.outcome[i], UpdateOutcome::NoArchive);
        else
            EXPECT_EQ(report.outcome[i], UpdateOutcome::Written);
    }
    EXPECT_FALSE(fs::exists(Archive("vqdat042.pak")));
    EXPECT_TRUE(StoredMember(Archive("vqdat002.pak"), "SPAPARAM.tbl").empty());
    EXPECT_EQ(StoredMember(Archive("vqdat002.pak"), "ME0_1011.tbl"), PayloadOf(UpdateTable[14]));
}

// Anything that would stop a member from being written, found before the first write, leaves every archive
// as it was.
TEST_F(Update, RefusalFoundBeforehandWritesNothing)
{
    // Each case spoils one thing in a fresh game. Exactly one row must carry the case's outcome,
    // no row may be Written, and the folder must match its earlier snapshot.
    struct Case
    {
        const char* what;
        std::function<void(const fs::path&)> spoil;
        UpdateOutcome outcome;
    };
    const Case cases[] = {
        {"read-only part of the last archive",
         [](const fs::path& dat) {
             // Only the owner and group read bits remain, so the part cannot be opened for
             // writing.
             fs::permissions(dat / "vqdat002.p01", fs::perms::owner_read | fs::perms::group_read);
         },
         UpdateOutcome::Refused},
        {"read-only directory",
         [](const fs::path& dat) { fs::permissions(dat / "vqdat042.pak", fs::perms::owner_read); },
         UpdateOutcome::Refused},
        {"part file missing", [](const fs::path& dat) { fs::remove(dat / "vqdat042.p02"); },
         UpdateOutcome::Refused},
        {"directory cut short",
         [](const fs::path& dat) {
             // Cutting five bytes leaves the last 12-byte record partial.
             fs::resize_file(dat / "vqdat002.pak", fs::file_size(dat / "vqdat002.pak") - 5);
         },
         UpdateOutcome::Refused},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TestDir dir;
        BuildGame(dir.Path());
        c.spoil(dir.Path() / "dat");
        const auto before = Snapshot(dir.Path());
        const tagUpdateReport report = UpdatePackFiles(dir.Path().string() + "/");
        EXPECT_FALSE(report.Complete());
        int refused = 0;
        for (int i = 0; i < kUpdateEntries; ++i)
        {
            EXPECT_NE(report.outcome[i], UpdateOutcome::Written);
            refused += report.outcome[i] == c.outcome;
        }
        EXPECT_EQ(refused, 1);
        EXPECT_EQ(Snapshot(dir.Path()), before);
    }
}

TEST(GameFolder, CommandLines)
{
    struct Case
    {
        const char* line;
        const char* folder; // nullptr: refused
    };
    // A folder with no trailing separator gains "\". Surrounding blanks and quotes are stripped,
    // and an unclosed quote is accepted. A line that is blank, inside quotes or out, is refused.
    const Case cases[] = {
        {"", nullptr},
        {"   \t", nullptr},
        {"\"\"", nullptr},
        {"\"  \"", nullptr},
        {"/games/vq", "/games/vq\\"},
        {"  /games/vq  ", "/games/vq\\"},
        {"/games/vq/", "/games/vq/"},
        {"C:\\Games\\VQ\\", "C:\\Games\\VQ\\"},
        {"\"/games/my vq\"", "/games/my vq\\"},
        {"\"/games/vq", "/games/vq\\"},
        {"\\", "\\"},
        // The last character is a double-byte one whose second byte is the code of "\".
        {"/games/\x95\x5C", "/games/\x95\x5C\\"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        std::string folder;
        EXPECT_EQ(GameFolderFromCommandLine(c.line, &folder), c.folder != nullptr);
        if (c.folder)
        {
            EXPECT_EQ(folder, c.folder);
        }
    }
    std::string folder;
    // A null command line is refused as well.
    EXPECT_FALSE(GameFolderFromCommandLine(nullptr, &folder));
}

} // namespace
