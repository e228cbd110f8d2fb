// The update program itself, run as a child process: its command line, exit code and completion event.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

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
    TestDir readOnly;
    BuildGame(readOnly.Path());
    fs::permissions(readOnly.Path() / "dat" / "vqdat032.p01", fs::perms::owner_read);
    const auto untouched = Snapshot(readOnly.Path());

    struct Case
    {
        const char* what;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"no command line", {}},
        {"a blank command line", {"  "}},
        {"a read-only part", {readOnly.Path().string()}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Update(c.arguments), 1);
    }
    EXPECT_EQ(Snapshot(readOnly.Path()), untouched);
}

// Runs the program with stderr into a file: its exit code and what it wrote there.
int UpdateLogged(const std::string& folder, const fs::path& log, std::string* text)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string program = VQPAK110_PROGRAM;
    std::string argument = folder;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    int status = 0;
    const bool ran = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) == 0 &&
                     waitpid(pid, &status, 0) == pid;
    posix_spawn_file_actions_destroy(&actions);
    *text = ReadText(log.string());
    return ran && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Program, MissingArchivesAndMembersAreSkippedWithSuccess)
{
    TestDir logs;
    TestDir empty;
    TestDir partial;
    GameOptions options;
    options.without = {"SPAPARAM.tbl"};
    options.withArchive042 = false;
    BuildGame(partial.Path(), options);
    const auto before = Snapshot(partial.Path());

    std::string log;
    EXPECT_EQ(UpdateLogged(partial.Path().string(), logs.Path() / "partial.txt", &log), 0);
    EXPECT_NE(Snapshot(partial.Path()), before);
    // One line for each row skipped, naming its archive and member.
    for (const char* member : {"cbs01_09.rat", "cbs08_28.rat", "SPAPARAM.tbl"})
        EXPECT_NE(log.find(member), std::string::npos) << member << " in\n" << log;
    EXPECT_NE(log.find("vqdat042.pak"), std::string::npos) << log;
    EXPECT_EQ(log.find("pbs01_09.rat"), std::string::npos) << log;

    EXPECT_EQ(UpdateLogged(empty.Path().string(), logs.Path() / "empty.txt", &log), 0);
    EXPECT_TRUE(fs::is_empty(empty.Path()));
    EXPECT_NE(log.find("pbs01_09.rat"), std::string::npos) << log;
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
