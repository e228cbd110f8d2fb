/*
 * Draws a primitive from its own vertex list instead of texture pieces. One allocation holds 2n
 * vertices. The first n are source positions, set by SetVertices or read from a primitive file by
 * Load. The last n are drawn copies, which Update fills by transforming the sources with the
 * object's matrix and colour. GetFrameVertexCount tells the renderer how many vertices to reserve,
 * and WriteVertices then copies that many drawn vertices out; Clone copies the whole block, so
 * copies do not share it.
 */
#include "Orn2DGrp/CGPrimeObj.h"

#include "GInternal.h"

#include "OrnBase/CMem.h"
#include "formats/GFileFormat.h"
#include "formats/GLittleEndian.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr ErrorCode kErrNotPrm = 0xF1230101;
constexpr ErrorCode kErrNoVertices = 0xFFFFFFFF;
constexpr ErrorCode kErrAllocVertices = 0xFFFFFFFE;

} // namespace

CGPrimeObj::CGPrimeObj(IDirect3DDevice8* device) : CGTexObj(device)
{
    m_dwPriority = 0x10000;
    m_dwBaseColor = 0xFFFFFFFF;
    Set(GOBJ_STATE_NOPIECES);
}

CGPrimeObj::CGPrimeObj(const CGPrimeObj& other)
    : CGTexObj(other), m_primitiveType(other.m_primitiveType), m_uPrimitiveCount(other.m_uPrimitiveCount)
{
    Reset(GOBJ_STATE_LOADED);
    if (other.m_uVertexCount == 0 || !other.m_lpSource)
        return;
    // Sources go at [0, n) and drawn copies at [n, 2n). If the allocation fails, the copy stays
    // unloaded with no vertices.
    auto* block = new (std::nothrow) tagVSprite[2 * static_cast<size_t>(other.m_uVertexCount)];
    if (!block)
        return;
    std::copy(other.m_lpSource, other.m_lpSource + 2 * static_cast<size_t>(other.m_uVertexCount), block);
    m_lpSource = block;
    m_lpDrawn = block + other.m_uVertexCount;
    m_uVertexCount = other.m_uVertexCount;
    // The copy is loaded only if the original was, and its REWRITE makes the next Update fill the
    // drawn half.
    if (other.Is(GOBJ_STATE_LOADED))
        Set(GOBJ_STATE_LOADED | GOBJ_STATE_REWRITE | GOBJ_STATE_NOPIECES);
}

CGPrimeObj::~CGPrimeObj()
{
    FreeVertices();
}

void CGPrimeObj::FreeVertices()
{
    delete[] m_lpSource;
    m_lpSource = nullptr;
    m_lpDrawn = nullptr;
    m_uVertexCount = 0;
    m_uPrimitiveCount = 0;
}

UINT CGPrimeObj::PrimitiveCountOf(D3DPRIMITIVETYPE type, UINT n)
{
    switch (type)
    {
    case D3DPT_POINTLIST:
        return n;
    case D3DPT_LINELIST:
        // With 7 vertices: 3 lines in a line list, 2 triangles in a triangle list, and 5 in a
        // strip or fan.
        return n / 2;
    case D3DPT_LINESTRIP:
        return n >= 1 ? n - 1 : 0;
    case D3DPT_TRIANGLELIST:
        return n / 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        // A single vertex makes no triangle (and no wrapped-around count).
        return n >= 2 ? n - 2 : 0;
    default:
        return 0;
    }
}

ErrorCode CGPrimeObj::SetVertices(UINT n, D3DPRIMITIVETYPE type)
{
    if (n == 0)
        return kErrNoVertices;
    // The old vertices are freed before the new block is allocated, so a failed allocation leaves
    // the object empty and unloaded.
    FreeVertices();
    Reset(GOBJ_STATE_LOADED);
    auto* block = new (std::nothrow) tagVSprite[2 * static_cast<size_t>(n)]();
    if (!block)
        return kErrAllocVertices;
    // The block is zero-initialised, then every vertex gets rhw 1, the drawn half included.
    for (size_t i = 0; i < 2 * static_cast<size_t>(n); ++i)
        block[i].rhw = 1.f;
    m_lpSource = block;
    m_lpDrawn = block + n;
    m_uVertexCount = n;
    m_primitiveType = type;
    m_uPrimitiveCount = PrimitiveCountOf(type, n);
    Set(GOBJ_STATE_LOADED | GOBJ_STATE_REWRITE);
    return 0;
}

ErrorCode CGPrimeObj::Load(const CMem& data, const char* name)
{
    Reset(GOBJ_STATE_LOADED);
    gfile::Prm prm{};
    std::string why;
    if (!data.GetPtr() || !gfile::ParsePrm(data.GetPtr(), data.GetSize(), prm, why))
    {
        g2d::Log("%s: not a usable primitive file (%s)", name ? name : "(memory)",
                 data.GetPtr() ? why.c_str() : "no data");
        return kErrNotPrm;
    }
    if (const ErrorCode error =
            SetVertices(prm.vertexCount, static_cast<D3DPRIMITIVETYPE>(prm.primitiveType)))
        return error;
    m_strName = name ? name : "";
    Set(GOBJ_STATE_REWRITE);
    for (UINT i = 0; i < m_uVertexCount; ++i)
    {
        tagVSprite& v = m_lpSource[i];
        // Each vertex is two 32-bit integers, x then y, so vertex i starts 8*i bytes into the
        // list.
        v.x = static_cast<float>(gfile::ReadI32(prm.vertices + 8 * static_cast<size_t>(i)));
        v.y = static_cast<float>(gfile::ReadI32(prm.vertices + 8 * static_cast<size_t>(i) + 4));
        v.z = 0.f;
        v.rhw = 1.f;
    }
    Update(0);
    // The file's flags are ORed in after the first Update, and the second Update below redraws
    // with them and with the new colour and rectangle.
    m_dwState |= prm.flags;
    m_dwPriority = prm.priority;
    SetDiffuseColor(prm.colour);
    m_rc = {prm.left, prm.top, prm.right, prm.bottom};
    m_ptLoad = {prm.left, prm.top};
    Set(GOBJ_STATE_LOADED | GOBJ_STATE_REWRITE);
    Update(0);
    return 0;
}

DWORD CGPrimeObj::Update(DWORD ms)
{
    if (!Is(GOBJ_STATE_LOADED))
        return 0;
    const DWORD r = StepEffect(ms);
    if (!Is(GOBJ_STATE_REWRITE))
        return r;
    if (!Is(GOBJ_STATE_HIDDEN) && m_lpSource)
    {
        const D3DCOLOR colour =
            (m_dwState & (GOBJ_STATE_EFFECT | GOBJ_STATE_HELD)) ? m_dwDrawColor : m_dwBaseColor;
        const D3DXMATRIX& m = m_lpTransform->mMatrix;
        for (UINT i = 0; i < m_uVertexCount; ++i)
        {
            const tagVSprite& s = m_lpSource[i];
            tagVSprite& d = m_lpDrawn[i];
            d = s;
            // Only x and y go through the matrix rows; every other field comes from the copy d =
            // s.
            d.x = s.x * m._11 + s.y * m._21 + s.z * m._31 + m._41;
            d.y = s.x * m._12 + s.y * m._22 + s.z * m._32 + m._42;
            d.diffuse = colour;
        }
    }
    // REWRITE is cleared even when hidden or without vertices; Show sets it again, so the drawn
    // half is refilled on showing.
    Reset(GOBJ_STATE_REWRITE);
    return r | 1;
}

CGTexObj* CGPrimeObj::Clone()
{
    return new (std::nothrow) CGPrimeObj(*this);
}

ErrorCode CGPrimeObj::Restore()
{
    // The vertices live in heap memory, so after a device reset only the drawn half needs
    // recomputing.
    Set(GOBJ_STATE_REWRITE);
    return 0;
}

UINT CGPrimeObj::WriteVertices(tagVSprite* out)
{
    const UINT count = GetFrameVertexCount();
    // out must hold at least GetFrameVertexCount() vertices; a hidden or unloaded object writes
    // nothing and returns 0.
    if (count)
        std::memcpy(out, m_lpDrawn, count * sizeof(tagVSprite));
    return count;
}

UINT CGPrimeObj::GetFrameVertexCount()
{
    if (Is(GOBJ_STATE_HIDDEN) || !Is(GOBJ_STATE_LOADED) || !m_lpDrawn)
        return 0;
    return m_uVertexCount;
}
