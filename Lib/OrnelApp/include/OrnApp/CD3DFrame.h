// The application window as a Direct3D 8 application: adapter and mode enumeration, the device with its
// loss, reset and window / full-screen switching, and the main loop with fixed-rate interval events and the
// per-frame update and render. A derived application supplies its resources and per-frame work through the
// hooks.
#pragma once

#include "OrnApp/CAppFrame.h"
#include "OrnApp/OrnAppDef.h"

#include "platform/d3d8.h"

#include <set>
#include <vector>

class CD3DCursor;
class CTimeCounter;

// The creation record with the multisample type wanted (0 none; 1 is not a valid request).
struct ORNAPP_API tagD3DAppCreateState : tagAppCreateState
{
    tagD3DAppCreateState();

    D3DMULTISAMPLE_TYPE MultiSampleType;
};

// A display mode the device can run: one per size and format, with every refresh rate the adapter lists.
struct ORNAPP_API tagModeRecord
{
    UINT Width;
    UINT Height;
    D3DFORMAT Format;
    DWORD dwBehavior;             // vertex-processing flags for CreateDevice
    D3DFORMAT DepthStencilFormat; // 0 = none
    std::set<UINT> RefreshRates;  // Hz, ascending
};

struct ORNAPP_API tagAdapterRecord
{
    D3DADAPTER_IDENTIFIER8 Identifier;
    D3DDISPLAYMODE DesktopMode; // read again before a windowed device is reset
    D3DCAPS8 Caps;              // of the HAL device
    BOOL bCanRenderWindowed;
    std::vector<tagModeRecord> Modes; // format ascending, then width and height descending
    UINT uDefaultMode;                // index into Modes
    BOOL bWindowed;                   // the device on this adapter runs in a window
    D3DMULTISAMPLE_TYPE MultiSampleType;
};

class ORNAPP_API CD3DFrame : public CAppFrame
{
public:
    LRESULT MsgProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    ~CD3DFrame() override;

    // The frame's own main loop: returns 0, or the first non-zero code of the hooks once the window closed.
    LONG Run() override;
    // Posts WM_CLOSE once; again only after a vetoed close.
    void PostClose() const override;

protected:
    // Vetoes an adapter format and vertex-processing combination during the enumeration.
    virtual BOOL ConfirmDevice(const D3DCAPS8& caps, DWORD behavior, D3DFORMAT format);
    // After the window and the cursor exist, before the device.
    virtual LONG OnInitApp();
    // Once, after the device is created.
    virtual LONG OnInitDevice();
    // After OnInitDevice and after every successful reset.
    virtual LONG OnValidateDevice();
    // Every frame; a non-zero result ends the main loop.
    virtual LONG OnUpdateFrame(float elapsed);
    // Between BeginScene and EndScene; a non-zero result ends the main loop.
    virtual LONG OnScene();
    // Before every reset and in the device cleanup.
    virtual LONG OnInvalidateDevice();
    // In the device cleanup, and when the device initialisation fails.
    virtual LONG OnDeleteDevice();
    // Last step of the device cleanup.
    virtual LONG OnCleanupApp();
    // At the interval rate, with the number of whole periods missed; a non-zero result ends the main loop.
    virtual LONG OnIntervalEvent(DWORD missed);

public:
    using CAppFrame::Create;
    // Creates the Direct3D object, enumerates, creates the window, the cursor and the device; state NULL
    // keeps the record the frame has.
    LONG Create(tagD3DAppCreateState* state);

    LONG LoadCursorA(const char* file);
    IDirect3D8* GetD3D() const { return m_pD3D; }
    IDirect3DDevice8* GetD3DDevice() const { return m_pd3dDevice; }
    float GetCurrentFPS() const { return m_fFPS; }
    void GetDeviceClearParam(DWORD* flags, DWORD* color, float* z, DWORD* stencil) const;
    // flags 0 restores the defaults; flags without any D3DCLEAR_* bit: 0xF1FFFFFF, nothing changes.
    LONG SetDeviceClearParam(DWORD flags, DWORD color, float z, DWORD stencil) const;
    BOOL IsFullScreen() const { return Is(STATE_FULLSCREEN) != 0; }
    void Pause(BOOL pause) const;
    // Brings the surface that was front when the device began (the one the desktop shows) to the front.
    void PresentGDISurface() const;
    BOOL IsGDISurfaceFront() const { return GetCurrentSurfaceNo() == 0; }

    // Multisample "none".
    static constexpr D3DMULTISAMPLE_TYPE kMultiSampleNone = static_cast<D3DMULTISAMPLE_TYPE>(0x7FFFFFFF);

    // Chooses the record's default mode for a size and colour depth (16 prefers the 16-bit formats, 32 the
    // 32-bit ones); without a mode of that size, 640 x 480 in the same depth. false, with the index
    // unchanged, when neither exists.
    static bool ChooseDefaultMode(tagAdapterRecord& adapter, UINT width, UINT height, DWORD colorBits);
    // The requested type or the next lower one the device takes, down to 2, then none (0); 1 or above 16,
    // or nothing taken: kMultiSampleNone.
    static D3DMULTISAMPLE_TYPE ChooseMultiSampleType(IDirect3D8* d3d, UINT adapter, D3DDEVTYPE type,
                                                     D3DFORMAT format, BOOL windowed,
                                                     D3DMULTISAMPLE_TYPE requested);
    // The highest rate not above the request; 0 (the adapter's default) when there is none.
    static UINT ChooseRefreshRate(const std::set<UINT>& rates, UINT requested);

protected:
    CD3DFrame();

    LONG GetCurrentSurfaceNo() const;
    LONG ToggleScreenMode();
    // After the client size or colour depth in the creation record changed.
    LONG ResetScreenMode();
    LONG ResetDevice();
    LONG ResetPresentParam();

    enum : DWORD
    {
        STATE_CREATED = 0x01,
        STATE_READY = 0x02,
        STATE_ACTIVE = 0x04,
        STATE_FULLSCREEN = 0x08,
        STATE_PAUSED = 0x10,
        STATE_USABLE = 0x20,
        STATE_COMINIT = 0x40,
        STATE_CLOSEPOSTED = 0x80,
        STATE_MINIMIZED = 0x100,
    };

    mutable DWORD m_dwState;
    CD3DCursor* m_pCursor;
    std::vector<tagAdapterRecord>* m_pAdapters; // NULL until the enumeration
    DWORD m_dwUsableAdapters;
    UINT m_uAdapter;               // the chosen adapter's ordinal
    tagModeRecord* m_pCurrentMode; // the chosen adapter's default mode as the enumeration chose it
    DWORD m_dwMinDepthBits;
    DWORD m_dwMinStencilBits;
    DWORD m_dwBehavior;
    mutable DWORD m_dwPresentedCount; // successful presents since the device was created or reset
    mutable DWORD m_dwClearFlags;
    mutable D3DCOLOR m_dwClearColor;
    mutable float m_fClearZ;
    mutable DWORD m_dwClearStencil;
    DWORD m_dwSavedKeyboardDelay;
    DWORD m_dwSavedKeyboardSpeed;
    IDirect3D8* m_pD3D;
    IDirect3DDevice8* m_pd3dDevice;
    D3DPRESENT_PARAMETERS m_d3dpp;
    D3DCAPS8 m_d3dCaps;
    D3DSURFACE_DESC m_d3dsdBackBuffer;
    BOOL m_bAutoDepthStencil; // set by a derived class before Create
    tagD3DAppCreateState m_CreateState;
    CTimeCounter* m_pTimeCounter;
    float m_fLastElapsedTime;
    float m_fFPS;

private:
    // Tests drive the enumeration and the loop's steps one by one.
    friend struct CD3DFrameTestAccess;

    DWORD Is(DWORD mask) const { return m_dwState & mask; }
    void Set(DWORD mask) { m_dwState |= mask; }
    void Reset(DWORD mask) const { m_dwState &= ~mask; }

    LONG EnumDevice();
    BOOL FindDepthStencilFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, D3DFORMAT* out);
    LONG InitDevice();
    LONG ForceWindowed();
    void CleanupDevice();
    LONG AdjustWindow();
    LONG UpdateFrame();
    LONG IntervalEvent();
    LONG RenderScene();
    LONG Present() const;
    // The reset a cooperative-level test asks for.
    LONG ResetLostDevice();
    // D3DERR_DEVICELOST: 0 with the device unusable; D3DERR_DEVICENOTRESET: the reset's result; another
    // failure 0x51FF0000; success: 0 with the device usable. *ready tells whether the frame may go on.
    LONG CheckCooperativeLevel(bool* ready);
    void SetKeyboardSpeed(DWORD delay, DWORD speed) const;
    void ReadBackBufferDesc();

    // One frame per process, so the loop's clocks live with it.
    bool m_bIntervalStarted;
    double m_dPreviousInterval; // seconds on the stopwatch at the previous interval event
    double m_dMissedPeriods;    // missed-period accumulator; it has no lower bound
    DWORD m_dwFrameCount;
    double m_dLastFPSTime;
};
