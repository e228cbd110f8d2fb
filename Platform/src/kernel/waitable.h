// What the wait functions watch. Every source keeps its signal state under one lock, the dispatcher lock,
// so a wait tests and consumes several sources atomically (all-of) and a signal can never slip between a
// waiter's test and its sleep.
//
// - A source changes its state under DispatcherLock() and then calls NotifyWaitersLocked().
// - IsSignalledLocked / ConsumeLocked run under DispatcherLock(); they may take the source's own lock
//   inside it, so that lock must never be held while taking the dispatcher lock (e.g. while calling Wake).
// - Sources passed to WaitForSources must outlive the call.
#pragma once

#include "kernel/handle.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

namespace platform {

std::mutex& DispatcherLock();

class WaitSource
{
public:
    WaitSource() = default;
    WaitSource(const WaitSource&) = delete;
    WaitSource& operator=(const WaitSource&) = delete;
    virtual ~WaitSource() = default;

    virtual bool IsSignalledLocked() const = 0;
    // The wait that returns because of this source takes it: an auto-reset event resets, for instance.
    virtual void ConsumeLocked() {}

    // Blocked waits watching this source test it again.
    void NotifyWaitersLocked();

private:
    friend DWORD WaitForSources(std::span<WaitSource* const>, bool, int64_t);
    std::vector<std::condition_variable*> m_waiters;
};

// A kernel object behind a handle that the wait functions accept.
class WaitableObject : public KernelObject, public WaitSource
{
public:
    explicit WaitableObject(ObjectKind kind) : KernelObject(kind) {}
    WaitSource* AsWaitSource() override { return this; }
};

// A source whose state lives elsewhere, e.g. a thread's message queue in a wait for messages or handles:
// `test` runs under the dispatcher lock; the owner calls Wake after each change that may satisfy it. Such a
// wait passes the handles' sources followed by this one, so index nCount means "the other source".
class ConditionSource : public WaitSource
{
public:
    explicit ConditionSource(std::function<bool()> test, std::function<void()> consume = {})
        : m_test(std::move(test)), m_consume(std::move(consume))
    {}
    bool IsSignalledLocked() const override { return m_test(); }
    void ConsumeLocked() override
    {
        if (m_consume)
            m_consume();
    }
    // Any thread holding none of the locks `test` takes.
    void Wake();

private:
    std::function<bool()> m_test;
    std::function<void()> m_consume;
};

// Waits for any (the lowest signalled index) or all of the sources until the clock reaches the deadline
// (clock::kNoDeadline for none). Returns WAIT_OBJECT_0 + index (0 for all-of) or WAIT_TIMEOUT. In all-of
// every source must be distinct.
DWORD WaitForSources(std::span<WaitSource* const> sources, bool waitAll, int64_t deadlineNs);

} // namespace platform
