// Installed font files: fontconfig finds a family's file, FreeType opens it. Callers hold the GDI lock.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>

namespace platform::gdi {

struct FontFile
{
    std::string path;
    int index = 0;
    FT_Face face = nullptr; // open for the life of the process
};

// Null when FreeType cannot start (logged once).
FT_Library Library();

// The installed font of a family of the face table (exact family, never a substitute), opened; null when it
// is missing or cannot be opened, logged once per family with the package that installs it.
const FontFile* OpenFamily(const char* family, const char* package);

} // namespace platform::gdi
