// The in-game menu: its table and its button set (load, save, settings, title, close) for both depths.
#pragma once

#include "GameFolder.h"
#include "GlyphText.h"

#include "datakit/IdxWriter.h"

namespace mkgame {

// The base table's TEX32 / TEX16 entry naming the menu table.
datakit::IdxLine MenuDepthLine(const Depth& depth);

void BuildMenu(GameFolder& out, GlyphText& text);

} // namespace mkgame
