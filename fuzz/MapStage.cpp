// The map table's STAGE section and the completion of loading from arbitrary bytes, state by state as the
// battle loader calls them, on a world without a device or model manager. Small stage meshes (walls, area,
// arrival) are written once next to the table and a lead unit and an enemy stand in the world, so that a
// table naming them gets through the meshes, the path graph and the cameras. Every call ends, nothing is
// read out of bounds, the stepped states end within their bounded number of calls, and the world releases
// what was built.
#include "FuzzDir.h"
#include "FuzzLog.h"
#include "battle/world/SlgFaces.h"
#include "battle/world/SlgWorld.h"
#include "battle/world/load/SlgLoadCache.h"
#include "battle/world/load/SlgStage.h"

#include "datakit/StageMeshWriter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A unit as placement would leave it: only what the completion asks of it.
class CFuzzUnit : public CSlgEntity, public ISlgBody, public ISlgUnit
{
public:
    CFuzzUnit(CSlgWorld* world, uint16_t id, uint16_t code, uint16_t side, XMath::Vector3 position)
        : CSlgEntity(world), m_nId(id), m_nCode(code), m_nSide(side), m_position(position)
    {}
    Handle<tagModel> GetModel() const override { return Handle<tagModel>(); }
    XMath::Vector3 GetPosition() const override { return m_position; }
    XMath::Vector3 GetPrevPosition() const override { return m_position; }
    float GetLifeClock() const override { return 0.0f; }
    uint16_t GetUnitId() const override { return m_nId; }
    uint16_t GetUnitCode() const override { return m_nCode; }
    uint16_t GetSide() const override { return m_nSide; }
    void SetFogEnable(int) override {}
    void HideStatus() override {}
    void SetDistanceRank(int) override {}
    SlgScore GetScore() const override { return SlgScore{}; }
    int GetDurability() const override { return 100; }
    int GetMaxDurability() const override { return 100; }
    float GetDeathClock() const override { return 0.0f; }
    int GetOrderTarget(XMath::Vector3&) const override { return 0; }
    void GetClickPictures(HGOBJ pictures[3]) const override
    {
        for (int i = 0; i < 3; i++)
            pictures[i] = nullptr;
    }
    int GetRouteCapacity() const override { return 16; }
    void SetRoute(const XMath::Vector3*, int) override {}

private:
    uint16_t m_nId, m_nCode, m_nSide;
    XMath::Vector3 m_position;
};

// Placement asks for a second call on every other entry, as a unit whose tables are read in steps does.
class CFuzzStageReader : public CSlgStageReader
{
public:
    using CSlgStageReader::CSlgStageReader;

protected:
    int PlaceUnit(int, int, const CIdxRead&, Handle<tagModel>) override { return (m_nCalls++ & 1) ? 0 : 1; }

private:
    int m_nCalls = 0;
};

void WriteMesh(const std::string& file, datakit::StageMesh mesh)
{
    mesh.name = datakit::StageMeshName(file);
    if (!datakit::WriteStageMeshFile(FuzzDir::Get().File(file), {mesh}))
        std::abort();
}

// walls.x and arrival.x hold boxes of quads with normals, area.x one triangle.
void WriteMeshes()
{
    datakit::StageMesh walls;
    datakit::AddStageBox(walls, -2000.0f, -2000.0f, 2000.0f, 2000.0f);
    WriteMesh("walls.x", walls);
    datakit::StageMesh arrival;
    datakit::AddStageBox(arrival, 20000.0f, 0.0f, 22000.0f, 2000.0f);
    WriteMesh("arrival.x", arrival);
    datakit::StageMesh area;
    area.vertices = {{10000.0f, 0.0f, 10000.0f}, {14000.0f, 0.0f, 10000.0f}, {10000.0f, 0.0f, 14000.0f}};
    area.faces = {{0, 1, 2}};
    WriteMesh("area.x", area);
}

// The stepped states' bounds: one pump per effect entry, and per placement entry a check and two calls.
constexpr int kEffectCalls = CSlgStageReader::kMaxEffectPumps + 8;
constexpr int kCompleteCalls = 1 + CSlgStageReader::kSections * (2 * 100000 + 1) + 16;

void RunStates(CSlgStageReader& reader)
{
    using Step = ErrorCode (CSlgStageReader::*)();
    for (Step step : {&CSlgStageReader::Area, &CSlgStageReader::Rules, &CSlgStageReader::Files,
                      &CSlgStageReader::Models, &CSlgStageReader::Projections})
        if ((reader.*step)() != 0)
            return;
    ErrorCode e = 0;
    for (int call = 0; !reader.EffectsStep(&e); call++)
    {
        if (e != 0)
            return;
        if (call >= kEffectCalls)
            std::abort();
    }
    if (e != 0)
        return;
    for (int call = 0; !reader.IsComplete(); call++)
    {
        if (call >= kCompleteCalls)
            std::abort();
        if (reader.CompleteStep() != 0)
            return;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool moved = (FuzzLog::Move(), true);
    (void)moved;
    static const std::string path = [] {
        WriteMeshes();
        return FuzzDir::Get().File("mp01_1_1.tbl");
    }();
    if (size < 1 || size > (1u << 16) || !FuzzDir::Write(path, data + 1, size - 1))
        return 0;
    const uint8_t options = data[0];

    CSlgWorld world;
    if (world.CreateRegistry() != 0 || world.CreateSentinels() != 0 || world.CreateVertexArrays() != 0)
        std::abort();
    world.m_bLoaded = 1;
    world.m_bEndingStarted = 0;
    std::snprintf(world.m_szDataPrefix, sizeof world.m_szDataPrefix, "%s", FuzzDir::Get().File("").c_str());
    world.m_nDepthIndex = options & 1;
    // Out-of-range detail levels are the reader's to clamp.
    world.m_nDetail = static_cast<int>((options >> 1) & 7) - 2;
    // Without the lead the completion stops at the cameras; with it, a start unit may name it or the enemy.
    if ((options & 0x10) == 0)
    {
        CSlgEntity::Create<CFuzzUnit>(&world, 0x40, uint16_t{0x1001}, uint16_t{0x1000}, uint16_t{0x10},
                                      XMath::Vector3(1000.0f, 0.0f, 3000.0f));
        CSlgEntity::Create<CFuzzUnit>(&world, 0x41, uint16_t{0x2001}, uint16_t{0x2000}, uint16_t{0x20},
                                      XMath::Vector3(-3000.0f, 0.0f, 1000.0f));
    }
    {
        CSlgLoadCache cache(nullptr);
        CFuzzStageReader reader(world, cache, path.c_str());
        RunStates(reader);
    }
    // Gives the pool back too.
    world.Release(0);
    FuzzLog::Rewind();
    return 0;
}
