// Value types and geometry primitives of the 3D library. All arithmetic is single precision.
//
// The game embeds Line, Sphere and Box in its own objects and calls them through this library's virtual
// tables, so the member order and the order of the virtual operations of those three classes are part of
// the interface: append, never reorder. Tests are const and answer 1 (hit) or 0 (miss); a miss leaves the
// output vector as it was unless a comment says otherwise.
//
// Vector3, Matrix and Color share the layout of the platform's D3DX types and derive from them, so their
// addresses go straight to the device and the D3DX functions.
#pragma once

#include "Orn3DGrp/Orn3DGrpDef.h"

#include "platform/d3dx8math.h"

namespace XMath {

struct ORN3DGRP_API Vector3 : public D3DXVECTOR3
{
    Vector3(); // (0, 0, 0)
    Vector3(float fx, float fy, float fz);
    explicit Vector3(float all);
    Vector3(const D3DVECTOR& v);

    Vector3 operator+(const Vector3& v) const;
    Vector3 operator-(const Vector3& v) const;
    Vector3 operator-() const;
    Vector3 operator*(float f) const;
    Vector3& operator+=(const Vector3& v);
    Vector3& operator-=(const Vector3& v);
    Vector3& operator*=(float f);

    float Dot(const Vector3& v) const;
    Vector3 Cross(const Vector3& v) const;
    float LengthSq() const;
    float Length() const;
    // The same direction with length 1; the zero vector stays zero.
    Vector3 Normalized() const;
};

ORN3DGRP_API Vector3 operator*(float f, const Vector3& v);

// Rows of four floats, row vectors (v' = v M), the translation in the fourth row.
struct ORN3DGRP_API Matrix : public D3DXMATRIX
{
    Matrix(); // the identity
    Matrix(const D3DMATRIX& m);
};

struct ORN3DGRP_API Color : public D3DCOLORVALUE
{
    Color(); // all 0
    Color(float fr, float fg, float fb, float fa);
    // Each byte of 0xAARRGGBB times 1 / 255.
    explicit Color(DWORD argb);
};

class Line;
class Segment;
class PlaneNormal;
class Triangle;
class Sphere;
class Box;

// The infinite line through origin along direction (any length; the class never normalises it).
class ORN3DGRP_API Line
{
public:
    Line();
    Line(const Vector3& o, const Vector3& d);

    // The first crossing of the line with the sphere along the direction; a tangent line hits at the point
    // of contact. A zero direction names no crossing and misses.
    virtual int GetIntersect(Vector3& out, const Sphere& sphere) const;
    // The plane point is written whenever the plane is crossed; the result says whether it lies inside.
    virtual int GetIntersect(Vector3& out, const Triangle& triangle) const;
    virtual int GetIntersect(Vector3& out, const PlaneNormal& plane) const;
    // Face forms: the origin must lie strictly behind the plane (on the side its normal points away from).
    virtual int GetIntersectFace(Vector3& out, const Triangle& triangle) const;
    virtual int GetIntersectFace(Vector3& out, const PlaneNormal& plane) const;
    // 1 when the lines share a point: crossing lines, and parallel lines only when they are one line.
    virtual int TestHit(const Line& other) const;
    // 1 when the line passes strictly inside the sphere; a tangent line misses.
    virtual int TestHit(const Sphere& sphere) const;

    Vector3 origin;
    Vector3 direction;
};

// The points from start to end, both included.
class ORN3DGRP_API Segment
{
public:
    Segment();
    Segment(const Vector3& a, const Vector3& b);

    virtual int GetIntersect(Vector3& out, const Triangle& triangle) const;
    virtual int GetIntersect(Vector3& out, const PlaneNormal& plane) const;
    virtual int GetIntersectFace(Vector3& out, const Triangle& triangle) const;
    virtual int GetIntersectFace(Vector3& out, const PlaneNormal& plane) const;

    Vector3 start;
    Vector3 end;
};

// A capsule: the points within radius of the segment from start to end.
class ORN3DGRP_API RangedSegment
{
public:
    RangedSegment();
    RangedSegment(const Vector3& a, const Vector3& b, float r);

    // 1 when point lies in the capsule, with out the nearest point of the segment's axis (or the end cap
    // the point lies in). On a miss out holds the foot of the point on the axis line.
    virtual int GetIntersect(Vector3& out, const Vector3& point) const;

    Vector3 start;
    Vector3 end;
    float radius;
};

// The plane through point with the given normal. The face forms take the normal as the outside.
class ORN3DGRP_API PlaneNormal
{
public:
    PlaneNormal();
    PlaneNormal(const Vector3& n, const Vector3& p);

    virtual int GetIntersect(Vector3& out, const Line& line) const;
    virtual int GetIntersect(Vector3& out, const Segment& segment) const;
    virtual int GetIntersectFace(Vector3& out, const Line& line) const;
    virtual int GetIntersectFace(Vector3& out, const Segment& segment) const;

    Vector3 normal;
    Vector3 point;
};

// A triangle with its plane stored beside the corners (not derived from them); the normal is taken to be
// of length 1.
class ORN3DGRP_API Triangle : public PlaneNormal
{
public:
    Triangle();
    Triangle(const Vector3& n, const Vector3& p, const Vector3& c0, const Vector3& c1, const Vector3& c2);

    // The plane point is written whenever the plane is crossed; the result says whether it lies inside.
    int GetIntersect(Vector3& out, const Line& line) const override;
    int GetIntersect(Vector3& out, const Segment& segment) const override;
    int GetIntersectFace(Vector3& out, const Line& line) const override;
    int GetIntersectFace(Vector3& out, const Segment& segment) const override;

    // 1 when p, seen along the plane's normal, lies inside the corners; edges and corners count as inside.
    virtual int CheckInside(const Vector3& p) const;
    // 1 when the sphere's centre lies behind the plane by no more than its radius and its foot on the plane
    // is inside. out is not written.
    virtual int GetIntersectFace(Vector3& out, const Sphere& sphere) const;
    // The point of an edge within the sphere (edges in the order v0-v1, v1-v2, v2-v0); otherwise the
    // corner nearest the centre, however far. 0 only when no distance can be measured.
    virtual int GetIntersectEdge(Vector3& out, const Sphere& sphere) const;

    Vector3 v0;
    Vector3 v1;
    Vector3 v2;
};

class ORN3DGRP_API Sphere
{
public:
    Sphere();
    Sphere(const Vector3& c, float r);

    // Centre = the mean of the points, radius = the distance of the farthest point from it (not the
    // smallest enclosing sphere). stride is the distance in bytes from one point to the next. No points give
    // the zero sphere; a null array with points fails.
    virtual int CalcMeanBoundingSphere(UINT count, const Vector3* points, UINT stride);
    // v is taken relative to the centre: 1 when its length is below the radius.
    virtual int Contains(const Vector3& v) const
    {
        return v.x * v.x + v.y * v.y + v.z * v.z < radius * radius ? 1 : 0;
    }
    // The same rule as Line::GetIntersect with a sphere.
    virtual int GetIntersect(Vector3& out, const Line& line) const;
    // 1 when the centres are closer than the sum of the radii (touching spheres miss).
    virtual int TestHit(const Sphere& other) const;
    // The same rule as Line::TestHit with a sphere.
    virtual int TestHit(const Line& line) const;

    Vector3 center;
    float radius;
};

// Axis-aligned, from min to max.
class ORN3DGRP_API Box
{
public:
    Box();
    Box(const Vector3& mn, const Vector3& mx);

    // The box around the points; stride is the distance in bytes from one point to the next. No points give
    // the zero box; a null array with points fails.
    virtual int CalcBoundingBox(UINT count, const Vector3* points, UINT stride);
    // Faces included.
    virtual int Contains(const Vector3& p) const
    {
        return min.x <= p.x && p.x <= max.x && min.y <= p.y && p.y <= max.y && min.z <= p.z && p.z <= max.z
                   ? 1
                   : 0;
    }
    // 1 when the boxes overlap in a volume; boxes that only touch miss.
    virtual int TestHit(const Box& other) const;

    Vector3 min;
    Vector3 max;
};

static_assert(sizeof(Vector3) == 12, "Vector3 is three floats");
static_assert(sizeof(Matrix) == 64, "Matrix is sixteen floats");
static_assert(sizeof(Color) == 16, "Color is four floats");
static_assert(sizeof(Line) == sizeof(void*) + 24, "Line is its table, origin and direction");
static_assert(sizeof(Sphere) == sizeof(void*) + 16, "Sphere is its table, centre and radius");
static_assert(sizeof(Box) == sizeof(void*) + 24, "Box is its table, min and max");

} // namespace XMath
