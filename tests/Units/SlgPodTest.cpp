// Unit 0x1003's pods and bits, headless, through the world's walk: how the bits share the enemies near the
// target, what a special costs, the mounts' own values after specials (also when a bit's target dies on its
// way), the re-form after a cancelled special, an owner killed mid-special, the pods' hover re-picks, and
// data that names frames the model lacks.
#include "UnitTestSupport.h"

#include "battle/units/SlgOrder.h"
#include "battle/units/SlgPod.h"
#include "battle/units/SlgUnit1003.h"
#include "battle/units/SlgUnitClasses.h"
#include "battle/units/SlgWeaponMount.h"
#include "battle/world/load/SlgParams.h"

#include "Orn3DGrp/CMObj.h"

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace unittest;
using XMath::Vector3;

constexpr float kFrame = 0.05f;
constexpr int kBits = 6;
constexpr int kMounts = CSlgUnit1003::kFirstBitMount + kBits;

// The carrier: a hull with the pods' mount frames, a turret, a launch frame and a frame per bit, each
// weapon frame with a muzzle ahead of it.
std::vector<uint8_t> CarrierX()
{
    using datakit::MakeFrame;
    std::vector<datakit::XObject> children;
    children.push_back(datakit::MakeBoxMesh("Hull", 5.f, 3.f, 15.f));
    auto weapon = [&](const std::string& name, float x) {
        children.push_back(MakeFrame(name, datakit::XTranslation(x, 0.f, 0.f),
                                     {MakeFrame(name + "Gun", datakit::XTranslation(0.f, 0.f, 2.f))}));
    };
    for (const char* pod : {"PodA", "PodB", "PodC"})
        weapon(pod, 0.f);
    weapon("Turret", 0.f);
    for (int k = 0; k < kBits; k++)
        weapon("Bit" + std::to_string(k), 0.f);
    children.push_back(MakeFrame("Launch", datakit::XTranslation(0.f, -4.f, 5.f)));
    datakit::XFile x;
    x.objects.push_back(MakeFrame("Carrier", datakit::XIdentity(), std::move(children)));
    return datakit::WriteX(x);
}

// The mount values a special replaces, for comparing before and after.
struct MountValues
{
    float reload, flight, maxRange, minRange, accuracy, marker;
    int32_t power, muzzleEffect, hitEffect, fireSound, hitSound;
    uint32_t cost, colour;
    bool operator==(const MountValues&) const = default;
};

MountValues ValuesOf(const CSlgWeaponMount& m)
{
    return {m.m_fReloadTime,   m.m_fFlightTime, m.m_fMaxRange,     m.m_fMinRange,  m.m_fAccuracy,
            m.m_fMarkerLength, m.m_nPower,      m.m_nMuzzleEffect, m.m_nHitEffect, m.m_nFireSound,
            m.m_nHitSound,     m.m_nEnergyCost, m.m_dwColor};
}

class SlgPodTest : public SlgUnitTest
{
protected:
    void SetUp() override
    {
        SlgUnitTest::SetUp();
        SlgInstallUnitFactory(m_world);
        m_carrier = m_dir.Write("carrier.x", CarrierX());
        m_params = new CSlgParams(&m_world, ""); // the world's to delete
        m_world.Services().SetParams(m_params);
        CSlgParams& p = *m_params;
        p.m_n300 = kBits;
        p.m_fMarkerScale = 1000.0f;
        p.m_f302 = 0.5f;
        p.m_n303 = p.m_n308 = p.m_n343 = p.m_n344 = p.m_n355 = 7;
        p.m_n306 = p.m_n307 = p.m_n345 = p.m_n346 = 3;
        std::snprintf(p.m_sz304, sizeof p.m_sz304, "Launch");
        p.m_f305 = 1.5f;
        p.m_f310 = 800.0f;
        p.m_f311[0] = 0.5f;
        p.m_f311[1] = 1.0f;
        p.m_f311[2] = 3.0f;
        p.m_f314[1] = 0.5f;
        p.m_f314[2] = 2.0f;
        p.m_f317[0] = 0.5f;
        p.m_f317[1] = 10.0f;
        p.m_f319 = 0.0f;
        for (int k = 0; k < CSlgParams::kTexts; k++)
            std::snprintf(p.m_szTexts[k], CSlgParams::kTextSize, "Bit%d", k);
        p.m_fPodOuter = 6000.0f;
        p.m_fPodInner = 100.0f;
        p.m_f342 = 0.3f;
        p.m_f347 = 0.9f;
        p.m_n348 = 4;
        p.m_f349 = 77.0f;
        p.m_dwColor350 = 0xFFFF00FF;
        std::snprintf(p.m_szPath376, sizeof p.m_szPath376, "%s", m_ship.c_str());
    }

    CSlgUnit1003* Carrier(int mounts = kMounts)
    {
        std::unique_ptr<SlgUnitSpec> spec = MakeSpec(m_carrier, 0x103, 0x1003, 0x00);
        spec->desc.pPosition = &spec->position;
        AddWeapons(*spec, mounts);
        for (int i = 0; i < mounts; i++)
        {
            const std::string frame = i < 3    ? std::string("Pod") + char('A' + i)
                                      : i == 3 ? std::string("Turret")
                                               : "Bit" + std::to_string(i - 4);
            FillWeapon(spec->pWeapons[i], frame.c_str(), (frame + "Gun").c_str());
            spec->pWeapons[i].nPower = 20 + i;
        }
        std::unique_ptr<SlgMessageSet> set = MakeMessageSet(0x1003);
        if (m_world.CreateObject(*spec, *set) != 1)
            return nullptr;
        return dynamic_cast<CSlgUnit1003*>(m_world.Lookup(m_world.FindUnitByCode(0x103, 1)));
    }
    // An enemy that stays where it is put, alive from the start.
    CSlgUnit* Enemy(uint16_t id, const Vector3& at, uint16_t code = 0x2001, uint8_t type = 0x50)
    {
        CSlgUnit* enemy = MakeUnit(id, code, 0x10, type, 0, at);
        if (enemy)
        {
            enemy->SetCurrentOrder(new CSlgOrderWait(enemy, &m_world));
            enemy->Behaviour().dwBehaviour &= ~(SLGBEH_SEEK | SLGBEH_ENGAGE | SLGBEH_MOVES);
            enemy->m_fLifeClock = 1.0f;
        }
        return enemy;
    }
    static void Arm(CSlgUnit1003& owner, CSlgUnit& target, CSlgWorld& world)
    {
        auto* attack = new CSlgOrderAttack(&owner, &world);
        attack->SetTarget(target.GetHandle());
        owner.SetCurrentOrder(attack);
        owner.Gauges().nGauge = 100;
        owner.Weapons().bSpecialArmed = 1;
    }
    std::vector<CSlgShot176*> Bits()
    {
        std::vector<CSlgShot176*> bits;
        for (CSlgEntity* o = m_world.m_pHead->GetNext(); o != m_world.m_pTail; o = o->GetNext())
            if (auto* bit = dynamic_cast<CSlgShot176*>(o); bit && bit->IsBit())
                bits.push_back(bit);
        return bits;
    }
    CSlgShot176* Pod(const CSlgUnit1003& owner, int k)
    {
        return dynamic_cast<CSlgShot176*>(m_world.Lookup(owner.m_hCompanions[k]));
    }
    bool Open(Handle<tagModel> model)
    {
        CMObj* object = nullptr;
        return !model.IsNull() && m_mgr.GetMObjPtr(model, &object) == 0;
    }
    bool InScene(Handle<tagModel> model)
    {
        return !model.IsNull() && m_scene.SetFogParam(model, TRUE, nullptr, nullptr, nullptr) == 0;
    }
    // World frames until done (true) or the limit (false).
    template <class F>
    bool RunUntil(F done, int limit = 2000)
    {
        for (int i = 0; i < limit; i++)
        {
            if (done())
                return true;
            m_world.Update(kFrame);
        }
        return done();
    }
    bool SpecialOver(CSlgUnit1003& owner) { return !owner.IsSpecialRunning() && Bits().empty(); }

    std::string m_carrier;
    CSlgParams* m_params = nullptr;
};

// Six bits and two enemies within the hunting radius: the enemies take the bits in turn, bit k waits k times
// the launch interval, and enemies out of the radius, friendly units and non-combat types are never prey.
TEST_F(SlgPodTest, BitsShareTwoEnemiesInTurnWithStaggeredStartTimes)
{
    CSlgUnit* a = Enemy(0x901, Vector3(0.f, 0.f, 2000.f));
    CSlgUnit* b = Enemy(0x902, Vector3(400.f, 0.f, 2000.f));
    ASSERT_NE(nullptr, Enemy(0x903, Vector3(0.f, 0.f, 3500.f)));                 // beyond the radius
    ASSERT_NE(nullptr, Enemy(0x904, Vector3(0.f, 100.f, 2000.f), 0x8001, 0x80)); // not a combat unit
    ASSERT_NE(nullptr, MakeUnit(0x905, 0x1006, 0x00, 0x48, 0, Vector3(0.f, 0.f, 1900.f)));
    CSlgUnit1003* owner = Carrier();
    ASSERT_TRUE(a && b && owner);
    Arm(*owner, *a, m_world);
    owner->Update(kFrame);
    ASSERT_EQ(CSlgUnit1003::kPhaseApproach, owner->m_nPhase);

    std::vector<CSlgShot176*> bits = Bits();
    ASSERT_EQ(static_cast<size_t>(kBits), bits.size());
    std::array<SlgHandle, kBits> prey;
    for (CSlgShot176* bit : bits)
    {
        ASSERT_GE(bit->m_nIndex, 0);
        ASSERT_LT(bit->m_nIndex, kBits);
        prey[static_cast<size_t>(bit->m_nIndex)] = bit->m_hTarget;
        EXPECT_FLOAT_EQ(-0.5f * static_cast<float>(bit->m_nIndex), bit->m_fLifeClock) << bit->m_nIndex;
        EXPECT_EQ(CSlgShot176::kPhaseLaunchWait, bit->m_nPhase);
    }
    EXPECT_TRUE(prey[0] == a->GetHandle());
    EXPECT_TRUE(prey[1] == b->GetHandle());
    for (int k = 2; k < kBits; k++)
        EXPECT_TRUE(prey[static_cast<size_t>(k)] == prey[static_cast<size_t>(k - 2)]) << k;
    // Every bit mount carries the special's values; the pods' ranges follow the target's radius.
    for (int k = 0; k < kBits; k++)
    {
        const CSlgWeaponMount& m = *owner->Weapons().ppMounts[CSlgUnit1003::kFirstBitMount + k];
        EXPECT_FLOAT_EQ(1.0f, owner->m_fOverridden[CSlgUnit1003::kFirstBitMount + k]);
        EXPECT_EQ((24 + k) / 2, m.m_nPower);
        EXPECT_EQ(0u, m.m_nEnergyCost);
        EXPECT_EQ(0, m.m_bGaugeCharge);
    }
    EXPECT_FLOAT_EQ(50.0f, owner->Weapons().ppMounts[0]->m_fMinRange);
    EXPECT_FLOAT_EQ(a->GetBoundingRadius() * 5.5f, owner->Weapons().ppMounts[0]->m_fMaxRange);
}

// A started special costs 4 for each pod and 4 for each bit, never going below 0; with no enemy near the
// target no bit leaves and none is paid for. A unit without energy does not start at all.
TEST_F(SlgPodTest, StartedSpecialCostsThePodsAndEachBitDownToZero)
{
    struct Case
    {
        uint32_t energy;
        float radius;      // PARAMS 301
        uint32_t expected; // energy after the start
        size_t bits;
        int phase;
    };
    const Case cases[] = {
        {200, 1000.0f, 200 - 3 * 4 - kBits * 4, kBits, CSlgUnit1003::kPhaseApproach},
        {20, 1000.0f, 0, kBits, CSlgUnit1003::kPhaseApproach},
        {1, 1000.0f, 0, kBits, CSlgUnit1003::kPhaseApproach},
        {200, 0.0f, 200 - 3 * 4, 0, CSlgUnit1003::kPhaseApproach},
        {0, 1000.0f, 0, 0, CSlgSpecialUnit::kPhaseIdle},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.energy);
        m_params->m_fMarkerScale = c.radius;
        CSlgUnit* a = Enemy(0x901, Vector3(0.f, 0.f, 2000.f));
        CSlgUnit1003* owner = Carrier();
        ASSERT_TRUE(a && owner);
        owner->Gauges().nEnergy = c.energy;
        Arm(*owner, *a, m_world);
        owner->Update(kFrame);
        EXPECT_EQ(c.phase, owner->m_nPhase);
        EXPECT_EQ(c.expected, owner->Gauges().nEnergy);
        EXPECT_EQ(c.bits, Bits().size());
        EXPECT_EQ(0, owner->Weapons().bSpecialArmed);
        for (CSlgShot176* bit : Bits())
            bit->SetDead(1);
        owner->SetDead(1);
        a->SetDead(1);
        m_world.Update(kFrame);
        m_world.Update(kFrame);
    }
}

// Two specials in a row, the second with one target dying while its bits fly out: afterwards every mount has
// its own values again, nothing is marked as overridden and no bit holds a mount.
TEST_F(SlgPodTest, MountsKeepTheirOwnValuesAfterTwoSpecials)
{
    CSlgUnit* a = Enemy(0x901, Vector3(0.f, 0.f, 2000.f));
    CSlgUnit* b = Enemy(0x902, Vector3(400.f, 0.f, 2000.f));
    CSlgUnit1003* owner = Carrier();
    ASSERT_TRUE(a && b && owner);
    a->Gauges().nDurability = a->Gauges().nMaxDurability = 1000000;
    std::vector<MountValues> own;
    for (int i = 0; i < owner->Weapons().nMounts; i++)
        own.push_back(ValuesOf(*owner->Weapons().ppMounts[i]));

    for (int round = 0; round < 2; round++)
    {
        SCOPED_TRACE(round);
        owner->Gauges().nEnergy = 200;
        Arm(*owner, *a, m_world);
        ASSERT_TRUE(RunUntil([&] { return owner->IsSpecialRunning() != 0; }));
        if (round == 1)
        {
            // b's bits (1, 3, 5) are still waiting or on their way when b goes.
            ASSERT_TRUE(RunUntil([&] {
                for (CSlgShot176* bit : Bits())
                    if (bit->m_nIndex == 1 && bit->m_nPhase == CSlgShot176::kPhaseOutbound)
                        return true;
                return false;
            }));
            b->SetDead(1);
        }
        ASSERT_TRUE(RunUntil([&] { return SpecialOver(*owner); }));
        for (int i = 0; i < owner->Weapons().nMounts; i++)
        {
            EXPECT_EQ(own[static_cast<size_t>(i)], ValuesOf(*owner->Weapons().ppMounts[i])) << "mount " << i;
            EXPECT_FLOAT_EQ(0.0f, owner->m_fOverridden[i]) << i;
        }
        for (const SlgHandle& holder : owner->m_hBitHolders)
            EXPECT_TRUE(holder.IsNull());
        // The bits' mounts are held again, the pods' fire.
        EXPECT_GT(owner->Weapons().ppMounts[CSlgUnit1003::kFirstBitMount]->m_fReloadClock, 10000.0f);
        for (int k = 0; k < CSlgUnit1003::kPods; k++)
            EXPECT_EQ(SLGPOD_FORMATION, owner->m_nStatus[k]);
    }
}

// A bit whose target is gone before it leaves turns back without firing, gives its mount back and still
// shows: a bit with a start time ahead enters the scene when its wait ends.
TEST_F(SlgPodTest, BitThatLosesItsTargetReturnsAndGivesItsMountBack)
{
    CSlgUnit* a = Enemy(0x901, Vector3(0.f, 0.f, 2000.f));
    CSlgUnit* b = Enemy(0x902, Vector3(400.f, 0.f, 2000.f));
    CSlgUnit1003* owner = Carrier();
    ASSERT_TRUE(a && b && owner);
    const MountValues own = ValuesOf(*owner->Weapons().ppMounts[5]);
    Arm(*owner, *a, m_world);
    owner->Update(kFrame);
    CSlgShot176* bit1 = nullptr;
    for (CSlgShot176* bit : Bits())
        if (bit->m_nIndex == 1)
            bit1 = bit;
    ASSERT_NE(nullptr, bit1);
    EXPECT_FALSE(InScene(bit1->m_hModel));
    b->SetDead(1);
    const SlgHandle h = bit1->GetHandle();
    ASSERT_TRUE(RunUntil([&] { return bit1->m_nPhase != CSlgShot176::kPhaseLaunchWait; }));
    EXPECT_EQ(CSlgShot176::kPhaseReturn, bit1->m_nPhase);
    EXPECT_TRUE(InScene(bit1->m_hModel));
    EXPECT_EQ(own, ValuesOf(*owner->Weapons().ppMounts[5]));
    EXPECT_GT(owner->Weapons().ppMounts[5]->m_fReloadClock, 10000.0f);
    ASSERT_TRUE(RunUntil([&] { return !m_world.IsValid(h); }));
}

// Armed, then called off by the player before it starts: the pods re-form once (mount 3 fires again at 1.0)
// and later frames leave the mounts alone.
TEST_F(SlgPodTest, ArmedThenCancelledReformsThePodsOnce)
{
    CSlgUnit* far = Enemy(0x901, Vector3(0.f, 0.f, 9000.f)); // outside the window
    CSlgUnit1003* owner = Carrier();
    ASSERT_TRUE(far && owner);
    owner->Update(kFrame); // the construction's re-form
    EXPECT_EQ(0, owner->m_bReformPending);
    Arm(*owner, *far, m_world);
    owner->Update(kFrame);
    EXPECT_EQ(1, owner->Weapons().bSpecialArmed);
    EXPECT_EQ(1, owner->m_bReformPending);
    EXPECT_GT(owner->Weapons().ppMounts[3]->m_fReloadClock, 10000.0f);
    owner->m_nCommands[0] = SLGPOD_RALLY;

    owner->Weapons().bSpecialArmed = 0;
    owner->Update(kFrame);
    EXPECT_EQ(0, owner->m_bReformPending);
    EXPECT_EQ(SLGPOD_FORMATION, owner->m_nCommands[0]);
    for (int k = 0; k < 4; k++)
        EXPECT_NEAR(1.0f, owner->Weapons().ppMounts[k]->m_fReloadClock, kFrame + 1e-4f) << k;
    owner->Weapons().ppMounts[3]->m_fReloadClock = 5.0f;
    owner->Update(kFrame);
    EXPECT_NEAR(5.0f, owner->Weapons().ppMounts[3]->m_fReloadClock, kFrame + 1e-4f);
}

// The owner killed while its bits fly: pods and bits die, their models close, and the battle pool is left
// as a unit of no companions leaves it after the same life.
TEST_F(SlgPodTest, OwnerKilledMidSpecialTakesPodsAndBitsWithIt)
{
    CSlgUnit* a = Enemy(0x901, Vector3(0.f, 0.f, 2000.f));
    CSlgUnit* b = Enemy(0x902, Vector3(400.f, 0.f, 2000.f));
    ASSERT_TRUE(a && b);
    m_world.Update(kFrame);

    // The reference: a unit without companions, made, run and killed the same way.
    size_t freeBefore = FreeBlocks();
    {
        std::unique_ptr<SlgUnitSpec> spec = MakeSpec(m_carrier, 0x104, 0x1001, 0x00);
        spec->desc.pPosition = &spec->position;
        std::unique_ptr<SlgMessageSet> set = MakeMessageSet(0x1001);
        ASSERT_EQ(1, m_world.CreateObject(*spec, *set));
        CSlgUnit* plain = dynamic_cast<CSlgUnit*>(m_world.Lookup(m_world.FindUnitByCode(0x104, 1)));
        ASSERT_NE(nullptr, plain);
        for (int i = 0; i < 40; i++)
            m_world.Update(kFrame);
        plain->SetDead(1);
        for (int i = 0; i < 200; i++)
            m_world.Update(kFrame);
    }
    const size_t plainKeeps = freeBefore - FreeBlocks();

    freeBefore = FreeBlocks();
    CSlgUnit1003* owner = Carrier();
    ASSERT_NE(nullptr, owner);
    Arm(*owner, *a, m_world);
    ASSERT_TRUE(RunUntil([&] {
        for (CSlgShot176* bit : Bits())
            if (bit->m_nPhase == CSlgShot176::kPhaseOutbound)
                return true;
        return false;
    }));
    std::vector<Handle<tagModel>> models;
    std::vector<SlgHandle> companions;
    for (int k = 0; k < CSlgUnit1003::kPods; k++)
        if (CSlgShot176* pod = Pod(*owner, k))
        {
            models.push_back(pod->m_hModel);
            companions.push_back(pod->GetHandle());
        }
    for (CSlgShot176* bit : Bits())
    {
        models.push_back(bit->m_hModel);
        companions.push_back(bit->GetHandle());
    }
    ASSERT_EQ(3u + kBits, companions.size());

    owner->SetDead(1);
    m_world.Update(kFrame); // the owner goes at the end of this walk
    m_world.Update(kFrame); // its companions notice
    for (const SlgHandle& h : companions)
        EXPECT_FALSE(m_world.IsValid(h));
    for (int i = 0; i < 200; i++)
        m_world.Update(kFrame); // trails fade, shots end
    for (const Handle<tagModel>& model : models)
        EXPECT_FALSE(Open(model));
    EXPECT_EQ(plainKeeps, freeBefore - FreeBlocks());
}

// The pods re-pick their hover offsets every 2 s at times staggered by 1/3 s: until its first re-pick a pod
// heads for the owner's centre, and the offsets stay within 12 units of their bases.
TEST_F(SlgPodTest, PodsRepickHoverOffsetsStaggeredByAThirdOfASecond)
{
    CSlgUnit1003* owner = Carrier();
    ASSERT_NE(nullptr, owner);
    owner->Behaviour().dwBehaviour &= ~SLGBEH_MOVES;
    std::array<float, 3> firstPick{-1.f, -1.f, -1.f};
    float t = 0.0f;
    for (int i = 0; i < 60; i++)
    {
        m_world.Update(kFrame);
        t += m_world.Clock().Elapsed();
        for (int k = 0; k < 3; k++)
        {
            CSlgShot176* pod = Pod(*owner, k);
            ASSERT_NE(nullptr, pod);
            if (firstPick[static_cast<size_t>(k)] < 0.0f && pod->m_hoverOffset.Length() > 0.0f)
                firstPick[static_cast<size_t>(k)] = t;
            EXPECT_TRUE(Finite(pod->m_position));
            EXPECT_TRUE(Finite(pod->m_orientation));
        }
    }
    // Phase clocks start at 0, 1/3 and 2/3 and re-pick past 2: the later pods re-pick earlier.
    ASSERT_GT(firstPick[2], 0.0f);
    ASSERT_GT(firstPick[1], firstPick[2]);
    ASSERT_GT(firstPick[0], firstPick[1]);
    EXPECT_NEAR(1.0f / 3.0f, firstPick[0] - firstPick[1], 2 * kFrame);
    EXPECT_NEAR(1.0f / 3.0f, firstPick[1] - firstPick[2], 2 * kFrame);
    // The owner has not turned: its axes are the world's, so the offsets compare with the bases directly.
    ASSERT_TRUE(Near(owner->GetForward(), Vector3(0.f, 0.f, 1.f), 1e-3f));
    const Vector3 bases[3] = {{-50.f, 25.f, 100.f}, {50.f, 25.f, 100.f}, {0.f, -56.f, 100.f}};
    for (int k = 0; k < 3; k++)
        EXPECT_TRUE(Near(Pod(*owner, k)->m_hoverOffset, bases[k], 12.0f + 1e-2f)) << k;
}

} // namespace

namespace {

// Data that asks for more bits than the mounts carry, or names frames the model lacks: the bit count is
// clamped to the mounts from 4 on (and to 16), a bit without its frame stays in the unit, and without the
// launch frame no bit leaves; the pods' special goes on either way.
TEST_F(SlgPodTest, BitCountAndFramesAreCheckedAgainstTheData)
{
    struct Case
    {
        int asked;
        const char* launch;
        const char* bit2;
        int bits;     // m_nBits
        size_t flown; // bits launched
    };
    const Case cases[] = {
        {20, "Launch", "Bit2", kBits, kBits},
        {3, "Launch", "Bit2", 3, 3},
        {kBits, "Launch", "Nope", kBits, kBits - 1},
        {kBits, "Nowhere", "Bit2", kBits, 0},
        {-2, "Launch", "Bit2", 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.asked);
        m_params->m_n300 = c.asked;
        std::snprintf(m_params->m_sz304, sizeof m_params->m_sz304, "%s", c.launch);
        std::snprintf(m_params->m_szTexts[2], CSlgParams::kTextSize, "%s", c.bit2);
        CSlgUnit* a = Enemy(0x901, Vector3(0.f, 0.f, 2000.f));
        CSlgUnit1003* owner = Carrier();
        ASSERT_TRUE(a && owner);
        EXPECT_EQ(c.bits, owner->m_nBits);
        Arm(*owner, *a, m_world);
        for (int i = 0; i < 4; i++)
            m_world.Update(kFrame);
        EXPECT_EQ(CSlgUnit1003::kPhaseApproach, owner->m_nPhase);
        EXPECT_EQ(c.flown, Bits().size());
        for (CSlgShot176* bit : Bits())
        {
            EXPECT_TRUE(Finite(bit->m_position));
            bit->SetDead(1);
        }
        owner->SetDead(1);
        a->SetDead(1);
        m_world.Update(kFrame);
        m_world.Update(kFrame);
    }
}

} // namespace

namespace {

// A rally speed of 0 or less would leave the rally point where it is for ever: the special still engages,
// comes home and ends, and nothing it moves turns to NaN.
TEST_F(SlgPodTest, RallySpeedOfZeroStillEndsTheSpecial)
{
    for (float speed : {0.0f, -100.0f})
    {
        SCOPED_TRACE(speed);
        m_params->m_f310 = speed;
        CSlgUnit* a = Enemy(0x901, Vector3(0.f, 0.f, 2000.f));
        CSlgUnit1003* owner = Carrier();
        ASSERT_TRUE(a && owner);
        Arm(*owner, *a, m_world);
        ASSERT_TRUE(RunUntil([&] { return owner->m_nPhase == CSlgUnit1003::kPhaseEngage; }, 10));
        ASSERT_TRUE(RunUntil([&] { return !owner->IsSpecialRunning(); }, 200));
        for (int k = 0; k < CSlgUnit1003::kPods; k++)
            EXPECT_TRUE(Finite(Pod(*owner, k)->m_position)) << k;
        for (CSlgShot176* bit : Bits())
        {
            EXPECT_TRUE(Finite(bit->m_position));
            bit->SetDead(1);
        }
        owner->SetDead(1);
        a->SetDead(1);
        m_world.Update(kFrame);
        m_world.Update(kFrame);
    }
}

} // namespace
