// What the window sources share: the window table, the window thread, activation and focus, and the input
// translation's hooks. Windows are touched on their thread only; other threads read them under WindowLock().
#pragma once

#include "platform/window.h"
#include "window/message_queue.h"

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::window {

struct WindowClass
{
    std::string name; // as registered
    ATOM atom = 0;
    WNDCLASSEXA wc{}; // the name pointers are not kept
};

struct Window
{
    HWND hwnd = nullptr;
    std::shared_ptr<const WindowClass> cls;
    DWORD threadId = 0;
    std::shared_ptr<MessageQueue> queue;
    SDL_Window* sdl = nullptr;
    Uint32 sdlId = 0;

    // Written on the window's thread under WindowLock(); read under it elsewhere.
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    LONG_PTR userData = 0;
    POINT origin{}; // the client area's top-left corner, screen coordinates
    SIZE client{};
    // While a back buffer of this size is shown scaled into the whole window (full screen), the client area
    // the application sees is that buffer at the screen's origin, and origin and client above keep the
    // windowed placement to return to. surfaceOrigin and surface are then the window system's own.
    SIZE scaled{};
    POINT surfaceOrigin{};
    SIZE surface{};
    // The frame the window system last drew around the window (SDL_GetWindowBordersSize: top, left, bottom,
    // right), taken when the application takes the frame off; all 0 where the window system draws none.
    int systemFrame[4] = {0, 0, 0, 0};
    bool visible = false;
    bool minimized = false;
    bool destroying = false;
    bool invalid = false;     // wants WM_PAINT
    bool paintQueued = false; // a WM_PAINT waits in the queue
    std::string title;        // code page 932
    HICON icons[2] = {nullptr, nullptr};
};

std::mutex& WindowLock();
// Any thread; null for a handle that is not (or no longer) a window.
std::shared_ptr<Window> FindWindow(HWND hwnd);
std::shared_ptr<Window> FindWindowBySdlId(Uint32 id);
// Live windows, oldest first.
std::vector<std::shared_ptr<Window>> AllWindows();

// The frame sizes a style adds around the client area (left, top, right, bottom as offsets, left and top
// negative).
RECT FrameOf(DWORD style, DWORD exStyle, bool menu);

// Where a buffer of `buffer` pixels is shown in a surface of `surface` pixels: as large as fits with its
// aspect kept, centred. Present, movies and the pointer mapping share it.
RECT PresentedRect(SIZE surface, SIZE buffer);

// Scaled presentation (window thread): from now on the window shows a back buffer of width x height scaled
// into its whole surface, and that buffer is the client area the application sees; 0 x 0 ends it and puts
// the window back at its windowed placement. WM_SIZE and WM_MOVE report the change.
void SetScaledPresentation(HWND hwnd, int width, int height);
// The buffer size while the window shows it scaled; 0 x 0 otherwise.
SIZE ScaledBufferOf(HWND hwnd);
// A point of the window system inside the window (its own pixels) in the application's screen
// coordinates; letterbox bars clamp to the buffer's edge.
POINT SystemToScreen(HWND hwnd, int x, int y);
// The inverse, for warping the pointer: false when the point is not inside the window's client area.
bool ScreenToSystem(HWND hwnd, POINT screen, int* x, int* y);
// The point of the picture (client coordinates) a point of the window system inside the window shows;
// false when it lies off the picture (outside the client area, or on a letterbox bar).
bool SystemToPicture(HWND hwnd, int x, int y, POINT* picture);

// When a window's size or placement last changed, or a window switched between windowed and full screen
// (steady clock, nanoseconds; 0 before any): the window system applies such changes a while after it
// reports them, so what was drawn just before may not show whole.
void NoteGeometryChanged();
int64_t GeometryChangedNs();
// Waits until the window system shows the window where and as large as SDL reports it (X11: the X window's
// own geometry), pumping SDL's events meanwhile, at most timeoutMs. False after the time-out, off the window
// thread, or where the window system cannot be asked.
bool AwaitSystemGeometry(HWND hwnd, int timeoutMs);

// Calls the window procedure on the window's thread; 0 for a window that is gone.
LRESULT CallProcedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Activation and focus, window thread. `fromSystem` is set when the window system already made the change.
void ActivateWindow(HWND hwnd, WORD how, bool fromSystem);
void DeactivateApplication();
HWND SetFocusWindow(HWND hwnd);
HWND ActiveWindow();
HWND FocusWindow();
HWND CaptureWindow();

// Size and position as the window system reports them; sends WM_MOVE / WM_SIZE on a change.
void OnSystemMoved(HWND hwnd, int x, int y);
void OnSystemResized(HWND hwnd, int width, int height);
void Invalidate(HWND hwnd);
// Queues WM_PAINT for the thread's windows that need one and have none queued.
void QueuePaints(MessageQueue& queue);

// ---------------------------------------------------------------------------------------------------------
// The window system (video.cpp)

// Starts SDL's video on the calling thread, which becomes the window thread; false (logged) when the
// window system cannot start or another thread owns the windows.
bool EnsureVideo();
bool VideoStarted();
bool IsWindowThread();
// The SDL event type that only wakes a waiting window thread.
Uint32 WakeEventType();
// The name of the video driver in use or about to be used ("" when unknown).
std::string VideoDriverName();
// The SDL window behind a window handle, for the Direct3D backend; null for other handles.
SDL_Window* SdlWindowOf(HWND hwnd);
// Sends WM_DISPLAYCHANGE to every window of the window thread.
void BroadcastDisplayChange(DWORD bitsPerPixel, int width, int height);
// Counts the times a window's shown pixels were lost or drawn over by something other than its device
// (exposed, resized, restored, a movie frame): a device that presents only changed frames draws again.
void NoteShownPixelsLost();
uint64_t ShownPixelsLostCount();

// ---------------------------------------------------------------------------------------------------------
// Termination signals (term_signals.cpp)

// Whether SIGTERM or SIGINT came since the last call (PlatformCloseOnTermSignals); clears the request.
bool TakeTermRequest();

// ---------------------------------------------------------------------------------------------------------
// Input (input.cpp)

// Installs the window-system input on the window thread's queue (once).
void InstallInputSource(const std::shared_ptr<MessageQueue>& queue);
// GetMessageA / PeekMessageA(PM_REMOVE) took this message: the GetKeyState view follows it.
void OnMessageRetrieved(const MSG& msg);
// A window goes away: forget it as the target of pending clicks and key repeat.
void ForgetInputWindow(HWND hwnd);
// Where the pointer stands on the window's picture (client coordinates) as the window system last reported
// it; false when it was last seen off the picture, or never on it.
bool PointerPicturePoint(HWND hwnd, POINT* picture);
// Puts the pointer on that point of the window's picture as the window shows it now, and lets the
// application learn it as a mouse move through the usual translation (window thread).
void PutPointerOnPicture(HWND hwnd, POINT picture);
// The window thread applies settings other threads changed (cursor visibility, screen saver, warps).
void ApplyDeferredSettings();
bool ScreenSaverAllowed();
void ApplyCursorVisibility();

// ---------------------------------------------------------------------------------------------------------
// Messages sent from other threads (sent_messages.cpp)

// The thread message that stands for a message another thread sent; wParam names the record.
constexpr UINT kSentMessageMarker = 0xFFFF0001u;
LRESULT SendFromOtherThread(const std::shared_ptr<Window>& window, UINT msg, WPARAM wParam, LPARAM lParam);
// Window thread: runs the sends waiting in its queue (`always`: search the queue even when no send seems
// to be in flight, to take a marker already seen).
void DispatchSentMessages(MessageQueue& queue, bool always = false);
// Runs the send a marker message names.
void DispatchSentMarker(const MSG& marker);

} // namespace platform::window
