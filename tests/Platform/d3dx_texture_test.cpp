// Textures from files in memory: DDS of every stored kind (with and without mip levels), BMP, TGA, PNG and
// JPEG pictures, the format and size the texture takes, filters, the colour key, pools, and files that
// must be refused. Pixels are probed after drawing, and texels read through LockRect where exact values
// matter.
#include "d3d_support.h"

#include "datakit/DdsWriter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace d3dtest {
namespace {

using Bytes = std::vector<uint8_t>;
using datakit::DdsFormat;
using datakit::DdsPicture;

// A 4 x 4 picture of varied colours and alphas.
const DdsPicture kPattern{4,
                          4,
                          {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, //
                           0x80FF8040, 0x00000000, 0xFF808080, 0x40204060, //
                           0xFF123456, 0xC0A0B0C0, 0xFF000000, 0x20FFFFFF, //
                           0xFFF0E0D0, 0x80404040, 0xFFFFFF00, 0xE000FFFF}};

// Four solid 4 x 4 blocks: what every block format holds exactly (up to its alpha steps).
DdsPicture Quadrants(uint32_t topLeft, uint32_t topRight, uint32_t bottomLeft, uint32_t bottomRight)
{
    // The picture is stored row by row at index y * 8 + x, so each quadrant is one whole 4 x 4
    // block of a block format; the first texel of quadrant q is at (q / 2) * 32 + (q % 2) * 4, the
    // index the tests below use.
    DdsPicture p{8, 8, std::vector<uint32_t>(64)};
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            p.argb[y * 8 + x] = y < 4 ? (x < 4 ? topLeft : topRight) : (x < 4 ? bottomLeft : bottomRight);
    return p;
}

// Scales a `bits`-wide channel to 0..255 with rounding: for 5 bits, 31 gives (7905 + 15) / 31 =
// 255 and 16 gives (4080 + 15) / 31 = 132; for 4 bits, 8 gives (2040 + 7) / 15 = 136, that is
// 0x88.
uint32_t Widen(uint32_t value, uint32_t bits)
{
    const uint32_t max = (1u << bits) - 1;
    return (value * 255 + max / 2) / max;
}

// One texel of an uncompressed texture as ARGB.
uint32_t TexelArgb(D3DFORMAT format, const uint8_t* p)
{
    // The first two bytes as a little-endian word; it is read for every format but only the 16-bit
    // cases use it.
    const uint32_t w16 = p[0] | p[1] << 8;
    auto argb = [](uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; };
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
        // A little-endian A8R8G8B8 texel lies in memory as blue, green, red, alpha.
        return argb(p[3], p[2], p[1], p[0]);
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R8G8B8:
        // These formats carry no alpha, so it reads as 255; a fourth byte, if there is one, is
        // ignored.
        return argb(255, p[2], p[1], p[0]);
    case D3DFMT_R5G6B5:
        // Red in the top 5 bits, green in the middle 6, blue in the low 5: 0xFC08 gives red 31 ->
        // 255, green 32 -> 130, blue 8 -> 66.
        return argb(255, Widen(w16 >> 11, 5), Widen((w16 >> 5) & 63, 6), Widen(w16 & 31, 5));
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        // X1R5G5B5 is always opaque; A1R5G5B5 is opaque only when its top bit is set, otherwise
        // alpha 0.
        return argb(format == D3DFMT_X1R5G5B5 || (w16 & 0x8000) ? 255 : 0, Widen((w16 >> 10) & 31, 5),
                    Widen((w16 >> 5) & 31, 5), Widen(w16 & 31, 5));
    case D3DFMT_A4R4G4B4:
        return argb(Widen(w16 >> 12, 4), Widen((w16 >> 8) & 15, 4), Widen((w16 >> 4) & 15, 4),
                    Widen(w16 & 15, 4));
    case D3DFMT_A8R3G3B2:
        // The high byte is a full 8-bit alpha and is used as it is; only the 3-3-2 colour bits are
        // widened.
        return argb(w16 >> 8, Widen((w16 >> 5) & 7, 3), Widen((w16 >> 2) & 7, 3), Widen(w16 & 3, 2));
    default:
        // A non-fatal failure with 0 as the texel, so the comparison that follows fails as well
        // instead of reading a layout it does not know.
        ADD_FAILURE() << "no texel reader for format " << format;
        return 0;
    }
}

// The step from one texel to the next within a locked row; the formats TexelArgb reads that are
// neither 32- nor 24-bit are all 16-bit.
UINT TexelBytes(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        return 4;
    case D3DFMT_R8G8B8:
        return 3;
    default:
        return 2;
    }
}

void Append(Bytes* out, void* data, int size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

// Has the shape of stb_image_write's write callback; `context` is the Bytes vector WritePicture
// passes, and each chunk the writer emits is added to its end.
void AppendCallback(void* context, void* data, int size)
{
    Append(static_cast<Bytes*>(context), data, size);
}

enum class Picture
{
    Png,
    Bmp,
    Tga,
    Jpg
};

// A picture file of `channels` (1 to 4) bytes a pixel, written from ARGB.
Bytes WritePicture(Picture kind, const DdsPicture& p, int channels)
{
    // Channels are interleaved in the order stb_image_write takes them: grey, or red, green, blue,
    // with alpha last when present. 0x80FF8040 with 4 channels gives FF 80 40 80.
    std::vector<uint8_t> pixels;
    for (uint32_t c : p.argb)
    {
        const uint8_t a = c >> 24, r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        // One- and two-channel pictures use the green channel as their grey.
        if (channels <= 2)
            pixels.push_back(g);
        else
        {
            pixels.push_back(r);
            pixels.push_back(g);
            pixels.push_back(b);
        }
        // Alpha is written only for 2 and 4 channels; with 1 or 3 the picture's alpha is dropped.
        if (channels == 2 || channels == 4)
            pixels.push_back(a);
    }
    Bytes out;
    const int w = static_cast<int>(p.width);
    const int h = static_cast<int>(p.height);
    switch (kind)
    {
    case Picture::Png:
        // Rows are packed tightly, so a row's stride is w * channels bytes.
        stbi_write_png_to_func(AppendCallback, &out, w, h, channels, pixels.data(), w * channels);
        break;
    case Picture::Bmp:
        stbi_write_bmp_to_func(AppendCallback, &out, w, h, channels, pixels.data());
        break;
    case Picture::Tga:
        stbi_write_tga_to_func(AppendCallback, &out, w, h, channels, pixels.data());
        break;
    case Picture::Jpg:
        // Quality 95; JPEG is lossy and holds no alpha, which is why PictureFilesLoad allows its
        // JPEG case a wide tolerance and expects it opaque.
        stbi_write_jpg_to_func(AppendCallback, &out, w, h, channels, pixels.data(), 95);
        break;
    }
    return out;
}

// The arguments of D3DXCreateTextureFromFileInMemoryEx that the tests vary. Left as they are, they
// ask for the file's size and format, one level, a managed texture, no filter and no colour key.
struct Request
{
    UINT width = D3DX_DEFAULT;
    UINT height = D3DX_DEFAULT;
    // One level unless asked; 0 or D3DX_DEFAULT ask for more, as the mip tests show (0 on a 2 x 2
    // file gives two levels, D3DX_DEFAULT on a five-level file gives five).
    UINT levels = 1;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    D3DPOOL pool = D3DPOOL_MANAGED;
    DWORD filter = D3DX_FILTER_NONE;
    DWORD mipFilter = D3DX_DEFAULT;
    D3DCOLOR colorKey = 0;
};

// Each test gets a fresh device with 2D states; Load records every texture it makes so TearDown
// can release them.
class TextureFileTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        m_device = MakeDevice(kWidth, kHeight, false);
        ASSERT_NE(m_device, nullptr);
        Set2DStates();
    }

    void TearDown() override
    {
        // Each texture must drop to zero references here, so nothing may still hold one; Show
        // unbinds its texture for this reason.
        for (IDirect3DTexture8* texture : m_textures)
            EXPECT_EQ(texture->Release(), 0u);
        // The format list and the size limit that some tests narrow are set back here, to an empty
        // list and 0, before the next test makes its device.
        PlatformTesting::SetSupportedTextureFormats({});
        PlatformTesting::SetMaxTextureSize(0);
        DeviceTest::TearDown();
    }

    HRESULT Create(const Bytes& file, const Request& r, IDirect3DTexture8** texture,
                   D3DXIMAGE_INFO* info = nullptr)
    {
        // Usage 0 and no palette are fixed; `info` may be null when the caller does not want the
        // description.
        return D3DXCreateTextureFromFileInMemoryEx(m_device, file.data(), static_cast<UINT>(file.size()),
                                                   r.width, r.height, r.levels, 0, r.format, r.pool, r.filter,
                                                   r.mipFilter, r.colorKey, info, nullptr, texture);
    }

    // A texture the fixture releases at the end; null (and a failure) when it cannot be made.
    IDirect3DTexture8* Load(const Bytes& file, const Request& r = {}, D3DXIMAGE_INFO* info = nullptr)
    {
        IDirect3DTexture8* texture = nullptr;
        // A failed creation is recorded as a non-fatal failure and null is returned; callers
        // follow with ASSERT_NE to stop there.
        EXPECT_EQ(Create(file, r, &texture, info), D3D_OK);
        if (texture)
            m_textures.push_back(texture);
        return texture;
    }

    static D3DSURFACE_DESC Desc(IDirect3DTexture8* texture, UINT level = 0)
    {
        D3DSURFACE_DESC desc{};
        EXPECT_EQ(texture->GetLevelDesc(level, &desc), D3D_OK);
        return desc;
    }

    // Every texel of an uncompressed level as ARGB, row by row.
    static std::vector<uint32_t> Texels(IDirect3DTexture8* texture, UINT level = 0)
    {
        // The level's size and format come from its description, and each texel is read at y *
        // Pitch + x * TexelBytes, since a row may be longer than its texels.
        const D3DSURFACE_DESC desc = Desc(texture, level);
        D3DLOCKED_RECT locked{};
        std::vector<uint32_t> texels;
        // An empty vector when the lock fails, so the size or equality checks of the caller fail.
        if (texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY) != D3D_OK)
            return texels;
        for (UINT y = 0; y < desc.Height; ++y)
            for (UINT x = 0; x < desc.Width; ++x)
                texels.push_back(TexelArgb(desc.Format, static_cast<const uint8_t*>(locked.pBits) +
                                                            y * locked.Pitch + x * TexelBytes(desc.Format)));
        // Unlocked before returning so the level can be locked again and the texture released to
        // zero in TearDown.
        texture->UnlockRect(level);
        return texels;
    }

    // Copies desc.Size bytes from the start of the lock as one run; tests compare it with the data
    // after a DDS header or with packed 16-bit words.
    static Bytes LevelBytes(IDirect3DTexture8* texture, UINT level)
    {
        const D3DSURFACE_DESC desc = Desc(texture, level);
        D3DLOCKED_RECT locked{};
        if (texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY) != D3D_OK)
            return {};
        const auto* p = static_cast<const uint8_t*>(locked.pBits);
        Bytes bytes(p, p + desc.Size);
        texture->UnlockRect(level);
        return bytes;
    }

    // The texture drawn over (x, y, x + size, y + size) with point sampling: opaque in the first pass, then,
    // when `blended`, alpha-blended over black at (x + 32, y).
    void Show(IDirect3DTexture8* texture, float x, float y, float size, bool blended = false)
    {
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        // Opaque black behind the blended copy makes its colour each channel times alpha, which is
        // what Premultiplied computes.
        Clear(0xFF000000);
        m_device->SetTexture(0, texture);
        // Point mip selection makes one level cover the whole quad, so a drawing at half size
        // shows level 1 unmixed.
        m_device->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_POINT);
        // Texture coordinates 0 to 1 map the whole texture onto the square.
        DrawTexturedRect(x, y, x + size, y + size, 0.f, 0.f, 1.f, 1.f);
        if (blended)
        {
            m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
            m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
            DrawTexturedRect(x + 32, y, x + 32 + size, y + size, 0.f, 0.f, 1.f, 1.f);
            // Blending is turned off again so later draws in the same test are opaque.
            m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        }
        // Unbinding drops the device's reference so the texture's final Release returns 0.
        m_device->SetTexture(0, nullptr);
        ASSERT_EQ(m_device->EndScene(), D3D_OK);
        // The frame is captured here; Pixel and Probe read from this capture.
        ReadFrame();
    }

    // Texel (tx, ty) of a `texels`-wide texture shown by Show at (x, y) with side `size`.
    DWORD Probe(float x, float y, float size, UINT texels, UINT tx, UINT ty) const
    {
        // Returns the pixel at the centre of the texel's cell. With size 16 and 4 texels a cell is
        // 4 pixels, so texel (1, 2) drawn at (0, 0) is read at pixel (6, 10).
        const float cell = size / static_cast<float>(texels);
        return Pixel(static_cast<int>(x + (tx + 0.5f) * cell), static_cast<int>(y + (ty + 0.5f) * cell));
    }

    std::vector<IDirect3DTexture8*> m_textures;
};

// The colour a texel shows when blended by its alpha over black, each channel rounded: 0x80FF8040
// gives 0x804020. The alpha byte of the result is 0.
uint32_t Premultiplied(uint32_t c)
{
    const uint32_t a = c >> 24;
    auto ch = [&](int s) { return (((c >> s) & 0xFF) * a + 127) / 255; };
    return ch(16) << 16 | ch(8) << 8 | ch(0);
}

// Each uncompressed kind: the file's format is reported, the texture takes it (or its nearest), the texels
// hold the file's pixels, and drawing shows their colours and alpha.
TEST_F(TextureFileTest, UncompressedDdsFormatsKeepTheirPixels)
{
    struct Case
    {
        DdsFormat stored;
        D3DFORMAT reported;
        D3DFORMAT texture;
    };
    // L8 and A8 files are reported in their own formats but become R8G8B8 and A8R3G3B2 textures.
    const Case cases[] = {
        {DdsFormat::A8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8},
        {DdsFormat::X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8},
        {DdsFormat::R8G8B8, D3DFMT_R8G8B8, D3DFMT_R8G8B8},
        {DdsFormat::R5G6B5, D3DFMT_R5G6B5, D3DFMT_R5G6B5},
        {DdsFormat::X1R5G5B5, D3DFMT_X1R5G5B5, D3DFMT_X1R5G5B5},
        {DdsFormat::A1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A1R5G5B5},
        {DdsFormat::A4R4G4B4, D3DFMT_A4R4G4B4, D3DFMT_A4R4G4B4},
        {DdsFormat::L8, D3DFMT_L8, D3DFMT_R8G8B8},
        {DdsFormat::A8, D3DFMT_A8, D3DFMT_A8R3G3B2},
    };
    for (const Case& c : cases)
    {
        // Failures are labelled with the stored format's enum value.
        SCOPED_TRACE(static_cast<int>(c.stored));
        D3DXIMAGE_INFO info{};
        IDirect3DTexture8* texture = Load(datakit::WriteDds(c.stored, kPattern), {}, &info);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(info.Width, 4u);
        EXPECT_EQ(info.Height, 4u);
        EXPECT_EQ(info.Depth, 1u);
        EXPECT_EQ(info.MipLevels, 1u);
        EXPECT_EQ(info.Format, c.reported);
        EXPECT_EQ(info.ResourceType, D3DRTYPE_TEXTURE);
        EXPECT_EQ(info.ImageFileFormat, D3DXIFF_DDS);
        EXPECT_EQ(Desc(texture).Format, c.texture);
        EXPECT_EQ(texture->GetLevelCount(), 1u);

        std::vector<uint32_t> expected;
        for (uint32_t argb : kPattern.argb)
        {
            // The pixel as the stored format can hold it, per datakit::DdsRoundTrip; the texture
            // must hold exactly that.
            uint32_t e = datakit::DdsRoundTrip(c.stored, argb);
            if (c.stored == DdsFormat::A8)
                e &= 0xFF000000u; // alpha only: no colour
            expected.push_back(e);
        }
        EXPECT_EQ(Texels(texture), expected);

        // Opaque copy at x 0, blended copy at x 32, each 16 pixels wide, so each texel covers a 4
        // x 4 cell.
        Show(texture, 0.f, 0.f, 16.f, true);
        for (UINT i = 0; i < 16; ++i)
        {
            EXPECT_TRUE(ColorNear(Probe(0.f, 0.f, 16.f, 4, i % 4, i / 4), expected[i], 2)) << "texel " << i;
            // One more step of tolerance than the opaque probe, for the rounding of the blend.
            EXPECT_TRUE(ColorNear(Probe(32.f, 0.f, 16.f, 4, i % 4, i / 4), Premultiplied(expected[i]), 3))
                << "blended texel " << i;
        }
    }
}

// Block-compressed files stay compressed when the device takes their format: the texture holds the file's
// blocks as they are and draws their colours and alpha.
TEST_F(TextureFileTest, BlockCompressedDdsStaysCompressed)
{
    struct Case
    {
        DdsFormat stored;
        D3DFORMAT format;
        DdsPicture picture;
    };
    // Each quadrant is a solid block. DXT1 keeps only on-or-off alpha, so its fourth quadrant is
    // fully transparent; the DXT3 alphas 0x88 and 0x44 are multiples of 0x11, its four-bit steps.
    const Case cases[] = {
        {DdsFormat::DXT1, D3DFMT_DXT1, Quadrants(0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x00000000)},
        {DdsFormat::DXT3, D3DFMT_DXT3, Quadrants(0xFFFF0000, 0x8800FF00, 0x440000FF, 0x00FFFFFF)},
        {DdsFormat::DXT5, D3DFMT_DXT5, Quadrants(0xFFFF0000, 0x8000FF00, 0x330000FF, 0xFFFFFFFF)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.stored));
        const Bytes file = datakit::WriteDds(c.stored, c.picture);
        D3DXIMAGE_INFO info{};
        IDirect3DTexture8* texture = Load(file, {}, &info);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(info.Format, c.format);
        EXPECT_EQ(Desc(texture).Format, c.format);
        // The file has one level, so everything after the header is that level's blocks, and the
        // texture must hold them byte for byte.
        EXPECT_EQ(LevelBytes(texture, 0), Bytes(file.begin() + datakit::kDdsDataOffset, file.end()));

        Show(texture, 0.f, 0.f, 16.f, true);
        for (UINT q = 0; q < 4; ++q)
        {
            // The first texel of quadrant q: q = 3 gives 32 + 4 = 36, texel (4, 4).
            const uint32_t argb = c.picture.argb[(q / 2) * 32 + (q % 2) * 4];
            // A DXT1 texel with zero alpha is expected as 0 in every channel.
            const uint32_t colour = c.stored == DdsFormat::DXT1 && argb >> 24 == 0 ? 0 : argb;
            // Two cells of 8 pixels on each side, one for each quadrant.
            EXPECT_TRUE(ColorNear(Probe(0.f, 0.f, 16.f, 2, q % 2, q / 2), colour, 2)) << "quadrant " << q;
            EXPECT_TRUE(ColorNear(Probe(32.f, 0.f, 16.f, 2, q % 2, q / 2), Premultiplied(colour), 3))
                << "blended quadrant " << q;
        }
    }
}

// Without block formats on the device, or with a format asked for, the blocks are decoded and converted.
TEST_F(TextureFileTest, BlockCompressedDdsIsDecodedWhenTheTextureCannotHoldBlocks)
{
    const DdsPicture picture = Quadrants(0xFFFF0000, 0x8000FF00, 0x330000FF, 0xFFFFFFFF);
    const Bytes file = datakit::WriteDds(DdsFormat::DXT5, picture);

    // Asking for A4R4G4B4 makes the loader decode the blocks and quantise each channel to four
    // bits; texels 0, 4, 32 and 63 are the first texels of the four quadrants (63 is the last of
    // the bottom-right one).
    IDirect3DTexture8* forced = Load(file, {.format = D3DFMT_A4R4G4B4});
    ASSERT_NE(forced, nullptr);
    EXPECT_EQ(Desc(forced).Format, D3DFMT_A4R4G4B4);
    const std::vector<uint32_t> texels = Texels(forced);
    ASSERT_EQ(texels.size(), 64u);
    EXPECT_EQ(texels[0], 0xFFFF0000u);
    EXPECT_EQ(texels[4], 0x8800FF00u);  // 0x80 alpha: nearest four-bit step 8
    EXPECT_EQ(texels[32], 0x330000FFu); // 0x33 is step 3 exactly
    EXPECT_EQ(texels[63], 0xFFFFFFFFu);

    // No block format is offered, so the DXT5 file must be decoded; every texel equalling the
    // source shows these solid blocks decode without loss.
    PlatformTesting::SetSupportedTextureFormats({D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5});
    IDirect3DTexture8* decoded = Load(file);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(Desc(decoded).Format, D3DFMT_A8R8G8B8);
    const std::vector<uint32_t> argb = Texels(decoded);
    ASSERT_EQ(argb.size(), 64u);
    for (UINT i = 0; i < 64; ++i)
        ASSERT_EQ(argb[i], picture.argb[i]) << "texel " << i;
}

// Levels the file holds are used as they are; the ones it lacks are made from the level above.
TEST_F(TextureFileTest, MipLevelsComeFromTheFileThenFromTheMipFilter)
{
    // Level 3 is transparent white, so the A1R5G5B5 alpha bit is checked too; each channel is 0 or
    // 255 and survives the format exactly.
    const uint32_t colours[5] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x00FFFFFF, 0xFFFFFF00};
    std::vector<DdsPicture> levels;
    for (UINT i = 0; i < 5; ++i)
        levels.push_back(datakit::SolidDds(16 >> i, 16 >> i, colours[i]));
    const Bytes chain = datakit::WriteDds(DdsFormat::A1R5G5B5, levels);

    D3DXIMAGE_INFO info{};
    // D3DX_DEFAULT takes every level the file holds.
    IDirect3DTexture8* full = Load(chain, {.levels = D3DX_DEFAULT}, &info);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(info.MipLevels, 5u);
    ASSERT_EQ(full->GetLevelCount(), 5u);
    for (UINT i = 0; i < 5; ++i)
    {
        EXPECT_EQ(Desc(full, i).Format, D3DFMT_A1R5G5B5);
        EXPECT_EQ(Desc(full, i).Width, 16u >> i);
        const std::vector<uint32_t> texels = Texels(full, i);
        EXPECT_TRUE(std::all_of(texels.begin(), texels.end(), [&](uint32_t t) { return t == colours[i]; }))
            << "level " << i;
    }
    // Drawn at half size, the device samples level 1.
    Show(full, 0.f, 0.f, 8.f);
    EXPECT_TRUE(ColorNear(Pixel(4, 4), 0x00FF00, 2));

    // Three levels are asked for and the file has five: the first three are taken as stored, so
    // level 2 is the file's blue.
    IDirect3DTexture8* three = Load(chain, {.levels = 3});
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->GetLevelCount(), 3u);
    EXPECT_EQ(Texels(three, 2)[0], colours[2]);
    // The default Request asks for one level, so only the top of the chain is kept.
    IDirect3DTexture8* one = Load(chain);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->GetLevelCount(), 1u);

    // A one-level 2 x 2 file: the 1 x 1 level is the mip filter's choice.
    const DdsPicture square{2, 2, {0xFFFF0000, 0xFF0000FF, 0xFF00FF00, 0xFFFFFFFF}};
    const Bytes single = datakit::WriteDds(DdsFormat::A8R8G8B8, square);
    struct MipCase
    {
        DWORD filter;
        uint32_t expected;
    };
    // Averaging filters give the mean of red, blue, green and white, 127.5 in each channel, about
    // 0x80. Point and none give white, the texel at (1, 1).
    const MipCase mipCases[] = {
        {D3DX_DEFAULT, 0xFF808080},       {D3DX_FILTER_BOX, 0xFF808080},   {D3DX_FILTER_TRIANGLE, 0xFF808080},
        {D3DX_FILTER_LINEAR, 0xFF808080}, {D3DX_FILTER_POINT, 0xFFFFFFFF}, {D3DX_FILTER_NONE, 0xFFFFFFFF},
    };
    for (const MipCase& c : mipCases)
    {
        // Levels 0 asks for the whole chain: 2 x 2 and 1 x 1.
        IDirect3DTexture8* made = Load(single, {.levels = 0, .mipFilter = c.filter});
        ASSERT_NE(made, nullptr);
        ASSERT_EQ(made->GetLevelCount(), 2u);
        // Level 0 is the file's picture unchanged whatever the mip filter.
        EXPECT_EQ(Texels(made, 0), square.argb);
        EXPECT_TRUE(ColorNear(Texels(made, 1)[0], c.expected, 1)) << "mip filter 0x" << std::hex << c.filter;
    }
}

// A block-compressed file with fewer levels than asked: its blocks first, then levels encoded here that the
// device decodes to the averages.
TEST_F(TextureFileTest, BlockCompressedChainIsCompletedInItsFormat)
{
    const DdsPicture picture = Quadrants(0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF);
    const Bytes file = datakit::WriteDds(DdsFormat::DXT1, picture);
    IDirect3DTexture8* texture = nullptr;
    // The short form takes its defaults for size, levels, format, pool and filters; an 8 x 8 file
    // with one level ends up with a full chain.
    ASSERT_EQ(
        D3DXCreateTextureFromFileInMemory(m_device, file.data(), static_cast<UINT>(file.size()), &texture),
        D3D_OK);
    // Recorded so TearDown releases it.
    m_textures.push_back(texture);
    // Levels 8, 4, 2 and 1 on a side.
    ASSERT_EQ(texture->GetLevelCount(), 4u);
    // The levels added below the file's one stay DXT1.
    EXPECT_EQ(Desc(texture, 3).Format, D3DFMT_DXT1);
    EXPECT_EQ(Desc(texture).Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(LevelBytes(texture, 0), Bytes(file.begin() + datakit::kDdsDataOffset, file.end()));
    // 8 x 8 texels onto one pixel: the 1 x 1 level, the average grey (in five and six bits).
    Show(texture, 40.f, 40.f, 1.f);
    // Tolerance 6 because the grey passes through 5- and 6-bit block endpoints.
    EXPECT_TRUE(ColorNear(Pixel(40, 40), 0x808080, 6));
}

// Pictures through the image decoder: their description, their format, and their pixels on screen.
TEST_F(TextureFileTest, PictureFilesLoad)
{
    struct Case
    {
        Picture kind;
        int channels;
        D3DXIMAGE_FILEFORMAT fileFormat;
        D3DFORMAT reported;
        int tolerance;
    };
    // Four-channel PNG and TGA report A8R8G8B8, three-channel files R8G8B8, a one-channel PNG L8
    // and JPEG X8R8G8B8; JPEG's lossy coding needs tolerance 24.
    const Case cases[] = {
        {Picture::Png, 4, D3DXIFF_PNG, D3DFMT_A8R8G8B8, 2},
        {Picture::Png, 3, D3DXIFF_PNG, D3DFMT_R8G8B8, 2},
        {Picture::Png, 1, D3DXIFF_PNG, D3DFMT_L8, 2},
        {Picture::Bmp, 3, D3DXIFF_BMP, D3DFMT_R8G8B8, 2},
        {Picture::Tga, 4, D3DXIFF_TGA, D3DFMT_A8R8G8B8, 2},
        {Picture::Jpg, 3, D3DXIFF_JPG, D3DFMT_X8R8G8B8, 24},
    };
    const DdsPicture picture = Quadrants(0xFFFF0000, 0x8000FF00, 0xFF0000FF, 0x40FFFFFF);
    for (const Case& c : cases)
    {
        // Label kind * 10 + channels: a four-channel TGA is 24, a grey PNG is 1.
        SCOPED_TRACE(static_cast<int>(c.kind) * 10 + c.channels);
        const Bytes file = WritePicture(c.kind, picture, c.channels);
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(file.data(), static_cast<UINT>(file.size()), &info),
                  D3D_OK);
        EXPECT_EQ(info.ImageFileFormat, c.fileFormat);
        EXPECT_EQ(info.Format, c.reported);
        EXPECT_EQ(info.Width, 8u);
        EXPECT_EQ(info.Height, 8u);
        EXPECT_EQ(info.MipLevels, 1u);
        D3DXIMAGE_INFO created{};
        IDirect3DTexture8* texture = Load(file, {}, &created);
        ASSERT_NE(texture, nullptr);
        // Both descriptions start zeroed, so the bytes compare equal only when creation reports
        // exactly what the image-info call does.
        EXPECT_EQ(std::memcmp(&created, &info, sizeof info), 0);
        Show(texture, 0.f, 0.f, 16.f, true);
        // Only four-channel files keep alpha; the others draw opaque.
        const bool alpha = c.channels == 4;
        for (UINT q = 0; q < 4; ++q)
        {
            uint32_t argb = picture.argb[(q / 2) * 32 + (q % 2) * 4];
            if (c.channels == 1)
                argb = ((argb >> 8) & 0xFF) * 0x010101u;
            if (!alpha)
                argb |= 0xFF000000u;
            EXPECT_TRUE(ColorNear(Probe(0.f, 0.f, 16.f, 2, q % 2, q / 2), argb, c.tolerance))
                << "quadrant " << q;
            EXPECT_TRUE(
                ColorNear(Probe(32.f, 0.f, 16.f, 2, q % 2, q / 2), Premultiplied(argb), c.tolerance + 1))
                << "blended quadrant " << q;
        }
    }
}

// The 16-bit choices of the texture cache: whatever the file holds, the texture has the format asked for,
// with each channel rounded to its bits.
TEST_F(TextureFileTest, ForcedSixteenBitFormatsQuantise)
{
    // Two texels, one with half alpha; the same pixels are written as a DDS and as a PNG so both
    // paths reach the same words.
    const DdsPicture picture{2, 1, {0x80FF8040, 0xFF102030}};
    const Bytes file = datakit::WriteDds(DdsFormat::A8R8G8B8, picture);
    const Bytes png = WritePicture(Picture::Png, picture, 4);
    struct Case
    {
        D3DFORMAT format;
        uint16_t first, second;
    };
    // 0x80FF8040: alpha 128 -> 8/15, red 31, green 128 -> 32/63 (4-bit 8/15), blue 64 -> 8/31 (4-bit 4/15).
    // 0xFF102030: red 16 -> 2/31 (1/15), green 32 -> 8/63 (2/15), blue 48 -> 6/31 (3/15).
    const Case cases[] = {
        {D3DFMT_A4R4G4B4, 0x8F84, 0xF123},
        {D3DFMT_R5G6B5, 0xFC08, 0x1106},
    };
    // Each source file with each forced format.
    for (const Bytes* source : {&file, &png})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.format);
            // A default-pool texture with triangle filters, at the file's own size.
            IDirect3DTexture8* texture = Load(*source, {.format = c.format,
                                                        .pool = D3DPOOL_DEFAULT,
                                                        .filter = D3DX_FILTER_TRIANGLE,
                                                        .mipFilter = D3DX_FILTER_TRIANGLE});
            ASSERT_NE(texture, nullptr);
            EXPECT_EQ(Desc(texture).Format, c.format);
            EXPECT_EQ(Desc(texture).Pool, D3DPOOL_DEFAULT);
            const Bytes bytes = LevelBytes(texture, 0);
            // Two texels of two bytes each.
            ASSERT_EQ(bytes.size(), 4u);
            // Each texel is a little-endian word: 0x8F84 is alpha 8, red 15, green 8, blue 4.
            EXPECT_EQ(bytes[0] | bytes[1] << 8, c.first);
            EXPECT_EQ(bytes[2] | bytes[3] << 8, c.second);
        }
    // Released now: default-pool textures would stop the resets of other tests' devices.
    for (IDirect3DTexture8* texture : m_textures)
        EXPECT_EQ(texture->Release(), 0u);
    // Emptied so TearDown does not release these textures a second time.
    m_textures.clear();
}

// A size other than the file's scales the picture with the filter asked for; "none" keeps the pixels where
// they are and leaves the rest transparent black.
TEST_F(TextureFileTest, ScalingFollowsTheFilter)
{
    // One row of greys 0x00, 0x40, 0x80 and 0xC0.
    const DdsPicture row{4, 1, {0xFF000000, 0xFF404040, 0xFF808080, 0xFFC0C0C0}};
    const Bytes file = datakit::WriteDds(DdsFormat::A8R8G8B8, row);
    struct Case
    {
        DWORD filter;
        UINT width;
        std::vector<uint32_t> greys; // 0x100 + grey: transparent black
    };
    // Averaging to width 2 gives (0x00 + 0x40) / 2 = 0x20 and (0x80 + 0xC0) / 2 = 0xA0; point
    // takes 0x40 and 0xC0; none keeps the first two pixels. At width 8 linear interpolates between
    // neighbours and none leaves the last four texels empty.
    const Case cases[] = {
        {D3DX_FILTER_BOX, 2, {0x20, 0xA0}},
        {D3DX_FILTER_TRIANGLE, 2, {0x20, 0xA0}},
        {D3DX_DEFAULT, 2, {0x20, 0xA0}},
        {D3DX_FILTER_LINEAR, 2, {0x20, 0xA0}},
        {D3DX_FILTER_POINT, 2, {0x40, 0xC0}},
        {D3DX_FILTER_NONE, 2, {0x00, 0x40}},
        {D3DX_FILTER_NONE, 8, {0x00, 0x40, 0x80, 0xC0, 0x100, 0x100, 0x100, 0x100}},
        {D3DX_FILTER_POINT, 8, {0x00, 0x00, 0x40, 0x40, 0x80, 0x80, 0xC0, 0xC0}},
        {D3DX_FILTER_LINEAR, 8, {0x00, 0x10, 0x30, 0x50, 0x70, 0x90, 0xB0, 0xC0}},
        {D3DX_FILTER_BOX | D3DX_FILTER_DITHER, 8, {0x00, 0x10, 0x30, 0x50, 0x70, 0x90, 0xB0, 0xC0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "filter 0x" << std::hex << c.filter << " width " << std::dec << c.width);
        // Only the width changes; the height stays the file's 1.
        IDirect3DTexture8* texture = Load(file, {.width = c.width, .filter = c.filter});
        ASSERT_NE(texture, nullptr);
        const std::vector<uint32_t> texels = Texels(texture);
        ASSERT_EQ(texels.size(), c.width);
        for (UINT x = 0; x < c.width; ++x)
        {
            // 0x100 stands for transparent black; any other value is an opaque grey in all three
            // channels.
            const uint32_t expected = c.greys[x] == 0x100 ? 0u : 0xFF000000u | c.greys[x] * 0x010101u;
            // Colour may be off by one, but alpha must match exactly, so an empty texel cannot
            // pass as opaque black.
            EXPECT_TRUE(ColorNear(texels[x], expected, 1) && (texels[x] >> 24) == (expected >> 24))
                << "texel " << x << " is 0x" << std::hex << texels[x];
        }
    }
}

// A picture larger than the device's textures is scaled down to fit.
TEST_F(TextureFileTest, PictureLargerThanTheDeviceIsScaledDown)
{
    // Textures may be at most 2 x 2, so the 8 x 8 picture shrinks to one texel per solid quadrant.
    PlatformTesting::SetMaxTextureSize(2);
    const DdsPicture picture = Quadrants(0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF);
    D3DXIMAGE_INFO info{};
    IDirect3DTexture8* texture =
        Load(WritePicture(Picture::Png, picture, 4), {.levels = 0, .filter = D3DX_DEFAULT}, &info);
    ASSERT_NE(texture, nullptr);
    // The description still gives the file's size, not the texture's.
    EXPECT_EQ(info.Width, 8u);
    EXPECT_EQ(Desc(texture).Width, 2u);
    // Levels 0 gives the 2 x 2 level and a 1 x 1 level below it.
    EXPECT_EQ(texture->GetLevelCount(), 2u);
    EXPECT_EQ(Texels(texture, 0), (std::vector<uint32_t>{0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}));
    EXPECT_TRUE(ColorNear(Texels(texture, 1)[0], 0x808080, 1));
}

// Pixels equal to the colour key (alpha included) become transparent black; a file without alpha gets a
// texture with alpha to hold them.
TEST_F(TextureFileTest, ColourKeyMakesTransparentBlack)
{
    const DdsPicture picture{4, 1, {0xFFFF00FF, 0xFF00FF00, 0xFFFF00FF, 0xFF0000FF}};
    // The R5G6B5 file has no alpha, yet magenta (31, 0, 31) widens back to exactly 0xFFFF00FF and
    // matches the key.
    IDirect3DTexture8* keyed16 =
        Load(datakit::WriteDds(DdsFormat::R5G6B5, picture), {.colorKey = 0xFFFF00FF});
    ASSERT_NE(keyed16, nullptr);
    // A1R5G5B5 is the texture format here, whose alpha bit can hold the keyed texels.
    EXPECT_EQ(Desc(keyed16).Format, D3DFMT_A1R5G5B5);
    EXPECT_EQ(Texels(keyed16), (std::vector<uint32_t>{0, 0xFF00FF00, 0, 0xFF0000FF}));

    // Each pixel differs from the key by one step, in alpha or in blue, so only the first is an
    // exact match.
    const DdsPicture near{3, 1, {0xFFFF00FF, 0xFEFF00FF, 0xFFFF00FE}};
    IDirect3DTexture8* keyed32 = Load(WritePicture(Picture::Png, near, 4), {.colorKey = 0xFFFF00FF});
    ASSERT_NE(keyed32, nullptr);
    EXPECT_EQ(Texels(keyed32), (std::vector<uint32_t>{0, 0xFEFF00FF, 0xFFFF00FE}));

    // Without a key the same pixels come through unchanged.
    IDirect3DTexture8* unkeyed = Load(WritePicture(Picture::Png, near, 4));
    ASSERT_NE(unkeyed, nullptr);
    EXPECT_EQ(Texels(unkeyed), near.argb);
}

// Managed textures survive a reset; default-pool ones must be released before the device resets.
TEST_F(TextureFileTest, ManagedTexturesSurviveResetDefaultOnesDoNot)
{
    const Bytes file =
        datakit::WriteDds(DdsFormat::DXT1, Quadrants(0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF));
    IDirect3DTexture8* managed = Load(file);
    ASSERT_NE(managed, nullptr);
    IDirect3DTexture8* inDefault = nullptr;
    // Created outside Load, so the fixture does not track it and it is released by hand below.
    ASSERT_EQ(Create(file, {.pool = D3DPOOL_DEFAULT}, &inDefault), D3D_OK);
    D3DPRESENT_PARAMETERS pp = WindowedParameters(m_windows.back(), false);
    // Reset fails while a default-pool texture is alive.
    EXPECT_NE(m_device->Reset(&pp), D3D_OK);
    EXPECT_EQ(inDefault->Release(), 0u);
    // The parameters are built again for the second try rather than reused after the failed call.
    pp = WindowedParameters(m_windows.back(), false);
    ASSERT_EQ(m_device->Reset(&pp), D3D_OK);
    // A reset leaves the device's states at their defaults, so the 2D states are set again before
    // drawing.
    Set2DStates();
    Show(managed, 0.f, 0.f, 16.f);
    // The top-right and bottom-left quadrants still show their colours, so the managed texture's
    // contents came through the reset.
    EXPECT_TRUE(ColorNear(Probe(0.f, 0.f, 16.f, 2, 1, 0), 0x00FF00, 2));
    EXPECT_TRUE(ColorNear(Probe(0.f, 0.f, 16.f, 2, 0, 1), 0x0000FF, 2));
}

// Takes a copy, writes a little-endian 32-bit value at `offset` and returns the copy; at() throws
// rather than writing past the end.
Bytes Patched(Bytes file, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        file.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
    return file;
}

// Damaged, truncated, absurd and unknown files are refused with D3DXERR_INVALIDDATA, never read past.
TEST_F(TextureFileTest, DamagedFilesAreRefused)
{
    using namespace datakit;
    const Bytes good = WriteDds(DdsFormat::A8R8G8B8, SolidDds(4, 4, 0xFF336699));
    const Bytes chain = WriteDds(DdsFormat::DXT1, SolidDds(8, 8, 0xFF336699), 0);
    const Bytes png =
        WritePicture(Picture::Png, Quadrants(0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x40FFFFFF), 4);
    const Bytes bmp = WritePicture(Picture::Bmp, kPattern, 3);
    struct Case
    {
        const char* what;
        Bytes file;
    };
    // A 4 x 4 picture can have three levels (4, 2 and 1), so four is too many, and three is
    // possible but the data holds only the first. In the BMP, 18 and 22 are the width and height
    // of its info header.
    const Case cases[] = {
        {"header only", Bytes(good.begin(), good.begin() + kDdsDataOffset)},
        {"short header", Bytes(good.begin(), good.begin() + 100)},
        {"magic alone", Bytes(good.begin(), good.begin() + 4)},
        {"one byte short", Bytes(good.begin(), good.end() - 1)},
        {"last level short", Bytes(chain.begin(), chain.end() - 1)},
        {"header size", Patched(good, kDdsHeaderSizeOffset, 100)},
        {"pixel format size", Patched(good, kDdsPixelFormatSizeOffset, 0)},
        {"zero width", Patched(good, kDdsWidthOffset, 0)},
        {"zero height", Patched(good, kDdsHeightOffset, 0)},
        {"huge width", Patched(good, kDdsWidthOffset, 0x7FFFFFFF)},
        {"huge height", Patched(good, kDdsHeightOffset, 0xFFFFFFFF)},
        {"huge area", Patched(Patched(chain, kDdsWidthOffset, 16384), kDdsHeightOffset, 16384)},
        {"wider than the data", Patched(good, kDdsWidthOffset, 4096)},
        {"too many levels", Patched(Patched(good, kDdsFlagsOffset, 0x2100F), kDdsMipCountOffset, 4)},
        {"levels beyond the data", Patched(Patched(good, kDdsFlagsOffset, 0x2100F), kDdsMipCountOffset, 3)},
        {"unknown four-character code", Patched(chain, kDdsFourCCOffset, 0x32495441)},
        {"four-character code of nothing", Patched(chain, kDdsFourCCOffset, 0)},
        {"cube map", Patched(good, kDdsCaps2Offset, 0xFE00)},
        {"volume", Patched(good, kDdsCaps2Offset, 0x200000)},
        {"palette", Patched(good, kDdsPixelFlagsOffset, 0x20)},
        {"no pixel kind", Patched(good, kDdsPixelFlagsOffset, 0)},
        {"odd bit count", Patched(good, kDdsBitCountOffset, 12)},
        {"masks beyond the bits", Patched(good, kDdsBitCountOffset, 16)},
        {"truncated PNG", Bytes(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2))},
        {"PNG signature only", Bytes(png.begin(), png.begin() + 8)},
        {"huge BMP", Patched(Patched(bmp, 18, 100000), 22, 100000)},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case holds bytes, so the refusal cannot come from the zero-size check, which gives
        // D3DERR_INVALIDCALL instead.
        ASSERT_FALSE(c.file.empty());
        // A non-null value first, so the check below shows the call writes null on failure.
        IDirect3DTexture8* texture = reinterpret_cast<IDirect3DTexture8*>(1);
        EXPECT_EQ(Create(c.file, {}, &texture), D3DXERR_INVALIDDATA);
        EXPECT_EQ(texture, nullptr);
        D3DXIMAGE_INFO info{};
        // A picture's header may be whole while its pixels are not: only decoding finds that out.
        if (std::string(c.what) != "truncated PNG")
        {
            EXPECT_EQ(
                D3DXGetImageInfoFromFileInMemory(c.file.data(), static_cast<UINT>(c.file.size()), &info),
                D3DXERR_INVALIDDATA);
        }
    }
}

// Arguments the call cannot work with.
TEST_F(TextureFileTest, BadArgumentsAreInvalidCalls)
{
    const Bytes file = datakit::WriteDds(DdsFormat::A8R8G8B8, kPattern);
    const UINT size = static_cast<UINT>(file.size());
    IDirect3DTexture8* texture = nullptr;
    EXPECT_EQ(D3DXCreateTextureFromFileInMemory(nullptr, file.data(), size, &texture), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXCreateTextureFromFileInMemory(m_device, nullptr, size, &texture), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXCreateTextureFromFileInMemory(m_device, file.data(), 0, &texture), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXCreateTextureFromFileInMemory(m_device, file.data(), size, nullptr), D3DERR_INVALIDCALL);
    // 0 and 6 lie outside the filter kinds 1 to 5, and BOX with 0x10000 adds a bit the call
    // refuses; each is tried as filter and as mip filter.
    for (DWORD filter : {DWORD{0}, DWORD{6}, DWORD{D3DX_FILTER_BOX | 0x10000}})
    {
        EXPECT_EQ(Create(file, {.filter = filter}, &texture), D3DERR_INVALIDCALL) << filter;
        EXPECT_EQ(Create(file, {.mipFilter = filter}, &texture), D3DERR_INVALIDCALL) << filter;
    }
    // No call here made a texture, so the pointer is still null.
    EXPECT_EQ(texture, nullptr);
    D3DXIMAGE_INFO info{};
    // Creation accepts a null description, but the image-info call is refused without one.
    EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(file.data(), size, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(nullptr, size, &info), D3DERR_INVALIDCALL);
}

} // namespace
} // namespace d3dtest
