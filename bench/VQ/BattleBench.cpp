// The sample battle at 640 x 480 on the software renderer: the time from the first load call to the loaded
// world and then to its first rendered frame, and the frame rate of the running stage (the world's update,
// its render and the 2D pass, presented). The stage comes from the sample game folder (VQ_GAME_DIR or the
// build's game/; the map table named by VQ_BATTLE_MAP, else the first mp*.tbl of the base table's map
// folder). llvmpipe reads its thread count once per process, so the program runs itself once more with
// LP_NUM_THREADS=2 and both sets of figures are printed.
#include "BattleBenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using battlebench::Battle;
using battlebench::kHeight;
using battlebench::kWidth;
using battlebench::Machine;

Machine& TheMachine()
{
    static Machine machine("BattleBench");
    return machine;
}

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
        g_objects = battle->CountObjects();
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
    g_lit = Battle::LitShare(pixels);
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

} // namespace

int main(int argc, char** argv)
{
    battlebench::UseSoftwareDevice();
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
    return second ? battlebench::RunWithTwoThreads(args.data()) : 0;
}
