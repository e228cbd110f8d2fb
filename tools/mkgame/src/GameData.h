// The sample game folder: every table, picture, sound and layout the frame and the title read.
#pragma once

#include "GameFolder.h"
#include "GlyphText.h"

#include <filesystem>

namespace mkgame {

// Writes everything except the movie. `samples` is the folder of hand-written sources (SampleData/game).
void BuildGameData(GameFolder& out, GlyphText& text, const std::filesystem::path& samples);

// The movies' game-side names (made by BuildMovies): the logo, and the ending that closes the story.
extern const char* const kLogoMovie;
extern const char* const kEndingMovie;

} // namespace mkgame
