// A headless battle of 64 and of 256 units: two fleets of a small ship with two automatic turrets close on
// each other across a stage with a few pillars, every mount firing. One iteration is one frame of 1/60 s,
// run as the battle task runs it: the world updates, and every unit flies its move order toward the far
// side (path finding and separation included), its mounts fire and the projectiles fly. Counters:
// projectiles alive, and the shares of the frame that separation and path finding take, each timed in a
// pass of its own over the same units outside the measured frame that leaves the battle as it found it.
#include "battle/units/SlgOrder.h"
#include "battle/units/SlgUnit.h"
#include "battle/world/SlgWorld.h"
#include "battle/world/load/SlgMessageSet.h"
#include "battle/world/load/SlgUnitRecords.h"

#include "datakit/StageMeshWriter.h"
#include "datakit/XWriter.h"

#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMScene.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// One frame is about 16.7 ms and is handed to every world update.
constexpr float kFrame = 1.0f / 60.0f;
// The fleets start around z = ∓6000 and head for ±9000 (1.5 × this), so each fleet passes through
// the other.
constexpr float kHalfField = 6000.0f;

// Frame names have to match the weapon specs: Spec looks up Turret with Barrel, and Turret2 with
// BarrelA and BarrelB.
std::vector<uint8_t> ShipX()
{
    using datakit::MakeFrame;
    datakit::XFile x;
    x.objects.push_back(MakeFrame("Ship", datakit::XIdentity(),
                                  {datakit::MakeBoxMesh("Hull", 10.0f, 5.0f, 20.0f),
                                   MakeFrame("Turret", datakit::XTranslation(0, 5, 10),
                                             {MakeFrame("Barrel", datakit::XTranslation(0, 0, 1))}),
                                   MakeFrame("Turret2", datakit::XTranslation(0, 5, -5),
                                             {MakeFrame("BarrelA", datakit::XTranslation(-1, 0, 1)),
                                              MakeFrame("BarrelB", datakit::XTranslation(1, 0, 1))}),
                                   MakeFrame("Engine", datakit::XTranslation(0, 0, -20))}));
    return datakit::WriteX(x);
}

// Used for every setup failure, so no benchmark runs on a battle that was only partly built.
void Fail(const char* what)
{
    std::fprintf(stderr, "UnitsBench: %s\n", what);
    std::exit(1);
}

class Battle
{
public:
    explicit Battle(int units)
    {
        char pattern[] = "/tmp/unitsbench-XXXXXX";
        if (!mkdtemp(pattern))
            Fail("no temporary folder");
        m_dir = pattern;
        m_ship = m_dir + "/ship.x";
        Write(m_ship, ShipX());

        // Each table creator has to return 0, and any other value stops the run.
        if (m_world.CreateRegistry() != 0 || m_world.CreateSentinels() != 0 ||
            m_world.CreateVertexArrays() != 0)
            Fail("the world's tables could not be made");
        m_world.m_bLoaded = 1;
        m_world.Services().SetObjMgr(&m_models);
        m_world.Services().SetScene(&m_scene);
        m_world.m_nProjectileLimit = 1 << 20;
        m_world.m_fScoreRate = 1.0f;
        m_world.m_fLowDurability = 0.2f;
        BuildStage();

        auto set = std::make_unique<SlgMessageSet>();
        // The set is zeroed once and then reused for every unit, with only nCode changed each
        // time.
        std::memset(set.get(), 0, sizeof(SlgMessageSet));
        set->fPowerBase = 1.0f;
        // The first units/2 units are the player's. For 64 units that is 32 per side, and an odd
        // count gives the extra unit to the other side.
        const int perSide = units / 2;
        const int perRow = 16;
        for (int i = 0; i < units; ++i)
        {
            const bool player = i < perSide;
            const int k = player ? i : i - perSide;
            // With 16 per row: k=0 gives (0−8)×300 = −2400, and k=15 gives 7×300 = 2100.
            const float x = (static_cast<float>(k % perRow) - perRow / 2) * 300.0f;
            // Rows run outward from ±6000, 300 apart. With 256 units each side has 8 rows, and the
            // last row sits at ∓8100.
            const float z =
                (player ? -kHalfField : kHalfField) + (player ? -1.0f : 1.0f) * (k / perRow) * 300.0f;
            const uint16_t code = player ? 0x1006 : 0x2001;
            set->nCode = code;
            // Unit ids start at 1. The side is 0x10 for the first half and 0x20 for the rest.
            auto spec =
                Spec(static_cast<uint16_t>(i + 1), code, player ? 0x10 : 0x20, XMath::Vector3(x, 0.0f, z));
            if (!player)
            {
                // Facing the other fleet.
                spec->orientation = XMath::Matrix();
                spec->orientation._11 = -1.0f;
                spec->orientation._33 = -1.0f;
            }
            CSlgUnit* unit = CSlgUnit::CreateUnit(&m_world, player ? 0x48 : 0x50, *spec, *set, i);
            if (!unit)
                Fail("a unit could not be created");
            // Handles are kept, not pointers. Unit() resolves them again on each use, and the
            // timing passes skip a null result.
            m_units.push_back(unit->GetHandle());
            // m_goals is indexed in step with m_units, and PathPassSeconds relies on that pairing.
            m_goals.push_back(XMath::Vector3(x, 0.0f, player ? kHalfField * 1.5f : -kHalfField * 1.5f));
            // As a move order clicked on the far side: the unit steers by it in its own update.
            auto* move = new CSlgOrderMove(unit, &m_world);
            // The only waypoint keeps the unit's starting x, straight across the stage.
            move->AddWaypoint(m_goals.back());
            unit->SetCurrentOrder(move);
        }
    }
    ~Battle()
    {
        // The world is released before the pool that Spec's weapon arrays came from.
        m_world.Release(0);
        PoolRelease();
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    // One frame, as the battle task runs it: the units steer by their orders inside the world's update.
    void Frame() { m_world.Update(kFrame); }

    // A second separation in the frame would push every unit twice: what it moves is put back.
    double SeparateSeconds()
    {
        // These are the fields written back after the timed pass.
        struct Kept
        {
            CSlgUnit* unit;
            XMath::Vector3 position;
            XMath::Matrix orientation;
            XMath::Matrix prevOrientation;
            int usePrevDirection;
        };
        std::vector<Kept> kept;
        for (size_t i = 0; i < m_units.size(); ++i)
            if (CSlgUnit* unit = Unit(i))
                kept.push_back(Kept{unit, unit->m_position, unit->m_orientation, unit->m_prevOrientation,
                                    unit->m_bUsePrevDirection});
        // As in the world's update walk, where the unit index answers separation's questions.
        ISlgUnitIndex* index = m_world.m_pUnitIndex.get();
        // The timing covers BeginWalk and EndWalk, so the figure includes what the world's walk
        // pays around separation.
        const auto start = std::chrono::steady_clock::now();
        if (index)
            index->BeginWalk();
        for (const Kept& k : kept)
        {
            // The world clock's elapsed time is passed in, as the frame's separation would see it.
            k.unit->Separate(m_world.Clock().Elapsed(), 0);
            if (index)
                index->Updated(*k.unit);
        }
        if (index)
            index->EndWalk();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The restore comes after the clock is read, so it stays out of the measured seconds.
        for (const Kept& k : kept)
        {
            k.unit->m_position = k.position;
            k.unit->m_orientation = k.orientation;
            k.unit->m_prevOrientation = k.prevOrientation;
            k.unit->m_bUsePrevDirection = k.usePrevDirection;
        }
        return seconds;
    }

    // Every unit replans once per replan interval (1 s, 60 frames): one pass is what 60 frames spend.
    double PathPassSeconds()
    {
        const auto start = std::chrono::steady_clock::now();
        // Runs one FindPath for each unit still found and discards the result. The index i picks
        // the matching goal.
        for (size_t i = 0; i < m_units.size(); ++i)
            if (CSlgUnit* unit = Unit(i))
                m_world.FindPath(unit->GetPosition(), m_goals[i], unit->GetHandle());
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    int Projectiles() const
    {
        int n = 0;
        // Walks the entity list between the head and tail sentinels, excluding both, and counts
        // shot entities.
        for (CSlgEntity* o = m_world.m_pHead->GetNext(); o && o != m_world.m_pTail; o = o->GetNext())
            n += o->GetType() == SLGTYPE_SHOT ? 1 : 0;
        return n;
    }

private:
    static void Write(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        // fclose is checked too, since buffered bytes can still fail to reach the file when it
        // closes.
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
            Fail("cannot write the ship model");
    }

    void BuildStage()
    {
        datakit::StageMesh area;
        // The ground is a square of two triangles, 80,000 on a side.
        const float e = 40000.0f;
        area.vertices = {{-e, 0.0f, -e}, {e, 0.0f, -e}, {e, 0.0f, e}, {-e, 0.0f, e}};
        area.faces = {{0, 1, 2}, {0, 2, 3}};
        area.name = datakit::StageMeshName("area.x");
        datakit::StageMesh walls;
        for (int p = -2; p <= 2; ++p)
            datakit::AddStageBox(walls, p * 2500.0f - 300.0f, -300.0f, p * 2500.0f + 300.0f, 300.0f);
        walls.name = datakit::StageMeshName("walls.x");
        // Each mesh is written and then read back through the engine's readers, and each read has
        // to return 1.
        if (!datakit::WriteStageMeshFile(m_dir + "/area.x", {area}) ||
            !datakit::WriteStageMeshFile(m_dir + "/walls.x", {walls}) ||
            ReadXMesh((m_dir + "/area.x").c_str(), m_world.Stage().m_stageArea) != 1 ||
            ReadXMeshQuads((m_dir + "/walls.x").c_str(), m_world.Stage().m_walls) != 1)
            Fail("the stage could not be written and read");
        m_world.Stage().m_walls.bPresent = 1;
        // The path graph is built only after the area and the walls are both in place.
        m_world.Stage().BuildPathGraph();
    }

    std::unique_ptr<SlgUnitSpec> Spec(uint16_t id, uint16_t code, uint16_t side,
                                      const XMath::Vector3& at) const
    {
        auto spec = std::make_unique<SlgUnitSpec>();
        spec->nUnitId = id;
        spec->nUnitCode = code;
        spec->nSide = side;
        spec->nClass = 18;
        spec->position = at;
        // desc points into the spec itself, and the heap object behind the unique_ptr keeps those
        // addresses fixed for the spec's life.
        spec->desc.pPosition = &spec->position;
        spec->desc.pMatrix = &spec->orientation;
        std::snprintf(spec->desc.szModelFile, sizeof spec->desc.szModelFile, "%s", m_ship.c_str());
        spec->desc.fMarkerWidth = 20.0f;
        spec->desc.fMarkerLength = 40.0f;
        spec->nMaxDurability = spec->nDurability = 100000;
        // Only the first side's code 0x1006 is below 0x2000, so that side gets 1,000,000 energy
        // and the other side gets none.
        spec->nMaxEnergy = spec->nEnergy = code < 0x2000 ? 1000000 : 0;
        spec->nOrder = 8;
        spec->dwBehaviour = 0x1E9; // moves, explodes, hittable, targetable, present, solid; no auto-engage
        // A 1 s replan interval matches the path pass, which runs once every 60 frames.
        spec->fReplanInterval = 1.0f;
        spec->fCruiseSpeedFloor = 100.0f;
        spec->fCruiseFloorTurnRate = 90.0f;
        spec->fCruiseSpeedCeiling = 300.0f;
        spec->fCruiseCeilingTurnRate = 45.0f;
        spec->fFastSpeedFloor = 300.0f;
        spec->fFastFloorTurnRate = 45.0f;
        spec->fFastSpeedCeiling = 600.0f;
        spec->fFastCeilingTurnRate = 30.0f;
        spec->fAcceleration = 200.0f;
        spec->fEngageRange = 4000.0f;
        spec->fBreakOffRange = 500.0f;
        spec->nShotValue133 = 1;
        spec->fShotValue134 = 0.5f;
        spec->nWeapons = 2;
        // PoolAlloc gives raw memory, and placement new constructs each weapon spec in it before
        // its fields are set.
        spec->pWeapons = static_cast<SlgWeaponSpec*>(PoolAlloc(sizeof(SlgWeaponSpec) * 2));
        for (int w = 0; w < 2; ++w)
        {
            SlgWeaponSpec& weapon = *new (&spec->pWeapons[w]) SlgWeaponSpec();
            std::snprintf(weapon.szMount, sizeof weapon.szMount, "%s", w == 0 ? "Turret" : "Turret2");
            weapon.nMuzzles = w == 0 ? 1 : 2;
            std::snprintf(weapon.szMuzzles[0], sizeof weapon.szMuzzles[0], "%s",
                          w == 0 ? "Barrel" : "BarrelA");
            std::snprintf(weapon.szMuzzles[1], sizeof weapon.szMuzzles[1], "BarrelB");
            weapon.fTurnRate = 3.0f;
            weapon.fYawLimit = 3.14f;
            weapon.fPitchUpLimit = 1.0f;
            weapon.fPitchDownLimit = 1.0f;
            weapon.bAutomatic = 1;
            weapon.fMuzzleInterval = 0.1f;
            weapon.nWeaponCode = weapon.nWeaponCodeKey = static_cast<uint16_t>(w + 1);
            weapon.fAimCone = 3.2f;
            weapon.fMaxRange = 9000.0f;
            weapon.fReloadTime = 0.5f;
            weapon.nPower = 5;
            weapon.fAccuracy = 0.7f;
            weapon.nEnergyCost = 1;
            weapon.fSpeed = w == 0 ? 3000.0f : 0.0f; // a straight shot and a beam
            weapon.fFlightTime = 3.0f;
            weapon.fMarkerLength = 60.0f;
            weapon.fMarkerWidth = 4.0f;
            weapon.dwColor = 0xFFFFFFFF;
            weapon.fSpread = 0.02f;
            weapon.dwTargetClasses = 0x1F;
        }
        return spec;
    }

    // Null when the handle no longer resolves to a CSlgUnit.
    CSlgUnit* Unit(size_t i) const { return dynamic_cast<CSlgUnit*>(m_world.Lookup(m_units[i])); }

    std::string m_dir;
    std::string m_ship;
    CMObjMgr m_models;
    // Declared after m_models, so it is built after the manager it takes and destroyed before it.
    CMScene m_scene{m_models};
    // The world holds pointers to both members above, and its later declaration means it is
    // destroyed first.
    CSlgWorld m_world;
    std::vector<SlgHandle> m_units;
    std::vector<XMath::Vector3> m_goals;
};

void BM_UnitsBattleFrame(benchmark::State& state)
{
    // Each call builds a fresh battle of range(0) units.
    Battle battle(static_cast<int>(state.range(0)));
    // The fleets meet and the mounts start firing.
    for (int i = 0; i < 600; ++i)
        battle.Frame();
    double frameSeconds = 0.0;
    double separate = 0.0;
    double path = 0.0;
    int64_t frames = 0;
    int64_t projectiles = 0;
    for (auto _ : state)
    {
        // The frame is timed by hand as well, so the share denominators hold only the frame and
        // leave out the paused passes.
        const auto start = std::chrono::steady_clock::now();
        battle.Frame();
        frameSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        separate += battle.SeparateSeconds();
        // The pass runs on frames 0, 60, 120 and so on, ten times over 600 iterations. Each pass
        // stands for 60 frames of replanning, so it is set against the frames' total time.
        if (frames % 60 == 0)
            path += battle.PathPassSeconds();
        projectiles += battle.Projectiles();
        ++frames;
        state.ResumeTiming();
    }
    // The guard keeps the means finite if no iteration ran.
    const double f = static_cast<double>(frames > 0 ? frames : 1);
    state.counters["ms_per_frame"] = frameSeconds / f * 1000.0;
    // The mean count of live shots per frame.
    state.counters["projectiles"] = static_cast<double>(projectiles) / f;
    state.counters["separate_share"] = frameSeconds > 0.0 ? separate / frameSeconds : 0.0;
    state.counters["path_share"] = frameSeconds > 0.0 ? path / frameSeconds : 0.0;
}

// A fixed 600 iterations gives 10 s of battle time at each size.
BENCHMARK(BM_UnitsBattleFrame)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(600);

} // namespace
