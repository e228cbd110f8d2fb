// DDS files: the header and its pixel format, where each stored level lies, and decoding to 32-bit ARGB;
// block compression (DXT1 to DXT5) both ways. Nothing here needs a device, so the reader can be driven on
// arbitrary bytes by itself.
#pragma once

#include "platform/d3d8types.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::d3dx {

// 0xAARRGGBB pixels, top row first.
struct ArgbImage
{
    UINT width = 0;
    UINT height = 0;
    std::vector<uint32_t> pixels;
};

// Neither side of an image may exceed this, nor its area the second, whatever a header claims: refused
// before anything is allocated. Textures are far smaller; larger pictures can only be damaged files.
constexpr UINT kMaxImageSide = 16384;
constexpr uint64_t kMaxImagePixels = uint64_t{1} << 24;

constexpr size_t kDdsHeaderBytes = 128; // "DDS " and the 124-byte header
// Pixel-format flags.
constexpr uint32_t kDdpfAlphaPixels = 0x1;
constexpr uint32_t kDdpfAlpha = 0x2;
constexpr uint32_t kDdpfFourCC = 0x4;
constexpr uint32_t kDdpfPaletteIndexed8 = 0x20;
constexpr uint32_t kDdpfRgb = 0x40;
constexpr uint32_t kDdpfLuminance = 0x20000;
// Header flags and caps.
constexpr uint32_t kDdsdMipMapCount = 0x20000;
constexpr uint32_t kDdsCaps2Cubemap = 0x200;
constexpr uint32_t kDdsCaps2Volume = 0x200000;

struct DdsPixelFormat
{
    uint32_t flags = 0;
    uint32_t fourCC = 0;
    uint32_t bitCount = 0;
    uint32_t rMask = 0, gMask = 0, bMask = 0, aMask = 0;
};

struct DdsLevel
{
    UINT width = 0;
    UINT height = 0;
    size_t offset = 0; // from the start of the file
    size_t size = 0;
};

struct DdsFile
{
    D3DFORMAT format = D3DFMT_UNKNOWN; // the pixels in Direct3D's terms (the nearest one for odd masks)
    UINT width = 0;
    UINT height = 0;
    bool compressed = false;
    DdsPixelFormat pixelFormat;
    std::vector<DdsLevel> levels; // at least one; every one lies inside the data
};

bool IsDds(const uint8_t* data, size_t size);

// Reads the header and places every level the file announces. False, with a log line, for a file that is
// damaged, truncated, of absurd size or of a kind this reader does not take (palettes, cube maps, volumes,
// unknown four-character codes).
bool ParseDds(const uint8_t* data, size_t size, DdsFile& file);

// Level `level` of a parsed file as ARGB. `data` is the buffer the file was parsed from.
void DecodeDdsLevel(const DdsFile& file, const uint8_t* data, UINT level, ArgbImage& out);

// Parse and decode every level in one go.
bool DecodeDds(const uint8_t* data, size_t size, std::vector<ArgbImage>& levels);

bool IsBlockFormat(D3DFORMAT format);
UINT BlockBytes(D3DFORMAT format); // 8 for DXT1, 16 for the others

// One 4 x 4 block to ARGB (row by row). DXT2 and DXT4 hold colours multiplied by alpha; they come back
// divided again.
void DecodeBlock(D3DFORMAT format, const uint8_t* block, uint32_t argb[16]);

// A whole image into rows of blocks `pitch` bytes apart; pixels beyond the image's edge repeat the last row
// and column.
void EncodeBlocks(D3DFORMAT format, const ArgbImage& image, uint8_t* out, size_t pitch);

} // namespace platform::d3dx
