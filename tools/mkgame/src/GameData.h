// The sample game folder: every table, picture, sound and layout the frame and the title read.
#pragma once

#include "GameFolder.h"
#include "GlyphText.h"

#include <filesystem>

namespace mkgame {

// Writes everything except the movie. `samples` is the folder of hand-written sources (SampleData/game).
void BuildGameData(GameFolder& out, GlyphText& text, const std::filesystem::path& samples);

// The logo movie's game-side name (made by BuildLogoMovie).
extern const char* const kLogoMovie;

} // namespace mkgame
