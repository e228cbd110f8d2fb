// Started by the start-up and crash-report tests, as the game program would run:
//   segv, overflow                            the crash reporter installed, then a fault on the main thread
//   entry <instance name> <final code> [check program]
//                                             the program around a frame that only returns the code; with
//                                             VQ_CHILD_FATAL_FILE the frame notes that file first, with
//                                             VQ_CHILD_REFUSE_START the start check refuses
// Progress goes to standard output; the reporter's and the entry's boxes print to standard error.
#include "frame/CrashReport.h"
#include "frame/StartUp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#if defined(__clang__)
#define CHILD_FAULT __attribute__((noinline, no_sanitize("undefined", "address")))
#else
#define CHILD_FAULT __attribute__((noinline, noclone, no_sanitize("undefined", "address")))
#endif

namespace {

int* volatile g_bad = reinterpret_cast<int*>(uintptr_t(0x10));
volatile int g_depthLimit = -1; // never reached: the stack ends first

void Out(const std::string& text)
{
    (void)!write(STDOUT_FILENO, text.data(), text.size());
}

BOOL StartCheck(void*)
{
    Out("start-check\n");
    return std::getenv("VQ_CHILD_REFUSE_START") ? FALSE : TRUE;
}

LONG ReturnCode(HINSTANCE, const char* commandLine, void* context)
{
    Out(std::string("frame-ran ") + (commandLine ? commandLine : "") + "\n");
    if (const char* file = std::getenv("VQ_CHILD_FATAL_FILE"))
        NoteFatalFile(file);
    return static_cast<LONG>(*static_cast<DWORD*>(context));
}

} // namespace

CHILD_FAULT void CrashByWrite()
{
    Out("expect-line=" + std::to_string(__LINE__ + 1) + "\n");
    *g_bad = 1;
}

CHILD_FAULT int Recurse(int depth)
{
    volatile char pad[512];
    pad[0] = char(depth);
    if (depth == g_depthLimit)
        return 0;
    return Recurse(depth + 1) + pad[0];
}

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "segv" || mode == "overflow")
    {
        if (!InstallCrashHook())
            return 90;
        if (mode == "segv")
            CrashByWrite();
        else
            Recurse(0);
        return 91;
    }
    if (mode == "entry" && argc > 3)
    {
        DWORD code = static_cast<DWORD>(std::strtoul(argv[3], nullptr, 16));
        GameProgramOptions options;
        options.instanceName = argv[2];
        options.checkProgram = argc > 4 ? argv[4] : nullptr;
        options.startCheck = StartCheck;
        const int result = RunGameProgram(nullptr, "-window", ReturnCode, &code, options);
        Out("result=" + std::to_string(result) + "\n");
        return result == -1 ? 255 : result;
    }
    return 92;
}
