/*
 * Each CMMTimer holds one reference on the process's single timer manager for as long as it lives,
 * and a one-byte heap token records that the reference was taken. Every method forwards to the
 * manager's Instance and stores its ErrorCode with SetLastError, so callers read GetLastError
 * after any call. Without a token, every call reports kNoManager instead. The default constructor
 * also starts the tick; a copy takes its own reference but does not start it.
 */
#include "OrnBase/CMMTimer.h"

#include "CMMTimerManager.h"

#include <new>

namespace {

// This object could not take a manager reference when it was made.
constexpr ErrorCode kNoManager = 0x31FFFFFE;

} // namespace

CMMTimer::CMMTimer() : m_dwLastError(0), m_pToken(nullptr)
{
    // The token is allocated first: if that fails, no reference is taken and the object stays
    // without a manager.
    m_pToken = new (std::nothrow) BYTE(0);
    if (!m_pToken)
        return;
    CMMTimerManager* manager = CMMTimerManager::Acquire();
    if (!manager)
    {
        // The token must go, so the destructor does not Release a reference that was never taken.
        delete m_pToken;
        m_pToken = nullptr;
        return;
    }
    // Start does nothing while the tick runs, and tries again when an earlier start failed.
    manager->Start();
}

// The copy takes its own reference, so each of the two destructors releases exactly one.
CMMTimer::CMMTimer(const CMMTimer& other) : m_dwLastError(other.m_dwLastError), m_pToken(nullptr)
{
    m_pToken = new (std::nothrow) BYTE(0);
    if (m_pToken && !CMMTimerManager::Acquire())
    {
        delete m_pToken;
        m_pToken = nullptr;
    }
}

// Only the last error is copied: each side keeps its own token and reference, so the count does
// not change.
CMMTimer& CMMTimer::operator=(const CMMTimer& other)
{
    m_dwLastError = other.m_dwLastError;
    return *this;
}

CMMTimer::~CMMTimer()
{
    if (!m_pToken)
        return;
    CMMTimerManager::Release();
    delete m_pToken;
    m_pToken = nullptr;
}

void* CMMTimer::SetTimerEvent(HWND hWnd, UINT message, UINT wParam, LONG lParam, DWORD ms, BOOL once)
{
    void* id = nullptr;
    // The id stays NULL when the manager refuses the event.
    SetLastError(
        m_pToken ? CMMTimerManager::Instance()->AddWindowEvent(hWnd, message, wParam, lParam, ms, once, &id)
                 : kNoManager);
    return id;
}

void* CMMTimer::SetTimerEvent(DWORD ms, BOOL once)
{
    void* id = nullptr;
    SetLastError(m_pToken ? CMMTimerManager::Instance()->AddHandleEvent(ms, once, &id) : kNoManager);
    return id;
}

BOOL CMMTimer::ResetEventTime(void* id, DWORD ms)
{
    SetLastError(m_pToken ? CMMTimerManager::Instance()->ResetEventTime(id, ms) : kNoManager);
    return GetLastError() == 0;
}

BOOL CMMTimer::DeleteTimerEvent(void* id)
{
    SetLastError(m_pToken ? CMMTimerManager::Instance()->DeleteEvent(id) : kNoManager);
    return GetLastError() == 0;
}

void CMMTimer::ForceSignalEvent(void* id)
{
    SetLastError(m_pToken ? CMMTimerManager::Instance()->ForceSignal(id) : kNoManager);
}

// NULL for a window-form event or an unknown id.
void* CMMTimer::GetEventHandle(void* id)
{
    HANDLE handle = nullptr;
    SetLastError(m_pToken ? CMMTimerManager::Instance()->GetEventHandle(id, &handle) : kNoManager);
    return handle;
}
