// Particle models: the library's random sequence, particles and their envelope, the three emitter shapes,
// the system's timing, bounds and frames, tables (whole and damaged), copies, and drawing on a real device.
#include "Orn3DGrp/CDCMgr.h"
#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMParticle.h"
#include "Orn3DGrp/CParticle.h"
#include "Orn3DGrp/CParticleEmitter.h"
#include "Orn3DGrp/CParticleRandom.h"
#include "Orn3DGrp/CParticleSystem.h"
#include "Orn3DGrp/Orn3DGrpTesting.h"

#include "DeviceFixture.h"
#include "TempDir.h"
#include "d3d_support.h"
#include "datakit/DdsWriter.h"
#include "datakit/IdxWriter.h"
#include "datakit/XWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Tolerance shared by Near and the EXPECT_NEAR checks; the seeded run and the rotation check pass
// a looser 1e-3 instead.
constexpr float kEps = 1e-4f;

using Lines = std::vector<datakit::IdxLine>;

// Runs f on a fresh thread, where the particle sequence starts again at seed 1.
void OnFreshThread(const std::function<void()>& f)
{
    // The join blocks until f has finished, so anything f wrote through reference captures is
    // complete when this returns; an ASSERT inside f only leaves f, not the calling test.
    std::thread thread(f);
    thread.join();
}

// A kind whose particles stand still where they start, live `life` seconds and never fade.
CParticleKind* StillKind(CParticleSystem* system, float life = 10.f)
{
    // Only the life is set; every other field keeps the constructor's value, which gives the
    // still, unfading particle the comment above describes. The kind is heap-allocated, and every
    // caller pushes it into a system's m_kinds.
    auto* kind = new CParticleKind(system);
    kind->m_lifeBase = life;
    return kind;
}

// A system whose emitters and kinds the test sets up by hand.
class TestSystem : public CParticleSystem
{
public:
    using CParticleSystem::m_emitters;
    using CParticleSystem::m_kinds;
};

::testing::AssertionResult Near(const XMath::Vector3& v, float x, float y, float z, float eps = kEps)
{
    // Each component is checked against eps on its own rather than by distance. Returning an
    // AssertionResult lets a failure print both vectors.
    if (std::fabs(v.x - x) > eps || std::fabs(v.y - y) > eps || std::fabs(v.z - z) > eps)
        return ::testing::AssertionFailure()
               << "(" << v.x << ", " << v.y << ", " << v.z << ") != (" << x << ", " << y << ", " << z << ")";
    return ::testing::AssertionSuccess();
}

// Keeps the order GetParticles gives, which the tests index into emitter by emitter and emission
// by emission.
std::vector<XMath::Vector3> Positions(const CParticleSystem& system)
{
    std::vector<XMath::Vector3> out;
    for (const CParticle* p : system.GetParticles())
        out.push_back(p->m_position);
    return out;
}

// A particle model table: sections "Particle" (model type), "Description", "Mesh" with one white board
// of 2 x 2 units, then the emitter and particle sections given.
std::string TableText(const Lines& emitter, const Lines& particle, const Lines& extra = {},
                      const std::string& extraSection = {})
{
    // The sections are set in the order Particle, Description, Mesh, Emitter, then the optional
    // extra one. Callers append raw sections after this text when they need more than one extra.
    datakit::IdxTable table;
    table.Section("Particle").lines = particle;
    table.Section("Description").lines = {{"Mode", "0"}, {"Light", "0"}, {"Cull", "1"}, {"Overwrite", "1"}};
    table.Section("Mesh").lines = {{"Tex", "white.dds"}, {"Num", "1"}, {"#0", "0"}, {"#1", "0"},
                                   {"#2", "1"},          {"#3", "1"},  {"#4", "2"}, {"#5", "2"}};
    table.Section("Emitter").lines = emitter;
    // Extra lines given without a section name are dropped.
    if (!extraSection.empty())
        table.Section(extraSection).lines = extra;
    return datakit::WriteIdxText(table);
}

// One cone emitter (kind 0) at distance 0 aiming at +x, one still particle kind.
Lines ConeAtOrigin(const std::string& interval = "0.1", const std::string& frame = "")
{
    // The frame key #3 is written even when it is empty.
    return {{"Num", "1"}, {"#0", "0"}, {"#1", "0"}, {"#2", interval}, {"#3", frame}, {"#8", "1,0,0"}};
}
Lines StillParticles()
{
    return {{"Num", "1"}, {"#0", "0"}, {"#3", "10"}};
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Random numbers, particles, kinds

TEST(ParticleRandomTest, SequenceStartsAtSeedOneOnEveryThread)
{
    std::vector<int> first;
    std::vector<int> second;
    OnFreshThread([&] {
        for (int i = 0; i < 4; ++i)
            first.push_back(ParticleRand());
    });
    OnFreshThread([&] {
        std::srand(99); // the C library's generator is not ours
        for (int i = 0; i < 4; ++i)
            second.push_back(ParticleRand());
    });
    // The first four draws on a new thread. The second thread got the same values although it
    // reseeded the C library first, so the sequence keeps its own per-thread state.
    EXPECT_EQ(first, (std::vector<int>{41, 18467, 6334, 26500}));
    EXPECT_EQ(second, first);
    OnFreshThread([] {
        ParticleRand();
        // The bare draw above used up 41, so the unit value comes from the second draw, 18467,
        // scaled by the factor shown.
        EXPECT_FLOAT_EQ(ParticleRandUnit(), 18467.f * 3.0518509e-05f);
        // Around(10, 4) spreads the third draw over a span of 4 centred on 10: 6334 ×
        // 3.0518509e-05 × 4 ≈ 0.773, so the result is about 8.773.
        EXPECT_FLOAT_EQ(ParticleRandAround(10.f, 4.f), 10.f + 6334.f * 3.0518509e-05f * 4.f - 2.f);
        // The test hook takes the thread back to its first draw.
        Orn3DGrpTesting::RestartParticleSequence();
        EXPECT_EQ(ParticleRand(), 41);
    });
}

TEST(ParticleTest, UpdateIntegratesVelocityFirstAndExpiresAtTheEndOfItsLife)
{
    CParticle p;
    p.m_fadeIn = 1.f;
    p.m_life = 2.f;
    p.m_fadeOut = 1.f;
    p.m_acceleration = XMath::Vector3(0, 2, 0);
    p.m_velocity = XMath::Vector3(1, 0, 0);
    p.m_angularVelocity = XMath::Vector3(0, 0, 3);
    p.m_scaleVelocity = XMath::Vector3(1, 0, 0);
    // After 0.5 s the velocity is (1,0,0) + (0,2,0) × 0.5 = (1,1,0). The position then moves by
    // that new velocity to (0.5,0.5,0), the rotation reaches 3 × 0.5 = 1.5, and the x scale goes
    // from 1 to 1.5. Age 0.5 is short of the total of 4, so the particle is not reported expired.
    EXPECT_FALSE(p.Update(0.5f));
    EXPECT_TRUE(Near(p.m_velocity, 1, 1, 0));
    EXPECT_TRUE(Near(p.m_position, 0.5f, 0.5f, 0)) << "the position moves by the new velocity";
    EXPECT_TRUE(Near(p.m_rotation, 0, 0, 1.5f));
    EXPECT_TRUE(Near(p.m_scale, 1.5f, 1, 1));

    // With fade-in 1, life 2 and fade-out 1, the envelope rises linearly over the first second,
    // holds at 1 from age 1 to 3, and falls over the last second, which makes 3.25 give 0.75.
    const struct
    {
        float age;
        float envelope;
    } envelope[] = {{0.5f, 0.5f}, {1.f, 1.f}, {2.9f, 1.f}, {3.f, 1.f}, {3.25f, 0.75f}};
    for (const auto& c : envelope)
    {
        p.m_age = c.age;
        EXPECT_NEAR(p.GetEnvelope(), c.envelope, kEps) << "age " << c.age;
    }
    const XMath::Vector3 before = p.m_position;
    p.m_age = 3.5f;
    // From age 3.5, a step of 0.5 lands exactly on the total of 4, and that already counts as
    // expired.
    EXPECT_TRUE(p.Update(0.5f)) << "age 4 = fade-in + life + fade-out";
    EXPECT_TRUE(Near(p.m_position, before.x, before.y, before.z)) << "an expiring update moves nothing";

    // With both fades zero, the envelope is 1 at age 0 and 0 at age equal to the life. Update(0)
    // at that age reports expiry, so a particle expires once its age reaches its total, not only
    // once it passes it.
    CParticle sharp;
    sharp.m_life = 1.f;
    EXPECT_FLOAT_EQ(sharp.GetEnvelope(), 1.f) << "no fade-in: full from the start";
    sharp.m_age = 1.f;
    EXPECT_FLOAT_EQ(sharp.GetEnvelope(), 0.f) << "no fade-out: gone when the life ends";
    EXPECT_TRUE(sharp.Update(0.f));
}

TEST(ParticleKindTest, EmitDrawsInOrderAndDropsParticlesBornDead)
{
    // Runs on a fresh thread, so the draws are the known first ones that the table below is built
    // from.
    OnFreshThread([] {
        TestSystem system;
        CParticleKind kind(&system);
        kind.m_track = 3;
        kind.m_lifeBase = 1.f;
        kind.m_speedBase = 2.f;
        kind.m_scaleVelocity = XMath::Vector3(0, 1, 0);
        // Emit returns how many particles it added. The 0.25 s start time counts as time already
        // lived.
        EXPECT_EQ(kind.Emit(TRUE, XMath::Vector3(1, 0, 0), XMath::Vector3(1, 0, 5), 0.25f), 1);
        ASSERT_EQ(system.GetParticleCount(), 1u);
        const CParticle* p = system.GetParticles().front();
        EXPECT_EQ(p->m_track, 3u);
        EXPECT_TRUE(p->m_worldSpace);
        EXPECT_FLOAT_EQ(p->m_age, 0.25f) << "aged by its start time at once";
        // speed, life, fade-out, acceleration and the three spins use draws 1-7; draws 8-11 turn it.
        const float u[12] = {0,
                             41 / 32767.f,
                             18467 / 32767.f,
                             6334 / 32767.f,
                             26500 / 32767.f,
                             19169 / 32767.f,
                             15724 / 32767.f,
                             11478 / 32767.f,
                             29358 / 32767.f,
                             26962 / 32767.f,
                             24464 / 32767.f,
                             5705 / 32767.f};
        // With speed 2 and no range, the 0.25 s head start moves the particle 2 × 0.25 = 0.5 along
        // z.
        EXPECT_NEAR(p->m_velocity.z, 2.f, kEps) << "speed range 0";
        EXPECT_NEAR(p->m_position.z, 0.5f, kEps);
        // Only draws 8 and 11 reach the z rotation. The looser 1e-3 covers the float sum of two
        // scaled draws.
        EXPECT_NEAR(p->m_rotation.z + 0.f, (u[8] + u[11]) * 3.1415927f, 1e-3f);
        // A scale of 1 plus scale velocity 1 × 0.25 s gives 1.25.
        EXPECT_NEAR(p->m_scale.y, 1.25f, kEps) << "scale 1 with range 0, grown for 0.25 s";

        // A start time of 1.5 is past the whole life of 1 with no fades, so the particle is
        // dropped, 0 is returned and the count stays 1.
        EXPECT_EQ(kind.Emit(FALSE, XMath::Vector3(), XMath::Vector3(0, 0, 1), 1.5f), 0)
            << "a start time beyond the whole life";
        EXPECT_EQ(system.GetParticleCount(), 1u);
    });
}

// ---------------------------------------------------------------------------------------------------------
// Emitters and the system

TEST(ParticleEmitterTest, WholeIntervalsEmitWithTheirOwnStartTimes)
{
    TestSystem system;
    system.m_kinds.push_back(StillKind(&system));
    auto* cone = new CConeEmitter(&system);
    cone->m_interval = 0.2f;
    cone->m_targetOffset = XMath::Vector3(1, 0, 0);
    system.m_emitters.push_back(cone);
    // Start arms the emitters. The cone's direction comes only from its target offset.
    system.Start(0.f);
    // Two whole 0.2 s intervals fit in 0.5 s, ending at 0.2 and 0.4. The first particle is then
    // 0.3 s old, the second 0.1 s, and 0.1 s is carried in the accumulator.
    system.Update(0.5f, XMath::Matrix());
    ASSERT_EQ(system.GetParticleCount(), 2u);
    EXPECT_NEAR(system.GetParticles().front()->m_age, 0.3f, kEps) << "1.5 intervals old";
    EXPECT_NEAR(system.GetParticles().back()->m_age, 0.1f, kEps) << "0.5 intervals old";
    EXPECT_NEAR(cone->m_accumulator, 0.1f, kEps);

    // Stop zeroes the accumulators; a restart begins a fresh interval.
    system.Stop();
    EXPECT_EQ(cone->m_accumulator, 0.f);
    system.Start(0.f);
    // After the restart, 0.15 s is less than one interval, so nothing new is emitted. The count
    // stays 2 because Stop left the live particles alone.
    system.Update(0.15f, XMath::Matrix());
    EXPECT_EQ(system.GetParticleCount(), 2u);
}

TEST(ParticleEmitterTest, SilentEmittersUseTheirTimeWithoutEmitting)
{
    // Each case leaves the emitters with nothing to emit: no usable interval, a kind index past
    // the one kind, or zero points.
    const struct
    {
        const char* what;
        float interval;
        DWORD kind;
        int count;
    } cases[] = {
        {"interval 0", 0.f, 0, 1},
        {"negative interval", -1.f, 0, 1},
        {"kind index out of range", 0.1f, 1, 1},
        {"ring count 0", 0.1f, 0, 0},
    };
    for (const auto& c : cases)
    {
        // A fresh system per case, so one case's particles or accumulators cannot leak into the
        // next.
        TestSystem system;
        system.m_kinds.push_back(StillKind(&system));
        auto* ring = new CRingEmitter(&system);
        ring->m_interval = c.interval;
        ring->m_particleKind = c.kind;
        ring->m_count = c.count;
        ring->m_axis = XMath::Vector3(1, 0, 0);
        ring->m_rotationAxis = XMath::Vector3(0, 0, 1);
        system.m_emitters.push_back(ring);
        auto* line = new CLineEmitter(&system);
        line->m_interval = c.interval;
        line->m_particleKind = c.kind;
        line->m_count = c.count;
        system.m_emitters.push_back(line);
        system.Start(0.f);
        system.Update(1.f, XMath::Matrix()); // would never return with a non-positive interval
        EXPECT_EQ(system.GetParticleCount(), 0u) << c.what;
        // In every case the accumulator ends below 0.1, so the second was used up rather than
        // stored toward later emission.
        EXPECT_LT(ring->m_accumulator, 0.1f) << c.what;
    }
}

TEST(ParticleEmitterTest, ShapesPlaceTheirStartPoints)
{
    TestSystem system;
    system.m_kinds.push_back(StillKind(&system));
    auto* ring = new CRingEmitter(&system);
    ring->m_interval = 1.f;
    ring->m_count = 4;
    // A quarter turn between four points at radius 2 about z puts them at (2,0,0), (0,2,0),
    // (-2,0,0) and (0,-2,0), in that order.
    ring->m_step = 6.2831855f / 4;
    ring->m_distanceBase = 2.f;
    ring->m_targetDistanceBase = 3.f;
    ring->m_axis = XMath::Vector3(1, 0, 0);
    ring->m_rotationAxis = XMath::Vector3(0, 0, 1);
    auto* line = new CLineEmitter(&system);
    line->m_interval = 1.f;
    line->m_count = 4;
    // Four points along (4,0,0) land at x = 0, 1, 2 and 3: the step is the line divided by the
    // count, and the far end is not reached.
    line->m_line = XMath::Vector3(4, 0, 0);
    line->m_axis = XMath::Vector3(0, 1, 0);
    line->m_targetOffset = XMath::Vector3(0, 0, 1);
    auto* cone = new CConeEmitter(&system);
    cone->m_interval = 1.f;
    cone->m_distanceBase = 3.f;
    cone->m_targetDistanceBase = 5.f;
    cone->m_worldSpace = TRUE;
    // The emitter order sets the particle order: four ring points, four line points, then the
    // cone's one.
    system.m_emitters = {ring, line, cone};
    system.Start(0.f);
    XMath::Matrix world;
    // Moves the model 10 along x. Only the world-space cone point takes that on; the ring and line
    // points stay in model space.
    world._41 = 10.f;
    system.Update(1.f, world);

    const std::vector<XMath::Vector3> at = Positions(system);
    ASSERT_EQ(at.size(), 9u);
    EXPECT_TRUE(Near(at[0], 2, 0, 0));
    EXPECT_TRUE(Near(at[1], 0, 2, 0));
    EXPECT_TRUE(Near(at[2], -2, 0, 0));
    EXPECT_TRUE(Near(at[3], 0, -2, 0));
    for (int j = 0; j < 4; ++j)
        EXPECT_TRUE(Near(at[4 + j], static_cast<float>(j), 0, 0)) << "line step " << j;
    EXPECT_TRUE(Near(at[8], 10, 0, 3)) << "a world-space cone point passes through the model";
    EXPECT_TRUE(system.GetParticles().back()->m_worldSpace);
}

namespace {

// The bounds cases' system: particles of 0.3 s, two every quarter second from a ring about z of the
// radius and step given.
void AddBoundsRing(TestSystem& system, float radius, float step)
{
    // Particles live 0.3 s, which is longer than one 0.25 s interval, so a batch is still alive
    // when the next is emitted.
    system.m_kinds.push_back(StillKind(&system, 0.3f));
    auto* ring = new CRingEmitter(&system);
    ring->m_interval = 0.25f;
    ring->m_count = 2;
    ring->m_step = step;
    ring->m_distanceBase = radius;
    ring->m_axis = XMath::Vector3(1, 0, 0);
    ring->m_rotationAxis = XMath::Vector3(0, 0, 1);
    system.m_emitters.push_back(ring);
}

} // namespace

TEST(ParticleSystemTest, DurationStartAndBounds)
{
    TestSystem system;
    // A radius of 1 with a half-turn step puts the two points at (1,0,0) and (-1,0,0).
    AddBoundsRing(system, 1.f, 3.1415927f);
    EXPECT_FALSE(system.IsActive());
    system.Start(1.f);
    // One interval passes and emits the pair. The zero-length update that follows adds no time
    // before the bounds are read.
    system.Update(0.25f, XMath::Matrix());
    system.Update(0.f, XMath::Matrix());
    EXPECT_TRUE(Near(system.GetBoundsMin(), -1, 0, 0));
    EXPECT_TRUE(Near(system.GetBoundsMax(), 1, 0, 0));

    system.Start(0.4f); // a running system keeps its elapsed time: 0.25 + 0.25 passes the new duration
    EXPECT_NEAR(system.GetElapsed(), 0.25f, kEps);
    // The elapsed time reaches 0.5, past the new duration of 0.4. That stops emission without
    // touching the particles already alive.
    system.Update(0.25f, XMath::Matrix());
    EXPECT_TRUE(system.IsStopped());
    EXPECT_TRUE(system.IsActive()) << "its particles still live";

    // Every particle dies in one update: the last finite bounds stay, then no particles give 0.
    system.Update(1.f, XMath::Matrix());
    EXPECT_EQ(system.GetParticleCount(), 0u);
    EXPECT_TRUE(std::isfinite(system.GetBoundsMin().x));
    EXPECT_TRUE(Near(system.GetBoundsMin(), -1, 0, 0));
    EXPECT_TRUE(Near(system.GetBoundsMax(), 1, 0, 0));
    EXPECT_FALSE(system.IsActive());
    // The next update finds no particles, and the bounds collapse to the origin.
    system.Update(0.1f, XMath::Matrix());
    EXPECT_TRUE(Near(system.GetBoundsMax(), 0, 0, 0));
}

TEST(ParticleSystemTest, ParticlesWithoutAPlaceLeaveTheBoundsAlone)
{
    TestSystem system;
    // Where overflowing table values lead.
    AddBoundsRing(system, std::numeric_limits<float>::quiet_NaN(), 0.f);
    system.Start(1.f);
    system.Update(0.25f, XMath::Matrix());
    system.Update(0.f, XMath::Matrix());
    ASSERT_GT(system.GetParticleCount(), 0u);
    // Each particle's position is NaN, yet the bounds stay at the origin rather than turning NaN.
    EXPECT_TRUE(Near(system.GetBoundsMin(), 0, 0, 0));
    EXPECT_TRUE(Near(system.GetBoundsMax(), 0, 0, 0));
}

// ---------------------------------------------------------------------------------------------------------
// Tables

namespace {

class ParticleTableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An empty path means the temporary directory could not be made, and everything after
        // depends on it.
        ASSERT_FALSE(m_dir.Path().empty());
        // The 8 × 8 opaque white texture that the Mesh section's Tex key names.
        m_dir.Write("white.dds",
                    datakit::WriteDds(datakit::DdsFormat::A8R8G8B8, datakit::SolidDds(8, 8, 0xFFFFFFFF)));
        // A recording device: the board container needs the texture cache a device brings, no drawing.
        ASSERT_EQ(m_mgr.Init(&m_device), 0);
    }
    void TearDown() override { m_mgr.Release(); }

    // Every call writes the same fx.tbl, so a second Open replaces the file while the earlier
    // model stays open under its own handle. Returns null when the lookup fails or the object is
    // not a particle model.
    CMParticle* Open(const std::string& text, Handle<tagModel>* handle = nullptr)
    {
        WriteText(m_dir.File("fx.tbl"), text);
        // The handle is handed back even when it is invalid, so a caller can check it.
        const Handle<tagModel> h = m_mgr.OpenMObj(m_dir.File("fx.tbl").c_str());
        if (handle)
            *handle = h;
        CMObj* object = nullptr;
        if (m_mgr.GetMObjPtr(h, &object) != 0)
            return nullptr;
        return object->GetKind() == MOBJ_KIND_PARTICLE ? static_cast<CMParticle*>(object) : nullptr;
    }

    TempDir m_dir;
    orntest::RecordingDevice m_device;
    CMObjMgr m_mgr;
};

} // namespace

// Frozen from this implementation: a change that alters the draws, their order or the integration fails.
TEST_F(ParticleTableTest, SeededRunGivesTheRecordedPositions)
{
    const std::string table = TableText(
        {{"Num", "2"},
         // cone: kind 0, interval 0.07, distance 0.5 + 1, pitch 40, yaw 360, target (0,0,1) + 4 + 2
         {"#0", "0"},
         {"#1", "0"},
         {"#2", "0.07"},
         {"#4", "1"},
         {"#5", "0.5"},
         {"#6", "40"},
         {"#7", "360"},
         {"#8", "0,0,1"},
         {"#9", "2"},
         {"#10", "4"},
         {"#11", "30"},
         {"#12", "90"},
         // line: kind 1, interval 0.11, L (2,0,0), 3 a round, spread 0.5, jitters
         {"#100", "2"},
         {"#101", "1"},
         {"#103", "0.11"},
         {"#105", "0.2"},
         {"#106", "0.3"},
         {"#107", "0,1,0"},
         {"#108", "2,0,0"},
         {"#109", "3"},
         {"#110", "0.5"},
         {"#111", "0,0,2"},
         {"#112", "20"},
         {"#113", "10"},
         {"#114", "5"}},
        {{"Num", "2"},    {"#0", "0"},     {"#2", "0.1"},       {"#3", "1"},         {"#4", "0.5"},
         {"#5", "0.2"},   {"#6", "0.1"},   {"#7", "0.5,0.5,0"}, {"#8", "0.1,0.1,0"}, {"#9", "3"},
         {"#10", "1"},    {"#11", "-1"},   {"#12", "0.5"},      {"#13", "0,0,90"},   {"#14", "10,10,45"},
         {"#100", "0"},   {"#103", "0.6"}, {"#104", "0.2"},     {"#105", "0.1"},     {"#109", "1.5"},
         {"#110", "0.5"}, {"#111", "2"},   {"#112", "1"}});
    std::vector<XMath::Vector3> got;
    // A fresh thread makes the run start from the sequence's first draw, whatever earlier tests
    // drew on the main thread.
    OnFreshThread([&] {
        CMParticle* model = Open(table);
        ASSERT_NE(model, nullptr);
        model->SetAnimation(0, MODEL_ANIM_PLAY, 0.f);
        // Twelve steps of 0.05 s make 0.6 s of play.
        for (int step = 0; step < 12; ++step)
            model->UpdateMotion(0.05f);
        got = Positions(*model);
    });
    // ORN_PRINT_PARTICLES=1 prints the run in this list's form, for a deliberate change of the sequence.
    if (std::getenv("ORN_PRINT_PARTICLES"))
        for (const XMath::Vector3& v : got)
            std::printf("        {%.5ff, %.5ff, %.5ff},\n", v.x, v.y, v.z);
    const std::vector<XMath::Vector3> want = {
        {0.58978f, -0.45376f, 0.33589f},   {0.14052f, -0.31515f, 0.83127f},
        {0.23441f, 0.17593f, 0.62807f},    {0.67324f, -0.07686f, 1.17842f},
        {1.46288f, -0.34263f, 0.73328f},   {0.63128f, -0.50730f, 1.10385f},
        {-0.08591f, -0.06131f, 0.38491f},  {0.83381f, -0.31607f, 0.89459f},
        {1.52732f, -0.36844f, 0.75023f},   {1.10615f, -0.10141f, 0.64532f},
        {1.45224f, -0.47591f, 0.67199f},   {0.17438f, 0.31684f, 0.35219f},
        {0.67209f, 0.10937f, 0.90304f},    {1.46024f, 0.43104f, 0.22280f},
        {0.48938f, -0.36966f, -0.40244f},  {-0.20753f, -0.41034f, -0.07628f},
        {0.69905f, -0.14515f, -0.13608f},  {1.53917f, 0.29425f, 0.57260f},
        {-0.41105f, -0.13911f, -0.28810f}, {0.94058f, -0.41067f, -0.18330f},
        {-0.22280f, -0.46936f, -0.06239f}, {0.68630f, 0.43200f, -0.08058f},
        {1.36840f, -0.35881f, -0.20495f},
    };
    // The sizes are checked first so the indexing below stays in range. 1e-3 is looser than the
    // five decimals printed.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(Near(got[i], want[i].x, want[i].y, want[i].z, 1e-3f)) << "particle " << i;
}

TEST_F(ParticleTableTest, DamagedSectionsStopTheSystemButTheModelOpens)
{
    // Emitter 1 has kind 7: emitter 0 stays, the particle kinds and motions are not read.
    CMParticle* model = Open(TableText({{"Num", "2"}, {"#0", "1"}, {"#3", "0.1"}, {"#100", "7"}},
                                       StillParticles(), {{"Num", "1"}, {"#0", "none.x"}}, "Motion"));
    ASSERT_NE(model, nullptr);
    // Only emitter 0 survives; the emitter with kind 7 is refused.
    EXPECT_EQ(model->GetEmitters().size(), 1u);
    EXPECT_EQ(model->GetParticleKinds().size(), 0u);
    EXPECT_EQ(model->GetMotions().size(), 0u);
    model->SetAnimation(0, MODEL_ANIM_PLAY, 0.f);
    // With no particle kinds, a full second of play emits nothing.
    model->UpdateMotion(1.f);
    EXPECT_EQ(model->GetParticleCount(), 0u);

    // A particle kind of another type ends the kinds there.
    model = Open(TableText(ConeAtOrigin(), {{"Num", "2"}, {"#0", "0"}, {"#100", "1"}}));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetParticleKinds().size(), 1u);

    // Without boards the model is refused; an unreadable table too.
    datakit::IdxTable bare;
    bare.Section("Particle");
    // A table with only the Particle section has no boards.
    EXPECT_EQ(Open(datakit::WriteIdxText(bare)), nullptr);
    // A missing file gives a handle that tests false.
    EXPECT_FALSE(m_mgr.OpenMObj(m_dir.File("missing.tbl").c_str()));
}

TEST_F(ParticleTableTest, TracksShowBoardsByAgeAndUnknownBoardsFallBackToTheFirst)
{
    // The Animation section says two tracks, and Anim_0 and Anim_1 are appended as raw text.
    // Anim_0 holds boards 0 and 5 for 0.5 s each and loops; Anim_1 holds board 0 for 1 s.
    CMParticle* model = Open(TableText(ConeAtOrigin(), StillParticles(), {{"Num", "2"}}, "Animation") +
                             "[Anim_0]\nNum=2\nLoop=1\n#0=0\n#1=5\n#100=0.5\n#101=0.5\n"
                             "[Anim_1]\nNum=1\n#0=0\n#100=1\n");
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->GetTracks().size(), 2u);
    // Key end times accumulate: 0.5 + 0.5 = 1.
    EXPECT_EQ(model->GetTracks()[0].keys[1].endTime, 1.f);
    EXPECT_EQ(model->LookupBoard(0, 0.f), 0u);
    EXPECT_EQ(model->LookupBoard(0, 0.75f), 0u) << "board 5 of a one-board container shows board 0";
    // Age 3 is past Anim_1's only key, which ends at 1, and the board is still 0.
    EXPECT_EQ(model->LookupBoard(1, 3.f), 0u);
    // Track 9 does not exist, and board 0 is returned.
    EXPECT_EQ(model->LookupBoard(9, 0.f), 0u);
}

TEST_F(ParticleTableTest, EmitterFramesPlaceWorldSpaceParticlesAndCopiesStartStopped)
{
    // "SCENE_ROOT" adds no frame: Nozzle hangs straight under the root, 2 units up.
    datakit::XMatrix up = datakit::XIdentity();
    // Index 13 holds the y translation, which puts Nozzle 2 units above the root.
    up[13] = 2.f;
    datakit::XFile frames;
    frames.objects = {
        datakit::MakeFrame("SCENE_ROOT", datakit::XIdentity(), {datakit::MakeFrame("Nozzle", up)})};
    m_dir.Write("frames.x", datakit::WriteX(frames));
    Lines emitter = ConeAtOrigin("0.1", "Nozzle");
    emitter.push_back({"Frame", "frames.x"});
    // The second emitter's keys sit 100 above the first's: a cone with interval 0.1, an unknown
    // frame name, and the same #13 setting as the first.
    emitter.push_back({"#13", "1"});
    emitter.push_back({"#100", "0"});
    emitter.push_back({"#102", "0.1"});
    emitter.push_back({"#103", "Nowhere"});
    emitter.push_back({"#113", "1"});
    // Raising Num to 2 makes the second emitter's keys read.
    emitter[0].value = "2";
    Handle<tagModel> h;
    CMParticle* model = Open(TableText(emitter, StillParticles()), &h);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->GetFrames().size(), 1u);
    EXPECT_STREQ(model->GetFrames()[0]->GetName(), "Nozzle");
    EXPECT_EQ(model->GetFrames()[0]->GetParent(), model->GetRootFrame());
    EXPECT_EQ(model->GetEmitters()[0]->m_frame, 0);
    EXPECT_EQ(model->GetEmitters()[1]->m_frame, -1) << "an unknown frame name uses the root";

    XMath::Matrix world;
    world._41 = 5.f;
    m_mgr.SetWorldMatrix(h, world);
    m_mgr.SetAnimation(h, 0, MODEL_ANIM_PLAY, 0.f);
    // One 0.1 s interval, so each emitter emits once.
    m_mgr.UpdateMotion(h, 0.1f);
    std::vector<XMath::Vector3> at = Positions(*model);
    ASSERT_EQ(at.size(), 2u);
    // The Nozzle emitter's particle sits 2 up from the model's x of 5; the root emitter's particle
    // sits at the model origin.
    EXPECT_TRUE(Near(at[0], 5, 2, 0));
    EXPECT_TRUE(Near(at[1], 5, 0, 0));
    // The model moves on; its world-space particles stay where they were emitted.
    world._41 = 0.f;
    m_mgr.SetWorldMatrix(h, world);
    m_mgr.UpdateMotion(h, 0.f);
    EXPECT_TRUE(Near(Positions(*model)[0], 5, 2, 0));
    EXPECT_TRUE(Near(model->GetBoundaryBox().max, 5, 2, 0)) << "bounds are in model space";

    const Handle<tagModel> copyHandle = m_mgr.CopyMObj(h);
    CMObj* object = nullptr;
    ASSERT_EQ(m_mgr.GetMObjPtr(copyHandle, &object), 0);
    auto* copy = object->GetKind() == MOBJ_KIND_PARTICLE ? static_cast<CMParticle*>(object) : nullptr;
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->IsStopped());
    EXPECT_EQ(copy->GetParticleCount(), 0u);
    ASSERT_EQ(copy->GetFrames().size(), 1u);
    // The copy has its own frame objects rather than sharing the original's.
    EXPECT_NE(copy->GetFrames()[0], model->GetFrames()[0]);
    EXPECT_EQ(copy->GetEmitters().size(), 2u);
    EXPECT_EQ(copy->GetBoards(), model->GetBoards());
    // The board container is shared, and the copy holds the second reference.
    EXPECT_EQ(m_mgr.GetDCMgr()->GetObject(model->GetBoards())->GetRefCount(), 2);
    m_mgr.UpdateMotion(copyHandle, 1.f);
    EXPECT_EQ(copy->GetParticleCount(), 0u) << "a copy emits nothing until played";
    // The copy was never played, so it stays hidden after a second of updates.
    EXPECT_TRUE(copy->IsHidden());
}

// ---------------------------------------------------------------------------------------------------------
// Drawing

namespace {

class ParticleDeviceTest : public d3dtest::DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        ASSERT_FALSE(m_dir.Path().empty());
        m_dir.Write("white.dds",
                    datakit::WriteDds(datakit::DdsFormat::A8R8G8B8, datakit::SolidDds(8, 8, 0xFFFFFFFF)));
        // The manager is initialised on this real device so that drawing happens.
        m_device = MakeDevice(kWidth, kHeight, true);
        ASSERT_NE(m_device, nullptr);
        m_mgr = std::make_unique<CMObjMgr>();
        ASSERT_EQ(m_mgr->Init(m_device), 0);
        // 8 x 6 units on 64 x 48 pixels: 8 pixels a unit, the origin at the centre.
        const D3DMATRIX projection = d3dtest::OrthoLH(8.f, 6.f, 0.f, 100.f);
        m_device->SetTransform(D3DTS_PROJECTION, &projection);
    }
    void TearDown() override
    {
        if (m_device)
        {
            // Unbinds the stream, indices and texture before the manager goes, so the device keeps
            // no references to resources the manager releases.
            m_device->SetStreamSource(0, nullptr, 0);
            m_device->SetIndices(nullptr, 0);
            m_device->SetTexture(0, nullptr);
        }
        m_mgr.reset();
        DeviceTest::TearDown();
    }
    void Draw(Handle<tagModel> h)
    {
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0),
                  D3D_OK);
        // The base state is set again in every frame before rendering.
        m_mgr->SetBaseState();
        CMObj* object = nullptr;
        ASSERT_EQ(m_mgr->GetMObjPtr(h, &object), 0);
        // UpdateColor runs before Render.
        object->UpdateColor();
        ASSERT_EQ(m_mgr->Render(h, 0, XMath::Matrix()), 0);
        ASSERT_EQ(m_device->EndScene(), D3D_OK);
        // Copies the drawn frame back so that Pixel and CountColor can read it.
        ReadFrame();
    }
    DWORD PixelAt(float x, float y) const
    {
        // Scales by 8 pixels a unit about the centre and flips y. For example, (3, 0) maps to
        // pixel (32 + 24, 24) = (56, 24).
        return Pixel(static_cast<int>(kWidth / 2 + x * 8.f), static_cast<int>(kHeight / 2 - y * 8.f));
    }

    TempDir m_dir;
    std::unique_ptr<CMObjMgr> m_mgr;
};

} // namespace

TEST_F(ParticleDeviceTest, LiveParticlesAreDrawnAsBoardsWhereTheyAre)
{
    // A ring of 4 at distance 2 around z, with a 2 x 2 white board each, the model at (1, 0, 10).
    const std::string table = TableText({{"Num", "1"},
                                         {"#0", "1"},
                                         {"#3", "0.1"},
                                         {"#6", "2"},
                                         {"#7", "1,0,0"},
                                         {"#8", "0,0,1"},
                                         {"#9", "4"},
                                         {"#13", "3"}},
                                        StillParticles());
    WriteText(m_dir.File("ring.tbl"), table);
    const Handle<tagModel> h = m_mgr->OpenMObj(m_dir.File("ring.tbl").c_str());
    ASSERT_TRUE(h);
    m_mgr->ValidateDevice(m_device);
    XMath::Matrix world;
    world._41 = 1.f;
    world._43 = 10.f;
    // The model sits at x 1 and at depth 10, inside the projection's 0 to 100 range.
    m_mgr->SetWorldMatrix(h, world);

    // Not played yet: this 0.2 s of updates emits nothing.
    m_mgr->UpdateMotion(h, 0.2f);
    Draw(h);
    EXPECT_EQ(CountColor(0xFFFFFF), 0) << "stopped: nothing emitted, nothing drawn";

    m_mgr->SetAnimation(h, 0, MODEL_ANIM_PLAY, 0.f);
    // One 0.1 s interval emits the four ring particles.
    m_mgr->UpdateMotion(h, 0.1f);
    Draw(h);
    // Radius 2 around the model's (1, 0) gives (3,0), (1,2), (-1,0) and (1,-2).
    for (const auto& [x, y] : std::vector<std::pair<float, float>>{{3, 0}, {1, 2}, {-1, 0}, {1, -2}})
        EXPECT_TRUE(d3dtest::ColorNear(PixelAt(x, y), 0xFFFFFF, 8))
            << x << ", " << y << std::hex << " " << PixelAt(x, y);
    EXPECT_TRUE(d3dtest::ColorNear(PixelAt(1, 0), 0x000000, 8)) << "nothing at the ring's centre";

    // Hundreds of particles grow the shared draw records.
    for (int i = 0; i < 60; ++i)
        m_mgr->UpdateMotion(h, 0.1f);
    CMObj* object = nullptr;
    ASSERT_EQ(m_mgr->GetMObjPtr(h, &object), 0);
    EXPECT_GT(static_cast<CMParticle*>(object)->GetParticleCount(), 200u);
    Draw(h);
    // After drawing, the shared records have grown to hold at least every live particle.
    EXPECT_GE(CMParticle::GetSharedCapacity(), static_cast<CMParticle*>(object)->GetParticleCount());
    EXPECT_TRUE(d3dtest::ColorNear(PixelAt(3, 0), 0xFFFFFF, 8));
}
