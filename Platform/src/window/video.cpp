// SDL's video and event system, started by the first window and owned by the thread that made it.
#include "kernel/log.h"
#include "kernel/thread.h"
#include "window/driver_allocations.h"
#include "window/window_system.h"

#include <atomic>
#include <cstdlib>

namespace platform::window {
namespace {

// Serialises the first start of video; g_failed is read and written only while it is held.
std::mutex g_startLock;
// Stored with release only after the window thread and the wake event type are stored, so a thread
// that loads true with acquire also sees both.
std::atomic<bool> g_started{false};
// Once the start has failed, every later EnsureVideo returns false without asking SDL again.
bool g_failed = false; // under g_startLock
std::atomic<DWORD> g_windowThread{0};
std::atomic<Uint32> g_wakeEvent{0};
std::atomic<uint64_t> g_pictureLosses{0};

} // namespace

bool VideoStarted()
{
    return g_started.load(std::memory_order_acquire);
}

bool IsWindowThread()
{
    // Before the start no thread counts as the window thread, whatever its id.
    return VideoStarted() && g_windowThread.load(std::memory_order_relaxed) == CurrentThreadId();
}

Uint32 WakeEventType()
{
    return g_wakeEvent.load(std::memory_order_relaxed);
}

void PictureLost()
{
    g_pictureLosses.fetch_add(1, std::memory_order_relaxed);
}

uint64_t PictureLossCount()
{
    return g_pictureLosses.load(std::memory_order_relaxed);
}

std::string VideoDriverName()
{
    if (VideoStarted())
        if (const char* name = SDL_GetCurrentVideoDriver())
            return name;
    // Before the start, or when SDL names no driver, the environment variable that selects one is
    // read; unset gives "".
    const char* env = std::getenv("SDL_VIDEODRIVER");
    return env ? env : "";
}

bool EnsureVideo()
{
    if (VideoStarted())
    {
        if (IsWindowThread())
            return true;
        LogError("windows belong to thread %u; thread %u cannot make or change them",
                 static_cast<unsigned>(g_windowThread.load()), static_cast<unsigned>(CurrentThreadId()));
        return false;
    }
    std::lock_guard<std::mutex> guard(g_startLock);
    // Checked again under the lock: another thread may have started video while this one waited,
    // and then only that thread is answered true.
    if (VideoStarted())
        return IsWindowThread();
    if (g_failed)
        return false;
    // Closing the last window asks the application through WM_CLOSE; SDL must not add a quit of its own.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, ScreenSaverAllowed() ? "1" : "0");
    int started;
    {
        DriverAllocations driver;
        // SDL's start runs inside a DriverAllocations scope, as window creation and destruction
        // do.
        started = SDL_InitSubSystem(SDL_INIT_VIDEO);
    }
    if (started != 0)
    {
        LogError("the window system did not start (%s); without a display run with SDL_VIDEODRIVER=offscreen",
                 SDL_GetError());
        g_failed = true;
        return false;
    }
    g_wakeEvent.store(SDL_RegisterEvents(1), std::memory_order_relaxed);
    // Dropped files and text are not reported as messages; their events would only need freeing.
    SDL_EventState(SDL_DROPFILE, SDL_DISABLE);
    SDL_EventState(SDL_DROPTEXT, SDL_DISABLE);
    SDL_EventState(SDL_DROPBEGIN, SDL_DISABLE);
    SDL_EventState(SDL_DROPCOMPLETE, SDL_DISABLE);
    // The owner is stored before g_started is released, so no reader ever sees a started video
    // without its window thread.
    g_windowThread.store(CurrentThreadId(), std::memory_order_relaxed);
    g_started.store(true, std::memory_order_release);
    // Runs after g_started is set, so the settings code already finds this thread to be the window
    // thread.
    ApplyDeferredSettings();
    return true;
}

SDL_Window* SdlWindowOf(HWND hwnd)
{
    std::shared_ptr<Window> window = FindWindow(hwnd);
    return window ? window->sdl : nullptr;
}

void BroadcastDisplayChange(DWORD bitsPerPixel, int width, int height)
{
    // Only windows of the calling thread get the message, because CallProcedure runs the procedure
    // on the caller's thread.
    for (const std::shared_ptr<Window>& window : AllWindows())
        if (window->threadId == CurrentThreadId())
            CallProcedure(window->hwnd, WM_DISPLAYCHANGE, bitsPerPixel, MAKELPARAM(width, height));
}

} // namespace platform::window
