// scenario-run: plays a scenario of a game folder headless, as the adventure screen would drive it, and
// prints each step's display code, arguments and changed page lines, every sound call, the choices (answered
// with a chosen index) and at the end the variables that are not 0.
//
//   scenario-run <game folder> [--scenario N] [--steps N] [--choice K]
//
// Texts print as UTF-8. Timed waits pass on a virtual clock of 1/60 s a step; a music fade-out ends at the
// next step. The exit code is 0 when the scenario exits, 1 when it fails, 2 when the step bound is reached.
#include "adventure/script/EskScript.h"
#include "frame/CGameFrame.h"
#include "frame/sound/BgmChannel.h"
#include "frame/state/GameState.h"

#include "CIdxRead.h"
#include "platform/platform.h"
#include "platform/testing.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Utf8(const char* sjis)
{
    const int length = static_cast<int>(std::strlen(sjis));
    if (length == 0)
        return {};
    const int wide = MultiByteToWideChar(932, 0, sjis, length, nullptr, 0);
    std::vector<WCHAR> units(static_cast<size_t>(wide) + 1);
    MultiByteToWideChar(932, 0, sjis, length, units.data(), wide);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, units.data(), wide, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, units.data(), wide, out.data(), bytes, nullptr, nullptr);
    // Control bytes of the page (the star marks) show as their codes.
    std::string shown;
    for (char c : out)
    {
        if (c == 0x01 || c == 0x02)
            shown += c == 0x01 ? "<*>" : "<**>";
        else if (c == '\n')
            shown += "\\n";
        else
            shown += c;
    }
    return shown;
}

class PrintedSound final : public IEskSound
{
public:
    BOOL BgmOpen(const char* path) override
    {
        Print("bgm open %s", path);
        return TRUE;
    }
    BOOL BgmPlay(DWORD flags, DWORD ms) override
    {
        m_bPlaying = true;
        Print("bgm play flags %lu fade-in %lu ms", static_cast<unsigned long>(flags),
              static_cast<unsigned long>(ms));
        return TRUE;
    }
    BOOL BgmStop() override
    {
        m_bPlaying = false;
        Print("bgm stop");
        return TRUE;
    }
    BOOL BgmClose() override
    {
        m_bPlaying = false;
        Print("bgm close");
        return TRUE;
    }
    BOOL BgmSetVolume(LONG value, int mode, DWORD ms) override
    {
        Print("bgm volume %ld mode %d over %lu ms", static_cast<long>(value), mode,
              static_cast<unsigned long>(ms));
        return TRUE;
    }
    BOOL BgmIsPlaying() override { return m_bPlaying; }
    BOOL BgmSetFadeOut(DWORD ms) override
    {
        m_bFading = true;
        Print("bgm fade-out %lu ms", static_cast<unsigned long>(ms));
        return TRUE;
    }
    HDSWAVE OpenWave(const char* path, DWORD flags) override
    {
        ++m_nWaves;
        Print("wave %zu open %s flags %lu", m_nWaves, path, static_cast<unsigned long>(flags));
        return reinterpret_cast<HDSWAVE>(m_nWaves);
    }
    BOOL CloseWave(HDSWAVE wave) override
    {
        Print("wave %zu close", Id(wave));
        return TRUE;
    }
    BOOL PlayWave(HDSWAVE wave, DWORD flags, DWORD) override
    {
        Print("wave %zu play flags %lu", Id(wave), static_cast<unsigned long>(flags));
        return TRUE;
    }
    BOOL StopWave(HDSWAVE wave) override
    {
        Print("wave %zu stop", Id(wave));
        return TRUE;
    }
    BOOL IsPlaying(HDSWAVE) override { return TRUE; }
    BOOL SetVolume(HDSWAVE wave, LONG value, int mode, DWORD) override
    {
        Print("wave %zu volume %ld mode %d", Id(wave), static_cast<long>(value), mode);
        return TRUE;
    }

    // A fade-out started since the last look has ended now.
    bool TakeFadeEnd()
    {
        const bool ended = m_bFading;
        m_bFading = false;
        if (ended)
            m_bPlaying = false;
        return ended;
    }

private:
    static size_t Id(HDSWAVE wave) { return reinterpret_cast<size_t>(wave); }
    static void Print(const char* format, ...) __attribute__((format(printf, 1, 2)))
    {
        va_list args;
        va_start(args, format);
        std::printf("  sound: ");
        std::vprintf(format, args);
        std::printf("\n");
        va_end(args);
    }

    bool m_bPlaying = false;
    bool m_bFading = false;
    size_t m_nWaves = 0;
};

class RunFrame final : public IScreenFrame
{
public:
    HWND GetHWND() const override { return nullptr; }
    IDirect3DDevice8* GetDevice() const override { return nullptr; }
    const char* GetProgramFolder() const override { return folder.c_str(); }
    const CIdxRead* GetBaseTable() const override { return &base; }
    CBgmChannel* GetBgmChannel() const override { return nullptr; }
    CDS* GetSound() const override { return nullptr; }
    GameState* GetGameState() const override { return state; }
    void PlaySystemSound(int) override {}
    LONG SaveSettings() override
    {
        std::printf("  settings saved\n");
        return 0;
    }
    LONG ChangeScreenMode(const void*) override { return 0; }
    TaskRequest& GetTaskRequest() override { return request; }
    BOOL IsFullScreen() const override { return FALSE; }
    void Pause(BOOL) override {}
    void PostClose() override {}
    void PresentGDISurface() override {}

    std::string folder;
    CIdxRead base;
    GameState* state = nullptr;
    TaskRequest request{};
};

void PrintVariables(Esk_Script& script, const GameState& state)
{
    std::printf("variables:\n");
    for (int n = 0; n < 2048; ++n)
    {
        if (script.GetFlag(n))
            std::printf("  flg%d = 1\n", n);
    }
    for (int kind : {2, 4, 8})
    {
        for (int n = 1; n <= 40; ++n)
        {
            if (const int v = script.GetSmallValue(kind, n))
                std::printf("  b%d%d = %d\n", kind, n, v);
        }
    }
    for (int n = 0; n < 20; ++n)
    {
        if (const int32_t v = script.GetWork(n))
            std::printf("  w%03d = %d\n", n + 4, v);
    }
    std::printf("  clock: day %d %02d:%02d; scenario %d\n", state.story.byDay, state.story.byHour,
                state.story.byMinute, state.story.state.nEvent);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: scenario-run <game folder> [--scenario N] [--steps N] [--choice K]\n");
        return 2;
    }
    GameState state;
    RunFrame frame;
    frame.folder = argv[1];
    if (frame.folder.back() != '/')
        frame.folder += '/';
    frame.state = &state;
    int steps = 1000;
    int choice = 0;
    for (int i = 2; i + 1 < argc; i += 2)
    {
        const int value = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--scenario") == 0)
            state.story.state.nEvent = value;
        else if (std::strcmp(argv[i], "--steps") == 0)
            steps = value;
        else if (std::strcmp(argv[i], "--choice") == 0)
            choice = value;
    }
    const std::string basePath = frame.folder + VQ_BASE_TABLE;
    if (!frame.base.Open(basePath.c_str()) && !frame.base.Open((frame.folder + VQ_BASE_TABLE_MEMBER).c_str()))
    {
        std::fprintf(stderr, "scenario-run: cannot open the base table %s\n", basePath.c_str());
        return 1;
    }
    PlatformTesting::UseVirtualClock(true);
    PrintedSound sound;
    Esk_Script script(nullptr, &frame);
    script.SetSound(&sound);
    script.SetRandomSeed(1);
    if (const LONG code = script.StartScenario())
    {
        std::fprintf(stderr, "scenario-run: scenario %d does not start (0x%08lx)\n", state.story.state.nEvent,
                     static_cast<unsigned long>(code));
        return 1;
    }
    std::printf("scenario %d: %s\n", state.story.state.nEvent, script.GetFileName());
    int result = 2;
    for (int step = 0; step < steps; ++step)
    {
        if (sound.TakeFadeEnd())
            script.OnBgmEnd(WM_BGM_END);
        const int stepped = script.Step();
        tagEskDrawState drawn;
        script.GetDrawState(&drawn);
        PlatformTesting::AdvanceVirtualClock(1.0 / 60);
        if (stepped == 0 && drawn.nDisplayCode == ESK_DISPLAY_NONE)
            continue;
        std::printf("step %d: result %d code %d", step, stepped, drawn.nDisplayCode);
        int last = ESK_ARGS;
        while (last > 0 && drawn.anArg[last - 1] == 0)
            --last;
        for (int i = 0; i < last; ++i)
            std::printf("%s%d", i == 0 ? " args " : ",", drawn.anArg[i]);
        if (drawn.szSpeaker[0])
            std::printf(" speaker %s", Utf8(drawn.szSpeaker).c_str());
        std::printf("\n");
        for (int i = 0; i < ESK_PAGE_LINES; ++i)
        {
            if (drawn.line[i].changed && drawn.line[i].text[0])
                std::printf("  page %2d: %s\n", i, Utf8(drawn.line[i].text).c_str());
        }
        if (stepped < 0)
        {
            std::printf("failed: %s\n", Utf8(script.GetDiagnostic()).c_str());
            result = 1;
            break;
        }
        if (drawn.nDisplayCode == ESK_DISPLAY_SELECTION)
        {
            for (int i = 0; i < drawn.nChoiceCount; ++i)
                std::printf("  choice %d%s: %s\n", i, i == choice ? " (taken)" : "",
                            Utf8(drawn.szChoice[i]).c_str());
            script.SetChoiceFlag(choice < drawn.nChoiceCount ? choice : 0);
        }
        if (drawn.nDisplayCode == ESK_DISPLAY_EXIT)
        {
            result = 0;
            break;
        }
    }
    PrintVariables(script, state);
    return result;
}
