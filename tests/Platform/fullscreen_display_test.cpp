// Switching between a window and full screen on a real display, as a person sees it: the display read back
// from the window system must show the whole picture in its place soon after each switch, still frames
// included, and the pointer must stand on the same point of the picture. Only a display can tell: ctest runs
// these under Xvfb; on offscreen drivers they skip.
#include "platform/platform.h"
#include "platform/testing.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/types.h>

// Named apart: the test sources are compiled in batches with others that have names of the same kind.
namespace display_test {
namespace {

struct Moves
{
    std::vector<POINT> points;
};
Moves g_moves;

POINT Unpack(LPARAM lParam)
{
    return POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
}

LRESULT CALLBACK MoveRecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_MOUSEMOVE)
        g_moves.points.push_back(Unpack(lParam));
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

constexpr const char* kClass = "FullScreenDisplayTest";
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD kFullScreenStyle = WS_POPUP | WS_SYSMENU;
constexpr int kWidth = 640;
constexpr int kHeight = 480;
// How soon after a switch the whole picture must show.
constexpr double kSettleSeconds = 0.5;

void Pump()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The picture every frame draws: four quarters of different colours on a dark ground, so that any part of
// it shown in the wrong place or at the wrong scale shows as a wrong colour.
constexpr DWORD kGround = 0xFF202020;
struct Quarter
{
    RECT rect;
    DWORD color;
};
constexpr Quarter kQuarters[] = {
    {{40, 30, 320, 240}, 0xFFC03020},
    {{320, 30, 600, 240}, 0xFF20C040},
    {{40, 240, 320, 450}, 0xFF2040D0},
    {{320, 240, 600, 450}, 0xFFE0D040},
};

DWORD PictureAt(double x, double y)
{
    for (const Quarter& q : kQuarters)
        if (x >= q.rect.left && x < q.rect.right && y >= q.rect.top && y < q.rect.bottom)
            return q.color;
    return kGround;
}

// Whether a back-buffer point lies within `margin` pixels of an edge between colours, where scaling blends.
bool NearEdge(double x, double y, double margin)
{
    const DWORD c = PictureAt(x, y);
    return PictureAt(x - margin, y) != c || PictureAt(x + margin, y) != c || PictureAt(x, y - margin) != c ||
           PictureAt(x, y + margin) != c;
}

bool Close(DWORD a, DWORD b, int tolerance)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

// What is wrong with the display, "" when the rectangle shows the picture scaled into it and (full screen)
// everything around it is black.
std::string CheckDisplay(const std::vector<DWORD>& display, UINT width, UINT height, RECT shown,
                         bool fullScreen)
{
    const double sx = double(kWidth) / (shown.right - shown.left);
    const double sy = double(kHeight) / (shown.bottom - shown.top);
    size_t wrong = 0, counted = 0;
    std::string first;
    for (UINT y = 0; y < height; y += 2)
        for (UINT x = 0; x < width; x += 2)
        {
            const bool inside = LONG(x) >= shown.left && LONG(x) < shown.right && LONG(y) >= shown.top &&
                                LONG(y) < shown.bottom;
            if (!inside && !fullScreen)
                continue;
            DWORD expected = 0xFF000000;
            if (inside)
            {
                const double bx = (x - shown.left + 0.5) * sx;
                const double by = (y - shown.top + 0.5) * sy;
                if (NearEdge(bx, by, 1.5 + std::max(sx, sy)))
                    continue;
                expected = PictureAt(bx, by);
            }
            ++counted;
            const DWORD actual = display[size_t(y) * width + x];
            if (!Close(actual, expected, 40))
            {
                if (first.empty())
                {
                    char text[128];
                    std::snprintf(text, sizeof text, "(%u, %u) shows %06X instead of %06X", x, y,
                                  unsigned(actual & 0xFFFFFF), unsigned(expected & 0xFFFFFF));
                    first = text;
                }
                ++wrong;
            }
        }
    // Scaling rounds differently at a few pixels; a misplaced or half-drawn picture is wrong by far more.
    if (counted == 0 || wrong * 200 > counted)
        return std::to_string(wrong) + " of " + std::to_string(counted) + " pixels wrong, first " + first;
    return "";
}

class FullScreenDisplayTest : public ::testing::Test
{
public:
    // The window manager's process, when the test may stop it for a while.
    static pid_t WindowManager()
    {
        const char* pid = std::getenv("FULLSCREEN_TEST_WM_PID");
        return pid ? static_cast<pid_t>(std::atoi(pid)) : 0;
    }

protected:
    void SetUp() override
    {
        const char* driver = SDL_GetCurrentVideoDriver();
        std::vector<DWORD> probe;
        UINT w = 0, h = 0;
        static bool registered = false;
        if (!registered)
        {
            WNDCLASSEXA wc{};
            wc.cbSize = sizeof(wc);
            wc.lpfnWndProc = MoveRecordingProc;
            wc.lpszClassName = kClass;
            ASSERT_NE(RegisterClassExA(&wc), 0);
            registered = true;
        }
        m_d3d = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(m_d3d, nullptr);
        ASSERT_EQ(m_d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &m_desktop), D3D_OK);
        driver = SDL_GetCurrentVideoDriver();
        if (!driver || std::string(driver) != "x11")
            GTEST_SKIP() << "only an X display can be read back";
        ASSERT_GT(m_desktop.Width, UINT(kWidth));
        RECT r{100, 80, 100 + kWidth, 80 + kHeight};
        AdjustWindowRect(&r, kStyle, FALSE);
        m_windowRect = r;
        m_hwnd = CreateWindowExA(0, kClass, "full screen on the display", kStyle, r.left, r.top,
                                 r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_hwnd, nullptr);
        ShowWindow(m_hwnd, SW_SHOWNORMAL);
        D3DPRESENT_PARAMETERS pp = Parameters(true);
        ASSERT_EQ(m_d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_hwnd, 0x44, &pp, &m_device),
                  D3D_OK);
        // The display is read before the window thread has drawn: nothing of ours shows, but it reads.
        ASSERT_TRUE(PlatformTesting::ReadDisplay(probe, &w, &h));
        EXPECT_EQ(w, m_desktop.Width);
        EXPECT_EQ(h, m_desktop.Height);
        EXPECT_EQ(probe.size(), size_t(w) * h);
    }

    void TearDown() override
    {
        if (m_resume.joinable())
            m_resume.join();
        if (m_device)
        {
            EXPECT_EQ(m_device->Release(), 0u);
        }
        if (m_hwnd)
            DestroyWindow(m_hwnd);
        Pump();
        if (m_d3d)
        {
            EXPECT_EQ(m_d3d->Release(), 0u);
        }
    }

    D3DPRESENT_PARAMETERS Parameters(bool windowed) const
    {
        D3DPRESENT_PARAMETERS pp{};
        pp.Windowed = windowed ? TRUE : FALSE;
        pp.BackBufferWidth = kWidth;
        pp.BackBufferHeight = kHeight;
        pp.BackBufferFormat = windowed ? D3DFMT_UNKNOWN : D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = m_hwnd;
        pp.FullScreen_RefreshRateInHz = windowed ? 0 : 60;
        return pp;
    }

    // One frame of the main loop: messages, the picture, Present.
    void Frame()
    {
        Pump();
        ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, kGround, 1.f, 0), D3D_OK);
        for (const Quarter& q : kQuarters)
        {
            const D3DRECT rect{q.rect.left, q.rect.top, q.rect.right, q.rect.bottom};
            ASSERT_EQ(m_device->Clear(1, &rect, D3DCLEAR_TARGET, q.color, 1.f, 0), D3D_OK);
        }
        ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }

    // Frames for this long.
    void Frames(double seconds)
    {
        const auto start = std::chrono::steady_clock::now();
        while (Seconds(start) < seconds && !HasFatalFailure())
            Frame();
    }

    // "" when the display shows the whole picture where the window system places it now.
    std::string DisplayFault(bool fullScreen)
    {
        std::vector<DWORD> display;
        UINT w = 0, h = 0;
        RECT shown{};
        if (!PlatformTesting::ReadDisplay(display, &w, &h) ||
            !PlatformTesting::ShownPictureRect(m_hwnd, &shown))
            return "the display cannot be read";
        if (fullScreen)
        {
            // As large as fits with its aspect kept, centred.
            const double scale = std::min(double(w) / kWidth, double(h) / kHeight);
            const LONG sw = LONG(kWidth * scale + 0.5), sh = LONG(kHeight * scale + 0.5);
            const RECT expected{(LONG(w) - sw) / 2, (LONG(h) - sh) / 2, (LONG(w) - sw) / 2 + sw,
                                (LONG(h) - sh) / 2 + sh};
            if (std::memcmp(&shown, &expected, sizeof shown) != 0)
                return "the picture lies at " + std::to_string(shown.left) + ", " +
                       std::to_string(shown.top) + " - " + std::to_string(shown.right) + ", " +
                       std::to_string(shown.bottom);
        }
        else if (shown.right - shown.left != kWidth || shown.bottom - shown.top != kHeight)
            return "the window's client area is " + std::to_string(shown.right - shown.left) + " x " +
                   std::to_string(shown.bottom - shown.top);
        return CheckDisplay(display, w, h, shown, fullScreen);
    }

    // Frames until the display shows the whole picture, at most kSettleSeconds; the picture must then
    // stay as further (still) frames come. Returns the seconds it took, or a negative number.
    double SettleAfterSwitch(bool fullScreen, std::chrono::steady_clock::time_point switched)
    {
        double shownAfter = -1;
        std::string fault;
        while (!HasFatalFailure())
        {
            Frame();
            fault = DisplayFault(fullScreen);
            if (fault.empty())
            {
                shownAfter = Seconds(switched);
                break;
            }
            if (Seconds(switched) >= kSettleSeconds)
                break;
        }
        if (m_resume.joinable())
            m_resume.join();
        EXPECT_TRUE(fault.empty()) << "after " << kSettleSeconds << " s: " << fault;
        Frames(0.3);
        fault = DisplayFault(fullScreen);
        EXPECT_TRUE(fault.empty()) << "after further still frames: " << fault;
        return fault.empty() ? shownAfter : -1;
    }

    // What the engine does at Alt+Enter: style and placement first, then the device's Reset. A slow window
    // manager (one the test may stop: FULLSCREEN_TEST_WM_PID) applies the switch only that much later.
    std::chrono::steady_clock::time_point Switch(bool fullScreen, int slowMs = 0)
    {
        SetWindowLongA(m_hwnd, GWL_STYLE, static_cast<LONG>(fullScreen ? kFullScreenStyle : kStyle));
        if (fullScreen)
            SetWindowPos(m_hwnd, HWND_TOPMOST, 0, 0, kWidth, kHeight, SWP_SHOWWINDOW | SWP_NOACTIVATE);
        else
            SetWindowPos(m_hwnd, HWND_NOTOPMOST, m_windowRect.left, m_windowRect.top,
                         m_windowRect.right - m_windowRect.left, m_windowRect.bottom - m_windowRect.top,
                         SWP_SHOWWINDOW | SWP_NOACTIVATE);
        const auto switched = std::chrono::steady_clock::now();
        if (slowMs > 0)
        {
            const pid_t wm = WindowManager();
            kill(wm, SIGSTOP);
            m_resume = std::thread([wm, slowMs] {
                std::this_thread::sleep_for(std::chrono::milliseconds(slowMs));
                kill(wm, SIGCONT);
            });
        }
        D3DPRESENT_PARAMETERS pp = Parameters(!fullScreen);
        EXPECT_EQ(m_device->Reset(&pp), D3D_OK);
        return switched;
    }

    // The picture point under the pointer as the window system shows it; false when it is not on it.
    bool PointerOnPicture(POINT* picture)
    {
        POINT pointer{};
        RECT shown{};
        if (!PlatformTesting::DisplayPointer(&pointer) || !PlatformTesting::ShownPictureRect(m_hwnd, &shown))
            return false;
        if (pointer.x < shown.left || pointer.x >= shown.right || pointer.y < shown.top ||
            pointer.y >= shown.bottom)
            return false;
        picture->x = LONG((pointer.x - shown.left) * int64_t{kWidth} / (shown.right - shown.left));
        picture->y = LONG((pointer.y - shown.top) * int64_t{kHeight} / (shown.bottom - shown.top));
        return true;
    }

    IDirect3D8* m_d3d = nullptr;
    IDirect3DDevice8* m_device = nullptr;
    D3DDISPLAYMODE m_desktop{};
    HWND m_hwnd = nullptr;
    RECT m_windowRect{};
    std::thread m_resume;
};

::testing::AssertionResult Near(POINT actual, POINT expected)
{
    if (std::abs(actual.x - expected.x) <= 1 && std::abs(actual.y - expected.y) <= 1)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ") instead of ("
                                         << expected.x << ", " << expected.y << ")";
}

// The middle round of each test has the window manager apply every switch this long after it is asked,
// when the test may stop it.
constexpr int kSlowWindowManagerMs = 200;

int SlowMs(int round)
{
    return round == 1 && FullScreenDisplayTest::WindowManager() > 0 ? kSlowWindowManagerMs : 0;
}

// A still screen switched back and forth, the pointer left where it is: each time the whole picture shows
// in its place within half a second and stays so, though every frame after the switch repeats the one
// before, also when the window manager applies the switch late.
TEST_F(FullScreenDisplayTest, StillPictureShowsWholeAfterEachSwitch)
{
    Frames(0.5);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(DisplayFault(false), "");
    for (int round = 0; round < 3; ++round)
    {
        for (const bool fullScreen : {true, false})
        {
            SCOPED_TRACE(testing::Message()
                         << "round " << round << (fullScreen ? ", full screen" : ", windowed")
                         << (SlowMs(round) ? ", slow window manager" : ""));
            const double after = SettleAfterSwitch(fullScreen, Switch(fullScreen, SlowMs(round)));
            ASSERT_FALSE(HasFatalFailure());
            std::printf("[ figures  ] %s: whole picture after %.3f s\n",
                        fullScreen ? "full screen" : "windowed", after);
        }
    }
}

// The pointer stands on the same point of the picture before and after each switch, and the application
// learns it through a mouse move at that point. A pointer outside the window is left where it is.
TEST_F(FullScreenDisplayTest, PointerKeepsItsPicturePointAcrossSwitches)
{
    Frames(0.3);
    const POINT target{560, 300};
    POINT screen = target;
    ClientToScreen(m_hwnd, &screen);
    ASSERT_TRUE(SetCursorPos(screen.x, screen.y));
    Frames(0.3);
    POINT before{};
    ASSERT_TRUE(PointerOnPicture(&before));
    EXPECT_TRUE(Near(before, target));
    for (int round = 0; round < 2; ++round)
        for (const bool fullScreen : {true, false})
        {
            SCOPED_TRACE(testing::Message()
                         << "round " << round << (fullScreen ? ", full screen" : ", windowed")
                         << (SlowMs(round) ? ", slow window manager" : ""));
            g_moves.points.clear();
            SettleAfterSwitch(fullScreen, Switch(fullScreen, SlowMs(round)));
            ASSERT_FALSE(HasFatalFailure());
            POINT after{-1, -1};
            EXPECT_TRUE(PointerOnPicture(&after));
            EXPECT_TRUE(Near(after, before));
            std::printf("[ figures  ] %s: pointer on picture point (%ld, %ld), before (%ld, %ld)\n",
                        fullScreen ? "full screen" : "windowed", long(after.x), long(after.y), long(before.x),
                        long(before.y));
            ASSERT_FALSE(g_moves.points.empty()) << "the application was not told where the pointer is";
            EXPECT_TRUE(Near(g_moves.points.back(), before));
            POINT cursor{};
            ASSERT_TRUE(GetCursorPos(&cursor));
            ScreenToClient(m_hwnd, &cursor);
            EXPECT_TRUE(Near(cursor, before));
        }

    // Outside the window the pointer stays at its place on the display; full screen it is then on the
    // picture (or on a bar beside it), and going back it keeps that.
    const POINT outside{10, 10};
    ASSERT_TRUE(SetCursorPos(outside.x, outside.y));
    Frames(0.3);
    POINT pointer{};
    ASSERT_TRUE(PlatformTesting::DisplayPointer(&pointer));
    ASSERT_TRUE(Near(pointer, outside));
    SettleAfterSwitch(true, Switch(true));
    ASSERT_TRUE(PlatformTesting::DisplayPointer(&pointer));
    EXPECT_TRUE(Near(pointer, outside));
    POINT onPicture{};
    const bool on = PointerOnPicture(&onPicture);
    SettleAfterSwitch(false, Switch(false));
    if (on)
    {
        POINT after{-1, -1};
        EXPECT_TRUE(PointerOnPicture(&after));
        EXPECT_TRUE(Near(after, onPicture));
    }
    else
    {
        ASSERT_TRUE(PlatformTesting::DisplayPointer(&pointer));
        EXPECT_TRUE(Near(pointer, outside));
    }
}

} // namespace
} // namespace display_test
