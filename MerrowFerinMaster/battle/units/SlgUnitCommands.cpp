// The unit's state routines: the order its placement names, and the commands of the player.
#include "battle/units/SlgUnit.h"

#include "battle/units/SlgOrder.h"
#include "battle/world/SlgWorld.h"

void CSlgUnit::ApplyInitialOrder()
{
    m_nLastOrder = m_nInitialOrder;
    CSlgUnit* target = nullptr;
    if (m_nInitialTarget != -1 && m_pWorld && m_pWorld->m_pTail)
        for (CSlgEntity* o = m_pWorld->Lookup(m_pWorld->FirstEntityOfGroup(4));
             o && o != m_pWorld->m_pTail && o != SLG_LIST_END && o->GetType() < 0x80; o = o->GetNext())
        {
            CSlgUnit* unit = dynamic_cast<CSlgUnit*>(o);
            if (unit && unit->m_nUnitId == static_cast<uint16_t>(m_nInitialTarget))
            {
                target = unit;
                break;
            }
        }

    bool given = false;
    switch (m_nInitialOrder)
    {
    case SLGORDER_WAIT:
        delete m_pOrder;
        m_pOrder = nullptr;
        m_pOrder = new CSlgOrderWait(this, m_pWorld);
        if (m_pWorld)
            m_pWorld->ReleaseInput(m_hSelf);
        Stop();
        m_fReplanClock = 0.0f;
        break;
    case SLGORDER_ATTACK:
    case SLGORDER_SPECIAL:
        if (target && SlgOpposing(m_nSide, target->m_nSide))
        {
            delete m_pOrder;
            m_pOrder = nullptr;
            CSlgOrderAttack* attack = new CSlgOrderAttack(this, m_pWorld);
            attack->SetTarget(target->GetHandle());
            m_pOrder = attack;
            ResetVolleys();
            given = true;
        }
        break;
    default:
        // The move, escort, supply and repair orders are not built yet: as for an unmet condition.
        break;
    }

    if (m_nInitialOrder >= 0 && m_nInitialOrder <= SLGORDER_NONE)
    {
        m_pState = &CSlgUnit::IdleRoutine;
        m_bCommandIssued = 0;
        if (given)
            m_bClickLeft = m_bClickDouble = m_bClickRight = 0;
    }
    m_nPending = SLG_PENDING_NONE;
}

void CSlgUnit::ExecuteCommand() {}
void CSlgUnit::OpenCommandMenu() {}
