// Reading the generated game folder as the game reads it: through the pack-aware loader, which also expands
// compressed files.
#pragma once

#include "ArxIOProc.h"
#include "CMem.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gamedata {

inline std::string InGame(const std::string& name)
{
    return std::string(GAME_DIR) + name;
}

// Pack members are reached by path only while the archive handler is installed.
class ArchiveProc
{
public:
    ArchiveProc() { m_installed = InstallARXProc() != FALSE; }
    ~ArchiveProc()
    {
        if (m_installed)
            UnInstallARXProc();
    }
    ArchiveProc(const ArchiveProc&) = delete;
    ArchiveProc& operator=(const ArchiveProc&) = delete;

private:
    bool m_installed = false;
};

inline bool LoadBytes(const std::string& path, std::vector<uint8_t>& out)
{
    CMem mem;
    if (LoadToCMem(path.c_str(), &mem) != 0 || !mem.GetPtr())
        return false;
    const auto* p = static_cast<const uint8_t*>(mem.GetPtr());
    out.assign(p, p + mem.GetSize());
    return true;
}

} // namespace gamedata
