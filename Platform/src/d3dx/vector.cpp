// Vector functions of the helper maths. Every result is computed before the output is written, so the
// output may alias an input.
#include "platform/d3dx8math.h"

#include <cmath>

namespace {

// (x, y, z, w) M.
D3DXVECTOR4 Transform4(FLOAT x, FLOAT y, FLOAT z, FLOAT w, const D3DXMATRIX& m)
{
    // Multiplies the row vector (x, y, z, w) by m, so m's fourth row enters scaled by w. With w =
    // 1 the translation in _41, _42, _43 applies, and with w = 0 it drops out.
    return D3DXVECTOR4(
        x * m._11 + y * m._21 + z * m._31 + w * m._41, x * m._12 + y * m._22 + z * m._32 + w * m._42,
        x * m._13 + y * m._23 + z * m._33 + w * m._43, x * m._14 + y * m._24 + z * m._34 + w * m._44);
}

// World View Projection, NULL factors skipped.
D3DXMATRIX WorldViewProjection(const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world)
{
    // Starts from identity so a NULL world, or all three factors NULL, still gives a usable
    // matrix. Because vectors are rows multiplied on the left, the factors combine in world, view,
    // projection order.
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    if (world)
        m = *world;
    if (view)
        D3DXMatrixMultiply(&m, &m, view);
    if (projection)
        D3DXMatrixMultiply(&m, &m, projection);
    return m;
}

} // namespace

D3DXVECTOR2* WINAPI D3DXVec2Normalize(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV)
{
    const FLOAT length = D3DXVec2Length(pV);
    // A zero length gives a zero vector instead of dividing by zero. Any other length divides each
    // component, so the result has length 1.
    if (length == 0.0f)
    {
        pOut->x = pOut->y = 0.0f;
        return pOut;
    }
    // Both quotients are taken before pOut is written, which keeps the result right when pOut and
    // pV are the same vector.
    const FLOAT x = pV->x / length, y = pV->y / length;
    pOut->x = x;
    pOut->y = y;
    return pOut;
}

D3DXVECTOR4* WINAPI D3DXVec2Transform(D3DXVECTOR4* pOut, const D3DXVECTOR2* pV, const D3DXMATRIX* pM)
{
    *pOut = Transform4(pV->x, pV->y, 0.0f, 1.0f, *pM);
    return pOut;
}

D3DXVECTOR2* WINAPI D3DXVec2TransformCoord(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV, const D3DXMATRIX* pM)
{
    // The 2D point is taken as (x, y, 0, 1) and divided by the resulting w. For example, a w of 2
    // halves both x and y.
    const D3DXVECTOR4 v = Transform4(pV->x, pV->y, 0.0f, 1.0f, *pM);
    pOut->x = v.x / v.w;
    pOut->y = v.y / v.w;
    return pOut;
}

D3DXVECTOR2* WINAPI D3DXVec2TransformNormal(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV, const D3DXMATRIX* pM)
{
    // w = 0 leaves out the translation row, as a direction needs, and no division by w follows.
    const D3DXVECTOR4 v = Transform4(pV->x, pV->y, 0.0f, 0.0f, *pM);
    pOut->x = v.x;
    pOut->y = v.y;
    return pOut;
}

D3DXVECTOR3* WINAPI D3DXVec3Normalize(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV)
{
    const FLOAT length = D3DXVec3Length(pV);
    if (length == 0.0f)
    {
        pOut->x = pOut->y = pOut->z = 0.0f;
        return pOut;
    }
    *pOut = D3DXVECTOR3(pV->x / length, pV->y / length, pV->z / length);
    return pOut;
}

D3DXVECTOR4* WINAPI D3DXVec3Transform(D3DXVECTOR4* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM)
{
    *pOut = Transform4(pV->x, pV->y, pV->z, 1.0f, *pM);
    return pOut;
}

D3DXVECTOR3* WINAPI D3DXVec3TransformCoord(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM)
{
    // Same as the 2D case with z kept: each component is divided by w.
    const D3DXVECTOR4 v = Transform4(pV->x, pV->y, pV->z, 1.0f, *pM);
    *pOut = D3DXVECTOR3(v.x / v.w, v.y / v.w, v.z / v.w);
    return pOut;
}

D3DXVECTOR3* WINAPI D3DXVec3TransformNormal(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM)
{
    const D3DXVECTOR4 v = Transform4(pV->x, pV->y, pV->z, 0.0f, *pM);
    *pOut = D3DXVECTOR3(v.x, v.y, v.z);
    return pOut;
}

D3DXVECTOR3* WINAPI D3DXVec3Project(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DVIEWPORT8* pViewport,
                                    const D3DXMATRIX* pProjection, const D3DXMATRIX* pView,
                                    const D3DXMATRIX* pWorld)
{
    const D3DXMATRIX m = WorldViewProjection(pProjection, pView, pWorld);
    D3DXVECTOR3 v;
    // Gives the point after the combined matrix and the division by w. A visible point has x and y
    // in -1..1, and this result is returned as it is when there is no viewport.
    D3DXVec3TransformCoord(&v, pV, &m);
    if (pViewport)
    {
        // For example, X = 0, Width = 640 and v.x = 0 give 320, while v.x = -1 gives the left edge
        // X. The y mapping is flipped, so +1 lands on row Y at the top, and z maps 0..1 onto
        // MinZ..MaxZ.
        v.x = (FLOAT)pViewport->X + (FLOAT)pViewport->Width * (1.0f + v.x) * 0.5f;
        v.y = (FLOAT)pViewport->Y + (FLOAT)pViewport->Height * (1.0f - v.y) * 0.5f;
        v.z = pViewport->MinZ + v.z * (pViewport->MaxZ - pViewport->MinZ);
    }
    *pOut = v;
    return pOut;
}

D3DXVECTOR3* WINAPI D3DXVec3Unproject(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DVIEWPORT8* pViewport,
                                      const D3DXMATRIX* pProjection, const D3DXMATRIX* pView,
                                      const D3DXMATRIX* pWorld)
{
    D3DXMATRIX m = WorldViewProjection(pProjection, pView, pWorld);
    // The combined matrix is inverted in place. A singular matrix returns nullptr with pOut left
    // unwritten.
    if (!D3DXMatrixInverse(&m, nullptr, &m))
        return nullptr;
    D3DXVECTOR3 v = *pV;
    if (pViewport)
    {
        // A zero width or height, or a flat depth range, would be a divisor below. Each such case
        // returns nullptr before pOut is touched.
        if (pViewport->Width == 0 || pViewport->Height == 0 || pViewport->MaxZ == pViewport->MinZ)
            return nullptr;
        // Exact inverse of the Project mapping. For example, with X = 0 and Width = 640, a screen
        // x of 320 goes back to 0.
        v.x = 2.0f * (v.x - (FLOAT)pViewport->X) / (FLOAT)pViewport->Width - 1.0f;
        v.y = 1.0f - 2.0f * (v.y - (FLOAT)pViewport->Y) / (FLOAT)pViewport->Height;
        v.z = (v.z - pViewport->MinZ) / (pViewport->MaxZ - pViewport->MinZ);
    }
    D3DXVec3TransformCoord(pOut, &v, &m);
    return pOut;
}

D3DXVECTOR4* WINAPI D3DXVec4Cross(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV1, const D3DXVECTOR4* pV2,
                                  const D3DXVECTOR4* pV3)
{
    // Each output component is the signed 3 x 3 determinant of a, b and c with that component's
    // column removed, expanded along a. The result is therefore perpendicular to all three inputs,
    // and it is zero when they are linearly dependent.
    const D3DXVECTOR4& a = *pV1;
    const D3DXVECTOR4& b = *pV2;
    const D3DXVECTOR4& c = *pV3;
    // 2 x 2 minors of the last two rows.
    const FLOAT zw = b.z * c.w - b.w * c.z;
    const FLOAT yw = b.y * c.w - b.w * c.y;
    const FLOAT yz = b.y * c.z - b.z * c.y;
    const FLOAT xw = b.x * c.w - b.w * c.x;
    const FLOAT xz = b.x * c.z - b.z * c.x;
    const FLOAT xy = b.x * c.y - b.y * c.x;
    *pOut = D3DXVECTOR4(a.y * zw - a.z * yw + a.w * yz, -(a.x * zw - a.z * xw + a.w * xz),
                        a.x * yw - a.y * xw + a.w * xy, -(a.x * yz - a.y * xz + a.z * xy));
    return pOut;
}

D3DXVECTOR4* WINAPI D3DXVec4Normalize(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV)
{
    const FLOAT length = D3DXVec4Length(pV);
    // A zero length gives the zero vector rather than dividing by zero.
    if (length == 0.0f)
    {
        *pOut = D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f);
        return pOut;
    }
    *pOut = D3DXVECTOR4(pV->x / length, pV->y / length, pV->z / length, pV->w / length);
    return pOut;
}

D3DXVECTOR4* WINAPI D3DXVec4Transform(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV, const D3DXMATRIX* pM)
{
    *pOut = Transform4(pV->x, pV->y, pV->z, pV->w, *pM);
    return pOut;
}
