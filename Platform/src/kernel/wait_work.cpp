/*
 * Keeps a process-wide list of (thread id, work) pairs and lets a waiting thread run the entries
 * bound to it as they come due. Each wait loops: take a snapshot of this thread's work, run what
 * is due, then wait or sleep only until the earlier of the next due time and the caller's
 * deadline. It repeats until the real wait succeeds or the deadline passes. g_count mirrors the
 * list size so threads with nothing registered skip the mutex, and t_running stops a running work
 * item from running work again when it waits itself.
 */
#include "kernel/wait_work.h"

#include "kernel/clock.h"
#include "kernel/thread.h"
#include "kernel/waitable.h"
#include "platform/kernel.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {
namespace {

// Adding the same work twice makes two entries; removal erases every entry holding that pointer.
struct Registry
{
    std::mutex lock;
    std::vector<std::pair<DWORD, std::shared_ptr<ThreadWaitWork>>> works;
};

Registry& Works()
{
    static Registry* registry = new Registry; // never destroyed: waits run during exit
    return *registry;
}

// Lets waits on threads without work skip the registry.
std::atomic<size_t> g_count{0};
thread_local bool t_running = false;

// Returns shared_ptr copies, so each work stays alive while it runs outside the lock. The result
// is empty while no work exists anywhere (the acquire load pairs with the release stores in
// Add/Remove) or while this thread is already inside a run.
std::vector<std::shared_ptr<ThreadWaitWork>> WorksOfThisThread()
{
    std::vector<std::shared_ptr<ThreadWaitWork>> mine;
    if (g_count.load(std::memory_order_acquire) == 0 || t_running)
        return mine;
    const DWORD self = CurrentThreadId();
    Registry& r = Works();
    std::lock_guard<std::mutex> guard(r.lock);
    for (const auto& entry : r.works)
        if (entry.first == self)
            mine.push_back(entry.second);
    return mine;
}

bool StillRegistered(const std::shared_ptr<ThreadWaitWork>& work)
{
    Registry& r = Works();
    std::lock_guard<std::mutex> guard(r.lock);
    return std::any_of(r.works.begin(), r.works.end(),
                       [&](const auto& entry) { return entry.second == work; });
}

// Runs what is due and returns the earliest next due time of the thread's work.
int64_t RunDue(const std::vector<std::shared_ptr<ThreadWaitWork>>& works)
{
    int64_t next = clock::kNoDeadline;
    for (const auto& work : works)
    {
        // Checked again just before use, so work removed after the snapshot is skipped, including
        // work removed by an earlier Run in this same loop.
        if (!StillRegistered(work))
            continue;
        if (work->NextDueNs() <= clock::NowNs())
        {
            // A run draws and may call back into the layer; waits inside it do not run work again.
            t_running = true;
            work->Run();
            t_running = false;
        }
        // Read after Run so the result reflects what the run scheduled. Example: works due at 10
        // and 30, now 20: the first runs and reports 40, so next becomes min(40, 30) = 30.
        next = std::min(next, work->NextDueNs());
    }
    return next;
}

} // namespace

void AddThreadWaitWork(DWORD threadId, const std::shared_ptr<ThreadWaitWork>& work)
{
    Registry& r = Works();
    std::lock_guard<std::mutex> guard(r.lock);
    r.works.emplace_back(threadId, work);
    g_count.store(r.works.size(), std::memory_order_release);
}

void RemoveThreadWaitWork(const std::shared_ptr<ThreadWaitWork>& work)
{
    Registry& r = Works();
    std::lock_guard<std::mutex> guard(r.lock);
    std::erase_if(r.works, [&](const auto& entry) { return entry.second == work; });
    g_count.store(r.works.size(), std::memory_order_release);
}

void RunDueThreadWaitWork()
{
    std::vector<std::shared_ptr<ThreadWaitWork>> works = WorksOfThisThread();
    if (!works.empty())
        RunDue(works);
}

DWORD WaitForSourcesWithWork(std::span<WaitSource* const> sources, bool waitAll, int64_t deadlineNs)
{
    for (;;)
    {
        // The snapshot is taken again on every pass, so work added or removed while this thread
        // waited takes effect.
        std::vector<std::shared_ptr<ThreadWaitWork>> works = WorksOfThisThread();
        if (works.empty())
            return WaitForSources(sources, waitAll, deadlineNs);
        const int64_t due = RunDue(works);
        const DWORD result = WaitForSources(sources, waitAll, std::min(due, deadlineNs));
        // A timeout before the caller's deadline means the wake was for work, so the loop runs it
        // and waits again. Example: deadline 100, work due 40: the wait times out at 40, the work
        // runs, and the loop continues.
        if (result != WAIT_TIMEOUT || clock::NowNs() >= deadlineNs)
            return result;
    }
}

void SleepUntilWithWork(int64_t deadlineNs)
{
    for (;;)
    {
        std::vector<std::shared_ptr<ThreadWaitWork>> works = WorksOfThisThread();
        if (works.empty())
        {
            clock::SleepUntil(deadlineNs);
            return;
        }
        const int64_t due = RunDue(works);
        clock::SleepUntil(std::min(due, deadlineNs));
        // Sleeping to the due time returns early only in that sense; the loop ends once the
        // caller's own deadline has passed.
        if (clock::NowNs() >= deadlineNs)
            return;
    }
}

} // namespace platform
