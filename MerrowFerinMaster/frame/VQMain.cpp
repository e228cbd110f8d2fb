// VQ, the game: one instance per user, the environment check, the crash reporter, then the game frame until
// its window closes. Exit code 0, or -1 after a fatal error's message. SIGTERM and SIGINT close the game as
// its window's close button does.
#include "CLog.h"
#include "frame/CGameFrame.h"
#include "frame/StartUp.h"

#include <string>

namespace {

// "ＭＳ ゴシック" and "ＭＳ Ｐゴシック": every text of the game is drawn with them.
const char kGothicFaces[][16] = {
    "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E",
    "\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E",
};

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

LONG RunFrame(HINSTANCE instance, const char* commandLine, void* context)
{
    // Only now, with this instance admitted, may the log be opened: opening it empties it.
    const FrameStart& start = *static_cast<const FrameStart*>(context);
    if (!start.missingFonts.empty())
        Logging(("VQ - " + start.missingFonts + "\r\n").c_str());
    return CGameFrame::RunHeld(instance, commandLine);
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    PlatformCloseOnTermSignals();

    // Without the Gothic fonts the game can show no text at all; the Mincho faces only stand in where a
    // table asks for them.
    FrameStart start;
    char message[1024];
    if (!PlatformCheckFonts(message, sizeof message))
    {
        for (const char* face : kGothicFaces)
        {
            if (!IsFaceInstalled(face))
            {
                MessageBoxA(nullptr, message, GetFinalMessageTitle(),
                            MB_TOPMOST | MB_TASKMODAL | MB_ICONERROR);
                return -1;
            }
        }
        for (char* p = message; *p; ++p)
            if (*p == '\n')
                *p = ' ';
        start.missingFonts = message;
    }
    return RunGameProgram(instance, commandLine, RunFrame, &start);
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
