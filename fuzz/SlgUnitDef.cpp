// Unit definitions and weapons from arbitrary table bytes, read step by step as the battle loader does, with
// the same bytes as the definition and the weapon table: every call ends, nothing is read out of bounds and
// a definition ends in completion or failure within its bounded number of calls.
#include "battle/world/load/SlgUnitDef.h"
#include "FuzzDir.h"
#include "battle/world/SlgWorld.h"
#include "battle/world/load/SlgLoadCache.h"

#include "platform/com.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = FuzzDir::Get().File("units.tbl");
    if (size > (1u << 16) || !FuzzDir::Write(path, data, size))
        return 0;
    CSlgWorld world;
    if (world.CreateRegistry() != 0)
        return 0;
    std::strcpy(world.m_szDataPrefix, "data\\");
    world.m_nDetail = world.m_nDetailClamped = size % 3;
    world.m_nDepthIndex = size % 2;
    {
        CSlgLoadCache cache(nullptr);
        for (const char* section : {"UD1001", "WP0001"})
        {
            SlgUnitSpec spec;
            CSlgUnitDefIterator* it = nullptr;
            // 13 steps, 25 mounts, 20 attachments and 16 parts at most.
            const int limit = 13 + SLG_MAX_WEAPON_MOUNTS + SLG_MAX_ATTACHMENTS + SLG_MAX_FRAME_PARTS;
            int result = 0;
            for (int call = 0; call < limit && result == 0; call++)
                result = ReadUnitDef(world, cache, it, path.c_str(), section, path.c_str(), spec);
            if (result == 0 || it != nullptr)
                std::abort();
            FreeUnitDefArrays(spec);
        }
    }
    world.Release(0);
    PoolRelease();
    return 0;
}
