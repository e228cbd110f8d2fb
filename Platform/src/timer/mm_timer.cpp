// Multimedia timer events on one timer thread. The thread sleeps until the earliest due event on the layer's
// clock, so on the virtual clock events fire only when a test advances it; each advance waits until the
// thread has fired everything then due, so a test sees the effects as soon as AdvanceVirtualClock returns.
#include "platform/timer.h"

#include "kernel/clock.h"
#include "kernel/event.h"
#include "kernel/log.h"
#include "platform/kernel.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

using namespace platform;

namespace {

constexpr UINT kPeriodMin = 1;
constexpr UINT kPeriodMax = 1000000;
constexpr int64_t kNsPerMs = 1000000;
constexpr UINT kKnownFlags =
    TIME_PERIODIC | TIME_CALLBACK_EVENT_SET | TIME_CALLBACK_EVENT_PULSE | TIME_KILL_SYNCHRONOUS;
// How long an advance of the virtual clock waits for the timer thread before it gives up: only a callback
// that blocks (on virtual time, say) takes that long.
constexpr auto kAdvanceHandshakeLimit = std::chrono::seconds(10);

struct TimerEvent
{
    int64_t dueNs;
    int64_t periodNs; // 0 for a one-shot event
    LPTIMECALLBACK proc;
    DWORD_PTR user;
    std::shared_ptr<Event> event; // the event form
};

struct TimerState
{
    std::mutex lock;
    std::condition_variable wake; // the timer thread: events changed or the clock moved
    std::condition_variable done; // a callback or a pass of the thread finished
    std::map<UINT, TimerEvent> events;
    UINT lastId = 0;
    bool started = false;
    std::thread::id threadId;
    UINT running = 0;        // the id whose callback runs now, 0 for none
    uint64_t advances = 0;   // advances and clock switches seen by the listener
    uint64_t passedUpTo = 0; // the thread has fired what was due after this many advances
    std::map<UINT, unsigned> periods;
};

TimerState& State()
{
    // Never destroyed: the timer thread runs until the process ends.
    static TimerState* state = new TimerState;
    return *state;
}

bool OnTimerThread(const TimerState& s)
{
    return s.started && std::this_thread::get_id() == s.threadId;
}

void Fire(UINT id, const TimerEvent& e)
{
    if (e.event)
        e.event->Set();
    else
        e.proc(id, 0, e.user, 0, 0);
}

// The due event with the earliest time (the lowest id among equals), or end().
std::map<UINT, TimerEvent>::iterator EarliestLocked(TimerState& s)
{
    auto best = s.events.end();
    for (auto it = s.events.begin(); it != s.events.end(); ++it)
    {
        if (best == s.events.end() || it->second.dueNs < best->second.dueNs)
            best = it;
    }
    return best;
}

void ThreadMain()
{
    TimerState& s = State();
    std::unique_lock<std::mutex> lock(s.lock);
    for (;;)
    {
        const uint64_t seen = s.advances;
        for (;;)
        {
            auto it = EarliestLocked(s);
            const int64_t now = clock::NowNs();
            if (it == s.events.end() || it->second.dueNs > now)
                break;
            const UINT id = it->first;
            const TimerEvent fired = it->second;
            if (fired.periodNs > 0)
            {
                // Missed periods are skipped rather than fired in a burst; the phase stays.
                int64_t missed = (now - fired.dueNs) / fired.periodNs;
                it->second.dueNs = fired.dueNs + (missed + 1) * fired.periodNs;
            }
            else
            {
                s.events.erase(it);
            }
            s.running = id;
            lock.unlock();
            Fire(id, fired);
            lock.lock();
            s.running = 0;
            s.done.notify_all();
        }
        s.passedUpTo = seen;
        s.done.notify_all();
        if (s.advances != seen)
            continue;
        auto next = EarliestLocked(s);
        clock::WaitUntil(s.wake, lock, next == s.events.end() ? clock::kNoDeadline : next->second.dueNs);
    }
}

// After every advance of the virtual clock: lets the timer thread fire what became due before the advancing
// thread goes on.
void OnClockAdvanced()
{
    TimerState& s = State();
    std::unique_lock<std::mutex> lock(s.lock);
    if (OnTimerThread(s))
        return;
    const uint64_t advance = ++s.advances;
    s.wake.notify_all();
    if (!s.done.wait_for(lock, kAdvanceHandshakeLimit, [&] { return s.passedUpTo >= advance; }))
        LogError("timer thread: a callback blocked the advance of the clock");
}

// Starts the timer thread on first use; false when the system refuses a thread.
bool EnsureThreadLocked(TimerState& s)
{
    if (s.started)
        return true;
    try
    {
        std::thread thread(ThreadMain);
        s.threadId = thread.get_id();
        thread.detach();
    }
    catch (const std::system_error& e)
    {
        LogError("timeSetEvent: the timer thread cannot start (%s)", e.what());
        return false;
    }
    s.started = true;
    // Registered once; the thread and the listener live as long as the process.
    clock::AddAdvanceListener(OnClockAdvanced);
    return true;
}

} // namespace

MMRESULT WINAPI timeGetDevCaps(LPTIMECAPS ptc, UINT cbtc)
{
    if (!ptc || cbtc < sizeof(TIMECAPS))
        return TIMERR_NOCANDO;
    ptc->wPeriodMin = kPeriodMin;
    ptc->wPeriodMax = kPeriodMax;
    return TIMERR_NOERROR;
}

MMRESULT WINAPI timeBeginPeriod(UINT uPeriod)
{
    if (uPeriod < kPeriodMin || uPeriod > kPeriodMax)
        return TIMERR_NOCANDO;
    TimerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    ++s.periods[uPeriod];
    return TIMERR_NOERROR;
}

MMRESULT WINAPI timeEndPeriod(UINT uPeriod)
{
    TimerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.periods.find(uPeriod);
    if (it == s.periods.end())
        return TIMERR_NOCANDO;
    if (--it->second == 0)
        s.periods.erase(it);
    return TIMERR_NOERROR;
}

MMRESULT WINAPI timeSetEvent(UINT uDelay, UINT uResolution, LPTIMECALLBACK fptc, DWORD_PTR dwUser,
                             UINT fuEvent)
{
    if (uDelay < kPeriodMin || uDelay > kPeriodMax)
    {
        LogError("timeSetEvent: delay %u ms is out of range", uDelay);
        return 0;
    }
    if (fuEvent & ~kKnownFlags)
    {
        LogError("timeSetEvent: flags 0x%X are not supported", fuEvent);
        return 0;
    }
    if (fuEvent & TIME_CALLBACK_EVENT_PULSE)
    {
        LogError("timeSetEvent: TIME_CALLBACK_EVENT_PULSE is not supported");
        return 0;
    }
    if (!fptc)
    {
        LogError("timeSetEvent: no callback");
        return 0;
    }
    TimerEvent e{};
    e.periodNs = (fuEvent & TIME_PERIODIC) ? int64_t(uDelay) * kNsPerMs : 0;
    e.user = dwUser;
    if (fuEvent & TIME_CALLBACK_EVENT_SET)
    {
        // Held by the timer event, so a handle value reused after closing never receives the signal.
        e.event = LookupEvent(reinterpret_cast<HANDLE>(fptc));
        if (!e.event)
        {
            LogError("timeSetEvent: %p is not an event handle", reinterpret_cast<void*>(fptc));
            return 0;
        }
    }
    else
    {
        e.proc = fptc;
    }

    TimerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!EnsureThreadLocked(s))
        return 0;
    UINT id = s.lastId;
    do
    {
        ++id;
    } while (id == 0 || s.events.count(id) || id == s.running);
    s.lastId = id;
    e.dueNs = clock::NowNs() + int64_t(uDelay) * kNsPerMs;
    s.events.emplace(id, std::move(e));
    s.wake.notify_all();
    return id;
}

MMRESULT WINAPI timeKillEvent(UINT uTimerID)
{
    TimerState& s = State();
    std::unique_lock<std::mutex> lock(s.lock);
    const bool known = s.events.erase(uTimerID) != 0;
    if (known)
        s.wake.notify_all();
    // A one-shot event leaves the table as it fires, so its callback may still be running: wait for it too.
    if (uTimerID != 0 && !OnTimerThread(s))
        s.done.wait(lock, [&] { return s.running != uTimerID; });
    return known ? TIMERR_NOERROR : MMSYSERR_INVALPARAM;
}
