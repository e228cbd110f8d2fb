// The group orders: entered by the lead unit like any order, they give each player unit of slots 1 to 5 a
// fresh move, attack or escort order and end without becoming the leader's own order.
#pragma once

#include "battle/units/SlgOrder.h"

#include <cstdint>
#include <functional>

class CSlgOrderGroup : public CSlgOrder
{
public:
    CSlgOrderGroup(CSlgUnit* unit, CSlgWorld* world) : CSlgOrder(unit, world) {}
    // Never runs as a current order.
    int Update(float /*elapsed*/) override { return 1; }
    int IsTarget(const SlgHandle& handle) const override { return handle == m_hTarget ? 1 : 0; }

    const SlgHandle& GetTarget() const { return m_hTarget; }
    const XMath::Vector3& GetPoint() const { return m_point; }

protected:
    // The cursor counters: the distance from each of slots 1 to 5 to point.
    void ShowSlotDistances(int modeWithout, int modeWith, const XMath::Vector3* point) const;
    // The live member of slot 1 to 5 whose special attack is not active; null for any other.
    CSlgUnit* Member(int slot) const;
    // A member's fresh start: its clicks, pending command and volleys cleared.
    static void ResetMember(CSlgUnit& member);
    // Each member but (with skipTarget) the target itself gets a route to the target and, from giveOrder,
    // a new current order.
    void HandOut(const SlgHandle& target, int skipTarget, const std::function<void(CSlgUnit&)>& giveOrder);
    // The shared input of the group attack and escort: 2 while entered, 0 once ended.
    int RunGroupTargetInput(int notice, int pickMode, int modeWithout, int modeWith, PickFilter filter,
                            int maySelf);
    virtual void HandOutTo(const SlgHandle& /*target*/) {}
    void DrawTargetLines(int colourEntry);

    XMath::Vector3 m_point;
    SlgHandle m_hTarget;
    XMath::Vector3 m_cursorPoint;
};

class CSlgOrderAutoMove : public CSlgOrderGroup
{
public:
    using CSlgOrderGroup::CSlgOrderGroup;
    void Draw(int editing) override;
    int UpdateInput() override;
    int GetType() const override { return SLGORDER_GROUP_MOVE; }
    // Every member moves to point.
    void HandOut(const XMath::Vector3& point);
};

class CSlgOrderAutoAttack : public CSlgOrderGroup
{
public:
    using CSlgOrderGroup::CSlgOrderGroup;
    void Draw(int editing) override;
    int UpdateInput() override;
    int GetType() const override { return SLGORDER_GROUP_ATTACK; }
    // Every member attacks target.
    void HandOutTo(const SlgHandle& target) override;
};

class CSlgOrderAutoEscort : public CSlgOrderGroup
{
public:
    using CSlgOrderGroup::CSlgOrderGroup;
    void Draw(int editing) override;
    int UpdateInput() override;
    int GetType() const override { return SLGORDER_GROUP_ESCORT; }
    // Every member but the target itself escorts target.
    void HandOutTo(const SlgHandle& target) override;
};
