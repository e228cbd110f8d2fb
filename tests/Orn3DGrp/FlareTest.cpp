// Lens flares on a real device: the table, occluders hiding the light and letting it out again, the level
// and glare as they rise and fall, and the flare and glare as drawn.
#include "Orn3DGrp/CFlare.h"
#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMScene.h"

#include "OrnBase/CIdxRead.h"
#include "TempDir.h"
#include "d3d_support.h"
#include "datakit/IdxWriter.h"
#include "datakit/XWriter.h"
#include "samplemodels/DebrisFlare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr float kPi = 3.14159265f;

std::vector<uint8_t> XBytes(datakit::XMeshData mesh, std::array<float, 3> emissive, const char* name)
{
    datakit::XMaterial material;
    material.faceColor = {0.f, 0.f, 0.f, 1.f};
    material.emissive = emissive;
    mesh.materials.push_back(material);
    datakit::XFile x;
    x.objects.push_back(datakit::MakeMesh(mesh, name));
    return datakit::WriteX(x);
}

// A square facing the camera (clockwise, so the default culling keeps it), of half-size `half`.
std::vector<uint8_t> SquareX(float half, std::array<float, 3> emissive)
{
    datakit::XMeshData mesh;
    mesh.positions = {{-half, -half, 0.f}, {half, -half, 0.f}, {half, half, 0.f}, {-half, half, 0.f}};
    mesh.faces = {{0, 2, 1}, {0, 3, 2}};
    mesh.normals = {{0.f, 0.f, -1.f}, {0.f, 0.f, -1.f}, {0.f, 0.f, -1.f}, {0.f, 0.f, -1.f}};
    return XBytes(std::move(mesh), emissive, "Square");
}

// A closed cube of half-size `half` around the origin.
std::vector<uint8_t> CubeX(float half)
{
    datakit::XMeshData mesh;
    for (int i = 0; i < 8; ++i)
        mesh.positions.push_back({i & 1 ? half : -half, i & 2 ? half : -half, i & 4 ? half : -half});
    mesh.faces = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                  {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
    for (const auto& p : mesh.positions)
        mesh.normals.push_back({p[0] / half, p[1] / half, p[2] / half});
    return XBytes(std::move(mesh), {0.f, 0.f, 1.f}, "Cube");
}

using Lines = std::vector<std::pair<std::string, std::string>>;

std::string FlareTable(const Lines& lines)
{
    datakit::IdxTable table;
    datakit::IdxSection& section = table.Section("Flare");
    for (const auto& [key, value] : lines)
        section.lines.push_back({key, value});
    return datakit::WriteIdxText(table);
}

// Five points around the light, weights 2 + 1 + 1 + 1 + 1; the fifth has no offset of its own. With the
// light 1000 ahead they fall 14 and 10 pixels off the centre.
const Lines kTable = {{"Model", "flare.x"},
                      {"ShinyRadius", "32"},
                      {"ShinyLv", "0.8"},
                      {"ShinyDec", "0.25"},
                      {"ShinyColor", "255,0,0"},
                      {"FlareInc", "1"},
                      {"FlareDec", "1"},
                      {"Num", "5"},
                      {"#0", "0,0,0"},
                      {"#1", "2"},
                      {"#10", "600,0,0"},
                      {"#11", "1"},
                      {"#20", "-600,0,0"},
                      {"#21", "1"},
                      {"#30", "0,400"},
                      {"#31", "1"},
                      {"#41", "1"}};

XMath::Matrix At(float x, float y, float z)
{
    XMath::Matrix m;
    m._41 = x;
    m._42 = y;
    m._43 = z;
    return m;
}

class FlareTest : public d3dtest::DeviceTest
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
        m_scene->SetProjection(kPi / 2.f, float(kWidth) / float(kHeight), 1.f, 5000.f);
        m_scene->SetView(XMath::Matrix());
        m_dir.Write("flare.x", SquareX(300.f, {0.f, 1.f, 0.f}));
        m_dir.Write("cube.x", CubeX(150.f));
        m_flare = std::make_unique<CFlare>(m_mgr.get(), m_scene.get());
    }

    void TearDown() override
    {
        m_flare.reset();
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

    std::string Table(const std::string& name, const Lines& lines)
    {
        const std::string path = m_dir.File(name);
        WriteText(path, FlareTable(lines));
        return path;
    }

    // A cube in the scene at (x, 0, 200), between the camera and the light on the axis when x is 0.
    Handle<tagModel> Cube(float x)
    {
        const Handle<tagModel> h = m_mgr->OpenMObj(m_dir.File("cube.x").c_str());
        EXPECT_FALSE(h.IsNull());
        Move(h, x);
        EXPECT_EQ(m_scene->AddObj(h, FALSE, 0.f, 0.f, 0.f), 0);
        return h;
    }
    void Move(Handle<tagModel> h, float x)
    {
        m_mgr->SetWorldMatrix(h, At(x, 0.f, 200.f));
        m_mgr->Update(h);
    }

    // As the battle draws: the scene first (it sets the projection), then the flare.
    void Draw()
    {
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0),
                  D3D_OK);
        m_scene->Render();
        m_flare->Render();
        ASSERT_EQ(m_device->EndScene(), D3D_OK);
        ReadFrame();
    }

    float FlareScale()
    {
        XMath::Matrix world;
        EXPECT_EQ(m_mgr->GetWorldMatrix(m_flare->GetModel(), world), 0);
        return world._11;
    }

    TempDir m_dir{"orn3dflare"};
    std::unique_ptr<CMObjMgr> m_mgr;
    std::unique_ptr<CMScene> m_scene;
    std::unique_ptr<CFlare> m_flare;
};

TEST_F(FlareTest, ReadsTheTableWithItsMissingValues)
{
    ASSERT_EQ(m_flare->Open(Table("flare.tbl", kTable).c_str()), 0);
    const CFlare::Settings& s = m_flare->GetSettings();
    EXPECT_FALSE(m_flare->GetModel().IsNull());
    EXPECT_FLOAT_EQ(s.shinyRadiusSq, 1024.f);
    EXPECT_FLOAT_EQ(s.shinyLevel, 0.8f);
    EXPECT_FLOAT_EQ(s.shinyColor.r, 1.f);
    EXPECT_EQ(s.shinyColor.a, 0.f);
    ASSERT_EQ(s.samples.size(), 5u);
    EXPECT_EQ(s.totalWeight, 6.f);
    // A point given two numbers has z 0; a point without an offset reuses the previous one.
    EXPECT_EQ(s.samples[3].offset.y, 400.f);
    EXPECT_EQ(s.samples[3].offset.z, 0.f);
    EXPECT_EQ(s.samples[4].offset.y, 400.f);

    // A table with only its model: every rate and the colour are 0, there are no points, and updating
    // leaves the level where it was instead of dividing by the zero weight.
    CFlare bare(m_mgr.get(), m_scene.get());
    ASSERT_EQ(bare.Open(Table("bare.tbl", {{"Model", "flare.x"}, {"Num", "3"}, {"#1", "-4"}}).c_str()), 0);
    EXPECT_EQ(bare.GetSettings().shinyDec, 0.f);
    EXPECT_EQ(bare.GetSettings().flareInc, 0.f);
    EXPECT_EQ(bare.GetSettings().flareDec, 0.f);
    EXPECT_EQ(bare.GetSettings().shinyColor.r, 0.f);
    ASSERT_EQ(bare.GetSettings().samples.size(), 3u);
    EXPECT_EQ(bare.GetSettings().samples[0].offset.x, 0.f);
    EXPECT_EQ(bare.GetSettings().samples[0].weight, 0); // a negative weight counts as none
    EXPECT_EQ(bare.GetSettings().totalWeight, 0.f);
    bare.SetPos(XMath::Vector3(0.f, 0.f, 1000.f));
    bare.Update(1.f);
    EXPECT_EQ(bare.GetLevel(), 1.f);
    EXPECT_EQ(bare.GetGlareLevel(), 0.f);

    // Failures read nothing.
    CFlare failed(m_mgr.get(), m_scene.get());
    EXPECT_EQ(failed.Open(m_dir.File("none.tbl").c_str()), E_FAIL);
    EXPECT_EQ(failed.Open(Table("nomodel.tbl", {{"Model", "absent.x"}, {"ShinyLv", "1"}}).c_str()), E_FAIL);
    EXPECT_EQ(failed.GetSettings().shinyLevel, 0.f);
    EXPECT_TRUE(failed.GetModel().IsNull());
    EXPECT_EQ(failed.Open(Table("nosection.tbl", {}).c_str()), E_FAIL);

    // A count beyond the bound is cut to it.
    CIdxRead table;
    ASSERT_GT(table.Open(Table("many.tbl", {{"Num", "2000000000"}}).c_str()), 0);
    ASSERT_TRUE(table.OpenSection("Flare"));
    CFlare::Settings many;
    CFlare::ReadSettings(table, many);
    EXPECT_EQ(many.samples.size(), size_t(CFlare::kMaxSamplePoints));
}

TEST_F(FlareTest, ACubeHidesTheLightAndTheLightComesBackAtFullLevelWithAFlash)
{
    ASSERT_EQ(m_flare->Open(Table("flare.tbl", kTable).c_str()), 0);
    m_flare->SetPos(XMath::Vector3(0.f, 0.f, 1000.f));
    const Handle<tagModel> cube = Cube(0.f);
    m_flare->AddCheckObj(cube);
    m_scene->Update();
    ASSERT_GE(m_scene->GetLevel(cube), 0);

    // A decrease rate of 1 per second over one second goes straight to the target.
    m_flare->Update(1.f);
    EXPECT_EQ(m_flare->GetLevel(), 0.f);
    EXPECT_EQ(m_flare->GetGlareLevel(), 0.f);
    EXPECT_EQ(FlareScale(), 0.f);
    Draw();
    EXPECT_TRUE(d3dtest::ColorNear(Pixel(kWidth / 2, kHeight / 2), 0x0000FF, 6)) // the cube, no flare
        << std::hex << Pixel(kWidth / 2, kHeight / 2);

    Move(cube, 400.f);
    m_scene->Update();
    m_flare->Update(1.f);
    EXPECT_EQ(m_flare->GetLevel(), 1.f);
    EXPECT_EQ(FlareScale(), 1.f);
    // Out of cover the glare flashes at the full shiny level, white at full strength.
    EXPECT_FLOAT_EQ(m_flare->GetGlareLevel(), 0.8f);
    const CFlare::Vertex* quad = m_flare->GetGlareQuad();
    EXPECT_EQ(quad[0].color, 0xCCFFFFFFu);
    EXPECT_EQ(quad[3].x, float(kWidth) - 0.5f);
    EXPECT_EQ(quad[3].y, float(kHeight) - 0.5f);
    EXPECT_EQ(quad[1].y, 0.f);
    Draw();
    EXPECT_TRUE(d3dtest::ColorNear(Pixel(2, 2), 0xCCCCCC, 6)) << std::hex << Pixel(2, 2);
    EXPECT_TRUE(d3dtest::ColorNear(Pixel(kWidth / 2, kHeight / 2), 0xCCFFCC, 6))
        << std::hex << Pixel(kWidth / 2, kHeight / 2);

    // Then it follows the shine, which the points off the centre weaken: 0.16 x (1 + 2 x (1 - 14.4^2 / 32^2)
    // + 2 x (1 - 9.6^2 / 32^2)), about 0.71.
    m_flare->Update(1.f);
    EXPECT_NEAR(m_flare->GetGlareLevel(), 0.71f, 0.02f);
    const DWORD alpha = m_flare->GetGlareQuad()[2].color >> 24;
    EXPECT_NEAR(double(alpha), 0.71 * 255, 6.0);
    // Below full strength the glare takes on its red colour.
    EXPECT_EQ((m_flare->GetGlareQuad()[2].color >> 16) & 0xFF, 0xFFu);
    EXPECT_LT(m_flare->GetGlareQuad()[2].color & 0xFF, 0xFFu);
}

TEST_F(FlareTest, OnlyDrawnShownAndListedOccludersHide)
{
    ASSERT_EQ(m_flare->Open(Table("flare.tbl", kTable).c_str()), 0);
    m_flare->SetPos(XMath::Vector3(0.f, 0.f, 1000.f));
    const Handle<tagModel> cube = Cube(0.f);
    m_scene->Update();

    struct Case
    {
        const char* what;
        std::function<void()> arrange;
        float level;
    };
    const Case cases[] = {
        {"listed", [&] { m_flare->AddCheckObj(cube); }, 0.f},
        {"hidden model", [&] { m_mgr->SetEffect(cube, MODEL_EFFECT_HIDE, 0.f); }, 1.f},
        {"shown again", [&] { m_mgr->SetEffect(cube, MODEL_EFFECT_SHOW, 0.f); }, 0.f},
        {"culled by the scene",
         [&] {
             m_scene->RemoveObj(cube);
             m_scene->Update();
         },
         1.f},
        {"drawn again, listed twice",
         [&] {
             m_scene->AddObj(cube, FALSE, 0.f, 0.f, 0.f);
             m_scene->Update();
             m_flare->AddCheckObj(cube);
         },
         0.f},
        {"removed once for both entries", [&] { m_flare->RemoveCheckObj(cube); }, 1.f},
        {"closed",
         [&] {
             m_flare->AddCheckObj(cube);
             m_mgr->CloseMObj(cube);
         },
         1.f},
    };
    for (const Case& c : cases)
    {
        c.arrange();
        m_flare->Update(1.f);
        EXPECT_EQ(m_flare->GetLevel(), c.level) << c.what;
    }
    // A closed occluder stays listed until it is removed.
    EXPECT_EQ(m_flare->GetCheckObjs().size(), 1u);
}

TEST_F(FlareTest, BehindTheCameraTheLevelFallsAtItsRateAndSnapsToZero)
{
    ASSERT_EQ(m_flare->Open(Table("flare.tbl", kTable).c_str()), 0);
    m_flare->SetPos(XMath::Vector3(0.f, 0.f, 1000.f));
    m_flare->Update(1.f);
    ASSERT_EQ(m_flare->GetLevel(), 1.f);
    ASSERT_GT(m_flare->GetGlareLevel(), 0.f); // no flash: the light was never hidden

    // Half a second at a rate of 1: the level halves each time; the glare falls by 0.25 x 0.5.
    m_flare->SetPos(XMath::Vector3(0.f, 0.f, -1000.f));
    const float levels[] = {0.5f, 0.25f, 0.125f, 0.0625f, 0.03125f, 0.015625f, 0.f};
    float glare = m_flare->GetGlareLevel();
    for (float level : levels)
    {
        m_flare->Update(0.5f);
        glare = std::max(0.f, glare - 0.125f);
        EXPECT_FLOAT_EQ(m_flare->GetLevel(), level);
        EXPECT_NEAR(m_flare->GetGlareLevel(), glare, 1e-5f);
    }
    EXPECT_EQ(FlareScale(), 0.f);
    Draw();
    EXPECT_EQ(CountColor(0x000000), int(kWidth * kHeight));

    // Without a shiny level there is never any glare.
    CFlare dull(m_mgr.get(), m_scene.get());
    Lines table = kTable;
    table[2].second = "0";
    ASSERT_EQ(dull.Open(Table("dull.tbl", table).c_str()), 0);
    dull.SetPos(XMath::Vector3(0.f, 0.f, 1000.f));
    dull.Update(1.f);
    EXPECT_EQ(dull.GetLevel(), 1.f);
    EXPECT_EQ(dull.GetGlareLevel(), 0.f);
    EXPECT_EQ(dull.GetGlareQuad()[0].color, 0x00FFFFFFu);
}

// The sample battle's sun: its flare shows at full level over the centre and its glare washes the frame.
TEST_F(FlareTest, TheSampleFlareOpensAndShines)
{
    for (const samplemodels::ModelFile& file : samplemodels::MakeFlare())
        m_dir.Write(file.name, file.bytes);
    ASSERT_EQ(m_flare->Open(m_dir.File(samplemodels::kFlareTable).c_str()), 0);
    EXPECT_EQ(m_flare->GetSettings().samples.size(), 9u);
    EXPECT_EQ(m_flare->GetSettings().totalWeight, 16.f);
    m_scene->SetProjection(kPi / 2.f, float(kWidth) / float(kHeight), 10.f, 30000.f);
    m_flare->SetPos(XMath::Vector3(0.f, 0.f, 20000.f));
    m_flare->Update(0.1f);
    EXPECT_EQ(m_flare->GetLevel(), 1.f);
    EXPECT_GT(m_flare->GetGlareLevel(), 0.3f);
    Draw();
    const DWORD centre = Pixel(kWidth / 2, kHeight / 2);
    EXPECT_GT(centre & 0xFF, 0xC0u) << std::hex << centre;
    EXPECT_GT(Pixel(1, 1) & 0xFF, 0x40u) << std::hex << Pixel(1, 1);
}

} // namespace
