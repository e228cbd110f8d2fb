// VQ, the game: one instance per user, the environment check, the crash reporter, then the game frame until
// its window closes. Exit code 0, or -1 after a fatal error's message. SIGTERM and SIGINT close the game as
// its window's close button does.
#include "OrnBase/CLog.h"
#include "OrnBase/OrnPool.h"
#include "OrnBase/OrnPoolClasses.h"
#include "VQTexts.h"
#include "frame/CGameFrame.h"
#include "frame/StartUp.h"
#include "program/GameTasks.h"

#include <cstdio>
#include <string>

// What the game's own code allocates comes from its own size classes.
ORN_DEFINE_POOLS("VQ", kVQPoolClasses)

namespace {

// Every text of the game is drawn with these faces.
const char* const kGothicFaces[] = {kFaceGothic, kFacePGothic};

bool IsFaceInstalled(const char* face)
{
    HFONT font = CreateFontA(-16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH, face);
    if (!font)
        return false;
    DeleteObject(font);
    return true;
}

struct FrameStart
{
    std::string missingFonts; // the fonts the game can do without, for the log
};

// Every path of the game is the program folder's name joined with a table value: a folder whose name has
// no code page 932 form leaves nothing to load.
bool IsProgramFolderNamed()
{
    char path[MAX_PATH];
    if (GetModuleFileNameA(nullptr, path, MAX_PATH) != 0 || GetLastError() != ERROR_NO_UNICODE_TRANSLATION)
        return true;
    std::fprintf(stderr, "VQ: the program folder's name has no Shift-JIS form; move the game to a folder "
                         "whose name has one\n");
    MessageBoxA(nullptr, GetUnnamedFolderText(), GetFinalMessageTitle(),
                MB_TOPMOST | MB_TASKMODAL | MB_ICONERROR);
    return false;
}

// Runs once this instance is admitted, so that a second instance ends silently whatever the machine lacks.
BOOL CheckStart(void* context)
{
    FrameStart& start = *static_cast<FrameStart*>(context);
    if (!IsProgramFolderNamed())
        return FALSE;

    // Without the Gothic fonts the game can show no text at all; the Mincho faces only stand in where a
    // table asks for them.
    char message[1024];
    if (!PlatformCheckFonts(message, sizeof message))
    {
        for (const char* face : kGothicFaces)
        {
            if (!IsFaceInstalled(face))
            {
                MessageBoxA(nullptr, message, GetFinalMessageTitle(),
                            MB_TOPMOST | MB_TASKMODAL | MB_ICONERROR);
                return FALSE;
            }
        }
        for (char* p = message; *p; ++p)
            if (*p == '\n')
                *p = ' ';
        start.missingFonts = message;
    }

    // Opening the log empties it, which only this instance may do. A folder that takes no log takes no
    // saves either; the game still runs.
    Logging("VQ - the game starts\r\n");
    FlushDebugStr();
    if (CLog::ms_hFile == INVALID_HANDLE_VALUE)
        std::fprintf(stderr, "VQ: the program folder cannot be written: the game runs without its log "
                             "(appstate.log) and cannot keep settings or saves\n");
    else if (GetFileSize(CLog::ms_hFile, nullptr) == 0)
        // The log opened but took not one line: the disk is full (or refuses writes).
        std::fprintf(stderr, "VQ: the disk takes no data (full?): the log (appstate.log) stays empty and "
                             "settings and saves may not be kept\n");
    return TRUE;
}

LONG RunFrame(HINSTANCE instance, const char* commandLine, void* context)
{
    const FrameStart& start = *static_cast<const FrameStart*>(context);
    if (!start.missingFonts.empty())
        Logging(("VQ - " + start.missingFonts + "\r\n").c_str());
    return CGameFrame::RunHeld(instance, commandLine, GameTaskTable());
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    PlatformCloseOnTermSignals();
    FrameStart start;
    GameProgramOptions options;
    options.startCheck = CheckStart;
    return RunGameProgram(instance, commandLine, RunFrame, &start, options);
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
    return WinMain(reinterpret_cast<HINSTANCE>(GetModuleHandleA(nullptr)), nullptr, line.data(), 0);
}
