// CGMan::Render of 2,000 image objects (32 x 32 soft discs, alpha-blended, on a few texture pages) at
// 640 x 480, against the raw device sprites of the platform bench (BM_DeviceSprites: the same number and size
// of sprites, one vertex buffer, a state block, one draw per run of sprites on one texture) in the same run.
// A static scene measures the two drawing passes alone; a moving one adds a CGMan::Move of every object a
// frame. BM_DeviceSpritesOnPages draws the manager's own pictures, where they lie on its texture pages, with
// the device alone: the gap between it and the moving scene is the manager's, the rest is the sampling of
// many pictures on large pages. BM_ManagerCopiesMoveAndRender draws four pictures, as the device sprites do:
// the other objects are copies sharing their cells. The ratios and the draw calls of one frame are printed at
// the end.
#include "BenchSupport.h"

#include "Orn2DGrp/Orn2DGrp.h"

#include "BenchSprites.h"
#include "BenchWindow.h"
#include "OrnBase/CMem.h"
#include "datakit/ImageWriter.h"
#include "platform/platform.h"
#include "platform/testing.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace {

using bench_sprites::kHeight;
using bench_sprites::kSide;
using bench_sprites::kWidth;
constexpr int kObjects = bench_sprites::kSprites;
constexpr int kPictures = 4;

struct FrameFacts
{
    size_t draws = 0;
    size_t pages = 0;
} g_facts;

// The platform bench's soft disc, one colour per picture.
std::vector<uint8_t> Disc(int index)
{
    datakit::Picture p = datakit::SolidPicture(kSide, kSide, 0);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            p.argb[static_cast<size_t>(y) * kSide + x] =
                bench_sprites::DiscPixel(x, y, kSide, bench_sprites::kDiscColors[index]);
    return datakit::WriteImage(datakit::ImageKind::T32, p);
}

// Where sprite i stands in a frame, as the platform bench places its sprites, in whole pixels as objects
// stand.
POINT Place(int i, int frame)
{
    return {static_cast<LONG>(bench_sprites::PlaceX(i, frame)),
            static_cast<LONG>(bench_sprites::PlaceY(i, frame))};
}

HWND MakeWindow()
{
    return MakeBenchWindow("G2DBench", kWidth, kHeight);
}

// A device, a manager and the scene; objects of one texture page get one priority, so each page is one run.
struct Scene
{
    IDirect3D8* d3d = nullptr;
    HWND hwnd = nullptr;
    IDirect3DDevice8* device = nullptr;
    CGMan* man = nullptr;
    std::vector<HGOBJ> objects;

    // copies: only the first object of each picture is opened from its file; the others are copies that share
    // its cells, as the device sprites share four textures.
    bool Open(bool copies = false)
    {
        PlatformTesting::SetPresentPacing(false); // as the platform bench's device
        d3d = Direct3DCreate8(D3D_SDK_VERSION);
        hwnd = d3d ? MakeWindow() : nullptr;
        D3DPRESENT_PARAMETERS pp{};
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.BackBufferFormat = D3DFMT_UNKNOWN;
        pp.BackBufferWidth = kWidth;
        pp.BackBufferHeight = kHeight;
        pp.hDeviceWindow = hwnd;
        if (!hwnd || FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, 0x44, &pp, &device)))
            return false;
        man = new CGMan;
        if (man->Init(hwnd, device, kObjects * 6) != 0)
            return false;
        std::vector<CMem> files(kPictures);
        for (int i = 0; i < kPictures; ++i)
        {
            const std::vector<uint8_t> bytes = Disc(i);
            std::memcpy(files[i].Alloc(static_cast<unsigned int>(bytes.size())), bytes.data(), bytes.size());
        }
        std::map<const CGTexPage*, DWORD> pages;
        std::vector<HGOBJ> opened(kPictures, nullptr);
        for (int i = 0; i < kObjects; ++i)
        {
            HGOBJ& first = opened[(i / 50) % kPictures];
            HGOBJ h = copies && first ? man->CopyGObj(first, TRUE)
                                      : man->OpenGObjFromCMem("disc", files[(i / 50) % kPictures], TRUE);
            if (!first)
                first = h;
            if (!h)
                return false;
            const POINT at = Place(i, 0);
            man->Move(h, at.x, at.y, 0);
            man->SetDiffuseColor(h, 0xC0FFFFFF);
            const CGTexPage* page = CGTexObj::FromHandle(h)->GetPiece(0)->GetPage();
            const auto [it, added] = pages.try_emplace(page, static_cast<DWORD>(pages.size()));
            man->SetPriority(h, it->second);
            objects.push_back(h);
        }
        man->UpdateObjects(1);
        return true;
    }
    // Open, or the benchmark is skipped with the reason.
    bool OpenFor(benchmark::State& state, bool copies = false)
    {
        if (Open(copies))
            return true;
        state.SkipWithError("no device or scene");
        return false;
    }

    void Frame()
    {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040, 1.f, 0);
        device->BeginScene();
        man->Render();
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }

    ~Scene()
    {
        if (device)
        {
            std::vector<DWORD> pixels;
            PlatformTesting::ReadBackBuffer(device, pixels, nullptr, nullptr); // waits for the last frame
        }
        delete man;
        if (device)
            device->Release();
        if (d3d)
            d3d->Release();
        if (hwnd)
            DestroyWindow(hwnd);
    }
};

void BM_ManagerRender(benchmark::State& state)
{
    Scene scene;
    if (!scene.OpenFor(state))
        return;
    const size_t before = PlatformTesting::DrawPrimitiveCount(scene.device);
    scene.Frame();
    g_facts.draws = PlatformTesting::DrawPrimitiveCount(scene.device) - before;
    g_facts.pages = GetTexPageCount();
    for (auto _ : state)
        scene.Frame();
    state.counters["draws"] = static_cast<double>(g_facts.draws);
}
BENCHMARK(BM_ManagerRender)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Every object moved through the manager (which keeps its list sorted) to its place in the frame, then
// updated.
void MoveAndUpdate(Scene& scene, int frame)
{
    for (int i = 0; i < kObjects; ++i)
    {
        const POINT at = Place(i, frame);
        scene.man->Move(scene.objects[i], at.x, at.y, 0);
    }
    scene.man->UpdateObjects(16);
}

// Every object moves every frame through the manager (which keeps its list sorted), then is updated and
// drawn.
void MovingScene(benchmark::State& state, bool copies)
{
    Scene scene;
    if (!scene.OpenFor(state, copies))
        return;
    int frame = 0;
    for (auto _ : state)
    {
        MoveAndUpdate(scene, ++frame);
        scene.Frame();
    }
}

void BM_ManagerMoveAndRender(benchmark::State& state)
{
    MovingScene(state, false);
}
BENCHMARK(BM_ManagerMoveAndRender)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The moving scene with four pictures, as the device sprites draw: every other object is a copy sharing the
// cells of one of them.
void BM_ManagerCopiesMoveAndRender(benchmark::State& state)
{
    MovingScene(state, true);
}
BENCHMARK(BM_ManagerCopiesMoveAndRender)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The manager's own share of the moving scene: every object moved and updated, nothing drawn.
void BM_ManagerMovesOnly(benchmark::State& state)
{
    Scene scene;
    if (!scene.OpenFor(state))
        return;
    int frame = 0;
    for (auto _ : state)
    {
        MoveAndUpdate(scene, ++frame);
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_ManagerMovesOnly)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// The moving scene's frame drawn by the device alone: the manager's pictures on its pages (its objects are
// made, then only their cells are used), placed as the objects move, one vertex buffer, the sprite state
// block and one draw per page, in the order of the manager's list.
void BM_DeviceSpritesOnPages(benchmark::State& state)
{
    Scene scene;
    if (!scene.OpenFor(state))
        return;
    struct Sprite
    {
        int index;
        IDirect3DTexture8* texture;
        const tagTexCell* cell;
    };
    std::map<HGOBJ, int> indexOf;
    for (int i = 0; i < kObjects; ++i)
        indexOf[scene.objects[i]] = i;
    std::vector<Sprite> sprites;
    for (CGTexObj* obj : *scene.man->GetList())
    {
        const CGTexPiece* piece = obj->GetPiece(0);
        sprites.push_back(
            Sprite{indexOf[obj->GetHandle()], piece->GetPage()->GetTexture(), piece->GetCell()});
    }
    IDirect3DDevice8* device = scene.device;
    IDirect3DVertexBuffer8* buffer = nullptr;
    if (FAILED(device->CreateVertexBuffer(kObjects * 6 * sizeof(bench_sprites::Vertex), D3DUSAGE_WRITEONLY,
                                          bench_sprites::kFvf, D3DPOOL_MANAGED, &buffer)))
    {
        state.SkipWithError("no vertex buffer");
        return;
    }
    const DWORD block = bench_sprites::RecordStates(device);
    int frame = 0;
    for (auto _ : state)
    {
        ++frame;
        BYTE* data = nullptr;
        buffer->Lock(0, 0, &data, 0);
        auto* out = reinterpret_cast<bench_sprites::Vertex*>(data);
        for (const Sprite& s : sprites)
        {
            const POINT at = Place(s.index, frame);
            bench_sprites::WriteQuad(out, static_cast<float>(at.x), static_cast<float>(at.y), s.cell->fLeftU,
                                     s.cell->fTopV, s.cell->fRightU, s.cell->fBottomV);
            out += 6;
        }
        buffer->Unlock();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040, 1.f, 0);
        device->BeginScene();
        device->ApplyStateBlock(block);
        device->SetVertexShader(bench_sprites::kFvf);
        device->SetStreamSource(0, buffer, sizeof(bench_sprites::Vertex));
        for (size_t first = 0; first < sprites.size();)
        {
            size_t last = first + 1;
            while (last < sprites.size() && sprites[last].texture == sprites[first].texture)
                ++last;
            device->SetTexture(0, sprites[first].texture);
            device->DrawPrimitive(D3DPT_TRIANGLELIST, static_cast<UINT>(first * 6),
                                  static_cast<UINT>((last - first) * 2));
            first = last;
        }
        device->SetStreamSource(0, nullptr, 0);
        device->SetTexture(0, nullptr);
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    device->DeleteStateBlock(block);
    buffer->Release();
}
BENCHMARK(BM_DeviceSpritesOnPages)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    InitializeInterleaved(argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%d image objects of %dx%d at %dx%d: %zu texture pages, %zu draw calls a frame\n", kObjects,
                kSide, kSide, kWidth, kHeight, g_facts.pages, g_facts.draws);
    reporter.PrintRatio("static scene", "BM_ManagerRender", "BM_DeviceSprites", 14, 3);
    reporter.PrintRatio("moving scene", "BM_ManagerMoveAndRender", "BM_DeviceSprites", 14, 3);
    reporter.PrintRatio("moving, copies", "BM_ManagerCopiesMoveAndRender", "BM_DeviceSprites", 14, 3);
    reporter.PrintRatio("copies vs raw", "BM_ManagerCopiesMoveAndRender", "BM_RawOpenGLSprites", 14, 3);
    reporter.PrintRatio("moving vs raw", "BM_ManagerMoveAndRender", "BM_RawOpenGLSprites", 14, 3);
    reporter.PrintRatio("same pages", "BM_ManagerMoveAndRender", "BM_DeviceSpritesOnPages", 14, 3);
    benchmark::Shutdown();
    return 0;
}
