/*
 * Draws the battle area's tactical overlay and drives its fade. FadeTo restarts a fade, and Update
 * moves m_fFade across it and stores the factor in the world. Draw does nothing below a tiny
 * factor. Otherwise it appends grid lines to the world's line buffer and draws the stage shapes
 * straight through the device. Each stage mesh's faces are first filtered by CheckFaces into a
 * cached list of faces whose indices are in range, rebuilt only when the mesh's pointer or counts
 * change and freed by the destructor.
 */
#include "battle/interface/SlgMapGrid.h"

#include "battle/world/SlgWorld.h"

#include "OrnBase/CLog.h"

#include <cstring>

namespace {

using MapGridFaces = CSlgMapGrid::Faces;

constexpr const char* kSource = "CSlgMapGrid";
constexpr float kFadeEpsilon = 0.0001f;

// The faces of a mesh whose indices all name one of its points; a mesh that changed is checked again.
void CheckFaces(MapGridFaces& checked, const uint16_t* faces, uint32_t nFaces, uint32_t perFace,
                const void* points, uint32_t nPoints, const char* what)
{
    // The cache holds while the face pointer, face count and point count are unchanged.
    if (checked.bChecked && checked.pSource == faces && checked.nSourceFaces == nFaces &&
        checked.nSourceVertices == nPoints)
        return;
    // The previous list is freed and the record reset before it is filled again.
    PoolFree(checked.pValid);
    checked = MapGridFaces{};
    checked.pSource = faces;
    checked.nSourceFaces = nFaces;
    checked.nSourceVertices = nPoints;
    checked.bChecked = 1;
    // With no faces or no points, the mesh counts as checked with no faces to draw, and nothing is
    // allocated.
    if (!faces || !points || nFaces == 0)
        return;
    // Sized for every face; the valid face numbers are packed at the front. Example: triangle (0,
    // 5, 2) over 4 points is dropped.
    checked.pValid = static_cast<uint32_t*>(PoolAlloc(sizeof(uint32_t) * nFaces));
    uint32_t bad = 0;
    uint32_t firstBad = 0;
    for (uint32_t face = 0; face < nFaces; face++)
    {
        bool ok = true;
        for (uint32_t j = 0; j < perFace; j++)
            ok = ok && faces[face * perFace + j] < nPoints;
        if (ok)
            checked.pValid[checked.nValid++] = face;
        else if (bad++ == 0)
            firstBad = face;
    }
    if (bad)
        LogFailure(kSource, "%u of %u %s name a point beyond the %u points (first: %u); they are not drawn",
                   bad, nFaces, what, nPoints, firstBad);
}

DWORD FadedColour(float f, float scale, DWORD rgb)
{
    // Alpha is f * scale truncated, placed over the colour: f = 0.5 with scale 72 gives alpha 36.
    return static_cast<DWORD>(static_cast<int>(f * scale)) << 24 | rgb;
}

SlgWorldVertex Vertex(const XMath::Vector3& p, float y, DWORD colour)
{
    return SlgWorldVertex{p.x, y, p.z, colour};
}

// The outlines of the quads: corners 0-1, 1-2, 2-3, 3-0.
void DrawQuadOutlines(IDirect3DDevice8* d, const SlgQuadMesh& mesh, const MapGridFaces& checked, DWORD colour)
{
    // Each quad gives four segments of two vertices, 8 per quad, and count / 2 lines; the points
    // keep their own heights.
    if (checked.nValid == 0)
        return;
    const size_t count = size_t{checked.nValid} * 8;
    auto* v = static_cast<SlgWorldVertex*>(PoolAlloc(sizeof(SlgWorldVertex) * count));
    size_t n = 0;
    for (uint32_t q = 0; q < checked.nValid; q++)
    {
        const uint16_t* idx = mesh.pFaces + size_t{checked.pValid[q]} * 4;
        for (int e = 0; e < 4; e++)
        {
            const XMath::Vector3& a = mesh.pVertices[idx[e]];
            const XMath::Vector3& b = mesh.pVertices[idx[(e + 1) % 4]];
            v[n++] = Vertex(a, a.y, colour);
            v[n++] = Vertex(b, b.y, colour);
        }
    }
    d->DrawPrimitiveUP(D3DPT_LINELIST, static_cast<UINT>(count / 2), v, sizeof(SlgWorldVertex));
    PoolFree(v);
}

} // namespace

CSlgMapGrid::CSlgMapGrid(CSlgWorld* world, SlgObjectDesc& desc) : CSlgObject(world, desc, 0)
{
    m_fLifeClock = 0.0f;
    m_fLifeSpan = -1.0f;
}

CSlgMapGrid::~CSlgMapGrid()
{
    for (MapGridFaces* checked : {&m_triangles, &m_walls, &m_zones})
    {
        PoolFree(checked->pValid);
        checked->pValid = nullptr;
    }
}

// A fade always starts from its far end: fading out begins at 1 whatever the factor was. A
// duration of 0 or less jumps to the end on the next Update.
void CSlgMapGrid::FadeTo(int shown, float seconds)
{
    m_fFullFactor = 1.0f;
    m_fFadeElapsed = 0.0f;
    m_fFadeDuration = seconds;
    m_nDirection = shown ? 1 : 0;
}

void CSlgMapGrid::Update(float elapsed)
{
    // The fade runs on the smoothed frame time, so it goes on at its pace while the battle is paused.
    const float step = m_pWorld ? m_pWorld->Clock().SmoothElapsed() : elapsed;
    // Example: fading in over 2 s with steps of 0.5 s gives 0.25, then 0.5, then 0.75. The step
    // that would reach the duration snaps the factor to 1, or to 0 when fading out.
    if (m_fFadeDuration > kFadeEpsilon && m_fFadeElapsed + step < m_fFadeDuration)
    {
        m_fFadeElapsed += step;
        const float t = m_fFadeElapsed / m_fFadeDuration;
        m_fFade = (m_nDirection ? t : 1.0f - t) * m_fFullFactor;
    }
    else
        m_fFade = m_nDirection ? 1.0f : 0.0f;
    if (m_pWorld)
        m_pWorld->m_fMapGridFade = m_fFade;
    CSlgObject::Update(elapsed);
}

DWORD CSlgMapGrid::GridLineColour(int k, int n, float f)
{
    // The weight rises from 0.15 at the edges to 1.0 in the middle. With n = 20, k = 10 and f = 1
    // the alpha is 128; at k = 0 it is 19. The green channel is 192 on every eighth line and 96 on
    // the others, with no red or blue.
    const float u = n > 0 ? static_cast<float>(k) / static_cast<float>(n) : 0.0f;
    const float weight = (k <= n / 2 ? u : 1.0f - u) * 1.7f + 0.15f;
    const int alpha = static_cast<int>(weight * static_cast<float>(static_cast<int>(f * 128.0f)));
    const DWORD green = k % 8 == 0 ? 192 : 96;
    return static_cast<DWORD>(alpha) << 24 | green << 8;
}

void CSlgMapGrid::Draw()
{
    const float f = m_fFade;
    // The negated test also stops a factor that is not a number.
    if (!(f > kFadeEpsilon) || !m_pWorld)
        return;
    DrawGridLines(*m_pWorld, f);
    if (m_pWorld->Services().Device())
        DrawStage(*m_pWorld, f);
}

void CSlgMapGrid::DrawGridLines(CSlgWorld& w, float f)
{
    SlgVertexArray& vb = w.m_vb[SLGVB_WORLD_LINES];
    // Without a buffer nothing can be appended, and a cell size of zero would divide by zero
    // below.
    if (!vb.pVertices || w.m_nCellSize == 0)
        return;
    auto* v = static_cast<SlgWorldVertex*>(vb.pVertices);
    // Signed: the lines left of and behind the centre lie at negative coordinates.
    const int64_t width = w.Stage().m_nAreaWidth;
    const int64_t depth = w.Stage().m_nAreaDepth;
    const int64_t cell = w.m_nCellSize;
    // Both edges are counted: a width of 1000 with cells of 100 gives 11 lines, from -500 to 500.
    const int64_t nx = width / cell + 1;
    const int64_t nz = depth / cell + 1;
    const float halfWidth = static_cast<float>(width / 2);
    const float halfDepth = static_cast<float>(depth / 2);
    // Once the buffer is nearly full the rest of this frame's lines are dropped.
    auto room = [&vb] { return vb.nCount >= 0 && vb.nCount <= kLineBufferLimit; };
    for (int64_t k = 0; k < nx && room(); k++)
    {
        const float x = static_cast<float>(k * cell - width / 2);
        const DWORD colour = GridLineColour(static_cast<int>(k), static_cast<int>(nx), f);
        v[vb.nCount++] = SlgWorldVertex{x, 0.0f, -halfDepth, colour};
        v[vb.nCount++] = SlgWorldVertex{x, 0.0f, halfDepth, colour};
    }
    for (int64_t k = 0; k < nz && room(); k++)
    {
        const float z = static_cast<float>(k * cell - depth / 2);
        const DWORD colour = GridLineColour(static_cast<int>(k), static_cast<int>(nz), f);
        v[vb.nCount++] = SlgWorldVertex{halfWidth, 0.0f, z, colour};
        v[vb.nCount++] = SlgWorldVertex{-halfWidth, 0.0f, z, colour};
    }
}

void CSlgMapGrid::DrawStage(CSlgWorld& w, float f)
{
    IDirect3DDevice8* d = w.Services().Device();
    const SlgTriMesh& area = w.Stage().m_stageArea;
    const SlgQuadMesh& walls = w.Stage().m_walls;
    const SlgQuadMesh& zones = w.Stage().m_arrival;
    CheckFaces(m_triangles, area.pFaces, area.nFaces, 3, area.pVertices, area.nVertices,
               "blocked-area triangles");
    CheckFaces(m_walls, walls.pFaces, walls.nFaces, 4, walls.pVertices, walls.nVertices, "obstacle quads");
    // Zone quads count as absent unless the stage marks them present.
    CheckFaces(m_zones, zones.bPresent ? zones.pFaces : nullptr, zones.bPresent ? zones.nFaces : 0, 4,
               zones.pVertices, zones.nVertices, "zone quads");
    d->SetVertexShader(SLG_FVF_WORLD);

    if (m_triangles.nValid > 0)
    {
        // Blocked triangles are drawn flat at height 0. All points are copied, but only the valid
        // faces are indexed.
        const DWORD colour = FadedColour(f, 72.0f, 0x00A000);
        auto* v = static_cast<SlgWorldVertex*>(PoolAlloc(sizeof(SlgWorldVertex) * area.nVertices));
        for (uint32_t i = 0; i < area.nVertices; i++)
            v[i] = Vertex(area.pVertices[i], 0.0f, colour);
        auto* idx = static_cast<uint16_t*>(PoolAlloc(sizeof(uint16_t) * 3 * size_t{m_triangles.nValid}));
        for (uint32_t t = 0; t < m_triangles.nValid; t++)
            std::memcpy(idx + size_t{t} * 3, area.pFaces + size_t{m_triangles.pValid[t]} * 3,
                        sizeof(uint16_t) * 3);
        d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, area.nVertices, m_triangles.nValid, idx,
                                  D3DFMT_INDEX16, v, sizeof(SlgWorldVertex));
        PoolFree(idx);
        PoolFree(v);
    }

    DrawQuadOutlines(d, walls, m_walls, FadedColour(f, 72.0f, 0xFFFF00));

    if (m_zones.nValid > 0)
    {
        // The zone fill alpha is a quarter of f * 96, giving 24 at f = 1. Each quad is split into
        // triangles 0-1-2 and 0-2-3, and the outlines are drawn over the fill.
        const DWORD fill = static_cast<DWORD>(static_cast<int>(f * 96.0f) / 4) << 24 | 0x00A0FF;
        const size_t count = size_t{m_zones.nValid} * 6;
        auto* v = static_cast<SlgWorldVertex*>(PoolAlloc(sizeof(SlgWorldVertex) * count));
        size_t n = 0;
        for (uint32_t q = 0; q < m_zones.nValid; q++)
        {
            const uint16_t* idx = zones.pFaces + size_t{m_zones.pValid[q]} * 4;
            for (int corner : {0, 1, 2, 0, 2, 3})
            {
                const XMath::Vector3& p = zones.pVertices[idx[corner]];
                v[n++] = Vertex(p, p.y, fill);
            }
        }
        d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(count / 3), v, sizeof(SlgWorldVertex));
        PoolFree(v);
        DrawQuadOutlines(d, zones, m_zones, FadedColour(f, 72.0f, 0x00A0FF));
    }
}
