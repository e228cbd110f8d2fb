// Reading the generated game folder as the game reads it: through the pack-aware loader, which also expands
// compressed files.
#pragma once

#include "GFileFormat.h"
#include "OrnBase/ArxIOProc.h"
#include "OrnBase/CMem.h"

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

// The alpha (0 to 255) of a picture pixel; 0 outside every piece.
inline uint32_t AlphaAt(const gfile::Picture& picture, int x, int y)
{
    for (const gfile::Piece& piece : picture.pieces)
    {
        if (x < piece.x || y < piece.y || x >= piece.x + piece.w || y >= piece.y + piece.h)
            continue;
        const uint8_t* row = piece.rows + static_cast<size_t>(y - piece.y) * piece.rowBytes;
        if (picture.magic == gfile::kMagicT32)
            return row[(x - piece.x) * 4 + 3];
        const uint16_t word = static_cast<uint16_t>(row[(x - piece.x) * 2] | row[(x - piece.x) * 2 + 1] << 8);
        if (picture.magic == gfile::kMagic4444)
            return (word >> 12) * 17;
        return word & 0x8000 ? 255 : 0;
    }
    return 0;
}

} // namespace gamedata
