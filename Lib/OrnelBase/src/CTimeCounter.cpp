#include "OrnBase/CTimeCounter.h"

#include "CPerfCounterTimer.h"
#include "CSysTimeTimer.h"

#include <new>

CTIMECOUNTER_TYPE CTimeCounter::ms_DefaultType = CTIMECOUNTER_PERFCOUNTER;
DWORD CTimeCounter::ms_dwState = 0;

namespace {

// Keeps the calling thread on one processor (the lowest it may use), so every reading of a stopwatch comes
// from the same processor's counter. A counter that reads alike everywhere needs no such pin, and the pin
// would cost the thread, and whatever sizes its workers from the thread's processors, the other cores.
void PinToLowestProcessor()
{
    if (IsPerformanceCounterConsistent())
        return;
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    if (info.dwNumberOfProcessors <= 1)
        return;
    DWORD_PTR processMask = 0;
    DWORD_PTR systemMask = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) || processMask == 0)
        return;
    SetThreadAffinityMask(GetCurrentThread(), processMask & (~processMask + 1));
}

} // namespace

CTimeCounter::CTimeCounter(CTIMECOUNTER_TYPE type) : m_pTimer(nullptr), m_type(CTIMECOUNTER_SYSTEMTIME)
{
    m_pTimer = CreateTimer(type);
}

CTimeCounter::~CTimeCounter()
{
    // The clock has no virtual destructor: delete it as the kind it was made.
    if (m_type == CTIMECOUNTER_PERFCOUNTER)
        delete static_cast<AdmTimer::CPerfCounterTimer*>(m_pTimer);
    else
        delete static_cast<AdmTimer::CSysTimeTimer*>(m_pTimer);
    m_pTimer = nullptr;
}

CTIMECOUNTER_TYPE CTimeCounter::SetDefaultTimerType(CTIMECOUNTER_TYPE type)
{
    ms_DefaultType = type == CTIMECOUNTER_DEFAULT ? CTIMECOUNTER_SYSTEMTIME : type;
    return type;
}

AdmTimer::CTimer* CTimeCounter::CreateTimer(CTIMECOUNTER_TYPE type)
{
    PinToLowestProcessor();

    if (type == CTIMECOUNTER_DEFAULT)
        type = ms_DefaultType;
    if (!Is(STATE_SETUP))
    {
        if (AdmTimer::CPerfCounterTimer::Frequency() != 0)
            Set(STATE_PERFCOUNTER);
        Set(STATE_SETUP);
    }
    // Anything but a usable performance counter falls back to the system time, which always exists.
    m_type = type == CTIMECOUNTER_PERFCOUNTER && Is(STATE_PERFCOUNTER) ? CTIMECOUNTER_PERFCOUNTER
                                                                       : CTIMECOUNTER_SYSTEMTIME;
    if (m_type == CTIMECOUNTER_PERFCOUNTER)
        return new (std::nothrow) AdmTimer::CPerfCounterTimer;
    return new (std::nothrow) AdmTimer::CSysTimeTimer;
}

bool CTimeCounter::Is(DWORD mask) const
{
    return (__atomic_load_n(&ms_dwState, __ATOMIC_ACQUIRE) & mask) == mask;
}

void CTimeCounter::Set(DWORD mask)
{
    __atomic_fetch_or(&ms_dwState, mask, __ATOMIC_ACQ_REL);
}

void CTimeCounter::Reset(DWORD mask)
{
    __atomic_fetch_and(&ms_dwState, ~mask, __ATOMIC_ACQ_REL);
}
