// The scenario interpreter over arbitrary scenario files. The first eight bytes are the offsets of the labels
// A and B (little-endian), the rest is the ".scn" file; the interpreter steps it as the adventure would, up
// to a bound, answering selections with the first choice. Every input must end in a failure, a stop or the
// bound without reading outside the file or its buffers.
#include "FuzzDir.h"
#include "FuzzLog.h"
#include "adventure/script/EskScript.h"
#include "frame/DetachedScreen.h"
#include "frame/state/GameState.h"

#include "OrnBase/CIdxRead.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

class SilentSound final : public IEskSound
{
public:
    BOOL BgmOpen(const char*) override { return FALSE; }
    BOOL BgmPlay(DWORD, DWORD) override { return FALSE; }
    BOOL BgmStop() override { return FALSE; }
    BOOL BgmClose() override { return FALSE; }
    BOOL BgmSetVolume(LONG, int, DWORD) override { return FALSE; }
    BOOL BgmIsPlaying() override { return m_bPlaying; }
    // A fade that starts keeps the switch waiting, so the pending path is exercised too.
    BOOL BgmSetFadeOut(DWORD) override { return TRUE; }
    HDSWAVE OpenWave(const char*, DWORD) override { return reinterpret_cast<HDSWAVE>(uintptr_t{1}); }
    BOOL CloseWave(HDSWAVE) override { return TRUE; }
    BOOL PlayWave(HDSWAVE, DWORD, DWORD) override { return TRUE; }
    BOOL StopWave(HDSWAVE) override { return TRUE; }
    BOOL IsPlaying(HDSWAVE) override { return TRUE; }
    BOOL SetVolume(HDSWAVE, LONG, int, DWORD) override { return TRUE; }

    bool m_bPlaying = true;
};

void WriteText(const std::string& name, const std::string& text)
{
    FuzzDir::Write(FuzzDir::Get().File(name), reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

bool WriteTables()
{
    WriteText("base.tbl",
              "[BASE]\r\nSCE_ID=sce.tbl\r\nSCE_OFFSET=ofs.tbl\r\nADV_SYS=sys.tbl\r\nADV_SND=snd.tbl\r\n"
              "SCENARIO=\r\nBGM=\r\nVOICE=\r\nSE=\r\n");
    WriteText("sce.tbl", "[ID_0001]\r\nFILENAME=MAIN.scn\r\nCODE=START\r\n");
    WriteText("sys.tbl", "[SPEAKER]\r\n001=A\r\n");
    WriteText("snd.tbl", "[ADV_BGM]\r\n#1=a.wav\r\n#2=b.wav\r\n[ADV_SE]\r\n#1=c.wav\r\n");
    WriteText("SUB1.scn", "ID SUB1\r\n:S\r\nsub\r\n/\r\n");
    return true;
}

int32_t Le32(const uint8_t* p)
{
    return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                                uint32_t{p[3]} << 24);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (FuzzLog::Move(), WriteTables());
    (void)ready;
    if (size < 8 || size > (1u << 16))
        return 0;
    WriteText("ofs.tbl", "[MAIN]\r\nSTART=0\r\nA=" + std::to_string(Le32(data)) +
                             "\r\nB=" + std::to_string(Le32(data + 4)) + "\r\n[SUB1]\r\nS=9\r\n");
    if (!FuzzDir::Write(FuzzDir::Get().File("MAIN.scn"), data + 8, size - 8))
        return 0;

    GameState state;
    state.story.state.nEvent = 1;
    state.story.SetHeroineCount(3);
    CDetachedScreen frame;
    frame.m_folder = FuzzDir::Get().File("");
    frame.m_pState = &state;
    if (!frame.m_base.Open(FuzzDir::Get().File("base.tbl").c_str()))
        std::abort();
    SilentSound sound;
    {
        Esk_Script script(nullptr, &frame);
        script.SetSound(&sound);
        script.SetRandomSeed(7);
        if (script.StartScenario() == 0)
        {
            for (int step = 0; step < 64; ++step)
            {
                if (script.Step() < 0)
                    break;
                if (script.GetTextState() == ESK_TEXT_SELECTION_SHOWN)
                    script.SetChoiceFlag(0);
                if (step == 8)
                    script.OnBgmEnd(0x4741);
                tagEskDrawState drawn;
                script.GetDrawState(&drawn);
                for (const tagEskPageLine& line : drawn.line)
                {
                    if (std::memchr(line.text, 0, sizeof line.text) == nullptr)
                        std::abort();
                }
            }
        }
    }
    FuzzLog::Rewind();
    return 0;
}
