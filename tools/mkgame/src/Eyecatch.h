// The eyecatches between parts of the story: their table and a painted interlude card with its buttons (load,
// save, settings, title, next) for each eyecatch number, in both depths.
#pragma once

#include "GameFolder.h"
#include "GlyphText.h"

#include "datakit/IdxWriter.h"

namespace mkgame {

// The base table's TEX32 / TEX16 entry naming the eyecatch table.
datakit::IdxLine EyecatchDepthLine(const Depth& depth);

void BuildEyecatches(GameFolder& out, GlyphText& text);

} // namespace mkgame
