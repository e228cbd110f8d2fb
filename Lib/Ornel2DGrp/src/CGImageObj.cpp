/*
 * Loads 32-bit and 16-bit (4444, 1555) picture files into texture cells and answers hit tests
 * against their opaque pixels. Load checks the magic, parses the file and builds a
 * one-bit-per-pixel opacity mask. It then has MakePictureCells choose a cell format through
 * ChooseFormat and fill the cells through LoadPieces, which parses the same bytes again and copies
 * each piece with FillCell. The chosen texture formats are cached in file-scope variables shared
 * by every image object until ResetImageFormats clears them. HitTest asks the rectangle test first
 * and, in exact mode, looks the point up in the mask.
 */
#include "Orn2DGrp/CGImageObj.h"

#include "GInternal.h"
#include "GPicture.h"

#include "OrnBase/ArxIOProc.h"
#include "formats/GFileFormat.h"
#include "formats/GLittleEndian.h"

#include "platform/d3dx8tex.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace {

using g2d::NameOf;

constexpr ErrorCode kErrNoData = 0xFFFFFFFF;
constexpr ErrorCode kErrNotImage = 0x41250101;
constexpr ErrorCode kErrNoFormat = 0x51250102;
constexpr ErrorCode kErrPiece = 0x51250103;
constexpr ErrorCode kErrNoFormatWhole = 0x51250201;

// The format each file kind is stored in, chosen once while textured objects exist.
D3DFORMAT s_formatT32 = D3DFMT_UNKNOWN;
D3DFORMAT s_format4444 = D3DFMT_UNKNOWN;
D3DFORMAT s_format1555 = D3DFMT_UNKNOWN;

// Picks the cell format for a file kind, asking the device only while the cached choice is still
// D3DFMT_UNKNOWN. The 32-bit choice is cached only when the device offers A8R8G8B8 or X8R8G8B8. A
// 16-bit kind falls back to that 32-bit choice when its own family is not offered, and FillCell
// then widens its pixels.
D3DFORMAT ChooseFormat(uint32_t magic)
{
    if (!s_formatT32)
    {
        const D3DFORMAT f = g2d::AskTextureFormat(D3DFMT_A8R8G8B8);
        if (f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8)
            s_formatT32 = f;
    }
    switch (magic)
    {
    case gfile::kMagic4444:
        if (!s_format4444)
        {
            const D3DFORMAT f = g2d::AskTextureFormat(D3DFMT_A4R4G4B4);
            // If the 32-bit choice is still unknown too, the fallback caches D3DFMT_UNKNOWN, and
            // the next call asks again.
            s_format4444 = (f == D3DFMT_A4R4G4B4 || f == D3DFMT_X4R4G4B4) ? f : s_formatT32;
        }
        return s_format4444;
    case gfile::kMagic1555:
        if (!s_format1555)
        {
            const D3DFORMAT f = g2d::AskTextureFormat(D3DFMT_A1R5G5B5);
            s_format1555 = (f == D3DFMT_A1R5G5B5 || f == D3DFMT_X1R5G5B5) ? f : s_formatT32;
        }
        return s_format1555;
    default:
        return s_formatT32;
    }
}

// 4-bit channels go to the top of their byte (0xF becomes 0xF0).
uint32_t Widen4444(uint16_t w)
{
    // Example: 0xF00F becomes 0xF00000F0. Alpha 0xF gives 0xF0000000, blue 0xF gives 0xF0, and the
    // other channels stay zero.
    return static_cast<uint32_t>((w >> 12) & 0xF) << 28 | static_cast<uint32_t>((w >> 8) & 0xF) << 20 |
           static_cast<uint32_t>((w >> 4) & 0xF) << 12 | static_cast<uint32_t>(w & 0xF) << 4;
}

// 5-bit channels go to the top of their byte; the alpha bit becomes 0x80.
uint32_t Widen1555(uint16_t w)
{
    // Example: 0x801F becomes 0x800000F8, from the set alpha bit and blue 0x1F shifted up by 3.
    // The low bits of each byte stay zero, so full intensity reads 0xF8, not 0xFF.
    return ((w & 0x8000) ? 0x80000000u : 0u) | static_cast<uint32_t>((w >> 10) & 0x1F) << 19 |
           static_cast<uint32_t>((w >> 5) & 0x1F) << 11 | static_cast<uint32_t>(w & 0x1F) << 3;
}

// Tells whether a file pixel counts for hit testing. A 32-bit pixel counts when its fourth byte
// (alpha) is nonzero, a 4444 word when its top nibble is nonzero, and any other kind when its top
// bit is set; for the magics Load accepts, that other kind is 1555.
bool Opaque(uint32_t magic, const uint8_t* pixel)
{
    switch (magic)
    {
    case gfile::kMagicT32:
        return pixel[3] != 0;
    case gfile::kMagic4444:
        return (gfile::ReadU16(pixel) >> 12) != 0;
    default:
        return (gfile::ReadU16(pixel) & 0x8000) != 0;
    }
}

} // namespace

// Clears the cached choices so the next ChooseFormat asks the device again, and clears the Tbm
// formats along with them.
void g2d::ResetImageFormats()
{
    s_formatT32 = s_format4444 = s_format1555 = D3DFMT_UNKNOWN;
    ResetTbmFormats();
}

namespace {

// Copies one file piece into a locked cell at (x, y), followed by its transparent margins.
ErrorCode FillCell(const tagCellLock& lock, D3DFORMAT cellFormat, uint32_t magic, const gfile::Piece& piece,
                   int x, int y, g2d::CellMargins margins)
{
    // The cell's pixel size decides the copy. Equal sizes copy rows byte for byte, and a 2-byte
    // file into a 4-byte cell widens each pixel. Any other pairing, such as a 32-bit file into a
    // 16-bit cell, is refused with kErrPiece, as is a lock without bits.
    const int bpp = g2d::BytesPerPixel(cellFormat);
    const int fileBpp = magic == gfile::kMagicT32 ? 4 : 2;
    const bool widen = fileBpp == 2 && bpp == 4;
    if (!lock.lpBits || (bpp != fileBpp && !widen))
        return kErrPiece;
    // The margin colour has alpha zero and every colour bit set in the cell's layout. A widened
    // 16-bit file takes the 32-bit value because its cell is 32-bit.
    const uint32_t clear = bpp == 4 ? 0x00FFFFFF : magic == gfile::kMagic4444 ? 0x0FFF : 0x7FFF;
    const int w = piece.w;
    // FillCellBlock calls the lambda once per piece row j with that row's destination. Each source
    // row starts rowBytes after the previous one, so any bytes past w pixels in the file row are
    // not copied.
    return g2d::FillCellBlock(lock, bpp, x, y, w, piece.h, margins, clear, kErrPiece, [&](int j, BYTE* row) {
        const uint8_t* src = piece.rows + static_cast<size_t>(piece.rowBytes) * j;
        if (!widen)
            std::memcpy(row, src, static_cast<size_t>(w) * bpp);
        else
            for (int i = 0; i < w; ++i)
            {
                const uint16_t p = gfile::ReadU16(src + 2 * i);
                const uint32_t wide = magic == gfile::kMagic4444 ? Widen4444(p) : Widen1555(p);
                std::memcpy(row + 4 * i, &wide, 4);
            }
    });
}

} // namespace

// New image objects are clickable with exact hits, so HitTest consults the opacity mask until
// SetHitMode changes this.
CGImageObj::CGImageObj(IDirect3DDevice8* device) : CGPictureObj(device)
{
    Set(GOBJ_STATE_CLICKABLE | GOBJ_STATE_EXACTHIT);
}

CGTexObj* CGImageObj::Clone()
{
    // Returns nullptr instead of throwing when memory runs out.
    return new (std::nothrow) CGImageObj(*this);
}

ErrorCode CGImageObj::SetHitMode(BOOL clickable, BOOL exact)
{
    g2d::SetHitFlags(*this, clickable, exact);
    return 0;
}

DWORD CGImageObj::GetBitDepth()
{
    // The magic is read from the header saved by the last successful Load; any other magic gives
    // 0.
    const uint32_t magic = gfile::ReadU32(m_header);
    if (magic == gfile::kMagicT32)
        return 32;
    return magic == gfile::kMagic4444 || magic == gfile::kMagic1555 ? 16 : 0;
}

ErrorCode CGImageObj::Load(const CMem& data, const char* name)
{
    // Old pieces, the whole-image flag and the kept source are dropped first, so a failed load
    // leaves no earlier pieces in place.
    FreePieces();
    m_bWholeImage = false;
    m_source.Free();
    if (!data.GetPtr() || data.GetSize() == 0)
        return kErrNoData;
    const uint32_t magic = gfile::ReadMagic(data.GetPtr(), data.GetSize());
    if (magic != gfile::kMagicT32 && magic != gfile::kMagic4444 && magic != gfile::kMagic1555)
    {
        g2d::Log("%s: not a picture file", NameOf(name));
        return kErrNotImage;
    }
    gfile::Picture picture;
    std::string why;
    if (!gfile::ParseImage(data.GetPtr(), data.GetSize(), picture, why))
    {
        g2d::Log("%s: damaged picture file (%s)", NameOf(name), why.c_str());
        return kErrNotImage;
    }

    // Opacity mask, one bit a pixel, in 32-bit words.
    const unsigned long long bits = static_cast<unsigned long long>(std::max(picture.width, 0)) *
                                    static_cast<unsigned long long>(std::max(picture.height, 0));
    // Rounds the bit count up to whole 32-bit words. For example, 100 x 3 gives 300 bits, then
    // (300 + 31) / 32 = 10 words, which is 40 bytes. The clamp to zero above keeps negative sizes
    // from wrapping before the check below refuses them.
    const unsigned long long bytes = (bits + 31) / 32 * 4;
    // The byte limit keeps the size within a positive 32-bit int before it is narrowed for Alloc.
    if (picture.width < 0 || picture.height < 0 || bytes > 0x7FFFFFFF)
    {
        g2d::Log("%s: picture size %d x %d refused", NameOf(name), picture.width, picture.height);
        return kErrNotImage;
    }
    m_mask.Free();
    // A zero-area picture gets no mask, and an exact hit test on it then finds nothing.
    if (bytes)
    {
        auto* words = static_cast<uint32_t*>(m_mask.Alloc(static_cast<unsigned int>(bytes)));
        if (!words)
        {
            g2d::Log("%s: no memory for the opacity mask", NameOf(name));
            return kErrNotImage;
        }
        std::memset(words, 0, static_cast<size_t>(bytes));
        const int pixelBytes = magic == gfile::kMagicT32 ? 4 : 2;
        for (const gfile::Piece& piece : picture.pieces)
            for (int j = 0; j < piece.h; ++j)
            {
                const uint8_t* src = piece.rows + static_cast<size_t>(piece.rowBytes) * j;
                for (int i = 0; i < piece.w; ++i)
                    if (Opaque(magic, src + static_cast<size_t>(pixelBytes) * i))
                    {
                        const unsigned long long n =
                            static_cast<unsigned long long>(piece.y + j) * picture.width + (piece.x + i);
                        words[n / 32] |= 1u << (n % 32);
                    }
            }
    }

    // The name is stored before the cells are made because LoadPieces, run from MakePictureCells,
    // logs under m_strName.
    m_strName = name ? name : "";
    std::memcpy(m_header, picture.header, sizeof m_header);
    // In whole-image mode the whole picture is in one cell: each file piece goes to its own place in it.
    const bool whole = g2d::LoadWhole(picture);
    // MakePictureCells gets the format choice and the fill as callbacks and writes the chosen
    // format into m_format. The three error codes passed in are used for no format, no format in
    // whole mode, and a bad piece.
    if (const ErrorCode error = g2d::MakePictureCells(
            *this, picture, whole, &m_format, {kErrNoFormat, kErrNoFormatWhole, kErrPiece},
            [&] { return ChooseFormat(magic); },
            [&] { return LoadPieces(data.GetPtr(), data.GetSize(), whole); }))
        return error;
    // The whole-image flag and the placement are set only after the cells were made; on failure
    // the flag stays false from the start of Load.
    m_bWholeImage = whole;
    Place(picture);
    return 0;
}

// Parses the file bytes afresh instead of reusing Load's picture, so it needs only the bytes.
// Cells are filled by FillCell in m_format, which must already hold the chosen cell format when
// this runs.
ErrorCode CGImageObj::LoadPieces(const void* file, size_t size, bool whole)
{
    gfile::Picture picture;
    std::string why;
    if (!gfile::ParseImage(file, size, picture, why))
    {
        g2d::Log("%s: damaged picture file (%s)", NameOf(m_strName), why.c_str());
        return kErrNotImage;
    }
    return g2d::FillPictureCells(
        *this, picture, whole, kErrPiece,
        [&](const tagCellLock& lock, const gfile::Piece& piece, int x, int y, g2d::CellMargins margins) {
            return FillCell(lock, m_format, picture.magic, piece, x, y, margins);
        });
}

DWORD CGImageObj::HitTest(const POINT& pt)
{
    POINT p;
    // HitRectangle also gives back the point p used for the mask lookup.
    const DWORD hit = HitRectangle(pt, &p);
    if (hit == GOBJ_HIT_NONE || !Is(GOBJ_STATE_EXACTHIT))
        return hit;
    // The bit index counts from the top-left of m_rc, with its width as the row length. An index
    // beyond the mask, or no mask at all, counts as a miss.
    const unsigned long long n = static_cast<unsigned long long>(p.y - m_rc.top) * (m_rc.right - m_rc.left) +
                                 static_cast<unsigned long long>(p.x - m_rc.left);
    const auto* words = static_cast<const uint32_t*>(m_mask.GetPtr());
    if (!words || n / 32 >= m_mask.GetSize() / 4)
        return GOBJ_HIT_NONE;
    return (words[n / 32] >> (n % 32)) & 1 ? hit : GOBJ_HIT_NONE;
}
