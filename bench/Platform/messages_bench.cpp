#include "platform/platform.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// One thread posts to itself and takes the message back.
void BM_PostGetSameThread(benchmark::State& state)
{
    MSG msg;
    for (auto _ : state)
    {
        PostMessageA(nullptr, WM_USER, 1, 2);
        GetMessageA(&msg, nullptr, 0, 0);
        benchmark::DoNotOptimize(msg);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostGetSameThread);

// Two posting threads feed the benchmark thread a batch each per iteration; the reader blocks in GetMessageA
// whenever it catches up.
void BM_TwoPostersOneReader(benchmark::State& state)
{
    constexpr int kBatch = 1000; // per poster, well under the queue limit
    const DWORD reader = GetCurrentThreadId();
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE); // the reader's queue must exist before posts

    std::mutex lock;
    std::condition_variable go;
    uint64_t round = 0;
    bool stop = false;
    auto poster = [&](UINT message) {
        uint64_t done = 0;
        for (;;)
        {
            {
                std::unique_lock<std::mutex> guard(lock);
                go.wait(guard, [&] { return stop || round != done; });
                if (stop)
                    return;
                done = round;
            }
            for (int i = 0; i < kBatch; ++i)
                PostThreadMessageA(reader, message, WPARAM(i), 0);
        }
    };
    std::vector<std::thread> posters;
    posters.emplace_back(poster, WM_USER);
    posters.emplace_back(poster, WM_APP);

    for (auto _ : state)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            ++round;
        }
        go.notify_all();
        for (int i = 0; i < 2 * kBatch; ++i)
            GetMessageA(&msg, nullptr, 0, 0);
        benchmark::DoNotOptimize(msg);
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        stop = true;
    }
    go.notify_all();
    for (std::thread& t : posters)
        t.join();
    state.SetItemsProcessed(state.iterations() * 2 * kBatch);
}
BENCHMARK(BM_TwoPostersOneReader)->UseRealTime();

} // namespace
