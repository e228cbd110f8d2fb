// The stopwatch both clock kinds run. Clock gives Tick (a reading), Now(), Seconds(ticks) and Available():
// a clock that cannot be read makes every operation do nothing and every reading 0.
#pragma once

#include "OrnBase/CTimer.h"

namespace AdmTimer {

template <typename Clock>
class CStopwatch : public CTimer
{
public:
    using Tick = typename Clock::Tick;

    void Start() override
    {
        if (!Clock::Available())
            return;
        const Tick now = Clock::Now();
        if (m_stopped)
        {
            m_base += now - m_stop;
            m_stop = Tick{};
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

    void Reset() override
    {
        if (!Clock::Available())
            return;
        const Tick now = Clock::Now();
        m_last = now;
        m_base = now;
        m_based = true;
        if (m_stopped)
            m_stop = now;
    }

    void Stop() override
    {
        // A second Stop keeps the first stamp, so the whole stopped span stays excluded.
        if (!Clock::Available() || m_stopped)
            return;
        const Tick now = Clock::Now();
        m_last = now;
        m_stop = now;
        m_stopped = true;
    }

    float GetTime() override
    {
        if (!Clock::Available() || m_stopped)
            return 0.0f;
        return Clock::Seconds(Clock::Now() - m_base);
    }

    float GetElapsedTime() override
    {
        if (!Clock::Available() || m_stopped)
            return 0.0f;
        const Tick now = Clock::Now();
        const float elapsed = Clock::Seconds(now - m_last);
        m_last = now;
        return elapsed;
    }

    float GetAbsoluteTime() override
    {
        if (!Clock::Available())
            return 0.0f;
        return Clock::Seconds(Clock::Now());
    }

protected:
    CStopwatch() = default;
    ~CStopwatch() = default;

private:
    Tick m_stop{}; // where a stopped watch stopped
    Tick m_last{}; // the previous elapsed-time reading
    Tick m_base{}; // where zero lies
    bool m_stopped = false;
    bool m_based = false; // Start or Reset has set the base
};

} // namespace AdmTimer
