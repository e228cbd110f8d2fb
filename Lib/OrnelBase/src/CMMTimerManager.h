// The process's one timer manager behind every CMMTimer: the table of timer events and the 1 ms tick that
// fires them. The tick runs in the platform's multimedia-timer callback, on its timer thread.
#pragma once

#include "OrnBase/OrnBaseDef.h"

#include <cstdint>
#include <map>

class CMMTimerManager
{
public:
    // Takes a reference, creating the manager on the first; NULL when it cannot be created.
    static CMMTimerManager* Acquire();
    // Drops a reference; the last one destroys the manager and every event left in it.
    static void Release();
    // The manager while any reference is held.
    static CMMTimerManager* Instance();

    // Starts the tick unless it runs; a start that failed before is tried again.
    void Start();

    ErrorCode AddWindowEvent(HWND hWnd, UINT message, UINT wParam, LONG lParam, DWORD ms, BOOL once,
                             void** id);
    ErrorCode AddHandleEvent(DWORD ms, BOOL once, void** id);
    ErrorCode ResetEventTime(void* id, DWORD ms);
    ErrorCode DeleteEvent(void* id);
    ErrorCode ForceSignal(void* id);
    ErrorCode GetEventHandle(void* id, HANDLE* handle);

private:
    struct Record
    {
        int64_t due;      // counter ticks since the process started
        int64_t interval; // counter ticks
        bool once;
        bool spent; // a one-shot event-handle event that has fired: kept for its handle
        HWND hWnd;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        HANDLE hEvent; // the event form; NULL in the window form
    };

    enum : DWORD
    {
        STATE_RUNNING = 0x1,
    };

    CMMTimerManager();
    ~CMMTimerManager();
    CMMTimerManager(const CMMTimerManager&) = delete;
    CMMTimerManager& operator=(const CMMTimerManager&) = delete;

    static void CALLBACK TickProc(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR dw1, DWORD_PTR dw2);
    void OnTick();
    int64_t Now() const;
    int64_t MsToTicks(DWORD ms) const;
    ErrorCode Add(Record& record, void** id);
    Record* FindLocked(void* id);

    CRITICAL_SECTION m_cs; // the table, the latest tick and the start
    UINT m_timerId = 0;
    UINT m_resolution = 1;
    UINT m_delay = 1;
    DWORD m_dwState = 0;
    int64_t m_frequency;
    int64_t m_latestTick;
    std::map<uint64_t, Record> m_events; // by id, so ticks fire them in the order they were made
};
