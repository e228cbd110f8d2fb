/*
 * Tests the multimedia timer layer: device caps, counted period requests, timeSetEvent with its
 * callback and event forms, and timeKillEvent. Most cases run under a virtual clock, advanced in
 * whole milliseconds through AdvanceMs. The tests then check how many times a callback ran and
 * which thread ran it. Callbacks receive a pointer to a recording struct as their user value and
 * write into it from the timer thread. For that reason these structs use atomics or a mutex. The
 * last two tests use real time and check only that events happen in order and after their delay.
 */
#include "kernel_support.h"
#include "platform/messages.h"
#include "platform/timer.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using TimerVirtualClock = VirtualClockTest;

void AdvanceMs(int ms)
{
    // The virtual clock takes seconds, so 16 ms becomes 0.016. The division is floating, so 1 ms
    // does not truncate to zero.
    PlatformTesting::AdvanceVirtualClock(ms / 1000.0);
}

// Records every call of a callback-form event.
struct CallLog
{
    // Guards ids and threads, which the timer thread appends to while the test thread may read
    // them.
    std::mutex lock;
    std::vector<UINT> ids;
    std::vector<std::thread::id> threads;
    // Atomic so the test can poll the number of calls without taking the lock.
    std::atomic<int> count{0};

    // Every callback-form event here is created with the log's address as its user value. msg, dw1
    // and dw2 are expected to arrive as zero on each call.
    static void CALLBACK Proc(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR dw1, DWORD_PTR dw2)
    {
        auto* log = reinterpret_cast<CallLog*>(user);
        EXPECT_EQ(msg, 0u);
        EXPECT_EQ(dw1, 0u);
        EXPECT_EQ(dw2, 0u);
        std::lock_guard<std::mutex> guard(log->lock);
        log->ids.push_back(id);
        log->threads.push_back(std::this_thread::get_id());
        ++log->count;
    }
};

TEST(Timer, DeviceCapsAndPeriodsAreCheckedAndCounted)
{
    TIMECAPS caps{};
    // A null pointer and a size one byte short are both refused, so the size must be at least
    // sizeof(TIMECAPS).
    EXPECT_EQ(timeGetDevCaps(nullptr, sizeof(caps)), MMRESULT(TIMERR_NOCANDO));
    EXPECT_EQ(timeGetDevCaps(&caps, sizeof(caps) - 1), MMRESULT(TIMERR_NOCANDO));
    ASSERT_EQ(timeGetDevCaps(&caps, sizeof(caps)), MMRESULT(TIMERR_NOERROR));
    EXPECT_EQ(caps.wPeriodMin, 1u);
    EXPECT_GE(caps.wPeriodMax, 1000u);

    // Periods run from 1 to wPeriodMax inclusive, so 0 and wPeriodMax + 1 fall just outside the
    // range.
    EXPECT_EQ(timeBeginPeriod(0), MMRESULT(TIMERR_NOCANDO));
    EXPECT_EQ(timeBeginPeriod(caps.wPeriodMax + 1), MMRESULT(TIMERR_NOCANDO));
    EXPECT_EQ(timeEndPeriod(7), MMRESULT(TIMERR_NOCANDO)); // never begun
    // Period requests are counted per value. Two begins of 7 need two ends, and only the third end
    // fails.
    EXPECT_EQ(timeBeginPeriod(7), MMRESULT(TIMERR_NOERROR));
    EXPECT_EQ(timeBeginPeriod(7), MMRESULT(TIMERR_NOERROR));
    EXPECT_EQ(timeEndPeriod(7), MMRESULT(TIMERR_NOERROR));
    EXPECT_EQ(timeEndPeriod(7), MMRESULT(TIMERR_NOERROR));
    EXPECT_EQ(timeEndPeriod(7), MMRESULT(TIMERR_NOCANDO));
}

TEST(Timer, BadEventsAreRefusedAndUnknownIdsCannotBeKilled)
{
    CallLog log;
    ScopedHandle event(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    ScopedHandle thread(GetCurrentThread());
    const auto proc = &CallLog::Proc;
    const auto asProc = [](HANDLE h) { return reinterpret_cast<LPTIMECALLBACK>(h); };
    struct Case
    {
        const char* what;
        UINT delay;
        LPTIMECALLBACK proc;
        UINT flags;
    } cases[] = {
        {"delay 0", 0, proc, TIME_PERIODIC},
        {"delay beyond the maximum", 1000001, proc, TIME_ONESHOT},
        {"no callback", 10, nullptr, TIME_PERIODIC},
        {"pulse form", 10, asProc(event.get()), TIME_PERIODIC | TIME_CALLBACK_EVENT_PULSE},
        {"unknown flag", 10, proc, TIME_PERIODIC | 0x8},
        {"event form without an event", 10, asProc(thread.get()), TIME_PERIODIC | TIME_CALLBACK_EVENT_SET},
        {"event form with a closed handle", 10, asProc(reinterpret_cast<HANDLE>(uintptr_t{0x7777})),
         TIME_ONESHOT | TIME_CALLBACK_EVENT_SET},
    };
    // Every malformed request must yield id 0, which is why a real id is never 0. The event forms
    // pass their handle through the callback parameter. That is why the thread handle and the
    // unopened value are cast to LPTIMECALLBACK.
    for (const Case& c : cases)
        EXPECT_EQ(timeSetEvent(c.delay, 1, c.proc, reinterpret_cast<DWORD_PTR>(&log), c.flags), 0u) << c.what;

    // Both 0 and an id never handed out are refused with MMSYSERR_INVALPARAM, not TIMERR_NOCANDO.
    EXPECT_EQ(timeKillEvent(0), MMRESULT(MMSYSERR_INVALPARAM));
    EXPECT_EQ(timeKillEvent(0xFFFFFFF0u), MMRESULT(MMSYSERR_INVALPARAM));
    // None of the refused events may have run the callback.
    EXPECT_EQ(log.count.load(), 0);
}

TEST_F(TimerVirtualClock, PeriodicEventOf16MsFires62TimesInASecondOnTheTimerThread)
{
    CallLog log;
    UINT id = timeSetEvent(16, 1, &CallLog::Proc, reinterpret_cast<DWORD_PTR>(&log), TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    // After the advance to ms, floor(ms / 16) calls are due. For example, 15 ms gives 0 calls, 16
    // ms gives 1, and 1000 ms gives 62, since the 63rd call would fall at 1008.
    for (int ms = 1; ms <= 1000; ++ms)
    {
        AdvanceMs(1);
        // The advance returns once everything then due has fired.
        ASSERT_EQ(log.count.load(), ms / 16) << "at " << ms << " ms";
    }
    EXPECT_EQ(timeKillEvent(id), MMRESULT(TIMERR_NOERROR));
    // A killed id is forgotten at once, so a second kill reports an unknown id.
    EXPECT_EQ(timeKillEvent(id), MMRESULT(MMSYSERR_INVALPARAM));
    AdvanceMs(100);
    // Still 62 after another 100 ms: nothing fires after the kill.
    EXPECT_EQ(log.count.load(), 62);

    std::lock_guard<std::mutex> guard(log.lock);
    for (size_t i = 0; i < log.ids.size(); ++i)
    {
        EXPECT_EQ(log.ids[i], id);
        EXPECT_EQ(log.threads[i], log.threads[0]);
    }
    // Every call ran with this event's id, all on one thread, and that thread is not the test
    // thread.
    EXPECT_NE(log.threads[0], std::this_thread::get_id());
}

TEST_F(TimerVirtualClock, OneShotFiresOnceAtItsDelayAndItsIdIsThenUnknown)
{
    CallLog log;
    // A resolution of 0 is accepted.
    UINT id = timeSetEvent(10, 0, &CallLog::Proc, reinterpret_cast<DWORD_PTR>(&log), TIME_ONESHOT);
    ASSERT_NE(id, 0u);
    // The event is not due at 9 ms. It fires exactly when the clock reaches the 10 ms delay.
    AdvanceMs(9);
    EXPECT_EQ(log.count.load(), 0);
    AdvanceMs(1);
    EXPECT_EQ(log.count.load(), 1);
    AdvanceMs(1000);
    EXPECT_EQ(log.count.load(), 1);
    // After a one-shot has fired, its id is released just as a kill would release it.
    EXPECT_EQ(timeKillEvent(id), MMRESULT(MMSYSERR_INVALPARAM));

    // Ids count on: a new event never takes the old one's id.
    UINT next = timeSetEvent(10, 0, &CallLog::Proc, reinterpret_cast<DWORD_PTR>(&log), TIME_ONESHOT);
    EXPECT_NE(next, id);
    EXPECT_EQ(timeKillEvent(next), MMRESULT(TIMERR_NOERROR));
}

TEST_F(TimerVirtualClock, PeriodicEventThatFellBehindSkipsMissedPeriodsAndKeepsItsPhase)
{
    CallLog log;
    UINT id = timeSetEvent(10, 1, &CallLog::Proc, reinterpret_cast<DWORD_PTR>(&log), TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    // Due times stay on multiples of the period measured from creation. After a 105 ms jump only
    // one call is made, and the next one is due at 110, not at 115.
    AdvanceMs(105); // ten periods due at once
    EXPECT_EQ(log.count.load(), 1);
    AdvanceMs(4);
    EXPECT_EQ(log.count.load(), 1);
    AdvanceMs(1); // 110 ms: back on the original phase
    EXPECT_EQ(log.count.load(), 2);
    AdvanceMs(10);
    EXPECT_EQ(log.count.load(), 3);
    timeKillEvent(id);
}

TEST_F(TimerVirtualClock, EventFormSetsTheEventEachPeriodAndOutlivesItsHandle)
{
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // With TIME_CALLBACK_EVENT_SET the handle travels in the callback argument and the user value
    // is unused.
    UINT id = timeSetEvent(8, 1, reinterpret_cast<LPTIMECALLBACK>(event), 0,
                           TIME_PERIODIC | TIME_CALLBACK_EVENT_SET);
    ASSERT_NE(id, 0u);
    for (int period = 0; period < 5; ++period)
    {
        // Each period is 8 ms, so after 7 more ms the event is still clear, and the 8th ms sets
        // it.
        AdvanceMs(7);
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
        AdvanceMs(1);
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT); // auto-reset
    }
    // Closing the handle under a running timer is harmless; a handle made later is never signalled by it.
    CloseHandle(event);
    // The event is manual-reset, so any set in the following two periods would still be visible to
    // the wait below.
    ScopedHandle other(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    AdvanceMs(16);
    EXPECT_EQ(WaitForSingleObject(other.get(), 0), WAIT_TIMEOUT);
    EXPECT_EQ(timeKillEvent(id), MMRESULT(TIMERR_NOERROR));
}

// A callback that removes its own event on its third call.
struct SelfKiller
{
    std::atomic<UINT> id{0};
    std::atomic<int> calls{0};
    // Starts at a value no kill returns, so the test can tell a kill that ran from one that never
    // did.
    std::atomic<MMRESULT> killResult{0xFFFF};

    static void CALLBACK Proc(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR)
    {
        auto* self = reinterpret_cast<SelfKiller*>(user);
        // Kills on the third call, from inside the callback and on the timer thread, using the id
        // the timer passed in.
        if (++self->calls == 3)
            self->killResult = timeKillEvent(id);
    }
};

TEST_F(TimerVirtualClock, CallbackCanKillItsOwnEventAndPostFromTheTimerThread)
{
    SelfKiller killer;
    UINT id = timeSetEvent(5, 1, &SelfKiller::Proc, reinterpret_cast<DWORD_PTR>(&killer), TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    // Ten periods elapse, yet the calls stop at three.
    for (int i = 0; i < 10; ++i)
        AdvanceMs(5);
    EXPECT_EQ(killer.calls.load(), 3);
    EXPECT_EQ(killer.killResult.load(), MMRESULT(TIMERR_NOERROR));
    EXPECT_EQ(timeKillEvent(id), MMRESULT(MMSYSERR_INVALPARAM));

    // A message target stands in for a window: the timer thread's post reaches this thread's queue.
    struct Poster
    {
        HWND target;
        static void CALLBACK Proc(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR)
        {
            auto* self = reinterpret_cast<Poster*>(user);
            // Posts the event id as wParam and -7 as lParam. The test thread checks both when it
            // takes the message.
            PostMessageA(self->target, WM_USER + 5, id, -7);
        }
    } poster{PlatformTesting::CreateMessageTarget()};
    UINT postId = timeSetEvent(3, 1, &Poster::Proc, reinterpret_cast<DWORD_PTR>(&poster), TIME_ONESHOT);
    ASSERT_NE(postId, 0u);
    AdvanceMs(3);
    MSG msg{};
    // The advance has already run the one-shot, so the post is queued before the peek. Exactly one
    // message must be waiting.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, poster.target);
    EXPECT_EQ(msg.message, UINT(WM_USER + 5));
    EXPECT_EQ(msg.wParam, WPARAM(postId));
    EXPECT_EQ(msg.lParam, LPARAM(-7));
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    PlatformTesting::DestroyMessageTarget(poster.target);
    // Once the target is destroyed, posting to it fails.
    EXPECT_FALSE(PostMessageA(poster.target, WM_USER, 0, 0));
}

// Real time: the order of things only.
struct SlowCallback
{
    std::atomic<bool> entered{false};
    std::atomic<bool> left{false};

    static void CALLBACK Proc(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR)
    {
        auto* self = reinterpret_cast<SlowCallback*>(user);
        // Only the first call sleeps. Later periodic calls return at once, so the kill below waits
        // for that single slow call.
        if (self->entered.exchange(true))
            return;
        // The sleep keeps the callback running while the test thread calls timeKillEvent.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        self->left = true;
    }
};

TEST(Timer, KillWaitsForARunningCallback)
{
    for (UINT kind : {UINT(TIME_PERIODIC), UINT(TIME_ONESHOT)})
    {
        SlowCallback slow;
        UINT id = timeSetEvent(1, 1, &SlowCallback::Proc, reinterpret_cast<DWORD_PTR>(&slow), kind);
        ASSERT_NE(id, 0u);
        // The loop waits until the callback has been entered, so the kill is issued while the
        // callback is asleep.
        ASSERT_TRUE(Eventually([&] { return slow.entered.load(); }));
        timeKillEvent(id);
        // left is already true when timeKillEvent returns, for both kinds. The kill therefore
        // returned only after the running call finished.
        EXPECT_TRUE(slow.left.load()) << "kind " << kind;
    }
}

TEST(Timer, RealTimeEventsFireAfterTheirDelay)
{
    ScopedHandle event(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    const DWORD start = timeGetTime();
    UINT id = timeSetEvent(20, 1, reinterpret_cast<LPTIMECALLBACK>(event.get()), 0,
                           TIME_ONESHOT | TIME_CALLBACK_EVENT_SET);
    ASSERT_NE(id, 0u);
    ASSERT_EQ(WaitForSingleObject(event.get(), 10000), WAIT_OBJECT_0);
    // Unsigned subtraction still gives the right elapsed time if timeGetTime wraps between the two
    // reads.
    EXPECT_GE(timeGetTime() - start, 20u);

    CallLog log;
    UINT periodic = timeSetEvent(1, 1, &CallLog::Proc, reinterpret_cast<DWORD_PTR>(&log), TIME_PERIODIC);
    ASSERT_NE(periodic, 0u);
    // The period is 1 ms, so five calls should arrive soon in real time.
    EXPECT_TRUE(Eventually([&] { return log.count.load() >= 5; }));
    EXPECT_EQ(timeKillEvent(periodic), MMRESULT(TIMERR_NOERROR));
    const int after = log.count.load();
    Settle();
    // The count is read after the kill and again after settling; any call made after the kill
    // would show up as a difference.
    EXPECT_EQ(log.count.load(), after);
}

} // namespace
