#include "d3d_support.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace d3dtest {
namespace {

LRESULT CALLBACK TestProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

constexpr const char* kClass = "D3DDeviceTest";
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

} // namespace

::testing::AssertionResult ColorNear(DWORD actual, DWORD expected, int tolerance)
{
    const int dr = std::abs(Red(actual) - Red(expected));
    const int dg = std::abs(Green(actual) - Green(expected));
    const int db = std::abs(Blue(actual) - Blue(expected));
    if (dr <= tolerance && dg <= tolerance && db <= tolerance)
        return ::testing::AssertionSuccess();
    char text[96];
    std::snprintf(text, sizeof text, "colour 0x%06X, expected 0x%06X (tolerance %d)",
                  static_cast<unsigned>(actual & 0xFFFFFF), static_cast<unsigned>(expected & 0xFFFFFF),
                  tolerance);
    return ::testing::AssertionFailure() << text;
}

namespace {

std::vector<unsigned char> ToRgb(const std::vector<DWORD>& argb, UINT width, UINT height)
{
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < argb.size() && 3 * i < rgb.size(); ++i)
    {
        rgb[3 * i + 0] = static_cast<unsigned char>(Red(argb[i]));
        rgb[3 * i + 1] = static_cast<unsigned char>(Green(argb[i]));
        rgb[3 * i + 2] = static_cast<unsigned char>(Blue(argb[i]));
    }
    return rgb;
}

} // namespace

::testing::AssertionResult WritePng(const std::string& path, const std::vector<DWORD>& argb, UINT width,
                                    UINT height)
{
    const std::vector<unsigned char> rgb = ToRgb(argb, width, height);
    if (!stbi_write_png(path.c_str(), static_cast<int>(width), static_cast<int>(height), 3, rgb.data(),
                        static_cast<int>(width) * 3))
        return ::testing::AssertionFailure() << "cannot write " << path;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult MatchesGolden(const std::string& name, const std::vector<DWORD>& argb, UINT width,
                                         UINT height, int tolerance)
{
    const std::string path = std::string(D3D_GOLDEN_DIR) + "/" + name + ".png";
    const char* update = std::getenv("ORN_UPDATE_GOLDEN");
    if (update && std::strcmp(update, "1") == 0)
        return WritePng(path, argb, width, height);
    const std::vector<unsigned char> rgb = ToRgb(argb, width, height);
    int w = 0;
    int h = 0;
    int channels = 0;
    unsigned char* golden = stbi_load(path.c_str(), &w, &h, &channels, 3);
    if (!golden)
        return ::testing::AssertionFailure()
               << "no golden image " << path << " (run with ORN_UPDATE_GOLDEN=1)";
    if (w != static_cast<int>(width) || h != static_cast<int>(height))
    {
        stbi_image_free(golden);
        return ::testing::AssertionFailure() << path << " is " << w << " x " << h;
    }
    size_t differing = 0;
    size_t first = 0;
    for (size_t i = 0; i < rgb.size(); ++i)
        if (std::abs(int(rgb[i]) - int(golden[i])) > tolerance && differing++ == 0)
            first = i / 3;
    stbi_image_free(golden);
    if (differing == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing << " channel values differ from " << path
                                         << ", first at (" << first % width << ", " << first / width << ")";
}

void DeviceTest::SetUp()
{
    static bool registered = false;
    if (!registered)
    {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = TestProc;
        wc.lpszClassName = kClass;
        ASSERT_NE(RegisterClassExA(&wc), 0);
        registered = true;
    }
    m_d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(m_d3d, nullptr);
}

void DeviceTest::TearDown()
{
    if (m_device)
    {
        EXPECT_EQ(m_device->Release(), 0u);
    }
    if (m_d3d)
    {
        EXPECT_EQ(m_d3d->Release(), 0u);
    }
    for (HWND hwnd : m_windows)
        DestroyWindow(hwnd);
}

HWND DeviceTest::MakeWindow(UINT width, UINT height)
{
    RECT frame{0, 0, 0, 0};
    AdjustWindowRect(&frame, kStyle, FALSE);
    HWND hwnd = CreateWindowExA(0, kClass, "d3d", kStyle, 10 + frame.left, 10 + frame.top,
                                static_cast<int>(width) + frame.right - frame.left,
                                static_cast<int>(height) + frame.bottom - frame.top, nullptr, nullptr,
                                nullptr, nullptr);
    if (hwnd)
        m_windows.push_back(hwnd);
    return hwnd;
}

D3DPRESENT_PARAMETERS DeviceTest::WindowedParameters(HWND hwnd, bool depth, D3DFORMAT depthFormat) const
{
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.BackBufferFormat = D3DFMT_UNKNOWN;
    pp.BackBufferCount = 1;
    pp.hDeviceWindow = hwnd;
    pp.EnableAutoDepthStencil = depth ? TRUE : FALSE;
    pp.AutoDepthStencilFormat = depth ? depthFormat : D3DFMT_UNKNOWN;
    return pp;
}

IDirect3DDevice8* DeviceTest::MakeDevice(UINT width, UINT height, bool depth, DWORD behavior,
                                         D3DFORMAT depthFormat)
{
    HWND hwnd = MakeWindow(width, height);
    if (!hwnd)
        return nullptr;
    D3DPRESENT_PARAMETERS pp = WindowedParameters(hwnd, depth, depthFormat);
    IDirect3DDevice8* device = nullptr;
    if (FAILED(m_d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hwnd, behavior, &pp, &device)))
        return nullptr;
    return device;
}

void DeviceTest::ReadFrame()
{
    ASSERT_TRUE(PlatformTesting::ReadBackBuffer(m_device, m_frame, &m_frameWidth, &m_frameHeight));
}

DWORD DeviceTest::Pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= static_cast<int>(m_frameWidth) || y >= static_cast<int>(m_frameHeight))
        return 0xDEADBEEF;
    return m_frame[static_cast<size_t>(y) * m_frameWidth + x];
}

int DeviceTest::CountColor(DWORD rgb) const
{
    return static_cast<int>(
        std::count_if(m_frame.begin(), m_frame.end(), [&](DWORD c) { return ColorNear(c, rgb, 8) == true; }));
}

void DeviceTest::Clear(D3DCOLOR color)
{
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, color, 1.f, 0), D3D_OK);
}

void DeviceTest::Set2DStates()
{
    m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_device->SetRenderState(D3DRS_ZENABLE, FALSE);
    m_device->SetVertexShader(kTLFvf);
}

void DeviceTest::DrawRect(float x1, float y1, float x2, float y2, DWORD color, float z, float rhw)
{
    const TLVertex quad[4] = {
        {x1, y1, z, rhw, color, 0, 0.f, 0.f},
        {x2, y1, z, rhw, color, 0, 1.f, 0.f},
        {x1, y2, z, rhw, color, 0, 0.f, 1.f},
        {x2, y2, z, rhw, color, 0, 1.f, 1.f},
    };
    m_device->SetVertexShader(kTLFvf);
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TLVertex)), D3D_OK);
}

void DeviceTest::DrawTexturedRect(float x1, float y1, float x2, float y2, float u1, float v1, float u2,
                                  float v2, DWORD color)
{
    const TLVertex quad[4] = {
        {x1, y1, 0.5f, 1.f, color, 0, u1, v1},
        {x2, y1, 0.5f, 1.f, color, 0, u2, v1},
        {x1, y2, 0.5f, 1.f, color, 0, u1, v2},
        {x2, y2, 0.5f, 1.f, color, 0, u2, v2},
    };
    m_device->SetVertexShader(kTLFvf);
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TLVertex)), D3D_OK);
}

} // namespace d3dtest
