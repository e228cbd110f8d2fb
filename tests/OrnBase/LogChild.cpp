// Writes the log as one run of a program: the tests start it twice in a row and read what stayed.
//   OrnBaseLogChild log TEXT...        Logging of each text, each followed by a line end
//   OrnBaseLogChild empty              Logging of an empty text
//   OrnBaseLogChild name FILE TEXT     SetLogFileName (FILE), Logging (TEXT), SetLogFileName again
//   OrnBaseLogChild flush TEXT         Logging, FlushDebugStr, then the file is read back while open
#include "CLog.h"

#include "platform/files.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string ProgramFolder()
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string text(path);
    return text.substr(0, text.rfind('\\') + 1);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string command = argv[1];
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
        FlushDebugStr();
        FILE* file = PlatformOpenFile((ProgramFolder() + "appstate.log").c_str(), "rb");
        if (!file)
            return 3;
        char buffer[256] = {};
        size_t got = std::fread(buffer, 1, sizeof buffer - 1, file);
        std::fclose(file);
        return got == std::strlen(argv[2]) && std::strcmp(buffer, argv[2]) == 0 ? 0 : 4;
    }
    return 2;
}
