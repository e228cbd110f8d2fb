// The battle UI path table from arbitrary bytes behind data prefixes of every length: each text stays within
// its 261 characters, a joined path is the prefix, its section's folder and a name of at most 15 characters,
// and texts the table does not keep read as empty.
#include "battle/world/ui/SlgUiPaths.h"
#include "FuzzDir.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool IsRaw(SlgUiSection section, int row)
{
    return section == SLGUI_PATHS || section == SLGUI_TUTORIALS || (section == SLGUI_RMENU && row == 2) ||
           (row == 1 && section != SLGUI_BOSSMARKER);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = FuzzDir::Get().File("slgui.tbl");
    if (size < 2 || size > (1u << 16))
        return 0;
    // The first two bytes choose the prefix length, up to past what a text holds.
    const size_t prefixLength = (data[0] | data[1] << 8) % 300;
    if (!FuzzDir::Write(path, data + 2, size - 2))
        return 0;
    const std::string prefix(prefixLength, 'p');
    CSlgUiPaths paths(prefix.c_str(), path.c_str());
    for (int position = 0; position < CSlgUiPaths::kTexts; ++position)
        if (std::memchr(paths.GetText(position), '\0', CSlgUiPaths::kTextSize) == nullptr)
            std::abort();
    for (int s = 0; s < SLGUI_SECTIONS; ++s)
        for (int row = -1; row <= 200; ++row)
        {
            const auto section = static_cast<SlgUiSection>(s);
            const char* text = paths.Get(section, row);
            if (CSlgUiPaths::Position(section, row) < 0)
            {
                if (text[0] != '\0')
                    std::abort();
                continue;
            }
            if (text[0] == '\0' || IsRaw(section, row))
                continue;
            const char* folder = section == SLGUI_BOSSMARKER ? paths.Get(SLGUI_PATHS, row == 3 ? 12 : 11)
                                                             : paths.Get(section, 1);
            const std::string head = prefix + folder;
            if (std::strncmp(text, head.c_str(), head.size()) != 0 ||
                std::strlen(text) - head.size() >= CSlgUiPaths::kNameSize)
                std::abort();
        }
    return 0;
}
