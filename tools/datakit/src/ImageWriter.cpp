/*
 * Converts a Picture's ARGB pixels into the T32, 4444 and 1555 image formats. WriteImage writes
 * the header and hands the rest to WritePieces, which stores the picture as rectangles, each with
 * its own position and rows padded to 4 bytes. GridPieces cuts a picture into such rectangles from
 * a cell size, SolidPicture makes a one-colour picture, and ImagePixel chooses the per-pixel
 * packing.
 */
#include "datakit/ImageWriter.h"
#include "PictureFile.h"

#include <algorithm>

namespace datakit {

namespace detail {

// With no pieces the whole picture becomes one piece. The offset table is filled with zeros first,
// and each slot is patched with the absolute position of its piece record as that record begins,
// so the table must be reserved before any record is written.
void WritePieces(ByteWriter& w, const Picture& picture, const std::vector<uint32_t>& afterCount,
                 size_t pixelBytes, const std::function<uint32_t(uint32_t)>& convert)
{
    std::vector<PicRect> pieces = picture.pieces;
    if (pieces.empty())
        pieces.push_back(PicRect{0, 0, picture.width, picture.height});
    w.U32(static_cast<uint32_t>(pieces.size()));
    for (uint32_t word : afterCount)
        w.U32(word);
    const size_t table = w.Size();
    w.Zeros(4 * pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        const PicRect& r = pieces[i];
        w.PatchU32(table + 4 * i, static_cast<uint32_t>(w.Size()));
        w.I32(r.x).I32(r.y).I32(r.w).I32(r.h);
        // row is the unpadded byte width of one piece row: 3 pixels at 2 bytes give 6 bytes and (4
        // - 6 % 4) % 4 = 2 pad bytes, while a multiple of 4 gets none.
        const size_t row = static_cast<size_t>(std::max(r.w, 0)) * pixelBytes;
        for (int32_t y = 0; y < r.h; ++y)
        {
            for (int32_t x = 0; x < r.w; ++x)
            {
                const int64_t px = int64_t{r.x} + x;
                const int64_t py = int64_t{r.y} + y;
                uint32_t argb = 0;
                // Pixels outside the picture, or beyond a short argb vector, become 0 before
                // conversion, so pieces may overhang the edges.
                if (px >= 0 && py >= 0 && px < picture.width && py < picture.height)
                {
                    const size_t at = static_cast<size_t>(py) * static_cast<size_t>(picture.width) +
                                      static_cast<size_t>(px);
                    argb = at < picture.argb.size() ? picture.argb[at] : 0;
                }
                const uint32_t value = convert(argb);
                // Bytes go out low byte first.
                for (size_t b = 0; b < pixelBytes; ++b)
                    w.U8(static_cast<uint8_t>(value >> (8 * b)));
            }
            w.Zeros((4 - row % 4) % 4);
        }
    }
}

} // namespace detail

std::vector<PicRect> GridPieces(int32_t width, int32_t height, int32_t cellW, int32_t cellH)
{
    std::vector<PicRect> pieces;
    // Cells of zero or negative size give no pieces; edge cells are cut to what remains, so width
    // 10 in cells of 4 gives widths 4, 4 and 2.
    if (cellW < 1 || cellH < 1)
        return pieces;
    for (int32_t y = 0; y < height; y += cellH)
        for (int32_t x = 0; x < width; x += cellW)
            pieces.push_back(PicRect{x, y, std::min(cellW, width - x), std::min(cellH, height - y)});
    return pieces;
}

Picture SolidPicture(int32_t width, int32_t height, uint32_t argb)
{
    Picture picture;
    picture.width = width;
    picture.height = height;
    // Negative sizes give an empty pixel vector, while width and height keep the values passed in.
    picture.argb.assign(static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0)),
                        argb);
    return picture;
}

uint32_t ImagePixel(ImageKind kind, uint32_t argb)
{
    // For 4444 each channel keeps its top 4 bits, so 0x80FF8040 becomes 0x8F84; for 1555 alpha
    // becomes one bit, set when it is 0x80 or more, and each colour keeps its top 5 bits.
    const uint32_t a = argb >> 24, r = argb >> 16 & 0xFF, g = argb >> 8 & 0xFF, b = argb & 0xFF;
    switch (kind)
    {
    case ImageKind::T32:
        return argb;
    case ImageKind::A4444:
        return (a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4;
    case ImageKind::A1555:
        return (a >= 0x80 ? 0x8000u : 0u) | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
    }
    return 0;
}

std::vector<uint8_t> WriteImage(ImageKind kind, const Picture& picture)
{
    ByteWriter w;
    w.Magic(kind == ImageKind::T32     ? "T32 "
            : kind == ImageKind::A4444 ? "4444"
                                       : "1555")
        .U32(picture.flags)
        .U32(picture.priority)
        .I32(picture.x)
        .I32(picture.y)
        .I32(picture.width)
        .I32(picture.height);
    // T32 pixels take 4 bytes and the 16-bit kinds 2; no extra words follow the piece count.
    detail::WritePieces(w, picture, {}, kind == ImageKind::T32 ? 4 : 2,
                        [kind](uint32_t argb) { return ImagePixel(kind, argb); });
    return w.Take();
}

} // namespace datakit
