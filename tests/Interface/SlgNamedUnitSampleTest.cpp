// The specials in the sample battle: commanded as the player commands them (the special command, then a
// click on the enemy for the attack order it puts under input) and played out to their end.
#include "SlgPanelTestSupport.h"
#include "battle/units/SlgNamedUnits.h"
#include "battle/units/SlgOrder.h"
#include "battle/units/SlgUnit.h"
#include "battle/units/SlgWeaponMount.h"
#include "battle/world/load/SlgParams.h"

#include "Orn3DGrp/CMObj.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr unsigned kCommandSpecial = 4;

class SlgSpecialsSampleTest : public SlgSamplePlay
{
protected:
    void SetUp() override
    {
        SlgSampleBattleTask::SetUp();
        if (HasFatalFailure())
            return;
        m_fStep = kFrame;
        SkipOpening(30);
    }

    // The unit of the slot with a full gauge gets the special command and, by a click on the enemy the
    // camera walks to, its attack target. Returns the target.
    CSlgUnit* CommandSpecial(CSlgUnit& unit, int slot)
    {
        unit.Gauges().nGauge = 100;
        Key('0' + slot);
        Key('0' + slot);
        Frames(60);
        EXPECT_EQ(1, unit.IssueCommand(kCommandSpecial));
        Frames(2);
        EXPECT_EQ(SLGORDER_ATTACK, unit.GetInputOrderType());
        Key(VK_NEXT);
        Frames(60);
        CSlgUnit* enemy = dynamic_cast<CSlgUnit*>(World().Lookup(World().m_hSelection));
        if (!enemy || enemy == &unit)
            return nullptr;
        LeftClick(At(*enemy));
        return enemy;
    }
};

TEST_F(SlgSpecialsSampleTest, SampleBattleHasTheSixPlayerUnitsWithTheirClasses)
{
    CSlgWorld& w = World();
    EXPECT_EQ(6, w.m_nPlayerUnits);
    EXPECT_NE(nullptr, dynamic_cast<CSlgUnit1001*>(w.Lookup(w.m_hPlayerUnits[1])));
    EXPECT_NE(nullptr, dynamic_cast<CSlgUnit1004*>(w.Lookup(w.m_hPlayerUnits[4])));
    auto* field = dynamic_cast<CSlgUnit1005*>(w.Lookup(w.m_hPlayerUnits[5]));
    ASSERT_NE(nullptr, field);
    EXPECT_NE(kMObjNotFound, field->m_dwFieldFrame);
    auto* charged = dynamic_cast<CSlgUnit1001*>(w.Lookup(w.m_hPlayerUnits[1]));
    ASSERT_NE(nullptr, charged);
    EXPECT_NE(nullptr, charged->SpecialMount());
}

// The overdrive: armed with the attack order, it starts once the enemy is in its window, takes the gauge,
// boosts the mounts and gives them their own values back when it has run out.
TEST_F(SlgSpecialsSampleTest, OverdriveCommandedByThePlayerRunsToItsEnd)
{
    CSlgWorld& w = World();
    auto* unit = dynamic_cast<CSlgUnit1004*>(w.Lookup(w.m_hPlayerUnits[4]));
    ASSERT_NE(nullptr, unit);
    std::vector<std::array<float, 3>> own;
    for (int i = 0; i < unit->Weapons().nMounts; i++)
    {
        const CSlgWeaponMount& m = *unit->Weapons().ppMounts[i];
        own.push_back({m.m_fReloadTime, m.m_fMaxRange, m.m_fFlightTime});
    }

    CSlgUnit* enemy = CommandSpecial(*unit, 4);
    ASSERT_NE(nullptr, enemy);
    auto* attack = dynamic_cast<CSlgOrderAttack*>(unit->Orders().pOrder);
    ASSERT_NE(nullptr, attack);
    EXPECT_TRUE(attack->GetTarget() == enemy->GetHandle());
    EXPECT_EQ(1, unit->Weapons().bSpecialArmed);

    ASSERT_TRUE(RunUntil([&] { return unit->IsSpecialRunning() != 0; }, 60.0f));
    EXPECT_EQ(0u, unit->Gauges().nGauge);
    EXPECT_EQ(0, unit->Weapons().bSpecialArmed);
    ASSERT_TRUE(RunUntil([&] { return unit->m_nPhase == CSlgUnit1004::kPhaseOverdrive; }, 5.0f));
    EXPECT_FLOAT_EQ(w.Services().Params()->m_fOverdriveMaxRange, unit->Weapons().ppMounts[0]->m_fMaxRange);
    ASSERT_TRUE(RunUntil([&] { return unit->IsSpecialRunning() == 0; }, 30.0f));
    EXPECT_EQ(0, unit->Weapons().bSpecialRunning);
    for (int i = 0; i < unit->Weapons().nMounts; i++)
    {
        const CSlgWeaponMount& m = *unit->Weapons().ppMounts[i];
        EXPECT_EQ(own[static_cast<size_t>(i)],
                  (std::array<float, 3>{m.m_fReloadTime, m.m_fMaxRange, m.m_fFlightTime}))
            << i;
    }
    EXPECT_EQ(nullptr, unit->m_pSavedReload);
}

// The charged shot: the special mount charges, fires its one shot by its own cycle, and the unit is idle
// again after the shot's flight.
TEST_F(SlgSpecialsSampleTest, ChargedShotCommandedByThePlayerRunsToItsEnd)
{
    CSlgWorld& w = World();
    auto* unit = dynamic_cast<CSlgUnit1001*>(w.Lookup(w.m_hPlayerUnits[1]));
    ASSERT_NE(nullptr, unit);
    ASSERT_NE(nullptr, unit->SpecialMount());
    CSlgUnit* enemy = CommandSpecial(*unit, 1);
    ASSERT_NE(nullptr, enemy);
    EXPECT_EQ(1, unit->Weapons().bSpecialArmed);

    ASSERT_TRUE(RunUntil([&] { return unit->m_nPhase == CSlgUnit1001::kPhaseCharge; }, 60.0f));
    EXPECT_EQ(100u, unit->Gauges().nGauge);
    ASSERT_TRUE(RunUntil([&] { return unit->m_nPhase != CSlgUnit1001::kPhaseCharge; }, 10.0f));
    ASSERT_EQ(CSlgUnit1001::kPhaseFire, unit->m_nPhase);
    EXPECT_EQ(0u, unit->Gauges().nGauge);
    ASSERT_TRUE(RunUntil([&] { return unit->IsSpecialRunning() == 0; }, 30.0f));
    EXPECT_EQ(0, unit->Weapons().bSpecialRunning);
    // Idle again: the special mount goes back to silence.
    ASSERT_EQ(0, m_task->OnUpdateFrame(kFrame));
    EXPECT_GT(unit->SpecialMount()->m_fReloadClock, 10000.0f);
}

// The repair field needs no target: the command alone starts it, and after the charge and the field the
// wing is repaired while the flagship is not.
TEST_F(SlgSpecialsSampleTest, RepairFieldCommandedByThePlayerRepairsTheWing)
{
    CSlgWorld& w = World();
    auto* unit = dynamic_cast<CSlgUnit1005*>(w.Lookup(w.m_hPlayerUnits[5]));
    auto* lead = dynamic_cast<CSlgUnit*>(w.Lookup(w.m_hPlayerUnits[0]));
    auto* wing = dynamic_cast<CSlgUnit*>(w.Lookup(w.m_hPlayerUnits[3]));
    ASSERT_TRUE(unit && lead && wing);
    unit->Gauges().nGauge = 100;
    lead->Gauges().nDurability = lead->Gauges().nMaxDurability / 2;
    wing->Gauges().nDurability = wing->Gauges().nMaxDurability / 2;
    ASSERT_EQ(1, unit->IssueCommand(kCommandSpecial));
    Frames(2);
    ASSERT_TRUE(RunUntil([&] { return unit->IsSpecialRunning() != 0; }, 5.0f));
    EXPECT_EQ(0u, unit->Gauges().nGauge);
    ASSERT_TRUE(RunUntil([&] { return unit->IsSpecialRunning() == 0; }, 30.0f));
    EXPECT_EQ(wing->Gauges().nMaxDurability, wing->Gauges().nDurability);
    EXPECT_GT(lead->Gauges().nMaxDurability, lead->Gauges().nDurability);
}

} // namespace
