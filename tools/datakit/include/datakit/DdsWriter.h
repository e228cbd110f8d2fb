// DDS texture files for fixtures and sample data: "DDS ", the 124-byte header with its 32-byte pixel format
// (offset 80 of the file holds the pixel-format flags), then every level from the largest, rows from the top.
// Uncompressed formats are written by bit masks; DXT1, DXT3 and DXT5 blocks are encoded here (end points
// from the colour range of each block, every pixel the nearest colour between them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace datakit {

enum class DdsFormat
{
    A8R8G8B8,
    X8R8G8B8,
    R8G8B8,
    R5G6B5,
    X1R5G5B5,
    A1R5G5B5,
    A4R4G4B4,
    L8,
    A8,
    DXT1,
    DXT3,
    DXT5,
};

// Offsets of header fields, for fixtures that damage them.
constexpr size_t kDdsHeaderSizeOffset = 4;
constexpr size_t kDdsFlagsOffset = 8;
constexpr size_t kDdsHeightOffset = 12;
constexpr size_t kDdsWidthOffset = 16;
constexpr size_t kDdsMipCountOffset = 28;
constexpr size_t kDdsPixelFormatSizeOffset = 76;
constexpr size_t kDdsPixelFlagsOffset = 80;
constexpr size_t kDdsFourCCOffset = 84;
constexpr size_t kDdsBitCountOffset = 88;
constexpr size_t kDdsCaps2Offset = 112;
constexpr size_t kDdsDataOffset = 128;

// 0xAARRGGBB pixels, top row first.
struct DdsPicture
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> argb;
};

DdsPicture SolidDds(uint32_t width, uint32_t height, uint32_t argb);

// The given levels as they are (each should be half the one before, at least 1 x 1).
std::vector<uint8_t> WriteDds(DdsFormat format, const std::vector<DdsPicture>& levels);

// `top` and `levels` - 1 further levels, each the 2 x 2 average of the one before; 0 levels: the full chain.
std::vector<uint8_t> WriteDds(DdsFormat format, const DdsPicture& top, uint32_t levels = 1);

// The next level down: 2 x 2 averages (a side of 1 stays 1).
DdsPicture HalveDds(const DdsPicture& picture);

// What one pixel becomes in an uncompressed format, read back as ARGB (each channel rounded to its bits and
// widened again to the nearest 8-bit value); for the block formats the pixel itself.
uint32_t DdsRoundTrip(DdsFormat format, uint32_t argb);

} // namespace datakit
