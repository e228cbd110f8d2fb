// The sample battle's player units carry the service beam: the link model, its frame and its time, read from
// their definitions; a repair between two of them puts the beam between them.
#include "SlgSampleWorld.h"

#include "battle/units/SlgModelFx.h"
#include "battle/units/SlgOrder.h"
#include "battle/units/SlgOrderService.h"
#include "battle/units/SlgUnit.h"
#include "battle/world/BattlePool.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(SlgSampleLink, PlayerUnitsCarryTheServiceBeamAndARepairShowsIt)
{
    CMObjMgr mgr;
    CMScene scene(mgr);
    CMScene bgScene(mgr);
    auto world = slgtest::SampleWorld(mgr, scene, bgScene);
    ASSERT_TRUE(slgtest::LoadSampleWorld(*world));

    std::vector<CSlgUnit*> players;
    for (CSlgEntity* o = world->m_pHead->GetNext(); o != world->m_pTail; o = o->GetNext())
        if (CSlgUnit* unit = dynamic_cast<CSlgUnit*>(o); unit && SlgIsPlayerCode(unit->Identity().nUnitCode))
            players.push_back(unit);
    ASSERT_GE(players.size(), 2u);
    for (CSlgUnit* unit : players)
    {
        SCOPED_TRACE(unit->Identity().nUnitCode);
        EXPECT_FALSE(unit->Effects().hFurtherModel.IsNull());
        // A named frame of the unit's model, not the root the "NULL" default gives.
        EXPECT_NE(0u, unit->Effects().dwFurtherModelFrame);
        EXPECT_FLOAT_EQ(1.5f, unit->Effects().fTime76);
    }

    CSlgUnit* repairer = players[0];
    CSlgUnit* target = players[1];
    // Well inside the repairer's service range.
    target->m_position =
        repairer->m_position + XMath::Vector3(0.5f * repairer->Combat().fServiceRange, 0.0f, 0.0f);
    target->Gauges().nDurability = target->Gauges().nMaxDurability / 2;
    CSlgOrderRepair* repair = new CSlgOrderRepair(repairer, world.get());
    repair->SetTarget(target->GetHandle());
    // The repairer decides twice a second.
    int done = 0;
    for (int i = 0; i < 20 && !done; ++i)
        done = repair->Update(0.1f);
    EXPECT_EQ(1, done);
    delete repair;
    int links = 0;
    for (CSlgEntity* o = world->m_pHead->GetNext(); o != world->m_pTail; o = o->GetNext())
        if (o->GetType() == SLGTYPE_LINKEFFECT)
        {
            const CSlgModelFx* fx = static_cast<const CSlgModelFx*>(o);
            EXPECT_EQ(repairer->GetHandle(), fx->m_hSource);
            EXPECT_EQ(target->GetHandle(), fx->m_hTarget);
            links++;
        }
    EXPECT_EQ(1, links);

    world->Release(0);
    PoolRelease();
    CloseHandle(world->m_hStopEvent);
}

} // namespace
