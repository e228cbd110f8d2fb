// The unit's state routines: the order its placement names, and the commands of the player.
#include "battle/units/SlgUnit.h"

#include "battle/units/SlgOrder.h"
#include "battle/units/SlgOrderService.h"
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
    case SLGORDER_SUPPLY:
        if (m_nSide & SLG_SIDE_BIT)
        {
            delete m_pOrder;
            m_pOrder = nullptr;
            m_pOrder = new CSlgOrderSupply(this, m_pWorld);
            ResetVolleys();
            given = true;
        }
        break;
    case SLGORDER_REPAIR:
    case SLGORDER_REPAIRED:
        if (target && m_nSide <= SLG_SIDE_ACTIVE_MAX && target->m_nSide <= SLG_SIDE_ACTIVE_MAX &&
            SlgSameGroup(m_nSide, target->m_nSide) && (target->m_nUnitCode & 0xF00F) >= 0x1001 &&
            (target->m_nUnitCode & 0xF00F) <= 0x1004)
        {
            delete m_pOrder;
            m_pOrder = nullptr;
            CSlgOrderRepair* repair = new CSlgOrderRepair(this, m_pWorld);
            repair->SetTarget(target->GetHandle());
            m_pOrder = repair;
            ResetVolleys();
            given = true;
        }
        break;
    case SLGORDER_MOVE:
    {
        delete m_pOrder;
        m_pOrder = nullptr;
        CSlgOrderMove* move = new CSlgOrderMove(this, m_pWorld);
        move->AddWaypoint(m_initialPoint);
        move->SetReplan(1);
        m_pOrder = move;
        given = true;
        break;
    }
    case SLGORDER_ESCORT:
        // A unit cannot escort itself.
        if (target && target != this && SlgFriendly(m_nSide, target->m_nSide))
        {
            delete m_pOrder;
            m_pOrder = nullptr;
            CSlgOrderEscort* escort = new CSlgOrderEscort(this, m_pWorld);
            escort->SetEscorted(target->GetHandle());
            m_pOrder = escort;
            ResetVolleys();
            given = true;
        }
        break;
    default:
        // The supply and repair orders are not built yet: as for an unmet condition.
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
