// VQPak110: brings the pack archives of an installed game up to date from the members it carries, then
// signals "MerrowFerinPackFileUpdateFinished" for whoever waits for it. The command line is the game folder.
// Exit code 0 when every member there is holds its new contents (a missing archive or member is skipped with
// a line on stderr), 1 otherwise; the event is signalled either way.
#include "PackUpdate.h"

#include <cstdio>
#include <new>
#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR lpCmdLine, int)
{
    HANDLE finished = CreateEventA(nullptr, FALSE, FALSE, "MerrowFerinPackFileUpdateFinished");
    int result = 1;
    try
    {
        std::string folder;
        if (!GameFolderFromCommandLine(lpCmdLine, &folder))
            std::fprintf(stderr, "VQPak110: the command line names no game folder\n");
        else if (UpdatePackFiles(folder).Complete())
            result = 0;
    }
    catch (const std::bad_alloc&)
    {
        std::fprintf(stderr, "VQPak110: out of memory\n");
    }
    if (finished)
    {
        SetEvent(finished);
        CloseHandle(finished);
    }
    return result;
}

// The arguments joined as one command line, as the program would receive it.
int main(int argc, char** argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i)
    {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    return WinMain(nullptr, nullptr, line.data(), 0);
}
