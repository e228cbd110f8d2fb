// Which installed font stands in for each face name the game asks for.
#pragma once

#include "platform/types.h"

#include <cstddef>
#include <span>

namespace platform::gdi {

struct FaceMapping
{
    const char* faceName; // code page 932, matched case-insensitively in ASCII letters
    const char* family;   // fontconfig family of the installed font
    const char* package;  // the Debian package that installs it
    bool fixedPitch;      // half-width and full-width cells, whatever the font's own advances
    BYTE familyBits;      // FF_* reported in tmPitchAndFamily
};

std::span<const FaceMapping> FaceTable();
// The entry for a face name; the fallback entry for any face the table does not list.
const FaceMapping& FindFace(const char* faceName);

} // namespace platform::gdi
