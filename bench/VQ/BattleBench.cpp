// The sample battle at 640 x 480 on the software renderer: the time from the first load call to the loaded
// world and then to its first rendered frame, and the frame rate of the running stage (the world's update,
// its render and the 2D pass, presented). The stage comes from the sample game folder (VQ_GAME_DIR or the
// build's game/; the map table named by VQ_BATTLE_MAP, else the first mp*.tbl of the base table's map
// folder). llvmpipe reads its thread count once per process, so the program runs itself once more with
// LP_NUM_THREADS=2 and both sets of figures are printed.
#include "battle/world/SlgWorld.h"
#include "battle/world/load/SlgLoad.h"

#include "BenchWindow.h"
#include "CGMan.h"
#include "CIdxRead.h"
#include "CMObjMgr.h"
#include "CMScene.h"
#include "platform/testing.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr float kFrameSeconds = 1.f / 60.f;
// More load calls than the sample stage takes slices: a loader that never finishes fails the run.
constexpr int kMaxLoadCalls = 100000;

std::string GameDir()
{
    if (const char* dir = std::getenv("VQ_GAME_DIR"))
        return std::string(dir) + "/";
    return VQ_BENCH_GAME_DIR;
}

// The base table's battle files, as the battle task hands them over, and its map folder for 32-bit colour.
bool ReadSlgSection(const std::string& game, SlgLoadSetup& setup, std::string& mapFolder)
{
    CIdxRead base;
    if (base.Open((game + "dat/vq_base.tbl").c_str()) == 0 || !base.OpenSection("SLG"))
        return false;
    static const char* const keys[SLGFILE_COUNT] = {"FILES_16", "FILES_32", "SE_COTBL",
                                                    "SE_TBL",   "EF_COTBL", "SPAPARAM"};
    for (int i = 0; i < SLGFILE_COUNT; ++i)
        if (!base.GetStrFromKey(keys[i], setup.szFiles[i], sizeof setup.szFiles[i]))
            return false;
    const char* folder = base.GetStrFromKey("PATH32");
    if (folder == nullptr)
        return false;
    mapFolder = folder;
    return true;
}

// The map table relative to the game folder: VQ_BATTLE_MAP, else the first mp*.tbl of the map folder.
std::string MapTable(const std::string& game, const std::string& folder)
{
    if (const char* map = std::getenv("VQ_BATTLE_MAP"))
        return folder + map;
    std::string local = folder;
    std::replace(local.begin(), local.end(), '\\', '/');
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(game + local, ignored))
    {
        const std::string name = entry.path().filename().string();
        if (name.size() > 6 && name.compare(0, 2, "mp") == 0 && name.compare(name.size() - 4, 4, ".tbl") == 0)
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names.empty() ? std::string() : folder + names.front();
}

struct Machine
{
    BenchDevice bench;
    std::string game;
    std::string map;
    SlgLoadSetup files; // the six file names
    bool ready = false;
    std::string why;

    Machine()
    {
        game = GameDir();
        std::string folder;
        if (!ReadSlgSection(game, files, folder))
            why = "the base table in " + game + " has no usable SLG section";
        else if ((map = MapTable(game, folder)).empty())
            why = "no map table in " + game + folder + " (set VQ_BATTLE_MAP)";
        else if (!bench.Create("BattleBench", kWidth, kHeight, true))
            why = "no device";
        else
            ready = true;
    }
};

Machine& TheMachine()
{
    static Machine machine;
    return machine;
}

// A battle's managers and world on the bench's device, as the battle task makes them.
struct Battle
{
    explicit Battle(Machine& m) : machine(m), scene(mgr), bgScene(mgr) {}
    ~Battle()
    {
        SlgStopLoad(world);
        world.Release(0);
    }

    bool Prepare()
    {
        IDirect3DDevice8* device = machine.bench.device;
        if (mgr.Init(device) != 0 || gman.Init(machine.bench.hwnd, device, 4096) != 0)
            return false;
        SlgLoadSetup& s = world.m_setup;
        s.pDevice = device;
        s.pGMan = &gman;
        s.pObjMgr = &mgr;
        s.pScene = &scene;
        s.pBgScene = &bgScene;
        s.hWnd = machine.bench.hwnd;
        std::snprintf(s.szDataRoot, sizeof s.szDataRoot, "%s", machine.game.c_str());
        s.nColorDepth = 32;
        s.nDetail = 2;
        for (int i = 0; i < SLG_SETUP_HEROINES; ++i)
            s.heroineFirst[i] = 10;
        std::memcpy(s.szFiles, machine.files.szFiles, sizeof s.szFiles);
        std::snprintf(world.m_szMapTable, sizeof world.m_szMapTable, "%s%s", machine.game.c_str(),
                      machine.map.c_str());
        return true;
    }

    // Load calls until the world is loaded; false when it fails.
    bool Load()
    {
        for (int call = 0; call < kMaxLoadCalls; ++call)
        {
            if (SlgLoad(world) != 0 || world.m_nLoadPhase == SLGLOAD_FAILED)
                return false;
            if (world.m_bLoaded && world.m_pLoader == nullptr)
            {
                // As the battle task at the end of its fade-in: the models take the device.
                mgr.ValidateDevice(machine.bench.device);
                world.m_bSkipRender = 0;
                world.m_bInputBlocked = 0;
                return true;
            }
        }
        return false;
    }

    // pixels: the frame as it is presented, read before the present.
    void Frame(std::vector<DWORD>* pixels = nullptr)
    {
        world.Update(kFrameSeconds);
        gman.UpdateObjects(static_cast<DWORD>(kFrameSeconds * 1000.f));
        IDirect3DDevice8* device = machine.bench.device;
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
        device->BeginScene();
        world.Render();
        gman.Render();
        world.RenderAfter2D();
        device->EndScene();
        if (pixels)
            PlatformTesting::ReadBackBuffer(device, *pixels, nullptr, nullptr);
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }

    Machine& machine;
    CMObjMgr mgr;
    CMScene scene;
    CMScene bgScene;
    CGMan gman;
    CSlgWorld world;
};

double g_loadMs = 0;
double g_firstFrameMs = 0;
double g_fps = 0;
int g_objects = 0;
double g_lit = 0;

void BM_LoadSampleStage(benchmark::State& state)
{
    Machine& machine = TheMachine();
    if (!machine.ready)
    {
        state.SkipWithError(machine.why.c_str());
        return;
    }
    double loadMs = 0, frameMs = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto battle = std::make_unique<Battle>(machine);
        if (!battle->Prepare())
        {
            state.SkipWithError("the battle's managers cannot be made");
            break;
        }
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        if (!battle->Load())
        {
            state.SkipWithError("the sample stage does not load (see the log)");
            break;
        }
        const auto t1 = std::chrono::steady_clock::now();
        // The frame is done once its pixels can be read.
        std::vector<DWORD> pixels;
        battle->Frame(&pixels);
        const auto t2 = std::chrono::steady_clock::now();
        // What was loaded, so that a stage that loads empty does not pass for a fast one.
        g_objects = 0;
        for (CSlgEntity* o = battle->world.m_pHead->GetNext(); o && o != battle->world.m_pTail;
             o = o->GetNext())
            ++g_objects;
        state.PauseTiming();
        battle.reset();
        state.ResumeTiming();
        loadMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
        frameMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    const double runs = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["load_ms"] = loadMs / runs;
    state.counters["first_frame_ms"] = frameMs / runs;
    g_loadMs = loadMs / runs;
    g_firstFrameMs = frameMs / runs;
}

void BM_RunningStage(benchmark::State& state)
{
    Machine& machine = TheMachine();
    if (!machine.ready)
    {
        state.SkipWithError(machine.why.c_str());
        return;
    }
    Battle battle(machine);
    if (!battle.Prepare() || !battle.Load())
    {
        state.SkipWithError("the sample stage does not load (see the log)");
        return;
    }
    // The first frames settle the camera and the models.
    for (int i = 0; i < 10; ++i)
        battle.Frame();
    for (auto _ : state)
    {
        // A battle that ends has released its world, as it would in the game.
        if (battle.world.m_bReleased)
        {
            state.SkipWithError("the battle ended while it ran");
            return;
        }
        battle.Frame();
    }
    // One more, read back: the share of the picture the stage draws over the black of space.
    std::vector<DWORD> pixels;
    battle.Frame(&pixels);
    const auto lit = std::count_if(pixels.begin(), pixels.end(), [](DWORD p) { return (p & 0xFFFFFF) != 0; });
    g_lit = pixels.empty() ? 0.0 : 100.0 * static_cast<double>(lit) / static_cast<double>(pixels.size());
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
        {
            if (run.error_occurred || run.iterations == 0 || run.run_type != Run::RT_Iteration)
                continue;
            if (run.run_name.function_name == "BM_RunningStage")
                g_fps = std::max(g_fps, static_cast<double>(run.counters.at("fps")));
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

BENCHMARK(BM_LoadSampleStage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RunningStage)->MinTime(3.0)->UseRealTime();

// The same program with LP_NUM_THREADS=2, its output after this one's.
int RunWithTwoThreads(char** argv)
{
    std::vector<std::string> variables;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "LP_NUM_THREADS=", 15) != 0)
            variables.emplace_back(*e);
    variables.emplace_back("LP_NUM_THREADS=2");
    std::vector<char*> env;
    for (std::string& v : variables)
        env.push_back(v.data());
    env.push_back(nullptr);
    std::fflush(stdout);
    pid_t child = 0;
    if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, env.data()) != 0)
    {
        std::printf("the run with LP_NUM_THREADS=2 could not be started\n");
        return 1;
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // Set by the caller (or by the first run for its second): this run's figures only.
    const char* threads = std::getenv("LP_NUM_THREADS");
    const bool second = threads == nullptr;
    std::vector<char*> args(argv, argv + argc);
    args.push_back(nullptr);

    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    Machine& machine = TheMachine();
    std::printf("\nsample battle %s at %d x %d, LP_NUM_THREADS=%s\n", machine.map.c_str(), kWidth, kHeight,
                threads ? threads : "(Mesa's default)");
    if (!machine.ready)
        std::printf("  not measured: %s\n", machine.why.c_str());
    else
        std::printf(
            "  load: %.1f ms from the first load call to the loaded world (%d objects), then %.1f ms to "
            "the first rendered frame\n"
            "  running stage (update, render, 2D, present): %.0f frames per second (%.1f%% of the "
            "picture drawn)\n",
            g_loadMs, g_objects, g_firstFrameMs, g_fps, g_lit);
    return second ? RunWithTwoThreads(args.data()) : 0;
}
