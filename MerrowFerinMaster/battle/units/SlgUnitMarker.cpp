/*
 * Draws the distance read-out that a unit's order asks for, as screen-space triangle strips and
 * lines laid out on a 640 by 480 grid and scaled to the back buffer. SetTarget stores the frame's
 * distance, window and points, raises a request flag for each part it wants and sets the dial
 * angles. Update then projects the target and aim points, turns the requests into shown flags with
 * a fade clock, scales the radii through RunRoutine and clears the requests. Draw must come after
 * Update, since it reads the radii and screen points that Update leaves. All parts share the
 * 100-point circle table built in the constructor.
 */
#include "battle/units/SlgUnitMarker.h"

#include "battle/units/SlgUnit.h"
#include "battle/units/SlgUnitMath.h"
#include "battle/world/SlgCamera.h"
#include "battle/world/SlgWorld.h"
#include "battle/world/load/SlgParams.h"
#include "battle/world/ui/DigitCounter.h"

#include "Orn3DGrp/CMObjMgr.h"

#include <algorithm>
#include <cmath>

using XMath::Vector3;

namespace {

using slgunit::kPi;
constexpr float kTwoPi = 2.0f * kPi;
// The distance at which the read-out is only the ring: the dials' scale ends there.
constexpr float kDialLimit = 10000.0f;
// The owner counts as close while its model's radius times this exceeds the camera's distance.
constexpr float kCloseFactor = 40.0f;
// The share of the target's bounding radius that is projected to find its size on screen, which
// becomes the inner radius of the range dials.
constexpr float kSizeFactor = 0.8f;
constexpr int kSectors = 5;
constexpr int kSectorStep = 20;
constexpr int kSectorPoints = 11;
// The range scale gets a tick every 5 points (20 ticks, 18 degrees apart); the aim scale gets one
// every 10 points (10 ticks, 36 degrees apart).
constexpr int kRangeTicks = 5;
constexpr int kAimTicks = 10;
// A point far off screen still gets a place the 2D objects can take.
constexpr float kScreenLimit = 100000.0f;
constexpr int kCounterMax = 999999;

// NaN reads as 0 and the infinities as large finite values, so that no angle, radius or index goes wild.
float Sane(float v)
{
    if (std::isnan(v))
        return 0.0f;
    return std::clamp(v, -1e9f, 1e9f);
}

// Returns the bounding-sphere radius of the object's model, or 0 when the world, its object
// manager, the object or its model is missing, or when the query fails or gives a non-finite
// radius.
float ModelRadius(const CSlgWorld* w, const CSlgObject* object)
{
    if (!w || !w->Services().ObjMgr() || !object || object->m_hModel.IsNull())
        return 0.0f;
    XMath::Sphere sphere;
    sphere.radius = 0.0f;
    if (w->Services().ObjMgr()->GetBoundarySphere(object->m_hModel, sphere) != 0 ||
        !std::isfinite(sphere.radius))
        return 0.0f;
    return sphere.radius;
}

// p by m with the perspective divide; false when w is 0 or not finite.
bool Project(const Vector3& p, const XMath::Matrix& m, Vector3& out)
{
    const float x = p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41;
    const float y = p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42;
    const float z = p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43;
    const float w = p.x * m._14 + p.y * m._24 + p.z * m._34 + m._44;
    if (w == 0.0f || !std::isfinite(w))
        return false;
    out = Vector3(x / w, y / w, z / w);
    // A finite but tiny w can still overflow the divide, so the results are checked as well.
    return std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z);
}

// Packs A8R8G8B8. Alpha is truncated and clamped to 0 to 255, and each channel is masked to its
// low byte. Halving shifts green and blue right once, so alpha 128 with {255, 200, 100} gives
// 0x80FF6432.
DWORD ColourOf(float alpha, const int32_t rgb[3], int halveGreenBlue)
{
    const int a = std::clamp(static_cast<int>(Sane(alpha)), 0, 255);
    const DWORD r = static_cast<DWORD>(rgb[0] & 0xFF);
    DWORD g = static_cast<DWORD>(rgb[1] & 0xFF);
    DWORD b = static_cast<DWORD>(rgb[2] & 0xFF);
    if (halveGreenBlue)
    {
        g >>= 1;
        b >>= 1;
    }
    return static_cast<DWORD>(a) << 24 | r << 16 | g << 8 | b;
}

// Where a radius on a circle point lands, turned about the centre; radii are in vertical display units so
// that rings stay round on any back buffer.
struct Placer
{
    float sx, sy, cx, cy;
    const float (*circle)[3];

    SlgScreenVertex At(float r, int k, float angle, DWORD colour) const
    {
        // The double modulo wraps any k onto the table: 100 gives point 0 and -1 gives point 99.
        const float* p = circle[((k % CSlgUnitMarker::kCirclePoints) + CSlgUnitMarker::kCirclePoints) %
                                CSlgUnitMarker::kCirclePoints];
        const float c = std::cos(angle), s = std::sin(angle);
        // Rotates the scaled circle point by angle and flips y for the screen; both offsets use
        // sy. For example, r 10, k 0 and angle 0 put circle point (0, 1) 10 units straight above
        // the centre.
        const float x = sx * cx + sy * (c * r * p[0] - s * r * p[1]);
        const float y = sy * cy - sy * (s * r * p[0] + c * r * p[1]);
        return SlgScreenVertex{x, y, 0.0f, 1.0f, colour};
    }
};

// One strip of several pieces, joined by repeating the last vertex of a piece and the first of the next.
// Pairs that would not fit are dropped whole, so the strip never ends on half a pair.
class StripWriter
{
public:
    // A null buffer gets capacity 0, so every pair is dropped and Count stays 0.
    StripWriter(SlgScreenVertex* out, int capacity) : m_out(out), m_capacity(out ? capacity : 0) {}

    void BeginPiece() { m_bJoin = m_nCount > 0; }
    void AddPair(const SlgScreenVertex& a, const SlgScreenVertex& b)
    {
        // A join writes the last vertex again, then a twice, before the pair. This makes the
        // triangles between pieces zero-area, and the four vertices keep the count even, so each
        // piece starts on the same winding. A dropped pair leaves the join pending for the next
        // pair.
        const int need = m_bJoin ? 4 : 2;
        if (m_nCount + need > m_capacity)
            return;
        if (m_bJoin)
        {
            m_out[m_nCount] = m_out[m_nCount - 1];
            m_nCount++;
            m_out[m_nCount++] = a;
            m_bJoin = false;
        }
        m_out[m_nCount++] = a;
        m_out[m_nCount++] = b;
    }
    int Count() const { return m_nCount; }

private:
    SlgScreenVertex* m_out;
    int m_capacity;
    int m_nCount = 0;
    bool m_bJoin = false;
};

// Five sectors of 36 degrees, each a piece of pairs (inner radius, outer radius).
void AddDial(StripWriter& strip, const Placer& at, float r, float width, float angle, DWORD colour)
{
    // width may be negative, in which case the dial grows inward from r.
    for (int s = 0; s < kSectors; s++)
    {
        strip.BeginPiece();
        for (int k = kSectorStep * s; k < kSectorStep * s + kSectorPoints; k++)
            strip.AddPair(at.At(r, k, angle, colour), at.At(r + width, k, angle, colour));
    }
}

class LineWriter
{
public:
    explicit LineWriter(CSlgWorld* w) : m_vb(w ? &w->m_vb[SLGVB_SCREEN_LINES] : nullptr) {}

    void Add(const SlgScreenVertex& a, const SlgScreenVertex& b) const
    {
        // Each call adds one line as two vertices and raises the array's count by two. Nothing is
        // added when there is no buffer or the count lies outside 0 to SLG_MARKER_BUFFER_LIMIT.
        if (!m_vb || !m_vb->pVertices || m_vb->nCount < 0 || m_vb->nCount > SLG_MARKER_BUFFER_LIMIT)
            return;
        SlgScreenVertex* v = static_cast<SlgScreenVertex*>(m_vb->pVertices);
        v[m_vb->nCount++] = a;
        v[m_vb->nCount++] = b;
    }

private:
    SlgVertexArray* m_vb;
};

// For each point k, draws a segment to k + 1 on all three circles (point 99 joins point 0, which
// closes them). Every tickEvery points it also draws a radial tick from tickOuter to tickInner.
// Angle 0 keeps the scale still while the dials turn over it.
void AddScale(const LineWriter& lines, const Placer& at, const float radii[3], int tickEvery, float tickOuter,
              float tickInner, DWORD colour)
{
    for (int k = 0; k < CSlgUnitMarker::kCirclePoints; k++)
    {
        for (int i = 0; i < 3; i++)
            lines.Add(at.At(radii[i], k, 0.0f, colour), at.At(radii[i], k + 1, 0.0f, colour));
        if (k % tickEvery == 0)
            lines.Add(at.At(tickOuter, k, 0.0f, colour), at.At(tickInner, k, 0.0f, colour));
    }
}

} // namespace

CSlgUnitMarker::CSlgUnitMarker(CSlgWorld* world, SlgObjectDesc& desc) : CSlgObject(world, desc, 0)
{
    m_pCounter = new CDigitCounter(world, 0, kCounterDigits, 0);
    for (int k = 0; k < kCirclePoints; k++)
    {
        // theta starts at a quarter turn and steps by 0.02π, so 100 points make one turn. Point 0
        // is (0, 1), straight up on screen; point 25 is (1, 0), to the right; the points run
        // clockwise.
        const float theta = (0.5f + 0.02f * static_cast<float>(k)) * kPi;
        m_circle[k][0] = -std::cos(theta);
        m_circle[k][1] = std::sin(theta);
        m_circle[k][2] = 0.0f;
    }
    if (const CSlgParams* p = world ? world->Services().Params() : nullptr)
    {
        m_fRangeBand = Sane(p->m_fRangeBand);
        m_fAimBand = Sane(p->m_fAimBand);
        m_fRangeScale = Sane(p->m_fRangeRadii[0]);
        m_fRangeDial = Sane(p->m_fRangeRadii[1]);
        m_fRangeInner = Sane(p->m_fRangeRadii[2]);
        m_fAimScale = Sane(p->m_fAimRadii[0]);
        m_fAimFirst = Sane(p->m_fAimRadii[1]);
        m_fAimSecond = Sane(p->m_fAimRadii[2]);
        m_fRingInner = Sane(p->m_fRingInner);
        m_fRingWidth = Sane(p->m_fRingWidth);
        m_nRingStep = p->m_nRingStep;
        m_fAlpha = Sane(p->m_fMarkerAlpha);
        for (int m = 0; m < SLGMARK_COUNT; m++)
            for (int c = 0; c < 3; c++)
                m_nColors[m][c] = p->m_nModeColors[m][c];
    }
    // A step below 1 would walk the ring for ever.
    m_nRingStep = std::max(1, m_nRingStep);
    // R1 to R6 start at the configured radii. The offsets keep the dial spacing so that Update can
    // rebuild R1 to R3 from the target's size: for example, scale 60, dial 50 and inner 40 give
    // offsets of 10 and 10.
    m_fR1 = m_fRangeDial;
    m_fR2 = m_fRangeInner;
    m_fR3 = m_fRangeScale;
    m_fR4 = m_fAimFirst;
    m_fR5 = m_fAimSecond;
    m_fR6 = m_fAimScale;
    m_fRingRadius = m_fRingInner;
    m_fSmallest = m_fRangeInner;
    m_fLargest = kLargestSize;
    m_fDialOffset = m_fRangeDial - m_fRangeInner;
    m_fScaleOffset = m_fRangeScale - m_fRangeDial;
    m_fSize = 0.0f;
}

CSlgUnitMarker::~CSlgUnitMarker()
{
    delete m_pCounter;
    m_pCounter = nullptr;
}

CSlgUnitMarker* CSlgUnitMarker::OfCameraUnit(const CSlgUnit& unit)
{
    CSlgWorld* w = unit.GetWorld();
    if (!w || !unit.Command().bCameraFollowed || unit.Status().hMarker.IsNull())
        return nullptr;
    return w->LookupFace<CSlgUnitMarker>(unit.Status().hMarker);
}

int CSlgUnitMarker::SetTarget(const CSlgObject* owner, const CSlgObject* target, float distance, float value,
                              float rangeMax, float rangeMin, const Vector3& targetPoint,
                              const Vector3& aimPoint, int mode)
{
    CSlgWorld* w = m_pWorld;
    m_nMode = std::clamp(mode, 0, SLGMARK_COUNT - 1);
    m_fRangeMax = Sane(rangeMax);
    m_fDistance = Sane(distance);
    m_fRangeMin = Sane(rangeMin);
    m_fValue = Sane(value);
    m_targetPoint = targetPoint;
    m_aimPoint = aimPoint;
    m_hTarget = target ? target->GetHandle() : SLG_NULL_HANDLE;

    const bool selected = w && owner && !owner->GetHandle().IsNull() && owner->GetHandle() == w->m_hSelection;
    const float cameraDistance = w && w->m_pCamera ? w->m_pCamera->m_fDistance : 0.0f;
    // Only the ring is shown unless all of these hold: the owner is the selection, setup setting 4
    // is not 2, the distance is under 10000, the mode is not move, the owner is close and the map
    // view is off. The closeness test is written negated, so a radius of 0 or NaN counts as far:
    // radius 50 is close at camera distance 1500 (2000 > 1500) but not at 2500.
    const bool simple = !selected || (w && w->m_setup.settings[4] == 2) || m_fDistance >= kDialLimit ||
                        m_nMode == SLGMARK_MOVE || !(ModelRadius(w, owner) * kCloseFactor > cameraDistance) ||
                        (w && w->m_bMapView);
    // Bit 0 of m_bMarkerDetail gates every request; with it clear, nothing is asked for and shown
    // parts fade out.
    const int on = w && (w->m_bMarkerDetail & 1) ? 1 : 0;
    if (simple)
        m_bRequest[PART_RING] = on;
    else
    {
        m_bRequest[PART_RANGE] = on;
        // The aim dials need the distance strictly inside the window and an attack or special
        // mode.
        if (m_fRangeMin < m_fDistance && m_fDistance < m_fRangeMax &&
            (m_nMode == SLGMARK_ATTACK || m_nMode == SLGMARK_SPECIAL))
            m_bRequest[PART_AIM] = on;
    }
    m_bSignPositive = m_fValue >= 0.0f ? 1 : 0;

    // The distance dials turn one way, a full turn per 10000 and per 1000; the value dials turn
    // the other way, per 1000 and per 100. fmod keeps the sign, so negative values turn back. For
    // example, distance 2500 gives angle 0 of -π/2 and angle 1 of -π.
    m_fAngles[0] = -kTwoPi * std::fmod(m_fDistance, 10000.0f) / 10000.0f;
    m_fAngles[1] = -kTwoPi * std::fmod(m_fDistance, 1000.0f) / 1000.0f;
    m_fAngles[2] = kTwoPi * std::fmod(m_fValue, 1000.0f) / 1000.0f;
    m_fAngles[3] = kTwoPi * std::fmod(m_fValue, 100.0f) / 100.0f;

    // The size follows the target only while the range part is already shown; otherwise m_fSize
    // keeps its last value.
    if (m_bShown[PART_RANGE] && target && w && w->m_pCamera)
    {
        const float radius = ModelRadius(w, target);
        const float depth = (target->m_position - w->m_pCamera->GetEye()).Length();
        Vector3 edge;
        float size = m_fSmallest;
        // The size is half the 640-wide layout times the projected x, so edge.x 0.25 gives 80.
        if (Project(Vector3(kSizeFactor * radius, 0.0f, depth), w->ViewProjection(), edge))
            size = 640.0f * 0.5f * edge.x;
        // The negated test also sends NaN to the smallest size; the result is then capped at
        // m_fLargest.
        if (!(size >= m_fSmallest))
            size = m_fSmallest;
        m_fSize = std::min(size, m_fLargest);
    }
    return 1;
}

void CSlgUnitMarker::Update(float elapsed)
{
    CSlgWorld* w = m_pWorld;
    // R1 to R3 are rebuilt from the size every frame before RunRoutine scales them; without this,
    // the fade factor would compound from frame to frame. For example, size 40 with offsets 10 and
    // 10 gives R2 40, R1 50 and R3 60.
    m_fR2 = m_fSize;
    m_fR1 = m_fSize + m_fDialOffset;
    m_fR3 = m_fR1 + m_fScaleOffset;

    if (!m_hTarget.IsNull())
    {
        // A target gone since SetTarget leaves its last point; the handle is let go.
        const CSlgObject* target = w ? dynamic_cast<const CSlgObject*>(w->Lookup(m_hTarget)) : nullptr;
        if (target)
            m_targetPoint = target->m_position;
        else
            m_hTarget = SLG_NULL_HANDLE;
    }

    bool inView[2] = {false, false};
    const Vector3* points[2] = {&m_targetPoint, &m_aimPoint};
    float* screens[2] = {m_targetScreen, m_aimScreen};
    // Maps clip x from -1..1 to 0..640 and y from 1..-1 to 0..480, so (0.5, 0.5) gives (480, 120).
    // A failed projection keeps the last screen point and counts as out of view.
    for (int i = 0; i < 2; i++)
    {
        Vector3 p;
        if (!w || !Project(*points[i], w->m_matViewProjection, p))
            continue;
        screens[i][0] = std::clamp((p.x + 1.0f) * 320.0f, -kScreenLimit, kScreenLimit);
        screens[i][1] = std::clamp(240.0f - p.y * 240.0f, -kScreenLimit, kScreenLimit);
        inView[i] = std::fabs(p.x) < 1.0f && std::fabs(p.y) < 1.0f && std::fabs(p.z) < 1.0f;
    }

    if (m_pCounter)
    {
        // The distance is clamped to 0..999999 and truncated; the number sits 4 units left of and
        // 18 below the target point.
        m_pCounter->m_nValue =
            static_cast<uint32_t>(std::clamp(m_fDistance, 0.0f, static_cast<float>(kCounterMax)));
        m_pCounter->Update();
        m_pCounter->Move(m_targetScreen[0] - 4.0f, m_targetScreen[1] + 18.0f);
    }

    const int wanted[PART_COUNT] = {m_bRequest[PART_RING] && inView[0] ? 1 : 0,
                                    m_bRequest[PART_RANGE] && inView[0] ? 1 : 0,
                                    m_bRequest[PART_AIM] && inView[1] ? 1 : 0};
    // A change restarts the fade at full length even mid-fade, so a part that turns back on starts
    // its appearance from nothing.
    for (int part = 0; part < PART_COUNT; part++)
        if (wanted[part] != m_bShown[part])
        {
            m_bShown[part] = wanted[part];
            m_fClocks[part] = kFadeTime;
            m_nRoutines[part] = wanted[part] ? ROUTINE_APPEAR : ROUTINE_DISAPPEAR;
        }
    for (int part = 0; part < PART_COUNT; part++)
        RunRoutine(part, elapsed);

    if (m_pCounter)
    {
        // The number goes with the ring: shown, or still fading out.
        m_pCounter->Show(m_bShown[PART_RING] || m_fClocks[PART_RING] > 0.0f ? 1 : 0);
        // Set after the routines so that the colour follows this frame's clock.
        m_pCounter->SetColor(PartColor(PART_RING));
        m_pCounter->SetPriority(kCounterPriority);
    }

    for (int32_t& request : m_bRequest)
        request = 0;
    CSlgObject::Update(elapsed);
}

void CSlgUnitMarker::RunRoutine(int part, float elapsed)
{
    const int routine = m_nRoutines[part];
    // Idle parts keep their radii: the range radii as Update rebuilt them, the others at their
    // last value.
    if (routine == ROUTINE_IDLE)
        return;
    float& clock = m_fClocks[part];
    if (clock > 0.0f)
        clock = std::max(0.0f, clock - Sane(elapsed));
    if (!(clock > 0.0f))
        clock = 0.0f;
    const bool done = clock <= 0.0f;
    // k runs from 0 to 1 while appearing and from 1 to 0 while disappearing, over the 0.25 fade.
    // For example, appearing with clock 0.125 gives k 0.5 and half the ring radius.
    const float k = routine == ROUTINE_APPEAR ? (kFadeTime - clock) * 4.0f : clock * 4.0f;
    switch (part)
    {
    case PART_RING:
        m_fRingRadius = k * m_fRingInner;
        break;
    case PART_RANGE:
        m_fR1 *= k;
        m_fR2 *= k;
        m_fR3 *= k;
        break;
    default:
        m_fR4 = k * m_fAimFirst;
        m_fR5 = k * m_fAimSecond;
        m_fR6 = k * m_fAimScale;
        break;
    }
    // The routine ends on the frame the clock reaches 0, where k is exactly 1 or 0.
    if (done)
        m_nRoutines[part] = ROUTINE_IDLE;
}

DWORD CSlgUnitMarker::PartColor(int part) const
{
    const int p = std::clamp(part, 0, PART_COUNT - 1);
    const float clock = m_fClocks[p];
    // f is the fade time passed while shown and the time left while hidden, so alpha climbs to
    // m_fAlpha and falls back to 0. For example, m_fAlpha 200 with clock 0.1 while shown gives
    // 0.15 × 4 × 200 = 120.
    const float f = m_bShown[p] ? kFadeTime - clock : clock;
    const float alpha = std::trunc(f * 4.0f * m_fAlpha);
    // The aim dials use the aim colour, with green and blue halved when the value is negative; the
    // other parts use the mode's colour.
    if (p == PART_AIM)
        return ColourOf(alpha, m_nColors[SLGMARK_AIM], m_bSignPositive ? 0 : 1);
    return ColourOf(alpha, m_nColors[std::clamp(m_nMode, 0, SLGMARK_COUNT - 1)], 0);
}

void CSlgUnitMarker::BandPoints(float rangeMin, float rangeMax, int& first, int& last)
{
    // Whole hundreds on the 0 to 10000 scale; a window below 0 starts at point 0.
    const float lo = std::clamp(Sane(rangeMin), 0.0f, kScaleFull);
    const float hi = std::min(Sane(rangeMax), kScaleFull);
    // Each point stands for 100 of distance, so the window 1250 to 3480 gives points 12 to 34. A
    // maximum of 10000 gives point 100, which At wraps to 0, and a negative maximum gives -1, an
    // empty band.
    first = static_cast<int>(lo) / 100;
    last = hi < 0.0f ? -1 : static_cast<int>(hi) / 100;
}

int CSlgUnitMarker::BuildStrip(int part, SlgScreenVertex* out, int capacity) const
{
    float width = 640.0f, height = 480.0f;
    if (m_pWorld)
        m_pWorld->GetBackBufferSize(width, height);
    const float sx = width / 640.0f, sy = height / 480.0f;
    StripWriter strip(out, capacity);
    const DWORD colour = PartColor(part);
    switch (part)
    {
    case PART_RING:
    {
        const Placer at{sx, sy, m_targetScreen[0], m_targetScreen[1], m_circle};
        strip.BeginPiece();
        // Angle π puts point 0 at the bottom. The ring stops at the last multiple of the step that
        // does not exceed 87, leaving the rest of the turn open.
        for (int k = 0; k <= kRingLastPoint; k += m_nRingStep)
            strip.AddPair(at.At(m_fRingRadius, k, kPi, colour),
                          at.At(m_fRingRadius + m_fRingWidth, k, kPi, colour));
        break;
    }
    case PART_RANGE:
    {
        const Placer at{sx, sy, m_targetScreen[0], m_targetScreen[1], m_circle};
        // The outer dial grows inward from R1 and the inner dial grows outward from R2, each
        // turning with its own angle.
        AddDial(strip, at, m_fR1, -m_fRangeBand, m_fAngles[0], colour);
        AddDial(strip, at, m_fR2, m_fRangeBand, m_fAngles[1], colour);
        int first = 0, last = -1;
        BandPoints(m_fRangeMin, m_fRangeMax, first, last);
        strip.BeginPiece();
        for (int i = first; i <= last; i++)
            strip.AddPair(at.At(m_fR2, i, 0.0f, colour), at.At(m_fR3, i, 0.0f, colour));
        break;
    }
    case PART_AIM:
    {
        const Placer at{sx, sy, m_aimScreen[0], m_aimScreen[1], m_circle};
        AddDial(strip, at, m_fR4, -m_fAimBand, m_fAngles[2], colour);
        AddDial(strip, at, m_fR5, m_fAimBand, m_fAngles[3], colour);
        break;
    }
    default:
        break;
    }
    return strip.Count();
}

void CSlgUnitMarker::AppendLines(int part) const
{
    float width = 640.0f, height = 480.0f;
    if (m_pWorld)
        m_pWorld->GetBackBufferSize(width, height);
    const float sx = width / 640.0f, sy = height / 480.0f;
    const LineWriter lines(m_pWorld);
    const DWORD colour = PartColor(part);
    if (part == PART_RANGE)
    {
        const Placer at{sx, sy, m_targetScreen[0], m_targetScreen[1], m_circle};
        // Draws needles at point 0 of each dial: the outer one runs from R1 to two bands inside
        // R2, and the inner one crosses the inner dial's band.
        lines.Add(at.At(m_fR1, 0, m_fAngles[0], colour),
                  at.At(m_fR2 - 2.0f * m_fRangeBand, 0, m_fAngles[0], colour));
        lines.Add(at.At(m_fR2, 0, m_fAngles[1], colour),
                  at.At(m_fR2 - m_fRangeBand, 0, m_fAngles[1], colour));
        const float radii[3] = {m_fR1, m_fR2, m_fR3};
        AddScale(lines, at, radii, kRangeTicks, m_fR3, m_fR1, colour);
    }
    else if (part == PART_AIM)
    {
        const Placer at{sx, sy, m_aimScreen[0], m_aimScreen[1], m_circle};
        lines.Add(at.At(m_fR4, 0, m_fAngles[2], colour),
                  at.At(m_fR5 - 2.0f * m_fAimBand, 0, m_fAngles[2], colour));
        lines.Add(at.At(m_fR5, 0, m_fAngles[3], colour), at.At(m_fR5 - m_fAimBand, 0, m_fAngles[3], colour));
        const float radii[3] = {m_fR4, m_fR5, m_fR6};
        AddScale(lines, at, radii, kAimTicks, m_fR6, m_fR4, colour);
    }
}

void CSlgUnitMarker::Draw()
{
    CSlgWorld* w = m_pWorld;
    if (!w)
        return;
    bool any = false;
    for (int part = 0; part < PART_COUNT; part++)
        any = any || m_bShown[part] || m_fClocks[part] > 0.0f;
    if (!any)
        return;
    IDirect3DDevice8* d = w->Services().Device();
    // Every strip is built into this buffer, so it is taken before the first one.
    SlgScreenVertex* buffer = static_cast<SlgScreenVertex*>(PoolAlloc(kStripBytes));
    if (d)
        d->SetVertexShader(SLG_FVF_SCREEN);
    for (int part = 0; part < PART_COUNT; part++)
    {
        if (!m_bShown[part] && !(m_fClocks[part] > 0.0f))
            continue;
        // At least three vertices make the n - 2 triangles. A null buffer from PoolAlloc gives
        // capacity 0 and so no strip, while AppendLines still runs.
        const int n = BuildStrip(part, buffer, kStripVertices);
        if (d && n > 2)
            d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, static_cast<UINT>(n - 2), buffer,
                               sizeof(SlgScreenVertex));
        AppendLines(part);
    }
    PoolFree(buffer);
    // Puts the world vertex format back after the screen-space draws.
    if (d)
        d->SetVertexShader(SLG_FVF_WORLD);
}
