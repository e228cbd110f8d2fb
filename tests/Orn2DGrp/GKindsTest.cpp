// Opaque "TBM " pictures and "TAN " animations: formats by device, load errors by page size, edges under
// scaling, frame stepping on the virtual clock, effects, device resets and the vertex counts of the two
// drawing passes.
#include "G2DFixture.h"

#include "datakit/TanWriter.h"
#include "datakit/TbmWriter.h"

#include <algorithm>
#include <functional>

namespace g2dtest {
namespace {

using d3dtest::ColorNear;

constexpr D3DCOLOR kBackground = 0xFF203040;
constexpr ErrorCode kLoadFlag = 0x010D0304;

datakit::Picture At(datakit::Picture p, int x, int y)
{
    p.x = x;
    p.y = y;
    return p;
}

// w x h: colour `left` in the left half and `right` in the right half.
datakit::Picture Halves(int w, int h, uint32_t left, uint32_t right)
{
    datakit::Picture p = datakit::SolidPicture(w, h, right);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w / 2; ++i)
            p.argb[static_cast<size_t>(j) * w + i] = left;
    return p;
}

std::vector<uint8_t> Tbm(uint32_t depth, const datakit::Picture& p)
{
    return datakit::WriteTbm(depth, p);
}

// Pictures of distinct colours and sizes, so that the one shown can be told by its pixels and rectangle.
const uint32_t kFrameColours[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};

std::vector<uint8_t> Anim(std::vector<datakit::TanFrame> frames, uint32_t flags = 0, int x = 0, int y = 0,
                          int pieceSide = 0)
{
    datakit::TanFile tan;
    tan.flags = flags;
    tan.x = x;
    tan.y = y;
    tan.width = 8;
    tan.height = 8;
    tan.sequences = {datakit::TanSequence{0, std::move(frames)}};
    for (int i = 0; i < 3; ++i)
    {
        datakit::Picture p = datakit::SolidPicture(8 + 4 * i, 8 + 2 * i, kFrameColours[i]);
        if (pieceSide)
            p.pieces = datakit::GridPieces(p.width, p.height, pieceSide, pieceSide);
        tan.images.push_back(Image(p));
    }
    return datakit::WriteTan(tan);
}

CGAnimObj* AnimOf(HGOBJ h)
{
    return dynamic_cast<CGAnimObj*>(CGTexObj::FromHandle(h));
}

// ---------------------------------------------------------------------------------------------------------
// TBM pictures

using GTbmTest = G2DTest;

TEST_F(GTbmTest, DepthsTakeTheFormatTheDeviceOffers)
{
    struct Case
    {
        uint32_t depth;
        std::vector<D3DFORMAT> supported; // empty: every format
        D3DFORMAT expected;
        int tolerance;
    };
    const Case cases[] = {
        {24, {}, D3DFMT_R8G8B8, 0},
        {24, {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}, D3DFMT_A8R8G8B8, 0},
        {24, {D3DFMT_X8R8G8B8}, D3DFMT_X8R8G8B8, 0},
        {24, {D3DFMT_R5G6B5}, D3DFMT_R5G6B5, 8},
        {16, {}, D3DFMT_R5G6B5, 8},
        {16, {D3DFMT_R5G6B5, D3DFMT_A8R8G8B8}, D3DFMT_R5G6B5, 8},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << ", format " << c.expected);
        PlatformTesting::SetSupportedTextureFormats(c.supported);
        Start(64, 48, D3DFMT_X8R8G8B8);
        HGOBJ h = Open(Tbm(c.depth, At(Halves(16, 8, 0xFFC08040, 0x004080C0), 4, 4)));
        ASSERT_NE(h, nullptr) << std::hex << m_man->GetLastError();
        EXPECT_EQ(m_man->GetTextureFormat(h), c.expected);
        EXPECT_EQ(m_man->GetType(h), DWORD{GOBJ_TYPE_TBM});
        EXPECT_EQ(Obj(h)->GetBitDepth(), c.depth);
        Frame(kBackground);
        // Opaque whatever the file's alpha says.
        EXPECT_TRUE(ColorNear(Pixel(6, 6), 0xC08040, c.tolerance));
        EXPECT_TRUE(ColorNear(Pixel(17, 10), 0x4080C0, c.tolerance));
        m_man.reset();
        m_device->Release();
        m_device = nullptr;
    }
}

TEST_F(GTbmTest, LoadErrorsFollowThePageSize)
{
    const datakit::Picture small = datakit::SolidPicture(8, 8, 0xFFFFFFFF);
    std::vector<uint8_t> cut = Tbm(24, small);
    cut.resize(cut.size() - 10);
    std::vector<uint8_t> outsideTable = Tbm(24, small);
    outsideTable[28] = 0xFF; // piece count far beyond the file

    struct Case
    {
        const char* what;
        std::vector<D3DFORMAT> supported;
        std::vector<uint8_t> bytes;
        ErrorCode largePages, smallPages;
    };
    const Case cases[] = {
        {"16-bit without R5G6B5", {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}, Tbm(16, small), 0x51017201, 0x51017102},
        {"depth 32", {}, Tbm(32, small), 0xF1017301, 0x51017103},
        // Too large for one cell, it keeps its file's pieces, and this one is wider than a page.
        {"a piece larger than a page",
         {},
         Tbm(24, datakit::SolidPicture(1100, 4, 0xFFFFFFFF)),
         0x51017103,
         0x51017103},
        {"pixels cut short", {}, cut, 0xF1017101, 0xF1017101},
        {"piece table outside the file", {}, outsideTable, 0xF1017101, 0xF1017101},
        {"an image file", {}, Image(small), 0, 0},
    };
    for (UINT maxTexture : {0u, 256u})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.what << (maxTexture ? ", small pages" : ", large pages"));
            PlatformTesting::SetSupportedTextureFormats(c.supported);
            Start(64, 48, D3DFMT_X8R8G8B8, 4096, maxTexture);
            const ErrorCode expected = maxTexture ? c.smallPages : c.largePages;
            if (expected == 0)
            {
                // Not a TBM file at all: the object kind refuses it.
                CGTbmObj tbm(m_device);
                EXPECT_EQ(tbm.Load(ToCMem(c.bytes), "x"), 0xF1017101u);
            }
            else
            {
                EXPECT_EQ(Open(c.bytes), nullptr);
                EXPECT_EQ(m_man->GetLastError(), expected | kLoadFlag);
            }
            EXPECT_EQ(GetTexPageCount(), 0u); // nothing left behind in the pages
            m_man.reset();
            m_device->Release();
            m_device = nullptr;
        }
}

TEST_F(GTbmTest, HitsTheWholeRectangleOrNothing)
{
    Start();
    HGOBJ h = Open(Tbm(24, At(datakit::SolidPicture(10, 10, 0xFFFFFFFF), 10, 10)));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(m_man->PtCanClick({12, 12}), nullptr); // not clickable: it only blocks
    m_man->SetClickMode(h, 1, 0);
    EXPECT_EQ(m_man->PtCanClick({10, 10}), h);
    EXPECT_EQ(m_man->PtCanClick({19, 19}), h);
    EXPECT_EQ(m_man->PtCanClick({20, 19}), nullptr);
    Obj(h)->SetHitMode(TRUE, TRUE);
    EXPECT_EQ(m_man->GetState(h, GOBJ_STATE_EXACTHIT), 0u);

    // Under an image that is clickable: the TBM picture blocks it until it lets clicks through.
    datakit::Picture below = At(datakit::SolidPicture(30, 30, 0xFFFF0000), 0, 0);
    below.flags = datakit::kPicClickable;
    HGOBJ image = Open(Image(below));
    m_man->SetPriority(h, 5);
    m_man->SetClickMode(h, 0, 0);
    EXPECT_EQ(m_man->PtCanClick({12, 12}), nullptr);
    m_man->SetClickMode(h, 0, 1);
    EXPECT_EQ(m_man->PtCanClick({12, 12}), image);
}

// The right piece is written first: a margin after the left one must not cover it. Scaled up, the outer
// edges keep their colour (a margin repeats them) instead of blending with whatever lies next in the page.
TEST_F(GTbmTest, EdgesKeepTheirColourWhenScaled)
{
    for (UINT maxTexture : {0u, 256u})
    {
        SCOPED_TRACE(maxTexture ? "small pages" : "large pages");
        Start(64, 48, D3DFMT_X8R8G8B8, 4096, maxTexture);
        datakit::Picture p = At(Halves(16, 8, 0xFFFF0000, 0xFF00FF00), 4, 4);
        p.pieces = {{8, 0, 8, 8}, {0, 0, 8, 8}};
        HGOBJ h = OpenFile("halves.tbm", Tbm(24, p));
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(Obj(h)->GetPieceCount(), maxTexture ? 2u : 1u);
        Frame(kBackground);
        for (int y = 4; y < 12; ++y)
        {
            EXPECT_TRUE(ColorNear(Pixel(11, y), 0xFF0000, 2)) << y;
            EXPECT_TRUE(ColorNear(Pixel(12, y), 0x00FF00, 2)) << y;
        }

        const D3DXVECTOR3 topLeft(4.f, 4.f, 0.f);
        m_man->SetScale(h, 2.f, 2.f, 0x100, &topLeft, nullptr);
        Frame(kBackground);
        for (int y = 4; y < 20; y += 3)
            EXPECT_TRUE(ColorNear(Pixel(35, y), 0x00FF00, 2)) << "right edge, row " << y;
        for (int x : {6, 30, 35})
            EXPECT_TRUE(ColorNear(Pixel(x, 19), x < 20 ? 0xFF0000 : 0x00FF00, 2))
                << "bottom edge, column " << x;
        m_man.reset();
        m_device->Release();
        m_device = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------------------
// TAN animations, on the virtual clock

class GAnimTest : public G2DTest
{
protected:
    void SetUp() override
    {
        G2DTest::SetUp();
        PlatformTesting::UseVirtualClock(true);
        m_last = GetTickCount();
    }
    void TearDown() override
    {
        PlatformTesting::UseVirtualClock(false);
        G2DTest::TearDown();
    }
};

TEST_F(GAnimTest, FramesFollowTheirDurationsAndCarryTheOvershoot)
{
    Start();
    HGOBJ h = Open(Anim({{0, 100}, {1, 50}}, 0, 4, 4));
    ASSERT_NE(h, nullptr);
    CGAnimObj* anim = AnimOf(h);
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(m_man->GetType(h), DWORD{GOBJ_TYPE_ANIM});
    EXPECT_EQ(m_man->GetState(h, CGAnimObj::STATE_PLAYING), CGAnimObj::STATE_PLAYING);
    EXPECT_EQ(anim->GetImageCount(), 3u);

    Tick(16, 6);
    EXPECT_EQ(anim->GetImageIndex(), 0);
    Tick(16); // 112 ms
    EXPECT_EQ(anim->GetImageIndex(), 1);
    EXPECT_EQ(anim->GetRemainingMs(), 38);
    RECT rc{};
    m_man->GetRect(h, &rc);
    EXPECT_EQ(rc.right - rc.left, 12); // the rectangle takes the shown picture's size
    EXPECT_EQ(rc.bottom - rc.top, 10);
    Frame(kBackground);
    EXPECT_TRUE(ColorNear(Pixel(14, 12), 0x00FF00, 2));
    Tick(16, 2);
    EXPECT_EQ(anim->GetImageIndex(), 1);
    Tick(16);
    EXPECT_EQ(anim->GetImageIndex(), 0);

    // One frame change an update, however long; the overshoot comes off the next frame, down to 0.
    Tick(500);
    EXPECT_EQ(anim->GetImageIndex(), 1);
    EXPECT_EQ(anim->GetRemainingMs(), 0);
    Tick(16);
    EXPECT_EQ(anim->GetImageIndex(), 0);
    EXPECT_EQ(anim->GetRemainingMs(), 84);

    // Later frames are drawn where the animation was moved to; Stop freezes the picture.
    m_man->Move(h, 30, 20, 0);
    Frame(kBackground);
    EXPECT_TRUE(ColorNear(Pixel(32, 22), 0xFF0000, 2));
    EXPECT_TRUE(ColorNear(Pixel(6, 6), kBackground, 2));
    Tick(100);
    EXPECT_EQ(anim->GetImageIndex(), 1);
    Frame(kBackground);
    EXPECT_TRUE(ColorNear(Pixel(40, 28), 0x00FF00, 2));
    m_man->Stop(h);
    EXPECT_EQ(m_man->GetState(h, CGAnimObj::STATE_PLAYING), 0u);
    Tick(100, 3);
    EXPECT_EQ(anim->GetImageIndex(), 1);
}

TEST_F(GAnimTest, PlayOnceEndsOnItsLastPictureAndPlayRestarts)
{
    Start();
    HGOBJ h = Open(Anim({{0, 50}, {1, 50}, {2, 50}}, datakit::kTanPlayOnce));
    ASSERT_NE(h, nullptr);
    CGAnimObj* anim = AnimOf(h);
    Tick(16, 9); // 144 ms: the last frame shows
    EXPECT_EQ(anim->GetImageIndex(), 2);
    EXPECT_EQ(m_man->GetState(h, CGAnimObj::STATE_ENDED), 0u);
    Tick(16);
    EXPECT_EQ(m_man->GetState(h, CGAnimObj::STATE_ENDED | CGAnimObj::STATE_PLAYING), CGAnimObj::STATE_ENDED);
    Tick(16, 10);
    EXPECT_EQ(anim->GetImageIndex(), 2);

    // Play restarts the sequence but keeps the picture until the next frame change, which shows frame 1.
    EXPECT_EQ(m_man->Play(h), 0u);
    EXPECT_EQ(m_man->GetState(h, CGAnimObj::STATE_ENDED | CGAnimObj::STATE_PLAYING),
              CGAnimObj::STATE_PLAYING);
    EXPECT_EQ(anim->GetFrameIndex(), 0u);
    Tick(16, 3);
    EXPECT_EQ(anim->GetImageIndex(), 2);
    Tick(16);
    EXPECT_EQ(anim->GetImageIndex(), 1);

    // Play and Stop belong to animations.
    HGOBJ image = Open(Image(datakit::SolidPicture(4, 4, 0xFFFFFFFF)));
    EXPECT_EQ(m_man->Play(image), 0xF1FFFFFFu);
    EXPECT_EQ(m_man->Play(reinterpret_cast<HGOBJ>(0x1234)), 0xF1FFFFFFu);
    m_man->Stop(image);
}

TEST_F(GAnimTest, AFadeFadesWhicheverPictureIsShownAndNotifiesOnce)
{
    Start();
    HGOBJ h = Open(Anim({{0, 30}, {1, 1000}}, 0, 4, 4));
    ASSERT_NE(h, nullptr);
    DrainNotifications();
    ASSERT_EQ(m_man->SetEffect(h, GOBJ_EFFECT_FADEOUT, 170, 0, 0), 0u);
    Tick(17, 5); // half way, and past the frame change
    EXPECT_EQ(AnimOf(h)->GetImageIndex(), 1);
    Frame(0xFF000000);
    const int green = d3dtest::Green(Pixel(10, 8));
    EXPECT_GT(green, 0x60);
    EXPECT_LT(green, 0xA0);
    Tick(17, 5);
    EXPECT_FALSE(m_man->IsShow(h));
    Frame(0xFF000000);
    EXPECT_TRUE(ColorNear(Pixel(10, 8), 0x000000, 2));
    EXPECT_EQ(DrainNotifications(), std::vector<HGOBJ>{h});

    // A fade in brings the picture back although it was hidden.
    m_man->SetEffect(h, GOBJ_EFFECT_FADEIN, 34, 0, 0);
    Tick(17, 3);
    Frame(0xFF000000);
    EXPECT_TRUE(ColorNear(Pixel(10, 8), 0x00FF00, 2));
}

// Pictures cut into pieces on small pages write and draw as many vertices as they have pieces, so the objects
// after them still find theirs, also when the next picture has another number of pieces.
TEST_F(GAnimTest, PiecedPicturesKeepBothDrawingPassesInStep)
{
    Start(64, 48, D3DFMT_UNKNOWN, 4096, 256);
    HGOBJ h = Open(Anim({{0, 50}, {2, 50}}, 0, 0, 0, 4));
    ASSERT_NE(h, nullptr);
    datakit::Picture after = At(datakit::SolidPicture(8, 8, 0xFFFFFF00), 40, 30);
    after.priority = 1;
    ASSERT_NE(Open(Image(after)), nullptr);
    for (int image : {0, 2})
    {
        SCOPED_TRACE(image);
        EXPECT_EQ(AnimOf(h)->GetImageIndex(), image);
        const DWORD colour = image == 0 ? 0xFF0000 : 0x0000FF;
        EXPECT_EQ(Obj(h)->GetFrameVertexCount(), image == 0 ? 6u * 4 : 6u * 12);
        Frame(kBackground);
        EXPECT_TRUE(ColorNear(Pixel(2, 2), colour, 2));
        // The corner pixel meets the transparent margin of its cell.
        EXPECT_TRUE(ColorNear(image == 0 ? Pixel(7, 7) : Pixel(15, 11), colour, 4));
        EXPECT_TRUE(ColorNear(Pixel(44, 34), 0xFFFF00, 2));
        Tick(60);
    }
}

TEST_F(GAnimTest, BadFilesAreRefused)
{
    Start();
    std::vector<uint8_t> badIndex = Anim({{0, 50}});
    badIndex[40 + 4 * 4 + 8] = 7; // the frame's picture index, beyond the three pictures
    std::vector<uint8_t> outside = Anim({{0, 50}});
    outside[40] = 0xF0; // the sequence offset far outside
    std::vector<uint8_t> shortFile = Anim({{0, 50}});
    shortFile.resize(30);
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"picture index beyond the pictures", badIndex},
        {"sequence outside the sequence block", outside},
        {"shorter than its header", shortFile},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Open(c.bytes), nullptr) << c.what;
        EXPECT_EQ(m_man->GetLastError(), 0xF1260101u | kLoadFlag) << c.what;
    }
    CGAnimObj loose(m_device);
    EXPECT_EQ(loose.Load(ToCMem(Image(datakit::SolidPicture(4, 4, 0))), "x"), 0xF1260101u);
    EXPECT_EQ(loose.Play(), 0xF1260201u);

    // A damaged embedded picture draws nothing; the others still play.
    datakit::TanFile tan;
    tan.width = tan.height = 8;
    tan.sequences = {datakit::TanSequence{0, {{0, 20}, {1, 20}}}};
    tan.images = {{'T', '3', '2', ' ', 1, 2, 3}, Image(datakit::SolidPicture(8, 8, 0xFF00FF00))};
    HGOBJ h = Open(datakit::WriteTan(tan));
    ASSERT_NE(h, nullptr);
    Frame(kBackground);
    EXPECT_TRUE(ColorNear(Pixel(3, 3), kBackground, 2));
    Tick(30);
    Frame(kBackground);
    EXPECT_TRUE(ColorNear(Pixel(3, 3), 0x00FF00, 2));
}

TEST_F(GAnimTest, ACopyPlaysOnItsOwn)
{
    Start();
    HGOBJ source = Open(Anim({{0, 50}, {1, 50}}));
    Tick(60);
    HGOBJ copy = m_man->CopyGObj(source, TRUE);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(AnimOf(copy)->GetImageIndex(), 1);
    m_man->Move(copy, 30, 20, 0);
    m_man->Stop(copy);
    m_man->CloseGObj(source);
    Tick(60);
    Frame(kBackground);
    EXPECT_TRUE(ColorNear(Pixel(34, 24), 0x00FF00, 2));
}

// A frame of another size moves the animation's bottom edge, part of the list order, past its neighbours:
// the list must still find it, or a move or a close would miss it and a closed animation would go on drawing
// and announcing its effect.
TEST_F(GAnimTest, AFrameOfAnotherSizeKeepsItsPlaceInTheList)
{
    const datakit::Picture small = datakit::SolidPicture(8, 8, 0xFFFF0000);
    const datakit::Picture large = datakit::SolidPicture(16, 12, 0xFF00FF00);
    struct Case
    {
        const char* what;
        const datakit::Picture& first;
        const datakit::Picture& second;
    };
    const Case cases[] = {{"growing", small, large}, {"shrinking", large, small}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Start();
        m_last = GetTickCount();
        datakit::TanFile tan;
        tan.x = tan.y = 4;
        tan.width = c.first.width;
        tan.height = c.first.height;
        tan.sequences = {datakit::TanSequence{0, {{0, 100}, {1, 100}}}};
        tan.images = {Image(c.first), Image(c.second)};
        HGOBJ anim = Open(datakit::WriteTan(tan));
        ASSERT_NE(anim, nullptr);
        // Bottom edges 13 to 15, between the animation's 12 and 16.
        std::vector<HGOBJ> neighbours;
        for (int i = 0; i < 5; ++i)
        {
            neighbours.push_back(
                Open(Image(At(datakit::SolidPicture(2, 9 + i / 2, 0xFFFFFFFF), 40 + 3 * i, 4))));
            ASSERT_NE(neighbours.back(), nullptr);
        }
        const bool growing = c.first.height < c.second.height;
        std::vector<HGOBJ> order = ListOrder(*m_man);
        EXPECT_EQ(growing ? order.front() : order.back(), anim);

        Tick(16, 7);
        ASSERT_EQ(AnimOf(anim)->GetImageIndex(), 1);
        RECT rc{};
        m_man->GetRect(anim, &rc);
        EXPECT_EQ(rc.bottom, 4 + c.second.height);
        order = ListOrder(*m_man);
        EXPECT_EQ(growing ? order.back() : order.front(), anim);

        EXPECT_TRUE(m_man->Move(anim, 20, 24, 0));
        EXPECT_TRUE(m_man->SetPriority(anim, 0));
        Frame(kBackground);
        const DWORD shown = c.second.argb.front() & 0xFFFFFF;
        EXPECT_TRUE(ColorNear(Pixel(21, 25), shown, 2));
        EXPECT_TRUE(ColorNear(Pixel(5, 5), kBackground, 2));

        ASSERT_EQ(m_man->SetEffect(anim, GOBJ_EFFECT_FADEOUT, 100, 0, 0), 0u);
        DrainNotifications();
        m_man->CloseGObj(anim);
        EXPECT_EQ(CGTexObj::FromHandle(anim), nullptr);
        order = ListOrder(*m_man);
        std::sort(order.begin(), order.end());
        std::sort(neighbours.begin(), neighbours.end());
        EXPECT_EQ(order, neighbours);
        Tick(16, 20);
        EXPECT_TRUE(DrainNotifications().empty());
        Frame(kBackground);
        EXPECT_TRUE(ColorNear(Pixel(21, 25), kBackground, 2));
        EXPECT_TRUE(ColorNear(Pixel(40, 5), 0xFFFFFF, 2));
        m_man.reset();
        m_device->Release();
        m_device = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Device resets

// TBM pictures refill from their file; animations from the data they hold, since their pictures have no file
// of their own (this one was opened from memory).
TEST_F(GAnimTest, PicturesComeBackAfterADeviceReset)
{
    for (UINT maxTexture : {0u, 256u})
    {
        SCOPED_TRACE(maxTexture ? "small pages" : "large pages");
        Start(64, 48, D3DFMT_X8R8G8B8, 4096, maxTexture);
        datakit::Picture tbm = At(Halves(20, 12, 0xFFC08040, 0xFF40C080), 2, 2);
        tbm.pieces = datakit::GridPieces(20, 12, 8, 8);
        ASSERT_NE(OpenFile("scene.tbm", Tbm(24, tbm)), nullptr);
        HGOBJ anim = Open(Anim({{0, 50}, {1, 50}}, 0, 30, 20, 4));
        ASSERT_NE(anim, nullptr);
        Tick(60);
        Frame(kBackground);
        EXPECT_TRUE(ColorNear(Pixel(34, 24), 0x00FF00, 2));
        ExpectSameFrameAfterReset(true, kBackground);
        if (HasFatalFailure())
            return;
        // Pictures not shown at the reset come back too.
        Tick(60);
        Frame(kBackground);
        EXPECT_TRUE(ColorNear(Pixel(34, 24), 0xFF0000, 2));
        m_man.reset();
        m_device->Release();
        m_device = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------------------
// The Direct3D cursor

class GCursorTest : public G2DTest
{
protected:
    void TearDown() override
    {
        m_cursor.reset();
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        CGMan::SetTransform(identity);
        G2DTest::TearDown();
    }

    void StartCursor(UINT maxTexture = 0)
    {
        Start(64, 48, D3DFMT_X8R8G8B8, 4096, maxTexture);
        m_cursor = std::make_unique<CD3DCursor>();
    }

    ErrorCode Set(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        return CD3DCursor::SetCursor(m_hwnd, m_device, m_dir.Write(name, bytes).c_str());
    }

    // The scene, then the cursor over it; the draw calls of the cursor.
    size_t CursorFrame()
    {
        EXPECT_EQ(m_device->BeginScene(), D3D_OK);
        Clear(kBackground);
        m_man->Render();
        const size_t before = PlatformTesting::DrawPrimitiveCount(m_device);
        EXPECT_EQ(CD3DCursor::Render(), 0u);
        const size_t draws = PlatformTesting::DrawPrimitiveCount(m_device) - before;
        EXPECT_EQ(m_device->EndScene(), D3D_OK);
        ReadFrame();
        return draws;
    }

    static CGAnimObj* CursorAnim() { return dynamic_cast<CGAnimObj*>(CD3DCursor::ms_lpCursor); }

    std::unique_ptr<CD3DCursor> m_cursor;
};

TEST_F(GCursorTest, DrawnAtTheMouseUnscaledAndOnlyInsideTheWindow)
{
    StartCursor();
    ASSERT_NE(Open(Image(datakit::SolidPicture(8, 8, 0xFFFF0000))), nullptr);
    D3DXMATRIX twice;
    D3DXMatrixScaling(&twice, 2.f, 2.f, 1.f);
    CGMan::SetTransform(twice);
    ASSERT_EQ(Set("arrow.t32", Image(datakit::SolidPicture(6, 6, 0xFF00FF00))), 0u);
    EXPECT_EQ(CD3DCursor::ms_dwState,
              CD3DCursor::STATE_SET | CD3DCursor::STATE_SHOWN | CD3DCursor::STATE_D3D);
    CGMan::SetTransform(twice); // set again after the cursor exists: still not scaled

    CD3DCursor::SetCursorPos({20, 20});
    EXPECT_TRUE(CD3DCursor::ms_dwState & CD3DCursor::STATE_INSIDE);
    CD3DCursor::Update(0.016f);
    EXPECT_EQ(CursorFrame(), 1u);
    EXPECT_TRUE(ColorNear(Pixel(20, 20), 0x00FF00, 2)); // the top-left pixel is the hot spot
    EXPECT_TRUE(ColorNear(Pixel(25, 25), 0x00FF00, 4)); // beside the transparent margin
    EXPECT_TRUE(ColorNear(Pixel(27, 27), kBackground, 2));
    EXPECT_TRUE(ColorNear(Pixel(14, 14), 0xFF0000, 2)); // the scene is scaled

    CD3DCursor::SetCursorPos({70, 20});
    EXPECT_FALSE(CD3DCursor::ms_dwState & CD3DCursor::STATE_INSIDE);
    CD3DCursor::Update(0.016f);
    EXPECT_EQ(CursorFrame(), 0u);
    EXPECT_TRUE(ColorNear(Pixel(22, 22), kBackground, 2));

    CD3DCursor::SetCursorPos({30, 30});
    CD3DCursor::Show(FALSE);
    CD3DCursor::Update(0.016f);
    EXPECT_EQ(CursorFrame(), 0u);
    CD3DCursor::Show(TRUE);
    EXPECT_EQ(CursorFrame(), 1u);
    EXPECT_TRUE(ColorNear(Pixel(32, 32), 0x00FF00, 2));
}

TEST_F(GCursorTest, ANewCursorTakesTheOldPlaceAndBadFilesKeepTheOld)
{
    StartCursor();
    ASSERT_EQ(Set("arrow.t32", Image(datakit::SolidPicture(6, 6, 0xFF00FF00))), 0u);
    CD3DCursor::SetCursorPos({10, 12});
    CGTexObj* arrow = CD3DCursor::ms_lpCursor;

    struct Case
    {
        const char* what;
        std::function<ErrorCode()> set;
        ErrorCode error;
    };
    const Case cases[] = {
        {"TBM picture",
         [&] { return Set("wait.tbm", datakit::WriteTbm(24, datakit::SolidPicture(6, 6, 0xFFFFFFFF))); },
         0x41220103},
        {"damaged picture",
         [&] {
             return Set("bad.t32", {'T', '3', '2', ' ', 0, 0});
         },
         0x41250101},
        {"no window", [&] { return CD3DCursor::SetCursor(nullptr, m_device, "x"); }, 0xF1220101},
        {"no device", [&] { return CD3DCursor::SetCursor(m_hwnd, nullptr, "x"); }, 0xF1220101},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.set(), c.error) << c.what;
        EXPECT_EQ(CD3DCursor::ms_lpCursor, arrow) << c.what;
    }
    EXPECT_NE(CD3DCursor::SetCursor(m_hwnd, m_device, m_dir.File("missing.t32").c_str()), 0u);
    EXPECT_EQ(CD3DCursor::ms_lpCursor, arrow);

    ASSERT_EQ(Set("busy.tan", Anim({{0, 50}, {1, 50}})), 0u);
    ASSERT_NE(CursorAnim(), nullptr);
    RECT rc{};
    CD3DCursor::ms_lpCursor->GetRect(&rc);
    EXPECT_EQ(rc.left, 10);
    EXPECT_EQ(rc.top, 12);
    CD3DCursor::Update(0.06f);
    EXPECT_EQ(CursorAnim()->GetImageIndex(), 1);
    EXPECT_EQ(CursorFrame(), 1u);
    EXPECT_TRUE(ColorNear(Pixel(20, 20), 0x00FF00, 2));
}

TEST_F(GCursorTest, TheSystemCursorStopsUpdatesAndDrawing)
{
    StartCursor();
    ASSERT_EQ(Set("busy.tan", Anim({{0, 50}, {1, 50}})), 0u);
    CD3DCursor::SetCursorPos({10, 10});
    EXPECT_EQ(CD3DCursor::FilpToGDICursor(TRUE), 0u);
    EXPECT_FALSE(CD3DCursor::ms_dwState & CD3DCursor::STATE_D3D);
    CD3DCursor::Update(0.2f);
    EXPECT_EQ(CursorAnim()->GetImageIndex(), 0);
    EXPECT_EQ(CursorFrame(), 0u);

    EXPECT_EQ(CD3DCursor::FilpToGDICursor(FALSE), 0u);
    CD3DCursor::Update(0.06f);
    EXPECT_EQ(CursorAnim()->GetImageIndex(), 1);
    EXPECT_EQ(CursorFrame(), 1u);
}

// On small pages a cursor picture may be cut into several pieces: the cursor's buffer grows to hold them all.
// Its pictures come back after a device reset.
TEST_F(GCursorTest, APiecedCursorIsDrawnWholeAndSurvivesADeviceReset)
{
    StartCursor(256);
    ASSERT_EQ(Set("busy.tan", Anim({{2, 50}, {1, 50}}, 0, 0, 0, 4)), 0u);
    CD3DCursor::SetCursorPos({10, 10});
    CD3DCursor::Update(0.016f);
    EXPECT_EQ(CD3DCursor::ms_lpCursor->GetFrameVertexCount(), 6u * 12);
    CursorFrame();
    EXPECT_TRUE(ColorNear(Pixel(10, 10), 0x0000FF, 2));
    EXPECT_TRUE(ColorNear(Pixel(25, 21), 0x0000FF, 4));
    EXPECT_TRUE(ColorNear(Pixel(26, 22), kBackground, 2));
    const std::vector<DWORD> before = m_frame;

    PlatformTesting::SimulateDeviceLost(m_device);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    m_man->InvalidateDevice();
    EXPECT_EQ(CD3DCursor::InvalidateDevice(), 0u);
    ASSERT_EQ(m_device->Reset(&m_pp), D3D_OK);
    m_man->ValidateDevice(m_device);
    EXPECT_EQ(CD3DCursor::ValidateDevice(m_device), 0u);
    CD3DCursor::Update(0.016f);
    CursorFrame();
    EXPECT_EQ(m_frame, before);
}

} // namespace
} // namespace g2dtest
