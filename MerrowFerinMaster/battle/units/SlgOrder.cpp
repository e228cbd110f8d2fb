#include "battle/units/SlgOrder.h"

#include "battle/units/SlgUnit.h"
#include "battle/world/SlgWorld.h"

#include <cmath>

namespace {

// The order's target when it is still a unit taking part: registered, not dead and already arrived.
CSlgUnit* LiveTarget(const CSlgWorld* world, const SlgHandle& target)
{
    if (!world)
        return nullptr;
    CSlgUnit* unit = dynamic_cast<CSlgUnit*>(world->Lookup(target));
    if (!unit || unit->IsDead() || unit->m_fLifeClock < 0.0f)
        return nullptr;
    return unit;
}

} // namespace

CSlgOrder::CSlgOrder(CSlgUnit* unit, CSlgWorld* world) : m_pWorld(world), m_pUnit(unit)
{
    if (!world || !unit || !world->m_pTail)
        return;
    for (CSlgEntity* o = world->Lookup(world->FirstEntityOfGroup(4));
         o && o != world->m_pTail && o != SLG_LIST_END && o->GetType() < 0x80; o = o->GetNext())
        if (CSlgUnit* other = dynamic_cast<CSlgUnit*>(o))
            other->m_fOrderDistance = (other->m_position - unit->m_position).Length();
}

CSlgOrderWait::CSlgOrderWait(CSlgUnit* unit, CSlgWorld* world) : CSlgOrder(unit, world)
{
    if (unit)
        unit->m_nLastOrder = SLGORDER_WAIT;
}

int CSlgOrderWait::Update(float elapsed)
{
    if (!m_pUnit)
        return 0;
    const float before = m_fDecisionClock;
    m_fDecisionClock += elapsed;
    m_pUnit->Stop();
    m_pUnit->Brake(elapsed);
    // The idle line each time the clock passes a multiple of 10 s.
    if (std::fmod(m_fDecisionClock, 10.0f) < std::fmod(before, 10.0f))
        m_pUnit->Say(SLGMSG_IDLE);
    return 0;
}

CSlgOrderAttack::CSlgOrderAttack(CSlgUnit* unit, CSlgWorld* world) : CSlgOrder(unit, world)
{
    if (unit)
        unit->m_nLastOrder = SLGORDER_ATTACK;
}

int CSlgOrderAttack::Update(float elapsed)
{
    if (!m_pUnit)
        return 1;
    m_fDecisionClock += elapsed;
    CSlgUnit* target = LiveTarget(m_pWorld, m_hTarget);
    if (!target)
    {
        m_pUnit->Brake(elapsed);
        return 1;
    }
    m_pUnit->AimWeaponsAt(target, elapsed);
    return 0;
}

const XMath::Vector3* CSlgOrderAttack::GetTargetPos() const
{
    const CSlgUnit* target = m_pWorld ? dynamic_cast<const CSlgUnit*>(m_pWorld->Lookup(m_hTarget)) : nullptr;
    m_targetPos = target ? target->m_position : XMath::Vector3();
    return &m_targetPos;
}
