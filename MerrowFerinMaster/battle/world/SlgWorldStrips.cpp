// Streaks and trails in the strip buffer. Every shape is crossed ribbons and end pieces in one triangle
// strip; separate pieces are joined by repeating the last vertex of one and the first of the next, so the
// triangles between them have no area.
#include "battle/world/SlgGeometry.h"
#include "battle/world/SlgViewMath.h"
#include "battle/world/SlgWorld.h"

#include <algorithm>
#include <cmath>

using XMath::Matrix;
using XMath::Vector3;

namespace {

// The buffer is flushed before a shape that would reach this many vertices.
constexpr int kStripLimit = SLG_VERTEX_CAPACITY - 1;
constexpr int kStreakVertices = 32;
// A trail of n points takes at most 4 n + kTrailExtra vertices.
constexpr int kTrailExtra = 28;
// The longest trail an empty buffer takes.
constexpr int kMaxTrailPoints = (kStripLimit - kTrailExtra) / 4;

Vector3 Axis(const Matrix& m, int row)
{
    return Vector3(m.m[row][0], m.m[row][1], m.m[row][2]);
}

// Appends to the strip buffer; the callers have made room for the whole shape first.
class StripWriter
{
public:
    explicit StripWriter(SlgVertexArray& vb)
        : m_vb(vb), m_pV(static_cast<SlgStripVertex*>(vb.pVertices)), m_nStart(vb.nCount)
    {}

    // Whether the buffer held vertices before this shape: its first vertex then doubles as a joint.
    bool Joined() const { return m_nStart > 0; }
    void Put(const Vector3& p, DWORD colour, float u, float v)
    {
        m_pV[m_vb.nCount++] = SlgStripVertex{p.x, p.y, p.z, colour, u, v};
    }
    void RepeatLast()
    {
        if (m_vb.nCount > 0)
        {
            m_pV[m_vb.nCount] = m_pV[m_vb.nCount - 1];
            m_vb.nCount++;
        }
    }
    // Starts a piece whose first vertex is repeated.
    void PutTwice(const Vector3& p, DWORD colour, float u, float v)
    {
        Put(p, colour, u, v);
        RepeatLast();
    }

private:
    SlgVertexArray& m_vb;
    SlgStripVertex* m_pV;
    int m_nStart;
};

// The camera's near plane from the view transform: the normal is the view direction.
bool NearPlane(const CSlgWorld& world, Vector3& point, Vector3& normal)
{
    Matrix view;
    world.GetViewTransform(view);
    Matrix inverse;
    InvertRigidMatrix(inverse, view);
    const Vector3 forward = Axis(inverse, 2);
    const float length = forward.Length();
    if (!(length > 1e-6f) || !std::isfinite(length))
        return false;
    normal = forward * (1.0f / length);
    point = Axis(inverse, 3) + normal * world.m_fNear;
    return true;
}

DWORD Alpha(float a)
{
    if (!(a > 0.0f))
        return 0;
    return a >= 255.0f ? 255u : static_cast<DWORD>(static_cast<int>(a));
}

} // namespace

void CSlgWorld::FlushStrips()
{
    SlgVertexArray& vb = m_vb[SLGVB_STRIPS];
    const int count = vb.pVertices ? std::min(vb.nCount, SLG_VERTEX_CAPACITY) : 0;
    IDirect3DDevice8* d = m_services.Device();
    if (d && count >= 3)
    {
        auto* vertices = static_cast<SlgStripVertex*>(vb.pVertices);
        const UINT triangles = static_cast<UINT>(count - 2);
        d->SetVertexShader(SLG_FVF_STRIP);
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        // The coloured glow first, then the core in white at the same alpha over it. The wire-frame view
        // shows the shapes untextured.
        d->SetTexture(0, m_bWireFrame ? nullptr : m_pStripTextures[0]);
        d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, triangles, vertices, sizeof(SlgStripVertex));
        for (int i = 0; i < count; i++)
            vertices[i].diffuse |= 0x00FFFFFF;
        d->SetTexture(0, m_bWireFrame ? nullptr : m_pStripTextures[1]);
        d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, triangles, vertices, sizeof(SlgStripVertex));
        d->SetTexture(0, nullptr);
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        d->SetVertexShader(SLG_FVF_WORLD);
    }
    vb.nCount = 0;
}

int CSlgWorld::DrawStreak(const Matrix& frame, float length, float width, DWORD colour)
{
    SlgVertexArray& vb = m_vb[SLGVB_STRIPS];
    m_nStripCalls++;
    if (!vb.pVertices)
        return 0;
    if (vb.nCount < 0 || vb.nCount + kStreakVertices > kStripLimit)
        FlushStrips();

    const Vector3 r = Axis(frame, 0), p = Axis(frame, 1), f = Axis(frame, 2);
    Vector3 head = Axis(frame, 3);
    Vector3 tail = head - f * length;
    const float s2 = width * 0.5f;
    Vector3 headOffset, tailOffset;

    // A streak that crosses the near plane ends at it, its cap moved to the visible side.
    Vector3 point, normal;
    if (NearPlane(*this, point, normal))
    {
        const float dh = Dot(head - point, normal);
        const float dt = Dot(tail - point, normal);
        Vector3 crossing;
        if (dh * dt < 0.0f && IntersectLinePlane(point, normal, head, f, crossing))
        {
            if (dh >= 0.0f)
            {
                tail = crossing;
                tailOffset = f * s2;
            }
            else
            {
                head = crossing;
                headOffset = f * -s2;
            }
        }
    }
    const Vector3 h = head + headOffset, t = tail + tailOffset;

    StripWriter out(vb);
    out.RepeatLast();
    // Two ribbons, along the right and along the up axis; the caps take the texture's halves and the body
    // its middle row.
    for (int ribbon = 0; ribbon < 2; ribbon++)
    {
        const Vector3 a = (ribbon == 0 ? r : p) * s2;
        // The first ribbon's first vertex doubles as the joint only behind another shape.
        if (ribbon == 1 || out.Joined())
            out.PutTwice(h + f * s2 - a, colour, 0.0f, 0.0f);
        else
            out.Put(h + f * s2 - a, colour, 0.0f, 0.0f);
        out.Put(h + f * s2 + a, colour, 1.0f, 0.0f);
        out.Put(h - a, colour, 0.0f, 0.5f);
        out.Put(h + a, colour, 1.0f, 0.5f);
        out.Put(t - a, colour, 0.0f, 0.5f);
        out.Put(t + a, colour, 1.0f, 0.5f);
        out.Put(t - f * s2 - a, colour, 0.0f, 1.0f);
        out.Put(t - f * s2 + a, colour, 1.0f, 1.0f);
        out.RepeatLast();
    }
    // Small crosses close both ends.
    for (const Vector3* c : {&h, &t})
    {
        out.PutTwice(*c - r * s2, colour, 0.0f, 0.0f);
        out.Put(*c + p * s2, colour, 1.0f, 0.0f);
        out.Put(*c - p * s2, colour, 0.0f, 1.0f);
        out.Put(*c + r * s2, colour, 1.0f, 1.0f);
        if (c == &h)
            out.RepeatLast();
    }
    return vb.nCount;
}

void CSlgWorld::DrawTrail(const Matrix* frames, int n, int capacity, float width, int red, int green,
                          int blue, float alphaScale, int taper, int fade, int /*unused*/, int nearCut)
{
    SlgVertexArray& vb = m_vb[SLGVB_STRIPS];
    m_nStripCalls++;
    if (!frames || !vb.pVertices || n < 2 || capacity <= 0)
        return;
    // A history never holds more than its capacity, and a trail never more than an empty buffer takes: the
    // newest points are kept.
    const int kept = std::min({n, capacity, kMaxTrailPoints});
    frames += n - kept;
    n = kept;
    if (vb.nCount < 0 || vb.nCount + 4 * n + kTrailExtra > kStripLimit)
        FlushStrips();

    const float a = static_cast<float>(capacity);
    const int k = capacity - n;
    const float s2 = width * 0.5f;
    const float scale = std::isfinite(alphaScale) ? alphaScale : 0.0f;
    const DWORD rgb = (static_cast<DWORD>(red & 0xFF) << 16) | (static_cast<DWORD>(green & 0xFF) << 8) |
                      static_cast<DWORD>(blue & 0xFF);
    const DWORD scaledFull = Alpha(255.0f * scale) << 24 | rgb;

    struct Row
    {
        Vector3 at;
        int frame;     // whose axes span the row
        float half;    // half width
        DWORD colour;  // first ribbon
        DWORD colour2; // second ribbon
        float v;
    };
    // Oldest, extra, middles, newest two.
    Row rows[kMaxTrailPoints + 3];
    int count = 0;
    auto older = [&](int i, const Vector3& at, float v) {
        const float share = static_cast<float>(k + i) / a;
        const float alpha = fade ? static_cast<float>(static_cast<int>(255.0f * share)) : 255.0f;
        const DWORD colour = Alpha(scale * alpha) << 24 | rgb;
        rows[count++] = Row{at, i, (taper ? share : 1.0f) * s2, colour, colour, v};
    };

    const Vector3 p0 = Axis(frames[0], 3);
    older(0, p0, 0.0f);
    if ((Axis(frames[1], 3) - p0).Length() > width)
        older(0, p0 + Axis(frames[0], 2) * width, 0.5f);
    for (int i = 1; i <= n - 2; i++)
        older(i, Axis(frames[i], 3), 0.5f);

    const Vector3 newest = Axis(frames[n - 1], 3);
    const Vector3 forward = Axis(frames[n - 1], 2);
    const Vector3 middle = nearCut ? newest - forward * s2 : newest;
    const Vector3 end = nearCut ? newest : newest + forward * s2;
    const DWORD full = 0xFF000000u | rgb;
    const bool middleRow = (newest - Axis(frames[n - 2], 3)).Length() > s2;
    if (middleRow)
        rows[count++] = Row{middle, n - 1, s2, full, scaledFull, 0.5f};
    rows[count++] = Row{end, n - 1, s2, full, scaledFull, 1.0f};

    StripWriter out(vb);
    out.RepeatLast();
    for (int ribbon = 0; ribbon < 2; ribbon++)
    {
        if (ribbon == 1)
            out.RepeatLast();
        for (int i = 0; i < count; i++)
        {
            const Row& row = rows[i];
            const Vector3 side = Axis(frames[row.frame], ribbon) * row.half;
            const DWORD colour = ribbon == 0 ? row.colour : row.colour2;
            if (i == 0 && (ribbon == 1 || out.Joined()))
                out.PutTwice(row.at - side, colour, 0.0f, row.v);
            else
                out.Put(row.at - side, colour, 0.0f, row.v);
            out.Put(row.at + side, colour, 1.0f, row.v);
        }
    }
    if (middleRow)
    {
        const Vector3 r = Axis(frames[n - 1], 0) * s2, p = Axis(frames[n - 1], 1) * s2;
        out.RepeatLast();
        out.PutTwice(middle - r, scaledFull, 0.0f, 0.0f);
        out.Put(middle + p, scaledFull, 1.0f, 0.0f);
        out.Put(middle - p, scaledFull, 0.0f, 1.0f);
        out.Put(middle + r, scaledFull, 1.0f, 1.0f);
    }
}
