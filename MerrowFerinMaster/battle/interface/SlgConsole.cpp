/*
 * Runs the battle's on-screen control console as a world object. The command layer hands it
 * left-button presses, releases and drags through the Take methods, which only record state;
 * Update turns that state into clicks, hover swaps and camera moves once per update. Pictures live
 * in one picture set indexed by the Picture rows: each button is a normal row followed by its
 * hover row, and the two pads add a held row. Collapse fades the expanded pictures and starts a
 * timer, Update closes them when the timer runs out and opens the small toggle, and Expand reopens
 * the full set at once. A pad drag hides the pointer and is ended through EndDrag, which shows the
 * pointer again.
 */
#include "battle/interface/SlgConsole.h"

#include "battle/world/SlgCamera.h"
#include "battle/world/SlgWorld.h"
#include "battle/world/sound/SlgSoundMan.h"
#include "battle/world/ui/SlgUiPaths.h"

#include "Orn2DGrp/CGMan.h"
#include "OrnBase/CLog.h"

#include "platform/window.h"

#include <cmath>

namespace {

// Passed as the source name when the console pictures load.
constexpr const char* kWhere = "CSlgConsole";
// Fade length in milliseconds used by every FadePic call.
constexpr DWORD kFadeMs = 200;
constexpr float kPitchLimit = 1.2566371f; // 0.4 pi
// ApplyDrag folds the yaw back by this once the yaw passes it.
constexpr float kTwoPi = 6.2831853f;
// Input order type that PlayerEntersOrder treats as having no order under input.
constexpr int kNoInputOrder = 8;

// Vectors handed to the effect sound for every console sound.
const D3DVECTOR kZero{0.0f, 0.0f, 0.0f};
const D3DVECTOR kAhead{0.0f, 0.0f, 1.0f};

// The pictures of the expanded console and how each starts: shown or hidden, and whether it fades in.
struct StartState
{
    // Row is a Picture row; shown is the show flag passed to OpenPic.
    int row;
    int shown;
    int fadeIn;
};
// Opened in this order by the constructor and by Expand: the expanded toggle and the normal
// picture of each button start shown, while hover, held, pan-off and both limit rows start hidden.
constexpr StartState kExpanded[] = {
    {5, 1, 1},  {6, 0, 0},  {7, 1, 1},  {8, 0, 0},  {9, 1, 1},  {10, 0, 0}, {11, 1, 1}, {12, 0, 0},
    {27, 0, 0}, {13, 1, 1}, {14, 0, 0}, {26, 0, 0}, {15, 1, 1}, {16, 0, 0}, {17, 1, 1}, {18, 0, 0},
    {19, 1, 1}, {20, 0, 0}, {21, 0, 0}, {25, 0, 0}, {22, 1, 1}, {23, 0, 0}, {24, 0, 0},
};

// A player-side unit that has entered the battle has an order under input.
bool PlayerEntersOrder(const CSlgWorld& w)
{
    // The first matching object ends the scan. While this is true, UpdatePanAvailability keeps the
    // pan available even with a valid selection.
    if (!w.m_pTail)
        return false;
    for (CSlgEntity* o : w.ObjectsOfGroup(SLGGROUP_UNIT1000))
    {
        const ISlgUnit* unit = SlgFace<ISlgUnit>(o);
        const ISlgBody* body = SlgFace<ISlgBody>(o);
        if (o->GetType() >= 0x40 && unit && body && body->GetLifeClock() > 0.0f &&
            unit->GetInputOrderType() != kNoInputOrder)
            return true;
    }
    return false;
}

bool PanelOpen(const CSlgWorld& w, const SlgHandle& h)
{
    // A panel that cannot be looked up counts as closed, so EndStaleDrag ignores it.
    const ISlgInfoPanel* panel = w.LookupFace<ISlgInfoPanel>(h);
    return panel && panel->IsOpen();
}

bool RingMenuOpen(const CSlgWorld& w)
{
    // ServePad starts no drag while this popup is open.
    const ISlgRingMenu* menu = w.LookupFace<ISlgRingMenu>(w.m_hud.hRingMenu);
    return menu && menu->IsPopupOpen();
}

} // namespace

CSlgConsole::CSlgConsole(CSlgWorld* world, SlgObjectDesc& desc) : CSlgObject(world, desc, 0)
{
    m_fLifeClock = 0.0f;
    m_fLifeSpan = -1.0f;
    // Without the world or its UI paths the console is built with no pictures loaded.
    if (!world || !world->Services().UiPaths())
        return;
    // Rows below the frame are not loaded; the range runs from the frame to the last row.
    m_pics.LoadRange(*world, SLGUI_CONSOLE, PIC_FRAME, PIC_COUNT - 1, kWhere);
    // The frame starts hidden and is faded in only if it opened.
    if (OpenPic(PIC_FRAME, 0))
        FadePic(PIC_FRAME, GOBJ_EFFECT_FADEIN);
    for (const StartState& s : kExpanded)
        OpenPic(s.row, s.shown);
    // Of the shown pictures only the frame and the toggle fade in here; the rest appear at once.
    FadePic(PIC_TOGGLE, GOBJ_EFFECT_FADEIN);
}

CSlgConsole::~CSlgConsole()
{
    // A console that goes while a pad is held gives the pointer back.
    if (m_bCursorHidden && m_pWorld)
        m_pWorld->ShowCursor(1);
    m_pics.CloseAll(Man());
}

// --- Pictures ---

CGMan* CSlgConsole::Man() const
{
    // Null without a world; every picture call passes it on as it is.
    return m_pWorld ? m_pWorld->Services().GMan() : nullptr;
}

HGOBJ CSlgConsole::OpenPic(int row, int show)
{
    return m_pics.Open(Man(), row, show);
}

void CSlgConsole::ClosePic(int row)
{
    m_pics.Close(Man(), row);
}

void CSlgConsole::ShowPic(int row, int show)
{
    m_pics.Show(Man(), row, show);
}

void CSlgConsole::FadePic(int row, GOBJ_EFFECT effect)
{
    m_pics.Fade(Man(), row, effect, kFadeMs);
}

HGOBJ CSlgConsole::Under() const
{
    // No graphics manager means no click target either.
    CGMan* man = m_pWorld ? m_pWorld->Services().GMan() : nullptr;
    if (!man)
        return nullptr;
    POINT pt = m_pWorld->Input().m_ptMouse;
    // The clickable picture under the world's last mouse point. Press and release compare these
    // handles to make a click.
    return man->PtCanClick(pt);
}

int CSlgConsole::Holds(int first, int last, HGOBJ pic) const
{
    // Gives 0 or 1 so the result compares directly with the stored hover flags.
    return m_pics.Holds(first, last, pic) ? 1 : 0;
}

int CSlgConsole::Hover(int normal, int hover, int& state, HGOBJ under)
{
    const int now = Holds(normal, hover, under);
    // Pictures swap only when the state changes. Example: the pointer moves onto zoom-in, now is 1
    // against a state of 0, so row 12 is shown and row 11 hidden; later updates with the same
    // state touch nothing.
    if (now != state)
    {
        state = now;
        ShowPic(hover, now);
        ShowPic(normal, !now);
    }
    return now;
}

void CSlgConsole::Sound() const
{
    if (CSlgSoundMan* sound = m_pWorld ? m_pWorld->Services().EffectSound() : nullptr)
        sound->Play(kSound, 8, 0, kZero, kZero, kAhead);
}

void CSlgConsole::ClearClicks()
{
    // Dropping m_bClick makes every later button test in the same update fail, so one click works
    // only one button.
    m_pWorld->Input().TakeLeftClick();
    m_pWorld->Input().TakeDoubleClick();
    m_bClick = 0;
}

// --- Mouse, offered by the command layer ---

int CSlgConsole::TakeLButtonDown(POINT /*pt*/)
{
    // Records the press only; Update reads it. m_bPressSeen keeps the press visible even when the
    // release comes before the next update.
    m_bButtonDown = 1;
    m_bPressSeen = 1;
    m_hPressObject = Under();
    // A press that did not start over a button sets both outside flags: Update refuses the click
    // while the previous flag is set, and ServePad starts no drag.
    m_bPressOutside = m_bPressOutsidePrev = m_bOverButton ? 0 : 1;
    return 0;
}

int CSlgConsole::TakeLButtonUp(POINT /*pt*/)
{
    // Clearing only the current flag lets the previous one block this release's click in the next
    // update; the end of Update then copies the cleared value over.
    m_bPressOutside = 0;
    m_bButtonDown = 0;
    m_hReleaseObject = Under();
    // Claims the release during a drag or over a button. Only a drag sets m_bRelease, which Update
    // uses to end that drag.
    if (m_nDrag != PAD_NONE || m_bOverButton)
    {
        m_bRelease = m_nDrag != PAD_NONE ? 1 : m_bRelease;
        return 1;
    }
    return 0;
}

int CSlgConsole::TakeLButtonDrag(POINT pt)
{
    if (m_nDrag == PAD_NONE)
        return 0;
    // Measured from the grip, not from the last drag event; ApplyDrag warps the pointer back to
    // the grip, so this is the step since the last one. Example: grip (400,300) and a drag at
    // (412,295) give dx 12 and dy -5.
    m_nDragDx = pt.x - m_ptGrip.x;
    m_nDragDy = pt.y - m_ptGrip.y;
    m_bDragMoved = 1;
    return 1;
}

// --- Requests ---

void CSlgConsole::Open()
{
    // Open and Close only raise a request, which ServeButtons hands to Toggle in the next update
    // that is not animating. Open on an expanded console, or Close on a collapsed one, clears a
    // pending request instead.
    m_bToggleRequest = m_bExpanded ? 0 : 1;
}

void CSlgConsole::Close()
{
    m_bToggleRequest = m_bExpanded ? 1 : 0;
}

// --- Cut-ins ---

void CSlgConsole::HideForCutIn()
{
    // A second call while hidden changes nothing, so the visibility saved by the first call
    // survives.
    if (m_bHiddenByCutIn)
        return;
    // The drag ends first so the pad's pictures are back to hover or normal before they are saved.
    EndDrag();
    CGMan* man = m_pWorld ? m_pWorld->Services().GMan() : nullptr;
    for (int row = 0; row < PIC_COUNT; row++)
    {
        // Only rows shown at this moment are remembered and faded out.
        m_bSavedShown[row] = m_pics.Get(row) && man && man->IsShow(m_pics.Get(row)) ? 1 : 0;
        if (m_bSavedShown[row])
            FadePic(row, GOBJ_EFFECT_FADEOUT);
    }
    m_bHiddenByCutIn = 1;
}

void CSlgConsole::ShowAfterCutIn()
{
    if (!m_bHiddenByCutIn)
        return;
    CGMan* man = m_pWorld ? m_pWorld->Services().GMan() : nullptr;
    for (int row = 0; row < PIC_COUNT && man; row++)
    {
        if (!m_pics.Get(row))
            continue;
        // A picture whose fade has ended is set straight to its saved visibility. A picture still
        // fading that was shown has its effect reversed, so it fades back in from where it is.
        if (!man->GetState(m_pics.Get(row), GOBJ_STATE_EFFECT))
            man->Show(m_pics.Get(row), m_bSavedShown[row] ? TRUE : FALSE);
        else if (m_bSavedShown[row])
            man->SetEffect(m_pics.Get(row), GOBJ_EFFECT_REVERSE, 0, 0, 0);
    }
    m_bHiddenByCutIn = 0;
    // The pointer may have moved while the console was away: hover starts afresh from the saved pictures.
    m_bButtonDown = m_bPrevButtonDown = m_bPressSeen = 0;
}

// --- Drags ---

void CSlgConsole::EndDrag()
{
    // Saved before the reset so the pad's own pictures can be restored below.
    const int pad = m_nDrag;
    m_nDrag = PAD_NONE;
    m_bRelease = 0;
    m_bDragMoved = 0;
    m_nDragDx = m_nDragDy = 0;
    if (m_bCursorHidden && m_pWorld)
        m_pWorld->ShowCursor(1);
    m_bCursorHidden = 0;
    // The pointer is left on the grip, so the pan returns to its hover picture, or to its off
    // picture when the pan is no longer available.
    if (pad == PAD_PAN)
    {
        ShowPic(21, 0);
        ShowPic(19, 0);
        ShowPic(25, !m_bPanAvailable);
        ShowPic(20, m_bPanAvailable);
        m_bHoverPan = m_bPanAvailable;
    }
    else if (pad == PAD_ROTATE)
    {
        ShowPic(24, 0);
        ShowPic(22, 0);
        ShowPic(23, 1);
        m_bHoverRotate = 1;
    }
}

void CSlgConsole::EndStaleDrag()
{
    if (m_nDrag == PAD_NONE || !m_pWorld)
        return;
    const CSlgWorld& w = *m_pWorld;
    // Away covers a cut-in, a collapsed console and a collapse that is still animating.
    const bool away = m_bHiddenByCutIn || !m_bExpanded || m_fAnimTimer > 0.0f;
    const bool taken =
        w.Clock().IsInputBlocked() || PanelOpen(w, w.m_hud.hMapInfo) || PanelOpen(w, w.m_hud.hMachineInfo);
    // Focus counts only if the window was active when the drag started, so a drag begun without
    // focus is not ended for that reason.
    const bool unfocused = m_bHadFocus && GetActiveWindow() != w.Services().Window();
    if (!(away || taken || unfocused))
        return;
    EndDrag();
    // The release of this press may never reach the console: the gesture is over, so that the pad does not
    // start again under a button that is no longer held.
    m_bButtonDown = m_bPrevButtonDown = m_bPressSeen = 0;
    m_hPressObject = nullptr;
}

void CSlgConsole::ApplyDrag()
{
    const LONG dx = m_nDragDx;
    const LONG dy = m_nDragDy;
    // Cleared first so each step is applied once; Update applies another step only after
    // TakeLButtonDrag sets this again.
    m_bDragMoved = 0;
    // The pointer goes back to the grip, so the pad drags without limit. Where the window system refuses
    // the warp the grip follows the pointer instead, and each delta stays the step since the last one.
    POINT screen = m_ptGrip;
    const bool warped = m_pWorld->Services().Window() &&
                        ClientToScreen(m_pWorld->Services().Window(), &screen) &&
                        SetCursorPos(static_cast<int>(screen.x), static_cast<int>(screen.y));
    if (!warped)
    {
        m_ptGrip.x += dx;
        m_ptGrip.y += dy;
    }
    // The pan gets the vertical step with its sign flipped.
    if (m_nDrag == PAD_PAN)
        m_pWorld->PanCamera(static_cast<float>(dx), static_cast<float>(-dy));
    else if (CSlgCamera* camera = m_pWorld->m_pCamera)
    {
        // Example: dy 10 adds 0.05 radians. A pitch of 1.24 would become 1.29, which is beyond
        // kPitchLimit, so the pitch stays at 1.24 while the yaw still turns.
        const float pitch = camera->m_fPitch + static_cast<float>(dy) * kTurnRate;
        if (std::fabs(pitch) < kPitchLimit)
            camera->m_fPitch = pitch;
        camera->m_fYaw += static_cast<float>(dx) * kTurnRate;
        // Example: a yaw of 6.30 becomes about 0.0168.
        if (camera->m_fYaw > kTwoPi)
            camera->m_fYaw = std::fmod(camera->m_fYaw, kTwoPi);
    }
}

// --- Collapse and expansion ---

void CSlgConsole::Toggle(int clicked)
{
    if (clicked)
    {
        // The world keeps one console state for order entry and one outside it. A click flips the
        // one in use; a request from Open or Close leaves both as they are.
        int& state = m_pWorld->m_bConsoleState[m_pWorld->m_bOrderEntry ? 1 : 0];
        state = state ? 0 : 1;
    }
    m_bToggleRequest = 0;
    // A pad held while the console goes or comes would never see its release.
    EndDrag();
    if (m_bExpanded)
        Collapse();
    else
        Expand();
}

void CSlgConsole::Collapse()
{
    CGMan* man = m_pWorld->Services().GMan();
    // Both expanded toggle rows keep showing, so the toggle stays visible while the rest fades.
    for (int row = PIC_FRAME; row < PIC_COUNT && man; row++)
        if (row != PIC_TOGGLE && row != PIC_TOGGLE + 1 && m_pics.Get(row) && man->IsShow(m_pics.Get(row)))
            FadePic(row, GOBJ_EFFECT_FADEOUT);
    // Update counts this down and does the actual collapse at zero. Until then every click is
    // dropped and any drag counts as stale.
    m_fAnimTimer = kCollapseSeconds;
    m_bOverButton = 0;
    Sound();
}

void CSlgConsole::Expand()
{
    // The collapsed toggle goes first; the expanded set is then reopened in full.
    ClosePic(PIC_SMALL_TOGGLE);
    ClosePic(PIC_SMALL_TOGGLE + 1);
    if (OpenPic(PIC_FRAME, 0))
        FadePic(PIC_FRAME, GOBJ_EFFECT_FADEIN);
    for (const StartState& s : kExpanded)
        OpenPic(s.row, s.shown);
    if (!m_bPanAvailable)
    {
        ShowPic(PIC_PAN, 0);
        ShowPic(PIC_PAN_OFF, 1);
    }
    // Every hover flag restarts at 0, so the next Hover call shows the right picture again.
    m_bHoverToggle = m_bHoverMap = m_bHoverStatus = m_bHoverZoomIn = m_bHoverZoomOut = 0;
    m_bHoverPrev = m_bHoverNext = m_bHoverPan = m_bHoverRotate = 0;
    m_bNearLimit = m_bFarLimit = 0;
    // The toggle's hover is settled before any fade, so a pointer already on it does not get the
    // faded normal picture.
    Hover(PIC_TOGGLE, PIC_TOGGLE + 1, m_bHoverToggle, Under());
    // These are the normal pictures of map, status, both zooms, prev, next, pan and rotate.
    for (int row : {7, 9, 11, 13, 15, 17, 19, 22})
        FadePic(row, GOBJ_EFFECT_FADEIN);
    if (!m_bHoverToggle)
        FadePic(PIC_TOGGLE, GOBJ_EFFECT_FADEIN);
    m_nDrag = PAD_NONE;
    // The press state is reset so an earlier press cannot become a click on the new pictures.
    m_bButtonDown = m_bPrevButtonDown = m_bPressSeen = 0;
    m_fAnimTimer = 0.0f;
    m_bExpanded = 1;
    Sound();
}

// --- Update ---

void CSlgConsole::UpdatePanAvailability()
{
    const CSlgWorld& w = *m_pWorld;
    // Example: a valid selection with no player unit entering an order gives 0; no selection, or
    // an order under input, gives 1.
    const int available = w.IsValid(w.m_hSelection) && !PlayerEntersOrder(w) ? 0 : 1;
    if (available == m_bPanAvailable)
        return;
    // The camera now follows the selection: a pan under way stops here.
    if (m_nDrag == PAD_PAN)
        EndDrag();
    m_bPanAvailable = available;
    m_bHoverPan = 0;
    ShowPic(PIC_PAN, available);
    ShowPic(PIC_PAN_OFF, !available);
    ShowPic(PIC_PAN + 1, 0);
    ShowPic(PIC_PAN + 2, 0);
}

void CSlgConsole::ServeZoom(HGOBJ under)
{
    // Both start at 0, so a missing camera counts as no limit.
    int nearReached = 0;
    int farReached = 0;
    if (m_pWorld->m_pCamera)
        m_pWorld->m_pCamera->GetZoomLimits(&nearReached, &farReached);
    // Reduced to 0 or 1 before they are compared with the stored flags.
    nearReached = nearReached ? 1 : 0;
    farReached = farReached ? 1 : 0;
    // On a change the hover flag drops to 0, so a later Hover shows the picture afresh.
    if (nearReached != m_bNearLimit)
    {
        m_bNearLimit = nearReached;
        m_bHoverZoomIn = 0;
        ShowPic(PIC_ZOOM_IN_LIMIT, nearReached);
        ShowPic(PIC_ZOOM_IN, !nearReached);
        ShowPic(PIC_ZOOM_IN + 1, 0);
    }
    if (farReached != m_bFarLimit)
    {
        m_bFarLimit = farReached;
        m_bHoverZoomOut = 0;
        ShowPic(PIC_ZOOM_OUT_LIMIT, farReached);
        ShowPic(PIC_ZOOM_OUT, !farReached);
        ShowPic(PIC_ZOOM_OUT + 1, 0);
    }
    // A button at its limit is not served at all: no hover and no click.
    if (!nearReached && Hover(PIC_ZOOM_IN, PIC_ZOOM_IN + 1, m_bHoverZoomIn, under) && m_bClick)
    {
        ClearClicks();
        Sound();
        m_pWorld->ZoomCamera(0, 0);
    }
    if (!farReached && Hover(PIC_ZOOM_OUT, PIC_ZOOM_OUT + 1, m_bHoverZoomOut, under) && m_bClick)
    {
        ClearClicks();
        Sound();
        m_pWorld->ZoomCamera(1, 0);
    }
}

void CSlgConsole::ServePad(int pad, HGOBJ under)
{
    // No new drag starts while one runs or while the ring menu popup is open.
    if (m_nDrag != PAD_NONE || RingMenuOpen(*m_pWorld))
        return;
    const int normal = pad == PAD_PAN ? PIC_PAN : PIC_ROTATE;
    int& hovered = pad == PAD_PAN ? m_bHoverPan : m_bHoverRotate;
    // An unavailable pan keeps its off picture; only the hover flag is dropped.
    if (pad == PAD_PAN && !m_bPanAvailable)
    {
        hovered = 0;
        return;
    }
    // The held picture counts as the pad too, so that the pad under a pointer just let go stays hovered.
    const int now = Holds(normal, normal + 2, under);
    if (now != hovered)
    {
        hovered = now;
        ShowPic(normal + 1, now);
        ShowPic(normal, !now);
        ShowPic(normal + 2, 0);
    }
    // A drag starts only while hovered and with the button down, from a press that began over a
    // button and on one of this pad's three pictures.
    if (!hovered || !m_bButtonDown || m_bPressOutside || !Holds(normal, normal + 2, m_hPressObject))
        return;
    m_pWorld->ShowCursor(0);
    m_bCursorHidden = 1;
    ShowPic(normal + 2, 1);
    ShowPic(normal, 0);
    ShowPic(normal + 1, 0);
    if (pad == PAD_PAN)
        ShowPic(PIC_PAN_OFF, 0);
    m_nDrag = pad;
    // A release flag left by an earlier release over a button belongs to that gesture, not to this drag.
    m_bRelease = 0;
    m_bDragMoved = 0;
    // The world's mouse point is the fallback; the real cursor, in client coordinates, replaces it
    // when it can be read.
    m_ptGrip = m_pWorld->Input().m_ptMouse;
    POINT cursor{0, 0};
    if (m_pWorld->Services().Window() && GetCursorPos(&cursor) &&
        ScreenToClient(m_pWorld->Services().Window(), &cursor))
        m_ptGrip = cursor;
    m_bHadFocus = m_pWorld->Services().Window() && GetActiveWindow() == m_pWorld->Services().Window() ? 1 : 0;
    // The press that starts the drag must not also count as a click.
    ClearClicks();
}

void CSlgConsole::ServeButtons(HGOBJ under)
{
    const int toggle = m_bExpanded ? PIC_TOGGLE : PIC_SMALL_TOGGLE;
    Hover(toggle, toggle + 1, m_bHoverToggle, under);
    const int toggleClicked = m_bHoverToggle && m_bClick ? 1 : 0;
    if (toggleClicked || m_bToggleRequest)
    {
        if (toggleClicked)
            ClearClicks();
        // Toggle returns at once, so no other button is served in this update.
        Toggle(toggleClicked);
        return;
    }
    if (Hover(PIC_MAP, PIC_MAP + 1, m_bHoverMap, under) && m_bClick)
    {
        ClearClicks();
        Sound();
        m_pWorld->ToggleMapView(0);
    }
    if (Hover(PIC_STATUS, PIC_STATUS + 1, m_bHoverStatus, under) && m_bClick)
    {
        ClearClicks();
        Sound();
        int& mode = m_pWorld->m_nDisplayState;
        // Cycles 0, 1, 2, then back to 0; any value outside 0..2 also becomes 0.
        mode = mode >= 0 && mode < 2 ? mode + 1 : 0;
    }
    ServeZoom(under);
    if (Hover(PIC_PREV, PIC_PREV + 1, m_bHoverPrev, under) && m_bClick)
    {
        ClearClicks();
        m_pWorld->OnPageUp();
    }
    if (Hover(PIC_NEXT, PIC_NEXT + 1, m_bHoverNext, under) && m_bClick)
    {
        ClearClicks();
        m_pWorld->OnPageDown();
    }
    ServePad(PAD_PAN, under);
    ServePad(PAD_ROTATE, under);
    // The next TakeLButtonDown and TakeLButtonUp read this to judge whether the press or release
    // lands on a button.
    m_bOverButton = m_bHoverToggle || m_bHoverMap || m_bHoverStatus || m_bHoverZoomIn || m_bHoverZoomOut ||
                            m_bHoverPrev || m_bHoverNext || m_bHoverPan || m_bHoverRotate
                        ? 1
                        : 0;
}

void CSlgConsole::Update(float elapsed)
{
    // Nothing is served while hidden for a cut-in.
    if (m_bHiddenByCutIn || !m_pWorld)
        return;
    EndStaleDrag();

    // A press and release that both fell between two updates still make a click.
    const int wasDown = m_bPrevButtonDown || m_bPressSeen;
    // A click also needs input not blocked by the clock, the same picture under press and release,
    // and a press that began over a button.
    m_bClick = !m_pWorld->Clock().IsInputBlocked() && m_hPressObject && m_hPressObject == m_hReleaseObject &&
                       wasDown && !m_bButtonDown && !m_bPressOutsidePrev
                   ? 1
                   : 0;
    m_bPrevButtonDown = m_bButtonDown;
    m_bPressSeen = 0;
    if (m_bClick)
        m_hPressObject = m_hReleaseObject = nullptr;

    // Collapse countdown, measured in the clock's smoothed time rather than in elapsed.
    if (m_fAnimTimer > 0.0f)
    {
        m_fAnimTimer -= m_pWorld->Clock().SmoothElapsed();
        if (m_fAnimTimer <= 0.0f)
        {
            for (int row = 0; row < PIC_COUNT; row++)
                ClosePic(row);
            m_bExpanded = 0;
            m_fAnimTimer = 0.0f;
            m_bHoverToggle = 0;
            OpenPic(PIC_SMALL_TOGGLE, 1);
            OpenPic(PIC_SMALL_TOGGLE + 1, 0);
            Hover(PIC_SMALL_TOGGLE, PIC_SMALL_TOGGLE + 1, m_bHoverToggle, Under());
        }
        // No click survives an update spent animating.
        m_bClick = 0;
    }
    else
    {
        UpdatePanAvailability();
        // While a drag moves, buttons are not served, so the pointer's path across other buttons
        // neither hovers nor clicks.
        if (!m_bDragMoved)
            ServeButtons(Under());
        if (m_nDrag != PAD_NONE)
        {
            // A release ends the drag before any last step is applied.
            if (m_bRelease)
                EndDrag();
            else if (m_bDragMoved)
                ApplyDrag();
        }
    }

    // Drag deltas count only in the update they arrived for.
    m_nDragDx = m_nDragDy = 0;
    m_bPressOutsidePrev = m_bPressOutside;
    CSlgObject::Update(elapsed);
}

void CSlgConsole::Draw()
{
    EndStaleDrag();
}
