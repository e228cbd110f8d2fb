/*
 * Implements waiting on sources whose state sits under one process-wide mutex. Sources are tested
 * and consumed together under that lock. A blocked wait hangs a single condition variable on every
 * source it watches, so a notify from any of them wakes it to test again.
 */
#include "kernel/waitable.h"

#include "kernel/clock.h"
#include "platform/kernel.h"

#include <algorithm>

namespace platform {

std::mutex& DispatcherLock()
{
    // Never destroyed: objects may be signalled from static destructors during exit.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// Runs with the dispatcher lock held; m_waiters is changed only by WaitForSources under the same
// lock.
void WaitSource::NotifyWaitersLocked()
{
    for (std::condition_variable* waiter : m_waiters)
        waiter->notify_all();
}

void ConditionSource::Wake()
{
    std::lock_guard<std::mutex> guard(DispatcherLock());
    NotifyWaitersLocked();
}

namespace {

// Called under the dispatcher lock: the index satisfied now, or -1.
int TrySatisfy(std::span<WaitSource* const> sources, bool waitAll)
{
    // Every source is tested before any is consumed, so a partial match in all-of mode takes
    // nothing.
    if (waitAll)
    {
        for (WaitSource* source : sources)
            if (!source->IsSignalledLocked())
                return -1;
        for (WaitSource* source : sources)
            source->ConsumeLocked();
        return 0;
    }
    // Any-of picks the lowest signalled index and consumes only that source.
    for (size_t i = 0; i < sources.size(); ++i)
    {
        if (sources[i]->IsSignalledLocked())
        {
            sources[i]->ConsumeLocked();
            return int(i);
        }
    }
    return -1;
}

} // namespace

DWORD WaitForSources(std::span<WaitSource* const> sources, bool waitAll, int64_t deadlineNs)
{
    std::unique_lock<std::mutex> lock(DispatcherLock());
    int index = TrySatisfy(sources, waitAll);
    if (index >= 0)
        return WAIT_OBJECT_0 + DWORD(index);
    // Tested after the first try, so a signalled source still wins with a deadline already past,
    // as in a zero-timeout poll.
    if (clock::NowNs() >= deadlineNs)
        return WAIT_TIMEOUT;

    // The condition variable lives in this frame, so its address is erased from every source
    // before returning.
    std::condition_variable wake;
    for (WaitSource* source : sources)
        source->m_waiters.push_back(&wake);
    DWORD result = WAIT_TIMEOUT;
    for (;;)
    {
        // Sources are tested again after every wake, spurious or not. A reached deadline ends the
        // loop only after that test, so a signal landing at the deadline still wins.
        bool reached = clock::WaitUntil(wake, lock, deadlineNs);
        index = TrySatisfy(sources, waitAll);
        if (index >= 0)
        {
            result = WAIT_OBJECT_0 + DWORD(index);
            break;
        }
        if (reached)
            break;
    }
    for (WaitSource* source : sources)
        std::erase(source->m_waiters, &wake);
    return result;
}

} // namespace platform
