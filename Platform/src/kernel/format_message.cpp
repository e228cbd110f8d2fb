// Message texts for the error codes this layer sets and for the exception status codes.
#include "kernel/log.h"
#include "platform/crash.h"
#include "platform/files.h"
#include "platform/process.h"

#include <cstring>

namespace {

// Pairs one numeric code with its fixed text. FindText scans the tables below linearly, so their
// order carries no meaning, and a code listed twice would resolve to its first entry.
struct MessageText
{
    DWORD code;
    const char* text;
};

// Texts for last-error codes, consulted only when FORMAT_MESSAGE_FROM_SYSTEM is set.
const MessageText kSystemTexts[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_FILE_NOT_FOUND, "The file was not found."},
    {ERROR_PATH_NOT_FOUND, "The path was not found."},
    {ERROR_TOO_MANY_OPEN_FILES, "Too many files are open."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory is available."},
    {ERROR_NO_MORE_FILES, "There are no more files."},
    {ERROR_BAD_LENGTH, "The length of a record is wrong."},
    {ERROR_SHARING_VIOLATION, "The file is in use."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_DISK_FULL, "The disk is full."},
    {ERROR_INSUFFICIENT_BUFFER, "The buffer is too small."},
    {ERROR_INVALID_NAME, "The name is not valid."},
    {ERROR_MOD_NOT_FOUND, "The module was not found."},
    {ERROR_PROC_NOT_FOUND, "The procedure was not found."},
    {ERROR_ALREADY_EXISTS, "The object already exists."},
    {ERROR_BAD_EXE_FORMAT, "The file is not a program that can be run."},
    {ERROR_DIRECTORY, "The name is not a folder."},
    {ERROR_TOO_MANY_POSTS, "The semaphore count would pass its maximum."},
    {ERROR_PARTIAL_COPY, "Only part of the memory could be read."},
    {ERROR_MR_MID_NOT_FOUND, "There is no text for the message number."},
    {ERROR_DLL_INIT_FAILED, "A library could not be initialised."},
    {ERROR_NO_UNICODE_TRANSLATION, "The text has no mapping in the target code page."},
};

// Texts for exception status codes, consulted only when FORMAT_MESSAGE_FROM_HMODULE is set. The
// module handle passed with that flag is never examined.
const MessageText kStatusTexts[] = {
    {EXCEPTION_ACCESS_VIOLATION, "Access violation: the memory could not be read or written."},
    {EXCEPTION_DATATYPE_MISALIGNMENT, "Misaligned data access."},
    {EXCEPTION_BREAKPOINT, "A breakpoint was reached."},
    {EXCEPTION_SINGLE_STEP, "A single step completed."},
    {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, "An array index was out of bounds."},
    {EXCEPTION_FLT_DENORMAL_OPERAND, "Floating-point denormal operand."},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO, "Floating-point division by zero."},
    {EXCEPTION_FLT_INEXACT_RESULT, "Floating-point inexact result."},
    {EXCEPTION_FLT_INVALID_OPERATION, "Floating-point invalid operation."},
    {EXCEPTION_FLT_OVERFLOW, "Floating-point overflow."},
    {EXCEPTION_FLT_STACK_CHECK, "Floating-point stack check."},
    {EXCEPTION_FLT_UNDERFLOW, "Floating-point underflow."},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, "Integer division by zero."},
    {EXCEPTION_INT_OVERFLOW, "Integer overflow."},
    {EXCEPTION_PRIV_INSTRUCTION, "Privileged instruction."},
    {EXCEPTION_IN_PAGE_ERROR, "In-page error: the data of a mapped page could not be read."},
    {EXCEPTION_ILLEGAL_INSTRUCTION, "Illegal instruction."},
    {EXCEPTION_NONCONTINUABLE_EXCEPTION, "Execution was continued after an exception that cannot continue."},
    {EXCEPTION_STACK_OVERFLOW, "Stack overflow."},
    {EXCEPTION_INVALID_DISPOSITION, "An exception handler returned an invalid disposition."},
    {EXCEPTION_GUARD_PAGE, "A guard page was accessed."},
    {EXCEPTION_INVALID_HANDLE, "An invalid handle was used."},
    {EXCEPTION_ABORT, "The program called abort()."},
    {0xC0000017, "Not enough memory is available."},
    {0xC000013A, "The program was interrupted."},
    {0xC0000409, "A stack buffer overrun was detected."},
};

// Returns the text of the first entry whose code matches, or null when no entry has it. The caller
// treats null as "no message".
const char* FindText(const MessageText* table, size_t count, DWORD code)
{
    for (size_t i = 0; i < count; ++i)
        if (table[i].code == code)
            return table[i].text;
    return nullptr;
}

} // namespace

DWORD WINAPI FormatMessageA(DWORD dwFlags, LPCVOID, DWORD dwMessageId, DWORD, LPSTR lpBuffer, DWORD nSize,
                            va_list*)
{
    // Both modes are refused with ERROR_INVALID_PARAMETER before any lookup: allocating the
    // buffer, and treating the source argument as a format string. The source, language and
    // argument parameters are otherwise ignored, and each text is copied as it stands.
    if (dwFlags & (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_STRING))
    {
        platform::LogError("FormatMessageA: flags 0x%x are not supported", unsigned(dwFlags));
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const char* text = nullptr;
    // The status table is tried first. With both flags set, a code in both tables takes its status
    // text, and the error table is searched only after a miss here.
    if (dwFlags & FORMAT_MESSAGE_FROM_HMODULE)
        text = FindText(kStatusTexts, sizeof kStatusTexts / sizeof kStatusTexts[0], dwMessageId);
    if (!text && (dwFlags & FORMAT_MESSAGE_FROM_SYSTEM))
        text = FindText(kSystemTexts, sizeof kSystemTexts / sizeof kSystemTexts[0], dwMessageId);
    // Reached when neither lookup flag is set or the code is in neither table. The error set here
    // has its own entry in kSystemTexts.
    if (!text)
    {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    size_t length = std::strlen(text);
    // nSize must count the terminator. "Access is denied." has 17 characters, so it needs nSize of
    // at least 18; with 17 the call fails and writes nothing.
    if (!lpBuffer || length + 1 > nSize)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Copies the terminator too, but the return value excludes it: 17 for the example above.
    std::memcpy(lpBuffer, text, length + 1);
    return DWORD(length);
}
