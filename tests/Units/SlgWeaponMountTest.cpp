// Weapon mounts: lead, volley and muzzle timing, range, class and aim checks, turning limits, hit rolls, the
// shot's payment and the live-projectile limit, and the pool balance of shots that never leave.
#include "UnitTestSupport.h"

#include "battle/units/SlgProjectile.h"
#include "battle/units/SlgWeaponMount.h"
#include "battle/world/SlgRandomTable.h"
#include "battle/world/load/SlgParams.h"

#include <cmath>

namespace {

using namespace unittest;
using XMath::Vector3;

// kPi gives the expected yaw angles. For example, a target at equal x and z off the bow is
// expected at kPi / 4.
constexpr float kPi = 3.14159265f;

// The fixture owns every mount made through Mount() and frees them all in TearDown. Its helpers
// build ships facing +z, move them, and find shots by walking the world's entity list.
class SlgWeaponMountTest : public SlgUnitTest
{
protected:
    // The mounts are deleted before the base fixture's teardown runs. That way they go before
    // whatever that teardown releases.
    void TearDown() override
    {
        for (CSlgWeaponMount* mount : m_mounts)
            delete mount;
        m_mounts.clear();
        SlgUnitTest::TearDown();
    }

    // A ship facing +z at `at` whose frames stand where its model is drawn, with the fields the mount reads
    // set explicitly.
    CSlgUnit* Ship(uint16_t id, uint16_t code, uint16_t side, const Vector3& at, uint16_t cls = 1)
    {
        // MakeUnit can return null. Tests guard with ASSERT_NE on the last ship they build, which
        // is the one they go on to use.
        CSlgUnit* unit = MakeUnit(id, code, side, 0x50, 0, at, cls);
        if (!unit)
            return nullptr;
        // The message set code starts equal to the unit code. Tests that need another value, such
        // as the dying-target cases, overwrite it after Ship returns.
        unit->Identity().nUnitId = id;
        unit->Identity().nUnitCode = code;
        unit->Identity().nMessageSetCode = code;
        unit->Identity().nSide = side;
        unit->Identity().nClass = cls;
        // A zero death clock and life clock leave the unit neither dying nor hidden. The tests
        // treat a positive death clock as dying and a negative life clock as not to be targeted.
        // The power factor is read as the target's evasion in the hit-roll test.
        unit->Life().fDeathClock = 0.0f;
        unit->m_fLifeClock = 0.0f;
        unit->Gauges().fPowerFactor = 0.0f;
        unit->Combat().fPilot[4] = 0.0f;
        unit->Combat().fWeaponValue132 = 0.0f;
        unit->m_fSpeed = 0.0f;
        // With the identity orientation the ship's forward is +z. Every yaw the tests expect is
        // measured from +z.
        unit->m_orientation = XMath::Matrix();
        Place(unit, at);
        return unit;
    }
    // Tests call this whenever they move a unit between ticks. Without the refresh, the unit's
    // frames would still stand at the old spot.
    void Place(CSlgUnit* unit, const Vector3& at)
    {
        unit->m_position = at;
        Refresh(unit);
    }
    // The frames' world matrices follow the local turns the mount made.
    void Refresh(CSlgUnit* unit)
    {
        // The unit's world matrix is set first and Update then passes it down to the frames. Loops
        // that let a mount turn over several ticks call this after each Engage, so the next tick
        // starts from the turned frames.
        m_mgr.SetWorldMatrix(unit->m_hModel, SlgPlacedMatrix(unit->m_orientation, unit->m_position));
        m_mgr.Update(unit->m_hModel);
    }

    // The constructor takes the spec by reference and takes over its kind array. The mount is
    // recorded before the result is read, so even a failed construction is freed in TearDown.
    CSlgWeaponMount* Mount(CSlgUnit* owner, SlgWeaponSpec& w, int* result = nullptr)
    {
        // The -1 shows whether the constructor wrote a result at all.
        int ok = -1;
        auto* mount = new CSlgWeaponMount(&m_world, 0, w, owner, &ok);
        m_mounts.push_back(mount);
        if (result)
            *result = ok;
        return mount;
    }
    // A two-barrel weapon on Turret2, muzzles ahead, no turning.
    static void TwoBarrels(SlgWeaponSpec& w, float interval)
    {
        // FillWeapon names the mount frame and the first muzzle. The second muzzle's name goes
        // straight into slot 1.
        FillWeapon(w, "Turret2", "BarrelA");
        w.nMuzzles = 2;
        std::snprintf(w.szMuzzles[1], sizeof w.szMuzzles[1], "BarrelB");
        // An interval of 0 fires both muzzles in the same tick. A positive interval delays the
        // second muzzle by that many seconds.
        w.fMuzzleInterval = interval;
        w.fTurnRate = 0.0f;
        w.bAutomatic = 0;
    }
    // One projectile kind, as the weapon reader leaves it.
    static void AddKind(SlgWeaponSpec& w, Handle<tagModel> model = Handle<tagModel>())
    {
        w.nKinds = 1;
        // The kind comes from the pool through placement new, so FreeBlocks() can show when the
        // mount returns it.
        w.pKinds = new (PoolAlloc(sizeof(SlgShotSpec))) SlgShotSpec();
        w.pKinds[0].nRingSize = 4;
        w.pKinds[0].nReducedCount = 2;
        w.pKinds[0].fInterval = 0.1f;
        w.pKinds[0].nPitchRange = 7;
        w.pKinds[0].hModelA = model;
        std::snprintf(w.pKinds[0].szFrame, sizeof w.pKinds[0].szFrame, "NULL");
    }

    // The walk runs from the entry after the head sentinel and stops at the tail or at null. It
    // keeps only entries whose type is SLGTYPE_SHOT.
    std::vector<CSlgProjectile*> Shots() const
    {
        std::vector<CSlgProjectile*> shots;
        for (CSlgEntity* o = m_world.m_pHead->GetNext(); o && o != m_world.m_pTail; o = o->GetNext())
            if (o->GetType() == SLGTYPE_SHOT)
                shots.push_back(dynamic_cast<CSlgProjectile*>(o));
        return shots;
    }
    void DeleteShots()
    {
        // Shots() collects the list before anything is deleted. Deleting a shot unlinks it from
        // the world, so deleting while walking the live list would disturb the walk.
        for (CSlgProjectile* shot : Shots())
            delete shot;
    }
    // frames x Engage(target, dt)
    static void Run(CSlgWeaponMount* mount, CSlgUnit* target, int frames, float dt = 0.125f)
    {
        for (int i = 0; i < frames; i++)
            mount->Engage(target, dt);
    }

    std::vector<CSlgWeaponMount*> m_mounts;
};

// LeadPoint takes the target position, its velocity, the shooter position, the shot speed and the
// longest flight time. It returns the point where the shot and the target meet.
TEST(SlgWeaponMountLead, BisectionFindsTheInterceptOfACrossingTarget)
{
    // Target 1000 ahead crossing at 100/s, shot at 1000/s: |p + w t| = v t at t = 1000 / sqrt(1000^2 -
    // 100^2).
    const Vector3 p(0.0f, 0.0f, 1000.0f);
    const Vector3 w(100.0f, 0.0f, 0.0f);
    // Worked: t = 1000 / 994.99 ≈ 1.00504, so the lead is about (100.5, 0, 1000) and lies about
    // 1005.04 from the origin.
    const float t = 1000.0f / std::sqrt(1000.0f * 1000.0f - 100.0f * 100.0f);
    const Vector3 lead = CSlgWeaponMount::LeadPoint(p, w, Vector3(), 1000.0f, 4.0f);
    EXPECT_TRUE(Near(lead, p + w * t, 1.0f)) << lead.x << " " << lead.z;
    // The shot covers the lead distance in the lead time, within the unit tolerance.
    EXPECT_NEAR(lead.Length(), 1000.0f * ((lead - p).Length() / 100.0f), 1.5f);

    struct Case
    {
        const char* what;
        float speed;
        float flight;
        float expectT;
        float tolerance;
    };
    // At speed 10 the shot never closes the 1000 gap, so the expected lead is p + w × 4 = (400, 0,
    // 1000). With a flight time of 0 the result must be p itself.
    const Case cases[] = {
        // Too slow to ever catch it: the halvings close in on the flight time.
        {"unreachable", 10.0f, 4.0f, 4.0f, 0.01f},
        // No flight time: no lead.
        {"no flight time", 1000.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        const Vector3 got = CSlgWeaponMount::LeadPoint(p, w, Vector3(), c.speed, c.flight);
        // The time tolerance is scaled by the target's speed of 100 into a distance. For example,
        // 0.01 s becomes 1 unit. The 1e-3 keeps the zero-tolerance case from needing exact float
        // equality.
        EXPECT_TRUE(Near(got, p + w * c.expectT, 100.0f * c.tolerance + 1e-3f)) << c.what << " " << got.x;
    }
}

TEST(SlgWeaponMountClass, TargetClassBits)
{
    const struct
    {
        uint16_t cls;
        uint32_t bit;
    } cases[] = {{1, 0x01}, {2, 0x02}, {17, 0x04}, {18, 0x08}, {19, 0x10},
                 {0, 0},    {3, 0},    {20, 0},    {0x1001, 0}};
    // Only classes 1, 2 and 17 to 19 map to a bit. The neighbours 0, 3 and 20, and a value with
    // high bits set, map to none, so no mask can match them.
    for (const auto& c : cases)
        EXPECT_EQ(SlgTargetClassBit(c.cls), c.bit) << c.cls;
}

TEST_F(SlgWeaponMountTest, ConstructionTakesTheRecordAndChecksItsFrames)
{
    CSlgUnit* ship = Ship(1, 0x2001, 0x20, Vector3());
    ASSERT_NE(ship, nullptr);

    SlgWeaponSpec w;
    TwoBarrels(w, 0.25f);
    // The mount stores the pitch-up limit negated, because pitch up is negative in this mount.
    w.fPitchUpLimit = 0.75f;
    // The 20-character name is kept to its first 16 characters by the mount.
    std::snprintf(w.szName, sizeof w.szName, "ABCDEFGHIJKLMNOPQRST");
    AddKind(w);
    int result = -1;
    CSlgWeaponMount* mount = Mount(ship, w, &result);
    EXPECT_EQ(result, 1);
    // Ownership of the kind array moves to the mount. The spec is left with a null pointer and a
    // count of 0, while the mount holds the one kind.
    EXPECT_EQ(w.pKinds, nullptr);
    EXPECT_EQ(w.nKinds, 0);
    EXPECT_EQ(mount->m_nKinds, 1);
    EXPECT_EQ(mount->m_nMuzzles, 2u);
    EXPECT_EQ(mount->m_dwMountFrame, m_mgr.GetFrameIndex(ship->m_hModel, "Turret2"));
    EXPECT_EQ(mount->m_pMuzzleFrames[1], m_mgr.GetFrameIndex(ship->m_hModel, "BarrelB"));
    // Each muzzle starts idle, and no volley is in progress at construction.
    EXPECT_EQ(mount->m_pMuzzleTimers[0], SLG_MUZZLE_IDLE);
    EXPECT_FLOAT_EQ(mount->m_fPitchUpLimit, -0.75f);
    EXPECT_STREQ(mount->m_szName, "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(mount->m_bGaugeCharge, 1);
    EXPECT_EQ(mount->m_nTurnSound, -1);
    EXPECT_TRUE(mount->m_hTarget.IsNull());
    EXPECT_EQ(mount->m_bModel, 0); // no model path

    struct Case
    {
        const char* what;
        const char* mount;
        const char* muzzle;
        uint32_t muzzles;
        int expect;
    };
    // A missing mount or muzzle frame, or more muzzles than SLG_MAX_MUZZLES, gives result 0. Zero
    // muzzles still gives 1.
    const Case cases[] = {
        {"missing mount frame", "Tower", "Barrel", 1, 0},
        {"missing muzzle frame", "Turret", "Nozzle", 1, 0},
        {"too many muzzles", "Turret", "Barrel", SLG_MAX_MUZZLES + 1, 0},
        {"no muzzle", "Turret", "Barrel", 0, 1},
    };
    for (const Case& c : cases)
    {
        SlgWeaponSpec bad;
        FillWeapon(bad, c.mount, c.muzzle);
        bad.nMuzzles = c.muzzles;
        AddKind(bad);
        // Even when construction fails, the kind taken over goes back when the mount is deleted.
        // The free count therefore rises by exactly one block.
        const size_t before = FreeBlocks();
        int got = -1;
        // This mount is built directly rather than through Mount(), so it is deleted here and not
        // in TearDown.
        CSlgWeaponMount* m = new CSlgWeaponMount(&m_world, 0, bad, ship, &got);
        EXPECT_EQ(got, c.expect) << c.what;
        EXPECT_EQ(bad.pKinds, nullptr) << c.what;
        delete m;
        // The kind taken over goes back with the mount.
        EXPECT_EQ(FreeBlocks(), before + 1) << c.what;
    }
}

// A kind count below zero or above SLG_MAX_PROJECTILE_KINDS leaves the mount with no kinds. It
// still takes the array and frees it on delete.
TEST_F(SlgWeaponMountTest, KindCountOutOfRangeIsTakenAsNone)
{
    CSlgUnit* ship = Ship(1, 0x2001, 0x20, Vector3());
    ASSERT_NE(ship, nullptr);
    for (int count : {-1, SLG_MAX_PROJECTILE_KINDS + 1})
    {
        SlgWeaponSpec w;
        FillWeapon(w);
        AddKind(w);
        // The count is overwritten after AddKind, so a real array comes with a count out of range.
        w.nKinds = count;
        const size_t before = FreeBlocks();
        int result = -1;
        CSlgWeaponMount* m = new CSlgWeaponMount(&m_world, 0, w, ship, &result);
        EXPECT_EQ(result, 1) << count;
        EXPECT_EQ(m->m_nKinds, 0) << count;
        EXPECT_EQ(m->m_pKinds, nullptr) << count;
        EXPECT_EQ(w.pKinds, nullptr) << count;
        delete m;
        EXPECT_EQ(FreeBlocks(), before + 1) << count; // the array went back
    }
}

// Update, not Engage, drives this mount, so the mount picks its target itself. The enemy sits 45
// degrees to the right at the ship's height, so yaw grows while pitch stays 0.
TEST_F(SlgWeaponMountTest, MountWithoutMuzzlesTurnsButNeverFires)
{
    CSlgUnit* ship = Ship(1, 0x2001, 0x20, Vector3());
    CSlgUnit* enemy = Ship(2, 0x2002, 0x30, Vector3(500.0f, 0.0f, 500.0f));
    ASSERT_NE(enemy, nullptr);
    SlgWeaponSpec w;
    FillWeapon(w);
    w.nMuzzles = 0;
    // With no reload delay, reloading cannot be why nothing fires. Only the missing muzzles can
    // be.
    w.fReloadTime = 0.0f;
    CSlgWeaponMount* mount = Mount(ship, w);
    for (int i = 0; i < 20; i++)
    {
        mount->Update(0.125f, ship);
        Refresh(ship);
    }
    EXPECT_TRUE(Shots().empty());
    EXPECT_GT(mount->m_fYaw, 0.1f);
    EXPECT_EQ(mount->m_fPitch, 0.0f);
}

TEST_F(SlgWeaponMountTest, IntervalZeroFiresEveryMuzzleInTheTickFrame)
{
    CSlgUnit* ship = Ship(1, 0x2001, 0x20, Vector3());
    CSlgUnit* enemy = Ship(2, 0x2002, 0x30, Vector3(0.0f, 5.0f, 2000.0f));
    ASSERT_NE(enemy, nullptr);
    SlgWeaponSpec w;
    TwoBarrels(w, 0.0f);
    CSlgWeaponMount* mount = Mount(ship, w);

    // Engage adds up its time steps. A single 0.0625 stays below the tick, and the second one
    // reaches it.
    mount->Engage(enemy, 0.0625f); // below the tick
    EXPECT_TRUE(Shots().empty());
    mount->Engage(enemy, 0.0625f); // the tick
    const std::vector<CSlgProjectile*> shots = Shots();
    ASSERT_EQ(shots.size(), 2u);
    // After the volley the reload clock holds the full reload time and both muzzles are idle
    // again.
    EXPECT_FLOAT_EQ(mount->m_fReloadClock, w.fReloadTime);
    EXPECT_EQ(mount->m_pMuzzleTimers[0], SLG_MUZZLE_IDLE);
    EXPECT_EQ(mount->m_pMuzzleTimers[1], SLG_MUZZLE_IDLE);

    // The shots leave from their own muzzles toward the aim point.
    Vector3 muzzles[2];
    for (int i = 0; i < 2; i++)
    {
        XMath::Matrix frame;
        // A frame's world position is the translation row _41, _42, _43 of its matrix.
        m_mgr.GetFrameWorldMatrix(ship->m_hModel, mount->m_pMuzzleFrames[i], frame);
        muzzles[i] = Vector3(frame._41, frame._42, frame._43);
    }
    for (CSlgProjectile* shot : shots)
    {
        EXPECT_TRUE(Near(shot->m_position, muzzles[0]) || Near(shot->m_position, muzzles[1]));
        // Each shot's forward must point from its own muzzle to the mount's aim point. It is not
        // the mount's common facing.
        const Vector3 wanted = (mount->m_aimPoint - shot->m_position).Normalized();
        EXPECT_TRUE(Near(shot->GetForward(), wanted, 1e-3f));
        EXPECT_TRUE(Finite(shot->m_orientation));
    }
}

TEST_F(SlgWeaponMountTest, IntervalStaggersTheMuzzlesOfAVolley)
{
    CSlgUnit* ship = Ship(1, 0x2001, 0x20, Vector3());
    CSlgUnit* enemy = Ship(2, 0x2002, 0x30, Vector3(0.0f, 5.0f, 2000.0f));
    ASSERT_NE(enemy, nullptr);
    SlgWeaponSpec w;
    TwoBarrels(w, 0.5f);
    // The 10-second reload is far longer than the 12 ticks of 0.125 here, which total 1.5 s.
    w.fReloadTime = 10.0f; // no second volley re-arms the second muzzle
    CSlgWeaponMount* mount = Mount(ship, w);

    // The first tick counts down too, so four ticks of 0.125 use up the 0.5 delay. Muzzle 1 fires
    // on the fourth call.
    Run(mount, enemy, 1); // the tick: muzzle 0 at once, muzzle 1 armed at 0.5 and counting
    EXPECT_EQ(Shots().size(), 1u);
    Run(mount, enemy, 2);
    EXPECT_EQ(Shots().size(), 1u);
    Run(mount, enemy, 1);
    EXPECT_EQ(Shots().size(), 2u);
    // Eight more ticks add no shot, because once muzzle 1 has fired it stays idle until the next
    // volley.
    Run(mount, enemy, 8);
    EXPECT_EQ(Shots().size(), 2u);
}

// At 6000 the target is beyond range and at 3000 it is within. A refused shot leaves the reload
// clock at 0, so the mount retries on every tick.
TEST_F(SlgWeaponMountTest, OutOfRangeRetriesEveryTickAndFiresOnceInRange)
{
    CSlgUnit* ship = Ship(1, 0x2001, 0x20, Vector3());
    CSlgUnit* enemy = Ship(2, 0x2002, 0x30, Vector3(0.0f, 5.0f, 6000.0f));
    ASSERT_NE(enemy, nullptr);
    SlgWeaponSpec w;
    TwoBarrels(w, 0.0f);
    w.nMuzzles = 1;
    CSlgWeaponMount* mount = Mount(ship, w);

    Run(mount, enemy, 8, 0.1f);
    EXPECT_TRUE(Shots().empty());
    EXPECT_EQ(mount->m_fReloadClock, 0.0f);
    Place(enemy, Vector3(0.0f, 5.0f, 3000.0f));
    Run(mount, enemy, 1, 0.1f);
    EXPECT_EQ(Shots().size(), 1u);

    // Closer than the minimum range holds fire too.
    DeleteShots();
    // The reload clock is cleared so that only the 4000 minimum range, above the 3000 distance,
    // can hold fire.
    mount->m_fReloadClock = 0.0f;
    mount->m_fMinRange = 4000.0f;
    Run(mount, enemy, 4, 0.1f);
    EXPECT_TRUE(Shots().empty());
}

// The mask holds the bits for classes 2 and 17. Class 1 maps to bit 0x01, so the mount turns
// toward the target but never fires.
TEST_F(SlgWeaponMountTest, ClassOutsideTheMaskIsAimedAtButNeverFiredAt)
{
    CSlgUnit* ship = Ship(1, 0x2001, 0x20, Vector3());
    CSlgUnit* enemy = Ship(2, 0x2002, 0x30, Vector3(1000.0f, 5.0f, 1000.0f), 1);
    ASSERT_NE(enemy, nullptr);
    SlgWeaponSpec w;
    FillWeapon(w);
    w.bAutomatic = 0;
    w.dwTargetClasses = 0x02 | 0x04;
    w.fAimCone = 4.0f; // any direction would do
    CSlgWeaponMount* mount = Mount(ship, w);
    for (int i = 0; i < 20; i++)
    {
        mount->Engage(enemy, 0.125f);
        Refresh(ship);
    }
    EXPECT_TRUE(Shots().empty());
    // The target at (1000, 5, 1000) is 45 degrees right of +z, so yaw settles near kPi / 4.
    EXPECT_NEAR(mount->m_fYaw, kPi / 4.0f, 0.05f);

    // Class 17 maps to bit 0x04, which is in the mask, so the next tick fires.
    enemy->Identity().nClass = 17;
    Run(mount, enemy, 1);
    EXPECT_EQ(Shots().size(), 1u);
}

// The special weapon code is read from the world's params. A fresh CSlgParams is installed so the
// code can be set.
TEST_F(SlgWeaponMountTest, DyingTargetsAreSparedExceptByNamedShootersAndTheSpecialWeapon)
{
    m_world.Services().SetParams(new CSlgParams(&m_world, nullptr));
    m_world.Services().Params()->m_nSpecialWeapon = 0x0777;
    struct Case
    {
        const char* what;
        uint16_t setCode;
        uint16_t weapon;
        size_t shots;
    };
    const Case cases[] = {
        {"plain shooter", 0x2001, 1, 0}, {"set 0x1001", 0x1001, 1, 1},          {"set 0x1005", 0x1005, 1, 1},
        {"set 0x1002", 0x1002, 1, 0},    {"special weapon", 0x2001, 0x0777, 1},
    };
    // Each case builds a new pair of ships with new ids, and the units from earlier cases stay in
    // the world.
    uint16_t id = 1;
    for (const Case& c : cases)
    {
        CSlgUnit* ship = Ship(id++, 0x2001, 0x20, Vector3());
        CSlgUnit* enemy = Ship(id++, 0x2002, 0x30, Vector3(0.0f, 5.0f, 2000.0f));
        ASSERT_NE(enemy, nullptr) << c.what;
        ship->Identity().nMessageSetCode = c.setCode;
        enemy->Life().fDeathClock = 0.5f;
        SlgWeaponSpec w;
        TwoBarrels(w, 0.0f);
        w.nMuzzles = 1;
        w.nWeaponCode = w.nWeaponCodeKey = c.weapon;
        CSlgWeaponMount* mount = Mount(ship, w);
        Run(mount, enemy, 1);
        EXPECT_EQ(Shots().size(), c.shots) << c.what;
        // Shots are removed so that each case counts only its own.
        DeleteShots();
    }
}

// At 9000 abeam the target lies outside the range and the 0.1 cone that stop other weapons. The
// special weapon fires anyway.
TEST_F(SlgWeaponMountTest, SpecialWeaponIgnoresRangeAndConeAndReportsItsAim)
{
    m_world.Services().SetParams(new CSlgParams(&m_world, nullptr));
    m_world.Services().Params()->m_nSpecialWeapon = 0x0777;
    CSlgUnit* ship = Ship(1, 0x1001, 0x20, Vector3());
    CSlgUnit* enemy = Ship(2, 0x2002, 0x30, Vector3(9000.0f, 5.0f, 0.0f)); // abeam and beyond range
    ASSERT_NE(enemy, nullptr);
    // The energy is given so that payment cannot be what stops the shot.
    ship->Gauges().nEnergy = 100;
    ship->Weapons().bSpecialAim = 1;
    SlgWeaponSpec w;
    TwoBarrels(w, 0.0f);
    w.nMuzzles = 1;
    w.nWeaponCode = w.nWeaponCodeKey = 0x0777;
    w.fAimCone = 0.1f;
    CSlgWeaponMount* mount = Mount(ship, w);
    Run(mount, enemy, 1);
    EXPECT_EQ(Shots().size(), 1u);
    // bSpecialAim reports whether the shot left near the mount's facing. A target 90 degrees off
    // clears it, and a target ahead sets it.
    EXPECT_EQ(ship->Weapons().bSpecialAim, 0); // 90 degrees off

    DeleteShots();
    // The reload clock is cleared so the second shot can go at once.
    mount->m_fReloadClock = 0.0f;
    Place(enemy, Vector3(0.0f, 5.0f, 9000.0f));
    Run(mount, enemy, 1);
    EXPECT_EQ(Shots().size(), 1u);
    EXPECT_EQ(ship->Weapons().bSpecialAim, 1);
}

// A mount turns only by whole steps of rate × dt. A step that would cross the yaw limit is not
// taken at all, so the mount does not creep up to the limit.
TEST_F(SlgWeaponMountTest, YawLimitStopsShortWithoutAPartialStep)
{
    struct Case
    {
        const char* what;
        float limit;
        float rate;
        float yaw;
    };
    // Target abeam to the right and a little behind the turret: a yaw error just beyond 90 degrees.
    const float behind = std::atan2(3000.0f, -10.0f);
    // Worked: at rate 100 the first step covers the whole error of about 1.5741 and passes kPi /
    // 2, so yaw stays 0. At rate 4 each step is 0.5, giving 0.5, 1.0 and 1.5, and the next step to
    // 2.0 would cross the limit.
    const Case cases[] = {
        {"whole step beyond the limit", kPi / 2.0f, 100.0f, 0.0f},
        {"steps up to the last one", kPi / 2.0f, 4.0f, 1.5f},
        {"unlimited", kPi, 100.0f, behind},
    };
    uint16_t id = 1;
    for (const Case& c : cases)
    {
        CSlgUnit* ship = Ship(id++, 0x2001, 0x20, Vector3());
        CSlgUnit* enemy = Ship(id++, 0x2002, 0x30, Vector3(3000.0f, 5.0f, 0.0f));
        ASSERT_NE(enemy, nullptr) << c.what;
        SlgWeaponSpec w;
        FillWeapon(w);
        w.bAutomatic = 0;
        w.fYawLimit = c.limit;
        w.fTurnRate = c.rate;
        w.dwTargetClasses = 0;
        CSlgWeaponMount* mount = Mount(ship, w);
        for (int i = 0; i < 12; i++)
        {
            mount->Engage(enemy, 0.125f);
            Refresh(ship);
        }
        EXPECT_NEAR(mount->m_fYaw, c.yaw, 2e-3f) << c.what;
        // Once the mount stops short or reaches the target, the turning flag is clear.
        EXPECT_EQ(mount->m_bTurning, 0) << c.what;
        // The mount frame carries exactly the yaw the mount counts.
        XMath::Matrix local;
        m_mgr.GetFrameLocalMatrix(ship->m_hModel, mount->m_dwMountFrame, local);
        // atan2 of the forward row's x and z recovers the yaw that was written into the frame's
        // local matrix.
        EXPECT_NEAR(std::atan2(local._31, local._33), c.yaw, 2e-3f) << c.what;
    }
}

TEST_F(SlgWeaponMountTest, TurningAtFullRateSetsTheTurningFlagAndPitchFollowsTheTarget)
{
    CSlgUnit* ship = Ship(1, 0x2001, 0x20, Vector3());
    CSlgUnit* enemy = Ship(2, 0x2002, 0x30, Vector3(0.0f, 1005.0f, 1010.0f)); // 45 degrees up, ahead
    ASSERT_NE(enemy, nullptr);
    SlgWeaponSpec w;
    FillWeapon(w);
    w.bAutomatic = 0;
    // Worked: the step is 0.5 × 0.125 = 0.0625. The target at (0, 1005, 1010) is 45 degrees up,
    // far more than one step.
    w.fTurnRate = 0.5f;
    w.dwTargetClasses = 0;
    CSlgWeaponMount* mount = Mount(ship, w);
    mount->Engage(enemy, 0.125f);
    Refresh(ship);
    EXPECT_NEAR(mount->m_fPitch, -0.0625f, 1e-4f); // up is negative, at the full step
    EXPECT_EQ(mount->m_bTurning, 0);               // no yaw error

    Place(enemy, Vector3(1000.0f, 5.0f, 10.0f));
    mount->Engage(enemy, 0.125f);
    // The turning flag follows yaw. A target abeam gives a yaw error, and the flag is set at once.
    EXPECT_EQ(mount->m_bTurning, 1);
}

TEST_F(SlgWeaponMountTest, TurnRateZeroNeverTurns)
{
    CSlgUnit* ship = Ship(1, 0x2001, 0x20, Vector3());
    CSlgUnit* enemy = Ship(2, 0x2002, 0x30, Vector3(1000.0f, 500.0f, 10.0f));
    ASSERT_NE(enemy, nullptr);
    SlgWeaponSpec w;
    FillWeapon(w);
    w.bAutomatic = 0;
    w.fTurnRate = 0.0f;
    CSlgWeaponMount* mount = Mount(ship, w);
    XMath::Matrix before;
    m_mgr.GetFrameLocalMatrix(ship->m_hModel, mount->m_dwMountFrame, before);
    Run(mount, enemy, 10);
    EXPECT_EQ(mount->m_fYaw, 0.0f);
    EXPECT_EQ(mount->m_fPitch, 0.0f);
    EXPECT_EQ(mount->m_bTurning, 0);
    XMath::Matrix after;
    m_mgr.GetFrameLocalMatrix(ship->m_hModel, mount->m_dwMountFrame, after);
    // The mount frame's local matrix stays byte-identical, so a mount that cannot turn leaves it
    // exactly as it was.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

TEST_F(SlgWeaponMountTest, AimPointLeadsOnlyStraightProjectiles)
{
    CSlgUnit* ship = Ship(1, 0x2001, 0x20, Vector3());
    CSlgUnit* enemy = Ship(2, 0x2002, 0x30, Vector3(0.0f, 5.0f, 2000.0f));
    ASSERT_NE(enemy, nullptr);
    enemy->m_fSpeed = 100.0f;
    // Its forward is +x: crossing.
    enemy->m_orientation = XMath::Matrix();
    // A rotation of kPi / 2 about Y turns the +z forward to +x, so the enemy crosses the line of
    // fire at 100 per second.
    D3DXMatrixRotationY(&enemy->m_orientation, kPi / 2.0f);
    const Vector3 p = enemy->m_position;

    SlgWeaponSpec w;
    FillWeapon(w);
    w.bAutomatic = 0;
    w.fTurnRate = 0.0f;
    w.dwTargetClasses = 0;
    CSlgWeaponMount* mount = Mount(ship, w);

    mount->Engage(enemy, 0.01f);
    XMath::Matrix frame;
    m_mgr.GetFrameWorldMatrix(ship->m_hModel, mount->m_dwMountFrame, frame);
    // The expected point repeats the lead from the mount frame with a shot speed of 2000 and a
    // flight time of 4. The test expects the weapon to use these values.
    const Vector3 lead = CSlgWeaponMount::LeadPoint(p, Vector3(100.0f, 0.0f, 0.0f),
                                                    Vector3(frame._41, frame._42, frame._43), 2000.0f, 4.0f);
    EXPECT_TRUE(Near(mount->m_aimPoint, lead, 1e-2f));
    // About 2000 away at speed 2000, the flight lasts roughly 1 s. The lead is therefore about 100
    // units of x ahead of the target.
    EXPECT_GT(mount->m_aimPoint.x, 50.0f);

    mount->m_fHomingRate = 1.0f; // homing: no lead
    mount->Engage(enemy, 0.01f);
    EXPECT_TRUE(Near(mount->m_aimPoint, p));

    mount->m_fProjectileSpeed = 0.0f; // beam: half the flight time ahead
    mount->Engage(enemy, 0.01f);
    // Worked: half of the 4-second flight is 2 s. At 100 per second the beam aims 200 units ahead
    // along x.
    EXPECT_TRUE(Near(mount->m_aimPoint, p + Vector3(100.0f * 2.0f, 0.0f, 0.0f), 1e-2f));
}

TEST_F(SlgWeaponMountTest, PlayerShooterPaysOrKeepsTrying)
{
    CSlgUnit* ship = Ship(1, 0x1002, 0x20, Vector3());
    CSlgUnit* enemy = Ship(2, 0x2002, 0x30, Vector3(0.0f, 5.0f, 2000.0f));
    ASSERT_NE(enemy, nullptr);
    ship->Gauges().nEnergy = 4;
    SlgWeaponSpec w;
    TwoBarrels(w, 0.0f);
    w.nMuzzles = 1;
    w.nEnergyCost = 5;
    AddKind(w);
    CSlgWeaponMount* mount = Mount(ship, w);

    // The shot's part copies are made before payment is checked. The free count shows that each
    // refused shot returned them.
    const size_t before = FreeBlocks();
    Run(mount, enemy, 6, 0.1f);
    EXPECT_TRUE(Shots().empty());
    EXPECT_EQ(ship->Gauges().nEnergy, 4u);
    EXPECT_EQ(mount->m_fReloadClock, 0.0f);
    EXPECT_EQ(FreeBlocks(), before); // the part copies of every refused shot went back

    ship->Gauges().nEnergy = 12;
    Run(mount, enemy, 1, 0.1f);
    EXPECT_EQ(Shots().size(), 1u);
    // Worked: the cost of 5 is taken from 12, leaving 7. A refused shot takes nothing.
    EXPECT_EQ(ship->Gauges().nEnergy, 7u);
    EXPECT_EQ(m_world.m_nLiveProjectiles, 0); // a player's shots are not counted
}

TEST_F(SlgWeaponMountTest, ProjectileLimitDiscardsWithoutLeaking)
{
    CSlgUnit* ship = Ship(1, 0x2001, 0x20, Vector3());
    CSlgUnit* enemy = Ship(2, 0x2002, 0x30, Vector3(0.0f, 5.0f, 2000.0f));
    ASSERT_NE(enemy, nullptr);
    m_world.m_nProjectileLimit = 1;
    SlgWeaponSpec w;
    TwoBarrels(w, 0.0f);
    w.fReloadTime = 0.0f;
    AddKind(w);
    CSlgWeaponMount* mount = Mount(ship, w);

    // With a limit of 1, the second muzzle's shot is discarded. The first is marked as counted.
    Run(mount, enemy, 1, 0.1f); // two muzzles, room for one
    std::vector<CSlgProjectile*> shots = Shots();
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(m_world.m_nLiveProjectiles, 1);
    EXPECT_EQ(shots[0]->m_bCounted, 1);

    const size_t before = FreeBlocks();
    // Further ticks find the limit full, and their discarded shots return every block they took.
    Run(mount, enemy, 3, 0.1f);
    EXPECT_EQ(Shots().size(), 1u);
    EXPECT_EQ(FreeBlocks(), before);

    // Deleting a counted shot lowers the live count, which leaves room for the next tick's shot.
    delete shots[0];
    EXPECT_EQ(m_world.m_nLiveProjectiles, 0);
    Run(mount, enemy, 1, 0.1f);
    EXPECT_EQ(Shots().size(), 1u);
    EXPECT_EQ(m_world.m_nLiveProjectiles, 1);
}

TEST_F(SlgWeaponMountTest, RefusedRegistrationCostsNothingAndCountsNothing)
{
    CSlgUnit* ship = Ship(1, 0x1003, 0x20, Vector3());
    CSlgUnit* enemy = Ship(2, 0x2002, 0x30, Vector3(0.0f, 5.0f, 2000.0f));
    CSlgUnit* gunship = Ship(3, 0x2003, 0x30, Vector3());
    ASSERT_NE(gunship, nullptr);
    ship->Gauges().nEnergy = 50;
    m_world.m_nProjectileLimit = 10;
    SlgWeaponSpec w;
    TwoBarrels(w, 0.0f);
    w.nMuzzles = 1;
    w.nEnergyCost = 5;
    AddKind(w);
    CSlgWeaponMount* mount = Mount(ship, w);
    SlgWeaponSpec w2;
    TwoBarrels(w2, 0.0f);
    w2.nMuzzles = 1;
    AddKind(w2);
    CSlgWeaponMount* counted = Mount(gunship, w2);

    // Fill the registry.
    while (CSlgEntity::Create<CSlgTestObject>(&m_world, 0xD0))
    {}
    const size_t before = FreeBlocks();
    // With the registry full, neither the player's mount nor the counted gunship's mount can
    // register a shot. The test expects no energy taken, no live count and no blocks kept.
    Run(mount, enemy, 1, 0.1f);
    Run(counted, ship, 1, 0.1f);
    EXPECT_TRUE(Shots().empty());
    EXPECT_EQ(ship->Gauges().nEnergy, 50u);
    EXPECT_EQ(m_world.m_nLiveProjectiles, 0);
    EXPECT_EQ(FreeBlocks(), before);
}

TEST_F(SlgWeaponMountTest, ShotsAreDiscardedDuringCutInsAndForGoneTargets)
{
    CSlgUnit* ship = Ship(1, 0x2001, 0x20, Vector3());
    CSlgUnit* enemy = Ship(2, 0x2002, 0x30, Vector3(0.0f, 5.0f, 2000.0f));
    ASSERT_NE(enemy, nullptr);
    m_world.m_nProjectileLimit = 10;
    SlgWeaponSpec w;
    TwoBarrels(w, 0.0f);
    w.nMuzzles = 1;
    AddKind(w);
    CSlgWeaponMount* mount = Mount(ship, w);

    // During a cut-in the shot is discarded and the reload clock is not started, so firing resumes
    // as soon as the cut-in ends.
    m_world.m_bCutIn = 1;
    const size_t before = FreeBlocks();
    Run(mount, enemy, 2, 0.1f);
    EXPECT_TRUE(Shots().empty());
    EXPECT_EQ(FreeBlocks(), before);
    EXPECT_EQ(mount->m_fReloadClock, 0.0f);
    m_world.m_bCutIn = 0;

    SlgShotRecord record;
    // The test expects this handle to match no unit, so the shot's target is gone.
    record.hTarget = SlgHandle{4095, 77};
    record.hShooter = ship->GetHandle();
    record.desc.ppParts = static_cast<SlgShotSpec**>(PoolAlloc(sizeof(SlgShotSpec*)));
    record.desc.ppParts[0] = new (PoolAlloc(sizeof(SlgShotSpec))) SlgShotSpec();
    record.desc.nPartCount = 1;
    // Launch takes over the parts it was handed, even when it drops the shot. It frees both the
    // part and the pointer array and clears the record's pointer.
    mount->Launch(record);
    EXPECT_TRUE(Shots().empty());
    EXPECT_EQ(record.desc.ppParts, nullptr);
    EXPECT_EQ(FreeBlocks(), before);
}

TEST_F(SlgWeaponMountTest, HitRollsFollowTheSums)
{
    CSlgUnit* ship = Ship(1, 0x2001, 0x20, Vector3());
    CSlgUnit* enemy = Ship(2, 0x2002, 0x30, Vector3(0.0f, 5.0f, 2000.0f));
    ASSERT_NE(enemy, nullptr);
    SlgWeaponSpec w;
    FillWeapon(w);
    CSlgWeaponMount* mount = Mount(ship, w);

    struct Case
    {
        const char* what;
        float m[6];
        float accuracy;
        float evasion;
        int hit;
        int critical;
        uint32_t bytes; // random bytes the rolls take
    };
    // Each case gives the rolls' outcome and how many random bytes they draw. For example, the
    // critical factors sum to 0.5 + 0.25 + 0.25 = 1, so one byte decides a certain critical hit.
    // An evasion of 1 draws three bytes and misses.
    const Case cases[] = {
        {"critical sum of 1", {0, 0, 0.5f, 0, 0.25f, 0.25f}, 0.0f, 5.0f, 1, 1, 1},
        {"accuracy sum below every roll", {0, 0, 0, 0, 0, 0}, 0.0f, 0.0f, 0, 0, 2},
        {"evasion of 1", {0.5f, 0, 0, 0, 0, 0}, 0.5f, 1.0f, 0, 0, 3},
        {"no evasion", {0, 0, 0, 0, 0, 0}, 1.0f, 0.0f, 1, 0, 3},
    };
    uint32_t projectileBytes = 0;
    for (const Case& c : cases)
    {
        // The alert is cleared so that the check below reflects only this launch.
        enemy->Behaviour().dwAlert = 0;
        enemy->Gauges().fPowerFactor = c.evasion;
        SlgShotRecord record;
        record.hTarget = enemy->GetHandle();
        record.hShooter = ship->GetHandle();
        std::memcpy(record.m, c.m, sizeof record.m);
        record.fAccuracy = c.accuracy;
        record.direction = Vector3(0.0f, 0.0f, 1.0f);
        record.up = Vector3(0.0f, 1.0f, 0.0f);
        record.muzzle = Vector3(0.0f, 5.0f, 11.0f);
        record.desc.pPosition = &record.muzzle;
        record.desc.pMatrix = &record.launchFrame;
        const uint32_t index = m_world.m_pRandom->GetIndex();
        mount->Launch(record);
        EXPECT_EQ(record.bHit, c.hit) << c.what;
        EXPECT_EQ(record.bCritical, c.critical) << c.what;
        // The projectile takes its own bytes, the same number for each of these shots.
        const uint32_t used = (m_world.m_pRandom->GetIndex() - index) & CSlgRandomTable::kIndexMask;
        if (&c == &cases[0])
            projectileBytes = used - c.bytes;
        EXPECT_EQ(used, c.bytes + projectileBytes) << c.what;
        // Only a hit sets the sighted alert on the target.
        EXPECT_EQ((enemy->Behaviour().dwAlert & SLGALERT_SIGHTED) != 0, c.hit == 1) << c.what;
        EXPECT_FLOAT_EQ(mount->m_fReloadClock, w.fReloadTime) << c.what;
    }
    // Each launch, hit or miss, leaves one shot in the world.
    EXPECT_EQ(Shots().size(), 4u);
}

// The launch frame's rows are right, up and forward. Forward must equal the shot direction.
TEST_F(SlgWeaponMountTest, LaunchFrameIsOrthonormalEvenWithUpAlongTheShot)
{
    CSlgUnit* ship = Ship(1, 0x2001, 0x20, Vector3());
    CSlgUnit* enemy = Ship(2, 0x2002, 0x30, Vector3(0.0f, 5.0f, 2000.0f));
    ASSERT_NE(enemy, nullptr);
    SlgWeaponSpec w;
    FillWeapon(w);
    CSlgWeaponMount* mount = Mount(ship, w);
    // The second up vector lies along the shot itself, yet the frame must still come out
    // orthonormal.
    const Vector3 ups[] = {Vector3(0.0f, 1.0f, 0.0f), Vector3(0.0f, 0.0f, 1.0f)};
    for (const Vector3& up : ups)
    {
        SlgShotRecord record;
        record.hTarget = enemy->GetHandle();
        record.hShooter = ship->GetHandle();
        record.direction = Vector3(0.0f, 0.0f, 1.0f);
        record.up = up;
        mount->Launch(record);
        const XMath::Matrix& m = record.launchFrame;
        const Vector3 r(m._11, m._12, m._13), u(m._21, m._22, m._23), f(m._31, m._32, m._33);
        EXPECT_NEAR(r.Length(), 1.0f, 1e-4f);
        EXPECT_NEAR(u.Length(), 1.0f, 1e-4f);
        EXPECT_TRUE(Near(f, record.direction));
        EXPECT_NEAR(r.Dot(u), 0.0f, 1e-4f);
        EXPECT_NEAR(r.Dot(f), 0.0f, 1e-4f);
        EXPECT_NEAR(u.Dot(f), 0.0f, 1e-4f);
    }
}

TEST_F(SlgWeaponMountTest, ShotPartsCarryTheirOwnModelCopies)
{
    CSlgUnit* ship = Ship(1, 0x2001, 0x20, Vector3());
    CSlgUnit* enemy = Ship(2, 0x2002, 0x30, Vector3(0.0f, 5.0f, 2000.0f));
    ASSERT_NE(enemy, nullptr);
    m_world.m_nProjectileLimit = 10;
    // The ship's model file is opened a second time so the shots' parts can be given a model
    // handle of their own.
    const Handle<tagModel> flame = m_mgr.OpenMObj(m_ship.c_str());
    ASSERT_FALSE(flame.IsNull());
    SlgWeaponSpec w;
    TwoBarrels(w, 0.0f);
    AddKind(w, flame);
    CSlgWeaponMount* mount = Mount(ship, w);
    Run(mount, enemy, 1, 0.1f);
    ASSERT_EQ(Shots().size(), 2u);
    // The shots and the parts made from their kinds go, with whatever models they hold.
    std::vector<CSlgEntity*> gone;
    for (CSlgEntity* o = m_world.m_pHead->GetNext(); o && o != m_world.m_pTail; o = o->GetNext())
        if (o->GetType() == SLGTYPE_SHOT || o->GetType() == SLGTYPE_FRAMEPART)
            gone.push_back(o);
    // Two muzzles give two shots, and each carries one frame part made from its kind, so four
    // entities go.
    EXPECT_EQ(gone.size(), 4u);
    for (CSlgEntity* o : gone)
        delete o;
    CMObj* object = nullptr;
    // GetMObjPtr returning 0 shows the model handle still resolves after every shot and part is
    // gone.
    EXPECT_EQ(m_mgr.GetMObjPtr(flame, &object), 0); // the mount's model outlives its shots
}

TEST_F(SlgWeaponMountTest, AutomaticMountPicksTheNearestOpponentInRange)
{
    CSlgUnit* ship = Ship(1, 0x2001, 0x20, Vector3());
    CSlgUnit* friendUnit = Ship(2, 0x2002, 0x20, Vector3(0.0f, 0.0f, 100.0f));
    CSlgUnit* far = Ship(3, 0x2003, 0x30, Vector3(0.0f, 0.0f, 3000.0f));
    CSlgUnit* near = Ship(4, 0x2004, 0x30, Vector3(0.0f, 0.0f, 2000.0f));
    CSlgUnit* hidden = Ship(5, 0x2005, 0x30, Vector3(0.0f, 0.0f, 500.0f));
    CSlgUnit* wreck = Ship(6, 0x2006, SLG_SIDE_WRECK, Vector3(0.0f, 0.0f, 400.0f));
    ASSERT_NE(wreck, nullptr);
    (void)friendUnit;
    (void)far;
    // A negative life clock keeps the unit at 500 out of the choice. The wreck at 400 is left out
    // too, and the friend at 100 is on the shooter's side, so near at 2000 wins over far at 3000.
    hidden->m_fLifeClock = -1.0f;
    SlgWeaponSpec w;
    FillWeapon(w);
    w.dwTargetClasses = 0;
    CSlgWeaponMount* mount = Mount(ship, w);

    mount->Update(0.05f, ship);
    EXPECT_TRUE(mount->m_hTarget == near->GetHandle());

    // Out of range: no target.
    Place(near, Vector3(0.0f, 0.0f, 9000.0f));
    Place(far, Vector3(0.0f, 0.0f, 9500.0f));
    // With every opponent beyond range, the mount's target is cleared rather than kept.
    mount->Update(0.05f, ship);
    EXPECT_TRUE(mount->m_hTarget.IsNull());
}

TEST_F(SlgWeaponMountTest, ReloadCountsDownInUpdateAndHoldsDuringCutIns)
{
    CSlgUnit* ship = Ship(1, 0x2001, 0x20, Vector3());
    ASSERT_NE(ship, nullptr);
    SlgWeaponSpec w;
    FillWeapon(w);
    CSlgWeaponMount* mount = Mount(ship, w);
    mount->m_fReloadClock = 0.3f;
    m_world.m_bCutIn = 1;
    // During a cut-in the reload clock does not count down.
    mount->Update(0.25f, ship);
    EXPECT_FLOAT_EQ(mount->m_fReloadClock, 0.3f);
    m_world.m_bCutIn = 0;
    mount->Update(0.25f, ship);
    // Worked: 0.3 - 0.25 = 0.05.
    EXPECT_NEAR(mount->m_fReloadClock, 0.05f, 1e-6f);
    mount->Update(0.25f, ship);
    // The next 0.25 would take the clock to -0.2, but it stops at 0.
    EXPECT_EQ(mount->m_fReloadClock, 0.0f);
}

} // namespace
