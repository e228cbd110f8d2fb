// The map table's SCENE section read state by state over a stage, a layout and props written by the test,
// with a model manager without a device and two scenes.
#include "battle/world/load/SlgScene.h"

#include "SlgTestObject.h"
#include "TempDir.h"
#include "TestModels.h"

#include "battle/world/load/SlgLoadCache.h"

#include "Orn3DGrp/CFlare.h"
#include "Orn3DGrp/CMAnimationSet.h"
#include "Orn3DGrp/CMMeshModel.h"
#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMScene.h"

#include "datakit/IdxWriter.h"
#include "datakit/XWriter.h"
#include "slgsample/SampleTables.h"

#include "SlgKeys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The value GetAnimationIndex returns for an animation it does not find, and the frame index a
// light keeps when its frame is absent; TimeScale and the light 1 check compare against it.
constexpr DWORD kNone = 0xFFFFFFFF;

// Wraps the objects in one X file and serializes it, giving the bytes that m_dir.Write puts on
// disk.
std::vector<uint8_t> XBytes(std::vector<datakit::XObject> objects)
{
    datakit::XFile file;
    file.objects = std::move(objects);
    return datakit::WriteX(file);
}

// A quad of two triangles spanning -1 to 1 in x and y at z 0, so each written model carries a
// mesh.
datakit::XObject Square()
{
    datakit::XMeshData mesh;
    mesh.positions = {{-1.f, -1.f, 0.f}, {1.f, -1.f, 0.f}, {1.f, 1.f, 0.f}, {-1.f, 1.f, 0.f}};
    mesh.faces = {{0, 1, 2}, {0, 2, 3}};
    return datakit::MakeMesh(mesh, "Square");
}

// An animation set of one track that moves a frame along y.
std::vector<uint8_t> MotionX(const std::string& name, const std::string& frame)
{
    return XBytes({datakit::MakeAnimationSet(
        name,
        {datakit::MakeAnimation(
            frame, {datakit::MakeAnimationKey(2, {{0, {0.f, 0.f, 0.f}}, {1000, {0.f, 1.f, 0.f}}})}, true)})});
}

using orntest::ModelTable;

using slgsample::Keys;

// Four background objects (the third on a frame the layout lacks, the first and the last equally far), one
// prop group of four whose third frame the stage lacks, a flare, fade set A only.
Keys FullScene()
{
    // Every test copies this map and then erases or overrides single keys, so each case differs
    // from the full scene by only its own changes.
    return slgsample::Scene({"B0", "B1", "BX", "B2"}, "NoSuchFrame", 4);
}

// Each test gets a bare world whose services point at this fixture's manager and two scenes, plus
// a temporary folder holding the stage, layout, prop models, their motions and the flare table.
class SlgSceneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.Path().empty());
        // ASSERT_NO_FATAL_FAILURE stops SetUp here if the helper failed an assertion, rather than
        // building files over a broken world.
        ASSERT_NO_FATAL_FAILURE(LoadBareWorld(m_world));
        // Points the world's data prefix at the temporary folder, where every file named in the
        // map table below is written.
        std::snprintf(m_world.m_szDataPrefix, sizeof m_world.m_szDataPrefix, "%s", m_dir.Folder().c_str());
        m_world.Services().SetObjMgr(&m_mgr);
        m_world.Services().SetScene(&m_scene);
        m_world.Services().SetBgScene(&m_bgScene);

        // L0 looks down from (0, 100, 0): its z axis is -y.
        datakit::XMatrix light = datakit::XTranslation(0, 100, 0);
        // Indices 5, 6, 9 and 10 are _22, _23, _32 and _33 of the row-major matrix. The y row
        // becomes (0, 0, 1) and the z row (0, -1, 0): a quarter turn about x that keeps the
        // translation (0, 100, 0). The test later expects the light's direction to come out as (0,
        // -1, 0).
        light[5] = 0.f, light[6] = 1.f, light[9] = -1.f, light[10] = 0.f;
        // Props P01, P02 and P04 sit at x 10, 20 and 40, and there is no P03. The props test
        // relies on this gap to expect three placed props out of four.
        m_dir.Write("stage.x",
                    XBytes({datakit::MakeFrame("L0", light),
                            datakit::MakeFrame("P01", datakit::XTranslation(10, 0, 0)),
                            datakit::MakeFrame("P02", datakit::XTranslation(20, 0, 0)),
                            datakit::MakeFrame("P04", datakit::XTranslation(40, 0, 0)), Square()}));
        m_dir.Write("idle.x", MotionX("Idle", "L0"));
        WriteText(m_dir.File("stage.mdl"), ModelTable("stage.x", "idle.x"));
        // There is no BX frame, so the third background object has nowhere to go. B0 and B2 both
        // lie 100 from the origin and B1 lies 300, which gives the sort test its leader and its
        // tie.
        m_dir.Write("layout.x",
                    XBytes({datakit::MakeFrame("Flare", datakit::XTranslation(0, 0, 500)),
                            datakit::MakeFrame("B0", datakit::XTranslation(100, 0, 0)),
                            datakit::MakeFrame("B1", datakit::XTranslation(0, 0, 300)),
                            datakit::MakeFrame("B2", datakit::XTranslation(0, 100, 0)), Square()}));
        // The square that flare.tbl names as the flare's model.
        m_dir.Write("bg.x", orntest::SquareX(1.f, {1, 1, 1}));
        // The Body frame holds the mesh, and spin.x animates that same frame. This lets the test
        // read a per-prop time scale for "Spin".
        m_dir.Write("body.x",
                    XBytes({datakit::MakeFrame("Body", datakit::XTranslation(0, 0, 0), {Square()})}));
        m_dir.Write("spin.x", MotionX("Spin", "Body"));
        WriteText(m_dir.File("prop.mdl"), ModelTable("body.x", "spin.x"));
        datakit::IdxTable flare;
        flare.Section("Flare").lines = {{"Model", "bg.x"}};
        WriteText(m_dir.File("flare.tbl"), datakit::WriteIdxText(flare));
    }
    // The reader was constructed over a reference to the cache, so it is released first. Both go
    // before the world they were built for.
    void TearDown() override
    {
        m_reader.reset();
        m_cache.reset();
        ReleaseBareWorld(m_world);
    }

    // Each key becomes a "#<number>" line in the named section. The same mp12_3_4.tbl is rewritten
    // on every call. Passing another section name lets a test make the SCENE section go missing.
    std::string WriteMap(const Keys& keys, const char* section = "SCENE")
    {
        datakit::IdxTable table;
        datakit::IdxSection& scene = table.Section(section);
        for (const auto& [key, value] : keys)
            scene.lines.push_back({"#" + std::to_string(key), value});
        const std::string path = m_dir.File("mp12_3_4.tbl");
        WriteText(path, datakit::WriteIdxText(table));
        return path;
    }
    // A new cache per reader means no model cached for an earlier case carries over. The returned
    // reference stays valid until the next Reader call or TearDown.
    CSlgSceneReader& Reader(const Keys& keys, const char* section = "SCENE")
    {
        m_cache = std::make_unique<CSlgLoadCache>(&m_mgr);
        m_reader = std::make_unique<CSlgSceneReader>(m_world, *m_cache, WriteMap(keys, section).c_str());
        return *m_reader;
    }

    // state names the step that failed and is empty when every step passed. code is that step's
    // load code, 0 on success.
    struct Outcome
    {
        std::string state;
        uint32_t code;
    };
    // The states in the loader's order up to the first failure.
    Outcome RunAll(CSlgSceneReader& r, int* propCalls = nullptr, int* groupsDone = nullptr)
    {
        bool stage = false, layout = false;
        if (uint32_t code = r.Scene(stage))
            return {"scene", code};
        if (stage)
        {
            if (uint32_t code = r.Light(0))
                return {"light0", code};
            if (uint32_t code = r.Light(1))
                return {"light1", code};
            if (uint32_t code = r.Layout(layout))
                return {"layout", code};
            if (layout)
                if (uint32_t code = r.BackgroundObjects())
                    return {"background", code};
            if (uint32_t code = r.SortBackground())
                return {"sort", code};
            bool remain = true, done = false;
            int calls = 0, groups = 0;
            while (remain && calls < 1000)
            {
                calls++;
                if (uint32_t code = r.Prop(remain, done))
                    return {"prop", code};
                groups += done ? 1 : 0;
            }
            if (propCalls)
                *propCalls = calls;
            if (groupsDone)
                *groupsDone = groups;
        }
        if (uint32_t code = r.Frustums())
            return {"frustums", code};
        return {"", r.Projections()};
    }

    // Reads the fourth row of the world matrix, which holds the translation in this row-major
    // layout. A handle with no matrix is recorded as a test failure.
    XMath::Vector3 Translation(Handle<tagModel> h)
    {
        XMath::Matrix m;
        EXPECT_EQ(m_mgr.GetWorldMatrix(h, m), 0);
        return XMath::Vector3(m._41, m._42, m._43);
    }
    // Returns -1 when the handle is not in the manager or the model has no such animation. The
    // cast assumes every handle checked here is a mesh model.
    float TimeScale(Handle<tagModel> h, const char* animation)
    {
        CMObj* object = nullptr;
        if (m_mgr.GetMObjPtr(h, &object) != 0)
            return -1.f;
        auto* model = static_cast<CMMeshModel*>(object);
        const DWORD index = model->GetAnimationIndex(animation);
        return index == kNone ? -1.f : model->GetAnimationSet(index)->GetTimeScale();
    }

    // Members are built in this order. The manager must exist before the two scenes that take it,
    // and the folder before SetUp writes into it.
    TempDir m_dir{"slgscene"};
    CMObjMgr m_mgr;
    CMScene m_scene{m_mgr};
    CMScene m_bgScene{m_mgr};
    CSlgWorld m_world;
    std::unique_ptr<CSlgLoadCache> m_cache;
    std::unique_ptr<CSlgSceneReader> m_reader;
};

// The tolerance scales with the expected entry as 1e-4 times (1 + |b|). An entry of 100 may be off
// by 0.0101, and an entry of 0 by 0.0001.
bool MatrixNear(const XMath::Matrix& a, const XMath::Matrix& b)
{
    for (int i = 0; i < 16; i++)
        if (std::fabs(a.m[i / 4][i % 4] - b.m[i / 4][i % 4]) > 1e-4f * (1.f + std::fabs(b.m[i / 4][i % 4])))
            return false;
    return true;
}

} // namespace

// Drives each state by hand in the loader's order and checks the world after every step.
TEST_F(SlgSceneTest, StatesBuildTheStage)
{
    CSlgSceneReader& r = Reader(FullScene());
    bool stage = false;
    ASSERT_EQ(r.Scene(stage), 0u);
    ASSERT_TRUE(stage);
    EXPECT_STREQ(m_world.m_szMapTable, m_dir.File("mp12_3_4.tbl").c_str());
    EXPECT_EQ(r.GetBackgroundCount(), 4);
    EXPECT_EQ(r.GetPropGroupCount(), 1);

    // Projections: battle, wide and map views at 640 / 480.
    const float fov = 45 * 0.017453292f;
    XMath::Matrix expected;
    D3DXMatrixPerspectiveFovLH(&expected, fov, 640.f / 480.f, 10.f, 1310.f);
    EXPECT_TRUE(MatrixNear(m_world.m_matProjection, expected));
    D3DXMatrixPerspectiveFovLH(&expected, fov, 640.f / 480.f, 50.f, 240000.f);
    EXPECT_TRUE(MatrixNear(m_world.m_matBgProjection, expected));
    D3DXMatrixPerspectiveFovLH(&expected, 30 * 0.017453292f, 640.f / 480.f, 100.f, 5000.f);
    EXPECT_TRUE(MatrixNear(m_world.m_matMapProjection, expected));
    EXPECT_TRUE(m_scene.IsFogEnabled());
    EXPECT_FALSE(m_bgScene.IsFogEnabled());

    // Set A from the table; B and C derived from the battle view's planes.
    EXPECT_EQ(m_world.m_bFogFade[0], 1);
    EXPECT_EQ(m_world.m_fFade[0][0], 1.f);
    EXPECT_EQ(m_world.m_fFade[0][2], 3.f);
    for (int i : {1, 2})
    {
        EXPECT_EQ(m_world.m_bFogFade[i], 0);
        EXPECT_EQ(m_world.m_fFade[i][0], 0.f);
        EXPECT_NEAR(m_world.m_fFade[i][1], 310.f, 1e-3f);
        EXPECT_NEAR(m_world.m_fFade[i][2], 381.42857f, 1e-3f);
    }

    // Light 0 on its frame, light 1's frame missing: absent, and key 6 (not in the table) is never read.
    ASSERT_EQ(r.Light(0), 0u);
    // After light 0, no item is counted as done, the phase reads 2, and the expected count already
    // covers the whole stage.
    EXPECT_EQ(m_world.m_nLoadDone, 0);
    EXPECT_EQ(m_world.m_nLoadPhase, 2);
    EXPECT_EQ(m_world.m_nLoadExpected, 4 + 1 + 4);
    ASSERT_EQ(m_world.m_bLightOn[0], 1);
    EXPECT_EQ(m_world.m_dwLightFrame[0], m_mgr.GetFrameIndex(m_world.m_hStageModel, "L0"));
    EXPECT_STREQ(m_world.m_szLightFrame[0], "L0");
    const D3DLIGHT8& light = m_world.m_lights[0];
    EXPECT_EQ(light.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_FLOAT_EQ(light.Diffuse.r, 1.f);
    EXPECT_FLOAT_EQ(light.Diffuse.g, 0.2f);
    EXPECT_FLOAT_EQ(light.Specular.r, 0.4f);
    EXPECT_FLOAT_EQ(light.Ambient.a, 1.f);
    // The position comes from the frame's translation, and the direction from the quarter turn
    // built in SetUp.
    EXPECT_NEAR(light.Position.y, 100.f, 1e-4f);
    EXPECT_NEAR(light.Direction.y, -1.f, 1e-4f);
    EXPECT_NEAR(light.Direction.z, 0.f, 1e-4f);
    EXPECT_FLOAT_EQ(TimeScale(m_world.m_hStageModel, "Idle"), 1.f);
    ASSERT_EQ(r.Light(1), 0u);
    EXPECT_EQ(m_world.m_bLightOn[1], 0);
    EXPECT_EQ(m_world.m_dwLightFrame[1], kNone);

    // Layout and flare on its frame.
    bool layout = false;
    ASSERT_EQ(r.Layout(layout), 0u);
    ASSERT_TRUE(layout);
    ASSERT_NE(m_world.Services().Flare(), nullptr);
    EXPECT_EQ(m_world.m_bFlare, 1);
    EXPECT_NEAR(m_world.m_flarePos.z, 500.f, 1e-4f);

    // Background objects: the one on a missing frame is left out; farthest first, ties in table order.
    ASSERT_EQ(r.BackgroundObjects(), 0u);
    ASSERT_EQ(m_world.m_nBackgroundModels, 3);
    const Handle<tagModel> b0 = m_world.m_pBackgroundModels[0], b2 = m_world.m_pBackgroundModels[2];
    ASSERT_EQ(r.SortBackground(), 0u);
    // B1, at 300, is the farthest and moves to the front. B0 and B2 tie at 100 and keep their
    // table order.
    EXPECT_NEAR(Translation(m_world.m_pBackgroundModels[0]).z, 300.f, 1e-4f);
    EXPECT_EQ(m_world.m_pBackgroundModels[1], b0);
    EXPECT_EQ(m_world.m_pBackgroundModels[2], b2);

    // Props: one per call; P03 is missing, so three are placed; two draws each from the world's table.
    CSlgRandomTable draws;
    bool remain = true, done = false;
    int calls = 0;
    while (remain)
    {
        ASSERT_EQ(r.Prop(remain, done), 0u);
        ASSERT_LT(++calls, 10);
        // With a single group, the call that finishes the last prop is also the call that finishes
        // the group.
        EXPECT_EQ(done, !remain);
    }
    // Four calls for four props, including P03, which consumes a call without placing a model.
    EXPECT_EQ(calls, 4);
    ASSERT_EQ(m_world.m_nGroupModels, 3);
    const float at[3] = {10.f, 20.f, 40.f};
    for (int i = 0; i < 3; i++)
    {
        const Handle<tagModel> prop = m_world.m_pGroupModels[i];
        const float speed = 1.f + 2.f * draws.Draw() / 256.f;
        const float scale = 0.5f + 1.f * draws.Draw() / 256.f;
        EXPECT_FLOAT_EQ(TimeScale(prop, "Spin"), speed) << i;
        XMath::Matrix m;
        ASSERT_EQ(m_mgr.GetWorldMatrix(prop, m), 0);
        EXPECT_NEAR(m._11, scale, 1e-5f) << i;
        EXPECT_NEAR(m._41, at[i], 1e-4f) << i;
    }
    // Each placed prop is registered with the flare as an object to check.
    EXPECT_EQ(m_world.Services().Flare()->GetCheckObjs().size(), 3u);

    // The frustum takes its planes from the battle view. The near face's normal points along +z
    // and the far face's along -z, both into the volume.
    ASSERT_EQ(r.Frustums(), 0u);
    EXPECT_EQ(m_world.m_frustum.fNear, 10.f);
    EXPECT_EQ(m_world.m_frustum.fFar, 1310.f);
    EXPECT_NEAR(m_world.m_frustum.faces[0].normal.z, 1.f, 1e-5f); // into the frustum
    EXPECT_NEAR(m_world.m_frustum.faces[1].normal.z, -1.f, 1e-5f);
    ASSERT_EQ(r.Projections(), 0u);
    // After Projections, both scenes carry the battle projection, not the background projection
    // computed earlier.
    EXPECT_TRUE(MatrixNear(m_scene.GetProjection(), m_world.m_matProjection));
    EXPECT_TRUE(MatrixNear(m_bgScene.GetProjection(), m_world.m_matProjection));
}

// For each case, one key of the full scene is removed or replaced, the states are run, and the
// test checks which state failed and with which load code.
TEST_F(SlgSceneTest, FailuresGiveTheirLoadCodes)
{
    struct Case
    {
        const char* name;
        Keys changes; // "-" removes the key
        const char* state;
        uint32_t code;
    };
    // Adding the background stride once targets the second object's frame key. Adding it three
    // times targets the fourth object's animation key.
    const Case cases[] = {
        {"stage key", {{slgkey::scene::kStageModel, "-"}}, "scene", SLG_LOAD_SCENE_KEY},
        {"battle view", {{slgkey::scene::kBattleView, "-"}}, "scene", SLG_LOAD_BATTLE_VIEW},
        {"map view", {{slgkey::scene::kMapView, "-"}}, "scene", SLG_LOAD_MAP_VIEW},
        {"battle view malformed", {{slgkey::scene::kBattleView, "45,10"}}, "scene", SLG_LOAD_BATTLE_VIEW},
        {"field of view 0", {{slgkey::scene::kBattleView, "0,10,1310"}}, "scene", SLG_LOAD_BATTLE_VIEW},
        {"field of view 180", {{slgkey::scene::kBattleView, "180,10,1310"}}, "scene", SLG_LOAD_BATTLE_VIEW},
        {"view tests fold over",
         {{slgkey::scene::kBattleView, "135,10,1310"}},
         "scene",
         SLG_LOAD_BATTLE_VIEW},
        {"near 0", {{slgkey::scene::kBattleView, "45,0,1310"}}, "scene", SLG_LOAD_BATTLE_VIEW},
        {"far at near", {{slgkey::scene::kBattleView, "45,10,10"}}, "scene", SLG_LOAD_BATTLE_VIEW},
        {"map field of view 180", {{slgkey::scene::kMapView, "180,100,5000"}}, "scene", SLG_LOAD_MAP_VIEW},
        {"map far below near", {{slgkey::scene::kMapView, "30,100,50"}}, "scene", SLG_LOAD_MAP_VIEW},
        {"too many background objects",
         {{slgkey::scene::kBackgroundCount, "8"}},
         "scene",
         SLG_LOAD_SCENE_KEY},
        {"negative background objects",
         {{slgkey::scene::kBackgroundCount, "-1"}},
         "scene",
         SLG_LOAD_SCENE_KEY},
        {"too many prop groups", {{slgkey::scene::kPropGroupCount, "86"}}, "scene", SLG_LOAD_SCENE_KEY},
        {"negative prop groups", {{slgkey::scene::kPropGroupCount, "-2"}}, "scene", SLG_LOAD_SCENE_KEY},
        {"light frame key", {{slgkey::scene::kLight0Frame, "-"}}, "light0", SLG_LOAD_SCENE_KEY},
        {"light animation key", {{slgkey::scene::kLight0Animation, "-"}}, "light0", SLG_LOAD_SCENE_KEY},
        {"light 1 frame key", {{slgkey::scene::kLight1Frame, "-"}}, "light1", SLG_LOAD_SCENE_KEY},
        {"flare key", {{slgkey::scene::kFlareTable, "-"}}, "layout", SLG_LOAD_SCENE_KEY},
        {"objects without layout", {{slgkey::scene::kLayoutModel, "-"}}, "layout", SLG_LOAD_SCENE_KEY},
        {"object frame key",
         {{slgkey::scene::kBackgroundFrame + slgkey::scene::kBackgroundStride, "-"}},
         "background",
         SLG_LOAD_SCENE_KEY},
        {"object model key", {{slgkey::scene::kBackgroundModel, "-"}}, "background", SLG_LOAD_SCENE_KEY},
        {"object animation key",
         {{slgkey::scene::kBackgroundAnimation + 3 * slgkey::scene::kBackgroundStride, "-"}},
         "background",
         SLG_LOAD_SCENE_KEY},
        {"prop stem key", {{slgkey::scene::kPropStem, "-"}}, "prop", SLG_LOAD_SCENE_KEY},
        {"prop model key", {{slgkey::scene::kPropModel, "-"}}, "prop", SLG_LOAD_SCENE_KEY},
        {"prop animation key", {{slgkey::scene::kPropAnimation, "-"}}, "prop", SLG_LOAD_SCENE_KEY},
        {"too many props", {{slgkey::scene::kPropCount, "100"}}, "prop", SLG_LOAD_SCENE_KEY},
        {"negative props", {{slgkey::scene::kPropCount, "-1"}}, "prop", SLG_LOAD_SCENE_KEY},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Keys keys = FullScene();
        for (const auto& [key, value] : c.changes)
        {
            if (value == "-")
                keys.erase(key);
            else
                keys[key] = value;
        }
        // Rebuilds the world, folder and files so each case starts clean. The framework still
        // calls TearDown once after the test.
        TearDown();
        SetUp();
        const Outcome outcome = RunAll(Reader(keys));
        EXPECT_EQ(outcome.state, c.state);
        // The code is streamed in hex so a mismatch prints readably.
        EXPECT_EQ(outcome.code, c.code) << std::hex << outcome.code;
    }
}

TEST_F(SlgSceneTest, TableOrSectionMissing)
{
    // stage starts true to show that a failing Scene still writes false into it.
    bool stage = true;
    Reader(FullScene(), "STAGE");
    EXPECT_EQ(m_reader->Scene(stage), SLG_LOAD_NO_SECTION);
    EXPECT_FALSE(stage);
    // Built by hand because Reader would write a table, and this case needs a path with no file
    // behind it.
    m_cache = std::make_unique<CSlgLoadCache>(&m_mgr);
    m_reader = std::make_unique<CSlgSceneReader>(m_world, *m_cache, m_dir.File("none.tbl").c_str());
    EXPECT_EQ(m_reader->Scene(stage), SLG_LOAD_TABLE_FAILED);
}

// A stage model file that cannot be opened is not an error. Scene reports no stage, and the
// remaining states skip straight to frustums and projections, all succeeding.
TEST_F(SlgSceneTest, StageThatDoesNotOpenSkipsToStage)
{
    Keys keys = FullScene();
    keys[slgkey::scene::kStageModel] = "missing.mdl";
    bool stage = true;
    EXPECT_EQ(Reader(keys).Scene(stage), 0u);
    EXPECT_FALSE(stage);
    EXPECT_EQ(RunAll(*m_reader).code, 0u);
}

TEST_F(SlgSceneTest, FlareVariants)
{
    struct Case
    {
        const char* name;
        Keys changes;
        int flare;
        float z;
    };
    // "NULL" and a missing flare table both leave no flare and raise no error. A missing frame key
    // or a frame absent from the layout keeps the flare but leaves its position at z 0.
    const Case cases[] = {
        {"no flare", {{slgkey::scene::kFlareTable, "NULL"}}, 0, 0.f},
        {"flare table missing", {{slgkey::scene::kFlareTable, "gone.tbl"}}, 0, 0.f},
        {"no flare frame key", {{slgkey::scene::kFlareFrame, "-"}}, 1, 0.f},
        {"flare frame missing", {{slgkey::scene::kFlareFrame, "Nowhere"}}, 1, 0.f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Keys keys = FullScene();
        for (const auto& [key, value] : c.changes)
        {
            if (value == "-")
                keys.erase(key);
            else
                keys[key] = value;
        }
        const Outcome outcome = RunAll(Reader(keys));
        ASSERT_EQ(outcome.code, 0u) << outcome.state;
        EXPECT_EQ(m_world.m_bFlare, c.flare);
        // A flare that did not open is not kept half made.
        EXPECT_EQ(m_world.Services().Flare() != nullptr, c.flare == 1);
        EXPECT_EQ(m_world.m_flarePos.z, c.z);
        // The prop group loads fully in every variant, so flare handling does not disturb later
        // states.
        EXPECT_EQ(m_world.m_nGroupModels, 3);
    }
}

// Without a layout model, Layout still runs but reports no layout. No flare is made. With zero
// groups, one Prop call ends the loop without finishing a group.
TEST_F(SlgSceneTest, NoLayoutNoObjectsAndNoPropGroups)
{
    Keys keys = FullScene();
    keys.erase(slgkey::scene::kLayoutModel);
    keys[slgkey::scene::kBackgroundCount] = "0";
    keys[slgkey::scene::kPropGroupCount] = "0";
    CSlgSceneReader& r = Reader(keys);
    int calls = 0, groups = 0;
    const Outcome outcome = RunAll(r, &calls, &groups);
    EXPECT_EQ(outcome.code, 0u) << outcome.state;
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(groups, 0);
    EXPECT_EQ(m_world.m_nBackgroundModels, 0);
    EXPECT_EQ(m_world.m_nGroupModels, 0);
    EXPECT_EQ(m_world.Services().Flare(), nullptr);
}

// Group 0 is the full scene's four-prop group. Group 1 has stem Q and no props. Group 2 reuses
// stem P with two props, which the test expects both to be placed.
TEST_F(SlgSceneTest, EmptyGroupsCompleteOnePerCall)
{
    Keys keys = FullScene();
    keys[slgkey::scene::kPropGroupCount] = "3";
    keys[slgkey::scene::kPropStem + slgkey::scene::kPropGroupStride] = "Q";
    keys[slgkey::scene::kPropModel + slgkey::scene::kPropGroupStride] = "prop.mdl";
    keys[slgkey::scene::kPropAnimation + slgkey::scene::kPropGroupStride] = "Spin";
    keys[slgkey::scene::kPropCount + slgkey::scene::kPropGroupStride] = "0";
    keys[slgkey::scene::kPropStem + 2 * slgkey::scene::kPropGroupStride] = "P";
    keys[slgkey::scene::kPropModel + 2 * slgkey::scene::kPropGroupStride] = "prop.mdl";
    keys[slgkey::scene::kPropAnimation + 2 * slgkey::scene::kPropGroupStride] = "Spin";
    keys[slgkey::scene::kPropCount + 2 * slgkey::scene::kPropGroupStride] = "2";
    int calls = 0, groups = 0;
    const Outcome outcome = RunAll(Reader(keys), &calls, &groups);
    ASSERT_EQ(outcome.code, 0u) << outcome.state;
    EXPECT_EQ(groups, 3);
    // The empty group still takes one call of its own, between the first group's four calls and
    // the last group's two.
    EXPECT_EQ(calls, 4 + 1 + 2);
    EXPECT_EQ(m_world.m_nGroupModels, 3 + 2);
}
