// The pictures of the battle's machine-info and map-info panels (UI sections "MachineInfo" and "MapInfo"),
// both depths: frames over a full-screen dim, the buttons, digits, grade letters, signs, side plates and the
// map icons.
#pragma once

#include "GameFolder.h"
#include "GlyphText.h"

namespace mkgame {

void BuildInfoPanels(GameFolder& out, GlyphText& text);

} // namespace mkgame
