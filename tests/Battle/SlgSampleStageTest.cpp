// The sample battle's stage as the world holds it: its footprint, wall and arrival meshes read from the game
// folder, a route found around the station between two test units, all drawn from above through the world's
// render pass, against a golden frame.
#include <gtest/gtest.h>

#include "SlgTestObject.h"

#include "d3d_support.h"

#include "platform/d3dx8math.h"

#include <string>

namespace {

constexpr UINT kW = 256;
constexpr UINT kH = 192;

std::string StageFile(const char* name)
{
    return std::string(GAME_DIR) + "dat/slg/stage/" + name;
}

// Draws what the world knows of the stage, and each unit as a small triangle with its route.
class StageOutline : public CSlgEntity
{
public:
    explicit StageOutline(CSlgWorld* world) : CSlgEntity(world) {}

    void Draw() override
    {
        const CSlgWorld& w = *m_pWorld;
        for (uint32_t f = 0; f < w.m_stageArea.nFaces; f++)
            for (int k = 0; k < 3; k++)
                Push(SLGVB_WORLD_TRIANGLES, w.m_stageArea.pVertices[w.m_stageArea.pFaces[f * 3 + k]],
                     0x80FF4040u);
        Quads(w.m_walls, 0xFF80C0FFu);
        Quads(w.m_arrival, 0xFF40FF80u);
    }

private:
    void Quads(const SlgQuadMesh& mesh, DWORD colour)
    {
        for (uint32_t f = 0; f < mesh.nFaces; f++)
            for (int k = 0; k < 4; k++)
            {
                Push(SLGVB_WORLD_LINES, mesh.pVertices[mesh.pFaces[f * 4 + k]], colour);
                Push(SLGVB_WORLD_LINES, mesh.pVertices[mesh.pFaces[f * 4 + (k + 1) % 4]], colour);
            }
    }

protected:
    void Push(SlgVertexBuffer buffer, const XMath::Vector3& p, DWORD colour)
    {
        SlgVertexArray& vb = m_pWorld->m_vb[buffer];
        ASSERT_LT(vb.nCount, SLG_VERTEX_CAPACITY);
        static_cast<SlgWorldVertex*>(vb.pVertices)[vb.nCount++] = SlgWorldVertex{p.x, p.y, p.z, colour};
    }
};

class RoutedUnit : public CSlgTestObject
{
public:
    RoutedUnit(CSlgWorld* world, XMath::Vector3 at, XMath::Vector3 goal) : CSlgTestObject(world), m_goal(goal)
    {
        m_position = at;
    }

    void Draw() override
    {
        const XMath::Vector3& p = m_position;
        Push(SLGVB_WORLD_TRIANGLES, {p.x - 700, 0, p.z - 600});
        Push(SLGVB_WORLD_TRIANGLES, {p.x, 0, p.z + 800});
        Push(SLGVB_WORLD_TRIANGLES, {p.x + 700, 0, p.z - 600});
        XMath::Vector3 from = p;
        for (const XMath::Vector3& next : m_route)
        {
            Push(SLGVB_WORLD_LINES, from);
            Push(SLGVB_WORLD_LINES, next);
            from = next;
        }
        Push(SLGVB_WORLD_LINES, from);
        Push(SLGVB_WORLD_LINES, m_goal);
    }

private:
    void Push(SlgVertexBuffer buffer, const XMath::Vector3& p)
    {
        SlgVertexArray& vb = m_pWorld->m_vb[buffer];
        static_cast<SlgWorldVertex*>(vb.pVertices)[vb.nCount++] = SlgWorldVertex{p.x, p.y, p.z, 0xFFFFFF40u};
    }
    XMath::Vector3 m_goal;
};

class SlgSampleStageTest : public d3dtest::DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        m_device = MakeDevice(kW, kH, true);
        ASSERT_NE(m_device, nullptr);
        ASSERT_NO_FATAL_FAILURE(LoadBareWorld(m_world));
        m_world.m_pDevice = m_device;
    }
    void TearDown() override
    {
        ReleaseBareWorld(m_world);
        DeviceTest::TearDown();
    }

    CSlgWorld m_world;
};

TEST_F(SlgSampleStageTest, StageMeshesRoutesAndUnitsFromAbove)
{
    m_world.m_nAreaWidth = 48000;
    m_world.m_nAreaDepth = 48000;
    ASSERT_EQ(1, ReadXMesh(StageFile("st01area.x").c_str(), m_world.m_stageArea));
    ASSERT_EQ(1, ReadXMeshQuads(StageFile("st01wall.x").c_str(), m_world.m_walls));
    ASSERT_EQ(1, ReadXMeshQuads(StageFile("st01goal.x").c_str(), m_world.m_arrival));
    m_world.m_arrival.bPresent = 1;
    ASSERT_EQ(1, m_world.BuildBlockedCells());
    ASSERT_EQ(1, m_world.BuildPathGraph());

    // One unit goes round the station, the other round the rocks to the arrival region.
    const XMath::Vector3 starts[2] = {{-9000, 0, -1000}, {-14000, 0, 2000}};
    const XMath::Vector3 goals[2] = {{9000, 0, 1000}, {-11000, 0, 13000}};
    ASSERT_NE(nullptr, CSlgEntity::Create<StageOutline>(&m_world, 0x10));
    for (int i = 0; i < 2; i++)
    {
        RoutedUnit* unit = CSlgEntity::Create<RoutedUnit>(&m_world, 0x48, starts[i], goals[i]);
        ASSERT_NE(nullptr, unit);
        EXPECT_EQ(1, m_world.FindPath(starts[i], goals[i], unit->GetHandle())) << i;
        EXPECT_FALSE(unit->m_route.empty()) << i;
        for (const XMath::Vector3& p : unit->m_route)
            EXPECT_EQ(0, m_world.ClampToArea(p, nullptr, nullptr)) << "a waypoint inside a wall";
    }

    D3DXVECTOR3 eye(0, 60000, 0), at(0, 0, 0), up(0, 0, 1);
    D3DXMatrixLookAtLH(&m_world.m_matView, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&m_world.m_matProjection, 0.85f, float(kW) / float(kH), 100.f, 100000.f);
    m_world.m_matBgProjection = m_world.m_matProjection;
    ASSERT_EQ(1, m_world.CreateStateBlocks());

    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0), D3D_OK);
    EXPECT_EQ(0, m_world.Render());
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    ReadFrame();

    EXPECT_TRUE(d3dtest::MatchesGolden("../../Battle/golden/slg_sample_stage", m_frame, m_frameWidth,
                                       m_frameHeight, 3));
    // The corners of the field and the open ground between the station and the rocks stay clear: no
    // triangle of one shape reaches across to another.
    for (const auto& [x, y] : {std::pair{2, 2}, {253, 2}, {2, 189}, {253, 189}, {200, 60}, {60, 140}})
        EXPECT_TRUE(d3dtest::ColorNear(Pixel(x, y), 0x000000, 2)) << x << "," << y;
}

} // namespace
