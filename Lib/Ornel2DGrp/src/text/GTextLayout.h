// Placing a text's characters along one line: each character's box hangs from the baseline by its glyph
// origin, and the pen moves by its cell increment.
#pragma once

#include "platform/platform.h"

namespace gtext {

struct GlyphBox
{
    bool present;       // an empty slot is skipped
    LONG originX;       // left of the box right of the pen
    LONG originY;       // top of the box above the baseline
    LONG width, height; // the box; a blank glyph's box is 1 x 1
    LONG cellIncX, cellIncY;
};

// Moves each present glyph to its top-left in positions[] (the others keep theirs) and returns the union
// of the boxes placed there (empty boxes add nothing; no glyph gives an empty rectangle). The line starts
// at (x, y) and its baseline lies ascent below y.
RECT LayoutLine(LONG x, LONG y, LONG ascent, const GlyphBox* glyphs, int count, POINT* positions);

} // namespace gtext
