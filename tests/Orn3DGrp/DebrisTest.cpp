// Speed streaks: their placement, the lines along a camera path, cuts, the table and the arrays' sizes, on
// the recording device (its viewport is 64 x 48), and the streaks drawn on a real one.
#include "Orn3DGrp/CDebris.h"
#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMScene.h"

#include "DeviceFixture.h"
#include "TempDir.h"
#include "d3d_support.h"
#include "datakit/IdxWriter.h"
#include "samplemodels/DebrisFlare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kNear = 1.f;

// The camera at (0, 0, z) looking along +z: the view matrix moves the world back by z.
XMath::Matrix ViewAt(float z)
{
    XMath::Matrix m;
    m._43 = -z;
    return m;
}

DWORD Alpha(DWORD argb)
{
    return argb >> 24;
}

std::string DebrisTable(const std::vector<std::pair<std::string, std::string>>& values)
{
    datakit::IdxTable table;
    datakit::IdxSection& section = table.Section("Debris");
    for (const auto& [index, value] : values)
        section.lines.push_back({"#" + index, value});
    return datakit::WriteIdxText(table);
}

class DebrisTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.Path().empty());
        ASSERT_EQ(m_mgr.Init(&m_device), 0);
        m_scene.SetProjection(kPi / 2.f, 64.f / 48.f, kNear, 5000.f);
        m_scene.SetView(ViewAt(0.f));
    }
    void TearDown() override { m_mgr.Release(); }

    // The table's path, kept for the fixture's lifetime.
    const char* Table(const std::string& name, const std::vector<std::pair<std::string, std::string>>& values)
    {
        const std::string& path = m_paths.emplace_back(m_dir.File(name));
        WriteText(path, DebrisTable(values));
        return path.c_str();
    }

    orntest::RecordingDevice m_device;
    CMObjMgr m_mgr;
    CMScene m_scene{m_mgr};
    TempDir m_dir{"orn3ddebris"};
    std::list<std::string> m_paths;
};

TEST_F(DebrisTest, StreaksPointBackTowardsTheCentreWhileTheCameraFliesForward)
{
    CDebris debris(m_scene);
    ASSERT_EQ(debris.Init(Table("debris.tbl", {{"0", "200"}, {"1", "400"}})), 0);
    ASSERT_EQ(debris.GetPieces().size(), 200u);

    // The first update only places the pieces, all inside the sphere around the eye.
    ASSERT_EQ(debris.Update(16.f), 0);
    EXPECT_EQ(debris.GetLineCount(), 0u);
    for (const CDebris::Piece& piece : debris.GetPieces())
        EXPECT_LE(piece.position.Length(), 400.f + kNear + 1e-3f);

    float z = 0.f;
    for (int frame = 0; frame < 5; ++frame)
    {
        z += 20.f;
        m_scene.SetView(ViewAt(z));
        std::vector<CDebris::Piece> before = debris.GetPieces();
        ASSERT_EQ(debris.Update(16.f), 0);
        const DWORD lines = debris.GetLineCount();
        // Pieces behind the camera write no line.
        EXPECT_GT(lines, 20u);
        EXPECT_LT(lines, 200u);
        const auto& v = debris.GetVertices();
        int longStreaks = 0;
        for (DWORD i = 0; i < lines; ++i)
        {
            const CDebris::Vertex& head = v[2 * i];
            const CDebris::Vertex& tail = v[2 * i + 1];
            EXPECT_GE(Alpha(head.color), 51u); // the minimum alpha 0.2
            EXPECT_EQ(Alpha(tail.color), 0u);
            EXPECT_EQ(head.color & 0xFFFFFF, 0xFFFFFFu);
            EXPECT_EQ(head.rhw, 1.f);
            EXPECT_EQ(head.z, 0.f);
            const float dx = tail.x - head.x;
            const float dy = tail.y - head.y;
            const float length = std::sqrt(dx * dx + dy * dy);
            EXPECT_LE(length, 24.f + 1e-3f);
            longStreaks += length > 2.f ? 1 : 0;
            // Flying forward, what lies ahead spreads out from the centre: the tail points back inwards.
            EXPECT_LE((head.x - 32.f) * dx + (head.y - 24.f) * dy, 1e-2f) << "line " << i;
        }
        EXPECT_GT(longStreaks, 0);
        // Every piece still inside the sphere keeps its screen position current, drawn or not.
        for (size_t i = 0; i < before.size(); ++i)
            if (before[i].position.x == debris.GetPieces()[i].position.x &&
                before[i].position.z == debris.GetPieces()[i].position.z)
            {
                XMath::Vector3 s;
                D3DVIEWPORT8 vp{0, 0, 64, 48, 0.f, 1.f};
                const XMath::Matrix world;
                D3DXVec3Project(&s, &debris.GetPieces()[i].position, &vp, &m_scene.GetProjection(),
                                &m_scene.GetView(), &world);
                EXPECT_NEAR(debris.GetPieces()[i].screenX, s.x, 1e-3f);
            }
    }

    // Pieces left behind are put ahead again, inside the sphere around the camera.
    for (int frame = 0; frame < 40; ++frame)
    {
        z += 30.f;
        m_scene.SetView(ViewAt(z));
        debris.Update(16.f);
    }
    const XMath::Vector3 camera(0.f, 0.f, z + kNear);
    for (const CDebris::Piece& piece : debris.GetPieces())
        EXPECT_LT((piece.position - camera).Length(), 400.f + 1e-2f);

    m_device.ClearRecords();
    ASSERT_EQ(debris.Render(), 0);
    using R = orntest::RecordingDevice;
    EXPECT_EQ(m_device.Count(R::Call::Draw), 1u);
    EXPECT_EQ(m_device.RenderState(D3DRS_SRCBLEND), DWORD(D3DBLEND_SRCALPHA));
    EXPECT_EQ(m_device.RenderState(D3DRS_DESTBLEND), DWORD(D3DBLEND_ONE));
    EXPECT_EQ(m_device.RenderState(D3DRS_ZENABLE), DWORD(D3DZB_TRUE));
    EXPECT_EQ(m_device.RenderState(D3DRS_ZWRITEENABLE), DWORD(FALSE));
    EXPECT_EQ(m_device.RenderState(D3DRS_LIGHTING), DWORD(FALSE));
    EXPECT_EQ(m_device.RenderState(D3DRS_ALPHAFUNC), DWORD(D3DCMP_GREATER));
    EXPECT_EQ(m_device.StageState(0, D3DTSS_COLOROP), DWORD(D3DTOP_SELECTARG2));
    EXPECT_EQ(m_device.StageState(0, D3DTSS_ALPHAOP), DWORD(D3DTOP_SELECTARG2));
}

TEST_F(DebrisTest, AStillCameraDrawsDotsAtTheMinimumAlphaAndAJumpHidesOneFrame)
{
    CDebris debris(m_scene);
    ASSERT_EQ(debris.Init(Table("debris.tbl", {{"0", "100"}, {"10", "0.5"}})), 0);
    debris.Update(16.f);
    debris.Update(16.f);
    ASSERT_GT(debris.GetLineCount(), 0u);
    for (DWORD i = 0; i < debris.GetLineCount(); ++i)
    {
        const CDebris::Vertex& head = debris.GetVertices()[2 * i];
        const CDebris::Vertex& tail = debris.GetVertices()[2 * i + 1];
        EXPECT_EQ(Alpha(head.color), 128u); // 0.5 x 255 + 0.5
        EXPECT_EQ(head.x, tail.x);
        EXPECT_EQ(head.y, tail.y);
    }

    // The threshold is dt x jump speed squared: 16 x 1500^2, a move of 6000 units.
    m_scene.SetView(ViewAt(6001.f));
    debris.Update(16.f);
    EXPECT_EQ(debris.GetLineCount(), 0u);
    m_device.ClearRecords();
    debris.Render();
    EXPECT_EQ(m_device.Count(orntest::RecordingDevice::Call::Draw), 0u);
    // The next update places the pieces around the new camera, still without lines; then they show.
    debris.Update(16.f);
    EXPECT_EQ(debris.GetLineCount(), 0u);
    for (const CDebris::Piece& piece : debris.GetPieces())
        EXPECT_LE((piece.position - XMath::Vector3(0.f, 0.f, 6001.f)).Length(), 500.f + kNear + 1e-2f);
    debris.Update(16.f);
    EXPECT_GT(debris.GetLineCount(), 0u);
}

TEST_F(DebrisTest, TableValuesMissingValuesAndMissingTables)
{
    {
        CDebris debris(m_scene);
        debris.Init(Table("full.tbl", {{"0", "7"},
                                       {"1", "100"},
                                       {"2", "3"},
                                       {"3", "4"},
                                       {"4", "90"},
                                       {"5", "95"},
                                       {"6", "10"},
                                       {"7", "0.5"},
                                       {"8", "12"},
                                       {"9", "255,51"},
                                       {"10", "0.25"}}));
        const CDebris::Settings& s = debris.GetSettings();
        EXPECT_EQ(s.pieceCount, 7);
        EXPECT_FLOAT_EQ(s.radius, 100.f);
        EXPECT_FLOAT_EQ(s.radiusSq, 10000.f);
        EXPECT_FLOAT_EQ(s.nearFadeStartSq, 9.f);
        EXPECT_FLOAT_EQ(s.nearFadeEndSq, 16.f);
        EXPECT_FLOAT_EQ(s.farFadeStartSq, 8100.f);
        EXPECT_FLOAT_EQ(s.farFadeEndSq, 9025.f);
        EXPECT_FLOAT_EQ(s.jumpSpeedSq, 100.f);
        EXPECT_FLOAT_EQ(s.lengthScale, 0.5f);
        EXPECT_FLOAT_EQ(s.maxLength, 12.f);
        // A colour with two numbers: the missing blue is 0.
        EXPECT_FLOAT_EQ(s.color.r, 1.f);
        EXPECT_NEAR(s.color.g, 0.2f, 1e-6f);
        EXPECT_EQ(s.color.b, 0.f);
        EXPECT_FLOAT_EQ(s.minAlpha, 0.25f);
        EXPECT_EQ(debris.GetVertices().size(), 14u);
    }
    {
        // Without index 0 there are no pieces, so nothing is ever drawn; the other values still count.
        CDebris debris(m_scene);
        debris.Init(Table("nocount.tbl", {{"1", "50"}}));
        EXPECT_EQ(debris.GetSettings().pieceCount, 0);
        EXPECT_FLOAT_EQ(debris.GetSettings().radius, 50.f);
        for (int i = 0; i < 3; ++i)
            debris.Update(16.f);
        EXPECT_EQ(debris.GetLineCount(), 0u);
        m_device.ClearRecords();
        debris.Render();
        EXPECT_TRUE(m_device.Records().empty());
    }
    // No table, the battle's "NULL" and a file that is not there all keep the defaults.
    for (const char* name : {static_cast<const char*>(nullptr), "NULL", "/nonexistent/debris.tbl"})
    {
        CDebris debris(m_scene);
        EXPECT_EQ(debris.Init(name), 0);
        EXPECT_EQ(debris.GetSettings().pieceCount, 300);
        EXPECT_FLOAT_EQ(debris.GetSettings().farFadeEndSq, 240100.f);
        EXPECT_EQ(debris.GetPieces().size(), 300u);
        EXPECT_EQ(debris.GetVertices().size(), 600u);
    }
}

TEST_F(DebrisTest, ASecondInitWithAnotherCountResizesAndANegativeCountIsNone)
{
    CDebris debris(m_scene);
    debris.Init(Table("small.tbl", {{"0", "10"}}));
    debris.Update(16.f);
    debris.Update(16.f);
    ASSERT_GT(debris.GetLineCount(), 0u);

    // More pieces than the first arrays hold: they grow, and the new pieces are placed before any line.
    debris.Init(Table("large.tbl", {{"0", "500"}}));
    EXPECT_EQ(debris.GetPieces().size(), 500u);
    EXPECT_EQ(debris.GetVertices().size(), 1000u);
    EXPECT_EQ(debris.GetLineCount(), 0u);
    debris.Update(16.f);
    EXPECT_EQ(debris.GetLineCount(), 0u);
    debris.Update(16.f);
    EXPECT_GT(debris.GetLineCount(), 10u);
    EXPECT_LE(debris.GetLineCount(), 500u);

    debris.Init(Table("negative.tbl", {{"0", "-5"}}));
    EXPECT_EQ(debris.GetSettings().pieceCount, 0);
    EXPECT_TRUE(debris.GetPieces().empty());
    debris.Update(16.f);
    debris.Update(16.f);
    EXPECT_EQ(debris.GetLineCount(), 0u);

    // Release, then Init again with the count in force.
    debris.Init(Table("again.tbl", {{"0", "20"}}));
    debris.Release();
    EXPECT_TRUE(debris.GetVertices().empty());
    debris.Init(nullptr);
    EXPECT_EQ(debris.GetPieces().size(), 20u);
    debris.Update(16.f);
    debris.Update(16.f);
    EXPECT_GT(debris.GetLineCount(), 0u);
}

TEST_F(DebrisTest, TheSampleTableDrawsVisibleStreaksAtSixtyFramesASecond)
{
    for (const samplemodels::ModelFile& file : samplemodels::MakeDebris())
        m_dir.Write(file.name, file.bytes);
    CDebris debris(m_scene);
    debris.Init(m_dir.File(samplemodels::kDebrisTable).c_str());
    EXPECT_EQ(debris.GetSettings().pieceCount, 300);
    EXPECT_NEAR(debris.GetSettings().color.g, 220.f / 255.f, 1e-6f);
    // A fighter's cruising speed, 300 units a second, turning a little.
    float z = 0.f;
    float longest = 0.f;
    for (int frame = 0; frame < 30; ++frame)
    {
        z += 5.f;
        XMath::Matrix view;
        D3DXMatrixRotationY(&view, 0.002f * float(frame));
        view._43 = -z;
        m_scene.SetView(view);
        debris.Update(1.f / 60.f);
        for (DWORD i = 0; i < debris.GetLineCount(); ++i)
        {
            const CDebris::Vertex* v = &debris.GetVertices()[2 * i];
            longest = std::max(longest, std::hypot(v[1].x - v[0].x, v[1].y - v[0].y));
        }
    }
    EXPECT_GT(longest, 4.f);
    EXPECT_LE(longest, 24.f + 1e-2f); // rounding of positions hundreds of pixels off screen
}

// The streaks on a real device: additive lines over a black frame.
class DebrisDrawTest : public d3dtest::DeviceTest
{};

TEST_F(DebrisDrawTest, StreaksLightTheFrame)
{
    m_device = MakeDevice(kWidth, kHeight, true);
    ASSERT_NE(m_device, nullptr);
    {
        CMObjMgr mgr;
        ASSERT_EQ(mgr.Init(m_device), 0);
        CMScene scene(mgr);
        scene.SetProjection(kPi / 2.f, float(kWidth) / float(kHeight), kNear, 5000.f);
        scene.SetView(ViewAt(0.f));
        CDebris debris(scene);
        debris.Init("NULL");
        debris.Update(16.f);
        float z = 0.f;
        for (int i = 0; i < 3; ++i)
        {
            z += 40.f;
            scene.SetView(ViewAt(z));
            debris.Update(16.f);
        }
        ASSERT_GT(debris.GetLineCount(), 0u);
        Clear(0xFF000000);
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        debris.Render();
        ASSERT_EQ(m_device->EndScene(), D3D_OK);
        ReadFrame();
        int lit = 0;
        for (int y = 0; y < int(kHeight); ++y)
            for (int x = 0; x < int(kWidth); ++x)
                lit += (Pixel(x, y) & 0xFFFFFF) != 0 ? 1 : 0;
        EXPECT_GT(lit, 10);
        mgr.Release();
    }
}

} // namespace
