/*
 * Reads DDS files and converts between block-compressed pixels and 32-bit ARGB. ParseDds checks
 * the 128-byte header and picks a D3DFORMAT, either from the four-character code or from the
 * channel masks. It then records where each stored level lies and refuses any file whose levels
 * would run past the data. DecodeDdsLevel turns one placed level into an ArgbImage, through
 * DecodeBlock for DXT data or MaskedChannel for uncompressed pixels. EncodeBlocks goes the other
 * way, building each 4 x 4 block's colour words with EncodeColourBlock and its alpha by 4-bit
 * rounding or EncodeInterpolatedAlpha; DecodeDdsLevel needs a DdsFile that ParseDds filled from
 * the same buffer.
 */
#include "d3dx/dds.h"

#include "kernel/little_endian.h"
#include "kernel/log.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace platform::d3dx {
namespace {

// Widens a 5-bit channel to 8 bits by repeating its top bits in the low ones, so 0 stays 0 and 31
// becomes 248 | 7 = 255; 16 gives 128 | 4 = 132.
uint8_t Expand5(uint32_t v)
{
    return static_cast<uint8_t>(v << 3 | v >> 2);
}

// The 6-bit counterpart of Expand5: 63 becomes 252 | 3 = 255.
uint8_t Expand6(uint32_t v)
{
    return static_cast<uint8_t>(v << 2 | v >> 4);
}

uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return a << 24 | r << 16 | g << 8 | b;
}

// One byte of a packed 0xAARRGGBB pixel; shifts 24, 16, 8 and 0 give alpha, red, green and blue.
uint32_t Channel(uint32_t c, int shift)
{
    return (c >> shift) & 0xFF;
}

// A channel of `mask` scaled to 0..255; `missing` when the mask is empty.
uint32_t MaskedChannel(uint32_t pixel, uint32_t mask, uint32_t missing)
{
    // An absent channel gets the caller's default: 255 for alpha, 0 for colours.
    if (!mask)
        return missing;
    const int shift = std::countr_zero(mask);
    // max is the channel's largest value once shifted down, and the rounded division maps 0..max
    // onto 0..255. For mask 0x7C00 the shift is 10 and max is 31, so a value of 16 gives (4080 +
    // 15) / 31 = 132, the same as Expand5. The 64-bit product cannot overflow even for a full
    // 32-bit mask.
    const uint64_t max = mask >> shift;
    const uint64_t value = (pixel & mask) >> shift;
    return static_cast<uint32_t>((value * 255 + max / 2) / max);
}

// One row of kMaskFormats: a Direct3D format, its bits per pixel and the exact masks a file must
// carry to be given it.
struct MaskFormat
{
    D3DFORMAT format;
    uint32_t bits, r, g, b, a;
};

// Uncompressed pixel formats known by their masks (alpha only counts when the file says it has alpha).
const MaskFormat kMaskFormats[] = {
    {D3DFMT_A8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {D3DFMT_X8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {D3DFMT_R8G8B8, 24, 0xFF0000, 0xFF00, 0xFF, 0},
    {D3DFMT_R5G6B5, 16, 0xF800, 0x7E0, 0x1F, 0},
    {D3DFMT_A1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
    {D3DFMT_X1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0},
    {D3DFMT_A4R4G4B4, 16, 0xF00, 0xF0, 0xF, 0xF000},
    {D3DFMT_X4R4G4B4, 16, 0xF00, 0xF0, 0xF, 0},
    {D3DFMT_A8R3G3B2, 16, 0xE0, 0x1C, 0x3, 0xFF00},
    {D3DFMT_R3G3B2, 8, 0xE0, 0x1C, 0x3, 0},
};

// Alpha counts only when a flag claims it and the mask is non-zero; a file with the flag but an
// empty mask is treated as opaque.
bool HasAlpha(const DdsPixelFormat& pf)
{
    return (pf.flags & (kDdpfAlphaPixels | kDdpfAlpha)) && pf.aMask;
}

D3DFORMAT FormatOfMasks(const DdsPixelFormat& pf)
{
    // A mask the flags do not vouch for is zeroed, so it neither matches an alpha row of
    // kMaskFormats nor selects an alpha format.
    const uint32_t alpha = HasAlpha(pf) ? pf.aMask : 0;
    if (pf.flags & kDdpfLuminance)
    {
        // Luminance: 8 bits with alpha become D3DFMT_A4L4, and wider pixels become D3DFMT_A8L8 or
        // D3DFMT_L8 by alpha alone, whatever the masks are.
        if (pf.bitCount == 8 && alpha == 0)
            return D3DFMT_L8;
        if (pf.bitCount == 8)
            return D3DFMT_A4L4;
        return alpha ? D3DFMT_A8L8 : D3DFMT_L8;
    }
    // ParseDds only calls this with the RGB, luminance or alpha flag, so a pixel format with
    // neither of the first two is taken as D3DFMT_A8.
    if (!(pf.flags & kDdpfRgb))
        return D3DFMT_A8;
    // All five values must match a row exactly; otherwise the fallback below is used.
    for (const MaskFormat& m : kMaskFormats)
        if (m.bits == pf.bitCount && m.r == pf.rMask && m.g == pf.gMask && m.b == pf.bMask && m.a == alpha)
            return m.format;
    // Other layouts (blue first, ten-bit channels) decode through their masks all the same.
    return alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
}

UINT ChainLength(UINT width, UINT height)
{
    // One level, plus one per halving of the longer side until it reaches 1. 256 x 64 gives 9, and
    // 5 x 3 gives 3 (5, 2, 1), which matches the level sizes ParseDds computes with max(1, side >>
    // i).
    UINT chain = 1;
    for (UINT side = std::max(width, height); side > 1; side /= 2)
        ++chain;
    return chain;
}

uint64_t LevelSize(const DdsFile& file, UINT width, UINT height)
{
    // Compressed levels round each side up to whole 4 x 4 blocks, so a 5 x 3 DXT1 level is 2 x 1
    // blocks of 8 bytes, 16 bytes. Uncompressed rows are width times bits rounded up to bytes; at
    // 24 bits a 5-wide row is 15 bytes. The size is 64-bit so it cannot wrap before ParseDds
    // compares it with the data.
    if (file.compressed)
        return uint64_t{(width + 3) / 4} * ((height + 3) / 4) * BlockBytes(file.format);
    return (uint64_t{width} * file.pixelFormat.bitCount + 7) / 8 * height;
}

// Colours of a colour block: endpoints from its two 5:6:5 words, two more between them, or one between and
// transparent black when the first word is not the larger (a DXT1 block only).
void ColourPalette(const uint8_t* block, bool fourAlways, uint32_t palette[4])
{
    // The two endpoint words are little-endian 5:6:5, red in the top five bits.
    const uint32_t c0 = ReadLE16(block);
    const uint32_t c1 = ReadLE16(block + 2);
    const uint32_t r0 = Expand5(c0 >> 11), g0 = Expand6((c0 >> 5) & 0x3F), b0 = Expand5(c0 & 0x1F);
    const uint32_t r1 = Expand5(c1 >> 11), g1 = Expand6((c1 >> 5) & 0x3F), b1 = Expand5(c1 & 0x1F);
    palette[0] = Argb(255, r0, g0, b0);
    palette[1] = Argb(255, r1, g1, b1);
    // fourAlways is set for the colour half of DXT2 to DXT5, which use four colours whatever the
    // word order.
    if (c0 > c1 || fourAlways)
    {
        palette[2] = Argb(255, (2 * r0 + r1) / 3, (2 * g0 + g1) / 3, (2 * b0 + b1) / 3);
        palette[3] = Argb(255, (r0 + 2 * r1) / 3, (g0 + 2 * g1) / 3, (b0 + 2 * b1) / 3);
    }
    else
    {
        // Three-colour mode: the midpoint, and index 3 becomes 0, transparent black.
        palette[2] = Argb(255, (r0 + r1) / 2, (g0 + g1) / 2, (b0 + b1) / 2);
        palette[3] = 0;
    }
}

// The eight alphas an interpolated-alpha block indexes. With a0 > a1 there are six steps between
// them; for 255 and 0, alphas[2] is 6 * 255 / 7 = 218. Otherwise there are four steps, followed by
// the fixed values 0 and 255 at indices 6 and 7.
void AlphaPalette(uint32_t a0, uint32_t a1, uint32_t alphas[8])
{
    alphas[0] = a0;
    alphas[1] = a1;
    if (a0 > a1)
        for (uint32_t i = 1; i < 7; ++i)
            alphas[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    else
    {
        for (uint32_t i = 1; i < 5; ++i)
            alphas[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        alphas[6] = 0;
        alphas[7] = 255;
    }
}

// The 48 bits of 3-bit alpha indices, little-endian: p[0] ends up in the lowest byte.
uint64_t Read48(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 5; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// Squared difference summed over all four channels, alpha included; the encoder gives both sides
// alpha 255, so only colour decides.
uint32_t Distance(uint32_t x, uint32_t y)
{
    uint32_t sum = 0;
    for (int shift = 0; shift < 32; shift += 8)
    {
        const int d = static_cast<int>(Channel(x, shift)) - static_cast<int>(Channel(y, shift));
        sum += static_cast<uint32_t>(d * d);
    }
    return sum;
}

uint32_t To565(uint32_t r, uint32_t g, uint32_t b)
{
    // Rounds each 8-bit channel to nearest in 5:6:5. Red 255 gives (7905 + 127) / 255 = 31, and
    // red 128 gives 4095 / 255 = 16.
    return ((r * 31 + 127) / 255) << 11 | ((g * 63 + 127) / 255) << 5 | ((b * 31 + 127) / 255);
}

// Endpoints span the block's colour box; each pixel takes the nearest palette colour.
void EncodeColourBlock(const uint32_t px[16], bool dxt1, uint8_t* out)
{
    // For DXT1, pixels with alpha under 128 stay out of the colour box and later get index 3,
    // which the three-colour palette makes transparent black.
    bool transparent = false;
    uint32_t lo[3] = {255, 255, 255};
    uint32_t hi[3] = {0, 0, 0};
    bool any = false;
    for (int i = 0; i < 16; ++i)
    {
        if (dxt1 && Channel(px[i], 24) < 128)
        {
            transparent = true;
            continue;
        }
        any = true;
        for (int c = 0; c < 3; ++c)
        {
            lo[c] = std::min(lo[c], Channel(px[i], 16 - 8 * c));
            hi[c] = std::max(hi[c], Channel(px[i], 16 - 8 * c));
        }
    }
    // A block whose every pixel is transparent has no box, so both endpoints become black.
    if (!any)
        lo[0] = lo[1] = lo[2] = hi[0] = hi[1] = hi[2] = 0;
    // The box's corners become the endpoints, brightest first, before the order is settled below.
    uint32_t c0 = To565(hi[0], hi[1], hi[2]);
    uint32_t c1 = To565(lo[0], lo[1], lo[2]);
    // Three colours and transparency need the first word not larger; four colours need it larger.
    if (transparent ? c0 > c1 : c0 < c1)
        std::swap(c0, c1);
    out[0] = static_cast<uint8_t>(c0);
    out[1] = static_cast<uint8_t>(c0 >> 8);
    out[2] = static_cast<uint8_t>(c1);
    out[3] = static_cast<uint8_t>(c1 >> 8);
    uint32_t palette[4];
    ColourPalette(out, !dxt1, palette);
    // In DXT1 with c0 == c1 the block decodes as three-colour, so index 3 is not offered to opaque
    // pixels.
    const int choices = (c0 > c1 || !dxt1) ? 4 : 3;
    uint32_t indices = 0;
    for (int i = 0; i < 16; ++i)
    {
        // Starts at 3 so a transparent pixel keeps index 3 without searching.
        uint32_t best = 3;
        if (!(transparent && Channel(px[i], 24) < 128))
        {
            uint32_t bestDistance = UINT32_MAX;
            for (int k = 0; k < choices; ++k)
            {
                const uint32_t d = Distance(px[i] | 0xFF000000u, palette[k]);
                if (d < bestDistance)
                {
                    bestDistance = d;
                    best = static_cast<uint32_t>(k);
                }
            }
        }
        // Two bits per pixel, pixel 0 lowest; the word is written out little-endian after the two
        // endpoints.
        indices |= best << (2 * i);
    }
    for (int i = 0; i < 4; ++i)
        out[4 + i] = static_cast<uint8_t>(indices >> (8 * i));
}

void EncodeInterpolatedAlpha(const uint32_t px[16], uint8_t* out)
{
    // The alpha range sets the endpoints, hi first, so any spread selects the eight-value palette.
    // A flat block has hi == lo and takes the other branch, where every interpolated entry equals
    // that one alpha.
    uint32_t lo = 255, hi = 0;
    for (int i = 0; i < 16; ++i)
    {
        lo = std::min(lo, Channel(px[i], 24));
        hi = std::max(hi, Channel(px[i], 24));
    }
    out[0] = static_cast<uint8_t>(hi);
    out[1] = static_cast<uint8_t>(lo);
    uint32_t alphas[8];
    AlphaPalette(hi, lo, alphas);
    uint64_t bits = 0;
    for (int i = 0; i < 16; ++i)
    {
        const int a = static_cast<int>(Channel(px[i], 24));
        // Nearest of the eight entries, ties going to the lower index; 3 bits per pixel give 48
        // bits in six bytes.
        uint64_t best = 0;
        int bestDistance = 256;
        for (int k = 0; k < 8; ++k)
        {
            const int d = std::abs(a - static_cast<int>(alphas[k]));
            if (d < bestDistance)
            {
                bestDistance = d;
                best = static_cast<uint64_t>(k);
            }
        }
        bits |= best << (3 * i);
    }
    for (int i = 0; i < 6; ++i)
        out[2 + i] = static_cast<uint8_t>(bits >> (8 * i));
}

// Multiplies each colour by alpha with rounding, for DXT2 and DXT4: red 200 at alpha 128 becomes
// (25600 + 127) / 255 = 100.
uint32_t Premultiply(uint32_t c)
{
    const uint32_t a = c >> 24;
    return Argb(a, (Channel(c, 16) * a + 127) / 255, (Channel(c, 8) * a + 127) / 255,
                (Channel(c, 0) * a + 127) / 255);
}

// Divides premultiplied colour back by alpha, clamped to 255; at alpha 0 no colour survives, so
// the result is transparent black. Red 100 at alpha 128 gives (25500 + 64) / 128 = 199.
uint32_t Unpremultiply(uint32_t c)
{
    const uint32_t a = c >> 24;
    if (a == 0)
        return 0;
    auto up = [a](uint32_t v) { return std::min<uint32_t>(255, (v * 255 + a / 2) / a); };
    return Argb(a, up(Channel(c, 16)), up(Channel(c, 8)), up(Channel(c, 0)));
}

} // namespace

bool IsDds(const uint8_t* data, size_t size)
{
    // Only the four magic bytes are checked; everything else is left to ParseDds.
    return data && size >= 4 && std::memcmp(data, "DDS ", 4) == 0;
}

bool IsBlockFormat(D3DFORMAT format)
{
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
           format == D3DFMT_DXT5;
}

UINT BlockBytes(D3DFORMAT format)
{
    return format == D3DFMT_DXT1 ? 8 : 16;
}

bool ParseDds(const uint8_t* data, size_t size, DdsFile& file)
{
    // Reset first so nothing from an earlier parse survives; on failure some fields may already be
    // set, but levels is always empty.
    file = DdsFile{};
    if (!IsDds(data, size))
    {
        LogError("DDS: the data do not start with \"DDS \"");
        return false;
    }
    // Every field read below lies within the first kDdsHeaderBytes, so this check must come before
    // any of them.
    if (size < kDdsHeaderBytes)
    {
        LogError("DDS: %zu bytes cannot hold the header", size);
        return false;
    }
    // Fields of the DDS header at their fixed byte offsets, each little-endian; offset 4 is right
    // after the magic.
    const uint32_t headerSize = ReadLE32(data + 4);
    const uint32_t flags = ReadLE32(data + 8);
    const uint32_t height = ReadLE32(data + 12);
    const uint32_t width = ReadLE32(data + 16);
    const uint32_t mipCount = ReadLE32(data + 28);
    const uint32_t formatSize = ReadLE32(data + 76);
    DdsPixelFormat& pf = file.pixelFormat;
    pf.flags = ReadLE32(data + 80);
    pf.fourCC = ReadLE32(data + 84);
    pf.bitCount = ReadLE32(data + 88);
    pf.rMask = ReadLE32(data + 92);
    pf.gMask = ReadLE32(data + 96);
    pf.bMask = ReadLE32(data + 100);
    pf.aMask = ReadLE32(data + 104);
    const uint32_t caps2 = ReadLE32(data + 112);

    // Both size fields must hold the documented values, so a header with another layout is never
    // read through these offsets.
    if (headerSize != 124 || formatSize != 32)
    {
        LogError("DDS: header size %u and pixel-format size %u (124 and 32 expected)", headerSize,
                 formatSize);
        return false;
    }
    // Sizes are checked before anything is allocated: kMaxImageSide bounds each side and
    // kMaxImagePixels the area.
    if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide ||
        uint64_t{width} * height > kMaxImagePixels)
    {
        LogError("DDS: %u x %u is an impossible picture size", width, height);
        return false;
    }
    if (caps2 & (kDdsCaps2Cubemap | kDdsCaps2Volume))
    {
        LogError("DDS: cube maps and volumes are not read (caps2 0x%x)", caps2);
        return false;
    }
    if (pf.flags & kDdpfFourCC)
    {
        // The code is compared with each DXT format's value; if none matches, format stays
        // D3DFMT_UNKNOWN from the reset.
        for (D3DFORMAT block : {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5})
            if (pf.fourCC == static_cast<uint32_t>(block))
                file.format = block;
        if (file.format == D3DFMT_UNKNOWN)
        {
            LogError("DDS: unknown four-character code 0x%08x", pf.fourCC);
            return false;
        }
        file.compressed = true;
    }
    else if (pf.flags & kDdpfPaletteIndexed8)
    {
        LogError("DDS: paletted pixels are not read");
        return false;
    }
    else if (pf.flags & (kDdpfRgb | kDdpfLuminance | kDdpfAlpha))
    {
        // Only whole-byte pixel sizes are taken, as DecodeDdsLevel reads bitCount / 8 bytes per
        // pixel. Every used mask must fit in those bits, so 16 bits with a red mask of 0xFF0000 is
        // refused because 0xFF0000 >= 1 << 16. At 32 bits the limit is 2^32, which no 32-bit mask
        // reaches. Masks that are all empty are refused too.
        const uint32_t bits = pf.bitCount;
        const bool bitsKnown = bits == 8 || bits == 16 || bits == 24 || bits == 32;
        const uint64_t limit = bitsKnown ? uint64_t{1} << bits : 0;
        const uint32_t all = pf.rMask | pf.gMask | pf.bMask | (HasAlpha(pf) ? pf.aMask : 0);
        if (!bitsKnown || all == 0 || all >= limit)
        {
            LogError("DDS: %u bits a pixel with masks 0x%x 0x%x 0x%x 0x%x cannot be read", bits, pf.rMask,
                     pf.gMask, pf.bMask, pf.aMask);
            return false;
        }
        file.format = FormatOfMasks(pf);
    }
    else
    {
        LogError("DDS: pixel-format flags 0x%x describe no pixels", pf.flags);
        return false;
    }
    file.width = width;
    file.height = height;

    // The count field is used only when its flag is set and it is non-zero; otherwise the file has
    // one level.
    UINT count = (flags & kDdsdMipMapCount) && mipCount ? mipCount : 1;
    const UINT chain = ChainLength(width, height);
    // A count past the full chain is refused, which also bounds the loop below to ChainLength
    // levels.
    if (count > chain)
    {
        LogError("DDS: %u levels announced; a %u x %u image has at most %u", count, width, height, chain);
        return false;
    }
    // Levels lie back to back after the header, largest first.
    size_t offset = kDdsHeaderBytes;
    for (UINT i = 0; i < count; ++i)
    {
        DdsLevel level;
        level.width = std::max<UINT>(1, width >> i);
        level.height = std::max<UINT>(1, height >> i);
        const uint64_t bytes = LevelSize(file, level.width, level.height);
        // Compared as bytes > size - offset so nothing can overflow; offset never passes size
        // because each accepted level fits.
        if (bytes > size - offset)
        {
            LogError("DDS: level %u needs %llu bytes at offset %zu; the file has %zu", i,
                     static_cast<unsigned long long>(bytes), offset, size);
            // Levels already placed are dropped, so a failed parse never leaves a partial chain.
            file.levels.clear();
            return false;
        }
        level.offset = offset;
        level.size = static_cast<size_t>(bytes);
        offset += level.size;
        file.levels.push_back(level);
    }
    return true;
}

void DecodeDdsLevel(const DdsFile& file, const uint8_t* data, UINT index, ArgbImage& out)
{
    // An index past the parsed levels yields an empty image.
    out = ArgbImage{};
    if (index >= file.levels.size())
        return;
    const DdsLevel& level = file.levels[index];
    out.width = level.width;
    out.height = level.height;
    out.pixels.assign(static_cast<size_t>(level.width) * level.height, 0);
    const uint8_t* src = data + level.offset;
    if (file.compressed)
    {
        // Blocks are stored row by row, (width + 3) / 4 to a row. A partial block at the right or
        // bottom edge is decoded whole, and only its pixels inside the level are copied.
        const UINT blocksWide = (level.width + 3) / 4;
        const UINT blockBytes = BlockBytes(file.format);
        uint32_t block[16];
        for (UINT by = 0; by < (level.height + 3) / 4; ++by)
            for (UINT bx = 0; bx < blocksWide; ++bx)
            {
                DecodeBlock(file.format, src + (static_cast<size_t>(by) * blocksWide + bx) * blockBytes,
                            block);
                for (UINT y = 0; y < 4 && by * 4 + y < level.height; ++y)
                    for (UINT x = 0; x < 4 && bx * 4 + x < level.width; ++x)
                        out.pixels[static_cast<size_t>(by * 4 + y) * level.width + bx * 4 + x] =
                            block[y * 4 + x];
            }
        return;
    }
    const DdsPixelFormat& pf = file.pixelFormat;
    // Each pixel is read little-endian from bitCount / 8 bytes, with rows packed without padding,
    // as LevelSize assumes.
    const UINT bytes = pf.bitCount / 8;
    const bool alpha = HasAlpha(pf);
    const bool luminance = (pf.flags & kDdpfLuminance) != 0;
    // Alpha-only pixels get black colour, and luminance pixels take their grey from the red mask.
    const bool alphaOnly = !(pf.flags & (kDdpfRgb | kDdpfLuminance));
    const size_t pitch = static_cast<size_t>(level.width) * bytes;
    for (UINT y = 0; y < level.height; ++y)
        for (UINT x = 0; x < level.width; ++x)
        {
            const uint8_t* p = src + y * pitch + static_cast<size_t>(x) * bytes;
            uint32_t v = 0;
            for (UINT b = 0; b < bytes; ++b)
                v |= static_cast<uint32_t>(p[b]) << (8 * b);
            // Without alpha the pixel is opaque.
            const uint32_t a = alpha ? MaskedChannel(v, pf.aMask, 255) : 255;
            uint32_t r, g, b;
            if (alphaOnly)
                r = g = b = 0;
            else if (luminance)
                r = g = b = MaskedChannel(v, pf.rMask, 0);
            else
            {
                r = MaskedChannel(v, pf.rMask, 0);
                g = MaskedChannel(v, pf.gMask, 0);
                b = MaskedChannel(v, pf.bMask, 0);
            }
            out.pixels[static_cast<size_t>(y) * level.width + x] = Argb(a, r, g, b);
        }
}

bool DecodeDds(const uint8_t* data, size_t size, std::vector<ArgbImage>& levels)
{
    // Cleared first, so it stays empty when parsing fails.
    levels.clear();
    DdsFile file;
    if (!ParseDds(data, size, file))
        return false;
    levels.resize(file.levels.size());
    for (UINT i = 0; i < file.levels.size(); ++i)
        DecodeDdsLevel(file, data, i, levels[i]);
    return true;
}

void DecodeBlock(D3DFORMAT format, const uint8_t* block, uint32_t argb[16])
{
    // DXT1 blocks are 8 colour bytes; the others put 8 alpha bytes first and the colour half after
    // them.
    const bool dxt1 = format == D3DFMT_DXT1;
    const uint8_t* colour = dxt1 ? block : block + 8;
    uint32_t palette[4];
    // Only DXT1 can use the three-colour mode with transparent black.
    ColourPalette(colour, !dxt1, palette);
    const uint32_t indices = ReadLE32(colour + 4);
    for (int i = 0; i < 16; ++i)
        argb[i] = palette[(indices >> (2 * i)) & 3];
    if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3)
    {
        for (int i = 0; i < 16; ++i)
        {
            // DXT2 and DXT3: 4 bits of alpha per pixel, low nibble first, widened by 17 so that 15
            // becomes 255.
            const uint32_t a = (block[i / 2] >> (4 * (i & 1))) & 0xF;
            argb[i] = (argb[i] & 0xFFFFFF) | (a * 17) << 24;
        }
    }
    else if (format == D3DFMT_DXT4 || format == D3DFMT_DXT5)
    {
        uint32_t alphas[8];
        // DXT4 and DXT5: two alpha endpoints, then 3-bit indices into the palette AlphaPalette
        // builds from them.
        AlphaPalette(block[0], block[1], alphas);
        const uint64_t bits = Read48(block + 2);
        for (int i = 0; i < 16; ++i)
            argb[i] = (argb[i] & 0xFFFFFF) | alphas[(bits >> (3 * i)) & 7] << 24;
    }
    // Premultiplied colours are divided back last, once each pixel's alpha is known.
    if (format == D3DFMT_DXT2 || format == D3DFMT_DXT4)
        for (int i = 0; i < 16; ++i)
            argb[i] = Unpremultiply(argb[i]);
}

void EncodeBlocks(D3DFORMAT format, const ArgbImage& image, uint8_t* out, size_t pitch)
{
    // With width or height 0, the edge clamps below would wrap, so an empty image writes nothing.
    if (image.width == 0 || image.height == 0)
        return;
    const bool dxt1 = format == D3DFMT_DXT1;
    const bool premultiplied = format == D3DFMT_DXT2 || format == D3DFMT_DXT4;
    const UINT blockBytes = BlockBytes(format);
    uint32_t px[16];
    for (UINT by = 0; by < (image.height + 3) / 4; ++by)
        for (UINT bx = 0; bx < (image.width + 3) / 4; ++bx)
        {
            // Edge blocks repeat the last column and row: for a 5 x 3 image the second block
            // column is column 4 throughout, and rows 3 repeat row 2.
            for (UINT y = 0; y < 4; ++y)
                for (UINT x = 0; x < 4; ++x)
                {
                    const UINT sx = std::min(bx * 4 + x, image.width - 1);
                    const UINT sy = std::min(by * 4 + y, image.height - 1);
                    const uint32_t c = image.pixels[static_cast<size_t>(sy) * image.width + sx];
                    // The premultiplied formats get colour times alpha here, the inverse of
                    // DecodeBlock's division.
                    px[y * 4 + x] = premultiplied ? Premultiply(c) : c;
                }
            // pitch separates rows of blocks, so the output's row stride may be wider than the
            // blocks it holds.
            uint8_t* block = out + by * pitch + static_cast<size_t>(bx) * blockBytes;
            if (dxt1)
            {
                EncodeColourBlock(px, true, block);
                continue;
            }
            if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3)
            {
                for (int i = 0; i < 8; ++i)
                {
                    // 4-bit alpha rounded to nearest, so 128 becomes (1920 + 127) / 255 = 8; the
                    // even pixel goes in the low nibble, as DecodeBlock reads it.
                    const uint32_t lo = (Channel(px[2 * i], 24) * 15 + 127) / 255;
                    const uint32_t hi = (Channel(px[2 * i + 1], 24) * 15 + 127) / 255;
                    block[i] = static_cast<uint8_t>(lo | hi << 4);
                }
            }
            else
                EncodeInterpolatedAlpha(px, block);
            // The colour half always follows the 8 alpha bytes and always uses four colours.
            EncodeColourBlock(px, false, block + 8);
        }
}

} // namespace platform::d3dx
