// What the battle benchmarks share: finding the sample stage in the game folder (VQ_GAME_DIR or the build's
// game/; the map table named by VQ_BATTLE_MAP, else the first mp*.tbl of the base table's map folder), a
// 640 x 480 software device, a battle's managers and world on it as the battle task makes them, one frame
// (the world's update, its render and the 2D pass, presented), and running the program once more with
// LP_NUM_THREADS=2, since llvmpipe reads its thread count once per process.
// The including target defines VQ_BENCH_GAME_DIR.
#pragma once

#include "battle/world/SlgWorld.h"
#include "battle/world/load/SlgLoad.h"

#include "BenchWindow.h"
#include "Orn2DGrp/CGMan.h"
#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMScene.h"
#include "OrnBase/CIdxRead.h"
#include "platform/testing.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace battlebench {

inline constexpr int kWidth = 640;
inline constexpr int kHeight = 480;
inline constexpr float kFrameSeconds = 1.f / 60.f;
// More load calls than the sample stage takes slices: a loader that never finishes fails the run.
inline constexpr int kMaxLoadCalls = 100000;

inline std::string GameDir()
{
    if (const char* dir = std::getenv("VQ_GAME_DIR"))
        return std::string(dir) + "/";
    return VQ_BENCH_GAME_DIR;
}

// The base table's battle files, as the battle task hands them over, and its map folder for 32-bit colour.
inline bool ReadSlgSection(const std::string& game, SlgLoadSetup& setup, std::string& mapFolder)
{
    CIdxRead base;
    if (base.Open((game + "dat/vq_base.tbl").c_str()) == 0 || !base.OpenSection("SLG"))
        return false;
    static const char* const keys[SLGFILE_COUNT] = {"FILES_16", "FILES_32", "SE_COTBL",
                                                    "SE_TBL",   "EF_COTBL", "SPAPARAM"};
    for (int i = 0; i < SLGFILE_COUNT; ++i)
        if (!base.GetStrFromKey(keys[i], setup.szFiles[i], sizeof setup.szFiles[i]))
            return false;
    const char* folder = base.GetStrFromKey("PATH32");
    if (folder == nullptr)
        return false;
    mapFolder = folder;
    return true;
}

// The map table relative to the game folder: VQ_BATTLE_MAP, else the first mp*.tbl of the map folder.
inline std::string MapTable(const std::string& game, const std::string& folder)
{
    if (const char* map = std::getenv("VQ_BATTLE_MAP"))
        return folder + map;
    std::string local = folder;
    std::replace(local.begin(), local.end(), '\\', '/');
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(game + local, ignored))
    {
        const std::string name = entry.path().filename().string();
        if (name.size() > 6 && name.compare(0, 2, "mp") == 0 && name.compare(name.size() - 4, 4, ".tbl") == 0)
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names.empty() ? std::string() : folder + names.front();
}

// The device and the stage's files, found once per process.
struct Machine
{
    BenchDevice bench;
    std::string game;
    std::string map;
    SlgLoadSetup files; // the six file names
    bool ready = false;
    std::string why;

    explicit Machine(const char* title)
    {
        game = GameDir();
        std::string folder;
        if (!ReadSlgSection(game, files, folder))
            why = "the base table in " + game + " has no usable SLG section";
        else if ((map = MapTable(game, folder)).empty())
            why = "no map table in " + game + folder + " (set VQ_BATTLE_MAP)";
        else if (!bench.Create(title, kWidth, kHeight, true))
            why = "no device";
        else
            ready = true;
    }
};

// A battle's managers and world on the bench's device, as the battle task makes them.
struct Battle
{
    explicit Battle(Machine& m) : machine(m), scene(mgr), bgScene(mgr) {}
    ~Battle()
    {
        SlgStopLoad(world);
        world.Release(0);
    }

    bool Prepare()
    {
        IDirect3DDevice8* device = machine.bench.device;
        if (mgr.Init(device) != 0 || gman.Init(machine.bench.hwnd, device, 4096) != 0)
            return false;
        SlgLoadSetup& s = world.m_setup;
        s.pDevice = device;
        s.pGMan = &gman;
        s.pObjMgr = &mgr;
        s.pScene = &scene;
        s.pBgScene = &bgScene;
        s.hWnd = machine.bench.hwnd;
        std::snprintf(s.szDataRoot, sizeof s.szDataRoot, "%s", machine.game.c_str());
        s.nColorDepth = 32;
        s.nDetail = 2;
        for (int i = 0; i < SLG_SETUP_HEROINES; ++i)
            s.heroineFirst[i] = 10;
        std::memcpy(s.szFiles, machine.files.szFiles, sizeof s.szFiles);
        std::snprintf(world.m_szMapTable, sizeof world.m_szMapTable, "%s%s", machine.game.c_str(),
                      machine.map.c_str());
        return true;
    }

    // Load calls until the world is loaded; false when it fails.
    bool Load()
    {
        for (int call = 0; call < kMaxLoadCalls; ++call)
        {
            if (SlgLoad(world) != 0 || world.m_nLoadPhase == SLGLOAD_FAILED)
                return false;
            if (world.m_bLoaded && world.m_pLoader == nullptr)
            {
                // As the battle task at the end of its fade-in: the models take the device.
                mgr.ValidateDevice(machine.bench.device);
                world.Clock().SkipRender(0);
                world.Clock().BlockInput(0);
                return true;
            }
        }
        return false;
    }

    // The world's update of one frame.
    void Update() { world.Update(kFrameSeconds); }

    // The rest of the frame: the 2D objects' update, the world's render and the 2D pass, presented.
    // pixels: the frame as it is presented, read before the present.
    void Draw(std::vector<DWORD>* pixels = nullptr)
    {
        gman.UpdateObjects(static_cast<DWORD>(kFrameSeconds * 1000.f));
        IDirect3DDevice8* device = machine.bench.device;
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
        device->BeginScene();
        world.Render();
        gman.Render();
        world.RenderAfter2D();
        device->EndScene();
        if (pixels)
            PlatformTesting::ReadBackBuffer(device, *pixels, nullptr, nullptr);
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }

    void Frame(std::vector<DWORD>* pixels = nullptr)
    {
        Update();
        Draw(pixels);
    }

    // The objects in the world's list.
    int CountObjects() const
    {
        int n = 0;
        for (CSlgEntity* o = world.m_pHead->GetNext(); o && o != world.m_pTail && o != SLG_LIST_END;
             o = o->GetNext())
            ++n;
        return n;
    }

    // The share (percent) of a frame's pixels the stage draws over the black of space.
    static double LitShare(const std::vector<DWORD>& pixels)
    {
        const auto lit =
            std::count_if(pixels.begin(), pixels.end(), [](DWORD p) { return (p & 0xFFFFFF) != 0; });
        return pixels.empty() ? 0.0 : 100.0 * static_cast<double>(lit) / static_cast<double>(pixels.size());
    }

    Machine& machine;
    CMObjMgr mgr;
    CMScene scene;
    CMScene bgScene;
    CGMan gman;
    CSlgWorld world;
};

// The drivers the software device runs on, unless the caller chose others.
inline void UseSoftwareDevice()
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
}

// The same program with LP_NUM_THREADS=2, its output after this one's; argv ends with a null pointer.
inline int RunWithTwoThreads(char** argv)
{
    std::vector<std::string> variables;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "LP_NUM_THREADS=", 15) != 0)
            variables.emplace_back(*e);
    variables.emplace_back("LP_NUM_THREADS=2");
    std::vector<char*> env;
    for (std::string& v : variables)
        env.push_back(v.data());
    env.push_back(nullptr);
    std::fflush(stdout);
    pid_t child = 0;
    if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, env.data()) != 0)
    {
        std::printf("the run with LP_NUM_THREADS=2 could not be started\n");
        return 1;
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace battlebench
