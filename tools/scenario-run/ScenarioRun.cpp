// scenario-run: plays a scenario of a game folder headless, as the adventure screen would drive it, and
// prints each step's display code, arguments and changed page lines, every sound call, the choices (answered
// with a chosen index) and at the end the variables that are not 0.
//
//   scenario-run <game folder> [--scenario N] [--steps N] [--choice K]
//
// Texts print as UTF-8. The exit code is 0 when the scenario exits, 1 when it fails, 2 when the step bound
// is reached.
#include "EskTrace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: scenario-run <game folder> [--scenario N] [--steps N] [--choice K]\n");
        return 2;
    }
    int scenario = 1;
    int steps = 1000;
    int choice = 0;
    for (int i = 2; i + 1 < argc; i += 2)
    {
        const int value = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--scenario") == 0)
            scenario = value;
        else if (std::strcmp(argv[i], "--steps") == 0)
            steps = value;
        else if (std::strcmp(argv[i], "--choice") == 0)
            choice = value;
    }
    EskTrace trace;
    if (!trace.Open(argv[1]))
    {
        std::fprintf(stderr, "scenario-run: %s", trace.Text().c_str());
        return 1;
    }
    if (trace.Start(scenario))
    {
        std::fprintf(stderr, "scenario-run: %s", trace.Text().c_str());
        return 1;
    }
    std::fputs(trace.TakeText().c_str(), stdout);
    const EskTraceEnd end = trace.Run(steps, choice);
    // Without an exit only the live interpreter holds the variables.
    if (end != ESK_TRACE_EXIT)
        trace.PrintVariables();
    trace.End();
    if (end == ESK_TRACE_EXIT)
        trace.PrintVariables();
    std::fputs(trace.TakeText().c_str(), stdout);
    return end;
}
