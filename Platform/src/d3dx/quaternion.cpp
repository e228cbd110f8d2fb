// Quaternion functions of the helper maths. Every result is computed before the output is written, so the
// output may alias an input.
#include "platform/d3dx8math.h"

#include <algorithm>
#include <cmath>

namespace {

// The Hamilton product a b.
D3DXQUATERNION Hamilton(const D3DXQUATERNION& a, const D3DXQUATERNION& b)
{
    return D3DXQUATERNION(
        a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
        a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}

} // namespace

D3DXQUATERNION* WINAPI D3DXQuaternionMultiply(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ1,
                                              const D3DXQUATERNION* pQ2)
{
    // Rotations compose right to left in the quaternion product: Q1 first means Q2 Q1.
    *pOut = Hamilton(*pQ2, *pQ1);
    return pOut;
}

void WINAPI D3DXQuaternionToAxisAngle(const D3DXQUATERNION* pQ, D3DXVECTOR3* pAxis, FLOAT* pAngle)
{
    const D3DXQUATERNION q = *pQ;
    if (pAxis)
        *pAxis = D3DXVECTOR3(q.x, q.y, q.z);
    // Rounding can push w of a unit quaternion just past 1, where acos has no value.
    if (pAngle)
        *pAngle = 2.0f * acosf(std::clamp(q.w, -1.0f, 1.0f));
}

D3DXQUATERNION* WINAPI D3DXQuaternionRotationMatrix(D3DXQUATERNION* pOut, const D3DXMATRIX* pM)
{
    const D3DXMATRIX& m = *pM;
    const FLOAT trace = m._11 + m._22 + m._33;
    D3DXQUATERNION q;
    // Divide by the largest of 4w, 4x, 4y, 4z to stay clear of cancellation.
    if (trace > 0.0f)
    {
        const FLOAT s = 2.0f * sqrtf(trace + 1.0f); // 4w
        q = D3DXQUATERNION((m._23 - m._32) / s, (m._31 - m._13) / s, (m._12 - m._21) / s, 0.25f * s);
    }
    else if (m._11 >= m._22 && m._11 >= m._33)
    {
        const FLOAT s = 2.0f * sqrtf(1.0f + m._11 - m._22 - m._33); // 4x
        q = D3DXQUATERNION(0.25f * s, (m._12 + m._21) / s, (m._13 + m._31) / s, (m._23 - m._32) / s);
    }
    else if (m._22 >= m._33)
    {
        const FLOAT s = 2.0f * sqrtf(1.0f + m._22 - m._11 - m._33); // 4y
        q = D3DXQUATERNION((m._12 + m._21) / s, 0.25f * s, (m._23 + m._32) / s, (m._31 - m._13) / s);
    }
    else
    {
        const FLOAT s = 2.0f * sqrtf(1.0f + m._33 - m._11 - m._22); // 4z
        q = D3DXQUATERNION((m._13 + m._31) / s, (m._23 + m._32) / s, 0.25f * s, (m._12 - m._21) / s);
    }
    *pOut = q;
    return pOut;
}

D3DXQUATERNION* WINAPI D3DXQuaternionRotationAxis(D3DXQUATERNION* pOut, const D3DXVECTOR3* pV, FLOAT angle)
{
    D3DXVECTOR3 n;
    D3DXVec3Normalize(&n, pV);
    const FLOAT s = sinf(angle / 2.0f);
    *pOut = D3DXQUATERNION(n.x * s, n.y * s, n.z * s, cosf(angle / 2.0f));
    return pOut;
}

D3DXQUATERNION* WINAPI D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* pOut, FLOAT yaw, FLOAT pitch,
                                                          FLOAT roll)
{
    // Roll, then pitch, then yaw: the product qYaw qPitch qRoll multiplied out.
    const FLOAT cy = cosf(yaw / 2.0f), sy = sinf(yaw / 2.0f);
    const FLOAT cp = cosf(pitch / 2.0f), sp = sinf(pitch / 2.0f);
    const FLOAT cr = cosf(roll / 2.0f), sr = sinf(roll / 2.0f);
    *pOut = D3DXQUATERNION(cy * sp * cr + sy * cp * sr, sy * cp * cr - cy * sp * sr,
                           cy * cp * sr - sy * sp * cr, cy * cp * cr + sy * sp * sr);
    return pOut;
}

D3DXQUATERNION* WINAPI D3DXQuaternionNormalize(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ)
{
    const FLOAT length = D3DXQuaternionLength(pQ);
    if (length == 0.0f)
    {
        *pOut = D3DXQUATERNION(0.0f, 0.0f, 0.0f, 0.0f);
        return pOut;
    }
    *pOut = D3DXQUATERNION(pQ->x / length, pQ->y / length, pQ->z / length, pQ->w / length);
    return pOut;
}

D3DXQUATERNION* WINAPI D3DXQuaternionInverse(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ)
{
    const FLOAT lengthSq = D3DXQuaternionLengthSq(pQ);
    if (lengthSq == 0.0f)
    {
        *pOut = D3DXQUATERNION(0.0f, 0.0f, 0.0f, 0.0f);
        return pOut;
    }
    *pOut = D3DXQUATERNION(-pQ->x / lengthSq, -pQ->y / lengthSq, -pQ->z / lengthSq, pQ->w / lengthSq);
    return pOut;
}

D3DXQUATERNION* WINAPI D3DXQuaternionSlerp(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ1,
                                           const D3DXQUATERNION* pQ2, FLOAT t)
{
    FLOAT cosine = D3DXQuaternionDot(pQ1, pQ2);
    FLOAT sign = 1.0f;
    if (cosine < 0.0f)
    {
        cosine = -cosine;
        sign = -1.0f;
    }
    FLOAT k1 = 1.0f - t;
    FLOAT k2 = t;
    // Close to parallel, sin(angle) loses its precision and the straight line is as good as the arc.
    if (1.0f - cosine > 0.001f)
    {
        const FLOAT angle = acosf(cosine);
        const FLOAT sine = sinf(angle);
        k1 = sinf((1.0f - t) * angle) / sine;
        k2 = sinf(t * angle) / sine;
    }
    k2 *= sign;
    *pOut = D3DXQUATERNION(k1 * pQ1->x + k2 * pQ2->x, k1 * pQ1->y + k2 * pQ2->y, k1 * pQ1->z + k2 * pQ2->z,
                           k1 * pQ1->w + k2 * pQ2->w);
    return pOut;
}
