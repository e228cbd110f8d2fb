// The task stack and its dispatcher, owned by the game frame. A task asks for another by writing the pending
// request; the dispatcher serves it at the start of the next frame update, replacing the whole stack
// (mode 1) or pushing over the current task (modes 2 and 3, which may pop later). A task drives its own
// entry through the command word: Init again, hidden, pop, fatal.
#pragma once

#include "frame/CTask.h"
#include "frame/CTaskFactory.h"

#include <cstddef>

// The device's clear parameters: a pushed task starts with the defaults, and the covered task's own come
// back when it pops.
struct TaskClearParam
{
    DWORD dwFlags; // D3DCLEAR_TARGET 0x1, D3DCLEAR_ZBUFFER 0x2, D3DCLEAR_STENCIL 0x4
    DWORD dwColor;
    float fZ;
    DWORD dwStencil;
};

// Target and depth, black, far plane, stencil 0.
inline constexpr TaskClearParam TASK_CLEAR_DEFAULT = {0x3, 0, 1.0f, 0};

// What the stack needs of the frame that owns it.
class ITaskHost
{
public:
    virtual void GetDeviceClearParam(TaskClearParam* param) const = 0;
    virtual void SetDeviceClearParam(const TaskClearParam& param) = 0;
    // The frame's stopwatch: stopped while a task starts, so the next frame's elapsed time leaves that out.
    virtual void StopFrameClock() = 0;
    virtual void StartFrameClock() = 0;
    // The frame's own 2D manager, updated, drawn, validated, invalidated and released after the tasks.
    virtual LONG UpdateFrameObjects(DWORD milliseconds) = 0;
    virtual void RenderFrameObjects() = 0;
    virtual void ValidateFrameObjects(IDirect3DDevice8* device) = 0;
    virtual void InvalidateFrameObjects() = 0;
    virtual void ReleaseFrameObjects() = 0;

protected:
    ~ITaskHost() = default;
};

class CTaskStack
{
public:
    // Tasks are built through the factory (the game's table when NULL) with the frame as their argument.
    // factory NULL: a table without tasks (every request fails), until SetFactory gives one.
    CTaskStack(ITaskHost* host, CGameFrame* frame, const CTaskFactory* factory = nullptr);
    void SetFactory(const CTaskFactory* factory);
    // Deletes the tasks still stacked, newest first.
    ~CTaskStack();
    CTaskStack(const CTaskStack&) = delete;
    CTaskStack& operator=(const CTaskStack&) = delete;

    // The pending request (id 0: none).
    TaskRequest& Request() { return m_request; }

    // Builds the requested task and starts it on the stack; 0 or an error code.
    LONG StartTask(const TaskRequest* request);
    // Whether the table has a task for the id: a request for one it lacks ends the frame.
    bool CanMake(int id) const { return m_pFactory->Find(id) != nullptr; }

    // The frame's operations over the stack.
    LONG OnUpdateFrame(float elapsedSeconds);
    LONG OnScene();
    LONG OnValidateDevice(IDirect3DDevice8* device);
    LONG OnInvalidateDevice();
    // Deletes every task and releases the frame's 2D objects; 0.
    LONG OnDeleteDevice();

    // A started task is on the stack: input, interval events and updates go to the newest one.
    bool IsRunning() const { return m_bRunning; }
    // The newest task while one runs, else NULL: where input and messages go.
    CTask* GetActiveTask() const;
    // Entries counted from the newest (0); NULL past the oldest.
    TaskEntry* GetEntry(size_t fromNewest) const;
    // The entry being updated or started; NULL when none.
    TaskEntry* GetCurrentEntry() const;
    size_t GetCount() const { return m_count; }

private:
    struct TaskNode
    {
        TaskNode* next; // older
        TaskNode* prev; // newer
        TaskEntry entry;
        TaskClearParam saved; // restored when the task above this one pops
    };

    void Unlink(TaskNode* node);
    void DeleteAll();
    LONG UpdateObjects(float elapsedSeconds);

    ITaskHost* m_pHost;
    CGameFrame* m_pFrame;
    const CTaskFactory* m_pFactory;
    TaskNode m_head; // next: the newest node, prev: the oldest
    size_t m_count = 0;
    TaskNode* m_pCurrent;
    TaskRequest m_request = {};
    bool m_bRunning = false;
};
