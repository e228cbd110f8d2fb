/*
 * Turns a logical font into a FreeType size with GDI-style text metrics, and draws its glyphs in
 * the formats GetGlyphOutline asks for. Realize looks the face name up in the face table, opens
 * that family's installed file, takes ascent and descent from the OS/2 Windows metrics (or the
 * face's own), scales them to a pixel em from the requested height and width, and fills the
 * TEXTMETRICA. GlyphOutline reads the mapping, file and size that only a successful Realize sets,
 * so callers realise first. It then loads one outline, fixes its advance, applies bold, slant and
 * the caller's matrix, and rasterises the pixel-aligned black box.
 */
#include "gdi/font.h"

#include "gdi/font_files.h"
#include "kernel/log.h"
#include "text/cp932.h"

#include FT_BITMAP_H
#include FT_GLYPH_H
#include FT_SIZES_H
#include FT_OUTLINE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

namespace platform::gdi {
namespace {

// The cell height a DC's default font and a height of 0 get.
constexpr LONG kDefaultHeight = 16;
// Larger glyphs than this are refused rather than allocated.
constexpr size_t kMaxGlyphPixels = size_t(1) << 26;

// FIXED holds a signed whole part and an unsigned 1/65536 fraction, so the two add. For example,
// value -1 with fract 0x8000 gives -65536 + 32768, which is -0.5 in 16.16.
FT_Fixed FromFixed(FIXED f)
{
    return static_cast<FT_Fixed>(f.value) * 65536 + f.fract;
}

// The matrix callers pass to make glyphs a hair larger (1 + 1/65536) counts as the identity: applying it
// would only jitter the rounding of the black box.
bool NearIdentity(const FT_Matrix& m)
{
    // Each entry may be off by up to 2/65536 from the identity.
    auto near = [](FT_Fixed v, FT_Fixed target) { return v >= target - 2 && v <= target + 2; };
    return near(m.xx, 0x10000) && near(m.yy, 0x10000) && near(m.xy, 0) && near(m.yx, 0);
}

// Code-page-932 character code to Unicode; 0 (the missing glyph) for a code that is no character.
char32_t CodeToUnicode(UINT code)
{
    // Codes up to 0xFF are one byte; larger codes up to 0xFFFF are a lead byte (the high byte)
    // then a trail byte.
    char bytes[2];
    size_t length;
    if (code <= 0xFF)
    {
        bytes[0] = static_cast<char>(code);
        length = 1;
    }
    else if (code <= 0xFFFF)
    {
        bytes[0] = static_cast<char>(code >> 8);
        bytes[1] = static_cast<char>(code & 0xFF);
        length = 2;
    }
    else
        return 0;
    const text::DecodedChar c = text::DecodeChar932(std::string_view(bytes, length), 0);
    // The decoder must use every byte given, so 0x4142 gives 0: it decodes as the single-byte 'A',
    // length 1 rather than 2.
    return c.valid && c.length == length ? c.codePoint : 0;
}

} // namespace

Font::~Font()
{
    // Only a successful Realize sets m_size. The FT_Face belongs to the file cache and is not
    // released here.
    if (m_size)
        FT_Done_Size(m_size);
}

const char* Font::FilePath() const
{
    // This is empty until Realize has found a file.
    return m_file ? m_file->path.c_str() : "";
}

bool Font::Realize()
{
    // After success, the metrics and size are reused. A failed attempt leaves m_realized false, so
    // the next call tries again.
    if (m_realized)
        return true;
    const FaceMapping& mapping = FindFace(m_logfont.lfFaceName);
    const FontFile* file = OpenFamily(mapping.family, mapping.package);
    if (!file)
        return false;
    FT_Face face = file->face;
    FT_Size size = nullptr;
    // Each Font gets its own FT_Size, so fonts of different sizes share one face. Every use must
    // activate it first.
    if (FT_New_Size(face, &size) != 0)
    {
        LogError("fonts: cannot size %s", file->path.c_str());
        return false;
    }

    // Cell metrics as the face's Windows metrics give them, like the fonts the game was made with.
    const double upem = face->units_per_EM;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    long ascentUnits = face->ascender;
    long descentUnits = -face->descender;
    // FreeType reports version 0xFFFF when the OS/2 table is missing. A zero Windows span also
    // falls back to the face's own ascender and descender.
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0)
    {
        ascentUnits = os2->usWinAscent;
        descentUnits = os2->usWinDescent;
    }
    // If no span is usable, the whole em sits above the baseline.
    if (ascentUnits + descentUnits <= 0)
    {
        ascentUnits = face->units_per_EM;
        descentUnits = 0;
    }
    const long aveUnits =
        os2 && os2->version != 0xFFFF && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : face->units_per_EM / 2;
    const bool fixed = mapping.fixedPitch;
    // The half-width cell is the average width, unless that is wider than an em; then it is half
    // an em, and never less than 1 unit.
    m_cellUnits = aveUnits <= face->units_per_EM ? aveUnits : face->units_per_EM / 2;
    if (m_cellUnits <= 0)
        m_cellUnits = 1;

    const LONG requested = m_logfont.lfHeight != 0 ? m_logfont.lfHeight : kDefaultHeight;
    double em;
    LONG ascent;
    LONG descent;
    // A negative height is the em in pixels. With upem 1000, ascent 880 and descent 120, a height
    // of -16 gives em 16, ascent 14 and descent 2.
    if (requested < 0)
    {
        em = -double(requested);
        ascent = std::lround(ascentUnits * em / upem);
        descent = std::lround(descentUnits * em / upem);
    }
    else
    {
        // A cell height: ascent and descent share exactly that many pixels.
        const double scale = double(requested) / double(ascentUnits + descentUnits);
        em = upem * scale;
        ascent = std::lround(ascentUnits * scale);
        descent = requested - ascent;
    }
    // The natural width is the half-width cell for fixed-pitch faces and the average width
    // otherwise. lfWidth stretches the horizontal em so that this width becomes |lfWidth| pixels.
    // With em 16, cell 500 of upem 1000 and lfWidth 10, natural is 8, so emX is 20.
    const double natural = (fixed ? m_cellUnits : aveUnits) * em / upem;
    const double emX =
        m_logfont.lfWidth != 0 && natural > 0 ? em * std::abs(double(m_logfont.lfWidth)) / natural : em;
    // Sizes are in 26.6 at 72 dpi, so points and pixels coincide. Each axis is kept at least 1/64
    // pixel.
    const FT_F26Dot6 width = std::max<FT_F26Dot6>(1, std::lround(emX * 64));
    const FT_F26Dot6 height = std::max<FT_F26Dot6>(1, std::lround(em * 64));
    if (FT_Activate_Size(size) != 0 || FT_Set_Char_Size(face, width, height, 72, 72) != 0)
    {
        LogError("fonts: %s cannot be drawn at %.1f pixels", file->path.c_str(), em);
        FT_Done_Size(size);
        return false;
    }

    // The cell uses the stretched em: 500 units at emX 20 of upem 1000 gives 10 pixels.
    m_cellPixels = std::max(1L, std::lround(m_cellUnits * emX / upem));
    if (m_logfont.lfWeight >= FW_SEMIBOLD)
    {
        // Synthetic bold, as the game's fonts have no bold design: wider strokes, one pixel more advance
        // at text sizes.
        m_boldStrength = std::max<FT_Pos>(64, std::lround(em * 64 / 24));
        m_boldAdvance = int((m_boldStrength + 32) / 64);
    }

    TEXTMETRICA& tm = m_metrics;
    tm = TEXTMETRICA{};
    tm.tmAscent = ascent;
    tm.tmDescent = descent;
    tm.tmHeight = ascent + descent;
    // Internal leading is whatever the cell height exceeds the em by, never negative.
    tm.tmInternalLeading = std::max(0L, long(tm.tmHeight) - std::lround(em));
    const long lineGap = hhea ? hhea->Line_Gap : 0;
    const long hheaSpan = hhea ? hhea->Ascender - hhea->Descender : ascentUnits + descentUnits;
    // External leading is the hhea line gap minus how far the Windows span exceeds the hhea span,
    // floored at 0.
    const long externalUnits = std::max(0L, lineGap - ((ascentUnits + descentUnits) - hheaSpan));
    tm.tmExternalLeading = std::lround(externalUnits * em / upem);
    tm.tmAveCharWidth = (fixed ? m_cellPixels : std::lround(aveUnits * emX / upem)) + m_boldAdvance;
    // In fixed-pitch faces, the widest character is a full-width one, which is two cells.
    tm.tmMaxCharWidth =
        (fixed ? 2 * m_cellPixels : std::lround(face->max_advance_width * emX / upem)) + m_boldAdvance;
    tm.tmWeight = m_logfont.lfWeight != 0 ? m_logfont.lfWeight : FW_NORMAL;
    tm.tmOverhang = 0;
    tm.tmDigitizedAspectX = 96;
    tm.tmDigitizedAspectY = 96;
    tm.tmFirstChar = 0x1F;
    tm.tmLastChar = 0xFF;
    tm.tmDefaultChar = 0x1F;
    tm.tmBreakChar = 0x20;
    tm.tmItalic = m_logfont.lfItalic ? 0xFF : 0;
    tm.tmUnderlined = m_logfont.lfUnderline ? 0xFF : 0;
    tm.tmStruckOut = m_logfont.lfStrikeOut ? 0xFF : 0;
    // The pitch bit is set for variable-pitch fonts.
    tm.tmPitchAndFamily =
        BYTE((fixed ? 0 : TMPF_FIXED_PITCH) | TMPF_VECTOR | TMPF_TRUETYPE | mapping.familyBits);
    // DEFAULT_CHARSET is reported as Shift-JIS. Any other value is reported as given.
    tm.tmCharSet = m_logfont.lfCharSet == DEFAULT_CHARSET ? BYTE(SHIFTJIS_CHARSET) : m_logfont.lfCharSet;

    m_mapping = &mapping;
    m_file = file;
    m_size = size;
    m_realized = true;
    return true;
}

FT_UInt Font::GlyphIndex(UINT code, bool byIndex) const
{
    // A glyph index passes through unchecked; GlyphOutline compares it with num_glyphs.
    if (byIndex)
        return code;
    const char32_t c = CodeToUnicode(code);
    // An unmapped code and an undecodable one both give glyph 0.
    return c != 0 ? FT_Get_Char_Index(m_file->face, c) : 0;
}

DWORD Font::GlyphOutline(UINT code, UINT format, GLYPHMETRICS* metrics, DWORD size, void* buffer,
                         const MAT2* matrix)
{
    // GGO_GLYPH_INDEX and GGO_UNHINTED are modifiers. The rest must be exactly one of the five
    // formats drawn here.
    const UINT kind = format & ~UINT(GGO_GLYPH_INDEX | GGO_UNHINTED);
    if (kind != GGO_METRICS && kind != GGO_BITMAP && kind != GGO_GRAY2_BITMAP && kind != GGO_GRAY4_BITMAP &&
        kind != GGO_GRAY8_BITMAP)
    {
        LogError("GetGlyphOutlineA: format 0x%x is not provided", format);
        return GDI_ERROR;
    }
    // Both pointers are required, even when only metrics are asked for.
    if (!metrics || !matrix)
    {
        LogError("GetGlyphOutlineA: no %s", metrics ? "MAT2" : "GLYPHMETRICS");
        return GDI_ERROR;
    }
    FT_Face face = m_file->face;
    const FT_UInt index = GlyphIndex(code, (format & GGO_GLYPH_INDEX) != 0);
    if (index >= FT_UInt(face->num_glyphs))
    {
        LogError("GetGlyphOutlineA: glyph index %u is beyond the font's %ld", index, face->num_glyphs);
        return GDI_ERROR;
    }
    // NO_BITMAP makes FreeType load the outline even where the font embeds bitmaps. Any
    // non-outline result is refused below.
    const FT_Int32 flags =
        FT_LOAD_NO_BITMAP | ((format & GGO_UNHINTED) ? FT_LOAD_NO_HINTING : FT_LOAD_TARGET_NORMAL);
    // The face is shared between Fonts, so this font's size must be active before loading.
    if (FT_Activate_Size(m_size) != 0 || FT_Load_Glyph(face, index, flags) != 0 ||
        face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
    {
        LogError("GetGlyphOutlineA: glyph %u of %s cannot be loaded", index, m_file->path.c_str());
        return GDI_ERROR;
    }
    FT_GlyphSlot slot = face->glyph;
    FT_Outline& outline = slot->outline;

    FT_Pos advance;
    if (m_mapping->fixedPitch)
    {
        // Whole half-width cells, so a full-width character is exactly two half-width ones at any size.
        FT_Fixed units = 0;
        FT_Get_Advance(face, index, FT_LOAD_NO_SCALE, &units);
        // The advance is rounded to whole half-width cells. With cell 500 units, a 1000-unit glyph
        // is 2 cells, that is 2 × 10 × 64 in 26.6.
        advance = FT_Pos(std::lround(double(units) / double(m_cellUnits))) * m_cellPixels * 64;
    }
    else
        advance = (slot->advance.x + 32) & -64;
    if (m_boldStrength != 0)
    {
        // Bold widens only horizontally, so ascent and descent stay as the metrics report.
        FT_Outline_EmboldenXY(&outline, m_boldStrength, 0);
        advance += m_boldAdvance * 64;
    }

    FT_Matrix transform = {0x10000, 0, 0, 0x10000};
    bool transformed = false;
    if (m_logfont.lfItalic)
    {
        transform.xy = 0x366A; // a slant of about 12 degrees
        transformed = true;
    }
    // MAT2 puts eM21 in the x-from-y slot, so it fills FT_Matrix.xy, and eM12 fills yx.
    const FT_Matrix user = {FromFixed(matrix->eM11), FromFixed(matrix->eM21), FromFixed(matrix->eM12),
                            FromFixed(matrix->eM22)};
    // The advance is turned by the caller's matrix only, never by the italic slant.
    FT_Vector cellIncrement = {advance, 0};
    if (!NearIdentity(user))
    {
        FT_Matrix_Multiply(&user, &transform); // the slant first, then the caller's matrix
        FT_Vector_Transform(&cellIncrement, &user);
        transformed = true;
    }
    if (transformed)
        FT_Outline_Transform(&outline, &transform);
    // Each 26.6 value rounds to the nearest pixel.
    metrics->gmCellIncX = SHORT((cellIncrement.x + 32) >> 6);
    metrics->gmCellIncY = SHORT((cellIncrement.y + 32) >> 6);

    FT_BBox box;
    FT_Outline_Get_CBox(&outline, &box);
    // The box is widened outward to whole pixels. xMin 70 becomes 64, and xMax 200 becomes 256, so
    // the width is 3.
    const FT_Pos left = box.xMin & -64;
    const FT_Pos bottom = box.yMin & -64;
    const FT_Pos right = (box.xMax + 63) & -64;
    const FT_Pos top = (box.yMax + 63) & -64;
    // An outline with no points, such as a space, counts as blank.
    const size_t width = outline.n_points > 0 ? size_t((right - left) >> 6) : 0;
    const size_t height = outline.n_points > 0 ? size_t((top - bottom) >> 6) : 0;
    if (width == 0 || height == 0)
    {
        // A blank glyph: no bitmap, a one-pixel box at the pen, the advance as usual.
        metrics->gmBlackBoxX = 1;
        metrics->gmBlackBoxY = 1;
        metrics->gmptGlyphOrigin = POINT{0, 0};
        // A metrics request returns 1 here, and bitmap requests report a size of 0.
        return kind == GGO_METRICS ? 1 : 0;
    }
    // The limits are 0x7FFF per side and kMaxGlyphPixels in all.
    if (width > 0x7FFF || height > 0x7FFF || width * height > kMaxGlyphPixels)
    {
        LogError("GetGlyphOutlineA: a glyph of %zux%zu pixels is too large", width, height);
        return GDI_ERROR;
    }
    metrics->gmBlackBoxX = UINT(width);
    metrics->gmBlackBoxY = UINT(height);
    // The origin is the box's left edge and its top, measured in pixels upward from the baseline.
    metrics->gmptGlyphOrigin = POINT{LONG(left >> 6), LONG(top >> 6)};
    if (kind == GGO_METRICS)
        return 1;

    const bool mono = kind == GGO_BITMAP;
    // Monochrome rows are 1 bit per pixel, padded to 32 bits; gray rows are 1 byte per pixel,
    // padded to 4 bytes. A width of 10 gives a pitch of 4 or 12.
    const size_t pitch = mono ? (width + 31) / 32 * 4 : (width + 3) & ~size_t(3);
    const size_t needed = pitch * height;
    // A null buffer or zero size asks only for the byte count.
    if (!buffer || size == 0)
        return DWORD(needed);
    if (size < needed)
    {
        LogError("GetGlyphOutlineA: buffer of %u bytes for a glyph of %zu", size, needed);
        return GDI_ERROR;
    }

    // Every format is drawn from the same box, so the metrics never depend on the format asked for.
    std::vector<unsigned char> pixels(needed, 0);
    // The box's bottom-left corner moves to the origin, so the outline fills the bitmap exactly.
    FT_Outline_Translate(&outline, -left, -bottom);
    FT_Bitmap bitmap;
    FT_Bitmap_Init(&bitmap);
    bitmap.rows = unsigned(height);
    bitmap.width = unsigned(width);
    bitmap.pitch = int(pitch); // positive: the top row first
    bitmap.buffer = pixels.data();
    bitmap.pixel_mode = mono ? FT_PIXEL_MODE_MONO : FT_PIXEL_MODE_GRAY;
    bitmap.num_grays = mono ? 2 : 256;
    if (FT_Outline_Get_Bitmap(Library(), &outline, &bitmap) != 0)
    {
        LogError("GetGlyphOutlineA: glyph %u of %s cannot be drawn", index, m_file->path.c_str());
        return GDI_ERROR;
    }
    if (!mono)
    {
        // The 0–255 coverage is rescaled to 0..levels inclusive, rounding to nearest. For 64
        // levels, 255 gives 64 and 128 gives 32.
        const unsigned levels = kind == GGO_GRAY2_BITMAP ? 4 : kind == GGO_GRAY4_BITMAP ? 16 : 64;
        for (unsigned char& p : pixels)
            p = static_cast<unsigned char>((p * levels + 127) / 255);
    }
    // Only the needed bytes are written, whatever size the caller passed.
    std::memcpy(buffer, pixels.data(), needed);
    return DWORD(needed);
}

} // namespace platform::gdi
