/*
 * Wraps the game frame's run in start-up and shut-down steps, all driven by RunGameProgram. It
 * first takes a named semaphore as the single-instance marker. It then runs the optional start
 * check and the external check program, installs the crash hook, and switches off the screen saver
 * and the input method while saving the keyboard settings. After the frame runner returns, it
 * restores those settings around the final error box. The box's text is looked up by exact code in
 * a table, otherwise by the code's top four bits, with the first noted fatal file appended.
 */
#include "frame/StartUp.h"

#include "OrnApp/CAppFrame.h"
#include "OrnBase/CLog.h"
#include "VQTexts.h"
#include "frame/CrashReport.h"

#include <cstdio>
#include <cstring>

namespace {

struct FinalMessage
{
    DWORD code;
    const char* text;
};

// Exact codes are searched before the category fallback in GetFinalMessageText.
const FinalMessage kFinalMessages[] = {
    {0x31FFFFFE, kFinalOutOfMemory},  {0x411FFFFC, kFinalTableAccess},  {0x511FFFFB, kFinalDirectSound},
    {0x51FF0000, kFinalDirectXFault}, {0x51FFFFF8, kFinalDeviceRefs},   {0x51FFFFF9, kFinalDirectXMemory},
    {0x51FFFFFA, kFinalVideoMemory},  {0x51FFFFFB, kFinalCreateDevice}, {0x51FFFFFC, kFinalNoFittingDevice},
    {0x51FFFFFD, kFinalNoDirectX},    {0xF11F0001, kFinalTaskNotBuilt}, {0xF11F0002, kFinalTaskUnknown},
    {0xF1FFFFFF, kFinalGameStatus},
};

// Empty until NoteFatalFile gets a non-null path; after that it never changes.
std::string g_fatalFile;

typedef BOOL(WINAPI* IMM_DISABLE_IME)(DWORD threadId);

} // namespace

// ---------------------------------------------------------------------------------------------------------
// One instance

BOOL CInstanceGuard::Acquire(const char* name)
{
    // Releasing first keeps a repeated Acquire from leaking the earlier handle.
    Release();
    // The semaphore is never signalled; only its existence under the name marks a running
    // instance.
    HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 1, name);
    if (!semaphore)
        return FALSE;
    // CreateSemaphoreA returns a handle to the existing object in this case, so that handle must
    // be closed.
    if (GetLastError() == ERROR_ALREADY_EXISTS)
    {
        CloseHandle(semaphore);
        return FALSE;
    }
    m_hSemaphore = semaphore;
    return TRUE;
}

void CInstanceGuard::Release()
{
    if (m_hSemaphore)
    {
        CloseHandle(m_hSemaphore);
        m_hSemaphore = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Environment check

BOOL RunEnvironmentCheck(const char* program)
{
    if (!program)
        return FALSE;
    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    std::memset(&process, 0, sizeof process);
    if (!CreateProcessA(program, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return FALSE;
    // Blocks the start until the check program exits, however long that takes.
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return TRUE;
}

// ---------------------------------------------------------------------------------------------------------
// System settings

void CSystemSettingsKeeper::DisableScreenSaver()
{
    // The previous state is kept so that RestoreScreenSaver turns it on only if it was on;
    // m_bScreenSaverSaved makes Restore do nothing when Disable never ran.
    DWORD active = FALSE;
    SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
    m_bScreenSaverActive = active ? TRUE : FALSE;
    m_bScreenSaverSaved = true;
    SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, 0);
}

void CSystemSettingsKeeper::RestoreScreenSaver()
{
    if (m_bScreenSaverSaved && m_bScreenSaverActive)
        SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, 0);
    // Cleared so that a second Restore does nothing.
    m_bScreenSaverSaved = false;
}

void CSystemSettingsKeeper::DisableInputMethod()
{
    // Loaded once; later calls reuse the handle until FreeInputMethod.
    if (!m_hInputMethod)
        m_hInputMethod = LoadLibraryA("imm32.dll");
    if (!m_hInputMethod)
        return;
    if (auto disable = reinterpret_cast<IMM_DISABLE_IME>(GetProcAddress(m_hInputMethod, "ImmDisableIME")))
        disable(static_cast<DWORD>(-1));
}

void CSystemSettingsKeeper::FreeInputMethod()
{
    if (m_hInputMethod)
    {
        FreeLibrary(m_hInputMethod);
        m_hInputMethod = nullptr;
    }
}

void CSystemSettingsKeeper::SaveKeyboard()
{
    // Short-circuits: if the delay cannot be read the speed is not read, and RestoreKeyboard then
    // writes nothing.
    m_bKeyboardSaved = SystemParametersInfoA(SPI_GETKEYBOARDDELAY, 0, &m_dwKeyboardDelay, 0) &&
                       SystemParametersInfoA(SPI_GETKEYBOARDSPEED, 0, &m_dwKeyboardSpeed, 0);
}

void CSystemSettingsKeeper::RestoreKeyboard()
{
    if (!m_bKeyboardSaved)
        return;
    SystemParametersInfoA(SPI_SETKEYBOARDDELAY, m_dwKeyboardDelay, nullptr, 0);
    SystemParametersInfoA(SPI_SETKEYBOARDSPEED, m_dwKeyboardSpeed, nullptr, 0);
}

// ---------------------------------------------------------------------------------------------------------
// Creation record

LONG FillGameCreateState(HINSTANCE instance, const char* commandLine, tagAppCreateState* state)
{
    // A null record is accepted and left alone, still returning 0.
    if (!state)
        return 0;
    WNDCLASSEXA& wc = state->wc;
    wc.style = CS_DBLCLKS;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hInstance = instance;
    wc.lpszClassName = VQ_INSTANCE_NAME;
    wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(VQ_ICON_RESOURCE));
    wc.hIconSm = wc.hIcon;
    wc.lpszMenuName = nullptr;
    state->lpszTitle = VQ_WINDOW_TITLE;
    state->lpszAccelerator = MAKEINTRESOURCEA(VQ_ACCELERATOR_RESOURCE);
    // Plain substring search, so "-window" or a path like "C:/work" in the command line also
    // selects windowed mode.
    const bool windowed = commandLine && (std::strstr(commandLine, "-w") || std::strstr(commandLine, "/w"));
    state->bFullScreen = windowed ? FALSE : TRUE;
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Final error box

const char* GetFinalMessageText(DWORD code, char* buffer)
{
    for (const FinalMessage& message : kFinalMessages)
    {
        if (message.code == code)
            return message.text;
    }
    const char* format;
    // Fallback by category: 0x41230000 is not in the table, its top four bits are 4, and it gets
    // the file text with the code written in.
    switch (code >> 28)
    {
    case 0x3:
        format = kMemoryFormat;
        break;
    case 0x4:
        format = kFileFormat;
        break;
    default:
        format = kInternalFormat;
        break;
    }
    // The returned pointer is buffer itself, so it is valid only while the caller's buffer lives.
    wsprintfA(buffer, format, code);
    return buffer;
}

const char* GetFinalMessageTitle()
{
    return kFinalTitle;
}

void NoteFatalFile(const char* path)
{
    if (g_fatalFile.empty() && path)
        g_fatalFile = path;
}

const char* GetFatalFile()
{
    return g_fatalFile.c_str();
}

std::string GetFinalBoxText(DWORD code)
{
    char buffer[FINAL_MESSAGE_SIZE];
    // Copied at once, before the local buffer goes out of scope.
    std::string text = GetFinalMessageText(code, buffer);
    if (!g_fatalFile.empty())
        text += std::string("\r\n\r\n") + kFileLabel + g_fatalFile;
    return text;
}

void ShowFinalError(DWORD code)
{
    if (g_fatalFile.empty())
        LoggingF("VQ - the game ends with error 0x%08x\r\n", static_cast<unsigned>(code));
    else
        LoggingF("VQ - the game ends with error 0x%08x: %s\r\n", static_cast<unsigned>(code),
                 g_fatalFile.c_str());
    // Flushed before the modal box, so the log is complete while the box waits.
    FlushDebugStr();
    MessageBoxA(nullptr, GetFinalBoxText(code).c_str(), kFinalTitle,
                MB_TOPMOST | MB_TASKMODAL | MB_ICONERROR);
}

const char* GetUnnamedFolderText()
{
    return kUnnamedFolderText;
}

// ---------------------------------------------------------------------------------------------------------
// The program

int RunGameProgram(HINSTANCE instance, const char* commandLine, GAME_FRAME_RUNNER runFrame, void* context,
                   const GameProgramOptions& options)
{
    CInstanceGuard instanceGuard;
    // A second start returns 0, so it does not count as a fatal error.
    if (!instanceGuard.Acquire(options.instanceName))
    {
        // Ends at once, as the one instance wants; only someone at a terminal needs to know why.
        std::fprintf(stderr, "VQ: the game is running already; this second start ends\n");
        return 0;
    }
    if (options.startCheck && !options.startCheck(context))
        return -1;
    // The result is ignored; a missing check program does not stop the game.
    RunEnvironmentCheck(options.checkProgram);
    InstallCrashHook();

    CSystemSettingsKeeper system;
    system.DisableScreenSaver();
    system.DisableInputMethod();
    system.SaveKeyboard();

    // A null runner is reported as out of memory.
    const LONG code = runFrame ? runFrame(instance, commandLine, context) : VQERR_OUT_OF_MEMORY;

    system.RestoreScreenSaver();
    if (code != 0)
        ShowFinalError(static_cast<DWORD>(code));
    // Released only after the box closes, so a new start is still refused while the error is on
    // screen.
    instanceGuard.Release();
    system.FreeInputMethod();
    system.RestoreKeyboard();
    // Every non-zero frame code is reduced to -1.
    return code == 0 ? 0 : -1;
}
