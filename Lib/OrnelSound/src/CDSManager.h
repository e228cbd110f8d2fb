// The process's one sound manager behind every CDS: the sound device, the table of open waves under one
// lock, and the worker thread that every 8 ms advances each wave's end detection, streaming and fades.
#pragma once

#include "OrnBase/CMMTimer.h"
#include "OrnBase/CTimeCounter.h"
#include "OrnSnd/OrnSndDef.h"

#include <vector>

class CDSWave;

class CDSManager
{
public:
    // Counted from -1: the first reference creates the manager, the last destroys it. Acquire returns
    // NULL when the manager could not be created.
    static CDSManager* Acquire();
    static void Release();
    // The manager while any reference is held.
    static CDSManager* Instance() { return ms_pManager; }

    // Under the lock. 0, 0x510A1001 (no device), 0x510A1002 (cooperative level), 0x510A1003 (no primary
    // buffer), 0x710A1004 (no worker thread or its events), 0x810A1005 (no timer event).
    ErrorCode Init(HWND hWnd, DWORD frequency, DWORD maxWaves);
    bool IsInitialised() const { return (m_dwState & STATE_INITIALISED) != 0; }

    // Re-entrant: one lock guards the table and every wave.
    void Lock() { EnterCriticalSection(&m_cs); }
    void Unlock() { LeaveCriticalSection(&m_cs); }

    // Seconds on the manager's stopwatch: the clock of every fade.
    float GetTime() { return m_timer.GetTime(); }
    HWND GetWindow() const { return m_hWnd; }
    IDirectSound8* GetDirectSound() const { return m_pDS; }
    IDirectSoundBuffer* GetPrimary() const { return m_pPrimary; }

    // The wave under the id, or NULL.
    CDSWave* Find(DWORD id);
    // As Find; a wave whose stop is under way is left to finish it under a new id, and the id gets a fresh
    // clone of it (the old wave when no clone can be made).
    CDSWave* FindDetaching(DWORD id);
    // Enters the wave under a new id and returns it; 0 when there is no memory.
    DWORD Insert(CDSWave* wave);
    bool IsFull() const { return m_table.size() >= m_dwWaveLimit; }

private:
    enum : DWORD
    {
        STATE_INITIALISED = 0x1,
    };

    struct tagWaveEntry
    {
        DWORD id;
        CDSWave* wave;
    };

    CDSManager();
    ~CDSManager();
    CDSManager(const CDSManager&) = delete;
    CDSManager& operator=(const CDSManager&) = delete;

    static DWORD WINAPI WorkerProc(LPVOID parameter);
    // One pass of the worker: every wave steps, dead ones leave the table.
    void Pass();
    std::vector<tagWaveEntry>::iterator LowerBound(DWORD id);
    DWORD NextId();
    void ReleaseDevice();

    DWORD m_dwState;
    HWND m_hWnd;
    IDirectSound8* m_pDS;
    IDirectSoundBuffer* m_pPrimary;
    IDirectSoundBuffer* m_pKeepAlive; // 4 bytes of silence played looping while the manager lives
    HANDLE m_hThread;
    HANDLE m_hQuit;
    void* m_pTimerEvent;
    HANDLE m_hTick; // the timer event's handle, signalled every 8 ms
    DWORD m_dwWaveLimit;
    CRITICAL_SECTION m_cs;
    DWORD m_dwIdCounter;
    std::vector<tagWaveEntry> m_table; // sorted by id
    CTimeCounter m_timer;
    CMMTimer m_mmtimer;

    static volatile LONG ms_ref;
    static CDSManager* ms_pManager;
};
