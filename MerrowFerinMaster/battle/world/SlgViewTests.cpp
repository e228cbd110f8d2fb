/*
 * View-space tests that the battle runs on segments and units. A segment is carried into view
 * space by the object matrix times the view and checked against the six faces of the frustum
 * record that BuildViewFrustums fills, so BuildViewFrustums must run before any test reads
 * m_frustum. Any crossing point found is carried back through the rigid inverse. A segment can
 * also be tested against a model's bounding box in the model's own space, the live units are
 * ranked by distance from the camera's eye, and the player-side units' scores are added into the
 * battle tally.
 */
#include "battle/world/SlgCamera.h"
#include "battle/world/SlgViewMath.h"
#include "battle/world/SlgWorld.h"

#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMScene.h"
#include "OrnBase/CLog.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

using XMath::Vector3;

namespace {

constexpr float kPi = 3.14159265358979f;
// The layout's 4:3 aspect widens the field of view before its tangent is taken, and the same half
// extent is used for x and y, so the frustum's cross-section is square at every depth.
constexpr float kAspect = 640.0f / 480.0f;
// Side faces of a frustum record: top, right, bottom, left.
constexpr int kFirstSide = 2;
// The 255th unit found ends the ranking for the frame, so at most 254 units are ever ranked and a
// larger crowd keeps its old ranks.
constexpr int kRankCapacity = 255;

Vector3 Transformed(const Vector3& p, const XMath::Matrix& m)
{
    D3DXVECTOR3 out;
    // D3DXVec3TransformCoord divides by the resulting w, so projective matrices are handled as
    // well as rigid ones.
    D3DXVec3TransformCoord(&out, &p, &m);
    return Vector3(out);
}

int IsInside(const SlgFrustumFace& face, const Vector3& p)
{
    // 1 when p lies on the side the face's normal points to, or on the plane itself, measured from
    // the quad's first corner.
    return Dot(p - face.quad[0], face.normal) >= 0.0f ? 1 : 0;
}

void MakeFace(SlgFrustumFace& face, const Vector3& q0, const Vector3& q1, const Vector3& q2,
              const Vector3& q3)
{
    face.quad[0] = q0;
    face.quad[1] = q1;
    face.quad[2] = q2;
    face.quad[3] = q3;
    // The normal is the cross product of the first two edges, so the winding of the corners
    // decides which side it faces.
    face.normal = Cross((q1 - q0).Normalized(), (q2 - q1).Normalized()).Normalized();
}

// The six faces (near, far, top, right, bottom, left) of the frustum whose half extent at depth z is t z.
void MakeFrustum(SlgFrustumFace faces[6], float t, float zNear, float zFar)
{
    // Corners p0 to p3 are the near square and p4 to p7 the far one; each face lists its corners
    // in the winding that turns its normal inward. With t 0.5, near 1 and far 100, the near square
    // spans -0.5 to 0.5 and the far one -50 to 50.
    const float tn = t * zNear, tf = t * zFar;
    const Vector3 p0(-tn, tn, zNear), p1(-tn, -tn, zNear), p2(tn, -tn, zNear), p3(tn, tn, zNear);
    const Vector3 p4(-tf, tf, zFar), p5(tf, tf, zFar), p6(tf, -tf, zFar), p7(-tf, -tf, zFar);
    MakeFace(faces[0], p0, p1, p2, p3);
    MakeFace(faces[1], p4, p5, p6, p7);
    MakeFace(faces[2], p4, p0, p3, p5);
    MakeFace(faces[3], p3, p2, p6, p5);
    MakeFace(faces[4], p6, p2, p1, p7);
    MakeFace(faces[5], p4, p7, p1, p0);
}

// The object-to-view matrix of the view tests.
XMath::Matrix ViewOf(const CSlgWorld& world, const XMath::Matrix* object)
{
    XMath::Matrix view;
    world.GetViewTransform(view);
    if (!object)
        return view;
    XMath::Matrix combined;
    // Row vectors: the object matrix comes first, then the view, so a point goes from object space
    // through the world into view space.
    D3DXMatrixMultiply(&combined, object, &view);
    return combined;
}

// A unit's handle and its distance to the eye; the unit is found again by handle after sorting.
struct RankRecord
{
    SlgHandle handle;
    float fDistance;
};

// Quick sort to decreasing distance: the last element is the pivot; the left part recurses, the right part
// loops.
void SortByDistance(RankRecord* records, int first, int last)
{
    while (first < last)
    {
        // Example: distances 3, 9, 5 give pivot 5; 9 is swapped to the front and the pivot moves
        // to slot 1, giving 9, 5, 3. Values equal to the pivot stay on its right.
        const float pivot = records[last].fDistance;
        int store = first;
        for (int i = first; i < last; i++)
        {
            if (records[i].fDistance > pivot)
            {
                std::swap(records[i], records[store]);
                store++;
            }
        }
        std::swap(records[store], records[last]);
        SortByDistance(records, first, store - 1);
        first = store + 1;
    }
}

// Tallies are 32-bit; a long battle's sums stop at the ends of the range instead of wrapping.
void AddSaturated(int32_t& slot, int64_t value)
{
    // Widening to 64 bits first keeps the sum itself from overflowing: 2147483646 plus 5 clamps to
    // 2147483647.
    const int64_t sum = int64_t{slot} + value;
    slot = static_cast<int32_t>(
        std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

} // namespace

void CSlgWorld::BuildViewFrustums(float fov, float zNear, float zFar)
{
    // The values come from the stage table: a field of view at or past a half-turn, or planes out of order,
    // would give faces without normals and every segment would count as seen.
    const float maxFov = (kPi - 0.01f) / kAspect;
    if (!(fov > 0.0f && fov <= maxFov) || !(zNear > 0.0f) || !(zFar > zNear) || !std::isfinite(zFar))
    {
        LogFailure("CSlgWorld", "view frustum of field %g, planes %g to %g is unusable; corrected", fov,
                   zNear, zFar);
        // A NaN field of view falls back to a quarter turn. A finite one is pulled into range: 3.0
        // becomes maxFov, about 2.349.
        fov = std::isfinite(fov) ? std::clamp(fov, 0.01f, maxFov) : kPi / 4.0f;
        // The near plane is settled first because the far plane's fallback is a thousand times it.
        if (!(zNear > 0.0f) || !std::isfinite(zNear))
            zNear = 1.0f;
        if (!(zFar > zNear) || !std::isfinite(zFar))
            zFar = zNear * 1000.0f;
    }
    m_frustum.fNear = zNear;
    m_frustum.fFar = zFar;
    // The half-angle is aspect × fov / 2, which the bound above keeps below a quarter turn, so the
    // tangent stays finite. Fov 0.6 gives tan 0.4, about 0.423, as each side's half extent per
    // unit of depth.
    MakeFrustum(m_frustum.faces, std::tan(kAspect * fov * 0.5f), zNear, zFar);
    SlgFrustumFace inner[6];
    // A quarter of the widened field gives the inner record's half-angle: fov 0.6 gives tan 0.2,
    // about 0.203. Only its four side faces are kept.
    MakeFrustum(inner, std::tan(kAspect * fov * 0.25f), zNear, zFar);
    for (int i = 0; i < 4; i++)
        m_frustum.inner[i] = inner[kFirstSide + i];
}

int CSlgWorld::IsSegmentInView(const Vector3& a, const Vector3& b, const XMath::Matrix* object) const
{
    const XMath::Matrix m = ViewOf(*this, object);
    const Vector3 va = Transformed(a, m), vb = Transformed(b, m);
    // Both ends in front of the near plane, or both past the far plane, rule the segment out
    // without any face tests.
    if (va.z < m_frustum.fNear && vb.z < m_frustum.fNear)
        return 0;
    if (va.z > m_frustum.fFar && vb.z > m_frustum.fFar)
        return 0;
    int inside = 1;
    // The first end is tested against the four side faces only, the second against all six.
    for (int i = kFirstSide; i < 6; i++)
        inside &= IsInside(m_frustum.faces[i], va);
    if (inside)
        return 1;
    inside = 1;
    for (const SlgFrustumFace& face : m_frustum.faces)
        inside &= IsInside(face, vb);
    if (inside)
        return 1;
    // Otherwise the segment counts as seen only if it passes through one of the six face quads.
    for (const SlgFrustumFace& face : m_frustum.faces)
        if (m_stage.SegmentCrossesQuad(face.quad, &face.normal, va, vb, nullptr))
            return 1;
    return 0;
}

int CSlgWorld::ClipSegmentToView(const Vector3& a, const Vector3& b, const XMath::Matrix* object,
                                 Vector3* entry, Vector3* exit) const
{
    const XMath::Matrix m = ViewOf(*this, object);
    const Vector3 va = Transformed(a, m), vb = Transformed(b, m);
    if (va.z < m_frustum.fNear && vb.z < m_frustum.fNear)
        return -1;
    if (va.z > m_frustum.fFar && vb.z > m_frustum.fFar)
        return -1;
    int inside = 1;
    for (int i = kFirstSide; i < 6; i++)
        inside &= IsInside(m_frustum.faces[i], va);

    // The direction decides entry or exit: moving along a face's inward normal is an entry. When
    // two faces of one kind are crossed, the later one in face order is kept.
    const Vector3 dir = (vb - va).Normalized();
    Vector3 in, out;
    int found = 0;
    for (const SlgFrustumFace& face : m_frustum.faces)
    {
        Vector3 crossing;
        if (!m_stage.SegmentCrossesQuad(face.quad, &face.normal, va, vb, &crossing))
            continue;
        if (Dot(dir, face.normal) >= 0.0f)
        {
            in = crossing;
            found |= 1;
        }
        else
        {
            out = crossing;
            found |= 2;
        }
    }
    // With no crossing, the result is 0 when the first end is within the side faces, else -1.
    // Otherwise bit 1 marks an entry and bit 2 an exit, so 3 means both.
    if (!found)
        return inside ? 0 : -1;
    XMath::Matrix back;
    // The points go back through the rigid inverse, so they land in the input's space only while
    // object times view is rotation plus translation.
    InvertRigidMatrix(back, m);
    if ((found & 1) && entry)
        *entry = Transformed(in, back);
    if ((found & 2) && exit)
        *exit = Transformed(out, back);
    return found;
}

int CSlgWorld::FindInnerViewCrossing(const Vector3& a, const Vector3& b, const XMath::Matrix* object,
                                     Vector3* out) const
{
    const XMath::Matrix m = ViewOf(*this, object);
    const Vector3 va = Transformed(a, m), vb = Transformed(b, m);
    const Vector3 dir = (vb - va).Normalized();
    float best = -1.0f;
    Vector3 chosen;
    int found = 0;
    for (const SlgFrustumFace& face : m_frustum.inner)
    {
        Vector3 crossing;
        if (!m_stage.SegmentCrossesQuad(face.quad, &face.normal, va, vb, &crossing))
            continue;
        // Of the inner side faces crossed, the one whose inward normal lies closest to the
        // segment's direction wins, which is the most head-on entry.
        const float d = Dot(face.normal, dir);
        if (d > best)
        {
            best = d;
            chosen = crossing;
            found = 1;
        }
    }
    if (!found)
        return 0;
    if (out)
    {
        XMath::Matrix back;
        InvertRigidMatrix(back, m);
        *out = Transformed(chosen, back);
    }
    return 1;
}

int CSlgWorld::HitModelBox(Handle<tagModel> model, const Vector3& a, const Vector3& b, Vector3* out) const
{
    // The result is 0 without an object manager, or when the box or the world matrix cannot be
    // had.
    if (!m_services.ObjMgr())
        return 0;
    XMath::Box box;
    XMath::Matrix world;
    if (m_services.ObjMgr()->GetBoundaryBox(model, box) != 0 ||
        m_services.ObjMgr()->GetWorldMatrix(model, world) != 0)
        return 0;
    XMath::Matrix toModel;
    InvertRigidMatrix(toModel, world);
    // The segment is carried into model space, where the box is axis-aligned.
    const Vector3 la = Transformed(a, toModel), lb = Transformed(b, toModel);

    // Faces y max, y min, x max, x min, z max, z min, as axis index and plane value.
    const int axes[6] = {1, 1, 0, 0, 2, 2};
    const float planes[6] = {box.max.y, box.min.y, box.max.x, box.min.x, box.max.z, box.min.z};
    const float pa[3] = {la.x, la.y, la.z};
    const float pb[3] = {lb.x, lb.y, lb.z};
    const float lo[3] = {box.min.x, box.min.y, box.min.z};
    const float hi[3] = {box.max.x, box.max.y, box.max.z};
    auto within = [&](const float p[3], int skip) {
        for (int j = 0; j < 3; j++)
            if (j != skip && !(lo[j] < p[j] && p[j] < hi[j]))
                return false;
        return true;
    };
    for (int f = 0; f < 6; f++)
    {
        const int k = axes[f];
        // A negative product means the ends lie strictly on opposite sides of this face's plane;
        // an end exactly on the plane does not count.
        if ((pa[k] - planes[f]) * (pb[k] - planes[f]) >= 0.0f)
            continue;
        const Vector3 normal(k == 0 ? 1.0f : 0.0f, k == 1 ? 1.0f : 0.0f, k == 2 ? 1.0f : 0.0f);
        const Vector3 point = normal * planes[f];
        Vector3 crossing;
        if (!IntersectLinePlane(point, normal, la, lb - la, crossing))
            continue;
        const float pc[3] = {crossing.x, crossing.y, crossing.z};
        // The crossing must lie strictly inside the box's range on the other two axes, so a
        // crossing that grazes an edge misses.
        if (!within(pc, k))
            continue;
        // The first face hit in the fixed order is returned, not the face nearest a.
        if (out)
            *out = Transformed(crossing, world);
        return 1;
    }
    // A segment wholly inside the box crosses no face; it counts as a hit at the midpoint of the
    // world-space ends.
    if (within(pa, -1) && within(pb, -1))
    {
        if (out)
            *out = (a + b) * 0.5f;
        return 1;
    }
    return 0;
}

void CSlgWorld::RankUnitsByDistance()
{
    if (!m_pCamera)
        return;
    const Vector3 eye = m_pCamera->GetEye();
    RankRecord records[kRankCapacity];
    int count = 0;
    for (CSlgEntity* o : Units())
    {
        const ISlgBody* body = SlgFace<ISlgBody>(o);
        // Only objects with both a body and a unit face count. Units whose model the scene puts at
        // level -1 are skipped, as are units with a negative life clock.
        if (!body || !SlgFace<ISlgUnit>(o))
            continue;
        if (m_services.Scene() && m_services.Scene()->GetLevel(body->GetModel()) == -1)
            continue;
        if (body->GetLifeClock() < 0.0f)
            continue;
        records[count].handle = o->GetHandle();
        records[count].fDistance = (body->GetPosition() - eye).Length();
        // A crowd this large is left unranked for the frame.
        if (++count == kRankCapacity)
            return;
    }
    // Decreasing distance makes rank 0 the farthest: distances 10, 30 and 20 get ranks 2, 0 and 1.
    // With no units the sort gets last -1 and does nothing.
    SortByDistance(records, 0, count - 1);
    for (int i = 0; i < count; i++)
        if (ISlgUnit* unit = LookupFace<ISlgUnit>(records[i].handle))
            unit->SetDistanceRank(i);
}

void CSlgWorld::TallyPlayerScores()
{
    for (CSlgEntity* o : Units())
    {
        const ISlgUnit* unit = SlgFace<ISlgUnit>(o);
        if (!unit)
            continue;
        const uint16_t code = unit->GetUnitCode();
        // Only unit codes 0x1000 to 0x1FFF are tallied.
        if (code < 0x1000 || code > 0x1FFF)
            continue;
        const int low = code & 0xF;
        // Example: 0x1023 has no bits in 0x0F00, low nibble 3 and middle nibble 2, so it is class
        // 3. Both 0x1106 and 0x1056 fall in class 6.
        const int cls = (code & 0x0F00) == 0 && low <= 5 && ((code >> 4) & 0xF) <= 4 ? low : 6;
        // The unit's score comes rated and with its kills' points already in: scaling or crediting them again
        // would make this battle's figures disagree with what the pilots' records gain from the same score.
        const SlgScore score = unit->GetScore();
        // The sums add to what the tally already holds; nothing here clears it.
        AddSaturated(m_tally.kills[cls], score.nKills);
        AddSaturated(m_tally.bonus[cls], score.nBonus);
        AddSaturated(m_tally.points[cls], score.nPoints);
        AddSaturated(m_tally.total[cls], score.nTotal);
    }
}
