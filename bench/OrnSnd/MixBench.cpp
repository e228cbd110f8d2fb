// Streamed 3D voices, each with its own volume, position (so its pan) and playback frequency, played for
// 10 seconds in real time through SDL's dummy audio driver, which takes the output at the device's pace.
// Reported per second of audio: the CPU time of the threads that CDS::Init starts (the audio thread that
// runs the mixer, and the sound worker with its refills and fades), and of the whole process besides (the
// base library's 1 ms timer tick runs whether sound plays or not). The run without voices is the cost of
// the sound system standing by.
#include "OrnSnd/CDS.h"

#include "datakit/WaveWriter.h"
#include "platform/testing.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kSeconds = 10.0;
constexpr DWORD kRate = 44100;

double ProcessCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// CPU time of each thread of the process, in nanoseconds, by thread id.
std::map<long, uint64_t> ThreadCpuNs()
{
    std::map<long, uint64_t> threads;
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return threads;
    while (dirent* entry = readdir(dir))
    {
        const long tid = std::strtol(entry->d_name, nullptr, 10);
        if (tid <= 0)
            continue;
        std::ifstream stat("/proc/self/task/" + std::string(entry->d_name) + "/schedstat");
        uint64_t ns = 0;
        if (stat >> ns)
            threads[tid] = ns;
    }
    closedir(dir);
    return threads;
}

uint64_t SumOf(const std::map<long, uint64_t>& threads, const std::set<long>& which)
{
    uint64_t sum = 0;
    for (const auto& [tid, ns] : threads)
        if (which.count(tid))
            sum += ns;
    return sum;
}

// Three-second mono waves of different pitches: longer than one second, so streamed.
std::vector<std::string> WriteWaves(const std::filesystem::path& dir)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 4; ++i)
    {
        std::vector<int16_t> samples = datakit::Sine(3 * kRate, 1, kRate, 220.0 * (i + 1), 6000.0);
        std::vector<uint8_t> file =
            datakit::WaveFile(datakit::PcmFormat(1, kRate, 16), datakit::Pcm16Bytes(samples));
        std::string path = (dir / ("voice" + std::to_string(i) + ".wav")).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        paths.push_back(path);
    }
    return paths;
}

void BM_MixStreamedVoices(benchmark::State& state)
{
    const int voices = static_cast<int>(state.range(0));
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    std::string pattern = (std::filesystem::temp_directory_path() / "ornsndbench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
    {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::vector<std::string> waves = WriteWaves(pattern);
    HWND hWnd = PlatformTesting::CreateMessageTarget();

    for (auto _ : state)
    {
        CDS ds;
        const std::map<long, uint64_t> before = ThreadCpuNs();
        if (!ds.Init(hWnd, kRate, 32))
        {
            state.SkipWithError("no sound device");
            break;
        }
        std::set<long> sound;
        for (const auto& entry : ThreadCpuNs())
            if (!before.count(entry.first))
                sound.insert(entry.first);
        bool ok = true;
        for (int i = 0; i < voices && ok; ++i)
        {
            HDSWAVE h = ds.OpenWave(waves[i % waves.size()].c_str(), CDSOPEN_3D);
            ok = h != nullptr;
            if (!ok)
                break;
            ds.SetVolume(h, 100 * (i % 8), CDS_VOLUME_ATTENUATION, 0);
            DS3DBUFFER params{sizeof(DS3DBUFFER),
                              {static_cast<float>(i % 9) - 4.0f, 0.0f, 2.0f},
                              {0, 0, 0},
                              360,
                              360,
                              {0, 0, 1},
                              0,
                              1.0f,
                              100.0f,
                              DS3DMODE_NORMAL};
            ds.SetBufferParams(h, &params, DS3D_IMMEDIATE);
            ds.SetFrequency(h, 30000 + 1000 * static_cast<DWORD>(i));
            ok = ds.PlayWave(h, CDSPLAY_LOOP, 0) != FALSE;
        }
        if (!ok)
        {
            state.SkipWithError("the voices could not be played");
            break;
        }
        // Past the first refills, then the steady state.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const uint64_t soundStart = SumOf(ThreadCpuNs(), sound);
        const double start = ProcessCpuSeconds();
        std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
        const double process = ProcessCpuSeconds() - start;
        const double cpu = static_cast<double>(SumOf(ThreadCpuNs(), sound) - soundStart) * 1e-9;

        state.SetIterationTime(cpu);
        state.counters["sound_ms_per_audio_s"] = cpu * 1000.0 / kSeconds;
        state.counters["sound_percent_of_a_core"] = cpu * 100.0 / kSeconds;
        state.counters["process_ms_per_audio_s"] = process * 1000.0 / kSeconds;
        std::printf("OrnSnd: %d streamed 3D voices for %.0f s: the sound threads %.2f ms CPU per second of "
                    "audio (%.2f%% of one core); the whole process %.2f ms\n",
                    voices, kSeconds, cpu * 1000.0 / kSeconds, cpu * 100.0 / kSeconds,
                    process * 1000.0 / kSeconds);
    }
    PlatformTesting::DestroyMessageTarget(hWnd);
    std::filesystem::remove_all(pattern);
}

BENCHMARK(BM_MixStreamedVoices)
    ->Arg(0)
    ->Arg(32)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
