#include "CPerfCounterTimer.h"

namespace AdmTimer {
namespace {

LONGLONG ReadFrequency()
{
    LARGE_INTEGER frequency{};
    return QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0 ? frequency.QuadPart : 0;
}

const LONGLONG g_frequency = ReadFrequency();

float Seconds(LONGLONG ticks)
{
    return float(double(ticks) / double(g_frequency));
}

} // namespace

LONGLONG CPerfCounterTimer::Frequency()
{
    return g_frequency;
}

LONGLONG CPerfCounterTimer::Now()
{
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

void CPerfCounterTimer::Start()
{
    if (!g_frequency)
        return;
    const LONGLONG now = Now();
    if (m_stopped)
    {
        m_base += now - m_stop;
        m_stop = 0;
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

void CPerfCounterTimer::Reset()
{
    if (!g_frequency)
        return;
    const LONGLONG now = Now();
    m_last = now;
    m_base = now;
    m_based = true;
    if (m_stopped)
        m_stop = now;
}

void CPerfCounterTimer::Stop()
{
    // A second Stop keeps the first stamp, so the whole stopped span stays excluded.
    if (!g_frequency || m_stopped)
        return;
    const LONGLONG now = Now();
    m_last = now;
    m_stop = now;
    m_stopped = true;
}

float CPerfCounterTimer::GetTime()
{
    if (!g_frequency || m_stopped)
        return 0.0f;
    return Seconds(Now() - m_base);
}

float CPerfCounterTimer::GetElapsedTime()
{
    if (!g_frequency || m_stopped)
        return 0.0f;
    const LONGLONG now = Now();
    const float elapsed = Seconds(now - m_last);
    m_last = now;
    return elapsed;
}

float CPerfCounterTimer::GetAbsoluteTime()
{
    if (!g_frequency)
        return 0.0f;
    return Seconds(Now());
}

} // namespace AdmTimer
