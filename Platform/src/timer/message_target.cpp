// Test stand-ins for windows, so that timer events posting window messages can be checked before windows
// exist. Each is a unique address registered with the creating thread's message queue.
#include "platform/testing.h"

#include "window/message_queue.h"

#include <mutex>
#include <set>

namespace {

std::mutex g_lock;
std::set<HWND>* g_targets = new std::set<HWND>; // never destroyed, like the queues' registry

} // namespace

namespace PlatformTesting {

HWND CreateMessageTarget()
{
    HWND hwnd = reinterpret_cast<HWND>(new char);
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_targets->insert(hwnd);
    }
    platform::RegisterWindowQueue(hwnd, platform::CurrentThreadQueue());
    return hwnd;
}

void DestroyMessageTarget(HWND hwnd)
{
    {
        std::lock_guard<std::mutex> guard(g_lock);
        // Only stand-ins made here; real windows are left alone.
        if (g_targets->erase(hwnd) == 0)
            return;
    }
    platform::UnregisterWindowQueue(hwnd);
    delete reinterpret_cast<char*>(hwnd);
}

} // namespace PlatformTesting
