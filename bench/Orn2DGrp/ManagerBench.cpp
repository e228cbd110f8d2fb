// CGMan::Render of 2,000 image objects (32 x 32 soft discs, alpha-blended, on a few texture pages) at
// 640 x 480, against the raw device sprites of the platform bench (BM_DeviceSprites: the same number and size
// of sprites, one vertex buffer, a state block, one draw per run of sprites on one texture) in the same run.
// A static scene measures the two drawing passes alone; a moving one adds a CGMan::Move of every object a
// frame. The ratios and the draw calls of one frame are printed at the end.
#include "BenchSupport.h"

#include "Orn2DGrp/Orn2DGrp.h"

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

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kObjects = 2000;
constexpr int kSide = 32;
constexpr int kPictures = 4;

struct FrameFacts
{
    size_t draws = 0;
    size_t pages = 0;
} g_facts;

// The platform bench's soft disc: alpha falls to 0 at the rim, one colour per picture.
std::vector<uint8_t> Disc(int index)
{
    static const uint32_t kColors[kPictures] = {0xFF4060, 0x60FF40, 0x4060FF, 0xFFD040};
    datakit::Picture p = datakit::SolidPicture(kSide, kSide, 0);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
        {
            const float dx = (x + 0.5f) / kSide - 0.5f;
            const float dy = (y + 0.5f) / kSide - 0.5f;
            const float a = std::fmax(0.f, 1.f - 2.f * std::sqrt(dx * dx + dy * dy));
            p.argb[static_cast<size_t>(y) * kSide + x] =
                (static_cast<uint32_t>(a * 255.f) << 24) | kColors[index];
        }
    return datakit::WriteImage(datakit::ImageKind::T32, p);
}

// Where sprite i stands in a frame, as the platform bench places its sprites.
POINT Place(int i, int frame)
{
    const float x = std::fmod(i * 37.f + frame * 1.5f, static_cast<float>(kWidth - kSide));
    const float y = std::fmod(i * 53.f + frame * 0.5f + (i / 7) * 3.f, static_cast<float>(kHeight - kSide));
    return {static_cast<LONG>(x), static_cast<LONG>(y)};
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

    bool Open()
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
        for (int i = 0; i < kObjects; ++i)
        {
            HGOBJ h = man->OpenGObjFromCMem("disc", files[(i / 50) % kPictures], TRUE);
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
    if (!scene.Open())
    {
        state.SkipWithError("no device or scene");
        return;
    }
    const size_t before = PlatformTesting::DrawPrimitiveCount(scene.device);
    scene.Frame();
    g_facts.draws = PlatformTesting::DrawPrimitiveCount(scene.device) - before;
    g_facts.pages = GetTexPageCount();
    for (auto _ : state)
        scene.Frame();
    state.counters["draws"] = static_cast<double>(g_facts.draws);
}
BENCHMARK(BM_ManagerRender)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Every object moves every frame through the manager (which keeps its list sorted), then is updated and
// drawn.
void BM_ManagerMoveAndRender(benchmark::State& state)
{
    Scene scene;
    if (!scene.Open())
    {
        state.SkipWithError("no device or scene");
        return;
    }
    int frame = 0;
    for (auto _ : state)
    {
        ++frame;
        for (int i = 0; i < kObjects; ++i)
        {
            const POINT at = Place(i, frame);
            scene.man->Move(scene.objects[i], at.x, at.y, 0);
        }
        scene.man->UpdateObjects(16);
        scene.Frame();
    }
}
BENCHMARK(BM_ManagerMoveAndRender)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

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
    benchmark::Shutdown();
    return 0;
}
