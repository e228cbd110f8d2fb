// Text drawn with the platform's fonts: code-page-932 strings become coverage masks through GDI glyphs.
#pragma once

#include "Canvas.h"

#include <map>
#include <stdexcept>
#include <string>
#include <tuple>

struct HFONT__;
struct HDC__;

namespace mkgame {

struct FontSpec
{
    const char* face; // code page 932
    int height;       // pixels, cell height as CreateFontA takes a negative one
    int weight = 400;
};

// Faces the platform maps to installed fonts.
extern const char* const kFaceGothic;  // "ＭＳ ゴシック"
extern const char* const kFacePGothic; // "ＭＳ Ｐゴシック"
extern const char* const kFacePMincho; // "ＭＳ Ｐ明朝"

struct TextMask
{
    Mask mask;
    int baseline = 0; // row of the baseline inside the mask
    int advance = 0;  // pen advance of the whole string
};

class FontError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class GlyphText
{
public:
    GlyphText();
    ~GlyphText();
    GlyphText(const GlyphText&) = delete;
    GlyphText& operator=(const GlyphText&) = delete;

    // The string's glyphs in one mask, trimmed to their ink plus `pad` pixels on every side; `tracking`
    // pixels are added after every character.
    TextMask Render(const FontSpec& font, const std::string& text, int tracking = 0, int pad = 0);

private:
    HFONT__* Font(const FontSpec& font);

    HDC__* m_dc;
    std::map<std::tuple<std::string, int, int>, HFONT__*> m_fonts;
};

} // namespace mkgame
