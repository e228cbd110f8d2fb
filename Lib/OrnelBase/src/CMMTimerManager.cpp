/*
 * Keeps one manager for the process: the first Acquire creates it, and the last Release destroys
 * it under a lock. The manager holds a map of timer events keyed by a serial id, each with a due
 * time in counter ticks. A periodic multimedia timer calls TickProc, then OnTick, on the
 * platform's timer thread. OnTick fires each due record under m_cs, by SetEvent or PostMessage,
 * then reschedules it, marks it spent or erases it. Every table method takes the same critical
 * section, so none overlaps a tick.
 */
#include "CMMTimerManager.h"

#include "OrnBase/OrnBaseTesting.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <new>

namespace {

constexpr ErrorCode kBadArgument = 0xF1FFFFFF;
constexpr ErrorCode kNotRunning = 0xF1FFFFFC;
constexpr ErrorCode kNoMemory = 0x31FFFFFE;
constexpr ErrorCode kNoDeviceCaps = 0x81140200;
constexpr ErrorCode kNoPeriod = 0x81140201;
constexpr ErrorCode kNoTimer = 0x81140202;

// The count starts at -1 as for every process-wide singleton; the lock keeps creation and destruction from
// overlapping when the first and the last holders race.
std::mutex& LifeLock()
{
    // The mutex is never destroyed, so Acquire and Release stay usable during static destruction.
    static std::mutex* lock = new std::mutex;
    return *lock;
}
// -1 means no manager exists; otherwise it counts the references held.
LONG g_refs = -1;
// Atomic, so Instance reads it without taking the life lock.
std::atomic<CMMTimerManager*> g_manager{nullptr};

// Ids count up for the life of the process, across managers, so a stale id never names a newer event.
std::atomic<uint64_t> g_lastId{0};

// Serials start at 1 (the counter is incremented before use), so no event's id is ever NULL.
void* IdToPointer(uint64_t id)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(id));
}

uint64_t PointerToId(void* id)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(id));
}

// Starts that fail on purpose, for tests.
std::atomic<unsigned> g_failStarts{0};

void ReportStartFailure(ErrorCode code)
{
    char text[64];
    snprintf(text, sizeof text, "OrnBase: the timer tick cannot start (0x%08X)\n", code);
    OutputDebugStringA(text);
}

} // namespace

// When creation fails, the count stays at -1 and the next Acquire tries again; a new manager is
// not started here.
CMMTimerManager* CMMTimerManager::Acquire()
{
    std::lock_guard<std::mutex> guard(LifeLock());
    if (g_refs < 0)
    {
        CMMTimerManager* manager = new (std::nothrow) CMMTimerManager;
        if (!manager)
            return nullptr;
        g_manager = manager;
        g_refs = 1;
        return manager;
    }
    ++g_refs;
    return g_manager;
}

void CMMTimerManager::Release()
{
    std::lock_guard<std::mutex> guard(LifeLock());
    // With two references, the first Release goes from 2 to 1 and returns; the second reaches 0
    // and destroys the manager.
    if (--g_refs > 0)
        return;
    g_refs = -1;
    // Instance returns NULL before the destructor runs.
    delete g_manager.exchange(nullptr);
}

CMMTimerManager* CMMTimerManager::Instance()
{
    return g_manager.load();
}

CMMTimerManager::CMMTimerManager()
{
    InitializeCriticalSection(&m_cs);
    LARGE_INTEGER frequency{};
    // A frequency of 0 marks "no counter": Now and MsToTicks then both work in milliseconds.
    m_frequency = QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0 ? frequency.QuadPart : 0;
    // Events added before the first tick are due relative to construction time.
    m_latestTick = Now();
}

CMMTimerManager::~CMMTimerManager()
{
    // Killing the platform timer waits for a tick in progress, so nothing below is still in use.
    if (m_timerId)
    {
        timeKillEvent(m_timerId);
        timeEndPeriod(m_resolution);
    }
    // Handle events never deleted still own their handles; window events own none.
    for (auto& entry : m_events)
    {
        if (entry.second.hEvent)
            CloseHandle(entry.second.hEvent);
    }
    m_events.clear();
    DeleteCriticalSection(&m_cs);
}

int64_t CMMTimerManager::Now() const
{
    LARGE_INTEGER now{};
    if (m_frequency)
    {
        QueryPerformanceCounter(&now);
        return now.QuadPart;
    }
    // No counter: milliseconds on the system time, which the interval conversion below matches.
    return int64_t(timeGetTime());
}

int64_t CMMTimerManager::MsToTicks(DWORD ms) const
{
    // With a 10,000,000 Hz counter, 5 ms gives 50,000 ticks; with no counter, it gives 5.
    return m_frequency ? int64_t(ms) * m_frequency / 1000 : int64_t(ms);
}

void OrnTestingFailTimerStarts(unsigned count)
{
    // The next count starts each fail with kNoTimer and never touch the platform timer.
    g_failStarts = count;
}

void CMMTimerManager::Start()
{
    EnterCriticalSection(&m_cs);
    // A start that failed is tried again by the next timer made: the failure may have been passing.
    if (m_dwState & STATE_RUNNING)
    {
        LeaveCriticalSection(&m_cs);
        return;
    }
    // Events added right after a start are then due from now rather than from a stale tick.
    m_latestTick = Now();

    ErrorCode failure = 0;
    TIMECAPS caps{};
    if (const unsigned injected = g_failStarts.load())
    {
        g_failStarts = injected - 1;
        failure = kNoTimer;
    }
    else if (timeGetDevCaps(&caps, sizeof caps) != TIMERR_NOERROR)
    {
        failure = kNoDeviceCaps;
    }
    else
    {
        // With wPeriodMin 1, the tick runs every 1 ms at 1 ms resolution.
        m_resolution = std::max<UINT>(1, caps.wPeriodMin);
        m_delay = std::max<UINT>(1, caps.wPeriodMin);
        // Every successful timeBeginPeriod must be matched by timeEndPeriod: here when
        // timeSetEvent fails, otherwise in the destructor.
        if (timeBeginPeriod(m_resolution) != TIMERR_NOERROR)
        {
            failure = kNoPeriod;
        }
        else
        {
            // TIME_KILL_SYNCHRONOUS makes timeKillEvent wait for a callback in progress, which the
            // destructor relies on; this is passed as the callback's user data.
            m_timerId =
                timeSetEvent(m_delay, m_resolution, &CMMTimerManager::TickProc,
                             reinterpret_cast<DWORD_PTR>(this), TIME_PERIODIC | TIME_KILL_SYNCHRONOUS);
            if (m_timerId == 0)
            {
                timeEndPeriod(m_resolution);
                failure = kNoTimer;
            }
            else
            {
                // The running bit is set only on full success, so a later Start retries.
                m_dwState |= STATE_RUNNING;
            }
        }
    }
    // The failure is reported only after the lock is released.
    LeaveCriticalSection(&m_cs);
    if (failure)
        ReportStartFailure(failure);
}

void CALLBACK CMMTimerManager::TickProc(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR)
{
    // user is the manager pointer that Start passed to timeSetEvent.
    reinterpret_cast<CMMTimerManager*>(user)->OnTick();
}

void CMMTimerManager::OnTick()
{
    EnterCriticalSection(&m_cs);
    const int64_t now = Now();
    // Events added later count their first due time from this tick.
    m_latestTick = now;
    for (auto it = m_events.begin(); it != m_events.end();)
    {
        Record& r = it->second;
        if (r.spent || now < r.due)
        {
            ++it;
            continue;
        }
        // Posted, never sent: the tick never waits for a window's thread.
        if (r.hEvent)
            SetEvent(r.hEvent);
        else
            PostMessageA(r.hWnd, r.message, r.wParam, r.lParam);
        if (!r.once)
        {
            // One firing per tick: an event that fell behind catches up over the following ticks.
            r.due += r.interval;
            ++it;
        }
        else if (r.hEvent)
        {
            // Its owner may still wait on or poll the handle; the record goes with DeleteTimerEvent.
            r.spent = true;
            ++it;
        }
        else
        {
            // erase returns the next element, so the loop goes on without skipping one.
            it = m_events.erase(it);
        }
    }
    LeaveCriticalSection(&m_cs);
}

ErrorCode CMMTimerManager::Add(Record& record, void** id)
{
    ErrorCode result = 0;
    EnterCriticalSection(&m_cs);
    // The due time is counted from the latest tick, not from Now: with the latest tick at 1000 and
    // an interval of 50, the event is due at 1050, up to one tick period early.
    record.due = m_latestTick + record.interval;
    // A serial taken when emplace then fails is simply never used.
    const uint64_t serial = ++g_lastId;
    try
    {
        // Catching bad_alloc here keeps LeaveCriticalSection from being skipped.
        m_events.emplace(serial, record);
        *id = IdToPointer(serial);
    }
    catch (const std::bad_alloc&)
    {
        result = kNoMemory;
    }
    LeaveCriticalSection(&m_cs);
    return result;
}

// The caller holds m_cs; the pointer is good only until the lock is released or the record is
// erased.
CMMTimerManager::Record* CMMTimerManager::FindLocked(void* id)
{
    auto it = m_events.find(PointerToId(id));
    return it == m_events.end() ? nullptr : &it->second;
}

ErrorCode CMMTimerManager::AddWindowEvent(HWND hWnd, UINT message, UINT wParam, LONG lParam, DWORD ms,
                                          BOOL once, void** id)
{
    *id = nullptr;
    if (!hWnd || ms == 0)
        return kBadArgument;
    EnterCriticalSection(&m_cs);
    // The state is read under the lock, which is released before Add takes it again.
    const bool running = (m_dwState & STATE_RUNNING) != 0;
    LeaveCriticalSection(&m_cs);
    if (!running)
        return kNotRunning;
    Record record{};
    record.interval = MsToTicks(ms);
    record.once = once != FALSE;
    record.hWnd = hWnd;
    record.message = message;
    record.wParam = WPARAM(wParam);
    record.lParam = LPARAM(lParam);
    return Add(record, id);
}

ErrorCode CMMTimerManager::AddHandleEvent(DWORD ms, BOOL once, void** id)
{
    *id = nullptr;
    if (ms == 0)
        return kBadArgument;
    Record record{};
    record.interval = MsToTicks(ms);
    record.once = once != FALSE;
    // Auto-reset and unsignaled: each SetEvent releases one waiter, then the event resets itself.
    record.hEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!record.hEvent)
        return kNoMemory;
    ErrorCode result = Add(record, id);
    // No record owns the handle after a failed Add, so it is closed here.
    if (result)
        CloseHandle(record.hEvent);
    return result;
}

ErrorCode CMMTimerManager::ResetEventTime(void* id, DWORD ms)
{
    if (ms == 0)
        return kBadArgument;
    ErrorCode result = kBadArgument;
    EnterCriticalSection(&m_cs);
    if (Record* r = FindLocked(id))
    {
        const int64_t interval = MsToTicks(ms);
        // The event keeps its starting point: with an interval of 100 due at 1100, a new interval
        // of 40 makes it due at 1040, possibly already past, so it fires on the next tick.
        r->due += interval - r->interval;
        r->interval = interval;
        result = 0;
    }
    LeaveCriticalSection(&m_cs);
    return result;
}

ErrorCode CMMTimerManager::DeleteEvent(void* id)
{
    HANDLE hEvent = nullptr;
    ErrorCode result = kBadArgument;
    EnterCriticalSection(&m_cs);
    auto it = m_events.find(PointerToId(id));
    if (it != m_events.end())
    {
        hEvent = it->second.hEvent;
        // The handle is closed after the lock is released.
        m_events.erase(it);
        result = 0;
    }
    LeaveCriticalSection(&m_cs);
    if (hEvent)
        CloseHandle(hEvent);
    return result;
}

ErrorCode CMMTimerManager::ForceSignal(void* id)
{
    ErrorCode result = kBadArgument;
    EnterCriticalSection(&m_cs);
    Record* r = FindLocked(id);
    // Window-form events cannot be forced and give kBadArgument; the due time is unchanged.
    if (r && r->hEvent)
    {
        SetEvent(r->hEvent);
        result = 0;
    }
    LeaveCriticalSection(&m_cs);
    return result;
}

ErrorCode CMMTimerManager::GetEventHandle(void* id, HANDLE* handle)
{
    *handle = nullptr;
    ErrorCode result = kBadArgument;
    EnterCriticalSection(&m_cs);
    Record* r = FindLocked(id);
    // A spent one-shot event still hands out its handle until it is deleted.
    if (r && r->hEvent)
    {
        *handle = r->hEvent;
        result = 0;
    }
    LeaveCriticalSection(&m_cs);
    return result;
}
