// What the picture kinds share: the texture format question, pixel sizes, filling page cells with the margins
// that keep an edge's colour under bilinear filtering, and mapping a point back through an object's matrix.
#pragma once

#include "CGTexObj.h"

#include "platform/d3dx8tex.h"

#include <cstring>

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
    out->x = static_cast<LONG>(result.x);
    out->y = static_cast<LONG>(result.y);
    return true;
}

} // namespace g2d
