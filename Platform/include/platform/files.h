// Files and folders by code-page-932 name. Every name goes through one resolver: "\" or "/" separates
// (never the trail byte of a double-byte character), names match case-insensitively on ASCII letters, and
// Shift-JIS names find their UTF-8 counterparts on disk. A leading separator makes a path absolute; drive
// letters are refused. The read-only attribute is a file without write permission bits, and it is honoured
// as on Windows even for a user the file system would let through (root).
#pragma once

#include "platform/types.h"

#include <cstdio>

// Errors of these calls (GetLastError values) that platform/kernel.h does not list.
#ifndef ERROR_TOO_MANY_OPEN_FILES
#define ERROR_TOO_MANY_OPEN_FILES 4
#endif
#ifndef ERROR_NOT_SAME_DEVICE
#define ERROR_NOT_SAME_DEVICE 17
#endif
#ifndef ERROR_GEN_FAILURE
#define ERROR_GEN_FAILURE 31
#endif
#ifndef ERROR_SHARING_VIOLATION
#define ERROR_SHARING_VIOLATION 32
#endif
#ifndef ERROR_DISK_FULL
#define ERROR_DISK_FULL 112
#endif
#ifndef ERROR_INSUFFICIENT_BUFFER
#define ERROR_INSUFFICIENT_BUFFER 122
#endif
#ifndef ERROR_INVALID_NAME
#define ERROR_INVALID_NAME 123
#endif
#ifndef ERROR_MOD_NOT_FOUND
#define ERROR_MOD_NOT_FOUND 126
#endif
#ifndef ERROR_NEGATIVE_SEEK
#define ERROR_NEGATIVE_SEEK 131
#endif
#ifndef ERROR_DIR_NOT_EMPTY
#define ERROR_DIR_NOT_EMPTY 145
#endif
#ifndef ERROR_FILENAME_EXCED_RANGE
#define ERROR_FILENAME_EXCED_RANGE 206
#endif
#ifndef ERROR_FILE_TOO_LARGE
#define ERROR_FILE_TOO_LARGE 223
#endif
#ifndef ERROR_DIRECTORY
#define ERROR_DIRECTORY 267
#endif
#ifndef ERROR_NO_UNICODE_TRANSLATION
#define ERROR_NO_UNICODE_TRANSLATION 1113
#endif

// dwDesiredAccess: 0 (attributes and times only), GENERIC_READ, GENERIC_WRITE or both.
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u

// dwShareMode: accepted; other openers are not restricted.
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004

// dwCreationDisposition
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)

// dwFlagsAndAttributes also takes these two access-pattern hints.
#define FILE_FLAG_RANDOM_ACCESS 0x10000000
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define INVALID_SET_FILE_POINTER ((DWORD)-1)
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)

#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_COPY_ALLOWED 0x00000002
#define MOVEFILE_WRITE_THROUGH 0x00000008

// Asynchronous transfers are not offered: ReadFile and WriteFile refuse a non-NULL OVERLAPPED.
typedef struct _OVERLAPPED
{
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    union
    {
        struct
        {
            DWORD Offset;
            DWORD OffsetHigh;
        };
        LPVOID Pointer;
    };
    HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

typedef LONG* PLONG;

// INVALID_HANDLE_VALUE on failure. OPEN_ALWAYS and CREATE_ALWAYS report ERROR_ALREADY_EXISTS when the file
// was there. A folder cannot be opened. A flag not listed above fails with ERROR_INVALID_PARAMETER.
PLATFORM_API HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                       LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                                       DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                                       HANDLE hTemplateFile);
// Reading at the end succeeds with 0 bytes.
PLATFORM_API BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                                  LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);
PLATFORM_API BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                                   LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
// The new position's low part; with lpDistanceToMoveHigh the distance and the result are 64-bit. Without it
// a position beyond 32 bits fails. Success sets the last error to 0, so INVALID_SET_FILE_POINTER can be told
// from a real position.
PLATFORM_API DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                                         DWORD dwMoveMethod);
// The size's low part (INVALID_FILE_SIZE on failure; success sets the last error to 0).
PLATFORM_API DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
PLATFORM_API BOOL WINAPI FlushFileBuffers(HANDLE hFile);
// Creation, last access and last write; the creation time is the birth time where the file system keeps
// one, else the last write. SetFileTime cannot change a creation time: only the one it already has passes.
PLATFORM_API BOOL WINAPI GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime,
                                     LPFILETIME lpLastWriteTime);
PLATFORM_API BOOL WINAPI SetFileTime(HANDLE hFile, const FILETIME* lpCreationTime,
                                     const FILETIME* lpLastAccessTime, const FILETIME* lpLastWriteTime);

// A read-only file or a folder cannot be deleted (ERROR_ACCESS_DENIED).
PLATFORM_API BOOL WINAPI DeleteFileA(LPCSTR lpFileName);
// rename(2): replacing an existing file is atomic. Without MOVEFILE_REPLACE_EXISTING an existing target
// fails with ERROR_ALREADY_EXISTS; across file systems only with MOVEFILE_COPY_ALLOWED (files only).
PLATFORM_API BOOL WINAPI MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags);
// One level: the parent must exist (ERROR_PATH_NOT_FOUND), an existing name fails with ERROR_ALREADY_EXISTS.
PLATFORM_API BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
// Folders report FILE_ATTRIBUTE_DIRECTORY; files FILE_ATTRIBUTE_READONLY or FILE_ATTRIBUTE_NORMAL.
PLATFORM_API DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName);
// READONLY removes every write permission bit; its absence gives the owner write permission back.
// NORMAL, ARCHIVE and DIRECTORY are accepted; folders ignore READONLY.
PLATFORM_API BOOL WINAPI SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes);

// hModule NULL (or the program's handle): the running program; the handle of another loaded module: its
// file (ERROR_MOD_NOT_FOUND when no module lies there). In code page 932 with "\" separators. A buffer too
// small gets nSize - 1 bytes and a NUL; the result is then nSize with ERROR_INSUFFICIENT_BUFFER.
PLATFORM_API DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);
// Code page 932 with "\" separators; a buffer too small is left alone and the size needed (NUL included)
// is returned.
PLATFORM_API DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer);
PLATFORM_API BOOL WINAPI SetCurrentDirectoryA(LPCSTR lpPathName);

// C stdio by a code-page-932 name resolved as above; fopen's modes. NULL with errno on failure; a write mode
// on a read-only file fails with EACCES.
PLATFORM_API FILE* PlatformOpenFile(const char* ansiPath, const char* mode);
