#include "frame/StartUp.h"

#include "CAppFrame.h"
#include "CLog.h"
#include "frame/CrashReport.h"

#include <cstring>

namespace {

// Texts of the final error box (code page 932).
const char kFinalTitle[] = "Merrow Ferin - \x91\xB1\x8Ds\x95s\x94\x5C\x82\xC8\x83G\x83\x89\x81[";

struct FinalMessage
{
    DWORD code;
    const char* text;
};

const FinalMessage kFinalMessages[] = {
    {0x31FFFFFE,
     "\x83\x81\x83\x82\x83\x8A\x82\xCC\x95s\x91\xAB\x82\xC9\x82\xE6\x82\xE8\x83Q\x81["
     "\x83\x80\x82\xCC\x91\xB1\x8Ds"
     "\x82\xAA\x95s\x89\xC2\x94\x5C\x82\xC9\x82\xC8\x82\xE8\x82\xDC\x82\xB5\x82\xBD\x81"
     "B\r\n\x8F\xED\x92\x93\x83"
     "A\x83v\x83\x8A\x83P\x81["
     "\x83V\x83\x87\x83\x93\x82\xF0\x8FI\x97\xB9\x82\xB3\x82\xB9\x82\xE9\x93\x99\x82\xCC"
     "\x91["
     "\x92u\x82\xC5\r\n\x89\xFC\x91P\x82\xAA\x8C\xA9\x82\xE7\x82\xEA\x82\xE9\x8F\xEA\x8D\x87\x82\xAA\x82\xA0"
     "\x82\xE8\x82\xDC\x82\xB7\x81"
     "B"},
    {0x411FFFFC, "\x83x\x81[\x83X\x83"
                 "e\x81[\x83u\x83\x8B\x82\xD6\x82\xCC\x83"
                 "A\x83N\x83Z\x83X\x92\x86\x82\xC9\x89\xBD\x82\xE7\x82\xA9\x82\xCC\x83G\x83\x89\x81["
                 "\x82\xAA\x94\xAD\x90\xB6"
                 "\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81"
                 "B\r\n\x83t\x83@\x83"
                 "C\x83\x8B\x82\xCC\x94j\x91\xB9\x81"
                 "A\x83\x81\x83\x82\x83\x8A\x82\xCC\x95s\x91\xAB\x82\xC8\x82\xC7\x82\xCC\x8C\xB4\x88\xF6\x82"
                 "\xAA\x8Dl\x82\xA6"
                 "\x82\xE7\x82\xEA\x82\xDC\x82\xB7\x81"
                 "B"},
    {0x511FFFFB,
     "DirectSound\x82\xCC\x8F\x89\x8A\xFA\x89\xBB\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81"
     "B\r\n\x83T\x83"
     "E\x83\x93\x83h\x83h\x83\x89\x83"
     "C\x83o\x82\xCC\x8DX\x90V\x81"
     "A\x83"
     "A\x83N\x83Z\x83\x89\x83\x8C\x81["
     "\x83V\x83\x87\x83\x93\x83\x8C\x83x\x83\x8B\x82\xCC\x95\xCF\x8DX\x93\x99\x82"
     "\xC9\x82\xE6\x82\xE8\r\n\x96\xE2\x91\xE8\x82\xF0\x89\xF0\x8C\x88\x82\xC5\x82\xAB\x82\xE9\x8F\xEA\x8D"
     "\x87\x82"
     "\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB7\x81"
     "B"},
    {0x51FF0000, "DirectX\x82\xAA\x8E"
                 "d\x97l\x8AO\x82\xCC\x83G\x83\x89\x81["
                 "\x92l\x82\xF0\x95\xD4\x82\xB7\x93\x99\x82\xCC\x95s\x91\xAA\x82\xCC\x83G"
                 "\x83\x89\x81[\x82\xAA\x94\xAD\x90\xB6\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81"
                 "B"},
    {0x51FFFFF8, "\x83"
                 "f\x83o\x83"
                 "C\x83X\x82\xCC\x8EQ\x8F\xC6\x83J\x83"
                 "E\x83\x93\x83g\x82\xAA\x88\xD9\x8F\xED\x82\xC5\x82\xB7\x81"
                 "B\r\n\x93K\x90\xD8\x82\xC8Release\x82\xAA\x8Ds\x82\xED\x82\xEA\x82\xC4\x82\xA2\x82\xC8\x82"
                 "\xA2\x89\xC2\x94"
                 "\x5C\x90\xAB\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB7\x81"
                 "B"},
    {0x51FFFFF9, "DirectX\x82\xAA\x95K\x97v\x82\xC6\x82\xB7\x82\xE9\x83\x81\x83\x82\x83\x8A\x82\xF0\x8Am\x95"
                 "\xDB\x82\xC5\x82"
                 "\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
                 "B"},
    {0x51FFFFFA, "\x83r\x83"
                 "f\x83I\x83\x81\x83\x82\x83\x8A\x82\xCC\x95s\x91\xAB\x82\xC9\x82\xE6\x82\xE8\x83"
                 "A\x83v\x83\x8A\x83P\x81["
                 "\x83V\x83\x87\x83\x93\x82\xCC\x91\xB1\x8Ds\x82\xAA\x95s\x89\xC2\x94\x5C\x82\xC9\x82"
                 "\xC8\x82\xE8\x82\xDC\x82\xB5\x82\xBD\x81"
                 "B"},
    {0x51FFFFFB, "DirectX\x83"
                 "f\x83o\x83"
                 "C\x83X\x82\xCC\x8D\xEC\x90\xAC\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81"
                 "B\r\n\x89\xF0\x91\x9C\x93x\x81"
                 "E\x83J\x83\x89\x81[\x83\x82\x81[\x83h\x82\xCC\x95\xCF\x8DX\x81"
                 "A\x83h\x83\x89\x83"
                 "C\x83o\x82\xCC\x8DX\x90V\x82\xC8\x82\xC7\x82\xC9\x82\xE6\x82\xE8\x96\xE2\x91\xE8\x82\xF0"
                 "\x89\xF0\x8C\x88\x82"
                 "\xC5\x82\xAB\x82\xE9\x8F\xEA\x8D\x87\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB7\x81"
                 "B"},
    {0x51FFFFFC,
     "\x93\xAE\x8D\xEC\x97v\x8B\x81\x82\xF0\x96\x9E\x82\xBD\x82\xB7\x83r\x83"
     "f\x83I\x83"
     "f\x83o\x83"
     "C\x83X\x82\xF0\x8C\x9F\x8Fo\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
     "B\r\n\x89\xF0\x91\x9C\x93x\x81"
     "E\x83J\x83\x89\x81[\x83\x82\x81[\x83h\x82\xCC\x95\xCF\x8DX\x81"
     "A\x83h\x83\x89\x83"
     "C\x83o\x82\xCC\x8DX\x90V\x82\xC8\x82\xC7\x82\xC9\x82\xE6\x82\xE8\x96\xE2\x91\xE8\x82\xF0\x89\xF0\x8C"
     "\x88\x82"
     "\xC5\x82\xAB\x82\xE9\x8F\xEA\x8D\x87\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB7\x81"
     "B"},
    {0x51FFFFFD,
     "DirectX\x82\xCC\x8F\x89\x8A\xFA\x89\xBB\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81"
     "B\r\nMerrowFerin\x82\xCC\x93\xAE\x8D\xEC\x82\xC9\x82\xCD"
     "DirectX8.1\x88\xC8\x8D~\x82\xAA\x95K\x97v\x82\xC5\x82\xB7\x81"
     "B"},
    {0xF11F0001, "\x97v\x8B\x81\x82\xB3\x82\xEA\x82\xBD\x83^\x83X\x83N\x82\xCD\x8C\xBB\x8E\x9E\x93_"
                 "\x82\xC5\x82\xCD\x8E\xC0\x91"
                 "\x95\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1\x81"
                 "B"},
    {0xF11F0002,
     "\x96\xA2\x92\xE8\x8B`\x82\xCC\x83^\x83X\x83N\x82\xAA\x97v\x8B\x81\x82\xB3\x82\xEA\x82\xDC\x82\xB5"
     "\x82\xBD\x81"
     "B"},
    {0xF1FFFFFF,
     "\x83Q\x81[\x83\x80\x83X\x83"
     "e\x81[\x83^\x83X\x82\xCC\x88\xD9\x8F\xED\x82\xC9\x82\xE6\x82\xE8\x81"
     "A\x83Q\x81["
     "\x83\x80\x82\xCC\x91\xB1\x8Ds\x82\xAA\x95s\x89\xC2\x94\x5C\x82\xC9\x82\xC8\x82\xE8\x82\xDC\x82\xB5"
     "\x82\xBD\x81"
     "B"},
};

const char kMemoryFormat[] =
    "\x83\x81\x83\x82\x83\x8A\x82\xCC\x95s\x91\xAB\x82\xC9\x82\xE6\x82\xE8\x83Q\x81["
    "\x83\x80\x82\xCC\x91\xB1\x8Ds"
    "\x82\xAA\x95s\x89\xC2\x94\x5C\x82\xC9\x82\xC8\x82\xE8\x82\xDC\x82\xB5\x82\xBD\x81"
    "B\r\n\x8F\xED\x92\x93\x83"
    "A\x83v\x83\x8A\x83P\x81["
    "\x83V\x83\x87\x83\x93\x82\xF0\x8FI\x97\xB9\x82\xB3\x82\xB9\x82\xE9\x93\x99\x82\xCC"
    "\x91["
    "\x92u\x82\xC5\r\n\x89\xFC\x91P\x82\xAA\x8C\xA9\x82\xE7\x82\xEA\x82\xE9\x8F\xEA\x8D\x87\x82\xAA\x82\xA0"
    "\x82\xE8\x82\xDC\x82\xB7\x81"
    "B\r\n\x83G\x83\x89\x81[\x83R\x81[\x83h = %#08x";
const char kFileFormat[] =
    "\x83t\x83@\x83"
    "C\x83\x8B\x82\xCC\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94s\x82\xB5\x82"
    "\xDC\x82\xB5\x82\xBD\x81"
    "B\r\n\x83t\x83@\x83"
    "C\x83\x8B\x82\xCC\x94j\x91\xB9\x81"
    "A\x83\x81\x83\x82\x83\x8A\x82\xCC\x95s\x91\xAB\x82\xC8\x82\xC7\x82\xCC\x8C\xB4\x88"
    "\xF6\x82\xAA\x8Dl\x82\xA6\x82\xE7\x82\xEA\x82\xDC\x82\xB7\x81"
    "B\r\n\x83G\x83\x89\x81[\x83R\x81[\x83h = %#08x";
const char kInternalFormat[] =
    "\x91\xB1\x8Ds\x95s\x94\x5C\x82\xC8\x93\xE0\x95\x94\x83G\x83\x89\x81[\x82\xC9\x82"
    "\xE6\x82\xE8MerrowFerin\x82\xCD\x8FI\x97\xB9\x82\xB5\x82\xDC\x82\xB7\x81"
    "B\r\n\x83G\x83\x89\x81[\x83R\x81[\x83h = %#08x";

// "ファイル: ", before the file that ended the run.
const char kFileLabel[] = "\x83t\x83@\x83"
                          "C\x83\x8B: ";
const char kUnnamedFolderText[] =
    "\x83Q\x81[\x83\x80\x82\xCC\x83t\x83H\x83\x8B\x83_"
    "\x82\xCC\x96\xBC\x91O\x82\xF0\x83V\x83t\x83gJIS\x82\xC5\x95\x5C"
    "\x82\xB9\x82\xC8\x82\xA2\x82\xBD\x82\xDF\x81"
    "AMerrowFerin\x82\xF0\x8BN\x93\xAE\x82\xC5\x82\xAB\x82\xDC\x82\xB9"
    "\x82\xF1\x81"
    "B\r\n\x83V\x83t\x83gJIS\x82\xC5\x95\x5C\x82\xB9\x82\xE9\x96\xBC\x91O\x82\xCC\x83t\x83H\x83\x8B"
    "\x83_"
    "\x82\xC9\x88\xDA\x82\xB5\x82\xC4\x82\xA9\x82\xE7\x8BN\x93\xAE\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3"
    "\x82\xA2\x81"
    "B";

std::string g_fatalFile;

typedef BOOL(WINAPI* IMM_DISABLE_IME)(DWORD threadId);

} // namespace

// ---------------------------------------------------------------------------------------------------------
// One instance

BOOL CInstanceGuard::Acquire(const char* name)
{
    Release();
    HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 1, name);
    if (!semaphore)
        return FALSE;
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
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return TRUE;
}

// ---------------------------------------------------------------------------------------------------------
// System settings

void CSystemSettingsKeeper::DisableScreenSaver()
{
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
    m_bScreenSaverSaved = false;
}

void CSystemSettingsKeeper::DisableInputMethod()
{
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
    if (!instanceGuard.Acquire(options.instanceName))
        return 0;
    if (options.startCheck && !options.startCheck(context))
        return -1;
    RunEnvironmentCheck(options.checkProgram);
    InstallCrashHook();

    CSystemSettingsKeeper system;
    system.DisableScreenSaver();
    system.DisableInputMethod();
    system.SaveKeyboard();

    const LONG code = runFrame ? runFrame(instance, commandLine, context) : VQERR_OUT_OF_MEMORY;

    system.RestoreScreenSaver();
    if (code != 0)
        ShowFinalError(static_cast<DWORD>(code));
    instanceGuard.Release();
    system.FreeInputMethod();
    system.RestoreKeyboard();
    return code == 0 ? 0 : -1;
}
