/*
 * Tests the durable file write, in which a writer fills a temporary file and the result then
 * replaces the target, with each step reported through a test hook. The fixture installs Observe
 * as that hook. At each step Observe records whether the temporary file exists and what the target
 * holds, and it returns false to fail the Written or Flushed step on request. State reaches the
 * hook through the global g_observed, since the hook gets no context pointer; SetUp sets it before
 * installing the hook, and TearDown removes the hook before clearing it. The tests check step
 * order, that failures keep the old file and leave no temporary, and that the Z0 file functions
 * take the same path.
 */
#include "OrnBase/OrnBaseTesting.h"
#include "OrnBase/OrnDurableFile.h"
#include "OrnBase/ZComp.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Succeeds only if WriteFile reports success and wrote every byte; a short write counts as
// failure.
bool WriteText(HANDLE file, const std::string& text)
{
    DWORD written = 0;
    return WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

// What the write looked like at each step, and where a step is made to fail.
struct Observed
{
    // One hook call: the step reached, whether the temporary path existed then, and the target's
    // bytes, which are empty if the target was not a regular file.
    struct Step
    {
        OrnDurableStep step;
        bool temporaryThere;
        std::vector<uint8_t> target;
    };
    std::vector<Step> steps;
    bool failAtWritten = false;
    bool failAtFlushed = false;
};
Observed* g_observed = nullptr;

// Returning false fails the step. Only Written and Flushed can be made to fail; a Replaced step
// always gets true.
bool Observe(OrnDurableStep step, const char* temporary, const char* path)
{
    g_observed->steps.push_back(
        {step, fs::exists(temporary), fs::is_regular_file(path) ? ReadAll(path) : std::vector<uint8_t>()});
    return !((step == OrnDurableStep::Written && g_observed->failAtWritten) ||
             (step == OrnDurableStep::Flushed && g_observed->failAtFlushed));
}

class DurableFile : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.Path().empty());
        g_observed = &m_observed;
        OrnTestingSetDurableWriteHook(Observe);
        m_path = m_dir.File("slot.dat");
        // Every test starts with a target holding known old bytes, so a failed write can be told
        // apart from a successful one.
        WriteAll(m_path, Bytes("old contents"));
    }
    void TearDown() override
    {
        OrnTestingSetDurableWriteHook(nullptr);
        g_observed = nullptr;
    }
    // Sorted file names in the folder; comparing them shows whether a temporary file was left
    // behind.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_dir.Path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir m_dir;
    Observed m_observed;
    std::string m_path;
};

// The content is on the disk under the temporary name before it replaces the file, and the rename is
// flushed with the folder before the write reports success.
TEST_F(DurableFile, ContentLandsThroughAFlushedTemporaryFile)
{
    ASSERT_TRUE(
        OrnWriteFileDurably(m_path.c_str(), [](HANDLE file) { return WriteText(file, "new contents"); }));
    EXPECT_EQ(ReadAll(m_path), Bytes("new contents"));
    EXPECT_EQ(Names(), std::vector<std::string>{"slot.dat"});
    ASSERT_EQ(m_observed.steps.size(), 3u);
    const OrnDurableStep order[] = {OrnDurableStep::Written, OrnDurableStep::Flushed,
                                    OrnDurableStep::Replaced};
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(m_observed.steps[i].step, order[i]);
    // At Flushed the content sits only in the temporary file and the target still has its old
    // bytes. At Replaced the temporary file is gone and the target holds the new bytes.
    EXPECT_TRUE(m_observed.steps[1].temporaryThere);
    EXPECT_EQ(m_observed.steps[1].target, Bytes("old contents"));
    EXPECT_FALSE(m_observed.steps[2].temporaryThere);
    EXPECT_EQ(m_observed.steps[2].target, Bytes("new contents"));

    // A writer that opens the file itself, and a file that did not exist yet.
    m_observed.steps.clear();
    const std::string fresh = m_dir.File("fresh.ini");
    // The by-name form hands the writer the temporary path instead of an open handle, and it must
    // work when the target does not yet exist.
    ASSERT_TRUE(OrnWriteFileDurablyByName(fresh.c_str(), [](const char* temporary) {
        FILE* out = PlatformOpenFile(temporary, "wb");
        bool ok = out && std::fputs("by name", out) >= 0;
        return out && std::fclose(out) == 0 && ok;
    }));
    EXPECT_EQ(ReadAll(fresh), Bytes("by name"));
    ASSERT_EQ(m_observed.steps.size(), 3u);
    EXPECT_TRUE(m_observed.steps[1].temporaryThere);
    EXPECT_EQ(m_observed.steps[2].step, OrnDurableStep::Replaced);
    EXPECT_EQ(Names(), (std::vector<std::string>{"fresh.ini", "slot.dat"}));
}

// Whichever step fails, the previous file stays whole and no temporary file is left.
TEST_F(DurableFile, FailureKeepsThePreviousFileAndLeavesNoTemporary)
{
    struct Case
    {
        const char* what;
        bool writerFails;
        bool failAtWritten;
        bool failAtFlushed;
        bool byName;
    };
    const Case cases[] = {
        {"the writer fails half-way", true, false, false, false},
        {"the writer by name fails half-way", true, false, false, true},
        {"the content cannot be flushed", false, true, false, false},
        {"the temporary file cannot be flushed", false, false, true, true},
        {"failing just before the rename", false, false, true, false},
    };
    // Each case fails at a different point. The call must return FALSE, leave a nonzero last
    // error, keep the old bytes and leave only slot.dat in the folder.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_observed.failAtWritten = c.failAtWritten;
        m_observed.failAtFlushed = c.failAtFlushed;
        BOOL result;
        if (c.byName)
            result = OrnWriteFileDurablyByName(m_path.c_str(), [&c](const char* temporary) {
                FILE* out = PlatformOpenFile(temporary, "wb");
                std::fputs("partial", out);
                std::fclose(out);
                return !c.writerFails;
            });
        else
            result = OrnWriteFileDurably(
                m_path.c_str(), [&c](HANDLE file) { return WriteText(file, "partial") && !c.writerFails; });
        EXPECT_FALSE(result);
        EXPECT_NE(GetLastError(), DWORD(ERROR_SUCCESS));
        EXPECT_EQ(ReadAll(m_path), Bytes("old contents"));
        EXPECT_EQ(Names(), std::vector<std::string>{"slot.dat"});
    }

    // A folder standing at the target's name cannot be replaced.
    m_observed = Observed();
    const std::string folder = m_dir.File("folder.dat");
    fs::create_directory(folder);
    // The replace fails, the folder stays, and no temporary file remains beside it.
    EXPECT_FALSE(OrnWriteFileDurably(folder.c_str(), [](HANDLE file) { return WriteText(file, "x"); }));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(Names(), (std::vector<std::string>{"folder.dat", "slot.dat"}));
    // A folder at the temporary name: nothing is written and the folder stays.
    fs::create_directory(OrnDurableTemporaryName(m_path.c_str()));
    // OrnDurableTemporaryName gives the temporary path for a target, so a folder placed there
    // blocks the temporary file itself.
    EXPECT_FALSE(OrnWriteFileDurably(m_path.c_str(), [](HANDLE file) { return WriteText(file, "x"); }));
    EXPECT_EQ(ReadAll(m_path), Bytes("old contents"));
    EXPECT_TRUE(fs::is_directory(OrnDurableTemporaryName(m_path.c_str())));
}

// The Z0 file functions write their destination the same way.
TEST_F(DurableFile, Z0OutputsAreWrittenDurably)
{
    const std::string source = m_dir.File("source.bin");
    std::vector<uint8_t> data(20000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7 / 3);
    WriteAll(source, data);
    const std::string packed = m_dir.File("packed.z0");
    WriteAll(packed, Bytes("old container"));
    const std::string unpacked = m_dir.File("unpacked.bin");
    WriteAll(unpacked, Bytes("old expansion"));

    // With the flush made to fail, ZCompFn2Fn returns -2 and the old container bytes remain.
    m_observed.failAtFlushed = true;
    EXPECT_EQ(ZCompFn2Fn(source.c_str(), packed.c_str(), 6), -2);
    EXPECT_EQ(ReadAll(packed), Bytes("old container"));
    m_observed.failAtFlushed = false;
    ASSERT_EQ(ZCompFn2Fn(source.c_str(), packed.c_str(), 6), 0);
    ASSERT_FALSE(m_observed.steps.empty());
    EXPECT_EQ(m_observed.steps.back().step, OrnDurableStep::Replaced);

    m_observed.failAtFlushed = true;
    EXPECT_EQ(ZUncompFn2Fn(packed.c_str(), unpacked.c_str()), -2);
    EXPECT_EQ(ReadAll(unpacked), Bytes("old expansion"));
    m_observed.failAtFlushed = false;
    // Clearing the steps first shows that one decompression makes exactly one durable write of
    // three steps.
    m_observed.steps.clear();
    ASSERT_EQ(ZUncompFn2Fn(packed.c_str(), unpacked.c_str()), 0);
    EXPECT_EQ(ReadAll(unpacked), data);
    ASSERT_EQ(m_observed.steps.size(), 3u);
    EXPECT_EQ(m_observed.steps.back().step, OrnDurableStep::Replaced);
    EXPECT_EQ(Names(), (std::vector<std::string>{"packed.z0", "slot.dat", "source.bin", "unpacked.bin"}));
}

} // namespace
