// What the ratio benchmarks share: interleaved repetitions by default and a reporter that keeps each
// benchmark's fastest time per iteration.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// Repetitions run interleaved, so a busy machine slows both sides of a ratio alike; a flag on the command
// line still overrides it.
inline void InitializeInterleaved(int argc, char** argv)
{
    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
}

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (!run.error_occurred && run.iterations > 0 && run.run_type == Run::RT_Iteration)
            {
                double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
                auto [entry, added] = m_seconds.try_emplace(run.run_name.function_name, seconds);
                if (!added && seconds < entry->second)
                    entry->second = seconds;
            }
        ConsoleReporter::ReportRuns(runs);
    }

    // The fastest seconds per iteration; 0 when the benchmark did not run.
    double Seconds(const char* name) const
    {
        auto it = m_seconds.find(name);
        return it == m_seconds.end() ? 0 : it->second;
    }

    void PrintRatio(const char* what, const char* ours, const char* theirs, int width, int digits) const
    {
        if (Seconds(ours) > 0 && Seconds(theirs) > 0)
            std::printf("%-*s %s / %s = %.*f\n", width, what, ours, theirs, digits,
                        Seconds(ours) / Seconds(theirs));
    }

private:
    std::map<std::string, double> m_seconds;
};
