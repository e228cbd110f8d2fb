// The clock behind a stopwatch. Other libraries call these operations through the virtual table, so their
// order is fixed: Start, Reset, Stop, GetTime, GetElapsedTime, GetAbsoluteTime.
#pragma once

#include "OrnBase/OrnBaseDef.h"

namespace AdmTimer {

class ORNBASE_API CTimer
{
public:
    // Runs on from where a stopped watch stopped; a running watch keeps running unchanged.
    virtual void Start() = 0;
    // Back to zero; a stopped watch stays stopped.
    virtual void Reset() = 0;
    virtual void Stop() = 0;
    // Seconds since the base, 0 while stopped.
    virtual float GetTime() = 0;
    // Seconds since the previous call (or since Start), 0 while stopped.
    virtual float GetElapsedTime() = 0;
    // The clock's own reading in seconds.
    virtual float GetAbsoluteTime() = 0;

protected:
    CTimer() = default;
    CTimer(const CTimer&) = default;
    CTimer& operator=(const CTimer&) = default;
    // The owning stopwatch deletes the object as its concrete kind; nothing deletes through this class.
    ~CTimer() = default;
};

} // namespace AdmTimer
