// "RAT " button sets for fixtures and sample data, little-endian:
//   header (24 bytes): "RAT ", fps (u16), flags (u16; bit 0 exclusive input), frame count (u32), idle frame
//   (u16), end frame (u16; 0 = frame count - 1), priority (i32), picture count n (u32);
//   n pictures (56 bytes): file name (32 bytes, NUL padded), group (-1 leads a group, else the lead's
//   index), copy of (-1 opens the file, else the picture copied), flags, button id (-1 none), pivot x, y;
//   n tracks: picture index, key count, keys (40 bytes): frame, colour ARGB, yaw, pitch, roll (degrees),
//   scale x, y (percent), sound (-1 none), x, y.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace datakit {

// Picture flags.
constexpr uint32_t kRatCyclic = 0x8;
constexpr uint32_t kRatFocusSound = 0x1000;
constexpr uint32_t kRatDecideSound = 0x2000;
constexpr uint32_t kRatCancelSound = 0x4000;
// Header flags.
constexpr uint16_t kRatExclusive = 0x1;

struct RatKey
{
    int32_t frame = 0;
    uint32_t color = 0xFFFFFFFF;
    int32_t yaw = 0;
    int32_t pitch = 0;
    int32_t roll = 0;
    int32_t scaleX = 100;
    int32_t scaleY = 100;
    int32_t sound = -1;
    int32_t x = 0;
    int32_t y = 0;
};

struct RatPicture
{
    // Relative to the RAT file's folder. 32 characters or more fill the field with no NUL (a fixture for the
    // reader); longer names are cut.
    std::string file;
    int32_t group = -1;
    int32_t copyOf = -1;
    uint32_t flags = 0;
    int32_t buttonId = -1;
    int32_t pivotX = 0;
    int32_t pivotY = 0;
    // Its track, in ascending frame order.
    std::vector<RatKey> keys;
};

struct RatTrack
{
    int32_t picture = 0;
    std::vector<RatKey> keys;
};

struct RatLayout
{
    uint16_t fps = 30;
    uint16_t flags = 0;
    uint32_t frameCount = 1;
    uint16_t idleFrame = 0;
    uint16_t endFrame = 0;
    int32_t priority = 0;
    std::vector<RatPicture> pictures;
    // Written in place of one track per picture from the pictures' keys: other orders, foreign picture
    // indices or fewer tracks than pictures, for fixtures.
    std::optional<std::vector<RatTrack>> tracks;
};

std::vector<uint8_t> WriteRat(const RatLayout& layout);

} // namespace datakit
