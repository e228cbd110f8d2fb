// The Direct3D object: one adapter, the display the windows are on.
#pragma once

#include "platform/d3d8.h"

#include <atomic>
#include <vector>

namespace platform::d3d {

// Reference-counted IDirect3D8 whose destructor is private, so the object can end only when
// Release drops the count to zero and deletes it; it holds no state besides the count.
class Direct3D final : public IDirect3D8
{
public:
    Direct3D() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE RegisterSoftwareDevice(void* pInitializeFunction) override;
    UINT STDMETHODCALLTYPE GetAdapterCount() override;
    HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT Adapter, DWORD Flags,
                                                   D3DADAPTER_IDENTIFIER8* pIdentifier) override;
    UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT Adapter) override;
    HRESULT STDMETHODCALLTYPE EnumAdapterModes(UINT Adapter, UINT Mode, D3DDISPLAYMODE* pMode) override;
    HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT Adapter, D3DDEVTYPE CheckType, D3DFORMAT DisplayFormat,
                                              D3DFORMAT BackBufferFormat, BOOL Windowed) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                                DWORD Usage, D3DRESOURCETYPE RType,
                                                D3DFORMAT CheckFormat) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType,
                                                         D3DFORMAT SurfaceFormat, BOOL Windowed,
                                                         D3DMULTISAMPLE_TYPE MultiSampleType) override;
    HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType,
                                                     D3DFORMAT AdapterFormat, D3DFORMAT RenderTargetFormat,
                                                     D3DFORMAT DepthStencilFormat) override;
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS8* pCaps) override;
    HRESULT STDMETHODCALLTYPE CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow,
                                           DWORD BehaviorFlags,
                                           D3DPRESENT_PARAMETERS* pPresentationParameters,
                                           IDirect3DDevice8** ppReturnedDeviceInterface) override;

private:
    ~Direct3D() = default;
    // Starts at one for the reference that Direct3DCreate8 hands back, so no AddRef is needed
    // after construction.
    std::atomic<ULONG> m_ref{1};
};

// What the adapter offers; the device reports the same.
D3DDISPLAYMODE DesktopMode();
std::vector<D3DDISPLAYMODE> AdapterModes();
void FillCaps(D3DCAPS8& caps);
// Upper bound for the texture side: SetMaxTextureSizeLimit clamps to it and zero restores it.
constexpr UINT kMaxTextureSize = 2048;
// The largest texture side offered now: kMaxTextureSize unless a test narrowed it.
UINT MaxTextureSize();
// Narrows the texture side reported by FillCaps, and hence by GetDeviceCaps, from the next call
// on; 0 restores kMaxTextureSize and values above it are clamped.
void SetMaxTextureSizeLimit(UINT size);

} // namespace platform::d3d
