/*
 * Reports a fault that no handler of the game caught. InstallCrashFilter puts CrashTopFilter in
 * force as the unhandled-exception filter; the filter starts the symbol engine, calls the stored
 * callback (ShowFatalError through InstallCrashHook) and stops the engine again. ShowFatalError
 * has BuildFatalErrorText put the headline, the fault lines, the register block and the stack
 * lines into g_message, then shows them in a message box. The formatting functions write into
 * shared static buffers and keep the stack walk in g_stackFrame. So FormatFirstStackFrame must
 * come before the FormatNextStackFrame calls, and each returned text must be used before the next
 * call.
 */
#include "frame/CrashReport.h"

#include "VQTexts.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

const char kOverflowBanner[] = "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n";

// The size of one formatted section: the fault lines, the register block or a single stack line.
constexpr size_t kTextSize = 1024;
// The room for the symbol name behind the fixed header; MaxNameLength is set to it so the engine
// writes no further.
constexpr DWORD kSymbolNameSize = 488;
// A name longer than this, less what the block holds already, is cut at the buffer's end.
constexpr long kSymbolNameRoom = 718;
// Works like kSymbolNameRoom, for the source file name.
constexpr long kFileNameRoom = 714;

#if defined(__x86_64__)
// The machine type StackWalk is given, chosen by the target the code is built for.
constexpr DWORD kMachine = IMAGE_FILE_MACHINE_AMD64;
#elif defined(__aarch64__)
constexpr DWORD kMachine = IMAGE_FILE_MACHINE_ARM64;
#else
constexpr DWORD kMachine = IMAGE_FILE_MACHINE_I386;
#endif

CRASH_CALLBACK g_callback = nullptr;
// g_filterInstalled, not g_previousFilter, tells whether CrashTopFilter is in force, because the
// filter it replaced may itself be NULL.
LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = nullptr;
bool g_filterInstalled = false;
// Makes StartSymbols and StopSymbols do nothing when the engine is already in the wanted state.
bool g_symbolsStarted = false;

// The walk's state between the first stack line and the following ones.
STACKFRAME g_stackFrame;
// Shared by the formatting functions: each result is consumed before the next call.
char g_text[kTextSize];
// IMAGEHLP_SYMBOL ends in a one-byte name array; the union puts kSymbolNameSize more bytes behind
// it, and the name the engine writes runs into them.
union
{
    IMAGEHLP_SYMBOL header;
    char bytes[sizeof(IMAGEHLP_SYMBOL) + kSymbolNameSize];
} g_symbol;
IMAGEHLP_LINE g_line;
// The whole report is kept static rather than on the stack, which matters when the fault is a
// stack overflow.
char g_message[FATAL_ERROR_TEXT_SIZE];

// The symbol functions all take the process id in the place of the process handle.
HANDLE SymbolProcess()
{
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(GetCurrentProcessId()));
}

// Appends to a fixed buffer and cuts what does not fit; the text is always terminated.
class TextWriter
{
public:
    // The buffer is emptied at once, so a writer that appends nothing still leaves a terminated
    // string; size must be at least 1.
    TextWriter(char* buffer, size_t size) : m_buffer(buffer), m_size(size) { m_buffer[0] = '\0'; }

    void Append(const char* text)
    {
        if (!text)
            return;
        // One byte is kept for the NUL; e.g. with size 8 and 5 bytes used, room is 2, so a
        // 4-character text keeps 2 characters and sets m_full.
        const size_t room = m_size - 1 - m_length;
        size_t n = std::strlen(text);
        if (n > room)
        {
            n = room;
            m_full = true;
        }
        std::memcpy(m_buffer + m_length, text, n);
        m_length += n;
        m_buffer[m_length] = '\0';
    }

    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, format);
        // vsnprintf gets all the remaining bytes, NUL included, and returns the length the whole
        // text would need. A result at or past that space means the text was cut, so the length
        // moves to the last byte, where vsnprintf put the NUL.
        const int n = std::vsnprintf(m_buffer + m_length, m_size - m_length, format, args);
        va_end(args);
        // An encoding error leaves the length where it was and terminates the text there again.
        if (n < 0)
        {
            m_buffer[m_length] = '\0';
            return;
        }
        if (static_cast<size_t>(n) >= m_size - m_length)
        {
            m_length = m_size - 1;
            m_full = true;
        }
        else
        {
            m_length += static_cast<size_t>(n);
        }
    }

    // The line and its line feed, whole or not at all.
    bool AppendLine(const char* line)
    {
        const size_t n = std::strlen(line);
        // n + 1 counts the line feed. Once the text is full, every later line is refused too, so a
        // section never ends on a cut line.
        if (m_full || n + 1 > m_size - 1 - m_length)
        {
            m_full = true;
            return false;
        }
        std::memcpy(m_buffer + m_length, line, n);
        m_length += n;
        m_buffer[m_length++] = '\n';
        m_buffer[m_length] = '\0';
        return true;
    }

    size_t Length() const { return m_length; }
    bool Full() const { return m_full; }

private:
    char* m_buffer;
    size_t m_size;
    size_t m_length = 0;
    bool m_full = false;
};

bool CanRead(const void* p, size_t size)
{
    return p && !IsBadReadPtr(p, size);
}

// The record, its exception record and its context can be read.
bool CanReadPointers(const EXCEPTION_POINTERS* pointers)
{
    return CanRead(pointers, sizeof *pointers) &&
           CanRead(pointers->ExceptionRecord, sizeof(EXCEPTION_RECORD)) &&
           CanRead(pointers->ContextRecord, sizeof(CONTEXT));
}

// Only the x86-64 context has a code segment; on other targets the address and stack lines show
// 0000.
unsigned CodeSegment(const CONTEXT* context)
{
#if defined(__x86_64__)
    return context->SegCs;
#else
    (void)context;
    return 0;
#endif
}

// ModuleBaseName leaves an empty string when the name cannot be read, so nothing is appended then.
void AppendModuleName(TextWriter& text, HMODULE module)
{
    char name[MAX_PATH];
    ModuleBaseName(SymbolProcess(), module, name, sizeof name);
    text.Append(name);
}

struct Uninstaller
{
    ~Uninstaller() { InstallCrashFilter(nullptr); }
};
// The run-time's exit processing gives the filter in force before the game back.
Uninstaller g_uninstaller;

} // namespace

BOOL InstallCrashHook()
{
    return InstallCrashFilter(ShowFatalError);
}

// A second installation only swaps g_callback; SetUnhandledExceptionFilter runs just once, so
// g_previousFilter keeps the filter from before the first installation.
BOOL InstallCrashFilter(CRASH_CALLBACK callback)
{
    // Removal restores the earlier filter only when ours was put in; otherwise it just clears the
    // state and returns TRUE.
    if (!callback)
    {
        if (g_filterInstalled)
        {
            SetUnhandledExceptionFilter(g_previousFilter);
            g_filterInstalled = false;
        }
        g_previousFilter = nullptr;
        g_callback = nullptr;
        return TRUE;
    }
    if (IsBadCodePtr(reinterpret_cast<FARPROC>(callback)))
        return FALSE;
    g_callback = callback;
    if (!g_filterInstalled)
    {
        g_previousFilter = SetUnhandledExceptionFilter(CrashTopFilter);
        g_filterInstalled = true;
    }
    return TRUE;
}

LONG WINAPI CrashTopFilter(EXCEPTION_POINTERS* pointers)
{
    // The overflow notice goes to the debugger output before the symbol engine and the callback
    // run.
    if (CanReadPointers(pointers) && pointers->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW)
    {
        OutputDebugStringA(kOverflowBanner);
        OutputDebugStringA("EXCEPTION_STACK_OVERFLOW occurred\n");
        OutputDebugStringA(kOverflowBanner);
    }
    // The callback is read once into a local, so the check and the call use the same value.
    const CRASH_CALLBACK callback = g_callback;
    if (!callback)
        return EXCEPTION_CONTINUE_SEARCH;
    // A fault inside the callback ends the filter as a continued search: the system's handling takes over.
    StartSymbols();
    // If the callback's code cannot be read, the engine is still started and stopped and the
    // search continues.
    LONG result = EXCEPTION_CONTINUE_SEARCH;
    if (!IsBadCodePtr(reinterpret_cast<FARPROC>(callback)))
        result = callback(pointers);
    StopSymbols();
    return result;
}

size_t BuildFatalErrorText(EXCEPTION_POINTERS* pointers, char* buffer, size_t size)
{
    // A null or empty buffer gets nothing, not even a NUL.
    if (!buffer || size == 0)
        return 0;
    TextWriter text(buffer, size);
    // Append skips NULL, so an unreadable record still gives all three headings, with empty
    // sections under them.
    text.Append(kCrashHeadline);
    text.Append("\n\n");
    text.Append(kFaultHeading);
    text.Append("\n");
    text.Append(FormatFaultText(pointers));
    text.Append("\n");

    text.Append("\n");
    text.Append(kRegisterHeading);
    text.Append("\n");
    text.Append(FormatRegisters(pointers));
    text.Append("\n");

    text.Append("\n");
    text.Append(kStackHeading);
    text.Append("\n");
    // A deep stack (after an overflow, thousands of frames) stops where the text is full, on a whole line.
    for (const char* line = FormatFirstStackFrame(pointers); line && !text.Full();
         line = FormatNextStackFrame(pointers))
    {
        // FormatNextStackFrame returns NULL when the walk ends or a frame lies outside every known
        // module, and that also ends the loop.
        if (!text.AppendLine(line))
            break;
    }
    return text.Length();
}

LONG WINAPI ShowFatalError(EXCEPTION_POINTERS* pointers)
{
    BuildFatalErrorText(pointers, g_message, sizeof g_message);
    // ShowCursor keeps a display counter; calling it until the count is no longer negative shows
    // the cursor, however many times the game hid it.
    while (ShowCursor(TRUE) < 0)
    {}
    MessageBoxA(nullptr, g_message, kCrashTitle, MB_TOPMOST | MB_TASKMODAL | MB_ICONERROR);
    return EXCEPTION_EXECUTE_HANDLER;
}

const char* FormatFaultText(EXCEPTION_POINTERS* pointers)
{
    if (!CanReadPointers(pointers))
        return nullptr;
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    const CONTEXT* context = pointers->ContextRecord;
    const HANDLE process = SymbolProcess();
    TextWriter text(g_text, sizeof g_text);

    text.Append(" - app : ");
    AppendModuleName(text, nullptr);

    text.Append("\n - type : ");
    // A code with no known name is looked up in NTDLL.DLL's message table; if that fails too, the
    // type line stays empty.
    if (const char* name = ExceptionCodeName(record->ExceptionCode))
    {
        text.Append(name);
    }
    else
    {
        char message[512];
        if (FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                           GetModuleHandleA("NTDLL.DLL"), record->ExceptionCode, 0, message, sizeof message,
                           nullptr) != 0)
            text.Append(message);
    }

    const DWORD_PTR address = reinterpret_cast<DWORD_PTR>(record->ExceptionAddress);
    text.Append("\n - module : ");
    // SymGetModuleBase maps the fault address to the base of the module that holds it, and that
    // base is also the module handle ModuleBaseName takes.
    if (const DWORD_PTR base = SymGetModuleBase(process, address))
        AppendModuleName(text, reinterpret_cast<HMODULE>(base));
    else
        text.Append("<UNKNOWN>");

    // The segment is printed as four hex digits and the address as sixteen.
    text.Format("\n - address : %04X:%016llX", CodeSegment(context),
                static_cast<unsigned long long>(address));

    IMAGEHLP_SYMBOL* symbol = &g_symbol.header;
    // The block is cleared on each call so no name from an earlier lookup remains. SizeOfStruct
    // counts only the header, while MaxNameLength tells the engine how far the name may run.
    std::memset(&g_symbol, 0, sizeof g_symbol);
    symbol->SizeOfStruct = sizeof(IMAGEHLP_SYMBOL);
    symbol->MaxNameLength = kSymbolNameSize;
    DWORD_PTR symbolDisplacement = 0;
    if (SymGetSymFromAddr(process, address, &symbolDisplacement, symbol))
    {
        text.Append("\n - pos : ");
        // If the name is too long for the room, it goes in as far as it fits and the text ends
        // there, without the offset or the source line.
        if (static_cast<long>(std::strlen(symbol->Name)) > kSymbolNameRoom - static_cast<long>(text.Length()))
        {
            text.Append(symbol->Name);
            return g_text;
        }
        // The displacement is the byte offset from the symbol's start; e.g. 0x2A gives
        // "Name()+0042 byte(s)".
        if (symbolDisplacement != 0)
            text.Format("%s()+%04d byte(s)", symbol->Name, static_cast<int>(symbolDisplacement));
        else
            text.Format("%s ", symbol->Name);
    }

    std::memset(&g_line, 0, sizeof g_line);
    g_line.SizeOfStruct = sizeof g_line;
    DWORD lineDisplacement = 0;
    // Both a found line and a file name are needed; without line information, nothing is added.
    if (SymGetLineFromAddr(process, address, &lineDisplacement, &g_line) && g_line.FileName)
    {
        text.Append("\n - source : ");
        if (static_cast<long>(std::strlen(g_line.FileName)) >
            kFileNameRoom - static_cast<long>(text.Length()))
        {
            text.Append(g_line.FileName);
            return g_text;
        }
        if (lineDisplacement != 0)
            text.Format("%s, line %04d+%04d byte(s)", g_line.FileName, static_cast<int>(g_line.LineNumber),
                        static_cast<int>(lineDisplacement));
        else
            text.Format("%s, line %04d", g_line.FileName, static_cast<int>(g_line.LineNumber));
    }
    return g_text;
}

const char* FormatRegisters(EXCEPTION_POINTERS* pointers)
{
    if (!CanReadPointers(pointers))
        return nullptr;
    const CONTEXT* c = pointers->ContextRecord;
    TextWriter text(g_text, sizeof g_text);
#if defined(__x86_64__)
    using U = unsigned long long;
    // The 32-bit block's layout with the 64-bit registers: its first two lines one to one, then R8 to R15.
    text.Format("RAX=%016llX  RBX=%016llX  RCX=%016llX  RDX=%016llX  RSI=%016llX\n", U(c->Rax), U(c->Rbx),
                U(c->Rcx), U(c->Rdx), U(c->Rsi));
    text.Format("RDI=%016llX  RBP=%016llX  RSP=%016llX  RIP=%016llX  FLG=%08X\n", U(c->Rdi), U(c->Rbp),
                U(c->Rsp), U(c->Rip), unsigned(c->EFlags));
    text.Format("R8 =%016llX  R9 =%016llX  R10=%016llX  R11=%016llX\n", U(c->R8), U(c->R9), U(c->R10),
                U(c->R11));
    text.Format("R12=%016llX  R13=%016llX  R14=%016llX  R15=%016llX\n", U(c->R12), U(c->R13), U(c->R14),
                U(c->R15));
    text.Format("CS=%04X   DS=%04X  SS=%04X  ES=%04X   FS=%04X  GS=%04X", unsigned(c->SegCs),
                unsigned(c->SegDs), unsigned(c->SegSs), unsigned(c->SegEs), unsigned(c->SegFs),
                unsigned(c->SegGs));
#else
    // On these targets the block holds only the program counter, the stack pointer and the frame
    // pointer.
    text.Format("PC=%016llX  SP=%016llX  FP=%016llX", static_cast<unsigned long long>(c->Pc),
                static_cast<unsigned long long>(c->Sp), static_cast<unsigned long long>(c->Fp));
#endif
    return g_text;
}

const char* FormatFirstStackFrame(EXCEPTION_POINTERS* pointers)
{
    if (!CanReadPointers(pointers))
        return nullptr;
    const CONTEXT* c = pointers->ContextRecord;
    // The walk starts from a cleared frame, seeded with the fault's program counter, stack pointer
    // and frame pointer in flat addressing mode.
    std::memset(&g_stackFrame, 0, sizeof g_stackFrame);
#if defined(__x86_64__)
    g_stackFrame.AddrPC.Offset = c->Rip;
    g_stackFrame.AddrStack.Offset = c->Rsp;
    g_stackFrame.AddrFrame.Offset = c->Rbp;
#else
    g_stackFrame.AddrPC.Offset = c->Pc;
    g_stackFrame.AddrStack.Offset = c->Sp;
    g_stackFrame.AddrFrame.Offset = c->Fp;
#endif
    g_stackFrame.AddrPC.Mode = AddrModeFlat;
    g_stackFrame.AddrStack.Mode = AddrModeFlat;
    g_stackFrame.AddrFrame.Mode = AddrModeFlat;
    return FormatNextStackFrame(pointers);
}

const char* FormatNextStackFrame(EXCEPTION_POINTERS* pointers)
{
    if (!CanReadPointers(pointers))
        return nullptr;
    const HANDLE process = SymbolProcess();
    // Each call moves g_stackFrame one frame out and reads memory, function tables and module
    // bases through the symbol engine, so StartSymbols must have run first.
    if (!StackWalk(kMachine, process, GetCurrentThread(), &g_stackFrame, pointers->ContextRecord,
                   ReadProcessMemory, SymFunctionTableAccess, SymGetModuleBase, nullptr))
        return nullptr;
    // A zero frame pointer, or a return address in no loaded module, ends the walk here.
    if (g_stackFrame.AddrFrame.Offset == 0 || !SymGetModuleBase(process, g_stackFrame.AddrPC.Offset))
        return nullptr;
    TextWriter text(g_text, sizeof g_text);
    text.Format("%04X:%016llX", CodeSegment(pointers->ContextRecord),
                static_cast<unsigned long long>(g_stackFrame.AddrPC.Offset));
    return g_text;
}

const char* ExceptionCodeName(DWORD code)
{
// Each case returns the spelling of its own constant through the preprocessor's stringizing, so
// the name shown is the identifier itself.
#define VQ_EXCEPTION_NAME(name)                                                                              \
    case name:                                                                                               \
        return #name
    switch (code)
    {
        VQ_EXCEPTION_NAME(EXCEPTION_ACCESS_VIOLATION);
        VQ_EXCEPTION_NAME(EXCEPTION_DATATYPE_MISALIGNMENT);
        VQ_EXCEPTION_NAME(EXCEPTION_BREAKPOINT);
        VQ_EXCEPTION_NAME(EXCEPTION_SINGLE_STEP);
        VQ_EXCEPTION_NAME(EXCEPTION_ARRAY_BOUNDS_EXCEEDED);
        VQ_EXCEPTION_NAME(EXCEPTION_FLT_DENORMAL_OPERAND);
        VQ_EXCEPTION_NAME(EXCEPTION_FLT_DIVIDE_BY_ZERO);
        VQ_EXCEPTION_NAME(EXCEPTION_FLT_INEXACT_RESULT);
        VQ_EXCEPTION_NAME(EXCEPTION_FLT_INVALID_OPERATION);
        VQ_EXCEPTION_NAME(EXCEPTION_FLT_OVERFLOW);
        VQ_EXCEPTION_NAME(EXCEPTION_FLT_STACK_CHECK);
        VQ_EXCEPTION_NAME(EXCEPTION_FLT_UNDERFLOW);
        VQ_EXCEPTION_NAME(EXCEPTION_INT_DIVIDE_BY_ZERO);
        VQ_EXCEPTION_NAME(EXCEPTION_INT_OVERFLOW);
        VQ_EXCEPTION_NAME(EXCEPTION_PRIV_INSTRUCTION);
        VQ_EXCEPTION_NAME(EXCEPTION_IN_PAGE_ERROR);
        VQ_EXCEPTION_NAME(EXCEPTION_ILLEGAL_INSTRUCTION);
        VQ_EXCEPTION_NAME(EXCEPTION_NONCONTINUABLE_EXCEPTION);
        VQ_EXCEPTION_NAME(EXCEPTION_STACK_OVERFLOW);
        VQ_EXCEPTION_NAME(EXCEPTION_INVALID_DISPOSITION);
        VQ_EXCEPTION_NAME(EXCEPTION_GUARD_PAGE);
        VQ_EXCEPTION_NAME(EXCEPTION_INVALID_HANDLE);
    default:
        return nullptr;
    }
#undef VQ_EXCEPTION_NAME
}

void StartSymbols()
{
    if (g_symbolsStarted)
        return;
    // With deferred loads, a module's symbols are read only when an address in it is looked up;
    // SYMOPT_LOAD_LINES is needed for SymGetLineFromAddr.
    SymSetOptions(SymGetOptions() | SYMOPT_DEFERRED_LOADS | SYMOPT_LOAD_LINES);
    // Every module of the process is loaded by the engine itself.
    SymInitialize(SymbolProcess(), nullptr, TRUE);
    g_symbolsStarted = true;
}

void StopSymbols()
{
    if (!g_symbolsStarted)
        return;
    SymCleanup(SymbolProcess());
    g_symbolsStarted = false;
}

int ModuleBaseName(HANDLE, HMODULE module, char* buffer, int size)
{
    // The whole destination range is checked for writing before any byte of it is touched.
    if (!buffer || size <= 0 || IsBadWritePtr(buffer, static_cast<UINT_PTR>(size)))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    buffer[0] = '\0';
    char path[4096];
    const DWORD length = GetModuleFileNameA(module, path, sizeof path);
    // A module with no file name gives 0, and the buffer is already an empty string.
    if (length == 0)
        return 0;
    // By characters: a double-byte character's trail byte may equal the backslash.
    const char* name = path;
    for (const char* p = path; *p; p = CharNextExA(CP_ACP, p, 0))
    {
        if (*p == '\\')
            name = p + 1;
    }
    size_t n = std::strlen(name);
    // The name is cut to size - 1 bytes; e.g. size 8 and "game.exe" copies "game.ex" and returns
    // 7.
    if (n > static_cast<size_t>(size - 1))
        n = static_cast<size_t>(size - 1);
    std::memcpy(buffer, name, n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}
