/*
 * Tests the windowing layer against Win32 behaviour. It registers two window classes, one with
 * CS_DBLCLKS and one without, and both share RecordingProc. RecordingProc appends every message it
 * receives to g_log and lets g_hook answer messages before DefWindowProcA. Each test builds its
 * windows through MakeWindow and drives them with the PlatformTesting inject functions or plain
 * Win32 calls. It then pumps the queue and reads g_log through Taken, which filters the log and
 * empties it. The WindowTest fixture creates a shown 320x240 window and drains what the display
 * reports at startup. Afterwards it clears the hook, destroys the windows, releases capture and
 * returns to the real clock.
 */
#include "platform/platform.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Recorded
{
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

// Appended in the order the procedure sees messages. Sends handled inside another handler
// therefore appear between that handler's own entries.
std::vector<Recorded> g_log;
// A test may answer a message itself; nullopt leaves it to DefWindowProcA.
std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)> g_hook;

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The message is logged before the hook runs, so messages a test answers itself are still
    // recorded.
    g_log.push_back({hwnd, msg, wParam, lParam});
    if (g_hook)
        if (std::optional<LRESULT> answer = g_hook(hwnd, msg, wParam, lParam))
            return *answer;
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

constexpr const char* kDoubleClickClass = "WindowTestDbl";
constexpr const char* kPlainClass = "WindowTestPlain";
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// Classes can be registered only once per process, so a static flag skips any later call.
void RegisterClasses()
{
    static bool done = false;
    if (done)
        return;
    for (auto [name, style] :
         {std::pair{kDoubleClickClass, UINT{CS_DBLCLKS}}, std::pair{kPlainClass, UINT{0}}})
    {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof(wc);
        wc.style = style;
        wc.lpfnWndProc = RecordingProc;
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.lpszClassName = name;
        // ASSERT_NE returns from this function on failure, and done then stays false.
        ASSERT_NE(RegisterClassExA(&wc), 0);
    }
    done = true;
}

// A window whose client area is width x height with its top-left corner at (x, y) on the screen.
HWND MakeWindow(const char* cls, int x, int y, int width, int height, LPVOID param = nullptr)
{
    RECT frame{0, 0, 0, 0};
    // AdjustWindowRect on an empty rectangle gives the frame offsets: left and top become
    // negative, right and bottom positive. If they came out as {-4, -30, 4, 4}, a client area at x
    // = 100 and 320 wide would need a window at 96 that is 328 wide.
    AdjustWindowRect(&frame, kStyle, FALSE);
    return CreateWindowExA(0, cls, "test", kStyle, x + frame.left, y + frame.top,
                           width + frame.right - frame.left, height + frame.bottom - frame.top, nullptr,
                           nullptr, nullptr, param);
}

// TranslateMessage runs before each dispatch so key presses can produce the character messages
// that some cases expect.
void PumpAll()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

bool IsInput(UINT msg)
{
    // The key range covers WM_KEYDOWN through WM_SYSKEYUP, WM_CHAR included. The mouse range
    // covers moves, every button message including double clicks, and the wheel. WM_COMMAND is
    // included for the accelerator test.
    return (msg >= WM_KEYDOWN && msg <= WM_SYSKEYUP) || (msg >= WM_MOUSEMOVE && msg <= WM_MOUSEWHEEL) ||
           msg == WM_COMMAND;
}

// The whole log is cleared, unwanted messages included, so each call sees only what arrived since
// the last one.
std::vector<Recorded> Taken(const std::function<bool(UINT)>& wanted)
{
    std::vector<Recorded> out;
    for (const Recorded& r : g_log)
        if (wanted(r.msg))
            out.push_back(r);
    g_log.clear();
    return out;
}

LPARAM Point(int x, int y)
{
    // Each coordinate is cut to 16 bits, so negative values survive as two's complement. For
    // example, -5 becomes 0xFFFB, and GET_X_LPARAM sign-extends it back to -5.
    return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y));
}

class WindowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        RegisterClasses();
        hwnd = MakeWindow(kDoubleClickClass, 100, 80, 320, 240);
        ASSERT_NE(hwnd, nullptr);
        // Tests expect hwnd to be active and focused from the start, which the focus test asserts.
        ShowWindow(hwnd, SW_SHOWNORMAL);
        // A real display may report its own events for the new window; let them pass before the test.
        for (int i = 0; i < 5; ++i)
        {
            PumpAll();
            Sleep(10);
        }
        // The log is cleared after the settling pumps, so each test starts from an empty log.
        g_log.clear();
    }

    void TearDown() override
    {
        g_hook = nullptr;
        // Tests may already have destroyed hwnd, so IsWindow guards each DestroyWindow.
        for (HWND w : {hwnd, other})
            if (w && IsWindow(w))
                DestroyWindow(w);
        ReleaseCapture();
        PumpAll();
        g_log.clear();
        // Tests that switched to the virtual clock are returned to real time here.
        PlatformTesting::UseVirtualClock(false);
    }

    HWND hwnd = nullptr;
    // A second window that some tests create; TearDown destroys it as well.
    HWND other = nullptr;
};

struct Expected
{
    UINT msg;
    WPARAM wParam;
    std::optional<LPARAM> lParam; // nullopt: not checked
};

TEST_F(WindowTest, InjectedInputReachesTheFocusWindowWithWindowsPacking)
{
    using PlatformTesting::InjectKey;
    using PlatformTesting::InjectMouseButton;
    using PlatformTesting::InjectMouseMove;
    using PlatformTesting::InjectText;
    using PlatformTesting::InjectWheel;
    const HWND w = hwnd;
    POINT origin{0, 0};
    ClientToScreen(w, &origin);
    // The wheel reports the pointer in screen coordinates at its last known position. That
    // position is (30, 40) in client terms, set by the middle-click case before the wheel cases
    // run.
    const LPARAM wheelPoint = Point(origin.x + 30, origin.y + 40);

    struct Case
    {
        const char* name;
        std::function<void()> inject;
        std::vector<Expected> expected;
    };
    // Key lParams follow the Windows packing. Bits 0-15 hold the repeat count and 16-23 the scan
    // code. Bit 24 marks an extended key, bit 29 means Alt was held, bit 30 gives the previous key
    // state and bit 31 marks a release. For example, 0xC02A0001 is a release with repeat count 1,
    // scan code 0x2A and bits 30 and 31 set. The cases run in order and share state: held buttons
    // and Shift show up in later wParams.
    const std::vector<Case> cases = {
        {"move", [&] { InjectMouseMove(w, 10, 20); }, {{WM_MOUSEMOVE, 0, Point(10, 20)}}},
        {"left press",
         [&] { InjectMouseButton(w, 0, true, 10, 20); },
         {{WM_LBUTTONDOWN, MK_LBUTTON, Point(10, 20)}}},
        {"move held", [&] { InjectMouseMove(w, 12, 22); }, {{WM_MOUSEMOVE, MK_LBUTTON, Point(12, 22)}}},
        {"left release", [&] { InjectMouseButton(w, 0, false, 12, 22); }, {{WM_LBUTTONUP, 0, Point(12, 22)}}},
        {"negative point", [&] { InjectMouseMove(w, -5, -7); }, {{WM_MOUSEMOVE, 0, Point(-5, -7)}}},
        {"shift press", [&] { InjectKey(w, VK_SHIFT, true); }, {{WM_KEYDOWN, VK_SHIFT, 0x002A0001}}},
        {"right press with shift",
         [&] { InjectMouseButton(w, 1, true, 30, 40); },
         {{WM_RBUTTONDOWN, MK_RBUTTON | MK_SHIFT, Point(30, 40)}}},
        {"right release with shift",
         [&] { InjectMouseButton(w, 1, false, 30, 40); },
         {{WM_RBUTTONUP, MK_SHIFT, Point(30, 40)}}},
        {"shift release", [&] { InjectKey(w, VK_SHIFT, false); }, {{WM_KEYUP, VK_SHIFT, 0xC02A0001}}},
        {"middle click",
         [&] {
             InjectMouseButton(w, 2, true, 30, 40);
             InjectMouseButton(w, 2, false, 30, 40);
         },
         {{WM_MBUTTONDOWN, MK_MBUTTON, Point(30, 40)}, {WM_MBUTTONUP, 0, Point(30, 40)}}},
        {"letter with its text",
         [&] {
             InjectKey(w, 'A', true);
             InjectText(w, "a");
             InjectKey(w, 'A', false);
         },
         {{WM_KEYDOWN, 'A', 0x001E0001}, {WM_CHAR, 'a', 0x001E0001}, {WM_KEYUP, 'A', 0xC01E0001}}},
        {"double-byte text as two code-page-932 bytes",
         [&] { InjectText(w, "\xE3\x81\x82"); },
         {{WM_CHAR, 0x82, std::nullopt}, {WM_CHAR, 0xA0, std::nullopt}}},
        {"extended key", [&] { InjectKey(w, VK_RIGHT, true); }, {{WM_KEYDOWN, VK_RIGHT, 0x014D0001}}},
        {"extended key release", [&] { InjectKey(w, VK_RIGHT, false); }, {{WM_KEYUP, VK_RIGHT, 0xC14D0001}}},
        {"enter gives a carriage return",
         [&] {
             InjectKey(w, VK_RETURN, true);
             InjectKey(w, VK_RETURN, false);
         },
         {{WM_KEYDOWN, VK_RETURN, 0x001C0001},
          {WM_CHAR, '\r', 0x001C0001},
          {WM_KEYUP, VK_RETURN, 0xC01C0001}}},
        {"alt with a key is a system key",
         [&] {
             InjectKey(w, VK_MENU, true);
             InjectKey(w, 'X', true);
             InjectKey(w, 'X', false);
             InjectKey(w, VK_MENU, false);
         },
         {{WM_SYSKEYDOWN, VK_MENU, 0x20380001},
          {WM_SYSKEYDOWN, 'X', 0x202D0001},
          {WM_SYSKEYUP, 'X', 0xE02D0001},
          {WM_KEYUP, VK_MENU, 0xC0380001}}},
        {"alt alone",
         [&] {
             InjectKey(w, VK_MENU, true);
             InjectKey(w, VK_MENU, false);
         },
         {{WM_SYSKEYDOWN, VK_MENU, 0x20380001}, {WM_SYSKEYUP, VK_MENU, 0xE0380001}}},
        {"wheel up, screen point",
         [&] { InjectWheel(w, 1); },
         {{WM_MOUSEWHEEL, MAKEWPARAM(0, 120), wheelPoint}}},
        {"wheel down two notches",
         [&] { InjectWheel(w, -2); },
         {{WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-240)), wheelPoint}}},
    };
    // The cases run in order and share state, so the modifier and pointer state left by one case
    // carries into the next.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.inject();
        PumpAll();
        // Only input messages are compared, so activation or paint messages from the display do
        // not disturb the counts.
        const std::vector<Recorded> got = Taken([](UINT m) { return IsInput(m); });
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i)
        {
            EXPECT_EQ(got[i].hwnd, w);
            EXPECT_EQ(got[i].msg, c.expected[i].msg) << "message " << i;
            EXPECT_EQ(got[i].wParam, c.expected[i].wParam) << "message " << i;
            // The two WM_CHAR messages for the multi-byte text leave lParam unchecked.
            if (c.expected[i].lParam)
            {
                EXPECT_EQ(got[i].lParam, *c.expected[i].lParam) << "message " << i;
            }
        }
    }
    // Checks that the negative point packed by Point reads back as a negative coordinate.
    EXPECT_EQ(GET_X_LPARAM(Point(-5, -7)), -5);
}

TEST_F(WindowTest, SecondPressWithinTimeAndDistanceIsADoubleClickOnlyForDoubleClickClasses)
{
    other = MakeWindow(kPlainClass, 500, 80, 200, 200);
    ASSERT_NE(other, nullptr);
    ShowWindow(other, SW_SHOWNA);
    // Double-click timing is measured on the virtual clock, so the 500 ms and 501 ms cases fall
    // exactly on either side of the limit.
    PlatformTesting::UseVirtualClock(true);
    struct Case
    {
        const char* name;
        bool doubleClickClass;
        int afterMs;
        int dx;
        UINT second;
    };
    // The limits read from these cases are 500 ms and a horizontal offset of 2 pixels, both
    // inclusive. A press at 501 ms or 3 pixels away starts a new click, and the plain class never
    // gets WM_LBUTTONDBLCLK.
    const Case cases[] = {
        {"quick and still", true, 100, 0, WM_LBUTTONDBLCLK},
        {"at the double-click time", true, 500, 0, WM_LBUTTONDBLCLK},
        {"past the double-click time", true, 501, 0, WM_LBUTTONDOWN},
        {"within the distance", true, 100, 2, WM_LBUTTONDBLCLK},
        {"beyond the distance", true, 100, 3, WM_LBUTTONDOWN},
        {"class without CS_DBLCLKS", false, 100, 0, WM_LBUTTONDOWN},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const HWND w = c.doubleClickClass ? hwnd : other;
        // Two seconds is far beyond the 500 ms limit, so each case's first press always starts
        // fresh.
        PlatformTesting::AdvanceVirtualClock(2.0); // no pair spans two cases
        PlatformTesting::InjectMouseButton(w, 0, true, 50, 50);
        PlatformTesting::InjectMouseButton(w, 0, false, 50, 50);
        PumpAll();
        PlatformTesting::AdvanceVirtualClock(c.afterMs / 1000.0);
        PlatformTesting::InjectMouseButton(w, 0, true, 50 + c.dx, 50);
        PlatformTesting::InjectMouseButton(w, 0, false, 50 + c.dx, 50);
        PumpAll();
        const std::vector<Recorded> got =
            Taken([](UINT m) { return m >= WM_LBUTTONDOWN && m <= WM_LBUTTONDBLCLK; });
        // Four messages arrive: down, up, the second press, then up. Only the second press can
        // turn into a double click.
        ASSERT_EQ(got.size(), 4u);
        EXPECT_EQ(got[0].msg, UINT{WM_LBUTTONDOWN});
        EXPECT_EQ(got[2].msg, c.second);
        EXPECT_EQ(got[2].wParam, WPARAM{MK_LBUTTON});
        EXPECT_EQ(got[3].msg, UINT{WM_LBUTTONUP});
    }
    // A third quick press starts a new pair rather than a second double click.
    PlatformTesting::AdvanceVirtualClock(2.0);
    // The presses fall at 0, 0.1 and 0.2 s. The second one pairs with the first, and the third
    // starts over.
    for (int i = 0; i < 3; ++i)
    {
        PlatformTesting::InjectMouseButton(hwnd, 0, true, 50, 50);
        PlatformTesting::InjectMouseButton(hwnd, 0, false, 50, 50);
        PumpAll();
        PlatformTesting::AdvanceVirtualClock(0.1);
    }
    const std::vector<Recorded> got =
        Taken([](UINT m) { return m == WM_LBUTTONDOWN || m == WM_LBUTTONDBLCLK; });
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].msg, UINT{WM_LBUTTONDOWN});
    EXPECT_EQ(got[1].msg, UINT{WM_LBUTTONDBLCLK});
    EXPECT_EQ(got[2].msg, UINT{WM_LBUTTONDOWN});
}

TEST_F(WindowTest, AltEnterThroughAcceleratorTable102GivesCommand40002AndIsNotDispatched)
{
    // A null instance loads from the program's own resources.
    const HACCEL table = LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(102));
    ASSERT_NE(table, nullptr);
    // Id 103 does not exist at all, while id 104 fails with a different error code. Each failure
    // sets its own last error.
    EXPECT_EQ(LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(103)), nullptr);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_RESOURCE_NAME_NOT_FOUND});
    // The table comes from the program's resources, once: the program's own handle names them too.
    const auto program = reinterpret_cast<HINSTANCE>(GetModuleHandleA(nullptr));
    // The same table handle comes back for a second load, so the table is loaded once and shared.
    EXPECT_EQ(LoadAcceleratorsA(program, MAKEINTRESOURCEA(102)), table);
    EXPECT_EQ(LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(104)), nullptr);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_RESOURCE_DATA_NOT_FOUND});

    auto run = [&](bool withAlt) {
        if (withAlt)
            PlatformTesting::InjectKey(hwnd, VK_MENU, true);
        PlatformTesting::InjectKey(hwnd, VK_RETURN, true);
        PlatformTesting::InjectKey(hwnd, VK_RETURN, false);
        if (withAlt)
            PlatformTesting::InjectKey(hwnd, VK_MENU, false);
        int translated = 0;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            // A message that TranslateAcceleratorA accepts is consumed here. It is counted and
            // never reaches TranslateMessage or the window procedure.
            if (TranslateAcceleratorA(hwnd, table, &msg))
            {
                ++translated;
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        return translated;
    };

    // Only the Enter press with Alt held matches the table, so exactly one message is translated.
    EXPECT_EQ(run(true), 1);
    std::vector<Recorded> got = Taken([](UINT m) { return IsInput(m); });
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].msg, UINT{WM_SYSKEYDOWN});
    EXPECT_EQ(got[0].wParam, WPARAM{VK_MENU});
    // The command arrives in place of the Enter press, which is never dispatched.
    EXPECT_EQ(got[1].msg, UINT{WM_COMMAND});
    // The high word 1 marks the command as coming from an accelerator. 40002 is the command id
    // from table 102.
    EXPECT_EQ(got[1].wParam, MAKEWPARAM(40002, 1));
    EXPECT_EQ(got[1].lParam, 0);
    EXPECT_EQ(got[2].msg, UINT{WM_SYSKEYUP});
    EXPECT_EQ(got[2].wParam, WPARAM{VK_RETURN});
    EXPECT_EQ(got[3].msg, UINT{WM_KEYUP});

    EXPECT_EQ(run(false), 0);
    // Without Alt, no command is produced and the Enter press arrives as an ordinary WM_KEYDOWN.
    got = Taken([](UINT m) { return m == WM_COMMAND || m == WM_KEYDOWN; });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].msg, UINT{WM_KEYDOWN});
}

TEST_F(WindowTest, CloseRequestsArriveAsWmCloseAndAVetoKeepsTheWindow)
{
    bool veto = true;
    // Answering WM_CLOSE with 0 skips DefWindowProcA, which would otherwise destroy the window.
    g_hook = [&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg == WM_CLOSE && veto)
            return 0;
        return std::nullopt;
    };
    // The display's close request reaches the procedure as a single WM_CLOSE, and the veto keeps
    // the window alive.
    ASSERT_TRUE(PlatformTesting::InjectWindowEvent(hwnd, PlatformTesting::WindowEvent::Close));
    PumpAll();
    EXPECT_EQ(Taken([](UINT m) { return m == WM_CLOSE; }).size(), 1u);
    EXPECT_TRUE(IsWindow(hwnd));

    // The application-wide request (a signal) goes to the oldest window.
    other = MakeWindow(kPlainClass, 500, 80, 100, 100);
    // A null window marks the Quit event as application-wide rather than aimed at one window.
    ASSERT_TRUE(PlatformTesting::InjectWindowEvent(nullptr, PlatformTesting::WindowEvent::Quit));
    PumpAll();
    std::vector<Recorded> got = Taken([](UINT m) { return m == WM_CLOSE; });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].hwnd, hwnd);

    veto = false;
    // With the veto off, DefWindowProcA destroys the window. WM_DESTROY follows WM_CLOSE in the
    // log.
    PostMessageA(hwnd, WM_CLOSE, 0, 0);
    PumpAll();
    got = Taken([](UINT m) { return m == WM_CLOSE || m == WM_DESTROY; });
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].msg, UINT{WM_DESTROY});
    EXPECT_FALSE(IsWindow(hwnd));
    // Posting to the destroyed handle fails and sets ERROR_INVALID_WINDOW_HANDLE. TearDown's
    // IsWindow check skips this handle.
    EXPECT_FALSE(PostMessageA(hwnd, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_WINDOW_HANDLE});
}

TEST_F(WindowTest, PostsFromTwoThreadsArriveInOrderPerSenderWhileTheWindowThreadWaits)
{
    constexpr int kPerSender = 2000;
    // These counters are touched only inside the hook, which runs on this thread during dispatch,
    // so they need no lock.
    int next[2] = {0, 0};
    int received = 0;
    bool inOrder = true;
    g_hook = [&](HWND, UINT msg, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
        if (msg != WM_USER + 1 && msg != WM_APP + 1)
            return std::nullopt;
        // The message number tells the two senders apart, and each sender has its own next
        // expected index. Order is checked per sender only, so the two streams may interleave
        // freely.
        int& expected = next[msg == WM_APP + 1 ? 1 : 0];
        // Sender i posts wParam i and lParam -i. A message arriving out of order, or with
        // mismatched params, clears inOrder for good.
        inOrder = inOrder && wParam == WPARAM(expected) && lParam == -LPARAM(expected);
        ++expected;
        ++received;
        return 0;
    };
    // Atomic because both sender threads may increment it.
    std::atomic<int> failed{0};
    auto poster = [&](UINT msg) {
        for (int i = 0; i < kPerSender; ++i)
        {
            if (!PostMessageA(hwnd, msg, WPARAM(i), -LPARAM(i)))
                ++failed;
            // The yield every 256 posts gives the other sender and the window thread a chance to
            // interleave.
            if (i % 256 == 0)
                std::this_thread::yield();
        }
    };
    std::thread first(poster, WM_USER + 1);
    std::thread second(poster, WM_APP + 1);
    MSG msg;
    // GetMessageA blocks while the queue is empty. The loop ends once all 4000 posts have been
    // handled, so it never waits after the last one.
    while (received < 2 * kPerSender && GetMessageA(&msg, nullptr, 0, 0) > 0)
    {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    first.join();
    second.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(next[0], kPerSender);
    EXPECT_EQ(next[1], kPerSender);
}

TEST_F(WindowTest, SendMessageIsReentrantOnTheWindowThreadAndSynchronousFromAnother)
{
    std::vector<UINT> order;
    DWORD handlerThread = 0;
    g_hook = [&](HWND w, UINT msg, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (msg == WM_USER + 10)
        {
            order.push_back(msg);
            // The nested send to the same thread runs the handler directly and returns its result.
            const LRESULT inner = SendMessageA(w, WM_USER + 11, wParam, 0);
            order.push_back(msg);
            return inner + 1;
        }
        if (msg == WM_USER + 11)
        {
            order.push_back(msg);
            return LRESULT(wParam) * 2;
        }
        if (msg == WM_USER + 12)
        {
            handlerThread = GetCurrentThreadId();
            return LRESULT(wParam) + 1000;
        }
        return std::nullopt;
    };
    // 20 is doubled to 40 by the inner send, and the outer handler adds 1, giving 41. The log
    // order shows the inner message handled between the two halves of the outer one.
    EXPECT_EQ(SendMessageA(hwnd, WM_USER + 10, 20, 0), 41);
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 10, WM_USER + 11, WM_USER + 10}));

    std::atomic<LRESULT> result{0};
    std::atomic<bool> done{false};
    std::thread sender([&] {
        // This call blocks the sender thread until the window thread has handled the message.
        result = SendMessageA(hwnd, WM_USER + 12, 7, 0);
        done = true;
        PostMessageA(hwnd, WM_NULL, 0, 0); // wakes the loop below
    });
    MSG msg;
    // The sent message is handled while this thread waits in GetMessageA; it does not need to be
    // dispatched here. The WM_NULL post makes GetMessageA return, so the done flag is checked
    // again.
    while (!done && GetMessageA(&msg, nullptr, 0, 0) > 0)
        DispatchMessageA(&msg);
    sender.join();
    EXPECT_EQ(result.load(), 1007);
    // 7 + 1000 = 1007, and the handler ran on this thread, which owns the window, not on the
    // sender thread.
    EXPECT_EQ(handlerThread, GetCurrentThreadId());
}

TEST_F(WindowTest, AsyncKeyStateKeepsThePressedSinceLastCallBitAndKeyStateToggles)
{
    // This first call clears any leftover pressed-since-last-call bit, so the next read reflects
    // only this test.
    GetAsyncKeyState('B');
    // Bit 0 of GetKeyState is the toggle state. It is saved because its starting value depends on
    // earlier tests.
    const SHORT toggleBefore = GetKeyState('B') & 1;
    PlatformTesting::InjectKey(hwnd, 'B', true);
    PumpAll();
    // 0x8001 means the key is down (high bit) and was pressed since the last call (low bit). The
    // low bit is cleared by this read, so the next read gives 0x8000.
    EXPECT_EQ(static_cast<USHORT>(GetAsyncKeyState('B')), 0x8001u);
    EXPECT_EQ(static_cast<USHORT>(GetAsyncKeyState('B')), 0x8000u);
    EXPECT_LT(GetKeyState('B'), 0);
    // One press flips the toggle bit.
    EXPECT_NE(GetKeyState('B') & 1, toggleBefore);
    PlatformTesting::InjectKey(hwnd, 'B', false);
    PlatformTesting::InjectKey(hwnd, 'B', true);
    PlatformTesting::InjectKey(hwnd, 'B', false);
    PumpAll();
    // Up now, but pressed since the last call.
    EXPECT_EQ(static_cast<USHORT>(GetAsyncKeyState('B')), 0x0001u);
    EXPECT_EQ(GetAsyncKeyState('B'), 0);
    // Two presses in total flip the toggle twice, so it is back to its saved value.
    EXPECT_EQ(GetKeyState('B') & 1, toggleBefore);

    // Either key of a pair stands for the pair.
    PlatformTesting::InjectKey(hwnd, VK_RCONTROL, true);
    PumpAll();
    // A right Ctrl press also sets the generic VK_CONTROL state, but the left key's state stays
    // up.
    EXPECT_LT(GetAsyncKeyState(VK_CONTROL), 0);
    EXPECT_LT(GetAsyncKeyState(VK_RCONTROL), 0);
    EXPECT_GE(GetAsyncKeyState(VK_LCONTROL), 0);
    EXPECT_LT(GetKeyState(VK_CONTROL), 0);
    // The three key presses are the two presses of 'B' and the Ctrl press.
    std::vector<Recorded> got = Taken([](UINT m) { return m == WM_KEYDOWN; });
    ASSERT_EQ(got.size(), 3u);
    // The window sees the generic VK_CONTROL code, with the extended bit set.
    EXPECT_EQ(got[2].wParam, WPARAM{VK_CONTROL});
    EXPECT_NE(got[2].lParam & (1 << 24), 0); // the right Ctrl is an extended key
    PlatformTesting::InjectKey(hwnd, VK_RCONTROL, false);
    PumpAll();
    EXPECT_GE(GetAsyncKeyState(VK_CONTROL), 0);
    EXPECT_GE(GetKeyState(VK_CONTROL), 0);
}

TEST_F(WindowTest, HeldKeysRepeatAtTheProcessKeyboardDelayAndSpeed)
{
    // 99 is outside every valid range, so a read that fails to write would be caught by the range
    // checks.
    DWORD delay = 99, speed = 99, saver = 99;
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETKEYBOARDDELAY, 0, &delay, 0));
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETKEYBOARDSPEED, 0, &speed, 0));
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &saver, 0));
    // Delay runs from 0 to 3 and speed from 0 to 31.
    EXPECT_LE(delay, 3u);
    EXPECT_LE(speed, 31u);

    PlatformTesting::UseVirtualClock(true);
    // The setting is taken from the second argument and the pointer is unused. 0 is the shortest
    // delay.
    ASSERT_TRUE(SystemParametersInfoA(SPI_SETKEYBOARDDELAY, 0, nullptr, 0));  // 250 ms
    ASSERT_TRUE(SystemParametersInfoA(SPI_SETKEYBOARDSPEED, 31, nullptr, 0)); // 30 a second
    DWORD value = 99;
    // Reading the delay back gives the 0 just set.
    SystemParametersInfoA(SPI_GETKEYBOARDDELAY, 0, &value, 0);
    EXPECT_EQ(value, 0u);

    PlatformTesting::InjectKey(hwnd, 'C', true);
    PlatformTesting::InjectText(hwnd, "c");
    PumpAll();
    auto keysAndChars = [] { return Taken([](UINT m) { return m == WM_KEYDOWN || m == WM_CHAR; }); };
    EXPECT_EQ(keysAndChars().size(), 2u);
    // 249 ms is just short of the delay, so no repeat is due yet.
    PlatformTesting::AdvanceVirtualClock(0.249);
    PumpAll();
    EXPECT_TRUE(keysAndChars().empty());
    // The 250th millisecond brings the first repeat. TranslateMessage produces its character,
    // because the text injected with the press is repeated too.
    PlatformTesting::AdvanceVirtualClock(0.001);
    PumpAll();
    std::vector<Recorded> got = keysAndChars();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].msg, UINT{WM_KEYDOWN});
    // Bit 30 is set because the key was already down, and the repeat count is 1.
    EXPECT_EQ(got[0].lParam, 0x402E0001); // previous state down, repeat count 1
    EXPECT_EQ(got[1].msg, UINT{WM_CHAR});
    EXPECT_EQ(got[1].wParam, WPARAM{'c'});
    // Three periods at once come as one message with a repeat count of 3.
    PlatformTesting::AdvanceVirtualClock(0.1);
    // About 33.3 ms per repeat means 0.1 s covers three periods. They come as one WM_KEYDOWN with
    // a count of 3 and one WM_CHAR.
    PumpAll();
    got = keysAndChars();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].lParam & 0xFFFF, 3);
    PlatformTesting::InjectKey(hwnd, 'C', false);
    PumpAll();
    // Once the key is released, no further repeats arrive however much time passes.
    PlatformTesting::AdvanceVirtualClock(1.0);
    PumpAll();
    EXPECT_TRUE(keysAndChars().empty());

    // Out-of-range values are held at the limits; unknown actions fail.
    SystemParametersInfoA(SPI_SETKEYBOARDSPEED, 1000, nullptr, 0);
    // A speed of 1000 is above the range, so it is held at 31.
    SystemParametersInfoA(SPI_GETKEYBOARDSPEED, 0, &value, 0);
    EXPECT_EQ(value, 31u);
    // This action value is not handled, so the call returns FALSE.
    EXPECT_FALSE(SystemParametersInfoA(0x0070, 0, &value, 0));
    ASSERT_TRUE(SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, 0));
    SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &value, 0);
    EXPECT_EQ(value, DWORD{FALSE});

    // The settings apply to the whole process, so the values saved at the start are restored. This
    // step is skipped if an ASSERT above fails.
    SystemParametersInfoA(SPI_SETKEYBOARDDELAY, delay, nullptr, 0);
    SystemParametersInfoA(SPI_SETKEYBOARDSPEED, speed, nullptr, 0);
    SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, saver, nullptr, 0);
}

TEST_F(WindowTest, FocusAndMinimiseEventsGiveActivationMessagesInWindowsOrder)
{
    using PlatformTesting::WindowEvent;
    ASSERT_EQ(GetActiveWindow(), hwnd);
    ASSERT_EQ(GetFocus(), hwnd);
    // Only the messages whose order this test checks are kept.
    auto activation = [] {
        return Taken([](UINT m) {
            return m == WM_ACTIVATE || m == WM_ACTIVATEAPP || m == WM_SETFOCUS || m == WM_KILLFOCUS ||
                   m == WM_SIZE || m == WM_SYSCOMMAND;
        });
    };

    PlatformTesting::InjectWindowEvent(hwnd, WindowEvent::FocusLost);
    PumpAll();
    std::vector<Recorded> got = activation();
    ASSERT_EQ(got.size(), 3u);
    // On focus loss the order is WM_ACTIVATE(WA_INACTIVE), then WM_ACTIVATEAPP(FALSE), then
    // WM_KILLFOCUS. Afterwards there is no active or focus window.
    EXPECT_EQ(got[0].msg, UINT{WM_ACTIVATE});
    EXPECT_EQ(got[0].wParam, WPARAM{WA_INACTIVE});
    EXPECT_EQ(got[1].msg, UINT{WM_ACTIVATEAPP});
    EXPECT_EQ(got[1].wParam, WPARAM{FALSE});
    EXPECT_EQ(got[2].msg, UINT{WM_KILLFOCUS});
    EXPECT_EQ(GetActiveWindow(), nullptr);
    EXPECT_EQ(GetFocus(), nullptr);

    PlatformTesting::InjectWindowEvent(hwnd, WindowEvent::FocusGained);
    PumpAll();
    got = activation();
    ASSERT_EQ(got.size(), 3u);
    // Gaining focus reverses the order: WM_ACTIVATEAPP(TRUE), then WM_ACTIVATE(WA_ACTIVE) with no
    // previous window in lParam, then WM_SETFOCUS.
    EXPECT_EQ(got[0].msg, UINT{WM_ACTIVATEAPP});
    EXPECT_EQ(got[0].wParam, WPARAM{TRUE});
    EXPECT_EQ(got[1].msg, UINT{WM_ACTIVATE});
    EXPECT_EQ(got[1].wParam, WPARAM{WA_ACTIVE});
    EXPECT_EQ(got[1].lParam, 0);
    EXPECT_EQ(got[2].msg, UINT{WM_SETFOCUS});
    EXPECT_EQ(GetFocus(), hwnd);

    // The user minimising the window reaches the procedure as SC_MINIMIZE, whose default minimises.
    PlatformTesting::InjectWindowEvent(hwnd, WindowEvent::Minimized);
    // The minimise happens in DefWindowProcA's handling of SC_MINIMIZE, so a procedure that
    // answers SC_MINIMIZE itself would keep the window open. The checks use ASSERT_GE because more
    // messages may follow.
    PumpAll();
    EXPECT_TRUE(IsIconic(hwnd));
    got = activation();
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0].msg, UINT{WM_SYSCOMMAND});
    EXPECT_EQ(got[0].wParam, WPARAM{SC_MINIMIZE});
    EXPECT_EQ(got[1].msg, UINT{WM_SIZE});
    EXPECT_EQ(got[1].wParam, WPARAM{SIZE_MINIMIZED});
    EXPECT_EQ(GetActiveWindow(), nullptr);

    // Restoring makes hwnd active again and sends WM_SIZE with the original 320x240 client size.
    PlatformTesting::InjectWindowEvent(hwnd, WindowEvent::Restored);
    PumpAll();
    EXPECT_FALSE(IsIconic(hwnd));
    got = activation();
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0].msg, UINT{WM_SYSCOMMAND});
    EXPECT_EQ(got[0].wParam, WPARAM{SC_RESTORE});
    EXPECT_EQ(got[1].msg, UINT{WM_SIZE});
    EXPECT_EQ(got[1].lParam, MAKELPARAM(320, 240));
    EXPECT_EQ(GetActiveWindow(), hwnd);

    // The application minimising and restoring itself.
    EXPECT_TRUE(CloseWindow(hwnd));
    // CloseWindow minimises rather than destroys, and OpenIcon restores.
    EXPECT_TRUE(IsIconic(hwnd));
    EXPECT_TRUE(OpenIcon(hwnd));
    EXPECT_FALSE(IsIconic(hwnd));
    EXPECT_EQ(GetActiveWindow(), hwnd);
}

TEST_F(WindowTest, GeometryFollowsTheFrameOfTheStyle)
{
    RECT client;
    // The client rectangle always starts at (0, 0), so right and bottom are the width and height.
    ASSERT_TRUE(GetClientRect(hwnd, &client));
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 240);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    // The window rectangle must equal the client's screen rectangle grown by AdjustWindowRect for
    // the same style.
    RECT expected{origin.x, origin.y, origin.x + 320, origin.y + 240};
    AdjustWindowRect(&expected, kStyle, FALSE);
    RECT window;
    ASSERT_TRUE(GetWindowRect(hwnd, &window));
    EXPECT_EQ(window.left, expected.left);
    EXPECT_EQ(window.top, expected.top);
    EXPECT_EQ(window.right, expected.right);
    EXPECT_EQ(window.bottom, expected.bottom);
    POINT back = origin;
    ScreenToClient(hwnd, &back);
    EXPECT_EQ(back.x, 0);
    EXPECT_EQ(back.y, 0);

    // The menu flag grows the rectangle by a menu bar.
    RECT withMenu{0, 0, 320, 240}, without{0, 0, 320, 240};
    // Only the top edge moves for the menu bar; the bottom edge stays where it was.
    AdjustWindowRect(&withMenu, kStyle, TRUE);
    AdjustWindowRect(&without, kStyle, FALSE);
    EXPECT_LT(withMenu.top, without.top);
    EXPECT_EQ(withMenu.bottom, without.bottom);

    const POINT inside{origin.x + 5, origin.y + 5};
    EXPECT_EQ(WindowFromPoint(inside), hwnd);
    // A point 50 pixels past the window's bottom-right corner hits no window.
    EXPECT_EQ(WindowFromPoint(POINT{window.right + 50, window.bottom + 50}), nullptr);

    // SWP_NOSIZE keeps the size, so only WM_MOVE is sent, synchronously, within this call.
    SetWindowPos(hwnd, HWND_NOTOPMOST, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    std::vector<Recorded> got = Taken([](UINT m) { return m == WM_MOVE || m == WM_SIZE; });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].msg, UINT{WM_MOVE});
    // WM_MOVE carries the client origin, not the window corner. The window left moves to 40 and
    // the frame offset origin.x - expected.left is added, and the same holds vertically.
    EXPECT_EQ(got[0].lParam, Point(40 - expected.left + origin.x, 30 - expected.top + origin.y));
    GetWindowRect(hwnd, &window);
    EXPECT_EQ(window.left, 40);
    EXPECT_EQ(window.top, 30);

    // A style without caption or frame: window and client rectangles coincide.
    SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_SYSMENU));
    // The style read back includes WS_VISIBLE, which the window already had.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)), WS_POPUP | WS_SYSMENU | WS_VISIBLE);
    // SWP_FRAMECHANGED applies the new style, so the 640x480 size covers both the window and
    // client rectangles. HWND_TOPMOST sets WS_EX_TOPMOST.
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 640, 480, SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    GetWindowRect(hwnd, &window);
    GetClientRect(hwnd, &client);
    EXPECT_EQ(window.left, 0);
    EXPECT_EQ(window.right, 640);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    EXPECT_TRUE(GetWindowLongA(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
}

TEST_F(WindowTest, CaptureRoutesMouseMessagesAndReturnsThePreviousHolder)
{
    other = MakeWindow(kPlainClass, 600, 80, 100, 100);
    ASSERT_NE(other, nullptr);
    ShowWindow(other, SW_SHOWNA);
    // SetCapture returns the previous holder: none the first time, then hwnd.
    EXPECT_EQ(SetCapture(hwnd), nullptr);
    EXPECT_EQ(SetCapture(other), hwnd);
    EXPECT_EQ(GetCapture(), other);
    // Only the window losing capture gets WM_CAPTURECHANGED, and its lParam names the new holder.
    std::vector<Recorded> got = Taken([](UINT m) { return m == WM_CAPTURECHANGED; });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].hwnd, hwnd);
    EXPECT_EQ(got[0].lParam, reinterpret_cast<LPARAM>(other));

    // A move over the first window goes to the holder, in the holder's client coordinates.
    PlatformTesting::InjectMouseMove(hwnd, 10, 10);
    PumpAll();
    // The position is converted through screen coordinates into the holder's client coordinates.
    POINT expected{10, 10};
    ClientToScreen(hwnd, &expected);
    ScreenToClient(other, &expected);
    // A display may add moves of the real pointer; all of them go to the holder as well.
    got = Taken([](UINT m) { return m == WM_MOUSEMOVE; });
    ASSERT_FALSE(got.empty());
    bool found = false;
    for (const Recorded& r : got)
    {
        EXPECT_EQ(r.hwnd, other);
        found = found || (GET_X_LPARAM(r.lParam) == expected.x && GET_Y_LPARAM(r.lParam) == expected.y);
    }
    EXPECT_TRUE(found);
    // The holder lies to the right of hwnd, so a point over hwnd has a negative x in the holder's
    // coordinates.
    EXPECT_LT(expected.x, 0);

    EXPECT_TRUE(ReleaseCapture());
    EXPECT_EQ(GetCapture(), nullptr);
    // Releasing sends WM_CAPTURECHANGED to the holder that lost capture.
    got = Taken([](UINT m) { return m == WM_CAPTURECHANGED; });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].hwnd, other);
}

TEST_F(WindowTest, CursorPositionAndDisplayCounter)
{
    // The position read back matches the one just set.
    ASSERT_TRUE(SetCursorPos(150, 120));
    POINT pt{};
    ASSERT_TRUE(GetCursorPos(&pt));
    EXPECT_EQ(pt.x, 150);
    EXPECT_EQ(pt.y, 120);

    // The display counter starts at 0 and each call returns the new value. The test brings it back
    // to 0 before ending.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(FALSE), -2);
    EXPECT_EQ(ShowCursor(TRUE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);
    EXPECT_EQ(ShowCursor(TRUE), 1);
    EXPECT_EQ(ShowCursor(FALSE), 0);
}

TEST_F(WindowTest, CreationSendsWmCreateWithTheCreationParameterAndMinusOneRefuses)
{
    int marker = 0;
    LPVOID seen = nullptr;
    bool refuse = false;
    // The hook answers only WM_CREATE and lets every other message through to DefWindowProcA.
    g_hook = [&](HWND, UINT msg, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        if (msg != WM_CREATE)
            return std::nullopt;
        // lpCreateParams holds the last argument of CreateWindowExA, here the address of marker.
        seen = reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams;
        // Returning -1 from WM_CREATE refuses the window, so CreateWindowExA returns null.
        return refuse ? -1 : 0;
    };
    other = MakeWindow(kPlainClass, 10, 10, 50, 50, &marker);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(seen, &marker);
    std::vector<Recorded> got = Taken([](UINT m) { return m == WM_CREATE || m == WM_SIZE || m == WM_MOVE; });
    // Creation sends exactly three of these messages, with WM_CREATE first; WM_SIZE and WM_MOVE
    // follow it.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].msg, UINT{WM_CREATE});

    refuse = true;
    // The refused window still receives one WM_DESTROY before creation returns null.
    EXPECT_EQ(MakeWindow(kPlainClass, 10, 10, 50, 50), nullptr);
    got = Taken([](UINT m) { return m == WM_DESTROY; });
    EXPECT_EQ(got.size(), 1u);

    // The last error is cleared first, so the code checked below must come from the failed
    // creation.
    SetLastError(0);
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", kStyle, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_CANNOT_FIND_WND_CLASS});
}

TEST(WindowMessageBox, WithoutADisplayTheTextGoesToStderrAndTheDefaultButtonAnswers)
{
    // The test runs only with the offscreen driver, where no box is shown and the answer comes
    // back at once.
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (!driver || std::string(driver) != "offscreen")
        GTEST_SKIP() << "a display would show the box and wait for a click";
    testing::internal::CaptureStderr();
    // "テスト" in code page 932.
    const int answer =
        MessageBoxA(nullptr, "\x83\x65\x83\x58\x83\x67", "Title", MB_OK | MB_ICONERROR | MB_TOPMOST);
    // The text reaches stderr as "Title: " followed by the converted message.
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, IDOK);
    EXPECT_NE(err.find("Title: \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88"), std::string::npos) << err;
    // With no click, the default button answers: MB_DEFBUTTON2 picks the second button of
    // MB_YESNO, which is No.
    EXPECT_EQ(MessageBoxA(nullptr, "x", "y", MB_YESNO | MB_DEFBUTTON2), IDNO);
}

TEST(WindowDriverDeathTest, TheDummyDriverRefusesWindowsWithAClearMessage)
{
    // The threadsafe style starts the child as a fresh process. The child therefore chooses the
    // dummy driver before any window exists, and its class registration does not depend on the
    // parent's.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 0 only if creation fails with ERROR_NOT_SUPPORTED. Its stderr must also
    // contain the message about the dummy driver.
    EXPECT_EXIT(
        {
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            RegisterClasses();
            const HWND w = MakeWindow(kPlainClass, 0, 0, 100, 100);
            std::exit(w == nullptr && GetLastError() == ERROR_NOT_SUPPORTED ? 0 : 1);
        },
        testing::ExitedWithCode(0), "video driver \"dummy\" gives no OpenGL window");
}

} // namespace
