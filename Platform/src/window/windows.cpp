// Window classes and windows on SDL: creation and destruction, geometry, styles, activation, focus,
// capture, the default window procedure and message dispatch.
#include "kernel/log.h"
#include "kernel/thread.h"
#include "platform/kernel.h"
#include "text/cp932.h"
#include "window/driver_allocations.h"
#include "window/window_system.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <iterator>
#include <map>
#include <unordered_map>

namespace platform::window {
namespace {

// Frame sizes of the layer's notional decorations.
constexpr int kCaptionHeight = 19;
// Only FrameOf's menu case adds this; AdjustWindowRect passes a menu, while the window rectangle
// and creation never do.
constexpr int kMenuHeight = 19;
constexpr int kSizingFrame = 4;
constexpr int kDialogFrame = 3;
constexpr int kBorder = 1;
// Used only when CreateWindowExA gets CW_USEDEFAULT as nWidth; nHeight is then not looked at
// either.
constexpr int kDefaultClientWidth = 640;
constexpr int kDefaultClientHeight = 480;

// Handles are numbers, never addresses, so a stale handle can only miss.
std::atomic<uintptr_t> g_nextHandle{0x10000};
// Class atoms count up from 0xC000; when the increment wraps past 0xFFFF to 0, RegisterClassExA
// sets it back to 0xC000.
ATOM g_nextAtom = 0xC000; // under WindowLock()

// The two registries behind every handle and class lookup; both are read and changed only under
// WindowLock().
struct Tables
{
    std::map<HWND, std::shared_ptr<Window>> windows; // handles grow, so this is creation order
    std::unordered_map<std::string, std::shared_ptr<const WindowClass>> classes; // lower-case name
};

Tables& TheTables()
{
    static Tables* tables = new Tables; // never destroyed: other threads may ask while the process exits
    return *tables;
}

// The active, focus and capture windows, process-wide atomics read without WindowLock(); the
// activation, focus and capture calls check them again after window procedure calls, because a
// procedure may change them meanwhile.
std::atomic<HWND> g_active{nullptr};
std::atomic<HWND> g_focus{nullptr};
std::atomic<HWND> g_capture{nullptr};

// Only ASCII A-Z are folded, so the bytes of double-byte characters stay as they are. Example:
// "MyClass" and "MYCLASS" share the key "myclass".
std::string LowerAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The caller holds WindowLock(). An integer resource name is an atom and takes a linear search of
// the classes; a string is looked up by its folded name.
std::shared_ptr<const WindowClass> FindClassLocked(LPCSTR name)
{
    Tables& t = TheTables();
    if (IS_INTRESOURCE(name))
    {
        const ATOM atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
        for (const auto& entry : t.classes)
            if (entry.second->atom == atom)
                return entry.second;
        return nullptr;
    }
    auto it = t.classes.find(LowerAscii(name));
    return it == t.classes.end() ? nullptr : it->second;
}

// The window when it exists and belongs to the calling thread; otherwise null with the error set.
std::shared_ptr<Window> OwnWindow(HWND hwnd, const char* call)
{
    std::shared_ptr<Window> window = FindWindow(hwnd);
    if (!window)
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // Changing a window is limited to its creating thread; reading it through FindWindow is not.
    if (window->threadId != CurrentThreadId())
    {
        LogError("%s: the window belongs to thread %u; only that thread may change it", call,
                 static_cast<unsigned>(window->threadId));
        SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
        return nullptr;
    }
    return window;
}

bool HasBorder(DWORD style)
{
    // WS_CAPTION contains WS_BORDER and WS_DLGFRAME, so any of these bits keeps the system frame;
    // none of them makes the SDL window borderless.
    return (style & (WS_CAPTION | WS_THICKFRAME | WS_DLGFRAME | WS_BORDER)) != 0;
}

// The window system shows the recorded style and extended style: the frame, and whether the window is kept
// above others. SDL drops these changes while a window is full screen, so they are applied again once it is
// not; SDL itself skips what already matches. True when the frame was put back.
bool ApplyStyleToSystem(const std::shared_ptr<Window>& w)
{
    const Uint32 flags = SDL_GetWindowFlags(w->sdl);
    if (flags & SDL_WINDOW_FULLSCREEN)
        return false;
    // The styles are copied under the lock and the SDL calls made after it is released.
    DWORD style, exStyle;
    {
        std::lock_guard<std::mutex> guard(WindowLock());
        style = w->style;
        exStyle = w->exStyle;
    }
    const bool framed = HasBorder(style);
    const bool wasFramed = !(flags & SDL_WINDOW_BORDERLESS);
    // The frame is measured only on the step from framed to borderless, while the window system
    // still draws it; AwaitSystemFrame uses this record to decide whether to wait for the frame's
    // return. A failed query keeps the previous record.
    if (wasFramed && !framed)
    {
        int frame[4] = {0, 0, 0, 0};
        if (SDL_GetWindowBordersSize(w->sdl, &frame[0], &frame[1], &frame[2], &frame[3]) == 0)
        {
            std::lock_guard<std::mutex> guard(WindowLock());
            std::copy(std::begin(frame), std::end(frame), w->systemFrame);
        }
    }
    SDL_SetWindowBordered(w->sdl, framed ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowAlwaysOnTop(w->sdl, (exStyle & WS_EX_TOPMOST) ? SDL_TRUE : SDL_FALSE);
    // True only on the step from borderless back to framed; SetScaledPresentation then waits for
    // the frame before placing the window.
    return framed && !wasFramed;
}

// SDL places a window by its client area, subtracting the frame the window manager last reported, and the
// manager reports a frame put back only a moment later: a window placed before that would land one frame
// further right and down at each return from full screen. Waits a little for the frame the window had; true
// when it took in the window system's events meanwhile.
bool AwaitSystemFrame(const std::shared_ptr<Window>& w)
{
    // A window with no recorded frame, such as one whose window system draws none, returns at once
    // without pumping.
    bool expected;
    {
        std::lock_guard<std::mutex> guard(WindowLock());
        expected =
            std::any_of(std::begin(w->systemFrame), std::end(w->systemFrame), [](int v) { return v != 0; });
    }
    if (!expected)
        return false;
    // At most 500 ms, polled every 5 ms; events are pumped first in each round so SDL takes in the
    // window manager's frame report.
    const Uint64 deadline = SDL_GetTicks64() + 500;
    for (;;)
    {
        SDL_PumpEvents();
        int top = 0, left = 0, bottom = 0, right = 0;
        // Returns once the frame is nonzero, the query fails or the time is up; events were pumped
        // in every case, hence true.
        if (SDL_GetWindowBordersSize(w->sdl, &top, &left, &bottom, &right) != 0 ||
            (top | left | bottom | right) != 0 || SDL_GetTicks64() >= deadline)
            return true;
        SDL_Delay(5);
    }
}

// Queues the window's placement as the window system reports it, behind the reports already queued.
void QueueSystemPlacement(const std::shared_ptr<Window>& w)
{
    // A made-up SDL window event with the current size, then the same event with the current
    // position, pushed to the end of SDL's queue so they are read after the moves already queued.
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.timestamp = SDL_GetTicks();
    e.window.windowID = w->sdlId;
    e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    SDL_GetWindowSize(w->sdl, &e.window.data1, &e.window.data2);
    SDL_PushEvent(&e);
    e.window.event = SDL_WINDOWEVENT_MOVED;
    SDL_GetWindowPosition(w->sdl, &e.window.data1, &e.window.data2);
    SDL_PushEvent(&e);
}

bool IsScaled(const Window& w)
{
    // A zero or negative dimension counts as not scaled; SetScaledPresentation stores SIZE{} to
    // end it.
    return w.scaled.cx > 0 && w.scaled.cy > 0;
}

// The client area as the application sees it: a scaled buffer sits at the screen's origin.
POINT ClientOriginLocked(const Window& w)
{
    return IsScaled(w) ? POINT{0, 0} : w.origin;
}

// While scaled the application's client size is the buffer; otherwise it is the windowed client
// size.
SIZE ClientSizeLocked(const Window& w)
{
    return IsScaled(w) ? w.scaled : w.client;
}

RECT WindowRectLocked(const Window& w)
{
    // The menu is never counted here. Example: WS_OVERLAPPEDWINDOW with client 640x480 at
    // (100,100) gives frame {-4,-23,4,4} and window rectangle {96,77,744,584}.
    const RECT frame = FrameOf(w.style, w.exStyle, false);
    const POINT origin = ClientOriginLocked(w);
    const SIZE client = ClientSizeLocked(w);
    RECT r;
    r.left = origin.x + frame.left;
    r.top = origin.y + frame.top;
    r.right = origin.x + client.cx + frame.right;
    r.bottom = origin.y + client.cy + frame.bottom;
    return r;
}

LONG FloorDiv(int64_t a, int64_t b)
{
    // Rounds toward negative infinity where C++ division truncates toward zero; callers pass a
    // positive divisor. Example: FloorDiv(-7, 2) gives q = -3, and -6 > -7, so -4.
    const int64_t q = a / b;
    return static_cast<LONG>(q * b > a ? q - 1 : q);
}

LPARAM PackPoint(LONG x, LONG y)
{
    // Each coordinate keeps its low 16 bits, as WM_SIZE and WM_MOVE carry them; -5 becomes 0xFFFB.
    return MAKELPARAM(static_cast<WORD>(x & 0xFFFF), static_cast<WORD>(y & 0xFFFF));
}

std::string TitleUtf8(std::string_view ansi)
{
    // Titles are stored in code page 932 and handed to SDL as UTF-8; when the whole conversion
    // fails, each character is decoded alone and an invalid one becomes '?', so the rest of the
    // title still shows.
    if (std::optional<std::string> utf8 = text::AnsiToUtf8(ansi))
        return *utf8;
    std::string out;
    for (size_t pos = 0; pos < ansi.size();)
    {
        text::DecodedChar c = text::DecodeChar932(ansi, pos);
        text::AppendUtf8(out, c.valid ? c.codePoint : U'?');
        pos += c.length;
    }
    return out;
}

void ShowSdl(const std::shared_ptr<Window>& w)
{
    // Showing a hidden window marks it invalid so a WM_PAINT follows; an already visible window is
    // left alone, with no SDL call.
    bool show;
    {
        std::lock_guard<std::mutex> guard(WindowLock());
        show = !w->visible;
        w->visible = true;
        w->style |= WS_VISIBLE;
        if (show)
            w->invalid = true;
    }
    if (show)
        SDL_ShowWindow(w->sdl);
}

void HideSdl(const std::shared_ptr<Window>& w)
{
    {
        std::lock_guard<std::mutex> guard(WindowLock());
        // Only the flags change under the lock; SDL and the activation calls run after it, since
        // they call window procedures that may take the lock themselves.
        if (!w->visible)
            return;
        w->visible = false;
        w->style &= ~WS_VISIBLE;
    }
    SDL_HideWindow(w->sdl);
    // Hiding the active window deactivates the whole application, which also drops the focus; a
    // hidden window that is not active only gives up a focus it holds.
    if (g_active.load() == w->hwnd)
        DeactivateApplication();
    else if (g_focus.load() == w->hwnd)
        SetFocusWindow(nullptr);
}

void Minimize(const std::shared_ptr<Window>& w)
{
    {
        // A second Minimize does nothing, so WM_SIZE with SIZE_MINIMIZED is sent once per
        // minimisation.
        std::lock_guard<std::mutex> guard(WindowLock());
        if (w->minimized)
            return;
        w->minimized = true;
        w->style |= WS_MINIMIZE;
    }
    SDL_MinimizeWindow(w->sdl);
    CallProcedure(w->hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
    // A minimised window takes no input: the application loses activation and focus.
    if (g_active.load() == w->hwnd)
        DeactivateApplication();
    else if (g_focus.load() == w->hwnd)
        SetFocusWindow(nullptr);
}

void Restore(const std::shared_ptr<Window>& w, bool activate)
{
    bool was;
    SIZE client;
    {
        std::lock_guard<std::mutex> guard(WindowLock());
        // was tells whether the window comes out of minimisation; only then is SDL restored, a
        // repaint asked for and WM_SIZE sent with the current client size, which is the buffer
        // while scaled.
        was = w->minimized;
        w->minimized = false;
        w->style &= ~WS_MINIMIZE;
        client = ClientSizeLocked(*w);
        if (was)
            w->invalid = true;
    }
    if (was)
    {
        SDL_RestoreWindow(w->sdl);
        CallProcedure(w->hwnd, WM_SIZE, SIZE_RESTORED, PackPoint(client.cx, client.cy));
    }
    if (activate)
        ActivateWindow(w->hwnd, WA_ACTIVE, false);
}

void ReleaseCaptureOf(HWND hwnd, HWND next)
{
    // The compare-exchange acts only while hwnd still holds the capture; if another window has
    // taken it, nothing happens and no WM_CAPTURECHANGED is sent.
    HWND expected = hwnd;
    if (!g_capture.compare_exchange_strong(expected, next))
        return;
    if (!next && VideoStarted())
        SDL_CaptureMouse(SDL_FALSE);
    CallProcedure(hwnd, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(next));
}

// The system arrow cursor and application icon: handles that name no resource of ours.
HCURSOR const kArrowCursor = reinterpret_cast<HCURSOR>(uintptr_t{0x10003});
HICON const kApplicationIcon = reinterpret_cast<HICON>(uintptr_t{0x10005});

} // namespace

std::mutex& WindowLock()
{
    // Allocated once and never destroyed, like the tables, so lookups from other threads while the
    // process exits still find a lock.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

std::shared_ptr<Window> FindWindow(HWND hwnd)
{
    if (!hwnd)
        return nullptr;
    // The returned shared_ptr keeps the Window alive after DestroyWindow erases it from the table,
    // so callers may still read its fields; later lookups by that handle miss.
    std::lock_guard<std::mutex> guard(WindowLock());
    Tables& t = TheTables();
    auto it = t.windows.find(hwnd);
    return it == t.windows.end() ? nullptr : it->second;
}

// Linear search over all windows, under the lock.
std::shared_ptr<Window> FindWindowBySdlId(Uint32 id)
{
    std::lock_guard<std::mutex> guard(WindowLock());
    for (const auto& entry : TheTables().windows)
        if (entry.second->sdlId == id)
            return entry.second;
    return nullptr;
}

std::vector<std::shared_ptr<Window>> AllWindows()
{
    // A copy taken under the lock, so callers can call window procedures while iterating without
    // holding it.
    std::vector<std::shared_ptr<Window>> out;
    std::lock_guard<std::mutex> guard(WindowLock());
    for (const auto& entry : TheTables().windows)
        out.push_back(entry.second);
    return out;
}

// A sizing frame takes precedence over a dialog frame, which takes precedence over a thin border;
// the caption needs both bits of WS_CAPTION. Example: WS_CAPTION alone has WS_DLGFRAME set, so
// border 3 and caption 19 give {-3,-22,3,3}, and -41 on top with a menu.
RECT FrameOf(DWORD style, DWORD exStyle, bool menu)
{
    (void)exStyle;
    int border = 0;
    if (style & WS_THICKFRAME)
        border = kSizingFrame;
    else if (style & WS_DLGFRAME)
        border = kDialogFrame;
    else if (style & WS_BORDER)
        border = kBorder;
    const int caption = (style & WS_CAPTION) == WS_CAPTION ? kCaptionHeight : 0;
    RECT frame;
    frame.left = -border;
    frame.top = -(border + caption + (menu ? kMenuHeight : 0));
    frame.right = border;
    frame.bottom = border;
    return frame;
}

LRESULT CallProcedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The procedure is read under the lock and called after it is released, so it may call
    // functions that take WindowLock(); a handle no longer in the table gives 0 without any call.
    WNDPROC proc;
    {
        std::lock_guard<std::mutex> guard(WindowLock());
        Tables& t = TheTables();
        auto it = t.windows.find(hwnd);
        if (it == t.windows.end())
            return 0;
        proc = it->second->proc;
    }
    // A window whose class gave no procedure gets the default one.
    return proc ? proc(hwnd, msg, wParam, lParam) : DefWindowProcA(hwnd, msg, wParam, lParam);
}

HWND ActiveWindow()
{
    return g_active.load();
}

HWND FocusWindow()
{
    return g_focus.load();
}

HWND CaptureWindow()
{
    return g_capture.load();
}

void ActivateWindow(HWND hwnd, WORD how, bool fromSystem)
{
    std::shared_ptr<Window> w = FindWindow(hwnd);
    if (!w)
        return;
    // Activating the window that is already active sends nothing.
    const HWND previous = g_active.load();
    if (previous == hwnd)
        return;
    bool minimized;
    {
        std::lock_guard<std::mutex> guard(WindowLock());
        minimized = w->minimized;
    }
    // The old window hears WA_INACTIVE naming the new one or, when nothing was active, the new
    // window first gets WM_ACTIVATEAPP TRUE; only then is the new window stored and told with the
    // old handle.
    if (previous)
        CallProcedure(previous, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, IsIconic(previous) ? 1 : 0),
                      reinterpret_cast<LPARAM>(hwnd));
    else
        CallProcedure(hwnd, WM_ACTIVATEAPP, TRUE, 0);
    g_active.store(hwnd);
    // fromSystem means the window system already brought it forward; a minimised window is not
    // raised.
    if (!fromSystem && !minimized)
        SDL_RaiseWindow(w->sdl);
    // HIWORD is 1 for a minimised window, which keeps the default procedure from giving it the
    // focus.
    CallProcedure(hwnd, WM_ACTIVATE, MAKEWPARAM(how, minimized ? 1 : 0), reinterpret_cast<LPARAM>(previous));
    // The default procedure gives the activated window the focus; a procedure that answers WM_ACTIVATE
    // itself still gets it, so keyboard input always has a window to go to.
    if (g_active.load() == hwnd && g_focus.load() != hwnd && !minimized && IsWindow(hwnd))
        SetFocusWindow(hwnd);
}

void DeactivateApplication()
{
    // Cleared by exchange before any message, so a procedure reacting to WM_ACTIVATE sees no
    // active window and a nested call returns at once.
    const HWND previous = g_active.exchange(nullptr);
    if (!previous)
        return;
    CallProcedure(previous, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, IsIconic(previous) ? 1 : 0), 0);
    CallProcedure(previous, WM_ACTIVATEAPP, FALSE, 0);
    // The focus goes with WM_KILLFOCUS whose wParam is 0, as no window of the application takes it
    // over.
    if (const HWND focus = g_focus.exchange(nullptr))
        CallProcedure(focus, WM_KILLFOCUS, 0, 0);
}

HWND SetFocusWindow(HWND hwnd)
{
    // Exchanged first, so calls made from WM_KILLFOCUS see the new holder; WM_SETFOCUS is sent
    // only if no procedure moved the focus elsewhere meanwhile. Returns the former holder, also
    // when nothing changed.
    const HWND previous = g_focus.exchange(hwnd);
    if (previous == hwnd)
        return previous;
    if (previous)
        CallProcedure(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if (hwnd && g_focus.load() == hwnd)
        CallProcedure(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    return previous;
}

void OnSystemMoved(HWND hwnd, int x, int y)
{
    std::shared_ptr<Window> w = FindWindow(hwnd);
    if (!w)
        return;
    {
        std::lock_guard<std::mutex> guard(WindowLock());
        // While scaled the reported position is only the surface's; the application's client stays
        // at (0,0) and hears no WM_MOVE.
        if (IsScaled(*w))
        {
            w->surfaceOrigin = POINT{x, y};
            return;
        }
        // A repeated report of the same position sends nothing.
        if (w->origin.x == x && w->origin.y == y)
            return;
        w->origin.x = x;
        w->origin.y = y;
    }
    CallProcedure(hwnd, WM_MOVE, 0, PackPoint(x, y));
}

void OnSystemResized(HWND hwnd, int width, int height)
{
    std::shared_ptr<Window> w = FindWindow(hwnd);
    if (!w)
        return;
    {
        std::lock_guard<std::mutex> guard(WindowLock());
        if (IsScaled(*w))
        {
            // The buffer the application sees keeps its size; only where it is shown changes.
            w->surface = SIZE{width, height};
            w->invalid = true;
            return;
        }
        // The same size again sends no WM_SIZE and asks for no repaint.
        if (w->client.cx == width && w->client.cy == height)
            return;
        w->client.cx = width;
        w->client.cy = height;
        w->invalid = true;
    }
    CallProcedure(hwnd, WM_SIZE, SIZE_RESTORED, PackPoint(width, height));
}

RECT PresentedRect(SIZE surface, SIZE buffer)
{
    // A degenerate surface or buffer gives the whole surface, negatives held at 0, rather than
    // dividing by zero.
    if (surface.cx <= 0 || surface.cy <= 0 || buffer.cx <= 0 || buffer.cy <= 0)
        return RECT{0, 0, std::max<LONG>(surface.cx, 0), std::max<LONG>(surface.cy, 0)};
    // Example: surface 1920x1080 and buffer 640x480 give scale min(3, 2.25) = 2.25, a 1440x1080
    // picture, left (1920-1440)/2 = 240 and top 0: {240,0,1680,1080}, with 240-pixel bars on both
    // sides.
    const double scale =
        std::min(static_cast<double>(surface.cx) / buffer.cx, static_cast<double>(surface.cy) / buffer.cy);
    // Rounded to the nearest pixel, then held between 1 and the surface size so rounding can never
    // overrun the surface.
    const LONG w = std::clamp<LONG>(static_cast<LONG>(buffer.cx * scale + 0.5), 1, surface.cx);
    const LONG h = std::clamp<LONG>(static_cast<LONG>(buffer.cy * scale + 0.5), 1, surface.cy);
    const LONG left = (surface.cx - w) / 2;
    const LONG top = (surface.cy - h) / 2;
    return RECT{left, top, left + w, top + h};
}

void SetScaledPresentation(HWND hwnd, int width, int height)
{
    std::shared_ptr<Window> w = FindWindow(hwnd);
    if (!w)
        return;
    // Any non-positive width or height ends scaled presentation.
    const bool on = width > 0 && height > 0;
    NoteGeometryChanged();
    POINT oldOrigin, newOrigin, windowedOrigin;
    SIZE oldClient, newClient, windowedClient;
    bool leaving;
    {
        std::lock_guard<std::mutex> guard(WindowLock());
        leaving = !on && IsScaled(*w);
        // The client as the application saw it before and after, compared below to choose whether
        // WM_SIZE and WM_MOVE are sent.
        oldOrigin = ClientOriginLocked(*w);
        oldClient = ClientSizeLocked(*w);
        if (on)
        {
            w->scaled = SIZE{width, height};
            // The surface is read from SDL when scaling starts; OnSystemMoved and OnSystemResized
            // keep it current afterwards.
            SDL_GetWindowPosition(w->sdl, &w->surfaceOrigin.x, &w->surfaceOrigin.y);
            SDL_GetWindowSize(w->sdl, &w->surface.cx, &w->surface.cy);
        }
        else
            w->scaled = SIZE{};
        w->invalid = true;
        newOrigin = ClientOriginLocked(*w);
        newClient = ClientSizeLocked(*w);
        // The windowed placement, untouched while scaled, is what leaving puts back.
        windowedOrigin = w->origin;
        windowedClient = w->client;
    }
    // Style changes made while full screen were dropped; the frame goes back before the placement, so that
    // the window system places the framed window.
    const bool reframed = !on && ApplyStyleToSystem(w);
    // leaving is true only on a real change from scaled to windowed; 0 x 0 on a window that is not
    // scaled skips the restore.
    if (leaving)
    {
        const bool pumped = reframed && AwaitSystemFrame(w);
        // Back at the placement the application last gave the window, whatever the window system kept.
        SDL_SetWindowSize(w->sdl, windowedClient.cx, windowedClient.cy);
        SDL_SetWindowPosition(w->sdl, windowedOrigin.x, windowedOrigin.y);
        // The moves taken in while waiting are older than this placement, and SDL reports none to where it
        // has just put the window itself: the last word must be where the window is.
        if (pumped)
            QueueSystemPlacement(w);
    }
    // Example: entering 640x480 from a window with client 800x600 at (100,100) sends WM_SIZE
    // 640x480 and then WM_MOVE (0,0); leaving sends the reverse.
    if (newClient.cx != oldClient.cx || newClient.cy != oldClient.cy)
        CallProcedure(hwnd, WM_SIZE, SIZE_RESTORED, PackPoint(newClient.cx, newClient.cy));
    if (newOrigin.x != oldOrigin.x || newOrigin.y != oldOrigin.y)
        CallProcedure(hwnd, WM_MOVE, 0, PackPoint(newOrigin.x, newOrigin.y));
}

SIZE ScaledBufferOf(HWND hwnd)
{
    std::shared_ptr<Window> w = FindWindow(hwnd);
    if (!w)
        return SIZE{};
    std::lock_guard<std::mutex> guard(WindowLock());
    // 0 x 0 when not scaled, as for an unknown window.
    return IsScaled(*w) ? w->scaled : SIZE{};
}

POINT SystemToScreen(HWND hwnd, int x, int y)
{
    std::shared_ptr<Window> w = FindWindow(hwnd);
    // An unknown window leaves the point unchanged.
    if (!w)
        return POINT{x, y};
    std::lock_guard<std::mutex> guard(WindowLock());
    // Windowed, the screen point is the client origin plus the offset.
    if (!IsScaled(*w))
        return POINT{w->origin.x + x, w->origin.y + y};
    const RECT r = PresentedRect(w->surface, w->scaled);
    // Scaled, the offset into the presented rectangle is mapped to buffer pixels with floor
    // division and clamped, so bars map to the nearest edge. Example with {240,0,1680,1080} and
    // buffer width 640: x = 100 gives floor(-140*640/1440) = -63, clamped to 0; x = 243 gives 1.
    const LONG px = FloorDiv(int64_t{x - r.left} * w->scaled.cx, std::max<LONG>(r.right - r.left, 1));
    const LONG py = FloorDiv(int64_t{y - r.top} * w->scaled.cy, std::max<LONG>(r.bottom - r.top, 1));
    return POINT{std::clamp<LONG>(px, 0, w->scaled.cx - 1), std::clamp<LONG>(py, 0, w->scaled.cy - 1)};
}

bool ScreenToSystem(HWND hwnd, POINT screen, int* x, int* y)
{
    std::shared_ptr<Window> w = FindWindow(hwnd);
    if (!w)
        return false;
    std::lock_guard<std::mutex> guard(WindowLock());
    const POINT origin = ClientOriginLocked(*w);
    const SIZE client = ClientSizeLocked(*w);
    // A point outside the client area as the application sees it is refused before any scaling.
    const LONG cx = screen.x - origin.x;
    const LONG cy = screen.y - origin.y;
    if (cx < 0 || cy < 0 || cx >= client.cx || cy >= client.cy)
        return false;
    // Windowed, the system point is the client offset; scaled, the division rounds up through
    // negated floor division. Example with {240,0,1680,1080} and buffer x 1: ceil(1*1440/640) =
    // ceil(2.25) = 3, so x = 243, which SystemToScreen reads back as 1.
    if (!IsScaled(*w))
    {
        *x = cx;
        *y = cy;
        return true;
    }
    // The first pixel of the surface that maps back to this point.
    const RECT r = PresentedRect(w->surface, w->scaled);
    *x = r.left + static_cast<int>(-FloorDiv(-int64_t{cx} * (r.right - r.left), client.cx));
    *y = r.top + static_cast<int>(-FloorDiv(-int64_t{cy} * (r.bottom - r.top), client.cy));
    return true;
}

bool SystemToPicture(HWND hwnd, int x, int y, POINT* picture)
{
    std::shared_ptr<Window> w = FindWindow(hwnd);
    if (!w)
        return false;
    std::lock_guard<std::mutex> guard(WindowLock());
    // Windowed, only points inside the client area count, and the coordinates stay as they are.
    if (!IsScaled(*w))
    {
        if (x < 0 || y < 0 || x >= w->client.cx || y >= w->client.cy)
            return false;
        *picture = POINT{x, y};
        return true;
    }
    const RECT r = PresentedRect(w->surface, w->scaled);
    // Scaled, a bar pixel is off the picture and gives false, while SystemToScreen clamps the same
    // pixel.
    if (x < r.left || y < r.top || x >= r.right || y >= r.bottom)
        return false;
    picture->x = FloorDiv(int64_t{x - r.left} * w->scaled.cx, std::max<LONG>(r.right - r.left, 1));
    picture->y = FloorDiv(int64_t{y - r.top} * w->scaled.cy, std::max<LONG>(r.bottom - r.top, 1));
    return true;
}

namespace {
// Relaxed atomics: each holds a single independent value, and no other data is published through
// them.
std::atomic<uint64_t> g_shownPixelsLost{0};
std::atomic<int64_t> g_geometryChangedNs{0};
} // namespace

void NoteGeometryChanged()
{
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    // Only the latest change is kept; each call overwrites the time.
    g_geometryChangedNs.store(now, std::memory_order_relaxed);
}

int64_t GeometryChangedNs()
{
    return g_geometryChangedNs.load(std::memory_order_relaxed);
}

void NoteShownPixelsLost()
{
    g_shownPixelsLost.fetch_add(1, std::memory_order_relaxed);
}

uint64_t ShownPixelsLostCount()
{
    return g_shownPixelsLost.load(std::memory_order_relaxed);
}

void Invalidate(HWND hwnd)
{
    // Only marks the window; QueuePaints or UpdateWindow later turns the mark into a WM_PAINT. An
    // unknown handle does nothing.
    if (std::shared_ptr<Window> w = FindWindow(hwnd))
    {
        std::lock_guard<std::mutex> guard(WindowLock());
        w->invalid = true;
    }
}

void QueuePaints(MessageQueue& queue)
{
    std::vector<HWND> due;
    {
        std::lock_guard<std::mutex> guard(WindowLock());
        for (const auto& entry : TheTables().windows)
        {
            Window& w = *entry.second;
            // Only windows of this queue that are visible, not minimised, invalid and without a
            // queued WM_PAINT get one; paintQueued keeps a second pass from queueing a duplicate.
            if (w.queue.get() != &queue || !w.visible || w.minimized || !w.invalid || w.paintQueued)
                continue;
            w.paintQueued = true;
            due.push_back(w.hwnd);
        }
    }
    // The messages are pushed after the lock is released.
    for (HWND hwnd : due)
    {
        MSG msg{};
        msg.hwnd = hwnd;
        msg.message = WM_PAINT;
        // Time and cursor position are filled as for input messages.
        msg.time = MessageClockMs();
        msg.pt = MessageCursorPos();
        queue.PushInput(msg);
    }
}

} // namespace platform::window

using namespace platform;
using namespace platform::window;

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* lpwcx)
{
    // cbSize must equal this build's WNDCLASSEXA size.
    if (!lpwcx || lpwcx->cbSize != sizeof(WNDCLASSEXA) || !lpwcx->lpszClassName)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Atom names and empty names are refused, so every class has a non-empty string name.
    if (IS_INTRESOURCE(lpwcx->lpszClassName) || !*lpwcx->lpszClassName)
    {
        LogError("RegisterClassExA: a class needs a name");
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto cls = std::make_shared<WindowClass>();
    cls->name = lpwcx->lpszClassName;
    // The whole struct is copied and then its string pointers cleared, so nothing points at the
    // caller's strings; the name lives in cls->name.
    cls->wc = *lpwcx;
    cls->wc.lpszClassName = nullptr;
    cls->wc.lpszMenuName = nullptr;
    std::lock_guard<std::mutex> guard(WindowLock());
    Tables& t = TheTables();
    const std::string key = LowerAscii(cls->name);
    // The duplicate check uses the folded name, so "Main" after "MAIN" fails.
    if (t.classes.count(key))
    {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    // Atoms count up from 0xC000 and wrap back to it after 0xFFFF.
    cls->atom = g_nextAtom++;
    if (g_nextAtom == 0)
        g_nextAtom = 0xC000;
    const ATOM atom = cls->atom;
    t.classes.emplace(key, std::move(cls));
    return atom;
}

BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE)
{
    if (!lpClassName)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The lookup, the check for windows of the class and the erase run under one hold of the lock.
    std::lock_guard<std::mutex> guard(WindowLock());
    Tables& t = TheTables();
    std::shared_ptr<const WindowClass> cls = FindClassLocked(lpClassName);
    if (!cls)
    {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return FALSE;
    }
    // A class still used by any window stays registered.
    for (const auto& entry : t.windows)
        if (entry.second->cls == cls)
        {
            SetLastError(ERROR_CLASS_HAS_WINDOWS);
            return FALSE;
        }
    // Erased by its folded name, also when it was found by atom.
    t.classes.erase(LowerAscii(cls->name));
    return TRUE;
}

HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X,
                            int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                            LPVOID lpParam)
{
    // Child windows and menus are refused before anything is created.
    if ((dwStyle & WS_CHILD) || hWndParent)
    {
        LogError("CreateWindowExA: only top-level windows are supported");
        SetLastError(ERROR_TLW_WITH_WSCHILD);
        return nullptr;
    }
    if (hMenu)
    {
        LogError("CreateWindowExA: windows have no menus here");
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::shared_ptr<const WindowClass> cls;
    {
        std::lock_guard<std::mutex> guard(WindowLock());
        // A null class name finds nothing and fails as an unknown class.
        cls = lpClassName ? FindClassLocked(lpClassName) : nullptr;
    }
    if (!cls)
    {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    // The first window starts SDL's video and its thread becomes the only one that may make
    // windows; a later call from another thread fails here.
    if (!EnsureVideo())
    {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }

    const RECT frame = FrameOf(dwStyle, dwExStyle, false);
    const int frameWidth = frame.right - frame.left;
    const int frameHeight = frame.bottom - frame.top;
    // nWidth and nHeight include the frame; the client keeps the rest, at least 1 pixel, and
    // nHeight is ignored when nWidth is CW_USEDEFAULT. Example: 648 x 507 with WS_OVERLAPPEDWINDOW
    // gives client 640 x 480.
    int clientWidth = nWidth == CW_USEDEFAULT ? kDefaultClientWidth : nWidth - frameWidth;
    int clientHeight = nWidth == CW_USEDEFAULT ? kDefaultClientHeight : nHeight - frameHeight;
    clientWidth = std::max(clientWidth, 1);
    clientHeight = std::max(clientHeight, 1);
    // Only X decides default placement, and Y is then ignored; X and Y name the frame's corner
    // while SDL wants the client's, hence frame.left and frame.top are subtracted.
    const bool defaultPos = X == CW_USEDEFAULT;
    int sdlX = defaultPos ? static_cast<int>(SDL_WINDOWPOS_CENTERED) : X - frame.left;
    int sdlY = defaultPos ? static_cast<int>(SDL_WINDOWPOS_CENTERED) : Y - frame.top;
    SDL_Rect display{};
    // Example: display 1920x1080 at (0,0), client 640x480 and frame {-4,-23,4,4} give sdlX =
    // (1920-648)/2 + 4 = 640 and sdlY = (1080-507)/2 + 23 = 309; max(0, ...) holds a frame larger
    // than the display at its corner.
    if (defaultPos && SDL_GetDisplayBounds(0, &display) == 0)
    {
        // The whole frame is centred, so its caption stays on the screen.
        sdlX = display.x + std::max(0, (display.w - clientWidth - frameWidth) / 2) - frame.left;
        sdlY = display.y + std::max(0, (display.h - clientHeight - frameHeight) / 2) - frame.top;
    }

    // Created hidden so it appears only through ShowWindow, with OpenGL for the Direct3D device,
    // and with frame and topmost following the styles.
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL;
    if (!HasBorder(dwStyle))
        flags |= SDL_WINDOW_BORDERLESS;
    if (dwExStyle & WS_EX_TOPMOST)
        flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    const std::string title = lpWindowName ? lpWindowName : "";
    // A windowed Direct3D device with a 32-bit back buffer and a depth buffer of up to 24 bits draws straight
    // into the window's own framebuffer when it has these; other back buffers are drawn apart and copied in.
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_Window* sdl;
    {
        // Creation runs inside a DriverAllocations scope; a first failure resets every GL
        // attribute to SDL's defaults and retries with the same placement and flags.
        DriverAllocations driver;
        sdl = SDL_CreateWindow(TitleUtf8(title).c_str(), sdlX, sdlY, clientWidth, clientHeight, flags);
        if (!sdl)
        {
            // No such framebuffer: any will do, the device then draws apart.
            SDL_GL_ResetAttributes();
            sdl = SDL_CreateWindow(TitleUtf8(title).c_str(), sdlX, sdlY, clientWidth, clientHeight, flags);
        }
    }
    if (!sdl)
    {
        // Every window must be able to carry the Direct3D device; a driver without OpenGL cannot.
        LogError("CreateWindowExA: the video driver \"%s\" gives no OpenGL window: %s",
                 VideoDriverName().c_str(), SDL_GetError());
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }

    auto w = std::make_shared<Window>();
    // Handles step by 0x10 from 0x10000, so each window gets a new number and the table's handle
    // order is creation order.
    w->hwnd = reinterpret_cast<HWND>(g_nextHandle.fetch_add(0x10));
    w->cls = cls;
    w->threadId = CurrentThreadId();
    w->queue = CurrentThreadQueue();
    w->sdl = sdl;
    w->sdlId = SDL_GetWindowID(sdl);
    w->proc = cls->wc.lpfnWndProc;
    // WS_VISIBLE and WS_MINIMIZE stay out of the stored style because the window starts hidden and
    // restored; ShowWindow below sets them when it really shows or minimises the window.
    w->style = dwStyle & ~(WS_VISIBLE | WS_MINIMIZE);
    w->exStyle = dwExStyle;
    w->title = title;
    // The client placement is read back from SDL, which places centred windows itself.
    SDL_GetWindowPosition(sdl, &w->origin.x, &w->origin.y);
    SDL_GetWindowSize(sdl, &w->client.cx, &w->client.cy);
    const HWND hwnd = w->hwnd;
    {
        std::lock_guard<std::mutex> guard(WindowLock());
        // The window is in the table before WM_CREATE, so the procedure can already use its handle
        // with every call here.
        TheTables().windows.emplace(hwnd, w);
    }
    RegisterWindowQueue(hwnd, w->queue);
    InstallInputSource(w->queue);

    // CREATESTRUCTA carries the window rectangle including the frame, and the style as passed,
    // WS_VISIBLE included.
    RECT rect = WindowRectLocked(*w);
    CREATESTRUCTA cs{};
    cs.lpCreateParams = lpParam;
    cs.hInstance = hInstance;
    cs.cx = rect.right - rect.left;
    cs.cy = rect.bottom - rect.top;
    cs.x = rect.left;
    cs.y = rect.top;
    cs.style = static_cast<LONG>(dwStyle);
    cs.lpszName = lpWindowName;
    cs.lpszClass = lpClassName;
    cs.dwExStyle = dwExStyle;
    // -1 from WM_CREATE destroys the window, which sends WM_DESTROY, and creation fails.
    if (CallProcedure(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1)
    {
        DestroyWindow(hwnd);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The procedure may have destroyed the window during WM_CREATE; then null is returned with no
    // error set.
    if (!IsWindow(hwnd))
        return nullptr;
    // The application hears its client size and position once, before any showing.
    CallProcedure(hwnd, WM_SIZE, SIZE_RESTORED, PackPoint(w->client.cx, w->client.cy));
    CallProcedure(hwnd, WM_MOVE, 0, PackPoint(w->origin.x, w->origin.y));
    // WS_MINIMIZE matters only together with WS_VISIBLE: the window is then shown minimised,
    // otherwise shown and activated.
    if (dwStyle & WS_VISIBLE)
        ShowWindow(hwnd, (dwStyle & WS_MINIMIZE) ? SW_SHOWMINIMIZED : SW_SHOW);
    return IsWindow(hwnd) ? hwnd : nullptr;
}

BOOL WINAPI DestroyWindow(HWND hWnd)
{
    // Only the creating thread may destroy a window.
    std::shared_ptr<Window> w = OwnWindow(hWnd, "DestroyWindow");
    if (!w)
        return FALSE;
    {
        std::lock_guard<std::mutex> guard(WindowLock());
        // A DestroyWindow reached again during destruction, for example from WM_DESTROY, returns
        // TRUE without repeating it.
        if (w->destroying)
            return TRUE;
        w->destroying = true;
    }
    // Capture, activation and focus are given up before WM_DESTROY, so the procedure hears
    // WM_CAPTURECHANGED, WM_ACTIVATE and WM_KILLFOCUS while its window still exists.
    ReleaseCaptureOf(hWnd, nullptr);
    if (g_active.load() == hWnd)
        DeactivateApplication();
    else if (g_focus.load() == hWnd)
        SetFocusWindow(nullptr);
    SDL_HideWindow(w->sdl);
    // Sent while the window is still in the table; after the erase below CallProcedure no longer
    // reaches the procedure.
    CallProcedure(hWnd, WM_DESTROY, 0, 0);
    {
        std::lock_guard<std::mutex> guard(WindowLock());
        TheTables().windows.erase(hWnd);
    }
    // Anything the procedure did to activation during WM_DESTROY must not outlive the window.
    HWND expected = hWnd;
    g_active.compare_exchange_strong(expected, nullptr);
    expected = hWnd;
    g_focus.compare_exchange_strong(expected, nullptr);
    expected = hWnd;
    g_capture.compare_exchange_strong(expected, nullptr);
    UnregisterWindowQueue(hWnd);
    ForgetInputWindow(hWnd);
    // The SDL window goes last, inside a DriverAllocations scope, after the tables and queues have
    // forgotten the handle.
    DriverAllocations driver;
    SDL_DestroyWindow(w->sdl);
    return TRUE;
}

BOOL WINAPI IsWindow(HWND hWnd)
{
    // True only while the handle is in the table, so it turns false as soon as WM_DESTROY has
    // returned.
    return FindWindow(hWnd) ? TRUE : FALSE;
}

BOOL WINAPI IsWindowVisible(HWND hWnd)
{
    std::shared_ptr<Window> w = FindWindow(hWnd);
    if (!w)
        return FALSE;
    std::lock_guard<std::mutex> guard(WindowLock());
    return w->visible ? TRUE : FALSE;
}

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow)
{
    std::shared_ptr<Window> w = OwnWindow(hWnd, "ShowWindow");
    if (!w)
        return FALSE;
    // Returns whether the window was visible before the call, also for an unsupported command.
    const BOOL wasVisible = IsWindowVisible(hWnd);
    switch (nCmdShow)
    {
    case SW_HIDE:
        HideSdl(w);
        break;
    // Normal and restore commands show the window, bring it back from minimised and activate it.
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
        ShowSdl(w);
        Restore(w, true);
        break;
    // SW_SHOW leaves a minimised window minimised; it only shows and activates.
    case SW_SHOW:
        ShowSdl(w);
        ActivateWindow(hWnd, WA_ACTIVE, false);
        break;
    case SW_SHOWNA:
    case SW_SHOWNOACTIVATE:
        ShowSdl(w);
        break;
    // Every minimising command shows and minimises; Minimize itself takes activation and focus
    // away.
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
        ShowSdl(w);
        Minimize(w);
        break;
    // Restores from minimised without activating, lets SDL maximise, then activates; the new size
    // reaches the application through the window system's resize report.
    case SW_MAXIMIZE:
        ShowSdl(w);
        Restore(w, false);
        SDL_MaximizeWindow(w->sdl);
        ActivateWindow(hWnd, WA_ACTIVE, false);
        break;
    default:
        LogError("ShowWindow: command %d is not supported", nCmdShow);
        SetLastError(ERROR_INVALID_PARAMETER);
        break;
    }
    return wasVisible;
}

BOOL WINAPI UpdateWindow(HWND hWnd)
{
    std::shared_ptr<Window> w = OwnWindow(hWnd, "UpdateWindow");
    if (!w)
        return FALSE;
    // Paints at once through the procedure rather than the queue, and only a visible,
    // non-minimised, invalid window; a WM_PAINT already queued is then skipped by DispatchMessageA
    // if this painting cleared the mark.
    bool paint;
    {
        std::lock_guard<std::mutex> guard(WindowLock());
        paint = w->visible && !w->minimized && w->invalid;
    }
    if (paint)
        CallProcedure(hWnd, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags)
{
    std::shared_ptr<Window> w = OwnWindow(hWnd, "SetWindowPos");
    if (!w)
        return FALSE;
    // HWND_TOPMOST and HWND_NOTOPMOST change WS_EX_TOPMOST and apply it; HWND_TOP only raises, and
    // only when activation is allowed; other insert-after handles change nothing.
    if (!(uFlags & SWP_NOZORDER))
    {
        if (hWndInsertAfter == HWND_TOPMOST || hWndInsertAfter == HWND_NOTOPMOST)
        {
            const bool top = hWndInsertAfter == HWND_TOPMOST;
            {
                std::lock_guard<std::mutex> guard(WindowLock());
                w->exStyle = top ? (w->exStyle | WS_EX_TOPMOST) : (w->exStyle & ~WS_EX_TOPMOST);
            }
            ApplyStyleToSystem(w);
        }
        else if (hWndInsertAfter == HWND_TOP && !(uFlags & SWP_NOACTIVATE))
            SDL_RaiseWindow(w->sdl);
    }
    // Pushes the recorded styles to the window system again.
    if (uFlags & SWP_FRAMECHANGED)
        ApplyStyleToSystem(w);
    bool sized = false;
    bool moved = false;
    bool scaled;
    SIZE client;
    POINT origin;
    {
        std::lock_guard<std::mutex> guard(WindowLock());
        scaled = IsScaled(*w);
        // X, Y, cx and cy describe the frame; the stored placement is the client's, under the
        // current style's frame. Example: WS_OVERLAPPEDWINDOW and SetWindowPos(10, 20, 648, 507)
        // store client 640x480 at (14, 43).
        const RECT frame = FrameOf(w->style, w->exStyle, false);
        if (!(uFlags & SWP_NOSIZE))
        {
            const LONG width = std::max<LONG>(cx - (frame.right - frame.left), 1);
            const LONG height = std::max<LONG>(cy - (frame.bottom - frame.top), 1);
            sized = width != w->client.cx || height != w->client.cy;
            w->client.cx = width;
            w->client.cy = height;
            if (sized)
                w->invalid = true;
        }
        if (!(uFlags & SWP_NOMOVE))
        {
            const LONG x = X - frame.left;
            const LONG y = Y - frame.top;
            moved = x != w->origin.x || y != w->origin.y;
            w->origin.x = x;
            w->origin.y = y;
        }
        client = w->client;
        origin = w->origin;
    }
    if (scaled)
    {
        // The window keeps showing the buffer over the whole display; this is where it goes back to.
        sized = false;
        moved = false;
    }
    // The geometry time is noted only for a real change outside scaled presentation.
    if (sized || moved)
        NoteGeometryChanged();
    if (sized)
    {
        // SDL is told first and the procedure then hears the stored values, so when the window
        // system reports the same values OnSystemResized and OnSystemMoved find nothing changed.
        SDL_SetWindowSize(w->sdl, client.cx, client.cy);
        CallProcedure(hWnd, WM_SIZE, SIZE_RESTORED, PackPoint(client.cx, client.cy));
    }
    if (moved)
    {
        SDL_SetWindowPosition(w->sdl, origin.x, origin.y);
        CallProcedure(hWnd, WM_MOVE, 0, PackPoint(origin.x, origin.y));
    }
    // SWP_SHOWWINDOW takes precedence when both show and hide are given.
    if (uFlags & SWP_SHOWWINDOW)
    {
        ShowSdl(w);
        if (!(uFlags & SWP_NOACTIVATE))
            ActivateWindow(hWnd, WA_ACTIVE, false);
    }
    else if (uFlags & SWP_HIDEWINDOW)
        HideSdl(w);
    return TRUE;
}

LONG WINAPI GetWindowLongA(HWND hWnd, int nIndex)
{
    return static_cast<LONG>(GetWindowLongPtrA(hWnd, nIndex));
}

LONG WINAPI SetWindowLongA(HWND hWnd, int nIndex, LONG dwNewLong)
{
    // Styles are 32-bit flags: keep their bits, not a sign extension.
    const LONG_PTR value =
        nIndex == GWLP_USERDATA ? LONG_PTR{dwNewLong} : static_cast<LONG_PTR>(static_cast<DWORD>(dwNewLong));
    return static_cast<LONG>(SetWindowLongPtrA(hWnd, nIndex, value));
}

LONG_PTR WINAPI GetWindowLongPtrA(HWND hWnd, int nIndex)
{
    std::shared_ptr<Window> w = FindWindow(hWnd);
    if (!w)
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    std::lock_guard<std::mutex> guard(WindowLock());
    // Only the two style words and the user data are kept; any other index logs, sets
    // ERROR_INVALID_PARAMETER and returns 0.
    switch (nIndex)
    {
    case GWL_STYLE:
        return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE:
        return static_cast<LONG_PTR>(w->exStyle);
    case GWLP_USERDATA:
        return w->userData;
    }
    LogError("GetWindowLongA: index %d is not supported", nIndex);
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong)
{
    // Reading works from any thread, changing only from the window's own.
    std::shared_ptr<Window> w = OwnWindow(hWnd, "SetWindowLongA");
    if (!w)
        return 0;
    LONG_PTR previous;
    {
        std::lock_guard<std::mutex> guard(WindowLock());
        switch (nIndex)
        {
        case GWL_STYLE:
            previous = static_cast<LONG_PTR>(w->style);
            // Setting WS_CHILD is refused and the style stays as it was.
            if (static_cast<DWORD>(dwNewLong) & WS_CHILD)
            {
                LogError("SetWindowLongA: windows stay top-level");
                SetLastError(ERROR_INVALID_PARAMETER);
                return 0;
            }
            // Visibility and minimisation follow ShowWindow, not the style word.
            w->style = (static_cast<DWORD>(dwNewLong) & ~(WS_VISIBLE | WS_MINIMIZE)) |
                       (w->style & (WS_VISIBLE | WS_MINIMIZE));
            break;
        case GWL_EXSTYLE:
            previous = static_cast<LONG_PTR>(w->exStyle);
            w->exStyle = static_cast<DWORD>(dwNewLong);
            break;
        case GWLP_USERDATA:
            previous = w->userData;
            w->userData = dwNewLong;
            // User data returns here, without ApplyStyleToSystem, since the window system does not
            // show it.
            return previous;
        default:
            LogError("SetWindowLongA: index %d is not supported", nIndex);
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
    }
    // Either style change reaches the window system at once; while full screen ApplyStyleToSystem
    // leaves it for SetScaledPresentation to apply on leaving.
    ApplyStyleToSystem(w);
    return previous;
}

BOOL WINAPI AdjustWindowRect(LPRECT lpRect, DWORD dwStyle, BOOL bMenu)
{
    return AdjustWindowRectEx(lpRect, dwStyle, bMenu, 0);
}

BOOL WINAPI AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL bMenu, DWORD dwExStyle)
{
    if (!lpRect)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Example: {0,0,640,480} with WS_OVERLAPPEDWINDOW and a menu becomes {-4,-42,644,484}.
    const RECT frame = FrameOf(dwStyle, dwExStyle, bMenu != FALSE);
    lpRect->left += frame.left;
    lpRect->top += frame.top;
    lpRect->right += frame.right;
    lpRect->bottom += frame.bottom;
    return TRUE;
}

namespace {

// The window hWnd names and *out under the window lock, with the errors the geometry calls share.
template <typename T, typename Use>
BOOL WithWindowLocked(HWND hWnd, T* out, Use use)
{
    std::shared_ptr<Window> w = FindWindow(hWnd);
    // A null output gives ERROR_INVALID_PARAMETER for a live window; an unknown window gives
    // ERROR_INVALID_WINDOW_HANDLE.
    if (!w || !out)
    {
        SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(WindowLock());
    // use runs under WindowLock() and must not call anything that takes it.
    use(*w, *out);
    return TRUE;
}

} // namespace

BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect)
{
    // While scaled this is the buffer size, not the window's surface.
    return WithWindowLocked(hWnd, lpRect, [](const Window& w, RECT& r) {
        const SIZE client = ClientSizeLocked(w);
        r = RECT{0, 0, client.cx, client.cy};
    });
}

BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect)
{
    return WithWindowLocked(hWnd, lpRect, [](const Window& w, RECT& r) { r = WindowRectLocked(w); });
}

BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint)
{
    // While scaled the client origin is (0,0), so screen and client coordinates are the same.
    return WithWindowLocked(hWnd, lpPoint, [](const Window& w, POINT& p) {
        const POINT origin = ClientOriginLocked(w);
        p.x += origin.x;
        p.y += origin.y;
    });
}

BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint)
{
    return WithWindowLocked(hWnd, lpPoint, [](const Window& w, POINT& p) {
        const POINT origin = ClientOriginLocked(w);
        p.x -= origin.x;
        p.y -= origin.y;
    });
}

BOOL WINAPI PtInRect(const RECT* lprc, POINT pt)
{
    if (!lprc)
        return FALSE;
    // Right and bottom edges are exclusive: {0,0,640,480} holds (639,479) but not (640,0).
    return pt.x >= lprc->left && pt.x < lprc->right && pt.y >= lprc->top && pt.y < lprc->bottom ? TRUE
                                                                                                : FALSE;
}

HWND WINAPI WindowFromPoint(POINT Point)
{
    std::lock_guard<std::mutex> guard(WindowLock());
    const auto& windows = TheTables().windows;
    // The newest window is tried first, as the table keeps creation order; hidden and minimised
    // windows are skipped, and the rectangle includes the frame.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
    {
        const Window& w = *it->second;
        if (!w.visible || w.minimized)
            continue;
        const RECT r = WindowRectLocked(w);
        if (PtInRect(&r, Point))
            return w.hwnd;
    }
    return nullptr;
}

BOOL WINAPI IsIconic(HWND hWnd)
{
    std::shared_ptr<Window> w = FindWindow(hWnd);
    if (!w)
        return FALSE;
    std::lock_guard<std::mutex> guard(WindowLock());
    return w->minimized ? TRUE : FALSE;
}

BOOL WINAPI CloseWindow(HWND hWnd)
{
    std::shared_ptr<Window> w = OwnWindow(hWnd, "CloseWindow");
    if (!w)
        return FALSE;
    // Minimises the window; it does not destroy it.
    Minimize(w);
    return TRUE;
}

BOOL WINAPI OpenIcon(HWND hWnd)
{
    std::shared_ptr<Window> w = OwnWindow(hWnd, "OpenIcon");
    if (!w)
        return FALSE;
    // Shows, restores from minimised and activates.
    ShowSdl(w);
    Restore(w, true);
    return TRUE;
}

HWND WINAPI SetFocus(HWND hWnd)
{
    // A null handle drops the focus from any thread without changing activation.
    if (!hWnd)
        return SetFocusWindow(nullptr);
    std::shared_ptr<Window> w = OwnWindow(hWnd, "SetFocus");
    if (!w)
        return nullptr;
    // Returns the focus held before the call; a window that is not active is activated first,
    // which may already give it the focus, and SetFocusWindow then changes nothing more.
    const HWND previous = g_focus.load();
    if (g_active.load() != hWnd)
        ActivateWindow(hWnd, WA_ACTIVE, false);
    SetFocusWindow(hWnd);
    return previous;
}

HWND WINAPI GetFocus(void)
{
    return g_focus.load();
}

HWND WINAPI SetActiveWindow(HWND hWnd)
{
    const HWND previous = g_active.load();
    // A null handle deactivates the whole application and returns the former active window.
    if (!hWnd)
    {
        DeactivateApplication();
        return previous;
    }
    if (!OwnWindow(hWnd, "SetActiveWindow"))
        return nullptr;
    ActivateWindow(hWnd, WA_ACTIVE, false);
    return previous;
}

HWND WINAPI GetActiveWindow(void)
{
    return g_active.load();
}

int WINAPI GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount)
{
    std::shared_ptr<Window> w = FindWindow(hWnd);
    if (!w)
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // A null buffer or a non-positive size returns 0 and leaves the buffer untouched.
    if (!lpString || nMaxCount <= 0)
        return 0;
    std::lock_guard<std::mutex> guard(WindowLock());
    // Room for nMaxCount - 1 bytes and the terminator. Example: nMaxCount 3 on a title whose first
    // character takes one byte and second two gives n = 2, and the loop stops at end = 1, so one
    // byte and the terminator are copied.
    size_t n = std::min(w->title.size(), static_cast<size_t>(nMaxCount - 1));
    // Never end on the lead byte of a cut double-byte character.
    size_t end = 0;
    while (end < n)
    {
        const size_t len = text::CharLength932(w->title, end);
        if (end + len > n)
            break;
        end += len;
    }
    std::memcpy(lpString, w->title.data(), end);
    lpString[end] = '\0';
    return static_cast<int>(end);
}

BOOL WINAPI SetWindowTextA(HWND hWnd, LPCSTR lpString)
{
    std::shared_ptr<Window> w = OwnWindow(hWnd, "SetWindowTextA");
    if (!w)
        return FALSE;
    std::string title = lpString ? lpString : "";
    // SDL gets the UTF-8 form while the stored title keeps the caller's bytes for GetWindowTextA;
    // a null string sets an empty title.
    SDL_SetWindowTitle(w->sdl, TitleUtf8(title).c_str());
    std::lock_guard<std::mutex> guard(WindowLock());
    w->title = std::move(title);
    return TRUE;
}

HMENU WINAPI GetMenu(HWND hWnd)
{
    // Windows have no menus, so null comes back also for a live window, with no error set.
    if (!IsWindow(hWnd))
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
}

BOOL WINAPI SetMenu(HWND hWnd, HMENU hMenu)
{
    if (!IsWindow(hWnd))
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Removing a menu with null succeeds, as there is none.
    if (hMenu)
    {
        LogError("SetMenu: windows have no menus here");
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI DrawMenuBar(HWND hWnd)
{
    if (!IsWindow(hWnd))
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

HMENU WINAPI GetSystemMenu(HWND hWnd, BOOL)
{
    if (!IsWindow(hWnd))
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    LogError("GetSystemMenu: windows have no system menu here");
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
}

HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName)
{
    // Only IDC_ARROW with a null instance gives a handle, and it is a fixed value rather than a
    // loaded cursor.
    if (!hInstance && lpCursorName == IDC_ARROW)
        return kArrowCursor;
    LogError("LoadCursorA: only the system arrow cursor is available");
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName)
{
    // Only IDI_APPLICATION with a null instance gives a handle, a fixed value like the arrow
    // cursor's.
    if (!hInstance && lpIconName == IDI_APPLICATION)
        return kApplicationIcon;
    LogError("LoadIconA: icon resources are not available; the window system's icon stays");
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<Window> w = FindWindow(hWnd);
    if (!w)
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // On the window's own thread the procedure runs directly; other threads go through
    // SendFromOtherThread.
    if (w->threadId == CurrentThreadId())
        return CallProcedure(hWnd, Msg, wParam, lParam);
    return SendFromOtherThread(w, Msg, wParam, lParam);
}

LRESULT WINAPI DispatchMessageA(const MSG* lpMsg)
{
    if (!lpMsg)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!lpMsg->hwnd)
        return 0; // thread messages have no window procedure
    // A message for another thread's window is refused with an error rather than dispatched.
    std::shared_ptr<Window> w = OwnWindow(lpMsg->hwnd, "DispatchMessageA");
    if (!w)
        return 0;
    if (lpMsg->message == WM_PAINT)
    {
        // Painting is for a window still invalid: UpdateWindow may have painted it since it was queued.
        std::lock_guard<std::mutex> guard(WindowLock());
        if (!w->invalid)
            return 0;
    }
    return CallProcedure(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    // An unknown window gets 0 for every message.
    std::shared_ptr<Window> w = FindWindow(hWnd);
    if (!w)
        return 0;
    switch (Msg)
    {
    // Closing destroys the window; a procedure that answers WM_CLOSE itself decides otherwise.
    case WM_CLOSE:
        DestroyWindow(hWnd);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of a system command are masked off before comparing.
        switch (wParam & 0xFFF0)
        {
        case SC_CLOSE:
            SendMessageA(hWnd, WM_CLOSE, 0, 0);
            break;
        case SC_MINIMIZE:
            // Minimise and restore act only on the calling thread's own window; maximise goes
            // through ShowWindow, which checks the thread itself.
            if (w->threadId == CurrentThreadId())
                Minimize(w);
            break;
        case SC_RESTORE:
            if (w->threadId == CurrentThreadId())
            {
                ShowSdl(w);
                Restore(w, true);
            }
            break;
        case SC_MAXIMIZE:
            ShowWindow(hWnd, SW_MAXIMIZE);
            break;
        default: // SC_KEYMENU and the rest: there are no menus to open
            break;
        }
        return 0;
    case WM_SYSKEYDOWN:
        // Bit 29 of lParam is set while Alt is held, so only Alt+F4 asks to close.
        if (wParam == VK_F4 && (lParam & (LPARAM{1} << 29)))
            SendMessageA(hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_SYSKEYUP:
        // Releasing Alt or F10 sends SC_KEYMENU, which falls to the default case above and does
        // nothing.
        if (wParam == VK_MENU || wParam == VK_F10)
            SendMessageA(hWnd, WM_SYSCOMMAND, SC_KEYMENU, 0);
        return 0;
    case WM_ACTIVATE:
        // An active window takes the focus unless HIWORD(wParam) marks it minimised.
        if (LOWORD(wParam) != WA_INACTIVE && HIWORD(wParam) == 0 && w->threadId == CurrentThreadId())
            SetFocusWindow(hWnd);
        return 0;
    case WM_PAINT:
    {
        std::lock_guard<std::mutex> guard(WindowLock());
        // Default painting only clears the mark, so a procedure that passes WM_PAINT on still
        // stops further paints.
        w->invalid = false;
        return 0;
    }
    case WM_SETICON:
    {
        std::lock_guard<std::mutex> guard(WindowLock());
        // ICON_BIG uses slot 1 and every other wParam slot 0; the handle is only stored and
        // returned, and no SDL call changes the window's icon.
        HICON& slot = w->icons[wParam == ICON_BIG ? 1 : 0];
        HICON previous = slot;
        slot = reinterpret_cast<HICON>(lParam);
        return reinterpret_cast<LRESULT>(previous);
    }
    case WM_GETICON:
    {
        std::lock_guard<std::mutex> guard(WindowLock());
        return reinterpret_cast<LRESULT>(w->icons[wParam == ICON_BIG ? 1 : 0]);
    }
    // Agrees to end the session; every other message gives 0.
    case WM_QUERYENDSESSION:
        return TRUE;
    default:
        return 0;
    }
}

UINT WINAPI GetDoubleClickTime(void)
{
    // A fixed 500 ms.
    return 500;
}

HWND WINAPI SetCapture(HWND hWnd)
{
    if (!hWnd)
    {
        // A null handle releases the capture and returns its former holder.
        const HWND previous = g_capture.load();
        ReleaseCapture();
        return previous;
    }
    if (!OwnWindow(hWnd, "SetCapture"))
        return nullptr;
    // The new holder is stored before the old one hears WM_CAPTURECHANGED, so that procedure
    // already sees it.
    const HWND previous = g_capture.exchange(hWnd);
    if (VideoStarted())
        SDL_CaptureMouse(SDL_TRUE); // refused without the keyboard focus; capture still routes our messages
    if (previous && previous != hWnd)
        CallProcedure(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hWnd));
    return previous;
}

HWND WINAPI GetCapture(void)
{
    return g_capture.load();
}

BOOL WINAPI ReleaseCapture(void)
{
    // Always TRUE, also when no window had the capture.
    if (const HWND holder = g_capture.load())
        ReleaseCaptureOf(holder, nullptr);
    return TRUE;
}
