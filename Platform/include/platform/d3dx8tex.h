// Texture helpers of the Direct3D helper library.
#pragma once

#include "platform/d3d8.h"
#include "platform/d3d8types.h"

// Adjusts a texture request to what the device can create. Every pointer may be NULL (that part of the
// request is left alone; a NULL or 0 size counts as 256). Sizes become powers of two when the device needs
// them and are clamped to its largest texture; 0 levels or more than the full chain become the full chain;
// the format becomes the closest one the device accepts for textures of `usage` (D3DFMT_UNKNOWN asks for
// A8R8G8B8). D3DERR_INVALIDCALL without a device or when the device cannot be queried; D3DERR_NOTAVAILABLE
// when it accepts no format that could stand in (the other outputs are still written).
PLATFORM_API HRESULT WINAPI D3DXCheckTextureRequirements(IDirect3DDevice8* pDevice, UINT* pWidth,
                                                         UINT* pHeight, UINT* pNumMipLevels, DWORD Usage,
                                                         D3DFORMAT* pFormat, D3DPOOL Pool);

// ---------------------------------------------------------------------------------------------------------
// Textures from image files in memory

#define D3DX_DEFAULT ((UINT)-1)

// Filters: one of the five modes, optionally with D3DX_FILTER_DITHER (a hint this layer does not need).
#define D3DX_FILTER_NONE (1 << 0)
#define D3DX_FILTER_POINT (2 << 0)
#define D3DX_FILTER_LINEAR (3 << 0)
#define D3DX_FILTER_TRIANGLE (4 << 0)
#define D3DX_FILTER_BOX (5 << 0)
#define D3DX_FILTER_DITHER (1 << 19)

#ifndef D3DXERR_INVALIDDATA
#define D3DXERR_INVALIDDATA MAKE_D3DHRESULT(2905)
#endif

typedef enum _D3DXIMAGE_FILEFORMAT
{
    D3DXIFF_BMP = 0,
    D3DXIFF_JPG = 1,
    D3DXIFF_TGA = 2,
    D3DXIFF_PNG = 3,
    D3DXIFF_DDS = 4,
    D3DXIFF_PPM = 5,
    D3DXIFF_DIB = 6,
    D3DXIFF_FORCE_DWORD = 0x7fffffff
} D3DXIMAGE_FILEFORMAT;

// What a file holds: its size, its levels and its pixels' format in Direct3D's terms.
typedef struct _D3DXIMAGE_INFO
{
    UINT Width;
    UINT Height;
    UINT Depth;
    UINT MipLevels;
    D3DFORMAT Format;
    D3DRESOURCETYPE ResourceType;
    D3DXIMAGE_FILEFORMAT ImageFileFormat;
} D3DXIMAGE_INFO;

#ifndef PALETTEENTRY_DEFINED
#define PALETTEENTRY_DEFINED
typedef struct tagPALETTEENTRY
{
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
} PALETTEENTRY;
#endif

// Reads DDS (DXT1 to DXT5 and uncompressed pixel formats described by bit masks), BMP, TGA, PNG and JPEG
// files. Width, Height 0 or D3DX_DEFAULT: the file's size; MipLevels 0 or D3DX_DEFAULT: the full chain;
// Format D3DFMT_UNKNOWN: the file's format. The request then goes through D3DXCheckTextureRequirements, the
// image is scaled to the texture's size with `Filter` (D3DX_DEFAULT: triangle; none copies the overlap and
// leaves the rest transparent black), and levels the file does not hold are made from the level above with
// `MipFilter` (D3DX_DEFAULT: box; none picks pixels as point does, so no level is left empty); the mirror
// flags are not supported. Triangle and box average the pixels each target pixel covers, and interpolate
// like linear when enlarging. A non-zero ColorKey (32-bit ARGB, alpha included) turns matching pixels
// into transparent black (with D3DFMT_UNKNOWN, a file format without alpha then asks for one with alpha).
// Block-compressed files stay compressed when the texture takes their format as they are. D3DXERR_INVALIDDATA
// for a file that is not one of these or is damaged; D3DERR_INVALIDCALL for bad arguments. No palette is ever
// written (no paletted texture is made).
PLATFORM_API HRESULT WINAPI D3DXCreateTextureFromFileInMemoryEx(
    IDirect3DDevice8* pDevice, const void* pSrcData, UINT SrcDataSize, UINT Width, UINT Height,
    UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, DWORD Filter, DWORD MipFilter,
    D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY* pPalette, IDirect3DTexture8** ppTexture);

// The Ex form with every choice left to the file: its size and format, a full chain, the managed pool.
PLATFORM_API HRESULT WINAPI D3DXCreateTextureFromFileInMemory(IDirect3DDevice8* pDevice, const void* pSrcData,
                                                              UINT SrcDataSize,
                                                              IDirect3DTexture8** ppTexture);

// The file's description without decoding its pixels.
PLATFORM_API HRESULT WINAPI D3DXGetImageInfoFromFileInMemory(const void* pSrcData, UINT SrcDataSize,
                                                             D3DXIMAGE_INFO* pSrcInfo);
