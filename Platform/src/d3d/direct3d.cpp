/*
 * Serves the IDirect3D8 entry object for a single adapter, the SDL display 0, answering mode,
 * format and capability queries and handing device creation to Device::Create. DesktopMode reads
 * the desktop's current mode and falls back to 640x480, AdapterModes builds the list that mode
 * enumeration indexes into, and FillCaps writes a fixed capability set whose texture limit follows
 * the process-wide value set by SetMaxTextureSizeLimit. Methods that take an adapter ordinal
 * accept only 0, answering others with D3DERR_INVALIDCALL or, for GetAdapterModeCount, a count of
 * zero. Format checks defer to the predicates in formats.cpp, and Direct3DCreate8 requires the
 * matching SDK version and started video before it allocates the object.
 */
#include "d3d/direct3d.h"

#include "d3d/device.h"
#include "d3d/formats.h"
#include "kernel/log.h"
#include "window/window_system.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace platform::d3d {
namespace {

// Refresh rate used when video is not started or SDL reports 0, meaning unknown, so no mode is
// ever reported with a zero rate.
constexpr UINT kDefaultRefresh = 60;

// Process-wide texture side limit read by MaxTextureSize and hence by FillCaps; it is atomic so a
// limit set on one thread is seen by others without a lock.
std::atomic<UINT> g_maxTextureSize{kMaxTextureSize};

// Picks the display format by bit depth alone: 15 gives X1R5G5B5, 16 gives R5G6B5, and 24, 32 or
// anything else gives X8R8G8B8. X1R5G5B5 fails IsDisplayFormat, so DesktopMode reports a 15-bit
// desktop as X8R8G8B8.
D3DFORMAT FormatOfSdl(Uint32 format)
{
    switch (SDL_BITSPERPIXEL(format))
    {
    case 15:
        return D3DFMT_X1R5G5B5;
    case 16:
        return D3DFMT_R5G6B5;
    default:
        return D3DFMT_X8R8G8B8;
    }
}

// HAL is the only device type served; every check below that takes a device type answers
// D3DERR_NOTAVAILABLE for any other.
bool IsHal(D3DDEVTYPE type)
{
    return type == D3DDEVTYPE_HAL;
}

} // namespace

// Starts from 640x480 X8R8G8B8 at kDefaultRefresh and replaces it only when video is up and SDL
// reports a positive desktop size, so callers get a usable mode even before SDL video starts.
D3DDISPLAYMODE DesktopMode()
{
    D3DDISPLAYMODE mode{640, 480, kDefaultRefresh, D3DFMT_X8R8G8B8};
    SDL_DisplayMode desktop{};
    if (window::VideoStarted() && SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 &&
        desktop.h > 0)
    {
        mode.Width = static_cast<UINT>(desktop.w);
        mode.Height = static_cast<UINT>(desktop.h);
        mode.RefreshRate =
            desktop.refresh_rate > 0 ? static_cast<UINT>(desktop.refresh_rate) : kDefaultRefresh;
        // A desktop format that is not one the device draws in is still shown through a 32-bit back buffer.
        mode.Format =
            IsDisplayFormat(FormatOfSdl(desktop.format)) ? FormatOfSdl(desktop.format) : D3DFMT_X8R8G8B8;
    }
    return mode;
}

// Full-screen modes keep the desktop's display and scale the back buffer into it, so besides the display's
// own modes every common size that fits on the desktop is offered, in both display formats.
std::vector<D3DDISPLAYMODE> AdapterModes()
{
    const D3DDISPLAYMODE desktop = DesktopMode();
    std::vector<D3DDISPLAYMODE> sizes;
    // Drops exact duplicates of width, height and refresh with a linear search; the format stays
    // D3DFMT_UNKNOWN here and is stamped in the last pass.
    auto add = [&](UINT width, UINT height, UINT refresh) {
        for (const D3DDISPLAYMODE& m : sizes)
            if (m.Width == width && m.Height == height && m.RefreshRate == refresh)
                return;
        sizes.push_back({width, height, refresh, D3DFMT_UNKNOWN});
    };
    if (window::VideoStarted())
    {
        // SDL returns a negative count on error, in which case the loop adds nothing.
        const int count = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < count; ++i)
        {
            SDL_DisplayMode m{};
            // A mode whose refresh is unknown borrows the desktop's rate, which can make it a
            // duplicate that add discards.
            if (SDL_GetDisplayMode(0, i, &m) == 0 && m.w > 0 && m.h > 0)
                add(static_cast<UINT>(m.w), static_cast<UINT>(m.h),
                    m.refresh_rate > 0 ? static_cast<UINT>(m.refresh_rate) : desktop.RefreshRate);
        }
    }
    // The desktop size is added whether or not SDL listed it, so the list is never empty.
    add(desktop.Width, desktop.Height, desktop.RefreshRate);
    // Sizes exceeding the desktop in either dimension are skipped: on a 1024x768 desktop 1280x720
    // and 1280x960 are left out, and 1024x768 at the desktop rate is already present, so add drops
    // it.
    static const UINT kCommon[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 960}};
    for (const auto& size : kCommon)
        if (size[0] <= desktop.Width && size[1] <= desktop.Height)
            add(size[0], size[1], desktop.RefreshRate);
    // Sorting by width, then height, then refresh makes the order depend only on the set of sizes,
    // so separate calls that rebuild the list give the same index for the same mode.
    std::sort(sizes.begin(), sizes.end(), [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
        if (a.Width != b.Width)
            return a.Width < b.Width;
        if (a.Height != b.Height)
            return a.Height < b.Height;
        return a.RefreshRate < b.RefreshRate;
    });
    std::vector<D3DDISPLAYMODE> modes;
    // Each size appears twice, first as R5G6B5 and then as X8R8G8B8: four sizes give eight modes,
    // indices 0 to 3 being the 16-bit ones.
    for (D3DFORMAT format : {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8})
        for (D3DDISPLAYMODE m : sizes)
        {
            m.Format = format;
            modes.push_back(m);
        }
    return modes;
}

UINT MaxTextureSize()
{
    return g_maxTextureSize.load();
}

void SetMaxTextureSizeLimit(UINT size)
{
    // Zero restores the default and larger values clamp, so the limit can only narrow: 4096
    // becomes 2048, 512 stays 512.
    g_maxTextureSize = size == 0 ? kMaxTextureSize : std::min(size, kMaxTextureSize);
}

// Zeroes the whole structure first, so every field not set below reads as no capability; the
// result is the same on each call except for the texture size fields, which follow MaxTextureSize
// at call time.
void FillCaps(D3DCAPS8& caps)
{
    caps = D3DCAPS8{};
    caps.DeviceType = D3DDEVTYPE_HAL;
    caps.AdapterOrdinal = 0;
    caps.Caps2 = D3DCAPS2_CANRENDERWINDOWED;
    caps.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
    caps.DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY |
                   D3DDEVCAPS_TLVERTEXVIDEOMEMORY | D3DDEVCAPS_TEXTURESYSTEMMEMORY |
                   D3DDEVCAPS_TEXTUREVIDEOMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX |
                   D3DDEVCAPS_CANRENDERAFTERFLIP | D3DDEVCAPS_DRAWPRIMITIVES2 | D3DDEVCAPS_DRAWPRIMITIVES2EX |
                   D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION;
    caps.PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW |
                             D3DPMISCCAPS_CULLCCW | D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_CLIPTLVERTS |
                             D3DPMISCCAPS_BLENDOP;
    caps.RasterCaps = D3DPRASTERCAPS_DITHER | D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGVERTEX |
                      D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_ZBIAS |
                      D3DPRASTERCAPS_WFOG | D3DPRASTERCAPS_COLORPERSPECTIVE;
    caps.ZCmpCaps = 0xFF;
    caps.AlphaCmpCaps = 0xFF;
    caps.SrcBlendCaps = 0x1FFF;
    caps.DestBlendCaps = 0x3FF; // ZERO to INVDESTCOLOR
    caps.ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB |
                     D3DPSHADECAPS_ALPHAGOURAUDBLEND | D3DPSHADECAPS_FOGGOURAUD;
    caps.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP |
                       D3DPTEXTURECAPS_PROJECTED;
    caps.TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                             D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR |
                             D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    caps.TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                              D3DPTADDRESSCAPS_BORDER | D3DPTADDRESSCAPS_INDEPENDENTUV;
    caps.LineCaps =
        D3DLINECAPS_TEXTURE | D3DLINECAPS_ZTEST | D3DLINECAPS_BLEND | D3DLINECAPS_ALPHACMP | D3DLINECAPS_FOG;
    caps.MaxTextureWidth = MaxTextureSize();
    caps.MaxTextureHeight = MaxTextureSize();
    caps.MaxTextureRepeat = 8192;
    // An aspect ratio equal to the side limit admits any width and height pair that is within the
    // limit.
    caps.MaxTextureAspectRatio = MaxTextureSize();
    caps.MaxAnisotropy = 1;
    caps.MaxVertexW = 1e10f;
    caps.GuardBandLeft = -32768.f;
    caps.GuardBandTop = -32768.f;
    caps.GuardBandRight = 32767.f;
    caps.GuardBandBottom = 32767.f;
    caps.StencilCaps = 0xFF;
    caps.FVFCaps = 8;
    caps.TextureOpCaps = D3DTEXOPCAPS_DISABLE | D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 |
                         D3DTEXOPCAPS_MODULATE | D3DTEXOPCAPS_MODULATE2X | D3DTEXOPCAPS_MODULATE4X |
                         D3DTEXOPCAPS_ADD | D3DTEXOPCAPS_ADDSIGNED | D3DTEXOPCAPS_ADDSIGNED2X |
                         D3DTEXOPCAPS_SUBTRACT | D3DTEXOPCAPS_ADDSMOOTH | D3DTEXOPCAPS_BLENDDIFFUSEALPHA |
                         D3DTEXOPCAPS_BLENDTEXTUREALPHA | D3DTEXOPCAPS_BLENDFACTORALPHA |
                         D3DTEXOPCAPS_BLENDTEXTUREALPHAPM | D3DTEXOPCAPS_BLENDCURRENTALPHA |
                         D3DTEXOPCAPS_MODULATEALPHA_ADDCOLOR | D3DTEXOPCAPS_MODULATECOLOR_ADDALPHA |
                         D3DTEXOPCAPS_MODULATEINVALPHA_ADDCOLOR | D3DTEXOPCAPS_MODULATEINVCOLOR_ADDALPHA |
                         D3DTEXOPCAPS_DOTPRODUCT3 | D3DTEXOPCAPS_MULTIPLYADD | D3DTEXOPCAPS_LERP;
    caps.MaxTextureBlendStages = kGlStages;
    caps.MaxSimultaneousTextures = kGlStages;
    caps.VertexProcessingCaps =
        D3DVTXPCAPS_DIRECTIONALLIGHTS | D3DVTXPCAPS_POSITIONALLIGHTS | D3DVTXPCAPS_LOCALVIEWER;
    caps.MaxActiveLights = kLightCount;
    caps.MaxPointSize = kMaxPointSize;
    caps.MaxPrimitiveCount = 0xFFFFF;
    caps.MaxVertexIndex = 0xFFFFFF;
    caps.MaxStreams = 1;
    caps.MaxStreamStride = 255;
}

// ---------------------------------------------------------------------------------------------------------

HRESULT Direct3D::QueryInterface(REFIID riid, void** ppvObject)
{
    // A null out pointer is refused before anything is written; both IUnknown and IDirect3D8
    // resolve to this object with a reference added, and any other interface leaves the pointer
    // null.
    if (!ppvObject)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDirect3D8))
    {
        AddRef();
        *ppvObject = this;
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

ULONG Direct3D::AddRef()
{
    return ++m_ref;
}

ULONG Direct3D::Release()
{
    // The count returned is the one produced by the decrement, so no member is read after delete;
    // the atomic count lets AddRef and Release come from different threads.
    const ULONG count = --m_ref;
    if (count == 0)
        delete this;
    return count;
}

HRESULT Direct3D::RegisterSoftwareDevice(void*)
{
    LogError("IDirect3D8::RegisterSoftwareDevice: no software devices here");
    return D3DERR_INVALIDCALL;
}

UINT Direct3D::GetAdapterCount()
{
    return 1;
}

// Zeroes the identifier so fields not set here read as zero; the description names the SDL video
// driver, or "the window system" when that name is empty.
HRESULT Direct3D::GetAdapterIdentifier(UINT Adapter, DWORD Flags, D3DADAPTER_IDENTIFIER8* pIdentifier)
{
    if (Adapter != 0 || !pIdentifier)
        return D3DERR_INVALIDCALL;
    *pIdentifier = D3DADAPTER_IDENTIFIER8{};
    std::snprintf(pIdentifier->Driver, sizeof pIdentifier->Driver, "OpenGL");
    const std::string driver = window::VideoDriverName();
    std::snprintf(pIdentifier->Description, sizeof pIdentifier->Description, "OpenGL 2.1 on %s",
                  driver.empty() ? "the window system" : driver.c_str());
    pIdentifier->DriverVersion.QuadPart = 0x0002000100000000LL;
    pIdentifier->DeviceIdentifier = {
        0x6f70656e, 0x676c, 0x0201, {0x64, 0x33, 0x64, 0x38, 0x00, 0x00, 0x00, 0x01}};
    // D3DENUM_NO_WHQL_LEVEL gives 0; without it the level is reported as 1.
    pIdentifier->WHQLLevel = (Flags & D3DENUM_NO_WHQL_LEVEL) ? 0 : 1;
    return D3D_OK;
}

UINT Direct3D::GetAdapterModeCount(UINT Adapter)
{
    // Builds the full mode list just to count it, so the count matches EnumAdapterModes only while
    // the display's modes do not change between calls.
    return Adapter == 0 ? static_cast<UINT>(AdapterModes().size()) : 0;
}

HRESULT Direct3D::EnumAdapterModes(UINT Adapter, UINT Mode, D3DDISPLAYMODE* pMode)
{
    if (Adapter != 0 || !pMode)
        return D3DERR_INVALIDCALL;
    // Rebuilt on each call rather than cached; the sorted order of AdapterModes keeps index Mode
    // pointing at the same entry across calls.
    const std::vector<D3DDISPLAYMODE> modes = AdapterModes();
    if (Mode >= modes.size())
        return D3DERR_INVALIDCALL;
    *pMode = modes[Mode];
    return D3D_OK;
}

HRESULT Direct3D::GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode)
{
    if (Adapter != 0 || !pMode)
        return D3DERR_INVALIDCALL;
    *pMode = DesktopMode();
    return D3D_OK;
}

HRESULT Direct3D::CheckDeviceType(UINT Adapter, D3DDEVTYPE CheckType, D3DFORMAT DisplayFormat,
                                  D3DFORMAT BackBufferFormat, BOOL Windowed)
{
    if (Adapter != 0)
        return D3DERR_INVALIDCALL;
    if (!IsHal(CheckType) || !IsDisplayFormat(DisplayFormat))
        return D3DERR_NOTAVAILABLE;
    // A windowed device must match the desktop's format; full screen accepts either display format
    // because the back buffer is scaled into the desktop.
    if (Windowed && DisplayFormat != DesktopMode().Format)
        return D3DERR_NOTAVAILABLE;
    // The back buffer must equal the display format, with one exception: an X8R8G8B8 display also
    // takes A8R8G8B8. R5G6B5 display with X8R8G8B8 back buffer gives D3DERR_NOTAVAILABLE.
    const bool matches = BackBufferFormat == DisplayFormat ||
                         (DisplayFormat == D3DFMT_X8R8G8B8 && BackBufferFormat == D3DFMT_A8R8G8B8);
    return matches ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D::CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, DWORD Usage,
                                    D3DRESOURCETYPE RType, D3DFORMAT CheckFormat)
{
    if (Adapter != 0)
        return D3DERR_INVALIDCALL;
    if (!IsHal(DeviceType) || !IsDisplayFormat(AdapterFormat))
        return D3DERR_NOTAVAILABLE;
    // Depth-stencil usage is tested before render-target usage, so a request carrying both bits is
    // judged as a depth format only.
    if (Usage & D3DUSAGE_DEPTHSTENCIL)
        return RType == D3DRTYPE_SURFACE && IsDepthFormat(CheckFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
    if (Usage & D3DUSAGE_RENDERTARGET)
        return RType == D3DRTYPE_SURFACE && IsBackBufferFormat(CheckFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
    // Without either usage bit, textures and plain surfaces go through TextureFormatSupported,
    // which honours the narrowing list; cube, volume and buffer types are refused.
    switch (RType)
    {
    case D3DRTYPE_TEXTURE:
    case D3DRTYPE_SURFACE:
        return TextureFormatSupported(CheckFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
    default:
        return D3DERR_NOTAVAILABLE;
    }
}

HRESULT Direct3D::CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat,
                                             BOOL, D3DMULTISAMPLE_TYPE MultiSampleType)
{
    if (Adapter != 0)
        return D3DERR_INVALIDCALL;
    if (!IsHal(DeviceType))
        return D3DERR_NOTAVAILABLE;
    // The back buffer is not multisampled.
    if (MultiSampleType != D3DMULTISAMPLE_NONE)
        return D3DERR_NOTAVAILABLE;
    // The windowed flag is ignored; any back-buffer or depth format passes when no multisampling
    // is asked for.
    return IsBackBufferFormat(SurfaceFormat) || IsDepthFormat(SurfaceFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D::CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                         D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat)
{
    if (Adapter != 0)
        return D3DERR_INVALIDCALL;
    if (!IsHal(DeviceType) || !IsDisplayFormat(AdapterFormat))
        return D3DERR_NOTAVAILABLE;
    // Any back-buffer format pairs with any depth format; the adapter format is only checked to be
    // a display format.
    return IsBackBufferFormat(RenderTargetFormat) && IsDepthFormat(DepthStencilFormat) ? D3D_OK
                                                                                       : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D::GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS8* pCaps)
{
    if (Adapter != 0 || !pCaps)
        return D3DERR_INVALIDCALL;
    if (!IsHal(DeviceType))
        return D3DERR_NOTAVAILABLE;
    FillCaps(*pCaps);
    return D3D_OK;
}

HRESULT Direct3D::CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                               D3DPRESENT_PARAMETERS* pPresentationParameters,
                               IDirect3DDevice8** ppReturnedDeviceInterface)
{
    // Cleared first so every failure below leaves the caller's pointer null.
    if (ppReturnedDeviceInterface)
        *ppReturnedDeviceInterface = nullptr;
    if (Adapter != 0 || !pPresentationParameters || !ppReturnedDeviceInterface)
        return D3DERR_INVALIDCALL;
    if (!IsHal(DeviceType))
    {
        LogError("IDirect3D8::CreateDevice: only the HAL device exists");
        return D3DERR_NOTAVAILABLE;
    }
    const DWORD processing =
        BehaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                         D3DCREATE_MIXED_VERTEXPROCESSING);
    // Exactly one of the three processing flags must be set: zero fails, and SOFTWARE together
    // with HARDWARE masks to a value equal to none of them.
    if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING &&
        processing != D3DCREATE_HARDWARE_VERTEXPROCESSING && processing != D3DCREATE_MIXED_VERTEXPROCESSING)
    {
        LogError("IDirect3D8::CreateDevice: behaviour flags 0x%x name no single vertex processing",
                 static_cast<unsigned>(BehaviorFlags));
        return D3DERR_INVALIDCALL;
    }
    return Device::Create(this, hFocusWindow, BehaviorFlags, pPresentationParameters,
                          ppReturnedDeviceInterface);
}

} // namespace platform::d3d

using namespace platform;

IDirect3D8* WINAPI Direct3DCreate8(UINT SDKVersion)
{
    if (SDKVersion != D3D_SDK_VERSION)
    {
        // A version mismatch is logged and gives null, the way the caller learns of failure.
        LogError("Direct3DCreate8: SDK version %u is not %u", SDKVersion,
                 static_cast<unsigned>(D3D_SDK_VERSION));
        return nullptr;
    }
    // The adapter is the window system's display; its modes come from there.
    if (!window::EnsureVideo())
        return nullptr;
    // The caller receives the single reference m_ref starts with and ends it with Release.
    return new d3d::Direct3D();
}
