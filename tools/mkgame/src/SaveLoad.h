// The save and load screen: its table (the button sets of both depths and the chapter titles the slots show)
// and its two layouts, drawn for both depths.
#pragma once

#include "GameFolder.h"
#include "GlyphText.h"

namespace mkgame {

// Game-side name of the save/load table (the base table's BASE/SAVELOAD).
extern const char* const kSaveLoadTable;

void BuildSaveLoad(GameFolder& out, GlyphText& text);

} // namespace mkgame
