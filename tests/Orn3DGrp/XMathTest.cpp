/*
 * Checks the XMath geometry types against fixed cases: colour, vector and matrix arithmetic, the
 * memory layout and virtual-table order the classes are held to, and intersection and containment
 * between lines, segments, planes, triangles, spheres, capsules and boxes. Most tests are tables
 * of named cases run in one loop, and where two objects can test each other both call orders must
 * give the same answer. Outputs are filled with kUntouched beforehand, so a case can tell whether
 * a call wrote its point or left it alone. The virtual-slot test is built only for x86 targets.
 */
#include "Orn3DGrp/XMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <vector>

namespace XMath {
// Lets GoogleTest print a Vector3 as its three components in failure messages; it sits in the
// XMath namespace so that argument-dependent lookup finds it.
void PrintTo(const Vector3& v, std::ostream* os)
{
    *os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}
} // namespace XMath

namespace {

using XMath::Box;
using XMath::Color;
using XMath::Line;
using XMath::Matrix;
using XMath::PlaneNormal;
using XMath::RangedSegment;
using XMath::Segment;
using XMath::Sphere;
using XMath::Triangle;
using XMath::Vector3;

// Written into outputs beforehand, to see whether a miss left them alone.
const Vector3 kUntouched(-777.0f, -777.0f, -777.0f);

// Component-wise check within 1e-5 for points that come out of arithmetic, where exact equality
// would fail on rounding.
void ExpectNear(const Vector3& expected, const Vector3& actual, const char* what)
{
    EXPECT_NEAR(expected.x, actual.x, 1e-5f) << what;
    EXPECT_NEAR(expected.y, actual.y, 1e-5f) << what;
    EXPECT_NEAR(expected.z, actual.z, 1e-5f) << what;
}

// Byte distance from an object's start to one of its members.
ptrdiff_t OffsetOf(const void* object, const void* member)
{
    return static_cast<const char*>(member) - static_cast<const char*>(object);
}

// ---------------------------------------------------------------------------------------------------------
// Value types and layout

TEST(XMathValues, ColorFromArgbScalesEachByte)
{
    // 0xFF80FF00 splits, from the high byte, into alpha 0xFF, red 0x80, green 0xFF and blue 0x00,
    // each multiplied by 0.003921569.
    const Color c(0xFF80FF00u);
    EXPECT_EQ(1.0f, c.a); // 255 times the factor rounds to exactly 1
    // Compared exactly, so the test pins that very factor, not merely a value near 128/255.
    EXPECT_EQ(128.0f * 0.003921569f, c.r);
    EXPECT_EQ(1.0f, c.g);
    EXPECT_EQ(0.0f, c.b);
    const Color none(0x00000000u);
    EXPECT_EQ(0.0f, none.a);
}

TEST(XMathValues, VectorArithmetic)
{
    const Vector3 a(1.0f, 2.0f, 3.0f);
    const Vector3 b(4.0f, -5.0f, 6.0f);
    EXPECT_EQ(Vector3(5.0f, -3.0f, 9.0f), a + b);
    EXPECT_EQ(Vector3(-3.0f, 7.0f, -3.0f), a - b);
    EXPECT_EQ(Vector3(2.0f, 4.0f, 6.0f), a * 2.0f);
    EXPECT_EQ(Vector3(2.0f, 4.0f, 6.0f), 2.0f * a);
    EXPECT_EQ(Vector3(7.0f, 7.0f, 7.0f), Vector3(7.0f));
    EXPECT_EQ(Vector3(0.0f, 0.0f, 0.0f), Vector3());
    // 1*4 + 2*(-5) + 3*6 = 12; the cross product below is (2*6 - 3*(-5), 3*4 - 1*6, 1*(-5) - 2*4).
    EXPECT_EQ(12.0f, a.Dot(b));
    EXPECT_EQ(Vector3(27.0f, 6.0f, -13.0f), a.Cross(b));
    EXPECT_EQ(14.0f, a.LengthSq());
    EXPECT_FLOAT_EQ(std::sqrt(14.0f), a.Length());
    EXPECT_EQ(Vector3(0.0f, 1.0f, 0.0f), Vector3(0.0f, 3.0f, 0.0f).Normalized());
    EXPECT_EQ(Vector3(), Vector3().Normalized()); // no NaN from a zero vector
}

TEST(XMathValues, MatrixWorksWithTheD3dxFunctions)
{
    // A default-constructed Matrix is the identity.
    const Matrix identity;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(i == j ? 1.0f : 0.0f, identity.m[i][j]);

    Matrix move;
    D3DXMatrixTranslation(&move, 1.0f, 2.0f, 3.0f);
    Matrix scale;
    D3DXMatrixScaling(&scale, 2.0f, 2.0f, 2.0f);
    // With row vectors, (1,1,1) is first doubled to (2,2,2) and then moved by (1,2,3), giving
    // (3,4,5).
    const Matrix both = scale * move; // scale first, then move: row vectors
    Vector3 p(1.0f, 1.0f, 1.0f);
    D3DXVec3TransformCoord(&p, &p, &both);
    EXPECT_EQ(Vector3(3.0f, 4.0f, 5.0f), p);
    EXPECT_EQ(3.0f, both._43); // the translation is the fourth row
}

TEST(XMathLayout, MembersOfTheSharedClassesFollowTheTable)
{
    // The test holds each class to one pointer before its fields, where its virtual-table pointer
    // goes, with the second field 12 bytes, three floats, after the first.
    const size_t table = sizeof(void*);
    const Line line;
    EXPECT_EQ(ptrdiff_t(table), OffsetOf(&line, &line.origin));
    EXPECT_EQ(ptrdiff_t(table + 12), OffsetOf(&line, &line.direction));
    const Sphere sphere;
    EXPECT_EQ(ptrdiff_t(table), OffsetOf(&sphere, &sphere.center));
    EXPECT_EQ(ptrdiff_t(table + 12), OffsetOf(&sphere, &sphere.radius));
    const Box box;
    EXPECT_EQ(ptrdiff_t(table), OffsetOf(&box, &box.min));
    EXPECT_EQ(ptrdiff_t(table + 12), OffsetOf(&box, &box.max));
}

#if defined(__x86_64__) || defined(__i386__)
// The slot of a virtual member function: its pointer holds 1 + the byte offset in the table.
template <class F>
ptrdiff_t Slot(F member)
{
    struct
    {
        uintptr_t ptr;
        ptrdiff_t adjust;
    } rep;
    // A pointer to member function is two words here, a pointer or slot value and a
    // this-adjustment, which the struct copies out bit for bit.
    static_assert(sizeof rep == sizeof member);
    std::memcpy(&rep, &member, sizeof rep);
    // An odd value marks a virtual function: on a 64-bit build 17 gives (17 - 1) / 8 = slot 2; an
    // even value, a plain function address, gives -1.
    return (rep.ptr & 1) ? ptrdiff_t((rep.ptr - 1) / sizeof(void*)) : -1;
}

TEST(XMathLayout, VirtualSlotsOfTheSharedClassesFollowTheTable)
{
    using V = Vector3;
    // Each overload needs the cast to pick one signature; the slot numbers pin the order of the
    // virtual table entry by entry.
    EXPECT_EQ(0, Slot(static_cast<int (Line::*)(V&, const Sphere&) const>(&Line::GetIntersect)));
    EXPECT_EQ(1, Slot(static_cast<int (Line::*)(V&, const Triangle&) const>(&Line::GetIntersect)));
    EXPECT_EQ(2, Slot(static_cast<int (Line::*)(V&, const PlaneNormal&) const>(&Line::GetIntersect)));
    EXPECT_EQ(3, Slot(static_cast<int (Line::*)(V&, const Triangle&) const>(&Line::GetIntersectFace)));
    EXPECT_EQ(4, Slot(static_cast<int (Line::*)(V&, const PlaneNormal&) const>(&Line::GetIntersectFace)));
    EXPECT_EQ(5, Slot(static_cast<int (Line::*)(const Line&) const>(&Line::TestHit)));
    EXPECT_EQ(6, Slot(static_cast<int (Line::*)(const Sphere&) const>(&Line::TestHit)));

    EXPECT_EQ(0, Slot(&Sphere::CalcMeanBoundingSphere));
    EXPECT_EQ(1, Slot(&Sphere::Contains));
    EXPECT_EQ(2, Slot(&Sphere::GetIntersect));
    EXPECT_EQ(3, Slot(static_cast<int (Sphere::*)(const Sphere&) const>(&Sphere::TestHit)));
    EXPECT_EQ(4, Slot(static_cast<int (Sphere::*)(const Line&) const>(&Sphere::TestHit)));

    EXPECT_EQ(0, Slot(&Box::CalcBoundingBox));
    EXPECT_EQ(1, Slot(&Box::Contains));
    EXPECT_EQ(2, Slot(&Box::TestHit));

    EXPECT_EQ(4, Slot(&Triangle::CheckInside)); // after the four plane operations
}
#endif

// ---------------------------------------------------------------------------------------------------------
// Lines and segments against the plane z = 0 (normal +z) and a triangle in it

const PlaneNormal kPlane(Vector3(0.0f, 0.0f, 1.0f), Vector3(0.0f, 0.0f, 0.0f));
// A triangle in the plane z = 0 with corners (-1,-1), (1,-1) and (0,1); the points (0.1, 0.5),
// (0,0) and (0,0.5) used below lie inside it, (5,5) and (3,0) outside.
const Triangle kTriangle(Vector3(0.0f, 0.0f, 1.0f), Vector3(0.0f, 0.0f, 0.0f), Vector3(-1.0f, -1.0f, 0.0f),
                         Vector3(1.0f, -1.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f));

// Expected results for one line or segment against kPlane and kTriangle; point is compared only
// where a call should write it.
struct PlaneCase
{
    const char* name;
    bool segment; // a and b are the segment's ends; else origin and direction
    Vector3 a;
    Vector3 b;
    int plane;     // plain form against the plane
    int face;      // face form against the plane
    Vector3 point; // where the plane forms hit
    int triangle;  // plain form against the triangle
    int triangleFace;
};

// Every form, from both sides of the pair (the line's call and the plane's call must agree).
void CheckPlaneCase(const PlaneCase& c)
{
    SCOPED_TRACE(c.name);
    struct Form
    {
        const char* what;
        int expected;
        bool onTriangle;
        bool faceForm;
        int (*call)(const PlaneCase&, Vector3&);
    };
    // Captureless lambdas turn into plain function pointers, so each form takes the case as an
    // argument instead of capturing it.
    const Form forms[] = {
        {"line/segment plain on plane", c.plane, false, false,
         [](const PlaneCase& k, Vector3& out) {
             return k.segment ? Segment(k.a, k.b).GetIntersect(out, kPlane)
                              : Line(k.a, k.b).GetIntersect(out, kPlane);
         }},
        {"plane plain", c.plane, false, false,
         [](const PlaneCase& k, Vector3& out) {
             return k.segment ? kPlane.GetIntersect(out, Segment(k.a, k.b))
                              : kPlane.GetIntersect(out, Line(k.a, k.b));
         }},
        {"line/segment face on plane", c.face, false, true,
         [](const PlaneCase& k, Vector3& out) {
             return k.segment ? Segment(k.a, k.b).GetIntersectFace(out, kPlane)
                              : Line(k.a, k.b).GetIntersectFace(out, kPlane);
         }},
        {"plane face", c.face, false, true,
         [](const PlaneCase& k, Vector3& out) {
             return k.segment ? kPlane.GetIntersectFace(out, Segment(k.a, k.b))
                              : kPlane.GetIntersectFace(out, Line(k.a, k.b));
         }},
        {"line/segment plain on triangle", c.triangle, true, false,
         [](const PlaneCase& k, Vector3& out) {
             return k.segment ? Segment(k.a, k.b).GetIntersect(out, kTriangle)
                              : Line(k.a, k.b).GetIntersect(out, kTriangle);
         }},
        {"triangle plain", c.triangle, true, false,
         [](const PlaneCase& k, Vector3& out) {
             return k.segment ? kTriangle.GetIntersect(out, Segment(k.a, k.b))
                              : kTriangle.GetIntersect(out, Line(k.a, k.b));
         }},
        {"line/segment face on triangle", c.triangleFace, true, true,
         [](const PlaneCase& k, Vector3& out) {
             return k.segment ? Segment(k.a, k.b).GetIntersectFace(out, kTriangle)
                              : Line(k.a, k.b).GetIntersectFace(out, kTriangle);
         }},
        {"triangle face", c.triangleFace, true, true,
         [](const PlaneCase& k, Vector3& out) {
             return k.segment ? kTriangle.GetIntersectFace(out, Segment(k.a, k.b))
                              : kTriangle.GetIntersectFace(out, Line(k.a, k.b));
         }},
    };
    for (const Form& form : forms)
    {
        Vector3 out = kUntouched;
        EXPECT_EQ(form.expected, form.call(c, out)) << form.what;
        // The triangle forms write the plane point even when it lies outside the corners.
        const int crossed = form.onTriangle ? (form.faceForm ? c.face : c.plane) : form.expected;
        if (crossed)
            EXPECT_EQ(c.point, out) << form.what;
        else
            EXPECT_EQ(kUntouched, out) << form.what;
    }
}

TEST(XMathPlane, LinesAndSegmentsAgainstPlaneAndTriangle)
{
    const Vector3 none = kUntouched;
    // After the name come segment, a, b, then the plain and face results against the plane, the
    // point, and the plain and face results against the triangle; a face form hits only from
    // behind, the side opposite the normal, as 'line from the front' with face 0 shows.
    const PlaneCase cases[] = {
        // A direction along the plane never crosses it, wherever the origin lies.
        {"parallel line above", false, {0, 0, 5}, {1, 0, 0}, 0, 0, none, 0, 0},
        {"parallel line in the plane", false, {0, 0, 0}, {0, 1, 0}, 0, 0, none, 0, 0},
        {"parallel segment", true, {0, 0, -1}, {3, 2, -1}, 0, 0, none, 0, 0},
        {"line from behind", false, {0.1f, 0.5f, -2}, {0, 0, 1}, 1, 1, {0.1f, 0.5f, 0}, 1, 1},
        {"line from the front", false, {0.1f, 0.5f, 2}, {0, 0, -1}, 1, 0, {0.1f, 0.5f, 0}, 1, 0},
        // The face forms want the origin strictly behind.
        {"line with its origin on the plane", false, {0.1f, 0.5f, 0}, {0, 0, 1}, 1, 0, {0.1f, 0.5f, 0}, 1, 0},
        // A line has no ends: pointing away from the plane still crosses it behind the origin.
        {"line pointing away", false, {0, 0, -2}, {0, 0, -4}, 1, 1, {0, 0, 0}, 1, 1},
        {"line with a long direction", false, {0.5f, -0.5f, -3}, {0, 0, 12}, 1, 1, {0.5f, -0.5f, 0}, 1, 1},
        {"oblique line", false, {-2, 0, -2}, {1, 0, 1}, 1, 1, {0, 0, 0}, 1, 1},
        {"crossing outside the corners", false, {5, 5, -1}, {0, 0, 1}, 1, 1, {5, 5, 0}, 0, 0},
        {"segment ending on the plane", true, {0.1f, 0.5f, -1}, {0.1f, 0.5f, 0}, 1, 1, {0.1f, 0.5f, 0}, 1, 1},
        {"segment stopping just short", true, {0, 0, -1}, {0, 0, -1e-6f}, 0, 0, none, 0, 0},
        {"segment starting on the plane", true, {0, 0, 0}, {0, 0, 1}, 1, 0, {0, 0, 0}, 1, 0},
        {"segment through from the front", true, {0, 0, 1}, {0, 0, -1}, 1, 0, {0, 0, 0}, 1, 0},
        {"segment through from behind", true, {0, 0.5f, -1}, {0, 0.5f, 3}, 1, 1, {0, 0.5f, 0}, 1, 1},
        {"segment wholly in front", true, {0, 0, 1}, {0, 0, 2}, 0, 0, none, 0, 0},
        {"segment through outside the corners", true, {3, 0, -1}, {3, 0, 1}, 1, 1, {3, 0, 0}, 0, 0},
    };
    // 'segment stopping just short' shows there is no tolerance: an end 1e-6 before the plane
    // misses, while an end exactly on it hits.
    for (const PlaneCase& c : cases)
        CheckPlaneCase(c);
}

// ---------------------------------------------------------------------------------------------------------
// Triangle

TEST(XMathTriangle, CheckInsideOnEdgesCornersAndOutside)
{
    const Vector3 c0(0, 0, 0), c1(4, 0, 0), c2(0, 4, 0);
    // The two triangles share corners in opposite order, and each case must answer the same for
    // both, so winding must not matter; edges and corners count as inside.
    const Triangle clockwise(Vector3(0, 0, 1), c0, c0, c1, c2);
    const Triangle counter(Vector3(0, 0, 1), c0, c0, c2, c1);
    const struct
    {
        const char* name;
        Vector3 p;
        int inside;
    } cases[] = {
        {"interior", {1, 1, 0}, 1},
        {"on the edge v0-v1", {2, 0, 0}, 1},
        {"on the long edge", {2, 2, 0}, 1},
        {"corner v0", c0, 1},
        {"corner v1", c1, 1},
        {"corner v2", c2, 1},
        {"past the long edge", {3, 3, 0}, 0},
        {"left of v0-v2", {-1, 1, 0}, 0},
        {"on the line of v0-v1 past v1", {5, 0, 0}, 0},
        {"behind corner v0", {-1, -1, 0}, 0},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.inside, clockwise.CheckInside(c.p)) << c.name;
        EXPECT_EQ(c.inside, counter.CheckInside(c.p)) << c.name << " (other winding)";
    }
}

// The triangle tests go through the table, so a derived CheckInside decides for them.
TEST(XMathTriangle, PlaneFormsAskCheckInsideThroughTheTable)
{
    struct Everywhere : Triangle
    {
        using Triangle::Triangle;
        // Claims every point is inside, so a hit at (9,9), far outside the corners, can only come
        // from this override.
        int CheckInside(const Vector3&) const override { return 1; }
    };
    const Everywhere open(Vector3(0, 0, 1), Vector3(), Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0));
    Vector3 out;
    EXPECT_EQ(1, Line(Vector3(9, 9, -1), Vector3(0, 0, 1)).GetIntersect(out, open));
    EXPECT_EQ(1, open.GetIntersectFace(out, Segment(Vector3(9, 9, -1), Vector3(9, 9, 1))));
}

TEST(XMathTriangle, FaceAgainstSphere)
{
    // An equilateral triangle of side 1 around the origin in the plane z = 0, normal +z.
    const float h = 0.28867513f;
    const Triangle small(Vector3(0, 0, 1), Vector3(), Vector3(0, 2 * h, 0), Vector3(-0.5f, -h, 0),
                         Vector3(0.5f, -h, 0));
    // A distance from the plane equal to the radius still counts, as centre (0,0,-1) with radius 1
    // shows; a centre in front gives 0 even though that sphere reaches the face.
    const struct
    {
        const char* name;
        Vector3 center;
        float radius;
        int hit;
    } cases[] = {
        {"behind, reaching the face", {0, 0.1f, -0.5f}, 1.0f, 1},
        {"behind by exactly the radius", {0, 0, -1}, 1.0f, 1},
        {"centre on the plane", {0.1f, 0, 0}, 0.5f, 1},
        {"in front", {0, 0, 0.5f}, 1.0f, 0},
        {"too far behind", {0, 0, -2}, 1.0f, 0},
        {"behind but beside the corners", {3, 0, -0.5f}, 1.0f, 0},
        // A large sphere behind a small face: the foot of its centre is the face's middle.
        {"large sphere behind the middle", {0, 0, -3}, 4.0f, 1},
    };
    for (const auto& c : cases)
    {
        Vector3 out = kUntouched;
        EXPECT_EQ(c.hit, small.GetIntersectFace(out, Sphere(c.center, c.radius))) << c.name;
        // No case writes the output, hits included: this form only answers yes or no.
        EXPECT_EQ(kUntouched, out) << c.name;
    }
}

TEST(XMathTriangle, EdgeAgainstSphere)
{
    const Triangle t(Vector3(0, 0, 1), Vector3(), Vector3(0, 0, 0), Vector3(4, 0, 0), Vector3(0, 4, 0));
    // Every case gets a point: the foot on an edge when one lies within the radius, else the
    // nearest corner whatever its distance.
    const struct
    {
        const char* name;
        Vector3 center;
        float radius;
        Vector3 out;
    } cases[] = {
        {"near the edge v0-v1", {2, -0.5f, 0}, 1.0f, {2, 0, 0}},
        {"near the long edge", {3, 3, 0}, 2.0f, {2, 2, 0}},
        {"above the edge v2-v0", {0, 1, 0.75f}, 1.0f, {0, 1, 0}},
        // Beyond the end of an edge the foot lies outside it: the nearest corner answers.
        {"past the end of v0-v1", {6, 0.5f, 0}, 1.0f, {4, 0, 0}},
        // No radius limit on the corner fallback.
        {"far away", {100, 1, 0}, 1.0f, {4, 0, 0}},
        {"far, as far from v0 as from v1", {2, -100, 0}, 1.0f, {4, 0, 0}},
    };
    // For centre (2,-100) the foot (2,0) is 100 away, beyond radius 1, so a corner answers; v0 and
    // v1 are both sqrt(10004) away and v1 is the one expected.
    for (const auto& c : cases)
    {
        Vector3 out = kUntouched;
        EXPECT_EQ(1, t.GetIntersectEdge(out, Sphere(c.center, c.radius))) << c.name;
        ExpectNear(c.out, out, c.name);
    }
    Vector3 out;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN centre makes every distance NaN, and the call returns 0.
    EXPECT_EQ(0, t.GetIntersectEdge(out, Sphere(Vector3(nan, 0, 0), 1.0f))) << "no distance to measure";
}

// ---------------------------------------------------------------------------------------------------------
// RangedSegment

TEST(XMathRangedSegment, PointsInAndAroundTheCapsule)
{
    // Capsules of radius 1 around an axis; out is written on misses too.
    const Vector3 a(0, 0, 0), b(4, 0, 0);
    const struct
    {
        const char* name;
        RangedSegment capsule;
        Vector3 p;
        int hit;
        Vector3 out;
    } cases[] = {
        {"beside the middle", {a, b, 1}, {2, 0.5f, 0}, 1, {2, 0, 0}},
        {"on the surface", {a, b, 1}, {2, 0, 1}, 1, {2, 0, 0}},
        {"too far out", {a, b, 1}, {2, 1.5f, 0}, 0, {2, 0, 0}},
        {"in the start cap", {a, b, 1}, {-0.5f, 0.5f, 0}, 1, a},
        {"in the end cap", {a, b, 1}, {4.5f, 0, 0.5f}, 1, b},
        // On the axis line but far past the end.
        {"on the axis past the end", {a, b, 1}, {10, 0, 0}, 0, {10, 0, 0}},
        {"reversed ends", {b, a, 1}, {2, 0.5f, 0}, 1, {2, 0, 0}},
        {"diagonal", {a, {4, 4, 0}, 1}, {2, 2, 0.5f}, 1, {2, 2, 0}},
        {"one point, inside", {{1, 1, 1}, {1, 1, 1}, 1}, {1, 1.5f, 1}, 1, {1, 1, 1}},
        {"one point, outside", {{1, 1, 1}, {1, 1, 1}, 1}, {5, 5, 5}, 0, {1, 1, 1}},
    };
    // Worked: (2,0.5,0) projects to (2,0,0) at distance 0.5, inside; (-0.5,0.5,0) falls before a
    // and lies 0.707 from it, inside the start cap, so out is a; for (10,0,0) past b the expected
    // out is its own foot (10,0,0), not b.
    for (const auto& c : cases)
    {
        Vector3 out = kUntouched;
        EXPECT_EQ(c.hit, c.capsule.GetIntersect(out, c.p)) << c.name;
        ExpectNear(c.out, out, c.name);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Line against line

TEST(XMathLine, TestHitWithLine)
{
    // Each Line is an origin and a direction; a zero direction makes a point, which hits only when
    // it lies on the other line.
    const Vector3 o(0, 0, 0), x(1, 0, 0), y(0, 1, 0);
    const struct
    {
        const char* name;
        Line a;
        Line b;
        int hit;
    } cases[] = {
        {"crossing", {o, x}, {{2, -1, 0}, y}, 1},
        {"skew", {o, x}, {{2, -1, 1}, y}, 0},
        {"same line", {o, x}, {o, x}, 1},
        {"same origin, opposite directions", {o, x}, {o, {-1, 0, 0}}, 1},
        {"parallel, apart", {o, x}, {{0, 1, 0}, x}, 0},
        {"parallel, apart, direction twice as long", {o, x}, {{0, 1, 0}, {2, 0, 0}}, 0},
        {"parallel, apart, opposite and longer", {o, x}, {{0, 0, 1}, {-3, 0, 0}}, 0},
        {"one line from another origin", {o, x}, {{3, 0, 0}, x}, 1},
        {"one line, other origin and length", {o, {1, 1, 0}}, {{-2, -2, 0}, {-2, -2, 0}}, 1},
        {"a point on the line", {{3, 0, 0}, o}, {o, x}, 1},
        {"a point off the line", {{3, 1, 0}, o}, {o, x}, 0},
        {"two different points", {{3, 1, 0}, o}, {o, o}, 0},
    };
    // Crossing or coinciding lines hit, skew and separate parallel ones do not, whatever the
    // lengths or signs of the directions, and both call orders must agree.
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.hit, c.a.TestHit(c.b)) << c.name;
        EXPECT_EQ(c.hit, c.b.TestHit(c.a)) << c.name << " (swapped)";
    }
}

// ---------------------------------------------------------------------------------------------------------
// Line against sphere

TEST(XMathSphere, LineAgainstSphere)
{
    const Sphere unit(Vector3(0, 0, 0), 1.0f);
    // GetIntersect gives the first point where the endless line meets the sphere along its
    // direction, even behind the origin; TestHit needs real overlap, so a tangent gives a point
    // but no hit, and with a zero direction only TestHit answers, by whether the origin is inside.
    // Off centre: y = -sqrt(1 - 0.6^2) = -0.8.
    const struct
    {
        const char* name;
        Line line;
        int crosses; // GetIntersect
        Vector3 out;
        int testHit;
    } cases[] = {
        {"through the centre", {{-5, 0, 0}, {1, 0, 0}}, 1, {-1, 0, 0}, 1},
        {"long direction", {{-5, 0, 0}, {2, 0, 0}}, 1, {-1, 0, 0}, 1},
        {"off centre", {{0.6f, -5, 0}, {0, 1, 0}}, 1, {0.6f, -0.8f, 0}, 1},
        // Touching: a crossing point, but not a hit.
        {"tangent", {{-5, 1, 0}, {1, 0, 0}}, 1, {0, 1, 0}, 0},
        {"passing by", {{-5, 2, 0}, {1, 0, 0}}, 0, kUntouched, 0},
        {"origin inside", {{0, 0, 0}, {1, 0, 0}}, 1, {-1, 0, 0}, 1},
        // Behind the origin the first crossing along the direction is still a point of the sphere.
        {"sphere behind the origin", {{5, 0, 0}, {1, 0, 0}}, 1, {-1, 0, 0}, 1},
        {"no direction, origin inside", {{0.5f, 0, 0}, {0, 0, 0}}, 0, kUntouched, 1},
        {"no direction, origin outside", {{5, 0, 0}, {0, 0, 0}}, 0, kUntouched, 0},
    };
    for (const auto& c : cases)
    {
        Vector3 fromLine = kUntouched;
        Vector3 fromSphere = kUntouched;
        EXPECT_EQ(c.crosses, c.line.GetIntersect(fromLine, unit)) << c.name;
        EXPECT_EQ(c.crosses, unit.GetIntersect(fromSphere, c.line)) << c.name;
        ExpectNear(c.out, fromLine, c.name);
        // The sphere's call must write exactly the same point as the line's.
        EXPECT_EQ(fromLine, fromSphere) << c.name;
        EXPECT_EQ(c.testHit, c.line.TestHit(unit)) << c.name;
        EXPECT_EQ(c.testHit, unit.TestHit(c.line)) << c.name;
    }
}

TEST(XMathSphere, SphereAgainstSphere)
{
    // A hit needs the centre distance below the radius sum: touching at 2 gives 0, two zero radii
    // at one place give 0, (1.5,1.5,1.5) is about 2.60 away, beyond 2, and (1,1,1) about 1.73.
    const struct
    {
        const char* name;
        Sphere a;
        Sphere b;
        int hit;
    } cases[] = {
        {"overlapping", {{0, 0, 0}, 1}, {{1.5f, 0, 0}, 1}, 1},
        {"touching", {{0, 0, 0}, 1}, {{2, 0, 0}, 1}, 0},
        {"apart", {{0, 0, 0}, 1}, {{5, 0, 0}, 1}, 0},
        // Inside each other's bounding box, yet apart.
        {"diagonal, inside the box but apart", {{0, 0, 0}, 1}, {{1.5f, 1.5f, 1.5f}, 1}, 0},
        {"diagonal, overlapping", {{0, 0, 0}, 1}, {{1, 1, 1}, 1}, 1},
        {"one inside the other", {{0, 0, 0}, 5}, {{1, 0, 0}, 1}, 1},
        {"two points at one place", {{1, 1, 1}, 0}, {{1, 1, 1}, 0}, 0},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.hit, c.a.TestHit(c.b)) << c.name;
        EXPECT_EQ(c.hit, c.b.TestHit(c.a)) << c.name << " (swapped)";
    }
}

TEST(XMathSphere, ContainsTakesTheVectorRelativeToTheCentre)
{
    // The argument is an offset from the centre, not a position: (0.5,0,0) is half a radius out,
    // while (10,0,0), the centre's own position, is 10 out.
    const Sphere away(Vector3(10, 0, 0), 1.0f);
    EXPECT_EQ(1, away.Contains(Vector3(0.5f, 0, 0)));
    EXPECT_EQ(0, away.Contains(Vector3(1, 0, 0))); // on the surface: not inside
    EXPECT_EQ(0, away.Contains(Vector3(10, 0, 0)));
}

// ---------------------------------------------------------------------------------------------------------
// Box

TEST(XMathBox, TestHitAndContains)
{
    // TestHit needs the boxes to overlap with depth on all three axes, so a shared face or edge
    // misses, while Contains below counts points on the surface.
    const Box unit(Vector3(0, 0, 0), Vector3(1, 1, 1));
    const struct
    {
        const char* name;
        Box other;
        int hit;
    } boxes[] = {
        {"overlapping", {{0.5f, 0.5f, 0.5f}, {2, 2, 2}}, 1},
        {"sharing a face", {{1, 0, 0}, {2, 1, 1}}, 0},
        {"sharing an edge", {{1, 1, 0}, {2, 2, 1}}, 0},
        {"inside", {{0.25f, 0.25f, 0.25f}, {0.75f, 0.75f, 0.75f}}, 1},
        {"around", {{-1, -1, -1}, {2, 2, 2}}, 1},
        {"apart on one axis only", {{0, 0, 2}, {1, 1, 3}}, 0},
        {"the same box", unit, 1},
    };
    for (const auto& c : boxes)
    {
        EXPECT_EQ(c.hit, unit.TestHit(c.other)) << c.name;
        EXPECT_EQ(c.hit, c.other.TestHit(unit)) << c.name << " (swapped)";
    }
    const struct
    {
        const char* name;
        Vector3 p;
        int inside;
    } points[] = {
        {"middle", {0.5f, 0.5f, 0.5f}, 1},
        {"on a face", {1, 0.5f, 0.5f}, 1},
        {"on a corner", {0, 0, 0}, 1},
        {"just outside", {0.5f, 1.0001f, 0.5f}, 0},
        {"outside below", {0.5f, 0.5f, -0.1f}, 0},
    };
    for (const auto& c : points)
        EXPECT_EQ(c.inside, unit.Contains(c.p)) << c.name;
}

// ---------------------------------------------------------------------------------------------------------
// Bounds from point arrays

TEST(XMathBounds, NoPointsGiveZeroAndSuccessANullArrayFails)
{
    // With zero points and a null array each call succeeds and zeroes its result; with a count but
    // a null array it returns 0 and keeps the old values.
    Box box(Vector3(5, 5, 5), Vector3(6, 6, 6));
    EXPECT_EQ(1, box.CalcBoundingBox(0, nullptr, 12));
    EXPECT_EQ(Vector3(), box.min);
    EXPECT_EQ(Vector3(), box.max);

    Sphere sphere(Vector3(5, 5, 5), 3);
    EXPECT_EQ(1, sphere.CalcMeanBoundingSphere(0, nullptr, 12));
    EXPECT_EQ(Vector3(), sphere.center);
    EXPECT_EQ(0.0f, sphere.radius);

    Box keep(Vector3(1, 2, 3), Vector3(4, 5, 6));
    EXPECT_EQ(0, keep.CalcBoundingBox(3, nullptr, 12));
    EXPECT_EQ(Vector3(1, 2, 3), keep.min);
    EXPECT_EQ(Vector3(4, 5, 6), keep.max);
    Sphere keepSphere(Vector3(1, 2, 3), 4);
    EXPECT_EQ(0, keepSphere.CalcMeanBoundingSphere(3, nullptr, 12));
    EXPECT_EQ(Vector3(1, 2, 3), keepSphere.center);
    EXPECT_EQ(4.0f, keepSphere.radius);
}

// Points inside vertices of 13 bytes, so most of them sit at addresses no float would be placed at.
std::vector<unsigned char> OddVertices(const std::vector<Vector3>& points)
{
    // Each point's 12 bytes open a 13-byte record whose last byte holds 0xEE, so the records after
    // the first start at offsets 13, 26, 39 and 52.
    std::vector<unsigned char> bytes(points.size() * 13, 0xEE);
    for (size_t i = 0; i < points.size(); ++i)
        std::memcpy(&bytes[i * 13], &points[i].x, 12);
    return bytes;
}

TEST(XMathBounds, BoxAndMeanSphereOfStridedPoints)
{
    const std::vector<Vector3> points = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {-1, 1, 0.5f}};
    const std::vector<unsigned char> bytes = OddVertices(points);
    // Only the first point's address; the calls step through the bytes with the stride they are
    // given.
    const auto* first = reinterpret_cast<const Vector3*>(bytes.data());

    Box box;
    // Min and max per axis over the five points: x from -1 to 2, y from 0 to 2, z from 0 to 2.
    EXPECT_EQ(1, box.CalcBoundingBox(UINT(points.size()), first, 13));
    EXPECT_EQ(Vector3(-1, 0, 0), box.min);
    EXPECT_EQ(Vector3(2, 2, 2), box.max);

    // The mean, not the smallest enclosing sphere.
    Sphere sphere;
    // Centre is the mean: x (0+2+0+0-1)/5 = 0.2, y (0+0+2+0+1)/5 = 0.6, z (0+0+0+2+0.5)/5 = 0.5;
    // the radius is the distance to the farthest point.
    EXPECT_EQ(1, sphere.CalcMeanBoundingSphere(UINT(points.size()), first, 13));
    ExpectNear(Vector3(0.2f, 0.6f, 0.5f), sphere.center, "centre");
    float farthest = 0;
    for (const Vector3& p : points)
        farthest = std::max(farthest, (p - sphere.center).LengthSq());
    EXPECT_FLOAT_EQ(std::sqrt(farthest), sphere.radius);

    // A single point.
    Box one;
    // A stride of 12 over a plain Vector3; one point gives a box of zero size at that point.
    EXPECT_EQ(1, one.CalcBoundingBox(1, &points[4], 12));
    EXPECT_EQ(points[4], one.min);
    EXPECT_EQ(points[4], one.max);
}

} // namespace
