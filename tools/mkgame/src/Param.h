// The parameter screen: its table, the panel's button set, the row plates, the heroines' faces and their bar
// segments, for both depths.
#pragma once

#include "GameFolder.h"
#include "GlyphText.h"

#include "datakit/IdxWriter.h"

namespace mkgame {

// The base table's TEX32 / TEX16 entry naming the parameter table.
datakit::IdxLine ParamDepthLine(const Depth& depth);

void BuildParam(GameFolder& out, GlyphText& text);

} // namespace mkgame
