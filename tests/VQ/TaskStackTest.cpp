/*
 * Drives CTaskStack through scripted frames and records what happens as a journal of strings. Rig
 * owns the journal, a CTestHost standing in for the game frame, a factory with a CScriptTask maker
 * for each built id, and the stack. Each scripted task reaches the newest rig through g_rig to log
 * its calls and read the Script for its id. Tests queue a request or change an entry's command,
 * then call Frame or Scene and compare the journal and the ids, newest first. RunSteps chains such
 * frames for longer runs.
 */
#include "frame/CTaskStack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using Journal = std::vector<std::string>;

// Results are compared as unsigned 32-bit values, so expected codes can be written as the hex
// numbers the tests use.
uint32_t Code(LONG result)
{
    return static_cast<uint32_t>(result);
}

// How the scripted task of one id behaves beyond writing its journal.
struct Script
{
    std::function<LONG(TaskEntry&, CTask&)> init;   // after the entry is kept and its command set to 3
    std::function<LONG(TaskEntry&, CTask&)> update; // after the journal line
    LONG scene = 0;
    LONG validate = 0;
};

struct Rig;
// The factory's makers receive only a frame pointer, so scripted tasks find the journal and their
// scripts through this global, not through their constructor.
Rig* g_rig = nullptr;

// The test frame: the clear parameters, the stopwatch and the frame's own 2D objects.
class CTestHost : public ITaskHost
{
public:
    explicit CTestHost(Journal* journal) : m_journal(journal) {}

    void GetDeviceClearParam(TaskClearParam* param) const override { *param = clear; }
    void SetDeviceClearParam(const TaskClearParam& param) override { clear = param; }
    void StopFrameClock() override
    {
        ++clockStops;
        clockRunning = false;
    }
    void StartFrameClock() override
    {
        ++clockStarts;
        clockRunning = true;
    }
    // The rig's frame of 0.25 s arrives here as 250 and is logged as "objects 250".
    LONG UpdateFrameObjects(DWORD milliseconds) override
    {
        m_journal->push_back("objects " + std::to_string(milliseconds));
        return 0;
    }
    void RenderFrameObjects() override { m_journal->push_back("render"); }
    void ValidateFrameObjects(IDirect3DDevice8*) override { m_journal->push_back("validate frame"); }
    void InvalidateFrameObjects() override { m_journal->push_back("invalidate frame"); }
    void ReleaseFrameObjects() override { m_journal->push_back("release frame"); }

    TaskClearParam clear = {0x1, 0xFF0000FF, 0.5f, 7};
    int clockStops = 0;
    int clockStarts = 0;
    bool clockRunning = true;

private:
    Journal* m_journal;
};

// A stack over the test frame whose tasks are scripted per id; ids 1 to 17 are registered.
struct Rig
{
    // The newest rig is the one the scripted tasks report to.
    Rig();

    // Writes the stack's single pending request. A second write before the next frame overwrites
    // the first.
    void Request(int id, int mode, int param = 0)
    {
        stack.Request() = TaskRequest{id, mode, TASK_CMD_INIT, param};
    }
    // One frame update of 0.25 s: what happened, with the result expected.
    Journal Frame(LONG expected = 0)
    {
        journal.clear();
        EXPECT_EQ(Code(stack.OnUpdateFrame(0.25f)), Code(expected));
        return journal;
    }
    Journal Scene(LONG expected = 0)
    {
        journal.clear();
        EXPECT_EQ(Code(stack.OnScene()), Code(expected));
        return journal;
    }
    // Task ids, newest first.
    std::vector<int> Ids() const
    {
        std::vector<int> ids;
        for (size_t i = 0; const TaskEntry* entry = stack.GetEntry(i); ++i)
            ids.push_back(entry->id);
        return ids;
    }
    // Dereferences entry 0 directly, so it is called only once a task is on the stack.
    TaskEntry& Newest() { return *stack.GetEntry(0); }

    // Members are built in declaration order: host takes the journal's address, and stack takes
    // host's and factory's, so this order must stay.
    Journal journal;
    std::map<int, Script> scripts;
    CTestHost host{&journal};
    CTaskFactory factory;
    CTaskStack stack{&host, nullptr, &factory};
};

class CScriptTask : public CTask
{
public:
    CScriptTask(CGameFrame* frame, int id) : CTask(frame), m_id(id) { Note("new"); }
    ~CScriptTask() override { Note("delete"); }

    LONG Init(TaskEntry* entry) override
    {
        m_pEntry = entry;
        entry->command = TASK_CMD_RUN;
        Note("init");
        // operator[] adds a default Script for an id that has none, so an unscripted task's init
        // and update return 0.
        const Script& script = g_rig->scripts[m_id];
        return script.init ? script.init(*entry, *this) : 0;
    }
    LONG OnUpdateFrame(float) override
    {
        Note("update");
        const Script& script = g_rig->scripts[m_id];
        return script.update ? script.update(*m_pEntry, *this) : 0;
    }
    LONG OnScene() override
    {
        Note("scene");
        return g_rig->scripts[m_id].scene;
    }
    LONG OnValidateDevice(IDirect3DDevice8*) override
    {
        Note("validate");
        return g_rig->scripts[m_id].validate;
    }
    LONG OnInvalidateDevice() override
    {
        Note("invalidate");
        return 0;
    }

private:
    void Note(const char* what) { g_rig->journal.push_back(std::string(what) + " " + std::to_string(m_id)); }

    int m_id;
    TaskEntry* m_pEntry = nullptr;
};

template <int Id>
CTask* MakeScriptTask(CGameFrame* frame)
{
    return new CScriptTask(frame, Id);
}

// The fold registers Ids + 1 for each index, so a sequence 0 to N-1 registers ids 1 to N, each
// with its own MakeScriptTask instance.
template <int... Ids>
void RegisterScriptTasks(CTaskFactory& factory, std::integer_sequence<int, Ids...>)
{
    (factory.Register(Ids + 1, &MakeScriptTask<Ids + 1>), ...);
}

Rig::Rig()
{
    // Set before any task exists, so tasks made by this rig's stack log to it even while an older
    // rig still lives.
    g_rig = this;
    RegisterScriptTasks(factory, std::make_integer_sequence<int, TASK_ID_LAST_BUILT>{});
}

bool SameClear(const TaskClearParam& a, const TaskClearParam& b)
{
    return a.dwFlags == b.dwFlags && a.dwColor == b.dwColor && a.fZ == b.fZ && a.dwStencil == b.dwStencil;
}

// One frame of a scripted run: what the tasks do before it, then what the frame must show.
struct Step
{
    const char* name;
    std::function<void(Rig&)> act;
    Journal journal;
    std::vector<int> ids;
    std::function<void(Rig&)> check;
};

// act runs before the frame, so its requests and command changes are served in that frame. check
// runs after the journal and ids are compared.
void RunSteps(Rig& rig, const std::vector<Step>& steps)
{
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        if (step.act)
            step.act(rig);
        EXPECT_EQ(rig.Frame(), step.journal);
        EXPECT_EQ(rig.Ids(), step.ids);
        if (step.check)
            step.check(rig);
    }
}

TEST(TaskStack, CallPushesOverTheTaskAndPopHandsItsParamDown)
{
    Rig rig;
    const TaskClearParam titleClear = {0x3, 0xFF203040, 1.0f, 0};
    RunSteps(rig,
             {
                 {"the first task replaces the empty stack",
                  [](Rig& r) { r.Request(TASK_ID_TITLE, TASK_MODE_REPLACE); },
                  {"new 8", "init 8", "update 8", "objects 250"},
                  {8},
                  [](Rig& r) {
                      // Starting a task put the clear parameters back to the default.
                      EXPECT_TRUE(SameClear(r.host.clear, TASK_CLEAR_DEFAULT));
                      EXPECT_EQ(r.stack.GetActiveTask(), r.Newest().task);
                  }},
                 {"the title changes its clear colour, hides and calls the dialog",
                  [&](Rig& r) {
                      // This colour is saved when the dialog is called and comes back when the
                      // dialog pops.
                      r.host.clear = titleClear;
                      r.Newest().command = TASK_CMD_HIDDEN;
                      r.Newest().task->RequestTask(TASK_ID_DIALOG, TASK_MODE_CALL, 3);
                  },
                  {"new 4", "init 4", "update 4", "objects 250"},
                  {4, 8},
                  [](Rig& r) {
                      // Only the newest task is updated, and the call reset the clear parameters
                      // for it.
                      EXPECT_TRUE(SameClear(r.host.clear, TASK_CLEAR_DEFAULT));
                      EXPECT_EQ(r.Newest().param, 3);
                      EXPECT_EQ(r.Scene(), (Journal{"scene 4", "render"})); // the hidden title is not drawn
                  }},
                 {"the dialog answers yes and pops: the title runs in the same frame",
                  [](Rig& r) {
                      // The ending dialog's param is handed down to the title's entry, and the
                      // title's command returns to RUN.
                      r.Newest().param = 1;
                      r.Newest().command = TASK_CMD_END;
                  },
                  {"update 4", "delete 4", "update 8", "objects 250"},
                  {8},
                  [&](Rig& r) {
                      EXPECT_EQ(r.Newest().param, 1);
                      EXPECT_EQ(r.Newest().command, TASK_CMD_RUN);
                      EXPECT_TRUE(SameClear(r.host.clear, titleClear));
                      EXPECT_EQ(r.Scene(), (Journal{"scene 8", "render"}));
                  }},
                 {"a modal push drawn over its caller",
                  [](Rig& r) { r.Request(TASK_ID_MENU, TASK_MODE_MODAL, 7); },
                  {"new 16", "init 16", "update 16", "objects 250"},
                  {16, 8},
                  [](Rig& r) {
                      // Scene draws oldest first, so the caller lies beneath the modal menu.
                      EXPECT_EQ(r.Scene(), (Journal{"scene 8", "scene 16", "render"}));
                  }},
                 {"a replacement deletes every task, newest first, after building the new one",
                  [](Rig& r) { r.Request(TASK_ID_MAP, TASK_MODE_REPLACE); },
                  {"new 5", "delete 16", "delete 8", "init 5", "update 5", "objects 250"},
                  {5},
                  [](Rig& r) { EXPECT_EQ(r.stack.GetCount(), 1u); }},
             });
}

TEST(TaskStack, RequestMadeInInitIsServedInTheSameFrame)
{
    Rig rig;
    rig.scripts[TASK_ID_TITLE].init = [](TaskEntry&, CTask& task) {
        task.RequestTask(TASK_ID_ADV, TASK_MODE_REPLACE, 1);
        return 0;
    };
    rig.Request(TASK_ID_TITLE, TASK_MODE_REPLACE);
    // The request queued in the title's Init is served at once: the title is deleted without ever
    // updating, and task 1 starts with param 1.
    EXPECT_EQ(rig.Frame(),
              (Journal{"new 8", "init 8", "new 1", "delete 8", "init 1", "update 1", "objects 250"}));
    EXPECT_EQ(rig.Newest().param, 1);
}

TEST(TaskStack, LaterRequestOfAFrameWins)
{
    Rig rig;
    rig.Request(TASK_ID_TITLE, TASK_MODE_REPLACE);
    rig.Frame();
    CTask* title = rig.Newest().task;
    // Both requests write the one pending slot, so only the second, id 6 with param 2, is served.
    title->RequestTask(TASK_ID_MAP, TASK_MODE_REPLACE, 0);
    title->RequestTask(TASK_ID_EYECATCH, TASK_MODE_REPLACE, 2);
    rig.Frame();
    EXPECT_EQ(rig.Ids(), (std::vector<int>{6}));
    EXPECT_EQ(rig.Newest().param, 2);
    EXPECT_EQ(rig.Newest().command, TASK_CMD_RUN);
}

TEST(TaskStack, PoppingEveryTaskLeavesNothingRunningUntilARequest)
{
    Rig rig;
    // A pop whose uncovered task pops as well goes on in the same frame.
    rig.scripts[TASK_ID_DIALOG].update = [](TaskEntry& entry, CTask&) {
        if (entry.param == 9)
            entry.command = TASK_CMD_END;
        return 0;
    };
    rig.Request(TASK_ID_DIALOG, TASK_MODE_CALL);
    rig.Frame();
    rig.Request(TASK_ID_CONFIG, TASK_MODE_CALL);
    rig.Frame();
    ASSERT_EQ(rig.Ids(), (std::vector<int>{14, 4}));

    // Param 9 is handed down to the dialog when the config pops, and the dialog's script ends on
    // 9, so both pop in one frame.
    rig.Newest().param = 9;
    rig.Newest().command = TASK_CMD_END;
    EXPECT_EQ(rig.Frame(), (Journal{"update 14", "delete 14", "update 4", "delete 4", "objects 250"}));
    EXPECT_TRUE(rig.Ids().empty());
    EXPECT_FALSE(rig.stack.IsRunning());
    EXPECT_EQ(rig.stack.GetActiveTask(), nullptr);
    // With no task, each frame still updates the frame objects.
    EXPECT_EQ(rig.Frame(), (Journal{"objects 250"}));

    rig.Request(TASK_ID_TITLE, TASK_MODE_REPLACE);
    EXPECT_EQ(rig.Frame(), (Journal{"new 8", "init 8", "update 8", "objects 250"}));
    EXPECT_TRUE(rig.stack.IsRunning());
}

TEST(TaskStack, InitCommandInitialisesAgainWithoutUpdatingFrameObjects)
{
    Rig rig;
    rig.Request(TASK_ID_TITLE, TASK_MODE_REPLACE);
    rig.Frame();
    // INIT on a running entry makes the stack call Init again after this frame's update. The frame
    // objects are skipped for that frame only.
    rig.Newest().command = TASK_CMD_INIT;
    EXPECT_EQ(rig.Frame(), (Journal{"update 8", "init 8"}));
    EXPECT_EQ(rig.Frame(), (Journal{"update 8", "objects 250"}));
}

TEST(TaskStack, DispatcherCodes)
{
    // The table lists raw codes, and the loop wraps each with MakeGameError to match what the
    // stack returns.
    const LONG kScenarioError = MakeGameError(0xF0000000);
    struct Case
    {
        const char* name;
        std::function<void(Rig&)> setUp; // ends with the request or command that fails
        uint32_t code;
        std::vector<int> idsAfter;
    };
    const auto startTitle = [](Rig& r) {
        r.Request(TASK_ID_TITLE, TASK_MODE_REPLACE);
        r.Frame();
    };
    // idsAfter is what stays on the stack. A replacing task whose Init fails empties it; a refused
    // pop, a fatal command, a failed push or a failed update leave the entries in place.
    const std::vector<Case> cases = {
        {"ending", [](Rig& r) { r.Request(TASK_ID_ENDING, TASK_MODE_REPLACE); }, 0xF11F0001, {}},
        {"test", [](Rig& r) { r.Request(TASK_ID_TEST, TASK_MODE_REPLACE); }, 0xF11F0002, {}},
        {"id past the table", [](Rig& r) { r.Request(20, TASK_MODE_REPLACE); }, 0xF11F0002, {}},
        {"negative id", [](Rig& r) { r.Request(-3, TASK_MODE_REPLACE); }, 0xF11F0002, {}},
        {"task not built",
         [](Rig& r) {
             // A null maker counts as an unknown task. A maker that returns null counts as out of
             // memory, giving 0x31FFFFFE.
             r.factory.Register(TASK_ID_MOVIE, nullptr);
             r.Request(TASK_ID_MOVIE, TASK_MODE_REPLACE);
         },
         0xF11F0002,
         {}},
        {"no memory for the task",
         [](Rig& r) {
             r.factory.Register(TASK_ID_MOVIE, [](CGameFrame*) -> CTask* { return nullptr; });
             r.Request(TASK_ID_MOVIE, TASK_MODE_REPLACE);
         },
         0x31FFFFFE,
         {}},
        {"pop of a replacing task",
         [&](Rig& r) {
             // Ending a task started by replace, or pushed with mode 0, is refused with
             // 0xF1FFFFFF, and the entries stay as they were.
             startTitle(r);
             r.Newest().command = TASK_CMD_END;
         },
         0xF1FFFFFF,
         {8}},
        {"pop of a task pushed with mode 0",
         [&](Rig& r) {
             startTitle(r);
             r.Request(TASK_ID_DIALOG, 0);
             r.Frame();
             r.Newest().command = TASK_CMD_END;
         },
         0xF1FFFFFF,
         {4, 8}},
        {"fatal command",
         [&](Rig& r) {
             startTitle(r);
             r.Newest().command = TASK_CMD_FATAL;
         },
         0x51FF0000,
         {8}},
        {"failing Init of a replacing task empties the stack",
         [&](Rig& r) {
             startTitle(r);
             r.scripts[TASK_ID_ADV].init = [&](TaskEntry&, CTask&) { return kScenarioError; };
             r.Request(TASK_ID_ADV, TASK_MODE_REPLACE);
         },
         0xF0000000,
         {}},
        {"failing Init of a pushed task keeps the caller",
         [&](Rig& r) {
             startTitle(r);
             r.scripts[TASK_ID_SAVE].init = [&](TaskEntry&, CTask&) { return kScenarioError; };
             r.Request(TASK_ID_SAVE, TASK_MODE_CALL);
         },
         0xF0000000,
         {8}},
        {"failing update",
         [&](Rig& r) {
             startTitle(r);
             r.scripts[TASK_ID_TITLE].update = [&](TaskEntry&, CTask&) { return kScenarioError; };
         },
         0xF0000000,
         {8}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig rig;
        c.setUp(rig);
        rig.Frame(MakeGameError(c.code));
        EXPECT_EQ(rig.Ids(), c.idsAfter);
        // Whatever failed, the frame clock is running again afterwards.
        EXPECT_TRUE(rig.host.clockRunning);
    }
}

TEST(TaskStack, DirectStartOfIdZeroIsUnknown)
{
    Rig rig;
    const TaskRequest none = {TASK_ID_NONE, TASK_MODE_REPLACE, TASK_CMD_INIT, 0};
    // StartTask called directly, not through a request, treats id 0 like any unknown id.
    EXPECT_EQ(Code(rig.stack.StartTask(&none)), 0xF11F0002u);
    EXPECT_FALSE(rig.stack.IsRunning());
}

TEST(TaskStack, StartStopsTheFrameClockAndResetsTheClearParameters)
{
    Rig rig;
    rig.scripts[TASK_ID_TITLE].init = [&](TaskEntry&, CTask&) {
        EXPECT_FALSE(rig.host.clockRunning); // the start's work stays out of the next elapsed time
        EXPECT_TRUE(SameClear(rig.host.clear, TASK_CLEAR_DEFAULT));
        return 0;
    };
    rig.Request(TASK_ID_TITLE, TASK_MODE_REPLACE);
    rig.Frame();
    // The one task start made exactly one stop and one matching restart.
    EXPECT_EQ(rig.host.clockStops, 1);
    EXPECT_EQ(rig.host.clockStarts, 1);
    EXPECT_TRUE(rig.host.clockRunning);
    EXPECT_EQ(rig.stack.GetCurrentEntry(), &rig.Newest());
}

TEST(TaskStack, DeviceEventsWalkTheTasksOldestFirstAndStopAtAnError)
{
    Rig rig;
    for (int id : {TASK_ID_MAP, TASK_ID_MENU, TASK_ID_DIALOG})
    {
        rig.Request(id, id == TASK_ID_MAP ? TASK_MODE_REPLACE : TASK_MODE_CALL);
        rig.Frame();
    }
    // Entry 1 is the middle task, the menu. Being hidden, it is skipped by Scene but still gets
    // the device events below.
    rig.stack.GetEntry(1)->command = TASK_CMD_HIDDEN;
    EXPECT_EQ(rig.Scene(), (Journal{"scene 5", "scene 4", "render"}));

    rig.scripts[TASK_ID_MAP].scene = MakeGameError(0x40FD0701);
    // The map's error stops the walk before the dialog is drawn, yet the frame's objects are still
    // rendered and the error is returned.
    EXPECT_EQ(rig.Scene(MakeGameError(0x40FD0701)), (Journal{"scene 5", "render"}));

    rig.journal.clear();
    rig.scripts[TASK_ID_MENU].validate = MakeGameError(0x51FF0000);
    EXPECT_EQ(Code(rig.stack.OnValidateDevice(nullptr)), 0x51FF0000u);
    // The menu's error stops the walk before the dialog, but the frame's objects are still
    // validated.
    EXPECT_EQ(rig.journal, (Journal{"validate 5", "validate 16", "validate frame"}));

    rig.journal.clear();
    EXPECT_EQ(rig.stack.OnInvalidateDevice(), 0);
    EXPECT_EQ(rig.journal, (Journal{"invalidate 5", "invalidate 16", "invalidate 4", "invalidate frame"}));

    rig.journal.clear();
    EXPECT_EQ(rig.stack.OnDeleteDevice(), 0);
    // Deletion runs newest first, unlike the other device events, and leaves the stack empty and
    // stopped.
    EXPECT_EQ(rig.journal, (Journal{"delete 4", "delete 16", "delete 5", "release frame"}));
    EXPECT_FALSE(rig.stack.IsRunning());
    EXPECT_EQ(rig.stack.GetCount(), 0u);
}

TEST(TaskStack, BaseTaskDefaults)
{
    CTask task(nullptr);
    TaskEntry entry = {};
    EXPECT_EQ(task.Init(&entry), 0);
    EXPECT_EQ(task.OnUpdateFrame(1.0f), 0);
    EXPECT_EQ(task.OnScene(), 0);
    EXPECT_EQ(task.OnIntervalEvent(3), 0);
    // Of the defaults checked, only OnClose returns -1.
    EXPECT_EQ(task.OnClose(), -1);
    // Off a stack a request goes nowhere.
    EXPECT_EQ(task.GetRequest(), nullptr);
    task.RequestTask(TASK_ID_TITLE, TASK_MODE_REPLACE, 0);
}

TEST(TaskNames, TableLookups)
{
    // Lookups are case-sensitive: "Title" gives 0, the same as the empty name.
    EXPECT_EQ(TaskIdFromName("Title"), 0);
    EXPECT_EQ(TaskIdFromName("title"), TASK_ID_TITLE);
    EXPECT_EQ(TaskIdFromName("adv"), TASK_ID_ADV);
    EXPECT_EQ(TaskIdFromName("test"), TASK_ID_TEST);
    EXPECT_EQ(TaskIdFromName(""), 0);
    EXPECT_STREQ(TaskNameFromId(TASK_ID_SLG_RESULT), "slg_result");
    // Id 20 lies past the name table, and dialog kinds 0 and 7 fall outside the named kinds, so
    // all three give null.
    EXPECT_EQ(TaskNameFromId(20), nullptr);
    EXPECT_STREQ(DialogKindName(3), "overwrite");
    EXPECT_STREQ(DialogKindName(6), "save");
    EXPECT_EQ(DialogKindName(0), nullptr);
    EXPECT_EQ(DialogKindName(7), nullptr);
}

} // namespace
