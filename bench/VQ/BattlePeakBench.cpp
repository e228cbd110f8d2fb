// The sample battle's heaviest moment at 640 x 480 on the software renderer: the game's unit classes and
// HUD, every enemy brought next to a player unit and every unit attacking, every player unit's special armed
// at a full gauge as the special command arms it. Over the stretch that follows: frames per second (the
// world's update, its render and the 2D pass, presented) and the thread CPU time of the world's update per
// frame. The program runs itself once more with LP_NUM_THREADS=2 (llvmpipe reads it once per process).
#include "BattleBenchSupport.h"

#include "battle/interface/SlgHud.h"
#include "battle/units/SlgOrder.h"
#include "battle/units/SlgUnit.h"
#include "battle/units/SlgUnitClasses.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

using battlebench::Battle;
using battlebench::kHeight;
using battlebench::kWidth;
using battlebench::Machine;
using XMath::Vector3;

// The stretch measured after the specials are armed: 8 s of battle time at 60 frames a second.
constexpr int kStretchFrames = 480;
// Frames the opening (its cut-in) may take before the bench releases time and input itself.
constexpr int kMaxOpeningFrames = 900;
// How far from its player unit an enemy is put: inside every special's start window, which the nearer
// ranges of the drones and pods rule out.
constexpr float kCombatDistance = 4000.0f;
// Durability given to every unit, so that nobody dies and the battle does not end while it is measured.
constexpr uint32_t kSturdy = 1000000;

// A level orientation whose forward axis points along direction.
XMath::Matrix Facing(const Vector3& direction)
{
    const Vector3 forward = Vector3(direction.x, 0.0f, direction.z).Normalized();
    XMath::Matrix m;
    m._11 = forward.z;
    m._13 = -forward.x;
    m._31 = forward.x;
    m._33 = forward.z;
    return m;
}

Machine& TheMachine()
{
    static Machine machine("BattlePeakBench");
    return machine;
}

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// The combat units in the world's list (the unit groups, types below 0x80).
std::vector<CSlgUnit*> Units(CSlgWorld& world)
{
    std::vector<CSlgUnit*> units;
    for (CSlgEntity* o = world.m_pHead->GetNext(); o && o != world.m_pTail && o != SLG_LIST_END;
         o = o->GetNext())
        if (o->GetType() >= SLGTYPE_UNIT_FIRST && o->GetType() <= SLGTYPE_UNIT_LAST)
            if (CSlgUnit* unit = dynamic_cast<CSlgUnit*>(o); unit && !unit->IsDead())
                units.push_back(unit);
    return units;
}

CSlgUnit* Nearest(const CSlgUnit& from, const std::vector<CSlgUnit*>& candidates)
{
    CSlgUnit* best = nullptr;
    float bestDistance = std::numeric_limits<float>::max();
    for (CSlgUnit* c : candidates)
    {
        const float d = (c->m_position - from.m_position).Length();
        if (d < bestDistance)
        {
            bestDistance = d;
            best = c;
        }
    }
    return best;
}

// A new current order, as the command layer hands one over once its input is complete.
void GiveOrder(CSlgUnit& unit, CSlgOrder* order, int lastOrder)
{
    delete unit.Orders().pOrder;
    unit.Orders().pOrder = order;
    unit.Orders().nLastOrder = lastOrder;
    unit.SetRoutine(&CSlgUnit::IdleRoutine);
    unit.Orders().nPending = SLG_PENDING_NONE;
    unit.Command().bCommandIssued = 0;
    unit.Command().bClickLeft = unit.Command().bClickDouble = unit.Command().bClickRight = 0;
    unit.ResetVolleys();
    unit.Behaviour().bSeekingNow = unit.Behaviour().bEngagingNow = 0;
}

void Attack(CSlgUnit& unit, CSlgWorld& world, CSlgUnit& target, int lastOrder)
{
    CSlgOrderAttack* attack = new CSlgOrderAttack(&unit, &world);
    attack->SetTarget(target.GetHandle());
    GiveOrder(unit, attack, lastOrder);
}

struct Setup
{
    int players = 0;
    int enemies = 0;
    int armed = 0;
    bool openingReleasedByBench = false;
};

// Every enemy next to a player unit facing it, every unit sturdy and attacking the nearest opponent, every
// player unit's special armed at a full gauge.
Setup BringIntoCombat(CSlgWorld& world)
{
    Setup setup;
    std::vector<CSlgUnit*> players, enemies;
    for (CSlgUnit* unit : Units(world))
        (SlgIsPlayerCode(unit->Identity().nUnitCode) ? players : enemies).push_back(unit);
    setup.players = static_cast<int>(players.size());
    setup.enemies = static_cast<int>(enemies.size());
    if (players.empty() || enemies.empty())
        return setup;

    for (size_t i = 0; i < enemies.size(); ++i)
    {
        CSlgUnit& enemy = *enemies[i];
        const CSlgUnit& player = *players[i % players.size()];
        // Spread round the player unit, each facing it.
        const float angle = static_cast<float>(i) * 2.399963f;
        const Vector3 offset(std::sin(angle) * kCombatDistance, 0.0f, std::cos(angle) * kCombatDistance);
        enemy.m_position = player.m_position + offset;
        enemy.m_prevPosition = enemy.m_position;
        enemy.m_orientation = Facing(offset * -1.0f);
        // A unit still waiting to arrive enters at the next update.
        if (enemy.m_fLifeClock < 0.0f)
            enemy.m_fLifeClock = -0.001f;
    }
    for (CSlgUnit* unit : players)
        unit->Gauges().nDurability = unit->Gauges().nMaxDurability = kSturdy;
    for (CSlgUnit* unit : enemies)
        unit->Gauges().nDurability = unit->Gauges().nMaxDurability = kSturdy;

    for (CSlgUnit* enemy : enemies)
        if (CSlgUnit* target = Nearest(*enemy, players))
            Attack(*enemy, world, *target, SLGORDER_ATTACK);
    for (CSlgUnit* unit : players)
    {
        unit->Gauges().nGauge = unit->Gauges().nShownGauge = 100;
        unit->Gauges().fPowerFactor = 1.0f;
        unit->Gauges().nEnergy = unit->Gauges().nMaxEnergy =
            std::max<uint32_t>(unit->Gauges().nMaxEnergy, 1000);
        const bool named = (unit->Identity().nUnitCode & 0xFF00) == 0x1000 &&
                           (unit->Identity().nUnitCode & 0xF) >= 1 && (unit->Identity().nUnitCode & 0xF) <= 5;
        unit->Weapons().bSavedSpecialArmed = unit->Weapons().bSpecialArmed;
        if ((unit->Identity().nUnitCode & 0xFF0F) == 0x1005)
        {
            // This special is fired where the unit stands: it waits armed.
            unit->Weapons().bSpecialArmed = 1;
            GiveOrder(*unit, new CSlgOrderWait(unit, &world), SLG_PENDING_NONE);
            unit->Stop();
        }
        else if (CSlgUnit* target = Nearest(*unit, enemies))
        {
            // Facing the target: the drones and the overdrive start only within an angle of it.
            unit->m_orientation = Facing(target->m_position - unit->m_position);
            unit->Weapons().bSpecialArmed = named ? 1 : 0;
            Attack(*unit, world, *target, named ? SLGORDER_SPECIAL : SLGORDER_ATTACK);
        }
        if (unit->Weapons().bSpecialArmed)
            ++setup.armed;
    }
    return setup;
}

struct Figures
{
    bool measured = false;
    int frames = 0;
    double fps = 0;
    double updateCpuMs = 0;
    double updateCpuMaxMs = 0;
    Setup setup;
    int peakObjects = 0;
    int peakShots = 0;
    int specialsStarted = 0;
    double lit = 0;
};
Figures g_figures;

int CountType(CSlgWorld& world, uint8_t first, uint8_t last)
{
    int n = 0;
    for (CSlgEntity* o = world.m_pHead->GetNext(); o && o != world.m_pTail && o != SLG_LIST_END;
         o = o->GetNext())
        if (o->GetType() >= first && o->GetType() <= last)
            ++n;
    return n;
}

void BM_SpecialsStretch(benchmark::State& state)
{
    Machine& machine = TheMachine();
    if (!machine.ready)
    {
        state.SkipWithError(machine.why.c_str());
        return;
    }
    Battle battle(machine);
    SlgInstallUnitFactory(battle.world);
    SlgInstallHud(battle.world);
    if (!battle.Prepare() || !battle.Load())
    {
        state.SkipWithError("the sample stage does not load (see the log)");
        return;
    }
    // The opening: the set-up makes the HUD, the cut-in plays; a few frames drawn, the rest only updated.
    Figures figures;
    for (int i = 0; i < kMaxOpeningFrames &&
                    (battle.world.Clock().IsTimeFrozen() || battle.world.Clock().IsInputBlocked());
         ++i)
    {
        if (i < 10)
            battle.Frame();
        else
        {
            battle.Update();
            battle.gman.UpdateObjects(static_cast<DWORD>(battlebench::kFrameSeconds * 1000.f));
        }
    }
    const bool stillFrozen = battle.world.Clock().IsTimeFrozen() || battle.world.Clock().IsInputBlocked();
    battle.world.Clock().Hold(0);
    figures.setup = BringIntoCombat(battle.world);
    figures.setup.openingReleasedByBench = stillFrozen;
    if (figures.setup.players == 0 || figures.setup.enemies == 0)
    {
        state.SkipWithError("the sample stage has no units of both sides");
        return;
    }

    std::vector<uint8_t> running;
    double cpuMs = 0;
    double wallSeconds = 0;
    for (auto _ : state)
    {
        if (battle.world.m_bReleased)
        {
            state.SkipWithError("the battle ended while it ran");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        const double t0 = ThreadCpuMs();
        battle.Update();
        const double spent = ThreadCpuMs() - t0;
        battle.Draw();
        wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpuMs += spent;
        figures.updateCpuMaxMs = std::max(figures.updateCpuMaxMs, spent);

        state.PauseTiming();
        figures.peakObjects = std::max(figures.peakObjects, battle.CountObjects());
        figures.peakShots = std::max(figures.peakShots, CountType(battle.world, SLGTYPE_SHOT, SLGTYPE_DRONE));
        const std::vector<CSlgUnit*> units = Units(battle.world);
        for (CSlgUnit* unit : units)
            if (unit->Weapons().bSpecialRunning || unit->IsSpecialRunning())
            {
                const uint8_t id = static_cast<uint8_t>(unit->Identity().nUnitCode & 0xFF);
                if (SlgIsPlayerCode(unit->Identity().nUnitCode) &&
                    std::find(running.begin(), running.end(), id) == running.end())
                    running.push_back(id);
            }
        state.ResumeTiming();
    }
    std::vector<DWORD> pixels;
    battle.Frame(&pixels);

    figures.measured = true;
    figures.frames = static_cast<int>(state.iterations());
    figures.fps = wallSeconds > 0 ? figures.frames / wallSeconds : 0.0;
    figures.updateCpuMs = figures.frames > 0 ? cpuMs / figures.frames : 0.0;
    figures.specialsStarted = static_cast<int>(running.size());
    figures.lit = Battle::LitShare(pixels);
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["update_cpu_ms"] = figures.updateCpuMs;
    g_figures = figures;
}

BENCHMARK(BM_SpecialsStretch)->Iterations(kStretchFrames)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    battlebench::UseSoftwareDevice();
    // Set by the caller (or by the first run for its second): this run's figures only.
    const char* threads = std::getenv("LP_NUM_THREADS");
    const bool second = threads == nullptr;
    std::vector<char*> args(argv, argv + argc);
    args.push_back(nullptr);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Machine& machine = TheMachine();
    const Figures& f = g_figures;
    std::printf("\nsample battle %s with every special armed, at %d x %d, LP_NUM_THREADS=%s\n",
                machine.map.c_str(), kWidth, kHeight, threads ? threads : "(Mesa's default)");
    if (!machine.ready)
        std::printf("  not measured: %s\n", machine.why.c_str());
    else if (!f.measured)
        std::printf("  not measured (see above)\n");
    else
        std::printf("  %d player units (%d specials armed) against %d enemies%s\n"
                    "  over %d frames: %.1f frames per second (update, render, 2D, present)\n"
                    "  world update: %.2f ms CPU per frame on average, %.2f ms at most\n"
                    "  at the peak: %d objects, %d shots and pods; %d player units ran a special; %.1f%% of "
                    "the last picture drawn\n",
                    f.setup.players, f.setup.armed, f.setup.enemies,
                    f.setup.openingReleasedByBench ? " (the opening never released time: the bench did)" : "",
                    f.frames, f.fps, f.updateCpuMs, f.updateCpuMaxMs, f.peakObjects, f.peakShots,
                    f.specialsStarted, f.lit);
    return second ? battlebench::RunWithTwoThreads(args.data()) : 0;
}
