// Stopwatch clock on the performance counter, in counter ticks.
#pragma once

#include "CTimer.h"

namespace AdmTimer {

class CPerfCounterTimer final : public CTimer
{
public:
    void Start() override;
    void Reset() override;
    void Stop() override;
    float GetTime() override;
    float GetElapsedTime() override;
    float GetAbsoluteTime() override;

    // The counter's frequency, read when the library is loaded; 0 when there is no counter.
    static LONGLONG Frequency();

private:
    static LONGLONG Now();

    LONGLONG m_stop = 0; // where a stopped watch stopped
    LONGLONG m_last = 0; // the previous elapsed-time reading
    LONGLONG m_base = 0; // where zero lies
    bool m_stopped = false;
    bool m_based = false; // Start or Reset has set the base
};

} // namespace AdmTimer
