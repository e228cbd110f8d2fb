// The sprite frame the drawing benchmarks share: 2,000 pre-transformed, alpha-blended 32 x 32 quads at
// 640 x 480, placed the same way every frame, and the device states the 2D library draws them with.
#pragma once

#include "platform/platform.h"

#include <cmath>

namespace bench_sprites {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kSprites = 2000;
constexpr int kSide = 32;
constexpr DWORD kColor = 0xC0FFFFFF;
constexpr DWORD kFvf = 0x1C4; // position with rhw, diffuse, specular, one texture coordinate pair

struct Vertex
{
    float x, y, z, rhw;
    DWORD diffuse;
    DWORD specular;
    float u, v;
};

// Where sprite i stands in a frame: each moves a little every frame.
inline float PlaceX(int i, int frame)
{
    return std::fmod(i * 37.f + frame * 1.5f, static_cast<float>(kWidth - kSide));
}
inline float PlaceY(int i, int frame)
{
    return std::fmod(i * 53.f + frame * 0.5f + (i / 7) * 3.f, static_cast<float>(kHeight - kSide));
}

// Six vertices (two triangles) of one sprite.
inline void WriteQuad(Vertex* out, float x, float y, float u1, float v1, float u2, float v2)
{
    const Vertex corners[4] = {{x, y, 0.f, 1.f, kColor, 0, u1, v1},
                               {x + kSide, y, 0.f, 1.f, kColor, 0, u2, v1},
                               {x, y + kSide, 0.f, 1.f, kColor, 0, u1, v2},
                               {x + kSide, y + kSide, 0.f, 1.f, kColor, 0, u2, v2}};
    static const int kOrder[6] = {0, 1, 2, 2, 1, 3};
    for (int k = 0; k < 6; ++k)
        out[k] = corners[kOrder[k]];
}

// A soft disc: alpha falls to 0 at the rim. ARGB, `side` pixels square.
inline DWORD DiscPixel(int x, int y, int side, DWORD rgb)
{
    const float dx = (x + 0.5f) / side - 0.5f;
    const float dy = (y + 0.5f) / side - 0.5f;
    const float a = std::fmax(0.f, 1.f - 2.f * std::sqrt(dx * dx + dy * dy));
    return (static_cast<DWORD>(a * 255.f) << 24) | rgb;
}

constexpr DWORD kDiscColors[4] = {0xFF4060, 0x60FF40, 0x4060FF, 0xFFD040};

// The sprite states as a state block: blended, alpha-tested, texture times diffuse, clamped, bilinear.
inline DWORD RecordStates(IDirect3DDevice8* device)
{
    DWORD block = 0;
    device->BeginStateBlock();
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHAREF, 0);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
    device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    device->EndStateBlock(&block);
    return block;
}

} // namespace bench_sprites
