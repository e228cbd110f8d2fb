// The album: its table, its button set (categories, the music player's panel, the way back to the title)
// and the title pictures of its music tracks, for both depths.
#pragma once

#include "GameFolder.h"
#include "GlyphText.h"

#include "datakit/IdxWriter.h"

namespace mkgame {

// The base table's TEX32 / TEX16 entry naming the album table.
datakit::IdxLine AlbumDepthLine(const Depth& depth);

void BuildAlbum(GameFolder& out, GlyphText& text);

} // namespace mkgame
