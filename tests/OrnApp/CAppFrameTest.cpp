/*
 * Tests CAppFrame, the window frame: TestFrame overrides every handler to log each call as a Call,
 * and the tests compare those logs with expected lists. Each test builds one frame, fills a
 * tagAppCreateState with MakeState, and calls Create. It then sends or posts messages, or injects
 * input, and lets Run pump the queue until a close goes through. Other tests cover the style and
 * size of the window, the handler gate table, the module folder, and destroying a frame that still
 * owns its window. The static CAppFrame::ms_pcAppFrame points at the frame from construction and
 * is null after destruction.
 */
#include "OrnApp/OrnApp.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Create registers this class for every frame except the one in the second-Create check, which
// uses another name.
constexpr const char* kClassName = "OrnAppTestFrame";

// One logged handler call. Unused fields stay zero, so two calls are equal only if every argument
// and the point match.
struct Call
{
    std::string name;
    UINT a = 0; // message, key flags, virtual key or character
    WPARAM w = 0;
    LPARAM l = 0;
    POINT pt{};

    bool operator==(const Call& o) const
    {
        return name == o.name && a == o.a && w == o.w && l == o.l && pt.x == o.pt.x && pt.y == o.pt.y;
    }
};

// Lets gtest print a mismatched Call or vector of calls in a failure message.
std::ostream& operator<<(std::ostream& os, const Call& c)
{
    return os << c.name << "(" << c.a << ", " << c.w << ", " << c.l << ", {" << c.pt.x << ", " << c.pt.y
              << "})";
}

// Logs every handler call in order in calls. The std::function hooks let a test act inside
// OnClose, OnUser and OnKeyUp, and the using-declarations expose protected frame members to the
// tests.
class TestFrame : public CAppFrame
{
public:
    std::vector<Call> calls;
    // The result decides the close: 0 keeps the window (the vetoed-close case leaves it alive),
    // while the default -1 lets it be destroyed.
    std::function<int()> onClose = [] { return -1; };
    std::function<void(UINT, WPARAM, LPARAM)> onUser;
    std::function<void(int)> onKeyUp;
    CREATESTRUCTA* created = nullptr;
    // Holds lpCreateParams from OnCreate; the Create test expects it to be the frame itself.
    LPVOID createParam = nullptr;

    // The move check expects these to hold the window's corner after SetWindowPos.
    int WindowX() const { return m_nWindowX; }
    int WindowY() const { return m_nWindowY; }
    using CAppFrame::CallHandler;
    using CAppFrame::GetHandlerGate;
    using CAppFrame::HANDLER_GATE;

    // Drops paint, create, destroy and close calls, whose number and timing follow the window's
    // life rather than the input, and leaves only calls the test caused.
    std::vector<Call> Input() const
    {
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.name != "OnPaint" && c.name != "OnCreate" && c.name != "OnDestroy" && c.name != "OnClose")
                out.push_back(c);
        return out;
    }

protected:
    void Add(const char* name, UINT a, WPARAM w = 0, LPARAM l = 0, POINT pt = {})
    {
        calls.push_back(Call{name, a, w, l, pt});
    }

    void OnApp(UINT msg, WPARAM w, LPARAM l) override { Add("OnApp", msg, w, l); }
    // The cast through unsigned char stores a byte such as 0x82 as 130 rather than as a
    // sign-extended value.
    void OnChar(char ch, LPARAM l) override { Add("OnChar", static_cast<unsigned char>(ch), 0, l); }
    int OnClose() override
    {
        Add("OnClose", 0);
        return onClose();
    }
    void OnCommand(UINT w, LPARAM l) override { Add("OnCommand", 0, w, l); }
    int OnCreate(HWND, CREATESTRUCTA* cs) override
    {
        Add("OnCreate", 0);
        createParam = cs->lpCreateParams;
        return 0;
    }
    void OnDestroy() override { Add("OnDestroy", 0); }
    void OnDisplayChange(DWORD bits, DWORD width, DWORD height) override
    {
        // Bits, width and height go into a, w and l, so the display-change case can check that
        // lParam was split into 800 and 600.
        Add("OnDisplayChange", bits, width, height);
    }
    void OnDropFiles(WPARAM drop) override { Add("OnDropFiles", 0, drop); }
    void OnEndSession(BOOL ending) override { Add("OnEndSession", static_cast<UINT>(ending)); }
    void OnKeyDown(int vk, LPARAM l) override { Add("OnKeyDown", static_cast<UINT>(vk), 0, l); }
    void OnKeyUp(int vk, LPARAM l) override
    {
        Add("OnKeyUp", static_cast<UINT>(vk), 0, l);
        if (onKeyUp)
            onKeyUp(vk);
    }
    void OnLButtonDblClk(UINT keys, POINT pt) override { Add("OnLButtonDblClk", keys, 0, 0, pt); }
    void OnLButtonDown(UINT keys, POINT pt) override { Add("OnLButtonDown", keys, 0, 0, pt); }
    void OnLButtonUp(UINT keys, POINT pt) override { Add("OnLButtonUp", keys, 0, 0, pt); }
    void OnMButtonUp(UINT keys, POINT pt) override { Add("OnMButtonUp", keys, 0, 0, pt); }
    void OnMButtonDblClk(UINT keys, POINT pt) override { Add("OnMButtonDblClk", keys, 0, 0, pt); }
    void OnMButtonDown(UINT keys, POINT pt) override { Add("OnMButtonDown", keys, 0, 0, pt); }
    void OnMouseWheel(UINT keys, short delta, POINT pt) override
    {
        // Sign-extends through LPARAM first, so a delta of -120 is stored as the same value the
        // expected list builds from LPARAM{-120}.
        Add("OnMouseWheel", keys, static_cast<WPARAM>(static_cast<LPARAM>(delta)), 0, pt);
    }
    void OnMouseMove(UINT keys, POINT pt) override { Add("OnMouseMove", keys, 0, 0, pt); }
    void OnPaint() override { Add("OnPaint", 0); }
    // FALSE is what the end-session query case expects SendMessageA to return, showing that the
    // handler's answer becomes the message result.
    BOOL OnQueryEndSession() override
    {
        Add("OnQueryEndSession", 0);
        return FALSE;
    }
    // The Run test checks that this is never called.
    BOOL OnQueryOpen() override
    {
        Add("OnQueryOpen", 0);
        return TRUE;
    }
    void OnRButtonDblClk(UINT keys, POINT pt) override { Add("OnRButtonDblClk", keys, 0, 0, pt); }
    void OnRButtonDown(UINT keys, POINT pt) override { Add("OnRButtonDown", keys, 0, 0, pt); }
    void OnRButtonUp(UINT keys, POINT pt) override { Add("OnRButtonUp", keys, 0, 0, pt); }
    void OnSysKeyDown(int vk, LPARAM l) override { Add("OnSysKeyDown", static_cast<UINT>(vk), 0, l); }
    void OnSysKeyUp(int vk, LPARAM l) override { Add("OnSysKeyUp", static_cast<UINT>(vk), 0, l); }
    void OnUser(UINT msg, WPARAM w, LPARAM l) override
    {
        Add("OnUser", msg, w, l);
        if (onUser)
            onUser(msg, w, l);
    }
};

// Builds a windowed or full-screen state for a 640 by 480 client. CS_DBLCLKS makes a quick second
// click arrive as OnLButtonDblClk, and a null accelerator loads no table. lpfnWndProc stays null
// because Create fills it in.
tagAppCreateState MakeState(bool fullScreen, const char* accelerator = nullptr)
{
    tagAppCreateState state;
    state.wc.style = CS_DBLCLKS;
    state.wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    state.wc.lpszClassName = kClassName;
    state.lpszTitle = "Merrow Ferin";
    state.lpszAccelerator = accelerator;
    state.dwClientWidth = 640;
    state.dwClientHeight = 480;
    state.bFullScreen = fullScreen;
    return state;
}

TEST(AppCreateState, DefaultsToFullScreenWithAnEmptyClassRecord)
{
    tagAppCreateState state;
    EXPECT_EQ(state.wc.cbSize, sizeof(WNDCLASSEXA));
    EXPECT_EQ(state.wc.lpfnWndProc, nullptr);
    EXPECT_EQ(state.lpszAccelerator, nullptr);
    EXPECT_EQ(state.dwClientWidth, 0u);
    EXPECT_EQ(state.dwColorBits, 0u);
    EXPECT_EQ(state.bFullScreen, TRUE);
    EXPECT_EQ(state.dwIntervalEvents, 0u);
    // Assigning a returned state over a default one copies its flags and its class-name pointer.
    tagAppCreateState copy;
    copy = MakeState(false);
    EXPECT_EQ(copy.bFullScreen, FALSE);
    EXPECT_STREQ(copy.wc.lpszClassName, kClassName);
}

TEST(AppFrame, CreateSizesTheWindowForTheModeAndASecondCreateChangesNothing)
{
    struct Case
    {
        bool fullScreen;
        DWORD style;
    };
    // Each mode is compared against its exact style word as read back with GWL_STYLE.
    for (const Case& c : {Case{false, 0x80CA0000u}, Case{true, 0x80080000u}})
    {
        SCOPED_TRACE(c.fullScreen ? "full screen" : "windowed");
        TestFrame frame;
        // The frame becomes ms_pcAppFrame at construction, before Create.
        EXPECT_EQ(CAppFrame::ms_pcAppFrame, &frame);
        tagAppCreateState state = MakeState(c.fullScreen);
        ASSERT_EQ(frame.Create(&state), 0);
        // The frame converts to its window handle.
        const HWND hwnd = frame;
        ASSERT_TRUE(IsWindow(hwnd));
        // Create writes the window procedure into the caller's state.
        EXPECT_EQ(state.wc.lpfnWndProc, &CAppFrame::WndProc);
        EXPECT_EQ(frame.createParam, &frame);
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)), c.style);

        RECT client, window;
        ASSERT_TRUE(frame.GetClientRect(&client));
        ASSERT_TRUE(frame.GetWindowRect(&window));
        // The client area is exactly the requested size in both modes.
        EXPECT_EQ(client.right, 640);
        EXPECT_EQ(client.bottom, 480);
        RECT expected{0, 0, 640, 480};
        // Full screen, the window is exactly the client size. Windowed, it is the client grown by
        // the frame that AdjustWindowRect computes for the same style.
        if (!c.fullScreen)
            AdjustWindowRect(&expected, c.style, FALSE);
        EXPECT_EQ(window.right - window.left, expected.right - expected.left);
        EXPECT_EQ(window.bottom - window.top, expected.bottom - expected.top);

        // The window's DC measures text with the default font until another is selected.
        HDC dc = frame.GetDC();
        ASSERT_NE(dc, nullptr);
        TEXTMETRICA tm{};
        EXPECT_TRUE(GetTextMetricsA(dc, &tm));
        EXPECT_GT(tm.tmHeight, 0);
        // A released DC makes ReleaseDC return 1.
        EXPECT_EQ(frame.ReleaseDC(dc), 1);

        // A second Create with another class name neither registers nor creates anything.
        tagAppCreateState again = MakeState(c.fullScreen);
        again.wc.lpszClassName = "OrnAppTestFrameOther";
        EXPECT_EQ(frame.Create(&again), 0);
        EXPECT_EQ(static_cast<HWND>(frame), hwnd);
        // Unregistering fails because the second Create never registered this name.
        EXPECT_FALSE(UnregisterClassA("OrnAppTestFrameOther", nullptr));
    }
}

TEST(AppFrame, MessagesReachTheirHandlersWithTheirArgumentsAndResults)
{
    TestFrame frame;
    tagAppCreateState state = MakeState(false);
    ASSERT_EQ(frame.Create(&state), 0);
    const HWND hwnd = frame;
    // A made-up handle that is only stored; the test checks that SetIcon hands it back as the
    // previous icon.
    const HICON icon = reinterpret_cast<HICON>(uintptr_t{0x5A50});

    // result is what SendMessageA must return, and calls is the whole log that one message must
    // produce.
    struct Case
    {
        const char* name;
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT result;
        std::vector<Call> calls;
    };
    // Boundaries: 0x0400 and 0x7FFF reach OnUser, 0x8001 and 0xBFFF reach OnApp, and 0xC000
    // reaches neither. Points are split into signed 16-bit halves, so MAKELPARAM(0xFFFE, 0x8000)
    // gives -2 and -32768. The wheel case keeps the whole wParam as keys, takes -120 from its high
    // word, and passes the point 700, 500 unconverted.
    const Case cases[] = {
        {"user range, low end", 0x0400, 1, 2, 0, {{"OnUser", 0x0400, 1, 2}}},
        {"a RAT sound message", 0x4849, 3, 0, 0, {{"OnUser", 0x4849, 3, 0}}},
        {"user range, high end", 0x7FFF, 0, 0, 0, {{"OnUser", 0x7FFF, 0, 0}}},
        {"application range", 0x8001, 4, 5, 0, {{"OnApp", 0x8001, 4, 5}}},
        {"application range, high end", 0xBFFF, 0, 0, 0, {{"OnApp", 0xBFFF, 0, 0}}},
        {"registered-message range reaches neither", 0xC000, 6, 7, 0, {}},
        {"end-session query answers with the handler",
         WM_QUERYENDSESSION,
         0,
         0,
         FALSE,
         {{"OnQueryEndSession", 0}}},
        {"end of session", WM_ENDSESSION, TRUE, 0, 0, {{"OnEndSession", TRUE}}},
        {"dropped files", WM_DROPFILES, 0x1234, 0, 0, {{"OnDropFiles", 0, 0x1234}}},
        {"display change",
         WM_DISPLAYCHANGE,
         32,
         MAKELPARAM(800, 600),
         0,
         {{"OnDisplayChange", 32, 800, 600}}},
        {"command", WM_COMMAND, MAKEWPARAM(40002, 1), 0, 0, {{"OnCommand", 0, MAKEWPARAM(40002, 1), 0}}},
        {"character", WM_CHAR, 0x82, 0, 0, {{"OnChar", 0x82, 0, 0}}},
        {"wheel: the point passes unchanged",
         WM_MOUSEWHEEL,
         MAKEWPARAM(MK_SHIFT, static_cast<WORD>(-120)),
         MAKELPARAM(700, 500),
         0,
         {{"OnMouseWheel", MAKEWPARAM(MK_SHIFT, static_cast<WORD>(-120)), static_cast<WPARAM>(LPARAM{-120}),
           0, POINT{700, 500}}}},
        {"sign-extended point",
         WM_RBUTTONDBLCLK,
         MK_RBUTTON,
         MAKELPARAM(0xFFFE, 0x8000),
         0,
         {{"OnRButtonDblClk", MK_RBUTTON, 0, 0, POINT{-2, -32768}}}},
        {"vetoed close", WM_CLOSE, 0, 0, 0, {{"OnClose", 0}}},
        {"system command has no handler", WM_SYSCOMMAND, SC_KEYMENU, 0, 0, {}},
    };
    // Returning 0 vetoes the close case, so the window is still alive for the checks after the
    // loop.
    frame.onClose = [] { return 0; };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case compares only the calls it caused.
        frame.calls.clear();
        EXPECT_EQ(SendMessageA(hwnd, c.msg, c.wParam, c.lParam), c.result);
        EXPECT_EQ(frame.calls, c.calls);
    }
    EXPECT_TRUE(IsWindow(hwnd));

    // A move records the window rectangle's corner.
    frame.SetWindowPos(HWND_NOTOPMOST, 50, 60, SWP_NOACTIVATE);
    EXPECT_EQ(frame.WindowX(), 50);
    EXPECT_EQ(frame.WindowY(), 60);
    // No big icon was set before, so the first call returns null and the second returns the one
    // just set.
    EXPECT_EQ(frame.SetIcon(icon, TRUE), nullptr);
    EXPECT_EQ(frame.SetIcon(nullptr, TRUE), icon);
    char title[32];
    // 12 is the length of the title from MakeState, without its terminator.
    EXPECT_EQ(frame.GetWindowTextA(title, sizeof(title)), 12);
    EXPECT_STREQ(title, "Merrow Ferin");
    EXPECT_EQ(frame.GetMenu(), nullptr);

    // The table the Direct3D frame gates on the device state.
    using Gate = TestFrame::HANDLER_GATE;
    EXPECT_EQ(TestFrame::GetHandlerGate(WM_KEYDOWN), Gate::HANDLER_GATE_READY_USABLE);
    EXPECT_EQ(TestFrame::GetHandlerGate(WM_MOUSEWHEEL), Gate::HANDLER_GATE_READY_USABLE);
    EXPECT_EQ(TestFrame::GetHandlerGate(WM_COMMAND), Gate::HANDLER_GATE_READY);
    EXPECT_EQ(TestFrame::GetHandlerGate(WM_SYSKEYDOWN), Gate::HANDLER_GATE_ALWAYS);
    EXPECT_EQ(TestFrame::GetHandlerGate(0x4849), Gate::HANDLER_GATE_ALWAYS);
    EXPECT_EQ(TestFrame::GetHandlerGate(0xC000), Gate::HANDLER_GATE_NONE);
    EXPECT_EQ(TestFrame::GetHandlerGate(WM_CLOSE), Gate::HANDLER_GATE_NONE);
    frame.calls.clear();
    // For WM_CLOSE, whose gate is NONE, CallHandler reports false and runs no handler.
    EXPECT_FALSE(frame.CallHandler(WM_CLOSE, 0, 0));
    EXPECT_TRUE(frame.calls.empty());
}

TEST(AppFrame, RunDeliversInjectedInputAndAltEnterAndEndsAfterAVetoedClose)
{
    TestFrame frame;
    // Loads accelerator resource 102; later the Alt+Enter press arrives as OnCommand with
    // MAKEWPARAM(40002, 1).
    tagAppCreateState state = MakeState(false, MAKEINTRESOURCEA(102));
    ASSERT_EQ(frame.Create(&state), 0);
    const HWND hwnd = frame;
    // The client origin in screen coordinates, because the wheel call's point is in screen
    // coordinates, as the expected list shows.
    POINT origin{0, 0};
    frame.ClientToScreen(&origin);
    // On a real display the pointer is parked off the window, so that only the injected moves arrive.
    SetCursorPos(0, 0);

    using PlatformTesting::InjectKey;
    using PlatformTesting::InjectMouseButton;
    using PlatformTesting::InjectMouseMove;
    // All input is queued before Run starts; the expected list shows it dispatched in the order it
    // was injected.
    InjectMouseMove(hwnd, 10, 20);
    InjectMouseButton(hwnd, 0, true, 10, 20);
    InjectMouseButton(hwnd, 0, false, 10, 20);
    // A second press at the same point arrives as a double click. Presses log their button's MK_
    // flag, and releases log 0.
    InjectMouseButton(hwnd, 0, true, 10, 20);
    InjectMouseButton(hwnd, 0, false, 10, 20);
    // Button 1 is the right button and button 2 the middle one, as the expected calls show.
    InjectMouseButton(hwnd, 1, true, 30, 40);
    InjectMouseButton(hwnd, 1, false, 30, 40);
    InjectMouseButton(hwnd, 2, true, 30, 40);
    InjectMouseButton(hwnd, 2, false, 30, 40);
    // One notch gives 120, both in the high word of the keys and as the delta.
    PlatformTesting::InjectWheel(hwnd, 1);
    InjectMouseMove(hwnd, -3, -4);
    InjectKey(hwnd, 'A', true);
    PlatformTesting::InjectText(hwnd, "a");
    InjectKey(hwnd, 'A', false);
    // Alt goes to the system-key handlers, Return released under Alt arrives as OnSysKeyUp, and
    // the Alt release itself comes back as a plain OnKeyUp.
    InjectKey(hwnd, VK_MENU, true);
    InjectKey(hwnd, VK_RETURN, true);
    InjectKey(hwnd, VK_RETURN, false);
    InjectKey(hwnd, VK_MENU, false);
    InjectKey(hwnd, 'Z', true);
    InjectKey(hwnd, 'Z', false);

    // The last key asks to close; the first close is vetoed and asks again.
    frame.onKeyUp = [&](int vk) {
        if (vk == 'Z')
            frame.PostClose();
    };
    int closes = 0;
    // The first close returns 0 to veto and queues a second close. The second returns -1, so the
    // window is destroyed, Run returns 0, and the frame's handle becomes null.
    frame.onClose = [&] {
        if (++closes == 1)
        {
            frame.PostClose();
            return 0;
        }
        return -1;
    };
    EXPECT_EQ(frame.Run(), 0);
    EXPECT_EQ(closes, 2);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(static_cast<HWND>(frame), nullptr);

    // The key lParams follow the standard layout: a repeat count of 1 in the low word, key-up
    // adding 0xC0000000, and keys pressed under Alt adding 0x20000000.
    const std::vector<Call> expected = {
        {"OnMouseMove", 0, 0, 0, POINT{10, 20}},
        {"OnLButtonDown", MK_LBUTTON, 0, 0, POINT{10, 20}},
        {"OnLButtonUp", 0, 0, 0, POINT{10, 20}},
        {"OnLButtonDblClk", MK_LBUTTON, 0, 0, POINT{10, 20}},
        {"OnLButtonUp", 0, 0, 0, POINT{10, 20}},
        {"OnRButtonDown", MK_RBUTTON, 0, 0, POINT{30, 40}},
        {"OnRButtonUp", 0, 0, 0, POINT{30, 40}},
        {"OnMButtonDown", MK_MBUTTON, 0, 0, POINT{30, 40}},
        {"OnMButtonUp", 0, 0, 0, POINT{30, 40}},
        {"OnMouseWheel", MAKEWPARAM(0, 120), 120, 0, POINT{origin.x + 30, origin.y + 40}},
        {"OnMouseMove", 0, 0, 0, POINT{-3, -4}},
        {"OnKeyDown", 'A', 0, 0x001E0001},
        {"OnChar", 'a', 0, 0x001E0001},
        {"OnKeyUp", 'A', 0, static_cast<LPARAM>(0xC01E0001u)},
        {"OnSysKeyDown", VK_MENU, 0, 0x20380001},
        // Alt+Enter is the accelerator's command; its key press is never dispatched.
        {"OnCommand", 0, MAKEWPARAM(40002, 1), 0},
        {"OnSysKeyUp", VK_RETURN, 0, static_cast<LPARAM>(0xE01C0001u)},
        {"OnKeyUp", VK_MENU, 0, static_cast<LPARAM>(0xC0380001u)},
        {"OnKeyDown", 'Z', 0, 0x002C0001},
        {"OnKeyUp", 'Z', 0, static_cast<LPARAM>(0xC02C0001u)},
    };
    EXPECT_EQ(frame.Input(), expected);
    // OnDestroy comes last, after both closes, and OnQueryOpen never.
    ASSERT_FALSE(frame.calls.empty());
    EXPECT_EQ(frame.calls.back().name, "OnDestroy");
    for (const Call& c : frame.calls)
        EXPECT_NE(c.name, "OnQueryOpen");
}

TEST(AppFrame, PostsFromTwoThreadsReachOnUserAndOnAppInOrderWhileRunPumps)
{
    constexpr int kPerSender = 2000;
    TestFrame frame;
    tagAppCreateState state = MakeState(false);
    ASSERT_EQ(frame.Create(&state), 0);
    const HWND hwnd = frame;
    std::atomic<int> failed{0};
    // Each thread posts kPerSender messages with wParam i and lParam 3i, and counts any post that
    // fails.
    auto poster = [&](UINT msg) {
        for (int i = 0; i < kPerSender; ++i)
            if (!PostMessageA(hwnd, msg, WPARAM(i), LPARAM(i) * 3))
                ++failed;
    };
    std::thread first(poster, 0x4849);
    std::thread second(poster, 0x8001);
    // The closer joins both posters before PostClose, so the close request is made only after
    // every post has returned.
    std::thread closer([&] {
        first.join();
        second.join();
        frame.PostClose();
    });
    EXPECT_EQ(frame.Run(), 0);
    closer.join();
    EXPECT_EQ(failed.load(), 0);

    // next[0] follows the OnUser stream and next[1] the OnApp stream. The two may interleave, but
    // each must arrive complete and in its own order.
    int next[2] = {0, 0};
    for (const Call& c : frame.Input())
    {
        if (c.name == "OnMouseMove")
            continue; // a display's real pointer
        ASSERT_TRUE((c.name == "OnUser" && c.a == 0x4849) || (c.name == "OnApp" && c.a == 0x8001)) << c;
        int& expected = next[c.name == "OnApp" ? 1 : 0];
        ASSERT_EQ(c.w, WPARAM(expected));
        ASSERT_EQ(c.l, LPARAM(expected) * 3);
        ++expected;
    }
    EXPECT_EQ(next[0], kPerSender);
    EXPECT_EQ(next[1], kPerSender);
}

TEST(AppFrame, SendMessageFromInsideAHandlerRunsTheNestedHandlerFirst)
{
    TestFrame frame;
    tagAppCreateState state = MakeState(false);
    ASSERT_EQ(frame.Create(&state), 0);
    std::vector<std::string> order;
    frame.onUser = [&](UINT msg, WPARAM w, LPARAM) {
        if (msg == 0x4853)
        {
            order.push_back("outer begin");
            // A send on the frame's own thread runs the nested handler at once and returns only
            // afterwards, which gives the expected order.
            frame.SendMessageA(0x4741, w, 0);
            order.push_back("outer end");
        }
        else if (msg == 0x4741)
            order.push_back("nested");
        else if (msg == 0x4849)
            frame.PostClose();
    };
    frame.PostMessageA(0x4853, 9, 0);
    // Posted second, so the close comes only after the outer handler has finished.
    frame.PostMessageA(0x4849, 0, 0);
    EXPECT_EQ(frame.Run(), 0);
    EXPECT_EQ(order, (std::vector<std::string>{"outer begin", "nested", "outer end"}));
}

TEST(AppFrame, ModulePathIsTheProgramFolderAndBecomesTheCurrentFolder)
{
    TestFrame frame;
    // Only constructing the frame precedes this, yet the test expects the current folder to equal
    // the returned path by now.
    const std::string folder = frame.GetModulePath();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '\\');
    char program[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(nullptr, program, MAX_PATH), 0u);
    // Example: for the program dir\app.exe, rfind gives 3, so the folder must be the 4 characters
    // dir\.
    EXPECT_EQ(std::string(program).rfind('\\') + 1, folder.size());
    EXPECT_EQ(std::string(program).substr(0, folder.size()), folder);
    char current[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryA(MAX_PATH, current), 0u);
    EXPECT_EQ(std::string(current) + "\\", folder);
}

TEST(AppFrame, DestroyingAFrameWithItsWindowDestroysTheWindowAndEmptiesTheQueue)
{
    HWND hwnd;
    {
        TestFrame frame;
        tagAppCreateState state = MakeState(true);
        ASSERT_EQ(frame.Create(&state), 0);
        hwnd = frame;
        frame.PostMessageA(0x4849, 0, 0);
        // A thread message with no window, besides the one posted to the frame's window.
        PostMessageA(nullptr, WM_USER + 5, 0, 0);
    }
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(CAppFrame::ms_pcAppFrame, nullptr);
    MSG msg;
    // The test expects destroying the frame to leave no message of either kind in the queue.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

} // namespace
