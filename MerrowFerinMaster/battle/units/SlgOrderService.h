// The service orders: a unit goes to the battle's supply unit to be refilled, or a repairing unit goes to a
// named player unit to restore its durability. Both serve once, inside the server's service range, and end.
#pragma once

#include "battle/units/SlgOrder.h"

#include <cstdint>

// Refills the unit's durability and energy from the energy of the unit in player slot 0, the supply stock.
class CSlgOrderSupply : public CSlgOrder
{
public:
    CSlgOrderSupply(CSlgUnit* unit, CSlgWorld* world);
    void Draw(int editing) override;
    int Update(float elapsed) override;
    // Commits at once while the supply unit lives, else cancels.
    int UpdateInput() override;
    int GetType() const override { return SLGORDER_SUPPLY; }
    const XMath::Vector3* GetTargetPos() const override;
    uint32_t GetLineColor() const override { return 0x9000FF60; }

private:
    mutable XMath::Vector3 m_targetPos;
};

// Restores a named player unit's durability from the repairing unit's energy.
class CSlgOrderRepair : public CSlgOrder
{
public:
    CSlgOrderRepair(CSlgUnit* unit, CSlgWorld* world);
    void Draw(int editing) override;
    int Update(float elapsed) override;
    int UpdateInput() override;
    int GetType() const override { return SLGORDER_REPAIR; }
    const XMath::Vector3* GetTargetPos() const override;
    uint32_t GetLineColor() const override { return 0x9000FF60; }

    void SetTarget(const SlgHandle& target) { m_hTarget = target; }
    const SlgHandle& GetTarget() const { return m_hTarget; }

private:
    SlgHandle m_hTarget;
    int m_nCommitWord = 0;
    mutable XMath::Vector3 m_targetPos;
};
