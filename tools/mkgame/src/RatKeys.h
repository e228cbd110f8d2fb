// Key frames of the sample layouts.
#pragma once

#include "datakit/RatWriter.h"

#include <cstdint>

namespace mkgame {

constexpr uint32_t kOpaque = 0xFFFFFFFF; // white, fully shown
constexpr uint32_t kClear = 0x00FFFFFF;  // white, fully faded

inline datakit::RatKey Key(int frame, uint32_t color, int x, int y, int scale = 100, int sound = -1,
                           int roll = 0)
{
    datakit::RatKey k;
    k.frame = frame;
    k.color = color;
    k.x = x;
    k.y = y;
    k.scaleX = k.scaleY = scale;
    k.sound = sound;
    k.roll = roll;
    return k;
}

} // namespace mkgame
