// The map grid: its fade on the smoothed frame time, the grid lines it appends to the world's line buffer,
// the stage shapes it draws through the device (recorded, with bad indices in the stage data) and a whole
// frame on the software renderer against a golden image.
#include "battle/interface/SlgMapGrid.h"

#include "SlgTestObject.h"

#include "../Orn3DGrp/DeviceFixture.h"
#include "d3d_support.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

// Keeps every user-memory draw: its primitive type and count, and its vertices as drawn.
class ShapeDevice : public orntest::RecordingDevice
{
public:
    struct Shape
    {
        D3DPRIMITIVETYPE type;
        UINT count;
        std::vector<SlgWorldVertex> vertices; // indexed draws: resolved through the indices
    };
    HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* vertices,
                                              UINT stride) override
    {
        EXPECT_EQ(stride, sizeof(SlgWorldVertex));
        const UINT n = type == D3DPT_LINELIST ? count * 2 : count * 3;
        const auto* v = static_cast<const SlgWorldVertex*>(vertices);
        m_shapes.push_back({type, count, std::vector<SlgWorldVertex>(v, v + n)});
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT, UINT vertexCount,
                                                     UINT count, const void* indices, D3DFORMAT format,
                                                     const void* vertices, UINT stride) override
    {
        EXPECT_EQ(format, D3DFMT_INDEX16);
        EXPECT_EQ(stride, sizeof(SlgWorldVertex));
        const auto* idx = static_cast<const uint16_t*>(indices);
        const auto* v = static_cast<const SlgWorldVertex*>(vertices);
        Shape shape{type, count, {}};
        for (UINT i = 0; i < count * 3; i++)
        {
            EXPECT_LT(idx[i], vertexCount);
            shape.vertices.push_back(v[idx[i]]);
        }
        m_shapes.push_back(shape);
        return D3D_OK;
    }
    std::vector<Shape> m_shapes;
};

template <class T>
T* PoolArray(std::initializer_list<T> values)
{
    T* out = static_cast<T*>(PoolAlloc(sizeof(T) * values.size()));
    size_t i = 0;
    for (const T& v : values)
        out[i++] = v;
    return out;
}

// A stage of the given area with blocked-area triangles, obstacle quads and zone quads; the last face of
// each list names a point that does not exist.
void GiveStage(CSlgWorld& w, uint32_t width, uint32_t depth, uint32_t cell)
{
    w.Stage().m_nAreaWidth = width;
    w.Stage().m_nAreaDepth = depth;
    w.m_nCellSize = cell;
    using V = XMath::Vector3;
    w.Stage().m_stageArea.pVertices =
        PoolArray<V>({V(-1400, 50, -400), V(-600, 50, -400), V(-1000, 50, 400), V(0, 0, 0)});
    w.Stage().m_stageArea.nVertices = 4;
    w.Stage().m_stageArea.pFaces = PoolArray<uint16_t>({0, 1, 2, 1, 2, 3, 0, 1, 7});
    w.Stage().m_stageArea.nFaces = 3;
    w.Stage().m_walls.pVertices =
        PoolArray<V>({V(200, 0, -300), V(700, 0, -300), V(700, 0, 300), V(200, 0, 300)});
    w.Stage().m_walls.nVertices = 4;
    w.Stage().m_walls.pFaces = PoolArray<uint16_t>({0, 1, 2, 3, 0, 1, 2, 4});
    w.Stage().m_walls.nFaces = 2;
    w.Stage().m_arrival.pVertices =
        PoolArray<V>({V(900, 0, -200), V(1300, 0, -200), V(1300, 0, 200), V(900, 0, 200)});
    w.Stage().m_arrival.nVertices = 4;
    w.Stage().m_arrival.pFaces = PoolArray<uint16_t>({0, 1, 2, 3, 9, 1, 2, 3});
    w.Stage().m_arrival.nFaces = 2;
    w.Stage().m_arrival.bPresent = 1;
}

class SlgMapGridTest : public SlgWorldTest
{
protected:
    void TearDown() override
    {
        m_world.Services().SetDevice(nullptr); // the recording device lives on the test's stack
        SlgWorldTest::TearDown();
    }
    CSlgMapGrid* MakeGrid()
    {
        SlgObjectDesc desc;
        CSlgMapGrid* grid = CSlgObject::Create<CSlgMapGrid>(&m_world, SLGTYPE_MAPGRID, desc);
        EXPECT_NE(grid, nullptr);
        if (grid)
            m_world.m_hud.hMapGrid = grid->GetHandle();
        return grid;
    }
    // The grid at a settled factor.
    CSlgMapGrid* SettledGrid(float factor)
    {
        CSlgMapGrid* grid = MakeGrid();
        if (grid)
            grid->m_fFade = factor;
        return grid;
    }
    const SlgWorldVertex* Lines() const
    {
        return static_cast<const SlgWorldVertex*>(m_world.m_vb[SLGVB_WORLD_LINES].pVertices);
    }
};

TEST_F(SlgMapGridTest, FadesOnTheSmoothedTimeAndPublishesItsFactor)
{
    CSlgMapGrid* grid = MakeGrid();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->IsShown(), 0);
    EXPECT_EQ(grid->IsMarkedToReturn(), 1);
    EXPECT_EQ(m_world.LookupFace<ISlgMapGrid>(m_world.m_hud.hMapGrid), grid);

    // The step given is ignored: the smoothed frame time drives the fade.
    m_world.Clock().SetSmoothElapsed(0.25f);
    grid->FadeTo(1, 1.0f);
    std::vector<float> seen;
    for (int i = 0; i < 5; i++)
    {
        grid->Update(0.0f);
        seen.push_back(m_world.m_fMapGridFade);
    }
    EXPECT_EQ(seen, (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f, 1.0f}));
    EXPECT_EQ(grid->IsShown(), 1);

    grid->FadeTo(0, 0.5f);
    grid->Update(0.0f);
    EXPECT_FLOAT_EQ(m_world.m_fMapGridFade, 0.5f);
    grid->Update(0.0f);
    EXPECT_EQ(m_world.m_fMapGridFade, 0.0f);

    // A fade of no length jumps to its end at the first update.
    for (int shown : {1, 0})
    {
        grid->FadeTo(shown, 0.0f);
        grid->Update(0.016f);
        EXPECT_EQ(grid->m_fFade, shown ? 1.0f : 0.0f);
        EXPECT_EQ(m_world.m_fMapGridFade, grid->m_fFade);
    }
    // It never expires, and the world's toggles drive it through its face.
    for (int i = 0; i < 100; i++)
        grid->Update(1.0f);
    EXPECT_EQ(grid->IsAlive(), 1);
    m_world.ToggleMapGrid();
    EXPECT_EQ(grid->IsShown(), 1);
    EXPECT_EQ(grid->IsMarkedToReturn(), 1);
}

TEST_F(SlgMapGridTest, GridLinesRampTowardTheMiddle)
{
    GiveStage(m_world, 3000, 1000, 500);
    CSlgMapGrid* grid = SettledGrid(1.0f);
    ASSERT_NE(grid, nullptr);
    grid->Draw();
    // 7 lines of constant x and 3 of constant z.
    ASSERT_EQ(m_world.m_vb[SLGVB_WORLD_LINES].nCount, 20);
    const SlgWorldVertex* v = Lines();
    const int alphas[7] = {19, 50, 81, 112, 112, 81, 50};
    for (int k = 0; k < 7; k++)
    {
        const SlgWorldVertex& a = v[2 * k];
        const SlgWorldVertex& b = v[2 * k + 1];
        EXPECT_EQ(a.diffuse >> 24, DWORD(alphas[k])) << "line " << k;
        EXPECT_EQ(a.diffuse & 0xFFFFFF, k == 0 ? 0x00C000u : 0x006000u) << "line " << k;
        EXPECT_EQ(b.diffuse, a.diffuse);
        EXPECT_EQ(a.x, -1500.0f + 500.0f * k);
        EXPECT_EQ(b.x, a.x);
        EXPECT_EQ(a.z, -500.0f);
        EXPECT_EQ(b.z, 500.0f);
        EXPECT_EQ(a.y, 0.0f);
    }
    for (int k = 0; k < 3; k++)
    {
        const SlgWorldVertex& a = v[14 + 2 * k];
        EXPECT_EQ(a.z, -500.0f + 500.0f * k);
        EXPECT_EQ(a.x, 1500.0f);
        EXPECT_EQ(v[15 + 2 * k].x, -1500.0f);
    }
    // The factor scales the ramp: half strength, alpha from (int)(0.5 x 128).
    m_world.m_vb[SLGVB_WORLD_LINES].nCount = 0;
    grid->m_fFade = 0.5f;
    grid->Draw();
    EXPECT_EQ(v[6].diffuse >> 24, DWORD(56)); // (3/7 x 1.7 + 0.15) x 64
    EXPECT_EQ(CSlgMapGrid::GridLineColour(8, 40, 1.0f) & 0xFF00, 0xC000u);
}

TEST_F(SlgMapGridTest, NothingIsDrawnWithoutStrengthOrCell)
{
    ShapeDevice device;
    m_world.Services().SetDevice(&device);
    GiveStage(m_world, 3000, 1000, 500);
    CSlgMapGrid* grid = SettledGrid(0.0f);
    ASSERT_NE(grid, nullptr);
    grid->Draw();
    grid->m_fFade = 0.0001f;
    grid->Draw();
    EXPECT_EQ(m_world.m_vb[SLGVB_WORLD_LINES].nCount, 0);
    EXPECT_TRUE(device.m_shapes.empty());

    // A cell size of 0 makes no grid, but the stage shapes still show.
    m_world.m_nCellSize = 0;
    grid->m_fFade = 1.0f;
    grid->Draw();
    EXPECT_EQ(m_world.m_vb[SLGVB_WORLD_LINES].nCount, 0);
    EXPECT_EQ(device.m_shapes.size(), 4u);
}

TEST_F(SlgMapGridTest, AFullLineBufferDropsGridLinesButNotTheStageShapes)
{
    ShapeDevice device;
    m_world.Services().SetDevice(&device);
    GiveStage(m_world, 3000, 1000, 500);
    CSlgMapGrid* grid = SettledGrid(1.0f);
    ASSERT_NE(grid, nullptr);
    m_world.m_vb[SLGVB_WORLD_LINES].nCount = 4089;
    grid->Draw();
    // One line still fits at 4089; then the frame's remaining lines are dropped.
    EXPECT_EQ(m_world.m_vb[SLGVB_WORLD_LINES].nCount, 4091);
    EXPECT_EQ(Lines()[4089].x, -1500.0f);
    ASSERT_EQ(device.m_shapes.size(), 4u);
    EXPECT_EQ(device.m_shapes[0].type, D3DPT_TRIANGLELIST);
    EXPECT_EQ(device.m_shapes[1].type, D3DPT_LINELIST);

    // A buffer already beyond the limit takes nothing.
    device.m_shapes.clear();
    m_world.m_vb[SLGVB_WORLD_LINES].nCount = 4095;
    grid->Draw();
    EXPECT_EQ(m_world.m_vb[SLGVB_WORLD_LINES].nCount, 4095);
    EXPECT_EQ(device.m_shapes.size(), 4u);
    m_world.m_vb[SLGVB_WORLD_LINES].nCount = 0;
}

TEST_F(SlgMapGridTest, StageShapesSkipFacesThatNameMissingPoints)
{
    ShapeDevice device;
    m_world.Services().SetDevice(&device);
    GiveStage(m_world, 3000, 1000, 500);
    CSlgMapGrid* grid = SettledGrid(1.0f);
    ASSERT_NE(grid, nullptr);
    for (int frame = 0; frame < 2; frame++)
    {
        device.m_shapes.clear();
        grid->Draw();
        ASSERT_EQ(device.m_shapes.size(), 4u);
        // Blocked area: two of three triangles, flat on the ground, faint green.
        const ShapeDevice::Shape& area = device.m_shapes[0];
        EXPECT_EQ(area.type, D3DPT_TRIANGLELIST);
        EXPECT_EQ(area.count, 2u);
        for (const SlgWorldVertex& v : area.vertices)
        {
            EXPECT_EQ(v.y, 0.0f);
            EXPECT_EQ(v.diffuse, 0x4800A000u);
        }
        EXPECT_EQ(area.vertices[2].x, -1000.0f);
        // Obstacle outline: one quad, four edges closing on corner 0.
        const ShapeDevice::Shape& walls = device.m_shapes[1];
        EXPECT_EQ(walls.type, D3DPT_LINELIST);
        EXPECT_EQ(walls.count, 4u);
        EXPECT_EQ(walls.vertices[0].diffuse, 0x48FFFF00u);
        EXPECT_EQ(walls.vertices[7].x, 200.0f);
        EXPECT_EQ(walls.vertices[7].z, -300.0f);
        // Zone: one quad filled as two triangles, then outlined.
        const ShapeDevice::Shape& fill = device.m_shapes[2];
        EXPECT_EQ(fill.type, D3DPT_TRIANGLELIST);
        EXPECT_EQ(fill.count, 2u);
        EXPECT_EQ(fill.vertices[0].diffuse, 0x1800A0FFu);
        EXPECT_EQ(device.m_shapes[3].count, 4u);
        EXPECT_EQ(device.m_shapes[3].vertices[0].diffuse, 0x4800A0FFu);
    }
    // Without its presence flag the zone is not drawn.
    m_world.Stage().m_arrival.bPresent = 0;
    device.m_shapes.clear();
    grid->Draw();
    EXPECT_EQ(device.m_shapes.size(), 2u);
    m_world.m_vb[SLGVB_WORLD_LINES].nCount = 0;
}

// The grid and the stage shapes of a whole world frame, seen from above.
class SlgMapGridRenderTest : public d3dtest::DeviceTest
{
protected:
    static constexpr UINT kW = 128;
    static constexpr UINT kH = 96;

    void SetUp() override
    {
        DeviceTest::SetUp();
        m_device = MakeDevice(kW, kH, true);
        ASSERT_NE(m_device, nullptr);
        ASSERT_NO_FATAL_FAILURE(LoadBareWorld(m_world));
        m_world.Services().SetDevice(m_device);
    }
    void TearDown() override
    {
        ReleaseBareWorld(m_world);
        DeviceTest::TearDown();
    }

    CSlgWorld m_world;
};

TEST_F(SlgMapGridRenderTest, GridAndStageFromAbove)
{
    GiveStage(m_world, 3000, 2000, 250);
    SlgObjectDesc desc;
    CSlgMapGrid* grid = CSlgObject::Create<CSlgMapGrid>(&m_world, SLGTYPE_MAPGRID, desc);
    ASSERT_NE(grid, nullptr);
    m_world.Clock().SetSmoothElapsed(0.016f);
    grid->FadeTo(1, 0.0f);
    grid->Update(0.016f);

    const D3DXVECTOR3 eye(0.0f, 4000.0f, 0.0f), at(0.0f, 0.0f, 0.0f), up(0.0f, 0.0f, 1.0f);
    D3DXMatrixLookAtLH(&m_world.Input().m_matView, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&m_world.m_matProjection, 3.14159265f / 3.0f, float(kW) / float(kH), 10.0f,
                               10000.0f);
    m_world.m_matBgProjection = m_world.m_matProjection;
    ASSERT_EQ(m_world.CreateStateBlocks(), 1);

    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0), D3D_OK);
    EXPECT_EQ(m_world.Render(), 0);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    ReadFrame();
    EXPECT_TRUE(d3dtest::MatchesGolden("../../Interface/golden/slg_map_grid", m_frame, m_frameWidth,
                                       m_frameHeight, 3));
    // Beyond the area the frame stays black.
    EXPECT_TRUE(d3dtest::ColorNear(Pixel(0, 0), 0x000000, 2));
}

} // namespace
