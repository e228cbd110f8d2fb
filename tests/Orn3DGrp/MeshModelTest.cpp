// Mesh models: opening from model tables (loose or in pack archives) and bare .x files, the frame and
// animation operations, levels of detail and the repairs of damaged data. Most of it runs without a device
// (no meshes are made then); drawing, bounds, hit tests and shared meshes run on a real one.
#include "Orn3DGrp/CDCMgr.h"
#include "Orn3DGrp/CMMeshModel.h"
#include "Orn3DGrp/CMObjMgr.h"

#include "DeviceFixture.h"
#include "OrnBase/ArxIOProc.h"
#include "TempDir.h"
#include "d3d_support.h"
#include "datakit/DdsWriter.h"
#include "datakit/IdxWriter.h"
#include "datakit/PackWriter.h"
#include "datakit/XWriter.h"
#include "datakit/Z0Writer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Tolerance for positions, bounds and hit distances.
constexpr float kEps = 1e-4f;
// The value the model returns for an unknown name and for an out-of-range frame or animation
// number.
constexpr DWORD kNone = 0xFFFFFFFF;

// Writes only the translation row of a default-constructed matrix.
XMath::Matrix At(float x, float y, float z)
{
    XMath::Matrix m;
    m._41 = x;
    m._42 = y;
    m._43 = z;
    return m;
}

// A square of half-size `half` in the x-y plane with one emissive material, so that it shows its colour
// with lighting on and no light enabled.
datakit::XObject Square(float half, std::array<float, 3> emissive, std::string name = "Square")
{
    // Two triangles cover the square, so a hit test can only report face 0 or 1. Every normal
    // points along -z.
    datakit::XMeshData mesh;
    mesh.positions = {{-half, -half, 0.f}, {half, -half, 0.f}, {half, half, 0.f}, {-half, half, 0.f}};
    mesh.faces = {{0, 1, 2}, {0, 2, 3}};
    mesh.normals = {{0.f, 0.f, -1.f}, {0.f, 0.f, -1.f}, {0.f, 0.f, -1.f}, {0.f, 0.f, -1.f}};
    datakit::XMaterial material;
    material.faceColor = {0.f, 0.f, 0.f, 1.f};
    material.emissive = emissive;
    mesh.materials.push_back(material);
    return datakit::MakeMesh(mesh, std::move(name));
}

// Wraps the objects in one XFile and writes it with default options.
std::vector<uint8_t> XBytes(std::vector<datakit::XObject> objects)
{
    datakit::XFile file;
    file.objects = std::move(objects);
    return datakit::WriteX(file);
}

// Body at (1, 0, 0) carrying Arm at (0, 2, 0); a square on Arm and one straight under the root.
std::vector<uint8_t> TwoLevelX()
{
    // In file order Body is frame 0 and Arm frame 1. RootSquare sits at the top level, so it
    // belongs to the model root rather than to a frame.
    return XBytes({datakit::MakeFrame("Body", datakit::XTranslation(1, 0, 0),
                                      {datakit::MakeFrame("Arm", datakit::XTranslation(0, 2, 0),
                                                          {Square(0.5f, {1, 1, 1})})}),
                   Square(0.5f, {1, 0, 0}, "RootSquare")});
}

// Arm moves from (0, 2, 0) at 0 s to (0, 4, 0) at 2 s.
std::vector<uint8_t> WaveX(bool closed, const std::string& frame = "Arm", const std::string& name = "Wave")
{
    // Key type 2 holds positions, and 2000 is read as 2 s. Worked: at 0.5 s y = 2 + (0.5 / 2) * (4
    // - 2) = 2.5.
    return XBytes({datakit::MakeAnimationSet(
        name, {datakit::MakeAnimation(
                  frame, {datakit::MakeAnimationKey(2, {{0, {0.f, 2.f, 0.f}}, {2000, {0.f, 4.f, 0.f}}})},
                  closed)})});
}

struct TableSpec
{
    // Every field is kept as text, so tests can write values such as "", "-1" or "7" straight into
    // the table.
    std::string mode = "0";
    std::string light = "1";
    std::string cull = "1";
    // With writeCull false the Cull key is left out of the table, which the render-state cases
    // need.
    bool writeCull = true;
    // Empty leaves out the Frame key, so the level files build the frame tree.
    std::string frameFile;
    // Empty leaves out the Num key.
    std::string num = "1";
    std::vector<std::string> levels;
    std::vector<std::pair<std::string, std::string>> lod;
    std::vector<std::string> motions;
};

// Builds the model table's text: an empty MeshModel section; Description with the render keys;
// Mesh with an optional Frame file, Num and level files #0, #1, ...; an optional LOD section; and
// an optional Motion section with a count and files.
std::string Table(const TableSpec& spec)
{
    datakit::IdxTable table;
    table.Section("MeshModel");
    datakit::IdxSection& description = table.Section("Description");
    description.lines = {
        {"Mode", spec.mode}, {"Light", spec.light}, {"Specular", "1"}, {"Gouraud", "0"}, {"Overwrite", "1"}};
    if (spec.writeCull)
        description.lines.push_back({"Cull", spec.cull});
    datakit::IdxSection& mesh = table.Section("Mesh");
    if (!spec.frameFile.empty())
        mesh.lines.push_back({"Frame", spec.frameFile});
    if (!spec.num.empty())
        mesh.lines.push_back({"Num", spec.num});
    for (size_t i = 0; i < spec.levels.size(); ++i)
        mesh.lines.push_back({"#" + std::to_string(i), spec.levels[i]});
    if (!spec.lod.empty())
    {
        datakit::IdxSection& lod = table.Section("LOD");
        for (size_t i = 0; i < spec.lod.size(); ++i)
        {
            // Pair i writes its first size under #i and its second under #(100 + i).
            lod.lines.push_back({"#" + std::to_string(i), spec.lod[i].first});
            lod.lines.push_back({"#" + std::to_string(100 + i), spec.lod[i].second});
        }
    }
    if (!spec.motions.empty())
    {
        datakit::IdxSection& motion = table.Section("Motion");
        motion.lines.push_back({"Num", std::to_string(spec.motions.size())});
        for (size_t i = 0; i < spec.motions.size(); ++i)
            motion.lines.push_back({"#" + std::to_string(i), spec.motions[i]});
    }
    return datakit::WriteIdxText(table);
}

::testing::AssertionResult TranslationNear(const XMath::Matrix& m, float x, float y, float z)
{
    if (std::fabs(m._41 - x) > kEps || std::fabs(m._42 - y) > kEps || std::fabs(m._43 - z) > kEps)
        return ::testing::AssertionFailure() << "(" << m._41 << ", " << m._42 << ", " << m._43 << ") != ("
                                             << x << ", " << y << ", " << z << ")";
    return ::testing::AssertionSuccess();
}

// Models through a manager without a device: frames, animation and levels, but no meshes.
class MeshModelTest : public ::testing::Test
{
protected:
    // Stops the test if the temporary folder could not be made.
    void SetUp() override { ASSERT_FALSE(m_dir.Path().empty()); }
    // Releases the manager so every model a test opened is closed before the fixture goes.
    void TearDown() override { m_mgr.Release(); }

    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        return m_dir.Write(name, bytes);
    }
    std::string WriteTable(const std::string& name, const TableSpec& spec)
    {
        const std::string path = m_dir.File(name);
        WriteText(path, Table(spec));
        return path;
    }
    // Opens through the manager and keeps the handle in m_handle for CloseMObj. A handle that does
    // not resolve gives null, which is how a failed open shows.
    CMMeshModel* Open(const std::string& path)
    {
        m_handle = m_mgr.OpenMObj(path.c_str());
        CMObj* object = nullptr;
        if (m_mgr.GetMObjPtr(m_handle, &object) != 0)
            return nullptr;
        return static_cast<CMMeshModel*>(object);
    }

    TempDir m_dir;
    CMObjMgr m_mgr;
    Handle<tagModel> m_handle;
};

} // namespace

TEST_F(MeshModelTest, TwoLevelModelPosesItsFramesWithAMotion)
{
    for (bool closed : {true, false})
    {
        SCOPED_TRACE(closed ? "closed" : "open");
        // Each pass writes its own motion file and closes the model at the end, so the closed and
        // open runs start from fresh models.
        Write("body.x", TwoLevelX());
        Write("wave.x", WaveX(closed));
        TableSpec spec;
        spec.levels = {"body.x"};
        spec.motions = {"wave.x"};
        CMMeshModel* model = Open(WriteTable("model.mdl", spec));
        ASSERT_NE(model, nullptr);

        // The count leaves out the root. Body is 0 and Arm is 1 in file order.
        ASSERT_EQ(model->GetFrameCount(), 2u);
        EXPECT_EQ(model->GetFrameIndex("Body"), 0u);
        EXPECT_EQ(model->GetFrameIndex("Arm"), 1u);
        const DWORD wave = model->GetAnimationIndex("Wave");
        ASSERT_EQ(wave, 0u);
        EXPECT_EQ(model->GetAnimationIndex("Other"), kNone);

        // Placed at (10, 0, 0): the world matrix reaches every frame at the next Update.
        model->SetWorldMatrix(At(10, 0, 0));
        // PLAY starts the set. UpdateMotion advances the playing sets by 0.5 s, and Update then
        // pushes the world matrices down the tree.
        model->SetAnimation(wave, MODEL_ANIM_PLAY, 0.f);
        model->UpdateMotion(0.5f);
        model->Update();
        XMath::Matrix world;
        // GetFrameWorldMatrix returns the frame number it filled in.
        EXPECT_EQ(model->GetFrameWorldMatrix(1, world), 1u);
        // Worked: (10, 0, 0) from the model plus (1, 0, 0) from Body plus Arm's pose at 0.5 s, (0,
        // 2.5, 0).
        EXPECT_TRUE(TranslationNear(world, 11, 2.5f, 0));
        EXPECT_EQ(model->GetFrameWorldMatrix(0, world), 0u);
        EXPECT_TRUE(TranslationNear(world, 11, 0, 0));

        // The total time is now 2.5 s. The open track holds its last key at y = 4; the closed one
        // wraps to 0.5 s and y = 2.5.
        model->UpdateMotion(2.f);
        model->Update();
        model->GetFrameWorldMatrix(1, world);
        EXPECT_TRUE(TranslationNear(world, 11, closed ? 2.5f : 4.f, 0));

        // Rewind, then posing at an explicit time.
        EXPECT_EQ(model->SetAnimation(wave, MODEL_ANIM_REWIND, 0.f), 0);
        EXPECT_EQ(model->GetAnimationSet(wave)->GetTime(), 0.f);
        // After the rewind, SetAnimationTime poses at 1 s: y = 2 + (1 / 2) * 2 = 3.
        EXPECT_EQ(model->SetAnimationTime(wave, 1.f), 0);
        model->Update();
        model->GetFrameWorldMatrix(1, world);
        EXPECT_TRUE(TranslationNear(world, 11, 3.f, 0));
        m_mgr.CloseMObj(m_handle);
    }
}

TEST_F(MeshModelTest, FrameQueriesAnswerForValidAndInvalidNumbers)
{
    // A bare .x file opened without a table.
    CMMeshModel* model = Open(Write("body.x", TwoLevelX()));
    ASSERT_NE(model, nullptr);
    model->SetWorldMatrix(At(0, 0, 7));
    model->Update();

    EXPECT_EQ(model->GetFrameIndex("Missing"), kNone);
    EXPECT_EQ(model->GetFrameIndex(nullptr), kNone);
    EXPECT_EQ(model->GetFrameIndex("SCENE_ROOT"), kNone); // the root is not in the list
    EXPECT_EQ(model->GetParentFrameIndex(1), 0u);
    EXPECT_EQ(model->GetParentFrameIndex(0), kNone); // directly under the root
    EXPECT_EQ(model->GetParentFrameIndex(2), kNone);

    // m is preset to (5, 5, 5) so the checks show that the calls overwrite it even when they fail.
    XMath::Matrix m = At(5, 5, 5);
    EXPECT_EQ(model->GetFrameWorldMatrix(2, m), kNone);
    EXPECT_TRUE(TranslationNear(m, 0, 0, 7)); // the model's world matrix
    m = At(5, 5, 5);
    EXPECT_EQ(model->GetFrameLocalMatrix(kNone, m), kNone);
    EXPECT_TRUE(TranslationNear(m, 0, 0, 0)); // identity
    EXPECT_EQ(model->GetFrameLocalMatrix(1, m), 1u);
    EXPECT_TRUE(TranslationNear(m, 0, 2, 0));

    // An invalid number returns kNone and changes nothing.
    EXPECT_EQ(model->SetFrameLocalMatrix(2, At(9, 9, 9)), kNone);
    // Worked: Arm at (0, 3, 0) gives a world of (0, 0, 7) + (1, 0, 0) + (0, 3, 0) = (1, 3, 7)
    // after Update.
    EXPECT_EQ(model->SetFrameLocalMatrix(1, At(0, 3, 0)), 1u);
    model->Update();
    model->GetFrameWorldMatrix(1, m);
    EXPECT_TRUE(TranslationNear(m, 1, 3, 7));
    // Puts every frame back to the local matrix it had from the file.
    model->ResetFrameLocalMatrix();
    model->GetFrameLocalMatrix(1, m);
    EXPECT_TRUE(TranslationNear(m, 0, 2, 0));

    // Animation operations with an index out of range change nothing.
    EXPECT_EQ(model->SetAnimationTime(0, 1.f), E_FAIL);
    EXPECT_EQ(model->AdvanceAnimation(0, 1.f), E_FAIL);
    EXPECT_EQ(model->SetTimeScale(0, 1.f), E_FAIL);
    EXPECT_EQ(model->SetAnimation(0, MODEL_ANIM_PLAY, 0.f), E_FAIL);

    // Only light indices 0 and 1 exist.
    D3DLIGHT8 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    // SetLight returns 0 and sets the enabled state from its flag.
    EXPECT_EQ(model->SetLight(1, light, TRUE), 0);
    EXPECT_TRUE(model->IsLightEnabled(1));
    EXPECT_EQ(model->LightEnable(1, FALSE), 0);
    EXPECT_FALSE(model->IsLightEnabled(1));
    EXPECT_EQ(model->SetLight(2, light, TRUE), E_INVALIDARG);
    EXPECT_EQ(model->LightEnable(2, TRUE), E_INVALIDARG);
}

TEST_F(MeshModelTest, SceneRootFramePutsItsContentUnderTheModelRoot)
{
    // A top-level frame named SCENE_ROOT is merged into the model's own root. Its transform
    // becomes the root's local matrix and its children become the model's frames, so Top's world
    // is (1, 0, 0) + (0, 0, 5).
    CMMeshModel* model = Open(
        Write("scene.x",
              XBytes({datakit::MakeFrame("SCENE_ROOT", datakit::XTranslation(0, 0, 5),
                                         {datakit::MakeFrame("Top", datakit::XTranslation(1, 0, 0))})})));
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->GetFrameCount(), 1u);
    EXPECT_EQ(model->GetFrame(0)->GetParent(), model->GetRootFrame());
    EXPECT_EQ(model->GetParentFrameIndex(0), kNone);
    EXPECT_TRUE(TranslationNear(model->GetRootFrame()->GetLocalMatrix(), 0, 0, 5));
    XMath::Matrix world;
    model->GetFrameWorldMatrix(0, world);
    EXPECT_TRUE(TranslationNear(world, 1, 0, 5));
    // A bare .x file keeps the default render states and is not a table model.
    EXPECT_EQ(model->GetFlags() & MOBJ_FROM_TABLE, 0u);
    EXPECT_EQ(model->GetConfiguredBlendMode(), MOBJ_BLEND_TEXTURED);
}

TEST_F(MeshModelTest, DescriptionKeysBecomeRenderStates)
{
    struct Case
    {
        bool writeCull;
        const char* cull;
        DWORD expected;
    };
    // A missing Cull key reads 0 and anything outside 1-3 is no mode the device knows: both draw both sides.
    const Case cases[] = {{true, "2", D3DCULL_CW},   {true, "3", D3DCULL_CCW},  {true, "1", D3DCULL_NONE},
                          {false, "", D3DCULL_NONE}, {true, "0", D3DCULL_NONE}, {true, "7", D3DCULL_NONE},
                          {true, "-1", D3DCULL_NONE}};
    for (const Case& c : cases)
    {
        TableSpec spec;
        // Mode "2" becomes both the BLEND state and the configured blend mode.
        spec.mode = "2";
        spec.writeCull = c.writeCull;
        spec.cull = c.cull;
        CMMeshModel* model = Open(WriteTable("model.mdl", spec));
        ASSERT_NE(model, nullptr);
        const CRenderStateSet& states = model->GetRenderStates();
        EXPECT_EQ(states.GetValue(RENDERSTATE_CULL), c.expected) << c.cull;
        EXPECT_EQ(states.GetValue(RENDERSTATE_BLEND), 2u);
        EXPECT_EQ(model->GetConfiguredBlendMode(), 2u);
        // Light "1" turns on lighting, and the fixed keys Specular "1" and Gouraud "0" give
        // SPECULAR 1 and SHADE 0.
        EXPECT_EQ(states.GetValue(RENDERSTATE_LIGHTING), 1u);
        EXPECT_EQ(states.GetValue(RENDERSTATE_SPECULAR), 1u);
        EXPECT_EQ(states.GetValue(RENDERSTATE_SHADE), 0u);
        EXPECT_EQ(states.GetValue(RENDERSTATE_ZENABLE), 0u);
        EXPECT_NE(model->GetFlags() & MOBJ_FROM_TABLE, 0u);
        // Closed so that the next case opens its newly written model.mdl.
        m_mgr.CloseMObj(m_handle);
    }
}

TEST_F(MeshModelTest, CheckLevelFollowsTheSwitchSizes)
{
    TableSpec spec;
    spec.num = "3"; // no level files: the levels stay empty and the model still opens
    spec.lod = {{"300", "250"}, {"100", "80"}};
    CMMeshModel* model = Open(WriteTable("lod.mdl", spec));
    ASSERT_NE(model, nullptr);
    // The largest level is Num - 1 = 2, and each LOD pair gives one threshold entry.
    EXPECT_EQ(model->GetMaxLevel(), 2);
    ASSERT_EQ(model->GetThresholds().size(), 2u);

    struct Case
    {
        float size;
        int previous;
        int level;
    };
    // Worked with the pairs (300, 250) and (100, 80). A size of 300 or more gives level 0, and 250
    // or less gives at least level 1. Between the two, as at 270, the level stays 0 after 0 or -1
    // and becomes 1 after 1 or 2. In the same way 90 stays 1 unless the previous level was 2, and
    // 50 gives 2. A size of -1 gives 0.
    const Case cases[] = {{320, -1, 0}, {300, 2, 0}, {270, -1, 0}, {270, 0, 0}, {270, 1, 1},
                          {270, 2, 1},  {250, 0, 1}, {200, 0, 1},  {90, -1, 1}, {90, 0, 1},
                          {90, 1, 1},   {90, 2, 2},  {50, -1, 2},  {50, 0, 2},  {-1, 2, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(model->CheckLevel(c.size, c.previous), c.level) << c.size << " after " << c.previous;

    // Without a LOD section every threshold is 0: any size from 0 up is level 0.
    TableSpec flat;
    flat.num = "3";
    CMMeshModel* plain = Open(WriteTable("flat.mdl", flat));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->CheckLevel(0.f, 2), 0);
    EXPECT_EQ(plain->CheckLevel(1e6f, -1), 0);
    EXPECT_EQ(plain->CheckLevel(-0.5f, -1), 0);
}

TEST_F(MeshModelTest, LevelCountsBelowOneGiveOneLevel)
{
    // A Num of 0, a negative number or an empty value each give a single level.
    for (const char* num : {"0", "-4", ""})
    {
        TableSpec spec;
        spec.num = num;
        spec.levels = {"body.x"};
        Write("body.x", TwoLevelX());
        CMMeshModel* model = Open(WriteTable("model.mdl", spec));
        ASSERT_NE(model, nullptr) << num;
        EXPECT_EQ(model->GetLevelCount(), 1u) << num;
        EXPECT_EQ(model->GetMaxLevel(), 0) << num;
        EXPECT_TRUE(model->GetThresholds().empty());
        EXPECT_EQ(model->CheckLevel(10.f, -1), 0);
        m_mgr.CloseMObj(m_handle);
    }
}

TEST_F(MeshModelTest, OpensFromAPackArchiveWithCompressedMembers)
{
    // Installed for the archive path opened below and removed at the end of the test.
    ASSERT_TRUE(InstallARXProc());
    TableSpec spec;
    spec.frameFile = "frame.x";
    spec.num = "2";
    spec.levels = {"frame.x", "low.x"};
    spec.motions = {"wave.x"};
    datakit::PackWriter pack;
    pack.Add("model.mdl", Table(spec));
    // AddZ0 stores a member compressed; Add stores it as it is.
    pack.AddZ0("frame.x", TwoLevelX());
    pack.AddZ0("low.x", XBytes({datakit::MakeFrame("Arm", datakit::XTranslation(0, 9, 0))}));
    pack.Add("wave.x", WaveX(false));
    const std::string archive = m_dir.File("models.pak");
    ASSERT_TRUE(pack.Write(archive));

    // The table is named as archive + "+" + member, and the level and motion files are found in
    // the same archive.
    CMMeshModel* model = Open(archive + "+model.mdl");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetFrameCount(), 2u); // the frame file built the tree; the level files add none
    EXPECT_EQ(model->GetLevelCount(), 2u);
    ASSERT_EQ(model->GetAnimationCount(), 1u);
    EXPECT_STREQ(model->GetAnimationSet(0)->GetName(), "Wave");
    // A level file's frame transform does not replace the frame file's.
    XMath::Matrix local;
    model->GetFrameLocalMatrix(1, local);
    EXPECT_TRUE(TranslationNear(local, 0, 2, 0));
    m_mgr.CloseMObj(m_handle);
    UnInstallARXProc();
}

TEST_F(MeshModelTest, UnreadableFilesAndMissingTables)
{
    // A bare .x that cannot be read fails to open; a table whose files are missing opens empty.
    EXPECT_EQ(Open(m_dir.File("absent.x")), nullptr);
    // Five bytes of a header and nothing more are refused.
    EXPECT_EQ(Open(Write("broken.X", std::vector<uint8_t>{'x', 'o', 'f', ' ', '0'})), nullptr);

    // Opening a missing table directly returns E_FAIL.
    CMMeshModel direct(&m_mgr);
    EXPECT_EQ(direct.Open(m_dir.File("absent.mdl").c_str()), E_FAIL);

    TableSpec spec;
    spec.num = "2";
    spec.levels = {"absent.x", "broken.x"};
    spec.motions = {"absent-motion.x"};
    CMMeshModel* model = Open(WriteTable("model.mdl", spec));
    ASSERT_NE(model, nullptr);
    // Num 2 gives two levels even though neither file loads, and no frames come from them.
    EXPECT_EQ(model->GetLevelCount(), 2u);
    EXPECT_EQ(model->GetFrameCount(), 0u);
    // A motion file that cannot be read still adds its (empty) set.
    ASSERT_EQ(model->GetAnimationCount(), 1u);
    EXPECT_EQ(model->GetAnimationSet(0)->GetTrackCount(), 0u);
}

TEST_F(MeshModelTest, MotionsNamingMissingFramesAreRefusedAndBadTracksDropped)
{
    CMMeshModel* model = Open(Write("body.x", TwoLevelX()));
    ASSERT_NE(model, nullptr);
    // A motion naming a frame the model lacks is refused with kNone and not added.
    EXPECT_EQ(model->AddAnimation(Write("leg.x", WaveX(true, "Leg")).c_str()), kNone);
    EXPECT_EQ(model->GetAnimationCount(), 0u);

    // One track with a rotation key of three values, one good track: the good one is kept.
    const std::vector<uint8_t> mixed = XBytes({datakit::MakeAnimationSet(
        "Mixed", {datakit::MakeAnimation("Body", {datakit::MakeAnimationKey(0, {{0, {1.f, 0.f, 0.f}}})}),
                  datakit::MakeAnimation("Arm", {datakit::MakeAnimationKey(2, {{0, {0.f, 6.f, 0.f}}})})})});
    // Worked: the rotation key with three values costs only the Body track, so the set keeps Arm's
    // track and lands at index 0.
    const DWORD index = model->AddAnimation(Write("mixed.x", mixed).c_str());
    ASSERT_EQ(index, 0u);
    ASSERT_EQ(model->GetAnimationSet(index)->GetTrackCount(), 1u);
    model->SetAnimationTime(index, 0.f);
    XMath::Matrix local;
    model->GetFrameLocalMatrix(1, local);
    // SetAnimationTime poses Arm at once: y = 6 from the kept track.
    EXPECT_TRUE(TranslationNear(local, 0, 6, 0));
}

TEST_F(MeshModelTest, SetsInsideTheModelFileKeepTracksOfMissingFramesStill)
{
    const std::vector<uint8_t> bytes = XBytes(
        {datakit::MakeFrame("Body", datakit::XTranslation(1, 0, 0)),
         datakit::MakeAnimationSet(
             "Inside",
             {datakit::MakeAnimation("Ghost", {datakit::MakeAnimationKey(2, {{0, {5.f, 5.f, 5.f}}})}),
              datakit::MakeAnimation("Body", {datakit::MakeAnimationKey(2, {{0, {3.f, 0.f, 0.f}}})})})});
    CMMeshModel* model = Open(Write("inside.x", bytes));
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->GetAnimationIndex("Inside"), 0u);
    const CMAnimationSet* set = model->GetAnimationSet(0);
    ASSERT_EQ(set->GetTrackCount(), 2u);
    // Ghost's track is kept but stays unbound, so posing it touches nothing.
    EXPECT_EQ(set->GetTrack(0)->GetFrame(), nullptr);
    model->SetAnimationTime(0, 0.f);
    model->Update();
    XMath::Matrix world;
    model->GetFrameWorldMatrix(0, world);
    // Body's key (3, 0, 0) replaces the file's (1, 0, 0), so the world x is 3.
    EXPECT_TRUE(TranslationNear(world, 3, 0, 0));
    EXPECT_TRUE(TranslationNear(model->GetRootFrame()->GetLocalMatrix(), 0, 0, 0));
}

TEST_F(MeshModelTest, UnnamedFramesKeepTheirOwnPlacesInCopies)
{
    // Two unnamed frames ("NullFrame") with different transforms, the second with a named child.
    const std::vector<uint8_t> bytes = XBytes(
        {datakit::MakeFrame("", datakit::XTranslation(1, 0, 0)),
         datakit::MakeFrame("", datakit::XTranslation(2, 0, 0),
                            {datakit::MakeFrame(std::string(70, 'c'), datakit::XTranslation(0, 3, 0))})});
    CMMeshModel* model = Open(Write("nulls.x", bytes));
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->GetFrameCount(), 3u);
    EXPECT_STREQ(model->GetFrame(0)->GetName(), "NullFrame");
    EXPECT_STREQ(model->GetFrame(1)->GetName(), "NullFrame");
    EXPECT_EQ(std::string(model->GetFrame(2)->GetName()), std::string(63, 'c'));
    EXPECT_EQ(model->GetParentFrameIndex(2), 1u); // its own parent, not the first frame of that name

    // The copy keeps the same frame numbering, so frame n can be compared with frame n.
    const Handle<tagModel> copy = m_mgr.CopyMObj(m_handle);
    ASSERT_FALSE(copy.IsNull());
    XMath::Matrix world;
    for (DWORD frame = 0; frame < 3; ++frame)
    {
        XMath::Matrix expected;
        model->GetFrameLocalMatrix(frame, expected);
        XMath::Matrix local;
        EXPECT_EQ(m_mgr.GetFrameLocalMatrix(copy, frame, local), frame);
        EXPECT_TRUE(TranslationNear(local, expected._41, expected._42, expected._43)) << frame;
    }
    m_mgr.Update(copy);
    m_mgr.GetFrameWorldMatrix(copy, 2, world);
    // Worked: the second unnamed frame (2, 0, 0) plus its child (0, 3, 0).
    EXPECT_TRUE(TranslationNear(world, 2, 3, 0));
    EXPECT_EQ(m_mgr.GetParentFrameIndex(copy, 2), 1u);
}

TEST_F(MeshModelTest, CopiesStartFromDefaultsWithTheirOwnAnimationState)
{
    Write("body.x", TwoLevelX());
    Write("wave.x", WaveX(false));
    TableSpec spec;
    spec.levels = {"body.x"};
    spec.motions = {"wave.x"};
    CMMeshModel* model = Open(WriteTable("model.mdl", spec));
    ASSERT_NE(model, nullptr);
    model->SetAnimation(0, MODEL_ANIM_PLAY, 0.f);
    model->UpdateMotion(1.f);
    // The source is left playing at 1 s with scale 4, so each value the copy resets shows.
    model->SetTimeScale(0, 4.f);

    const Handle<tagModel> copy = m_mgr.CopyMObj(m_handle);
    CMObj* object = nullptr;
    ASSERT_EQ(m_mgr.GetMObjPtr(copy, &object), 0);
    auto* twin = static_cast<CMMeshModel*>(object);
    ASSERT_EQ(twin->GetAnimationCount(), 1u);
    const CMAnimationSet* set = twin->GetAnimationSet(0);
    EXPECT_EQ(set->GetMode(), CMAnimationSet::MODE_PAUSE);
    EXPECT_EQ(set->GetTime(), 0.f);
    EXPECT_EQ(set->GetTimeScale(), 1.f);
    XMath::Matrix local;
    twin->GetFrameLocalMatrix(1, local);
    EXPECT_TRUE(TranslationNear(local, 0, 2, 0)); // the default, not the source's pose at 1 s
    // The copy's tracks move the copy's frames only.
    twin->SetAnimationTime(0, 2.f);
    twin->GetFrameLocalMatrix(1, local);
    EXPECT_TRUE(TranslationNear(local, 0, 4, 0));
    model->GetFrameLocalMatrix(1, local);
    EXPECT_TRUE(TranslationNear(local, 0, 3, 0));
}

TEST_F(MeshModelTest, WithoutADeviceMeshesAreHitAndBoundedButNotDrawn)
{
    CMMeshModel* model = Open(Write("body.x", TwoLevelX()));
    ASSERT_NE(model, nullptr);
    // The meshes live in system memory: both squares are on level 0, nothing can be drawn.
    EXPECT_EQ(model->GetLevelCount(), 1u);
    EXPECT_EQ(model->GetLevel(0)->size(), 2u);
    // Without a device nothing draws, whether the level exists (0) or not (1).
    EXPECT_EQ(model->Render(0, XMath::Matrix()), E_FAIL);
    EXPECT_EQ(model->Render(1, XMath::Matrix()), E_FAIL);
    DWORD face = 7;
    float u = 0.f, v = 0.f, distance = 0.f;
    // A ray from z = -5 along +z hits the root's square at z = 0, 5 units along.
    EXPECT_NE(model->IntersectDetail(0, XMath::Line(XMath::Vector3(0, 0, -5), XMath::Vector3(0, 0, 1)), &face,
                                     &u, &v, &distance),
              0);
    EXPECT_LT(face, 2u);
    EXPECT_NEAR(distance, 5.f, kEps);
    // (3, 3) is outside both half-size-0.5 squares. Null output pointers are accepted on a miss.
    EXPECT_EQ(model->IntersectDetail(0, XMath::Line(XMath::Vector3(3, 3, -5), XMath::Vector3(0, 0, 1)),
                                     nullptr, nullptr, nullptr, nullptr),
              0);
    // The arm's square sits at (1, 2, 0) through its frames, the root's at the origin.
    EXPECT_EQ(model->ComputeBoundary(), 0);
    const XMath::Box& box = model->GetBoundaryBox();
    EXPECT_NEAR(box.min.x, -0.5f, kEps);
    EXPECT_NEAR(box.max.x, 1.5f, kEps);
    EXPECT_NEAR(box.min.y, -0.5f, kEps);
    EXPECT_NEAR(box.max.y, 2.5f, kEps);
    EXPECT_GT(model->GetBoundarySphere().radius, 1.f);
    // Close leaves no frames, a largest level of -1 and a root without children.
    model->Close();
    EXPECT_EQ(model->GetFrameCount(), 0u);
    EXPECT_EQ(model->GetMaxLevel(), -1);
    EXPECT_EQ(model->GetRootFrame()->GetFirstChild(), nullptr);
}

// ---------------------------------------------------------------------------------------------------------
// The device calls of Render, recorded.

TEST_F(MeshModelTest, RenderSetsTextureFactorAndLightsThroughTheDevice)
{
    // Declared outside the block so the reference count can be read after the manager is gone.
    orntest::RecordingDevice device;
    {
        CMObjMgr mgr;
        ASSERT_EQ(mgr.Init(&device), 0);
        mgr.SetBaseState();
        TableSpec spec; // lighting on, one (empty) level
        const std::string path = WriteTable("model.mdl", spec);
        const Handle<tagModel> h = mgr.OpenMObj(path.c_str());
        CMObj* object = nullptr;
        ASSERT_EQ(mgr.GetMObjPtr(h, &object), 0);
        D3DLIGHT8 light{};
        light.Type = D3DLIGHT_POINT;
        object->SetLight(0, light, TRUE);
        object->LightEnable(1, FALSE);
        XMath::Color color(1.f, 0.5f, 0.f, 1.f);
        object->SetColor(color);
        object->SetAlpha(0.5f);
        object->UpdateColor();

        device.ClearRecords();
        // The default table has a single level, so level 1 fails without any device call, as does
        // -1 below.
        EXPECT_EQ(object->Render(1, XMath::Matrix()), E_FAIL);
        EXPECT_TRUE(device.Records().empty());
        EXPECT_EQ(object->Render(-1, XMath::Matrix()), E_FAIL);
        ASSERT_EQ(object->Render(0, XMath::Matrix()), 0);
        EXPECT_EQ(device.StageState(0, D3DTSS_ALPHAARG2), DWORD(D3DTA_TFACTOR));
        // Worked: alpha 0.5 becomes 0x80, red 1 becomes FF, green 0.5 becomes 80 and blue 0,
        // packed as 0x80FF8000.
        EXPECT_EQ(device.RenderState(D3DRS_TEXTUREFACTOR), 0x80FF8000u);
        using Call = orntest::RecordingDevice::Call;
        std::vector<orntest::RecordingDevice::Record> lights;
        for (const auto& r : device.Records())
            if (r.call == Call::Light || r.call == Call::LightEnable)
                lights.push_back(r);
        // Light 0 is set and then enabled; light 1 is disabled.
        const std::vector<orntest::RecordingDevice::Record> expected = {
            {Call::Light, 0, 0, 0}, {Call::LightEnable, 0, 0, 1}, {Call::LightEnable, 1, 0, 0}};
        EXPECT_EQ(lights, expected);

        // Hidden: nothing at all.
        object->SetEffect(MODEL_EFFECT_HIDE, 0.f);
        device.ClearRecords();
        EXPECT_EQ(object->Render(0, XMath::Matrix()), 0);
        EXPECT_TRUE(device.Records().empty());
        mgr.Release();
    }
    // Once the manager is released the device is back to the test's one reference, so the manager
    // released every reference it took.
    EXPECT_EQ(device.GetRefCount(), 1u);
}

// ---------------------------------------------------------------------------------------------------------
// On a real device: meshes, their frames, bounds, hits and sharing.

namespace {

class MeshModelDeviceTest : public d3dtest::DeviceTest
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
        // 8 x 6 units on 64 x 48 pixels: 8 pixels a unit, the origin at the centre.
        const D3DMATRIX projection = d3dtest::OrthoLH(8.f, 6.f, 0.f, 100.f);
        m_device->SetTransform(D3DTS_PROJECTION, &projection);
    }
    void TearDown() override
    {
        // The stream, indices and texture are unbound before the manager goes, so the device keeps
        // no references to resources it frees.
        if (m_device)
        {
            m_device->SetStreamSource(0, nullptr, 0);
            m_device->SetIndices(nullptr, 0);
            m_device->SetTexture(0, nullptr);
        }
        // The manager is destroyed before DeviceTest::TearDown releases the device.
        m_mgr.reset();
        DeviceTest::TearDown();
    }

    Handle<tagModel> OpenModel(const std::string& name, const std::string& table)
    {
        WriteText(m_dir.File(name), table);
        return m_mgr->OpenMObj(m_dir.File(name).c_str());
    }
    CMMeshModel* Model(Handle<tagModel> h)
    {
        CMObj* object = nullptr;
        return m_mgr->GetMObjPtr(h, &object) == 0 ? static_cast<CMMeshModel*>(object) : nullptr;
    }
    // Clears to black, sets the base state, draws level 0 with an identity matrix and reads the
    // frame back for Pixel.
    void Draw(Handle<tagModel> h)
    {
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0),
                  D3D_OK);
        m_mgr->SetBaseState();
        ASSERT_EQ(m_mgr->Render(h, 0, XMath::Matrix()), 0);
        ASSERT_EQ(m_device->EndScene(), D3D_OK);
        ReadFrame();
    }
    // The pixel of a point at (x, y) in world units.
    DWORD PixelAt(float x, float y) const
    {
        // Worked: 8 pixels a unit, with y flipped. (-1, 1) maps to pixel (32 - 8, 24 - 8) = (24,
        // 16).
        return Pixel(static_cast<int>(kWidth / 2 + x * 8.f), static_cast<int>(kHeight / 2 - y * 8.f));
    }

    TempDir m_dir;
    std::unique_ptr<CMObjMgr> m_mgr;
};

} // namespace

TEST_F(MeshModelDeviceTest, MeshesAreDrawnUnderTheirFramesAndTheRoot)
{
    m_dir.Write("body.x", TwoLevelX());
    TableSpec spec;
    spec.levels = {"body.x"};
    const Handle<tagModel> h = OpenModel("model.mdl", Table(spec));
    CMMeshModel* model = Model(h);
    ASSERT_NE(model, nullptr);
    const std::vector<CMMeshModel::tagMeshRef>* level = model->GetLevel(0);
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(level->size(), 2u);
    // Each mesh reference records the frame number it hangs under, or FRAME_ROOT.
    EXPECT_EQ((*level)[0].frame, 1u); // on Arm
    EXPECT_EQ((*level)[1].frame, CMMeshModel::FRAME_ROOT);

    // z = 10 keeps the squares inside the 0 to 100 depth range of the projection.
    m_mgr->SetWorldMatrix(h, ::At(-2, -1, 10));
    m_mgr->Update(h);
    Draw(h);
    // Arm at (1, 2) from the model, the model at (-2, -1): white at (-1, 1); the root square red at (-2, -1).
    EXPECT_TRUE(d3dtest::ColorNear(PixelAt(-1, 1), 0xFFFFFF, 8)) << std::hex << PixelAt(-1, 1);
    EXPECT_TRUE(d3dtest::ColorNear(PixelAt(-2, -1), 0xFF0000, 8)) << std::hex << PixelAt(-2, -1);
    EXPECT_TRUE(d3dtest::ColorNear(PixelAt(2, 2), 0x000000, 8)) << std::hex << PixelAt(2, 2);
}

TEST_F(MeshModelDeviceTest, UnnamedFramesCarryTheirOwnMeshes)
{
    m_dir.Write("nulls.x",
                XBytes({datakit::MakeFrame("", datakit::XTranslation(-2, 0, 0), {Square(0.5f, {0, 1, 0})}),
                        datakit::MakeFrame("", datakit::XTranslation(2, 0, 0), {Square(0.5f, {0, 0, 1})})}));
    TableSpec spec;
    spec.levels = {"nulls.x"};
    const Handle<tagModel> h = OpenModel("model.mdl", Table(spec));
    CMMeshModel* model = Model(h);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->GetLevel(0)->size(), 2u);
    // Both frames are named NullFrame, yet each mesh keeps its own frame number, 0 and 1.
    EXPECT_EQ((*model->GetLevel(0))[0].frame, 0u);
    EXPECT_EQ((*model->GetLevel(0))[1].frame, 1u);

    m_mgr->SetWorldMatrix(h, ::At(0, 0, 10));
    m_mgr->Update(h);
    Draw(h);
    EXPECT_TRUE(d3dtest::ColorNear(PixelAt(-2, 0), 0x00FF00, 8)) << std::hex << PixelAt(-2, 0);
    EXPECT_TRUE(d3dtest::ColorNear(PixelAt(2, 0), 0x0000FF, 8)) << std::hex << PixelAt(2, 0);

    // The copy draws the same way: its meshes keep their frames.
    const Handle<tagModel> copy = m_mgr->CopyMObj(h);
    m_mgr->SetWorldMatrix(copy, ::At(0, 1, 10));
    m_mgr->Update(copy);
    Draw(copy);
    EXPECT_TRUE(d3dtest::ColorNear(PixelAt(-2, 1), 0x00FF00, 8)) << std::hex << PixelAt(-2, 1);
    EXPECT_TRUE(d3dtest::ColorNear(PixelAt(2, 1), 0x0000FF, 8)) << std::hex << PixelAt(2, 1);
}

TEST_F(MeshModelDeviceTest, LevelFilesFindTheirFramesByNameOrHangUnderTheRoot)
{
    m_dir.Write("frame.x", TwoLevelX());
    m_dir.Write(
        "low.x",
        XBytes({datakit::MakeFrame("Arm", datakit::XTranslation(0, 0, 0), {Square(0.25f, {1, 1, 0})}),
                datakit::MakeFrame("Stranger", datakit::XTranslation(0, 0, 0), {Square(0.25f, {0, 1, 1})})}));
    TableSpec spec;
    spec.frameFile = "frame.x";
    spec.num = "0"; // read as one level: the frame file's meshes stay on level 0
    const Handle<tagModel> single = OpenModel("single.mdl", Table(spec));
    ASSERT_NE(Model(single), nullptr);
    EXPECT_EQ(Model(single)->GetLevelCount(), 1u);
    EXPECT_EQ(Model(single)->GetLevel(0)->size(), 2u);

    spec.num = "2";
    // The level 0 file is absent, so level 0 keeps the frame file's two meshes. In low.x, Arm is
    // found by name as frame 1, while Stranger has no frame in the tree and hangs under the root.
    spec.levels = {"absent.x", "low.x"};
    const Handle<tagModel> h = OpenModel("model.mdl", Table(spec));
    CMMeshModel* model = Model(h);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetFrameCount(), 2u);
    EXPECT_EQ(model->GetLevel(0)->size(), 2u);
    const std::vector<CMMeshModel::tagMeshRef>& low = *model->GetLevel(1);
    ASSERT_EQ(low.size(), 2u);
    EXPECT_EQ(low[0].frame, 1u);
    EXPECT_EQ(low[1].frame, CMMeshModel::FRAME_ROOT);
}

TEST_F(MeshModelDeviceTest, BoundsIgnoreThePositionAndHitsTakeTheNearest)
{
    // Two squares on level 0: one at z 0 under the root, one at z -1 under a frame scaled by 2.
    datakit::XMatrix scaled = datakit::XTranslation(3, 0, -1);
    // Worked: the diagonal of 2 makes the half-size-1 square span x 1 to 5 and y -2 to 2 at z -1.
    // The root's square spans -1 to 1 at z 0. The box is the union of the two, and the sphere
    // centre (2, 0, -0.5) is its middle, with a radius of half the diagonal, sqrt(3^2 + 2^2 +
    // 0.5^2).
    scaled[0] = scaled[5] = scaled[10] = 2.f;
    m_dir.Write("pair.x", XBytes({Square(1.f, {1, 1, 1}),
                                  datakit::MakeFrame("Far", scaled, {Square(1.f, {1, 0, 0})})}));
    TableSpec spec;
    spec.levels = {"pair.x"};
    const Handle<tagModel> h = OpenModel("model.mdl", Table(spec));
    CMMeshModel* model = Model(h);
    ASSERT_NE(model, nullptr);
    // The far-off world position does not show in the bounds: the box and sphere stay in model
    // space.
    m_mgr->SetWorldMatrix(h, ::At(100, 100, 100));
    ASSERT_EQ(model->ComputeBoundary(), 0);
    const XMath::Box& box = model->GetBoundaryBox();
    EXPECT_NEAR(box.min.x, -1.f, kEps);
    EXPECT_NEAR(box.max.x, 5.f, kEps);
    EXPECT_NEAR(box.min.y, -2.f, kEps);
    EXPECT_NEAR(box.max.y, 2.f, kEps);
    EXPECT_NEAR(box.min.z, -1.f, kEps);
    EXPECT_NEAR(box.max.z, 0.f, kEps);
    const XMath::Sphere& sphere = model->GetBoundarySphere();
    EXPECT_NEAR(sphere.center.x, 2.f, kEps);
    EXPECT_NEAR(sphere.radius, std::sqrt(9.f + 4.f + 0.25f), kEps);
    // The world matrix is restored afterwards.
    XMath::Matrix world;
    m_mgr->GetWorldMatrix(h, world);
    EXPECT_TRUE(TranslationNear(world, 100, 100, 100));

    // Hit tests use each mesh's own coordinates: both squares lie at z 0 there; the nearer hit wins.
    DWORD face = 99;
    float u = -1.f, v = -1.f, distance = -1.f;
    // The ray starts 4 units in front of z = 0, inside both squares in their own coordinates.
    const XMath::Line line(XMath::Vector3(0.5f, 0.5f, -4.f), XMath::Vector3(0, 0, 1));
    EXPECT_NE(model->IntersectDetail(0, line, &face, &u, &v, &distance), 0);
    EXPECT_NEAR(distance, 4.f, kEps);
    EXPECT_LT(face, 2u);
    // There is no level 1, so nothing is hit.
    EXPECT_EQ(model->IntersectDetail(1, line, &face, &u, &v, &distance), 0);
    const XMath::Line miss(XMath::Vector3(5.f, 5.f, -4.f), XMath::Vector3(0, 0, 1));
    EXPECT_EQ(model->IntersectDetail(0, miss, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(MeshModelDeviceTest, CopiesShareMeshesUntilBothAreClosed)
{
    m_dir.Write("body.x", TwoLevelX());
    TableSpec spec;
    spec.levels = {"body.x"};
    const Handle<tagModel> h = OpenModel("model.mdl", Table(spec));
    ASSERT_NE(Model(h), nullptr);
    CDCMgr* dc = m_mgr->GetDCMgr();
    // The first mesh's container. Right after opening, only this model holds it.
    const DCHandle mesh = (*Model(h)->GetLevel(0))[0].container;
    ASSERT_NE(dc->GetObject(mesh), nullptr);
    EXPECT_EQ(dc->GetObject(mesh)->GetRefCount(), 1);

    const Handle<tagModel> copy = m_mgr->CopyMObj(h);
    ASSERT_NE(Model(copy), nullptr);
    // The copy takes a second reference to the same container rather than loading its own, and its
    // bounds match the source's.
    EXPECT_EQ(dc->GetObject(mesh)->GetRefCount(), 2);
    EXPECT_EQ((*Model(copy)->GetLevel(0))[0].container, mesh);
    EXPECT_EQ(Model(copy)->GetBoundarySphere().radius, Model(h)->GetBoundarySphere().radius);

    // Closing the original leaves one reference, and the copy still draws the white square.
    EXPECT_EQ(m_mgr->CloseMObj(h), 0);
    ASSERT_NE(dc->GetObject(mesh), nullptr);
    EXPECT_EQ(dc->GetObject(mesh)->GetRefCount(), 1);
    m_mgr->SetWorldMatrix(copy, ::At(-2, -1, 10));
    m_mgr->Update(copy);
    Draw(copy);
    EXPECT_TRUE(d3dtest::ColorNear(PixelAt(-1, 1), 0xFFFFFF, 8)) << std::hex << PixelAt(-1, 1);

    EXPECT_EQ(m_mgr->CloseMObj(copy), 0);
    // Closing the last model frees the container, and the manager holds no containers.
    EXPECT_EQ(dc->GetObject(mesh), nullptr);
    EXPECT_EQ(dc->GetCount(), 0u);
}

TEST_F(MeshModelDeviceTest, TexturedMeshesMakeTheModelDrawTexturedFromTheTableFolder)
{
    // The level file lies in a subfolder; its texture name is taken relative to the table's folder.
    datakit::XMeshData mesh;
    mesh.positions = {{-1.f, -1.f, 0.f}, {1.f, -1.f, 0.f}, {1.f, 1.f, 0.f}, {-1.f, 1.f, 0.f}};
    mesh.faces = {{0, 1, 2}, {0, 2, 3}};
    mesh.texcoords = {{0.f, 1.f}, {1.f, 1.f}, {1.f, 0.f}, {0.f, 0.f}};
    datakit::XMaterial material;
    material.texture = "skin.dds";
    mesh.materials.push_back(material);
    std::filesystem::create_directories(m_dir.Path() / "sub");
    m_dir.Write("sub/tex.x", XBytes({datakit::MakeMesh(mesh, "Skin")}));
    m_dir.Write("skin.dds",
                datakit::WriteDds(datakit::DdsFormat::A8R8G8B8, datakit::SolidDds(4, 4, 0xFF00FF00)));

    TableSpec spec;
    spec.mode = "0";
    spec.light = "0";
    // The level file is named with a backslash path under the table's folder.
    spec.levels = {"sub\\tex.x"};
    const Handle<tagModel> h = OpenModel("model.mdl", Table(spec));
    CMMeshModel* model = Model(h);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->GetLevel(0)->size(), 1u);
    EXPECT_EQ(model->GetConfiguredBlendMode(), MOBJ_BLEND_TEXTURED);
    EXPECT_EQ(m_mgr->GetViewMode(h), MOBJ_BLEND_TEXTURED);

    // Textures are made when loading is complete, as the battle does.
    ASSERT_EQ(m_mgr->ValidateDevice(m_device), 0);
    m_mgr->SetWorldMatrix(h, ::At(0, 0, 10));
    m_mgr->Update(h);
    Draw(h);
    // (0.25, 0.25) falls inside the 2 x 2 square, which shows the solid green texture.
    EXPECT_TRUE(d3dtest::ColorNear(PixelAt(0.25f, 0.25f), 0x00FF00, 8)) << std::hex << PixelAt(0.25f, 0.25f);
}
