/*
 * Turns strings into coverage masks using GDI glyph bitmaps. The constructor creates a memory
 * device context and throws FontError if it fails or if PlatformCheckFonts reports a problem. Font
 * creates one HFONT per face, height and weight and caches it for the object's lifetime. Render
 * selects that font, asks GDI for each character's 8-bit gray bitmap and advances a pen along the
 * string. It then trims to the union of the ink boxes and sums the glyphs into one Mask with its
 * baseline row. The destructor deletes every cached font and then the device context.
 */
#include "GlyphText.h"

#include "MkgameTexts.h"

#include "platform/platform.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace mkgame {

const char* const kFaceGothic = texts::kFaceGothic;
const char* const kFacePGothic = texts::kFacePGothic;
const char* const kFacePMincho = texts::kFacePMincho;

namespace {

// `bits` holds one byte per pixel with levels 0 to 64, in rows `pitch` bytes long.
struct Glyph
{
    GLYPHMETRICS gm{};
    std::vector<uint8_t> bits; // GGO_GRAY8_BITMAP, levels 0 to 64
    int pitch = 0;
};

} // namespace

// The fonts are checked up front, so a missing face fails at construction rather than partway
// through drawing.
GlyphText::GlyphText() : m_dc(CreateCompatibleDC(nullptr))
{
    if (!m_dc)
        throw FontError("no memory device context");
    char message[512] = {};
    if (!PlatformCheckFonts(message, sizeof message))
        throw FontError(message);
}

GlyphText::~GlyphText()
{
    // The cached fonts are deleted before the device context they were selected into.
    for (auto& [spec, font] : m_fonts)
        DeleteObject(font);
    DeleteDC(m_dc);
}

HFONT GlyphText::Font(const FontSpec& spec)
{
    // The key copies the face string, so specs that differ only in where their face text is stored
    // share one cached HFONT.
    const auto key = std::make_tuple(std::string(spec.face), spec.height, spec.weight);
    auto found = m_fonts.find(key);
    if (found != m_fonts.end())
        return found->second;
    // The height is passed negated, with the Shift-JIS charset, TrueType precision and antialiased
    // quality; a null result means the face could not be made.
    HFONT font =
        CreateFontA(-spec.height, 0, 0, 0, spec.weight, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET, OUT_TT_PRECIS,
                    CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, spec.face);
    if (!font)
        throw FontError("a font face is not installed (run scripts/deps)");
    m_fonts.emplace(key, font);
    return font;
}

TextMask GlyphText::Render(const FontSpec& spec, const std::string& text, int tracking, int pad)
{
    // The font stays selected in m_dc after Render returns; each call selects its own font again.
    SelectObject(m_dc, Font(spec));
    // Each MAT2 entry is a FIXED {fraction, whole}, so {0, 1} is 1.0 and the matrix leaves glyphs
    // unscaled and unrotated.
    static const MAT2 kIdentity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

    struct Placed
    {
        Glyph glyph;
        int x;   // black box left, from the pen origin of the string
        int top; // black box top, up from the baseline
    };
    std::vector<Placed> placed;
    int pen = 0;
    for (const char* at = text.c_str(); *at;)
    {
        // CharNextExA with CP_ACP steps over double-byte characters by the system code page. A
        // two-byte step packs lead and trail as lead << 8 | trail, so bytes 0x82 0xA0 give code
        // 0x82A0.
        const char* next = CharNextExA(CP_ACP, at, 0);
        UINT code = static_cast<uint8_t>(at[0]);
        if (next - at == 2)
            code = code << 8 | static_cast<uint8_t>(at[1]);
        at = next;
        Placed p;
        // A zero-size buffer asks only for the size the bitmap needs. Size 0 means a glyph without
        // ink, such as a space, which still advances the pen.
        const DWORD size =
            GetGlyphOutlineA(m_dc, code, GGO_GRAY8_BITMAP, &p.glyph.gm, 0, nullptr, &kIdentity);
        if (size == GDI_ERROR)
            throw FontError("no glyph for character code " + std::to_string(code));
        if (size > 0)
        {
            p.glyph.bits.resize(size);
            if (GetGlyphOutlineA(m_dc, code, GGO_GRAY8_BITMAP, &p.glyph.gm, size, p.glyph.bits.data(),
                                 &kIdentity) == GDI_ERROR)
                throw FontError("no glyph bitmap for character code " + std::to_string(code));
            // GDI pads each bitmap row to a multiple of four bytes; a black box 13 pixels wide
            // gives a pitch of 16.
            p.glyph.pitch = static_cast<int>((p.glyph.gm.gmBlackBoxX + 3) & ~3u);
        }
        // x is measured from the string's pen start, and top is the height above the baseline.
        p.x = pen + p.glyph.gm.gmptGlyphOrigin.x;
        p.top = p.glyph.gm.gmptGlyphOrigin.y;
        pen += p.glyph.gm.gmCellIncX + tracking;
        placed.push_back(std::move(p));
    }
    // Takes back the tracking added after the last character. Two glyphs advancing 10 each with
    // tracking 2 reach 24, and the advance is then 22.
    if (!placed.empty())
        pen -= tracking;

    // Glyph tops count upwards, so the ink box takes the largest top and the smallest bottom.
    int left = INT_MAX, right = INT_MIN, top = INT_MIN, bottom = INT_MAX;
    for (const Placed& p : placed)
    {
        if (p.glyph.bits.empty())
            continue;
        left = std::min(left, p.x);
        right = std::max(right, p.x + static_cast<int>(p.glyph.gm.gmBlackBoxX));
        top = std::max(top, p.top);
        bottom = std::min(bottom, p.top - static_cast<int>(p.glyph.gm.gmBlackBoxY));
    }
    TextMask out;
    out.advance = pen;
    // Without any ink (an empty string, or only blank glyphs) the result has an empty mask,
    // baseline 0, and only the advance set.
    if (left == INT_MAX)
        return out;
    // For ink from x = -1 to 20, top 14 and bottom -3 with pad 1, the mask is 23 x 19 and the
    // baseline row is 15.
    out.mask = Mask(right - left + 2 * pad, top - bottom + 2 * pad);
    out.baseline = top + pad;
    for (const Placed& p : placed)
    {
        if (p.glyph.bits.empty())
            continue;
        const int ox = p.x - left + pad;
        // Rows run downwards from the top of the mask, so a glyph's first row sits (baseline -
        // top) rows down.
        const int oy = out.baseline - p.top;
        for (UINT y = 0; y < p.glyph.gm.gmBlackBoxY; ++y)
            for (UINT x = 0; x < p.glyph.gm.gmBlackBoxX; ++x)
            {
                // Levels are scaled from 0..64 to 0..1; where glyphs overlap their coverage adds
                // up and is capped at 1.
                const float v = p.glyph.bits[y * p.glyph.pitch + x] / 64.0f;
                float& d = out.mask.a[static_cast<size_t>(oy + y) * out.mask.width + ox + x];
                d = std::min(1.0f, d + v);
            }
    }
    return out;
}

} // namespace mkgame
