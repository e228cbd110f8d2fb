// Models from .x data: a 20,000-triangle sphere with normals, texture coordinates and one textured material,
// written by the datakit writer. Loading it (DirectX file object, templates, enumeration from memory, the
// mesh object, D3DXLoadMeshFromXof, an attribute sort) is timed against just touching the file's bytes, in
// text and binary form; drawing it lit and textured at 640 x 480 through the device is timed against the
// same vertices and indices drawn with raw OpenGL (buffer objects, one fixed-function light, one texture).
// The figures and their ratios are printed at the end of the run.
#include "BenchRawGL.h"
#include "BenchWindow.h"
#include "datakit/DdsWriter.h"
#include "datakit/XWriter.h"
#include "platform/d3dx8mesh.h"
#include "platform/platform.h"
#include "platform/testing.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kSlices = 100; // around the axis
// 101 x 101 = 10,201 vertices (the seam and the poles repeated) and 100 x 100 x 2 = 20,000
// triangles. The vertex count stays under 65,536, so 16-bit indices can hold it.
constexpr int kStacks = 100; // pole to pole: kSlices x kStacks quads, two triangles each
constexpr int kTextureSize = 256;
// Models loaded, or bytes touched, per benchmark iteration. They are timed together and the total
// is divided by the count.
constexpr int kLoads = 100;
// Only the name the material refers to. The device run makes its texture from TextureFile's bytes,
// not by this name.
constexpr const char* kTextureName = "checker.dds";

struct Environment
{
    Environment()
    {
        // setenv with overwrite 0 keeps a driver the caller already set. As a static initializer
        // this runs before any benchmark.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("GALLIUM_DRIVER", "llvmpipe", 0);
        // llvmpipe allocates and frees vertex storage on every draw; with glibc's default thresholds those
        // blocks were mapped or trimmed and faulted in afresh each frame or not, as the heap happened to lie.
        mallopt(M_MMAP_THRESHOLD, 256 << 20);
        // 256 MiB and 512 MiB: blocks smaller than the first are served from the heap, and the
        // heap top is released only once more than the second lies free there.
        mallopt(M_TRIM_THRESHOLD, 512 << 20);
    }
} g_environment;

// Filled by the benchmarks as they run and printed by the destructor at exit. Each line needs both
// of its figures positive. Ratios are load over touch, or device over raw: 5 ms against 0.01 ms
// prints 500 x.
struct Results
{
    double loadText = 0.0; // seconds a model
    double loadBinary = 0.0;
    double touchText = 0.0;
    double touchBinary = 0.0;
    double device = 0.0; // frames a second
    double raw = 0.0;
    // Sizes of the two files, recorded by Load.
    size_t textBytes = 0;
    size_t binaryBytes = 0;
    ~Results()
    {
        if (loadText > 0.0 && touchText > 0.0)
            std::printf("\nload, text (%zu bytes): %.2f ms a model, touching the bytes %.4f ms (%.0f x)\n",
                        textBytes, loadText * 1e3, touchText * 1e3, loadText / touchText);
        if (loadBinary > 0.0 && touchBinary > 0.0)
            std::printf("load, binary (%zu bytes): %.2f ms a model, touching the bytes %.4f ms (%.0f x)\n",
                        binaryBytes, loadBinary * 1e3, touchBinary * 1e3, loadBinary / touchBinary);
        if (device > 0.0 && raw > 0.0)
            std::printf("lit textured model at %dx%d: device %.1f frames/s, raw OpenGL %.1f frames/s, "
                        "device / raw = %.3f\n",
                        kWidth, kHeight, device, raw, device / raw);
    }
} g_results;

// The geometry the device drew, for the raw OpenGL side: position, normal, u, v a vertex.
struct Geometry
{
    // Eight floats (32 bytes) a vertex: position at byte 0, normal at 12, u and v at 24. The raw
    // side's pointers assume this layout.
    std::vector<float> vertices;
    // Filled only by BM_DeviceModel, and only when its mesh has this layout and 16-bit indices.
    // Left empty, the raw model benchmark skips.
    std::vector<WORD> indices;
} g_geometry;

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Built on the first call for each format and cached in a function-local static, so the text and
// binary benchmarks and the device run share the same bytes. The cache test relies on a written
// file never being empty.
const std::vector<uint8_t>& ModelFile(bool binary)
{
    static std::vector<uint8_t> files[2];
    std::vector<uint8_t>& file = files[binary ? 1 : 0];
    if (!file.empty())
        return file;
    datakit::XMeshData mesh;
    for (int stack = 0; stack <= kStacks; ++stack)
        for (int slice = 0; slice <= kSlices; ++slice)
        {
            // theta runs from 0 at the +y pole to π at the -y pole, and phi from 0 to 2π around y.
            // The last slice repeats the first slice's position, with u = 1 instead of 0.
            const float theta = 3.14159265f * static_cast<float>(stack) / kStacks;
            const float phi = 2.f * 3.14159265f * static_cast<float>(slice) / kSlices;
            const std::array<float, 3> p = {std::sin(theta) * std::cos(phi), std::cos(theta),
                                            std::sin(theta) * std::sin(phi)};
            mesh.positions.push_back(p);
            // On a unit sphere the outward normal equals the position.
            mesh.normals.push_back(p);
            mesh.texcoords.push_back(
                {static_cast<float>(slice) / kSlices, static_cast<float>(stack) / kStacks});
        }
    const uint32_t row = kSlices + 1;
    for (uint32_t stack = 0; stack < kStacks; ++stack)
        for (uint32_t slice = 0; slice < kSlices; ++slice)
        {
            // a and b are neighbours on one stack row, and c and d lie below them: at stack 0,
            // slice 0 they are 0, 1, 101 and 102.
            const uint32_t a = stack * row + slice;
            const uint32_t b = a + 1;
            const uint32_t c = a + row;
            const uint32_t d = c + 1;
            // Clockwise seen from outside.
            mesh.faces.push_back({a, b, c});
            mesh.faces.push_back({b, d, c});
        }
    datakit::XMaterial material;
    // A white face colour, so the texture shows untinted under the light.
    material.faceColor = {1.f, 1.f, 1.f, 1.f};
    material.power = 8.f;
    material.texture = kTextureName;
    mesh.materials.push_back(material);
    datakit::XFile x;
    // One top-level mesh object, so LoadModel's single enumeration step finds it.
    x.objects.push_back(datakit::MakeMesh(mesh, "Sphere"));
    datakit::XWriteOptions options;
    options.format = binary ? datakit::XFormat::Binary : datakit::XFormat::Text;
    file = datakit::WriteX(x, options);
    return file;
}

const std::vector<uint8_t>& TextureFile()
{
    // Built once and cached, like the model files.
    static std::vector<uint8_t> file;
    if (file.empty())
    {
        datakit::DdsPicture picture;
        picture.width = picture.height = kTextureSize;
        for (int y = 0; y < kTextureSize; ++y)
            for (int x = 0; x < kTextureSize; ++x)
                picture.argb.push_back(((x / 16 + y / 16) % 2) ? 0xFFE0C080u : 0xFF4060A0u);
        file = datakit::WriteDds(datakit::DdsFormat::A8R8G8B8, picture);
    }
    return file;
}

// One model from the file's bytes, as the 3D library loads a mesh; null when any step fails.
ID3DXMesh* LoadModel(IDirect3DDevice8* device, const std::vector<uint8_t>& file, ID3DXBuffer** materials,
                     DWORD* materialCount)
{
    // The order matters: templates are registered before the enumeration over the bytes is made,
    // and the mesh load comes before the attribute sort. Each interface obtained is released on
    // every path before returning.
    IDirectXFile* xfile = nullptr;
    if (FAILED(DirectXFileCreate(&xfile)))
        return nullptr;
    ID3DXMesh* mesh = nullptr;
    IDirectXFileEnumObject* objects = nullptr;
    // Points at the caller's vector, which must outlive the enumeration.
    DXFILELOADMEMORY memory{const_cast<uint8_t*>(file.data()), static_cast<DWORD>(file.size())};
    if (SUCCEEDED(
            xfile->RegisterTemplates(const_cast<unsigned char*>(D3DRM_XTEMPLATES), D3DRM_XTEMPLATE_BYTES)) &&
        SUCCEEDED(xfile->CreateEnumObject(&memory, DXFILELOAD_FROMMEMORY, &objects)))
    {
        IDirectXFileData* data = nullptr;
        // Only the first top-level data object is read.
        if (SUCCEEDED(objects->GetNextDataObject(&data)))
        {
            ID3DXBuffer* adjacency = nullptr;
            // The attribute sort takes the adjacency the loader returned. If the sort fails, the
            // loaded mesh is released and null is returned.
            if (SUCCEEDED(D3DXLoadMeshFromXof(data, D3DXMESH_MANAGED, device, &adjacency, materials,
                                              materialCount, &mesh)) &&
                FAILED(mesh->OptimizeInplace(D3DXMESHOPT_ATTRSORT,
                                             static_cast<const DWORD*>(adjacency->GetBufferPointer()),
                                             nullptr, nullptr, nullptr)))
            {
                mesh->Release();
                mesh = nullptr;
            }
            if (adjacency)
                adjacency->Release();
            data->Release();
        }
        objects->Release();
    }
    xfile->Release();
    return mesh;
}

void Load(benchmark::State& state, bool binary)
{
    // The file is built, and the device made, before the clock starts, so only the loads are
    // timed.
    const std::vector<uint8_t>& file = ModelFile(binary);
    BenchDevice setup;
    if (!setup.Create("MeshBench", kWidth, kHeight))
    {
        state.SkipWithError("no Direct3D device");
        return;
    }
    // Counted as the loads run, so perModel = elapsed / loads: 100 loads in 0.5 s give 5 ms a
    // model.
    size_t loads = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        for (int i = 0; i < kLoads; ++i)
        {
            ID3DXBuffer* materials = nullptr;
            DWORD count = 0;
            ID3DXMesh* mesh = LoadModel(setup.device, file, &materials, &count);
            if (!mesh)
            {
                state.SkipWithError("the model does not load");
                return;
            }
            benchmark::DoNotOptimize(mesh->GetNumFaces());
            mesh->Release();
            if (materials)
                materials->Release();
            ++loads;
        }
    const double perModel = Seconds(start) / static_cast<double>(loads);
    state.counters["ms_per_model"] = perModel * 1e3;
    (binary ? g_results.loadBinary : g_results.loadText) = perModel;
    (binary ? g_results.binaryBytes : g_results.textBytes) = file.size();
}

// What reading the file costs at least: its bytes copied once and every one of them looked at.
void Touch(benchmark::State& state, bool binary)
{
    const std::vector<uint8_t>& file = ModelFile(binary);
    // Allocated once, outside the timing.
    std::vector<uint8_t> copy(file.size());
    size_t reads = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        for (int i = 0; i < kLoads; ++i)
        {
            std::memcpy(copy.data(), file.data(), file.size());
            // ClobberMemory makes the copy count as written before the sum reads it. DoNotOptimize
            // keeps the sum, so neither pass can be dropped.
            benchmark::ClobberMemory();
            uint32_t sum = 0;
            for (uint8_t byte : copy)
                sum += byte;
            benchmark::DoNotOptimize(sum);
            // The time per read is elapsed / reads and is only stored for the printed ratio, not
            // reported as a counter.
            ++reads;
        }
    (binary ? g_results.touchBinary : g_results.touchText) = Seconds(start) / static_cast<double>(reads);
}

void BM_LoadText(benchmark::State& state)
{
    Load(state, false);
}
void BM_TouchText(benchmark::State& state)
{
    Touch(state, false);
}
void BM_LoadBinary(benchmark::State& state)
{
    Load(state, true);
}
void BM_TouchBinary(benchmark::State& state)
{
    Touch(state, true);
}
// Each load benchmark runs one iteration of kLoads = 100 models. Each touch benchmark runs 10
// iterations, 1,000 reads.
BENCHMARK(BM_LoadText)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TouchText)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_LoadBinary)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TouchBinary)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The camera and light both sides use: the sphere fills the middle of the picture and turns each frame.
void Matrices(int frame, D3DXMATRIX& world, D3DXMATRIX& view, D3DXMATRIX& projection)
{
    // 0.01 rad a frame turns the sphere once in about 628 frames.
    D3DXMatrixRotationY(&world, 0.01f * static_cast<float>(frame));
    // A left-handed camera 2.5 units in front of the origin and a little above it. The projection
    // has a 60-degree field of view, a 640 / 480 aspect and depth from 0.1 to 10.
    const D3DXVECTOR3 eye(0.f, 0.5f, -2.5f), at(0.f, 0.f, 0.f), up(0.f, 1.f, 0.f);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 3.14159265f / 3.f, static_cast<float>(kWidth) / kHeight, 0.1f,
                               10.f);
}
// The raw side negates this into a direction towards the light, with w = 0, which makes OpenGL's
// light directional.
constexpr float kLightDirection[3] = {0.5f, -0.7f, 0.5f}; // the way the light travels

void BM_DeviceModel(benchmark::State& state)
{
    BenchDevice setup;
    if (!setup.Create("MeshBench", kWidth, kHeight))
    {
        state.SkipWithError("no Direct3D device");
        return;
    }
    IDirect3DDevice8* device = setup.device;
    ID3DXBuffer* materialBuffer = nullptr;
    DWORD materialCount = 0;
    // The binary file is the one drawn, so its geometry is what the raw side copies.
    ID3DXMesh* mesh = LoadModel(device, ModelFile(true), &materialBuffer, &materialCount);
    IDirect3DTexture8* texture = nullptr;
    const std::vector<uint8_t>& textureFile = TextureFile();
    // Exactly one material is required, since both sides draw a single textured subset. On
    // failure, the mesh and the materials held so far are released before returning.
    if (!mesh || !materialBuffer || materialCount != 1 ||
        FAILED(D3DXCreateTextureFromFileInMemoryEx(
            device, textureFile.data(), static_cast<UINT>(textureFile.size()), D3DX_DEFAULT, D3DX_DEFAULT, 1,
            0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_LINEAR, D3DX_FILTER_LINEAR, 0, nullptr, nullptr,
            &texture)))
    {
        state.SkipWithError("the model or its texture does not load");
        if (mesh)
            mesh->Release();
        if (materialBuffer)
            materialBuffer->Release();
        return;
    }
    // Points into materialBuffer and stays valid only while that buffer is held, until its release
    // at the end.
    const D3DXMATERIAL* materials = static_cast<const D3DXMATERIAL*>(materialBuffer->GetBufferPointer());

    // The raw side draws exactly these vertices and indices.
    if (mesh->GetFVF() == (D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1) &&
        !(mesh->GetOptions() & D3DXMESH_32BIT))
    {
        BYTE* vertices = nullptr;
        BYTE* indices = nullptr;
        mesh->LockVertexBuffer(D3DLOCK_READONLY, &vertices);
        // GetNumVertices() * 8 floats here, and below GetNumFaces() * 3 indices: 20,000 faces give
        // 60,000 indices.
        g_geometry.vertices.assign(reinterpret_cast<float*>(vertices),
                                   reinterpret_cast<float*>(vertices) + mesh->GetNumVertices() * 8);
        mesh->UnlockVertexBuffer();
        mesh->LockIndexBuffer(D3DLOCK_READONLY, &indices);
        g_geometry.indices.assign(reinterpret_cast<WORD*>(indices),
                                  reinterpret_cast<WORD*>(indices) + mesh->GetNumFaces() * 3);
        mesh->UnlockIndexBuffer();
    }

    // A white directional light travelling along the shared direction, with no position.
    D3DLIGHT8 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1.f, 1.f, 1.f, 1.f};
    light.Direction = {kLightDirection[0], kLightDirection[1], kLightDirection[2]};
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    // 0x20 grey ambient, matched on the raw side by 0x20 / 255 in the light model.
    device->SetRenderState(D3DRS_AMBIENT, 0xFF202020);
    // BenchDevice made a depth buffer by default, which this Z test needs.
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    D3DXMATRIX world, view, projection;
    int frame = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        Matrices(frame++, world, view, projection);
        // Colour and depth are both cleared every frame, depth to 1.
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.f, 0);
        device->BeginScene();
        device->SetTransform(D3DTS_WORLD, &world);
        device->SetTransform(D3DTS_VIEW, &view);
        device->SetTransform(D3DTS_PROJECTION, &projection);
        for (DWORD i = 0; i < materialCount; ++i)
        {
            D3DMATERIAL8 material = materials[i].MatD3D;
            // Ambient is set to the diffuse colour so the grey ambient light reaches the material,
            // as the raw side's white ambient material does.
            material.Ambient = material.Diffuse;
            device->SetMaterial(&material);
            device->SetTexture(0, texture);
            mesh->DrawSubset(i);
        }
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    std::vector<DWORD> pixels;
    PlatformTesting::ReadBackBuffer(device, pixels, nullptr, nullptr); // waits for the last frame
    const double fps = static_cast<double>(state.iterations()) / Seconds(start);
    state.counters["fps"] = fps;
    g_results.device = fps;

    // Texture, stream and indices are unbound before their objects are released.
    device->SetTexture(0, nullptr);
    device->SetStreamSource(0, nullptr, 0);
    device->SetIndices(nullptr, 0);
    texture->Release();
    materialBuffer->Release();
    mesh->Release();
}
BENCHMARK(BM_DeviceModel)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same frame in OpenGL as its programmer would write it: the mesh in buffer objects, drawn into the
// window's own framebuffer and swapped (the device's framebuffer object and its blit are the device's cost).
void BM_RawOpenGLModel(benchmark::State& state)
{
    // Relies on BM_DeviceModel, registered earlier and so run earlier, to fill g_geometry. Run
    // alone, this benchmark skips.
    if (g_geometry.indices.empty())
    {
        state.SkipWithError("no geometry from the device run");
        return;
    }
    RawGLWindow raw;
    // Asks for a depth buffer. Create skips the benchmark if the buffer has fewer than 16 bits.
    if (!raw.Create(state, kWidth, kHeight, true))
        return;
    SDL_Window* window = raw.window;
    auto get = [](const char* name) { return SDL_GL_GetProcAddress(name); };
    auto genBuffers = reinterpret_cast<PFNGLGENBUFFERSPROC>(get("glGenBuffers"));
    auto bindBuffer = reinterpret_cast<PFNGLBINDBUFFERPROC>(get("glBindBuffer"));
    auto bufferData = reinterpret_cast<PFNGLBUFFERDATAPROC>(get("glBufferData"));
    auto deleteBuffers = reinterpret_cast<PFNGLDELETEBUFFERSPROC>(get("glDeleteBuffers"));
    GLuint buffers[2] = {};
    genBuffers(2, buffers);
    bindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    // Uploaded once with GL_STATIC_DRAW, so the frames draw from buffer objects with no copy from
    // client memory.
    bufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(g_geometry.vertices.size() * sizeof(float)),
               g_geometry.vertices.data(), GL_STATIC_DRAW);
    bindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    bufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(g_geometry.indices.size() * sizeof(WORD)),
               g_geometry.indices.data(), GL_STATIC_DRAW);

    // The checker texture from the same pixels.
    std::vector<DWORD> texels(kTextureSize * kTextureSize);
    // The same formula as TextureFile, uploaded as a single level. The device texture was also
    // made with one level, and linear minification needs no mipmaps.
    for (int y = 0; y < kTextureSize; ++y)
        for (int x = 0; x < kTextureSize; ++x)
            texels[y * kTextureSize + x] = ((x / 16 + y / 16) % 2) ? 0xFFE0C080u : 0xFF4060A0u;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTextureSize, kTextureSize, 0, GL_BGRA,
                 GL_UNSIGNED_INT_8_8_8_8_REV, texels.data());
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    glViewport(0, 0, kWidth, kHeight);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    // Clockwise front faces with back faces culled: the winding ModelFile writes as seen from
    // outside.
    glFrontFace(GL_CW);
    glCullFace(GL_BACK);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    const float white[4] = {1.f, 1.f, 1.f, 1.f};
    const float ambient[4] = {0x20 / 255.f, 0x20 / 255.f, 0x20 / 255.f, 1.f};
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    // A white diffuse and ambient material, matching the device's white material with its ambient
    // copied from diffuse.
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, white);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // Offsets into the bound vertex buffer, with a stride of 32: position at 0, normal at 12,
    // texture coordinates at 24.
    glVertexPointer(3, GL_FLOAT, 32, nullptr);
    glNormalPointer(GL_FLOAT, 32, reinterpret_cast<const void*>(uintptr_t{12}));
    glTexCoordPointer(2, GL_FLOAT, 32, reinterpret_cast<const void*>(uintptr_t{24}));

    // Depth [0, w] of the row-vector matrices to OpenGL's [-w, w].
    const float depth[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, -1, 1};
    D3DXMATRIX world, view, projection;
    int frame = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        Matrices(frame++, world, view, projection);
        glClearColor(0x20 / 255.f, 0x30 / 255.f, 0x40 / 255.f, 1.f);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        // Read column-major, the array turns z into 2z - w: z = 0 gives -w and z = w gives w. The
        // row-major, row-vector D3DX matrices load unchanged as OpenGL's column-major matrices, so
        // the projection is multiplied on directly.
        glLoadMatrixf(depth);
        glMultMatrixf(&projection.m[0][0]);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(&view.m[0][0]);
        const float towards[4] = {-kLightDirection[0], -kLightDirection[1], -kLightDirection[2], 0.f};
        // Set after the view and before the world matrix, so the direction is transformed as a
        // world-space one.
        glLightfv(GL_LIGHT0, GL_POSITION, towards);
        glMultMatrixf(&world.m[0][0]);
        // One draw of every index from the bound element buffer, starting at offset 0.
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(g_geometry.indices.size()), GL_UNSIGNED_SHORT,
                       nullptr);
        SDL_GL_SwapWindow(window);
    }
    // Waits for every frame before the clock is read.
    glFinish();
    const double fps = static_cast<double>(state.iterations()) / Seconds(start);
    state.counters["fps"] = fps;
    g_results.raw = fps;

    glDeleteTextures(1, &texture);
    // The buffers are unbound before they are deleted.
    bindBuffer(GL_ARRAY_BUFFER, 0);
    bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    deleteBuffers(2, buffers);
}
BENCHMARK(BM_RawOpenGLModel)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
