// The battle console's pictures in both depths (battle UI section "Console"): the frame, the toggle buttons
// of the expanded and collapsed console, six buttons and the two camera pads in all their looks.
#pragma once

#include "GameFolder.h"
#include "GlyphText.h"

namespace mkgame {

void BuildConsoleArt(GameFolder& out, GlyphText& text);

} // namespace mkgame
