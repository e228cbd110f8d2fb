// Clock readings, Sleep, and the system / file time conversions.
#include "kernel/clock.h"
#include "kernel/wait_work.h"
#include "platform/kernel.h"
#include "platform/testing.h"
#include "platform/timer.h"

#include <atomic>
#include <ctime>
#include <thread>

using namespace platform;

namespace {

// The performance counter ticks in 100 ns, so products with 1000 or 1000000 stay far from overflowing.
constexpr LONGLONG kCounterFrequency = 10000000;

// The counter is the system's monotonic clock, which every processor reads alike.
std::atomic<bool> g_counterConsistent{true};

// FILETIME counts 100 ns ticks, so a second holds 10^7 ticks and a day holds 8.64 * 10^11.
constexpr int64_t kTicksPerSecond = 10000000; // FILETIME units
constexpr int64_t kTicksPerDay = 86400 * kTicksPerSecond;
// Multiplied by kTicksPerDay, this shifts Unix time to the FILETIME epoch.
constexpr int64_t kDays1601To1970 = 134774;

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Years count from March so the leap day falls at the end, which puts January and February in
    // the previous year. Example: 2000-03-01 gives era 5, yoe 0, doy 0, so 5 * 146097 - 719468 =
    // 11017.
    y -= m <= 2;
    // Floor division for negative years, so the 400-year eras of 146097 days line up before year
    // 0.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // Day of the year counted from March 1; (153 * mp + 2) / 5 gives the days before month mp of
    // that March-based year.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

// Inverse of DaysFromCivil. Example: z = 0 gives era 4, doe 135080, yoe 369, doy 306 and mp 10, so
// month 1, day 1 and year 1969 + 1 = 1970.
void CivilFromDays(int64_t z, int64_t* year, unsigned* month, unsigned* day)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *day = doy - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = int64_t(yoe) + era * 400 + (*month <= 2);
}

// Expects a month from 1 to 12, which SystemTimeToFileTime checks first. Under the Gregorian rule
// February 1900 has 28 days and February 2000 has 29.
unsigned DaysInMonth(unsigned year, unsigned month)
{
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

uint64_t FromFileTime(const FILETIME& ft)
{
    return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

FILETIME ToFileTime(uint64_t value)
{
    return FILETIME{DWORD(value), DWORD(value >> 32)};
}

// FILETIME ticks of the current system time.
int64_t NowTicks()
{
    int64_t wall = clock::WallNs();
    // Nanoseconds become 100 ns ticks before the epoch shift; integer division drops the part
    // below one tick.
    return wall / 100 + kDays1601To1970 * kTicksPerDay;
}

// Local time minus UTC now, in FILETIME ticks.
int64_t LocalOffsetTicks()
{
    time_t now = time_t(clock::WallNs() / 1000000000);
    tm local{};
    localtime_r(&now, &local);
    // tm_gmtoff is the zone's offset east of UTC in seconds at the current moment, daylight saving
    // included; +3600 gives 3.6 * 10^10 ticks.
    return int64_t(local.tm_gmtoff) * kTicksPerSecond;
}

// Signed ticks are valid file times from 0 to 2^63 - 1.
BOOL StoreTicks(int64_t ticks, LPFILETIME out)
{
    if (ticks < 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *out = ToFileTime(uint64_t(ticks));
    return TRUE;
}

} // namespace

void WINAPI Sleep(DWORD dwMilliseconds)
{
    // A zero wait only gives up the processor and returns at once.
    if (dwMilliseconds == 0)
    {
        std::this_thread::yield();
        return;
    }
    SleepUntilWithWork(clock::DeadlineAfterMs(dwMilliseconds));
}

DWORD WINAPI GetTickCount(void)
{
    // Milliseconds from the monotonic clock, cut to 32 bits, so the value wraps about every 49.7
    // days.
    return DWORD(clock::NowNs() / 1000000);
}

DWORD WINAPI timeGetTime(void)
{
    return DWORD(clock::NowNs() / 1000000);
}

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount)
{
    if (!lpPerformanceCount)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Dividing nanoseconds by 100 gives the 10^7-per-second count that QueryPerformanceFrequency
    // reports.
    lpPerformanceCount->QuadPart = clock::NowNs() / (1000000000 / kCounterFrequency);
    return TRUE;
}

BOOL WINAPI IsPerformanceCounterConsistent(void)
{
    // Relaxed order is enough because the flag publishes no other data.
    return g_counterConsistent.load(std::memory_order_relaxed) ? TRUE : FALSE;
}

void PlatformTesting::SetPerformanceCounterConsistent(bool consistent)
{
    g_counterConsistent.store(consistent, std::memory_order_relaxed);
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency)
{
    if (!lpFrequency)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    lpFrequency->QuadPart = kCounterFrequency;
    return TRUE;
}

void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime)
{
    FILETIME ft = ToFileTime(uint64_t(NowTicks()));
    FileTimeToSystemTime(&ft, lpSystemTime);
}

void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime)
{
    // A single reading feeds both the local fields and the milliseconds, so they cannot fall in
    // different seconds.
    int64_t wall = clock::WallNs();
    time_t seconds = time_t(wall / 1000000000);
    tm local{};
    localtime_r(&seconds, &local);
    lpSystemTime->wYear = WORD(local.tm_year + 1900);
    lpSystemTime->wMonth = WORD(local.tm_mon + 1);
    lpSystemTime->wDayOfWeek = WORD(local.tm_wday);
    lpSystemTime->wDay = WORD(local.tm_mday);
    lpSystemTime->wHour = WORD(local.tm_hour);
    lpSystemTime->wMinute = WORD(local.tm_min);
    // A leap second reads as the last ordinary one.
    lpSystemTime->wSecond = WORD(local.tm_sec > 59 ? 59 : local.tm_sec);
    // The milliseconds within the second: 1234567890 ns gives 234.
    lpSystemTime->wMilliseconds = WORD(wall % 1000000000 / 1000000);
}

void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime)
{
    *lpSystemTimeAsFileTime = ToFileTime(uint64_t(NowTicks()));
}

BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime)
{
    if (!lpSystemTime || !lpFileTime)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const SYSTEMTIME& st = *lpSystemTime;
    // The day of the week is not checked: it is an output of the reverse conversion.
    if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
        st.wDay > DaysInMonth(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 ||
        st.wMilliseconds > 999)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Example: 1601-01-01 gives DaysFromCivil -134774, and adding kDays1601To1970 gives day 0,
    // which is tick 0.
    int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay) + kDays1601To1970;
    int64_t seconds = (int64_t(st.wHour) * 60 + st.wMinute) * 60 + st.wSecond;
    int64_t ticks = days * kTicksPerDay + seconds * kTicksPerSecond + int64_t(st.wMilliseconds) * 10000;
    *lpFileTime = ToFileTime(uint64_t(ticks));
    return TRUE;
}

BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime)
{
    if (!lpFileTime || !lpSystemTime)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    uint64_t ticks = FromFileTime(*lpFileTime);
    // Values above INT64_MAX are refused so that they fit the signed arithmetic below.
    if (ticks > uint64_t(INT64_MAX))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int64_t days = int64_t(ticks / kTicksPerDay);
    int64_t rest = int64_t(ticks % kTicksPerDay);
    int64_t year;
    unsigned month, day;
    CivilFromDays(days - kDays1601To1970, &year, &month, &day);
    SYSTEMTIME& st = *lpSystemTime;
    st.wYear = WORD(year);
    st.wMonth = WORD(month);
    st.wDay = WORD(day);
    // Day 0 is a Monday, and SYSTEMTIME counts Sunday as 0, so days + 1 mod 7 gives 1 for that
    // day.
    st.wDayOfWeek = WORD((days + 1) % 7); // 1601-01-01 was a Monday
    st.wHour = WORD(rest / (3600 * kTicksPerSecond));
    st.wMinute = WORD(rest / (60 * kTicksPerSecond) % 60);
    st.wSecond = WORD(rest / kTicksPerSecond % 60);
    st.wMilliseconds = WORD(rest / 10000 % 1000);
    return TRUE;
}

BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime)
{
    if (!lpFileTime || !lpLocalFileTime)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    uint64_t ticks = FromFileTime(*lpFileTime);
    // A margin of one day below INT64_MAX keeps the signed sum from overflowing when the offset,
    // which is under a day, is added; a result below 0 is refused by StoreTicks.
    if (ticks > uint64_t(INT64_MAX) - uint64_t(kTicksPerDay))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return StoreTicks(int64_t(ticks) + LocalOffsetTicks(), lpLocalFileTime);
}

BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime)
{
    if (!lpLocalFileTime || !lpFileTime)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    uint64_t ticks = FromFileTime(*lpLocalFileTime);
    // The same one-day margin as FileTimeToLocalFileTime; subtracting a positive offset from a
    // small value gives a negative result, which StoreTicks refuses.
    if (ticks > uint64_t(INT64_MAX) - uint64_t(kTicksPerDay))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return StoreTicks(int64_t(ticks) - LocalOffsetTicks(), lpFileTime);
}

LONG WINAPI CompareFileTime(const FILETIME* lpFileTime1, const FILETIME* lpFileTime2)
{
    uint64_t a = FromFileTime(*lpFileTime1);
    uint64_t b = FromFileTime(*lpFileTime2);
    // Compares the full unsigned 64-bit values, so the high word decides first.
    return a < b ? -1 : a > b ? 1 : 0;
}
