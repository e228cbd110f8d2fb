/*
 * Shared helpers for the battle's information panels and the open and close cycle of
 * CSlgInfoPanel. The helpers close and fade pictures, swap a button's two pictures under the
 * pointer, and glide the pointer toward a picture. BeginOpen arms a panel: it sets the open flags,
 * asks for input capture and fades the sound out. After that, StepOpen runs each frame: it moves
 * the panel's presence, takes the capture once, steps the glide and, once closing has begun,
 * counts down to Shut. LetGo undoes the capture and calls the sound fade with the other first
 * argument.
 */
#include "battle/interface/SlgInfoPanel.h"

#include "battle/units/SlgUnitMath.h"
#include "battle/world/SlgWorld.h"
#include "battle/world/sound/SlgSoundMan.h"

#include "Orn2DGrp/CGMan.h"

#include "platform/window.h"

#include <algorithm>
#include <cstdlib>

namespace slginfo {

void Close(CGMan* gman, HGOBJ& h)
{
    if (h && gman)
        gman->CloseGObj(h);
    // Nulled even when nothing was closed, so a second call on the same slot does nothing.
    h = nullptr;
}

void FadeIn(CGMan* gman, HGOBJ h, DWORD ms)
{
    if (!h || !gman)
        return;
    gman->Show(h, TRUE);
    gman->SetEffect(h, GOBJ_EFFECT_FADEIN, ms, 0, 0);
}

void FadeOut(CGMan* gman, HGOBJ h, DWORD ms)
{
    if (h && gman && gman->IsShow(h))
        gman->SetEffect(h, GOBJ_EFFECT_FADEOUT, ms, 0, 0);
}

void PlayPanelSound(CSlgWorld& world, int element)
{
    slgunit::PlaySound(&world, element, slgunit::kSoundPlain, slgunit::kZero, slgunit::kZero);
}

int UpdateHover(CSlgWorld& world, Button& button, HGOBJ under)
{
    // Either picture counts, since after a swap the pointer is over the hover picture and not the
    // normal one.
    const int hover = under && (under == button.hNormal || under == button.hHover) ? 1 : 0;
    if (hover == button.bHover)
        return 0;
    button.bHover = hover;
    if (CGMan* g = world.Services().GMan())
    {
        if (button.hNormal)
            g->Show(button.hNormal, hover ? FALSE : TRUE);
        if (button.hHover)
            g->Show(button.hHover, hover ? TRUE : FALSE);
    }
    // The sound plays only on entering a button, not on leaving it; the return is 1 only when the
    // state changed.
    if (hover)
        PlayPanelSound(world, kSoundHover);
    return 1;
}

namespace {

// Window pixels per layout pixel: the client area when there is a window, else the back buffer.
void DisplayScale(const CSlgWorld& world, float& sx, float& sy)
{
    float w = 0.0f;
    float h = 0.0f;
    RECT rc{};
    if (world.Services().Window() && GetClientRect(world.Services().Window(), &rc) && rc.right > rc.left &&
        rc.bottom > rc.top)
    {
        w = static_cast<float>(rc.right - rc.left);
        h = static_cast<float>(rc.bottom - rc.top);
    }
    else
        world.GetBackBufferSize(w, h);
    sx = w > 0.0f ? w / SLG_LAYOUT_WIDTH : 1.0f;
    sy = h > 0.0f ? h / SLG_LAYOUT_HEIGHT : 1.0f;
}

} // namespace

void AimAt(const CSlgWorld& world, Glide& glide, HGOBJ picture)
{
    RECT rc{};
    if (!picture || !world.Services().GMan() || !world.Services().GMan()->GetRect(picture, &rc))
        return;
    float sx = 1.0f;
    float sy = 1.0f;
    DisplayScale(world, sx, sy);
    // The point lies 65% into the picture. For example, a rect spanning 100 to 300 gives 100 + 130
    // = 230, and at a display scale of 2 that becomes 460.
    const int x = rc.left + static_cast<int>(static_cast<float>(rc.right - rc.left) * 0.65f);
    const int y = rc.top + static_cast<int>(static_cast<float>(rc.bottom - rc.top) * 0.65f);
    glide.target.x = static_cast<LONG>(static_cast<float>(x) * sx);
    glide.target.y = static_cast<LONG>(static_cast<float>(y) * sy);
    glide.bOn = 1;
}

void StepGlide(CSlgWorld& world, Glide& glide)
{
    if (!glide.bOn)
        return;
    // With a window the system pointer moves and the world hears of it as a mouse move; a headless world
    // has no pointer, so its own mouse point moves instead.
    POINT at = world.Input().m_ptMouse;
    const bool pointer =
        world.Services().Window() && GetCursorPos(&at) && ScreenToClient(world.Services().Window(), &at);
    if (!pointer)
        at = world.Input().m_ptMouse;
    const LONG dx = glide.target.x - at.x;
    const LONG dy = glide.target.y - at.y;
    // Each step covers a quarter of the gap. From 0 toward 100 the pointer goes 25, 43, 57, and so
    // on. Integer division makes the step 0 once the gap is under 4, so the stop threshold of 5 is
    // what ends the glide.
    at.x += dx / 4;
    at.y += dy / 4;
    if (std::labs(glide.target.x - at.x) < 5 && std::labs(glide.target.y - at.y) < 5)
        glide.bOn = 0;
    if (pointer)
    {
        POINT screen = at;
        if (ClientToScreen(world.Services().Window(), &screen))
            SetCursorPos(screen.x, screen.y);
    }
    else
        world.Input().m_ptMouse = at;
}

bool IsLiveUnit(const ISlgUnit& unit)
{
    return unit.IsLive() != 0;
}

} // namespace slginfo

CSlgInfoPanel::CSlgInfoPanel(CSlgWorld* world, SlgObjectDesc& desc, DWORD captureFlags, float riseRate,
                             float fallRate)
    : CSlgObject(world, desc, 0), m_dwCaptureFlags(captureFlags), m_fRiseRate(riseRate), m_fFallRate(fallRate)
{
    m_fLifeClock = 0.0f;
    m_fLifeSpan = -1.0f;
}

void CSlgInfoPanel::BeginOpen()
{
    m_bOpen = 1;
    m_close.bHover = 0;
    m_bClick = 0;
    m_fCloseTimer = 0.0f;
    m_bCaptureRequest = 1;
    m_bRising = 1;
    m_bCloseRequest = 0;
    m_glide.bOn = 0;
    if (m_pWorld && m_pWorld->Services().Sound())
        m_pWorld->Services().Sound()->FadeOutAll(1, 1500);
}

bool CSlgInfoPanel::StepOpen(float dt)
{
    CSlgWorld* w = m_pWorld;
    m_fPresence = m_bRising ? std::min(1.0f, m_fPresence + m_fRiseRate * dt)
                            : std::max(0.0f, m_fPresence - m_fFallRate * dt);
    // The capture is taken here rather than in BeginOpen, and only once per opening.
    if (m_bCaptureRequest)
    {
        w->Input().Capture(m_hSelf, m_dwCaptureFlags);
        m_bCaptureRequest = 0;
    }
    slginfo::StepGlide(*w, m_glide);
    // While the close timer is below kClosing, the panel counts as open and the caller gets true.
    // The timer advances only once something has raised it to kClosing.
    if (m_fCloseTimer < slginfo::kClosing)
        return true;
    m_fCloseTimer += dt;
    if (m_fCloseTimer > slginfo::kCloseEnd)
        Shut();
    return false;
}

void CSlgInfoPanel::LetGo()
{
    if (CSlgWorld* w = m_pWorld)
    {
        // Releases the capture that StepOpen took, so the panel must have been stepped at least
        // once for this to undo anything.
        w->Input().Release(m_hSelf);
        if (w->Services().Sound())
            w->Services().Sound()->FadeOutAll(0, 1500);
    }
    m_bOpen = 0;
    m_bClick = 0;
    m_fCloseTimer = 0.0f;
    m_bCaptureRequest = 0;
    m_glide.bOn = 0;
}
