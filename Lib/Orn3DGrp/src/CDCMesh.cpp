/*
 * Wraps one D3DX mesh read from a .x file object, with one material and one texture handle per
 * subset. Load puts the mesh in the managed pool when the manager has a device, otherwise in
 * system memory. ValidateDevice later copies a memory mesh onto the device through MoveToDevice,
 * and only then does Render draw it. FreeData gives the textures back and unbinds the mesh's
 * buffers from the device before releasing the mesh.
 */
#include "CDCMesh.h"

#include "Orn3DGrp/CDCMgr.h"
#include "OrnBase/CLog.h"

#include <cstring>
#include <string>

CDCMesh::CDCMesh(CDCMgr* owner) : CDCObj(owner) {}

CDCMesh::~CDCMesh()
{
    FreeData();
}

// Frees the data at zero without deleting; the manager deletes the object, and the destructor's
// second FreeData finds nothing left.
LONG CDCMesh::Release()
{
    const LONG count = --m_refCount;
    if (count <= 0)
        FreeData();
    return count;
}

// A device mesh lives in the managed pool and its textures in the texture cache: nothing to rebuild then.
int CDCMesh::ValidateDevice()
{
    if (m_mesh && m_inMemory)
        if (IDirect3DDevice8* device = m_owner->GetDevice())
            MoveToDevice(device);
    return 0;
}

HRESULT CDCMesh::MoveToDevice(IDirect3DDevice8* device)
{
    const DWORD faces = m_mesh->GetNumFaces();
    const DWORD vertices = m_mesh->GetNumVertices();
    const DWORD fvf = m_mesh->GetFVF();
    // Same layout as the memory mesh, but in the managed pool of the given device.
    const DWORD options = (m_mesh->GetOptions() & ~D3DXMESH_SYSTEMMEM) | D3DXMESH_MANAGED;
    const size_t vertexBytes = static_cast<size_t>(vertices) * D3DXGetFVFVertexSize(fvf);
    // Index size follows the 32-bit flag: 100 faces give 600 bytes with 16-bit indices and 1200
    // with 32-bit ones.
    const size_t indexBytes = static_cast<size_t>(faces) * 3 * ((options & D3DXMESH_32BIT) ? 4 : 2);
    ID3DXMesh* moved = nullptr;
    HRESULT hr = D3DXCreateMeshFVF(faces, vertices, options, fvf, device, &moved);
    BYTE* from = nullptr;
    BYTE* to = nullptr;
    DWORD* fromIds = nullptr;
    DWORD* toIds = nullptr;
    // Each copy step assigns hr, so a failed create or lock skips every later step and ends in the
    // failure path.
    if (SUCCEEDED(hr) && SUCCEEDED(hr = m_mesh->LockVertexBuffer(D3DLOCK_READONLY, &from)))
    {
        if (SUCCEEDED(hr = moved->LockVertexBuffer(0, &to)))
        {
            std::memcpy(to, from, vertexBytes);
            moved->UnlockVertexBuffer();
        }
        m_mesh->UnlockVertexBuffer();
    }
    if (SUCCEEDED(hr) && SUCCEEDED(hr = m_mesh->LockIndexBuffer(D3DLOCK_READONLY, &from)))
    {
        if (SUCCEEDED(hr = moved->LockIndexBuffer(0, &to)))
        {
            std::memcpy(to, from, indexBytes);
            moved->UnlockIndexBuffer();
        }
        m_mesh->UnlockIndexBuffer();
    }
    if (SUCCEEDED(hr) && SUCCEEDED(hr = m_mesh->LockAttributeBuffer(D3DLOCK_READONLY, &fromIds)))
    {
        if (SUCCEEDED(hr = moved->LockAttributeBuffer(0, &toIds)))
        {
            std::memcpy(toIds, fromIds, static_cast<size_t>(faces) * sizeof(DWORD));
            moved->UnlockAttributeBuffer();
        }
        m_mesh->UnlockAttributeBuffer();
    }
    // The ids are already in order: this only rebuilds the attribute table DrawSubset goes by.
    if (SUCCEEDED(hr))
        hr = moved->OptimizeInplace(D3DXMESHOPT_ATTRSORT, nullptr, nullptr, nullptr, nullptr);
    if (FAILED(hr))
    {
        if (moved)
            moved->Release();
        LogFailure("Orn3DGrp", "mesh %s cannot be moved onto the device (0x%08X)", GetName(),
                   static_cast<unsigned>(hr));
        return hr;
    }
    // The memory mesh is dropped only after every copy has succeeded; from here on Render accepts
    // the container.
    m_mesh->Release();
    m_mesh = moved;
    m_inMemory = false;
    return D3D_OK;
}

int CDCMesh::InvalidateDevice()
{
    return 0;
}

HRESULT CDCMesh::Load(IDirectXFileData* object, const char* folder)
{
    if (!object)
        return E_FAIL;
    IDirect3DDevice8* device = m_owner->GetDevice();
    ID3DXBuffer* adjacency = nullptr;
    ID3DXBuffer* materials = nullptr;
    DWORD materialCount = 0;
    // Without a device the mesh goes to system memory and waits for ValidateDevice.
    HRESULT hr = D3DXLoadMeshFromXof(object, device ? D3DXMESH_MANAGED : D3DXMESH_SYSTEMMEM, device,
                                     &adjacency, &materials, &materialCount, &m_mesh);
    if (FAILED(hr))
    {
        m_mesh = nullptr;
        return hr;
    }
    m_inMemory = device == nullptr;
    // Materials are read only if this sort succeeds. Otherwise m_materials stays empty and Render
    // draws no subset; the sort's result is what Load returns.
    hr = m_mesh->OptimizeInplace(D3DXMESHOPT_ATTRSORT, nullptr, nullptr, nullptr, nullptr);
    if (adjacency)
        adjacency->Release();
    if (materials && materialCount > 0 && SUCCEEDED(hr))
    {
        const auto* source = static_cast<const D3DXMATERIAL*>(materials->GetBufferPointer());
        CMTexMgr* texMgr = m_owner->GetTexMgr();
        m_materials.resize(materialCount);
        m_textures.assign(materialCount, TexHandle());
        for (DWORD i = 0; i < materialCount; ++i)
        {
            m_materials[i] = source[i].MatD3D;
            // Ambient is forced to white, whatever the file holds.
            m_materials[i].Ambient = {1.f, 1.f, 1.f, 1.f};
            const char* file = source[i].pTextureFilename;
            if (!file || !*file || !texMgr)
                continue;
            // The folder is prefixed as it stands: "data/" and "a.bmp" give "data/a.bmp", so the
            // folder has to end with a separator.
            const std::string path = std::string(folder ? folder : "") + file;
            TexHandle texture = texMgr->Open(path.c_str());
            // A missing file draws untextured and must not make the model count as textured.
            if (texture && !texMgr->HasData(texture))
            {
                texMgr->Release(texture);
                texture = TexHandle();
            }
            m_textures[i] = texture;
            if (texture)
                m_hasTexture = TRUE;
        }
    }
    if (materials)
        materials->Release();
    return hr;
}

DWORD CDCMesh::GetNumVertices()
{
    return m_mesh ? m_mesh->GetNumVertices() : 0;
}

// The mesh's own count: bytes / 6 holds only for 16-bit indices.
DWORD CDCMesh::GetNumFaces()
{
    return m_mesh ? m_mesh->GetNumFaces() : 0;
}

BOOL CDCMesh::HasTexture()
{
    return m_hasTexture;
}

int CDCMesh::IntersectDetail(const XMath::Vector3& origin, const XMath::Vector3& direction, BOOL* hit,
                             DWORD* face, float* u, float* v, float* distance)
{
    if (!m_mesh || !hit || !distance)
        return 0;
    BOOL found = FALSE;
    DWORD foundFace = 0;
    float foundU = 0.f;
    float foundV = 0.f;
    float foundDistance = 0.f;
    // Origin and direction are in the mesh's own coordinates, since D3DXIntersect tests its
    // vertices as stored.
    if (FAILED(D3DXIntersect(m_mesh, &origin, &direction, &found, &foundFace, &foundU, &foundV,
                             &foundDistance, nullptr, nullptr)) ||
        !found)
        return 0;
    // hit and distance are both read and written. Once a hit is recorded, only a nearer one
    // replaces it, so calls across several containers keep the nearest. A prior hit at 5 and a new
    // one at 7 return 0 and change nothing.
    if (*hit && !(foundDistance < *distance))
        return 0;
    *hit = TRUE;
    if (face)
        *face = foundFace;
    if (u)
        *u = foundU;
    if (v)
        *v = foundV;
    *distance = foundDistance;
    return 1;
}

HRESULT CDCMesh::ComputeBoundary()
{
    // The box is zeroed first, so a missing mesh or a failed lock leaves an empty box rather than
    // a stale one.
    m_boxMin = XMath::Vector3();
    m_boxMax = XMath::Vector3();
    if (!m_mesh)
        return E_FAIL;
    BYTE* vertices = nullptr;
    const HRESULT hr = m_mesh->LockVertexBuffer(0, &vertices);
    if (FAILED(hr))
        return hr;
    D3DXComputeBoundingBox(vertices, m_mesh->GetNumVertices(), m_mesh->GetFVF(), &m_boxMin, &m_boxMax);
    return m_mesh->UnlockVertexBuffer();
}

HRESULT CDCMesh::Render(const XMath::Matrix& view, const XMath::Matrix& world)
{
    IDirect3DDevice8* device = m_owner->GetDevice();
    // A memory mesh is not drawn; Render returns E_FAIL until MoveToDevice has succeeded.
    if (!device || !m_mesh || m_inMemory)
        return E_FAIL;
    CMTexMgr* texMgr = m_owner->GetTexMgr();
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_WORLD, &world);
    // Subset i is drawn with material i and its texture, relying on the attribute table built by
    // the sort at load.
    for (DWORD i = 0; i < m_materials.size(); ++i)
    {
        device->SetMaterial(&m_materials[i]);
        if (texMgr)
            texMgr->SetTexture(m_textures[i], 0);
        else
            device->SetTexture(0, nullptr);
        m_mesh->DrawSubset(i);
    }
    return 0;
}

void CDCMesh::FreeData()
{
    if (CMTexMgr* texMgr = m_owner->GetTexMgr())
        for (const TexHandle texture : m_textures)
            if (texture)
                texMgr->Release(texture);
    m_textures.clear();
    m_materials.clear();
    m_hasTexture = FALSE;
    if (m_mesh)
    {
        // Unbind reads m_mesh, so it has to run before the mesh is released.
        Unbind();
        m_mesh->Release();
        m_mesh = nullptr;
    }
}

// DrawSubset leaves the mesh's buffers on the device; held there, they would outlive the mesh and keep
// the device alive with them.
void CDCMesh::Unbind()
{
    IDirect3DDevice8* device = nullptr;
    // GetDevice, GetVertexBuffer, GetIndexBuffer, GetStreamSource and GetIndices each add a
    // reference, which is released below.
    if (FAILED(m_mesh->GetDevice(&device)) || !device)
        return;
    IDirect3DVertexBuffer8* vertices = nullptr;
    IDirect3DIndexBuffer8* indices = nullptr;
    m_mesh->GetVertexBuffer(&vertices);
    m_mesh->GetIndexBuffer(&indices);
    IDirect3DVertexBuffer8* boundVertices = nullptr;
    UINT stride = 0;
    if (SUCCEEDED(device->GetStreamSource(0, &boundVertices, &stride)) && boundVertices)
    {
        // Only this mesh's own buffers are unbound; buffers that belong to other objects stay on
        // the device.
        if (boundVertices == vertices)
            device->SetStreamSource(0, nullptr, 0);
        boundVertices->Release();
    }
    IDirect3DIndexBuffer8* boundIndices = nullptr;
    UINT base = 0;
    if (SUCCEEDED(device->GetIndices(&boundIndices, &base)) && boundIndices)
    {
        if (boundIndices == indices)
            device->SetIndices(nullptr, 0);
        boundIndices->Release();
    }
    if (vertices)
        vertices->Release();
    if (indices)
        indices->Release();
    device->Release();
}
