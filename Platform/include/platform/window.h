// Windows and their messages, keyboard and mouse input, the cursor, accelerators, system parameters and
// message boxes.
//
// Every window is a top-level window of the window system. Windows, their procedures and the input state
// belong to one thread, the first that creates a window; other threads may post and send messages to its
// windows and read the asynchronous key state. Keyboard and mouse messages are queued in the order the
// window system delivers them; activation, focus, size and position messages are sent (the window
// procedure runs inside the call that caused them, or inside GetMessageA / PeekMessageA).
#pragma once

#include "platform/messages.h"
#include "platform/types.h"

typedef WORD ATOM;
typedef struct HICON__* HICON;
typedef HICON HCURSOR;
typedef struct HBRUSH__* HBRUSH;
typedef struct HMENU__* HMENU;
typedef struct HACCEL__* HACCEL;

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTATOM(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)

#ifndef ERROR_INVALID_WINDOW_HANDLE
#define ERROR_INVALID_WINDOW_HANDLE 1400
#endif
#define ERROR_INVALID_ACCEL_HANDLE 1403
#define ERROR_TLW_WITH_WSCHILD 1406
#define ERROR_CANNOT_FIND_WND_CLASS 1407
#define ERROR_WINDOW_OF_OTHER_THREAD 1408
#define ERROR_CLASS_ALREADY_EXISTS 1410
#define ERROR_CLASS_HAS_WINDOWS 1412
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814
#define ERROR_NO_SYSTEM_RESOURCES 1450

// ---------------------------------------------------------------------------------------------------------
// Classes and windows

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020
#define CS_CLASSDC 0x0040

typedef struct tagWNDCLASSEXA
{
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
} WNDCLASSEXA, *LPWNDCLASSEXA;

typedef struct tagCREATESTRUCTA
{
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
} CREATESTRUCTA, *LPCREATESTRUCTA;

#define WS_OVERLAPPED 0x00000000u
#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_MINIMIZE 0x20000000u
#define WS_VISIBLE 0x10000000u
#define WS_DISABLED 0x08000000u
#define WS_CLIPSIBLINGS 0x04000000u
#define WS_CLIPCHILDREN 0x02000000u
#define WS_MAXIMIZE 0x01000000u
#define WS_CAPTION 0x00C00000u
#define WS_BORDER 0x00800000u
#define WS_DLGFRAME 0x00400000u
#define WS_SYSMENU 0x00080000u
#define WS_THICKFRAME 0x00040000u
#define WS_MINIMIZEBOX 0x00020000u
#define WS_MAXIMIZEBOX 0x00010000u
#define WS_OVERLAPPEDWINDOW                                                                                  \
    (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)

#define WS_EX_TOPMOST 0x00000008u
#define WS_EX_ACCEPTFILES 0x00000010u
#define WS_EX_APPWINDOW 0x00040000u

#define CW_USEDEFAULT ((int)0x80000000)

#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOCOPYBITS 0x0100
#define SWP_NOOWNERZORDER 0x0200
#define SWP_NOSENDCHANGING 0x0400

#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)(intptr_t)-1)
#define HWND_NOTOPMOST ((HWND)(intptr_t)-2)

// Class names are compared without regard to ASCII case; a name may also be the atom RegisterClassExA gave.
PLATFORM_API ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* lpwcx);
PLATFORM_API BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE hInstance);

// Top-level windows only (no parent, no menu; WS_CHILD fails). WM_CREATE is sent before the call returns; a
// window procedure that answers -1 destroys the window again and the call returns NULL. The window has an
// OpenGL-capable surface; a window-system driver that cannot give one (SDL's dummy driver) fails the call.
// nWidth / nHeight are those of the window rectangle, frame included (see AdjustWindowRect).
PLATFORM_API HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName,
                                         DWORD dwStyle, int X, int Y, int nWidth, int nHeight,
                                         HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam);
// Deactivates the window, releases its capture, sends WM_DESTROY and drops its queued messages.
PLATFORM_API BOOL WINAPI DestroyWindow(HWND hWnd);
// Any thread.
PLATFORM_API BOOL WINAPI IsWindow(HWND hWnd);
PLATFORM_API BOOL WINAPI IsWindowVisible(HWND hWnd);
// Non-zero when the window was visible before the call.
PLATFORM_API BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow);
PLATFORM_API BOOL WINAPI UpdateWindow(HWND hWnd);
PLATFORM_API BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy,
                                      UINT uFlags);
// GWL_STYLE and GWL_EXSTYLE; a style without a caption or frame gives a borderless window at once.
PLATFORM_API LONG WINAPI GetWindowLongA(HWND hWnd, int nIndex);
PLATFORM_API LONG WINAPI SetWindowLongA(HWND hWnd, int nIndex, LONG dwNewLong);
// GWL_STYLE, GWL_EXSTYLE and GWLP_USERDATA.
PLATFORM_API LONG_PTR WINAPI GetWindowLongPtrA(HWND hWnd, int nIndex);
PLATFORM_API LONG_PTR WINAPI SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong);

// The frame this layer gives a style: a caption bar, borders and (bMenu) a menu bar, in fixed sizes. The
// window system draws its own decorations; these sizes only relate window and client rectangles.
PLATFORM_API BOOL WINAPI AdjustWindowRect(LPRECT lpRect, DWORD dwStyle, BOOL bMenu);
PLATFORM_API BOOL WINAPI AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL bMenu, DWORD dwExStyle);
PLATFORM_API BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect);
PLATFORM_API BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect);
PLATFORM_API BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint);
PLATFORM_API BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint);
PLATFORM_API BOOL WINAPI PtInRect(const RECT* lprc, POINT pt);
// The visible, not minimised window whose rectangle holds the screen point (the newest first), or NULL.
PLATFORM_API HWND WINAPI WindowFromPoint(POINT Point);

PLATFORM_API BOOL WINAPI IsIconic(HWND hWnd);
// Minimises the window (it is not destroyed).
PLATFORM_API BOOL WINAPI CloseWindow(HWND hWnd);
// Restores a minimised window and activates it.
PLATFORM_API BOOL WINAPI OpenIcon(HWND hWnd);
// The previous focus window. The window's top-level window is activated first when it is not active.
PLATFORM_API HWND WINAPI SetFocus(HWND hWnd);
PLATFORM_API HWND WINAPI GetFocus(void);
PLATFORM_API HWND WINAPI SetActiveWindow(HWND hWnd);
PLATFORM_API HWND WINAPI GetActiveWindow(void);

// Window text in code page 932; the window system shows it as the title.
PLATFORM_API int WINAPI GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount);
PLATFORM_API BOOL WINAPI SetWindowTextA(HWND hWnd, LPCSTR lpString);

// Windows here have no menus: GetMenu is NULL, SetMenu accepts only NULL, GetSystemMenu fails.
PLATFORM_API HMENU WINAPI GetMenu(HWND hWnd);
PLATFORM_API BOOL WINAPI SetMenu(HWND hWnd, HMENU hMenu);
PLATFORM_API BOOL WINAPI DrawMenuBar(HWND hWnd);
PLATFORM_API HMENU WINAPI GetSystemMenu(HWND hWnd, BOOL bRevert);

// The system's arrow cursor and application icon (hInstance NULL). Icons of the program's resources are
// not available: LoadIconA fails for them.
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDI_APPLICATION MAKEINTRESOURCEA(32512)
PLATFORM_API HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName);
PLATFORM_API HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName);

// ---------------------------------------------------------------------------------------------------------
// Messages

#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUERYENDSESSION 0x0011
#define WM_ERASEBKGND 0x0014
#define WM_ENDSESSION 0x0016
#define WM_SHOWWINDOW 0x0018
#define WM_ACTIVATEAPP 0x001C
#define WM_SETCURSOR 0x0020
#define WM_DISPLAYCHANGE 0x007E
#define WM_GETICON 0x007F
#define WM_SETICON 0x0080
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
#define WM_MOUSEWHEEL 0x020A
#define WM_CAPTURECHANGED 0x0215
#define WM_DROPFILES 0x0233

#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

#define SC_SIZE 0xF000
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_KEYMENU 0xF100
#define SC_RESTORE 0xF120

#define ICON_SMALL 0
#define ICON_BIG 1

#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010

#define WHEEL_DELTA 120
#define GET_WHEEL_DELTA_WPARAM(wParam) ((short)HIWORD(wParam))
#define GET_KEYSTATE_WPARAM(wParam) (LOWORD(wParam))
#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))

// Keyboard messages: wParam the virtual key; lParam bits 0-15 the repeat count, 16-23 the scan code, 24 an
// extended key (the right Ctrl and Alt, the cursor block, the keypad's Enter and /), 29 Alt held, 30 the
// key was down before, 31 the key is being released. Alt held (or F10) gives WM_SYSKEYDOWN / WM_SYSKEYUP.
// Held keys repeat at the process's keyboard delay and speed (SystemParametersInfoA), with bit 30 set.
// WM_CHAR carries one code-page-932 byte (a double-byte character arrives as two messages, lead byte first),
// from the window system's text input, plus the control characters of Enter, Backspace, Tab, Escape and
// Ctrl with a letter; it is queued after its key's WM_KEYDOWN whether or not TranslateMessage is called.
// Mouse messages: wParam the MK_* flags; lParam the client point, x in the low and y in the high word, each
// a signed 16-bit value. WM_MOUSEWHEEL: the high word of wParam is the signed delta, WHEEL_DELTA a notch,
// and lParam holds the cursor's screen point. A second press of a button within the double-click time and
// distance of the first arrives as WM_xBUTTONDBLCLK in windows whose class has CS_DBLCLKS.

// Calls the window procedure at once on the window's thread (re-entrant). From another thread the message
// is delivered through the window thread's queue, the next time that thread looks at it, and the caller
// waits for the result (0 when the window or its thread goes away first).
PLATFORM_API LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
PLATFORM_API LRESULT WINAPI DispatchMessageA(const MSG* lpMsg);
// Reports whether the message is a key press that gives characters; the characters themselves are queued
// by the input translation.
PLATFORM_API BOOL WINAPI TranslateMessage(const MSG* lpMsg);
// WM_CLOSE destroys the window; WM_SYSCOMMAND minimises, restores, closes (SC_CLOSE sends WM_CLOSE) and
// ignores SC_KEYMENU; Alt+F4 sends SC_CLOSE and a lone Alt (or F10) SC_KEYMENU; WM_PAINT validates;
// WM_ACTIVATE gives an activated window the focus; WM_SETICON keeps the icon and returns the previous one;
// WM_QUERYENDSESSION answers TRUE; everything else 0.
PLATFORM_API LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
PLATFORM_API UINT WINAPI GetDoubleClickTime(void);

// ---------------------------------------------------------------------------------------------------------
// Accelerators

#define FVIRTKEY 0x01
#define FNOINVERT 0x02
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10

typedef struct tagACCEL
{
    BYTE fVirt;
    WORD key;
    WORD cmd;
} ACCEL, *LPACCEL;

PLATFORM_API HACCEL WINAPI CreateAcceleratorTableA(LPACCEL paccel, int cAccel);
PLATFORM_API BOOL WINAPI DestroyAcceleratorTable(HACCEL hAccel);
// An accelerator table of the program's resources (hInstance NULL or the program; type RT_ACCELERATOR), made
// once and kept while the program runs. NULL with FindResourceA's error (and a log line) when the program has
// no such table, or ERROR_RESOURCE_DATA_NOT_FOUND when its bytes end before the last entry.
PLATFORM_API HACCEL WINAPI LoadAcceleratorsA(HINSTANCE hInstance, LPCSTR lpTableName);
// A key press matching an entry (virtual key and exactly its Shift, Ctrl and Alt) sends WM_COMMAND with the
// command in the low word and 1 in the high word to hWnd and returns TRUE; the message is then not to be
// dispatched.
PLATFORM_API int WINAPI TranslateAcceleratorA(HWND hWnd, HACCEL hAccTable, LPMSG lpMsg);

// ---------------------------------------------------------------------------------------------------------
// Keys, mouse capture and cursor

#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_CLEAR 0x0C
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_KANA 0x15
#define VK_KANJI 0x19
#define VK_ESCAPE 0x1B
#define VK_CONVERT 0x1C
#define VK_NONCONVERT 0x1D
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SNAPSHOT 0x2C
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_LWIN 0x5B
#define VK_RWIN 0x5C
#define VK_APPS 0x5D
#define VK_NUMPAD0 0x60
#define VK_NUMPAD1 0x61
#define VK_NUMPAD2 0x62
#define VK_NUMPAD3 0x63
#define VK_NUMPAD4 0x64
#define VK_NUMPAD5 0x65
#define VK_NUMPAD6 0x66
#define VK_NUMPAD7 0x67
#define VK_NUMPAD8 0x68
#define VK_NUMPAD9 0x69
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5
#define VK_OEM_1 0xBA
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2 0xBF
#define VK_OEM_3 0xC0
#define VK_OEM_4 0xDB
#define VK_OEM_5 0xDC
#define VK_OEM_6 0xDD
#define VK_OEM_7 0xDE
#define VK_OEM_102 0xE2
// Letters and digits are their upper-case ASCII codes.

// Any thread. Bit 0x8000: the key is down now; bit 1: it went down since the previous call for that key.
// VK_SHIFT, VK_CONTROL and VK_MENU stand for either key of the pair.
PLATFORM_API SHORT WINAPI GetAsyncKeyState(int vKey);
// The key as of the last keyboard or mouse message the window thread took from its queue: bit 0x8000 down,
// bit 1 toggled (each press flips it).
PLATFORM_API SHORT WINAPI GetKeyState(int nVirtKey);

// Returns the window that held the capture before. While a window holds the capture it receives every
// mouse message, in its own client coordinates, also outside its rectangle.
PLATFORM_API HWND WINAPI SetCapture(HWND hWnd);
PLATFORM_API HWND WINAPI GetCapture(void);
// Sends WM_CAPTURECHANGED to the window that held the capture.
PLATFORM_API BOOL WINAPI ReleaseCapture(void);

// The display counter of the process (0 at start): the cursor shows while it is 0 or more. Returns the new
// count.
PLATFORM_API int WINAPI ShowCursor(BOOL bShow);
// Screen coordinates. SetCursorPos moves the pointer where the window system allows it (it may refuse, and
// is then left alone); GetCursorPos reports the position the layer last saw or set.
PLATFORM_API BOOL WINAPI GetCursorPos(LPPOINT lpPoint);
PLATFORM_API BOOL WINAPI SetCursorPos(int X, int Y);

// ---------------------------------------------------------------------------------------------------------
// System parameters, kept by this process only: nothing here changes the desktop's settings.

#define SPI_GETKEYBOARDSPEED 0x000A
#define SPI_SETKEYBOARDSPEED 0x000B
#define SPI_GETSCREENSAVEACTIVE 0x0010
#define SPI_SETSCREENSAVEACTIVE 0x0011
#define SPI_GETKEYBOARDDELAY 0x0016
#define SPI_SETKEYBOARDDELAY 0x0017

#define SPIF_UPDATEINIFILE 0x0001
#define SPIF_SENDCHANGE 0x0002

// Keyboard delay 0-3 (250 ms steps from 250 ms, default 1) and speed 0-31 (about 2.5 to 30 repeats a
// second, default 31) drive the key repeat this layer generates. The screen-saver flag (default TRUE)
// allows or inhibits the screen saver while the process runs. pvParam points to a DWORD for the get forms.
PLATFORM_API BOOL WINAPI SystemParametersInfoA(UINT uiAction, UINT uiParam, LPVOID pvParam, UINT fWinIni);

// ---------------------------------------------------------------------------------------------------------
// Message boxes

#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_ICONERROR 0x00000010u
#define MB_ICONHAND MB_ICONERROR
#define MB_ICONSTOP MB_ICONERROR
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONWARNING 0x00000030u
#define MB_ICONEXCLAMATION MB_ICONWARNING
#define MB_ICONINFORMATION 0x00000040u
#define MB_ICONASTERISK MB_ICONINFORMATION
#define MB_DEFBUTTON1 0x00000000u
#define MB_DEFBUTTON2 0x00000100u
#define MB_DEFBUTTON3 0x00000200u
#define MB_APPLMODAL 0x00000000u
#define MB_SYSTEMMODAL 0x00001000u
#define MB_TASKMODAL 0x00002000u
#define MB_SETFOREGROUND 0x00010000u
#define MB_TOPMOST 0x00040000u

#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7

// Texts in code page 932. The text is always written to stderr ("title: text"); a box is shown when a
// display exists. Without one (or with SDL's offscreen or dummy driver) the default button is the answer.
// Buttons: MB_OK, MB_OKCANCEL, MB_YESNOCANCEL and MB_YESNO; others fail with 0.
PLATFORM_API int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);

// ---------------------------------------------------------------------------------------------------------
// Termination signals

// From this call on, SIGTERM and SIGINT ask the program to close instead of killing it: the signal handler
// only raises an atomic flag, and the window thread's next look at its queue (at most 100 ms away while it
// waits) turns it into WM_CLOSE for its main window, or into a quit when it has no window left, as the
// window system's own close request does. A request that arrives before the first window waits for it.
// Threads without windows never see the request. TRUE when both handlers are installed.
PLATFORM_API BOOL WINAPI PlatformCloseOnTermSignals(void);
