// Rotations between directions, the Bezier point and the rigid inverse.
#include "battle/world/SlgViewMath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using XMath::Matrix;
using XMath::Vector3;

// Kept to float precision so angles compare directly with results computed in float.
constexpr float kPi = 3.14159265358979f;
constexpr float kEps = 1e-4f;

// D3DXVec3TransformNormal uses only the upper 3x3 of the matrix, so any translation row is ignored
// and only the turn is checked.
Vector3 Turn(const Vector3& v, const Matrix& m)
{
    D3DXVECTOR3 out;
    D3DXVec3TransformNormal(&out, &v, &m);
    return Vector3(out);
}

// Quaternions are checked by turning them into a rotation matrix first, so both kinds of result go
// through the same transform.
Vector3 Turn(const Vector3& v, const D3DXQUATERNION& q)
{
    Matrix m;
    D3DXMatrixRotationQuaternion(&m, &q);
    return Turn(v, m);
}

float AngleBetween(const Vector3& a, const Vector3& b)
{
    // Rounding can push the dot of two unit vectors just past 1 or -1, which would make acos
    // return NaN, so it is clamped first.
    return std::acos(std::fmax(-1.0f, std::fmin(1.0f, a.Normalized().Dot(b.Normalized()))));
}

::testing::AssertionResult Near(const Vector3& got, const Vector3& want, float eps = kEps)
{
    // Each component is compared on its own against eps, not the distance between the points.
    if (std::fabs(got.x - want.x) > eps || std::fabs(got.y - want.y) > eps || std::fabs(got.z - want.z) > eps)
        return ::testing::AssertionFailure() << "(" << got.x << ", " << got.y << ", " << got.z << ") != ("
                                             << want.x << ", " << want.y << ", " << want.z << ")";
    return ::testing::AssertionSuccess();
}

TEST(SlgViewMathTest, RotationArcTurnsOneDirectionOntoAnother)
{
    D3DXQUATERNION q;
    // The same direction at lengths 5 and 2 must give the identity quaternion (0, 0, 0, 1), so the
    // lengths play no part.
    RotationArc(q, Vector3(0, 0, 5), Vector3(0, 0, 2), 0);
    EXPECT_NEAR(q.x, 0.0f, kEps);
    EXPECT_NEAR(q.y, 0.0f, kEps);
    EXPECT_NEAR(q.z, 0.0f, kEps);
    EXPECT_NEAR(q.w, 1.0f, kEps);

    // Perpendicular, general non-unit, and nearly opposite pairs, each checked by where the unit
    // start direction lands.
    const Vector3 pairs[][2] = {
        {Vector3(1, 0, 0), Vector3(0, 1, 0)},
        {Vector3(1, 2, 3), Vector3(-3, 0.5f, 2)},
        {Vector3(0, 0, 1), Vector3(0.1f, 0, -1)},
    };
    for (const auto& pair : pairs)
    {
        RotationArc(q, pair[0], pair[1], 0);
        EXPECT_TRUE(Near(Turn(pair[0].Normalized(), q), pair[1].Normalized(), 1e-3f));
    }
}

// Opposite directions turn by half a turn about a perpendicular axis, whichever direction it is: the fixed
// turn that chooses the axis leaves some directions (the x axis) where they are.
TEST(SlgViewMathTest, RotationArcOfOppositeDirectionsIsAFiniteHalfTurn)
{
    const Vector3 directions[] = {Vector3(1, 0, 0),       Vector3(-1, 0, 0), Vector3(0, 1, 0),
                                  Vector3(0, 0, -1),      Vector3(1, 1, 1),  Vector3(3, 0, 0),
                                  Vector3(0.2f, -1, 0.4f)};
    for (const Vector3& d : directions)
    {
        SCOPED_TRACE(::testing::Message() << d.x << ", " << d.y << ", " << d.z);
        // The last argument is 1 only where from has been normalised here, so both settings meet
        // the opposite case.
        for (int normalised : {0, 1})
        {
            const Vector3 from = normalised ? d.Normalized() : d;
            D3DXQUATERNION q;
            RotationArc(q, from, -from, normalised);
            ASSERT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w));
            // A half turn has w = cos(pi / 2) = 0 and an axis part of length sin(pi / 2) = 1,
            // perpendicular to d.
            EXPECT_NEAR(q.w, 0.0f, kEps);
            const Vector3 axis(q.x, q.y, q.z);
            EXPECT_NEAR(axis.Length(), 1.0f, kEps);
            EXPECT_NEAR(axis.Dot(d.Normalized()), 0.0f, kEps);
            EXPECT_TRUE(Near(Turn(d.Normalized(), q), -d.Normalized(), 1e-3f));
        }
    }
    // Almost opposite: still a unit quaternion that lands on the direction.
    const Vector3 from(1, 0, 0), to(-1, 0.0005f, 0);
    D3DXQUATERNION q;
    // About 0.0005 away from exactly opposite, close to the degenerate case without being it.
    RotationArc(q, from, to, 0);
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, kEps);
    EXPECT_TRUE(Near(Turn(from, q), to.Normalized(), 1e-3f));
}

TEST(SlgViewMathTest, TurnTowardsLimitsTheTurn)
{
    const Vector3 x(1, 0, 0), z(0, 0, 1);
    Matrix m;
    // The return value is the whole angle between the directions, pi / 2, while the matrix turns
    // only by the 0.1 limit.
    EXPECT_NEAR(TurnTowards(m, x, z, 0.1f, 1, 0), kPi / 2, kEps);
    Vector3 turned = Turn(x, m);
    EXPECT_NEAR(AngleBetween(x, turned), 0.1f, kEps);
    EXPECT_NEAR(AngleBetween(turned, z), kPi / 2 - 0.1f, kEps); // towards z, not away

    // Scaled by |angle / pi| = 1/2.
    EXPECT_NEAR(TurnTowards(m, x, z * 4.0f, 0.1f, 0, 1), kPi / 2, kEps);
    // With the last argument 1 the limit is scaled by |angle / pi|: 0.1 * (pi / 2) / pi = 0.05.
    EXPECT_NEAR(AngleBetween(x, Turn(x, m)), 0.05f, kEps);

    // Within reach: all the way.
    EXPECT_NEAR(TurnTowards(m, x, Vector3(1, 0, 1), 1.0f, 0, 0), kPi / 4, kEps);
    EXPECT_TRUE(Near(Turn(x, m), Vector3(1, 0, 1).Normalized()));

    // Opposite directions turn about a perpendicular by the limit.
    EXPECT_NEAR(TurnTowards(m, x, -x, 0.3f, 1, 0), kPi, kEps);
    EXPECT_NEAR(AngleBetween(x, Turn(x, m)), 0.3f, kEps);

    // Nothing to turn: identity and 0.
    EXPECT_EQ(TurnTowards(m, Vector3(), z, 0.1f, 0, 0), 0.0f);
    EXPECT_TRUE(Near(Turn(Vector3(1, 2, 3), m), Vector3(1, 2, 3)));
}

TEST(SlgViewMathTest, BezierPointRunsFromFirstToLastPoint)
{
    const Vector3 p0(0, 0, 0), p1(1, 2, 0), p2(3, 2, 0), p3(4, 0, 8);
    Vector3 out;
    EXPECT_TRUE(Near(BezierPoint(p0, p1, p2, p3, 0.0f, out), p0));
    EXPECT_TRUE(Near(BezierPoint(p0, p1, p2, p3, 1.0f, out), p3));
    // 1/8 p0 + 3/8 p1 + 3/8 p2 + 1/8 p3.
    EXPECT_TRUE(Near(BezierPoint(p0, p1, p2, p3, 0.5f, out), Vector3(2.0f, 1.5f, 1.0f)));
    // At t = 0.5, x = (0 + 3 + 9 + 4) / 8 = 2, y = (6 + 6) / 8 = 1.5 and z = 8 / 8 = 1, and the
    // same point is left in out as well as returned.
    EXPECT_TRUE(Near(out, Vector3(2.0f, 1.5f, 1.0f)));
}

TEST(SlgViewMathTest, InvertRigidMatrixUndoesTheTransformInPlaceToo)
{
    Matrix m;
    D3DXMatrixRotationYawPitchRoll(&m, 0.7f, -0.3f, 1.1f);
    // Row four holds the translation in this row-vector layout, so m is a rotation followed by a
    // move.
    m._41 = 10.0f;
    m._42 = -4.0f;
    m._43 = 25.0f;
    Matrix inverse;
    InvertRigidMatrix(inverse, m);
    Matrix product;
    // The product of a transform and its inverse must be the identity in every entry, translation
    // row included.
    D3DXMatrixMultiply(&product, &m, &inverse);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_NEAR(product.m[r][c], r == c ? 1.0f : 0.0f, kEps) << r << "," << c;

    Matrix same = m;
    // Output and input are the same matrix, so the result must not depend on entries it has
    // already overwritten.
    InvertRigidMatrix(same, same);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_NEAR(same.m[r][c], inverse.m[r][c], kEps);
}

} // namespace
