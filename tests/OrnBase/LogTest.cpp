#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace {

// The log program copied into a folder of its own: that folder is its program folder.
class LogRun : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.Path().empty());
        m_program = m_dir.File("OrnBaseLogChild");
        std::filesystem::copy_file(ORN_LOG_CHILD, m_program);
    }

    int Run(const std::string& arguments)
    {
        int status = std::system(("'" + m_program + "' " + arguments + " >/dev/null").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string Log(const std::string& name = "appstate.log") { return ReadText(m_dir.File(name)); }
    bool Exists(const std::string& name) { return std::filesystem::exists(m_dir.File(name)); }

    TempDir m_dir;
    std::string m_program;
};

TEST_F(LogRun, EachRunEmptiesTheLogOfThePreviousOne)
{
    ASSERT_EQ(Run("log 'first run' 'line two'"), 0);
    EXPECT_EQ(Log(), "first run\r\nline two\r\n");
    ASSERT_EQ(Run("log second"), 0);
    EXPECT_EQ(Log(), "second\r\n");
}

// A line that comes back at once (a failure of every frame) is written once and counted; the count follows
// when another text comes or the log is flushed.
TEST_F(LogRun, RepeatedLinesAreWrittenOnceWithTheirCount)
{
    ASSERT_EQ(Run("lines same same same other same other other"), 0);
    EXPECT_EQ(Log(), "same\r\n(the line above came 2 more times)\r\nother\r\nsame\r\nother\r\n"
                     "(the line above came 1 more time)\r\n");
}

TEST_F(LogRun, EmptyTextOpensAndEmptiesTheFile)
{
    WriteText(m_dir.File("appstate.log"), "left from an earlier run\r\n");
    ASSERT_EQ(Run("empty"), 0);
    ASSERT_TRUE(Exists("appstate.log"));
    EXPECT_EQ(Log(), "");
}

TEST_F(LogRun, NameIsChosenOnlyBeforeTheLogOpens)
{
    ASSERT_EQ(Run("name chosen.log 'hello'"), 0);
    EXPECT_EQ(Log("chosen.log"), "hello");
    EXPECT_FALSE(Exists("appstate.log"));
    EXPECT_FALSE(Exists("other.log"));
}

TEST_F(LogRun, LogLiesBesideAProgramWhoseNameEndsInTrailByte5C)
{
    // "表" is 0x95 0x5C: a scan for the last "\\" by bytes would end the folder inside the program's name.
    const std::string program = m_dir.File("\xE8\xA1\xA8");
    std::filesystem::rename(m_program, program);
    m_program = program;
    ASSERT_EQ(Run("log beside"), 0);
    EXPECT_EQ(Log(), "beside\r\n");
}

// The flush puts the log on the disk (the child sees its fsync), and the log reads back whole while open.
TEST_F(LogRun, FlushedLogCanBeReadWhileOpen)
{
    EXPECT_EQ(Run("flush 'state: ready'"), 0);
    EXPECT_EQ(Log(), "state: ready");
}

} // namespace
