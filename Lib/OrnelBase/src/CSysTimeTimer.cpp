#include "CSysTimeTimer.h"

namespace AdmTimer {

double CSysTimeTimer::Now()
{
    return double(timeGetTime()) * 0.001;
}

void CSysTimeTimer::Start()
{
    const double now = Now();
    if (m_stopped)
    {
        m_base += now - m_stop;
        m_stop = 0.0;
        m_stopped = false;
    }
    else if (m_based)
    {
        return; // already running: moving the base again would make the readings negative
    }
    else
    {
        m_base = now;
    }
    m_based = true;
    m_last = now;
}

void CSysTimeTimer::Reset()
{
    const double now = Now();
    m_last = now;
    m_base = now;
    m_based = true;
    if (m_stopped)
        m_stop = now;
}

void CSysTimeTimer::Stop()
{
    // A second Stop keeps the first stamp, so the whole stopped span stays excluded.
    if (m_stopped)
        return;
    const double now = Now();
    m_last = now;
    m_stop = now;
    m_stopped = true;
}

float CSysTimeTimer::GetTime()
{
    if (m_stopped)
        return 0.0f;
    return float(Now() - m_base);
}

float CSysTimeTimer::GetElapsedTime()
{
    if (m_stopped)
        return 0.0f;
    const double now = Now();
    const float elapsed = float(now - m_last);
    m_last = now;
    return elapsed;
}

float CSysTimeTimer::GetAbsoluteTime()
{
    return float(Now());
}

} // namespace AdmTimer
