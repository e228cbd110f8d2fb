// The pictures that open the story's chapters and the game-over picture with its button back to the title,
// for both depths.
#pragma once

#include "GameFolder.h"
#include "GlyphText.h"

#include "datakit/IdxWriter.h"

#include <vector>

namespace mkgame {

// The base table's TEX32 / TEX16 entries: CHAPTER (a pattern of the chapter number) and GAMEOVER.
std::vector<datakit::IdxLine> ChapterTitleDepthLines(const Depth& depth);

void BuildChapterTitles(GameFolder& out, GlyphText& text);

} // namespace mkgame
