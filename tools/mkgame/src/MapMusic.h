// The map's music: a light walking tune, mono, made to loop without a seam.
#pragma once

#include <cstdint>
#include <vector>

namespace mkgame {

std::vector<int16_t> MapMusic();

} // namespace mkgame
