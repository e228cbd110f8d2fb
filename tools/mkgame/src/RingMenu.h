// The battle's ring command menu: the pop-up menu tables of both depths ("RMenu" and its three sub-menus)
// and their pictures, a dark translucent column of captioned items.
#pragma once

#include "GameFolder.h"
#include "GlyphText.h"

namespace mkgame {

// Game-side names of the menu tables, which the battle UI tables name in RMenu 2.
extern const char* const kRingMenuTable32;
extern const char* const kRingMenuTable16;

void BuildRingMenu(GameFolder& out, GlyphText& text);

} // namespace mkgame
