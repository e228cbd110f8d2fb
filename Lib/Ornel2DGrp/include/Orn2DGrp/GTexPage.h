// Shared texture pages: large managed textures of one pixel format, cut into a 64 x 64 grid of cells. Every
// piece of every 2D object takes a block of whole cells; clones share a cell through its reference count.
#pragma once

#include "Orn2DGrp/Orn2DGrpDef.h"

#include "platform/d3d8.h"

#include <set>

// One block of cells in a page.
struct tagTexCell
{
    RECT rcPiece; // (x, y, x + w, y + h) in page pixels; w, h the piece size asked for
    float fLeftU, fTopV, fRightU, fBottomV;
    RECT rcCell; // the whole block of cells
    volatile LONG lRef;
    BYTE byColumn, byRow, byColumns, byRows;
    LONG lLock; // 0 or 1
};

struct tagCellLock
{
    INT nPitch;
    BYTE* lpBits; // the cell rectangle's top-left pixel
    int nPieceWidth, nPieceHeight;
    int nCellWidth, nCellHeight;
};

class ORN2DGRP_API CGTexPage
{
public:
    // Creates the page texture; on failure the texture and format stay 0 and no allocation chooses the page.
    explicit CGTexPage(D3DFORMAT format);
    ~CGTexPage();
    CGTexPage(const CGTexPage&) = delete;
    CGTexPage& operator=(const CGTexPage&) = delete;

    // First fit, column-major; NULL when nothing fits or the page has no texture.
    tagTexCell* Alloc(int w, int h);
    // Drops one reference; the number of cells left in the page.
    int Release(tagTexCell* cell);
    ErrorCode AddRef(tagTexCell* cell);
    ErrorCode Lock(tagTexCell* cell, tagCellLock* info);
    ErrorCode Unlock(tagTexCell* cell);
    // Re-creates the texture when missing.
    ErrorCode ValidateDevice(IDirect3DDevice8* device);
    // Releases the texture; cells, masks and records stay.
    void InvalidateDevice();

    IDirect3DTexture8* GetTexture() const { return m_lpTexture; }
    D3DFORMAT GetFormat() const { return m_format; }
    bool HasCell(const tagTexCell* cell) const;
    size_t GetCellCount() const { return m_cells.size(); }

private:
    IDirect3DTexture8* m_lpTexture = nullptr;
    D3DFORMAT m_format = D3DFMT_UNKNOWN;
    D3DFORMAT m_createFormat = D3DFMT_UNKNOWN; // kept to re-create the texture after a device loss
    unsigned long long m_columnMask[64] = {};
    int m_nWidth = 0, m_nHeight = 0;
    int m_nCellWidth = 0, m_nCellHeight = 0;
    std::set<tagTexCell*> m_cells;
};

// A reference to one cell: the base of every object piece. Copying adds a reference to the cell.
class ORN2DGRP_API CGCellRef
{
public:
    CGCellRef() = default;
    CGCellRef(const CGCellRef& other);
    CGCellRef& operator=(const CGCellRef& other);
    virtual ~CGCellRef(); // releases the cell

    // Frees the cell held so far, then takes a block in a page of `format` (a new page when none has room).
    // 0xF1FFFFFF when no cell could be had (a piece larger than a page), 0x31FFFFFE when no page could be
    // made.
    ErrorCode Alloc(D3DFORMAT format, int w, int h, D3DFORMAT* formatOut);
    // Releases the cell; deletes an emptied page.
    ErrorCode Free();
    ErrorCode SetTexture();
    ErrorCode Lock(tagCellLock* info);
    ErrorCode Unlock();

    CGTexPage* GetPage() const { return m_lpPage; }
    tagTexCell* GetCell() const { return m_lpCell; }

protected:
    CGTexPage* m_lpPage = nullptr;
    tagTexCell* m_lpCell = nullptr;
    RECT m_rcPiece = {};
    float m_fLeftU = 0, m_fTopV = 0, m_fRightU = 0, m_fBottomV = 0;
    RECT m_rcCell = {};
};

// Process-wide page state, set up with the first textured object and freed with the last.
ORN2DGRP_API ErrorCode InitTexPages(IDirect3DDevice8* device);
ORN2DGRP_API void ReleaseTexPages();
ORN2DGRP_API ErrorCode CheckTexPageSize(IDirect3DDevice8* device, int log2Width, int log2Height);
ORN2DGRP_API void InvalidateTexPages();
ORN2DGRP_API void ValidateTexPages(IDirect3DDevice8* device);
// The page width chosen by InitTexPages (1024 or 256), 0 when no size fits; pictures are loaded whole into
// one cell when it is greater than 256.
ORN2DGRP_API int GetWholeImageThreshold();
// The page size fixed by CheckTexPageSize; (0, 0) before.
ORN2DGRP_API SIZE GetTexPageSize();
// The number of live pages (every one holds at least one cell).
ORN2DGRP_API size_t GetTexPageCount();
