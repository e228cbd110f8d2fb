// The world's render pass: its three state blocks, the flush of the immediate-mode buffers (counted on a
// recording device) and a whole frame on the software renderer with a stage model, sky models and the shapes
// of two objects, against a golden image.
#include <gtest/gtest.h>

#include "SlgTestObject.h"

#include "../Orn3DGrp/DeviceFixture.h"
#include "TempDir.h"
#include "TestModels.h"
#include "d3d_support.h"

#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMScene.h"

#include "datakit/IdxWriter.h"
#include "datakit/XWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr float kPi = 3.14159265f;

// Keeps the type and primitive count of each draw from memory.
class CountingDevice : public orntest::RecordingDevice
{
public:
    struct DrawCall
    {
        D3DPRIMITIVETYPE type;
        UINT count;
    };
    HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* vertices,
                                              UINT stride) override
    {
        m_draws.push_back({type, count});
        return RecordingDevice::DrawPrimitiveUP(type, count, vertices, stride);
    }
    std::vector<DrawCall> m_draws;
};

// Detaches the device before the base teardown, because the recording device is a local of each
// test and is already gone by then; otherwise the world's services would still point at it.
class SlgWorldFlushTest : public SlgWorldTest
{
protected:
    void TearDown() override
    {
        m_world.Services().SetDevice(nullptr); // the recording device lives on the test's stack
        SlgWorldTest::TearDown();
    }
    // Reads the buffer's raw vertex memory as V; the caller must pick the vertex type that matches
    // the buffer, as the strip tests do with SlgStripVertex.
    template <class V>
    V* Vertices(SlgVertexBuffer buffer)
    {
        return static_cast<V*>(m_world.m_vb[buffer].pVertices);
    }
};

TEST_F(SlgWorldFlushTest, BufferCountsAreBoundedAndEmptiedByTheRenderPass)
{
    // Render reads the device from the world's services, so the counting device must be set before
    // any case runs.
    CountingDevice device;
    m_world.Services().SetDevice(&device);
    // The recording device refuses state blocks: no block is left half made.
    EXPECT_EQ(m_world.CreateStateBlocks(), 0);
    // ~0u marks an empty state-block slot; all three slots must keep it after the refused
    // creation.
    for (DWORD block : m_world.m_dwStateBlocks)
        EXPECT_EQ(block, ~0u);

    struct Case
    {
        SlgVertexBuffer buffer;
        int count;
        D3DPRIMITIVETYPE type;
        // A strip buffer is drawn twice, one draw per strip pass, so each strip case lists its
        // count twice.
        std::vector<UINT> drawn; // primitive counts of the draws
    };
    // Counts are primitive counts derived from vertex counts. A strip of n vertices gives n - 2
    // triangles (4096 gives 4094, 3 gives 1, 2 gives none). A list gives n / 3 triangles or n / 2
    // lines with the remainder dropped (7 gives 2, 5 gives 2). The 5000-vertex and 100000-vertex
    // cases draw the same as 4096, because the count is clamped to capacity first (4096 / 3 =
    // 1365). A count that yields no primitive, including a negative one, issues no draw at all.
    const Case cases[] = {
        {SLGVB_STRIPS, 4096, D3DPT_TRIANGLESTRIP, {4094, 4094}},
        {SLGVB_STRIPS, 5000, D3DPT_TRIANGLESTRIP, {4094, 4094}}, // above capacity: clamped
        {SLGVB_STRIPS, 3, D3DPT_TRIANGLESTRIP, {1, 1}},
        {SLGVB_STRIPS, 2, D3DPT_TRIANGLESTRIP, {}},
        {SLGVB_WORLD_TRIANGLES, 7, D3DPT_TRIANGLELIST, {2}},
        {SLGVB_WORLD_LINES, 5, D3DPT_LINELIST, {2}},
        {SLGVB_SCREEN_TRIANGLES, 4096, D3DPT_TRIANGLELIST, {1365}},
        {SLGVB_SCREEN_TRIANGLES, 100000, D3DPT_TRIANGLELIST, {1365}},
        {SLGVB_SCREEN_LINES, 1, D3DPT_LINELIST, {}},
        {SLGVB_WORLD_TRIANGLES, -3, D3DPT_TRIANGLELIST, {}},
    };
    // Only one buffer is filled per case. Every other buffer was emptied by the previous Render,
    // so each case's draws come from its own buffer alone.
    for (const Case& c : cases)
    {
        device.m_draws.clear();
        m_world.m_vb[c.buffer].nCount = c.count;
        EXPECT_EQ(m_world.Render(), 0);
        std::vector<UINT> drawn;
        for (const CountingDevice::DrawCall& call : device.m_draws)
        {
            EXPECT_EQ(call.type, c.type);
            drawn.push_back(call.count);
        }
        EXPECT_EQ(drawn, c.drawn) << "buffer " << c.buffer << " count " << c.count;
        // The render pass zeroes the count whether it drew, clamped or skipped the buffer.
        EXPECT_EQ(m_world.m_vb[c.buffer].nCount, 0);
    }
}

TEST_F(SlgWorldFlushTest, TheSecondStripPassIsWhiteAtTheSameAlpha)
{
    CountingDevice device;
    m_world.Services().SetDevice(&device);
    // Writes straight into the world's strip memory, which Render later changes in place.
    SlgStripVertex* strip = Vertices<SlgStripVertex>(SLGVB_STRIPS);
    // Each vertex gets a different colour but the same 0x80 alpha, so the check after Render shows
    // that only the colour channels were replaced.
    for (int i = 0; i < 4; i++)
        strip[i] = SlgStripVertex{float(i), 0.0f, 0.0f, 0x80102030u + DWORD(i), 0.0f, 0.0f};
    m_world.m_vb[SLGVB_STRIPS].nCount = 4;
    m_world.Render();
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(strip[i].diffuse, 0x80FFFFFFu);
    // Four vertices make one two-triangle strip, drawn once per pass.
    EXPECT_EQ(device.m_draws.size(), 2u);
    // Nothing is drawn while the render is skipped or before the world is loaded; the shapes wait.
    m_world.m_vb[SLGVB_STRIPS].nCount = 4;
    // Neither a skipped frame nor an unloaded world draws or empties the buffers. The four
    // vertices are still counted afterwards, so they wait for the next frame that renders.
    m_world.Clock().SkipRender(1);
    m_world.Render();
    m_world.Clock().SkipRender(0);
    m_world.m_bLoaded = 0;
    m_world.Render();
    m_world.m_bLoaded = 1;
    EXPECT_EQ(device.m_draws.size(), 2u);
    EXPECT_EQ(m_world.m_vb[SLGVB_STRIPS].nCount, 4);
}

TEST_F(SlgWorldFlushTest, WithoutADeviceTheObjectsStillDrawAndTheBuffersEmpty)
{
    // Both test objects are drawn by Render even though no device is set.
    CSlgTestObject* a = Add(0x50);
    CSlgTestObject* b = Add(0xA0);
    m_world.m_vb[SLGVB_WORLD_LINES].nCount = 8;
    EXPECT_EQ(m_world.Render(), 0);
    EXPECT_EQ(a->m_nDraws, 1);
    EXPECT_EQ(b->m_nDraws, 1);
    EXPECT_EQ(m_world.m_vb[SLGVB_WORLD_LINES].nCount, 0);
    // With no device, state-block creation fails with 0, and the back-buffer size falls back to
    // 640 x 480.
    EXPECT_EQ(m_world.CreateStateBlocks(), 0);
    float w = 0;
    float h = 0;
    m_world.GetBackBufferSize(w, h);
    EXPECT_EQ(w, 640.0f);
    EXPECT_EQ(h, 480.0f);
}

// Appends one object's shapes to the world's buffers, as the drawing routines do.
class Painter : public CSlgEntity
{
public:
    // The sign of side picks the half of the screen: -1 mirrors every x to the left, and +1 keeps
    // it on the right.
    Painter(CSlgWorld* world, float side) : CSlgEntity(world), m_fSide(side) {}

    // The world triangle, line and strip share depth 50, so one projection places all of an
    // object's shapes.
    void Draw() override
    {
        const float s = m_fSide;
        const DWORD tint = s < 0 ? 0xFFFF4040u : 0xFF40FFFFu;
        // A world triangle and a world line at depth 50.
        Push(SLGVB_WORLD_TRIANGLES, SlgWorldVertex{s * 40.0f, 20.0f, 50.0f, tint});
        Push(SLGVB_WORLD_TRIANGLES, SlgWorldVertex{s * 20.0f, 20.0f, 50.0f, tint});
        Push(SLGVB_WORLD_TRIANGLES, SlgWorldVertex{s * 30.0f, 5.0f, 50.0f, tint});
        Push(SLGVB_WORLD_LINES, SlgWorldVertex{s * 45.0f, -5.0f, 50.0f, 0xFF40FF40u});
        Push(SLGVB_WORLD_LINES, SlgWorldVertex{s * 15.0f, -5.0f, 50.0f, 0xFF40FF40u});
        // A screen triangle near the top corner of its side, in back-buffer pixels.
        const float x = s < 0 ? 8.0f : 104.0f;
        Push(SLGVB_SCREEN_TRIANGLES, SlgScreenVertex{x, 4.0f, 0.0f, 1.0f, 0xFF4040FFu});
        Push(SLGVB_SCREEN_TRIANGLES, SlgScreenVertex{x + 16.0f, 4.0f, 0.0f, 1.0f, 0xFF4040FFu});
        Push(SLGVB_SCREEN_TRIANGLES, SlgScreenVertex{x, 16.0f, 0.0f, 1.0f, 0xFF4040FFu});
        // A strip quad low on its side; a second strip joins on with two repeated vertices.
        SlgVertexArray& vb = m_pWorld->m_vb[SLGVB_STRIPS];
        auto* strip = static_cast<SlgStripVertex*>(vb.pVertices);
        const SlgStripVertex quad[4] = {
            {s * 45.0f, -15.0f, 50.0f, 0xFFC0C000u, 0.0f, 0.0f},
            {s * 45.0f, -35.0f, 50.0f, 0xFFC0C000u, 0.0f, 1.0f},
            {s * 15.0f, -15.0f, 50.0f, 0xFFC0C000u, 1.0f, 0.0f},
            {s * 15.0f, -35.0f, 50.0f, 0xFFC0C000u, 1.0f, 1.0f},
        };
        // Repeating the last old vertex and the first new one bridges the two quads with zero-area
        // triangles. For example, after the first painter's 4 vertices, the second writes v3, q0,
        // then q0..q3, making 10 vertices and 8 triangles. Four of those triangles (v2 v3 v3, v3
        // v3 q0, v3 q0 q0, q0 q0 q1) have no area, so nothing visible joins the two sides.
        if (vb.nCount > 0)
        {
            strip[vb.nCount] = strip[vb.nCount - 1];
            strip[vb.nCount + 1] = quad[0];
            vb.nCount += 2;
        }
        for (const SlgStripVertex& v : quad)
            strip[vb.nCount++] = v;
    }

private:
    // Appends one vertex at the buffer's current count and advances the count; V must match the
    // layout of the buffer named.
    template <class V>
    void Push(SlgVertexBuffer buffer, const V& v)
    {
        SlgVertexArray& vb = m_pWorld->m_vb[buffer];
        static_cast<V*>(vb.pVertices)[vb.nCount++] = v;
    }
    // The sign picks the side and the tint; the magnitude, 1 here, scales every world x.
    float m_fSide;
};

using orntest::SquareX;

using orntest::ModelTable;

// Three points in one place: a model with no size.
std::vector<uint8_t> PointX()
{
    datakit::XMeshData mesh;
    mesh.positions = {{0.f, 0.f, 0.f}, {0.f, 0.f, 0.f}, {0.f, 0.f, 0.f}};
    // The single face spans three identical points, so the mesh loads but its bounding sphere has
    // radius 0.
    mesh.faces = {{0, 1, 2}};
    mesh.normals = {{0.f, 0.f, -1.f}, {0.f, 0.f, -1.f}, {0.f, 0.f, -1.f}};
    mesh.materials.push_back(datakit::XMaterial());
    datakit::XFile x;
    x.objects.push_back(datakit::MakeMesh(mesh, "Point"));
    return datakit::WriteX(x);
}

// A loaded world drawing on a real device with a model manager and a main scene.
class SlgWorldRenderTest : public d3dtest::DeviceTest
{
protected:
    // A 128 x 96 back buffer, whose 4:3 ratio MakeScene passes as the projection's aspect.
    static constexpr UINT kW = 128;
    static constexpr UINT kH = 96;

    void SetUp() override
    {
        DeviceTest::SetUp();
        ASSERT_FALSE(m_dir.Path().empty());
        // The device exists before LoadBareWorld and is handed to the world's services only after
        // the load.
        m_device = MakeDevice(kW, kH, true);
        ASSERT_NE(m_device, nullptr);
        ASSERT_NO_FATAL_FAILURE(LoadBareWorld(m_world));
        m_world.Services().SetDevice(m_device);
    }
    // The world is released first, while the device still exists, because its release deletes the
    // state blocks on that device. The scene goes before the manager it was built from. The
    // device's stream, index and texture bindings are cleared before the manager is reset, so the
    // device holds no pointer into resources the manager frees.
    void TearDown() override
    {
        ReleaseBareWorld(m_world);
        m_scene.reset();
        if (m_device)
        {
            m_device->SetStreamSource(0, nullptr, 0);
            m_device->SetIndices(nullptr, 0);
            m_device->SetTexture(0, nullptr);
        }
        m_mgr.reset();
        DeviceTest::TearDown();
    }

    // The world copies the scene's projection into both of its projections, so world shapes and
    // scene models project alike. The identity view puts the eye at the origin looking along +z,
    // which is where the stage and the painters' shapes sit.
    void MakeScene()
    {
        m_mgr = std::make_unique<CMObjMgr>();
        ASSERT_EQ(m_mgr->Init(m_device), 0);
        m_scene = std::make_unique<CMScene>(*m_mgr);
        m_scene->SetProjection(kPi / 2.f, float(kW) / float(kH), 1.f, 1000.f);
        m_scene->SetView(XMath::Matrix());
        m_world.Services().SetObjMgr(m_mgr.get());
        m_world.Services().SetScene(m_scene.get());
        m_world.m_matProjection = m_scene->GetProjection();
        m_world.m_matBgProjection = m_scene->GetProjection();
        m_world.Input().m_matView = XMath::Matrix();
    }

    // Writes the bytes into the temp folder and opens the model by that path. A null handle fails
    // the test but is still returned, so the caller goes on.
    Handle<tagModel> Open(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const Handle<tagModel> h = m_mgr->OpenMObj(m_dir.Write(name, bytes).c_str());
        EXPECT_FALSE(h.IsNull()) << name;
        return h;
    }

    // A 4 x 4 texture of one colour.
    IDirect3DTexture8* Texture(DWORD argb)
    {
        IDirect3DTexture8* texture = nullptr;
        EXPECT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
        if (!texture)
            return nullptr;
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        // Rows are stepped by the locked pitch, not by 16 bytes, because a locked row may be
        // padded.
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++)
                reinterpret_cast<DWORD*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = argb;
        texture->UnlockRect(0);
        return texture;
    }

    DWORD RenderState(D3DRENDERSTATETYPE state)
    {
        // A sentinel start value, so a Get that fails cannot pass for a real zero.
        DWORD value = 0xDEADBEEF;
        m_device->GetRenderState(state, &value);
        return value;
    }

    // Clears colour to opaque black and depth to 1, then runs both world passes inside one scene.
    // ReadFrame captures the result into m_frame for the pixel checks.
    void DrawFrame()
    {
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0),
                  D3D_OK);
        EXPECT_EQ(m_world.Render(), 0);
        m_world.RenderAfter2D();
        ASSERT_EQ(m_device->EndScene(), D3D_OK);
        ReadFrame();
    }

    TempDir m_dir{"slgrender"};
    CSlgWorld m_world;
    std::unique_ptr<CMObjMgr> m_mgr;
    std::unique_ptr<CMScene> m_scene;
};

TEST_F(SlgWorldRenderTest, StateBlocksAreRecordedAppliedAndDeleted)
{
    // On a real device creation succeeds with 1 and fills all three slots with distinct handles.
    ASSERT_EQ(m_world.CreateStateBlocks(), 1);
    const DWORD a = m_world.m_dwStateBlocks[0];
    const DWORD b = m_world.m_dwStateBlocks[1];
    const DWORD c = m_world.m_dwStateBlocks[2];
    EXPECT_NE(a, ~0u);
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);

    // Recording changed nothing on the device; applying sets the whole block.
    m_device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    m_device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    ASSERT_EQ(m_device->ApplyStateBlock(a), D3D_OK);
    // Block a: depth test on without depth writes, additive blending by source alpha, no culling,
    // solid fill, no lighting, and the last pixel drawn.
    EXPECT_EQ(RenderState(D3DRS_ZENABLE), DWORD(D3DZB_TRUE));
    EXPECT_EQ(RenderState(D3DRS_ZWRITEENABLE), DWORD(FALSE));
    EXPECT_EQ(RenderState(D3DRS_ALPHABLENDENABLE), DWORD(TRUE));
    EXPECT_EQ(RenderState(D3DRS_SRCBLEND), DWORD(D3DBLEND_SRCALPHA));
    EXPECT_EQ(RenderState(D3DRS_DESTBLEND), DWORD(D3DBLEND_ONE));
    EXPECT_EQ(RenderState(D3DRS_CULLMODE), DWORD(D3DCULL_NONE));
    EXPECT_EQ(RenderState(D3DRS_FILLMODE), DWORD(D3DFILL_SOLID));
    EXPECT_EQ(RenderState(D3DRS_LIGHTING), DWORD(FALSE));
    EXPECT_EQ(RenderState(D3DRS_LASTPIXEL), DWORD(TRUE));
    DWORD stage = 0;
    m_device->GetTextureStageState(0, D3DTSS_ALPHAARG2, &stage);
    EXPECT_EQ(stage, DWORD(D3DTA_CURRENT));

    // Applying b leaves wireframe fill; RenderAfter2D then restores solid fill and turns the depth
    // test and the last pixel off.
    ASSERT_EQ(m_device->ApplyStateBlock(b), D3D_OK);
    EXPECT_EQ(RenderState(D3DRS_FILLMODE), DWORD(D3DFILL_WIREFRAME));
    m_world.RenderAfter2D();
    EXPECT_EQ(RenderState(D3DRS_ZENABLE), DWORD(D3DZB_FALSE));
    EXPECT_EQ(RenderState(D3DRS_LASTPIXEL), DWORD(FALSE));
    EXPECT_EQ(RenderState(D3DRS_FILLMODE), DWORD(D3DFILL_SOLID));

    // Made again, the old blocks go first.
    ASSERT_EQ(m_world.CreateStateBlocks(), 1);
    // Recreating the blocks deleted block a, so the device now rejects its handle.
    EXPECT_EQ(m_device->ApplyStateBlock(a), D3DERR_INVALIDCALL);
    const DWORD again = m_world.m_dwStateBlocks[0];
    m_world.DeleteStateBlocks();
    for (DWORD block : m_world.m_dwStateBlocks)
        EXPECT_EQ(block, ~0u);
    EXPECT_EQ(m_device->ApplyStateBlock(again), D3DERR_INVALIDCALL);
    // A second delete with every slot at ~0u must do nothing.
    m_world.DeleteStateBlocks(); // nothing left to delete

    // The world's release deletes them too.
    ASSERT_EQ(m_world.CreateStateBlocks(), 1);
    const DWORD last = m_world.m_dwStateBlocks[2];
    // Release also deletes the blocks, so the device rejects the last one afterwards.
    m_world.Release(0);
    EXPECT_EQ(m_world.m_dwStateBlocks[2], ~0u);
    EXPECT_EQ(m_device->ApplyStateBlock(last), D3DERR_INVALIDCALL);
}

TEST_F(SlgWorldRenderTest, TransformsAndSizeComeFromTheDevice)
{
    float w = 0;
    float h = 0;
    m_world.GetBackBufferSize(w, h);
    EXPECT_EQ(w, float(kW));
    EXPECT_EQ(h, float(kH));
    const D3DMATRIX projection = d3dtest::PerspectiveLH(1.0f, 1.5f, 2.0f, 500.0f);
    const D3DMATRIX view = d3dtest::Translation(1.0f, 2.0f, 3.0f);
    m_device->SetTransform(D3DTS_PROJECTION, &projection);
    m_device->SetTransform(D3DTS_VIEW, &view);
    XMath::Matrix out;
    EXPECT_TRUE(m_world.GetProjectionTransform(out));
    EXPECT_FLOAT_EQ(out._11, projection._11);
    EXPECT_FLOAT_EQ(out._43, projection._43);
    EXPECT_TRUE(m_world.GetViewTransform(out));
    // The view's y translation of 2.0 sits in _42, which shows the matrix was read back from the
    // device as set.
    EXPECT_FLOAT_EQ(out._42, 2.0f);
}

TEST_F(SlgWorldRenderTest, SkyModelsScaleToTheSkyRadiusAndOneWithoutSizeIsSkipped)
{
    MakeScene();
    m_world.m_hSky[0] = Open("point.x", PointX());
    m_world.m_hSky[1] = Open("sky.x", SquareX(2.f, {0.f, 0.f, 1.f}));
    m_world.m_bSkyShown[0] = m_world.m_bSkyShown[1] = 1;
    XMath::Sphere sphere;
    ASSERT_EQ(m_mgr->GetBoundarySphere(m_world.m_hSky[0], sphere), 0);
    ASSERT_EQ(sphere.radius, 0.f);
    ASSERT_EQ(m_mgr->GetBoundarySphere(m_world.m_hSky[1], sphere), 0);
    const float radius = sphere.radius;
    ASSERT_GT(radius, 0.f);

    // The frame's sky pass sets each shown sky model's world matrix.
    DrawFrame();
    XMath::Matrix world;
    ASSERT_EQ(m_mgr->GetWorldMatrix(m_world.m_hSky[1], world), 0);
    // The sky is scaled so its bounding radius reaches 1800. For example, a radius of 2 would give
    // a scale of 900 on the diagonal.
    EXPECT_NEAR(world._11, 1800.f / radius, 1e-2f);
    EXPECT_NEAR(world._33, 1800.f / radius, 1e-2f);
    // Scaling the zero-radius model would divide 1800 by 0; every entry staying finite shows it
    // was skipped.
    ASSERT_EQ(m_mgr->GetWorldMatrix(m_world.m_hSky[0], world), 0);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_TRUE(std::isfinite(world.m[r][c])) << r << c;
}

TEST_F(SlgWorldRenderTest, StageAndObjectShapesMatchTheGoldenFrame)
{
    MakeScene();
    // The stage colour (0.2, 0.3, 0.6) times 255 rounds to 0x33, 0x4D and 0x99, which is the
    // 0x334D99 checked below.
    m_dir.Write("stage.x", SquareX(60.f, {0.2f, 0.3f, 0.6f}));
    const std::string table = ModelTable("stage.x");
    m_world.m_hStageModel = Open("stage.tbl", std::vector<uint8_t>(table.begin(), table.end()));
    XMath::Matrix at;
    // Placing the stage at z = 100 puts it behind the painters' shapes at depth 50, in front of
    // the identity-view eye.
    at._43 = 100.f;
    ASSERT_EQ(m_mgr->SetWorldMatrix(m_world.m_hStageModel, at), 0);
    ASSERT_EQ(m_mgr->Update(m_world.m_hStageModel), 0);
    ASSERT_EQ(m_scene->AddObj(m_world.m_hStageModel, FALSE, 0.f, 0.f, 0.f), 0);
    m_scene->Update();
    m_world.m_pStripTextures[0] = Texture(0xFFFFFFFF);
    // The second strip texture has 0x40 alpha, unlike the opaque first one.
    m_world.m_pStripTextures[1] = Texture(0x40FFFFFF);
    ASSERT_NE(CSlgEntity::Create<Painter>(&m_world, 0x50, -1.f), nullptr);
    ASSERT_NE(CSlgEntity::Create<Painter>(&m_world, 0xA0, 1.f), nullptr);
    ASSERT_EQ(m_world.CreateStateBlocks(), 1);

    DrawFrame();
    // The golden helper's folder is the platform's; this frame lives beside these tests.
    EXPECT_TRUE(d3dtest::MatchesGolden("../../Battle/golden/slg_world_render", m_frame, m_frameWidth,
                                       m_frameHeight, 3));
    // Outside the stage square and between the shapes of the two objects the frame stays clear: no
    // triangle joins one object's shapes to the other's.
    for (const auto& [x, y] : {std::pair{1, 1}, {64, 2}, {64, 93}, {1, 94}, {126, 94}})
        EXPECT_TRUE(d3dtest::ColorNear(Pixel(x, y), 0x000000, 2)) << x << "," << y;
    // The stage square shows between the strips and under nothing else.
    EXPECT_TRUE(d3dtest::ColorNear(Pixel(64, 75), 0x334D99, 8));
    EXPECT_TRUE(d3dtest::ColorNear(Pixel(64, 48), 0x334D99, 8));
    // The frame's render pass leaves every immediate-mode buffer empty.
    for (const SlgVertexArray& vb : m_world.m_vb)
        EXPECT_EQ(vb.nCount, 0);
}

} // namespace
