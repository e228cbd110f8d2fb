// Effects without a device: loading the effect table a step at a time, the timeline of an instance's parts
// (waiting hidden, fading in, living, fading out, over), instances ending by themselves, handles that go
// stale, and tables whose counts and paths cannot be trusted.
#include "Orn3DGrp/CEffect.h"
#include "Orn3DGrp/CMObj.h"
#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMScene.h"

#include "TempDir.h"
#include "d3d_support.h"
#include "datakit/IdxWriter.h"
#include "datakit/XWriter.h"
#include "samplemodels/Billboards.h"
#include "samplemodels/Effects.h"
#include "samplemodels/Particles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <list>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr float kPi = 3.14159265f;

struct Part
{
    std::string model;
    float start;
    float fadeIn;
    float life;
    float fadeOut;
    int motion = -1;
};

std::string Number(float value)
{
    return std::to_string(value);
}

// An effect file; `count` overrides the part count written.
std::string EffectFile(const std::vector<Part>& parts, std::string count = {})
{
    datakit::IdxTable table;
    table.Section("Description")
        .lines.push_back({"Num", count.empty() ? std::to_string(parts.size()) : count});
    for (size_t i = 0; i < parts.size(); ++i)
    {
        const Part& p = parts[i];
        table.Section("Effect" + std::to_string(i)).lines = {
            {"#0", p.model},        {"#1", Number(p.start)},   {"#2", Number(p.fadeIn)},
            {"#3", Number(p.life)}, {"#4", Number(p.fadeOut)}, {"#5", std::to_string(p.motion)}};
    }
    return datakit::WriteIdxText(table);
}

// An effect table; an empty name leaves that entry out.
std::string EffectTable(const std::vector<std::string>& files, std::string count = {})
{
    datakit::IdxTable table;
    datakit::IdxSection& effects = table.Section("Effects");
    effects.lines.push_back({"Num", count.empty() ? std::to_string(files.size()) : count});
    for (size_t i = 0; i < files.size(); ++i)
        if (!files[i].empty())
            effects.lines.push_back({"#" + std::to_string(i), files[i]});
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

// The effect, its scene and its model manager over a folder of fixtures; Base is a plain test or one with a
// device (billboards and particle models make their boards on the device).
template <class Base>
class EffectFixture : public Base
{
protected:
    void SetUp() override
    {
        Base::SetUp();
        ASSERT_FALSE(m_dir.Path().empty());
        // A mesh model of one frame opens without a device; it has no shape to draw but is hidden, shown and
        // coloured as any mesh.
        datakit::XFile x;
        x.objects.push_back(datakit::MakeFrame("Body", datakit::XIdentity()));
        m_dir.Write("frame.x", datakit::WriteX(x));
        datakit::IdxTable model;
        model.Section("MeshModel").lines.push_back({"Dummy", "1"});
        model.Section("Description").lines = {{"Mode", "0"}};
        model.Section("Mesh").lines = {{"Num", "1"}, {"#0", "frame.x"}};
        Write("mesh.tbl", datakit::WriteIdxText(model));
        m_scene.SetProjection(kPi / 2.f, 1.f, 10.f, 30000.f);
        m_scene.SetView(XMath::Matrix());
    }

    void Write(const std::string& name, const std::string& text)
    {
        std::filesystem::create_directories(std::filesystem::path(m_dir.File(name)).parent_path());
        WriteText(m_dir.File(name), text);
    }

    // Writes the effect files and their table, and loads it.
    void Load(const std::vector<std::string>& effects)
    {
        std::vector<std::string> files;
        for (size_t i = 0; i < effects.size(); ++i)
        {
            files.push_back("e" + std::to_string(i) + ".tbl");
            Write(files.back(), effects[i]);
        }
        Write("effects.tbl", EffectTable(files));
        ASSERT_EQ(m_effect.Init(m_dir.File("effects.tbl").c_str()), 0);
        int calls = 0;
        while (m_effect.InitPump() == 0)
            ASSERT_LT(++calls, 1000);
    }

    void WriteFiles(const std::vector<samplemodels::ModelFile>& files)
    {
        for (const samplemodels::ModelFile& file : files)
            m_dir.Write(file.name, file.bytes);
    }

    DWORD Kind(Handle<tagModel> h) const
    {
        CMObj* object = nullptr;
        return m_mgr.GetMObjPtr(h, &object) == 0 ? object->GetKind() : 0xFFFFFFFF;
    }

    float Alpha(Handle<tagModel> h)
    {
        XMath::Color color;
        EXPECT_EQ(m_mgr.GetColor(h, color), 0);
        return color.a;
    }

    bool Queued(Handle<tagModel> h) const
    {
        const auto in = [h](const std::vector<CMScene::QueueEntry>& list) {
            return std::any_of(list.begin(), list.end(),
                               [h](const CMScene::QueueEntry& e) { return e.handle == h; });
        };
        return in(m_scene.GetOpaqueList()) || in(m_scene.GetBlendedList());
    }

    // One frame as the battle runs it: the effect, then the scene.
    void Frame(float seconds)
    {
        ASSERT_EQ(m_effect.Update(seconds), 0);
        ASSERT_EQ(m_scene.Update(), 0);
    }

    TempDir m_dir{"orn3deffect"};
    CMObjMgr m_mgr;
    CMScene m_scene{m_mgr};
    CEffect m_effect{m_scene};
};

using EffectTest = EffectFixture<::testing::Test>;

class EffectDeviceTest : public EffectFixture<d3dtest::DeviceTest>
{
protected:
    void SetUp() override
    {
        EffectFixture::SetUp();
        m_device = MakeDevice(kWidth, kHeight, true);
        ASSERT_NE(m_device, nullptr);
        ASSERT_EQ(m_mgr.Init(m_device), 0);
    }

    void TearDown() override
    {
        // Every device reference of the models and the manager goes before the device.
        m_effect.Release();
        if (m_device)
        {
            m_device->SetStreamSource(0, nullptr, 0);
            m_device->SetIndices(nullptr, 0);
            m_device->SetTexture(0, nullptr);
        }
        m_mgr.Release();
        EffectFixture::TearDown();
    }
};

TEST_F(EffectTest, PartsWaitHiddenFadeInLiveFadeOutAndTheInstanceEnds)
{
    Load({EffectFile({{"mesh.tbl", 0.f, 1.f, 1.f, 1.f}, {"mesh.tbl", 1.f, 0.f, 0.5f, 0.5f}})});
    ASSERT_EQ(m_effect.GetDescriptionPartCount(0), 2u);

    const Handle<tagEffect> h = m_effect.Create(0);
    ASSERT_FALSE(h.IsNull());
    EXPECT_EQ(m_effect.GetInstances(), std::list<Handle<tagEffect>>({h}));
    const Handle<tagModel> first = m_effect.GetPartModel(h, 0);
    const Handle<tagModel> second = m_effect.GetPartModel(h, 1);
    ASSERT_FALSE(first.IsNull());
    ASSERT_FALSE(second.IsNull());
    // Copies, not the description's own models.
    EXPECT_NE(first, m_effect.GetDescriptionPartModel(0, 0));
    EXPECT_EQ(m_effect.GetLivePartCount(), 2u);
    ASSERT_EQ(m_effect.SetWorldMatrix(h, At(0.f, 0.f, 100.f)), 0);
    XMath::Matrix world;
    ASSERT_EQ(m_mgr.GetWorldMatrix(second, world), 0);
    EXPECT_EQ(world._43, 100.f);
    m_scene.Update();
    // Registered, in view, but hidden until they start.
    EXPECT_EQ(m_scene.GetLevel(first), 0);
    EXPECT_FALSE(m_mgr.IsShow(first));
    EXPECT_FALSE(Queued(first));

    // {elapsed after the frame, first part's alpha, second part's alpha, second part shown}
    struct Step
    {
        float elapsed;
        float first;
        float second;
        bool secondShown;
    };
    const Step steps[] = {
        {0.5f, 0.5f, 1.f, false}, // fading in; the second waits (its colour is untouched: 1)
        {1.0f, 1.f, 1.f, true},   // the second starts with no fade-in
        {1.5f, 1.f, 1.f, true},   // its life is over, its fade-out begins
        {2.0f, 1.f, 0.f, false},  // faded out: the scene hides it
        {2.5f, 0.5f, 0.f, false}, // the first fades out; the second is over and left as it was
        {3.0f, 0.f, 0.f, false},
    };
    for (const Step& step : steps)
    {
        Frame(0.5f);
        SCOPED_TRACE(step.elapsed);
        ASSERT_TRUE(m_effect.IsValid(h));
        EXPECT_FLOAT_EQ(Alpha(first), step.first);
        EXPECT_FLOAT_EQ(Alpha(second), step.second);
        EXPECT_EQ(m_mgr.IsShow(second) != FALSE, step.secondShown);
        EXPECT_EQ(Queued(first), step.first > 0.f);
    }

    // Every part is over: the instance ends, its models are closed and its handle is refused.
    Frame(0.5f);
    EXPECT_FALSE(m_effect.IsValid(h));
    EXPECT_TRUE(m_effect.GetInstances().empty());
    EXPECT_EQ(m_mgr.GetWorldMatrix(first, world), -1);
    EXPECT_EQ(m_mgr.GetWorldMatrix(second, world), -1);
    EXPECT_EQ(m_scene.GetLevel(first), -1);
    EXPECT_EQ(m_effect.SetWorldMatrix(h, At(0.f, 0.f, 100.f)), E_HANDLE);
    EXPECT_EQ(m_effect.SetAlpha(h, 0.5f), E_HANDLE);
    EXPECT_EQ(m_effect.Stop(h), E_HANDLE);
    EXPECT_EQ(m_effect.GetLivePartCount(), 0u);
    EXPECT_EQ(m_effect.GetPeakPartCount(), 2u);
    // The description stays for further instances.
    EXPECT_EQ(m_mgr.GetWorldMatrix(m_effect.GetDescriptionPartModel(0, 0), world), 0);
}

TEST_F(EffectTest, AnInstanceThatLeftTheViewStillEnds)
{
    // Seen once, then moved behind the camera: the scene no longer updates its models' colours, so a
    // faded-out model is never hidden by it.
    Load({EffectFile({{"mesh.tbl", 0.f, 0.f, 1.f, 1.f}})});
    const Handle<tagEffect> h = m_effect.Create(0);
    ASSERT_EQ(m_effect.SetWorldMatrix(h, At(0.f, 0.f, 100.f)), 0);
    Frame(0.5f);
    ASSERT_TRUE(m_mgr.IsShow(m_effect.GetPartModel(h, 0)));
    ASSERT_EQ(m_effect.SetWorldMatrix(h, At(0.f, 0.f, -100.f)), 0);
    for (int i = 0; i < 3; ++i)
        Frame(0.5f);
    EXPECT_TRUE(m_effect.IsValid(h)); // elapsed 2.0: its alpha has just reached 0
    Frame(0.5f);
    EXPECT_FALSE(m_effect.IsValid(h));
    EXPECT_EQ(m_effect.GetLivePartCount(), 0u);
}

TEST_F(EffectTest, InstancesFadeIndependentlyAndAnswerOnlyTheirOwnHandles)
{
    Load({EffectFile({{"mesh.tbl", 0.f, 1.f, 1.f, 1.f}, {"mesh.tbl", 0.f, 0.f, 0.f, 0.f}}),
          EffectFile({}, "0")});
    const Handle<tagEffect> a = m_effect.Create(0);
    const Handle<tagEffect> b = m_effect.Create(0);
    ASSERT_FALSE(a.IsNull());
    ASSERT_FALSE(b.IsNull());
    EXPECT_EQ(m_effect.GetPeakPartCount(), 4u);
    ASSERT_EQ(m_effect.SetAlpha(a, 0.5f), 0);
    m_effect.Update(0.5f);
    EXPECT_FLOAT_EQ(Alpha(m_effect.GetPartModel(a, 0)), 0.25f);
    EXPECT_FLOAT_EQ(Alpha(m_effect.GetPartModel(a, 1)), 0.5f);
    EXPECT_FLOAT_EQ(Alpha(m_effect.GetPartModel(b, 0)), 0.5f);
    EXPECT_FLOAT_EQ(Alpha(m_effect.GetPartModel(b, 1)), 1.f);

    // An endless part keeps both alive long after the other part is over.
    for (int i = 0; i < 20; ++i)
        m_effect.Update(0.5f);
    EXPECT_TRUE(m_effect.IsValid(a));
    EXPECT_TRUE(m_effect.IsValid(b));

    // Stop takes the models out of the scene and closes them; the other instance stays.
    const Handle<tagModel> stopped = m_effect.GetPartModel(a, 1);
    ASSERT_EQ(m_effect.SetWorldMatrix(a, At(0.f, 0.f, 100.f)), 0);
    m_scene.Update();
    ASSERT_TRUE(Queued(stopped));
    EXPECT_EQ(m_effect.Stop(a), 0);
    m_scene.Update();
    EXPECT_FALSE(Queued(stopped));
    EXPECT_FALSE(m_mgr.IsShow(stopped));
    EXPECT_EQ(m_effect.GetInstances(), std::list<Handle<tagEffect>>({b}));
    EXPECT_EQ(m_effect.GetLivePartCount(), 2u);

    // The next instance takes the freed slot with another serial: the old handle stays refused.
    const Handle<tagEffect> c = m_effect.Create(0);
    EXPECT_EQ(c.GetIndex(), a.GetIndex());
    EXPECT_NE(c, a);
    EXPECT_EQ(m_effect.SetAlpha(a, 1.f), E_HANDLE);
    EXPECT_EQ(m_effect.Stop(a), E_HANDLE);
    EXPECT_EQ(m_effect.SetAlpha(c, 1.f), 0);
    EXPECT_EQ(m_effect.SetAlpha(Handle<tagEffect>(), 1.f), E_HANDLE);
    EXPECT_EQ(m_effect.SetWorldMatrix(Handle<tagEffect>(), XMath::Matrix()), E_HANDLE);

    // A description without parts ends at the first update; an unknown number makes nothing.
    const Handle<tagEffect> empty = m_effect.Create(1);
    ASSERT_FALSE(empty.IsNull());
    EXPECT_TRUE(m_effect.Create(2).IsNull());
    EXPECT_EQ(m_effect.GetLivePartCount(), 4u);
    m_effect.Update(0.f);
    EXPECT_FALSE(m_effect.IsValid(empty));
    EXPECT_EQ(m_effect.GetInstances(), std::list<Handle<tagEffect>>({b, c}));

    // Release closes every model, the descriptions' too.
    const Handle<tagModel> own = m_effect.GetDescriptionPartModel(0, 0);
    EXPECT_EQ(m_effect.Release(), 0);
    EXPECT_FALSE(m_effect.IsValid(b));
    EXPECT_TRUE(m_effect.GetInstances().empty());
    EXPECT_EQ(m_effect.GetDescriptionCount(), 0u);
    XMath::Matrix world;
    EXPECT_EQ(m_mgr.GetWorldMatrix(own, world), -1);
    EXPECT_TRUE(m_effect.Create(0).IsNull());
}

TEST_F(EffectTest, PartModelsThatCannotOpenStillRunOnTheirTimes)
{
    Load({EffectFile({{"missing.tbl", 0.f, 0.f, 1.f, 0.f}, {"mesh.tbl", 0.f, 0.f, 1.f, 0.f}})});
    EXPECT_TRUE(m_effect.GetDescriptionPartModel(0, 0).IsNull());
    const Handle<tagEffect> h = m_effect.Create(0);
    EXPECT_TRUE(m_effect.GetPartModel(h, 0).IsNull());
    EXPECT_EQ(m_effect.GetLivePartCount(), 2u);
    EXPECT_EQ(m_effect.SetWorldMatrix(h, At(0.f, 0.f, 100.f)), 0);
    // Neither part is shown without a scene update: both are over when their lives are.
    m_effect.Update(0.5f);
    EXPECT_TRUE(m_effect.IsValid(h));
    m_effect.Update(0.5f);
    EXPECT_FALSE(m_effect.IsValid(h));
}

TEST_F(EffectTest, InitPumpAddsOneDescriptionPerCallAndSkipsUnreadableEntries)
{
    // Models are found beside the effect table, not beside the effect files.
    const std::string good = EffectFile({{"mesh.tbl", 0.f, 0.f, 1.f, 0.f}});
    Write("fx/a.tbl", good);
    Write("fx/b.tbl", good);
    Write("fx/c.tbl", good);
    // ('/' ends a table value: the game's own separator is '\\'.)
    Write("effects.tbl", EffectTable({"fx\\a.tbl", "fx\\missing.tbl", "", "fx\\b.tbl", "fx\\c.tbl"}));
    ASSERT_EQ(m_effect.Init(m_dir.File("effects.tbl").c_str()), 0);
    EXPECT_EQ(std::string(m_effect.GetBasePath()), m_dir.Folder());

    EXPECT_EQ(m_effect.InitPump(), 0);
    EXPECT_EQ(m_effect.GetDescriptionCount(), 1u);
    EXPECT_EQ(m_effect.InitPump(), 0); // 1 and 2 are skipped in the same call as 3
    EXPECT_EQ(m_effect.GetDescriptionCount(), 2u);
    EXPECT_EQ(m_effect.InitPump(), 1);
    EXPECT_EQ(m_effect.GetDescriptionCount(), 3u);
    for (DWORD number : {0u, 3u, 4u})
    {
        EXPECT_EQ(m_effect.GetDescriptionPartCount(number), 1u) << number;
        EXPECT_FALSE(m_effect.GetDescriptionPartModel(number, 0).IsNull()) << number;
    }
    EXPECT_TRUE(m_effect.Create(1).IsNull());

    // Init starts again from nothing.
    ASSERT_EQ(m_effect.Init("NULL"), 0);
    EXPECT_EQ(m_effect.GetDescriptionCount(), 0u);
    EXPECT_EQ(m_effect.InitPump(), 1);
    EXPECT_EQ(m_effect.GetDescriptionCount(), 0u);
    ASSERT_EQ(m_effect.Init(m_dir.File("absent.tbl").c_str()), 0);
    EXPECT_EQ(m_effect.InitPump(), 1);
    EXPECT_EQ(m_effect.GetDescriptionCount(), 0u);
}

TEST_F(EffectTest, InitRestartsATableLeftHalfLoaded)
{
    const std::string good = EffectFile({{"mesh.tbl", 0.f, 0.f, 1.f, 0.f}});
    Write("a.tbl", good);
    Write("effects.tbl", EffectTable({"a.tbl", "a.tbl", "a.tbl"}));
    ASSERT_EQ(m_effect.Init(m_dir.File("effects.tbl").c_str()), 0);
    EXPECT_EQ(m_effect.InitPump(), 0);
    EXPECT_EQ(m_effect.InitPump(), 0);
    CEffect other(m_scene);
    ASSERT_EQ(other.Init(m_dir.File("effects.tbl").c_str()), 0);
    EXPECT_EQ(other.InitPump(), 0);
    EXPECT_EQ(other.GetDescriptionPartCount(0), 1u);
}

TEST_F(EffectTest, CountsFromTheTablesAreBounded)
{
    const std::string good = EffectFile({{"mesh.tbl", 0.f, 0.f, 1.f, 0.f}});
    Write("a.tbl", good);
    // A negative effect count is none: the first call ends the loading (it still tries entry 0).
    Write("negative.tbl", EffectTable({"a.tbl", "a.tbl", "a.tbl"}, "-5"));
    ASSERT_EQ(m_effect.Init(m_dir.File("negative.tbl").c_str()), 0);
    EXPECT_EQ(m_effect.InitPump(), 1);
    EXPECT_EQ(m_effect.InitPump(), 1);
    EXPECT_EQ(m_effect.GetDescriptionCount(), 1u);

    // A huge count ends after the bounded number of entries, the missing ones skipped in one call.
    Write("huge.tbl", EffectTable({"a.tbl", "a.tbl"}, "2147483647"));
    ASSERT_EQ(m_effect.Init(m_dir.File("huge.tbl").c_str()), 0);
    EXPECT_EQ(m_effect.InitPump(), 0);
    EXPECT_EQ(m_effect.InitPump(), 0);
    EXPECT_EQ(m_effect.InitPump(), 1);
    EXPECT_EQ(m_effect.GetDescriptionCount(), 2u);

    // Part counts: negative is none, huge is cut to the bound.
    Load({EffectFile({{"mesh.tbl", 0.f, 0.f, 1.f, 0.f}}, "-3"), EffectFile({}, "100000")});
    EXPECT_EQ(m_effect.GetDescriptionPartCount(0), 0u);
    EXPECT_EQ(m_effect.GetDescriptionPartCount(1), static_cast<DWORD>(CEffect::kMaxParts));
    const Handle<tagEffect> none = m_effect.Create(0);
    ASSERT_FALSE(none.IsNull());
    m_effect.Update(0.f);
    EXPECT_FALSE(m_effect.IsValid(none));
}

TEST_F(EffectTest, PathsThatDoNotFitAreRefused)
{
    const std::string longName(300, 'm');
    Load({EffectFile({{longName, 0.f, 0.f, 1.f, 0.f}, {"mesh.tbl", 0.f, 0.f, 1.f, 0.f}})});
    EXPECT_TRUE(m_effect.GetDescriptionPartModel(0, 0).IsNull());
    EXPECT_FALSE(m_effect.GetDescriptionPartModel(0, 1).IsNull());

    // An entry too long for the path is skipped like a missing one.
    Write("a.tbl", EffectFile({{"mesh.tbl", 0.f, 0.f, 1.f, 0.f}}));
    Write("long.tbl", EffectTable({std::string(300, 'e'), "a.tbl"}));
    ASSERT_EQ(m_effect.Init(m_dir.File("long.tbl").c_str()), 0);
    EXPECT_EQ(m_effect.InitPump(), 1);
    EXPECT_EQ(m_effect.GetDescriptionCount(), 1u);
    EXPECT_EQ(m_effect.GetDescriptionPartCount(1), 1u);

    // A table whose folder fills the path is not read at all.
    const std::string deep = std::string(150, 'd') + "/" + std::string(150, 'f') + "/";
    Write(deep + "effects.tbl", EffectTable({"a.tbl"}));
    Write(deep + "a.tbl", EffectFile({{"mesh.tbl", 0.f, 0.f, 1.f, 0.f}}));
    ASSERT_EQ(m_effect.Init(m_dir.File(deep + "effects.tbl").c_str()), 0);
    EXPECT_STREQ(m_effect.GetBasePath(), "");
    EXPECT_EQ(m_effect.InitPump(), 1);
    EXPECT_EQ(m_effect.GetDescriptionCount(), 0u);
}

TEST_F(EffectDeviceTest, SampleEffectsPlayOnTheSampleBillboardsAndTrail)
{
    for (samplemodels::BillboardKind kind : samplemodels::kAllBillboards)
        WriteFiles(samplemodels::MakeBillboard(kind).files);
    WriteFiles(samplemodels::MakeEngineTrail().files);
    WriteFiles(samplemodels::MakeEffects());
    ASSERT_EQ(m_effect.Init(m_dir.File(samplemodels::kEffectTable).c_str()), 0);
    int calls = 1;
    while (m_effect.InitPump() == 0)
        ASSERT_LT(++calls, 10);
    EXPECT_EQ(calls, 3);

    const DWORD billboard = MOBJ_KIND_BILLBOARD;
    const DWORD particle = MOBJ_KIND_PARTICLE;
    const std::vector<std::pair<samplemodels::EffectKind, std::vector<DWORD>>> kinds = {
        {samplemodels::EffectKind::Explosion, {billboard, billboard, billboard}},
        {samplemodels::EffectKind::EngineTrail, {particle, billboard}},
        {samplemodels::EffectKind::BeamHit, {billboard, billboard}},
    };
    for (const auto& [effect, parts] : kinds)
    {
        const DWORD number = static_cast<DWORD>(effect);
        ASSERT_EQ(m_effect.GetDescriptionPartCount(number), parts.size()) << number;
        for (DWORD i = 0; i < parts.size(); ++i)
            EXPECT_EQ(Kind(m_effect.GetDescriptionPartModel(number, i)), parts[i]) << number << " " << i;
    }

    // The explosion is over within about a second; the trail burns until it is stopped.
    const Handle<tagEffect> explosion =
        m_effect.Create(static_cast<DWORD>(samplemodels::EffectKind::Explosion));
    const Handle<tagEffect> trail =
        m_effect.Create(static_cast<DWORD>(samplemodels::EffectKind::EngineTrail));
    ASSERT_EQ(m_effect.SetWorldMatrix(explosion, At(0.f, 0.f, 200.f)), 0);
    ASSERT_EQ(m_effect.SetWorldMatrix(trail, At(0.f, 0.f, 300.f)), 0);
    float elapsed = 0.f;
    while (m_effect.IsValid(explosion) && elapsed < 5.f)
    {
        m_effect.SetWorldMatrix(trail, At(0.f, 0.f, 300.f));
        Frame(0.05f);
        elapsed += 0.05f;
        if (elapsed < 0.3f)
        {
            EXPECT_TRUE(Queued(m_effect.GetPartModel(explosion, 0))) << elapsed;
        }
    }
    EXPECT_GT(elapsed, 0.7f);
    EXPECT_LT(elapsed, 1.2f);
    for (int i = 0; i < 100; ++i)
        Frame(0.05f);
    ASSERT_TRUE(m_effect.IsValid(trail));
    EXPECT_TRUE(Queued(m_effect.GetPartModel(trail, 1)));
    EXPECT_EQ(m_effect.Stop(trail), 0);
    EXPECT_EQ(m_effect.GetLivePartCount(), 0u);
}

TEST_F(EffectDeviceTest, ABillboardPartShowsBeforeItsStartWhileAMeshWaitsHidden)
{
    WriteFiles(samplemodels::MakeBillboard(samplemodels::BillboardKind::Glow).files);
    Load({EffectFile({{"glow.tbl", 1.f, 0.f, 1.f, 0.f}, {"mesh.tbl", 1.f, 0.f, 1.f, 0.f}})});
    const Handle<tagEffect> h = m_effect.Create(0);
    ASSERT_EQ(m_effect.SetWorldMatrix(h, At(0.f, 0.f, 100.f)), 0);
    m_effect.Update(0.5f);
    m_scene.Update();
    const Handle<tagModel> glow = m_effect.GetPartModel(h, 0);
    ASSERT_EQ(Kind(glow), static_cast<DWORD>(MOBJ_KIND_BILLBOARD));
    EXPECT_TRUE(Queued(glow));
    EXPECT_FLOAT_EQ(Alpha(glow), 1.f);
    EXPECT_FALSE(Queued(m_effect.GetPartModel(h, 1)));
}

} // namespace
