/*
 * Geometry for the battle stage. Free vector helpers (products, point in triangle, line against
 * plane, sphere and box, segment projection) serve CSlgStageGeometry's queries. These queries
 * cover an origin-centred rectangular area, a mesh of ground triangles and a mesh of wall quads.
 * BuildBlockedCells bakes a bit grid of 1000-unit cells whose corners touch ground triangles.
 * ClampToArea reads that grid to skip the wall search in clear cells, and the grid's layout comes
 * from the area's width and depth. FreeBlockedCells releases the grid.
 */
#include "battle/world/SlgWorld.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using XMath::Vector3;

namespace {

// Ground points within this distance of the area's edge count as blocked for picking.
constexpr float kPickMargin = 100.0f;
// Side of a grid cell; the divisions by 1000 below use the same size.
constexpr float kCellSize = 1000.0f;
// A side of 16000 gives 16 columns packed into 2 bytes per row, eight cells a byte.
constexpr uint32_t kGridMultiple = 8000;

// Null when any corner index is past the vertex array; the corners before it may already be
// written.
const Vector3* TriangleCorners(const SlgTriMesh& mesh, uint32_t face, const Vector3* out[3])
{
    const uint16_t* f = mesh.pFaces + face * 3;
    for (int k = 0; k < 3; ++k)
    {
        if (f[k] >= mesh.nVertices)
            return nullptr;
        out[k] = &mesh.pVertices[f[k]];
    }
    return out[0];
}

// The quad's corners, or false for a quad the wall tests must pass over: an index beyond the vertices or a
// zero normal (a quad without area).
bool WallQuad(const SlgQuadMesh& walls, uint32_t face, Vector3 corners[4], Vector3& normal)
{
    if (!walls.pFaceNormals)
        return false;
    const uint16_t* f = walls.pFaces + face * 4;
    for (int k = 0; k < 4; ++k)
    {
        if (f[k] >= walls.nVertices)
            return false;
        corners[k] = walls.pVertices[f[k]];
    }
    normal = walls.pFaceNormals[face];
    return normal.LengthSq() > 0.0f;
}

float Axis(const Vector3& v, int axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

// The quad is taken as the two triangles on either side of the diagonal from corner 0 to corner 2.
bool InQuad(const Vector3& p, const Vector3 c[4])
{
    return IsPointInTriangle(p, c[0], c[1], c[2]) || IsPointInTriangle(p, c[0], c[2], c[3]);
}

// A cell index from a distance into the area, kept inside the grid: a point on the far border (or a stray
// non-number) must not address a byte beyond it.
uint32_t CellIndex(float offset, uint32_t cells)
{
    if (!(offset >= 0.0f))
        return 0;
    double index = std::floor(static_cast<double>(offset) / kCellSize);
    // Width 8000 with p.x = 4000 gives offset 8000 and index 8, kept at 7.
    return index >= cells ? cells - 1 : static_cast<uint32_t>(index);
}

} // namespace

float Dot(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vector3 Cross(const Vector3& a, const Vector3& b)
{
    return Vector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

int IsPointInTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c)
{
    Vector3 ab = b - a;
    Vector3 ac = c - a;
    Vector3 n = Cross(ab, ac);
    // Without area every sign test below reads 0 and would take the whole prism as inside.
    double scale = static_cast<double>(ab.LengthSq()) * ac.LengthSq();
    // The threshold scales with the edge lengths, so collinear corners fail at any stage size.
    if (!(n.LengthSq() > scale * 1e-12))
        return 0;
    Vector3 pa = a - p;
    Vector3 pb = b - p;
    Vector3 pc = c - p;
    // All three edge products must agree with the normal. Points on an edge count, and a point off
    // the plane is judged by its projection onto it.
    return Dot(n, Cross(pa, pb)) >= 0.0f && Dot(n, Cross(pb, pc)) >= 0.0f && Dot(n, Cross(pc, pa)) >= 0.0f
               ? 1
               : 0;
}

// The line runs through l along d with no limit on the parameter. A parallel line gives 0 and a
// zero point.
int IntersectLinePlane(const Vector3& q, const Vector3& n, const Vector3& l, const Vector3& d, Vector3& out)
{
    float nd = Dot(n, d);
    if (nd == 0.0f)
    {
        out = Vector3();
        return 0;
    }
    out = l + d * (Dot(n, q - l) / nd);
    return 1;
}

int SegmentHitsSphere(const Vector3& a, const Vector3& b, const Vector3& centre, float radius)
{
    Vector3 ca = a - centre;
    Vector3 cb = b - centre;
    float r2 = radius * radius;
    if (ca.LengthSq() <= r2 || cb.LengthSq() <= r2)
        return 1;
    Vector3 d = (b - a).Normalized();
    // Distance from the centre to the line, then whether the nearest approach lies between the ends.
    Vector3 perpendicular = ca - d * Dot(ca, d);
    if (perpendicular.LengthSq() > r2)
        return 0;
    // The foot lies between the ends when the ends project onto d with opposite signs.
    return (Dot(ca, d) < 0.0f) != (Dot(cb, d) < 0.0f) ? 1 : 0;
}

// Solves |m + t d|² = r². From (0,0,-10) to (0,0,10) against radius 5: qa 400, qb -400, qc 75,
// root 200, so t is 0.25 and 0.75, giving z = -5 and 5. Both points are returned even if one lies
// outside 0..1.
int IntersectLineSphere(const Vector3& a, const Vector3& b, const Vector3& centre, float radius,
                        Vector3& first, Vector3& second)
{
    Vector3 d = b - a;
    Vector3 m = a - centre;
    float qa = Dot(d, d);
    if (qa == 0.0f)
        return 0;
    float qb = 2.0f * Dot(d, m);
    float qc = Dot(m, m) - radius * radius;
    float disc = qb * qb - 4.0f * qa * qc;
    if (disc < 0.0f)
        return 0;
    float root = std::sqrt(disc);
    float t1 = (-qb - root) / (2.0f * qa);
    float t2 = (-qb + root) / (2.0f * qa);
    if ((t1 < 0.0f && t2 < 0.0f) || (t1 > 1.0f && t2 > 1.0f))
        return 0;
    first = a + d * t1;
    second = a + d * t2;
    return 1;
}

// The parameter along d may be negative. The result is 1 only for exactly two face hits, stored in
// face order (z, x, y; corner 1 then corner 2), not in order along the line.
int IntersectRayBox(const Vector3& l, const Vector3& d, const Vector3& c1, const Vector3& c2, Vector3& first,
                    Vector3& second)
{
    const float lo[3] = {std::min(c1.x, c2.x), std::min(c1.y, c2.y), std::min(c1.z, c2.z)};
    const float hi[3] = {std::max(c1.x, c2.x), std::max(c1.y, c2.y), std::max(c1.z, c2.z)};
    // Faces in the order z, x, y, each at corner 1 then corner 2.
    const int axes[3] = {2, 0, 1};
    int found = 0;
    for (int axis : axes)
        for (int side = 0; side < 2; ++side)
        {
            // The line is parallel to this pair of faces.
            if (Axis(d, axis) == 0.0f)
                continue;
            float t = (Axis(side == 0 ? c1 : c2, axis) - Axis(l, axis)) / Axis(d, axis);
            Vector3 p = l + d * t;
            bool inside = true;
            for (int k = 0; k < 3; ++k)
                if (k != axis && (Axis(p, k) < lo[k] || Axis(p, k) > hi[k]))
                    inside = false;
            if (!inside)
                continue;
            if (found == 0)
                first = p;
            else if (found == 1)
                second = p;
            ++found;
        }
    return found == 2 ? 1 : 0;
}

// A given dir must be the unit direction from a to b, or t and length disagree. Outside the
// segment, the nearer end is taken.
float NearestPointOnSegment(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3* dir,
                            Vector3& out)
{
    Vector3 d = dir ? *dir : (b - a).Normalized();
    float t = Dot(p - a, d);
    float length = Dot(b - a, d);
    if (t >= 0.0f && t <= length)
        out = a + d * t;
    else
        out = (p - a).LengthSq() <= (p - b).LengthSq() ? a : b;
    return (p - out).Length();
}

// The point must lie within 0.01 of the line, with its foot past a and no farther than b; p equal
// to a gives 0.
int PointOnSegment(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3* dir)
{
    Vector3 d = dir ? *dir : (b - a).Normalized();
    float t = Dot(p - a, d);
    Vector3 foot = a + d * t;
    if ((p - foot).Length() > 0.01f)
        return 0;
    return t > 0.0f && t <= Dot(b - a, d) ? 1 : 0;
}

// With the eye at (0,100,0) and dir (0,-1,1), t is 100 and p is (0,0,100). For a width of 16000,
// |p.x| must be at most 7900.
int CSlgStageGeometry::IsPickPointBlocked(const Vector3& origin, const Vector3& dir) const
{
    // Only a ray that comes down to the ground in front of the eye names a ground point.
    if (dir.y == 0.0f)
        return 1;
    float t = -origin.y / dir.y;
    // Negative t means the ground is behind the eye.
    if (!(t >= 0.0f) || !std::isfinite(t))
        return 1;
    Vector3 p = origin + dir * t;
    float halfWidth = m_nAreaWidth * 0.5f - kPickMargin;
    float halfDepth = m_nAreaDepth * 0.5f - kPickMargin;
    // The negated tests also reject NaN.
    if (!(std::fabs(p.x) <= halfWidth) || !(std::fabs(p.z) <= halfDepth))
        return 1;
    for (uint32_t i = 0; i < m_stageArea.nFaces; ++i)
    {
        const Vector3* c[3];
        if (TriangleCorners(m_stageArea, i, c) && IsPointInTriangle(p, *c[0], *c[1], *c[2]))
            return 1;
    }
    return 0;
}

// Returns 1 when p is outside the rectangle, with an inward normal and p moved onto the border. It
// also returns 1 when p lies behind its nearest wall point. Example: with a wall at z = 0 and
// normal (0,0,1), p (0,0,-2) gives a dot of 2 and is moved to the wall; p (0,0,3) gives -3 and
// stays.
int CSlgStageGeometry::ClampToArea(const Vector3& p, Vector3* normal, Vector3* corrected) const
{
    float halfWidth = m_nAreaWidth * 0.5f;
    float halfDepth = m_nAreaDepth * 0.5f;
    Vector3 n;
    Vector3 q = p;
    int outside = 0;
    // For p (9000,0,9000) and a half-size of 8000, q becomes (8000,0,8000) and n becomes (0,0,-1).
    if (p.x > halfWidth)
    {
        n = Vector3(-1, 0, 0);
        q.x = halfWidth;
        outside = 1;
    }
    else if (p.x < -halfWidth)
    {
        n = Vector3(1, 0, 0);
        q.x = -halfWidth;
        outside = 1;
    }
    // Beyond a corner both axes come back; the depth side's normal wins, as it is tested last.
    if (p.z > halfDepth)
    {
        n = Vector3(0, 0, -1);
        q.z = halfDepth;
        outside = 1;
    }
    else if (p.z < -halfDepth)
    {
        n = Vector3(0, 0, 1);
        q.z = -halfDepth;
        outside = 1;
    }
    if (outside)
    {
        if (normal)
            *normal = n;
        if (corrected)
            *corrected = q;
        return 1;
    }

    // The grid only spares work: without it every position inside is tested against the walls.
    if (m_walls.nFaces == 0 || (m_pBlockedCells && !IsCellBlocked(p)))
        return 0;

    int best = -1;
    float bestDistance = 0.0f;
    Vector3 bestPoint;
    Vector3 bestNormal;
    for (uint32_t i = 0; i < m_walls.nFaces; ++i)
    {
        Vector3 c[4];
        Vector3 wn;
        if (!WallQuad(m_walls, i, c, wn))
            continue;
        Vector3 candidate;
        Vector3 hit;
        // Moving against the normal reaches p's foot on the plane, which is the nearest point when
        // it lies in the quad.
        if (IntersectLinePlane(c[0], wn, p, -wn, hit) && InQuad(hit, c))
            candidate = hit;
        else
        {
            // Otherwise the nearest point on the four edges is used.
            float nearest = -1.0f;
            for (int k = 0; k < 4; ++k)
            {
                Vector3 point;
                float distance = NearestPointOnSegment(p, c[k], c[(k + 1) & 3], nullptr, point);
                if (nearest < 0.0f || distance < nearest)
                {
                    nearest = distance;
                    candidate = point;
                }
            }
        }
        float distance = (candidate - p).Length();
        if (best < 0 || distance < bestDistance)
        {
            best = static_cast<int>(i);
            bestDistance = distance;
            bestPoint = candidate;
            bestNormal = wn;
        }
    }
    if (best < 0 || Dot(bestPoint - p, bestNormal) < 0.0f)
        return 0;
    if (normal)
        *normal = bestNormal;
    if (corrected)
        *corrected = bestPoint;
    return 1;
}

// Returns 0 when any wall's plane crossing lies ahead of from and closer than to.
int CSlgStageGeometry::IsSegmentClear(const Vector3& from, const Vector3& to) const
{
    Vector3 d = to - from;
    float length = d.Length();
    d = d.Normalized();
    for (uint32_t i = 0; i < m_walls.nFaces; ++i)
    {
        Vector3 c[4];
        Vector3 n;
        Vector3 hit;
        if (!WallQuad(m_walls, i, c, n) || !IntersectLinePlane(c[0], n, from, d, hit) || !InQuad(hit, c))
            continue;
        Vector3 along = hit - from;
        // Hits behind from are ignored by the dot test.
        if (along.Length() < length && Dot(along, d) > 0.0f)
            return 0;
    }
    return 1;
}

// Without a given normal, one is built from corners 0, 1 and 2; a degenerate quad gives 0.
int CSlgStageGeometry::SegmentCrossesQuad(const Vector3 corners[4], const Vector3* normal, const Vector3& a,
                                          const Vector3& b, Vector3* out)
{
    Vector3 n = normal ? *normal : Cross(corners[1] - corners[0], corners[2] - corners[0]).Normalized();
    if (n.LengthSq() == 0.0f)
        return 0;
    Vector3 d = (b - a).Normalized();
    Vector3 hit;
    if (!IntersectLinePlane(corners[0], n, a, d, hit) || !PointOnSegment(hit, a, b, &d) ||
        !InQuad(hit, corners))
        return 0;
    if (out)
        *out = hit;
    return 1;
}

// The old grid is freed first. No grid is built unless both sides are nonzero multiples of 8000.
int CSlgStageGeometry::BuildBlockedCells()
{
    PoolFree(m_pBlockedCells);
    m_pBlockedCells = nullptr;
    if (m_nAreaWidth == 0 || m_nAreaDepth == 0 || m_nAreaWidth % kGridMultiple ||
        m_nAreaDepth % kGridMultiple)
        return 0;
    uint32_t columns = m_nAreaWidth / 1000;
    uint32_t rows = m_nAreaDepth / 1000;
    uint32_t rowBytes = m_nAreaWidth / kGridMultiple;
    size_t bytes = static_cast<size_t>(rowBytes) * rows;
    m_pBlockedCells = static_cast<uint8_t*>(PoolAlloc(bytes));
    std::memset(m_pBlockedCells, 0, bytes);
    float left = -(m_nAreaWidth * 0.5f);
    float back = -(m_nAreaDepth * 0.5f);
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < columns; ++c)
        {
            float x0 = left + c * kCellSize;
            float z0 = back + r * kCellSize;
            const Vector3 corners[4] = {Vector3(x0, 0, z0), Vector3(x0 + kCellSize, 0, z0),
                                        Vector3(x0 + kCellSize, 0, z0 + kCellSize),
                                        Vector3(x0, 0, z0 + kCellSize)};
            // Cell c lands in byte c/8 of its row, most significant bit first: column 10 is byte
            // 1, mask 0x20.
            if (CornersTouchTriangles(corners))
                m_pBlockedCells[r * rowBytes + c / 8] |= static_cast<uint8_t>(0x80 >> (c & 7));
        }
    return 1;
}

// Without a grid this gives 0. Otherwise it gives the bit's mask value, not 1.
int CSlgStageGeometry::IsCellBlocked(const Vector3& p) const
{
    if (!m_pBlockedCells)
        return 0;
    uint32_t columns = m_nAreaWidth / 1000;
    uint32_t rows = m_nAreaDepth / 1000;
    uint32_t c = CellIndex(m_nAreaWidth * 0.5f + p.x, columns);
    uint32_t r = CellIndex(m_nAreaDepth * 0.5f + p.z, rows);
    return m_pBlockedCells[r * (m_nAreaWidth / kGridMultiple) + c / 8] & (0x80 >> (c & 7));
}

// Only the four corners are tested, one triangle at a time.
int CSlgStageGeometry::CornersTouchTriangles(const Vector3 corners[4]) const
{
    for (uint32_t i = 0; i < m_stageArea.nFaces; ++i)
    {
        const Vector3* c[3];
        if (!TriangleCorners(m_stageArea, i, c))
            continue;
        for (int k = 0; k < 4; ++k)
            if (IsPointInTriangle(corners[k], *c[0], *c[1], *c[2]))
                return 1;
    }
    return 0;
}

void CSlgStageGeometry::FreeBlockedCells()
{
    PoolFree(m_pBlockedCells);
    m_pBlockedCells = nullptr;
}
