// The settings screen: its table (sample sounds and button sets) and its layout for both depths.
#pragma once

#include "GameFolder.h"
#include "GlyphText.h"

namespace mkgame {

// Game-side name of the settings table (the base table's BASE/CONFIG).
extern const char* const kSettingsTable;

void BuildSettings(GameFolder& out, GlyphText& text);

} // namespace mkgame
