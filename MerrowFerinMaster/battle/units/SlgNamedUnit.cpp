/*
 * Drives the shared special-attack frame: the phase routine first, then the trigger check while
 * the special is armed, then the lead unit's update; the charge, cancel and idle helpers are what
 * the phases call.
 */
#include "battle/units/SlgNamedUnit.h"

namespace {

constexpr uint32_t kGaugeFull = 100;
constexpr int kSayCharge = 20;

} // namespace

void CSlgSpecialUnit::Update(float elapsed)
{
    RunPhase(elapsed);
    if (m_weapons.bSpecialArmed)
        CheckSpecial();
    CSlgUnit1000::Update(elapsed);
}

void CSlgSpecialUnit::ConsumeCharge()
{
    Say(kSayCharge);
    // A gauge of 100 or less simply empties, without refreshing the power factor.
    if (m_gauges.nGauge > kGaugeFull)
    {
        m_gauges.nGauge -= kGaugeFull;
        m_gauges.RefreshPower();
    }
    else
    {
        m_gauges.nGauge = 0;
    }
}

void CSlgSpecialUnit::CancelSpecial()
{
    m_weapons.bSpecialRunning = 0;
    m_weapons.bSpecialArmed = 0;
    ResumeFire();
}

void CSlgSpecialUnit::IdleResume()
{
    if (!m_weapons.bSpecialArmed)
        ResumeFire();
}
