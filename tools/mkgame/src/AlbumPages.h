// The album's picture pages: the categories and their entries in the album table, the category pictures
// with their thumbnail buttons, thumbnails, digits, and the scene pictures the viewer shows.
#pragma once

#include "GameFolder.h"
#include "GlyphText.h"

#include "datakit/IdxWriter.h"

namespace mkgame {

// Adds to the album table (whose ALBUM section the caller wrote first) the ALBUM keys ENTRY, the numbered
// category keys, NUM_CGS, NUM_CGL and NUM_BGM, the POINTS section and the category and entry sections, and
// writes the files they name under the depth's album folder (depth folder + "album\") and the scene pictures.
void AddAlbumPageSections(datakit::IdxTable& album, GameFolder& out, GlyphText& text, const Depth& depth);

// The BG section of the depth's picture table: the scene pictures the album's viewer opens by number.
void AddAlbumPictureSection(datakit::IdxTable& pictures, const Depth& depth);

} // namespace mkgame
