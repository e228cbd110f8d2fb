/*
 * Holds the glyph cache's comparisons and arithmetic: font identity, the doubled font and the
 * purge threshold.
 */
#include "text/GGlyphCacheRules.h"

#include <cstring>

namespace gtext {

bool SameFont(const LOGFONTA& a, BOOL smoothA, const LOGFONTA& b, BOOL smoothB)
{
    // The smoothing flags compare as true or false, so any nonzero BOOL matches TRUE.
    return (smoothA != FALSE) == (smoothB != FALSE) && a.lfHeight == b.lfHeight && a.lfWidth == b.lfWidth &&
           a.lfEscapement == b.lfEscapement && a.lfOrientation == b.lfOrientation &&
           a.lfWeight == b.lfWeight && a.lfItalic == b.lfItalic && a.lfUnderline == b.lfUnderline &&
           a.lfStrikeOut == b.lfStrikeOut && a.lfCharSet == b.lfCharSet &&
           a.lfOutPrecision == b.lfOutPrecision && a.lfClipPrecision == b.lfClipPrecision &&
           a.lfQuality == b.lfQuality && a.lfPitchAndFamily == b.lfPitchAndFamily &&
           std::strncmp(a.lfFaceName, b.lfFaceName, LF_FACESIZE) == 0;
}

LOGFONTA DoubleFont(const LOGFONTA& font)
{
    LOGFONTA twice = font;
    twice.lfHeight *= 2;
    twice.lfWidth *= 2;
    return twice;
}

DWORD PurgeThreshold(size_t entries, unsigned long long popularitySum, bool all)
{
    if (all)
        return 0xFFFFFFFF;
    const double share = double(entries) * (1.0 / 2042.0);
    // With 1021 entries and a popularity sum of 4084, the share is 0.5 and the threshold is 0.25 x
    // 4084 / 1021 = 1.
    const double threshold = share * share * double(popularitySum) * (1.0 / 1021.0);
    // The value is clamped before conversion, so large sums give the maximum DWORD.
    return threshold >= 4294967295.0 ? 0xFFFFFFFF : DWORD(threshold);
}

} // namespace gtext
