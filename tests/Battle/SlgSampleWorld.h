// The sample game's battle as the battle task sets it up from the base table, without a 3D device: the world
// over the game folder, loaded through the loader step by step.
#pragma once

#include "battle/units/SlgUnitClasses.h"
#include "battle/world/SlgWorld.h"
#include "battle/world/load/SlgLoad.h"

#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMScene.h"
#include "OrnBase/CIdxRead.h"

#include "platform/kernel.h"

#include <cstdio>
#include <memory>
#include <string>

namespace slgtest {

// The base table's SLG value of key; empty when missing.
inline std::string SlgValue(const char* key)
{
    CIdxRead base;
    if (base.Open((std::string(GAME_DIR) + "dat\\vq_base.tbl").c_str()) == 0 || !base.OpenSection("SLG"))
        return {};
    const char* value = base.GetStrFromKey(key);
    return value ? value : "";
}

// A world set up as the battle task sets it up from the base table; its stop event is the caller's to close.
inline std::unique_ptr<CSlgWorld> SampleWorld(CMObjMgr& mgr, CMScene& scene, CMScene& bgScene)
{
    auto world = std::make_unique<CSlgWorld>();
    SlgLoadSetup& s = world->m_setup;
    std::snprintf(s.szDataRoot, sizeof s.szDataRoot, "%s", GAME_DIR);
    const char* keys[SLGFILE_COUNT] = {"FILES_16", "FILES_32", "SE_COTBL", "SE_TBL", "EF_COTBL", "SPAPARAM"};
    for (int i = 0; i < SLGFILE_COUNT; i++)
        std::snprintf(s.szFiles[i], sizeof s.szFiles[i], "%s", SlgValue(keys[i]).c_str());
    s.pObjMgr = &mgr;
    s.pScene = &scene;
    s.pBgScene = &bgScene;
    s.nColorDepth = 32;
    s.nDetail = 2;
    for (int i = 0; i < SLG_SETUP_HEROINES; i++)
        s.heroineFirst[i] = 5;
    std::snprintf(world->m_szMapTable, sizeof world->m_szMapTable, "%s%s%s", GAME_DIR,
                  SlgValue("PATH32").c_str(), "mp01_0_1.tbl");
    world->m_hStopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SlgInstallUnitFactory(*world);
    return world;
}

// Runs the loader to its end; true when the stage loaded.
inline bool LoadSampleWorld(CSlgWorld& world)
{
    world.m_pLoader = new CSlgLoader(world);
    for (int calls = 0; calls < 100000 && world.m_nLoadPhase != SLGLOAD_DONE; calls++)
    {
        if (world.m_pLoader)
            world.m_pLoader->EndSlice();
        if (SlgLoad(world) != 0 || world.m_nLoadPhase == SLGLOAD_FAILED)
            return false;
    }
    return world.m_nLoadPhase == SLGLOAD_DONE;
}

} // namespace slgtest
