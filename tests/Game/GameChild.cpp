// The game program with a scripted player, started by the title test from a copy of the generated game
// folder:
//   VQGameChild <frame file>
// It runs the game's own entry and frame. Between frames, on the main thread, a script watches the task
// stack and the screen and moves and clicks the mouse as a player would: it waits for the logo movie, the
// idle title (written to <frame file> as a binary PPM), opens the exit question with the exit button and
// answers yes. Standard output: "stage <name> [details]" for every step reached, "measure <figure> <values>"
// for the title's start-up time and frame rate, "fail <step> <why>" when a
// step is not reached in time, "result=<code>" at the end.
#include "GameLayout.h"

#include "CIdxRead.h"
#include "frame/CGameFrame.h"
#include "frame/CTaskStack.h"
#include "frame/StartUp.h"
#include "frame/state/GameState.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "program/GameTasks.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr UINT WM_SCRIPT_TICK = WM_APP + 0x100;
constexpr int kTickMs = 15;
// A screen counts as settled when nothing outside the moving areas changed for this long.
constexpr double kSettledMs = 400;
// The whole run; the script's own waits are shorter.
constexpr double kWatchdogMs = 110000;
// Phase limits are for a quiet machine; a loaded two-core machine running the sanitizer build is slower.
constexpr double kSlack = 4;

constexpr int kTaskDialog = 4;
constexpr int kTaskTitle = 8;
constexpr int kTaskMovie = 9;
constexpr int kTitleExitButton = 5;
constexpr int kDialogYesButton = 110;
constexpr int kDialogKindExit = 1;
// Where the cursor rests while the title is captured: away from every button.
constexpr int kRestX = 4;
constexpr int kRestY = 4;
// The drawn cursor lies within this distance of its hot spot.
constexpr int kCursorReach = 40;

void Out(const std::string& line)
{
    const std::string text = line + "\n";
    (void)!write(STDOUT_FILENO, text.data(), text.size());
}

double MsSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// The frame keeps its task stack to itself; the script only reads it.
struct FrameView : CGameFrame
{
    static const CTaskStack* Tasks(const CGameFrame& frame) { return frame.*(&FrameView::m_pTasks); }
};

struct Shot
{
    std::vector<DWORD> argb;
    UINT width = 0, height = 0;
};

int Channel(DWORD c, int shift)
{
    return static_cast<int>((c >> shift) & 0xFF);
}

bool Near(DWORD a, DWORD b)
{
    for (int shift : {0, 8, 16})
        if (std::abs(Channel(a, shift) - Channel(b, shift)) > 8)
            return false;
    return true;
}

bool InAny(const std::vector<gametest::Box>& boxes, int x, int y)
{
    for (const gametest::Box& b : boxes)
        if (b.Contains(x, y))
            return true;
    return false;
}

// Pixels that differ, inside `only` when given, outside `skip` always.
size_t CountChanged(const Shot& a, const Shot& b, const std::vector<gametest::Box>& skip,
                    const gametest::Box* only = nullptr)
{
    if (a.width != b.width || a.height != b.height)
        return SIZE_MAX;
    size_t changed = 0;
    for (UINT y = 0; y < a.height; ++y)
        for (UINT x = 0; x < a.width; ++x)
        {
            const int ix = static_cast<int>(x), iy = static_cast<int>(y);
            if ((only && !only->Contains(ix, iy)) || InAny(skip, ix, iy))
                continue;
            const size_t i = static_cast<size_t>(y) * a.width + x;
            if (!Near(a.argb[i], b.argb[i]))
                ++changed;
        }
    return changed;
}

// Mean of the colour channels, 0 to 255.
double Brightness(const std::vector<DWORD>& argb)
{
    if (argb.empty())
        return 0;
    double sum = 0;
    for (DWORD c : argb)
        sum += Channel(c, 0) + Channel(c, 8) + Channel(c, 16);
    return sum / (3.0 * static_cast<double>(argb.size()));
}

bool WritePpm(const std::string& path, const Shot& shot)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fprintf(f, "P6\n%u %u\n255\n", shot.width, shot.height);
    std::vector<unsigned char> rgb;
    rgb.reserve(shot.argb.size() * 3);
    for (DWORD c : shot.argb)
    {
        rgb.push_back(static_cast<unsigned char>(Channel(c, 16)));
        rgb.push_back(static_cast<unsigned char>(Channel(c, 8)));
        rgb.push_back(static_cast<unsigned char>(Channel(c, 0)));
    }
    const bool ok = std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
    return std::fclose(f) == 0 && ok;
}

std::string Hex(long value)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%lX", value);
    return text;
}

class Script
{
public:
    explicit Script(std::string framePath) : m_framePath(std::move(framePath)) {}

    void Tick();

    // Every step reached: the game is closing.
    bool Finished() const { return m_step == Step::Fading; }
    bool Failed() const { return m_failed; }
    double IdleBrightness() const { return m_idleBrightness; }
    const char* StepName() const;
    // The darkest frame seen after the question ended.
    double FadedBrightness() const { return m_fadedBrightness; }

private:
    enum class Step
    {
        FrameRunning,
        MovieTask,
        MovieFrame,
        MoviePopped,
        TitleIdle,
        ExitFocus,
        DialogTask,
        DialogIdle,
        YesFocus,
        DialogPopped,
        Fading,
        Stopped, // a step failed
    };

    // The frame while its window lives; NULL before Create and once the window is gone.
    static CGameFrame* LiveFrame();
    void Reach(Step next, const std::string& line);
    void Fail(const std::string& why);
    bool LoadLayouts(CGameFrame& frame);
    bool ReadGameFile(const std::string& gamePath, std::vector<uint8_t>& bytes) const;
    const TaskEntry* Newest(CGameFrame& frame) const;
    size_t TaskCount(CGameFrame& frame) const;
    // Reads the back buffer; true once the screen has changed since the step began and has then stayed the
    // same outside the moving areas for kSettledMs. A screen still waiting for its picture to start is not
    // taken for a settled one.
    bool Settled(CGameFrame& frame);
    void Click(HWND hwnd, const gametest::Box& box);
    // The button's picture differs from `before` away from the cursor resting on its centre: it has the
    // focus.
    bool ButtonChanged(CGameFrame& frame, const Shot& before, const gametest::Box& box);

    std::string m_framePath;
    Step m_step = Step::FrameRunning;
    Clock::time_point m_stepStart = Clock::now();
    bool m_failed = false;
    bool m_acted = false; // the current step's input was injected
    Clock::time_point m_actedAt;
    bool m_released = false;

    std::string m_folder; // the program folder, as the frame names it
    gametest::Box m_exitBox, m_yesBox;
    std::vector<gametest::Box> m_moving;

    Shot m_last, m_now, m_title, m_dialog;
    Clock::time_point m_unchangedSince;
    bool m_changed = false;
    size_t m_drawsAtChange = 0;
    double m_idleBrightness = 0;
    double m_fadedBrightness = 1000;
};

CGameFrame* Script::LiveFrame()
{
    CAppFrame* app = CAppFrame::ms_pcAppFrame;
    if (!app)
        return nullptr;
    const HWND hwnd = *app;
    if (!hwnd || !IsWindow(hwnd))
        return nullptr;
    return dynamic_cast<CGameFrame*>(app);
}

void Script::Reach(Step next, const std::string& line)
{
    Out("stage " + line);
    m_step = next;
    m_stepStart = Clock::now();
    m_acted = false;
    m_released = false;
    m_last = Shot();
}

const char* Script::StepName() const
{
    // Each step is named by the stage it waits for.
    static const char* const kNames[] = {"frame-running", "movie-task",    "movie-frame", "movie-popped",
                                         "title-idle",    "exit-focus",    "dialog-task", "dialog-idle",
                                         "yes-focus",     "dialog-popped", "fading",      "stopped"};
    return kNames[static_cast<int>(m_step)];
}

void Script::Fail(const std::string& why)
{
    Out(std::string("fail ") + StepName() + " " + why);
    m_failed = true;
    m_step = Step::Stopped;
    // The game is not needed any more; a game that will not close is ended by the watchdog.
    if (CGameFrame* frame = LiveFrame())
        PostMessageA(frame->GetHWND(), WM_CLOSE, 0, 0);
}

bool Script::ReadGameFile(const std::string& gamePath, std::vector<uint8_t>& bytes) const
{
    const std::string path = m_folder + gamePath;
    HANDLE file =
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const DWORD size = GetFileSize(file, nullptr);
    bytes.resize(size);
    DWORD read = 0;
    const BOOL ok = size == INVALID_FILE_SIZE ? FALSE : ReadFile(file, bytes.data(), size, &read, nullptr);
    CloseHandle(file);
    return ok && read == size;
}

// The title's and the exit question's button sets, found the way the game finds them.
bool Script::LoadLayouts(CGameFrame& frame)
{
    m_folder = frame.GetProgramFolder();
    const SettingsRecord& settings = frame.GetGameState()->settings;
    CIdxRead base(*frame.GetBaseTable());
    const char* depth = settings[SETTING_COLOR_DEPTH] == 32 ? "TEX32" : "TEX16";
    const char* titleTable = base.OpenSection(depth) ? base.GetStrFromKey("TITLE") : nullptr;
    const char* dialogTable = base.OpenSection(depth) ? base.GetStrFromKey("DIALOG") : nullptr;
    if (!titleTable || !dialogTable)
    {
        Fail(std::string("no TITLE or DIALOG table in ") + depth);
        return false;
    }
    const std::string titleTablePath = titleTable, dialogTablePath = dialogTable;

    CIdxRead title;
    const char* titleRat = nullptr;
    if (title.Open((m_folder + titleTablePath).c_str()) && title.OpenSection("TITLE"))
        titleRat = title.GetStrFromKey(settings[SETTING_TITLE_PICTURE] ? "TITLE" : "TINY");
    CIdxRead dialog;
    const char* dialogBase = nullptr;
    const char* dialogRat = nullptr;
    if (dialog.Open((m_folder + dialogTablePath).c_str()) && dialog.OpenSection("DIALOG"))
    {
        dialogBase = dialog.GetStrFromKey("FN_BASE");
        dialogRat = dialog.GetStrFromKey("exit");
    }
    if (!titleRat || !dialogBase || !dialogRat)
    {
        Fail("the title or dialog table names no button set");
        return false;
    }

    const gametest::FileReader read = [this](const std::string& path, std::vector<uint8_t>& bytes) {
        return ReadGameFile(path, bytes);
    };
    gametest::Layout titleLayout, dialogLayout;
    std::string why;
    if (!gametest::LoadLayout(read, titleRat, titleLayout, why) ||
        !gametest::LoadLayout(read, std::string(dialogBase) + dialogRat, dialogLayout, why) ||
        !gametest::ButtonBox(read, titleLayout, kTitleExitButton, m_exitBox, why) ||
        !gametest::ButtonBox(read, dialogLayout, kDialogYesButton, m_yesBox, why) ||
        !gametest::MovingAreas(read, titleLayout, m_moving, why) ||
        !gametest::MovingAreas(read, dialogLayout, m_moving, why))
    {
        Fail(why);
        return false;
    }
    Out(std::string("layout title ") + titleRat);
    Out("layout dialog " + dialogLayout.path);
    return true;
}

const TaskEntry* Script::Newest(CGameFrame& frame) const
{
    const CTaskStack* tasks = FrameView::Tasks(frame);
    return tasks && tasks->IsRunning() ? tasks->GetEntry(0) : nullptr;
}

size_t Script::TaskCount(CGameFrame& frame) const
{
    const CTaskStack* tasks = FrameView::Tasks(frame);
    return tasks ? tasks->GetCount() : 0;
}

bool Script::Settled(CGameFrame& frame)
{
    if (!PlatformTesting::ReadBackBuffer(frame.GetDevice(), m_now.argb, &m_now.width, &m_now.height))
        return false;
    const size_t draws = PlatformTesting::DrawPrimitiveCount(frame.GetDevice());
    if (m_last.argb.empty() || CountChanged(m_last, m_now, m_moving) != 0)
    {
        m_changed = !m_last.argb.empty();
        m_unchangedSince = Clock::now();
        m_drawsAtChange = draws;
    }
    std::swap(m_last, m_now);
    // The game went on drawing all the while: a stalled frame is not a settled one.
    return m_changed && MsSince(m_unchangedSince) >= kSettledMs && draws > m_drawsAtChange;
}

bool Script::ButtonChanged(CGameFrame& frame, const Shot& before, const gametest::Box& box)
{
    if (!PlatformTesting::ReadBackBuffer(frame.GetDevice(), m_now.argb, &m_now.width, &m_now.height))
        return false;
    std::vector<gametest::Box> skip = m_moving;
    skip.push_back({box.CenterX() - kCursorReach, box.CenterY() - kCursorReach, box.CenterX() + kCursorReach,
                    box.CenterY() + kCursorReach});
    return CountChanged(before, m_now, skip, &box) > 20;
}

// Down now, up on a later tick, as a hand would.
void Script::Click(HWND hwnd, const gametest::Box& box)
{
    if (!m_acted)
    {
        PlatformTesting::InjectMouseButton(hwnd, 0, true, box.CenterX(), box.CenterY());
        m_acted = true;
        m_actedAt = Clock::now();
    }
    else if (!m_released && MsSince(m_actedAt) >= 80)
    {
        PlatformTesting::InjectMouseButton(hwnd, 0, false, box.CenterX(), box.CenterY());
        m_released = true;
    }
}

void Script::Tick()
{
    if (m_step == Step::Stopped)
        return;
    CGameFrame* frame = LiveFrame();
    if (!frame)
        return;
    const HWND hwnd = frame->GetHWND();
    const TaskEntry* top = Newest(*frame);
    const double elapsed = MsSince(m_stepStart);

    switch (m_step)
    {
    case Step::FrameRunning:
        if (top && frame->GetDevice())
        {
            if (LoadLayouts(*frame))
                Reach(Step::MovieTask, "frame-running");
        }
        else if (elapsed > 30000 * kSlack)
            Fail("no task runs");
        break;
    case Step::MovieTask:
        if (top && top->id == kTaskMovie)
            Reach(Step::MovieFrame, "movie-task param=" + Hex(top->param));
        else if (elapsed > 10000 * kSlack)
            Fail("the movie task was not pushed; newest task " + std::to_string(top ? top->id : -1));
        break;
    case Step::MovieFrame:
    {
        std::vector<DWORD> argb;
        UINT width = 0, height = 0;
        if (PlatformTesting::ReadMovieFrame(hwnd, argb, &width, &height) && Brightness(argb) > 2)
            Reach(Step::MoviePopped, "movie-frame " + std::to_string(width) + "x" + std::to_string(height));
        else if (top && top->id != kTaskMovie)
            Fail("the movie task ended before a frame reached the window");
        else if (elapsed > 15000 * kSlack)
            Fail("no movie frame reached the window");
        break;
    }
    case Step::MoviePopped:
        if (top && top->id == kTaskTitle && TaskCount(*frame) == 1)
        {
            PlatformTesting::InjectMouseMove(hwnd, kRestX, kRestY);
            Reach(Step::TitleIdle, "movie-popped");
        }
        else if (elapsed > 20000 * kSlack)
            Fail("the movie task did not end");
        break;
    case Step::TitleIdle:
        if (Settled(*frame))
        {
            m_title = m_last;
            m_idleBrightness = Brightness(m_title.argb);
            if (m_idleBrightness < 4)
                Fail("the settled title is black");
            else if (!WritePpm(m_framePath, m_title))
                Fail("cannot write " + m_framePath);
            else
                Reach(Step::ExitFocus, "title-idle brightness=" + std::to_string(m_idleBrightness));
        }
        else if (elapsed > 15000 * kSlack)
            Fail("the title never settled");
        break;
    case Step::ExitFocus:
        if (!m_acted)
        {
            PlatformTesting::InjectMouseMove(hwnd, m_exitBox.CenterX(), m_exitBox.CenterY());
            m_acted = true;
        }
        else if (ButtonChanged(*frame, m_title, m_exitBox))
            Reach(Step::DialogTask, "exit-focus");
        else if (elapsed > 5000 * kSlack)
            Fail("the exit button did not take the focus");
        break;
    case Step::DialogTask:
        Click(hwnd, m_exitBox);
        if (top && top->id == kTaskDialog && top->param == kDialogKindExit && TaskCount(*frame) == 2)
            Reach(Step::DialogIdle, "dialog-task kind=" + std::to_string(top->param));
        else if (elapsed > 5000 * kSlack)
            Fail("the exit button opened no exit question; newest task " +
                 std::to_string(top ? top->id : -1));
        break;
    case Step::DialogIdle:
        if (Settled(*frame))
        {
            m_dialog = m_last;
            if (CountChanged(m_title, m_dialog, m_moving) < m_title.argb.size() / 10)
                Fail("the exit question changed little of the screen");
            else
                Reach(Step::YesFocus, "dialog-idle");
        }
        else if (elapsed > 10000 * kSlack)
            Fail("the exit question never settled");
        break;
    case Step::YesFocus:
        if (!m_acted)
        {
            PlatformTesting::InjectMouseMove(hwnd, m_yesBox.CenterX(), m_yesBox.CenterY());
            m_acted = true;
        }
        else if (ButtonChanged(*frame, m_dialog, m_yesBox))
            Reach(Step::DialogPopped, "yes-focus");
        else if (elapsed > 5000 * kSlack)
            Fail("the yes button did not take the focus");
        break;
    case Step::DialogPopped:
        Click(hwnd, m_yesBox);
        if (m_released && top && top->id == kTaskTitle && TaskCount(*frame) == 1)
            Reach(Step::Fading, "dialog-popped");
        else if (elapsed > 5000 * kSlack)
            Fail("the exit question did not end");
        break;
    case Step::Fading:
        // Confirmed: the title fades out, then the game closes by itself.
        if (PlatformTesting::ReadBackBuffer(frame->GetDevice(), m_now.argb, &m_now.width, &m_now.height))
            m_fadedBrightness = std::min(m_fadedBrightness, Brightness(m_now.argb));
        break;
    case Step::Stopped:
        break;
    }
}

Script* g_script = nullptr;
// At most one tick waits in the queue: the game's loop drains its queue before it draws, so ticks slower
// than their period must not pile up and starve the frames they watch.
std::atomic<bool> g_tickQueued{false};

LRESULT CALLBACK ScriptProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg != WM_SCRIPT_TICK)
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    if (g_script)
        g_script->Tick();
    g_tickQueued = false;
    return 0;
}

Clock::time_point g_started = Clock::now();

// The game's frame, timing its title: when the first title frame is drawn and the rate of the title's frames
// after its fade-in. The figures go to standard output at the end of the run.
class CTitleRateFrame : public CGameFrame
{
public:
    CTitleRateFrame() : CGameFrame(&GameTaskTable()) {}
    ~CTitleRateFrame() override
    {
        if (m_firstMs >= 0)
            Out("measure title-frame ms=" + std::to_string(static_cast<long>(m_firstMs)));
        if (m_rateFrames > 1 && m_lastMs > m_rateFromMs)
            Out("measure title-rate fps=" +
                std::to_string(1000.0 * (m_rateFrames - 1) / (m_lastMs - m_rateFromMs)) +
                " size=" + std::to_string(m_nClientWidth) + "x" + std::to_string(m_nClientHeight));
    }

protected:
    LONG OnScene() override
    {
        const LONG result = CGameFrame::OnScene();
        const TaskEntry* newest = m_pTasks ? m_pTasks->GetEntry(0) : nullptr;
        if (!newest || newest->id != kTaskTitle || newest->command == TASK_CMD_HIDDEN)
            return result;
        const double now = MsSince(g_started);
        if (m_firstMs < 0)
            m_firstMs = now;
        if (now - m_firstMs < kRateStartMs)
            return result;
        if (m_rateFrames++ == 0)
            m_rateFromMs = now;
        m_lastMs = now;
        return result;
    }

private:
    // The title's fade-in is over by then.
    static constexpr double kRateStartMs = 700;
    double m_firstMs = -1, m_rateFromMs = 0, m_lastMs = 0;
    long m_rateFrames = 0;
};

// As the game program runs its frame.
LONG RunFrame(HINSTANCE instance, const char* commandLine, void*)
{
    CSingletonRef<CTitleRateFrame> frame;
    if (!frame)
        return -1;
    tagD3DAppCreateState state;
    CGameFrame::FillCreateState(instance, commandLine, &state);
    LONG code = frame->Create(&state);
    if (code == 0)
        code = frame->Run();
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    g_started = Clock::now();
    if (argc < 2)
        return 92;
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = ScriptProc;
    wc.lpszClassName = "VQGameScript";
    if (!RegisterClassExA(&wc))
        return 93;
    // Never shown: it only takes the script's ticks on the main thread, inside the game's message loop.
    const HWND ticks =
        CreateWindowExA(0, "VQGameScript", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (!ticks)
        return 94;

    Script script(argv[1]);
    g_script = &script;
    std::atomic<bool> running{true};
    const Clock::time_point start = Clock::now();
    std::thread metronome([&] {
        while (running.load())
        {
            if (!g_tickQueued.exchange(true))
                PostMessageA(ticks, WM_SCRIPT_TICK, 0, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
            if (MsSince(start) > kWatchdogMs)
            {
                Out("fail watchdog the game did not end");
                _exit(95);
            }
        }
    });

    // A name of its own, so that runs side by side do not take each other for a second instance.
    const std::string instance = "VQGameChild-" + std::to_string(getpid());
    GameProgramOptions options;
    options.instanceName = instance.c_str();
    const int result = RunGameProgram(nullptr, "-window", RunFrame, nullptr, options);

    running = false;
    metronome.join();
    g_script = nullptr;
    DestroyWindow(ticks);
    if (!script.Finished() && !script.Failed())
        Out(std::string("fail ") + script.StepName() + " the game ended first");
    if (script.Finished())
        Out("stage closed faded=" + std::to_string(script.FadedBrightness()) +
            " idle=" + std::to_string(script.IdleBrightness()));
    Out("result=" + std::to_string(result));
    if (!script.Finished())
        return 96;
    return result == -1 ? 255 : result;
}
