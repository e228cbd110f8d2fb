// Started by the process tests:
//   PlatformProcessChild                      exit code 3
//   PlatformProcessChild exit N               exit code N
//   PlatformProcessChild sleep MS             waits, then exit code 7
//   PlatformProcessChild args FILE ARG...     writes each ARG on a line of FILE
//   PlatformProcessChild cwd FILE             writes the current folder to FILE
//   PlatformProcessChild hold NAME FILE       creates the named semaphore, writes "created" or "exists" to
//                                             FILE, then waits to be killed
//   PlatformProcessChild try NAME             creates the named semaphore: exit code 0 new, 1 it existed,
//                                             2 failed
//   PlatformProcessChild forked KIND NAME FILE creates the named semaphore or event (KIND), forks a child of
//                                             its own that keeps running (at most 60 s), writes that
//                                             child's process id to FILE, then waits to be killed
//   PlatformProcessChild box                  takes close requests, shows an error box in Japanese, prints
//                                             "answer N" (the box's answer) and exit code 0
#include "platform/kernel.h"
#include "platform/process.h"
#include "platform/window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

bool WriteFile(const char* path, const std::string& text)
{
    FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    std::fwrite(text.data(), 1, text.size(), file);
    return std::fclose(file) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 3;
    const std::string mode = argv[1];
    if (mode == "exit" && argc == 3)
        return std::atoi(argv[2]);
    if (mode == "sleep" && argc == 3)
    {
        Sleep(DWORD(std::atoi(argv[2])));
        return 7;
    }
    if (mode == "args" && argc >= 3)
    {
        std::string text;
        for (int i = 3; i < argc; ++i)
            text += std::string(argv[i]) + "\n";
        return WriteFile(argv[2], text) ? 0 : 1;
    }
    if (mode == "cwd" && argc == 3)
    {
        char folder[4096];
        return getcwd(folder, sizeof folder) && WriteFile(argv[2], folder) ? 0 : 1;
    }
    if (mode == "hold" && argc == 4)
    {
        HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 1, argv[2]);
        bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
        // Written under another name first, so the test never reads half a file.
        std::string temporary = std::string(argv[3]) + ".part";
        if (!semaphore || !WriteFile(temporary.c_str(), existed ? "exists" : "created") ||
            std::rename(temporary.c_str(), argv[3]) != 0)
            return 2;
        for (;;)
            pause();
    }
    if (mode == "forked" && argc == 5)
    {
        const std::string kind = argv[2];
        HANDLE object = kind == "event" ? CreateEventA(nullptr, TRUE, FALSE, argv[3])
                                        : CreateSemaphoreA(nullptr, 0, 1, argv[3]);
        if (!object || GetLastError() == ERROR_ALREADY_EXISTS)
            return 2;
        const pid_t child = fork();
        if (child < 0)
            return 2;
        if (child == 0)
        {
            // Off the test's output pipe, so the test does not wait for this one.
            const int null = open("/dev/null", O_RDWR);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            sleep(60);
            _exit(0);
        }
        const std::string temporary = std::string(argv[4]) + ".part";
        if (!WriteFile(temporary.c_str(), std::to_string(child)) ||
            std::rename(temporary.c_str(), argv[4]) != 0)
            return 2;
        for (;;)
            pause();
    }
    if (mode == "box" && argc == 2)
    {
        PlatformCloseOnTermSignals();
        const int answer = MessageBoxA(nullptr, "\x93\xFA\x96\x7B\x8C\xEA", "box", MB_OK | MB_ICONERROR);
        std::printf("answer %d\n", answer);
        return 0;
    }
    if (mode == "try" && argc == 3)
    {
        HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 1, argv[2]);
        if (!semaphore)
            return 2;
        const int code = GetLastError() == ERROR_ALREADY_EXISTS ? 1 : 0;
        CloseHandle(semaphore);
        return code;
    }
    return 64;
}
