// Child processes, semaphores (named ones admit one holder per machine and user), modules, memory probes,
// the tool-help module list and system message texts.
#pragma once

#include "platform/files.h"
#include "platform/kernel.h"
#include "platform/types.h"

#include <cstdarg>

typedef void* PVOID;

// Errors of these calls that platform/files.h and platform/kernel.h do not list.
#ifndef ERROR_NO_MORE_FILES
#define ERROR_NO_MORE_FILES 18
#endif
#ifndef ERROR_BAD_LENGTH
#define ERROR_BAD_LENGTH 24
#endif
#ifndef ERROR_PROC_NOT_FOUND
#define ERROR_PROC_NOT_FOUND 127
#endif
#ifndef ERROR_BAD_EXE_FORMAT
#define ERROR_BAD_EXE_FORMAT 193
#endif
#ifndef ERROR_TOO_MANY_POSTS
#define ERROR_TOO_MANY_POSTS 298
#endif
#ifndef ERROR_PARTIAL_COPY
#define ERROR_PARTIAL_COPY 299
#endif
#ifndef ERROR_MR_MID_NOT_FOUND
#define ERROR_MR_MID_NOT_FOUND 317
#endif
#ifndef ERROR_DLL_INIT_FAILED
#define ERROR_DLL_INIT_FAILED 1114
#endif

// ---------------------------------------------------------------------------------------------------------
// Child processes

#define STARTF_USESHOWWINDOW 0x00000001
#define STARTF_USESTDHANDLES 0x00000100

typedef struct _STARTUPINFOA
{
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
} STARTUPINFOA, *LPSTARTUPINFOA;

typedef struct _PROCESS_INFORMATION
{
    HANDLE hProcess; // signalled when the child ends
    HANDLE hThread;  // its main thread: signalled when the child ends
    DWORD dwProcessId;
    DWORD dwThreadId;
} PROCESS_INFORMATION, *LPPROCESS_INFORMATION;

// Starts a program. The application name (or, when it is NULL, the first word of the command line) goes
// through the path resolver; a relative name is taken from the program folder (where the running
// executable lies), not the current folder. A name ending in ".exe" is tried as given, then without the
// ending, so "Tool.exe" starts the Linux program "Tool". The command line is split into arguments by the
// Windows rules (quotes, backslashes before quotes; double-byte characters kept whole) and passed byte for
// byte; NULL passes the application name alone. Only dwCreationFlags 0, lpEnvironment NULL (the caller's
// environment) and a STARTUPINFOA without STARTF_USESTDHANDLES are supported; the child inherits the
// standard streams and no other handle, whatever bInheritHandles says. lpCurrentDirectory NULL keeps the
// caller's folder. Fails with ERROR_FILE_NOT_FOUND when no file of the name exists and ERROR_BAD_EXE_FORMAT
// when it cannot be run.
PLATFORM_API BOOL WINAPI CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine,
                                        LPSECURITY_ATTRIBUTES lpProcessAttributes,
                                        LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles,
                                        DWORD dwCreationFlags, LPVOID lpEnvironment,
                                        LPCSTR lpCurrentDirectory, LPSTARTUPINFOA lpStartupInfo,
                                        LPPROCESS_INFORMATION lpProcessInformation);
// STILL_ACTIVE while the child runs; then its exit status (0-255), or 128 + the signal number when a
// signal ended it.
PLATFORM_API BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
PLATFORM_API DWORD WINAPI GetProcessId(HANDLE Process);

// ---------------------------------------------------------------------------------------------------------
// Semaphores: counting and waitable. A named one also takes an exclusive lock on a file for the name (per
// user, under $XDG_RUNTIME_DIR or /tmp, the name's bytes in hex), held while any handle of this process is
// open (the last close removes the file) and dropped by the system when the process ends however it ends.
// A create of a name that another process holds returns a valid handle with ERROR_ALREADY_EXISTS, as does a
// second create within the process (a handle to the same semaphore). Counts are not shared between
// processes: only a name's existence is. Without a lock file to be had (logged) the name works within the
// process only.

PLATFORM_API HANDLE WINAPI CreateSemaphoreA(LPSECURITY_ATTRIBUTES lpSemaphoreAttributes, LONG lInitialCount,
                                            LONG lMaximumCount, LPCSTR lpName);
// ERROR_TOO_MANY_POSTS (count unchanged) when the count would pass the maximum.
PLATFORM_API BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount);

// ---------------------------------------------------------------------------------------------------------
// Modules. A module handle is the address the object is loaded at. No Windows library exists here: loading
// one ("imm32.dll", "ddraw.dll", "PSAPI.DLL" ...) gives NULL with ERROR_MOD_NOT_FOUND, which callers treat
// as absent. "KERNEL32.DLL" is this layer itself; GetProcAddress finds its tool-help functions.

// A generic function pointer, cast to the function's real type before the call. void (*)(void) is the form
// compilers let any function pointer be cast to and from without a warning.
typedef void(WINAPI* FARPROC)(void);

PLATFORM_API HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName);
// hFile must be NULL; the flags do not change the outcome.
PLATFORM_API HMODULE WINAPI LoadLibraryExA(LPCSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
PLATFORM_API BOOL WINAPI FreeLibrary(HMODULE hLibModule);
// NULL ERROR_PROC_NOT_FOUND for a name the module does not offer and for ordinals.
PLATFORM_API FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
// NULL gives the program's own module; "KERNEL32.DLL" (any case, ending optional) this layer's.
PLATFORM_API HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName);

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

typedef struct _OSVERSIONINFOA
{
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
} OSVERSIONINFOA, *LPOSVERSIONINFOA;

// The platform is VER_PLATFORM_WIN32_WINDOWS (version 4.10): code that chooses by platform takes the path
// without the process-status library, using the tool-help functions and module file names this layer has.
// dwOSVersionInfoSize must be sizeof(OSVERSIONINFOA).
PLATFORM_API BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA lpVersionInformation);

// ---------------------------------------------------------------------------------------------------------
// Tool-help snapshots: the module list of this process (TH32CS_SNAPMODULE), from the loader. Other kinds of
// snapshot are not supported (INVALID_HANDLE_VALUE with ERROR_INVALID_PARAMETER); the process and thread
// walks exist and find nothing in a module snapshot. Close a snapshot with CloseHandle.

#define TH32CS_SNAPHEAPLIST 0x00000001
#define TH32CS_SNAPPROCESS 0x00000002
#define TH32CS_SNAPTHREAD 0x00000004
#define TH32CS_SNAPMODULE 0x00000008
#define TH32CS_SNAPMODULE32 0x00000010
#define TH32CS_INHERIT 0x80000000

#define MAX_MODULE_NAME32 255

typedef struct tagMODULEENTRY32
{
    DWORD dwSize; // sizeof(MODULEENTRY32), set by the caller
    DWORD th32ModuleID;
    DWORD th32ProcessID;
    DWORD GlblcntUsage;
    DWORD ProccntUsage;
    BYTE* modBaseAddr;
    DWORD modBaseSize;
    HMODULE hModule;                      // == modBaseAddr
    char szModule[MAX_MODULE_NAME32 + 1]; // file name without folder
    char szExePath[MAX_PATH];             // code page 932, "\" separators; cut to fit
} MODULEENTRY32, *PMODULEENTRY32, *LPMODULEENTRY32;

typedef struct tagPROCESSENTRY32
{
    DWORD dwSize;
    DWORD cntUsage;
    DWORD th32ProcessID;
    ULONG_PTR th32DefaultHeapID;
    DWORD th32ModuleID;
    DWORD cntThreads;
    DWORD th32ParentProcessID;
    LONG pcPriClassBase;
    DWORD dwFlags;
    CHAR szExeFile[MAX_PATH];
} PROCESSENTRY32, *PPROCESSENTRY32, *LPPROCESSENTRY32;

typedef struct tagTHREADENTRY32
{
    DWORD dwSize;
    DWORD cntUsage;
    DWORD th32ThreadID;
    DWORD th32OwnerProcessID;
    LONG tpBasePri;
    LONG tpDeltaPri;
    DWORD dwFlags;
} THREADENTRY32, *PTHREADENTRY32, *LPTHREADENTRY32;

// th32ProcessID: 0 or this process's id.
PLATFORM_API HANDLE WINAPI CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID);
// FALSE with ERROR_NO_MORE_FILES at the end of the list.
PLATFORM_API BOOL WINAPI Module32First(HANDLE hSnapshot, LPMODULEENTRY32 lpme);
PLATFORM_API BOOL WINAPI Module32Next(HANDLE hSnapshot, LPMODULEENTRY32 lpme);
PLATFORM_API BOOL WINAPI Process32First(HANDLE hSnapshot, LPPROCESSENTRY32 lppe);
PLATFORM_API BOOL WINAPI Process32Next(HANDLE hSnapshot, LPPROCESSENTRY32 lppe);
PLATFORM_API BOOL WINAPI Thread32First(HANDLE hSnapshot, LPTHREADENTRY32 lpte);
PLATFORM_API BOOL WINAPI Thread32Next(HANDLE hSnapshot, LPTHREADENTRY32 lpte);

// ---------------------------------------------------------------------------------------------------------
// Memory probes: they never fault, and may be called from the unhandled-exception filter. The IsBad* calls
// test the mappings of this process (a size of 0 is never bad); code must be executable.

PLATFORM_API BOOL WINAPI IsBadReadPtr(const void* lp, UINT_PTR ucb);
PLATFORM_API BOOL WINAPI IsBadWritePtr(LPVOID lp, UINT_PTR ucb);
PLATFORM_API BOOL WINAPI IsBadCodePtr(FARPROC lpfn);
// This process (GetCurrentProcess(), or its id in the place of the handle) or a child's process handle.
// Memory that cannot be read gives FALSE with ERROR_PARTIAL_COPY and the bytes read up to it.
PLATFORM_API BOOL WINAPI ReadProcessMemory(HANDLE hProcess, LPCVOID lpBaseAddress, LPVOID lpBuffer,
                                           SIZE_T nSize, SIZE_T* lpNumberOfBytesRead);

// ---------------------------------------------------------------------------------------------------------
// Message texts: short English texts for the common error codes (FORMAT_MESSAGE_FROM_SYSTEM) and exception
// status codes (FORMAT_MESSAGE_FROM_HMODULE, any module, NULL included: the texts of "NTDLL.DLL"). The texts
// have no inserts and no line end. Without a text: 0 with ERROR_MR_MID_NOT_FOUND. FORMAT_MESSAGE_FROM_STRING
// and FORMAT_MESSAGE_ALLOCATE_BUFFER are not supported. The result is the length without the NUL; a buffer
// too small gives 0 with ERROR_INSUFFICIENT_BUFFER.

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF

PLATFORM_API DWORD WINAPI FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId,
                                         DWORD dwLanguageId, LPSTR lpBuffer, DWORD nSize, va_list* Arguments);
