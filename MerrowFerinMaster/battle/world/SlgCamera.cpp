/*
 * Each frame Update looks up the followed body, pushes a look-at point just ahead of it, and picks
 * a view direction: in chase mode a chase direction turned towards the unit's order target,
 * otherwise yaw and pitch, taken in the unit's turned frame when rotating with it. Place then
 * eases the eye towards the point m_fDistance behind the look-at point, moved out of the unit's
 * box, builds the eased and the undamped view, and places the sound listener. Eye and look-at
 * point are kept in four-entry rings whose newest entry is read. Zoom steps walk stops at 3, 12
 * and 48 times the followed model's radius and 130000, or 30000 and 130000 in map view.
 */
#include "battle/world/SlgCamera.h"

#include "battle/world/SlgViewMath.h"
#include "battle/world/SlgWorld.h"
#include "battle/world/sound/SlgSoundMan.h"

#include "Orn3DGrp/CMObjMgr.h"

#include <algorithm>
#include <cmath>

using XMath::Matrix;
using XMath::Vector3;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTiny = 0.0001f;
constexpr float kNoModelRadius = 40.0f;
// A model of no size would put every zoom stop, and the eye, on the look-at point.
constexpr float kMinRadius = 1.0f;
constexpr float kMinEyeDistance = 1.0f;
constexpr float kEdgeMargin = 500.0f;
constexpr float kMaxHeight = 4900.0f;
constexpr float kMapNear = 30000.0f;
constexpr float kFar = 130000.0f;

Vector3 Row(const Matrix& m, int r)
{
    return Vector3(m.m[r][0], m.m[r][1], m.m[r][2]);
}

Vector3 Transformed(const Vector3& p, const Matrix& m)
{
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &p, &m);
    return Vector3(out);
}

Vector3 TurnedNormal(const Vector3& v, const Matrix& m)
{
    D3DXVECTOR3 out;
    D3DXVec3TransformNormal(&out, &v, &m);
    return Vector3(out);
}

// Example: an area 3000 wide has half-width 1500 and limit 1000; one 800 wide gives 400 - 500, so
// 0.
float Limit(float half)
{
    // An area narrower than its margins keeps the look-at point on its centre line.
    return std::max(0.0f, half - kEdgeMargin);
}

} // namespace

// Without a world the start distance, pitch and yaw are 0. Every ring entry is filled, so GetEye
// and GetTarget return the initial points whatever the index.
CSlgCamera::CSlgCamera(const SlgCameraInit& init)
    : m_fDistance(init.pWorld ? init.pWorld->m_fCameraStartDistance : 0.0f),
      m_fPitch(init.pWorld ? init.pWorld->m_fCameraStartPitch : 0.0f),
      m_fYaw(init.pWorld ? init.pWorld->m_fCameraStartYaw : 0.0f), m_pWorld(init.pWorld)
{
    for (int i = 0; i < 4; i++)
    {
        m_eye[i] = init.eye;
        m_target[i] = init.lookAt;
    }
    D3DXMatrixRotationYawPitchRoll(&m_rotation, 0.0f, 0.2f * kPi, 0.0f);
}

void CSlgCamera::PushEye(const Vector3& position)
{
    // The index wraps through 0..3 (3 + 1 & 3 = 0), overwriting the oldest entry.
    m_nEye = (m_nEye + 1) & 3;
    m_eye[m_nEye] = position;
}

const Vector3& CSlgCamera::PushTarget(const Vector3& position)
{
    Vector3 p = position;
    if (m_pWorld)
    {
        const float hx = Limit(static_cast<float>(m_pWorld->Stage().m_nAreaWidth) * 0.5f);
        const float hz = Limit(static_cast<float>(m_pWorld->Stage().m_nAreaDepth) * 0.5f);
        p.x = std::clamp(p.x, -hx, hx);
        p.z = std::clamp(p.z, -hz, hz);
    }
    p.y = std::clamp(p.y, -kMaxHeight, kMaxHeight);
    m_nTarget = (m_nTarget + 1) & 3;
    m_target[m_nTarget] = p;
    return m_target[m_nTarget];
}

void CSlgCamera::LatchView()
{
    m_home.eye = GetEye();
    m_home.lookAt = GetTarget();
    m_home.fPitch = m_fPitch;
    m_home.fYaw = m_fYaw;
    m_home.fDistance = m_fDistance;
}

void CSlgCamera::ResetView()
{
    PushEye(m_home.eye);
    PushTarget(m_home.lookAt);
    m_fPitch = m_home.fPitch;
    m_fYaw = m_home.fYaw;
    m_fDistance = m_home.fDistance;
}

float CSlgCamera::FollowRadius() const
{
    const ISlgBody* body = m_pWorld ? m_pWorld->LookupFace<ISlgBody>(m_hFollow) : nullptr;
    if (!body || !m_pWorld->Services().ObjMgr())
        return kNoModelRadius;
    XMath::Sphere sphere(Vector3(), 0.0f);
    // A nonzero result from the model manager counts as failure and gives the no-model radius.
    if (m_pWorld->Services().ObjMgr()->GetBoundarySphere(body->GetModel(), sphere) != 0)
        return kNoModelRadius;
    return sphere.radius >= kMinRadius ? sphere.radius : kMinRadius;
}

bool CSlgCamera::FollowMatrix(const ISlgBody* body, Matrix& world) const
{
    return body && m_pWorld && m_pWorld->Services().ObjMgr() &&
           m_pWorld->Services().ObjMgr()->GetWorldMatrix(body->GetModel(), world) == 0;
}

void CSlgCamera::GetZoomLimits(int* nearReached, int* farReached) const
{
    const float r = FollowRadius();
    const int mapView = m_pWorld ? m_pWorld->m_bMapView : 0;
    if (nearReached)
        *nearReached = mapView ? (m_fDistance < 30000.1f) : (m_fDistance < 3.1f * r);
    if (farReached)
        *farReached = m_fDistance > 129999.0f;
}

void CSlgCamera::ZoomOut(int mapView, int middleButton)
{
    const float d = m_fDistance;
    if (mapView)
    {
        // In map view the middle button wraps from the far stop back to the near one; any other
        // press goes to the far stop.
        m_fDistance = middleButton && d > 129999.0f ? kMapNear : kFar;
        return;
    }
    const float r = FollowRadius();
    // Example with r = 40: 150 goes to 480, 480 to 1920, 1920 to 130000, and from there only the
    // middle button wraps to 120.
    if (d < 11.9f * r)
        m_fDistance = 12.0f * r;
    else if (d < 47.9f * r)
        m_fDistance = 48.0f * r;
    else if (d < 129999.9f)
        m_fDistance = kFar;
    else if (middleButton)
        m_fDistance = 3.0f * r;
}

void CSlgCamera::ZoomIn(int mapView, int middleButton)
{
    const float d = m_fDistance;
    if (mapView)
    {
        m_fDistance = middleButton && d < 30001.0f ? kFar : kMapNear;
        return;
    }
    const float r = FollowRadius();
    // Example with r = 40: 130000 goes to 1920, 1920 to 480, 480 to 120, and only the middle
    // button wraps 120 to the far stop.
    if (d > 130000.1f || d > 48.1f * r)
        m_fDistance = 48.0f * r;
    else if (d > 12.1f * r)
        m_fDistance = 12.0f * r;
    else if (d > 3.1f * r)
        m_fDistance = 3.0f * r;
    else if (middleButton)
        m_fDistance = kFar;
}

int CSlgCamera::KeepOutOfBox(Vector3& eye, const XMath::Box& box, const Matrix& world,
                             const Vector3& fallback)
{
    // Half-extents take the larger bound on each axis, so an off-centre box grows to a symmetric
    // one about the model's origin.
    const Vector3 ext(std::max(std::fabs(box.min.x), std::fabs(box.max.x)),
                      std::max(std::fabs(box.min.y), std::fabs(box.max.y)),
                      std::max(std::fabs(box.min.z), std::fabs(box.max.z)));
    Matrix toLocal;
    InvertRigidMatrix(toLocal, world);
    const Vector3 local = Transformed(eye, toLocal);
    // Strictly inside: a box flat along an axis holds nothing.
    if (!(std::fabs(local.x) < ext.x && std::fabs(local.y) < ext.y && std::fabs(local.z) < ext.z))
        return 0;
    Vector3 d = local;
    if (d.Length() < kTiny)
        d = TurnedNormal(fallback, toLocal);
    if (d.Length() < kTiny)
        return 0;

    Vector3 surface;
    Vector3 first, second;
    const Vector3 centre;
    if (IntersectRayBox(centre, d, -ext, ext, first, second))
        surface = Dot(first, d) > 0.0f ? first : second;
    else
    {
        // A line through an edge or a corner meets more than two faces there; the nearest slab the line
        // leaves by is the surface.
        float t = 3.4e38f;
        const float dv[3] = {d.x, d.y, d.z};
        const float ev[3] = {ext.x, ext.y, ext.z};
        for (int i = 0; i < 3; i++)
            if (std::fabs(dv[i]) > 0.0f)
                t = std::min(t, ev[i] / std::fabs(dv[i]));
        // Example: ext (2, 1, 4), d (1, 1, 0): t = min(2, 1) = 1, surface (1, 1, 0), eye placed at
        // (1.1, 1.1, 0) in the box frame.
        surface = d * t;
    }
    eye = Transformed(surface * 1.1f, world);
    return 1;
}

void CSlgCamera::TurnChase(const ISlgBody* body)
{
    Vector3 wanted = m_chaseDir;
    const ISlgUnit* unit = m_pWorld->LookupFace<ISlgUnit>(m_hFollow);
    Vector3 target;
    if (body && unit && unit->GetOrderTarget(target))
    {
        const Vector3 position = body->GetPosition();
        const float length = (target - position).Length();
        if (length > 0.0f)
        {
            const Vector3 u = (target - position) * (1.0f / length);
            const Vector3 q = position + (GetTarget() - GetEye()).Normalized() * length;
            Vector3 crossing;
            // The chase direction is only pulled towards the order target when the segment from
            // the target to q is in view and crosses the inner view area; otherwise wanted stays
            // the current direction and no turn happens.
            if (m_pWorld->IsSegmentInView(target, q, nullptr) &&
                m_pWorld->FindInnerViewCrossing(target, q, nullptr, &crossing))
                wanted = u;
        }
    }
    const float a = std::acos(std::clamp(Dot(m_chaseDir, wanted), -1.0f, 1.0f));
    const float share = a / (2.0f * kPi);
    Matrix turn;
    // The turn amount grows with the square of the angle: a quarter turn gives 0.0625 × elapsed ×
    // 100, 0.1 at 0.016 s.
    TurnTowards(turn, m_chaseDir, wanted, share * share * m_pWorld->Clock().SmoothElapsed() * 100.0f, 1, 0);
    const Vector3 turned = TurnedNormal(m_chaseDir, turn).Normalized();
    if (turned.Length() > kTiny)
        m_chaseDir = turned;
}

const Matrix& CSlgCamera::Update(float elapsed)
{
    if (!m_pWorld)
        return m_view;
    // Smoothing is skipped on request, when the world disables it, or when the clock rate is not
    // steady.
    const int snap = m_bSnap || !m_pWorld->m_bCameraSmoothing || !m_pWorld->Clock().IsSteadyRate();
    Matrix frame;
    Vector3 motion;
    m_up = Vector3(0.0f, 1.0f, 0.0f);

    const ISlgBody* body = m_pWorld->LookupFace<ISlgBody>(m_hFollow);
    if (body)
    {
        if (m_bClampRequest)
        {
            // The lower bound is the smaller of the two limits, so an inverted pair still gives
            // std::clamp a valid range.
            m_fDistance = std::clamp(m_fDistance, std::min(m_fMinDistance, m_fMaxDistance), m_fMaxDistance);
            m_bClampRequest = 0;
        }
        Matrix world;
        const bool hasModel = FollowMatrix(body, world);
        if (m_bRotateWithUnit && !m_bChase && hasModel)
        {
            frame = world;
            // Clearing the translation leaves only the unit's rotation for the yaw and pitch to be
            // taken in.
            frame._41 = frame._42 = frame._43 = 0.0f;
        }
        const Vector3 position = body->GetPosition();
        if (!m_pWorld->m_bHoldLookAt)
        {
            const Vector3 forward = hasModel ? Row(world, 2) : Vector3(0.0f, 0.0f, 1.0f);
            // The look-at point sits half the model radius ahead of the unit along its model's
            // forward row.
            PushTarget(position + forward * (FollowRadius() * 0.5f));
        }
        m_up = Row(frame, 1);
        // The unit's displacement this frame, handed on to the sound listener.
        motion = position - body->GetPrevPosition();
    }

    if (m_bChase)
    {
        TurnChase(body);
        return Place(elapsed, snap, m_chaseDir, motion, body);
    }
    Matrix turn;
    D3DXMatrixRotationYawPitchRoll(&turn, m_fYaw, m_fPitch, 0.0f);
    D3DXMatrixMultiply(&m_rotation, &turn, &frame);
    m_dir = TurnedNormal(Vector3(0.0f, 0.0f, 1.0f), m_rotation).Normalized();
    return Place(elapsed, snap, m_dir, motion, body);
}

const Matrix& CSlgCamera::Place(float elapsed, int snap, const Vector3& direction, const Vector3& motion,
                                const ISlgBody* body)
{
    // A distance of nothing would put the eye on the look-at point and leave the view without a direction.
    const float minimum = std::max(m_fMinDistance, kMinEyeDistance);
    // Written as a negation so a NaN distance is also reset to the minimum.
    if (!(m_fDistance >= minimum))
        m_fDistance = minimum;
    Vector3 dir = direction.Length() > kTiny ? direction.Normalized() : Vector3(0.0f, 0.0f, 1.0f);

    const Vector3 lookAt = GetTarget();
    Vector3 wanted = lookAt - dir * m_fDistance;
    // The box push applies only while the body's life clock is not negative.
    if (body && body->GetLifeClock() >= 0.0f && m_pWorld->Services().ObjMgr())
    {
        XMath::Box box;
        Matrix world;
        if (m_pWorld->Services().ObjMgr()->GetBoundaryBox(body->GetModel(), box) == 0 &&
            FollowMatrix(body, world))
            KeepOutOfBox(wanted, box, world, -dir);
    }

    // Easing by ten times the frame's share would overshoot on a frame of a tenth of a second or more.
    const float step = std::max(0.0f, elapsed) * 10.0f;
    const Vector3 eye = GetEye();
    const float gap = (wanted - eye).Length();
    // Example: elapsed 0.016 gives step 0.16, moving the eye 16% of the way; gaps of 1 or less
    // snap.
    if (gap > 1.0f && !snap && step < 1.0f)
        PushEye(eye + (wanted - eye) * step);
    else
        PushEye(wanted);
    m_bSnap = 0;

    const Vector3 newEye = GetEye();
    Vector3 forward = lookAt - newEye;
    forward = forward.Length() > kTiny ? forward.Normalized() : dir;
    // Alternate up vectors are tried in turn when forward is parallel to the wanted up.
    const Vector3 ups[4] = {m_up, Vector3(0.0f, 1.0f, 0.0f), Vector3(0.0f, 0.0f, 1.0f),
                            Vector3(1.0f, 0.0f, 0.0f)};
    Vector3 right;
    for (const Vector3& up : ups)
    {
        right = Cross(forward, up);
        if (right.Length() > kTiny)
            break;
    }
    right = right.Normalized();
    m_up = Cross(right, forward).Normalized();

    // Looking along forward rather than at the look-at point keeps the view defined when the eased eye
    // passes through it.
    const D3DXVECTOR3 at = newEye + forward;
    D3DXMatrixLookAtLH(&m_view, &newEye, &at, &m_up);
    // The undamped view uses the unpushed, uneased eye position straight behind the look-at point.
    const D3DXVECTOR3 undampedEye = lookAt - dir * m_fDistance;
    D3DXMatrixLookAtLH(&m_undampedView, &undampedEye, &lookAt, &m_up);

    if (m_pWorld->Services().Sound())
        m_pWorld->Services().Sound()->SetListener(newEye + forward * m_pWorld->m_frustum.fNear, motion,
                                                  forward, m_up);
    return m_view;
}
