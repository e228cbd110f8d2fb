// The scene of the adventure screen: background and place plate, faces, mini face, covers, flashes, shakes,
// background moves, the cut and the button-set pictures.
#include "adventure/screen/EskDraw.h"

#include "Orn2DGrp/CGMan.h"
#include "OrnBase/CLog.h"
#include "OrnBase/CMMTimer.h"
#include "frame/ButtonSet.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr DWORD kSceneFadeMs = 600;
constexpr DWORD kFaceFadeMs = 100;
constexpr DWORD kFlashMs = 50;
constexpr DWORD kMoveMs = 50;
constexpr DWORD kMinShakeMs = 50;
constexpr DWORD kCoverPriority = 0xFFFF;
constexpr LONG kFaceOffset[ESK_FACE_SLOTS] = {-160, 0, 160};
constexpr DWORD kFacePriorityAdd[ESK_FACE_SLOTS] = {3, 1, 5};
// A shake wider than the screen only hides the picture.
constexpr uint32_t kMaxShakeX = 640;
constexpr uint32_t kMaxShakeY = 480;
constexpr UINT kMoveAbsolute = 1;
constexpr int kRatCleared = 3;

// Kinds 1 to 7 each map to their own opaque colour. Any other value, 0 and negatives included,
// gets the default.
DWORD KindColour(int32_t kind)
{
    switch (kind)
    {
    case 1:
        return 0xFFFFFFFF;
    case 2:
        return 0xFFFF0000;
    case 3:
        return 0xFF0000FF;
    case 4:
        return 0xFF00FF00;
    case 5:
        return 0xFFFF00FF;
    case 6:
        return 0xFFFFFF00;
    case 7:
        return 0xFF00FFFF;
    default:
        return 0xFF000000;
    }
}

// A negative count gives 0 and anything above 0xFFFFFFFF gives 0xFFFFFFFF.
DWORD ClampMs(int64_t ms)
{
    return static_cast<DWORD>(std::clamp<int64_t>(ms, 0, 0xFFFFFFFFLL));
}

} // namespace

// Gives 1 ms, effectively instant, when screen effects are off, Control is held, or the request is
// 1 ms or less; otherwise the clamped request, e.g. 600 stays 600.
DWORD Esk_Draw::EffectTime(int64_t ms) const
{
    if (State().settings[SETTING_SCREEN_EFFECTS] == 0 || IsControlDown() || ms <= 1)
        return 1;
    return ClampMs(ms);
}

HGOBJ Esk_Draw::GetFace(int slot) const
{
    return slot >= 0 && slot < ESK_FACE_SLOTS ? m_hFace[m_nFaceGen][slot] : nullptr;
}

int32_t Esk_Draw::GetFaceNumber(int slot) const
{
    return slot >= 0 && slot < ESK_FACE_SLOTS ? m_nFace[slot] : 0;
}

const tagEskRatSlot* Esk_Draw::GetRatSlot(int slot) const
{
    // The unsigned cast makes negative slots fail the bound too, so -1 gives null.
    return static_cast<unsigned>(slot) < ESK_RAT_SLOTS ? &m_rat[slot] : nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Showing and effects over everything

void Esk_Draw::ShowAll(bool show)
{
    // Without a graphics manager nothing changes. The face loop is skipped in the faces mode so
    // fades started by SetFaces run on; otherwise the older face generation is hidden.
    if (!m_pGMan)
        return;
    m_pGMan->Show(m_hBg, show);
    // Counts as shown only when a background exists; BeginSceneChange reads this to decide whether
    // to fade.
    m_bBgShown = show && m_hBg;
    if (m_nMode != ESK_MODE_FACES)
    {
        for (int s = 0; s < ESK_FACE_SLOTS; ++s)
        {
            m_pGMan->Show(m_hFace[m_nFaceGen][s], show);
            m_pGMan->Show(m_hFace[1 - m_nFaceGen][s], FALSE);
        }
    }
    // The place plate, and every text window with it, needs both the interface and the window
    // shown.
    const bool plate = show && m_bUiShown && m_bWindowShown;
    m_pGMan->Show(m_hPlaceWin, plate);
    m_pGMan->Show(m_hPlace, plate);
    ShowButtons(show);
    // In the backlog the text windows are left alone; otherwise talk kind 1 shows the talk set,
    // kind 0 the telop set, and other kinds neither.
    if (m_nMode != ESK_MODE_BACKLOG)
    {
        const bool window = plate && m_bWindowContent;
        const bool talk = window && m_nTalkKind == 1;
        const bool telop = window && m_nTalkKind == 0;
        for (HGOBJ h : {m_hTalkWin, m_hFaceWin, m_hMiniFace, m_hSpeaker})
            m_pGMan->Show(h, talk);
        for (HGOBJ h : m_hTalkLine)
            m_pGMan->Show(h, talk);
        m_pGMan->Show(m_hTelopWin, telop);
        for (HGOBJ h : m_hTelopLine)
            m_pGMan->Show(h, telop);
    }
}

int Esk_Draw::EffectAll(GOBJ_EFFECT effect, DWORD ms, DWORD colour)
{
    // Returns how many SetEffect calls succeeded; the button set's effect is not counted. Objects
    // not in a shown window are hidden instead, and speaker and text lines always are.
    if (!m_pGMan)
        return 0;
    int started = 0;
    auto apply = [&](HGOBJ h) {
        if (h && m_pGMan->SetEffect(h, effect, ms, colour, 0) == 0)
            ++started;
    };
    // With the background no longer counted as shown, a later scene change skips its fade until
    // ShowAll shows it again.
    m_bBgShown = false;
    const bool window = m_bUiShown && m_bWindowShown;
    if (window)
    {
        apply(m_hPlaceWin);
        apply(m_hPlace);
        if (m_pCurrentSet)
            m_pCurrentSet->SetEffect(effect, ms, colour, 0);
        if (m_nTalkKind == 1)
        {
            apply(m_hTalkWin);
            apply(m_hFaceWin);
            apply(m_hMiniFace);
        }
        else
            apply(m_hTelopWin);
    }
    else
    {
        for (HGOBJ h : {m_hPlaceWin, m_hPlace, m_hTalkWin, m_hFaceWin, m_hMiniFace, m_hTelopWin})
            m_pGMan->Show(h, FALSE);
        if (m_pCurrentSet)
            m_pCurrentSet->Show(FALSE);
    }
    m_pGMan->Show(m_hSpeaker, FALSE);
    for (HGOBJ h : m_hTalkLine)
        m_pGMan->Show(h, FALSE);
    for (HGOBJ h : m_hTelopLine)
        m_pGMan->Show(h, FALSE);
    for (int s = 0; s < ESK_FACE_SLOTS; ++s)
    {
        apply(m_hFace[m_nFaceGen][s]);
        m_pGMan->Show(m_hFace[1 - m_nFaceGen][s], FALSE);
    }
    apply(m_hBg);
    return started;
}

HGOBJ Esk_Draw::MakeCover(DWORD colour)
{
    // Builds a four-vertex quad of one colour covering the window's client area. The caller keeps
    // it and frees it with CloseObject.
    if (!m_pGMan)
        return nullptr;
    HGOBJ cover = m_pGMan->CreatePrimeObj(4, D3DPT_TRIANGLESTRIP, colour);
    if (!cover)
    {
        LoggingF("Esk_Draw - the screen cover cannot be made (0x%08x)\r\n",
                 static_cast<unsigned>(m_pGMan->GetLastError()));
        return nullptr;
    }
    RECT rc{0, 0, 640, 480};
    GetClientRect(m_pScreen->GetHWND(), &rc);
    if (tagVSprite* v = m_pGMan->LockPrimeVertex(cover, TRUE))
    {
        // Corners run top-left, top-right, bottom-left, bottom-right, the order a triangle strip
        // needs to make one rectangle.
        const float xs[4] = {0.f, float(rc.right - rc.left), 0.f, float(rc.right - rc.left)};
        const float ys[4] = {0.f, 0.f, float(rc.bottom - rc.top), float(rc.bottom - rc.top)};
        for (int i = 0; i < 4; ++i)
            v[i] = tagVSprite{xs[i], ys[i], 0.f, 1.f, colour, 0, 0.f, 0.f};
        m_pGMan->LockPrimeVertex(cover, FALSE);
    }
    m_pGMan->SetPriority(cover, kCoverPriority);
    m_pGMan->SetSaturation(cover, FALSE);
    m_pGMan->Show(cover, TRUE);
    return cover;
}

LONG Esk_Draw::ScreenFade(bool uncover, DWORD ms, int32_t kind)
{
    // Covering takes its colour from the kind and stores it in m_dwCoverColor. Uncovering reuses
    // that stored colour, so the screen opens in the colour it closed in.
    const DWORD colour = uncover ? m_dwCoverColor : KindColour(kind);
    if (!uncover)
        m_dwCoverColor = colour;
    HGOBJ cover = MakeCover(colour);
    if (!cover)
        return ESKDRAW_ERR_MANAGER;
    // Fading the cover in closes the screen and fading it out opens it; a zero length becomes 1
    // ms.
    m_pGMan->SetEffect(cover, uncover ? GOBJ_EFFECT_FADEOUT : GOBJ_EFFECT_FADEIN, ms ? ms : 1, 0, 0);
    // The old cover is closed only after the new one exists, so nothing flashes through between
    // them.
    CloseObject(m_hCover);
    m_hCover = cover;
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Scene change

LONG Esk_Draw::BeginSceneChange()
{
    SetMode(ESK_MODE_SCENE);
    // Only kinds 1 and 2 fade, and only over a shown background: kind 1 uses KindColour(0), the
    // default, and kind 2 KindColour(1). Sub-state 2 waits for the cover; sub-state 1 means no
    // fade.
    const int32_t kind = m_draw.anArg[0];
    if (m_hBg && m_bBgShown && (kind == 1 || kind == 2))
    {
        m_nSubState = 2;
        return ScreenFade(false, EffectTime(kSceneFadeMs), kind == 1 ? 0 : 1);
    }
    m_nSubState = 1;
    return 0;
}

void Esk_Draw::OnSceneNotify(HGOBJ obj)
{
    if (!obj || obj != m_hCover)
        return;
    // Sub-state 2 marks the closing fade ending and moves to 3. Sub-state 4 marks the opening fade
    // ending, which frees the cover and resumes the script.
    if (m_nSubState == 2)
        m_nSubState = 3;
    else if (m_nSubState == 4)
    {
        CloseObject(m_hCover);
        ResumeScript();
        m_nSubState = 0;
    }
}

LONG Esk_Draw::LoadScene()
{
    const int32_t* a = m_draw.anArg;
    const CIdxRead& bgTable = Table(TABLE_BG);
    HGOBJ bg = nullptr;
    // Number 0 means no background, but its position is still stored for later moves and shakes.
    if (a[1] != 0)
    {
        bg = OpenNumbered(bgTable, "BG", a[1], FALSE);
        if (!bg)
            return ESKDRAW_ERR_BACKGROUND;
        m_pGMan->Move(bg, a[2], a[3], kMoveAbsolute);
    }
    m_ptBg = POINT{a[2], a[3]};

    char key[16];
    // The key is the number in three digits, e.g. 7 gives "007".
    std::snprintf(key, sizeof key, "%03d", static_cast<int>(a[1]));
    HGOBJ place = nullptr;
    // Under PLACE_NO_CHANGE the current plate is copied, because the old plate is closed below;
    // under PLACE the number's own plate loads; otherwise there is none.
    if (bgTable.OpenSection("PLACE_NO_CHANGE") && bgTable.GetStrFromKey(key))
        place = m_hPlace ? m_pGMan->CopyGObj(m_hPlace, FALSE) : nullptr;
    else if (bgTable.OpenSection("PLACE") && bgTable.GetStrFromKey(key))
        place = OpenNumbered(bgTable, "PLACE", a[1], FALSE);

    ClearWindow(false);
    m_bFaceForCode = false;
    // A missing face is only logged; the scene loads with whatever faces SetFaces placed.
    if (LONG result = SetFaces(a[4], a[5], a[6], false))
        LoggingF("Esk_Draw - a face of the scene is missing (0x%08x)\r\n", static_cast<unsigned>(result));
    // Old background and plate are closed only after the new ones loaded, so a failed background
    // load leaves the previous scene intact.
    CloseObject(m_hBg);
    CloseObject(m_hPlace);
    m_hBg = bg;
    m_hPlace = place;
    m_nBg = a[1];

    // Kinds 1 and 2 open the screen with a fade and resume in OnSceneNotify; kind 3 also turns the
    // window content on; other kinds resume at once.
    switch (a[0])
    {
    case 1:
    case 2:
        m_nSubState = 4;
        if (LONG result = ScreenFade(true, EffectTime(kSceneFadeMs), 0))
            return result;
        break;
    case 3:
        m_bWindowContent = true;
        ResumeScript();
        m_nSubState = 0;
        break;
    default:
        ResumeScript();
        m_nSubState = 0;
        break;
    }
    ShowAll(true);
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Faces

LONG Esk_Draw::SetFaces(int32_t left, int32_t centre, int32_t right, bool fading)
{
    // Faces live in two generations. cur holds what shows now and next takes the new set, and the
    // two swap at the end. Anything left in next is an outgoing face from the previous call and is
    // closed first.
    const int32_t numbers[ESK_FACE_SLOTS] = {left, centre, right};
    const int cur = m_nFaceGen;
    const int next = 1 - cur;
    LONG result = 0;
    bool fadingIn = false;
    bool fadingOut = false;
    m_bFaceOutStarted = false;

    auto outgoing = [&](int s) {
        if (!m_hFace[cur][s])
            return;
        if (fading)
        {
            m_bFaceMark[cur][s] = true;
            fadingOut = true;
        }
        else
            m_pGMan->Show(m_hFace[cur][s], FALSE);
    };

    for (int s = 0; s < ESK_FACE_SLOTS; ++s)
    {
        CloseObject(m_hFace[next][s]);
        m_bFaceMark[next][s] = false;
        m_bFaceMark[cur][s] = false;
        const int32_t n = numbers[s];
        // A matching number moves the handle to the new generation untouched. cur is nulled, so
        // the face is neither faded nor later closed.
        if (result != 0 || n == m_nFace[s])
        {
            // Carried over: after a failure the remaining slots stay as they are.
            m_hFace[next][s] = m_hFace[cur][s];
            m_hFace[cur][s] = nullptr;
            continue;
        }
        // Number 0 empties the slot; the old face stays in the old generation, faded or hidden,
        // until the next call closes it.
        if (n == 0)
        {
            outgoing(s);
            m_nFace[s] = 0;
            continue;
        }
        HGOBJ face = OpenNumbered(Table(TABLE_FACE), "FACE", n, FALSE);
        if (!face)
        {
            // The slot index sits in the low bits, e.g. a missing right face gives
            // ESKDRAW_ERR_FACE | 2; m_nFace keeps the old number.
            result = ESKDRAW_ERR_FACE | s;
            m_hFace[next][s] = m_hFace[cur][s];
            m_hFace[cur][s] = nullptr;
            continue;
        }
        RECT rc{};
        m_pGMan->GetRect(face, &rc);
        // The picture's rectangle is shifted across by -160, 0 or 160, and stored in m_ptFace as
        // the rest position for shakes.
        m_ptFace[s] = POINT{kFaceOffset[s] + rc.left, rc.top};
        m_pGMan->Move(face, m_ptFace[s].x, m_ptFace[s].y, kMoveAbsolute);
        // Adding 3, 1 and 5 puts right above left above centre when base priorities match.
        m_pGMan->SetPriority(face, m_pGMan->GetPriority(face) + kFacePriorityAdd[s]);
        if (fading)
        {
            m_pGMan->SetEffect(face, GOBJ_EFFECT_FADEIN, EffectTime(kFaceFadeMs), 0, 0);
            m_bFaceMark[next][s] = true;
            fadingIn = true;
        }
        else
            m_pGMan->Show(face, TRUE);
        m_hFace[next][s] = face;
        outgoing(s);
        m_nFace[s] = n;
    }

    if (fadingOut)
    {
        // Outgoing faces drop one priority, so an incoming face of the same base in that slot
        // draws over them.
        for (int s = 0; s < ESK_FACE_SLOTS; ++s)
            if (m_bFaceMark[cur][s])
                m_pGMan->SetPriority(m_hFace[cur][s], m_pGMan->GetPriority(m_hFace[cur][s]) - 1);
        // With no fade-in to wait for, fade-outs start now; otherwise OnFaceNotify starts them
        // once every fade-in has ended.
        if (!fadingIn)
        {
            for (int s = 0; s < ESK_FACE_SLOTS; ++s)
                if (m_bFaceMark[cur][s])
                    m_pGMan->SetEffect(m_hFace[cur][s], GOBJ_EFFECT_FADEOUT, EffectTime(kFaceFadeMs), 0, 0);
            m_bFaceOutStarted = true;
        }
    }
    // The faces mode holds while any fade runs; OnFaceNotify resumes the script when all end.
    if (fadingIn || fadingOut)
        SetMode(ESK_MODE_FACES);
    m_nFaceGen = next;
    return result;
}

void Esk_Draw::OnFaceNotify(HGOBJ obj)
{
    // SetFaces has already swapped, so m_nFaceGen holds the incoming faces and the other
    // generation the outgoing ones.
    const int in = m_nFaceGen;
    const int out = 1 - in;
    if (obj)
    {
        for (int s = 0; s < ESK_FACE_SLOTS; ++s)
        {
            if (m_hFace[in][s] == obj)
                m_bFaceMark[in][s] = false;
            if (m_hFace[out][s] == obj && m_bFaceMark[out][s])
            {
                // One outgoing face ending ends them all: they started together.
                for (bool& mark : m_bFaceMark[out])
                    mark = false;
            }
        }
    }
    bool incoming = false;
    bool outgoing = false;
    for (int s = 0; s < ESK_FACE_SLOTS; ++s)
    {
        incoming = incoming || m_bFaceMark[in][s];
        outgoing = outgoing || m_bFaceMark[out][s];
    }
    // All fade-ins have ended and fade-outs still wait, so they start here, once only.
    if (!incoming && outgoing && !m_bFaceOutStarted)
    {
        for (int s = 0; s < ESK_FACE_SLOTS; ++s)
            if (m_bFaceMark[out][s])
                m_pGMan->SetEffect(m_hFace[out][s], GOBJ_EFFECT_FADEOUT, EffectTime(kFaceFadeMs), 0, 0);
        m_bFaceOutStarted = true;
    }
    // Fades still run, so the script keeps waiting; a null object only rechecks the marks.
    if (incoming || outgoing)
        return;
    // A pending mini-face request is applied from argument 0 once every fade is done; a failure is
    // only logged.
    if (m_bFaceForCode)
    {
        m_bFaceForCode = false;
        if (LONG result = SetMiniFace(m_draw.anArg[0]))
            LoggingF("Esk_Draw - the mini face %d is missing (0x%08x)\r\n", static_cast<int>(m_draw.anArg[0]),
                     static_cast<unsigned>(result));
    }
    ResumeScript();
}

LONG Esk_Draw::SetMiniFace(int32_t number)
{
    // The same number does nothing, and 0 removes the mini face. A failed load keeps the old face
    // and number.
    if (number == m_nMiniFace)
        return 0;
    HGOBJ face = nullptr;
    if (number != 0)
    {
        face = OpenNumbered(Table(TABLE_FACE), "MINIFACE", number, m_bUiShown && m_bWindowContent);
        if (!face)
            return ESKDRAW_ERR_MINIFACE;
    }
    CloseObject(m_hMiniFace);
    m_hMiniFace = face;
    m_nMiniFace = number;
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Flash, shake, background move, cut

LONG Esk_Draw::StartFlash()
{
    // Any running flash is stopped and its cover freed first.
    DeleteTimerEvent(m_pFlashEvent, m_hFlashEvent);
    CloseObject(m_hFlash);
    m_hFlash = MakeCover(KindColour(m_draw.anArg[0]));
    if (!m_hFlash)
        return ESKDRAW_ERR_MANAGER;
    m_pGMan->SetEffect(m_hFlash, GOBJ_EFFECT_FADEIN, kFlashMs, 0, 0);
    m_pFlashEvent = m_pTimer ? m_pTimer->SetTimerEvent(kFlashMs, FALSE) : nullptr;
    m_hFlashEvent = m_pFlashEvent ? m_pTimer->GetEventHandle(m_pFlashEvent) : nullptr;
    // Argument 1 is the number of flashes; m_nFlashTicks counts fade steps after the first
    // fade-in.
    m_nFlashTicks = 0;
    m_nFlashCount = m_draw.anArg[1];
    SetMode(ESK_MODE_FLASH);
    if (!m_hFlashEvent)
    {
        // Without its clock the flash would never end.
        Logging("Esk_Draw - the flash timer cannot be started: the flash ends at once\r\n");
        DeleteTimerEvent(m_pFlashEvent, m_hFlashEvent);
        CloseObject(m_hFlash);
        ResumeScript();
    }
    return 0;
}

void Esk_Draw::FlashTick()
{
    if (!TimerFired(m_hFlashEvent))
        return;
    const int32_t k = m_nFlashTicks;
    // With a count of 2: tick 0 fades out, 1 fades in, 2 fades out, and at tick 3 (3+1)/2 = 2 is
    // not below 2, so it ends. A count of 0 or less ends at the first tick.
    if ((int64_t{k} + 1) / 2 < m_nFlashCount)
    {
        m_pGMan->SetEffect(m_hFlash, k % 2 == 0 ? GOBJ_EFFECT_FADEOUT : GOBJ_EFFECT_FADEIN, kFlashMs, 0, 0);
        ++m_nFlashTicks;
        return;
    }
    CloseObject(m_hFlash);
    DeleteTimerEvent(m_pFlashEvent, m_hFlashEvent);
    ResumeScript();
}

void Esk_Draw::StartShake()
{
    const int32_t* a = m_draw.anArg;
    auto amplitude = [](int32_t value, uint32_t most) {
        const uint32_t v = static_cast<uint32_t>(value);
        // Values of 2 or less give 2, so ShakeTick's modulo never divides by zero. Larger ones are
        // capped, and a negative value read unsigned becomes the cap.
        return v <= 2 ? 2u : std::min(v, most);
    };
    m_dwShakeX = amplitude(a[0], kMaxShakeX);
    m_dwShakeY = amplitude(a[1], kMaxShakeY);
    // Argument 2 counts tenths of a second: 3 gives 300 ms, and 0 or negative gives the 50 ms
    // floor.
    m_dwShakeMs = std::max(ClampMs(int64_t{a[2]} * 100), kMinShakeMs);
    DeleteTimerEvent(m_pShakeEvent, m_hShakeEvent);
    m_pShakeEvent = m_pTimer ? m_pTimer->SetTimerEvent(m_dwShakeMs, FALSE) : nullptr;
    m_hShakeEvent = m_pShakeEvent ? m_pTimer->GetEventHandle(m_pShakeEvent) : nullptr;
    m_dwRandom = GetTickCount() | 1u;
}

void Esk_Draw::PlaceFacesAt(LONG dx, LONG dy)
{
    // Offsets apply to stored rest positions, not current ones, so shaking never drifts.
    m_pGMan->Move(m_hBg, m_ptBg.x + dx, m_ptBg.y + dy, kMoveAbsolute);
    for (int s = 0; s < ESK_FACE_SLOTS; ++s)
        if (m_hFace[m_nFaceGen][s])
            m_pGMan->Move(m_hFace[m_nFaceGen][s], m_ptFace[s].x + dx, m_ptFace[s].y + dy, kMoveAbsolute);
}

void Esk_Draw::ShakeTick()
{
    if (!TimerFired(m_hShakeEvent))
        return;
    auto next = [this] {
        // A linear congruential step; bits 16 to 30 give 0 to 32767.
        m_dwRandom = m_dwRandom * 1103515245u + 12345u;
        return (m_dwRandom >> 16) & 0x7FFF;
    };
    // Centred on zero: with width 10, next() % 10 is 0 to 9, so dx runs -5 to 4.
    const LONG dx = static_cast<LONG>(next() % m_dwShakeX) - static_cast<LONG>(m_dwShakeX / 2);
    const LONG dy = static_cast<LONG>(next() % m_dwShakeY) - static_cast<LONG>(m_dwShakeY / 2);
    PlaceFacesAt(dx, dy);
}

void Esk_Draw::StopShake()
{
    DeleteTimerEvent(m_pShakeEvent, m_hShakeEvent);
    if (m_pGMan)
        PlaceFacesAt(0, 0);
}

void Esk_Draw::MoveBackground()
{
    const int32_t* a = m_draw.anArg;
    if (!m_hBg)
        return;
    const int32_t direction = a[0];
    if (direction < 0 || direction > 3)
    {
        LoggingF("Esk_Draw - background move direction %d does not exist\r\n", static_cast<int>(direction));
        return;
    }
    const LONG distance = a[1];
    static constexpr POINT kUnit[4] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    const POINT unit = kUnit[direction];
    // Kept within what a coordinate holds; a target far off still ends the move at its first step.
    const int64_t tx =
        std::clamp<int64_t>(int64_t{m_ptBg.x} + int64_t{unit.x} * distance, -0x40000000LL, 0x40000000LL);
    const int64_t ty =
        std::clamp<int64_t>(int64_t{m_ptBg.y} + int64_t{unit.y} * distance, -0x40000000LL, 0x40000000LL);
    // m_ptBg becomes the target before moving; each tick compares against it.
    m_ptBg = POINT{static_cast<LONG>(tx), static_cast<LONG>(ty)};
    // Argument 2 of 0 jumps straight to the target without a timer.
    if (a[2] == 0)
    {
        m_pGMan->Move(m_hBg, m_ptBg.x, m_ptBg.y, kMoveAbsolute);
        return;
    }
    // Each step is a fifth of the distance, at least 1: 100 to the right gives steps of 20,
    // reaching the target on the fifth tick.
    const LONG step = std::max<LONG>(distance / 5, 1);
    m_ptMoveStep = POINT{unit.x * step, unit.y * step};
    m_nMoveDirection = direction;
    DeleteTimerEvent(m_pMoveEvent, m_hMoveEvent);
    SetMode(ESK_MODE_BG_MOVE);
    m_nSubState = 1;
    m_pMoveEvent = m_pTimer ? m_pTimer->SetTimerEvent(kMoveMs, FALSE) : nullptr;
    m_hMoveEvent = m_pMoveEvent ? m_pTimer->GetEventHandle(m_pMoveEvent) : nullptr;
    if (!m_hMoveEvent)
    {
        Logging("Esk_Draw - the background move timer cannot be started: the background moves at once\r\n");
        DeleteTimerEvent(m_pMoveEvent, m_hMoveEvent);
        m_pGMan->Move(m_hBg, m_ptBg.x, m_ptBg.y, kMoveAbsolute);
        ResumeScript();
    }
}

void Esk_Draw::MoveBackgroundTick()
{
    if (m_nMode != ESK_MODE_BG_MOVE || !TimerFired(m_hMoveEvent))
        return;
    // Steps from where the background is now. A step reaching or passing the target in its
    // direction snaps to it and moves to sub-state 2; a background closed mid-move counts as
    // reached.
    if (m_nSubState == 1)
    {
        RECT rc{};
        m_pGMan->GetRect(m_hBg, &rc);
        LONG x = rc.left + m_ptMoveStep.x;
        LONG y = rc.top + m_ptMoveStep.y;
        bool reached = !m_hBg;
        switch (m_nMoveDirection)
        {
        case 0:
            reached = reached || y <= m_ptBg.y;
            break;
        case 1:
            reached = reached || x >= m_ptBg.x;
            break;
        case 2:
            reached = reached || y >= m_ptBg.y;
            break;
        default:
            reached = reached || x <= m_ptBg.x;
            break;
        }
        if (reached)
        {
            x = m_ptBg.x;
            y = m_ptBg.y;
            m_nSubState = 2;
        }
        m_pGMan->Move(m_hBg, x, y, kMoveAbsolute);
    }
    // Ends in the same tick the target is reached: the timer is removed and the script resumes.
    if (m_nSubState == 2)
    {
        DeleteTimerEvent(m_pMoveEvent, m_hMoveEvent);
        m_nSubState = 0;
        ResumeScript();
    }
}

void Esk_Draw::SetCut()
{
    // Non-zero turns the interface on and 0 turns it off; ShowAll applies this to the plate and
    // text windows.
    m_bUiShown = m_draw.anArg[0] != 0;
    ShowAll(true);
}

// ---------------------------------------------------------------------------------------------------------
// Button-set pictures

bool Esk_Draw::IsRatPlaying(int slot) const
{
    // A slot plays while it has a picture whose count is not the cleared value 3.
    auto playing = [](const tagEskRatSlot& r) { return r.hObj && r.byCount != kRatCleared; };
    if (slot == ESK_RAT_ANY)
        return std::any_of(std::begin(m_rat), std::end(m_rat), playing);
    return static_cast<unsigned>(slot) < ESK_RAT_SLOTS && playing(m_rat[slot]);
}

LONG Esk_Draw::RatShow()
{
    const int32_t* a = m_draw.anArg;
    // Compared unsigned: a negative slot is refused with the others.
    const uint32_t slot = static_cast<uint32_t>(a[0]);
    if (slot >= ESK_RAT_SLOTS)
    {
        LoggingF("Esk_Draw - button-set slot %d does not exist\r\n", static_cast<int>(a[0]));
        return ESKDRAW_ERR_RAT_SLOT;
    }
    tagEskRatSlot& r = m_rat[slot];
    const bool wait = a[1] != 0;
    // Waiting asks for the new picture's first notification (target 1).
    if (wait)
    {
        SetMode(ESK_MODE_RAT_WAIT);
        m_bRatWait = true;
        r.nTarget = 1;
    }
    else
    {
        r.nTarget = 0;
        m_bRatWait = false;
    }
    r.byCount = 0;
    CloseObject(r.hObj);
    r.nNumber = 0;
    RefreshHideButton();
    r.hObj = OpenNumbered(Table(TABLE_RAT), "ADV_RAT", a[2], TRUE);
    // A failed load drops the wait at once, since no notification would end it; the slot index is
    // in the error's low bits.
    if (!r.hObj)
    {
        if (wait)
        {
            ResumeScript();
            m_bRatWait = false;
        }
        r.nTarget = 0;
        RefreshHideButton();
        return ESKDRAW_ERR_RAT_PICTURE | static_cast<LONG>(slot);
    }
    r.nNumber = a[2];
    RefreshHideButton();
    return 0;
}

void Esk_Draw::RatClear()
{
    const int32_t* a = m_draw.anArg;
    const uint32_t slot = static_cast<uint32_t>(a[0]);
    if (slot >= ESK_RAT_SLOTS)
        return;
    tagEskRatSlot& r = m_rat[slot];
    // Without a picture, or with one cleared already, no fade would end the wait.
    if (!r.hObj || r.byCount >= kRatCleared)
        return;
    // Count 2 plus the fade-out's notification reaches 3, the cleared value.
    r.byCount = 2;
    if (a[1] != 0)
    {
        SetMode(ESK_MODE_RAT_WAIT);
        m_bRatWait = true;
        r.nTarget = kRatCleared;
    }
    else
        r.nTarget = 0;
    m_pGMan->SetEffect(r.hObj, GOBJ_EFFECT_FADEOUT, 0, 0, 0);
}

void Esk_Draw::RatWait()
{
    const int32_t* a = m_draw.anArg;
    const uint32_t slot = static_cast<uint32_t>(a[0]);
    if (slot >= ESK_RAT_SLOTS)
        return;
    tagEskRatSlot& r = m_rat[slot];
    // Non-zero waits for the clear (count 3), otherwise for the first notification (count 1); a
    // count already at the target needs no wait.
    r.nTarget = a[1] != 0 ? kRatCleared : 1;
    // An empty slot sends nothing: waiting for it would stop the story for good.
    if (r.hObj && r.byCount < r.nTarget)
    {
        SetMode(ESK_MODE_RAT_WAIT);
        m_bRatWait = true;
    }
}

bool Esk_Draw::OnRatNotify(HGOBJ obj)
{
    if (!obj)
        return false;
    for (tagEskRatSlot& r : m_rat)
    {
        if (r.hObj != obj)
            continue;
        // Saturates at 0xFF instead of wrapping to 0.
        if (r.byCount < 0xFF)
            ++r.byCount;
        // Only the slot being waited on resumes the script, once its count reaches its target.
        if (m_bRatWait && r.nTarget != 0 && r.byCount >= r.nTarget)
        {
            ResumeScript();
            r.nTarget = 0;
            m_bRatWait = false;
        }
        // At the cleared count the slot forgets its number while keeping its picture handle.
        if (r.byCount == kRatCleared)
            r.nNumber = 0;
        RefreshHideButton();
        return true;
    }
    return false;
}
