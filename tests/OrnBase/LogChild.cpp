// Writes the log as one run of a program: the tests start it twice in a row and read what stayed.
//   OrnBaseLogChild log TEXT...        Logging of each text, each followed by a line end
//   OrnBaseLogChild lines TEXT...      Logging of each text with its line end in one call, then FlushDebugStr
//   OrnBaseLogChild empty              Logging of an empty text
//   OrnBaseLogChild name FILE TEXT     SetLogFileName (FILE), Logging (TEXT), SetLogFileName again
//   OrnBaseLogChild flush TEXT         Logging, FlushDebugStr, then the file is read back while open;
//                                      5 when the flush did not put the log on the disk (no fsync of it)
#include "OrnBase/CLog.h"
#include "OrnBase/OrnPath.h"

#include "platform/files.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

int g_logSyncs = 0;

bool IsTheLog(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return false;
    target[n] = '\0';
    const char* name = std::strrchr(target, '/');
    return name && std::strcmp(name + 1, "appstate.log") == 0;
}

} // namespace

// Stands in for the C library's fsync (the program's own definition comes first for the libraries it
// loads), so that a flush of the log can be seen.
extern "C" __attribute__((visibility("default"))) int fsync(int fd)
{
    if (IsTheLog(fd))
        ++g_logSyncs;
    return static_cast<int>(syscall(SYS_fsync, fd));
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string command = argv[1];
    if (command == "lines")
    {
        for (int i = 2; i < argc; ++i)
            Logging((std::string(argv[i]) + "\r\n").c_str());
        FlushDebugStr();
        return 0;
    }
    if (command == "log")
    {
        for (int i = 2; i < argc; ++i)
        {
            Logging(argv[i]);
            Logging("\r\n");
        }
        return 0;
    }
    if (command == "empty")
    {
        Logging("");
        return 0;
    }
    if (command == "name" && argc == 4)
    {
        CLog log;
        ErrorCode first = log.SetLogFileName(argv[2]);
        Logging(argv[3]);
        ErrorCode second = log.SetLogFileName("other.log");
        std::printf("%08x %08x\n", first, second);
        return first == 0 && second == 0xF1210201u ? 0 : 1;
    }
    if (command == "flush" && argc == 3)
    {
        Logging(argv[2]);
        const int before = g_logSyncs;
        FlushDebugStr();
        if (g_logSyncs == before)
            return 5;
        FILE* file = PlatformOpenFile(JoinProgramFolder(OrnGetProgramFolder(), "appstate.log").c_str(), "rb");
        if (!file)
            return 3;
        char buffer[256] = {};
        size_t got = std::fread(buffer, 1, sizeof buffer - 1, file);
        std::fclose(file);
        return got == std::strlen(argv[2]) && std::strcmp(buffer, argv[2]) == 0 ? 0 : 4;
    }
    return 2;
}
