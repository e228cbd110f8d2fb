#include "OrnBase/OrnBase.h"
#include "OrnBase/OrnBaseTesting.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

constexpr ErrorCode kBadArgument = 0xF1FFFFFF;

class VirtualClock : public testing::Test
{
protected:
    void SetUp() override { PlatformTesting::UseVirtualClock(true); }
    void TearDown() override { PlatformTesting::UseVirtualClock(false); }

    static void Advance(double seconds) { PlatformTesting::AdvanceVirtualClock(seconds); }
    // One advance per timer tick: each returns once the tick's events have fired.
    static void StepMs(int ms)
    {
        for (int i = 0; i < ms; ++i)
            Advance(0.001);
    }
};

// ---------------------------------------------------------------------------------------------------------
// Stopwatches

using Stopwatch = VirtualClock;

class StopwatchKinds : public VirtualClock, public testing::WithParamInterface<CTIMECOUNTER_TYPE>
{};

TEST_P(StopwatchKinds, MeasureRunningTimeOnly)
{
    CTimeCounter watch(GetParam());
    ASSERT_EQ(watch.GetTimerType(), GetParam());

    // Before the first Start the base is the clock's zero.
    EXPECT_NEAR(watch.GetTime(), watch.GetAbsoluteTime(), 0.002);

    watch.Start();
    EXPECT_FLOAT_EQ(watch.GetTime(), 0.0f);
    Advance(0.5);
    EXPECT_NEAR(watch.GetTime(), 0.5, 1e-4);

    // Start on a running watch changes nothing.
    watch.Start();
    EXPECT_NEAR(watch.GetTime(), 0.5, 1e-4);
    Advance(0.25);
    EXPECT_NEAR(watch.GetTime(), 0.75, 1e-4);

    // Stopped time is excluded, a second Stop included; readings are 0 while stopped.
    watch.Stop();
    Advance(1.0);
    EXPECT_EQ(watch.GetTime(), 0.0f);
    EXPECT_EQ(watch.GetElapsedTime(), 0.0f);
    watch.Stop();
    Advance(1.0);
    watch.Start();
    EXPECT_NEAR(watch.GetTime(), 0.75, 1e-4);

    // Reset while running restarts from zero; Start right after it keeps the new base.
    Advance(0.1);
    watch.Reset();
    watch.Start();
    EXPECT_FLOAT_EQ(watch.GetTime(), 0.0f);
    Advance(0.2);
    EXPECT_NEAR(watch.GetTime(), 0.2, 1e-4);

    // Reset on a stopped watch keeps it stopped at zero.
    watch.Stop();
    Advance(0.3);
    watch.Reset();
    Advance(0.3);
    EXPECT_EQ(watch.GetTime(), 0.0f);
    watch.Start();
    EXPECT_FLOAT_EQ(watch.GetTime(), 0.0f);
    Advance(0.4);
    EXPECT_NEAR(watch.GetTime(), 0.4, 1e-4);
}

TEST_P(StopwatchKinds, ElapsedTimeIsTheSpanSinceThePreviousReading)
{
    CTimeCounter watch(GetParam());
    watch.Start();
    Advance(0.125);
    EXPECT_NEAR(watch.GetElapsedTime(), 0.125, 1e-4); // since Start
    Advance(0.016);
    EXPECT_NEAR(watch.GetElapsedTime(), 0.016, 1e-4);
    EXPECT_FLOAT_EQ(watch.GetElapsedTime(), 0.0f); // nothing passed in between

    // The stopped span is not reported after Start either.
    watch.Stop();
    Advance(2.0);
    watch.Start();
    Advance(0.05);
    EXPECT_NEAR(watch.GetElapsedTime(), 0.05, 1e-4);

    // The absolute time is the clock's own reading.
    const float before = watch.GetAbsoluteTime();
    Advance(3.0);
    EXPECT_NEAR(watch.GetAbsoluteTime() - before, 3.0, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Kinds, StopwatchKinds,
                         testing::Values(CTIMECOUNTER_PERFCOUNTER, CTIMECOUNTER_SYSTEMTIME));

TEST_F(Stopwatch, KindsFollowTheRequestAndTheProcessDefault)
{
    const CTIMECOUNTER_TYPE saved = CTimeCounter::ms_DefaultType;

    EXPECT_EQ(CTimeCounter::SetDefaultTimerType(CTIMECOUNTER_DEFAULT), CTIMECOUNTER_DEFAULT);
    EXPECT_EQ(CTimeCounter::ms_DefaultType, CTIMECOUNTER_SYSTEMTIME);
    EXPECT_EQ(CTimeCounter().GetTimerType(), CTIMECOUNTER_SYSTEMTIME);

    EXPECT_EQ(CTimeCounter::SetDefaultTimerType(CTIMECOUNTER_PERFCOUNTER), CTIMECOUNTER_PERFCOUNTER);
    EXPECT_EQ(CTimeCounter().GetTimerType(), CTIMECOUNTER_PERFCOUNTER);
    EXPECT_EQ(CTimeCounter(CTIMECOUNTER_DEFAULT).GetTimerType(), CTIMECOUNTER_PERFCOUNTER);

    // The game may write the static directly, even with a value no kind has.
    CTimeCounter::ms_DefaultType = static_cast<CTIMECOUNTER_TYPE>(5);
    EXPECT_EQ(CTimeCounter().GetTimerType(), CTIMECOUNTER_SYSTEMTIME);
    EXPECT_EQ(CTimeCounter(static_cast<CTIMECOUNTER_TYPE>(2)).GetTimerType(), CTIMECOUNTER_SYSTEMTIME);

    EXPECT_EQ(CTimeCounter::ms_dwState & 3u, 3u); // set up, performance counter present
    CTimeCounter::ms_DefaultType = saved;
}

// Creation pins the thread to the lowest processor of the process only where the counter differs between
// processors; a consistent counter leaves the thread's processors alone.
TEST_F(Stopwatch, CreationPinsTheThreadOnlyWhereTheCounterDiffersBetweenProcessors)
{
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    if (info.dwNumberOfProcessors < 2)
        GTEST_SKIP() << "one processor";
    DWORD_PTR processMask = 0, systemMask = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask));
    ASSERT_TRUE(IsPerformanceCounterConsistent());
    for (const bool consistent : {true, false})
    {
        SCOPED_TRACE(consistent ? "consistent counter" : "counter differs between processors");
        PlatformTesting::SetPerformanceCounterConsistent(consistent);
        DWORD_PTR inForce = 0;
        std::thread([&] {
            CTimeCounter watch;
            // Setting the mask back reports the one in force.
            inForce = SetThreadAffinityMask(GetCurrentThread(), processMask);
        }).join();
        PlatformTesting::SetPerformanceCounterConsistent(true);
        EXPECT_EQ(inForce, consistent ? processMask : processMask & (~processMask + 1));
    }
}

// ---------------------------------------------------------------------------------------------------------
// Timer events

using TimerEvents = VirtualClock;

bool Signalled(HANDLE h)
{
    return WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
}

// A stand-in window on this thread's queue.
class Target
{
public:
    Target() : m_hwnd(PlatformTesting::CreateMessageTarget()) {}
    ~Target() { PlatformTesting::DestroyMessageTarget(m_hwnd); }
    HWND get() const { return m_hwnd; }

    std::optional<MSG> Take()
    {
        MSG msg{};
        if (!PeekMessageA(&msg, m_hwnd, 0, 0, PM_REMOVE))
            return std::nullopt;
        return msg;
    }

private:
    HWND m_hwnd;
};

TEST_F(TimerEvents, PeriodicEventOf16MsFires62TimesASecondEvery16Ticks)
{
    CMMTimer timer;
    void* id = timer.SetTimerEvent(16, FALSE);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(timer.GetLastError(), 0u);
    HANDLE h = timer.GetEventHandle(id);
    ASSERT_NE(h, nullptr);

    std::vector<int> firedAt;
    for (int ms = 1; ms <= 1000; ++ms)
    {
        StepMs(1);
        if (Signalled(h))
            firedAt.push_back(ms);
    }
    ASSERT_GE(firedAt.size(), 62u);
    ASSERT_LE(firedAt.size(), 63u);
    for (size_t i = 1; i < firedAt.size(); ++i)
        EXPECT_EQ(firedAt[i] - firedAt[i - 1], 16) << "firing " << i;
    EXPECT_TRUE(timer.DeleteTimerEvent(id));
}

TEST_F(TimerEvents, EventHeldUpCatchesUpOncePerTick)
{
    CMMTimer timer;
    void* id = timer.SetTimerEvent(16, FALSE);
    HANDLE h = timer.GetEventHandle(id);
    ASSERT_NE(h, nullptr);

    // Nothing ticks for 100 ms: one tick then sees six periods due.
    Advance(0.100);
    EXPECT_TRUE(Signalled(h));
    std::vector<int> firedAt;
    for (int ms = 101; ms <= 130; ++ms)
    {
        StepMs(1);
        if (Signalled(h))
            firedAt.push_back(ms);
    }
    // Due at 32, 48, 64, 80 and 96: one each on the next five ticks, then 112 and 128 on time.
    EXPECT_EQ(firedAt, (std::vector<int>{101, 102, 103, 104, 105, 112, 128}));
    timer.DeleteTimerEvent(id);
}

TEST_F(TimerEvents, OneShotWindowEventPostsOnceAndIsThenUnknown)
{
    Target target;
    CMMTimer timer;
    void* id = timer.SetTimerEvent(target.get(), 0x5849, 7, -3, 15000, TRUE);
    ASSERT_NE(id, nullptr);

    Advance(14.999);
    EXPECT_FALSE(target.Take());
    StepMs(1);
    std::optional<MSG> msg = target.Take();
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->message, 0x5849u);
    EXPECT_EQ(msg->wParam, WPARAM(7));
    EXPECT_EQ(msg->lParam, LPARAM(-3));
    StepMs(20);
    Advance(20.0);
    StepMs(20);
    EXPECT_FALSE(target.Take());

    EXPECT_FALSE(timer.DeleteTimerEvent(id));
    EXPECT_EQ(timer.GetLastError(), kBadArgument);
}

TEST_F(TimerEvents, OneShotHandleStaysUsableUntilDeleted)
{
    CMMTimer timer;
    void* id = timer.SetTimerEvent(10, TRUE);
    HANDLE h = timer.GetEventHandle(id);
    ASSERT_NE(h, nullptr);
    StepMs(9);
    EXPECT_FALSE(Signalled(h));
    StepMs(1);
    EXPECT_TRUE(Signalled(h));
    StepMs(50);
    EXPECT_FALSE(Signalled(h));

    // Fired, but still there for its owner to poll.
    EXPECT_EQ(timer.GetEventHandle(id), h);
    timer.ForceSignalEvent(id);
    EXPECT_EQ(timer.GetLastError(), 0u);
    EXPECT_TRUE(Signalled(h));
    EXPECT_TRUE(timer.DeleteTimerEvent(id));
    EXPECT_EQ(timer.GetEventHandle(id), nullptr);
    EXPECT_EQ(timer.GetLastError(), kBadArgument);
}

TEST_F(TimerEvents, EventDeletedWithinItsPeriodNeverFires)
{
    Target target;
    CMMTimer timer;
    void* id = timer.SetTimerEvent(target.get(), WM_USER + 1, 0, 0, 16, FALSE);
    ASSERT_NE(id, nullptr);
    StepMs(16);
    EXPECT_TRUE(target.Take());
    StepMs(10);
    EXPECT_TRUE(timer.DeleteTimerEvent(id));
    StepMs(100);
    EXPECT_FALSE(target.Take());
    EXPECT_FALSE(timer.DeleteTimerEvent(id));
}

TEST_F(TimerEvents, ResetEventTimeMovesTheNextFiringByTheChange)
{
    CMMTimer timer;
    void* id = timer.SetTimerEvent(16, FALSE);
    HANDLE h = timer.GetEventHandle(id);
    std::vector<int> firedAt;
    for (int ms = 1; ms <= 120; ++ms)
    {
        if (ms == 21)
        {
            EXPECT_TRUE(timer.ResetEventTime(id, 32));
        }
        StepMs(1);
        if (Signalled(h))
            firedAt.push_back(ms);
    }
    EXPECT_EQ(firedAt, (std::vector<int>{16, 48, 80, 112}));
    timer.DeleteTimerEvent(id);
}

TEST_F(TimerEvents, ForceSignalSatisfiesAWaiterAtOnceAndKeepsTheSchedule)
{
    CMMTimer timer;
    void* id = timer.SetTimerEvent(16, FALSE);
    HANDLE h = timer.GetEventHandle(id);
    StepMs(5);
    std::thread waiter([&] { EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0); });
    timer.ForceSignalEvent(id);
    waiter.join();
    StepMs(10);
    EXPECT_FALSE(Signalled(h));
    StepMs(1);
    EXPECT_TRUE(Signalled(h));
    timer.DeleteTimerEvent(id);
}

// A tick that could not start is started by the next timer made, not by a copy; until then window events
// are refused while handle events wait for the tick.
TEST_F(TimerEvents, FailedStartIsTriedAgainByTheNextTimer)
{
    constexpr ErrorCode kNotRunning = 0xF1FFFFFC;
    Target target;
    OrnTestingFailTimerStarts(2);
    CMMTimer first;
    void* early = first.SetTimerEvent(16, FALSE);
    ASSERT_NE(early, nullptr);
    HANDLE h = first.GetEventHandle(early);
    EXPECT_EQ(first.SetTimerEvent(target.get(), WM_USER, 0, 0, 10, FALSE), nullptr);
    EXPECT_EQ(first.GetLastError(), kNotRunning);
    CMMTimer copy(first);
    EXPECT_EQ(copy.SetTimerEvent(target.get(), WM_USER, 0, 0, 10, FALSE), nullptr);
    StepMs(40);
    EXPECT_FALSE(Signalled(h));

    CMMTimer second; // fails as well
    EXPECT_EQ(second.SetTimerEvent(target.get(), WM_USER, 0, 0, 10, FALSE), nullptr);
    EXPECT_EQ(second.GetLastError(), kNotRunning);

    CMMTimer third;
    void* id = first.SetTimerEvent(target.get(), WM_USER + 1, 5, 6, 10, TRUE);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(first.GetLastError(), 0u);
    StepMs(20);
    std::optional<MSG> msg = target.Take();
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->message, UINT(WM_USER + 1));
    EXPECT_TRUE(Signalled(h));
    EXPECT_TRUE(first.DeleteTimerEvent(early));
}

TEST_F(TimerEvents, BadCallsFailWithTheirCodes)
{
    Target target;
    CMMTimer timer;
    void* windowEvent = timer.SetTimerEvent(target.get(), WM_USER, 0, 0, 100, FALSE);
    ASSERT_NE(windowEvent, nullptr);
    void* unknown = reinterpret_cast<void*>(uintptr_t{0x12345678});

    struct Case
    {
        const char* what;
        std::function<bool()> call; // true when the call reported success
    } cases[] = {
        {"window event without a window",
         [&] { return timer.SetTimerEvent(nullptr, WM_USER, 0, 0, 10, FALSE) != nullptr; }},
        {"window event of 0 ms",
         [&] { return timer.SetTimerEvent(target.get(), WM_USER, 0, 0, 0, FALSE) != nullptr; }},
        {"handle event of 0 ms", [&] { return timer.SetTimerEvent(0, FALSE) != nullptr; }},
        {"new time of 0 ms", [&] { return timer.ResetEventTime(windowEvent, 0) != FALSE; }},
        {"new time of an unknown id", [&] { return timer.ResetEventTime(unknown, 10) != FALSE; }},
        {"delete an unknown id", [&] { return timer.DeleteTimerEvent(unknown) != FALSE; }},
        {"delete NULL", [&] { return timer.DeleteTimerEvent(nullptr) != FALSE; }},
        {"signal an unknown id",
         [&] {
             timer.ForceSignalEvent(unknown);
             return timer.GetLastError() == 0;
         }},
        {"signal a window event",
         [&] {
             timer.ForceSignalEvent(windowEvent);
             return timer.GetLastError() == 0;
         }},
        {"handle of an unknown id", [&] { return timer.GetEventHandle(unknown) != nullptr; }},
        {"handle of a window event", [&] { return timer.GetEventHandle(windowEvent) != nullptr; }},
    };
    for (const Case& c : cases)
    {
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(timer.GetLastError(), kBadArgument) << c.what;
    }
    // Success resets the last error.
    EXPECT_TRUE(timer.ResetEventTime(windowEvent, 50));
    EXPECT_EQ(timer.GetLastError(), 0u);
    EXPECT_TRUE(timer.DeleteTimerEvent(windowEvent));
}

TEST_F(TimerEvents, StaleIdNeverReachesALaterEvent)
{
    CMMTimer timer;
    void* first = timer.SetTimerEvent(16, FALSE);
    ASSERT_TRUE(timer.DeleteTimerEvent(first));
    for (int i = 0; i < 4; ++i)
    {
        void* later = timer.SetTimerEvent(16, FALSE);
        ASSERT_NE(later, first);
        HANDLE h = timer.GetEventHandle(later);
        EXPECT_FALSE(timer.DeleteTimerEvent(first));
        StepMs(16);
        EXPECT_TRUE(Signalled(h));
        EXPECT_TRUE(timer.DeleteTimerEvent(later));
    }
}

// A holder of a one-shot event that has fired may still delete its id later; the event made since, with its
// record likely in the freed record's memory, must survive that.
TEST_F(TimerEvents, FiredOneShotIdNeverNamesALaterEvent)
{
    Target target;
    CMMTimer timer;
    for (int round = 0; round < 4; ++round)
    {
        void* once = timer.SetTimerEvent(target.get(), 0x7400, 0, 0, 5, TRUE);
        ASSERT_NE(once, nullptr);
        StepMs(5);
        ASSERT_TRUE(target.Take());

        void* window = timer.SetTimerEvent(target.get(), 0x7401, 0, 0, 8, FALSE);
        void* handle = timer.SetTimerEvent(8, FALSE);
        ASSERT_NE(window, nullptr);
        ASSERT_NE(handle, nullptr);
        EXPECT_NE(window, once);
        EXPECT_NE(handle, once);
        EXPECT_FALSE(timer.DeleteTimerEvent(once));
        EXPECT_EQ(timer.GetLastError(), kBadArgument);

        StepMs(8);
        std::optional<MSG> msg = target.Take();
        ASSERT_TRUE(msg);
        EXPECT_EQ(msg->message, 0x7401u);
        EXPECT_TRUE(Signalled(timer.GetEventHandle(handle)));
        EXPECT_TRUE(timer.DeleteTimerEvent(window));
        EXPECT_TRUE(timer.DeleteTimerEvent(handle));
    }
}

TEST_F(TimerEvents, TimersShareOneManagerAndItsEventsUntilTheLastGoes)
{
    auto first = std::make_unique<CMMTimer>();
    auto second = std::make_unique<CMMTimer>();
    void* a = first->SetTimerEvent(8, FALSE);
    void* b = second->SetTimerEvent(12, FALSE);
    HANDLE ha = second->GetEventHandle(a); // one table for every CMMTimer
    HANDLE hb = first->GetEventHandle(b);
    ASSERT_NE(ha, nullptr);
    ASSERT_NE(hb, nullptr);

    // Events outlive the object that made them while another keeps the manager.
    first.reset();
    int firedA = 0, firedB = 0;
    for (int ms = 1; ms <= 96; ++ms)
    {
        StepMs(1);
        firedA += Signalled(ha);
        firedB += Signalled(hb);
    }
    EXPECT_EQ(firedA, 12);
    EXPECT_EQ(firedB, 8);

    // A copy holds a reference of its own; assignment copies only the last error.
    CMMTimer copy(*second);
    second->DeleteTimerEvent(nullptr);
    CMMTimer assigned;
    assigned = *second;
    EXPECT_EQ(assigned.GetLastError(), kBadArgument);
    EXPECT_EQ(copy.GetLastError(), 0u);
    second.reset();
    StepMs(8);
    EXPECT_TRUE(Signalled(ha));
    EXPECT_TRUE(copy.DeleteTimerEvent(a));
    EXPECT_TRUE(assigned.DeleteTimerEvent(b));
}

TEST_F(TimerEvents, LastTimerClosesRemainingHandlesAndLaterManagersForgetTheirIds)
{
    void* id = nullptr;
    HANDLE h = nullptr;
    {
        CMMTimer timer;
        id = timer.SetTimerEvent(5, FALSE);
        h = timer.GetEventHandle(id);
        StepMs(5);
    }
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);

    CMMTimer later;
    EXPECT_EQ(later.GetEventHandle(id), nullptr);
    EXPECT_FALSE(later.DeleteTimerEvent(id));
    void* fresh = later.SetTimerEvent(5, FALSE);
    EXPECT_NE(fresh, id);
    StepMs(5);
    EXPECT_TRUE(Signalled(later.GetEventHandle(fresh)));
}

// Real time: order and bounds only.
TEST(TimerEventsRealTime, EventsFireAndTeardownWaitsForATickInProgress)
{
    {
        CMMTimer timer;
        void* id = timer.SetTimerEvent(5, FALSE);
        HANDLE h = timer.GetEventHandle(id);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(WaitForSingleObject(h, 10000), WAIT_OBJECT_0);
        EXPECT_TRUE(timer.DeleteTimerEvent(id));
    }
    // Managers come and go while ticks fire. Once the last timer has gone no tick of its manager may still
    // be running: a message posted after the teardown returned comes from a tick it did not wait for (one
    // that would touch the manager already freed).
    Target target;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    int rounds = 0;
    int posted = 0;
    int late = 0;
    while (std::chrono::steady_clock::now() < end)
    {
        {
            CMMTimer timer;
            for (int i = 0; i < 20; ++i)
            {
                ASSERT_NE(timer.SetTimerEvent(1, FALSE), nullptr);
                ASSERT_NE(timer.SetTimerEvent(target.get(), WM_USER, 0, 0, 1, FALSE), nullptr);
            }
            Sleep(2);
        }
        ++rounds;
        MSG msg;
        while (PeekMessageA(&msg, target.get(), 0, 0, PM_REMOVE))
            ++posted;
        Sleep(2);
        while (PeekMessageA(&msg, target.get(), 0, 0, PM_REMOVE))
            ++late;
    }
    EXPECT_GT(rounds, 0);
    EXPECT_GT(posted, 0); // the ticks did run while the timers lived
    EXPECT_EQ(late, 0);
}

} // namespace
