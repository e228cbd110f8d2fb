// The adventure task at 640 x 480 on a written story folder: the frame rate while a talk page types out over
// a background with two faces (the update, the scene and the present of each frame; pages loop, a click
// starts the next when one is typed out), and the time from a scene's `\Exit(` to the first frame of the
// next scene (the leaving fades, the new task's set-up and its scene change), as frames of 1/60 s of game
// time run as fast as the machine allows.
#include "adventure/AdvTask.h"
#include "frame/DetachedScreen.h"
#include "frame/state/GameState.h"

#include "BenchWindow.h"
#include "OrnBase/CIdxRead.h"
#include "OrnBase/CLog.h"
#include "datakit/ByteWriter.h"
#include "datakit/IdxWriter.h"
#include "datakit/ImageWriter.h"
#include "platform/testing.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// The task is set up for a 640 x 480 window; the bench window and every full-screen picture below
// use the same size.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
// Each Frame advances the virtual clock by this much, so game time moves one sixtieth of a second
// per frame however fast the machine runs.
constexpr float kFrameSeconds = 1.f / 60.f;

// Three lines of the first scene, in code page 932.
const char* const kPage[] = {
    "\x8E\xB5\x8C\x8E\x81\x42\x8B\x4F\x93\xB9\x83\x58\x83\x65\x81\x5B\x83\x56\x83\x87\x83\x93\x82\xA9\x82\xE7"
    "\x8D\x7E\x82\xE8\x82\xC4\x82\xAB\x82\xC4\x81\x41\x8E\x4F\x93\xFA\x96\xDA\x82\xCC\x92\xA9\x81\x42",
    "\x90\xAF\x8C\xA9\x83\x96\x8B\x75\x8A\xEE\x92\x6E\x82\xCC\x91\xE6\x8E\x4F\x83\x68\x83\x62\x83\x4E\x82\xC9"
    "\x82\xCD\x81\x41\x92\xAA\x82\xCC\x93\xF5\x82\xA2\x82\xC6\x96\xFB\x82\xCC\x93\xF5\x82\xA2\x82\xAA\x81"
    "\x41",
    "\x82\xA2\x82\xC2\x82\xE0\x8F\xAD\x82\xB5\x82\xBE\x82\xAF\x8D\xAC\x82\xB6\x82\xC1\x82\xC4\x82\xA2\x82\xE9"
    "\x81\x42",
};

// A story folder in /tmp that goes at exit, and the frame as the adventure sees it: the bench's window and
// device, the virtual clock, the frame's pending request.
struct Story final : public CDetachedScreen
{
    // The game state is owned here and lent to the base class through m_pState, so it lives as
    // long as the story.
    std::unique_ptr<GameState> state = std::make_unique<GameState>();
    BenchDevice bench;
    // Stays false if the folder, the data, the table or the device cannot be made; both benches
    // then skip with an error.
    bool ready = false;

    Story()
    {
        m_pState = state.get();
        char pattern[] = "/tmp/vqadvbench-XXXXXX";
        // On failure m_folder stays empty, so the destructor removes nothing and ready stays
        // false.
        if (!mkdtemp(pattern))
            return;
        m_folder = std::string(pattern) + "/";
        std::filesystem::create_directories(m_folder + "scn");
        std::filesystem::create_directories(m_folder + "grp");
        // The clock goes virtual before the task exists, so the task never sees wall time.
        PlatformTesting::UseVirtualClock(true);
        // The && chain stops at the first failure: base.tbl is opened only after every file is
        // written, and the window is made only if that open succeeds.
        ready = WriteData() && m_base.Open((m_folder + "base.tbl").c_str()) &&
                bench.Create("AdvScreenBench", kWidth, kHeight, false);
        m_hWnd = bench.hwnd;
        m_pDevice = bench.device;
        // Sound of all three kinds is off, so the benches time drawing and script work and no
        // audio.
        state->settings[SETTING_COLOR_DEPTH] = 32;
        state->settings[SETTING_SCREEN_EFFECTS] = 1;
        state->settings[SETTING_TEXT_WAIT] = 2;
        state->settings[SETTING_BGM_OFF] = 1;
        state->settings[SETTING_SE_OFF] = 1;
        state->settings[SETTING_VOICE_OFF] = 1;
    }
    ~Story()
    {
        std::error_code ignored;
        // An empty folder means mkdtemp failed and nothing was made.
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder, ignored);
    }

    bool WriteTable(const char* name, const datakit::IdxTable& table) const
    {
        const std::string text = datakit::WriteIdxText(table);
        return datakit::WriteFile(m_folder + name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    bool WritePicture(const std::string& name, int x, int y, int w, int h, DWORD argb) const
    {
        datakit::Picture p = datakit::SolidPicture(w, h, argb);
        // A little texture, so that the pictures are not flat colour pages.
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col)
                if (((row / 8) + (col / 8)) % 2)
                    p.argb[static_cast<size_t>(row) * w + col] ^= 0x00202020;
        // The picture's own position goes into the image, e.g. the face at 280,120 and the talk
        // window at 0,340.
        p.x = x;
        p.y = y;
        return datakit::WriteFile(m_folder + "grp/" + name, datakit::WriteImage(datakit::ImageKind::T32, p));
    }

    // Scenario 1 loops over one talk page with two faces; scenario 2 leaves for scenario 3, which opens the
    // next scene.
    bool WriteData()
    {
        std::string script = "ID MAIN\r\n:TALK\r\n";
        // Each offset is the byte count of the script written so far, so it points at the line
        // after its label; "ID MAIN\r\n:TALK\r\n" is 7 + 2 + 5 + 2 = 16 bytes, so TALK is 16.
        const size_t talk = script.size();
        script += "\\SceneChg(0,1,0,0,1,0,2)\r\n\\Speaker(1)\r\n:AGAIN\r\n";
        const size_t again = script.size();
        for (const char* line : kPage)
            script += std::string(line) + "\r\n";
        // The jump back to AGAIN skips the scene change and speaker lines, so scenario 1 types the
        // same three lines forever.
        script += "@\r\n>AGAIN\r\n:LEAVE\r\n";
        const size_t leave = script.size();
        // Sets w101 before \Exit(0), so the leaving task ends with a replacing request.
        script += "\\SceneChg(0,1,0,0,1,0,2)\r\nw101 = 3\r\n\\Exit(0)\r\n:NEXT\r\n";
        const size_t next = script.size();
        script +=
            "\\SceneChg(0,2,0,0,2,0,1)\r\n\\Speaker(1)\r\n" + std::string(kPage[0]) + "\r\n@\r\n>NEXT\r\n";
        if (!datakit::WriteFile(m_folder + "scn/MAIN.scn",
                                std::vector<uint8_t>(script.begin(), script.end())))
            return false;

        datakit::IdxTable b;
        b.Section("BASE").lines = {
            {"SCE_ID", "sce.tbl"}, {"SCE_OFFSET", "ofs.tbl"}, {"ADV_SYS", "sys.tbl"}, {"ADV_SND", "snd.tbl"},
            {"SCENARIO", "scn\\"}, {"BGM", "bgm\\"},          {"VOICE", "voice\\"},   {"SE", "se\\"}};
        b.Section("TEX32").lines = {
            {"ADV", "adv.tbl"}, {"FACE", "face.tbl"}, {"BG", "bg.tbl"}, {"RAT", "rat.tbl"}};
        datakit::IdxTable sce;
        sce.Section("ID_0001").lines = {{"FILENAME", "MAIN.scn"}, {"CODE", "TALK"}};
        sce.Section("ID_0002").lines = {{"FILENAME", "MAIN.scn"}, {"CODE", "LEAVE"}};
        sce.Section("ID_0003").lines = {{"FILENAME", "MAIN.scn"}, {"CODE", "NEXT"}};
        datakit::IdxTable offsets;
        // These offsets must match the script just written; changing the script text without
        // rebuilding them would send the labels to the wrong bytes.
        offsets.Section("MAIN").lines = {{"TALK", std::to_string(talk)},
                                         {"AGAIN", std::to_string(again)},
                                         {"LEAVE", std::to_string(leave)},
                                         {"NEXT", std::to_string(next)}};
        datakit::IdxTable sys;
        // Speaker 1, set by each \Speaker(1) in the script.
        sys.Section("SPEAKER").lines = {{"001", "\x97\x79"}};
        datakit::IdxTable snd;
        snd.Section("ADV_BGM").lines = {{"#1", "calm.wav"}};
        snd.Section("ADV_SE").lines = {{"#5", "page.wav"}, {"#7", "select.wav"}};
        datakit::IdxTable adv;
        adv.Section("ADV").lines = {{"PATH", "grp\\"},           {"TALK_WIN", "talkwin.t32"},
                                    {"FACE_WIN", "facewin.t32"}, {"TELOP_WIN", "telop.t32"},
                                    {"BS_WIN", "bswin.t32"},     {"PLACE_WIN", "placewin.t32"}};
        datakit::IdxTable face;
        face.Section("FACE").lines = {{"PATH", "grp\\"}, {"001", "face1.t32"}, {"002", "face2.t32"}};
        datakit::IdxTable bg;
        bg.Section("BG").lines = {{"PATH", "grp\\"}, {"001", "bg1.t32"}, {"002", "bg2.t32"}};
        datakit::IdxTable rat;
        rat.Section("ADV_RAT").lines = {{"PATH", "grp\\"}};
        return WriteTable("base.tbl", b) && WriteTable("sce.tbl", sce) && WriteTable("ofs.tbl", offsets) &&
               WriteTable("sys.tbl", sys) && WriteTable("snd.tbl", snd) && WriteTable("adv.tbl", adv) &&
               WriteTable("face.tbl", face) && WriteTable("bg.tbl", bg) && WriteTable("rat.tbl", rat) &&
               WritePicture("bg1.t32", 0, 0, 640, 480, 0xFF2040A0) &&
               WritePicture("bg2.t32", 0, 0, 640, 480, 0xFFA06020) &&
               WritePicture("face1.t32", 280, 120, 200, 360, 0xFF20C020) &&
               WritePicture("face2.t32", 280, 120, 200, 360, 0xFFC0C020) &&
               WritePicture("talkwin.t32", 0, 340, 640, 140, 0xC0182858) &&
               WritePicture("facewin.t32", 16, 350, 112, 112, 0xFF404060) &&
               WritePicture("telop.t32", 0, 0, 640, 480, 0xC0000000) &&
               WritePicture("bswin.t32", 0, 0, 640, 480, 0xE0101010) &&
               WritePicture("placewin.t32", 0, 0, 160, 32, 0xFF303030);
    }
};

Story& Data()
{
    // A function-local static, so both benchmarks share one folder and device, built on first use
    // and torn down at program exit.
    static Story story;
    return story;
}

// The dispatcher's part for one adventure task: a replacing request makes a new task at the next frame.
struct Runner
{
    explicit Runner(Story& s) : story(s) {}

    Story& story;
    // Owns the current task; replaced whole when a request is served.
    std::unique_ptr<CAdvTask> task;
    TaskEntry entry{};

    LONG Make(int32_t scenario)
    {
        // The old task is destroyed before the new one is built, so two tasks never hold the frame
        // at once.
        task.reset();
        story.state->story.state.nEvent = scenario;
        // Clearing the request keeps Frame from serving it again on the next frame.
        story.m_request = TaskRequest{};
        entry = TaskEntry{TASK_ID_ADV, TASK_MODE_REPLACE, TASK_CMD_INIT, 0, nullptr};
        task = std::make_unique<CAdvTask>(nullptr, &story);
        // The entry points at the task only after the task exists; Init then gets both.
        entry.task = task.get();
        return task->Init(&entry);
    }

    // One frame: a pending replacing request served, the update, the messages of the window, the scene and
    // the present.
    LONG Frame()
    {
        // A pending request is served before the clock moves, so the new task's set-up counts
        // within the frame that makes it; a failing Init ends the frame with its code.
        if (story.m_request.id == TASK_ID_ADV)
        {
            if (LONG result = Make(story.state->story.state.nEvent))
                return result;
        }
        PlatformTesting::AdvanceVirtualClock(kFrameSeconds);
        LONG result = task->OnUpdateFrame(kFrameSeconds);
        MSG msg;
        // Drains the whole queue each frame; only messages at or above WM_USER reach the task, the
        // rest are dropped.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            if (msg.message >= WM_USER)
                task->OnUser(msg.message, msg.wParam, msg.lParam);
        task->OnIntervalEvent(0);
        IDirect3DDevice8* device = story.bench.device;
        // Cleared to opaque black, so each frame draws from scratch.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
        device->BeginScene();
        task->OnScene();
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
        return result;
    }

    bool Waiting() const
    {
        // Talk mode at sub-state 3 is what the typing bench counts as a typed-out page waiting for
        // a click.
        return task->Draw().GetMode() == ESK_MODE_TALK && task->Draw().GetSubState() == 3;
    }
    void Click()
    {
        // A press and a release at the same point, given in that order, make one click.
        task->OnLButtonDown(0, POINT{10, 10});
        task->OnLButtonUp(0, POINT{10, 10});
    }
};

// Filled by the reporter and the benchmarks, printed by main after all runs.
double g_typingFps = 0;
double g_framesPerPage = 0;
double g_leaveMs = 0;
double g_leaveFrames = 0;
double g_loadMs = 0;

void BM_TalkPageTyping(benchmark::State& state)
{
    Story& story = Data();
    if (!story.ready)
    {
        state.SkipWithError("no story folder or device");
        return;
    }
    Runner runner(story);
    if (runner.Make(1) != 0)
    {
        state.SkipWithError("the adventure does not start");
        return;
    }
    // Until the first page types.
    for (int i = 0; i < 600 && runner.task->Draw().GetMode() != ESK_MODE_TALK; ++i)
        runner.Frame();
    int64_t pages = 0;
    for (auto _ : state)
    {
        if (runner.Frame() != 0)
        {
            state.SkipWithError("the adventure ended");
            break;
        }
        // Each waiting page is counted once, since the click moves it on before the next frame.
        if (runner.Waiting())
        {
            ++pages;
            runner.Click();
        }
    }
    std::vector<DWORD> pixels;
    PlatformTesting::ReadBackBuffer(story.bench.device, pixels, nullptr, nullptr); // the last frame done
    // kIsRate divides the iteration count by the elapsed real time, giving frames per second.
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["pages"] = static_cast<double>(pages);
    // With no page typed out the value stays 0, which main reports separately.
    if (pages > 0)
        g_framesPerPage = static_cast<double>(state.iterations()) / static_cast<double>(pages);
}

void BM_ExitToNextScene(benchmark::State& state)
{
    Story& story = Data();
    if (!story.ready)
    {
        state.SkipWithError("no story folder or device");
        return;
    }
    Runner runner(story);
    double frames = 0;
    double loadMs = 0;
    for (auto _ : state)
    {
        // The new task and its frames up to the leaving mode are set up outside the timing.
        state.PauseTiming();
        if (runner.Make(2) != 0)
        {
            state.SkipWithError("the adventure does not start");
            break;
        }
        for (int i = 0; i < 600 && runner.task->Draw().GetMode() != ESK_MODE_LEAVE; ++i)
            runner.Frame();
        state.ResumeTiming();
        // From the frame after the one that read `\Exit(` until the new scene's background is shown.
        int count = 0;
        for (; count < 600; ++count)
        {
            // Read before the frame, since Frame clears the request when it serves it.
            const bool replacing = story.m_request.id == TASK_ID_ADV;
            const auto t0 = std::chrono::steady_clock::now();
            if (runner.Frame() != 0)
                break;
            // Only the frame that built the new task adds to loadMs.
            if (replacing)
                loadMs +=
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            const Esk_Draw& draw = runner.task->Draw();
            // The new scene is shown once background 2 is up and the scene change is over.
            if (draw.GetBackgroundNumber() == 2 && draw.GetMode() != ESK_MODE_SCENE)
                break;
        }
        // count is the index of the frame that broke the loop; adding 1 counts that frame too.
        frames += count + 1;
    }
    // At least 1, so a run skipped before any iteration does not divide by zero.
    const double runs = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["frames"] = frames / runs;
    state.counters["new_task_frame_ms"] = loadMs / runs;
    g_leaveFrames = frames / runs;
    g_loadMs = loadMs / runs;
}

class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
        {
            // Only plain iterations that finished are summarised; errored runs and aggregates are
            // passed through untouched.
            if (run.error_occurred || run.iterations == 0 || run.run_type != Run::RT_Iteration)
                continue;
            const std::string name = run.run_name.function_name;
            if (name == "BM_TalkPageTyping")
                g_typingFps = std::max(g_typingFps, static_cast<double>(run.counters.at("fps")));
            else if (name == "BM_ExitToNextScene")
            {
                // Accumulated real time is in seconds; for example 2.4 s over 40 iterations gives
                // 2.4 * 1000 / 40 = 60 ms.
                const double ms = run.real_accumulated_time * 1000.0 / static_cast<double>(run.iterations);
                // Zero marks no value yet; after that the fastest run is kept.
                g_leaveMs = g_leaveMs == 0 ? ms : std::min(g_leaveMs, ms);
            }
        }
        // The console output still shows every run as usual.
        ConsoleReporter::ReportRuns(runs);
    }
};

// Real time, since frames include presents that wait on the device rather than on this thread's
// CPU.
BENCHMARK(BM_TalkPageTyping)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ExitToNextScene)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    // The custom reporter fills the globals while the runs are printed.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("talk page typing with two faces over a background at 640 x 480: %.0f frames per second",
                g_typingFps);
    // A slow run may end inside the first page.
    if (g_framesPerPage > 0)
        std::printf(" (%.0f frames of 1/60 s a page)\n", g_framesPerPage);
    else
        std::printf(" (no page typed out within the run)\n");
    std::printf("from \\Exit( to the first frame of the next scene: %.1f ms of work over %.0f frames of "
                "1/60 s (%.0f ms of game time; the new task's first frame %.1f ms)\n",
                g_leaveMs, g_leaveFrames, g_leaveFrames * 1000.0 / 60.0, g_loadMs);
    return 0;
}
