// The map between story scenes: its tables (map, faces, places, speakers), the chapter's event
// table inside dat\vqevent.pak, its pictures in both depths and its music.
#pragma once

#include "GameFolder.h"
#include "GlyphText.h"

#include "datakit/IdxWriter.h"

#include <vector>

namespace mkgame {

// The base table's BASE entries the map reads (music list and folder, event tables, speaker names).
std::vector<datakit::IdxLine> MapBaseLines();
// The base table's TEX32 / TEX16 entries of the map's picture tables.
std::vector<datakit::IdxLine> MapDepthLines(const Depth& depth);

void BuildMapData(GameFolder& out, GlyphText& text);

} // namespace mkgame
