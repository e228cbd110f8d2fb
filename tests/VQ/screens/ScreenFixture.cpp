#include "ScreenFixture.h"

#include "platform/testing.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Compares all four fields, and operator<< below prints them, so EXPECT_EQ can compare TaskRequest
// values and report a mismatch.
bool operator==(const TaskRequest& a, const TaskRequest& b)
{
    return a.id == b.id && a.mode == b.mode && a.command == b.command && a.param == b.param;
}

std::ostream& operator<<(std::ostream& os, const TaskRequest& r)
{
    return os << "{" << r.id << ", " << r.mode << ", " << r.command << ", " << r.param << "}";
}

namespace {

ScreenTaskTest* g_rig = nullptr;

// A function-local static, so RegisterScreen can fill it from namespace-scope initializers in
// other files whatever the order of static initialization.
std::map<int, ScreenTaskTest::ScreenMaker>& Screens()
{
    static std::map<int, ScreenTaskTest::ScreenMaker> screens;
    return screens;
}

// Stands in for the tasks the screens ask for: runs, and pops on its first update when the test gave its id a
// param to hand down.
class CStandInTask : public CTask
{
public:
    CStandInTask() : CTask(nullptr) {}
    LONG Init(TaskEntry* entry) override
    {
        m_pEntry = entry;
        entry->command = TASK_CMD_RUN;
        return 0;
    }
    // Checked on every update, so a test may add the param after the task has started; with no
    // entry for the id the task keeps running.
    LONG OnUpdateFrame(float) override
    {
        auto it = g_rig->popParam.find(m_pEntry->id);
        if (it != g_rig->popParam.end())
        {
            m_pEntry->command = TASK_CMD_END;
            m_pEntry->param = it->second;
        }
        return 0;
    }

private:
    TaskEntry* m_pEntry = nullptr;
};

// Registers one maker per id; each lambda captures nothing, since the id is a template constant,
// and defers to g_rig->Make when the stack asks, so the fixture's Real set and any Make override
// apply.
template <int... Ids>
void RegisterAll(CTaskFactory& factory, std::integer_sequence<int, Ids...>)
{
    (factory.Register(Ids, [](CGameFrame*) -> CTask* { return g_rig->Make(Ids); }), ...);
}

// The game frame's layout of its 640 x 480 screens on another client size.
D3DXMATRIX LayoutTransform(UINT width, UINT height)
{
    D3DXMATRIX m;
    // For example 800 x 600 scales by 1.25 on both axes, and 640 x 480 gives the identity.
    D3DXMatrixScaling(&m, static_cast<float>(width) / 640.f, static_cast<float>(height) / 480.f, 1.f);
    return m;
}

POINT PointOf(LPARAM lParam)
{
    // Goes through short so a point left of or above the client area keeps its negative sign
    // instead of becoming a large positive value.
    return POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

} // namespace

bool ScreenTaskTest::RegisterScreen(int id, ScreenMaker make)
{
    Screens()[id] = make;
    return true;
}

LONG ScreenTaskTest::SaveSettings()
{
    calls.push_back("save settings");
    return 0;
}

LONG ScreenTaskTest::ChangeScreenMode(const void* settings)
{
    calls.push_back("screen mode");
    // As the game frame: the image becomes the settings' head and the music follows it.
    std::vector<int32_t> image(SETTING_HEAD_COUNT);
    // Reads SETTING_HEAD_COUNT ints from the caller's buffer, which must hold at least that many.
    std::memcpy(image.data(), settings, SETTING_HEAD_COUNT * sizeof(int32_t));
    screenModes.push_back(image);
    // The state is written before ApplySettings because the channel was built over
    // &m_state->settings and reads the new values from there.
    std::memcpy(m_state->settings.anValue, settings, SETTING_HEAD_COUNT * sizeof(int32_t));
    if (m_bgm)
        m_bgm->ApplySettings();
    return 0;
}

CTask* ScreenTaskTest::Make(int id)
{
    if (m_real.count(id))
    {
        auto it = Screens().find(id);
        if (it != Screens().end())
            return it->second(this);
        ADD_FAILURE() << "task " << id << " is real in the test but no screen file registered it";
    }
    return new CStandInTask;
}

void ScreenTaskTest::SetUp()
{
    DeviceTest::SetUp();
    PlatformTesting::UseVirtualClock(true);
    m_frameMan = std::make_unique<CGMan>();
    m_device = MakeDevice(m_width, m_height, false);
    ASSERT_NE(m_device, nullptr);
    // MakeDevice's window is the newest in m_windows.
    m_hwnd = m_windows.back();
    ASSERT_NO_FATAL_FAILURE(MakeSound());
    m_state = std::make_unique<GameState>();
    m_state->story.SetHeroineCount(5);
    m_bgm = std::make_unique<CBgmChannel>(m_ds.get(), &m_state->settings);
    UseFolder(GAME_DIR);
    // Covers ids 0 through TASK_ID_LAST_BUILT inclusive, hence the + 1.
    RegisterAll(m_factory, std::make_integer_sequence<int, TASK_ID_LAST_BUILT + 1>());
    m_stack = std::make_unique<CTaskStack>(&m_host, nullptr, &m_factory);
    // Published last, once the stack and everything the makers need exist.
    g_rig = this;
}

void ScreenTaskTest::TearDown()
{
    // Drops the tasks, music and sound and pumps what they posted while the fixture is still
    // published.
    ReleaseFrame();
    g_rig = nullptr;
    // Restores the identity layout while the frame's manager still lives, so a test that changed
    // the client size leaves no scaling behind.
    CGMan::SetTransform(LayoutTransform(640, 480));
    m_frameMan.reset();
    PlatformTesting::UseVirtualClock(false);
    DeviceTest::TearDown();
}

void ScreenTaskTest::UseFolder(const std::string& folder)
{
    m_folder = folder;
    ASSERT_GT(m_base.Open((folder + "dat/vq_base.tbl").c_str()), 0) << folder;
}

void ScreenTaskTest::MakeSound()
{
    m_ds = std::make_unique<CDS>();
    ASSERT_TRUE(m_ds->Init(m_hwnd, 22050, 8));
}

void ScreenTaskTest::ReleaseFrame()
{
    // The tasks hold the device through their managers.
    m_stack.reset();
    // Music goes before the sound object it was built on.
    m_bgm.reset();
    m_ds.reset();
    // With m_stack already null, nothing pumped here reaches a task.
    Pump();
}

void ScreenTaskTest::UseClientSize(UINT width, UINT height)
{
    ASSERT_TRUE(m_stack && m_stack->GetCount() == 0) << "the client size changes only while no task runs";
    ReleaseFrame();
    // A result of 0 proves ReleaseFrame dropped every other holder of the device.
    ASSERT_EQ(m_device->Release(), 0u);
    m_device = nullptr;
    // The old window is destroyed and popped so that m_windows.back() is the new device's window.
    DestroyWindow(m_hwnd);
    m_windows.pop_back();
    m_width = width;
    m_height = height;
    m_device = MakeDevice(width, height, false);
    ASSERT_NE(m_device, nullptr);
    m_hwnd = m_windows.back();
    ASSERT_NO_FATAL_FAILURE(MakeSound());
    // Music, sound and stack are rebuilt as in SetUp; the game state and factory carry over.
    m_bgm = std::make_unique<CBgmChannel>(m_ds.get(), &m_state->settings);
    m_stack = std::make_unique<CTaskStack>(&m_host, nullptr, &m_factory);
    // Scales layout coordinates onto the new client size, the mapping ToClient reproduces.
    CGMan::SetTransform(LayoutTransform(width, height));
}

LONG ScreenTaskTest::Start(int id, int mode, int32_t param)
{
    // Overwrites any pending request; the stack serves it on the frame that follows, whose result
    // is returned.
    m_stack->Request() = TaskRequest{id, mode, TASK_CMD_INIT, param};
    return Frame();
}

LONG ScreenTaskTest::Frame(float seconds)
{
    // The clock moves before the update, and the messages the update posted are pumped after it.
    PlatformTesting::AdvanceVirtualClock(seconds);
    const LONG result = m_stack->OnUpdateFrame(seconds);
    Pump();
    return result;
}

bool ScreenTaskTest::RunUntil(const std::function<bool()>& condition, double seconds, float step)
{
    // Checks before each frame, so a condition already true costs no frame; with 1.0 s and a 0.05
    // s step it runs about 20 frames, then checks once more.
    for (double t = 0; t < seconds; t += step)
    {
        if (condition())
            return true;
        EXPECT_EQ(Frame(step), 0);
    }
    return condition();
}

void ScreenTaskTest::Render(D3DCOLOR clear)
{
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    // Clearing to the given colour makes pixels no task draws read as that colour.
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.f, 0), D3D_OK);
    EXPECT_EQ(m_stack->OnScene(), 0);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    // Fills m_frame, which Snapshot and MatchesGolden read.
    ReadFrame();
}

void ScreenTaskTest::Snapshot(const char* folderVariable, const std::string& name) const
{
    const char* folder = std::getenv(folderVariable);
    // An unset or empty variable writes nothing.
    if (!folder || !*folder)
        return;
    EXPECT_TRUE(
        d3dtest::WritePng(std::string(folder) + "/" + name + ".png", m_frame, m_frameWidth, m_frameHeight));
}

void ScreenTaskTest::Pump()
{
    MSG msg{};
    while (PeekMessageA(&msg, m_hwnd, 0, 0, PM_REMOVE))
    {
        // As in the game frame, input pumped once the stack is gone reaches no task.
        CTask* task = m_stack ? m_stack->GetActiveTask() : nullptr;
        // For mouse messages wParam holds the key and button flags and lParam the client point.
        const UINT keys = static_cast<UINT>(msg.wParam);
        const POINT pt = PointOf(msg.lParam);
        switch (msg.message)
        {
        case WM_MOUSEMOVE:
            if (task)
            {
                // The movie covers every button: its mouse moves must not wake their focus.
                const TaskEntry* newest = m_stack->GetEntry(0);
                if (!newest || newest->id != TASK_ID_MOVIE)
                    CGMan::OnMouseMove(keys, pt);
                task->OnMouseMove(keys, pt);
            }
            break;
        case WM_LBUTTONDOWN:
            if (task)
            {
                CGMan::OnLButtonDown(keys, pt);
                task->OnLButtonDown(keys, pt);
            }
            break;
        case WM_LBUTTONUP:
            if (task)
            {
                CGMan::OnLButtonUp(keys, pt);
                task->OnLButtonUp(keys, pt);
            }
            break;
        case WM_RBUTTONDOWN:
            if (task)
            {
                CGMan::OnRButtonDown(keys, pt);
                task->OnRButtonDown(keys, pt);
            }
            break;
        // Right release, double clicks, the wheel and key release reach only the task, not CGMan.
        case WM_RBUTTONUP:
            if (task)
                task->OnRButtonUp(keys, pt);
            break;
        case WM_LBUTTONDBLCLK:
            if (task)
                task->OnLButtonDblClk(keys, pt);
            break;
        case WM_RBUTTONDBLCLK:
            if (task)
                task->OnRButtonDblClk(keys, pt);
            break;
        case WM_MOUSEWHEEL:
            // The wheel delta is the signed high word of wParam.
            if (task)
                task->OnMouseWheel(keys, static_cast<short>(HIWORD(msg.wParam)), pt);
            break;
        case WM_KEYDOWN:
            if (task)
            {
                CGMan::OnKeyDown(static_cast<int>(msg.wParam), static_cast<LONG>(msg.lParam));
                task->OnKeyDown(static_cast<int>(msg.wParam), msg.lParam);
            }
            break;
        case WM_KEYUP:
            if (task)
                task->OnKeyUp(static_cast<int>(msg.wParam), msg.lParam);
            break;
        default:
            // WM_USER-range messages go through Deliver, WM_APP-range ones to the task's OnApp,
            // and all others to the window procedure.
            if (msg.message >= WM_USER && msg.message <= 0x7FFF)
                Deliver(msg.message, msg.wParam, msg.lParam);
            else if (msg.message >= WM_APP && msg.message <= 0xBFFF)
            {
                if (task)
                    task->OnApp(msg.message, msg.wParam, msg.lParam);
            }
            else
                DispatchMessageA(&msg);
            break;
        }
    }
}

void ScreenTaskTest::Deliver(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg)
    {
    // Sound requests are recorded in ratSounds and returned early, so they never enter `delivered`
    // or reach a task.
    case WM_RAT_SOUND:
        ratSounds.push_back(static_cast<int>(wParam));
        return;
    case WM_RAT_BUTTON_SOUND:
        // With wParam 0 this records 0; with nonzero wParam it records 1 when lParam is nonzero,
        // else 2.
        ratSounds.push_back(wParam == 0 ? 0 : lParam != 0 ? 1 : 2);
        return;
    case WM_DS_WAVEEND:
        // Consumed when the channel claims it; otherwise it is recorded and delivered like any
        // task message.
        if (m_bgm && m_bgm->OnWaveEnd(m_hwnd, msg, wParam))
            return;
        break;
    default:
        break;
    }
    // Recorded even when no task is active.
    delivered.emplace_back(msg, wParam);
    // As in the game frame, a message pumped once the stack is gone reaches no task.
    if (CTask* task = m_stack ? m_stack->GetActiveTask() : nullptr)
        task->OnUser(msg, wParam, lParam);
}

bool ScreenTaskTest::Delivered(UINT msg, WPARAM wParam) const
{
    // lParam is not kept, so only the message and wParam are matched.
    for (const auto& d : delivered)
        if (d.first == msg && d.second == wParam)
            return true;
    return false;
}

void ScreenTaskTest::MoveMouse(int x, int y)
{
    ASSERT_TRUE(PlatformTesting::InjectMouseMove(m_hwnd, x, y));
    Pump();
}

void ScreenTaskTest::MouseButton(int x, int y, bool down, int button)
{
    ASSERT_TRUE(PlatformTesting::InjectMouseButton(m_hwnd, button, down, x, y));
    Pump();
}

void ScreenTaskTest::Click(int x, int y, int button)
{
    // The frame after the move lets the buttons take focus before the press; the release is pumped
    // but gets no frame, so the caller runs the frame that acts on it.
    ASSERT_NO_FATAL_FAILURE(MoveMouse(x, y));
    EXPECT_EQ(Frame(), 0);
    ASSERT_NO_FATAL_FAILURE(MouseButton(x, y, true, button));
    EXPECT_EQ(Frame(), 0);
    ASSERT_NO_FATAL_FAILURE(MouseButton(x, y, false, button));
}

POINT ScreenTaskTest::ToClient(int x, int y) const
{
    // Integer division truncates: at 64 x 48, layout (320, 240) maps to (32, 24), and so does
    // (325, 245).
    return POINT{static_cast<LONG>(x * static_cast<int>(m_width) / 640),
                 static_cast<LONG>(y * static_cast<int>(m_height) / 480)};
}

::testing::AssertionResult ScreenTaskTest::LayoutButton(const std::string& ratPath, int buttonId,
                                                        gametest::Box& box) const
{
    const gametest::FileReader read = gametest::FolderReader(m_folder);
    gametest::Layout layout;
    std::string why;
    // Whichever of LoadLayout and ButtonBox fails leaves its reason in why, which becomes the
    // failure message.
    if (!gametest::LoadLayout(read, ratPath, layout, why) ||
        !gametest::ButtonBox(read, layout, buttonId, box, why))
        return ::testing::AssertionFailure() << why;
    return ::testing::AssertionSuccess();
}

void ScreenTaskTest::ClickBox(const gametest::Box& box)
{
    // The box centre in layout pixels, mapped to client pixels, then clicked with the left button.
    const POINT pt = ToClient(box.CenterX(), box.CenterY());
    Click(pt.x, pt.y);
}

void ScreenTaskTest::Key(int virtualKey)
{
    // Press and release are each pumped, so the task handles the key down before the key up.
    ASSERT_TRUE(PlatformTesting::InjectKey(m_hwnd, virtualKey, true));
    Pump();
    ASSERT_TRUE(PlatformTesting::InjectKey(m_hwnd, virtualKey, false));
    Pump();
}
