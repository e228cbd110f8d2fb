// The battle-result screen: its table, the result picture with its close button, and the digit pictures of
// its three number fonts, for both depths.
#pragma once

#include "GameFolder.h"
#include "GlyphText.h"

#include "datakit/IdxWriter.h"

namespace mkgame {

// The base table's TEX32 / TEX16 entry naming the result table.
datakit::IdxLine BattleResultDepthLine(const Depth& depth);

void BuildBattleResult(GameFolder& out, GlyphText& text);

} // namespace mkgame
