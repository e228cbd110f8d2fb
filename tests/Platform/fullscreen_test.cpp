// Full screen: the back buffer is the client area the application sees, shown scaled into the display with
// its aspect kept; pointer positions go through the same rectangle both ways.
#include "platform/platform.h"
#include "platform/testing.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Recorded
{
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

std::vector<Recorded> g_log;

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    g_log.push_back({msg, wParam, lParam});
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

constexpr const char* kClass = "FullScreenTest";
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

void Pump()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

POINT Unpack(LPARAM lParam)
{
    return POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
}

::testing::AssertionResult Same(POINT actual, POINT expected)
{
    if (actual.x == expected.x && actual.y == expected.y)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ") instead of ("
                                         << expected.x << ", " << expected.y << ")";
}

class FullScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static bool registered = false;
        if (!registered)
        {
            WNDCLASSEXA wc{};
            wc.cbSize = sizeof(wc);
            wc.style = CS_DBLCLKS;
            wc.lpfnWndProc = RecordingProc;
            wc.lpszClassName = kClass;
            ASSERT_NE(RegisterClassExA(&wc), 0);
            registered = true;
        }
        m_d3d = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(m_d3d, nullptr);
        ASSERT_EQ(m_d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &m_desktop), D3D_OK);
    }

    void TearDown() override
    {
        Close();
        if (m_d3d)
        {
            EXPECT_EQ(m_d3d->Release(), 0u);
        }
    }

    void Close()
    {
        if (m_device)
        {
            EXPECT_EQ(m_device->Release(), 0u);
        }
        m_device = nullptr;
        if (m_hwnd)
            DestroyWindow(m_hwnd);
        m_hwnd = nullptr;
        Pump();
        g_log.clear();
    }

    // A framed window whose client area of width x height lies at (100, 80), then a full-screen device with
    // a back buffer of that size.
    void Open(int width, int height)
    {
        RECT r{100, 80, 100 + width, 80 + height};
        AdjustWindowRect(&r, kStyle, FALSE);
        m_hwnd = CreateWindowExA(0, kClass, "full screen", kStyle, r.left, r.top, r.right - r.left,
                                 r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_hwnd, nullptr);
        ShowWindow(m_hwnd, SW_SHOWNORMAL);
        Pump();
        ASSERT_TRUE(GetWindowRect(m_hwnd, &m_windowed));
        m_width = width;
        m_height = height;
        D3DPRESENT_PARAMETERS pp = Parameters(false);
        ASSERT_EQ(m_d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_hwnd, 0x44, &pp, &m_device),
                  D3D_OK);
        Pump();
        g_log.clear();
    }

    D3DPRESENT_PARAMETERS Parameters(bool windowed) const
    {
        D3DPRESENT_PARAMETERS pp{};
        pp.Windowed = windowed ? TRUE : FALSE;
        pp.BackBufferWidth = static_cast<UINT>(m_width);
        pp.BackBufferHeight = static_cast<UINT>(m_height);
        pp.BackBufferFormat = windowed ? D3DFMT_UNKNOWN : D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = m_hwnd;
        pp.FullScreen_RefreshRateInHz = windowed ? 0 : 60;
        return pp;
    }

    // Where the display shows the back buffer: as large as fits, aspect kept, centred.
    RECT Presented() const
    {
        const double scale = std::min(double(m_desktop.Width) / m_width, double(m_desktop.Height) / m_height);
        const LONG w = LONG(m_width * scale + 0.5);
        const LONG h = LONG(m_height * scale + 0.5);
        const LONG left = (LONG(m_desktop.Width) - w) / 2;
        const LONG top = (LONG(m_desktop.Height) - h) / 2;
        return RECT{left, top, left + w, top + h};
    }

    // The display pixel in the middle of the ones showing back-buffer pixel p.
    POINT OnDisplay(POINT p) const
    {
        const RECT r = Presented();
        return POINT{r.left + LONG((p.x + 0.5) * (r.right - r.left) / m_width),
                     r.top + LONG((p.y + 0.5) * (r.bottom - r.top) / m_height)};
    }

    // The point of the last message of that kind the window procedure got.
    bool LastPoint(UINT msg, POINT* point) const
    {
        for (auto it = g_log.rbegin(); it != g_log.rend(); ++it)
            if (it->msg == msg)
            {
                *point = Unpack(it->lParam);
                return true;
            }
        return false;
    }

    IDirect3D8* m_d3d = nullptr;
    IDirect3DDevice8* m_device = nullptr;
    D3DDISPLAYMODE m_desktop{};
    HWND m_hwnd = nullptr;
    RECT m_windowed{};
    int m_width = 0;
    int m_height = 0;
};

TEST_F(FullScreenTest, PointerMapsThroughThePresentedRectangle)
{
    // 4:3 as the game runs, one with bars above and below, one with bars at the sides.
    const SIZE sizes[] = {{640, 480}, {640, 360}, {480, 480}};
    for (const SIZE size : sizes)
    {
        SCOPED_TRACE(testing::Message() << size.cx << " x " << size.cy);
        Open(size.cx, size.cy);
        ASSERT_FALSE(HasFatalFailure());
        const RECT presented = Presented();

        RECT client{};
        ASSERT_TRUE(GetClientRect(m_hwnd, &client));
        EXPECT_EQ(client.right, size.cx);
        EXPECT_EQ(client.bottom, size.cy);

        // Clicks at the scaled position of a point reach the procedure as that back-buffer point, double
        // clicks and the wheel included.
        const POINT button{size.cx / 3, size.cy / 2 + 7};
        const POINT shown = OnDisplay(button);
        ASSERT_TRUE(PlatformTesting::InjectMouseMove(m_hwnd, shown.x, shown.y));
        ASSERT_TRUE(PlatformTesting::InjectMouseButton(m_hwnd, 0, true, shown.x, shown.y));
        ASSERT_TRUE(PlatformTesting::InjectMouseButton(m_hwnd, 0, false, shown.x, shown.y));
        ASSERT_TRUE(PlatformTesting::InjectMouseButton(m_hwnd, 0, true, shown.x, shown.y));
        ASSERT_TRUE(PlatformTesting::InjectWheel(m_hwnd, 1));
        Pump();
        for (const UINT msg : {UINT{WM_MOUSEMOVE}, UINT{WM_LBUTTONDOWN}, UINT{WM_LBUTTONUP},
                               UINT{WM_LBUTTONDBLCLK}, UINT{WM_MOUSEWHEEL}})
        {
            SCOPED_TRACE(msg);
            POINT at{-1, -1};
            ASSERT_TRUE(LastPoint(msg, &at));
            EXPECT_TRUE(Same(at, button));
        }
        POINT cursor{};
        ASSERT_TRUE(GetCursorPos(&cursor));
        ScreenToClient(m_hwnd, &cursor);
        EXPECT_TRUE(Same(cursor, button));

        // The display's edges and the bars beside the picture clamp to the back buffer's edges.
        const struct
        {
            POINT display;
            POINT expected;
        } edges[] = {
            {{0, 0}, {0, 0}},
            {{LONG(m_desktop.Width) - 1, LONG(m_desktop.Height) - 1}, {size.cx - 1, size.cy - 1}},
            {{presented.left, presented.top}, {0, 0}},
            {{presented.right - 1, presented.bottom - 1}, {size.cx - 1, size.cy - 1}},
            {{presented.left / 2, (presented.top + presented.bottom) / 2}, {0, size.cy / 2}},
        };
        for (const auto& edge : edges)
        {
            g_log.clear();
            ASSERT_TRUE(PlatformTesting::InjectMouseMove(m_hwnd, edge.display.x, edge.display.y));
            Pump();
            POINT at{-1, -1};
            ASSERT_TRUE(LastPoint(WM_MOUSEMOVE, &at));
            EXPECT_TRUE(Same(at, edge.expected)) << "display " << edge.display.x << ", " << edge.display.y;
        }

        // Client and screen points convert both ways.
        for (const POINT p : {POINT{0, 0}, POINT{size.cx / 2, size.cy / 3}, POINT{size.cx - 1, size.cy - 1}})
        {
            POINT q = p;
            ASSERT_TRUE(ClientToScreen(m_hwnd, &q));
            ASSERT_TRUE(ScreenToClient(m_hwnd, &q));
            EXPECT_TRUE(Same(q, p));
        }

        // Warping the pointer to a point puts it where that point is shown: the window system reports it
        // back there.
        for (const POINT target : {POINT{size.cx / 4, size.cy / 4}, POINT{size.cx - 1, 1}})
        {
            g_log.clear();
            POINT screen = target;
            ClientToScreen(m_hwnd, &screen);
            ASSERT_TRUE(SetCursorPos(screen.x, screen.y));
            Pump();
            POINT at{-1, -1};
            ASSERT_TRUE(LastPoint(WM_MOUSEMOVE, &at));
            EXPECT_TRUE(Same(at, target));
            ASSERT_TRUE(GetCursorPos(&cursor));
            ScreenToClient(m_hwnd, &cursor);
            EXPECT_TRUE(Same(cursor, target));
        }
        Close();
    }
}

TEST_F(FullScreenTest, WindowedAgainTakesBackItsPlacement)
{
    Open(320, 240);
    ASSERT_FALSE(HasFatalFailure());
    // The display holds the back buffer, and it is at the screen's origin.
    POINT origin{0, 0};
    ClientToScreen(m_hwnd, &origin);
    EXPECT_TRUE(Same(origin, POINT{0, 0}));

    D3DPRESENT_PARAMETERS pp = Parameters(true);
    ASSERT_EQ(m_device->Reset(&pp), D3D_OK);
    Pump();
    RECT rect{};
    ASSERT_TRUE(GetWindowRect(m_hwnd, &rect));
    EXPECT_EQ(rect.left, m_windowed.left);
    EXPECT_EQ(rect.top, m_windowed.top);
    EXPECT_EQ(rect.right, m_windowed.right);
    EXPECT_EQ(rect.bottom, m_windowed.bottom);
    ASSERT_TRUE(GetClientRect(m_hwnd, &rect));
    EXPECT_EQ(rect.right, 320);
    EXPECT_EQ(rect.bottom, 240);
    origin = POINT{0, 0};
    ClientToScreen(m_hwnd, &origin);
    EXPECT_TRUE(Same(origin, POINT{100, 80}));

    // Windowed pointer positions are the window's own pixels again.
    g_log.clear();
    ASSERT_TRUE(PlatformTesting::InjectMouseMove(m_hwnd, 10, 20));
    Pump();
    POINT at{-1, -1};
    ASSERT_TRUE(LastPoint(WM_MOUSEMOVE, &at));
    EXPECT_TRUE(Same(at, POINT{10, 20}));

    // A move asked for while full screen is where the window goes when it is windowed again.
    pp = Parameters(false);
    ASSERT_EQ(m_device->Reset(&pp), D3D_OK);
    ASSERT_TRUE(SetWindowPos(m_hwnd, nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
    ASSERT_TRUE(GetClientRect(m_hwnd, &rect));
    EXPECT_EQ(rect.right, 320);
    pp = Parameters(true);
    ASSERT_EQ(m_device->Reset(&pp), D3D_OK);
    Pump();
    ASSERT_TRUE(GetWindowRect(m_hwnd, &rect));
    EXPECT_EQ(rect.left, 40);
    EXPECT_EQ(rect.top, 30);
    EXPECT_EQ(rect.right - rect.left, m_windowed.right - m_windowed.left);
}

// What the window system shows of the window with this title, as SDL reports it.
struct Shown
{
    bool fullScreen = false;
    bool framed = false;
    bool above = false;
};

bool ShownOf(const char* title, Shown* shown)
{
    // Window identifiers count up through the whole program; the window is among the latest.
    for (Uint32 id = 1; id < 100000; ++id)
    {
        SDL_Window* window = SDL_GetWindowFromID(id);
        if (!window || std::strcmp(SDL_GetWindowTitle(window), title) != 0)
            continue;
        const Uint32 flags = SDL_GetWindowFlags(window);
        shown->fullScreen = (flags & SDL_WINDOW_FULLSCREEN) != 0;
        shown->framed = (flags & SDL_WINDOW_BORDERLESS) == 0;
        shown->above = (flags & SDL_WINDOW_ALWAYS_ON_TOP) != 0;
        return true;
    }
    return false;
}

// An application going full screen takes the frame off and keeps the window above others; going back it
// restores both while the window is still full screen, where the window system does not take such changes.
// Once windowed, the window shows its style again. Only a driver that keeps frames can tell (x11; no window
// manager needed): ctest runs this under Xvfb as well.
TEST_F(FullScreenTest, WindowedAgainShowsItsStyleAndStacking)
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::string(driver) == "offscreen" || std::string(driver) == "dummy")
        GTEST_SKIP() << "the video driver keeps no frame and no stacking";
    constexpr const char* kTitle = "style after full screen";
    constexpr DWORD kFullScreenStyle = WS_POPUP | WS_SYSMENU;
    m_width = 320;
    m_height = 240;
    RECT r{100, 80, 100 + m_width, 80 + m_height};
    AdjustWindowRect(&r, kStyle, FALSE);
    m_hwnd = CreateWindowExA(0, kClass, kTitle, kStyle, r.left, r.top, r.right - r.left, r.bottom - r.top,
                             nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(m_hwnd, nullptr);
    ShowWindow(m_hwnd, SW_SHOWNORMAL);
    D3DPRESENT_PARAMETERS pp = Parameters(true);
    ASSERT_EQ(m_d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_hwnd, 0x44, &pp, &m_device), D3D_OK);
    Pump();

    struct Step
    {
        bool fullScreen;
        DWORD style;
        HWND insertAfter;
    };
    const Step steps[] = {
        {true, kFullScreenStyle, HWND_TOPMOST},
        {false, kStyle, HWND_NOTOPMOST},
        {true, kFullScreenStyle, HWND_TOPMOST},
        {false, kStyle, HWND_NOTOPMOST},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.fullScreen ? "to full screen" : "back to the window");
        SetWindowLongA(m_hwnd, GWL_STYLE, static_cast<LONG>(step.style));
        ASSERT_TRUE(SetWindowPos(m_hwnd, step.insertAfter, r.left, r.top, r.right - r.left, r.bottom - r.top,
                                 SWP_SHOWWINDOW | SWP_NOACTIVATE));
        pp = Parameters(!step.fullScreen);
        ASSERT_EQ(m_device->Reset(&pp), D3D_OK);
        Pump();
        Shown shown;
        ASSERT_TRUE(ShownOf(kTitle, &shown));
        EXPECT_EQ(shown.fullScreen, step.fullScreen);
        EXPECT_EQ(shown.framed, !step.fullScreen);
        EXPECT_EQ(shown.above, step.fullScreen);
    }
}

} // namespace
