/*
 * Keeps the started tasks in a circular doubly linked list around the sentinel m_head, with the
 * newest at m_head.next, and drives them from the frame's callbacks. A request written into
 * m_request is served at the start of OnUpdateFrame through StartTask, which builds the task with
 * the factory, links it in front and calls its Init; a failed Init unlinks and deletes it again.
 * Each update runs only the newest task, then its command word decides whether it is
 * re-initialised, popped with its param handed down, or left as it is. Scene and device callbacks
 * walk from the oldest task to the newest, then go on to the host's frame objects.
 */
#include "frame/CTaskStack.h"

#include <new>

// With no factory the stack uses the empty table, so m_pFactory is never null and calls through it
// need no check.
CTaskStack::CTaskStack(ITaskHost* host, CGameFrame* frame, const CTaskFactory* factory)
    : m_pHost(host), m_pFrame(frame), m_pFactory(factory ? factory : &CTaskFactory::Empty())
{
    // The sentinel points at itself, so an empty stack is m_head.next == &m_head; with m_pCurrent
    // on the sentinel, GetCurrentEntry returns NULL.
    m_head.next = m_head.prev = &m_head;
    m_head.entry = TaskEntry{};
    m_head.saved = TASK_CLEAR_DEFAULT;
    m_pCurrent = &m_head;
}

void CTaskStack::SetFactory(const CTaskFactory* factory)
{
    m_pFactory = factory ? factory : &CTaskFactory::Empty();
}

CTaskStack::~CTaskStack()
{
    DeleteAll();
}

// Only relinks the neighbours and counts down; the caller still owns the node and its task and
// must delete them.
void CTaskStack::Unlink(TaskNode* node)
{
    node->prev->next = node->next;
    node->next->prev = node->prev;
    --m_count;
}

// Deletes from the newest end, each task before its node, and leaves m_pCurrent on the sentinel so
// it never points at a freed node.
void CTaskStack::DeleteAll()
{
    while (m_head.next != &m_head)
    {
        TaskNode* node = m_head.next;
        Unlink(node);
        delete node->entry.task;
        delete node;
    }
    m_pCurrent = &m_head;
}

// The clock stays stopped for the whole start and is restarted on every return path. The device
// clear parameters are reset to the defaults before the new task's Init, while previous keeps what
// the covered task had.
LONG CTaskStack::StartTask(const TaskRequest* request)
{
    m_bRunning = false;
    m_pHost->StopFrameClock();
    TaskClearParam previous;
    m_pHost->GetDeviceClearParam(&previous);
    m_pHost->SetDeviceClearParam(TASK_CLEAR_DEFAULT);
    FlushDebugStr();

    CTask* task = nullptr;
    LONG result = request ? m_pFactory->Create(request->id, m_pFrame, &task) : VQERR_TASK_UNKNOWN;
    // Only a built task gets a node; if the node cannot be allocated, the task is deleted and the
    // result becomes VQERR_OUT_OF_MEMORY.
    TaskNode* node = task ? new (std::nothrow) TaskNode : nullptr;
    if (task && !node)
    {
        delete task;
        result = VQERR_OUT_OF_MEMORY;
    }
    // On failure the stack's list is untouched, but m_bRunning stays false and the device keeps
    // the default clear parameters.
    if (result != 0)
    {
        m_pHost->StartFrameClock();
        return result;
    }

    // Replace empties the stack before the push. Call and modal store the covered task's clear
    // parameters in its node, and a pop in OnUpdateFrame gives them back.
    if (request->mode == TASK_MODE_REPLACE)
    {
        DeleteAll();
        _heapmin(); // a new chapter of the game starts: give the old one's memory back
    }
    else if ((request->mode == TASK_MODE_CALL || request->mode == TASK_MODE_MODAL) && m_count > 0)
        m_head.next->saved = previous;

    // The new node becomes current before Init, so Init can reach its entry through
    // GetCurrentEntry and the stack through m_pStack.
    node->entry = TaskEntry{request->id, request->mode, request->command, request->param, task};
    m_pHost->GetDeviceClearParam(&node->saved);
    node->next = m_head.next;
    node->prev = &m_head;
    m_head.next->prev = node;
    m_head.next = node;
    ++m_count;
    m_pCurrent = node;
    task->m_pStack = this;

    // If Init fails, current moves to the node below (the sentinel when the stack was empty), the
    // node and task are freed, and the error is returned with m_bRunning false.
    result = task->Init(&node->entry);
    if (result != 0)
    {
        m_pCurrent = node->next;
        Unlink(node);
        delete task;
        delete node;
        m_pHost->StartFrameClock();
        return result;
    }
    m_bRunning = true;
    m_pHost->StartFrameClock();
    return 0;
}

LONG CTaskStack::UpdateObjects(float elapsedSeconds)
{
    // Zero or negative time gives 0 ms; otherwise the fraction is cut, e.g. 0.0167 s becomes 16
    // ms.
    const DWORD milliseconds = elapsedSeconds > 0.0f ? static_cast<DWORD>(elapsedSeconds * 1000.0f) : 0;
    return m_pHost->UpdateFrameObjects(milliseconds);
}

LONG CTaskStack::OnUpdateFrame(float elapsedSeconds)
{
    // A task started here is updated in this same frame, and a request it makes in its Init is served too.
    while (m_request.id != TASK_ID_NONE)
    {
        // The request is cleared before StartTask, so a request written during that task's Init
        // survives for the next pass of the loop.
        const TaskRequest request = m_request;
        m_request = TaskRequest{};
        // The first start that fails ends the update with its code; tasks already started stay on
        // the stack.
        if (LONG result = StartTask(&request))
            return result;
    }
    if (!m_bRunning || m_count == 0)
        return UpdateObjects(elapsedSeconds);

    // Only the newest task is updated; the tasks under it get no update while they are covered.
    m_pCurrent = m_head.next;
    if (LONG result = m_pCurrent->entry.task->OnUpdateFrame(elapsedSeconds))
        return result;

    // The loop repeats only after a pop, to act on the uncovered task's command; every other
    // command returns.
    for (;;)
    {
        TaskEntry& entry = m_pCurrent->entry;
        switch (entry.command)
        {
        case TASK_CMD_INIT:
            // The frame's 2D objects wait for the next frame.
            return entry.task->Init(&entry);

        case TASK_CMD_END:
        {
            // Only a task pushed in call or modal mode may pop; any other mode gets
            // VQERR_BAD_PARAMETER and stays on the stack.
            if (entry.mode != TASK_MODE_CALL && entry.mode != TASK_MODE_MODAL)
                return VQERR_BAD_PARAMETER;
            // The param is read before the node is freed, then written into the param of the entry
            // below.
            const int32_t param = entry.param;
            TaskNode* node = m_pCurrent;
            Unlink(node);
            delete node->entry.task;
            delete node;
            // Popping the last entry stops the stack; from then on only the frame objects update
            // until a new request is served.
            if (m_count == 0)
            {
                m_pCurrent = &m_head;
                m_bRunning = false;
                return UpdateObjects(elapsedSeconds);
            }
            m_pCurrent = m_head.next;
            TaskEntry& below = m_pCurrent->entry;
            below.param = param;
            // A hidden task that is uncovered runs again, and the device gets back the clear
            // parameters stored in its node when the popped task was pushed.
            if (below.command == TASK_CMD_HIDDEN)
                below.command = TASK_CMD_RUN;
            m_pHost->SetDeviceClearParam(m_pCurrent->saved);
            if (LONG result = below.task->OnUpdateFrame(elapsedSeconds))
                return result;
            break; // the uncovered task's own command decides next
        }

        case TASK_CMD_FATAL:
            return VQERR_DEVICE_UNEXPECTED;

        default:
            return UpdateObjects(elapsedSeconds);
        }
    }
}

LONG CTaskStack::OnScene()
{
    LONG result = 0;
    // Oldest to newest, so newer tasks draw over older ones; hidden tasks are skipped, and after
    // the first nonzero result no further task draws, though the frame objects still do.
    for (TaskNode* node = m_head.prev; node != &m_head && result == 0; node = node->prev)
    {
        if (node->entry.command != TASK_CMD_HIDDEN)
            result = node->entry.task->OnScene();
    }
    m_pHost->RenderFrameObjects();
    return result;
}

LONG CTaskStack::OnValidateDevice(IDirect3DDevice8* device)
{
    LONG result = 0;
    // Every task is included, hidden or not; the host's objects are validated even after a task
    // fails.
    for (TaskNode* node = m_head.prev; node != &m_head && result == 0; node = node->prev)
        result = node->entry.task->OnValidateDevice(device);
    m_pHost->ValidateFrameObjects(device);
    return result;
}

LONG CTaskStack::OnInvalidateDevice()
{
    LONG result = 0;
    for (TaskNode* node = m_head.prev; node != &m_head && result == 0; node = node->prev)
        result = node->entry.task->OnInvalidateDevice();
    m_pHost->InvalidateFrameObjects();
    return result;
}

LONG CTaskStack::OnDeleteDevice()
{
    // With m_bRunning cleared, GetActiveTask returns NULL until a new task starts.
    m_bRunning = false;
    DeleteAll();
    m_pHost->ReleaseFrameObjects();
    return 0;
}

CTask* CTaskStack::GetActiveTask() const
{
    return m_bRunning && m_count > 0 ? m_head.next->entry.task : nullptr;
}

// Steps toward older entries fromNewest times; e.g. with 3 entries, 2 gives the oldest and 3 gives
// NULL.
TaskEntry* CTaskStack::GetEntry(size_t fromNewest) const
{
    TaskNode* node = m_head.next;
    for (; node != &m_head && fromNewest > 0; --fromNewest)
        node = node->next;
    return node != &m_head ? &node->entry : nullptr;
}

TaskEntry* CTaskStack::GetCurrentEntry() const
{
    return m_pCurrent != &m_head ? &m_pCurrent->entry : nullptr;
}
