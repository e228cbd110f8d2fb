// Meshes of the helper library: meshes made empty and loaded from .x Mesh objects (stand-in data objects with
// exact bytes, and text files through the .x reader), attribute sort and its tables, subsets drawn through
// the device and probed in the back buffer, ray tests, probes and bounds, and refusal of malformed objects.
#include "d3d_support.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace d3dtest {
namespace {

// ---------------------------------------------------------------------------------------------------------
// Stand-in .x data objects: a type, packed bytes and children, as the reader hands them out.

class Bytes
{
public:
    // Appends v as four bytes, least significant first, which is the byte order the loader reads
    // every DWORD member in. For example, 0x01020304 adds 04 03 02 01. Returns *this so that calls
    // chain.
    Bytes& U32(DWORD v)
    {
        for (int i = 0; i < 4; ++i)
            m_b.push_back(static_cast<BYTE>(v >> (8 * i)));
        return *this;
    }
    Bytes& F32(float f)
    {
        DWORD v;
        std::memcpy(&v, &f, 4);
        return U32(v);
    }
    Bytes& Vec(float x, float y, float z) { return F32(x).F32(y).F32(z); }
    // Appends the pointer value itself, sizeof(const char*) bytes, not the characters. A member
    // read as a string then finds a pointer in place. The text must outlive every read of the
    // object, which is why the tests pass static arrays.
    Bytes& Pointer(const char* text)
    {
        const size_t at = m_b.size();
        m_b.resize(at + sizeof text);
        std::memcpy(m_b.data() + at, &text, sizeof text);
        return *this;
    }
    const std::vector<BYTE>& Data() const { return m_b; }

private:
    std::vector<BYTE> m_b;
};

class FakeData;

// A data reference like the ones the reader hands out. It holds one reference on its target for
// its whole life, and Resolve gives the caller one more.
class FakeReference final : public IDirectXFileDataReference
{
public:
    explicit FakeReference(IDirectXFileData* target) : m_target(target) { m_target->AddRef(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDirectXFileObject) ||
            IsEqualIID(riid, IID_IDirectXFileDataReference))
        {
            AddRef();
            *out = static_cast<IDirectXFileDataReference*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_ref; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The count is atomic. The last Release drops the held target reference before the
        // reference deletes itself.
        const ULONG n = --m_ref;
        if (n == 0)
        {
            m_target->Release();
            delete this;
        }
        return n;
    }
    HRESULT STDMETHODCALLTYPE GetName(LPSTR, LPDWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetId(LPGUID) override { return E_NOTIMPL; }
    // The caller owns the extra reference added here and must release it, just as with a reference
    // from the real reader.
    HRESULT STDMETHODCALLTYPE Resolve(LPDIRECTXFILEDATA* out) override
    {
        m_target->AddRef();
        *out = m_target;
        return S_OK;
    }

private:
    std::atomic<ULONG> m_ref{1};
    IDirectXFileData* m_target;
};

// A data object with a fixed type GUID, one byte block and an ordered list of children. A loader
// walks it as it would a parsed .x object. The object owns one reference on each child and drops
// them all when its own count reaches zero.
class FakeData final : public IDirectXFileData
{
public:
    FakeData(const GUID& type, const Bytes& data) : m_type(type), m_data(data.Data()) {}

    // Takes over the caller's reference.
    FakeData* Add(IDirectXFileObject* child)
    {
        // No AddRef: the reference the caller got from Object or new is stored as it stands, and
        // Release gives it back.
        m_children.push_back(child);
        return this;
    }
    // Wraps target in a new reference, which adds its own hold on target. The caller keeps its own
    // reference and releases it separately.
    FakeData* AddReference(IDirectXFileData* target) { return Add(new FakeReference(target)); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDirectXFileObject) ||
            IsEqualIID(riid, IID_IDirectXFileData))
        {
            AddRef();
            *out = static_cast<IDirectXFileData*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_ref; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG n = --m_ref;
        if (n == 0)
        {
            for (IDirectXFileObject* child : m_children)
                child->Release();
            delete this;
        }
        return n;
    }
    HRESULT STDMETHODCALLTYPE GetName(LPSTR, LPDWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetId(LPGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetData(LPCSTR member, DWORD* size, void** data) override
    {
        // Only the whole block can be read. A named member is refused with DXFILEERR_BADVALUE. A
        // null name returns the full block, which stays owned by the object and lives as long as
        // it does.
        if (member)
            return DXFILEERR_BADVALUE;
        *size = static_cast<DWORD>(m_data.size());
        *data = m_data.data();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetType(const GUID** type) override
    {
        *type = &m_type;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetNextObject(LPDIRECTXFILEOBJECT* child) override
    {
        // The cursor never rewinds, so each child is handed out once per object, in Add order.
        // After the last one every call returns DXFILEERR_NOMOREOBJECTS. A given child comes with
        // an added reference that the caller must release.
        if (m_next >= m_children.size())
            return DXFILEERR_NOMOREOBJECTS;
        *child = m_children[m_next++];
        (*child)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddDataObject(LPDIRECTXFILEDATA) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddDataReference(LPCSTR, const GUID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddBinaryObject(LPCSTR, const GUID*, LPCSTR, LPVOID, DWORD) override
    {
        return E_NOTIMPL;
    }

private:
    // Starts at 1 for the creator. That reference is passed on by Add or Load, or released by the
    // test.
    std::atomic<ULONG> m_ref{1};
    GUID m_type;
    std::vector<BYTE> m_data;
    std::vector<IDirectXFileObject*> m_children;
    size_t m_next = 0;
};

FakeData* Object(const GUID& type, const Bytes& data)
{
    // The caller owns the one reference of the returned object. Handing it to Add or Load passes
    // that reference on.
    return new FakeData(type, data);
}

// A bare position, written by MeshBytes as three consecutive floats.
struct P
{
    float x, y, z;
};

// Lays out a Mesh object's data: the vertex count, the positions, the face count, then for each
// face its corner count and vertex indices. For example, one triangle over three points takes 4 +
// 36 + 4 + 4 + 12 = 60 bytes.
Bytes MeshBytes(const std::vector<P>& positions, const std::vector<std::vector<DWORD>>& faces)
{
    Bytes b;
    b.U32(static_cast<DWORD>(positions.size()));
    for (const P& p : positions)
        b.Vec(p.x, p.y, p.z);
    b.U32(static_cast<DWORD>(faces.size()));
    for (const auto& face : faces)
    {
        b.U32(static_cast<DWORD>(face.size()));
        for (DWORD i : face)
            b.U32(i);
    }
    return b;
}

Bytes MaterialBytes(float r, float g, float b, float a = 1.f, float power = 0.f)
{
    // Seventeen floats in member order: face colour r, g, b, a, then power, specular (0.1, 0.2,
    // 0.3) and emissive (0, 0, 0.5). The fixed, distinct specular and emissive values let tests
    // check that each member lands in its own field.
    return Bytes().F32(r).F32(g).F32(b).F32(a).F32(power).Vec(0.1f, 0.2f, 0.3f).Vec(0.f, 0.f, 0.5f);
}

Bytes MaterialListBytes(DWORD materials, const std::vector<DWORD>& faceIndexes)
{
    // Writes the material count, then the number of face indices, then one material index per
    // face. The list may name fewer faces than the mesh has, and tests below check how such a list
    // is read.
    Bytes b;
    b.U32(materials).U32(static_cast<DWORD>(faceIndexes.size()));
    for (DWORD i : faceIndexes)
        b.U32(i);
    return b;
}

// A cube from -1 to 1: corners 0-3 at z = -1 and 4-7 at z = 1, faces clockwise seen from outside, the front
// (z = -1) first.
const std::vector<P> kCubeCorners = {{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1},
                                     {-1, -1, 1},  {-1, 1, 1},  {1, 1, 1},  {1, -1, 1}};
// On load each quad is fanned from its first corner into two triangles, so quad q becomes faces 2q
// and 2q + 1. The front quad gives faces 0 and 1, the back quad faces 2 and 3.
const std::vector<std::vector<DWORD>> kCubeFaces = {{0, 1, 2, 3}, {7, 6, 5, 4}, {4, 5, 1, 0},
                                                    {3, 2, 6, 7}, {1, 5, 6, 2}, {4, 0, 3, 7}};

D3DXVECTOR3 Vec3(float x, float y, float z)
{
    return D3DXVECTOR3(x, y, z);
}

// The value an adjacency entry holds for an edge that no other face shares.
constexpr DWORD kNoFace = 0xFFFFFFFF;

ULONG CountOf(IUnknown* object)
{
    // Reads a reference count without changing it. AddRef raises the count by one, and Release
    // returns the count after dropping it again, which equals the count before the call.
    object->AddRef();
    return object->Release();
}

// ---------------------------------------------------------------------------------------------------------

class MeshTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // The device is made at the frame size the pixel probes use. The ASSERT ends the test
        // before any test body runs without a device.
        m_device = MakeDevice(kWidth, kHeight, true);
        ASSERT_NE(m_device, nullptr);
    }

    // Loads the object (and releases it); the materials buffer and its count come back through the members.
    HRESULT Load(FakeData* object, ID3DXMesh** mesh, DWORD options = D3DXMESH_MANAGED, bool onDevice = true)
    {
        // Freeing the buffers of an earlier load first avoids leaking them. It also lets the
        // refusal cases check that a failed load leaves both members null.
        ReleaseBuffers();
        // With onDevice false, a null device goes to the loader; only system-memory options are
        // expected to be accepted that way.
        const HRESULT hr = D3DXLoadMeshFromXof(object, options, onDevice ? m_device : nullptr, &m_adjacency,
                                               &m_materials, &m_materialCount, mesh);
        // A count of zero after the caller's own Release shows the loader kept no reference to the
        // object, on success and on failure alike.
        EXPECT_EQ(object->Release(), 0u);
        return hr;
    }

    void ReleaseBuffers()
    {
        if (m_adjacency)
            m_adjacency->Release();
        if (m_materials)
            m_materials->Release();
        // Nulling both members keeps TearDown from releasing again what a test's last Load already
        // freed.
        m_adjacency = m_materials = nullptr;
    }

    void TearDown() override
    {
        ReleaseBuffers();
        DeviceTest::TearDown();
    }

    const D3DXMATERIAL& MaterialAt(DWORD i) const
    {
        // The buffer holds m_materialCount D3DXMATERIAL records, followed by the texture-name
        // strings their pointers aim into. Callers keep i below m_materialCount.
        return static_cast<const D3DXMATERIAL*>(m_materials->GetBufferPointer())[i];
    }

    std::vector<DWORD> Indices(ID3DXMesh* mesh)
    {
        // Three indices per face. 16-bit indices are widened to DWORD, so meshes of either index
        // size compare alike.
        std::vector<DWORD> out(mesh->GetNumFaces() * 3);
        BYTE* data = nullptr;
        EXPECT_EQ(mesh->LockIndexBuffer(D3DLOCK_READONLY, &data), D3D_OK);
        // The index size is taken from the mesh options, not from the buffer description.
        const bool index32 = mesh->GetOptions() & D3DXMESH_32BIT;
        for (size_t i = 0; i < out.size(); ++i)
        {
            if (index32)
                std::memcpy(&out[i], data + 4 * i, 4);
            else
            {
                WORD w;
                std::memcpy(&w, data + 2 * i, 2);
                out[i] = w;
            }
        }
        mesh->UnlockIndexBuffer();
        return out;
    }

    std::vector<DWORD> Attributes(ID3DXMesh* mesh)
    {
        DWORD* data = nullptr;
        EXPECT_EQ(mesh->LockAttributeBuffer(D3DLOCK_READONLY, &data), D3D_OK);
        // One attribute id per face, copied out before the unlock.
        std::vector<DWORD> out(data, data + mesh->GetNumFaces());
        mesh->UnlockAttributeBuffer();
        return out;
    }

    std::vector<D3DXATTRIBUTERANGE> Table(ID3DXMesh* mesh)
    {
        DWORD count = 0;
        // The first call, with a null table, gets only the count; the second fills the table. A
        // mesh that has no table yet returns zero entries, giving an empty vector.
        EXPECT_EQ(mesh->GetAttributeTable(nullptr, &count), D3D_OK);
        std::vector<D3DXATTRIBUTERANGE> table(count);
        EXPECT_EQ(mesh->GetAttributeTable(table.data(), &count), D3D_OK);
        return table;
    }

    // Vertex i as floats.
    std::vector<float> Vertex(ID3DXMesh* mesh, DWORD i)
    {
        // The stride comes from the FVF. A kNormalFvf vertex of 24 bytes gives six floats.
        // Non-float members, such as a DWORD colour, are copied as raw bits, and callers copy them
        // back out with memcpy.
        const UINT stride = D3DXGetFVFVertexSize(mesh->GetFVF());
        std::vector<float> out(stride / 4);
        BYTE* data = nullptr;
        EXPECT_EQ(mesh->LockVertexBuffer(D3DLOCK_READONLY, &data), D3D_OK);
        std::memcpy(out.data(), data + i * stride, stride);
        mesh->UnlockVertexBuffer();
        return out;
    }

    // Filled by the last Load and owned here until ReleaseBuffers.
    ID3DXBuffer* m_adjacency = nullptr;
    ID3DXBuffer* m_materials = nullptr;
    // Set by the loader, and zero when the object had no material list.
    DWORD m_materialCount = 0;
};

// ---------------------------------------------------------------------------------------------------------
// Buffers, sizes, empty meshes

TEST_F(MeshTest, BufferAndVertexSizes)
{
    ID3DXBuffer* buffer = nullptr;
    // A new buffer of 12 bytes comes back zero-filled with one reference, as the count checks that
    // follow show.
    ASSERT_EQ(D3DXCreateBuffer(12, &buffer), D3D_OK);
    EXPECT_EQ(buffer->GetBufferSize(), 12u);
    const BYTE* bytes = static_cast<const BYTE*>(buffer->GetBufferPointer());
    ASSERT_NE(bytes, nullptr);
    EXPECT_TRUE(std::all_of(bytes, bytes + 12, [](BYTE b) { return b == 0; }));
    EXPECT_EQ(buffer->AddRef(), 2u);
    EXPECT_EQ(buffer->Release(), 1u);
    EXPECT_EQ(buffer->Release(), 0u);

    struct Case
    {
        DWORD fvf;
        UINT size;
    };
    // Worked sizes: XYZ is 12 bytes. Adding a normal and one 2D texture coordinate gives 12 + 12 +
    // 8 = 32. XYZB2 with a diffuse colour gives 12 + 8 + 4 = 24. Two sets, set 0 one float wide
    // and set 1 three floats wide, give 12 + 4 + 12 = 28.
    for (const Case& c :
         {Case{D3DFVF_XYZ, 12}, Case{D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, 32}, Case{kTLFvf, 32},
          Case{D3DFVF_XYZB2 | D3DFVF_DIFFUSE, 24},
          Case{D3DFVF_XYZ | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE3(1) | D3DFVF_TEXCOORDSIZE1(0), 28}})
        EXPECT_EQ(D3DXGetFVFVertexSize(c.fvf), c.size) << std::hex << c.fvf;
}

TEST_F(MeshTest, CreateMeshHoldsDeviceAndBuffers)
{
    // The baseline for showing that the mesh holds the device and lets it go again.
    const ULONG deviceCount = CountOf(m_device);
    ID3DXMesh* mesh = nullptr;
    ASSERT_EQ(D3DXCreateMeshFVF(4, 6, D3DXMESH_MANAGED, kNormalFvf, m_device, &mesh), D3D_OK);
    EXPECT_EQ(mesh->GetNumFaces(), 4u);
    EXPECT_EQ(mesh->GetNumVertices(), 6u);
    EXPECT_EQ(mesh->GetFVF(), kNormalFvf);
    EXPECT_EQ(mesh->GetOptions(), static_cast<DWORD>(D3DXMESH_MANAGED));
    EXPECT_GT(CountOf(m_device), deviceCount);

    IDirect3DVertexBuffer8* vb = nullptr;
    // GetVertexBuffer and GetIndexBuffer each add a reference that the test keeps beyond the
    // mesh's own release.
    ASSERT_EQ(mesh->GetVertexBuffer(&vb), D3D_OK);
    D3DVERTEXBUFFER_DESC vdesc{};
    vb->GetDesc(&vdesc);
    // 6 vertices of 24 bytes for kNormalFvf.
    EXPECT_EQ(vdesc.Size, 6u * 24u);
    EXPECT_EQ(vdesc.Pool, D3DPOOL_MANAGED);
    IDirect3DIndexBuffer8* ib = nullptr;
    ASSERT_EQ(mesh->GetIndexBuffer(&ib), D3D_OK);
    D3DINDEXBUFFER_DESC idesc{};
    ib->GetDesc(&idesc);
    // 4 faces times 3 indices times 2 bytes. The indices are 16-bit because D3DXMESH_32BIT was not
    // asked for.
    EXPECT_EQ(idesc.Size, 4u * 3u * 2u);
    EXPECT_EQ(idesc.Format, D3DFMT_INDEX16);
    IDirect3DDevice8* device = nullptr;
    ASSERT_EQ(mesh->GetDevice(&device), D3D_OK);
    EXPECT_EQ(device, m_device);
    device->Release();

    // A new mesh has every attribute id zero and no attribute table until it is sorted.
    EXPECT_EQ(Attributes(mesh), std::vector<DWORD>(4, 0));
    EXPECT_TRUE(Table(mesh).empty());
    ID3DXMesh* same = nullptr;
    ASSERT_EQ(mesh->QueryInterface(IID_ID3DXMesh, reinterpret_cast<void**>(&same)), S_OK);
    EXPECT_EQ(same, mesh);
    // QueryInterface added one reference, so releasing it leaves the mesh's original one.
    EXPECT_EQ(same->Release(), 1u);
    EXPECT_EQ(mesh->Release(), 0u);
    // The buffers given out outlive the mesh and still hold the device.
    EXPECT_EQ(vb->Release(), 0u);
    EXPECT_EQ(ib->Release(), 0u);
    // Back at the baseline: neither the mesh nor its buffers still hold the device.
    EXPECT_EQ(CountOf(m_device), deviceCount);

    // 70000 vertices are more than 16-bit indices can name, so 32-bit indices are asked for, here
    // in system memory.
    ASSERT_EQ(D3DXCreateMeshFVF(1, 70000, D3DXMESH_32BIT | D3DXMESH_SYSTEMMEM, D3DFVF_XYZ, m_device, &mesh),
              D3D_OK);
    ASSERT_EQ(mesh->GetIndexBuffer(&ib), D3D_OK);
    ib->GetDesc(&idesc);
    EXPECT_EQ(idesc.Format, D3DFMT_INDEX32);
    EXPECT_EQ(idesc.Pool, D3DPOOL_SYSTEMMEM);
    ib->Release();
    EXPECT_EQ(mesh->Release(), 0u);
}

TEST_F(MeshTest, CreateMeshRefusals)
{
    struct Case
    {
        const char* what;
        DWORD faces, vertices, options, fvf;
    };
    // Each case is expected to fail. With 65536 vertices, the top index 65535 still fits in 16
    // bits, yet the case is refused. 0x20000000 faces times 12 index bytes is 6 GiB, a size that
    // also wraps past 32 bits.
    const Case cases[] = {
        {"no faces", 0, 3, D3DXMESH_MANAGED, D3DFVF_XYZ},
        {"no vertices", 1, 0, D3DXMESH_MANAGED, D3DFVF_XYZ},
        {"16-bit indices for 65536 vertices", 1, 65536, D3DXMESH_MANAGED, D3DFVF_XYZ},
        {"points", 1, 3, D3DXMESH_MANAGED | D3DXMESH_POINTS, D3DFVF_XYZ},
        {"npatches", 1, 3, D3DXMESH_NPATCHES, D3DFVF_XYZ},
        {"managed and system memory", 1, 3, D3DXMESH_VB_MANAGED | D3DXMESH_VB_SYSTEMMEM, D3DFVF_XYZ},
        {"no position", 1, 3, D3DXMESH_MANAGED, D3DFVF_NORMAL},
        {"blend weights", 1, 3, D3DXMESH_MANAGED, D3DFVF_XYZB1},
        {"index bytes beyond 2 GiB", 0x20000000, 3, D3DXMESH_MANAGED | D3DXMESH_32BIT, D3DFVF_XYZ},
    };
    for (const Case& c : cases)
    {
        // A non-null sentinel shows that failure writes null to the out pointer and does not
        // merely leave it alone.
        ID3DXMesh* mesh = reinterpret_cast<ID3DXMesh*>(1);
        EXPECT_TRUE(FAILED(D3DXCreateMeshFVF(c.faces, c.vertices, c.options, c.fvf, m_device, &mesh)))
            << c.what;
        EXPECT_EQ(mesh, nullptr) << c.what;
    }
    ID3DXMesh* mesh = nullptr;
    EXPECT_EQ(D3DXCreateMeshFVF(1, 3, D3DXMESH_MANAGED, D3DFVF_XYZ, nullptr, &mesh), D3DERR_INVALIDCALL);
}

TEST_F(MeshTest, WithoutADeviceASystemMemoryMeshKeepsItsDataButCannotDraw)
{
    ID3DXMesh* mesh = reinterpret_cast<ID3DXMesh*>(1);
    // Without a device, a managed mesh, a mesh with only its vertex buffer in system memory, and a
    // default-pool mesh are each refused.
    for (DWORD options : {DWORD(D3DXMESH_MANAGED), DWORD(D3DXMESH_VB_SYSTEMMEM), DWORD(0)})
    {
        EXPECT_EQ(D3DXCreateMeshFVF(2, 4, options, kNormalFvf, nullptr, &mesh), D3DERR_INVALIDCALL)
            << options;
        EXPECT_EQ(mesh, nullptr);
    }
    // Even in system memory, 65536 vertices with 16-bit indices are refused.
    EXPECT_EQ(D3DXCreateMeshFVF(2, 65536, D3DXMESH_SYSTEMMEM, D3DFVF_XYZ, nullptr, &mesh),
              D3DERR_INVALIDCALL);
    // Only a mesh whose buffers are all in system memory can be made without a device.
    ASSERT_EQ(D3DXCreateMeshFVF(2, 4, D3DXMESH_SYSTEMMEM, kNormalFvf, nullptr, &mesh), D3D_OK);
    EXPECT_EQ(mesh->GetNumFaces(), 2u);
    EXPECT_EQ(mesh->GetNumVertices(), 4u);
    EXPECT_EQ(mesh->GetOptions(), static_cast<DWORD>(D3DXMESH_SYSTEMMEM));

    // Nothing of a device to hand out, and nothing to draw with.
    IDirect3DDevice8* device = reinterpret_cast<IDirect3DDevice8*>(1);
    EXPECT_EQ(mesh->GetDevice(&device), D3DERR_INVALIDCALL);
    EXPECT_EQ(device, nullptr);
    IDirect3DVertexBuffer8* vb = reinterpret_cast<IDirect3DVertexBuffer8*>(1);
    EXPECT_EQ(mesh->GetVertexBuffer(&vb), D3DERR_INVALIDCALL);
    EXPECT_EQ(vb, nullptr);
    IDirect3DIndexBuffer8* ib = reinterpret_cast<IDirect3DIndexBuffer8*>(1);
    EXPECT_EQ(mesh->GetIndexBuffer(&ib), D3DERR_INVALIDCALL);
    EXPECT_EQ(ib, nullptr);
    EXPECT_EQ(mesh->DrawSubset(0), D3DERR_INVALIDCALL);

    // Zeroed memory that keeps what is written through a lock; unlocks pair with locks.
    EXPECT_EQ(Vertex(mesh, 3), std::vector<float>(6, 0.f));
    // Two faces give six indices, all zero.
    EXPECT_EQ(Indices(mesh), std::vector<DWORD>(6, 0));
    // An unlock with no matching lock is refused.
    EXPECT_EQ(mesh->UnlockVertexBuffer(), D3DERR_INVALIDCALL);
    EXPECT_EQ(mesh->UnlockIndexBuffer(), D3DERR_INVALIDCALL);
    const NormalVertex square[] = {
        {0, 0, 0, 0, 0, -1}, {0, 1, 0, 0, 0, -1}, {1, 1, 0, 0, 0, -1}, {1, 0, 0, 0, 0, -1}};
    const WORD indices[] = {0, 1, 2, 0, 2, 3};
    BYTE* data = nullptr;
    ASSERT_EQ(mesh->LockVertexBuffer(0, &data), D3D_OK);
    // Four corners of a unit square in z = 0, all facing -z, fanned as (0, 1, 2) and (0, 2, 3).
    std::memcpy(data, square, sizeof square);
    EXPECT_EQ(mesh->UnlockVertexBuffer(), D3D_OK);
    ASSERT_EQ(mesh->LockIndexBuffer(0, &data), D3D_OK);
    std::memcpy(data, indices, sizeof indices);
    EXPECT_EQ(mesh->UnlockIndexBuffer(), D3D_OK);
    EXPECT_EQ(Vertex(mesh, 2), (std::vector<float>{1, 1, 0, 0, 0, -1}));
    EXPECT_EQ(Indices(mesh), (std::vector<DWORD>{0, 1, 2, 0, 2, 3}));

    // Adjacency, sorting and hit tests read the memory.
    std::vector<DWORD> adjacency(6);
    // The faces share only edge 0-2. That edge is edge 2 (2-0) of face 0 and edge 0 (0-2) of face
    // 1, so only those two entries name a neighbour.
    ASSERT_EQ(mesh->GenerateAdjacency(0.f, adjacency.data()), D3D_OK);
    EXPECT_EQ(adjacency, (std::vector<DWORD>{kNoFace, kNoFace, 1, 0, kNoFace, kNoFace}));
    DWORD* ids = nullptr;
    ASSERT_EQ(mesh->LockAttributeBuffer(0, &ids), D3D_OK);
    // Giving face 0 id 1 makes the sort move face 1, which has id 0, ahead of it.
    ids[0] = 1;
    mesh->UnlockAttributeBuffer();
    ASSERT_EQ(mesh->OptimizeInplace(D3DXMESHOPT_ATTRSORT, nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // The two faces swap places: (0, 2, 3) first, then (0, 1, 2).
    EXPECT_EQ(Indices(mesh), (std::vector<DWORD>{0, 2, 3, 0, 1, 2}));
    ASSERT_EQ(Table(mesh).size(), 2u);
    // The point (0.25, 0.75) lies where y > x, inside triangle (0, 1, 2), which the sort moved to
    // face 1. The direction has length 1, so dist is the 3 units from z = -3 to z = 0.
    const D3DXVECTOR3 pos = Vec3(0.25f, 0.75f, -3), dir = Vec3(0, 0, 1);
    BOOL hit = FALSE;
    DWORD face = 99;
    float dist = 0;
    ASSERT_EQ(D3DXIntersect(mesh, &pos, &dir, &hit, &face, nullptr, nullptr, &dist, nullptr, nullptr),
              D3D_OK);
    EXPECT_TRUE(hit);
    EXPECT_EQ(face, 1u) << "the face of id 1, sorted behind the other";
    EXPECT_NEAR(dist, 3.f, 1e-6f);
    EXPECT_EQ(mesh->Release(), 0u);
}

// ---------------------------------------------------------------------------------------------------------
// Loading

TEST_F(MeshTest, CubeWithMaterialsSortsByAttribute)
{
    // Six quads with materials 2, 0, 1, 0, 2, 1; the second material is a reference to a shared object.
    FakeData* shared = Object(TID_D3DRMMaterial, MaterialBytes(0.f, 1.f, 0.f, 0.5f, 8.f));
    // Static, because Bytes::Pointer stores only the address and the loader reads the text later.
    static const char kName[] = "skin.dds";
    FakeData* list = Object(TID_D3DRMMeshMaterialList, MaterialListBytes(3, {2, 0, 1, 0, 2, 1}))
                         ->Add(Object(TID_D3DRMMaterial, MaterialBytes(1.f, 0.f, 0.f)))
                         ->AddReference(shared)
                         ->Add(Object(TID_D3DRMMaterial, MaterialBytes(0.f, 0.f, 1.f))
                                   ->Add(Object(TID_D3DRMTextureFilename, Bytes().Pointer(kName))));
    // The list's reference keeps the shared material alive; this drops the test's own reference.
    shared->Release();
    ID3DXMesh* mesh = nullptr;
    // Load consumes the mesh object, which owns the list and through it the materials.
    ASSERT_EQ(Load(Object(TID_D3DRMMesh, MeshBytes(kCubeCorners, kCubeFaces))->Add(list), &mesh), D3D_OK);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetNumFaces(), 12u);
    EXPECT_EQ(mesh->GetNumVertices(), 8u);
    EXPECT_EQ(mesh->GetFVF(), static_cast<DWORD>(D3DFVF_XYZ));
    EXPECT_EQ(mesh->GetOptions(), static_cast<DWORD>(D3DXMESH_MANAGED));
    // Each quad's material applies to both of its triangles, so the list {2, 0, 1, 0, 2, 1}
    // appears with each entry doubled.
    EXPECT_EQ(Attributes(mesh), (std::vector<DWORD>{2, 2, 0, 0, 1, 1, 0, 0, 2, 2, 1, 1}));
    // Fans: (0, 1, 2), (0, 2, 3) for the first quad.
    const std::vector<DWORD> loaded = Indices(mesh);
    EXPECT_EQ(std::vector<DWORD>(loaded.begin(), loaded.begin() + 6), (std::vector<DWORD>{0, 1, 2, 0, 2, 3}));

    ASSERT_EQ(m_materialCount, 3u);
    ASSERT_NE(m_materials, nullptr);
    // Three records, plus the one texture name with its terminating nul, stored after the records.
    EXPECT_EQ(m_materials->GetBufferSize(), 3 * sizeof(D3DXMATERIAL) + sizeof kName);
    const D3DMATERIAL8& red = MaterialAt(0).MatD3D;
    EXPECT_FLOAT_EQ(red.Diffuse.r, 1.f);
    EXPECT_FLOAT_EQ(red.Diffuse.a, 1.f);
    // The specular and emissive values are the fixed ones MaterialBytes writes, so they show that
    // the fields are mapped in order.
    EXPECT_FLOAT_EQ(red.Specular.b, 0.3f);
    EXPECT_FLOAT_EQ(red.Emissive.b, 0.5f);
    EXPECT_EQ(MaterialAt(0).pTextureFilename, nullptr);
    EXPECT_FLOAT_EQ(MaterialAt(1).MatD3D.Diffuse.g, 1.f);
    EXPECT_FLOAT_EQ(MaterialAt(1).MatD3D.Diffuse.a, 0.5f);
    EXPECT_FLOAT_EQ(MaterialAt(1).MatD3D.Power, 8.f);
    ASSERT_NE(MaterialAt(2).pTextureFilename, nullptr);
    EXPECT_STREQ(MaterialAt(2).pTextureFilename, kName);

    // A closed cube: every triangle has three neighbours, and neighbourhood is mutual.
    ASSERT_NE(m_adjacency, nullptr);
    // Three DWORDs per face, one for each edge in corner order.
    ASSERT_EQ(m_adjacency->GetBufferSize(), 12u * 3u * 4u);
    const DWORD* adjacency = static_cast<const DWORD*>(m_adjacency->GetBufferPointer());
    for (DWORD f = 0; f < 12; ++f)
        for (int e = 0; e < 3; ++e)
        {
            const DWORD n = adjacency[3 * f + e];
            ASSERT_LT(n, 12u) << "face " << f << " edge " << e;
            // Each neighbour names f back exactly once, so no edge is paired twice.
            EXPECT_TRUE(std::count(adjacency + 3 * n, adjacency + 3 * n + 3, f) == 1) << f << " and " << n;
        }
    EXPECT_EQ(adjacency[0 * 3 + 2], 1u); // the diagonal of the first quad

    std::vector<DWORD> faceRemap(12);
    std::vector<DWORD> adjacencyOut(36);
    ID3DXBuffer* vertexRemap = nullptr;
    // The loaded adjacency goes in. The outputs are sized by face: 12 face remap entries and 36
    // adjacency entries.
    ASSERT_EQ(mesh->OptimizeInplace(D3DXMESHOPT_ATTRSORT, adjacency, adjacencyOut.data(), faceRemap.data(),
                                    &vertexRemap),
              D3D_OK);
    EXPECT_EQ(Attributes(mesh), (std::vector<DWORD>{0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2}));
    // faceRemap[n] is the old index of the face now at n. Attribute 0 belonged to quads 1 and 3,
    // that is faces 2, 3, 6 and 7, which keep their old order.
    EXPECT_EQ(faceRemap, (std::vector<DWORD>{2, 3, 6, 7, 4, 5, 10, 11, 0, 1, 8, 9})); // stable
    const std::vector<DWORD> sorted = Indices(mesh);
    // Each sorted face keeps the three indices of the face it came from.
    for (DWORD n = 0; n < 12; ++n)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(sorted[3 * n + k], loaded[3 * faceRemap[n] + k]);
    // The neighbours follow their faces to their new places.
    for (DWORD n = 0; n < 12; ++n)
        for (int e = 0; e < 3; ++e)
            EXPECT_EQ(faceRemap[adjacencyOut[3 * n + e]], adjacency[3 * faceRemap[n] + e]);
    ASSERT_NE(vertexRemap, nullptr);
    ASSERT_EQ(vertexRemap->GetBufferSize(), 8u * 4u);
    const DWORD* vr = static_cast<const DWORD*>(vertexRemap->GetBufferPointer());
    // An attribute sort alone moves faces, not vertices, so the vertex remap is the identity.
    for (DWORD v = 0; v < 8; ++v)
        EXPECT_EQ(vr[v], v);
    vertexRemap->Release();

    const std::vector<D3DXATTRIBUTERANGE> table = Table(mesh);
    ASSERT_EQ(table.size(), 3u);
    for (DWORD a = 0; a < 3; ++a)
    {
        EXPECT_EQ(table[a].AttribId, a);
        // Four faces per material, so subset a begins at face 4a.
        EXPECT_EQ(table[a].FaceStart, 4 * a);
        EXPECT_EQ(table[a].FaceCount, 4u);
        DWORD lo = 99, hi = 0;
        // Sorted positions 12a to 12a + 11 hold the indices of subset a. The range from the lowest
        // to the highest index used must match the table's vertex span.
        for (DWORD i = 12 * a; i < 12 * a + 12; ++i)
            lo = std::min(lo, sorted[i]), hi = std::max(hi, sorted[i]);
        EXPECT_EQ(table[a].VertexStart, lo);
        EXPECT_EQ(table[a].VertexCount, hi - lo + 1);
    }
    // Writing the ids makes the table stale; it is dropped.
    DWORD* ids = nullptr;
    // A writable lock counts as a write even with nothing written.
    ASSERT_EQ(mesh->LockAttributeBuffer(0, &ids), D3D_OK);
    mesh->UnlockAttributeBuffer();
    EXPECT_TRUE(Table(mesh).empty());
    // With the table gone, a vertex-cache optimization is expected to be refused.
    EXPECT_EQ(mesh->OptimizeInplace(D3DXMESHOPT_VERTEXCACHE, nullptr, nullptr, nullptr, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(mesh->Release(), 0u);
}

TEST_F(MeshTest, CompactDropsUnusedVertices)
{
    // Vertex 1 and 4 are used by no face.
    const std::vector<P> points = {{0, 0, 0}, {9, 9, 9}, {1, 0, 0}, {0, 1, 0}, {8, 8, 8}, {1, 1, 0}};
    ID3DXMesh* mesh = nullptr;
    // Without a material list, no materials buffer comes back and the count stays zero.
    ASSERT_EQ(Load(Object(TID_D3DRMMesh, MeshBytes(points, {{0, 3, 2}, {3, 5, 2}})), &mesh), D3D_OK);
    EXPECT_EQ(m_materialCount, 0u);
    EXPECT_EQ(m_materials, nullptr);
    ID3DXBuffer* remap = nullptr;
    ASSERT_EQ(
        mesh->OptimizeInplace(D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_COMPACT, nullptr, nullptr, nullptr, &remap),
        D3D_OK);
    EXPECT_EQ(mesh->GetNumVertices(), 4u);
    ASSERT_NE(remap, nullptr);
    // Four entries of four bytes, one per kept vertex.
    ASSERT_EQ(remap->GetBufferSize(), 16u);
    const DWORD* old = static_cast<const DWORD*>(remap->GetBufferPointer());
    // Each entry is the old index of the vertex now at that position: 1 and 4 are gone.
    EXPECT_EQ(std::vector<DWORD>(old, old + 4), (std::vector<DWORD>{0, 2, 3, 5}));
    remap->Release();
    // Old faces (0, 3, 2) and (3, 5, 2) renumbered through 0→0, 2→1, 3→2, 5→3.
    EXPECT_EQ(Indices(mesh), (std::vector<DWORD>{0, 2, 1, 2, 3, 1}));
    // New vertex 3 is old vertex 5. The format is XYZ only, so the vertex is three floats.
    EXPECT_EQ(Vertex(mesh, 3), (std::vector<float>{1.f, 1.f, 0.f}));
    EXPECT_EQ(mesh->Release(), 0u);
}

TEST_F(MeshTest, PolygonsBecomeFansAndShortMaterialListsRepeat)
{
    const std::vector<P> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0},    {0, 1, 0}, {2, 0, 0},
                                   {3, 0, 0}, {3, 1, 0}, {2.5f, 2, 0}, {2, 1, 0}};
    // A triangle, a quad and a pentagon; the list names two faces, so the pentagon repeats material 1.
    FakeData* list = Object(TID_D3DRMMeshMaterialList, MaterialListBytes(2, {0, 1}))
                         ->Add(Object(TID_D3DRMMaterial, MaterialBytes(1, 1, 1)))
                         ->Add(Object(TID_D3DRMMaterial, MaterialBytes(0, 0, 0)));
    ID3DXMesh* mesh = nullptr;
    ASSERT_EQ(
        Load(Object(TID_D3DRMMesh, MeshBytes(points, {{0, 1, 2}, {0, 2, 3, 1}, {4, 5, 6, 7, 8}}))->Add(list),
             &mesh),
        D3D_OK);
    // 1 + 2 + 3 triangles.
    EXPECT_EQ(mesh->GetNumFaces(), 6u);
    // Each polygon is fanned from its first corner: the quad (0, 2, 3, 1) gives (0, 2, 3) and (0,
    // 3, 1), and the pentagon gives three triangles from corner 4.
    EXPECT_EQ(Indices(mesh), (std::vector<DWORD>{0, 1, 2, 0, 2, 3, 0, 3, 1, 4, 5, 6, 4, 6, 7, 4, 7, 8}));
    // The list names two faces of three, so its last index, 1, carries on: the triangle gets 0,
    // and all five triangles of the quad and the pentagon get 1.
    EXPECT_EQ(Attributes(mesh), (std::vector<DWORD>{0, 1, 1, 1, 1, 1}));
    EXPECT_EQ(m_materialCount, 2u);
    EXPECT_EQ(mesh->Release(), 0u);
}

TEST_F(MeshTest, NormalsSplitVerticesWhereFacesDisagree)
{
    // Two triangles on the edge 1-2: face 0 uses normal 0 everywhere, face 1 normal 1 on its own corner 3 and
    // on corner 1, but normal 0 on corner 2 (shared smoothly).
    const std::vector<P> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    Bytes normals;
    // Two normals, facing -z and +y, then the face count followed by each face's normal indices.
    normals.U32(2).Vec(0, 0, -1).Vec(0, 1, 0);
    // Face 0 takes normal 0 on all three corners. Face 1 (1, 3, 2) takes normal 1, 1 and 0.
    normals.U32(2).U32(3).U32(0).U32(0).U32(0).U32(3).U32(1).U32(1).U32(0);
    Bytes coords;
    // One coordinate pair per vertex: v0 (0, 0), v1 (1, 0), v2 (0, 1), v3 (1, 1).
    coords.U32(4).F32(0).F32(0).F32(1).F32(0).F32(0).F32(1).F32(1).F32(1);
    Bytes colors;
    // Two entries, each a vertex index followed by r, g, b, a: vertex 3 gets (1, 0.5, 0, 1) and
    // vertex 0 gets (2, -1, 0, 0.25).
    colors.U32(2).U32(3).F32(1).F32(0.5f).F32(0).F32(1).U32(0).F32(2.f).F32(-1.f).F32(0).F32(0.25f);
    ID3DXMesh* mesh = nullptr;
    ASSERT_EQ(Load(Object(TID_D3DRMMesh, MeshBytes(points, {{0, 1, 2}, {1, 3, 2}}))
                       ->Add(Object(TID_D3DRMMeshNormals, normals))
                       ->Add(Object(TID_D3DRMMeshTextureCoords, coords))
                       ->Add(Object(TID_D3DRMMeshVertexColors, colors)),
                   &mesh),
              D3D_OK);
    // The format is built from the children present: normals, colours and coordinates each add
    // their member.
    EXPECT_EQ(mesh->GetFVF(), static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1));
    // Vertex 1 has two normals: one extra vertex.
    ASSERT_EQ(mesh->GetNumVertices(), 5u);
    // Face 1 meets vertex 1 with normal 1, so it uses the new vertex 4 in its place.
    EXPECT_EQ(Indices(mesh), (std::vector<DWORD>{0, 1, 2, 4, 3, 2}));
    auto colour = [](const std::vector<float>& v) {
        DWORD c;
        // The colour DWORD sits in float slot 6, after the position and the normal.
        std::memcpy(&c, &v[6], 4);
        return c;
    };
    const std::vector<float> v1 = Vertex(mesh, 1);
    const std::vector<float> v4 = Vertex(mesh, 4);
    // Vertex 1 keeps normal 0 for face 0; its copy, vertex 4, carries normal 1.
    EXPECT_EQ(std::vector<float>(v1.begin(), v1.begin() + 6), (std::vector<float>{1, 0, 0, 0, 0, -1}));
    EXPECT_EQ(std::vector<float>(v4.begin(), v4.begin() + 6), (std::vector<float>{1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(std::vector<float>(v4.begin() + 7, v4.end()),
              (std::vector<float>{1, 0}));           // its texture coordinates
    EXPECT_EQ(colour(v1), 0xFFFFFFFFu);              // no colour: white
    // Red 2 clamps to FF and green -1 to 00, and alpha 0.25 gives 0x40, packed as ARGB.
    EXPECT_EQ(colour(Vertex(mesh, 0)), 0x40FF0000u); // clamped channels
    // Vertex 3's (1, 0.5, 0, 1) packs to alpha FF, red FF, green 0x80, blue 00.
    EXPECT_EQ(colour(Vertex(mesh, 3)), 0xFFFF8000u);
    // The split vertex is still the same point: the two faces are neighbours.
    ASSERT_NE(m_adjacency, nullptr);
    const DWORD* adjacency = static_cast<const DWORD*>(m_adjacency->GetBufferPointer());
    EXPECT_EQ(adjacency[1], 1u); // edge 1-2 of face 0
    EXPECT_EQ(adjacency[5], 0u); // edge 2-1 of face 1
    EXPECT_EQ(adjacency[0], 0xFFFFFFFFu);
    EXPECT_EQ(mesh->Release(), 0u);
}

TEST_F(MeshTest, MalformedMeshesAreRefused)
{
    const std::vector<P> tri = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // A valid single triangle with one child, so that only the child is malformed.
    auto withChild = [&](const GUID& type, const Bytes& data) {
        return Object(TID_D3DRMMesh, MeshBytes(tri, {{0, 1, 2}}))->Add(Object(type, data));
    };
    // Writes count normals, all (0, 0, -1), then faces entries that each repeat the same list of
    // normal indices.
    auto normals = [](DWORD count, DWORD faces, std::vector<DWORD> face) {
        Bytes b;
        b.U32(count);
        for (DWORD i = 0; i < count; ++i)
            b.Vec(0, 0, -1);
        b.U32(faces);
        for (DWORD f = 0; f < faces; ++f)
        {
            b.U32(static_cast<DWORD>(face.size()));
            for (DWORD i : face)
                b.U32(i);
        }
        return b;
    };
    struct Case
    {
        const char* what;
        FakeData* object;
    };
    Bytes truncated = MeshBytes(tri, {{0, 1, 2}});
    // The data minus the last index word, so the third corner of the face is missing.
    std::vector<BYTE> cut(truncated.Data().begin(), truncated.Data().end() - 4);
    Bytes cutBytes;
    // Rebuilt word by word in little-endian order, since Bytes has no raw-byte append; the length
    // is a multiple of four.
    for (size_t i = 0; i + 4 <= cut.size(); i += 4)
        cutBytes.U32(DWORD(cut[i]) | DWORD(cut[i + 1]) << 8 | DWORD(cut[i + 2]) << 16 |
                     DWORD(cut[i + 3]) << 24);
    // Several counts are chosen so that their byte sizes wrap in 32 bits: 0x40000000 vertices
    // times 12 bytes is 0x300000000, which wraps to zero. 0x7FFFFFFF corners times 4 bytes and
    // 0x10000000 face indices times 4 bytes also overrun the data. Each other case breaks one
    // rule: an index past its table, a count past its data, or too few entries.
    const Case cases[] = {
        {"not a mesh", Object(TID_D3DRMFrame, MeshBytes(tri, {{0, 1, 2}}))},
        {"no data", Object(TID_D3DRMMesh, Bytes())},
        {"vertex count larger than the data", Object(TID_D3DRMMesh, Bytes().U32(0x40000000).Vec(0, 0, 0))},
        {"face count larger than the data",
         Object(TID_D3DRMMesh, Bytes().U32(1).Vec(0, 0, 0).U32(0xFFFFFFFF))},
        {"face data cut short", Object(TID_D3DRMMesh, cutBytes)},
        {"corner count larger than the data", Object(TID_D3DRMMesh, Bytes()
                                                                        .U32(3)
                                                                        .Vec(0, 0, 0)
                                                                        .Vec(1, 0, 0)
                                                                        .Vec(0, 1, 0)
                                                                        .U32(1)
                                                                        .U32(0x7FFFFFFF)
                                                                        .U32(0)
                                                                        .U32(1)
                                                                        .U32(2))},
        {"vertex index out of range", Object(TID_D3DRMMesh, MeshBytes(tri, {{0, 1, 3}}))},
        {"face of two corners", Object(TID_D3DRMMesh, MeshBytes(tri, {{0, 1}}))},
        {"no faces", Object(TID_D3DRMMesh, MeshBytes(tri, {}))},
        {"material index out of range", withChild(TID_D3DRMMeshMaterialList, MaterialListBytes(1, {1}))},
        {"face index count larger than the data",
         withChild(TID_D3DRMMeshMaterialList, Bytes().U32(1).U32(0x10000000).U32(0))},
        {"fewer materials than counted",
         Object(TID_D3DRMMesh, MeshBytes(tri, {{0, 1, 2}}))
             ->Add(Object(TID_D3DRMMeshMaterialList, MaterialListBytes(2, {1}))
                       ->Add(Object(TID_D3DRMMaterial, MaterialBytes(1, 0, 0))))},
        {"material cut short", Object(TID_D3DRMMesh, MeshBytes(tri, {{0, 1, 2}}))
                                   ->Add(Object(TID_D3DRMMeshMaterialList, MaterialListBytes(1, {0}))
                                             ->Add(Object(TID_D3DRMMaterial, Bytes().F32(1).F32(1).F32(1))))},
        {"normal count larger than the data",
         withChild(TID_D3DRMMeshNormals, Bytes().U32(1000).Vec(0, 0, 1))},
        {"normal index out of range", withChild(TID_D3DRMMeshNormals, normals(1, 1, {0, 0, 1}))},
        {"normal faces fewer than faces", withChild(TID_D3DRMMeshNormals, normals(1, 0, {}))},
        {"normal face of another size", withChild(TID_D3DRMMeshNormals, normals(1, 1, {0, 0, 0, 0}))},
        {"fewer texture coordinates than vertices",
         withChild(TID_D3DRMMeshTextureCoords, Bytes().U32(2).F32(0).F32(0).F32(1).F32(1))},
        {"texture coordinate count larger than the data",
         withChild(TID_D3DRMMeshTextureCoords, Bytes().U32(3).F32(0).F32(0))},
        {"colour index out of range",
         withChild(TID_D3DRMMeshVertexColors, Bytes().U32(1).U32(3).F32(1).F32(1).F32(1).F32(1))},
        {"colour count larger than the data", withChild(TID_D3DRMMeshVertexColors, Bytes().U32(2).U32(0))},
    };
    // The baseline for showing that no failed load leaves a reference on the device.
    const ULONG deviceCount = CountOf(m_device);
    for (const Case& c : cases)
    {
        // A non-null sentinel shows that a failed load writes null.
        ID3DXMesh* mesh = reinterpret_cast<ID3DXMesh*>(1);
        const HRESULT hr = Load(c.object, &mesh);
        EXPECT_TRUE(FAILED(hr)) << c.what;
        EXPECT_EQ(mesh, nullptr) << c.what;
        // A failed load leaves no buffers, no material count and no reference on the device.
        EXPECT_EQ(m_adjacency, nullptr) << c.what;
        EXPECT_EQ(m_materials, nullptr) << c.what;
        EXPECT_EQ(m_materialCount, 0u) << c.what;
        EXPECT_EQ(CountOf(m_device), deviceCount) << c.what;
    }
    ID3DXMesh* mesh = nullptr;
    // A null object is refused before anything is read.
    EXPECT_EQ(D3DXLoadMeshFromXof(nullptr, D3DXMESH_MANAGED, m_device, nullptr, nullptr, nullptr, &mesh),
              D3DERR_INVALIDCALL);
}

// A text file through the .x reader: a material shared by reference with a texture name, normals, texture
// coordinates and a material list shorter than the faces.
TEST_F(MeshTest, LoadsThroughTheReader)
{
    // The top-level Material RedMat comes before the mesh, which refers to it by name. The reader
    // is expected to resolve that name into the list's first material.
    static const char kFile[] = R"(xof 0302txt 0032
Material RedMat {
 1.0;0.0;0.0;1.0;;
 5.0;
 0.5;0.5;0.5;;
 0.0;0.0;0.0;;
 TextureFilename { "tex/red.bmp"; }
}
Mesh Quad {
 5;
 0.0;0.0;0.0;, 1.0;0.0;0.0;, 1.0;1.0;0.0;, 0.0;1.0;0.0;, 2.0;0.0;0.0;;
 2;
 4;0,3,2,1;,
 3;1,2,4;;
 MeshNormals {
  2;
  0.0;0.0;-1.0;, 0.0;1.0;0.0;;
  2;
  4;0,0,0,0;,
  3;1,1,1;;
 }
 MeshTextureCoords {
  5;
  0.0;0.0;, 1.0;0.0;, 1.0;1.0;, 0.0;1.0;, 0.5;0.25;;
 }
 MeshMaterialList {
  2;
  1;
  1;;
  { RedMat }
  Material {
   0.0;1.0;0.0;1.0;;
   1.0;
   0.0;0.0;0.0;;
   0.0;0.0;0.0;;
  }
 }
}
)";
    IDirectXFile* file = nullptr;
    ASSERT_EQ(DirectXFileCreate(&file), DXFILE_OK);
    // The standard templates let the reader parse Mesh, Material and the other objects in the
    // text.
    ASSERT_EQ(file->RegisterTemplates(const_cast<unsigned char*>(D3DRM_XTEMPLATES), D3DRM_XTEMPLATE_BYTES),
              DXFILE_OK);
    // The size excludes the terminating nul of the string literal.
    DXFILELOADMEMORY memory{const_cast<char*>(kFile), sizeof kFile - 1};
    IDirectXFileEnumObject* objects = nullptr;
    ASSERT_EQ(file->CreateEnumObject(&memory, DXFILELOAD_FROMMEMORY, &objects), DXFILE_OK);
    IDirectXFileData* object = nullptr;
    ID3DXMesh* mesh = nullptr;
    // The first top-level object, the Material, is skipped. The loop ends as soon as a mesh loads,
    // or when the objects run out.
    while (!mesh && SUCCEEDED(objects->GetNextDataObject(&object)))
    {
        const GUID* type = nullptr;
        ASSERT_EQ(object->GetType(&type), DXFILE_OK);
        if (IsEqualGUID(*type, TID_D3DRMMesh))
        {
            EXPECT_EQ(D3DXLoadMeshFromXof(object, D3DXMESH_MANAGED, m_device, &m_adjacency, &m_materials,
                                          &m_materialCount, &mesh),
                      D3D_OK);
        }
        // Every object from the enumerator is released whether used or not; the loaded mesh does
        // not depend on them.
        object->Release();
    }
    objects->Release();
    file->Release();
    ASSERT_NE(mesh, nullptr);

    EXPECT_EQ(mesh->GetFVF(), static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1));
    EXPECT_EQ(mesh->GetNumFaces(), 3u);
    EXPECT_EQ(mesh->GetNumVertices(), 7u); // corners 1 and 2 carry both normals
    // The quad (0, 3, 2, 1) fans to (0, 3, 2) and (0, 2, 1) with normal 0. The triangle (1, 2, 4)
    // uses normal 1, so its corners 1 and 2 become the new vertices 5 and 6.
    EXPECT_EQ(Indices(mesh), (std::vector<DWORD>{0, 3, 2, 0, 2, 1, 5, 6, 4}));
    // The list names one face of two, so index 1, the green material, carries on to every
    // triangle.
    EXPECT_EQ(Attributes(mesh), (std::vector<DWORD>{1, 1, 1}));
    // Vertex 6 is the copy of corner 2: the position (1, 1, 0), normal (0, 1, 0), and coordinates
    // (1, 1).
    EXPECT_EQ(Vertex(mesh, 6), (std::vector<float>{1, 1, 0, 0, 1, 0, 1, 1}));
    EXPECT_EQ(Vertex(mesh, 4), (std::vector<float>{2, 0, 0, 0, 1, 0, 0.5f, 0.25f}));
    ASSERT_EQ(m_materialCount, 2u);
    // Material 0 is the one reached through the reference, with its texture name copied into the
    // buffer.
    EXPECT_FLOAT_EQ(MaterialAt(0).MatD3D.Diffuse.r, 1.f);
    EXPECT_FLOAT_EQ(MaterialAt(0).MatD3D.Power, 5.f);
    EXPECT_FLOAT_EQ(MaterialAt(0).MatD3D.Specular.g, 0.5f);
    ASSERT_NE(MaterialAt(0).pTextureFilename, nullptr);
    EXPECT_STREQ(MaterialAt(0).pTextureFilename, "tex/red.bmp");
    EXPECT_FLOAT_EQ(MaterialAt(1).MatD3D.Diffuse.g, 1.f);
    EXPECT_EQ(MaterialAt(1).pTextureFilename, nullptr);
    EXPECT_EQ(mesh->Release(), 0u);
}

// ---------------------------------------------------------------------------------------------------------
// Drawing

class MeshDrawTest : public MeshTest
{
protected:
    // Two lit quads facing the viewer: the left of material 0 (red), the right of material 1 (green); the
    // faces interleave so that the subsets are not runs until sorted.
    ID3DXMesh* LoadTwoQuads(DWORD options = D3DXMESH_MANAGED)
    {
        // Two 16-unit squares at z = 5: the left one spans x -24 to -8, the right one x 8 to 24,
        // and both span y -8 to 8.
        const std::vector<P> points = {{-24, -8, 5}, {-24, 8, 5}, {-8, 8, 5}, {-8, -8, 5},
                                       {8, -8, 5},   {8, 8, 5},   {24, 8, 5}, {24, -8, 5}};
        Bytes normals;
        // One normal facing the viewer, then four face entries that each use it on all three
        // corners.
        normals.U32(1).Vec(0, 0, -1).U32(4);
        for (int f = 0; f < 4; ++f)
            normals.U32(3).U32(0).U32(0).U32(0);
        // Faces alternate left, right, left, right, so the list {0, 1, 0, 1} interleaves the two
        // subsets.
        FakeData* list = Object(TID_D3DRMMeshMaterialList, MaterialListBytes(2, {0, 1, 0, 1}))
                             ->Add(Object(TID_D3DRMMaterial, MaterialBytes(1, 0, 0)))
                             ->Add(Object(TID_D3DRMMaterial, MaterialBytes(0, 1, 0)));
        ID3DXMesh* mesh = nullptr;
        // options go through to the loader, so callers can load the quads into other pools.
        EXPECT_EQ(Load(Object(TID_D3DRMMesh, MeshBytes(points, {{0, 1, 2}, {4, 5, 6}, {0, 2, 3}, {4, 6, 7}}))
                           ->Add(Object(TID_D3DRMMeshNormals, normals))
                           ->Add(list),
                       &mesh, options),
                  D3D_OK);
        return mesh;
    }

    void SetScene()
    {
        const D3DMATRIX identity = Identity();
        // A 64 by 48 orthographic view from z = 0 to 10 with identity world and view, so z = 5
        // lies inside the depth range.
        const D3DMATRIX projection = OrthoLH(64.f, 48.f, 0.f, 10.f);
        m_device->SetTransform(D3DTS_WORLD, &identity);
        m_device->SetTransform(D3DTS_VIEW, &identity);
        m_device->SetTransform(D3DTS_PROJECTION, &projection);
        // Culling is off, so the winding of the faces does not decide whether they show.
        m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        m_device->SetRenderState(D3DRS_LIGHTING, TRUE);
        m_device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
        D3DLIGHT8 light{};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {1.f, 1.f, 1.f, 1.f};
        // The light shines along +z, against the normal (0, 0, -1), so the faces receive the full
        // diffuse colour.
        light.Direction = {0.f, 0.f, 1.f};
        m_device->SetLight(0, &light);
        m_device->LightEnable(0, TRUE);
    }

    // Draws the subsets with their materials and reads the frame.
    void DrawSubsets(ID3DXMesh* mesh, std::vector<DWORD> subsets)
    {
        SetScene();
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0),
                  D3D_OK);
        for (DWORD s : subsets)
        {
            // A subset with no material, such as 7, is drawn under whatever material was set last.
            if (s < m_materialCount)
            {
                D3DMATERIAL8 material = MaterialAt(s).MatD3D;
                material.Ambient = {1.f, 1.f, 1.f, 1.f};
                material.Emissive = {0.f, 0.f, 0.f, 0.f}; // the pixels show the diffuse colour alone
                m_device->SetMaterial(&material);
            }
            EXPECT_EQ(mesh->DrawSubset(s), D3D_OK);
        }
        ASSERT_EQ(m_device->EndScene(), D3D_OK);
        ReadFrame();
        // The mesh left its buffers bound; they would keep the device alive after the test.
        m_device->SetStreamSource(0, nullptr, 0);
        m_device->SetIndices(nullptr, 0);
    }
};

TEST_F(MeshDrawTest, SubsetsDrawInTheirMaterials)
{
    ID3DXMesh* mesh = LoadTwoQuads();
    ASSERT_NE(mesh, nullptr);
    for (bool sorted : {false, true})
    {
        if (sorted)
        {
            ASSERT_EQ(mesh->OptimizeInplace(D3DXMESHOPT_ATTRSORT, nullptr, nullptr, nullptr, nullptr),
                      D3D_OK);
        }
        // DrawPrimitiveCount is a platform test hook that counts draw calls on the device.
        const size_t before = PlatformTesting::DrawPrimitiveCount(m_device);
        DrawSubsets(mesh, {0, 1});
        // Unsorted, each subset is two runs of one face; sorted, one range.
        EXPECT_EQ(PlatformTesting::DrawPrimitiveCount(m_device) - before, sorted ? 2u : 4u);
        // The probe points assume that pixel (x, y) shows world (x - 32, 24 - y). The left quad
        // then covers pixels 8 to 24 across and 16 to 32 down, and the right quad 40 to 56 across.
        for (auto [x, y] : {std::pair{10, 18}, std::pair{22, 30}, std::pair{20, 20}})
            EXPECT_TRUE(ColorNear(Pixel(x, y), 0xFF0000, 2)) << sorted << " " << x << "," << y;
        for (auto [x, y] : {std::pair{42, 18}, std::pair{54, 30}, std::pair{44, 28}})
            EXPECT_TRUE(ColorNear(Pixel(x, y), 0x00FF00, 2)) << sorted << " " << x << "," << y;
        // The gap between the quads and a corner outside both stay the clear colour.
        EXPECT_TRUE(ColorNear(Pixel(32, 24), 0x000000, 0));
        EXPECT_TRUE(ColorNear(Pixel(4, 4), 0x000000, 0));

        // Each DrawSubsets clears first, so only the green quad remains.
        DrawSubsets(mesh, {1});
        EXPECT_TRUE(ColorNear(Pixel(16, 24), 0x000000, 0));
        EXPECT_TRUE(ColorNear(Pixel(48, 24), 0x00FF00, 2));
        DrawSubsets(mesh, {7}); // no such attribute: nothing
        // Every pixel keeps the clear colour.
        EXPECT_EQ(CountColor(0x000000), static_cast<int>(kWidth * kHeight));
    }
    EXPECT_EQ(mesh->Release(), 0u);
}

TEST_F(MeshDrawTest, ManagedMeshDrawsAfterReset)
{
    ID3DXMesh* mesh = LoadTwoQuads();
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->OptimizeInplace(D3DXMESHOPT_ATTRSORT, nullptr, nullptr, nullptr, nullptr), D3D_OK);
    DrawSubsets(mesh, {0, 1});
    EXPECT_TRUE(ColorNear(Pixel(16, 24), 0xFF0000, 2));

    // A platform test hook that puts the device into the lost state.
    PlatformTesting::SimulateDeviceLost(m_device);
    // The simulated device reports lost once, then ready for Reset.
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    D3DPRESENT_PARAMETERS pp = WindowedParameters(m_windows.back(), true);
    // A mesh in the default pool stands in the way of the Reset, as any default-pool buffer does.
    ID3DXMesh* video = nullptr;
    // Options 0 put both buffers in the default pool.
    ASSERT_EQ(D3DXCreateMeshFVF(1, 3, 0, D3DFVF_XYZ, m_device, &video), D3D_OK);
    EXPECT_EQ(m_device->Reset(&pp), D3DERR_INVALIDCALL);
    // Releasing the default-pool mesh to zero leaves nothing in the default pool, so the next
    // Reset succeeds.
    EXPECT_EQ(video->Release(), 0u);
    ASSERT_EQ(m_device->Reset(&pp), D3D_OK);

    // The managed mesh keeps its contents across the Reset and draws as before.
    DrawSubsets(mesh, {0, 1});
    EXPECT_TRUE(ColorNear(Pixel(16, 24), 0xFF0000, 2));
    EXPECT_TRUE(ColorNear(Pixel(48, 24), 0x00FF00, 2));
    EXPECT_EQ(mesh->Release(), 0u);
}

// ---------------------------------------------------------------------------------------------------------
// Ray tests, probes, bounds

TEST(MeshRayTest, TriangleHitsAndMisses)
{
    // A right triangle in the z = 0 plane. u and v are the weights of b and c, so the hit point is
    // a + u(b - a) + v(c - a).
    const D3DXVECTOR3 a = Vec3(0, 0, 0), b = Vec3(1, 0, 0), c = Vec3(0, 1, 0);
    struct Case
    {
        const char* what;
        D3DXVECTOR3 pos, dir;
        BOOL hit;
        float u, v, dist;
    };
    // dist is measured in lengths of dir: from z = -1 with dir (0, 0, 2), the hit comes at 0.5. In
    // the slanted case, (-1, 0, -1) + (1.5, 0.5, 1) = (0.5, 0.5, 0), on edge b-c. The back side
    // hits too, so no face is culled.
    const Case cases[] = {
        {"front, direction of length 2", Vec3(0.25f, 0.5f, -1), Vec3(0, 0, 2), TRUE, 0.25f, 0.5f, 0.5f},
        {"back side", Vec3(0.5f, 0.25f, 3), Vec3(0, 0, -1), TRUE, 0.5f, 0.25f, 3.f},
        {"slanted", Vec3(-1, 0, -1), Vec3(1.5f, 0.5f, 1), TRUE, 0.5f, 0.5f, 1.f},
        {"on corner 0", Vec3(0, 0, -1), Vec3(0, 0, 1), TRUE, 0.f, 0.f, 1.f},
        {"behind the start", Vec3(0.25f, 0.25f, 1), Vec3(0, 0, 1), FALSE, 0, 0, 0},
        {"beside", Vec3(0.8f, 0.8f, -1), Vec3(0, 0, 1), FALSE, 0, 0, 0},
        {"parallel", Vec3(0.1f, 0.1f, 0), Vec3(1, 0, 0), FALSE, 0, 0, 0},
        {"no direction", Vec3(0.1f, 0.1f, -1), Vec3(0, 0, 0), FALSE, 0, 0, 0},
    };
    for (const Case& k : cases)
    {
        // Sentinels; on a miss the outputs are not checked.
        float u = -7, v = -7, dist = -7;
        EXPECT_EQ(D3DXIntersectTri(&a, &b, &c, &k.pos, &k.dir, &u, &v, &dist), k.hit) << k.what;
        if (!k.hit)
            continue;
        EXPECT_NEAR(u, k.u, 1e-6f) << k.what;
        EXPECT_NEAR(v, k.v, 1e-6f) << k.what;
        EXPECT_NEAR(dist, k.dist, 1e-6f) << k.what;
    }
}

TEST_F(MeshTest, IntersectFindsTheNearestFace)
{
    ID3DXMesh* mesh = nullptr;
    ASSERT_EQ(Load(Object(TID_D3DRMMesh, MeshBytes(kCubeCorners, kCubeFaces)), &mesh), D3D_OK);
    BOOL hit = FALSE;
    DWORD face = 99, count = 99;
    float u = 0, v = 0, dist = 0;
    ID3DXBuffer* all = nullptr;

    // Through the front quad's second triangle (0, 2, 3) and out through the back.
    D3DXVECTOR3 pos = Vec3(0.5f, 0.25f, -5), dir = Vec3(0, 0, 2);
    // The front triangle (0, 2, 3) has a = (-1, -1), b = (1, 1), c = (1, -1). The point (0.5,
    // 0.25) = a + 0.625(b - a) + 0.125(c - a), reached at z = -1 after 4 units, that is 2 lengths
    // of dir.
    ASSERT_EQ(D3DXIntersect(mesh, &pos, &dir, &hit, &face, &u, &v, &dist, &all, &count), D3D_OK);
    EXPECT_TRUE(hit);
    EXPECT_EQ(face, 1u);
    EXPECT_NEAR(u, 0.625f, 1e-6f);
    EXPECT_NEAR(v, 0.125f, 1e-6f);
    EXPECT_NEAR(dist, 2.f, 1e-6f);
    // Two faces along the ray: front face 1 and one back triangle.
    ASSERT_EQ(count, 2u);
    ASSERT_NE(all, nullptr);
    ASSERT_EQ(all->GetBufferSize(), 2 * sizeof(D3DXINTERSECTINFO));
    const auto* hits = static_cast<const D3DXINTERSECTINFO*>(all->GetBufferPointer());
    EXPECT_EQ(hits[0].FaceIndex, 1u);
    EXPECT_TRUE(hits[1].FaceIndex == 2u || hits[1].FaceIndex == 3u);
    // The back quad at z = 1 lies 6 units from z = -5, that is 3 lengths of dir.
    EXPECT_NEAR(hits[1].Dist, 3.f, 1e-6f);
    all->Release();

    // From inside, through the diagonal both back triangles share: the lower face wins.
    pos = Vec3(0, 0, 0), dir = Vec3(0, 0, 0.5f);
    // The origin lies on x = -y, the diagonal 7-5 that back faces 2 and 3 share. The front is
    // behind the start, and the back lies 1 unit away, that is 2 lengths of dir.
    ASSERT_EQ(D3DXIntersect(mesh, &pos, &dir, &hit, &face, &u, &v, &dist, nullptr, nullptr), D3D_OK);
    EXPECT_TRUE(hit);
    EXPECT_EQ(face, 2u);
    EXPECT_NEAR(dist, 2.f, 1e-6f);

    // Misses: pointing away, and passing beside.
    for (auto [p, d] : {std::pair{Vec3(0, 0, -5), Vec3(0, 0, -1)}, std::pair{Vec3(3, 0, -5), Vec3(0, 0, 1)}})
    {
        hit = TRUE;
        // A non-null sentinel shows that a miss writes null for the list, and zero for the count.
        all = reinterpret_cast<ID3DXBuffer*>(1);
        ASSERT_EQ(D3DXIntersect(mesh, &p, &d, &hit, &face, &u, &v, &dist, &all, &count), D3D_OK);
        EXPECT_FALSE(hit);
        EXPECT_EQ(all, nullptr);
        EXPECT_EQ(count, 0u);
    }
    EXPECT_EQ(mesh->Release(), 0u);
}

// The same objects loaded into memory without a device and onto the device end up alike, through sorting
// and compaction, bounds and ray tests.
TEST_F(MeshTest, WithoutADeviceLoadsAsOnADevice)
{
    // The cube with an unused vertex between its corners, and three materials.
    std::vector<P> corners = kCubeCorners;
    // The unused point sits at index 4, so the old corners 4 to 7 move to 5 to 8.
    corners.insert(corners.begin() + 4, P{9, 9, 9});
    std::vector<std::vector<DWORD>> faces = kCubeFaces;
    for (auto& face : faces)
        for (DWORD& i : face)
            i += i >= 4 ? 1 : 0;
    const auto object = [&] {
        return Object(TID_D3DRMMesh, MeshBytes(corners, faces))
            ->Add(Object(TID_D3DRMMeshMaterialList, MaterialListBytes(3, {2, 0, 1, 0, 2, 1}))
                      ->Add(Object(TID_D3DRMMaterial, MaterialBytes(1.f, 0.f, 0.f)))
                      ->Add(Object(TID_D3DRMMaterial, MaterialBytes(0.f, 1.f, 0.f)))
                      ->Add(Object(TID_D3DRMMaterial, MaterialBytes(0.f, 0.f, 1.f))));
    };
    ID3DXMesh* mesh = reinterpret_cast<ID3DXMesh*>(1);
    // A managed mesh without a device is refused, as with D3DXCreateMeshFVF.
    EXPECT_EQ(Load(object(), &mesh, D3DXMESH_MANAGED, false), D3DERR_INVALIDCALL);
    EXPECT_EQ(mesh, nullptr);
    ID3DXMesh* onDevice = nullptr;
    ASSERT_EQ(Load(object(), &onDevice, D3DXMESH_MANAGED), D3D_OK);
    // The last Load, in system memory, fills m_adjacency and the material count checked next.
    ASSERT_EQ(Load(object(), &mesh, D3DXMESH_SYSTEMMEM, false), D3D_OK);
    EXPECT_EQ(m_materialCount, 3u);
    ASSERT_NE(m_adjacency, nullptr);
    const DWORD* adjacency = static_cast<const DWORD*>(m_adjacency->GetBufferPointer());
    // Still closed: the unused vertex opens no edges.
    EXPECT_TRUE(std::none_of(adjacency, adjacency + 36, [](DWORD n) { return n == kNoFace; }));

    for (ID3DXMesh* m : {onDevice, mesh})
    {
        ID3DXBuffer* remap = nullptr;
        ASSERT_EQ(
            m->OptimizeInplace(D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_COMPACT, nullptr, nullptr, nullptr, &remap),
            D3D_OK);
        ASSERT_NE(remap, nullptr);
        const DWORD* old = static_cast<const DWORD*>(remap->GetBufferPointer());
        // Compaction drops index 4, the unused point, on both meshes alike.
        EXPECT_EQ(std::vector<DWORD>(old, old + 8), (std::vector<DWORD>{0, 1, 2, 3, 5, 6, 7, 8}));
        remap->Release();
    }
    EXPECT_EQ(mesh->GetNumVertices(), 8u);
    EXPECT_EQ(mesh->GetFVF(), onDevice->GetFVF());
    EXPECT_EQ(Indices(mesh), Indices(onDevice));
    EXPECT_EQ(Attributes(mesh), (std::vector<DWORD>{0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2}));
    const std::vector<D3DXATTRIBUTERANGE> table = Table(mesh), deviceTable = Table(onDevice);
    ASSERT_EQ(table.size(), 3u);
    ASSERT_EQ(deviceTable.size(), 3u);
    for (size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(std::memcmp(&table[i], &deviceTable[i], sizeof table[i]), 0) << i;
    for (DWORD v = 0; v < 8; ++v)
        EXPECT_EQ(Vertex(mesh, v), Vertex(onDevice, v)) << v;

    BYTE* data = nullptr;
    ASSERT_EQ(mesh->LockVertexBuffer(D3DLOCK_READONLY, &data), D3D_OK);
    D3DXVECTOR3 lo, hi;
    // Computed from the locked system memory. Only the 8 kept corners count, so (9, 9, 9) no
    // longer widens the box.
    EXPECT_EQ(D3DXComputeBoundingBox(data, mesh->GetNumVertices(), mesh->GetFVF(), &lo, &hi), D3D_OK);
    EXPECT_EQ(mesh->UnlockVertexBuffer(), D3D_OK);
    EXPECT_EQ(lo, Vec3(-1, -1, -1));
    EXPECT_EQ(hi, Vec3(1, 1, 1));
    const D3DXVECTOR3 pos = Vec3(0.5f, 0.25f, -5), dir = Vec3(0, 0, 2);
    for (ID3DXMesh* m : {onDevice, mesh})
    {
        BOOL hit = FALSE;
        DWORD count = 0;
        float dist = 0;
        ID3DXBuffer* all = nullptr;
        // The null face, u and v outputs are accepted; dist, the list and the count are still
        // filled.
        ASSERT_EQ(D3DXIntersect(m, &pos, &dir, &hit, nullptr, nullptr, nullptr, &dist, &all, &count), D3D_OK);
        EXPECT_TRUE(hit);
        EXPECT_EQ(count, 2u);
        EXPECT_NEAR(dist, 2.f, 1e-6f);
        if (all)
            all->Release();
    }
    // A system-memory mesh made without a device cannot draw.
    EXPECT_EQ(mesh->DrawSubset(0), D3DERR_INVALIDCALL);
    EXPECT_EQ(mesh->Release(), 0u);
    EXPECT_EQ(onDevice->Release(), 0u);
}

TEST(MeshRayTest, BoxAndSphereProbes)
{
    const D3DXVECTOR3 lo = Vec3(-1, -1, -1), hi = Vec3(1, 1, 1), centre = Vec3(0, 0, 0);
    struct Case
    {
        const char* what;
        D3DXVECTOR3 pos, dir;
        BOOL box, sphere;
    };
    // Starting inside counts as a hit for both shapes. At (-5, 0.9, 0.9) the ray stays sqrt(1.62)
    // ≈ 1.27 from the centre, past the unit sphere but inside the box's y and z range. At y = 1 it
    // touches the sphere at exactly the radius, which counts. Slanted, (-5, 0) + 4(1, 0.2) reaches
    // x = -1 at y = 0.8, inside the face.
    const Case cases[] = {
        {"straight in", Vec3(-5, 0, 0), Vec3(1, 0, 0), TRUE, TRUE},
        {"long direction", Vec3(-5, 0, 0), Vec3(10, 0, 0), TRUE, TRUE},
        {"pointing away", Vec3(-5, 0, 0), Vec3(-1, 0, 0), FALSE, FALSE},
        {"inside, pointing away from the centre", Vec3(0.5f, 0, 0), Vec3(1, 0, 0), TRUE, TRUE},
        {"parallel outside a slab", Vec3(-5, 2, 0), Vec3(1, 0, 0), FALSE, FALSE},
        {"slanted into a face", Vec3(-5, 0, 0), Vec3(1, 0.2f, 0), TRUE, TRUE},
        {"slanted past", Vec3(-5, -5, 0), Vec3(1, 0.1f, 0), FALSE, FALSE},
        {"past the sphere, through the box's edge", Vec3(-5, 0.9f, 0.9f), Vec3(1, 0, 0), TRUE, FALSE},
        {"grazing the sphere", Vec3(-5, 1, 0), Vec3(1, 0, 0), TRUE, TRUE},
        {"no direction, outside", Vec3(-5, 0, 0), Vec3(0, 0, 0), FALSE, FALSE},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(D3DXBoxBoundProbe(&lo, &hi, &c.pos, &c.dir), c.box) << c.what;
        EXPECT_EQ(D3DXSphereBoundProbe(&centre, 1.f, &c.pos, &c.dir), c.sphere) << c.what;
    }
}

TEST(MeshRayTest, BoundsFollowTheVertexFormat)
{
    // Positions with normals between them, which must not count.
    const NormalVertex vertices[] = {{1, 2, 3, 100, 100, 100}, {-1, 0, 5, -100, 0, 0}, {3, -2, 1, 0, 0, 50}};
    D3DXVECTOR3 lo, hi, centre;
    float radius = 0;
    // Only the positions count; the normals between them are skipped by the FVF stride.
    ASSERT_EQ(D3DXComputeBoundingBox(vertices, 3, kNormalFvf, &lo, &hi), D3D_OK);
    EXPECT_EQ(lo, Vec3(-1, -2, 1));
    EXPECT_EQ(hi, Vec3(3, 2, 5));
    ASSERT_EQ(D3DXComputeBoundingSphere(vertices, 3, kNormalFvf, &centre, &radius), D3D_OK);
    // (1, 0, 3) is here both the box midpoint and the vertex average. The radius reaches the
    // farthest vertex (3, -2, 1): 2² + 2² + 2² = 12.
    EXPECT_EQ(centre, Vec3(1, 0, 3));
    EXPECT_NEAR(radius, std::sqrt(12.f), 1e-5f);
    // A zero count and a null vertex pointer are both refused.
    EXPECT_EQ(D3DXComputeBoundingBox(vertices, 0, kNormalFvf, &lo, &hi), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXComputeBoundingBox(nullptr, 3, kNormalFvf, &lo, &hi), D3DERR_INVALIDCALL);
}

} // namespace
} // namespace d3dtest
