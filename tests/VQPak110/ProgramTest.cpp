// The update program itself, run as a child process: its command line, exit code and completion event.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace vqtest;

int Update(const std::vector<std::string>& arguments)
{
    return Run(VQPAK110_PROGRAM, arguments);
}

// A rewritten directory is a new file (it is renamed into place).
std::vector<ino_t> DirectoryFiles(const fs::path& game)
{
    std::vector<ino_t> files;
    for (const char* name : {"vqdat032.pak", "vqdat042.pak", "vqdat002.pak"})
    {
        struct stat st = {};
        stat((game / "dat" / name).c_str(), &st);
        files.push_back(st.st_ino);
    }
    return files;
}

TEST(Program, UpdatesTheFolderItIsGivenOnlyOnce)
{
    TestDir dir;
    BuildGame(dir.Path());
    const auto before = Snapshot(dir.Path());
    EXPECT_EQ(Update({dir.Path().string()}), 0);
    const auto after = Snapshot(dir.Path());
    const auto directories = DirectoryFiles(dir.Path());
    EXPECT_NE(after, before);

    // Quoted, with the separator given: the same folder, and nothing left to do.
    EXPECT_EQ(Update({"\"" + dir.Path().string() + "/\""}), 0);
    EXPECT_EQ(Snapshot(dir.Path()), after);
    EXPECT_EQ(DirectoryFiles(dir.Path()), directories);
}

TEST(Program, FailuresExitNonZero)
{
    TestDir empty;
    TestDir readOnly;
    BuildGame(readOnly.Path());
    fs::permissions(readOnly.Path() / "dat" / "vqdat032.p01", fs::perms::owner_read);
    const auto untouched = Snapshot(readOnly.Path());
    TestDir partial;
    GameOptions options;
    options.without = {"cbs07_10.rat"};
    BuildGame(partial.Path(), options);

    struct Case
    {
        const char* what;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"no command line", {}},
        {"a blank command line", {"  "}},
        {"a folder without the game", {empty.Path().string()}},
        {"a read-only part", {readOnly.Path().string()}},
        {"a member missing", {partial.Path().string()}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Update(c.arguments), 1);
    }
    EXPECT_EQ(Snapshot(readOnly.Path()), untouched);
    EXPECT_TRUE(fs::is_empty(empty.Path()));
}

// Only this test waits for the event: waits in two processes would take each other's signals.
TEST(Program, SignalsTheEndOfEveryRun)
{
    TestDir dir;
    BuildGame(dir.Path());
    // Whoever starts the update holds the event and waits for it.
    HANDLE finished = CreateEventA(nullptr, FALSE, FALSE, "MerrowFerinPackFileUpdateFinished");
    ASSERT_NE(finished, nullptr);
    const std::vector<std::string> runs[] = {{dir.Path().string()}, {}};
    const int results[] = {0, 1};
    for (int i = 0; i < 2; ++i)
    {
        WaitForSingleObject(finished, 0);
        EXPECT_EQ(Update(runs[i]), results[i]);
        EXPECT_EQ(WaitForSingleObject(finished, 10000), WAIT_OBJECT_0);
    }
    CloseHandle(finished);
}

} // namespace
