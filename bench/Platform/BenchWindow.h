// The popup window the drawing benchmarks render into (a client area of exactly the size asked), and the
// Direct3D device over it.
#pragma once

#include "platform/platform.h"
#include "platform/testing.h"

#include <set>
#include <string>

// The class is registered on the first call for its name.
inline HWND MakeBenchWindow(const char* className, int width, int height)
{
    static std::set<std::string> registered;
    if (registered.insert(className).second)
    {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = className;
        RegisterClassExA(&wc);
    }
    RECT frame{0, 0, width, height};
    AdjustWindowRect(&frame, WS_POPUP, FALSE);
    return CreateWindowExA(0, className, "bench", WS_POPUP, 0, 0, frame.right - frame.left,
                           frame.bottom - frame.top, nullptr, nullptr, nullptr, nullptr);
}

// A windowed device with a discarded back buffer, optionally a 24-bit depth and 8-bit stencil buffer.
struct BenchDevice
{
    IDirect3D8* d3d = nullptr;
    HWND hwnd = nullptr;
    IDirect3DDevice8* device = nullptr;

    bool Create(const char* className, int width, int height, bool depth = true)
    {
        // Under a real display the frames are timed as drawn, not held to its refresh.
        PlatformTesting::SetPresentPacing(false);
        d3d = Direct3DCreate8(D3D_SDK_VERSION);
        hwnd = d3d ? MakeBenchWindow(className, width, height) : nullptr;
        D3DPRESENT_PARAMETERS pp{};
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.BackBufferFormat = D3DFMT_UNKNOWN;
        pp.BackBufferWidth = width;
        pp.BackBufferHeight = height;
        pp.hDeviceWindow = hwnd;
        pp.EnableAutoDepthStencil = depth ? TRUE : FALSE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        return hwnd && SUCCEEDED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, 0x44, &pp, &device));
    }
    ~BenchDevice()
    {
        if (device)
        {
            // Whatever a benchmark left bound goes before the device.
            device->SetStreamSource(0, nullptr, 0);
            device->SetIndices(nullptr, 0);
            device->SetTexture(0, nullptr);
            device->Release();
        }
        if (d3d)
            d3d->Release();
        if (hwnd)
            DestroyWindow(hwnd);
    }
};
