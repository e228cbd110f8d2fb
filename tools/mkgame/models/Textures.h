// Textures of the sample models, drawn by code: hull plating with panel lines, rivets and lit windows, and
// rock surfaces of layered noise. Pixels are 0xAARRGGBB, top row first.
#pragma once

#include <cstdint>
#include <vector>

namespace samplemodels {

struct Texture
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> argb;
};

struct PlatingStyle
{
    uint32_t base = 0xFF8890A0;   // the plates' mean colour
    uint32_t line = 0xFF30343C;   // panel seams
    uint32_t accent = 0xFFC04030; // a stripe across the texture; 0: none
    uint32_t window = 0;          // lit windows; 0: none
    uint32_t seed = 1;
};

Texture Plating(uint32_t size, const PlatingStyle& style);
Texture RockSurface(uint32_t size, uint32_t tint, uint32_t seed);

// A PNG file of the texture (RGB, or RGBA when any pixel is not opaque).
std::vector<uint8_t> EncodePng(const Texture& texture);

} // namespace samplemodels
