// Stage geometry for the world's tests: walls as closed boxes (four outward-facing quads over eight shared
// corners) and footprint triangles, written as .x text by datakit and read back by the stage readers.
#pragma once

#include "battle/world/SlgWorld.h"

#include "TempDir.h"
#include "datakit/StageMeshWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace slgtest {

using datakit::AddStageBox;

inline void AddTriangle(datakit::StageMesh& mesh, float ax, float az, float bx, float bz, float cx, float cz)
{
    const int base = static_cast<int>(mesh.vertices.size());
    mesh.vertices.push_back({ax, 0.0f, az});
    mesh.vertices.push_back({bx, 0.0f, bz});
    mesh.vertices.push_back({cx, 0.0f, cz});
    mesh.faces.push_back({base, base + 1, base + 2});
}

// Writes the mesh as the file name's mesh and reads it into the world's walls.
inline void LoadWalls(CSlgWorld& world, const TempDir& dir, datakit::StageMesh mesh,
                      const std::string& file = "walls.x")
{
    mesh.name = datakit::StageMeshName(file);
    ASSERT_TRUE(datakit::WriteStageMeshFile(dir.File(file), {mesh}));
    FreeStageMesh(world.Stage().m_walls);
    ASSERT_EQ(1, ReadXMeshQuads(dir.File(file).c_str(), world.Stage().m_walls));
}

inline void LoadArea(CSlgWorld& world, const TempDir& dir, datakit::StageMesh mesh,
                     const std::string& file = "area.x")
{
    mesh.name = datakit::StageMeshName(file);
    mesh.normals.clear();
    ASSERT_TRUE(datakit::WriteStageMeshFile(dir.File(file), {mesh}));
    FreeStageMesh(world.Stage().m_stageArea);
    ASSERT_EQ(1, ReadXMesh(dir.File(file).c_str(), world.Stage().m_stageArea));
}

} // namespace slgtest
