#include "samplemodels/DebrisFlare.h"
#include "Values.h"

#include "datakit/DdsWriter.h"
#include "datakit/IdxWriter.h"
#include "datakit/XWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>

namespace samplemodels {

namespace {

ModelFile TextFile(const std::string& name, const datakit::IdxTable& table)
{
    const std::string text = datakit::WriteIdxText(table);
    return {name, std::vector<uint8_t>(text.begin(), text.end())};
}

// A hot white core fading through pale yellow, with a faint ring: the sun seen through the optics.
datakit::DdsPicture Disc(uint32_t size)
{
    datakit::DdsPicture picture{size, size, {}};
    picture.argb.resize(size_t(size) * size);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x)
        {
            const float fx = (x + 0.5f) / float(size) * 2.f - 1.f;
            const float fy = (y + 0.5f) / float(size) * 2.f - 1.f;
            const float d = std::sqrt(fx * fx + fy * fy);
            const float core = std::max(0.f, 1.f - d / 0.35f);
            const float glow = std::max(0.f, 1.f - d);
            const float ring = std::max(0.f, 1.f - std::fabs(d - 0.8f) / 0.05f) * 0.35f;
            const float a = std::min(1.f, core + glow * glow * 0.6f + ring);
            picture.argb[size_t(y) * size + x] = Argb(a, 1.f, 0.9f + 0.1f * core, 0.7f + 0.3f * core);
        }
    return picture;
}

// One square facing a viewer who looks along +z (clockwise seen from there), textured corner to corner.
std::vector<uint8_t> SquareX(float half, const std::string& texture)
{
    datakit::XMeshData mesh;
    mesh.positions = {{-half, -half, 0.f}, {half, -half, 0.f}, {half, half, 0.f}, {-half, half, 0.f}};
    mesh.faces = {{0, 2, 1}, {0, 3, 2}};
    mesh.normals = {{0.f, 0.f, -1.f}, {0.f, 0.f, -1.f}, {0.f, 0.f, -1.f}, {0.f, 0.f, -1.f}};
    mesh.texcoords = {{0.f, 1.f}, {1.f, 1.f}, {1.f, 0.f}, {0.f, 0.f}};
    datakit::XMaterial material;
    material.faceColor = {1.f, 1.f, 1.f, 1.f};
    material.emissive = {1.f, 1.f, 1.f};
    material.texture = texture;
    mesh.materials.push_back(material);
    datakit::XFile file;
    file.objects.push_back(datakit::MakeMesh(mesh, "FlareDisc"));
    return datakit::WriteX(file);
}

} // namespace

std::vector<ModelFile> MakeDebris()
{
    datakit::IdxTable table;
    // Count, sphere radius, near fade start and end, far fade start and end, jump speed, streak length
    // scale, longest streak in pixels, colour, least alpha.
    const char* values[] = {"300", "500", "5", "8", "480", "490", "1500", "40", "24", "200,220,255", "0.2"};
    datakit::IdxSection& section = table.Section("Debris");
    for (size_t i = 0; i < std::size(values); ++i)
        section.lines.push_back({"#" + std::to_string(i), values[i]});
    return {TextFile(kDebrisTable, table)};
}

std::vector<ModelFile> MakeFlare()
{
    std::vector<ModelFile> files;

    datakit::IdxTable flare;
    datakit::IdxSection& section = flare.Section("Flare");
    section.lines = {
        {"Model", "flare_model.tbl"},  {"ShinyRadius", "120"}, {"ShinyLv", "0.6"}, {"ShinyDec", "1.5"},
        {"ShinyColor", "255,240,200"}, {"FlareInc", "4"},      {"FlareDec", "6"},  {"Num", "9"}};
    // The centre counts for half; eight points on a ring a little inside the disc's core share the rest,
    // so that an edge passing over the sun dims the flare gradually.
    section.lines.push_back({"#0", "0,0,0"});
    section.lines.push_back({"#1", "8"});
    for (int i = 1; i <= 8; ++i)
    {
        const float angle = float(i - 1) * 0.78539816f;
        char offset[48];
        std::snprintf(offset, sizeof offset, "%.1f,%.1f,0", 400.f * std::cos(angle), 400.f * std::sin(angle));
        section.lines.push_back({"#" + std::to_string(10 * i), offset});
        section.lines.push_back({"#" + std::to_string(10 * i + 1), "1"});
    }
    files.push_back(TextFile(kFlareTable, flare));

    datakit::IdxTable model;
    model.Section("MeshModel");
    // Additive (2), unlit, both sides, over everything.
    model.Section("Description").lines = {{"Mode", "2"},    {"Light", "0"}, {"Specular", "0"},
                                          {"Gouraud", "0"}, {"Cull", "1"},  {"Overwrite", "1"}};
    model.Section("Mesh").lines = {{"Num", "1"}, {"#0", "flare_disc.x"}};
    files.push_back(TextFile("flare_model.tbl", model));
    files.push_back({"flare_disc.x", SquareX(1500.f, "flare_disc.dds")});
    files.push_back({"flare_disc.dds", datakit::WriteDds(datakit::DdsFormat::A8R8G8B8, Disc(64))});
    return files;
}

} // namespace samplemodels
