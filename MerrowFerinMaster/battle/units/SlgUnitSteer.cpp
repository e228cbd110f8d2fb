// How a unit moves under its orders: toward a point along its planned path, straight on, or to a stop, with
// the large ships rolling into their turns and every unit pushed out of the solid units and wreck boxes it
// has come too close to. CSlgObject::Update applies the speed law and the movement afterwards.
#include "battle/units/SlgUnit.h"
#include "battle/units/SlgUnitIndex.h"
#include "battle/units/SlgUnitMath.h"

#include "battle/units/SlgOrder.h"
#include "battle/world/SlgGeometry.h"
#include "battle/world/SlgViewMath.h"
#include "battle/world/SlgWorld.h"

#include "Orn3DGrp/CMObjMgr.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

using namespace slgunit;

namespace {

using XMath::Matrix;
using XMath::Vector3;

// The roll beyond which a large ship's roll speed is turned back.
constexpr float kRollLimit = 0.35f * kPi;
// Push strengths of the separation.
constexpr float kPushLarge = 600.0f;
constexpr float kPushSmall = 750.0f;
// Avoidance box scale of the model's box.
constexpr float kBoxScaleLarge = 24.0f;
constexpr float kBoxScaleSmall = 8.0f;

float Component(const Vector3& v, int axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

// The radius of the model's bounding sphere; 0 without a model.
float ModelRadius(const CSlgWorld* world, const Handle<tagModel>& model)
{
    XMath::Sphere sphere;
    if (model.IsNull() || !world->Services().ObjMgr() ||
        world->Services().ObjMgr()->GetBoundarySphere(model, sphere) != 0)
        return 0.0f;
    return sphere.radius;
}

// How deep a local position lies in the box from lower to upper: 1 at the centre, 0 on a face. direction is
// the unit direction from the centre through the position, distance the position's distance from it.
float Depth(const Vector3& lower, const Vector3& upper, const Vector3& centre, const Vector3& direction,
            float distance)
{
    Vector3 first, second;
    float reach = -1.0f;
    if (IntersectRayBox(centre, direction, lower, upper, first, second))
    {
        // The meeting point on the position's side of the centre.
        const float a = Dot(first - centre, direction);
        const float b = Dot(second - centre, direction);
        reach = std::max(a, b);
    }
    else
    {
        // The ray leaves through an edge or a corner, where the face tests find more than two crossings.
        reach = -1.0f;
        for (int axis = 0; axis < 3; ++axis)
        {
            const float d = Component(direction, axis);
            if (std::fabs(d) < SLG_EPSILON)
                continue;
            const float face = Component(d > 0.0f ? upper : lower, axis) - Component(centre, axis);
            const float t = face / d;
            if (t >= 0.0f && (reach < 0.0f || t < reach))
                reach = t;
        }
    }
    if (!(reach > 0.0f))
        return 1.0f;
    return std::clamp((reach - distance) / reach, 0.0f, 1.0f);
}

// The push out of one box, in the box's own space; 0 when the position lies outside it or on its centre.
// Sets inside when the position lies within the box.
Vector3 BoxPush(const Vector3& local, const Vector3& lower, const Vector3& upper, float dt, float factor,
                float strength, int& inside)
{
    const Vector3 lo(std::min(lower.x, upper.x), std::min(lower.y, upper.y), std::min(lower.z, upper.z));
    const Vector3 hi(std::max(lower.x, upper.x), std::max(lower.y, upper.y), std::max(lower.z, upper.z));
    for (int axis = 0; axis < 3; ++axis)
        if (Component(local, axis) < Component(lo, axis) || Component(local, axis) > Component(hi, axis))
            return Vector3();
    inside = 1;
    const Vector3 centre = (lo + hi) * 0.5f;
    const Vector3 offset = local - centre;
    const float distance = offset.Length();
    // On the centre there is no way out to prefer; the push waits for the next frame's position.
    if (distance < SLG_EPSILON)
        return Vector3();
    const Vector3 n = offset * (1.0f / distance);
    const float s = Depth(lo, hi, centre, n, distance);
    return n * (s * s * dt * factor * strength);
}

} // namespace

void CSlgUnit::SetRoute(const XMath::Vector3* points, int count)
{
    if (count < 0 || !points)
        count = 0;
    if (count > SLG_UNIT_PATH_POINTS)
        count = SLG_UNIT_PATH_POINTS;
    if (!m_steering.pPath)
    {
        m_steering.nPathPoints = 0;
        return;
    }
    for (int i = 0; i < count; ++i)
        m_steering.pPath[i] = points[i];
    m_steering.nPathPoints = count;
}

int CSlgUnit::SteerTo(const XMath::Vector3& point, float elapsed, int fast)
{
    if (!(m_behaviour.dwBehaviour & SLGBEH_MOVES))
    {
        m_fAcceleration = 0.0f;
        m_fSpeedCeiling = 0.0f;
        m_fSpeedFloor = 0.0f;
        return 1;
    }

    float floor = m_motion.fCruiseFloor;
    float ceiling = m_motion.fCruiseCeiling;
    float slope = m_motion.fCruiseTurnSlope;
    float intercept = m_motion.fCruiseTurnIntercept;
    if (fast)
    {
        floor = m_motion.fFastFloor;
        ceiling = m_motion.fFastCeiling;
        slope = m_motion.fFastTurnSlope;
        intercept = m_motion.fFastTurnIntercept;
        m_behaviour.dwAlert = (m_behaviour.dwAlert | SLGALERT_FAST) & ~SLGALERT_STEERING;
    }
    else
        m_behaviour.dwAlert = (m_behaviour.dwAlert | SLGALERT_STEERING) & ~SLGALERT_FAST;
    const float maxTurn = (intercept + slope * m_fSpeed) * elapsed;

    const int usedPrev = m_bUsePrevDirection;
    Vector3 d;
    if (usedPrev)
    {
        m_bUsePrevDirection = 0;
        d = Row(m_prevOrientation, 2);
    }
    else
        d = Row(m_orientation, 2);
    d = d.Normalized();

    m_fReplanClock += elapsed;
    if (!m_pWorld->Clock().IsPaused())
    {
        if (m_fReplanClock >= m_steering.fReplanTime)
        {
            m_fReplanClock -= m_steering.fReplanInterval;
            m_pWorld->FindPath(m_position, point, GetHandle());
        }
        else if (m_steering.bReplanRequest)
        {
            m_steering.bReplanRequest = 0;
            m_pWorld->FindPath(m_position, point, GetHandle());
        }
    }

    m_steering.nPathPoints = std::clamp(m_steering.nPathPoints, 0, SLG_UNIT_PATH_POINTS);
    const bool onPath = m_steering.pPath && m_steering.nPathPoints > 0;
    const Vector3 goal = onPath ? m_steering.pPath[0] : point;
    const Vector3 toGoal = goal - m_position;
    // On the goal itself there is no direction to turn to: hold the present one.
    const Vector3 n = toGoal.Length() < SLG_EPSILON ? d : toGoal.Normalized();

    float turn = 0.0f;
    if (std::fabs(elapsed) > SLG_EPSILON)
    {
        float a = std::acos(std::clamp(Dot(n, d), -1.0f, 1.0f));
        if (a < SLG_EPSILON)
            a = 0.0f;
        const float needed = a * elapsed;
        m_fSpeedCeiling = ceiling;
        m_fSpeedFloor = floor;
        if (needed < maxTurn * 2.0f / 3.0f)
        {
            m_fAcceleration = m_motion.fAccelerationValue;
            turn = needed;
        }
        else if (needed < maxTurn)
        {
            m_fAcceleration = 0.0f;
            turn = needed;
        }
        else
        {
            m_fAcceleration = -m_motion.fAccelerationValue;
            turn = maxTurn;
        }
    }
    if (SlgIsPlayerCode(m_identity.nUnitCode) && m_gauges.nEnergy == 0)
        m_fAcceleration = -m_motion.fAccelerationValue;

    Matrix rotation;
    TurnTowards(rotation, d, n, turn, 1, 0);
    m_orientation = Multiply(usedPrev ? m_prevOrientation : m_orientation, rotation);

    if (SlgIsLargeShipClass(m_identity.nClass))
    {
        const float r20 = rotation._31;
        const float r22 = rotation._33;
        m_steering.fRollTarget = 0.0f;
        if (std::fabs(r22) > SLG_EPSILON)
        {
            const float lean = std::atan(r20 / r22);
            if (std::fabs(lean) > SLG_EPSILON)
                m_steering.fRollTarget = lean * 100.0f;
        }
    }

    UpdateBank(0, elapsed, m_orientation);
    Separate(elapsed, fast);

    if (!SegmentHitsSphere(m_prevPosition, m_position, goal, m_fSpeed * 0.5f))
        return 0;
    if (onPath)
    {
        for (int i = 1; i < m_steering.nPathPoints; ++i)
            m_steering.pPath[i - 1] = m_steering.pPath[i];
        --m_steering.nPathPoints;
        m_steering.pPath[m_steering.nPathPoints] = Vector3();
        return 0;
    }
    return 1;
}

void CSlgUnit::CruiseAhead(float elapsed)
{
    if (!(m_behaviour.dwBehaviour & SLGBEH_MOVES))
    {
        m_fAcceleration = 0.0f;
        m_fSpeedCeiling = 0.0f;
        m_fSpeedFloor = 0.0f;
        return;
    }
    m_fSpeedCeiling = m_motion.fCruiseCeiling;
    m_fSpeedFloor = m_motion.fCruiseFloor;
    m_behaviour.dwAlert = (m_behaviour.dwAlert | SLGALERT_STEERING) & ~SLGALERT_FAST;
    m_fAcceleration = m_motion.fAccelerationValue;
    if (m_steering.pPath)
        for (int i = 0; i < SLG_UNIT_PATH_POINTS; ++i)
            m_steering.pPath[i] = Vector3();
    m_steering.nPathPoints = 0;
    m_steering.fRollTarget = 0.0f;
    UpdateBank(1, elapsed, m_orientation);
    Separate(elapsed, 0);
}

void CSlgUnit::Brake(float elapsed)
{
    m_fAcceleration = -m_motion.fAccelerationValue;
    m_fSpeedCeiling = m_motion.fCruiseCeiling;
    m_fSpeedFloor = 0.0f;
    m_behaviour.dwAlert &= ~(SLGALERT_STEERING | SLGALERT_FAST);
    if (m_steering.pPath)
        for (int i = 0; i < SLG_UNIT_PATH_POINTS; ++i)
            m_steering.pPath[i] = Vector3();
    m_steering.nPathPoints = 0;
    m_steering.fRollTarget = 0.0f;
    UpdateBank(1, elapsed, m_orientation);
    Separate(elapsed, 0);
}

void CSlgUnit::UpdateBank(int level, float elapsed, XMath::Matrix& matrix)
{
    if (SlgIsLargeShipClass(m_identity.nClass))
    {
        if (std::fabs(m_steering.fRoll - m_steering.fRollTarget) > SLG_EPSILON)
        {
            m_fRollSpeed += m_steering.fRollTarget * 0.5f > m_steering.fRoll ? elapsed : -elapsed;
            const float step = m_fRollSpeed * elapsed;
            const float previous = m_steering.fRoll;
            m_steering.fRoll = previous + step;
            if (std::fabs(m_steering.fRoll) > kRollLimit)
                m_fRollSpeed -= step * 10.0f;
            // Each swing through level loses half its speed, so the roll settles instead of rocking on.
            if ((previous < 0.0f && m_steering.fRoll > 0.0f) || (previous > 0.0f && m_steering.fRoll < 0.0f))
            {
                m_fRollSpeed *= 0.5f;
                if (std::fabs(m_fRollSpeed) < 0.1f)
                {
                    m_fRollSpeed = 0.0f;
                    m_steering.fRoll = 0.0f;
                }
            }
        }
        const D3DXVECTOR3 axis(0.0f, 0.0f, -1.0f);
        D3DXMatrixRotationAxis(&m_steering.modelOffset, &axis, m_steering.fRoll);
    }

    if (level && !m_life.bExplosionArmed)
    {
        Matrix rotation;
        TurnTowards(rotation, Row(matrix, 1), Vector3(0.0f, 1.0f, 0.0f),
                    elapsed * m_motion.fCruiseCeilingTurn * 2.0f, 1, 1);
        matrix = Multiply(matrix, rotation);
    }
}

float CSlgUnit::LookUpFarSquared()
{
    const CSlgWorld* world = m_pWorld;
    float far = -1.0f;
    XMath::Box box;
    if (!m_hModel.IsNull() && world->Services().ObjMgr() &&
        world->Services().ObjMgr()->GetBoundaryBox(m_hModel, box) == 0)
    {
        const Vector3 extent(std::max(std::fabs(box.min.x), std::fabs(box.max.x)),
                             std::max(std::fabs(box.min.y), std::fabs(box.max.y)),
                             std::max(std::fabs(box.min.z), std::fabs(box.max.z)));
        const float reach = extent.x * extent.x + extent.y * extent.y + extent.z * extent.z;
        // The rigid world matrix keeps lengths, so a position inside the avoidance box lies within its
        // half-diagonal of the centre; twice that leaves room for rounding and a drifted orientation.
        const float scale = SlgIsLargeShipClass(m_identity.nClass) ? kBoxScaleLarge : kBoxScaleSmall;
        far = 4.0f * scale * scale * reach;
    }
    m_fFarSquared = far;
    m_nFarFrame = world->m_nFrame;
    m_hFarModel = m_hModel;
    m_nFarClass = m_identity.nClass;
    m_bFarKnown = 1;
    return far;
}

void CSlgUnit::Separate(float elapsed, int fast)
{
    (void)fast;
    CSlgWorld* world = m_pWorld;
    Vector3 push;
    const float radius = ModelRadius(world, m_hModel);
    const bool large = SlgIsLargeShipClass(m_identity.nClass);

    if (radius > 0.0f)
    {
        const uint32_t frame = world->m_nFrame;
        const Vector3 here = m_position;
        // Pushes add up in list order, whichever way the others are found.
        auto meet = [&](CSlgUnit* other) {
            if (other == this)
                return;
            // Far pairs go first, before any lookup or further test. A distance that is not finite takes the
            // full test.
            if (const float far = other->FarSquared(frame); far >= 0.0f)
            {
                const float dx = here.x - other->m_position.x;
                const float dy = here.y - other->m_position.y;
                const float dz = here.z - other->m_position.z;
                const float distance = dx * dx + dy * dy + dz * dz;
                if (distance > far && distance <= FLT_MAX)
                    return;
            }
            if (!(other->m_fLifeClock > 0.0f) || !(other->Behaviour().dwBehaviour & SLGBEH_SOLID))
                return;
            const SlgHandle& handle = other->GetHandle();
            if (m_orders.nLastOrder == SLGORDER_SUPPLY && handle == world->m_hPlayerUnits[0])
                return;
            if (m_orders.nLastOrder == SLGORDER_REPAIR && m_orders.pOrder &&
                m_orders.pOrder->IsTarget(handle))
                return;
            if (other->m_hModel.IsNull())
                return;
            const float otherRadius = ModelRadius(world, other->m_hModel);
            XMath::Box box;
            // A model without size has no box to leave, and would make the size factor divide by zero.
            if (!(otherRadius > 0.0f) ||
                world->Services().ObjMgr()->GetBoundaryBox(other->m_hModel, box) != 0)
                return;

            const bool otherLarge = SlgIsLargeShipClass(other->Identity().nClass);
            const float scale = otherLarge ? kBoxScaleLarge : kBoxScaleSmall;
            const Vector3 extent(std::max(std::fabs(box.min.x), std::fabs(box.max.x)) * scale,
                                 std::max(std::fabs(box.min.y), std::fabs(box.max.y)) * scale,
                                 std::max(std::fabs(box.min.z), std::fabs(box.max.z)) * scale);
            const Matrix toWorld = other->GetWorldMatrix();
            Matrix toLocal;
            InvertRigidMatrix(toLocal, toWorld);
            const Vector3 local = TransformPoint(m_position, toLocal);

            float factor;
            if (otherLarge && !large)
                factor = 0.0f;
            else if (large && !otherLarge)
                factor = 1.0f;
            else
                factor = std::min(radius / otherRadius, otherRadius / radius);
            const float strength = (large || otherLarge) ? kPushLarge : kPushSmall;

            int inside = 0;
            const Vector3 p = BoxPush(local, -extent, extent, elapsed, factor, strength, inside);
            if (!inside)
                return;
            push += TransformDirection(p, toWorld);
            m_bUsePrevDirection = 1;
        };
        CSlgUnitIndex* index = CSlgUnitIndex::Of(world);
        if (const std::vector<CSlgUnit*>* near = index ? index->Neighbours(here) : nullptr)
            for (CSlgUnit* other : *near)
                meet(other);
        else
            for (CSlgEntity* e : world->UnitsWide())
                if (CSlgUnit* other = e->AsUnit())
                    meet(other);

        for (const SlgTimedBox& wreck : world->m_timedBoxes)
        {
            const float size = wreck.fLife;
            if (!(size > 0.0f))
                continue;
            Matrix toLocal;
            InvertRigidMatrix(toLocal, wreck.world);
            const Vector3 local = TransformPoint(m_position, toLocal);
            const float factor = std::min(radius / size, size / radius);
            int inside = 0;
            const Vector3 p = BoxPush(local, wreck.lower, wreck.upper, elapsed, factor,
                                      large ? kPushLarge : kPushSmall, inside);
            if (!inside)
                continue;
            push += TransformDirection(p, wreck.world);
            m_bUsePrevDirection = 1;
        }
    }

    const float cap = m_motion.fCruiseCeiling * elapsed;
    const float length = push.Length();
    if (cap > 0.0f && length > cap)
        push *= cap / length;
    m_position += push;

    if (SlgBanksAlongPath(m_identity.nClass) && m_bUsePrevDirection)
    {
        // Turn along the track of the last 1.28 s: the slot the history writes next holds its oldest sample.
        if (!m_steering.pHistory)
            return;
        const Vector3 track = m_position - m_steering.pHistory[m_nHistoryIndex & (SLG_UNIT_HISTORY - 1)];
        if (track.Length() < SLG_EPSILON)
            return;
        float rate;
        if (large)
            rate = (m_fSpeed * m_motion.fCruiseTurnSlope / 16.0f + m_motion.fCruiseTurnIntercept) * elapsed *
                   4.0f;
        else
        {
            rate = (m_fSpeed * m_motion.fCruiseTurnSlope + m_motion.fCruiseTurnIntercept) * elapsed;
            if (SlgIsFighterClass(m_identity.nClass))
                rate *= 0.5f;
        }
        Matrix rotation;
        TurnTowards(rotation, GetForward(), track.Normalized(), rate, 0, 0);
        m_orientation = Multiply(m_orientation, rotation);
    }
    else
        m_prevOrientation = m_orientation;
}
