// A melee of two crowded fleets flying through each other, some of whose units go down on the way: where
// every unit is, what each mount aims at and how the battle stands, every half second, compared with a
// golden record. The record is the same with the world's unit index answering separation and the target
// search as with every question left to a walk over all units, so the index changes nothing but the cost.
//
// ORN_UPDATE_GOLDEN=1 writes the record anew.
#include "UnitTestSupport.h"

#include "battle/units/SlgOrder.h"
#include "battle/units/SlgUnitIndex.h"
#include "battle/units/SlgWeaponMount.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

using namespace unittest;
using XMath::Vector3;

constexpr float kFrame = 1.0f / 60.0f;
constexpr int kPerSide = 24;

uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

class SlgUnitIndexTest : public SlgUnitTest, public testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        SlgUnitTest::SetUp();
        UseCombatSettings(4096);
        m_world.Stage().m_nAreaWidth = 64000;
        m_world.Stage().m_nAreaDepth = 64000;
    }

    // Rows of units 60 apart, closer than their avoidance boxes, the two fleets 2400 apart and flying at
    // each other; every fifth unit is frail enough to be shot down.
    void Deploy()
    {
        for (int i = 0; i < 2 * kPerSide; i++)
        {
            const bool player = i < kPerSide;
            const int k = i % kPerSide;
            const Vector3 at((k % 6) * 60.0f - 150.0f, 0.0f, (player ? -1200.0f : 1200.0f) + (k / 6) * 60.0f);
            CSlgUnit* u = MakeUnit(static_cast<uint16_t>(i + 1), player ? 0x1006 : 0x2001,
                                   player ? 0x10 : 0x20, player ? 0x48 : 0x50, 1, at);
            ASSERT_NE(u, nullptr);
            u->Combat().fPilot[7] = 1.0f; // power
            if (k % 5 == 0)
                u->Gauges().nDurability = 30;
            auto* move = new CSlgOrderMove(u, &m_world);
            move->AddWaypoint(Vector3(at.x, 0.0f, player ? 4000.0f : -4000.0f));
            u->SetCurrentOrder(move);
        }
    }

    std::string Snapshot(int frame) const
    {
        std::ostringstream line;
        line << "frame " << frame << " random=" << m_world.m_pRandom->GetIndex() << "\n";
        for (CSlgEntity* o = m_world.m_pHead->GetNext(); o && o != m_world.m_pTail; o = o->GetNext())
        {
            const CSlgUnit* u = o->AsUnit();
            if (!u)
                continue;
            line << std::hex << " " << u->Identity().nUnitId << " type=" << int{o->GetType()}
                 << " at=" << Bits(u->m_position.x) << "," << Bits(u->m_position.y) << ","
                 << Bits(u->m_position.z) << std::dec << " dur=" << u->Gauges().nDurability;
            for (int m = 0; m < u->Weapons().nMounts; m++)
                line << " aim=" << u->Weapons().ppMounts[m]->m_hTarget.Slot();
            line << "\n";
        }
        return line.str();
    }
};

TEST_P(SlgUnitIndexTest, TheMeleeMatchesItsGoldenRecordWithTheIndexOnOrOff)
{
    const bool indexed = GetParam();
    CSlgUnitIndex::Of(&m_world)->SetEnabled(indexed);
    Deploy();

    std::string record;
    int units = 0;
    for (int frame = 1; frame <= 600; frame++)
    {
        m_world.Update(kFrame);
        if (frame % 30 == 0)
            record += Snapshot(frame);
    }
    for (CSlgEntity* o = m_world.m_pHead->GetNext(); o && o != m_world.m_pTail; o = o->GetNext())
        units += o->AsUnit() ? 1 : 0;
    // The record is worth comparing only when the fleets met, shot and lost units.
    EXPECT_LT(units, 2 * kPerSide);

    const std::string golden = std::string(UNITS_GOLDEN_DIR) + "/melee.txt";
    if (std::getenv("ORN_UPDATE_GOLDEN") && !indexed)
    {
        std::ofstream(golden, std::ios::binary) << record;
        return;
    }
    std::ifstream in(golden, std::ios::binary);
    ASSERT_TRUE(in) << golden;
    std::ostringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(record, expected.str());
}

INSTANTIATE_TEST_SUITE_P(Index, SlgUnitIndexTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

} // namespace
