// The pictures of two battle panels, both depths: the message window (battle UI section "Message": its
// background, the frame around the face and the two markers) and the unit list at the left edge (section
// "ShortCut": per row a plate, portraits by durability in normal and hover looks, the lost picture and the
// warnings, plus the energy warnings and the command target's frame).
#pragma once

#include "GameFolder.h"
#include "GlyphText.h"

namespace mkgame {

void BuildMessageArt(GameFolder& out, GlyphText& text);

} // namespace mkgame
