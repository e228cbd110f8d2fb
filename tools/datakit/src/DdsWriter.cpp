/*
 * Writes DDS textures from ARGB levels for fixtures. LayoutOf gives each format its pixel-format
 * flags, FourCC, bit count and masks; WriteDds writes the 124-byte header from the top level, then
 * each level as packed little-endian pixels or as 4x4 blocks (DXT3 or DXT5 alpha first, then
 * ColourBlock). The one-picture WriteDds first builds a mip chain with HalveDds, and DdsRoundTrip
 * packs and unpacks one pixel the same way to predict what a reader recovers.
 */
#include "datakit/DdsWriter.h"

#include "datakit/ByteWriter.h"

#include <algorithm>
#include <stdexcept>

namespace datakit {
namespace {

// Fields follow the DDS pixel-format record after its size: flags (0x40 RGB, 0x1 alpha with it,
// 0x2 alpha only, 0x4 FourCC, 0x20000 luminance), FourCC, bits per pixel, then red, green, blue
// and alpha masks.
struct Layout
{
    uint32_t flags;
    uint32_t fourCC;
    uint32_t bits;
    uint32_t r, g, b, a;
};

constexpr uint32_t FourCC(char a, char b, char c, char d)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
           static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

Layout LayoutOf(DdsFormat format)
{
    switch (format)
    {
    case DdsFormat::A8R8G8B8:
        return {0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    case DdsFormat::X8R8G8B8:
        return {0x40, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0};
    case DdsFormat::R8G8B8:
        return {0x40, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0};
    case DdsFormat::R5G6B5:
        return {0x40, 0, 16, 0xF800, 0x7E0, 0x1F, 0};
    case DdsFormat::X1R5G5B5:
        return {0x40, 0, 16, 0x7C00, 0x3E0, 0x1F, 0};
    case DdsFormat::A1R5G5B5:
        return {0x41, 0, 16, 0x7C00, 0x3E0, 0x1F, 0x8000};
    case DdsFormat::A4R4G4B4:
        return {0x41, 0, 16, 0xF00, 0xF0, 0xF, 0xF000};
    case DdsFormat::L8:
        return {0x20000, 0, 8, 0xFF, 0, 0, 0};
    case DdsFormat::A8:
        return {0x2, 0, 8, 0, 0, 0, 0xFF};
    case DdsFormat::DXT1:
        return {0x4, FourCC('D', 'X', 'T', '1'), 0, 0, 0, 0, 0};
    case DdsFormat::DXT3:
        return {0x4, FourCC('D', 'X', 'T', '3'), 0, 0, 0, 0, 0};
    case DdsFormat::DXT5:
        return {0x4, FourCC('D', 'X', 'T', '5'), 0, 0, 0, 0, 0};
    }
    throw std::invalid_argument("WriteDds: unknown format");
}

bool IsBlock(DdsFormat format)
{
    return format == DdsFormat::DXT1 || format == DdsFormat::DXT3 || format == DdsFormat::DXT5;
}

uint32_t Shift(uint32_t mask)
{
    uint32_t shift = 0;
    while (mask && !(mask & 1))
    {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// 8-bit channel into the mask's bits, rounded.
uint32_t Pack(uint32_t value, uint32_t mask)
{
    // Rounds to nearest by adding 127 before dividing: green 200 into 0x7E0 has max 63 and (200 *
    // 63 + 127) / 255 = 49, stored as 49 << 5. A zero mask drops the channel.
    if (!mask)
        return 0;
    const uint32_t shift = Shift(mask);
    const uint64_t max = mask >> shift;
    return static_cast<uint32_t>((value * max + 127) / 255) << shift;
}

uint32_t Unpack(uint32_t pixel, uint32_t mask, uint32_t missing)
{
    if (!mask)
        return missing;
    const uint32_t shift = Shift(mask);
    const uint64_t max = mask >> shift;
    // The inverse scale, rounded by adding max / 2: 49 in 0x7E0 gives (49 * 255 + 31) / 63 = 198,
    // so green 200 comes back as 198. No mask yields missing.
    return static_cast<uint32_t>((((pixel & mask) >> shift) * 255 + max / 2) / max);
}

uint32_t Ch(uint32_t argb, int shift)
{
    return (argb >> shift) & 0xFF;
}

uint32_t StoredPixel(const Layout& l, uint32_t argb)
{
    if (l.flags & 0x20000) // luminance: the green channel stands for grey
        return Pack(Ch(argb, 8), l.r);
    // Formats without alpha have an alpha mask of 0, so Pack drops alpha there; A8 has zero colour
    // masks and keeps only alpha.
    return Pack(Ch(argb, 16), l.r) | Pack(Ch(argb, 8), l.g) | Pack(Ch(argb, 0), l.b) |
           Pack(Ch(argb, 24), l.a);
}

uint16_t To565(uint32_t r, uint32_t g, uint32_t b)
{
    return static_cast<uint16_t>(Pack(r, 0xF800) | Pack(g, 0x7E0) | Pack(b, 0x1F));
}

uint32_t From565(uint32_t c)
{
    const uint32_t r = c >> 11, g = (c >> 5) & 0x3F, b = c & 0x1F;
    // Widens each field to 8 bits by repeating its top bits below, e.g. red 24 gives 192 | 6 =
    // 198; alpha is opaque.
    return 0xFF000000u | (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}

uint32_t Mix(uint32_t x, uint32_t y, uint32_t wx, uint32_t wy)
{
    uint32_t out = 0xFF000000u;
    for (int s = 0; s < 24; s += 8)
        out |= ((Ch(x, s) * wx + Ch(y, s) * wy) / (wx + wy)) << s;
    return out;
}

void ColourBlock(const uint32_t px[16], bool punchThrough, ByteWriter& w)
{
    // End points are the per-channel bounding box of the pixels that count; in DXT1, pixels with
    // alpha under 128 are holes and left out. If every pixel is a hole, both ends become black.
    uint32_t lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    bool holes = false;
    for (int i = 0; i < 16; ++i)
    {
        if (punchThrough && Ch(px[i], 24) < 128)
        {
            holes = true;
            continue;
        }
        for (int c = 0; c < 3; ++c)
        {
            lo[c] = std::min(lo[c], Ch(px[i], 16 - 8 * c));
            hi[c] = std::max(hi[c], Ch(px[i], 16 - 8 * c));
        }
    }
    if (lo[0] > hi[0])
        lo[0] = lo[1] = lo[2] = hi[0] = hi[1] = hi[2] = 0;
    uint16_t c0 = To565(hi[0], hi[1], hi[2]);
    uint16_t c1 = To565(lo[0], lo[1], lo[2]);
    // Holes need the three-colour order (first word not larger); otherwise four colours, first word larger.
    if (holes ? c0 > c1 : c0 < c1)
        std::swap(c0, c1);
    const uint32_t e0 = From565(c0), e1 = From565(c1);
    uint32_t palette[4] = {e0, e1, 0, 0};
    int choices = 4;
    // DXT3 and DXT5 colour blocks always decode as four colours; DXT1 reads c0 <= c1 as three
    // colours with index 3 transparent, which equal words without holes also trigger, so then
    // index 3 is never chosen.
    if (c0 > c1 || !punchThrough)
    {
        palette[2] = Mix(e0, e1, 2, 1);
        palette[3] = Mix(e0, e1, 1, 2);
    }
    else
    {
        palette[2] = Mix(e0, e1, 1, 1);
        choices = 3;
    }
    uint32_t indices = 0;
    for (int i = 0; i < 16; ++i)
    {
        // Index 3, transparent in the three-colour order the swap guarantees, is kept for holes.
        uint32_t best = 3;
        if (!(holes && Ch(px[i], 24) < 128))
        {
            int bestError = 1 << 30;
            for (int k = 0; k < choices; ++k)
            {
                int error = 0;
                for (int s = 0; s < 24; s += 8)
                {
                    const int d = static_cast<int>(Ch(px[i], s)) - static_cast<int>(Ch(palette[k], s));
                    error += d * d;
                }
                if (error < bestError)
                {
                    bestError = error;
                    best = static_cast<uint32_t>(k);
                }
            }
        }
        // Two bits a pixel, pixel 0 in the lowest bits, written after c0 and c1.
        indices |= best << (2 * i);
    }
    w.U16(c0).U16(c1).U32(indices);
}

void Dxt5Alpha(const uint32_t px[16], ByteWriter& w)
{
    uint32_t lo = 255, hi = 0;
    for (int i = 0; i < 16; ++i)
    {
        lo = std::min(lo, Ch(px[i], 24));
        hi = std::max(hi, Ch(px[i], 24));
    }
    uint32_t values[8] = {hi, lo};
    // Eight-value mode, hi first and larger, then six steps toward lo: with hi 255 and lo 0,
    // values[2] is 6 * 255 / 7 = 218.
    for (uint32_t k = 1; k < 7; ++k)
        values[k + 1] = ((7 - k) * hi + k * lo) / 7;
    uint64_t bits = 0;
    for (int i = 0; i < 16; ++i)
    {
        const int a = static_cast<int>(Ch(px[i], 24));
        int best = 0;
        for (int k = 1; k < 8; ++k)
            if (std::abs(a - static_cast<int>(values[k])) < std::abs(a - static_cast<int>(values[best])))
                best = k;
        // Equal end points select the second set of values; index 0 is still the one value.
        if (hi == lo)
            best = 0;
        // Three bits a pixel in 48 bits, sent as six bytes low first; ties keep the lower index.
        bits |= static_cast<uint64_t>(best) << (3 * i);
    }
    w.U8(static_cast<uint8_t>(hi)).U8(static_cast<uint8_t>(lo));
    for (int i = 0; i < 6; ++i)
        w.U8(static_cast<uint8_t>(bits >> (8 * i)));
}

void WriteLevel(DdsFormat format, const Layout& l, const DdsPicture& p, ByteWriter& w)
{
    // Nothing checks that a level is half the size of the one before; each is checked only against
    // its own width and height.
    if (p.argb.size() != static_cast<size_t>(p.width) * p.height || p.width == 0 || p.height == 0)
        throw std::invalid_argument("WriteDds: a level's pixels do not match its size");
    if (!IsBlock(format))
    {
        for (uint32_t argb : p.argb)
        {
            const uint32_t v = StoredPixel(l, argb);
            // l.bits / 8 bytes a pixel, low byte first, with no row padding, so a row is exactly
            // the pitch LinearSize gives.
            for (uint32_t b = 0; b < l.bits / 8; ++b)
                w.U8(static_cast<uint8_t>(v >> (8 * b)));
        }
        return;
    }
    uint32_t px[16];
    // Blocks cover the picture rounded up to fours, and edge blocks repeat the last column and
    // row: a 5 x 3 picture makes two blocks, the second filling its columns with x = 4.
    for (uint32_t by = 0; by < (p.height + 3) / 4; ++by)
        for (uint32_t bx = 0; bx < (p.width + 3) / 4; ++bx)
        {
            for (uint32_t y = 0; y < 4; ++y)
                for (uint32_t x = 0; x < 4; ++x)
                {
                    const uint32_t sx = std::min(bx * 4 + x, p.width - 1);
                    const uint32_t sy = std::min(by * 4 + y, p.height - 1);
                    px[y * 4 + x] = p.argb[static_cast<size_t>(sy) * p.width + sx];
                }
            if (format == DdsFormat::DXT3)
            {
                uint64_t bits = 0;
                for (int i = 0; i < 16; ++i)
                    bits |= static_cast<uint64_t>(Pack(Ch(px[i], 24), 0xF)) << (4 * i);
                w.U64(bits);
            }
            else if (format == DdsFormat::DXT5)
                Dxt5Alpha(px, w);
            ColourBlock(px, format == DdsFormat::DXT1, w);
        }
}

uint32_t LinearSize(DdsFormat format, const Layout& l, uint32_t width, uint32_t height)
{
    // Block formats give the top level's whole size, e.g. 10 x 10 DXT1 is 3 * 3 * 8 = 72 bytes;
    // the others give one row's pitch.
    if (IsBlock(format))
        return ((width + 3) / 4) * ((height + 3) / 4) * (format == DdsFormat::DXT1 ? 8 : 16);
    return width * (l.bits / 8);
}

} // namespace

DdsPicture SolidDds(uint32_t width, uint32_t height, uint32_t argb)
{
    return DdsPicture{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height, argb)};
}

DdsPicture HalveDds(const DdsPicture& p)
{
    DdsPicture out;
    // Floor halving, never below 1; each output pixel averages a 2 x 2 square in all four
    // channels, rounded by +2 before / 4. The clamps only matter for a side of 1, where that row
    // or column pairs with itself.
    out.width = std::max<uint32_t>(1, p.width / 2);
    out.height = std::max<uint32_t>(1, p.height / 2);
    out.argb.resize(static_cast<size_t>(out.width) * out.height);
    for (uint32_t y = 0; y < out.height; ++y)
        for (uint32_t x = 0; x < out.width; ++x)
        {
            const uint32_t x0 = std::min(2 * x, p.width - 1), x1 = std::min(2 * x + 1, p.width - 1);
            const uint32_t y0 = std::min(2 * y, p.height - 1), y1 = std::min(2 * y + 1, p.height - 1);
            const uint32_t q[4] = {p.argb[static_cast<size_t>(y0) * p.width + x0],
                                   p.argb[static_cast<size_t>(y0) * p.width + x1],
                                   p.argb[static_cast<size_t>(y1) * p.width + x0],
                                   p.argb[static_cast<size_t>(y1) * p.width + x1]};
            uint32_t c = 0;
            for (int s = 0; s < 32; s += 8)
                c |= ((Ch(q[0], s) + Ch(q[1], s) + Ch(q[2], s) + Ch(q[3], s) + 2) / 4) << s;
            out.argb[static_cast<size_t>(y) * out.width + x] = c;
        }
    return out;
}

std::vector<uint8_t> WriteDds(DdsFormat format, const std::vector<DdsPicture>& levels)
{
    if (levels.empty())
        throw std::invalid_argument("WriteDds: no levels");
    const Layout l = LayoutOf(format);
    const DdsPicture& top = levels.front();
    const bool chain = levels.size() > 1;
    // Caps, height, width, pixel format; mip count; pitch or linear size.
    uint32_t flags = 0x1 | 0x2 | 0x4 | 0x1000 | (chain ? 0x20000 : 0) | (IsBlock(format) ? 0x80000 : 0x8);
    ByteWriter w;
    w.Magic("DDS ").U32(124).U32(flags).U32(top.height).U32(top.width);
    w.U32(LinearSize(format, l, top.width, top.height)).U32(0).U32(static_cast<uint32_t>(levels.size()));
    w.Zeros(11 * 4);
    w.U32(32).U32(l.flags).U32(l.fourCC).U32(l.bits).U32(l.r).U32(l.g).U32(l.b).U32(l.a);
    w.U32(0x1000 | (chain ? 0x400008 : 0)).U32(0).U32(0).U32(0).U32(0);
    for (const DdsPicture& level : levels)
        WriteLevel(format, l, level, w);
    return w.Take();
}

std::vector<uint8_t> WriteDds(DdsFormat format, const DdsPicture& top, uint32_t levels)
{
    uint32_t chain = 1;
    // Counts levels down to 1 on the longer side: 8 x 2 gives 8 x 2, 4 x 1, 2 x 1 and 1 x 1, so
    // chain is 4. A levels of 0 asks for the whole chain; larger values are capped to it.
    for (uint32_t side = std::max(top.width, top.height); side > 1; side /= 2)
        ++chain;
    const uint32_t count = levels == 0 ? chain : std::min(levels, chain);
    std::vector<DdsPicture> pictures{top};
    while (pictures.size() < count)
        pictures.push_back(HalveDds(pictures.back()));
    return WriteDds(format, pictures);
}

uint32_t DdsRoundTrip(DdsFormat format, uint32_t argb)
{
    // Block formats return the colour unchanged rather than modelling compression.
    if (IsBlock(format))
        return argb;
    const Layout l = LayoutOf(format);
    const uint32_t v = StoredPixel(l, argb);
    // Alpha is unpacked only for layouts flagged with alpha (0x1 or 0x2), else read as opaque;
    // luminance spreads one grey over red, green and blue.
    const uint32_t a = (l.flags & 0x3) ? Unpack(v, l.a, 255) : 255;
    if (l.flags & 0x20000)
    {
        const uint32_t grey = Unpack(v, l.r, 0);
        return a << 24 | grey << 16 | grey << 8 | grey;
    }
    return a << 24 | Unpack(v, l.r, 0) << 16 | Unpack(v, l.g, 0) << 8 | Unpack(v, l.b, 0);
}

} // namespace datakit
