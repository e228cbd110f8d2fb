// Archive members by name against pread of the same bytes, and table lookups, with the ratio printed at the
// end of the run.
#include "OrnBase/ArxIOProc.h"
#include "OrnBase/CIdxRead.h"
#include "datakit/ByteWriter.h"
#include "datakit/IdxWriter.h"
#include "datakit/PackWriter.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Every member benchmark reports this many items per iteration, because each iteration touches
// every member once.
constexpr int kMembers = 2000;
constexpr int kKeys = 10000;

// Where one member sits for the pread floor. Offset is the running total of the sizes added before
// it, and BM_MembersPread reads that as the member's place in the part file.
struct Member
{
    std::string name;
    uint32_t offset;
    uint32_t size;
};

// One archive of 2,000 members of 64 bytes to 16 KiB (about 16 MiB in one part), a 10,000-key table, in a
// folder of their own that goes at exit.
struct Fixture
{
    std::string folder;
    std::string pak;
    std::string part;
    std::string table;
    std::vector<Member> members;
    std::vector<std::string> keys;

    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array. Any failure
    // here aborts, because no benchmark could run without the files.
    Fixture()
    {
        char pattern[] = "/tmp/ornbench-XXXXXX";
        if (!mkdtemp(pattern))
            std::abort();
        folder = pattern;
        pak = folder + "/data.pak";
        part = folder + "/data.p00";
        table = folder + "/table.tbl";

        datakit::PackWriter writer;
        uint32_t x = 2024, offset = 0;
        for (int i = 0; i < kMembers; ++i)
        {
            x = x * 214013u + 2531011u;
            // Sizes fall in [64, 16383], since 64 + (0..16319). Every member therefore fits the
            // 16384-byte buffers the read benchmarks reuse.
            const uint32_t size = 64 + (x >> 8) % (16384 - 64);
            char name[64];
            // The names carry a backslash separator, for example i = 7 gives
            // "folder\member0007.dat". The same string is later joined to the archive path with
            // '+'.
            std::snprintf(name, sizeof name, "folder\\member%04d.dat", i);
            std::vector<uint8_t> bytes(size);
            for (uint32_t j = 0; j < size; ++j)
                bytes[j] = static_cast<uint8_t>(j * 13 + static_cast<uint32_t>(i));
            bytes[0] = 'M'; // stored, not a container
            writer.Add(name, std::move(bytes), 0);
            // Recorded in the same order as Add, so members[i] lines up with names[i] in the mmio
            // benchmark.
            members.push_back(Member{name, offset, size});
            offset += size;
        }
        if (!writer.Write(pak))
            std::abort();

        // Ten sections of kKeys / 10 = 1000 keys each, with values k * 7. For example, "KEY_3_5"
        // maps to "35".
        datakit::IdxTable t;
        for (int s = 0; s < 10; ++s)
        {
            auto& section = t.Section("SECTION" + std::to_string(s));
            for (int k = 0; k < kKeys / 10; ++k)
            {
                std::string key = "KEY_" + std::to_string(s) + "_" + std::to_string(k);
                section.lines.push_back({key, std::to_string(k * 7)});
                // Only section 3's keys are kept, because BM_TableLookupByKey opens SECTION3 alone
                // and must look up keys that exist there.
                if (s == 3)
                    keys.push_back(key);
            }
        }
        const std::string text = datakit::WriteIdxText(t);
        if (!datakit::WriteFile(table, std::vector<uint8_t>(text.begin(), text.end())))
            std::abort();
        // Installed once for the whole run, and removed in the destructor before the folder is
        // deleted.
        InstallARXProc();
    }
    ~Fixture()
    {
        UnInstallARXProc();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

// A function-local static, so the fixture is built on the first call and torn down at exit. main
// calls this before any benchmark, so building the files is never timed.
const Fixture& Data()
{
    static Fixture fixture;
    return fixture;
}

// Recomputed from the members on each call. It gives the bytes one full pass reads, for the byte
// rates and the printed size.
uint64_t TotalBytes()
{
    uint64_t total = 0;
    for (const Member& m : Data().members)
        total += m.size;
    return total;
}

void BM_MembersThroughMmio(benchmark::State& state)
{
    const Fixture& f = Data();
    // The "archive+member" names are built outside the timed loop, so string building does not
    // count against the mmio path.
    std::vector<std::string> names;
    for (const Member& m : f.members)
        names.push_back(f.pak + "+" + m.name);
    std::vector<char> buffer(16384);
    for (auto _ : state)
    {
        for (size_t i = 0; i < names.size(); ++i)
        {
            HMMIO h = mmioOpenA(names[i].data(), nullptr, MMIO_READ);
            // Exactly the member's size is requested, and a short read counts as failure.
            LONG size = static_cast<LONG>(f.members[i].size);
            if (!h || mmioRead(h, buffer.data(), size) != size)
                state.SkipWithError("member read failed");
            mmioClose(h, 0);
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * kMembers);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TotalBytes()));
}

// The same with one member held open all along, so that the part file stays open between members: what the
// rule "no part open without an open member" costs.
void BM_MembersThroughMmioPartHeld(benchmark::State& state)
{
    // Opened before the wrapped benchmark runs and closed after it, so every iteration inside sees
    // one member, and with it the part, already open.
    std::string held = Data().pak + "+" + Data().members[0].name;
    HMMIO h = mmioOpenA(held.data(), nullptr, MMIO_READ);
    BM_MembersThroughMmio(state);
    mmioClose(h, 0);
}

void BM_MembersLoadToCMem(benchmark::State& state)
{
    const Fixture& f = Data();
    std::vector<std::string> names;
    for (const Member& m : f.members)
        names.push_back(f.pak + "+" + m.name);
    for (auto _ : state)
    {
        for (const std::string& name : names)
        {
            // A fresh CMem for each member, so its allocation and release fall inside the timed
            // loop.
            CMem mem;
            if (LoadToCMem(name.c_str(), &mem) != 0)
                state.SkipWithError("member load failed");
            benchmark::DoNotOptimize(mem.GetPtr());
        }
    }
    state.SetItemsProcessed(state.iterations() * kMembers);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TotalBytes()));
}

// The floor: the same bytes with pread on a descriptor opened once.
void BM_MembersPread(benchmark::State& state)
{
    const Fixture& f = Data();
    // The part file is opened directly, once, outside the timing. This measures raw reads at the
    // offsets the fixture recorded.
    int fd = open(f.part.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        state.SkipWithError("part not opened");
        return;
    }
    std::vector<char> buffer(16384);
    for (auto _ : state)
    {
        for (const Member& m : f.members)
            if (pread(fd, buffer.data(), m.size, m.offset) != static_cast<ssize_t>(m.size))
                state.SkipWithError("pread failed");
        benchmark::DoNotOptimize(buffer.data());
    }
    close(fd);
    state.SetItemsProcessed(state.iterations() * kMembers);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TotalBytes()));
}

void BM_TableOpen(benchmark::State& state)
{
    for (auto _ : state)
    {
        CIdxRead table;
        // Success is taken as Open returning 10, the number of sections the fixture wrote. Each
        // iteration opens and parses the whole table again.
        if (table.Open(Data().table.c_str()) != 10)
            state.SkipWithError("table did not open");
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_TableLookupByKey(benchmark::State& state)
{
    CIdxRead table;
    if (table.Open(Data().table.c_str()) != 10 || !table.OpenSection("SECTION3"))
    {
        state.SkipWithError("table did not open");
        return;
    }
    const std::vector<std::string>& keys = Data().keys;
    size_t i = 0;
    // A fixed-seed LCG chooses the keys, so every run looks up the same sequence. The index is (x
    // >> 8) mod 1000 over section 3's keys.
    uint32_t x = 7;
    for (auto _ : state)
    {
        x = x * 214013u + 2531011u;
        i = (x >> 8) % keys.size();
        benchmark::DoNotOptimize(table.GetIntFromKey(keys[i].c_str()));
    }
    // One lookup per iteration, which main turns into lookups per second.
    state.SetItemsProcessed(state.iterations());
}

// Repetitions run interleaved (see main), so a busy machine slows both sides of the ratio alike; the ratio
// takes each side's fastest repetition.
BENCHMARK(BM_MembersThroughMmio)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(6);
BENCHMARK(BM_MembersThroughMmioPartHeld)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(6);
BENCHMARK(BM_MembersLoadToCMem)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(6);
BENCHMARK(BM_MembersPread)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(6);
// The table benchmarks use fewer repetitions. The lookup keeps the default nanosecond unit because
// a single lookup is short.
BENCHMARK(BM_TableOpen)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3);
BENCHMARK(BM_TableLookupByKey)->MinTime(0.5)->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    // Must come before RunSpecifiedBenchmarks, so the interleaving flag is in place before any
    // benchmark is set up.
    InitializeInterleaved(argc, argv);
    // Builds the fixture now, so its cost lands in no benchmark's first repetition.
    Data();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%d members, %.1f MiB in one part; a %d-key text table\n", kMembers,
                static_cast<double>(TotalBytes()) / (1 << 20), kKeys);
    // Printed only when both sides ran without error. It divides the fastest time per iteration of
    // the first benchmark by that of the second, with width 40 and two decimals.
    reporter.PrintRatio("open + read every member:", "BM_MembersThroughMmio", "BM_MembersPread", 40, 2);
    reporter.PrintRatio("... with the part kept open:", "BM_MembersThroughMmioPartHeld", "BM_MembersPread",
                        40, 2);
    reporter.PrintRatio("LoadToCMem of every member:", "BM_MembersLoadToCMem", "BM_MembersPread", 40, 2);
    // One lookup per iteration, so 1e-6 / s gives millions a second. For example, s = 50e-9 prints
    // 20.0.
    if (double s = reporter.Seconds("BM_TableLookupByKey"); s > 0)
        std::printf("%-40s %.1f million a second\n", "key lookups (GetIntFromKey):", 1e-6 / s);
    benchmark::Shutdown();
    return 0;
}
