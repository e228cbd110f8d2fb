// The adventure task as the game's dispatcher makes it for ids 1 and 11: which scenario it starts or resumes,
// how an interpreter error ends the game, and what leaving for the battle does while the battle is missing.
#include "AdvFixture.h"

#include "adventure/AdvTask.h"

#include "OrnBase/CLog.h"
#include "OrnBase/OrnPath.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

namespace {

class AdvTaskTest : public AdvScreenFixture
{
protected:
    void SetUp() override
    {
        LogName();
        m_bWindows = true;
        AdvScreenFixture::SetUp();
        m_state->settings[SETTING_TEXT_WAIT] = 0;
    }

    CTask* Make(int id) override
    {
        if (id == TASK_ID_ADV || id == TASK_ID_NEW)
            return new CAdvTask(nullptr, this);
        return AdvScreenFixture::Make(id);
    }

    // Scenario 1 (label START) and scenario 2 (label SECOND) of one file.
    void WriteStory(const std::vector<std::string>& first, const std::vector<std::string>& second)
    {
        std::string script = "ID MAIN\r\n:START\r\n";
        const size_t start = script.size();
        for (const std::string& line : first)
            script += line + "\r\n";
        script += ":SECOND\r\n";
        const size_t secondAt = script.size();
        for (const std::string& line : second)
            script += line + "\r\n";
        WriteText("scn/MAIN.scn", script);
        if (!m_bFolder)
        {
            ASSERT_NO_FATAL_FAILURE(WriteFolder(start));
        }
        datakit::IdxTable sce;
        sce.Section("ID_0001").lines = {{"FILENAME", "MAIN.scn"}, {"CODE", "START"}};
        sce.Section("ID_0002").lines = {{"FILENAME", "MAIN.scn"}, {"CODE", "SECOND"}};
        WriteText("sce.tbl", datakit::WriteIdxText(sce));
        datakit::IdxTable offsets;
        offsets.Section("MAIN").lines = {{"START", std::to_string(start)},
                                         {"SECOND", std::to_string(secondAt)}};
        WriteText("ofs.tbl", datakit::WriteIdxText(offsets));
    }

    CAdvTask* Task() const { return Active<CAdvTask>(); }
    std::string Line(int i) const { return Task()->Draw().GetDrawState().line[i].text; }
    bool Waiting() const
    {
        return Task() && Task()->Draw().GetMode() == ESK_MODE_TALK && Task()->Draw().GetSubState() == 3;
    }

    // The log this program writes: every test program that starts in the same folder empties the shared
    // "appstate.log", so a test that reads it takes a log of its own when no line has been logged yet. The
    // logs of earlier runs, whose programs have ended, go first.
    struct OwnLog
    {
        CLog holder; // the last log object closes the file
        std::string name = "appstate.log";
        OwnLog()
        {
            std::error_code ignored;
            const std::string prefix = "advtasktest-";
            std::string folder = OrnGetProgramFolder();
            std::replace(folder.begin(), folder.end(), '\\', '/');
            for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
            {
                const std::string file = entry.path().filename().string();
                if (file.rfind(prefix, 0) != 0)
                    continue;
                const int pid = std::atoi(file.c_str() + prefix.size());
                if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH)
                    std::filesystem::remove(entry.path(), ignored);
            }
            const std::string file = prefix + std::to_string(getpid()) + ".log";
            if (holder.SetLogFileName(file.c_str()) == 0)
                name = file;
        }
    };
    static const std::string& LogName()
    {
        static OwnLog log;
        return log.name;
    }
    static std::string LogPath()
    {
        std::string path = std::string(OrnGetProgramFolder()) + LogName();
        std::replace(path.begin(), path.end(), '\\', '/');
        return path;
    }
    static std::string ReadLog()
    {
        CLog::Flush();
        const std::string path = LogPath();
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static size_t Count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
};

// Ids 1 and 11 are one class; param 1 without a saved interpreter state is a new start too. The first frame
// has the interpreter read up to the page and the screen start showing it.
TEST_F(AdvTaskTest, StartsTheStoryStateScenarioAndReadsItsFirstPageInTheFirstFrame)
{
    struct Case
    {
        int id;
        int32_t param;
        int32_t scenario;
        const char* line;
    };
    for (const Case& c : {Case{TASK_ID_NEW, 0, 2, "second scene"}, Case{TASK_ID_ADV, 0, 1, "first scene"},
                          Case{TASK_ID_ADV, 1, 2, "second scene"}})
    {
        SCOPED_TRACE(std::to_string(c.id) + "/" + std::to_string(c.param) + "/" + std::to_string(c.scenario));
        ASSERT_NO_FATAL_FAILURE(WriteStory({"first scene", "@"}, {"second scene", "@"}));
        m_state->story.state.nEvent = c.scenario;
        m_state->story.progress.cBlob[PROGRESS_BLOB_SCRIPT] = CMem();
        ASSERT_EQ(Start(c.id, TASK_MODE_REPLACE, c.param), 0);
        ASSERT_NE(Task(), nullptr);
        EXPECT_EQ(Entry()->command, TASK_CMD_RUN);
        EXPECT_EQ(Task()->Draw().GetDrawState().nDisplayCode, ESK_DISPLAY_PAGE_WAIT);
        EXPECT_EQ(Line(0), c.line);
        EXPECT_EQ(Task()->Draw().GetMode(), ESK_MODE_TALK);
        EXPECT_EQ(Task()->IsRunning(), 0) << "the page stops the interpreter";
        ASSERT_GE(TickUntil([&] { return Waiting(); }, 1.0), 0);
    }
}

// A loaded game's page comes back whole and waits for the click without reading the script.
TEST_F(AdvTaskTest, SavedGameResumesAtItsPageAndReadsOnAfterTheClick)
{
    ASSERT_NO_FATAL_FAILURE(WriteStory({"first page", "@", "second page", "@"}, {"other", "@"}));
    m_state->story.state.nEvent = 1;
    ASSERT_EQ(Start(TASK_ID_ADV, TASK_MODE_REPLACE, 0), 0);
    ASSERT_GE(TickUntil([&] { return Waiting(); }, 1.0), 0);
    ASSERT_TRUE(Task()->Script().StoreState());
    ASSERT_EQ(Task()->Draw().StoreScreen(), 0);

    ASSERT_EQ(Start(TASK_ID_ADV, TASK_MODE_REPLACE, 1), 0);
    ASSERT_NE(Task(), nullptr);
    EXPECT_TRUE(Waiting());
    EXPECT_EQ(Task()->IsRunning(), 0);
    EXPECT_EQ(Line(0), "first page");
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(Tick(), 0);
    EXPECT_TRUE(Waiting()) << "the script is not read until the click";
    EXPECT_EQ(m_state->story.progress.cBlob[PROGRESS_BLOB_SCRIPT].GetSize(), 0u);

    Task()->OnLButtonDown(0, POINT{160, 120});
    Task()->OnLButtonUp(0, POINT{160, 120});
    EXPECT_GE(TickUntil([&] { return Waiting() && Line(0) == "second page"; }, 1.0), 0);
}

// Any error of the interpreter ends the game with the internal-error code; so does a scenario the table
// lacks, already in Init.
TEST_F(AdvTaskTest, InterpreterErrorsEndTheGame)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> lines;
    };
    for (const Case& c :
         {Case{"end of the file", {"w010 = 1"}}, Case{"unknown command", {"\\NoSuchThing(1)", "@"}},
          Case{"division by zero", {"w010 = 0", "w011 = 5 / w010", "@"}}})
    {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(WriteStory(c.lines, {}));
        m_state->story.state.nEvent = 1;
        LONG result = Start(TASK_ID_ADV, TASK_MODE_REPLACE, 0);
        for (int i = 0; i < 10 && result == 0; ++i)
            result = Tick();
        EXPECT_EQ(result, ADVTASK_ERR_SCRIPT);
    }
    m_state->story.state.nEvent = 7;
    EXPECT_EQ(Start(TASK_ID_ADV, TASK_MODE_REPLACE, 0), ESK_ERR_SCENARIO_FILE);
}

// Leaving for the battle asks for it with the map code, after writing back the variables the exit set.
TEST_F(AdvTaskTest, LeavingForTheBattleRequestsItWithTheMapCode)
{
    ASSERT_NO_FATAL_FAILURE(WriteStory({"w004 = 257", "w101 = 2", "w020 = 7", "\\Exit(2)"},
                                       {"w021 = w020", "after the battle", "@"}));
    m_state->story.state.nEvent = 1;
    ASSERT_EQ(Start(TASK_ID_NEW, TASK_MODE_REPLACE, 0), 0);
    ASSERT_GE(TickUntil([&] { return Pending().id != 0; }, 1.0), 0);
    EXPECT_EQ(Pending(), (TaskRequest{TASK_ID_SLG, TASK_MODE_REPLACE, TASK_CMD_INIT, 0x0101}));
    EXPECT_EQ(m_state->story.state.nEvent, 2);
    EXPECT_EQ(m_state->story.progress.anRow[1][6], 7) << "w020";
}

} // namespace
