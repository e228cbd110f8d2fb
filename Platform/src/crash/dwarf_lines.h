// Source lines from an object's DWARF line tables (versions 2 to 5).
#pragma once

#include "crash/elf_image.h"

#include <cstdint>
#include <string>

namespace platform::crash {

struct SourceLine
{
    std::string file; // joined with its folder when the table gives one
    unsigned line = 0;
    uintptr_t address = 0; // the line's first instruction, in the object's own terms
};

// The line holding the address (the object's own terms); false when no table covers it or its line is 0.
bool FindSourceLine(const ElfImage& image, uintptr_t address, SourceLine* line);

} // namespace platform::crash
