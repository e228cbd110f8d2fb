// The rules of the glyph cache that do not touch the device: when two selected fonts are one, the font
// drawn for smoothing, cache keys, how far a purge goes, and the use count of a cached glyph.
#pragma once

#include "platform/platform.h"

#include <cstddef>

namespace gtext {

// Two font entries are one when every field of the record (the face name up to its NUL, byte for byte)
// and the smoothing agree.
bool SameFont(const LOGFONTA& a, BOOL smoothA, const LOGFONTA& b, BOOL smoothB);
// The font smooth glyphs are drawn with: height and width doubled.
LOGFONTA DoubleFont(const LOGFONTA& font);

constexpr DWORD GlyphKey(WORD code, WORD fontId)
{
    return DWORD(code) << 16 | fontId;
}

// Popularity stops counting once it has this bit.
constexpr DWORD kPopularityCap = 0x40;
// A purge runs after this many glyphs were made.
constexpr DWORD kGlyphsPerPurge = 1021;

// Unused entries whose popularity is not above this are purged: (n / 2042)^2 x sum / 1021 for n entries
// of total popularity sum; everything when all is set.
DWORD PurgeThreshold(size_t entries, unsigned long long popularitySum, bool all);

// Gives one use back; the last one releases the texture and returns the count to -1.
template <class Release>
void ReleaseGlyphUse(volatile LONG* users, Release release)
{
    if (InterlockedDecrement(users) == 0)
    {
        InterlockedDecrement(users);
        release();
    }
}

// A cached glyph's users: -1 while no copy lives (and the master has no texture), else the number of live
// copies. The first user builds the master's texture; the last one gone releases it.
//   build() -> ErrorCode, copy() -> pointer (NULL on failure), release() -> void
// A failed build or copy leaves the count as it was, so the texture goes with the last real copy.
template <class Build, class Copy, class Release>
auto AcquireGlyphCopy(volatile LONG* users, Build build, Copy copy, Release release) -> decltype(copy())
{
    const bool first = InterlockedIncrement(users) == 0;
    if (first)
    {
        if (build() != 0)
        {
            InterlockedDecrement(users);
            return nullptr;
        }
        InterlockedIncrement(users);
    }
    auto result = copy();
    if (!result)
        ReleaseGlyphUse(users, release);
    return result;
}

} // namespace gtext
