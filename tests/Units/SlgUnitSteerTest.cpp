// Units steered by their orders: the speed and turn a point asks for, paths followed point by point, braking,
// the large ships' roll and levelling, and the push out of other units' boxes and wreck boxes.
#include "UnitTestSupport.h"

#include "battle/units/SlgOrder.h"

#include <cmath>

namespace {

using namespace unittest;
using XMath::Matrix;
using XMath::Vector3;

// One frame at 60 frames per second; every expected turn and push below is a rate times this, so a
// turn of 0.8 rad/s is about 0.0133 rad in one frame.
constexpr float kDt = 1.0f / 60.0f;
constexpr float kPi = 3.14159265358979f;

// A box of half-size 2 x 1 x 4: a model far smaller than the ship.
std::vector<uint8_t> SmallX()
{
    // Builds a single frame holding one box mesh and returns it as X file bytes. SetUp writes
    // these bytes next to the ship model.
    datakit::XFile x;
    x.objects.push_back(
        datakit::MakeFrame("Small", datakit::XIdentity(), {datakit::MakeBoxMesh("Hull", 2.f, 1.f, 4.f)}));
    return datakit::WriteX(x);
}

// The third row of the orientation is the axis the unit faces, so an identity orientation faces
// (0, 0, 1).
Vector3 Forward(const Matrix& m)
{
    return Vector3(m._31, m._32, m._33);
}

float AngleBetween(const Vector3& a, const Vector3& b)
{
    // Both vectors are normalised first, so their lengths do not matter; only their directions are
    // compared.
    const float d = a.Normalized().Dot(b.Normalized());
    // The dot product is clamped to [-1, 1] so that rounding just past 1 for parallel vectors
    // cannot make acos return NaN.
    return std::acos(std::fmax(-1.0f, std::fmin(1.0f, d)));
}

Matrix Yaw(float angle)
{
    Matrix m;
    // In this left-handed rotation the forward row becomes (sin a, 0, cos a), so Yaw(0.5 pi) faces
    // +x.
    D3DXMatrixRotationY(&m, angle);
    return m;
}

class SlgUnitSteerTest : public SlgUnitTest
{
protected:
    void SetUp() override
    {
        // The base fixture runs first; the small model is written afterwards and sits beside its
        // files.
        SlgUnitTest::SetUp();
        m_small = m_dir.Write("small.x", SmallX());
        // The stage area is widened to 64000 by 64000 so that units placed up to 50000 from the
        // origin lie within it.
        m_world.Stage().m_nAreaWidth = 64000;
        m_world.Stage().m_nAreaDepth = 64000;
    }

    // A unit with round motion values: cruise 100 to 400 turning at 0.5 + 0.001 x speed rad/s, fast 400 to
    // 800 at 0.2 + 0.0005 x speed, acceleration 200; it never replans by itself.
    CSlgUnit* Make(uint16_t id, uint16_t cls = 1, const Vector3& at = Vector3(), bool small = false,
                   uint16_t code = 0x2001, uint16_t side = 0x20)
    {
        // Make swaps m_ship to the small model only for the MakeUnit call, then restores it, so
        // later units still use the ship.
        const std::string ship = m_ship;
        if (small)
            m_ship = m_small;
        CSlgUnit* u = MakeUnit(id, code, side, 0x50, 0, at, cls);
        m_ship = ship;
        if (!u)
            return nullptr;
        // Every motion value is overwritten after building, so the expected rates in the tests
        // rest only on these numbers. At speed 300 the cruise turn is 0.5 + 0.3 = 0.8 rad/s and
        // the fast turn is 0.2 + 0.15 = 0.35 rad/s.
        u->Identity().nClass = cls;
        u->Behaviour().dwBehaviour = 0x1FF;
        // A positive life clock marks the unit as present. The drawing test treats a negative
        // clock as still to arrive.
        u->m_fLifeClock = 1.0f;
        u->Motion().fCruiseFloor = 100.0f;
        u->Motion().fCruiseCeiling = 400.0f;
        u->Motion().fCruiseTurnIntercept = 0.5f;
        u->Motion().fCruiseTurnSlope = 0.001f;
        u->Motion().fCruiseCeilingTurn = 0.9f;
        u->Motion().fFastFloor = 400.0f;
        u->Motion().fFastCeiling = 800.0f;
        u->Motion().fFastTurnIntercept = 0.2f;
        u->Motion().fFastTurnSlope = 0.0005f;
        u->Motion().fAccelerationValue = 200.0f;
        // The replan time is pushed out to 1e9 seconds so no replan fires during a test.
        u->Steering().fReplanTime = 1e9f;
        u->Steering().fReplanInterval = 1.0f;
        u->Steering().bReplanRequest = 0;
        u->m_fSpeed = 0.0f;
        u->m_orientation = Matrix();
        u->m_prevOrientation = Matrix();
        // Current and previous positions are both set to the start, so the first movement starts
        // from rest at that point.
        u->m_position = u->m_prevPosition = at;
        // The history is filled with the start position, so the track behind the unit has zero
        // length until it moves.
        if (u->Steering().pHistory)
            for (int i = 0; i < SLG_UNIT_HISTORY; i++)
                u->Steering().pHistory[i] = at;
        return u;
    }

    // One frame as the per-frame update runs it: the order steers, then the speed law and the movement.
    int SteerFrame(CSlgUnit* u, const Vector3& point, int fast = 0)
    {
        // Steering has to come first: SteerTo sets the acceleration, the speed band and the new
        // heading, and the Update that follows moves along that heading.
        const int reached = u->SteerTo(point, kDt, fast);
        // The qualified call runs CSlgObject's own Update and no override, so only the speed law
        // and the movement run, not the unit's orders.
        u->CSlgObject::Update(kDt);
        return reached;
    }

    std::string m_small;
};

TEST_F(SlgUnitSteerTest, UnitThatMayNotMoveReportsReachedAndStays)
{
    CSlgUnit* u = Make(1);
    ASSERT_NE(u, nullptr);
    // With SLGBEH_MOVES cleared, SteerTo returns 1 (reached) on every frame. It also zeroes the
    // acceleration and both speed limits, even though they start at 50 and 400.
    u->Behaviour().dwBehaviour &= ~SLGBEH_MOVES;
    u->m_fAcceleration = 50.0f;
    u->m_fSpeedCeiling = 400.0f;
    for (int i = 0; i < 60; i++)
        EXPECT_EQ(1, SteerFrame(u, Vector3(3000.0f, 0.0f, 0.0f)));
    EXPECT_EQ(0.0f, u->m_fAcceleration);
    EXPECT_EQ(0.0f, u->m_fSpeedCeiling);
    EXPECT_EQ(0.0f, u->m_fSpeedFloor);
    EXPECT_EQ(0.0f, u->m_fSpeed);
    EXPECT_TRUE(Near(u->m_position, Vector3()));
    EXPECT_TRUE(Near(Forward(u->m_orientation), Vector3(0.0f, 0.0f, 1.0f)));
}

// The angle to the point picks the acceleration and the turn: speed up while it is small, hold the speed in
// between, slow down into the turn at the maximum rate.
TEST_F(SlgUnitSteerTest, AngleToPointSetsAccelerationAndTurn)
{
    struct Case
    {
        float angle;
        int fast;
        float acceleration; // in units of the acceleration value
        bool fullTurn;      // the maximum turn rather than angle x dt
    };
    // Thresholds traced at speed 300. Cruise is 0.8 rad/s, two thirds of which is 0.533: an angle
    // of 0.3 accelerates, 0.7 holds the speed, and pi brakes while turning at the full 0.8 x dt.
    // Fast is 0.35 rad/s, two thirds of which is 0.233: 0.1 accelerates, 0.3 holds, and 2.0
    // brakes.
    const Case cases[] = {
        {0.3f, 0, 1.0f, false}, // below 2/3 of the 0.8 rad/s of speed 300
        {0.7f, 0, 0.0f, false}, // between 2/3 and all of it
        {kPi, 0, -1.0f, true},  // straight behind
        {0.1f, 1, 1.0f, false}, // fast: 0.35 rad/s at speed 300
        {0.3f, 1, 0.0f, false}, {2.0f, 1, -1.0f, true},
    };
    uint16_t id = 1;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "angle " << c.angle << " fast " << c.fast);
        // Units stand 10000 apart so that no case's unit is near another's.
        const Vector3 at(10000.0f * id, 0.0f, 0.0f);
        CSlgUnit* u = Make(id++, 1, at);
        ASSERT_NE(u, nullptr);
        u->m_fSpeed = 300.0f;
        // The point lies 5000 away at the case's angle, measured from +z toward +x. It is far
        // enough that SteerTo reports it as not reached.
        const Vector3 point = at + Vector3(std::sin(c.angle) * 5000.0f, 0.0f, std::cos(c.angle) * 5000.0f);
        EXPECT_EQ(0, u->SteerTo(point, kDt, c.fast));

        EXPECT_FLOAT_EQ(c.acceleration * 200.0f, u->m_fAcceleration);
        const float rate = c.fast ? 0.2f + 0.0005f * 300.0f : 0.5f + 0.001f * 300.0f;
        // Below the full-turn case the heading turns by angle x dt, e.g. 0.3 x kDt = 0.005 rad, so
        // one frame never overshoots the point.
        const float expected = c.fullTurn ? rate * kDt : c.angle * kDt;
        EXPECT_NEAR(expected, AngleBetween(Forward(u->m_orientation), Vector3(0.0f, 0.0f, 1.0f)), 1e-4f);
        // The turn goes toward the point, not away from it.
        EXPECT_LT(AngleBetween(Forward(u->m_orientation), point - at), c.angle + 1e-4f);
        // The speed band follows the fast flag: the cruise band is 100 to 400 and the fast band is
        // 400 to 800.
        EXPECT_FLOAT_EQ(c.fast ? 800.0f : 400.0f, u->m_fSpeedCeiling);
        EXPECT_FLOAT_EQ(c.fast ? 400.0f : 100.0f, u->m_fSpeedFloor);
        // Exactly one of the two alert bits is set, and it names the band in use.
        EXPECT_EQ(c.fast ? SLGALERT_FAST : SLGALERT_STEERING,
                  u->Behaviour().dwAlert & (SLGALERT_FAST | SLGALERT_STEERING));
        EXPECT_TRUE(Finite(u->m_orientation));
    }
}

TEST_F(SlgUnitSteerTest, PlayerUnitOutOfEnergySlowsWhileTurning)
{
    CSlgUnit* u = Make(1, 1, Vector3(), false, 0x1001, 0x10);
    ASSERT_NE(u, nullptr);
    // A player unit at zero energy brakes at -200 on every frame, even when the point alone would
    // call for holding or speeding up.
    u->Gauges().nEnergy = 0;
    u->m_fSpeed = 300.0f;
    const Vector3 point(3000.0f, 0.0f, 3000.0f);
    const float before = AngleBetween(Forward(u->m_orientation), point);
    for (int i = 0; i < 120; i++)
    {
        SteerFrame(u, point);
        EXPECT_FLOAT_EQ(-200.0f, u->m_fAcceleration);
    }
    // From 300 at -200/s the speed reaches the cruise floor of 100 after one second. It stays at
    // 100 for the rest of the two seconds rather than going lower.
    EXPECT_FLOAT_EQ(100.0f, u->m_fSpeed);
    // The point starts 45 degrees off. The unit keeps turning while it brakes, so the angle ends
    // below half of that.
    EXPECT_LT(AngleBetween(Forward(u->m_orientation), point - u->m_position), before * 0.5f);

    // With energy the same point speeds it up again.
    u->Gauges().nEnergy = 10;
    // With the heading reset to +z and the point straight ahead, the angle is 0, which gives the
    // full +200.
    u->m_orientation = Matrix();
    u->SteerTo(Vector3(0.0f, 0.0f, 1e5f), kDt, 0);
    EXPECT_FLOAT_EQ(200.0f, u->m_fAcceleration);
}

TEST_F(SlgUnitSteerTest, PathIsFollowedPointByPoint)
{
    CSlgUnit* u = Make(1);
    ASSERT_NE(u, nullptr);
    ASSERT_NE(u->Steering().pPath, nullptr);
    u->m_fSpeed = 300.0f;
    const Vector3 route[3] = {Vector3(0.0f, 0.0f, 1000.0f), Vector3(300.0f, 0.0f, 2000.0f),
                              Vector3(0.0f, 0.0f, 3000.0f)};
    // Three points are loaded. SteerTo heads for the front point before the goal passed to it.
    u->SetRoute(route, 3);
    ASSERT_EQ(3, u->Steering().nPathPoints);
    const Vector3 goal(0.0f, 0.0f, 4000.0f);

    int reachedAt = -1;
    int passed = 0;
    // The loop stops on the first frame that reports reached, or after 3000 frames (50 s).
    for (int frame = 0; frame < 3000 && reachedAt < 0; frame++)
    {
        const int points = u->Steering().nPathPoints;
        const int reached = SteerFrame(u, goal);
        if (u->Steering().nPathPoints != points)
        {
            // Each point is dropped when passed, the next moves up.
            ASSERT_EQ(points - 1, u->Steering().nPathPoints);
            // A passed point is dropped while the unit is within half a second of travel plus 20
            // of it, e.g. 170 at speed 300.
            EXPECT_LE((u->m_position - route[passed]).Length(), u->m_fSpeed * 0.5f + 20.0f);
            passed++;
            if (u->Steering().nPathPoints > 0)
            {
                EXPECT_TRUE(Near(u->Steering().pPath[0], route[passed]));
            }
            // While route points remain, passing one is never reported as reaching the goal.
            EXPECT_EQ(0, reached);
        }
        if (reached)
            reachedAt = frame;
    }
    EXPECT_EQ(3, passed);
    ASSERT_GE(reachedAt, 0);
    EXPECT_LE((u->m_position - goal).Length(), u->m_fSpeed * 0.5f + 20.0f);
}

TEST_F(SlgUnitSteerTest, SetRouteKeepsToTheList)
{
    CSlgUnit* u = Make(1);
    ASSERT_NE(u, nullptr);
    ASSERT_NE(u->Steering().pPath, nullptr);
    // SetRoute keeps at most SLG_UNIT_PATH_POINTS points. It keeps the leading ones, so the last
    // slot holds the point with the same index.
    ASSERT_EQ(SLG_UNIT_PATH_POINTS, u->GetRouteCapacity());
    Vector3 many[40];
    for (int i = 0; i < 40; i++)
        many[i] = Vector3(static_cast<float>(i), 0.0f, 0.0f);
    u->SetRoute(many, 40);
    EXPECT_EQ(SLG_UNIT_PATH_POINTS, u->Steering().nPathPoints);
    EXPECT_TRUE(Near(u->Steering().pPath[SLG_UNIT_PATH_POINTS - 1], many[SLG_UNIT_PATH_POINTS - 1]));
    // A negative count and a null list each leave an empty route.
    u->SetRoute(many, -3);
    EXPECT_EQ(0, u->Steering().nPathPoints);
    u->SetRoute(nullptr, 5);
    EXPECT_EQ(0, u->Steering().nPathPoints);

    // A unit whose list was never made takes no points.
    Vector3* list = u->Steering().pPath;
    // With no list the route stays empty. SteerTo still answers: the unit stands at the origin, so
    // the point is reached.
    u->Steering().pPath = nullptr;
    u->SetRoute(many, 4);
    EXPECT_EQ(0, u->Steering().nPathPoints);
    EXPECT_EQ(1, u->SteerTo(Vector3(0.0f, 0.0f, 0.0f), kDt, 0));
    // The list made for the unit is put back, so the unit goes with the list it was built with.
    u->Steering().pPath = list;
}

TEST_F(SlgUnitSteerTest, SteeringOntoItsOwnPositionStaysFinite)
{
    // Class 2 is used because the large-ship roll path runs too. Steering onto the unit's own
    // position gives a zero-length direction.
    CSlgUnit* u = Make(1, 2, Vector3(100.0f, 0.0f, 100.0f));
    ASSERT_NE(u, nullptr);
    u->m_orientation = Yaw(0.4f);
    // A zero-length direction counts as reached. No NaN reaches the orientation, the model offset
    // or the roll target, and the heading stays at Yaw(0.4).
    EXPECT_EQ(1, u->SteerTo(u->m_position, kDt, 0));
    EXPECT_TRUE(Finite(u->m_orientation));
    EXPECT_TRUE(Finite(u->Steering().modelOffset));
    EXPECT_TRUE(std::isfinite(u->Steering().fRollTarget));
    EXPECT_NEAR(0.0f, AngleBetween(Forward(u->m_orientation), Forward(Yaw(0.4f))), 1e-4f);
}

TEST_F(SlgUnitSteerTest, BrakeStopsAndStaysStopped)
{
    CSlgUnit* u = Make(1);
    ASSERT_NE(u, nullptr);
    ASSERT_NE(u->Steering().pPath, nullptr);
    const Vector3 route[2] = {Vector3(1.0f, 2.0f, 3.0f), Vector3(4.0f, 5.0f, 6.0f)};
    u->SetRoute(route, 2);
    u->Behaviour().dwAlert |= SLGALERT_STEERING | SLGALERT_FAST;
    u->m_fSpeed = 150.0f;
    // At -200/s a speed of 150 is gone after 0.75 s (45 frames); the 120 frames go well past that.
    for (int i = 0; i < 120; i++)
    {
        u->Brake(kDt);
        u->CSlgObject::Update(kDt);
    }
    EXPECT_EQ(0.0f, u->m_fSpeed);
    // Brake clears the route: the count drops to 0 and the stored points are zeroed. It also
    // clears both the steering and the fast alert bits.
    EXPECT_EQ(0, u->Steering().nPathPoints);
    EXPECT_TRUE(Near(u->Steering().pPath[0], Vector3()));
    EXPECT_TRUE(Near(u->Steering().pPath[1], Vector3()));
    EXPECT_EQ(0u, u->Behaviour().dwAlert & (SLGALERT_STEERING | SLGALERT_FAST));

    // A unit with no cruise speed at all: ceiling and floor both 0 under a negative acceleration.
    u->Motion().fCruiseCeiling = 0.0f;
    const Vector3 at = u->m_position;
    for (int i = 0; i < 10; i++)
    {
        u->Brake(kDt);
        u->CSlgObject::Update(kDt);
        EXPECT_EQ(0.0f, u->m_fSpeed) << "frame " << i;
    }
    EXPECT_TRUE(Near(u->m_position, at));
}

TEST_F(SlgUnitSteerTest, CruiseAheadSpeedsUpStraightOn)
{
    CSlgUnit* u = Make(1);
    ASSERT_NE(u, nullptr);
    u->m_orientation = Yaw(1.0f);
    u->m_fSpeed = 100.0f;
    // From 100 at +200/s the speed reaches 400 after 1.5 s (90 frames). It then sits at the cruise
    // ceiling for the rest of the three seconds.
    for (int i = 0; i < 180; i++)
    {
        u->CruiseAhead(kDt);
        u->CSlgObject::Update(kDt);
    }
    EXPECT_FLOAT_EQ(400.0f, u->m_fSpeed);
    // CruiseAhead accelerates without turning: the heading stays at Yaw(1).
    EXPECT_NEAR(0.0f, AngleBetween(Forward(u->m_orientation), Forward(Yaw(1.0f))), 1e-4f);
    EXPECT_EQ(SLGALERT_STEERING, u->Behaviour().dwAlert & (SLGALERT_STEERING | SLGALERT_FAST));

    // Without leave to move it asks for nothing.
    u->Behaviour().dwBehaviour &= ~SLGBEH_MOVES;
    u->CruiseAhead(kDt);
    EXPECT_EQ(0.0f, u->m_fAcceleration);
    EXPECT_EQ(0.0f, u->m_fSpeedCeiling);
}

TEST_F(SlgUnitSteerTest, LargeShipRollsIntoTurnAndLevelsAgain)
{
    CSlgUnit* u = Make(1, 2);
    ASSERT_NE(u, nullptr);
    u->m_fSpeed = 300.0f;
    float largest = 0.0f;
    for (int i = 0; i < 600; i++)
    {
        // The point lies off to the unit's side, so the ship turns for ten seconds. On every frame
        // the roll must stay below 0.4 pi (72 degrees).
        SteerFrame(u, Vector3(-5000.0f, 0.0f, 0.0f));
        largest = std::fmax(largest, std::fabs(u->Steering().fRoll));
        ASSERT_LT(std::fabs(u->Steering().fRoll), 0.4f * kPi) << "frame " << i;
        ASSERT_TRUE(Finite(u->Steering().modelOffset));
    }
    EXPECT_GT(largest, 0.1f);
    // The roll sits in the model offset: a turn about -z.
    EXPECT_NEAR(std::cos(u->Steering().fRoll), u->Steering().modelOffset._11, 1e-4f);
    EXPECT_NEAR(0.0f, u->Steering().modelOffset._33 - 1.0f, 1e-4f);

    // Twenty seconds of straight cruising bring the roll back to 0 and the offset's diagonal back
    // to 1.
    for (int i = 0; i < 1200; i++)
    {
        u->CruiseAhead(kDt);
        u->CSlgObject::Update(kDt);
        ASSERT_LT(std::fabs(u->Steering().fRoll), 0.4f * kPi);
    }
    EXPECT_NEAR(0.0f, u->Steering().fRoll, 1e-4f);
    EXPECT_TRUE(Near(
        Vector3(u->Steering().modelOffset._11, u->Steering().modelOffset._22, u->Steering().modelOffset._33),
        Vector3(1.0f, 1.0f, 1.0f)));

    // Other classes never roll.
    CSlgUnit* small = Make(2, 1, Vector3(0.0f, 0.0f, 50000.0f));
    ASSERT_NE(small, nullptr);
    small->m_fSpeed = 300.0f;
    for (int i = 0; i < 60; i++)
        SteerFrame(small, Vector3(-5000.0f, 0.0f, 50000.0f));
    // A class 1 unit on the same kind of turn keeps a roll of exactly 0.
    EXPECT_EQ(0.0f, small->Steering().fRoll);
}

TEST_F(SlgUnitSteerTest, CruiseAheadLevelsTheUnitUnlessItsExplosionIsArmed)
{
    CSlgUnit* u = Make(1);
    CSlgUnit* armed = Make(2, 1, Vector3(0.0f, 0.0f, 50000.0f));
    ASSERT_NE(u, nullptr);
    ASSERT_NE(armed, nullptr);
    // Both units start tilted 0.5 rad about z, and only CruiseAhead runs, without Update.
    // Levelling therefore comes from CruiseAhead alone.
    Matrix tilt;
    D3DXMatrixRotationZ(&tilt, 0.5f);
    u->m_orientation = tilt;
    armed->m_orientation = tilt;
    armed->Life().bExplosionArmed = 1;
    for (int i = 0; i < 1200; i++)
    {
        u->CruiseAhead(kDt);
        armed->CruiseAhead(kDt);
        // Only ever closer to level.
        ASSERT_LE(AngleBetween(Vector3(u->m_orientation._21, u->m_orientation._22, u->m_orientation._23),
                               Vector3(0.0f, 1.0f, 0.0f)),
                  0.5f + 1e-4f);
    }
    EXPECT_TRUE(Near(Vector3(u->m_orientation._21, u->m_orientation._22, u->m_orientation._23),
                     Vector3(0.0f, 1.0f, 0.0f), 1e-3f));
    // Once the explosion is armed, CruiseAhead leaves the tilt exactly as it was.
    EXPECT_TRUE(Near(Vector3(armed->m_orientation._21, armed->m_orientation._22, armed->m_orientation._23),
                     Vector3(tilt._21, tilt._22, tilt._23)));
}

// The push out of another unit's box: the ship's box of half-size 10 x 5 x 20 grows by 8 (24 for large
// ships); a position 40 ahead of a small unit's centre lies a quarter of the way in from its face at 160.
TEST_F(SlgUnitSteerTest, PushOutOfAnotherUnitsBox)
{
    struct Case
    {
        const char* name;
        uint16_t selfClass;
        bool selfSmall; // the small model: radius a fifth of the ship's
        uint16_t otherClass;
        float along; // distance ahead of the other's centre
        // factor is the scale for the two sizes: the small model's half-diagonal sqrt(21) against
        // the ship's sqrt(525), which gives 0.2. For the small unit in a large ship's box it is 0,
        // meaning no push.
        float factor;
        float strength;
    };
    const float ratio =
        std::sqrt(2.f * 2.f + 1.f + 4.f * 4.f) / std::sqrt(10.f * 10.f + 5.f * 5.f + 20.f * 20.f);
    const Case cases[] = {
        {"equal small units", 1, false, 1, 40.0f, 1.0f, 750.0f},
        {"sizes differ", 1, true, 1, 40.0f, ratio, 750.0f},
        {"small unit in a large ship's box", 1, false, 2, 120.0f, 0.0f, 600.0f},
        {"large ship in a small unit's box", 19, true, 17, 40.0f, 1.0f, 600.0f},
        {"two large ships", 2, false, 19, 120.0f, 1.0f, 600.0f},
    };
    uint16_t id = 1;
    float x = 0.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        x += 10000.0f;
        CSlgUnit* other = Make(id++, c.otherClass, Vector3(x, 0.0f, 0.0f));
        ASSERT_NE(other, nullptr);
        // The other faces +x: its forward axis is the world's x axis.
        other->m_orientation = Yaw(0.5f * kPi);
        CSlgUnit* self = Make(id++, c.selfClass, Vector3(x + c.along, 0.0f, 0.0f), c.selfSmall);
        ASSERT_NE(self, nullptr);
        // The cruise ceiling is lifted to 1e6 so that the per-frame cap tested next does not cut
        // the push.
        self->Motion().fCruiseCeiling = 1e6f; // no cap
        // The flag is cleared first, so the check after Separate shows that the push set it.
        self->m_bUsePrevDirection = 0;

        self->Separate(kDt, 0);

        // The face lies at the box's half-length 20 times the growth. For equal small units:
        // extent 160, s = 120 / 160 = 0.75, push = 0.5625 x kDt x 750, about 7.03. A large box:
        // extent 480, and 120 in gives s = 0.75 as well.
        const float extent = (SlgIsLargeShipClass(c.otherClass) ? 24.0f : 8.0f) * 20.0f;
        const float s = (extent - c.along) / extent;
        const float push = s * s * kDt * c.factor * c.strength;
        EXPECT_TRUE(Near(self->m_position, Vector3(x + c.along + push, 0.0f, 0.0f), 1e-3f))
            << self->m_position.x - (x + c.along) << " for " << push;
        EXPECT_EQ(1, self->m_bUsePrevDirection);
        // Only the unit that calls Separate moves; the other stays where it is.
        EXPECT_TRUE(Near(other->m_position, Vector3(x, 0.0f, 0.0f)));
    }
}

TEST_F(SlgUnitSteerTest, PushIsCappedAtCruiseCeilingPerFrame)
{
    CSlgUnit* a = Make(1, 1, Vector3());
    CSlgUnit* b = Make(2, 1, Vector3(0.0f, 0.0f, 10.0f));
    CSlgUnit* c = Make(3, 1, Vector3(5.0f, 0.0f, 0.0f));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    // Deep inside two boxes at once: about 23 a frame uncapped.
    b->Separate(kDt, 0);
    // Pushes from both boxes are summed, and the total is cut to the cruise ceiling times dt: 400
    // / 60, about 6.67.
    EXPECT_NEAR(400.0f * kDt, (b->m_position - Vector3(0.0f, 0.0f, 10.0f)).Length(), 1e-3f);
}

TEST_F(SlgUnitSteerTest, SeparationSkipsWhatItShouldNotAvoid)
{
    enum Skip
    {
        NotLiving,
        NotSolid,
        SupplyingTheLead,
        RepairingTheTarget,
        Itself,
    };
    const Skip skips[] = {NotLiving, NotSolid, SupplyingTheLead, RepairingTheTarget, Itself};
    uint16_t id = 1;
    float x = 0.0f;
    for (Skip skip : skips)
    {
        SCOPED_TRACE(static_cast<int>(skip));
        x += 10000.0f;
        // self stands 40 ahead of other on +z, a spot where the equal-units case shows a push.
        // Each case adds one reason for Separate to pass the other by.
        CSlgUnit* self = Make(id++, 1, Vector3(x, 0.0f, 40.0f));
        ASSERT_NE(self, nullptr);
        CSlgUnit* other = nullptr;
        if (skip != Itself)
        {
            other = Make(id++, 1, Vector3(x, 0.0f, 0.0f));
            ASSERT_NE(other, nullptr);
        }
        CSlgOrderAttack* order = nullptr;
        switch (skip)
        {
        case NotLiving:
            other->m_fLifeClock = 0.0f;
            break;
        case NotSolid:
            other->Behaviour().dwBehaviour &= ~SLGBEH_SOLID;
            break;
        case SupplyingTheLead:
            self->Orders().nLastOrder = SLGORDER_SUPPLY;
            // The supply case makes other the first player unit while self's last order is a
            // supply order.
            m_world.m_hPlayerUnits[0] = other->GetHandle();
            break;
        case RepairingTheTarget:
            order = new CSlgOrderAttack(self, &m_world);
            order->SetTarget(other->GetHandle());
            self->Orders().pOrder = order;
            self->Orders().nLastOrder = SLGORDER_REPAIR;
            break;
        case Itself:
            break;
        }
        self->Separate(kDt, 0);
        // Nothing pushes: the position is unchanged and the flag stays 0.
        EXPECT_TRUE(Near(self->m_position, Vector3(x, 0.0f, 40.0f)));
        EXPECT_EQ(0, self->m_bUsePrevDirection);
        if (order)
        {
            // The order is detached from self before it is deleted, so the unit does not keep a
            // pointer to freed memory.
            self->Orders().pOrder = nullptr;
            delete order;
        }
        // The first player slot is cleared so that the next case does not see this case's unit
        // there.
        m_world.m_hPlayerUnits[0] = SLG_NULL_HANDLE;
    }
}

TEST_F(SlgUnitSteerTest, UnitOnAnotherUnitsCentreIsNotPushed)
{
    CSlgUnit* other = Make(1, 1, Vector3(500.0f, 0.0f, 500.0f));
    CSlgUnit* self = Make(2, 1, Vector3(500.0f, 0.0f, 500.0f));
    ASSERT_NE(other, nullptr);
    ASSERT_NE(self, nullptr);
    // At the same centre the push has no direction. Separate leaves the position where it was and
    // adds no NaN.
    self->Separate(kDt, 0);
    EXPECT_TRUE(Finite(self->m_position));
    EXPECT_TRUE(Finite(self->m_orientation));
    EXPECT_TRUE(Near(self->m_position, Vector3(500.0f, 0.0f, 500.0f)));
}

TEST_F(SlgUnitSteerTest, PushOutOfWreckBoxes)
{
    CSlgUnit* u = Make(1, 1, Vector3(1000.0f, 0.0f, 25.0f));
    ASSERT_NE(u, nullptr);
    // The ship box's half-diagonal, about 22.9. The wreck box's life is set to half of it, which
    // acts as a factor of 0.5.
    const float radius = std::sqrt(10.f * 10.f + 5.f * 5.f + 20.f * 20.f);
    SlgTimedBox& box = m_world.m_timedBoxes[3];
    box.upper = Vector3(50.0f, 50.0f, 50.0f);
    box.lower = Vector3(-50.0f, -50.0f, -50.0f);
    box.world = Matrix();
    // The cube has half-size 50 and sits at x = 1000. The unit at z = 25 is half-way from the
    // centre to the +z face.
    box.world._41 = 1000.0f;
    box.fLife = radius * 0.5f;

    u->Separate(kDt, 0);
    // Half-way to the face; the box's size value is half the unit's radius.
    const float push = 0.5f * 0.5f * kDt * 0.5f * 750.0f;
    EXPECT_NEAR(25.0f + push, u->m_position.z, 1e-3f);
    EXPECT_NEAR(1000.0f, u->m_position.x, 1e-3f);
    EXPECT_EQ(1, u->m_bUsePrevDirection);

    // A spent box pushes no more.
    box.fLife = 0.0f;
    u->m_bUsePrevDirection = 0;
    const Vector3 at = u->m_position;
    u->Separate(kDt, 0);
    EXPECT_TRUE(Near(u->m_position, at));
    EXPECT_EQ(0, u->m_bUsePrevDirection);
}

TEST_F(SlgUnitSteerTest, PushedUnitTurnsAlongItsTrack)
{
    struct Case
    {
        uint16_t cls;
        float rate; // rad per second at speed 300
    };
    // Rates at speed 300: class 1 turns at half the cruise rate (0.4), class 18 at the full 0.8,
    // class 2 at 4 x (0.5 + 0.3 / 16) = 2.075, and class 5 not at all.
    const Case cases[] = {
        {1, 0.5f * (0.5f + 0.001f * 300.0f)},
        {18, 0.5f + 0.001f * 300.0f},
        {2, 4.0f * (0.5f + 0.001f * 300.0f / 16.0f)},
        {5, 0.0f},
    };
    uint16_t id = 1;
    float x = 0.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.cls);
        x += 10000.0f;
        CSlgUnit* u = Make(id++, c.cls, Vector3(x, 0.0f, 0.0f));
        ASSERT_NE(u, nullptr);
        ASSERT_NE(u->Steering().pHistory, nullptr);
        u->m_fSpeed = 300.0f;
        // The track of the last 1.28 s runs along +x.
        for (int i = 0; i < SLG_UNIT_HISTORY; i++)
            u->Steering().pHistory[i] = Vector3(x - 500.0f, 0.0f, 0.0f);
        u->m_prevOrientation = Yaw(0.3f);
        // The flag makes Separate turn the unit toward its track even though no box pushes it.
        u->m_bUsePrevDirection = 1;

        u->Separate(kDt, 0);

        EXPECT_NEAR(c.rate * kDt, AngleBetween(Forward(u->m_orientation), Vector3(0.0f, 0.0f, 1.0f)), 1e-4f);
        // A non-negative _31 shows the heading turned toward +x, the track's direction.
        EXPECT_GE(u->m_orientation._31, 0.0f);
        // When the unit turns, the previous orientation is left at Yaw(0.3). A class that does not
        // turn has it set to the current orientation.
        const Matrix& expectedPrev = c.rate == 0.0f ? u->m_orientation : Yaw(0.3f);
        EXPECT_TRUE(Near(Forward(u->m_prevOrientation), Forward(expectedPrev)));

        // No track at all (the unit has stood still for 1.28 s): no turn, nothing undefined.
        for (int i = 0; i < SLG_UNIT_HISTORY; i++)
            u->Steering().pHistory[i] = u->m_position;
        const Matrix before = u->m_orientation;
        u->m_bUsePrevDirection = 1;
        u->Separate(kDt, 0);
        EXPECT_TRUE(Finite(u->m_orientation));
        EXPECT_TRUE(Near(Forward(u->m_orientation), Forward(before)));
    }
}

} // namespace
