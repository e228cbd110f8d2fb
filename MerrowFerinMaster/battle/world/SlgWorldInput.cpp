// The battle's command layer: the player's mouse and keys become camera moves, unit selection, commands to
// units and input for the interface objects. The capture holder takes the events it asked for; the console
// and the radar see left presses before anything else.
#include "battle/world/SlgWorld.h"

#include "battle/world/SlgCamera.h"
#include "battle/world/load/SlgParams.h"

#include "Orn3DGrp/CMObjMgr.h"
#include "platform/window.h"

#include <cmath>

namespace {

constexpr float kTurnRate = 0.005f;
constexpr float kPitchLimit = 1.2566371f; // 0.4 pi
constexpr float kTwoPi = 6.2831853f;
constexpr float kPanRate = 0.0022222223f; // 1/450 of the camera's distance per pixel
constexpr float kKeyTurnStep = 32.0f;
constexpr float kWalkFar = 900000.0f; // beyond every distance the target walks step through
constexpr int SLG_NO_INPUT_ORDER = 8;

// 16-bit client coordinates: 0x8000 and above are negative.
POINT FixPoint(POINT pt)
{
    if (pt.x >= 0x8000)
        pt.x -= 0x10000;
    if (pt.y >= 0x8000)
        pt.y -= 0x10000;
    return pt;
}

void Turn(CSlgCamera& camera, float dx, float dy)
{
    const float pitch = camera.m_fPitch + dy * kTurnRate;
    if (std::fabs(pitch) < kPitchLimit)
        camera.m_fPitch = pitch;
    camera.m_fYaw += dx * kTurnRate;
    if (camera.m_fYaw > kTwoPi)
        camera.m_fYaw = std::fmod(camera.m_fYaw, kTwoPi);
}

void Zoom(CSlgCamera& camera, float step)
{
    float d = camera.m_fDistance + camera.m_fDistance * step * 0.001f;
    if (d < camera.m_fMinDistance)
        d = camera.m_fMinDistance;
    if (d > camera.m_fMaxDistance)
        d = camera.m_fMaxDistance;
    camera.m_fDistance = d;
}

bool PanelOpen(const CSlgWorld& world, const SlgHandle& panel)
{
    const ISlgInfoPanel* face = world.LookupFace<ISlgInfoPanel>(panel);
    return face && face->IsOpen();
}

// The info panel that is open, machine info first; null when neither is.
ISlgInfoPanel* OpenPanel(const CSlgWorld& world, const SlgHandle& panel)
{
    ISlgInfoPanel* face = world.LookupFace<ISlgInfoPanel>(panel);
    return face && face->IsOpen() ? face : nullptr;
}

bool InfoPanelOpen(const CSlgWorld& world)
{
    return PanelOpen(world, world.m_hud.hMachineInfo) || PanelOpen(world, world.m_hud.hMapInfo);
}

// The holder of the capture when it takes this event; null when the event falls through to the world.
CSlgEntity* CaptureHolder(const CSlgWorld& world, DWORD flag, int alt)
{
    if (alt || !(world.Input().CaptureFlags() & flag))
        return nullptr;
    return world.Lookup(world.Input().Holder());
}

// The game window takes the system mouse capture at a button press. The window system may refuse it; the
// capture is then simply not held and the next press asks again. Headless there is no window to ask.
void TakeWindowCapture(CSlgWorld& w)
{
    if (w.Input().m_bWindowCapture)
        return;
    if (w.Services().Window())
    {
        const HWND previous = SetCapture(w.Services().Window());
        if (GetCapture() != w.Services().Window())
            return;
        w.Input().m_hPrevCapture = previous == w.Services().Window() ? nullptr : previous;
    }
    w.Input().m_bWindowCapture = 1;
}

// Gives the capture back to the window that had it, or to nobody. A former holder that no longer takes it
// must not leave the game window holding it.
void ReleaseWindowCapture(CSlgWorld& w)
{
    if (!w.Input().m_bWindowCapture)
        return;
    if (w.Services().Window())
    {
        if (w.Input().m_hPrevCapture)
            SetCapture(w.Input().m_hPrevCapture);
        if (GetCapture() == w.Services().Window())
            ReleaseCapture();
    }
    w.Input().m_hPrevCapture = nullptr;
    w.Input().m_bWindowCapture = 0;
}

// A button press or release: the object holding the capture takes it, else it sets or clears the world's
// latch.
void RouteButton(CSlgWorld& w, POINT pt, int alt, DWORD capture, void (CSlgEntity::*handler)(POINT),
                 void (CSlgInput::*latch)(int), int value)
{
    if (alt)
        return;
    if (CSlgEntity* holder = CaptureHolder(w, capture, alt))
        (holder->*handler)(pt);
    else
        (w.Input().*latch)(value);
}

// A drag ends the clicks of this frame and moves the mouse.
POINT BeginDrag(CSlgWorld& w, POINT pt)
{
    w.Input().DropButtonLatches();
    pt = FixPoint(pt);
    w.Input().m_ptPrevMouse = w.Input().m_ptMouse;
    w.Input().m_ptMouse = pt;
    return pt;
}

// Calls the walk for every unit from the first of group 4 while the type byte lies in [first, last]; stops
// when fn answers true.
template <class Fn>
void ForEachUnit(const CSlgWorld& w, uint8_t first, uint8_t last, Fn fn)
{
    if (!w.m_pTail)
        return;
    for (CSlgEntity* o : w.ObjectsFrom(SLGGROUP_UNIT1000, last))
    {
        if (o->GetType() < first)
            continue;
        if (ISlgUnit* unit = SlgFace<ISlgUnit>(o))
            if (fn(o, *unit))
                return;
    }
}

// A player-side unit (types 0x40 to 0x4F) has an order under input.
bool PlayerEntersOrder(const CSlgWorld& w)
{
    bool entering = false;
    ForEachUnit(w, 0x40, 0x4F, [&](CSlgEntity*, ISlgUnit& unit) {
        entering = unit.GetInputOrderType() != SLG_NO_INPUT_ORDER;
        return entering;
    });
    return entering;
}

int CommandTargetOrderType(const CSlgWorld& w)
{
    const ISlgUnit* target = w.LookupFace<ISlgUnit>(w.m_hud.hRingTarget);
    return target ? target->GetInputOrderType() : SLG_NO_INPUT_ORDER;
}

// Cancels the ring menu when it is open.
void CancelRingMenu(const CSlgWorld& w)
{
    ISlgRingMenu* menu = w.LookupFace<ISlgRingMenu>(w.m_hud.hRingMenu);
    if (menu && menu->IsPopupOpen())
        menu->Cancel();
}

enum class WalkMode
{
    None,
    Id,
    Enemy,
    Escort,
    Repair,
};

WalkMode WalkModeFor(int orderType)
{
    switch (orderType)
    {
    case 1:  // move
    case 12: // group move
        return WalkMode::None;
    case 2:  // attack
    case 3:  // special attack
    case 13: // group attack
        return WalkMode::Enemy;
    case 4:  // escort
    case 14: // group escort
        return WalkMode::Escort;
    case 6: // repair
        return WalkMode::Repair;
    default:
        return WalkMode::Id;
    }
}

bool WalkCandidate(WalkMode mode, int orderType, const ISlgUnit* self, const CSlgEntity* selfObject,
                   const CSlgEntity* object, const ISlgUnit& unit)
{
    if (mode == WalkMode::Id)
        return true;
    if (!self)
        return false;
    const uint16_t a = self->GetSide();
    const uint16_t b = unit.GetSide();
    const bool active = a <= 0x80 && b <= 0x80;
    switch (mode)
    {
    case WalkMode::Enemy:
        return active && ((a ^ b) & 0x10) != 0;
    case WalkMode::Escort:
        if (active && (((a ^ b) & 0xF0) == 0 || ((a ^ b) & 0x10) == 0))
            return true;
        return orderType == 14 && object == selfObject;
    case WalkMode::Repair:
    {
        const int code = unit.GetUnitCode() & 0xF00F;
        return active && ((a ^ b) & 0xF0) == 0 && code >= 0x1001 && code <= 0x1004;
    }
    default:
        return false;
    }
}

// The unit walk of PgDn (down) and PgUp.
void WalkUnits(CSlgWorld& w, int down)
{
    if (w.Clock().IsInputBlocked())
        return;
    if (ISlgInfoPanel* machine = OpenPanel(w, w.m_hud.hMachineInfo))
    {
        machine->RequestUnit(down ? 1 : 0);
        return;
    }
    if (PanelOpen(w, w.m_hud.hMapInfo))
        return;
    CancelRingMenu(w);

    const int orderType = CommandTargetOrderType(w);
    const WalkMode mode = WalkModeFor(orderType);
    if (mode == WalkMode::None)
        return;
    if (mode == WalkMode::Id)
        w.m_nTargetWalk = 0;
    else if (w.m_nTargetWalk == 0)
    {
        // A new order entry walks its targets from the nearest (PgDn) or the farthest (PgUp).
        w.m_nTargetWalk = 1;
        w.m_bWalkMapView = w.m_bMapView;
        w.m_fWalkKey = down ? -1.0f : kWalkFar;
    }

    CSlgEntity* selfObject = w.Lookup(w.m_hud.hRingTarget);
    const ISlgUnit* self = SlgFace<ISlgUnit>(selfObject);
    uint16_t lastId = w.m_nSelectedUnitId;
    float lastKey = w.m_fWalkKey;
    CSlgEntity* found = nullptr;
    float bestKey = 0.0f;
    for (int pass = 0; pass < 2 && !found; pass++)
    {
        if (pass == 1)
        {
            lastId = down ? 0 : 0xFFFF;
            lastKey = down ? -1.0f : kWalkFar;
        }
        int bestId = down ? 0x10000 : -1;
        bestKey = down ? kWalkFar : -1.0f;
        ForEachUnit(w, 0x00, 0x7F, [&](CSlgEntity* object, ISlgUnit& unit) {
            const ISlgBody* body = SlgFace<ISlgBody>(object);
            if (!body || body->GetLifeClock() < 0.0f ||
                !WalkCandidate(mode, orderType, self, selfObject, object, unit))
                return false;
            if (mode == WalkMode::Id)
            {
                const int id = unit.GetUnitId();
                if (down ? (id > lastId && id < bestId) : (id < lastId && id > bestId))
                {
                    bestId = id;
                    found = object;
                }
            }
            else
            {
                const float key = unit.GetWalkDistance();
                if (down ? (key > lastKey && key < bestKey) : (key < lastKey && key > bestKey))
                {
                    bestKey = key;
                    found = object;
                }
            }
            return false;
        });
    }
    if (!found)
        return;

    if (mode != WalkMode::Id && w.m_nTargetWalk == 1 && w.m_pCamera)
    {
        w.m_hWalkSelection = w.m_hSelection;
        w.m_fWalkYaw = w.m_pCamera->m_fYaw;
        w.m_fWalkPitch = w.m_pCamera->m_fPitch;
        w.m_fWalkDistance = w.m_pCamera->m_fDistance;
        w.m_walkTarget = w.m_pCamera->GetTarget();
        w.m_nTargetWalk = 2;
    }

    const ISlgBody* body = SlgFace<ISlgBody>(found);
    const ISlgUnit* unit = SlgFace<ISlgUnit>(found);
    if (w.m_pCamera && body && unit)
    {
        float radius = 0.0f;
        XMath::Sphere sphere(XMath::Vector3(), 0.0f);
        if (w.Services().ObjMgr() && w.Services().ObjMgr()->GetBoundarySphere(body->GetModel(), sphere) >= 0)
            radius = sphere.radius;
        w.m_pCamera->PushTarget(body->GetPosition() + unit->GetForwardAxis() * (radius * 0.5f));
    }
    const SlgHandle handle = found->GetHandle();
    w.SelectObject(handle, mode == WalkMode::Id ? 1 : 0);
    w.Input().TakeDoubleClick();
    if (mode != WalkMode::Id)
        w.m_fWalkKey = bestKey;
}

// An arrow key: the focus of the info panel that is open, else the camera turns.
void ArrowKey(CSlgWorld& w, float dx, float dy, int next)
{
    if (w.Clock().IsTimeFrozen())
        return;
    if (ISlgInfoPanel* machine = OpenPanel(w, w.m_hud.hMachineInfo))
    {
        if (next)
            machine->FocusNext();
        else
            machine->FocusPrev();
        return;
    }
    // The map-info panel has one focus: every arrow moves it.
    if (ISlgInfoPanel* map = OpenPanel(w, w.m_hud.hMapInfo))
    {
        map->FocusNext();
        return;
    }
    w.RotateCamera(dx, dy);
}

} // namespace

void CSlgWorld::OnLButtonDown(POINT pt, int alt)
{
    if (!m_bLoaded)
        return;
    pt = FixPoint(pt);
    if (!InfoPanelOpen(*this))
    {
        ISlgConsole* console = LookupFace<ISlgConsole>(m_hud.hConsole);
        if (console && console->TakeLButtonDown(pt))
            return;
        ISlgRadar* radar = LookupFace<ISlgRadar>(m_hud.hRadar);
        if (radar && radar->TakeLButtonDown(pt))
            return;
    }
    m_input.m_ptMouse = m_input.m_ptPrevMouse = pt;
    TakeWindowCapture(*this);
    RouteButton(*this, pt, alt, SLGCAP_LBUTTON, &CSlgEntity::OnLButtonDown, &CSlgInput::LatchLeft, 1);
}

void CSlgWorld::OnLButtonUp(POINT pt, int alt)
{
    if (!m_bLoaded)
        return;
    pt = FixPoint(pt);
    // The window gives the mouse back whoever takes the release: a console button released last must not
    // leave the window holding the system capture.
    ReleaseWindowCapture(*this);
    if (!InfoPanelOpen(*this))
    {
        ISlgConsole* console = LookupFace<ISlgConsole>(m_hud.hConsole);
        ISlgRadar* radar = LookupFace<ISlgRadar>(m_hud.hRadar);
        if ((console && console->TakeLButtonUp(pt)) || (radar && radar->TakeLButtonUp(pt)))
        {
            m_input.LatchLeft(0);
            return;
        }
    }
    m_input.m_ptMouse = m_input.m_ptPrevMouse = pt;
    RouteButton(*this, pt, alt, SLGCAP_LBUTTON, &CSlgEntity::OnLButtonUp, &CSlgInput::LatchLeft, 0);
}

void CSlgWorld::OnRButtonDown(POINT pt, int alt)
{
    if (!m_bLoaded || m_clock.IsInputBlocked())
        return;
    m_input.m_ptMouse = m_input.m_ptPrevMouse = pt = FixPoint(pt);
    TakeWindowCapture(*this);
    RouteButton(*this, pt, alt, SLGCAP_RBUTTON, &CSlgEntity::OnRButtonDown, &CSlgInput::LatchRight, 1);
}

void CSlgWorld::OnRButtonUp(POINT pt, int alt)
{
    if (!m_bLoaded || m_clock.IsInputBlocked())
        return;
    m_input.m_ptMouse = m_input.m_ptPrevMouse = pt = FixPoint(pt);
    ReleaseWindowCapture(*this);
    RouteButton(*this, pt, alt, SLGCAP_RBUTTON, &CSlgEntity::OnRButtonUp, &CSlgInput::LatchRight, 0);
}

void CSlgWorld::OnLButtonDblClk(POINT pt, int alt)
{
    if (!m_bLoaded || m_clock.IsInputBlocked())
        return;
    if (!InfoPanelOpen(*this))
    {
        // A double click on a console or radar button is the button's.
        const ISlgConsole* console = LookupFace<ISlgConsole>(m_hud.hConsole);
        const ISlgRadar* radar = LookupFace<ISlgRadar>(m_hud.hRadar);
        if ((console && console->IsOverButton()) || (radar && radar->IsOverButton()))
            return;
    }
    m_input.m_ptMouse = m_input.m_ptPrevMouse = pt = FixPoint(pt);
    RouteButton(*this, pt, alt, SLGCAP_DBLCLK, &CSlgEntity::OnLButtonDblClk, &CSlgInput::LatchDouble, 1);
}

void CSlgWorld::OnMouseMove(POINT pt, int)
{
    if (!m_bLoaded)
        return;
    pt = FixPoint(pt);
    m_input.m_ptPrevMouse = m_input.m_ptMouse;
    m_input.m_ptMouse = pt;
    // A plain move goes to the holder whatever Alt says.
    if (CSlgEntity* holder = CaptureHolder(*this, SLGCAP_MOVE, 0))
        holder->OnMouseMove(pt);
    else
        m_input.m_bCameraDrag = 0;
}

void CSlgWorld::OnLButtonDrag(POINT pt, int alt)
{
    if (!m_bLoaded)
        return;
    pt = BeginDrag(*this, pt);
    // The console's pads are dragged before anything else.
    ISlgConsole* console = LookupFace<ISlgConsole>(m_hud.hConsole);
    if (console && console->TakeLButtonDrag(pt))
        return;
    if (CSlgEntity* holder = CaptureHolder(*this, SLGCAP_LDRAG, alt))
    {
        holder->OnLButtonDrag(pt);
        return;
    }
    if (!m_pCamera)
        return;
    Turn(*m_pCamera, static_cast<float>(m_input.m_ptMouse.x - m_input.m_ptPrevMouse.x),
         static_cast<float>(m_input.m_ptMouse.y - m_input.m_ptPrevMouse.y));
    m_input.m_bCameraDrag = 1;
}

void CSlgWorld::OnRButtonDrag(POINT pt, int alt)
{
    if (!m_bLoaded)
        return;
    pt = BeginDrag(*this, pt);
    if (CSlgEntity* holder = CaptureHolder(*this, SLGCAP_RDRAG, alt))
    {
        holder->OnRButtonDrag(pt);
        return;
    }
    PanCamera(static_cast<float>(m_input.m_ptMouse.x - m_input.m_ptPrevMouse.x),
              -static_cast<float>(m_input.m_ptMouse.y - m_input.m_ptPrevMouse.y));
}

void CSlgWorld::OnMouseWheel(int step, int)
{
    if (!m_bLoaded)
        return;
    step = static_cast<short>(step);
    if (CSlgEntity* holder = CaptureHolder(*this, SLGCAP_WHEEL, 0))
    {
        holder->OnMouseWheel(step);
        return;
    }
    if (m_pCamera)
        Zoom(*m_pCamera, static_cast<float>(step));
    m_input.m_bCameraDrag = 0;
}

void CSlgWorld::ZoomCameraBy(float step)
{
    if (!m_pCamera)
        return;
    if (!IsValid(m_hSelection))
        m_pCamera->m_bSnap = 1;
    Zoom(*m_pCamera, step);
}

void CSlgWorld::PanCamera(float dx, float dy)
{
    if (!m_pCamera)
        return;
    // The camera follows the selected object, except while the player enters an order and looks around for
    // its target.
    const bool entering = CommandTargetOrderType(*this) != SLG_NO_INPUT_ORDER || PlayerEntersOrder(*this);
    if (IsValid(m_hSelection) && !entering)
        return;
    m_pCamera->m_bSnap = 1;
    const XMath::Vector3 target = m_pCamera->GetTarget();
    XMath::Vector3 n = m_pCamera->GetEye() - target;
    const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (len > 0.0f)
        n = n * (1.0f / len);
    const float s = m_pCamera->m_fDistance * kPanRate;
    const float a = dx * s;
    const float b = dy * s;
    m_pCamera->PushTarget(
        XMath::Vector3(target.x + a * n.z + b * n.x, target.y, target.z + b * n.z - a * n.x));
    m_input.m_bCameraDrag = 1;
}

void CSlgWorld::RotateCamera(float dx, float dy)
{
    if (!m_pCamera)
        return;
    if (!IsValid(m_hSelection))
        m_pCamera->m_bSnap = 1;
    Turn(*m_pCamera, dx, dy);
}

void CSlgWorld::SelectUnitSlot(int slot)
{
    if (slot < 0 || slot >= 6 || m_clock.IsInputBlocked() || PlayerEntersOrder(*this))
        return;
    CancelRingMenu(*this);
    const SlgHandle unit = m_hPlayerUnits[slot];
    if (!IsValid(unit))
        return;
    // The first press picks the unit for commands, the second also brings the cameras to it.
    if (unit == m_hud.hRingTarget)
    {
        SelectObject(unit, 1);
        m_input.TakeDoubleClick();
    }
    else
    {
        SetMenuTarget(unit);
        m_input.TakeLeftClick();
    }
}

void CSlgWorld::OnSpace()
{
    if (m_clock.IsInputBlocked())
        return;
    const SlgHandle target = m_hud.hRingTarget;
    if (IsValid(target))
    {
        const ISlgUnit* unit = LookupFace<ISlgUnit>(target);
        if (unit && unit->GetInputOrderType() != SLG_NO_INPUT_ORDER)
            return;
        SelectObject(target == m_hSelection ? SLG_NULL_HANDLE : target, 1);
        m_input.TakeDoubleClick();
    }
    else if (IsValid(m_hSelection))
    {
        SelectObject(SLG_NULL_HANDLE, 1);
        m_input.TakeDoubleClick();
    }
}

void CSlgWorld::OnPageDown()
{
    WalkUnits(*this, 1);
}

void CSlgWorld::OnPageUp()
{
    WalkUnits(*this, 0);
}

void CSlgWorld::RestoreWalkView()
{
    if (m_nTargetWalk == 2)
    {
        // The walk moved only the selection and the camera; the command target stays the unit that ordered.
        const SlgHandle commandTarget = m_hud.hRingTarget;
        const SlgHandle saved = m_hWalkSelection;
        if (!(saved == m_hSelection) && (IsValid(saved) || IsValid(m_hSelection)))
            SelectObject(saved, 0);
        m_hud.hRingTarget = commandTarget;
        if (m_pCamera)
        {
            m_pCamera->m_fYaw = m_fWalkYaw;
            m_pCamera->m_fPitch = m_fWalkPitch;
            m_pCamera->m_fDistance = m_fWalkDistance;
            m_pCamera->PushTarget(m_walkTarget);
        }
    }
    m_nTargetWalk = 0;
    m_hWalkSelection = SLG_NULL_HANDLE;
}

void CSlgWorld::OnArrowDown()
{
    ArrowKey(*this, 0.0f, -kKeyTurnStep, 1);
}

void CSlgWorld::OnArrowLeft()
{
    ArrowKey(*this, kKeyTurnStep, 0.0f, 0);
}

void CSlgWorld::OnArrowRight()
{
    ArrowKey(*this, -kKeyTurnStep, 0.0f, 1);
}

void CSlgWorld::OnArrowUp()
{
    ArrowKey(*this, 0.0f, kKeyTurnStep, 0);
}

void CSlgWorld::OnNumpad2()
{
    if (!m_clock.IsTimeFrozen() && IsPauseAllowed())
        PanCamera(0.0f, kKeyTurnStep);
}

void CSlgWorld::OnNumpad4()
{
    if (!m_clock.IsTimeFrozen() && IsPauseAllowed())
        PanCamera(kKeyTurnStep, 0.0f);
}

void CSlgWorld::OnNumpad6()
{
    if (!m_clock.IsTimeFrozen() && IsPauseAllowed())
        PanCamera(-kKeyTurnStep, 0.0f);
}

void CSlgWorld::OnNumpad8()
{
    if (!m_clock.IsTimeFrozen() && IsPauseAllowed())
        PanCamera(0.0f, -kKeyTurnStep);
}

void CSlgWorld::SlgCommand(int code)
{
    if (m_clock.IsInputBlocked() || m_clock.IsPlayerPaused())
        return;
    CancelRingMenu(*this);
    if (PlayerEntersOrder(*this) || InfoPanelOpen(*this))
        return;
    if (code == 10)
    {
        if (ISlgInfoPanel* map = LookupFace<ISlgInfoPanel>(m_hud.hMapInfo))
            map->Open(SLG_NULL_HANDLE, 0);
        return;
    }
    if (code >= 11 && code <= 16)
    {
        // Group and all-unit commands are the lead unit's.
        const SlgHandle lead = m_hPlayerUnits[0];
        ISlgUnit* unit = LookupFace<ISlgUnit>(lead);
        if (!unit)
            return;
        SetMenuTarget(lead);
        m_input.TakeLeftClick();
        unit->IssueCommand(static_cast<unsigned>(code));
        return;
    }
    if (code < 1 || code > 9)
        return;
    ISlgUnit* target = LookupFace<ISlgUnit>(m_hud.hRingTarget);
    if (!target)
        return;
    // Units of other sides only show their machine information.
    if ((target->GetUnitCode() & 0xF000) == 0x1000)
        target->IssueCommand(static_cast<unsigned>(code));
    else if (code == 9)
        target->IssueCommand(9);
}

int CSlgWorld::OnEscape()
{
    if (!m_bLoaded)
        return 1;
    if (CSlgEntity* holder = CaptureHolder(*this, SLGCAP_ESCAPE, 0))
    {
        holder->OnCancel();
        return 1;
    }
    if (!m_clock.IsInputBlocked())
        return 0;
    // Escape is spent on the cut-in that blocks commands.
    if (ISlgCutIn* cutIn = LookupFace<ISlgCutIn>(m_hud.hCutIn))
        cutIn->End();
    return 1;
}

void CSlgWorld::OnEnter()
{
    if (!m_bLoaded || m_clock.IsTimeFrozen())
        return;
    if (ISlgInfoPanel* machine = OpenPanel(*this, m_hud.hMachineInfo))
        machine->OnEnter();
    else if (ISlgInfoPanel* map = OpenPanel(*this, m_hud.hMapInfo))
        map->OnEnter();
    else if (m_input.m_nEnterStage < 2)
        m_input.m_nEnterStage++;
}

void CSlgWorld::OnEnterUp()
{
    if (m_bLoaded)
        m_input.m_nEnterStage = 0;
}

int CSlgWorld::ToggleCameraOption()
{
    if (m_clock.IsInputBlocked() || !m_bLoaded || !m_pCamera)
        return 1;
    m_pCamera->m_bRotateWithUnit = m_pCamera->m_bRotateWithUnit ? 0 : 1;
    return m_pCamera->m_bRotateWithUnit;
}

int CSlgWorld::ToggleCameraFlag()
{
    if (m_clock.IsInputBlocked() || !m_bLoaded || !m_pCamera)
        return 1;
    m_pCamera->m_bChase = m_pCamera->m_bChase ? 0 : 1;
    return m_pCamera->m_bChase;
}

void CSlgWorld::ShowNotice(int index, int timed)
{
    if (m_clock.IsTimeFrozen() || index < 0 || index >= CSlgParams::kSlots || !m_services.Params())
        return;
    const char* text = m_services.Params()->m_pSlots[index];
    if (!text || !text[0])
        return;
    if (ISlgTextLine* line = LookupFace<ISlgTextLine>(m_hud.hTextLine))
        line->ShowText(index, timed);
}

void CSlgWorld::HideNotice()
{
    if (ISlgTextLine* line = LookupFace<ISlgTextLine>(m_hud.hTextLine))
        line->Hide();
}

int CSlgWorld::IsPauseAllowed() const
{
    return InfoPanelOpen(*this) ? 0 : 1;
}
