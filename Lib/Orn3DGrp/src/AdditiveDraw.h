// The device states shared by the effects that draw untextured vertices in their own colour, added to what
// is behind them: the debris lines and the flare's glare.
#pragma once

#include "platform/d3d8.h"

inline void SetAdditiveVertexColour(IDirect3DDevice8* device, DWORD fvf)
{
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    device->SetTexture(0, nullptr);
    device->SetVertexShader(fvf);
}
