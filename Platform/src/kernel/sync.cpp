// Last error, critical sections, closing handles and the wait functions.
#include "kernel/clock.h"
#include "kernel/log.h"
#include "kernel/thread.h"
#include "kernel/wait_work.h"
#include "kernel/waitable.h"
#include "platform/kernel.h"

#include <atomic>
#include <mutex>

using namespace platform;

namespace {

// Each thread has its own last error, which starts as ERROR_SUCCESS.
thread_local DWORD t_lastError = ERROR_SUCCESS;

// The owner holds the mutex through all of its nested entries, and recursion counts them.
struct CriticalSection
{
    std::mutex mutex;
    std::atomic<DWORD> owner{0}; // thread id, 0 when free
    LONG recursion = 0;          // owner only
};

// If two threads race to create the section, the loser of the compare-exchange deletes its own
// object and uses the winner's.
CriticalSection* Section(LPCRITICAL_SECTION cs)
{
    std::atomic_ref<void*> impl(cs->Impl);
    void* current = impl.load(std::memory_order_acquire);
    if (current)
        return static_cast<CriticalSection*>(current);
    // Never initialised (a zeroed static): created on first use rather than leaving the data unguarded.
    auto* created = new CriticalSection;
    if (impl.compare_exchange_strong(current, created, std::memory_order_acq_rel))
        return created;
    delete created;
    return static_cast<CriticalSection*>(current);
}

// count must be from 1 to MAXIMUM_WAIT_OBJECTS, and handles must not be null.
DWORD WaitHandles(const char* caller, DWORD count, const HANDLE* handles, bool waitAll, DWORD ms)
{
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles)
    {
        LogError("%s: %u handles", caller, unsigned(count));
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::shared_ptr<KernelObject> objects[MAXIMUM_WAIT_OBJECTS]; // keep them alive across a concurrent close
    WaitSource* sources[MAXIMUM_WAIT_OBJECTS];
    for (DWORD i = 0; i < count; ++i)
    {
        objects[i] = LookupHandle(handles[i]);
        sources[i] = objects[i] ? objects[i]->AsWaitSource() : nullptr;
        if (!sources[i])
        {
            // A NULL handle is an ordinary "nothing to wait for"; any other is a fault worth a line.
            if (handles[i])
                LogError("%s: handle %p is not a waitable object", caller, handles[i]);
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        // A wait for all refuses an object given twice. The check compares each new handle with
        // every earlier one.
        if (waitAll)
        {
            for (DWORD j = 0; j < i; ++j)
            {
                if (sources[j] == sources[i])
                {
                    LogError("%s: the same object twice in a wait for all", caller);
                    SetLastError(ERROR_INVALID_PARAMETER);
                    return WAIT_FAILED;
                }
            }
        }
    }
    // The timeout in milliseconds becomes a deadline once, so it does not restart when a wait
    // wakes early.
    return WaitForSourcesWithWork(std::span<WaitSource* const>(sources, count), waitAll,
                                  clock::DeadlineAfterMs(ms));
}

} // namespace

DWORD WINAPI GetLastError(void)
{
    return t_lastError;
}

void WINAPI SetLastError(DWORD dwErrCode)
{
    t_lastError = dwErrCode;
}

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    // The section is created eagerly here; Section would otherwise create it on first use.
    lpCriticalSection->Impl = new CriticalSection;
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    auto* cs = static_cast<CriticalSection*>(lpCriticalSection->Impl);
    if (!cs)
        return;
    if (cs->owner.load() != 0)
    {
        // Freeing it would leave its owner unlocking freed memory.
        LogError("DeleteCriticalSection: still owned by thread %u; left allocated",
                 unsigned(cs->owner.load()));
        return;
    }
    delete cs;
    // Clearing Impl lets a later use create a fresh section through Section.
    lpCriticalSection->Impl = nullptr;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    CriticalSection* cs = Section(lpCriticalSection);
    DWORD self = CurrentThreadId();
    // Only this thread stores its own id, so a match cannot be a stale read.
    if (cs->owner.load(std::memory_order_relaxed) == self)
    {
        // A nested entry only counts up; the mutex is already held.
        ++cs->recursion;
        return;
    }
    // The thread blocks until the mutex is free, and only then records itself as owner.
    cs->mutex.lock();
    cs->owner.store(self, std::memory_order_relaxed);
    cs->recursion = 1;
}

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    CriticalSection* cs = Section(lpCriticalSection);
    DWORD self = CurrentThreadId();
    if (cs->owner.load(std::memory_order_relaxed) == self)
    {
        ++cs->recursion;
        return TRUE;
    }
    // If the section is held by another thread, this returns FALSE at once instead of waiting.
    if (!cs->mutex.try_lock())
        return FALSE;
    cs->owner.store(self, std::memory_order_relaxed);
    cs->recursion = 1;
    return TRUE;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    CriticalSection* cs = Section(lpCriticalSection);
    if (cs->owner.load(std::memory_order_relaxed) != CurrentThreadId())
    {
        LogError("LeaveCriticalSection: the calling thread does not own it");
        return;
    }
    // The mutex is released only when the last entry leaves. After Enter, Enter, Leave, the count
    // is 1 and the section is still owned. The owner is cleared before the unlock.
    if (--cs->recursion == 0)
    {
        cs->owner.store(0, std::memory_order_relaxed);
        cs->mutex.unlock();
    }
}

BOOL WINAPI CloseHandle(HANDLE hObject)
{
    // The pseudo handles of the calling thread and process need no closing.
    if (hObject == kCurrentThreadPseudoHandle || hObject == kCurrentProcessPseudoHandle)
        return TRUE;
    // A handle that is not registered fails with ERROR_INVALID_HANDLE.
    if (!UnregisterHandle(hObject))
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds)
{
    // A single object is a wait for any one of one handle.
    return WaitHandles("WaitForSingleObject", 1, &hHandle, false, dwMilliseconds);
}

DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                    DWORD dwMilliseconds)
{
    return WaitHandles("WaitForMultipleObjects", nCount, lpHandles, bWaitAll != FALSE, dwMilliseconds);
}
