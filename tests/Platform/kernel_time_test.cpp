/*
 * Checks the kernel's clocks and time conversions: under the virtual clock every reading stays put
 * until the test advances it and sleeps end only by virtual time, while SYSTEMTIME and FILETIME
 * conversion, validation and comparison are checked against fixed tick counts. Ticks and Ft join
 * and split the two 32-bit halves of a FILETIME, a count of 100 ns units.
 */
#include "kernel_support.h"
#include "platform/timer.h"

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

uint64_t Ticks(const FILETIME& ft)
{
    return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

FILETIME Ft(uint64_t ticks)
{
    return FILETIME{DWORD(ticks), DWORD(ticks >> 32)};
}

using KernelVirtualClock = VirtualClockTest;

TEST_F(KernelVirtualClock, ReadingsMoveOnlyWithTheClock)
{
    LARGE_INTEGER frequency, q0, q1;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    ASSERT_GT(frequency.QuadPart, 0);
    QueryPerformanceCounter(&q0);
    DWORD tick0 = GetTickCount();
    DWORD time0 = timeGetTime();
    FILETIME ft0, ft1;
    GetSystemTimeAsFileTime(&ft0);

    Settle();
    EXPECT_EQ(GetTickCount(), tick0);

    // Advancing 1.5 s gives 1500 ms of tick count, 1.5 times the counter frequency, and 15,000,000
    // FILETIME units of 100 ns.
    PlatformTesting::AdvanceVirtualClock(1.5);
    QueryPerformanceCounter(&q1);
    GetSystemTimeAsFileTime(&ft1);
    EXPECT_EQ(GetTickCount() - tick0, 1500u);
    EXPECT_EQ(timeGetTime() - time0, 1500u);
    EXPECT_EQ(q1.QuadPart - q0.QuadPart, frequency.QuadPart * 3 / 2);
    EXPECT_EQ(Ticks(ft1) - Ticks(ft0), 15000000u);

    // Back on the real clock, time resumes from the virtual reading: no step backwards.
    PlatformTesting::AdvanceVirtualClock(3600);
    // After an hour of virtual time, the tick count must not fall back when switching to the real
    // clock or back again.
    DWORD last = GetTickCount();
    PlatformTesting::UseVirtualClock(false);
    EXPECT_GE(GetTickCount(), last);
    PlatformTesting::UseVirtualClock(true);
    EXPECT_GE(GetTickCount(), last);
}

TEST_F(KernelVirtualClock, SleepEndsWhenVirtualTimeHasPassed)
{
    std::atomic<bool> done{false};
    std::thread sleeper([&] {
        Sleep(100);
        done = true;
    });
    ASSERT_TRUE(WaitForClockWaiters(1));
    // Half of the 100 ms sleep has passed, so the sleeper must still be blocked; the second half
    // ends it.
    PlatformTesting::AdvanceVirtualClock(0.05);
    Settle();
    EXPECT_FALSE(done);
    PlatformTesting::AdvanceVirtualClock(0.05);
    sleeper.join();
    EXPECT_TRUE(done);

    Sleep(0); // only yields: returns without any advance
}

TEST_F(KernelVirtualClock, LocalTimeAgreesWithSystemTime)
{
    SYSTEMTIME local, utc;
    // Both readings come from the frozen virtual clock, so they describe the same instant.
    GetLocalTime(&local);
    GetSystemTime(&utc);
    FILETIME localFt, fromLocal, utcFt;
    ASSERT_TRUE(SystemTimeToFileTime(&local, &localFt));
    // Converting local time to UTC must give the same ticks as the UTC reading, and converting
    // back must give the local ticks.
    ASSERT_TRUE(LocalFileTimeToFileTime(&localFt, &fromLocal));
    ASSERT_TRUE(SystemTimeToFileTime(&utc, &utcFt));
    EXPECT_EQ(Ticks(fromLocal), Ticks(utcFt));

    FILETIME back;
    ASSERT_TRUE(FileTimeToLocalFileTime(&utcFt, &back));
    EXPECT_EQ(Ticks(back), Ticks(localFt));
}

TEST(KernelTime, SystemTimeFileTimeRoundTrip)
{
    struct Case
    {
        SYSTEMTIME st; // wDayOfWeek as the reverse conversion gives it
        uint64_t ticks;
    };
    // Ticks count from 1601-01-01: 1970 is 11644473600 s later, 116444736000000000 units. memcmp
    // compares every field, so the reverse conversion must also give the day of week and
    // milliseconds.
    const Case cases[] = {
        {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},
        {{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ull},
        {{2000, 2, 2, 29, 12, 34, 56, 789}, 125963012967890000ull},
        {{2024, 12, 2, 31, 23, 59, 59, 999}, 133801631999990000ull},
        {{30827, 12, 5, 31, 23, 59, 59, 999}, 9223149887999990000ull},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.st.wYear);
        FILETIME ft;
        ASSERT_TRUE(SystemTimeToFileTime(&c.st, &ft));
        EXPECT_EQ(Ticks(ft), c.ticks);
        SYSTEMTIME back{};
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
        EXPECT_EQ(memcmp(&back, &c.st, sizeof back), 0)
            << back.wYear << "-" << back.wMonth << "-" << back.wDay << " dow " << back.wDayOfWeek << " "
            << back.wHour << ":" << back.wMinute << ":" << back.wSecond << "." << back.wMilliseconds;
    }
}

TEST(KernelTime, InvalidDatesFail)
{
    // 1600 precedes the FILETIME epoch, 1900 and 2001 have no 29 February, and each other entry
    // has one field past its range.
    const SYSTEMTIME bad[] = {
        {1600, 12, 0, 31, 0, 0, 0, 0}, {1900, 2, 0, 29, 0, 0, 0, 0}, {2001, 2, 0, 29, 0, 0, 0, 0},
        {2000, 2, 0, 30, 0, 0, 0, 0},  {2000, 4, 0, 31, 0, 0, 0, 0}, {2000, 0, 0, 1, 0, 0, 0, 0},
        {2000, 13, 0, 1, 0, 0, 0, 0},  {2000, 1, 0, 0, 0, 0, 0, 0},  {2000, 1, 0, 1, 24, 0, 0, 0},
        {2000, 1, 0, 1, 0, 60, 0, 0},  {2000, 1, 0, 1, 0, 0, 60, 0}, {2000, 1, 0, 1, 0, 0, 0, 1000},
    };
    for (const SYSTEMTIME& st : bad)
    {
        SCOPED_TRACE(testing::Message() << st.wYear << "-" << st.wMonth << "-" << st.wDay << " " << st.wHour
                                        << ":" << st.wMinute << ":" << st.wSecond << "." << st.wMilliseconds);
        FILETIME ft{0xAAAA, 0xBBBB};
        EXPECT_FALSE(SystemTimeToFileTime(&st, &ft));
    }
    // A count with the top bit set is rejected.
    FILETIME tooLarge = Ft(0x8000000000000000ull);
    SYSTEMTIME st;
    EXPECT_FALSE(FileTimeToSystemTime(&tooLarge, &st));
}

TEST(KernelTime, CompareFileTimeUsesAll64Bits)
{
    struct Case
    {
        uint64_t a, b;
        LONG expected;
    };
    // The low halves alone would order the third pair the other way, and the last pair shows that
    // the comparison is unsigned.
    const Case cases[] = {
        {0, 0, 0},
        {1, 2, -1},
        {0x00000001FFFFFFFFull, 0x0000000200000000ull, -1},
        {0x0000000200000000ull, 0x00000001FFFFFFFFull, 1},
        {0xFFFFFFFFFFFFFFFFull, 0, 1},
    };
    for (const Case& c : cases)
    {
        FILETIME a = Ft(c.a), b = Ft(c.b);
        EXPECT_EQ(CompareFileTime(&a, &b), c.expected) << std::hex << c.a << " vs " << c.b;
    }
}

TEST(KernelDebugOutput, WrittenOnlyWhenAsked)
{
    // Output reaches stderr only while ORN_DEBUG_OUTPUT is set; the variable is unset at the end
    // so later tests see no output.
    unsetenv("ORN_DEBUG_OUTPUT");
    testing::internal::CaptureStderr();
    OutputDebugStringA("quiet\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    setenv("ORN_DEBUG_OUTPUT", "1", 1);
    testing::internal::CaptureStderr();
    OutputDebugStringA("loud\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "loud\n");
    unsetenv("ORN_DEBUG_OUTPUT");
}

} // namespace
