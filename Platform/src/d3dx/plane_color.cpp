// Plane and colour functions of the helper maths. Every result is computed before the output is written,
// so the output may alias an input.
#include "platform/d3dx8math.h"

#include <cmath>

// Only the normal (a, b, c) sets the length, but d is divided by it too so the plane keeps the
// same points: (0, 0, 2, 4) becomes (0, 0, 1, 2).
D3DXPLANE* WINAPI D3DXPlaneNormalize(D3DXPLANE* pOut, const D3DXPLANE* pP)
{
    const FLOAT length = sqrtf(pP->a * pP->a + pP->b * pP->b + pP->c * pP->c);
    // A plane with a zero normal has no direction to scale, so it comes out as all zeros instead
    // of a division by zero.
    if (length == 0.0f)
    {
        *pOut = D3DXPLANE(0.0f, 0.0f, 0.0f, 0.0f);
        return pOut;
    }
    *pOut = D3DXPLANE(pP->a / length, pP->b / length, pP->c / length, pP->d / length);
    return pOut;
}

D3DXVECTOR3* WINAPI D3DXPlaneIntersectLine(D3DXVECTOR3* pOut, const D3DXPLANE* pP, const D3DXVECTOR3* pV1,
                                           const D3DXVECTOR3* pV2)
{
    const D3DXVECTOR3 direction = *pV2 - *pV1;
    // The denominator is the normal's dot product with the line's direction; zero means the line
    // runs parallel to the plane (or V1 equals V2), and then nullptr is returned with pOut left
    // untouched.
    const FLOAT denominator = D3DXPlaneDotNormal(pP, &direction);
    if (denominator == 0.0f)
        return nullptr;
    // t solves a·x + b·y + c·z + d = 0 along V1 + t·direction and is not limited to 0..1, so the
    // point may lie beyond the segment: plane (0, 1, 0, -2), V1 (0, 0, 0), V2 (0, 1, 0) gives t =
    // 2 and (0, 2, 0).
    const FLOAT t = -D3DXPlaneDotCoord(pP, pV1) / denominator;
    *pOut = *pV1 + direction * t;
    return pOut;
}

// d is minus the point's dot product with the normal, so the point satisfies the plane equation;
// the normal is taken as given, not normalised.
D3DXPLANE* WINAPI D3DXPlaneFromPointNormal(D3DXPLANE* pOut, const D3DXVECTOR3* pPoint,
                                           const D3DXVECTOR3* pNormal)
{
    *pOut = D3DXPLANE(pNormal->x, pNormal->y, pNormal->z, -D3DXVec3Dot(pPoint, pNormal));
    return pOut;
}

D3DXPLANE* WINAPI D3DXPlaneFromPoints(D3DXPLANE* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2,
                                      const D3DXVECTOR3* pV3)
{
    const D3DXVECTOR3 point = *pV1;
    const D3DXVECTOR3 edge1 = *pV2 - point;
    const D3DXVECTOR3 edge2 = *pV3 - point;
    D3DXVECTOR3 normal;
    // The normal is the cross product of the two edges, so the order V1, V2, V3 decides which side
    // it faces.
    D3DXVec3Cross(&normal, &edge1, &edge2);
    D3DXVec3Normalize(&normal, &normal);
    return D3DXPlaneFromPointNormal(pOut, &point, &normal);
}

D3DXPLANE* WINAPI D3DXPlaneTransform(D3DXPLANE* pOut, const D3DXPLANE* pP, const D3DXMATRIX* pM)
{
    D3DXVECTOR4 v(pP->a, pP->b, pP->c, pP->d);
    // The plane is transformed as a plain 4-vector; for it to follow points moved by a matrix M,
    // pM must be the inverse transpose of M.
    D3DXVec4Transform(&v, &v, pM);
    *pOut = D3DXPLANE(v.x, v.y, v.z, v.w);
    return pOut;
}

D3DXCOLOR* WINAPI D3DXColorAdjustSaturation(D3DXCOLOR* pOut, const D3DXCOLOR* pC, FLOAT s)
{
    // The three weights sum to 1, so a grey input is unchanged for any s: s = 0 gives the grey, s
    // = 1 the input, s > 1 pushes the channels apart, and pure red at s = 0 gives 0.2125 in every
    // channel; alpha is kept and nothing is clamped.
    const FLOAT grey = pC->r * 0.2125f + pC->g * 0.7154f + pC->b * 0.0721f;
    *pOut = D3DXCOLOR(grey + s * (pC->r - grey), grey + s * (pC->g - grey), grey + s * (pC->b - grey), pC->a);
    return pOut;
}

D3DXCOLOR* WINAPI D3DXColorAdjustContrast(D3DXCOLOR* pOut, const D3DXCOLOR* pC, FLOAT c)
{
    *pOut = D3DXCOLOR(0.5f + c * (pC->r - 0.5f), 0.5f + c * (pC->g - 0.5f), 0.5f + c * (pC->b - 0.5f), pC->a);
    return pOut;
}
