#include "battle/world/SlgViewMath.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTiny = 0.0001f;
constexpr float kOpposite = 0.001f;

D3DXVECTOR3 Normalised(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

D3DXVECTOR3 CrossOf(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 out;
    D3DXVec3Cross(&out, &a, &b);
    return out;
}

// Any unit direction at right angles to a (a of length 1): crossed with the world axis it leans on least.
D3DXVECTOR3 Perpendicular(const D3DXVECTOR3& a)
{
    const float ax = std::fabs(a.x), ay = std::fabs(a.y), az = std::fabs(a.z);
    D3DXVECTOR3 axis(0.0f, 0.0f, 0.0f);
    if (ax <= ay && ax <= az)
        axis.x = 1.0f;
    else if (ay <= az)
        axis.y = 1.0f;
    else
        axis.z = 1.0f;
    return Normalised(CrossOf(a, axis));
}

} // namespace

void RotationArc(D3DXQUATERNION& out, const XMath::Vector3& from, const XMath::Vector3& to, int normalised)
{
    D3DXVECTOR3 a = from, b = to;
    if (!normalised)
    {
        a = Normalised(a);
        b = Normalised(b);
    }
    const D3DXVECTOR3 c = CrossOf(a, b);
    // Rounding can take a . b a hair below -1 for opposite directions.
    const float s = std::sqrt(std::max(0.0f, (D3DXVec3Dot(&a, &b) + 1.0f) * 2.0f));
    // Rounding leaves s near 5e-4 for directions that are exactly opposite, where a x b is nothing but
    // noise; below 1e-3 (within 0.06 degrees of opposite) the half-turn is taken instead.
    if (s >= kOpposite)
    {
        out = D3DXQUATERNION(c.x / s, c.y / s, c.z / s, s * 0.5f);
        D3DXQuaternionNormalize(&out, &out);
        return;
    }
    // Opposite directions: any axis at right angles will do for the half-turn.
    D3DXMATRIX turn;
    D3DXMatrixRotationYawPitchRoll(&turn, kPi * 0.5f, kPi * 0.5f, kPi * 0.5f);
    D3DXVECTOR3 v;
    D3DXVec3TransformNormal(&v, &a, &turn);
    D3DXVECTOR3 axis = CrossOf(a, v);
    // The fixed turn leaves some directions (the x axis among them) where they were, and their cross product
    // with a is nothing to turn about.
    if (D3DXVec3Length(&axis) < kTiny)
        axis = Perpendicular(Normalised(a));
    else
        axis = Normalised(axis);
    if (D3DXVec3Length(&axis) < kTiny)
    {
        // A zero direction: nothing to turn.
        out = D3DXQUATERNION(0.0f, 0.0f, 0.0f, 1.0f);
        return;
    }
    D3DXQuaternionRotationAxis(&out, &axis, kPi);
}

float TurnTowards(XMath::Matrix& out, const XMath::Vector3& from, const XMath::Vector3& to, float maxAngle,
                  int normalised, int scale)
{
    D3DXVECTOR3 a = from, b = to;
    if (!normalised)
    {
        a = Normalised(a);
        b = Normalised(b);
    }
    const float d = std::clamp(D3DXVec3Dot(&a, &b), -1.0f, 1.0f);
    const float angle = std::acos(d);
    if (scale)
        maxAngle *= std::fabs(angle / kPi);
    if (angle <= maxAngle)
    {
        D3DXQUATERNION q;
        RotationArc(q, XMath::Vector3(a), XMath::Vector3(b), 1);
        D3DXMatrixRotationQuaternion(&out, &q);
        return angle;
    }
    D3DXVECTOR3 axis = CrossOf(a, b);
    if (D3DXVec3Length(&axis) < kTiny)
    {
        axis = CrossOf(a, D3DXVECTOR3(-a.y, -a.z, a.x));
        if (D3DXVec3Length(&axis) < kTiny)
        {
            D3DXMatrixIdentity(&out);
            return 0.0f;
        }
    }
    axis = Normalised(axis);
    D3DXQUATERNION q;
    D3DXQuaternionRotationAxis(&q, &axis, maxAngle);
    D3DXMatrixRotationQuaternion(&out, &q);
    return angle;
}

XMath::Vector3& BezierPoint(const XMath::Vector3& p0, const XMath::Vector3& p1, const XMath::Vector3& p2,
                            const XMath::Vector3& p3, float t, XMath::Vector3& out)
{
    const float u = 1.0f - t;
    const float w0 = u * u * u, w1 = 3.0f * t * u * u, w2 = 3.0f * t * t * u, w3 = t * t * t;
    out = XMath::Vector3(w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x,
                         w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y,
                         w0 * p0.z + w1 * p1.z + w2 * p2.z + w3 * p3.z);
    return out;
}

void InvertRigidMatrix(XMath::Matrix& out, const XMath::Matrix& m)
{
    const XMath::Matrix src = m; // out may be m
    for (int r = 0; r < 3; r++)
    {
        for (int c = 0; c < 3; c++)
            out.m[r][c] = src.m[c][r];
        out.m[r][3] = 0.0f;
    }
    for (int i = 0; i < 3; i++)
        out.m[3][i] = -(src.m[3][0] * src.m[i][0] + src.m[3][1] * src.m[i][1] + src.m[3][2] * src.m[i][2]);
    out.m[3][3] = 1.0f;
}
