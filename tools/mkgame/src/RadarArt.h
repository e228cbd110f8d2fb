// The radar's pictures in both depths (battle UI section "Radar"): its body, the open and close buttons and
// the mode button, normal and hovered.
#pragma once

#include "GameFolder.h"
#include "GlyphText.h"

namespace mkgame {

void BuildRadarArt(GameFolder& out, GlyphText& text);

} // namespace mkgame
