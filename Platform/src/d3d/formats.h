// Pixel formats: how each Direct3D format is stored in memory and uploaded to OpenGL, and which formats the
// adapter accepts for textures, display modes and depth buffers.
#pragma once

#include "d3d/gl.h"
#include "platform/d3d8types.h"

#include <vector>

namespace platform::d3d {

struct FormatInfo
{
    D3DFORMAT format = D3DFMT_UNKNOWN;
    UINT bytes = 0; // a pixel, or a 4 x 4 block when compressed
    bool compressed = false;
    bool converted = false; // uploaded through a conversion to BGRA bytes
    GLenum internal = 0;
    GLenum glFormat = 0;
    GLenum glType = 0;
};

// Null for a format no texture can have.
const FormatInfo* TextureFormatInfo(D3DFORMAT format);

// The texture formats accepted now (the test hook may narrow them).
bool TextureFormatSupported(D3DFORMAT format);
void SetSupportedTextureFormatList(const std::vector<D3DFORMAT>& formats);

bool IsDisplayFormat(D3DFORMAT format);    // what a display mode or back buffer can be
bool IsBackBufferFormat(D3DFORMAT format); // display formats and those with alpha
bool IsDepthFormat(D3DFORMAT format);      // a depth buffer the device can make
bool DepthHasStencil(D3DFORMAT format);
UINT FormatBitsPerPixel(D3DFORMAT format);

// Bytes of one row of pixels (or of blocks) and of a whole level.
UINT RowPitch(const FormatInfo& info, UINT width);
UINT LevelBytes(const FormatInfo& info, UINT width, UINT height);

// A8R3G3B2 pixels to BGRA bytes.
void ConvertRowToBgra(const FormatInfo& info, const BYTE* source, BYTE* destination, UINT pixels);

} // namespace platform::d3d
