// Stopwatch clock on the multimedia system time, in seconds.
#pragma once

#include "CStopwatch.h"

namespace AdmTimer {

struct SysTimeClock
{
    using Tick = double;
    static bool Available() { return true; }
    static Tick Now();
    static float Seconds(Tick seconds) { return float(seconds); }
};

class CSysTimeTimer final : public CStopwatch<SysTimeClock>
{};

} // namespace AdmTimer
