// Matrix functions of the helper maths (row vectors, left-handed). Every result is built in a local matrix
// and copied out last, so the output may alias an input.
#include "platform/d3dx8math.h"

#include <cmath>

namespace {

// A fresh identity matrix by value, so products can start from it without a named temporary.
D3DXMATRIX Identity()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// Row-vector product: the result maps a point through a first and then b. It is built in a local,
// so the output may be either input.
D3DXMATRIX Product(const D3DXMATRIX& a, const D3DXMATRIX& b)
{
    D3DXMATRIX out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] =
                a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] + a.m[r][3] * b.m[3][c];
    return out;
}

// Translation sits in the fourth row, since points are row vectors with w = 1.
D3DXMATRIX Translation(FLOAT x, FLOAT y, FLOAT z)
{
    D3DXMATRIX m = Identity();
    m._41 = x;
    m._42 = y;
    m._43 = z;
    return m;
}

// A null quaternion means no rotation, which lets the optional rotation arguments below default to
// identity.
D3DXMATRIX Rotation(const D3DXQUATERNION* q)
{
    D3DXMATRIX m;
    if (q)
        D3DXMatrixRotationQuaternion(&m, q);
    else
        D3DXMatrixIdentity(&m);
    return m;
}

D3DXMATRIX Transposed(const D3DXMATRIX& m)
{
    D3DXMATRIX t;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            t.m[r][c] = m.m[c][r];
    return t;
}

// The 2 x 2 minors of the upper and lower row pairs; the determinant and the adjugate are built from them
// (Laplace expansion along the row pairs), in double so that near-singular matrices keep their precision.
struct Minors
{
    // s holds the six minors of rows 0 and 1 over column pairs (0,1), (0,2), (0,3), (1,2), (1,3),
    // (2,3). c holds those of rows 2 and 3 in the reverse order, so s[i] and c[5 - i] use
    // complementary columns.
    double s[6];
    double c[6];
    double det;

    explicit Minors(const D3DXMATRIX& mat)
    {
        auto a = [&](int r, int col) { return (double)mat.m[r][col]; };
        s[0] = a(0, 0) * a(1, 1) - a(1, 0) * a(0, 1);
        s[1] = a(0, 0) * a(1, 2) - a(1, 0) * a(0, 2);
        s[2] = a(0, 0) * a(1, 3) - a(1, 0) * a(0, 3);
        s[3] = a(0, 1) * a(1, 2) - a(1, 1) * a(0, 2);
        s[4] = a(0, 1) * a(1, 3) - a(1, 1) * a(0, 3);
        s[5] = a(0, 2) * a(1, 3) - a(1, 2) * a(0, 3);
        c[5] = a(2, 2) * a(3, 3) - a(3, 2) * a(2, 3);
        c[4] = a(2, 1) * a(3, 3) - a(3, 1) * a(2, 3);
        c[3] = a(2, 1) * a(3, 2) - a(3, 1) * a(2, 2);
        c[2] = a(2, 0) * a(3, 3) - a(3, 0) * a(2, 3);
        c[1] = a(2, 0) * a(3, 2) - a(3, 0) * a(2, 2);
        c[0] = a(2, 0) * a(3, 1) - a(3, 0) * a(2, 1);
        // Six complementary products with the row-pair expansion's signs; for the identity only
        // s[0] and c[5] are 1, giving 1.
        det = s[0] * c[5] - s[1] * c[4] + s[2] * c[3] + s[3] * c[2] - s[4] * c[1] + s[5] * c[0];
    }
};

} // namespace

FLOAT WINAPI D3DXMatrixDeterminant(const D3DXMATRIX* pM)
{
    // Computed in double and rounded to float once.
    return (FLOAT)Minors(*pM).det;
}

D3DXMATRIX* WINAPI D3DXMatrixMultiply(D3DXMATRIX* pOut, const D3DXMATRIX* pM1, const D3DXMATRIX* pM2)
{
    *pOut = Product(*pM1, *pM2);
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixMultiplyTranspose(D3DXMATRIX* pOut, const D3DXMATRIX* pM1, const D3DXMATRIX* pM2)
{
    *pOut = Transposed(Product(*pM1, *pM2));
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixTranspose(D3DXMATRIX* pOut, const D3DXMATRIX* pM)
{
    *pOut = Transposed(*pM);
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixInverse(D3DXMATRIX* pOut, FLOAT* pDeterminant, const D3DXMATRIX* pM)
{
    // The same minors serve both the determinant and the adjugate below.
    const Minors k(*pM);
    const FLOAT det = (FLOAT)k.det;
    // The determinant is reported even when no inverse follows.
    if (pDeterminant)
        *pDeterminant = det;
    // A determinant that vanishes (or overflows) in float has no usable inverse in float either.
    if (det == 0.0f || !std::isfinite(det))
        return nullptr;
    // Reaching here means the determinant is usable; on a singular input the function has already
    // returned null and left pOut unwritten.
    auto a = [&](int r, int col) { return (double)pM->m[r][col]; };
    const double* s = k.s;
    const double* c = k.c;
    // Each entry of b is a cofactor taken in transposed position, so b is the adjugate, and
    // multiplying by 1 / det gives the inverse.
    const double inv = 1.0 / k.det;
    const double b[4][4] = {
        {a(1, 1) * c[5] - a(1, 2) * c[4] + a(1, 3) * c[3], -a(0, 1) * c[5] + a(0, 2) * c[4] - a(0, 3) * c[3],
         a(3, 1) * s[5] - a(3, 2) * s[4] + a(3, 3) * s[3], -a(2, 1) * s[5] + a(2, 2) * s[4] - a(2, 3) * s[3]},
        {-a(1, 0) * c[5] + a(1, 2) * c[2] - a(1, 3) * c[1], a(0, 0) * c[5] - a(0, 2) * c[2] + a(0, 3) * c[1],
         -a(3, 0) * s[5] + a(3, 2) * s[2] - a(3, 3) * s[1], a(2, 0) * s[5] - a(2, 2) * s[2] + a(2, 3) * s[1]},
        {a(1, 0) * c[4] - a(1, 1) * c[2] + a(1, 3) * c[0], -a(0, 0) * c[4] + a(0, 1) * c[2] - a(0, 3) * c[0],
         a(3, 0) * s[4] - a(3, 1) * s[2] + a(3, 3) * s[0], -a(2, 0) * s[4] + a(2, 1) * s[2] - a(2, 3) * s[0]},
        {-a(1, 0) * c[3] + a(1, 1) * c[1] - a(1, 2) * c[0], a(0, 0) * c[3] - a(0, 1) * c[1] + a(0, 2) * c[0],
         -a(3, 0) * s[3] + a(3, 1) * s[1] - a(3, 2) * s[0], a(2, 0) * s[3] - a(2, 1) * s[1] + a(2, 2) * s[0]},
    };
    // b is complete before pOut is written, so pOut may be pM.
    for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 4; ++col)
            pOut->m[r][col] = (FLOAT)(b[r][col] * inv);
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixScaling(D3DXMATRIX* pOut, FLOAT sx, FLOAT sy, FLOAT sz)
{
    // Starts from identity so only the diagonal needs setting.
    D3DXMatrixIdentity(pOut);
    pOut->_11 = sx;
    pOut->_22 = sy;
    pOut->_33 = sz;
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixTranslation(D3DXMATRIX* pOut, FLOAT x, FLOAT y, FLOAT z)
{
    *pOut = Translation(x, y, z);
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixRotationX(D3DXMATRIX* pOut, FLOAT angle)
{
    // With row vectors, (0, 1, 0) goes to (0, c, s) through the second row, and (0, 0, 1) goes to
    // (0, -s, c).
    const FLOAT c = cosf(angle), s = sinf(angle);
    D3DXMatrixIdentity(pOut);
    pOut->_22 = c;
    pOut->_23 = s;
    pOut->_32 = -s;
    pOut->_33 = c;
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixRotationY(D3DXMATRIX* pOut, FLOAT angle)
{
    // (0, 0, 1) goes to (s, 0, c) through the third row, and (1, 0, 0) goes to (c, 0, -s).
    const FLOAT c = cosf(angle), s = sinf(angle);
    D3DXMatrixIdentity(pOut);
    pOut->_11 = c;
    pOut->_13 = -s;
    pOut->_31 = s;
    pOut->_33 = c;
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixRotationZ(D3DXMATRIX* pOut, FLOAT angle)
{
    // (1, 0, 0) goes to (c, s, 0) through the first row, and (0, 1, 0) goes to (-s, c, 0).
    const FLOAT c = cosf(angle), s = sinf(angle);
    D3DXMatrixIdentity(pOut);
    pOut->_11 = c;
    pOut->_12 = s;
    pOut->_21 = -s;
    pOut->_22 = c;
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixRotationAxis(D3DXMATRIX* pOut, const D3DXVECTOR3* pV, FLOAT angle)
{
    // The axis is normalized first; the entries below are the axis-angle rotation for a unit axis
    // n, with t = 1 - cos.
    D3DXVECTOR3 n;
    D3DXVec3Normalize(&n, pV);
    const FLOAT c = cosf(angle), s = sinf(angle), t = 1.0f - c;
    D3DXMatrixIdentity(pOut);
    pOut->_11 = t * n.x * n.x + c;
    pOut->_12 = t * n.x * n.y + s * n.z;
    pOut->_13 = t * n.x * n.z - s * n.y;
    pOut->_21 = t * n.x * n.y - s * n.z;
    pOut->_22 = t * n.y * n.y + c;
    pOut->_23 = t * n.y * n.z + s * n.x;
    pOut->_31 = t * n.x * n.z + s * n.y;
    pOut->_32 = t * n.y * n.z - s * n.x;
    pOut->_33 = t * n.z * n.z + c;
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixRotationQuaternion(D3DXMATRIX* pOut, const D3DXQUATERNION* pQ)
{
    // The standard rotation built from a quaternion, which is a pure rotation only when the
    // quaternion has length 1; it is used as given, not normalized.
    const FLOAT x = pQ->x, y = pQ->y, z = pQ->z, w = pQ->w;
    D3DXMatrixIdentity(pOut);
    pOut->_11 = 1.0f - 2.0f * (y * y + z * z);
    pOut->_12 = 2.0f * (x * y + z * w);
    pOut->_13 = 2.0f * (x * z - y * w);
    pOut->_21 = 2.0f * (x * y - z * w);
    pOut->_22 = 1.0f - 2.0f * (x * x + z * z);
    pOut->_23 = 2.0f * (y * z + x * w);
    pOut->_31 = 2.0f * (x * z + y * w);
    pOut->_32 = 2.0f * (y * z - x * w);
    pOut->_33 = 1.0f - 2.0f * (x * x + y * y);
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* pOut, FLOAT yaw, FLOAT pitch, FLOAT roll)
{
    // RotationZ(roll) RotationX(pitch) RotationY(yaw) multiplied out.
    const FLOAT cy = cosf(yaw), sy = sinf(yaw);
    const FLOAT cp = cosf(pitch), sp = sinf(pitch);
    const FLOAT cr = cosf(roll), sr = sinf(roll);
    D3DXMatrixIdentity(pOut);
    // With pitch and roll at zero this reduces to RotationY(yaw): _11 = cy, _13 = -sy, _31 = sy,
    // _33 = cy, and _22 = 1.
    pOut->_11 = cr * cy + sr * sp * sy;
    pOut->_12 = sr * cp;
    pOut->_13 = sr * sp * cy - cr * sy;
    pOut->_21 = cr * sp * sy - sr * cy;
    pOut->_22 = cr * cp;
    pOut->_23 = sr * sy + cr * sp * cy;
    pOut->_31 = cp * sy;
    pOut->_32 = -sp;
    pOut->_33 = cp * cy;
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixTransformation(D3DXMATRIX* pOut, const D3DXVECTOR3* pScalingCenter,
                                            const D3DXQUATERNION* pScalingRotation,
                                            const D3DXVECTOR3* pScaling, const D3DXVECTOR3* pRotationCenter,
                                            const D3DXQUATERNION* pRotation, const D3DXVECTOR3* pTranslation)
{
    // Absent arguments take neutral values: no centre, unit scale, no translation; absent
    // rotations become identity through Rotation.
    const D3DXVECTOR3 sc = pScalingCenter ? *pScalingCenter : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    const D3DXVECTOR3 s = pScaling ? *pScaling : D3DXVECTOR3(1.0f, 1.0f, 1.0f);
    const D3DXVECTOR3 rc = pRotationCenter ? *pRotationCenter : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    const D3DXVECTOR3 t = pTranslation ? *pTranslation : D3DXVECTOR3(0.0f, 0.0f, 0.0f);

    const D3DXMATRIX msr = Rotation(pScalingRotation);
    D3DXMATRIX ms;
    D3DXMatrixScaling(&ms, s.x, s.y, s.z);

    // The scaling rotation is a rotation, so its transpose is its inverse.
    D3DXMATRIX m = Product(Translation(-sc.x, -sc.y, -sc.z), Transposed(msr));
    // Row vectors apply the factors left to right: move the scaling centre to the origin, undo the
    // scaling rotation, scale, redo it, and move back. Then rotate about the rotation centre the
    // same way, and finally translate.
    m = Product(m, ms);
    m = Product(m, msr);
    m = Product(m, Translation(sc.x, sc.y, sc.z));
    m = Product(m, Translation(-rc.x, -rc.y, -rc.z));
    m = Product(m, Rotation(pRotation));
    m = Product(m, Translation(rc.x, rc.y, rc.z));
    m = Product(m, Translation(t.x, t.y, t.z));
    *pOut = m;
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixAffineTransformation(D3DXMATRIX* pOut, FLOAT scaling,
                                                  const D3DXVECTOR3* pRotationCenter,
                                                  const D3DXQUATERNION* pRotation,
                                                  const D3DXVECTOR3* pTranslation)
{
    const D3DXVECTOR3 rc = pRotationCenter ? *pRotationCenter : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    const D3DXVECTOR3 t = pTranslation ? *pTranslation : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    D3DXMATRIX m;
    // Uniform scaling about the origin comes first, then rotation about the centre, then
    // translation; there is no scaling centre here.
    D3DXMatrixScaling(&m, scaling, scaling, scaling);
    m = Product(m, Translation(-rc.x, -rc.y, -rc.z));
    m = Product(m, Rotation(pRotation));
    m = Product(m, Translation(rc.x, rc.y, rc.z));
    m = Product(m, Translation(t.x, t.y, t.z));
    *pOut = m;
    return pOut;
}

namespace {

// x is up cross z and y is z cross x, so with both normalized the three axes are orthonormal.
// Placed in the columns, they make the upper 3 x 3 the inverse of the camera's rotation. The
// fourth row, minus each axis dotted with the eye, sends the eye to the origin.
D3DXMATRIX* LookAt(D3DXMATRIX* pOut, const D3DXVECTOR3& eye, const D3DXVECTOR3& zDirection,
                   const D3DXVECTOR3& up)
{
    D3DXVECTOR3 zaxis, xaxis, yaxis;
    D3DXVec3Normalize(&zaxis, &zDirection);
    D3DXVec3Cross(&xaxis, &up, &zaxis);
    D3DXVec3Normalize(&xaxis, &xaxis);
    D3DXVec3Cross(&yaxis, &zaxis, &xaxis);
    *pOut = D3DXMATRIX(xaxis.x, yaxis.x, zaxis.x, 0.0f, xaxis.y, yaxis.y, zaxis.y, 0.0f, xaxis.z, yaxis.z,
                       zaxis.z, 0.0f, -D3DXVec3Dot(&xaxis, &eye), -D3DXVec3Dot(&yaxis, &eye),
                       -D3DXVec3Dot(&zaxis, &eye), 1.0f);
    return pOut;
}

// Every entry starts at 0, so each perspective projection below sets only the entries it uses.
D3DXMATRIX Zero()
{
    D3DXMATRIX m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.m[r][c] = 0.0f;
    return m;
}

} // namespace

D3DXMATRIX* WINAPI D3DXMatrixLookAtLH(D3DXMATRIX* pOut, const D3DXVECTOR3* pEye, const D3DXVECTOR3* pAt,
                                      const D3DXVECTOR3* pUp)
{
    // Left-handed: the forward axis points from the eye to the target, so the camera looks down
    // +z.
    return LookAt(pOut, *pEye, *pAt - *pEye, *pUp);
}

D3DXMATRIX* WINAPI D3DXMatrixLookAtRH(D3DXMATRIX* pOut, const D3DXVECTOR3* pEye, const D3DXVECTOR3* pAt,
                                      const D3DXVECTOR3* pUp)
{
    // Right-handed: the forward axis points from the target back to the eye, so the camera looks
    // down -z.
    return LookAt(pOut, *pEye, *pEye - *pAt, *pUp);
}

D3DXMATRIX* WINAPI D3DXMatrixPerspectiveLH(D3DXMATRIX* pOut, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf)
{
    // w and h are the view volume's size at the near plane, so 2 zn / w maps its edges to -1 and 1
    // after the divide. _34 = 1 copies view z into w, and _33 with _43 send z = zn to depth 0 and
    // z = zf to 1.
    D3DXMATRIX m = Zero();
    m._11 = 2.0f * zn / w;
    m._22 = 2.0f * zn / h;
    m._33 = zf / (zf - zn);
    m._34 = 1.0f;
    m._43 = zn * zf / (zn - zf);
    *pOut = m;
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixPerspectiveRH(D3DXMATRIX* pOut, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf)
{
    // _34 = -1 makes w = -z, because points in front lie at negative z; depth again runs from 0 at
    // z = -zn to 1 at z = -zf.
    D3DXMATRIX m = Zero();
    m._11 = 2.0f * zn / w;
    m._22 = 2.0f * zn / h;
    m._33 = zf / (zn - zf);
    m._34 = -1.0f;
    m._43 = zn * zf / (zn - zf);
    *pOut = m;
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixPerspectiveFovLH(D3DXMATRIX* pOut, FLOAT fovy, FLOAT aspect, FLOAT zn, FLOAT zf)
{
    // yScale is the cotangent of half the vertical angle: for fovy = pi / 2 it is 1, and with
    // aspect 4 / 3, _11 is 0.75. With zn = 1 and zf = 101, _33 = 1.01 and _43 = -1.01, so z = 1
    // gives depth 0 and z = 101 gives 101 / 101 = 1.
    const FLOAT yScale = cosf(fovy / 2.0f) / sinf(fovy / 2.0f);
    D3DXMATRIX m = Zero();
    m._11 = yScale / aspect;
    m._22 = yScale;
    m._33 = zf / (zf - zn);
    m._34 = 1.0f;
    m._43 = -zn * zf / (zf - zn);
    *pOut = m;
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixPerspectiveFovRH(D3DXMATRIX* pOut, FLOAT fovy, FLOAT aspect, FLOAT zn, FLOAT zf)
{
    // The same scales as the left-handed version, with the right-handed depth terms and w = -z of
    // PerspectiveRH.
    const FLOAT yScale = cosf(fovy / 2.0f) / sinf(fovy / 2.0f);
    D3DXMATRIX m = Zero();
    m._11 = yScale / aspect;
    m._22 = yScale;
    m._33 = zf / (zn - zf);
    m._34 = -1.0f;
    m._43 = zn * zf / (zn - zf);
    *pOut = m;
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixPerspectiveOffCenterLH(D3DXMATRIX* pOut, FLOAT l, FLOAT r, FLOAT b, FLOAT t,
                                                    FLOAT zn, FLOAT zf)
{
    D3DXMATRIX m = Zero();
    m._11 = 2.0f * zn / (r - l);
    m._22 = 2.0f * zn / (t - b);
    // _31 and _32 shift x and y by the window's centre in proportion to z, so after the divide by
    // w = z the window l..r maps to -1..1.
    m._31 = (l + r) / (l - r);
    m._32 = (t + b) / (b - t);
    m._33 = zf / (zf - zn);
    m._34 = 1.0f;
    m._43 = zn * zf / (zn - zf);
    *pOut = m;
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixPerspectiveOffCenterRH(D3DXMATRIX* pOut, FLOAT l, FLOAT r, FLOAT b, FLOAT t,
                                                    FLOAT zn, FLOAT zf)
{
    D3DXMATRIX m = Zero();
    m._11 = 2.0f * zn / (r - l);
    m._22 = 2.0f * zn / (t - b);
    // The signs of _31 and _32 flip against the left-handed version because w = -z here.
    m._31 = (l + r) / (r - l);
    m._32 = (t + b) / (t - b);
    m._33 = zf / (zn - zf);
    m._34 = -1.0f;
    m._43 = zn * zf / (zn - zf);
    *pOut = m;
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixOrthoLH(D3DXMATRIX* pOut, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf)
{
    // There is no divide, because w stays 1 from the identity. With zn = 0 and zf = 100, _33 =
    // 0.01 and _43 = 0, so depth is z / 100.
    D3DXMATRIX m = Identity();
    m._11 = 2.0f / w;
    m._22 = 2.0f / h;
    m._33 = 1.0f / (zf - zn);
    m._43 = zn / (zn - zf);
    *pOut = m;
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixOrthoRH(D3DXMATRIX* pOut, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf)
{
    D3DXMATRIX m = Identity();
    m._11 = 2.0f / w;
    m._22 = 2.0f / h;
    // _33 is negative, so points from z = -zn to z = -zf get depth 0 to 1.
    m._33 = 1.0f / (zn - zf);
    m._43 = zn / (zn - zf);
    *pOut = m;
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* pOut, FLOAT l, FLOAT r, FLOAT b, FLOAT t, FLOAT zn,
                                              FLOAT zf)
{
    D3DXMATRIX m = Identity();
    m._11 = 2.0f / (r - l);
    m._22 = 2.0f / (t - b);
    m._33 = 1.0f / (zf - zn);
    // _41 and _42 move the window's centre to the origin: with l = 0 and r = 640, _11 = 1 / 320
    // and _41 = -1, so x = 0 maps to -1 and x = 640 to 1.
    m._41 = (l + r) / (l - r);
    m._42 = (t + b) / (b - t);
    m._43 = zn / (zn - zf);
    *pOut = m;
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixOrthoOffCenterRH(D3DXMATRIX* pOut, FLOAT l, FLOAT r, FLOAT b, FLOAT t, FLOAT zn,
                                              FLOAT zf)
{
    D3DXMATRIX m = Identity();
    m._11 = 2.0f / (r - l);
    m._22 = 2.0f / (t - b);
    m._33 = 1.0f / (zn - zf);
    // Only _33 differs from the left-handed version; x, y and the depth offset are the same.
    m._41 = (l + r) / (l - r);
    m._42 = (t + b) / (b - t);
    m._43 = zn / (zn - zf);
    *pOut = m;
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixShadow(D3DXMATRIX* pOut, const D3DXVECTOR4* pLight, const D3DXPLANE* pPlane)
{
    // A point p goes to (P . L) p - (P . p) L: on the plane, on the line from the light through p.
    D3DXPLANE p;
    // The plane is normalized first; d is P . L, and the matrix is d times identity minus the
    // outer product of plane and light.
    D3DXPlaneNormalize(&p, pPlane);
    const FLOAT d = D3DXPlaneDot(&p, pLight);
    const FLOAT pk[4] = {p.a, p.b, p.c, p.d};
    const FLOAT lk[4] = {pLight->x, pLight->y, pLight->z, pLight->w};
    D3DXMATRIX m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.m[r][c] = (r == c ? d : 0.0f) - pk[r] * lk[c];
    *pOut = m;
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixReflect(D3DXMATRIX* pOut, const D3DXPLANE* pPlane)
{
    D3DXPLANE p;
    D3DXPlaneNormalize(&p, pPlane);
    const FLOAT pk[4] = {p.a, p.b, p.c, p.d};
    const FLOAT nk[3] = {p.a, p.b, p.c};
    // Identity minus 2 p n over the first three columns. For the plane y = 0 (b = 1, d = 0) only
    // _22 changes, to -1. A plane offset d adds -2 d n to the fourth row, the translation, and
    // column 4 is left as identity.
    D3DXMATRIX m = Identity();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            m.m[r][c] -= 2.0f * pk[r] * nk[c];
    *pOut = m;
    return pOut;
}
