// Stopwatch clock on the performance counter, in counter ticks.
#pragma once

#include "CStopwatch.h"

namespace AdmTimer {

struct PerfCounterClock
{
    using Tick = LONGLONG;
    static bool Available();
    static Tick Now();
    static float Seconds(Tick ticks);
};

class CPerfCounterTimer final : public CStopwatch<PerfCounterClock>
{
public:
    // The counter's frequency, read when the library is loaded; 0 when there is no counter.
    static LONGLONG Frequency();
};

} // namespace AdmTimer
