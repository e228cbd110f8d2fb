// A duel on a headless world, seeded by the world's random table: two units with one turret each stand
// 1500 apart and fire at each other for 20 s of battle time. What happened (shots, hits, criticals,
// durability, credits) is written second by second and compared with a golden record made by this build,
// so any change in the units' arithmetic or in the order they draw random bytes shows.
//
// ORN_UPDATE_GOLDEN=1 writes the record anew.
#include "UnitTestSupport.h"

#include "battle/units/SlgProjectile.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace {

using namespace unittest;
using XMath::Vector3;

constexpr float kFrame = 1.0f / 60.0f;

// Every shot seen in flight, by handle.
struct ShotSeen
{
    int hit = 0;
    int critical = 0;
    int shooter = 0; // 0 the player's, 1 the enemy's
};

class SlgDuelTest : public SlgUnitTest
{
protected:
    void SetUp() override
    {
        SlgUnitTest::SetUp();
        UseCombatSettings(16);
        m_world.m_fGaugeGainDealt = 0.05f;
        m_world.m_fGaugeGainReceived = 0.05f;
    }

    static uint64_t Key(const SlgHandle& h) { return (uint64_t{h.Slot()} << 32) | h.Serial(); }

    void Observe()
    {
        for (CSlgEntity* o = m_world.m_pHead->GetNext(); o && o != m_world.m_pTail; o = o->GetNext())
        {
            auto* shot = dynamic_cast<CSlgProjectile*>(o);
            if (!shot)
                continue;
            ShotSeen& seen = m_shots[Key(shot->GetHandle())];
            seen.hit = shot->m_bHit;
            seen.critical = shot->m_bCritical;
            seen.shooter = shot->m_hShooter == m_hPlayer ? 0 : 1;
            m_live++;
            for (const XMath::Vector3& p : {shot->GetPosition(), shot->m_beam})
                m_finite = m_finite && Finite(p);
        }
    }

    std::string Line(int second)
    {
        int shots[2] = {}, hits[2] = {}, criticals[2] = {};
        for (const auto& [key, seen] : m_shots)
        {
            shots[seen.shooter]++;
            hits[seen.shooter] += seen.hit;
            criticals[seen.shooter] += seen.critical;
        }
        std::ostringstream line;
        line << "t=" << second;
        for (int side = 0; side < 2; side++)
        {
            const CSlgUnit* u = dynamic_cast<CSlgUnit*>(m_world.Lookup(side == 0 ? m_hPlayer : m_hEnemy));
            line << (side == 0 ? " player" : " enemy") << " shots=" << shots[side] << " hits=" << hits[side]
                 << " crit=" << criticals[side];
            if (u)
                line << " dur=" << u->Gauges().nDurability << " dealt=" << u->Score().nDamageDealt
                     << " taken=" << u->Score().nDamageTaken << " kills=" << u->Score().nKills
                     << " gauge=" << u->Gauges().nGauge;
            else
                line << " gone";
        }
        line << " random=" << m_world.m_pRandom->GetIndex() << "\n";
        return line.str();
    }

    SlgHandle m_hPlayer;
    SlgHandle m_hEnemy;
    std::map<uint64_t, ShotSeen> m_shots;
    int m_live = 0;
    bool m_finite = true;
};

TEST_F(SlgDuelTest, TwentySecondsOfFireMatchTheGoldenRecord)
{
    const size_t poolBefore = FreeBlocks();
    CSlgUnit* player = MakeUnit(1, 0x1006, 0x10, 0x48, 1, Vector3(0.f, 0.f, 0.f));
    CSlgUnit* enemy = MakeUnit(2, 0x2001, 0x20, 0x50, 1, Vector3(0.f, 0.f, 1500.f));
    ASSERT_NE(player, nullptr);
    ASSERT_NE(enemy, nullptr);
    m_hPlayer = player->GetHandle();
    m_hEnemy = enemy->GetHandle();
    player->Gauges().nDurability = player->Gauges().nMaxDurability = 600;
    enemy->Gauges().nDurability = enemy->Gauges().nMaxDurability = 400;
    // Pilot values: power (key 13), critical chance and weight (keys 5, 6), evasion (key 10), defence
    // (key 11), aim (key 12); the player's pilot is the sharper, the enemy's the tougher.
    for (CSlgUnit* u : {player, enemy})
    {
        u->Combat().fPilot[7] = 1.0f;
        u->Combat().fPilot[0] = 0.05f;
        u->Combat().fPilot[1] = 1.0f;
        u->Combat().fPilot[5] = 0.1f;
    }
    player->Combat().fPilot[6] = 0.15f;
    player->Gauges().fPowerFactor = 0.1f;
    enemy->Combat().fPilot[4] = 0.2f;
    enemy->Gauges().fPowerFactor = 0.05f;
    enemy->Combat().fShotValue134 = 0.8f;

    std::string record;
    for (int second = 1; second <= 20; second++)
    {
        for (int frame = 0; frame < 60; frame++)
        {
            m_world.Update(kFrame);
            Observe();
        }
        record += Line(second);
    }
    EXPECT_TRUE(m_finite);
    EXPECT_GT(m_shots.size(), 10u);

    const std::string golden = std::string(UNITS_GOLDEN_DIR) + "/duel.txt";
    if (std::getenv("ORN_UPDATE_GOLDEN"))
    {
        std::ofstream(golden, std::ios::binary) << record;
    }
    else
    {
        std::ifstream in(golden, std::ios::binary);
        ASSERT_TRUE(in) << golden;
        std::ostringstream expected;
        expected << in.rdbuf();
        EXPECT_EQ(record, expected.str());
    }

    // With every shot spent and both units gone, the pool and the live count are back where they started.
    for (int frame = 0; frame < 600; frame++)
        m_world.Update(kFrame);
    // The player unit's marker outlives it; it goes with the world.
    if (const CSlgUnit* player = dynamic_cast<const CSlgUnit*>(m_world.Lookup(m_hPlayer)))
        delete m_world.Lookup(player->Status().hMarker);
    delete m_world.Lookup(m_hPlayer);
    delete m_world.Lookup(m_hEnemy);
    for (int frame = 0; frame < 600; frame++)
        m_world.Update(kFrame);
    EXPECT_EQ(m_world.m_nLiveProjectiles, 0);
    EXPECT_EQ(m_world.m_pHead->GetNext(), m_world.m_pTail);
    EXPECT_EQ(FreeBlocks(), poolBefore);
}

} // namespace
