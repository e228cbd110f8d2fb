// Every screen of the game is a task. The frame keeps them on a stack (CTaskStack): only the newest is
// updated and receives input, every one is drawn, oldest first.
#pragma once

#include "frame/GameDef.h"

class CTaskStack;

// Task ids: the rows of the task-name table.
enum TASK_ID : int32_t
{
    TASK_ID_NONE = 0,
    TASK_ID_ADV = 1,
    TASK_ID_SLG = 2,
    TASK_ID_SLG_RESULT = 3,
    TASK_ID_DIALOG = 4,
    TASK_ID_MAP = 5,
    TASK_ID_EYECATCH = 6,
    TASK_ID_CHAPTERTITLE = 7,
    TASK_ID_TITLE = 8,
    TASK_ID_MOVIE = 9,
    TASK_ID_PARAM = 10,
    TASK_ID_NEW = 11,
    TASK_ID_LOAD = 12,
    TASK_ID_SAVE = 13,
    TASK_ID_CONFIG = 14,
    TASK_ID_APPENDIX = 15,
    TASK_ID_MENU = 16,
    TASK_ID_GAMEOVER = 17,
    TASK_ID_ENDING = 18,
    TASK_ID_TEST = 19,
    TASK_ID_FIRST = TASK_ID_ADV,
    TASK_ID_LAST_BUILT = TASK_ID_GAMEOVER, // the ids past it have no task
    TASK_ID_COUNT = 19,
};

enum TASK_MODE : int32_t
{
    TASK_MODE_REPLACE = 1, // every task is deleted; the new one is alone
    TASK_MODE_CALL = 2,    // pushed over the current task; may pop
    TASK_MODE_MODAL = 3,   // the same as a call
};

enum TASK_CMD : int32_t
{
    TASK_CMD_INIT = 1,   // Init again after the next update (every request starts with it)
    TASK_CMD_RUN = 3,    // any command not listed here runs like this
    TASK_CMD_HIDDEN = 4, // not drawn; made TASK_CMD_RUN again when the task above pops
    TASK_CMD_END = 5,    // pop, handing the param to the task below
    TASK_CMD_FATAL = 6,
};

// The frame's single pending request; task id 0 means none.
struct TaskRequest
{
    int32_t id;
    int32_t mode;
    int32_t command;
    int32_t param;
};

class CTask;

// A task's place on the stack. The task keeps the pointer Init receives and writes its command (and its
// param, as the result it hands down when it pops) there.
struct TaskEntry
{
    int32_t id;
    int32_t mode;
    int32_t command;
    int32_t param;
    CTask* task;
};

class CTask
{
public:
    explicit CTask(CGameFrame* frame) : m_pFrame(frame) {}
    virtual ~CTask();
    CTask(const CTask&) = delete;
    CTask& operator=(const CTask&) = delete;

    // Lifecycle: 0, or an error code that ends the main loop.
    virtual LONG Init(TaskEntry* entry);
    virtual LONG OnValidateDevice(IDirect3DDevice8* device);
    virtual LONG OnUpdateFrame(float elapsedSeconds);
    virtual LONG OnScene();
    virtual LONG OnInvalidateDevice();
    virtual LONG OnIntervalEvent(DWORD missedPeriods);

    // Messages and input of the newest task.
    virtual void OnApp(UINT msg, WPARAM wParam, LPARAM lParam);
    virtual void OnChar(char ch, LPARAM lParam);
    // -1 allows closing, 0 vetoes it.
    virtual int OnClose();
    virtual void OnCommand(UINT wParam, LPARAM lParam);
    virtual void OnDestroy();
    virtual void OnEndSession(BOOL ending);
    virtual void OnKeyDown(int virtualKey, LPARAM lParam);
    virtual void OnKeyUp(int virtualKey, LPARAM lParam);
    virtual void OnLButtonDblClk(UINT keyFlags, POINT pt);
    virtual void OnLButtonDown(UINT keyFlags, POINT pt);
    virtual void OnLButtonUp(UINT keyFlags, POINT pt);
    virtual void OnMButtonUp(UINT keyFlags, POINT pt);
    virtual void OnMButtonDblClk(UINT keyFlags, POINT pt);
    virtual void OnMButtonDown(UINT keyFlags, POINT pt);
    virtual void OnMouseWheel(UINT keyFlags, short delta, POINT pt);
    virtual void OnMouseMove(UINT keyFlags, POINT pt);
    virtual void OnRButtonDblClk(UINT keyFlags, POINT pt);
    virtual void OnRButtonDown(UINT keyFlags, POINT pt);
    virtual void OnRButtonUp(UINT keyFlags, POINT pt);
    virtual void OnUser(UINT msg, WPARAM wParam, LPARAM lParam);

    // Writes the frame's pending request {id, mode, TASK_CMD_INIT, param}; a later request in the same frame
    // replaces it. Nothing happens for a task that is not on a stack.
    void RequestTask(int id, int mode, int param);
    // The frame's pending request, for tasks that write its fields themselves; NULL off a stack.
    TaskRequest* GetRequest() const;

    CGameFrame* GetFrame() const { return m_pFrame; }
    CTaskStack* GetStack() const { return m_pStack; }

protected:
    CGameFrame* m_pFrame;

private:
    friend class CTaskStack;
    CTaskStack* m_pStack = nullptr; // set by the stack that made the task, before its Init
};

// The id of the first task-name table row equal to the name (case matters); 0 when none.
int TaskIdFromName(const char* name);
// The task-name table's name of an id; NULL when none.
const char* TaskNameFromId(int id);
// The dialog task's kinds: 1 "exit", 2 "load", 3 "overwrite", 4 "go_title", 5 "go_next", 6 "save"; NULL
// when none.
const char* DialogKindName(int kind);
