// Small .x models the render tests share, written with datakit.
#pragma once

#include "datakit/IdxWriter.h"
#include "datakit/XWriter.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orntest {

// A square of half-size `half` in the model's x-y plane, one emissive material (lighting gives only that
// colour with no light enabled).
inline std::vector<uint8_t> SquareX(float half, std::array<float, 3> emissive)
{
    datakit::XMeshData mesh;
    mesh.positions = {{-half, -half, 0.f}, {half, -half, 0.f}, {half, half, 0.f}, {-half, half, 0.f}};
    mesh.faces = {{0, 1, 2}, {0, 2, 3}};
    mesh.normals = {{0.f, 0.f, -1.f}, {0.f, 0.f, -1.f}, {0.f, 0.f, -1.f}, {0.f, 0.f, -1.f}};
    datakit::XMaterial material;
    material.faceColor = {0.f, 0.f, 0.f, 1.f};
    material.emissive = emissive;
    mesh.materials.push_back(material);
    datakit::XFile x;
    x.objects.push_back(datakit::MakeMesh(mesh, "Square"));
    return datakit::WriteX(x);
}

// A lit, culled mesh model table over one .x file, with one motion file when motion is not empty.
inline std::string ModelTable(const std::string& mesh, const std::string& motion = "")
{
    datakit::IdxTable table;
    table.Section("MeshModel");
    datakit::IdxSection& description = table.Section("Description");
    description.lines = {{"Mode", "0"},    {"Light", "1"}, {"Specular", "0"},
                         {"Gouraud", "1"}, {"Cull", "1"},  {"Overwrite", "0"}};
    datakit::IdxSection& meshes = table.Section("Mesh");
    meshes.lines = {{"Num", "1"}, {"#0", mesh}};
    if (!motion.empty())
    {
        datakit::IdxSection& motions = table.Section("Motion");
        motions.lines = {{"Num", "1"}, {"#0", motion}};
    }
    return datakit::WriteIdxText(table);
}

} // namespace orntest
