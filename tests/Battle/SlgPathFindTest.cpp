// Path finding around the obstacle walls: the graph off the walls' top corners, routes around a wall in
// order from the start, repeated searches that leave the graph as built, failures that take the ends out
// again, and routes cut to what the unit can hold.
#include "battle/world/SlgWorld.h"

#include "SlgStageFixture.h"
#include "SlgTestObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

using XMath::Vector3;

namespace {

// A unit that holds only one waypoint.
class CShortRouteObject : public CSlgTestObject
{
public:
    using CSlgTestObject::CSlgTestObject;
    int GetRouteCapacity() const override { return 1; }
};

class CBareObject : public CSlgEntity
{
public:
    using CSlgEntity::CSlgEntity;
};

using Links = std::vector<std::vector<std::pair<int, float>>>;

class SlgPathFindTest : public SlgWorldTest
{
protected:
    void SetUp() override
    {
        SlgWorldTest::SetUp();
        ASSERT_FALSE(m_dir.Path().empty());
        m_world.Stage().m_nAreaWidth = 40000;
        m_world.Stage().m_nAreaDepth = 40000;
    }

    // One long thin obstacle across the way from (-1000, -5000) to (-1000, 5000), and optionally a box
    // closed round (10000, 10000).
    void LoadStage(bool enclosure)
    {
        datakit::StageMesh walls;
        datakit::AddStageBox(walls, -5000, -500, 5000, 500);
        if (enclosure)
            datakit::AddStageBox(walls, 9000, 9000, 11000, 11000);
        slgtest::LoadWalls(m_world, m_dir, walls);
        ASSERT_EQ(1, m_world.Stage().BuildPathGraph());
    }

    // Every node's links, checked for their terminator and their room on the way.
    Links Snapshot() const
    {
        Links links;
        for (int i = 0; i < m_world.Stage().m_nPathNodes; ++i)
        {
            const SlgPathNode& node = m_world.Stage().m_pPathNodes[i];
            EXPECT_LT(node.nLinks, m_world.Stage().m_nPathNodes) << i;
            EXPECT_EQ(-1, node.pLinks[node.nLinks]) << i;
            std::vector<std::pair<int, float>> list;
            for (int k = 0; k < node.nLinks; ++k)
                list.emplace_back(node.pLinks[k], node.pLengths[k]);
            links.push_back(list);
        }
        return links;
    }

    // The node standing off a top corner of a box: 2500 along the corner's diagonal, on the ground.
    static Vector3 Off(float x, float z, float sx, float sz)
    {
        const float d = 2500.0f / std::sqrt(2.0f);
        return Vector3(x + sx * d, 0, z + sz * d);
    }

    static void ExpectRoute(const std::vector<Vector3>& expected, const std::vector<Vector3>& route)
    {
        ASSERT_EQ(expected.size(), route.size());
        for (size_t i = 0; i < route.size(); ++i)
        {
            EXPECT_NEAR(expected[i].x, route[i].x, 0.5f) << i;
            EXPECT_EQ(0.0f, route[i].y) << i;
            EXPECT_NEAR(expected[i].z, route[i].z, 0.5f) << i;
        }
    }

    TempDir m_dir;
    const Vector3 m_start{-1000, 0, -5000};
    const Vector3 m_goal{-1000, 0, 5000};
};

TEST_F(SlgPathFindTest, GraphStandsOffTheTopCorners)
{
    LoadStage(false);
    ASSERT_EQ(6, m_world.Stage().m_nPathNodes);
    // Corners in vertex order: south-west, south-east, north-east, north-west.
    const Vector3 expected[4] = {Off(-5000, -500, -1, -1), Off(5000, -500, 1, -1), Off(5000, 500, 1, 1),
                                 Off(-5000, 500, -1, 1)};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(expected[i].x, m_world.Stage().m_pPathNodes[i + 2].position.x, 0.5f);
        EXPECT_EQ(0.0f, m_world.Stage().m_pPathNodes[i + 2].position.y);
        EXPECT_NEAR(expected[i].z, m_world.Stage().m_pPathNodes[i + 2].position.z, 0.5f);
    }
    Links links = Snapshot();
    // Each corner sees its two neighbours round the obstacle, not the corner diagonally across it.
    using L = std::vector<int>;
    for (int i = 2; i < 6; ++i)
    {
        L targets;
        for (const auto& link : links[i])
            targets.push_back(link.first);
        const L expectedTargets[4] = {{3, 5}, {2, 4}, {3, 5}, {2, 4}};
        EXPECT_EQ(expectedTargets[i - 2], targets) << i;
    }
    EXPECT_NEAR(10000.0f + 2 * 1767.77f, links[2][0].second, 1.0f);
    EXPECT_TRUE(links[0].empty());
    EXPECT_TRUE(links[1].empty());
}

TEST_F(SlgPathFindTest, RoutesAroundTheWallAndRepeats)
{
    LoadStage(false);
    CSlgTestObject* unit = Add(0x50);
    ASSERT_NE(nullptr, unit);
    const Links graph = Snapshot();
    const std::vector<Vector3> expected = {Off(-5000, -500, -1, -1), Off(-5000, 500, -1, 1)};
    for (int run = 0; run < 2; ++run)
    {
        unit->m_route.clear();
        ASSERT_EQ(1, m_world.FindPath(m_start, m_goal, unit->GetHandle())) << run;
        ExpectRoute(expected, unit->m_route);
        EXPECT_EQ(graph, Snapshot()) << run;
        EXPECT_EQ(nullptr, m_world.Stage().m_pOpenList);
        EXPECT_EQ(nullptr, m_world.Stage().m_pClosedList);
    }
    // The other way round gives the same corners from the other end.
    ASSERT_EQ(1, m_world.FindPath(m_goal, m_start, unit->GetHandle()));
    ExpectRoute({expected[1], expected[0]}, unit->m_route);
    // From the east side the route takes the east corners.
    ASSERT_EQ(1, m_world.FindPath(Vector3(3000, 0, -2000), Vector3(3000, 0, 2000), unit->GetHandle()));
    ExpectRoute({Off(5000, -500, 1, -1), Off(5000, 500, 1, 1)}, unit->m_route);
    EXPECT_EQ(graph, Snapshot());
}

TEST_F(SlgPathFindTest, LongRouteKeepsItsStartSide)
{
    LoadStage(false);
    CShortRouteObject* unit = CSlgEntity::Create<CShortRouteObject>(&m_world, 0x50);
    ASSERT_NE(nullptr, unit);
    ASSERT_EQ(1, m_world.FindPath(m_start, m_goal, unit->GetHandle()));
    ExpectRoute({Off(-5000, -500, -1, -1)}, unit->m_route);
}

TEST_F(SlgPathFindTest, NoRouteNeededOrPossible)
{
    LoadStage(true);
    CSlgTestObject* unit = Add(0x50);
    ASSERT_NE(nullptr, unit);
    const Links graph = Snapshot();
    const Vector3 stale(1, 2, 3);

    // A clear straight line needs no waypoints, and the old ones are gone.
    unit->m_route.assign(1, stale);
    EXPECT_EQ(0, m_world.FindPath(Vector3(-8000, 0, -5000), Vector3(-8000, 0, 5000), unit->GetHandle()));
    EXPECT_TRUE(unit->m_route.empty());

    // A goal behind a wall, outside the area, or an object without a route refuses at once.
    unit->m_route.assign(1, stale);
    EXPECT_EQ(0, m_world.FindPath(m_start, Vector3(10000, 0, 10000), unit->GetHandle()));
    EXPECT_EQ(0, m_world.FindPath(m_start, Vector3(0, 0, 20001), unit->GetHandle()));
    EXPECT_EQ(1u, unit->m_route.size());
    CBareObject* bare = CSlgEntity::Create<CBareObject>(&m_world, 0x50);
    ASSERT_NE(nullptr, bare);
    EXPECT_EQ(0, m_world.FindPath(m_start, m_goal, bare->GetHandle()));
    EXPECT_EQ(0, m_world.FindPath(m_start, m_goal, SLG_NULL_HANDLE));
    EXPECT_EQ(graph, Snapshot());

    // With the grid, the enclosed goal's cell holds no footprint, so it reaches the search: the start joins
    // the graph, the goal sees no node, and the start's links must go again.
    ASSERT_EQ(1, m_world.Stage().BuildBlockedCells());
    EXPECT_EQ(0, m_world.FindPath(m_start, Vector3(10000, 0, 10000), unit->GetHandle()));
    EXPECT_EQ(graph, Snapshot());
    EXPECT_EQ(0.0f, m_world.Stage().m_pPathNodes[0].position.LengthSq());
    // ... and a start in there fails the same way.
    EXPECT_EQ(0, m_world.FindPath(Vector3(10000, 0, 10000), m_start, unit->GetHandle()));
    EXPECT_EQ(graph, Snapshot());

    // The graph still routes afterwards.
    ASSERT_EQ(1, m_world.FindPath(m_start, m_goal, unit->GetHandle()));
    ExpectRoute({Off(-5000, -500, -1, -1), Off(-5000, 500, -1, 1)}, unit->m_route);

    // A handle kept past its object finds nothing.
    SlgHandle gone = unit->GetHandle();
    delete unit;
    EXPECT_EQ(0, m_world.FindPath(m_start, m_goal, gone));
}

TEST_F(SlgPathFindTest, EveryCornerAboveGroundGetsANode)
{
    // Walls lifted off the ground: all eight corners are above it, and every node sees every other.
    datakit::StageMesh walls;
    datakit::AddStageBox(walls, -5000, -500, 5000, 500, 100.0f, 3000.0f);
    slgtest::LoadWalls(m_world, m_dir, walls);
    ASSERT_EQ(1, m_world.Stage().BuildPathGraph());
    ASSERT_EQ(10, m_world.Stage().m_nPathNodes);
    Links links = Snapshot();
    for (int i = 2; i < 10; ++i)
        EXPECT_EQ(7u, links[i].size()) << i;
    // With the ends joined, every node's list is as full as it gets and still ends within its room.
    ASSERT_EQ(1, m_world.Stage().ConnectPathEnds(m_start, m_goal));
    Snapshot();
    m_world.Stage().ResetPathEnds();
    EXPECT_EQ(links, Snapshot());

    // Building again (or with no walls at all) starts from nothing.
    FreeStageMesh(m_world.Stage().m_walls);
    ASSERT_EQ(1, m_world.Stage().BuildPathGraph());
    EXPECT_EQ(2, m_world.Stage().m_nPathNodes);
    CSlgTestObject* unit = Add(0x50);
    EXPECT_EQ(0, m_world.FindPath(m_start, m_goal, unit->GetHandle()));
}

TEST(SlgPathLists, RemoveAndFind)
{
    SlgPathNode nodes[3] = {};
    nodes[0].pNext = &nodes[1];
    nodes[1].pNext = &nodes[2];
    SlgPathNode* list = &nodes[0];
    EXPECT_EQ(1, CSlgStageGeometry::IsNodeInList(list, &nodes[2]));
    CSlgStageGeometry::RemoveNodeFromList(&list, &nodes[1]);
    EXPECT_EQ(0, CSlgStageGeometry::IsNodeInList(list, &nodes[1]));
    EXPECT_EQ(&nodes[2], nodes[0].pNext);
    CSlgStageGeometry::RemoveNodeFromList(&list, &nodes[0]);
    EXPECT_EQ(&nodes[2], list);
    CSlgStageGeometry::RemoveNodeFromList(&list, &nodes[1]); // not in the list: nothing happens
    EXPECT_EQ(&nodes[2], list);
    EXPECT_EQ(0, CSlgStageGeometry::IsNodeInList(nullptr, &nodes[0]));
}

} // namespace
