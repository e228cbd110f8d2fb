// The unhandled-exception filter over signal handlers. The handler turns the signal into an exception record
// and a context, records the call chain with the unwinder (which steps through the signal frame into the
// faulting code), and runs the filter. Up to the filter's call the handler only touches preallocated memory
// and async-signal-safe calls; a fault while it works (a broken stack under the unwinder, a fault in the
// filter) jumps back to the handler instead of recursing.
#include "crash/capture.h"
#include "crash/thread_setup.h"
#include "kernel/log.h"

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

namespace platform::crash {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];
// The filter runs on this stack after a fault and may do real work (format text, show a message box).
constexpr size_t kAltStackSize = size_t(1) << 20;
// Below a growing main stack the kernel keeps this much unmapped; a fault there is an overflow.
constexpr uintptr_t kStackGap = uintptr_t(1) << 20;
// Threads whose bounds are unknown: a fault this close below the stack pointer is an overflow.
constexpr uintptr_t kNearStackPointer = 64 * 1024;

std::mutex g_installLock;
bool g_installed = false; // under g_installLock
struct sigaction g_previousActions[kSignalCount];
std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_filter{nullptr};

// One fault at a time: the thread reporting owns the capture; others that fault meanwhile wait.
Capture g_capture;
std::atomic<bool> g_captureActive{false};
std::atomic<pid_t> g_owner{0};
sigjmp_buf g_jump;
volatile sig_atomic_t g_jumpArmed = 0;

// Read in the handler, so trivially constructed: no lazy initialisation on first use there.
struct ThreadCrashState
{
    bool prepared;
    uintptr_t stackLow; // 0 when unknown
    uintptr_t guardSize;
};
__attribute__((tls_model("initial-exec"))) thread_local ThreadCrashState t_state = {false, 0, 0};

// Owns the alternate stack of a thread and gives back the one it had when the thread ends.
struct AltStack
{
    void* memory = nullptr;
    size_t size = 0;
    stack_t previous{};
    ~AltStack()
    {
        if (!memory)
            return;
        // Ending the process from a filter runs this on the very stack: it is left to the system then.
        stack_t current{};
        if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_ONSTACK))
            return;
        previous.ss_flags &= SS_DISABLE;
        sigaltstack(&previous, nullptr);
        munmap(memory, size);
    }
};
thread_local AltStack t_altStack;

pid_t CurrentTid()
{
    return pid_t(syscall(SYS_gettid));
}

bool IsStackOverflow(uintptr_t address, uintptr_t sp)
{
    const uintptr_t page = 4096;
    if (t_state.stackLow != 0)
    {
        uintptr_t reach = t_state.guardSize > kStackGap ? t_state.guardSize : kStackGap;
        if (address < t_state.stackLow + page && address + reach >= t_state.stackLow)
            return true;
    }
    return address <= sp + 256 && address + kNearStackPointer >= sp;
}

#if defined(__x86_64__)

WORD ReadSegment(int which)
{
    WORD value = 0;
    switch (which)
    {
    case 0:
        asm volatile("mov %%ds, %0" : "=r"(value));
        break;
    case 1:
        asm volatile("mov %%es, %0" : "=r"(value));
        break;
    case 2:
        asm volatile("mov %%fs, %0" : "=r"(value));
        break;
    case 3:
        asm volatile("mov %%gs, %0" : "=r"(value));
        break;
    default:
        asm volatile("mov %%ss, %0" : "=r"(value));
        break;
    }
    return value;
}

void FillContext(CONTEXT& c, const ucontext_t* uc)
{
    const greg_t* g = uc->uc_mcontext.gregs;
    c.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER | CONTEXT_SEGMENTS;
    c.EFlags = DWORD(g[REG_EFL]);
    c.SegCs = WORD(g[REG_CSGSFS] & 0xFFFF);
    // The others are not saved in the signal frame; user code cannot change them, so they are read here.
    c.SegDs = ReadSegment(0);
    c.SegEs = ReadSegment(1);
    c.SegFs = ReadSegment(2);
    c.SegGs = ReadSegment(3);
    c.SegSs = ReadSegment(4);
    c.Rax = DWORD64(g[REG_RAX]);
    c.Rcx = DWORD64(g[REG_RCX]);
    c.Rdx = DWORD64(g[REG_RDX]);
    c.Rbx = DWORD64(g[REG_RBX]);
    c.Rsp = DWORD64(g[REG_RSP]);
    c.Rbp = DWORD64(g[REG_RBP]);
    c.Rsi = DWORD64(g[REG_RSI]);
    c.Rdi = DWORD64(g[REG_RDI]);
    c.R8 = DWORD64(g[REG_R8]);
    c.R9 = DWORD64(g[REG_R9]);
    c.R10 = DWORD64(g[REG_R10]);
    c.R11 = DWORD64(g[REG_R11]);
    c.R12 = DWORD64(g[REG_R12]);
    c.R13 = DWORD64(g[REG_R13]);
    c.R14 = DWORD64(g[REG_R14]);
    c.R15 = DWORD64(g[REG_R15]);
    c.Rip = DWORD64(g[REG_RIP]);
}

void WriteBackContext(ucontext_t* uc, const CONTEXT& c)
{
    greg_t* g = uc->uc_mcontext.gregs;
    g[REG_EFL] = greg_t(c.EFlags);
    g[REG_RAX] = greg_t(c.Rax);
    g[REG_RCX] = greg_t(c.Rcx);
    g[REG_RDX] = greg_t(c.Rdx);
    g[REG_RBX] = greg_t(c.Rbx);
    g[REG_RSP] = greg_t(c.Rsp);
    g[REG_RBP] = greg_t(c.Rbp);
    g[REG_RSI] = greg_t(c.Rsi);
    g[REG_RDI] = greg_t(c.Rdi);
    g[REG_R8] = greg_t(c.R8);
    g[REG_R9] = greg_t(c.R9);
    g[REG_R10] = greg_t(c.R10);
    g[REG_R11] = greg_t(c.R11);
    g[REG_R12] = greg_t(c.R12);
    g[REG_R13] = greg_t(c.R13);
    g[REG_R14] = greg_t(c.R14);
    g[REG_R15] = greg_t(c.R15);
    g[REG_RIP] = greg_t(c.Rip);
}

// ExceptionInformation[0] of an access violation, from the page fault's error code.
ULONG_PTR AccessKind(const ucontext_t* uc)
{
    const greg_t* g = uc->uc_mcontext.gregs;
    if (g[REG_TRAPNO] != 14)
        return 0;
    if (g[REG_ERR] & 0x10)
        return 8; // instruction fetch
    return (g[REG_ERR] & 0x2) ? 1 : 0;
}

#else

void FillContext(CONTEXT& c, const ucontext_t* uc)
{
    c = CONTEXT{};
    c.ContextFlags = CONTEXT_CONTROL;
#if defined(__aarch64__)
    c.Pc = DWORD64(uc->uc_mcontext.pc);
    c.Sp = DWORD64(uc->uc_mcontext.sp);
    c.Fp = DWORD64(uc->uc_mcontext.regs[29]);
#else
    (void)uc;
#endif
}

void WriteBackContext(ucontext_t* uc, const CONTEXT& c)
{
#if defined(__aarch64__)
    uc->uc_mcontext.pc = c.Pc;
    uc->uc_mcontext.sp = c.Sp;
    uc->uc_mcontext.regs[29] = c.Fp;
#else
    (void)uc;
    (void)c;
#endif
}

ULONG_PTR AccessKind(const ucontext_t*)
{
    return 0;
}

#endif

DWORD FloatingPointCode(int code)
{
    switch (code)
    {
    case FPE_INTDIV:
        return EXCEPTION_INT_DIVIDE_BY_ZERO;
    case FPE_INTOVF:
        return EXCEPTION_INT_OVERFLOW;
    case FPE_FLTDIV:
        return EXCEPTION_FLT_DIVIDE_BY_ZERO;
    case FPE_FLTOVF:
        return EXCEPTION_FLT_OVERFLOW;
    case FPE_FLTUND:
        return EXCEPTION_FLT_UNDERFLOW;
    case FPE_FLTRES:
        return EXCEPTION_FLT_INEXACT_RESULT;
    case FPE_FLTSUB:
        return EXCEPTION_ARRAY_BOUNDS_EXCEEDED;
    default:
        return EXCEPTION_FLT_INVALID_OPERATION;
    }
}

void FillRecord(EXCEPTION_RECORD& r, int sig, const siginfo_t* info, const ucontext_t* uc, uintptr_t pc,
                uintptr_t sp)
{
    std::memset(&r, 0, sizeof r);
    r.ExceptionAddress = reinterpret_cast<PVOID>(pc);
    const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    switch (sig)
    {
    case SIGSEGV:
        r.NumberParameters = 2;
        r.ExceptionInformation[0] = AccessKind(uc);
        // A general-protection fault (a non-canonical address, for one) reports no address.
        r.ExceptionInformation[1] = info->si_code == SI_KERNEL ? ~ULONG_PTR(0) : address;
        r.ExceptionCode =
            (info->si_code == SEGV_MAPERR || info->si_code == SEGV_ACCERR) && IsStackOverflow(address, sp)
                ? EXCEPTION_STACK_OVERFLOW
                : EXCEPTION_ACCESS_VIOLATION;
        break;
    case SIGBUS:
        if (info->si_code == BUS_ADRALN)
            r.ExceptionCode = EXCEPTION_DATATYPE_MISALIGNMENT;
        else
        {
            r.ExceptionCode = EXCEPTION_IN_PAGE_ERROR;
            r.NumberParameters = 3;
            r.ExceptionInformation[0] = AccessKind(uc);
            r.ExceptionInformation[1] = address;
            r.ExceptionInformation[2] = 0xC0000185; // an I/O device error behind the mapped page
        }
        break;
    case SIGFPE:
        r.ExceptionCode = FloatingPointCode(info->si_code);
        break;
    case SIGILL:
        r.ExceptionCode = info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG
                              ? EXCEPTION_PRIV_INSTRUCTION
                              : EXCEPTION_ILLEGAL_INSTRUCTION;
        break;
    default:
        r.ExceptionCode = EXCEPTION_ABORT;
        r.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
        break;
    }
}

struct CollectState
{
    uintptr_t faultPc;
    bool started;
};

// Frames above the fault (the handler's own) are skipped; the signal frame's successor is the faulting one.
_Unwind_Reason_Code CollectFrame(_Unwind_Context* context, void* arg)
{
    auto* state = static_cast<CollectState*>(arg);
    int beforeInstruction = 0;
    uintptr_t ip = _Unwind_GetIPInfo(context, &beforeInstruction);
    if (!state->started)
    {
        if (ip != state->faultPc)
            return _URC_NO_REASON;
        state->started = true;
    }
    if (g_capture.count >= kMaxFrames)
        return _URC_END_OF_STACK;
    g_capture.ip[g_capture.count] = ip;
    g_capture.cfa[g_capture.count] = _Unwind_GetCFA(context);
    ++g_capture.count;
    return _URC_NO_REASON;
}

_Unwind_Reason_Code StopAtOnce(_Unwind_Context*, void*)
{
    return _URC_END_OF_STACK;
}

// The signal's own handling: for a fault the process ends by the signal (a core dump where enabled).
void TakeDefaultAction(int sig)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

void OnFault(int sig, siginfo_t* info, void* raw)
{
    const int savedErrno = errno;
    auto* uc = static_cast<ucontext_t*>(raw);
    const pid_t self = CurrentTid();
    if (g_owner.load() == self)
    {
        if (g_jumpArmed)
        {
            g_jumpArmed = 0;
            siglongjmp(g_jump, 1);
        }
        TakeDefaultAction(sig);
        return;
    }
    pid_t none = 0;
    while (!g_owner.compare_exchange_weak(none, self))
    {
        none = 0;
        const timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }

    FillContext(g_capture.context, uc);
    const uintptr_t pc = ContextPc(g_capture.context);
    const uintptr_t sp = ContextSp(g_capture.context);
    FillRecord(g_capture.record, sig, info, uc, pc, sp);
    g_capture.pointers.ExceptionRecord = &g_capture.record;
    g_capture.pointers.ContextRecord = &g_capture.context;

    g_capture.count = 0;
    CollectState state{pc, false};
    if (sigsetjmp(g_jump, 1) == 0)
    {
        g_jumpArmed = 1;
        _Unwind_Backtrace(&CollectFrame, &state);
    }
    g_jumpArmed = 0;
    if (g_capture.count == 0)
    {
        g_capture.ip[0] = pc;
        g_capture.cfa[0] = sp;
        g_capture.count = 1;
    }

    volatile LONG result = EXCEPTION_CONTINUE_SEARCH;
    if (LPTOP_LEVEL_EXCEPTION_FILTER filter = g_filter.load())
    {
        g_captureActive = true;
        if (sigsetjmp(g_jump, 1) == 0)
        {
            g_jumpArmed = 1;
            result = filter(&g_capture.pointers);
        }
        else
            result = EXCEPTION_CONTINUE_SEARCH; // the filter faulted
        g_jumpArmed = 0;
        g_captureActive = false;
    }

    if (result == EXCEPTION_EXECUTE_HANDLER)
        _exit(int(g_capture.record.ExceptionCode));
    if (result == EXCEPTION_CONTINUE_EXECUTION &&
        !(g_capture.record.ExceptionFlags & EXCEPTION_NONCONTINUABLE))
    {
        WriteBackContext(uc, g_capture.context);
        g_owner.store(0);
        errno = savedErrno;
        return;
    }
    TakeDefaultAction(sig);
    // A fault comes again on return, now with the default action.
    g_owner.store(0);
    errno = savedErrno;
}

void InstallHandlers()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = &OnFault;
    // SA_NODEFER: a fault inside the filter reaches the handler, which jumps back out of the filter.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &action, &g_previousActions[i]);
}

void RestoreHandlers()
{
    for (size_t i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &g_previousActions[i], nullptr);
}

// The main thread gets its alternate stack when the layer is loaded.
struct MainThreadSetup
{
    MainThreadSetup()
    {
        if (CurrentTid() == getpid())
            PrepareThreadForCrashes();
    }
};
const MainThreadSetup g_mainThreadSetup;

} // namespace

const Capture* ActiveCapture()
{
    return g_captureActive.load() ? &g_capture : nullptr;
}

void PrepareThreadForCrashes()
{
    if (t_state.prepared)
        return;
    t_state.prepared = true;

    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0)
    {
        void* low = nullptr;
        size_t size = 0;
        size_t guard = 0;
        if (pthread_attr_getstack(&attr, &low, &size) == 0)
            t_state.stackLow = reinterpret_cast<uintptr_t>(low);
        if (pthread_attr_getguardsize(&attr, &guard) == 0)
            t_state.guardSize = guard;
        pthread_attr_destroy(&attr);
    }

    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t total = kAltStackSize + page;
    void* memory = mmap(nullptr, total, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED)
    {
        LogError("crash handling: no alternate signal stack for thread %d (%s)", int(CurrentTid()),
                 strerror(errno));
        return;
    }
    mprotect(memory, page, PROT_NONE); // an overflow of the handler's stack faults instead of running on
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(memory) + page;
    stack.ss_size = kAltStackSize;
    AltStack& owner = t_altStack;
    if (sigaltstack(&stack, &owner.previous) != 0)
    {
        LogError("crash handling: sigaltstack refused (%s)", strerror(errno));
        munmap(memory, total);
        return;
    }
    owner.memory = memory;
    owner.size = total;
}

} // namespace platform::crash

using namespace platform::crash;

LPTOP_LEVEL_EXCEPTION_FILTER WINAPI
SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER lpTopLevelExceptionFilter)
{
    std::lock_guard<std::mutex> guard(g_installLock);
    LPTOP_LEVEL_EXCEPTION_FILTER previous = g_filter.exchange(lpTopLevelExceptionFilter);
    if (lpTopLevelExceptionFilter && !g_installed)
    {
        PrepareThreadForCrashes();
        // The unwinder sets itself up on first use; that must not happen inside the handler.
        _Unwind_Backtrace(&StopAtOnce, nullptr);
        InstallHandlers();
        g_installed = true;
    }
    else if (!lpTopLevelExceptionFilter && g_installed)
    {
        RestoreHandlers();
        g_installed = false;
    }
    return previous;
}
