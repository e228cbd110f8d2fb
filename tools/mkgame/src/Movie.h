// The logo and ending movies: MPEG-1 video with MPEG audio layer II, made by the ffmpeg command line from
// lavfi sources and an overlay drawn here.
#pragma once

#include "GameFolder.h"
#include "GlyphText.h"

#include <filesystem>
#include <string>

namespace mkgame {

// Writes the movies into the game folder. `work` keeps each movie's overlay and the command of its last run:
// when neither changed and the movie is there, ffmpeg is not run again for it. Throws WriteError when ffmpeg
// is missing or fails.
void BuildMovies(GameFolder& out, GlyphText& text, const std::string& ffmpeg,
                 const std::filesystem::path& work);

} // namespace mkgame
