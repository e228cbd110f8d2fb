// The battle stage's plain meshes as .x text: the stage-area triangles, the obstacle walls and the arrival
// region, each a mesh named "Mesh_" + the file's name without ".x". The stage readers take these files line
// by line, so the layout is fixed: CR LF line ends, two spaces before "Mesh", three before every count and
// record line.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace datakit {

struct StageMesh
{
    std::string name; // "Mesh_stage01"
    std::vector<std::array<float, 3>> vertices;
    std::vector<std::vector<int>> faces;       // 3 indices a triangle, 4 a quad
    std::vector<std::array<float, 3>> normals; // one per vertex; no MeshNormals block when empty
};

// Adds a wall box over [x0, x1] x [z0, z1] from height lo to hi: four outward quads over eight corners whose
// normals point out diagonally, so that path nodes made from the upper corners stand off the box.
void AddStageBox(StageMesh& mesh, float x0, float z0, float x1, float z1, float lo = -1000.0f,
                 float hi = 3000.0f);

// The mesh name a reader expects for a file: "Mesh_" + the name after the last folder separator, without
// its last two characters.
std::string StageMeshName(const std::string& fileName);

// The whole file: the text header, then the meshes in order.
std::string StageMeshText(const std::vector<StageMesh>& meshes);

// Writes the text to path; false when the file cannot be written.
bool WriteStageMeshFile(const std::string& path, const std::vector<StageMesh>& meshes);

} // namespace datakit
