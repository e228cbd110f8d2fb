// "TAN " animation files for fixtures and sample data, little-endian: header (40 bytes) of magic, flags,
// sequence count s, image count m, default sequence, priority, x, y, width, height; s sequence offsets and m
// image offsets (from the file's start); the sequences (frame count, weight, then frames of image index and
// duration in ms); the embedded image files in order, the last running to the end of the file.
#pragma once

#include <cstdint>
#include <vector>

namespace datakit {

constexpr uint32_t kTanPlayOnce = 0x80000;

struct TanFrame
{
    int32_t image = 0;
    int32_t durationMs = 100;
};

struct TanSequence
{
    uint32_t weight = 0;
    std::vector<TanFrame> frames;
};

struct TanFile
{
    uint32_t flags = 0;
    int32_t defaultSequence = 0;
    uint32_t priority = 0;
    int32_t x = 0, y = 0;
    int32_t width = 0, height = 0;
    std::vector<TanSequence> sequences;
    std::vector<std::vector<uint8_t>> images; // complete image files, written as given
};

std::vector<uint8_t> WriteTan(const TanFile& tan);

} // namespace datakit
