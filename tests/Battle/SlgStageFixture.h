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

// Adds a box over [x0, x1] x [z0, z1] from height lo to hi; the corners' normals point out diagonally, so
// that the path nodes stand off the corners.
inline void AddBox(datakit::StageMesh& mesh, float x0, float z0, float x1, float z1, float lo = -1000.0f,
                   float hi = 3000.0f)
{
    const int base = static_cast<int>(mesh.vertices.size());
    const float xs[4] = {x0, x1, x1, x0};
    const float zs[4] = {z0, z0, z1, z1};
    const float r = 1.0f / std::sqrt(2.0f);
    for (int k = 0; k < 4; ++k)
    {
        float nx = xs[k] == x0 ? -r : r;
        float nz = zs[k] == z0 ? -r : r;
        mesh.vertices.push_back({xs[k], lo, zs[k]});
        mesh.normals.push_back({nx, 0.0f, nz});
        mesh.vertices.push_back({xs[k], hi, zs[k]});
        mesh.normals.push_back({nx, 0.0f, nz});
    }
    // Corner k low is base + 2k, high base + 2k + 1; going round from k to k + 1 faces outward.
    for (int k = 0; k < 4; ++k)
    {
        int a = base + 2 * k;
        int b = base + 2 * ((k + 1) & 3);
        mesh.faces.push_back({a, a + 1, b + 1, b});
    }
}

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
    FreeStageMesh(world.m_walls);
    ASSERT_EQ(1, ReadXMeshQuads(dir.File(file).c_str(), world.m_walls));
}

inline void LoadArea(CSlgWorld& world, const TempDir& dir, datakit::StageMesh mesh,
                     const std::string& file = "area.x")
{
    mesh.name = datakit::StageMeshName(file);
    mesh.normals.clear();
    ASSERT_TRUE(datakit::WriteStageMeshFile(dir.File(file), {mesh}));
    FreeStageMesh(world.m_stageArea);
    ASSERT_EQ(1, ReadXMesh(dir.File(file).c_str(), world.m_stageArea));
}

} // namespace slgtest
