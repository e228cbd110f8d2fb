// Text in the ANSI code page (932) and the wide-character conversions, plus the 32-bit C run-time
// number conversions that table values rely on.
#pragma once

#include "platform/types.h"

#include <cstdarg>

// Errors of these calls (GetLastError values) that platform/kernel.h does not list.
#ifndef ERROR_INSUFFICIENT_BUFFER
#define ERROR_INSUFFICIENT_BUFFER 122
#endif
#ifndef ERROR_INVALID_FLAGS
#define ERROR_INVALID_FLAGS 1004
#endif
#ifndef ERROR_NO_UNICODE_TRANSLATION
#define ERROR_NO_UNICODE_TRANSLATION 1113
#endif

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_THREAD_ACP 3
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_ERR_INVALID_CHARS 0x00000080
#define WC_NO_BEST_FIT_CHARS 0x00000400

// The ANSI and OEM code page of this system.
PLATFORM_API UINT WINAPI GetACP(void);

// Code pages 0, 1, 3 and 932 are code page 932; 65001 is UTF-8. Invalid input becomes U+30FB (932) or
// U+FFFD (UTF-8) unless MB_ERR_INVALID_CHARS asks for ERROR_NO_UNICODE_TRANSLATION.
PLATFORM_API int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount,
                                            LPWSTR wide, int wideCount);
// Characters without a mapping become lpDefaultChar (or "?") in code page 932; WC_NO_BEST_FIT_CHARS keeps
// only exact round trips. For UTF-8, unpaired surrogates become U+FFFD unless WC_ERR_INVALID_CHARS.
PLATFORM_API int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount,
                                            LPSTR multiByte, int multiByteCount, LPCSTR defaultChar,
                                            LPBOOL usedDefaultChar);

PLATFORM_API BOOL WINAPI IsDBCSLeadByte(BYTE testChar);
PLATFORM_API BOOL WINAPI IsDBCSLeadByteEx(UINT codePage, BYTE testChar);
PLATFORM_API LPSTR WINAPI CharNextExA(WORD codePage, LPCSTR currentChar, DWORD flags);
PLATFORM_API LPSTR WINAPI CharPrevExA(WORD codePage, LPCSTR start, LPCSTR currentChar, DWORD flags);

// ASCII letters only; both bytes of a double-byte character stay as they are.
PLATFORM_API DWORD WINAPI CharLowerBuffA(LPSTR text, DWORD length);
PLATFORM_API DWORD WINAPI CharUpperBuffA(LPSTR text, DWORD length);

PLATFORM_API int WINAPI lstrlenA(LPCSTR text);
// Byte order (unsigned); lstrcmpiA folds ASCII letters outside double-byte characters to lower case.
// A NULL string compares as the empty string. Results are -1, 0 or 1.
PLATFORM_API int WINAPI lstrcmpA(LPCSTR a, LPCSTR b);
PLATFORM_API int WINAPI lstrcmpiA(LPCSTR a, LPCSTR b);
PLATFORM_API LPSTR WINAPI lstrcpyA(LPSTR destination, LPCSTR source);
// Copies at most length - 1 bytes and always terminates (length > 0).
PLATFORM_API LPSTR WINAPI lstrcpynA(LPSTR destination, LPCSTR source, int length);
PLATFORM_API LPSTR WINAPI lstrcatA(LPSTR destination, LPCSTR source);

// %d %i %u %x %X %s %c (with l or h), %%; flags "-", "0", "#"; width and precision. LONG arguments are
// 32-bit. At most 1024 bytes are stored, the terminating NUL included; the result is the length written.
// Other conversions are copied as they stand and consume no argument.
PLATFORM_API int wsprintfA(LPSTR buffer, LPCSTR format, ...);
PLATFORM_API int WINAPI wvsprintfA(LPSTR buffer, LPCSTR format, va_list arguments);

// The C library's conversions with a 32-bit long: overflow saturates and sets errno to ERANGE, as there.
// errno is left alone otherwise, so callers clear it first.
PLATFORM_API LONG crt_strtol(const char* text, char** end, int base);
PLATFORM_API ULONG crt_strtoul(const char* text, char** end, int base);
// Decimal, optional sign; saturates like crt_strtol and never changes errno.
PLATFORM_API LONG crt_atol(const char* text);
// ASCII letters compared in lower case, bytes otherwise unsigned; -1, 0 or 1.
PLATFORM_API int crt_strcmpi(const char* a, const char* b);
PLATFORM_API int crt_strnicmp(const char* a, const char* b, size_t count);
