// Runs the frame's child program (VQFrameChild) with its standard output and error captured.
#pragma once

#include "ChildProgram.h"

#include <string>
#include <vector>

using FrameChildResult = ChildResult;

// The sanitizers' own fault handlers are switched off in the child, so the reporter under test gets the
// signals; extraEnv adds "NAME=value" entries, replacing those of the same name. onOutput, when given, sees
// the child's process id and its output so far after every piece of output. A minute without output is a
// hang.
inline FrameChildResult RunChildProgram(const std::string& programPath, const std::vector<std::string>& args,
                                        const std::vector<std::string>& extraEnv = {},
                                        const std::function<void(pid_t, const std::string&)>& onOutput = {})
{
    ChildOptions options;
    options.env = {"ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:"
                   "handle_abort=0:detect_leaks=0",
                   // No box may wait for a click: without a display the text goes to standard error only.
                   "SDL_VIDEODRIVER=offscreen"};
    options.env.insert(options.env.end(), extraEnv.begin(), extraEnv.end());
    options.onOutput = onOutput;
    options.idleSeconds = 60;
    return RunChild(programPath, args, options);
}

inline FrameChildResult RunFrameChild(const std::vector<std::string>& args,
                                      const std::vector<std::string>& extraEnv = {})
{
    return RunChildProgram(VQ_FRAME_CHILD, args, extraEnv);
}

inline std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}
