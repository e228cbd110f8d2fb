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
#include "platform/kernel.h"
#include "platform/process.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
