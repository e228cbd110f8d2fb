// "T32 ", "4444" and "1555" image files for fixtures and sample data, little-endian: magic, flags,
// priority (u32), x, y, width, height (i32), piece count n, n piece offsets (u32), then the piece records:
// x, y, w, h (i32, relative to the picture), then h pixel rows from the top ("T32 " w x 4 bytes B G R A;
// "4444" A4R4G4B4 and "1555" A1R5G5B5 words, each row padded to 4 bytes).
#pragma once

#include <cstdint>
#include <vector>

namespace datakit {

// Flags of every picture file ("TAN " adds play-once).
constexpr uint32_t kPicAdditive = 0x2;
constexpr uint32_t kPicClickable = 0x100;
constexpr uint32_t kPicExactHit = 0x400;
constexpr uint32_t kPicClickThrough = 0x800;

struct PicRect
{
    int32_t x = 0, y = 0, w = 0, h = 0;
};

// Rectangles of at most cellW x cellH covering a width x height picture, row by row.
std::vector<PicRect> GridPieces(int32_t width, int32_t height, int32_t cellW, int32_t cellH);

struct Picture
{
    uint32_t flags = 0;
    uint32_t priority = 0;
    int32_t x = 0, y = 0;
    int32_t width = 0, height = 0;
    // width x height pixels, row by row, as 0xAARRGGBB. Pixels a piece takes from outside the picture (a
    // fixture) are written as 0.
    std::vector<uint32_t> argb;
    // Empty: one piece covering the picture. Written in this order.
    std::vector<PicRect> pieces;
};

// `width` x `height` pixels of one colour.
Picture SolidPicture(int32_t width, int32_t height, uint32_t argb);

enum class ImageKind
{
    T32,   // 32-bit pixels B G R A
    A4444, // the top four bits of each channel
    A1555, // the top five bits of each colour; alpha 0x80 and above sets the alpha bit
};

std::vector<uint8_t> WriteImage(ImageKind kind, const Picture& picture);

// The file's form of one pixel: 32 bits for T32, 16 for the others.
uint32_t ImagePixel(ImageKind kind, uint32_t argb);

} // namespace datakit
