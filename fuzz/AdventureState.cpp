// The readers of the adventure's saved states (the progress record's two blobs, as save files carry them)
// over arbitrary bytes. The first byte chooses: bit 0 the screen state, else the script state; bit 1 lays
// the rest over a good blob from the offset in the next three bytes, so that the fixed-size screen state is
// reached with short inputs, else the rest is the blob itself. A refused blob leaves the output as it was;
// an accepted one holds only what a resume can use and writes back into bytes that read the same again.
#include "FuzzLog.h"
#include "adventure/state/EskSavedState.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

bool Terminated(const char* text, size_t size)
{
    return std::memchr(text, 0, size) != nullptr;
}

std::vector<uint8_t> GoodScript()
{
    tagEskScriptState s;
    std::strcpy(s.szFile, "MAIN.scn");
    s.dwPos = 40;
    s.nTextState = ESK_TEXT_PAGE_SHOWN;
    s.se[0] = {2, 3, 0, 1, 1};
    s.frames.resize(2);
    std::strcpy(s.frames[0].szFile, "SUB1.scn");
    std::strcpy(s.frames[1].szFile, "SUB2.scn");
    return EncodeEskScriptState(s);
}

std::vector<uint8_t> GoodScreen()
{
    auto s = std::make_unique<tagEskScreenState>();
    s->nMode = s->nMenuMode = ESK_SAVED_MODE_TALK;
    s->nSubState = 3;
    s->nChoiceCount = 2;
    std::strcpy(s->szChoice[0], "yes");
    std::strcpy(s->line[0].text, "text");
    s->bShake = 1;
    s->nShakeX = s->nShakeY = 4;
    s->nShakePeriod = 100;
    s->anRatEntry[3] = 9;
    s->anRatTarget[3] = 1;
    s->image.nWrite = 5;
    return EncodeEskScreenState(*s);
}

void CheckScript(const std::vector<uint8_t>& bytes)
{
    tagEskScriptState out;
    out.nBgm = -77;
    if (ReadEskScriptState(bytes.data(), bytes.size(), &out) != 0)
    {
        if (out.nBgm != -77 || !out.frames.empty())
            std::abort();
        return;
    }
    if (out.frames.size() > static_cast<size_t>(ESK_SAVED_MAX_DEPTH) ||
        bytes.size() != EskScriptStateSize(out.frames.size()) || !Terminated(out.szFile, sizeof out.szFile) ||
        out.nWindowKind < 0 || out.nWindowKind > 1 || out.nSpeaker < 0 || out.nSpeaker > 255 ||
        out.lBgmVolume < 0 || out.lBgmVolume > SETTING_VOLUME_MAX)
        std::abort();
    for (const tagEskSavedFrame& frame : out.frames)
        if (!Terminated(frame.szFile, sizeof frame.szFile))
            std::abort();
    const std::vector<uint8_t> again = EncodeEskScriptState(out);
    tagEskScriptState back;
    if (again.size() != bytes.size() || ReadEskScriptState(again.data(), again.size(), &back) != 0 ||
        EncodeEskScriptState(back) != again)
        std::abort();
}

void CheckScreen(const std::vector<uint8_t>& bytes)
{
    auto out = std::make_unique<tagEskScreenState>();
    out->nMode = -77;
    if (ReadEskScreenState(bytes.data(), bytes.size(), out.get()) != 0)
    {
        if (out->nMode != -77)
            std::abort();
        return;
    }
    const tagEskScreenState& s = *out;
    if (s.nMode < ESK_SAVED_MODE_TALK || s.nMode > ESK_SAVED_MODE_ITEM || s.nChoiceCount < 0 ||
        s.nChoiceCount > ESK_CHOICES || s.image.nWrite < 0 || s.image.nWrite >= ESK_SAVED_BACKLOG_ENTRIES ||
        s.image.nView < 0 || s.image.nView >= ESK_SAVED_BACKLOG_ENTRIES ||
        !Terminated(s.szVoice, sizeof s.szVoice) || !Terminated(s.szSpeaker, sizeof s.szSpeaker))
        std::abort();
    for (const auto& choice : s.szChoice)
        if (!Terminated(choice, sizeof choice))
            std::abort();
    for (const tagEskPageLine& line : s.line)
        if (!Terminated(line.text, sizeof line.text))
            std::abort();
    for (const AdvBacklogLine& line : s.image.line)
        if (!Terminated(line.szText, sizeof line.szText))
            std::abort();
    for (uint8_t count : s.abRatCount)
        if (count > 3)
            std::abort();
    const std::vector<uint8_t> again = EncodeEskScreenState(s);
    auto back = std::make_unique<tagEskScreenState>();
    if (ReadEskScreenState(again.data(), again.size(), back.get()) != 0 ||
        EncodeEskScreenState(*back) != again)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool moved = (FuzzLog::Move(), true);
    (void)moved;
    static const std::vector<uint8_t> goodScript = GoodScript();
    static const std::vector<uint8_t> goodScreen = GoodScreen();
    if (size < 1 || size > (1u << 17))
        return 0;
    const bool screen = data[0] & 1;
    std::vector<uint8_t> bytes;
    if (data[0] & 2)
    {
        if (size < 4)
            return 0;
        bytes = screen ? goodScreen : goodScript;
        const size_t at =
            (uint32_t{data[1]} | uint32_t{data[2]} << 8 | uint32_t{data[3]} << 16) % bytes.size();
        const size_t n = std::min(size - 4, bytes.size() - at);
        std::memcpy(bytes.data() + at, data + 4, n);
    }
    else
        bytes.assign(data + 1, data + size);
    if (screen)
        CheckScreen(bytes);
    else
        CheckScript(bytes);
    FuzzLog::Rewind();
    return 0;
}
