// The window system's events as Windows messages: keys with their key data and the layer's own key repeat,
// characters in code page 932, mouse messages with double clicks, the wheel, activation, size and position,
// close requests. Also the key state, the cursor and the process's system parameters.
#include "kernel/clock.h"
#include "kernel/log.h"
#include "kernel/thread.h"
#include "platform/kernel.h"
#include "platform/testing.h"
#include "text/cp932.h"
#include "window/keymap.h"
#include "window/window_system.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <optional>

namespace platform::window {
namespace {

constexpr int64_t kNsPerMs = 1000000;
// A second press counts as a double click when it comes at most 500 ms after the first.
constexpr int64_t kDoubleClickNs = 500 * kNsPerMs;
// A second press counts as a double click within this distance (pixels each way) of the first.
constexpr int kDoubleClickSlop = 2;
// Wait blocks at most this long in one call, even when no key repeats.
constexpr int kMaxWaitMs = 100;
// The virtual clock advances without an SDL event, so Wait polls at this shorter interval while it
// is in use.
constexpr int kVirtualClockPollMs = 5;

// GetAsyncKeyState: bit 0 down, bit 1 went down since the last query of the key.
std::atomic<uint8_t> g_async[256];
// GetKeyState, as of the messages the window thread took: 0x80 down, 0x01 toggled.
std::atomic<uint8_t> g_synced[256];

// Delay 0 to 3 and speed 0 to 31, as SystemParametersInfoA stores them; the defaults give a 500 ms
// delay and about 30 repeats a second.
std::atomic<UINT> g_keyboardDelay{1};
std::atomic<UINT> g_keyboardSpeed{31};
std::atomic<bool> g_screenSaver{true};
// The dirty flags mark settings changed off the window thread; ApplyDeferredSettings hands them to
// SDL on the window thread.
std::atomic<bool> g_screenSaverDirty{false};
// The cursor shows while this count is 0 or more, so a ShowCursor(FALSE) needs a matching
// ShowCursor(TRUE) before the cursor reappears.
std::atomic<int> g_cursorCount{0};
std::atomic<bool> g_cursorDirty{false};
// Set while a wake event sits in SDL's queue, so Interrupt pushes at most one between pumps.
std::atomic<bool> g_wakePending{false};
std::mutex g_warpLock;
// Only the latest SetCursorPos made off the window thread is kept; the next ApplyDeferredSettings
// warps to it.
std::optional<POINT> g_pendingWarp; // under g_warpLock
// The window the pointer was last warped into, window thread only: drivers that cannot move the system's
// pointer report the warp as motion of no window until the pointer first entered one.
Uint32 g_warpedInto = 0;
// Where the pointer last stood on a window's picture, window thread only: a switch between window and full
// screen puts it back on that point.
struct PointerPlace
{
    HWND hwnd = nullptr;
    bool onPicture = false;
    POINT picture{};
};
PointerPlace g_pointerPlace;

// The key that repeats and where its messages go; sideVk is kept so that only the release of that
// same key stops it.
struct Repeat
{
    bool active = false;
    int vk = 0;
    int sideVk = 0;
    BYTE scan = 0;
    bool extended = false;
    std::string text; // the characters the press gave, repeated with it
    int64_t nextNs = 0;
    HWND hwnd = nullptr;
};

// The last press that could begin a double click, with its screen point.
struct Click
{
    bool valid = false;
    HWND hwnd = nullptr;
    int button = 0;
    int64_t timeNs = 0;
    POINT pt{};
};

// Window thread only.
struct InputState
{
    // Events taken from SDL and not yet translated, kept in arrival order.
    std::deque<SDL_Event> pending;
    // Indexed by virtual key, covering both the sided and the generic modifier keys.
    bool down[256] = {}; // as translated so far
    UINT buttons = 0;    // MK_ flags of the mouse buttons
    // True from an Alt press until any other key event, so a bare Alt release can be told apart.
    bool altAlone = false;
    bool dropText = false; // the text that follows the window system's own key repeat
    // Set by a key press and cleared by the next key event: text arriving in between joins the
    // repeat's text.
    bool collectText = false;
    // The scan code of the last press, which the WM_CHAR messages for text carry.
    BYTE lastScan = 0;
    Repeat repeat;
    Click click;
    // The part of a wheel movement that is less than one whole unit, carried into the next event.
    float wheelRemainder = 0.0f;
};

InputState& State()
{
    static InputState* state = new InputState;
    return *state;
}

int64_t RepeatDelayNs()
{
    // Delay 0 gives 250 ms, 1 gives 500 ms and 3 gives 1000 ms.
    return static_cast<int64_t>(g_keyboardDelay.load() + 1) * 250 * kNsPerMs;
}

int64_t RepeatPeriodNs()
{
    // Speed 0 is about 2.5 repeats a second, 31 about 30.
    const double perSecond = 2.5 + g_keyboardSpeed.load() * (27.5 / 31.0);
    // At speed 31 this is 2.5 + 27.5 = 30 repeats a second, a period of 33,333,333 ns.
    return static_cast<int64_t>(1e9 / perSecond);
}

LPARAM PackPoint(LONG x, LONG y)
{
    // Negative coordinates keep their two's-complement low word: x = -1 packs as 0xFFFF, which
    // reads back as -1 when sign-extended.
    return MAKELPARAM(static_cast<WORD>(x & 0xFFFF), static_cast<WORD>(y & 0xFFFF));
}

// Each message is stamped with the message clock and the cursor position as it stands at push
// time.
void Push(MessageQueue& queue, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG msg{};
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = MessageClockMs();
    msg.pt = MessageCursorPos();
    queue.PushInput(msg);
}

// Returns the generic key of a left or right modifier, and 0 for any other key.
int PairOf(int sideVk)
{
    switch (sideVk)
    {
    case VK_LSHIFT:
    case VK_RSHIFT:
        return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL:
        return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU:
        return VK_MENU;
    }
    return 0;
}

bool PairDown(const bool* down, int generic)
{
    switch (generic)
    {
    case VK_SHIFT:
        return down[VK_LSHIFT] || down[VK_RSHIFT];
    case VK_CONTROL:
        return down[VK_LCONTROL] || down[VK_RCONTROL];
    case VK_MENU:
        return down[VK_LMENU] || down[VK_RMENU];
    }
    return down[generic];
}

// A press sets both bits (3); a release clears only bit 0, so a press and release between two
// queries still reports bit 1.
void SetAsync(int vk, bool down)
{
    if (down)
        g_async[vk].fetch_or(3);
    else
        g_async[vk].fetch_and(static_cast<uint8_t>(~1));
}

void SetKeyDown(InputState& s, int sideVk, bool down)
{
    s.down[sideVk] = down;
    SetAsync(sideVk, down);
    // The generic key follows the pair: with Right Shift held, releasing Left Shift leaves
    // VK_SHIFT down and its async state untouched.
    if (const int generic = PairOf(sideVk))
    {
        const bool pair = PairDown(s.down, generic);
        s.down[generic] = pair;
        if (down || !pair)
            SetAsync(generic, down);
    }
}

UINT MouseKeyFlags(const InputState& s)
{
    UINT flags = s.buttons;
    if (s.down[VK_SHIFT])
        flags |= MK_SHIFT;
    if (s.down[VK_CONTROL])
        flags |= MK_CONTROL;
    return flags;
}

// A window that is being destroyed receives no input.
HWND WindowOfSdl(Uint32 id)
{
    std::shared_ptr<Window> w = FindWindowBySdlId(id);
    return w && !w->destroying ? w->hwnd : nullptr;
}

// Keyboard input goes to the focus window, else to the active one, else to the window the event names.
HWND KeyTarget(Uint32 sdlWindowId)
{
    if (HWND focus = FocusWindow())
        return focus;
    if (HWND active = ActiveWindow())
        return active;
    return WindowOfSdl(sdlWindowId);
}

// Ctrl+C gives 3 and Ctrl+Enter gives a line feed; with Alt down no character is made, and
// Ctrl+Tab gives none either.
char ControlChar(int vk, bool ctrl, bool alt)
{
    if (alt)
        return 0;
    switch (vk)
    {
    case VK_RETURN:
        return ctrl ? '\n' : '\r';
    case VK_BACK:
        return ctrl ? '\x7F' : '\b';
    case VK_TAB:
        return ctrl ? 0 : '\t';
    case VK_ESCAPE:
        return '\x1B';
    }
    if (ctrl && vk >= 'A' && vk <= 'Z')
        return static_cast<char>(vk - 'A' + 1);
    return 0;
}

// The count sits in bits 0 to 15 and the scan code in 16 to 23. A release of scan 0x1E with count
// 1 sets the previous-state bit 30 and the transition bit 31, giving 0xC01E0001.
LPARAM KeyData(UINT count, BYTE scan, bool extended, bool altContext, bool wasDown, bool released)
{
    uint32_t data = (count & 0xFFFF) | (static_cast<uint32_t>(scan) << 16);
    if (extended)
        data |= 1u << 24;
    if (altContext)
        data |= 1u << 29;
    if (wasDown)
        data |= 1u << 30;
    if (released)
        data |= 1u << 31;
    return static_cast<LPARAM>(data);
}

void TranslateKey(MessageQueue& queue, const SDL_KeyboardEvent& e)
{
    InputState& s = State();
    const bool down = e.type == SDL_KEYDOWN;
    // SDL's own repeats are ignored, and so is the text that follows them, because GenerateRepeats
    // makes the repeats instead.
    if (down && e.repeat)
    {
        // Repeat follows this process's keyboard delay and speed, not the desktop's.
        s.dropText = true;
        return;
    }
    s.dropText = false;
    s.collectText = false;
    const KeyInfo key = KeyFromSdl(e.keysym.scancode, e.keysym.sym);
    if (!key.vk)
        return;
    // Read before SetKeyDown changes it: true means the key was already down, and it fills the
    // previous-state bit of the press.
    const bool wasDown = s.down[key.sideVk];
    SetKeyDown(s, key.sideVk, down);
    const bool alt = s.down[VK_MENU];
    const bool ctrl = s.down[VK_CONTROL];
    bool sys;
    bool altContext;
    if (down)
    {
        // Alt without Ctrl makes system keys, so Ctrl+Alt combinations stay plain WM_KEYDOWN; F10
        // is always a system key.
        sys = (alt && !ctrl) || key.vk == VK_F10;
        altContext = alt;
        s.altAlone = key.vk == VK_MENU;
    }
    else if (key.vk == VK_MENU)
    {
        // Alt released with no key pressed meanwhile is a system key (it opens the window menu).
        sys = s.altAlone && !ctrl;
        altContext = sys;
        s.altAlone = false;
    }
    else
    {
        sys = (alt && !ctrl) || key.vk == VK_F10;
        altContext = alt;
    }
    // A release always sets the previous-state bit, because KeyData receives true for it.
    const LPARAM data = KeyData(1, key.scan, key.extended, altContext, down ? wasDown : true, !down);
    const HWND target = KeyTarget(e.windowID);
    if (target)
        Push(queue, target, down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP),
             static_cast<WPARAM>(key.vk), data);
    if (!down)
    {
        // Releasing a key other than the one repeating leaves the repeat running.
        if (s.repeat.active && s.repeat.sideVk == key.sideVk)
            s.repeat.active = false;
        return;
    }
    // Only the last key pressed repeats.
    s.repeat = Repeat{};
    // With no window to receive input nothing repeats, though the press is still recorded.
    s.repeat.active = target != nullptr;
    s.repeat.vk = key.vk;
    s.repeat.sideVk = key.sideVk;
    s.repeat.scan = key.scan;
    s.repeat.extended = key.extended;
    s.repeat.nextNs = clock::NowNs() + RepeatDelayNs();
    s.repeat.hwnd = target;
    s.lastScan = key.scan;
    s.collectText = true;
    // Enter, Backspace, Tab, Escape and Ctrl+letter give their characters here from the key
    // itself, and these join the repeat's text.
    if (const char c = ControlChar(key.vk, ctrl, alt); c && target)
    {
        Push(queue, target, WM_CHAR, static_cast<BYTE>(c), data);
        s.repeat.text.push_back(c);
    }
}

// Each UTF-8 character becomes one WM_CHAR per code page 932 byte, so a double-byte character
// gives two messages. A character that does not decode, or has no 932 form, gives none.
void TranslateText(MessageQueue& queue, const SDL_TextInputEvent& e)
{
    InputState& s = State();
    if (s.dropText)
        return;
    const HWND target = KeyTarget(e.windowID);
    if (!target)
        return;
    const std::string_view text(e.text);
    for (size_t pos = 0; pos < text.size();)
    {
        const text::DecodedChar c = text::DecodeCharUtf8(text, pos);
        pos += c.length;
        char bytes[2];
        const size_t n = c.valid ? text::EncodeChar932(c.codePoint, true, bytes) : 0;
        for (size_t i = 0; i < n; ++i)
            Push(queue, target, WM_CHAR, static_cast<BYTE>(bytes[i]),
                 KeyData(1, s.lastScan, false, false, false, false));
        // Text counts as part of the repeat only between the press that started it and the next
        // key event.
        if (s.collectText && s.repeat.active)
            s.repeat.text.append(bytes, n);
    }
}

POINT ScreenPoint(HWND hwnd, int x, int y)
{
    return SystemToScreen(hwnd, x, y);
}

// Mouse messages go to the capture window when there is one, in its own client coordinates.
void PushMouse(MessageQueue& queue, HWND eventWindow, UINT message, POINT screen)
{
    // ScreenToClient converts into the coordinates of the capture window when one is set.
    const HWND target = CaptureWindow() ? CaptureWindow() : eventWindow;
    POINT client = screen;
    ScreenToClient(target, &client);
    Push(queue, target, message, MouseKeyFlags(State()), PackPoint(client.x, client.y));
}

void TranslateMotion(MessageQueue& queue, const SDL_MouseMotionEvent& e)
{
    // A motion event that names no window is credited to the window of the last warp.
    const HWND hwnd = WindowOfSdl(e.windowID ? e.windowID : g_warpedInto);
    if (!hwnd)
        return;
    const POINT screen = ScreenPoint(hwnd, e.x, e.y);
    SetMessageCursorPos(screen);
    g_pointerPlace.hwnd = hwnd;
    // The point on the window's picture is recorded, so a later switch between window and full
    // screen can put the pointer back there.
    g_pointerPlace.onPicture = SystemToPicture(hwnd, e.x, e.y, &g_pointerPlace.picture);
    PushMouse(queue, hwnd, WM_MOUSEMOVE, screen);
}

bool HasDoubleClicks(HWND hwnd)
{
    std::shared_ptr<Window> w = FindWindow(hwnd);
    return w && (w->cls->wc.style & CS_DBLCLKS);
}

void TranslateButton(MessageQueue& queue, const SDL_MouseButtonEvent& e)
{
    static constexpr UINT kFlags[3] = {MK_LBUTTON, MK_RBUTTON, MK_MBUTTON};
    static constexpr int kKeys[3] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
    static constexpr UINT kDown[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
    int button;
    switch (e.button)
    {
    case SDL_BUTTON_LEFT:
        button = 0;
        break;
    case SDL_BUTTON_RIGHT:
        button = 1;
        break;
    case SDL_BUTTON_MIDDLE:
        button = 2;
        break;
    default:
        return;
    }
    const HWND hwnd = WindowOfSdl(e.windowID);
    if (!hwnd)
        return;
    InputState& s = State();
    const POINT screen = ScreenPoint(hwnd, e.x, e.y);
    SetMessageCursorPos(screen);
    const bool down = e.type == SDL_MOUSEBUTTONDOWN;
    // The async state of a button changes on every press and release, even with no window that
    // could receive the message.
    SetAsync(kKeys[button], down);
    if (!down)
    {
        s.buttons &= ~kFlags[button];
        // Each up message is its down message plus 1, and the double-click message is the down
        // message plus 2.
        PushMouse(queue, hwnd, kDown[button] + 1, screen);
        return;
    }
    s.buttons |= kFlags[button];
    const HWND target = CaptureWindow() ? CaptureWindow() : hwnd;
    const int64_t now = clock::NowNs();
    const Click& last = s.click;
    // The check is made against the capture window when there is one, and needs CS_DBLCLKS on its
    // class, the same button, at most 500 ms and at most 2 pixels each way from the first press.
    const bool doubleClick = HasDoubleClicks(target) && last.valid && last.hwnd == target &&
                             last.button == button && now - last.timeNs <= kDoubleClickNs &&
                             std::abs(screen.x - last.pt.x) <= kDoubleClickSlop &&
                             std::abs(screen.y - last.pt.y) <= kDoubleClickSlop;
    if (doubleClick)
        s.click.valid = false; // a third press starts a new pair
    else
        s.click = Click{true, target, button, now, screen};
    PushMouse(queue, hwnd, kDown[button] + (doubleClick ? 2 : 0), screen);
}

void TranslateWheel(MessageQueue& queue, const SDL_MouseWheelEvent& e)
{
    InputState& s = State();
    // Only fractions of one unit carry over: preciseY 0.25 sends 30 at once, while 0.005 holds 0.6
    // until a second such event brings the total to 1.2, which sends 1 and keeps 0.2.
    float amount = e.preciseY != 0.0f ? e.preciseY : static_cast<float>(e.y);
    if (e.direction == SDL_MOUSEWHEEL_FLIPPED)
        amount = -amount;
    s.wheelRemainder += amount * WHEEL_DELTA;
    const float whole = std::trunc(s.wheelRemainder);
    s.wheelRemainder -= whole;
    const int delta = static_cast<int>(std::clamp(whole, -32768.0f, 32767.0f));
    if (delta == 0)
        return;
    // The wheel goes to the focus window, else to the event's window, with the last cursor
    // position in screen coordinates.
    const HWND target = FocusWindow() ? FocusWindow() : WindowOfSdl(e.windowID);
    if (!target)
        return;
    const POINT cursor = MessageCursorPos();
    Push(queue, target, WM_MOUSEWHEEL,
         MAKEWPARAM(MouseKeyFlags(s), static_cast<WORD>(static_cast<SHORT>(delta))),
         PackPoint(cursor.x, cursor.y));
}

// The first window of this queue in AllWindows order that is not being destroyed.
HWND MainWindow(MessageQueue& queue)
{
    for (const std::shared_ptr<Window>& w : AllWindows())
        if (w->queue.get() == &queue && !w->destroying)
            return w->hwnd;
    return nullptr;
}

void TranslateWindowEvent(MessageQueue& queue, const SDL_WindowEvent& e)
{
    std::shared_ptr<Window> w = FindWindowBySdlId(e.windowID);
    if (!w || w->destroying)
        return;
    const HWND hwnd = w->hwnd;
    switch (e.event)
    {
    case SDL_WINDOWEVENT_CLOSE:
        Push(queue, hwnd, WM_CLOSE, 0, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        ActivateWindow(hwnd, WA_ACTIVE, true);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        // Once focus is lost, no key release may arrive for the key that is repeating, so the
        // repeat stops here.
        State().repeat.active = false;
        if (ActiveWindow() == hwnd)
            DeactivateApplication();
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        // The user minimised the window: the application learns it as the system command.
        if (!IsIconic(hwnd))
            CallProcedure(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
        NoteShownPixelsLost();
        if (IsIconic(hwnd))
            CallProcedure(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
        break;
    case SDL_WINDOWEVENT_MOVED:
        NoteGeometryChanged();
        OnSystemMoved(hwnd, e.data1, e.data2);
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        NoteShownPixelsLost();
        NoteGeometryChanged();
        OnSystemResized(hwnd, e.data1, e.data2);
        break;
    case SDL_WINDOWEVENT_LEAVE:
        if (g_pointerPlace.hwnd == hwnd)
            g_pointerPlace.onPicture = false;
        break;
    case SDL_WINDOWEVENT_SHOWN:
        NoteShownPixelsLost();
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        // Often the only word that the window manager has applied a new geometry SDL reported before.
        NoteShownPixelsLost();
        NoteGeometryChanged();
        Invalidate(hwnd);
        break;
    default:
        break;
    }
}

void Translate(MessageQueue& queue, const SDL_Event& e)
{
    switch (e.type)
    {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        TranslateKey(queue, e.key);
        break;
    case SDL_TEXTINPUT:
        TranslateText(queue, e.text);
        break;
    case SDL_MOUSEMOTION:
        TranslateMotion(queue, e.motion);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        TranslateButton(queue, e.button);
        break;
    case SDL_MOUSEWHEEL:
        TranslateWheel(queue, e.wheel);
        break;
    case SDL_WINDOWEVENT:
        TranslateWindowEvent(queue, e.window);
        break;
    case SDL_QUIT:
        // A close request (a signal, the session) asks the main window; without one the loop ends.
        if (const HWND main = MainWindow(queue))
            Push(queue, main, WM_CLOSE, 0, 0);
        else
            queue.PostQuit(0);
        break;
    case SDL_DISPLAYEVENT:
        if (e.display.event == SDL_DISPLAYEVENT_CONNECTED || e.display.event == SDL_DISPLAYEVENT_DISCONNECTED)
        {
            SDL_DisplayMode mode;
            // A 24-bit display mode is reported as 32 bits per pixel.
            if (SDL_GetCurrentDisplayMode(0, &mode) == 0)
                BroadcastDisplayChange(
                    SDL_BITSPERPIXEL(mode.format) == 24 ? 32 : SDL_BITSPERPIXEL(mode.format), mode.w, mode.h);
        }
        break;
    default:
        break;
    }
}

// Late repeats are folded into one message. With a 33.3 ms period and a check 100 ms late, count
// is 1 + 3 = 4, the message carries repeat count 4, and nextNs moves on 133.3 ms. The text is sent
// once per message, and never for system keys.
void GenerateRepeats(MessageQueue& queue)
{
    InputState& s = State();
    Repeat& r = s.repeat;
    if (!r.active)
        return;
    const int64_t now = clock::NowNs();
    if (now < r.nextNs)
        return;
    if (!IsWindow(r.hwnd))
    {
        r.active = false;
        return;
    }
    const int64_t period = RepeatPeriodNs();
    const int64_t count = 1 + (now - r.nextNs) / period;
    r.nextNs += count * period;
    const bool alt = s.down[VK_MENU];
    // Alt and Ctrl are read as they are now, not as they were at the press.
    const bool sys = (alt && !s.down[VK_CONTROL]) || r.vk == VK_F10;
    const LPARAM data =
        KeyData(static_cast<UINT>(std::min<int64_t>(count, 0xFFFF)), r.scan, r.extended, alt, true, false);
    Push(queue, r.hwnd, sys ? WM_SYSKEYDOWN : WM_KEYDOWN, static_cast<WPARAM>(r.vk), data);
    if (!sys)
        for (char c : r.text)
            Push(queue, r.hwnd, WM_CHAR, static_cast<BYTE>(c), data);
}

// Warps aimed off every window fall back to a global warp.
void Warp(POINT pt)
{
    // Inside one of our windows the warp is relative to it: drivers without a global warp still move
    // the pointer they report for the window.
    if (const HWND hwnd = WindowFromPoint(pt))
    {
        std::shared_ptr<Window> w = FindWindow(hwnd);
        int x = 0;
        int y = 0;
        if (w && ScreenToSystem(hwnd, pt, &x, &y))
        {
            g_warpedInto = w->sdlId;
            SDL_WarpMouseInWindow(w->sdl, x, y);
            return;
        }
    }
    SDL_WarpMouseGlobal(pt.x, pt.y); // refused by some window systems; the position we report stays set
}

class SdlInputSource final : public QueueInputSource
{
public:
    void Pump(MessageQueue& queue) override
    {
        ApplyDeferredSettings();
        InputState& s = State();
        // Cleared first: an Interrupt from now on pushes a fresh wake-up.
        g_wakePending.store(false);
        const Uint32 wake = WakeEventType();
        SDL_Event e;
        // The wake events pushed by Interrupt only end a wait and are dropped here.
        while (SDL_PollEvent(&e))
            if (e.type != wake)
                s.pending.push_back(e);
        // A termination signal closes the program the way the window system's close request does.
        if (TakeTermRequest())
        {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            s.pending.push_back(quit);
        }
        // A window procedure may look at the queue again while an event is translated: whoever pumps
        // takes the next event, so the order holds.
        while (!s.pending.empty())
        {
            e = s.pending.front();
            s.pending.pop_front();
            Translate(queue, e);
        }
        GenerateRepeats(queue);
        QueuePaints(queue);
    }

    // Returns at once while events are pending; otherwise the wait ends by the next repeat,
    // rounded up to whole milliseconds, so 12.3 ms left waits 13.
    void Wait() override
    {
        InputState& s = State();
        if (!s.pending.empty())
            return;
        int timeoutMs = kMaxWaitMs;
        if (s.repeat.active)
        {
            const int64_t left = s.repeat.nextNs - clock::NowNs();
            timeoutMs =
                static_cast<int>(std::clamp<int64_t>((left + kNsPerMs - 1) / kNsPerMs, 0, kMaxWaitMs));
        }
        // Virtual time moves without waking anyone here; look again soon.
        if (clock::IsVirtual())
            timeoutMs = std::min(timeoutMs, kVirtualClockPollMs);
        SDL_WaitEventTimeout(nullptr, timeoutMs);
    }

    void Interrupt() override
    {
        // Before video starts no event can be pushed. The exchange leaves at most one wake event
        // queued.
        if (!VideoStarted() || g_wakePending.exchange(true))
            return;
        SDL_Event e{};
        e.type = WakeEventType();
        SDL_PushEvent(&e);
    }
};

// False before video starts or when SDL drops the event.
bool PushEvent(SDL_Event& e)
{
    return VideoStarted() && SDL_PushEvent(&e) == 1;
}

} // namespace

// One source is shared by all queues; it is installed again only when the queue differs from the
// last one.
void InstallInputSource(const std::shared_ptr<MessageQueue>& queue)
{
    static std::shared_ptr<SdlInputSource> source = std::make_shared<SdlInputSource>();
    static MessageQueue* installed = nullptr; // window thread only
    if (installed == queue.get())
        return;
    queue->SetInputSource(source);
    installed = queue.get();
}

// GetKeyState follows the messages as they are retrieved, not the keyboard as it is now, and the
// paint flag clears once WM_PAINT is taken.
void OnMessageRetrieved(const MSG& msg)
{
    switch (msg.message)
    {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    {
        const int vk = static_cast<int>(msg.wParam & 0xFF);
        const uint32_t data = static_cast<uint32_t>(msg.lParam);
        const bool down = (data & (1u << 31)) == 0;
        // A fresh press, with the previous-state bit clear, toggles bit 0, so two Caps Lock
        // presses toggle it on and off again; a repeat does not toggle.
        const bool press = down && (data & (1u << 30)) == 0;
        const bool extended = (data & (1u << 24)) != 0;
        int side = vk;
        // Scan code 0x36 marks the right Shift; for Ctrl and Alt the extended bit marks the right
        // key.
        if (vk == VK_SHIFT)
            side = ((data >> 16) & 0xFF) == 0x36 ? VK_RSHIFT : VK_LSHIFT;
        else if (vk == VK_CONTROL)
            side = extended ? VK_RCONTROL : VK_LCONTROL;
        else if (vk == VK_MENU)
            side = extended ? VK_RMENU : VK_LMENU;
        auto set = [](int key, bool isDown, bool toggle) {
            uint8_t v = g_synced[key].load();
            v = static_cast<uint8_t>((isDown ? (v | 0x80) : (v & ~0x80)) ^ (toggle ? 1 : 0));
            g_synced[key].store(v);
        };
        set(side, down, press);
        // The generic key stays down while the other side is down, and is toggled along with the
        // side that was pressed.
        if (side != vk)
        {
            const bool other = (g_synced[side == VK_LSHIFT     ? VK_RSHIFT
                                         : side == VK_RSHIFT   ? VK_LSHIFT
                                         : side == VK_LCONTROL ? VK_RCONTROL
                                         : side == VK_RCONTROL ? VK_LCONTROL
                                         : side == VK_LMENU    ? VK_RMENU
                                                               : VK_LMENU]
                                    .load() &
                                0x80) != 0;
            set(vk, down || other, press);
        }
        break;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
    case WM_MOUSEWHEEL:
    {
        // The button states come from the MK_ flags in the low word of wParam, which WM_MOUSEWHEEL
        // also carries.
        const UINT flags = LOWORD(msg.wParam);
        auto set = [](int key, bool isDown) {
            uint8_t v = g_synced[key].load();
            g_synced[key].store(static_cast<uint8_t>(isDown ? (v | 0x80) : (v & ~0x80)));
        };
        set(VK_LBUTTON, flags & MK_LBUTTON);
        set(VK_RBUTTON, flags & MK_RBUTTON);
        set(VK_MBUTTON, flags & MK_MBUTTON);
        break;
    }
    case WM_PAINT:
        if (std::shared_ptr<Window> w = FindWindow(msg.hwnd))
        {
            std::lock_guard<std::mutex> guard(WindowLock());
            // Cleared under the window lock once the WM_PAINT is retrieved, so a further paint can
            // be queued.
            w->paintQueued = false;
        }
        break;
    default:
        break;
    }
}

// Drops every reference to a window that is going away: a pending double click, its key repeat and
// its pointer place.
void ForgetInputWindow(HWND hwnd)
{
    InputState& s = State();
    if (s.click.hwnd == hwnd)
        s.click.valid = false;
    if (s.repeat.hwnd == hwnd)
        s.repeat.active = false;
    if (g_pointerPlace.hwnd == hwnd)
        g_pointerPlace = PointerPlace{};
}

bool PointerPicturePoint(HWND hwnd, POINT* picture)
{
    std::shared_ptr<Window> w = FindWindow(hwnd);
    if (!w || !IsWindowThread())
        return false;
    // A non-empty scaled buffer means the window is full screen.
    const SIZE scaled = ScaledBufferOf(hwnd);
    if (scaled.cx > 0 && scaled.cy > 0)
    {
        // Full screen the window stays where it is until the switch: the pointer is asked where it is,
        // since the window system reports no motion when the window grows or moves under a still pointer.
        int x = 0, y = 0;
        SDL_GetGlobalMouseState(&x, &y);
        POINT origin;
        {
            std::lock_guard<std::mutex> guard(WindowLock());
            origin = w->surfaceOrigin;
        }
        return SystemToPicture(hwnd, x - origin.x, y - origin.y, picture);
    }
    // A windowed application places the window for the switch before it switches: where the pointer last
    // moved on it is where it stood.
    if (g_pointerPlace.hwnd != hwnd || !g_pointerPlace.onPicture)
        return false;
    *picture = g_pointerPlace.picture;
    return true;
}

void PutPointerOnPicture(HWND hwnd, POINT picture)
{
    std::shared_ptr<Window> w = FindWindow(hwnd);
    POINT screen = picture;
    int x = 0;
    int y = 0;
    // Nothing happens off the window thread, or when the point cannot be converted to the window
    // system's coordinates.
    if (!w || !IsWindowThread() || !ClientToScreen(hwnd, &screen) || !ScreenToSystem(hwnd, screen, &x, &y))
        return;
    g_warpedInto = w->sdlId;
    SDL_WarpMouseInWindow(w->sdl, x, y);
    // The window system reports a warp as motion only where and when it likes (not at all to a point the
    // pointer already stands on in the window's own pixels): the application learns the place from this.
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.timestamp = SDL_GetTicks();
    e.motion.windowID = w->sdlId;
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
}

bool ScreenSaverAllowed()
{
    return g_screenSaver.load();
}

void ApplyCursorVisibility()
{
    // Called only on the window thread; other threads set g_cursorDirty for ApplyDeferredSettings.
    SDL_ShowCursor(g_cursorCount.load() >= 0 ? SDL_ENABLE : SDL_DISABLE);
}

// Only the window thread applies these settings; on any other thread the flags wait for the next
// Pump.
void ApplyDeferredSettings()
{
    if (!IsWindowThread())
        return;
    if (g_cursorDirty.exchange(false))
        ApplyCursorVisibility();
    if (g_screenSaverDirty.exchange(false))
    {
        if (g_screenSaver.load())
            SDL_EnableScreenSaver();
        else
            SDL_DisableScreenSaver();
    }
    // The warp is taken out under the lock and carried out after it is released.
    std::optional<POINT> warp;
    {
        std::lock_guard<std::mutex> guard(g_warpLock);
        warp.swap(g_pendingWarp);
    }
    if (warp)
        Warp(*warp);
}

} // namespace platform::window

using namespace platform;
using namespace platform::window;

SHORT WINAPI GetAsyncKeyState(int vKey)
{
    if (vKey < 0 || vKey > 255)
        return 0;
    // Reading clears the pressed-since bit: 0x8000 means down now, 1 means pressed since the last
    // query of this key.
    const uint8_t v = g_async[vKey].fetch_and(static_cast<uint8_t>(~2));
    return static_cast<SHORT>(((v & 1) ? 0x8000 : 0) | ((v & 2) ? 1 : 0));
}

SHORT WINAPI GetKeyState(int nVirtKey)
{
    if (nVirtKey < 0 || nVirtKey > 255)
        return 0;
    // 0x8000 means down and 1 means toggled, as of the messages retrieved so far.
    const uint8_t v = g_synced[nVirtKey].load();
    return static_cast<SHORT>(((v & 0x80) ? 0x8000 : 0) | (v & 1));
}

int WINAPI ShowCursor(BOOL bShow)
{
    // Returns the new count: from 0, ShowCursor(FALSE) gives -1 and hides the cursor.
    const int count = bShow ? g_cursorCount.fetch_add(1) + 1 : g_cursorCount.fetch_sub(1) - 1;
    if (IsWindowThread())
        ApplyCursorVisibility();
    else
        g_cursorDirty.store(true);
    return count;
}

BOOL WINAPI GetCursorPos(LPPOINT lpPoint)
{
    if (!lpPoint)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpPoint = MessageCursorPos();
    return TRUE;
}

BOOL WINAPI SetCursorPos(int X, int Y)
{
    const POINT pt{X, Y};
    // Recorded first, so GetCursorPos reports the point even when the warp is deferred, refused,
    // or skipped because video has not started.
    SetMessageCursorPos(pt);
    if (IsWindowThread())
        Warp(pt);
    else if (VideoStarted())
    {
        std::lock_guard<std::mutex> guard(g_warpLock);
        g_pendingWarp = pt;
    }
    return TRUE;
}

BOOL WINAPI SystemParametersInfoA(UINT uiAction, UINT uiParam, LPVOID pvParam, UINT)
{
    switch (uiAction)
    {
    case SPI_GETKEYBOARDDELAY:
    case SPI_GETKEYBOARDSPEED:
    case SPI_GETSCREENSAVEACTIVE:
        if (!pvParam)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        *static_cast<DWORD*>(pvParam) = uiAction == SPI_GETKEYBOARDDELAY   ? g_keyboardDelay.load()
                                        : uiAction == SPI_GETKEYBOARDSPEED ? g_keyboardSpeed.load()
                                        : g_screenSaver.load()             ? TRUE
                                                                           : FALSE;
        return TRUE;
    case SPI_SETKEYBOARDDELAY:
        // Out-of-range values are clamped, so a delay of 7 is stored as 3 and a speed of 40 as 31.
        g_keyboardDelay.store(std::min<UINT>(uiParam, 3));
        return TRUE;
    case SPI_SETKEYBOARDSPEED:
        g_keyboardSpeed.store(std::min<UINT>(uiParam, 31));
        return TRUE;
    case SPI_SETSCREENSAVEACTIVE:
        g_screenSaver.store(uiParam != 0);
        g_screenSaverDirty.store(true);
        // Takes effect at once on the window thread, otherwise at the next Pump.
        ApplyDeferredSettings();
        return TRUE;
    default:
        LogError("SystemParametersInfoA: action 0x%X is not supported", uiAction);
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
}

namespace PlatformTesting {

// Injected events go through SDL's queue and become messages only when the window thread pumps.
bool InjectKey(HWND hWnd, int virtualKey, bool down)
{
    std::shared_ptr<Window> w = FindWindow(hWnd);
    SDL_Scancode scancode;
    SDL_Keycode keycode;
    if (!w || !SdlFromKey(virtualKey, &scancode, &keycode))
        return false;
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = w->sdlId;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = keycode;
    return PushEvent(e);
}

bool InjectText(HWND hWnd, const char* utf8)
{
    std::shared_ptr<Window> w = FindWindow(hWnd);
    if (!w || !utf8)
        return false;
    const std::string_view text(utf8);
    for (size_t pos = 0; pos < text.size();)
    {
        const size_t length = text::DecodeCharUtf8(text, pos).length;
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = w->sdlId;
        // Each event carries one UTF-8 character, cut to fit the event's text buffer.
        text.copy(e.text.text, std::min(length, sizeof(e.text.text) - 1), pos);
        if (!PushEvent(e))
            return false;
        pos += length;
    }
    return true;
}

bool InjectMouseMove(HWND hWnd, int x, int y)
{
    std::shared_ptr<Window> w = FindWindow(hWnd);
    if (!w)
        return false;
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = w->sdlId;
    e.motion.x = x;
    e.motion.y = y;
    return PushEvent(e);
}

// Button 0 is left, 1 right and 2 middle; each press reports one click, so double clicks come from
// this layer's own timing.
bool InjectMouseButton(HWND hWnd, int button, bool down, int x, int y)
{
    static constexpr Uint8 kButtons[3] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE};
    std::shared_ptr<Window> w = FindWindow(hWnd);
    if (!w || button < 0 || button > 2)
        return false;
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = w->sdlId;
    e.button.button = kButtons[button];
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    return PushEvent(e);
}

// The whole and the precise amounts agree, so each notch becomes exactly WHEEL_DELTA.
bool InjectWheel(HWND hWnd, int notches)
{
    std::shared_ptr<Window> w = FindWindow(hWnd);
    if (!w)
        return false;
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = w->sdlId;
    e.wheel.y = notches;
    e.wheel.preciseY = static_cast<float>(notches);
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    return PushEvent(e);
}

bool InjectWindowEvent(HWND hWnd, WindowEvent event, int data1, int data2)
{
    SDL_Event e{};
    // A quit names no window, so it is pushed before the window lookup.
    if (event == WindowEvent::Quit)
    {
        e.type = SDL_QUIT;
        return PushEvent(e);
    }
    std::shared_ptr<Window> w = FindWindow(hWnd);
    if (!w)
        return false;
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = w->sdlId;
    e.window.data1 = data1;
    e.window.data2 = data2;
    switch (event)
    {
    case WindowEvent::FocusGained:
        e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
        break;
    case WindowEvent::FocusLost:
        e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
        break;
    case WindowEvent::Minimized:
        e.window.event = SDL_WINDOWEVENT_MINIMIZED;
        break;
    case WindowEvent::Restored:
        e.window.event = SDL_WINDOWEVENT_RESTORED;
        break;
    case WindowEvent::Close:
        e.window.event = SDL_WINDOWEVENT_CLOSE;
        break;
    case WindowEvent::Exposed:
        e.window.event = SDL_WINDOWEVENT_EXPOSED;
        break;
    case WindowEvent::Moved:
        e.window.event = SDL_WINDOWEVENT_MOVED;
        break;
    case WindowEvent::Resized:
        e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
        break;
    case WindowEvent::Quit:
        break;
    }
    return PushEvent(e);
}

} // namespace PlatformTesting
