// Texture pages: the page size each device gets, the cell grid and its first-fit search, cell references,
// locking, release and device loss, on a real device.
#include "Orn2DGrp/GTexPage.h"

#include "d3d_support.h"

#include <cstring>
#include <deque>
#include <memory>
#include <set>

// The GL driver behind the device keeps a few blocks it never frees once it is unloaded; the leak check at
// exit cannot tell them from ours, so it stays off for this program (sanitizer builds only read this).
extern "C" const char* __asan_default_options()
{
    return "leak_check_at_exit=0";
}

namespace {

constexpr ErrorCode kErrInvalid = 0xF1FFFFFF;
constexpr ErrorCode kErrNoPage = 0xF1FFFFF7;

// A cell reference that shows its geometry.
class CellRef : public CGCellRef
{
public:
    RECT Piece() const { return m_rcPiece; }
    RECT Cell() const { return m_rcCell; }
    float LeftU() const { return m_fLeftU; }
    float TopV() const { return m_fTopV; }
    float RightU() const { return m_fRightU; }
    float BottomV() const { return m_fBottomV; }
};

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class TexPageTest : public d3dtest::DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        m_device = MakeDevice(64, 48, false);
        ASSERT_NE(m_device, nullptr);
    }

    void TearDown() override
    {
        m_refs.clear();
        ReleaseTexPages();
        PlatformTesting::SetMaxTextureSize(0);
        PlatformTesting::SetSupportedTextureFormats({});
        // The device's own count must come back to 1: the pages let go of every reference they took.
        DeviceTest::TearDown();
    }

    // Pages of the size the device (and the texture limit) allows.
    void Init(UINT maxTextureSize = 0)
    {
        PlatformTesting::SetMaxTextureSize(maxTextureSize);
        ASSERT_EQ(InitTexPages(m_device), 0u);
    }

    CellRef& NewRef()
    {
        m_refs.push_back(std::make_unique<CellRef>());
        return *m_refs.back();
    }

    ULONG DeviceRefs()
    {
        m_device->AddRef();
        return m_device->Release();
    }

    // Fills the cell rectangle with one byte value.
    void Fill(CGCellRef& ref, BYTE value)
    {
        tagCellLock lock{};
        ASSERT_EQ(ref.Lock(&lock), 0u);
        for (int y = 0; y < lock.nCellHeight; ++y)
            std::memset(lock.lpBits + y * lock.nPitch, value, static_cast<size_t>(lock.nCellWidth) * 4);
        ASSERT_EQ(ref.Unlock(), 0u);
    }

    // How many bytes of the cell rectangle differ from `value`.
    int CountOther(CGCellRef& ref, BYTE value)
    {
        tagCellLock lock{};
        EXPECT_EQ(ref.Lock(&lock), 0u);
        int other = 0;
        for (int y = 0; y < lock.nCellHeight; ++y)
            for (int x = 0; x < lock.nCellWidth * 4; ++x)
                other += lock.lpBits[y * lock.nPitch + x] != value;
        EXPECT_EQ(ref.Unlock(), 0u);
        return other;
    }

    std::deque<std::unique_ptr<CellRef>> m_refs;
};

TEST_F(TexPageTest, PageSizeFollowsTheDeviceAndIsChosenAgainAfterRelease)
{
    struct Case
    {
        UINT maxTextureSize; // 0: the backend's
        ErrorCode result;
        LONG width, height;
        int threshold;
    };
    const Case cases[] = {
        {0, 0, 1024, 512, 1024},    {512, 0, 256, 256, 256}, {256, 0, 256, 256, 256},
        {128, 0x51FF0000, 0, 0, 0}, {0, 0, 1024, 512, 1024}, // the size is not kept from the last
                                                             // process-wide set-up
    };
    const ULONG refs = DeviceRefs();
    for (const Case& c : cases)
    {
        PlatformTesting::SetMaxTextureSize(c.maxTextureSize);
        EXPECT_EQ(InitTexPages(m_device), c.result) << "limit " << c.maxTextureSize;
        EXPECT_EQ(GetTexPageSize().cx, c.width) << "limit " << c.maxTextureSize;
        EXPECT_EQ(GetTexPageSize().cy, c.height) << "limit " << c.maxTextureSize;
        EXPECT_EQ(GetWholeImageThreshold(), c.threshold) << "limit " << c.maxTextureSize;
        // Once fixed, the size stays whatever else is asked.
        if (c.result == 0)
        {
            EXPECT_EQ(CheckTexPageSize(m_device, 6, 6), 0u);
            EXPECT_EQ(GetTexPageSize().cx, c.width);
        }
        ReleaseTexPages();
        EXPECT_EQ(GetTexPageSize().cx, 0);
        EXPECT_EQ(GetWholeImageThreshold(), 0);
        EXPECT_EQ(DeviceRefs(), refs) << "limit " << c.maxTextureSize;
    }

    // Sizes below a cell a pixel, or a device that cannot be asked, are refused.
    EXPECT_EQ(CheckTexPageSize(m_device, 5, 9), 0x51280101u);
    EXPECT_EQ(CheckTexPageSize(nullptr, 10, 9), 0x51280101u);
}

// Without a page size (no device) every allocation fails cleanly and no page is left behind.
TEST_F(TexPageTest, WithoutADeviceNothingIsAllocated)
{
    EXPECT_EQ(InitTexPages(nullptr), 0x51FF0000u);
    CellRef& ref = NewRef();
    D3DFORMAT format = D3DFMT_UNKNOWN;
    EXPECT_EQ(ref.Alloc(D3DFMT_A8R8G8B8, 10, 10, &format), kErrInvalid);
    EXPECT_EQ(ref.GetCell(), nullptr);
    EXPECT_EQ(GetTexPageCount(), 0u);
    tagCellLock lock{};
    EXPECT_EQ(ref.Lock(&lock), kErrInvalid);
    EXPECT_EQ(ref.Unlock(), kErrInvalid);
    EXPECT_EQ(ref.SetTexture(), kErrNoPage);
    EXPECT_EQ(ref.Free(), 0u);
}

TEST_F(TexPageTest, CellsAreTakenFirstFitColumnMajor)
{
    struct Step
    {
        int w, h;
        ErrorCode result;
        int page; // index of the page in order of creation
        int column, row, columns, rows;
    };
    struct Scenario
    {
        UINT maxTextureSize;
        std::vector<Step> steps;
    };
    const Scenario scenarios[] = {
        // 1024 x 512 pages: cells of 16 x 8.
        {0,
         {
             {100, 50, 0, 0, 0, 0, 7, 7},    // 102 x 52 rounded up to 112 x 56
             {100, 50, 0, 0, 0, 7, 7, 7},    // below the first, not beside it
             {1024, 10, 0, 0, 0, 14, 64, 2}, // as wide as the page: the margin is clamped
             {10, 5, 0, 0, 0, 16, 1, 1},     // the leftmost column with room wins
             {1025, 10, kErrInvalid, -1, 0, 0, 0, 0},
             {10, 513, kErrInvalid, -1, 0, 0, 0, 0},
             {1024, 512, 0, 1, 0, 0, 64, 64}, // the whole page: a second page
             {0, 0, 0, 0, 0, 17, 1, 1},
         }},
        // 256 x 256 pages: cells of 4 x 4.
        {256,
         {
             {100, 50, 0, 0, 0, 0, 26, 13},   // 102 x 52 rounded up to 104 x 52
             {100, 210, 0, 0, 26, 0, 26, 53}, // no room below the first: beside it
             {254, 100, 0, 1, 0, 0, 64, 26},  // the margin clamped to the page; no room left on the first
             {256, 256, 0, 2, 0, 0, 64, 64},
             {257, 1, kErrInvalid, -1, 0, 0, 0, 0},
         }},
    };
    for (const Scenario& scenario : scenarios)
    {
        Init(scenario.maxTextureSize);
        std::vector<CGTexPage*> pages;
        for (const Step& step : scenario.steps)
        {
            SCOPED_TRACE(::testing::Message()
                         << "limit " << scenario.maxTextureSize << ", " << step.w << " x " << step.h);
            const size_t pagesBefore = GetTexPageCount();
            CellRef& ref = NewRef();
            D3DFORMAT format = D3DFMT_UNKNOWN;
            ASSERT_EQ(ref.Alloc(D3DFMT_A8R8G8B8, step.w, step.h, &format), step.result);
            if (step.result != 0)
            {
                EXPECT_EQ(ref.GetCell(), nullptr);
                EXPECT_EQ(GetTexPageCount(), pagesBefore);
                continue;
            }
            EXPECT_EQ(format, D3DFMT_A8R8G8B8);
            if (step.page == static_cast<int>(pages.size()))
                pages.push_back(ref.GetPage());
            ASSERT_LT(step.page, static_cast<int>(pages.size()));
            EXPECT_EQ(ref.GetPage(), pages[step.page]);
            const tagTexCell* cell = ref.GetCell();
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->byColumn, step.column);
            EXPECT_EQ(cell->byRow, step.row);
            EXPECT_EQ(cell->byColumns, step.columns);
            EXPECT_EQ(cell->byRows, step.rows);
            EXPECT_EQ(static_cast<LONG>(cell->lRef), 1);

            // The reference's copy of the geometry: the piece at the block's top-left, texel centres.
            const SIZE page = GetTexPageSize();
            const LONG cellW = page.cx / 64, cellH = page.cy / 64;
            const LONG x = step.column * cellW, y = step.row * cellH;
            EXPECT_TRUE(SameRect(ref.Piece(), RECT{x, y, x + step.w, y + step.h}));
            EXPECT_TRUE(SameRect(ref.Cell(), RECT{x, y, x + step.columns * cellW, y + step.rows * cellH}));
            EXPECT_TRUE(SameRect(cell->rcCell, ref.Cell()));
            EXPECT_FLOAT_EQ(ref.LeftU(), (x + 0.5f) / page.cx);
            EXPECT_FLOAT_EQ(ref.TopV(), (y + 0.5f) / page.cy);
            EXPECT_FLOAT_EQ(ref.RightU(), (x + step.w + 0.5f) / page.cx);
            EXPECT_FLOAT_EQ(ref.BottomV(), (y + step.h + 0.5f) / page.cy);
        }
        m_refs.clear();
        EXPECT_EQ(GetTexPageCount(), 0u);
        ReleaseTexPages();
    }
}

TEST_F(TexPageTest, FreeingACellClearsItsPixelsAndGridBitsAndTheLastDeletesThePage)
{
    Init();
    CellRef& first = NewRef();
    CellRef& second = NewRef();
    ASSERT_EQ(first.Alloc(D3DFMT_A8R8G8B8, 100, 50, nullptr), 0u);
    ASSERT_EQ(second.Alloc(D3DFMT_A8R8G8B8, 100, 50, nullptr), 0u);
    CGTexPage* page = first.GetPage();
    ASSERT_EQ(second.GetPage(), page);

    // The lock covers exactly the cell rectangle of the page.
    tagCellLock a{}, b{};
    ASSERT_EQ(first.Lock(&a), 0u);
    ASSERT_EQ(first.Unlock(), 0u);
    ASSERT_EQ(second.Lock(&b), 0u);
    ASSERT_EQ(second.Unlock(), 0u);
    EXPECT_EQ(a.nPitch, 1024 * 4);
    EXPECT_EQ(b.lpBits - a.lpBits, 56 * a.nPitch);
    EXPECT_EQ(a.nPieceWidth, 100);
    EXPECT_EQ(a.nPieceHeight, 50);
    EXPECT_EQ(a.nCellWidth, 112);
    EXPECT_EQ(a.nCellHeight, 56);

    Fill(first, 0xAB);
    Fill(second, 0xCD);
    EXPECT_EQ(first.Free(), 0u);
    EXPECT_EQ(first.GetCell(), nullptr);
    EXPECT_EQ(first.GetPage(), page); // the page lives on with the other cell
    EXPECT_EQ(page->GetCellCount(), 1u);

    // The freed block is free again (same place) and transparent black; the neighbour is untouched.
    CellRef& third = NewRef();
    ASSERT_EQ(third.Alloc(D3DFMT_A8R8G8B8, 100, 50, nullptr), 0u);
    EXPECT_EQ(third.GetPage(), page);
    EXPECT_EQ(third.GetCell()->byRow, 0);
    EXPECT_EQ(CountOther(third, 0), 0);
    EXPECT_EQ(CountOther(second, 0xCD), 0);

    EXPECT_EQ(second.Free(), 0u);
    EXPECT_EQ(GetTexPageCount(), 1u);
    EXPECT_EQ(third.Free(), 0u);
    EXPECT_EQ(third.GetPage(), nullptr);
    EXPECT_EQ(GetTexPageCount(), 0u);
    // A reference whose page went with another reference's cell stays harmless.
    EXPECT_EQ(first.SetTexture(), kErrNoPage);
    EXPECT_EQ(first.Free(), 0u);
    EXPECT_EQ(first.GetPage(), nullptr);
}

TEST_F(TexPageTest, SharedCellSurvivesEitherOwner)
{
    Init();
    for (bool originalFirst : {true, false})
    {
        SCOPED_TRACE(originalFirst ? "original closes first" : "copy closes first");
        auto original = std::make_unique<CellRef>();
        ASSERT_EQ(original->Alloc(D3DFMT_A8R8G8B8, 30, 30, nullptr), 0u);
        Fill(*original, 0x5A);
        auto copy = std::make_unique<CellRef>(*original);
        EXPECT_EQ(copy->GetCell(), original->GetCell());
        EXPECT_EQ(static_cast<LONG>(copy->GetCell()->lRef), 2);
        EXPECT_TRUE(SameRect(copy->Cell(), original->Cell()));

        std::unique_ptr<CellRef>& closing = originalFirst ? original : copy;
        std::unique_ptr<CellRef>& staying = originalFirst ? copy : original;
        closing.reset();
        ASSERT_EQ(GetTexPageCount(), 1u);
        EXPECT_EQ(static_cast<LONG>(staying->GetCell()->lRef), 1);
        EXPECT_EQ(CountOther(*staying, 0x5A), 0);
        staying.reset();
        EXPECT_EQ(GetTexPageCount(), 0u);
    }

    // Assignment takes the other's cell and lets go of its own; to itself it changes nothing.
    CellRef& a = NewRef();
    CellRef& b = NewRef();
    ASSERT_EQ(a.Alloc(D3DFMT_A8R8G8B8, 30, 30, nullptr), 0u);
    ASSERT_EQ(b.Alloc(D3DFMT_A8R8G8B8, 30, 30, nullptr), 0u);
    CGTexPage* page = a.GetPage();
    b = a;
    EXPECT_EQ(b.GetCell(), a.GetCell());
    EXPECT_EQ(page->GetCellCount(), 1u);
    EXPECT_EQ(static_cast<LONG>(a.GetCell()->lRef), 2);
    const CGCellRef& self = a;
    a = static_cast<const CellRef&>(self);
    EXPECT_EQ(static_cast<LONG>(a.GetCell()->lRef), 2);
}

TEST_F(TexPageTest, LockIsHeldOnceAndNeedsACell)
{
    Init();
    CellRef& ref = NewRef();
    ASSERT_EQ(ref.Alloc(D3DFMT_A8R8G8B8, 20, 20, nullptr), 0u);
    tagCellLock lock{};
    ASSERT_EQ(ref.Lock(&lock), 0u);
    EXPECT_EQ(ref.Lock(&lock), kErrInvalid);
    EXPECT_EQ(ref.Unlock(), 0u);
    EXPECT_EQ(ref.Unlock(), kErrInvalid);
    EXPECT_EQ(ref.Lock(&lock), 0u);
    EXPECT_EQ(ref.Unlock(), 0u);

    // A cell of another page, or none, is refused by the page.
    CGTexPage* page = ref.GetPage();
    tagTexCell stranger{};
    EXPECT_EQ(page->Lock(&stranger, &lock), kErrInvalid);
    EXPECT_EQ(page->Unlock(&stranger), kErrInvalid);
    EXPECT_EQ(page->AddRef(&stranger), kErrInvalid);
    EXPECT_EQ(page->Release(&stranger), 1);

    // Freeing a locked cell ends its lock, so the page can be locked again.
    CellRef& other = NewRef();
    ASSERT_EQ(other.Alloc(D3DFMT_A8R8G8B8, 20, 20, nullptr), 0u);
    ASSERT_EQ(other.Lock(&lock), 0u);
    EXPECT_EQ(other.Free(), 0u);
    EXPECT_EQ(ref.Lock(&lock), 0u);
    EXPECT_EQ(ref.Unlock(), 0u);
}

TEST_F(TexPageTest, PagesOfDifferentFormatsAreNeverShared)
{
    Init();
    CellRef& argb = NewRef();
    CellRef& argb4 = NewRef();
    CellRef& argbAgain = NewRef();
    D3DFORMAT format = D3DFMT_UNKNOWN;
    ASSERT_EQ(argb.Alloc(D3DFMT_A8R8G8B8, 40, 40, &format), 0u);
    EXPECT_EQ(format, D3DFMT_A8R8G8B8);
    ASSERT_EQ(argb4.Alloc(D3DFMT_A4R4G4B4, 40, 40, &format), 0u);
    EXPECT_EQ(format, D3DFMT_A4R4G4B4);
    ASSERT_EQ(argbAgain.Alloc(D3DFMT_A8R8G8B8, 40, 40, &format), 0u);
    EXPECT_NE(argb4.GetPage(), argb.GetPage());
    EXPECT_EQ(argbAgain.GetPage(), argb.GetPage());
    EXPECT_EQ(argb4.GetCell()->byRow, 0); // a page of its own, from the top
    EXPECT_EQ(argb4.GetPage()->GetFormat(), D3DFMT_A4R4G4B4);
    tagCellLock lock{};
    ASSERT_EQ(argb4.Lock(&lock), 0u);
    EXPECT_EQ(lock.nPitch, 1024 * 2);
    ASSERT_EQ(argb4.Unlock(), 0u);

    // Drawing binds the page's texture.
    ASSERT_EQ(argb4.SetTexture(), 0u);
    IDirect3DBaseTexture8* bound = nullptr;
    ASSERT_EQ(m_device->GetTexture(0, &bound), D3D_OK);
    EXPECT_EQ(bound, argb4.GetPage()->GetTexture());
    if (bound)
        bound->Release();
    m_device->SetTexture(0, nullptr);

    // A format the device refuses gets no cell and leaves no page behind.
    PlatformTesting::SetSupportedTextureFormats({D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4});
    CellRef& refused = NewRef();
    EXPECT_EQ(refused.Alloc(D3DFMT_A1R5G5B5, 40, 40, &format), kErrInvalid);
    EXPECT_EQ(GetTexPageCount(), 2u);
}

TEST_F(TexPageTest, InvalidateAndValidateRecreateTexturesAndKeepCells)
{
    const ULONG refs = DeviceRefs();
    Init();
    CellRef& a = NewRef();
    CellRef& b = NewRef();
    ASSERT_EQ(a.Alloc(D3DFMT_A8R8G8B8, 100, 50, nullptr), 0u);
    ASSERT_EQ(b.Alloc(D3DFMT_A4R4G4B4, 100, 50, nullptr), 0u);
    const tagTexCell* cellA = a.GetCell();
    const RECT rectA = a.Cell();
    tagCellLock lock{};
    ASSERT_EQ(a.Lock(&lock), 0u); // a lock the loss ends

    InvalidateTexPages();
    EXPECT_EQ(DeviceRefs(), refs); // no texture and no page state holds the device
    EXPECT_EQ(a.GetPage()->GetTexture(), nullptr);
    EXPECT_EQ(b.GetPage()->GetTexture(), nullptr);
    EXPECT_EQ(a.Lock(&lock), kErrInvalid);
    EXPECT_EQ(a.Unlock(), kErrInvalid);
    EXPECT_EQ(a.SetTexture(), kErrInvalid);
    EXPECT_EQ(a.GetPage()->ValidateDevice(nullptr), kErrInvalid);
    CellRef& during = NewRef();
    EXPECT_EQ(during.Alloc(D3DFMT_A8R8G8B8, 10, 10, nullptr), kErrInvalid);
    EXPECT_EQ(GetTexPageCount(), 2u);

    ValidateTexPages(m_device);
    EXPECT_NE(a.GetPage()->GetTexture(), nullptr);
    EXPECT_NE(b.GetPage()->GetTexture(), nullptr);
    EXPECT_EQ(a.GetCell(), cellA);
    EXPECT_TRUE(SameRect(a.GetCell()->rcCell, rectA));
    ASSERT_EQ(a.Lock(&lock), 0u);
    EXPECT_EQ(lock.nCellWidth, 112);
    ASSERT_EQ(a.Unlock(), 0u);
    EXPECT_EQ(a.SetTexture(), 0u);
    m_device->SetTexture(0, nullptr);
    // The grid survived: the next block goes below the kept one.
    CellRef& after = NewRef();
    ASSERT_EQ(after.Alloc(D3DFMT_A8R8G8B8, 100, 50, nullptr), 0u);
    EXPECT_EQ(after.GetPage(), a.GetPage());
    EXPECT_EQ(after.GetCell()->byRow, 7);
}

// References that outlive every page (the pages were released under them) are freed without harm.
TEST_F(TexPageTest, ReferencesOutlivingThePagesAreHarmless)
{
    Init();
    auto ref = std::make_unique<CellRef>();
    ASSERT_EQ(ref->Alloc(D3DFMT_A8R8G8B8, 10, 10, nullptr), 0u);
    CellRef copy(*ref);
    ReleaseTexPages();
    tagCellLock lock{};
    EXPECT_EQ(ref->Lock(&lock), kErrInvalid);
    EXPECT_EQ(ref->SetTexture(), kErrNoPage);
    CellRef late(*ref);
    EXPECT_EQ(late.GetCell(), nullptr);
    ref.reset();
    EXPECT_EQ(copy.Free(), 0u);
}

} // namespace
