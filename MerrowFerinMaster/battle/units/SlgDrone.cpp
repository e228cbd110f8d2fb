/*
 * Runs one drone through four phases, picking one by m_nPhase on each Update. Docked copies the
 * owner's dock frame until the owner's command word asks for a launch. Outbound flies a cubic
 * curve from the dock to the owner's attack target, rebuilt every frame. Strike books damage and
 * spins the target, Coast drifts and slows, and Return slides the drone back into its dock. The
 * owner is looked up by handle on each call and never held; the drone reports its phase through
 * the owner's status slot m_nIndex. It dies with an effect once that lookup fails.
 */
#include "battle/units/SlgDrone.h"

#include "battle/units/SlgUnit1002.h"
#include "battle/units/SlgUnitMath.h"
#include "battle/world/SlgRandomTable.h"
#include "battle/world/SlgViewMath.h"
#include "battle/world/SlgWorld.h"
#include "battle/world/load/SlgParams.h"

#include "Orn3DGrp/CEffect.h"
#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMScene.h"
#include "OrnBase/CLog.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

using namespace slgunit;

namespace {

using XMath::Matrix;
using XMath::Vector3;

// Where the flight model fades in the main scene.
constexpr float kFlightNearFade = 100.0f;
constexpr float kFlightFadeStart = 15000.0f;
constexpr float kFlightFadeEnd = 25000.0f;
// The launch offset's reach around a target of no model.
constexpr float kDefaultTargetRadius = 300.0f;
// The hit needs at least this much flight, however short the flight time is set.
constexpr float kMinFlight = 0.05f;
constexpr float kCoastLimit = 4.0f;
constexpr float kSpeedGone = 0.001f;
constexpr int kRowLevel0 = 14; // rows 14, 13, 12 for durability levels 0, 1, 2

// The point at t on the cubic curve through p[0] to p[3]: t 0 gives p[0] and t 1 gives p[3].
Vector3 Bezier(const Vector3 p[4], float t)
{
    Vector3 out;
    BezierPoint(p[0], p[1], p[2], p[3], t, out);
    return out;
}

// Keeps the rotation rows and clears the translation row, so a dock matrix can serve as an
// orientation.
Matrix WithoutTranslation(Matrix m)
{
    m._41 = m._42 = m._43 = 0.0f;
    return m;
}

// With no random table every draw is 1, so each launch then takes the same offset.
int DrawByte(CSlgWorld* world)
{
    return world && world->m_pRandom ? world->m_pRandom->Draw() : 1;
}

// Rejects null, empty text and the exact text "NULL"; case matters here.
bool UsablePath(const char* path)
{
    return path && path[0] && std::strcmp(path, "NULL") != 0;
}

} // namespace

CSlgShot177::CSlgShot177(CSlgWorld* world, SlgObjectDesc& desc, const SlgHandle& owner, int index,
                         uint32_t dockFrame)
    : CSlgObject(world, desc, 0)
{
    m_hOwner = owner;
    // The index is held inside the owner's pod slots, so SetStatus and Command never index past
    // them; any index but 0 acts as drone 1 in Side() and Strike. The flight model is only opened
    // here, and Launch adds it to the scene.
    m_nIndex = std::clamp(index, 0, kSlgPodSlots - 1);
    m_dwDockFrame = dockFrame;
    m_launchHeading = GetForward();
    m_travel = m_launchHeading;
    SetStatus(SLGPOD_NONE_DOCKED);
    m_nPhase = kDocked;
    m_fPhaseClock = 0.0f;
    const CSlgParams* params = world ? world->Services().Params() : nullptr;
    if (params && world->Services().ObjMgr() && UsablePath(params->m_szDroneFlightModel))
    {
        m_hFlightModel = world->Services().ObjMgr()->OpenMObj(params->m_szDroneFlightModel);
        if (m_hFlightModel.IsNull())
            LogFailure("CSlgShot177", "%s: the drone's flight model does not open",
                       params->m_szDroneFlightModel);
    }
}

CSlgShot177::~CSlgShot177()
{
    // A drone whose owner went down in flight still has its flight model in the scene.
    RemoveFlightModel();
    if (!m_hFlightModel.IsNull() && m_pWorld && m_pWorld->Services().ObjMgr())
        m_pWorld->Services().ObjMgr()->CloseMObj(m_hFlightModel);
    m_hFlightModel = Handle<tagModel>();
}

CSlgUnit1002* CSlgShot177::Owner() const
{
    // A handle that no longer resolves, or that names an object other than a CSlgUnit1002, gives
    // null, and Update then ends the drone.
    return m_pWorld ? dynamic_cast<CSlgUnit1002*>(m_pWorld->Lookup(m_hOwner)) : nullptr;
}

void CSlgShot177::SetStatus(SlgPodOrder status)
{
    // With no owner the report is dropped.
    if (CSlgUnit1002* owner = Owner())
        owner->m_nStatus[m_nIndex] = status;
}

SlgPodOrder CSlgShot177::Command() const
{
    const CSlgUnit1002* owner = Owner();
    // With no owner the command reads as docked, so nothing launches.
    return owner ? owner->m_nCommands[m_nIndex] : SLGPOD_NONE_DOCKED;
}

Matrix CSlgShot177::Dock() const
{
    // With no owner the drone falls back to its own placement.
    if (const CSlgUnit1002* owner = Owner())
        return owner->GetFrameMatrix(m_dwDockFrame);
    return SlgPlacedMatrix(m_orientation, m_position);
}

void CSlgShot177::Roll(float angle)
{
    // The rotation is applied before the present orientation, so the drone turns about its own z
    // axis.
    Matrix roll;
    D3DXMatrixRotationZ(&roll, angle);
    m_orientation = Multiply(roll, m_orientation);
}

void CSlgShot177::RemoveFlightModel()
{
    // The flag is set only when AddObj succeeded, so this removes only what Launch placed, and a
    // second call does nothing.
    if (!m_bFlightInScene)
        return;
    if (m_pWorld && m_pWorld->Services().Scene())
        m_pWorld->Services().Scene()->RemoveObj(m_hFlightModel);
    if (m_pWorld && m_pWorld->Services().ObjMgr())
        m_pWorld->Services().ObjMgr()->SetAnimation(m_hFlightModel, 0, MODEL_ANIM_PAUSE, 0.0f);
    m_bFlightInScene = 0;
}

void CSlgShot177::Update(float elapsed)
{
    CSlgWorld* w = m_pWorld;
    // Owner gone: an orphan effect plays at the drone's place, the flight model leaves the scene,
    // and the drone dies without running its phase.
    if (!Owner())
    {
        if (w && w->Services().Params())
            StartEffect(w, w->Services().Params()->m_nOrphanEffect,
                        SlgPlacedMatrix(m_orientation, m_position));
        RemoveFlightModel();
        SetDead(1);
        return;
    }
    m_fPhaseClock += elapsed;
    // Phases run only when the parameters exist, since Launch, Outbound, Strike and Return read
    // them without a check; the phase clock and the base update advance either way.
    if (w && w->Services().Params())
        switch (m_nPhase)
        {
        case kDocked:
            Docked(elapsed);
            break;
        case kOutbound:
            Outbound(elapsed);
            break;
        case kCoast:
            Coast(elapsed);
            break;
        case kReturn:
            Return(elapsed);
            break;
        default:
            break;
        }
    CSlgObject::Update(elapsed);
}

void CSlgShot177::PlaceModel(float elapsed)
{
    CMObjMgr* models = m_pWorld ? m_pWorld->Services().ObjMgr() : nullptr;
    // This places only the docked model, and only while it is shown; Outbound places the flight
    // model.
    if (!m_bModelShown || !models)
        return;
    models->SetWorldMatrix(m_hModel, SlgPlacedMatrix(m_orientation, m_position));
    models->UpdateMotion(m_hModel, elapsed);
    models->UpdateEffect(m_hModel, elapsed);
    models->Update(m_hModel);
}

void CSlgShot177::Docked(float /*elapsed*/)
{
    // The drone takes the dock's place and turn every frame, so it rides the owner.
    // m_launchHeading keeps the dock's z row, which Launch uses as the first direction of flight
    // and Coast moves along.
    const Matrix dock = Dock();
    m_position = Translation(dock);
    m_orientation = WithoutTranslation(dock);
    m_launchHeading = Row(dock, 2);
    if (Command() == SLGPOD_LAUNCH_OUTBOUND)
        Launch(dock);
}

void CSlgShot177::Launch(const Matrix& dock)
{
    CSlgWorld* w = m_pWorld;
    const CSlgParams& params = *w->Services().Params();
    CSlgUnit1002* owner = Owner();
    SetStatus(SLGPOD_LAUNCH_OUTBOUND);
    m_nPhase = kOutbound;
    m_fPhaseClock = 0.0f;
    // The target is fixed at launch from the owner's attack target; Outbound looks it up again
    // every frame.
    m_hTarget = owner ? owner->GetAttackTarget() : SLG_NULL_HANDLE;
    m_travel = m_launchHeading;

    float radius = kDefaultTargetRadius;
    XMath::Sphere sphere;
    if (CSlgUnit* target = LookupUnit(w, m_hTarget))
        if (w->Services().ObjMgr() && target->m_bModelShown &&
            w->Services().ObjMgr()->GetBoundarySphere(target->GetModel(), sphere) == 0)
            radius = sphere.radius;

    m_hLaunchEffect = StartEffect(w, params.m_nDroneLaunchEffect, dock);
    m_hTrailEffect = StartEffect(w, params.m_nDroneTrailEffect, dock);
    ShowParts();
    PlaySound(w, params.m_nDroneLaunchSound, kSoundPositional, ToD3D(m_position), ToD3D(Row(dock, 2)));

    // The flight model joins the scene and its animation is rewound, then played, so each flight
    // starts it from the beginning.
    if (!m_hFlightModel.IsNull() && w->Services().ObjMgr())
    {
        if (w->Services().Scene() && w->Services().Scene()->AddObj(m_hFlightModel, FALSE, kFlightNearFade,
                                                                   kFlightFadeStart, kFlightFadeEnd) == 0)
            m_bFlightInScene = 1;
        w->Services().ObjMgr()->SetAnimation(m_hFlightModel, 0, MODEL_ANIM_REWIND, 0.0f);
        w->Services().ObjMgr()->SetAnimation(m_hFlightModel, 0, MODEL_ANIM_PLAY, 0.0f);
    }

    // Drone 0 comes in from the owner's left of the target, drone 1 from its right, both from the owner's
    // side.
    const float r1 = static_cast<float>(DrawByte(w));
    const float r2 = static_cast<float>(DrawByte(w));
    const float r3 = static_cast<float>(DrawByte(w));
    // Worked example: with no random table all three draws are 1, so v is about (±0.002, 0.248,
    // -0.002), nearly straight up. Normalised and multiplied by five radii, a target of radius 300
    // gets an offset of length 1500. The x sign follows Side(), and the offset is turned into the
    // owner's frame when there is an owner.
    const Vector3 v(Side() * r1 / 512.0f, (0.5f - r2 / 256.0f) * 0.5f, -r3 / 512.0f);
    const Vector3 offset = v.Normalized() * (5.0f * radius);
    m_launchOffset = owner ? TransformDirection(offset, owner->m_orientation) : offset;
}

void CSlgShot177::Outbound(float elapsed)
{
    CSlgWorld* w = m_pWorld;
    const CSlgParams& params = *w->Services().Params();
    CSlgUnit1002* owner = Owner();
    CSlgUnit* target = LookupUnit(w, m_hTarget);
    // If either unit is gone, the drone turns back at once.
    if (!target || !owner)
    {
        Recall();
        return;
    }
    const Matrix dock = Dock();
    // Rebuilt every frame: the curve follows both units.
    Vector3 p[4];
    p[0] = Translation(dock);
    // p[1] leads out along the owner model's z row by a third of the distance between the units.
    // p[2] sits at the launch offset from the target, so the last stretch comes in from that side.
    p[1] =
        p[0] + Row(owner->GetModelMatrix(), 2) * ((target->m_position - owner->m_position).Length() / 3.0f);
    p[2] = target->m_position + m_launchOffset;
    p[3] = target->m_position;

    // The flight time is in milliseconds: 1500 gives 1.5 s, and at 0.75 s t is 0.5. A flight time
    // of 0 or less puts t at 1 at once.
    const float flight = params.m_fDroneFlightTime * 0.001f;
    const float t = flight > 0.0f ? std::min(m_fPhaseClock / flight, 1.0f) : 1.0f;
    m_position = Bezier(p, t);
    // The heading looks 0.1 further along the curve, or at the target when that would pass the
    // end.
    Vector3 direction = (t + 0.1f < 1.0f ? Bezier(p, t + 0.1f) : p[3]) - m_position;
    if (direction.Length() > SLG_EPSILON)
        m_travel = direction.Normalized();
    direction = m_travel;

    Matrix turn;
    // The turn limit is a quarter of pi and is not scaled by the frame time.
    TurnTowards(turn, GetForward(), direction, kPi / 4.0f, 1, 0);
    m_orientation = Multiply(m_orientation, turn);
    // 8 pi radians a second, which is four turns a second, in opposite senses for the two drones.
    Roll(Side() * 8.0f * kPi * elapsed);

    const Matrix placed = SlgPlacedMatrix(m_orientation, m_position);
    // The launch effect stays at the dock while the trail follows the drone.
    w->Services().PlaceEffect(m_hLaunchEffect, dock);
    w->Services().PlaceEffect(m_hTrailEffect, placed);
    if (!m_hFlightModel.IsNull() && w->Services().ObjMgr())
    {
        w->Services().ObjMgr()->SetWorldMatrix(m_hFlightModel, placed);
        w->Services().ObjMgr()->UpdateMotion(m_hFlightModel, elapsed);
        w->Services().ObjMgr()->Update(m_hFlightModel);
    }

    // The strike needs both kMinFlight and the full flight time; with a flight time of 0 the drone
    // sits on the target for just over 0.05 s first.
    if (m_fPhaseClock > kMinFlight && m_fPhaseClock >= flight)
    {
        m_fPhaseClock = 0.0f;
        // Where the curve arrives from; a curve collapsed to a point keeps the last direction of flight.
        Vector3 travel = Bezier(p, 0.99f) - Bezier(p, 0.95f);
        travel = travel.Length() > SLG_EPSILON ? travel.Normalized() : m_travel;
        Strike(*owner, *target, travel, elapsed);
        return;
    }
    // A recall is tested only after the strike, so on the frame the flight ends the strike wins.
    if (Command() == SLGPOD_RECALL_RETURNING)
        Recall();
}

void CSlgShot177::Strike(CSlgUnit& owner, CSlgUnit& target, const Vector3& travel, float elapsed)
{
    CSlgWorld* w = m_pWorld;
    const CSlgParams& params = *w->Services().Params();
    // Any index but 0 reads the second set of power and curve values.
    const int slot = m_nIndex == 0 ? 0 : 1;

    // Example: owner power factor 0, drone power 100 and pilot value 1.5 give 150; target power
    // factor 0, pilot value 0.5 and shot value 100 take off 50, leaving 100. An amount of zero or
    // less deals nothing and sets no killer.
    const float amount =
        (owner.Gauges().fPowerFactor + 1.0f) * params.m_fDronePower[slot] * owner.Combat().fPilot[7] -
        (target.Gauges().fPowerFactor + 1.0f) * target.Combat().fPilot[5] *
            static_cast<float>(target.Combat().nShotValue133);
    bool destroyed = false;
    if (amount > 0.0f)
    {
        // Amounts at or past the int range are held to 2147483647. dealt is also capped at the
        // target's durability, so the score counts no more than the target had, while TakeDamage
        // gets the uncapped n.
        const int64_t n = amount >= 2147483647.0f ? int64_t{2147483647} : static_cast<int64_t>(amount);
        const uint32_t dealt = static_cast<uint32_t>(std::min<int64_t>(n, target.Gauges().nDurability));
        // During a cut-in no damage is booked, but the killer handle below is still set.
        const bool booked = !w->m_bCutIn;
        if (booked && owner.CountsDamage())
            owner.Score().nDamageDealt += dealt;
        if (booked && target.CountsDamage())
        {
            if (target.TakeDamage(n, dealt))
                destroyed = true;
            else
            {
                // Each unit's voice clock is offset by 6 s per value of its id's low four bits and
                // wraps every 40 s. Example: id 5 gives 30; a life clock of 10.005 makes 40.005,
                // which wraps to 0.005 and is below a 0.016 s frame, so the unit speaks.
                float cycle = static_cast<float>(target.Identity().nUnitId & 15) * 6.0f + target.m_fLifeClock;
                if (cycle >= 40.0f)
                    cycle = std::fmod(cycle, 40.0f);
                const int level = target.GetDurabilityLevel();
                // A line is said when the durability level has fallen or the clock wrapped in this
                // frame; only levels 0 to 2 have rows.
                if ((target.Gauges().nDurabilityLevel > level || cycle < elapsed) && level <= 2)
                    target.Say(kRowLevel0 - level);
                target.Gauges().nDurabilityLevel = level;
            }
        }
        target.Life().hKiller = owner.GetHandle();
    }

    // One random value for all six uses, five places on in the table.
    const float f = destroyed ? 0.125f : 1.0f;
    int r = 1;
    if (w->m_pRandom)
    {
        uint8_t byte = 0;
        for (int i = 0; i < 5; i++)
            byte = w->m_pRandom->NextByte();
        r = byte + 1;
    }
    // unit runs from r/256, and the spin angle changes sign around unit 0.5. A destroyed target
    // gets an eighth of each angle and spin value.
    const float unit = static_cast<float>(r) / 256.0f;
    const float* q = &params.m_fDroneCurves[3 * slot];
    const float a = kPi * q[0] * (0.5f - unit) * f;
    target.StartSpin(a, a, a, travel, (1.0f + unit) * q[1] * f, (1.0f + unit) * q[2] * f);

    m_nPhase = kCoast;
    // After the hit the drone's speed is halved when the target was destroyed, and cut to 2%
    // otherwise.
    m_fSpeed *= destroyed ? 0.5f : 0.02f;
    SetStatus(SLGPOD_STRUCK);
    const Matrix placed = SlgPlacedMatrix(m_orientation, m_position);
    StartEffect(w, params.m_nDroneHitEffect, placed);
    PlaySound(w, params.m_nDroneHitSound, kSoundPositional, ToD3D(m_position), ToD3D(GetForward()));
    RemoveFlightModel();
    FadeOutParts();
    m_launchOffset = Vector3();
}

void CSlgShot177::Recall()
{
    RemoveFlightModel();
    FadeOutParts();
    SetStatus(SLGPOD_RECALL_RETURNING);
    m_nPhase = kReturn;
    m_fPhaseClock = 0.0f;
    // The point where the drone turned back; Return moves in a straight line from here.
    m_returnStart = m_position;
}

void CSlgShot177::Coast(float elapsed)
{
    // Speed loses 10% of itself per second: 100 drops by 0.16 in a 0.016 s frame. The drone moves
    // along the heading the dock had at launch, not along the curve.
    m_fSpeed -= m_fSpeed * 0.1f * elapsed;
    m_position += m_launchHeading * (m_fSpeed * elapsed);
    Roll(Side() * 4.0f * kPi * elapsed);
    // Coasting ends after 4 s, or once the speed is nearly zero.
    if (m_fPhaseClock > kCoastLimit || std::fabs(m_fSpeed) < kSpeedGone)
        Recall();
}

void CSlgShot177::Return(float elapsed)
{
    CSlgWorld* w = m_pWorld;
    const CSlgParams& params = *w->Services().Params();
    Roll(Side() * 8.0f * kPi * elapsed);

    // The nose turns away from the dock: the drone backs into it.
    const Vector3 dock = Translation(Dock());
    const Vector3 away = m_position - dock;
    if (away.Length() > SLG_EPSILON)
    {
        Matrix turn;
        TurnTowards(turn, GetForward(), away.Normalized(), kPi * elapsed / 2.0f, 1, 0);
        m_orientation = Multiply(m_orientation, turn);
    }

    // A return time of 0 or less docks at once.
    const float time = params.m_fDroneReturnTime;
    // A straight line over the return time, counted in seconds by the phase clock: time 2 and
    // clock 1 give halfway. The dock is read again each frame, so the drone follows a moving
    // owner.
    m_position = time > 0.0f ? m_returnStart + (dock - m_returnStart) * (m_fPhaseClock / time) : dock;
    m_fAcceleration = 0.0f;
    m_fSpeedCeiling = 0.0f;
    m_fSpeedFloor = 0.0f;

    // Still under way.
    if (time > 0.0f && m_fPhaseClock <= time)
        return;
    // Docked again: the owner sees none docked, and from the next frame Docked snaps the drone
    // onto its dock.
    SetStatus(SLGPOD_NONE_DOCKED);
    m_fPhaseClock = 0.0f;
    m_nPhase = kDocked;
    StartEffect(w, params.m_nDockEffect, SlgPlacedMatrix(m_orientation, m_position));
    PlaySound(w, params.m_nDockSound, kSoundPositional, ToD3D(m_position), ToD3D(GetForward()));
    RemoveFlightModel();
    FadeOutParts();
}
