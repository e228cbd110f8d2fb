// Stopwatch clock on the multimedia system time, in seconds.
#pragma once

#include "CTimer.h"

namespace AdmTimer {

class CSysTimeTimer final : public CTimer
{
public:
    void Start() override;
    void Reset() override;
    void Stop() override;
    float GetTime() override;
    float GetElapsedTime() override;
    float GetAbsoluteTime() override;

private:
    static double Now();

    double m_stop = 0.0; // where a stopped watch stopped
    double m_last = 0.0; // the previous elapsed-time reading
    double m_base = 0.0; // where zero lies
    bool m_stopped = false;
    bool m_based = false; // Start or Reset has set the base
};

} // namespace AdmTimer
