// "TBM " opaque picture files for fixtures and sample data, little-endian: the image files' 32-byte header
// ("TBM " magic) with bit depth (u32) and an unread word added, then the piece offsets and the piece records
// as for images, rows padded to 4 bytes: depth 24 B G R bytes, depth 16 R5G6B5 words.
#pragma once

#include "datakit/ImageWriter.h"

namespace datakit {

// Depth 24 or 16 (R5G6B5 from the top bits of each channel); alpha is ignored. Any other depth is written as
// given, with rows of w 32-bit pixels (a fixture for the reader).
std::vector<uint8_t> WriteTbm(uint32_t depth, const Picture& picture);

// The file's form of one pixel: 0x00RRGGBB for depth 24, the R5G6B5 word for depth 16.
uint32_t TbmPixel(uint32_t depth, uint32_t argb);

} // namespace datakit
