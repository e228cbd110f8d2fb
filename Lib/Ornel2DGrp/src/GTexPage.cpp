/*
 * Packs image pieces into shared textures, called pages. Each page is split into a 64 x 64 grid of
 * cells, and each grid column keeps a 64-bit mask of its taken rows. CGCellRef::Alloc finds the
 * first page of the right format with room, or makes a new page. References count shared use of a
 * cell, and the last Free of a page's last cell deletes the page. The page size must be fixed
 * through InitTexPages or CheckTexPageSize before any piece can be placed. InvalidateTexPages
 * drops every texture and the device reference while the cells stay; ValidateTexPages re-creates
 * the textures.
 */
#include "Orn2DGrp/GTexPage.h"

#include "GInternal.h"

#include "platform/d3dx8tex.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// 64 cells fit the 64 bits of one column mask.
constexpr int kGrid = 64; // cells a page side

constexpr ErrorCode kErrNoMemory = 0x31FFFFFE;
constexpr ErrorCode kErrNoPageSize = 0x51FF0000;
constexpr ErrorCode kErrPageSize = 0x51280101;
constexpr ErrorCode kErrLockRect = 0x51280201;
constexpr ErrorCode kErrSetTexture = 0x51280301;
constexpr ErrorCode kErrCreateTexture = 0x51280401;

// Process-wide page state.
std::set<CGTexPage*>* g_pages = nullptr;
// The device that fixed the page size or was last handed in; pages create their textures on it.
IDirect3DDevice8* g_device = nullptr; // one reference while held
// Once set, CheckTexPageSize accepts any request unchanged until ReleaseTexPages clears it.
bool g_sizeFixed = false;
int g_pageWidth = 0, g_pageHeight = 0;
int g_threshold = 0;

void HoldDevice(IDirect3DDevice8* device)
{
    // The new device is referenced before the old one is released, so passing the held device
    // again never drops its count to zero.
    if (device)
        device->AddRef();
    if (g_device)
        g_device->Release();
    g_device = device;
}

// A page a reference points at may have been deleted since (its last cell freed through another reference,
// or every page released): only pages still in the list are touched.
bool IsLive(const CGTexPage* page)
{
    return page && g_pages && g_pages->count(const_cast<CGTexPage*>(page)) != 0;
}

// Bytes of one row of a cell `width` pixels wide, and the rows of a cell `height` pixels high; compressed
// formats count rows of 4 x 4 blocks.
UINT RowBytes(D3DFORMAT format, LONG width)
{
    // For example, a 10-pixel-wide DXT5 cell has 3 blocks of 16 bytes, which is 48 bytes. Unlisted
    // formats count 1 byte per pixel.
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        return static_cast<UINT>(width) * 4;
    case D3DFMT_R8G8B8:
        return static_cast<UINT>(width) * 3;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8R3G3B2:
        return static_cast<UINT>(width) * 2;
    case D3DFMT_DXT1:
        return static_cast<UINT>((width + 3) / 4) * 8;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        return static_cast<UINT>((width + 3) / 4) * 16;
    default:
        return static_cast<UINT>(width);
    }
}

LONG RowCount(D3DFORMAT format, LONG height)
{
    switch (format)
    {
    case D3DFMT_DXT1:
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        return (height + 3) / 4;
    default:
        return height;
    }
}

// Bits r .. r + rows - 1 of a column mask.
unsigned long long RowBits(int rows, int r)
{
    // Shifting by 64 is undefined, so 64 rows take every bit. For example, rows 3 and r 5 give
    // 0xE0.
    const unsigned long long bits = rows >= kGrid ? ~0ull : (1ull << rows) - 1;
    return bits << r;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Pages

CGTexPage::CGTexPage(D3DFORMAT format) : m_createFormat(format)
{
    // A page made while no device is held, or whose texture fails, has no texture and keeps its
    // default format, so Alloc on it returns null.
    if (ValidateDevice(g_device) == 0)
        m_format = format;
}

CGTexPage::~CGTexPage()
{
    for (tagTexCell* cell : m_cells)
        delete cell;
    m_cells.clear();
    InvalidateDevice();
}

bool CGTexPage::HasCell(const tagTexCell* cell) const
{
    return cell && m_cells.count(const_cast<tagTexCell*>(cell)) != 0;
}

tagTexCell* CGTexPage::Alloc(int w, int h)
{
    // A piece larger than the page would get a clamped block and be written past it.
    if (!m_lpTexture || w < 0 || h < 0 || w > m_nWidth || h > m_nHeight)
        return nullptr;
    // One pixel of margin is reserved on each side, limited to the page size, then rounded up to
    // whole cells. On a 1024 x 512 page (cells of 16 x 8), a 30 x 10 piece needs 32 x 12 pixels,
    // which is 2 columns by 2 rows.
    const int columns = (std::min(w + 2, m_nWidth) + m_nCellWidth - 1) / m_nCellWidth;
    const int rows = (std::min(h + 2, m_nHeight) + m_nCellHeight - 1) / m_nCellHeight;
    const unsigned long long mask = RowBits(rows, 0);
    // First fit: columns from left to right, and for each span, rows from top to bottom.
    for (int c = 0; c + columns <= kGrid; ++c)
    {
        unsigned long long taken = 0;
        for (int i = c; i < c + columns; ++i)
            taken |= m_columnMask[i];
        for (int r = 0; r + rows <= kGrid; ++r)
        {
            if (taken & (mask << r))
                continue;
            auto* cell = new (std::nothrow) tagTexCell{};
            if (!cell)
                return nullptr;
            for (int i = c; i < c + columns; ++i)
                m_columnMask[i] |= mask << r;
            const LONG x = c * m_nCellWidth;
            const LONG y = r * m_nCellHeight;
            const float width = static_cast<float>(m_nWidth);
            const float height = static_cast<float>(m_nHeight);
            cell->rcPiece = {x, y, x + w, y + h};
            // Texture coordinates aim at pixel centres. For example, x = 32 on a 1024-wide page
            // gives U = 32.5 / 1024.
            cell->fLeftU = (static_cast<float>(x) + 0.5f) / width;
            cell->fTopV = (static_cast<float>(y) + 0.5f) / height;
            cell->fRightU = (static_cast<float>(x + w) + 0.5f) / width;
            cell->fBottomV = (static_cast<float>(y + h) + 0.5f) / height;
            // The cell covers the whole reserved block, margin included; the piece is its top-left
            // w x h part.
            cell->rcCell = {x, y, x + columns * m_nCellWidth, y + rows * m_nCellHeight};
            cell->lRef = 1;
            cell->byColumn = static_cast<BYTE>(c);
            cell->byRow = static_cast<BYTE>(r);
            cell->byColumns = static_cast<BYTE>(columns);
            cell->byRows = static_cast<BYTE>(rows);
            cell->lLock = 0;
            m_cells.insert(cell);
            return cell;
        }
    }
    return nullptr;
}

int CGTexPage::Release(tagTexCell* cell)
{
    // Unknown cells, and cells still shared, only report the page's cell count.
    if (!HasCell(cell) || InterlockedDecrement(&cell->lRef) > 0)
        return static_cast<int>(m_cells.size());
    m_cells.erase(cell);
    // The lock that a cell being freed still holds ends here.
    if (cell->lLock && m_lpTexture)
        m_lpTexture->UnlockRect(0);
    // With the last cell gone, masks and pixels are left alone; CGCellRef::Free deletes a page
    // whose count reaches 0.
    if (!m_cells.empty())
    {
        for (int i = cell->byColumn; i < cell->byColumn + cell->byColumns; ++i)
            m_columnMask[i] &= ~RowBits(cell->byRows, cell->byRow);
        // Transparent black, so that filtering at a neighbour's edge never pulls in stale pixels.
        D3DLOCKED_RECT locked{};
        if (m_lpTexture && SUCCEEDED(m_lpTexture->LockRect(0, &locked, &cell->rcCell, 0)))
        {
            const UINT bytes = RowBytes(m_format, cell->rcCell.right - cell->rcCell.left);
            const LONG rows = RowCount(m_format, cell->rcCell.bottom - cell->rcCell.top);
            auto* row = static_cast<BYTE*>(locked.pBits);
            for (LONG y = 0; y < rows; ++y, row += locked.Pitch)
                std::memset(row, 0, bytes);
            m_lpTexture->UnlockRect(0);
        }
    }
    delete cell;
    return static_cast<int>(m_cells.size());
}

ErrorCode CGTexPage::AddRef(tagTexCell* cell)
{
    if (!HasCell(cell))
        return g2d::kErrInvalid;
    InterlockedIncrement(&cell->lRef);
    return 0;
}

ErrorCode CGTexPage::Lock(tagTexCell* cell, tagCellLock* info)
{
    // Each cell holds at most one lock, and a second Lock on it is refused.
    if (!g_device || !m_lpTexture || !HasCell(cell) || cell->lLock || !info)
        return g2d::kErrInvalid;
    D3DLOCKED_RECT locked{};
    if (FAILED(m_lpTexture->LockRect(0, &locked, &cell->rcCell, 0)))
        return kErrLockRect;
    cell->lLock = 1;
    info->nPitch = locked.Pitch;
    info->lpBits = static_cast<BYTE*>(locked.pBits);
    info->nPieceWidth = cell->rcPiece.right - cell->rcPiece.left;
    info->nPieceHeight = cell->rcPiece.bottom - cell->rcPiece.top;
    info->nCellWidth = cell->rcCell.right - cell->rcCell.left;
    info->nCellHeight = cell->rcCell.bottom - cell->rcCell.top;
    return 0;
}

ErrorCode CGTexPage::Unlock(tagTexCell* cell)
{
    // Unlocking a cell that is not locked would end the lock another cell of the page holds.
    if (!g_device || !m_lpTexture || !HasCell(cell) || !cell->lLock)
        return g2d::kErrInvalid;
    cell->lLock = 0;
    m_lpTexture->UnlockRect(0);
    return 0;
}

ErrorCode CGTexPage::ValidateDevice(IDirect3DDevice8* device)
{
    if (!device)
        return g2d::kErrInvalid;
    // An existing texture is kept, so repeated validation is harmless.
    if (m_lpTexture)
        return 0;
    IDirect3DTexture8* texture = nullptr;
    D3DSURFACE_DESC desc{};
    if (g_pageWidth <= 0 || g_pageHeight <= 0 ||
        FAILED(device->CreateTexture(static_cast<UINT>(g_pageWidth), static_cast<UINT>(g_pageHeight), 1, 0,
                                     m_createFormat, D3DPOOL_MANAGED, &texture)) ||
        !texture)
    {
        g2d::Log("a %d x %d page texture of format %u cannot be created", g_pageWidth, g_pageHeight,
                 static_cast<unsigned>(m_createFormat));
        return kErrCreateTexture;
    }
    // desc starts zeroed, so a failed GetLevelDesc gives a 0 x 0 size, which the next check
    // refuses.
    const int width = FAILED(texture->GetLevelDesc(0, &desc)) ? 0 : static_cast<int>(desc.Width);
    const int height = static_cast<int>(desc.Height);
    // The cells already placed must still lie inside the page.
    if (width < kGrid || height < kGrid || (!m_cells.empty() && (width != m_nWidth || height != m_nHeight)))
    {
        g2d::Log("a page texture came out %d x %d", width, height);
        texture->Release();
        return kErrCreateTexture;
    }
    m_lpTexture = texture;
    m_nWidth = width;
    m_nHeight = height;
    // A 1024 x 512 page gives cells of 16 x 8 pixels.
    m_nCellWidth = width / kGrid;
    m_nCellHeight = height / kGrid;
    return 0;
}

void CGTexPage::InvalidateDevice()
{
    if (m_lpTexture)
    {
        m_lpTexture->Release();
        m_lpTexture = nullptr;
    }
    for (tagTexCell* cell : m_cells)
        cell->lLock = 0;
}

// ---------------------------------------------------------------------------------------------------------
// Cell references

CGCellRef::CGCellRef(const CGCellRef& other)
    : m_lpPage(other.m_lpPage), m_lpCell(other.m_lpCell), m_rcPiece(other.m_rcPiece),
      m_fLeftU(other.m_fLeftU), m_fTopV(other.m_fTopV), m_fRightU(other.m_fRightU),
      m_fBottomV(other.m_fBottomV), m_rcCell(other.m_rcCell)
{
    // A copy whose page is gone, or whose AddRef fails, keeps the rectangles but holds no cell.
    if (m_lpCell && (!IsLive(m_lpPage) || m_lpPage->AddRef(m_lpCell) != 0))
        m_lpCell = nullptr;
}

CGCellRef& CGCellRef::operator=(const CGCellRef& other)
{
    if (this == &other)
        return *this;
    // The new reference first: when both share the cell, freeing ours must not delete it.
    const bool held = other.m_lpCell && IsLive(other.m_lpPage) && other.m_lpPage->AddRef(other.m_lpCell) == 0;
    Free();
    m_lpPage = other.m_lpPage;
    m_lpCell = held ? other.m_lpCell : nullptr;
    m_rcPiece = other.m_rcPiece;
    m_fLeftU = other.m_fLeftU;
    m_fTopV = other.m_fTopV;
    m_fRightU = other.m_fRightU;
    m_fBottomV = other.m_fBottomV;
    m_rcCell = other.m_rcCell;
    return *this;
}

CGCellRef::~CGCellRef()
{
    Free();
}

ErrorCode CGCellRef::Alloc(D3DFORMAT format, int w, int h, D3DFORMAT* formatOut)
{
    // Any previous cell is given up first, even when the new allocation fails.
    Free();
    // A piece no page can hold gets no page made for it.
    if (!g_pages || w < 0 || h < 0 || w > g_pageWidth || h > g_pageHeight)
    {
        g2d::Log("a %d x %d piece does not fit a %d x %d page", w, h, g_pageWidth, g_pageHeight);
        return g2d::kErrInvalid;
    }
    CGTexPage* page = nullptr;
    tagTexCell* cell = nullptr;
    // The set is ordered by pointer value; the first page of the same format with room wins.
    for (CGTexPage* candidate : *g_pages)
    {
        if (candidate->GetFormat() != format)
            continue;
        if ((cell = candidate->Alloc(w, h)) != nullptr)
        {
            page = candidate;
            break;
        }
    }
    if (!cell)
    {
        page = new (std::nothrow) CGTexPage(format);
        if (!page)
            return kErrNoMemory;
        cell = page->Alloc(w, h);
        // A page that could not give its first cell (no texture) would only stay empty.
        if (!cell)
        {
            delete page;
            return g2d::kErrInvalid;
        }
        g_pages->insert(page);
    }
    m_lpPage = page;
    m_lpCell = cell;
    if (formatOut)
        *formatOut = page->GetFormat();
    m_rcPiece = cell->rcPiece;
    m_fLeftU = cell->fLeftU;
    m_fTopV = cell->fTopV;
    m_fRightU = cell->fRightU;
    m_fBottomV = cell->fBottomV;
    m_rcCell = cell->rcCell;
    return 0;
}

ErrorCode CGCellRef::Free()
{
    if (!IsLive(m_lpPage))
        m_lpPage = nullptr;
    else if (m_lpCell && m_lpPage->Release(m_lpCell) == 0)
    {
        // Release returned 0, so this reference freed the page's last cell, and the page leaves
        // the list before it is deleted.
        g_pages->erase(m_lpPage);
        delete m_lpPage;
        m_lpPage = nullptr;
    }
    m_lpCell = nullptr;
    return 0;
}

ErrorCode CGCellRef::SetTexture()
{
    if (!IsLive(m_lpPage))
        return g2d::kErrNotReady;
    if (!g_device || !m_lpPage->GetTexture())
        return g2d::kErrInvalid;
    // The page texture is bound to stage 0 of the held device.
    if (FAILED(g_device->SetTexture(0, m_lpPage->GetTexture())))
        return kErrSetTexture;
    return 0;
}

ErrorCode CGCellRef::Lock(tagCellLock* info)
{
    if (!IsLive(m_lpPage) || !m_lpCell)
        return g2d::kErrInvalid;
    return m_lpPage->Lock(m_lpCell, info);
}

ErrorCode CGCellRef::Unlock()
{
    if (!IsLive(m_lpPage) || !m_lpCell)
        return g2d::kErrInvalid;
    return m_lpPage->Unlock(m_lpCell);
}

// ---------------------------------------------------------------------------------------------------------
// Process-wide state

ErrorCode InitTexPages(IDirect3DDevice8* device)
{
    if (!g_pages)
    {
        g_pages = new (std::nothrow) std::set<CGTexPage*>;
        if (!g_pages)
            return kErrNoMemory;
    }
    HoldDevice(device);
    // 1024 x 512 is tried first, then 256 x 256. Once the size is fixed, both calls return 0
    // without checking the device.
    if (CheckTexPageSize(device, 10, 9) == 0 || CheckTexPageSize(device, 8, 8) == 0)
    {
        // The width the size was fixed at, even when it was fixed before this call.
        g_threshold = g_pageWidth;
        return 0;
    }
    g_threshold = 0;
    g2d::Log("the device offers neither 1024 x 512 nor 256 x 256 textures");
    return kErrNoPageSize;
}

void ReleaseTexPages()
{
    if (g_pages)
    {
        for (CGTexPage* page : *g_pages)
            delete page;
        delete g_pages;
        g_pages = nullptr;
    }
    HoldDevice(nullptr);
    // A later first object, perhaps on another device, chooses the size again.
    g_sizeFixed = false;
    g_pageWidth = g_pageHeight = 0;
    g_threshold = 0;
}

ErrorCode CheckTexPageSize(IDirect3DDevice8* device, int log2Width, int log2Height)
{
    if (g_sizeFixed)
        return 0;
    // Below 64 pixels a side the grid would have cells of no size.
    if (log2Width < 6 || log2Height < 6 || log2Width > 16 || log2Height > 16)
        return kErrPageSize;
    // For example, 10 and 9 ask for 1024 x 512.
    const UINT askedWidth = 1u << log2Width;
    const UINT askedHeight = 1u << log2Height;
    UINT width = askedWidth;
    UINT height = askedHeight;
    UINT levels = 1;
    // D3DX may adjust the size; a smaller result is refused, and a larger one becomes the page
    // size.
    if (FAILED(D3DXCheckTextureRequirements(device, &width, &height, &levels, 0, nullptr, D3DPOOL_MANAGED)) ||
        width < askedWidth || height < askedHeight)
        return kErrPageSize;
    g_pageWidth = static_cast<int>(width);
    g_pageHeight = static_cast<int>(height);
    // The device that fixed the size is held, so pages can create textures even before
    // InitTexPages holds one.
    HoldDevice(device);
    g_sizeFixed = true;
    return 0;
}

void InvalidateTexPages()
{
    if (g_pages)
        for (CGTexPage* page : *g_pages)
            page->InvalidateDevice();
    HoldDevice(nullptr);
}

void ValidateTexPages(IDirect3DDevice8* device)
{
    HoldDevice(device);
    if (!g_pages)
        return;
    // A page that fails is logged and skipped, and the remaining pages are still re-created.
    for (CGTexPage* page : *g_pages)
        if (const ErrorCode error = page->ValidateDevice(device))
            g2d::Log("a page texture was not re-created (0x%08X)", static_cast<unsigned>(error));
}

int GetWholeImageThreshold()
{
    return g_threshold;
}

SIZE GetTexPageSize()
{
    return SIZE{g_pageWidth, g_pageHeight};
}

size_t GetTexPageCount()
{
    return g_pages ? g_pages->size() : 0;
}
