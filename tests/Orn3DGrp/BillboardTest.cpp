// Billboard models: the model table, the boards shown along looping and one-shot tracks, damaged tracks,
// copies sharing their boards, colour and visibility, and a billboard drawn on a real device.
#include "Orn3DGrp/CDCMgr.h"
#include "Orn3DGrp/CMBillboard.h"
#include "Orn3DGrp/CMObjMgr.h"

#include "DeviceFixture.h"
#include "TempDir.h"
#include "d3d_support.h"
#include "datakit/DdsWriter.h"
#include "datakit/IdxWriter.h"
#include "samplemodels/Billboards.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

struct KeySpec
{
    std::string board; // as the table writes it, so damaged values can be given
    std::string seconds;
};
struct TrackSpec
{
    bool loop;
    std::vector<KeySpec> keys;
};
struct BillboardSpec
{
    int mode = 0;
    int light = 0;
    int specular = 0;
    int gouraud = 0;
    int cull = 1;
    int overwrite = 0;
    std::string texture = "boards.dds";
    // u0, v0, u1, v1, width, height
    std::vector<std::vector<float>> boards = {{0.f, 0.f, 0.5f, 1.f, 4.f, 2.f},
                                              {0.5f, 0.f, 1.f, 1.f, 8.f, 8.f}};
    bool animation = false;
    std::vector<TrackSpec> tracks;
    std::string trackCount; // overrides the number of tracks when not empty
    std::string boardCount; // overrides the number of boards when not empty
};

std::string Number(float f)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(f));
    return text;
}

std::string Table(const BillboardSpec& spec)
{
    datakit::IdxTable table;
    table.Section("Billboard").lines = {{"Dummy", "1"}};
    table.Section("Description").lines = {
        {"Mode", std::to_string(spec.mode)},         {"Light", std::to_string(spec.light)},
        {"Specular", std::to_string(spec.specular)}, {"Gouraud", std::to_string(spec.gouraud)},
        {"Cull", std::to_string(spec.cull)},         {"Overwrite", std::to_string(spec.overwrite)}};
    datakit::IdxSection& mesh = table.Section("Mesh");
    mesh.lines = {{"Tex", spec.texture},
                  {"Num", spec.boardCount.empty() ? std::to_string(spec.boards.size()) : spec.boardCount}};
    for (size_t i = 0; i < spec.boards.size(); ++i)
        for (size_t v = 0; v < spec.boards[i].size(); ++v)
            mesh.lines.push_back({"#" + std::to_string(10 * i + v), Number(spec.boards[i][v])});
    if (spec.animation)
    {
        table.Section("Animation").lines = {
            {"Num", spec.trackCount.empty() ? std::to_string(spec.tracks.size()) : spec.trackCount}};
        for (size_t k = 0; k < spec.tracks.size(); ++k)
        {
            datakit::IdxSection& track = table.Section("Anim_" + std::to_string(k));
            track.lines = {{"Num", std::to_string(spec.tracks[k].keys.size())},
                           {"Loop", spec.tracks[k].loop ? "1" : "0"}};
            for (size_t j = 0; j < spec.tracks[k].keys.size(); ++j)
            {
                track.lines.push_back({"#" + std::to_string(j), spec.tracks[k].keys[j].board});
                track.lines.push_back({"#" + std::to_string(j + 100), spec.tracks[k].keys[j].seconds});
            }
        }
    }
    return datakit::WriteIdxText(table);
}

// The left half of the texture red, the right half green: board 0 shows red, board 1 green.
std::vector<uint8_t> HalvesDds()
{
    datakit::DdsPicture halves{8, 8, {}};
    for (int i = 0; i < 64; ++i)
        halves.argb.push_back(i % 8 < 4 ? 0xFFFF0000 : 0xFF00FF00);
    return datakit::WriteDds(datakit::DdsFormat::A8R8G8B8, {halves});
}

// Two tracks: one shot over boards 1, 2, 0 ending at 0.5, 1 and 2 seconds; looping over boards 2, 1 ending at
// 0.25 and 0.5 seconds. Three boards.
BillboardSpec Animated()
{
    BillboardSpec spec;
    spec.boards.push_back({0.f, 0.f, 1.f, 1.f, 1.f, 1.f});
    spec.animation = true;
    spec.tracks = {TrackSpec{false, {{"1", "0.5"}, {"2", "0.5"}, {"0", "1.0"}}},
                   TrackSpec{true, {{"2", "0.25"}, {"1", "0.25"}}}};
    return spec;
}

class BillboardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.Path().empty());
        m_dir.Write("boards.dds", HalvesDds());
        ASSERT_EQ(m_mgr.Init(&m_device), 0);
    }

    Handle<tagModel> Open(const BillboardSpec& spec, const std::string& name = "billboard.tbl")
    {
        WriteText(m_dir.File(name), Table(spec));
        return m_mgr.OpenMObj(m_dir.File(name).c_str());
    }
    CMBillboard* Model(Handle<tagModel> h) const
    {
        CMObj* object = nullptr;
        m_mgr.GetMObjPtr(h, &object);
        return dynamic_cast<CMBillboard*>(object);
    }
    LONG Uses(DCHandle boards) const
    {
        CDCObj* container = m_mgr.GetDCMgr()->GetObject(boards);
        return container ? container->GetRefCount() : 0;
    }

    TempDir m_dir{"orn3dbillboard"};
    // Billboards open, animate and copy on a device that only records; the manager goes first.
    orntest::RecordingDevice m_device;
    CMObjMgr m_mgr;
};

TEST_F(BillboardTest, TableGivesStatesBoardsAndBounds)
{
    BillboardSpec spec;
    spec.mode = 2;
    spec.light = 1;
    spec.specular = 0;
    spec.gouraud = 1;
    spec.cull = 2;
    spec.overwrite = 1;
    // The texture is named relative to the table's folder.
    std::filesystem::create_directory(m_dir.Path() / "fx");
    m_dir.Write("fx/boards.dds", HalvesDds());
    WriteText(m_dir.File("fx/glow.tbl"), Table(spec));
    std::filesystem::remove(m_dir.File("boards.dds"));
    const Handle<tagModel> h = m_mgr.OpenMObj(m_dir.File("fx/glow.tbl").c_str());
    ASSERT_FALSE(h.IsNull());
    CMBillboard* model = Model(h);
    ASSERT_NE(model, nullptr);

    EXPECT_EQ(model->GetKind(), DWORD(MOBJ_KIND_BILLBOARD));
    EXPECT_NE(model->GetFlags() & MOBJ_FROM_TABLE, 0u);
    EXPECT_EQ(m_mgr.GetViewMode(h), 0x10000002u) << "the blend mode always draws textured";
    EXPECT_EQ(model->GetConfiguredBlendMode(), 0x10000002u);
    const CRenderStateSet& states = model->GetRenderStates();
    EXPECT_EQ(states.GetValue(RENDERSTATE_LIGHTING), DWORD(TRUE));
    EXPECT_EQ(states.GetValue(RENDERSTATE_SPECULAR), DWORD(FALSE));
    EXPECT_EQ(states.GetValue(RENDERSTATE_SHADE), 1u);
    EXPECT_EQ(states.GetValue(RENDERSTATE_CULL), 2u);
    EXPECT_EQ(states.GetValue(RENDERSTATE_ZENABLE), DWORD(FALSE)) << "overwrite turns the depth test off";

    ASSERT_TRUE(model->GetBoardContainer());
    EXPECT_EQ(model->GetBoardCount(), 2u);
    EXPECT_EQ(model->GetTrackCount(), 0u);
    // The bounds are those of the first board (4 x 2), whatever the others measure.
    XMath::Box box;
    ASSERT_EQ(m_mgr.GetBoundaryBox(h, box), 0);
    EXPECT_FLOAT_EQ(box.min.x, -2.f);
    EXPECT_FLOAT_EQ(box.min.y, -1.f);
    EXPECT_FLOAT_EQ(box.max.x, 2.f);
    EXPECT_FLOAT_EQ(box.max.y, 1.f);
    XMath::Sphere sphere;
    ASSERT_EQ(m_mgr.GetBoundarySphere(h, sphere), 0);
    EXPECT_FLOAT_EQ(sphere.center.x, 0.f);
    EXPECT_FLOAT_EQ(sphere.center.y, 0.f);
    EXPECT_FLOAT_EQ(sphere.radius, std::sqrt(5.f));

    // Without an animation section every time shows board 0.
    for (float t : {0.f, 1.f, 1000.f})
    {
        m_mgr.UpdateMotion(h, t);
        EXPECT_EQ(model->GetCurrentBoard(), 0u);
    }
    EXPECT_EQ(m_mgr.CloseMObj(h), 0);
    EXPECT_EQ(m_mgr.GetDCMgr()->GetCount(), 0u) << "closing gave the boards back";
}

TEST_F(BillboardTest, BoardsAlongOneShotAndLoopingTracks)
{
    const Handle<tagModel> h = Open(Animated());
    CMBillboard* model = Model(h);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->GetTrackCount(), 2u);
    EXPECT_FALSE(model->GetTrack(0)->loop);
    EXPECT_TRUE(model->GetTrack(1)->loop);
    EXPECT_FLOAT_EQ(model->GetTrack(0)->keys[2].end, 2.f) << "end times add the durations up";

    const struct
    {
        DWORD track;
        float time;
        DWORD board;
    } cases[] = {
        {0, 0.f, 1},  {0, 0.5f, 1},         {0, 0.51f, 2}, {0, 1.5f, 0},
        {0, 2.f, 0},  {0, 100.f, 0}, // a one-shot track stays on its last board
        {1, 0.f, 2},  {1, 0.25f, 2},        {1, 0.3f, 1},  {1, 0.5f, 2},
        {1, 0.6f, 2}, {1, 0.8f, 1},         {1, 10.1f, 2}, // a looping track starts again at its first key
        {2, 0.f, 0},  {0xFFFFFFFF, 1.f, 0},                // unknown tracks show board 0
    };
    for (const auto& c : cases)
        EXPECT_EQ(model->GetBoardAt(c.track, c.time), c.board) << "track " << c.track << " at " << c.time;

    // The model's own clock: track 0 from construction, then the looping one once played.
    EXPECT_EQ(model->GetCurrentTrack(), 0u);
    m_mgr.UpdateMotion(h, 0.75f);
    EXPECT_EQ(model->GetCurrentBoard(), 2u);
    EXPECT_EQ(m_mgr.SetAnimation(h, 1, MODEL_ANIM_PLAY, 5.f), 0);
    EXPECT_EQ(model->GetCurrentTrack(), 1u);
    EXPECT_EQ(model->GetTrackTime(), 0.f);
    m_mgr.UpdateMotion(h, 0.3f);
    m_mgr.UpdateMotion(h, 0.5f);
    EXPECT_EQ(model->GetCurrentBoard(), 1u) << "0.8 s into a 0.5 s loop";
}

TEST_F(BillboardTest, AnimationModesAndVisibility)
{
    const Handle<tagModel> h = Open(Animated());
    CMBillboard* model = Model(h);
    ASSERT_NE(model, nullptr);
    m_mgr.UpdateMotion(h, 0.7f);

    // Pause (and any mode that is neither play nor rewind) leaves track and time alone.
    EXPECT_EQ(m_mgr.SetAnimation(h, 1, MODEL_ANIM_PAUSE, 0.f), 0);
    EXPECT_EQ(model->GetCurrentTrack(), 0u);
    EXPECT_FLOAT_EQ(model->GetTrackTime(), 0.7f);
    EXPECT_EQ(model->SetAnimation(1, static_cast<ModelAnimation>(3), 0.f), 0);
    EXPECT_FLOAT_EQ(model->GetTrackTime(), 0.7f);
    // Rewind keeps the track.
    EXPECT_EQ(m_mgr.SetAnimation(h, 1, MODEL_ANIM_REWIND, 0.f), 0);
    EXPECT_EQ(model->GetCurrentTrack(), 0u);
    EXPECT_EQ(model->GetTrackTime(), 0.f);

    // A colour with no alpha hides the billboard; play shows it again until the next colour update.
    XMath::Color clear(1.f, 0.5f, 0.25f, 0.f);
    m_mgr.SetColor(h, clear);
    EXPECT_EQ(model->UpdateColor(), 0);
    EXPECT_FALSE(m_mgr.IsShow(h));
    EXPECT_EQ(model->GetDrawColor().g, 0.5f);
    EXPECT_EQ(model->GetDrawColor().a, 0.f);
    EXPECT_EQ(m_mgr.SetAnimation(h, 1, MODEL_ANIM_PLAY, 0.f), 0);
    EXPECT_TRUE(m_mgr.IsShow(h));
    model->UpdateColor();
    EXPECT_FALSE(m_mgr.IsShow(h));

    // The draw alpha is colour x fog alpha; a translucent billboard keeps the blend mode it was loaded with.
    XMath::Color half(1.f, 1.f, 1.f, 0.5f);
    m_mgr.SetColor(h, half);
    model->SetAlpha(0.5f);
    model->UpdateColor();
    EXPECT_TRUE(m_mgr.IsShow(h));
    EXPECT_FLOAT_EQ(model->GetDrawColor().a, 0.25f);
    EXPECT_EQ(m_mgr.GetViewMode(h), DWORD(MOBJ_BLEND_TEXTURED));
    // Drawn with the alpha of the vertex colour, which carries the draw alpha; nothing at all once hidden.
    m_device.ClearRecords();
    EXPECT_EQ(m_mgr.Render(h, 0, XMath::Matrix()), 0);
    EXPECT_EQ(m_device.StageState(0, D3DTSS_ALPHAARG2), DWORD(D3DTA_DIFFUSE));
    m_mgr.SetColor(h, clear);
    model->UpdateColor();
    m_device.ClearRecords();
    EXPECT_EQ(m_mgr.Render(h, 0, XMath::Matrix()), 0);
    EXPECT_TRUE(m_device.Records().empty());

    // Billboards do not fade; the manager answers 0 all the same.
    EXPECT_EQ(model->SetEffect(MODEL_EFFECT_FADEOUT, 1.f), E_NOTIMPL);
    EXPECT_EQ(m_mgr.SetEffect(h, MODEL_EFFECT_FADEOUT, 1.f), 0);
    EXPECT_EQ(model->GetFadeMode(), DWORD(MOBJ_FADE_NONE));
}

TEST_F(BillboardTest, CopiesShareTheBoardsAndStartAtTheBeginning)
{
    const Handle<tagModel> h = Open(Animated());
    CMBillboard* source = Model(h);
    ASSERT_NE(source, nullptr);
    m_mgr.SetAnimation(h, 1, MODEL_ANIM_PLAY, 0.f);
    m_mgr.UpdateMotion(h, 0.3f);

    const Handle<tagModel> c = m_mgr.CopyMObj(h);
    CMBillboard* copy = Model(c);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetKind(), DWORD(MOBJ_KIND_BILLBOARD));
    EXPECT_EQ(copy->GetBoardContainer(), source->GetBoardContainer());
    EXPECT_EQ(Uses(source->GetBoardContainer()), 2);
    EXPECT_EQ(copy->GetCurrentTrack(), 0u);
    EXPECT_EQ(copy->GetTrackTime(), 0.f);
    ASSERT_EQ(copy->GetTrackCount(), 2u);
    EXPECT_EQ(copy->GetBoardAt(1, 0.3f), 1u);
    EXPECT_FLOAT_EQ(copy->GetBoundarySphere().radius, source->GetBoundarySphere().radius);
    EXPECT_EQ(m_mgr.GetViewMode(c), m_mgr.GetViewMode(h));

    // The boards live as long as one of them holds them.
    const DCHandle boards = source->GetBoardContainer();
    EXPECT_EQ(m_mgr.CloseMObj(h), 0);
    EXPECT_EQ(Uses(boards), 1);
    EXPECT_EQ(copy->GetBoardAt(0, 0.f), 1u);
    EXPECT_EQ(m_mgr.CloseMObj(c), 0);
    EXPECT_EQ(m_mgr.GetDCMgr()->GetObject(boards), nullptr);
}

// Keys naming boards the model lacks, tracks without keys or without length, and times that are not numbers
// all land on a board the container has.
TEST_F(BillboardTest, DamagedTracksShowABoardThatExists)
{
    BillboardSpec spec; // two boards
    spec.animation = true;
    spec.tracks = {
        TrackSpec{false, {}},                           // 0: no keys
        TrackSpec{true, {}},                            // 1: no keys, looping
        TrackSpec{false, {{"1", "1"}, {"7", "1"}}},     // 2: board 7 of 2
        TrackSpec{true, {{"-1", "0.5"}, {"1", "0.5"}}}, // 3: a negative board
        TrackSpec{true, {{"1", "0"}, {"0", "0"}}},      // 4: looping, no length
        TrackSpec{true, {{"1", "-1"}, {"0", "-2"}}},    // 5: looping, negative length
        TrackSpec{false, {{"1", "0"}, {"0", "0"}}},     // 6: one shot, no length
        TrackSpec{true, {{"1", "nan"}, {"0", "1"}}},    // 7: looping, length not a number
    };
    const Handle<tagModel> h = Open(spec);
    CMBillboard* model = Model(h);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->GetTrackCount(), 8u);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        DWORD track;
        float time;
        DWORD board;
    } cases[] = {
        {0, 0.f, 0}, {0, 5.f, 0},  {1, 0.f, 0},   {1, 5.f, 0},  {2, 0.5f, 1}, {2, 1.5f, 0},
        {2, 9.f, 0}, {3, 0.2f, 0}, {3, 0.7f, 1},  {4, 0.f, 1},  {4, 3.f, 1},  {5, 0.f, 1},
        {5, 3.f, 1}, {6, 0.f, 0},  {6, 3.f, 0},   {7, 0.5f, 1}, {7, 3.f, 1},  {2, nan, 0},
        {3, nan, 1}, {3, inf, 1},  {3, -0.2f, 0}, {2, -inf, 1},
    };
    for (const auto& c : cases)
    {
        const DWORD board = model->GetBoardAt(c.track, c.time);
        EXPECT_EQ(board, c.board) << "track " << c.track << " at " << c.time;
        EXPECT_LT(board, model->GetBoardCount());
    }
}

// Counts from the table are bounded and missing parts read as empty; a billboard whose boards cannot be made
// still opens and draws nothing.
TEST_F(BillboardTest, DamagedTablesOpenWithWhatTheyHold)
{
    {
        BillboardSpec spec = Animated();
        spec.trackCount = "3"; // Anim_2 is missing
        const Handle<tagModel> h = Open(spec, "missing.tbl");
        CMBillboard* model = Model(h);
        ASSERT_NE(model, nullptr);
        ASSERT_EQ(model->GetTrackCount(), 3u);
        EXPECT_TRUE(model->GetTrack(2)->keys.empty());
        EXPECT_EQ(model->GetBoardAt(2, 1.f), 0u);
    }
    {
        BillboardSpec spec = Animated();
        spec.trackCount = "2147483647";
        spec.boardCount = "-5";
        const Handle<tagModel> h = Open(spec, "huge.tbl");
        CMBillboard* model = Model(h);
        ASSERT_NE(model, nullptr);
        EXPECT_FALSE(model->GetBoardContainer()) << "no boards, no container";
        EXPECT_LE(model->GetTrackCount(), 1024u);
        EXPECT_EQ(model->GetBoardAt(0, 0.f), 0u) << "keys name boards that do not exist";
    }
    {
        BillboardSpec spec = Animated();
        spec.texture = "missing.dds";
        const Handle<tagModel> h = Open(spec, "notexture.tbl");
        CMBillboard* model = Model(h);
        ASSERT_NE(model, nullptr) << "a missing texture still opens";
        EXPECT_FALSE(model->GetBoardContainer());
        EXPECT_EQ(model->GetBoundarySphere().radius, 0.f) << "bounds stay as constructed";
        EXPECT_EQ(model->ComputeBoundary(), E_FAIL);
        EXPECT_EQ(m_mgr.Render(h, 0, XMath::Matrix()), 0);
        EXPECT_FALSE(m_mgr.CopyMObj(h).IsNull()) << "a copy of nothing is still a billboard";
    }
    // A table that cannot be read is refused by the model itself.
    CMBillboard lonely(&m_mgr);
    EXPECT_EQ(lonely.Open(m_dir.File("absent.tbl").c_str()), E_FAIL);
    EXPECT_EQ(lonely.Open(nullptr), E_FAIL);
}

// The sample game's billboards open as written, with every board and track they describe.
TEST_F(BillboardTest, SampleBillboardsOpenWithTheirBoardsAndTracks)
{
    const struct
    {
        samplemodels::BillboardKind kind;
        DWORD boards;
        DWORD tracks;
        float radius; // of the first board
    } cases[] = {
        {samplemodels::BillboardKind::Glow, 1, 0, 10.f * std::sqrt(2.f)},
        {samplemodels::BillboardKind::Flash, 4, 2, 20.f * std::sqrt(2.f)},
        {samplemodels::BillboardKind::Spark, 2, 1, 6.f * std::sqrt(2.f)},
    };
    for (const auto& c : cases)
    {
        const samplemodels::Model sample = samplemodels::MakeBillboard(c.kind);
        SCOPED_TRACE(sample.name);
        const std::string table = samplemodels::WriteModel(sample, m_dir.Path() / "model");
        const Handle<tagModel> h = m_mgr.OpenMObj(table.c_str());
        CMBillboard* model = Model(h);
        ASSERT_NE(model, nullptr);
        EXPECT_TRUE(model->GetBoardContainer());
        EXPECT_EQ(model->GetBoardCount(), c.boards);
        EXPECT_EQ(model->GetTrackCount(), c.tracks);
        EXPECT_EQ(sample.animations.size(), c.tracks);
        EXPECT_EQ(m_mgr.GetViewMode(h), DWORD(MOBJ_BLEND_TEXTURED | MOBJ_BLEND_ADD));
        EXPECT_NEAR(model->GetBoundarySphere().radius, c.radius, 1e-4f);
        for (DWORD t = 0; t < model->GetTrackCount(); ++t)
            for (const CMBillboard::tagAnimKey& key : model->GetTrack(t)->keys)
                EXPECT_LT(key.board, c.boards);
    }
    // The flash plays its four boards once and then stays on the last.
    const samplemodels::Model flash = samplemodels::MakeBillboard(samplemodels::BillboardKind::Flash);
    CMBillboard* model =
        Model(m_mgr.OpenMObj(samplemodels::WriteModel(flash, m_dir.Path() / "model").c_str()));
    ASSERT_NE(model, nullptr);
    const DWORD expected[] = {0, 1, 2, 3, 3};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(model->GetBoardAt(0, 0.05f + 0.1f * float(i)), expected[i]) << i;
}

class BillboardDrawTest : public d3dtest::DeviceTest
{};

TEST_F(BillboardDrawTest, DrawsTheCurrentBoardFacingTheViewer)
{
    TempDir dir("orn3dbillboarddraw");
    ASSERT_FALSE(dir.Path().empty());
    dir.Write("boards.dds", HalvesDds());
    BillboardSpec spec;
    spec.overwrite = 1;
    spec.boards = {{0.f, 0.f, 0.5f, 1.f, 16.f, 16.f}, {0.5f, 0.f, 1.f, 1.f, 16.f, 16.f}};
    spec.animation = true;
    spec.tracks = {TrackSpec{true, {{"0", "1"}, {"1", "1"}}}};
    WriteText(dir.File("glow.tbl"), Table(spec));

    m_device = MakeDevice(kWidth, kHeight, false);
    ASSERT_NE(m_device, nullptr);
    {
        CMObjMgr mgr;
        ASSERT_EQ(mgr.Init(m_device), 0);
        const Handle<tagModel> h = mgr.OpenMObj(dir.File("glow.tbl").c_str());
        ASSERT_FALSE(h.IsNull());
        mgr.ValidateDevice(m_device);

        // One unit a pixel, the origin at the centre; the billboard 5 units ahead of a turned viewer.
        const D3DMATRIX projection = d3dtest::OrthoLH(float(kWidth), float(kHeight), 0.f, 10.f);
        XMath::Matrix view;
        D3DXMatrixRotationY(&view, 0.9f);
        XMath::Matrix inverse;
        D3DXMatrixInverse(&inverse, nullptr, &view);
        const D3DXVECTOR3 ahead(0, 0, 5);
        D3DXVECTOR3 place;
        D3DXVec3TransformCoord(&place, &ahead, &inverse);
        mgr.SetWorldTransform(h, XMath::Vector3(place.x, place.y, place.z), XMath::Vector3(),
                              XMath::Vector3(1.f));
        CMObj* model = nullptr;
        mgr.GetMObjPtr(h, &model);
        ASSERT_NE(model, nullptr);

        const auto draw = [&]() {
            model->UpdateColor();
            ASSERT_EQ(m_device->BeginScene(), D3D_OK);
            Clear(0xFF000000);
            mgr.SetBaseState();
            m_device->SetTransform(D3DTS_PROJECTION, &projection);
            EXPECT_EQ(mgr.Render(h, 3, view), 0);
            ASSERT_EQ(m_device->EndScene(), D3D_OK);
            ReadFrame();
            m_device->SetTexture(0, nullptr);
        };

        draw();
        EXPECT_TRUE(d3dtest::ColorNear(Pixel(32, 24), 0xFF0000, 8))
            << "board 0 at time 0: " << std::hex << Pixel(32, 24);
        EXPECT_TRUE(d3dtest::ColorNear(Pixel(26, 18), 0xFF0000, 8)) << "the board spans its full width";
        EXPECT_TRUE(d3dtest::ColorNear(Pixel(20, 24), 0x000000, 8));
        EXPECT_TRUE(d3dtest::ColorNear(Pixel(44, 24), 0x000000, 8));

        mgr.UpdateMotion(h, 1.5f);
        draw();
        EXPECT_TRUE(d3dtest::ColorNear(Pixel(32, 24), 0x00FF00, 8)) << "board 1 after a second";

        mgr.UpdateMotion(h, 1.f); // 2.5 s: the loop is back at board 0, drawn at half brightness
        XMath::Color dim(0.5f, 0.5f, 0.5f, 1.f);
        mgr.SetColor(h, dim);
        draw();
        EXPECT_TRUE(d3dtest::ColorNear(Pixel(32, 24), 0x800000, 8)) << std::hex << Pixel(32, 24);

        XMath::Color gone(1.f, 1.f, 1.f, 0.f);
        mgr.SetColor(h, gone);
        draw();
        EXPECT_TRUE(d3dtest::ColorNear(Pixel(32, 24), 0x000000, 8)) << "a hidden billboard draws nothing";
    }
}

} // namespace
