// Device lifetime, presentation, loss and reset, clearing, and the testing hooks.
#include "d3d/device.h"

#include "d3d/direct3d.h"
#include "d3d/resources.h"
#include "kernel/log.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "window/driver_allocations.h"
#include "window/window_system.h"

#include "kernel/clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace platform::d3d {
namespace {

std::atomic<bool> g_pacing{true}; // see PlatformTesting::SetPresentPacing

GLenum ColorBufferFormat(D3DFORMAT format, bool rgb565)
{
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
        return GL_RGBA8;
    case D3DFMT_R5G6B5:
        return rgb565 ? GL_RGB565 : GL_RGB5;
    case D3DFMT_X1R5G5B5:
        return GL_RGB5;
    case D3DFMT_A1R5G5B5:
        return GL_RGB5_A1;
    default:
        return GL_RGB8;
    }
}

GLenum DepthBufferFormat(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_D24X8:
        return GL_DEPTH_COMPONENT24;
    case D3DFMT_D24S8:
        return GL_DEPTH24_STENCIL8;
    case D3DFMT_D32:
        return GL_DEPTH_COMPONENT32;
    default:
        return GL_DEPTH_COMPONENT16;
    }
}

} // namespace

HRESULT Device::Create(Direct3D* d3d, HWND focus, DWORD behavior, D3DPRESENT_PARAMETERS* params,
                       IDirect3DDevice8** out)
{
    Device* device = new Device(d3d, focus, behavior);
    const HRESULT hr = device->Initialise(params);
    if (FAILED(hr))
    {
        device->Release();
        return hr;
    }
    *out = device;
    return D3D_OK;
}

Device::Device(Direct3D* d3d, HWND focus, DWORD behavior) : m_d3d(d3d), m_focus(focus), m_behavior(behavior)
{
    m_d3d->AddRef();
    m_backBuffer = std::make_unique<BackBuffer>(this);
    FillCaps(m_caps);
}

Device::~Device()
{
    m_recording.reset();
    m_blocks.clear();
    if (MakeCurrent())
    {
        DestroyTargets();
        if (m_white)
            glDeleteTextures(1, &m_white);
    }
    if (m_context)
    {
        window::DriverAllocations driver;
        SDL_GL_DeleteContext(m_context);
    }
    // A full-screen device gives the display back to the desktop.
    if (m_window && !m_params.Windowed && window::SdlWindowOf(m_params.hDeviceWindow) == m_window)
    {
        SDL_SetWindowFullscreen(m_window, 0);
        window::SetScaledPresentation(m_params.hDeviceWindow, 0, 0);
    }
    m_d3d->Release();
}

HRESULT Device::QueryInterface(REFIID riid, void** ppvObject)
{
    if (!ppvObject)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDirect3DDevice8))
    {
        AddRef();
        *ppvObject = this;
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

ULONG Device::AddRef()
{
    return ++m_ref;
}

ULONG Device::Release()
{
    const ULONG count = --m_ref;
    if (count == 0)
        delete this;
    return count;
}

HRESULT Device::CompletePresentParameters(D3DPRESENT_PARAMETERS& p) const
{
    if (!p.hDeviceWindow)
        p.hDeviceWindow = m_focus;
    if (m_window && p.hDeviceWindow != m_params.hDeviceWindow)
    {
        LogError("Reset: the device stays on the window it was created for");
        return D3DERR_INVALIDCALL;
    }
    if (!window::SdlWindowOf(p.hDeviceWindow))
    {
        LogError("CreateDevice: %p is not a window", static_cast<void*>(p.hDeviceWindow));
        return D3DERR_INVALIDCALL;
    }
    if (p.SwapEffect < D3DSWAPEFFECT_DISCARD || p.SwapEffect > D3DSWAPEFFECT_COPY_VSYNC)
        return D3DERR_INVALIDCALL;
    if (p.MultiSampleType != D3DMULTISAMPLE_NONE)
    {
        LogError("CreateDevice: multisampled back buffers are not supported");
        return D3DERR_INVALIDCALL;
    }
    if (p.BackBufferCount == 0)
        p.BackBufferCount = 1;
    if (p.BackBufferCount > 3)
        return D3DERR_INVALIDCALL;
    const D3DDISPLAYMODE desktop = DesktopMode();
    if (p.Windowed)
    {
        if (p.BackBufferFormat == D3DFMT_UNKNOWN)
            p.BackBufferFormat = desktop.Format;
        if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0)
        {
            RECT client{};
            GetClientRect(p.hDeviceWindow, &client);
            if (p.BackBufferWidth == 0)
                p.BackBufferWidth = static_cast<UINT>(std::max<LONG>(1, client.right));
            if (p.BackBufferHeight == 0)
                p.BackBufferHeight = static_cast<UINT>(std::max<LONG>(1, client.bottom));
        }
    }
    else if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0)
    {
        LogError("CreateDevice: a full-screen back buffer needs a size");
        return D3DERR_INVALIDCALL;
    }
    if (!IsBackBufferFormat(p.BackBufferFormat))
    {
        LogError("CreateDevice: back-buffer format %u is not supported",
                 static_cast<unsigned>(p.BackBufferFormat));
        return D3DERR_INVALIDCALL;
    }
    if (p.BackBufferWidth > 8192 || p.BackBufferHeight > 8192)
        return D3DERR_INVALIDCALL;
    if (p.EnableAutoDepthStencil && !IsDepthFormat(p.AutoDepthStencilFormat))
    {
        LogError("CreateDevice: depth format %u is not supported",
                 static_cast<unsigned>(p.AutoDepthStencilFormat));
        return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

HRESULT Device::Initialise(D3DPRESENT_PARAMETERS* params)
{
    if (!window::IsWindowThread())
    {
        LogError("CreateDevice: devices are made on the window thread");
        return D3DERR_INVALIDCALL;
    }
    D3DPRESENT_PARAMETERS p = *params;
    HRESULT hr = CompletePresentParameters(p);
    if (FAILED(hr))
        return hr;
    m_window = window::SdlWindowOf(p.hDeviceWindow);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    {
        window::DriverAllocations driver;
        m_context = SDL_GL_CreateContext(m_window);
    }
    if (!m_context)
    {
        LogError("CreateDevice: no OpenGL context on the window (%s)", SDL_GetError());
        return D3DERR_NOTAVAILABLE;
    }
    if (SDL_GL_MakeCurrent(m_window, m_context) != 0)
    {
        LogError("CreateDevice: the OpenGL context cannot be made current (%s)", SDL_GetError());
        return D3DERR_NOTAVAILABLE;
    }
    std::string missing;
    if (!LoadGlFunctions(m_gl, missing))
    {
        LogError("CreateDevice: the OpenGL driver (%s) lacks:%s", glGetString(GL_RENDERER), missing.c_str());
        return D3DERR_NOTAVAILABLE;
    }
    GLint maxTexture = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    if (maxTexture < static_cast<GLint>(kMaxTextureSize) || units < static_cast<GLint>(kGlStages))
    {
        LogError("CreateDevice: the OpenGL driver offers textures up to %d and %d units", maxTexture, units);
        return D3DERR_NOTAVAILABLE;
    }
    m_params = p;
    *params = p;

    m_gl.ProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    // Front faces are clockwise on screen, which OpenGL (window y up) also calls clockwise.
    glFrontFace(GL_CW);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glDisable(GL_MULTISAMPLE);
    // What a stage without a texture samples: opaque white.
    glGenTextures(1, &m_white);
    BindForUpload(m_white);
    const DWORD white = 0xFFFFFFFFu;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &white);
    for (DWORD unit = 0; unit < kGlStages; ++unit)
    {
        ActiveUnit(unit);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    }

    ApplyWindowMode();
    if (!CreateTargets())
        return D3DERR_OUTOFVIDEOMEMORY;
    SetDefaultState();
    return D3D_OK;
}

void Device::ApplyWindowMode()
{
    const HWND hwnd = m_params.hDeviceWindow;
    const std::string driver = window::VideoDriverName();
    const bool display = driver != "offscreen" && driver != "dummy";
    const bool fullScreen = (SDL_GetWindowFlags(m_window) & SDL_WINDOW_FULLSCREEN) != 0;
    const bool switching = fullScreen == (m_params.Windowed != FALSE);
    // A switch keeps the pointer on the point of the picture it stood on; one off the picture stays put.
    POINT picture{};
    const bool keepPointer = switching && display && window::PointerPicturePoint(hwnd, &picture);
    if (!m_params.Windowed && !fullScreen)
    {
        // The desktop keeps its mode; Present scales the back buffer into it.
        if (SDL_SetWindowFullscreen(m_window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
            LogError("the window cannot go full screen: %s", SDL_GetError());
    }
    else if (m_params.Windowed && fullScreen)
        SDL_SetWindowFullscreen(m_window, 0);
    // The application sees the back buffer as the client area; pointer positions follow the scaling.
    window::SetScaledPresentation(hwnd, m_params.Windowed ? 0 : int(m_params.BackBufferWidth),
                                  m_params.Windowed ? 0 : int(m_params.BackBufferHeight));
    if (switching && display)
    {
        // The window manager applies the new geometry a little later than SDL reports it: the pointer is
        // placed through the new geometry, and frames drawn before it applies would show in the old one
        // (frames keep being drawn a while after any change, see FrameIsStill).
        window::AwaitSystemGeometry(hwnd, 500);
        window::NoteGeometryChanged();
        if (keepPointer)
            window::PutPointerOnPicture(hwnd, picture);
    }

    // Presents keep to the display's refresh, windowed too, so an idle screen does not spin a core; full
    // screen may be told not to wait. Offscreen drivers have no display to wait for.
    m_display = display;
    const bool wait =
        m_params.Windowed || m_params.FullScreen_PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE;
    m_pace = wait && display && g_pacing.load(std::memory_order_relaxed);
    // Timing the drawing alone means drawing every frame, repeated ones too.
    m_stillFrames = g_pacing.load(std::memory_order_relaxed);
    m_vsync = false;
    if (!display)
        SDL_GL_SetSwapInterval(wait && !m_params.Windowed ? 1 : 0);
    else if (m_pace)
        m_vsync = SDL_GL_SetSwapInterval(1) == 0 && SDL_GL_GetSwapInterval() == 1;
    else
        SDL_GL_SetSwapInterval(0);
    int refresh = 0;
    SDL_DisplayMode mode{};
    const int index = SDL_GetWindowDisplayIndex(m_window);
    if (SDL_GetCurrentDisplayMode(index < 0 ? 0 : index, &mode) == 0)
        refresh = mode.refresh_rate;
    if (refresh <= 0 && !m_params.Windowed)
        refresh = static_cast<int>(m_params.FullScreen_RefreshRateInHz);
    if (refresh <= 0 || refresh > 1000)
        refresh = 60;
    m_framePeriodNs = 1'000'000'000 / refresh;
    m_nextPresentNs = 0;
}

void Device::PaceFrame()
{
    // Virtual time never passes by itself: tests on it must not sleep on the real clock.
    if (!m_pace || clock::IsVirtual())
        return;
    using Steady = std::chrono::steady_clock;
    const int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now().time_since_epoch()).count();
    // With the display's own wait this only guards against a swap interval the driver accepts but ignores.
    const int64_t period = m_vsync ? m_framePeriodNs * 9 / 10 : m_framePeriodNs;
    if (now < m_nextPresentNs)
    {
        std::this_thread::sleep_until(Steady::time_point(std::chrono::nanoseconds(m_nextPresentNs)));
        m_nextPresentNs += period;
    }
    else if (now - m_nextPresentNs < period)
        m_nextPresentNs += period; // a little late: keep the schedule
    else
        m_nextPresentNs = now + period; // far behind, or the first frame: start again from now
}

bool Device::MayDrawInWindow(int drawableWidth, int drawableHeight)
{
    // Offscreen windows (where the tests' golden frames are drawn) keep the framebuffer: Mesa rasterises
    // into a window's own buffer mirrored, so the edges of scaled sprites round a level or three apart. A
    // back buffer read back is a test's view of the frame, drawn apart for the same reason.
    if (!m_params.Windowed || !m_display || m_keptApart || m_params.SwapEffect != D3DSWAPEFFECT_DISCARD ||
        drawableWidth != int(m_width) || drawableHeight != int(m_height))
        return false;
    if (m_windowFormat < 0)
    {
        m_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        GLint red = 0, green = 0, blue = 0, alpha = 0, depth = 0, stencil = 0;
        glGetIntegerv(GL_RED_BITS, &red);
        glGetIntegerv(GL_GREEN_BITS, &green);
        glGetIntegerv(GL_BLUE_BITS, &blue);
        glGetIntegerv(GL_ALPHA_BITS, &alpha);
        glGetIntegerv(GL_DEPTH_BITS, &depth);
        glGetIntegerv(GL_STENCIL_BITS, &stencil);
        m_gl.BindFramebuffer(GL_FRAMEBUFFER, m_fbo);
        // The colour holds exactly what the format holds: an X format reads alpha as 1 and keeps none.
        const D3DFORMAT format = m_params.BackBufferFormat;
        const bool colour =
            red == 8 && green == 8 && blue == 8 &&
            (format == D3DFMT_A8R8G8B8 ? alpha == 8 : (format == D3DFMT_X8R8G8B8 && alpha == 0));
        // A 16-bit depth buffer may be kept in 24 bits: the depth bias is set in fractions of the depth
        // range, so only exact ties come out otherwise. A stencil the device has not got is never tested.
        bool depthFits = false;
        switch (m_depthFormat)
        {
        case D3DFMT_UNKNOWN:
            depthFits = true;
            break;
        case D3DFMT_D16:
        case D3DFMT_D16_LOCKABLE:
        case D3DFMT_D24X8:
            depthFits = depth == 24;
            break;
        case D3DFMT_D24S8:
            depthFits = depth == 24 && stencil == 8;
            break;
        default:
            break;
        }
        m_windowFormat = colour && depthFits ? 1 : 0;
    }
    return m_windowFormat == 1;
}

bool Device::CreateTargets()
{
    m_width = m_params.BackBufferWidth;
    m_height = m_params.BackBufferHeight;
    m_depthFormat = m_params.EnableAutoDepthStencil ? m_params.AutoDepthStencilFormat : D3DFMT_UNKNOWN;
    m_windowFormat = -1;
    while (glGetError() != GL_NO_ERROR)
    {}
    int drawableWidth = 0;
    int drawableHeight = 0;
    SDL_GL_GetDrawableSize(m_window, &drawableWidth, &drawableHeight);
    m_direct = MayDrawInWindow(drawableWidth, drawableHeight);
    if (m_direct)
        m_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    else if (!CreateFramebuffer())
        return false;
    D3DSURFACE_DESC& desc = m_backBuffer->desc;
    desc.Format = m_params.BackBufferFormat;
    desc.Type = D3DRTYPE_SURFACE;
    desc.Usage = D3DUSAGE_RENDERTARGET;
    desc.Pool = D3DPOOL_DEFAULT;
    desc.Size = m_width * m_height * FormatBitsPerPixel(m_params.BackBufferFormat) / 8;
    desc.MultiSampleType = D3DMULTISAMPLE_NONE;
    desc.Width = m_width;
    desc.Height = m_height;
    m_targets = true;
    return true;
}

bool Device::CreateFramebuffer()
{
    m_gl.GenFramebuffers(1, &m_fbo);
    m_gl.BindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    m_gl.GenRenderbuffers(1, &m_colorBuffer);
    m_gl.BindRenderbuffer(GL_RENDERBUFFER, m_colorBuffer);
    m_gl.RenderbufferStorage(GL_RENDERBUFFER, ColorBufferFormat(m_params.BackBufferFormat, m_gl.rgb565),
                             static_cast<GLsizei>(m_width), static_cast<GLsizei>(m_height));
    m_gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colorBuffer);
    if (m_depthFormat != D3DFMT_UNKNOWN)
    {
        m_gl.GenRenderbuffers(1, &m_depthBuffer);
        m_gl.BindRenderbuffer(GL_RENDERBUFFER, m_depthBuffer);
        m_gl.RenderbufferStorage(GL_RENDERBUFFER, DepthBufferFormat(m_depthFormat),
                                 static_cast<GLsizei>(m_width), static_cast<GLsizei>(m_height));
        m_gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_depthBuffer);
        if (DepthHasStencil(m_depthFormat))
            m_gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                         m_depthBuffer);
    }
    m_gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
    const GLenum status = m_gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE || glGetError() != GL_NO_ERROR)
    {
        LogError("the %u x %u back buffer cannot be made (framebuffer status 0x%x)", m_width, m_height,
                 status);
        DestroyFramebuffer();
        return false;
    }
    return true;
}

void Device::DestroyTargets()
{
    DestroyFramebuffer();
    m_targets = false;
    m_direct = false;
}

void Device::DestroyFramebuffer()
{
    if (m_fbo)
    {
        m_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        m_gl.DeleteFramebuffers(1, &m_fbo);
    }
    if (m_colorBuffer)
        m_gl.DeleteRenderbuffers(1, &m_colorBuffer);
    if (m_depthBuffer)
        m_gl.DeleteRenderbuffers(1, &m_depthBuffer);
    m_fbo = m_colorBuffer = m_depthBuffer = 0;
}

bool Device::WindowGone()
{
    // A new window could sit at the address of one destroyed: the handle decides.
    if (!m_dead && m_context && window::SdlWindowOf(m_params.hDeviceWindow) != m_window)
    {
        LogError("the device's window is gone; the device draws nothing more");
        m_dead = true;
    }
    return m_dead;
}

bool Device::MakeCurrent()
{
    if (m_dead || !m_context)
        return false;
    if (SDL_GL_GetCurrentContext() == m_context)
        return true;
    if (WindowGone())
        return false;
    if (SDL_GL_MakeCurrent(m_window, m_context) != 0)
    {
        LogError("the device's OpenGL context cannot be made current: %s", SDL_GetError());
        return false;
    }
    return true;
}

void Device::ResourceCreated(D3DPOOL pool)
{
    if (pool == D3DPOOL_DEFAULT)
        ++m_defaultResources;
}

void Device::ResourceDestroyed(D3DPOOL pool)
{
    if (pool == D3DPOOL_DEFAULT)
        --m_defaultResources;
}

void Device::BindForUpload(GLuint name)
{
    ActiveUnit(0);
    glBindTexture(GL_TEXTURE_2D, name);
    m_boundTexture[0] = name;
}

void Device::TextureDeleted(GLuint name)
{
    // OpenGL unbinds a deleted texture; a new texture may get its name.
    for (GLuint& bound : m_boundTexture)
        if (bound == name)
            bound = 0;
}

bool Device::SupportsFormat(const FormatInfo& info) const
{
    return !info.compressed || m_gl.s3tc || !m_context;
}

void Device::ReleaseBindings()
{
    for (DWORD stage = 0; stage < kStageCount; ++stage)
        DoSetTexture(stage, nullptr);
    DoSetStream(nullptr, 0);
    DoSetIndices(nullptr, 0);
}

void Device::UpdateLoss()
{
    const bool minimisedFullScreen = !m_params.Windowed && IsIconic(m_params.hDeviceWindow);
    if (minimisedFullScreen)
    {
        if (m_loss != Loss::Lost)
        {
            m_loss = Loss::Lost;
            m_lossSimulated = false;
        }
    }
    else if (m_loss == Loss::Lost && !m_lossSimulated)
        m_loss = Loss::NotReset;
}

void Device::SimulateLoss()
{
    m_loss = Loss::Lost;
    m_lossSimulated = true;
}

HRESULT Device::TestCooperativeLevel()
{
    if (WindowGone())
        return D3DERR_DEVICELOST;
    UpdateLoss();
    switch (m_loss)
    {
    case Loss::Lost:
        if (m_lossSimulated)
        {
            m_loss = Loss::NotReset;
            m_lossSimulated = false;
        }
        return D3DERR_DEVICELOST;
    case Loss::NotReset:
        return D3DERR_DEVICENOTRESET;
    default:
        return D3D_OK;
    }
}

UINT Device::GetAvailableTextureMem()
{
    return 256u << 20;
}

HRESULT Device::ResourceManagerDiscardBytes(DWORD)
{
    return D3D_OK;
}

HRESULT Device::GetDirect3D(IDirect3D8** ppD3D8)
{
    if (!ppD3D8)
        return D3DERR_INVALIDCALL;
    m_d3d->AddRef();
    *ppD3D8 = m_d3d;
    return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS8* pCaps)
{
    if (!pCaps)
        return D3DERR_INVALIDCALL;
    *pCaps = m_caps;
    // The texture limit follows the test hook from the moment it is set.
    pCaps->MaxTextureWidth = pCaps->MaxTextureHeight = pCaps->MaxTextureAspectRatio = MaxTextureSize();
    return D3D_OK;
}

HRESULT Device::GetDisplayMode(D3DDISPLAYMODE* pMode)
{
    if (!pMode)
        return D3DERR_INVALIDCALL;
    *pMode = DesktopMode();
    if (!m_params.Windowed)
    {
        pMode->Width = m_params.BackBufferWidth;
        pMode->Height = m_params.BackBufferHeight;
        pMode->Format = m_params.BackBufferFormat;
        if (m_params.FullScreen_RefreshRateInHz)
            pMode->RefreshRate = m_params.FullScreen_RefreshRateInHz;
    }
    return D3D_OK;
}

HRESULT Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters)
{
    if (!pParameters)
        return D3DERR_INVALIDCALL;
    pParameters->AdapterOrdinal = 0;
    pParameters->DeviceType = D3DDEVTYPE_HAL;
    pParameters->hFocusWindow = m_focus;
    pParameters->BehaviorFlags = m_behavior;
    return D3D_OK;
}

HRESULT Device::Reset(D3DPRESENT_PARAMETERS* pPresentationParameters)
{
    if (!pPresentationParameters)
        return D3DERR_INVALIDCALL;
    UpdateLoss();
    // Whatever waits to be drawn is of the back buffer that goes.
    ForgetFrames();
    if (m_loss == Loss::Lost || m_dead)
        return D3DERR_DEVICELOST;
    D3DPRESENT_PARAMETERS p = *pPresentationParameters;
    HRESULT hr = CompletePresentParameters(p);
    if (SUCCEEDED(hr) && (m_defaultResources > 0 || m_backBuffer->References() > 0))
    {
        LogError("Reset: %d default-pool resources and %u back-buffer references are still held",
                 m_defaultResources, static_cast<unsigned>(m_backBuffer->References()));
        hr = D3DERR_INVALIDCALL;
    }
    if (FAILED(hr) || !MakeCurrent())
    {
        m_loss = Loss::NotReset;
        return FAILED(hr) ? hr : D3DERR_DEVICELOST;
    }
    m_recording.reset();
    m_params = p;
    *pPresentationParameters = p;
    ApplyWindowMode();
    DestroyTargets();
    if (!CreateTargets())
    {
        m_loss = Loss::NotReset;
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    ReleaseBindings();
    SetDefaultState();
    m_loss = Loss::None;
    m_lossSimulated = false;
    m_inScene = false;
    return D3D_OK;
}

HRESULT Device::Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                        const RGNDATA*)
{
    if (hDestWindowOverride && hDestWindowOverride != m_params.hDeviceWindow)
    {
        LogError("Present: drawing into another window is not supported");
        return D3DERR_INVALIDCALL;
    }
    UpdateLoss();
    if (m_loss != Loss::None || WindowGone() || !MakeCurrent())
    {
        ForgetFrames();
        return D3DERR_DEVICELOST;
    }
    int drawableWidth = 0;
    int drawableHeight = 0;
    SDL_GL_GetDrawableSize(m_window, &drawableWidth, &drawableHeight);
    if (drawableWidth <= 0 || drawableHeight <= 0)
    {
        ForgetFrames();
        return D3D_OK;
    }
    if (FrameIsStill(pSourceRect, pDestRect, drawableWidth, drawableHeight))
    {
        PaceStillFrame();
        return D3D_OK;
    }
    window::DriverAllocations driver;
    if (m_direct)
    {
        // Direct3D shows parts of a back buffer only for the copying swap effects, which are drawn apart.
        if (pSourceRect || pDestRect)
            LOG_ONCE("Present: rectangles need a copying swap effect; the whole back buffer is shown");
        PaceFrame();
        SDL_GL_SwapWindow(m_window);
        NotePresentTime();
        FramePresented();
        // The next frame's viewport makes the driver ask for the window's size again (see below).
        if (Settling())
            m_viewportDirty = true;
        // Read back, or the window changed size under it: from the next frame on the back buffer is drawn
        // apart.
        if (!MayDrawInWindow(drawableWidth, drawableHeight))
        {
            m_direct = false;
            ForgetFrames();
            if (!CreateFramebuffer())
                m_loss = Loss::NotReset;
        }
        return D3D_OK;
    }
    RECT source{0, 0, static_cast<LONG>(m_width), static_cast<LONG>(m_height)};
    if (pSourceRect)
    {
        source.left = std::clamp<LONG>(pSourceRect->left, 0, source.right);
        source.top = std::clamp<LONG>(pSourceRect->top, 0, source.bottom);
        source.right = std::clamp<LONG>(pSourceRect->right, source.left, source.right);
        source.bottom = std::clamp<LONG>(pSourceRect->bottom, source.top, source.bottom);
    }
    RECT dest{0, 0, drawableWidth, drawableHeight};
    if (pDestRect)
        dest = *pDestRect;
    else if (!m_params.Windowed)
    {
        // The desktop's display shows the whole back buffer, aspect kept, centred: the same rectangle the
        // window maps pointer positions through.
        dest = window::PresentedRect(SIZE{drawableWidth, drawableHeight},
                                     SIZE{source.right - source.left, source.bottom - source.top});
    }
    m_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    m_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, m_fbo);
    if (Settling())
    {
        // Setting the window's viewport makes the driver ask the window system for the window's size again
        // instead of keeping the one it last saw.
        glViewport(0, 0, drawableWidth, drawableHeight);
        m_viewportDirty = true;
    }
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    m_dirtyStates.set(D3DRS_COLORWRITEENABLE);
    if (dest.left > 0 || dest.top > 0 || dest.right < drawableWidth || dest.bottom < drawableHeight)
    {
        glClearColor(0.f, 0.f, 0.f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    const bool scaled = dest.right - dest.left != source.right - source.left ||
                        dest.bottom - dest.top != source.bottom - source.top;
    const GLint H = static_cast<GLint>(m_height);
    m_gl.BlitFramebuffer(source.left, H - source.bottom, source.right, H - source.top, dest.left,
                         drawableHeight - dest.bottom, dest.right, drawableHeight - dest.top,
                         GL_COLOR_BUFFER_BIT, scaled ? GL_LINEAR : GL_NEAREST);
    PaceFrame();
    SDL_GL_SwapWindow(m_window);
    NotePresentTime();
    FramePresented();
    // A window that has come to the back buffer's size (windowed again after full screen) takes the next
    // frames straight.
    if (MayDrawInWindow(drawableWidth, drawableHeight))
    {
        DestroyFramebuffer();
        m_direct = true;
        ForgetFrames();
    }
    m_gl.BindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    return D3D_OK;
}

HRESULT Device::GetBackBuffer(UINT BackBuffer, D3DBACKBUFFER_TYPE Type, IDirect3DSurface8** ppBackBuffer)
{
    if (!ppBackBuffer)
        return D3DERR_INVALIDCALL;
    *ppBackBuffer = nullptr;
    if (BackBuffer >= m_params.BackBufferCount || Type != D3DBACKBUFFER_TYPE_MONO)
        return D3DERR_INVALIDCALL;
    m_backBuffer->AddRef();
    *ppBackBuffer = m_backBuffer.get();
    return D3D_OK;
}

HRESULT Device::GetRenderTarget(IDirect3DSurface8** ppRenderTarget)
{
    return GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, ppRenderTarget);
}

HRESULT Device::GetRasterStatus(D3DRASTER_STATUS*)
{
    return D3DERR_INVALIDCALL; // no D3DCAPS_READ_SCANLINE
}

HRESULT Device::CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format,
                              D3DPOOL Pool, IDirect3DTexture8** ppTexture)
{
    return Texture::Create(this, Width, Height, Levels, Usage, Format, Pool, ppTexture);
}

HRESULT Device::CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                   IDirect3DVertexBuffer8** ppVertexBuffer)
{
    return VertexBuffer::Create(this, Length, Usage, FVF, D3DFMT_VERTEXDATA, Pool, ppVertexBuffer);
}

HRESULT Device::CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                  IDirect3DIndexBuffer8** ppIndexBuffer)
{
    return IndexBuffer::Create(this, Length, Usage, 0, Format, Pool, ppIndexBuffer);
}

HRESULT Device::BeginScene()
{
    if (m_inScene)
        return D3DERR_INVALIDCALL;
    m_inScene = true;
    return D3D_OK;
}

HRESULT Device::EndScene()
{
    if (!m_inScene)
        return D3DERR_INVALIDCALL;
    m_inScene = false;
    return D3D_OK;
}

HRESULT Device::Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil)
{
    if (Flags == 0 || (Flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) ||
        (Count && !pRects))
        return D3DERR_INVALIDCALL;
    if (((Flags & D3DCLEAR_ZBUFFER) && m_depthFormat == D3DFMT_UNKNOWN) ||
        ((Flags & D3DCLEAR_STENCIL) && !DepthHasStencil(m_depthFormat)))
    {
        LogError("Clear: the device has no %s buffer", (Flags & D3DCLEAR_STENCIL) ? "stencil" : "depth");
        return D3DERR_INVALIDCALL;
    }
    if (!Drawable() || !MakeCurrent())
        return D3D_OK;
    if (!RecordClear(Count, pRects, Flags, Color, Z, Stencil))
        ClearNow(Count, pRects, Flags, Color, Z, Stencil);
    return D3D_OK;
}

void Device::ClearNow(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil)
{
    GLbitfield mask = 0;
    if (Flags & D3DCLEAR_TARGET)
    {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(((Color >> 16) & 0xFF) / 255.f, ((Color >> 8) & 0xFF) / 255.f, (Color & 0xFF) / 255.f,
                     (Color >> 24) / 255.f);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (Flags & D3DCLEAR_ZBUFFER)
    {
        glDepthMask(GL_TRUE);
        glClearDepth(std::clamp(Z, 0.f, 1.f));
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (Flags & D3DCLEAR_STENCIL)
    {
        glStencilMask(0xFFFFFFFFu);
        glClearStencil(static_cast<GLint>(Stencil));
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    glDisable(GL_DITHER);
    m_dirtyStates.set(D3DRS_COLORWRITEENABLE);
    m_dirtyStates.set(D3DRS_ZWRITEENABLE);
    m_dirtyStates.set(D3DRS_STENCILWRITEMASK);
    m_dirtyStates.set(D3DRS_DITHERENABLE);
    // Clearing covers the viewport, or the given rectangles inside it.
    const LONG vx1 = static_cast<LONG>(m_viewport.X);
    const LONG vy1 = static_cast<LONG>(m_viewport.Y);
    const LONG vx2 = static_cast<LONG>(std::min(m_viewport.X + m_viewport.Width, m_width));
    const LONG vy2 = static_cast<LONG>(std::min(m_viewport.Y + m_viewport.Height, m_height));
    // The driver keeps what it sets up for its first rendering until the process ends.
    window::DriverAllocations driver;
    glEnable(GL_SCISSOR_TEST);
    auto clearRect = [&](LONG x1, LONG y1, LONG x2, LONG y2) {
        x1 = std::max(x1, vx1);
        y1 = std::max(y1, vy1);
        x2 = std::min(x2, vx2);
        y2 = std::min(y2, vy2);
        if (x1 >= x2 || y1 >= y2)
            return;
        glScissor(x1, static_cast<GLint>(m_height) - y2, x2 - x1, y2 - y1);
        glClear(mask);
    };
    if (Count == 0)
        clearRect(vx1, vy1, vx2, vy2);
    for (DWORD i = 0; i < Count; ++i)
        clearRect(pRects[i].x1, pRects[i].y1, pRects[i].x2, pRects[i].y2);
    glDisable(GL_SCISSOR_TEST);
}

bool Device::ReadBack(std::vector<DWORD>& argb, UINT* width, UINT* height)
{
    if (!MakeCurrent() || !m_targets)
        return false;
    // What waits is drawn first; the frame after is drawn whatever it repeats, into the back buffer that is
    // read from then on.
    ReplayDeferred();
    m_mustDraw = true;
    // A test reads frames as they are drawn offscreen: a back buffer in the window is read there this
    // once (after a present it holds the frame shown where the driver keeps it), and drawn apart from the
    // next frame on.
    m_keptApart = true;
    std::vector<DWORD> rows(static_cast<size_t>(m_width) * m_height);
    m_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, m_fbo);
    window::DriverAllocations driver;
    glReadPixels(0, 0, static_cast<GLsizei>(m_width), static_cast<GLsizei>(m_height), GL_BGRA,
                 GL_UNSIGNED_INT_8_8_8_8_REV, rows.data());
    argb.resize(rows.size());
    for (UINT y = 0; y < m_height; ++y)
        std::memcpy(argb.data() + static_cast<size_t>(y) * m_width,
                    rows.data() + static_cast<size_t>(m_height - 1 - y) * m_width, m_width * sizeof(DWORD));
    if (width)
        *width = m_width;
    if (height)
        *height = m_height;
    return true;
}

} // namespace platform::d3d

namespace PlatformTesting {

bool ReadBackBuffer(IDirect3DDevice8* device, std::vector<DWORD>& argb, UINT* width, UINT* height)
{
    return device && static_cast<platform::d3d::Device*>(device)->ReadBack(argb, width, height);
}

void SimulateDeviceLost(IDirect3DDevice8* device)
{
    if (device)
        static_cast<platform::d3d::Device*>(device)->SimulateLoss();
}

void SetSupportedTextureFormats(const std::vector<D3DFORMAT>& formats)
{
    platform::d3d::SetSupportedTextureFormatList(formats);
}

void SetMaxTextureSize(UINT size)
{
    platform::d3d::SetMaxTextureSizeLimit(size);
}

void SetPresentPacing(bool on)
{
    platform::d3d::g_pacing.store(on, std::memory_order_relaxed);
}

size_t DrawPrimitiveCount(IDirect3DDevice8* device)
{
    return device ? static_cast<platform::d3d::Device*>(device)->DrawCallCount() : 0;
}

size_t ShownFrameCount(IDirect3DDevice8* device)
{
    return device ? static_cast<platform::d3d::Device*>(device)->ShownFrames() : 0;
}

} // namespace PlatformTesting
