/*
 * Builds box meshes and writes them as text in the mesh format named by its "xof" header line,
 * with every line ending in CR LF. AddStageBox appends vertices, normals and quad faces to a
 * StageMesh. StageMeshText writes each mesh's vertex list and face list and, when the mesh has
 * normals, a MeshNormals block that reuses the face indices; WriteStageMeshFile saves that text.
 */
#include "datakit/StageMeshWriter.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <fstream>

namespace datakit {

namespace {

void Line(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

void Line(std::string& out, const char* format, ...)
{
    // vsnprintf cuts any line longer than 511 characters to fit the fixed buffer.
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    out += buffer;
    out += "\r\n";
}

// A list element ends with "," and the list's last one with ";" as real exporters write them.
const char* ListEnd(size_t i, size_t count)
{
    return i + 1 == count ? ";" : ",";
}

void Vectors(std::string& out, const std::vector<std::array<float, 3>>& list)
{
    // A count line, then one x;y;z triple per line printed with six decimals, each ended by
    // ListEnd's separator.
    Line(out, "   %zu;", list.size());
    for (size_t i = 0; i < list.size(); ++i)
        Line(out, "   %f;%f;%f;%s", list[i][0], list[i][1], list[i][2], ListEnd(i, list.size()));
}

std::string FaceText(const std::vector<int>& face)
{
    // Appended piece by piece: GCC 12 at -O3 takes a char* + string temporary for an overlapping copy.
    std::string text = std::to_string(face.size());
    text += ';';
    for (size_t k = 0; k < face.size(); ++k)
    {
        if (k)
            text += ',';
        text += std::to_string(face[k]);
    }
    text += ';';
    return text;
}

} // namespace

void AddStageBox(StageMesh& mesh, float x0, float z0, float x1, float z1, float lo, float hi)
{
    // base is the index of the first new vertex, so the faces point at this box's vertices even
    // when the mesh already holds others.
    const int base = static_cast<int>(mesh.vertices.size());
    const float xs[4] = {x0, x1, x1, x0};
    const float zs[4] = {z0, z0, z1, z1};
    // Each corner normal points diagonally outward in the horizontal plane; both parts are
    // 1/sqrt(2), so it has unit length.
    const float r = 1.0f / std::sqrt(2.0f);
    for (int k = 0; k < 4; ++k)
    {
        const float nx = xs[k] == x0 ? -r : r;
        const float nz = zs[k] == z0 ? -r : r;
        mesh.vertices.push_back({xs[k], lo, zs[k]});
        mesh.normals.push_back({nx, 0.0f, nz});
        mesh.vertices.push_back({xs[k], hi, zs[k]});
        mesh.normals.push_back({nx, 0.0f, nz});
    }
    // Corner k low is base + 2k, high base + 2k + 1; going round from k to k + 1 faces outward.
    for (int k = 0; k < 4; ++k)
    {
        const int a = base + 2 * k;
        // (k + 1) & 3 wraps corner 3 back to corner 0 and closes the ring; no top or bottom faces
        // are added.
        const int b = base + 2 * ((k + 1) & 3);
        mesh.faces.push_back({a, a + 1, b + 1, b});
    }
}

std::string StageMeshName(const std::string& fileName)
{
    // Drops everything up to the last '\', '/' or '+', then the final two characters:
    // "maps/st01.x" gives "Mesh_st01", and a base shorter than two characters gives just "Mesh_".
    size_t cut = fileName.find_last_of("\\/+");
    std::string base = cut == std::string::npos ? fileName : fileName.substr(cut + 1);
    return "Mesh_" + base.substr(0, base.size() >= 2 ? base.size() - 2 : 0);
}

std::string StageMeshText(const std::vector<StageMesh>& meshes)
{
    std::string out;
    Line(out, "xof 0302txt 0032");
    Line(out, "%s", "");
    for (const StageMesh& mesh : meshes)
    {
        Line(out, "  Mesh %s {", mesh.name.c_str());
        Vectors(out, mesh.vertices);
        Line(out, "   %zu;", mesh.faces.size());
        for (size_t i = 0; i < mesh.faces.size(); ++i)
            Line(out, "   %s%s", FaceText(mesh.faces[i]).c_str(), ListEnd(i, mesh.faces.size()));
        // One normal per vertex is assumed, as AddStageBox produces, because the normal faces
        // repeat the vertex indices.
        if (!mesh.normals.empty())
        {
            Line(out, "   MeshNormals {");
            Vectors(out, mesh.normals);
            // The normal faces name the vertex normals by the vertex's own index.
            Line(out, "   %zu;", mesh.faces.size());
            for (size_t i = 0; i < mesh.faces.size(); ++i)
                Line(out, "   %s%s", FaceText(mesh.faces[i]).c_str(), ListEnd(i, mesh.faces.size()));
            Line(out, "   }");
        }
        Line(out, "  }");
    }
    return out;
}

bool WriteStageMeshFile(const std::string& path, const std::vector<StageMesh>& meshes)
{
    std::string text = StageMeshText(meshes);
    // Binary mode keeps the CR LF endings exactly as built; the result is false if opening or
    // writing failed.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    return static_cast<bool>(file);
}

} // namespace datakit
