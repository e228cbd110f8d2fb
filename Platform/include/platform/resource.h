// Resources compiled into a program: blocks of bytes filed under a type and a name, each either a string
// (matched without regard to ASCII letter case; "#123" stands for the number 123) or a number made with
// MAKEINTRESOURCEA. The build turns files into a table (orn_add_resources in cmake/Orn.cmake) that registers
// itself before main runs; the program's own resources are those of module NULL.
#pragma once

#include "platform/types.h"

typedef struct HRSRC__* HRSRC;
typedef HANDLE HGLOBAL;

#ifndef MAKEINTRESOURCEA
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#endif
#ifndef IS_INTRESOURCE
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
#endif

#ifndef RT_ACCELERATOR
#define RT_ACCELERATOR MAKEINTRESOURCEA(9)
#endif

#ifndef ERROR_RESOURCE_DATA_NOT_FOUND
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812
#endif
#ifndef ERROR_RESOURCE_TYPE_NOT_FOUND
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813
#endif
#ifndef ERROR_RESOURCE_NAME_NOT_FOUND
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814
#endif

// NULL with ERROR_RESOURCE_TYPE_NOT_FOUND (no resource of that type) or ERROR_RESOURCE_NAME_NOT_FOUND.
PLATFORM_API HRSRC WINAPI FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType);
// The resource's bytes stay where the program holds them: loading copies nothing, and the handle is valid
// for as long as the program runs.
PLATFORM_API HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo);
PLATFORM_API DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo);
PLATFORM_API LPVOID WINAPI LockResource(HGLOBAL hResData);
// Nothing to release; always FALSE, as the original call answers.
PLATFORM_API BOOL WINAPI FreeResource(HGLOBAL hResData);

// One resource of a generated table. Type and name are copied at registration; the bytes are not.
typedef struct _PLATFORM_RESOURCE
{
    LPCSTR lpType; // a string or MAKEINTRESOURCEA(number)
    LPCSTR lpName;
    const void* pData;
    DWORD cbData;
} PLATFORM_RESOURCE;

// Files the resources under the module (NULL: the program). A type and name registered before keeps its
// first bytes. FALSE with ERROR_INVALID_PARAMETER for a record without type, name or bytes.
PLATFORM_API BOOL WINAPI PlatformRegisterResources(HMODULE hModule, const PLATFORM_RESOURCE* pResources,
                                                   DWORD nCount);
