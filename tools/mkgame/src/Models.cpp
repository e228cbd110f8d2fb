#include "Models.h"

#include "datakit/IdxWriter.h"
#include "datakit/PackWriter.h"
#include "datakit/XWriter.h"
#include "samplemodels/Billboards.h"
#include "samplemodels/DebrisFlare.h"
#include "samplemodels/Effects.h"
#include "samplemodels/Particles.h"
#include "samplemodels/SampleModels.h"
#include "samplemodels/Shapes.h"

#include <cstdio>
#include <string>

namespace mkgame {

const char* const kModelFolder = "slg\\model\\";
const char* const kModelPack = "slg\\model.pak";
const char* const kLinkModel = "model\\link.tbl";

namespace {

// The service beam: a thin square rod from the origin to 1000 units along +z, glowing green, drawn
// additively; the battle stretches it between the serving unit and the one it serves.
std::vector<samplemodels::ModelFile> MakeLinkBeam()
{
    constexpr float kHalf = 3.0f;
    constexpr float kLength = 1000.0f;
    datakit::XMeshData mesh;
    for (float z : {0.0f, kLength})
        for (auto [x, y] : {std::pair{-kHalf, -kHalf}, {kHalf, -kHalf}, {kHalf, kHalf}, {-kHalf, kHalf}})
            mesh.positions.push_back({x, y, z});
    // Four sides, two triangles each, both faces drawn; the ends are never seen.
    for (uint32_t i = 0; i < 4; ++i)
    {
        const uint32_t j = (i + 1) % 4;
        mesh.faces.push_back({i, j, j + 4});
        mesh.faces.push_back({i, j + 4, i + 4});
    }
    datakit::XMaterial material;
    material.faceColor = {0.4f, 1.0f, 0.6f, 1.0f};
    material.emissive = {0.4f, 1.0f, 0.6f};
    mesh.materials.push_back(material);
    datakit::XFile file;
    file.objects.push_back(
        datakit::MakeFrame("Link", datakit::XIdentity(), {datakit::MakeMesh(mesh, "Beam")}));

    datakit::IdxTable table;
    table.Section("MeshModel");
    // Additive (2), lit only by its own glow, both sides.
    table.Section("Description").lines = {{"Mode", "2"},    {"Light", "1"}, {"Specular", "0"},
                                          {"Gouraud", "0"}, {"Cull", "1"},  {"Overwrite", "0"}};
    table.Section("Mesh").lines = {{"Num", "1"}, {"#0", "link_beam.x"}};
    const std::string text = datakit::WriteIdxText(table);
    return {{"link.tbl", std::vector<uint8_t>(text.begin(), text.end())},
            {"link_beam.x", datakit::WriteX(file)}};
}

// A model table naming one .x file that holds the frames and their meshes.
std::vector<samplemodels::ModelFile> SingleFileModel(const std::string& name, const datakit::XFile& file,
                                                     const char* mode)
{
    datakit::IdxTable table;
    table.Section("MeshModel");
    table.Section("Description").lines = {{"Mode", mode},   {"Light", "1"}, {"Specular", "1"},
                                          {"Gouraud", "1"}, {"Cull", "3"},  {"Overwrite", "0"}};
    table.Section("Mesh").lines = {{"Num", "1"}, {"#0", name + ".x"}};
    const std::string text = datakit::WriteIdxText(table);
    return {{name + ".tbl", std::vector<uint8_t>(text.begin(), text.end())},
            {name + ".x", datakit::WriteX(file)}};
}

// The pod carrier (unit 0x1003): a fighter-sized hull whose weapons sit on frames of their own. "PodA" to
// "PodC" carry mounts 0 to 2 (the battle writes the pods' places into them), "Turret" mount 3, "Bit0" to
// "Bit3" the bits' mounts (written while a bit flies), and the bits leave from "Launch" under the hull.
std::vector<samplemodels::ModelFile> MakePodCarrier()
{
    using samplemodels::Pose;
    samplemodels::Surface hull;
    hull.diffuse = {0.55f, 0.6f, 0.7f, 1};
    hull.specular = {0.5f, 0.5f, 0.5f};
    hull.power = 24;
    samplemodels::Surface glow;
    glow.diffuse = {0.4f, 0.6f, 1, 1};
    glow.emissive = {0.3f, 0.5f, 1};
    samplemodels::MeshBuilder body;
    body.UseMaterial(0);
    body.Sphere(Pose::At(0, 0, 0), {5, 3, 18}, 16, 10);
    body.Box(Pose::At(9, -0.5f, -4), {5, 0.4f, 3.5f});
    body.Box(Pose::At(-9, -0.5f, -4), {5, 0.4f, 3.5f});
    body.Box(Pose::At(0, -3.5f, 4), {2, 1, 5});
    body.UseMaterial(1);
    body.Cylinder(Pose::Backward(0, 0, -17), 1, 2.2f, 2.2f, 12);
    const std::vector<samplemodels::Surface> surfaces = {hull, glow};

    using datakit::MakeFrame;
    using datakit::XTranslation;
    std::vector<datakit::XObject> children;
    children.push_back(datakit::MakeMesh(body.Build(surfaces), "CarrierHull"));
    children.push_back(
        MakeFrame("Turret", XTranslation(0, 3, -2), {MakeFrame("Barrel", XTranslation(0, 0.9f, 1))}));
    for (const char* pod : {"PodA", "PodB", "PodC"})
        children.push_back(MakeFrame(pod, datakit::XIdentity(),
                                     {MakeFrame(std::string(pod) + "Gun", XTranslation(0, 0, 4))}));
    children.push_back(MakeFrame("Launch", XTranslation(0, -5, 6)));
    for (int k = 0; k < 4; ++k)
    {
        const std::string bit = "Bit" + std::to_string(k);
        children.push_back(
            MakeFrame(bit, datakit::XIdentity(), {MakeFrame(bit + "Gun", XTranslation(0, 0, 3))}));
    }
    children.push_back(MakeFrame("Engine", XTranslation(0, 0, -18)));
    datakit::XFile file;
    file.objects.push_back(MakeFrame("Carrier", datakit::XIdentity(), std::move(children)));
    return SingleFileModel("carrier", file, "0");
}

// A weapon pod: a small glowing capsule, about 8 units long.
std::vector<samplemodels::ModelFile> MakePod()
{
    using samplemodels::Pose;
    samplemodels::Surface shell;
    shell.diffuse = {0.35f, 0.45f, 0.9f, 1};
    shell.specular = {0.8f, 0.8f, 0.8f};
    shell.power = 30;
    shell.emissive = {0.1f, 0.2f, 0.6f};
    samplemodels::MeshBuilder mesh;
    mesh.Sphere(Pose::At(0, 0, 0), {2.5f, 2.5f, 4}, 12, 8);
    datakit::XFile file;
    file.objects.push_back(datakit::MakeFrame("Pod", datakit::XIdentity(),
                                              {datakit::MakeMesh(mesh.Build({shell}), "PodShell")}));
    return SingleFileModel("pod", file, "0");
}

// The ring the pod carrier's special shows where it strikes: radius 1 in the ground plane, scaled by the
// bits' hunting radius.
std::vector<samplemodels::ModelFile> MakePodRing()
{
    using samplemodels::Pose;
    samplemodels::Surface ring;
    ring.diffuse = {0.4f, 0.7f, 1, 1};
    ring.emissive = {0.4f, 0.7f, 1};
    samplemodels::MeshBuilder mesh;
    mesh.Torus(Pose::At(0, 0, 0), 1, 0.02f, 48, 6);
    datakit::XFile file;
    file.objects.push_back(datakit::MakeFrame("Ring", datakit::XIdentity(),
                                              {datakit::MakeMesh(mesh.Build({ring}), "RingMesh")}));
    return SingleFileModel("podring", file, "2");
}

} // namespace

void BuildModels(GameFolder& out)
{
    using samplemodels::ModelKind;
    for (ModelKind kind : {ModelKind::Fighter, ModelKind::Rock1, ModelKind::Rock2, ModelKind::Rock3})
        for (const samplemodels::ModelFile& file : samplemodels::MakeModel(kind).files)
            out.Write(kModelFolder + file.name, file.bytes);
    for (samplemodels::BillboardKind kind : samplemodels::kAllBillboards)
        for (const samplemodels::ModelFile& file : samplemodels::MakeBillboard(kind).files)
            out.Write(kModelFolder + file.name, file.bytes);
    for (const samplemodels::ModelFile& file : samplemodels::MakeEngineTrail().files)
        out.Write(kModelFolder + file.name, file.bytes);
    for (const samplemodels::ModelFile& file : samplemodels::MakeEffects())
        out.Write(kModelFolder + file.name, file.bytes);
    for (const auto& files : {samplemodels::MakeDebris(), samplemodels::MakeFlare(), MakeLinkBeam(),
                              MakePodCarrier(), MakePod(), MakePodRing()})
        for (const samplemodels::ModelFile& file : files)
            out.Write(kModelFolder + file.name, file.bytes);

    datakit::PackWriter pack;
    for (ModelKind kind : {ModelKind::Cruiser, ModelKind::Station})
        samplemodels::AddToPack(pack, samplemodels::MakeModel(kind));
    const datakit::PackWriter::Layout layout = pack.Build();
    out.Write(kModelPack, layout.directory);
    const std::string stem = std::string(kModelPack).substr(0, std::string(kModelPack).rfind('.'));
    for (size_t part = 0; part < layout.parts.size(); ++part)
    {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, ".p%02d", static_cast<int>(part));
        out.Write(stem + suffix, layout.parts[part]);
    }
}

} // namespace mkgame
