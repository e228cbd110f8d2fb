// "PRM " primitive files for fixtures and sample data, little-endian: magic, state bits, priority, colour
// ARGB, primitive type, vertex count n (u32), rectangle left, top, right, bottom (i32), then n vertices of
// x, y (i32).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace datakit {

struct PrmFile
{
    uint32_t flags = 0;
    uint32_t priority = 0;
    uint32_t colour = 0xFFFFFFFF;
    uint32_t primitiveType = 5; // triangle strip
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    std::vector<std::pair<int32_t, int32_t>> vertices;
};

std::vector<uint8_t> WritePrm(const PrmFile& prm);

// A filled rectangle as the game draws one: a four-vertex triangle strip over (left, top)-(right, bottom).
PrmFile RectPrm(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t colour);

} // namespace datakit
