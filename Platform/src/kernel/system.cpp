// The process, the processors and debug output.
#include "kernel/thread.h"
#include "platform/kernel.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <sched.h>
#include <unistd.h>

using namespace platform;

namespace {

// The processors the system has online, the first 64.
DWORD_PTR SystemMask()
{
    // sysconf returns -1 when it cannot answer; the clamp below then still names processor 0.
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    if (count < 1)
        count = 1;
    // The shift is only taken for counts 1 to 63, where it fits the 64-bit type. With 4 processors
    // it gives (1 << 4) - 1 = 0xF, and 64 or more processors set every bit.
    return count >= 64 ? ~DWORD_PTR(0) : (DWORD_PTR(1) << count) - 1;
}

} // namespace

HANDLE WINAPI GetCurrentProcess(void)
{
    return kCurrentProcessPseudoHandle;
}

DWORD WINAPI GetCurrentProcessId(void)
{
    return DWORD(getpid());
}

void WINAPI GetSystemInfo(LPSYSTEM_INFO lpSystemInfo)
{
    // Value-initialised, so fields that no branch sets, such as the processor type on arm64, read
    // zero.
    SYSTEM_INFO info{};
#if defined(__x86_64__)
    info.wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    info.dwProcessorType = 8664;
#elif defined(__aarch64__)
    info.wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM64;
#elif defined(__i386__)
    info.wProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
    info.dwProcessorType = 586;
#else
    info.wProcessorArchitecture = PROCESSOR_ARCHITECTURE_UNKNOWN;
#endif
    long page = sysconf(_SC_PAGESIZE);
    // Falls back to 4096 when the system cannot report its page size.
    info.dwPageSize = DWORD(page > 0 ? page : 4096);
    info.lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(uintptr_t(0x10000));
    info.lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(uintptr_t(0x7FFFFFFEFFFF));
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    // Uses the same clamp as SystemMask, so the count and the active mask agree when sysconf
    // fails.
    info.dwNumberOfProcessors = DWORD(count > 0 ? count : 1);
    info.dwActiveProcessorMask = SystemMask();
    info.dwAllocationGranularity = 65536;
    *lpSystemInfo = info;
}

BOOL WINAPI GetProcessAffinityMask(HANDLE hProcess, PDWORD_PTR lpProcessAffinityMask,
                                   PDWORD_PTR lpSystemAffinityMask)
{
    if (hProcess != kCurrentProcessPseudoHandle)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!lpProcessAffinityMask || !lpSystemAffinityMask)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The system keeps masks per thread only; the one the process started with stands for the process.
    DWORD_PTR mask = ProcessAffinityMask();
    // Zero means the load-time read failed or named none of the first 64 processors. On success
    // the system mask is widened by the process mask so that it always contains it.
    if (mask == 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpProcessAffinityMask = mask;
    *lpSystemAffinityMask = SystemMask() | mask;
    return TRUE;
}

void WINAPI OutputDebugStringA(LPCSTR lpOutputString)
{
    if (!lpOutputString)
        return;
    // Output stays silent unless this variable is set to a non-empty value.
    const char* wanted = getenv("ORN_DEBUG_OUTPUT");
    if (!wanted || !*wanted)
        return;
    // Straight to the descriptor: the crash handler writes its banner from a signal handler.
    const char* p = lpOutputString;
    size_t left = strlen(p);
    // A write can take fewer bytes than asked. The loop moves past what was taken, retries after a
    // signal interrupts it, and gives up on any other error or a zero return.
    while (left > 0)
    {
        ssize_t n = write(STDERR_FILENO, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        p += n;
        left -= size_t(n);
    }
}

int _heapmin(void)
{
    // Returns 0 whatever malloc_trim reports; the trim asks the C library to hand free heap memory
    // back to the system.
    malloc_trim(0);
    return 0;
}
