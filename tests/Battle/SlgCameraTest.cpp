// The battle cameras: zoom stops, the look-at point's limits, easing and snapping, following a unit, keeping
// out of its box, and the chase direction.
#include "battle/world/SlgCamera.h"
#include "battle/world/SlgWorld.h"
#include "battle/world/sound/SlgSoundMan.h"

#include "Orn3DGrp/CMObjMgr.h"

#include <gtest/gtest.h>

#include "SlgTestObject.h"
#include "TempDir.h"
#include "datakit/XWriter.h"

#include <cmath>
#include <vector>

namespace {

using XMath::Matrix;
using XMath::Vector3;

constexpr float kPi = 3.14159265358979f;
constexpr float kEps = 1e-3f;

::testing::AssertionResult Near(const Vector3& got, const Vector3& want, float eps = kEps)
{
    if (std::fabs(got.x - want.x) > eps || std::fabs(got.y - want.y) > eps || std::fabs(got.z - want.z) > eps)
        return ::testing::AssertionFailure() << "(" << got.x << ", " << got.y << ", " << got.z << ") != ("
                                             << want.x << ", " << want.y << ", " << want.z << ")";
    return ::testing::AssertionSuccess();
}

bool Finite(const Matrix& m)
{
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            if (!std::isfinite(m.m[r][c]))
                return false;
    return true;
}

Vector3 Transformed(const Vector3& p, const Matrix& m)
{
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &p, &m);
    return Vector3(out);
}

class SlgCameraTest : public SlgWorldTest
{
protected:
    void SetUp() override
    {
        SlgWorldTest::SetUp();
        m_world.Stage().m_nAreaWidth = 40000;
        m_world.Stage().m_nAreaDepth = 40000;
        m_world.Clock().SetSteadyRate(1);
        m_world.m_fCameraStartDistance = 120.0f;
        m_world.BuildViewFrustums(3.0f * kPi / 8.0f, 10.0f, 100000.0f);
        m_camera = new CSlgCamera(SlgCameraInit{&m_world, Vector3(0, 0, -120), Vector3(0, 0, 0)});
        // The world's release deletes it.
        m_world.m_pCamera = m_world.m_pBattleCamera = m_camera;
        m_camera->m_fPitch = 0.0f;
        m_camera->m_fYaw = 0.0f;
    }

    CSlgCamera* m_camera = nullptr;
};

TEST_F(SlgCameraTest, BattleZoomStopsWithoutAModel)
{
    // r = 40: 3 r, 12 r, 48 r and the far stop.
    EXPECT_EQ(m_camera->m_fDistance, 120.0f);
    const float outward[] = {480.0f, 1920.0f, 130000.0f, 130000.0f};
    for (float stop : outward)
    {
        m_camera->ZoomOut(0, 0);
        EXPECT_EQ(m_camera->m_fDistance, stop);
    }
    int nearReached = -1, farReached = -1;
    m_camera->GetZoomLimits(&nearReached, &farReached);
    EXPECT_EQ(nearReached, 0);
    EXPECT_EQ(farReached, 1);
    // The middle button goes round.
    m_camera->ZoomOut(0, 1);
    EXPECT_EQ(m_camera->m_fDistance, 120.0f);
    m_camera->GetZoomLimits(&nearReached, &farReached);
    EXPECT_EQ(nearReached, 1);
    EXPECT_EQ(farReached, 0);

    m_camera->m_fDistance = 130000.0f;
    const float inward[] = {1920.0f, 480.0f, 120.0f, 120.0f};
    for (float stop : inward)
    {
        m_camera->ZoomIn(0, 0);
        EXPECT_EQ(m_camera->m_fDistance, stop);
    }
    m_camera->ZoomIn(0, 1);
    EXPECT_EQ(m_camera->m_fDistance, 130000.0f);
    // Between stops: to the next one in the zoom's direction.
    m_camera->m_fDistance = 700.0f;
    m_camera->ZoomIn(0, 0);
    EXPECT_EQ(m_camera->m_fDistance, 480.0f);
    m_camera->m_fDistance = 200000.0f;
    m_camera->ZoomIn(0, 0);
    EXPECT_EQ(m_camera->m_fDistance, 1920.0f);
}

TEST_F(SlgCameraTest, MapZoomStops)
{
    m_world.m_bMapView = 1;
    m_camera->m_fDistance = 50000.0f;
    m_camera->ZoomOut(1, 0);
    EXPECT_EQ(m_camera->m_fDistance, 130000.0f);
    m_camera->ZoomOut(1, 1);
    EXPECT_EQ(m_camera->m_fDistance, 30000.0f);
    int nearReached = -1, farReached = -1;
    m_camera->GetZoomLimits(&nearReached, &farReached);
    EXPECT_EQ(nearReached, 1);
    EXPECT_EQ(farReached, 0);
    m_camera->ZoomOut(1, 1);
    EXPECT_EQ(m_camera->m_fDistance, 130000.0f);

    m_camera->ZoomIn(1, 0);
    EXPECT_EQ(m_camera->m_fDistance, 30000.0f);
    m_camera->ZoomIn(1, 1);
    EXPECT_EQ(m_camera->m_fDistance, 130000.0f);
    m_camera->ZoomIn(1, 1);
    EXPECT_EQ(m_camera->m_fDistance, 30000.0f);
}

TEST_F(SlgCameraTest, LookAtPointStaysInsideTheArea)
{
    EXPECT_TRUE(Near(m_camera->PushTarget(Vector3(30000, 9000, -25000)), Vector3(19500, 4900, -19500)));
    EXPECT_TRUE(Near(m_camera->GetTarget(), Vector3(19500, 4900, -19500)));
    EXPECT_TRUE(Near(m_camera->PushTarget(Vector3(-19500, -6000, 19499)), Vector3(-19500, -4900, 19499)));
    EXPECT_TRUE(Near(m_camera->PushTarget(Vector3(100, 200, 300)), Vector3(100, 200, 300)));
    // An area narrower than its margins keeps the point on the centre line.
    m_world.Stage().m_nAreaWidth = 600;
    EXPECT_TRUE(Near(m_camera->PushTarget(Vector3(100, 0, 300)), Vector3(0, 0, 300)));
    // The ring holds four; readers take the newest.
    m_camera->PushEye(Vector3(1, 1, 1));
    EXPECT_TRUE(Near(m_camera->GetEye(), Vector3(1, 1, 1)));
}

TEST_F(SlgCameraTest, HomeViewComesBack)
{
    m_camera->m_fPitch = 0.3f;
    m_camera->PushTarget(Vector3(5, 0, 5));
    m_camera->LatchView();
    m_camera->m_fPitch = 1.0f;
    m_camera->m_fYaw = 2.0f;
    m_camera->m_fDistance = 900.0f;
    m_camera->PushTarget(Vector3(500, 0, 500));
    m_camera->PushEye(Vector3(9, 9, 9));
    m_camera->ResetView();
    EXPECT_EQ(m_camera->m_fPitch, 0.3f);
    EXPECT_EQ(m_camera->m_fYaw, 0.0f);
    EXPECT_EQ(m_camera->m_fDistance, 120.0f);
    EXPECT_TRUE(Near(m_camera->GetTarget(), Vector3(5, 0, 5)));
    EXPECT_TRUE(Near(m_camera->GetEye(), Vector3(0, 0, -120)));
}

TEST_F(SlgCameraTest, OrbitEasesTowardsTheWantedEyeUnlessItMustJump)
{
    // Yaw a quarter turn: the wanted eye lies at -x.
    m_camera->m_fYaw = kPi / 2;
    const Vector3 wanted(-120, 0, 0);
    m_camera->Update(0.016f);
    const Vector3 start(0, 0, -120);
    EXPECT_TRUE(Near(m_camera->GetEye(), start + (wanted - start) * 0.16f));

    struct Case
    {
        const char* name;
        int snapFlag, smoothing, steady;
        float elapsed;
    };
    const Case jumps[] = {
        {"slow frame", 0, 1, 0, 0.2f},
        {"snap flag", 1, 1, 1, 0.016f},
        {"smoothing off", 0, 0, 1, 0.016f},
        {"frame of a tenth of a second", 0, 1, 1, 0.1f},
    };
    for (const Case& c : jumps)
    {
        m_camera->PushEye(start);
        m_camera->m_bSnap = c.snapFlag;
        m_world.m_bCameraSmoothing = c.smoothing;
        m_world.Clock().SetSteadyRate(c.steady);
        const Matrix& view = m_camera->Update(c.elapsed);
        EXPECT_TRUE(Near(m_camera->GetEye(), wanted)) << c.name;
        EXPECT_EQ(m_camera->m_bSnap, 0) << c.name;
        // The look-at point is straight ahead at the distance.
        EXPECT_TRUE(Near(Transformed(Vector3(), view), Vector3(0, 0, 120))) << c.name;
    }

    // Within one unit: jumps.
    m_world.m_bCameraSmoothing = 1;
    m_world.Clock().SetSteadyRate(1);
    m_camera->PushEye(wanted + Vector3(0.5f, 0.5f, 0));
    m_camera->Update(0.016f);
    EXPECT_TRUE(Near(m_camera->GetEye(), wanted));
}

// A distance of nothing (and anything below the minimum) is raised to the minimum, so the view keeps a
// direction.
TEST_F(SlgCameraTest, ZeroDistanceKeepsTheViewFinite)
{
    for (float distance : {0.0f, -5.0f, std::nanf("")})
    {
        m_camera->m_fDistance = distance;
        m_camera->m_bSnap = 1;
        const Matrix& view = m_camera->Update(0.016f);
        EXPECT_TRUE(Finite(view));
        EXPECT_TRUE(Finite(m_camera->GetUndampedView()));
        EXPECT_EQ(m_camera->m_fDistance, m_camera->m_fMinDistance);
        EXPECT_TRUE(Near(m_camera->GetEye(), Vector3(0, 0, -10)));
    }
    // Looking straight down keeps an up vector too.
    m_camera->m_fPitch = kPi / 2;
    m_camera->m_bSnap = 1;
    EXPECT_TRUE(Finite(m_camera->Update(0.016f)));
    EXPECT_TRUE(std::isfinite(m_camera->GetUp().Length()));
}

TEST_F(SlgCameraTest, FollowsAUnitWithoutAModel)
{
    CSlgTestObject* unit = Add(0x50);
    unit->m_position = Vector3(100, 0, 200);
    unit->m_prevPosition = Vector3(90, 0, 200);
    m_camera->m_hFollow = unit->GetHandle();
    m_camera->m_fDistance = 5.0f;
    m_camera->m_bClampRequest = 1;
    m_camera->m_bSnap = 1;
    m_camera->Update(0.016f);
    EXPECT_EQ(m_camera->m_bClampRequest, 0);
    EXPECT_EQ(m_camera->m_fDistance, 10.0f);
    // Half the no-model radius ahead of the unit.
    EXPECT_TRUE(Near(m_camera->GetTarget(), Vector3(100, 0, 220)));
    EXPECT_TRUE(Near(m_camera->GetEye(), Vector3(100, 0, 210)));

    // A cut-in holds the look-at point.
    m_world.m_bHoldLookAt = 1;
    unit->m_position = Vector3(500, 0, 500);
    m_camera->Update(0.016f);
    EXPECT_TRUE(Near(m_camera->GetTarget(), Vector3(100, 0, 220)));

    // A unit that is gone leaves the camera where it is.
    m_world.m_bHoldLookAt = 0;
    delete unit;
    m_camera->Update(0.016f);
    EXPECT_TRUE(Near(m_camera->GetTarget(), Vector3(100, 0, 220)));
}

TEST_F(SlgCameraTest, ListenerSitsAtTheNearPlaneAndMovesWithTheUnit)
{
    CSlgSoundMan sound(nullptr, 1);
    m_world.Services().SetSound(&sound);
    CSlgTestObject* unit = Add(0x50);
    unit->m_position = Vector3(0, 0, 0);
    unit->m_prevPosition = Vector3(-3, 0, 1);
    m_camera->m_hFollow = unit->GetHandle();
    m_camera->m_fDistance = 100.0f;
    m_camera->m_bSnap = 1;
    m_camera->Update(0.016f);
    m_world.Services().SetSound(nullptr); // the world's release would delete it

    const DS3DLISTENER& listener = sound.GetListener();
    // Eye at (0, 0, -80) looking along +z; the near plane is 10 ahead.
    EXPECT_TRUE(Near(Vector3(listener.vPosition), Vector3(0, 0, -70)));
    EXPECT_TRUE(Near(Vector3(listener.vVelocity), Vector3(3, 0, -1)));
    EXPECT_TRUE(Near(Vector3(listener.vOrientFront), Vector3(0, 0, 1)));
    EXPECT_TRUE(Near(Vector3(listener.vOrientTop), Vector3(0, 1, 0)));
}

TEST_F(SlgCameraTest, KeepOutOfBoxEndsTenPercentBeyondTheSurface)
{
    const XMath::Box box(Vector3(-10, -5, -20), Vector3(8, 3, 20)); // made symmetric: 10, 5, 20
    Matrix world;
    world._41 = 100.0f;

    Vector3 eye(105, 0, 0);
    EXPECT_EQ(CSlgCamera::KeepOutOfBox(eye, box, world, Vector3(0, 0, -1)), 1);
    EXPECT_TRUE(Near(eye, Vector3(111, 0, 0)));

    // Through a corner of the box.
    eye = Vector3(102, 1, 4);
    EXPECT_EQ(CSlgCamera::KeepOutOfBox(eye, box, world, Vector3(0, 0, -1)), 1);
    EXPECT_TRUE(Near(eye, Vector3(111, 5.5f, 22)));

    // Outside: untouched.
    eye = Vector3(112, 0, 0);
    EXPECT_EQ(CSlgCamera::KeepOutOfBox(eye, box, world, Vector3(0, 0, -1)), 0);
    EXPECT_TRUE(Near(eye, Vector3(112, 0, 0)));

    // On the centre: out along the fallback direction.
    eye = Vector3(100, 0, 0);
    EXPECT_EQ(CSlgCamera::KeepOutOfBox(eye, box, world, Vector3(0, 0, -1)), 1);
    EXPECT_TRUE(Near(eye, Vector3(100, 0, -22)));

    // Turned a quarter about y: the box's z runs along world x.
    D3DXMatrixRotationY(&world, kPi / 2);
    world._41 = 100.0f;
    eye = Vector3(110, 0, 0);
    EXPECT_EQ(CSlgCamera::KeepOutOfBox(eye, box, world, Vector3(0, 0, -1)), 1);
    EXPECT_TRUE(Near(eye, Vector3(122, 0, 0)));
}

// Units whose models come from a manager without a device: bounds and world matrices are real.
class SlgCameraModelTest : public SlgCameraTest
{
protected:
    void SetUp() override
    {
        SlgCameraTest::SetUp();
        ASSERT_FALSE(m_dir.Path().empty());
        m_world.Services().SetObjMgr(&m_mgr);
    }
    void TearDown() override
    {
        m_world.Services().SetObjMgr(nullptr);
        m_mgr.Release();
        SlgCameraTest::TearDown();
    }
    // A box from -half to half.
    Handle<tagModel> Model(const char* name, const Vector3& half)
    {
        datakit::XMeshData mesh;
        for (int i = 0; i < 8; i++)
            mesh.positions.push_back(
                {i & 1 ? half.x : -half.x, i & 2 ? half.y : -half.y, i & 4 ? half.z : -half.z});
        mesh.faces = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
        datakit::XFile file;
        file.objects.push_back(datakit::MakeMesh(mesh, "Box"));
        const std::string path = m_dir.Write(name, datakit::WriteX(file));
        return m_mgr.OpenMObj(path.c_str());
    }
    CSlgTestObject* Unit(Handle<tagModel> model, const Matrix& world)
    {
        CSlgTestObject* unit = Add(0x50);
        unit->m_hModel = model;
        unit->m_position = unit->m_prevPosition = Vector3(world._41, world._42, world._43);
        m_mgr.SetWorldMatrix(model, world);
        m_mgr.Update(model);
        m_camera->m_hFollow = unit->GetHandle();
        return unit;
    }

    TempDir m_dir;
    CMObjMgr m_mgr;
};

TEST_F(SlgCameraModelTest, EyeInsideTheFollowedUnitsBoxIsPushedOut)
{
    Matrix world;
    world._41 = 1000.0f;
    const Handle<tagModel> model = Model("big.x", Vector3(50, 50, 200));
    ASSERT_FALSE(model.IsNull());
    Unit(model, world);
    XMath::Sphere sphere;
    ASSERT_EQ(m_mgr.GetBoundarySphere(model, sphere), 0);
    ASSERT_GT(sphere.radius, 100.0f);

    // The look-at point is half the radius ahead of the unit; at distance 120 behind it the wanted eye
    // lies inside the box, and ends 10 % beyond its back face.
    m_camera->m_fDistance = 120.0f;
    m_camera->m_bSnap = 1;
    m_camera->Update(0.016f);
    EXPECT_TRUE(Near(m_camera->GetTarget(), Vector3(1000, 0, sphere.radius * 0.5f)));
    EXPECT_TRUE(Near(m_camera->GetEye(), Vector3(1000, 0, -220), 0.01f));
    EXPECT_TRUE(Finite(m_camera->GetView()));

    // Not yet in the battle: no box.
    CSlgTestObject* unit = static_cast<CSlgTestObject*>(m_world.Lookup(m_camera->m_hFollow));
    unit->m_fLifeClock = -1.0f;
    m_camera->m_bSnap = 1;
    m_camera->Update(0.016f);
    EXPECT_TRUE(Near(m_camera->GetEye(), Vector3(1000, 0, sphere.radius * 0.5f - 120.0f), 0.01f));
}

TEST_F(SlgCameraModelTest, RotateWithUnitTurnsTheOrbit)
{
    Matrix world;
    D3DXMatrixRotationY(&world, kPi / 2); // forward along +x
    const Handle<tagModel> model = Model("small.x", Vector3(1, 1, 1));
    ASSERT_FALSE(model.IsNull());
    Unit(model, world);
    const float radius = 1.7320508f;
    m_camera->m_fDistance = 100.0f;
    m_camera->m_bSnap = 1;
    m_camera->Update(0.016f);
    EXPECT_TRUE(Near(m_camera->GetTarget(), Vector3(radius * 0.5f, 0, 0), 0.01f));
    EXPECT_TRUE(Near(m_camera->GetEye(), Vector3(radius * 0.5f - 100.0f, 0, 0), 0.01f));

    m_camera->m_bRotateWithUnit = 0;
    m_camera->m_bSnap = 1;
    m_camera->Update(0.016f);
    EXPECT_TRUE(Near(m_camera->GetEye(), Vector3(radius * 0.5f, 0, -100.0f), 0.01f));
}

// A model of no size: its radius is floored, so the zoom stops and the eye stay apart from the look-at
// point.
TEST_F(SlgCameraModelTest, ModelOfNoSizeKeepsZoomStopsApart)
{
    const Handle<tagModel> model = Model("point.x", Vector3(0, 0, 0));
    ASSERT_FALSE(model.IsNull());
    Unit(model, Matrix());
    XMath::Sphere sphere;
    ASSERT_EQ(m_mgr.GetBoundarySphere(model, sphere), 0);
    ASSERT_EQ(sphere.radius, 0.0f);
    m_camera->m_fDistance = 0.0f;
    m_camera->ZoomOut(0, 0);
    EXPECT_EQ(m_camera->m_fDistance, 12.0f);
    m_camera->ZoomIn(0, 0);
    EXPECT_EQ(m_camera->m_fDistance, 3.0f);
    m_camera->m_fDistance = 0.0f;
    m_camera->m_bSnap = 1;
    EXPECT_TRUE(Finite(m_camera->Update(0.016f)));
    EXPECT_GT((m_camera->GetEye() - m_camera->GetTarget()).Length(), 1.0f);
}

TEST_F(SlgCameraTest, ChaseTurnsTowardsAnOrderTargetAtTheViewsEdge)
{
    CSlgTestObject* unit = Add(0x50);
    m_camera->m_hFollow = unit->GetHandle();
    m_camera->m_bChase = 1;
    m_camera->m_fDistance = 100.0f;
    m_camera->m_bSnap = 1;
    m_world.Clock().SetSmoothElapsed(0.1f);
    // No target: the chase direction stays.
    m_camera->Update(0.1f);
    EXPECT_TRUE(Near(m_camera->GetChaseDirection(), Vector3(0, 0, 1)));

    // The world's view looks along +z from the origin; a target ahead and to the right lies in view but
    // outside the inner frustum.
    unit->m_bHasTarget = 1;
    unit->m_orderTarget = Vector3(600, 0, 1000);
    const Vector3 u = unit->m_orderTarget.Normalized();
    const float a = std::acos(u.z);
    const float share = a / (2 * kPi);
    m_camera->Update(0.1f);
    const Vector3 chase = m_camera->GetChaseDirection();
    EXPECT_NEAR(std::acos(chase.z), share * share * 0.1f * 100.0f, 1e-3f);
    EXPECT_GT(chase.x, 0.0f);
    EXPECT_NEAR(chase.Length(), 1.0f, 1e-4f);

    // Inside the inner frustum: no turn.
    const Vector3 before = m_camera->GetChaseDirection();
    unit->m_orderTarget = Vector3(0, 0, 1000);
    m_camera->Update(0.1f);
    EXPECT_TRUE(Near(m_camera->GetChaseDirection(), before));
}

} // namespace
