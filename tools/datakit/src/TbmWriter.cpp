/*
 * Writes a TBM picture: the same header fields as the image writer, then the shared piece layout
 * at 16, 24 or 32 bits per pixel.
 */
#include "datakit/TbmWriter.h"
#include "PictureFile.h"

namespace datakit {

// 16 bits keeps the top 5, 6 and 5 bits of red, green and blue and drops alpha, so 0xFFFFFF gives
// 0xFFFF; 24 drops alpha; any other depth keeps the whole ARGB word.
uint32_t TbmPixel(uint32_t depth, uint32_t argb)
{
    const uint32_t r = argb >> 16 & 0xFF, g = argb >> 8 & 0xFF, b = argb & 0xFF;
    if (depth == 16)
        return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
    if (depth == 24)
        return argb & 0xFFFFFF;
    return argb;
}

std::vector<uint8_t> WriteTbm(uint32_t depth, const Picture& picture)
{
    ByteWriter w;
    w.Magic("TBM ")
        .U32(picture.flags)
        .U32(picture.priority)
        .I32(picture.x)
        .I32(picture.y)
        .I32(picture.width)
        .I32(picture.height);
    const size_t pixelBytes = depth == 24 ? 3 : depth == 16 ? 2 : 4;
    // The depth and a zero word follow the piece count; any depth other than 16 or 24 uses 4 bytes
    // per pixel.
    detail::WritePieces(w, picture, {depth, 0}, pixelBytes,
                        [depth](uint32_t argb) { return TbmPixel(depth, argb); });
    return w.Take();
}

} // namespace datakit
