/*
 * Describes the texture formats the backend can upload to OpenGL and answers the format predicates
 * the adapter and device checks use. A fixed table maps each D3D format to its byte count per
 * texel or per 4x4 block, compression, and the GL internal format, pixel format and type; RowPitch
 * and LevelBytes size levels from an entry, and ConvertRowToBgra expands the one format that needs
 * rewriting. A mutex-guarded list set by SetSupportedTextureFormatList narrows which table entries
 * TextureFormatSupported admits, while the display, back-buffer and depth predicates are fixed
 * lists that the narrowing does not touch.
 */
#include "d3d/formats.h"

#include "kernel/little_endian.h"

#include <algorithm>
#include <mutex>

namespace platform::d3d {
namespace {

// X formats upload into internal formats without alpha, so their texels sample alpha 1.
const FormatInfo kFormats[] = {
    {D3DFMT_A8R8G8B8, 4, false, false, GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV},
    {D3DFMT_X8R8G8B8, 4, false, false, GL_RGB8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV},
    {D3DFMT_R8G8B8, 3, false, false, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE},
    // GL_RGB5 may keep five bits of green; eight keep all six.
    {D3DFMT_R5G6B5, 2, false, false, GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5},
    {D3DFMT_X1R5G5B5, 2, false, false, GL_RGB5, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV},
    {D3DFMT_A1R5G5B5, 2, false, false, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV},
    {D3DFMT_A4R4G4B4, 2, false, false, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV},
    {D3DFMT_X4R4G4B4, 2, false, false, GL_RGB4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV},
    {D3DFMT_A8R3G3B2, 2, false, true, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE},
    {D3DFMT_DXT1, 8, true, false, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0},
    {D3DFMT_DXT2, 16, true, false, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0},
    {D3DFMT_DXT3, 16, true, false, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0},
    {D3DFMT_DXT4, 16, true, false, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0},
    {D3DFMT_DXT5, 16, true, false, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0},
};

// Guards g_supported so the list can be replaced while other threads query it.
std::mutex g_supportedLock;
std::vector<D3DFORMAT> g_supported; // empty: every format of the table

} // namespace

// Linear search of the table; null for formats the table lacks, which callers treat as
// unsupported.
const FormatInfo* TextureFormatInfo(D3DFORMAT format)
{
    for (const FormatInfo& info : kFormats)
        if (info.format == format)
            return &info;
    return nullptr;
}

// Table membership is checked before the lock; after it, an empty list admits every table format,
// otherwise the format must be listed. With the list {DXT1}, A8R8G8B8 is refused.
bool TextureFormatSupported(D3DFORMAT format)
{
    if (!TextureFormatInfo(format))
        return false;
    std::lock_guard<std::mutex> guard(g_supportedLock);
    return g_supported.empty() ||
           std::find(g_supported.begin(), g_supported.end(), format) != g_supported.end();
}

// Replaces the list rather than adding to it, dropping formats the table lacks; an empty argument
// restores every table format.
void SetSupportedTextureFormatList(const std::vector<D3DFORMAT>& formats)
{
    std::lock_guard<std::mutex> guard(g_supportedLock);
    g_supported.clear();
    for (D3DFORMAT format : formats)
        if (TextureFormatInfo(format))
            g_supported.push_back(format);
    // A list of nothing the backend knows still narrows: keep a marker no texture can match.
    if (g_supported.empty() && !formats.empty())
        g_supported.push_back(D3DFMT_UNKNOWN);
}

bool IsDisplayFormat(D3DFORMAT format)
{
    // These are the two formats AdapterModes stamps on each size.
    return format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5;
}

bool IsBackBufferFormat(D3DFORMAT format)
{
    // Adds the alpha and 1-5-5-5 variants to the two display formats.
    return format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_R5G6B5 ||
           format == D3DFMT_X1R5G5B5 || format == D3DFMT_A1R5G5B5;
}

bool IsDepthFormat(D3DFORMAT format)
{
    return format == D3DFMT_D16 || format == D3DFMT_D16_LOCKABLE || format == D3DFMT_D24X8 ||
           format == D3DFMT_D24S8 || format == D3DFMT_D32;
}

bool DepthHasStencil(D3DFORMAT format)
{
    // D24S8 is the only accepted depth format reported as carrying stencil bits.
    return format == D3DFMT_D24S8;
}

UINT FormatBitsPerPixel(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_D24X8:
    case D3DFMT_D24S8:
    case D3DFMT_D32:
        return 32;
    case D3DFMT_R8G8B8:
        return 24;
    default:
        if (const FormatInfo* info = TextureFormatInfo(format))
            return info->compressed ? (info->bytes == 8 ? 4 : 8) : info->bytes * 8;
        return 16;
    }
}

UINT RowPitch(const FormatInfo& info, UINT width)
{
    // Compressed rows count 4x4 blocks rounded up, at least one: DXT1 at width 10 gives 3 blocks
    // of 8, so 24 bytes; A8R8G8B8 at width 10 gives 40.
    return info.compressed ? std::max<UINT>(1, (width + 3) / 4) * info.bytes : width * info.bytes;
}

UINT LevelBytes(const FormatInfo& info, UINT width, UINT height)
{
    // Block rows round up the same way, so a 2x2 DXT5 level takes 1 block row of 16 bytes, the
    // smallest any compressed level can be.
    const UINT rows = info.compressed ? std::max<UINT>(1, (height + 3) / 4) : height;
    return RowPitch(info, width) * rows;
}

// Only A8R3G3B2 is rewritten; for any other format it returns without writing the destination.
// Each little-endian 16-bit texel becomes four bytes in B, G, R, A order.
void ConvertRowToBgra(const FormatInfo& info, const BYTE* source, BYTE* destination, UINT pixels)
{
    if (info.format != D3DFMT_A8R3G3B2)
        return;
    for (UINT i = 0; i < pixels; ++i)
    {
        const unsigned value = ReadLE16(source + 2 * i);
        const unsigned r = (value >> 5) & 7;
        const unsigned g = (value >> 2) & 7;
        const unsigned b = value & 3;
        // Scaling by 255 over each field's maximum maps full fields to 255: low byte 0xE3 with
        // high byte 0x80 gives r 7 and b 3 (both 255), g 0, and alpha 128.
        destination[4 * i + 0] = static_cast<BYTE>(b * 255 / 3);
        destination[4 * i + 1] = static_cast<BYTE>(g * 255 / 7);
        destination[4 * i + 2] = static_cast<BYTE>(r * 255 / 7);
        destination[4 * i + 3] = static_cast<BYTE>(value >> 8);
    }
}

} // namespace platform::d3d
