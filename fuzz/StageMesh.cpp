// The stage-mesh readers over arbitrary files. The first byte chooses: odd, the rest follows the header of
// the mesh the file's name asks for, so that the fuzzer starts inside the counts and records; even, the
// rest as it is. An accepted mesh must name only its own vertices and hold finite normals.
#include "FuzzDir.h"
#include "FuzzLog.h"
#include "battle/world/BattlePool.h"
#include "battle/world/SlgGeometry.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void CheckFaces(const uint16_t* faces, uint32_t count, int corners, uint32_t vertices)
{
    for (uint32_t i = 0; i < count * static_cast<uint32_t>(corners); ++i)
        if (faces[i] >= vertices)
            std::abort();
}

void CheckVectors(const XMath::Vector3* v, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        if (!std::isfinite(v[i].x) || !std::isfinite(v[i].y) || !std::isfinite(v[i].z))
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One pool for the run: every block a reader takes is given back before the next input.
    static const std::string path = [] {
        FuzzLog::Move();
        PoolInit();
        return FuzzDir::Get().File("stage.x");
    }();
    if (size == 0 || size > (1u << 20))
        return 0;
    std::vector<uint8_t> file;
    if (data[0] & 1)
    {
        static const char kHeader[] = "  Mesh Mesh_stage {\r\n";
        file.assign(kHeader, kHeader + sizeof kHeader - 1);
    }
    file.insert(file.end(), data + 1, data + size);
    if (!FuzzDir::Write(path, file.data(), file.size()))
        std::abort();

    SlgTriMesh tri;
    if (ReadXMesh(path.c_str(), tri))
    {
        CheckVectors(tri.pVertices, tri.nVertices);
        CheckFaces(tri.pFaces, tri.nFaces, 3, tri.nVertices);
    }
    FreeStageMesh(tri);
    SlgQuadMesh quad;
    if (ReadXMeshQuads(path.c_str(), quad))
    {
        CheckVectors(quad.pVertices, quad.nVertices);
        CheckVectors(quad.pVertexNormals, quad.nVertices);
        CheckVectors(quad.pFaceNormals, quad.nFaces);
        CheckFaces(quad.pFaces, quad.nFaces, 4, quad.nVertices);
    }
    FreeStageMesh(quad);
    FuzzLog::Rewind();
    return 0;
}
