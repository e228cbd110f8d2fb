// Glyph bitmaps into glyph textures: which texture format glyphs use, the grey bitmap of a smooth glyph
// (drawn at twice the size and reduced, which keeps thin strokes), and the texels written from 1-bit and
// grey bitmaps. Grey bitmaps keep 8-bit values whatever the texture format, so a bitmap stays good when
// the format changes with the display mode.
#pragma once

#include "platform/d3d8types.h"
#include "platform/platform.h"

#include <cstddef>
#include <functional>

namespace gtext {

// What the device makes of a texture format asked for (its nearest usable format), D3DFMT_UNKNOWN when
// it offers nothing.
using FormatAnswer = std::function<D3DFORMAT(D3DFORMAT requested)>;

// A8R8G8B8 on a 32-bit display that takes it as it is; else A4R4G4B4 when taken as it is; else A8R8G8B8
// when taken as it is; else D3DFMT_UNKNOWN (no glyphs). Only formats the fills below write are chosen.
D3DFORMAT ChooseGlyphFormat(D3DFORMAT displayFormat, const FormatAnswer& answer);

// Bytes a grey row takes (4-byte aligned).
constexpr size_t GreyPitch(UINT width)
{
    return (size_t(width) + 3) & ~size_t(3);
}

// The grey bitmap of width x height from the double-size GGO_GRAY8_BITMAP glyph of doubleWidth x
// doubleHeight: each value the sum of a 2 x 2 block (0-64 each), at most 255; columns whose block starts
// beyond the double glyph are 0, and pixels outside it count as 0. Padding bytes are 0. false (nothing
// written) when the destination holds fewer than GreyPitch(width) x height bytes.
bool DownsampleGlyph(const BYTE* source, size_t sourceSize, UINT doubleWidth, UINT doubleHeight, BYTE* dest,
                     size_t destSize, UINT width, UINT height);

// Texels of a glyph (width x height, rows `pitch` bytes apart) in A8R8G8B8 or A4R4G4B4. Grey bitmaps hold
// 0-255 a pixel in GreyPitch rows and give white with that alpha (A4R4G4B4 keeps its top four bits); 1-bit
// bitmaps, bits most significant first in rows size / height bytes apart, give opaque white or 0. false
// (nothing written) for another format or a bitmap too short for the box.
bool FillGreyTexels(D3DFORMAT format, const BYTE* bitmap, size_t size, UINT width, UINT height, BYTE* texels,
                    size_t pitch);
bool FillMonoTexels(D3DFORMAT format, const BYTE* bitmap, size_t size, UINT width, UINT height, BYTE* texels,
                    size_t pitch);

} // namespace gtext
