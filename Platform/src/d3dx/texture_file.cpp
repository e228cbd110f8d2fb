// Textures from image files in memory: DDS through our own reader, BMP, TGA, PNG and JPEG through stb_image.
// Every source is brought to ARGB (block-compressed levels may go straight through), keyed, scaled to the
// texture's size, its missing levels made from the ones above, and written in the texture's format.
#include "platform/d3dx8tex.h"

#include "d3dx/dds.h"
#include "kernel/log.h"

#include <stb/stb_image.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace platform::d3dx {
namespace {

// The low 16 bits of a filter value hold its mode; ValidFilter refuses any bit above them except
// D3DX_FILTER_DITHER.
constexpr DWORD kFilterModeMask = 0xFFFF;

// ---------------------------------------------------------------------------------------------------------
// Sources

struct Source
{
    D3DXIMAGE_INFO info{};
    // Points into the caller's buffer, not a copy; DDS levels are decoded and copied from it by
    // offset, so the buffer must outlive the Source.
    const uint8_t* data = nullptr;
    // Says which of ddsFile and picture is filled; the other stays empty.
    bool dds = false;
    DdsFile ddsFile;
    ArgbImage picture; // the one level of a picture file, once decoded
};

bool StartsWith(const uint8_t* data, size_t size, const char* magic, size_t length)
{
    // Data shorter than the magic never matches, so memcmp never reads past the end.
    return size >= length && std::memcmp(data, magic, length) == 0;
}

// TGA files carry no signature: their header must at least describe an image stb_image can read.
bool LooksLikeTga(const uint8_t* data, size_t size)
{
    // The 18-byte TGA header is required because bytes 1, 2 and 16 are read from it.
    if (size < 18)
        return false;
    const uint8_t mapType = data[1];
    const uint8_t imageType = data[2];
    const uint8_t bits = data[16];
    const bool typeKnown = imageType == 1 || imageType == 2 || imageType == 3 || imageType == 9 ||
                           imageType == 10 || imageType == 11;
    const bool bitsKnown = bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
    // Accepts no colour map or one colour map, uncompressed types 1 to 3 and run-length types 9 to
    // 11, at a bit depth of 8, 15, 16, 24 or 32.
    return mapType <= 1 && typeKnown && bitsKnown;
}

bool PictureKind(const uint8_t* data, size_t size, D3DXIMAGE_FILEFORMAT& kind)
{
    // The signatures are tried before the TGA test, which, having no magic to check, is the
    // loosest of the four.
    if (StartsWith(data, size, "\x89PNG\r\n\x1a\n", 8))
        kind = D3DXIFF_PNG;
    else if (StartsWith(data, size, "\xFF\xD8\xFF", 3))
        kind = D3DXIFF_JPG;
    else if (StartsWith(data, size, "BM", 2))
        kind = D3DXIFF_BMP;
    else if (LooksLikeTga(data, size))
        kind = D3DXIFF_TGA;
    else
        return false;
    return true;
}

// The description of the data; the pixels of a picture file only when `decode` asks.
HRESULT ReadSource(const char* caller, const uint8_t* data, size_t size, bool decode, Source& source)
{
    // Reset so nothing from an earlier use survives; picture files always describe one level of
    // depth 1.
    source = Source{};
    source.data = data;
    source.info.Depth = 1;
    source.info.MipLevels = 1;
    source.info.ResourceType = D3DRTYPE_TEXTURE;
    // DDS data are described wholly by ParseDds, with format and level count from the file; their
    // pixels are only decoded later, level by level.
    if (IsDds(data, size))
    {
        if (!ParseDds(data, size, source.ddsFile))
            return D3DXERR_INVALIDDATA;
        source.dds = true;
        source.info.Width = source.ddsFile.width;
        source.info.Height = source.ddsFile.height;
        source.info.MipLevels = static_cast<UINT>(source.ddsFile.levels.size());
        source.info.Format = source.ddsFile.format;
        source.info.ImageFileFormat = D3DXIFF_DDS;
        return D3D_OK;
    }
    D3DXIMAGE_FILEFORMAT kind{};
    // stb_image takes an int length, so larger data cannot be handed to it.
    if (!PictureKind(data, size, kind) || size > static_cast<size_t>(INT_MAX))
    {
        LogError("%s: the data are no DDS, BMP, TGA, PNG or JPEG file", caller);
        return D3DXERR_INVALIDDATA;
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    const int length = static_cast<int>(size);
    // stbi_info reads only the header, so the size is checked before any pixel memory is
    // allocated.
    if (!stbi_info_from_memory(data, length, &width, &height, &channels))
    {
        LogError("%s: the picture cannot be read (%s)", caller, stbi_failure_reason());
        return D3DXERR_INVALIDDATA;
    }
    // The pixel count is multiplied in 64 bits so the check itself cannot overflow.
    if (width <= 0 || height <= 0 || static_cast<UINT>(width) > kMaxImageSide ||
        static_cast<UINT>(height) > kMaxImageSide || uint64_t(width) * uint64_t(height) > kMaxImagePixels)
    {
        LogError("%s: %d x %d is an impossible picture size", caller, width, height);
        return D3DXERR_INVALIDDATA;
    }
    source.info.Width = static_cast<UINT>(width);
    source.info.Height = static_cast<UINT>(height);
    source.info.ImageFileFormat = kind;
    // The format only describes the file, 1 channel as grey, 2 as grey with alpha, 3 as RGB (JPEG
    // as X8R8G8B8), anything else as ARGB; it also becomes the texture's format when the caller
    // gives none.
    switch (channels)
    {
    case 1:
        source.info.Format = D3DFMT_L8;
        break;
    case 2:
        source.info.Format = D3DFMT_A8L8;
        break;
    case 3:
        source.info.Format = kind == D3DXIFF_JPG ? D3DFMT_X8R8G8B8 : D3DFMT_R8G8B8;
        break;
    default:
        source.info.Format = D3DFMT_A8R8G8B8;
        break;
    }
    // D3DXGetImageInfoFromFileInMemory stops here and never decodes.
    if (!decode)
        return D3D_OK;

    int w = 0;
    int h = 0;
    // Asking for 4 channels makes stb_image expand every picture to R, G, B, A bytes whatever the
    // file holds.
    stbi_uc* rgba = stbi_load_from_memory(data, length, &w, &h, &channels, 4);
    // The decoded size must equal the header's, since picture.pixels is sized from the header and
    // read from this buffer.
    if (!rgba || w != width || h != height)
    {
        LogError("%s: the picture cannot be decoded (%s)", caller,
                 rgba ? "its size changed" : stbi_failure_reason());
        stbi_image_free(rgba);
        return D3DXERR_INVALIDDATA;
    }
    ArgbImage& picture = source.picture;
    picture.width = source.info.Width;
    picture.height = source.info.Height;
    picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height);
    for (size_t i = 0; i < picture.pixels.size(); ++i)
    {
        const stbi_uc* p = rgba + 4 * i;
        // R, G, B, A bytes are packed as 0xAARRGGBB: bytes 10 20 30 FF become 0xFF102030.
        picture.pixels[i] = uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    }
    stbi_image_free(rgba);
    return D3D_OK;
}

UINT SourceLevels(const Source& source)
{
    return source.dds ? static_cast<UINT>(source.ddsFile.levels.size()) : 1;
}

ArgbImage SourceLevel(const Source& source, UINT level, D3DCOLOR colourKey)
{
    ArgbImage image;
    // A DDS level is decoded from the original bytes on every call; a picture's one level is
    // copied.
    if (source.dds)
        DecodeDdsLevel(source.ddsFile, source.data, level, image);
    else
        image = source.picture;
    // The key is compared with all 32 bits, alpha included, so only exact matches turn transparent
    // black; a key of 0 turns keying off.
    if (colourKey)
        for (uint32_t& c : image.pixels)
            if (c == colourKey)
                c = 0;
    return image;
}

// ---------------------------------------------------------------------------------------------------------
// Scaling

struct Tap
{
    UINT index;
    float weight;
};

// The source pixels (and their weights) behind each of `to` pixels along one axis of `from` pixels.
std::vector<std::vector<Tap>> AxisTaps(UINT from, UINT to, DWORD mode)
{
    // One list of taps per target pixel; the weights of each list sum to 1.
    std::vector<std::vector<Tap>> taps(to);
    // Source pixels per target pixel, e.g. 2.5 when 5 shrink to 2.
    const double scale = static_cast<double>(from) / to;
    for (UINT x = 0; x < to; ++x)
    {
        std::vector<Tap>& t = taps[x];
        // Point takes the source pixel under the target's centre: 4 to 2 gives x = 1 the pixel at
        // 3.
        if (mode == D3DX_FILTER_POINT)
            t.push_back({std::min(from - 1, static_cast<UINT>((x + 0.5) * scale)), 1.f});
        else if ((mode == D3DX_FILTER_TRIANGLE || mode == D3DX_FILTER_BOX) && to < from)
        {
            // Shrinking: every source pixel counts by how much of it the target pixel covers.
            const double start = x * scale;
            const double end = (x + 1) * scale;
            // Triangle and box weigh alike here, by area: 5 to 2 gives x = 0 the pixels 0, 1 and 2
            // with weights 0.4, 0.4 and 0.2.
            for (UINT i = static_cast<UINT>(start); i < from && i < end; ++i)
            {
                const double cover = std::min<double>(end, i + 1) - std::max<double>(start, i);
                // Skips pixels touched only at a boundary, which would add zero weight.
                if (cover > 0)
                    t.push_back({i, static_cast<float>(cover / scale)});
            }
        }
        else
        {
            // Linear, and the area filters when enlarging: between the two nearest centres, held at the
            // edges.
            const double centre = std::clamp((x + 0.5) * scale - 0.5, 0.0, static_cast<double>(from - 1));
            const UINT i0 = static_cast<UINT>(centre);
            const float f = static_cast<float>(centre - i0);
            t.push_back({i0, 1.f - f});
            // With no fraction only one tap is added, which also keeps the last pixel from
            // reaching past the end.
            if (f > 0.f)
                t.push_back({std::min(from - 1, i0 + 1), f});
        }
    }
    return taps;
}

ArgbImage Scale(const ArgbImage& source, UINT width, UINT height, DWORD mode)
{
    ArgbImage out;
    out.width = width;
    out.height = height;
    out.pixels.assign(static_cast<size_t>(width) * height, 0);
    // Equal sizes return a plain copy under every mode, so nothing is filtered or rounded.
    if (source.width == width && source.height == height)
    {
        out.pixels = source.pixels;
        return out;
    }
    // Copies the overlap at the top left; the rest keeps the zeros from the assign above.
    if (mode == D3DX_FILTER_NONE)
    {
        // No scaling: what lies outside the source is transparent black.
        for (UINT y = 0; y < std::min(height, source.height); ++y)
            std::copy_n(source.pixels.begin() + static_cast<ptrdiff_t>(y) * source.width,
                        std::min(width, source.width),
                        out.pixels.begin() + static_cast<ptrdiff_t>(y) * width);
        return out;
    }
    const auto across = AxisTaps(source.width, width, mode);
    const auto down = AxisTaps(source.height, height, mode);
    // Rows first into channel sums, then columns.
    std::vector<float> rows(static_cast<size_t>(width) * source.height * 4);
    for (UINT y = 0; y < source.height; ++y)
        for (UINT x = 0; x < width; ++x)
        {
            float sum[4] = {};
            for (const Tap& tap : across[x])
            {
                const uint32_t c = source.pixels[static_cast<size_t>(y) * source.width + tap.index];
                // k = 0 to 3 pick blue, green, red and alpha from the low byte up; each channel is
                // filtered on its own, not weighted by alpha.
                for (int k = 0; k < 4; ++k)
                    sum[k] += tap.weight * static_cast<float>((c >> (8 * k)) & 0xFF);
            }
            std::copy_n(sum, 4, rows.begin() + (static_cast<ptrdiff_t>(y) * width + x) * 4);
        }
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x)
        {
            float sum[4] = {};
            for (const Tap& tap : down[y])
                for (int k = 0; k < 4; ++k)
                    sum[k] += tap.weight * rows[(static_cast<size_t>(tap.index) * width + x) * 4 + k];
            uint32_t c = 0;
            for (int k = 0; k < 4; ++k)
                c |= static_cast<uint32_t>(std::clamp(std::lround(sum[k]), 0L, 255L)) << (8 * k);
            out.pixels[static_cast<size_t>(y) * width + x] = c;
        }
    return out;
}

// ---------------------------------------------------------------------------------------------------------
// Writing levels

uint32_t Quantise(uint32_t value, uint32_t bits)
{
    // Maps 0..255 onto 0..max with rounding: for 5 bits, 255 gives 31 and 128 gives 16.
    const uint32_t max = (1u << bits) - 1;
    return (value * max + 127) / 255;
}

bool WritesFormat(D3DFORMAT format)
{
    // Exactly the formats ConvertRow packs, plus the block formats EncodeBlocks writes; any other
    // is refused before a level is touched.
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8R3G3B2:
        return true;
    default:
        return IsBlockFormat(format);
    }
}

void ConvertRow(D3DFORMAT format, const uint32_t* source, uint8_t* out, UINT pixels)
{
    for (UINT i = 0; i < pixels; ++i)
    {
        const uint32_t c = source[i];
        const uint32_t a = c >> 24, r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        uint32_t value = 0;
        // Two bytes for the 16-bit formats; the 32- and 24-bit formats set their own count.
        UINT bytes = 2;
        switch (format)
        {
        case D3DFMT_A8R8G8B8:
            value = c;
            bytes = 4;
            break;
        case D3DFMT_X8R8G8B8:
            // The unused byte is written as 0xFF.
            value = c | 0xFF000000u;
            bytes = 4;
            break;
        case D3DFMT_R8G8B8:
            value = c & 0xFFFFFF;
            bytes = 3;
            break;
        case D3DFMT_R5G6B5:
            value = Quantise(r, 5) << 11 | Quantise(g, 6) << 5 | Quantise(b, 5);
            break;
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
            value = Quantise(r, 5) << 10 | Quantise(g, 5) << 5 | Quantise(b, 5);
            // A1R5G5B5 keeps its alpha bit when alpha is at least 128; X1R5G5B5 always sets the
            // bit.
            if (format == D3DFMT_X1R5G5B5 || a >= 128)
                value |= 0x8000;
            break;
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4:
            // X4R4G4B4 fills the unused nibble with 0xF.
            value = (format == D3DFMT_X4R4G4B4 ? 0xF : Quantise(a, 4)) << 12 | Quantise(r, 4) << 8 |
                    Quantise(g, 4) << 4 | Quantise(b, 4);
            break;
        case D3DFMT_A8R3G3B2:
            // Alpha keeps all 8 bits in the high byte.
            value = a << 8 | Quantise(r, 3) << 5 | Quantise(g, 3) << 2 | Quantise(b, 2);
            break;
        default:
            break;
        }
        // Bytes are stored least significant first, so R8G8B8 comes out as blue, green, red.
        for (UINT k = 0; k < bytes; ++k)
            *out++ = static_cast<uint8_t>(value >> (8 * k));
    }
}

HRESULT WriteLevel(IDirect3DTexture8* texture, UINT level, D3DFORMAT format, const ArgbImage& image)
{
    D3DLOCKED_RECT locked{};
    const HRESULT hr = texture->LockRect(level, &locked, nullptr, 0);
    if (FAILED(hr))
        return hr;
    // Rows are addressed by the locked pitch, which may be wider than a row of pixels.
    auto* bits = static_cast<uint8_t*>(locked.pBits);
    if (IsBlockFormat(format))
        EncodeBlocks(format, image, bits, static_cast<size_t>(locked.Pitch));
    else
        for (UINT y = 0; y < image.height; ++y)
            ConvertRow(format, image.pixels.data() + static_cast<size_t>(y) * image.width,
                       bits + static_cast<size_t>(y) * static_cast<size_t>(locked.Pitch), image.width);
    // The unlock's result becomes the result of the write.
    return texture->UnlockRect(level);
}

// A block-compressed level of the file into a level of the same format and size, block rows as they are.
HRESULT CopyBlocks(IDirect3DTexture8* texture, UINT level, const Source& source)
{
    const DdsLevel& from = source.ddsFile.levels[level];
    // One block per 4 x 4 pixels, rounded up: a level 10 wide holds 3 blocks in each row.
    const size_t rowBytes = static_cast<size_t>((from.width + 3) / 4) * BlockBytes(source.ddsFile.format);
    const size_t rows = (from.height + 3) / 4;
    D3DLOCKED_RECT locked{};
    HRESULT hr = texture->LockRect(level, &locked, nullptr, 0);
    if (FAILED(hr))
        return hr;
    // A pitch narrower than the file's block row would overflow the locked rows, so nothing is
    // copied, but the level is still unlocked.
    if (static_cast<size_t>(locked.Pitch) < rowBytes)
        hr = E_FAIL;
    else
        for (size_t y = 0; y < rows; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * static_cast<size_t>(locked.Pitch),
                        source.data + from.offset + y * rowBytes, rowBytes);
    const HRESULT unlocked = texture->UnlockRect(level);
    // A copy failure takes precedence over the unlock's result.
    return FAILED(hr) ? hr : unlocked;
}

// Keyed pixels turn transparent, so a file's format without alpha gives way to its nearest one with alpha.
D3DFORMAT WithAlpha(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
        return D3DFMT_A1R5G5B5;
    case D3DFMT_X4R4G4B4:
        return D3DFMT_A4R4G4B4;
    case D3DFMT_R3G3B2:
        return D3DFMT_A8R3G3B2;
    case D3DFMT_L8:
        return D3DFMT_A8L8;
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R8G8B8:
        return D3DFMT_A8R8G8B8;
    // Block formats, formats already with alpha and unknown ones are kept.
    default:
        return format;
    }
}

bool ValidFilter(DWORD filter)
{
    // D3DX_DEFAULT is accepted whole, before the mask, since its bits would fail the tests below.
    if (filter == D3DX_DEFAULT)
        return true;
    const DWORD mode = filter & kFilterModeMask;
    // The mode must lie between D3DX_FILTER_NONE and D3DX_FILTER_BOX, so a mode of 0 is refused.
    return mode >= D3DX_FILTER_NONE && mode <= D3DX_FILTER_BOX &&
           (filter & ~(kFilterModeMask | D3DX_FILTER_DITHER)) == 0;
}

HRESULT MakeTexture(IDirect3DDevice8* device, UINT width, UINT height, UINT levels, DWORD usage,
                    D3DFORMAT format, D3DPOOL pool, IDirect3DTexture8** texture)
{
    // The requirements check may change width, height, level count and format to what the device
    // takes, so the caller reads the real format back from level 0.
    HRESULT hr = D3DXCheckTextureRequirements(device, &width, &height, &levels, usage, &format, pool);
    if (FAILED(hr))
        return hr;
    return device->CreateTexture(width, height, levels, usage, format, pool, texture);
}

} // namespace
} // namespace platform::d3dx

using namespace platform::d3dx;
using platform::LogError;

HRESULT WINAPI D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice8* pDevice, const void* pSrcData,
                                                   UINT SrcDataSize, UINT Width, UINT Height, UINT MipLevels,
                                                   DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, DWORD Filter,
                                                   DWORD MipFilter, D3DCOLOR ColorKey,
                                                   D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY*,
                                                   IDirect3DTexture8** ppTexture)
{
    static const char* const kCaller = "D3DXCreateTextureFromFileInMemoryEx";
    // Cleared first so that every failure leaves the caller with null.
    if (ppTexture)
        *ppTexture = nullptr;
    if (!pDevice || !pSrcData || SrcDataSize == 0 || !ppTexture)
        return D3DERR_INVALIDCALL;
    if (!ValidFilter(Filter) || !ValidFilter(MipFilter))
    {
        LogError("%s: filters 0x%x and 0x%x are not supported", kCaller, static_cast<unsigned>(Filter),
                 static_cast<unsigned>(MipFilter));
        return D3DERR_INVALIDCALL;
    }
    // Default is triangle; the flag bits are dropped once validated.
    const DWORD filter = Filter == D3DX_DEFAULT ? D3DX_FILTER_TRIANGLE : Filter & kFilterModeMask;
    // Levels are never left unfilled: "none" makes them by picking pixels.
    DWORD mipFilter = MipFilter == D3DX_DEFAULT ? D3DX_FILTER_BOX : MipFilter & kFilterModeMask;
    if (mipFilter == D3DX_FILTER_NONE)
        mipFilter = D3DX_FILTER_POINT;

    Source source;
    HRESULT hr = ReadSource(kCaller, static_cast<const uint8_t*>(pSrcData), SrcDataSize, true, source);
    if (FAILED(hr))
        return hr;

    // 0 or D3DX_DEFAULT take the file's size; D3DX_DEFAULT levels become 0, which the requirements
    // check turns into the full chain.
    const UINT width = Width == 0 || Width == D3DX_DEFAULT ? source.info.Width : Width;
    const UINT height = Height == 0 || Height == D3DX_DEFAULT ? source.info.Height : Height;
    const UINT levels = MipLevels == D3DX_DEFAULT ? 0 : MipLevels;
    D3DFORMAT format = Format;
    if (format == D3DFMT_UNKNOWN)
        format = ColorKey ? WithAlpha(source.info.Format) : source.info.Format;
    IDirect3DTexture8* texture = nullptr;
    hr = MakeTexture(pDevice, width, height, levels, Usage, format, Pool, &texture);
    // Retried only when the format was not the caller's choice.
    if (FAILED(hr) && Format == D3DFMT_UNKNOWN && IsBlockFormat(format))
    {
        // The adapter lists block formats the context may still refuse: decode them instead.
        hr = MakeTexture(pDevice, width, height, levels, Usage, D3DFMT_A8R8G8B8, Pool, &texture);
    }
    if (FAILED(hr))
        return hr;

    D3DSURFACE_DESC top{};
    // The level-0 format may differ from the one asked for, so it decides how levels are written.
    texture->GetLevelDesc(0, &top);
    format = top.Format;
    if (!WritesFormat(format))
    {
        LogError("%s: textures of format %u cannot be filled", kCaller, static_cast<unsigned>(format));
        texture->Release();
        return D3DERR_INVALIDCALL;
    }
    // Once the size differs from the file's, no level is taken from the file; each one is made by
    // scaling.
    const bool scaled = top.Width != source.info.Width || top.Height != source.info.Height;
    // Raw block copies are made only when nothing would change the bytes: same compressed format,
    // same size and no key.
    const bool copyBlocks = source.dds && source.ddsFile.compressed && format == source.ddsFile.format &&
                            !scaled && ColorKey == 0;
    const UINT count = texture->GetLevelCount();
    const UINT fileLevels = SourceLevels(source);
    ArgbImage current;
    for (UINT level = 0; level < count && SUCCEEDED(hr); ++level)
    {
        D3DSURFACE_DESC desc{};
        texture->GetLevelDesc(level, &desc);
        // The level exists in the file and no scaling is under way.
        const bool fromFile = !scaled && level < fileLevels;
        // The next level will be made from this one, so current must hold it as ARGB even when it
        // was copied raw: a file of 3 levels in a texture of 5 decodes level 2 for level 3.
        const bool nextMade = level + 1 < count && level + 1 >= fileLevels;
        if (fromFile && copyBlocks)
        {
            hr = CopyBlocks(texture, level, source);
            if (nextMade)
                current = SourceLevel(source, level, 0);
            continue;
        }
        if (fromFile)
            current = SourceLevel(source, level, ColorKey);
        else if (level == 0)
            current = Scale(SourceLevel(source, 0, ColorKey), desc.Width, desc.Height, filter);
        else
            current = Scale(current, desc.Width, desc.Height, mipFilter);
        // The loop condition stops at the first level that fails.
        hr = WriteLevel(texture, level, format, current);
    }
    if (FAILED(hr))
    {
        LogError("%s: the texture cannot be filled (0x%08x)", kCaller, static_cast<unsigned>(hr));
        texture->Release();
        return hr;
    }
    if (pSrcInfo)
        *pSrcInfo = source.info;
    *ppTexture = texture;
    return D3D_OK;
}

HRESULT WINAPI D3DXCreateTextureFromFileInMemory(IDirect3DDevice8* pDevice, const void* pSrcData,
                                                 UINT SrcDataSize, IDirect3DTexture8** ppTexture)
{
    // The file's size and format, a full chain, the managed pool, triangle and box filters and no
    // key.
    return D3DXCreateTextureFromFileInMemoryEx(pDevice, pSrcData, SrcDataSize, D3DX_DEFAULT, D3DX_DEFAULT,
                                               D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                               D3DX_DEFAULT, 0, nullptr, nullptr, ppTexture);
}

HRESULT WINAPI D3DXGetImageInfoFromFileInMemory(const void* pSrcData, UINT SrcDataSize,
                                                D3DXIMAGE_INFO* pSrcInfo)
{
    if (!pSrcData || SrcDataSize == 0 || !pSrcInfo)
        return D3DERR_INVALIDCALL;
    Source source;
    // Reads only the header, so no pixels are decoded.
    const HRESULT hr = ReadSource("D3DXGetImageInfoFromFileInMemory", static_cast<const uint8_t*>(pSrcData),
                                  SrcDataSize, false, source);
    if (SUCCEEDED(hr))
        *pSrcInfo = source.info;
    return hr;
}
