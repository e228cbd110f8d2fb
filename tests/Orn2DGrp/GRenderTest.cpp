// Drawing: pictures of every file kind on 32- and 16-bit back buffers with both page sizes, batches,
// device resets and the limits of the shared vertex buffer.
#include "G2DFixture.h"

#include "datakit/TbmWriter.h"

#include <tuple>

namespace g2dtest {
namespace {

using d3dtest::ColorNear;

constexpr D3DCOLOR kBackground = 0xFF203040;

// 24 x 24: a transparent 6 x 6 corner, red left and blue right halves, and a half-transparent green band in
// the bottom six rows.
datakit::Picture Pattern(int x, int y, int pieceW, int pieceH)
{
    datakit::Picture p = datakit::SolidPicture(24, 24, 0);
    p.x = x;
    p.y = y;
    for (int j = 0; j < 24; ++j)
        for (int i = 0; i < 24; ++i)
        {
            uint32_t c = i < 12 ? 0xFFFF0000 : 0xFF0000FF;
            if (j >= 18)
                c = 0x8000FF00;
            if (i < 6 && j < 6)
                c = 0;
            p.argb[static_cast<size_t>(j) * 24 + i] = c;
        }
    p.pieces = datakit::GridPieces(24, 24, pieceW, pieceH);
    return p;
}

std::vector<uint8_t> Rect(int left, int top, int right, int bottom, uint32_t colour, uint32_t priority = 0)
{
    datakit::PrmFile prm = datakit::RectPrm(left, top, right, bottom, colour);
    prm.priority = priority;
    return datakit::WritePrm(prm);
}

std::vector<uint8_t> Solid(int x, int y, int w, int h, uint32_t colour, uint32_t priority = 0)
{
    datakit::Picture p = datakit::SolidPicture(w, h, colour);
    p.x = x;
    p.y = y;
    p.priority = priority;
    return Image(p);
}

// ---------------------------------------------------------------------------------------------------------
// Every file kind, both back-buffer depths, both page sizes

class GSceneTest : public G2DTest, public ::testing::WithParamInterface<std::tuple<D3DFORMAT, UINT>>
{
protected:
    void BuildScene()
    {
        ASSERT_NE(OpenFile("t32.t32", Image(Pattern(4, 4, 16, 16), ImageKind::T32)), nullptr);
        ASSERT_NE(OpenFile("a4444.t16", Image(Pattern(34, 4, 10, 10), ImageKind::A4444)), nullptr);
        ASSERT_NE(OpenFile("a1555.t16", Image(Pattern(64, 4, 16, 8), ImageKind::A1555)), nullptr);
        HGOBJ additive = OpenFile("grey.t32", Solid(4, 34, 24, 24, 0xFF404040));
        ASSERT_NE(additive, nullptr);
        m_man->SetSaturation(additive, TRUE);
        HGOBJ tinted = OpenFile("tinted.t32", Image(Pattern(34, 34, 24, 24)));
        ASSERT_NE(tinted, nullptr);
        m_man->SetEffect(tinted, GOBJ_EFFECT_TOCOLOR, 1, 0xFFFFFF00, 0);
        m_man->UpdateObjects(17);
        ASSERT_NE(OpenFile("rect.prm", Rect(64, 34, 88, 58, 0xFFFF00FF)), nullptr);
    }

    int Tolerance() const { return std::get<0>(GetParam()) == D3DFMT_R5G6B5 ? 8 : 2; }
};

TEST_P(GSceneTest, DrawsEveryKindAndSurvivesADeviceReset)
{
    const auto [format, maxTexture] = GetParam();
    Start(96, 64, format, 4096, maxTexture);
    BuildScene();
    Frame(kBackground);
    EXPECT_EQ(m_renderResult, 0u);
    const int t = Tolerance();

    for (int left : {4, 34, 64})
    {
        EXPECT_TRUE(ColorNear(Pixel(left + 2, 4 + 2), kBackground, t)) << "transparent corner at " << left;
        EXPECT_TRUE(ColorNear(Pixel(left + 8, 4 + 10), 0xFF0000, t)) << "red at " << left;
        EXPECT_TRUE(ColorNear(Pixel(left + 20, 4 + 3), 0x0000FF, t)) << "blue at " << left;
    }
    // Half alpha over the background; the 1-bit alpha of "1555" makes the band opaque.
    EXPECT_TRUE(ColorNear(Pixel(4 + 10, 4 + 20), 0x109820, t + 2));
    EXPECT_TRUE(ColorNear(Pixel(64 + 10, 4 + 20), 0x00FF00, t));
    // Additive grey; the held colour blend shows flat yellow in the picture's shape.
    EXPECT_TRUE(ColorNear(Pixel(10, 40), 0x607080, t));
    EXPECT_TRUE(ColorNear(Pixel(45, 45), 0xFFFF00, t));
    EXPECT_TRUE(ColorNear(Pixel(36, 36), kBackground, t));
    EXPECT_TRUE(ColorNear(Pixel(70, 40), 0xFF00FF, t));

    const char* golden = format == D3DFMT_R5G6B5 ? "scene_r5g6b5" : "scene_x8r8g8b8";
    // Cells of the small pages end in transparent margins, which move a few edge pixels by a step or two.
    EXPECT_TRUE(d3dtest::MatchesGolden(golden, m_frame, m_frameWidth, m_frameHeight, t + 2));

    // A lost device: release, reset, restore; the pictures refill their cells from their files.
    ExpectSameFrameAfterReset(true, kBackground);
}

INSTANTIATE_TEST_SUITE_P(BackBuffersAndPages, GSceneTest,
                         ::testing::Combine(::testing::Values(D3DFMT_X8R8G8B8, D3DFMT_R5G6B5),
                                            ::testing::Values(0u, 256u)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == D3DFMT_R5G6B5 ? "R5G6B5"
                                                                                         : "X8R8G8B8") +
                                    (std::get<1>(info.param) ? "_Pages256" : "_Pages1024");
                         });

using GRenderTest = G2DTest;

TEST_F(GRenderTest, PagesHoldWholePicturesOrPieces)
{
    for (UINT maxTexture : {0u, 256u})
    {
        Start(64, 48, D3DFMT_UNKNOWN, 4096, maxTexture);
        HGOBJ h = Open(Image(Pattern(4, 4, 10, 10)));
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(Obj(h)->GetPieceCount(), maxTexture ? 9u : 1u);
        EXPECT_EQ(GetTexPageSize().cx, maxTexture ? 256 : 1024);
        m_man.reset();
        m_device->Release();
        m_device = nullptr;
    }
}

TEST_F(GRenderTest, SixteenBitFilesWidenWhenTheDeviceLacksTheirFormat)
{
    PlatformTesting::SetSupportedTextureFormats({D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8});
    Start(64, 48, D3DFMT_X8R8G8B8);
    HGOBJ a4444 = Open(Image(datakit::SolidPicture(8, 8, 0xFFFFFFFF), ImageKind::A4444));
    datakit::Picture white = datakit::SolidPicture(8, 8, 0xFFFFFFFF);
    white.x = 20;
    HGOBJ a1555 = Open(Image(white, ImageKind::A1555));
    ASSERT_NE(a4444, nullptr);
    ASSERT_NE(a1555, nullptr);
    EXPECT_EQ(m_man->GetTextureFormat(a4444), D3DFMT_A8R8G8B8);
    EXPECT_EQ(m_man->GetTextureFormat(a1555), D3DFMT_A8R8G8B8);
    EXPECT_EQ(Obj(a4444)->GetBitDepth(), 16u);
    Frame(0xFF000000);
    EXPECT_TRUE(ColorNear(Pixel(3, 3), 0xE2E2E2, 2));  // 0xF becomes 0xF0, alpha too: 0xF0 x 0xF0 / 0xFF
    EXPECT_TRUE(ColorNear(Pixel(23, 3), 0x7C7C7C, 2)); // 0xF8 at alpha 0x80 over black
}

// ---------------------------------------------------------------------------------------------------------
// Faults of the loaders

TEST_F(GRenderTest, WholeImageMarginsStayAtThePictureEdge)
{
    Start(); // large pages: one cell for the whole picture
    datakit::Picture p = datakit::SolidPicture(8, 4, 0xFF00FF00);
    p.x = 10;
    p.y = 10;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            p.argb[static_cast<size_t>(j) * 8 + i] = 0xFFFF0000;
    // The right piece is written first; the left one must not put its margin over it.
    p.pieces = {{4, 0, 4, 4}, {0, 0, 4, 4}};
    HGOBJ h = OpenFile("halves.t32", Image(p));
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Obj(h)->GetPieceCount(), 1u);
    Frame(kBackground);
    for (int y = 10; y < 14; ++y)
    {
        EXPECT_TRUE(ColorNear(Pixel(13, y), 0xFF0000, 4)) << y;
        EXPECT_TRUE(ColorNear(Pixel(14, y), 0x00FF00, 4)) << y;
    }
}

// Pictures opened from memory under names no file answers to (as the album's thumbnails and the battle's
// message markers are) refill their cells from the block they were opened from; a clone refills too after
// its source closed. One whose name now reads as another picture still comes back as it was drawn. Both
// ways the frame resets a device: a full-screen switch (release, reset, restore) and a lost device.
class GMemoryRestoreTest : public G2DTest,
                           public ::testing::WithParamInterface<std::tuple<D3DFORMAT, UINT, bool>>
{};

TEST_P(GMemoryRestoreTest, PicturesOpenedFromMemoryComeBackAfterADeviceReset)
{
    const auto [format, maxTexture, lost] = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start(96, 64, format, 4096, maxTexture));
    const std::string renamed = m_dir.Write("renamed.t32", Solid(0, 0, 24, 24, 0xFFFFFFFF));
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        POINT probe; // a red pixel of the picture
    };
    // Red left half, blue right half; 16-bit textures for the "4444", "1555" and 16-bit TBM pictures.
    const Case cases[] = {
        {"message marker A", Image(Pattern(4, 4, 16, 16), ImageKind::T32), {12, 12}},
        {"thumb", Image(Pattern(34, 4, 10, 10), ImageKind::A4444), {42, 12}},
        {"", Image(Pattern(64, 4, 16, 8), ImageKind::A1555), {72, 12}},
        {"movie", datakit::WriteTbm(24, Pattern(4, 34, 16, 16)), {12, 42}},
        {nullptr, datakit::WriteTbm(16, Pattern(34, 34, 24, 24)), {42, 42}},
        {renamed.c_str(), Image(Pattern(64, 34, 24, 24), ImageKind::T32), {72, 42}},
    };
    std::vector<HGOBJ> opened;
    for (const Case& c : cases)
    {
        // The caller's block goes with this scope: the picture holds what it needs.
        HGOBJ h = m_man->OpenGObjFromCMem(c.name, ToCMem(c.bytes), TRUE);
        ASSERT_NE(h, nullptr) << std::hex << m_man->GetLastError();
        opened.push_back(h);
    }
    // The world hands out clones of its pictures and may close the one it opened.
    HGOBJ clone = m_man->CopyGObj(opened[0], TRUE);
    ASSERT_NE(clone, nullptr);
    m_man->Move(clone, 4, 4, 0);
    m_man->CloseGObj(opened[0]);
    // A picture read from its file refills from the file and holds no copy of it.
    HGOBJ fromFile = OpenFile("file.t32", Solid(88, 56, 6, 6, 0xFF00FF00));
    ASSERT_NE(fromFile, nullptr);
    EXPECT_FALSE(static_cast<CGPictureObj*>(Obj(fromFile))->HasSource());

    Frame(kBackground);
    const int t = format == D3DFMT_R5G6B5 ? 8 : 2;
    for (const Case& c : cases)
        EXPECT_TRUE(ColorNear(Pixel(c.probe.x, c.probe.y), 0xFF0000, t)) << (c.name ? c.name : "(null)");
    EXPECT_TRUE(ColorNear(Pixel(90, 58), 0x00FF00, t));
    ExpectSameFrameAfterReset(lost, kBackground);
    if (HasFatalFailure())
        return;
    for (const Case& c : cases)
        EXPECT_TRUE(ColorNear(Pixel(c.probe.x, c.probe.y), 0xFF0000, t)) << (c.name ? c.name : "(null)");
}

INSTANTIATE_TEST_SUITE_P(BackBuffersPagesAndResets, GMemoryRestoreTest,
                         ::testing::Combine(::testing::Values(D3DFMT_X8R8G8B8, D3DFMT_R5G6B5),
                                            ::testing::Values(0u, 256u), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == D3DFMT_R5G6B5 ? "R5G6B5"
                                                                                         : "X8R8G8B8") +
                                    (std::get<1>(info.param) ? "_Pages256" : "_Pages1024") +
                                    (std::get<2>(info.param) ? "_Lost" : "_Switch");
                         });

TEST_F(GRenderTest, ARestoredOnePiecePictureStaysInItsCell)
{
    Start(64, 48, D3DFMT_UNKNOWN, 4096, 256); // small pages: one cell per piece
    datakit::Picture offset = datakit::SolidPicture(12, 12, 0);
    offset.x = 4;
    offset.y = 4;
    for (int j = 5; j < 9; ++j)
        for (int i = 5; i < 9; ++i)
            offset.argb[static_cast<size_t>(j) * 12 + i] = 0xFFFF0000 | (i * 20) << 8;
    offset.pieces = {{5, 5, 4, 4}};
    HGOBJ h = OpenFile("offset.t32", Image(offset));
    ASSERT_NE(h, nullptr);
    ASSERT_NE(OpenFile("neighbour.t32", Solid(30, 4, 4, 4, 0xFF0000FF)), nullptr);
    Frame(kBackground);
    EXPECT_TRUE(ColorNear(Pixel(9, 9), 0xFF6400, 2));
    const std::vector<DWORD> before = m_frame;

    PlatformTesting::SimulateDeviceLost(m_device);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    m_man->InvalidateDevice();
    ASSERT_EQ(m_device->Reset(&m_pp), D3D_OK);
    m_man->ValidateDevice(m_device);
    Frame(kBackground);
    EXPECT_EQ(m_frame, before);
}

// No 1024 x 512 page holds a 1280 x 600 picture in one cell: it keeps the 256 x 256 pieces of its file, and
// each of its corners, brought into the window in turn, is drawn where it belongs, also after a device reset.
TEST_F(GRenderTest, APictureLargerThanAPageKeepsItsPieces)
{
    constexpr int kWidth = 1280, kHeight = 600, kCorner = 16;
    constexpr uint32_t kGrey = 0xFF808080;
    const uint32_t colours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00}; // TL, TR, BL, BR
    datakit::Picture large = datakit::SolidPicture(kWidth, kHeight, kGrey);
    for (int j = 0; j < kCorner; ++j)
        for (int i = 0; i < kCorner; ++i)
            for (int k = 0; k < 4; ++k)
            {
                const int x = k % 2 ? kWidth - 1 - i : i;
                const int y = k / 2 ? kHeight - 1 - j : j;
                large.argb[static_cast<size_t>(y) * kWidth + x] = colours[k];
            }
    large.pieces = datakit::GridPieces(kWidth, kHeight, 256, 256);

    struct Case
    {
        const char* file;
        std::vector<uint8_t> bytes;
        DWORD type;
    };
    const Case cases[] = {{"large.t32", Image(large), GOBJ_TYPE_IMAGE},
                          {"large.tbm", datakit::WriteTbm(24, large), GOBJ_TYPE_TBM}};
    constexpr int kFrameW = 96, kFrameH = 64, kInset = 4;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        Start(kFrameW, kFrameH, D3DFMT_X8R8G8B8);
        HGOBJ h = OpenFile(c.file, c.bytes);
        ASSERT_NE(h, nullptr) << std::hex << m_man->GetLastError();
        EXPECT_EQ(GetTexPageSize().cx, 1024);
        EXPECT_EQ(m_man->GetType(h), c.type);
        EXPECT_EQ(Obj(h)->GetPieceCount(), large.pieces.size());
        RECT rc{};
        m_man->GetRect(h, &rc);
        EXPECT_EQ(rc.right - rc.left, kWidth);
        EXPECT_EQ(rc.bottom - rc.top, kHeight);

        auto checkCorners = [&](const char* when) {
            for (int k = 0; k < 4; ++k)
            {
                SCOPED_TRACE(testing::Message() << when << ", corner " << k);
                const bool right = k % 2, bottom = k / 2;
                // The corner pixel of the picture, kInset pixels in from the window's edge.
                const int px = right ? kFrameW - 1 - kInset : kInset;
                const int py = bottom ? kFrameH - 1 - kInset : kInset;
                const int in = right ? -1 : 1, down = bottom ? -1 : 1;
                m_man->Move(h, right ? px + 1 - kWidth : px, bottom ? py + 1 - kHeight : py, 0);
                Frame(kBackground);
                const DWORD colour = colours[k] & 0xFFFFFF;
                // The corner pixel meets the transparent margin of its cell.
                EXPECT_TRUE(ColorNear(Pixel(px, py), colour, 4));
                EXPECT_TRUE(ColorNear(Pixel(px + in * (kCorner - 1), py + down * (kCorner - 1)), colour, 2));
                EXPECT_TRUE(ColorNear(Pixel(px + in * kCorner, py + down * kCorner), 0x808080, 2));
                EXPECT_TRUE(ColorNear(Pixel(px - in, py - down), kBackground, 2));
            }
        };
        checkCorners("loaded");
        PlatformTesting::SimulateDeviceLost(m_device);
        EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICELOST);
        EXPECT_EQ(m_man->InvalidateDevice(), 0u);
        ASSERT_EQ(m_device->Reset(&m_pp), D3D_OK);
        EXPECT_EQ(m_man->ValidateDevice(m_device), 0u);
        checkCorners("after a device reset");
        m_man.reset();
        m_device->Release();
        m_device = nullptr;
    }
}

TEST_F(GRenderTest, ACloneKeepsItsPixelsWhenTheSourceCloses)
{
    Start();
    HGOBJ source = Open(Solid(0, 0, 8, 8, 0xFF00FF00));
    HGOBJ copy = m_man->CopyGObj(source, TRUE);
    ASSERT_NE(copy, nullptr);
    m_man->Move(copy, 20, 20, 0);
    m_man->CloseGObj(source);
    Frame(kBackground);
    EXPECT_TRUE(ColorNear(Pixel(24, 24), 0x00FF00, 2));
    EXPECT_TRUE(ColorNear(Pixel(4, 4), kBackground, 2));
}

// ---------------------------------------------------------------------------------------------------------
// Batches

TEST_F(GRenderTest, BatchesBreakOnlyWhereTheDrawingStateChanges)
{
    Start();
    HGOBJ a = Open(Solid(0, 0, 8, 8, 0xFFFF0000, 1));
    HGOBJ b = Open(Solid(20, 0, 8, 8, 0xFF00FF00, 3));
    ASSERT_EQ(Obj(a)->GetPiece(0)->GetPage(), Obj(b)->GetPiece(0)->GetPage());
    EXPECT_EQ(CountDraws(), 1u);

    HGOBJ between = Open(Solid(40, 0, 8, 8, 0xFF404040, 2));
    m_man->SetSaturation(between, TRUE);
    EXPECT_EQ(CountDraws(), 3u);
    Frame(kBackground);
    EXPECT_TRUE(ColorNear(Pixel(44, 4), 0x607080, 2)); // destination blend ONE
    EXPECT_TRUE(ColorNear(Pixel(24, 4), 0x00FF00, 2)); // back to INVSRCALPHA after it

    // A hidden object adds nothing, and the following ones still find their vertices.
    m_man->Show(between, FALSE);
    EXPECT_EQ(CountDraws(), 1u);
    m_man->Show(a, FALSE);
    Frame(kBackground);
    EXPECT_TRUE(ColorNear(Pixel(24, 4), 0x00FF00, 2));
    EXPECT_TRUE(ColorNear(Pixel(4, 4), kBackground, 2));

    // A different alpha operation breaks the batch as well.
    m_man->Show(a, TRUE);
    m_man->SetAlphaOp(b, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    EXPECT_EQ(CountDraws(), 2u);
}

TEST_F(GRenderTest, StripsAreNeverJoinedButListsShareADraw)
{
    Start();
    ASSERT_NE(Open(Rect(10, 10, 20, 20, 0xFFFF0000, 1)), nullptr);
    ASSERT_NE(Open(Rect(30, 30, 40, 40, 0xFF00FF00, 2)), nullptr);
    EXPECT_EQ(CountDraws(), 2u);
    Frame(kBackground);
    EXPECT_TRUE(ColorNear(Pixel(15, 15), 0xFF0000, 2));
    EXPECT_TRUE(ColorNear(Pixel(35, 35), 0x00FF00, 2));
    // Where one strip joined to the next would have drawn its bridging triangles.
    EXPECT_TRUE(ColorNear(Pixel(21, 23), kBackground, 2));
    EXPECT_TRUE(ColorNear(Pixel(31, 27), kBackground, 2));

    m_man->Release();
    ASSERT_EQ(m_man->Init(m_hwnd, m_device, 4096), 0u);
    // Line lists share a draw, except after an object whose odd vertex would pair with the next one's.
    auto lineList = [](std::vector<std::pair<int32_t, int32_t>> vertices, uint32_t priority) {
        datakit::PrmFile lines;
        lines.primitiveType = D3DPT_LINELIST;
        lines.colour = 0xFFFFFF00;
        lines.priority = priority;
        lines.right = 40;
        lines.bottom = 10;
        lines.vertices = std::move(vertices);
        return datakit::WritePrm(lines);
    };
    HGOBJ odd = Open(lineList({{2, 2}, {40, 2}, {2, 6}, {40, 6}, {30, 30}}, 1));
    ASSERT_NE(odd, nullptr);
    ASSERT_NE(Open(lineList({{2, 12}, {40, 12}}, 2)), nullptr);
    ASSERT_NE(Open(lineList({{2, 16}, {40, 16}}, 3)), nullptr);
    DWORD count = 0;
    D3DPRIMITIVETYPE type{};
    EXPECT_EQ(m_man->GetPrimeInfo(odd, &count, &type), 0u);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(type, D3DPT_LINELIST);
    EXPECT_EQ(Obj(odd)->GetPrimitiveCount(), 2u);
    EXPECT_EQ(CountDraws(), 2u);
    Frame(kBackground);
    for (int y : {2, 6, 12, 16})
        EXPECT_TRUE(ColorNear(Pixel(20, y), 0xFFFF00, 2)) << y;
    EXPECT_TRUE(ColorNear(Pixel(30, 30), kBackground, 2)); // the odd vertex draws nothing
    EXPECT_TRUE(ColorNear(Pixel(16, 21), kBackground, 2)); // nor a line to the next object
}

// ---------------------------------------------------------------------------------------------------------
// The shared vertex buffer

TEST_F(GRenderTest, ObjectsThatDoNotFitTheBufferAreLeftOutOfTheFrame)
{
    Start(64, 48, D3DFMT_UNKNOWN, 14); // two pictures and one line
    ASSERT_NE(Open(Solid(0, 0, 8, 8, 0xFFFF0000, 1)), nullptr);
    ASSERT_NE(Open(Solid(10, 0, 8, 8, 0xFF00FF00, 2)), nullptr);
    ASSERT_NE(Open(Solid(20, 0, 8, 8, 0xFF0000FF, 3)), nullptr);
    datakit::PrmFile line;
    line.primitiveType = D3DPT_LINELIST;
    line.priority = 4;
    line.vertices = {{0, 20}, {40, 20}};
    ASSERT_NE(Open(datakit::WritePrm(line)), nullptr);
    Frame(kBackground);
    EXPECT_EQ(m_renderResult, 0u);
    EXPECT_TRUE(ColorNear(Pixel(4, 4), 0xFF0000, 2));
    EXPECT_TRUE(ColorNear(Pixel(14, 4), 0x00FF00, 2));
    EXPECT_TRUE(ColorNear(Pixel(24, 4), kBackground, 2)); // left out
    EXPECT_TRUE(ColorNear(Pixel(30, 20), 0xFFFFFF, 2));   // still drawn from its own vertices
}

// A vertex buffer whose lock always fails.
struct UnlockableBuffer : IDirect3DVertexBuffer8
{
    HRESULT QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT GetDevice(IDirect3DDevice8**) override { return E_FAIL; }
    DWORD SetPriority(DWORD) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT Lock(UINT, UINT, BYTE** data, DWORD) override
    {
        *data = nullptr;
        return D3DERR_INVALIDCALL;
    }
    HRESULT Unlock() override { return D3DERR_INVALIDCALL; }
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC*) override { return D3DERR_INVALIDCALL; }
    ULONG refs = 1;
};

struct BufferSwapMan : CGMan
{
    IDirect3DVertexBuffer8* Swap(IDirect3DVertexBuffer8* buffer)
    {
        std::swap(buffer, m_lpVertexBuf);
        return buffer;
    }
};

TEST_F(GRenderTest, AFailedVertexLockDrawsNothingAndSaysSo)
{
    Start();
    BufferSwapMan man;
    ASSERT_EQ(man.Init(m_hwnd, m_device, 64), 0u);
    ASSERT_NE(Open(Solid(0, 0, 8, 8, 0xFFFF0000), TRUE, &man), nullptr);
    UnlockableBuffer broken;
    IDirect3DVertexBuffer8* real = man.Swap(&broken);
    const size_t before = PlatformTesting::DrawPrimitiveCount(m_device);
    m_device->BeginScene();
    EXPECT_EQ(man.Render(), 0x510D0601u);
    m_device->EndScene();
    EXPECT_EQ(PlatformTesting::DrawPrimitiveCount(m_device), before);
    man.Swap(real);
}

TEST_F(GRenderTest, AnEmptyOrBufferlessManagerDrawsNothing)
{
    Start();
    EXPECT_EQ(CountDraws(), 0u);
    CGMan noBuffer;
    ASSERT_EQ(noBuffer.Init(m_hwnd, m_device, 0), 0u);
    ASSERT_NE(Open(Solid(0, 0, 8, 8, 0xFFFF0000), TRUE, &noBuffer), nullptr);
    const size_t before = PlatformTesting::DrawPrimitiveCount(m_device);
    EXPECT_EQ(noBuffer.Render(), 0u);
    EXPECT_EQ(PlatformTesting::DrawPrimitiveCount(m_device), before);
}

} // namespace
} // namespace g2dtest
