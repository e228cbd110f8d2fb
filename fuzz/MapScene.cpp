// The map table's SCENE section from arbitrary bytes, read state by state as the battle loader does, on a
// world without a device: the first byte chooses the detail levels and whether a model manager without a
// device opens the small stage, layout, prop and flare files written once next to the table (without one,
// every model opens as null). Every call ends, nothing is read out of bounds, the prop states end within
// one call per prop and group, and the world releases what was built.
#include "FuzzDir.h"
#include "FuzzLog.h"
#include "battle/world/SlgWorld.h"
#include "battle/world/load/SlgLoadCache.h"
#include "battle/world/load/SlgScene.h"

#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMScene.h"

#include "datakit/IdxWriter.h"
#include "datakit/XWriter.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

datakit::XObject Square()
{
    datakit::XMeshData mesh;
    mesh.positions = {{-1.f, -1.f, 0.f}, {1.f, -1.f, 0.f}, {1.f, 1.f, 0.f}, {-1.f, 1.f, 0.f}};
    mesh.faces = {{0, 1, 2}, {0, 2, 3}};
    return datakit::MakeMesh(mesh, "Square");
}

void WriteX(const std::string& name, std::vector<datakit::XObject> objects)
{
    datakit::XFile file;
    file.objects = std::move(objects);
    const std::vector<uint8_t> bytes = datakit::WriteX(file);
    if (!FuzzDir::Write(FuzzDir::Get().File(name), bytes.data(), bytes.size()))
        std::abort();
}

void WriteText(const std::string& name, const std::string& text)
{
    if (!FuzzDir::Write(FuzzDir::Get().File(name), reinterpret_cast<const uint8_t*>(text.data()),
                        text.size()))
        std::abort();
}

std::string ModelTable(const std::string& mesh, const std::string& motion)
{
    datakit::IdxTable table;
    table.Section("MeshModel");
    table.Section("Description").lines = {{"Mode", "0"},    {"Light", "1"}, {"Specular", "0"},
                                          {"Gouraud", "1"}, {"Cull", "1"},  {"Overwrite", "0"}};
    table.Section("Mesh").lines = {{"Num", "1"}, {"#0", mesh}};
    table.Section("Motion").lines = {{"Num", "1"}, {"#0", motion}};
    return datakit::WriteIdxText(table);
}

datakit::XObject Motion(const std::string& name, const std::string& frame)
{
    return datakit::MakeAnimationSet(
        name,
        {datakit::MakeAnimation(
            frame, {datakit::MakeAnimationKey(2, {{0, {0.f, 0.f, 0.f}}, {1000, {0.f, 1.f, 0.f}}})}, true)});
}

// The stage (lights L0, L1 and prop frames P01 to P03), the layout (flare and three background frames), a
// background model, a prop model with a motion and a flare table.
void WriteModels()
{
    WriteX("stage.x", {datakit::MakeFrame("L0", datakit::XTranslation(0, 100, 0)),
                       datakit::MakeFrame("L1", datakit::XTranslation(0, 50, 50)),
                       datakit::MakeFrame("P01", datakit::XTranslation(10, 0, 0)),
                       datakit::MakeFrame("P02", datakit::XTranslation(20, 0, 0)),
                       datakit::MakeFrame("P03", datakit::XTranslation(30, 0, 0)), Square()});
    WriteX("idle.x", {Motion("Idle", "L0")});
    WriteText("stage.mdl", ModelTable("stage.x", "idle.x"));
    WriteX("layout.x", {datakit::MakeFrame("Flare", datakit::XTranslation(0, 0, 500)),
                        datakit::MakeFrame("B0", datakit::XTranslation(100, 0, 0)),
                        datakit::MakeFrame("B1", datakit::XTranslation(0, 0, 300)),
                        datakit::MakeFrame("B2", datakit::XTranslation(0, 100, 0)), Square()});
    WriteX("bg.x", {Square()});
    WriteX("body.x", {datakit::MakeFrame("Body", datakit::XTranslation(0, 0, 0), {Square()})});
    WriteX("spin.x", {Motion("Spin", "Body")});
    WriteText("prop.mdl", ModelTable("body.x", "spin.x"));
    datakit::IdxTable flare;
    flare.Section("Flare").lines = {{"Model", "bg.x"}};
    WriteText("flare.tbl", datakit::WriteIdxText(flare));
}

// Scene, lights, layout, background objects and their order, props until done, frustums, projections; the
// first failure ends the run as it ends the load.
void RunStates(CSlgSceneReader& reader)
{
    bool stage = false, layout = false;
    if (reader.Scene(stage) || !stage)
    {
        reader.Frustums();
        reader.Projections();
        return;
    }
    if (reader.Light(0) || reader.Light(1) || reader.Layout(layout))
        return;
    if (layout && reader.BackgroundObjects())
        return;
    if (reader.SortBackground())
        return;
    // One call a prop and one more a group at most.
    const int limit = CSlgSceneReader::kMaxPropGroups * (CSlgSceneReader::kMaxPropsPerGroup + 1) + 1;
    bool remain = true, groupDone = false;
    int calls = 0;
    while (remain)
    {
        if (++calls > limit)
            std::abort();
        if (reader.Prop(remain, groupDone))
            return;
    }
    reader.Frustums();
    reader.Projections();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool moved = (FuzzLog::Move(), true);
    (void)moved;
    static const std::string path = [] {
        WriteModels();
        return FuzzDir::Get().File("mp01_1_1.tbl");
    }();
    if (size < 1 || size > (1u << 16) || !FuzzDir::Write(path, data + 1, size - 1))
        return 0;
    const uint8_t options = data[0];
    const bool withModels = (options & 1) != 0;

    CMObjMgr mgr;
    CMScene scene{mgr};
    CMScene bgScene{mgr};
    CSlgWorld world;
    if (world.CreateRegistry() != 0 || world.CreateSentinels() != 0 || world.CreateVertexArrays() != 0)
        std::abort();
    world.m_bLoaded = 1;
    std::snprintf(world.m_szDataPrefix, sizeof world.m_szDataPrefix, "%s", FuzzDir::Get().File("").c_str());
    // Out-of-range detail levels are the reader's to clamp.
    world.m_nDetail = static_cast<int>((options >> 1) & 7) - 2;
    world.m_nDetailClamped = static_cast<int>((options >> 4) & 3);
    if (withModels)
    {
        world.Services().SetObjMgr(&mgr);
        world.Services().SetScene(&scene);
        world.Services().SetBgScene(&bgScene);
    }
    {
        CSlgLoadCache cache(withModels ? &mgr : nullptr);
        CSlgSceneReader reader(world, cache, path.c_str());
        RunStates(reader);
        // A second placement pass must be refused, not run past the arrays of the first.
        if (options & 0x40)
        {
            bool remain = false, groupDone = false;
            reader.BackgroundObjects();
            reader.Prop(remain, groupDone);
        }
    }
    // Gives the pool back too.
    world.Release(0);
    FuzzLog::Rewind();
    return 0;
}
