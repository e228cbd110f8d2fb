// The logo movie: MPEG-1 video with MPEG audio layer II, made by the ffmpeg command line from lavfi sources
// and an overlay drawn here.
#pragma once

#include "GameFolder.h"
#include "GlyphText.h"

#include <filesystem>
#include <string>

namespace mkgame {

// Writes the movie into the game folder. `work` keeps the overlay and the command of the last run: when
// neither changed and the movie is there, ffmpeg is not run again. Throws WriteError when ffmpeg is missing
// or fails.
void BuildLogoMovie(GameFolder& out, GlyphText& text, const std::string& ffmpeg,
                    const std::filesystem::path& work);

} // namespace mkgame
