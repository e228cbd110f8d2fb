// The sample game's models: their geometry, their tables opened through the model manager from loose files
// and from a pack archive, their moving parts, and a golden frame of the fighter at its three levels of
// detail.
#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/XMath.h"

#include "d3d_support.h"

#include "TempDir.h"
#include "samplemodels/SampleModels.h"
#include "samplemodels/Shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

using samplemodels::MeshBuilder;
using samplemodels::ModelKind;
using samplemodels::Pose;
using samplemodels::V3;

// --- Geometry ---

struct ShapeCase
{
    const char* name;
    V3 inside; // a point the shape is star-shaped around
    std::function<void(MeshBuilder&)> build;
};

void PrintTo(const ShapeCase& shape, std::ostream* os)
{
    *os << shape.name;
}

class ShapeTest : public ::testing::TestWithParam<ShapeCase>
{};

// Every shape is closed and star-shaped around a point inside: each face must turn its front (clockwise
// winding) outwards, and agree with its vertex normals, or culling would hide the outside.
TEST_P(ShapeTest, FacesWindClockwiseSeenFromOutside)
{
    MeshBuilder builder;
    GetParam().build(builder);
    const datakit::XMeshData mesh = builder.Build({samplemodels::Surface{}});
    ASSERT_GT(mesh.faces.size(), 0u);
    ASSERT_EQ(mesh.normals.size(), mesh.positions.size());
    ASSERT_EQ(mesh.texcoords.size(), mesh.positions.size());
    for (const auto& n : mesh.normals)
        ASSERT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0, 1e-4);
    const V3 origin = GetParam().inside;
    size_t inward = 0, againstNormals = 0;
    for (const auto& face : mesh.faces)
    {
        ASSERT_EQ(face.size(), 3u);
        const auto& a = mesh.positions[face[0]];
        const auto& b = mesh.positions[face[1]];
        const auto& c = mesh.positions[face[2]];
        const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const float g[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
        const float centre[3] = {(a[0] + b[0] + c[0]) / 3 - origin.x, (a[1] + b[1] + c[1]) / 3 - origin.y,
                                 (a[2] + b[2] + c[2]) / 3 - origin.z};
        if (g[0] * centre[0] + g[1] * centre[1] + g[2] * centre[2] <= 0)
            ++inward;
        float n[3] = {0, 0, 0};
        for (uint32_t i : face)
            for (int k = 0; k < 3; ++k)
                n[k] += mesh.normals[i][k];
        if (g[0] * n[0] + g[1] * n[1] + g[2] * n[2] <= 0)
            ++againstNormals;
    }
    EXPECT_EQ(inward, 0u);
    EXPECT_EQ(againstNormals, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ShapeTest,
    ::testing::Values(
        ShapeCase{"Box",
                  {5, -3, 2},
                  [](MeshBuilder& m) {
                      m.Box(Pose::At(5, -3, 2), {2, 1, 3});
                  }},
        ShapeCase{"Cylinder",
                  {5, -3, 2},
                  [](MeshBuilder& m) { m.Cylinder(Pose::Forward(5, -3, 0), 4, 1.5f, 1.5f, 9); }},
        ShapeCase{"Cone", {5, -3, 2}, [](MeshBuilder& m) { m.Cylinder(Pose::Right(3, -3, 2), 4, 2, 0, 7); }},
        ShapeCase{
            "Frustum", {5, -3, 2}, [](MeshBuilder& m) { m.Cylinder(Pose::Backward(5, -3, 4), 4, 2, 1, 5); }},
        ShapeCase{"Ellipsoid",
                  {5, -3, 2},
                  [](MeshBuilder& m) {
                      m.Sphere(Pose::At(5, -3, 2), {3, 1, 6}, 12, 7);
                  }},
        ShapeCase{
            "Rock", {5, -3, 2}, [](MeshBuilder& m) { m.Rock(Pose::At(5, -3, 2), 10, 0.28f, 7, 24, 16); }},
        ShapeCase{"TurnedCylinder",
                  {4.6176f, -3, 2.3221f},
                  [](MeshBuilder& m) {
                      Pose pose = Pose::Left(0, 0, 0).TurnedY(0.7f);
                      pose.origin = {5, -3, 2};
                      m.Cylinder(pose, 1, 1, 1, 6);
                  }}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

// A ring is not star-shaped: its faces must point away from the tube's centre line.
TEST(Shapes, TorusFacesPointAwayFromItsTube)
{
    MeshBuilder m;
    m.Torus(Pose::At(0, 0, 0), 10, 2, 16, 8);
    const datakit::XMeshData mesh = m.Build({samplemodels::Surface{}});
    // Outward from the tube's centre line.
    for (const auto& face : mesh.faces)
    {
        const auto& a = mesh.positions[face[0]];
        const auto& b = mesh.positions[face[1]];
        const auto& c = mesh.positions[face[2]];
        const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const float g[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
        const float mx = (a[0] + b[0] + c[0]) / 3, my = (a[1] + b[1] + c[1]) / 3,
                    mz = (a[2] + b[2] + c[2]) / 3;
        const float flat = std::sqrt(mx * mx + mz * mz);
        const float out[3] = {mx - mx / flat * 10, my, mz - mz / flat * 10};
        ASSERT_GT(g[0] * out[0] + g[1] * out[1] + g[2] * out[2], 0);
    }
}

// Each coarser level draws fewer triangles than the one before it.
TEST(SampleModelData, CoarserLevelsHaveFewerTriangles)
{
    for (ModelKind kind : samplemodels::kAllModels)
    {
        const samplemodels::Model model = samplemodels::MakeModel(kind);
        ASSERT_EQ(model.triangles.size(), static_cast<size_t>(model.levels)) << model.name;
        ASSERT_GE(model.levels, 2) << model.name;
        for (int level = 1; level < model.levels; ++level)
            EXPECT_LT(model.triangles[level], model.triangles[level - 1]) << model.name << " level " << level;
    }
}

// --- Models through the model manager ---

struct Expect
{
    ModelKind kind;
    float minRadius, maxRadius;
};

const Expect kExpected[] = {
    {ModelKind::Fighter, 15, 30},
    {ModelKind::Cruiser, 60, 110},
    {ModelKind::Station, 120, 200},
    // A rock's sphere holds its box, whose corners lie farther out than the rock itself.
    {ModelKind::Rock1, 35, 65},
    {ModelKind::Rock2, 55, 95},
    {ModelKind::Rock3, 85, 150},
};

// Every model written loose into one folder and into one pack archive with Z0 members.
class SampleModels : public d3dtest::DeviceTest
{
protected:
    void SetUp() override
    {
        d3dtest::DeviceTest::SetUp();
        ASSERT_FALSE(m_dir.Path().empty());
        std::vector<samplemodels::Model> all;
        for (const Expect& e : kExpected)
        {
            m_models[e.kind] = samplemodels::MakeModel(e.kind);
            m_loose[e.kind] = samplemodels::WriteModel(m_models[e.kind], m_dir.Path() / "loose");
            all.push_back(m_models[e.kind]);
        }
        m_pack = samplemodels::WritePack(all, m_dir.Path() / "models.pak");
    }

    std::string Loose(ModelKind kind) { return m_loose[kind]; }
    std::string Packed(ModelKind kind) { return m_pack + "+" + m_models[kind].table; }

    // Every frame, animation and level the model maker describes is there.
    void ExpectDescribed(CMObjMgr& mgr, Handle<tagModel> h, const samplemodels::Model& model)
    {
        EXPECT_EQ(mgr.GetMaxLevel(h), model.levels - 1);
        for (const std::string& frame : model.frames)
            EXPECT_NE(mgr.GetFrameIndex(h, frame.c_str()), 0xFFFFFFFFu) << model.name << " " << frame;
        for (size_t i = 0; i < model.animations.size(); ++i)
            EXPECT_EQ(mgr.GetAnimationIndex(h, model.animations[i].c_str()), i) << model.name;
        // The thresholds were read: the finest level close up, the coarsest far away.
        EXPECT_EQ(mgr.CheckLevel(h, 1.f, -1), 0);
        EXPECT_EQ(mgr.CheckLevel(h, 1e-7f, -1), model.levels - 1);
        for (size_t i = 0; i < model.switchIn.size(); ++i)
        {
            const float between = (model.switchIn[i] + model.switchOut[i]) / 2;
            EXPECT_EQ(mgr.CheckLevel(h, between, static_cast<int>(i)), static_cast<int>(i)) << model.name;
            EXPECT_EQ(mgr.CheckLevel(h, between, static_cast<int>(i) + 1), static_cast<int>(i) + 1)
                << model.name;
        }
    }

    // The sphere within the expected radii, and level 0 hit where the model is solid: a line down through
    // its box's middle.
    static void ExpectBoundedAndSolid(CMObjMgr& mgr, Handle<tagModel> h, const Expect& e)
    {
        XMath::Sphere sphere;
        ASSERT_EQ(mgr.GetBoundarySphere(h, sphere), 0);
        EXPECT_GE(sphere.radius, e.minRadius);
        EXPECT_LE(sphere.radius, e.maxRadius);
        XMath::Box box;
        ASSERT_EQ(mgr.GetBoundaryBox(h, box), 0);
        const XMath::Vector3 middle = (box.min + box.max) * 0.5f;
        const XMath::Line down(XMath::Vector3(middle.x, box.max.y + 10, middle.z), XMath::Vector3(0, -1, 0));
        DWORD face = 0;
        float u = 0, v = 0, distance = 0;
        EXPECT_NE(mgr.IntersectDetail(h, 0, down, &face, &u, &v, &distance), 0);
        EXPECT_GE(distance, 10.f);
        EXPECT_LT(distance, box.max.y - box.min.y + 10);
    }

    TempDir m_dir{"samplemodels"};
    std::map<ModelKind, samplemodels::Model> m_models;
    std::map<ModelKind, std::string> m_loose;
    std::string m_pack;
};

TEST_F(SampleModels, OpenLooseAndPackedAlikeWithTheirFramesLevelsAndMotions)
{
    m_device = MakeDevice(64, 48, true);
    ASSERT_NE(m_device, nullptr);
    CMObjMgr mgr;
    mgr.Init(m_device);
    for (const Expect& e : kExpected)
    {
        const samplemodels::Model& model = m_models[e.kind];
        SCOPED_TRACE(model.name);
        const Handle<tagModel> loose = mgr.OpenMObj(Loose(e.kind).c_str());
        const Handle<tagModel> packed = mgr.OpenMObj(Packed(e.kind).c_str());
        ASSERT_FALSE(loose.IsNull());
        ASSERT_FALSE(packed.IsNull());
        ExpectDescribed(mgr, loose, model);
        ExpectDescribed(mgr, packed, model);

        XMath::Sphere a, b;
        ASSERT_EQ(mgr.GetBoundarySphere(loose, a), 0);
        ASSERT_EQ(mgr.GetBoundarySphere(packed, b), 0);
        EXPECT_FLOAT_EQ(a.radius, b.radius);
        EXPECT_FLOAT_EQ(a.center.z, b.center.z);
        ExpectBoundedAndSolid(mgr, loose, e);
        mgr.CloseMObj(loose);
        mgr.CloseMObj(packed);
    }
}

XMath::Vector3 FramePosition(CMObjMgr& mgr, Handle<tagModel> h, const char* frame)
{
    XMath::Matrix m;
    mgr.GetFrameWorldMatrix(h, mgr.GetFrameIndex(h, frame), m);
    return XMath::Vector3(m._41, m._42, m._43);
}

XMath::Vector3 FrameAxisX(CMObjMgr& mgr, Handle<tagModel> h, const char* frame)
{
    XMath::Matrix m;
    mgr.GetFrameWorldMatrix(h, mgr.GetFrameIndex(h, frame), m);
    return XMath::Vector3(m._11, m._12, m._13);
}

// The battle simulates without a window: a model opened without a device still has its frames, levels,
// motions, bounds and hit tests, and its parts move.
TEST_F(SampleModels, FramesLevelsAndMotionsWorkWithoutADevice)
{
    CMObjMgr mgr;
    for (const Expect& e : kExpected)
    {
        SCOPED_TRACE(m_models[e.kind].name);
        const Handle<tagModel> h = mgr.OpenMObj(Packed(e.kind).c_str());
        ASSERT_FALSE(h.IsNull());
        ExpectDescribed(mgr, h, m_models[e.kind]);
        ExpectBoundedAndSolid(mgr, h, e);
        mgr.CloseMObj(h);
    }
    const Handle<tagModel> h = mgr.OpenMObj(Packed(ModelKind::Fighter).c_str());
    ASSERT_FALSE(h.IsNull());
    mgr.SetAnimation(h, 0, MODEL_ANIM_PLAY, 0);
    mgr.UpdateMotion(h, 1);
    mgr.Update(h);
    EXPECT_NEAR(std::fabs(FramePosition(mgr, h, "Barrel").x), 0.8f * std::sin(50 * 3.14159265f / 180), 0.03f);
}

TEST_F(SampleModels, MovingPartsTurnOnTheirLoopingMotions)
{
    m_device = MakeDevice(64, 48, true);
    ASSERT_NE(m_device, nullptr);
    CMObjMgr mgr;
    mgr.Init(m_device);
    const float kRad = 3.14159265f / 180;

    // The fighter's turret swings 50 degrees each way over four seconds, carrying its barrel along; the
    // engine stays.
    const Handle<tagModel> fighter = mgr.OpenMObj(Loose(ModelKind::Fighter).c_str());
    ASSERT_FALSE(fighter.IsNull());
    const XMath::Vector3 barrel = FramePosition(mgr, fighter, "Barrel");
    EXPECT_NEAR(barrel.x, 0, 1e-4);
    EXPECT_NEAR(barrel.y, 3.7f, 1e-4);
    EXPECT_NEAR(barrel.z, -1.2f, 1e-4);
    mgr.SetAnimation(fighter, 0, MODEL_ANIM_PLAY, 0);
    struct Swing
    {
        float seconds;
        float degrees; // how far the barrel is turned off the fighter's axis
    };
    for (const Swing& p : {Swing{1, 50}, Swing{1, 0}, Swing{1, 50}, Swing{1, 0}, Swing{0.5f, 25.5f}})
    {
        mgr.UpdateMotion(fighter, p.seconds);
        mgr.Update(fighter);
        const XMath::Vector3 at = FramePosition(mgr, fighter, "Barrel");
        EXPECT_NEAR(std::fabs(at.x), 0.8f * std::sin(p.degrees * kRad), 0.03f);
        EXPECT_NEAR(at.z, -2 + 0.8f * std::cos(p.degrees * kRad), 0.03f);
        EXPECT_NEAR(at.y, 3.7f, 1e-4);
        const XMath::Vector3 engine = FramePosition(mgr, fighter, "Engine");
        EXPECT_NEAR(engine.z, -17, 1e-4);
    }

    // The cruiser's two turrets turn a quarter round every 1.5 s, in opposite directions.
    const Handle<tagModel> cruiser = mgr.OpenMObj(Packed(ModelKind::Cruiser).c_str());
    ASSERT_FALSE(cruiser.IsNull());
    mgr.SetAnimation(cruiser, 0, MODEL_ANIM_PLAY, 0);
    mgr.UpdateMotion(cruiser, 1.5f);
    mgr.Update(cruiser);
    const XMath::Vector3 one = FrameAxisX(mgr, cruiser, "Turret1");
    const XMath::Vector3 two = FrameAxisX(mgr, cruiser, "Turret2");
    EXPECT_NEAR(std::fabs(one.z), 1, 1e-3);
    EXPECT_NEAR(one.z, -two.z, 1e-3);

    // The station's ring turns once in 40 s and starts over.
    const Handle<tagModel> station = mgr.OpenMObj(Packed(ModelKind::Station).c_str());
    ASSERT_FALSE(station.IsNull());
    mgr.SetAnimation(station, mgr.GetAnimationIndex(station, "RingSpin"), MODEL_ANIM_PLAY, 0);
    mgr.UpdateMotion(station, 10);
    mgr.Update(station);
    EXPECT_NEAR(std::fabs(FrameAxisX(mgr, station, "Ring").z), 1, 1e-3);
    mgr.UpdateMotion(station, 30);
    mgr.Update(station);
    EXPECT_NEAR(FrameAxisX(mgr, station, "Ring").x, 1, 1e-3);
    EXPECT_NEAR(FrameAxisX(mgr, station, "Hub").x, 1, 1e-6);
}

#ifdef GAME_DIR
// The game folder holds the fighter and the rocks loose and the cruiser and the station in a pack.
TEST_F(SampleModels, GameFolderHoldsEveryModelOnBothRoads)
{
    m_device = MakeDevice(64, 48, true);
    ASSERT_NE(m_device, nullptr);
    CMObjMgr mgr;
    mgr.Init(m_device);
    const std::string root = samplemodels::GameName(GAME_DIR);
    const struct
    {
        ModelKind kind;
        std::string path;
    } files[] = {
        {ModelKind::Fighter, root + "slg\\model\\fighter.tbl"},
        {ModelKind::Rock1, root + "slg\\model\\rock1.tbl"},
        {ModelKind::Rock2, root + "slg\\model\\rock2.tbl"},
        {ModelKind::Rock3, root + "slg\\model\\rock3.tbl"},
        {ModelKind::Cruiser, root + "slg\\model.pak+cruiser.tbl"},
        {ModelKind::Station, root + "slg\\model.pak+station.tbl"},
    };
    for (const auto& f : files)
    {
        SCOPED_TRACE(f.path);
        const Handle<tagModel> h = mgr.OpenMObj(f.path.c_str());
        ASSERT_FALSE(h.IsNull());
        ExpectDescribed(mgr, h, m_models[f.kind]);
    }
}
#endif

// --- Golden frame ---

// The fighter at its three levels of detail side by side, turret swung, lit by one white light, with a
// rock behind: hull texture (DXT1), rock texture (PNG), materials with emissive glow and glass.
TEST_F(SampleModels, FighterLevelsMatchTheGoldenFrame)
{
    constexpr UINT kW = 640, kH = 480;
    m_device = MakeDevice(kW, kH, true);
    ASSERT_NE(m_device, nullptr);
    CMObjMgr mgr;
    mgr.Init(m_device);
    const Handle<tagModel> first = mgr.OpenMObj(Loose(ModelKind::Fighter).c_str());
    ASSERT_FALSE(first.IsNull());
    const Handle<tagModel> fighters[3] = {first, mgr.CopyMObj(first), mgr.CopyMObj(first)};
    const Handle<tagModel> rock = mgr.OpenMObj(Packed(ModelKind::Rock2).c_str());
    ASSERT_FALSE(fighters[1].IsNull());
    ASSERT_FALSE(fighters[2].IsNull());
    ASSERT_FALSE(rock.IsNull());
    mgr.ValidateDevice(m_device);

    D3DLIGHT8 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Specular = {1, 1, 1, 1};
    light.Ambient = {0.25f, 0.25f, 0.3f, 1};
    XMath::Vector3 direction = XMath::Vector3(0.5f, -0.7f, 0.5f).Normalized();
    light.Direction = direction;
    light.Range = 1000;

    XMath::Matrix view, projection;
    const XMath::Vector3 eye(0, 32, -88), at(0, 6, 30), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 45 * 3.14159265f / 180, 4.f / 3.f, 1, 1000);

    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF101828, 1.f, 0), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    m_device->SetTransform(D3DTS_PROJECTION, &projection);
    mgr.SetBaseState();
    for (int level = 0; level < 3; ++level)
    {
        XMath::Matrix world, turn;
        D3DXMatrixRotationY(&turn, 2.5f);
        D3DXMatrixTranslation(&world, -31.f + 31.f * static_cast<float>(level), 0, 0);
        world = turn * world;
        const Handle<tagModel> h = fighters[level];
        mgr.SetWorldMatrix(h, world);
        mgr.SetAnimation(h, 0, MODEL_ANIM_PLAY, 0);
        mgr.UpdateMotion(h, 1.f);
        mgr.Update(h);
        mgr.SetLight(h, 0, light, TRUE);
        EXPECT_EQ(mgr.Render(h, level, view), 0);
    }
    XMath::Matrix rockWorld;
    D3DXMatrixTranslation(&rockWorld, -60, 45, 260);
    mgr.SetWorldMatrix(rock, rockWorld);
    mgr.Update(rock);
    mgr.SetLight(rock, 0, light, TRUE);
    EXPECT_EQ(mgr.Render(rock, 0, view), 0);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    ReadFrame();
    ASSERT_EQ(m_frameWidth, kW);
    ASSERT_EQ(m_frameHeight, kH);

    // Not an empty frame: each fighter covers a good part of its third of the picture.
    for (int level = 0; level < 3; ++level)
    {
        int covered = 0;
        for (UINT y = 0; y < kH; ++y)
            for (UINT x = level * kW / 3; x < (level + 1) * kW / 3; ++x)
                covered += !d3dtest::ColorNear(Pixel(static_cast<int>(x), static_cast<int>(y)), 0x101828, 2);
        EXPECT_GT(covered, 4000) << "level " << level;
    }
    EXPECT_TRUE(d3dtest::MatchesGolden("sample_fighters", m_frame, m_frameWidth, m_frameHeight, 6));
    for (const Handle<tagModel>& h : fighters)
        mgr.CloseMObj(h);
    mgr.CloseMObj(rock);
    mgr.Release();
}

} // namespace
