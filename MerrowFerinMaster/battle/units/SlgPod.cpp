/*
 * Drives a CSlgUnit1003's companion object each frame, in either its pod role or its bit role.
 * Update first checks that the owner still lives, then dispatches on m_nPhase to one phase
 * routine, which steers, moves and may switch to another phase. Pods move among formation, rally
 * and attack according to the owner's m_nCommands slot for their index, and write the phase they
 * enter into m_nStatus. Bits pass through launch wait, outbound, attack and return in that order.
 * A bit holds the owner's mount kFirstBitMount + index from OnCreated until StartReturn or
 * destruction, and SyncOwnerFrame copies the bit's place into the owner's model frame so that
 * mount fires from the bit.
 */
#include "battle/units/SlgPod.h"

#include "battle/units/SlgUnit1003.h"
#include "battle/units/SlgUnitMath.h"
#include "battle/units/SlgWeaponMount.h"
#include "battle/world/SlgRandomTable.h"
#include "battle/world/SlgViewMath.h"
#include "battle/world/SlgWorld.h"
#include "battle/world/load/SlgParams.h"

#include "Orn3DGrp/CEffect.h"
#include "Orn3DGrp/CMObj.h"
#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMScene.h"

#include <algorithm>
#include <cmath>

using namespace slgunit;
using XMath::Matrix;
using XMath::Vector3;

namespace {

// kHoverPeriod is the interval between new formation offsets and kOrbitPeriod the interval between
// new orbit points. Setting the phase clock to kOrbitRepick (2.01) makes the next PickOrbitPoint
// pick at once and leaves 1.01 after its subtraction, so the call after that picks again.
// kOrbitNear is the distance at which an orbit point counts as reached, and at which a pod starts
// slowing toward its hover point.
constexpr float kTwoPi = 2.0f * kPi;
constexpr float kHoverPeriod = 2.0f;
constexpr float kOrbitPeriod = 1.0f;
constexpr float kOrbitRepick = 2.01f;
constexpr float kOrbitNear = 100.0f;
// A returning bit that comes within this distance of its launch frame dies.
constexpr float kHomeReached = 8.0f;

// Formation places of the three pods, in the owner's axes.
const Vector3 kHoverBase[CSlgUnit1003::kPods] = {
    Vector3(-50.0f, 25.0f, 100.0f), Vector3(50.0f, 25.0f, 100.0f), Vector3(0.0f, -56.0f, 100.0f)};

// A null world gives null parameters; every caller tests the result before reading a field.
const CSlgParams* Params(const CSlgWorld* world)
{
    return world ? world->Services().Params() : nullptr;
}

// Yields 0 without parameters; BitOutbound treats a zero speed specially.
float RallySpeed(const CSlgWorld* world)
{
    const CSlgParams* p = Params(world);
    return p ? p->m_f310 : 0.0f;
}

// A draw of the world's table, 1 to 256.
int RandomDraw(CSlgWorld* world)
{
    // Without a world or random table it yields 128. In the formulas of the form 0.5 - r/256 that
    // gives exactly 0, so the random offsets vanish.
    return world && world->m_pRandom ? world->m_pRandom->Draw() : 128;
}

// Null when the handle resolves to nothing, to a non-CSlgObject, or to a dead object.
CSlgObject* LiveObject(const CSlgWorld* world, const SlgHandle& handle)
{
    CSlgObject* object = world ? dynamic_cast<CSlgObject*>(world->Lookup(handle)) : nullptr;
    return object && !object->IsDead() ? object : nullptr;
}

// Expects a non-null world. Yields 0 when there is no model manager, the model is hidden, or
// GetBoundarySphere reports failure with a nonzero return; callers must cope with a zero radius.
float Radius(const CSlgWorld* world, const CSlgObject& object)
{
    XMath::Sphere sphere;
    if (!world->Services().ObjMgr() || !object.m_bModelShown ||
        world->Services().ObjMgr()->GetBoundarySphere(object.m_hModel, sphere) != 0)
        return 0.0f;
    return sphere.radius;
}

// v made unit length, or fallback when v is too short to have a direction.
Vector3 DirectionOr(const Vector3& v, const Vector3& fallback)
{
    const float length = v.Length();
    return length > SLG_EPSILON ? v * (1.0f / length) : fallback;
}

// Never overshoots: a step at least as long as the remaining distance lands exactly on the goal.
// For example, from 0 toward 10, a step of 4 gives 4 and a step of 12 gives 10.
void MoveToward(Vector3& point, const Vector3& goal, float step)
{
    const Vector3 d = goal - point;
    const float length = d.Length();
    if (step >= length || length < SLG_EPSILON)
        point = goal;
    else
        point += d * (step / length);
}

// The turn a fast mover may make in a step: none at or above its ceiling.
float TurnLimit(float elapsed, float speed, float ceiling)
{
    // A ceiling near zero gives no turn, which also avoids dividing by it. Example: with elapsed
    // 0.1, speed 150 and ceiling 300, the limit is 2π·0.1·0.5 ≈ 0.314 rad; at speed 300 or more it
    // is 0.
    if (ceiling <= SLG_EPSILON)
        return 0.0f;
    return std::max(0.0f, kTwoPi * elapsed * (1.0f - speed / ceiling));
}

} // namespace

// Pod constructor. It starts at the owner's pose and heading, reports formation status in the
// owner's slot, and hides its parts until it rallies or attacks.
CSlgShot176::CSlgShot176(CSlgWorld* world, SlgObjectDesc& desc, const SlgHandle& owner, int index)
    : CSlgObject(world, desc, 0), m_hOwner(owner), m_nIndex(index)
{
    m_fSpeedFactor = 1.0f;
    m_hoverOffset = Vector3();
    // Staggers the three pods' offset re-picks. The clocks start at 0, 1/3 and 2/3, so the first
    // new offsets come after about 2, 1.67 and 1.33 seconds; until then the hover offset is zero.
    m_fPhaseClock = static_cast<float>(index) / 3.0f;
    if (CSlgUnit1003* o = Owner())
    {
        m_heading = o->GetForward();
        m_orientation = o->m_orientation;
        m_position = o->m_position;
        m_prevPosition = m_position;
        if (index >= 0 && index < kSlgPodSlots)
            o->m_nStatus[index] = SLGPOD_FORMATION;
    }
    FadeOutParts();
    m_fAttackClock = 0.0f;
    m_nPhase = kPhaseFormation;
}

// Bit constructor. The bit waits in kPhaseLaunchWait, and BitLaunchWait releases it once
// m_fLifeClock is above 0.
CSlgShot176::CSlgShot176(CSlgWorld* world, SlgObjectDesc& desc, const SlgHandle& owner, uint32_t launchFrame,
                         const SlgHandle& target, float startTime, int index)
    : CSlgObject(world, desc, 1), m_hOwner(owner), m_nIndex(index), m_bBit(1), m_dwLaunchFrame(launchFrame),
      m_hTarget(target)
{
    m_ownRally = m_position;
    m_fSpeedFactor = 1.0f;
    if (CSlgUnit1003* o = Owner())
    {
        m_heading = o->GetForward();
        m_orientation = o->m_orientation;
        m_position = o->m_position;
        m_prevPosition = m_position;
    }
    m_fPhaseClock = 0.0f;
    m_fLifeClock = startTime;
    FadeOutParts();
    m_nPhase = kPhaseLaunchWait;
}

// The mount flag is cleared by Update when the owner is gone, so this only restores a mount while
// the bit still holds one.
CSlgShot176::~CSlgShot176()
{
    ReleaseMount();
}

// The mount is switched to this bit's target only when the index is within kMaxBits and the bit
// already has a handle. m_hBitHolders records which bit owns the slot, so ReleaseMount can check
// it.
void CSlgShot176::OnCreated()
{
    CSlgObject::OnCreated();
    // Only a registered bit takes its mount, so a refused one never leaves it held.
    CSlgUnit1003* o = m_bBit ? Owner() : nullptr;
    if (!o || m_nIndex < 0 || m_nIndex >= CSlgUnit1003::kMaxBits || GetHandle().IsNull())
        return;
    o->OverrideWeapon(CSlgUnit1003::kFirstBitMount + m_nIndex, m_hTarget);
    o->m_hBitHolders[m_nIndex] = GetHandle();
    m_bHoldsMount = 1;
}

// Null once the owner is dead. Every phase routine relies on Update having tested this at the
// start of the frame.
CSlgUnit1003* CSlgShot176::Owner() const
{
    CSlgUnit1003* o = m_pWorld ? dynamic_cast<CSlgUnit1003*>(m_pWorld->Lookup(m_hOwner)) : nullptr;
    return o && !o->IsDead() ? o : nullptr;
}

// Clearing the flag first makes a second call a no-op. The weapon is restored only while the owner
// still names this bit as the holder, so a newer bit that has taken the slot keeps it.
void CSlgShot176::ReleaseMount()
{
    if (!m_bHoldsMount)
        return;
    m_bHoldsMount = 0;
    CSlgUnit1003* o = Owner();
    if (!o || m_nIndex < 0 || m_nIndex >= CSlgUnit1003::kMaxBits ||
        !(o->m_hBitHolders[m_nIndex] == GetHandle()))
        return;
    o->RestoreWeapon(CSlgUnit1003::kFirstBitMount + m_nIndex);
    o->m_hBitHolders[m_nIndex] = SLG_NULL_HANDLE;
}

// A missing owner ends the companion: the death effect plays at its place, and the mount flag is
// dropped without a restore, because there is no owner left to restore it on.
void CSlgShot176::Update(float elapsed)
{
    if (!Owner())
    {
        const CSlgParams* p = Params(m_pWorld);
        if (p)
            StartEffect(m_pWorld, p->m_n355, SlgPlacedMatrix(m_orientation, m_position));
        m_bHoldsMount = 0;
        SetDead(1);
        return;
    }
    // The clock advances before dispatch; phase routines that switch phase reset it afterwards.
    m_fPhaseClock += elapsed;
    switch (m_nPhase)
    {
    case kPhaseFormation:
        PodFormation(elapsed);
        break;
    case kPhaseRally:
        PodRally(elapsed);
        break;
    case kPhaseAttack:
        PodAttack(elapsed);
        break;
    case kPhaseLaunchWait:
        BitLaunchWait(elapsed);
        break;
    case kPhaseOutbound:
        BitOutbound(elapsed);
        break;
    case kPhaseBitAttack:
        BitAttack(elapsed);
        break;
    case kPhaseReturn:
        BitReturn(elapsed);
        break;
    default:
        break;
    }
    // The base update runs after the phase logic has set speed, heading and orientation for this
    // frame.
    CSlgObject::Update(elapsed);
}

void CSlgShot176::PlaceModel(float elapsed)
{
    CMObjMgr* models = m_pWorld ? m_pWorld->Services().ObjMgr() : nullptr;
    if (!models || !m_bModelShown)
        return;
    models->SetWorldMatrix(m_hModel, SlgPlacedMatrix(m_orientation, m_position));
    models->UpdateMotion(m_hModel, elapsed);
    models->UpdateEffect(m_hModel, elapsed);
    models->Update(m_hModel);
}

// The speed law works as follows. Below the floor the speed rises by acceleration·elapsed, and
// above the ceiling it falls. Inside the band, a turn of more than π/16 this frame brakes toward
// the floor; otherwise the speed grows toward the ceiling. Example: with acceleration 20 and
// elapsed 0.1 the step is 2, so a speed of 100 inside a 5–300 band that turns 0.3 rad becomes 98.
void CSlgShot176::FlyToward(const Vector3& direction, float elapsed, float turnLimit)
{
    Matrix q;
    float a = 0.0f;
    // No direction to turn to: the heading stays.
    if (direction.Length() > SLG_EPSILON)
        a = TurnTowards(q, m_heading, direction, std::max(0.0f, turnLimit), 0, 0);
    const float step = m_fAcceleration * elapsed;
    if (m_fSpeed < m_fSpeedFloor)
        m_fSpeed += step;
    else if (m_fSpeed > m_fSpeedCeiling)
        m_fSpeed -= step;
    else if (a > kPi / 16.0f)
        m_fSpeed = std::max(m_fSpeed - step, m_fSpeedFloor);
    else
        m_fSpeed = std::min(m_fSpeed + step, m_fSpeedCeiling);
    // The heading is renormalised after the turn and keeps its old value if the result
    // degenerates.
    m_heading = DirectionOr(TransformDirection(m_heading, q), m_heading);
    m_position += m_heading * (m_fSpeed * elapsed);
}

// Changes only orientation and acceleration, not m_heading or speed. The rally speed is read from
// the parameters.
void CSlgShot176::SteerAlong(const Vector3& direction, float elapsed)
{
    const CSlgParams* p = Params(m_pWorld);
    const float length = direction.Length();
    // At the point itself there is nowhere to turn: the orientation and the acceleration stay.
    if (!p || length < SLG_EPSILON)
        return;
    const Vector3 d = direction * (1.0f / length);
    const Vector3 forward = GetForward();
    const float a = ClampedAcos(forward.Dot(d));
    const float speed = p->m_f310;
    // Below the first angle band it accelerates at twice the rally speed, at or above the second
    // it brakes, and between the two it keeps the previous acceleration.
    if (a <= p->m_f311[0])
        m_fAcceleration = 2.0f * speed;
    else if (a >= p->m_f311[1])
        m_fAcceleration = -2.0f * speed;
    const float turn = p->m_f311[2] * elapsed;
    D3DXQUATERNION q;
    // If the remaining angle fits within this frame's turn, the full arc is taken; otherwise it
    // rotates by exactly the turn about the cross axis.
    if (a <= turn)
        RotationArc(q, forward, d, 1);
    else
    {
        Vector3 axis = forward.Cross(d);
        // Straight away from the point: any turn out of the line will do.
        if (axis.Length() < SLG_EPSILON)
            axis = Row(m_orientation, 1);
        axis = DirectionOr(axis, Vector3(0.0f, 1.0f, 0.0f));
        D3DXQuaternionRotationAxis(&q, &axis, turn);
    }
    Matrix rotation;
    D3DXMatrixRotationQuaternion(&rotation, &q);
    m_orientation = Multiply(m_orientation, rotation);
}

// Sets the speed band from half to twice the rally speed, so a rally speed of 200 gives a floor of
// 100 and a ceiling of 400.
int CSlgShot176::SteerToRally(float elapsed)
{
    CSlgUnit1003* o = Owner();
    if (!o || !LiveObject(m_pWorld, o->GetAttackTarget()))
        return 0;
    const float speed = RallySpeed(m_pWorld);
    m_fSpeedCeiling = 2.0f * speed;
    m_fSpeedFloor = 0.5f * speed;
    SteerAlong(o->m_rallyPoint - m_position, elapsed);
    return 1;
}

// Picks nothing until more than a second has built up, then consumes one second. Each of the three
// direction draws maps to −0.5…0.496. With all three at 128 the vector is zero and the direction
// falls back to +z.
void CSlgShot176::PickOrbitPoint(const SlgHandle& target)
{
    if (m_fPhaseClock <= kOrbitPeriod)
        return;
    m_fPhaseClock -= kOrbitPeriod;
    const float r1 = static_cast<float>(RandomDraw(m_pWorld));
    const float r2 = static_cast<float>(RandomDraw(m_pWorld));
    const float r3 = static_cast<float>(RandomDraw(m_pWorld));
    const Vector3 v = DirectionOr(Vector3(0.5f - r1 / 256.0f, 0.5f - r2 / 256.0f, 0.5f - r3 / 256.0f),
                                  Vector3(0.0f, 0.0f, 1.0f));
    const CSlgObject* t = LiveObject(m_pWorld, target);
    // The distance is radius·(4 + r4/128), which lies between 4.008 and 6 radii. For example, a
    // radius of 50 with r4 = 128 gives 250. A dead or missing target uses a radius of 1000.
    const float r = t ? Radius(m_pWorld, *t) : 1000.0f;
    const float r4 = static_cast<float>(RandomDraw(m_pWorld));
    m_workPoint = v * (r * (4.0f + r4 / 128.0f));
}

// The steering blends a pull toward the orbit point, u·k, with a push away from the target,
// e·r4²/d². With r4 = 200 the push weighs 4 at distance 100 and 0.25 at distance 400, so the push
// dominates close in. The speed band runs from 5 to the rally speed, and the turn may reach 2π per
// second.
int CSlgShot176::Orbit(float elapsed, const SlgHandle& target)
{
    const CSlgObject* t = LiveObject(m_pWorld, target);
    if (!Owner() || !t)
        return 0;
    const Vector3 tp = t->m_position;
    // Reaching the orbit point forces a fresh pick in this same call.
    if ((tp + m_workPoint - m_position).Length() < kOrbitNear)
        m_fPhaseClock = kOrbitRepick;
    PickOrbitPoint(target);

    // A target without a model still gets a ring of some size to circle at.
    const float r4 = std::max(4.0f * Radius(m_pWorld, *t), 1.0f);
    const Vector3 x = tp + m_workPoint;
    const float l = (x - m_position).Length();
    const Vector3 u = DirectionOr(x - m_position, m_heading);
    const float r = static_cast<float>(RandomDraw(m_pWorld));
    const float k = (1.0f + r / 512.0f) * l / r4;
    const float d = std::max((m_position - tp).Length(), 1.0f);
    const Vector3 e = DirectionOr(m_position - tp, -m_heading);
    const Vector3 w = DirectionOr(u * k + e * (r4 * r4 / (d * d)), m_heading);

    const float speed = RallySpeed(m_pWorld);
    m_fAcceleration = 2.0f * speed;
    m_fSpeedFloor = 5.0f;
    m_fSpeedCeiling = speed;
    FlyToward(w, elapsed, kTwoPi * elapsed);
    return 1;
}

// Post-multiplies so that forward turns by at most maxAngle; a zero direction leaves the
// orientation as it is.
void CSlgShot176::Face(const Vector3& direction, float maxAngle, int normalised)
{
    if (direction.Length() < SLG_EPSILON)
        return;
    Matrix q;
    TurnTowards(q, GetForward(), direction, maxAngle, normalised, 0);
    m_orientation = Multiply(m_orientation, q);
}

// Writes the bit's placed matrix into the owner's frame as a local matrix, relative to the owner's
// world matrix (bit placement × inverse owner world). It skips when the frame is unknown or the
// owner's world matrix cannot be read.
void CSlgShot176::SyncOwnerFrame()
{
    CSlgUnit1003* o = Owner();
    CMObjMgr* models = m_pWorld ? m_pWorld->Services().ObjMgr() : nullptr;
    if (!o || !models || !o->m_bModelShown || m_nIndex < 0 || m_nIndex >= CSlgUnit1003::kMaxBits)
        return;
    const uint32_t frame = o->m_dwBitFrames[m_nIndex];
    Matrix world;
    if (frame == kMObjNotFound || models->GetWorldMatrix(o->m_hModel, world) != 0)
        return;
    Matrix inverse;
    InvertRigidMatrix(inverse, world);
    models->SetFrameLocalMatrix(o->m_hModel, frame,
                                Multiply(SlgPlacedMatrix(m_orientation, m_position), inverse));
}

// Tries the owner's launch-frame world matrix, then the owner's own pose, and finally the bit's
// own pose once the owner is gone.
XMath::Matrix CSlgShot176::LaunchMatrix() const
{
    const CSlgUnit1003* o = Owner();
    if (!o)
        return SlgPlacedMatrix(m_orientation, m_position);
    Matrix m;
    CMObjMgr* models = m_pWorld->Services().ObjMgr();
    if (m_dwLaunchFrame != kMObjNotFound && models && o->m_bModelShown &&
        models->GetFrameWorldMatrix(o->m_hModel, m_dwLaunchFrame, m) != kMObjNotFound)
        return m;
    return SlgPlacedMatrix(o->m_orientation, o->m_position);
}

// m_bModelInScene keeps the model from being added to the scene twice. The model matrix is pushed
// at once so it does not show for a frame at a stale place.
void CSlgShot176::EnterScene()
{
    CSlgWorld* w = m_pWorld;
    if (!w || !w->Services().Scene() || !m_bModelShown || m_bModelInScene)
        return;
    // A bit with a start time still ahead was kept out of the scene at creation; it shows once it leaves.
    w->Services().Scene()->AddObj(m_hModel, w->m_bFogFade[0], w->m_fFade[0][0], w->m_fFade[0][1],
                                  w->m_fFade[0][2]);
    m_bModelInScene = 1;
    if (w->Services().ObjMgr())
    {
        w->Services().ObjMgr()->SetWorldMatrix(m_hModel, SlgPlacedMatrix(m_orientation, m_position));
        w->Services().ObjMgr()->Update(m_hModel);
    }
}

// --- Pods ---

void CSlgShot176::PodFormation(float elapsed)
{
    // Update has already checked that the owner exists. Clamping the index to 0–2 keeps kHoverBase
    // and the command and status arrays in range.
    CSlgUnit1003* o = Owner();
    const int i = std::clamp(m_nIndex, 0, CSlgUnit1003::kPods - 1);
    // Every two seconds a new offset is drawn, the base ±12 (draw·0.09375 − 12 spans −11.9 to 12).
    // It is turned into world axes by the owner's orientation at that moment, so it does not
    // follow the owner's turns until the next pick. The speed factor drawn here spans 1.002 to
    // 1.5.
    if (m_fPhaseClock > kHoverPeriod)
    {
        m_fPhaseClock -= kHoverPeriod;
        Vector3 offset = kHoverBase[i];
        offset.x += static_cast<float>(RandomDraw(m_pWorld)) * 0.09375f - 12.0f;
        offset.y += static_cast<float>(RandomDraw(m_pWorld)) * 0.09375f - 12.0f;
        offset.z += static_cast<float>(RandomDraw(m_pWorld)) * 0.09375f - 12.0f;
        m_hoverOffset = TransformDirection(offset, o->m_orientation);
        m_fSpeedFactor = 1.0f + static_cast<float>(RandomDraw(m_pWorld)) / 512.0f;
    }
    // The hover point leads the owner by twice its travel this frame.
    const Vector3 hover = o->m_position + m_hoverOffset + o->GetForward() * (2.0f * o->m_fSpeed * elapsed);
    // Acceleration and ceiling have floors of 20 and 300. Within 100 units the ceiling scales with
    // distance: at 50 units a ceiling of 300 becomes 150, and at 2 units it becomes 6, which is
    // raised to 10.
    float acceleration = std::max(4.0f * o->m_fAcceleration, 20.0f);
    float ceiling = std::max(1.2f * o->m_fSpeedCeiling, 300.0f);
    const float w = (hover - m_position).Length();
    if (w < kOrbitNear)
        ceiling = std::max(0.01f * w * ceiling, 10.0f);
    // Acceleration grows with distance: at 100 units, with factor 1 and acceleration 20, it is 80.
    m_fAcceleration = w * 0.04f * m_fSpeedFactor * acceleration;
    m_fSpeedCeiling = ceiling;
    m_fSpeedFloor = 5.0f;
    FlyToward(DirectionOr(hover - m_position, m_heading), elapsed, TurnLimit(elapsed, m_fSpeed, ceiling));

    const CSlgObject* t = LiveObject(m_pWorld, o->GetAttackTarget());
    const Vector3 facing = t ? DirectionOr(t->m_position - m_position, o->GetForward()) : o->GetForward();
    Face(facing, kPi * elapsed / 2.0f, 1);

    // On rally the pod takes the owner's speed, becomes movable and shows its parts; on attack it
    // only shows its parts and switches.
    const SlgPodOrder command = o->m_nCommands[i];
    if (command == SLGPOD_RALLY)
    {
        o->m_nStatus[i] = SLGPOD_RALLY;
        m_fSpeed = o->m_fSpeed;
        m_bMovable = 1;
        m_nPhase = kPhaseRally;
        m_fPhaseClock = 0.0f;
        ShowParts();
    }
    else if (command == SLGPOD_ATTACK)
    {
        o->m_nStatus[i] = SLGPOD_ATTACK;
        m_nPhase = kPhaseAttack;
        m_fPhaseClock = 0.0f;
        ShowParts();
    }
}

void CSlgShot176::PodRally(float elapsed)
{
    CSlgUnit1003* o = Owner();
    const int i = std::clamp(m_nIndex, 0, CSlgUnit1003::kPods - 1);
    // The return value is not used: with no attack target this frame the pod does not steer but
    // still reads its command.
    SteerToRally(elapsed);
    const SlgPodOrder command = o->m_nCommands[i];
    if (command == SLGPOD_ATTACK)
    {
        o->m_nStatus[i] = SLGPOD_ATTACK;
        m_nPhase = kPhaseAttack;
        m_bMovable = 0;
        // Setting the clock to kOrbitRepick makes the first attack frame pick an orbit point at
        // once.
        m_fPhaseClock = kOrbitRepick;
    }
    else if (command == SLGPOD_FORMATION)
    {
        o->m_nStatus[i] = SLGPOD_FORMATION;
        m_fPhaseClock = 0.0f;
        m_nPhase = kPhaseFormation;
        FadeOutParts();
        m_bMovable = 0;
    }
}

void CSlgShot176::PodAttack(float elapsed)
{
    CSlgUnit1003* o = Owner();
    const int i = std::clamp(m_nIndex, 0, CSlgUnit1003::kPods - 1);
    const SlgHandle target = o->GetAttackTarget();
    Orbit(elapsed, target);
    const CSlgObject* t = LiveObject(m_pWorld, target);
    // The turn limit here is a whole 2π per call, so the pod snaps to face its target or the
    // owner's forward.
    Face(t ? DirectionOr(t->m_position - m_position, o->GetForward()) : o->GetForward(), kTwoPi, 0);
    const SlgPodOrder command = o->m_nCommands[i];
    if (command == SLGPOD_RALLY)
    {
        o->m_nStatus[i] = SLGPOD_RALLY;
        m_bMovable = 1;
        m_nPhase = kPhaseRally;
        m_fPhaseClock = 0.0f;
    }
    else if (command == SLGPOD_FORMATION)
    {
        o->m_nStatus[i] = SLGPOD_FORMATION;
        m_nPhase = kPhaseFormation;
        m_fPhaseClock = 0.0f;
        FadeOutParts();
    }
}

// --- Bits ---

void CSlgShot176::StartReturn()
{
    // The mount is released first, so the owner's weapon reverts before the bit flies home.
    ReleaseMount();
    m_fPhaseClock = 0.0f;
    m_nPhase = kPhaseReturn;
    FadeOutParts();
    m_bMovable = 0;
}

void CSlgShot176::BitLaunchWait(float)
{
    // Each waiting frame the bit rides the launch frame; the orientation keeps only its rotation,
    // with the translation row cleared.
    const Matrix launch = LaunchMatrix();
    m_position = Translation(launch);
    m_orientation = launch;
    m_orientation._41 = m_orientation._42 = m_orientation._43 = 0.0f;
    SyncOwnerFrame();
    if (m_fLifeClock <= 0.0f)
        return;
    EnterScene();

    // Two draws, one byte for both angles.
    RandomDraw(m_pWorld);
    const float r = static_cast<float>(RandomDraw(m_pWorld));
    const CSlgParams* p = Params(m_pWorld);
    // The angle a spans roughly ±m_f342 and is applied as both yaw and pitch.
    const float a = (0.5f - r / 256.0f) * 2.0f * (p ? p->m_f342 : 0.0f);
    Matrix turn;
    D3DXMatrixRotationYawPitchRoll(&turn, a, a, 0.0f);
    m_orientation = Multiply(m_orientation, turn);

    // With the target already gone, the bit goes straight to return and starts no launch effects
    // or sound.
    if (!LiveObject(m_pWorld, m_hTarget))
    {
        StartReturn();
        return;
    }
    // The chase point starts at the launch position; BitOutbound moves it toward the target while
    // the bit steers at it.
    m_ownRally = m_position;
    if (p)
    {
        m_hEffectA = StartEffect(m_pWorld, p->m_n303, launch);
        m_hEffectB = StartEffect(m_pWorld, p->m_n308, SlgPlacedMatrix(m_orientation, m_position));
        PlaySound(m_pWorld, p->m_n306, kSoundPositional, ToD3D(m_position), ToD3D(Row(launch, 2)));
    }
    m_nPhase = kPhaseOutbound;
    m_fPhaseClock = 0.0f;
    ShowParts();
}

void CSlgShot176::BitOutbound(float elapsed)
{
    CSlgUnit1003* o = Owner();
    const CSlgObject* t = LiveObject(m_pWorld, m_hTarget);
    if (!o || !t)
    {
        StartReturn();
        return;
    }
    const float radius = Radius(m_pWorld, *t);
    // The switch to attack is tested on the chase point, not on the bit itself: once the point is
    // within the target's radius, the mount fires and the bit begins orbiting.
    if (radius > (m_ownRally - t->m_position).Length())
    {
        o->FireNow(CSlgUnit1003::kFirstBitMount + m_nIndex);
        m_nPhase = kPhaseBitAttack;
        m_fAttackClock = 0.0f;
        m_bMovable = 0;
        m_fPhaseClock = kOrbitRepick;
        return;
    }
    const float speed = RallySpeed(m_pWorld);
    // Without a rally speed the point would never leave the launch frame: it is at the target at once.
    MoveToward(m_ownRally, t->m_position, speed > 0.0f ? 0.5f * speed * elapsed : 1.0e30f);
    m_fSpeedCeiling = 2.0f * speed;
    // Allows a wider speed band than rally, from 0.125 to 2 times the rally speed.
    m_fSpeedFloor = 0.125f * speed;
    SteerAlong(m_ownRally - m_position, elapsed);

    if (m_pWorld->Services().Effect())
    {
        if (!m_hEffectA.IsNull())
            m_pWorld->Services().Effect()->SetWorldMatrix(m_hEffectA, LaunchMatrix());
        if (!m_hEffectB.IsNull())
            m_pWorld->Services().Effect()->SetWorldMatrix(m_hEffectB,
                                                          SlgPlacedMatrix(m_orientation, m_position));
    }
    SyncOwnerFrame();
}

// The attack lasts until the attack clock passes m_f305 or the owner, target or parameters
// disappear; then the trail effect is stopped and the bit returns.
void CSlgShot176::BitAttack(float elapsed)
{
    CSlgUnit1003* o = Owner();
    CSlgUnit* t = LiveUnit(m_pWorld, m_hTarget);
    const CSlgParams* p = Params(m_pWorld);
    m_fAttackClock += elapsed;
    if (!o || !t || !p || m_fAttackClock > p->m_f305)
    {
        StartReturn();
        m_pWorld->Services().StopEffect(m_hEffectB);
        return;
    }
    const int mount = CSlgUnit1003::kFirstBitMount + m_nIndex;
    // The mount is engaged only while the owner has it, for every frame of the attack.
    if (o->HasMount(mount))
        o->Weapons().ppMounts[mount]->Engage(t, elapsed);
    Orbit(elapsed, m_hTarget);
    Face(DirectionOr(t->m_position - m_position, GetForward()), kTwoPi, 0);
    SyncOwnerFrame();
}

void CSlgShot176::BitReturn(float elapsed)
{
    CSlgUnit1003* o = Owner();
    const Vector3 home = Translation(LaunchMatrix());
    m_workPoint = home;
    // Update guarantees the owner. Acceleration is proportional to the distance home, and the
    // speed floor is 15.
    float acceleration = std::max(4.0f * o->m_fAcceleration, 20.0f);
    const float ceiling = std::max(1.2f * o->m_fSpeedCeiling, 300.0f);
    const float e = (m_position - home).Length();
    acceleration = e * 0.04f * m_fSpeedFactor * acceleration;
    m_fAcceleration = acceleration;
    m_fSpeedCeiling = ceiling;
    m_fSpeedFloor = 15.0f;
    FlyToward(DirectionOr(home - m_position, m_heading), elapsed, TurnLimit(elapsed, m_fSpeed, ceiling));
    Face(DirectionOr(o->m_position - m_position, GetForward()), kPi * elapsed / 2.0f, 1);
    // Once within kHomeReached the bit dies with a sound. SyncOwnerFrame still runs for this last
    // frame.
    if (e < kHomeReached)
    {
        SetDead(1);
        if (const CSlgParams* p = Params(m_pWorld))
            PlaySound(m_pWorld, p->m_n307, kSoundPositional, ToD3D(m_position), ToD3D(GetForward()));
    }
    SyncOwnerFrame();
}
