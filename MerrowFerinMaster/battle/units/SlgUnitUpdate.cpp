// The unit's frame: arrival, departure, its orders, automatic decisions, movement and weapons, the gauges
// that follow from them, and the death sequence that ends in an explosion or a wreck.
#include "battle/units/SlgUnit.h"
#include "battle/units/SlgUnitMath.h"

#include "battle/units/SlgOrder.h"
#include "battle/units/SlgUnitStatus.h"
#include "battle/units/SlgWeaponMount.h"
#include "battle/world/SlgWorld.h"
#include "battle/world/sound/SlgSoundMan.h"

#include "Orn2DGrp/CGMan.h"
#include "Orn3DGrp/CEffect.h"
#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMScene.h"
#include "OrnBase/CLog.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

using namespace slgunit;

namespace {

using XMath::Vector3;

constexpr float kHistoryStep = 0.01f;
constexpr float kModelFadeSeconds = 5.0f;
constexpr float kDepartureLead = 5.0f;
constexpr float kEngageInterval = 0.5f;
constexpr float kHeightLimit = 4900.0f;
constexpr float kTravelStep = 1000.0f;
constexpr float kChatterPeriod = 60.0f;
constexpr float kCameraChatterPeriod = 10.0f;

// The battle area's wall stopped the unit: a forced move takes it back inside by the forced-move distance.
void StartForcedMove(CSlgUnit& unit)
{
    const XMath::Vector3 target = unit.m_wallPoint + unit.m_wallNormal * unit.Orders().fForcedMoveDistance;
    delete unit.Orders().pForcedOrder;
    unit.Orders().pForcedOrder = nullptr;
    CSlgOrderMove* move = new CSlgOrderMove(&unit, unit.GetWorld());
    move->AddWaypoint(target);
    unit.Orders().pForcedOrder = move;
    unit.SetStateRoutine(0);
    unit.ClearCommandInput();
    unit.Orders().fForcedOrderClock = 0.0f;
}

// Lowers a displayed value toward the real one, a quarter of the gap per 1/4 s and at least 1 a frame;
// it never passes the real value. A value raised (supply, repair) is displayed at once: the loss bars
// show only what the displayed value stands above the real one.
void FollowDown(uint32_t& shown, uint32_t real, float elapsed)
{
    if (shown <= real)
    {
        shown = real;
        return;
    }
    const float step = static_cast<float>(shown - real) * elapsed * 4.0f;
    const uint32_t gap = shown - real;
    uint32_t drop = step >= static_cast<float>(gap) ? gap : static_cast<uint32_t>(step);
    if (drop < 1)
        drop = 1;
    shown -= drop;
}

} // namespace

void CSlgUnit::Update(float elapsed)
{
    CSlgWorld* w = m_pWorld;
    const bool frozen = w && w->Clock().IsTimeFrozen();

    // One position sample per 10 ms of battle time; a long step fills the ring once, not forever.
    m_fHistoryClock += elapsed;
    for (int n = 0; m_fHistoryClock > kHistoryStep && n < SLG_UNIT_HISTORY; n++)
    {
        if (m_steering.pHistory)
            m_steering.pHistory[m_nHistoryIndex] = m_position;
        m_nHistoryIndex = (m_nHistoryIndex + 1) & (SLG_UNIT_HISTORY - 1);
        m_fHistoryClock -= kHistoryStep;
    }
    if (!std::isfinite(m_fHistoryClock))
        m_fHistoryClock = 0.0f;
    else if (m_fHistoryClock > kHistoryStep)
        m_fHistoryClock = std::fmod(m_fHistoryClock, kHistoryStep);

    // Arrival: a unit still waiting to enter does nothing else.
    if (m_fLifeClock < 0.0f)
    {
        if (!frozen)
            m_fLifeClock += elapsed;
        if (m_fLifeClock >= 0.0f)
        {
            m_fLifeClock = 0.0f;
            HideParts();
            if (w && w->Services().ObjMgr() && m_bModelShown)
            {
                w->Services().ObjMgr()->SetEffect(m_hModel, MODEL_EFFECT_FADEIN, kModelFadeSeconds);
                if (w->Services().Scene() && !m_bModelInScene)
                {
                    const int set = m_type >= 0x7F && m_type <= 0x8E ? 1 : 0;
                    w->Services().Scene()->AddObj(m_hModel, w->m_bFogFade[set], w->m_fFade[set][0],
                                                  w->m_fFade[set][1], w->m_fFade[set][2]);
                    m_bModelInScene = 1;
                }
            }
            Say(SLGMSG_ARRIVED);
            StartEffect(w, m_nArrivalEffect, GetWorldMatrix());
            PlaySound(w, m_nSounds[2], kSoundPlain, kZero, kAhead);
        }
        return;
    }

    // Departure during the last 5 s of the life span; the span itself ends the unit in CSlgObject::Update.
    if (m_gauges.nDurability > 0 && m_fLifeSpan > 0.0f && m_fLifeClock > m_fLifeSpan - kDepartureLead)
    {
        if (!m_life.bLeaving)
        {
            if (w && w->Services().ObjMgr() && m_bModelShown)
                w->Services().ObjMgr()->SetEffect(m_hModel, MODEL_EFFECT_FADEOUT, kModelFadeSeconds);
            m_hDepartureEffect = StartEffect(w, m_nDepartureEffect, GetWorldMatrix());
            m_life.bLeaving = 1;
            FadeOutParts();
            Suspend(1);
            if (w)
            {
                const int group = GetGroup();
                if (group >= 5 && group <= 7)
                    w->m_nEscaped[group - 5]++;
            }
            PlaySound(w, m_nSounds[3], kSoundPlain, kZero, kAhead);
        }
        if (w)
            w->Services().PlaceEffect(m_hDepartureEffect, GetWorldMatrix());
        if (m_fLifeSpan - elapsed < m_fLifeClock)
            Say(SLGMSG_LEAVING);
    }

    if (!(m_behaviour.dwBehaviour & SLGBEH_PRESENT))
        return;

    if (m_status.bImagesPending)
        slgunitstatus::OpenSprites(*this);

    if (m_identity.nSide < SLG_SIDE_ACTIVE_MAX && !frozen)
    {
        if (m_bClamped)
        {
            if (!m_orders.bForcedMoveStarted)
            {
                m_orders.bForcedMoveStarted = 1;
                StartForcedMove(*this);
            }
        }
        else
            m_orders.bForcedMoveStarted = 0;

        slgunitstatus::OfferForPick(*this);
        m_command.bUnderCursor = w && !GetHandle().IsNull() && w->m_hud.hUnderCursor == GetHandle() ? 1 : 0;

        // Energy by travel, for the player's units.
        if (SlgIsPlayerCode(m_identity.nUnitCode))
        {
            m_motion.fTravel += (m_position - m_prevPosition).Length();
            if (!std::isfinite(m_motion.fTravel))
                m_motion.fTravel = 0.0f;
            if (m_motion.fTravel >= kTravelStep)
            {
                const double steps = std::floor(static_cast<double>(m_motion.fTravel) / kTravelStep);
                const double cost = steps * static_cast<double>(std::max(0, m_motion.nEnergyPer1000));
                m_gauges.nEnergy = cost >= static_cast<double>(m_gauges.nEnergy)
                                       ? 0u
                                       : m_gauges.nEnergy - static_cast<uint32_t>(cost);
                m_motion.fTravel = std::fmod(m_motion.fTravel, kTravelStep);
            }
        }

        slgunitstatus::TakeClicks(*this);

        m_command.bCommanded = w && !GetHandle().IsNull() && w->m_hud.hRingTarget == GetHandle() ? 1 : 0;
        m_command.bCameraFollowed = w && !GetHandle().IsNull() && w->m_hud.hCameraUnit == GetHandle() ? 1 : 0;
        SetPartsFlag(m_command.bCameraFollowed ? 0 : 1);

        if (m_command.bCameraFollowed)
        {
            m_fChatterTimer += elapsed;
            if (w && !w->Clock().IsPaused() && m_fChatterTimer > kCameraChatterPeriod)
            {
                m_fChatterTimer -= kCameraChatterPeriod;
                Say(SLGMSG_CAMERA);
            }
        }
        else
            m_fChatterTimer = 0.0f;

        const slgunitstatus::ScreenPlace place = slgunitstatus::PlaceSprites(*this);
        slgunitstatus::UpdatePanel(*this);
        UpdateBehaviourIcons();

        FollowDown(m_gauges.nShownDurability, m_gauges.nDurability, elapsed);
        FollowDown(m_gauges.nShownEnergy, m_gauges.nEnergy, elapsed);
        FollowDown(m_gauges.nShownGauge, m_gauges.nGauge, elapsed);

        if (m_pState)
            (this->*m_pState)();

        slgunitstatus::UpdateInputOrder(*this);

        UpdateOrders(elapsed);

        m_fEngageClock += elapsed;
        if (w && !w->Clock().IsPaused() && m_fEngageClock >= kEngageInterval)
        {
            m_fEngageClock -= kEngageInterval;
            AutoEngage();
        }

        UpdateSpin(elapsed);
        m_position.y = std::clamp(m_position.y, -kHeightLimit, kHeightLimit);
        CSlgObject::Update(elapsed);
        for (int i = 0; m_weapons.ppMounts && i < m_weapons.nMounts; i++)
            if (m_weapons.ppMounts[i])
                m_weapons.ppMounts[i]->Update(elapsed, this);

        // The special gauge is capped once, after the stage's cap time of unarmed play.
        if (w && !w->m_bCutIn && !m_weapons.bSpecialArmed && m_gauges.fGaugeCapTimer > -1.0f)
        {
            m_gauges.fGaugeCapTimer += elapsed;
            if (m_gauges.fGaugeCapTimer >= w->m_fGaugeCapTime)
            {
                m_gauges.fGaugeCapTimer = -2.0f;
                const float level = std::clamp(w->m_fGaugeCapLevel * 100.0f, 0.0f, 4294967040.0f);
                const uint32_t cap = static_cast<uint32_t>(level);
                if (m_gauges.nGauge > cap)
                    m_gauges.nGauge = cap;
            }
        }

        // Energy remarks: on a drop of level, and once a minute at a time staggered by the unit id.
        float t = static_cast<float>(m_identity.nUnitId & 0xF) * 6.0f + m_fLifeClock;
        if (t > kChatterPeriod)
            t = std::fmod(t, kChatterPeriod);
        const int level = GetEnergyLevel();
        if (level < m_gauges.nEnergyLevel || t - elapsed < 0.0f)
        {
            static const int kRows[3] = {SLGMSG_ENERGY_0, SLGMSG_ENERGY_1, SLGMSG_ENERGY_2};
            if (level >= 0 && level <= 2)
                Say(kRows[level]);
        }
        m_gauges.nEnergyLevel = level;

        if (w && w->Services().Effect())
        {
            const XMath::Matrix world = GetWorldMatrix();
            const std::pair<Handle<tagEffect>*, int*> following[3] = {
                {&m_effects.hRepairEffect, &m_effects.bRepairEffectFollows},
                {&m_effects.hSupplyEffect, &m_effects.bSupplyEffectFollows},
                {&m_hSpecialEffect, &m_bSpecialEffectFollows}};
            for (const auto& [effect, follows] : following)
                if (*follows && w->Services().Effect()->SetWorldMatrix(*effect, world) < 0)
                    *follows = 0;
        }

        slgunitstatus::UpdateBars(*this, place);
    }
    else
    {
        HideStatus();
        CSlgObject::Update(elapsed);
    }
    UpdateDeath(elapsed);
}

void CSlgUnit::UpdateOrders(float elapsed)
{
    // One order runs a frame: forced before interrupt before current. An order may replace itself while
    // it runs, so the unit touches it afterwards only while it is still in its slot.
    if (m_orders.pForcedOrder)
    {
        m_orders.fForcedOrderClock = m_bClamped ? 0.0f : m_orders.fForcedOrderClock + elapsed;
        CSlgOrder* order = m_orders.pForcedOrder;
        if (order->Update(elapsed) && m_orders.pForcedOrder == order)
        {
            m_orders.fForcedOrderClock = 0.0f;
            delete order;
            m_orders.pForcedOrder = nullptr;
            m_pState = &CSlgUnit::IdleRoutine;
            m_orders.nPending = SLG_PENDING_NONE;
            m_command.bCommandIssued = 0;
            Stop();
            m_fReplanClock = 0.0f;
            m_behaviour.bSeekingNow = m_behaviour.bEngagingNow = 0;
            m_steering.bReplanRequest = 1;
        }
    }
    else if (m_orders.pInterruptOrder)
    {
        CSlgOrder* order = m_orders.pInterruptOrder;
        if (order->Update(elapsed) && m_orders.pInterruptOrder == order)
        {
            delete order;
            m_orders.pInterruptOrder = nullptr;
            if (SlgIsPlayerCode(m_identity.nUnitCode))
                ShowOrderIcons(1, 0);
            m_behaviour.bSeekingNow = m_behaviour.bEngagingNow = 0;
        }
    }
    else if (m_orders.pOrder)
    {
        CSlgOrder* order = m_orders.pOrder;
        if (order->Update(elapsed) && m_orders.pOrder == order)
        {
            delete order;
            m_orders.pOrder = nullptr;
            m_orders.pOrder = new CSlgOrderWait(this, m_pWorld);
            m_pState = &CSlgUnit::IdleRoutine;
            m_orders.nPending = SLG_PENDING_NONE;
            m_command.bCommandIssued = 0;
            if (SlgIsPlayerCode(m_identity.nUnitCode))
                ShowOrderIcons(1, 0);
            Stop();
            m_fReplanClock = 0.0f;
            m_behaviour.bSeekingNow = m_behaviour.bEngagingNow = 0;
        }
    }
}

void CSlgUnit::UpdateDeath(float elapsed)
{
    CSlgWorld* w = m_pWorld;
    if (m_life.fDeathClock <= 0.0f && m_gauges.nDurability == 0)
    {
        CSlgUnit* killer = w ? dynamic_cast<CSlgUnit*>(w->Lookup(m_life.hKiller)) : nullptr;
        if (killer && killer != this)
        {
            killer->Score().nKills++;
            const int64_t points = static_cast<int64_t>(killer->Score().nPoints) + m_score.nScoreValue;
            killer->Score().nPoints = static_cast<uint32_t>(std::clamp<int64_t>(points, 0, UINT32_MAX));
            Say(SLGMSG_DESTROYED);
            killer->Say(SLGMSG_KILL);
        }

        m_life.bDying = 1;
        m_hDeathEffect = StartEffect(w, m_nDeathEffect, GetWorldMatrix());
        m_life.fDeathClock = 1.0f;
        Suspend(1);
        m_life.bExplosionArmed = 1;

        if (m_behaviour.dwBehaviour & SLGBEH_EXPLODES)
        {
            float angles[3] = {};
            const float scale = kPi * (m_fSpeed * 0.00125f + 0.2f);
            for (float& a : angles)
                a = (0.5f - (w && w->m_pRandom ? w->m_pRandom->Unit() : 0.5f)) * scale;
            StartSpin(angles[0], angles[1], angles[2], Vector3(0.0f, 0.0f, 1.0f), 0.0f,
                      2.0f * m_effects.fDeathTime);
            StartDrift();
        }

        PlaySound(w, m_nSounds[0], kSoundPositional, ToD3D(m_position), ToD3D(GetForward()));

        ResetToWait();
    }

    if (!(m_life.fDeathClock > 0.0f) || m_bDead)
        return;
    m_life.fDeathClock += elapsed;
    if (m_bDeathEffectFollows && w)
        w->Services().PlaceEffect(m_hDeathEffect, GetWorldMatrix());
    if (m_life.fExplodeAfter > 0.0f)
    {
        m_fExplosionClock += elapsed;
        if (m_fExplosionClock > m_life.fExplodeAfter)
            m_behaviour.dwBehaviour |= SLGBEH_EXPLODES;
    }
    if (!(m_life.fDeathClock > m_effects.fDeathTime + 1.0f))
        return;

    if (m_behaviour.dwBehaviour & SLGBEH_EXPLODES)
    {
        if (m_behaviour.dwBehaviour & SLGBEH_FINAL_EXPLOSION)
        {
            StartEffect(w, m_nFinalExplosionEffect, GetWorldMatrix());
            PlaySound(w, m_nSounds[1], kSoundPositional, ToD3D(m_position), ToD3D(GetForward()));
        }
        else
        {
            StartEffect(w, m_nArrivalEffect, GetWorldMatrix());
            PlaySound(w, m_nSounds[3], kSoundPlain, kZero, kAhead);
        }
        if (w)
            w->Services().StopEffect(m_hDeathEffect);
        SetDead(1);
        return;
    }
    if (m_identity.nSide == SLG_SIDE_WRECK && m_identity.nClass == SLG_SIDE_WRECK)
        return;

    // The wreck stays in the world under type 0x88, out of the unit groups. Moving it in the object list now
    // would make the world's update walk skip the units between its two places: it moves after the walk.
    m_identity.nSide = SLG_SIDE_WRECK;
    m_identity.nClass = SLG_SIDE_WRECK;
    m_bWreckPending = 1;
}

void CSlgUnit::AfterWalk()
{
    if (!m_bWreckPending)
        return;
    m_bWreckPending = 0;
    CSlgWorld* w = m_pWorld;
    if (!w || m_hSelf.IsNull())
        return;
    // The group's head moves on to the next live member before the handle goes stale.
    m_bDead = 1;
    w->HandOffGroupHead(m_hSelf);
    m_bDead = 0;
    w->UnregisterEntity(m_hSelf);
    const SlgHandle handle = w->RegisterEntity(this, SLG_SIDE_WRECK);
    if (handle.IsNull())
    {
        // Out of the list and the registry: the world deletes it with the dead.
        LogFailure("CSlgUnit", "unit %u could not be registered again as a wreck", m_identity.nUnitId);
        SetDead(1);
        return;
    }
    SetPartParent(handle);
}
