// Started by the crash tests: installs a report filter, then faults as its argument says.
//   segv, divide, abort, overflow, illegal     a fault on the main thread
//   thread-segv, thread-overflow               the same on a thread the layer starts
//   continue                                   the filter makes the page readable and continues
//   search                                     the filter returns EXCEPTION_CONTINUE_SEARCH
//   nested                                     the filter itself faults
// The report goes to standard output, one "key=value" line at a time, built the way the game's reporter
// builds its own: symbols of the modules from the tool-help list, then a stack walk from the context.
#include "platform/crash.h"
#include "platform/files.h"
#include "platform/kernel.h"
#include "platform/process.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__clang__)
// noinline keeps each crash function as a frame of its own, so the report can name it as the
// fault's function. no_sanitize("undefined") lets the bad write and the division by zero reach the
// hardware fault instead of a sanitizer report.
#define CRASH_FUNCTION __attribute__((noinline, no_sanitize("undefined")))
#else
// GCC also gets noclone, so a cloned copy cannot carry the fault under another symbol name.
#define CRASH_FUNCTION __attribute__((noinline, noclone, no_sanitize("undefined")))
#endif

namespace {

// Set once from argv[1] in main; the filter and ThreadMain read it to pick their behaviour.
std::string g_mode;
// The pointer is volatile, so every write through it loads the address 0x10 at run time. The
// access violation test expects this address in the info line.
int* volatile g_bad = reinterpret_cast<int*>(uintptr_t(0x10));
// Volatile, so the division in CrashByDivide has to be carried out at run time rather than folded
// at compile time.
volatile int g_zero = 0;
// Volatile, so the comparison in Recurse stays in the code and the recursion cannot be proven
// endless and removed.
volatile int g_depthLimit = -1;        // never reached: the stack ends first
char* volatile g_closedPage = nullptr; // stored before the fault, which a plain global need not be

void Out(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a static buffer and writes straight to the output descriptor, without stdio
// buffering. vsnprintf returns the untruncated length, so a 2000-character line is written as the
// 1023 bytes that fit before the terminator.
void Out(const char* format, ...)
{
    static char line[1024];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > 0)
        (void)!write(STDOUT_FILENO, line, size_t(n) < sizeof line ? size_t(n) : sizeof line - 1);
}

// Returns the text after the last backslash of the module's path. When there is no backslash,
// rfind gives npos, and npos + 1 is 0, so the whole path is returned.
std::string BaseName(HMODULE module)
{
    char path[4096];
    DWORD n = GetModuleFileNameA(module, path, sizeof path);
    std::string name(path, n);
    return name.substr(name.rfind('\\') + 1);
}

// Looks up the tool-help functions by name in KERNEL32.DLL, takes a snapshot of this process's
// modules and loads each one into the symbol engine, with the module handle as its base. It prints
// toolhelp=missing if any lookup fails, and otherwise prints the number of modules loaded.
void LoadModules(HANDLE process)
{
    HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
    auto snapshotOf =
        reinterpret_cast<HANDLE(WINAPI*)(DWORD, DWORD)>(GetProcAddress(kernel, "CreateToolhelp32Snapshot"));
    auto first =
        reinterpret_cast<BOOL(WINAPI*)(HANDLE, LPMODULEENTRY32)>(GetProcAddress(kernel, "Module32First"));
    auto next =
        reinterpret_cast<BOOL(WINAPI*)(HANDLE, LPMODULEENTRY32)>(GetProcAddress(kernel, "Module32Next"));
    if (!snapshotOf || !first || !next)
    {
        Out("toolhelp=missing\n");
        return;
    }
    HANDLE snapshot = snapshotOf(TH32CS_SNAPMODULE, GetCurrentProcessId());
    MODULEENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int loaded = 0;
    for (BOOL more = first(snapshot, &entry); more; more = next(snapshot, &entry))
    {
        char path[4096];
        GetModuleFileNameA(entry.hModule, path, sizeof path);
        // SymLoadModule returns 0 without an error for a module that is already loaded. Clearing
        // the error first keeps such a module out of the load-failed lines, which the tests
        // require to be absent.
        SetLastError(0);
        if (SymLoadModule(process, nullptr, path, nullptr, reinterpret_cast<DWORD_PTR>(entry.hModule), 0))
            ++loaded;
        else if (GetLastError() != 0)
            Out("load-failed=%s\n", path);
    }
    CloseHandle(snapshot);
    Out("modules=%d\n", loaded);
}

// The engine writes the name past the end of IMAGEHLP_SYMBOL, into the 512 extra bytes of storage
// that MaxNameLength tells it about. It prints "key=name+displacement" only when the address
// resolves.
void Symbolize(HANDLE process, DWORD_PTR address, const char* key)
{
    alignas(IMAGEHLP_SYMBOL) char storage[sizeof(IMAGEHLP_SYMBOL) + 512];
    auto* symbol = reinterpret_cast<IMAGEHLP_SYMBOL*>(storage);
    symbol->SizeOfStruct = sizeof(IMAGEHLP_SYMBOL);
    symbol->MaxNameLength = 512;
    DWORD_PTR displacement = 0;
    if (SymGetSymFromAddr(process, address, &displacement, symbol))
        Out("%s=%s+%llu\n", key, symbol->Name, static_cast<unsigned long long>(displacement));
}

// The "filter" line comes first, so the tests can count how often the filter ran, even when it
// faults itself in nested mode.
LONG WINAPI Report(EXCEPTION_POINTERS* pointers)
{
    Out("filter\n");
    if (g_mode == "nested")
        *g_bad = 2;
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    const CONTEXT* context = pointers->ContextRecord;
    // ExceptionInformation[1] is the faulting address. Only a fault on the closed page is
    // repaired: the page is opened and execution resumes, so the write in main is retried and
    // succeeds.
    if (g_mode == "continue" && record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION &&
        record->ExceptionInformation[1] == reinterpret_cast<ULONG_PTR>(g_closedPage))
    {
        mprotect(g_closedPage, size_t(sysconf(_SC_PAGESIZE)), PROT_READ | PROT_WRITE);
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    // Declines the fault, and the tests expect the process to die by SIGSEGV.
    if (g_mode == "search")
        return EXCEPTION_CONTINUE_SEARCH;

    if (record->ExceptionCode == EXCEPTION_STACK_OVERFLOW)
        Out("overflow-banner\n");
    Out("code=%08X\n", unsigned(record->ExceptionCode));
    Out("address=%llx\n",
        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(record->ExceptionAddress)));
    // For the write in CrashByWrite, the tests expect "1 10": the first value 1 and the address
    // 0x10.
    if (record->NumberParameters >= 2)
        Out("info=%llu %llx\n", static_cast<unsigned long long>(record->ExceptionInformation[0]),
            static_cast<unsigned long long>(record->ExceptionInformation[1]));
#if defined(__x86_64__)
    // The tests check that the text after "RIP=" equals the address line; both use %llx.
    Out("registers=RIP=%llx RSP=%llx RBP=%llx RAX=%llx R15=%llx EFL=%08X CS=%04X SS=%04X\n",
        static_cast<unsigned long long>(context->Rip), static_cast<unsigned long long>(context->Rsp),
        static_cast<unsigned long long>(context->Rbp), static_cast<unsigned long long>(context->Rax),
        static_cast<unsigned long long>(context->R15), unsigned(context->EFlags), unsigned(context->SegCs),
        unsigned(context->SegSs));
#endif

    // The process id, cast to a handle, is the key the engine is started with. With FALSE, no
    // modules are loaded at start, so symbols come only from LoadModules.
    HANDLE process = reinterpret_cast<HANDLE>(uintptr_t(GetCurrentProcessId()));
    // SYMOPT_LOAD_LINES is needed for SymGetLineFromAddr to succeed; without it, the lookup fails.
    SymSetOptions(SymGetOptions() | SYMOPT_DEFERRED_LOADS | SYMOPT_LOAD_LINES);
    if (!SymInitialize(process, nullptr, FALSE))
        Out("init-failed\n");
    LoadModules(process);

    const DWORD_PTR address = reinterpret_cast<DWORD_PTR>(record->ExceptionAddress);
    DWORD_PTR base = SymGetModuleBase(process, address);
    // A base of 0 means the address lies in no loaded module.
    Out("module=%s\n", base ? BaseName(reinterpret_cast<HMODULE>(base)).c_str() : "<UNKNOWN>");
    Symbolize(process, address, "pos");
    IMAGEHLP_LINE line{};
    line.SizeOfStruct = sizeof line;
    DWORD lineDisplacement = 0;
    if (SymGetLineFromAddr(process, address, &lineDisplacement, &line))
        Out("source=%s:%u\n", line.FileName, unsigned(line.LineNumber));

    // The walk is seeded from the registers that were saved at the fault.
    STACKFRAME frame{};
#if defined(__x86_64__)
    frame.AddrPC.Offset = context->Rip;
    frame.AddrStack.Offset = context->Rsp;
    frame.AddrFrame.Offset = context->Rbp;
    const DWORD machine = IMAGE_FILE_MACHINE_AMD64;
#else
    frame.AddrPC.Offset = context->Pc;
    frame.AddrStack.Offset = context->Sp;
    frame.AddrFrame.Offset = context->Fp;
    const DWORD machine = IMAGE_FILE_MACHINE_ARM64;
#endif
    frame.AddrPC.Mode = frame.AddrStack.Mode = frame.AddrFrame.Mode = AddrModeFlat;
    int frames = 0;
    // At most 64 frames are walked, so a frame chain that loops cannot keep the filter running
    // forever.
    while (frames < 64 &&
           StackWalk(machine, process, GetCurrentThread(), &frame, const_cast<CONTEXT*>(context),
                     ReadProcessMemory, SymFunctionTableAccess, SymGetModuleBase, nullptr))
    {
        // The walk stops at a zero frame pointer or at a return address that lies outside every
        // loaded module.
        if (frame.AddrFrame.Offset == 0 || !SymGetModuleBase(process, frame.AddrPC.Offset))
            break;
        // A caller's address is a return address: the call lies just before it.
        Symbolize(process, frame.AddrPC.Offset - (frames ? 1 : 0), "frame");
        ++frames;
    }
    Out("frames=%d\n", frames);
    SymCleanup(process);
    // Ends the process. The tests expect the exit code to be the code's low byte: 0x05 for
    // C0000005.
    return EXCEPTION_EXECUTE_HANDLER;
}

// Prints the line of the write that follows, so the tests can compare it with the source line the
// report gives.
CRASH_FUNCTION void CrashByWrite()
{
    Out("expect-line=%d\n", __LINE__ + 1);
    *g_bad = 1;
}

CRASH_FUNCTION int CrashByDivide()
{
    return 7 / g_zero;
}

// Each frame holds 1 KiB of padding. pad[0] is read after the recursive call, so the call cannot
// become a tail call, and every frame stays on the stack until the stack runs out.
CRASH_FUNCTION int Recurse(int depth)
{
    volatile char pad[1024];
    pad[0] = char(depth);
    if (depth == g_depthLimit)
        return 0;
    return Recurse(depth + 1) + pad[0];
}

CRASH_FUNCTION void CrashByIllegalInstruction()
{
    __builtin_trap();
}

// Body of the layer-started thread for the two thread modes: thread-segv writes through the bad
// pointer, and any other mode recurses.
DWORD WINAPI ThreadMain(LPVOID)
{
    if (g_mode == "thread-segv")
        CrashByWrite();
    else
        Recurse(0);
    return 0;
}

} // namespace

// Exits with 64 on a wrong argument count, with 65 if a filter was already installed, and with 66
// when the mode is unknown or its fault did not end the process.
int main(int argc, char** argv)
{
    if (argc != 2)
        return 64;
    g_mode = argv[1];
    // Turns core dumps off, so the modes that die by signal leave no core file behind.
    const rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (SetUnhandledExceptionFilter(&Report) != nullptr)
        return 65;

    if (g_mode == "segv" || g_mode == "search" || g_mode == "nested")
        CrashByWrite();
    else if (g_mode == "divide")
        Out("result=%d\n", CrashByDivide());
    else if (g_mode == "abort")
        abort();
    else if (g_mode == "overflow")
        Out("result=%d\n", Recurse(0));
    else if (g_mode == "illegal")
        CrashByIllegalInstruction();
    else if (g_mode == "thread-segv" || g_mode == "thread-overflow")
    {
        // Waits with no limit; the fault on the thread is what ends the process.
        HANDLE thread = CreateThread(nullptr, 0, &ThreadMain, nullptr, 0, nullptr);
        WaitForSingleObject(thread, INFINITE);
    }
    else if (g_mode == "continue")
    {
        const long page = sysconf(_SC_PAGESIZE);
        // An anonymous page with no access, so the write below faults until the filter opens the
        // page.
        g_closedPage =
            static_cast<char*>(mmap(nullptr, size_t(page), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        volatile char* p = g_closedPage;
        p[0] = 5;
        // Prints continued=5 only if the retried write went through.
        Out("continued=%d\n", p[0]);
        return 0;
    }
    return 66;
}
