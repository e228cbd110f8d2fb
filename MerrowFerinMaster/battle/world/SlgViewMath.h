// Rotations between directions, the Bezier point and the rigid inverse that the cameras, units, shots and
// order lines share. Row vectors, the 3D library's matrices.
#pragma once

#include "Orn3DGrp/XMath.h"

#include "platform/d3dx8math.h"

// The shortest-arc rotation from one direction onto another; opposite directions give a half-turn about a
// perpendicular axis.
void RotationArc(D3DXQUATERNION& out, const XMath::Vector3& from, const XMath::Vector3& to, int normalised);
// The rotation from one direction towards another by at most maxAngle (scaled by |angle / pi| with scale);
// returns the full angle between them.
float TurnTowards(XMath::Matrix& out, const XMath::Vector3& from, const XMath::Vector3& to, float maxAngle,
                  int normalised, int scale);
XMath::Vector3& BezierPoint(const XMath::Vector3& p0, const XMath::Vector3& p1, const XMath::Vector3& p2,
                            const XMath::Vector3& p3, float t, XMath::Vector3& out);
// The inverse of a rotation-plus-translation matrix; out may be m.
void InvertRigidMatrix(XMath::Matrix& out, const XMath::Matrix& m);
