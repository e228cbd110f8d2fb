// Meshes from .x Mesh objects. The object's data and those of its children are read field by field with
// every count checked against the bytes that are there, so a damaged or hostile object is refused before
// anything is allocated for it beyond the size of its own data.
#include "d3dx/mesh.h"

#include "kernel/log.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using platform::LogError;

// Marks a vertex that has no normal yet; a vertex still holding it when Build runs gets a zero
// normal.
constexpr DWORD kNone = 0xFFFFFFFF;

// Little-endian fields of a data object, never past its end.
class Fields
{
public:
    // A NULL data pointer counts as empty whatever size is given, so every read from it fails.
    Fields(const void* data, size_t size) : m_p(static_cast<const BYTE*>(data)), m_left(data ? size : 0) {}

    bool U32(DWORD& value)
    {
        // On a short read the value is 0 and nothing is consumed. Reads made after a passing Holds
        // check can therefore ignore the result.
        value = 0;
        if (m_left < 4)
            return false;
        value = DWORD(m_p[0]) | DWORD(m_p[1]) << 8 | DWORD(m_p[2]) << 16 | DWORD(m_p[3]) << 24;
        m_p += 4;
        m_left -= 4;
        return true;
    }
    bool F32(float& value)
    {
        DWORD bits;
        const bool ok = U32(bits);
        // The bits are copied even when the read failed, which gives 0.0f.
        std::memcpy(&value, &bits, 4);
        return ok;
    }
    // Room for `count` records of `bytes` bytes each.
    bool Holds(DWORD count, size_t bytes) const { return count <= m_left / bytes; }

private:
    const BYTE* m_p;
    size_t m_left;
};

// The data and the type of a child that is data, or a reference to data; NULL for anything else.
IDirectXFileData* AsData(IDirectXFileObject* object)
{
    // The returned interface holds its own reference, which the caller releases. A reference
    // object is released once resolved, and one that fails to resolve gives NULL.
    IDirectXFileData* data = nullptr;
    if (SUCCEEDED(object->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&data))))
        return data;
    IDirectXFileDataReference* reference = nullptr;
    if (SUCCEEDED(
            object->QueryInterface(IID_IDirectXFileDataReference, reinterpret_cast<void**>(&reference))))
    {
        if (FAILED(reference->Resolve(&data)))
            data = nullptr;
        reference->Release();
    }
    return data;
}

bool IsType(IDirectXFileData* data, const GUID& type)
{
    const GUID* own = nullptr;
    // The type GUID is compared by value, not by the address of the pointer.
    return SUCCEEDED(data->GetType(&own)) && own && IsEqualGUID(*own, type);
}

// Calls `visit` with each child of `parent` that is data (references resolved), in order. False when the
// children cannot be walked.
template <typename Visit>
bool EachChild(IDirectXFileData* parent, Visit visit)
{
    for (;;)
    {
        IDirectXFileObject* child = nullptr;
        // Only DXFILEERR_NOMOREOBJECTS ends the walk successfully; any other failure, or a NULL
        // child, fails it.
        const HRESULT hr = parent->GetNextObject(&child);
        if (hr == DXFILEERR_NOMOREOBJECTS)
            return true;
        if (FAILED(hr) || !child)
            return false;
        IDirectXFileData* data = AsData(child);
        child->Release();
        if (!data)
            continue;
        // The data is released straight after the call, so visit must not keep the pointer.
        const bool go_on = visit(data);
        data->Release();
        if (!go_on)
            return false;
    }
}

struct Face
{
    // first and count locate the face's corners in MeshData::corners; ReadNormals and Build walk
    // faces through them.
    DWORD first; // into the corner list
    DWORD count;
};

struct Material
{
    D3DMATERIAL8 material{};
    std::string texture;
    bool hasTexture = false;
};

// Everything read from a Mesh object and its children before vertices are built. The has flags
// tell which optional parts were read. Vectors indexed by face or corner line up with faces and
// corners.
struct MeshData
{
    std::vector<D3DXVECTOR3> positions;
    std::vector<Face> faces;
    std::vector<DWORD> corners; // position index of each face corner

    bool hasNormals = false;
    std::vector<D3DXVECTOR3> normals;
    std::vector<DWORD> cornerNormals; // normal index of each face corner

    bool hasCoords = false;
    std::vector<float> coords; // u, v of each position

    bool hasColors = false;
    std::vector<D3DCOLOR> colors; // of each position

    bool hasMaterials = false;
    std::vector<DWORD> faceMaterials; // of each face
    std::vector<Material> materials;
};

// Logs and returns false, so readers can write return Refuse(...) and can chain it after a walk
// result with ||.
bool Refuse(const char* why)
{
    LogError("D3DXLoadMeshFromXof: %s", why);
    return false;
}

bool GetData(IDirectXFileData* data, const void*& bytes, DWORD& size)
{
    void* p = nullptr;
    size = 0;
    // Passing no member name asks for the object's whole data.
    if (FAILED(data->GetData(nullptr, &size, &p)))
        return false;
    bytes = p;
    return true;
}

// Face records: a count of corners and that many indices below `limit`, three corners at least.
bool ReadFaces(Fields& in, DWORD limit, std::vector<Face>& faces, std::vector<DWORD>& corners,
               const char* what)
{
    DWORD count;
    // Each face needs at least 16 bytes, its count and three indices, so the reserve below is
    // bounded by the data size. The division inside Holds keeps count * 16 from overflowing for
    // counts near 0xFFFFFFFF.
    if (!in.U32(count) || !in.Holds(count, 16))
        return Refuse(what);
    faces.reserve(count);
    for (DWORD f = 0; f < count; ++f)
    {
        DWORD n;
        // Holds(n, 4) guarantees all n indices fit, which is why the reads in the loop are not
        // checked.
        if (!in.U32(n) || n < 3 || !in.Holds(n, 4))
            return Refuse(what);
        faces.push_back({static_cast<DWORD>(corners.size()), n});
        for (DWORD k = 0; k < n; ++k)
        {
            DWORD index;
            in.U32(index);
            // Every index must name an existing item, so later lookups through these indices need
            // no further checks.
            if (index >= limit)
            {
                LogError("D3DXLoadMeshFromXof: %s: index %u of face %u is not below %u", what,
                         static_cast<unsigned>(index), static_cast<unsigned>(f),
                         static_cast<unsigned>(limit));
                return false;
            }
            corners.push_back(index);
        }
    }
    return true;
}

bool ReadMesh(IDirectXFileData* object, MeshData& mesh)
{
    const void* bytes;
    DWORD size;
    if (!GetData(object, bytes, size))
        return Refuse("the Mesh object has no data");
    Fields in(bytes, size);
    DWORD vertices;
    // Each position is three floats, 12 bytes; the vector is only sized after this check.
    if (!in.U32(vertices) || !in.Holds(vertices, 12))
        return Refuse("the vertex count is larger than the data");
    mesh.positions.resize(vertices);
    for (D3DXVECTOR3& p : mesh.positions)
        in.F32(p.x), in.F32(p.y), in.F32(p.z);
    if (!ReadFaces(in, vertices, mesh.faces, mesh.corners, "Mesh faces"))
        return false;
    // Checked after parsing, so a mesh with vertices but no faces is refused as well.
    if (mesh.positions.empty() || mesh.faces.empty())
        return Refuse("the Mesh object has no vertices or no faces");
    return true;
}

bool ReadNormals(IDirectXFileData* object, MeshData& mesh)
{
    const void* bytes;
    DWORD size;
    if (!GetData(object, bytes, size))
        return Refuse("MeshNormals has no data");
    Fields in(bytes, size);
    DWORD count;
    if (!in.U32(count) || !in.Holds(count, 12))
        return Refuse("the normal count is larger than the data");
    mesh.normals.resize(count);
    for (D3DXVECTOR3& n : mesh.normals)
        in.F32(n.x), in.F32(n.y), in.F32(n.z);
    std::vector<Face> faces;
    // Normal faces index the normal list, not the positions.
    if (!ReadFaces(in, count, faces, mesh.cornerNormals, "MeshNormals faces"))
        return false;
    if (faces.size() != mesh.faces.size())
        return Refuse("MeshNormals has another number of faces than the mesh");
    // Matching corner counts make cornerNormals line up one to one with corners, which
    // SplitVertices reads by the same corner number.
    for (size_t f = 0; f < faces.size(); ++f)
        if (faces[f].count != mesh.faces[f].count)
            return Refuse("a MeshNormals face has another number of corners than the mesh's");
    mesh.hasNormals = true;
    return true;
}

bool ReadCoords(IDirectXFileData* object, MeshData& mesh)
{
    const void* bytes;
    DWORD size;
    if (!GetData(object, bytes, size))
        return Refuse("MeshTextureCoords has no data");
    Fields in(bytes, size);
    DWORD count;
    if (!in.U32(count) || !in.Holds(count, 8))
        return Refuse("the texture coordinate count is larger than the data");
    // More coordinates than positions are allowed and the extras are ignored. Because count is at
    // least the position count, Holds(count, 8) guarantees that the pairs read below fit.
    if (count < mesh.positions.size())
        return Refuse("fewer texture coordinates than vertices");
    mesh.coords.resize(mesh.positions.size() * 2);
    for (float& c : mesh.coords)
        in.F32(c);
    mesh.hasCoords = true;
    return true;
}

BYTE ColorByte(float c)
{
    // The negated test also sends NaN to 0. Example: 0.5 gives 127.5 + 0.5 = 128 after truncation.
    if (!(c > 0.f))
        return 0;
    if (c >= 1.f)
        return 255;
    return static_cast<BYTE>(c * 255.f + 0.5f);
}

bool ReadColors(IDirectXFileData* object, MeshData& mesh)
{
    const void* bytes;
    DWORD size;
    if (!GetData(object, bytes, size))
        return Refuse("MeshVertexColors has no data");
    Fields in(bytes, size);
    DWORD count;
    // Each record is an index and four floats, 20 bytes.
    if (!in.U32(count) || !in.Holds(count, 20))
        return Refuse("the vertex colour count is larger than the data");
    // Vertices without a record keep every channel at 255. A later record for the same vertex
    // overwrites an earlier one.
    mesh.colors.assign(mesh.positions.size(), 0xFFFFFFFF);
    for (DWORD i = 0; i < count; ++i)
    {
        DWORD index;
        float r, g, b, a;
        in.U32(index), in.F32(r), in.F32(g), in.F32(b), in.F32(a);
        if (index >= mesh.positions.size())
            return Refuse("a vertex colour names a vertex beyond the mesh");
        // Packs alpha, red, green and blue from the high byte to the low, as D3DCOLOR is laid out.
        mesh.colors[index] = D3DCOLOR(ColorByte(a)) << 24 | D3DCOLOR(ColorByte(r)) << 16 |
                             D3DCOLOR(ColorByte(g)) << 8 | ColorByte(b);
    }
    mesh.hasColors = true;
    return true;
}

// The file name of a TextureFilename object: its one member is a string, which the reader hands out as a
// pointer to the text.
bool ReadTextureName(IDirectXFileData* object, Material& material)
{
    const void* bytes;
    DWORD size;
    // The data is read as a pointer, so it must hold at least one pointer's worth of bytes.
    if (!GetData(object, bytes, size) || size < sizeof(const char*))
        return Refuse("TextureFilename has no data");
    const char* text = nullptr;
    std::memcpy(&text, bytes, sizeof text);
    // A NULL name leaves the material untextured without failing the load.
    if (!text)
        return true;
    material.texture = text;
    material.hasTexture = true;
    return true;
}

bool ReadMaterial(IDirectXFileData* object, Material& material)
{
    const void* bytes;
    DWORD size;
    if (!GetData(object, bytes, size))
        return Refuse("Material has no data");
    Fields in(bytes, size);
    D3DMATERIAL8& m = material.material;
    // Eleven floats are expected: four of diffuse, the power, three of specular and three of
    // emissive, in that order. This check is why the reads below cannot fail.
    if (!in.Holds(11, 4))
        return Refuse("a Material is shorter than its fields");
    in.F32(m.Diffuse.r), in.F32(m.Diffuse.g), in.F32(m.Diffuse.b), in.F32(m.Diffuse.a);
    in.F32(m.Power);
    in.F32(m.Specular.r), in.F32(m.Specular.g), in.F32(m.Specular.b);
    in.F32(m.Emissive.r), in.F32(m.Emissive.g), in.F32(m.Emissive.b);
    // The file gives no alpha for these two colours, so they are made opaque.
    m.Specular.a = 1.f;
    m.Emissive.a = 1.f;
    bool ok = true;
    const bool walked = EachChild(object, [&](IDirectXFileData* child) {
        // Only the first TextureFilename child is used; later ones are skipped.
        if (IsType(child, TID_D3DRMTextureFilename) && !material.hasTexture)
            ok = ReadTextureName(child, material);
        return ok;
    });
    // A failed child read has already logged, so Refuse only runs when the walk itself failed.
    return ok && (walked || Refuse("the children of a Material cannot be read"));
}

bool ReadMaterialList(IDirectXFileData* object, MeshData& mesh)
{
    const void* bytes;
    DWORD size;
    if (!GetData(object, bytes, size))
        return Refuse("MeshMaterialList has no data");
    Fields in(bytes, size);
    DWORD materials;
    DWORD indexes;
    if (!in.U32(materials) || !in.U32(indexes) || !in.Holds(indexes, 4))
        return Refuse("the material list's face count is larger than the data");
    // Exporters write fewer indexes than faces when the last ones repeat.
    const size_t faces = mesh.faces.size();
    // Every face defaults to material 0 before the listed indexes overwrite it.
    mesh.faceMaterials.assign(faces, 0);
    for (DWORD i = 0; i < indexes; ++i)
    {
        DWORD index;
        in.U32(index);
        // Every index is checked, including those beyond the face count, which are then dropped.
        if (index >= materials)
            return Refuse("a face names a material beyond the list");
        if (i < faces)
            mesh.faceMaterials[i] = index;
    }
    // The last index fills the remaining faces: with 5 faces and indexes 0, 1, the faces get 0, 1,
    // 1, 1, 1. With no indexes, every face keeps 0.
    for (size_t f = indexes; f < faces && indexes > 0; ++f)
        mesh.faceMaterials[f] = mesh.faceMaterials[indexes - 1];

    bool ok = true;
    const bool walked = EachChild(object, [&](IDirectXFileData* child) {
        // Only TID_D3DRMMaterial children count, and any beyond the declared number are ignored.
        if (!IsType(child, TID_D3DRMMaterial) || mesh.materials.size() >= materials)
            return true;
        mesh.materials.emplace_back();
        ok = ReadMaterial(child, mesh.materials.back());
        return ok;
    });
    if (!ok)
        return false;
    if (!walked)
        return Refuse("the children of the material list cannot be read");
    // Fewer materials than declared would let a face's material index point past mesh.materials.
    if (mesh.materials.size() < materials)
        return Refuse("the material list holds fewer materials than it counts");
    mesh.hasMaterials = true;
    return true;
}

bool ReadChildren(IDirectXFileData* object, MeshData& mesh)
{
    bool ok = true;
    bool normals = false, coords = false, colors = false, materials = false;
    const bool walked = EachChild(object, [&](IDirectXFileData* child) {
        // Only the first child of each kind is read, and its flag is set even if the read fails.
        // The entry point calls this after ReadMesh, so these readers can rely on mesh.positions
        // and mesh.faces.
        if (IsType(child, TID_D3DRMMeshNormals) && !normals)
            normals = true, ok = ReadNormals(child, mesh);
        else if (IsType(child, TID_D3DRMMeshTextureCoords) && !coords)
            coords = true, ok = ReadCoords(child, mesh);
        else if (IsType(child, TID_D3DRMMeshVertexColors) && !colors)
            colors = true, ok = ReadColors(child, mesh);
        else if (IsType(child, TID_D3DRMMeshMaterialList) && !materials)
            materials = true, ok = ReadMaterialList(child, mesh);
        return ok;
    });
    return ok && (walked || Refuse("the children of the Mesh object cannot be read"));
}

// The vertices the mesh is made of: one for each position, and one more for each further normal a position
// has on some face. vertexOf gives the vertex of each face corner.
void SplitVertices(const MeshData& mesh, std::vector<DWORD>& position, std::vector<DWORD>& normal,
                   std::vector<DWORD>& vertexOf)
{
    // Starts with one vertex per position, in position order, so vertex i is position i for every
    // i below count.
    const DWORD count = static_cast<DWORD>(mesh.positions.size());
    position.resize(count);
    for (DWORD i = 0; i < count; ++i)
        position[i] = i;
    normal.assign(count, kNone);
    vertexOf.resize(mesh.corners.size());
    std::unordered_map<uint64_t, DWORD> extra;
    for (size_t c = 0; c < mesh.corners.size(); ++c)
    {
        const DWORD p = mesh.corners[c];
        if (!mesh.hasNormals)
        {
            vertexOf[c] = p;
            continue;
        }
        const DWORD n = mesh.cornerNormals[c];
        // The first normal seen on a position claims that position's own vertex; later corners
        // with the same normal share it.
        if (normal[p] == kNone || normal[p] == n)
        {
            normal[p] = n;
            vertexOf[c] = p;
            continue;
        }
        // Any other normal gets one extra vertex per (position, normal) pair, keyed with the
        // position in the high 32 bits. Example: with 4 positions, position 0 first seen with
        // normal 3 keeps vertex 0. A corner with normal 5 creates vertex 4, and later corners with
        // position 0 and normal 5 reuse it.
        auto [it, inserted] = extra.try_emplace(uint64_t(p) << 32 | n, static_cast<DWORD>(position.size()));
        if (inserted)
        {
            position.push_back(p);
            normal.push_back(n);
        }
        vertexOf[c] = it->second;
    }
}

HRESULT Build(const MeshData& mesh, DWORD options, IDirect3DDevice8* device, ID3DXBuffer** adjacencyOut,
              ID3DXBuffer** materialsOut, ID3DXMesh** out)
{
    std::vector<DWORD> position, normal, vertexOf;
    SplitVertices(mesh, position, normal, vertexOf);

    // Fans of the faces, each triangle with its face's material and the file's points for adjacency.
    std::vector<DWORD> indices, points, attributes;
    // A face of n corners becomes n - 2 triangles fanned from its first corner: a quad a, b, c, d
    // gives (a, b, c) and (a, c, d).
    for (size_t f = 0; f < mesh.faces.size(); ++f)
    {
        const Face& face = mesh.faces[f];
        for (DWORD k = 1; k + 1 < face.count; ++k)
        {
            for (DWORD corner : {face.first, face.first + k, face.first + k + 1})
            {
                indices.push_back(vertexOf[corner]);
                // points holds the file's position ids rather than split vertices, so faces
                // separated only by their normals still count as neighbours.
                points.push_back(mesh.corners[corner]);
            }
            attributes.push_back(mesh.hasMaterials ? mesh.faceMaterials[f] : 0);
        }
    }
    const DWORD triangles = static_cast<DWORD>(attributes.size());
    const DWORD vertices = static_cast<DWORD>(position.size());

    // Flags are added in the order the vertex loop writes each part: position, normal, colour,
    // then one pair of texture coordinates.
    DWORD fvf = D3DFVF_XYZ;
    if (mesh.hasNormals)
        fvf |= D3DFVF_NORMAL;
    if (mesh.hasColors)
        fvf |= D3DFVF_DIFFUSE;
    if (mesh.hasCoords)
        fvf |= D3DFVF_TEX1;
    // Meshes with more than 0xFFFF vertices are forced to 32-bit indices, since the WORD cast
    // below would otherwise cut indices short.
    if (vertices > 0xFFFF)
        options |= D3DXMESH_32BIT;
    ID3DXMesh* result = nullptr;
    HRESULT hr = D3DXCreateMeshFVF(triangles, vertices, options, fvf, device, &result);
    if (FAILED(hr))
        return hr;

    const UINT stride = D3DXGetFVFVertexSize(fvf);
    BYTE* v = nullptr;
    BYTE* ix = nullptr;
    DWORD* attr = nullptr;
    if (FAILED(hr = result->LockVertexBuffer(0, &v)))
    {
        result->Release();
        return hr;
    }
    for (DWORD i = 0; i < vertices; ++i)
    {
        BYTE* out = v + static_cast<size_t>(i) * stride;
        std::memcpy(out, &mesh.positions[position[i]], 12);
        out += 12;
        if (mesh.hasNormals)
        {
            D3DXVECTOR3 n(0.f, 0.f, 0.f);
            // A vertex whose position no corner used has no normal and gets a zero vector.
            if (normal[i] != kNone)
                n = mesh.normals[normal[i]];
            std::memcpy(out, &n, 12);
            out += 12;
        }
        if (mesh.hasColors)
        {
            std::memcpy(out, &mesh.colors[position[i]], 4);
            out += 4;
        }
        if (mesh.hasCoords)
            std::memcpy(out, &mesh.coords[2 * static_cast<size_t>(position[i])], 8);
    }
    result->UnlockVertexBuffer();
    if (FAILED(hr = result->LockIndexBuffer(0, &ix)))
    {
        result->Release();
        return hr;
    }
    // The flag is read back from the mesh, so it covers both a 32-bit option from the caller and
    // the one forced above.
    const bool index32 = (result->GetOptions() & D3DXMESH_32BIT) != 0;
    for (size_t i = 0; i < indices.size(); ++i)
    {
        if (index32)
            std::memcpy(ix + 4 * i, &indices[i], 4);
        else
        {
            const WORD small = static_cast<WORD>(indices[i]);
            std::memcpy(ix + 2 * i, &small, 2);
        }
    }
    result->UnlockIndexBuffer();
    result->LockAttributeBuffer(0, &attr);
    // One attribute per triangle: the material of the face the triangle came from.
    std::memcpy(attr, attributes.data(), attributes.size() * sizeof(DWORD));
    result->UnlockAttributeBuffer();

    ID3DXBuffer* adjacency = nullptr;
    if (adjacencyOut)
    {
        adjacency = platform::d3dx::NewBuffer(static_cast<size_t>(triangles) * 3 * sizeof(DWORD));
        if (!adjacency)
        {
            result->Release();
            return E_OUTOFMEMORY;
        }
        // BuildAdjacency writes three entries per triangle, which matches the size of this buffer.
        platform::d3dx::BuildAdjacency(points, static_cast<DWORD*>(adjacency->GetBufferPointer()));
    }
    ID3DXBuffer* materials = nullptr;
    if (materialsOut && !mesh.materials.empty())
    {
        // The records come first and the texture names follow, each with its terminating zero, and
        // the name pointers point into the same buffer. Example: two materials, one with texture
        // a.bmp, take 2 * sizeof(D3DXMATERIAL) + 6 bytes.
        size_t bytes = mesh.materials.size() * sizeof(D3DXMATERIAL);
        for (const Material& m : mesh.materials)
            if (m.hasTexture)
                bytes += m.texture.size() + 1;
        materials = platform::d3dx::NewBuffer(bytes);
        if (!materials)
        {
            if (adjacency)
                adjacency->Release();
            result->Release();
            return E_OUTOFMEMORY;
        }
        auto* records = static_cast<D3DXMATERIAL*>(materials->GetBufferPointer());
        char* names = reinterpret_cast<char*>(records + mesh.materials.size());
        for (size_t i = 0; i < mesh.materials.size(); ++i)
        {
            records[i].MatD3D = mesh.materials[i].material;
            records[i].pTextureFilename = nullptr;
            if (mesh.materials[i].hasTexture)
            {
                std::memcpy(names, mesh.materials[i].texture.c_str(), mesh.materials[i].texture.size() + 1);
                records[i].pTextureFilename = names;
                names += mesh.materials[i].texture.size() + 1;
            }
        }
    }
    // Outputs are written only after everything has succeeded. The failure paths above release
    // what they made, so the caller's pointers stay as the entry point cleared them.
    if (adjacencyOut)
        *adjacencyOut = adjacency;
    if (materialsOut)
        *materialsOut = materials;
    *out = result;
    return D3D_OK;
}

} // namespace

HRESULT WINAPI D3DXLoadMeshFromXof(LPDIRECTXFILEDATA pXofObjMesh, DWORD Options, LPDIRECT3DDEVICE8 pDevice,
                                   LPD3DXBUFFER* ppAdjacency, LPD3DXBUFFER* ppMaterials, DWORD* pNumMaterials,
                                   LPD3DXMESH* ppMesh)
{
    // Outputs are cleared first, so every failure returns them as NULL or 0.
    if (ppAdjacency)
        *ppAdjacency = nullptr;
    if (ppMaterials)
        *ppMaterials = nullptr;
    if (pNumMaterials)
        *pNumMaterials = 0;
    if (ppMesh)
        *ppMesh = nullptr;
    if (!pXofObjMesh || !ppMesh)
        return D3DERR_INVALIDCALL;
    // The mask test requires every bit of D3DXMESH_SYSTEMMEM to be set.
    if (!pDevice && (Options & D3DXMESH_SYSTEMMEM) != D3DXMESH_SYSTEMMEM)
    {
        LogError("D3DXLoadMeshFromXof: without a device only D3DXMESH_SYSTEMMEM meshes are offered");
        return D3DERR_INVALIDCALL;
    }
    // Only a Mesh object is accepted; its children are read from this same object below.
    if (!IsType(pXofObjMesh, TID_D3DRMMesh))
    {
        LogError("D3DXLoadMeshFromXof: the object is not a Mesh");
        return D3DXERR_INVALIDDATA;
    }
    // Vectors and strings sized from large counts throw std::bad_alloc, which is turned into
    // E_OUTOFMEMORY here.
    try
    {
        MeshData mesh;
        if (!ReadMesh(pXofObjMesh, mesh) || !ReadChildren(pXofObjMesh, mesh))
            return D3DXERR_INVALIDDATA;
        const HRESULT hr = Build(mesh, Options, pDevice, ppAdjacency, ppMaterials, ppMesh);
        // This is the number of materials read, reported even when no material buffer was asked
        // for.
        if (SUCCEEDED(hr) && pNumMaterials)
            *pNumMaterials = static_cast<DWORD>(mesh.materials.size());
        return hr;
    }
    catch (const std::bad_alloc&)
    {
        LogError("D3DXLoadMeshFromXof: out of memory");
        return E_OUTOFMEMORY;
    }
}
