/*
 * Shows the pilots' messages in four rotating text lines, with a face picture and optional
 * markers. Request checks the refusals, copies texts and paths into one pending Message, and keeps
 * it only when its priority word beats the pending one. Update hands that message to Display at
 * most every kDisplayInterval. Display checks the refusals again, takes the next of eight slots
 * for priority and voice, writes the lines, opens face and markers and plays the sounds. Update
 * also runs down the slot and line timers and shows or hides the window by the lines' remaining
 * time.
 */
#include "battle/interface/SlgMessageWindow.h"

#include "battle/world/BattlePool.h"
#include "battle/world/SlgWorld.h"
#include "battle/world/sound/SlgSoundMan.h"
#include "battle/world/ui/SlgUiPaths.h"

#include "Orn2DGrp/CGMan.h"
#include "OrnBase/ArxIOProc.h"
#include "OrnBase/CLog.h"

#include "SlgKeys.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kText2X = 100;
constexpr int kText2Y[CSlgMessageWindow::kLines] = {15, 31, 47, 63};
constexpr int kText1X = 110;
constexpr int kText1Y[CSlgMessageWindow::kLines] = {18, 33, 48, 63};
// The frame's priority above the background.
constexpr DWORD kFrameAbove = 5;

bool IsLeadByte(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// At most max bytes of a code page 932 text, never half a double-byte character. 1 when it was cut.
int CopyText(char* out, int max, const char* text)
{
    int n = 0;
    if (text)
        while (text[n] && n < max)
        {
            // A lead byte counts as two bytes only when a byte follows it. Example: with max 49, a
            // lead byte at offset 48 stops the copy at 48, since 48+2 passes 49, and the call
            // returns 1.
            const int step = IsLeadByte(static_cast<unsigned char>(text[n])) && text[n + 1] ? 2 : 1;
            if (n + step > max)
                break;
            n += step;
        }
    if (n > 0)
        std::memcpy(out, text, static_cast<size_t>(n));
    out[n] = '\0';
    // Returns 1 when bytes were left uncopied; a null text gives an empty string and 0.
    return text && text[n] ? 1 : 0;
}

// A path is used whole or not at all: a cut path would name another file.
int CopyPath(char* out, const char* path)
{
    // A null path gives an empty result and 1. A path longer than kPathChars also leaves the
    // result empty, but returns 0.
    out[0] = '\0';
    if (!path)
        return 1;
    // strnlen stops one byte past the limit, just enough to tell that the path is too long.
    const size_t n = strnlen(path, CSlgMessageWindow::kPathChars + 1);
    if (n > static_cast<size_t>(CSlgMessageWindow::kPathChars))
        return 0;
    std::memcpy(out, path, n + 1);
    return 1;
}

} // namespace

CSlgMessageWindow::CSlgMessageWindow(CSlgWorld* world, SlgObjectDesc& desc) : CSlgObject(world, desc, 0)
{
    if (!world || !world->Services().GMan())
        return;
    CGMan& g = *world->Services().GMan();
    // The back picture's priority is the base for the frame and texts; without a back picture it
    // stays 0.
    DWORD priority = 0;
    if (world->Services().UiPaths())
    {
        m_hBack =
            world->OpenImage(world->Services().UiPaths()->Get(SLGUI_MESSAGE, slgkey::uipath::message::kBack));
        m_hFrame = world->OpenImage(
            world->Services().UiPaths()->Get(SLGUI_MESSAGE, slgkey::uipath::message::kFrame));
        for (int i = 0; i < 2; i++)
        {
            const char* file =
                world->Services().UiPaths()->Get(SLGUI_MESSAGE, slgkey::uipath::message::kMarkers + i);
            // An empty name loads nothing. A failed load leaves the marker file empty, so
            // ShowMarker opens no marker.
            if (file[0] && LoadToCMem(file, &m_markerFile[i]) != 0)
                LogFailure("CSlgMessageWindow", "marker %s cannot be loaded", file);
        }
    }
    if (m_hBack)
    {
        priority = g.GetPriority(m_hBack);
        g.Show(m_hBack, FALSE);
    }
    if (m_hFrame)
    {
        g.SetPriority(m_hFrame, priority + kFrameAbove);
        g.Show(m_hFrame, FALSE);
    }
    for (int i = 0; i < kLines; i++)
    {
        m_hText[i] = g.CreateTextObj("", kText1X, kText1Y[i], 0);
        if (m_hText[i])
        {
            g.SetPriority(m_hText[i], priority + kTextAbove);
            g.Show(m_hText[i], FALSE);
        }
    }
}

CSlgMessageWindow::~CSlgMessageWindow()
{
    Close(m_hBack);
    Close(m_hFrame);
    Close(m_hFace);
    CloseMarkers();
    for (HGOBJ& text : m_hText)
        Close(text);
    for (int i = 0; i < kFaceCache; i++)
    {
        PoolFree(m_pFaceNames[i]);
        m_pFaceNames[i] = nullptr;
        m_faceFiles[i].Free();
    }
    m_markerFile[0].Free();
    m_markerFile[1].Free();
}

void CSlgMessageWindow::Close(HGOBJ& h)
{
    // The handle is nulled even when no manager is left to close it.
    if (h && m_pWorld && m_pWorld->Services().GMan())
        m_pWorld->Services().GMan()->CloseGObj(h);
    h = nullptr;
}

DWORD CSlgMessageWindow::Dim(DWORD colour)
{
    // Alpha is forced opaque, and each of blue, green and red loses a quarter, rounded down: 0x80
    // becomes 0x60, 0xFF becomes 0xC0.
    DWORD out = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8)
    {
        const DWORD c = (colour >> shift) & 0xFF;
        out |= (c - c / 4) << shift;
    }
    return out;
}

int CSlgMessageWindow::IsRefused(uint16_t priority, int voice, int voiceCount, int voiceSlot) const
{
    const CSlgWorld* w = m_pWorld;
    if (!w || w->Clock().IsInputBlocked() || w->m_bEndingStarted)
        return 1;
    // The most recently displayed slot blocks a message of equal or lower priority while its timer
    // runs.
    const Slot& current = m_slots[m_nSlot];
    if (current.nPriority >= priority && current.fTimer > 0.0f)
        return 1;
    // A negative index would read before the speaker's voice table.
    if (voice < 0 || voice >= voiceCount || voiceSlot == -1)
        return 1;
    // A slot still holding a sound for the same voice slot, at equal or higher priority, refuses
    // the message.
    for (const Slot& s : m_slots)
        if (s.nVoiceSlot == voiceSlot && s.hSound != 0 && s.nPriority >= priority)
            return 1; // the speaker is still talking
    return 0;
}

void CSlgMessageWindow::ShowMessage(const char* text1, const char* text2, const char* face, uint32_t priority,
                                    uint32_t colour, const char* const* voiceNames, int voice, int voiceCount,
                                    int voiceSlot, const SlgHandle& unit, int row, int line)
{
    Request(text1, text2, face, priority, colour, voiceNames, voice, voiceCount, voiceSlot, unit, row, line);
}

int CSlgMessageWindow::Request(const char* text1, const char* text2, const char* face, uint32_t priority,
                               uint32_t colour, const char* const* voiceNames, int voice, int voiceCount,
                               int voiceSlot, const SlgHandle& unit, int row, int line)
{
    CSlgWorld* w = m_pWorld;
    // Only the low 16 bits enter the refusals. IsRefused returns 1 without a world, so w is
    // non-null past here.
    if (IsRefused(static_cast<uint16_t>(priority & 0xFFFF), voice, voiceCount, voiceSlot))
        return 0;
    // The selected unit's lines win ties; the bump stays within the 16 priority bits.
    uint32_t word = priority;
    // Example: 0x0010 becomes 0x0012, and 0xFFFE is held at 0xFFFF.
    if (!unit.IsNull() && unit == w->m_hSelection)
        word = (word & 0xFFFF0000u) | std::min<uint32_t>((word & 0xFFFF) + 2, 0xFFFF);
    // Nothing pending leaves a word of 0, so a request of word 0 is never stored.
    if (word <= m_pending.dwPriority)
        return 0;

    Message m;
    m.dwPriority = word;
    // Texts that are too long are cut, not refused; the cut is only logged.
    const int cut1 = CopyText(m.szText1, kTextChars, text1);
    const int cut2 = CopyText(m.szText2, kTextChars, text2);
    if (cut1 || cut2)
        LogFailure("CSlgMessageWindow", "a text of row %d line %d was cut to %d bytes", row, line,
                   kTextChars);
    if (!CopyPath(m.szFace, face))
        LogFailure("CSlgMessageWindow", "face path of row %d line %d is too long; no face", row, line);
    m.dwColour = colour;
    // voice lies in [0, voiceCount) here, as IsRefused checked.
    const char* name = voiceNames ? voiceNames[voice] : nullptr;
    if (name && w->Services().UiPaths())
    {
        const char* folder = w->Services().UiPaths()->Get(SLGUI_PATHS, slgkey::uipath::paths::kMessageVoices);
        // The voice path joins prefix, folder and name whole. When together they pass kPathChars,
        // szVoice stays empty and no voice plays.
        const size_t a = strnlen(w->m_szDataPrefix, sizeof w->m_szDataPrefix);
        const size_t b = std::strlen(folder);
        const size_t c = strnlen(name, kPathChars + 1);
        if (a + b + c <= static_cast<size_t>(kPathChars))
        {
            std::memcpy(m.szVoice, w->m_szDataPrefix, a);
            std::memcpy(m.szVoice + a, folder, b);
            std::memcpy(m.szVoice + a + b, name, c);
            m.szVoice[a + b + c] = '\0';
        }
        else
            LogFailure("CSlgMessageWindow", "voice path of row %d line %d is too long; no voice", row, line);
    }
    m.nVoice = voice;
    m.nVoiceCount = voiceCount;
    m.nVoiceSlot = voiceSlot;
    m.hUnit = unit;
    m.nRow = row;
    m.nLine = line;
    // An accepted request replaces whatever was pending.
    m_pending = m;
    m_bPending = 1;
    return 1;
}

void CSlgMessageWindow::Update(float elapsed)
{
    CSlgWorld* w = m_pWorld;
    if (!w)
        return;
    // Slot timers and the display interval use the smoothed clock; line timers use elapsed.
    const float frame = w->Clock().SmoothElapsed();
    m_fSinceDisplay += frame;
    // The interval counter resets only on a display.
    if (m_bPending && m_fSinceDisplay > kDisplayInterval)
    {
        Display();
        m_fSinceDisplay = 0.0f;
    }

    for (Slot& s : m_slots)
    {
        // A slot is cleared when its timer reaches 0 or the sound test holds. A cleared slot has
        // priority 0 and no sound, so it refuses nothing.
        s.fTimer = std::max(0.0f, s.fTimer - frame);
        const bool silent = !w->Services().VoiceOff() &&
                            (!w->Services().Sound() || w->Services().Sound()->IsPlaying(s.hSound) != 0);
        if (s.fTimer <= 0.0f || silent)
        {
            s.fTimer = 0.0f;
            s.nPriority = 0;
            s.hSound = 0;
        }
    }
    for (float& v : m_fLine)
        v = std::max(0.0f, v - elapsed);

    CGMan* g = w->Services().GMan();
    // While input is blocked, line times are dropped, pictures are hidden at once without fades,
    // and markers are closed. m_bShown is set directly, so a later SetShown(1) shows them again.
    if (w->Clock().IsInputBlocked())
    {
        for (float& v : m_fLine)
            v = 0.0f;
        if (g)
        {
            for (HGOBJ h : {m_hBack, m_hFrame, m_hFace})
                if (h)
                    g->Show(h, FALSE);
            for (HGOBJ h : m_hText)
                if (h)
                    g->Show(h, FALSE);
        }
        m_bShown = 0;
        CloseMarkers();
    }
    else
    {
        float sum = 0.0f;
        for (float v : m_fLine)
            sum += v;
        // Otherwise the window stays up while any line has time left.
        SetShown(sum >= kShownThreshold ? 1 : 0);
    }

    if (m_bMarkerB && g)
    {
        // With marker B, face and marker fade with the newest line's time: alpha = v*2/5*255,
        // clamped to 255. That stays full until 2.5 s remain, is 102 at 1 s and 0 at 0.
        const float v = m_fLine[m_nNewest];
        const DWORD alpha = static_cast<DWORD>(std::clamp(v * 2.0f / 5.0f * 255.0f, 0.0f, 255.0f));
        const DWORD colour = alpha << 24 | 0x00FFFFFFu;
        if (m_hFace)
            g->SetDiffuseColor(m_hFace, colour);
        if (m_hMarker[1])
            g->SetDiffuseColor(m_hMarker[1], colour);
    }
    CSlgObject::Update(elapsed);
}

void CSlgMessageWindow::SetShown(int shown)
{
    // Acts only on a change, so fades are not restarted every frame.
    if (shown == m_bShown)
        return;
    m_bShown = shown;
    CGMan* g = m_pWorld->Services().GMan();
    if (!shown)
        CloseMarkers();
    if (!g)
        return;
    for (HGOBJ h : {m_hBack, m_hFrame, m_hFace})
    {
        if (!h)
            continue;
        // Showing fades in back, frame and face. Hiding only sets their fade-out, while the texts
        // are hidden at once.
        if (shown)
        {
            g->SetEffect(h, GOBJ_EFFECT_FADEIN, kFadeInMs, 0, 0);
            g->Show(h, TRUE);
        }
        else
            g->SetEffect(h, GOBJ_EFFECT_FADEOUT, kFadeOutMs, 0, 0);
    }
    for (HGOBJ h : m_hText)
        if (h)
            g->Show(h, shown ? TRUE : FALSE);
}

void CSlgMessageWindow::PlaceTexts(const int x[kLines], const int y[kLines])
{
    CGMan* g = m_pWorld->Services().GMan();
    if (!g)
        return;
    // Age 0 is the newest line; older lines follow at rising indices. Example: with newest 3,
    // index 3 takes y[0], then 0 takes y[1], 1 takes y[2] and 2 takes y[3].
    for (int age = 0; age < kLines; age++)
        if (HGOBJ h = m_hText[(m_nNewest + age) % kLines])
            g->Move(h, x[age], y[age], 0);
}

void CSlgMessageWindow::WriteLine(const char* text, int x, const int ys[kLines], DWORD colour,
                                  int keepPrevious)
{
    CGMan* g = m_pWorld->Services().GMan();
    // The newest index steps back by one, reusing the oldest line's object: 0 becomes 3.
    m_nNewest = (m_nNewest + kLines - 1) % kLines;
    const int before = (m_nNewest + 1) % kLines;
    const int older = (m_nNewest + 2) % kLines;
    m_dwLineColour[m_nNewest] = colour;
    // A text1 written after a text2 of the same message keeps that line in the new colour.
    // Otherwise the previous line is dimmed, and the one before it as well when the last message
    // had two lines.
    if (keepPrevious)
        m_dwLineColour[before] = colour;
    else
    {
        m_dwLineColour[before] = Dim(m_dwLineColour[before]);
        if (m_bTwoLines)
            m_dwLineColour[older] = Dim(m_dwLineColour[older]);
    }
    // Update counts this time down, and the sum of all lines decides whether the window is shown.
    m_fLine[m_nNewest] = kLineSeconds;
    if (!g)
        return;
    if (HGOBJ h = m_hText[m_nNewest])
        g->ResetText(h, text, 0);
    const int xs[kLines] = {x, x, x, x};
    PlaceTexts(xs, ys);
    for (int i = 0; i < kLines; i++)
        if (m_hText[i])
            g->SetDiffuseColor(m_hText[i], m_dwLineColour[i]);
}

void CSlgMessageWindow::Display()
{
    CSlgWorld* w = m_pWorld;
    // The pending message is taken and cleared first, so a refusal below drops it rather than
    // retrying it.
    const Message m = m_pending;
    m_pending = Message();
    m_bPending = 0;
    const uint16_t priority = static_cast<uint16_t>(m.dwPriority & 0xFFFF);
    // Checked again, as the slot timers and the input state may have changed since the request.
    if (IsRefused(priority, m.nVoice, m.nVoiceCount, m.nVoiceSlot))
        return;

    // Slots are used in turn, eight in a ring.
    m_nSlot = (m_nSlot + 1) % kSlots;
    Slot& slot = m_slots[m_nSlot];
    slot.nPriority = priority;
    m_bMarkerB = (m.dwPriority & kMarkerB) ? 1 : 0;
    m_bMarkerA = !m_bMarkerB && (m.dwPriority & kMarkerA) ? 1 : 0;

    // Text2 is written first, so text1 becomes the newest, top line.
    const int wroteText2 = m.szText2[0] ? 1 : 0;
    if (wroteText2)
        WriteLine(m.szText2, kText2X, kText2Y, m.dwColour, 0);
    if (m.szText1[0])
        WriteLine(m.szText1, kText1X, kText1Y, m.dwColour, wroteText2);
    m_bTwoLines = wroteText2;

    CGMan* g = w->Services().GMan();
    // The previous face is closed at every display, so a message without a face shows none.
    Close(m_hFace);
    const CMem* file = m.szFace[0] ? FindFace(m.szFace) : nullptr;
    if (file && g)
    {
        m_hFace = g->OpenGObjFromCMem(m.szFace, *file, FALSE);
        if (m_hFace)
        {
            // Visible only while the window is shown; otherwise SetShown fades it in later.
            g->SetPriority(m_hFace, (m_hBack ? g->GetPriority(m_hBack) : 0) + kFaceAbove);
            g->Show(m_hFace, m_bShown ? TRUE : FALSE);
        }
        else
            LogFailure("CSlgMessageWindow", "face %s cannot be opened", m.szFace);
    }
    if (m_hFace)
    {
        ShowMarker(0, m_bMarkerA);
        ShowMarker(1, m_bMarkerB);
    }
    else
        CloseMarkers();

    if (CSlgSoundMan* sound = w->Services().EffectSound())
    {
        const D3DVECTOR origin = {0.0f, 0.0f, 0.0f};
        sound->Play(m_bMarkerA || m_bMarkerB ? kSoundMarked : kSoundPlain, 8, 0, origin, origin, origin);
    }
    if (!w->Services().VoiceOff())
    {
        // With voices on, the slot holds the voice's sound handle for kVoiceSeconds; the handle is
        // 0 without a voice path or a sound service. With voices off, the slot has no sound and
        // lasts kSilentSeconds.
        slot.hSound = w->Services().Sound() && m.szVoice[0]
                          ? w->Services().Sound()->PlayVoice(m.szVoice, m.nVoiceSlot)
                          : 0;
        slot.fTimer = kVoiceSeconds;
    }
    else
    {
        slot.hSound = 0;
        slot.fTimer = kSilentSeconds;
    }
    slot.nVoiceSlot = m.nVoiceSlot;

    // The unit is looked up at display time; when it is gone, no line is marked.
    if (ISlgUnit* unit = w->LookupFace<ISlgUnit>(m.hUnit))
        unit->MarkMessageLine(m.nRow, m.nLine);
}

const CMem* CSlgMessageWindow::FindFace(const char* name)
{
    // A name seen before returns its stored file, or null when that load failed.
    for (int i = 0; i < m_nFaces; i++)
        if (std::strcmp(m_pFaceNames[i], name) == 0)
            return m_faceFiles[i].GetPtr() ? &m_faceFiles[i] : nullptr;
    if (m_nFaces >= kFaceCache)
    {
        LogFailure("CSlgMessageWindow", "face cache full; %s not shown", name);
        return nullptr;
    }
    char* stored = static_cast<char*>(PoolAlloc(kPathChars + 1));
    if (!stored)
        return nullptr;
    // Request copied the name within kPathChars, so it fits here whole.
    CopyPath(stored, name);
    const int i = m_nFaces++;
    m_pFaceNames[i] = stored;
    // A file that fails stays in the cache as none, so it is not tried at every message.
    if (LoadToCMem(name, &m_faceFiles[i]) != 0)
    {
        LogFailure("CSlgMessageWindow", "face %s cannot be loaded", name);
        return nullptr;
    }
    return &m_faceFiles[i];
}

void CSlgMessageWindow::ShowMarker(int which, int want)
{
    CGMan* g = m_pWorld->Services().GMan();
    if (!want || !g)
    {
        Close(m_hMarker[which]);
        return;
    }
    // Opened on first want from the loaded file image, then kept open while later messages want
    // it.
    if (!m_hMarker[which] && m_markerFile[which].GetPtr())
    {
        static const char* const kNames[2] = {"message marker A", "message marker B"};
        m_hMarker[which] = g->OpenGObjFromCMem(kNames[which], m_markerFile[which], FALSE);
        if (m_hMarker[which])
            g->SetPriority(m_hMarker[which], (m_hBack ? g->GetPriority(m_hBack) : 0) + kMarkerAbove);
    }
    if (m_hMarker[which])
    {
        // Opaque white undoes any alpha left by Update's marker B fade.
        g->SetDiffuseColor(m_hMarker[which], 0xFFFFFFFFu);
        g->Show(m_hMarker[which], TRUE);
    }
}

void CSlgMessageWindow::CloseMarkers()
{
    Close(m_hMarker[0]);
    Close(m_hMarker[1]);
}
