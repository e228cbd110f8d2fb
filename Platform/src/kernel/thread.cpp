/*
 * Runs Windows-style threads on pthreads. CreateThread and _beginthreadex both go through
 * CreateThreadCommon, which builds a shared Thread, starts it detached with Thread::Start and
 * registers a handle for it. Start gives the new thread its own shared_ptr and blocks on the
 * dispatcher lock until Run has recorded the system id, so Id is valid once a handle exists. A
 * suspended thread then waits in Run until Resume brings its count to zero. Thread-local state
 * lets the pseudo-handle calls act on the calling thread, and the affinity helpers convert between
 * 64-bit masks and cpu_set_t.
 */
#include "kernel/thread.h"

#include "crash/thread_setup.h"
#include "kernel/log.h"
#include "platform/kernel.h"

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <unistd.h>

namespace platform {
namespace {

thread_local Thread* t_current = nullptr; // null on threads this layer did not start
// Set by ExitThread just before pthread_exit, so the Finisher in Run reports this code instead of
// the routine's return value, which never arrives.
thread_local bool t_exitRequested = false;
thread_local DWORD t_exitCode = 0;
// The level GetThreadPriority and SetThreadPriority keep for a calling thread that has no Thread
// object because it was not started here.
thread_local int t_foreignPriority = THREAD_PRIORITY_NORMAL;

bool IsValidPriority(int priority)
{
    // Accepts the contiguous range from lowest to highest plus the two outlying levels, idle and
    // time-critical; any other value is refused.
    return (priority >= THREAD_PRIORITY_LOWEST && priority <= THREAD_PRIORITY_HIGHEST) ||
           priority == THREAD_PRIORITY_IDLE || priority == THREAD_PRIORITY_TIME_CRITICAL;
}

HANDLE CreateThreadCommon(const char* caller, SIZE_T stackSize, Thread::WinStart winStart,
                          Thread::CrtStart crtStart, void* arg, DWORD flags, DWORD* id)
{
    if (!winStart && !crtStart)
    {
        LogError("%s: no start routine", caller);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Only CREATE_SUSPENDED is accepted; any other bit, even set alongside it, fails the call.
    if (flags & ~DWORD(CREATE_SUSPENDED))
    {
        LogError("%s: creation flags 0x%x are not supported", caller, unsigned(flags));
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto thread = std::make_shared<Thread>(winStart, crtStart, arg, (flags & CREATE_SUSPENDED) != 0);
    // Start returns only once the new thread has recorded its id, so the id written below is the
    // real one.
    if (!Thread::Start(thread, stackSize))
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (id)
        *id = thread->Id();
    return RegisterHandle(thread);
}

// The processors the process may use, read when the layer is loaded: on Windows a mask belongs to the
// process and a pinned thread does not pass its own to the threads it starts, so new threads get this one.
struct ProcessAffinity
{
    cpu_set_t set;
    bool valid;
    // Read once during static initialisation from the loading thread (pid 0 means the caller); if
    // the read fails, valid stays false and new threads inherit their creator's mask.
    ProcessAffinity() { valid = sched_getaffinity(0, sizeof set, &set) == 0; }
};
const ProcessAffinity g_processAffinity;

bool MaskToSet(DWORD_PTR mask, cpu_set_t* set)
{
    CPU_ZERO(set);
    // A DWORD_PTR can name only the first 64 processors; bit n sets processor n, so mask 0x5 gives
    // processors 0 and 2.
    for (unsigned cpu = 0; cpu < 64; ++cpu)
        if (mask & (DWORD_PTR(1) << cpu))
            CPU_SET(cpu, set);
    // A zero mask names no processor and is reported as failure, though the set is still cleared.
    return mask != 0;
}

} // namespace

const cpu_set_t* ProcessCpuSet()
{
    return g_processAffinity.valid ? &g_processAffinity.set : nullptr;
}

DWORD CurrentThreadId()
{
    // gettid is asked once per thread; later calls return the cached value.
    static thread_local DWORD id = DWORD(gettid());
    return id;
}

bool Thread::Start(const std::shared_ptr<Thread>& thread, size_t stackSize)
{
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return false;
    // Nothing joins the system thread; its end is reported through Finish and the waitable object
    // instead.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // A size below the default never shrinks the stack, as a requested size there only adds to it.
    size_t defaultSize = 0;
    pthread_attr_getstacksize(&attr, &defaultSize);
    // Example: with an 8 MiB default, asking for 1 MiB keeps 8 MiB, while asking for 9 MiB plus 1
    // byte rounds up to the next whole page.
    if (stackSize > defaultSize)
    {
        size_t page = size_t(sysconf(_SC_PAGESIZE));
        pthread_attr_setstacksize(&attr, (stackSize + page - 1) / page * page);
    }
    // Starting on the load-time set means a creator pinned to one processor does not pass that pin
    // on.
    if (g_processAffinity.valid)
        pthread_attr_setaffinity_np(&attr, sizeof g_processAffinity.set, &g_processAffinity.set);
    // Heap-allocated so the reference outlives this call; Main takes it over, and it is deleted
    // here only when creation fails.
    auto* holder = new std::shared_ptr<Thread>(thread); // the running thread's own reference
    pthread_t system;
    int rc = pthread_create(&system, &attr, &Thread::Main, holder);
    pthread_attr_destroy(&attr);
    if (rc != 0)
    {
        delete holder;
        LogError("CreateThread: the system refused a thread (%s)", strerror(rc));
        return false;
    }
    std::unique_lock<std::mutex> lock(DispatcherLock());
    // Waits until Run sets m_started under the same lock, which also guarantees that m_id is set
    // before the caller reads Id.
    thread->m_stateChanged.wait(lock, [&] { return thread->m_started; });
    return true;
}

void* Thread::Main(void* param)
{
    // Moves the reference out before freeing its heap slot, so self keeps the Thread alive for the
    // whole run.
    std::shared_ptr<Thread> self = std::move(*static_cast<std::shared_ptr<Thread>*>(param));
    delete static_cast<std::shared_ptr<Thread>*>(param);
    self->Run();
    return nullptr;
}

void Thread::Run()
{
    crash::PrepareThreadForCrashes();
    // Lets the pseudo-handle calls made on this thread reach this object.
    t_current = this;
    {
        std::unique_lock<std::mutex> lock(DispatcherLock());
        m_id = CurrentThreadId();
        m_started = true;
        m_stateChanged.notify_all();
        // A thread created suspended waits here, releasing the lock while it waits, until Resume
        // drops the count to zero; otherwise it passes straight through.
        m_stateChanged.wait(lock, [&] { return m_suspendCount == 0; });
    }
    // Signals the end however the thread leaves: by returning, or through ExitThread, whose unwinding runs
    // it.
    struct Finisher
    {
        Thread* thread;
        DWORD code = 0;
        ~Finisher()
        {
            t_current = nullptr;
            // Only ExitThread sets t_exitRequested, so a normal return reports the routine's own
            // value.
            thread->Finish(t_exitRequested ? t_exitCode : code);
        }
    } finisher{this};
    // One routine is always set, because CreateThreadCommon refuses a call with neither.
    finisher.code = m_winStart ? m_winStart(m_arg) : m_crtStart(m_arg);
}

void Thread::Finish(DWORD exitCode)
{
    std::lock_guard<std::mutex> guard(DispatcherLock());
    m_exitCode = exitCode;
    m_finished = true;
    // Setting m_finished makes IsSignalledLocked true, so the waiters woken here see the thread as
    // signalled.
    NotifyWaitersLocked();
}

DWORD Thread::Resume()
{
    std::lock_guard<std::mutex> guard(DispatcherLock());
    DWORD previous = m_suspendCount;
    // Returns the count from before the call. Resuming a thread that is not suspended leaves the
    // count at 0 and returns 0, and only the step down to zero wakes the waiting thread.
    if (m_suspendCount > 0 && --m_suspendCount == 0)
        m_stateChanged.notify_all();
    return previous;
}

DWORD Thread::ExitCode() const
{
    std::lock_guard<std::mutex> guard(DispatcherLock());
    // Reports STILL_ACTIVE until Finish has stored the real code.
    return m_finished ? m_exitCode : DWORD(STILL_ACTIVE);
}

DWORD_PTR Thread::SetAffinity(DWORD_PTR mask)
{
    // Under the lock the thread cannot finish, so its id still names it.
    std::lock_guard<std::mutex> guard(DispatcherLock());
    // A finished thread's system id can be handed to a new thread, so the call is refused instead
    // of reaching sched_setaffinity.
    if (m_finished)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return SetThreadAffinity(m_id, mask);
}

std::shared_ptr<Thread> LookupThread(HANDLE handle)
{
    return LookupHandleAs<Thread>(handle, ObjectKind::Thread);
}

DWORD_PTR ProcessAffinityMask()
{
    // 0 means the load-time read failed; GetProcessAffinityMask turns that into an error.
    if (!g_processAffinity.valid)
        return 0;
    DWORD_PTR mask = 0;
    for (unsigned cpu = 0; cpu < 64; ++cpu)
        if (CPU_ISSET(cpu, &g_processAffinity.set))
            mask |= DWORD_PTR(1) << cpu;
    return mask;
}

DWORD_PTR GetThreadAffinity(DWORD tid)
{
    cpu_set_t set;
    // Linux addresses a single thread by passing its tid where a pid is expected; a failed read
    // gives 0, which callers treat as an error.
    if (sched_getaffinity(pid_t(tid), sizeof set, &set) != 0)
        return 0;
    DWORD_PTR mask = 0;
    for (unsigned cpu = 0; cpu < 64; ++cpu)
        if (CPU_ISSET(cpu, &set))
            mask |= DWORD_PTR(1) << cpu;
    return mask;
}

DWORD_PTR SetThreadAffinity(DWORD tid, DWORD_PTR mask)
{
    cpu_set_t set;
    if (!MaskToSet(mask, &set))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The old mask is read first so it can be returned, and the new mask is not applied if that
    // read fails. Example: a thread on processors 0 to 3 moved to 0x1 returns 0xF.
    DWORD_PTR previous = GetThreadAffinity(tid);
    if (previous == 0 || sched_setaffinity(pid_t(tid), sizeof set, &set) != 0)
    {
        LogError("SetThreadAffinityMask: mask 0x%llx refused (%s)", static_cast<unsigned long long>(mask),
                 strerror(errno));
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return previous;
}

} // namespace platform

using namespace platform;

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                           LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId)
{
    // The security attributes are ignored, and only the Windows-style routine is passed.
    return CreateThreadCommon("CreateThread", dwStackSize, lpStartAddress, nullptr, lpParameter,
                              dwCreationFlags, lpThreadId);
}

uintptr_t _beginthreadex(void*, unsigned stack_size, unsigned (*start_address)(void*), void* arglist,
                         unsigned initflag, unsigned* thrdaddr)
{
    DWORD id = 0;
    HANDLE handle =
        CreateThreadCommon("_beginthreadex", stack_size, nullptr, start_address, arglist, initflag, &id);
    // On failure the handle is null, so the caller gets 0 and thrdaddr is left untouched.
    if (handle && thrdaddr)
        *thrdaddr = id;
    return reinterpret_cast<uintptr_t>(handle);
}

DWORD WINAPI ResumeThread(HANDLE hThread)
{
    if (hThread == kCurrentThreadPseudoHandle)
        return 0; // a running thread is not suspended
    std::shared_ptr<Thread> thread = LookupThread(hThread);
    if (!thread)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return DWORD(-1);
    }
    return thread->Resume();
}

void WINAPI ExitThread(DWORD dwExitCode)
{
    t_exitRequested = true;
    t_exitCode = dwExitCode;
    // pthread_exit unwinds the stack, which runs the Finisher in Run that reads the two values
    // above; on a thread not started here, nothing reads them.
    pthread_exit(nullptr);
}

void _endthreadex(unsigned retval)
{
    ExitThread(retval);
}

BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode)
{
    if (!lpExitCode)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The calling thread is running, so its code is STILL_ACTIVE.
    if (hThread == kCurrentThreadPseudoHandle)
    {
        *lpExitCode = STILL_ACTIVE;
        return TRUE;
    }
    std::shared_ptr<Thread> thread = LookupThread(hThread);
    if (!thread)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *lpExitCode = thread->ExitCode();
    return TRUE;
}

DWORD WINAPI GetCurrentThreadId(void)
{
    return CurrentThreadId();
}

DWORD WINAPI GetThreadId(HANDLE Thread)
{
    if (Thread == kCurrentThreadPseudoHandle)
        return CurrentThreadId();
    std::shared_ptr<platform::Thread> thread = LookupThread(Thread);
    if (!thread)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return thread->Id();
}

HANDLE WINAPI GetCurrentThread(void)
{
    return kCurrentThreadPseudoHandle;
}

BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority)
{
    if (!IsValidPriority(nPriority))
    {
        LogError("SetThreadPriority: priority %d is not one of the defined levels", nPriority);
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (hThread == kCurrentThreadPseudoHandle)
    {
        // A thread not started through this layer has no Thread object, so its level goes to the
        // thread-local fallback.
        if (t_current)
            t_current->priority = nPriority;
        else
            t_foreignPriority = nPriority;
        return TRUE;
    }
    std::shared_ptr<Thread> thread = LookupThread(hThread);
    if (!thread)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    thread->priority = nPriority;
    return TRUE;
}

int WINAPI GetThreadPriority(HANDLE hThread)
{
    if (hThread == kCurrentThreadPseudoHandle)
        return t_current ? t_current->priority.load() : t_foreignPriority;
    std::shared_ptr<Thread> thread = LookupThread(hThread);
    if (!thread)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return THREAD_PRIORITY_ERROR_RETURN;
    }
    return thread->priority;
}

DWORD_PTR WINAPI SetThreadAffinityMask(HANDLE hThread, DWORD_PTR dwThreadAffinityMask)
{
    if (hThread == kCurrentThreadPseudoHandle)
        return SetThreadAffinity(CurrentThreadId(), dwThreadAffinityMask);
    std::shared_ptr<Thread> thread = LookupThread(hThread);
    if (!thread)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // Goes through the Thread so that the dispatcher lock keeps it from finishing meanwhile.
    return thread->SetAffinity(dwThreadAffinityMask);
}
