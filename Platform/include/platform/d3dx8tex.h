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
