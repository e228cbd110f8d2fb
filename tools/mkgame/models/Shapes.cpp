/*
 * Builds triangle meshes for the sample models. A Pose places a shape's local space through an
 * origin and three axis vectors. MeshBuilder gathers vertices, which each have their own normal
 * and uv, and triangles tagged with the current material. Its box, cylinder, ellipsoid, torus and
 * rock generators all feed Vertex and Quad. Triangle drops collapsed faces and puts each face's
 * winding to agree with its corners' normals, so the generators need not order their corners.
 * Build then copies everything into a datakit mesh.
 */
#include "samplemodels/Shapes.h"

#include <cmath>
#include <map>
#include <numbers>
#include <tuple>

namespace samplemodels {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

V3 Add(V3 a, V3 b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V3 Sub(V3 a, V3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 Scale(V3 a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}
float Dot(V3 a, V3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 Cross(V3 a, V3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
V3 Normalize(V3 a)
{
    const float length = std::sqrt(Dot(a, a));
    // A zero vector comes back unchanged instead of being divided by zero.
    return length > 0 ? Scale(a, 1.f / length) : a;
}

// A small deterministic generator, so that every build makes the same bytes.
struct Lcg
{
    uint32_t state;
    float Next() // 0 to 1
    {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^24 give a value in [0, 1) that never reaches 1.
        return static_cast<float>(state >> 8) / 16777216.f;
    }
};

} // namespace

Pose Pose::At(float x, float y, float z)
{
    Pose p;
    p.origin = {x, y, z};
    return p;
}

Pose Pose::Forward(float x, float y, float z)
{
    Pose p = At(x, y, z);
    // Point maps local (x, y, z) to origin + x*axes[0] + y*axes[1] + z*axes[2], so here a shape's
    // local y, the length of a cylinder, runs along +z.
    p.axes = {V3{1, 0, 0}, V3{0, 0, 1}, V3{0, -1, 0}};
    return p;
}

Pose Pose::Backward(float x, float y, float z)
{
    Pose p = At(x, y, z);
    // Local y runs along -z.
    p.axes = {V3{1, 0, 0}, V3{0, 0, -1}, V3{0, 1, 0}};
    return p;
}

Pose Pose::Right(float x, float y, float z)
{
    Pose p = At(x, y, z);
    // Local y runs along +x.
    p.axes = {V3{0, -1, 0}, V3{1, 0, 0}, V3{0, 0, 1}};
    return p;
}

Pose Pose::Left(float x, float y, float z)
{
    Pose p = At(x, y, z);
    // Local y runs along -x.
    p.axes = {V3{0, 1, 0}, V3{-1, 0, 0}, V3{0, 0, 1}};
    return p;
}

Pose Pose::TurnedY(float radians) const
{
    // Row vectors: a point turned by +radians about y goes from +x towards -z (left-handed, seen from above
    // turning clockwise).
    const float c = std::cos(radians), s = std::sin(radians);
    // The origin turns as well, so the pose revolves about the y axis through (0, 0, 0) and not
    // about its own origin. A 90 degree turn moves (14, 0, 0) to (0, 0, -14).
    const auto turn = [&](V3 v) { return V3{v.x * c + v.z * s, v.y, -v.x * s + v.z * c}; };
    Pose p;
    for (size_t i = 0; i < 3; ++i)
        p.axes[i] = turn(axes[i]);
    p.origin = turn(origin);
    return p;
}

V3 Pose::Point(const V3& p) const
{
    return Add(Direction(p), origin);
}

// Leaves out the origin, so normals can be carried through the pose; Vertex normalises them
// afterwards.
V3 Pose::Direction(const V3& d) const
{
    return Add(Add(Scale(axes[0], d.x), Scale(axes[1], d.y)), Scale(axes[2], d.z));
}

// Each call adds a new vertex and nothing is shared, so seams and face edges get duplicate
// positions with their own normals and uv.
uint32_t MeshBuilder::Vertex(const V3& p, const V3& n, float u, float v)
{
    m_positions.push_back(p);
    m_normals.push_back(Normalize(n));
    m_uv.push_back({u, v});
    return static_cast<uint32_t>(m_positions.size() - 1);
}

void MeshBuilder::Triangle(uint32_t a, uint32_t b, uint32_t c)
{
    const V3 geometric = Cross(Sub(m_positions[b], m_positions[a]), Sub(m_positions[c], m_positions[a]));
    // Collapsed corners (the poles of a sphere, the tip of a cone) would only waste the rasteriser's time.
    if (Dot(geometric, geometric) < 1e-12f)
        return;
    const V3 wanted = Add(Add(m_normals[a], m_normals[b]), m_normals[c]);
    // Clockwise seen from the front: (b - a) x (c - a) points out of the front face.
    if (Dot(geometric, wanted) < 0)
        std::swap(b, c);
    m_faces.push_back({a, b, c});
    // The material is the one current when the triangle is added, so faces stay parallel to
    // m_faceMaterials.
    m_faceMaterials.push_back(m_material);
}

void MeshBuilder::Quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    // Both halves share the diagonal from a to c, so the corners must go round the quad in order.
    Triangle(a, b, c);
    Triangle(a, c, d);
}

// Each of the six faces gets four vertices of its own with the flat face normal: 24 vertices and
// 12 triangles.
void MeshBuilder::Box(const Pose& pose, V3 half)
{
    struct Face
    {
        V3 normal, u, v;
        float hn, hu, hv;
    };
    const Face faces[6] = {
        {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}, half.x, half.z, half.y},
        {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}, half.x, half.z, half.y},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}, half.y, half.x, half.z},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}, half.y, half.x, half.z},
        {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}, half.z, half.x, half.y},
        {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}, half.z, half.x, half.y},
    };
    for (const Face& f : faces)
    {
        const V3 centre = Scale(f.normal, f.hn);
        const V3 n = pose.Direction(f.normal);
        uint32_t corner[4];
        const float signs[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
        for (int i = 0; i < 4; ++i)
        {
            const V3 local = Add(centre, Add(Scale(f.u, signs[i][0] * f.hu), Scale(f.v, signs[i][1] * f.hv)));
            // u runs from 0 to 1 along the face's u axis, and v from 1 to 0 along its v axis.
            corner[i] = Vertex(pose.Point(local), n, (signs[i][0] + 1) / 2, (1 - signs[i][1]) / 2);
        }
        Quad(corner[0], corner[1], corner[2], corner[3]);
    }
}

// The radius is r0 at local y = 0 and r1 at y = length, so unequal radii make a cone; fewer than 3
// segments become 3.
void MeshBuilder::Cylinder(const Pose& pose, float length, float r0, float r1, int segments, bool caps)
{
    if (segments < 3)
        segments = 3;
    const float slope = r0 - r1;
    std::vector<uint32_t> bottom, top;
    // The last column repeats the first position with u = 1, so the texture wraps once without
    // running backwards across the seam.
    for (int i = 0; i <= segments; ++i)
    {
        const float angle = 2 * kPi * static_cast<float>(i % segments) / static_cast<float>(segments);
        const V3 radial{std::cos(angle), 0, std::sin(angle)};
        // (radial * length) + (0, r0 - r1, 0) is at right angles to the slanted side, whose
        // direction is (r1 - r0) * radial + (0, length, 0), since their dot product is length*(r1
        // - r0) + (r0 - r1)*length = 0.
        const V3 n = pose.Direction(Add(Scale(radial, length), V3{0, slope, 0}));
        const float u = static_cast<float>(i) / static_cast<float>(segments);
        bottom.push_back(Vertex(pose.Point(Scale(radial, r0)), n, u, 1));
        top.push_back(Vertex(pose.Point(Add(Scale(radial, r1), V3{0, length, 0})), n, u, 0));
    }
    for (int i = 0; i < segments; ++i)
        Quad(bottom[i], bottom[i + 1], top[i + 1], top[i]);
    if (!caps)
        return;
    const auto cap = [&](float y, float r, float ny) {
        // A cap with zero radius, such as the tip of a cone, is skipped.
        if (r <= 0)
            return;
        const V3 n = pose.Direction({0, ny, 0});
        const uint32_t centre = Vertex(pose.Point({0, y, 0}), n, 0.5f, 0.5f);
        std::vector<uint32_t> rim;
        for (int i = 0; i < segments; ++i)
        {
            const float angle = 2 * kPi * static_cast<float>(i) / static_cast<float>(segments);
            const float c = std::cos(angle), s = std::sin(angle);
            rim.push_back(Vertex(pose.Point({r * c, y, r * s}), n, 0.5f + 0.5f * c, 0.5f + 0.5f * s));
        }
        for (int i = 0; i < segments; ++i)
            Triangle(centre, rim[i], rim[(i + 1) % segments]);
    };
    // The caps have their own vertices with flat normals: -y at the bottom and +y at the top.
    cap(0, r0, -1);
    cap(length, r1, 1);
}

void MeshBuilder::Sphere(const Pose& pose, V3 radii, int slices, int stacks)
{
    if (slices < 3)
        slices = 3;
    if (stacks < 2)
        stacks = 2;
    std::vector<std::vector<uint32_t>> rows;
    // Rows run from the south pole (lat -pi/2) to the north pole; the pole rows collapse to one
    // point and Triangle drops their degenerate halves.
    for (int j = 0; j <= stacks; ++j)
    {
        const float lat = -kPi / 2 + kPi * static_cast<float>(j) / static_cast<float>(stacks);
        std::vector<uint32_t> row;
        for (int i = 0; i <= slices; ++i)
        {
            const float lon = 2 * kPi * static_cast<float>(i % slices) / static_cast<float>(slices);
            const V3 d{std::cos(lat) * std::cos(lon), std::sin(lat), std::cos(lat) * std::sin(lon)};
            const V3 p{d.x * radii.x, d.y * radii.y, d.z * radii.z};
            // Dividing by the radii gives the normal of the ellipsoid, not of the sphere, which
            // matters when the radii differ.
            const V3 n{d.x / radii.x, d.y / radii.y, d.z / radii.z};
            row.push_back(Vertex(pose.Point(p), pose.Direction(n), static_cast<float>(i) / slices,
                                 1 - static_cast<float>(j) / stacks));
        }
        rows.push_back(std::move(row));
    }
    for (int j = 0; j < stacks; ++j)
        for (int i = 0; i < slices; ++i)
            Quad(rows[j][i], rows[j][i + 1], rows[j + 1][i + 1], rows[j + 1][i]);
}

// The ring lies round the local y axis, with `major` the distance to the tube's centre and `minor`
// the tube's radius.
void MeshBuilder::Torus(const Pose& pose, float major, float minor, int segments, int sides)
{
    if (segments < 3)
        segments = 3;
    if (sides < 3)
        sides = 3;
    std::vector<std::vector<uint32_t>> rings;
    for (int i = 0; i <= segments; ++i)
    {
        const float phi = 2 * kPi * static_cast<float>(i % segments) / static_cast<float>(segments);
        const V3 out{std::cos(phi), 0, std::sin(phi)};
        std::vector<uint32_t> ring;
        for (int j = 0; j <= sides; ++j)
        {
            const float theta = 2 * kPi * static_cast<float>(j % sides) / static_cast<float>(sides);
            // The normal is already of unit length, because `out` is a horizontal unit vector.
            const V3 n = Add(Scale(out, std::cos(theta)), V3{0, std::sin(theta), 0});
            const V3 p = Add(Scale(out, major), Scale(n, minor));
            // The texture repeats eight times round the ring, so its panels keep their proportions.
            ring.push_back(Vertex(pose.Point(p), pose.Direction(n), 8.f * static_cast<float>(i) / segments,
                                  static_cast<float>(j) / sides));
        }
        rings.push_back(std::move(ring));
    }
    for (int i = 0; i < segments; ++i)
        for (int j = 0; j < sides; ++j)
            Quad(rings[i][j], rings[i + 1][j], rings[i + 1][j + 1], rings[i][j + 1]);
}

// Gives the radius factor for the unit direction d: 1 + roughness * value, with value clamped to
// [-1, 1]. For roughness 0.28 the factor stays between 0.72 and 1.28.
float RockRadius(const V3& d, float roughness, uint32_t seed)
{
    // The generator is reseeded on every call, so every direction sees the same phases and craters
    // and the samples form one surface.
    Lcg random{seed * 2654435761u + 12345u};
    float value = 0;
    // Broad swells...
    float weight = 0.55f;
    for (int octave = 0; octave < 3; ++octave)
    {
        // The frequencies are 1.7, 3.6 and 5.5, with weights 0.55, 0.275 and 0.1375 before the
        // doubling.
        const float f = 1.7f + 1.9f * static_cast<float>(octave);
        const float a = 2 * kPi * random.Next(), b = 2 * kPi * random.Next(), c = 2 * kPi * random.Next();
        value += weight * std::sin(f * d.x + a) * std::sin(f * d.y + b) * std::sin(f * d.z + c) * 2.f;
        weight *= 0.5f;
    }
    // ...and a few craters.
    for (int k = 0; k < 5; ++k)
    {
        // asin(2u - 1) spreads the crater centres evenly over the sphere's area, not bunched at
        // the poles.
        const float lon = 2 * kPi * random.Next(), lat = std::asin(2 * random.Next() - 1);
        const V3 centre{std::cos(lat) * std::cos(lon), std::sin(lat), std::cos(lat) * std::sin(lon)};
        const float size = 0.15f + 0.2f * random.Next();
        // A crater reaches between 0.15 and 0.35 radians from its centre. Inside it the surface
        // sinks linearly, from 0 at the rim to 0.7 at the centre.
        const float rim = std::cos(size);
        const float t = Dot(d, centre);
        if (t > rim)
            value -= 0.7f * (t - rim) / (1 - rim);
    }
    if (value > 1)
        value = 1;
    if (value < -1)
        value = -1;
    return 1 + roughness * value;
}

// Works in two passes: it computes all positions first, then the normals from every face, and only
// then adds the vertices.
void MeshBuilder::Rock(const Pose& pose, float radius, float roughness, uint32_t seed, int slices, int stacks)
{
    if (slices < 3)
        slices = 3;
    if (stacks < 2)
        stacks = 2;
    struct Point
    {
        V3 p;
        float u, v;
    };
    std::vector<std::vector<Point>> rows;
    for (int j = 0; j <= stacks; ++j)
    {
        const float lat = -kPi / 2 + kPi * static_cast<float>(j) / static_cast<float>(stacks);
        std::vector<Point> row;
        for (int i = 0; i <= slices; ++i)
        {
            const float lon = 2 * kPi * static_cast<float>(i % slices) / static_cast<float>(slices);
            const V3 d{std::cos(lat) * std::cos(lon), std::sin(lat), std::cos(lat) * std::sin(lon)};
            row.push_back({Scale(d, radius * RockRadius(d, roughness, seed)), static_cast<float>(i) / slices,
                           1 - static_cast<float>(j) / stacks});
        }
        rows.push_back(std::move(row));
    }
    // Smooth normals: the face normals summed over every corner at one place, so that the seam and the
    // poles, where several vertices share a position, shade as one surface.
    using Key = std::tuple<long, long, long>;
    // Rounding to 1/1024 of a unit merges the seam column and the nearly equal pole points into
    // one key.
    const auto key = [](const V3& p) {
        return Key{std::lround(p.x * 1024), std::lround(p.y * 1024), std::lround(p.z * 1024)};
    };
    std::map<Key, V3> sums;
    const auto addFace = [&](const V3& a, const V3& b, const V3& c) {
        V3 n = Cross(Sub(b, a), Sub(c, a));
        // Comparing with the sum of the corners keeps each normal outward, which holds while the
        // rock stays star-shaped about its centre.
        if (Dot(n, Add(Add(a, b), c)) < 0) // outward, whatever the corner order
            n = Scale(n, -1);
        for (const V3* p : {&a, &b, &c})
            sums[key(*p)] = Add(sums[key(*p)], n);
    };
    for (int j = 0; j < stacks; ++j)
        for (int i = 0; i < slices; ++i)
        {
            addFace(rows[j][i].p, rows[j][i + 1].p, rows[j + 1][i + 1].p);
            addFace(rows[j][i].p, rows[j + 1][i + 1].p, rows[j + 1][i].p);
        }
    std::vector<std::vector<uint32_t>> index(rows.size());
    for (size_t j = 0; j < rows.size(); ++j)
        for (const Point& point : rows[j])
            index[j].push_back(
                Vertex(pose.Point(point.p), pose.Direction(sums[key(point.p)]), point.u, point.v));
    for (int j = 0; j < stacks; ++j)
        for (int i = 0; i < slices; ++i)
            Quad(index[j][i], index[j][i + 1], index[j + 1][i + 1], index[j + 1][i]);
}

// Every given surface becomes a material, in order, whether any face uses it or not; faceMaterials
// holds one index into that list per face.
datakit::XMeshData MeshBuilder::Build(const std::vector<Surface>& materials) const
{
    datakit::XMeshData mesh;
    for (size_t i = 0; i < m_positions.size(); ++i)
    {
        mesh.positions.push_back({m_positions[i].x, m_positions[i].y, m_positions[i].z});
        mesh.normals.push_back({m_normals[i].x, m_normals[i].y, m_normals[i].z});
        mesh.texcoords.push_back(m_uv[i]);
    }
    for (const auto& f : m_faces)
        mesh.faces.push_back({f[0], f[1], f[2]});
    for (const Surface& s : materials)
    {
        datakit::XMaterial m;
        m.faceColor = s.diffuse;
        m.power = s.power;
        m.specular = s.specular;
        m.emissive = s.emissive;
        m.texture = s.texture;
        mesh.materials.push_back(m);
    }
    mesh.faceMaterials = m_faceMaterials;
    return mesh;
}

} // namespace samplemodels
