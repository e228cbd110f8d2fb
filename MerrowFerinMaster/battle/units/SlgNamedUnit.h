// What the five named player units share about their special attacks: one phase machine that runs beside
// the unit's own state routine, the trigger check while the special is armed, and the charge a started
// special consumes. Each class numbers its own phases from 1; 0 is idle.
#pragma once

#include "battle/units/SlgUnitClasses.h"

class CSlgSpecialUnit : public CSlgUnit1000
{
public:
    static constexpr int kPhaseIdle = 0;

    using CSlgUnit1000::CSlgUnit1000;

    // The phase routine, the trigger check while armed, then the lead unit's update.
    void Update(float elapsed) override;
    int IsSpecialRunning() override { return m_nPhase != kPhaseIdle; }

    int m_nPhase = kPhaseIdle;

protected:
    virtual void RunPhase(float elapsed) = 0;
    virtual void CheckSpecial() = 0;

    // Says row 20 and takes 100 from the gauge; the power factor follows what is left.
    void ConsumeCharge();
    // Running and armed cleared; the weapons fire again.
    void CancelSpecial();
    // The common idle routine: once the special is no longer armed the weapons fire again.
    void IdleResume();
    // Nothing is triggered while the player is still entering an order.
    bool OrderUnderInput() const { return m_orders.pInputOrder != nullptr; }
};
