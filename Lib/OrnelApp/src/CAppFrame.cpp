/*
 * Implements the base window frame. The constructor makes the object the one frame the static
 * window procedure forwards to and moves the working directory to the program folder. Create
 * registers the class and makes the window, and Run pumps messages until WM_QUIT. MsgProc handles
 * creation, destruction, moves, close, the end-session query and dropped files itself, and passes
 * every other message to CallHandler, which unpacks the parameters into the matching virtual
 * handler. GetHandlerGate sorts the same messages for the Direct3D frame's gated dispatch, and the
 * handlers here do nothing.
 */
#include "OrnApp/CAppFrame.h"

#include "OrnAppTexts.h"
#include "OrnBase/CLog.h"
#include "OrnBase/OrnPath.h"

#include <cstring>

namespace {

// Create's result when no window exists after it, whether creation failed or no record was given
// to a frame without a window.
constexpr LONG kErrNoWindow = 0x61000000;

// Splits a mouse message's lParam into coordinates. The casts through short keep negative values,
// so a low word of 0xFFFF gives x = -1, not 65535.
POINT PointOf(LPARAM lParam)
{
    POINT pt;
    pt.x = static_cast<short>(LOWORD(lParam));
    pt.y = static_cast<short>(HIWORD(lParam));
    return pt;
}

} // namespace

// Set by each constructor and cleared by the destructor of the frame it points to. WndProc reads
// it for every message, including those sent inside CreateWindowExA before Create stores the
// handle.
CAppFrame* CAppFrame::ms_pcAppFrame = nullptr;

// Defaults to full screen with a zero client size and no interval events; RegisterClassExA needs
// cbSize set, so it is filled here.
tagAppCreateState::tagAppCreateState()
    : wc{}, lpszTitle(nullptr), lpszAccelerator(nullptr), dwClientWidth(0), dwClientHeight(0), dwColorBits(0),
      bFullScreen(TRUE), dwRefreshRate(0), dwIntervalEvents(0)
{
    wc.cbSize = sizeof(WNDCLASSEXA);
}

// The framed style has a caption, a system menu and a minimise box but no sizing border; the
// full-screen style is a bare popup.
CAppFrame::CAppFrame()
    : m_dwLastError(0), m_uWheelMessage(0), m_szModulePath{}, m_hWnd(nullptr), m_hAccel(nullptr),
      m_dwWindowStyle(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX),
      m_dwFullScreenStyle(WS_POPUP | WS_SYSMENU), m_dwIntervalRate(0), m_nClientWidth(0), m_nClientHeight(0),
      m_nWindowX(0), m_nWindowY(0)
{
    // A frame constructed later takes the window procedure over from this one.
    ms_pcAppFrame = this;
    InitModulePath();
    // An empty path leaves the current directory unchanged; otherwise relative file names resolve
    // against the program's folder.
    if (m_szModulePath[0])
        ::SetCurrentDirectoryA(m_szModulePath);
    // Wheel input always arrives as WM_MOUSEWHEEL here, so no registered wheel message is needed.
}

// By the time this runs the derived parts are gone, so the messages DestroyWindow sends reach
// CAppFrame::MsgProc and its empty handlers, not a derived frame's.
CAppFrame::~CAppFrame()
{
    if (m_hWnd && ::IsWindow(m_hWnd))
    {
        Logging(kLogDtorDestroyWindow);
        ::DestroyWindow(m_hWnd);
        MSG msg;
        // Empties the thread's queue, including the WM_QUIT that WM_DESTROY posts, so none of it
        // reaches a later message loop.
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        {}
    }
    m_hWnd = nullptr;
    // The window procedure must not reach a frame that no longer exists.
    if (ms_pcAppFrame == this)
        ms_pcAppFrame = nullptr;
}

void CAppFrame::InitModulePath()
{
    // The folder fits: it is cut from a path that fit in MAX_PATH.
    const char* folder = ::OrnGetProgramFolder();
    std::memcpy(m_szModulePath, folder, std::strlen(folder) + 1);
}

void CAppFrame::CheckWheelMessage(UINT) {}

// Only the first call with a record does the work, and it overwrites the window procedure and
// extra byte counts in the caller's record. Windowed, the client size grows into a window size by
// the caption and border, so 640 x 480 asks for a larger window; full screen uses the client size
// as the window size. The frame goes to the window as creation data.
LONG CAppFrame::Create(tagAppCreateState* state)
{
    if (!m_hWnd && state)
    {
        state->wc.lpfnWndProc = WndProc;
        state->wc.cbClsExtra = 0;
        state->wc.cbWndExtra = 0;
        ::RegisterClassExA(&state->wc); // a class left from an earlier frame serves as well
        m_nClientWidth = static_cast<int>(state->dwClientWidth);
        m_nClientHeight = static_cast<int>(state->dwClientHeight);
        RECT rect{0, 0, m_nClientWidth, m_nClientHeight};
        DWORD style;
        if (state->bFullScreen)
            style = m_dwFullScreenStyle;
        else
        {
            style = m_dwWindowStyle;
            // The window has no menu bar; counting one would leave a client area taller than asked for.
            ::AdjustWindowRect(&rect, style, FALSE);
        }
        m_hWnd = ::CreateWindowExA(0, state->wc.lpszClassName, state->lpszTitle, style, CW_USEDEFAULT,
                                   CW_USEDEFAULT, rect.right - rect.left, rect.bottom - rect.top, nullptr,
                                   nullptr, state->wc.hInstance, this);
        // A failed load leaves m_hAccel NULL, and the message loops then skip accelerator
        // translation.
        if (state->lpszAccelerator)
            m_hAccel = ::LoadAcceleratorsA(nullptr, state->lpszAccelerator);
    }
    return m_hWnd ? 0 : kErrNoWindow;
}

// GetMessageA returns 0 for WM_QUIT, whose wParam becomes the result, and -1 on failure. A
// keystroke that an accelerator takes is neither translated nor dispatched.
LONG CAppFrame::Run()
{
    ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
    MSG msg{};
    for (;;)
    {
        const BOOL got = ::GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0)
            break;
        if (got < 0)
        {
            // Makes the result -1 once the WPARAM is narrowed to LONG.
            msg.wParam = static_cast<WPARAM>(-1);
            break;
        }
        if (m_hAccel && ::TranslateAcceleratorA(m_hWnd, m_hAccel, &msg))
            continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
    // The handle is dropped once the loop ends, so later wrapper calls and the destructor see no
    // window.
    m_hWnd = nullptr;
    return static_cast<LONG>(msg.wParam);
}

void CAppFrame::PostClose() const
{
    ::PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
}

// Messages that arrive while no frame exists go to DefWindowProcA.
LRESULT CALLBACK CAppFrame::WndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    CAppFrame* frame = ms_pcAppFrame;
    return frame ? frame->MsgProc(hWnd, msg, wParam, lParam) : ::DefWindowProcA(hWnd, msg, wParam, lParam);
}

// Cases that return skip DefWindowProcA. WM_CREATE returns OnCreate's result, where -1 makes
// CreateWindowExA fail. WM_CLOSE returns 0 on a veto, so DefWindowProcA never destroys the window.
// Every other message reaches its handler and then DefWindowProcA as well.
LRESULT CAppFrame::MsgProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg)
    {
    case WM_CREATE:
        return OnCreate(hWnd, reinterpret_cast<CREATESTRUCTA*>(lParam));
    case WM_DESTROY:
        OnDestroy();
        ::PostQuitMessage(0);
        break;
    // Records the outer top-left corner of the window, not of the client area.
    case WM_MOVE:
    {
        RECT rect;
        if (::GetWindowRect(hWnd, &rect))
        {
            m_nWindowX = rect.left;
            m_nWindowY = rect.top;
        }
        break;
    }
    case WM_CLOSE:
        if (OnClose() == 0)
            return 0;
        break;
    case WM_QUERYENDSESSION:
        // The handler's BOOL is the reply: FALSE asks to keep the session running.
        return OnQueryEndSession();
    case WM_DROPFILES:
        OnDropFiles(wParam);
        return 0;
    default:
        // The result is ignored; handled or not, the message still goes on to DefWindowProcA.
        CallHandler(msg, wParam, lParam);
        break;
    }
    return ::DefWindowProcA(hWnd, msg, wParam, lParam);
}

// Lists the same messages CallHandler dispatches, grouped by what the Direct3D frame's device must
// be for the handler to run. A message added to one switch needs a place in the other.
CAppFrame::HANDLER_GATE CAppFrame::GetHandlerGate(UINT msg)
{
    switch (msg)
    {
    case WM_PAINT:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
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
        return HANDLER_GATE_READY_USABLE;
    case WM_COMMAND:
    case WM_DISPLAYCHANGE:
        return HANDLER_GATE_READY;
    case WM_ENDSESSION:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        return HANDLER_GATE_ALWAYS;
    }
    // WM_USER through 0xBFFF covers both the OnUser range up to 0x7FFF and the OnApp range from
    // WM_APP (0x8000).
    if (msg >= WM_USER && msg <= 0xBFFF)
        return HANDLER_GATE_ALWAYS;
    return HANDLER_GATE_NONE;
}

// Messages not listed here return false, so MsgProc's own cases never reach a handler twice.
bool CAppFrame::CallHandler(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg)
    {
    case WM_PAINT:
        OnPaint();
        return true;
    case WM_ENDSESSION:
        OnEndSession(static_cast<BOOL>(wParam));
        return true;
    case WM_DISPLAYCHANGE:
        // wParam carries the bits per pixel, and lParam's low and high words the new width and
        // height, e.g. 32, 1024 and 768.
        OnDisplayChange(static_cast<DWORD>(wParam), LOWORD(lParam), HIWORD(lParam));
        return true;
    case WM_KEYDOWN:
        OnKeyDown(static_cast<int>(wParam), lParam);
        return true;
    case WM_KEYUP:
        OnKeyUp(static_cast<int>(wParam), lParam);
        return true;
    case WM_CHAR:
        // The character code is cut to a char, so codes above 0xFF lose their high bits.
        OnChar(static_cast<char>(wParam), lParam);
        return true;
    case WM_SYSKEYDOWN:
        OnSysKeyDown(static_cast<int>(wParam), lParam);
        return true;
    case WM_SYSKEYUP:
        OnSysKeyUp(static_cast<int>(wParam), lParam);
        return true;
    case WM_COMMAND:
        OnCommand(static_cast<UINT>(wParam), lParam);
        return true;
    case WM_MOUSEMOVE:
        OnMouseMove(static_cast<UINT>(wParam), PointOf(lParam));
        return true;
    case WM_LBUTTONDOWN:
        OnLButtonDown(static_cast<UINT>(wParam), PointOf(lParam));
        return true;
    case WM_LBUTTONUP:
        OnLButtonUp(static_cast<UINT>(wParam), PointOf(lParam));
        return true;
    case WM_LBUTTONDBLCLK:
        OnLButtonDblClk(static_cast<UINT>(wParam), PointOf(lParam));
        return true;
    case WM_RBUTTONDOWN:
        OnRButtonDown(static_cast<UINT>(wParam), PointOf(lParam));
        return true;
    case WM_RBUTTONUP:
        OnRButtonUp(static_cast<UINT>(wParam), PointOf(lParam));
        return true;
    case WM_RBUTTONDBLCLK:
        OnRButtonDblClk(static_cast<UINT>(wParam), PointOf(lParam));
        return true;
    case WM_MBUTTONDOWN:
        OnMButtonDown(static_cast<UINT>(wParam), PointOf(lParam));
        return true;
    case WM_MBUTTONUP:
        OnMButtonUp(static_cast<UINT>(wParam), PointOf(lParam));
        return true;
    case WM_MBUTTONDBLCLK:
        OnMButtonDblClk(static_cast<UINT>(wParam), PointOf(lParam));
        return true;
    case WM_MOUSEWHEEL:
        // keyFlags gets the whole wParam, so its high word still holds the delta; the point keeps
        // the screen coordinates the message carries.
        OnMouseWheel(static_cast<UINT>(wParam), static_cast<short>(HIWORD(wParam)), PointOf(lParam));
        return true;
    }
    if (msg >= WM_USER && msg <= 0x7FFF)
    {
        OnUser(msg, wParam, lParam);
        return true;
    }
    if (msg >= WM_APP && msg <= 0xBFFF)
    {
        OnApp(msg, wParam, lParam);
        return true;
    }
    return false;
}

void CAppFrame::OnApp(UINT, WPARAM, LPARAM) {}
void CAppFrame::OnChar(char, LPARAM) {}
// Any non-zero result lets WM_CLOSE go on to DefWindowProcA, which destroys the window.
int CAppFrame::OnClose()
{
    return -1;
}
void CAppFrame::OnCommand(UINT, LPARAM) {}
// 0 lets window creation continue.
int CAppFrame::OnCreate(HWND, CREATESTRUCTA*)
{
    return 0;
}
void CAppFrame::OnDestroy() {}
void CAppFrame::OnDisplayChange(DWORD, DWORD, DWORD) {}
void CAppFrame::OnDropFiles(WPARAM) {}
void CAppFrame::OnEndSession(BOOL) {}
void CAppFrame::OnKeyDown(int, LPARAM) {}
void CAppFrame::OnKeyUp(int, LPARAM) {}
void CAppFrame::OnLButtonDblClk(UINT, POINT) {}
void CAppFrame::OnLButtonDown(UINT, POINT) {}
void CAppFrame::OnLButtonUp(UINT, POINT) {}
void CAppFrame::OnMButtonUp(UINT, POINT) {}
void CAppFrame::OnMButtonDblClk(UINT, POINT) {}
void CAppFrame::OnMButtonDown(UINT, POINT) {}
void CAppFrame::OnMouseWheel(UINT, short, POINT) {}
void CAppFrame::OnMouseMove(UINT, POINT) {}
void CAppFrame::OnPaint() {}
// TRUE lets the session end.
BOOL CAppFrame::OnQueryEndSession()
{
    return TRUE;
}
BOOL CAppFrame::OnQueryOpen()
{
    return TRUE;
}
void CAppFrame::OnRButtonDblClk(UINT, POINT) {}
void CAppFrame::OnRButtonDown(UINT, POINT) {}
void CAppFrame::OnRButtonUp(UINT, POINT) {}
void CAppFrame::OnSysKeyDown(int, LPARAM) {}
void CAppFrame::OnSysKeyUp(int, LPARAM) {}
void CAppFrame::OnUser(UINT, WPARAM, LPARAM) {}

HWND CAppFrame::SetActiveWindow() const
{
    return ::SetActiveWindow(m_hWnd);
}

BOOL CAppFrame::IsIconic() const
{
    return ::IsIconic(m_hWnd);
}

BOOL CAppFrame::DrawMenuBar() const
{
    return ::DrawMenuBar(m_hWnd);
}

HMENU CAppFrame::GetMenu() const
{
    return ::GetMenu(m_hWnd);
}

HWND CAppFrame::SetCapture() const
{
    return ::SetCapture(m_hWnd);
}

HDC CAppFrame::GetDC() const
{
    return ::GetDC(m_hWnd);
}

int CAppFrame::ReleaseDC(HDC dc) const
{
    return ::ReleaseDC(m_hWnd, dc);
}

BOOL CAppFrame::GetClientRect(RECT* rect) const
{
    return ::GetClientRect(m_hWnd, rect);
}

BOOL CAppFrame::GetWindowRect(RECT* rect) const
{
    return ::GetWindowRect(m_hWnd, rect);
}

int CAppFrame::GetWindowTextA(char* text, int maxCount) const
{
    return ::GetWindowTextA(m_hWnd, text, maxCount);
}

BOOL CAppFrame::SetWindowTextA(const char* text) const
{
    return ::SetWindowTextA(m_hWnd, text);
}

HMENU CAppFrame::GetSystemMenu(BOOL revert) const
{
    return ::GetSystemMenu(m_hWnd, revert);
}

BOOL CAppFrame::SetMenu(HMENU menu) const
{
    return ::SetMenu(m_hWnd, menu);
}

BOOL CAppFrame::ClientToScreen(POINT* pt) const
{
    return ::ClientToScreen(m_hWnd, pt);
}

BOOL CAppFrame::ScreenToClient(POINT* pt) const
{
    return ::ScreenToClient(m_hWnd, pt);
}

// Releases the capture from whichever window of this thread holds it; m_hWnd is not involved.
BOOL CAppFrame::ReleaseCapture() const
{
    return ::ReleaseCapture();
}

// Passes a zero size and adds SWP_NOSIZE, so only the position and z-order change.
BOOL CAppFrame::SetWindowPos(HWND insertAfter, int x, int y, UINT flags) const
{
    return ::SetWindowPos(m_hWnd, insertAfter, x, y, 0, 0, flags | SWP_NOSIZE);
}

BOOL CAppFrame::PostMessageA(UINT msg, WPARAM wParam, LPARAM lParam) const
{
    return ::PostMessageA(m_hWnd, msg, wParam, lParam);
}

LRESULT CAppFrame::SendMessageA(UINT msg, WPARAM wParam, LPARAM lParam) const
{
    return ::SendMessageA(m_hWnd, msg, wParam, lParam);
}

// WM_SETICON answers with the previous icon of that size, or NULL when there was none.
HICON CAppFrame::SetIcon(HICON icon, BOOL big) const
{
    return reinterpret_cast<HICON>(
        ::SendMessageA(m_hWnd, WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}
