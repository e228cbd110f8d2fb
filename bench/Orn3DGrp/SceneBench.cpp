// A battle-sized scene at 640 x 480: 60 sample ships (fighters and cruisers, three levels of detail each,
// their turret animations playing) and a station, placed in front of a slowly turning camera, with the far
// ships fading out. Each frame the models are moved and updated as the battle does, the scene culls, picks
// levels, fades and sorts them (its CPU time is measured on its own), and draws them through the device.
// The draws the scene made are recorded and replayed with raw OpenGL in the same run (the same meshes,
// matrices, materials, textures, lights and blending), straight into the window's own framebuffer as a raw
// program draws. The figures are printed at the end, frames a second and the CPU time of all threads a frame
// (steadier on a busy machine); llvmpipe's thread count follows LP_NUM_THREADS, so run the program once more
// with LP_NUM_THREADS=2 to compare.
#include "BenchRawGL.h"
#include "BenchWindow.h"
#include "Orn3DGrp/CDCMgr.h"
#include "Orn3DGrp/CDCObj.h"
#include "Orn3DGrp/CMMeshModel.h"
#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMScene.h"
#include "SceneMotion.h"
#include "platform/d3dx8mesh.h"
#include "platform/d3dx8tex.h"
#include "platform/dxfile.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "samplemodels/SampleModels.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The window size for both runs; the raw side also derives its viewport and aspect ratio from it,
// so its replay covers the same pixels as the device's.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
using scenemotion::kCycle;
using scenemotion::kPi;
using scenemotion::kShips;
// These projection values feed both scene->SetProjection and the raw run's
// D3DXMatrixPerspectiveFovLH, so the two sides project identically.
constexpr float kFovY = kPi / 3.f;
constexpr float kNear = 10.f;
constexpr float kFar = 30000.f;
// A fixed step handed to every motion and effect update. The scene advances the same amount each
// frame, however fast or slow the device draws.
constexpr float kFrameSeconds = 1.f / 60.f;

// Built as a global before main runs, so these variables are set before SDL or Gallium read them.
// The overwrite flag of 0 keeps any value already set in the shell.
struct Environment
{
    Environment()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("GALLIUM_DRIVER", "llvmpipe", 0);
        // llvmpipe allocates and frees vertex storage on every draw; with glibc's default thresholds those
        // blocks were mapped or trimmed and faulted in afresh each frame or not, as the heap happened to lie,
        // which swung either side's figures by a factor of two from run to run.
        mallopt(M_MMAP_THRESHOLD, 256 << 20);
        mallopt(M_TRIM_THRESHOLD, 512 << 20);
    }
} g_environment;

// Wall-clock seconds since a point, on the steady clock, so system clock changes do not disturb
// the figures.
double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// CPU time of the whole process, so llvmpipe's worker threads count too. Only differences across a
// timed loop are used.
double ProcessSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// --- What the raw side draws: the meshes as the device has them, and the draws the scene made ---

struct RawSubset
{
    // Faces faceStart to faceStart + faceCount - 1 of the attribute-sorted index list. The raw run
    // turns faceStart into a byte offset of faceStart * 3 * 4.
    DWORD faceStart;
    DWORD faceCount;
    D3DMATERIAL8 material;
    int texture; // index into g_textures, -1 for none
};

// Vertex bytes as laid out by the mesh's FVF. An offset of -1 means the attribute is absent, and
// indices are widened to 32 bits whatever the mesh held.
struct RawMesh
{
    std::vector<BYTE> vertices;
    UINT stride = 0;
    int normalOffset = -1;
    int uvOffset = -1;
    std::vector<GLuint> indices;
    std::vector<RawSubset> subsets;
};

// Level 0 of a texture as A8R8G8B8 DWORDs, rows packed without the surface's pitch padding.
struct RawTexture
{
    UINT width = 0;
    UINT height = 0;
    std::vector<DWORD> texels;
};

// One mesh draw of a frame: an index into g_meshes, the world matrix of the mesh's frame, the
// model's draw-colour alpha and the blend mode it reported.
struct DrawItem
{
    int mesh;
    D3DXMATRIX world;
    float alpha;
    DWORD blend;
};

// recorded stays false until the device run first reaches this frame index. The raw run needs at
// least index 0 recorded before it will start.
struct FrameRecord
{
    bool recorded = false;
    D3DXMATRIX view;
    std::vector<DrawItem> items;
};

// Meshes keyed by the name their mesh container keeps; Record looks them up by that same name.
std::vector<RawMesh> g_meshes;
std::map<std::string, int> g_meshByName;
std::vector<RawTexture> g_textures;
// A failed texture load is cached as -1 too, so it is not retried and draws with the white
// texture.
std::map<std::string, int> g_textureByName;
// One record per frame index of the motion cycle, indexed by frame % kCycle in both runs.
std::vector<FrameRecord> g_frames(kCycle);

// Printed when the program exits. Apart from the heading, a line appears only when its figures
// were set, so a skipped benchmark leaves its lines out.
struct Results
{
    double device = 0.0; // frames a second
    double raw = 0.0;
    double deviceCpu = 0.0; // process CPU seconds a frame
    double rawCpu = 0.0;
    double cullSeconds = 0.0; // per frame
    double opaque = 0.0;      // models a frame
    double blended = 0.0;
    double triangles = 0.0; // a frame
    ~Results()
    {
        const char* threads = std::getenv("LP_NUM_THREADS");
        std::printf("\nscene of %d ships and a station at %dx%d, LP_NUM_THREADS=%s\n", kShips, kWidth,
                    kHeight, threads ? threads : "(default)");
        if (opaque + blended > 0.0)
            std::printf("drawn a frame: %.1f opaque and %.1f blended models, %.0f triangles\n", opaque,
                        blended, triangles);
        if (cullSeconds > 0.0)
            std::printf("scene update (cull, levels, fade, sort): %.1f us a frame\n", cullSeconds * 1e6);
        if (device > 0.0 && raw > 0.0)
            std::printf("device %.1f frames/s, raw OpenGL %.1f frames/s, device / raw = %.3f\n", device, raw,
                        device / raw);
        if (deviceCpu > 0.0 && rawCpu > 0.0)
            std::printf(
                "CPU a frame (all threads): device %.2f ms, raw OpenGL %.2f ms, device / raw = %.3f\n",
                deviceCpu * 1e3, rawCpu * 1e3, deviceCpu / rawCpu);
    }
} g_results;

// --- The models ---

// The sample models written once into a folder of their own for the run.
class ModelFolder
{
public:
    // mkdtemp replaces the XXXXXX in place, hence the writable buffer; if it fails, m_path stays
    // empty. The order Fighter, Cruiser, Station fixes the indices 0, 1 and 2 that the benchmarks
    // use, and the models stay in memory because LoadRawMeshes reads their bytes from there.
    ModelFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "orn3dscenebench-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            m_path = pattern;
        for (samplemodels::ModelKind kind :
             {samplemodels::ModelKind::Fighter, samplemodels::ModelKind::Cruiser,
              samplemodels::ModelKind::Station})
        {
            m_models.push_back(samplemodels::MakeModel(kind));
            m_tables.push_back(
                std::filesystem::path(samplemodels::WriteModel(m_models.back(), m_path)).string());
        }
    }
    ~ModelFolder()
    {
        std::error_code ignored;
        // The error_code overload keeps remove_all from throwing during exit.
        std::filesystem::remove_all(m_path, ignored);
    }

    const std::vector<samplemodels::Model>& Models() const { return m_models; }
    const std::string& Table(size_t i) const { return m_tables[i]; }

private:
    std::filesystem::path m_path;
    std::vector<samplemodels::Model> m_models;
    std::vector<std::string> m_tables;
};

// A function-local static, built on first use by whichever benchmark runs first and removed at
// exit.
ModelFolder& Folder()
{
    static ModelFolder folder;
    return folder;
}

// Exact-name linear search; nullptr when the model has no such file, which RawTextureOf treats as
// no texture.
const std::vector<uint8_t>* FileOf(const samplemodels::Model& model, const std::string& name)
{
    for (const samplemodels::ModelFile& file : model.files)
        if (file.name == name)
            return &file.bytes;
    return nullptr;
}

// Returns an index into g_textures, or -1 for no name or a failed load. The cache is keyed by file
// name alone, so a second model naming the same file gets the first one's texture. The texture is
// built with one mip level in A8R8G8B8, and level 0 is copied out.
int RawTextureOf(IDirect3DDevice8* device, const samplemodels::Model& model, const char* name)
{
    if (!name || !*name)
        return -1;
    const auto known = g_textureByName.find(name);
    if (known != g_textureByName.end())
        return known->second;
    const std::vector<uint8_t>* bytes = FileOf(model, name);
    IDirect3DTexture8* texture = nullptr;
    int index = -1;
    if (bytes && SUCCEEDED(D3DXCreateTextureFromFileInMemoryEx(
                     device, bytes->data(), static_cast<UINT>(bytes->size()), D3DX_DEFAULT, D3DX_DEFAULT, 1,
                     0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_TRIANGLE, D3DX_FILTER_BOX, 0, nullptr,
                     nullptr, &texture)))
    {
        D3DSURFACE_DESC desc{};
        D3DLOCKED_RECT locked{};
        if (SUCCEEDED(texture->GetLevelDesc(0, &desc)) &&
            SUCCEEDED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)))
        {
            RawTexture raw;
            raw.width = desc.Width;
            raw.height = desc.Height;
            // Row by row, because locked.Pitch may exceed Width * 4. For example, a 100-texel row
            // with a 512-byte pitch copies 400 bytes and skips 112.
            for (UINT y = 0; y < desc.Height; ++y)
            {
                const auto* row = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) +
                                                                 static_cast<size_t>(y) * locked.Pitch);
                raw.texels.insert(raw.texels.end(), row, row + desc.Width);
            }
            texture->UnlockRect(0);
            index = static_cast<int>(g_textures.size());
            g_textures.push_back(std::move(raw));
        }
        texture->Release();
    }
    // Stored even when index is still -1, so a failure is remembered too.
    g_textureByName[name] = index;
    return index;
}

// The mesh as the mesh container loads it (managed, sorted by attribute), copied out for OpenGL.
void LoadRawMesh(IDirectXFileData* data, IDirect3DDevice8* device, const samplemodels::Model& model)
{
    char name[256] = {};
    DWORD length = sizeof name;
    // A name already in g_meshByName is skipped, so a mesh repeated in the files is loaded once.
    if (FAILED(data->GetName(name, &length)) || g_meshByName.count(name))
        return;
    ID3DXBuffer* materials = nullptr;
    DWORD materialCount = 0;
    ID3DXMesh* mesh = nullptr;
    if (FAILED(
            D3DXLoadMeshFromXof(data, D3DXMESH_MANAGED, device, nullptr, &materials, &materialCount, &mesh)))
        return;
    // Sorting faces by attribute makes each material's faces one contiguous range in the attribute
    // table read below.
    mesh->OptimizeInplace(D3DXMESHOPT_ATTRSORT, nullptr, nullptr, nullptr, nullptr);
    RawMesh raw;
    const DWORD fvf = mesh->GetFVF();
    raw.stride = D3DXGetFVFVertexSize(fvf);
    // The position's three floats come first, then the normal, diffuse, specular and texture
    // coordinates in FVF order. For example, XYZ | NORMAL | TEX1 gives normal 12, uv 24 and stride
    // 32.
    int offset = 12;
    if (fvf & D3DFVF_NORMAL)
    {
        raw.normalOffset = offset;
        offset += 12;
    }
    if (fvf & D3DFVF_DIFFUSE)
        offset += 4;
    if (fvf & D3DFVF_SPECULAR)
        offset += 4;
    // Only the first texture coordinate set is used.
    if ((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT)
        raw.uvOffset = offset;
    BYTE* vertices = nullptr;
    mesh->LockVertexBuffer(D3DLOCK_READONLY, &vertices);
    raw.vertices.assign(vertices, vertices + static_cast<size_t>(mesh->GetNumVertices()) * raw.stride);
    mesh->UnlockVertexBuffer();
    BYTE* indices = nullptr;
    mesh->LockIndexBuffer(D3DLOCK_READONLY, &indices);
    const size_t indexCount = static_cast<size_t>(mesh->GetNumFaces()) * 3;
    // The index width follows D3DXMESH_32BIT. Widening 16-bit indices lets the raw run always draw
    // with GL_UNSIGNED_INT.
    for (size_t i = 0; i < indexCount; ++i)
        raw.indices.push_back((mesh->GetOptions() & D3DXMESH_32BIT)
                                  ? reinterpret_cast<const DWORD*>(indices)[i]
                                  : reinterpret_cast<const WORD*>(indices)[i]);
    mesh->UnlockIndexBuffer();
    DWORD ranges = 0;
    // The first call only asks for the count of ranges.
    mesh->GetAttributeTable(nullptr, &ranges);
    std::vector<D3DXATTRIBUTERANGE> table(ranges);
    if (ranges)
        mesh->GetAttributeTable(table.data(), &ranges);
    const auto* source =
        materials ? static_cast<const D3DXMATERIAL*>(materials->GetBufferPointer()) : nullptr;
    // DrawSubset(i) for each material in order, as the container draws.
    for (DWORD m = 0; m < materialCount; ++m)
        for (const D3DXATTRIBUTERANGE& range : table)
            if (range.AttribId == m && range.FaceCount)
            {
                // For material m, every range with attribute m becomes a subset; empty ranges are
                // skipped.
                RawSubset subset{range.FaceStart, range.FaceCount, source[m].MatD3D,
                                 RawTextureOf(device, model, source[m].pTextureFilename)};
                // Ambient is forced to white whatever the file holds, so each light's ambient
                // colour reaches the surface unscaled in OpenGL.
                subset.material.Ambient = {1.f, 1.f, 1.f, 1.f};
                raw.subsets.push_back(subset);
            }
    if (materials)
        materials->Release();
    mesh->Release();
    // The index is taken before push_back, so it names the mesh about to be appended.
    g_meshByName[name] = static_cast<int>(g_meshes.size());
    g_meshes.push_back(std::move(raw));
}

// Walks frames recursively: mesh objects are loaded, frames are descended into, and every other
// type is ignored. The child loop ends when GetNextObject fails, and a child that is not a data
// object is skipped.
void CollectMeshes(IDirectXFileData* data, IDirect3DDevice8* device, const samplemodels::Model& model)
{
    const GUID* type = nullptr;
    if (FAILED(data->GetType(&type)) || !type)
        return;
    if (IsEqualGUID(*type, TID_D3DRMMesh))
    {
        LoadRawMesh(data, device, model);
        return;
    }
    if (!IsEqualGUID(*type, TID_D3DRMFrame))
        return;
    IDirectXFileObject* child = nullptr;
    while (SUCCEEDED(data->GetNextObject(&child)))
    {
        IDirectXFileData* childData = nullptr;
        if (SUCCEEDED(child->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&childData))))
        {
            CollectMeshes(childData, device, model);
            childData->Release();
        }
        child->Release();
    }
}

// Every mesh of every .x file of the sample models, by the names the containers keep.
void LoadRawMeshes(IDirect3DDevice8* device)
{
    for (const samplemodels::Model& model : Folder().Models())
        for (const samplemodels::ModelFile& file : model.files)
        {
            // Only files ending in ".x" hold meshes; the texture files among the model's files are
            // left to RawTextureOf.
            if (file.name.size() < 2 || file.name.compare(file.name.size() - 2, 2, ".x") != 0)
                continue;
            IDirectXFile* xfile = nullptr;
            if (FAILED(DirectXFileCreate(&xfile)))
                continue;
            IDirectXFileEnumObject* objects = nullptr;
            // Reads straight from the bytes the folder keeps in memory, which outlive the
            // enumeration; nothing is read from disk.
            DXFILELOADMEMORY memory{const_cast<uint8_t*>(file.bytes.data()),
                                    static_cast<DWORD>(file.bytes.size())};
            if (SUCCEEDED(xfile->RegisterTemplates(const_cast<unsigned char*>(D3DRM_XTEMPLATES),
                                                   D3DRM_XTEMPLATE_BYTES)) &&
                SUCCEEDED(xfile->CreateEnumObject(&memory, DXFILELOAD_FROMMEMORY, &objects)))
            {
                IDirectXFileData* data = nullptr;
                while (SUCCEEDED(objects->GetNextDataObject(&data)))
                {
                    CollectMeshes(data, device, model);
                    data->Release();
                }
                objects->Release();
            }
            xfile->Release();
        }
}

using scenemotion::Light;
using scenemotion::Placement;
using scenemotion::ShipPositions;
using scenemotion::ViewAt;
using scenemotion::WorldAt;

// Takes the scene's queues after its Update: the opaque list front to back, then the blended list
// from its last entry to its first. For each queued mesh model, every mesh of the chosen level is
// matched to a raw mesh by container name. Entries that are not meshes, and names with no raw
// mesh, are left out.
void Record(FrameRecord& record, CMObjMgr& mgr, const CMScene& scene, const D3DXMATRIX& view)
{
    record.view = view;
    record.items.clear();
    auto add = [&](const CMScene::QueueEntry& entry) {
        CMObj* obj = nullptr;
        // A non-zero result from GetMObjPtr is treated as failure.
        if (mgr.GetMObjPtr(entry.handle, &obj) != 0 || obj->GetKind() != MOBJ_KIND_MESH)
            return;
        const auto* model = static_cast<const CMMeshModel*>(obj);
        const std::vector<CMMeshModel::tagMeshRef>* level = model->GetLevel(static_cast<DWORD>(entry.level));
        if (!level)
            return;
        for (const CMMeshModel::tagMeshRef& ref : *level)
        {
            CDCObj* container = mgr.GetDCMgr()->GetObject(ref.container);
            const auto mesh = container ? g_meshByName.find(container->GetName()) : g_meshByName.end();
            if (mesh == g_meshByName.end())
                continue;
            // Alpha comes from the draw colour, so a fading ship replays with the same fade.
            DrawItem item{mesh->second, {}, obj->GetDrawColor().a, obj->GetBlendMode()};
            XMath::Matrix world;
            // Each mesh's own frame world matrix, taken after the manager's Update of this frame.
            mgr.GetFrameWorldMatrix(entry.handle, ref.frame, world);
            item.world = world;
            record.items.push_back(item);
        }
    };
    for (const CMScene::QueueEntry& entry : scene.GetOpaqueList())
        add(entry);
    const std::vector<CMScene::QueueEntry>& blended = scene.GetBlendedList();
    for (auto it = blended.rbegin(); it != blended.rend(); ++it)
        add(*it);
    record.recorded = true;
}

void BM_SceneDevice(benchmark::State& state)
{
    BenchDevice setup;
    if (!setup.Create("SceneBench", kWidth, kHeight))
    {
        state.SkipWithError("no Direct3D device");
        return;
    }
    IDirect3DDevice8* device = setup.device;
    // g_meshes is global, so the raw meshes and textures are loaded on the first run only; this
    // needs a device because textures are decoded through D3DX.
    if (g_meshes.empty())
        LoadRawMeshes(device);

    auto mgr = std::make_unique<CMObjMgr>();
    mgr->Init(device);
    std::vector<Handle<tagModel>> originals;
    for (size_t i = 0; i < Folder().Models().size(); ++i)
        originals.push_back(mgr->OpenMObj(Folder().Table(i).c_str()));
    if (std::find(originals.begin(), originals.end(), Handle<tagModel>()) != originals.end())
    {
        state.SkipWithError("a sample model does not open");
        return;
    }
    {
        auto scene = std::make_unique<CMScene>(*mgr);
        scene->SetProjection(kFovY, static_cast<float>(kWidth) / kHeight, kNear, kFar);
        scene->FogEnable(TRUE);

        std::vector<Placement> placements;
        const std::vector<D3DXVECTOR3> positions = ShipPositions();
        // i % 3 == 2 picks a cruiser, so ships 0 and 1 are fighters, 2 a cruiser, 3 and 4
        // fighters, and so on.
        for (int i = 0; i < kShips; ++i)
        {
            // Two fighters to a cruiser; the first of each kind is the opened model itself.
            const Handle<tagModel> source = originals[i % 3 == 2 ? 1 : 0];
            const Handle<tagModel> h = (i < 2) ? source : mgr->CopyMObj(source);
            placements.push_back({h, positions[i], 0.37f * static_cast<float>(i), 40.f});
            scene->AddObj(h, TRUE, 100.f, 2500.f, 4200.f);
        }
        // The station is the opened model itself, not a copy, and it is added to the scene with
        // its own set of values.
        placements.push_back({originals[2], D3DXVECTOR3(0.f, -300.f, 2600.f), 0.f, 0.f});
        scene->AddObj(originals[2], FALSE, 100.f, 15000.f, 25000.f);
        const D3DLIGHT8 lights[2] = {Light(0), Light(1)};
        // Animation 0 of every model plays from time 0.
        for (const Placement& p : placements)
            mgr->SetAnimation(p.handle, 0, MODEL_ANIM_PLAY, 0.f);

        double cull = 0.0;
        double opaque = 0.0, blended = 0.0, triangles = 0.0;
        int frame = 0;
        const auto start = std::chrono::steady_clock::now();
        const double startCpu = ProcessSeconds();
        for (auto _ : state)
        {
            // f selects the motion frame and the record; the post-increment also counts frames for
            // the averages.
            const int f = frame++ % kCycle;
            // Each model is placed, its motion and effects are advanced by the fixed step, it is
            // updated, and both lights are set, in the same order every frame.
            for (const Placement& p : placements)
            {
                mgr->SetWorldMatrix(p.handle, WorldAt(p, f));
                mgr->UpdateMotion(p.handle, kFrameSeconds);
                mgr->UpdateEffect(p.handle, kFrameSeconds);
                mgr->Update(p.handle);
                mgr->SetLight(p.handle, 0, lights[0], TRUE);
                mgr->SetLight(p.handle, 1, lights[1], TRUE);
            }
            const D3DXMATRIX view = ViewAt(f);
            scene->SetView(view);
            // Only scene->Update is timed, in wall time on the steady clock.
            const auto before = std::chrono::steady_clock::now();
            scene->Update();
            cull += Seconds(before);
            // Each frame index is recorded the first time it comes round; later passes reuse the
            // record, so the raw run replays the matrices and alpha of that first pass.
            if (!g_frames[f].recorded)
                Record(g_frames[f], *mgr, *scene, view);
            opaque += static_cast<double>(scene->GetOpaqueList().size());
            blended += static_cast<double>(scene->GetBlendedList().size());
            // Triangles are counted from the record, whole meshes at a time: a mesh with 300
            // indices adds 100. The count therefore covers what the raw run draws.
            for (const DrawItem& item : g_frames[f].items)
                triangles += static_cast<double>(g_meshes[item.mesh].indices.size() / 3);

            device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000010, 1.f, 0);
            device->BeginScene();
            scene->Render();
            device->EndScene();
            device->Present(nullptr, nullptr, nullptr, nullptr);
        }
        std::vector<DWORD> pixels;
        // This read also waits for the last frame, so the wall time includes it.
        PlatformTesting::ReadBackBuffer(device, pixels, nullptr, nullptr); // waits for the last frame
        const double frames = static_cast<double>(frame);
        const double fps = frames / Seconds(start);
        const double cpu = (ProcessSeconds() - startCpu) / frames;
        state.counters["fps"] = fps;
        state.counters["cpu_ms"] = cpu * 1e3;
        state.counters["cull_us"] = cull / frames * 1e6;
        g_results.device = fps;
        g_results.deviceCpu = cpu;
        g_results.cullSeconds = cull / frames;
        g_results.opaque = opaque / frames;
        g_results.blended = blended / frames;
        g_results.triangles = triangles / frames;
    }
    // The device's bindings are cleared before the manager goes, so the device holds no stream,
    // index or texture binding while the manager is destroyed.
    device->SetStreamSource(0, nullptr, 0);
    device->SetIndices(nullptr, 0);
    device->SetTexture(0, nullptr);
    mgr.reset();
}
// Real time is used because much of the work runs on llvmpipe's own threads, outside the benchmark
// thread's CPU time.
BENCHMARK(BM_SceneDevice)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(4.0);

// Maps a Direct3D material onto fixed-function OpenGL. The diffuse alpha is replaced by the item's
// fade alpha, and the other colours keep an alpha of 1.
void ApplyMaterial(const D3DMATERIAL8& m, float alpha)
{
    const float diffuse[4] = {m.Diffuse.r, m.Diffuse.g, m.Diffuse.b, alpha};
    const float ambient[4] = {m.Ambient.r, m.Ambient.g, m.Ambient.b, 1.f};
    const float specular[4] = {m.Specular.r, m.Specular.g, m.Specular.b, 1.f};
    const float emissive[4] = {m.Emissive.r, m.Emissive.g, m.Emissive.b, 1.f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, emissive);
    // OpenGL accepts shininess only up to 128, so larger powers are clamped.
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::min(m.Power, 128.f));
}

// The recorded frames drawn as their programmer would in OpenGL: into the window's own framebuffer, then
// swapped. (A framebuffer object blitted to the window, as the device must keep one for its back buffer, cost
// llvmpipe about 3 ms of CPU a frame here: a raw program has no reason to pay it.)
void BM_SceneRawOpenGL(benchmark::State& state)
{
    // Depends on BM_SceneDevice having run earlier in the same process, since the frames it
    // records are what is drawn here.
    if (!g_frames[0].recorded)
    {
        state.SkipWithError("no frames recorded by the device run");
        return;
    }
    RawGLWindow raw;
    if (!raw.Create(state, kWidth, kHeight, true))
        return;
    SDL_Window* window = raw.window;
    // Buffer object entry points are fetched at run time through SDL.
    auto get = [](const char* name) { return SDL_GL_GetProcAddress(name); };
    auto genBuffers = reinterpret_cast<PFNGLGENBUFFERSPROC>(get("glGenBuffers"));
    auto bindBuffer = reinterpret_cast<PFNGLBINDBUFFERPROC>(get("glBindBuffer"));
    auto bufferData = reinterpret_cast<PFNGLBUFFERDATAPROC>(get("glBufferData"));
    auto deleteBuffers = reinterpret_cast<PFNGLDELETEBUFFERSPROC>(get("glDeleteBuffers"));

    // Meshes in buffer objects, as a managed mesh lives in video memory.
    std::vector<GLuint> vertexBuffers(g_meshes.size()), indexBuffers(g_meshes.size());
    // One vertex buffer and one index buffer per mesh, with the same index as in g_meshes.
    genBuffers(static_cast<GLsizei>(g_meshes.size()), vertexBuffers.data());
    genBuffers(static_cast<GLsizei>(g_meshes.size()), indexBuffers.data());
    for (size_t i = 0; i < g_meshes.size(); ++i)
    {
        bindBuffer(GL_ARRAY_BUFFER, vertexBuffers[i]);
        bufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(g_meshes[i].vertices.size()),
                   g_meshes[i].vertices.data(), GL_STATIC_DRAW);
        bindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffers[i]);
        bufferData(GL_ELEMENT_ARRAY_BUFFER,
                   static_cast<GLsizeiptr>(g_meshes[i].indices.size() * sizeof(GLuint)),
                   g_meshes[i].indices.data(), GL_STATIC_DRAW);
    }
    std::vector<GLuint> textures(g_textures.size());
    glGenTextures(static_cast<GLsizei>(textures.size()), textures.data());
    for (size_t i = 0; i < g_textures.size(); ++i)
    {
        glBindTexture(GL_TEXTURE_2D, textures[i]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // Only level 0 is uploaded; a maximum level of 0 keeps the texture complete without
        // mipmaps.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        // GL_BGRA with GL_UNSIGNED_INT_8_8_8_8_REV reads each packed A8R8G8B8 DWORD as it is
        // stored.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(g_textures[i].width),
                     static_cast<GLsizei>(g_textures[i].height), 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                     g_textures[i].texels.data());
    }
    // Untextured subsets modulate by white: switching texturing on and off would change the shader each time.
    GLuint white = 0;
    const DWORD whiteTexel = 0xFFFFFFFF;
    glGenTextures(1, &white);
    glBindTexture(GL_TEXTURE_2D, white);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, &whiteTexel);
    glEnable(GL_TEXTURE_2D);
    // Modulate multiplies the lit colour by the texel, so the white texel leaves it unchanged.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    glViewport(0, 0, kWidth, kHeight);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    // Clockwise front faces with back-face culling, matching Direct3D's default of culling
    // counter-clockwise triangles.
    glFrontFace(GL_CW);
    glCullFace(GL_BACK);
    glEnable(GL_BLEND);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHT1);
    const float black[4] = {0.f, 0.f, 0.f, 1.f};
    // Global ambient is black, so only the lights' ambient terms and the material's emission add
    // light.
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
    // Specular is computed from the eye position, and it is added after texturing rather than
    // modulated by the texel.
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
    const D3DLIGHT8 lights[2] = {Light(0), Light(1)};
    for (int i = 0; i < 2; ++i)
    {
        // &Diffuse.r passes the D3DCOLORVALUE's r, g, b and a as OpenGL's four-float RGBA array.
        glLightfv(GL_LIGHT0 + i, GL_DIFFUSE, &lights[i].Diffuse.r);
        glLightfv(GL_LIGHT0 + i, GL_SPECULAR, &lights[i].Specular.r);
        glLightfv(GL_LIGHT0 + i, GL_AMBIENT, &lights[i].Ambient.r);
    }
    glEnableClientState(GL_VERTEX_ARRAY);

    D3DXMATRIX projection;
    // The same left-handed projection as the scene's. Loading a row-vector D3DX matrix as OpenGL's
    // column-major matrix transposes it, so the math agrees.
    D3DXMatrixPerspectiveFovLH(&projection, kFovY, static_cast<float>(kWidth) / kHeight, kNear, kFar);
    // Depth [0, w] of the row-vector matrices to OpenGL's [-w, w].
    const float depth[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, -1, 1};
    int frame = 0;
    const auto start = std::chrono::steady_clock::now();
    const double startCpu = ProcessSeconds();
    for (auto _ : state)
    {
        // Records are replayed in the same cycle order the device run drew them.
        const FrameRecord& record = g_frames[frame++ % kCycle];
        glClearColor(0.f, 0.f, 0x10 / 255.f, 1.f);
        glClearDepth(1.0);
        // Blended items turn depth writes off, and glClear honours the depth mask, so writes are
        // turned back on before clearing.
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(depth);
        glMultMatrixf(&projection.m[0][0]);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(&record.view.m[0][0]);
        // Set while the modelview holds only the view, so the directions are taken in world space.
        // w = 0 makes each light directional, and the sign is flipped because Direct3D gives the
        // direction the light travels while OpenGL wants the way towards it.
        for (int i = 0; i < 2; ++i)
        {
            const float towards[4] = {-lights[i].Direction.x, -lights[i].Direction.y, -lights[i].Direction.z,
                                      0.f};
            glLightfv(GL_LIGHT0 + i, GL_POSITION, towards);
        }
        for (const DrawItem& item : record.items)
        {
            const RawMesh& mesh = g_meshes[item.mesh];
            // With that bit cleared, 0 draws opaque, 1 alpha-blends and any other value adds.
            // Depth writes stay on only for 0 and 1.
            const DWORD blend = item.blend & ~static_cast<DWORD>(0x10000000);
            if (blend == 0)
                glBlendFunc(GL_ONE, GL_ZERO);
            else
                glBlendFunc(GL_SRC_ALPHA, blend == 1 ? GL_ONE_MINUS_SRC_ALPHA : GL_ONE);
            glDepthMask(blend <= 1 ? GL_TRUE : GL_FALSE);
            // View times world in OpenGL's column convention equals world times view for the
            // row-vector matrices.
            glLoadMatrixf(&record.view.m[0][0]);
            glMultMatrixf(&item.world.m[0][0]);
            bindBuffer(GL_ARRAY_BUFFER, vertexBuffers[item.mesh]);
            bindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffers[item.mesh]);
            // Positions are the first 12 bytes of each vertex.
            glVertexPointer(3, GL_FLOAT, static_cast<GLsizei>(mesh.stride), nullptr);
            if (mesh.normalOffset >= 0)
            {
                glEnableClientState(GL_NORMAL_ARRAY);
                glNormalPointer(GL_FLOAT, static_cast<GLsizei>(mesh.stride),
                                reinterpret_cast<const void*>(static_cast<uintptr_t>(mesh.normalOffset)));
            }
            else
                glDisableClientState(GL_NORMAL_ARRAY);
            if (mesh.uvOffset >= 0)
            {
                glEnableClientState(GL_TEXTURE_COORD_ARRAY);
                glTexCoordPointer(2, GL_FLOAT, static_cast<GLsizei>(mesh.stride),
                                  reinterpret_cast<const void*>(static_cast<uintptr_t>(mesh.uvOffset)));
            }
            else
                glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            for (const RawSubset& subset : mesh.subsets)
            {
                ApplyMaterial(subset.material, item.alpha);
                glBindTexture(GL_TEXTURE_2D, subset.texture >= 0 ? textures[subset.texture] : white);
                // The offset is in bytes: faceStart 100 starts at index 300, which is byte 1200.
                glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(subset.faceCount * 3), GL_UNSIGNED_INT,
                               reinterpret_cast<const void*>(static_cast<uintptr_t>(subset.faceStart) * 3 *
                                                             sizeof(GLuint)));
            }
        }
        SDL_GL_SwapWindow(window);
    }
    // Waits for the last frame to finish before the clocks are read, as ReadBackBuffer does on the
    // device side.
    glFinish();
    const double fps = static_cast<double>(frame) / Seconds(start);
    const double cpu = (ProcessSeconds() - startCpu) / static_cast<double>(frame);
    state.counters["fps"] = fps;
    state.counters["cpu_ms"] = cpu * 1e3;
    g_results.raw = fps;
    g_results.rawCpu = cpu;

    // Buffers are unbound before they are deleted.
    bindBuffer(GL_ARRAY_BUFFER, 0);
    bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    deleteBuffers(static_cast<GLsizei>(vertexBuffers.size()), vertexBuffers.data());
    deleteBuffers(static_cast<GLsizei>(indexBuffers.size()), indexBuffers.data());
    glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
    glDeleteTextures(1, &white);
}
BENCHMARK(BM_SceneRawOpenGL)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(4.0);

} // namespace
