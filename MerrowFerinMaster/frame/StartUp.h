// The program's start and end around the game frame: one instance per machine and user, the environment
// check, the crash reporter, the system settings the game changes and gives back, the window part of the
// creation record, the game-frame singleton and the final error box.
#pragma once

#include "frame/GameDef.h"

#include <new>
#include <string>

struct tagAppCreateState;

// The single-instance name, which is also the window class name.
inline constexpr char VQ_INSTANCE_NAME[] = "FerinFrame - ProjectVQ - 2002";
// Started from the program folder and awaited before anything else; it lies outside the game.
inline constexpr char VQ_CHECK_PROGRAM[] = "Quenrik.exe";
inline constexpr char VQ_WINDOW_TITLE[] = "Merrow Ferin";
// The program's icon and accelerator resources; the accelerator's Alt+Enter gives this command.
inline constexpr WORD VQ_ICON_RESOURCE = 101;
inline constexpr WORD VQ_ACCELERATOR_RESOURCE = 102;
inline constexpr WORD VQ_COMMAND_TOGGLE_SCREEN = 40002;

// Holds the named semaphore for the whole run.
class CInstanceGuard
{
public:
    CInstanceGuard() = default;
    ~CInstanceGuard() { Release(); }
    CInstanceGuard(const CInstanceGuard&) = delete;
    CInstanceGuard& operator=(const CInstanceGuard&) = delete;

    // FALSE when the semaphore cannot be created or already exists (here or in another process).
    BOOL Acquire(const char* name = VQ_INSTANCE_NAME);
    void Release();
    BOOL IsHeld() const { return m_hSemaphore != nullptr; }

private:
    HANDLE m_hSemaphore = nullptr;
};

// Starts the program and waits for it without a time limit; its exit code is not read. FALSE when it could
// not be started (missing, say), which changes nothing for the caller.
BOOL RunEnvironmentCheck(const char* program = VQ_CHECK_PROGRAM);

// The system settings the game changes: the screen saver and the input method are switched off for the run,
// the keyboard delay and repeat speed are saved at start (the frame slows them) and written back at the end.
class CSystemSettingsKeeper
{
public:
    CSystemSettingsKeeper() = default;
    ~CSystemSettingsKeeper() { FreeInputMethod(); }
    CSystemSettingsKeeper(const CSystemSettingsKeeper&) = delete;
    CSystemSettingsKeeper& operator=(const CSystemSettingsKeeper&) = delete;

    void DisableScreenSaver();
    // On again only when it was on before DisableScreenSaver.
    void RestoreScreenSaver();
    // The input method library, when the system has one: its editor off for every thread of the process.
    void DisableInputMethod();
    void FreeInputMethod();
    void SaveKeyboard();
    void RestoreKeyboard();

    BOOL WasScreenSaverActive() const { return m_bScreenSaverActive; }

private:
    BOOL m_bScreenSaverActive = FALSE;
    bool m_bScreenSaverSaved = false;
    HMODULE m_hInputMethod = nullptr;
    DWORD m_dwKeyboardDelay = 0;
    DWORD m_dwKeyboardSpeed = 0;
    bool m_bKeyboardSaved = false;
};

// The window part of the creation record: double-click class, black background, arrow cursor, the program's
// icon, class name and title, accelerator table 102, and full screen unless the command line holds "-w" or
// "/w" anywhere. Always 0.
LONG FillGameCreateState(HINSTANCE instance, const char* commandLine, tagAppCreateState* state);

// The final message for a non-zero code: the code's own text, or for other codes the memory (category 3),
// file (category 4) or internal-error text with the code written in. buffer: FINAL_MESSAGE_SIZE bytes, used
// only for the texts with a code. Code page 932.
inline constexpr size_t FINAL_MESSAGE_SIZE = 1025;
const char* GetFinalMessageText(DWORD code, char* buffer);
// The box's title (code page 932).
const char* GetFinalMessageTitle();
// The file whose failure ends the run. Whoever notes it also names it in the log; the final box shows it
// under the code's text, so that both name the same file. The first file noted stays for the run.
void NoteFatalFile(const char* path);
// The noted file, "" when none.
const char* GetFatalFile();
// The final box's text: the code's message, then the noted file when there is one (code page 932).
std::string GetFinalBoxText(DWORD code);
// The top-most error box with the code's message and the noted file; the code and the file also go to the
// log.
void ShowFinalError(DWORD code);
// The box text for a program folder whose name has no code page 932 form: no path of the game can be made.
const char* GetUnnamedFolderText();

// The program around the frame: one instance (a second one returns 0 at once), the environment check, the
// crash reporter, the system settings, then runFrame (creation record, frame creation, run, frame deletion;
// it returns the final code); the final box for a non-zero code. 0, or -1 after a fatal error.
// startCheck, when given, runs once the instance is admitted and before anything else: FALSE ends the program
// with -1 (it has said why itself).
typedef LONG (*GAME_FRAME_RUNNER)(HINSTANCE instance, const char* commandLine, void* context);
typedef BOOL (*GAME_START_CHECK)(void* context);
struct GameProgramOptions
{
    const char* instanceName = VQ_INSTANCE_NAME;
    const char* checkProgram = VQ_CHECK_PROGRAM;
    GAME_START_CHECK startCheck = nullptr;
};
int RunGameProgram(HINSTANCE instance, const char* commandLine, GAME_FRAME_RUNNER runFrame, void* context,
                   const GameProgramOptions& options = {});

// A process-wide object counted from -1 with interlocked steps: the holder that brings the count to 0 takes
// one more step and creates the object, the release that brings it back to 0 takes one more and deletes it.
// The game frame is held this way by the program entry, by the screen-mode change and by the album screen.
// Get() is NULL when the object could not be made.
template <class T>
class CSingletonRef
{
public:
    CSingletonRef()
    {
        if (InterlockedIncrement(&ms_ref) == 0)
        {
            InterlockedIncrement(&ms_ref);
            ms_pObject = Make();
        }
    }
    ~CSingletonRef()
    {
        if (InterlockedDecrement(&ms_ref) == 0)
        {
            InterlockedDecrement(&ms_ref);
            T* object = ms_pObject;
            ms_pObject = nullptr;
            delete object;
        }
    }
    CSingletonRef(const CSingletonRef&) = delete;
    CSingletonRef& operator=(const CSingletonRef&) = delete;

    T* Get() const { return ms_pObject; }
    T* operator->() const { return ms_pObject; }
    explicit operator bool() const { return ms_pObject != nullptr; }

private:
    static T* Make()
    {
        try
        {
            return new (std::nothrow) T();
        }
        catch (const std::bad_alloc&)
        {
            return nullptr;
        }
    }

    static inline T* ms_pObject = nullptr;
    static inline volatile LONG ms_ref = -1;
};

// The game frame's holder; CGameFrame must be complete where a holder is made.
using CGameFrameRef = CSingletonRef<CGameFrame>;
