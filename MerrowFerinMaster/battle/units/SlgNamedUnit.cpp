#include "battle/units/SlgNamedUnit.h"

namespace {

constexpr uint32_t kGaugeFull = 100;
constexpr int kSayCharge = 20;

} // namespace

void CSlgSpecialUnit::Update(float elapsed)
{
    RunPhase(elapsed);
    if (m_bSpecialArmed)
        CheckSpecial();
    CSlgUnit1000::Update(elapsed);
}

void CSlgSpecialUnit::ConsumeCharge()
{
    Say(kSayCharge);
    if (m_nGauge > kGaugeFull)
    {
        m_nGauge -= kGaugeFull;
        m_fPowerFactor = m_nGauge == kGaugeFull ? 1.0f : static_cast<float>(m_nGauge) * 0.01f * m_fPowerBase;
    }
    else
    {
        m_nGauge = 0;
    }
}

void CSlgSpecialUnit::CancelSpecial()
{
    m_bSpecialRunning = 0;
    m_bSpecialArmed = 0;
    ResumeFire();
}

void CSlgSpecialUnit::IdleResume()
{
    if (!m_bSpecialArmed)
        ResumeFire();
}
