// The scene on a real device: culling against the view volume, levels of detail, distance fade, the two
// queues and the order in which Render draws them, read back from the frame.
#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMScene.h"

#include "TempDir.h"
#include "TestModels.h"
#include "d3d_support.h"
#include "datakit/IdxWriter.h"
#include "datakit/XWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kNear = 10.f;
constexpr float kFar = 30000.f;

using orntest::SquareX;

// A model table over the level files, with the blend mode and optional switch sizes {in, out} per boundary.
std::string ModelTable(int mode, const std::vector<std::string>& levels,
                       const std::vector<std::pair<std::string, std::string>>& switches = {})
{
    datakit::IdxTable table;
    table.Section("MeshModel");
    datakit::IdxSection& description = table.Section("Description");
    description.lines = {{"Mode", std::to_string(mode)},
                         {"Light", "1"},
                         {"Specular", "0"},
                         {"Gouraud", "1"},
                         {"Cull", "1"},
                         {"Overwrite", "0"}};
    datakit::IdxSection& meshes = table.Section("Mesh");
    meshes.lines.push_back({"Num", std::to_string(levels.size())});
    for (size_t i = 0; i < levels.size(); ++i)
        meshes.lines.push_back({"#" + std::to_string(i), levels[i]});
    if (!switches.empty())
    {
        datakit::IdxSection& lod = table.Section("LOD");
        for (size_t i = 0; i < switches.size(); ++i)
        {
            lod.lines.push_back({"#" + std::to_string(i), switches[i].first});
            lod.lines.push_back({"#" + std::to_string(100 + i), switches[i].second});
        }
    }
    return datakit::WriteIdxText(table);
}

XMath::Matrix At(float x, float y, float z)
{
    XMath::Matrix m;
    m._41 = x;
    m._42 = y;
    m._43 = z;
    return m;
}

std::vector<Handle<tagModel>> Handles(const std::vector<CMScene::QueueEntry>& list)
{
    std::vector<Handle<tagModel>> handles;
    for (const CMScene::QueueEntry& entry : list)
        handles.push_back(entry.handle);
    return handles;
}

class SceneTest : public d3dtest::DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        ASSERT_FALSE(m_dir.Path().empty());
        m_device = MakeDevice(kWidth, kHeight, true);
        ASSERT_NE(m_device, nullptr);
        m_mgr = std::make_unique<CMObjMgr>();
        ASSERT_EQ(m_mgr->Init(m_device), 0);
        m_scene = std::make_unique<CMScene>(*m_mgr);
        m_scene->SetProjection(kPi / 2.f, 1.f, kNear, kFar);
        m_scene->SetView(XMath::Matrix());

        m_dir.Write("white.x", SquareX(1.f, {1.f, 1.f, 1.f}));
        m_dir.Write("red.x", SquareX(1000.f, {1.f, 0.f, 0.f}));
        m_dir.Write("green.x", SquareX(1000.f, {0.f, 1.f, 0.f}));
        m_dir.Write("blue.x", SquareX(1000.f, {0.f, 0.f, 1.f}));
    }

    void TearDown() override
    {
        m_scene.reset();
        if (m_device)
        {
            // The last mesh drawn is still bound and holds the device through its buffers.
            m_device->SetStreamSource(0, nullptr, 0);
            m_device->SetIndices(nullptr, 0);
            m_device->SetTexture(0, nullptr);
        }
        m_mgr.reset(); // drops the manager's device reference before the device goes
        DeviceTest::TearDown();
    }

    Handle<tagModel> OpenTable(const std::string& name, const std::string& text)
    {
        WriteText(m_dir.File(name), text);
        const Handle<tagModel> h = m_mgr->OpenMObj(m_dir.File(name).c_str());
        EXPECT_FALSE(h.IsNull()) << name;
        return h;
    }

    // A square of half-size 1 (sphere radius sqrt 2), opaque unless faded.
    Handle<tagModel> OpenSmall() { return OpenTable("small.tbl", ModelTable(0, {"white.x"})); }

    void Place(Handle<tagModel> h, float x, float y, float z)
    {
        ASSERT_EQ(m_mgr->SetWorldMatrix(h, At(x, y, z)), 0);
        ASSERT_EQ(m_mgr->Update(h), 0);
    }

    float Radius(Handle<tagModel> h)
    {
        XMath::Sphere sphere;
        EXPECT_EQ(m_mgr->GetBoundarySphere(h, sphere), 0);
        return sphere.radius;
    }

    float FogAlpha(Handle<tagModel> h)
    {
        CMObj* obj = nullptr;
        EXPECT_EQ(m_mgr->GetMObjPtr(h, &obj), 0);
        return obj ? obj->GetAlpha() : -1.f;
    }

    TempDir m_dir{"orn3dscene"};
    std::unique_ptr<CMObjMgr> m_mgr;
    std::unique_ptr<CMScene> m_scene;
};

TEST_F(SceneTest, ProjectionIsTheLeftHandedPerspectiveAndTheSidesFaceOut)
{
    m_scene->SetProjection(1.1f, 4.f / 3.f, 5.f, 1000.f);
    D3DXMATRIX expected;
    D3DXMatrixPerspectiveFovLH(&expected, 1.1f, 4.f / 3.f, 5.f, 1000.f);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(m_scene->GetProjection().m[r][c], expected.m[r][c], 1e-4f) << r << c;
    EXPECT_EQ(m_scene->GetNearClip(), 5.f);
    EXPECT_EQ(m_scene->GetFarClip(), 1000.f);

    // A point just outside each side, pushed a little along the side's outward normal, is in front of it.
    const CFrustum& frustum = m_scene->GetFrustum();
    const float t = std::tan(0.55f);
    const D3DXVECTOR3 outside[4] = {{-t * 4.f / 3.f * 100.f - 1.f, 0.f, 100.f},
                                    {t * 4.f / 3.f * 100.f + 1.f, 0.f, 100.f},
                                    {0.f, t * 100.f + 1.f, 100.f},
                                    {0.f, -t * 100.f - 1.f, 100.f}};
    for (int side = 0; side < 4; ++side)
    {
        const D3DXPLANE& plane = frustum.GetPlane(static_cast<CFrustum::Side>(side));
        EXPECT_NEAR(plane.a * plane.a + plane.b * plane.b + plane.c * plane.c, 1.f, 1e-5f);
        EXPECT_EQ(plane.d, 0.f);
        EXPECT_GT(D3DXPlaneDotCoord(&plane, &outside[side]), 0.f) << side;
        const D3DXVECTOR3 ahead(0.f, 0.f, 100.f);
        EXPECT_LT(D3DXPlaneDotCoord(&plane, &ahead), 0.f) << side;
    }
}

TEST_F(SceneTest, CullsSpheresOutsideTheVolume)
{
    const Handle<tagModel> h = OpenSmall();
    const float r = Radius(h);
    ASSERT_NEAR(r, std::sqrt(2.f), 1e-4f);
    ASSERT_EQ(m_scene->AddObj(h, FALSE, 0.f, 0.f, 0.f), 0);
    // Field of view 90 degrees, aspect 1: the sides are x = +-z and y = +-z. A centre outside a side by less
    // than the radius still touches the volume.
    const float touching = 100.f + r * std::sqrt(2.f) - 0.5f;
    const float clear = 100.f + r * std::sqrt(2.f) + 0.5f;
    struct Case
    {
        const char* what;
        XMath::Vector3 position;
        bool drawn;
    };
    const Case cases[] = {
        {"ahead", {0.f, 0.f, 100.f}, true},
        {"behind the eye", {0.f, 0.f, -100.f}, false},
        {"wholly before the near plane", {0.f, 0.f, kNear - r - 0.5f}, false},
        {"across the near plane", {0.f, 0.f, kNear - r + 0.5f}, true},
        {"across the far plane", {0.f, 0.f, kFar + r - 0.5f}, true},
        {"beyond the far plane", {0.f, 0.f, kFar + r + 0.5f}, false},
        {"left, partly inside", {-touching, 0.f, 100.f}, true},
        {"left, outside", {-clear, 0.f, 100.f}, false},
        {"right, partly inside", {touching, 0.f, 100.f}, true},
        {"right, outside", {clear, 0.f, 100.f}, false},
        {"top, partly inside", {0.f, touching, 100.f}, true},
        {"top, outside", {0.f, clear, 100.f}, false},
        {"bottom, partly inside", {0.f, -touching, 100.f}, true},
        {"bottom, outside", {0.f, -clear, 100.f}, false},
    };
    for (const Case& c : cases)
    {
        Place(h, c.position.x, c.position.y, c.position.z);
        ASSERT_EQ(m_scene->Update(), 0);
        EXPECT_EQ(m_scene->GetLevel(h), c.drawn ? 0 : -1) << c.what;
        EXPECT_EQ(m_scene->GetOpaqueList().size(), c.drawn ? 1u : 0u) << c.what;
    }

    // The view moves the world: a camera turned round sees what was behind it.
    Place(h, 0.f, 0.f, -100.f);
    XMath::Matrix turned;
    D3DXMatrixRotationY(&turned, kPi);
    m_scene->SetView(turned);
    m_scene->Update();
    EXPECT_EQ(m_scene->GetLevel(h), 0);
}

TEST_F(SceneTest, ChoosesTheLevelFromTheProjectedSizeWithHysteresis)
{
    // size = projection _11 / depth = 1 / depth here. Level 0 from 0.01 in, until below 0.008 out; level 1
    // from 0.002 in, until below 0.0016 out.
    const Handle<tagModel> h = OpenTable("lod.tbl", ModelTable(0, {"white.x", "white.x", "white.x"},
                                                               {{"0.01", "0.008"}, {"0.002", "0.0016"}}));
    ASSERT_EQ(m_mgr->GetMaxLevel(h), 2);
    ASSERT_EQ(m_scene->AddObj(h, FALSE, 0.f, 0.f, 0.f), 0);
    struct Step
    {
        float depth;
        int level;
    };
    const Step steps[] = {
        {110.f, 0},               // between in and out of the first boundary, nothing before: the finer level
        {200.f, 1},               // past the switch-out
        {110.f, 1},               // coming back: the coarser level until the switch-in
        {90.f, 0},                // past the switch-in
        {550.f, 1},               // in the second band, coming from level 0
        {1000.f, 2},              // the coarsest
        {550.f, 2},               // in the second band, coming from level 2
        {-100.f, -1}, {550.f, 1}, // a culled model has no previous level: the finer one
    };
    for (const Step& step : steps)
    {
        Place(h, 0.f, 0.f, step.depth);
        m_scene->Update();
        EXPECT_EQ(m_scene->GetLevel(h), step.level) << step.depth;
    }
}

TEST_F(SceneTest, FadesWithDistanceAndTowardsTheNearPlane)
{
    const Handle<tagModel> h = OpenSmall();
    const float r = Radius(h);
    ASSERT_EQ(m_scene->AddObj(h, TRUE, 100.f, 15000.f, 25000.f), 0);
    struct Case
    {
        BOOL fog;
        float depth;
        float alpha;
        bool opaque;
    };
    const Case cases[] = {
        {FALSE, 20000.f, 1.f, true}, // fog off: no fade at all
        {TRUE, 10000.f, 1.f, true},     {TRUE, 15000.f, 1.f, true},
        {TRUE, 20000.f, 0.5f, false}, // translucent in the same update
        {TRUE, 24000.f, 0.1f, false},   {TRUE, 1000.f, 1.f, true},
        {TRUE, 55.f + r, 0.45f, false}, // 1 - (100 + 10 - (depth - r)) / 100
        {TRUE, 111.f + r, 1.f, true},   {TRUE, 60.f, 1.f - (110.f - (60.f - r)) / 100.f, false},
    };
    for (const Case& c : cases)
    {
        m_scene->FogEnable(c.fog);
        Place(h, 0.f, 0.f, c.depth);
        m_scene->Update();
        EXPECT_EQ(m_scene->GetLevel(h), 0) << c.depth;
        EXPECT_NEAR(FogAlpha(h), c.alpha, 1e-4f) << c.depth;
        EXPECT_TRUE(m_mgr->IsShow(h)) << c.depth;
        EXPECT_EQ(m_scene->GetOpaqueList().size(), c.opaque ? 1u : 0u) << c.depth;
        EXPECT_EQ(m_scene->GetBlendedList().size(), c.opaque ? 0u : 1u) << c.depth;
        EXPECT_EQ(m_mgr->GetViewMode(h) & ~static_cast<DWORD>(MOBJ_BLEND_TEXTURED), c.opaque ? 0u : 1u)
            << c.depth;
    }

    // At the fade end and beyond, and right at the near plane, the alpha is 0: the model is hidden and not
    // queued, but it keeps its level.
    for (float depth : {25000.f, 29000.f, kNear - r + 1.f})
    {
        Place(h, 0.f, 0.f, depth);
        m_scene->Update();
        EXPECT_EQ(FogAlpha(h), 0.f) << depth;
        EXPECT_FALSE(m_mgr->IsShow(h)) << depth;
        EXPECT_EQ(m_scene->GetLevel(h), 0) << depth;
        EXPECT_TRUE(m_scene->GetOpaqueList().empty() && m_scene->GetBlendedList().empty()) << depth;
    }

    // Back in range it shows again; with its own fog fade off it ignores the distance.
    Place(h, 0.f, 0.f, 20000.f);
    m_scene->Update();
    EXPECT_TRUE(m_mgr->IsShow(h));
    ASSERT_EQ(m_scene->SetFogParam(h, FALSE, nullptr, nullptr, nullptr), 0);
    m_scene->Update();
    EXPECT_EQ(FogAlpha(h), 1.f);
    EXPECT_EQ(m_scene->GetOpaqueList().size(), 1u);
}

TEST_F(SceneTest, RegistryEntriesAndTheirFogParameters)
{
    const Handle<tagModel> h = OpenSmall();
    m_scene->FogEnable(TRUE);
    Place(h, 0.f, 0.f, 20000.f);

    EXPECT_EQ(m_scene->AddObj(Handle<tagModel>(), TRUE, 1.f, 2.f, 3.f), -1);
    EXPECT_EQ(m_scene->GetLevel(h), -1); // not registered
    EXPECT_EQ(m_scene->SetFogParam(h, TRUE, nullptr, nullptr, nullptr), -1);

    ASSERT_EQ(m_scene->AddObj(h, TRUE, 100.f, 15000.f, 25000.f), 0);
    EXPECT_EQ(m_scene->GetLevel(h), -1); // not updated yet
    m_scene->Update();
    EXPECT_EQ(m_scene->GetLevel(h), 0);
    EXPECT_NEAR(FogAlpha(h), 0.5f, 1e-4f);

    // Only the fade end changes: (30000 - 20000) / (30000 - 15000).
    float fadeEnd = 30000.f;
    ASSERT_EQ(m_scene->SetFogParam(h, TRUE, nullptr, nullptr, &fadeEnd), 0);
    m_scene->Update();
    EXPECT_NEAR(FogAlpha(h), 2.f / 3.f, 1e-4f);

    // Registering again resets the level and replaces every parameter.
    ASSERT_EQ(m_scene->AddObj(h, TRUE, 100.f, 10000.f, 20000.f), 0);
    EXPECT_EQ(m_scene->GetLevel(h), -1);
    Place(h, 0.f, 0.f, 15000.f);
    m_scene->Update();
    EXPECT_NEAR(FogAlpha(h), 0.5f, 1e-4f);

    // Removed: forgotten, but the model stays open.
    ASSERT_EQ(m_scene->RemoveObj(h), 0);
    EXPECT_EQ(m_scene->GetLevel(h), -1);
    EXPECT_EQ(m_scene->SetFogParam(h, TRUE, nullptr, nullptr, nullptr), -1);
    m_scene->Update();
    EXPECT_TRUE(m_scene->GetBlendedList().empty());
    EXPECT_EQ(m_mgr->GetMaxLevel(h), 0);
    EXPECT_EQ(m_scene->RemoveObj(h), 0);

    // A model closed without RemoveObj is skipped and keeps its entry and last level.
    ASSERT_EQ(m_scene->AddObj(h, FALSE, 0.f, 0.f, 0.f), 0);
    m_scene->Update();
    ASSERT_EQ(m_scene->GetLevel(h), 0);
    ASSERT_EQ(m_mgr->CloseMObj(h), 0);
    EXPECT_EQ(m_scene->Update(), 0);
    EXPECT_EQ(m_scene->GetLevel(h), 0);
    EXPECT_TRUE(m_scene->GetOpaqueList().empty());
    EXPECT_EQ(m_scene->SetFogParam(h, TRUE, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(m_scene->Render(), 0);
}

TEST_F(SceneTest, DrawsOpaqueFirstThenBlendedFromFarToNear)
{
    // Opened in the order a handle-ordered draw would get wrong: the near translucent model first, the
    // opaque one last.
    const Handle<tagModel> green = OpenTable("green.tbl", ModelTable(1, {"green.x"}));
    const Handle<tagModel> red = OpenTable("red.tbl", ModelTable(1, {"red.x"}));
    const Handle<tagModel> blue = OpenTable("blue.tbl", ModelTable(0, {"blue.x"}));
    ASSERT_LT(green, red);
    ASSERT_LT(red, blue);
    XMath::Color half(1.f, 1.f, 1.f, 0.5f);
    for (Handle<tagModel> h : {green, red, blue})
    {
        ASSERT_EQ(m_scene->AddObj(h, TRUE, 100.f, 15000.f, 25000.f), 0);
        ASSERT_EQ(m_mgr->SetColor(h, half), 0);
    }
    XMath::Color opaque(1.f, 1.f, 1.f, 1.f);
    ASSERT_EQ(m_mgr->SetColor(blue, opaque), 0);
    Place(green, 0.f, 0.f, 1000.f);
    Place(red, 0.f, 0.f, 2000.f);
    Place(blue, 0.f, 0.f, 3000.f);

    ASSERT_EQ(m_scene->Update(), 0);
    EXPECT_EQ(Handles(m_scene->GetOpaqueList()), std::vector<Handle<tagModel>>({blue}));
    EXPECT_EQ(Handles(m_scene->GetBlendedList()), std::vector<Handle<tagModel>>({green, red}));
    EXPECT_EQ(m_scene->GetBlendedList()[0].depth, 1000.f);

    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0), D3D_OK);
    const size_t before = PlatformTesting::DrawPrimitiveCount(m_device);
    ASSERT_EQ(m_scene->Render(), 0);
    EXPECT_GE(PlatformTesting::DrawPrimitiveCount(m_device) - before, 3u);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    ReadFrame();
    // Blue, then half red over it, then half green over that. Drawing a translucent model before one behind
    // it would hide the farther one in the depth test; drawing the opaque one last would hide it entirely.
    EXPECT_TRUE(d3dtest::ColorNear(Pixel(kWidth / 2, kHeight / 2), 0x408040, 6))
        << std::hex << Pixel(kWidth / 2, kHeight / 2);

    // Equal depths keep the order of registration (ascending handles) and are drawn later-first.
    Place(red, 0.f, 0.f, 1000.f);
    m_scene->Update();
    EXPECT_EQ(Handles(m_scene->GetBlendedList()), std::vector<Handle<tagModel>>({green, red}));
}

TEST(SceneHeadless, WorksWithoutADevice)
{
    CMObjMgr mgr;
    CMScene scene(mgr);
    EXPECT_EQ(&scene.GetObjMgr(), &mgr);
    EXPECT_FALSE(scene.IsFogEnabled());
    // A handle the manager never issued is skipped; nothing is drawn, nothing fails.
    const Handle<tagModel> h(0x00010000);
    EXPECT_EQ(scene.AddObj(h, TRUE, 100.f, 15000.f, 25000.f), 0);
    EXPECT_EQ(scene.Update(), 0);
    EXPECT_EQ(scene.GetLevel(h), -1);
    EXPECT_EQ(scene.SetProjection(kPi / 2.f, 1.f, kNear, kFar), 0);
    EXPECT_EQ(scene.SetView(XMath::Matrix()), 0);
    EXPECT_EQ(scene.Update(), 0);
    EXPECT_EQ(scene.Render(), 0);
    EXPECT_TRUE(scene.GetOpaqueList().empty());
}

} // namespace
