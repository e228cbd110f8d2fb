// Runs the frame's child program (VQFrameChild) with its standard output and error captured.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

struct FrameChildResult
{
    bool exited = false;
    int exitCode = -1;
    std::string output; // standard output and error together, in the order written
};

// The sanitizers' own fault handlers are switched off in the child, so the reporter under test gets the
// signals; extraEnv adds "NAME=value" entries, replacing those of the same name. onOutput, when given, sees
// the child's process id and its output so far after every piece of output.
inline FrameChildResult RunChildProgram(const std::string& programPath, const std::vector<std::string>& args,
                                        const std::vector<std::string>& extraEnv = {},
                                        const std::function<void(pid_t, const std::string&)>& onOutput = {})
{
    FrameChildResult result;
    int fds[2];
    if (pipe(fds) != 0)
    {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    auto replaced = [&extraEnv](const char* entry) {
        for (const std::string& e : extraEnv)
        {
            const size_t name = e.find('=');
            if (name != std::string::npos && std::strncmp(entry, e.c_str(), name + 1) == 0)
                return true;
        }
        return false;
    };
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0 && std::strncmp(*e, "SDL_VIDEODRIVER=", 16) != 0 &&
            !replaced(*e))
            environment.push_back(*e);
    environment.push_back("ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:"
                          "handle_abort=0:detect_leaks=0");
    // No box may wait for a click: without a display the text goes to standard error only.
    environment.push_back("SDL_VIDEODRIVER=offscreen");
    environment.insert(environment.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = programPath;
    std::vector<std::string> argStore(args);
    std::vector<char*> argv = {program.data()};
    for (std::string& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0)
    {
        close(fds[0]);
        ADD_FAILURE() << "posix_spawn: " << strerror(rc);
        return result;
    }
    // A child that hangs is a failure, not a stuck test.
    for (int idle = 0;;)
    {
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, 1000);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
        {
            if (++idle >= 60)
            {
                ADD_FAILURE() << "the child hangs";
                kill(pid, SIGKILL);
                break;
            }
            continue;
        }
        char buffer[4096];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        result.output.append(buffer, size_t(n));
        if (onOutput)
            onOutput(pid, result.output);
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {}
    result.exited = WIFEXITED(status);
    result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
    return result;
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
