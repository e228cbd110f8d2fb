#include "Orn2DGrp/CGTbmObj.h"

#include "GInternal.h"
#include "GPicture.h"

#include "OrnBase/ArxIOProc.h"
#include "OrnBase/CMem.h"
#include "formats/GFileFormat.h"
#include "formats/GLittleEndian.h"

#include <cstring>
#include <new>
#include <string>

namespace {

using g2d::NameOf;

constexpr ErrorCode kErrNotTbm = 0xF1017101;
constexpr ErrorCode kErrNoFormat = 0x51017102;
constexpr ErrorCode kErrPiece = 0x51017103;
constexpr ErrorCode kErrNoFormatWhole = 0x51017201;
constexpr ErrorCode kErrDepth = 0xF1017301;

// The formats of the two depths, chosen while textured objects exist and asked again while none is found.
D3DFORMAT s_format16 = D3DFMT_UNKNOWN;
D3DFORMAT s_format24 = D3DFMT_UNKNOWN;

D3DFORMAT ChooseFormat(uint32_t depth)
{
    using g2d::AskTextureFormat;
    if (depth == 16)
    {
        if (!s_format16 && AskTextureFormat(D3DFMT_R5G6B5) == D3DFMT_R5G6B5)
            s_format16 = D3DFMT_R5G6B5;
        return s_format16;
    }
    if (depth != 24)
        return D3DFMT_A8R8G8B8;
    if (!s_format24)
    {
        const D3DFORMAT f = AskTextureFormat(D3DFMT_R8G8B8);
        if (f == D3DFMT_R8G8B8 || f == D3DFMT_A8R8G8B8)
            s_format24 = f;
        else if (f == D3DFMT_X8R8G8B8)
            s_format24 =
                AskTextureFormat(D3DFMT_A8R8G8B8) == D3DFMT_A8R8G8B8 ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
        else if (AskTextureFormat(D3DFMT_R5G6B5) == D3DFMT_R5G6B5)
            s_format24 = D3DFMT_R5G6B5;
    }
    return s_format24;
}

// One file pixel as 0x00RRGGBB. 16-bit pixels widen with each channel at the top of its byte; green keeps
// the top five of its six bits, as the stored pictures were made to look.
uint32_t ToRgb(uint32_t depth, const uint8_t* p)
{
    if (depth == 24)
        return gfile::ReadU24(p);
    const uint32_t w = gfile::ReadU16(p);
    return ((w >> 11) & 0x1F) << 19 | (((w >> 5) & 0x3E) * 4) << 8 | (w & 0x1F) << 3;
}

// Copies one file piece into a locked cell at (x, y) in the cell's format, followed by opaque margins that
// repeat its edge. Cells of a format no depth converts to are left as they are.
ErrorCode FillCell(const tagCellLock& lock, D3DFORMAT cellFormat, uint32_t depth, const gfile::Piece& piece,
                   int x, int y, g2d::CellMargins margins)
{
    if (cellFormat != D3DFMT_R8G8B8 && cellFormat != D3DFMT_A8R8G8B8 && cellFormat != D3DFMT_X8R8G8B8 &&
        cellFormat != D3DFMT_R5G6B5)
        return 0;
    const int bpp = g2d::BytesPerPixel(cellFormat);
    const int fileBpp = depth == 24 ? 3 : 2;
    const int w = piece.w;
    return g2d::FillCellBlock(
        lock, bpp, x, y, w, piece.h, margins, 0xFFFFFFFF, kErrPiece, [&](int j, BYTE* row) {
            const uint8_t* src = piece.rows + static_cast<size_t>(piece.rowBytes) * j;
            if (bpp == fileBpp)
            {
                std::memcpy(row, src, static_cast<size_t>(w) * bpp);
                return;
            }
            for (int i = 0; i < w; ++i)
            {
                const uint8_t* s = src + static_cast<ptrdiff_t>(fileBpp) * i;
                BYTE* d = row + static_cast<ptrdiff_t>(bpp) * i;
                const uint32_t rgb = ToRgb(depth, s);
                switch (bpp)
                {
                case 2:
                {
                    const uint16_t p = static_cast<uint16_t>(((rgb >> 19) & 0x1F) << 11 |
                                                             ((rgb >> 10) & 0x3F) << 5 | ((rgb >> 3) & 0x1F));
                    std::memcpy(d, &p, 2);
                    break;
                }
                case 3:
                    std::memcpy(d, &rgb, 3);
                    break;
                default:
                {
                    const uint32_t p = 0xFF000000u | rgb;
                    std::memcpy(d, &p, 4);
                    break;
                }
                }
            }
        });
}

} // namespace

void g2d::ResetTbmFormats()
{
    s_format16 = s_format24 = D3DFMT_UNKNOWN;
}

CGTbmObj::CGTbmObj(IDirect3DDevice8* device) : CGPictureObj(device) {}

CGTexObj* CGTbmObj::Clone()
{
    return new (std::nothrow) CGTbmObj(*this);
}

ErrorCode CGTbmObj::SetHitMode(BOOL clickable, BOOL)
{
    g2d::SetHitFlags(*this, clickable, false);
    return 0;
}

DWORD CGTbmObj::GetBitDepth()
{
    return gfile::ReadU32(m_header + 32);
}

ErrorCode CGTbmObj::Load(const CMem& data, const char* name)
{
    FreePieces();
    m_bWholeImage = false;
    m_source.Free();
    m_strName = name ? name : "";
    if (!data.GetPtr() || gfile::ReadMagic(data.GetPtr(), data.GetSize()) != gfile::kMagicTbm)
    {
        g2d::Log("%s: not a TBM file", NameOf(m_strName));
        return kErrNotTbm;
    }
    gfile::Picture picture;
    std::string why;
    if (!gfile::ParseTbm(data.GetPtr(), data.GetSize(), picture, why))
    {
        g2d::Log("%s: damaged TBM file (%s)", NameOf(m_strName), why.c_str());
        return kErrNotTbm;
    }

    // In whole-image mode the whole picture is in one cell: each file piece goes to its own place in it.
    m_bWholeImage = g2d::LoadWhole(picture);
    if (const ErrorCode error = g2d::MakePictureCells(
            *this, picture, m_bWholeImage, &m_format, {kErrNoFormat, kErrNoFormatWhole, kErrPiece},
            [&] { return ChooseFormat(picture.bitDepth); },
            [&] { return FillPieces(data.GetPtr(), data.GetSize()); }))
        return error;
    std::memcpy(m_header, picture.header, sizeof m_header);
    Place(picture);
    return 0;
}

ErrorCode CGTbmObj::FillPieces(const void* file, size_t size)
{
    gfile::Picture picture;
    std::string why;
    if (!gfile::ParseTbm(file, size, picture, why))
    {
        g2d::Log("%s: damaged TBM file (%s)", NameOf(m_strName), why.c_str());
        return kErrNotTbm;
    }
    if (!g2d::CellsMatch(*this, picture, m_bWholeImage))
        return kErrPiece;
    // Checked before any cell is locked: rows of another depth cannot be sized.
    if (picture.bitDepth != 24 && picture.bitDepth != 16)
        return kErrDepth;
    return g2d::FillPictureCells(
        *this, picture, m_bWholeImage, kErrPiece,
        [&](const tagCellLock& lock, const gfile::Piece& piece, int x, int y, g2d::CellMargins margins) {
            return FillCell(lock, m_format, picture.bitDepth, piece, x, y, margins);
        });
}
