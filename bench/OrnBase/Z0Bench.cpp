// Z0 expansion and compression against zlib and libdeflate called directly on the same data, with the
// ratios printed at the end of the run.
#include "OrnBase/ZComp.h"
#include "datakit/ByteWriter.h"
#include "datakit/Z0Writer.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// 16 << 20 = 16,777,216 bytes. Every benchmark here reports this many bytes per iteration, whether
// it expands, compresses or checksums.
constexpr size_t kSize = 16u << 20;
// One level serves both for building the container and for both compression benchmarks, so the two
// sides compress the same way.
constexpr int kLevel = 8;

// Table-like text with some binary runs: about what archive members and saves hold.
const std::vector<uint8_t>& Payload()
{
    // The lambda runs once, on first use. Its fixed seed gives the same payload on every run.
    static const std::vector<uint8_t> data = [] {
        static const char* const kWords[] = {"MODEL", "=",     "dat\\model\\", "unit",   "0x1F",
                                             "speed", "\r\n",  "TEXTURE",      "battle", "; note",
                                             "1000",  "scene", "flag",         ","};
        std::vector<uint8_t> out;
        out.reserve(kSize);
        uint32_t x = 12345;
        while (out.size() < kSize)
        {
            x = x * 214013u + 2531011u;
            // About one step in 64 inserts a run of 64 pseudo-random bytes. Both this loop and the
            // word loop stop at kSize, so the payload is exactly kSize bytes.
            if ((x >> 20) % 64 == 0)
                for (int i = 0; i < 64 && out.size() < kSize; ++i)
                {
                    x = x * 214013u + 2531011u;
                    out.push_back(static_cast<uint8_t>(x >> 16));
                }
            // Picks one of the 14 words from bits 16 and up of x.
            std::string word = kWords[(x >> 16) % std::size(kWords)];
            // About one word in five gets a number below 100000 appended, for example "speed42017
            // ". Each word ends with a space.
            if ((x >> 8) % 5 == 0)
                word += std::to_string(x % 100000);
            word += ' ';
            for (char c : word)
                if (out.size() < kSize)
                    out.push_back(static_cast<uint8_t>(c));
        }
        return out;
    }();
    return data;
}

const std::vector<uint8_t>& Container()
{
    // Built once from the payload at kLevel. It is shared by all three expansion benchmarks, and
    // main prints its size.
    static const std::vector<uint8_t> z0 = datakit::MakeZ0(Payload(), datakit::AtLevel(kLevel));
    return z0;
}

std::string ScratchPath(const char* name)
{
    // The process id keeps concurrent runs from sharing scratch files.
    return "/tmp/ornbase-bench-" + std::to_string(getpid()) + "-" + name;
}

void BM_ZUncompressMem2CMem(benchmark::State& state)
{
    const std::vector<uint8_t>& z0 = Container();
    for (auto _ : state)
    {
        CMem target;
        // A fresh CMem each iteration, so allocating the target counts against the Z0 path, as
        // malloc does for the library benchmarks.
        if (ZUncompressMem2CMem(z0.data(), static_cast<int>(z0.size()), target) != 0)
            state.SkipWithError("expansion failed");
        benchmark::DoNotOptimize(target.GetPtr());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

// The same stream inflated by zlib into a fresh buffer of the known size, nothing else.
void BM_ZlibInflate(benchmark::State& state)
{
    const std::vector<uint8_t>& z0 = Container();
    for (auto _ : state)
    {
        auto* out = static_cast<unsigned char*>(std::malloc(kSize));
        z_stream z{};
        // Negative window bits select raw deflate with no zlib header. The 10 bytes skipped below
        // are treated as the container's header, so the raw stream starts right after them.
        inflateInit2(&z, -MAX_WBITS);
        z.next_in = const_cast<Bytef*>(z0.data() + 10);
        z.avail_in = static_cast<uInt>(z0.size() - 10);
        z.next_out = out;
        // Output space is exactly kSize, so a single inflate with Z_FINISH returns Z_STREAM_END
        // only if the whole payload fits and the stream ends.
        z.avail_out = kSize;
        if (inflate(&z, Z_FINISH) != Z_STREAM_END)
            state.SkipWithError("inflate failed");
        inflateEnd(&z);
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

// The same stream expanded by libdeflate into a fresh buffer of the known size, nothing else.
void BM_LibdeflateDecompress(benchmark::State& state)
{
    const std::vector<uint8_t>& z0 = Container();
    for (auto _ : state)
    {
        auto* out = static_cast<unsigned char*>(std::malloc(kSize));
        // Allocated and freed on every iteration, so libdeflate pays its setup just as zlib pays
        // inflateInit2.
        libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        size_t got = 0;
        // Besides success, the output must be exactly kSize bytes. A short result is treated as a
        // failure.
        if (!d ||
            libdeflate_deflate_decompress(d, z0.data() + 10, z0.size() - 10, out, kSize, &got) !=
                LIBDEFLATE_SUCCESS ||
            got != kSize)
            state.SkipWithError("decompression failed");
        libdeflate_free_decompressor(d);
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

// CRC-32 of the payload: zlib's, libdeflate's and the exported step the Z0 code uses.
void BM_ZlibCrc32(benchmark::State& state)
{
    const std::vector<uint8_t>& data = Payload();
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, data.data(), static_cast<uInt>(data.size())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_LibdeflateCrc32(benchmark::State& state)
{
    const std::vector<uint8_t>& data = Payload();
    for (auto _ : state)
        benchmark::DoNotOptimize(libdeflate_crc32(0, data.data(), data.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_ZCrc32(benchmark::State& state)
{
    const std::vector<uint8_t>& data = Payload();
    for (auto _ : state)
        benchmark::DoNotOptimize(ZCrc32(0xFFFFFFFFu, data.data(), static_cast<unsigned>(data.size())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_ZCompFn2Fn(benchmark::State& state)
{
    // The payload is written to a scratch file once, outside the loop. Each iteration then
    // compresses file to file, so file I/O is part of the Z0 side.
    const std::string source = ScratchPath("plain"), destination = ScratchPath("packed");
    datakit::WriteFile(source, Payload());
    for (auto _ : state)
        if (ZCompFn2Fn(source.c_str(), destination.c_str(), kLevel) != 0)
            state.SkipWithError("compression failed");
    std::remove(source.c_str());
    std::remove(destination.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

// zlib's deflate on the same data at the same level, from memory to memory.
void BM_ZlibDeflate(benchmark::State& state)
{
    const std::vector<uint8_t>& data = Payload();
    // compressBound sizes the buffer so that one deflate call with Z_FINISH always has room to
    // finish.
    std::vector<uint8_t> out(compressBound(kSize));
    for (auto _ : state)
    {
        z_stream z{};
        // Raw deflate, like the container's stream, with memory level 8 and the default strategy.
        deflateInit2(&z, kLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        z.next_in = const_cast<Bytef*>(data.data());
        z.avail_in = kSize;
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        if (deflate(&z, Z_FINISH) != Z_STREAM_END)
            state.SkipWithError("deflate failed");
        deflateEnd(&z);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

// Repetitions run interleaved with the other benchmarks (see main), so a busy machine slows both sides of
// a ratio alike; the ratio takes each side's fastest repetition.
BENCHMARK(BM_ZUncompressMem2CMem)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(8);
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(8);
BENCHMARK(BM_LibdeflateDecompress)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(8);
BENCHMARK(BM_ZlibCrc32)->Unit(benchmark::kMillisecond)->MinTime(0.2)->Repetitions(8);
BENCHMARK(BM_LibdeflateCrc32)->Unit(benchmark::kMillisecond)->MinTime(0.2)->Repetitions(8);
BENCHMARK(BM_ZCrc32)->Unit(benchmark::kMillisecond)->MinTime(0.2)->Repetitions(8);
// A 16 MiB compression is long enough to time in one iteration. The five repetitions give
// PrintRatio a fastest run to take.
BENCHMARK(BM_ZCompFn2Fn)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_ZlibDeflate)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

} // namespace

int main(int argc, char** argv)
{
    InitializeInterleaved(argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n16 MiB payload, Z0 container of %zu bytes (level %d)\n", Container().size(), kLevel);
    // The ratio is printed against the target named in its label; nothing here checks it against
    // that target.
    reporter.PrintRatio("expansion (target <= 1.10):", "BM_ZUncompressMem2CMem", "BM_ZlibInflate", 36, 3);
    reporter.PrintRatio("expansion against libdeflate:", "BM_ZUncompressMem2CMem", "BM_LibdeflateDecompress",
                        36, 3);
    reporter.PrintRatio("libdeflate against zlib, expansion:", "BM_LibdeflateDecompress", "BM_ZlibInflate",
                        36, 3);
    reporter.PrintRatio("libdeflate against zlib, CRC-32:", "BM_LibdeflateCrc32", "BM_ZlibCrc32", 36, 3);
    reporter.PrintRatio("CRC-32 step against libdeflate:", "BM_ZCrc32", "BM_LibdeflateCrc32", 36, 3);
    reporter.PrintRatio("compression level 8 (target <= 1.10):", "BM_ZCompFn2Fn", "BM_ZlibDeflate", 36, 3);
    benchmark::Shutdown();
    return 0;
}
