// The crash reporter: when a fault escapes every handler of the game, one message box tells the player the
// game must end and gives the developer the program, the kind of fault, the module, address, function and
// source line where it happened, the registers and the return addresses of the call stack.
//
// The formatting functions share one text buffer: each result is valid until the next call of any of them.
// They run inside the unhandled-exception filter, so they take no locks of the game and allocate nothing.
#pragma once

#include "platform/platform.h"

typedef LONG(WINAPI* CRASH_CALLBACK)(EXCEPTION_POINTERS* pointers);

// The size of the fatal-error text, stack lines included: the stack section stops where it is full.
inline constexpr size_t FATAL_ERROR_TEXT_SIZE = 16384;

// InstallCrashFilter(ShowFatalError).
BOOL InstallCrashHook();
// A callback: FALSE when it is not code; otherwise it becomes the one the filter calls, and the first
// installation puts CrashTopFilter in force, keeping the filter it replaces. NULL puts that filter back
// and forgets the callback. TRUE.
BOOL InstallCrashFilter(CRASH_CALLBACK callback);
// The unhandled-exception filter: starts the symbol engine around the callback. 0 (continue the search)
// without a callback.
LONG WINAPI CrashTopFilter(EXCEPTION_POINTERS* pointers);
// Builds the report and shows it; 1 (EXCEPTION_EXECUTE_HANDLER): the process then ends.
LONG WINAPI ShowFatalError(EXCEPTION_POINTERS* pointers);
// ShowFatalError's text, at most size - 1 bytes and a NUL; the byte count.
size_t BuildFatalErrorText(EXCEPTION_POINTERS* pointers, char* buffer, size_t size);

// " - app : ..." to " - source : ...", lines joined by "\n"; NULL when the record cannot be read.
const char* FormatFaultText(EXCEPTION_POINTERS* pointers);
// The register block; NULL when the record cannot be read.
const char* FormatRegisters(EXCEPTION_POINTERS* pointers);
// One stack line, "CS:address": the first from the fault's own context, the next ones continuing the walk;
// NULL when the walk has ended.
const char* FormatFirstStackFrame(EXCEPTION_POINTERS* pointers);
const char* FormatNextStackFrame(EXCEPTION_POINTERS* pointers);
// "EXCEPTION_ACCESS_VIOLATION" and the rest of the system's exception names; NULL for another code.
const char* ExceptionCodeName(DWORD code);

// The symbol engine of this process, started once (deferred loads, source lines) and ended.
void StartSymbols();
void StopSymbols();
// The module's file name without its folder (module NULL: the program), cut to size - 1 bytes; the count
// of bytes copied. 0 with ERROR_INVALID_PARAMETER when the buffer cannot be written, 0 when the module has
// no file.
int ModuleBaseName(HANDLE process, HMODULE module, char* buffer, int size);
