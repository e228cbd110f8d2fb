// The adventure screen's data: the ADV section of the adventure table (windows, the window buttons by entry
// number, the item pictures), the busts in the face table, the story's backgrounds and their place pictures
// in the background table, the button-set animation table and the characters' voices.
#pragma once

#include "GameFolder.h"
#include "GlyphText.h"

#include "datakit/IdxWriter.h"

#include <filesystem>

namespace mkgame {

// The line of the base table's TEX32 / TEX16 section naming the depth's button-set animation table (RAT).
datakit::IdxLine AdventureDepthLine(const Depth& depth);

// The ADV section of the depth's adventure table.
void AddAdventureSection(datakit::IdxTable& adv, const Depth& depth);
// The FACE section (the busts) of the depth's face table.
void AddAdventureFaceSection(datakit::IdxTable& face, const Depth& depth);
// The story's backgrounds appended to the BG section and their place pictures to the PLACE section of the
// depth's background table (both written before), and its PLACE_NO_CHANGE section.
void AddAdventureBackgroundKeys(datakit::IdxTable& bg, const Depth& depth);

// Writes the pictures those sections name, the RAT tables with their animations, and a voice for every
// \Voice( of the scenario sources in `scenarios`.
void BuildAdventureData(GameFolder& out, GlyphText& text, const std::filesystem::path& scenarios);

} // namespace mkgame
