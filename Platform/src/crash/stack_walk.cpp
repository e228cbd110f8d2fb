// StackWalk: the call chain the signal handler recorded for the fault being filtered, or a frame-pointer
// chain read from memory for any other seed.
#include "crash/capture.h"
#include "kernel/log.h"
#include "kernel/memory_probe.h"
#include "platform/crash.h"

#include <unistd.h>

namespace platform::crash {
namespace {

// Reserved[0] tells the walk's kind once it has begun; Reserved[1] is the recorded frame's index.
constexpr DWORD_PTR kRecordedWalk = 0x4F524E31;
constexpr DWORD_PTR kFramePointerWalk = 0x4F524E32;

DWORD NativeMachine()
{
#if defined(__x86_64__)
    return IMAGE_FILE_MACHINE_AMD64;
#elif defined(__aarch64__)
    return IMAGE_FILE_MACHINE_ARM64;
#elif defined(__i386__)
    return IMAGE_FILE_MACHINE_I386;
#else
    return 0;
#endif
}

ADDRESS Flat(DWORD_PTR offset)
{
    ADDRESS address{};
    address.Offset = offset;
    address.Mode = AddrModeFlat;
    return address;
}

void FillRecorded(STACKFRAME& f, const Capture& capture, size_t i)
{
    f.AddrPC = Flat(capture.ip[i]);
    f.AddrFrame = Flat(capture.cfa[i]);
    // A caller's stack pointer is its callee's canonical frame address.
    f.AddrStack = Flat(i == 0 ? ContextSp(capture.context) : capture.cfa[i - 1]);
    f.AddrReturn = Flat(i + 1 < capture.count ? capture.ip[i + 1] : 0);
    f.FuncTableEntry = nullptr;
    for (DWORD_PTR& p : f.Params)
        p = 0;
    f.Far = FALSE;
    f.Virtual = FALSE;
    f.Reserved[1] = i;
}

bool ReadWord(HANDLE process, PREAD_PROCESS_MEMORY_ROUTINE read, DWORD_PTR address, DWORD_PTR* value)
{
    if (read)
    {
        SIZE_T got = 0;
        return read(process, reinterpret_cast<LPCVOID>(address), value, sizeof *value, &got) &&
               got == sizeof *value;
    }
    return SafeReadMemory(getpid(), address, value, sizeof *value) == sizeof *value;
}

} // namespace
} // namespace platform::crash

using namespace platform::crash;

BOOL WINAPI StackWalk(DWORD MachineType, HANDLE hProcess, HANDLE, LPSTACKFRAME StackFrame, PVOID,
                      PREAD_PROCESS_MEMORY_ROUTINE ReadMemoryRoutine, PFUNCTION_TABLE_ACCESS_ROUTINE,
                      PGET_MODULE_BASE_ROUTINE, PTRANSLATE_ADDRESS_ROUTINE)
{
    if (!StackFrame)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (MachineType != NativeMachine())
    {
        platform::LogError("StackWalk: machine type 0x%x is not this machine's (0x%x)", unsigned(MachineType),
                           unsigned(NativeMachine()));
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    STACKFRAME& f = *StackFrame;
    const Capture* capture = ActiveCapture();

    if (f.Reserved[0] == kRecordedWalk)
    {
        const size_t next = size_t(f.Reserved[1]) + 1;
        if (!capture || next >= capture->count)
            return FALSE;
        FillRecorded(f, *capture, next);
        return TRUE;
    }

    if (f.Reserved[0] != kFramePointerWalk)
    {
        // The first call gives the seeded frame itself.
        if (capture && f.AddrPC.Offset == capture->ip[0] &&
            (f.AddrStack.Offset == ContextSp(capture->context) || f.AddrStack.Offset == 0))
        {
            f.Reserved[0] = kRecordedWalk;
            FillRecorded(f, *capture, 0);
            return TRUE;
        }
        if (f.AddrPC.Offset == 0)
            return FALSE;
        f.Reserved[0] = kFramePointerWalk;
        DWORD_PTR ret = 0;
        if (f.AddrFrame.Offset == 0 ||
            !ReadWord(hProcess, ReadMemoryRoutine, f.AddrFrame.Offset + sizeof(DWORD_PTR), &ret))
            ret = 0;
        f.AddrReturn = Flat(ret);
        return TRUE;
    }

    // Frame pointers: [frame] holds the caller's frame, [frame + one word] the return address.
    const DWORD_PTR frame = f.AddrFrame.Offset;
    DWORD_PTR callerFrame = 0;
    DWORD_PTR ret = 0;
    if (frame == 0 || !ReadWord(hProcess, ReadMemoryRoutine, frame, &callerFrame) ||
        !ReadWord(hProcess, ReadMemoryRoutine, frame + sizeof(DWORD_PTR), &ret) || ret == 0)
        return FALSE;
    // The stack grows down: a chain that does not climb is broken, and this frame is its last.
    if (callerFrame <= frame)
        callerFrame = 0;
    DWORD_PTR callerReturn = 0;
    if (callerFrame == 0 ||
        !ReadWord(hProcess, ReadMemoryRoutine, callerFrame + sizeof(DWORD_PTR), &callerReturn))
        callerReturn = 0;
    f.AddrPC = Flat(ret);
    f.AddrStack = Flat(frame + 2 * sizeof(DWORD_PTR));
    f.AddrFrame = Flat(callerFrame);
    f.AddrReturn = Flat(callerReturn);
    return TRUE;
}
