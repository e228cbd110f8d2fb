#include "battle/units/SlgOrderService.h"

#include "battle/units/SlgModelFx.h"
#include "battle/units/SlgUnit.h"
#include "battle/units/SlgUnitMarker.h"
#include "battle/units/SlgUnitMath.h"
#include "battle/world/SlgWorld.h"

#include "Orn3DGrp/CEffect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

using XMath::Vector3;

constexpr float kDecisionStep = 0.1f;
constexpr uint32_t kGaugeFull = 100;
constexpr int kGaugeFullSound = 8;

CSlgUnit* SupplyUnit(const CSlgWorld* world)
{
    return world ? slgunit::LiveUnit(world, world->m_hPlayerUnits[0]) : nullptr;
}

// The named player units 0x1001 to 0x1005, any variant.
bool IsNamedPlayer(uint16_t code)
{
    const uint16_t low = code & 0xF;
    return (code & 0xFF00) == 0x1000 && low >= 1 && low <= 5;
}

// The pilot's message-set key 8.
float GaugeCostFactor(const CSlgUnit& unit)
{
    return unit.Combat().fPilot[3];
}

// The cost rate per point served; a rate that is not positive makes the service free (no division by it).
double CostRate(float rate)
{
    return std::isfinite(rate) && rate > 0.0f ? static_cast<double>(rate) : 0.0;
}

// What need points cost, truncated; saturates rather than wrapping.
uint64_t CostOf(uint32_t need, double rate)
{
    const double cost = std::floor(static_cast<double>(need) * rate);
    return cost >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(cost);
}

// The points a stock pays for at rate, never more than need.
uint32_t Afford(uint64_t stock, double rate, uint32_t need)
{
    if (rate <= 0.0)
        return need;
    const double points = std::floor(static_cast<double>(stock) / rate);
    return points >= static_cast<double>(need) ? need : static_cast<uint32_t>(points);
}

// Start values above the maxima are brought down, so what is missing never wraps.
void ClampGauges(CSlgUnit& unit)
{
    unit.Gauges().nDurability = std::min(unit.Gauges().nDurability, unit.Gauges().nMaxDurability);
    unit.Gauges().nEnergy = std::min(unit.Gauges().nEnergy, unit.Gauges().nMaxEnergy);
}

// The special gauge loses amount (not below 0); the power factor follows it either way.
void DrainGauge(CSlgUnit& unit, double amount)
{
    if (!(amount > 0.0))
        return;
    const double loss = std::floor(amount);
    unit.Gauges().nGauge = loss >= static_cast<double>(unit.Gauges().nGauge)
                               ? 0
                               : unit.Gauges().nGauge - static_cast<uint32_t>(loss);
    unit.Gauges().RefreshPower();
}

// The special gauge gains amount (at most to full); reaching full starts the cap timer and rings.
void ChargeGauge(CSlgWorld* world, CSlgUnit& unit, double amount)
{
    const uint32_t before = unit.Gauges().nGauge;
    if (amount > 0.0)
    {
        const double gained = std::floor(amount) + before;
        unit.Gauges().nGauge =
            gained >= kGaugeFull ? std::max(before, kGaugeFull) : static_cast<uint32_t>(gained);
    }
    unit.Gauges().RefreshPower();
    if (unit.Gauges().nGauge >= kGaugeFull && before < kGaugeFull)
    {
        unit.Gauges().fGaugeCapTimer = 0.0f;
        slgunit::PlaySound(world, kGaugeFullSound, slgunit::kSoundPlain, slgunit::kZero, slgunit::kAhead);
    }
    unit.Gauges().nShownGauge = unit.Gauges().nGauge;
}

XMath::Matrix PlacedOrientation(const CSlgUnit& unit)
{
    XMath::Matrix m = unit.m_orientation;
    m._41 = unit.m_position.x;
    m._42 = unit.m_position.y;
    m._43 = unit.m_position.z;
    return m;
}

// The receiving unit's service effect (definition key 46) and the giving unit's (key 47), each kept on its
// unit by the unit's own update.
void StartReceiveEffect(CSlgWorld* world, CSlgUnit& unit)
{
    const Handle<tagEffect> h =
        slgunit::StartEffect(world, unit.Effects().nRepairEffects[0], PlacedOrientation(unit));
    if (h.IsNull())
        return;
    unit.Effects().hRepairEffect = h;
    unit.Effects().bRepairEffectFollows = 1;
}

void StartGiveEffect(CSlgWorld* world, CSlgUnit& unit)
{
    const Handle<tagEffect> h =
        slgunit::StartEffect(world, unit.Effects().nRepairEffects[1], PlacedOrientation(unit));
    if (h.IsNull())
        return;
    unit.Effects().hSupplyEffect = h;
    unit.Effects().bSupplyEffectFollows = 1;
}

// The giver's link model runs from its link frame to the receiver for the giver's link time.
void StartLink(CSlgWorld* world, const CSlgUnit& from, const CSlgUnit& to)
{
    CSlgModelFx::Create(world, from.Effects().hFurtherModel, from.GetHandle(),
                        from.Effects().dwFurtherModelFrame, to.GetHandle(), from.Effects().fTime76);
}

// Served: the unit stops dead, says its two lines and the stage's sound plays at it.
void FinishService(CSlgWorld* world, CSlgUnit& unit, int row, int sound)
{
    unit.m_fAcceleration = 0.0f;
    unit.m_fSpeed = 0.0f;
    unit.Say(row);
    unit.Say(SLGMSG_SERVICE_DONE);
    slgunit::PlaySound(world, sound, slgunit::kSoundPositional, slgunit::ToD3D(unit.m_position),
                       slgunit::kAhead);
}

// Supply of u from s's energy at rate; the stock left is written back to s.
// Raises value toward maximum with what the stock pays for at rate, adding to added; true when the stock
// paid for all of it.
bool Refill(uint32_t& value, uint32_t maximum, uint64_t& stock, double rate, uint32_t& added)
{
    const uint32_t need = maximum - value;
    const uint64_t cost = CostOf(need, rate);
    if (cost > stock)
    {
        added = Afford(stock, rate, need);
        value += added;
        stock = 0;
        return false;
    }
    added = need;
    value = maximum;
    stock -= cost;
    return true;
}

void Supply(CSlgWorld* world, CSlgUnit& u, CSlgUnit& s)
{
    const double rate = CostRate(world->m_fSupplyCostRate);
    ClampGauges(u);
    uint64_t stock = s.Gauges().nEnergy;
    uint32_t addedDurability = 0;
    uint32_t addedEnergy = 0;

    // Durability first; energy only once durability is full, and never from the supply unit's own stock.
    if (Refill(u.Gauges().nDurability, u.Gauges().nMaxDurability, stock, rate, addedDurability) && &s != &u)
        Refill(u.Gauges().nEnergy, u.Gauges().nMaxEnergy, stock, rate, addedEnergy);
    s.Gauges().nEnergy = static_cast<uint32_t>(std::min<uint64_t>(stock, s.Gauges().nEnergy));
    u.Gauges().nShownDurability = u.Gauges().nDurability;
    if (&s != &u)
        u.Gauges().nShownEnergy = u.Gauges().nEnergy;

    StartReceiveEffect(world, u);
    // What was given costs the pilot's special gauge.
    if (IsNamedPlayer(u.Identity().nUnitCode))
        DrainGauge(u, (1.0 - GaugeCostFactor(u)) * (static_cast<double>(addedDurability) + addedEnergy) *
                          world->m_fSupplyGaugeCost);
    StartLink(world, s, u);
    StartGiveEffect(world, s);
    FinishService(world, u, SLGMSG_SUPPLIED, world->m_nSupplySound);
}

// Repair of t by u from u's energy at the supply cost rate.
void Repair(CSlgWorld* world, CSlgUnit& u, CSlgUnit& t)
{
    const double rate = CostRate(world->m_fSupplyCostRate);
    const uint32_t need = t.Gauges().nDurability >= t.Gauges().nMaxDurability
                              ? 0
                              : t.Gauges().nMaxDurability - t.Gauges().nDurability;
    const uint64_t cost = CostOf(need, rate);
    uint32_t given = 0;
    if (u.Gauges().nEnergy < cost)
    {
        given = Afford(u.Gauges().nEnergy, rate, need);
        u.Gauges().nEnergy = 0;
    }
    else
    {
        given = need;
        u.Gauges().nEnergy -= static_cast<uint32_t>(cost);
    }
    t.Repair(static_cast<int>(std::min<uint32_t>(given, INT32_MAX)), 1);

    if (IsNamedPlayer(t.Identity().nUnitCode) && !t.Weapons().bSpecialRunning && !t.Weapons().bSpecialArmed)
        DrainGauge(t, (1.0 - GaugeCostFactor(t)) * world->m_fSupplyGaugeCost * given);
    if (!u.Weapons().bSpecialRunning)
        ChargeGauge(world, u, (GaugeCostFactor(u) + 1.0) * world->m_fRepairGaugeGain * 100.0);

    StartGiveEffect(world, u);
    StartLink(world, u, t);
    FinishService(world, u, SLGMSG_REPAIRED, world->m_nRepairSound);
}

// A repair is given to the units 0x1001 to 0x1004 (any variant) of the repairer's side and group.
bool RepairFilter(const CSlgUnit& self, const CSlgUnit& candidate)
{
    const uint16_t code = candidate.Identity().nUnitCode & 0xF00F;
    return CSlgOrder::PickSameSideAndGroup(self, candidate) && code >= 0x1001 && code <= 0x1004;
}

} // namespace

CSlgOrderSupply::CSlgOrderSupply(CSlgUnit* unit, CSlgWorld* world) : CSlgOrder(unit, world)
{
    if (unit)
        unit->Orders().nLastOrder = SLGORDER_SUPPLY;
}

int CSlgOrderSupply::UpdateInput()
{
    return SupplyUnit(m_pWorld) ? 1 : 0;
}

int CSlgOrderSupply::Update(float elapsed)
{
    if (!m_pUnit || !m_pWorld)
        return 1;
    m_fDecisionClock += elapsed;
    CSlgUnit& u = *m_pUnit;
    if (u.Life().fDeathClock > 0.0f)
        return 0;
    CSlgUnit* s = SupplyUnit(m_pWorld);
    if (!s)
    {
        u.Brake(elapsed);
        return 1;
    }
    if (CSlgUnitMarker* marker = CSlgUnitMarker::OfCameraUnit(u))
        marker->SetTarget(&u, s, (s->m_position - u.m_position).Length(), 0.0f, s->Combat().fServiceRange,
                          0.0f, s->m_position, Vector3(), SLGMARK_SUPPLY);
    if (m_fDecisionClock >= kDecisionStep)
    {
        m_fDecisionClock -= kDecisionStep;
        if ((s->m_position - u.m_position).Length() < s->Combat().fServiceRange)
        {
            Supply(m_pWorld, u, *s);
            return 1;
        }
    }
    u.SteerTo(s->m_position, elapsed, 0);
    return 0;
}

const XMath::Vector3* CSlgOrderSupply::GetTargetPos() const
{
    const CSlgUnit* s = SupplyUnit(m_pWorld);
    m_targetPos = s ? s->m_position : Vector3();
    return &m_targetPos;
}

void CSlgOrderSupply::Draw(int /*editing*/)
{
    if (!m_pUnit || !SlgIsPlayerCode(m_pUnit->Identity().nUnitCode))
        return;
    const int alpha = GetLineAlpha();
    const CSlgUnit* s = SupplyUnit(m_pWorld);
    if (alpha > 0 && s)
        DrawOrderLine(m_pUnit->m_position, s->m_position, SLGLINE_SUPPLY, alpha);
}

CSlgOrderRepair::CSlgOrderRepair(CSlgUnit* unit, CSlgWorld* world) : CSlgOrder(unit, world)
{
    if (unit)
        unit->Orders().nLastOrder = SLGORDER_REPAIR;
}

int CSlgOrderRepair::Update(float elapsed)
{
    if (!m_pUnit || !m_pWorld)
        return 1;
    m_fDecisionClock += elapsed;
    CSlgUnit& u = *m_pUnit;
    CSlgUnit* t = slgunit::LiveUnit(m_pWorld, m_hTarget);
    if (!t)
    {
        u.Brake(elapsed);
        return 1;
    }
    if (u.Life().fDeathClock > 0.0f || t->Life().fDeathClock > 0.0f)
        return 0;
    if (CSlgUnitMarker* marker = CSlgUnitMarker::OfCameraUnit(u))
        marker->SetTarget(&u, t, (t->m_position - u.m_position).Length(), 0.0f, u.Combat().fServiceRange,
                          0.0f, t->m_position, Vector3(), SLGMARK_REPAIR);
    if (m_fDecisionClock >= kDecisionStep)
    {
        m_fDecisionClock -= kDecisionStep;
        if ((t->m_position - u.m_position).Length() < u.Combat().fServiceRange)
        {
            Repair(m_pWorld, u, *t);
            return 1;
        }
    }
    u.SteerTo(t->m_position, elapsed, 0);
    return 0;
}

int CSlgOrderRepair::UpdateInput()
{
    CSlgUnit* picked = nullptr;
    const int answer = RunTargetInput(19, 3, 8, 9, &RepairFilter, 0, &picked);
    if (answer == 1 && picked)
    {
        m_hTarget = picked->GetHandle();
        m_nCommitWord = 0;
    }
    return answer;
}

const XMath::Vector3* CSlgOrderRepair::GetTargetPos() const
{
    const CSlgUnit* t = slgunit::LiveUnit(m_pWorld, m_hTarget);
    m_targetPos = t ? t->m_position : Vector3();
    return &m_targetPos;
}

void CSlgOrderRepair::Draw(int editing)
{
    if (!m_pUnit)
        return;
    if (editing)
    {
        DrawEditingLine(SLGLINE_REPAIR);
        return;
    }
    const int alpha = GetLineAlpha();
    if (alpha <= 0 || !SlgIsPlayerCode(m_pUnit->Identity().nUnitCode))
        return;
    if (const CSlgUnit* t = slgunit::LiveUnit(m_pWorld, m_hTarget))
        DrawOrderLine(m_pUnit->m_position, t->m_position, SLGLINE_REPAIR, alpha);
}
