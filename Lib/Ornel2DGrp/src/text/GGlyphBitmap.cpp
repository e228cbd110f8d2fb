/*
 * Chooses the glyph texture format from the device's answers, reduces a double-size grey glyph to
 * its drawn size, and writes texels from grey or 1-bit bitmaps. Each writer checks its buffer
 * sizes and returns false before writing anything, and only the two formats Written accepts get
 * texels.
 */
#include "text/GGlyphBitmap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace gtext {
namespace {

bool Written(D3DFORMAT format)
{
    return format == D3DFMT_A8R8G8B8 || format == D3DFMT_A4R4G4B4;
}

void PutTexel(D3DFORMAT format, BYTE* row, UINT x, BYTE alpha)
{
    if (format == D3DFMT_A8R8G8B8)
    {
        const uint32_t texel = uint32_t(alpha) << 24 | 0x00FFFFFF;
        // memcpy stores the texel in host byte order at any row alignment.
        std::memcpy(row + size_t(x) * 4, &texel, 4);
    }
    else
    {
        // The top four bits of alpha go to the top nibble, with white below: alpha 0xB7 gives
        // 0xBFFF.
        const uint16_t texel = uint16_t((alpha >> 4) << 12 | 0x0FFF);
        std::memcpy(row + size_t(x) * 2, &texel, 2);
    }
}

} // namespace

D3DFORMAT ChooseGlyphFormat(D3DFORMAT displayFormat, const FormatAnswer& answer)
{
    // A format counts only when the device answers with that same format, not a substitute.
    auto taken = [&](D3DFORMAT format) { return answer(format) == format; };
    if ((displayFormat == D3DFMT_A8R8G8B8 || displayFormat == D3DFMT_X8R8G8B8) && taken(D3DFMT_A8R8G8B8))
        return D3DFMT_A8R8G8B8;
    if (taken(D3DFMT_A4R4G4B4))
        return D3DFMT_A4R4G4B4;
    if (taken(D3DFMT_A8R8G8B8))
        return D3DFMT_A8R8G8B8;
    return D3DFMT_UNKNOWN;
}

bool DownsampleGlyph(const BYTE* source, size_t sourceSize, UINT doubleWidth, UINT doubleHeight, BYTE* dest,
                     size_t destSize, UINT width, UINT height)
{
    const size_t destPitch = GreyPitch(width);
    if (destPitch * height > destSize)
        return false;
    const size_t sourcePitch = GreyPitch(doubleWidth);
    auto at = [&](size_t x, size_t y) -> unsigned {
        if (x >= doubleWidth || y >= doubleHeight || !source)
            return 0;
        const size_t offset = y * sourcePitch + x;
        return offset < sourceSize ? source[offset] : 0;
    };
    // Zeroing first leaves the padding, and any column whose block starts past the double glyph,
    // at 0.
    std::memset(dest, 0, destPitch * height);
    for (size_t y = 0; y < height; ++y)
    {
        for (size_t x = 0; x < width && 2 * x < doubleWidth; ++x)
        {
            const unsigned sum =
                at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1);
            // Four full values of 64 sum to 256 and clamp to 255.
            dest[y * destPitch + x] = BYTE(std::min(sum, 255u));
        }
    }
    return true;
}

bool FillGreyTexels(D3DFORMAT format, const BYTE* bitmap, size_t size, UINT width, UINT height, BYTE* texels,
                    size_t pitch)
{
    const size_t rowBytes = GreyPitch(width);
    if (!Written(format) || !bitmap || rowBytes * height > size)
        return false;
    for (size_t y = 0; y < height; ++y)
    {
        for (UINT x = 0; x < width; ++x)
            PutTexel(format, texels + y * pitch, x, bitmap[y * rowBytes + x]);
    }
    return true;
}

bool FillMonoTexels(D3DFORMAT format, const BYTE* bitmap, size_t size, UINT width, UINT height, BYTE* texels,
                    size_t pitch)
{
    if (!Written(format) || !bitmap || height == 0)
        return false;
    // The row stride comes from the buffer: 24 bytes over 12 rows gives 2-byte rows, enough for 16
    // pixels.
    const size_t rowBytes = size / height;
    if (rowBytes * 8 < width)
        return false;
    for (size_t y = 0; y < height; ++y)
    {
        // Bits run most significant first: pixel 10 is byte 1 of its row, shifted right by 5.
        for (UINT x = 0; x < width; ++x)
        {
            // Clear bits are transparent black, unlike the white of grey glyphs.
            const bool set = (bitmap[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
            BYTE* row = texels + y * pitch;
            // A set bit fills every byte of the texel with 0xFF, which is opaque white in either
            // format.
            if (format == D3DFMT_A8R8G8B8)
                std::memset(row + size_t(x) * 4, set ? 0xFF : 0, 4);
            else
                std::memset(row + size_t(x) * 2, set ? 0xFF : 0, 2);
        }
    }
    return true;
}

} // namespace gtext
