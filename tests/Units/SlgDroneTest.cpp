// Unit 0x1002's drones, headless, through the world's walk: a whole round trip with its status words, the
// delayed second launch, a target lost before it, an owner lost in flight, and parameters that must not
// break the flight.
#include "UnitTestSupport.h"

#include "battle/units/SlgDrone.h"
#include "battle/units/SlgFramePart.h"
#include "battle/units/SlgOrder.h"
#include "battle/units/SlgUnit1002.h"
#include "battle/units/SlgUnitClasses.h"
#include "battle/units/SlgUnitMath.h"
#include "battle/world/load/SlgParams.h"

#include "Orn3DGrp/CMObj.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace unittest;
using XMath::Vector3;

constexpr float kFrame = 0.05f;

// What one frame left behind.
struct Sample
{
    float time;
    SlgPodOrder status[2];
    int phase;
    uint32_t durability;
    bool flightInScene[2];
    bool finite;
    bool rigid;         // both drones' orientations keep unit, perpendicular rows
    float noseAlong[2]; // forward . travel direction of a drone on its way out, else 1
};

// A rotation that neither stretches nor shears: the turns are made for unit directions.
bool Rigid(const XMath::Matrix& m)
{
    for (int r = 0; r < 3; r++)
    {
        const Vector3 a = slgunit::Row(m, r);
        if (std::fabs(a.Length() - 1.0f) > 1e-3f)
            return false;
        const Vector3 b = slgunit::Row(m, (r + 1) % 3);
        if (std::fabs(a.x * b.x + a.y * b.y + a.z * b.z) > 1e-3f)
            return false;
    }
    return true;
}

class SlgDroneTest : public SlgUnitTest
{
protected:
    void SetUp() override
    {
        SlgUnitTest::SetUp();
        SlgInstallUnitFactory(m_world);
        m_params = new CSlgParams(&m_world, ""); // the world's to delete
        m_world.Services().SetParams(m_params);
        CSlgParams& p = *m_params;
        std::snprintf(p.m_szDroneModel, sizeof p.m_szDroneModel, "%s", m_ship.c_str());
        std::snprintf(p.m_szDroneFlightModel, sizeof p.m_szDroneFlightModel, "%s", m_ship.c_str());
        std::snprintf(p.m_szDockFrames[0], sizeof p.m_szDockFrames[0], "Turret");
        std::snprintf(p.m_szDockFrames[1], sizeof p.m_szDockFrames[1], "Engine");
        p.m_fDroneOuter = 9000.0f;
        p.m_fDroneInner = 1000.0f;
        p.m_fDroneAim = 0.8f;
        p.m_nDroneCost = 20;
        p.m_nDroneLaunchEffect = p.m_nDroneHitEffect = p.m_nDroneTrailEffect = -1;
        p.m_nDockEffect = p.m_nOrphanEffect = -1;
        p.m_nDroneLaunchSound = p.m_nDroneHitSound = p.m_nDockSound = -1;
        p.m_fDronePower[0] = 100.0f;
        p.m_fDronePower[1] = 50.0f;
        p.m_fDroneFlightTime = 1000.0f; // ms
        p.m_fDrone1Delay = 0.3f;
        p.m_fDroneReturnTime = 0.5f;
        const float curves[6] = {1.0f, 10.0f, 1.0f, 1.0f, 10.0f, 1.0f};
        std::memcpy(p.m_fDroneCurves, curves, sizeof curves);
        // The part records carry models of their own, as the parameters' reader leaves them.
        for (SlgShotSpec& shot : p.m_shots)
        {
            shot = SlgShotSpec();
            shot.nRingSize = shot.nReducedCount = 16;
            shot.fInterval = 0.05f;
            std::snprintf(shot.szFrame, sizeof shot.szFrame, "Engine");
            shot.hModelA = m_mgr.OpenMObj(m_ship.c_str());
        }
    }

    CSlgUnit1002* Owner()
    {
        std::unique_ptr<SlgUnitSpec> spec = MakeSpec(m_ship, 0x102, 0x1002, 0x00);
        spec->desc.pPosition = &spec->position;
        std::unique_ptr<SlgMessageSet> set = MakeMessageSet(0x1002);
        if (m_world.CreateObject(*spec, *set) != 1)
            return nullptr;
        auto* owner = dynamic_cast<CSlgUnit1002*>(m_world.Lookup(m_world.FindUnitByCode(0x102, 1)));
        if (owner)
            owner->Combat().fPilot[7] = 1.0f; // damage = (1 + 1) x power x 1; the target takes nothing off
        return owner;
    }
    CSlgUnit* Enemy(float z)
    {
        CSlgUnit* enemy = MakeUnit(0x900, 0x2001, 0x10, 0x50, 0, Vector3(0.0f, 0.0f, z));
        if (enemy)
        {
            // A still target that picks no fight of its own: nothing but the drones changes it.
            enemy->SetCurrentOrder(new CSlgOrderWait(enemy, &m_world));
            enemy->Behaviour().dwBehaviour &= ~(SLGBEH_SEEK | SLGBEH_ENGAGE | SLGBEH_MOVES);
        }
        return enemy;
    }
    CSlgShot177* Drone(const CSlgUnit1002& owner, int i)
    {
        return dynamic_cast<CSlgShot177*>(m_world.Lookup(owner.m_hCompanions[i]));
    }
    // The attack order with the special armed and the gauge full, as the player's special command leaves it.
    static void Arm(CSlgUnit1002& owner, CSlgUnit& target, CSlgWorld& world)
    {
        auto* attack = new CSlgOrderAttack(&owner, &world);
        attack->SetTarget(target.GetHandle());
        owner.SetCurrentOrder(attack);
        owner.Gauges().nGauge = 100;
        owner.Weapons().bSpecialArmed = 1;
    }
    bool InScene(Handle<tagModel> model)
    {
        return !model.IsNull() && m_scene.SetFogParam(model, TRUE, nullptr, nullptr, nullptr) == 0;
    }
    bool Open(Handle<tagModel> model)
    {
        CMObj* object = nullptr;
        return m_mgr.GetMObjPtr(model, &object) == 0;
    }

    // World frames until the special has run and ended (or the limit), one sample each; `each` may act on
    // the frame count first.
    template <class F>
    std::vector<Sample> Run(CSlgUnit1002& owner, CSlgUnit* target, F each, int limit = 400)
    {
        std::vector<Sample> trace;
        bool started = false;
        float time = 0.0f;
        for (int i = 0; i < limit; i++)
        {
            each(i);
            m_world.Update(kFrame);
            time += m_world.Clock().Elapsed();
            Sample s{time,
                     {owner.m_nStatus[0], owner.m_nStatus[1]},
                     owner.m_nPhase,
                     target && m_world.IsValid(target->GetHandle()) ? target->Gauges().nDurability : 0u,
                     {},
                     true,
                     true,
                     {1.0f, 1.0f}};
            for (int k = 0; k < 2; k++)
                if (CSlgShot177* drone = Drone(owner, k))
                {
                    s.flightInScene[k] = InScene(drone->m_hFlightModel);
                    s.finite = s.finite && Finite(drone->m_position) && Finite(drone->m_orientation);
                    s.rigid = s.rigid && Rigid(drone->m_orientation);
                    if (owner.m_nStatus[k] == SLGPOD_LAUNCH_OUTBOUND)
                    {
                        const Vector3 f = drone->GetForward();
                        const Vector3& t = drone->m_travel;
                        s.noseAlong[k] = f.x * t.x + f.y * t.y + f.z * t.z;
                    }
                }
            trace.push_back(s);
            started = started || owner.m_nPhase != CSlgUnit1002::kPhaseIdle;
            if (started && owner.m_nPhase == CSlgUnit1002::kPhaseIdle)
                break;
        }
        return trace;
    }
    std::vector<Sample> Run(CSlgUnit1002& owner, CSlgUnit* target)
    {
        return Run(owner, target, [](int) {});
    }

    // The status words a drone went through, each change once.
    static std::vector<int> Statuses(const std::vector<Sample>& trace, int k)
    {
        std::vector<int> seen{0};
        for (const Sample& s : trace)
            if (s.status[k] != seen.back())
                seen.push_back(s.status[k]);
        return seen;
    }
    static float FirstTime(const std::vector<Sample>& trace, int k, SlgPodOrder status)
    {
        for (const Sample& s : trace)
            if (s.status[k] == status)
                return s.time;
        return -1.0f;
    }

    CSlgParams* m_params = nullptr;
};

TEST_F(SlgDroneTest, DronesAreMadeDockedOnTheirFramesWithCopiesOfThePartModels)
{
    CSlgUnit1002* owner = Owner();
    ASSERT_NE(owner, nullptr);
    for (int k = 0; k < 2; k++)
    {
        SCOPED_TRACE(k);
        CSlgShot177* drone = Drone(*owner, k);
        ASSERT_NE(drone, nullptr);
        EXPECT_EQ(CSlgShot177::kType, drone->GetType());
        EXPECT_TRUE(drone->m_hOwner == owner->GetHandle());
        EXPECT_EQ(SLGPOD_NONE_DOCKED, owner->m_nStatus[k]);
        EXPECT_TRUE(
            Near(drone->m_position, slgunit::Translation(owner->GetFrameMatrix(owner->m_dwDockFrames[k]))));
        EXPECT_FALSE(InScene(drone->m_hFlightModel));
        // The part took a model of its own; the parameters' stays open for the next drone.
        CSlgFramePart* part = SlgFramePartOf(*drone, 0);
        ASSERT_NE(part, nullptr);
        EXPECT_TRUE(Open(part->m_hModelA));
        EXPECT_FALSE(part->m_hModelA == m_params->m_shots[k].hModelA);
        EXPECT_TRUE(Open(m_params->m_shots[k].hModelA));
    }
    EXPECT_NE(owner->m_dwDockFrames[0], owner->m_dwDockFrames[1]);
    EXPECT_FLOAT_EQ(9000.0f, owner->GetSpecialOuterRange());
    EXPECT_FLOAT_EQ(1000.0f, owner->GetSpecialInnerRange());
}

// Both drones fly out, strike once each and dock; drone 1 leaves PARAMS 281 after drone 0; the flight model
// is in the scene only on the way out.
TEST_F(SlgDroneTest, RoundTripStrikesOnceAndDocksAgain)
{
    CSlgUnit1002* owner = Owner();
    CSlgUnit* enemy = Enemy(5000.0f);
    ASSERT_NE(owner, nullptr);
    ASSERT_NE(enemy, nullptr);
    const uint32_t energy = owner->Gauges().nEnergy;
    Arm(*owner, *enemy, m_world);
    const std::vector<Sample> trace = Run(*owner, enemy);

    EXPECT_EQ(CSlgUnit1002::kPhaseIdle, owner->m_nPhase);
    EXPECT_EQ(0, owner->Weapons().bSpecialRunning);
    EXPECT_EQ(0, owner->Weapons().bSpecialArmed);
    EXPECT_EQ(0u, owner->Gauges().nGauge);
    EXPECT_EQ(energy - 40u, owner->Gauges().nEnergy);
    for (int k = 0; k < 2; k++)
    {
        SCOPED_TRACE(k);
        EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 0}), Statuses(trace, k));
        for (const Sample& s : trace)
            EXPECT_EQ(s.status[k] == SLGPOD_LAUNCH_OUTBOUND, s.flightInScene[k]) << s.time;
        EXPECT_EQ(SLGPOD_NONE_DOCKED, owner->m_nCommands[k]);
    }
    // Drone 0 takes (power factor + 1) x 100, drone 1 (power factor + 1) x 50: one drop each.
    const float factor = owner->Gauges().fPowerFactor + 1.0f;
    const auto hit0 = static_cast<uint32_t>(factor * 100.0f);
    const auto hit1 = static_cast<uint32_t>(factor * 50.0f);
    std::vector<uint32_t> durabilities{1000};
    // Out and back the drone stays a rigid body, and outbound its nose follows the curve it flies.
    int outboundFrames[2] = {};
    for (const Sample& s : trace)
    {
        EXPECT_TRUE(s.rigid) << s.time;
        for (int k = 0; k < 2; k++)
        {
            if (s.status[k] == SLGPOD_LAUNCH_OUTBOUND && ++outboundFrames[k] > 2)
            {
                EXPECT_GT(s.noseAlong[k], 0.95f) << k << " at " << s.time;
            }
        }
    }
    for (const Sample& s : trace)
    {
        EXPECT_TRUE(s.finite);
        if (s.durability != durabilities.back())
            durabilities.push_back(s.durability);
    }
    EXPECT_EQ((std::vector<uint32_t>{1000, 1000 - hit0, 1000 - hit0 - hit1}), durabilities);
    EXPECT_EQ(hit0 + hit1, enemy->Score().nDamageTaken);
    EXPECT_EQ(hit0 + hit1, owner->Score().nDamageDealt);
    EXPECT_TRUE(enemy->Life().hKiller == owner->GetHandle());

    const float launch0 = FirstTime(trace, 0, SLGPOD_LAUNCH_OUTBOUND);
    const float launch1 = FirstTime(trace, 1, SLGPOD_LAUNCH_OUTBOUND);
    ASSERT_GE(launch0, 0.0f);
    EXPECT_GE(launch1 - launch0, m_params->m_fDrone1Delay);
    EXPECT_LE(launch1 - launch0, m_params->m_fDrone1Delay + 2.0f * kFrame);
    // The flight lasts the flight time, the return the return time.
    EXPECT_NEAR(1.0f, FirstTime(trace, 0, SLGPOD_STRUCK) - launch0, 2.0f * kFrame);
    for (int k = 0; k < 2; k++)
        EXPECT_TRUE(Near(Drone(*owner, k)->m_position,
                         slgunit::Translation(owner->GetFrameMatrix(owner->m_dwDockFrames[k])), 1.0f));
}

// A target that goes before drone 1's launch recalls drone 0 and keeps drone 1 docked; the special ends
// once drone 0 is back, with nothing struck.
TEST_F(SlgDroneTest, TargetLostBeforeSecondLaunchKeepsDroneOneDocked)
{
    m_params->m_fDrone1Delay = 5.0f;
    CSlgUnit1002* owner = Owner();
    CSlgUnit* enemy = Enemy(5000.0f);
    ASSERT_NE(owner, nullptr);
    ASSERT_NE(enemy, nullptr);
    Arm(*owner, *enemy, m_world);
    bool removed = false;
    const std::vector<Sample> trace = Run(*owner, nullptr, [&](int) {
        if (!removed && owner->m_nStatus[0] == SLGPOD_LAUNCH_OUTBOUND && owner->m_fSpecialClock > 0.3f)
        {
            enemy->SetDead(1);
            removed = true;
        }
    });
    ASSERT_TRUE(removed);
    EXPECT_EQ(CSlgUnit1002::kPhaseIdle, owner->m_nPhase);
    EXPECT_EQ(0, owner->Weapons().bSpecialRunning);
    EXPECT_EQ((std::vector<int>{0, 1, 3, 0}), Statuses(trace, 0));
    EXPECT_EQ((std::vector<int>{0}), Statuses(trace, 1));
    EXPECT_EQ(SLGPOD_NONE_DOCKED, owner->m_nCommands[1]);
    // One launch's energy only.
    EXPECT_EQ(200u - 20u, owner->Gauges().nEnergy);
}

// An owner lost in flight takes its drones with it: they die at their next update, the flight model leaves
// the scene, and every model and pool block they held is given back.
TEST_F(SlgDroneTest, OwnerLostInFlightEndsTheDronesAndGivesEverythingBack)
{
    CSlgUnit* enemy = Enemy(5000.0f);
    ASSERT_NE(enemy, nullptr);
    m_world.Update(kFrame);
    const size_t freeBefore = FreeBlocks();

    CSlgUnit1002* owner = Owner();
    ASSERT_NE(owner, nullptr);
    Arm(*owner, *enemy, m_world);
    std::vector<Handle<tagModel>> models;
    CSlgShot177* drone0 = nullptr;
    for (int i = 0;
         i < 200 && !(drone0 = Drone(*owner, 0), drone0 && drone0->m_nPhase == CSlgShot177::kOutbound); i++)
        m_world.Update(kFrame);
    ASSERT_NE(drone0, nullptr);
    ASSERT_EQ(CSlgShot177::kOutbound, drone0->m_nPhase);
    const Handle<tagModel> flight = drone0->m_hFlightModel;
    EXPECT_TRUE(InScene(flight));
    const SlgHandle drones[2] = {owner->m_hCompanions[0], owner->m_hCompanions[1]};
    for (const SlgHandle& h : drones)
    {
        auto* drone = dynamic_cast<CSlgShot177*>(m_world.Lookup(h));
        ASSERT_NE(drone, nullptr);
        models.push_back(drone->m_hModel);
        models.push_back(drone->m_hFlightModel);
        if (CSlgFramePart* part = SlgFramePartOf(*drone, 0))
            models.push_back(part->m_hModelA);
    }

    // The unit's marker outlives a unit by design; it goes too, so only the drones' blocks are counted.
    if (CSlgEntity* marker = m_world.Lookup(owner->Status().hMarker))
        marker->SetDead(1);
    owner->SetDead(1);
    m_world.Update(kFrame); // the owner goes at the end of this walk
    m_world.Update(kFrame); // the drones notice
    for (const SlgHandle& h : drones)
        EXPECT_FALSE(m_world.IsValid(h));
    EXPECT_FALSE(InScene(flight));
    for (int i = 0; i < 100; i++)
        m_world.Update(kFrame); // the parts fade and go
    for (const Handle<tagModel>& model : models)
        EXPECT_FALSE(Open(model));
    for (const SlgShotSpec& shot : m_params->m_shots)
        EXPECT_TRUE(Open(shot.hModelA));
    EXPECT_EQ(freeBefore, FreeBlocks());
}

// Parameters that must not break the flight: a return time of 0 or less docks at once instead of dividing
// by it, a flight time of 0 still strikes after the least flight, and dock frames the model lacks dock the
// drones at the unit.
TEST_F(SlgDroneTest, OddParametersStillCompleteTheRoundTrip)
{
    struct Case
    {
        const char* name;
        float returnTime;
        float flightTime;
        const char* dock;
    };
    const Case cases[] = {
        {"return 0", 0.0f, 1000.0f, nullptr},
        {"return negative", -1.0f, 1000.0f, nullptr},
        {"flight 0", 0.5f, 0.0f, nullptr},
        {"no dock frames", 0.5f, 1000.0f, "NoSuchFrame"},
    };
    uint16_t id = 0x910;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_params->m_fDroneReturnTime = c.returnTime;
        m_params->m_fDroneFlightTime = c.flightTime;
        if (c.dock)
            for (auto& frame : m_params->m_szDockFrames)
                std::snprintf(frame, sizeof frame, "%s", c.dock);
        CSlgUnit1002* owner = Owner();
        CSlgUnit* enemy = MakeUnit(++id, 0x2001, 0x10, 0x50, 0, Vector3(0.0f, 0.0f, 5000.0f));
        ASSERT_NE(owner, nullptr);
        ASSERT_NE(enemy, nullptr);
        Arm(*owner, *enemy, m_world);
        const std::vector<Sample> trace = Run(*owner, enemy);
        EXPECT_EQ(CSlgUnit1002::kPhaseIdle, owner->m_nPhase);
        for (int k = 0; k < 2; k++)
        {
            EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 0}), Statuses(trace, k)) << k;
            ASSERT_NE(Drone(*owner, k), nullptr);
            EXPECT_TRUE(Near(Drone(*owner, k)->m_position,
                             slgunit::Translation(owner->GetFrameMatrix(owner->m_dwDockFrames[k])), 1.0f));
        }
        for (const Sample& s : trace)
            EXPECT_TRUE(s.finite) << s.time;
        if (c.flightTime <= 0.0f)
        {
            EXPECT_GT(FirstTime(trace, 0, SLGPOD_STRUCK) - FirstTime(trace, 0, SLGPOD_LAUNCH_OUTBOUND),
                      0.05f);
        }
        if (c.dock)
        {
            EXPECT_TRUE(
                Near(Drone(*owner, 0)->m_position, slgunit::Translation(owner->GetModelMatrix()), 1.0f));
        }
        // The next case's units start afresh.
        owner->SetDead(1);
        enemy->SetDead(1);
        for (int i = 0; i < 3; i++)
            m_world.Update(kFrame);
    }
}

} // namespace
