/*
 * Gives every task hook its default: lifecycle hooks succeed with 0, message and input handlers do
 * nothing, and OnClose allows closing. Also maps task ids to the task-name table, where id n is
 * row n-1. Tasks reach the frame's pending request only through the stack that made them.
 */
#include "frame/CTask.h"

#include "frame/CTaskStack.h"

CTask::~CTask() = default;

LONG CTask::Init(TaskEntry*)
{
    return 0;
}

LONG CTask::OnValidateDevice(IDirect3DDevice8*)
{
    return 0;
}

LONG CTask::OnUpdateFrame(float)
{
    return 0;
}

LONG CTask::OnScene()
{
    return 0;
}

LONG CTask::OnInvalidateDevice()
{
    return 0;
}

LONG CTask::OnIntervalEvent(DWORD)
{
    return 0;
}

void CTask::OnApp(UINT, WPARAM, LPARAM) {}
void CTask::OnChar(char, LPARAM) {}

// -1 lets the window close; a task overrides this and returns 0 to veto.
int CTask::OnClose()
{
    return -1;
}

void CTask::OnCommand(UINT, LPARAM) {}
void CTask::OnDestroy() {}
void CTask::OnEndSession(BOOL) {}
void CTask::OnKeyDown(int, LPARAM) {}
void CTask::OnKeyUp(int, LPARAM) {}
void CTask::OnLButtonDblClk(UINT, POINT) {}
void CTask::OnLButtonDown(UINT, POINT) {}
void CTask::OnLButtonUp(UINT, POINT) {}
void CTask::OnMButtonUp(UINT, POINT) {}
void CTask::OnMButtonDblClk(UINT, POINT) {}
void CTask::OnMButtonDown(UINT, POINT) {}
void CTask::OnMouseWheel(UINT, short, POINT) {}
void CTask::OnMouseMove(UINT, POINT) {}
void CTask::OnRButtonDblClk(UINT, POINT) {}
void CTask::OnRButtonDown(UINT, POINT) {}
void CTask::OnRButtonUp(UINT, POINT) {}
void CTask::OnUser(UINT, WPARAM, LPARAM) {}

TaskRequest* CTask::GetRequest() const
{
    // m_pStack is set only by the stack that built the task, so a task outside a stack gets NULL
    // here.
    return m_pStack ? &m_pStack->Request() : nullptr;
}

void CTask::RequestTask(int id, int mode, int param)
{
    // Writing the whole struct replaces any earlier request in the same frame, and every request
    // starts with TASK_CMD_INIT.
    if (TaskRequest* request = GetRequest())
        *request = TaskRequest{id, mode, TASK_CMD_INIT, param};
}

namespace {

// Row i names id i+1, so id 0 has no row; "ending" and "test" have names though no task is built
// for them.
const char* const kTaskNames[TASK_ID_COUNT] = {
    "adv", "slg",  "slg_result", "dialog", "map",      "eyecatch", "chaptertitle", "title",  "movie", "param",
    "new", "load", "save",       "config", "appendix", "menu",     "gameover",     "ending", "test",
};

const char* const kDialogKinds[] = {"exit", "load", "overwrite", "go_title", "go_next", "save"};

} // namespace

int TaskIdFromName(const char* name)
{
    if (!name)
        return TASK_ID_NONE;
    // Case-sensitive linear search; for example "dialog" matches row 3 and yields 4,
    // TASK_ID_DIALOG.
    for (int i = 0; i < TASK_ID_COUNT; ++i)
    {
        if (lstrcmpA(kTaskNames[i], name) == 0)
            return i + 1;
    }
    return TASK_ID_NONE;
}

const char* TaskNameFromId(int id)
{
    return id >= 1 && id <= TASK_ID_COUNT ? kTaskNames[id - 1] : nullptr;
}

const char* DialogKindName(int kind)
{
    // Kinds are 1-based: 1 gives "exit" and 6 gives "save", while 0 or 7 give NULL.
    return kind >= 1 && kind <= static_cast<int>(std::size(kDialogKinds)) ? kDialogKinds[kind - 1] : nullptr;
}
