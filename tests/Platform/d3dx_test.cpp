/*
 * Checks the platform's D3DX maths layer and its texture-requirement helper under Google Test. The
 * first anonymous namespace compares colours, matrices, quaternions, vectors and planes against
 * hand-written products, formulas and traced points, using the small helpers at the top to build
 * common matrices and to compare element by element within a tolerance. The second namespace runs
 * a fixture that opens a window and a HAL device for each test and narrows what the device reports
 * through PlatformTesting hooks. TearDown puts those hooks back to the backend's defaults before
 * releasing the device, so each test starts from the same limits.
 */
#include "TestWindow.h"

#include "platform/platform.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Default absolute tolerance for near-comparisons; tests whose results come from long matrix
// chains or projections pass looser values such as 1e-4f or 1e-3f explicitly.
constexpr float kTol = 1e-5f;
constexpr float kHalfPi = D3DX_PI / 2.0f;

// Compares all sixteen elements and labels a failure with the 1-based _rc name, so a mismatch at
// m[1][2] reads "at _23", matching the member names. A tolerance of 0 turns EXPECT_NEAR into an
// exact test.
void ExpectMatrixNear(const D3DXMATRIX& actual, const D3DXMATRIX& expected, float tol = kTol,
                      const std::string& what = "")
{
    // EXPECT_NEAR does not stop the test, so every mismatching element is reported rather than
    // only the first.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tol) << what << " at _" << r + 1 << c + 1;
}

// Vector form of the same check: each of x, y and z is compared on its own and labelled with the
// caller's text.
void ExpectVecNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, float tol = kTol,
                   const std::string& what = "")
{
    EXPECT_NEAR(actual.x, expected.x, tol) << what << " x";
    EXPECT_NEAR(actual.y, expected.y, tol) << what << " y";
    EXPECT_NEAR(actual.z, expected.z, tol) << what << " z";
}

// The D3DX call fills m and returns a pointer to it; dereferencing returns the matrix by value, so
// the caller gets a copy after m goes out of scope.
D3DXMATRIX Identity()
{
    D3DXMATRIX m;
    return *D3DXMatrixIdentity(&m);
}

D3DXMATRIX Translation(float x, float y, float z)
{
    D3DXMATRIX m;
    return *D3DXMatrixTranslation(&m, x, y, z);
}

// Wraps the pointer-based D3DX call so tests can compare the matrices of quaternions inline.
D3DXMATRIX QuatMatrix(const D3DXQUATERNION& q)
{
    D3DXMATRIX m;
    return *D3DXMatrixRotationQuaternion(&m, &q);
}

// The axis is taken by value because the D3DX call needs its address; the call itself normalises
// the axis, as the tests with axis lengths 2, 4 and 5 rely on.
D3DXQUATERNION AxisQuat(D3DXVECTOR3 axis, float angle)
{
    D3DXQUATERNION q;
    return *D3DXQuaternionRotationAxis(&q, &axis, angle);
}

// Reference yaw-pitch-roll matrix built from single-axis rotations. With row vectors (v * M), z *
// x * y applies roll first, then pitch, then yaw, which is the order the test name claims.
D3DXMATRIX YawPitchRollByProduct(float yaw, float pitch, float roll)
{
    D3DXMATRIX z, x, y;
    D3DXMatrixRotationZ(&z, roll);
    D3DXMatrixRotationX(&x, pitch);
    D3DXMatrixRotationY(&y, yaw);
    return z * x * y;
}

// One yaw, pitch and roll triple, in radians.
struct Angles
{
    float yaw, pitch, roll;
};

// Single-axis quarter turns, mixed angles past a quarter turn, angles near pi, and tiny angles
// near zero, so each axis is checked alone and in combination.
const Angles kAngleTable[] = {
    {kHalfPi, 0.0f, 0.0f}, {0.0f, kHalfPi, 0.0f}, {0.0f, 0.0f, kHalfPi},  {0.3f, -1.1f, 2.0f},
    {-2.5f, 0.7f, -0.4f},  {3.0f, 3.0f, 3.0f},    {0.01f, 0.02f, -0.03f},
};

// A dense matrix with no special structure.
D3DXMATRIX Dense()
{
    // The constructor fills rows in order, so the thirteenth argument is _41, which the first test
    // reads back as 5. The tests invert this matrix, so its determinant must stay nonzero if the
    // values change.
    return D3DXMATRIX(2.0f, -1.0f, 0.5f, 0.25f, 1.0f, 3.0f, -2.0f, 0.0f, 0.0f, 1.5f, 4.0f, -1.0f, 5.0f, -3.0f,
                      2.0f, 1.0f);
}

TEST(D3DXTypes, ValueTypesAndMacros)
{
    // ARGB packs alpha into the top byte, then red, green and blue.
    EXPECT_EQ(D3DCOLOR_ARGB(0x12, 0x34, 0x56, 0x78), 0x12345678u);
    // RGBA takes alpha last but packs into the same ARGB layout, so both give one value.
    EXPECT_EQ(D3DCOLOR_RGBA(0x34, 0x56, 0x78, 0x12), 0x12345678u);
    EXPECT_EQ(D3DCOLOR_XRGB(1, 2, 3), 0xFF010203u);
    EXPECT_EQ(D3DCOLOR_ARGB(0x1FF, 0, 0, 0), 0xFF000000u); // each byte masked
    // Float components are scaled by 255 and truncated here: green 0.5 gives 127.5, stored as
    // 0x7F, unlike the rounding D3DXCOLOR does further down.
    EXPECT_EQ(D3DCOLOR_COLORVALUE(1.0f, 0.5f, 0.0f, 1.0f), 0xFFFF7F00u);
    // World matrices start at 256, and D3DTS_WORLDMATRIX(n) adds n: 3 gives 259.
    EXPECT_EQ(D3DTS_WORLD, 256);
    EXPECT_EQ(D3DTS_WORLDMATRIX(3), 259);
    EXPECT_EQ(D3DTS_VIEW, 2);
    EXPECT_EQ(D3DTS_PROJECTION, 3);
    EXPECT_EQ(D3DTS_TEXTURE7, 23);
    EXPECT_FLOAT_EQ(D3DXToRadian(180.0f), D3DX_PI);
    EXPECT_FLOAT_EQ(D3DXToDegree(D3DX_PI / 4.0f), 45.0f);

    D3DXMATRIX m = Dense();
    // Operator () is zero-based (row, column), so m(3, 0) is _41, the 5 from Dense.
    EXPECT_EQ(m(3, 0), 5.0f);
    m(1, 2) = 9.0f;
    EXPECT_EQ(m._23, 9.0f);
    // Storage is row-major: _23 is row 1, column 2, which is index 1 * 4 + 2 = 6 in the flat
    // array.
    EXPECT_EQ(static_cast<const float*>(m)[6], 9.0f);
    const float values[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // The array constructor is row-major too: _32 is index 2 * 4 + 1 = 9, which holds 10.
    EXPECT_EQ(D3DXMATRIX(values)._32, 10.0f);

    D3DXVECTOR3 v(1.0f, 2.0f, 3.0f);
    EXPECT_EQ(v * 2.0f, D3DXVECTOR3(2.0f, 4.0f, 6.0f));
    // 2v - v lands back on v exactly because every value involved is representable in float.
    EXPECT_EQ(2.0f * v - v, v);
    EXPECT_EQ(-v / 0.5f, D3DXVECTOR3(-2.0f, -4.0f, -6.0f));
    // D3DVECTOR is the plain base struct; converting down and back must lose nothing.
    D3DVECTOR plain = v;
    EXPECT_EQ(D3DXVECTOR3(plain), v);
}

TEST(D3DXTypes, MatrixOperatorsFollowTheFunctions)
{
    const D3DXMATRIX a = Dense();
    D3DXMATRIX b;
    D3DXMatrixRotationYawPitchRoll(&b, 0.4f, 0.2f, -0.9f);
    // A nonzero _41 gives b a translation row, so the product also exercises the fourth row and
    // column.
    b._41 = 3.0f;
    D3DXMATRIX product;
    D3DXMatrixMultiply(&product, &a, &b);
    // Exact equality: operator * must compute exactly what D3DXMatrixMultiply computes, in the
    // same order, not merely something close.
    EXPECT_EQ(a * b, product);
    D3DXMATRIX c = a;
    c *= b;
    EXPECT_EQ(c, product);
    // Dense's entries are small binary fractions, so doubling, halving and subtracting them stay
    // exact and EXPECT_EQ can be used.
    EXPECT_EQ((a + a) - a, a);
    EXPECT_EQ(a * 2.0f, a + a);
    EXPECT_EQ(2.0f * a, a + a);
    EXPECT_EQ((a * 4.0f) / 4.0f, a);
    EXPECT_EQ(-a + a, D3DXMATRIX(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_NE(a, b);
}

TEST(D3DXTypes, ColourConvertsToAndFromArgb)
{
    // Each byte divides by 255: alpha 0x80 becomes 128/255 and green 0x40 becomes 64/255.
    const D3DXCOLOR c(0x80FF4000u);
    EXPECT_FLOAT_EQ(c.a, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(c.r, 1.0f);
    EXPECT_FLOAT_EQ(c.g, 64.0f / 255.0f);
    EXPECT_FLOAT_EQ(c.b, 0.0f);
    // Converting back to DWORD must reproduce the original bits exactly.
    EXPECT_EQ((DWORD)c, 0x80FF4000u);
    // Out-of-range components clamp; in-range ones round to the nearest byte.
    EXPECT_EQ((DWORD)D3DXCOLOR(2.0f, -1.0f, 0.5f, 0.2f), 0x33FF0080u);
    // A NaN component becomes byte 0: red is NaN and comes out 00, while alpha 1.0 gives FF.
    EXPECT_EQ((DWORD)D3DXCOLOR(NAN, 0.0f, 0.0f, 1.0f), 0xFF000000u);

    D3DCOLORVALUE value = D3DXCOLOR(0.25f, 0.5f, 0.75f, 1.0f);
    EXPECT_EQ(value.b, 0.75f);
    // Colour arithmetic does not clamp: 0.75 * 2 = 1.5 and alpha 2.0 survive the multiply.
    EXPECT_EQ(D3DXCOLOR(value) * 2.0f, D3DXCOLOR(0.5f, 1.0f, 1.5f, 2.0f));

    const D3DXCOLOR red(1.0f, 0.0f, 0.0f, 1.0f), blue(0.0f, 0.0f, 1.0f, 0.0f);
    D3DXCOLOR out;
    // Lerp is red + 0.25 * (blue - red) on all four channels: r = 0.75, b = 0.25 and alpha 1 -
    // 0.25 = 0.75.
    EXPECT_EQ(*D3DXColorLerp(&out, &red, &blue, 0.25f), D3DXCOLOR(0.75f, 0.0f, 0.25f, 0.75f));
    const D3DXCOLOR grey(0.5f, 0.5f, 0.5f, 0.5f);
    // Modulate multiplies channel by channel, alpha included: 1 * 0.5 gives alpha 0.5.
    EXPECT_EQ(*D3DXColorModulate(&out, &red, &grey), D3DXCOLOR(0.5f, 0.0f, 0.0f, 0.5f));
    // Scale multiplies alpha as well as the colour channels.
    EXPECT_EQ(*D3DXColorScale(&out, &red, 0.5f), D3DXCOLOR(0.5f, 0.0f, 0.0f, 0.5f));
    // Negative replaces each colour channel with 1 - c but leaves alpha at 1.
    EXPECT_EQ(*D3DXColorNegative(&out, &red), D3DXCOLOR(0.0f, 1.0f, 1.0f, 1.0f));
    // Saturation 0 leaves only the luminance grey; for pure red that is red's weight, 0.2125, in
    // both r and g, and alpha is kept.
    D3DXColorAdjustSaturation(&out, &red, 0.0f);
    EXPECT_FLOAT_EQ(out.r, 0.2125f);
    EXPECT_FLOAT_EQ(out.g, 0.2125f);
    EXPECT_FLOAT_EQ(out.a, 1.0f);
    // Contrast pivots on 0.5, so a colour whose channels are all 0.5 comes back unchanged whatever
    // the factor, 3 here.
    D3DXColorAdjustContrast(&out, &grey, 3.0f);
    EXPECT_EQ(out, grey);
}

// Quarter turns of the unit vectors through every way of building a rotation.
TEST(D3DXMatrix, RotationsTurnUnitVectorsByQuarterTurns)
{
    D3DXMATRIX rx, ry, rz, axisZ, axisY, axisDiagonal, fromQuat;
    D3DXMatrixRotationX(&rx, kHalfPi);
    D3DXMatrixRotationY(&ry, kHalfPi);
    D3DXMatrixRotationZ(&rz, kHalfPi);
    // Axis lengths of 5, 3 and 2 * sqrt(3) check that the rotation normalises its axis rather than
    // scaling by it.
    const D3DXVECTOR3 longZ(0.0f, 0.0f, 5.0f), longY(0.0f, 3.0f, 0.0f), diagonal(2.0f, 2.0f, 2.0f);
    D3DXMatrixRotationAxis(&axisZ, &longZ, kHalfPi);
    D3DXMatrixRotationAxis(&axisY, &longY, kHalfPi);
    // A third of a turn about (1, 1, 1) cycles the axes x to y to z, which the two diagonal cases
    // below trace.
    D3DXMatrixRotationAxis(&axisDiagonal, &diagonal, 2.0f * D3DX_PI / 3.0f);
    // The quaternion path also gets an unnormalised axis, of length 4.
    fromQuat = QuatMatrix(AxisQuat(D3DXVECTOR3(4.0f, 0.0f, 0.0f), kHalfPi));

    const D3DXVECTOR3 X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1);
    struct Case
    {
        const char* name;
        const D3DXMATRIX* m;
        D3DXVECTOR3 in, out;
    };
    // Each case names the matrix, the unit vector fed in and where a quarter turn should send it;
    // the X, Y and Z rows fix the direction of positive angles about each axis.
    const Case cases[] = {
        {"X: y to z", &rx, Y, Z},
        {"X: z to -y", &rx, Z, -Y},
        {"Y: z to x", &ry, Z, X},
        {"Y: x to -z", &ry, X, -Z},
        {"Z: x to y", &rz, X, Y},
        {"Z: y to -x", &rz, Y, -X},
        {"axis 5z", &axisZ, X, Y},
        {"axis 3y", &axisY, Z, X},
        {"axis diagonal", &axisDiagonal, X, Y},
        {"axis diagonal", &axisDiagonal, Y, Z},
        {"quaternion 4x", &fromQuat, Y, Z},
    };
    for (const Case& c : cases)
    {
        D3DXVECTOR3 out;
        // The direction form ignores the fourth row; for a pure rotation the point form below must
        // give the same vector.
        ExpectVecNear(*D3DXVec3TransformNormal(&out, &c.in, c.m), c.out, kTol, c.name);
        // With no translation the point form gives the same.
        ExpectVecNear(*D3DXVec3TransformCoord(&out, &c.in, c.m), c.out, kTol, c.name);
    }
}

TEST(D3DXMatrix, YawPitchRollIsRollThenPitchThenYaw)
{
    for (const Angles& a : kAngleTable)
    {
        D3DXMATRIX m;
        D3DXMatrixRotationYawPitchRoll(&m, a.yaw, a.pitch, a.roll);
        // Only yaw and pitch go into the failure label; the table row can be found from those two.
        ExpectMatrixNear(m, YawPitchRollByProduct(a.yaw, a.pitch, a.roll), kTol,
                         "yaw " + std::to_string(a.yaw) + " pitch " + std::to_string(a.pitch));
    }
    // Yaw turns the forward axis to the right; pitch tips it down.
    D3DXMATRIX m;
    D3DXVECTOR3 forward(0.0f, 0.0f, 1.0f), out;
    // A yaw quarter turn sends forward (+z) to +x, which is to the right in this left-handed
    // setup.
    D3DXMatrixRotationYawPitchRoll(&m, kHalfPi, 0.0f, 0.0f);
    ExpectVecNear(*D3DXVec3TransformNormal(&out, &forward, &m), D3DXVECTOR3(1.0f, 0.0f, 0.0f));
    D3DXMatrixRotationYawPitchRoll(&m, 0.0f, kHalfPi, 0.0f);
    ExpectVecNear(*D3DXVec3TransformNormal(&out, &forward, &m), D3DXVECTOR3(0.0f, -1.0f, 0.0f));
}

TEST(D3DXQuaternion, YawPitchRollGivesTheMatrixForm)
{
    for (const Angles& a : kAngleTable)
    {
        D3DXQUATERNION q;
        D3DXQuaternionRotationYawPitchRoll(&q, a.yaw, a.pitch, a.roll);
        // A quaternion built from angles must be unit length, or its matrix would also scale.
        EXPECT_NEAR(D3DXQuaternionLength(&q), 1.0f, kTol);
        D3DXMATRIX m;
        D3DXMatrixRotationYawPitchRoll(&m, a.yaw, a.pitch, a.roll);
        // Comparing matrices rather than quaternions accepts q or -q, which give the same
        // rotation.
        ExpectMatrixNear(QuatMatrix(q), m, kTol, "yaw " + std::to_string(a.yaw));
    }
}

TEST(D3DXQuaternion, MultiplyAppliesTheFirstRotationFirst)
{
    const D3DXQUATERNION q1 = AxisQuat(D3DXVECTOR3(1.0f, 2.0f, 3.0f), 0.7f);
    const D3DXQUATERNION q2 = AxisQuat(D3DXVECTOR3(-1.0f, 0.5f, 2.0f), 1.9f);
    D3DXQUATERNION q;
    // D3DXQuaternionMultiply(q1, q2) applies q1 first, so its matrix equals M1 * M2 with row
    // vectors.
    D3DXQuaternionMultiply(&q, &q1, &q2);
    ExpectMatrixNear(QuatMatrix(q), QuatMatrix(q1) * QuatMatrix(q2));
    // The operator must produce bit-for-bit the function's result.
    EXPECT_EQ(q1 * q2, q);

    // Quarter turn about z, then about x: x goes to y, then to z.
    const D3DXQUATERNION z = AxisQuat(D3DXVECTOR3(0, 0, 1), kHalfPi),
                         x = AxisQuat(D3DXVECTOR3(1, 0, 0), kHalfPi);
    // z * x applies the z turn first: x goes to y, and the x turn then sends y to z.
    const D3DXMATRIX m = QuatMatrix(z * x);
    D3DXVECTOR3 v(1.0f, 0.0f, 0.0f);
    // Input and output are the same vector here, which the transform must allow.
    ExpectVecNear(*D3DXVec3TransformNormal(&v, &v, &m), D3DXVECTOR3(0.0f, 0.0f, 1.0f));

    D3DXQUATERNION inverse, product;
    // Multiplying q1 by its inverse gives identity, whose w is 1 and whose length is 1.
    D3DXQuaternionInverse(&inverse, &q1);
    D3DXQuaternionMultiply(&product, &q1, &inverse);
    EXPECT_NEAR(product.w, 1.0f, kTol);
    EXPECT_NEAR(D3DXQuaternionLength(&product), 1.0f, kTol);
    // A zero quaternion has no inverse or direction; both calls return zero instead of dividing by
    // a zero length.
    const D3DXQUATERNION zero(0, 0, 0, 0);
    EXPECT_EQ(*D3DXQuaternionInverse(&inverse, &zero), zero);
    EXPECT_EQ(*D3DXQuaternionNormalize(&inverse, &zero), zero);
    // Normalising 3 * q1 divides the 3 back out and recovers the unit q1.
    const D3DXQUATERNION scaled = q1 * 3.0f;
    D3DXQuaternionNormalize(&product, &scaled);
    EXPECT_NEAR(product.x, q1.x, kTol);
    EXPECT_NEAR(product.w, q1.w, kTol);
}

TEST(D3DXQuaternion, FromMatrixRoundTripsInEveryBranch)
{
    // Half turns give a negative trace and pick the x, y or z branch.
    const D3DXQUATERNION cases[] = {
        AxisQuat(D3DXVECTOR3(1, 0, 0), D3DX_PI), AxisQuat(D3DXVECTOR3(0, 1, 0), D3DX_PI),
        AxisQuat(D3DXVECTOR3(0, 0, 1), D3DX_PI), AxisQuat(D3DXVECTOR3(1, 2, 3), 0.4f),
        AxisQuat(D3DXVECTOR3(-3, 1, 1), 2.9f),   AxisQuat(D3DXVECTOR3(1, -4, 2), -2.5f),
    };
    for (const D3DXQUATERNION& expected : cases)
    {
        // Round trip quaternion to matrix to quaternion; the matrices are compared because the
        // rebuilt quaternion may have the opposite sign.
        const D3DXMATRIX m = QuatMatrix(expected);
        D3DXQUATERNION q;
        D3DXQuaternionRotationMatrix(&q, &m);
        EXPECT_NEAR(D3DXQuaternionLength(&q), 1.0f, kTol);
        ExpectMatrixNear(QuatMatrix(q), m);
    }
}

TEST(D3DXQuaternion, AxisAngleAndIdentity)
{
    const D3DXQUATERNION q = AxisQuat(D3DXVECTOR3(0.0f, 2.0f, 0.0f), 1.2f);
    D3DXVECTOR3 axis;
    float angle = 0.0f;
    // The angle is 2 * acos(w) = 1.2, and the axis returned is the raw vector part, sin(0.6) times
    // the unit axis, not a unit vector.
    D3DXQuaternionToAxisAngle(&q, &axis, &angle);
    EXPECT_NEAR(angle, 1.2f, kTol);
    ExpectVecNear(axis, D3DXVECTOR3(0.0f, sinf(0.6f), 0.0f)); // not normalised
    // A w rounded just past 1 still gives an angle.
    const D3DXQUATERNION past(0.0f, 0.0f, 0.0f, 1.0000001f);
    // A null axis pointer is accepted, and w just above 1 gives exactly 0 rather than the NaN acos
    // would give outside [-1, 1].
    D3DXQuaternionToAxisAngle(&past, nullptr, &angle);
    EXPECT_EQ(angle, 0.0f);

    D3DXQUATERNION id;
    D3DXQuaternionIdentity(&id);
    EXPECT_TRUE(D3DXQuaternionIsIdentity(&id));
    // Tolerance 0: the identity quaternion must give the identity matrix exactly.
    ExpectMatrixNear(QuatMatrix(id), Identity(), 0.0f);
    D3DXQUATERNION c;
    // The conjugate negates only the vector part and keeps w.
    EXPECT_EQ(*D3DXQuaternionConjugate(&c, &q), D3DXQUATERNION(-q.x, -q.y, -q.z, q.w));
}

TEST(D3DXQuaternion, SlerpFollowsTheShorterArc)
{
    const D3DXVECTOR3 z(0.0f, 0.0f, 1.0f);
    D3DXQUATERNION start, out;
    D3DXQuaternionIdentity(&start);
    const D3DXQUATERNION end = AxisQuat(z, kHalfPi);
    const D3DXQUATERNION half = AxisQuat(z, kHalfPi / 2.0f);

    // Halfway from identity to a quarter turn is an eighth turn, the quaternion held in half.
    D3DXQuaternionSlerp(&out, &start, &end, 0.5f);
    EXPECT_NEAR(out.z, half.z, kTol);
    EXPECT_NEAR(out.w, half.w, kTol);
    EXPECT_NEAR(D3DXQuaternionLength(&out), 1.0f, kTol);
    // At t = 0 the result must equal the start exactly, not merely nearly.
    EXPECT_EQ(*D3DXQuaternionSlerp(&out, &start, &end, 0.0f), start);
    D3DXQuaternionSlerp(&out, &start, &end, 1.0f);
    EXPECT_NEAR(out.z, end.z, kTol);
    EXPECT_NEAR(out.w, end.w, kTol);
    // A quarter of the way is an eighth of a turn's half: 22.5 degrees.
    D3DXQuaternionSlerp(&out, &start, &end, 0.25f);
    ExpectMatrixNear(QuatMatrix(out), QuatMatrix(AxisQuat(z, kHalfPi / 4.0f)));

    // -end is the same rotation: the result is still the 45-degree turn, not a long way round.
    const D3DXQUATERNION negated = -end;
    D3DXQuaternionSlerp(&out, &start, &negated, 0.5f);
    ExpectMatrixNear(QuatMatrix(out), QuatMatrix(half));

    // Nearly equal inputs interpolate without dividing by a vanishing sine.
    const D3DXQUATERNION near = AxisQuat(z, 1e-4f);
    D3DXQuaternionSlerp(&out, &start, &near, 0.5f);
    EXPECT_TRUE(std::isfinite(out.w));
    // For tiny angles sine is nearly linear, so the halfway z, sin(2.5e-5), is close to half of
    // near.z, sin(5e-5), within 1e-7.
    EXPECT_NEAR(out.z, near.z / 2.0f, 1e-7f);
}

TEST(D3DXMatrix, TransformationIsTheProductOfItsParts)
{
    // sc is the scaling centre, s the scale, rc the rotation centre and t the final translation.
    const D3DXVECTOR3 sc(1.0f, 2.0f, 3.0f), s(2.0f, 0.5f, 3.0f), rc(-4.0f, 1.0f, 0.5f), t(7.0f, -8.0f, 9.0f);
    // sr rotates the axes along which scaling happens; r is the main rotation about rc.
    const D3DXQUATERNION sr = AxisQuat(D3DXVECTOR3(1, 1, 0), 0.6f), r = AxisQuat(D3DXVECTOR3(0, 1, 2), -1.3f);
    D3DXMATRIX msr = QuatMatrix(sr), msrInv, ms, mr = QuatMatrix(r);
    D3DXMatrixInverse(&msrInv, nullptr, &msr);
    D3DXMatrixScaling(&ms, s.x, s.y, s.z);
    // Reference order: move the scaling centre to the origin, undo sr, scale, redo sr, move back;
    // then rotate by r about rc; then translate by t.
    const D3DXMATRIX expected = Translation(-sc.x, -sc.y, -sc.z) * msrInv * ms * msr *
                                Translation(sc.x, sc.y, sc.z) * Translation(-rc.x, -rc.y, -rc.z) * mr *
                                Translation(rc.x, rc.y, rc.z) * Translation(t.x, t.y, t.z);
    D3DXMATRIX m;
    D3DXMatrixTransformation(&m, &sc, &sr, &s, &rc, &r, &t);
    // Nine multiplied matrices collect rounding, hence the looser 1e-4 tolerance.
    ExpectMatrixNear(m, expected, 1e-4f);

    // Every part may be null, and all null gives the identity exactly.
    D3DXMatrixTransformation(&m, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ExpectMatrixNear(m, Identity(), 0.0f);

    // Scaling about a centre keeps the centre in place.
    const D3DXVECTOR3 centre(100.0f, 50.0f, 0.0f), twice(2.0f, 2.0f, 1.0f);
    // Doubling x and y about (100, 50): the point (110, 60) sits (10, 10) from the centre, becomes
    // (20, 20) away, so lands at (120, 70).
    D3DXMatrixTransformation(&m, &centre, nullptr, &twice, nullptr, nullptr, nullptr);
    D3DXVECTOR3 p(110.0f, 60.0f, 0.0f);
    ExpectVecNear(*D3DXVec3TransformCoord(&p, &p, &m), D3DXVECTOR3(120.0f, 70.0f, 0.0f));
    ExpectVecNear(*D3DXVec3TransformCoord(&p, &centre, &m), centre);
    // Rotating about a centre: a quarter turn about z around (10, 0, 0).
    const D3DXVECTOR3 pivot(10.0f, 0.0f, 0.0f);
    const D3DXQUATERNION quarter = AxisQuat(D3DXVECTOR3(0, 0, 1), kHalfPi);
    // Around the pivot (10, 0, 0), the point (11, 0, 0) is offset (1, 0, 0); a quarter turn about
    // z makes that (0, 1, 0), giving (10, 1, 0).
    D3DXMatrixTransformation(&m, nullptr, nullptr, nullptr, &pivot, &quarter, nullptr);
    p = D3DXVECTOR3(11.0f, 0.0f, 0.0f);
    ExpectVecNear(*D3DXVec3TransformCoord(&p, &p, &m), D3DXVECTOR3(10.0f, 1.0f, 0.0f));

    // The affine form has one uniform scale and no scaling centre or scaling rotation; it scales
    // by 3, rotates about rc, then translates.
    D3DXMatrixAffineTransformation(&m, 3.0f, &rc, &r, &t);
    D3DXMATRIX uniform;
    D3DXMatrixScaling(&uniform, 3.0f, 3.0f, 3.0f);
    ExpectMatrixNear(m,
                     uniform * Translation(-rc.x, -rc.y, -rc.z) * mr * Translation(rc.x, rc.y, rc.z) *
                         Translation(t.x, t.y, t.z),
                     1e-4f);
}

TEST(D3DXMatrix, InverseUndoesTheMatrixAndRefusesSingularOnes)
{
    D3DXMATRIX rigid, perspective;
    D3DXMatrixRotationYawPitchRoll(&rigid, 0.5f, -0.3f, 1.1f);
    D3DXMATRIX scale;
    D3DXMatrixScaling(&scale, 2.0f, 0.5f, 4.0f);
    // Scale, then rotate, then translate. The determinant is 2 * 0.5 * 4 = 4, because the rotation
    // and the translation each have determinant 1.
    rigid = scale * rigid * Translation(10.0f, -20.0f, 30.0f);
    D3DXMatrixPerspectiveFovLH(&perspective, D3DX_PI / 3.0f, 1.5f, 0.5f, 500.0f);
    const D3DXMATRIX cases[] = {rigid, perspective, Dense()};
    for (const D3DXMATRIX& m : cases)
    {
        D3DXMATRIX inverse;
        float det = 0.0f;
        // On success the call returns the output pointer.
        ASSERT_EQ(D3DXMatrixInverse(&inverse, &det, &m), &inverse);
        // The determinant reported through the second argument must match D3DXMatrixDeterminant.
        EXPECT_FLOAT_EQ(det, D3DXMatrixDeterminant(&m));
        // Checked on both sides, since an inverse must cancel from either side.
        ExpectMatrixNear(inverse * m, Identity(), 1e-4f);
        ExpectMatrixNear(m * inverse, Identity(), 1e-4f);
    }
    EXPECT_FLOAT_EQ(D3DXMatrixDeterminant(&scale), 4.0f);
    EXPECT_FLOAT_EQ(D3DXMatrixDeterminant(&rigid), 4.0f);

    // A zero y scale and a repeated row (row 2 copied from row 0) both give determinant 0.
    D3DXMATRIX flat, twoEqualRows = Dense();
    D3DXMatrixScaling(&flat, 1.0f, 0.0f, 1.0f);
    for (int c = 0; c < 4; ++c)
        twoEqualRows.m[2][c] = twoEqualRows.m[0][c];
    for (const D3DXMATRIX& singular : {flat, twoEqualRows})
    {
        D3DXMATRIX out = Dense();
        float det = 1.0f;
        // A singular input returns null and reports a determinant of 0, and out is left as it was.
        EXPECT_EQ(D3DXMatrixInverse(&out, &det, &singular), nullptr);
        EXPECT_EQ(det, 0.0f);
        EXPECT_EQ(out, Dense()); // untouched
        // A null determinant pointer is accepted on the failure path too.
        EXPECT_EQ(D3DXMatrixInverse(&out, nullptr, &singular), nullptr);
    }
}

TEST(D3DXMatrix, ProjectionsFollowTheirFormulas)
{
    const float fovy = D3DX_PI / 4.0f, aspect = 4.0f / 3.0f, zn = 1.0f, zf = 1000.0f;
    D3DXMATRIX m;
    D3DXMatrixPerspectiveFovLH(&m, fovy, aspect, zn, zf);
    // c is the cotangent of half the vertical field of view: the y scale.
    const float c = cosf(fovy / 2.0f) / sinf(fovy / 2.0f);
    D3DXMATRIX expected(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    expected._11 = c / aspect;
    expected._22 = c;
    expected._33 = zf / (zf - zn);
    expected._34 = 1.0f;
    // Depth maps z to (z * zf - zn * zf) / (zf - zn) over w = z: at z = zn the top is 0, and at z
    // = zf it is zf, so the depth after division is 1.
    expected._43 = -zn * zf / (zf - zn);
    ExpectMatrixNear(m, expected);

    // Near and far planes land on depth 0 and 1, in front (+z) for left-handed and behind for right-handed.
    struct Case
    {
        const char* name;
        D3DXMATRIX m;
        float nearZ, farZ;
    };
    // Each case stores a copy of m, so m can be reused for the next projection.
    std::vector<Case> cases;
    cases.push_back({"FovLH", m, zn, zf});
    D3DXMatrixPerspectiveFovRH(&m, fovy, aspect, zn, zf);
    // Right-handed projections look down -z, so near and far lie at -zn and -zf.
    cases.push_back({"FovRH", m, -zn, -zf});
    D3DXMatrixPerspectiveLH(&m, 4.0f, 3.0f, zn, zf);
    cases.push_back({"LH", m, zn, zf});
    D3DXMatrixPerspectiveRH(&m, 4.0f, 3.0f, zn, zf);
    cases.push_back({"RH", m, -zn, -zf});
    D3DXMatrixPerspectiveOffCenterLH(&m, -2.0f, 2.0f, -1.5f, 1.5f, zn, zf);
    cases.push_back({"OffCenterLH", m, zn, zf});
    D3DXMatrixPerspectiveOffCenterRH(&m, -2.0f, 2.0f, -1.5f, 1.5f, zn, zf);
    cases.push_back({"OffCenterRH", m, -zn, -zf});
    D3DXMatrixOrthoLH(&m, 4.0f, 3.0f, zn, zf);
    cases.push_back({"OrthoLH", m, zn, zf});
    D3DXMatrixOrthoRH(&m, 4.0f, 3.0f, zn, zf);
    cases.push_back({"OrthoRH", m, -zn, -zf});
    D3DXMatrixOrthoOffCenterLH(&m, -2.0f, 2.0f, -1.5f, 1.5f, zn, zf);
    cases.push_back({"OrthoOffCenterLH", m, zn, zf});
    D3DXMatrixOrthoOffCenterRH(&m, -2.0f, 2.0f, -1.5f, 1.5f, zn, zf);
    cases.push_back({"OrthoOffCenterRH", m, -zn, -zf});
    for (const Case& c : cases)
    {
        // TransformCoord divides by w, so these are depths after the perspective divide.
        D3DXVECTOR3 nearPoint(0.0f, 0.0f, c.nearZ), farPoint(0.0f, 0.0f, c.farZ);
        EXPECT_NEAR(D3DXVec3TransformCoord(&nearPoint, &nearPoint, &c.m)->z, 0.0f, kTol) << c.name;
        EXPECT_NEAR(D3DXVec3TransformCoord(&farPoint, &farPoint, &c.m)->z, 1.0f, kTol) << c.name;
    }
    // The off-centre forms put the rectangle's corners on the clip square's corners.
    D3DXMatrixOrthoOffCenterLH(&m, 10.0f, 30.0f, 5.0f, 25.0f, 0.0f, 1.0f);
    // With left 10, right 30, bottom 5 and top 25, the bottom-right corner x = 30, y = 5 maps to
    // (1, -1), and z = 0.5 lies halfway between planes 0 and 1.
    D3DXVECTOR3 corner(30.0f, 5.0f, 0.5f);
    ExpectVecNear(*D3DXVec3TransformCoord(&corner, &corner, &m), D3DXVECTOR3(1.0f, -1.0f, 0.5f));
    D3DXMatrixPerspectiveOffCenterLH(&m, 10.0f, 30.0f, 5.0f, 25.0f, 2.0f, 10.0f);
    // The top-left corner on the near plane z = 2 maps to (-1, 1) at depth 0.
    corner = D3DXVECTOR3(10.0f, 25.0f, 2.0f);
    ExpectVecNear(*D3DXVec3TransformCoord(&corner, &corner, &m), D3DXVECTOR3(-1.0f, 1.0f, 0.0f));
}

TEST(D3DXMatrix, LookAtPutsTheEyeAtTheOriginFacingZ)
{
    D3DXMATRIX m;
    const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
    D3DXVECTOR3 eye(0.0f, 0.0f, -5.0f), at(0.0f, 0.0f, 0.0f);
    D3DXMatrixLookAtLH(&m, &eye, &at, &up);
    // With the eye at z = -5 looking at the origin, the view is only a shift of +5 along z.
    ExpectMatrixNear(m, Translation(0.0f, 0.0f, 5.0f));

    // An oblique camera, written out: z = normalise(at - eye), x = normalise(up x z), y = z x x.
    eye = D3DXVECTOR3(3.0f, 4.0f, -6.0f);
    at = D3DXVECTOR3(-1.0f, 0.5f, 2.0f);
    D3DXMatrixLookAtLH(&m, &eye, &at, &up);
    // The camera basis rebuilt by hand: z is the forward direction, x the right, y the true up.
    D3DXVECTOR3 z = at - eye;
    z /= sqrtf(z.x * z.x + z.y * z.y + z.z * z.z);
    D3DXVECTOR3 x(up.y * z.z - up.z * z.y, up.z * z.x - up.x * z.z, up.x * z.y - up.y * z.x);
    x /= sqrtf(x.x * x.x + x.y * x.y + x.z * x.z);
    const D3DXVECTOR3 y(z.y * x.z - z.z * x.y, z.z * x.x - z.x * x.z, z.x * x.y - z.y * x.x);
    auto dot = [](const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    // The basis vectors go in the columns, and the last row moves the eye to the origin in camera
    // space.
    ExpectMatrixNear(m, D3DXMATRIX(x.x, y.x, z.x, 0, x.y, y.y, z.y, 0, x.z, y.z, z.z, 0, -dot(x, eye),
                                   -dot(y, eye), -dot(z, eye), 1));
    D3DXVECTOR3 v;
    ExpectVecNear(*D3DXVec3TransformCoord(&v, &eye, &m), D3DXVECTOR3(0.0f, 0.0f, 0.0f), 1e-5f);
    // v is reused: at - eye is assigned into it and its length taken in one expression.
    const float distance = D3DXVec3Length(&(v = at - eye));
    ExpectVecNear(*D3DXVec3TransformCoord(&v, &at, &m), D3DXVECTOR3(0.0f, 0.0f, distance), 1e-5f);
    // up need not be perpendicular to forward, but after the view transform it must still point up
    // (+y).
    EXPECT_GT(D3DXVec3TransformNormal(&v, &up, &m)->y, 0.0f);

    // The right-handed view puts the target on -z at the same distance.
    D3DXMatrixLookAtRH(&m, &eye, &at, &up);
    ExpectVecNear(*D3DXVec3TransformCoord(&v, &at, &m), D3DXVECTOR3(0.0f, 0.0f, -distance), 1e-5f);
}

TEST(D3DXVector, ProjectMapsAKnownPointOntoTheViewport)
{
    // Viewport at X 10, Y 20, 640 by 480, depth range 0 to 1.
    const D3DVIEWPORT8 viewport = {10, 20, 640, 480, 0.0f, 1.0f};
    D3DXMATRIX projection, view;
    D3DXMatrixPerspectiveFovLH(&projection, kHalfPi, 4.0f / 3.0f, 1.0f, 100.0f);
    const D3DXVECTOR3 eye(0.0f, 0.0f, -10.0f), at(0.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    const D3DXMATRIX world = Translation(10.0f, 0.0f, 0.0f);
    // Depth is (zf / (zf - zn)) * (z - zn) / z with zn = 1, zf = 100 and view depth z = 10.
    const float depth = (100.0f / 99.0f) * (10.0f - 1.0f) / 10.0f; // view depth 10

    struct Case
    {
        D3DXVECTOR3 point;
        const D3DXMATRIX* world;
        D3DXVECTOR3 screen;
    };
    // The origin lands at the viewport centre, 10 + 320 and 20 + 240. In the third case view (-10,
    // -5, 10) gives clip x = -10 * 0.75 / 10 = -0.75 and y = -0.5, so screen x = 10 + 640 * 0.25 /
    // 2 and y = 20 + 480 * (1 + 0.5) / 2.
    const Case cases[] = {
        {D3DXVECTOR3(0, 0, 0), nullptr, D3DXVECTOR3(330.0f, 260.0f, depth)},
        // View (10, 10, 10): clip x = 10 * 0.75 / 10, y = 10 / 10; the top edge of the viewport.
        {D3DXVECTOR3(0, 10, 0), &world, D3DXVECTOR3(10.0f + 640.0f * 1.75f / 2.0f, 20.0f, depth)},
        {D3DXVECTOR3(-10, -5, 0), nullptr,
         D3DXVECTOR3(10.0f + 640.0f * 0.25f / 2.0f, 20.0f + 480.0f * 0.75f, depth)},
    };
    for (const Case& c : cases)
    {
        D3DXVECTOR3 out;
        // A null world matrix counts as identity.
        ExpectVecNear(*D3DXVec3Project(&out, &c.point, &viewport, &projection, &view, c.world), c.screen,
                      1e-3f);
        D3DXVECTOR3 back;
        // Unproject must undo Project and bring back the original point.
        ASSERT_NE(D3DXVec3Unproject(&back, &out, &viewport, &projection, &view, c.world), nullptr);
        ExpectVecNear(back, c.point, 1e-3f);
    }

    // The depth range of the viewport scales z; no viewport leaves clip coordinates.
    const D3DVIEWPORT8 upperHalf = {0, 0, 640, 480, 0.5f, 1.0f};
    D3DXVECTOR3 out;
    // With depth range 0.5 to 1, z becomes 0.5 + depth * (1 - 0.5).
    EXPECT_NEAR(D3DXVec3Project(&out, &at, &upperHalf, &projection, &view, nullptr)->z, 0.5f + depth / 2.0f,
                kTol);
    // The centre of the clip square is (0, 0), so the target projects to (0, 0, depth).
    ExpectVecNear(*D3DXVec3Project(&out, &at, nullptr, &projection, &view, nullptr),
                  D3DXVECTOR3(0, 0, depth));

    const D3DXMATRIX zero(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    out = D3DXVECTOR3(7.0f, 7.0f, 7.0f);
    // A zero projection cannot be inverted, so unproject returns null.
    EXPECT_EQ(D3DXVec3Unproject(&out, &at, &viewport, &zero, nullptr, nullptr), nullptr);
    const D3DVIEWPORT8 empty = {0, 0, 0, 480, 0.0f, 1.0f};
    // A zero-width viewport also fails, and out keeps its 7s through both failed calls.
    EXPECT_EQ(D3DXVec3Unproject(&out, &at, &empty, &projection, &view, nullptr), nullptr);
    EXPECT_EQ(out, D3DXVECTOR3(7.0f, 7.0f, 7.0f));
}

TEST(D3DXVector, BasicOperations)
{
    const D3DXVECTOR3 a(1.0f, 2.0f, 3.0f), b(-4.0f, 5.0f, 0.5f);
    D3DXVECTOR3 v;
    // Dot is -4 + 10 + 1.5 = 7.5, and the squared length of a is 1 + 4 + 9 = 14.
    EXPECT_FLOAT_EQ(D3DXVec3Dot(&a, &b), 7.5f);
    EXPECT_FLOAT_EQ(D3DXVec3LengthSq(&a), 14.0f);
    EXPECT_EQ(*D3DXVec3Cross(&v, &a, &b), D3DXVECTOR3(2.0f * 0.5f - 15.0f, -12.0f - 0.5f, 5.0f + 8.0f));
    EXPECT_EQ(*D3DXVec3Minimize(&v, &a, &b), D3DXVECTOR3(-4.0f, 2.0f, 0.5f));
    EXPECT_EQ(*D3DXVec3Maximize(&v, &a, &b), D3DXVECTOR3(1.0f, 5.0f, 3.0f));
    EXPECT_EQ(*D3DXVec3Lerp(&v, &a, &b, 0.5f), D3DXVECTOR3(-1.5f, 3.5f, 1.75f));
    const D3DXVECTOR3 zero(0.0f, 0.0f, 0.0f);
    // A zero vector has no direction; normalising it gives zero instead of NaN.
    EXPECT_EQ(*D3DXVec3Normalize(&v, &zero), zero);
    EXPECT_NEAR(D3DXVec3Length(D3DXVec3Normalize(&v, &b)), 1.0f, kTol);

    const D3DXMATRIX t = Translation(1.0f, 2.0f, 3.0f);
    D3DXVECTOR4 v4;
    // The 4D result keeps w = 1 from the point form: a + (1, 2, 3) = (2, 4, 6).
    D3DXVec3Transform(&v4, &a, &t);
    EXPECT_EQ(v4, D3DXVECTOR4(2.0f, 4.0f, 6.0f, 1.0f));
    EXPECT_EQ(*D3DXVec3TransformNormal(&v, &a, &t), a); // directions ignore the translation

    const D3DXVECTOR2 p(3.0f, 4.0f), q(-1.0f, 2.0f);
    D3DXVECTOR2 v2;
    EXPECT_FLOAT_EQ(D3DXVec2Length(&p), 5.0f);
    // The 2D CCW value is the z of the cross product: 3 * 2 - 4 * (-1) = 10.
    EXPECT_FLOAT_EQ(D3DXVec2CCW(&p, &q), 10.0f);
    // 2D points take the translation row, (3, 4) + (1, 2) = (4, 6); directions below ignore it.
    EXPECT_EQ(*D3DXVec2TransformCoord(&v2, &p, &t), D3DXVECTOR2(4.0f, 6.0f));
    EXPECT_EQ(*D3DXVec2TransformNormal(&v2, &p, &t), p);
    EXPECT_NEAR(D3DXVec2Length(D3DXVec2Normalize(&v2, &p)), 1.0f, kTol);

    // The 4D cross product is perpendicular to all three inputs.
    const D3DXVECTOR4 e(1, 2, 3, 4), f(-2, 0, 1, 5), g(0.5f, -1, 2, -3);
    D3DXVec4Cross(&v4, &e, &f, &g);
    EXPECT_NEAR(D3DXVec4Dot(&v4, &e), 0.0f, 1e-4f);
    EXPECT_NEAR(D3DXVec4Dot(&v4, &f), 0.0f, 1e-4f);
    EXPECT_NEAR(D3DXVec4Dot(&v4, &g), 0.0f, 1e-4f);
    EXPECT_GT(D3DXVec4Length(&v4), 1.0f);
    const D3DXVECTOR4 ex(1, 0, 0, 0), ey(0, 1, 0, 0), ez(0, 0, 1, 0);
    // The sign convention: the cross of the x, y and z unit vectors is -w.
    EXPECT_EQ(*D3DXVec4Cross(&v4, &ex, &ey, &ez), D3DXVECTOR4(0, 0, 0, -1));
}

TEST(D3DXPlane, FromPointsFacesTheSideWhereTheyRunClockwise)
{
    // Seen from -z (a left-handed camera at the origin looking along +z), up then right is clockwise.
    const D3DXVECTOR3 o(0, 0, 0), upward(0, 1, 0), right(1, 0, 0);
    D3DXPLANE p;
    // Points taken in the order origin, up, right give the normal -z; reversing the order flips it
    // to +z.
    D3DXPlaneFromPoints(&p, &o, &upward, &right);
    EXPECT_EQ(p, D3DXPLANE(0.0f, 0.0f, -1.0f, 0.0f));
    D3DXPlaneFromPoints(&p, &o, &right, &upward);
    EXPECT_EQ(p, D3DXPLANE(0.0f, 0.0f, 1.0f, 0.0f));

    // The left side of a view frustum: its normal points out, towards -x, and is normalised.
    const float w = 4.0f, h = 3.0f, far = 10.0f;
    const D3DXVECTOR3 bottomLeft(-w, -h, far), topLeft(-w, h, far);
    // The normal leans towards -x and -z, its y part is exactly 0, and it has unit length.
    D3DXPlaneFromPoints(&p, &o, &bottomLeft, &topLeft);
    EXPECT_LT(p.a, 0.0f);
    EXPECT_EQ(p.b, 0.0f);
    EXPECT_LT(p.c, 0.0f);
    EXPECT_NEAR(p.a * p.a + p.b * p.b + p.c * p.c, 1.0f, kTol);
    const D3DXVECTOR3 inside(0.0f, 0.0f, 5.0f), outside(-10.0f, 0.0f, 5.0f);
    // Points inside the frustum give a negative distance, and points outside a positive one.
    EXPECT_LT(D3DXPlaneDotCoord(&p, &inside), 0.0f);
    EXPECT_GT(D3DXPlaneDotCoord(&p, &outside), 0.0f);

    const D3DXVECTOR3 a(0, 0, 5), b(0, 1, 5), c(1, 0, 5);
    D3DXPlaneFromPoints(&p, &a, &b, &c);
    // Plane z = 5 with normal -z: d = 5, so the origin is at distance 5 on the positive side.
    EXPECT_EQ(p, D3DXPLANE(0.0f, 0.0f, -1.0f, 5.0f));
    EXPECT_FLOAT_EQ(D3DXPlaneDotCoord(&p, &o), 5.0f);
}

TEST(D3DXPlane, PointNormalNormaliseAndIntersect)
{
    const D3DXVECTOR3 point(0.0f, 0.0f, 5.0f), normal(0.0f, 0.0f, 2.0f);
    D3DXPLANE p;
    // d = -dot(point, normal) = -(5 * 2) = -10; the normal is not normalised here.
    EXPECT_EQ(*D3DXPlaneFromPointNormal(&p, &point, &normal), D3DXPLANE(0.0f, 0.0f, 2.0f, -10.0f));
    // Normalising divides all four values by the normal's length 2, in place.
    EXPECT_EQ(*D3DXPlaneNormalize(&p, &p), D3DXPLANE(0.0f, 0.0f, 1.0f, -5.0f));
    const D3DXVECTOR4 h(1.0f, 1.0f, 5.0f, 2.0f);
    // The 4D dot is 5 * 1 + 2 * (-5) = -5, with w times d.
    EXPECT_FLOAT_EQ(D3DXPlaneDot(&p, &h), -5.0f);

    // The line, not the segment: the crossing lies beyond the second point.
    const D3DXVECTOR3 from(1.0f, 1.0f, 0.0f), to(1.0f, 1.0f, 1.0f), along(2.0f, 1.0f, 0.0f);
    D3DXVECTOR3 hit(9.0f, 9.0f, 9.0f);
    // The line from z = 0 through z = 1 meets z = 5 at (1, 1, 5), beyond the second point.
    ASSERT_EQ(D3DXPlaneIntersectLine(&hit, &p, &from, &to), &hit);
    EXPECT_EQ(hit, D3DXVECTOR3(1.0f, 1.0f, 5.0f));
    hit = D3DXVECTOR3(9.0f, 9.0f, 9.0f);
    // along stays at z = 0, parallel to the plane, so there is no crossing: null comes back and
    // hit is untouched.
    EXPECT_EQ(D3DXPlaneIntersectLine(&hit, &p, &from, &along), nullptr);
    EXPECT_EQ(hit, D3DXVECTOR3(9.0f, 9.0f, 9.0f));

    const D3DXPLANE flat(0, 0, 0, 3);
    // A zero normal cannot be scaled to unit length; the whole plane becomes zero.
    EXPECT_EQ(*D3DXPlaneNormalize(&p, &flat), D3DXPLANE(0, 0, 0, 0));

    // Moving the plane z = 5 up by 2 with the inverse transpose of the translation.
    D3DXMATRIX inverse, inverseTranspose;
    const D3DXMATRIX move = Translation(0.0f, 0.0f, 2.0f);
    D3DXMatrixInverse(&inverse, nullptr, &move);
    D3DXMatrixTranspose(&inverseTranspose, &inverse);
    const D3DXPLANE z5(0.0f, 0.0f, 1.0f, -5.0f);
    // Planes transform by the inverse transpose; the translation by +2 changes d from -5 to -7,
    // the plane z = 7.
    EXPECT_EQ(*D3DXPlaneTransform(&p, &z5, &inverseTranspose), D3DXPLANE(0.0f, 0.0f, 1.0f, -7.0f));
}

TEST(D3DXMatrix, ShadowAndReflectPutPointsWhereTheyBelong)
{
    const D3DXPLANE ground(0.0f, 2.0f, 0.0f, 0.0f); // y = 0, normal not unit
    D3DXMATRIX m;
    D3DXVECTOR3 v;
    // A point light at (0, 10, 0) casts (1, 5, 0) onto (2, 0, 0).
    const D3DXVECTOR4 lamp(0.0f, 10.0f, 0.0f, 1.0f);
    // The line from the light (0, 10, 0) through (1, 5, 0) drops 5 for each 1 of x, so it reaches
    // y = 0 at x = 2. These expected points hold with the ground normal of length 2.
    D3DXMatrixShadow(&m, &lamp, &ground);
    const D3DXVECTOR3 p(1.0f, 5.0f, 0.0f);
    ExpectVecNear(*D3DXVec3TransformCoord(&v, &p, &m), D3DXVECTOR3(2.0f, 0.0f, 0.0f));
    // Light straight from above casts every point straight down.
    const D3DXVECTOR4 sun(0.0f, 1.0f, 0.0f, 0.0f);
    D3DXMatrixShadow(&m, &sun, &ground);
    const D3DXVECTOR3 q(3.0f, 4.0f, 5.0f);
    ExpectVecNear(*D3DXVec3TransformCoord(&v, &q, &m), D3DXVECTOR3(3.0f, 0.0f, 5.0f));

    const D3DXPLANE mirror(0.0f, 1.0f, 0.0f, -1.0f); // y = 1
    // Reflecting in y = 1 sends y = 3 to 1 - 2 = -1 and leaves x and z alone.
    D3DXMatrixReflect(&m, &mirror);
    const D3DXVECTOR3 r(2.0f, 3.0f, 4.0f);
    ExpectVecNear(*D3DXVec3TransformCoord(&v, &r, &m), D3DXVECTOR3(2.0f, -1.0f, 4.0f));
}

TEST(D3DXMatrix, TransposeAndMultiplyTranspose)
{
    const D3DXMATRIX a = Dense();
    D3DXMATRIX t, b;
    D3DXMatrixTranspose(&t, &a);
    EXPECT_EQ(t._12, a._21);
    EXPECT_EQ(t._41, a._14);
    D3DXMatrixRotationX(&b, 0.3f);
    D3DXMATRIX product = a * b, expected;
    D3DXMatrixTranspose(&expected, &product);
    // The fused call must equal the transposed product exactly.
    EXPECT_EQ(*D3DXMatrixMultiplyTranspose(&t, &a, &b), expected);
    EXPECT_TRUE(D3DXMatrixIsIdentity(&(t = Identity())));
    // The identity check is exact: even 1e-7 off the diagonal fails it.
    t._34 = 1e-7f;
    EXPECT_FALSE(D3DXMatrixIsIdentity(&t));
}

// Every function may write over one of its inputs.
TEST(D3DXAliasing, OutputMayBeAnInput)
{
    const D3DXMATRIX a = Dense();
    D3DXMATRIX b;
    D3DXMatrixRotationYawPitchRoll(&b, 0.3f, 0.6f, -0.2f);
    // A translation row makes the point forms and inverse exercise the fourth row.
    b._42 = 4.0f;
    const D3DXMATRIX ab = a * b;

    D3DXMATRIX m = a;
    // The output is the first input, so the call must not overwrite a it still has to read.
    EXPECT_EQ(*D3DXMatrixMultiply(&m, &m, &b), ab);
    m = b;
    EXPECT_EQ(*D3DXMatrixMultiply(&m, &a, &m), ab);
    m = a;
    // All three arguments are one matrix: the square of a.
    EXPECT_EQ(*D3DXMatrixMultiply(&m, &m, &m), a * a);
    m = a;
    D3DXMATRIX expected;
    EXPECT_EQ(*D3DXMatrixMultiplyTranspose(&m, &m, &b), *D3DXMatrixMultiplyTranspose(&expected, &a, &b));
    m = a;
    EXPECT_EQ(*D3DXMatrixTranspose(&m, &m), *D3DXMatrixTranspose(&expected, &a));
    m = a;
    D3DXMatrixInverse(&expected, nullptr, &a);
    // In-place inversion must match inversion into a separate matrix.
    EXPECT_EQ(*D3DXMatrixInverse(&m, nullptr, &m), expected);

    const D3DXVECTOR3 v(1.0f, -2.0f, 0.5f), w(3.0f, 1.0f, -1.0f);
    D3DXVECTOR3 x = v, y;
    EXPECT_EQ(*D3DXVec3TransformCoord(&x, &x, &b), *D3DXVec3TransformCoord(&y, &v, &b));
    x = v;
    EXPECT_EQ(*D3DXVec3TransformNormal(&x, &x, &b), *D3DXVec3TransformNormal(&y, &v, &b));
    x = v;
    EXPECT_EQ(*D3DXVec3Cross(&x, &x, &w), *D3DXVec3Cross(&y, &v, &w));
    x = w;
    // The output here is the second input of the cross product.
    EXPECT_EQ(*D3DXVec3Cross(&x, &v, &x), *D3DXVec3Cross(&y, &v, &w));
    x = v;
    EXPECT_EQ(*D3DXVec3Normalize(&x, &x), *D3DXVec3Normalize(&y, &v));
    const D3DVIEWPORT8 viewport = {0, 0, 100, 100, 0.0f, 1.0f};
    x = v;
    // b serves as the projection and a as the view; only the aliasing is under test, not
    // meaningful camera values.
    EXPECT_EQ(*D3DXVec3Project(&x, &x, &viewport, &b, &a, nullptr),
              *D3DXVec3Project(&y, &v, &viewport, &b, &a, nullptr));
    D3DXVECTOR2 p(3.0f, 4.0f), q;
    const D3DXVECTOR2 p0 = p;
    EXPECT_EQ(*D3DXVec2TransformCoord(&p, &p, &b), *D3DXVec2TransformCoord(&q, &p0, &b));
    D3DXVECTOR4 e(1, 2, 3, 4), f;
    const D3DXVECTOR4 e0 = e, g(0, 1, 0, 2), h(1, 0, 2, 0);
    EXPECT_EQ(*D3DXVec4Cross(&e, &e, &g, &h), *D3DXVec4Cross(&f, &e0, &g, &h));

    const D3DXQUATERNION q1 = AxisQuat(D3DXVECTOR3(1, 2, 3), 0.7f),
                         q2 = AxisQuat(D3DXVECTOR3(0, 1, 0), -1.0f);
    D3DXQUATERNION r = q1, s;
    EXPECT_EQ(*D3DXQuaternionMultiply(&r, &r, &q2), *D3DXQuaternionMultiply(&s, &q1, &q2));
    r = q2;
    EXPECT_EQ(*D3DXQuaternionMultiply(&r, &q1, &r), *D3DXQuaternionMultiply(&s, &q1, &q2));
    r = q1;
    // The compound operator must give the same as the binary one.
    r *= q2;
    EXPECT_EQ(r, q1 * q2);
    r = q1;
    EXPECT_EQ(*D3DXQuaternionSlerp(&r, &r, &q2, 0.3f), *D3DXQuaternionSlerp(&s, &q1, &q2, 0.3f));
    r = q2;
    // The slerp output may also be the end quaternion.
    EXPECT_EQ(*D3DXQuaternionSlerp(&r, &q1, &r, 0.3f), *D3DXQuaternionSlerp(&s, &q1, &q2, 0.3f));
    r = q1;
    EXPECT_EQ(*D3DXQuaternionInverse(&r, &r), *D3DXQuaternionInverse(&s, &q1));

    const D3DXPLANE plane(1.0f, 2.0f, 2.0f, 6.0f);
    D3DXPLANE pl = plane, pm;
    EXPECT_EQ(*D3DXPlaneNormalize(&pl, &pl), *D3DXPlaneNormalize(&pm, &plane));
    pl = plane;
    // The plane transform in place must match the result into a separate plane.
    EXPECT_EQ(*D3DXPlaneTransform(&pl, &pl, &b), *D3DXPlaneTransform(&pm, &plane, &b));
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Texture requirements, on a real device whose adapter the test hooks narrow.

namespace {

// Each test gets a fresh window, a Direct3D object and a HAL device, all released in TearDown.
class D3DXTextureTest : public ::testing::Test
{
protected:
    // A fatal assertion here skips the test body in Google Test, so test bodies can use m_device
    // without checking it.
    void SetUp() override
    {
        m_hwnd = CreateTestWindow("D3DXTextureTest", "d3dx", 32, 32);
        ASSERT_NE(m_hwnd, nullptr);
        m_d3d = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(m_d3d, nullptr);
        // A windowed device with one discarded back buffer on the test window is enough for these
        // checks.
        D3DPRESENT_PARAMETERS pp{};
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.BackBufferCount = 1;
        pp.hDeviceWindow = m_hwnd;
        // m_device stays null if creation fails, which TearDown checks.
        ASSERT_EQ(m_d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_hwnd, 0x44, &pp, &m_device),
                  D3D_OK);
    }

    // The hooks are reset first, with an empty list and 0 meaning the backend's defaults, so the
    // next test does not inherit a narrowed device.
    void TearDown() override
    {
        PlatformTesting::SetSupportedTextureFormats({});
        PlatformTesting::SetMaxTextureSize(0);
        if (m_device)
        {
            // A release count of 0 means the test left no extra references on the device or the
            // Direct3D object.
            EXPECT_EQ(m_device->Release(), 0u);
        }
        if (m_d3d)
        {
            EXPECT_EQ(m_d3d->Release(), 0u);
        }
        if (m_hwnd)
            DestroyWindow(m_hwnd);
    }

    // Null defaults let TearDown skip whatever SetUp never created.
    HWND m_hwnd = nullptr;
    IDirect3D8* m_d3d = nullptr;
    IDirect3DDevice8* m_device = nullptr;
};

TEST_F(D3DXTextureTest, SizesAndLevelsFitTheDevice)
{
    struct Case
    {
        UINT maxSize; // 0: the backend's
        UINT width, height, levels;
        UINT wantWidth, wantHeight, wantLevels;
    };
    // Default size 256 gives 256 down to 1, nine levels; 300 by 200 keeps its size and its chain
    // 300, 150, 75, 37, 18, 9, 4, 2, 1 is also nine; under 128, a zero width takes 128 and 128
    // down to 1 is eight levels.
    const Case cases[] = {
        {0, 0, 0, 0, 256, 256, 9},       // 0 asks for the default size and the whole chain
        {0, 300, 200, 1, 300, 200, 1},   // no power-of-two rule on this device
        {0, 300, 200, 20, 300, 200, 9},  // levels held to the chain
        {0, 4096, 100, 3, 2048, 100, 3}, // clamped to the largest texture
        {256, 1024, 512, 1, 256, 256, 1}, {256, 0, 0, 0, 256, 256, 9}, {128, 0, 64, 0, 128, 64, 8},
    };
    for (const Case& c : cases)
    {
        // The limit is set each time, so one case's limit never carries into the next.
        PlatformTesting::SetMaxTextureSize(c.maxSize);
        UINT w = c.width, h = c.height, levels = c.levels;
        // Width, height and levels are in-out values adjusted in place.
        EXPECT_EQ(D3DXCheckTextureRequirements(m_device, &w, &h, &levels, 0, nullptr, D3DPOOL_MANAGED),
                  D3D_OK);
        EXPECT_EQ(w, c.wantWidth) << c.width << " x " << c.height << " under " << c.maxSize;
        EXPECT_EQ(h, c.wantHeight) << c.width << " x " << c.height << " under " << c.maxSize;
        EXPECT_EQ(levels, c.wantLevels) << c.width << " x " << c.height << " under " << c.maxSize;
    }

    // NULL sizes count as 256 for the chain; the narrowed limit reaches the caps and CreateTexture too.
    PlatformTesting::SetMaxTextureSize(256);
    // Null width and height count as 256, giving nine levels even under the 256 limit.
    UINT levels = 0;
    EXPECT_EQ(D3DXCheckTextureRequirements(m_device, nullptr, nullptr, &levels, 0, nullptr, D3DPOOL_MANAGED),
              D3D_OK);
    EXPECT_EQ(levels, 9u);
    D3DCAPS8 caps{};
    ASSERT_EQ(m_device->GetDeviceCaps(&caps), D3D_OK);
    // The narrowed limit also shows in the device caps.
    EXPECT_EQ(caps.MaxTextureWidth, 256u);
    EXPECT_EQ(caps.MaxTextureHeight, 256u);
    IDirect3DTexture8* texture = nullptr;
    // 512 exceeds the narrowed 256, so creation fails.
    EXPECT_EQ(m_device->CreateTexture(512, 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture),
              D3DERR_INVALIDCALL);
    // Back to the default, the caps report 2048 and the same texture can be made.
    PlatformTesting::SetMaxTextureSize(0);
    ASSERT_EQ(m_device->GetDeviceCaps(&caps), D3D_OK);
    EXPECT_EQ(caps.MaxTextureWidth, 2048u);
    ASSERT_EQ(m_device->CreateTexture(512, 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    texture->Release();
}

TEST_F(D3DXTextureTest, FormatBecomesTheClosestTheDeviceAccepts)
{
    struct Case
    {
        std::vector<D3DFORMAT> supported; // empty: everything the backend has
        D3DFORMAT asked;
        HRESULT result;
        D3DFORMAT answer;
    };
    // Each case gives the formats the device may report, the format asked for, and the result and
    // format the call must produce; the last case fails with NOTAVAILABLE and leaves the asked
    // format in place.
    const Case cases[] = {
        {{}, D3DFMT_UNKNOWN, D3D_OK, D3DFMT_A8R8G8B8},
        {{}, D3DFMT_A4R4G4B4, D3D_OK, D3DFMT_A4R4G4B4},
        {{}, D3DFMT_A1R5G5B5, D3D_OK, D3DFMT_A1R5G5B5},
        // Same channels with more bits, the nearest first.
        {{D3DFMT_A8R8G8B8, D3DFMT_R5G6B5}, D3DFMT_A4R4G4B4, D3D_OK, D3DFMT_A8R8G8B8},
        {{D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}, D3DFMT_A1R5G5B5, D3D_OK, D3DFMT_A8R8G8B8},
        {{D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A4R4G4B4},
         D3DFMT_X4R4G4B4,
         D3D_OK,
         D3DFMT_R5G6B5},
        // An alpha channel nobody asked for rather than fewer bits.
        {{D3DFMT_A8R8G8B8, D3DFMT_R5G6B5}, D3DFMT_X8R8G8B8, D3D_OK, D3DFMT_A8R8G8B8},
        // Keeping alpha with fewer bits rather than losing it.
        {{D3DFMT_A4R4G4B4, D3DFMT_X8R8G8B8}, D3DFMT_A8R8G8B8, D3D_OK, D3DFMT_A4R4G4B4},
        // Nothing alike: the common formats.
        {{D3DFMT_R5G6B5}, D3DFMT_A8R8G8B8, D3D_OK, D3DFMT_R5G6B5},
        {{D3DFMT_X8R8G8B8}, D3DFMT_YUY2, D3D_OK, D3DFMT_X8R8G8B8},
        {{D3DFMT_A4R4G4B4}, D3DFMT_X8R8G8B8, D3DERR_NOTAVAILABLE, D3DFMT_X8R8G8B8},
    };
    for (const Case& c : cases)
    {
        // Narrowing is set per case; an empty list restores the backend's full set.
        PlatformTesting::SetSupportedTextureFormats(c.supported);
        D3DFORMAT format = c.asked;
        EXPECT_EQ(
            D3DXCheckTextureRequirements(m_device, nullptr, nullptr, nullptr, 0, &format, D3DPOOL_MANAGED),
            c.result)
            << "format " << c.asked << " among " << c.supported.size();
        EXPECT_EQ(format, c.answer) << "format " << c.asked << " among " << c.supported.size();
    }
    // Reset so the remaining checks see every format the backend has.
    PlatformTesting::SetSupportedTextureFormats({});

    // Render-target textures are not made here, so no format serves them.
    D3DFORMAT format = D3DFMT_A8R8G8B8;
    // The render-target request fails even for a format that serves ordinary textures.
    EXPECT_EQ(D3DXCheckTextureRequirements(m_device, nullptr, nullptr, nullptr, D3DUSAGE_RENDERTARGET,
                                           &format, D3DPOOL_DEFAULT),
              D3DERR_NOTAVAILABLE);
    UINT w = 64;
    // A null device is an invalid call and leaves the width at 64.
    EXPECT_EQ(D3DXCheckTextureRequirements(nullptr, &w, nullptr, nullptr, 0, &format, D3DPOOL_MANAGED),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(w, 64u);
}

TEST_F(D3DXTextureTest, DrawPrimitiveCountCountsEveryForm)
{
    struct Vertex
    {
        float x, y, z, rhw;
        DWORD diffuse;
    };
    // A pretransformed (XYZRHW) triangle, so no transforms need setting before drawing.
    const Vertex tri[3] = {{0, 0, 0, 1, 0xFFFFFFFF}, {8, 0, 0, 1, 0xFFFFFFFF}, {0, 8, 0, 1, 0xFFFFFFFF}};
    const WORD indices[3] = {0, 1, 2};
    // A fresh device starts at zero, and a null device also reports zero.
    EXPECT_EQ(PlatformTesting::DrawPrimitiveCount(m_device), 0u);
    EXPECT_EQ(PlatformTesting::DrawPrimitiveCount(nullptr), 0u);
    // Direct3D 8 sets a fixed-function vertex format through SetVertexShader.
    m_device->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(Vertex)), D3D_OK);
    EXPECT_EQ(m_device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, indices, D3DFMT_INDEX16, tri,
                                               sizeof(Vertex)),
              D3D_OK);
    // Without buffers these fail, and still count as calls.
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
    // The indexed form without buffers fails the same way.
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 3, 0, 1), D3DERR_INVALIDCALL);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    // Two successful draws plus two failed ones make four.
    EXPECT_EQ(PlatformTesting::DrawPrimitiveCount(m_device), 4u);
}

} // namespace
