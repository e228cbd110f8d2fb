// Runs a program as a child of the test, its standard output and error captured together, and stops it when
// it hangs.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The parent's environment, copied into the child's environment apart from entries that
// options.env replaces.
extern char** environ;

struct ChildResult
{
    bool exited = false;
    int exitCode = -1;
    double seconds = 0;
    std::string output; // standard output and error together, in the order written
};

struct ChildOptions
{
    // "NAME=value" entries added to this process's environment, replacing those of the same name.
    std::vector<std::string> env;
    // Sees the child's process id and its output so far after every piece of output.
    std::function<void(pid_t, const std::string&)> onOutput;
    // A child silent for idleSeconds, or running longer than totalSeconds, is killed as a failure; 0 sets no
    // bound.
    int idleSeconds = 0;
    int totalSeconds = 0;
};

// Blocks until the pipe reaches end of file or a time limit kills the child, then reaps it; every
// failure is reported through ADD_FAILURE rather than thrown.
inline ChildResult RunChild(const std::string& programPath, const std::vector<std::string>& args,
                            const ChildOptions& options)
{
    using Clock = std::chrono::steady_clock;
    ChildResult result;
    int fds[2];
    if (pipe(fds) != 0)
    {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both streams share the one pipe's write end, so the output keeps the order the child wrote
    // it in.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // Matches by name including the '=': "HOME=/tmp" replaces "HOME=/x" (the first 5 characters
    // agree) but not "HOMEDIR=/y". An option without '=' replaces nothing.
    auto replaced = [&options](const char* entry) {
        for (const std::string& e : options.env)
        {
            const size_t name = e.find('=');
            if (name != std::string::npos && std::strncmp(entry, e.c_str(), name + 1) == 0)
                return true;
        }
        return false;
    };
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        if (!replaced(*e))
            environment.push_back(*e);
    environment.insert(environment.end(), options.env.begin(), options.env.end());
    std::vector<char*> envp;
    // envp and argv point into these strings, so they must not grow or change before posix_spawn.
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStore = {programPath};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const Clock::time_point start = Clock::now();
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, programPath.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its write end, or read would never see end of file after the child
    // exits.
    close(fds[1]);
    // On a failed spawn, exited stays false and exitCode stays -1.
    if (rc != 0)
    {
        close(fds[0]);
        ADD_FAILURE() << "posix_spawn " << programPath << ": " << strerror(rc);
        return result;
    }
    Clock::time_point heard = start;
    for (;;)
    {
        pollfd p{fds[0], POLLIN, 0};
        // The 500 ms wait lets the time limits be checked even while the child is silent.
        const int ready = poll(&p, 1, 500);
        if (ready < 0 && errno == EINTR)
            continue;
        const Clock::time_point now = Clock::now();
        // The time limits are checked before any read, so a child that keeps writing is still
        // stopped at totalSeconds.
        if (options.totalSeconds > 0 && now - start > std::chrono::seconds(options.totalSeconds))
        {
            ADD_FAILURE() << "the child did not end within " << options.totalSeconds << " s";
            kill(pid, SIGKILL);
            break;
        }
        if (options.idleSeconds > 0 && now - heard >= std::chrono::seconds(options.idleSeconds))
        {
            ADD_FAILURE() << "the child hangs";
            kill(pid, SIGKILL);
            break;
        }
        // A timeout or a poll error other than EINTR reads nothing and waits again.
        if (ready <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        // 0 means every write end is closed (end of file); an error also ends the loop.
        if (n <= 0)
            break;
        // Only output resets the idle clock.
        heard = Clock::now();
        result.output.append(buffer, static_cast<size_t>(n));
        if (options.onOutput)
            options.onOutput(pid, result.output);
    }
    close(fds[0]);
    int status = 0;
    // Reaps the child, including one just killed, so no zombie remains.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {}
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.exited = WIFEXITED(status);
    // A child killed by a signal reports exited false and exitCode -1.
    result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
    return result;
}
