// Shared pieces of the Direct3D device tests: a window with a device, vertex records, drawing shortcuts and
// pixel probes of the back buffer.
#pragma once

#include "platform/platform.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace d3dtest {

// D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1: what the 2D library draws.
struct TLVertex
{
    float x, y, z, rhw;
    DWORD diffuse;
    DWORD specular;
    float u, v;
};
constexpr DWORD kTLFvf = 0x1C4;

// D3DFVF_XYZ | D3DFVF_DIFFUSE.
struct ColorVertex
{
    float x, y, z;
    DWORD diffuse;
};
constexpr DWORD kColorFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;

// D3DFVF_XYZ | D3DFVF_NORMAL.
struct NormalVertex
{
    float x, y, z;
    float nx, ny, nz;
};
constexpr DWORD kNormalFvf = D3DFVF_XYZ | D3DFVF_NORMAL;

inline D3DMATRIX Identity()
{
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.f;
    return m;
}

// Left-handed perspective projection, depth 0 at the near plane and 1 at the far plane.
inline D3DMATRIX PerspectiveLH(float fovY, float aspect, float zn, float zf)
{
    const float h = 1.f / std::tan(fovY / 2.f);
    D3DMATRIX m{};
    m._11 = h / aspect;
    m._22 = h;
    m._33 = zf / (zf - zn);
    m._34 = 1.f;
    m._43 = -zn * zf / (zf - zn);
    return m;
}

// Left-handed orthographic projection of a w x h box from zn to zf.
inline D3DMATRIX OrthoLH(float w, float h, float zn, float zf)
{
    D3DMATRIX m{};
    m._11 = 2.f / w;
    m._22 = 2.f / h;
    m._33 = 1.f / (zf - zn);
    m._43 = -zn / (zf - zn);
    m._44 = 1.f;
    return m;
}

inline D3DMATRIX Translation(float x, float y, float z)
{
    D3DMATRIX m = Identity();
    m._41 = x;
    m._42 = y;
    m._43 = z;
    return m;
}

inline DWORD FloatBits(float f)
{
    DWORD d;
    std::memcpy(&d, &f, sizeof d);
    return d;
}

inline int Red(DWORD c)
{
    return static_cast<int>((c >> 16) & 0xFF);
}
inline int Green(DWORD c)
{
    return static_cast<int>((c >> 8) & 0xFF);
}
inline int Blue(DWORD c)
{
    return static_cast<int>(c & 0xFF);
}
inline int Alpha(DWORD c)
{
    return static_cast<int>(c >> 24);
}

// Each colour channel within `tolerance` of the expected 0xRRGGBB (alpha is not compared).
::testing::AssertionResult ColorNear(DWORD actual, DWORD expected, int tolerance);

// Writes the ARGB frame as an RGB PNG.
::testing::AssertionResult WritePng(const std::string& path, const std::vector<DWORD>& argb, UINT width,
                                    UINT height);

// Compares the frame with a PNG under tests/Platform/golden/ (or rewrites it when ORN_UPDATE_GOLDEN=1).
::testing::AssertionResult MatchesGolden(const std::string& name, const std::vector<DWORD>& argb, UINT width,
                                         UINT height, int tolerance);

class DeviceTest : public ::testing::Test
{
protected:
    static constexpr UINT kWidth = 64;
    static constexpr UINT kHeight = 48;

    void SetUp() override;
    void TearDown() override;

    // A device on a fresh window of the given client size.
    IDirect3DDevice8* MakeDevice(UINT width, UINT height, bool depth, DWORD behavior = 0x44,
                                 D3DFORMAT depthFormat = D3DFMT_D24S8);
    HWND MakeWindow(UINT width, UINT height);
    D3DPRESENT_PARAMETERS WindowedParameters(HWND hwnd, bool depth,
                                             D3DFORMAT depthFormat = D3DFMT_D24S8) const;

    // The back buffer as Present would show it; Pixel reads one point of the last frame read.
    void ReadFrame();
    DWORD Pixel(int x, int y) const;
    // Counts the pixels of the last frame read whose colour is within 8 of 0xRRGGBB.
    int CountColor(DWORD rgb) const;

    // Pre-transformed drawing shortcuts (inside a scene).
    void Clear(D3DCOLOR color);
    void DrawRect(float x1, float y1, float x2, float y2, DWORD color, float z = 0.5f, float rhw = 1.f);
    void DrawTexturedRect(float x1, float y1, float x2, float y2, float u1, float v1, float u2, float v2,
                          DWORD color = 0xFFFFFFFF);
    // 2D defaults: no lighting, no culling, no depth test.
    void Set2DStates();

    IDirect3D8* m_d3d = nullptr;
    IDirect3DDevice8* m_device = nullptr;
    std::vector<HWND> m_windows;
    std::vector<DWORD> m_frame;
    UINT m_frameWidth = 0;
    UINT m_frameHeight = 0;
};

// A device owned by a fixture that is not itself a device test (a world test beside a 2D manager): the
// owner starts and stops it.
class DeviceHost : public DeviceTest
{
public:
    void Start() { SetUp(); }
    void Stop() { TearDown(); }
    HWND Window(UINT w, UINT h) { return MakeWindow(w, h); }
    // Without a depth buffer; null when it cannot be made.
    IDirect3DDevice8* Device(HWND hwnd)
    {
        D3DPRESENT_PARAMETERS pp = WindowedParameters(hwnd, false);
        if (m_d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hwnd, 0x44, &pp, &m_device) != D3D_OK)
            return nullptr;
        return m_device;
    }
    // The same on a fresh window of the size, which Window() then names.
    IDirect3DDevice8* Device(UINT w, UINT h) { return m_device = MakeDevice(w, h, false); }
    HWND Window() const { return m_windows.empty() ? nullptr : m_windows.back(); }
    const std::vector<DWORD>& Frame()
    {
        ReadFrame();
        return m_frame;
    }
    void TestBody() override {}
};

} // namespace d3dtest
