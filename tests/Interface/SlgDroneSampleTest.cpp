// Unit 0x1002's drones in the sample battle: the player orders the special on an enemy and the drones fly,
// strike it and dock again.
#include "SlgPanelTestSupport.h"

#include "battle/units/SlgDrone.h"
#include "battle/units/SlgOrder.h"
#include "battle/units/SlgUnit1002.h"
#include "battle/world/SlgWorld.h"

#include "Orn3DGrp/CMObj.h"

#include <gtest/gtest.h>

namespace {

constexpr float kFrame = 1.0f / 30.0f;

class SlgDroneSampleTest : public SlgSamplePlay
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
};

TEST_F(SlgDroneSampleTest, SpecialOnAnEnemySendsADroneToStrikeItAndDock)
{
    CSlgWorld& w = World();
    auto* unit = dynamic_cast<CSlgUnit1002*>(w.Lookup(w.m_hPlayerUnits[2]));
    ASSERT_NE(unit, nullptr);
    // Both dock frames are in the unit's model, so the drones ride on two different places of it.
    EXPECT_NE(unit->m_dwDockFrames[0], kMObjNotFound);
    EXPECT_NE(unit->m_dwDockFrames[1], kMObjNotFound);
    auto* drone = dynamic_cast<CSlgShot177*>(w.Lookup(unit->m_hCompanions[0]));
    ASSERT_NE(drone, nullptr);

    // Select the unit, order its special with a full gauge, and pick the nearest enemy as its target.
    Key('2');
    Key('2');
    Frames(60);
    ASSERT_TRUE(w.m_hSelection == unit->GetHandle());
    unit->Gauges().nGauge = 100;
    ASSERT_EQ(1, unit->IssueCommand(4));
    Frames(2);
    ASSERT_EQ(SLGORDER_ATTACK, unit->GetInputOrderType());
    Key(VK_NEXT);
    Frames(60);
    auto* enemy = dynamic_cast<CSlgUnit*>(w.Lookup(w.m_hSelection));
    ASSERT_NE(enemy, nullptr);
    ASSERT_NE(enemy, unit);
    LeftClick(At(*enemy));
    ASSERT_EQ(1, unit->Weapons().bSpecialArmed);
    const SlgHandle target = enemy->GetHandle();

    // The unit closes in until the window opens; drone 0 flies, strikes and docks.
    bool launched = false, struck = false, docked = false;
    for (int i = 0; i < 60 * 30 && !docked; i++)
    {
        Frames(1);
        const SlgPodOrder status = unit->m_nStatus[0];
        launched = launched || status == SLGPOD_LAUNCH_OUTBOUND;
        if (status == SLGPOD_STRUCK)
        {
            struck = true;
            EXPECT_TRUE(drone->m_hTarget == target);
        }
        docked = struck && status == SLGPOD_NONE_DOCKED;
    }
    EXPECT_TRUE(launched);
    EXPECT_TRUE(struck);
    EXPECT_TRUE(docked);
    if (CSlgUnit* hit = dynamic_cast<CSlgUnit*>(w.Lookup(target)))
    {
        EXPECT_TRUE(hit->Life().hKiller == unit->GetHandle());
    }
}

} // namespace
