/*
 * Tests a reader for DirectX .x files that sits behind the IDirectXFile COM interfaces, and the
 * UUID helpers it uses. The datakit writer builds files in text, binary and compressed forms. Each
 * test reads them back through DirectXFileCreate, RegisterTemplates and CreateEnumObject, then
 * checks the objects returned. Dump and DumpAll turn a whole file into indented text, so different
 * encodings of one model can be compared as plain strings. Quad and Model supply shared sample
 * content. Other tests cover packed byte layouts, lax text syntax, references, reference counts
 * and object lifetimes, template registration, path lookup, rejection of corrupt input, and UUID
 * creation and ordering.
 */
#include "TempDir.h"
#include "datakit/ByteWriter.h"
#include "datakit/XWriter.h"
#include "platform/dxfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using datakit::XFile;
using datakit::XFormat;
using datakit::XObject;

// Copies each character as one byte and adds no terminator, so the byte count equals the string
// length.
Bytes FromText(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Opens bytes from memory with the built-in template stream registered, as the engine does.
HRESULT Open(const Bytes& bytes, IDirectXFileEnumObject** out)
{
    IDirectXFile* file = nullptr;
    HRESULT hr = DirectXFileCreate(&file);
    if (FAILED(hr))
        return hr;
    // The built-in templates must be registered before the enumerator is created; otherwise
    // objects of built-in types such as Mesh or Frame would have no template to parse against.
    hr = file->RegisterTemplates(const_cast<unsigned char*>(D3DRM_XTEMPLATES), D3DRM_XTEMPLATE_BYTES);
    if (SUCCEEDED(hr))
    {
        // The structure takes a non-const pointer, so the const is cast away; the size narrows to
        // a DWORD.
        DXFILELOADMEMORY memory{const_cast<uint8_t*>(bytes.data()), static_cast<DWORD>(bytes.size())};
        hr = file->CreateEnumObject(&memory, DXFILELOAD_FROMMEMORY, out);
    }
    // The IDirectXFile is released on both paths; on success the enumerator remains usable without
    // it, as every caller relies on.
    file->Release();
    return hr;
}

// Uses the two-call pattern: the first call with a null buffer reports the size needed, including
// the terminating NUL, and the second fills the buffer. The trailing NUL is then trimmed. A name
// "Root" reports 5 and becomes 4 characters, and a reported size of 0 gives an empty string.
std::string Name(IDirectXFileObject* o)
{
    DWORD size = 0;
    EXPECT_EQ(o->GetName(nullptr, &size), DXFILE_OK);
    std::string name(size, '\0');
    EXPECT_EQ(o->GetName(name.data(), &size), DXFILE_OK);
    name.resize(size ? size - 1 : 0);
    return name;
}

std::string GuidText(const GUID& g)
{
    // 36 formatted characters plus the NUL fit in 40 bytes.
    char b[40];
    std::snprintf(b, sizeof b, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return b;
}

// The whole tree as text: types, names, ids, packed bytes (a texture file name's pointer as its string) and
// children in order, references by the name they resolve to.
void Dump(IDirectXFileData* d, std::string& out, int depth)
{
    // Each object becomes one line: indent by depth, type GUID, quoted name, id, then every packed
    // data byte in hex.
    const GUID* type = nullptr;
    ASSERT_EQ(d->GetType(&type), DXFILE_OK);
    GUID id;
    ASSERT_EQ(d->GetId(&id), DXFILE_OK);
    out += std::string(depth, ' ') + GuidText(*type) + " '" + Name(d) + "' " + GuidText(id) + " :";
    DWORD size = 0;
    void* data = nullptr;
    ASSERT_EQ(d->GetData(nullptr, &size, &data), DXFILE_OK);
    // A TextureFilename's packed data is a char pointer, and pointer values differ between reads.
    // Printing the string it points to keeps dumps of different encodings comparable.
    if (IsEqualGUID(*type, TID_D3DRMTextureFilename))
    {
        ASSERT_EQ(size, sizeof(char*));
        const char* s;
        std::memcpy(&s, data, sizeof s);
        out += std::string(" \"") + s + "\"";
    }
    else
        for (DWORD i = 0; i < size; ++i)
        {
            char b[4];
            std::snprintf(b, sizeof b, " %02x", static_cast<const uint8_t*>(data)[i]);
            out += b;
        }
    out += "\n";
    IDirectXFileObject* child = nullptr;
    HRESULT hr;
    // Children come back one at a time until DXFILEERR_NOMOREOBJECTS; any other result ends the
    // loop and fails the check below.
    while ((hr = d->GetNextObject(&child)) == DXFILE_OK)
    {
        IDirectXFileData* childData = nullptr;
        IDirectXFileDataReference* reference = nullptr;
        // A child is either nested data, which is dumped recursively one level deeper, or a
        // reference, which is printed as an arrow to the name of the object it resolves to.
        if (SUCCEEDED(child->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&childData))))
        {
            Dump(childData, out, depth + 1);
            childData->Release();
        }
        else if (SUCCEEDED(child->QueryInterface(IID_IDirectXFileDataReference,
                                                 reinterpret_cast<void**>(&reference))))
        {
            IDirectXFileData* target = nullptr;
            ASSERT_EQ(reference->Resolve(&target), DXFILE_OK);
            out += std::string(depth + 1, ' ') + "-> '" + Name(target) + "'\n";
            target->Release();
            reference->Release();
        }
        else
            ADD_FAILURE() << "a child that is neither data nor reference";
        // The interface taken by QueryInterface has already been released, so only the reference
        // from GetNextObject remains and this release must reach zero.
        EXPECT_EQ(child->Release(), 0u);
    }
    EXPECT_EQ(hr, DXFILEERR_NOMOREOBJECTS);
}

// Returns an empty string if the file does not open. The callers' comparisons then fail rather
// than match by accident.
std::string DumpAll(const Bytes& bytes)
{
    IDirectXFileEnumObject* e = nullptr;
    HRESULT hr = Open(bytes, &e);
    EXPECT_EQ(hr, DXFILE_OK);
    if (FAILED(hr))
        return {};
    std::string out;
    IDirectXFileData* d = nullptr;
    while ((hr = e->GetNextDataObject(&d)) == DXFILE_OK)
    {
        Dump(d, out, 0);
        // Each top-level object must be held only by this loop once its children have been walked.
        EXPECT_EQ(d->Release(), 0u);
    }
    EXPECT_EQ(hr, DXFILEERR_NOMOREOBJECTS);
    EXPECT_EQ(e->Release(), 0u);
    return out;
}

datakit::XMeshData Quad()
{
    datakit::XMeshData m;
    // Five vertices: a quad on 0..3 and a triangle on 3, 2, 4. The normals are per face, selected
    // through normalFaces, while texture coordinates and colours are per vertex.
    m.positions = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {0, 2, 0.1f}};
    m.faces = {{0, 1, 2, 3}, {3, 2, 4}};
    m.normals = {{0, 0, -1}, {0, 0.70710677f, -0.70710677f}};
    m.normalFaces = {{0, 0, 0, 0}, {1, 1, 1}};
    m.texcoords = {{0, 1}, {1, 1}, {1, 0}, {0, 0}, {0.5f, -0.25f}};
    m.colors = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 0.5f}, {0.1f, 0.2f, 0.3f, 0.4f}};
    datakit::XMaterial red;
    red.faceColor = {1, 0, 0, 1};
    red.power = 8;
    red.specular = {0.5f, 0.5f, 0.5f};
    red.texture = "tex\\red.bmp";
    datakit::XMaterial plain;
    plain.faceColor = {0.25f, 0.5f, 0.75f, 1};
    plain.emissive = {0.1f, 0, 0};
    m.materials = {red, plain};
    // Face 0 uses material 1 (plain) and face 1 uses material 0 (red). Only red carries a texture,
    // which the packing test reads through the first material.
    m.faceMaterials = {1, 0};
    return m;
}

XFile Model()
{
    const datakit::XGuid meshId = datakit::ParseXGuid("01234567-89AB-CDEF-0123-456789ABCDEF");
    datakit::XMatrix m = datakit::XIdentity();
    // Elements 12 to 14 are the translation row. The lax text test shows the same place, bytes 48
    // onward, holding 10, 20, 30.
    m[12] = 1.5f;
    m[13] = -2.0f;
    m[14] = 1e-3f;
    datakit::XMatrix arm = datakit::XIdentity();
    arm[0] = 0.333333343f;
    XObject root = datakit::MakeFrame(
        "Root", m, {datakit::MakeMesh(Quad(), "Body", meshId), datakit::MakeFrame("Arm", arm)});
    std::vector<XObject> keys;
    // The key of type 0 carries four values per entry and the key of type 2 three. The
    // wrong-value-count test shows that these counts must match the key type.
    keys.push_back(datakit::MakeAnimationKey(0, {{0, {1, 0, 0, 0}}, {1000, {0.7071f, 0, 0.7071f, 0}}}));
    keys.push_back(datakit::MakeAnimationKey(2, {{0, {0, 0, 0}}, {500, {1, 2, 3}}}));
    XObject set = datakit::MakeAnimationSet("Walk", {datakit::MakeAnimation("Arm", std::move(keys), true)});
    XFile file;
    // A Header object comes first; the first test shows that it is not enumerated.
    file.objects.push_back(XObject("Header").Word(1).Word(0).Dword(1));
    file.objects.push_back(std::move(root));
    file.objects.push_back(std::move(set));
    return file;
}

TEST(XFile, OneModelReadsTheSameInEveryForm)
{
    const XFile model = Model();
    // The dump of the writer's output with default options is the reference that every other form
    // must match exactly.
    const std::string text = DumpAll(datakit::WriteX(model));
    ASSERT_FALSE(text.empty());
    // Header objects are not enumerated; the frame and the set are.
    EXPECT_EQ(text.rfind("3D82AB46-62DA-11CF-AB39-0020AF71E433 'Root'", 0), 0u) << text;
    EXPECT_NE(text.find("'Body' 01234567-89AB-CDEF-0123-456789ABCDEF"), std::string::npos);
    EXPECT_NE(text.find("\"tex\\red.bmp\""), std::string::npos);
    EXPECT_NE(text.find("-> 'Arm'"), std::string::npos);

    struct Case
    {
        const char* what;
        datakit::XWriteOptions options;
    } cases[] = {
        {"binary 32", {XFormat::Binary, false}},
        {"binary 64", {XFormat::Binary, true}},
        {"text 64", {XFormat::Text, true}},
        {"compressed text", {XFormat::CompressedText, false}},
        {"compressed binary", {XFormat::CompressedBinary, false}},
        {"compressed binary 64, small chained blocks", {XFormat::CompressedBinary, true, "0302", 97, true}},
        {"compressed text, small independent blocks", {XFormat::CompressedText, false, "0303", 50, false}},
    };
    for (const Case& c : cases)
    {
        // Names the failing case in the assertion output.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DumpAll(datakit::WriteX(model, c.options)), text);
    }
}

// The bytes D3DX reads from a Mesh object: counts, vertices, faces of any size; then its children.
TEST(XFile, MeshDataIsPackedAsTheTemplateLaysItOut)
{
    XFile file;
    file.objects.push_back(datakit::MakeMesh(Quad(), "Q"));
    for (XFormat format : {XFormat::Text, XFormat::Binary})
    {
        IDirectXFileEnumObject* e = nullptr;
        // The enumerator and the mesh from the previous pass are released at the end of the loop
        // body, so each format starts fresh.
        ASSERT_EQ(Open(datakit::WriteX(file, {format, format == XFormat::Binary}), &e), DXFILE_OK);
        IDirectXFileData* mesh = nullptr;
        ASSERT_EQ(e->GetNextDataObject(&mesh), DXFILE_OK);
        DWORD size = 0;
        void* data = nullptr;
        ASSERT_EQ(mesh->GetData(nullptr, &size, &data), DXFILE_OK);
        datakit::ByteWriter expected;
        // The expected layout is nVertices 5, then 15 floats, nFaces 2, then each face as its
        // index count followed by its indices: 4;0,1,2,3 and 3;3,2,4.
        expected.U32(5);
        for (const auto& p : Quad().positions)
            expected.F32(p[0]).F32(p[1]).F32(p[2]);
        expected.U32(2).U32(4).U32(0).U32(1).U32(2).U32(3).U32(3).U32(3).U32(2).U32(4);
        EXPECT_EQ(Bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size), expected.Data());

        // One member by name: its own bytes.
        ASSERT_EQ(mesh->GetData("nFaces", &size, &data), DXFILE_OK);
        EXPECT_EQ(size, 4u);
        EXPECT_EQ(*static_cast<uint32_t*>(data), 2u);
        ASSERT_EQ(mesh->GetData("faces", &size, &data), DXFILE_OK);
        EXPECT_EQ(size, 4u * 9);
        // An unknown member name is refused instead of returning the whole object.
        EXPECT_EQ(mesh->GetData("nothing", &size, &data), DXFILEERR_BADDATAREFERENCE);

        std::vector<const GUID*> types;
        IDirectXFileObject* child = nullptr;
        while (mesh->GetNextObject(&child) == DXFILE_OK)
        {
            IDirectXFileData* d = nullptr;
            ASSERT_EQ(child->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&d)), S_OK);
            const GUID* type = nullptr;
            d->GetType(&type);
            types.push_back(type);
            d->GetData(nullptr, &size, &data);
            const auto* b = static_cast<const uint8_t*>(data);
            if (IsEqualGUID(*type, TID_D3DRMMeshMaterialList))
            {
                datakit::ByteWriter list;
                // nMaterials 2, nFaceIndexes 2, then the per-face material indices 1 and 0 from
                // faceMaterials.
                list.U32(2).U32(2).U32(1).U32(0);
                EXPECT_EQ(Bytes(b, b + size), list.Data());
                IDirectXFileObject* m = nullptr;
                ASSERT_EQ(d->GetNextObject(&m), DXFILE_OK);
                IDirectXFileData* material = nullptr;
                ASSERT_EQ(m->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&material)), S_OK);
                material->GetData(nullptr, &size, &data);
                datakit::ByteWriter mat;
                // Eleven floats: faceColor 4, power 1, specular 3, then emissive 3, which red
                // leaves at zero.
                mat.F32(1).F32(0).F32(0).F32(1).F32(8).F32(0.5f).F32(0.5f).F32(0.5f).F32(0).F32(0).F32(0);
                EXPECT_EQ(Bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size), mat.Data());
                IDirectXFileObject* t = nullptr;
                ASSERT_EQ(material->GetNextObject(&t), DXFILE_OK);
                IDirectXFileData* texture = nullptr;
                ASSERT_EQ(t->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&texture)), S_OK);
                ASSERT_EQ(texture->GetData(nullptr, &size, &data), DXFILE_OK);
                ASSERT_EQ(size, sizeof(char*));
                // The texture's packed data is a pointer to the file name string, not the
                // characters themselves.
                EXPECT_STREQ(*static_cast<char**>(data), "tex\\red.bmp");
                texture->Release();
                t->Release();
                material->Release();
                m->Release();
            }
            else if (IsEqualGUID(*type, TID_D3DRMMeshTextureCoords))
            {
                // A DWORD count followed by five (u, v) pairs of 8 bytes. The offset 4 + 4*8 + 4
                // skips the count, four pairs and the fifth u to land on the fifth v, which is
                // -0.25.
                ASSERT_EQ(size, 4u + 5 * 8);
                float v;
                std::memcpy(&v, b + 4 + 4 * 8 + 4, 4);
                EXPECT_EQ(v, -0.25f);
            }
            else if (IsEqualGUID(*type, TID_D3DRMMeshVertexColors))
            {
                // Each colour entry is a DWORD vertex index plus four floats, 20 bytes, for five
                // vertices after the count.
                EXPECT_EQ(size, 4u + 5 * 20);
            }
            else if (IsEqualGUID(*type, TID_D3DRMMeshNormals))
            {
                // nNormals, two 12-byte vectors, nFaceNormals, then the face normal indices as 1+4
                // and 1+3 DWORDs.
                EXPECT_EQ(size, 4u + 2 * 12 + 4 + (5 + 4) * 4);
            }
            d->Release();
            child->Release();
        }
        // The children appear in a fixed order: normals, texture coordinates, colours, material
        // list.
        ASSERT_EQ(types.size(), 4u);
        EXPECT_TRUE(IsEqualGUID(*types[0], TID_D3DRMMeshNormals));
        EXPECT_TRUE(IsEqualGUID(*types[1], TID_D3DRMMeshTextureCoords));
        EXPECT_TRUE(IsEqualGUID(*types[2], TID_D3DRMMeshVertexColors));
        EXPECT_TRUE(IsEqualGUID(*types[3], TID_D3DRMMeshMaterialList));
        mesh->Release();
        e->Release();
    }
}

// Text as exporters write it: comments, doubled and missing separators, commas between list items, templates
// of the file's own, instance ids and references of every form.
TEST(XFile, LaxTextWithOwnTemplatesAndReferences)
{
    // Pair declares its own GUID and a two-dimensional SWORD array sized by count. Mesh is
    // redeclared here, ahead of the built-in one. The data uses doubled and missing separators,
    // commas, whitespace-only separators and floats written as 1.5e1, -2. and .25.
    const std::string text = R"(xof 0303txt 0032
# exported by hand
// another comment
template Pair {
 <11111111-2222-3333-4444-555555555555>
 DWORD count;       # a comment inside
 array SWORD items[count][2];
 STRING label;
 [...]
}
template Mesh {
 <3D82AB44-62DA-11CF-AB39-0020AF71E433>
 DWORD nVertices;
 array Vector vertices[nVertices];
 DWORD nFaces;
 array MeshFace faces[nFaces];
 [...]
}
Pair first {
 <AAAAAAAA-0000-0000-0000-000000000001>
 2;; -1, 2,, 3 4;;
 "lab el";
 Vector inner { 1.5e1; -2.; .25;; }
}
Frame Root {
 FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 10,20,30,1;; }
 Mesh {
  3;
  0.0;0.0;0.0;,
  1.0;0.0;0.0;,
  0.0;1.0;0.0;;
  1;
  3;0,1,2;;
 }
 { first }
 { <AAAAAAAA-0000-0000-0000-000000000001> }
 {first <AAAAAAAA-0000-0000-0000-000000000001>}
 { missing }
}
)";
    IDirectXFileEnumObject* e = nullptr;
    ASSERT_EQ(Open(FromText(text), &e), DXFILE_OK);
    IDirectXFileData* first = nullptr;
    ASSERT_EQ(e->GetNextDataObject(&first), DXFILE_OK);
    EXPECT_EQ(Name(first), "first");
    const GUID* type = nullptr;
    first->GetType(&type);
    EXPECT_EQ(GuidText(*type), "11111111-2222-3333-4444-555555555555");
    GUID id;
    first->GetId(&id);
    EXPECT_EQ(GuidText(id), "AAAAAAAA-0000-0000-0000-000000000001");
    DWORD size = 0;
    void* data = nullptr;
    ASSERT_EQ(first->GetData(nullptr, &size, &data), DXFILE_OK);
    // The size is the count DWORD, four 2-byte SWORDs, and the STRING member packed as a char
    // pointer. The items start at offset 4 and the label pointer at offset 12.
    ASSERT_EQ(size, 4u + 4 * 2 + sizeof(char*));
    const auto* b = static_cast<const uint8_t*>(data);
    int16_t items[4];
    std::memcpy(items, b + 4, 8);
    EXPECT_EQ(items[0], -1);
    EXPECT_EQ(items[1], 2);
    EXPECT_EQ(items[2], 3);
    EXPECT_EQ(items[3], 4);
    const char* label;
    std::memcpy(&label, b + 12, sizeof label);
    EXPECT_STREQ(label, "lab el");
    IDirectXFileObject* child = nullptr;
    ASSERT_EQ(first->GetNextObject(&child), DXFILE_OK);
    IDirectXFileData* inner = nullptr;
    ASSERT_EQ(child->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&inner)), S_OK);
    inner->GetData(nullptr, &size, &data);
    ASSERT_EQ(size, 12u);
    float v[3];
    std::memcpy(v, data, 12);
    // 1.5e1, -2. and .25 parse to 15, -2 and 0.25, so exponents, a trailing dot and a leading dot
    // are all accepted.
    EXPECT_EQ(v[0], 15.0f);
    EXPECT_EQ(v[1], -2.0f);
    EXPECT_EQ(v[2], 0.25f);
    inner->Release();
    child->Release();

    IDirectXFileData* root = nullptr;
    ASSERT_EQ(e->GetNextDataObject(&root), DXFILE_OK);
    IDirectXFileData* end = nullptr;
    // Past the last top-level object the call fails and also sets the output to null.
    EXPECT_EQ(e->GetNextDataObject(&end), DXFILEERR_NOMOREOBJECTS);
    EXPECT_EQ(end, nullptr);
    std::vector<IDirectXFileObject*> children;
    while (root->GetNextObject(&child) == DXFILE_OK)
        children.push_back(child);
    // Six children: the matrix, the mesh, three references to first, and the reference to missing.
    ASSERT_EQ(children.size(), 6u);
    IDirectXFileData* matrix = nullptr;
    ASSERT_EQ(children[0]->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&matrix)), S_OK);
    matrix->GetData(nullptr, &size, &data);
    ASSERT_EQ(size, 64u);
    // Bytes 48 to 59 hold the fourth row's first three floats, 10, 20, 30.
    std::memcpy(v, static_cast<uint8_t*>(data) + 48, 12);
    EXPECT_EQ(v[2], 30.0f);
    matrix->Release();
    // The file's own Mesh declaration packs as the built-in one.
    IDirectXFileData* mesh = nullptr;
    ASSERT_EQ(children[1]->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&mesh)), S_OK);
    mesh->GetData(nullptr, &size, &data);
    // nVertices, three 12-byte vectors, nFaces, then one face of 1+3 DWORDs.
    EXPECT_EQ(size, 4u + 36 + 4 + 16);
    mesh->Release();
    // The three references name first by name, by id, and by both, and each resolves to the same
    // object.
    for (int i = 2; i < 5; ++i)
    {
        IDirectXFileDataReference* reference = nullptr;
        ASSERT_EQ(children[static_cast<size_t>(i)]->QueryInterface(IID_IDirectXFileDataReference,
                                                                   reinterpret_cast<void**>(&reference)),
                  S_OK);
        IDirectXFileData* target = nullptr;
        ASSERT_EQ(reference->Resolve(&target), DXFILE_OK) << i;
        EXPECT_EQ(Name(target), "first");
        target->Release();
        reference->Release();
    }
    // A reference to nothing: the file still reads, the reference names its target but does not resolve.
    IDirectXFileDataReference* missing = nullptr;
    ASSERT_EQ(children[5]->QueryInterface(IID_IDirectXFileDataReference, reinterpret_cast<void**>(&missing)),
              S_OK);
    // A reference reports the name it refers to even when nothing by that name exists.
    EXPECT_EQ(Name(missing), "missing");
    // Starts from a non-null value so the check below shows that a failed Resolve clears its
    // output.
    IDirectXFileData* nothing = reinterpret_cast<IDirectXFileData*>(1);
    EXPECT_EQ(missing->Resolve(&nothing), DXFILEERR_BADDATAREFERENCE);
    EXPECT_EQ(nothing, nullptr);
    missing->Release();
    // All QueryInterface references have been released, so each child's last release reaches zero.
    for (IDirectXFileObject* c : children)
        EXPECT_EQ(c->Release(), 0u);

    IDirectXFileData* byName = nullptr;
    // Lookup by name also finds inner, which is nested inside first rather than at the top level.
    ASSERT_EQ(e->GetDataObjectByName("inner", &byName), DXFILE_OK);
    byName->Release();
    GUID wanted = id;
    ASSERT_EQ(e->GetDataObjectById(wanted, &byName), DXFILE_OK);
    EXPECT_EQ(Name(byName), "first");
    byName->Release();
    // A name that matches nothing gives DXFILEERR_NOTFOUND.
    EXPECT_EQ(e->GetDataObjectByName("absent", &byName), DXFILEERR_NOTFOUND);
    root->Release();
    first->Release();
    e->Release();
}

TEST(XFile, ObjectsKeepTheirFileAliveAndCountReferences)
{
    XFile file;
    std::string longName(100, 'n');
    file.objects.push_back(datakit::MakeFrame(longName, datakit::XIdentity()));
    file.objects.push_back(XObject("Frame"));
    IDirectXFileEnumObject* e = nullptr;
    ASSERT_EQ(Open(datakit::WriteX(file), &e), DXFILE_OK);
    IDirectXFileData* frame = nullptr;
    IDirectXFileData* unnamed = nullptr;
    ASSERT_EQ(e->GetNextDataObject(&frame), DXFILE_OK);
    ASSERT_EQ(e->GetNextDataObject(&unnamed), DXFILE_OK);
    // The enumerator starts with one reference. The enumerator is released to zero here while
    // frame and unnamed are still held; the rest of the test shows that they stay usable.
    EXPECT_EQ(e->AddRef(), 2u);
    EXPECT_EQ(e->Release(), 1u);
    EXPECT_EQ(e->Release(), 0u);

    // Names are returned whole; a buffer too small is refused with the size it needs.
    char small[64];
    DWORD size = sizeof small;
    EXPECT_EQ(frame->GetName(small, &size), DXFILEERR_BADVALUE);
    // The required size is 101: the 100-character name plus its terminator.
    EXPECT_EQ(size, 101u);
    EXPECT_EQ(Name(frame), longName);
    size = sizeof small;
    ASSERT_EQ(unnamed->GetName(small, &size), DXFILE_OK);
    // An object without a name reports size 1 and returns an empty string, not an error.
    EXPECT_EQ(size, 1u);
    EXPECT_STREQ(small, "");
    // The id starts non-zero so the test shows that GetId overwrites it with GUID_NULL for an
    // object that has no id.
    GUID id{1, 2, 3, {4}};
    ASSERT_EQ(unnamed->GetId(&id), DXFILE_OK);
    EXPECT_TRUE(IsEqualGUID(id, GUID_NULL));

    IDirectXFileObject* asObject = nullptr;
    // Both interfaces share frame's single count, which rises from 1 to 3, so the two releases
    // return 2 and then 1.
    ASSERT_EQ(frame->QueryInterface(IID_IDirectXFileObject, reinterpret_cast<void**>(&asObject)), S_OK);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(frame->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    void* none = nullptr;
    // A data object does not expose the reference interface, and the refused query nulls its
    // output.
    EXPECT_EQ(frame->QueryInterface(IID_IDirectXFileDataReference, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(asObject->Release(), 2u);
    EXPECT_EQ(unknown->Release(), 1u);

    // The enumerator is gone; the child's data is still there.
    IDirectXFileObject* child = nullptr;
    ASSERT_EQ(frame->GetNextObject(&child), DXFILE_OK);
    // After frame and unnamed reach zero, the child taken from frame must still read its matrix
    // data, so children keep the underlying file data alive.
    EXPECT_EQ(frame->Release(), 0u);
    EXPECT_EQ(unnamed->Release(), 0u);
    IDirectXFileData* matrix = nullptr;
    ASSERT_EQ(child->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&matrix)), S_OK);
    DWORD bytes = 0;
    void* data = nullptr;
    ASSERT_EQ(matrix->GetData(nullptr, &bytes, &data), DXFILE_OK);
    ASSERT_EQ(bytes, 64u);
    // The last element of the identity matrix is 1.
    EXPECT_EQ(static_cast<float*>(data)[15], 1.0f);
    // The count is 1 because child still holds the object that matrix refers to.
    EXPECT_EQ(matrix->Release(), 1u);
    EXPECT_EQ(child->Release(), 0u);
}

TEST(XFile, BuiltInTemplateStreamRegistersAndDescribesTheSkinningTemplates)
{
    ASSERT_GT(D3DRM_XTEMPLATE_BYTES, 16u);
    // The built-in stream is a binary .x stream, beginning with the 16-byte binary header.
    EXPECT_EQ(std::memcmp(D3DRM_XTEMPLATES, "xof 0303bin 0032", 16), 0);
    IDirectXFile* file = nullptr;
    ASSERT_EQ(DirectXFileCreate(&file), DXFILE_OK);
    // Registering the same stream three times succeeds each time, so duplicate templates are
    // accepted.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(
            file->RegisterTemplates(const_cast<unsigned char*>(D3DRM_XTEMPLATES), D3DRM_XTEMPLATE_BYTES),
            DXFILE_OK);
    // A template stream in text registers too; a stream with data objects is refused.
    const std::string extra = "xof 0303txt 0032\ntemplate Extra { <01010101-0202-0303-0404-050505050505> "
                              "DWORD a; }\n";
    EXPECT_EQ(file->RegisterTemplates(const_cast<char*>(extra.data()), static_cast<DWORD>(extra.size())),
              DXFILE_OK);
    const std::string data = "xof 0303txt 0032\nExtra { 1; }\n";
    // A stream containing a data object rather than only templates is refused by
    // RegisterTemplates.
    EXPECT_TRUE(
        FAILED(file->RegisterTemplates(const_cast<char*>(data.data()), static_cast<DWORD>(data.size()))));
    IDirectXFileSaveObject* save = nullptr;
    // Saving is not supported: CreateSaveObject reports E_NOTIMPL.
    EXPECT_EQ(file->CreateSaveObject("x.x", DXFILEFORMAT_TEXT, &save), E_NOTIMPL);

    XFile x;
    XObject skin("SkinWeights");
    skin.String("Bone").Dword(2).DwordArray({3, 4}).FloatArray({0.25, 0.75});
    const datakit::XMatrix identity = datakit::XIdentity();
    std::vector<double> offset(identity.begin(), identity.end());
    skin.Floats(offset);
    x.objects.push_back(XObject("Extra").Dword(7));
    x.objects.push_back(XObject("XSkinMeshHeader").Word(2).Word(4).Word(3));
    x.objects.push_back(skin);
    const Bytes bytes = datakit::WriteX(x, {XFormat::Binary});
    DXFILELOADMEMORY memory{const_cast<uint8_t*>(bytes.data()), static_cast<DWORD>(bytes.size())};
    IDirectXFileEnumObject* e = nullptr;
    // The enumerator is created on the same file object, so the Extra template registered above is
    // available to parse the first object.
    ASSERT_EQ(file->CreateEnumObject(&memory, DXFILELOAD_FROMMEMORY, &e), DXFILE_OK);
    // Extra is one DWORD, 4 bytes. XSkinMeshHeader is three WORDs, 6 bytes. SkinWeights is a
    // string pointer, a DWORD count, two DWORD indices, two floats and 16 matrix floats.
    const DWORD expectedSizes[] = {4, 6, sizeof(char*) + 4 + 8 + 8 + 64};
    // Extra's type is not checked, because its GUID exists only in the text registered above.
    const GUID* expectedTypes[] = {nullptr, &DXFILEOBJ_XSkinMeshHeader, &DXFILEOBJ_SkinWeights};
    for (int i = 0; i < 3; ++i)
    {
        IDirectXFileData* d = nullptr;
        ASSERT_EQ(e->GetNextDataObject(&d), DXFILE_OK);
        DWORD size = 0;
        void* p = nullptr;
        ASSERT_EQ(d->GetData(nullptr, &size, &p), DXFILE_OK);
        EXPECT_EQ(size, expectedSizes[i]) << i;
        const GUID* type = nullptr;
        d->GetType(&type);
        if (expectedTypes[i])
        {
            EXPECT_TRUE(IsEqualGUID(*type, *expectedTypes[i])) << i;
        }
        d->Release();
    }
    e->Release();
    EXPECT_EQ(file->Release(), 0u);
}

TEST(XFile, OpensFilesThroughThePathResolver)
{
    TempDir dir("xfile");
    ASSERT_FALSE(dir.Path().empty());
    const std::string base = dir.Path().string();
    std::filesystem::create_directories(base + "/Models");
    WriteAll(base + "/Models/Unit.X", datakit::WriteX(Model(), {XFormat::CompressedBinary}));
    IDirectXFile* file = nullptr;
    ASSERT_EQ(DirectXFileCreate(&file), DXFILE_OK);
    IDirectXFileEnumObject* e = nullptr;
    // The file is written as Models/Unit.X but opened with backslashes and different letter case,
    // and it must still be found.
    const std::string path = base + "\\MODELS\\unit.x";
    ASSERT_EQ(file->CreateEnumObject(const_cast<char*>(path.c_str()), DXFILELOAD_FROMFILE, &e), DXFILE_OK);
    IDirectXFileData* d = nullptr;
    ASSERT_EQ(e->GetNextDataObject(&d), DXFILE_OK);
    EXPECT_EQ(Name(d), "Root");
    d->Release();
    e->Release();
    const std::string missing = base + "/Models/none.x";
    // A path that matches no file gives DXFILEERR_FILENOTFOUND.
    EXPECT_EQ(file->CreateEnumObject(const_cast<char*>(missing.c_str()), DXFILELOAD_FROMFILE, &e),
              DXFILEERR_FILENOTFOUND);
    // Loading from a URL is refused with DXFILEERR_BADVALUE.
    EXPECT_EQ(file->CreateEnumObject(const_cast<char*>(missing.c_str()), DXFILELOAD_FROMURL, &e),
              DXFILEERR_BADVALUE);
    file->Release();
}

// An animation key whose value counts contradict its key type would send a reader past the object's data:
// that object refuses its data, and the rest of the file stays readable.
TEST(XFile, AnimationKeyWithWrongValueCountRefusesItsData)
{
    XFile x;
    std::vector<XObject> keys;
    // The type-0 key holds one four-value entry and one three-value entry, so its counts disagree
    // with its type. The type-1 key has a single three-value entry and is expected to read.
    keys.push_back(datakit::MakeAnimationKey(0, {{0, {1, 0, 0, 0}}, {10, {1, 0, 0}}}));
    keys.push_back(datakit::MakeAnimationKey(1, {{0, {1, 1, 1}}}));
    x.objects.push_back(datakit::MakeAnimationSet("S", {datakit::MakeAnimation("F", std::move(keys))}));
    IDirectXFileEnumObject* e = nullptr;
    ASSERT_EQ(Open(datakit::WriteX(x), &e), DXFILE_OK);
    IDirectXFileData* bad = nullptr;
    // The set containing the bad key is still found by name, so one bad object does not stop the
    // file from loading.
    ASSERT_EQ(e->GetDataObjectByName("S", &bad), DXFILE_OK);
    IDirectXFileObject* o = nullptr;
    IDirectXFileData* animation = nullptr;
    ASSERT_EQ(bad->GetNextObject(&o), DXFILE_OK);
    ASSERT_EQ(o->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&animation)), S_OK);
    o->Release();
    IDirectXFileObject* children[3] = {};
    for (auto& c : children)
        ASSERT_EQ(animation->GetNextObject(&c), DXFILE_OK);
    DWORD size = 0;
    void* data = nullptr;
    IDirectXFileData* key = nullptr;
    // The two keys are the second and third children of the animation.
    ASSERT_EQ(children[1]->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&key)), S_OK);
    // Both the whole object and the keys member are refused, and the data pointer is left null.
    EXPECT_EQ(key->GetData(nullptr, &size, &data), DXFILEERR_BADARRAYSIZE);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(key->GetData("keys", &size, &data), DXFILEERR_BADARRAYSIZE);
    key->Release();
    ASSERT_EQ(children[2]->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&key)), S_OK);
    EXPECT_EQ(key->GetData(nullptr, &size, &data), DXFILE_OK);
    // keyType and nKeys, then one entry made of a time DWORD, an nValues DWORD and three floats: 8
    // + 8 + 12.
    EXPECT_EQ(size, 8u + 8 + 12);
    key->Release();
    for (auto& c : children)
        c->Release();
    animation->Release();
    bad->Release();
    e->Release();
}

Bytes Header(const char* form)
{
    // Produces only the eight-byte signature and version, with the caller supplying the format and
    // float size text.
    return FromText(std::string("xof 0303") + form);
}

Bytes Cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Compressed(const Bytes& plain)
{
    // Compresses the plain file with datakit's compressor. The corruption cases below patch fixed
    // offsets within its output.
    return datakit::CompressX(plain, 64);
}

TEST(XFile, RefusesBrokenFiles)
{
    XFile small;
    small.objects.push_back(datakit::MakeMesh(Quad(), "Q"));
    const Bytes text = datakit::WriteX(small);
    const Bytes binary = datakit::WriteX(small, {XFormat::Binary});
    const Bytes zipped = Compressed(text);

    std::string nested = "xof 0303txt 0032\n";
    // 5000 unnamed frames, each nested inside the previous one. Reading is expected to refuse this
    // depth with DXFILEERR_BADFILE.
    for (int i = 0; i < 5000; ++i)
        nested += "Frame {";
    for (int i = 0; i < 5000; ++i)
        nested += "}";

    // A binary Mesh whose vertex list says four billion floats follow.
    datakit::ByteWriter hugeList;
    hugeList.Text("xof 0303bin 0032")
        .U16(1)
        .U32(4)
        .Text("Mesh")
        .U16(10)
        .U16(6)
        .U32(1)
        .U32(3)
        .U16(7)
        .U32(0xFFFFFFFF);
    // A name length of 0x7FFFFFFF followed by only four bytes.
    datakit::ByteWriter hugeName;
    hugeName.Text("xof 0303bin 0032").U16(1).U32(0x7FFFFFFF).Text("Mesh");

    // Per the case names, the total size sits at offset 16, and after four more bytes come the
    // block fields patched here: a length at 22 and 23, the signature at 24 and deflate data at
    // 26.
    Bytes badSignature = zipped;
    badSignature[16 + 4 + 4] = 'X';
    Bytes badBlock = zipped;
    badBlock[16 + 4 + 6] = 0xFF; // a deflate block of the reserved type
    Bytes badTotal = zipped;
    // The total is little-endian, so these bytes set it to 0x7FFFFFFF, beyond the accepted limit.
    badTotal[16] = 0xFF, badTotal[17] = 0xFF, badTotal[18] = 0xFF, badTotal[19] = 0x7F;
    Bytes shortTotal = zipped;
    // A total of 20 bytes, smaller than the blocks that follow.
    shortTotal[16] = 20, shortTotal[17] = 0, shortTotal[18] = 0, shortTotal[19] = 0;
    Bytes longBlock = zipped;
    // Raises the block's stated length past the end of the data.
    longBlock[16 + 4 + 2] = 0xF0, longBlock[16 + 4 + 3] = 0xFF;

    struct Case
    {
        const char* what;
        Bytes bytes;
        HRESULT expected;
    } cases[] = {
        {"empty", {}, DXFILEERR_BADFILETYPE},
        {"short header", FromText("xof 0303txt"), DXFILEERR_BADFILETYPE},
        {"bad signature", FromText("xaf 0303txt 0032\n"), DXFILEERR_BADFILETYPE},
        {"bad version", FromText("xof 0201txt 0032\n"), DXFILEERR_BADFILEVERSION},
        {"bad format", FromText("xof 0303abc 0032\n"), DXFILEERR_BADFILETYPE},
        {"bad float size", FromText("xof 0303txt 0016\n"), DXFILEERR_BADFILEFLOATSIZE},
        {"truncated text", Bytes(text.begin(), text.begin() + static_cast<long>(text.size() / 2)),
         DXFILEERR_BADARRAYSIZE},
        {"truncated binary", Bytes(binary.begin(), binary.end() - 7), DXFILEERR_BADFILE},
        {"truncated binary object", Bytes(binary.begin(), binary.end() - 2), DXFILEERR_BADFILE},
        {"count larger than the data", FromText("xof 0303txt 0032\nMesh { 4000000000; 0;0;0;; 0; }"),
         DXFILEERR_BADARRAYSIZE},
        {"nested count larger than the data",
         FromText("xof 0303txt 0032\nMesh { 1; 0;0;0;; 1; 4000000000; 1,2,3;; }"), DXFILEERR_BADARRAYSIZE},
        {"more values than the template", FromText("xof 0303txt 0032\nVector { 1; 2; 3; 4; }"),
         DXFILEERR_PARSEERROR},
        {"string for a number", FromText("xof 0303txt 0032\nVector { 1; \"2\"; 3; }"), DXFILEERR_PARSEERROR},
        {"fraction for a count", FromText("xof 0303txt 0032\nMeshFace { 1.5; 1; }"), DXFILEERR_PARSEERROR},
        {"binary list past the end", hugeList.Take(), DXFILEERR_BADFILE},
        {"binary name past the end", hugeName.Take(), DXFILEERR_BADFILE},
        {"unknown binary token", Cat(Header("bin 0032"), {0x63, 0x00}), DXFILEERR_PARSEERROR},
        {"unknown template", FromText("xof 0303txt 0032\nWidget w { 1; }"), DXFILEERR_NOTEMPLATE},
        {"template of an unknown type",
         FromText("xof 0303txt 0032\ntemplate T { <11111111-2222-3333-4444-555555555555> Widget w; }"),
         DXFILEERR_NOTEMPLATE},
        {"array sized by no member",
         FromText(
             "xof 0303txt 0032\ntemplate T { <11111111-2222-3333-4444-555555555555> array DWORD a[n]; }"),
         DXFILEERR_BADARRAYSIZE},
        {"malformed GUID", FromText("xof 0303txt 0032\nFrame { <1234> }"), DXFILEERR_PARSEERROR},
        {"unclosed string", FromText("xof 0303txt 0032\nTextureFilename { \"abc }"), DXFILEERR_PARSEERROR},
        {"empty reference", FromText("xof 0303txt 0032\nFrame { {} }"), DXFILEERR_BADDATAREFERENCE},
        {"deep nesting", FromText(nested), DXFILEERR_BADFILE},
        {"compressed: bad block signature", badSignature, DXFILEERR_BADFILE},
        {"compressed: corrupt block", badBlock, DXFILEERR_BADFILE},
        {"compressed: total beyond the limit", badTotal, DXFILEERR_BADFILE},
        {"compressed: blocks beyond the total", shortTotal, DXFILEERR_BADFILE},
        {"compressed: block past the end", longBlock, DXFILEERR_BADFILE},
        {"compressed: cut", Bytes(zipped.begin(), zipped.end() - 3), DXFILEERR_BADFILE},
        {"compressed: no size", Header("tzip0032"), DXFILEERR_BADFILE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Starts from a non-null value so each case shows that a failed Open sets the enumerator
        // to null.
        IDirectXFileEnumObject* e = reinterpret_cast<IDirectXFileEnumObject*>(1);
        EXPECT_EQ(Open(c.bytes, &e), c.expected);
        EXPECT_EQ(e, nullptr);
    }
    // The unbroken forms of the same files read.
    IDirectXFileEnumObject* e = nullptr;
    // The same files without the edits open, so each failure above comes from its edit and not
    // from the base file.
    for (const Bytes* good : {&text, &binary, &zipped})
    {
        ASSERT_EQ(Open(*good, &e), DXFILE_OK);
        e->Release();
    }
}

TEST(Uuid, CreatesDistinctVersionFourIds)
{
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i)
    {
        UUID id;
        ASSERT_EQ(UuidCreate(&id), RPC_S_OK);
        // Version 4 puts 4 in the top four bits of Data3, and the variant puts the two bits 10 at
        // the top of Data4[0].
        EXPECT_EQ(id.Data3 >> 12, 4);
        EXPECT_EQ(id.Data4[0] & 0xC0, 0x80);
        seen.insert(GuidText(id));
    }
    // All 1000 ids formatted differently, so no two were equal.
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(Uuid, ComparesFieldByFieldAsUnsignedNumbers)
{
    UUID nil{};
    UUID a{0x00000001, 0, 0, {0}};
    // 0x80000000 would be negative if compared as signed; it must sort above 1.
    UUID high{0x80000000, 0, 0, {0}};
    UUID word{0, 0xFFFF, 0, {0}};
    UUID third{0, 0, 1, {0}};
    UUID lastByte{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0xFF}};
    UUID firstByte{0, 0, 0, {0x01, 0, 0, 0, 0, 0, 0, 0}};
    struct Case
    {
        UUID* x;
        UUID* y;
        int expected;
    } cases[] = {
        {&a, &a, 0},
        {&a, &high, -1},
        {&high, &a, 1},
        {&word, &a, -1},
        {&third, &word, -1},
        {&lastByte, &firstByte, -1},
        {&firstByte, &third, -1},
        {nullptr, &nil, 0},
        {nullptr, nullptr, 0},
        {&a, nullptr, 1},
        {nullptr, &lastByte, -1},
    };
    for (const Case& c : cases)
    {
        // Starts at -1 so each case shows that the status is written as RPC_S_OK.
        LONG status = -1;
        EXPECT_EQ(UuidCompare(c.x, c.y, &status), c.expected);
        EXPECT_EQ(status, RPC_S_OK);
    }
}

} // namespace
