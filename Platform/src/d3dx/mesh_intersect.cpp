// Bounds of vertex arrays and ray tests. Rays are half-lines from their position along a direction of any
// length; distances are parameters along that direction. Sums run in double so that hits on shared edges and
// corners come out the same for both faces.
#include "d3dx/mesh.h"

#include "kernel/log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Double-precision point or direction used by every sum in this file; float inputs are widened
// with V and narrowed only when results are written out.
struct Vec
{
    double x, y, z;
};

Vec V(const D3DXVECTOR3& v)
{
    return {v.x, v.y, v.z};
}
Vec Sub(const Vec& a, const Vec& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
double Dot(const Vec& a, const Vec& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec Cross(const Vec& a, const Vec& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The ray parameter and the weights of corners 1 and 2 where the ray meets the triangle.
bool RayTriangle(const Vec& p0, const Vec& p1, const Vec& p2, const Vec& pos, const Vec& dir, double& u,
                 double& v, double& t)
{
    // Solves pos + t*dir = p0 + u*e1 + v*e2 with cross products. Example: corners (0,0,0),
    // (1,0,0), (0,1,0) and a ray from (0.25,0.25,1) along (0,0,-1) give p=(1,0,0), det=1, u=0.25,
    // q=(0,1,-0.25), v=0.25 and t=1. That is a hit at (0.25,0.25,0).
    const Vec e1 = Sub(p1, p0);
    const Vec e2 = Sub(p2, p0);
    const Vec p = Cross(dir, e2);
    const double det = Dot(e1, p);
    // A negative det is kept, so a triangle is hit from either side whatever its winding.
    if (det == 0.0 || !std::isfinite(det))
        return false; // parallel to the plane, or a degenerate triangle
    const double inv = 1.0 / det;
    const Vec s = Sub(pos, p0);
    u = Dot(s, p) * inv;
    // Bounds are inclusive, so a ray through a shared edge gives u or v of exactly 0, or u+v of 1,
    // and counts for both faces.
    if (u < 0.0 || u > 1.0)
        return false;
    const Vec q = Cross(s, e1);
    v = Dot(dir, q) * inv;
    if (v < 0.0 || u + v > 1.0)
        return false;
    t = Dot(e2, q) * inv;
    // Hits behind pos are refused; a hit at pos itself, with t of 0, counts.
    return t >= 0.0;
}

// Positions of NumVertices vertices `stride` bytes apart.
bool Positions(const char* caller, const void* points, DWORD count, DWORD fvf, UINT& stride)
{
    // The position is the first 12 bytes of each vertex, so a stride below that means the format
    // carries no position.
    stride = D3DXGetFVFVertexSize(fvf);
    if (!points || count == 0 || stride < sizeof(D3DXVECTOR3))
    {
        platform::LogError("%s: no vertices, or vertex format 0x%08X has no position", caller,
                           static_cast<unsigned>(fvf));
        return false;
    }
    return true;
}

D3DXVECTOR3 PositionAt(const void* points, UINT stride, DWORD i)
{
    D3DXVECTOR3 p;
    // Copied with memcpy because vertices of an arbitrary stride need not be aligned for float.
    std::memcpy(&p, static_cast<const BYTE*>(points) + static_cast<size_t>(i) * stride, sizeof p);
    return p;
}

} // namespace

HRESULT WINAPI D3DXComputeBoundingBox(const void* pPointsFVF, DWORD NumVertices, DWORD FVF, D3DXVECTOR3* pMin,
                                      D3DXVECTOR3* pMax)
{
    UINT stride;
    if (!pMin || !pMax || !Positions("D3DXComputeBoundingBox", pPointsFVF, NumVertices, FVF, stride))
        return D3DERR_INVALIDCALL;
    // Seeded from vertex 0, which Positions guarantees exists, so the loop starts at 1.
    D3DXVECTOR3 lo = PositionAt(pPointsFVF, stride, 0);
    D3DXVECTOR3 hi = lo;
    for (DWORD i = 1; i < NumVertices; ++i)
    {
        const D3DXVECTOR3 p = PositionAt(pPointsFVF, stride, i);
        lo.x = std::min(lo.x, p.x);
        lo.y = std::min(lo.y, p.y);
        lo.z = std::min(lo.z, p.z);
        hi.x = std::max(hi.x, p.x);
        hi.y = std::max(hi.y, p.y);
        hi.z = std::max(hi.z, p.z);
    }
    *pMin = lo;
    *pMax = hi;
    return D3D_OK;
}

HRESULT WINAPI D3DXComputeBoundingSphere(const void* pPointsFVF, DWORD NumVertices, DWORD FVF,
                                         D3DXVECTOR3* pCenter, FLOAT* pRadius)
{
    UINT stride;
    if (!pCenter || !pRadius || !Positions("D3DXComputeBoundingSphere", pPointsFVF, NumVertices, FVF, stride))
        return D3DERR_INVALIDCALL;
    Vec sum{0, 0, 0};
    for (DWORD i = 0; i < NumVertices; ++i)
    {
        const Vec p = V(PositionAt(pPointsFVF, stride, i));
        sum = {sum.x + p.x, sum.y + p.y, sum.z + p.z};
    }
    // The centre is the mean of the positions and the radius is the distance to the farthest one.
    // The sphere encloses every vertex but can be larger than the smallest such sphere: for
    // (0,0,0), (0,0,0), (3,0,0) the centre is (1,0,0) and the radius is 2, not 1.5.
    const Vec centre{sum.x / NumVertices, sum.y / NumVertices, sum.z / NumVertices};
    double radius2 = 0.0;
    for (DWORD i = 0; i < NumVertices; ++i)
    {
        const Vec d = Sub(V(PositionAt(pPointsFVF, stride, i)), centre);
        radius2 = std::max(radius2, Dot(d, d));
    }
    *pCenter =
        D3DXVECTOR3(static_cast<float>(centre.x), static_cast<float>(centre.y), static_cast<float>(centre.z));
    *pRadius = static_cast<float>(std::sqrt(radius2));
    return D3D_OK;
}

BOOL WINAPI D3DXIntersectTri(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, const D3DXVECTOR3* p2,
                             const D3DXVECTOR3* pRayPos, const D3DXVECTOR3* pRayDir, FLOAT* pU, FLOAT* pV,
                             FLOAT* pDist)
{
    if (!p0 || !p1 || !p2 || !pRayPos || !pRayDir)
        return FALSE;
    double u, v, t;
    if (!RayTriangle(V(*p0), V(*p1), V(*p2), V(*pRayPos), V(*pRayDir), u, v, t))
        return FALSE;
    // Each output is optional; u and v are the weights of p1 and p2.
    if (pU)
        *pU = static_cast<float>(u);
    if (pV)
        *pV = static_cast<float>(v);
    if (pDist)
        *pDist = static_cast<float>(t);
    return TRUE;
}

HRESULT WINAPI D3DXIntersect(LPD3DXBASEMESH pMesh, const D3DXVECTOR3* pRayPos, const D3DXVECTOR3* pRayDir,
                             BOOL* pHit, DWORD* pFaceIndex, FLOAT* pU, FLOAT* pV, FLOAT* pDist,
                             LPD3DXBUFFER* ppAllHits, DWORD* pCountOfHits)
{
    // Outputs are cleared first so that every early return leaves them defined.
    if (pHit)
        *pHit = FALSE;
    if (ppAllHits)
        *ppAllHits = nullptr;
    if (pCountOfHits)
        *pCountOfHits = 0;
    if (!pMesh || !pRayPos || !pRayDir)
        return D3DERR_INVALIDCALL;
    const DWORD faces = pMesh->GetNumFaces();
    const DWORD vertices = pMesh->GetNumVertices();
    const UINT stride = D3DXGetFVFVertexSize(pMesh->GetFVF());
    const bool index32 = (pMesh->GetOptions() & D3DXMESH_32BIT) != 0;
    // A vertex shorter than 12 bytes holds no position, so no face could be tested.
    if (stride < sizeof(D3DXVECTOR3))
        return D3DERR_INVALIDCALL;

    BYTE* vertexData = nullptr;
    BYTE* indexData = nullptr;
    HRESULT hr = pMesh->LockVertexBuffer(D3DLOCK_READONLY, &vertexData);
    if (FAILED(hr))
        return hr;
    hr = pMesh->LockIndexBuffer(D3DLOCK_READONLY, &indexData);
    if (FAILED(hr))
    {
        pMesh->UnlockVertexBuffer();
        return hr;
    }
    const Vec pos = V(*pRayPos);
    const Vec dir = V(*pRayDir);
    std::vector<D3DXINTERSECTINFO> hits;
    D3DXINTERSECTINFO best{0, 0.f, 0.f, 0.f};
    double bestT = std::numeric_limits<double>::infinity();
    bool badIndex = false;
    // The indices of face f sit at entries 3f, 3f+1 and 3f+2, two or four bytes each according to
    // D3DXMESH_32BIT.
    for (DWORD f = 0; f < faces; ++f)
    {
        DWORD index[3];
        for (int k = 0; k < 3; ++k)
        {
            const size_t i = static_cast<size_t>(f) * 3 + k;
            if (index32)
                std::memcpy(&index[k], indexData + 4 * i, 4);
            else
            {
                WORD small;
                std::memcpy(&small, indexData + 2 * i, 2);
                index[k] = small;
            }
        }
        // A face pointing past the vertex buffer is skipped and reported once after the loop
        // instead of failing the whole call.
        if (index[0] >= vertices || index[1] >= vertices || index[2] >= vertices)
        {
            badIndex = true;
            continue;
        }
        double u, v, t;
        if (!RayTriangle(V(PositionAt(vertexData, stride, index[0])),
                         V(PositionAt(vertexData, stride, index[1])),
                         V(PositionAt(vertexData, stride, index[2])), pos, dir, u, v, t))
            continue;
        const D3DXINTERSECTINFO hit{f, static_cast<float>(u), static_cast<float>(v), static_cast<float>(t)};
        // The strict comparison keeps the lowest-numbered face on ties, such as a hit on an edge
        // that two faces share.
        if (t < bestT)
        {
            bestT = t;
            best = hit;
        }
        if (ppAllHits)
            hits.push_back(hit);
    }
    // Both locks are released before anything is allocated, so the out-of-memory return below
    // leaves the mesh unlocked.
    pMesh->UnlockIndexBuffer();
    pMesh->UnlockVertexBuffer();
    if (badIndex)
        platform::LogError("D3DXIntersect: faces with indices beyond the %u vertices were skipped",
                           static_cast<unsigned>(vertices));

    const bool any = bestT != std::numeric_limits<double>::infinity();
    if (pHit)
        *pHit = any ? TRUE : FALSE;
    if (any)
    {
        if (pFaceIndex)
            *pFaceIndex = best.FaceIndex;
        if (pU)
            *pU = best.U;
        if (pV)
            *pV = best.V;
        if (pDist)
            *pDist = best.Dist;
    }
    // This is the length of the list, so it stays 0 when no list was asked for, even if the ray
    // hit.
    if (pCountOfHits)
        *pCountOfHits = static_cast<DWORD>(ppAllHits ? hits.size() : 0);
    if (ppAllHits && !hits.empty())
    {
        // If this allocation fails, the nearest-hit outputs are already written while *ppAllHits
        // stays NULL.
        ID3DXBuffer* buffer = platform::d3dx::NewBuffer(hits.size() * sizeof(D3DXINTERSECTINFO));
        if (!buffer)
            return E_OUTOFMEMORY;
        std::memcpy(buffer->GetBufferPointer(), hits.data(), hits.size() * sizeof(D3DXINTERSECTINFO));
        *ppAllHits = buffer;
    }
    return D3D_OK;
}

BOOL WINAPI D3DXBoxBoundProbe(const D3DXVECTOR3* pMin, const D3DXVECTOR3* pMax,
                              const D3DXVECTOR3* pRayPosition, const D3DXVECTOR3* pRayDirection)
{
    if (!pMin || !pMax || !pRayPosition || !pRayDirection)
        return FALSE;
    const double lo[3] = {pMin->x, pMin->y, pMin->z};
    const double hi[3] = {pMax->x, pMax->y, pMax->z};
    const double o[3] = {pRayPosition->x, pRayPosition->y, pRayPosition->z};
    const double d[3] = {pRayDirection->x, pRayDirection->y, pRayDirection->z};
    // Intersects the parameter ranges of the three slabs, starting from [0, infinity) so that a
    // box wholly behind the origin misses. Example: box (0,0,0)-(1,1,1) and a ray from
    // (-1,0.5,0.5) along (1,0,0). The x slab gives [1,2], and y and z are parallel with the origin
    // inside, so the ray hits.
    double near = 0.0;
    double far = std::numeric_limits<double>::infinity();
    for (int a = 0; a < 3; ++a)
    {
        // A direction parallel to this slab can only hit if the origin already lies between its
        // two planes.
        if (d[a] == 0.0)
        {
            if (o[a] < lo[a] || o[a] > hi[a])
                return FALSE;
            continue;
        }
        double t1 = (lo[a] - o[a]) / d[a];
        double t2 = (hi[a] - o[a]) / d[a];
        if (t1 > t2)
            std::swap(t1, t2);
        near = std::max(near, t1);
        far = std::min(far, t2);
        if (near > far)
            return FALSE;
    }
    return TRUE;
}

BOOL WINAPI D3DXSphereBoundProbe(const D3DXVECTOR3* pCenter, FLOAT Radius, const D3DXVECTOR3* pRayPosition,
                                 const D3DXVECTOR3* pRayDirection)
{
    if (!pCenter || !pRayPosition || !pRayDirection)
        return FALSE;
    const Vec oc = Sub(V(*pRayPosition), V(*pCenter));
    const Vec d = V(*pRayDirection);
    // Solves |oc + t*d|^2 = r^2, that is a*t^2 + 2*b*t + c = 0, for a root with t >= 0. Example:
    // centre (0,0,0), radius 1, from (0,0,5) along (0,0,-1) gives c=24, b=-5, a=1 and b*b - a*c =
    // 1, so it hits. From (0,2,5), c=28 and 25-28 < 0, so it misses.
    const double r2 = double(Radius) * Radius;
    const double c = Dot(oc, oc) - r2;
    if (c <= 0.0)
        return TRUE; // starts inside or on the sphere
    const double b = Dot(oc, d);
    const double a = Dot(d, d);
    // With the origin outside (c > 0) both roots have the same sign, so b >= 0 puts both of them
    // behind the origin.
    if (b >= 0.0 || a == 0.0)
        return FALSE; // heading away, or no direction at all
    return b * b - a * c >= 0.0 ? TRUE : FALSE;
}
