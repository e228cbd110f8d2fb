// What a unit does: an order drives its unit each frame, may be entered by the player, draws its line on the
// battle map and names what it aims at. A unit holds up to four (current, under input, interrupt, forced).
// Orders are pooled and belong to one unit.
#pragma once

#include "battle/world/BattlePool.h"
#include "battle/world/SlgEntity.h"

#include "XMath.h"

#include <cstdint>

class CSlgUnit;
class CSlgWorld;

enum SlgOrderType
{
    SLGORDER_WAIT = 0,
    SLGORDER_MOVE = 1,
    SLGORDER_ATTACK = 2,
    SLGORDER_SPECIAL = 3, // an initial order code only: becomes an attack
    SLGORDER_ESCORT = 4,
    SLGORDER_SUPPLY = 5,
    SLGORDER_REPAIR = 6,
    SLGORDER_REPAIRED = 7, // an initial order code only: becomes a repair
    SLGORDER_NONE = 8,
    SLGORDER_GROUP_MOVE = 12,
    SLGORDER_GROUP_ATTACK = 13,
    SLGORDER_GROUP_ESCORT = 14,
};

class CSlgOrder : public CPooledObject
{
public:
    // Stores in every unit of groups 4 to 7 its distance to unit: the selection keys step by it.
    CSlgOrder(CSlgUnit* unit, CSlgWorld* world);
    ~CSlgOrder() override = default;
    CSlgOrder(const CSlgOrder&) = delete;
    CSlgOrder& operator=(const CSlgOrder&) = delete;

    virtual void Draw(int /*editing*/) {}
    // Nonzero when the order is finished.
    virtual int Update(float /*elapsed*/) { return 1; }
    // 0 cancelled, 1 committed, 2 still being entered.
    virtual int UpdateInput() { return 0; }
    virtual int GetType() const { return SLGORDER_NONE; }
    virtual int IsTarget(const SlgHandle& /*handle*/) const { return 0; }
    virtual const XMath::Vector3* GetTargetPos() const { return &m_zero; }
    virtual uint32_t GetLineColor() const { return 0; }

    CSlgUnit* GetUnit() const { return m_pUnit; }

protected:
    CSlgWorld* m_pWorld;
    float m_fDecisionClock = 0.0f;
    CSlgUnit* m_pUnit;
    int m_bReplan = 0;
    int m_bCursorValid = 0;
    int m_bFirstInputFrame = 1;
    int m_bCameraSaved = 0;
    int m_bSavedMapView = 0;
    int m_bInputStarted = 0;
    XMath::Vector3 m_zero;
};

// The unit waits where it is: it brakes to a stop.
class CSlgOrderWait : public CSlgOrder
{
public:
    CSlgOrderWait(CSlgUnit* unit, CSlgWorld* world);
    int Update(float elapsed) override;
    int UpdateInput() override { return 1; }
    int GetType() const override { return SLGORDER_WAIT; }
};

// The unit engages one target: its weapons aim at it while it lives.
class CSlgOrderAttack : public CSlgOrder
{
public:
    CSlgOrderAttack(CSlgUnit* unit, CSlgWorld* world);
    int Update(float elapsed) override;
    int GetType() const override { return SLGORDER_ATTACK; }
    int IsTarget(const SlgHandle& handle) const override { return handle == m_hTarget ? 1 : 0; }
    const XMath::Vector3* GetTargetPos() const override;
    uint32_t GetLineColor() const override { return 0x90FF4000; }

    void SetTarget(const SlgHandle& target) { m_hTarget = target; }
    const SlgHandle& GetTarget() const { return m_hTarget; }

protected:
    SlgHandle m_hTarget;
    mutable XMath::Vector3 m_targetPos;
};
