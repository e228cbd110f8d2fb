// Threads started by a thread pinned to one processor run on the process's processors, whether they come
// from CreateThread, the C++ library or SDL.
#include "platform/kernel.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <pthread.h>
#include <sched.h>
#include <thread>

namespace {

// Reads the calling thread's set with sched_getaffinity and folds processors 0 to 63 into one bit
// each, so processors numbered 64 or above are left out of the mask. A failed call gives 0, which
// no test expects, because SetUp skips machines whose process mask has fewer than two bits.
DWORD_PTR MaskOfThisThread()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 0;
    DWORD_PTR mask = 0;
    for (unsigned cpu = 0; cpu < 64; ++cpu)
        if (CPU_ISSET(cpu, &set))
            mask |= DWORD_PTR(1) << cpu;
    return mask;
}

// Before each test, pins the test's thread to one processor of the process, and afterwards
// restores its earlier mask. This way every thread a test starts has a pinned parent.
class PinnedMainThread : public testing::Test
{
protected:
    void SetUp() override
    {
        DWORD_PTR system = 0;
        ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &m_process, &system));
        // With one processor, the pinned mask would equal the process mask, and a thread that
        // inherited the pin could not be told from one that was given the process's set.
        if (std::popcount(m_process) < 2)
            GTEST_SKIP() << "one processor: nothing to pin";
        // As the stopwatch does: the lowest processor of the process.
        m_lowest = m_process & (~m_process + 1);
        // m_lowest is the lowest set bit of m_process: for 0b1100, ~m + 1 ends in 0100, and the
        // AND leaves 0b0100. SetThreadAffinityMask returns the earlier mask, or 0 on failure.
        // TearDown restores only a nonzero m_previous.
        m_previous = SetThreadAffinityMask(GetCurrentThread(), m_lowest);
        ASSERT_NE(m_previous, 0u);
        // Checks the pin through the kernel's own view of the thread, not through the layer's
        // return value.
        ASSERT_EQ(MaskOfThisThread(), m_lowest);
    }
    void TearDown() override
    {
        if (m_previous)
            SetThreadAffinityMask(GetCurrentThread(), m_previous);
    }

    DWORD_PTR m_process = 0;
    DWORD_PTR m_lowest = 0;
    DWORD_PTR m_previous = 0;
};

// CreateThread entry: stores the new thread's mask into the atomic passed as its parameter.
DWORD WINAPI ReportMask(LPVOID param)
{
    static_cast<std::atomic<DWORD_PTR>*>(param)->store(MaskOfThisThread());
    return 0;
}

// The same report, with the signature that SDL_CreateThread takes.
int SdlReportMask(void* param)
{
    static_cast<std::atomic<DWORD_PTR>*>(param)->store(MaskOfThisThread());
    return 0;
}

TEST_F(PinnedMainThread, NewThreadsRunOnTheProcessProcessors)
{
    std::atomic<DWORD_PTR> seen{0};
    // The atomic carries the mask written on the other thread; join makes sure it has been written
    // before the check.
    std::thread([&] { seen = MaskOfThisThread(); }).join();
    EXPECT_EQ(seen.load(), m_process) << "std::thread";

    // Cleared before each way of starting a thread, so a mask left over from the previous one
    // cannot pass.
    seen = 0;
    HANDLE thread = CreateThread(nullptr, 0, &ReportMask, &seen, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // A thread that never finishes fails the wait after 10 seconds instead of hanging the test.
    EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_EQ(seen.load(), m_process) << "CreateThread";

    seen = 0;
    SDL_Thread* sdl = SDL_CreateThread(&SdlReportMask, "affinity", &seen);
    ASSERT_NE(sdl, nullptr) << SDL_GetError();
    SDL_WaitThread(sdl, nullptr);
    EXPECT_EQ(seen.load(), m_process) << "SDL_CreateThread";

    // SDL's own threads: the timer thread starts with the first timer.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_TIMER), 0) << SDL_GetError();
    seen = 0;
    SDL_TimerID timer = SDL_AddTimer(
        1,
        [](Uint32, void* param) -> Uint32 {
            static_cast<std::atomic<DWORD_PTR>*>(param)->store(MaskOfThisThread());
            return 0;
        },
        &seen);
    ASSERT_NE(timer, 0);
    // Polls up to 1000 times at 5 ms, about five seconds, until the timer thread has stored a
    // nonzero mask.
    for (int i = 0; i < 1000 && seen.load() == 0; ++i)
        SDL_Delay(5);
    SDL_QuitSubSystem(SDL_INIT_TIMER);
    EXPECT_EQ(seen.load(), m_process) << "SDL timer thread";

    // A thread started by one of them from a pinned thread of its own gets the process's set as well.
    seen = 0;
    // The worker pins itself to the same single processor before it starts its own thread.
    std::thread([&] {
        SetThreadAffinityMask(GetCurrentThread(), m_lowest);
        std::thread([&] { seen = MaskOfThisThread(); }).join();
    }).join();
    EXPECT_EQ(seen.load(), m_process) << "from a pinned worker";

    // None of the thread starts above may have changed the test thread's own pin.
    EXPECT_EQ(MaskOfThisThread(), m_lowest) << "the pinned thread stays pinned";
}

// An affinity set explicitly in the pthread attributes must be kept, not replaced by the process's
// set.
TEST_F(PinnedMainThread, AMaskInTheAttributesStands)
{
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    cpu_set_t set;
    CPU_ZERO(&set);
    // countr_zero gives the index of the lowest set bit, which is the processor in m_lowest. For
    // 0b1100 it is 2. Adding 0u makes the index unsigned.
    CPU_SET(std::countr_zero(m_process) + 0u, &set);
    ASSERT_EQ(pthread_attr_setaffinity_np(&attr, sizeof set, &set), 0);
    std::atomic<DWORD_PTR> seen{0};
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* param) -> void* {
                      static_cast<std::atomic<DWORD_PTR>*>(param)->store(MaskOfThisThread());
                      return nullptr;
                  },
                  &seen),
              0);
    pthread_join(thread, nullptr);
    // The attributes are destroyed only after the join, once the thread no longer depends on them.
    pthread_attr_destroy(&attr);
    EXPECT_EQ(seen.load(), m_lowest);
}

} // namespace
