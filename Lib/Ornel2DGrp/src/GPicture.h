// What the picture kinds share: the texture format question, pixel sizes, making and filling page cells with
// the margins that keep an edge's colour under bilinear filtering, refilling them after a device reset, the
// hit mode, and mapping a point back through an object's matrix.
#pragma once

#include "GInternal.h"
#include "Orn2DGrp/CGTexObj.h"

#include "OrnBase/ArxIOProc.h"
#include "OrnBase/CMem.h"
#include "formats/GFileFormat.h"

#include "platform/d3dx8tex.h"

#include <cmath>
#include <cstring>
#include <string>

namespace g2d {

// Which edges of a block get a margin: only edges of the whole picture may, or a block would overwrite its
// neighbour in a cell that holds the whole picture.
struct CellMargins
{
    bool right;
    bool bottom;
};

inline int BytesPerPixel(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_R8G8B8:
        return 3;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        return 4;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
        return 2;
    default:
        return 0;
    }
}

// The format the shared device offers for `wanted`; UNKNOWN without a shared device.
inline D3DFORMAT AskTextureFormat(D3DFORMAT wanted)
{
    IDirect3DDevice8* device = CGTexObj::GetSharedDevice();
    if (!device)
        return D3DFMT_UNKNOWN;
    D3DFORMAT format = wanted;
    D3DXCheckTextureRequirements(device, nullptr, nullptr, nullptr, 0, &format, D3DPOOL_MANAGED);
    return format;
}

// Writes a w x h block of `bpp`-byte pixels into a locked cell at (x, y); writeRow(j, destination) writes
// row j. Where a margin is asked for and the cell has room, each row gets one more pixel and one more row
// follows the last: copies of the edge pixels ANDed with `marginMask` (a transparent margin clears alpha, an
// opaque one keeps everything). `outside` is returned when the block does not lie in the cell.
template <class WriteRow>
ErrorCode FillCellBlock(const tagCellLock& lock, int bpp, int x, int y, int w, int h, CellMargins margins,
                        uint32_t marginMask, ErrorCode outside, WriteRow&& writeRow)
{
    if (!lock.lpBits || bpp < 1 || bpp > 4)
        return outside;
    if (w <= 0 || h <= 0)
        return 0;
    margins.right = margins.right && x + w < lock.nCellWidth;
    margins.bottom = margins.bottom && y + h < lock.nCellHeight;
    if (x < 0 || y < 0 || x + w > lock.nCellWidth || y + h > lock.nCellHeight)
        return outside;
    auto copyMasked = [bpp, marginMask](const BYTE* from, BYTE* to) {
        uint32_t p = 0;
        std::memcpy(&p, from, static_cast<size_t>(bpp));
        p &= marginMask;
        std::memcpy(to, &p, static_cast<size_t>(bpp));
    };
    BYTE* row = nullptr;
    for (int j = 0; j < h; ++j)
    {
        row = lock.lpBits + static_cast<ptrdiff_t>(lock.nPitch) * (y + j) + static_cast<ptrdiff_t>(bpp) * x;
        writeRow(j, row);
        if (margins.right)
        {
            BYTE* last = row + static_cast<ptrdiff_t>(bpp) * (w - 1);
            copyMasked(last, last + bpp);
        }
    }
    if (margins.bottom)
    {
        BYTE* below = row + lock.nPitch;
        const int rowPixels = w + (margins.right ? 1 : 0);
        for (int i = 0; i < rowPixels; ++i)
            copyMasked(row + static_cast<ptrdiff_t>(bpp) * i, below + static_cast<ptrdiff_t>(bpp) * i);
    }
    return 0;
}

// A picture's name in log lines; pictures loaded from memory have none.
inline const char* NameOf(const char* name)
{
    return name && *name ? name : "(memory)";
}

inline const char* NameOf(const std::string& name)
{
    return NameOf(name.c_str());
}

inline void SetHitFlags(CGObj& obj, bool clickable, bool exact)
{
    if (clickable)
        obj.Set(GOBJ_STATE_CLICKABLE);
    else
        obj.Reset(GOBJ_STATE_CLICKABLE);
    if (exact)
        obj.Set(GOBJ_STATE_EXACTHIT);
    else
        obj.Reset(GOBJ_STATE_EXACTHIT);
}

// Whether a picture goes into one cell: on large pages, when a page can hold it. A larger picture keeps its
// file's pieces, each in a cell of its own, as on small pages.
inline bool LoadWhole(const gfile::Picture& picture)
{
    const SIZE page = GetTexPageSize();
    return GetWholeImageThreshold() > 256 && picture.width <= page.cx && picture.height <= page.cy;
}

// The error codes of one picture kind.
struct PictureErrors
{
    ErrorCode noFormat;      // no texture format for the pieces
    ErrorCode noFormatWhole; // no texture format for the whole picture
    ErrorCode piece;         // a piece that cannot be placed or filled
};

// Makes the object's cells for a parsed picture, in whole-image mode one cell the picture's size, otherwise
// one a file piece, in the format choose() gives (asked once the cells are counted), and has fill() fill
// them. In piece mode any failure to place or fill a piece is `errors.piece`. The cells are freed on failure.
template <class Choose, class Fill>
ErrorCode MakePictureCells(CGTexObj& obj, const gfile::Picture& picture, bool whole, D3DFORMAT* formatOut,
                           const PictureErrors& errors, Choose&& choose, Fill&& fill)
{
    const UINT count = whole ? 1 : static_cast<UINT>(picture.pieces.size());
    if (const ErrorCode error = obj.SetPieceCount(count))
        return error;
    const D3DFORMAT format = choose();
    if (!format)
    {
        obj.FreePieces();
        return whole ? errors.noFormatWhole : errors.noFormat;
    }
    ErrorCode error = 0;
    if (whole)
        error = obj.SetPiece(0, format, POINT{picture.x, picture.y}, SIZE{picture.width, picture.height},
                             formatOut);
    else
        for (UINT i = 0; i < count && !error; ++i)
        {
            const gfile::Piece& piece = picture.pieces[i];
            if (obj.SetPiece(i, format, POINT{picture.x + piece.x, picture.y + piece.y},
                             SIZE{piece.w, piece.h}, formatOut) != 0)
                error = errors.piece;
        }
    if (!error)
    {
        error = fill();
        if (error && !whole)
            error = errors.piece;
    }
    if (error)
        obj.FreePieces();
    return error;
}

// Whether the object's cells were made for this file's pieces (a file that changed since it was loaded may
// have other ones).
inline bool CellsMatch(const CGTexObj& obj, const gfile::Picture& picture, bool whole)
{
    return whole ? obj.GetPieceCount() == 1 : picture.pieces.size() == obj.GetPieceCount();
}

// Fills the object's cells from a parsed picture: in whole-image mode every file piece at its own place in
// the one cell, with margins only where it ends at the picture's right or bottom edge, so that no piece
// overwrites a neighbour; otherwise piece i fills cell i from its top-left. fillCell(lock, piece, x, y,
// margins) writes one piece; `errPiece` when the cells do not fit the file. The first failure is returned.
template <class FillCell>
ErrorCode FillPictureCells(CGTexObj& obj, const gfile::Picture& picture, bool whole, ErrorCode errPiece,
                           FillCell&& fillCell)
{
    if (!CellsMatch(obj, picture, whole))
        return errPiece;
    for (UINT i = 0; i < picture.pieces.size(); ++i)
    {
        const gfile::Piece& piece = picture.pieces[i];
        const UINT cell = whole ? 0 : i;
        tagCellLock lock{};
        if (const ErrorCode error = obj.LockPiece(cell, &lock))
            return error;
        ErrorCode error = 0;
        if (whole)
            error = fillCell(
                lock, piece, piece.x, piece.y,
                CellMargins{piece.x + piece.w == picture.width, piece.y + piece.h == picture.height});
        else if (piece.w != lock.nPieceWidth || piece.h != lock.nPieceHeight)
            error = errPiece;
        else
            error = fillCell(lock, piece, 0, 0, CellMargins{true, true});
        obj.UnlockPiece(cell);
        if (error)
            return error;
    }
    return 0;
}

// After a device reset: reads the picture's file into `file` again and has fill(data, size) refill the
// cells. A file that cannot be read leaves the cells with what they hold.
template <class Fill>
void RefillFromFile(const std::string& name, CMem& file, Fill&& fill)
{
    if (LoadToCMem(name.c_str(), &file) != 0)
        return;
    if (const ErrorCode error = fill(file.GetPtr(), file.GetSize()))
        Log("%s: cannot be refilled after a device reset (0x%08X)", NameOf(name),
            static_cast<unsigned>(error));
    file.Free();
}

// The point in the picture's own, untransformed coordinates: a matrix other than the identity is undone about
// the depth of the rectangle's centre. False when the matrix flattens the picture (a scale of 0), which
// covers no point.
inline bool ToPicturePoint(const D3DXMATRIX& m, const RECT& rc, const POINT& pt, POINT* out)
{
    *out = pt;
    if (D3DXMatrixIsIdentity(&m))
        return true;
    const float cx = static_cast<float>(rc.left + rc.right) / 2.f;
    const float cy = static_cast<float>(rc.top + rc.bottom) / 2.f;
    D3DXMATRIX inverse;
    if (!D3DXMatrixInverse(&inverse, nullptr, &m))
        return false;
    const D3DXVECTOR3 v(static_cast<float>(pt.x), static_cast<float>(pt.y), cx * m._13 + cy * m._23 + m._43);
    D3DXVECTOR4 result;
    D3DXVec3Transform(&result, &v, &inverse);
    // The inverse of a scale such as 720 / 480 lands a hair short of whole pixels; without the slack such a
    // point would hit the row above the one drawn there. Floor, not truncation, keeps points left of or
    // above the picture's origin outside it.
    constexpr float kSlack = 1.0f / 1024.0f;
    out->x = static_cast<LONG>(std::floor(result.x + kSlack));
    out->y = static_cast<LONG>(std::floor(result.y + kSlack));
    return true;
}

} // namespace g2d
