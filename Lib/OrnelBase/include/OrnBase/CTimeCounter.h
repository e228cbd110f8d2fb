// Stopwatch measuring seconds on the performance counter or the multimedia system time.
#pragma once

#include "OrnBase/CTimer.h"
#include "OrnBase/OrnBaseDef.h"

enum CTIMECOUNTER_TYPE : DWORD
{
    CTIMECOUNTER_PERFCOUNTER = 0,
    CTIMECOUNTER_SYSTEMTIME = 1,
    CTIMECOUNTER_DEFAULT = 0x7FFFFFFF, // CTimeCounter::ms_DefaultType
};

class ORNBASE_API CTimeCounter
{
public:
    explicit CTimeCounter(CTIMECOUNTER_TYPE type = CTIMECOUNTER_DEFAULT);
    ~CTimeCounter();
    CTimeCounter(const CTimeCounter&) = delete;
    CTimeCounter& operator=(const CTimeCounter&) = delete;

    // A watch whose clock could not be allocated does nothing and reads 0.
    void Start()
    {
        if (m_pTimer)
            m_pTimer->Start();
    }
    void Reset()
    {
        if (m_pTimer)
            m_pTimer->Reset();
    }
    void Stop()
    {
        if (m_pTimer)
            m_pTimer->Stop();
    }
    float GetTime() { return m_pTimer ? m_pTimer->GetTime() : 0.0f; }
    float GetElapsedTime() { return m_pTimer ? m_pTimer->GetElapsedTime() : 0.0f; }
    float GetAbsoluteTime() { return m_pTimer ? m_pTimer->GetAbsoluteTime() : 0.0f; }

    CTIMECOUNTER_TYPE GetTimerType() const { return m_type; }

    // Sets the kind that CTIMECOUNTER_DEFAULT stands for (CTIMECOUNTER_DEFAULT itself stores the system
    // time); returns the value given.
    static CTIMECOUNTER_TYPE SetDefaultTimerType(CTIMECOUNTER_TYPE type);

    static CTIMECOUNTER_TYPE ms_DefaultType;
    // Bit 0: the first stopwatch has been set up; bit 1: the performance counter is available.
    static DWORD ms_dwState;

private:
    enum : DWORD
    {
        STATE_SETUP = 0x1,
        STATE_PERFCOUNTER = 0x2,
    };

    AdmTimer::CTimer* CreateTimer(CTIMECOUNTER_TYPE type);
    bool Is(DWORD mask) const;
    void Set(DWORD mask);
    void Reset(DWORD mask);

    AdmTimer::CTimer* m_pTimer; // first: inline code elsewhere reads it
    CTIMECOUNTER_TYPE m_type;
};
