#include "kernel/clock.h"

#include "kernel/log.h"
#include "platform/kernel.h"
#include "platform/testing.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <utility>
#include <vector>

namespace platform::clock {
namespace {

using Steady = std::chrono::steady_clock;

Steady::time_point Origin()
{
    static const Steady::time_point origin = Steady::now();
    return origin;
}
// Fixes the origin when the library loads rather than at the first reading.
[[maybe_unused]] const Steady::time_point g_originAtLoad = Origin();

// A thread blocked in WaitUntil. The advancing thread notifies it under its own mutex, outside the clock's
// lock; `busy` keeps the entry (and the caller's cv and mutex) in place until that is done.
struct Entry
{
    std::condition_variable* cv;
    std::mutex* mutex;
    bool timed;
    int busy = 0;
};

struct ClockState
{
    std::mutex lock; // entries, busy counts, switches and advances
    std::condition_variable idle;
    std::vector<Entry*> entries;
    size_t timedWaiters = 0;

    std::atomic<bool> virtualOn{false};
    std::atomic<int64_t> virtualNs{0};
    std::atomic<int64_t> realOffsetNs{
        0}; // keeps real readings after virtual ones when the clock is switched off
    std::atomic<int64_t> wallBaseNs{0}; // wall time and clock reading paired when virtual time began
    std::atomic<int64_t> monoBaseNs{0};

    std::recursive_mutex callLock; // held while listeners run, so removal can wait for them
    std::mutex listenerLock;
    std::vector<std::pair<uint64_t, std::function<void()>>> listeners;
    uint64_t nextListener = 1;
};

ClockState& State()
{
    // Never destroyed: threads may still wait while static destructors run.
    static ClockState* state = new ClockState;
    return *state;
}

int64_t RealRawNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now() - Origin()).count();
}

int64_t RealWallNs()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Called with s.lock held: marks every waiting entry busy and returns them.
std::vector<Entry*> TakeEntriesLocked(ClockState& s)
{
    for (Entry* e : s.entries)
        ++e->busy;
    return s.entries;
}

// Wakes the entries taken by TakeEntriesLocked, then runs the listeners.
void WakeAll(ClockState& s, const std::vector<Entry*>& entries)
{
    for (Entry* e : entries)
    {
        // Under the waiter's mutex: a waiter that has read the old time is certain to be waiting by now.
        std::lock_guard<std::mutex> guard(*e->mutex);
        e->cv->notify_all();
    }
    {
        std::lock_guard<std::mutex> guard(s.lock);
        for (Entry* e : entries)
            --e->busy;
    }
    s.idle.notify_all();

    std::lock_guard<std::recursive_mutex> calls(s.callLock);
    std::vector<std::pair<uint64_t, std::function<void()>>> listeners;
    {
        std::lock_guard<std::mutex> guard(s.listenerLock);
        listeners = s.listeners;
    }
    for (auto& entry : listeners)
    {
        // Skip one removed by an earlier listener of this round.
        bool live;
        {
            std::lock_guard<std::mutex> guard(s.listenerLock);
            live = std::any_of(s.listeners.begin(), s.listeners.end(),
                               [&](auto& l) { return l.first == entry.first; });
        }
        if (live)
            entry.second();
    }
}

} // namespace

int64_t NowNs()
{
    ClockState& s = State();
    if (s.virtualOn.load())
        return s.virtualNs.load();
    return RealRawNs() + s.realOffsetNs.load();
}

bool IsVirtual()
{
    return State().virtualOn.load();
}

int64_t DeadlineAfterMs(DWORD ms)
{
    if (ms == INFINITE)
        return kNoDeadline;
    return NowNs() + int64_t(ms) * 1000000;
}

bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t deadlineNs)
{
    ClockState& s = State();
    Entry entry{&cv, lock.mutex(), deadlineNs != kNoDeadline};
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.entries.push_back(&entry);
        if (entry.timed)
            ++s.timedWaiters;
    }

    // Read after registering: an advance either shows here or notifies the wait below.
    bool isVirtual = s.virtualOn.load();
    if (NowNs() < deadlineNs)
    {
        if (isVirtual || !entry.timed)
            cv.wait(lock);
        else
            cv.wait_until(lock, Origin() + std::chrono::nanoseconds(deadlineNs - s.realOffsetNs.load()));
    }

    {
        std::unique_lock<std::mutex> guard(s.lock);
        s.entries.erase(std::find(s.entries.begin(), s.entries.end(), &entry));
        if (entry.timed)
            --s.timedWaiters;
        if (entry.busy > 0)
        {
            // An advance is about to take the caller's mutex to notify this entry: let it.
            lock.unlock();
            s.idle.wait(guard, [&] { return entry.busy == 0; });
            guard.unlock();
            lock.lock();
        }
    }
    return NowNs() >= deadlineNs;
}

void SleepUntil(int64_t deadlineNs)
{
    std::mutex mutex;
    std::condition_variable cv;
    std::unique_lock<std::mutex> lock(mutex);
    while (!WaitUntil(cv, lock, deadlineNs))
    {}
}

uint64_t AddAdvanceListener(std::function<void()> listener)
{
    ClockState& s = State();
    std::lock_guard<std::mutex> guard(s.listenerLock);
    uint64_t id = s.nextListener++;
    s.listeners.emplace_back(id, std::move(listener));
    return id;
}

void RemoveAdvanceListener(uint64_t id)
{
    ClockState& s = State();
    std::lock_guard<std::recursive_mutex> calls(s.callLock);
    std::lock_guard<std::mutex> guard(s.listenerLock);
    std::erase_if(s.listeners, [&](auto& l) { return l.first == id; });
}

int64_t WallNs()
{
    ClockState& s = State();
    if (s.virtualOn.load())
        return s.wallBaseNs.load() + (s.virtualNs.load() - s.monoBaseNs.load());
    return RealWallNs();
}

} // namespace platform::clock

namespace PlatformTesting {

using namespace platform::clock;

void UseVirtualClock(bool on)
{
    ClockState& s = State();
    std::vector<Entry*> entries;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (on == s.virtualOn.load())
            return;
        if (on)
        {
            int64_t now = RealRawNs() + s.realOffsetNs.load();
            s.wallBaseNs = RealWallNs();
            s.monoBaseNs = now;
            s.virtualNs = now;
            s.virtualOn = true;
        }
        else
        {
            int64_t raw = RealRawNs();
            int64_t v = s.virtualNs.load();
            if (raw + s.realOffsetNs.load() < v)
                s.realOffsetNs = v - raw;
            s.virtualOn = false;
        }
        // Every wait re-reads its deadline on the clock now in force.
        entries = TakeEntriesLocked(s);
    }
    WakeAll(s, entries);
}

void AdvanceVirtualClock(double seconds)
{
    // Up to about a century in one step keeps the nanosecond count far from overflowing.
    if (!(seconds >= 0) || !(seconds < 3e9))
    {
        platform::LogError("AdvanceVirtualClock: %g s is not a forward step", seconds);
        return;
    }
    ClockState& s = State();
    std::vector<Entry*> entries;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (!s.virtualOn.load())
        {
            platform::LogError("AdvanceVirtualClock: the virtual clock is off");
            return;
        }
        s.virtualNs += std::llround(seconds * 1e9);
        entries = TakeEntriesLocked(s);
    }
    WakeAll(s, entries);
}

size_t ClockWaiterCount()
{
    ClockState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.timedWaiters;
}

} // namespace PlatformTesting
