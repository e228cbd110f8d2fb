// Exceptions and the unhandled-exception filter, and the image-help calls a crash report uses: symbols,
// source lines and stack walks of this process.
//
// Faults arrive as signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT), handled on an alternate stack on the
// main thread and on every thread this layer starts, so that a stack overflow can still be reported there.
#pragma once

#include "platform/process.h"
#include "platform/types.h"

typedef uint64_t DWORD64;
typedef void* PVOID;
typedef DWORD* PDWORD;

// ---------------------------------------------------------------------------------------------------------
// Exception codes

#define EXCEPTION_ACCESS_VIOLATION ((DWORD)0xC0000005)
#define EXCEPTION_DATATYPE_MISALIGNMENT ((DWORD)0x80000002)
#define EXCEPTION_BREAKPOINT ((DWORD)0x80000003)
#define EXCEPTION_SINGLE_STEP ((DWORD)0x80000004)
#define EXCEPTION_ARRAY_BOUNDS_EXCEEDED ((DWORD)0xC000008C)
#define EXCEPTION_FLT_DENORMAL_OPERAND ((DWORD)0xC000008D)
#define EXCEPTION_FLT_DIVIDE_BY_ZERO ((DWORD)0xC000008E)
#define EXCEPTION_FLT_INEXACT_RESULT ((DWORD)0xC000008F)
#define EXCEPTION_FLT_INVALID_OPERATION ((DWORD)0xC0000090)
#define EXCEPTION_FLT_OVERFLOW ((DWORD)0xC0000091)
#define EXCEPTION_FLT_STACK_CHECK ((DWORD)0xC0000092)
#define EXCEPTION_FLT_UNDERFLOW ((DWORD)0xC0000093)
#define EXCEPTION_INT_DIVIDE_BY_ZERO ((DWORD)0xC0000094)
#define EXCEPTION_INT_OVERFLOW ((DWORD)0xC0000095)
#define EXCEPTION_PRIV_INSTRUCTION ((DWORD)0xC0000096)
#define EXCEPTION_IN_PAGE_ERROR ((DWORD)0xC0000006)
#define EXCEPTION_ILLEGAL_INSTRUCTION ((DWORD)0xC000001D)
#define EXCEPTION_NONCONTINUABLE_EXCEPTION ((DWORD)0xC0000025)
#define EXCEPTION_STACK_OVERFLOW ((DWORD)0xC00000FD)
#define EXCEPTION_INVALID_DISPOSITION ((DWORD)0xC0000026)
#define EXCEPTION_GUARD_PAGE ((DWORD)0x80000001)
#define EXCEPTION_INVALID_HANDLE ((DWORD)0xC0000008)
// This system's own: abort() was called (an uncaught C++ exception ends there too). A customer code whose
// low byte gives the exit status 3, as the C run-time's abort.
#define EXCEPTION_ABORT ((DWORD)0xE0000003)

#define EXCEPTION_NONCONTINUABLE 0x1
#define EXCEPTION_MAXIMUM_PARAMETERS 15

// What the filter returns.
#define EXCEPTION_EXECUTE_HANDLER 1
#define EXCEPTION_CONTINUE_SEARCH 0
#define EXCEPTION_CONTINUE_EXECUTION (-1)

typedef struct _EXCEPTION_RECORD
{
    DWORD ExceptionCode;
    DWORD ExceptionFlags; // EXCEPTION_NONCONTINUABLE for aborts
    struct _EXCEPTION_RECORD* ExceptionRecord;
    PVOID ExceptionAddress; // the instruction
    DWORD NumberParameters;
    // Access violations and stack overflows: [0] 0 read, 1 write, 8 execute; [1] the address accessed.
    // In-page errors add [2], the underlying status.
    ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
} EXCEPTION_RECORD, *PEXCEPTION_RECORD;

// This machine's registers at the fault.
#if defined(__x86_64__)

#define CONTEXT_AMD64 0x00100000
#define CONTEXT_CONTROL (CONTEXT_AMD64 | 0x1)  // Rip, Rsp, Rbp, EFlags, SegCs, SegSs
#define CONTEXT_INTEGER (CONTEXT_AMD64 | 0x2)  // Rax ... R15
#define CONTEXT_SEGMENTS (CONTEXT_AMD64 | 0x4) // SegDs, SegEs, SegFs, SegGs

typedef struct _CONTEXT
{
    DWORD ContextFlags;
    DWORD EFlags;
    WORD SegCs;
    WORD SegDs;
    WORD SegEs;
    WORD SegFs;
    WORD SegGs;
    WORD SegSs;
    DWORD64 Rax;
    DWORD64 Rcx;
    DWORD64 Rdx;
    DWORD64 Rbx;
    DWORD64 Rsp;
    DWORD64 Rbp;
    DWORD64 Rsi;
    DWORD64 Rdi;
    DWORD64 R8;
    DWORD64 R9;
    DWORD64 R10;
    DWORD64 R11;
    DWORD64 R12;
    DWORD64 R13;
    DWORD64 R14;
    DWORD64 R15;
    DWORD64 Rip;
} CONTEXT, *PCONTEXT;

#else

// Other machines: the program counter, stack and frame pointer only.
#define CONTEXT_CONTROL 0x1

typedef struct _CONTEXT
{
    DWORD ContextFlags;
    DWORD64 Pc;
    DWORD64 Sp;
    DWORD64 Fp;
} CONTEXT, *PCONTEXT;

#endif

typedef struct _EXCEPTION_POINTERS
{
    PEXCEPTION_RECORD ExceptionRecord;
    PCONTEXT ContextRecord;
} EXCEPTION_POINTERS, *PEXCEPTION_POINTERS;

typedef LONG(WINAPI* PTOP_LEVEL_EXCEPTION_FILTER)(EXCEPTION_POINTERS* ExceptionInfo);
typedef PTOP_LEVEL_EXCEPTION_FILTER LPTOP_LEVEL_EXCEPTION_FILTER;

// Puts the filter in force for every thread and returns the one it replaces (NULL at first). NULL removes
// the filter and gives the signals back to the handlers they had before.
//
// The filter runs on the faulting thread; another thread that faults meanwhile waits. Its result:
// - EXCEPTION_EXECUTE_HANDLER ends the process at once (no exit handlers) with the exception code as exit
//   code: the system keeps its low byte, so the status is 5 for an access violation, 0x94 for an integer
//   division by zero, 0xFD for a stack overflow, 3 for an abort.
// - EXCEPTION_CONTINUE_SEARCH: the signal's default action (the process ends by the signal, as without a
//   filter).
// - EXCEPTION_CONTINUE_EXECUTION: the thread resumes with the registers of the context record, which only
//   helps when the filter has removed the cause (otherwise the fault comes again). An abort cannot be
//   continued and takes the default action.
// A fault inside the filter counts as EXCEPTION_CONTINUE_SEARCH. The filter runs in a signal handler: it
// may allocate, but a fault that broke the heap or a lock it needs can keep it from finishing.
PLATFORM_API LPTOP_LEVEL_EXCEPTION_FILTER WINAPI
SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER lpTopLevelExceptionFilter);

// ---------------------------------------------------------------------------------------------------------
// Image help. One symbol engine reads this process: SymInitialize keys it with the process handle given (any
// value, e.g. GetCurrentProcess() or the process id), and the other calls must pass the same value until
// SymCleanup. Symbols come from each module's own file (its symbol table, else its dynamic symbols) and
// source lines from its DWARF line tables; separate debug files and compressed debug sections are not read.
// Addresses are pointer-sized.

#define IMAGE_FILE_MACHINE_I386 0x014c
#define IMAGE_FILE_MACHINE_AMD64 0x8664
#define IMAGE_FILE_MACHINE_ARM64 0xAA64

#define SYMOPT_CASE_INSENSITIVE 0x00000001
#define SYMOPT_UNDNAME 0x00000002 // C++ names demangled, without their parameter lists
#define SYMOPT_DEFERRED_LOADS 0x00000004
#define SYMOPT_NO_CPP 0x00000008
#define SYMOPT_LOAD_LINES 0x00000010 // needed by SymGetLineFromAddr

typedef struct _IMAGEHLP_SYMBOL
{
    DWORD SizeOfStruct; // sizeof(IMAGEHLP_SYMBOL)
    DWORD_PTR Address;  // the symbol's start
    DWORD Size;
    DWORD Flags;
    DWORD MaxNameLength; // bytes of Name from its first: the name is cut to MaxNameLength - 1 and a NUL
    CHAR Name[1];
} IMAGEHLP_SYMBOL, *PIMAGEHLP_SYMBOL;

typedef struct _IMAGEHLP_LINE
{
    DWORD SizeOfStruct; // sizeof(IMAGEHLP_LINE)
    PVOID Key;
    DWORD LineNumber;
    CHAR* FileName;    // as the debug information gives it; valid until the next call of the engine
    DWORD_PTR Address; // the line's first instruction
} IMAGEHLP_LINE, *PIMAGEHLP_LINE;

typedef enum
{
    AddrMode1616,
    AddrMode1632,
    AddrModeReal,
    AddrModeFlat
} ADDRESS_MODE;

typedef struct _tagADDRESS
{
    DWORD_PTR Offset;
    WORD Segment;
    ADDRESS_MODE Mode;
} ADDRESS, *LPADDRESS;

typedef struct _tagSTACKFRAME
{
    ADDRESS AddrPC;     // the frame's program counter (for callers, the return address)
    ADDRESS AddrReturn; // the caller's; 0 at the last frame
    ADDRESS AddrFrame;  // the frame's canonical frame address (the stack pointer before its call)
    ADDRESS AddrStack;  // the stack pointer in the frame
    PVOID FuncTableEntry;
    DWORD_PTR Params[4];
    BOOL Far;
    BOOL Virtual;
    DWORD_PTR Reserved[3]; // the walk's own state: clear the record before the first call
} STACKFRAME, *LPSTACKFRAME;

// The read routine has the form of ReadProcessMemory, which may be passed as it is.
typedef BOOL(WINAPI* PREAD_PROCESS_MEMORY_ROUTINE)(HANDLE hProcess, LPCVOID lpBaseAddress, LPVOID lpBuffer,
                                                   SIZE_T nSize, SIZE_T* lpNumberOfBytesRead);
typedef PVOID(WINAPI* PFUNCTION_TABLE_ACCESS_ROUTINE)(HANDLE hProcess, DWORD_PTR AddrBase);
typedef DWORD_PTR(WINAPI* PGET_MODULE_BASE_ROUTINE)(HANDLE hProcess, DWORD_PTR Address);
typedef DWORD_PTR(WINAPI* PTRANSLATE_ADDRESS_ROUTINE)(HANDLE hProcess, HANDLE hThread, LPADDRESS lpaddr);

// Default: SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS. SymSetOptions returns the new options.
PLATFORM_API DWORD WINAPI SymGetOptions(void);
PLATFORM_API DWORD WINAPI SymSetOptions(DWORD SymOptions);
// The search path is not used. fInvadeProcess loads every module of the process; otherwise SymLoadModule
// adds them. A second SymInitialize before SymCleanup fails with ERROR_INVALID_PARAMETER.
PLATFORM_API BOOL WINAPI SymInitialize(HANDLE hProcess, LPCSTR UserSearchPath, BOOL fInvadeProcess);
PLATFORM_API BOOL WINAPI SymCleanup(HANDLE hProcess);
// BaseOfDll must be the handle of a module loaded in this process (hFile, the names and the size are not
// needed). Returns the base; 0 with last error 0 when the module was loaded already, 0 with
// ERROR_MOD_NOT_FOUND when no module lies there.
PLATFORM_API DWORD_PTR WINAPI SymLoadModule(HANDLE hProcess, HANDLE hFile, LPCSTR ImageName,
                                            LPCSTR ModuleName, DWORD_PTR BaseOfDll, DWORD SizeOfDll);
// The base (module handle) of the loaded module holding the address; 0 when none.
PLATFORM_API DWORD_PTR WINAPI SymGetModuleBase(HANDLE hProcess, DWORD_PTR dwAddr);
// Non-NULL for an address inside a loaded module; StackWalk needs nothing from it.
PLATFORM_API PVOID WINAPI SymFunctionTableAccess(HANDLE hProcess, DWORD_PTR AddrBase);
// The function holding the address, and the distance from its start.
PLATFORM_API BOOL WINAPI SymGetSymFromAddr(HANDLE hProcess, DWORD_PTR dwAddr, PDWORD_PTR pdwDisplacement,
                                           PIMAGEHLP_SYMBOL Symbol);
// The source line holding the address, and the distance from the line's first instruction.
PLATFORM_API BOOL WINAPI SymGetLineFromAddr(HANDLE hProcess, DWORD_PTR dwAddr, PDWORD pdwDisplacement,
                                            PIMAGEHLP_LINE Line);

// One frame per call, the first being the frame at StackFrame->AddrPC; FALSE after the last. MachineType
// must be this machine's (IMAGE_FILE_MACHINE_AMD64 here). Seeded from the context of the exception being
// filtered (AddrPC its program counter, AddrStack its stack pointer), the walk follows the call chain the
// unwinder recorded at the fault, through functions without frame pointers too; any other seed is walked
// over the frame-pointer chain from AddrFrame, read with ReadMemoryRoutine (NULL: ReadProcessMemory). The
// function-table, module-base and translate routines are not needed and may be NULL.
PLATFORM_API BOOL WINAPI StackWalk(DWORD MachineType, HANDLE hProcess, HANDLE hThread,
                                   LPSTACKFRAME StackFrame, PVOID ContextRecord,
                                   PREAD_PROCESS_MEMORY_ROUTINE ReadMemoryRoutine,
                                   PFUNCTION_TABLE_ACCESS_ROUTINE FunctionTableAccessRoutine,
                                   PGET_MODULE_BASE_ROUTINE GetModuleBaseRoutine,
                                   PTRANSLATE_ADDRESS_ROUTINE TranslateAddress);
