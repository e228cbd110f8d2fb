// The scenario interpreter stepping a generated scenario of about 5,000 lines from its start to its exit:
// script lines per second and the longest single Step, which is what one frame of the adventure can cost.
#include "ScenarioGen.h"

#include "adventure/script/EskScript.h"
#include "frame/DetachedScreen.h"
#include "frame/state/GameState.h"

#include "OrnBase/CIdxRead.h"
#include "datakit/ByteWriter.h"
#include "datakit/IdxWriter.h"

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

// Only the requested size. The rate counter multiplies the scenario's own lineCount, not this
// constant, by the iterations.
constexpr int kLines = 5000;

// Sound calls are counted, not played; the generated scenario makes none, but a seam must stand in.
class CountedSound final : public IEskSound
{
public:
    // Every sound call except the two playing queries bumps the count and reports success, so a
    // sound command goes on as if it had played.
    BOOL BgmOpen(const char*) override { return Count(); }
    BOOL BgmPlay(DWORD, DWORD) override { return Count(); }
    BOOL BgmStop() override { return Count(); }
    BOOL BgmClose() override { return Count(); }
    BOOL BgmSetVolume(LONG, int, DWORD) override { return Count(); }
    BOOL BgmIsPlaying() override { return FALSE; }
    BOOL BgmSetFadeOut(DWORD) override { return Count(); }
    HDSWAVE OpenWave(const char*, DWORD) override
    {
        Count();
        // The handle is the running call count, which was just incremented, so the first opened
        // wave gets 1 and each later one a larger value.
        return reinterpret_cast<HDSWAVE>(calls);
    }
    BOOL CloseWave(HDSWAVE) override { return Count(); }
    BOOL PlayWave(HDSWAVE, DWORD, DWORD) override { return Count(); }
    BOOL StopWave(HDSWAVE) override { return Count(); }
    BOOL IsPlaying(HDSWAVE) override { return FALSE; }
    BOOL SetVolume(HDSWAVE, LONG, int, DWORD) override { return Count(); }

    // One CountedSound lives for each call of the benchmark function and is shared by all of its
    // iterations, so the count adds up across runs.
    size_t calls = 0;

private:
    BOOL Count()
    {
        ++calls;
        return TRUE;
    }
};

// The generated scenario with its tables in a folder of its own that goes at exit, and a frame view over it.
struct Fixture final : public CDetachedScreen
{
    vqbench::GeneratedScenario scenario;
    std::unique_ptr<GameState> state = std::make_unique<GameState>();

    // Any failed step aborts, because nothing can be measured without the tables and the scenario.
    Fixture()
    {
        // mkdtemp rewrites the XXXXXX in place, so the pattern has to be a writable array and not
        // a literal pointer.
        char pattern[] = "/tmp/vqbench-XXXXXX";
        if (!mkdtemp(pattern))
            std::abort();
        // The screen is pointed at the GameState this fixture owns, and the unique_ptr keeps it
        // alive for as long as the fixture lives.
        m_pState = state.get();
        // The trailing slash lets every later path be the folder and a file name joined together.
        m_folder = std::string(pattern) + "/";
        std::filesystem::create_directories(m_folder + "scn");
        // The scenario is generated before the offset table because that table is built from
        // scenario.labels.
        scenario = vqbench::GenerateScenario(kLines);

        datakit::IdxTable b;
        // The BASE section names the other four tables written below and the folders that scenario
        // and sound files are looked up in.
        b.Section("BASE").lines = {
            {"SCE_ID", "sce.tbl"}, {"SCE_OFFSET", "ofs.tbl"}, {"ADV_SYS", "sys.tbl"}, {"ADV_SND", "snd.tbl"},
            {"SCENARIO", "scn\\"}, {"BGM", "bgm\\"},          {"VOICE", "voice\\"},   {"SE", "se\\"}};
        datakit::IdxTable sce;
        sce.Section("ID_0001").lines = {{"FILENAME", "BNCH.scn"}, {"CODE", "START"}};
        datakit::IdxTable offsets;
        // Gets one line per generated label, with the label mapped to its offset as decimal text,
        // under the section BNCH, the stem of the scenario file.
        auto& section = offsets.Section("BNCH");
        for (const auto& [label, offset] : scenario.labels)
            section.lines.push_back({label, std::to_string(offset)});
        datakit::IdxTable sys;
        sys.Section("SPEAKER").lines = {{"001", "Rook"}};
        datakit::IdxTable snd;
        snd.Section("ADV_BGM").lines = {{"#1", "calm.wav"}};
        snd.Section("ADV_SE").lines = {{"#1", "door.wav"}};
        // The chain stops at the first failure. std::abort then ends the process without running
        // destructors.
        if (!Write("base.tbl", b) || !Write("sce.tbl", sce) || !Write("ofs.tbl", offsets) ||
            !Write("sys.tbl", sys) || !Write("snd.tbl", snd) ||
            !datakit::WriteFile(m_folder + "scn/BNCH.scn", scenario.bytes) ||
            !m_base.Open((m_folder + "base.tbl").c_str()))
            std::abort();
        // The volumes stay as the frame sets them; nothing in the scenario plays.
        state->story.state.nEvent = 1;
    }
    ~Fixture()
    {
        std::error_code ignored;
        // The error_code overload keeps a failed cleanup at exit from throwing out of a
        // destructor.
        std::filesystem::remove_all(m_folder, ignored);
    }

    bool Write(const char* name, const datakit::IdxTable& table) const
    {
        const std::string text = datakit::WriteIdxText(table);
        return datakit::WriteFile(m_folder + name, std::vector<uint8_t>(text.begin(), text.end()));
    }
};

// A function-local static is built on the first call, from the benchmark or from main's summary,
// and destroyed at exit, which removes the folder.
Fixture& Data()
{
    static Fixture fixture;
    return fixture;
}

// Over every run: the best rate and the longest single Step seen.
double g_bestLinesPerSecond = 0;
// Each call of the benchmark function, across all repetitions, folds its figures in with max.
double g_longestStepUs = 0;
double g_worstStepUs = 0;

void BM_StepScenarioToExit(benchmark::State& state)
{
    Fixture& f = Data();
    CountedSound sound;
    double longest = 0;
    std::vector<double> runLongest;
    int64_t steps = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        // Progress is cleared so that each run starts from the same story state and does not
        // continue the last run's.
        f.state->story.progress.Clear();
        // A new script for each iteration carries nothing over from the previous run, and building
        // it is kept out of the timing.
        auto script = std::make_unique<Esk_Script>(nullptr, &f);
        script->SetSound(&sound);
        // A fixed seed makes every run take the same random branches, so every run steps the same
        // lines.
        script->SetRandomSeed(1);
        // A nonzero return is taken as a failed start, which marks the benchmark as failed and
        // leaves the loop.
        if (script->StartScenario())
        {
            state.SkipWithError("the scenario does not start");
            break;
        }
        state.ResumeTiming();
        double slowest = 0;
        // No step cap: only an error or the exit display code ends the run.
        for (;;)
        {
            // The two clock reads fall inside the timed region, so their cost also counts against
            // the lines/s rate.
            const auto t0 = std::chrono::steady_clock::now();
            const int result = script->Step();
            const auto t1 = std::chrono::steady_clock::now();
            slowest = std::max(slowest, std::chrono::duration<double, std::micro>(t1 - t0).count());
            ++steps;
            if (result < 0)
            {
                state.SkipWithError(script->GetDiagnostic());
                break;
            }
            if (script->GetDisplayCode() == ESK_DISPLAY_EXIT)
                break;
        }
        state.PauseTiming();
        longest = std::max(longest, slowest);
        runLongest.push_back(slowest);
        // The script is destroyed with timing paused, so teardown is not charged to the run.
        script.reset();
        state.ResumeTiming();
    }
    // For example, 5,000 lines × 200 iterations in 2 timed seconds gives 500,000 lines/s, because
    // kIsRate divides by the timed seconds.
    const double lines = static_cast<double>(f.scenario.lineCount) * static_cast<double>(state.iterations());
    state.counters["lines/s"] = benchmark::Counter(lines, benchmark::Counter::kIsRate);
    // A run's longest Step, as the median over the runs: the single worst is mostly the machine preempting.
    double typical = 0;
    if (!runLongest.empty())
    {
        // nth_element puts at the middle index the value a full sort would put there. With an even
        // count this is the upper middle: for 4 runs, index 2.
        std::nth_element(runLongest.begin(),
                         runLongest.begin() + static_cast<std::ptrdiff_t>(runLongest.size() / 2),
                         runLongest.end());
        typical = runLongest[runLongest.size() / 2];
    }
    state.counters["longest_step_us"] = typical;
    state.counters["worst_step_us"] = longest;
    // The max with 1 avoids dividing by zero when no iteration ran.
    state.counters["steps/run"] =
        static_cast<double>(steps) /
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    g_longestStepUs = std::max(g_longestStepUs, typical);
    g_worstStepUs = std::max(g_worstStepUs, longest);
}

class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    // Only successful per-iteration rows count, which skips the mean, median and stddev rows that
    // Repetitions adds.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
        {
            if (run.error_occurred || run.iterations == 0 || run.run_type != Run::RT_Iteration)
                continue;
            const auto found = run.counters.find("lines/s");
            if (found != run.counters.end())
                g_bestLinesPerSecond = std::max(g_bestLinesPerSecond, static_cast<double>(found->second));
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// Every call feeds the globals, including the shorter calls the library makes while it settles the
// iteration count for the 1 s minimum.
BENCHMARK(BM_StepScenarioToExit)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    // Initialize takes the library's own flags out of argv before the run.
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Data() builds the fixture here if a filter left the benchmark out, and the printed figures
    // then stay 0.
    std::printf(
        "scenario of %d lines: %.0f lines per second, longest single Step %.1f us (median over the runs; "
        "worst seen %.1f us)\n",
        Data().scenario.lineCount, g_bestLinesPerSecond, g_longestStepUs, g_worstStepUs);
    return 0;
}
