// Threads behind CreateThread / _beginthreadex, and the calling thread's identity for other areas (the
// message queues are keyed on CurrentThreadId).
#pragma once

#include "kernel/waitable.h"

#include <atomic>
#include <memory>
#include <pthread.h>

namespace platform {

// The values GetCurrentProcess and GetCurrentThread return.
inline HANDLE const kCurrentProcessPseudoHandle = reinterpret_cast<HANDLE>(intptr_t(-1));
inline HANDLE const kCurrentThreadPseudoHandle = reinterpret_cast<HANDLE>(intptr_t(-2));

// The system's id of the calling thread (as GetCurrentThreadId).
DWORD CurrentThreadId();

// The processors the process may use, as read when the layer was loaded; null before that, or when they
// could not be read. Every thread starts on these, however it is created (see thread_affinity.cpp).
const cpu_set_t* ProcessCpuSet();

class Thread : public WaitableObject
{
public:
    using WinStart = DWORD(WINAPI*)(LPVOID);
    using CrtStart = unsigned (*)(void*);

    Thread(WinStart winStart, CrtStart crtStart, void* arg, bool suspended)
        : WaitableObject(ObjectKind::Thread), m_winStart(winStart), m_crtStart(crtStart), m_arg(arg),
          m_suspendCount(suspended ? 1 : 0)
    {}

    bool IsSignalledLocked() const override { return m_finished; }

    // Starts the system thread (held by the thread until it ends); false when the system refuses.
    static bool Start(const std::shared_ptr<Thread>& thread, size_t stackSize);

    DWORD Id() const { return m_id; }
    DWORD Resume();
    DWORD ExitCode() const;
    // Applies a processor mask while the thread runs; the previous mask, 0 on failure.
    DWORD_PTR SetAffinity(DWORD_PTR mask);

    std::atomic<int> priority{0};

private:
    static void* Main(void* param);
    void Run();
    void Finish(DWORD exitCode);

    const WinStart m_winStart;
    const CrtStart m_crtStart;
    void* const m_arg;
    DWORD m_id = 0; // set before Start returns
    // Under the dispatcher lock.
    DWORD m_suspendCount;
    bool m_started = false;
    bool m_finished = false;
    DWORD m_exitCode = 0;
    std::condition_variable m_stateChanged;
};

std::shared_ptr<Thread> LookupThread(HANDLE handle);

// The processor mask of the calling thread or of `tid`, the first 64 processors; 0 on failure.
// The mask the process started with, which every thread the layer starts receives.
DWORD_PTR ProcessAffinityMask();
DWORD_PTR GetThreadAffinity(DWORD tid);
DWORD_PTR SetThreadAffinity(DWORD tid, DWORD_PTR mask);

} // namespace platform
