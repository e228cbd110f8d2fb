/*
 * Gives the multimedia system time, in milliseconds, as seconds: 1500 becomes 1.5.
 */
#include "CSysTimeTimer.h"

namespace AdmTimer {

double SysTimeClock::Now()
{
    return double(timeGetTime()) * 0.001;
}

} // namespace AdmTimer
