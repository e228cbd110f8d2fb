// The world's view tests against its frustum records, the model-box hit, the distance ranking of the units
// and the score tally of the surviving player units.
#include "battle/world/SlgCamera.h"
#include "battle/world/SlgWorld.h"

#include "Orn3DGrp/CMObjMgr.h"

#include <gtest/gtest.h>

#include "SlgTestObject.h"
#include "TempDir.h"
#include "datakit/XWriter.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using XMath::Matrix;
using XMath::Vector3;

constexpr float kPi = 3.14159265358979f;
constexpr float kEps = 1e-3f;
// With this field of view the outer frustum's half extent is exactly its depth (tan 45 degrees), the inner
// one's tan 22.5 degrees of it.
constexpr float kFov = 3.0f * kPi / 8.0f;
const float kInner = std::tan(kPi / 8.0f);

::testing::AssertionResult Near(const Vector3& got, const Vector3& want, float eps = kEps)
{
    if (std::fabs(got.x - want.x) > eps || std::fabs(got.y - want.y) > eps || std::fabs(got.z - want.z) > eps)
        return ::testing::AssertionFailure() << "(" << got.x << ", " << got.y << ", " << got.z << ") != ("
                                             << want.x << ", " << want.y << ", " << want.z << ")";
    return ::testing::AssertionSuccess();
}

class SlgViewTest : public SlgWorldTest
{
protected:
    void SetUp() override
    {
        SlgWorldTest::SetUp();
        m_world.BuildViewFrustums(kFov, 10.0f, 1000.0f);
    }
    // The eye at (100, 0, 0) looking along -x: view x is world z, view z is 100 - world x.
    void LookAlongMinusX()
    {
        const D3DXVECTOR3 eye(100, 0, 0), at(0, 0, 0), up(0, 1, 0);
        D3DXMatrixLookAtLH(&m_world.Input().m_matView, &eye, &at, &up);
    }
};

TEST_F(SlgViewTest, FrustumFacesPointInwardWithUnitNormals)
{
    EXPECT_EQ(m_world.m_frustum.fNear, 10.0f);
    EXPECT_EQ(m_world.m_frustum.fFar, 1000.0f);
    const Vector3 centre(0, 0, 500);
    for (const SlgFrustumFace& face : m_world.m_frustum.faces)
    {
        EXPECT_NEAR(face.normal.Length(), 1.0f, kEps);
        EXPECT_GT((centre - face.quad[0]).Dot(face.normal), 0.0f);
    }
    for (const SlgFrustumFace& face : m_world.m_frustum.inner)
    {
        EXPECT_NEAR(face.normal.Length(), 1.0f, kEps);
        EXPECT_GT((centre - face.quad[0]).Dot(face.normal), 0.0f);
    }
    // Corners: near P0 (-n, n, n), far's P5 (f, f, f); the inner right face lies at x = tan(pi / 8) z.
    EXPECT_TRUE(Near(m_world.m_frustum.faces[0].quad[0], Vector3(-10, 10, 10)));
    EXPECT_TRUE(Near(m_world.m_frustum.faces[1].quad[1], Vector3(1000, 1000, 1000)));
    EXPECT_TRUE(Near(m_world.m_frustum.inner[1].quad[0], Vector3(10 * kInner, 10 * kInner, 10)));
    EXPECT_TRUE(Near(m_world.m_frustum.faces[3].normal, Vector3(-1, 0, 1).Normalized()));
}

TEST_F(SlgViewTest, UnusableFrustumValuesStillGiveFiniteFaces)
{
    const float cases[][3] = {{0.0f, 10.0f, 1000.0f},
                              {10.0f, 10.0f, 1000.0f},
                              {std::nanf(""), 10.0f, 1000.0f},
                              {kFov, 0.0f, 1000.0f},
                              {kFov, 100.0f, 50.0f}};
    for (const auto& c : cases)
    {
        m_world.BuildViewFrustums(c[0], c[1], c[2]);
        EXPECT_GT(m_world.m_frustum.fNear, 0.0f);
        EXPECT_GT(m_world.m_frustum.fFar, m_world.m_frustum.fNear);
        for (const SlgFrustumFace& face : m_world.m_frustum.faces)
            EXPECT_NEAR(face.normal.Length(), 1.0f, kEps);
        for (const SlgFrustumFace& face : m_world.m_frustum.inner)
            EXPECT_NEAR(face.normal.Length(), 1.0f, kEps);
    }
}

TEST_F(SlgViewTest, SegmentInViewCases)
{
    struct Case
    {
        const char* name;
        Vector3 a, b;
        int expected;
    };
    const Case cases[] = {
        {"both behind the near plane", Vector3(0, 0, 5), Vector3(3, 0, -200), 0},
        {"both beyond the far plane", Vector3(0, 0, 1200), Vector3(0, 0, 5000), 0},
        {"first inside the sides, beyond far; other not", Vector3(0, 0, 2000), Vector3(5000, 0, 5), 1},
        {"second inside all faces", Vector3(5000, 0, 500), Vector3(0, 0, 500), 1},
        {"crossing the frustum, both ends outside", Vector3(-3000, 0, 500), Vector3(3000, 0, 500), 1},
        {"off to the side", Vector3(800, 0, 500), Vector3(900, 50, 600), 0},
        {"above the view", Vector3(0, 800, 500), Vector3(100, 900, 500), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_world.IsSegmentInView(c.a, c.b, nullptr), c.expected) << c.name;

    // The object matrix places the segment first: moved 1000 to the right it leaves the view.
    Matrix object;
    object._41 = 1000.0f;
    EXPECT_EQ(m_world.IsSegmentInView(Vector3(0, 0, 500), Vector3(10, 0, 500), &object), 0);
    object._41 = -1000.0f;
    EXPECT_EQ(m_world.IsSegmentInView(Vector3(1000, 0, 500), Vector3(1010, 0, 500), &object), 1);

    // Through the view transform: the eye at x = 100 looks along -x.
    LookAlongMinusX();
    EXPECT_EQ(m_world.IsSegmentInView(Vector3(-300, 0, 0), Vector3(-310, 0, 0), nullptr), 1);
    EXPECT_EQ(m_world.IsSegmentInView(Vector3(300, 0, 0), Vector3(310, 0, 0), nullptr), 0);
}

TEST_F(SlgViewTest, ClipSegmentToViewFindsEntryAndExitInWorldSpace)
{
    Vector3 entry(7, 7, 7), exit(7, 7, 7);
    // From inside out through the right face x = z.
    EXPECT_EQ(m_world.ClipSegmentToView(Vector3(0, 0, 500), Vector3(2000, 0, 500), nullptr, &entry, &exit),
              2);
    EXPECT_TRUE(Near(exit, Vector3(500, 0, 500)));
    EXPECT_TRUE(Near(entry, Vector3(7, 7, 7)));
    // Across: in through the left face, out through the right.
    EXPECT_EQ(
        m_world.ClipSegmentToView(Vector3(-2000, 0, 500), Vector3(2000, 0, 500), nullptr, &entry, &exit), 3);
    EXPECT_TRUE(Near(entry, Vector3(-500, 0, 500)));
    EXPECT_TRUE(Near(exit, Vector3(500, 0, 500)));
    // Wholly inside, wholly outside, behind.
    EXPECT_EQ(m_world.ClipSegmentToView(Vector3(0, 0, 400), Vector3(10, 0, 500), nullptr, &entry, &exit), 0);
    EXPECT_EQ(m_world.ClipSegmentToView(Vector3(800, 0, 500), Vector3(900, 0, 500), nullptr, &entry, &exit),
              -1);
    EXPECT_EQ(m_world.ClipSegmentToView(Vector3(0, 0, 1), Vector3(0, 0, -1), nullptr, &entry, &exit), -1);

    // Points come back through the inverse of the view: in front of the eye at x = 100 looking along -x,
    // view x is world -z.
    LookAlongMinusX();
    EXPECT_EQ(m_world.ClipSegmentToView(Vector3(-400, 0, 0), Vector3(-400, 0, -2000), nullptr, &entry, &exit),
              2);
    EXPECT_TRUE(Near(exit, Vector3(-400, 0, -500)));
}

TEST_F(SlgViewTest, InnerViewCrossingTakesTheFaceFacingTheSegmentMost)
{
    Vector3 out(7, 7, 7);
    // Out through the inner right face at x = tan(pi / 8) z.
    EXPECT_EQ(m_world.FindInnerViewCrossing(Vector3(0, 0, 500), Vector3(400, 0, 500), nullptr, &out), 1);
    EXPECT_TRUE(Near(out, Vector3(500 * kInner, 0, 500)));
    // Across both sides: the left face's normal points along the segment, so its crossing wins.
    EXPECT_EQ(m_world.FindInnerViewCrossing(Vector3(-400, 0, 500), Vector3(400, 0, 500), nullptr, &out), 1);
    EXPECT_TRUE(Near(out, Vector3(-500 * kInner, 0, 500)));
    // Inside the inner frustum throughout.
    out = Vector3(7, 7, 7);
    EXPECT_EQ(m_world.FindInnerViewCrossing(Vector3(0, 0, 500), Vector3(10, 0, 500), nullptr, &out), 0);
    EXPECT_TRUE(Near(out, Vector3(7, 7, 7)));
}

// A box model opened by a manager without a device: its bounds and world matrix are what the tests read.
class SlgModelBoxTest : public SlgWorldTest
{
protected:
    void SetUp() override
    {
        SlgWorldTest::SetUp();
        ASSERT_FALSE(m_dir.Path().empty());
        datakit::XMeshData mesh;
        // x from -10 to 10, y from -5 to 5, z from -20 to 20.
        for (int i = 0; i < 8; i++)
            mesh.positions.push_back({i & 1 ? 10.0f : -10.0f, i & 2 ? 5.0f : -5.0f, i & 4 ? 20.0f : -20.0f});
        mesh.faces = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
        datakit::XFile file;
        file.objects.push_back(datakit::MakeMesh(mesh, "Box"));
        const std::string path = m_dir.Write("box.x", datakit::WriteX(file));
        m_model = m_mgr.OpenMObj(path.c_str());
        ASSERT_FALSE(m_model.IsNull());
        Place(Matrix());
    }
    void TearDown() override
    {
        m_world.Services().SetObjMgr(nullptr);
        m_mgr.Release();
        SlgWorldTest::TearDown();
    }
    void Place(const Matrix& world)
    {
        m_mgr.SetWorldMatrix(m_model, world);
        m_mgr.Update(m_model);
    }

    TempDir m_dir;
    CMObjMgr m_mgr;
    Handle<tagModel> m_model;
};

TEST_F(SlgModelBoxTest, HitModelBoxCrossesTheFirstFaceInOrderOrTakesTheMidPoint)
{
    Vector3 out(7, 7, 7);
    EXPECT_EQ(m_world.HitModelBox(m_model, Vector3(0, 0, 0), Vector3(1, 1, 1), &out), 0) << "no manager";
    EXPECT_TRUE(Near(out, Vector3(7, 7, 7)));
    m_world.Services().SetObjMgr(&m_mgr);
    XMath::Box box;
    ASSERT_EQ(m_mgr.GetBoundaryBox(m_model, box), 0);
    ASSERT_NEAR(box.max.z, 20.0f, kEps);

    // Inside throughout: the mid point.
    EXPECT_EQ(m_world.HitModelBox(m_model, Vector3(-2, 1, -4), Vector3(4, -1, 8), &out), 1);
    EXPECT_TRUE(Near(out, Vector3(1, 0, 2)));
    // From above through the top face (tested first) and out through the bottom.
    EXPECT_EQ(m_world.HitModelBox(m_model, Vector3(1, 50, 2), Vector3(1, -50, 2), &out), 1);
    EXPECT_TRUE(Near(out, Vector3(1, 5, 2)));
    // Beside the box.
    EXPECT_EQ(m_world.HitModelBox(m_model, Vector3(30, 50, 0), Vector3(30, -50, 0), &out), 0);
    // An invalid model has no box.
    EXPECT_EQ(m_world.HitModelBox(Handle<tagModel>(), Vector3(-2, 1, -4), Vector3(4, -1, 8), &out), 0);

    // Moved and turned a quarter about y: the segment runs along the model's x axis, and of its two
    // crossings the one with the x = max face (tested first) comes back in world space.
    Matrix world;
    D3DXMatrixRotationY(&world, kPi / 2);
    world._41 = 100.0f;
    Place(world);
    EXPECT_EQ(m_world.HitModelBox(m_model, Vector3(100, 0, 50), Vector3(100, 0, -50), &out), 1);
    EXPECT_TRUE(Near(out, Vector3(100, 0, -10)));
}

class SlgRankTest : public SlgWorldTest
{
protected:
    CSlgTestObject* Unit(const Vector3& position, uint8_t type = 0x50)
    {
        CSlgTestObject* unit = Add(type);
        unit->m_position = position;
        return unit;
    }
    void MakeCamera()
    {
        m_world.m_pCamera = m_world.m_pBattleCamera =
            new CSlgCamera(SlgCameraInit{&m_world, Vector3(0, 0, 0), Vector3(0, 0, 100)});
    }
};

TEST_F(SlgRankTest, UnitsAreRankedFarthestFirst)
{
    CSlgTestObject* nearUnit = Unit(Vector3(100, 0, 0));
    CSlgTestObject* farUnit = Unit(Vector3(0, 300, 0), 0x40);
    CSlgTestObject* middle = Unit(Vector3(0, 0, -200), 0x70);
    CSlgTestObject* waiting = Unit(Vector3(0, 0, 900));
    waiting->m_fLifeClock = -1.0f;
    CSlgTestObject* shot = Unit(Vector3(0, 0, 5000), 0xA0);

    m_world.RankUnitsByDistance();
    EXPECT_EQ(nearUnit->m_nRank, -1) << "no camera, no ranking";

    MakeCamera();
    m_world.RankUnitsByDistance();
    EXPECT_EQ(farUnit->m_nRank, 0);
    EXPECT_EQ(middle->m_nRank, 1);
    EXPECT_EQ(nearUnit->m_nRank, 2);
    EXPECT_EQ(waiting->m_nRank, -1);
    EXPECT_EQ(shot->m_nRank, -1);
}

TEST_F(SlgRankTest, A255thUnitAbandonsTheFrameRanking)
{
    MakeCamera();
    std::vector<CSlgTestObject*> units;
    for (int i = 0; i < 254; i++)
        units.push_back(Unit(Vector3(float(i), 0, 0)));
    m_world.RankUnitsByDistance();
    EXPECT_EQ(units.front()->m_nRank, 253);
    EXPECT_EQ(units.back()->m_nRank, 0);

    for (CSlgTestObject* unit : units)
        unit->m_nRank = -1;
    units.push_back(Unit(Vector3(999, 0, 0)));
    m_world.RankUnitsByDistance();
    for (CSlgTestObject* unit : units)
        ASSERT_EQ(unit->m_nRank, -1);
}

using SlgTallyTest = SlgWorldTest;

// A unit's score comes already rated, with its kills' points in (kills; bonus; points; total): the tally adds
// it as it is, whatever the world's score rate.
TEST_F(SlgTallyTest, AddsSurvivingPlayerUnitsByClass)
{
    struct Row
    {
        uint16_t code;
        SlgScore score;
        int cls; // -1: not tallied
    };
    const Row rows[] = {
        {0x1000, {2, 500, 2050, 2550}, 0}, {0x1005, {1, 0, 1010, 1010}, 5}, {0x1006, {0, 5, 1, 6}, 6},
        {0x1100, {0, 5, 1, 6}, 6},         {0x1050, {0, 5, 1, 6}, 6},       {0x1043, {1, 0, 1000, 1000}, 3},
        {0x1000, {1, 100, 1000, 1100}, 0}, {0x2000, {9, 9, 9, 9}, -1},
    };
    for (const Row& row : rows)
        Add(0x40, 0, row.code)->m_score = row.score;
    m_world.m_fScoreRate = 0.5f;
    m_world.TallyPlayerScores();

    EXPECT_EQ(m_world.m_tally.kills[0], 3);
    EXPECT_EQ(m_world.m_tally.bonus[0], 600);
    EXPECT_EQ(m_world.m_tally.points[0], 3050);
    EXPECT_EQ(m_world.m_tally.total[0], 3650);
    EXPECT_EQ(m_world.m_tally.bonus[5], 0);
    EXPECT_EQ(m_world.m_tally.total[5], 1010);
    EXPECT_EQ(m_world.m_tally.kills[3], 1);
    EXPECT_EQ(m_world.m_tally.bonus[6], 15); // three units of 5 each
    EXPECT_EQ(m_world.m_tally.points[6], 3);
    EXPECT_EQ(m_world.m_tally.total[6], 18);
    EXPECT_EQ(m_world.m_tally.kills[7], 0);
}

// Scores near the top of the range must not carry the tallies past it.
TEST_F(SlgTallyTest, TalliesStopAtTheTopOfTheirRange)
{
    const int32_t top = std::numeric_limits<int32_t>::max();
    Add(0x40, 0, 0x1001)->m_score = SlgScore{0, top, 0, top};
    Add(0x40, 0, 0x1001)->m_score = SlgScore{top, top, top, top};
    m_world.TallyPlayerScores();
    EXPECT_EQ(m_world.m_tally.bonus[1], top);
    EXPECT_EQ(m_world.m_tally.points[1], top);
    EXPECT_EQ(m_world.m_tally.total[1], top);
    EXPECT_EQ(m_world.m_tally.kills[1], top);
}

} // namespace
