// The Direct3D object and device: adapter, creation, reference counts, loss and reset, resources, state
// blocks.
#include "d3d_support.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace d3dtest {
namespace {

// A fixture with nothing of its own. Each test either builds its device with MakeDevice into
// m_device, or keeps the device in a local it releases itself. Where a test drops the device early
// it sets m_device back to null.
class D3DTest : public DeviceTest
{};

// There is exactly one adapter, so adapter index 1 is refused. The HAL is the only device type:
// asking for the REF caps answers NOTAVAILABLE rather than INVALIDCALL.
TEST_F(D3DTest, AdapterDescribesTheDisplayAndTheBackend)
{
    EXPECT_EQ(m_d3d->GetAdapterCount(), 1u);
    D3DADAPTER_IDENTIFIER8 id{};
    EXPECT_EQ(m_d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    EXPECT_GT(std::strlen(id.Description), 0u);
    EXPECT_EQ(m_d3d->GetAdapterIdentifier(1, 0, &id), D3DERR_INVALIDCALL);

    D3DDISPLAYMODE desktop{};
    ASSERT_EQ(m_d3d->GetAdapterDisplayMode(0, &desktop), D3D_OK);
    EXPECT_GT(desktop.Width, 0u);
    EXPECT_GT(desktop.RefreshRate, 0u);
    // The desktop mode is reported in one of the two formats the device renders to. Every
    // enumerated mode must use one of the same two.
    EXPECT_TRUE(desktop.Format == D3DFMT_X8R8G8B8 || desktop.Format == D3DFMT_R5G6B5);

    // Full screen scales into the desktop, so the common sizes that fit are offered in both formats.
    const UINT count = m_d3d->GetAdapterModeCount(0);
    ASSERT_GT(count, 0u);
    bool vga32 = false;
    bool vga16 = false;
    for (UINT i = 0; i < count; ++i)
    {
        D3DDISPLAYMODE mode{};
        ASSERT_EQ(m_d3d->EnumAdapterModes(0, i, &mode), D3D_OK);
        // No mode is wider than the desktop, except that 640 is always allowed. With a 1280-wide
        // desktop the limit is 1280; with a 600-wide one it is 640.
        EXPECT_LE(mode.Width, std::max(desktop.Width, 640u));
        EXPECT_TRUE(mode.Format == D3DFMT_X8R8G8B8 || mode.Format == D3DFMT_R5G6B5);
        vga32 = vga32 || (mode.Width == 640 && mode.Height == 480 && mode.Format == D3DFMT_X8R8G8B8);
        vga16 = vga16 || (mode.Width == 640 && mode.Height == 480 && mode.Format == D3DFMT_R5G6B5);
    }
    // 640x480 is only demanded in both formats when the desktop is at least that large. On a
    // smaller desktop the loop above checks only the width limit and the formats.
    if (desktop.Width >= 640 && desktop.Height >= 480)
    {
        EXPECT_TRUE(vga32);
        EXPECT_TRUE(vga16);
    }
    D3DDISPLAYMODE mode{};
    // Mode indices run from 0 to count - 1, so index count itself is out of range.
    EXPECT_EQ(m_d3d->EnumAdapterModes(0, count, &mode), D3DERR_INVALIDCALL);

    D3DCAPS8 caps{};
    ASSERT_EQ(m_d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    // These capability bits are the ones the checks expect to see set or clear. Two stages and
    // eight lights are exact counts; the texture size is only a lower bound.
    EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
    EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_TLVERTEXVIDEOMEMORY);
    EXPECT_FALSE(caps.DevCaps & D3DDEVCAPS_PUREDEVICE);
    EXPECT_TRUE(caps.Caps2 & D3DCAPS2_CANRENDERWINDOWED);
    EXPECT_TRUE(caps.TextureCaps & D3DPTEXTURECAPS_ALPHA);
    EXPECT_FALSE(caps.TextureCaps & D3DPTEXTURECAPS_ALPHAPALETTE);
    EXPECT_TRUE(caps.TextureAddressCaps & D3DPTADDRESSCAPS_CLAMP);
    EXPECT_TRUE(caps.TextureAddressCaps & D3DPTADDRESSCAPS_WRAP);
    EXPECT_TRUE(caps.SrcBlendCaps & D3DPBLENDCAPS_SRCALPHA);
    EXPECT_TRUE(caps.DestBlendCaps & D3DPBLENDCAPS_INVSRCALPHA);
    EXPECT_TRUE(caps.ShadeCaps & D3DPSHADECAPS_COLORGOURAUDRGB);
    EXPECT_TRUE(caps.TextureOpCaps & D3DTEXOPCAPS_MODULATEALPHA_ADDCOLOR);
    EXPECT_EQ(caps.MaxTextureBlendStages, 2u);
    EXPECT_EQ(caps.MaxActiveLights, 8u);
    EXPECT_GE(caps.MaxTextureWidth, 1024u);
    EXPECT_EQ(m_d3d->GetDeviceCaps(0, D3DDEVTYPE_REF, &caps), D3DERR_NOTAVAILABLE);
}

TEST_F(D3DTest, CheckCallsAnswerWhatTheDeviceAccepts)
{
    D3DDISPLAYMODE desktop{};
    ASSERT_EQ(m_d3d->GetAdapterDisplayMode(0, &desktop), D3D_OK);
    // `other` is whichever of the two formats the desktop is not using. For an X8R8G8B8 desktop it
    // is R5G6B5, and the reverse.
    const D3DFORMAT other = desktop.Format == D3DFMT_X8R8G8B8 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8;
    // The last argument is Windowed. Full screen (FALSE) is accepted in either format as long as
    // the display and back-buffer formats match. Windowed (TRUE) is accepted only in the desktop's
    // own format.
    EXPECT_EQ(m_d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, FALSE), D3D_OK);
    EXPECT_EQ(m_d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, FALSE), D3D_OK);
    EXPECT_EQ(m_d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, desktop.Format, desktop.Format, TRUE), D3D_OK);
    EXPECT_EQ(m_d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, other, other, TRUE), D3DERR_NOTAVAILABLE);
    // A display format and a different back-buffer format are refused even full screen.
    EXPECT_EQ(m_d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_X8R8G8B8, FALSE),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(m_d3d->CheckDeviceType(0, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, FALSE),
              D3DERR_NOTAVAILABLE);

    // The depth-stencil table the frame searches: the formats OpenGL has are accepted, the others not.
    struct DepthCase
    {
        D3DFORMAT format;
        bool accepted;
    };
    // CheckDeviceFormat and CheckDepthStencilMatch must agree for each depth format. A mismatch in
    // either is reported with the format's value streamed after the failure.
    for (DepthCase c :
         {DepthCase{D3DFMT_D16, true}, DepthCase{D3DFMT_D15S1, false}, DepthCase{D3DFMT_D24X8, true},
          DepthCase{D3DFMT_D24S8, true}, DepthCase{D3DFMT_D24X4S4, false}, DepthCase{D3DFMT_D32, true}})
    {
        const HRESULT expected = c.accepted ? D3D_OK : D3DERR_NOTAVAILABLE;
        EXPECT_EQ(m_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL,
                                           D3DRTYPE_SURFACE, c.format),
                  expected)
            << c.format;
        EXPECT_EQ(
            m_d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, c.format),
            expected)
            << c.format;
    }
    // Each of these texture formats, compressed DXT1 and DXT5 included, is accepted against an
    // X8R8G8B8 display.
    for (D3DFORMAT f :
         {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5,
          D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2, D3DFMT_X4R4G4B4, D3DFMT_DXT1, D3DFMT_DXT5})
        EXPECT_EQ(m_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, f),
                  D3D_OK)
            << f;
    // Palettized, luminance and bump formats are refused as textures. The device reports them
    // NOTAVAILABLE.
    for (D3DFORMAT f : {D3DFMT_P8, D3DFMT_A8P8, D3DFMT_L8, D3DFMT_V8U8})
        EXPECT_EQ(m_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, f),
                  D3DERR_NOTAVAILABLE)
            << f;

    // Only the no-multisample type is available, here asked for windowed. Two samples are refused
    // here full screen, and at device creation further down.
    EXPECT_EQ(
        m_d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_NONE),
        D3D_OK);
    EXPECT_EQ(m_d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, FALSE,
                                                D3DMULTISAMPLE_2_SAMPLES),
              D3DERR_NOTAVAILABLE);
}

// Tests narrow the texture formats; CheckDeviceFormat and CreateTexture both follow.
TEST_F(D3DTest, SupportedTextureFormatsCanBeNarrowed)
{
    m_device = MakeDevice(32, 32, false);
    ASSERT_NE(m_device, nullptr);
    // The narrowed list replaces the full set. R5G6B5 stays accepted because it is in the list;
    // A4R4G4B4 is dropped.
    PlatformTesting::SetSupportedTextureFormats({D3DFMT_A8R8G8B8, D3DFMT_R5G6B5});
    EXPECT_EQ(
        m_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_R5G6B5),
        D3D_OK);
    EXPECT_EQ(
        m_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_A4R4G4B4),
        D3DERR_NOTAVAILABLE);
    IDirect3DTexture8* texture = nullptr;
    // CreateTexture refuses a format outside the list with INVALIDCALL, not NOTAVAILABLE. It
    // leaves the out pointer null.
    EXPECT_EQ(m_device->CreateTexture(8, 8, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &texture),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(texture, nullptr);
    // An empty list restores every format, as the A4R4G4B4 check and texture creation after it
    // show. It also leaves the shared setting as later tests expect it.
    PlatformTesting::SetSupportedTextureFormats({});
    EXPECT_EQ(
        m_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_A4R4G4B4),
        D3D_OK);
    ASSERT_EQ(m_device->CreateTexture(8, 8, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &texture), D3D_OK);
    texture->Release();
}

// The frame tries the behaviour flags 0x54, 0x44, 0x84 and 0x24; each makes a device on the window.
TEST_F(D3DTest, CreateDeviceAcceptsEachVertexProcessing)
{
    for (DWORD behavior : {0x54u, 0x44u, 0x84u, 0x24u})
    {
        HWND hwnd = MakeWindow(40, 30);
        ASSERT_NE(hwnd, nullptr);
        // A zero back-buffer width and height ask CreateDevice to take the window's client size.
        // The asserts after creation read the filled-in 40x30 back out of pp.
        D3DPRESENT_PARAMETERS pp = WindowedParameters(hwnd, true, D3DFMT_D16);
        pp.BackBufferWidth = 0;
        pp.BackBufferHeight = 0;
        IDirect3DDevice8* device = nullptr;
        // On failure the behaviour value is streamed into the message, so the failing flag
        // combination is named.
        ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, behavior, &pp, &device), D3D_OK) << behavior;
        // The parameters come back completed: the client size and the desktop format.
        EXPECT_EQ(pp.BackBufferWidth, 40u);
        EXPECT_EQ(pp.BackBufferHeight, 30u);
        EXPECT_NE(pp.BackBufferFormat, D3DFMT_UNKNOWN);
        D3DDEVICE_CREATION_PARAMETERS creation{};
        ASSERT_EQ(device->GetCreationParameters(&creation), D3D_OK);
        EXPECT_EQ(creation.hFocusWindow, hwnd);
        EXPECT_EQ(creation.BehaviorFlags, behavior);
        EXPECT_EQ(creation.DeviceType, D3DDEVTYPE_HAL);
        IDirect3DSurface8* back = nullptr;
        // GetBackBuffer adds a reference. That is why `back` is released before the device;
        // otherwise the device's own Release could not return 0.
        ASSERT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        D3DSURFACE_DESC desc{};
        ASSERT_EQ(back->GetDesc(&desc), D3D_OK);
        EXPECT_EQ(desc.Width, 40u);
        EXPECT_EQ(desc.Height, 30u);
        EXPECT_EQ(desc.Format, pp.BackBufferFormat);
        EXPECT_EQ(desc.Usage, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));
        back->Release();
        EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.f, 0), D3D_OK);
        EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        // A count of 0 shows that Clear, Present and the back-buffer round trip left no references
        // behind. Each pass of the loop starts from nothing.
        EXPECT_EQ(device->Release(), 0u);
    }
    HWND hwnd = MakeWindow(40, 30);
    D3DPRESENT_PARAMETERS pp = WindowedParameters(hwnd, false);
    IDirect3DDevice8* device = nullptr;
    // The multithreaded flag and the value 0x64 are refused outright. A REF device is reported as
    // not available instead.
    EXPECT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_MULTITHREADED, &pp, &device),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, 0x64, &pp, &device), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_REF, hwnd, 0x44, &pp, &device), D3DERR_NOTAVAILABLE);
    // Multisampling is refused at creation too, matching CheckDeviceMultiSampleType above.
    pp.MultiSampleType = D3DMULTISAMPLE_2_SAMPLES;
    EXPECT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, 0x44, &pp, &device), D3DERR_INVALIDCALL);
    // D15S1 is refused here just as it is in the CheckDeviceFormat table. `device` is checked
    // still null after all these failures, so no call wrote a device through it.
    pp = WindowedParameters(hwnd, true, D3DFMT_D15S1);
    EXPECT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, 0x44, &pp, &device), D3DERR_INVALIDCALL);
    EXPECT_EQ(device, nullptr);
}

// AddRef and Release return the new count; the device holds its Direct3D object and every resource (and
// every reference to the back buffer) holds the device, so a release that leaves resources alive says so.
TEST_F(D3DTest, ReferenceCountsAreExact)
{
    // The fixture's own reference is the only one, so AddRef reports 2 and Release brings it back
    // to 1.
    EXPECT_EQ(m_d3d->AddRef(), 2u);
    EXPECT_EQ(m_d3d->Release(), 1u);
    m_device = MakeDevice(32, 32, false);
    ASSERT_NE(m_device, nullptr);
    // The device holds the Direct3D object: one reference from the fixture plus one from the
    // device, so AddRef reports 3.
    EXPECT_EQ(m_d3d->AddRef(), 3u);
    EXPECT_EQ(m_d3d->Release(), 2u);
    IDirect3D8* owner = nullptr;
    ASSERT_EQ(m_device->GetDirect3D(&owner), D3D_OK);
    EXPECT_EQ(owner, m_d3d);
    // GetDirect3D added a reference (count 3), and releasing it drops the count back to 2.
    EXPECT_EQ(owner->Release(), 2u);

    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    IDirect3DVertexBuffer8* buffer = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(64, 0, kTLFvf, D3DPOOL_MANAGED, &buffer), D3D_OK);
    // The device counts 1 for m_device, 1 for the texture and 1 for the vertex buffer, so AddRef
    // gives 4.
    EXPECT_EQ(m_device->AddRef(), 4u);
    EXPECT_EQ(m_device->Release(), 3u);

    // A level surface counts on its texture; the back buffer counts on the device.
    IDirect3DSurface8* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(1, &level), D3D_OK);
    // The level surface holds the texture: its own 1 plus the level's 1 make 2, so AddRef gives 3.
    EXPECT_EQ(texture->AddRef(), 3u);
    EXPECT_EQ(texture->Release(), 2u);
    IDirect3DTexture8* container = nullptr;
    ASSERT_EQ(level->GetContainer(IID_IDirect3DTexture8, reinterpret_cast<void**>(&container)), D3D_OK);
    EXPECT_EQ(container, texture);
    // GetContainer added a reference to the texture, which this Release returns; the texture is
    // back to 2.
    EXPECT_EQ(container->Release(), 2u);
    EXPECT_EQ(level->Release(), 1u);
    IDirect3DSurface8* back = nullptr;
    ASSERT_EQ(m_device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    // The back-buffer reference lifts the device from 3 to 4, so AddRef gives 5.
    EXPECT_EQ(m_device->AddRef(), 5u);
    EXPECT_EQ(m_device->Release(), 4u);
    // The back buffer's own count reaches 0, and the device drops back to 3.
    EXPECT_EQ(back->Release(), 0u);
    IDirect3DDevice8* device = nullptr;
    ASSERT_EQ(buffer->GetDevice(&device), D3D_OK);
    EXPECT_EQ(device, m_device);
    // GetDevice on the buffer added one device reference (4), released here back to 3.
    EXPECT_EQ(device->Release(), 3u);

    // Binding holds a reference too.
    ASSERT_EQ(m_device->SetTexture(0, texture), D3D_OK);
    // The texture counts 1 of its own plus 1 from stage 0, so AddRef gives 3.
    EXPECT_EQ(texture->AddRef(), 3u);
    EXPECT_EQ(texture->Release(), 2u);
    IDirect3DBaseTexture8* bound = nullptr;
    ASSERT_EQ(m_device->GetTexture(0, &bound), D3D_OK);
    EXPECT_EQ(bound, texture);
    EXPECT_EQ(bound->Release(), 2u);
    // Unbinding drops the stage's reference, leaving the texture at 1.
    ASSERT_EQ(m_device->SetTexture(0, nullptr), D3D_OK);

    // The frame releases the device first: the count left shows the resources still alive.
    EXPECT_EQ(m_device->Release(), 2u);
    // The buffer's last Release frees it and its hold on the device, leaving the device at 1 (held
    // only by the texture).
    EXPECT_EQ(buffer->Release(), 0u);
    // The Direct3D object is still at 2 because the device is alive, kept by the texture.
    EXPECT_EQ(m_d3d->AddRef(), 3u);
    EXPECT_EQ(m_d3d->Release(), 2u);
    EXPECT_EQ(texture->Release(), 0u); // the last resource takes the device with it
    // The device is already gone, so m_device must be cleared. Otherwise the fixture would release
    // it a second time.
    m_device = nullptr;
    // Only the fixture's reference remains, so AddRef gives 2 and Release brings it to 1.
    EXPECT_EQ(m_d3d->AddRef(), 2u);
    EXPECT_EQ(m_d3d->Release(), 1u);
}

TEST_F(D3DTest, StatesRoundTripAndStartAtTheDefaults)
{
    m_device = MakeDevice(32, 32, true);
    ASSERT_NE(m_device, nullptr);
    struct Default
    {
        D3DRENDERSTATETYPE state;
        DWORD value;
    };
    // Each pair is a render state and the value a fresh device reports for it. A failing state is
    // named by its value in the message.
    for (Default d : {Default{D3DRS_ZENABLE, TRUE}, Default{D3DRS_CULLMODE, D3DCULL_CCW},
                      Default{D3DRS_LIGHTING, TRUE}, Default{D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
                      Default{D3DRS_SRCBLEND, D3DBLEND_ONE}, Default{D3DRS_DESTBLEND, D3DBLEND_ZERO},
                      Default{D3DRS_ALPHAFUNC, D3DCMP_ALWAYS}, Default{D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
                      Default{D3DRS_COLORVERTEX, TRUE}, Default{D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF}})
    {
        DWORD value = 0;
        ASSERT_EQ(m_device->GetRenderState(d.state, &value), D3D_OK);
        EXPECT_EQ(value, d.value) << d.state;
    }
    DWORD value = 0;
    // Stage 0 modulates, and stage 1 starts disabled and reads texture coordinate set 1.
    ASSERT_EQ(m_device->GetTextureStageState(0, D3DTSS_COLOROP, &value), D3D_OK);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTOP_MODULATE));
    ASSERT_EQ(m_device->GetTextureStageState(1, D3DTSS_COLOROP, &value), D3D_OK);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTOP_DISABLE));
    ASSERT_EQ(m_device->GetTextureStageState(1, D3DTSS_TEXCOORDINDEX, &value), D3D_OK);
    EXPECT_EQ(value, 1u);
    // Render state 300 and texture stage 8 are both refused. Stage 8 lies past the two blend
    // stages the caps report.
    EXPECT_EQ(m_device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(300), 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->SetTextureStageState(8, D3DTSS_COLOROP, 1), D3DERR_INVALIDCALL);

    D3DVIEWPORT8 viewport{};
    ASSERT_EQ(m_device->GetViewport(&viewport), D3D_OK);
    // The default viewport covers the whole 32x32 back buffer with depth 0 to 1.
    EXPECT_EQ(viewport.Width, 32u);
    EXPECT_EQ(viewport.MaxZ, 1.f);
    // Fields are X, Y, Width, Height, MinZ, MaxZ: the lower half of the buffer with a narrowed
    // depth range. memcmp checks every field round-trips exactly.
    const D3DVIEWPORT8 half{0, 16, 32, 16, 0.25f, 0.75f};
    ASSERT_EQ(m_device->SetViewport(&half), D3D_OK);
    ASSERT_EQ(m_device->GetViewport(&viewport), D3D_OK);
    EXPECT_EQ(std::memcmp(&viewport, &half, sizeof viewport), 0);
    // X 16 plus width 32 reaches 48, past the 32-pixel buffer, so the viewport is refused.
    const D3DVIEWPORT8 outside{16, 0, 32, 32, 0.f, 1.f};
    EXPECT_EQ(m_device->SetViewport(&outside), D3DERR_INVALIDCALL);

    D3DMATRIX m = Translation(1.f, 2.f, 3.f);
    const D3DMATRIX identity = Identity();
    // Each of these four transforms starts at identity and keeps whatever matrix is set.
    for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION, D3DTS_TEXTURE0})
    {
        D3DMATRIX read{};
        ASSERT_EQ(m_device->GetTransform(t, &read), D3D_OK);
        EXPECT_EQ(std::memcmp(&read, &identity, sizeof read), 0);
        ASSERT_EQ(m_device->SetTransform(t, &m), D3D_OK);
        ASSERT_EQ(m_device->GetTransform(t, &read), D3D_OK);
        EXPECT_EQ(std::memcmp(&read, &m, sizeof read), 0);
    }
    // MultiplyTransform applies the given matrix first.
    const D3DMATRIX move = Translation(10.f, 0.f, 0.f);
    D3DMATRIX scale = Identity();
    scale._11 = 2.f;
    ASSERT_EQ(m_device->SetTransform(D3DTS_WORLD, &scale), D3D_OK);
    // With row vectors the result is move times scale. A point is moved 10 along x and then
    // doubled, so _41 becomes 20 while _11 stays 2.
    ASSERT_EQ(m_device->MultiplyTransform(D3DTS_WORLD, &move), D3D_OK);
    ASSERT_EQ(m_device->GetTransform(D3DTS_WORLD, &m), D3D_OK);
    EXPECT_EQ(m._11, 2.f);
    EXPECT_EQ(m._41, 20.f);
    // Only the first world matrix is accepted; D3DTS_WORLD1 is refused.
    EXPECT_EQ(m_device->SetTransform(D3DTS_WORLD1, &m), D3DERR_INVALIDCALL);

    D3DLIGHT8 light{};
    // Light 0 was never set or enabled, so both reads are refused.
    EXPECT_EQ(m_device->GetLight(0, &light), D3DERR_INVALIDCALL);
    BOOL enabled = TRUE;
    EXPECT_EQ(m_device->GetLightEnable(0, &enabled), D3DERR_INVALIDCALL);
    // Enabling a light never set gives the default white directional light.
    ASSERT_EQ(m_device->LightEnable(1, TRUE), D3D_OK);
    ASSERT_EQ(m_device->GetLight(1, &light), D3D_OK);
    EXPECT_EQ(light.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(light.Diffuse.r, 1.f);
    EXPECT_EQ(light.Direction.z, 1.f);
    ASSERT_EQ(m_device->GetLightEnable(1, &enabled), D3D_OK);
    EXPECT_TRUE(enabled);
    light.Type = D3DLIGHT_POINT;
    light.Position = {1.f, 2.f, 3.f};
    // Light indices 0 to 7 are accepted, matching the eight active lights in the caps; index 8 is
    // refused for SetLight and LightEnable alike.
    ASSERT_EQ(m_device->SetLight(7, &light), D3D_OK);
    D3DLIGHT8 read{};
    ASSERT_EQ(m_device->GetLight(7, &read), D3D_OK);
    EXPECT_EQ(std::memcmp(&read, &light, sizeof read), 0);
    EXPECT_EQ(m_device->SetLight(8, &light), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->LightEnable(8, TRUE), D3DERR_INVALIDCALL);

    D3DMATERIAL8 material{};
    material.Diffuse = {0.1f, 0.2f, 0.3f, 0.4f};
    material.Power = 5.f;
    // The material round-trips exactly: memcmp covers every colour and the power, not only the
    // fields set.
    ASSERT_EQ(m_device->SetMaterial(&material), D3D_OK);
    D3DMATERIAL8 readMaterial{};
    ASSERT_EQ(m_device->GetMaterial(&readMaterial), D3D_OK);
    EXPECT_EQ(std::memcmp(&readMaterial, &material, sizeof material), 0);

    ASSERT_EQ(m_device->SetVertexShader(kTLFvf), D3D_OK);
    ASSERT_EQ(m_device->GetVertexShader(&value), D3D_OK);
    EXPECT_EQ(value, kTLFvf);
    // A blended-position FVF is refused as a vertex shader.
    EXPECT_EQ(m_device->SetVertexShader(D3DFVF_XYZB2), D3DERR_INVALIDCALL);
    DWORD passes = 0;
    // The default states validate in one pass. The bump-map colour operation on stage 0 fails
    // validation with the colour-operation error rather than INVALIDCALL.
    EXPECT_EQ(m_device->ValidateDevice(&passes), D3D_OK);
    EXPECT_EQ(passes, 1u);
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
    EXPECT_EQ(m_device->ValidateDevice(&passes), D3DERR_UNSUPPORTEDCOLOROPERATION);
}

// A recording state block keeps what is set and leaves the device alone; applying it sets those states,
// capturing refreshes them from the device, and a deleted token is gone.
TEST_F(D3DTest, StateBlocksRecordApplyCaptureAndDelete)
{
    m_device = MakeDevice(32, 32, false);
    ASSERT_NE(m_device, nullptr);
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);

    DWORD token = 0;
    // EndStateBlock without a BeginStateBlock is refused, and BeginStateBlock cannot nest.
    EXPECT_EQ(m_device->EndStateBlock(&token), D3DERR_INVALIDCALL);
    ASSERT_EQ(m_device->BeginStateBlock(), D3D_OK);
    EXPECT_EQ(m_device->BeginStateBlock(), D3DERR_INVALIDCALL);
    // Everything set between Begin and End is recorded in the block, not applied. The checks that
    // follow read the device's untouched values.
    ASSERT_EQ(m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE), D3D_OK);
    ASSERT_EQ(m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    ASSERT_EQ(m_device->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP), D3D_OK);
    ASSERT_EQ(m_device->SetTexture(0, texture), D3D_OK);
    const D3DMATRIX view = Translation(0.f, 0.f, 5.f);
    ASSERT_EQ(m_device->SetTransform(D3DTS_VIEW, &view), D3D_OK);
    ASSERT_EQ(m_device->LightEnable(2, TRUE), D3D_OK);
    ASSERT_EQ(m_device->EndStateBlock(&token), D3D_OK);
    // A recorded block is named by a nonzero token.
    EXPECT_NE(token, 0u);

    DWORD value = 0;
    m_device->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
    EXPECT_EQ(value, static_cast<DWORD>(FALSE));
    m_device->GetTextureStageState(0, D3DTSS_ADDRESSU, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTADDRESS_WRAP));
    IDirect3DBaseTexture8* bound = nullptr;
    m_device->GetTexture(0, &bound);
    EXPECT_EQ(bound, nullptr);
    BOOL enabled = FALSE;
    // Light 2 was only enabled inside the recording, so the device still has no light 2 and the
    // query is refused.
    EXPECT_EQ(m_device->GetLightEnable(2, &enabled), D3DERR_INVALIDCALL);
    // The block holds the texture.
    EXPECT_EQ(texture->AddRef(), 3u);
    texture->Release();

    ASSERT_EQ(m_device->ApplyStateBlock(token), D3D_OK);
    m_device->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
    EXPECT_EQ(value, static_cast<DWORD>(TRUE));
    m_device->GetRenderState(D3DRS_CULLMODE, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DCULL_NONE));
    m_device->GetTextureStageState(0, D3DTSS_ADDRESSU, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTADDRESS_CLAMP));
    m_device->GetTexture(0, &bound);
    EXPECT_EQ(bound, texture);
    // GetTexture added a reference; releasing it leaves the texture held by itself, the block and
    // stage 0.
    bound->Release();
    D3DMATRIX read{};
    m_device->GetTransform(D3DTS_VIEW, &read);
    EXPECT_EQ(read._43, 5.f);
    EXPECT_EQ(m_device->GetLightEnable(2, &enabled), D3D_OK);
    EXPECT_TRUE(enabled);
    // States the block did not record are left alone.
    m_device->GetRenderState(D3DRS_LIGHTING, &value);
    EXPECT_EQ(value, static_cast<DWORD>(TRUE));

    // Capture takes the device's current values of the recorded states, and only those.
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_device->SetTexture(0, nullptr);
    ASSERT_EQ(m_device->CaptureStateBlock(token), D3D_OK);
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    m_device->SetRenderState(D3DRS_LIGHTING, TRUE);
    // Applying restores CW culling. LIGHTING keeps the TRUE set just before, because the block
    // never recorded it.
    ASSERT_EQ(m_device->ApplyStateBlock(token), D3D_OK);
    m_device->GetRenderState(D3DRS_CULLMODE, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DCULL_CW));
    m_device->GetRenderState(D3DRS_LIGHTING, &value);
    EXPECT_EQ(value, static_cast<DWORD>(TRUE));
    EXPECT_EQ(texture->AddRef(), 2u); // the block let go of the texture it captured as none
    texture->Release();

    // A block of every state restores the device as it was.
    DWORD all = 0;
    // D3DSBT_ALL captures now: culling CW, ZFUNC at its default LESSEQUAL, stage 1 disabled. It
    // gets a token of its own.
    ASSERT_EQ(m_device->CreateStateBlock(D3DSBT_ALL, &all), D3D_OK);
    EXPECT_NE(all, token);
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_device->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER);
    m_device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    // Applying the full block undoes the three changes made since it was created.
    ASSERT_EQ(m_device->ApplyStateBlock(all), D3D_OK);
    m_device->GetRenderState(D3DRS_CULLMODE, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DCULL_CW));
    m_device->GetRenderState(D3DRS_ZFUNC, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DCMP_LESSEQUAL));
    m_device->GetTextureStageState(1, D3DTSS_COLOROP, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTOP_DISABLE));

    // After deletion the token is unknown to Apply, Capture and a second Delete.
    EXPECT_EQ(m_device->DeleteStateBlock(token), D3D_OK);
    EXPECT_EQ(m_device->ApplyStateBlock(token), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->CaptureStateBlock(token), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->DeleteStateBlock(token), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->DeleteStateBlock(all), D3D_OK);
    // Neither block holds the texture any more, and stage 0 is empty after the applies, so this is
    // its last reference.
    EXPECT_EQ(texture->Release(), 0u);
}

TEST_F(D3DTest, TexturesDescribeAndLockTheirLevels)
{
    m_device = MakeDevice(32, 32, false);
    ASSERT_NE(m_device, nullptr);
    IDirect3DTexture8* texture = nullptr;
    // Zero levels means a full chain down to 1x1.
    ASSERT_EQ(m_device->CreateTexture(16, 4, 0, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &texture), D3D_OK);
    EXPECT_EQ(texture->GetLevelCount(), 5u); // 16x4, 8x2, 4x1, 2x1, 1x1
    D3DSURFACE_DESC desc{};
    // Level 2 is 4x1 in a 16-bit format, so its size is 4 * 1 * 2 = 8 bytes.
    ASSERT_EQ(texture->GetLevelDesc(2, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 4u);
    EXPECT_EQ(desc.Height, 1u);
    EXPECT_EQ(desc.Format, D3DFMT_R5G6B5);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(desc.Type, D3DRTYPE_SURFACE);
    EXPECT_EQ(desc.Size, 8u);
    // Levels are 0 to 4, so index 5 is refused.
    EXPECT_EQ(texture->GetLevelDesc(5, &desc), D3DERR_INVALIDCALL);
    EXPECT_EQ(texture->GetType(), D3DRTYPE_TEXTURE);

    // A sub-rectangle: the pitch is the level's row, the pointer its top-left pixel.
    D3DLOCKED_RECT whole{};
    // A read-only lock of the whole level gives the base pointer the sub-rectangle lock is
    // measured against.
    ASSERT_EQ(texture->LockRect(0, &whole, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    const RECT rect{3, 1, 7, 3};
    D3DLOCKED_RECT part{};
    ASSERT_EQ(texture->LockRect(0, &part, &rect, 0), D3D_OK);
    // The pitch is 16 pixels * 2 bytes = 32. The rectangle's top-left (3, 1) lies 1 row and 3
    // pixels in: 32 + 6 bytes past the base.
    EXPECT_EQ(part.Pitch, 32);
    EXPECT_EQ(static_cast<BYTE*>(part.pBits), static_cast<BYTE*>(whole.pBits) + 1 * 32 + 3 * 2);
    EXPECT_EQ(texture->LockRect(0, &part, &rect, 0), D3DERR_INVALIDCALL); // already locked
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    EXPECT_EQ(texture->UnlockRect(0), D3DERR_INVALIDCALL);
    // Refused rectangles: right 17 past the 16-pixel width, a negative left, a zero width (left
    // equals right), and right before left.
    for (RECT bad : {RECT{0, 0, 17, 4}, RECT{-1, 0, 4, 4}, RECT{4, 2, 4, 3}, RECT{5, 3, 2, 4}})
        EXPECT_EQ(texture->LockRect(0, &part, &bad, 0), D3DERR_INVALIDCALL);
    // The levels lock independently, through the texture or their surfaces.
    ASSERT_EQ(texture->LockRect(0, &part, nullptr, 0), D3D_OK);
    IDirect3DSurface8* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(1, &level), D3D_OK);
    ASSERT_EQ(level->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, 8u);
    ASSERT_EQ(level->LockRect(&part, nullptr, 0), D3D_OK);
    // Level 1 is 8 pixels wide, so its pitch is 8 * 2 = 16 bytes.
    EXPECT_EQ(part.Pitch, 16);
    EXPECT_EQ(level->UnlockRect(), D3D_OK);
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    level->Release();
    texture->Release();

    // Compressed levels lock in whole blocks.
    ASSERT_EQ(m_device->CreateTexture(8, 8, 1, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, &texture), D3D_OK);
    ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
    // DXT5 stores 16 bytes per 4x4 block. 8x8 is 2x2 blocks, so 64 bytes; a row of blocks is 2 *
    // 16 = 32 bytes of pitch.
    EXPECT_EQ(desc.Size, 64u);
    const RECT block{4, 4, 8, 8};
    ASSERT_EQ(texture->LockRect(0, &part, &block, 0), D3D_OK);
    EXPECT_EQ(part.Pitch, 32);
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    // A left edge of 2 does not fall on a 4-pixel block boundary, so the lock is refused.
    const RECT unaligned{2, 0, 8, 4};
    EXPECT_EQ(texture->LockRect(0, &part, &unaligned, 0), D3DERR_INVALIDCALL);
    texture->Release();

    // Refused textures: zero width, 4096 wide, and 4 levels for a 4x4 whose chain has only three
    // (4x4, 2x2, 1x1).
    for (auto [w, h, levels] : {std::tuple{0u, 4u, 1u}, std::tuple{4096u, 4u, 1u}, std::tuple{4u, 4u, 4u}})
        EXPECT_EQ(m_device->CreateTexture(w, h, levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture),
                  D3DERR_INVALIDCALL);
    // A render-target texture in the default pool is refused, as is P8, which CheckDeviceFormat
    // also rejects.
    EXPECT_EQ(
        m_device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture),
        D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_P8, D3DPOOL_MANAGED, &texture), D3DERR_INVALIDCALL);
}

TEST_F(D3DTest, BuffersLockTheirMemory)
{
    m_device = MakeDevice(32, 32, false);
    ASSERT_NE(m_device, nullptr);
    IDirect3DVertexBuffer8* vertices = nullptr;
    // Each TLVertex is 32 bytes, so this buffer holds 6 vertices: 192 bytes.
    ASSERT_EQ(m_device->CreateVertexBuffer(6 * 32, D3DUSAGE_WRITEONLY, kTLFvf, D3DPOOL_SYSTEMMEM, &vertices),
              D3D_OK);
    D3DVERTEXBUFFER_DESC vdesc{};
    ASSERT_EQ(vertices->GetDesc(&vdesc), D3D_OK);
    EXPECT_EQ(vdesc.Size, 192u);
    EXPECT_EQ(vdesc.FVF, kTLFvf);
    EXPECT_EQ(vdesc.Pool, D3DPOOL_SYSTEMMEM);
    EXPECT_EQ(vdesc.Usage, static_cast<DWORD>(D3DUSAGE_WRITEONLY));
    EXPECT_EQ(vdesc.Type, D3DRTYPE_VERTEXBUFFER);
    BYTE* all = nullptr;
    BYTE* part = nullptr;
    ASSERT_EQ(vertices->Lock(0, 0, &all, 0), D3D_OK);
    // Locks nest. A locked range starts at its offset from the same memory as the whole-buffer
    // lock, and each Lock needs its own Unlock.
    ASSERT_EQ(vertices->Lock(64, 32, &part, 0), D3D_OK);
    EXPECT_EQ(part, all + 64);
    EXPECT_EQ(vertices->Unlock(), D3D_OK);
    EXPECT_EQ(vertices->Unlock(), D3D_OK);
    EXPECT_EQ(vertices->Unlock(), D3DERR_INVALIDCALL);
    // Offset 180 plus 32 bytes runs past the 192-byte end, so the lock fails and writes null to
    // the out pointer.
    EXPECT_EQ(vertices->Lock(180, 32, &part, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(part, nullptr);
    vertices->Release();

    IDirect3DIndexBuffer8* indices = nullptr;
    // Only index formats are accepted for index buffers; a colour format is refused.
    EXPECT_EQ(m_device->CreateIndexBuffer(12, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &indices),
              D3DERR_INVALIDCALL);
    ASSERT_EQ(m_device->CreateIndexBuffer(12, 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, &indices), D3D_OK);
    D3DINDEXBUFFER_DESC idesc{};
    ASSERT_EQ(indices->GetDesc(&idesc), D3D_OK);
    EXPECT_EQ(idesc.Format, D3DFMT_INDEX32);
    EXPECT_EQ(idesc.Size, 12u);
    // `base` starts at 99 so the check shows GetIndices really wrote the base index 7.
    UINT base = 99;
    ASSERT_EQ(m_device->SetIndices(indices, 7), D3D_OK);
    IDirect3DIndexBuffer8* read = nullptr;
    ASSERT_EQ(m_device->GetIndices(&read, &base), D3D_OK);
    EXPECT_EQ(read, indices);
    EXPECT_EQ(base, 7u);
    // GetIndices added a reference to the buffer; after release and unbinding, the buffer's own
    // Release reaches 0.
    read->Release();
    ASSERT_EQ(m_device->SetIndices(nullptr, 0), D3D_OK);
    EXPECT_EQ(indices->Release(), 0u);
    // A zero-length vertex buffer is refused.
    EXPECT_EQ(m_device->CreateVertexBuffer(0, 0, 0, D3DPOOL_MANAGED, &vertices), D3DERR_INVALIDCALL);
}

// Loss: TestCooperativeLevel answers DEVICELOST, then DEVICENOTRESET; Present fails while lost; Reset
// refuses while default-pool resources or back-buffer references remain, and brings the device back.
TEST_F(D3DTest, DeviceLossAndResetOrder)
{
    m_device = MakeDevice(32, 32, true);
    ASSERT_NE(m_device, nullptr);
    IDirect3DTexture8* managed = nullptr;
    ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed), D3D_OK);
    IDirect3DTexture8* video = nullptr;
    ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &video), D3D_OK);
    IDirect3DVertexBuffer8* buffer = nullptr;
    // One managed texture, plus a default-pool texture and vertex buffer that must be released
    // before Reset can succeed.
    ASSERT_EQ(m_device->CreateVertexBuffer(64, 0, kTLFvf, D3DPOOL_DEFAULT, &buffer), D3D_OK);
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);

    EXPECT_EQ(m_device->TestCooperativeLevel(), D3D_OK);
    // The first TestCooperativeLevel after the loss reports DEVICELOST, as does Present. The next
    // call already reports DEVICENOTRESET.
    PlatformTesting::SimulateDeviceLost(m_device);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // Drawing calls go on succeeding while the device is lost.
    EXPECT_EQ(m_device->BeginScene(), D3D_OK);
    EXPECT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0), D3D_OK);
    EXPECT_EQ(m_device->EndScene(), D3D_OK);

    // The reset asks for a new 48x24 back buffer on the same window.
    D3DPRESENT_PARAMETERS pp = WindowedParameters(m_windows.back(), true);
    pp.BackBufferWidth = 48;
    pp.BackBufferHeight = 24;
    // Reset is refused while the default-pool texture and buffer are alive. The failure leaves the
    // device still waiting for a reset.
    EXPECT_EQ(m_device->Reset(&pp), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    video->Release();
    EXPECT_EQ(m_device->Reset(&pp), D3DERR_INVALIDCALL); // the default-pool buffer is still alive
    buffer->Release();
    IDirect3DSurface8* back = nullptr;
    ASSERT_EQ(m_device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    // A held back-buffer reference also blocks Reset, even once every default-pool resource is
    // gone.
    EXPECT_EQ(m_device->Reset(&pp), D3DERR_INVALIDCALL);
    back->Release();
    ASSERT_EQ(m_device->Reset(&pp), D3D_OK);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    // The new size, and every state back at its default.
    ASSERT_EQ(m_device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    back->Release();
    EXPECT_EQ(desc.Width, 48u);
    EXPECT_EQ(desc.Height, 24u);
    D3DVIEWPORT8 viewport{};
    m_device->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 48u);
    DWORD cull = 0;
    m_device->GetRenderState(D3DRS_CULLMODE, &cull);
    // Reset put culling back to its CCW default, discarding the NONE set before the loss.
    EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_CCW));
    // The managed texture lives on.
    D3DSURFACE_DESC level{};
    EXPECT_EQ(managed->GetLevelDesc(0, &level), D3D_OK);
    // The managed texture still answers and is freed by its own last Release.
    EXPECT_EQ(managed->Release(), 0u);
}

// A full-screen device is lost while its window is minimised and can be reset once it is restored.
TEST_F(D3DTest, MinimisedFullScreenDeviceIsLost)
{
    HWND hwnd = MakeWindow(64, 48);
    ASSERT_NE(hwnd, nullptr);
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = FALSE;
    pp.BackBufferWidth = 640;
    pp.BackBufferHeight = 480;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = hwnd;
    pp.FullScreen_RefreshRateInHz = 60;
    // The device is created directly into m_device, so the fixture releases it. MakeDevice is not
    // used because this is a full-screen device.
    ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, 0x44, &pp, &m_device), D3D_OK);
    D3DDISPLAYMODE mode{};
    ASSERT_EQ(m_device->GetDisplayMode(&mode), D3D_OK);
    EXPECT_EQ(mode.Width, 640u);
    EXPECT_EQ(mode.Height, 480u);
    EXPECT_EQ(mode.RefreshRate, 60u);
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3D_OK);

    ShowWindow(hwnd, SW_MINIMIZE);
    // While minimised, every query reports DEVICELOST and Reset fails with the same code. Only
    // after the restore does the state move to DEVICENOTRESET.
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(m_device->Reset(&pp), D3DERR_DEVICELOST);
    ShowWindow(hwnd, SW_RESTORE);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    ASSERT_EQ(m_device->Reset(&pp), D3D_OK);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3D_OK);

    // Back to a window of its own size.
    pp = WindowedParameters(hwnd, false);
    ASSERT_EQ(m_device->Reset(&pp), D3D_OK);
    ShowWindow(hwnd, SW_MINIMIZE);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3D_OK);
    ShowWindow(hwnd, SW_RESTORE);
}

// Managed textures keep their pixels across a Reset and draw as before.
TEST_F(D3DTest, ManagedTextureSurvivesReset)
{
    m_device = MakeDevice(16, 16, false);
    ASSERT_NE(m_device, nullptr);
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(2, 2, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    const DWORD texels[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF};
    for (int y = 0; y < 2; ++y)
        std::memcpy(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch, texels + 2 * y, 8);
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    // A second lock of one texel changes only that texel.
    const RECT one{1, 1, 2, 2};
    // Locking the one-texel rectangle points pBits at texel (1, 1), so a single DWORD write
    // replaces the white texel with grey.
    ASSERT_EQ(texture->LockRect(0, &locked, &one, 0), D3D_OK);
    *static_cast<DWORD*>(locked.pBits) = 0x00808080;
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);

    // The managed texture outlives the loss and Reset without being filled again.
    PlatformTesting::SimulateDeviceLost(m_device);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    D3DPRESENT_PARAMETERS pp = WindowedParameters(m_windows.back(), false);
    ASSERT_EQ(m_device->Reset(&pp), D3D_OK);

    Set2DStates();
    ASSERT_EQ(m_device->SetTexture(0, texture), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    Clear(0xFF000000);
    // The coordinates run 0.25 to 1.25 across 16 pixels. Pixel 2 samples near u = 0.4, inside the
    // first texel, and pixel 10 near u = 0.9, inside the second; the same holds for v.
    DrawTexturedRect(0.f, 0.f, 16.f, 16.f, 0.25f, 0.25f, 1.25f, 1.25f);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    m_device->SetTexture(0, nullptr);
    texture->Release();
    ReadFrame();
    // The tolerance is 0: each probe sits well inside one texel's quarter of the rectangle, so the
    // exact texel colour is expected.
    EXPECT_TRUE(ColorNear(Pixel(2, 2), 0xFF0000, 0));
    EXPECT_TRUE(ColorNear(Pixel(10, 2), 0x00FF00, 0));
    EXPECT_TRUE(ColorNear(Pixel(2, 10), 0x0000FF, 0));
    EXPECT_TRUE(ColorNear(Pixel(10, 10), 0x808080, 0));
}

// The device draws nothing once its window is gone, and still releases cleanly.
TEST_F(D3DTest, DeviceOutlivesItsWindow)
{
    m_device = MakeDevice(16, 16, false);
    ASSERT_NE(m_device, nullptr);
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    // The window is removed from m_windows as well, so the fixture's list no longer names the
    // destroyed window.
    DestroyWindow(m_windows.back());
    m_windows.pop_back();
    // Without its window the device reports DEVICELOST. Texture locks still work, and
    // ReadBackBuffer fails.
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    std::vector<DWORD> pixels;
    EXPECT_FALSE(PlatformTesting::ReadBackBuffer(m_device, pixels, nullptr, nullptr));
    EXPECT_EQ(texture->Release(), 0u);
}

// Two devices on two windows draw independently.
TEST_F(D3DTest, DevicesOnTwoWindowsKeepTheirOwnPixels)
{
    // Both devices are locals on their own windows, left out of m_device, so each is released here
    // and must reach 0.
    IDirect3DDevice8* first = MakeDevice(16, 16, false);
    IDirect3DDevice8* second = MakeDevice(8, 8, false);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(first->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.f, 0), D3D_OK);
    ASSERT_EQ(second->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.f, 0), D3D_OK);
    std::vector<DWORD> pixels;
    UINT width = 0;
    UINT height = 0;
    ASSERT_TRUE(PlatformTesting::ReadBackBuffer(first, pixels, &width, &height));
    EXPECT_EQ(width, 16u);
    EXPECT_TRUE(ColorNear(pixels[0], 0xFF0000, 0));
    ASSERT_TRUE(PlatformTesting::ReadBackBuffer(second, pixels, &width, &height));
    EXPECT_EQ(width, 8u);
    // Index 63 is the last pixel of the 8x8 frame; index 0 of the first frame is its top-left.
    EXPECT_TRUE(ColorNear(pixels[63], 0x00FF00, 0));
    EXPECT_EQ(first->Release(), 0u);
    EXPECT_EQ(second->Release(), 0u);
}

TEST_F(D3DTest, ClearChecksItsBuffers)
{
    m_device = MakeDevice(16, 16, false);
    ASSERT_NE(m_device, nullptr);
    // Without a depth buffer, clearing depth or stencil is refused. So are empty flags and a
    // rectangle count of 2 with no rectangles.
    EXPECT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->Clear(0, nullptr, 0, 0, 1.f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->Clear(2, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0), D3DERR_INVALIDCALL);
    const D3DRECT rects[2] = {{0, 0, 4, 4}, {12, 12, 20, 20}};
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0), D3D_OK);
    // The first rectangle covers 4x4 = 16 pixels; its right and bottom edges are exclusive, so (4,
    // 4) keeps the black. The second is clipped from 12..20 to 12..16, another 16, for 32 in all.
    ASSERT_EQ(m_device->Clear(2, rects, D3DCLEAR_TARGET, 0xFF123456, 1.f, 0), D3D_OK);
    ReadFrame();
    EXPECT_TRUE(ColorNear(Pixel(3, 3), 0x123456, 0));
    EXPECT_TRUE(ColorNear(Pixel(4, 4), 0x000000, 0));
    EXPECT_TRUE(ColorNear(Pixel(15, 15), 0x123456, 0));
    EXPECT_EQ(CountColor(0x123456), 16 + 16);
    // Scenes do not nest: a second BeginScene is refused, and so is an EndScene with no scene
    // open.
    EXPECT_EQ(m_device->BeginScene(), D3D_OK);
    EXPECT_EQ(m_device->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->EndScene(), D3D_OK);
    EXPECT_EQ(m_device->EndScene(), D3DERR_INVALIDCALL);
}

} // namespace
} // namespace d3dtest
