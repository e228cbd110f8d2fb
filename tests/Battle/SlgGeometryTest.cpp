// The vector tests and the world's area and wall tests: the borders of the area, the pick ray, the grid of
// blocked cells, walls that push positions out, and geometry without area that must never count as a hit.
#include "battle/world/SlgWorld.h"

#include "SlgStageFixture.h"
#include "SlgTestObject.h"

#include <gtest/gtest.h>

#include <cmath>

using XMath::Vector3;

namespace {

void ExpectNear(const Vector3& expected, const Vector3& actual, float tolerance = 1e-3f)
{
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}

TEST(SlgVectorTests, PointInTriangle)
{
    const Vector3 a(0, 0, 0), b(10, 0, 0), c(0, 0, 10);
    EXPECT_EQ(1, IsPointInTriangle(Vector3(2, 0, 2), a, b, c));
    EXPECT_EQ(1, IsPointInTriangle(Vector3(2, 500, 2), a, b, c)); // anywhere in the prism
    EXPECT_EQ(1, IsPointInTriangle(Vector3(5, 0, 5), a, b, c));   // on the edge
    EXPECT_EQ(1, IsPointInTriangle(Vector3(2, 0, 2), a, c, b));   // either winding
    EXPECT_EQ(0, IsPointInTriangle(Vector3(6, 0, 6), a, b, c));
    EXPECT_EQ(0, IsPointInTriangle(Vector3(-1, 0, 2), a, b, c));
    // Without area nothing is inside: not its own corners, not points on its line, not points off it.
    const Vector3 d(5, 0, 0);
    for (const Vector3& p : {Vector3(5, 0, 0), Vector3(2, 0, 0), Vector3(3, 0, 7), Vector3(0, 0, 0)})
    {
        EXPECT_EQ(0, IsPointInTriangle(p, a, b, d));
        EXPECT_EQ(0, IsPointInTriangle(p, a, a, a));
    }
}

TEST(SlgVectorTests, LinePlaneSegmentAndSphere)
{
    Vector3 out(9, 9, 9);
    EXPECT_EQ(
        1, IntersectLinePlane(Vector3(0, 5, 0), Vector3(0, 1, 0), Vector3(1, 0, 2), Vector3(0, 2, 0), out));
    ExpectNear(Vector3(1, 5, 2), out);
    EXPECT_EQ(
        0, IntersectLinePlane(Vector3(0, 5, 0), Vector3(0, 1, 0), Vector3(1, 0, 2), Vector3(1, 0, 0), out));
    ExpectNear(Vector3(), out);

    const Vector3 a(0, 0, 0), b(10, 0, 0);
    EXPECT_EQ(0, PointOnSegment(a, a, b, nullptr));
    EXPECT_EQ(1, PointOnSegment(b, a, b, nullptr));
    EXPECT_EQ(1, PointOnSegment(Vector3(5, 0.005f, 0), a, b, nullptr));
    EXPECT_EQ(0, PointOnSegment(Vector3(5, 0.02f, 0), a, b, nullptr));
    EXPECT_EQ(0, PointOnSegment(Vector3(11, 0, 0), a, b, nullptr));

    Vector3 near;
    EXPECT_FLOAT_EQ(3.0f, NearestPointOnSegment(Vector3(4, 3, 0), a, b, nullptr, near));
    ExpectNear(Vector3(4, 0, 0), near);
    EXPECT_FLOAT_EQ(5.0f, NearestPointOnSegment(Vector3(14, 3, 0), a, b, nullptr, near));
    ExpectNear(b, near);
    EXPECT_FLOAT_EQ(1.0f, NearestPointOnSegment(Vector3(-1, 0, 0), a, b, nullptr, near));
    ExpectNear(a, near);

    EXPECT_EQ(1, SegmentHitsSphere(a, b, Vector3(5, 1, 0), 2));  // passes through
    EXPECT_EQ(1, SegmentHitsSphere(a, b, Vector3(11, 0, 0), 2)); // end inside
    EXPECT_EQ(0, SegmentHitsSphere(a, b, Vector3(15, 0, 0), 2)); // nearest approach beyond the end
    EXPECT_EQ(0, SegmentHitsSphere(a, b, Vector3(5, 3, 0), 2));

    Vector3 first, second;
    EXPECT_EQ(1, IntersectLineSphere(a, b, Vector3(5, 0, 0), 2, first, second));
    ExpectNear(Vector3(3, 0, 0), first);
    ExpectNear(Vector3(7, 0, 0), second);
    EXPECT_EQ(0, IntersectLineSphere(a, b, Vector3(-5, 0, 0), 2, first, second)); // both before a
    EXPECT_EQ(0, IntersectLineSphere(a, b, Vector3(15, 0, 0), 2, first, second)); // both beyond b
    EXPECT_EQ(0, IntersectLineSphere(a, b, Vector3(5, 3, 0), 2, first, second));
}

TEST(SlgVectorTests, RayBoxGivesCrossingsInFaceOrder)
{
    Vector3 first, second;
    // Along -z the far face (z of corner 2... here corner 1 at z = 4) comes first in face order.
    ASSERT_EQ(1, IntersectRayBox(Vector3(1, 1, 10), Vector3(0, 0, -1), Vector3(0, 0, 4), Vector3(2, 2, -4),
                                 first, second));
    ExpectNear(Vector3(1, 1, 4), first);
    ExpectNear(Vector3(1, 1, -4), second);
    // x faces after z faces, whatever the direction.
    ASSERT_EQ(1, IntersectRayBox(Vector3(10, 1, 1), Vector3(-1, 0, 0), Vector3(2, 0, 0), Vector3(-2, 2, 2),
                                 first, second));
    ExpectNear(Vector3(2, 1, 1), first);
    ExpectNear(Vector3(-2, 1, 1), second);
    EXPECT_EQ(0, IntersectRayBox(Vector3(10, 5, 1), Vector3(-1, 0, 0), Vector3(2, 0, 0), Vector3(-2, 2, 2),
                                 first, second));
}

class SlgGeometryTest : public SlgWorldTest
{
protected:
    void SetUp() override
    {
        SlgWorldTest::SetUp();
        ASSERT_FALSE(m_dir.Path().empty());
        m_world.Stage().m_nAreaWidth = 16000;
        m_world.Stage().m_nAreaDepth = 24000;
    }
    void Pick(const Vector3& origin, const Vector3& dir)
    {
        m_world.Input().m_pickOrigin = origin;
        m_world.Input().m_pickDir = dir.Normalized();
    }

    TempDir m_dir;
};

TEST_F(SlgGeometryTest, ClampToAreaBorders)
{
    struct Case
    {
        Vector3 p;
        int result;
        Vector3 normal;
        Vector3 point;
    };
    const Case cases[] = {
        {{8000, 5, 12000}, 0, {}, {}}, // exactly on the corner: inside
        {{-8000, 0, -12000}, 0, {}, {}},
        {{8000.001f, 5, 0}, 1, {-1, 0, 0}, {8000, 5, 0}},
        {{-9000, 0, 100}, 1, {1, 0, 0}, {-8000, 0, 100}},
        {{10, 0, 12001}, 1, {0, 0, -1}, {10, 0, 12000}},
        {{10, 0, -13000}, 1, {0, 0, 1}, {10, 0, -12000}},
        // Beyond a corner the point comes back to the corner.
        {{9000, 7, 13000}, 1, {0, 0, -1}, {8000, 7, 12000}},
        {{-9000, 7, -13000}, 1, {0, 0, 1}, {-8000, 7, -12000}},
        {{9000, 7, -13000}, 1, {0, 0, 1}, {8000, 7, -12000}},
    };
    for (const Case& c : cases)
    {
        Vector3 normal(9, 9, 9), point(9, 9, 9);
        ASSERT_EQ(c.result, m_world.Stage().ClampToArea(c.p, &normal, &point)) << c.p.x << "," << c.p.z;
        if (c.result)
        {
            ExpectNear(c.normal, normal);
            ExpectNear(c.point, point);
        }
    }
    EXPECT_EQ(1, m_world.Stage().ClampToArea(Vector3(9000, 0, 0), nullptr, nullptr));
}

TEST_F(SlgGeometryTest, PickPoint)
{
    datakit::StageMesh area;
    slgtest::AddTriangle(area, 1000, 1000, 3000, 1000, 1000, 3000);
    slgtest::LoadArea(m_world, m_dir, area);
    const Vector3 eye(0, 5000, 0);
    Pick(eye, Vector3(-500, -5000, -500));
    EXPECT_EQ(0, m_world.IsPickPointBlocked());
    Pick(eye, Vector3(1500, -5000, 1500)); // in the triangle
    EXPECT_EQ(1, m_world.IsPickPointBlocked());
    Pick(eye, Vector3(7950, -5000, 0)); // 50 inside the edge, within the margin
    EXPECT_EQ(1, m_world.IsPickPointBlocked());
    Pick(eye, Vector3(7850, -5000, 0));
    EXPECT_EQ(0, m_world.IsPickPointBlocked());
    // Rays that never come down in front of the eye name no ground point.
    Pick(eye, Vector3(1, 0, 0));
    EXPECT_EQ(1, m_world.IsPickPointBlocked());
    Pick(eye, Vector3(-500, 5000, -500)); // the crossing lies behind the eye
    EXPECT_EQ(1, m_world.IsPickPointBlocked());
    m_world.Input().m_pickOrigin = eye;
    m_world.Input().m_pickDir = Vector3();
    EXPECT_EQ(1, m_world.IsPickPointBlocked());
}

TEST_F(SlgGeometryTest, BlockedCellsFromTriangleCorners)
{
    datakit::StageMesh area;
    // Covers the corners of the cells around (-6500, -9500) and a sliver on the far corner of the area.
    slgtest::AddTriangle(area, -8000, -12000, -4500, -12000, -8000, -8500);
    slgtest::AddTriangle(area, 8000, 12000, 7500, 12000, 8000, 11500);
    // Without area: marks nothing even though its corners sit on cell corners.
    slgtest::AddTriangle(area, 0, 0, 2000, 0, 4000, 0);
    slgtest::LoadArea(m_world, m_dir, area);

    m_world.Stage().m_nAreaWidth = 12000; // not a multiple of 8000
    EXPECT_EQ(0, m_world.Stage().BuildBlockedCells());
    EXPECT_EQ(nullptr, m_world.Stage().BlockedCells());
    m_world.Stage().m_nAreaWidth = 16000;
    ASSERT_EQ(1, m_world.Stage().BuildBlockedCells());
    ASSERT_NE(nullptr, m_world.Stage().BlockedCells());

    EXPECT_TRUE(m_world.Stage().IsCellBlocked(Vector3(-7500, 0, -11500)));
    EXPECT_TRUE(m_world.Stage().IsCellBlocked(Vector3(-5500, 0, -11500)));
    EXPECT_FALSE(m_world.Stage().IsCellBlocked(Vector3(-3500, 0, -11500)));
    EXPECT_FALSE(m_world.Stage().IsCellBlocked(Vector3(500, 0, 500)));
    EXPECT_FALSE(m_world.Stage().IsCellBlocked(Vector3(-500, 0, -500)));
    // The far corner's cell only has its outer corner in the sliver; positions exactly on the far border
    // read that last cell, not a byte past the grid.
    EXPECT_TRUE(m_world.Stage().IsCellBlocked(Vector3(7500, 0, 11500)));
    EXPECT_TRUE(m_world.Stage().IsCellBlocked(Vector3(8000, 0, 12000)));
    EXPECT_FALSE(m_world.Stage().IsCellBlocked(Vector3(8000, 0, -12000)));
    EXPECT_TRUE(m_world.Stage().IsCellBlocked(Vector3(-8000, 0, -12000)));
}

TEST_F(SlgGeometryTest, WallsPushOutOnlyInBlockedCells)
{
    datakit::StageMesh walls;
    datakit::AddStageBox(walls, -2000, -2000, 2000, 2000);
    slgtest::LoadWalls(m_world, m_dir, walls);
    datakit::StageMesh area;
    slgtest::AddTriangle(area, -2000, -2000, 2000, -2000, -2000, 1900);
    slgtest::LoadArea(m_world, m_dir, area);

    // Without a grid every position inside the area is tested against the walls.
    Vector3 normal, point;
    ASSERT_EQ(1, m_world.Stage().ClampToArea(Vector3(1500, 0, -300), &normal, &point));
    ExpectNear(Vector3(1, 0, 0), normal);
    ExpectNear(Vector3(2000, 0, -300), point);
    EXPECT_EQ(0,
              m_world.Stage().ClampToArea(Vector3(2500, 0, -300), &normal, &point)); // in front of the wall

    ASSERT_EQ(1, m_world.Stage().BuildBlockedCells());
    EXPECT_EQ(1, m_world.Stage().ClampToArea(Vector3(-1500, 0, -1200), &normal, &point));
    ExpectNear(Vector3(-1, 0, 0), normal);
    // The cell of (1500, 1500) has no triangle corner in it: no wall test even though it is inside the box.
    EXPECT_EQ(0, m_world.Stage().ClampToArea(Vector3(1500, 0, 1500), &normal, &point));
}

TEST_F(SlgGeometryTest, SegmentsAgainstWalls)
{
    datakit::StageMesh walls;
    datakit::AddStageBox(walls, -2000, -500, 2000, 500);
    EXPECT_EQ(1, m_world.Stage().IsSegmentClear(Vector3(0, 0, -3000), Vector3(0, 0, 3000))); // no walls yet
    slgtest::LoadWalls(m_world, m_dir, walls);
    EXPECT_EQ(0, m_world.Stage().IsSegmentClear(Vector3(0, 0, -3000), Vector3(0, 0, 3000)));
    EXPECT_EQ(0, m_world.Stage().IsSegmentClear(Vector3(0, 0, 3000), Vector3(0, 0, -3000)));
    EXPECT_EQ(1, m_world.Stage().IsSegmentClear(Vector3(0, 0, -3000), Vector3(0, 0, -1000))); // stops short
    EXPECT_EQ(1, m_world.Stage().IsSegmentClear(Vector3(-3000, 0, -3000), Vector3(-3000, 0, 3000)));
    EXPECT_EQ(
        1, m_world.Stage().IsSegmentClear(Vector3(0, 4000, -3000), Vector3(0, 4000, 3000))); // over the top
    EXPECT_EQ(1, m_world.Stage().IsSegmentClear(Vector3(5, 0, 5), Vector3(5, 0, 5)));

    const Vector3 quad[4] = {Vector3(-1, -1, 0), Vector3(-1, 1, 0), Vector3(1, 1, 0), Vector3(1, -1, 0)};
    Vector3 hit;
    ASSERT_EQ(1, CSlgStageGeometry::SegmentCrossesQuad(quad, nullptr, Vector3(0.5f, 0, -2),
                                                       Vector3(0.5f, 0, 2), &hit));
    ExpectNear(Vector3(0.5f, 0, 0), hit);
    EXPECT_EQ(0, CSlgStageGeometry::SegmentCrossesQuad(quad, nullptr, Vector3(0.5f, 0, -2),
                                                       Vector3(0.5f, 0, -1), &hit));
    EXPECT_EQ(
        0, CSlgStageGeometry::SegmentCrossesQuad(quad, nullptr, Vector3(3, 0, -2), Vector3(3, 0, 2), &hit));
    const Vector3 flat[4] = {Vector3(0, 0, 0), Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(2, 0, 0)};
    EXPECT_EQ(0, CSlgStageGeometry::SegmentCrossesQuad(flat, nullptr, Vector3(0.5f, -1, 0),
                                                       Vector3(0.5f, 1, 0), &hit));
}

TEST_F(SlgGeometryTest, QuadWithoutAreaNeverBlocks)
{
    datakit::StageMesh walls;
    datakit::AddStageBox(walls, -2000, -500, 2000, 500);
    // A quad folded onto a line across the segment's way: its zero normal never matches.
    walls.vertices.push_back({0, -1000, -3000});
    walls.vertices.push_back({0, 3000, -3000});
    walls.normals.push_back({0, 0, -1});
    walls.normals.push_back({0, 0, -1});
    walls.faces.push_back({8, 9, 9, 8});
    slgtest::LoadWalls(m_world, m_dir, walls);
    ASSERT_EQ(5u, m_world.Stage().m_walls.nFaces);
    EXPECT_EQ(0.0f, m_world.Stage().m_walls.pFaceNormals[4].LengthSq());
    EXPECT_EQ(1, m_world.Stage().IsSegmentClear(Vector3(-1000, 0, -3000), Vector3(1000, 0, -3000)));
    EXPECT_EQ(0, m_world.Stage().ClampToArea(Vector3(100, 0, -3000), nullptr, nullptr));
}

} // namespace
