// Work bound to one thread that must run while that thread waits: the movie frames drawn on the window
// thread while the application's loop sleeps between its own frames. The thread's handle waits, sleeps and
// queue looks wake at the work's due times and run it, then go on waiting for what they were asked.
#pragma once

#include "platform/types.h"

#include <cstdint>
#include <memory>
#include <span>

namespace platform {

class WaitSource;

class ThreadWaitWork
{
public:
    virtual ~ThreadWaitWork() = default;
    // Any thread: the clock time of the next run (clock::kNoDeadline for none).
    virtual int64_t NextDueNs() = 0;
    // On the work's thread, when the clock has reached NextDueNs (or sooner).
    virtual void Run() = 0;
};

// Any thread. The work runs on thread `threadId` until removed; after RemoveThreadWaitWork returns it is
// not started again (a run in progress on the work's thread may finish).
void AddThreadWaitWork(DWORD threadId, const std::shared_ptr<ThreadWaitWork>& work);
void RemoveThreadWaitWork(const std::shared_ptr<ThreadWaitWork>& work);

// The calling thread runs its work that is due (PeekMessageA and the waits call it).
void RunDueThreadWaitWork();

// WaitForSources and SleepUntil for the calling thread, running its work at the due times meanwhile.
DWORD WaitForSourcesWithWork(std::span<WaitSource* const> sources, bool waitAll, int64_t deadlineNs);
void SleepUntilWithWork(int64_t deadlineNs);

} // namespace platform
