// The world's side of the player's input: the capture holder, the press flags and the camera moves the world
// can already make. The command layer fills in the panels, the orders and the unit walk; until then those
// operations do nothing, and Escape is left to the battle task so that it still opens the menu.
#include "battle/world/SlgWorld.h"

#include "battle/world/SlgCamera.h"

#include <cmath>

namespace {

constexpr float kTurnRate = 0.005f;
constexpr float kPitchLimit = 1.2566371f; // 0.4 pi
constexpr float kTwoPi = 6.2831853f;
constexpr float kPanRate = 0.0022222223f; // 1/450 of the camera's distance per pixel
constexpr float kKeyTurnStep = 32.0f;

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

// The holder of the capture when it takes this event; null when the event falls through to the world.
CSlgEntity* CaptureHolder(const CSlgWorld& world, DWORD flag, int alt)
{
    if (alt || !(world.m_dwCaptureFlags & flag))
        return nullptr;
    return world.Lookup(world.m_hCapture);
}

// A button press or release: the object holding the capture takes it, else it sets or clears the world's
// latch. Right-button and double-click input waits while a cut-in blocks input.
void RouteButton(CSlgWorld& w, POINT pt, int alt, bool blockable, DWORD capture,
                 void (CSlgEntity::*handler)(POINT), int& latch, int value)
{
    if (!w.m_bLoaded || (blockable && w.m_bInputBlocked))
        return;
    w.m_ptMouse = w.m_ptPrevMouse = pt = FixPoint(pt);
    if (alt)
        return;
    if (CSlgEntity* holder = CaptureHolder(w, capture, alt))
        (holder->*handler)(pt);
    else
        latch = value;
}

// A drag ends the clicks of this frame and moves the mouse; true when the object holding the capture took it.
bool RouteDrag(CSlgWorld& w, POINT pt, int alt, DWORD capture, void (CSlgEntity::*handler)(POINT))
{
    w.m_bLatchLeft = w.m_bLatchRight = 0;
    pt = FixPoint(pt);
    w.m_ptPrevMouse = w.m_ptMouse;
    w.m_ptMouse = pt;
    CSlgEntity* holder = CaptureHolder(w, capture, alt);
    if (holder)
        (holder->*handler)(pt);
    return holder != nullptr;
}

} // namespace

void CSlgWorld::OnLButtonDown(POINT pt, int alt)
{
    RouteButton(*this, pt, alt, false, SLGCAP_LBUTTON, &CSlgEntity::OnLButtonDown, m_bLatchLeft, 1);
}

void CSlgWorld::OnLButtonUp(POINT pt, int alt)
{
    RouteButton(*this, pt, alt, false, SLGCAP_LBUTTON, &CSlgEntity::OnLButtonUp, m_bLatchLeft, 0);
}

void CSlgWorld::OnRButtonDown(POINT pt, int alt)
{
    RouteButton(*this, pt, alt, true, SLGCAP_RBUTTON, &CSlgEntity::OnRButtonDown, m_bLatchRight, 1);
}

void CSlgWorld::OnRButtonUp(POINT pt, int alt)
{
    RouteButton(*this, pt, alt, true, SLGCAP_RBUTTON, &CSlgEntity::OnRButtonUp, m_bLatchRight, 0);
}

void CSlgWorld::OnLButtonDblClk(POINT pt, int alt)
{
    RouteButton(*this, pt, alt, true, SLGCAP_DBLCLK, &CSlgEntity::OnLButtonDblClk, m_bLatchDouble, 1);
}

void CSlgWorld::OnMouseMove(POINT pt, int)
{
    if (!m_bLoaded)
        return;
    pt = FixPoint(pt);
    m_ptPrevMouse = m_ptMouse;
    m_ptMouse = pt;
    // A plain move goes to the holder whatever Alt says.
    if (CSlgEntity* holder = CaptureHolder(*this, SLGCAP_MOVE, 0))
        holder->OnMouseMove(pt);
    else
        m_bCameraDrag = 0;
}

void CSlgWorld::OnLButtonDrag(POINT pt, int alt)
{
    if (!m_bLoaded || RouteDrag(*this, pt, alt, SLGCAP_LDRAG, &CSlgEntity::OnLButtonDrag) || !m_pCamera)
        return;
    Turn(*m_pCamera, static_cast<float>(m_ptMouse.x - m_ptPrevMouse.x),
         static_cast<float>(m_ptMouse.y - m_ptPrevMouse.y));
    m_bCameraDrag = 1;
}

void CSlgWorld::OnRButtonDrag(POINT pt, int alt)
{
    if (!m_bLoaded || RouteDrag(*this, pt, alt, SLGCAP_RDRAG, &CSlgEntity::OnRButtonDrag))
        return;
    PanCamera(static_cast<float>(m_ptMouse.x - m_ptPrevMouse.x),
              -static_cast<float>(m_ptMouse.y - m_ptPrevMouse.y));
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
    m_bCameraDrag = 0;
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
    // The camera follows the selected object; only orders being entered (not here yet) lift that.
    if (!m_pCamera || IsValid(m_hSelection))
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
    m_bCameraDrag = 1;
}

void CSlgWorld::RotateCamera(float dx, float dy)
{
    if (!m_pCamera)
        return;
    if (!IsValid(m_hSelection))
        m_pCamera->m_bSnap = 1;
    Turn(*m_pCamera, dx, dy);
}

void CSlgWorld::CaptureInput(const SlgHandle& holder, DWORD flags)
{
    if (!m_hCapture.IsNull() && !(m_hCapture == holder))
        return;
    m_hCapture = holder;
    m_dwCaptureFlags = flags;
    m_bLatchLeft = m_bLatchRight = m_bLatchDouble = 0;
}

void CSlgWorld::ReleaseInput(const SlgHandle& holder)
{
    if (!m_hCapture.IsNull() && !(m_hCapture == holder))
        return;
    m_hCapture = SLG_NULL_HANDLE;
    m_dwCaptureFlags = 0;
}

void CSlgWorld::SelectUnitSlot(int) {}
void CSlgWorld::OnPageDown() {}
void CSlgWorld::OnPageUp() {}
void CSlgWorld::OnSpace() {}

void CSlgWorld::OnArrowDown()
{
    if (!m_bTimeFrozen && IsPauseAllowed())
        RotateCamera(0.0f, -kKeyTurnStep);
}

void CSlgWorld::OnArrowLeft()
{
    if (!m_bTimeFrozen && IsPauseAllowed())
        RotateCamera(kKeyTurnStep, 0.0f);
}

void CSlgWorld::OnArrowRight()
{
    if (!m_bTimeFrozen && IsPauseAllowed())
        RotateCamera(-kKeyTurnStep, 0.0f);
}

void CSlgWorld::OnArrowUp()
{
    if (!m_bTimeFrozen && IsPauseAllowed())
        RotateCamera(0.0f, kKeyTurnStep);
}

void CSlgWorld::OnNumpad2()
{
    if (!m_bTimeFrozen && IsPauseAllowed())
        PanCamera(0.0f, kKeyTurnStep);
}

void CSlgWorld::OnNumpad4()
{
    if (!m_bTimeFrozen && IsPauseAllowed())
        PanCamera(kKeyTurnStep, 0.0f);
}

void CSlgWorld::OnNumpad6()
{
    if (!m_bTimeFrozen && IsPauseAllowed())
        PanCamera(-kKeyTurnStep, 0.0f);
}

void CSlgWorld::OnNumpad8()
{
    if (!m_bTimeFrozen && IsPauseAllowed())
        PanCamera(0.0f, -kKeyTurnStep);
}

void CSlgWorld::SlgCommand(int) {}

int CSlgWorld::OnEscape()
{
    if (!m_bLoaded)
        return 1;
    if (CSlgEntity* holder = CaptureHolder(*this, SLGCAP_ESCAPE, 0))
    {
        holder->OnCancel();
        return 1;
    }
    // A cut-in that blocks commands is ended by its own panel once it exists; Escape is spent on it.
    return m_bInputBlocked ? 1 : 0;
}

void CSlgWorld::OnEnter()
{
    if (!m_bLoaded || m_bTimeFrozen)
        return;
    if (m_nEnterStage < 2)
        m_nEnterStage++;
}

void CSlgWorld::OnEnterUp()
{
    if (m_bLoaded)
        m_nEnterStage = 0;
}

int CSlgWorld::ToggleCameraOption()
{
    if (m_bInputBlocked || !m_bLoaded || !m_pCamera)
        return 1;
    m_pCamera->m_bRotateWithUnit = m_pCamera->m_bRotateWithUnit ? 0 : 1;
    return m_pCamera->m_bRotateWithUnit;
}

int CSlgWorld::ToggleCameraFlag()
{
    if (m_bInputBlocked || !m_bLoaded || !m_pCamera)
        return 1;
    m_pCamera->m_bChase = m_pCamera->m_bChase ? 0 : 1;
    return m_pCamera->m_bChase;
}

void CSlgWorld::ShowNotice(int, int) {}
void CSlgWorld::HideNotice() {}

int CSlgWorld::IsPauseAllowed() const
{
    return PanelOpen(*this, m_hud.hMapInfo) || PanelOpen(*this, m_hud.hMachineInfo) ? 0 : 1;
}
