// Units built from arbitrary definition and weapon tables: the bytes are read as the battle loader reads a
// definition, the records become two opposing units of a small ship model, and the units fight for a few
// seconds of battle time. Whatever the tables hold, nothing is read or written out of bounds, nothing
// divides by zero into a crash, every update ends and everything goes back when the battle is released.
#include "FuzzDir.h"

#include "battle/units/SlgUnit.h"
#include "battle/world/SlgWorld.h"
#include "battle/world/load/SlgLoadCache.h"
#include "battle/world/load/SlgMessageSet.h"
#include "battle/world/load/SlgUnitDef.h"

#include "datakit/XWriter.h"

#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMScene.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// A hull with the frames the sample definitions mount their weapons on.
std::string WriteShip()
{
    datakit::XFile x;
    x.objects.push_back(datakit::MakeFrame(
        "Ship", datakit::XIdentity(),
        {datakit::MakeBoxMesh("Hull", 5.0f, 5.0f, 5.0f),
         datakit::MakeFrame("Turret", datakit::XTranslation(0, 5, 3),
                            {datakit::MakeFrame("Barrel", datakit::XTranslation(0, 0, 1))}),
         datakit::MakeFrame("Engine", datakit::XTranslation(0, 0, -5))}));
    const std::vector<uint8_t> bytes = datakit::WriteX(x);
    const std::string path = FuzzDir::Get().File("ship.x");
    if (!FuzzDir::Write(path, bytes.data(), bytes.size()))
        std::abort();
    return path;
}

// Reads one definition; false when it failed (its arrays are then already freed).
bool ReadDefinition(CSlgWorld& world, CSlgLoadCache& cache, const std::string& table, const char* section,
                    SlgUnitSpec& spec)
{
    CSlgUnitDefIterator* it = nullptr;
    const int limit = 13 + SLG_MAX_WEAPON_MOUNTS + SLG_MAX_ATTACHMENTS + SLG_MAX_FRAME_PARTS;
    int result = 0;
    for (int call = 0; call < limit && result == 0; call++)
        result = ReadUnitDef(world, cache, it, table.c_str(), section, table.c_str(), spec);
    if (result == 0 || it != nullptr)
        std::abort();
    return result != -1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string ship = WriteShip();
    static const std::string table = FuzzDir::Get().File("units.tbl");
    if (size > (1u << 16) || !FuzzDir::Write(table, data, size))
        return 0;

    CMObjMgr models;
    CMScene scene(models);
    CSlgWorld world;
    if (world.CreateRegistry() != 0 || world.CreateSentinels() != 0 || world.CreateVertexArrays() != 0)
        std::abort();
    world.m_bLoaded = 1;
    world.Services().SetObjMgr(&models);
    world.Services().SetScene(&scene);
    std::strcpy(world.m_szDataPrefix, "data\\");
    world.m_nProjectileLimit = 64;
    {
        CSlgLoadCache cache(nullptr);
        auto set = std::make_unique<SlgMessageSet>();
        std::memset(set.get(), 0, sizeof(SlgMessageSet));
        const struct
        {
            const char* section;
            uint16_t code;
            uint16_t side;
            float z;
        } sides[2] = {{"AW1001", 0x1001, 0x10, 0.0f}, {"EF2001", 0x2001, 0x20, 1500.0f}};
        for (const auto& s : sides)
        {
            auto spec = std::make_unique<SlgUnitSpec>();
            if (!ReadDefinition(world, cache, table, s.section, *spec))
                continue;
            spec->nUnitId = s.code;
            spec->nUnitCode = s.code;
            spec->nSide = s.side;
            spec->position = XMath::Vector3(0.0f, 0.0f, s.z);
            spec->desc.pPosition = &spec->position;
            std::strcpy(spec->desc.szModelFile, ship.c_str());
            set->nCode = s.code;
            CSlgUnit::CreateUnit(&world, s.code < 0x2000 ? 0x40 : 0x50, *spec, *set, 0);
            ReleaseUnitDefArrays(&models, *spec);
        }
        world.m_bEndingStarted = 0;
        for (int frame = 0; frame < 180; frame++)
            world.Update(1.0f / 60.0f);
    }
    // Gives the pool back too.
    world.Release(0);
    return 0;
}
