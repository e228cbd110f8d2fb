// Streaks and trails in the strip buffer (their vertices headless, their flush on a recording device, a frame
// on the software renderer against a golden image) and the start-of-battle screen: clock pictures, strip
// textures and the fade quad, headless and with a 2D manager.
#include "SlgTestObject.h"

#include "../Orn3DGrp/DeviceFixture.h"
#include "TempDir.h"
#include "d3d_support.h"

#include "battle/world/SlgSetupTask.h"
#include "battle/world/ui/SlgUiPaths.h"

#include "Orn2DGrp/CGMan.h"
#include "OrnBase/CIdxRead.h"

#include "datakit/DdsWriter.h"
#include "datakit/IdxWriter.h"
#include "datakit/ImageWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using XMath::Matrix;
using XMath::Vector3;

constexpr float kTol = 1e-4f;

// A frame with the given axes and position (rows right, up, forward, position).
Matrix Frame(const Vector3& r, const Vector3& p, const Vector3& f, const Vector3& at)
{
    Matrix m;
    const Vector3 rows[4] = {r, p, f, at};
    for (int i = 0; i < 4; i++)
    {
        m.m[i][0] = rows[i].x;
        m.m[i][1] = rows[i].y;
        m.m[i][2] = rows[i].z;
    }
    return m;
}

Matrix AlongZ(float z, float x = 0.0f)
{
    return Frame({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, 0, z});
}

struct Expected
{
    float x, y, z, u, v;
};

class SlgWorldStripsTest : public SlgWorldTest
{
protected:
    SlgStripVertex* V() { return static_cast<SlgStripVertex*>(m_world.m_vb[SLGVB_STRIPS].pVertices); }
    int& Count() { return m_world.m_vb[SLGVB_STRIPS].nCount; }
    static bool Same(const SlgStripVertex& a, const SlgStripVertex& b)
    {
        return a.x == b.x && a.y == b.y && a.z == b.z && a.diffuse == b.diffuse && a.u == b.u && a.v == b.v;
    }
    void ExpectVertex(int i, const Expected& e)
    {
        const SlgStripVertex& v = V()[i];
        EXPECT_NEAR(v.x, e.x, kTol) << "vertex " << i;
        EXPECT_NEAR(v.y, e.y, kTol) << "vertex " << i;
        EXPECT_NEAR(v.z, e.z, kTol) << "vertex " << i;
        EXPECT_EQ(v.u, e.u) << "vertex " << i;
        EXPECT_EQ(v.v, e.v) << "vertex " << i;
    }
    // The trail's rows of one ribbon: alpha, half width along the ribbon's axis (x or y), z and v.
    struct TrailRow
    {
        DWORD alpha;
        float half;
        float z;
        float v;
    };
    void ExpectRibbon(int first, int axis, const std::vector<TrailRow>& rows)
    {
        for (size_t i = 0; i < rows.size(); i++)
        {
            const SlgStripVertex& a = V()[first + 2 * i];
            const SlgStripVertex& b = V()[first + 2 * i + 1];
            EXPECT_EQ(a.diffuse >> 24, rows[i].alpha) << "row " << i;
            EXPECT_EQ(b.diffuse >> 24, rows[i].alpha) << "row " << i;
            EXPECT_EQ(a.diffuse & 0xFFFFFF, 0x123456u);
            EXPECT_NEAR(axis == 0 ? b.x : b.y, rows[i].half, kTol) << "row " << i;
            EXPECT_NEAR(axis == 0 ? a.x : a.y, -rows[i].half, kTol) << "row " << i;
            EXPECT_NEAR(a.z, rows[i].z, kTol) << "row " << i;
            EXPECT_EQ(a.u, 0.0f);
            EXPECT_EQ(b.u, 1.0f);
            EXPECT_EQ(a.v, rows[i].v) << "row " << i;
        }
    }
    void Trail(const std::vector<Matrix>& frames, int capacity, float width, float alpha, int taper, int fade,
               int nearCut = 0)
    {
        m_world.DrawTrail(frames.data(), static_cast<int>(frames.size()), capacity, width, 0x112, 0x334,
                          0x556, alpha, taper, fade, 0, nearCut);
    }
};

TEST_F(SlgWorldStripsTest, AStreakIsTwoCrossedRibbonsAndTwoCrossesInOneStrip)
{
    const DWORD colour = 0xFF204080;
    EXPECT_EQ(m_world.DrawStreak(AlongZ(100.0f), 20.0f, 4.0f, colour), 30);
    // Head at z 100, tail at 80, half width 2; caps reach 2 beyond each end.
    const Expected expected[30] = {
        {-2, 0, 102, 0, 0}, {2, 0, 102, 1, 0}, {-2, 0, 100, 0, .5f}, {2, 0, 100, 1, .5f}, {-2, 0, 80, 0, .5f},
        {2, 0, 80, 1, .5f}, {-2, 0, 78, 0, 1}, {2, 0, 78, 1, 1},     {2, 0, 78, 1, 1},    {0, -2, 102, 0, 0},
        {0, -2, 102, 0, 0}, {0, 2, 102, 1, 0}, {0, -2, 100, 0, .5f}, {0, 2, 100, 1, .5f}, {0, -2, 80, 0, .5f},
        {0, 2, 80, 1, .5f}, {0, -2, 78, 0, 1}, {0, 2, 78, 1, 1},     {0, 2, 78, 1, 1},    {-2, 0, 100, 0, 0},
        {-2, 0, 100, 0, 0}, {0, 2, 100, 1, 0}, {0, -2, 100, 0, 1},   {2, 0, 100, 1, 1},   {2, 0, 100, 1, 1},
        {-2, 0, 80, 0, 0},  {-2, 0, 80, 0, 0}, {0, 2, 80, 1, 0},     {0, -2, 80, 0, 1},   {2, 0, 80, 1, 1},
    };
    for (int i = 0; i < 30; i++)
    {
        ExpectVertex(i, expected[i]);
        EXPECT_EQ(V()[i].diffuse, colour);
    }

    // A second streak joins on with the last vertex of the first and its own first vertex twice each.
    EXPECT_EQ(m_world.DrawStreak(AlongZ(100.0f, 10.0f), 20.0f, 4.0f, colour), 62);
    EXPECT_TRUE(Same(V()[30], V()[29]));
    EXPECT_TRUE(Same(V()[31], V()[32]));
    EXPECT_NEAR(V()[31].x, 8.0f, kTol);
    EXPECT_NEAR(V()[31].z, 102.0f, kTol);
    // So does a trail after it.
    Trail({AlongZ(10.0f), AlongZ(20.0f)}, 2, 4.0f, 1.0f, 0, 0);
    EXPECT_TRUE(Same(V()[62], V()[61]));
    EXPECT_TRUE(Same(V()[63], V()[64]));
    EXPECT_EQ(m_world.m_nStripCalls, 3);
}

TEST_F(SlgWorldStripsTest, AStreakAcrossTheNearPlaneEndsAtItWithItsCapInFront)
{
    m_world.m_fNear = 10.0f; // the view is the identity: the plane is z = 10
    // Tail behind: the tail moves to the plane and its pieces forward by the half width.
    m_world.DrawStreak(AlongZ(15.0f), 20.0f, 4.0f, 0xFFFFFFFF);
    EXPECT_NEAR(V()[2].z, 15.0f, kTol); // the head stays
    for (int i : {4, 5, 25, 27, 28, 29})
        EXPECT_NEAR(V()[i].z, 12.0f, kTol) << i;
    for (int i : {6, 7})
        EXPECT_NEAR(V()[i].z, 10.0f, kTol) << i;

    // Head behind (a streak flying at the camera): the head moves to the plane, its cap backward.
    Count() = 0;
    m_world.DrawStreak(Frame({-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 5}), 20.0f, 4.0f, 0xFFFFFFFF);
    for (int i : {0, 1})
        EXPECT_NEAR(V()[i].z, 10.0f, kTol) << i;
    for (int i : {2, 3, 19, 21, 22, 23})
        EXPECT_NEAR(V()[i].z, 12.0f, kTol) << i;
    EXPECT_NEAR(V()[4].z, 25.0f, kTol); // the tail stays
    for (int i = 0; i < Count(); i++)
        EXPECT_GE(V()[i].z, 10.0f - kTol) << i;

    // Wholly in front: untouched.
    Count() = 0;
    m_world.DrawStreak(AlongZ(40.0f), 20.0f, 4.0f, 0xFFFFFFFF);
    EXPECT_NEAR(V()[6].z, 18.0f, kTol);
}

TEST_F(SlgWorldStripsTest, AFullFadingTaperedTrailRunsFromNothingToFull)
{
    // Capacity 4, four points 10 apart, width 4: the first segment is longer than the width (extra row
    // 4 ahead of the oldest point) and the last longer than the half width (a v 0.5 row at the newest).
    Trail({AlongZ(100), AlongZ(110), AlongZ(120), AlongZ(130)}, 4, 4.0f, 1.0f, 1, 1);
    ASSERT_EQ(Count(), 12 + 14 + 6);
    ExpectRibbon(0, 0,
                 {{0, 0, 100, 0},
                  {0, 0, 104, .5f},
                  {63, .5f, 110, .5f},
                  {127, 1, 120, .5f},
                  {255, 2, 130, .5f},
                  {255, 2, 132, 1}});
    // The second ribbon: the joint, its first vertex twice, then the same rows across the up axis.
    EXPECT_TRUE(Same(V()[12], V()[11]));
    EXPECT_TRUE(Same(V()[13], V()[14]));
    ExpectRibbon(14, 1,
                 {{0, 0, 100, 0},
                  {0, 0, 104, .5f},
                  {63, .5f, 110, .5f},
                  {127, 1, 120, .5f},
                  {255, 2, 130, .5f},
                  {255, 2, 132, 1}});
    // The closing cross at the newest point.
    EXPECT_TRUE(Same(V()[26], V()[25]));
    EXPECT_TRUE(Same(V()[27], V()[28]));
    const Expected cross[4] = {{-2, 0, 130, 0, 0}, {0, 2, 130, 1, 0}, {0, -2, 130, 0, 1}, {2, 0, 130, 1, 1}};
    const int at[4] = {27, 29, 30, 31};
    for (int i = 0; i < 4; i++)
    {
        ExpectVertex(at[i], cross[i]);
        EXPECT_EQ(V()[at[i]].diffuse >> 24, 255u);
    }

    // Cut at the near plane: the v 0.5 row pulls back by the half width and the v 1 row lies on the point.
    Count() = 0;
    Trail({AlongZ(100), AlongZ(110), AlongZ(120), AlongZ(130)}, 4, 4.0f, 1.0f, 1, 1, 1);
    ExpectRibbon(8, 0, {{255, 2, 128, .5f}, {255, 2, 130, 1}});
}

TEST_F(SlgWorldStripsTest, AlphaScaleDimsAllButTheFirstRibbonsNewestRows)
{
    // Scale 0.5, no fade, no taper, a history not full (capacity 8, so fade would matter if it were on).
    Trail({AlongZ(100), AlongZ(110), AlongZ(120)}, 8, 4.0f, 0.5f, 0, 0);
    ASSERT_EQ(Count(), 10 + 12 + 6);
    ExpectRibbon(
        0, 0,
        {{127, 2, 100, 0}, {127, 2, 104, .5f}, {127, 2, 110, .5f}, {255, 2, 120, .5f}, {255, 2, 122, 1}});
    ExpectRibbon(
        12, 1,
        {{127, 2, 100, 0}, {127, 2, 104, .5f}, {127, 2, 110, .5f}, {127, 2, 120, .5f}, {127, 2, 122, 1}});
    for (int i = 22; i < 28; i++)
        EXPECT_EQ(V()[i].diffuse >> 24, 127u) << i;

    // Scales outside 0 to 1 stay inside the alpha byte instead of spilling into the colour.
    Count() = 0;
    Trail({AlongZ(100), AlongZ(110), AlongZ(120)}, 8, 4.0f, 3.0f, 0, 0);
    for (int i = 0; i < Count(); i++)
        EXPECT_EQ(V()[i].diffuse, 0xFF123456u) << i;
    Count() = 0;
    Trail({AlongZ(100), AlongZ(110), AlongZ(120)}, 8, 4.0f, -1.0f, 0, 0);
    EXPECT_EQ(V()[0].diffuse, 0x00123456u);
}

TEST_F(SlgWorldStripsTest, ShortEndSegmentsGetNoExtraRows)
{
    // First segment 3, shorter than the width 4: the texture runs from v 0 straight into the body. Last
    // segment 1, not longer than the half width: no v 0.5 row at the newest point, and no closing cross.
    Trail({AlongZ(100), AlongZ(103), AlongZ(110), AlongZ(111)}, 4, 4.0f, 1.0f, 0, 0);
    ExpectRibbon(0, 0, {{255, 2, 100, 0}, {255, 2, 103, .5f}, {255, 2, 110, .5f}, {255, 2, 113, 1}});
    EXPECT_EQ(Count(), 8 + 10);
}

TEST_F(SlgWorldStripsTest, TrailsThatCannotBeDrawnLeaveTheBufferAlone)
{
    m_world.DrawStreak(AlongZ(100.0f), 20.0f, 4.0f, 0xFFFFFFFF);
    const std::vector<Matrix> four = {AlongZ(100), AlongZ(110), AlongZ(120), AlongZ(130)};
    struct Case
    {
        int n, capacity;
    };
    for (const Case& c : {Case{1, 4}, Case{0, 4}, Case{-3, 4}, Case{4, 0}, Case{4, -2}})
    {
        m_world.DrawTrail(four.data(), c.n, c.capacity, 4.0f, 255, 255, 255, 1.0f, 1, 1, 0, 0);
        EXPECT_EQ(Count(), 30) << c.n << " of " << c.capacity;
    }
    m_world.DrawTrail(nullptr, 4, 4, 4.0f, 255, 255, 255, 1.0f, 1, 1, 0, 0);
    EXPECT_EQ(Count(), 30);

    // More points than the history holds: the newest of them, as if only those were passed.
    Count() = 0;
    Trail({AlongZ(60), AlongZ(80), AlongZ(100), AlongZ(110), AlongZ(120), AlongZ(130)}, 4, 4.0f, 1.0f, 1, 1);
    const std::vector<SlgStripVertex> clamped(V(), V() + Count());
    Count() = 0;
    Trail(four, 4, 4.0f, 1.0f, 1, 1);
    ASSERT_EQ(clamped.size(), size_t(Count()));
    for (int i = 0; i < Count(); i++)
        EXPECT_TRUE(Same(clamped[i], V()[i])) << i;

    // A trail longer than the whole buffer is cut to what an empty buffer takes, its newest points kept.
    std::vector<Matrix> many;
    for (int i = 0; i < 2000; i++)
        many.push_back(AlongZ(float(i) * 10.0f));
    Count() = 100;
    Trail(many, 2000, 4.0f, 1.0f, 0, 0);
    EXPECT_GT(Count(), 4000);
    EXPECT_LE(Count(), SLG_VERTEX_CAPACITY);
    EXPECT_NEAR(V()[Count() - 1].z, 19990.0f, kTol); // the cross at the newest point closes it
}

TEST_F(SlgWorldStripsTest, AShapeTheBufferCannotTakeFlushesItFirst)
{
    // Without a device a flush only empties the buffer.
    Count() = 4095 - 32;
    EXPECT_EQ(m_world.DrawStreak(AlongZ(100.0f), 20.0f, 4.0f, 0xFFFFFFFF), 4095);
    Count() = 4095 - 31;
    EXPECT_EQ(m_world.DrawStreak(AlongZ(100.0f), 20.0f, 4.0f, 0xFFFFFFFF), 30);
    // Ten points take up to 4 x 10 + 28.
    const std::vector<Matrix> ten = [] {
        std::vector<Matrix> v;
        for (int i = 0; i < 10; i++)
            v.push_back(AlongZ(100.0f + 10.0f * float(i)));
        return v;
    }();
    Count() = 4095 - 68;
    Trail(ten, 10, 4.0f, 1.0f, 0, 0);
    EXPECT_GT(Count(), 4095 - 68);
    Count() = 4095 - 67;
    Trail(ten, 10, 4.0f, 1.0f, 0, 0);
    EXPECT_LT(Count(), 100);
    EXPECT_EQ(V()[0].z, 100.0f); // no joint to an emptied buffer
}

// Keeps the texture bound at each strip draw and what the draw was given.
class StripDevice : public orntest::RecordingDevice
{
public:
    struct Draw
    {
        IDirect3DBaseTexture8* texture;
        UINT triangles;
        DWORD firstDiffuse;
        DWORD fvf;
    };
    HRESULT STDMETHODCALLTYPE SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) override
    {
        m_bound = texture;
        return RecordingDevice::SetTexture(stage, texture);
    }
    HRESULT STDMETHODCALLTYPE SetVertexShader(DWORD fvf) override
    {
        m_fvf = fvf;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* vertices,
                                              UINT stride) override
    {
        if (type == D3DPT_TRIANGLESTRIP && stride == sizeof(SlgStripVertex))
            m_draws.push_back({m_bound, count, static_cast<const SlgStripVertex*>(vertices)->diffuse, m_fvf});
        return RecordingDevice::DrawPrimitiveUP(type, count, vertices, stride);
    }
    IDirect3DBaseTexture8* m_bound = nullptr;
    DWORD m_fvf = 0;
    std::vector<Draw> m_draws;
};

TEST_F(SlgWorldStripsTest, TheFlushDrawsColouredOnTheFirstTextureAndWhiteOnTheSecond)
{
    StripDevice device;
    m_world.Services().SetDevice(&device);
    // Stand-ins: the flush only binds them.
    int a = 0, b = 0;
    m_world.m_pStripTextures[0] = reinterpret_cast<IDirect3DTexture8*>(&a);
    m_world.m_pStripTextures[1] = reinterpret_cast<IDirect3DTexture8*>(&b);
    for (int i = 0; i < 4070; i++)
        V()[i] = SlgStripVertex{0, 0, 0, 0x80204060u, 0, 0};
    Count() = 4070;
    EXPECT_EQ(m_world.DrawStreak(AlongZ(100.0f), 20.0f, 4.0f, 0xFF102030), 30);
    ASSERT_EQ(device.m_draws.size(), 2u);
    EXPECT_EQ(device.m_draws[0].texture, m_world.m_pStripTextures[0]);
    EXPECT_EQ(device.m_draws[0].triangles, 4068u);
    EXPECT_EQ(device.m_draws[0].firstDiffuse, 0x80204060u);
    EXPECT_EQ(device.m_draws[0].fvf, SLG_FVF_STRIP);
    EXPECT_EQ(device.m_draws[1].texture, m_world.m_pStripTextures[1]);
    EXPECT_EQ(device.m_draws[1].firstDiffuse, 0x80FFFFFFu);
    // Afterwards: no texture, the stage back to the diffuse colour, the world vertex format.
    EXPECT_EQ(device.m_bound, nullptr);
    EXPECT_EQ(device.m_fvf, SLG_FVF_WORLD);
    EXPECT_EQ(device.StageState(0, D3DTSS_COLOROP), DWORD(D3DTOP_SELECTARG2));
    EXPECT_EQ(device.StageState(0, D3DTSS_ALPHAOP), DWORD(D3DTOP_SELECTARG2));

    // The render's flush is the same routine; in wire-frame mode neither pass is textured.
    device.m_draws.clear();
    m_world.m_bWireFrame = 1;
    m_world.Render();
    ASSERT_EQ(device.m_draws.size(), 2u);
    EXPECT_EQ(device.m_draws[0].texture, nullptr);
    EXPECT_EQ(device.m_draws[1].texture, nullptr);
    EXPECT_EQ(device.m_draws[0].triangles, 28u);
    EXPECT_EQ(device.m_draws[0].firstDiffuse, 0xFF102030u);
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(m_world.m_nStripCalls, 0); // the render starts a new count

    m_world.m_pStripTextures[0] = m_world.m_pStripTextures[1] = nullptr;
    m_world.Services().SetDevice(nullptr);
}

// --- The start-of-battle screen ---

constexpr LONG kDigitX[7] = {529, 541, 553, 574, 586, 606, 618};

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A glow spot (wide, soft) or a core spot (narrow): white shaped by alpha, as the sample data has them.
std::vector<uint8_t> SpotDds(float radius)
{
    datakit::DdsPicture p;
    p.width = p.height = 32;
    for (uint32_t y = 0; y < 32; y++)
        for (uint32_t x = 0; x < 32; x++)
        {
            const float dx = (float(x) + 0.5f) / 16.0f - 1.0f, dy = (float(y) + 0.5f) / 16.0f - 1.0f;
            const float a = std::clamp(1.0f - std::sqrt(dx * dx + dy * dy) / radius, 0.0f, 1.0f);
            p.argb.push_back(static_cast<uint32_t>(a * 255.0f) << 24 | 0xFFFFFF);
        }
    return datakit::WriteDds(datakit::DdsFormat::A8R8G8B8, p, 1);
}

// The battle UI table with the clock's pictures and the strip textures in a folder of the test's own.
class ClockFiles
{
public:
    explicit ClockFiles(bool textures = true, bool pictures = true)
    {
        datakit::IdxTable ui;
        for (const char* name : {"Paths", "Radar", "Console", "MachineInfo", "MapInfo", "ShortCut", "RMenu",
                                 "Cursor", "UnitStatus", "TimeFont", "SLGTexture", "Message"})
            ui.Section(name);
        auto& clock = ui.sections[9].lines;
        clock = {{"#1", "clk\\"}, {"#5", "frame.t32"}, {"#6", "pause.t32"}};
        for (int d = 0; d < 10; d++)
            clock.push_back({"#" + std::to_string(10 + d), "d" + std::to_string(d) + ".t32"});
        ui.sections[10].lines = {{"#1", "tex\\"}, {"#2", "glow.dds"}, {"#3", "core.dds"}};
        const std::string text = datakit::WriteIdxText(ui);
        WriteFile(m_dir.Folder() + "ui.tbl", std::vector<uint8_t>(text.begin(), text.end()));
        std::filesystem::create_directories(m_dir.Folder() + "clk");
        std::filesystem::create_directories(m_dir.Folder() + "tex");
        if (textures)
        {
            WriteFile(m_dir.Folder() + "tex/glow.dds", SpotDds(1.0f));
            WriteFile(m_dir.Folder() + "tex/core.dds", SpotDds(0.4f));
        }
        if (pictures)
        {
            datakit::Picture frame = datakit::SolidPicture(118, 26, 0xFF203040);
            frame.x = 521;
            frame.y = 8;
            WriteFile(m_dir.Folder() + "clk/frame.t32", datakit::WriteImage(datakit::ImageKind::T32, frame));
            WriteFile(
                m_dir.Folder() + "clk/pause.t32",
                datakit::WriteImage(datakit::ImageKind::T32, datakit::SolidPicture(60, 16, 0xFFFF0000)));
            for (int d = 0; d < 10; d++)
                WriteFile(m_dir.Folder() + "clk/d" + std::to_string(d) + ".t32",
                          datakit::WriteImage(datakit::ImageKind::T32,
                                              datakit::SolidPicture(12, 16, 0xFF000000u | DWORD(d * 20))));
        }
    }
    void Install(CSlgWorld& world) const
    {
        std::snprintf(world.m_szDataPrefix, sizeof world.m_szDataPrefix, "%s", m_dir.Folder().c_str());
        delete world.Services().UiPaths();
        world.Services().SetUiPaths(
            new CSlgUiPaths(world.m_szDataPrefix, (m_dir.Folder() + "ui.tbl").c_str()));
    }
    std::string Folder() const { return m_dir.Folder(); }

private:
    TempDir m_dir{"slgclock"};
};

TEST_F(SlgWorldStripsTest, WithoutADeviceOrA2DManagerTheSetUpMakesNothingAndBreaksNothing)
{
    m_world.SetupBattleClock(); // no paths either
    ClockFiles files;
    files.Install(m_world);
    m_world.Clock().SetRemainingTime(50.0f); // tens of seconds: 5
    m_world.Clock().ShowTime(nullptr);
    ASSERT_EQ(m_world.Clock().Digit(3), 5);
    m_world.SetupBattleClock();
    EXPECT_EQ(m_world.m_pStripTextures[0], nullptr);
    EXPECT_EQ(m_world.m_pStripTextures[1], nullptr);
    EXPECT_EQ(m_world.Clock().FramePicture(), nullptr);
    EXPECT_EQ(m_world.Clock().PausePicture(), nullptr);
    EXPECT_EQ(m_world.m_hEndingPicture, nullptr);
    EXPECT_EQ(m_world.m_hEmptyText, nullptr);
    EXPECT_EQ(m_world.Clock().Digit(3), 0);
    // The world still steps and renders.
    m_world.DrawStreak(AlongZ(100.0f), 20.0f, 4.0f, 0xFFFFFFFF);
    EXPECT_EQ(m_world.Render(), 0);
}

// A 2D manager on a 640 x 480 device beside a bare world.
class SlgClockTest : public d3dtest::DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        m_device = MakeDevice(640, 480, false);
        ASSERT_NE(m_device, nullptr);
        HWND hwnd = m_windows.back();
        m_man = std::make_unique<CGMan>();
        ASSERT_EQ(m_man->Init(hwnd, m_device, 4096), 0u);
        ASSERT_NO_FATAL_FAILURE(LoadBareWorld(m_world));
        m_world.Services().SetGMan(m_man.get());
        m_world.Services().SetDevice(m_device);
    }
    void TearDown() override
    {
        ReleaseBareWorld(m_world);
        if (m_man)
            m_man->Release();
        m_man.reset();
        DeviceTest::TearDown();
    }
    void DrawScreen(DWORD background)
    {
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, background, 1.f, 0), D3D_OK);
        m_man->Render();
        ASSERT_EQ(m_device->EndScene(), D3D_OK);
        ReadFrame();
    }

    CSlgWorld m_world;
    std::unique_ptr<CGMan> m_man;
};

TEST_F(SlgClockTest, TheClockPiecesTheStripTexturesAndTheFadeQuadAreSetUp)
{
    ClockFiles files;
    files.Install(m_world);
    m_world.SetupBattleClock();

    ASSERT_NE(m_world.m_pStripTextures[0], nullptr);
    ASSERT_NE(m_world.m_pStripTextures[1], nullptr);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(m_world.m_pStripTextures[0]->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 32u);
    EXPECT_EQ(m_world.m_pStripTextures[0]->GetLevelCount(), 1u);

    ASSERT_NE(m_world.Clock().FramePicture(), nullptr);
    ASSERT_NE(m_world.Clock().PausePicture(), nullptr);
    EXPECT_TRUE(m_man->IsShow(m_world.Clock().FramePicture()));
    EXPECT_TRUE(m_man->IsShow(m_world.Clock().PausePicture()));
    ASSERT_NE(m_world.m_hEmptyText, nullptr);
    EXPECT_TRUE(m_man->IsShow(m_world.m_hEmptyText));
    for (int p = 0; p < 7; p++)
        for (int d = 0; d < 10; d++)
        {
            const HGOBJ h = m_world.Clock().DigitPicture(p, d);
            ASSERT_NE(h, nullptr) << p << "," << d;
            EXPECT_FALSE(m_man->IsShow(h)) << p << "," << d;
            RECT rc{};
            ASSERT_TRUE(m_man->GetRect(h, &rc));
            EXPECT_EQ(rc.left, kDigitX[p]) << p << "," << d;
            EXPECT_EQ(rc.top, 13) << p << "," << d;
            EXPECT_EQ(rc.right - rc.left, 12);
        }
    // Each position has pictures of its own.
    EXPECT_NE(m_world.Clock().DigitPicture(0, 5), m_world.Clock().DigitPicture(1, 5));

    // The fade quad covers the 640 x 480 layout, on top of everything, and fades out over a second.
    const HGOBJ fade = m_world.m_hEndingPicture;
    ASSERT_NE(fade, nullptr);
    DWORD n = 0;
    D3DPRIMITIVETYPE type{};
    ASSERT_EQ(m_man->GetPrimeInfo(fade, &n, &type), 0u);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(type, D3DPT_TRIANGLESTRIP);
    EXPECT_EQ(m_man->GetPriority(fade), 0xFFFFFFFFu);
    const tagVSprite* v = m_man->LockPrimeVertex(fade, TRUE);
    ASSERT_NE(v, nullptr);
    const float corners[4][2] = {{0, 0}, {640, 0}, {0, 480}, {640, 480}};
    for (int i = 0; i < 4; i++)
    {
        EXPECT_EQ(v[i].x, corners[i][0]);
        EXPECT_EQ(v[i].y, corners[i][1]);
        EXPECT_EQ(v[i].rhw, 1.0f);
    }
    m_man->LockPrimeVertex(fade, FALSE);
    m_man->UpdateObjects(0);
    DrawScreen(0xFF3060A0);
    for (const auto& [x, y] : {std::pair{0, 0}, {639, 0}, {320, 240}, {0, 479}, {639, 479}, {560, 20}})
        EXPECT_TRUE(d3dtest::ColorNear(Pixel(x, y), 0x000000, 2)) << x << "," << y;
    // Frames of 10 ms: half way after half a second, gone after one.
    for (int frame = 0; frame < 50; frame++)
        m_man->UpdateObjects(10);
    DrawScreen(0xFF3060A0);
    EXPECT_TRUE(d3dtest::ColorNear(Pixel(320, 240), 0x183050, 4));
    for (int frame = 0; frame < 50; frame++)
        m_man->UpdateObjects(10);
    DrawScreen(0xFF3060A0);
    EXPECT_TRUE(d3dtest::ColorNear(Pixel(320, 240), 0x3060A0, 2));
    EXPECT_TRUE(d3dtest::ColorNear(Pixel(0, 479), 0x3060A0, 2));

    // A second set-up replaces the pieces instead of stacking them.
    m_world.SetupBattleClock();
    EXPECT_FALSE(m_man->IsShow(fade));
    EXPECT_NE(m_world.m_hEndingPicture, nullptr);
}

TEST_F(SlgClockTest, MissingFilesLeaveTheirPiecesNoneAndTheBattleStillStarts)
{
    ClockFiles files(false, false);
    WriteFile(files.Folder() + "tex/core.dds", {'D', 'D', 'S', ' ', 1, 2, 3}); // damaged
    files.Install(m_world);
    CSlgEntity* setup = CSlgEntity::Create<CSlgSetupTask>(&m_world, CSlgSetupTask::kType);
    ASSERT_NE(setup, nullptr);
    setup->Update(0.0f); // the first battle frame: the set-up, then play starts
    EXPECT_FALSE(setup->IsAlive());
    EXPECT_EQ(m_world.m_pStripTextures[0], nullptr);
    EXPECT_EQ(m_world.m_pStripTextures[1], nullptr);
    EXPECT_EQ(m_world.Clock().FramePicture(), nullptr);
    EXPECT_EQ(m_world.Clock().PausePicture(), nullptr);
    for (int p = 0; p < 7; p++)
        for (int d = 0; d < 10; d++)
            EXPECT_EQ(m_world.Clock().DigitPicture(p, d), nullptr);
    EXPECT_NE(m_world.m_hEndingPicture, nullptr);
    // Strips still draw, untextured.
    m_world.m_fNear = 1.0f;
    m_world.DrawStreak(AlongZ(100.0f), 20.0f, 4.0f, 0xFFFFFFFF);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    EXPECT_EQ(m_world.Render(), 0);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
}

#ifdef GAME_DIR
std::string SampleUiTable()
{
    CIdxRead base;
    if (base.Open((std::string(GAME_DIR) + "dat\\vq_base.tbl").c_str()) == 0 || !base.OpenSection("SLG"))
        return {};
    const char* value = base.GetStrFromKey("FILES_32");
    return value ? std::string(GAME_DIR) + value : std::string();
}

TEST_F(SlgClockTest, TheSampleClockMatchesTheGoldenPicture)
{
    const std::string table = SampleUiTable();
    ASSERT_FALSE(table.empty());
    std::snprintf(m_world.m_szDataPrefix, sizeof m_world.m_szDataPrefix, "%s", GAME_DIR);
    m_world.Services().SetUiPaths(new CSlgUiPaths(GAME_DIR, table.c_str()));
    m_world.SetupBattleClock();
    EXPECT_NE(m_world.m_pStripTextures[0], nullptr);
    EXPECT_NE(m_world.m_pStripTextures[1], nullptr);
    ASSERT_NE(m_world.Clock().FramePicture(), nullptr);
    ASSERT_NE(m_world.Clock().PausePicture(), nullptr);

    // 83.5 seconds as the update shows it: 0 1 2 3 5 0 in positions 1 to 6, position 0 hidden.
    const int digits[7] = {0, 0, 1, 2, 3, 5, 0};
    for (int p = 1; p < 7; p++)
        m_man->Show(m_world.Clock().DigitPicture(p, digits[p]), TRUE);
    m_man->Show(m_world.Clock().PausePicture(), FALSE);
    m_man->Show(m_world.m_hEndingPicture, FALSE);
    m_man->UpdateObjects(0);
    std::vector<DWORD> crop;
    auto grab = [&] {
        DrawScreen(0xFF203020);
        crop.clear();
        for (UINT y = 0; y < 40; y++)
            for (UINT x = 512; x < 640; x++)
                crop.push_back(m_frame[y * m_frameWidth + x]);
    };
    grab();
    EXPECT_TRUE(d3dtest::MatchesGolden("../../Battle/golden/slg_clock", crop, 128, 40, 3));

    // Paused: the pause picture in the frame's place.
    for (int p = 1; p < 7; p++)
        m_man->Show(m_world.Clock().DigitPicture(p, digits[p]), FALSE);
    m_man->Show(m_world.Clock().FramePicture(), FALSE);
    m_man->Show(m_world.Clock().PausePicture(), TRUE);
    m_man->UpdateObjects(0);
    grab();
    EXPECT_TRUE(d3dtest::MatchesGolden("../../Battle/golden/slg_clock_pause", crop, 128, 40, 3));
}
#endif

// --- Streaks and trails through the world's render ---

class StripPainter : public CSlgEntity
{
public:
    explicit StripPainter(CSlgWorld* world) : CSlgEntity(world) {}
    void Draw() override
    {
        // A red streak flying right, seen from the side.
        m_pWorld->DrawStreak(Frame({0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {40, 16, 50}), 70.0f, 12.0f, 0xFFFF3020);
        // A cyan trail along a wave, faded and tapered from the left.
        std::vector<Matrix> frames;
        for (int i = 0; i < 8; i++)
        {
            const float x = -50.0f + 13.0f * float(i);
            const float slope = 0.4f * std::cos(x / 15.0f);
            const Vector3 f = Vector3(1.0f, slope, 0.0f).Normalized();
            frames.push_back(
                Frame({0, 0, -1}, Vector3(-f.y, f.x, 0.0f), f, {x, -18.0f + 6.0f * std::sin(x / 15.0f), 50}));
        }
        m_pWorld->DrawTrail(frames.data(), 8, 8, 10.0f, 0x30, 0xC0, 0xFF, 1.0f, 1, 1, 0, 0);
    }
};

class SlgStripRenderTest : public d3dtest::DeviceTest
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
        m_world.Input().m_matView = XMath::Matrix();
        m_world.m_matProjection =
            d3dtest::PerspectiveLH(3.14159265f / 2.0f, float(kW) / float(kH), 1.0f, 500.0f);
        m_world.m_fNear = 1.0f;
    }
    void TearDown() override
    {
        ReleaseBareWorld(m_world);
        if (m_device)
            m_device->SetTexture(0, nullptr);
        DeviceTest::TearDown();
    }

    CSlgWorld m_world;
};

TEST_F(SlgStripRenderTest, AStreakAndATrailMatchTheGoldenFrame)
{
    ClockFiles files(true, false);
    files.Install(m_world);
    m_world.SetupBattleClock(); // the strip textures: glow from row 2, core from row 3
    ASSERT_NE(m_world.m_pStripTextures[0], nullptr);
    ASSERT_NE(m_world.m_pStripTextures[1], nullptr);
    ASSERT_NE(CSlgEntity::Create<StripPainter>(&m_world, 0x50), nullptr);
    ASSERT_EQ(m_world.CreateStateBlocks(), 1);

    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0), D3D_OK);
    EXPECT_EQ(m_world.Render(), 0);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    ReadFrame();
    EXPECT_EQ(m_world.m_nStripCalls, 2);
    EXPECT_TRUE(d3dtest::MatchesGolden("../../Battle/golden/slg_world_strips", m_frame, m_frameWidth,
                                       m_frameHeight, 3));

    // The streak's middle: a white core inside a red glow. Were the passes the other way round, the core
    // would be red and the glow's rim white.
    const DWORD core = Pixel(64, 33);
    const DWORD rim = Pixel(64, 29);
    EXPECT_GT(core & 0xFF, 0xC0u) << std::hex << core;                             // blue: white core
    EXPECT_GT((core >> 8) & 0xFF, 0xC0u) << std::hex << core;                      // green
    EXPECT_GT((rim >> 16) & 0xFF, 2 * ((rim >> 8) & 0xFF) + 8) << std::hex << rim; // red rim
    EXPECT_TRUE(d3dtest::ColorNear(Pixel(2, 2), 0x000000, 2));
}

} // namespace
