/*
 * Checks events and waits: auto-reset and manual-reset events, single and multiple waits that
 * consume only what they report, bad handles and bad parameters, named events, wake-ups across
 * threads, and time-outs on the virtual clock. State is probed with zero time-out waits, which
 * themselves take an auto-reset event's signal, so the probes run after the operation under test.
 */
#include "kernel_support.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(KernelEvents, ResetModesAndInitialState)
{
    struct Case
    {
        const char* name;
        BOOL manualReset;
        BOOL initialState;
        bool set;
        bool reset;
        DWORD firstWait;
        DWORD secondWait;
    };
    // A zero wait takes an auto event's signal, so its second wait times out; a manual event stays
    // signalled for both.
    const Case cases[] = {
        {"auto, initially signalled", FALSE, TRUE, false, false, WAIT_OBJECT_0, WAIT_TIMEOUT},
        {"manual, initially signalled", TRUE, TRUE, false, false, WAIT_OBJECT_0, WAIT_OBJECT_0},
        {"auto, never set", FALSE, FALSE, false, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {"auto, set", FALSE, FALSE, true, false, WAIT_OBJECT_0, WAIT_TIMEOUT},
        {"manual, set", TRUE, FALSE, true, false, WAIT_OBJECT_0, WAIT_OBJECT_0},
        {"manual, set then reset", TRUE, FALSE, true, true, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {"auto, signalled then reset", FALSE, TRUE, false, true, WAIT_TIMEOUT, WAIT_TIMEOUT},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScopedHandle event(CreateEventA(nullptr, c.manualReset, c.initialState, nullptr));
        ASSERT_NE(event.get(), nullptr);
        if (c.set)
        {
            EXPECT_TRUE(SetEvent(event.get()));
        }
        if (c.reset)
        {
            EXPECT_TRUE(ResetEvent(event.get()));
        }
        EXPECT_EQ(WaitForSingleObject(event.get(), 0), c.firstWait);
        EXPECT_EQ(WaitForSingleObject(event.get(), 0), c.secondWait);
    }
}

// Events 0 and 1 reset automatically, event 2 manually.
TEST(KernelEvents, MultipleWaitsConsumeWhatTheyReturn)
{
    struct Case
    {
        const char* name;
        unsigned signalled; // bit per event
        BOOL waitAll;
        DWORD expected;
        unsigned after; // which events are still signalled
    };
    // In the first row events 1 and 2 are set; the any-of wait returns index 1, takes auto event 1
    // and leaves manual event 2 set, giving 0b100.
    const Case cases[] = {
        {"any-of takes the lowest signalled only", 0b110, FALSE, WAIT_OBJECT_0 + 1, 0b100},
        {"any-of leaves later auto events set", 0b011, FALSE, WAIT_OBJECT_0, 0b010},
        {"any-of on a manual event", 0b100, FALSE, WAIT_OBJECT_0 + 2, 0b100},
        {"any-of with nothing signalled", 0b000, FALSE, WAIT_TIMEOUT, 0b000},
        {"all-of short of one consumes nothing", 0b011, TRUE, WAIT_TIMEOUT, 0b011},
        {"all-of takes every auto event", 0b111, TRUE, WAIT_OBJECT_0, 0b100},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScopedHandle e0(CreateEventA(nullptr, FALSE, FALSE, nullptr));
        ScopedHandle e1(CreateEventA(nullptr, FALSE, FALSE, nullptr));
        ScopedHandle e2(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        HANDLE events[] = {e0.get(), e1.get(), e2.get()};
        for (int i = 0; i < 3; ++i)
            if (c.signalled & (1u << i))
                SetEvent(events[i]);
        EXPECT_EQ(WaitForMultipleObjects(3, events, c.waitAll, 0), c.expected);
        unsigned after = 0;
        // The probes consume the auto events they find set, which is harmless because the events
        // are closed at the end of each case.
        for (int i = 0; i < 3; ++i)
            if (WaitForSingleObject(events[i], 0) == WAIT_OBJECT_0)
                after |= 1u << i;
        EXPECT_EQ(after, c.after);
    }
}

TEST(KernelEvents, BadHandlesFailAtOnce)
{
    ScopedHandle good(CreateEventA(nullptr, FALSE, TRUE, nullptr));
    HANDLE closed = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    ASSERT_TRUE(CloseHandle(closed));
    EXPECT_FALSE(CloseHandle(closed));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(SetEvent(closed));

    // Null, a closed handle, an arbitrary value and the current-process pseudo handle all fail
    // every wait.
    const HANDLE bad[] = {nullptr, closed, reinterpret_cast<HANDLE>(uintptr_t(0x12345)), GetCurrentProcess()};
    for (HANDLE h : bad)
    {
        SCOPED_TRACE(testing::Message() << "handle " << h);
        // Clearing the error first shows that the wait itself set ERROR_INVALID_HANDLE.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
        // A bad handle anywhere fails the whole wait without consuming the good one.
        HANDLE pair[] = {good.get(), h};
        EXPECT_EQ(WaitForMultipleObjects(2, pair, FALSE, INFINITE), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    }
    // good is auto-reset and initially signalled, so this succeeds only if none of the failed
    // waits took its signal.
    EXPECT_EQ(WaitForSingleObject(good.get(), 0), WAIT_OBJECT_0);

    HANDLE twice[] = {good.get(), good.get()};
    // Naming the same handle twice in an all-of wait and a zero count are both rejected as bad
    // parameters.
    EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(WaitForMultipleObjects(0, twice, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(KernelEvents, NamedEventIsSharedWithinTheProcess)
{
    ScopedHandle first(CreateEventA(nullptr, FALSE, FALSE, "KernelTestEvent"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    // The second create asks for a manual, signalled event but gets the existing one, reported by
    // ERROR_ALREADY_EXISTS, through a distinct handle.
    ScopedHandle second(CreateEventA(nullptr, TRUE, TRUE, "KernelTestEvent"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    ASSERT_NE(first.get(), second.get());
    // The second create opened the first event: still auto-reset and unsignalled.
    EXPECT_EQ(WaitForSingleObject(second.get(), 0), WAIT_TIMEOUT);
    SetEvent(first.get());
    // Set through one handle and taken through the other, so the signal is gone for both.
    EXPECT_EQ(WaitForSingleObject(second.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(first.get(), 0), WAIT_TIMEOUT);
}

TEST(KernelEvents, EachSetReleasesOneWaiterOfAnAutoEvent)
{
    ScopedHandle event(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([&] {
            EXPECT_EQ(WaitForSingleObject(event.get(), INFINITE), WAIT_OBJECT_0);
            ++woken;
        });
    SetEvent(event.get());
    // One set wakes exactly one of the two waiters; Settle gives the other time to show that it
    // stays blocked.
    EXPECT_TRUE(Eventually([&] { return woken.load() == 1; }));
    Settle();
    EXPECT_EQ(woken.load(), 1);
    SetEvent(event.get());
    for (std::thread& t : waiters)
        t.join();
    EXPECT_EQ(woken.load(), 2);
    // Each set was taken by one waiter, so no signal is left.
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
}

TEST(KernelEvents, AllOfWaitsForTheLastEventFromAnotherThread)
{
    ScopedHandle a(CreateEventA(nullptr, FALSE, TRUE, nullptr));
    ScopedHandle b(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    HANDLE both[] = {a.get(), b.get()};
    std::atomic<DWORD> result{WAIT_FAILED};
    // result starts as WAIT_FAILED, a value the successful wait cannot return, so it tells whether
    // the waiter has returned yet.
    std::thread waiter([&] { result = WaitForMultipleObjects(2, both, TRUE, INFINITE); });
    Settle();
    // While the wait is blocked, a is not taken from other waiters.
    EXPECT_EQ(WaitForSingleObject(a.get(), 0), WAIT_OBJECT_0);
    // a was taken above, so after b is set the waiter still lacks a.
    SetEvent(b.get());
    Settle();
    EXPECT_EQ(result.load(), WAIT_FAILED); // still waiting for a
    SetEvent(a.get());
    waiter.join();
    EXPECT_EQ(result.load(), WAIT_OBJECT_0);
    // The all-of wait took both auto events.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_TIMEOUT);
}

using KernelVirtualWaits = VirtualClockTest;

TEST_F(KernelVirtualWaits, TimeOutFollowsTheVirtualClock)
{
    ScopedHandle event(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    std::atomic<bool> done{false};
    DWORD result = 0;
    std::thread waiter([&] {
        result = WaitForSingleObject(event.get(), 100);
        done = true;
    });
    // The clock advances only after the waiter has registered its deadline; 99 of the 100 ms leave
    // it blocked, and the last 1 ms reaches the deadline.
    ASSERT_TRUE(WaitForClockWaiters(1));
    PlatformTesting::AdvanceVirtualClock(0.099);
    Settle();
    EXPECT_FALSE(done);
    PlatformTesting::AdvanceVirtualClock(0.001);
    waiter.join();
    EXPECT_EQ(result, WAIT_TIMEOUT);
}

TEST_F(KernelVirtualWaits, SignalBeforeTheDeadlineWins)
{
    ScopedHandle tick(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    ScopedHandle quit(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    HANDLE events[] = {tick.get(), quit.get()};
    DWORD result = 0;
    std::thread waiter([&] { result = WaitForMultipleObjects(2, events, FALSE, 3000); });
    ASSERT_TRUE(WaitForClockWaiters(1));
    // quit is set 1 ms before the 3000 ms deadline, so the wait reports index 1 rather than a
    // time-out.
    PlatformTesting::AdvanceVirtualClock(2.999);
    SetEvent(quit.get());
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0 + 1);
}

TEST_F(KernelVirtualWaits, ZeroAndInfiniteTimeOuts)
{
    ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    // A zero time-out never waits for the clock.
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);

    std::atomic<bool> done{false};
    std::thread waiter([&] {
        EXPECT_EQ(WaitForSingleObject(event.get(), INFINITE), WAIT_OBJECT_0);
        done = true;
    });
    Settle();
    // Even a million virtual seconds do not end an infinite wait; only the set does.
    PlatformTesting::AdvanceVirtualClock(1e6);
    Settle();
    EXPECT_FALSE(done);
    SetEvent(event.get());
    waiter.join();
}

} // namespace
