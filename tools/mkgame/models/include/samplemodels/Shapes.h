// Geometry of the sample models: boxes, cylinders, cones, spheres, rings and rocks with normals and texture
// coordinates, gathered into one .x mesh per frame. Coordinates are the engine's: left-handed, y up, z
// forward; front faces wind clockwise seen from outside, so the default culling hides the back faces.
#pragma once

#include "datakit/XWriter.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace samplemodels {

struct V3
{
    float x = 0, y = 0, z = 0;
};

// Where a shape sits: its local axes as rows (x, y, z) and its origin, applied as p' = p R + t.
struct Pose
{
    std::array<V3, 3> axes{V3{1, 0, 0}, V3{0, 1, 0}, V3{0, 0, 1}};
    V3 origin;

    static Pose At(float x, float y, float z);
    // The local y axis (along which cylinders and cones grow) pointing along the model's +z, -z or +x, -x.
    static Pose Forward(float x, float y, float z);
    static Pose Backward(float x, float y, float z);
    static Pose Right(float x, float y, float z);
    static Pose Left(float x, float y, float z);
    // This pose turned about the model's y axis by `radians` (around the model's origin).
    Pose TurnedY(float radians) const;

    V3 Point(const V3& p) const;
    V3 Direction(const V3& d) const;
};

// Material slots every mesh of the sample models uses (a material list entry each).
struct Surface
{
    std::array<float, 4> diffuse{1, 1, 1, 1};
    float power = 0;
    std::array<float, 3> specular{0, 0, 0};
    std::array<float, 3> emissive{0, 0, 0};
    std::string texture; // name of a texture file beside the model; empty: none
};

class MeshBuilder
{
public:
    // Every shape added after this takes material `index` of the list given to Build.
    void UseMaterial(uint32_t index) { m_material = index; }

    // An axis-aligned box (in its pose) of half extents `half`; each face maps the whole texture once.
    void Box(const Pose& pose, V3 half);
    // A tube from local y = 0 to y = length, radius r0 at the bottom and r1 at the top, closed by flat caps
    // where the radius is not 0 (a cone when r1 is 0). u runs round, v along the length.
    void Cylinder(const Pose& pose, float length, float r0, float r1, int segments, bool caps = true);
    // An ellipsoid of radii (rx, ry, rz) around the pose's origin; u follows longitude, v latitude.
    void Sphere(const Pose& pose, V3 radii, int slices, int stacks);
    // A ring in the local xz plane: `major` radius of its centre line, `minor` of its tube.
    void Torus(const Pose& pose, float major, float minor, int segments, int sides);
    // A lumpy sphere: the radius varies by up to `roughness` (a fraction) with the direction, the same for
    // a seed at every level of detail, so coarser levels keep the rock's outline. Normals are smoothed
    // across the sphere's seam.
    void Rock(const Pose& pose, float radius, float roughness, uint32_t seed, int slices, int stacks);

    size_t VertexCount() const { return m_positions.size(); }
    size_t TriangleCount() const { return m_faces.size(); }

    // The mesh with its normals (one per vertex), texture coordinates and material list.
    datakit::XMeshData Build(const std::vector<Surface>& materials) const;

private:
    uint32_t Vertex(const V3& p, const V3& n, float u, float v);
    // A triangle turned, where needed, so that its front faces the side its vertex normals point to.
    void Triangle(uint32_t a, uint32_t b, uint32_t c);
    void Quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d);

    std::vector<V3> m_positions;
    std::vector<V3> m_normals;
    std::vector<std::array<float, 2>> m_uv;
    std::vector<std::array<uint32_t, 3>> m_faces;
    std::vector<uint32_t> m_faceMaterials;
    uint32_t m_material = 0;
};

// The radius factor of a rock at unit direction d (1 +- roughness); exposed for the shape tests.
float RockRadius(const V3& direction, float roughness, uint32_t seed);

} // namespace samplemodels
