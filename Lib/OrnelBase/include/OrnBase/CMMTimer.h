// Timer events in milliseconds for any thread: an event posts a window message or signals an event handle,
// periodically or once. Every CMMTimer of the process shares one timer manager, whose tick runs every 1 ms
// on the platform's timer thread.
#pragma once

#include "OrnBase/OrnBaseDef.h"

class ORNBASE_API CMMTimer
{
public:
    // Takes a reference to the timer manager, creating it on the first, and starts its timer unless it runs
    // (also when an earlier start failed).
    CMMTimer();
    // Takes its own manager reference; copies the last error.
    CMMTimer(const CMMTimer& other);
    // Copies the last error only.
    CMMTimer& operator=(const CMMTimer& other);
    // Events stay until they are deleted or the last CMMTimer goes with the manager.
    ~CMMTimer();

    // Posts message (wParam, lParam) to the window every ms milliseconds, or once. Returns the event's id,
    // NULL on failure. Ids are never reused while the process lives.
    void* SetTimerEvent(HWND hWnd, UINT message, UINT wParam, LONG lParam, DWORD ms, BOOL once);
    // Signals a new auto-reset event every ms milliseconds, or once; a one-shot event's handle stays valid
    // until the event is deleted. Returns the event's id, NULL on failure.
    void* SetTimerEvent(DWORD ms, BOOL once);
    // Moves the next firing by the change of interval.
    BOOL ResetEventTime(void* id, DWORD ms);
    // Removes the event and closes its handle.
    BOOL DeleteTimerEvent(void* id);
    // Signals an event-handle event at once; its schedule stays.
    void ForceSignalEvent(void* id);
    // The event handle of an event-handle event, for the wait functions; NULL for other ids.
    void* GetEventHandle(void* id);

    ErrorCode GetLastError() const { return m_dwLastError; }

private:
    void SetLastError(ErrorCode code) { m_dwLastError = code; }
    void ResetLastError() { m_dwLastError = 0; }

    ErrorCode m_dwLastError;
    BYTE* m_pToken; // present while this object holds a manager reference
};
