// Multimedia timer calls. Every timer event runs on one timer thread with a 1 ms period; the events follow
// the virtual clock when a test turns it on (platform/testing.h).
#pragma once

#include "platform/types.h"

typedef UINT MMRESULT;

#ifndef MMSYSERR_NOERROR
#define MMSYSERR_NOERROR 0
#endif
#ifndef MMSYSERR_INVALPARAM
#define MMSYSERR_INVALPARAM 11
#endif
#define TIMERR_NOERROR 0
#define TIMERR_NOCANDO 97

// timeSetEvent's fuEvent: the kind of event, or-ed with the form of its callback.
#define TIME_ONESHOT 0x0000
#define TIME_PERIODIC 0x0001
#define TIME_CALLBACK_FUNCTION 0x0000
#define TIME_CALLBACK_EVENT_SET 0x0010
#define TIME_CALLBACK_EVENT_PULSE 0x0020 // not supported: timeSetEvent fails
#define TIME_KILL_SYNCHRONOUS 0x0100     // accepted; timeKillEvent always waits for a running callback

typedef struct timecaps_tag
{
    UINT wPeriodMin;
    UINT wPeriodMax;
} TIMECAPS, *PTIMECAPS, *LPTIMECAPS;

// uMsg, dw1 and dw2 are 0.
typedef void(CALLBACK* LPTIMECALLBACK)(UINT uTimerID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1,
                                       DWORD_PTR dw2);

// Milliseconds since the process started, on the same clock as GetTickCount.
PLATFORM_API DWORD WINAPI timeGetTime(void);

// Periods from 1 ms to 1000000 ms; TIMERR_NOCANDO for a NULL record or one too small.
PLATFORM_API MMRESULT WINAPI timeGetDevCaps(LPTIMECAPS ptc, UINT cbtc);
// Counted per period: every begin needs its end. The timer thread always runs at 1 ms, so they change no
// timing. TIMERR_NOCANDO for a period out of range or an end without its begin.
PLATFORM_API MMRESULT WINAPI timeBeginPeriod(UINT uPeriod);
PLATFORM_API MMRESULT WINAPI timeEndPeriod(UINT uPeriod);

// Fires uDelay ms from now, then every uDelay ms (TIME_PERIODIC) or never again (TIME_ONESHOT): the timer
// thread calls fptc (uTimerID, 0, dwUser, 0, 0), or with TIME_CALLBACK_EVENT_SET sets the event whose handle
// is passed as fptc. A periodic event that falls behind skips the periods it missed and keeps its phase.
// Returns the event's id (counted up from 1, skipping ids in use when the count wraps), 0 on failure. A
// one-shot event's id is unknown once it has fired.
PLATFORM_API MMRESULT WINAPI timeSetEvent(UINT uDelay, UINT uResolution, LPTIMECALLBACK fptc,
                                          DWORD_PTR dwUser, UINT fuEvent);
// Removes the event; once it returns, the event's callback is not running (unless the caller is that
// callback) and never runs again. MMSYSERR_INVALPARAM for an unknown id.
PLATFORM_API MMRESULT WINAPI timeKillEvent(UINT uTimerID);
