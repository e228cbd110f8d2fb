// The battle-sized scene with its effects at 640 x 480: 60 sample ships (two fighters to a cruiser, their
// turret animations playing) and a station in front of a slowly turning camera, each fighter's engine trail
// burning (40), an explosion beside each cruiser (20, started anew as each ends, staggered), speed streaks
// and the sun's flare with the station as its occluder. Each frame moves the ships as the battle does, then
// advances the effects (their part models' motions, boards and particles), the streaks and the flare, which
// are timed on their own in CPU time of the main thread, then culls and draws everything through the device.
// The figures are printed at the end; llvmpipe's thread count follows LP_NUM_THREADS, so run the program once
// more with LP_NUM_THREADS=2 to compare.
#include "BenchWindow.h"
#include "Orn3DGrp/CDebris.h"
#include "Orn3DGrp/CEffect.h"
#include "Orn3DGrp/CFlare.h"
#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMScene.h"
#include "SceneMotion.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "samplemodels/Billboards.h"
#include "samplemodels/DebrisFlare.h"
#include "samplemodels/Effects.h"
#include "samplemodels/Particles.h"
#include "samplemodels/SampleModels.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
using scenemotion::kShips;
constexpr int kExplosions = 20;
using scenemotion::kCycle;
using scenemotion::kPi;
constexpr float kFovY = kPi / 3.f;
constexpr float kNear = 10.f;
constexpr float kFar = 30000.f;
constexpr float kFrameSeconds = 1.f / 60.f;

struct Environment
{
    Environment()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("GALLIUM_DRIVER", "llvmpipe", 0);
        // Steadier figures: llvmpipe's per-draw vertex storage stays on the heap instead of being mapped and
        // faulted in afresh on some frames and not others.
        mallopt(M_MMAP_THRESHOLD, 256 << 20);
        mallopt(M_TRIM_THRESHOLD, 512 << 20);
    }
} g_environment;

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double CpuSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Results
{
    double fps = 0.0;
    double cpu = 0.0;     // process CPU seconds a frame, all threads
    double effects = 0.0; // main-thread CPU seconds a frame of the effects' update
    double debris = 0.0;  // of the streaks' update
    double flare = 0.0;   // of the flare's update
    double cull = 0.0;    // of the scene's update
    double parts = 0.0;   // effect part models live a frame
    double peakParts = 0.0;
    double recreated = 0.0; // explosions started anew a second
    ~Results()
    {
        if (fps <= 0.0)
            return;
        const char* threads = std::getenv("LP_NUM_THREADS");
        std::printf(
            "\nscene of %d ships, a station, %d engine trails, %d explosions, streaks and a flare at %dx%d, "
            "LP_NUM_THREADS=%s\n",
            kShips, kShips * 2 / 3, kExplosions, kWidth, kHeight, threads ? threads : "(default)");
        std::printf("%.1f frames/s, CPU a frame (all threads) %.2f ms\n", fps, cpu * 1e3);
        std::printf(
            "CPU a frame (main thread): effects update %.1f us (%.0f live parts, %.0f at most), streaks "
            "%.1f us, flare %.1f us, scene cull %.1f us\n",
            effects * 1e6, parts, peakParts, debris * 1e6, flare * 1e6, cull * 1e6);
        std::printf("explosions started anew: %.1f a second of game time\n", recreated);
    }
} g_results;

// The sample models and effect data written once into a folder of their own for the run.
class DataFolder
{
public:
    DataFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "orn3dfxbench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return;
        m_path = pattern;
        for (samplemodels::ModelKind kind :
             {samplemodels::ModelKind::Fighter, samplemodels::ModelKind::Cruiser,
              samplemodels::ModelKind::Station})
            m_tables.push_back(samplemodels::WriteModel(samplemodels::MakeModel(kind), m_path));
        for (samplemodels::BillboardKind kind : samplemodels::kAllBillboards)
            Write(samplemodels::MakeBillboard(kind).files);
        Write(samplemodels::MakeEngineTrail().files);
        Write(samplemodels::MakeEffects());
        Write(samplemodels::MakeDebris());
        Write(samplemodels::MakeFlare());
    }
    ~DataFolder()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }

    const std::string& Table(size_t i) const { return m_tables[i]; }
    size_t TableCount() const { return m_tables.size(); }
    std::string File(const char* name) const { return (m_path / name).string(); }

private:
    void Write(const std::vector<samplemodels::ModelFile>& files)
    {
        for (const samplemodels::ModelFile& file : files)
        {
            std::ofstream out(m_path / file.name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(file.bytes.data()),
                      static_cast<std::streamsize>(file.bytes.size()));
        }
    }

    std::filesystem::path m_path;
    std::vector<std::string> m_tables;
};

DataFolder& Folder()
{
    static DataFolder folder;
    return folder;
}

using scenemotion::Light;
using scenemotion::Placement;
using scenemotion::ShipPositions;
using scenemotion::ViewAt;
using scenemotion::WorldAt;

struct Explosion
{
    D3DXVECTOR3 at;
    int startFrame; // the first start, staggered so that the explosions do not all end together
    Handle<tagEffect> handle;
};

void BM_EffectsScene(benchmark::State& state)
{
    BenchDevice setup;
    if (!setup.Create("EffectsBench", kWidth, kHeight))
    {
        state.SkipWithError("no Direct3D device");
        return;
    }
    IDirect3DDevice8* device = setup.device;
    auto mgr = std::make_unique<CMObjMgr>();
    mgr->Init(device);
    std::vector<Handle<tagModel>> originals;
    for (size_t i = 0; i < Folder().TableCount(); ++i)
        originals.push_back(mgr->OpenMObj(Folder().Table(i).c_str()));
    if (originals.size() != 3 ||
        std::find(originals.begin(), originals.end(), Handle<tagModel>()) != originals.end())
    {
        state.SkipWithError("a sample model does not open");
        return;
    }
    {
        auto scene = std::make_unique<CMScene>(*mgr);
        scene->SetProjection(kFovY, static_cast<float>(kWidth) / kHeight, kNear, kFar);
        scene->FogEnable(TRUE);
        auto effect = std::make_unique<CEffect>(*scene);
        auto debris = std::make_unique<CDebris>(*scene);
        auto flare = std::make_unique<CFlare>(mgr.get(), scene.get());
        effect->Init(Folder().File(samplemodels::kEffectTable).c_str());
        while (effect->InitPump() == 0)
        {}
        debris->Init(Folder().File(samplemodels::kDebrisTable).c_str());
        if (effect->GetDescriptionCount() != 3 ||
            flare->Open(Folder().File(samplemodels::kFlareTable).c_str()) != 0)
        {
            state.SkipWithError("the sample effects do not open");
            return;
        }
        mgr->ValidateDevice(device);

        std::vector<Placement> placements;
        std::vector<Handle<tagModel>> fighters;
        std::vector<Explosion> explosions;
        const std::vector<D3DXVECTOR3> positions = ShipPositions();
        for (int i = 0; i < kShips; ++i)
        {
            // Two fighters to a cruiser; the first of each kind is the opened model itself.
            const bool cruiser = i % 3 == 2;
            const Handle<tagModel> source = originals[cruiser ? 1 : 0];
            const Handle<tagModel> h = (i < 2) ? source : mgr->CopyMObj(source);
            placements.push_back({h, positions[i], 0.37f * static_cast<float>(i), 40.f});
            scene->AddObj(h, TRUE, 100.f, 2500.f, 4200.f);
            if (cruiser)
                explosions.push_back({positions[i] + D3DXVECTOR3(60.f, 30.f, -50.f),
                                      static_cast<int>(explosions.size()) * 3,
                                      {}});
            else
                fighters.push_back(h);
        }
        placements.push_back({originals[2], D3DXVECTOR3(0.f, -300.f, 2600.f), 0.f, 0.f});
        scene->AddObj(originals[2], FALSE, 100.f, 15000.f, 25000.f);
        flare->AddCheckObj(originals[2]);
        flare->SetPos(D3DXVECTOR3(-0.3f, 0.25f, 1.f) * 20000.f);
        const D3DLIGHT8 lights[2] = {Light(0), Light(1)};
        for (const Placement& p : placements)
            mgr->SetAnimation(p.handle, 0, MODEL_ANIM_PLAY, 0.f);

        std::vector<Handle<tagEffect>> trails;
        std::vector<DWORD> engines;
        for (const Handle<tagModel>& h : fighters)
        {
            trails.push_back(effect->Create(static_cast<DWORD>(samplemodels::EffectKind::EngineTrail)));
            engines.push_back(mgr->GetFrameIndex(h, "Engine"));
        }

        double effectCpu = 0.0, debrisCpu = 0.0, flareCpu = 0.0, cullCpu = 0.0, parts = 0.0;
        int recreated = 0;
        int frame = 0;
        const auto start = std::chrono::steady_clock::now();
        const double startCpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        for (auto _ : state)
        {
            const int f = frame % kCycle;
            for (const Placement& p : placements)
            {
                mgr->SetWorldMatrix(p.handle, WorldAt(p, f));
                mgr->UpdateMotion(p.handle, kFrameSeconds);
                mgr->UpdateEffect(p.handle, kFrameSeconds);
                mgr->Update(p.handle);
                mgr->SetLight(p.handle, 0, lights[0], TRUE);
                mgr->SetLight(p.handle, 1, lights[1], TRUE);
            }
            scene->SetView(ViewAt(f));

            double before = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            for (size_t i = 0; i < trails.size(); ++i)
            {
                XMath::Matrix engine;
                mgr->GetFrameWorldMatrix(fighters[i], engines[i], engine);
                effect->SetWorldMatrix(trails[i], engine);
            }
            for (Explosion& e : explosions)
                if (frame >= e.startFrame && !effect->IsValid(e.handle))
                {
                    recreated += e.handle.IsNull() ? 0 : 1;
                    e.handle = effect->Create(static_cast<DWORD>(samplemodels::EffectKind::Explosion));
                    D3DXMATRIX world;
                    D3DXMatrixTranslation(&world, e.at.x, e.at.y, e.at.z);
                    effect->SetWorldMatrix(e.handle, world);
                }
            effect->Update(kFrameSeconds);
            double after = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            effectCpu += after - before;
            parts += static_cast<double>(effect->GetLivePartCount());

            before = after;
            scene->Update();
            after = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            cullCpu += after - before;
            before = after;
            debris->Update(kFrameSeconds);
            after = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            debrisCpu += after - before;
            before = after;
            flare->Update(kFrameSeconds);
            flareCpu += CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - before;

            device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000010, 1.f, 0);
            device->BeginScene();
            scene->Render();
            debris->Render();
            flare->Render();
            device->EndScene();
            device->Present(nullptr, nullptr, nullptr, nullptr);
            ++frame;
        }
        std::vector<DWORD> pixels;
        PlatformTesting::ReadBackBuffer(device, pixels, nullptr, nullptr); // waits for the last frame
        const double frames = static_cast<double>(frame);
        g_results.fps = frames / Seconds(start);
        g_results.cpu = (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - startCpu) / frames;
        g_results.effects = effectCpu / frames;
        g_results.debris = debrisCpu / frames;
        g_results.flare = flareCpu / frames;
        g_results.cull = cullCpu / frames;
        g_results.parts = parts / frames;
        g_results.peakParts = static_cast<double>(effect->GetPeakPartCount());
        g_results.recreated = recreated / (frames * kFrameSeconds);
        state.counters["fps"] = g_results.fps;
        state.counters["cpu_ms"] = g_results.cpu * 1e3;
        state.counters["effects_us"] = g_results.effects * 1e6;

        effect->Release();
        flare->Release();
        debris->Release();
    }
    device->SetStreamSource(0, nullptr, 0);
    device->SetIndices(nullptr, 0);
    device->SetTexture(0, nullptr);
    mgr.reset();
}
BENCHMARK(BM_EffectsScene)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(4.0);

} // namespace
