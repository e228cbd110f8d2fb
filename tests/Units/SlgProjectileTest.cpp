// Shots in flight on a headless world: the damage of a hit and who is credited, a projectile's and a beam's
// single hit, homing and wobble, the special beam's sweep, the lines the units speak, the live-projectile
// count and the beam's line.
#include "UnitTestSupport.h"

#include "battle/units/SlgProjectile.h"
#include "battle/world/load/SlgParams.h"

#include <utility>

namespace {

using namespace unittest;
using XMath::Matrix;
using XMath::Vector3;

// A message window that keeps who said which row.
class CTestWindow : public CSlgEntity, public ISlgMessageWindow
{
public:
    explicit CTestWindow(CSlgWorld* world) : CSlgEntity(world) {}
    // Only the speaking unit and the row index are kept; every other argument of the message is
    // ignored, so the tests can check who spoke which row without a real window.
    void ShowMessage(const char*, const char*, const char*, uint32_t, uint32_t, const char* const*, int, int,
                     int, const SlgHandle& unit, int row, int) override
    {
        said.emplace_back(unit, row);
    }
    // A negative row, the default, counts every row the unit said, which is how the tests check
    // that a unit said exactly one thing in total.
    int Count(const SlgHandle& unit, int row = -1) const
    {
        int n = 0;
        for (const auto& s : said)
            if (s.first == unit && (row < 0 || s.second == row))
                n++;
        return n;
    }
    // One entry per ShowMessage call, in call order, including duplicates; the tests clear it
    // between scenarios.
    std::vector<std::pair<SlgHandle, int>> said;
};

// A frame looking along dir with y up.
Matrix LookAlong(const Vector3& dir)
{
    // The rows of the returned matrix are right, up and forward, with forward being the normalized
    // direction, so row three of the launch frame is the flight direction.
    const Vector3 f = dir.Normalized();
    // Right is world up crossed with forward; for a direction along the y axis that cross product
    // is degenerate.
    Vector3 right = Vector3(0.0f, 1.0f, 0.0f).Cross(f).Normalized();
    // A right axis shorter than 0.5 means the direction is close to vertical, so the fixed x axis
    // is used instead of the unusable cross product.
    if (right.Length() < 0.5f)
        right = Vector3(1.0f, 0.0f, 0.0f);
    const Vector3 up = f.Cross(right);
    Matrix m;
    m._11 = right.x, m._12 = right.y, m._13 = right.z;
    m._21 = up.x, m._22 = up.y, m._23 = up.z;
    m._31 = f.x, m._32 = f.y, m._33 = f.z;
    return m;
}

// The fixture builds units and shot records on the headless world m_world; each test deletes what
// it creates.
class SlgProjectileTest : public SlgUnitTest
{
protected:
    // A unit at full durability of 1000 that counts damage.
    CSlgUnit* Unit(uint16_t id, uint16_t code, uint8_t type, const Vector3& at)
    {
        // Codes from 0x1000 up to 0x1FFF pass 0x10 to MakeUnit and all other codes pass 0x20; the
        // other arguments go through unchanged.
        CSlgUnit* u = MakeUnit(id, code, code >= 0x1000 && code < 0x2000 ? 0x10 : 0x20, type, 0, at);
        EXPECT_NE(u, nullptr);
        if (!u)
            return nullptr;
        // Current and maximum durability are both 1000, so damage figures in the tests read
        // directly as points lost from 1000.
        u->Gauges().nMaxDurability = u->Gauges().nDurability = 1000;
        u->Gauges().nDurabilityLevel = 3;
        // The hittable flag must be set for ApplyDamage to book damage; the NotHittable case
        // clears it to show that nothing is booked without it.
        u->Behaviour().dwBehaviour |= SLGBEH_HITTABLE;
        u->Life().bLeaving = 0;
        u->m_fLifeClock = 1.0f;
        return u;
    }

    // A straight shot of power 100 that won its roll: D = power x M2 with M2 = 1 and V3 = 1.
    std::unique_ptr<SlgShotRecord> Record(CSlgUnit* shooter, CSlgUnit* target, const Vector3& from,
                                          const Vector3& dir, float speed, float flight = 4.0f)
    {
        // The record carries both the roll results (bHit, bCritical, m, v) and the launch
        // description, and tests overwrite single fields after building it.
        auto r = std::make_unique<SlgShotRecord>();
        r->nWeaponCode = r->nWeaponCodeKey = 1;
        r->nPower = 100;
        r->m[1] = 1.0f;
        r->v[2] = 1.0f;
        r->bHit = 1;
        r->fSpeed = speed;
        r->fFlightTime = flight;
        // Without a target or shooter the record holds the null handle, which the homing-free and
        // count tests rely on.
        r->hTarget = target ? target->GetHandle() : SLG_NULL_HANDLE;
        r->hShooter = shooter ? shooter->GetHandle() : SLG_NULL_HANDLE;
        r->muzzle = from;
        r->direction = dir;
        // The beam vector is the direction scaled to 1000, the same length as fMaxRange.
        r->beam = dir.Normalized() * 1000.0f;
        r->fMaxRange = 1000.0f;
        r->launchFrame = LookAlong(dir);
        r->desc.fMarkerWidth = 4.0f;
        r->desc.fMarkerLength = 50.0f;
        r->desc.dwMarkerColor = 0xFF00FF00;
        r->desc.fLifeSpan = flight;
        // The description points at the record's own muzzle and launch frame, so the tests keep
        // each record alive next to its projectile, as the lambdas below do by returning the
        // record with it.
        r->desc.pPosition = &r->muzzle;
        r->desc.fSpeed = speed;
        r->desc.pMatrix = &r->launchFrame;
        if (shooter)
            r->dwMuzzleFrame = m_mgr.GetFrameIndex(shooter->m_hModel, "Barrel");
        return r;
    }

    CSlgProjectile* Fire(SlgShotRecord& r)
    {
        // The description and the record are passed separately, and SLGTYPE_SHOT is the type the
        // projectile is registered under.
        CSlgProjectile* p = CSlgObject::Create<CSlgProjectile>(&m_world, SLGTYPE_SHOT, r.desc, r);
        EXPECT_NE(p, nullptr);
        return p;
    }

    CTestWindow* Window()
    {
        CTestWindow* w = CSlgEntity::Create<CTestWindow>(&m_world, 0xE9);
        // Registering the window's handle in the HUD is what routes the units' spoken lines into
        // CTestWindow.
        m_world.m_hud.hMessage = w->GetHandle();
        return w;
    }

    // Every row of the unit speaks its one line whenever asked.
    static void Talkative(CSlgUnit* u)
    {
        // The unit's message rows must already exist; the loop only rewrites their contents.
        ASSERT_NE(u->Voice().pRows, nullptr);
        for (int r = 0; r < SLG_MESSAGE_ROWS; r++)
        {
            // With probability 1 and a single line of weight 1, any row the code asks for is
            // spoken, so the message counts reflect exactly how often each row was requested.
            u->Voice().pRows[r].fProbability = 1.0f;
            u->Voice().pRows[r].nLines = 1;
            u->Voice().pRows[r].lines[0] = SlgMessageLine{};
            u->Voice().pRows[r].lines[0].fWeight = 1.0f;
        }
    }

    CSlgParams* Params(int specialWeapon, float beamRadius, float pull)
    {
        // Params are created only once per world and then reused; each call only overwrites the
        // three fields.
        if (!m_world.Services().Params())
            m_world.Services().SetParams(new CSlgParams(&m_world, ""));
        m_world.Services().Params()->m_nSpecialWeapon = specialWeapon;
        m_world.Services().Params()->m_fBeamRadius = beamRadius;
        m_world.Services().Params()->m_fBeamPull = pull;
        return m_world.Services().Params();
    }

    static void Run(CSlgProjectile* p, float seconds, float dt)
    {
        // Adding 0.5 rounds to the nearest step count, so 0.3 / 0.05, which may come out just
        // under 6 in floats, still gives 6 updates, and 0.5 / 0.1 gives 5.
        const int steps = static_cast<int>(seconds / dt + 0.5f);
        for (int i = 0; i < steps; i++)
            p->Update(dt);
    }
};

TEST_F(SlgProjectileTest, DamageOfOneHitAndTheShootersCredit)
{
    struct Case
    {
        const char* what;
        int hit, critical, power;
        float m4, v1, v2, v3, low;
        uint32_t durability;
        uint32_t expectTaken; // also what the shooter is credited
    };
    // Traced through the cases: a lost roll of power 200 takes 20 and one of power 50 would take 5
    // but is raised to 10, and when durability is below the damage, as in the 150 and 50 cases,
    // the amount taken and credited equals what the target had left.
    const Case cases[] = {
        {"a won roll takes the whole", 1, 0, 200, 0.f, 0.f, 0.f, 1.f, 0.f, 1000, 200},
        {"a lost roll that connects takes a tenth", 0, 0, 200, 0.f, 0.f, 0.f, 1.f, 0.f, 1000, 20},
        {"a lost roll never takes less than 10", 0, 0, 50, 0.f, 0.f, 0.f, 1.f, 0.f, 1000, 10},
        {"a small hit takes 10", 1, 0, 5, 0.f, 0.f, 0.f, 1.f, 0.f, 1000, 10},
        {"armour above the power still takes 10", 1, 0, 50, 0.f, 10.f, 10.f, 1.f, 0.f, 1000, 10},
        {"a critical multiplies by M4 + 1", 1, 1, 200, 1.f, 0.f, 0.f, 1.f, 0.f, 1000, 400},
        {"V3 scales a healthy target", 1, 0, 200, 0.f, 0.f, 0.f, .5f, .2f, 1000, 100},
        {"a worn target takes the whole", 1, 0, 200, 0.f, 0.f, 0.f, .5f, .2f, 150, 150},
        {"a killing hit credits what the target had", 1, 0, 200, 0.f, 0.f, 0.f, 1.f, 0.f, 50, 50},
    };
    // Every case builds a fresh shooter and target and deletes them, so no damage or credit
    // carries over between cases.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CSlgUnit* shooter = Unit(1, 0x2001, 0x40, Vector3(0.f, 0.f, -500.f));
        CSlgUnit* target = Unit(2, 0x3001, 0x50, Vector3());
        ASSERT_TRUE(shooter && target);
        target->Gauges().nDurability = c.durability;
        // The low-durability threshold is set per case; the two V3 cases use 0.2 so that a target
        // at 1000 is scaled by V3 and one at 150 is not.
        m_world.m_fLowDurability = c.low;
        auto r = Record(shooter, target, Vector3(0.f, 0.f, -400.f), Vector3(0.f, 0.f, 1.f), 1000.f);
        r->bHit = c.hit;
        r->bCritical = c.critical;
        r->nPower = c.power;
        r->m[3] = c.m4;
        r->v[0] = c.v1;
        r->v[1] = c.v2;
        r->v[2] = c.v3;
        CSlgProjectile* p = Fire(*r);
        ASSERT_NE(p, nullptr);
        p->ApplyDamage(target, shooter);
        EXPECT_EQ(target->Score().nDamageTaken, c.expectTaken);
        // The subtraction uses the smaller of durability and damage, so the unsigned durability
        // cannot wrap below zero.
        EXPECT_EQ(target->Gauges().nDurability, c.durability - std::min(c.durability, c.expectTaken));
        EXPECT_EQ(shooter->Score().nDamageDealt, c.expectTaken);
        // The shooter is recorded as killer even when the hit does not destroy the target.
        EXPECT_TRUE(target->Life().hKiller == shooter->GetHandle());
        delete p;
        delete shooter;
        delete target;
    }
}

TEST_F(SlgProjectileTest, TargetThatBooksNoDamageKeepsItsDurability)
{
    enum Why
    {
        NotHittable,
        Leaving,
        CutIn
    };
    // Each reason is tested separately; in all three the killer is still recorded although no
    // damage is booked.
    for (Why why : {NotHittable, Leaving, CutIn})
    {
        SCOPED_TRACE(why);
        CSlgUnit* shooter = Unit(1, 0x2001, 0x40, Vector3(0.f, 0.f, -500.f));
        CSlgUnit* target = Unit(2, 0x3001, 0x50, Vector3());
        ASSERT_TRUE(shooter && target);
        if (why == NotHittable)
            target->Behaviour().dwBehaviour &= ~SLGBEH_HITTABLE;
        // Only the Leaving case sets the flag; Unit() clears it for the others.
        target->Life().bLeaving = why == Leaving;
        m_world.m_bCutIn = why == CutIn;
        auto r = Record(shooter, target, Vector3(0.f, 0.f, -400.f), Vector3(0.f, 0.f, 1.f), 1000.f);
        CSlgProjectile* p = Fire(*r);
        p->ApplyDamage(target, shooter);
        EXPECT_EQ(target->Gauges().nDurability, 1000u);
        EXPECT_EQ(target->Score().nDamageTaken, 0u);
        EXPECT_TRUE(target->Life().hKiller == shooter->GetHandle());
        // The cut-in flag lives on the shared world, so it is reset before the next iteration
        // builds new units.
        m_world.m_bCutIn = 0;
        delete p;
        delete shooter;
        delete target;
    }
}

TEST_F(SlgProjectileTest, ProjectileHitsOnceWhenItsPathCrossesTheBoxAndDies)
{
    // A won and a lost roll fly the same path, so any difference lies only in the damage taken.
    for (int hit : {1, 0})
    {
        SCOPED_TRACE(hit);
        CSlgUnit* shooter = Unit(1, 0x2001, 0x40, Vector3(0.f, 0.f, -1000.f));
        CSlgUnit* target = Unit(2, 0x3001, 0x50, Vector3());
        ASSERT_TRUE(shooter && target);
        auto r = Record(shooter, target, Vector3(0.f, 0.f, -300.f), Vector3(0.f, 0.f, 1.f), 1000.f);
        r->bHit = hit;
        CSlgProjectile* p = Fire(*r);
        ASSERT_NE(p, nullptr);
        int deadAt = -1;
        for (int i = 0; i < 12; i++)
        {
            p->Update(0.1f);
            if (p->IsDead() && deadAt < 0)
                deadAt = i;
        }
        // It passes the box's front face (z = -20) between 0.2 and 0.3 s and is tested the frame after.
        EXPECT_EQ(deadAt, 3);
        // A lost roll of power 100 takes a tenth, 10, and a won roll takes all 100.
        EXPECT_EQ(target->Score().nDamageTaken, hit ? 100u : 10u);
        EXPECT_EQ(target->Gauges().nDurability, hit ? 900u : 990u);
        delete p;
        delete shooter;
        delete target;
    }
}

TEST_F(SlgProjectileTest, ProjectileThatMissesTheBoxDoesNoDamage)
{
    CSlgUnit* shooter = Unit(1, 0x2001, 0x40, Vector3(0.f, 0.f, -1000.f));
    CSlgUnit* target = Unit(2, 0x3001, 0x50, Vector3());
    // Offset 100 along x, the path runs beside the target's box, so the projectile neither hits
    // nor dies within one second of its four-second flight.
    auto r = Record(shooter, target, Vector3(100.f, 0.f, -300.f), Vector3(0.f, 0.f, 1.f), 1000.f);
    CSlgProjectile* p = Fire(*r);
    Run(p, 1.0f, 0.1f);
    EXPECT_FALSE(p->IsDead());
    EXPECT_EQ(target->Gauges().nDurability, 1000u);
}

TEST_F(SlgProjectileTest, BeamHitsOnceIsCutAndLivesToItsFlightTime)
{
    CSlgUnit* shooter = Unit(1, 0x2001, 0x40, Vector3(0.f, 0.f, -500.f));
    CSlgUnit* target = Unit(2, 0x3001, 0x50, Vector3());
    ASSERT_TRUE(shooter && target);
    // The shooter's barrel sits at (0, 5, 11) of its model.
    const Vector3 muzzle(0.f, 5.f, -489.f);
    // With speed 0 the shot is expected to be a beam, asserted below, and its flight time is one
    // second.
    auto r = Record(shooter, target, muzzle, Vector3(0.f, 0.f, 1.f), 0.f, 1.0f);
    CSlgProjectile* p = Fire(*r);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->IsBeam());
    Run(p, 0.5f, 0.1f);
    EXPECT_EQ(target->Score().nDamageTaken, 100u);
    EXPECT_TRUE(p->m_bBeamCut);
    // The beam's start is expected to be at the muzzle given in the record.
    EXPECT_TRUE(Near(p->m_beamStart, muzzle, 1e-3f));
    // The target's sphere has half its marker length (40) as radius: cut where the line at y = 5 enters it.
    EXPECT_TRUE(Near(p->m_beamStart + p->m_cut, Vector3(0.f, 5.f, -std::sqrt(400.f - 25.f)), 0.05f));
    EXPECT_FALSE(p->IsDead());
    // 0.5 s plus 0.6 s passes the one-second flight time, so the beam is dead while its damage
    // stays at the single 100-point hit.
    Run(p, 0.6f, 0.1f);
    EXPECT_TRUE(p->IsDead());
    EXPECT_EQ(target->Score().nDamageTaken, 100u);
}

TEST_F(SlgProjectileTest, BeamDiesAtOnceWithoutItsShooter)
{
    CSlgUnit* shooter = Unit(1, 0x2001, 0x40, Vector3(0.f, 0.f, -500.f));
    // The target stands 500 to the side, so the beam hits nothing and only the loss of the shooter
    // can end it early.
    CSlgUnit* target = Unit(2, 0x3001, 0x50, Vector3(500.f, 0.f, 0.f));
    auto r = Record(shooter, target, Vector3(0.f, 5.f, -489.f), Vector3(0.f, 0.f, 1.f), 0.f);
    CSlgProjectile* p = Fire(*r);
    p->Update(0.1f);
    EXPECT_FALSE(p->IsDead());
    // The projectile is expected to notice the missing shooter on its next update and die without
    // waiting for its flight time.
    delete shooter;
    p->Update(0.1f);
    EXPECT_TRUE(p->IsDead());
}

TEST_F(SlgProjectileTest, ProjectilesAgeDuringCutInsWhileOtherObjectsStandStill)
{
    CSlgUnit* target = Unit(2, 0x3001, 0x50, Vector3(5000.f, 0.f, 0.f));
    auto r = Record(nullptr, target, Vector3(), Vector3(0.f, 0.f, 1.f), 100.f, 1.0f);
    CSlgProjectile* p = Fire(*r);
    SlgObjectDesc desc;
    // A plain object is created only for comparison, to show that a cut-in halts its clock.
    CSlgObject* still = CSlgObject::Create<CSlgObject>(&m_world, 0xA1, desc, 1);
    ASSERT_TRUE(p && still);
    m_world.m_bCutIn = 1;
    p->Update(0.25f);
    still->Update(0.25f);
    // During a cut-in the projectile's life clock still advances by the step, while the plain
    // object's clock stays at 0.
    EXPECT_FLOAT_EQ(p->m_fLifeClock, 0.25f);
    EXPECT_FLOAT_EQ(still->m_fLifeClock, 0.0f);
    // Three more steps of 0.25 s bring the clock to 1.0 s, the flight time, so the projectile
    // dies.
    Run(p, 0.75f, 0.25f);
    EXPECT_TRUE(p->IsDead());
}

TEST_F(SlgProjectileTest, HomingShotTurnsOntoItsTargetAndBrakesWhenFarOff)
{
    CSlgUnit* target = Unit(2, 0x3001, 0x50, Vector3(0.f, 0.f, 1000.f));
    // Launched sideways: the target lies 90 degrees off, past the braking angle.
    auto r = Record(nullptr, target, Vector3(), Vector3(1.f, 0.f, 0.f), 300.f, 6.0f);
    r->fHomingRate = 1.0f;
    r->fTopSpeed = 500.f;
    r->fBottomSpeed = 100.f;
    r->fHomingAcceleration = 50.f;
    r->fFullAccelerationAngle = 0.3f;
    r->fBrakingAngle = 1.0f;
    CSlgProjectile* p = Fire(*r);
    ASSERT_NE(p, nullptr);
    // The speed ceiling and floor are taken from the record's top and bottom speeds.
    EXPECT_FLOAT_EQ(p->m_fSpeedCeiling, 500.f);
    EXPECT_FLOAT_EQ(p->m_fSpeedFloor, 100.f);
    p->Update(0.05f);
    // After the first update the target is 90 degrees off, beyond the braking angle of 1 radian,
    // so acceleration is the negated homing acceleration.
    EXPECT_FLOAT_EQ(p->m_fAcceleration, -50.f);
    float lastAngle = 10.f;
    for (int i = 0; i < 40; i++)
    {
        p->Update(0.05f);
        ASSERT_TRUE(Finite(p->m_orientation));
        ASSERT_TRUE(Finite(p->m_position));
        const Vector3 to = (target->m_position - p->m_position).Normalized();
        const float angle = std::acos(std::clamp(Dot(p->GetForward(), to), -1.f, 1.f));
        // The angle between the heading and the line to the target must never grow from one step
        // to the next, allowing 0.001 for rounding.
        EXPECT_LE(angle, lastAngle + 1e-3f);
        lastAngle = angle;
    }
    // Once the angle falls below the full-acceleration angle of 0.3 radians the acceleration is
    // expected to be the full positive 50.
    EXPECT_LT(lastAngle, 0.3f);
    EXPECT_FLOAT_EQ(p->m_fAcceleration, 50.f);
    EXPECT_NEAR(p->GetForward().Length(), 1.f, 1e-3f);
}

TEST_F(SlgProjectileTest, WobbleRunsOnlyInsideItsWindow)
{
    CSlgUnit* target = Unit(2, 0x3001, 0x50, Vector3(0.f, 0.f, 3000.f));
    auto homing = [&](int wobble, float startMs, float endMs) {
        auto r = Record(nullptr, target, Vector3(), Vector3(1.f, 0.f, 1.f), 300.f, 9.0f);
        r->fHomingRate = 0.5f;
        r->fTopSpeed = r->fBottomSpeed = 300.f;
        r->bWobble = wobble;
        // Element 0 is the window start and element 2 its end, both in milliseconds; the other
        // elements are fixed for every variant.
        const float values[8] = {startMs, 0.f, endMs, 0.f, 2.f, 0.f, 200.f, 0.f};
        std::copy(values, values + 8, r->fWobble);
        CSlgProjectile* p = Fire(*r);
        p->m_aimOffset = Vector3(); // the same aim for every variant
        return std::make_pair(std::move(r), p);
    };

    // A window that ends before it starts wobbles never: the flight is the plain homing one.
    auto plain = homing(0, 0.f, 0.f);
    // The window starts at 500 ms and ends at 100 ms, so no moment falls inside it.
    auto empty = homing(1, 500.f, 100.f);
    for (int i = 0; i < 40; i++)
    {
        plain.second->Update(0.05f);
        empty.second->Update(0.05f);
        ASSERT_TRUE(Finite(empty.second->m_orientation));
    }
    // Matching positions show that an empty window changes nothing; this holds only because the
    // lambda zeroes m_aimOffset for each variant.
    EXPECT_TRUE(Near(plain.second->m_position, empty.second->m_position, 1e-3f));

    // Inside the window the phase runs; past its end the homing has its full weight again.
    auto windowed = homing(1, 0.f, 1000.f);
    CSlgProjectile* p = windowed.second;
    const float phase0 = p->m_fWobblePhase;
    // 0.3 s is within the window of 0 to 1000 ms, so the phase must have moved.
    Run(p, 0.3f, 0.05f);
    EXPECT_NE(p->m_fWobblePhase, phase0);
    // After another 0.8 s, 1.1 s in total, the flight is past the window's end, so the phase is
    // read as its final value.
    Run(p, 0.8f, 0.05f);
    const float phaseAfter = p->m_fWobblePhase;
    Run(p, 0.5f, 0.05f);
    // Past the window the phase stays frozen while the projectile keeps flying.
    EXPECT_FLOAT_EQ(p->m_fWobblePhase, phaseAfter);
    EXPECT_TRUE(Finite(p->m_orientation));
}

TEST_F(SlgProjectileTest, SpecialBeamDamageDoesNotDependOnTheFrameRate)
{
    // Weapon code 0x77 is made the special weapon; a beam radius and pull of 0 keep units still,
    // so only damage is measured.
    Params(0x77, 0.f, 0.f);
    CSlgUnit* shooter = Unit(1, 0x1001, 0x40, Vector3(0.f, 0.f, -500.f));
    ASSERT_NE(shooter, nullptr);
    shooter->Weapons().bSpecialAim = 1; // no sweep: the beam stays on the units
    // On the beam, beside it within the fall-off, and far off.
    CSlgUnit* on = Unit(3, 0x3001, 0x50, Vector3(0.f, 5.f, 0.f));
    CSlgUnit* offBeam = Unit(4, 0x3002, 0x51, Vector3(500.f, 5.f, 0.f));
    ASSERT_TRUE(on && offBeam);
    on->Combat().nShotValue133 = 0;
    auto fire = [&](float width) {
        auto r = Record(shooter, nullptr, Vector3(0.f, 5.f, -489.f), Vector3(0.f, 0.f, 1.f), 0.f, 100.f);
        r->nWeaponCode = 0x77;
        // The special beam's power is read as a rate, so over one second the unit on the beam
        // should take about 30 points.
        r->nPower = 30; // 30 points a second on the beam
        r->desc.fMarkerWidth = width;
        CSlgProjectile* p = Fire(*r);
        EXPECT_TRUE(p && p->IsSpecial());
        return std::make_pair(std::move(r), p);
    };

    auto beam = fire(64.f);
    // 240 steps of 1/240 s make one second; the total must come to about 30, showing that small
    // steps do not lose the fractions.
    Run(beam.second, 1.0f, 1.0f / 240.0f);
    const uint32_t smallFrames = on->Score().nDamageTaken;
    EXPECT_NEAR(static_cast<float>(smallFrames), 30.f, 1.0f);
    EXPECT_EQ(offBeam->Score().nDamageTaken, 0u);
    // The shooter's dealt damage must equal exactly what the unit on the beam took.
    EXPECT_EQ(shooter->Score().nDamageDealt, smallFrames);
    delete beam.second;

    on->Score().nDamageTaken = 0;
    auto big = fire(64.f);
    // A single one-second step must give the same total, within one point, as the 240 small steps.
    big.second->Update(1.0f);
    EXPECT_NEAR(static_cast<float>(on->Score().nDamageTaken), static_cast<float>(smallFrames), 1.0f);
    delete big.second;

    // A beam of no width has no fall-off: the unit on it takes the whole, the one off it nothing.
    on->Score().nDamageTaken = 0;
    auto thin = fire(0.f);
    // 50 steps of 0.01 s make half a second, so at 30 a second the unit on the thin beam takes
    // about 15.
    Run(thin.second, 0.5f, 0.01f);
    EXPECT_NEAR(static_cast<float>(on->Score().nDamageTaken), 15.f, 1.0f);
    EXPECT_EQ(offBeam->Score().nDamageTaken, 0u);
}

TEST_F(SlgProjectileTest, SpecialBeamPullsNearUnitsTowardIt)
{
    // With a beam radius of 1000 and a pull of 50, the unit at x = 300 is inside the radius and
    // should move toward the beam at x = 0, while the one at x = 3000 is outside it and stays put.
    Params(0x77, 1000.f, 50.f);
    CSlgUnit* shooter = Unit(1, 0x1001, 0x40, Vector3(0.f, 0.f, -500.f));
    shooter->Weapons().bSpecialAim = 1;
    CSlgUnit* pulled = Unit(3, 0x3001, 0x50, Vector3(300.f, 5.f, 0.f));
    CSlgUnit* distant = Unit(4, 0x3002, 0x51, Vector3(3000.f, 5.f, 0.f));
    auto r = Record(shooter, nullptr, Vector3(0.f, 5.f, -489.f), Vector3(0.f, 0.f, 1.f), 0.f, 100.f);
    r->nWeaponCode = 0x77;
    CSlgProjectile* p = Fire(*r);
    Run(p, 0.5f, 0.05f);
    EXPECT_LT(pulled->m_position.x, 300.f);
    EXPECT_FLOAT_EQ(distant->m_position.x, 3000.f);
    EXPECT_TRUE(Finite(pulled->m_position));
}

TEST_F(SlgProjectileTest, UnitsSpeakOnHitAndAtHalfFlightWhileTheyExist)
{
    CTestWindow* window = Window();
    CSlgUnit* shooter = Unit(1, 0x2001, 0x40, Vector3(0.f, 0.f, -1000.f));
    CSlgUnit* target = Unit(2, 0x3001, 0x50, Vector3());
    ASSERT_TRUE(shooter && target);
    Talkative(shooter);
    Talkative(target);
    const SlgHandle s = shooter->GetHandle();
    const SlgHandle t = target->GetHandle();

    // Still under way at half flight: the shooter remarks on it; on the hit both speak.
    auto r1 = Record(shooter, target, Vector3(0.f, 0.f, -300.f), Vector3(0.f, 0.f, 1.f), 500.f, 1.0f);
    CSlgProjectile* p1 = Fire(*r1);
    Run(p1, 0.9f, 0.1f);
    EXPECT_EQ(window->Count(s, 7), 1);
    EXPECT_EQ(window->Count(s, 6), 1);
    EXPECT_EQ(window->Count(t, 10), 1);
    delete p1;

    // A lost roll: at half flight the shooter says row 8 and the target row 11, once.
    window->said.clear();
    // Offset 100 along x the shot misses the box, and with a lost roll the half-flight lines are
    // row 8 for the shooter and row 11 for the target; the shooter must say nothing else.
    auto r2 = Record(shooter, target, Vector3(100.f, 0.f, -300.f), Vector3(0.f, 0.f, 1.f), 500.f, 1.0f);
    r2->bHit = 0;
    CSlgProjectile* p2 = Fire(*r2);
    Run(p2, 0.9f, 0.1f);
    EXPECT_EQ(window->Count(s, 8), 1);
    EXPECT_EQ(window->Count(t, 11), 1);
    EXPECT_EQ(window->Count(s), 1);
    delete p2;

    // A shooter destroyed while its shot flies says nothing and is credited nothing; the target still
    // takes the hit and speaks.
    window->said.clear();
    target->Score().nDamageTaken = 0;
    target->Life().hKiller = SLG_NULL_HANDLE;
    // The roll is lost but the path still crosses the box, so the target takes the floored tenth,
    // 10 points.
    auto r3 = Record(shooter, target, Vector3(0.f, 0.f, -300.f), Vector3(0.f, 0.f, 1.f), 1000.f, 1.0f);
    r3->bHit = 0;
    CSlgProjectile* p3 = Fire(*r3);
    // The shooter is deleted before the first update, while its handle s is kept to check that
    // nothing was said under it.
    delete shooter;
    Run(p3, 0.9f, 0.1f);
    EXPECT_TRUE(p3->IsDead());
    EXPECT_EQ(target->Score().nDamageTaken, 10u);
    EXPECT_EQ(window->Count(s), 0);
    EXPECT_EQ(window->Count(t, 10), 1);
    // With the shooter gone, no killer is recorded, so the handle cleared above stays null.
    EXPECT_TRUE(target->Life().hKiller.IsNull());
}

TEST_F(SlgProjectileTest, NamedPlayerUnitsChargeTheirGaugeFromHits)
{
    CSlgUnit* shooter = Unit(1, 0x1002, 0x40, Vector3(0.f, 0.f, -500.f));
    CSlgUnit* target = Unit(2, 0x1003, 0x50, Vector3());
    ASSERT_TRUE(shooter && target);
    m_world.m_fGaugeGainDealt = 0.1f;
    m_world.m_fGaugeGainReceived = 0.2f;
    shooter->Combat().fPilot[3] = 1.0f; // gauge-cost factor: message-set key 8
    shooter->Gauges().fPowerBase = 1.0f;
    shooter->Gauges().nGauge = 90;
    // The cap timer starts negative and is expected to read 0 once the shooter's gauge reaches the
    // cap of 100.
    shooter->Gauges().fGaugeCapTimer = -2.0f;
    target->Gauges().nGauge = 0;
    target->Gauges().fPowerBase = 2.0f;
    auto r = Record(shooter, target, Vector3(0.f, 0.f, -400.f), Vector3(0.f, 0.f, 1.f), 1000.f);
    r->bGaugeCharge = 1;
    CSlgProjectile* p = Fire(*r);
    p->ApplyDamage(target, shooter);         // D = 100
    EXPECT_EQ(target->Gauges().nGauge, 20u); // (0 + 1) x 0.2 x 100
    // The power factor follows the gauge: 20 x 0.01 x a power base of 2 gives 0.4.
    EXPECT_FLOAT_EQ(target->Gauges().fPowerFactor, 20 * 0.01f * 2.0f);
    EXPECT_EQ(shooter->Gauges().nGauge, 100u); // 90 + (1 + 1) x 0.1 x 100, at most 100
    // The shooter's factor is its capped gauge of 100 x 0.01 x a power base of 1, which gives 1.
    EXPECT_FLOAT_EQ(shooter->Gauges().fPowerFactor, 1.0f);
    EXPECT_FLOAT_EQ(shooter->Gauges().fGaugeCapTimer, 0.0f);

    // Without the gauge-charge flag the shooter's gauge stays.
    shooter->Gauges().nGauge = 10;
    // A fresh record leaves bGaugeCharge at its default, so the same hit of 100 must not charge
    // the shooter.
    r = Record(shooter, target, Vector3(0.f, 0.f, -400.f), Vector3(0.f, 0.f, 1.f), 1000.f);
    CSlgProjectile* q = Fire(*r);
    q->ApplyDamage(target, shooter);
    EXPECT_EQ(shooter->Gauges().nGauge, 10u);
}

TEST_F(SlgProjectileTest, CountedProjectileGivesBackItsPlaceInTheLiveCount)
{
    auto r = Record(nullptr, nullptr, Vector3(), Vector3(0.f, 0.f, 1.f), 100.f);
    // The count is set by hand, since Fire alone does not count a projectile.
    m_world.m_nLiveProjectiles = 2;
    CSlgProjectile* counted = Fire(*r);
    EXPECT_EQ(counted->m_bCounted, 0); // only the launch counts it
    counted->m_bCounted = 1;
    // Deleting a projectile marked as counted takes one off the live count, here from 2 to 1.
    delete counted;
    EXPECT_EQ(m_world.m_nLiveProjectiles, 1);
    // An uncounted projectile leaves the count unchanged when it is deleted.
    delete Fire(*r);
    EXPECT_EQ(m_world.m_nLiveProjectiles, 1);
    m_world.m_nLiveProjectiles = 0;
    counted = Fire(*r);
    counted->m_bCounted = 1;
    delete counted;
    // A counted projectile deleted while the count is already 0 leaves it at 0 instead of going
    // below.
    EXPECT_EQ(m_world.m_nLiveProjectiles, 0);
}

TEST_F(SlgProjectileTest, BeamDrawsAFadingLineToItsCutWhileTheBufferHasRoom)
{
    CSlgUnit* shooter = Unit(1, 0x2001, 0x40, Vector3(0.f, 0.f, -500.f));
    CSlgUnit* target = Unit(2, 0x3001, 0x50, Vector3());
    auto r = Record(shooter, target, Vector3(0.f, 5.f, -489.f), Vector3(0.f, 0.f, 1.f), 0.f, 2.0f);
    CSlgProjectile* p = Fire(*r);
    // One second of the two-second flight has run, so the beam is half spent when drawn.
    Run(p, 1.0f, 0.1f);
    ASSERT_TRUE(p->m_bBeamCut);
    SlgVertexArray& lines = m_world.m_vb[SLGVB_WORLD_LINES];
    ASSERT_NE(lines.pVertices, nullptr);
    // The line buffer is emptied so the two vertices this Draw adds start at index 0.
    lines.nCount = 0;
    p->Draw();
    // One line is two vertices, from the beam's start to its cut.
    ASSERT_EQ(lines.nCount, 2);
    const SlgWorldVertex* v = static_cast<const SlgWorldVertex*>(lines.pVertices);
    // The end vertex sits where the beam enters the target, z = -sqrt(375), the same cut point as
    // in the single-hit beam test.
    EXPECT_NEAR(v[1].z, -std::sqrt(375.f), 0.05f);
    // The colour bits come from the marker colour 0xFF00FF00, while the alpha byte fades.
    EXPECT_EQ(v[0].diffuse & 0x00FFFFFFu, 0x0000FF00u);
    // With half the flight gone the alpha is about half of 255, within 1.5.
    EXPECT_NEAR(static_cast<float>(v[0].diffuse >> 24), 127.f, 1.5f); // half its flight gone
    // With the count past SLG_MARKER_BUFFER_LIMIT, Draw must add no vertices.
    lines.nCount = SLG_MARKER_BUFFER_LIMIT + 1;
    p->Draw();
    EXPECT_EQ(lines.nCount, SLG_MARKER_BUFFER_LIMIT + 1);
    lines.nCount = 0;

    // Headless and without buffers nothing is drawn and nothing breaks.
    void* saved = lines.pVertices;
    // Without a vertex array Draw must return without writing; the saved pointer is put back
    // afterwards for the world's own cleanup.
    lines.pVertices = nullptr;
    p->Draw();
    lines.pVertices = saved;
}

} // namespace
