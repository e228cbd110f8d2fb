// The game frame on a test data folder, run by the frame tests from a copy placed in that folder (the
// program folder is the executable's). A probe task stands in for the title. Modes:
//   start [no32]   Create ("-w"), then the frame's choices as key=value lines; no32: the device offers no
//                  32-bit textures
//   sounds         the virtual clock; after each button and key-frame sound message, how long sound played
//   depth          colour depth changes through ChangeScreenMode, the one the display cannot take included
//   run            Create and Run until the window closes (the test sends SIGTERM once "running" is out)
//   settings       the game's own tasks on a copy of the sample game: the title, its settings screen, the
//                  16-bit button and OK; the title's picture before and after, and the depth in force
// Every line goes to standard output at once.
#include "Orn2DGrp/CGTexObj.h"
#include "Orn2DGrp/CRatButtonGroup.h"
#include "OrnBase/CTimeCounter.h"
#include "OrnSnd/CDS.h"
#include "OrnSnd/OrnSndTesting.h"
#include "frame/CGameFrame.h"
#include "frame/state/GameState.h"
#include "frame/state/SaveData.h"
#include "platform/testing.h"
#include "program/GameTasks.h"
#include "screens/ConfigTask.h"
#include "screens/TitleTask.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void Out(const std::string& text)
{
    (void)!write(STDOUT_FILENO, text.data(), text.size());
}

template <typename... Args>
void Line(const char* format, Args... args)
{
    char line[1024];
    std::snprintf(line, sizeof line, format, args...);
    Out(std::string(line) + "\n");
}

class ProbeTask : public CTask
{
public:
    using CTask::CTask;

    LONG Init(TaskEntry* entry) override
    {
        entry->command = TASK_CMD_RUN;
        Out("task-init\n");
        return 0;
    }
    LONG OnUpdateFrame(float) override
    {
        if (!m_bUpdated)
            Out("running\n");
        m_bUpdated = true;
        return 0;
    }
    int OnClose() override
    {
        Out("close-asked\n");
        return -1;
    }

private:
    bool m_bUpdated = false;
};

const CTaskFactory& ProbeTasks()
{
    static const CTaskFactory tasks = [] {
        CTaskFactory factory;
        factory.Register(TASK_ID_TITLE, ConstructTask<ProbeTask>);
        return factory;
    }();
    return tasks;
}

class CProbeFrame : public CGameFrame
{
public:
    explicit CProbeFrame(const CTaskFactory* tasks = &ProbeTasks()) : CGameFrame(tasks) {}

    // One frame of the main loop on the virtual clock, its messages handled first.
    LONG Step(float seconds)
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        PlatformTesting::AdvanceVirtualClock(seconds);
        return OnUpdateFrame(seconds);
    }
    TaskEntry* Newest() const { return GetTaskStack()->GetEntry(0); }

    const tagD3DAppCreateState& Record() const { return m_CreateState; }
    bool IsReady() const { return (m_dwState & STATE_READY) != 0; }
    void SendToWindow(UINT msg, WPARAM wParam, LPARAM lParam) { SendMessageA(msg, wParam, lParam); }
};

// The 2D library's global transform, as every textured object is drawn with it.
struct GlobalTransform : CGTexObj
{
    static D3DXMATRIX Get() { return ms_mGlobal; }
};

LONG CreateFrame(CProbeFrame& frame)
{
    tagD3DAppCreateState state;
    char commandLine[] = "-w";
    CGameFrame::FillCreateState(nullptr, commandLine, &state);
    const LONG created = frame.Create(&state);
    Line("create=0x%08x", static_cast<unsigned>(created));
    return created;
}

int32_t SavedDepth(const CGameFrame& frame)
{
    SettingsRecord saved;
    saved[SETTING_COLOR_DEPTH] = 0;
    return LoadSettingsFile(frame.GetSettingsPath().c_str(), &saved) == 0 ? saved[SETTING_COLOR_DEPTH] : -1;
}

int Start(bool no32)
{
    if (no32)
        PlatformTesting::SetSupportedTextureFormats({D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5, D3DFMT_R5G6B5});
    CProbeFrame frame;
    if (CreateFrame(frame) != 0)
        return 0;
    RECT client{};
    frame.GetClientRect(&client);
    const D3DXMATRIX transform = GlobalTransform::Get();
    const SettingsRecord& settings = frame.GetGameState()->settings;
    Line("client=%dx%d", static_cast<int>(client.right - client.left),
         static_cast<int>(client.bottom - client.top));
    Line("transform=%.6f,%.6f,%.6f", static_cast<double>(transform._11), static_cast<double>(transform._22),
         static_cast<double>(transform._33));
    Line("multisample=%d", static_cast<int>(frame.Record().MultiSampleType));
    Line("interval=%u", static_cast<unsigned>(frame.Record().dwIntervalEvents));
    Line("timer=%u", static_cast<unsigned>(CTimeCounter::ms_DefaultType));
    Line("depth=%d", static_cast<int>(settings[SETTING_COLOR_DEPTH]));
    Line("voice-off=%d", static_cast<int>(settings[SETTING_VOICE_OFF]));
    Line("heroines=%u", static_cast<unsigned>(frame.GetGameState()->story.heroines.size()));
    Line("task=%d", frame.GetTaskStack()->GetEntry(0) ? frame.GetTaskStack()->GetEntry(0)->id : 0);
    Line("settings=%s", frame.GetSettingsPath().c_str());
    Line("save=0x%08x", static_cast<unsigned>(frame.SaveSettings()));
    return 0;
}

// Output frames louder than the noise floor since the last call.
class SoundMeter
{
public:
    explicit SoundMeter(DWORD rate) : m_rate(rate) {}

    // Lets the sound worker run for `seconds` of virtual time and returns the milliseconds of sound.
    int Measure(HWND window, double seconds)
    {
        constexpr double kPass = 0.008;
        size_t frames = 0;
        for (double t = 0; t < seconds; t += kPass)
        {
            const uint64_t before = OrnSndTesting::WorkerPasses();
            PlatformTesting::AdvanceVirtualClock(kPass);
            if (!OrnSndTesting::WaitForWorkerPass(before, 10000))
                return -1;
            frames += static_cast<size_t>(kPass * m_rate);
            MSG msg;
            while (PeekMessageA(&msg, window, WM_DS_WAVEEND, WM_DS_WAVEEND, PM_REMOVE))
            {}
        }
        std::vector<short> out(frames * 2);
        PlatformTesting::PullSoundOutput(out.data(), frames);
        size_t loud = 0;
        for (size_t i = 0; i < frames; ++i)
            if (std::abs(int(out[2 * i])) > 100)
                ++loud;
        return static_cast<int>(loud * 1000 / m_rate);
    }

private:
    DWORD m_rate;
};

int Sounds()
{
    PlatformTesting::UseVirtualClock(true);
    int code = 0;
    {
        CProbeFrame frame;
        if (CreateFrame(frame) != 0)
            return 0;
        SoundMeter meter(frame.GetSound()->GetDefaultFrequency());
        HWND window = frame.GetHWND();
        meter.Measure(window, 0.1);
        struct Case
        {
            const char* name;
            UINT msg;
            WPARAM wParam;
            LPARAM lParam;
        };
        const Case cases[] = {
            {"focus", WM_RAT_BUTTON_SOUND, 0, 0},  {"decide", WM_RAT_BUTTON_SOUND, 1, 1},
            {"cancel", WM_RAT_BUTTON_SOUND, 1, 0}, {"focus-any-l", WM_RAT_BUTTON_SOUND, 0, 5},
            {"key-frame-2", WM_RAT_SOUND, 2, 0},   {"key-frame-9", WM_RAT_SOUND, 9, 0},
        };
        for (const Case& c : cases)
        {
            frame.SendToWindow(c.msg, c.wParam, c.lParam);
            Line("sound %s %d", c.name, meter.Measure(window, 0.5));
        }
        frame.GetGameState()->settings[SETTING_SE_OFF] = 1;
        for (const Case& c : cases)
        {
            frame.SendToWindow(c.msg, c.wParam, c.lParam);
            Line("off %s %d", c.name, meter.Measure(window, 0.5));
        }
    }
    PlatformTesting::UseVirtualClock(false);
    return code;
}

int Depth()
{
    CProbeFrame frame;
    if (CreateFrame(frame) != 0)
        return 0;
    SettingsRecord& settings = frame.GetGameState()->settings;
    auto change = [&](const char* name, int32_t depth, int32_t seVolume) {
        int32_t head[SETTING_HEAD_COUNT];
        std::memcpy(head, settings.anValue, sizeof head);
        head[SETTING_COLOR_DEPTH] = depth;
        head[SETTING_SE_VOLUME] = seVolume;
        const LONG result = frame.ChangeScreenMode(head);
        SettingsRecord saved;
        const bool loaded = LoadSettingsFile(frame.GetSettingsPath().c_str(), &saved) == 0;
        Line("%s result=0x%08x depth=%d record=%u ready=%d saved-depth=%d saved-se=%d", name,
             static_cast<unsigned>(result), static_cast<int>(settings[SETTING_COLOR_DEPTH]),
             static_cast<unsigned>(frame.Record().dwColorBits), frame.IsReady() ? 1 : 0,
             loaded ? static_cast<int>(saved[SETTING_COLOR_DEPTH]) : -1,
             loaded ? static_cast<int>(saved[SETTING_SE_VOLUME]) : -1);
    };
    change("volume", 32, 1000);
    change("to16", 16, 1100);
    change("to24", 24, 1200);
    change("to32", 32, 1300);
    Line("saved-at-end=%d", static_cast<int>(SavedDepth(frame)));
    return 0;
}

// The title pushes the settings screen; 16 bits and OK there reset the device, and the title comes back
// built from the 16-bit pictures.
int Settings()
{
    PlatformTesting::UseVirtualClock(true);
    {
        CProbeFrame frame(&GameTaskTable());
        if (CreateFrame(frame) != 0)
            return 0;
        constexpr float kStep = 0.05f;
        // Frames until the condition holds, at most `seconds`.
        const auto until = [&](const char* what, double seconds, const auto& condition) {
            for (double t = 0; t < seconds; t += kStep)
            {
                if (condition())
                    return true;
                if (const LONG result = frame.Step(kStep))
                {
                    Line("fail=%s step 0x%08x", what, static_cast<unsigned>(result));
                    return false;
                }
            }
            Line("fail=%s", what);
            return false;
        };
        const auto title = [&]() -> CTitleTask* {
            TaskEntry* newest = frame.Newest();
            return newest && newest->id == TASK_ID_TITLE ? dynamic_cast<CTitleTask*>(newest->task) : nullptr;
        };
        const auto config = [&]() -> CConfigTask* {
            TaskEntry* newest = frame.Newest();
            return newest && newest->id == TASK_ID_CONFIG ? dynamic_cast<CConfigTask*>(newest->task)
                                                          : nullptr;
        };
        const auto picture = [&]() { return static_cast<CGObj*>(title()->GetPicture())->GetName(); };
        // The title without its logo.
        frame.GetTaskRequest() = TaskRequest{TASK_ID_TITLE, TASK_MODE_REPLACE, TASK_CMD_INIT, 1};
        if (!until("title", 5, [&] { return title() && (title()->GetFlags() & CTitleTask::TITLE_SHOWN); }))
            return 0;
        const std::string before = picture();
        Line("title-before=%s", before.c_str());
        // The fade-in ends; the title's buttons take input from then on.
        for (int i = 0; i < 40; ++i)
            frame.Step(kStep);
        PostMessageA(frame.GetHWND(), WM_RAT_BUTTON, CTitleTask::TITLE_SETTINGS,
                     LPARAM(title()->GetPicture()));
        if (!until("settings", 5, [&] { return config() != nullptr; }))
            return 0;
        for (int i = 0; i < 40; ++i)
            frame.Step(kStep);
        const HGOBJ rat = config()->GetButtons();
        Line("settings-depth=%d", static_cast<int>(config()->GetWorkingCopy()[SETTING_COLOR_DEPTH]));
        PostMessageA(frame.GetHWND(), WM_RAT_BUTTON, 18, LPARAM(rat));
        PostMessageA(frame.GetHWND(), WM_RAT_BUTTON, CConfigTask::CONFIG_OK, LPARAM(rat));
        const auto rebuilt = [&] {
            return title() && (title()->GetFlags() & CTitleTask::TITLE_SHOWN) && before != picture();
        };
        if (!until("title-again", 10, rebuilt))
            return 0;
        Line("title-after=%s", picture());
        Line("depth=%d record=%u saved-depth=%d tasks=%u",
             static_cast<int>(frame.GetGameState()->settings[SETTING_COLOR_DEPTH]),
             static_cast<unsigned>(frame.Record().dwColorBits), static_cast<int>(SavedDepth(frame)),
             static_cast<unsigned>(frame.GetTaskStack()->GetCount()));
    }
    PlatformTesting::UseVirtualClock(false);
    return 0;
}

int Run()
{
    CProbeFrame frame;
    if (CreateFrame(frame) != 0)
        return 0;
    const LONG result = frame.Run();
    Line("run=0x%08x", static_cast<unsigned>(result));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "start")
        return Start(argc > 2 && std::strcmp(argv[2], "no32") == 0);
    if (mode == "sounds")
        return Sounds();
    if (mode == "depth")
        return Depth();
    if (mode == "run")
        return Run();
    if (mode == "settings")
        return Settings();
    return 92;
}
