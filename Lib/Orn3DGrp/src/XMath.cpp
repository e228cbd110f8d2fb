#include "Orn3DGrp/XMath.h"

#include <cmath>
#include <cstring>

namespace XMath {

// ---------------------------------------------------------------------------------------------------------
// Value types

Vector3::Vector3() : D3DXVECTOR3(0.0f, 0.0f, 0.0f) {}
Vector3::Vector3(float fx, float fy, float fz) : D3DXVECTOR3(fx, fy, fz) {}
Vector3::Vector3(float all) : D3DXVECTOR3(all, all, all) {}
Vector3::Vector3(const D3DVECTOR& v) : D3DXVECTOR3(v) {}

Vector3 Vector3::operator+(const Vector3& v) const
{
    return Vector3(x + v.x, y + v.y, z + v.z);
}

Vector3 Vector3::operator-(const Vector3& v) const
{
    return Vector3(x - v.x, y - v.y, z - v.z);
}

Vector3 Vector3::operator-() const
{
    return Vector3(-x, -y, -z);
}

Vector3 Vector3::operator*(float f) const
{
    return Vector3(x * f, y * f, z * f);
}

Vector3& Vector3::operator+=(const Vector3& v)
{
    x += v.x;
    y += v.y;
    z += v.z;
    return *this;
}

Vector3& Vector3::operator-=(const Vector3& v)
{
    x -= v.x;
    y -= v.y;
    z -= v.z;
    return *this;
}

Vector3& Vector3::operator*=(float f)
{
    x *= f;
    y *= f;
    z *= f;
    return *this;
}

float Vector3::Dot(const Vector3& v) const
{
    return x * v.x + y * v.y + z * v.z;
}

Vector3 Vector3::Cross(const Vector3& v) const
{
    return Vector3(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x);
}

float Vector3::LengthSq() const
{
    return x * x + y * y + z * z;
}

float Vector3::Length() const
{
    return std::sqrt(LengthSq());
}

Vector3 Vector3::Normalized() const
{
    const float length = Length();
    if (length == 0.0f)
        return Vector3();
    return *this * (1.0f / length);
}

Vector3 operator*(float f, const Vector3& v)
{
    return v * f;
}

Matrix::Matrix()
    : D3DXMATRIX(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                 1.0f)
{}

Matrix::Matrix(const D3DMATRIX& m) : D3DXMATRIX(m) {}

Color::Color() : Color(0.0f, 0.0f, 0.0f, 0.0f) {}

Color::Color(float fr, float fg, float fb, float fa)
{
    r = fr;
    g = fg;
    b = fb;
    a = fa;
}

Color::Color(DWORD argb)
{
    // A multiplication, not a division: 255 times this factor still rounds to exactly 1.
    const float k = 0.003921569f;
    a = static_cast<float>((argb >> 24) & 0xFF) * k;
    r = static_cast<float>((argb >> 16) & 0xFF) * k;
    g = static_cast<float>((argb >> 8) & 0xFF) * k;
    b = static_cast<float>(argb & 0xFF) * k;
}

// ---------------------------------------------------------------------------------------------------------
// Shared rules

namespace {

enum class Span
{
    Line,
    LineFace,
    Segment,
    SegmentFace,
};

// The crossing of o + t d with the plane. A direction along the plane never crosses it; the face forms
// want the origin strictly behind the plane; segments keep 0 <= t <= 1. The comparisons are written so that
// a NaN parameter misses.
bool CrossPlane(const Vector3& o, const Vector3& d, const PlaneNormal& plane, Span span, Vector3& out)
{
    const float denom = d.Dot(plane.normal);
    if (denom == 0.0f)
        return false;
    const float num = (plane.point - o).Dot(plane.normal);
    if ((span == Span::LineFace || span == Span::SegmentFace) && !(num > 0.0f))
        return false;
    const float t = num / denom;
    if ((span == Span::Segment || span == Span::SegmentFace) && !(t >= 0.0f && t <= 1.0f))
        return false;
    out = o + d * t;
    return true;
}

// Whether q, a point of the line through s and e, lies within the segment, judged on the axes along which
// the segment has extent. An axis on which s and e agree says nothing: every point of the line agrees
// there too, so counting it would stretch the segment to the whole line.
bool WithinExtent(const Vector3& q, const Vector3& s, const Vector3& e)
{
    const float qs[3] = {q.x, q.y, q.z};
    const float ss[3] = {s.x, s.y, s.z};
    const float es[3] = {e.x, e.y, e.z};
    for (int axis = 0; axis < 3; ++axis)
    {
        if (ss[axis] != es[axis] && (qs[axis] < ss[axis]) == (es[axis] < qs[axis]))
            return true;
    }
    return false;
}

// The point of the line o + k d nearest to c, and its parameter k. A zero direction gives the origin.
Vector3 NearestOnLine(const Vector3& o, const Vector3& d, const Vector3& c, float* k = nullptr)
{
    const float dd = d.Dot(d);
    const float along = dd != 0.0f ? (c - o).Dot(d) / dd : 0.0f;
    if (k)
        *k = along;
    return o + d * along;
}

int LineHitsSphere(const Line& line, const Sphere& sphere)
{
    const Vector3 q = NearestOnLine(line.origin, line.direction, sphere.center);
    return sphere.radius * sphere.radius > (q - sphere.center).LengthSq() ? 1 : 0;
}

int LineCrossesSphere(Vector3& out, const Line& line, const Sphere& sphere)
{
    if (line.direction.Dot(line.direction) == 0.0f)
        return 0;
    float along = 0.0f;
    const Vector3 q = NearestOnLine(line.origin, line.direction, sphere.center, &along);
    const float g = (q - sphere.center).LengthSq();
    const float r2 = sphere.radius * sphere.radius;
    if (!(g <= r2))
        return 0;
    // Signed, so that a sphere behind the origin still gives a point on the sphere: the first crossing
    // along the direction.
    float distance = (q - line.origin).Length();
    if (along < 0.0f)
        distance = -distance;
    out = line.origin + line.direction.Normalized() * (distance - std::sqrt(r2 - g));
    return 1;
}

// Point i of a caller's array whose points lie stride bytes apart; the stride need not keep floats aligned.
Vector3 PointAt(const Vector3* points, UINT stride, UINT i)
{
    float f[3];
    std::memcpy(f, reinterpret_cast<const unsigned char*>(points) + static_cast<size_t>(i) * stride,
                sizeof f);
    return Vector3(f[0], f[1], f[2]);
}

// One axis of a bounding box: min and max never cross, so a value below min cannot also be above max.
void Widen(float& lo, float& hi, float v)
{
    if (v < lo)
        lo = v;
    else if (v > hi)
        hi = v;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Line

Line::Line() = default;
Line::Line(const Vector3& o, const Vector3& d) : origin(o), direction(d) {}

int Line::GetIntersect(Vector3& out, const Sphere& sphere) const
{
    return LineCrossesSphere(out, *this, sphere);
}

int Line::GetIntersect(Vector3& out, const Triangle& triangle) const
{
    return CrossPlane(origin, direction, triangle, Span::Line, out) ? triangle.CheckInside(out) : 0;
}

int Line::GetIntersect(Vector3& out, const PlaneNormal& plane) const
{
    return CrossPlane(origin, direction, plane, Span::Line, out) ? 1 : 0;
}

int Line::GetIntersectFace(Vector3& out, const Triangle& triangle) const
{
    return CrossPlane(origin, direction, triangle, Span::LineFace, out) ? triangle.CheckInside(out) : 0;
}

int Line::GetIntersectFace(Vector3& out, const PlaneNormal& plane) const
{
    return CrossPlane(origin, direction, plane, Span::LineFace, out) ? 1 : 0;
}

int Line::TestHit(const Line& other) const
{
    const Vector3& d0 = direction;
    const Vector3& d1 = other.direction;
    const Vector3 m = d0.Cross(d1);
    if (m.x == 0.0f && m.y == 0.0f && m.z == 0.0f)
    {
        // Parallel (whatever the lengths of the directions): they meet only as one line.
        if (origin == other.origin)
            return 1;
        const Vector3& axis = d0.Dot(d0) != 0.0f ? d0 : d1;
        if (axis.Dot(axis) == 0.0f)
            return 0; // two distinct points
        const Vector3 across = (other.origin - origin).Cross(axis);
        return across.x == 0.0f && across.y == 0.0f && across.z == 0.0f ? 1 : 0;
    }
    // Lines that are not parallel meet exactly when they lie in one plane.
    return m.Dot(origin) == m.Dot(other.origin) ? 1 : 0;
}

int Line::TestHit(const Sphere& sphere) const
{
    return LineHitsSphere(*this, sphere);
}

// ---------------------------------------------------------------------------------------------------------
// Segment

Segment::Segment() = default;
Segment::Segment(const Vector3& a, const Vector3& b) : start(a), end(b) {}

int Segment::GetIntersect(Vector3& out, const Triangle& triangle) const
{
    return CrossPlane(start, end - start, triangle, Span::Segment, out) ? triangle.CheckInside(out) : 0;
}

int Segment::GetIntersect(Vector3& out, const PlaneNormal& plane) const
{
    return CrossPlane(start, end - start, plane, Span::Segment, out) ? 1 : 0;
}

int Segment::GetIntersectFace(Vector3& out, const Triangle& triangle) const
{
    return CrossPlane(start, end - start, triangle, Span::SegmentFace, out) ? triangle.CheckInside(out) : 0;
}

int Segment::GetIntersectFace(Vector3& out, const PlaneNormal& plane) const
{
    return CrossPlane(start, end - start, plane, Span::SegmentFace, out) ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------------------
// RangedSegment

RangedSegment::RangedSegment() : radius(0.0f) {}
RangedSegment::RangedSegment(const Vector3& a, const Vector3& b, float r) : start(a), end(b), radius(r) {}

int RangedSegment::GetIntersect(Vector3& out, const Vector3& point) const
{
    const float r2 = radius * radius;
    const Vector3 d = end - start;
    if (d.Dot(d) != 0.0f)
    {
        const Vector3 q = NearestOnLine(start, d, point);
        out = q;
        if ((point - q).LengthSq() <= r2 && WithinExtent(q, start, end))
            return 1;
    }
    else
    {
        out = start; // a segment of one point is its own foot
    }
    if ((start - point).LengthSq() <= r2)
    {
        out = start;
        return 1;
    }
    if ((end - point).LengthSq() <= r2)
    {
        out = end;
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// PlaneNormal

PlaneNormal::PlaneNormal() = default;
PlaneNormal::PlaneNormal(const Vector3& n, const Vector3& p) : normal(n), point(p) {}

int PlaneNormal::GetIntersect(Vector3& out, const Line& line) const
{
    return CrossPlane(line.origin, line.direction, *this, Span::Line, out) ? 1 : 0;
}

int PlaneNormal::GetIntersect(Vector3& out, const Segment& segment) const
{
    return CrossPlane(segment.start, segment.end - segment.start, *this, Span::Segment, out) ? 1 : 0;
}

int PlaneNormal::GetIntersectFace(Vector3& out, const Line& line) const
{
    return CrossPlane(line.origin, line.direction, *this, Span::LineFace, out) ? 1 : 0;
}

int PlaneNormal::GetIntersectFace(Vector3& out, const Segment& segment) const
{
    return CrossPlane(segment.start, segment.end - segment.start, *this, Span::SegmentFace, out) ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------------------
// Triangle

Triangle::Triangle() = default;
Triangle::Triangle(const Vector3& n, const Vector3& p, const Vector3& c0, const Vector3& c1,
                   const Vector3& c2)
    : PlaneNormal(n, p), v0(c0), v1(c1), v2(c2)
{}

int Triangle::GetIntersect(Vector3& out, const Line& line) const
{
    return CrossPlane(line.origin, line.direction, *this, Span::Line, out) ? CheckInside(out) : 0;
}

int Triangle::GetIntersect(Vector3& out, const Segment& segment) const
{
    return CrossPlane(segment.start, segment.end - segment.start, *this, Span::Segment, out)
               ? CheckInside(out)
               : 0;
}

int Triangle::GetIntersectFace(Vector3& out, const Line& line) const
{
    return CrossPlane(line.origin, line.direction, *this, Span::LineFace, out) ? CheckInside(out) : 0;
}

int Triangle::GetIntersectFace(Vector3& out, const Segment& segment) const
{
    return CrossPlane(segment.start, segment.end - segment.start, *this, Span::SegmentFace, out)
               ? CheckInside(out)
               : 0;
}

int Triangle::CheckInside(const Vector3& p) const
{
    // The cross products of the corner vectors all turn the same way for a point inside; each is checked
    // against the sum of those before it. A zero product (p on an edge or a corner) passes.
    const Vector3 e[3] = {v0 - p, v1 - p, v2 - p};
    Vector3 sum;
    for (int i = 0; i < 3; ++i)
    {
        const Vector3 c = e[i].Cross(e[(i + 1) % 3]);
        if (c.Dot(sum) < 0.0f)
            return 0;
        sum += c;
    }
    return 1;
}

int Triangle::GetIntersectFace(Vector3& out, const Sphere& sphere) const
{
    const float h = (point - sphere.center).Dot(normal);
    if (!(h >= 0.0f && h <= sphere.radius))
        return 0;
    // The foot of the centre on the plane: the centre lies h behind it, against the normal.
    return CheckInside(sphere.center + normal * h);
}

int Triangle::GetIntersectEdge(Vector3& out, const Sphere& sphere) const
{
    const Vector3* corners[3] = {&v0, &v1, &v2};
    const float r2 = sphere.radius * sphere.radius;
    for (int i = 0; i < 3; ++i)
    {
        const Vector3& s = *corners[i];
        const Vector3& e = *corners[(i + 1) % 3];
        const Vector3 d = e - s;
        if (d.Dot(d) == 0.0f)
            continue; // an edge of one point has no foot; its corner is weighed below
        const Vector3 q = NearestOnLine(s, d, sphere.center);
        out = q;
        if ((sphere.center - q).LengthSq() <= r2 && WithinExtent(q, s, e))
            return 1;
    }
    // No edge within reach: the nearest corner, however far; ties go to the later corner.
    float best = 3.4028235e38f;
    const Vector3* nearest = nullptr;
    for (const Vector3* corner : corners)
    {
        const float distance = (sphere.center - *corner).LengthSq();
        if (distance <= best)
        {
            best = distance;
            nearest = corner;
        }
    }
    if (!nearest)
        return 0;
    out = *nearest;
    return 1;
}

// ---------------------------------------------------------------------------------------------------------
// Sphere

Sphere::Sphere() : radius(0.0f) {}
Sphere::Sphere(const Vector3& c, float r) : center(c), radius(r) {}

int Sphere::CalcMeanBoundingSphere(UINT count, const Vector3* points, UINT stride)
{
    if (count == 0)
    {
        center = Vector3();
        radius = 0.0f;
        return 1;
    }
    if (!points)
        return 0;
    Vector3 sum;
    for (UINT i = 0; i < count; ++i)
        sum += PointAt(points, stride, i);
    center = sum * (1.0f / static_cast<float>(count));
    float farthest = 0.0f;
    for (UINT i = 0; i < count; ++i)
    {
        const float distance = (PointAt(points, stride, i) - center).LengthSq();
        if (distance > farthest)
            farthest = distance;
    }
    radius = std::sqrt(farthest);
    return 1;
}

int Sphere::GetIntersect(Vector3& out, const Line& line) const
{
    return LineCrossesSphere(out, line, *this);
}

int Sphere::TestHit(const Sphere& other) const
{
    const float reach = other.radius + radius;
    // The box around the other sphere turns away most far spheres before any multiplication.
    const Box around(other.center - Vector3(reach), other.center + Vector3(reach));
    if (!around.Contains(center))
        return 0;
    return (center - other.center).LengthSq() < reach * reach ? 1 : 0;
}

int Sphere::TestHit(const Line& line) const
{
    return LineHitsSphere(line, *this);
}

// ---------------------------------------------------------------------------------------------------------
// Box

Box::Box() = default;
Box::Box(const Vector3& mn, const Vector3& mx) : min(mn), max(mx) {}

int Box::CalcBoundingBox(UINT count, const Vector3* points, UINT stride)
{
    if (count == 0)
    {
        min = Vector3();
        max = Vector3();
        return 1;
    }
    if (!points)
        return 0;
    min = max = PointAt(points, stride, 0);
    for (UINT i = 1; i < count; ++i)
    {
        const Vector3 p = PointAt(points, stride, i);
        Widen(min.x, max.x, p.x);
        Widen(min.y, max.y, p.y);
        Widen(min.z, max.z, p.z);
    }
    return 1;
}

int Box::TestHit(const Box& other) const
{
    return min.x < other.max.x && max.x > other.min.x && min.y < other.max.y && max.y > other.min.y &&
                   min.z < other.max.z && max.z > other.min.z
               ? 1
               : 0;
}

} // namespace XMath
