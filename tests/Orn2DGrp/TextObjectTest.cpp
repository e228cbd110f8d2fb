// Text objects on a real device: glyphs from the installed fonts, colours from a font table, external
// characters, type-out on the virtual clock, device resets, copies and the shared glyph cache.
#include "G2DFixture.h"

#include "datakit/IdxWriter.h"
#include "datakit/TanWriter.h"

#include <string>
#include <vector>

// The GL driver behind the device keeps a few blocks it never frees once it is unloaded; the leak check at
// exit cannot tell them from ours (sanitizer builds only read this).
extern "C" const char* __asan_default_options()
{
    return "leak_check_at_exit=0";
}

namespace g2dtest {
namespace {

using d3dtest::ColorNear;

constexpr D3DCOLOR kBackground = 0xFF203040;
constexpr ErrorCode kNoGlyph = 0x31000000;
constexpr D3DCOLOR kWhite = 0xFFFFFFFF;
constexpr D3DCOLOR kRed = 0xFFFF4040;
constexpr D3DCOLOR kGreen = 0xFF40FF40;
constexpr D3DCOLOR kBlue = 0xFF4040FF;

datakit::IdxTable Palette()
{
    datakit::IdxTable t;
    t.Section("FONT_COLOR").lines = {
        {"#0", "0xFFFFFF"}, {"#1", "0xFF4040"}, {"#2", "0x40FF40"}, {"#3", "0x4040FF"}};
    return t;
}

class TextTest : public G2DTest
{
protected:
    void StartWithTable(const datakit::IdxTable& table, UINT width = 96, UINT height = 48)
    {
        Start(width, height);
        const std::string text = datakit::WriteIdxText(table);
        const std::string path = m_dir.Write("font.tbl", std::vector<uint8_t>(text.begin(), text.end()));
        ASSERT_TRUE(m_man->SetFontTable(path.c_str()));
    }

    static CGTextObj* Text(HGOBJ h)
    {
        CGTexObj* obj = Obj(h);
        return obj && obj->GetType() == GOBJ_TYPE_TEXT ? static_cast<CGTextObj*>(obj) : nullptr;
    }
    static CGFontMan* Fonts() { return CGFontMan::Get(); }
    static WORD FontId() { return Fonts()->GetCurrentEntry()->wId; }

    static RECT CharRect(HGOBJ h, int i)
    {
        RECT rc{};
        Text(h)->GetChar(i)->GetRect(&rc);
        return rc;
    }

    // Pixels of the last frame inside rc within 8 of 0xRRGGBB.
    int CountIn(const RECT& rc, DWORD rgb) const
    {
        int n = 0;
        for (LONG y = std::max<LONG>(rc.top, 0); y < std::min<LONG>(rc.bottom, LONG(m_frameHeight)); ++y)
            for (LONG x = std::max<LONG>(rc.left, 0); x < std::min<LONG>(rc.right, LONG(m_frameWidth)); ++x)
                if (ColorNear(Pixel(x, y), rgb, 8))
                    ++n;
        return n;
    }

    static bool Showing(const CGCharObj* c) { return !c->Visual()->Is(GOBJ_STATE_HIDDEN); }
    static bool Fading(const CGCharObj* c) { return c->Visual()->Is(GOBJ_STATE_EFFECT); }
};

// ---------------------------------------------------------------------------------------------------------
// Reading, colours, layout, drawing

TEST_F(TextTest, ColouredTextMatchesItsGoldenFrame)
{
    StartWithTable(Palette());
    // Smooth glyphs with a colour change in the middle (a double-byte character last), then 1-bit glyphs.
    HGOBJ smooth = m_man->CreateTextObj("\\c(1)Ab\\c(2)C\x82\xA0", 4, 2, 0);
    ASSERT_NE(smooth, nullptr);
    m_man->SetFontSmooth(FALSE);
    HGOBJ mono = m_man->CreateTextObj("\\c(3)Xy", 4, 24, 0);
    ASSERT_NE(mono, nullptr);
    EXPECT_EQ(Text(smooth)->GetCharCount(), 4);
    EXPECT_TRUE(Text(smooth)->GetChar(0)->IsSmooth());
    EXPECT_FALSE(Text(mono)->GetChar(0)->IsSmooth());
    Frame(kBackground);
    EXPECT_EQ(m_renderResult, 0u);

    // Fully covered pixels show the character's own colour, and no other text colour leaks into it.
    EXPECT_GT(CountIn(CharRect(smooth, 0), 0xFF4040), 0);
    EXPECT_EQ(CountIn(CharRect(smooth, 0), 0x40FF40), 0);
    EXPECT_GT(CountIn(CharRect(smooth, 2), 0x40FF40), 0);
    EXPECT_EQ(CountIn(CharRect(smooth, 2), 0xFF4040), 0);
    EXPECT_GT(CountIn(CharRect(smooth, 3), 0x40FF40), 0);
    EXPECT_GT(CountIn(CharRect(mono, 0), 0x4040FF), 0);
    // Outside the text rectangles the background stays.
    RECT rc{};
    m_man->GetRect(smooth, &rc);
    EXPECT_TRUE(ColorNear(Pixel(rc.right + 2, rc.top + 4), kBackground, 2));

    EXPECT_TRUE(d3dtest::MatchesGolden("text_colours", m_frame, m_frameWidth, m_frameHeight, 3));
}

TEST_F(TextTest, GlyphsFallBackToSixteenBitTexturesWhenTheDeviceLacks32Bit)
{
    PlatformTesting::SetSupportedTextureFormats({D3DFMT_A4R4G4B4, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5});
    StartWithTable(Palette());
    HGOBJ h = m_man->CreateTextObj("\\c(1)M", 4, 4, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(m_man->GetTextureFormat(h), D3DFMT_A4R4G4B4);
    Frame(kBackground);
    EXPECT_GT(CountIn(CharRect(h, 0), 0xFF4040), 0);
}

TEST_F(TextTest, TextsReadCharactersColoursAndBlanks)
{
    StartWithTable(Palette());
    HGOBJ h = m_man->CreateTextObj("x", 10, 5, 0);
    ASSERT_NE(h, nullptr);
    CGTextObj* text = Text(h);

    struct Case
    {
        const char* text;
        std::vector<WORD> codes;
        std::vector<D3DCOLOR> colours;
    };
    const Case cases[] = {
        {"\\c(2)ab\\c(0)c", {'a', 'b', 'c'}, {kGreen, kGreen, kWhite}},
        {nullptr, {' '}, {kWhite}},
        {"", {' '}, {kWhite}},
        {"a\\c(1)", {'a'}, {kWhite}},
        // A trail byte equal to the backslash opens no escape.
        {"\\c(3)\x82\xA0\x95\x5C", {0x82A0, 0x955C}, {kBlue, kBlue}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        ASSERT_EQ(m_man->ResetText(h, c.text, 0), 0u);
        ASSERT_EQ(text->GetCharCount(), int(c.codes.size()));
        for (size_t i = 0; i < c.codes.size(); ++i)
        {
            EXPECT_EQ(text->GetCharCode(int(i)), c.codes[i]) << i;
            EXPECT_EQ(text->GetCharColor(int(i)), c.colours[i]) << i;
            EXPECT_EQ(text->GetChar(int(i))->GetDiffuseColor(), c.colours[i]) << i;
        }
    }

    const std::string longText(45, 'k');
    ASSERT_EQ(m_man->ResetText(h, longText.c_str(), 0), 0u);
    EXPECT_EQ(text->GetCharCount(), 32);

    // A space has no bitmap and no texture but moves the pen; every glyph hangs from the baseline, which
    // lies the font's ascent below the pen.
    ASSERT_EQ(m_man->ResetText(h, "a b", 0), 0u);
    const CGCharObj* a = text->GetChar(0);
    CGCharObj* space = text->GetChar(1);
    const CGCharObj* b = text->GetChar(2);
    EXPECT_EQ(space->GetBitmap().GetPtr(), nullptr);
    EXPECT_EQ(space->GetPieceCount(), 0u);
    EXPECT_EQ(space->GetFrameVertexCount(), 0u);
    EXPECT_GT(space->GetGlyphMetrics().gmCellIncX, 0);
    TEXTMETRICA tm{};
    ASSERT_TRUE(m_man->GetTextMetricsA(&tm));
    const LONG baseline = 5 + tm.tmAscent;
    EXPECT_EQ(CharRect(h, 0).left, 10 + a->GetGlyphMetrics().gmptGlyphOrigin.x);
    EXPECT_EQ(CharRect(h, 0).top, baseline - a->GetGlyphMetrics().gmptGlyphOrigin.y);
    EXPECT_EQ(CharRect(h, 2).left, 10 + a->GetGlyphMetrics().gmCellIncX +
                                       space->GetGlyphMetrics().gmCellIncX +
                                       b->GetGlyphMetrics().gmptGlyphOrigin.x);
    RECT all{};
    m_man->GetRect(h, &all);
    EXPECT_EQ(all.left, CharRect(h, 0).left);
    EXPECT_EQ(all.right, CharRect(h, 2).right);
    // Moving by an offset moves every character with the pen.
    const RECT before = CharRect(h, 2);
    ASSERT_TRUE(m_man->Move(h, 3, -2, 0x2));
    EXPECT_EQ(CharRect(h, 2).left, before.left + 3);
    EXPECT_EQ(CharRect(h, 2).top, before.top - 2);
    EXPECT_EQ(text->GetPen().x, 13);

    // A code below 32 the table does not name: the text is emptied and draws nothing.
    EXPECT_EQ(m_man->ResetText(h, "a\x01", 0), kNoGlyph);
    EXPECT_EQ(text->GetCharCount(), 0);
    EXPECT_EQ(m_man->GetState(h, GOBJ_STATE_LOADED), 0u);
    EXPECT_EQ(text->GetFrameVertexCount(), 0u);
    // ResetText answers 0 for anything but a text.
    HGOBJ picture = Open(Image(datakit::SolidPicture(4, 4, 0xFFFFFFFF)));
    EXPECT_EQ(m_man->ResetText(picture, "\x01", 0), 0u);
}

TEST_F(TextTest, ExternalCharactersArePicturesAndAnimationsFromTheTable)
{
    datakit::Picture heart = datakit::SolidPicture(6, 8, 0xFF00FF00);
    m_dir.Write("heart.t32", Image(heart));
    datakit::TanFile tan;
    tan.width = tan.height = 4;
    tan.images = {Image(datakit::SolidPicture(4, 4, 0xFFFF0000)),
                  Image(datakit::SolidPicture(4, 4, 0xFF0000FF))};
    tan.sequences = {{0, {{0, 100}, {1, 100}}}};
    m_dir.Write("spin.tan", datakit::WriteTan(tan));
    m_dir.Write("junk.bin", {'J', 'U', 'N', 'K', 0, 0, 0, 0});

    // Tables name folders the way the game's files do, with backslashes ("/" ends a value).
    std::string folder = m_dir.Folder();
    for (char& c : folder)
        c = c == '/' ? '\\' : c;
    datakit::IdxTable table = Palette();
    table.Section("FONT_EX").lines = {
        {"Folder", folder}, {"#1", "HEART"}, {"#2", "SPIN"}, {"#3", "JUNK"}, {"#4", "NOWHERE"}};
    table.Section("HEART").lines = {{"File", "heart.t32"}, {"OrgX", "2"}, {"OrgY", "3"}};
    table.Section("SPIN").lines = {{"File", "spin.tan"}};
    table.Section("JUNK").lines = {{"File", "junk.bin"}};
    table.Section("NOWHERE").lines = {{"File", "missing.t32"}};
    StartWithTable(table);

    HGOBJ h = m_man->CreateTextObj("a\x01"
                                   "b",
                                   10, 5, 0);
    ASSERT_NE(h, nullptr);
    CGTextObj* text = Text(h);
    ASSERT_EQ(text->GetCharCount(), 3);
    const CGCharObj* ext = text->GetChar(1);
    ASSERT_NE(ext->GetExternal(), nullptr);
    EXPECT_EQ(ext->GetExternal()->GetType(), GOBJ_TYPE_IMAGE);
    EXPECT_EQ(ext->GetFontId(), 0);
    ASSERT_NE(Fonts()->FindCacheEntry(1, 0), nullptr);

    // The picture's left edge lies OrgX right of the pen, its bottom OrgY below the baseline, and the pen
    // moves on by its width.
    TEXTMETRICA tm{};
    ASSERT_TRUE(m_man->GetTextMetricsA(&tm));
    const LONG penAfterA = 10 + text->GetChar(0)->GetGlyphMetrics().gmCellIncX;
    const RECT rc = CharRect(h, 1);
    EXPECT_EQ(rc.left, penAfterA + 2);
    EXPECT_EQ(rc.right - rc.left, 6);
    EXPECT_EQ(rc.bottom, 5 + tm.tmAscent + 3);
    EXPECT_EQ(CharRect(h, 2).left, penAfterA + 6 + text->GetChar(2)->GetGlyphMetrics().gmptGlyphOrigin.x);
    Frame(kBackground);
    EXPECT_TRUE(ColorNear(Pixel(rc.left + 3, rc.top + 4), 0x00FF00, 2));

    // An animation plays inside the text from the moment it is loaded.
    ASSERT_EQ(m_man->ResetText(h, "\x02", 0), 0u);
    auto* anim = static_cast<CGAnimObj*>(text->GetChar(0)->GetExternal());
    ASSERT_NE(anim, nullptr);
    ASSERT_EQ(anim->GetType(), GOBJ_TYPE_ANIM);
    EXPECT_TRUE(anim->Is(CGAnimObj::STATE_PLAYING));
    const int first = anim->GetImageIndex();
    for (int i = 0; i < 8; ++i)
        m_man->UpdateObjects(15);
    EXPECT_NE(anim->GetImageIndex(), first);

    // A file of another kind, or none at all: the character cannot be made.
    EXPECT_EQ(m_man->ResetText(h, "\x03", 0), kNoGlyph);
    EXPECT_EQ(m_man->ResetText(h, "\x04", 0), kNoGlyph);
    EXPECT_EQ(Fonts()->FindCacheEntry(3, 0), nullptr);
    EXPECT_EQ(Fonts()->FindCacheEntry(4, 0), nullptr);
}

// ---------------------------------------------------------------------------------------------------------
// Type-out, on the virtual clock

class TextTypingTest : public TextTest
{
protected:
    void SetUp() override
    {
        TextTest::SetUp();
        PlatformTesting::UseVirtualClock(true);
        StartWithTable(Palette());
        m_last = GetTickCount();
    }
    void TearDown() override
    {
        PlatformTesting::UseVirtualClock(false);
        TextTest::TearDown();
    }
};

TEST_F(TextTypingTest, CharactersStartEveryTwentiethAndTheMessageFollowsTheLastFade)
{
    // 640 ms for 32 characters: one every 20 ms, each fading in over 80 ms.
    HGOBJ h = m_man->CreateTextObj("0123456789", 0, 0, 640);
    ASSERT_NE(h, nullptr);
    CGTextObj* text = Text(h);
    ASSERT_EQ(text->GetCharCount(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(Showing(text->GetChar(i))) << i;
    DrainNotifications(WM_TEXT_TYPED);

    std::vector<int> startedAt(10, -1);
    std::vector<int> fadedAt(10, -1);
    int typedAt = -1;
    std::vector<tagVSprite> vertices(6 * CGTextObj::MAX_CHARS);
    for (int t = 10; t <= 400; t += 10)
    {
        Tick(10);
        for (int i = 0; i < 10; ++i)
        {
            const CGCharObj* c = text->GetChar(i);
            if (startedAt[i] < 0 && Showing(c))
                startedAt[i] = t;
            if (startedAt[i] >= 0 && fadedAt[i] < 0 && !Fading(c))
                fadedAt[i] = t;
        }
        // Both passes of a frame agree on the vertices the text takes.
        EXPECT_EQ(text->WriteVertices(vertices.data()), text->GetFrameVertexCount()) << t;
        const std::vector<HGOBJ> typed = DrainNotifications(WM_TEXT_TYPED);
        if (!typed.empty())
        {
            EXPECT_EQ(typed, std::vector<HGOBJ>{h});
            EXPECT_EQ(typedAt, -1) << "posted twice";
            typedAt = t;
        }
    }
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ(startedAt[i], i == 0 ? 10 : 20 * i) << i;
        // The fade runs from the step that starts it: 80 ms later it has ended.
        EXPECT_EQ(fadedAt[i], startedAt[i] + 70) << i;
    }
    EXPECT_EQ(typedAt, 250);
    EXPECT_EQ(text->GetTypeState(), 2);
    // Characters never post effect notifications of their own.
    EXPECT_TRUE(DrainNotifications(WM_GOBJ_NOTIFY).empty());
}

TEST_F(TextTypingTest, CompletingAtOnceShowsEverythingAndPostsNothing)
{
    HGOBJ h = m_man->CreateTextObj("abcdef", 0, 0, 3200);
    ASSERT_NE(h, nullptr);
    Tick(10);
    Tick(10);
    m_man->UpdateObjects(0x7FFFFFFF);
    CGTextObj* text = Text(h);
    EXPECT_EQ(text->GetTypeState(), 2);
    EXPECT_EQ(text->GetShownIndex(), 5);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_TRUE(Showing(text->GetChar(i))) << i;
        EXPECT_FALSE(Fading(text->GetChar(i))) << i;
    }
    for (int i = 0; i < 50; ++i)
        Tick(20);
    EXPECT_TRUE(DrainNotifications(WM_TEXT_TYPED).empty());

    // A text of escapes alone has nothing to type and never completes.
    HGOBJ empty = m_man->CreateTextObj("\\c(1)", 0, 20, 320);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(Text(empty)->GetCharCount(), 0);
    for (int i = 0; i < 50; ++i)
        Tick(20);
    EXPECT_EQ(Text(empty)->GetTypeState(), 1);
    EXPECT_TRUE(DrainNotifications(WM_TEXT_TYPED).empty());
}

TEST_F(TextTypingTest, HidingStopsTheFadesAndShowingGoesOnFromTheCharactersStarted)
{
    HGOBJ h = m_man->CreateTextObj("abcdef", 0, 0, 640);
    ASSERT_NE(h, nullptr);
    CGTextObj* text = Text(h);
    Tick(10);
    Tick(10);
    ASSERT_EQ(text->GetShownIndex(), 1);
    ASSERT_TRUE(Fading(text->GetChar(1)));
    m_man->Show(h, FALSE);
    EXPECT_FALSE(Fading(text->GetChar(0)));
    EXPECT_FALSE(Fading(text->GetChar(1)));
    for (int i = 0; i < 20; ++i)
        Tick(10);
    EXPECT_EQ(text->GetShownIndex(), 1); // a hidden text does not type on
    m_man->Show(h, TRUE);
    EXPECT_TRUE(Showing(text->GetChar(0)));
    EXPECT_TRUE(Showing(text->GetChar(1)));
    EXPECT_FALSE(Showing(text->GetChar(2)));
    int ticks = 0;
    while (DrainNotifications(WM_TEXT_TYPED).empty() && ticks < 100)
    {
        Tick(10);
        ++ticks;
    }
    EXPECT_LT(ticks, 100) << "the text never completed";
    EXPECT_EQ(text->GetTypeState(), 2);

    // Hidden while its last character fades in: once shown again the text completes.
    HGOBJ two = m_man->CreateTextObj("ab", 0, 20, 320);
    ASSERT_NE(two, nullptr);
    Tick(10); // both characters start: at most two a step
    ASSERT_TRUE(Fading(Text(two)->GetChar(1)));
    m_man->Show(two, FALSE);
    Tick(10);
    m_man->Show(two, TRUE);
    Tick(10);
    EXPECT_EQ(DrainNotifications(WM_TEXT_TYPED), std::vector<HGOBJ>{two});
}

// ---------------------------------------------------------------------------------------------------------
// Copies and device resets keep every character's colour

TEST_F(TextTest, ColoursSurviveACopyAndADeviceReset)
{
    StartWithTable(Palette());
    HGOBJ h = m_man->CreateTextObj("\\c(1)ab\\c(2)c", 4, 4, 0);
    HGOBJ tinted = m_man->CreateTextObj("xy", 4, 26, 0);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(tinted, nullptr);
    m_man->SetDiffuseColor(tinted, 0xFFFFFF00);
    m_man->UpdateObjects(1);

    HGOBJ copy = m_man->CopyGObj(h, TRUE);
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(m_man->Move(copy, 50, 4, 0));
    const D3DCOLOR expected[] = {kRed, kRed, kGreen};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(Text(copy)->GetCharColor(i), expected[i]) << i;
        EXPECT_EQ(Text(copy)->GetChar(i)->GetDiffuseColor(), expected[i]) << i;
    }
    Frame(kBackground);
    // The copy draws what the source draws, 46 pixels to the right.
    RECT rc{};
    m_man->GetRect(h, &rc);
    int differing = 0;
    for (LONG y = rc.top; y < rc.bottom; ++y)
        for (LONG x = rc.left; x < rc.right; ++x)
            differing += Pixel(x, y) != Pixel(x + 46, y);
    EXPECT_EQ(differing, 0);
    EXPECT_GT(CountIn(CharRect(tinted, 0), 0xFFFF00), 0);

    // An unused glyph goes with the reset; glyphs in use come back.
    HGOBJ gone = m_man->CreateTextObj("Q", 4, 40, 0);
    m_man->CloseGObj(gone);
    ASSERT_NE(Fonts()->FindCacheEntry('Q', FontId()), nullptr);
    const std::vector<DWORD> before = m_frame;
    PlatformTesting::SimulateDeviceLost(m_device);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(m_man->InvalidateDevice(), 0u);
    EXPECT_EQ(Text(h)->GetChar(0), nullptr); // the slots are emptied, the codes kept
    ASSERT_EQ(m_device->Reset(&m_pp), D3D_OK);
    EXPECT_EQ(m_man->ValidateDevice(m_device), 0u);
    EXPECT_EQ(Fonts()->FindCacheEntry('Q', FontId()), nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Text(h)->GetChar(i)->GetDiffuseColor(), expected[i]) << i;
    EXPECT_EQ(Text(tinted)->GetChar(1)->GetDiffuseColor(), 0xFFFFFF00u);
    Frame(kBackground);
    EXPECT_EQ(m_frame, before);
}

TEST_F(TextTest, ACopyOfATypingTextShowsWhatWasStarted)
{
    StartWithTable(Palette());
    HGOBJ h = m_man->CreateTextObj("\\c(2)abcd", 0, 0, 640);
    ASSERT_NE(h, nullptr);
    m_man->UpdateObjects(10);
    m_man->UpdateObjects(10);
    HGOBJ copy = m_man->CopyGObj(h, TRUE);
    ASSERT_NE(copy, nullptr);
    CGTextObj* text = Text(copy);
    EXPECT_EQ(text->GetTypeState(), 1);
    EXPECT_EQ(text->GetShownIndex(), 1);
    EXPECT_TRUE(Showing(text->GetChar(1)));
    EXPECT_FALSE(Showing(text->GetChar(2)));
    EXPECT_EQ(text->GetChar(3)->GetDiffuseColor(), kGreen);
}

// ---------------------------------------------------------------------------------------------------------
// The font manager and its glyph cache

TEST_F(TextTest, TheFontManagerLivesWithTheManagersAndStartsUnset)
{
    ASSERT_EQ(CGFontMan::Get(), nullptr);
    {
        CGMan idle;
        ASSERT_NE(CGFontMan::Get(), nullptr);
        EXPECT_FALSE(Fonts()->IsInit());
        EXPECT_TRUE(idle.IsFontSmooth());
        EXPECT_EQ(Fonts()->GetDefaultColor(), 0xFFFFFFFFu);
        EXPECT_EQ(idle.CreateTextObj("a", 0, 0, 0), nullptr);
        EXPECT_EQ(idle.GetLastError(), 0xF1FFFFF7u);
        HFONT any = reinterpret_cast<HFONT>(GetStockObject(WHITE_BRUSH));
        EXPECT_EQ(idle.SetFont(any), nullptr);
    }
    EXPECT_EQ(CGFontMan::Get(), nullptr);

    // The first text of a program without a font table sets the fonts up.
    Start();
    HGOBJ h = m_man->CreateTextObj("a", 0, 0, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(Fonts()->IsInit());
    EXPECT_EQ(Text(h)->GetCharColor(0), kWhite);
    TEXTMETRICA tm{};
    EXPECT_TRUE(m_man->GetTextMetricsA(&tm));
    EXPECT_GT(tm.tmAscent, 0);
    // A table that does not open is no error; one with colours makes colour 0 the default.
    EXPECT_TRUE(m_man->SetFontTable(m_dir.File("missing.tbl").c_str()));
    EXPECT_FALSE(m_man->SetFontDefaultColor(1));
    const std::string palette = datakit::WriteIdxText(Palette());
    const std::string path = m_dir.Write("font.tbl", std::vector<uint8_t>(palette.begin(), palette.end()));
    EXPECT_TRUE(m_man->SetFontTable(path.c_str()));
    EXPECT_EQ(Fonts()->GetDefaultColor(), kWhite);
    EXPECT_TRUE(m_man->SetFontDefaultColor(3));
    EXPECT_EQ(m_man->ResetText(h, "a", 0), 0u);
    EXPECT_EQ(Text(h)->GetCharColor(0), kBlue);
}

TEST_F(TextTest, EqualFontsShareAnEntryAndEachSmoothingHasItsOwn)
{
    StartWithTable(Palette());
    LOGFONTA lf{};
    lf.lfHeight = -16;
    lf.lfCharSet = SHIFTJIS_CHARSET;
    std::strcpy(lf.lfFaceName, "MS Gothic");
    HFONT first = CreateFontIndirectA(&lf);
    HFONT second = CreateFontIndirectA(&lf);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const size_t fonts = Fonts()->GetFontCount();
    HFONT initial = m_man->SetFont(first);
    EXPECT_NE(initial, nullptr); // the default font, now the caller's
    DeleteObject(initial);
    EXPECT_EQ(m_man->SetFont(second), nullptr);
    EXPECT_EQ(Fonts()->GetFontCount(), fonts + 1);
    EXPECT_EQ(m_man->SetFont(reinterpret_cast<HFONT>(GetStockObject(WHITE_BRUSH))), nullptr);
    const WORD smoothId = FontId();

    HGOBJ h = m_man->CreateTextObj("A", 0, 0, 0);
    ASSERT_NE(h, nullptr);
    m_man->SetFontSmooth(FALSE);
    EXPECT_FALSE(m_man->IsFontSmooth());
    const WORD monoId = FontId();
    EXPECT_NE(monoId, smoothId);
    EXPECT_EQ(Fonts()->GetFontCount(), fonts + 2);
    HGOBJ mono = m_man->CreateTextObj("A", 0, 20, 0);
    ASSERT_NE(mono, nullptr);
    EXPECT_FALSE(Text(mono)->GetChar(0)->IsSmooth());
    EXPECT_NE(Fonts()->FindCacheEntry('A', smoothId), nullptr);
    EXPECT_NE(Fonts()->FindCacheEntry('A', monoId), nullptr);
    m_man->SetFontSmooth(TRUE);
    EXPECT_EQ(FontId(), smoothId);
    EXPECT_EQ(Fonts()->GetFontCount(), fonts + 2);

    // The caller keeps its fonts: the entries hold fonts of their own.
    DeleteObject(first);
    DeleteObject(second);
}

TEST_F(TextTest, CopiesShareTheMasterTextureWhichGoesWithTheLastCopy)
{
    StartWithTable(Palette());
    HGOBJ t1 = m_man->CreateTextObj("aab", 0, 0, 0);
    HGOBJ t2 = m_man->CreateTextObj("a", 0, 24, 0);
    ASSERT_NE(t1, nullptr);
    ASSERT_NE(t2, nullptr);
    const WORD id = FontId();
    const tagGlyphCacheEntry* a = Fonts()->FindCacheEntry('a', id);
    const tagGlyphCacheEntry* b = Fonts()->FindCacheEntry('b', id);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Fonts()->GetCacheSize(), 2u);
    EXPECT_EQ(a->lUsers, 3);
    EXPECT_EQ(a->dwPopularity, 4u);
    EXPECT_EQ(b->lUsers, 1);
    ASSERT_EQ(a->lpMaster->GetPieceCount(), 1u);
    const tagTexCell* cell = a->lpMaster->GetPiece(0)->GetCell();
    EXPECT_EQ(Text(t1)->GetChar(1)->GetPiece(0)->GetCell(), cell);
    EXPECT_EQ(Text(t2)->GetChar(0)->GetPiece(0)->GetCell(), cell);

    m_man->CloseGObj(t1);
    EXPECT_EQ(a->lUsers, 1);
    EXPECT_EQ(b->lUsers, -1);
    EXPECT_EQ(b->lpMaster->GetPieceCount(), 0u);
    EXPECT_FALSE(b->lpMaster->Is(GOBJ_STATE_LOADED));
    m_man->CloseGObj(t2);
    EXPECT_EQ(a->lUsers, -1);

    // Used again: the same entry, its texture built anew.
    HGOBJ t3 = m_man->CreateTextObj("b", 0, 0, 0);
    ASSERT_NE(t3, nullptr);
    EXPECT_EQ(Fonts()->GetCacheSize(), 2u);
    EXPECT_EQ(Fonts()->FindCacheEntry('b', id), b);
    EXPECT_EQ(b->lUsers, 1);
    EXPECT_EQ(b->dwPopularity, 3u);
    EXPECT_EQ(b->lpMaster->GetPieceCount(), 1u);
    Frame(kBackground);
    EXPECT_GT(CountIn(CharRect(t3, 0), 0xFFFFFF), 0);
}

TEST_F(TextTest, EveryThousandTwentyFirstGlyphPurgesUnpopularUnusedOnes)
{
    StartWithTable(Palette());
    m_man->SetFontSmooth(FALSE);
    // 'P' handed out five times and no longer used; 'K' still in use.
    HGOBJ popular = m_man->CreateTextObj("PPPPP", 0, 0, 0);
    ASSERT_NE(popular, nullptr);
    m_man->CloseGObj(popular);
    HGOBJ kept = m_man->CreateTextObj("K", 0, 0, 0);
    ASSERT_NE(kept, nullptr);
    const WORD id = FontId();

    // Distinct kanji, 32 a text, each used once.
    std::vector<std::string> chunks;
    std::string chunk;
    for (int lead = 0x89; lead <= 0x97; ++lead)
        for (int trail = 0x40; trail <= 0xFC; ++trail)
        {
            if (trail == 0x7F)
                continue;
            chunk += char(lead);
            chunk += char(trail);
            if (chunk.size() == 64)
            {
                chunks.push_back(chunk);
                chunk.clear();
            }
        }
    HGOBJ worker = m_man->CreateTextObj(chunks[0].c_str(), 0, 0, 0);
    ASSERT_NE(worker, nullptr);
    // Glyphs 'P', 'K' and 32 a text: the 1021st creation purges nothing yet (too few entries for any
    // threshold), the 2042nd purges within chunk 63, after its 23rd character.
    for (size_t i = 1; i < 63; ++i)
        ASSERT_EQ(m_man->ResetText(worker, chunks[i].c_str(), 0), 0u) << i;
    EXPECT_EQ(Fonts()->GetCacheSize(), 2u + 63 * 32);
    ASSERT_EQ(m_man->ResetText(worker, chunks[63].c_str(), 0), 0u);
    EXPECT_EQ(Fonts()->GetCacheSize(), 2u + 32);
    EXPECT_NE(Fonts()->FindCacheEntry('P', id), nullptr);
    EXPECT_NE(Fonts()->FindCacheEntry('K', id), nullptr);
    EXPECT_EQ(Fonts()->FindCacheEntry(0x8940, id), nullptr);
    EXPECT_NE(Text(worker)->GetChar(31), nullptr);
}

} // namespace
} // namespace g2dtest
