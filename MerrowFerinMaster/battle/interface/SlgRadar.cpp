/*
 * Draws the battle radar: a panel that slides in and shows either a flat map of the stage area and
 * units, or a 3D globe of circles, axes, blips and unit triangles around the camera target.
 * Pictures come from the radar UI section through a CSlgPictureSet. Update advances a timer and
 * runs one routine at a time, which moves the body picture, swaps the open/close and mode buttons,
 * and sets the map and 3D visibilities. Render dims those behind open info panels and draws
 * untextured screen vertices. Blips from AddBlip last until the next Render, and a frozen clock
 * puts the radar away.
 */
#include "battle/interface/SlgRadar.h"

#include "battle/world/BattlePool.h"
#include "battle/world/SlgCamera.h"
#include "battle/world/SlgWorld.h"
#include "battle/world/sound/SlgSoundMan.h"
#include "battle/world/ui/DigitCounter.h"
#include "battle/world/ui/SlgUiPaths.h"

#include "Orn2DGrp/CGMan.h"
#include "Orn3DGrp/CMObjMgr.h"
#include "OrnBase/CLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr const char* kWhere = "CSlgRadar";
constexpr float kPi = 3.14159265358979f;
constexpr DWORD kFadeMs = 200;
constexpr DWORD kModeFadeMs = 100;
constexpr DWORD kCounterRgb = 0x00E0FF;
constexpr float kCounterX = 594.0f;
constexpr float kCounterY = 133.0f;
constexpr float kGlobeRadius = 100.0f;
constexpr float kGlobeDepth = 470.0f;
// The map mode: centre and half size; the 3D mode: centre, half width and height, the blips' half width.
constexpr float kMapX = 578.0f;
constexpr float kMapY = 98.0f;
constexpr float kMapHalf = 52.0f;
constexpr float kGlobeX = 581.0f;
constexpr float kGlobeY = 98.0f;
constexpr float kGlobeHalfW = 74.0f;
constexpr float kGlobeHalfH = 59.0f;
constexpr float kBlipHalfW = 68.0f;
// Holds the six vertices of each unit square RenderMap draws.
constexpr int kMapVertexCapacity = 616;

const D3DVECTOR kZero{0.0f, 0.0f, 0.0f};
const D3DVECTOR kAhead{0.0f, 0.0f, 1.0f};

// Clamps alpha to 0..255 and puts it in the top byte over the low 24 bits of rgb: WithAlpha(300,
// 0x00E0FF) gives 0xFF00E0FF. Any alpha already in rgb is dropped.
DWORD WithAlpha(int alpha, DWORD rgb)
{
    alpha = std::clamp(alpha, 0, 255);
    return static_cast<DWORD>(alpha) << 24 | (rgb & 0x00FFFFFF);
}

// False when the handle names no open info panel; otherwise presence is the panel's, held to 0..1.
bool PanelPresence(const CSlgWorld& w, const SlgHandle& h, float& presence)
{
    const ISlgInfoPanel* panel = w.LookupFace<ISlgInfoPanel>(h);
    if (!panel || !panel->IsOpen())
        return false;
    presence = std::clamp(panel->GetPresence(), 0.0f, 1.0f);
    return true;
}

// Walks the units from the first of group 4 while the type is at most last.
template <class Fn>
void ForEachUnit(const CSlgWorld& w, uint8_t last, Fn fn)
{
    if (!w.m_pTail)
        return;
    // A false return from fn ends the walk early.
    for (CSlgEntity* o : w.ObjectsFrom(SLGGROUP_UNIT1000, last))
        if (!fn(o))
            return;
}

bool IsEndConditionUnit(const CSlgWorld& w, const SlgHandle& h)
{
    // Each of the three lists is read as eight handles; null entries never match.
    for (const SlgHandle* list : {w.m_hTargets, w.m_hArrivals, w.m_hProtects})
        for (int i = 0; i < 8; i++)
            if (!list[i].IsNull() && list[i] == h)
                return true;
    return false;
}

SlgScreenVertex ScreenVertex(float x, float y, float z, DWORD colour)
{
    return SlgScreenVertex{x, y, z, 1.0f, colour};
}

} // namespace

CSlgRadar::CSlgRadar(CSlgWorld* world, SlgObjectDesc& desc) : CSlgObject(world, desc, 0)
{
    m_fLifeClock = 0.0f;
    m_fLifeSpan = -1.0f;
    BuildGeometry();
    if (!world)
        return;
    m_pics.LoadRange(*world, SLGUI_RADAR, PIC_BODY, PIC_COUNT - 1, kWhere);
    OpenPic(PIC_OPEN, 0);
    OpenPic(PIC_OPEN + 1, 0);
    if (world->Services().GMan())
    {
        m_pCounter = new CDigitCounter(world, 0, 5, 0);
        m_pCounter->SetColor(0x6000E0FF);
        m_pCounter->Move(kCounterX, kCounterY);
        m_pCounter->Show(0);
    }
}

CSlgRadar::~CSlgRadar()
{
    m_pics.CloseAll(Man());
    delete m_pCounter;
}

void CSlgRadar::BuildGeometry()
{
    int n = 0;
    for (int plane = 0; plane < 3; plane++)
        for (int k = 0; k < 32; k++)
            for (int end = 0; end < 2; end++)
            {
                // (k + end) % 32 makes each segment end where the next begins, with the last
                // wrapping to angle 0. Each plane gives 64 vertices, 32 line segments; the planes
                // are XZ, YZ and XY.
                const float a = static_cast<float>((k + end) % 32) * kPi / 16.0f;
                const float c = std::cos(a) * kGlobeRadius;
                const float s = std::sin(a) * kGlobeRadius;
                m_circles[n++] = plane == 0   ? XMath::Vector3(c, 0.0f, s)
                                 : plane == 1 ? XMath::Vector3(0.0f, c, s)
                                              : XMath::Vector3(c, s, 0.0f);
            }
    // A fan in the XZ plane: the centre, then 33 rim points, the last equal to the first to close
    // the disc.
    m_disc[0] = XMath::Vector3(0.0f, 0.0f, 0.0f);
    for (int k = 0; k <= 32; k++)
    {
        const float a = static_cast<float>(k % 32) * kPi / 16.0f;
        m_disc[1 + k] = XMath::Vector3(std::cos(a) * kGlobeRadius, 0.0f, std::sin(a) * kGlobeRadius);
    }
    for (int axis = 0; axis < 3; axis++)
        for (int end = 0; end < 2; end++)
        {
            // Each axis becomes one segment from -kGlobeRadius to +kGlobeRadius, written through
            // the axis-th component.
            XMath::Vector3 p;
            (&p.x)[axis] = end ? kGlobeRadius : -kGlobeRadius;
            m_axes[axis * 2 + end] = p;
        }
}

// --- Pictures ---

CGMan* CSlgRadar::Man() const
{
    return m_pWorld ? m_pWorld->Services().GMan() : nullptr;
}

HGOBJ CSlgRadar::OpenPic(int row, int show)
{
    return m_pics.Open(Man(), row, show);
}

void CSlgRadar::ClosePic(int row)
{
    m_pics.Close(Man(), row);
}

void CSlgRadar::ShowPic(int row, int show)
{
    m_pics.Show(Man(), row, show);
}

void CSlgRadar::FadePic(int row, GOBJ_EFFECT effect, DWORD ms)
{
    m_pics.Fade(Man(), row, effect, ms);
}

void CSlgRadar::MoveBody()
{
    // Moves only while the body picture is open; x comes from the slide, y is fixed.
    if (m_pics.Get(PIC_BODY) && m_pWorld->Services().GMan())
        m_pWorld->Services().GMan()->Move(m_pics.Get(PIC_BODY), static_cast<LONG>(m_fBodyX),
                                          static_cast<LONG>(kBodyY), 0);
}

int CSlgRadar::Holds(int first, int last, HGOBJ pic) const
{
    return m_pics.Holds(first, last, pic) ? 1 : 0;
}

void CSlgRadar::Sound() const
{
    if (CSlgSoundMan* sound = m_pWorld ? m_pWorld->Services().EffectSound() : nullptr)
        sound->Play(kSound, 8, 0, kZero, kZero, kAhead);
}

// --- Mouse ---

int CSlgRadar::TakeLButtonDown(POINT /*pt*/)
{
    // A press counts only over a button. Setting both flags to the same value means the press
    // itself makes no edge.
    m_bButtonDown = m_bPrevButtonDown = m_bOverButton;
    return 0;
}

int CSlgRadar::TakeLButtonUp(POINT /*pt*/)
{
    // With the previous flag still set, the next Update sees an edge, so a button acts on the
    // release of a press that began over it. The return says whether the release was over a
    // button.
    m_bButtonDown = 0;
    return m_bOverButton ? 1 : 0;
}

// --- Range and shapes ---

float CSlgRadar::RangeFor(float cameraDistance)
{
    // 1.5 times the camera distance, held to 10000..40000: 8000 gives 12000, while 2000 and a
    // missing camera both give 10000.
    return std::clamp(cameraDistance * 1.5f, 10000.0f, 40000.0f);
}

float CSlgRadar::Range() const
{
    const CSlgCamera* camera = m_pWorld ? m_pWorld->m_pCamera : nullptr;
    return RangeFor(camera ? camera->m_fDistance : 0.0f);
}

void CSlgRadar::TriangleSize(float extentX, float extentZ, float& bx, float& bz)
{
    // Four times the model extents, both scaled by one factor. The larger side becomes 4000 when
    // either exceeds 4000, or 1000 when either is under 1000. Extents 2000 by 100 give 8000 by
    // 400, scaled by 0.5 to 4000 by 200. Zero extents give 1000 by 1000.
    bx = std::fabs(extentX) * 4.0f;
    bz = std::fabs(extentZ) * 4.0f;
    const float larger = std::max(bx, bz);
    if (larger <= 0.0f)
    {
        bx = bz = 1000.0f;
        return;
    }
    float scale = 1.0f;
    if (bx > 4000.0f || bz > 4000.0f)
        scale = 4000.0f / larger;
    else if (bx < 1000.0f || bz < 1000.0f)
        scale = 1000.0f / larger;
    bx *= scale;
    bz *= scale;
}

void CSlgRadar::Unfold(float v, float& sx, float& sy)
{
    // Below 0.5, width grows to full while height stays under 0.125; from 0.5, width is full and
    // height grows to 1. v = 0.25 gives 0.5 by 0.0625, and v = 1 gives 1 by 1.
    if (v >= 0.5f)
    {
        sx = 1.0f;
        sy = (v - 0.5f) * 1.75f + 0.125f;
    }
    else
    {
        sx = 2.0f * v;
        sy = v * 0.25f;
    }
}

// --- Blips ---

void CSlgRadar::AddBlip(const XMath::Vector3& from, const XMath::Vector3& to, DWORD colour)
{
    // Blips are dropped when the buffer is full, the 3D view is hidden or there is no camera. They
    // are stored relative to the camera target.
    if (m_nBlips >= kMaxBlips || !(m_f3DVisibility > 0.0f) || !m_pWorld || !m_pWorld->m_pCamera)
        return;
    const XMath::Vector3 centre = m_pWorld->m_pCamera->GetTarget();
    const XMath::Vector3 a = from - centre;
    const XMath::Vector3 b = to - centre;
    const float range = Range();
    const bool aIn = a.Length() < range;
    const bool bIn = b.Length() < range;
    Blip blip{a, b, colour};
    if (!aIn || !bIn)
    {
        // Where the line a + t (b - a) meets the sphere of the range; the crossings on the segment
        // (0 <= t <= 1) replace the ends that lie outside.
        const XMath::Vector3 d = b - a;
        const float qa = d.Dot(d);
        const float qb = 2.0f * a.Dot(d);
        const float qc = a.Dot(a) - range * range;
        const float disc = qb * qb - 4.0f * qa * qc;
        // A zero-length segment outside the range, or a line missing the sphere, adds nothing.
        if (!(qa > 0.0f) || disc < 0.0f)
            return;
        const float root = std::sqrt(disc);
        const float t1 = (-qb - root) / (2.0f * qa);
        const float t2 = (-qb + root) / (2.0f * qa);
        const bool on1 = t1 >= 0.0f && t1 <= 1.0f;
        const bool on2 = t2 >= 0.0f && t2 <= 1.0f;
        if (on1 && on2)
            blip = Blip{a + d * t1, a + d * t2, colour};
        else if (on1 || on2)
        {
            const XMath::Vector3 cross = a + d * (on1 ? t1 : t2);
            // With one crossing on the segment, one end lies inside, and it is the end nearer the
            // centre.
            const XMath::Vector3& nearer = a.LengthSq() <= b.LengthSq() ? a : b;
            blip = Blip{cross, nearer, colour};
        }
        else
            // The line crosses the sphere but the segment lies wholly outside it: nothing to draw.
            return;
    }
    m_blips[m_nBlips++] = blip;
}

// --- Update ---

void CSlgRadar::SetRoutine(int routine)
{
    // Every routine measures its time from its own start.
    m_nRoutine = routine;
    m_fTimer = 0.0f;
}

void CSlgRadar::CounterColour()
{
    if (!m_pCounter)
        return;
    // Counter alpha follows the 3D visibility up to 96, so 0.5 gives 48.
    m_pCounter->SetColor(WithAlpha(static_cast<int>(m_f3DVisibility * 96.0f), kCounterRgb));
    m_pCounter->Show(1);
}

void CSlgRadar::PutAway()
{
    for (int row = PIC_BODY; row < PIC_COUNT; row++)
        ShowPic(row, 0);
    m_bOpen = 0;
    m_fMapVisibility = m_f3DVisibility = 0.0f;
    if (m_pCounter)
        m_pCounter->Show(0);
    m_bOverButton = 0;
    // Already idle and with neither the body nor the close button open: repeated frozen frames
    // leave the open buttons as they are.
    if (m_nRoutine == ROUTINE_IDLE && !m_pics.Get(PIC_BODY) && !m_pics.Get(PIC_CLOSE))
        return;
    // Put away for good: what the open radar had goes, and the open button comes back hidden for the idle
    // routine to show once time runs again, so the radar can be opened again afterwards.
    for (int row = PIC_BODY; row < PIC_COUNT; row++)
        ClosePic(row);
    OpenPic(PIC_OPEN, 0);
    OpenPic(PIC_OPEN + 1, 0);
    m_fBodyX = kBodyOut;
    SetRoutine(ROUTINE_IDLE);
    m_nBlips = 0;
}

void CSlgRadar::Idle(int edge)
{
    CGMan* man = m_pWorld->Services().GMan();
    // Each button is a pair of rows, the normal picture at button and the hover picture at button
    // + 1.
    const HGOBJ under = man ? man->PtCanClick(m_pWorld->Input().m_ptMouse) : nullptr;
    const int button = m_bOpen ? PIC_CLOSE : PIC_OPEN;
    const int hovered = Holds(button, button + 1, under);
    m_bOverButton = hovered;
    // A request from outside shows the hover picture as a hovered button would.
    const int showHover = hovered || m_bOpenRequest;
    ShowPic(button + 1, showHover);
    ShowPic(button, !showHover);
    // A click edge over the button, or a request, toggles the radar; the sound plays only for the
    // mouse.
    if ((edge && hovered) || m_bOpenRequest)
    {
        if (edge && hovered)
            Sound();
        if (m_bOpen)
        {
            SetRoutine(m_bMapMode ? ROUTINE_CLOSE_MAP : ROUTINE_CLOSE_3D);
            FadePic(PIC_MODE, GOBJ_EFFECT_FADEOUT, kFadeMs);
            ShowPic(PIC_MODE + 1, 0);
        }
        else
        {
            SetRoutine(ROUTINE_SLIDE_IN);
            m_fBodyX = kBodyOut;
            if (OpenPic(PIC_BODY, 0))
            {
                MoveBody();
                FadePic(PIC_BODY, GOBJ_EFFECT_FADEIN, kFadeMs);
            }
        }
        // Flipped as the routine starts, so the closing routines run with m_bOpen at 0 and Render
        // folds the view through Unfold while it fades. Opening fades in at full size.
        m_bOpen = m_bOpen ? 0 : 1;
        return;
    }
    if (!m_bOpen)
        return;
    // The mode button is only checked while the radar is open.
    const int modeHovered = Holds(PIC_MODE, PIC_MODE + 1, under);
    m_bOverButton = hovered || modeHovered;
    const int modeHover = modeHovered || m_bModeRequest;
    ShowPic(PIC_MODE + 1, modeHover);
    ShowPic(PIC_MODE, !modeHover);
    if ((edge && modeHovered) || m_bModeRequest)
    {
        if (edge && modeHovered)
            Sound();
        m_bMapMode = m_bMapMode ? 0 : 1;
        SetRoutine(ROUTINE_MODE_SWITCH);
    }
}

void CSlgRadar::RunRoutine(int edge)
{
    const float t = m_fTimer;
    // done is true once the timer reaches kStep, the length of every timed routine.
    const bool done = t >= kStep;
    switch (m_nRoutine)
    {
    case ROUTINE_IDLE:
        Idle(edge);
        break;
    case ROUTINE_SLIDE_IN:
        // Moves from kBodyOut towards kBodyIn along a sine that peaks at t = 0.2, where the body
        // reaches kBodyIn. The condition then holds it there.
        m_fBodyX = m_fBodyX > kBodyIn ? kBodyOut - std::sin(t * 2.5f * kPi) * (kBodyOut - kBodyIn) : kBodyIn;
        MoveBody();
        if (done)
        {
            // The open buttons give way to the shown close buttons, and the mode button fades in;
            // the next routine fades in the current mode's view.
            ClosePic(PIC_OPEN);
            ClosePic(PIC_OPEN + 1);
            OpenPic(PIC_CLOSE, 1);
            OpenPic(PIC_CLOSE + 1, 1);
            m_fBodyX = kBodyIn;
            MoveBody();
            if (OpenPic(PIC_MODE, 0))
                FadePic(PIC_MODE, GOBJ_EFFECT_FADEIN, kModeFadeMs);
            OpenPic(PIC_MODE + 1, 0);
            SetRoutine(m_bMapMode ? ROUTINE_FADE_IN_MAP : ROUTINE_FADE_IN_3D);
        }
        break;
    case ROUTINE_FADE_IN_3D:
        // Rises 5 per second, reaching 1 at t = 0.2, and is set to exactly 1 when done.
        m_f3DVisibility = done ? 1.0f : std::min(1.0f, t * 5.0f);
        CounterColour();
        if (done)
            SetRoutine(ROUTINE_IDLE);
        break;
    case ROUTINE_FADE_IN_MAP:
        m_fMapVisibility = done ? 1.0f : std::min(1.0f, t * 5.0f);
        if (done)
            SetRoutine(ROUTINE_IDLE);
        break;
    case ROUTINE_CLOSE_3D:
    case ROUTINE_CLOSE_MAP:
    {
        float& v = m_nRoutine == ROUTINE_CLOSE_3D ? m_f3DVisibility : m_fMapVisibility;
        // Falls 5 per second towards the end of the step, never below 0.
        v = std::max(0.0f, (kStep - t) * 5.0f);
        if (m_nRoutine == ROUTINE_CLOSE_3D)
            CounterColour();
        if (done)
        {
            // The body fades out and the mode buttons close before the slide-out.
            FadePic(PIC_BODY, GOBJ_EFFECT_FADEOUT, kFadeMs);
            ClosePic(PIC_MODE);
            ClosePic(PIC_MODE + 1);
            v = 0.0f;
            if (m_pCounter)
                m_pCounter->Show(0);
            SetRoutine(ROUTINE_SLIDE_OUT);
        }
        break;
    }
    case ROUTINE_SLIDE_OUT:
        // Mirrors the slide-in: the cosine starts the body at kBodyIn and reaches kBodyOut at t =
        // 0.2.
        m_fBodyX =
            m_fBodyX < kBodyOut ? kBodyOut - std::cos(t * 2.5f * kPi) * (kBodyOut - kBodyIn) : kBodyOut;
        MoveBody();
        if (done)
        {
            m_fMapVisibility = m_f3DVisibility = 0.0f;
            ClosePic(PIC_CLOSE);
            ClosePic(PIC_CLOSE + 1);
            ClosePic(PIC_BODY);
            // Back to the closed state: the open button is shown, its hover picture hidden.
            OpenPic(PIC_OPEN, 1);
            OpenPic(PIC_OPEN + 1, 0);
            m_fBodyX = kBodyOut;
            SetRoutine(ROUTINE_IDLE);
        }
        break;
    case ROUTINE_MODE_SWITCH:
    {
        // Held to 0..1: the last frame before the end may run past the step.
        const float rising = std::clamp(t * 5.0f, 0.0f, 1.0f);
        const float falling = std::clamp((kStep - t) * 5.0f, 0.0f, 1.0f);
        // The new mode's view rises while the other falls; Render draws both during this routine.
        m_fMapVisibility = m_bMapMode ? rising : falling;
        m_f3DVisibility = m_bMapMode ? falling : rising;
        CounterColour();
        if (done)
        {
            m_fMapVisibility = m_bMapMode ? 1.0f : 0.0f;
            m_f3DVisibility = m_bMapMode ? 0.0f : 1.0f;
            // The counter shows only in 3D mode.
            if (m_bMapMode && m_pCounter)
                m_pCounter->Show(0);
            else
                CounterColour();
            SetRoutine(ROUTINE_IDLE);
        }
        break;
    }
    default:
        // An unknown routine falls back to idle.
        SetRoutine(ROUTINE_IDLE);
        break;
    }
}

void CSlgRadar::Update(float elapsed)
{
    if (!m_pWorld)
        return;
    // The smoothed clock step drives the timers; elapsed only reaches the base update.
    const float step = m_pWorld->Clock().SmoothElapsed();
    m_fTimer += step;
    m_fBlink += step;
    // Runs from -1 up past 1 and jumps back, moving the sweep line from the top of the map to the
    // bottom.
    if (m_fBlink > 1.0f)
        m_fBlink = -1.0f;
    // Taken before the frozen check, which clears the flags.
    const int edge = m_bButtonDown != m_bPrevButtonDown ? 1 : 0;
    // While time is frozen the radar is put away and every pending click and request is dropped.
    if (m_pWorld->Clock().IsTimeFrozen())
    {
        PutAway();
        m_bButtonDown = m_bPrevButtonDown = 0;
        m_bOpenRequest = m_bModeRequest = 0;
        return;
    }
    m_bPrevButtonDown = m_bButtonDown;
    m_fRange = Range();
    RunRoutine(edge);
    // The counter shows the current range only while open in 3D mode.
    if (m_bOpen && !m_bMapMode && m_pCounter)
        m_pCounter->Update(static_cast<int>(m_fRange));
    // Requests last one frame.
    m_bOpenRequest = m_bModeRequest = 0;
    CSlgObject::Update(elapsed);
}

// --- Render ---

int CSlgRadar::TargetBlink(int alpha) const
{
    // A 0.75 s cycle: the factor rises to 1 over 0.2 s, then falls 1.5 per second to 0.175. Alpha
    // 200 at t = 0.1 gives 100.
    const float t = std::fmod(m_fTimer, 0.75f);
    const float f = t < 0.2f ? t * 5.0f : 1.0f - (t - 0.2f) * 1.5f;
    return static_cast<int>(static_cast<float>(alpha) * f);
}

bool CSlgRadar::SweepLine(SlgScreenVertex* out, float sx, float sy, float scaleX, float scaleY, float z)
{
    // A nonzero fifth setting turns the sweep off.
    if (m_pWorld->m_setup.settings[4] != 0)
        return false;
    // A random grey each frame at alpha 8; 0x80 without a random source.
    const uint8_t grey = m_pWorld->m_pRandom ? m_pWorld->m_pRandom->NextByte() : 0x80;
    const DWORD colour = WithAlpha(8, static_cast<DWORD>(grey) << 16 | static_cast<DWORD>(grey) << 8 | grey);
    const float y = (kMapY + kMapHalf * m_fBlink * sy) * scaleY;
    out[0] = ScreenVertex((kMapX - kMapHalf * sx) * scaleX, y, z, colour);
    out[1] = ScreenVertex((kMapX + kMapHalf * sx) * scaleX, y, z, colour);
    return true;
}

void CSlgRadar::RenderMap(IDirect3DDevice8* d, float sx, float sy, float scaleX, float scaleY)
{
    CSlgWorld& w = *m_pWorld;
    const int alpha = static_cast<int>(m_fDim * m_fMapVisibility * 255.0f);
    // Integer halves of the stage area; an area with a zero side draws no map.
    const float halfW = static_cast<float>(w.Stage().m_nAreaWidth / 2);
    const float halfD = static_cast<float>(w.Stage().m_nAreaDepth / 2);
    if (!(halfW > 0.0f) || !(halfD > 0.0f))
        return;
    auto place = [&](float x, float z, float& px, float& py) {
        // Stage x = ±halfW lands at kMapX ± kMapHalf·sx, and larger z goes up the screen.
        px = (kMapX + x / halfW * kMapHalf * sx) * scaleX;
        py = (kMapY - z / halfD * kMapHalf * sy) * scaleY;
    };

    // The floor: the stage-area triangles whose indices name one of its points.
    const SlgTriMesh& area = w.Stage().m_stageArea;
    // The indices are 16-bit, so at most 0x10000 vertices can be addressed.
    if (area.pVertices && area.pFaces && area.nVertices > 0 && area.nVertices <= 0x10000 && area.nFaces > 0)
    {
        auto* v = static_cast<SlgScreenVertex*>(PoolAlloc(sizeof(SlgScreenVertex) * area.nVertices));
        auto* idx = static_cast<uint16_t*>(PoolAlloc(sizeof(uint16_t) * 3 * size_t{area.nFaces}));
        const DWORD colour = WithAlpha(alpha, 0x002030);
        for (uint32_t i = 0; i < area.nVertices; i++)
        {
            float px = 0.0f;
            float py = 0.0f;
            place(area.pVertices[i].x, area.pVertices[i].z, px, py);
            v[i] = ScreenVertex(px, py, 1.0f, colour);
        }
        uint32_t faces = 0;
        for (uint32_t f = 0; f < area.nFaces; f++)
        {
            const uint16_t* face = area.pFaces + size_t{f} * 3;
            // Faces naming a vertex past the end are skipped, and the rest are packed to the
            // front.
            if (face[0] < area.nVertices && face[1] < area.nVertices && face[2] < area.nVertices)
                std::memcpy(idx + size_t{faces++} * 3, face, sizeof(uint16_t) * 3);
        }
        if (faces > 0)
            d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, area.nVertices, faces, idx, D3DFMT_INDEX16, v,
                                      sizeof(SlgScreenVertex));
        PoolFree(idx);
        PoolFree(v);
    }

    // The units as 2 x 2 pixel squares.
    auto* v = static_cast<SlgScreenVertex*>(PoolAlloc(sizeof(SlgScreenVertex) * kMapVertexCapacity));
    int n = 0;
    int count = 0;
    const SlgHandle target = w.m_hud.hRingTarget;
    ForEachUnit(w, SLGTYPE_UNIT_WIDE_LAST, [&](CSlgEntity* o) {
        // Stops the walk once kMapUnits units are placed.
        if (count >= kMapUnits)
            return false;
        const ISlgBody* body = SlgFace<ISlgBody>(o);
        const ISlgUnit* unit = SlgFace<ISlgUnit>(o);
        // Units without the faces, or with a negative life clock, are skipped and not counted.
        if (!body || !unit || body->GetLifeClock() < 0.0f)
            return true;
        count++;
        // Half alpha for ordinary units, full for end-condition units, blinking for the ring
        // target, which overrides both.
        int a = alpha / 2;
        if (IsEndConditionUnit(w, o->GetHandle()))
            a = alpha;
        if (o->GetHandle() == target)
            a = TargetBlink(alpha);
        DWORD rgb = 0;
        // The high nibble of the type picks the colour, and type 0x40 units split by unit code.
        // Other types are invisible unless behaviour bit 0x100 is set, and then at a quarter
        // alpha.
        switch (o->GetType() & 0xF0)
        {
        case 0x50:
            rgb = 0xFF0000;
            break;
        case 0x60:
            rgb = 0xFFFF00;
            break;
        case 0x70:
            rgb = 0x00FF40;
            break;
        case 0x40:
            rgb = unit->GetUnitCode() < 0x1100 ? 0x0080FF : 0x00FF40;
            break;
        default:
        {
            const ISlgUnit* u = SlgFace<ISlgUnit>(o);
            rgb = 0xFFFFFF;
            a = u && (u->GetBehaviour() & 0x100) ? alpha / 4 : 0;
            break;
        }
        }
        const DWORD colour = WithAlpha(a, rgb);
        const XMath::Vector3 p = body->GetPosition();
        float px = 0.0f;
        float py = 0.0f;
        place(p.x, p.z, px, py);
        const float x0 = px - 1.0f;
        const float x1 = px + 1.0f;
        const float y0 = py - 1.0f;
        const float y1 = py + 1.0f;
        // Two triangles per 2 x 2 square, six vertices.
        for (const auto& [x, y] : {std::pair{x0, y0}, std::pair{x1, y0}, std::pair{x1, y1}, std::pair{x0, y0},
                                   std::pair{x1, y1}, std::pair{x0, y1}})
            v[n++] = ScreenVertex(x, y, 1.0f, colour);
        return true;
    });
    if (n > 0)
        d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(n / 3), v, sizeof(SlgScreenVertex));
    SlgScreenVertex sweep[2];
    if (SweepLine(sweep, sx, sy, scaleX, scaleY, 1.0f))
        d->DrawPrimitiveUP(D3DPT_LINELIST, 1, sweep, sizeof(SlgScreenVertex));
    PoolFree(v);
}

void CSlgRadar::RenderGlobe(IDirect3DDevice8* d, float sx, float sy, float scaleX, float scaleY)
{
    CSlgWorld& w = *m_pWorld;
    const int f = static_cast<int>(m_f3DVisibility * m_fDim * 255.0f);
    const float range = Range();
    // Scales world offsets so the range lands on the globe radius: at range 20000, an offset of
    // 10000 becomes 50.
    const float toRadar = kGlobeRadius / range;
    const XMath::Vector3 centre = w.m_pCamera ? w.m_pCamera->GetTarget() : XMath::Vector3();

    XMath::Matrix view = w.Input().m_matView;
    // Only the camera rotation is kept, so the globe stays centred, pushed kGlobeDepth ahead
    // before the background projection.
    view._41 = view._42 = view._43 = 0.0f;
    XMath::Matrix push;
    D3DXMatrixTranslation(&push, 0.0f, 0.0f, kGlobeDepth);
    XMath::Matrix m;
    D3DXMatrixMultiply(&m, &view, &push);
    D3DXMatrixMultiply(&m, &m, &w.m_matBgProjection);
    // Projected x and y are scaled to half sizes around the globe centre, then to the back buffer;
    // q.z is kept as the vertex depth.
    auto project = [&](const XMath::Vector3& p, float halfW, DWORD colour) {
        D3DXVECTOR3 q;
        D3DXVec3TransformCoord(&q, &p, &m);
        return ScreenVertex((kGlobeX + q.x * sx * halfW) * scaleX,
                            (kGlobeY - q.y * sy * kGlobeHalfH) * scaleY, q.z, colour);
    };

    // Circles, axes, blips and the sweep line in one line list.
    const int lineCapacity = kCircleVertices + 6 + kMaxBlips * 2 + 2;
    auto* lines = static_cast<SlgScreenVertex*>(PoolAlloc(sizeof(SlgScreenVertex) * lineCapacity));
    int n = 0;
    for (const XMath::Vector3& p : m_circles)
        lines[n++] = project(p, kGlobeHalfW, WithAlpha(f, 0x4000FF));
    for (const XMath::Vector3& p : m_axes)
        lines[n++] = project(p, kGlobeHalfW, WithAlpha(f, 0x0040FF));
    for (int i = 0; i < m_nBlips; i++)
    {
        const Blip& b = m_blips[i];
        // The blip's own alpha byte is dimmed; the globe visibility is not applied to blips.
        const int a = static_cast<int>(static_cast<float>(b.colour >> 24) * m_fDim);
        const DWORD colour = WithAlpha(a, b.colour);
        lines[n++] = project(b.from * toRadar, kBlipHalfW, colour);
        lines[n++] = project(b.to * toRadar, kBlipHalfW, colour);
    }
    // The sweep takes the depth of the first circle vertex.
    if (SweepLine(lines + n, sx, sy, scaleX, scaleY, lines[0].z))
        n += 2;
    d->DrawPrimitiveUP(D3DPT_LINELIST, static_cast<UINT>(n / 2), lines, sizeof(SlgScreenVertex));
    PoolFree(lines);

    SlgScreenVertex disc[kDiscVertices];
    for (int i = 0; i < kDiscVertices; i++)
        disc[i] = project(m_disc[i], kGlobeHalfW, WithAlpha(f, 0x100040));
    d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, kDiscVertices - 2, disc, sizeof(SlgScreenVertex));

    // The units within range as triangles in their horizontal plane, with a point at the centre.
    auto* tris = static_cast<SlgScreenVertex*>(PoolAlloc(sizeof(SlgScreenVertex) * kGlobeUnits * 3));
    auto* points = static_cast<SlgScreenVertex*>(PoolAlloc(sizeof(SlgScreenVertex) * kGlobeUnits));
    int count = 0;
    const SlgHandle target = w.m_hud.hRingTarget;
    ForEachUnit(w, SLGTYPE_UNIT_LAST, [&](CSlgEntity* o) {
        if (count >= kGlobeUnits)
            return false;
        const auto* object = dynamic_cast<const CSlgObject*>(o);
        const ISlgUnit* unit = SlgFace<ISlgUnit>(o);
        if (!object || !unit || object->m_fLifeClock < 0.0f)
            return true;
        const XMath::Vector3 rel = object->m_position - centre;
        // Units at or beyond the range are skipped and not counted.
        if (!(rel.Length() < range))
            return true;
        XMath::Box box;
        float bx = 1000.0f;
        float bz = 1000.0f;
        // Model bounds size the triangle; without a model or its bounds it is 1000 by 1000.
        if (w.Services().ObjMgr() && !object->m_hModel.IsNull() &&
            w.Services().ObjMgr()->GetBoundaryBox(object->m_hModel, box) == 0)
            TriangleSize(box.max.x - box.min.x, box.max.z - box.min.z, bx, bz);
        DWORD rgb = 0x00FF20;
        switch (o->GetType() & 0xF0)
        {
        case 0x50:
            rgb = 0xFF0000;
            break;
        case 0x60:
            rgb = 0xFFC000;
            break;
        case 0x40:
            rgb = unit->GetUnitCode() < 0x1100 ? 0x00E0FF : 0x00FF20;
            break;
        default:
            break;
        }
        const DWORD colour = WithAlpha(o->GetHandle() == target ? TargetBlink(f) : f, rgb);
        // The centroid sits at the unit's origin, with the tip along +z in model space.
        const XMath::Vector3 corners[3] = {XMath::Vector3(0.0f, 0.0f, bz * 2.0f / 3.0f),
                                           XMath::Vector3(bx / 2.0f, 0.0f, -bz / 3.0f),
                                           XMath::Vector3(-bx / 2.0f, 0.0f, -bz / 3.0f)};
        XMath::Matrix turn = object->m_orientation;
        // Rotation only; rel supplies the offset.
        turn._41 = turn._42 = turn._43 = 0.0f;
        for (int k = 0; k < 3; k++)
        {
            D3DXVECTOR3 c;
            D3DXVec3TransformCoord(&c, &corners[k], &turn);
            tris[count * 3 + k] = project((XMath::Vector3(c) + rel) * toRadar, kGlobeHalfW, colour);
        }
        points[count] = project(rel * toRadar, kGlobeHalfW, colour);
        count++;
        return true;
    });
    if (count > 0)
    {
        d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(count), tris, sizeof(SlgScreenVertex));
        d->DrawPrimitiveUP(D3DPT_POINTLIST, static_cast<UINT>(count), points, sizeof(SlgScreenVertex));
    }
    PoolFree(points);
    PoolFree(tris);
}

void CSlgRadar::Render()
{
    if (!m_pWorld)
        return;
    CSlgWorld& w = *m_pWorld;
    IDirect3DDevice8* d = w.Services().Device();
    // Dimming is recomputed each frame, and the map info panel overrides the machine info panel
    // when both are open.
    m_fDim = 1.0f;
    float presence = 0.0f;
    if (PanelPresence(w, w.m_hud.hMachineInfo, presence))
        m_fDim = 1.0f - presence;
    if (PanelPresence(w, w.m_hud.hMapInfo, presence))
        m_fDim = 1.0f - presence;
    // Render draws both views during a mode switch.
    const bool both = m_nRoutine == ROUTINE_MODE_SWITCH;
    const bool drawMap = (both || m_bMapMode) && m_fMapVisibility > 0.0f;
    const bool drawGlobe = (both || !m_bMapMode) && m_f3DVisibility > 0.0f;
    if (d && (drawMap || drawGlobe))
    {
        float width = SLG_LAYOUT_WIDTH;
        float height = SLG_LAYOUT_HEIGHT;
        // Starts at the layout size, so the scales are 1 if the call leaves the values unchanged.
        w.GetBackBufferSize(width, height);
        const float scaleX = width / SLG_LAYOUT_WIDTH;
        const float scaleY = height / SLG_LAYOUT_HEIGHT;
        // Untextured vertex colour with alpha blending, no depth test and no culling.
        d->SetTexture(0, nullptr);
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetVertexShader(SLG_FVF_SCREEN);
        float sx = 1.0f;
        float sy = 1.0f;
        if (drawMap)
        {
            if (!m_bOpen)
                Unfold(m_fMapVisibility, sx, sy);
            RenderMap(d, sx, sy, scaleX, scaleY);
        }
        if (drawGlobe)
        {
            // Reset, since the map may have unfolded them.
            sx = sy = 1.0f;
            if (!m_bOpen)
                Unfold(m_f3DVisibility, sx, sy);
            RenderGlobe(d, sx, sy, scaleX, scaleY);
        }
    }
    // Blips are cleared after every Render, so they must be added again each frame.
    m_nBlips = 0;
}
