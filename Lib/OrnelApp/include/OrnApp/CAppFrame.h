// The application's one window: its class and creation, the message loop, and the dispatch of every message
// of the window to a virtual handler.
#pragma once

#include "OrnApp/OrnAppDef.h"

// The window and frame record the application fills before Create.
struct ORNAPP_API tagAppCreateState
{
    tagAppCreateState();

    WNDCLASSEXA wc;              // Create sets the window procedure and the extra byte counts
    const char* lpszTitle;       // window title
    const char* lpszAccelerator; // accelerator table resource (a name, or MAKEINTRESOURCEA); NULL = none
    DWORD dwClientWidth;
    DWORD dwClientHeight;
    DWORD dwColorBits; // 16 or 32
    BOOL bFullScreen;
    DWORD dwRefreshRate;    // full-screen refresh rate in Hz
    DWORD dwIntervalEvents; // interval events per second; 0 = none
};

class ORNAPP_API CAppFrame
{
public:
    // The virtual operations keep this order: derived frames replace them slot by slot.
    virtual LRESULT MsgProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
    virtual ~CAppFrame();

protected:
    virtual void OnApp(UINT msg, WPARAM wParam, LPARAM lParam);
    virtual void OnChar(char ch, LPARAM lParam);
    // -1 allows closing, 0 vetoes it.
    virtual int OnClose();
    virtual void OnCommand(UINT wParam, LPARAM lParam);
    virtual int OnCreate(HWND hWnd, CREATESTRUCTA* cs);
    virtual void OnDestroy();
    virtual void OnDisplayChange(DWORD bitsPerPixel, DWORD width, DWORD height);
    virtual void OnDropFiles(WPARAM hDrop);
    virtual void OnEndSession(BOOL ending);
    virtual void OnKeyDown(int virtualKey, LPARAM lParam);
    virtual void OnKeyUp(int virtualKey, LPARAM lParam);
    virtual void OnLButtonDblClk(UINT keyFlags, POINT pt);
    virtual void OnLButtonDown(UINT keyFlags, POINT pt);
    virtual void OnLButtonUp(UINT keyFlags, POINT pt);
    virtual void OnMButtonUp(UINT keyFlags, POINT pt);
    virtual void OnMButtonDblClk(UINT keyFlags, POINT pt);
    virtual void OnMButtonDown(UINT keyFlags, POINT pt);
    // pt is in screen coordinates, as the message carries it.
    virtual void OnMouseWheel(UINT keyFlags, short delta, POINT pt);
    virtual void OnMouseMove(UINT keyFlags, POINT pt);
    virtual void OnPaint();
    virtual BOOL OnQueryEndSession();
    virtual BOOL OnQueryOpen();
    virtual void OnRButtonDblClk(UINT keyFlags, POINT pt);
    virtual void OnRButtonDown(UINT keyFlags, POINT pt);
    virtual void OnRButtonUp(UINT keyFlags, POINT pt);
    virtual void OnSysKeyDown(int virtualKey, LPARAM lParam);
    virtual void OnSysKeyUp(int virtualKey, LPARAM lParam);
    virtual void OnUser(UINT msg, WPARAM wParam, LPARAM lParam);

public:
    // Registers the class and creates the window; 0, or 0x61000000 when no window exists afterwards. A
    // frame that already has its window does nothing and returns 0.
    virtual LONG Create(tagAppCreateState* state);
    // Shows the window and dispatches messages until WM_QUIT; returns the quit message's wParam.
    virtual LONG Run();
    // Posts WM_CLOSE to the window.
    virtual void PostClose() const;

    static LRESULT CALLBACK WndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
    // The frame the window procedure serves: the last one constructed (one per process).
    static CAppFrame* ms_pcAppFrame;

    operator HWND__*() const { return m_hWnd; }
    // The program's folder, ending with a backslash.
    const char* GetModulePath() const { return m_szModulePath; }
    DWORD GetLastError() const { return m_dwLastError; }
    void SetLastError(DWORD error) { m_dwLastError = error; }

    HWND SetActiveWindow() const;
    BOOL IsIconic() const;
    BOOL DrawMenuBar() const;
    HMENU GetMenu() const;
    HWND SetCapture() const;
    HDC GetDC() const;
    BOOL GetClientRect(RECT* rect) const;
    BOOL GetWindowRect(RECT* rect) const;
    int GetWindowTextA(char* text, int maxCount) const;
    BOOL SetWindowTextA(const char* text) const;
    HMENU GetSystemMenu(BOOL revert) const;
    BOOL SetMenu(HMENU menu) const;
    BOOL ClientToScreen(POINT* pt) const;
    BOOL ScreenToClient(POINT* pt) const;
    int ReleaseDC(HDC dc) const;
    BOOL ReleaseCapture() const;
    // Moves the window (its size stays).
    BOOL SetWindowPos(HWND insertAfter, int x, int y, UINT flags) const;
    BOOL PostMessageA(UINT msg, WPARAM wParam, LPARAM lParam) const;
    LRESULT SendMessageA(UINT msg, WPARAM wParam, LPARAM lParam) const;
    // Returns the previous icon.
    HICON SetIcon(HICON icon, BOOL big) const;

protected:
    CAppFrame();
    CAppFrame(const CAppFrame&) = delete;
    CAppFrame& operator=(const CAppFrame&) = delete;

    void CheckWheelMessage(UINT msg);

    // Which device states let the Direct3D frame's dispatcher call a message's handler.
    enum HANDLER_GATE
    {
        HANDLER_GATE_NONE,         // the message has no handler in the shared table
        HANDLER_GATE_ALWAYS,       // system keys, end of session, user and application messages
        HANDLER_GATE_READY,        // commands and display changes: the device is ready
        HANDLER_GATE_READY_USABLE, // keys, characters, the mouse and painting: ready and usable
    };
    static HANDLER_GATE GetHandlerGate(UINT msg);
    // The shared handler table: calls the handler of a message whose handler result is discarded and
    // returns true, or returns false for a message the dispatchers treat themselves (creation,
    // destruction, moves, activation and focus, close, the end-session query, dropped files, system
    // commands) or that has no handler.
    bool CallHandler(UINT msg, WPARAM wParam, LPARAM lParam);

    DWORD m_dwLastError;
    UINT m_uWheelMessage;
    char m_szModulePath[MAX_PATH];
    HWND m_hWnd;
    HACCEL m_hAccel;
    DWORD m_dwWindowStyle;
    DWORD m_dwFullScreenStyle;
    DWORD m_dwIntervalRate; // interval events per second, for the Direct3D frame's main loop
    int m_nClientWidth;
    int m_nClientHeight;
    int m_nWindowX; // the window's last position while not full screen
    int m_nWindowY;

private:
    void InitModulePath();
};
