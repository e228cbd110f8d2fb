// The specials that need no companion objects, headless: charge consumption, 0x1001's charged shot through
// its mount's own firing cycle, 0x1004's overdrive of every mount and 0x1005's repair field.
#include "UnitTestSupport.h"

#include "battle/units/SlgNamedUnits.h"
#include "battle/units/SlgOrder.h"
#include "battle/units/SlgUnitClasses.h"
#include "battle/units/SlgWeaponMount.h"
#include "battle/world/load/SlgParams.h"

#include "Orn3DGrp/CMObj.h"

#include <array>
#include <cstring>

namespace {

using namespace unittest;
using XMath::Vector3;

constexpr float kFrame = 0.05f;
constexpr float kSilent = 9999999.0f;

class SlgSpecialsTest : public SlgUnitTest
{
protected:
    void SetUp() override
    {
        SlgUnitTest::SetUp();
        SlgInstallUnitFactory(m_world);
        m_params = new CSlgParams(&m_world, ""); // the world's to delete
        m_world.Services().SetParams(m_params);
        m_params->m_fSpecialOuter = 5000.0f;
        m_params->m_fSpecialInner = 500.0f;
        m_params->m_nSpecialMount = 1;
        m_params->m_nSpecialWeapon = 4;
        m_params->m_nChargeEffect = -1;
        m_params->m_nFireEffect = -1;
        m_params->m_fChargeTime = 1.0f;

        m_params->m_nOverdriveTracks[0] = 0;
        m_params->m_nOverdriveTracks[1] = 0;
        m_params->m_nOverdriveStartSound = -1;
        m_params->m_nOverdriveSound = -1;
        m_params->m_fOverdriveOuter = 5000.0f;
        m_params->m_fOverdriveInner = 500.0f;
        m_params->m_fOverdriveTime = 3.0f;
        m_params->m_fOverdriveAim = 0.5f;
        m_params->m_fWindUpTime = 0.5f;
        m_params->m_fCoolDownTime = 1.0f;
        m_params->m_fOverdriveMaxRange = 9000.0f;
        m_params->m_fOverdriveMinRange = 50.0f;
        m_params->m_fOverdriveTimes[0] = 0.4f;
        m_params->m_fOverdriveTimes[1] = 0.6f;
        m_params->m_fOverdriveTimes[2] = 0.2f;
        m_params->m_fOverdriveFactors[0] = 1.5f;
        m_params->m_fOverdriveFactors[1] = 2.0f;

        m_params->m_fRepairChargeTime = 1.0f;
        std::snprintf(m_params->m_szRepairFrame, sizeof m_params->m_szRepairFrame, "Engine");
        m_params->m_nRepairEffect = -1;
        m_params->m_nRepairSound = -1;
        m_params->m_fRepairFieldTime = 2.0f;
    }

    // A player unit of class code made by the world's factory; setCode picks its player slot (code & 7).
    template <class T>
    T* Player(uint16_t id, uint16_t code, uint16_t setCode, int weapons = 0)
    {
        std::unique_ptr<SlgUnitSpec> spec = MakeSpec(m_ship, id, code, 0x00);
        spec->desc.pPosition = &spec->position;
        if (weapons > 0)
            AddWeapons(*spec, weapons);
        if (m_tuneWeapons)
            m_tuneWeapons(*spec);
        std::unique_ptr<SlgMessageSet> set = MakeMessageSet(setCode);
        if (m_world.CreateObject(*spec, *set) != 1)
            return nullptr;
        return dynamic_cast<T*>(m_world.Lookup(m_world.FindUnitByCode(id, 1)));
    }

    // An enemy straight ahead of a unit at the origin facing +z.
    CSlgUnit* Enemy(float z) { return MakeUnit(0x900, 0x2001, 0x10, 0x50, 0, Vector3(0.0f, 0.0f, z)); }

    // The attack order on target that the player's special command leaves, with the special armed.
    void ArmAgainst(CSlgUnit& unit, CSlgUnit* target)
    {
        auto* attack = new CSlgOrderAttack(&unit, &m_world);
        attack->SetTarget(target ? target->GetHandle() : SLG_NULL_HANDLE);
        unit.SetCurrentOrder(attack);
        unit.Weapons().bSpecialArmed = 1;
    }

    // Frames until done says so; false when it never does within the limit.
    template <class F>
    static bool RunUntil(CSlgUnit& unit, F done, int limit = 2000)
    {
        for (int i = 0; i < limit; i++)
        {
            if (done())
                return true;
            unit.Update(kFrame);
        }
        return done();
    }

    CSlgParams* m_params = nullptr;
    void (*m_tuneWeapons)(SlgUnitSpec&) = nullptr;
};

// ---------------------------------------------------------------------------------------------------------
// Charge consumption, over 0x1005 whose special starts as soon as it is armed.

TEST_F(SlgSpecialsTest, GaugeAbove100LeavesTheRestAndSetsThePowerFactorFromIt)
{
    struct Case
    {
        uint32_t gauge;
        float powerBase;
        std::array<uint32_t, 2> gaugeAfter; // after the first and the second special
        std::array<float, 2> factorAfter;
    };
    const Case cases[] = {
        // 200 allows two: 100 left at factor 1.0, then 0 and the factor is kept.
        {200, 1.6f, {100, 0}, {1.0f, 1.0f}},
        // 150 leaves 50: 50 x 0.01 x base; the second takes the rest and keeps the factor.
        {150, 1.6f, {50, 0}, {0.8f, 0.8f}},
        {100, 1.6f, {0, 0}, {0.25f, 0.25f}},
    };
    uint16_t id = 0x100;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.gauge);
        auto* unit = Player<CSlgUnit1005>(++id, 0x1005, 0x1005);
        ASSERT_NE(nullptr, unit);
        unit->Gauges().nGauge = c.gauge;
        unit->Gauges().fPowerBase = c.powerBase;
        unit->Gauges().fPowerFactor = 0.25f;
        for (int n = 0; n < 2; n++)
        {
            unit->Weapons().bSpecialArmed = 1;
            unit->Update(kFrame);
            EXPECT_EQ(CSlgUnit1005::kPhaseCharge, unit->m_nPhase);
            EXPECT_EQ(1, unit->IsSpecialRunning());
            EXPECT_EQ(0, unit->Weapons().bSpecialArmed);
            EXPECT_EQ(c.gaugeAfter[n], unit->Gauges().nGauge);
            EXPECT_FLOAT_EQ(c.factorAfter[n], unit->Gauges().fPowerFactor);
            ASSERT_TRUE(RunUntil(*unit, [&] { return unit->m_nPhase == CSlgSpecialUnit::kPhaseIdle; }));
            EXPECT_EQ(0, unit->Weapons().bSpecialRunning);
        }
        delete unit;
    }
}

// ---------------------------------------------------------------------------------------------------------
// 0x1005

// Slots 1 to 5 are filled (the unit itself in slot 5 too), the lead unit in slot 0 is not, a unit whose
// death clock runs is skipped; a field frame the model lacks puts the field on the unit instead.
TEST_F(SlgSpecialsTest, RepairFieldFillsSlotsOneToFiveButNotTheLeadOrADyingUnit)
{
    for (const char* frame : {"Engine", "NoSuchFrame"})
    {
        SCOPED_TRACE(frame);
        std::snprintf(m_params->m_szRepairFrame, sizeof m_params->m_szRepairFrame, "%s", frame);
        for (SlgHandle& h : m_world.m_hPlayerUnits)
            h = SLG_NULL_HANDLE;
        auto* lead = Player<CSlgUnit1000>(0x10, 0x1000, 0x1000);
        auto* wing = Player<CSlgUnit1004>(0x11, 0x1004, 0x1001);
        auto* dying = Player<CSlgUnit1004>(0x12, 0x1004, 0x1002);
        auto* field = Player<CSlgUnit1005>(0x15, 0x1005, 0x1005);
        ASSERT_TRUE(lead && wing && dying && field);
        ASSERT_EQ(field->GetHandle(), m_world.m_hPlayerUnits[5]);
        ASSERT_EQ(dying->GetHandle(), m_world.m_hPlayerUnits[2]);
        if (std::strcmp(frame, "Engine") == 0)
            EXPECT_EQ(m_mgr.GetFrameIndex(field->m_hModel, "Engine"), field->m_dwFieldFrame);
        else
            EXPECT_EQ(kMObjNotFound, field->m_dwFieldFrame);

        for (CSlgUnit* u : {static_cast<CSlgUnit*>(lead), static_cast<CSlgUnit*>(wing),
                            static_cast<CSlgUnit*>(dying), static_cast<CSlgUnit*>(field)})
            u->Gauges().nDurability = 300;
        dying->Life().fDeathClock = 0.5f;
        field->Gauges().nGauge = 100;
        field->Weapons().bSpecialArmed = 1;

        // Nothing is repaired before the field has stood its time.
        field->Update(kFrame);
        ASSERT_TRUE(RunUntil(*field, [&] { return field->m_nPhase == CSlgUnit1005::kPhaseField; }));
        EXPECT_EQ(300u, wing->Gauges().nDurability);
        ASSERT_TRUE(RunUntil(*field, [&] { return field->m_nPhase == CSlgSpecialUnit::kPhaseIdle; }));

        EXPECT_EQ(300u, lead->Gauges().nDurability);
        EXPECT_EQ(wing->Gauges().nMaxDurability, wing->Gauges().nDurability);
        EXPECT_EQ(field->Gauges().nMaxDurability, field->Gauges().nDurability);
        EXPECT_EQ(300u, dying->Gauges().nDurability);
        EXPECT_EQ(0, field->Weapons().bSpecialRunning);
        EXPECT_EQ(0u, field->Gauges().nGauge);

        for (CSlgUnit* u : {static_cast<CSlgUnit*>(lead), static_cast<CSlgUnit*>(wing),
                            static_cast<CSlgUnit*>(dying), static_cast<CSlgUnit*>(field)})
            delete u;
    }
}

// ---------------------------------------------------------------------------------------------------------
// 0x1001

// Mount 1 is the special weapon: code 4, a reload time far above the fired mark.
void ChargedWeapon(SlgUnitSpec& spec)
{
    SlgWeaponSpec& w = spec.pWeapons[1];
    w.nWeaponCode = w.nWeaponCodeKey = 4;
    w.fReloadTime = 200000.0f;
    w.nEnergyCost = 10;
    w.fFlightTime = 2.0f;
}

class SlgChargedShotTest : public SlgSpecialsTest
{
protected:
    void SetUp() override
    {
        SlgSpecialsTest::SetUp();
        m_tuneWeapons = &ChargedWeapon;
        m_unit = Player<CSlgUnit1001>(0x11, 0x1001, 0x1001, 2);
        ASSERT_NE(nullptr, m_unit);
        m_unit->Gauges().nGauge = 100;
    }
    CSlgWeaponMount& Special() { return *m_unit->Weapons().ppMounts[1]; }
    CSlgWeaponMount& Other() { return *m_unit->Weapons().ppMounts[0]; }

    CSlgUnit1001* m_unit = nullptr;
};

TEST_F(SlgChargedShotTest, ArmedChargesInTheWindowFiresByTheMountsCycleAndEndsAfterTheFlight)
{
    // Silent from the start; the ranges read out are the special's window.
    EXPECT_FLOAT_EQ(kSilent, Special().m_fReloadClock);
    EXPECT_FLOAT_EQ(5000.0f, m_unit->GetSpecialOuterRange());
    EXPECT_FLOAT_EQ(500.0f, m_unit->GetSpecialInnerRange());
    // The idle unit keeps the special mount silent while the others fire again.
    m_unit->Update(kFrame);
    EXPECT_FLOAT_EQ(kSilent, Special().m_fReloadClock);
    EXPECT_LT(Other().m_fReloadClock, 1.0f);

    // Armed with the target out of the window: every weapon held, nothing started.
    CSlgUnit* enemy = Enemy(8000.0f);
    ArmAgainst(*m_unit, enemy);
    m_unit->Update(kFrame);
    EXPECT_EQ(CSlgSpecialUnit::kPhaseIdle, m_unit->m_nPhase);
    EXPECT_EQ(1, m_unit->Weapons().bSpecialArmed);
    EXPECT_GT(Other().m_fReloadClock, 10000.0f);
    EXPECT_GT(Special().m_fReloadClock, 10000.0f);

    // In the window and straight ahead: the charge starts with the mount counting down the charge time.
    enemy->m_position = Vector3(0.0f, 0.0f, 2000.0f);
    m_unit->m_position = Vector3();
    m_unit->Update(kFrame);
    ASSERT_EQ(CSlgUnit1001::kPhaseCharge, m_unit->m_nPhase);
    EXPECT_EQ(1, m_unit->Weapons().bSpecialRunning);
    EXPECT_EQ(0, m_unit->Weapons().bSpecialArmed);
    EXPECT_LE(Special().m_fReloadClock, 1.0f);
    EXPECT_EQ(100u, m_unit->Gauges().nGauge);

    // The mount fires by itself once the charge has counted down: the gauge goes with the shot.
    const uint32_t energy = m_unit->Gauges().nEnergy;
    ASSERT_TRUE(RunUntil(
        *m_unit, [&] { return m_unit->m_nPhase != CSlgUnit1001::kPhaseCharge; }, 200));
    EXPECT_EQ(CSlgUnit1001::kPhaseFire, m_unit->m_nPhase);
    EXPECT_EQ(0u, m_unit->Gauges().nGauge);
    EXPECT_LE(m_unit->Gauges().nEnergy, energy - 10);
    EXPECT_FLOAT_EQ(kSilent, Special().m_fReloadClock);
    // The other weapon stays held through the fire phase.
    EXPECT_GT(Other().m_fReloadClock, 10000.0f);
    EXPECT_EQ(1, m_unit->IsSpecialRunning());

    // After the shot's flight time the unit is idle and fires its other weapons again.
    int frames = 0;
    ASSERT_TRUE(RunUntil(*m_unit, [&] {
        frames++;
        return m_unit->m_nPhase == CSlgSpecialUnit::kPhaseIdle;
    }));
    EXPECT_NEAR(2.0f, frames * kFrame, 3 * kFrame);
    EXPECT_EQ(0, m_unit->Weapons().bSpecialRunning);
    EXPECT_LT(Other().m_fReloadClock, 1.0f);
    m_unit->Update(kFrame);
    EXPECT_FLOAT_EQ(kSilent, Special().m_fReloadClock);
}

// A lost target or too little energy for the special weapon's cost calls the special off, before the start
// and during the charge, and the gauge stays.
TEST_F(SlgChargedShotTest, LostTargetOrShortEnergyCancelsWithoutTakingTheGauge)
{
    struct Case
    {
        const char* what;
        bool charging; // cut during the charge, else while armed
        bool energy;   // short energy, else the target lost
    };
    const Case cases[] = {
        {"target lost while armed", false, false},
        {"energy short while armed", false, true},
        {"target lost while charging", true, false},
        {"energy short while charging", true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_unit->Gauges().nEnergy = m_unit->Gauges().nMaxEnergy;
        m_unit->m_position = Vector3();
        CSlgUnit* enemy = Enemy(c.charging ? 2000.0f : 8000.0f);
        ArmAgainst(*m_unit, enemy);
        m_unit->Update(kFrame);
        if (c.charging)
            ASSERT_TRUE(RunUntil(
                *m_unit, [&] { return m_unit->m_nPhase == CSlgUnit1001::kPhaseCharge; }, 20));
        else
            ASSERT_EQ(CSlgSpecialUnit::kPhaseIdle, m_unit->m_nPhase);

        if (c.energy)
            m_unit->Gauges().nEnergy = 5;
        else
            delete enemy;
        m_unit->Update(kFrame);
        EXPECT_EQ(CSlgSpecialUnit::kPhaseIdle, m_unit->m_nPhase);
        EXPECT_EQ(0, m_unit->Weapons().bSpecialArmed);
        EXPECT_EQ(0, m_unit->Weapons().bSpecialRunning);
        EXPECT_EQ(100u, m_unit->Gauges().nGauge);
        // Weapons free again, the special mount silent.
        m_unit->Update(kFrame);
        EXPECT_LT(Other().m_fReloadClock, 1.0f);
        EXPECT_FLOAT_EQ(kSilent, Special().m_fReloadClock);
        if (c.energy)
            delete enemy;
        m_unit->SetCurrentOrder(new CSlgOrderWait(m_unit, &m_world));
    }
}

// A special weapon that reloads within the fired mark never ends the charge by firing.
TEST_F(SlgChargedShotTest, ShortReloadingSpecialWeaponNeverEndsTheCharge)
{
    Special().m_fReloadTime = 1.0f;
    ArmAgainst(*m_unit, Enemy(2000.0f));
    m_unit->Update(kFrame);
    ASSERT_EQ(CSlgUnit1001::kPhaseCharge, m_unit->m_nPhase);
    for (int i = 0; i < 200; i++)
        m_unit->Update(kFrame);
    EXPECT_EQ(CSlgUnit1001::kPhaseCharge, m_unit->m_nPhase);
    EXPECT_EQ(100u, m_unit->Gauges().nGauge);
}

// PARAMS 103 beyond the unit's mounts: no special mount, so an armed special is called off at once and
// nothing is held or touched out of range.
TEST_F(SlgSpecialsTest, SpecialMountOutsideTheUnitsMountsGivesNoSpecial)
{
    m_params->m_nSpecialMount = 3;
    auto* unit = Player<CSlgUnit1001>(0x11, 0x1001, 0x1001, 2);
    ASSERT_NE(nullptr, unit);
    EXPECT_EQ(nullptr, unit->SpecialMount());
    unit->Gauges().nGauge = 100;
    ArmAgainst(*unit, Enemy(2000.0f));
    for (int i = 0; i < 10; i++)
        unit->Update(kFrame);
    EXPECT_EQ(CSlgSpecialUnit::kPhaseIdle, unit->m_nPhase);
    EXPECT_EQ(0, unit->Weapons().bSpecialArmed);
    EXPECT_EQ(0, unit->Weapons().bSpecialRunning);
    EXPECT_EQ(100u, unit->Gauges().nGauge);
    for (int i = 0; i < 2; i++)
        EXPECT_LT(unit->Weapons().ppMounts[i]->m_fReloadClock, 10000.0f);
}

// ---------------------------------------------------------------------------------------------------------
// 0x1004

// Mount 0 a beam, mount 1 an unguided gun, mount 2 a homing launcher.
void OverdriveWeapons(SlgUnitSpec& spec)
{
    spec.pWeapons[0].fSpeed = 0.0f;
    spec.pWeapons[2].fHomingRate = 1.0f;
    for (int i = 0; i < 3; i++)
        spec.pWeapons[i].fMuzzleInterval = 0.05f * static_cast<float>(i + 1);
}

class SlgOverdriveTest : public SlgSpecialsTest
{
protected:
    void SetUp() override
    {
        SlgSpecialsTest::SetUp();
        m_tuneWeapons = &OverdriveWeapons;
        m_unit = Player<CSlgUnit1004>(0x14, 0x1004, 0x1004, 3);
        ASSERT_NE(nullptr, m_unit);
        m_unit->Gauges().nGauge = 100;
        m_enemy = Enemy(2000.0f);
        for (int i = 0; i < 3; i++)
        {
            // No volleys: the pool then sees only what the overdrive takes and gives back.
            m_unit->Weapons().ppMounts[i]->m_dwTargetClasses = 0;
            m_own[i] = Values(*m_unit->Weapons().ppMounts[i]);
        }
    }

    // Reload time, muzzle interval, maximum and minimum range, projectile speed, flight time.
    static std::array<float, 6> Values(const CSlgWeaponMount& m)
    {
        return {m.m_fReloadTime, m.m_fMuzzleInterval,  m.m_fMaxRange,
                m.m_fMinRange,   m.m_fProjectileSpeed, m.m_fFlightTime};
    }

    void ToOverdrive()
    {
        ArmAgainst(*m_unit, m_enemy);
        m_unit->Update(kFrame);
        ASSERT_EQ(CSlgUnit1004::kPhaseWindUp, m_unit->m_nPhase);
        m_freeBefore = FreeBlocks();
        ASSERT_TRUE(RunUntil(*m_unit, [&] { return m_unit->m_nPhase == CSlgUnit1004::kPhaseOverdrive; }));
    }

    CSlgUnit1004* m_unit = nullptr;
    CSlgUnit* m_enemy = nullptr;
    std::array<float, 6> m_own[3];
    size_t m_freeBefore = 0;
};

TEST_F(SlgOverdriveTest, MountValuesChangeForTheOverdriveAndComeBackAfterIt)
{
    EXPECT_FLOAT_EQ(5000.0f, m_unit->GetSpecialOuterRange());
    EXPECT_FLOAT_EQ(500.0f, m_unit->GetSpecialInnerRange());
    ToOverdrive();
    EXPECT_EQ(0u, m_unit->Gauges().nGauge);
    EXPECT_NE(nullptr, m_unit->m_pSavedReload);

    // Beam: flight time (doubled) + 0.1; unguided: PARAMS 412; homing: PARAMS 413.
    const float reload[3] = {m_own[0][5] * 2.0f + 0.1f, 0.4f, 0.6f};
    for (int i = 0; i < 3; i++)
    {
        SCOPED_TRACE(i);
        const std::array<float, 6> now = Values(*m_unit->Weapons().ppMounts[i]);
        EXPECT_FLOAT_EQ(reload[i], now[0]);
        EXPECT_FLOAT_EQ(0.2f, now[1]);
        EXPECT_FLOAT_EQ(9000.0f, now[2]);
        EXPECT_FLOAT_EQ(50.0f, now[3]);
        EXPECT_FLOAT_EQ(m_own[i][4] * 1.5f, now[4]);
        EXPECT_FLOAT_EQ(m_own[i][5] * 2.0f, now[5]);
    }

    ASSERT_TRUE(RunUntil(*m_unit, [&] { return m_unit->m_nPhase == CSlgUnit1004::kPhaseCoolDown; }));
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(m_own[i], Values(*m_unit->Weapons().ppMounts[i])) << i;
    EXPECT_EQ(nullptr, m_unit->m_pSavedReload);
    EXPECT_EQ(1, m_unit->IsSpecialRunning());
    ASSERT_TRUE(RunUntil(*m_unit, [&] { return m_unit->m_nPhase == CSlgSpecialUnit::kPhaseIdle; }));
    EXPECT_EQ(0, m_unit->Weapons().bSpecialRunning);
    EXPECT_EQ(m_freeBefore, FreeBlocks());
}

// A target lost in the overdrive ends it early with the mounts restored; one lost while armed calls the
// special off with the gauge kept.
TEST_F(SlgOverdriveTest, LostTargetEndsTheOverdriveOrCallsOffTheArmedSpecial)
{
    ToOverdrive();
    m_unit->Update(kFrame);
    delete m_enemy;
    m_unit->Update(kFrame);
    EXPECT_EQ(CSlgUnit1004::kPhaseCoolDown, m_unit->m_nPhase);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(m_own[i], Values(*m_unit->Weapons().ppMounts[i])) << i;
    ASSERT_TRUE(RunUntil(*m_unit, [&] { return m_unit->m_nPhase == CSlgSpecialUnit::kPhaseIdle; }));

    m_unit->Gauges().nGauge = 100;
    ArmAgainst(*m_unit, Enemy(8000.0f));
    m_unit->Update(kFrame);
    EXPECT_EQ(CSlgSpecialUnit::kPhaseIdle, m_unit->m_nPhase);
    EXPECT_EQ(1, m_unit->Weapons().bSpecialArmed);
    EXPECT_GT(m_unit->Weapons().ppMounts[0]->m_fReloadClock, 10000.0f); // held while waiting
    delete m_world.Lookup(m_world.FindUnitByCode(0x900, 1));
    m_unit->Update(kFrame);
    EXPECT_EQ(0, m_unit->Weapons().bSpecialArmed);
    EXPECT_EQ(100u, m_unit->Gauges().nGauge);
    EXPECT_LT(m_unit->Weapons().ppMounts[0]->m_fReloadClock, 10000.0f);
}

// Going down mid-overdrive ends it at once with the mounts restored; a unit destroyed mid-overdrive gives
// its six arrays back to the pool.
TEST_F(SlgOverdriveTest, DyingOrDestroyedMidOverdriveRestoresAndReleases)
{
    ToOverdrive();
    // Going down, with its attack order and target still there.
    m_unit->Life().bDying = 1;
    m_unit->Update(kFrame);
    EXPECT_NE(CSlgUnit1004::kPhaseOverdrive, m_unit->m_nPhase);
    EXPECT_EQ(nullptr, m_unit->m_pSavedReload);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(m_own[i], Values(*m_unit->Weapons().ppMounts[i])) << i;
    delete m_unit;

    m_unit = Player<CSlgUnit1004>(0x24, 0x1004, 0x1004, 3);
    ASSERT_NE(nullptr, m_unit);
    m_unit->Gauges().nGauge = 100;
    ToOverdrive();
    const float* arrays[6] = {m_unit->m_pSavedReload,   m_unit->m_pSavedInterval, m_unit->m_pSavedMaxRange,
                              m_unit->m_pSavedMinRange, m_unit->m_pSavedSpeed,    m_unit->m_pSavedFlightTime};
    for (const float* a : arrays)
        ASSERT_GE(PoolBlockClass(a), 0);
    delete m_unit;
    for (const float* a : arrays)
        EXPECT_EQ(-2, PoolBlockClass(a));
}

} // namespace
