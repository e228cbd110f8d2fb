// Kernel calls: last error, critical sections, interlocked operations, events and waits, threads, clocks,
// processor affinity, system and file times, debug output.
#pragma once

#include "platform/types.h"

// ---------------------------------------------------------------------------------------------------------
// Errors (GetLastError values)

#define ERROR_SUCCESS 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_NOT_SUPPORTED 50
#define ERROR_FILE_EXISTS 80
#define ERROR_INVALID_PARAMETER 87
#define ERROR_ALREADY_EXISTS 183

PLATFORM_API DWORD WINAPI GetLastError(void);
PLATFORM_API void WINAPI SetLastError(DWORD dwErrCode);

// ---------------------------------------------------------------------------------------------------------
// Handles and waits

#define INFINITE 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64

#define WAIT_OBJECT_0 ((DWORD)0x00000000)
#define WAIT_ABANDONED_0 ((DWORD)0x00000080)
#define WAIT_TIMEOUT ((DWORD)258)
#define WAIT_FAILED ((DWORD)0xFFFFFFFF)

// Removes the handle; the object lives on while other handles or running waits still use it.
PLATFORM_API BOOL WINAPI CloseHandle(HANDLE hObject);

// Events, threads (signalled when they end) and the other waitable objects. A time-out of 0 only tests.
PLATFORM_API DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
// Any-of returns WAIT_OBJECT_0 + the lowest signalled index and consumes only that object; all-of waits
// until every object is signalled at once and consumes them together. A handle may appear once in all-of.
PLATFORM_API DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                                 DWORD dwMilliseconds);

// An unnamed event, or a named one shared with every process of the user: a create of a name that some
// process holds returns a new handle to that event (its reset mode and state stand) and sets
// ERROR_ALREADY_EXISTS. The name lives until the last handle to it in any process is closed.
PLATFORM_API HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset,
                                        BOOL bInitialState, LPCSTR lpName);
#define SYNCHRONIZE 0x00100000u
#define EVENT_MODIFY_STATE 0x0002u
#define EVENT_ALL_ACCESS 0x001F0003u
// A new handle to the named event some process holds; NULL with ERROR_FILE_NOT_FOUND when none does. Every
// handle may wait and set, whatever access is asked for.
PLATFORM_API HANDLE WINAPI OpenEventA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
PLATFORM_API BOOL WINAPI SetEvent(HANDLE hEvent);
PLATFORM_API BOOL WINAPI ResetEvent(HANDLE hEvent);

// ---------------------------------------------------------------------------------------------------------
// Critical sections: re-entrant by the owning thread; every Enter needs its Leave.

typedef struct _CRITICAL_SECTION
{
    void* Impl; // allocated by InitializeCriticalSection, freed by DeleteCriticalSection
} CRITICAL_SECTION, *LPCRITICAL_SECTION;

PLATFORM_API void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
PLATFORM_API void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
PLATFORM_API void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
PLATFORM_API void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
PLATFORM_API BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

// ---------------------------------------------------------------------------------------------------------
// Interlocked operations (sequentially consistent). Increment and Decrement return the new value,
// Exchange, CompareExchange and ExchangeAdd the previous one.

inline LONG InterlockedIncrement(LONG volatile* Addend)
{
    return __atomic_add_fetch(Addend, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedDecrement(LONG volatile* Addend)
{
    return __atomic_sub_fetch(Addend, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchange(LONG volatile* Target, LONG Value)
{
    return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedCompareExchange(LONG volatile* Destination, LONG Exchange, LONG Comparand)
{
    LONG expected = Comparand;
    __atomic_compare_exchange_n(Destination, &expected, Exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return expected;
}
inline LONG InterlockedExchangeAdd(LONG volatile* Addend, LONG Value)
{
    return __atomic_fetch_add(Addend, Value, __ATOMIC_SEQ_CST);
}

// ---------------------------------------------------------------------------------------------------------
// Threads

typedef DWORD(WINAPI* PTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;

#define CREATE_SUSPENDED 0x00000004
#define STILL_ACTIVE 259

#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

// dwCreationFlags: 0 or CREATE_SUSPENDED. The thread's handle is signalled when it ends; closing the handle
// of a running thread lets it run on.
PLATFORM_API HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                                        LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                                        DWORD dwCreationFlags, LPDWORD lpThreadId);
// Returns the previous suspend count, (DWORD)-1 on failure.
PLATFORM_API DWORD WINAPI ResumeThread(HANDLE hThread);
// Ends the calling thread; the stack unwinds (destructors run) and waiters see dwExitCode.
[[noreturn]] PLATFORM_API void WINAPI ExitThread(DWORD dwExitCode);
// STILL_ACTIVE while the thread runs.
PLATFORM_API BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
// The system's thread id.
PLATFORM_API DWORD WINAPI GetCurrentThreadId(void);
PLATFORM_API DWORD WINAPI GetThreadId(HANDLE Thread);
// A pseudo handle meaning "the calling thread"; closing it does nothing.
PLATFORM_API HANDLE WINAPI GetCurrentThread(void);
// Priorities are remembered and reported back; the scheduler is not asked.
PLATFORM_API BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority);
PLATFORM_API int WINAPI GetThreadPriority(HANDLE hThread);

// The C run-time's form: 0 on failure, otherwise a thread handle to close with CloseHandle.
PLATFORM_API uintptr_t _beginthreadex(void* security, unsigned stack_size, unsigned (*start_address)(void*),
                                      void* arglist, unsigned initflag, unsigned* thrdaddr);
[[noreturn]] PLATFORM_API void _endthreadex(unsigned retval);

// Hands the heap's free memory back to the system; 0 on success.
PLATFORM_API int _heapmin(void);

// ---------------------------------------------------------------------------------------------------------
// Clocks: milliseconds and counter ticks since the process started. Sleep(0) only yields.

PLATFORM_API void WINAPI Sleep(DWORD dwMilliseconds);
PLATFORM_API DWORD WINAPI GetTickCount(void);
PLATFORM_API BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
PLATFORM_API BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);
// TRUE when the counter reads the same on every processor, so a thread need not keep to one processor to
// measure spans with it.
PLATFORM_API BOOL WINAPI IsPerformanceCounterConsistent(void);

// ---------------------------------------------------------------------------------------------------------
// Process and processors

typedef DWORD_PTR* PDWORD_PTR;

#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_ARCHITECTURE_ARM 5
#define PROCESSOR_ARCHITECTURE_AMD64 9
#define PROCESSOR_ARCHITECTURE_ARM64 12
#define PROCESSOR_ARCHITECTURE_UNKNOWN 0xFFFF

typedef struct _SYSTEM_INFO
{
    union
    {
        DWORD dwOemId;
        struct
        {
            WORD wProcessorArchitecture;
            WORD wReserved;
        };
    };
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask; // the first 64 processors
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
} SYSTEM_INFO, *LPSYSTEM_INFO;

// A pseudo handle meaning "this process"; its value is that of INVALID_HANDLE_VALUE.
PLATFORM_API HANDLE WINAPI GetCurrentProcess(void);
PLATFORM_API DWORD WINAPI GetCurrentProcessId(void);
PLATFORM_API void WINAPI GetSystemInfo(LPSYSTEM_INFO lpSystemInfo);
// Masks cover the first 64 processors.
PLATFORM_API BOOL WINAPI GetProcessAffinityMask(HANDLE hProcess, PDWORD_PTR lpProcessAffinityMask,
                                                PDWORD_PTR lpSystemAffinityMask);
// The calling thread (GetCurrentThread) or a thread handle; returns the previous mask, 0 on failure.
PLATFORM_API DWORD_PTR WINAPI SetThreadAffinityMask(HANDLE hThread, DWORD_PTR dwThreadAffinityMask);

// ---------------------------------------------------------------------------------------------------------
// System and file times. FILETIME counts 100 ns since 1601-01-01 UTC; SYSTEMTIME fields are checked and a
// date that does not exist fails.

PLATFORM_API void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime);
PLATFORM_API void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime);
PLATFORM_API void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime);
PLATFORM_API BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime);
PLATFORM_API BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);
// Both directions use the time zone's current offset from UTC, so they undo each other.
PLATFORM_API BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime);
PLATFORM_API BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime);
// -1, 0 or 1.
PLATFORM_API LONG WINAPI CompareFileTime(const FILETIME* lpFileTime1, const FILETIME* lpFileTime2);

// ---------------------------------------------------------------------------------------------------------
// Debug output: written to stderr when the environment variable ORN_DEBUG_OUTPUT is set and not empty.

PLATFORM_API void WINAPI OutputDebugStringA(LPCSTR lpOutputString);
