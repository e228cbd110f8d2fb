// Posted-message queues: one per thread, created when the thread first uses one. Messages go to a thread
// directly or through a window owned by it; the owning thread takes them with GetMessageA / PeekMessageA.
#pragma once

#include "platform/kernel.h"
#include "platform/types.h"

typedef struct tagMSG
{
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time; // milliseconds on the timeGetTime clock when the message was queued
    POINT pt;   // cursor position in screen coordinates when the message was queued
} MSG, *PMSG, *LPMSG;

#define WM_NULL 0x0000
#define WM_QUIT 0x0012
#define WM_USER 0x0400
#define WM_APP 0x8000

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

#ifndef ERROR_INVALID_FLAGS
#define ERROR_INVALID_FLAGS 1004
#endif
#ifndef ERROR_INVALID_WINDOW_HANDLE
#define ERROR_INVALID_WINDOW_HANDLE 1400
#endif
#ifndef ERROR_INVALID_THREAD_ID
#define ERROR_INVALID_THREAD_ID 1444
#endif
#ifndef ERROR_NOT_ENOUGH_QUOTA
#define ERROR_NOT_ENOUGH_QUOTA 1816
#endif

// Posts to the window's owner thread; a NULL window posts a thread message to the calling thread.
PLATFORM_API BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Fails with ERROR_INVALID_THREAD_ID unless the thread already has a queue (the calling thread always may).
PLATFORM_API BOOL WINAPI PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
// WM_QUIT (wParam = exit code) is delivered once nothing else is pending for the thread.
PLATFORM_API void WINAPI PostQuitMessage(int nExitCode);
// Blocks until a message matches; 0 for WM_QUIT, -1 on error, otherwise non-zero. hWnd NULL takes every
// message of the thread, (HWND)-1 only thread messages; a range of 0, 0 takes every message number.
PLATFORM_API BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
PLATFORM_API BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                                      UINT wRemoveMsg);
// Returns once a message arrived that no GetMessageA / PeekMessageA of this thread has looked at yet.
PLATFORM_API BOOL WINAPI WaitMessage(void);
// The time of the last message this thread took with GetMessageA or PeekMessageA(PM_REMOVE).
PLATFORM_API LONG WINAPI GetMessageTime(void);
