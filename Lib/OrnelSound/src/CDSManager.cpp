/*
 * Runs the single manager object: its lifetime counter, the device setup, the worker thread and
 * the wave table. Init builds, in order, the device, the priority cooperative level, the 3D
 * primary buffer set to stereo 16-bit, an optional silent looping keep-alive buffer, the quit
 * event, an 8 ms timer event and the worker; each failure undoes what came before it. The worker
 * calls Pass on each tick, or after 3 s without one, until quit is signalled. The table is a
 * vector sorted by id, searched by binary search. The test hooks count passes under their own
 * mutex, separate from the manager's lock.
 */
#include "CDSManager.h"

#include "CDSWave.h"
#include "OrnBase/ArxIOProc.h"
#include "OrnSnd/OrnSndTesting.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

namespace {

constexpr ErrorCode kNoDevice = 0x510A1001;
constexpr ErrorCode kNoCooperation = 0x510A1002;
constexpr ErrorCode kNoPrimary = 0x510A1003;
constexpr ErrorCode kNoWorker = 0x710A1004;
constexpr ErrorCode kNoTimerEvent = 0x810A1005;

// This limit applies until Init replaces it.
constexpr DWORD kInitialWaveLimit = 16;
constexpr DWORD kPassMs = 8;
// Even without timer ticks, the worker runs a pass at least every 3 s.
constexpr DWORD kPassTimeoutMs = 3000;
// Room made in the table up front; a larger limit grows it as waves open.
constexpr DWORD kReservedEntries = 1024;

// Completed worker passes, for the test hooks.
struct PassCounter
{
    std::mutex lock;
    std::condition_variable done;
    uint64_t passes = 0;
};

PassCounter& Passes()
{
    static PassCounter* counter = new PassCounter; // never destroyed: the worker may outlive static objects
    return *counter;
}

} // namespace

volatile LONG CDSManager::ms_ref = -1;
CDSManager* CDSManager::ms_pManager = nullptr;

// The count starts at -1. The first caller takes it to 0 and then to 1, and only that caller
// creates the manager; later callers take it to 2, 3 and so on.
CDSManager* CDSManager::Acquire()
{
    if (InterlockedIncrement(&ms_ref) == 0)
    {
        InterlockedIncrement(&ms_ref);
        ms_pManager = new (std::nothrow) CDSManager;
    }
    return ms_pManager;
}

void CDSManager::Release()
{
    // The last holder takes the count from 1 to 0 and then back to -1, so the next Acquire creates
    // a new manager.
    if (InterlockedDecrement(&ms_ref) == 0)
    {
        InterlockedDecrement(&ms_ref);
        delete ms_pManager;
        ms_pManager = nullptr;
    }
}

CDSManager::CDSManager()
    : m_dwState(0), m_hWnd(nullptr), m_pDS(nullptr), m_pPrimary(nullptr), m_pKeepAlive(nullptr),
      m_hThread(nullptr), m_hQuit(nullptr), m_pTimerEvent(nullptr), m_hTick(nullptr),
      m_dwWaveLimit(kInitialWaveLimit), m_dwIdCounter(0), m_timer(CTIMECOUNTER_DEFAULT)
{
    InitializeCriticalSection(&m_cs);
    m_table.reserve(32);
    m_timer.Start();
    // Wave names may be archive+member names from the first CDS on.
    InstallARXProc();
}

CDSManager::~CDSManager()
{
    // The worker and its events exist only after a successful Init.
    if (IsInitialised())
    {
        SetEvent(m_hQuit);
        // Waves and the device go below: the worker must have finished its last pass.
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
        CloseHandle(m_hQuit);
        m_mmtimer.DeleteTimerEvent(m_pTimerEvent);
    }
    Lock();
    // Waves are deleted before ReleaseDevice because their buffers come from m_pDS.
    for (tagWaveEntry& entry : m_table)
        delete entry.wave;
    m_table.clear();
    Unlock();
    ReleaseDevice();
    UnInstallARXProc();
    DeleteCriticalSection(&m_cs);
}

void CDSManager::ReleaseDevice()
{
    if (m_pKeepAlive)
    {
        m_pKeepAlive->Stop();
        m_pKeepAlive->Release();
        m_pKeepAlive = nullptr;
    }
    if (m_pPrimary)
    {
        m_pPrimary->Release();
        m_pPrimary = nullptr;
    }
    if (m_pDS)
    {
        m_pDS->Release();
        m_pDS = nullptr;
    }
}

ErrorCode CDSManager::Init(HWND hWnd, DWORD frequency, DWORD maxWaves)
{
    // A second call keeps the first call's window, frequency and limit.
    if (IsInitialised())
        return 0;
    if (FAILED(DirectSoundCreate8(nullptr, &m_pDS, nullptr)) || !m_pDS)
    {
        m_pDS = nullptr;
        return kNoDevice;
    }
    if (FAILED(m_pDS->SetCooperativeLevel(hWnd, DSSCL_PRIORITY)))
    {
        ReleaseDevice();
        return kNoCooperation;
    }
    DSBUFFERDESC primary{
        sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D, 0, 0, nullptr, GUID_NULL};
    if (FAILED(m_pDS->CreateSoundBuffer(&primary, &m_pPrimary, nullptr)) || !m_pPrimary)
    {
        m_pPrimary = nullptr;
        ReleaseDevice();
        return kNoPrimary;
    }
    // Stereo: a mono output would fold away the panning of every 3D voice.
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, frequency, 4 * frequency, 4, 16, 0};
    m_pPrimary->SetFormat(&format);

    // Four bytes hold one stereo 16-bit frame of silence; if this buffer cannot be made, Init
    // continues without it.
    DSBUFFERDESC keepAlive{sizeof(DSBUFFERDESC), DSBCAPS_LOCSOFTWARE, 4, 0, &format, GUID_NULL};
    if (SUCCEEDED(m_pDS->CreateSoundBuffer(&keepAlive, &m_pKeepAlive, nullptr)) && m_pKeepAlive)
    {
        void* p = nullptr;
        DWORD n = 0;
        if (SUCCEEDED(m_pKeepAlive->Lock(0, 4, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER)) && p)
        {
            std::fill_n(static_cast<BYTE*>(p), n, BYTE(0));
            m_pKeepAlive->Unlock(p, n, nullptr, 0);
            m_pKeepAlive->Play(0, 0, DSBPLAY_LOOPING);
        }
        else
        {
            m_pKeepAlive->Release();
            m_pKeepAlive = nullptr;
        }
    }
    else
    {
        m_pKeepAlive = nullptr;
    }

    m_hQuit = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!m_hQuit)
    {
        ReleaseDevice();
        return kNoWorker;
    }
    m_pTimerEvent = m_mmtimer.SetTimerEvent(kPassMs, FALSE);
    m_hTick = m_pTimerEvent ? m_mmtimer.GetEventHandle(m_pTimerEvent) : nullptr;
    if (!m_hTick)
    {
        if (m_pTimerEvent)
            m_mmtimer.DeleteTimerEvent(m_pTimerEvent);
        m_pTimerEvent = nullptr;
        CloseHandle(m_hQuit);
        m_hQuit = nullptr;
        ReleaseDevice();
        return kNoTimerEvent;
    }
    m_hThread = CreateThread(nullptr, 0, &CDSManager::WorkerProc, this, 0, nullptr);
    if (!m_hThread)
    {
        m_mmtimer.DeleteTimerEvent(m_pTimerEvent);
        m_pTimerEvent = nullptr;
        CloseHandle(m_hQuit);
        m_hQuit = nullptr;
        ReleaseDevice();
        return kNoWorker;
    }

    m_hWnd = hWnd;
    // Twice the waves asked for, without wrapping past the largest count.
    m_dwWaveLimit = maxWaves > 0x7FFFFFFFu ? 0xFFFFFFFFu : 2 * maxWaves;
    try
    {
        // Running out of memory here is not fatal, because Insert grows the table later and
        // reports its own failure.
        m_table.reserve(std::min(m_dwWaveLimit, kReservedEntries));
    }
    catch (const std::bad_alloc&)
    {}
    // The flag is set last, so Ready hands out the manager only once the device, the worker and
    // the timer all exist.
    m_dwState |= STATE_INITIALISED;
    return 0;
}

DWORD WINAPI CDSManager::WorkerProc(LPVOID parameter)
{
    CDSManager* manager = static_cast<CDSManager*>(parameter);
    HANDLE events[2] = {manager->m_hTick, manager->m_hQuit};
    for (;;)
    {
        // Index 1 is the quit event and ends the thread; a timeout still runs a pass.
        const DWORD result = WaitForMultipleObjects(2, events, FALSE, kPassTimeoutMs);
        if (result == WAIT_OBJECT_0 + 1)
            return 0;
        // A failed wait is retried rather than ending the worker.
        if (result != WAIT_OBJECT_0 && result != WAIT_TIMEOUT)
            continue;
        manager->Pass();
        // The counter is raised only after Pass has released the manager's lock.
        PassCounter& counter = Passes();
        {
            std::lock_guard<std::mutex> guard(counter.lock);
            ++counter.passes;
        }
        counter.done.notify_all();
    }
}

void CDSManager::Pass()
{
    Lock();
    // The time is read once, so every wave in this pass steps against the same moment.
    const float now = m_timer.GetTime();
    for (tagWaveEntry& entry : m_table)
        entry.wave->Step(now);
    // The stable partition keeps the surviving waves in id order, so the table stays sorted.
    auto dead = std::stable_partition(m_table.begin(), m_table.end(),
                                      [](const tagWaveEntry& e) { return !e.wave->IsDead(); });
    for (auto it = dead; it != m_table.end(); ++it)
        delete it->wave;
    m_table.erase(dead, m_table.end());
    Unlock();
}

std::vector<CDSManager::tagWaveEntry>::iterator CDSManager::LowerBound(DWORD id)
{
    return std::lower_bound(m_table.begin(), m_table.end(), id,
                            [](const tagWaveEntry& e, DWORD value) { return e.id < value; });
}

CDSWave* CDSManager::Find(DWORD id)
{
    auto it = LowerBound(id);
    return it != m_table.end() && it->id == id ? it->wave : nullptr;
}

DWORD CDSManager::NextId()
{
    // The table never holds every id, so a free one is always found.
    for (;;)
    {
        // When the counter wraps, 0 is skipped, and so is any id still in the table.
        const DWORD id = ++m_dwIdCounter;
        if (id != 0 && !Find(id))
            return id;
    }
}

DWORD CDSManager::Insert(CDSWave* wave)
{
    const DWORD id = NextId();
    try
    {
        // Inserting at the lower bound keeps the sort; if the insert throws, the wave's id is left
        // untouched.
        m_table.insert(LowerBound(id), tagWaveEntry{id, wave});
    }
    catch (const std::bad_alloc&)
    {
        return 0;
    }
    wave->SetId(id);
    return id;
}

CDSWave* CDSManager::FindDetaching(DWORD id)
{
    // Example: id 5 is stopping. A clone is made, the old wave is entered under a new id such as 9
    // and marked to close at its end, and entry 5 now points to the clone. If the clone or the
    // insert fails, the old wave is returned.
    CDSWave* old = Find(id);
    if (!old || !old->Is(CDSWave::STATE_STOPREQUESTED))
        return old;
    CDSWave* clone = old->Clone();
    if (!clone)
        return old;
    // The old wave finishes its stop under a new id; the caller's id moves to the clone.
    const DWORD moved = Insert(old);
    if (!moved)
    {
        delete clone;
        old->SetId(id);
        return old;
    }
    old->MarkCloseAtEnd();
    // The lookup is repeated because the insert may have moved the vector's storage.
    auto it = LowerBound(id);
    it->wave = clone;
    clone->SetId(id);
    return clone;
}

namespace OrnSndTesting {

uint64_t WorkerPasses()
{
    PassCounter& counter = Passes();
    std::lock_guard<std::mutex> guard(counter.lock);
    return counter.passes;
}

bool WaitForWorkerPass(uint64_t passes, unsigned timeoutMs)
{
    PassCounter& counter = Passes();
    std::unique_lock<std::mutex> guard(counter.lock);
    // The call returns true as soon as the count has passed the given value, including when it
    // already had.
    return counter.done.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                 [&] { return counter.passes > passes; });
}

} // namespace OrnSndTesting
