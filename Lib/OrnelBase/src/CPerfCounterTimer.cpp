/*
 * Reads the performance counter's frequency once, when the library loads, and turns readings into
 * seconds by dividing by it; a frequency of 0 makes Available false, so the stopwatch never
 * divides.
 */
#include "CPerfCounterTimer.h"

namespace AdmTimer {
namespace {

LONGLONG ReadFrequency()
{
    LARGE_INTEGER frequency{};
    return QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0 ? frequency.QuadPart : 0;
}

const LONGLONG g_frequency = ReadFrequency();

} // namespace

bool PerfCounterClock::Available()
{
    return g_frequency != 0;
}

LONGLONG PerfCounterClock::Now()
{
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

float PerfCounterClock::Seconds(LONGLONG ticks)
{
    return float(double(ticks) / double(g_frequency));
}

LONGLONG CPerfCounterTimer::Frequency()
{
    return g_frequency;
}

} // namespace AdmTimer
