// A headless battle world with a model manager, a scene and a sound manager without devices, a ship model
// with a turret, a barrel and an engine frame, and the records the loader would fill for a unit of it.
#pragma once

#include "../Battle/SlgTestObject.h"
#include "TempDir.h"

#include "battle/units/SlgUnit.h"
#include "battle/world/SlgWorld.h"
#include "battle/world/load/SlgMessageSet.h"
#include "battle/world/load/SlgUnitRecords.h"
#include "battle/world/sound/SlgSoundMan.h"

#include "datakit/IdxWriter.h"
#include "datakit/XWriter.h"

#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace unittest {

inline bool Near(const XMath::Vector3& a, const XMath::Vector3& b, float tolerance = 1e-4f)
{
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
           std::fabs(a.z - b.z) <= tolerance;
}

inline bool Finite(const XMath::Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline bool Finite(const XMath::Matrix& m)
{
    const float* f = &m._11;
    for (int i = 0; i < 16; i++)
        if (!std::isfinite(f[i]))
            return false;
    return true;
}

inline size_t FreeBlocks()
{
    size_t total = 0;
    for (int c = 0; c < BATTLE_POOL_CLASSES; c++)
        total += PoolFreeBlocks(c);
    return total;
}

// A ship: a hull box of half-size 10 x 5 x 20 with "Turret" on top at (0, 5, 10), "Barrel" 1 ahead of the
// turret, a second turret "Turret2" with two barrels "BarrelA" / "BarrelB", and "Engine" at the stern.
inline std::vector<uint8_t> ShipX()
{
    using datakit::MakeFrame;
    datakit::XFile x;
    x.objects.push_back(MakeFrame("Ship", datakit::XIdentity(),
                                  {datakit::MakeBoxMesh("Hull", 10.f, 5.f, 20.f),
                                   MakeFrame("Turret", datakit::XTranslation(0.f, 5.f, 10.f),
                                             {MakeFrame("Barrel", datakit::XTranslation(0.f, 0.f, 1.f))}),
                                   MakeFrame("Turret2", datakit::XTranslation(0.f, 5.f, -5.f),
                                             {MakeFrame("BarrelA", datakit::XTranslation(-1.f, 0.f, 1.f)),
                                              MakeFrame("BarrelB", datakit::XTranslation(1.f, 0.f, 1.f))}),
                                   MakeFrame("Engine", datakit::XTranslation(0.f, 0.f, -20.f))}));
    return datakit::WriteX(x);
}

// A weapon on mount frame `mount` firing from `muzzle`: a straight shot of power 20 unless changed.
inline void FillWeapon(SlgWeaponSpec& w, const char* mount = "Turret", const char* muzzle = "Barrel")
{
    std::snprintf(w.szMount, sizeof w.szMount, "%s", mount);
    w.fTurnRate = 3.0f;
    w.fYawLimit = 3.14f;
    w.fPitchUpLimit = 1.0f;
    w.fPitchDownLimit = 1.0f;
    w.bAutomatic = 1;
    w.fMuzzleInterval = 0.0f;
    std::snprintf(w.szWeapon, sizeof w.szWeapon, "WP0001");
    w.nMuzzles = 1;
    std::snprintf(w.szMuzzles[0], sizeof w.szMuzzles[0], "%s", muzzle);
    w.nWeaponCode = w.nWeaponCodeKey = 1;
    std::snprintf(w.szName, sizeof w.szName, "GUN");
    std::snprintf(w.szName2, sizeof w.szName2, "Gun");
    w.fAimCone = 0.5f;
    w.fMaxRange = 5000.0f;
    w.fMinRange = 0.0f;
    w.fReloadTime = 1.0f;
    w.nPower = 20;
    w.fAccuracy = 0.5f;
    w.nEnergyCost = 1;
    w.fSpeed = 2000.0f;
    w.fFlightTime = 4.0f;
    w.fMarkerLength = 50.0f;
    w.fMarkerWidth = 4.0f;
    w.dwColor = 0xFFFFFFFF;
    w.fSpread = 0.0f;
    w.dwTargetClasses = 0x1F;
}

// Weapon records as the definition reader leaves them: a pool array the unit takes over.
inline void AddWeapons(SlgUnitSpec& spec, int count)
{
    spec.nWeapons = count;
    spec.pWeapons =
        static_cast<SlgWeaponSpec*>(PoolAlloc(sizeof(SlgWeaponSpec) * static_cast<size_t>(count)));
    for (int i = 0; i < count; i++)
    {
        new (&spec.pWeapons[i]) SlgWeaponSpec();
        FillWeapon(spec.pWeapons[i]);
    }
}

// A unit record as the placement reader fills it: enemy side unless code says otherwise, the ship model.
inline std::unique_ptr<SlgUnitSpec> MakeSpec(const std::string& model, uint16_t id, uint16_t code,
                                             uint16_t side, uint16_t cls = 1)
{
    auto spec = std::make_unique<SlgUnitSpec>();
    spec->nUnitId = id;
    spec->nUnitCode = code;
    spec->nSide = side;
    spec->nClass = cls;
    std::snprintf(spec->szName, sizeof spec->szName, "UNIT%04X", code);
    std::snprintf(spec->desc.szModelFile, sizeof spec->desc.szModelFile, "%s", model.c_str());
    spec->desc.fMarkerWidth = 20.0f;
    spec->desc.fMarkerLength = 40.0f;
    spec->nMaxDurability = 1000;
    spec->nDurability = 1000;
    spec->nMaxEnergy = SlgIsPlayerCode(code) ? 200 : 0;
    spec->nEnergy = spec->nMaxEnergy;
    spec->nOrder = 8;
    spec->dwBehaviour =
        0x1FF; // commandable, seeks, engages, moves, explodes, hittable, targetable, present, solid
    spec->fReplanInterval = 1.0f;
    spec->fForcedMoveDistance = 300.0f;
    spec->fCruiseSpeedFloor = 100.0f;
    spec->fCruiseFloorTurnRate = 90.0f;
    spec->fCruiseSpeedCeiling = 400.0f;
    spec->fCruiseCeilingTurnRate = 45.0f;
    spec->fFastSpeedFloor = 400.0f;
    spec->fFastFloorTurnRate = 45.0f;
    spec->fFastSpeedCeiling = 800.0f;
    spec->fFastCeilingTurnRate = 30.0f;
    spec->nEnergyPer1000 = 1;
    spec->fAcceleration = 200.0f;
    spec->nCommandMask = 0x27F;
    spec->fEngageRange = 4000.0f;
    spec->fBreakOffRange = 500.0f;
    spec->fServiceRange = 800.0f;
    spec->fWeaponValue132 = 0.0f;
    spec->nShotValue133 = 5;
    spec->fShotValue134 = 0.5f;
    return spec;
}

// A message set with every row silent, power base 1 and the gauge starting at 0.
inline std::unique_ptr<SlgMessageSet> MakeMessageSet(uint16_t code)
{
    auto set = std::make_unique<SlgMessageSet>();
    std::memset(set.get(), 0, sizeof(SlgMessageSet));
    set->nCode = code;
    std::snprintf(set->szPilotName, sizeof set->szPilotName, "PILOT");
    set->fPowerBase = 1.0f;
    return set;
}

// The ring menu the order input closes: present, open only when told.
class FakeRingMenu : public CSlgEntity, public ISlgRingMenu
{
public:
    explicit FakeRingMenu(CSlgWorld* world) : CSlgEntity(world) {}
    void Update(float) override {}
    int IsPopupOpen() const override { return m_bOpen; }
    int IsPopupReadyDefault() const override { return 0; }
    void SetTarget(const SlgHandle&) override {}
    int Open(POINT pt, uint32_t visible, uint32_t enabled, int toggleA, int toggleB) override
    {
        m_nOpens++;
        m_ptOpen = pt;
        m_dwVisible = visible;
        m_dwEnabled = enabled;
        m_nToggles[0] = toggleA;
        m_nToggles[1] = toggleB;
        m_bOpen = 1;
        return 1;
    }
    void CloseMenu() override
    {
        m_nCloses++;
        m_bOpen = 0;
    }
    void Cancel() override
    {
        m_nCancels++;
        m_bOpen = 0;
    }
    int m_bOpen = 0;
    int m_nOpens = 0;
    int m_nCloses = 0;
    int m_nCancels = 0;
    POINT m_ptOpen{0, 0};
    uint32_t m_dwVisible = 0;
    uint32_t m_dwEnabled = 0;
    int m_nToggles[2] = {};
};

// A loaded world with a model manager, a scene, an effect-less sound manager and the ship model on disk.
class SlgUnitTest : public SlgWorldTest
{
protected:
    void SetUp() override
    {
        SlgWorldTest::SetUp();
        ASSERT_FALSE(m_dir.Path().empty());
        m_world.Services().SetObjMgr(&m_mgr);
        m_world.Services().SetScene(&m_scene);
        m_world.Services().SetSound(new CSlgSoundMan(nullptr, 0)); // the world's to delete
        m_ship = m_dir.Write("ship.x", ShipX());
    }
    void TearDown() override
    {
        ReleaseBareWorld(m_world);
        m_world.Services().SetObjMgr(nullptr);
        m_world.Services().SetScene(nullptr);
    }

    // The fighting cases' world: up to `projectileLimit` enemy shots at once, scores at the full rate and
    // units low below a quarter of their durability.
    void UseCombatSettings(int projectileLimit)
    {
        m_world.m_nProjectileLimit = projectileLimit;
        m_world.m_fScoreRate = 1.0f;
        m_world.m_fLowDurability = 0.25f;
    }

    // A unit of the ship model with `weapons` default weapons, registered under type.
    CSlgUnit* MakeUnit(uint16_t id, uint16_t code, uint16_t side, uint8_t type, int weapons = 0,
                       const XMath::Vector3& at = XMath::Vector3(), uint16_t cls = 1)
    {
        std::unique_ptr<SlgUnitSpec> spec = MakeSpec(m_ship, id, code, side, cls);
        spec->position = at;
        spec->desc.pPosition = &spec->position;
        if (weapons > 0)
            AddWeapons(*spec, weapons);
        std::unique_ptr<SlgMessageSet> set = MakeMessageSet(code);
        return CSlgUnit::CreateUnit(&m_world, type, *spec, *set, m_nCreated++);
    }

    TempDir m_dir{"slgunit"};
    CMObjMgr m_mgr;
    CMScene m_scene{m_mgr};
    std::string m_ship;
    int m_nCreated = 0;
};

} // namespace unittest
