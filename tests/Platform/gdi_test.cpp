/*
 * Tests the platform's GDI font layer: which installed font file each face name maps to, glyph
 * bitmaps and metrics from GetGlyphOutlineA, text metrics, the lifetimes of font and DC handles,
 * MulDiv rounding, and the failure path when no fonts are installed. GameFont builds the font
 * records, and Fetch reads a glyph twice, first for its size and then into a buffer, checking that
 * the two calls agree. GdiFontTest owns one memory DC and every font selected into it through Use,
 * so a test may switch fonts freely and leave all cleanup to TearDown. The death test runs in a
 * child process so its font configuration is in place before any font is made.
 */
#include "platform/gdi.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Face names in code page 932.
const char kGothic[] = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";          // ＭＳ ゴシック
const char kMincho[] = "\x82\x6C\x82\x72\x20\x96\xBE\x92\xA9";                          // ＭＳ 明朝
const char kPGothic[] = "\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E"; // ＭＳ Ｐゴシック
const char kPMincho[] = "\x82\x6C\x82\x72\x20\x82\x6F\x96\xBE\x92\xA9";                 // ＭＳ Ｐ明朝

constexpr UINT kHiraganaA = 0x82A0; // あ
constexpr UINT kKanjiA = 0x889F;    // 亜
constexpr UINT kIdeographicSpace = 0x8140;
constexpr UINT kHalfWidthA = 0xB1; // ｱ

// 1 + 1/65536 on the diagonal, as the glyph textures ask.
const MAT2 kMatrix = {{1, 1}, {0, 0}, {0, 0}, {1, 1}};

// Builds a Shift JIS, fixed-pitch, proof-quality record. The face is copied with strcpy, so it
// must fit lfFaceName with its terminator.
LOGFONTA GameFont(LONG height, const char* face = kGothic, LONG weight = FW_DONTCARE)
{
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfCharSet = SHIFTJIS_CHARSET;
    lf.lfOutPrecision = OUT_CHARACTER_PRECIS;
    lf.lfClipPrecision = CLIP_CHARACTER_PRECIS;
    lf.lfQuality = PROOF_QUALITY;
    lf.lfPitchAndFamily = FIXED_PITCH;
    std::strcpy(lf.lfFaceName, face);
    return lf;
}

// One GetGlyphOutlineA result. bits stays empty for metrics-only requests and for glyphs that
// report a size of zero.
struct Glyph
{
    // Starts at GDI_ERROR, so a glyph that was never fetched reads as a failure.
    DWORD size = GDI_ERROR;
    GLYPHMETRICS gm{};
    std::vector<BYTE> bits;
};

// With a null buffer, GetGlyphOutlineA returns the byte count a bitmap format needs. Fetch then
// calls again into a buffer of exactly that size, expecting the same count back and identical
// metrics.
Glyph Fetch(HDC dc, UINT code, UINT format)
{
    Glyph g;
    g.size = GetGlyphOutlineA(dc, code, format, &g.gm, 0, nullptr, &kMatrix);
    if (format != GGO_METRICS && g.size != GDI_ERROR && g.size > 0)
    {
        // A fill no zero or coverage level normally takes, so bytes the second call leaves
        // unwritten stand out in the pixel checks.
        g.bits.assign(g.size, 0xCD);
        GLYPHMETRICS again{};
        EXPECT_EQ(GetGlyphOutlineA(dc, code, format, &again, g.size, g.bits.data(), &kMatrix), g.size);
        EXPECT_EQ(std::memcmp(&again, &g.gm, sizeof again), 0);
    }
    return g;
}

// A memory DC with fonts selected into it in turn; everything is deleted at the end.
class GdiFontTest : public testing::Test
{
protected:
    // Both m_dc and m_fonts live for a single test.
    void SetUp() override
    {
        m_dc = CreateCompatibleDC(nullptr);
        ASSERT_NE(m_dc, nullptr);
    }
    // The DC is deleted before the fonts it held. Deleting a font that is still selected is itself
    // allowed, as StaleHandlesAreRefusedAndSelectedFontsOutliveDeletion shows.
    void TearDown() override
    {
        EXPECT_TRUE(DeleteDC(m_dc));
        for (HFONT f : m_fonts)
            EXPECT_TRUE(DeleteObject(f));
    }
    // Each font stays in m_fonts after a later Use deselects it. The previous font that
    // SelectObject returns is dropped, and TearDown deletes only fonts made here.
    HFONT Use(const LOGFONTA& lf)
    {
        HFONT font = CreateFontIndirectA(&lf);
        EXPECT_NE(font, nullptr);
        m_fonts.push_back(font);
        SelectObject(m_dc, font);
        return font;
    }
    TEXTMETRICA Metrics()
    {
        TEXTMETRICA tm{};
        EXPECT_TRUE(GetTextMetricsA(m_dc, &tm));
        return tm;
    }

    HDC m_dc = nullptr;
    std::vector<HFONT> m_fonts;
};

// Returns "" when PlatformGetFontFile fails. realpath resolves symlinks, so the name is that of
// the real file. When there is no '/', rfind gives npos and npos + 1 is 0, so the whole name is
// kept.
std::string FontFileName(HFONT font)
{
    char path[4096];
    if (!PlatformGetFontFile(font, path, sizeof path))
        return "";
    char* real = realpath(path, nullptr);
    std::string name = real ? real : path;
    std::free(real);
    return name.substr(name.rfind('/') + 1);
}

// A face name that is not in the table, including the empty one, falls back to the fixed-pitch
// gothic file. Latin names match without regard to case.
TEST(GdiFaceTable, EachFaceMapsToItsInstalledFont)
{
    // Starts non-empty so the check proves PlatformCheckFonts clears the message when every font
    // is present.
    char message[512] = "x";
    ASSERT_TRUE(PlatformCheckFonts(message, sizeof message)) << message;
    EXPECT_STREQ(message, "");

    struct Case
    {
        const char* face;
        const char* file;
    };
    const Case cases[] = {
        {kGothic, "ipag.ttf"},
        {kMincho, "ipam.ttf"},
        {kPGothic, "ipagp.ttf"},
        {kPMincho, "ipamp.ttf"},
        {"ms pgothic", "ipagp.ttf"}, // Latin names, without case
        {"Arial", "ipag.ttf"},       // anything else
        {"", "ipag.ttf"},
        // ＭＳ 明朝 with its trail bytes 0x6C, 0x72 in upper case is another name, not the same face.
        {"\x82\x4C\x82\x52\x20\x96\xBE\x92\xA9", "ipag.ttf"},
    };
    for (const Case& c : cases)
    {
        const LOGFONTA lf = GameFont(-20, c.face);
        HFONT font = CreateFontIndirectA(&lf);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(FontFileName(font), c.file) << c.face;
        EXPECT_TRUE(DeleteObject(font));
    }
}

TEST_F(GdiFontTest, MetricsAgreeWithTheBitmapOfEveryFormat)
{
    Use(GameFont(-20));
    // Covers a capital, a descender, half-width katakana, hiragana and a kanji, at both half and
    // full width.
    for (UINT code : {UINT('A'), UINT('g'), UINT('T'), kHalfWidthA, kHiraganaA, kKanjiA})
    {
        SCOPED_TRACE(code);
        const Glyph metrics = Fetch(m_dc, code, GGO_METRICS);
        ASSERT_NE(metrics.size, GDI_ERROR);
        // The black box sizes every bitmap below, so it must be more than one pixel each way to be
        // meaningful.
        const UINT w = metrics.gm.gmBlackBoxX;
        const UINT h = metrics.gm.gmBlackBoxY;
        ASSERT_GT(w, 1u);
        ASSERT_GT(h, 1u);

        struct Format
        {
            UINT format;
            size_t pitch;
            int maxLevel; // 0: one bit a pixel
        };
        // GGO_BITMAP rows are padded to 4-byte units, one bit per pixel: w = 10 gives (10 + 31) /
        // 32 * 4 = 4 bytes. Gray rows use one byte per pixel, rounded up to a multiple of 4: w =
        // 10 gives 12. The top gray levels are 4, 16 and 64.
        const Format formats[] = {
            {GGO_BITMAP, (w + 31) / 32 * 4, 0},
            {GGO_GRAY2_BITMAP, (w + 3) & ~3u, 4},
            {GGO_GRAY4_BITMAP, (w + 3) & ~3u, 16},
            {GGO_GRAY8_BITMAP, (w + 3) & ~3u, 64},
        };
        for (const Format& f : formats)
        {
            SCOPED_TRACE(f.format);
            const Glyph g = Fetch(m_dc, code, f.format);
            EXPECT_EQ(std::memcmp(&g.gm, &metrics.gm, sizeof g.gm), 0);
            ASSERT_EQ(g.size, f.pitch * h);
            int top = 0;
            bool padClear = true;
            for (size_t y = 0; y < h; ++y)
            {
                // For one-bit rows, x runs over every bit of the padded pitch, not just the w
                // visible pixels, so padding bits get checked too.
                for (size_t x = 0; x < f.pitch * (f.maxLevel ? 1 : 8); ++x)
                {
                    // In one-bit mode, pixel x is bit 7 - x % 8 of byte x / 8, counting from the
                    // most significant bit.
                    const int v = f.maxLevel ? g.bits[y * f.pitch + x]
                                             : (g.bits[y * f.pitch + x / 8] >> (7 - x % 8)) & 1;
                    top = std::max(top, v);
                    if (x >= w && v != 0)
                        padClear = false;
                }
            }
            EXPECT_TRUE(padClear);
            EXPECT_EQ(top, f.maxLevel ? f.maxLevel : 1); // solid strokes reach the top level, never beyond
        }
    }
}

// Smooth text relies on real coverage: edges get the levels between blank and solid, not a thresholded
// mask.
TEST_F(GdiFontTest, GrayLevelsShadeTheEdgesOfTheDefaultFont)
{
    Use(GameFont(-20));
    for (UINT code : {UINT('A'), kHiraganaA, kHalfWidthA})
    {
        const Glyph g = Fetch(m_dc, code, GGO_GRAY8_BITMAP);
        // The same 4-byte row rounding as GGO_GRAY8_BITMAP in the previous test.
        const size_t pitch = (g.gm.gmBlackBoxX + 3) & ~3u;
        int blank = 0, edge = 0, solid = 0;
        for (size_t y = 0; y < g.gm.gmBlackBoxY; ++y)
        {
            for (size_t x = 0; x < g.gm.gmBlackBoxX; ++x)
            {
                const BYTE v = g.bits[y * pitch + x];
                // The GGO_GRAY8_BITMAP levels run from 0 for blank to 64 for solid, and anything
                // between counts as an edge.
                blank += v == 0;
                edge += v > 0 && v < 64;
                solid += v == 64;
            }
        }
        EXPECT_GT(blank, 0) << code;
        EXPECT_GT(solid, 0) << code;
        // More than four partial pixels, so a few stray values cannot pass for real antialiasing.
        EXPECT_GT(edge, 4) << code;
    }
}

TEST_F(GdiFontTest, RowsRunTopDownAndBitsMostSignificantFirst)
{
    // A height of -40 gives enough rows for the shape checks below.
    Use(GameFont(-40));
    auto ink = [](const Glyph& g, size_t pitch, size_t row, bool mono) {
        int n = 0;
        for (size_t x = 0; x < g.gm.gmBlackBoxX; ++x)
            n += mono ? (g.bits[row * pitch + x / 8] >> (7 - x % 8)) & 1 : g.bits[row * pitch + x] > 32;
        return n;
    };
    // 'T': a full top bar over a narrow stem.
    const Glyph gray = Fetch(m_dc, 'T', GGO_GRAY8_BITMAP);
    const size_t grayPitch = (gray.gm.gmBlackBoxX + 3) & ~3u;
    // If rows ran bottom-up, the narrow stem would sit in row 0 and this comparison would fail.
    EXPECT_GT(ink(gray, grayPitch, 0, false), 2 * ink(gray, grayPitch, gray.gm.gmBlackBoxY - 1, false));

    // 'L': a stem down the left side and a bar along the bottom. Read most significant bit first, the stem
    // lies in the left third of every row and only the bottom rows reach the right third.
    const Glyph mono = Fetch(m_dc, 'L', GGO_BITMAP);
    const size_t monoPitch = (mono.gm.gmBlackBoxX + 31) / 32 * 4;
    const size_t width = mono.gm.gmBlackBoxX;
    const size_t rows = mono.gm.gmBlackBoxY;
    auto bit = [&](size_t x, size_t y) { return (mono.bits[y * monoPitch + x / 8] >> (7 - x % 8)) & 1; };
    for (size_t y = 0; y < rows; ++y)
    {
        int left = 0;
        int right = 0;
        for (size_t x = 0; x < width / 3; ++x)
            left += bit(x, y);
        for (size_t x = width - width / 3; x < width; ++x)
            right += bit(x, y);
        EXPECT_GT(left, 0) << "row " << y;
        // y + 4 > rows holds only for the last three rows. With rows = 30, that is y = 27, 28 and
        // 29.
        EXPECT_EQ(right > 0, y + 4 > rows) << "row " << y;
    }
}

TEST_F(GdiFontTest, GlyphOriginIsMeasuredUpFromTheBaseline)
{
    Use(GameFont(-40));
    const TEXTMETRICA tm = Metrics();
    const GLYPHMETRICS a = Fetch(m_dc, 'A', GGO_METRICS).gm;
    const GLYPHMETRICS g = Fetch(m_dc, 'g', GGO_METRICS).gm;
    const GLYPHMETRICS kanji = Fetch(m_dc, kKanjiA, GGO_METRICS).gm;
    // Capitals stand on the baseline (this face lifts them by a pixel or two), descenders hang below it.
    EXPECT_GE(a.gmptGlyphOrigin.y - LONG(a.gmBlackBoxY), 0);
    // gmptGlyphOrigin.y is the top of the black box above the baseline, so origin.y minus the box
    // height is the box's bottom.
    EXPECT_LE(a.gmptGlyphOrigin.y - LONG(a.gmBlackBoxY), 3);
    // At a height of -40, a capital's top lies more than 20 pixels above the baseline.
    EXPECT_GT(a.gmptGlyphOrigin.y, 20);
    EXPECT_LE(g.gmptGlyphOrigin.y - LONG(g.gmBlackBoxY), -3);
    // A kanji fits inside the font's ascent and descent.
    EXPECT_LE(kanji.gmptGlyphOrigin.y, tm.tmAscent);
    EXPECT_GE(kanji.gmptGlyphOrigin.y - LONG(kanji.gmBlackBoxY), -tm.tmDescent);
    // The black box starts at or right of the pen position and ends within the advance.
    EXPECT_GE(a.gmptGlyphOrigin.x, 0);
    EXPECT_LE(a.gmptGlyphOrigin.x + LONG(a.gmBlackBoxX), a.gmCellIncX);
}

TEST_F(GdiFontTest, BlankGlyphsHaveNoBitmapButAdvance)
{
    Use(GameFont(-20));
    for (UINT code : {UINT(' '), kIdeographicSpace})
    {
        for (UINT format : {GGO_BITMAP, GGO_GRAY8_BITMAP})
        {
            GLYPHMETRICS gm{};
            BYTE buffer[64];
            // Both the size query and a call with a buffer return 0: a blank glyph has no bitmap
            // bytes.
            EXPECT_EQ(GetGlyphOutlineA(m_dc, code, format, &gm, 0, nullptr, &kMatrix), 0u);
            EXPECT_EQ(GetGlyphOutlineA(m_dc, code, format, &gm, sizeof buffer, buffer, &kMatrix), 0u);
            // At a height of -20 the half-width advance is 10, so the ideographic space takes the
            // full width of 20.
            EXPECT_EQ(gm.gmCellIncX, code == ' ' ? 10 : 20);
            EXPECT_EQ(gm.gmCellIncY, 0);
            // An empty glyph still reports a 1 x 1 black box.
            EXPECT_EQ(gm.gmBlackBoxX, 1u);
            EXPECT_EQ(gm.gmBlackBoxY, 1u);
        }
        EXPECT_NE(Fetch(m_dc, code, GGO_METRICS).size, GDI_ERROR);
    }
}

TEST_F(GdiFontTest, FixedPitchFaceHasHalfAndFullWidthCellsAtEverySize)
{
    // Positive heights ask for a cell height and negative ones for a character height, so both
    // kinds are covered.
    for (LONG height : {-13, -20, -21, -40, 12, 20})
    {
        SCOPED_TRACE(height);
        Use(GameFont(height));
        const TEXTMETRICA tm = Metrics();
        // The advance of 'A' sets the half-width unit that every other width is checked against.
        const SHORT half = Fetch(m_dc, 'A', GGO_METRICS).gm.gmCellIncX;
        ASSERT_GT(half, 0);
        EXPECT_EQ(tm.tmAveCharWidth, half);
        EXPECT_EQ(tm.tmMaxCharWidth, 2 * half);
        EXPECT_EQ(tm.tmPitchAndFamily & TMPF_FIXED_PITCH, 0); // clear means fixed
        // Every printable ASCII code from 0x21 to 0x7E has the half-width advance.
        for (UINT c = 0x21; c < 0x7F; ++c)
            ASSERT_EQ(Fetch(m_dc, c, GGO_METRICS).gm.gmCellIncX, half) << c;
        EXPECT_EQ(Fetch(m_dc, kHalfWidthA, GGO_METRICS).gm.gmCellIncX, half);
        // Hiragana, kanji, the ideographic space and the full-width letter all take two half
        // cells.
        for (UINT c : {kHiraganaA, kKanjiA, kIdeographicSpace, 0x8260u /* Ａ */})
            EXPECT_EQ(Fetch(m_dc, c, GGO_METRICS).gm.gmCellIncX, 2 * half) << c;
    }
    Use(GameFont(-20));
    EXPECT_EQ(Fetch(m_dc, 'A', GGO_METRICS).gm.gmCellIncX, 10);
}

TEST_F(GdiFontTest, ProportionalFaceReportsVariablePitch)
{
    Use(GameFont(-20, kPGothic));
    EXPECT_EQ(Metrics().tmPitchAndFamily & TMPF_FIXED_PITCH, TMPF_FIXED_PITCH);
    EXPECT_NE(Fetch(m_dc, 'i', GGO_METRICS).gm.gmCellIncX, Fetch(m_dc, 'W', GGO_METRICS).gm.gmCellIncX);
}

TEST_F(GdiFontTest, DoubleHeightDoublesTheGlyphs)
{
    Use(GameFont(-20));
    const TEXTMETRICA small = Metrics();
    std::vector<GLYPHMETRICS> single;
    const UINT codes[] = {UINT('A'), UINT('g'), kHiraganaA, kKanjiA};
    for (UINT c : codes)
        single.push_back(Fetch(m_dc, c, GGO_GRAY8_BITMAP).gm);
    Use(GameFont(-40));
    const TEXTMETRICA large = Metrics();
    // Rounding at each size allows a pixel of difference, or two for the full height.
    EXPECT_NEAR(large.tmAscent, 2 * small.tmAscent, 1);
    EXPECT_NEAR(large.tmHeight, 2 * small.tmHeight, 2);
    for (size_t i = 0; i < single.size(); ++i)
    {
        SCOPED_TRACE(codes[i]);
        const GLYPHMETRICS d = Fetch(m_dc, codes[i], GGO_GRAY8_BITMAP).gm;
        EXPECT_EQ(d.gmCellIncX, 2 * single[i].gmCellIncX);
        // Black boxes are rasterised separately at each size, so they may be off by up to two
        // pixels from double.
        EXPECT_NEAR(double(d.gmBlackBoxX), 2.0 * single[i].gmBlackBoxX, 2.0);
        EXPECT_NEAR(double(d.gmBlackBoxY), 2.0 * single[i].gmBlackBoxY, 2.0);
        EXPECT_NEAR(double(d.gmptGlyphOrigin.y), 2.0 * single[i].gmptGlyphOrigin.y, 2.0);
    }
}

TEST_F(GdiFontTest, TextMetricsFollowTheRequestedHeight)
{
    for (LONG height : {12, 13, 20, 40})
    {
        Use(GameFont(height));
        const TEXTMETRICA tm = Metrics();
        // A positive height is the whole cell: ascent plus descent equals the request exactly.
        EXPECT_EQ(tm.tmAscent + tm.tmDescent, height);
        EXPECT_EQ(tm.tmHeight, height);
    }
    for (LONG height : {-13, -20, -40})
    {
        Use(GameFont(height));
        const TEXTMETRICA tm = Metrics();
        EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
        // A negative height is the em: cell height minus internal leading gives back -height.
        EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, -height);
        EXPECT_EQ(tm.tmCharSet, SHIFTJIS_CHARSET);
        EXPECT_EQ(tm.tmWeight, FW_NORMAL);
        EXPECT_EQ(tm.tmPitchAndFamily & (TMPF_TRUETYPE | TMPF_VECTOR), TMPF_TRUETYPE | TMPF_VECTOR);
    }
}

TEST_F(GdiFontTest, WidthScalesTheCharacters)
{
    LOGFONTA lf = GameFont(-20);
    // lfWidth 20 with lfHeight -20 doubles the half-width advance from its default of 10.
    lf.lfWidth = 20;
    Use(lf);
    EXPECT_EQ(Metrics().tmAveCharWidth, 20);
    EXPECT_EQ(Fetch(m_dc, 'A', GGO_METRICS).gm.gmCellIncX, 20);
    EXPECT_EQ(Fetch(m_dc, kKanjiA, GGO_METRICS).gm.gmCellIncX, 40);
    // Width scaling leaves the character height at 20.
    EXPECT_EQ(Metrics().tmHeight - Metrics().tmInternalLeading, 20);
}

TEST_F(GdiFontTest, HeavyWeightEmboldens)
{
    Use(GameFont(20));
    const Glyph normal = Fetch(m_dc, kKanjiA, GGO_GRAY8_BITMAP);
    Use(GameFont(20, kGothic, 1000));
    const Glyph bold = Fetch(m_dc, kKanjiA, GGO_GRAY8_BITMAP);
    auto total = [](const Glyph& g) {
        long sum = 0;
        for (BYTE v : g.bits)
            sum += v;
        return sum;
    };
    // Emboldening adds exactly one pixel to the advance and at least one to the box width, and
    // leaves the box height alone.
    EXPECT_EQ(bold.gm.gmCellIncX, normal.gm.gmCellIncX + 1);
    EXPECT_GE(bold.gm.gmBlackBoxX, normal.gm.gmBlackBoxX + 1);
    EXPECT_EQ(bold.gm.gmBlackBoxY, normal.gm.gmBlackBoxY);
    // Bold ink must exceed normal by more than a tenth. Integer arithmetic: a sum of 5000 needs
    // more than 5500.
    EXPECT_GT(total(bold), total(normal) * 11 / 10);
    EXPECT_EQ(Metrics().tmWeight, 1000);
}

TEST_F(GdiFontTest, MatrixTransformsTheGlyph)
{
    Use(GameFont(-20));
    // Each MAT2 entry is a {fract, value} pair, so eM11 is exactly 2.0 and eM22 exactly 1.0: only
    // x is stretched.
    const MAT2 wide = {{0, 2}, {0, 0}, {0, 0}, {0, 1}};
    GLYPHMETRICS plain{};
    GLYPHMETRICS scaled{};
    ASSERT_NE(GetGlyphOutlineA(m_dc, kKanjiA, GGO_METRICS, &plain, 0, nullptr, &kMatrix), GDI_ERROR);
    ASSERT_NE(GetGlyphOutlineA(m_dc, kKanjiA, GGO_METRICS, &scaled, 0, nullptr, &wide), GDI_ERROR);
    EXPECT_EQ(scaled.gmCellIncX, 2 * plain.gmCellIncX);
    EXPECT_NEAR(double(scaled.gmBlackBoxX), 2.0 * plain.gmBlackBoxX, 2.0);
    EXPECT_EQ(scaled.gmBlackBoxY, plain.gmBlackBoxY);
}

TEST_F(GdiFontTest, BadRequestsFailWithGdiError)
{
    Use(GameFont(-20));
    GLYPHMETRICS gm{};
    BYTE small[4];
    // GGO_NATIVE outlines are refused, as are a null matrix and null metrics.
    EXPECT_EQ(GetGlyphOutlineA(m_dc, kKanjiA, GGO_NATIVE, &gm, 0, nullptr, &kMatrix), GDI_ERROR);
    EXPECT_EQ(GetGlyphOutlineA(m_dc, kKanjiA, GGO_GRAY8_BITMAP, &gm, 0, nullptr, nullptr), GDI_ERROR);
    EXPECT_EQ(GetGlyphOutlineA(m_dc, kKanjiA, GGO_GRAY8_BITMAP, nullptr, 0, nullptr, &kMatrix), GDI_ERROR);
    // A 4-byte buffer is too small for a kanji's gray bitmap, so the call fails.
    EXPECT_EQ(GetGlyphOutlineA(m_dc, kKanjiA, GGO_GRAY8_BITMAP, &gm, sizeof small, small, &kMatrix),
              GDI_ERROR);
    // A glyph index far beyond the font, and then a null DC, each give GDI_ERROR.
    EXPECT_EQ(GetGlyphOutlineA(m_dc, 0xFFFFFF, GGO_GLYPH_INDEX | GGO_METRICS, &gm, 0, nullptr, &kMatrix),
              GDI_ERROR);
    EXPECT_EQ(GetGlyphOutlineA(nullptr, 'A', GGO_METRICS, &gm, 0, nullptr, &kMatrix), GDI_ERROR);
    // A lone lead byte is no character: the font's missing-glyph box, not an error.
    EXPECT_NE(GetGlyphOutlineA(m_dc, 0x82, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &kMatrix), GDI_ERROR);

    LOGFONTA rotated = GameFont(-20);
    // Escapement is in tenths of a degree, so 900 is a quarter turn and font creation refuses it.
    rotated.lfEscapement = 900;
    EXPECT_EQ(CreateFontIndirectA(&rotated), nullptr);
    EXPECT_EQ(CreateFontIndirectA(nullptr), nullptr);
    // A height with no positive counterpart is refused.
    LOGFONTA huge = GameFont(INT32_MIN);
    EXPECT_EQ(CreateFontIndirectA(&huge), nullptr);
}

TEST(GdiObjects, GetObjectReturnsTheRecordTheFontWasMadeFrom)
{
    LOGFONTA lf = GameFont(-40, kGothic, FW_BOLD);
    lf.lfWidth = 0;
    lf.lfItalic = 1;
    lf.lfUnderline = 1;
    lf.lfQuality = ANTIALIASED_QUALITY;
    lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    HFONT font = CreateFontIndirectA(&lf);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(GetObjectType(font), DWORD(OBJ_FONT));
    // A null buffer asks only for the size of the record.
    EXPECT_EQ(GetObjectA(font, 0, nullptr), int(sizeof(LOGFONTA)));
    LOGFONTA back;
    // Fills the target with a pattern so any byte GetObjectA does not write would break the
    // memcmp.
    std::memset(&back, 0xEE, sizeof back);
    ASSERT_EQ(GetObjectA(font, sizeof back, &back), int(sizeof(LOGFONTA)));
    // The whole record, padding included, reads back byte for byte as it was passed in.
    EXPECT_EQ(std::memcmp(&back, &lf, sizeof lf), 0);
    EXPECT_TRUE(DeleteObject(font));

    // Bytes after the face name's end are not part of it: equal fonts read back equal.
    std::memset(lf.lfFaceName, 'X', sizeof lf.lfFaceName);
    std::strcpy(lf.lfFaceName, kMincho);
    // CreateFontA builds its record from its arguments and the face string alone, so it gives the
    // reference without the 'X' tail.
    font = CreateFontA(lf.lfHeight, 0, 0, 0, FW_BOLD, 1, 1, 0, SHIFTJIS_CHARSET, OUT_CHARACTER_PRECIS,
                       CLIP_CHARACTER_PRECIS, ANTIALIASED_QUALITY, FIXED_PITCH | FF_MODERN, kMincho);
    HFONT indirect = CreateFontIndirectA(&lf);
    LOGFONTA a{};
    LOGFONTA b{};
    ASSERT_EQ(GetObjectA(font, sizeof a, &a), int(sizeof a));
    ASSERT_EQ(GetObjectA(indirect, sizeof b, &b), int(sizeof b));
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    EXPECT_EQ(std::string(a.lfFaceName), kMincho);
    EXPECT_TRUE(DeleteObject(font));
    EXPECT_TRUE(DeleteObject(indirect));

    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    EXPECT_EQ(GetObjectType(screen), DWORD(OBJ_DC));
    EXPECT_EQ(GetObjectType(memory), DWORD(OBJ_MEMDC));
    // A DC is not a GDI object that GetObjectA describes.
    EXPECT_EQ(GetObjectA(memory, sizeof a, &a), 0);
    // Memory DCs report 96 pixels per logical inch vertically.
    EXPECT_EQ(GetDeviceCaps(memory, LOGPIXELSY), 96);
    EXPECT_EQ(SetMapMode(memory, MM_TEXT), MM_TEXT);
    EXPECT_EQ(ReleaseDC(nullptr, memory), 0); // a memory DC is deleted, not released
    EXPECT_TRUE(DeleteDC(memory));
    // A DC from GetDC is released instead, and afterwards its handle no longer names any object.
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
    EXPECT_EQ(GetObjectType(screen), 0u);
}

TEST(GdiObjects, StaleHandlesAreRefusedAndSelectedFontsOutliveDeletion)
{
    HDC dc = CreateCompatibleDC(nullptr);
    const LOGFONTA lf = GameFont(-20);
    HFONT first = CreateFontIndirectA(&lf);
    HFONT second = CreateFontIndirectA(&lf);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first);

    // A new DC starts with a default font of its own, which can be selected back.
    const HGDIOBJ original = SelectObject(dc, first);
    // The returned previous font is the DC's own default.
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(GetObjectType(original), DWORD(OBJ_FONT));
    TEXTMETRICA tm{};
    EXPECT_TRUE(GetTextMetricsA(dc, &tm));

    // Deleting the selected font: the DC keeps drawing with it until another font replaces it.
    EXPECT_TRUE(DeleteObject(first));
    // A second delete of the same handle fails, and the handle stops naming any object.
    EXPECT_FALSE(DeleteObject(first));
    EXPECT_EQ(GetObjectType(first), 0u);
    LOGFONTA back{};
    EXPECT_EQ(GetObjectA(first, sizeof back, &back), 0);
    GLYPHMETRICS gm{};
    // The deleted font is still selected and still measures a kanji at its full width of 20.
    EXPECT_GT(GetGlyphOutlineA(dc, 0x889F, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &kMatrix), 0u);
    EXPECT_EQ(gm.gmCellIncX, 20);
    // Selecting another font hands back the deleted handle, and only then is it finally let go.
    EXPECT_EQ(SelectObject(dc, second), HGDIOBJ(first));
    // Selecting the deleted handle is refused with null and leaves second selected, so the next
    // select returns second.
    EXPECT_EQ(SelectObject(dc, first), nullptr);
    EXPECT_EQ(SelectObject(dc, original), HGDIOBJ(second));

    // The default font is a stock object: deleting it changes nothing.
    EXPECT_TRUE(DeleteObject(original));
    // The stock font outlives the DeleteObject call.
    EXPECT_EQ(GetObjectType(original), DWORD(OBJ_FONT));

    EXPECT_FALSE(DeleteObject(nullptr));
    // DeleteObject fails for null, for a value that names no object, and for a DC.
    EXPECT_FALSE(DeleteObject(reinterpret_cast<HGDIOBJ>(uintptr_t(0x1234))));
    EXPECT_FALSE(DeleteObject(dc)); // DCs go with DeleteDC
    EXPECT_TRUE(DeleteObject(second));
    EXPECT_TRUE(DeleteDC(dc));
    // Once the DC is deleted, a second DeleteDC and text metrics on it fail.
    EXPECT_FALSE(DeleteDC(dc));
    EXPECT_FALSE(GetTextMetricsA(dc, &tm));
}

TEST(GdiMulDiv, RoundsToNearestAndRefusesWhatDoesNotFit)
{
    struct Case
    {
        int number, numerator, denominator, result;
    };
    // MulDiv rounds half away from zero: 1 * 1 / 2 = 0.5 gives 1, 5 * -3 / 2 = -7.5 gives -8, and
    // 10 / 3 gives 3. A zero denominator, or a result beyond int such as INT_MAX * 2, gives -1.
    // The product is kept wide enough that INT_MAX * INT_MAX / INT_MAX comes back exact.
    const Case cases[] = {
        {15, 96, 72, 20},
        {30, 96, 72, 40},
        {-15, 96, 72, -20},
        {1, 1, 2, 1},
        {-1, 1, 2, -1},
        {3, 1, 2, 2},
        {5, -3, 2, -8},
        {10, 1, 3, 3},
        {1, 1, 0, -1},
        {INT_MAX, 2, 1, -1},
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
        {INT_MIN, 1, 1, INT_MIN},
        {0, 5, 7, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.result)
            << c.number << " * " << c.numerator << " / " << c.denominator;
}

TEST(GdiFontsDeathTest, MissingFontsGiveAClearMessageInsteadOfAFont)
{
    // The threadsafe style runs the death statement in a freshly started copy of the test binary,
    // so no font is made before setenv.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The configuration lists no font directories, so fontconfig finds no fonts at all.
    const std::string config = testing::TempDir() + "gdi_test_no_fonts.conf";
    std::ofstream(config) << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
    // The child exits 0 only if the check fails, the message names the missing family and both
    // packages to install, and creating the font returns null. The printed message must match the
    // pattern too.
    EXPECT_EXIT(
        {
            // Read when the first font is made, which in this fresh process is below.
            setenv("FONTCONFIG_FILE", config.c_str(), 1);
            char message[512] = "";
            const BOOL present = PlatformCheckFonts(message, sizeof message);
            const std::string text = message;
            const LOGFONTA lf = GameFont(-20);
            HFONT font = CreateFontIndirectA(&lf);
            const bool clear = text.find("IPAGothic") != std::string::npos &&
                               text.find("fonts-ipafont-gothic") != std::string::npos &&
                               text.find("fonts-ipafont-mincho") != std::string::npos;
            std::exit(!present && clear && font == nullptr ? 0 : 1);
        },
        testing::ExitedWithCode(0),
        "IPAGothic is not installed \\(install the package fonts-ipafont-gothic\\)");
}

} // namespace
