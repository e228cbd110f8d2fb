/*
 * Exercises the kernel thread layer: threads started with CreateThread or _beginthreadex, their
 * exit codes and stack unwinding, suspension and resumption, joins through single, multiple and
 * virtual-clock timed waits, critical sections, interlocked operations, priorities and affinity
 * masks. Worker routines share state with the test through the global g_unwound flag or through a
 * Gate, whose go event holds the worker until the test sets it and whose done event reports that
 * the worker ran on to its end.
 */
#include "kernel_support.h"

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace {

// Sets the flag it points to when destroyed, so a test can see whether a thread's stack frames
// were unwound when it ended.
struct Flag
{
    std::atomic<bool>* flag;
    ~Flag() { *flag = true; }
};

// Reset before each case; only a Flag destructor sets it.
std::atomic<bool> g_unwound{false};

DWORD WINAPI ReturnSeven(LPVOID)
{
    return 7;
}

// Ends the thread while a Flag is alive; the case expects g_unwound to be true, so ExitThread must
// run the destructors of this frame.
DWORD WINAPI CallExitThread(LPVOID)
{
    Flag flag{&g_unwound};
    ExitThread(0x81140201);
}

unsigned CrtReturn(void*)
{
    return 42;
}

unsigned CrtEnd(void*)
{
    Flag flag{&g_unwound};
    _endthreadex(5);
}

TEST(KernelThreads, ExitCodesAndJoins)
{
    struct Case
    {
        const char* name;
        LPTHREAD_START_ROUTINE win;
        unsigned (*crt)(void*);
        DWORD exitCode;
        bool unwinds;
    };
    // The exit code comes either from the routine's return value or from the value passed to
    // ExitThread or _endthreadex.
    const Case cases[] = {
        {"return", ReturnSeven, nullptr, 7, false},
        {"ExitThread", CallExitThread, nullptr, 0x81140201, true},
        {"_beginthreadex return", nullptr, CrtReturn, 42, false},
        {"_endthreadex", nullptr, CrtEnd, 5, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        g_unwound = false;
        // _beginthreadex returns its handle as an integer, hence the cast; a null win entry
        // selects the CRT routine.
        HANDLE h = c.win ? CreateThread(nullptr, 0, c.win, nullptr, 0, nullptr)
                         : reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, c.crt, nullptr, 0, nullptr));
        ScopedHandle thread(h);
        ASSERT_NE(thread.get(), nullptr);
        EXPECT_EQ(WaitForSingleObject(thread.get(), INFINITE), WAIT_OBJECT_0);
        // An ended thread stays signalled.
        EXPECT_EQ(WaitForSingleObject(thread.get(), 0), WAIT_OBJECT_0);
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeThread(thread.get(), &code));
        EXPECT_EQ(code, c.exitCode);
        EXPECT_EQ(g_unwound.load(), c.unwinds);
    }
}

// id stays 0 until the worker's routine has begun, which lets a test tell a suspended thread from
// a running one.
struct Gate
{
    HANDLE go;
    HANDLE done;
    std::atomic<DWORD> id{0};
};

DWORD WINAPI WaitForGate(LPVOID param)
{
    auto* gate = static_cast<Gate*>(param);
    gate->id = GetCurrentThreadId();
    WaitForSingleObject(gate->go, INFINITE);
    SetEvent(gate->done);
    return 3;
}

TEST(KernelThreads, RunningSuspendedAndClosedEarly)
{
    ScopedHandle go(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    ScopedHandle done(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    Gate gate{go.get(), done.get()};

    DWORD id = 0;
    // Created suspended, so the routine must not run yet, and the id written through the last
    // argument must match GetThreadId.
    ScopedHandle suspended(CreateThread(nullptr, 0, WaitForGate, &gate, CREATE_SUSPENDED, &id));
    ASSERT_NE(suspended.get(), nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(GetThreadId(suspended.get()), id);
    Settle();
    EXPECT_EQ(gate.id.load(), 0u); // has not started its routine
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(suspended.get(), &code));
    EXPECT_EQ(code, DWORD(STILL_ACTIVE));

    // ResumeThread returns the previous suspend count: 1 here, then 0 once the thread is already
    // running.
    EXPECT_EQ(ResumeThread(suspended.get()), 1u);
    EXPECT_TRUE(Eventually([&] { return gate.id.load() != 0; }));
    EXPECT_EQ(gate.id.load(), id);
    EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_EQ(ResumeThread(suspended.get()), 0u);
    // The worker is still blocked on go, so its thread handle is unsignalled.
    EXPECT_EQ(WaitForSingleObject(suspended.get(), 0), WAIT_TIMEOUT);

    // Closing the handle of a running thread lets it run on to its end.
    EXPECT_TRUE(CloseHandle(suspended.release()));
    // done being set proves the worker ran to its end after its handle was closed.
    SetEvent(go.get());
    EXPECT_EQ(WaitForSingleObject(done.get(), INFINITE), WAIT_OBJECT_0);
}

TEST(KernelThreads, ThreadAndEventInOneWait)
{
    ScopedHandle go(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    ScopedHandle done(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    ScopedHandle stop(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    Gate gate{go.get(), done.get()};
    ScopedHandle thread(CreateThread(nullptr, 0, WaitForGate, &gate, 0, nullptr));
    HANDLE handles[] = {stop.get(), thread.get()};
    // stop is never set and the worker waits on go, so a zero time-out finds nothing; once go is
    // set, the thread's end signals its handle at index 1.
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 0), WAIT_TIMEOUT);
    SetEvent(go.get());
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
    DWORD code = 0;
    GetExitCodeThread(thread.get(), &code);
    EXPECT_EQ(code, 3u);
}

using KernelVirtualJoin = VirtualClockTest;

TEST_F(KernelVirtualJoin, TimedJoinOfABlockedThread)
{
    ScopedHandle go(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    ScopedHandle done(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    Gate gate{go.get(), done.get()};
    ScopedHandle thread(CreateThread(nullptr, 0, WaitForGate, &gate, 0, nullptr));
    DWORD result = 0;
    // The joiner's 15000 ms deadline runs on the virtual clock; the test waits until it is
    // registered as a clock waiter so that the 15-second advance comes after the deadline was
    // taken.
    std::thread joiner([&] { result = WaitForSingleObject(thread.get(), 15000); });
    ASSERT_TRUE(WaitForClockWaiters(1));
    PlatformTesting::AdvanceVirtualClock(15.0);
    joiner.join();
    // The worker still waits on go, so the timed join fails; setting go then lets the untimed join
    // succeed.
    EXPECT_EQ(result, WAIT_TIMEOUT);
    SetEvent(go.get());
    EXPECT_EQ(WaitForSingleObject(thread.get(), INFINITE), WAIT_OBJECT_0);
}

TEST(KernelThreads, CriticalSectionIsReentrantAndExcludesOthers)
{
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs);
    // The owner now holds three entries, so the other thread's Try fails and its Enter blocks
    // until all three are left.
    EXPECT_TRUE(TryEnterCriticalSection(&cs));

    std::atomic<bool> entered{false};
    std::thread other([&] {
        EXPECT_FALSE(TryEnterCriticalSection(&cs));
        EnterCriticalSection(&cs);
        entered = true;
        EnterCriticalSection(&cs); // re-entry by the new owner
        LeaveCriticalSection(&cs);
        LeaveCriticalSection(&cs);
    });
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    Settle();
    EXPECT_FALSE(entered); // one Enter still outstanding
    LeaveCriticalSection(&cs);
    other.join();
    EXPECT_TRUE(entered);
    EXPECT_TRUE(TryEnterCriticalSection(&cs));
    LeaveCriticalSection(&cs);
    DeleteCriticalSection(&cs);
}

TEST(KernelThreads, CountersUnderContention)
{
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    long guarded = 0;
    LONG volatile interlocked = 0;
    std::vector<std::thread> threads;
    // Four threads each add 20000 to both counters, so 80000 shows that no increment was lost
    // under nested locking or interlocked updates.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i)
            {
                EnterCriticalSection(&cs);
                EnterCriticalSection(&cs);
                ++guarded;
                LeaveCriticalSection(&cs);
                LeaveCriticalSection(&cs);
                InterlockedIncrement(&interlocked);
            }
        });
    for (std::thread& t : threads)
        t.join();
    DeleteCriticalSection(&cs);
    EXPECT_EQ(guarded, 80000);
    EXPECT_EQ(interlocked, 80000);
}

TEST(KernelThreads, InterlockedResults)
{
    // A singleton counted from -1: the first holder brings it to 0, the last brings it back to -1.
    LONG volatile v = -1;
    EXPECT_EQ(InterlockedIncrement(&v), 0);
    EXPECT_EQ(InterlockedDecrement(&v), -1);
    EXPECT_EQ(InterlockedExchange(&v, 10), -1);
    // Each call returns the old value: ExchangeAdd gives 10 and leaves 15, so comparing against 14
    // changes nothing.
    EXPECT_EQ(InterlockedExchangeAdd(&v, 5), 10);
    EXPECT_EQ(InterlockedCompareExchange(&v, 99, 14), 15); // no match: unchanged
    EXPECT_EQ(v, 15);
    EXPECT_EQ(InterlockedCompareExchange(&v, 99, 15), 15);
    EXPECT_EQ(v, 99);
}

TEST(KernelThreads, IdsPrioritiesAndAffinity)
{
    std::set<DWORD> ids{GetCurrentThreadId()};
    std::thread([&] { ids.insert(GetCurrentThreadId()); }).join();
    EXPECT_EQ(ids.size(), 2u);

    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL));
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_TIME_CRITICAL);
    // A value outside the accepted priorities is rejected.
    EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), 7));
    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL));

    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    EXPECT_GE(info.dwNumberOfProcessors, 1u);
    EXPECT_GT(info.dwPageSize, 0u);

    DWORD_PTR process = 0, system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
    ASSERT_NE(process, 0u);
    EXPECT_EQ(process & ~system, 0u);

    // Pin a helper thread to the lowest allowed processor, as the stopwatches pin the main thread.
    std::thread([&] {
        // process & (~process + 1) keeps only the lowest set bit: a mask of 0b1100 gives 0b0100.
        DWORD_PTR lowest = process & (~process + 1);
        // Each call returns the mask it replaces; a zero mask fails, returning 0 and setting
        // ERROR_INVALID_PARAMETER.
        EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), lowest), process);
        EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), process), lowest);
        EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), 0), 0u);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    }).join();
}

// A pinned thread's mask stays its own: threads it starts, and the process mask, keep every processor.
TEST(KernelThreads, PinningDoesNotSpreadToNewThreads)
{
    DWORD_PTR process = 0, system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
    std::thread([&] {
        DWORD_PTR lowest = process & (~process + 1);
        ASSERT_EQ(SetThreadAffinityMask(GetCurrentThread(), lowest), process);
        DWORD_PTR seen = 0;
        // The captureless lambda converts to a thread routine; the child stores the mask it had
        // before setting its own, which must be the whole process mask rather than its parent's
        // single processor.
        HANDLE child = CreateThread(
            nullptr, 0,
            [](LPVOID p) -> DWORD {
                *static_cast<DWORD_PTR*>(p) = SetThreadAffinityMask(GetCurrentThread(), 1);
                return 0;
            },
            &seen, 0, nullptr);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(WaitForSingleObject(child, INFINITE), WAIT_OBJECT_0);
        CloseHandle(child);
        EXPECT_EQ(seen, process);
        DWORD_PTR after = 0;
        EXPECT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &after, &system));
        // Pinning one thread leaves the process mask unchanged.
        EXPECT_EQ(after, process);
    }).join();
}

} // namespace
