// A logical font: the record it was made from and, once realised, its installed face at its pixel size.
// Every member runs under the GDI lock.
#pragma once

#include "gdi/face_table.h"
#include "platform/gdi.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace platform::gdi {

struct FontFile;

class Font
{
public:
    Font(const LOGFONTA& logfont, bool stock) : m_logfont(logfont), m_stock(stock) {}
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    const LOGFONTA& LogFont() const { return m_logfont; }
    bool Stock() const { return m_stock; }
    HGDIOBJ Handle() const { return m_handle; }
    void SetHandle(HGDIOBJ handle) { m_handle = handle; }

    // Finds the installed font and sizes it; false (logged) when the face's font is missing.
    bool Realize();
    const char* FilePath() const;
    const TEXTMETRICA& Metrics() const { return m_metrics; }

    DWORD GlyphOutline(UINT code, UINT format, GLYPHMETRICS* metrics, DWORD size, void* buffer,
                       const MAT2* matrix);

private:
    FT_UInt GlyphIndex(UINT code, bool byIndex) const;

    LOGFONTA m_logfont;
    bool m_stock;
    HGDIOBJ m_handle = nullptr;

    bool m_realized = false;
    const FaceMapping* m_mapping = nullptr;
    const FontFile* m_file = nullptr;
    FT_Size m_size = nullptr;
    TEXTMETRICA m_metrics{};
    long m_cellUnits = 0;      // half-width cell in font units (fixed-pitch faces)
    int m_cellPixels = 0;      // the same in pixels
    FT_Pos m_boldStrength = 0; // 26.6 pixels added to the width of bold glyphs
    int m_boldAdvance = 0;
};

} // namespace platform::gdi
