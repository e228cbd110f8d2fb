// Byte buffers and triangle meshes. A mesh made on a device keeps its vertices and indices in buffers of that
// device, so it is drawn through the device's own indexed draw and a managed mesh survives a Reset as its
// buffers do. A system-memory mesh made without a device keeps them in arrays of its own: it can be read,
// sorted and hit-tested (a simulation without a window needs that) but never drawn. The attribute ids and the
// attribute table live in the mesh either way.
#include "d3dx/mesh.h"

#include "kernel/log.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <numeric>
#include <unordered_map>

namespace platform::d3dx {
namespace {

// Reference-counted block of bytes handed out as ID3DXBuffer. It starts with one reference owned
// by the creator. Its destructor is private, so the object can only be freed by the Release that
// brings the count to zero.
class Buffer final : public ID3DXBuffer
{
public:
    // A zero-byte request still allocates one byte, so GetBufferPointer returns a usable non-null
    // pointer while GetBufferSize reports the 0 that was asked for. NewBuffer rejects sizes that
    // would not fit the DWORD cast.
    explicit Buffer(size_t bytes) : m_data(bytes ? bytes : 1, 0), m_size(static_cast<DWORD>(bytes)) {}

    // Answers for IUnknown and ID3DXBuffer only, adding a reference the caller must release. Any
    // other IID leaves null in the out pointer.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override
    {
        if (!ppvObject)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ID3DXBuffer))
        {
            AddRef();
            *ppvObject = this;
            return S_OK;
        }
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_ref; }
    // The count is atomic, so AddRef and Release may race across threads. The value returned is
    // the count after the decrement, and it is 0 when the object has just been deleted.
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG count = --m_ref;
        if (count == 0)
            delete this;
        return count;
    }
    LPVOID STDMETHODCALLTYPE GetBufferPointer() override { return m_data.data(); }
    DWORD STDMETHODCALLTYPE GetBufferSize() override { return m_size; }

private:
    ~Buffer() = default;

    std::atomic<ULONG> m_ref{1};
    std::vector<BYTE> m_data;
    DWORD m_size;
};

// Marks "no vertex", "no neighbouring face" or "edge already paired" in the working vectors below
// and in adjacency output.
constexpr DWORD kNone = 0xFFFFFFFF;

// Options D3DXCreateMeshFVF accepts. The combined flags such as D3DXMESH_SYSTEMMEM and
// D3DXMESH_MANAGED include their per-buffer VB_ and IB_ halves, so those halves pass this mask
// too.
constexpr DWORD kKnownOptions = D3DXMESH_32BIT | D3DXMESH_DONOTCLIP | D3DXMESH_SYSTEMMEM | D3DXMESH_MANAGED |
                                D3DXMESH_WRITEONLY | D3DXMESH_DYNAMIC | D3DXMESH_SOFTWAREPROCESSING;

// Translates mesh options into D3DUSAGE bits for one of the two buffers; index picks the IB_
// flags, otherwise the VB_ flags are used. DONOTCLIP applies to both. For example,
// D3DXMESH_VB_WRITEONLY alone gives WRITEONLY for the vertex buffer and 0 for the index buffer.
DWORD Usage(DWORD options, bool index)
{
    DWORD usage = 0;
    if (options & D3DXMESH_DONOTCLIP)
        usage |= D3DUSAGE_DONOTCLIP;
    if (options & (index ? D3DXMESH_IB_WRITEONLY : D3DXMESH_VB_WRITEONLY))
        usage |= D3DUSAGE_WRITEONLY;
    if (options & (index ? D3DXMESH_IB_DYNAMIC : D3DXMESH_VB_DYNAMIC))
        usage |= D3DUSAGE_DYNAMIC;
    if (options & (index ? D3DXMESH_IB_SOFTWAREPROCESSING : D3DXMESH_VB_SOFTWAREPROCESSING))
        usage |= D3DUSAGE_SOFTWAREPROCESSING;
    return usage;
}

// MANAGED is tested before SYSTEMMEM, but D3DXCreateMeshFVF rejects a buffer asking for both. With
// neither flag the buffer lands in D3DPOOL_DEFAULT, which Direct3D 8 does not keep across a device
// Reset.
D3DPOOL Pool(DWORD options, bool index)
{
    if (options & (index ? D3DXMESH_IB_MANAGED : D3DXMESH_VB_MANAGED))
        return D3DPOOL_MANAGED;
    if (options & (index ? D3DXMESH_IB_SYSTEMMEM : D3DXMESH_VB_SYSTEMMEM))
        return D3DPOOL_SYSTEMMEM;
    return D3DPOOL_DEFAULT;
}

// Triangle list mesh with m_faces * 3 indices and one attribute id per face. In device mode it
// holds one reference each on the device and on both buffers. In memory mode it reads and writes
// m_vertexData and m_indexData instead, and every buffer method checks m_vb or m_ib to choose the
// path.
class Mesh final : public ID3DXMesh
{
public:
    // The vertex and index buffers arrive with the reference their creator obtained, and the mesh
    // adopts it without an AddRef. The device gets its own AddRef here. The destructor releases
    // all three.
    Mesh(IDirect3DDevice8* device, IDirect3DVertexBuffer8* vb, IDirect3DIndexBuffer8* ib, DWORD faces,
         DWORD vertices, DWORD options, DWORD fvf)
        : m_device(device), m_vb(vb), m_ib(ib), m_faces(faces), m_vertices(vertices), m_options(options),
          m_fvf(fvf), m_stride(D3DXGetFVFVertexSize(fvf)), m_attributes(faces, 0)
    {
        m_device->AddRef();
    }
    // Without a device: zeroed arrays of the given sizes.
    Mesh(size_t vertexBytes, size_t indexBytes, DWORD faces, DWORD vertices, DWORD options, DWORD fvf)
        : m_device(nullptr), m_vb(nullptr), m_ib(nullptr), m_faces(faces), m_vertices(vertices),
          m_options(options), m_fvf(fvf), m_stride(D3DXGetFVFVertexSize(fvf)), m_vertexData(vertexBytes, 0),
          m_indexData(indexBytes, 0), m_attributes(faces, 0)
    {}

    // All three interfaces are served by the same object, always returned as its ID3DXMesh
    // pointer.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override
    {
        if (!ppvObject)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ID3DXBaseMesh) ||
            IsEqualIID(riid, IID_ID3DXMesh))
        {
            AddRef();
            *ppvObject = static_cast<ID3DXMesh*>(this);
            return S_OK;
        }
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_ref; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG count = --m_ref;
        if (count == 0)
            delete this;
        return count;
    }

    HRESULT STDMETHODCALLTYPE DrawSubset(DWORD AttribId) override;
    DWORD STDMETHODCALLTYPE GetNumFaces() override { return m_faces; }
    DWORD STDMETHODCALLTYPE GetNumVertices() override { return m_vertices; }
    DWORD STDMETHODCALLTYPE GetFVF() override { return m_fvf; }
    DWORD STDMETHODCALLTYPE GetOptions() override { return m_options; }
    // A mesh without a device has neither a device nor device buffers to hand out.
    HRESULT STDMETHODCALLTYPE GetDevice(LPDIRECT3DDEVICE8* ppDevice) override
    {
        if (!ppDevice)
            return D3DERR_INVALIDCALL;
        *ppDevice = m_device;
        // The out pointer has already been set to m_device, so a memory mesh leaves null in it as
        // well as failing.
        if (!m_device)
            return D3DERR_INVALIDCALL;
        m_device->AddRef();
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetVertexBuffer(LPDIRECT3DVERTEXBUFFER8* ppVB) override
    {
        if (!ppVB)
            return D3DERR_INVALIDCALL;
        *ppVB = m_vb;
        if (!m_vb)
            return D3DERR_INVALIDCALL;
        m_vb->AddRef();
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetIndexBuffer(LPDIRECT3DINDEXBUFFER8* ppIB) override
    {
        if (!ppIB)
            return D3DERR_INVALIDCALL;
        *ppIB = m_ib;
        if (!m_ib)
            return D3DERR_INVALIDCALL;
        m_ib->AddRef();
        return D3D_OK;
    }
    // A device buffer is locked whole, passing offset 0 and size 0. A memory mesh ignores Flags
    // and hands out its array, counting the lock so the matching unlock can be checked.
    HRESULT STDMETHODCALLTYPE LockVertexBuffer(DWORD Flags, BYTE** ppData) override
    {
        if (m_vb)
            return m_vb->Lock(0, 0, ppData, Flags);
        return LockMemory(m_vertexData, m_vertexLocks, ppData);
    }
    HRESULT STDMETHODCALLTYPE UnlockVertexBuffer() override
    {
        return m_vb ? m_vb->Unlock() : UnlockMemory(m_vertexLocks);
    }
    HRESULT STDMETHODCALLTYPE LockIndexBuffer(DWORD Flags, BYTE** ppData) override
    {
        if (m_ib)
            return m_ib->Lock(0, 0, ppData, Flags);
        return LockMemory(m_indexData, m_indexLocks, ppData);
    }
    HRESULT STDMETHODCALLTYPE UnlockIndexBuffer() override
    {
        return m_ib ? m_ib->Unlock() : UnlockMemory(m_indexLocks);
    }
    // Callers may pass a null table to learn the count, then call again with an array of that many
    // entries. The count is 0 until a sort builds the table, and again after a writable attribute
    // lock clears it.
    HRESULT STDMETHODCALLTYPE GetAttributeTable(D3DXATTRIBUTERANGE* pAttribTable,
                                                DWORD* pAttribTableSize) override
    {
        if (!pAttribTableSize)
            return D3DERR_INVALIDCALL;
        if (pAttribTable && !m_table.empty())
            std::memcpy(pAttribTable, m_table.data(), m_table.size() * sizeof(D3DXATTRIBUTERANGE));
        *pAttribTableSize = static_cast<DWORD>(m_table.size());
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GenerateAdjacency(FLOAT Epsilon, DWORD* pAdjacency) override;

    // A writable lock drops the table, since the caller may change ids and leave the ranges stale;
    // DrawSubset then falls back to drawing runs. A D3DLOCK_READONLY lock keeps it.
    // OptimizeInplace refuses to run while any attribute lock is open.
    HRESULT STDMETHODCALLTYPE LockAttributeBuffer(DWORD Flags, DWORD** ppData) override
    {
        if (!ppData)
            return D3DERR_INVALIDCALL;
        ++m_attributeLocks;
        if (!(Flags & D3DLOCK_READONLY))
            m_table.clear();
        *ppData = m_attributes.data();
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE UnlockAttributeBuffer() override
    {
        if (m_attributeLocks == 0)
            return D3DERR_INVALIDCALL;
        --m_attributeLocks;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE OptimizeInplace(DWORD Flags, const DWORD* pAdjacencyIn, DWORD* pAdjacencyOut,
                                              DWORD* pFaceRemap, LPD3DXBUFFER* ppVertexRemap) override;

private:
    // Releases the references the constructor adopted or added; in memory mode all three pointers
    // are null and nothing is released.
    ~Mesh()
    {
        if (m_ib)
            m_ib->Release();
        if (m_vb)
            m_vb->Release();
        if (m_device)
            m_device->Release();
    }

    // Nested locks only raise the count, so every lock needs its own unlock. Compact replaces
    // m_vertexData, so a pointer taken before a compacting OptimizeInplace no longer points at the
    // mesh's vertices.
    static HRESULT LockMemory(std::vector<BYTE>& data, int& locks, BYTE** ppData)
    {
        if (!ppData)
            return D3DERR_INVALIDCALL;
        ++locks;
        *ppData = data.data();
        return D3D_OK;
    }
    static HRESULT UnlockMemory(int& locks)
    {
        if (locks == 0)
            return D3DERR_INVALIDCALL;
        --locks;
        return D3D_OK;
    }

    bool Index32() const { return (m_options & D3DXMESH_32BIT) != 0; }
    // The indices as 32-bit values; false (logged) when the index buffer cannot be read.
    bool ReadIndices(std::vector<DWORD>& indices);
    // Writes indices.size() entries in the buffer's width. 16-bit meshes truncate each value to a
    // WORD; values first read by ReadIndices from a 16-bit buffer, and only lowered by Compact,
    // already fit.
    bool WriteIndices(const std::vector<DWORD>& indices);
    HRESULT Compact(std::vector<DWORD>& indices, std::vector<DWORD>& vertexRemap);
    // A new device buffer holding the old vertices vertexRemap names, in that order.
    HRESULT CompactBuffer(const std::vector<DWORD>& vertexRemap);
    void BuildTable(const std::vector<DWORD>& indices);

    std::atomic<ULONG> m_ref{1};
    IDirect3DDevice8* m_device;
    IDirect3DVertexBuffer8* m_vb;
    IDirect3DIndexBuffer8* m_ib;
    DWORD m_faces;
    // Fixed by the constructor, but Compact lowers it when unused vertices are dropped.
    DWORD m_vertices;
    DWORD m_options;
    DWORD m_fvf;
    // Bytes per vertex derived from the FVF; it is the stride for the stream, for locking
    // arithmetic and for compaction copies.
    UINT m_stride;
    std::vector<BYTE> m_vertexData; // without a device only
    std::vector<BYTE> m_indexData;
    // Open lock counts for the memory arrays; unlock fails with D3DERR_INVALIDCALL at zero.
    int m_vertexLocks = 0;
    int m_indexLocks = 0;
    // One id per face, all 0 at creation. It is reordered with the faces by an ATTRSORT and
    // written directly through LockAttributeBuffer.
    std::vector<DWORD> m_attributes;
    // Runs of equal ids built by BuildTable. An empty table means DrawSubset must scan
    // m_attributes itself.
    std::vector<D3DXATTRIBUTERANGE> m_table;
    int m_attributeLocks = 0;
};

// Binds the FVF as the vertex shader, the vertex buffer on stream 0 and the index buffer with base
// 0, then issues indexed triangle-list draws. Each bind must succeed before the next is attempted.
// The device state is left bound afterwards.
HRESULT Mesh::DrawSubset(DWORD AttribId)
{
    if (!m_device)
    {
        LogError("ID3DXMesh::DrawSubset: a mesh made without a device cannot be drawn");
        return D3DERR_INVALIDCALL;
    }
    HRESULT hr = m_device->SetVertexShader(m_fvf);
    if (SUCCEEDED(hr))
        hr = m_device->SetStreamSource(0, m_vb, m_stride);
    if (SUCCEEDED(hr))
        hr = m_device->SetIndices(m_ib, 0);
    if (FAILED(hr))
        return hr;
    // With a table, each range of the id is drawn with only its own vertex span. Ranges with no
    // faces are skipped. Every matching range is drawn, since a table rebuilt without sorting may
    // hold several runs of one id.
    if (!m_table.empty())
    {
        for (const D3DXATTRIBUTERANGE& range : m_table)
        {
            if (range.AttribId != AttribId || range.FaceCount == 0)
                continue;
            hr = m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, range.VertexStart, range.VertexCount,
                                                range.FaceStart * 3, range.FaceCount);
            if (FAILED(hr))
                return hr;
        }
        return D3D_OK;
    }
    // Unsorted faces: one draw per run of the id.
    for (DWORD f = 0; f < m_faces;)
    {
        if (m_attributes[f] != AttribId)
        {
            ++f;
            continue;
        }
        DWORD end = f + 1;
        while (end < m_faces && m_attributes[end] == AttribId)
            ++end;
        // Runs are maximal stretches of consecutive faces with the id, drawn over the whole vertex
        // range. For example, ids 0,1,1,0 give one draw of 2 faces from index 3 for id 1, and two
        // draws of 1 face for id 0.
        hr = m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, m_vertices, f * 3, end - f);
        if (FAILED(hr))
            return hr;
        f = end;
    }
    return D3D_OK;
}

// Lock is read-only and reads m_faces * 3 entries, widening 16-bit indices to DWORDs so all later
// work uses one width.
bool Mesh::ReadIndices(std::vector<DWORD>& indices)
{
    BYTE* data = nullptr;
    if (FAILED(LockIndexBuffer(D3DLOCK_READONLY, &data)))
    {
        LogError("ID3DXMesh: the index buffer cannot be read");
        return false;
    }
    indices.resize(static_cast<size_t>(m_faces) * 3);
    for (size_t i = 0; i < indices.size(); ++i)
    {
        if (Index32())
            std::memcpy(&indices[i], data + 4 * i, 4);
        else
        {
            WORD small;
            std::memcpy(&small, data + 2 * i, 2);
            indices[i] = small;
        }
    }
    UnlockIndexBuffer();
    return true;
}

bool Mesh::WriteIndices(const std::vector<DWORD>& indices)
{
    BYTE* data = nullptr;
    if (FAILED(LockIndexBuffer(0, &data)))
        return false;
    for (size_t i = 0; i < indices.size(); ++i)
    {
        if (Index32())
            std::memcpy(data + 4 * i, &indices[i], 4);
        else
        {
            const WORD small = static_cast<WORD>(indices[i]);
            std::memcpy(data + 2 * i, &small, 2);
        }
    }
    UnlockIndexBuffer();
    return true;
}

// Welds nearly equal positions into shared points, then pairs faces that share an edge between
// points. The first 12 bytes of each vertex are taken as its position; D3DXCreateMeshFVF only
// accepts XYZ and XYZRHW formats, where position leads. pAdjacency must hold 3 DWORDs per face.
HRESULT Mesh::GenerateAdjacency(FLOAT Epsilon, DWORD* pAdjacency)
{
    if (!pAdjacency)
        return D3DERR_INVALIDCALL;
    std::vector<DWORD> indices;
    if (!ReadIndices(indices))
        return D3DERR_INVALIDCALL;
    BYTE* vertices = nullptr;
    if (FAILED(LockVertexBuffer(D3DLOCK_READONLY, &vertices)))
        return D3DERR_INVALIDCALL;
    // Positions are copied out so the vertex buffer can be unlocked before the welding work.
    std::vector<D3DXVECTOR3> positions(m_vertices);
    for (DWORD i = 0; i < m_vertices; ++i)
        std::memcpy(&positions[i], vertices + static_cast<size_t>(i) * m_stride, sizeof(D3DXVECTOR3));
    UnlockVertexBuffer();

    // Each vertex stands for the first vertex (in x order) within Epsilon of it on every axis.
    const float eps = Epsilon > 0.f ? Epsilon : 0.f;
    // Vertices are sorted by x, stably, so a forward sweep can stop once the x gap exceeds eps. A
    // negative or NaN Epsilon becomes 0, which welds only exactly equal positions.
    std::vector<DWORD> order(m_vertices);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&](DWORD a, DWORD b) { return positions[a].x < positions[b].x; });
    // Each unclaimed vertex becomes its own point and claims later unclaimed vertices within eps
    // of it on y and z. The match is not transitive: with eps 0.01 and x at 0, 0.005 and 0.012,
    // vertex 0 claims the second, but the third becomes its own point even though it is within
    // 0.01 of the second.
    std::vector<DWORD> point(m_vertices, kNone);
    for (size_t i = 0; i < order.size(); ++i)
    {
        const DWORD a = order[i];
        if (point[a] != kNone)
            continue;
        point[a] = a;
        for (size_t j = i + 1; j < order.size() && positions[order[j]].x - positions[a].x <= eps; ++j)
        {
            const DWORD b = order[j];
            if (point[b] == kNone && std::fabs(positions[b].y - positions[a].y) <= eps &&
                std::fabs(positions[b].z - positions[a].z) <= eps)
                point[b] = a;
        }
    }
    // Index values at or above m_vertices pass through unchanged. They cannot collide with point
    // ids, which are all below m_vertices.
    std::vector<DWORD> corners(indices.size());
    for (size_t i = 0; i < indices.size(); ++i)
        corners[i] = indices[i] < m_vertices ? point[indices[i]] : indices[i];
    BuildAdjacency(corners, pAdjacency);
    return D3D_OK;
}

// Renumbers the vertices the indices use, keeping their old order, and drops the rest. If every
// vertex is used, or no index is in range, vertexRemap becomes the identity and nothing is moved.
// For example, 5 vertices with indices using 0, 2 and 4 give vertexRemap [0,2,4] and new numbers
// 0, 1 and 2, and m_vertices becomes 3.
HRESULT Mesh::Compact(std::vector<DWORD>& indices, std::vector<DWORD>& vertexRemap)
{
    // At first, a 0 only marks a vertex as used; the loop below overwrites it with the vertex's
    // new number.
    std::vector<DWORD> newIndex(m_vertices, kNone);
    for (DWORD index : indices)
        if (index < m_vertices)
            newIndex[index] = 0;
    vertexRemap.clear();
    for (DWORD v = 0; v < m_vertices; ++v)
        if (newIndex[v] != kNone)
        {
            newIndex[v] = static_cast<DWORD>(vertexRemap.size());
            vertexRemap.push_back(v);
        }
    if (vertexRemap.size() == m_vertices || vertexRemap.empty())
    {
        vertexRemap.resize(m_vertices);
        std::iota(vertexRemap.begin(), vertexRemap.end(), 0u);
        return D3D_OK;
    }
    const DWORD count = static_cast<DWORD>(vertexRemap.size());
    if (!m_vb)
    {
        std::vector<BYTE> kept(static_cast<size_t>(count) * m_stride);
        for (DWORD v = 0; v < count; ++v)
            std::memcpy(kept.data() + static_cast<size_t>(v) * m_stride,
                        m_vertexData.data() + static_cast<size_t>(vertexRemap[v]) * m_stride, m_stride);
        m_vertexData = std::move(kept);
    }
    else
    {
        const HRESULT hr = CompactBuffer(vertexRemap);
        if (FAILED(hr))
            return hr;
    }
    // Updated only after the vertex data has been moved successfully. A failed CompactBuffer
    // therefore leaves the vertex count and the indices untouched.
    m_vertices = count;
    // Out-of-range indices are left as they are; newIndex is still sized by the old vertex count.
    for (DWORD& index : indices)
        if (index < newIndex.size() && newIndex[index] != kNone)
            index = newIndex[index];
    return D3D_OK;
}

// Builds a buffer with the old buffer's usage and pool, copies the kept vertices into it in
// vertexRemap order, and swaps it in. On failure the new buffer is released and the old one stays
// in place. A caller still holding the old buffer from GetVertexBuffer keeps that buffer, not the
// new one.
HRESULT Mesh::CompactBuffer(const std::vector<DWORD>& vertexRemap)
{
    D3DVERTEXBUFFER_DESC desc{};
    m_vb->GetDesc(&desc);
    const DWORD count = static_cast<DWORD>(vertexRemap.size());
    IDirect3DVertexBuffer8* vb = nullptr;
    HRESULT hr = m_device->CreateVertexBuffer(count * m_stride, desc.Usage, m_fvf, desc.Pool, &vb);
    if (FAILED(hr))
        return hr;
    BYTE* from = nullptr;
    BYTE* to = nullptr;
    // from is non-null only when the first lock succeeded, so the old buffer is unlocked only if
    // it was actually locked.
    if (FAILED(m_vb->Lock(0, 0, &from, D3DLOCK_READONLY)) || FAILED(vb->Lock(0, 0, &to, 0)))
    {
        if (from)
            m_vb->Unlock();
        vb->Release();
        return D3DERR_INVALIDCALL;
    }
    for (DWORD v = 0; v < count; ++v)
        std::memcpy(to + static_cast<size_t>(v) * m_stride,
                    from + static_cast<size_t>(vertexRemap[v]) * m_stride, m_stride);
    vb->Unlock();
    m_vb->Unlock();
    // Drops the mesh's reference to the old buffer; the mesh then owns the creation reference of
    // the new one.
    m_vb->Release();
    m_vb = vb;
    return D3D_OK;
}

// Groups consecutive faces with equal ids into ranges of AttribId, FaceStart, FaceCount,
// VertexStart and VertexCount; the vertex span runs from the lowest to the highest index used. For
// example, ids [0,0,1] with faces (0,1,2), (2,3,4) and (5,6,7) give {0,0,2,0,5} and {1,2,1,5,3}.
void Mesh::BuildTable(const std::vector<DWORD>& indices)
{
    m_table.clear();
    for (DWORD f = 0; f < m_faces;)
    {
        D3DXATTRIBUTERANGE range{m_attributes[f], f, 0, 0, 0};
        DWORD least = kNone;
        DWORD most = 0;
        while (f < m_faces && m_attributes[f] == range.AttribId)
        {
            for (int k = 0; k < 3; ++k)
            {
                least = std::min(least, indices[3 * f + k]);
                most = std::max(most, indices[3 * f + k]);
            }
            ++f;
            ++range.FaceCount;
        }
        range.VertexStart = least;
        range.VertexCount = most - least + 1;
        m_table.push_back(range);
    }
}

// Permutes faces (stably, by attribute id, when ATTRSORT is given), optionally compacts vertices,
// writes the new indices, then reports adjacency, a face remap and a vertex remap. IGNOREVERTS
// overrides COMPACT. Any flag outside these three is refused before anything changes.
HRESULT Mesh::OptimizeInplace(DWORD Flags, const DWORD* pAdjacencyIn, DWORD* pAdjacencyOut, DWORD* pFaceRemap,
                              LPD3DXBUFFER* ppVertexRemap)
{
    // Cleared first, so the caller sees null on every failure path.
    if (ppVertexRemap)
        *ppVertexRemap = nullptr;
    const DWORD offered = D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_COMPACT | D3DXMESHOPT_IGNOREVERTS;
    if (Flags & ~offered)
    {
        LogError("ID3DXMesh::OptimizeInplace: flags 0x%08X are not offered",
                 static_cast<unsigned>(Flags & ~offered));
        return D3DERR_INVALIDCALL;
    }
    if (m_attributeLocks != 0)
    {
        LogError("ID3DXMesh::OptimizeInplace: the attribute buffer is locked");
        return D3DERR_INVALIDCALL;
    }
    std::vector<DWORD> indices;
    if (!ReadIndices(indices))
        return D3DERR_INVALIDCALL;

    // New face n is old face order[n].
    std::vector<DWORD> order(m_faces);
    std::iota(order.begin(), order.end(), 0u);
    // The sort is stable, so faces with equal ids keep their relative order. For example, ids
    // [2,0,2,1] give order [1,3,0,2] and new ids [0,1,2,2].
    if (Flags & D3DXMESHOPT_ATTRSORT)
        std::stable_sort(order.begin(), order.end(),
                         [&](DWORD a, DWORD b) { return m_attributes[a] < m_attributes[b]; });
    std::vector<DWORD> sorted(indices.size());
    std::vector<DWORD> attributes(m_faces);
    for (DWORD n = 0; n < m_faces; ++n)
    {
        for (int k = 0; k < 3; ++k)
            sorted[3 * n + k] = indices[3 * order[n] + k];
        attributes[n] = m_attributes[order[n]];
    }

    std::vector<DWORD> vertexRemap(m_vertices);
    std::iota(vertexRemap.begin(), vertexRemap.end(), 0u);
    // Compacts the already permuted indices, so vertex numbering follows the new face order's
    // references only through which vertices are kept, not through their order.
    if ((Flags & D3DXMESHOPT_COMPACT) && !(Flags & D3DXMESHOPT_IGNOREVERTS))
    {
        const HRESULT hr = Compact(sorted, vertexRemap);
        if (FAILED(hr))
            return hr;
    }
    if (!WriteIndices(sorted))
        return D3DERR_INVALIDCALL;
    const bool hadTable = !m_table.empty();
    m_attributes = std::move(attributes);
    // The table is also rebuilt when one existed without sorting, because compaction can renumber
    // vertices and shift each range's vertex span. With no sort and no previous table it stays
    // empty.
    if ((Flags & D3DXMESHOPT_ATTRSORT) || hadTable)
        BuildTable(sorted);

    if (pAdjacencyOut)
    {
        // Each input entry moves with its face, and its neighbour is translated through newFace
        // into new numbering. For example, with order [1,0], old face 0's neighbour 1 becomes new
        // face 1's neighbour 0. Entries that are not valid face numbers become kNone.
        if (pAdjacencyIn)
        {
            std::vector<DWORD> newFace(m_faces);
            for (DWORD n = 0; n < m_faces; ++n)
                newFace[order[n]] = n;
            std::vector<DWORD> adjacency(static_cast<size_t>(m_faces) * 3);
            for (DWORD n = 0; n < m_faces; ++n)
                for (int k = 0; k < 3; ++k)
                {
                    const DWORD old = pAdjacencyIn[3 * order[n] + k];
                    adjacency[3 * n + k] = old < m_faces ? newFace[old] : kNone;
                }
            std::memcpy(pAdjacencyOut, adjacency.data(), adjacency.size() * sizeof(DWORD));
        }
        else
        {
            // Without input adjacency, adjacency is computed from the indices and vertices just
            // written, welding exactly equal positions only.
            const HRESULT hr = GenerateAdjacency(0.f, pAdjacencyOut);
            if (FAILED(hr))
                return hr;
        }
    }
    // pFaceRemap[n] is the old number of new face n, and it needs room for m_faces entries.
    if (pFaceRemap)
        std::memcpy(pFaceRemap, order.data(), order.size() * sizeof(DWORD));
    if (ppVertexRemap)
    {
        // Entry i is the old number of new vertex i. It covers the compacted count after
        // compaction, otherwise every vertex in identity order.
        ID3DXBuffer* buffer = NewBuffer(vertexRemap.size() * sizeof(DWORD));
        if (!buffer)
            return E_OUTOFMEMORY;
        std::memcpy(buffer->GetBufferPointer(), vertexRemap.data(), vertexRemap.size() * sizeof(DWORD));
        *ppVertexRemap = buffer;
    }
    return D3D_OK;
}

} // namespace

// Takes three point ids per face and writes, for edge k of face f (corner k to corner k+1), the
// number of the face across it, or kNone. Only the first two faces meeting an edge are paired;
// later faces on that edge stay kNone. For example, faces (0,1,2) and (2,1,3) share edge 1-2, so
// entry 1 becomes 1 and entry 3 becomes 0.
void BuildAdjacency(const std::vector<DWORD>& cornerPoints, DWORD* adjacency)
{
    // Trailing ids beyond a multiple of three are ignored; the output must hold faces * 3 DWORDs.
    const size_t faces = cornerPoints.size() / 3;
    std::fill(adjacency, adjacency + faces * 3, kNone);
    // Edge (two point ids, smaller first) -> the first face-edge slot met on it, or kNone once paired.
    std::unordered_map<uint64_t, DWORD> open;
    open.reserve(faces * 3);
    for (size_t f = 0; f < faces; ++f)
        for (int k = 0; k < 3; ++k)
        {
            const DWORD a = cornerPoints[3 * f + k];
            const DWORD b = cornerPoints[3 * f + (k + 1) % 3];
            if (a == b)
                continue;
            // Putting the smaller id in the high half lets both directions of an edge find the
            // same key.
            const uint64_t key = (uint64_t(std::min(a, b)) << 32) | std::max(a, b);
            const DWORD slot = static_cast<DWORD>(3 * f + k);
            auto [it, inserted] = open.try_emplace(key, slot);
            // Edges with both ends on one point were already skipped above. A face never pairs
            // with itself, so a second copy of the same edge within one face leaves the first slot
            // open for another face.
            if (inserted || it->second == kNone || it->second / 3 == f)
                continue;
            adjacency[slot] = it->second / 3;
            adjacency[it->second] = static_cast<DWORD>(f);
            it->second = kNone;
        }
}

// Reports failure as null instead of throwing, both when allocation fails and when the size does
// not fit the buffer's 32-bit size. The caller owns the single starting reference.
ID3DXBuffer* NewBuffer(size_t bytes)
{
    if (bytes > 0xFFFFFFFFu)
        return nullptr;
    try
    {
        return new Buffer(bytes);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

} // namespace platform::d3dx

using platform::LogError;

// A zero NumBytes still yields a buffer, one whose size reads as 0.
HRESULT WINAPI D3DXCreateBuffer(DWORD NumBytes, LPD3DXBUFFER* ppBuffer)
{
    if (!ppBuffer)
        return D3DERR_INVALIDCALL;
    *ppBuffer = platform::d3dx::NewBuffer(NumBytes);
    return *ppBuffer ? D3D_OK : E_OUTOFMEMORY;
}

// Sums the bytes of each component the FVF names. A position code outside the listed cases
// contributes nothing. For example, XYZ with NORMAL and one default texture set gives 12 + 12 + 8
// = 32.
UINT WINAPI D3DXGetFVFVertexSize(DWORD FVF)
{
    UINT size = 0;
    switch (FVF & D3DFVF_POSITION_MASK)
    {
    case D3DFVF_XYZ:
        size = 12;
        break;
    case D3DFVF_XYZRHW:
        size = 16;
        break;
    case D3DFVF_XYZB1:
    case D3DFVF_XYZB2:
    case D3DFVF_XYZB3:
    case D3DFVF_XYZB4:
    case D3DFVF_XYZB5:
        // The XYZB codes step by 2 from XYZB1, so this counts 1 to 5 blend weights of 4 bytes
        // each. For example, XYZB3 gives 12 + 4 * 3 = 24.
        size = 12 + 4 * (((FVF & D3DFVF_POSITION_MASK) - D3DFVF_XYZB1) / 2 + 1);
        break;
    default:
        break;
    }
    if (FVF & D3DFVF_NORMAL)
        size += 12;
    if (FVF & D3DFVF_PSIZE)
        size += 4;
    if (FVF & D3DFVF_DIFFUSE)
        size += 4;
    if (FVF & D3DFVF_SPECULAR)
        size += 4;
    // Each texture set's size code sits in 2 bits starting at bit 16; codes 0 to 3 mean 2, 3, 4
    // and 1 floats. More than 8 sets are counted as 8.
    const UINT sets = std::min<UINT>((FVF & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, 8);
    static const UINT kCoordBytes[] = {8, 12, 16, 4};
    for (UINT i = 0; i < sets; ++i)
        size += kCoordBytes[(FVF >> (16 + 2 * i)) & 3];
    return size;
}

// Clears the out pointer, validates options, format and sizes in that order, then builds either a
// memory mesh or a device mesh with one vertex buffer and one index buffer.
HRESULT WINAPI D3DXCreateMeshFVF(DWORD NumFaces, DWORD NumVertices, DWORD Options, DWORD FVF,
                                 LPDIRECT3DDEVICE8 pDevice, LPD3DXMESH* ppMesh)
{
    if (!ppMesh)
        return D3DERR_INVALIDCALL;
    *ppMesh = nullptr;
    if (NumFaces == 0 || NumVertices == 0)
        return D3DERR_INVALIDCALL;
    // Both the vertex and the index SYSTEMMEM bits are required, since a memory mesh has no device
    // buffers of either kind.
    if (!pDevice && (Options & D3DXMESH_SYSTEMMEM) != D3DXMESH_SYSTEMMEM)
    {
        LogError("D3DXCreateMeshFVF: without a device only D3DXMESH_SYSTEMMEM meshes are offered");
        return D3DERR_INVALIDCALL;
    }
    if (Options & ~platform::d3dx::kKnownOptions)
    {
        LogError("D3DXCreateMeshFVF: options 0x%08X are not offered",
                 static_cast<unsigned>(Options & ~platform::d3dx::kKnownOptions));
        return D3DERR_INVALIDCALL;
    }
    // Pool would otherwise quietly pick MANAGED for a buffer asking for both pools.
    if ((Options & D3DXMESH_VB_MANAGED && Options & D3DXMESH_VB_SYSTEMMEM) ||
        (Options & D3DXMESH_IB_MANAGED && Options & D3DXMESH_IB_SYSTEMMEM))
        return D3DERR_INVALIDCALL;
    const DWORD position = FVF & D3DFVF_POSITION_MASK;
    // Only XYZ and XYZRHW positions are accepted, which GenerateAdjacency relies on. Reserved
    // bits, LASTBETA_UBYTE4 and a texture count above 8 in the 4-bit field are refused.
    if ((position != D3DFVF_XYZ && position != D3DFVF_XYZRHW) ||
        (FVF & (D3DFVF_RESERVED0 | D3DFVF_RESERVED2 | D3DFVF_LASTBETA_UBYTE4)) ||
        ((FVF & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT) > 8)
    {
        LogError("D3DXCreateMeshFVF: vertex format 0x%08X is not offered", static_cast<unsigned>(FVF));
        return D3DERR_INVALIDCALL;
    }
    const bool index32 = (Options & D3DXMESH_32BIT) != 0;
    // Up to 65535 vertices fit 16-bit indices; more need D3DXMESH_32BIT.
    if (!index32 && NumVertices > 0xFFFF)
    {
        LogError("D3DXCreateMeshFVF: %u vertices need 32-bit indices", static_cast<unsigned>(NumVertices));
        return D3DERR_INVALIDCALL;
    }
    // Sizes are computed in 64 bits and capped below 2 GiB before they are narrowed to UINT or
    // size_t. For example, 100 faces with 32-bit indices need 1200 index bytes.
    const uint64_t vertexBytes = uint64_t(NumVertices) * D3DXGetFVFVertexSize(FVF);
    const uint64_t indexBytes = uint64_t(NumFaces) * 3 * (index32 ? 4 : 2);
    if (vertexBytes > 0x7FFFFFFF || indexBytes > 0x7FFFFFFF)
    {
        LogError("D3DXCreateMeshFVF: %u faces of %u vertices are too large", static_cast<unsigned>(NumFaces),
                 static_cast<unsigned>(NumVertices));
        return E_OUTOFMEMORY;
    }
    if (!pDevice)
    {
        try
        {
            *ppMesh =
                new platform::d3dx::Mesh(static_cast<size_t>(vertexBytes), static_cast<size_t>(indexBytes),
                                         NumFaces, NumVertices, Options, FVF);
            return D3D_OK;
        }
        catch (const std::bad_alloc&)
        {
            LogError("D3DXCreateMeshFVF: out of memory");
            return E_OUTOFMEMORY;
        }
    }
    IDirect3DVertexBuffer8* vb = nullptr;
    IDirect3DIndexBuffer8* ib = nullptr;
    HRESULT hr;
    // The try block also covers allocating the Mesh. On success the Mesh adopts the vb and ib
    // references; on any failure, whichever buffers were created are released below.
    try
    {
        hr =
            pDevice->CreateVertexBuffer(static_cast<UINT>(vertexBytes), platform::d3dx::Usage(Options, false),
                                        FVF, platform::d3dx::Pool(Options, false), &vb);
        if (SUCCEEDED(hr))
            hr = pDevice->CreateIndexBuffer(
                static_cast<UINT>(indexBytes), platform::d3dx::Usage(Options, true),
                index32 ? D3DFMT_INDEX32 : D3DFMT_INDEX16, platform::d3dx::Pool(Options, true), &ib);
        if (SUCCEEDED(hr))
        {
            *ppMesh = new platform::d3dx::Mesh(pDevice, vb, ib, NumFaces, NumVertices, Options, FVF);
            return D3D_OK;
        }
    }
    catch (const std::bad_alloc&)
    {
        hr = E_OUTOFMEMORY;
    }
    if (ib)
        ib->Release();
    if (vb)
        vb->Release();
    return hr;
}
