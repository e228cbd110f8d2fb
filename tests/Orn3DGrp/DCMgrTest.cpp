// The shared data containers on a real device: meshes shared by GUID, their materials and textures, ray
// tests, and camera-facing boards drawn in batches; and what works without a device.
#include "CDCBoard.h"
#include "CDCMesh.h"
#include "Orn3DGrp/CDCMgr.h"
#include "Orn3DGrp/CMTexMgr.h"

#include "TempDir.h"
#include "d3d_support.h"
#include "datakit/DdsWriter.h"
#include "datakit/XWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Reads a COM object's reference count without changing it: AddRef raises it by one, and Release
// returns the count after lowering it again, which is the count before the call.
ULONG RefCount(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

// The top-level data objects of a .x file written by datakit, alive as long as this object.
class XParsed
{
public:
    // m_bytes is the first member, so it is filled before the in-memory load below points into it.
    // On any failure the constructor returns early and size() stays 0, which is why callers check
    // size() before indexing.
    explicit XParsed(const datakit::XFile& x) : m_bytes(datakit::WriteX(x))
    {
        if (FAILED(DirectXFileCreate(&m_file)))
            return;
        // Registers the standard retained-mode templates so the mesh, material and texture data
        // written by datakit can be parsed. The const_cast only fits the API's non-const
        // parameter.
        m_file->RegisterTemplates(const_cast<unsigned char*>(D3DRM_XTEMPLATES), D3DRM_XTEMPLATE_BYTES);
        // The loader reads straight from m_bytes, so the bytes must outlive m_enum; that is why
        // they are a member and not a local.
        DXFILELOADMEMORY memory{m_bytes.data(), static_cast<DWORD>(m_bytes.size())};
        if (FAILED(m_file->CreateEnumObject(&memory, DXFILELOAD_FROMMEMORY, &m_enum)))
            return;
        IDirectXFileData* object = nullptr;
        // Each object is kept with the reference the enumerator hands out. The loop ends at the
        // first failing call, which is how the enumerator reports the end of the data.
        while (SUCCEEDED(m_enum->GetNextDataObject(&object)))
            m_objects.push_back(object);
    }
    // Releases in the reverse order of acquisition: the data objects, then the enumerator, then
    // the file object. Null members left by an early failure are skipped.
    ~XParsed()
    {
        for (IDirectXFileData* object : m_objects)
            object->Release();
        if (m_enum)
            m_enum->Release();
        if (m_file)
            m_file->Release();
    }
    // A copy would release the same COM objects twice.
    XParsed(const XParsed&) = delete;
    XParsed& operator=(const XParsed&) = delete;

    size_t size() const { return m_objects.size(); }
    // at() throws on a bad index instead of reading past the end of the vector.
    IDirectXFileData* operator[](size_t i) const { return m_objects.at(i); }

private:
    std::vector<uint8_t> m_bytes;
    IDirectXFile* m_file = nullptr;
    IDirectXFileEnumObject* m_enum = nullptr;
    std::vector<IDirectXFileData*> m_objects;
};

// A rectangle in the plane z, as two triangles with texture coordinates over the whole rectangle.
void AddQuad(datakit::XMeshData& mesh, float x0, float y0, float x1, float y1, float z, uint32_t material = 0)
{
    // base is the index of the first vertex appended here, so the faces refer to these four
    // corners even when the mesh already holds quads. On an empty mesh the corners are 0 top-left,
    // 1 top-right, 2 bottom-left and 3 bottom-right, and the faces are {0,1,2} and {2,1,3}; a
    // second quad gets 4 to 7.
    const auto base = static_cast<uint32_t>(mesh.positions.size());
    mesh.positions.insert(mesh.positions.end(), {{x0, y1, z}, {x1, y1, z}, {x0, y0, z}, {x1, y0, z}});
    // u runs from 0 to 1 between x0 and x1, and v runs from 0 to 1 between y1 and y0, so the
    // texture's left columns land on the x0 side.
    mesh.texcoords.insert(mesh.texcoords.end(), {{0, 0}, {1, 0}, {0, 1}, {1, 1}});
    mesh.faces.push_back({base, base + 1, base + 2});
    mesh.faces.push_back({base + 2, base + 1, base + 3});
    // One material index per triangle, so both halves of the quad fall in the same subset.
    mesh.faceMaterials.insert(mesh.faceMaterials.end(), {material, material});
}

// Only the texture file name is set; every other field keeps XMaterial's defaults.
datakit::XMaterial Material(const std::string& texture = {})
{
    datakit::XMaterial m;
    m.texture = texture;
    return m;
}

// Any fixed GUID serves here: the tests only need the same one on the meshes that should share a
// container.
const datakit::XGuid kMeshGuid = datakit::ParseXGuid("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");

// Fills the screen's items one per board index, all at view depth z.
std::vector<uint8_t> BoardList(const std::vector<DWORD>& boards, float x, float y, float z,
                               XMath::Color color = XMath::Color(1, 1, 1, 1))
{
    // The list is a header followed by count items, so it lives in a byte buffer of SizeFor(count)
    // bytes. The pointer from AsList is valid only while that vector is alive and unchanged.
    std::vector<uint8_t> bytes(DCBoardList::SizeFor(boards.size()));
    auto* list = reinterpret_cast<DCBoardList*>(bytes.data());
    list->count = static_cast<DWORD>(boards.size());
    for (size_t i = 0; i < boards.size(); ++i)
    {
        DCBoardItem& item = list->Items()[i];
        item.board = boards[i];
        // An identity matrix with the translation in its fourth row puts the item's origin at (x,
        // y, z).
        item.matrix = XMath::Matrix();
        item.matrix._41 = x;
        item.matrix._42 = y;
        item.matrix._43 = z;
        item.color = color;
    }
    return bytes;
}

const DCBoardList* AsList(const std::vector<uint8_t>& bytes)
{
    return reinterpret_cast<const DCBoardList*>(bytes.data());
}

class DCMgrTest : public d3dtest::DeviceTest
{
protected:
    // The baseline count is read before either manager is initialised. The texture manager is made
    // and initialised first because the container manager's Init takes it.
    void SetUp() override
    {
        DeviceTest::SetUp();
        ASSERT_FALSE(m_dir.Path().empty());
        m_device = MakeDevice(kWidth, kHeight, false);
        ASSERT_NE(m_device, nullptr);
        // The device's count before the managers hold it; TearDown expects the same count once
        // both are gone.
        m_baseRefs = RefCount(m_device);
        m_tex = std::make_unique<CMTexMgr>();
        m_dc = std::make_unique<CDCMgr>();
        m_tex->Init(m_device);
        m_dc->Init(m_device, m_tex.get());
        m_folder = m_dir.Path().string() + "/";
        WriteAll(m_folder + "white.dds",
                 datakit::WriteDds(datakit::DdsFormat::A8R8G8B8, datakit::SolidDds(8, 8, 0xFFFFFFFF)));
        WriteAll(m_folder + "blue.dds",
                 datakit::WriteDds(datakit::DdsFormat::A8R8G8B8, datakit::SolidDds(8, 8, 0xFF0000FF)));
        // The 8 x 8 pixels are listed row by row, so i % 8 is the column: columns 0 to 3 are red
        // and 4 to 7 green. This gives a left half and a right half that show which end of the
        // texture a board samples.
        datakit::DdsPicture halves{8, 8, {}};
        for (int i = 0; i < 64; ++i)
            halves.argb.push_back(i % 8 < 4 ? 0xFFFF0000 : 0xFF00FF00);
        WriteAll(m_folder + "halves.dds", datakit::WriteDds(datakit::DdsFormat::A8R8G8B8, {halves}));
    }
    void TearDown() override
    {
        // The container manager goes first because its containers hold handles in the texture
        // manager. The counts are compared only after both managers have let the device go.
        m_dc.reset();
        m_tex.reset();
        if (m_device)
        {
            EXPECT_EQ(RefCount(m_device), m_baseRefs) << "every container and texture let the device go";
        }
        DeviceTest::TearDown();
    }

    // Orthographic: one unit a pixel, the origin at the centre of the 64 x 48 target, depth 0 to 10.
    void BeginFrame()
    {
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        Clear(0xFF000000);
        // Lighting is off, culling is off so either winding of a quad is drawn, and the depth test
        // is off so draw order alone decides what shows.
        m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
        m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        m_device->SetRenderState(D3DRS_ZENABLE, FALSE);
        // With a 64 x 48 volume on a 64 x 48 target, pixel (px, py) sees x = px - 32 and y = 24 -
        // py; for example, pixel (22, 24) looks at x = -10, y = 0.
        const D3DMATRIX projection = d3dtest::OrthoLH(float(kWidth), float(kHeight), 0.f, 10.f);
        m_device->SetTransform(D3DTS_PROJECTION, &projection);
    }
    void EndFrame()
    {
        ASSERT_EQ(m_device->EndScene(), D3D_OK);
        // ReadFrame copies the target after EndScene, so Pixel reads the finished frame.
        ReadFrame();
    }

    DCHandle Boards(const std::vector<DCBoardRecord>& records, const char* texture = "white.dds")
    {
        // The texture name is joined to the fixture's folder. An empty records vector passes
        // whatever data() returns, with a count of 0.
        return m_dc->AddBoards((m_folder + texture).c_str(), records.data(),
                               static_cast<DWORD>(records.size()));
    }
    // Draws through the manager with an identity parent; the number of draw calls it made.
    size_t Draw(DCHandle boards, const XMath::Matrix& view, const std::vector<uint8_t>& list)
    {
        // The counter covers the whole device, so the difference isolates this one DrawBoards even
        // when several draws share a frame.
        const size_t before = PlatformTesting::DrawPrimitiveCount(m_device);
        EXPECT_EQ(m_dc->DrawBoards(boards, view, XMath::Matrix(), AsList(list)), 0);
        return PlatformTesting::DrawPrimitiveCount(m_device) - before;
    }

    // Declared first, so the temporary folder exists before SetUp writes into it and is removed
    // only after every other member is destroyed.
    TempDir m_dir{"dcmgr"};
    std::string m_folder;
    std::unique_ptr<CMTexMgr> m_tex;
    std::unique_ptr<CDCMgr> m_dc;
    ULONG m_baseRefs = 0;
};

TEST_F(DCMgrTest, MeshesWithOneGuidShareAContainerAndZeroGuidsNever)
{
    datakit::XMeshData quad;
    AddQuad(quad, -1, -1, 1, 1, 0);
    quad.materials = {Material()};
    datakit::XFile x;
    x.objects = {datakit::MakeMesh(quad, "Shared", kMeshGuid), datakit::MakeMesh(quad, "Anonymous")};
    // Two readings of the file give two objects with the same ids, as two models of one file do.
    XParsed first(x), second(x);
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);

    const DCHandle a = m_dc->AddMesh(first[0], m_folder.c_str());
    const DCHandle b = m_dc->AddMesh(second[0], m_folder.c_str());
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    // Two AddMesh calls with one GUID give one container with a count of 2, named as in the file.
    EXPECT_EQ(m_dc->GetObject(a)->GetRefCount(), 2);
    EXPECT_STREQ(m_dc->GetObject(a)->GetName(), "Shared");

    const DCHandle c = m_dc->AddMesh(first[1], m_folder.c_str());
    const DCHandle d = m_dc->AddMesh(second[1], m_folder.c_str());
    ASSERT_TRUE(c);
    ASSERT_TRUE(d);
    // Meshes without a GUID never match, so each reading makes its own container: three containers
    // in all.
    EXPECT_NE(c, d);
    EXPECT_EQ(m_dc->GetCount(), 3u);
    // AddRef returns the new count: 1 from AddMesh plus 1.
    EXPECT_EQ(m_dc->AddRef(c), 2);

    // Release returns 0 on success, not the remaining count. The first call leaves the count at 1
    // and the object alive, the second deletes it, and a third on the stale handle fails.
    EXPECT_EQ(m_dc->Release(a), 0);
    EXPECT_NE(m_dc->GetObject(a), nullptr);
    EXPECT_EQ(m_dc->Release(a), 0);
    EXPECT_EQ(m_dc->GetObject(a), nullptr);
    EXPECT_EQ(m_dc->GetCount(), 2u);
    EXPECT_EQ(m_dc->Release(a), E_FAIL);

    // The freed slot is reused by the next container, under a new handle; the GUID makes a new container.
    const DCHandle again = m_dc->AddMesh(first[0], m_folder.c_str());
    // The handle carries more than the slot index, so the old handle a cannot reach the new
    // container in its slot.
    EXPECT_EQ(again.GetIndex(), a.GetIndex());
    EXPECT_NE(again, a);
    EXPECT_EQ(m_dc->GetObject(again)->GetRefCount(), 1);
}

TEST_F(DCMgrTest, MaterialsKeepFoundTexturesAndDrawEachSubset)
{
    datakit::XMeshData halves;
    // The left quad (x -20 to 0) uses material 0 and the right quad (x 0 to 20) uses material 1.
    // Both lie at depth 5, inside the 0 to 10 range of the frame.
    AddQuad(halves, -20, -15, 0, 15, 5, 0);
    AddQuad(halves, 0, -15, 20, 15, 5, 1);
    halves.materials = {Material("missing.dds"), Material("blue.dds")};
    datakit::XMeshData bare;
    AddQuad(bare, -20, -15, 20, 15, 5);
    datakit::XMeshData onlyMissing;
    AddQuad(onlyMissing, -20, -15, 20, 15, 5);
    onlyMissing.materials = {Material("missing.dds")};
    datakit::XFile x;
    x.objects = {datakit::MakeMesh(halves), datakit::MakeMesh(bare), datakit::MakeMesh(onlyMissing),
                 datakit::MakeMesh(halves)};
    XParsed parsed(x);
    ASSERT_EQ(parsed.size(), 4u);

    const DCHandle mesh = m_dc->AddMesh(parsed[0], m_folder.c_str());
    ASSERT_TRUE(mesh);
    const auto* container = static_cast<const CDCMesh*>(m_dc->GetObject(mesh));
    ASSERT_EQ(container->GetMaterialCount(), 2u);
    EXPECT_FALSE(container->GetTextureHandle(0)) << "a missing file keeps handle 0";
    EXPECT_TRUE(container->GetTextureHandle(1));
    // True here because material 1 found its file, even though material 0 did not.
    EXPECT_TRUE(m_dc->HasTexture(mesh));

    const DCHandle none = m_dc->AddMesh(parsed[1], m_folder.c_str());
    ASSERT_TRUE(none);
    EXPECT_FALSE(m_dc->HasTexture(none));
    const DCHandle missing = m_dc->AddMesh(parsed[2], m_folder.c_str());
    ASSERT_TRUE(missing);
    EXPECT_FALSE(m_dc->HasTexture(missing)) << "a texture that was not found does not count";

    // A second mesh naming the same file shares the texture entry.
    const DCHandle twin = m_dc->AddMesh(parsed[3], m_folder.c_str());
    const TexHandle blue = container->GetTextureHandle(1);
    EXPECT_EQ(static_cast<const CDCMesh*>(m_dc->GetObject(twin))->GetTextureHandle(1), blue);
    // There is one entry for blue.dds, counted once per container. The missing file left no entry,
    // so the cache holds 1.
    EXPECT_EQ(m_tex->GetRefCount(blue), 2);
    EXPECT_EQ(m_tex->GetCount(), 1u);
    m_tex->ValidateDevice(m_device);

    const XMath::Matrix identity;
    BeginFrame();
    EXPECT_EQ(m_dc->Render(mesh, identity, identity), 0);
    EndFrame();
    // Pixel (22, 24) is x = -10 on the left quad, whose file was missing. Pixel (42, 24) is x = 10
    // on the blue right quad, and (5, 24) is x = -27, left of both quads.
    EXPECT_TRUE(d3dtest::ColorNear(Pixel(22, 24), 0xFFFFFF, 8)) << "untextured material";
    EXPECT_TRUE(d3dtest::ColorNear(Pixel(42, 24), 0x0000FF, 8)) << "textured material";
    EXPECT_TRUE(d3dtest::ColorNear(Pixel(5, 24), 0x000000, 8));

    // Without materials nothing is drawn at all.
    BeginFrame();
    // The counter is read inside the frame, so only Render's own calls count; a mesh without
    // materials makes none.
    const size_t before = PlatformTesting::DrawPrimitiveCount(m_device);
    EXPECT_EQ(m_dc->Render(none, identity, identity), 0);
    EXPECT_EQ(PlatformTesting::DrawPrimitiveCount(m_device), before);
    EndFrame();
    EXPECT_TRUE(d3dtest::ColorNear(Pixel(32, 24), 0x000000, 8));

    // The last container naming the texture lets it go.
    m_dc->Release(mesh);
    // Releasing one of the two containers drops the texture's count from 2 to 1. Releasing the
    // other removes the entry, so the handle is no longer valid.
    EXPECT_EQ(m_tex->GetRefCount(blue), 1);
    m_dc->Release(twin);
    EXPECT_FALSE(m_tex->IsValid(blue));
}

TEST_F(DCMgrTest, BoxAndNearestHitInTheMeshOwnCoordinates)
{
    datakit::XMeshData nearQuad, farQuad;
    // Both quads span x -1 to 3 and y -2 to 4. The near one lies at z 0 and the far one at z 2, so
    // a ray along +z from z -5 meets them at 5 and 7.
    AddQuad(nearQuad, -1, -2, 3, 4, 0);
    nearQuad.materials = {Material()};
    AddQuad(farQuad, -1, -2, 3, 4, 2);
    farQuad.materials = {Material()};
    datakit::XFile x;
    x.objects = {datakit::MakeMesh(nearQuad), datakit::MakeMesh(farQuad)};
    XParsed parsed(x);
    // No textures are named, so an empty folder is enough.
    const DCHandle nearMesh = m_dc->AddMesh(parsed[0], "");
    const DCHandle farMesh = m_dc->AddMesh(parsed[1], "");
    ASSERT_TRUE(nearMesh && farMesh);

    XMath::Vector3 min, max;
    // The box is in the mesh's own coordinates: exactly the far quad's corners, flat in z.
    ASSERT_EQ(m_dc->GetBox(farMesh, min, max), 0);
    EXPECT_EQ(min.x, -1.f);
    EXPECT_EQ(min.y, -2.f);
    EXPECT_EQ(min.z, 2.f);
    EXPECT_EQ(max.x, 3.f);
    EXPECT_EQ(max.y, 4.f);
    EXPECT_EQ(max.z, 2.f);
    // A default handle refers to no container, so GetBox fails.
    EXPECT_EQ(m_dc->GetBox(DCHandle(), min, max), E_FAIL);

    const XMath::Vector3 origin(0.5f, 0.5f, -5.f), along(0, 0, 1);
    BOOL hit = FALSE;
    DWORD face = 99;
    float u = -1, v = -1, distance = -1;
    // Nearer first: the farther mesh does not replace it.
    EXPECT_EQ(m_dc->IntersectDetail(nearMesh, origin, along, &hit, &face, &u, &v, &distance), 1);
    EXPECT_TRUE(hit);
    EXPECT_FLOAT_EQ(distance, 5.f);
    EXPECT_LT(face, 2u);
    // With hit already TRUE, a mesh replaces the outputs and returns 1 only when it is nearer than
    // the stored distance. Here 7 loses to 5, so the call returns 0 and the distance stays 5.
    EXPECT_EQ(m_dc->IntersectDetail(farMesh, origin, along, &hit, &face, &u, &v, &distance), 0);
    EXPECT_FLOAT_EQ(distance, 5.f);
    // Farther first: the nearer mesh replaces it.
    hit = FALSE;
    // With hit reset to FALSE, the stored 5 is ignored and the far mesh's 7 is taken.
    EXPECT_EQ(m_dc->IntersectDetail(farMesh, origin, along, &hit, &face, &u, &v, &distance), 1);
    EXPECT_FLOAT_EQ(distance, 7.f);
    EXPECT_EQ(m_dc->IntersectDetail(nearMesh, origin, along, &hit, &face, &u, &v, &distance), 1);
    EXPECT_FLOAT_EQ(distance, 5.f);
    // A miss and a bad handle leave everything alone.
    hit = FALSE;
    const XMath::Vector3 outside(10, 10, -5);
    // (10, 10) lies outside x -1 to 3, so the ray misses. Neither the miss nor the bad handle sets
    // hit.
    EXPECT_EQ(m_dc->IntersectDetail(nearMesh, outside, along, &hit, &face, &u, &v, &distance), 0);
    EXPECT_EQ(m_dc->IntersectDetail(DCHandle(), origin, along, &hit, &face, &u, &v, &distance), 0);
    EXPECT_FALSE(hit);
}

TEST_F(DCMgrTest, BoardsFaceTheViewerWithTheirCornersAndColour)
{
    // The last two record values are the board's width and height in world units, 16 x 16 here.
    const DCHandle boards = Boards({{0, 0, 1, 1, 16, 16}}, "halves.dds");
    ASSERT_TRUE(boards);
    m_tex->ValidateDevice(m_device);

    // Seen along a turned view, the board still spans its full width on screen.
    XMath::Matrix view;
    // The view turns 1.2 radians about y. place is the world point this view maps to (0, 0, 5),
    // straight ahead at depth 5, so the board's centre lands on pixel (32, 24) whatever the turn.
    D3DXMatrixRotationY(&view, 1.2f);
    XMath::Matrix inverse;
    D3DXMatrixInverse(&inverse, nullptr, &view);
    const D3DXVECTOR3 ahead(0, 0, 5);
    D3DXVECTOR3 place;
    D3DXVec3TransformCoord(&place, &ahead, &inverse);

    BeginFrame();
    EXPECT_EQ(Draw(boards, view, BoardList({0}, place.x, place.y, place.z)), 1u);
    EndFrame();
    // The 16-unit board covers pixels 24 to 40 across and 16 to 32 down. Pixels 26 and 38 fall in
    // its red and green halves, x 32 sits on the seam so either colour passes, and 20 across or 12
    // down are outside.
    EXPECT_TRUE(d3dtest::ColorNear(Pixel(26, 24), 0xFF0000, 8)) << "left half from u 0";
    EXPECT_TRUE(d3dtest::ColorNear(Pixel(38, 24), 0x00FF00, 8)) << "right half from u 1";
    EXPECT_TRUE(d3dtest::ColorNear(Pixel(32, 18), 0xFF0000, 8) ||
                d3dtest::ColorNear(Pixel(32, 18), 0x00FF00, 8));
    EXPECT_TRUE(d3dtest::ColorNear(Pixel(20, 24), 0x000000, 8));
    EXPECT_TRUE(d3dtest::ColorNear(Pixel(32, 12), 0x000000, 8));

    // The item colour modulates the texture, each channel rounded to the nearest step.
    const DCHandle white = Boards({{0, 0, 1, 1, 16, 16}});
    m_tex->ValidateDevice(m_device);
    BeginFrame();
    // The colour (1.5, 0.5, -1) is held to the 0 to 1 range, giving 255, then 0.5 x 255 = 127.5
    // rounded to 128 (0x80), then 0. On a white texture that makes 0xFF8000.
    EXPECT_EQ(Draw(white, XMath::Matrix(), BoardList({0}, 0, 0, 5, XMath::Color(1.5f, 0.5f, -1.f, 1.f))), 1u);
    EndFrame();
    EXPECT_TRUE(d3dtest::ColorNear(Pixel(32, 24), 0xFF8000, 2));
}

TEST_F(DCMgrTest, BatchesOfNinetyBoards)
{
    const DCHandle boards = Boards({{0, 0, 1, 1, 4, 4}});
    ASSERT_TRUE(boards);
    const struct
    {
        size_t items;
        size_t calls;
    } cases[] = {{0, 0}, {1, 1}, {90, 1}, {91, 2}, {180, 2}, {181, 3}};
    // All cases share one frame, because Draw counts only its own calls.
    BeginFrame();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.items);
        EXPECT_EQ(Draw(boards, XMath::Matrix(), BoardList(std::vector<DWORD>(c.items, 0), 0, 0, 5)), c.calls);
    }
    EndFrame();
}

TEST_F(DCMgrTest, BoardsBehindTheViewerTooSmallOrUnknownCostNothing)
{
    // Board 0 is 16 x 16, board 1 exactly 1 x 1, and board 2 is 1.1 x 1.1 units, which are pixels
    // on this projection.
    const DCHandle boards = Boards({{0, 0, 1, 1, 16, 16}, {0, 0, 1, 1, 1, 1}, {0, 0, 1, 1, 1.1f, 1.1f}});
    ASSERT_TRUE(boards);
    m_tex->ValidateDevice(m_device);
    const struct
    {
        const char* name;
        std::vector<DWORD> boards;
        float z;
        size_t calls;
        bool lit; // the 16 x 16 board shows at the centre
    } cases[] = {
        {"in the viewer's plane", {0}, 0.f, 1, true},
        {"slightly behind", {0}, -0.001f, 0, false},
        {"1 x 1 pixels", {1}, 5.f, 0, false},
        {"1.1 x 1.1 pixels", {2}, 5.f, 1, false},
        {"index beyond the boards", {3, 0xFFFFFFFF}, 5.f, 0, false},
        {"unknown index among known ones", {7, 0}, 5.f, 1, true},
    };
    // Depth exactly 0 still draws while -0.001 is behind the viewer. Indices beyond the three
    // boards are skipped, so a list of only such indices makes no call.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        BeginFrame();
        EXPECT_EQ(Draw(boards, XMath::Matrix(), BoardList(c.boards, 0, 0, c.z)), c.calls);
        EndFrame();
        // Pixel (28, 20) is 4 pixels left of and above the centre. That is inside board 0's ±8 but
        // outside the 1.1-pixel board, so it is lit only when board 0 is drawn.
        EXPECT_EQ(static_cast<bool>(d3dtest::ColorNear(Pixel(28, 20), 0xFFFFFF, 8)), c.lit);
    }
}

TEST_F(DCMgrTest, BoardBoxIsTheFirstBoardAndAMissingTextureRefusesTheBoards)
{
    // GetBox uses only the first board, 4 x 2 centred on the origin at depth 0; the 10 x 10 board
    // does not widen it.
    const DCHandle boards = Boards({{0, 0, 1, 1, 4, 2}, {0, 0, 1, 1, 10, 10}});
    XMath::Vector3 min, max;
    ASSERT_EQ(m_dc->GetBox(boards, min, max), 0);
    EXPECT_EQ(min.x, -2.f);
    EXPECT_EQ(min.y, -1.f);
    EXPECT_EQ(max.x, 2.f);
    EXPECT_EQ(max.y, 1.f);
    EXPECT_EQ(min.z, 0.f);
    EXPECT_EQ(max.z, 0.f);
    const DCHandle empty = Boards({});
    ASSERT_TRUE(empty);
    // A container with no boards reports a zero box. Its return code is not checked here.
    m_dc->GetBox(empty, min, max);
    EXPECT_EQ(min.x, 0.f);
    EXPECT_EQ(max.x, 0.f);
    // Unlike meshes, boards report no texture even though white.dds was found, and Render on them
    // returns 0.
    EXPECT_FALSE(m_dc->HasTexture(boards));
    EXPECT_EQ(m_dc->Render(boards, XMath::Matrix(), XMath::Matrix()), 0);

    // Two board containers never share, even over one texture, which they count.
    const DCHandle second = Boards({{0, 0, 1, 1, 4, 2}});
    EXPECT_NE(second, boards);
    EXPECT_EQ(m_tex->GetCount(), 1u);
    // There is one cache entry for white.dds, counted by each of the three board containers made
    // so far, the empty one included.
    EXPECT_EQ(m_tex->GetRefCount(static_cast<const CDCBoard*>(m_dc->GetObject(second))->GetTextureHandle()),
              3);

    const size_t count = m_dc->GetCount();
    // A missing texture makes AddBoards return a null handle. It leaves both the container count
    // and the texture cache as they were.
    EXPECT_FALSE(Boards({{0, 0, 1, 1, 4, 2}}, "missing.dds"));
    EXPECT_EQ(m_dc->GetCount(), count);
    EXPECT_EQ(m_tex->GetCount(), 1u) << "the missing file leaves no entry behind";
}

TEST_F(DCMgrTest, ReleaseAllDeletesEverythingWhateverTheCounts)
{
    datakit::XMeshData quad;
    AddQuad(quad, -1, -1, 1, 1, 0);
    quad.materials = {Material("blue.dds")};
    datakit::XFile x;
    x.objects = {datakit::MakeMesh(quad, "Shared", kMeshGuid)};
    XParsed parsed(x);
    const DCHandle mesh = m_dc->AddMesh(parsed[0], m_folder.c_str());
    // The mesh's count is now 2, and ReleaseAll deletes it all the same.
    m_dc->AddRef(mesh);
    const DCHandle boards = Boards({{0, 0, 1, 1, 4, 2}});
    ASSERT_TRUE(mesh && boards);
    m_tex->ValidateDevice(m_device);
    // The two textures are blue.dds from the mesh and white.dds from the boards.
    EXPECT_EQ(m_tex->GetCount(), 2u);

    EXPECT_EQ(m_dc->ReleaseAll(), 0);
    EXPECT_EQ(m_dc->GetCount(), 0u);
    EXPECT_EQ(m_dc->GetObject(mesh), nullptr);
    // Handles from before ReleaseAll are stale: Release fails and AddRef returns 0.
    EXPECT_EQ(m_dc->Release(boards), E_FAIL);
    EXPECT_EQ(m_dc->AddRef(mesh), 0);
    EXPECT_EQ(m_tex->GetCount(), 0u) << "the containers gave their textures back";
    // ReleaseAll also lets the device go, so the manager needs Init again before further use.
    EXPECT_EQ(m_dc->GetDevice(), nullptr);

    // The texture cache first, as the model manager releases: the containers' handles are then stale.
    m_dc->Init(m_device, nullptr);
    const DCHandle again = m_dc->AddMesh(parsed[0], m_folder.c_str());
    ASSERT_TRUE(again);
    m_tex->ReleaseAll();
    EXPECT_EQ(m_dc->ReleaseAll(), 0);
    // The texture manager is initialised again, so TearDown finds it on the device as SetUp left
    // it.
    m_tex->Init(m_device);
}

TEST_F(DCMgrTest, MeshesLoadedBeforeTheDeviceMoveOntoItAtValidate)
{
    datakit::XMeshData halves;
    AddQuad(halves, -20, -15, 0, 15, 5, 0);
    AddQuad(halves, 0, -15, 20, 15, 5, 1);
    halves.materials = {Material(), Material("blue.dds")};
    datakit::XFile x;
    x.objects = {datakit::MakeMesh(halves, "Early", kMeshGuid)};
    XParsed parsed(x);
    // Taken after the fixture's managers hold the device, so any change here comes from early.
    const ULONG deviceRefs = RefCount(m_device);
    CDCMgr early;
    // Without a device, meshes are kept in memory, and Render fails until ValidateDevice.
    early.Init(nullptr, m_tex.get());
    const DCHandle mesh = early.AddMesh(parsed[0], m_folder.c_str());
    ASSERT_TRUE(mesh);
    const auto* container = static_cast<const CDCMesh*>(early.GetObject(mesh));
    EXPECT_TRUE(container->IsInMemory());
    EXPECT_EQ(early.Render(mesh, XMath::Matrix(), XMath::Matrix()), E_FAIL);
    EXPECT_EQ(RefCount(m_device), deviceRefs) << "nothing of the device is held yet";

    // ValidateDevice moves the in-memory mesh onto the device; the box, hits and drawing then
    // behave as for a mesh made on it.
    EXPECT_EQ(early.ValidateDevice(m_device), 0);
    EXPECT_FALSE(container->IsInMemory());
    m_tex->ValidateDevice(m_device);
    XMath::Vector3 min, max;
    ASSERT_EQ(early.GetBox(mesh, min, max), 0);
    EXPECT_EQ(min.x, -20.f);
    EXPECT_EQ(max.y, 15.f);
    BOOL hit = FALSE;
    float distance = 0.f;
    // The face, u and v outputs may be null. The ray from (10, 0, 0) along +z meets the right quad
    // at z 5.
    EXPECT_EQ(early.IntersectDetail(mesh, XMath::Vector3(10, 0, 0), XMath::Vector3(0, 0, 1), &hit, nullptr,
                                    nullptr, nullptr, &distance),
              1);
    EXPECT_FLOAT_EQ(distance, 5.f);

    // Drawn like a mesh made on the device: each material's subset with its texture.
    const XMath::Matrix identity;
    BeginFrame();
    EXPECT_EQ(early.Render(mesh, identity, identity), 0);
    EndFrame();
    EXPECT_TRUE(d3dtest::ColorNear(Pixel(22, 24), 0xFFFFFF, 8)) << "untextured material";
    EXPECT_TRUE(d3dtest::ColorNear(Pixel(42, 24), 0x0000FF, 8)) << "textured material";
    EXPECT_TRUE(d3dtest::ColorNear(Pixel(5, 24), 0x000000, 8));
    // Already on the device: a second validation changes nothing.
    EXPECT_EQ(early.ValidateDevice(m_device), 0);
    EXPECT_FALSE(container->IsInMemory());
    // early is a local, so it is destroyed before TearDown compares the device's count.
    EXPECT_EQ(early.Release(mesh), 0);
    EXPECT_EQ(early.GetCount(), 0u);
}

TEST(DCMgrHeadless, MeshesBoardsBoxesAndHitsWorkWithoutADevice)
{
    // There is no fixture and no device here: the folder and both managers are locals.
    TempDir dir("dcmgr");
    const std::string texture = (dir.Path() / "white.dds").string();
    WriteAll(texture, datakit::WriteDds(datakit::DdsFormat::A8R8G8B8, datakit::SolidDds(4, 4, 0xFFFFFFFF)));
    CMTexMgr tex;
    // tex is declared before dc, so dc is destroyed first, while the texture cache it uses still
    // exists.
    CDCMgr dc;
    dc.Init(nullptr, &tex);

    datakit::XMeshData nearQuad, farQuad;
    AddQuad(nearQuad, -1, -2, 3, 4, 0);
    nearQuad.materials = {Material()};
    // The far quad has no materials here; the box and hit tests need none.
    AddQuad(farQuad, -1, -2, 3, 4, 2);
    datakit::XFile x;
    x.objects = {datakit::MakeMesh(nearQuad, "Mesh", kMeshGuid), datakit::MakeMesh(farQuad)};
    XParsed first(x), second(x);
    ASSERT_EQ(first.size(), 2u);
    const DCHandle nearMesh = dc.AddMesh(first[0], "");
    const DCHandle farMesh = dc.AddMesh(first[1], "");
    ASSERT_TRUE(nearMesh && farMesh);
    EXPECT_EQ(dc.AddMesh(second[0], ""), nearMesh) << "one GUID, one container, device or not";
    // A null data object gives a null handle and adds no container.
    EXPECT_FALSE(dc.AddMesh(nullptr, ""));
    EXPECT_EQ(dc.GetCount(), 2u);
    EXPECT_TRUE(static_cast<const CDCMesh*>(dc.GetObject(nearMesh))->IsInMemory());
    // Two faces and four vertices, as AddQuad writes them.
    EXPECT_EQ(dc.GetObject(nearMesh)->GetNumFaces(), 2u);
    EXPECT_EQ(dc.GetObject(nearMesh)->GetNumVertices(), 4u);

    XMath::Vector3 min, max;
    ASSERT_EQ(dc.GetBox(farMesh, min, max), 0);
    EXPECT_EQ(min.x, -1.f);
    EXPECT_EQ(min.y, -2.f);
    EXPECT_EQ(min.z, 2.f);
    EXPECT_EQ(max.x, 3.f);
    EXPECT_EQ(max.y, 4.f);
    EXPECT_EQ(max.z, 2.f);

    const XMath::Vector3 origin(0.5f, 0.5f, -5.f), along(0, 0, 1);
    BOOL hit = FALSE;
    DWORD face = 99;
    float u = -1, v = -1, distance = -1;
    // hit starts FALSE, so the far mesh is taken at 7 and the nearer one then replaces it at 5.
    EXPECT_EQ(dc.IntersectDetail(farMesh, origin, along, &hit, &face, &u, &v, &distance), 1);
    EXPECT_FLOAT_EQ(distance, 7.f);
    EXPECT_EQ(dc.IntersectDetail(nearMesh, origin, along, &hit, &face, &u, &v, &distance), 1);
    EXPECT_FLOAT_EQ(distance, 5.f);
    EXPECT_LT(face, 2u);
    EXPECT_EQ(dc.IntersectDetail(nearMesh, XMath::Vector3(10, 10, -5), along, &hit, &face, &u, &v, &distance),
              0);
    // Drawing needs a device: Render and DrawBoards fail without one, as they do for a default
    // handle.
    EXPECT_EQ(dc.Render(nearMesh, XMath::Matrix(), XMath::Matrix()), E_FAIL);

    // A 6 x 4 board, so the box reaches 3 across and 2 up.
    const DCBoardRecord record{0, 0, 1, 1, 6, 4};
    const DCHandle boards = dc.AddBoards(texture.c_str(), &record, 1);
    ASSERT_TRUE(boards);
    ASSERT_EQ(dc.GetBox(boards, min, max), 0);
    EXPECT_EQ(max.x, 3.f);
    EXPECT_EQ(max.y, 2.f);
    EXPECT_EQ(dc.AddRef(boards), 2);
    const std::vector<uint8_t> list = BoardList({0}, 0, 0, 5);
    EXPECT_EQ(dc.DrawBoards(boards, XMath::Matrix(), XMath::Matrix(), AsList(list)), E_FAIL);
    EXPECT_EQ(dc.DrawBoards(DCHandle(), XMath::Matrix(), XMath::Matrix(), AsList(list)), E_FAIL);
    EXPECT_EQ(dc.Render(DCHandle(), XMath::Matrix(), XMath::Matrix()), E_FAIL);
    // Both containers are counted twice, the boards through AddRef and the mesh through the second
    // reading's GUID match. Each takes two releases before the container count reaches 0 and the
    // texture cache empties.
    EXPECT_EQ(dc.Release(boards), 0);
    EXPECT_EQ(dc.Release(boards), 0);
    EXPECT_EQ(dc.Release(nearMesh), 0);
    EXPECT_EQ(dc.Release(nearMesh), 0);
    EXPECT_EQ(dc.Release(farMesh), 0);
    EXPECT_EQ(dc.GetCount(), 0u);
    EXPECT_EQ(tex.GetCount(), 0u);
}

} // namespace
