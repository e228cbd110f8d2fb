/*
 * Runs a Direct3D 8 application on top of the base frame. Create copies the creation record, makes
 * the Direct3D object and the stopwatch, enumerates adapters and modes, then creates the window,
 * the cursor and the device, and only after all of that sets STATE_CREATED and STATE_READY. The
 * bits in m_dwState are shared by the message procedure and the loop. READY and USABLE gate the
 * handlers and per-frame work, ACTIVE, PAUSED and MINIMIZED choose between a busy loop and an idle
 * wait, and FULLSCREEN picks the window style and present parameters.
 */
#include "OrnApp/CD3DFrame.h"

#include "Orn2DGrp/CD3DCursor.h"
#include "OrnAppTexts.h"
#include "OrnBase/CLog.h"
#include "OrnBase/CMMTimer.h"
#include "OrnBase/CTimeCounter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Result codes of this file; a reset that fails for any reason but video memory also reports
// kErrBadParameter.
constexpr LONG kErrOutOfMemory = 0x31FFFFFE;
constexpr LONG kErrNoDirect3D = 0x51FFFFFD;
constexpr LONG kErrNoFittingDevice = 0x51FFFFFC;
constexpr LONG kErrCreateDevice = 0x51FFFFFB;
constexpr LONG kErrResetOutOfVideoMemory = 0x51FFFFFA;
constexpr LONG kErrDirect3D = 0x51FF0000;
constexpr LONG kErrBadParameter = static_cast<LONG>(0xF1FFFFFF);

// The smallest mode the enumeration keeps, and the size ChooseDefaultMode falls back to.
constexpr UINT kMinModeWidth = 640;
constexpr UINT kMinModeHeight = 480;
// Keyboard delay and repeat speed while the frame is active.
constexpr DWORD kKeyboardDelay = 2;
constexpr DWORD kKeyboardSpeed = 5;
// The longest wait of a loop pass while the frame is inactive, paused or minimised.
constexpr DWORD kIdleWaitMs = 100;

constexpr const char kLogEnumMode[] = " : %d x %d (fmt:%d, stencil:%d)\r\n";
constexpr const char kLogInitDevice[] = "CD3DFrame::InitDevice - %s\r\n";
constexpr const char kLogSetFocus[] = "------------------------------------------WM_SETFOCUS\r\n";
constexpr const char kLogKillFocus[] = "------------------------------------------WM_KILLFOCUS\r\n";
constexpr const char kLogDtor[] = "CD3DFrame::dtor\r\n";

// Vertex-processing behaviours in order of preference; every one keeps the device usable from any thread.
constexpr DWORD kBehaviorPureHardware =
    D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE | D3DCREATE_MULTITHREADED;
constexpr DWORD kBehaviorHardware = D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED;
constexpr DWORD kBehaviorMixed = D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_MULTITHREADED;
constexpr DWORD kBehaviorSoftware = D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED;

// The bit counts are compared with m_dwMinDepthBits and m_dwMinStencilBits.
struct DepthStencilEntry
{
    D3DFORMAT format;
    DWORD depthBits;
    DWORD stencilBits;
};

// Tried in this order, and the first that meets the minimums and passes the device checks wins.
// With the defaults (16 depth bits, 0 stencil bits) D3DFMT_D16 comes first, so a 24-bit format is
// taken only when D16 is refused.
constexpr DepthStencilEntry kDepthStencilFormats[] = {
    {D3DFMT_D16, 16, 0},   {D3DFMT_D15S1, 15, 1},   {D3DFMT_D24X8, 24, 0},
    {D3DFMT_D24S8, 24, 8}, {D3DFMT_D24X4S4, 24, 4}, {D3DFMT_D32, 32, 0},
};

// Together with Is16BitFormat this decides which modes SelectModeOfSize can choose; a mode in
// neither class is enumerated but never becomes a default.
bool Is32BitFormat(D3DFORMAT format)
{
    return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
}

bool Is16BitFormat(D3DFORMAT format)
{
    return format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5 || format == D3DFMT_A1R5G5B5;
}

// Walks the modes of size w x h: each becomes the index as the walk reaches it, and the walk stops at the
// first one of the class.
bool WalkModeClass(const tagAdapterRecord& adapter, UINT w, UINT h, bool (*inClass)(D3DFORMAT), UINT* index)
{
    // The index is written for every mode of the size, so a false result leaves it on the last
    // such mode; callers keep it only on true.
    for (UINT i = 0; i < adapter.Modes.size(); ++i)
    {
        const tagModeRecord& mode = adapter.Modes[i];
        if (mode.Width != w || mode.Height != h)
            continue;
        *index = i;
        if (inClass(mode.Format))
            return true;
    }
    return false;
}

// Any depth other than 16 or 32 selects nothing. The preferred class is tried first: asking for 16
// bits when 800 x 600 is listed only as X8R8G8B8 gives that 32-bit mode. uDefaultMode changes only
// on success.
bool SelectModeOfSize(tagAdapterRecord& adapter, UINT w, UINT h, DWORD colorBits)
{
    bool (*preferred)(D3DFORMAT);
    bool (*other)(D3DFORMAT);
    if (colorBits == 16)
    {
        preferred = Is16BitFormat;
        other = Is32BitFormat;
    }
    else if (colorBits == 32)
    {
        preferred = Is32BitFormat;
        other = Is16BitFormat;
    }
    else
        return false;
    UINT index = adapter.uDefaultMode;
    if (!WalkModeClass(adapter, w, h, preferred, &index) && !WalkModeClass(adapter, w, h, other, &index))
        return false;
    adapter.uDefaultMode = index;
    return true;
}

} // namespace

// The record asks for no multisampling (0), which differs from kMultiSampleNone, the result that
// means nothing was accepted.
tagD3DAppCreateState::tagD3DAppCreateState() : tagAppCreateState(), MultiSampleType(D3DMULTISAMPLE_NONE) {}

// ---------------------------------------------------------------------------------------------------------
// Construction and destruction

CD3DFrame::CD3DFrame()
    : CAppFrame(), m_dwState(0), m_pCursor(nullptr), m_pAdapters(nullptr), m_dwUsableAdapters(0),
      m_uAdapter(0), m_pCurrentMode(nullptr), m_dwMinDepthBits(16), m_dwMinStencilBits(0), m_dwBehavior(0),
      m_dwPresentedCount(0), m_dwClearFlags(0), m_dwClearColor(0), m_fClearZ(0.0f), m_dwClearStencil(0),
      m_dwSavedKeyboardDelay(0), m_dwSavedKeyboardSpeed(0), m_pD3D(nullptr),
      m_pd3dDevice(nullptr), m_d3dpp{}, m_d3dCaps{}, m_d3dsdBackBuffer{}, m_bAutoDepthStencil(FALSE),
      m_CreateState(), m_pTimeCounter(nullptr), m_fLastElapsedTime(0.0f), m_fFPS(0.0f),
      m_bIntervalStarted(false), m_dPreviousInterval(0.0), m_dMissedPeriods(0.0), m_dwFrameCount(0),
      m_dLastFPSTime(0.0)
{
    // Only S_OK sets STATE_COMINIT, which decides whether the destructor calls CoUninitialize; the
    // other two results are only logged.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (com == S_OK)
        Set(STATE_COMINIT);
    else if (com == RPC_E_CHANGED_MODE)
        Logging(kLogComChangedMode);
    else if (com == S_FALSE)
        Logging(kLogComAlready);
    ::SystemParametersInfoA(SPI_GETKEYBOARDDELAY, 0, &m_dwSavedKeyboardDelay, 0);
    ::SystemParametersInfoA(SPI_GETKEYBOARDSPEED, 0, &m_dwSavedKeyboardSpeed, 0);
    // The user's delay and speed are read first, so deactivation and the destructor can restore
    // them. The frame's own values apply from construction on.
    SetKeyboardSpeed(kKeyboardDelay, kKeyboardSpeed);
}

CD3DFrame::~CD3DFrame()
{
    Logging(kLogDtor);
    // m_pD3D is non-NULL only after a successful Create whose device WM_CLOSE has not already
    // released.
    if (m_pD3D)
        CleanupDevice();
    // A Create that failed after making the cursor released the Direct3D object but not the cursor.
    delete m_pCursor;
    m_pCursor = nullptr;
    delete m_pAdapters;
    m_pAdapters = nullptr;
    m_pCurrentMode = nullptr;
    delete m_pTimeCounter;
    m_pTimeCounter = nullptr;
    if (Is(STATE_COMINIT))
        ::CoUninitialize();
    // The user's keyboard settings come back last, after COM is released.
    SetKeyboardSpeed(m_dwSavedKeyboardDelay, m_dwSavedKeyboardSpeed);
}

// fWinIni 0 changes the setting for the session only, with no write to the profile and no
// broadcast.
void CD3DFrame::SetKeyboardSpeed(DWORD delay, DWORD speed) const
{
    ::SystemParametersInfoA(SPI_SETKEYBOARDDELAY, delay, nullptr, 0);
    ::SystemParametersInfoA(SPI_SETKEYBOARDSPEED, speed, nullptr, 0);
}

// ---------------------------------------------------------------------------------------------------------
// Hooks

BOOL CD3DFrame::ConfirmDevice(const D3DCAPS8&, DWORD, D3DFORMAT)
{
    // Accepting every combination means the first behaviour the caps allow is taken.
    return TRUE;
}
// Each default hook returns 0, so every step goes on; a non-zero result from a derived hook stops
// Create or ends the loop.
LONG CD3DFrame::OnInitApp()
{
    return 0;
}
LONG CD3DFrame::OnInitDevice()
{
    return 0;
}
LONG CD3DFrame::OnValidateDevice()
{
    return 0;
}
LONG CD3DFrame::OnUpdateFrame(float)
{
    return 0;
}
LONG CD3DFrame::OnScene()
{
    return 0;
}
LONG CD3DFrame::OnInvalidateDevice()
{
    return 0;
}
LONG CD3DFrame::OnDeleteDevice()
{
    return 0;
}
LONG CD3DFrame::OnCleanupApp()
{
    return 0;
}
LONG CD3DFrame::OnIntervalEvent(DWORD)
{
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Message dispatch

LRESULT CD3DFrame::MsgProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg)
    {
    case WM_CREATE:
        // Stored during CreateWindowExA, so OnCreate and anything it causes already have the
        // handle before CAppFrame::Create receives it.
        m_hWnd = hWnd;
        return OnCreate(hWnd, reinterpret_cast<CREATESTRUCTA*>(lParam));
    case WM_DESTROY:
        // After WM_CLOSE has run CleanupDevice, STATE_READY is clear, so the device is not cleaned
        // up twice; OnClose's result is ignored here.
        if (Is(STATE_READY))
        {
            OnClose();
            CleanupDevice();
        }
        OnDestroy();
        ::PostQuitMessage(0);
        break;
    case WM_MOVE:
        // Only windowed positions are kept, so the full-screen window at 0,0 does not overwrite
        // where the framed window returns to.
        if (!Is(STATE_FULLSCREEN))
        {
            RECT rect;
            if (::GetWindowRect(hWnd, &rect))
            {
                m_nWindowX = rect.left;
                m_nWindowY = rect.top;
            }
        }
        break;
    case WM_ACTIVATE:
        // lParam is the window on the other side of the change; changes involving this window
        // itself are ignored. Returning 0 keeps DefWindowProcA's default focus handling from
        // running.
        if (Is(STATE_READY) && reinterpret_cast<HWND>(lParam) != hWnd)
        {
            if (LOWORD(wParam) == WA_INACTIVE)
            {
                // Going inactive shows the system cursor and gives the user's keyboard settings
                // back to the other programs.
                CD3DCursor::FilpToGDICursor(TRUE);
                Reset(STATE_ACTIVE);
                SetKeyboardSpeed(m_dwSavedKeyboardDelay, m_dwSavedKeyboardSpeed);
            }
            else
            {
                CD3DCursor::FilpToGDICursor(FALSE);
                Set(STATE_ACTIVE);
                SetKeyboardSpeed(kKeyboardDelay, kKeyboardSpeed);
            }
        }
        return 0;
    case WM_SETFOCUS:
        Logging(kLogSetFocus);
        // wParam is the window that lost the focus. A full-screen window that WM_KILLFOCUS
        // minimised is restored when the focus comes back.
        if (Is(STATE_READY) && reinterpret_cast<HWND>(wParam) != hWnd)
        {
            SetKeyboardSpeed(kKeyboardDelay, kKeyboardSpeed);
            CD3DCursor::FilpToGDICursor(FALSE);
            Set(STATE_ACTIVE);
            if (Is(STATE_FULLSCREEN) && ::IsIconic(hWnd))
                ::OpenIcon(hWnd);
        }
        return 0;
    case WM_KILLFOCUS:
        Logging(kLogKillFocus);
        if (Is(STATE_READY) && reinterpret_cast<HWND>(wParam) != hWnd)
        {
            CD3DCursor::FilpToGDICursor(TRUE);
            Reset(STATE_ACTIVE);
            // CloseWindow minimises the window; it does not destroy it.
            if (Is(STATE_FULLSCREEN) && !::IsIconic(hWnd))
                ::CloseWindow(hWnd);
            SetKeyboardSpeed(m_dwSavedKeyboardDelay, m_dwSavedKeyboardSpeed);
        }
        return 0;
    case WM_PAINT:
        // OnPaint runs only with a usable device. DefWindowProcA still runs afterwards and
        // validates the region, so WM_PAINT is not sent again at once.
        if (m_pd3dDevice && Is(STATE_READY) && Is(STATE_USABLE))
            OnPaint();
        break;
    case WM_CLOSE:
        // A veto clears STATE_CLOSEPOSTED so PostClose can post again. Otherwise the device and
        // Direct3D are released before DefWindowProcA destroys the window, and WM_DESTROY then
        // finds STATE_READY clear.
        if (OnClose() == 0)
        {
            Reset(STATE_CLOSEPOSTED);
            return 0;
        }
        CleanupDevice();
        break;
    case WM_QUERYENDSESSION:
        return OnQueryEndSession();
    case WM_ACTIVATEAPP:
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of wParam are used by the system, hence the mask. Minimise and restore
        // keep STATE_MINIMIZED in step, which stops frame updates and lengthens the loop's wait.
        // The Alt-key menu request of a window without a menu is swallowed, so DefWindowProcA does
        // not enter menu mode.
        switch (wParam & 0xFFF0)
        {
        case SC_MINIMIZE:
            Set(STATE_MINIMIZED);
            break;
        case SC_RESTORE:
            Reset(STATE_MINIMIZED);
            break;
        case SC_KEYMENU:
            if (!::GetMenu(hWnd))
                return 0;
            break;
        }
        break;
    case WM_DROPFILES:
        OnDropFiles(wParam);
        return 0;
    default:
        // The same handler table as the base frame, but each message's handler runs only in the
        // device states its gate names.
        switch (GetHandlerGate(msg))
        {
        case HANDLER_GATE_ALWAYS:
            CallHandler(msg, wParam, lParam);
            break;
        case HANDLER_GATE_READY:
            if (Is(STATE_READY))
                CallHandler(msg, wParam, lParam);
            break;
        case HANDLER_GATE_READY_USABLE:
            if (Is(STATE_READY) && Is(STATE_USABLE))
                CallHandler(msg, wParam, lParam);
            break;
        case HANDLER_GATE_NONE:
            break;
        }
        break;
    }
    return ::DefWindowProcA(hWnd, msg, wParam, lParam);
}

// ---------------------------------------------------------------------------------------------------------
// Creation

LONG CD3DFrame::Create(tagD3DAppCreateState* state)
{
    Logging(kLogCreateStart);
    // NULL keeps the record from an earlier call, so a Create retried after a failure reuses it.
    if (state)
        m_CreateState = *state;
    // Run reads this rate once, when it starts.
    m_dwIntervalRate = m_CreateState.dwIntervalEvents;

    m_pD3D = ::Direct3DCreate8(D3D_SDK_VERSION);
    if (!m_pD3D)
    {
        Logging(kLogCreateNoD3D);
        return kErrNoDirect3D;
    }
    m_nClientWidth = static_cast<int>(m_CreateState.dwClientWidth);
    m_nClientHeight = static_cast<int>(m_CreateState.dwClientHeight);
    // Set before the enumeration, which uses it to decide whether an adapter starts windowed.
    if (m_CreateState.bFullScreen)
        Set(STATE_FULLSCREEN);
    else
        Reset(STATE_FULLSCREEN);

    // The stopwatch outlives a failed Create and is reused by the next one.
    if (!m_pTimeCounter)
    {
        m_pTimeCounter = new (std::nothrow) CTimeCounter(CTIMECOUNTER_DEFAULT);
        if (!m_pTimeCounter)
            return kErrOutOfMemory;
    }

    // Each step below runs only when every step before it returned 0, and the first failure is the
    // result.
    LONG result = EnumDevice();
    if (result == 0)
        result = CAppFrame::Create(&m_CreateState);
    RECT placed{};
    if (result == 0 && Is(STATE_FULLSCREEN) && ::GetWindowRect(m_hWnd, &placed))
    {
        // A full-screen start never showed the framed window, so no move recorded where it goes when the
        // screen mode is toggled: centre the frame where the window was first placed, title bar on screen.
        RECT framed{0, 0, m_nClientWidth, m_nClientHeight};
        ::AdjustWindowRect(&framed, m_dwWindowStyle, FALSE);
        // Centres the framed window on the full-screen window's first placement. For a placement
        // from 100 to 900 and a framed width of 806, x = (100 + 900 - 806) / 2 = 97; std::max
        // keeps the title bar from starting left of or above the screen.
        m_nWindowX =
            std::max(0, static_cast<int>(placed.left + placed.right - (framed.right - framed.left)) / 2);
        m_nWindowY =
            std::max(0, static_cast<int>(placed.top + placed.bottom - (framed.bottom - framed.top)) / 2);
    }
    if (result == 0 && !m_pCursor)
    {
        m_pCursor = new (std::nothrow) CD3DCursor;
        if (!m_pCursor)
            result = kErrOutOfMemory;
    }
    if (result == 0)
        result = OnInitApp();
    if (result == 0)
        result = InitDevice();
    // Only the Direct3D object is released; the stopwatch, the adapter list and the cursor stay
    // for a retry or for the destructor.
    if (result != 0)
    {
        m_pD3D->Release();
        m_pD3D = nullptr;
        return result;
    }

    // The stopwatch starts only now, so the first frame's elapsed time does not include the setup.
    m_pTimeCounter->Start();
    Set(STATE_CREATED | STATE_READY);
    Logging(kLogCreateDone);
    return 0;
}

LONG CD3DFrame::EnumDevice()
{
    // m_pCurrentMode points into this list, so a list with a chosen mode is kept as it is.
    if (m_pAdapters)
    {
        if (m_pCurrentMode)
            return 0;
        // An enumeration that found nothing fitting is done again.
        delete m_pAdapters;
        m_pAdapters = nullptr;
        m_dwUsableAdapters = 0;
    }
    Logging(kLogEnumStart);

    // One per size and format, collecting the refresh rates of every listed mode of that kind.
    struct Candidate
    {
        UINT width;
        UINT height;
        D3DFORMAT format;
        std::set<UINT> rates;
    };
    // The result of the device checks for one format: the behaviour accepted and the depth-stencil
    // format found.
    struct FormatChoice
    {
        D3DFORMAT format;
        bool usable;
        DWORD behavior;
        D3DFORMAT depthStencil;
    };

    // Per adapter, whether ChooseDefaultMode found a mode of the wanted size or of 640 x 480.
    std::vector<bool> fits;
    // The containers report allocation failure with std::bad_alloc, which frees the partial list
    // below.
    try
    {
        const UINT adapterCount = m_pD3D->GetAdapterCount();
        m_pAdapters = new std::vector<tagAdapterRecord>(adapterCount);
        fits.assign(adapterCount, false);

        for (UINT a = 0; a < adapterCount; ++a)
        {
            tagAdapterRecord& adapter = (*m_pAdapters)[a];
            m_pD3D->GetAdapterIdentifier(a, 0, &adapter.Identifier);
            m_pD3D->GetAdapterDisplayMode(a, &adapter.DesktopMode);

            // The desktop format goes first, so choices.front() below is always the desktop
            // format's result.
            std::vector<D3DFORMAT> formats{adapter.DesktopMode.Format};
            std::vector<Candidate> candidates;
            const UINT modeCount = m_pD3D->GetAdapterModeCount(a);
            for (UINT m = 0; m < modeCount; ++m)
            {
                D3DDISPLAYMODE mode{};
                if (FAILED(m_pD3D->EnumAdapterModes(a, m, &mode)))
                    continue;
                if (mode.Width < kMinModeWidth || mode.Height < kMinModeHeight)
                    continue;
                // Modes that differ only in refresh rate merge: 800 x 600 X8R8G8B8 at 60 and at 75
                // Hz give one candidate with rates {60, 75}.
                auto it = std::find_if(candidates.begin(), candidates.end(), [&](const Candidate& c) {
                    return c.width == mode.Width && c.height == mode.Height && c.format == mode.Format;
                });
                if (it == candidates.end())
                {
                    candidates.push_back(Candidate{mode.Width, mode.Height, mode.Format, {}});
                    it = candidates.end() - 1;
                    if (std::find(formats.begin(), formats.end(), mode.Format) == formats.end())
                        formats.push_back(mode.Format);
                }
                it->rates.insert(mode.RefreshRate);
            }
            // Within one format, larger sizes come first, e.g. 1024 x 768, then 800 x 600, then
            // 640 x 480.
            std::stable_sort(candidates.begin(), candidates.end(),
                             [](const Candidate& l, const Candidate& r) {
                                 if (l.format != r.format)
                                     return static_cast<INT>(l.format) < static_cast<INT>(r.format);
                                 if (l.width != r.width)
                                     return l.width > r.width;
                                 return l.height > r.height;
                             });

            m_pD3D->GetDeviceCaps(a, D3DDEVTYPE_HAL, &adapter.Caps);
            adapter.bCanRenderWindowed = FALSE;
            adapter.uDefaultMode = 0;
            adapter.bWindowed = FALSE;
            adapter.MultiSampleType = D3DMULTISAMPLE_NONE;

            std::vector<FormatChoice> choices;
            for (const D3DFORMAT format : formats)
            {
                FormatChoice choice{format, false, 0, D3DFMT_UNKNOWN};
                // The format is checked as both display and back-buffer format for a full-screen
                // HAL device.
                if (SUCCEEDED(m_pD3D->CheckDeviceType(a, D3DDEVTYPE_HAL, format, format, FALSE)))
                {
                    bool accepted = false;
                    // Tried in order: pure hardware, hardware and mixed (only with hardware
                    // transform and lighting), then software. The first behaviour ConfirmDevice
                    // accepts is kept.
                    if (adapter.Caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT)
                    {
                        if ((adapter.Caps.DevCaps & D3DDEVCAPS_PUREDEVICE) &&
                            ConfirmDevice(adapter.Caps, kBehaviorPureHardware, format))
                        {
                            choice.behavior = kBehaviorPureHardware;
                            accepted = true;
                        }
                        else if (ConfirmDevice(adapter.Caps, kBehaviorHardware, format))
                        {
                            choice.behavior = kBehaviorHardware;
                            accepted = true;
                        }
                        else if (ConfirmDevice(adapter.Caps, kBehaviorMixed, format))
                        {
                            choice.behavior = kBehaviorMixed;
                            accepted = true;
                        }
                    }
                    if (!accepted && ConfirmDevice(adapter.Caps, kBehaviorSoftware, format))
                    {
                        choice.behavior = kBehaviorSoftware;
                        accepted = true;
                    }
                    choice.usable = accepted;
                    // With an automatic depth buffer, a format without a matching depth-stencil
                    // format is unusable.
                    if (choice.usable && m_bAutoDepthStencil)
                        choice.usable =
                            FindDepthStencilFormat(a, D3DDEVTYPE_HAL, format, &choice.depthStencil);
                }
                choices.push_back(choice);
            }

            // Only candidates whose format passed every check become modes, in the sorted order.
            for (const Candidate& candidate : candidates)
            {
                const auto choice = std::find_if(choices.begin(), choices.end(), [&](const FormatChoice& c) {
                    return c.format == candidate.format;
                });
                if (choice == choices.end() || !choice->usable)
                    continue;
                adapter.Modes.push_back(tagModeRecord{candidate.width, candidate.height, candidate.format,
                                                      choice->behavior, choice->depthStencil,
                                                      candidate.rates});
                LoggingF(kLogEnumMode, static_cast<int>(candidate.width), static_cast<int>(candidate.height),
                         static_cast<int>(candidate.format), static_cast<int>(choice->depthStencil));
            }

            fits[a] = ChooseDefaultMode(adapter, static_cast<UINT>(m_nClientWidth),
                                        static_cast<UINT>(m_nClientHeight), m_CreateState.dwColorBits);

            // Windowed rendering needs the desktop format usable and the caps bit set; bWindowed
            // then records the start mode.
            if (choices.front().usable && (adapter.Caps.Caps2 & D3DCAPS2_CANRENDERWINDOWED))
            {
                adapter.bCanRenderWindowed = TRUE;
                adapter.bWindowed = Is(STATE_FULLSCREEN) ? FALSE : TRUE;
            }
            if (!adapter.Modes.empty())
                ++m_dwUsableAdapters;
        }
    }
    catch (const std::bad_alloc&)
    {
        delete m_pAdapters;
        m_pAdapters = nullptr;
        m_dwUsableAdapters = 0;
        return kErrOutOfMemory;
    }

    if (m_dwUsableAdapters == 0)
    {
        Logging(kLogEnumNoDevice);
        return kErrNoFittingDevice;
    }
    for (UINT a = 0; a < m_pAdapters->size(); ++a)
    {
        tagAdapterRecord& adapter = (*m_pAdapters)[a];
        // A start needs a mode of the wanted size and depth (or the 640 x 480 fallback) on the adapter.
        if (adapter.Modes.empty() || !fits[a] || !(Is(STATE_FULLSCREEN) || adapter.bWindowed))
            continue;
        m_uAdapter = a;
        // Points into the adapter's vector; EnumDevice keeps the list while it is set.
        m_pCurrentMode = &adapter.Modes[adapter.uDefaultMode];
        LoggingF(kLogEnumDefaultMode, static_cast<int>(m_pCurrentMode->Width),
                 static_cast<int>(m_pCurrentMode->Height), static_cast<int>(m_pCurrentMode->Format),
                 static_cast<int>(m_pCurrentMode->DepthStencilFormat));
        Logging(kLogEnumDone);
        return 0;
    }
    Logging(kLogEnumNoFit);
    return kErrNoFittingDevice;
}

BOOL CD3DFrame::FindDepthStencilFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, D3DFORMAT* out)
{
    for (const DepthStencilEntry& entry : kDepthStencilFormats)
    {
        // The format must be a depth-stencil surface the adapter supports, and it must match the
        // display format used as render target.
        if (entry.depthBits < m_dwMinDepthBits || entry.stencilBits < m_dwMinStencilBits)
            continue;
        if (FAILED(m_pD3D->CheckDeviceFormat(adapter, type, displayFormat, D3DUSAGE_DEPTHSTENCIL,
                                             D3DRTYPE_SURFACE, entry.format)))
            continue;
        if (FAILED(m_pD3D->CheckDepthStencilMatch(adapter, type, displayFormat, displayFormat, entry.format)))
            continue;
        *out = entry.format;
        return TRUE;
    }
    return FALSE;
}

bool CD3DFrame::ChooseDefaultMode(tagAdapterRecord& adapter, UINT width, UINT height, DWORD colorBits)
{
    // For 1024 x 768 at 32 bits with no such mode, the 640 x 480 mode is tried next, 32-bit
    // formats first, then 16-bit.
    if (SelectModeOfSize(adapter, width, height, colorBits))
        return true;
    // Any other mode would leave the picture in a corner of a larger screen, or cut it.
    if (width == kMinModeWidth && height == kMinModeHeight)
        return false;
    if (!SelectModeOfSize(adapter, kMinModeWidth, kMinModeHeight, colorBits))
        return false;
    LoggingF(kLogModeFallback, static_cast<int>(width), static_cast<int>(height));
    return true;
}

D3DMULTISAMPLE_TYPE CD3DFrame::ChooseMultiSampleType(IDirect3D8* d3d, UINT adapter, D3DDEVTYPE type,
                                                     D3DFORMAT format, BOOL windowed,
                                                     D3DMULTISAMPLE_TYPE requested)
{
    // A request of 4 tries 4, 3 and 2, then none. A request of 0 skips the loop and checks none
    // only. kMultiSampleNone is above 16 and is returned at once.
    const UINT wanted = static_cast<UINT>(requested);
    if (wanted != 1 && wanted <= 16)
    {
        for (UINT t = wanted; t >= 2; --t)
            if (SUCCEEDED(d3d->CheckDeviceMultiSampleType(adapter, type, format, windowed,
                                                          static_cast<D3DMULTISAMPLE_TYPE>(t))))
                return static_cast<D3DMULTISAMPLE_TYPE>(t);
        if (SUCCEEDED(d3d->CheckDeviceMultiSampleType(adapter, type, format, windowed, D3DMULTISAMPLE_NONE)))
            return D3DMULTISAMPLE_NONE;
    }
    Logging(kLogMultiSampleNone);
    return kMultiSampleNone;
}

UINT CD3DFrame::ChooseRefreshRate(const std::set<UINT>& rates, UINT requested)
{
    UINT chosen = 0;
    // The set is ascending, so the walk stops at the first rate above the request. Rates {60, 75,
    // 85} and a request of 80 give 75; a request of 50 gives 0.
    for (const UINT rate : rates)
    {
        if (rate > requested)
            break;
        chosen = rate;
    }
    return chosen;
}

LONG CD3DFrame::InitDevice()
{
    LoggingF(kLogInitDevice, kTextStart);
    // Requires EnumDevice's chosen adapter and its default mode.
    tagAdapterRecord& adapter = (*m_pAdapters)[m_uAdapter];
    const tagModeRecord& mode = adapter.Modes[adapter.uDefaultMode];

    const D3DMULTISAMPLE_TYPE multiSample = ChooseMultiSampleType(
        m_pD3D, m_uAdapter, D3DDEVTYPE_HAL, mode.Format, adapter.bWindowed, m_CreateState.MultiSampleType);
    // With no multisample type accepted, no device is created.
    if (multiSample == kMultiSampleNone)
        return kErrCreateDevice;
    adapter.MultiSampleType = multiSample;
    LoggingF(kLogMultiSampleChosen, static_cast<int>(multiSample));

    AdjustWindow();
    ResetPresentParam();

    if (FAILED(m_pD3D->CreateDevice(m_uAdapter, D3DDEVTYPE_HAL, m_hWnd, mode.dwBehavior, &m_d3dpp,
                                    &m_pd3dDevice)))
    {
        m_pd3dDevice = nullptr;
        return kErrCreateDevice;
    }

    // The count restarts so GetCurrentSurfaceNo counts from the surface that was in front when the
    // device began.
    m_dwPresentedCount = 0;
    // Flags 0 restore the defaults: the target, plus the Z-buffer when the enumeration's mode has
    // a depth-stencil format, cleared to colour 0 and depth 1.
    SetDeviceClearParam(0, 0, 1.0f, 0);
    m_pd3dDevice->Clear(0, nullptr, m_dwClearFlags, m_dwClearColor, m_fClearZ, m_dwClearStencil);
    // Shows a cleared first frame; a successful present makes the count 1.
    Present();

    m_pd3dDevice->GetDeviceCaps(&m_d3dCaps);
    m_dwBehavior = mode.dwBehavior;
    ReadBackBufferDesc();

    LONG result = OnInitDevice();
    if (result == 0)
        result = OnValidateDevice();
    if (result == 0)
    {
        CD3DCursor::ValidateDevice(m_pd3dDevice);
        Set(STATE_ACTIVE);
        LoggingF(kLogInitDevice, kTextDone);
        return 0;
    }
    // Undoes in reverse: the cursor's and the derived class's device resources, then the device
    // itself. OnInitApp's work is left for CleanupDevice.
    CD3DCursor::InvalidateDevice();
    OnInvalidateDevice();
    OnDeleteDevice();
    m_pd3dDevice->Release();
    m_pd3dDevice = nullptr;
    LoggingF(kLogInitDevice, kTextFailed);
    return result;
}

void CD3DFrame::ReadBackBufferDesc()
{
    IDirect3DSurface8* backBuffer = nullptr;
    // Without a back buffer the previous description stays.
    if (SUCCEEDED(m_pd3dDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)) && backBuffer)
    {
        backBuffer->GetDesc(&m_d3dsdBackBuffer);
        backBuffer->Release();
    }
}

LONG CD3DFrame::ResetPresentParam()
{
    const tagAdapterRecord& adapter = (*m_pAdapters)[m_uAdapter];
    const tagModeRecord& mode = adapter.Modes[adapter.uDefaultMode];
    // Rebuilt from zero each time. Windowed, the back buffer takes the client size and the desktop
    // format; full screen, the default mode's size and format, plus a refresh rate not above the
    // request.
    std::memset(&m_d3dpp, 0, sizeof m_d3dpp);
    m_d3dpp.Windowed = adapter.bWindowed;
    m_d3dpp.BackBufferCount = 1;
    m_d3dpp.MultiSampleType = adapter.MultiSampleType;
    // With the discard swap effect the back buffer's content after a present is undefined, which
    // is why RenderScene clears every frame.
    m_d3dpp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    m_d3dpp.hDeviceWindow = m_hWnd;
    m_d3dpp.EnableAutoDepthStencil = m_bAutoDepthStencil;
    m_d3dpp.AutoDepthStencilFormat = mode.DepthStencilFormat;
    if (adapter.bWindowed)
    {
        m_d3dpp.BackBufferWidth = static_cast<UINT>(m_nClientWidth);
        m_d3dpp.BackBufferHeight = static_cast<UINT>(m_nClientHeight);
        m_d3dpp.BackBufferFormat = adapter.DesktopMode.Format;
    }
    else
    {
        m_d3dpp.BackBufferWidth = mode.Width;
        m_d3dpp.BackBufferHeight = mode.Height;
        m_d3dpp.BackBufferFormat = mode.Format;
        m_d3dpp.FullScreen_RefreshRateInHz =
            ChooseRefreshRate(mode.RefreshRates, m_CreateState.dwRefreshRate);
        LoggingF(kLogRefreshRate, static_cast<int>(m_d3dpp.FullScreen_RefreshRateInHz));
    }
    return 0;
}

LONG CD3DFrame::AdjustWindow()
{
    // Windowed: framed style, sized from the client size, placed at the remembered position, not
    // topmost. Full screen: popup, topmost, at 0,0 with the client size.
    if (!Is(STATE_FULLSCREEN))
    {
        ::SetWindowLongA(m_hWnd, GWL_STYLE, static_cast<LONG>(m_dwWindowStyle));
        RECT rect{0, 0, m_nClientWidth, m_nClientHeight};
        // The window has no menu bar; counting one would make the client area taller than the back buffer.
        ::AdjustWindowRect(&rect, m_dwWindowStyle, FALSE);
        ::SetWindowPos(m_hWnd, HWND_NOTOPMOST, m_nWindowX, m_nWindowY, rect.right - rect.left,
                       rect.bottom - rect.top, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    }
    else
    {
        ::SetWindowLongA(m_hWnd, GWL_STYLE, static_cast<LONG>(m_dwFullScreenStyle));
        ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, m_nClientWidth, m_nClientHeight,
                       SWP_SHOWWINDOW | SWP_NOACTIVATE);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Reset and screen modes

LONG CD3DFrame::ResetDevice()
{
    // The cursor's and the derived class's device resources are released before Reset, which
    // Direct3D 8 refuses while default-pool resources exist.
    CD3DCursor::InvalidateDevice();
    LONG result = OnInvalidateDevice();
    if (result != 0)
        return result;
    const HRESULT hr = m_pd3dDevice->Reset(&m_d3dpp);
    if (FAILED(hr))
        return hr == D3DERR_OUTOFVIDEOMEMORY ? kErrResetOutOfVideoMemory : kErrBadParameter;
    // Restarting the stopwatch keeps the time spent in the reset from arriving as one large
    // elapsed step.
    if (m_pTimeCounter)
        m_pTimeCounter->Reset();
    m_dwPresentedCount = 0;
    ReadBackBufferDesc();
    result = OnValidateDevice();
    if (result != 0)
        return result;
    CD3DCursor::ValidateDevice(m_pd3dDevice);
    ::SetFocus(m_hWnd);
    ::SetActiveWindow(m_hWnd);
    return 0;
}

LONG CD3DFrame::ToggleScreenMode()
{
    tagAdapterRecord& adapter = (*m_pAdapters)[m_uAdapter];
    // From full screen on an adapter that cannot render windowed, no switch is tried, and the
    // state bits stay as they are.
    if (Is(STATE_FULLSCREEN) && !adapter.bCanRenderWindowed)
        return ForceWindowed();
    // READY and USABLE are cleared so messages and the loop leave the device alone; only success
    // sets READY again, and USABLE returns with the next passed cooperative-level test.
    Reset(STATE_READY | STATE_USABLE);
    Logging(kLogToggleStart);

    if (Is(STATE_FULLSCREEN))
        Reset(STATE_FULLSCREEN);
    else
        Set(STATE_FULLSCREEN);
    // The adapter's windowed flag follows the new state before the present parameters are rebuilt
    // from it.
    adapter.bWindowed = Is(STATE_FULLSCREEN) ? FALSE : TRUE;

    const tagModeRecord& mode = adapter.Modes[adapter.uDefaultMode];
    const D3DMULTISAMPLE_TYPE multiSample = ChooseMultiSampleType(
        m_pD3D, m_uAdapter, D3DDEVTYPE_HAL, mode.Format, adapter.bWindowed, m_CreateState.MultiSampleType);
    if (multiSample == kMultiSampleNone)
        return kErrCreateDevice;
    adapter.MultiSampleType = multiSample;
    LoggingF(kLogMultiSampleChosen, static_cast<int>(multiSample));

    AdjustWindow();
    ResetPresentParam();
    const LONG result = ResetDevice();
    if (result == 0)
    {
        Logging(kLogToggleDone);
        Set(STATE_READY);
        return 0;
    }
    // A failure after switching to a window goes to ForceWindowed and its kErrNoFittingDevice; a
    // failure in full screen returns the reset's own result.
    return Is(STATE_FULLSCREEN) ? result : ForceWindowed();
}

LONG CD3DFrame::ResetScreenMode()
{
    tagAdapterRecord& adapter = (*m_pAdapters)[m_uAdapter];
    Reset(STATE_READY | STATE_USABLE);
    Logging(kLogResetModeStart);
    // With no mode fitting the new size and depth the default mode stays the one in use.
    tagAdapterRecord chosen = adapter;
    if (ChooseDefaultMode(chosen, static_cast<UINT>(m_CreateState.dwClientWidth),
                          static_cast<UINT>(m_CreateState.dwClientHeight), m_CreateState.dwColorBits))
        adapter.uDefaultMode = chosen.uDefaultMode;
    // The client size follows the record even when no mode fits it; a windowed back buffer takes
    // this size.
    m_nClientWidth = static_cast<int>(m_CreateState.dwClientWidth);
    m_nClientHeight = static_cast<int>(m_CreateState.dwClientHeight);

    AdjustWindow();
    ResetPresentParam();
    const LONG result = ResetDevice();
    if (result == 0)
    {
        Logging(kLogResetModeDone);
        Set(STATE_READY);
        return 0;
    }
    return Is(STATE_FULLSCREEN) ? result : ForceWindowed();
}

LONG CD3DFrame::ForceWindowed()
{
    Logging(kLogForceWindowed);
    return kErrNoFittingDevice;
}

void CD3DFrame::CleanupDevice()
{
    // Clears STATE_READY and, further on, m_pD3D, so WM_DESTROY and the destructor do not repeat
    // the cleanup after WM_CLOSE ran it.
    Reset(STATE_READY | STATE_ACTIVE);
    if (m_pd3dDevice)
    {
        CD3DCursor::InvalidateDevice();
        OnInvalidateDevice();
        OnDeleteDevice();
    }
    delete m_pCursor;
    m_pCursor = nullptr;
    if (m_pd3dDevice)
    {
        const ULONG count = m_pd3dDevice->Release();
        // A count above zero after Release means other references still hold the device; it is
        // logged and the pointer dropped anyway.
        if (count > 0)
            LoggingF(kLogDeviceRefs, static_cast<int>(count));
        m_pd3dDevice = nullptr;
    }
    if (m_pD3D)
    {
        const ULONG count = m_pD3D->Release();
        if (count > 0)
            LoggingF(kLogD3DRefs, static_cast<int>(count));
        m_pD3D = nullptr;
    }
    // OnCleanupApp comes last, after the device and Direct3D are gone.
    OnCleanupApp();
}

// ---------------------------------------------------------------------------------------------------------
// Accessors

LONG CD3DFrame::LoadCursorA(const char* file)
{
    return static_cast<LONG>(CD3DCursor::SetCursor(m_hWnd, m_pd3dDevice, file));
}

void CD3DFrame::GetDeviceClearParam(DWORD* flags, DWORD* color, float* z, DWORD* stencil) const
{
    if (flags)
        *flags = m_dwClearFlags;
    if (color)
        *color = m_dwClearColor;
    if (z)
        *z = m_fClearZ;
    if (stencil)
        *stencil = m_dwClearStencil;
}

LONG CD3DFrame::SetDeviceClearParam(DWORD flags, DWORD color, float z, DWORD stencil) const
{
    // Flags 0 restore the defaults. Flags of 0x100 (no clear bit) give kErrBadParameter and change
    // nothing; D3DCLEAR_TARGET with a colour stores all four values.
    if (flags == 0)
    {
        m_dwClearFlags = D3DCLEAR_TARGET;
        if (m_pCurrentMode && m_pCurrentMode->DepthStencilFormat != D3DFMT_UNKNOWN)
            m_dwClearFlags |= D3DCLEAR_ZBUFFER;
        m_dwClearColor = 0;
        m_fClearZ = 1.0f;
        m_dwClearStencil = 0;
        return 0;
    }
    if (!(flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)))
        return kErrBadParameter;
    m_dwClearFlags = flags;
    m_dwClearColor = color;
    m_fClearZ = z;
    m_dwClearStencil = stencil;
    return 0;
}

void CD3DFrame::Pause(BOOL pause) const
{
    // Pausing stops frame updates and rendering and lets the loop wait up to 100 ms a pass;
    // messages and interval events go on.
    if (pause)
        m_dwState |= STATE_PAUSED;
    else
        Reset(STATE_PAUSED);
}

LONG CD3DFrame::GetCurrentSurfaceNo() const
{
    // One back buffer makes a chain of two surfaces that presents alternate, so after 3 presents
    // the result is 3 % 2 = 1.
    return static_cast<LONG>(m_dwPresentedCount % (m_d3dpp.BackBufferCount + 1));
}

void CD3DFrame::PresentGDISurface() const
{
    if (!m_pd3dDevice)
        return;
    // Presents cleared frames until the count is a multiple of the chain length; at a count of 3
    // one more present is needed.
    while (GetCurrentSurfaceNo() != 0)
    {
        m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        // A device that cannot present (lost) would otherwise keep this loop going for ever.
        if (FAILED(Present()))
            break;
    }
}

LONG CD3DFrame::Present() const
{
    const HRESULT hr = m_pd3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
    // Only successful presents count, so a failed one leaves the surface number unchanged.
    if (SUCCEEDED(hr))
        ++m_dwPresentedCount;
    return hr;
}

// ---------------------------------------------------------------------------------------------------------
// Main loop

void CD3DFrame::PostClose() const
{
    // While the loop keeps a non-zero result, this stops a WM_CLOSE being posted on every pass;
    // the veto path of WM_CLOSE clears the bit.
    if (Is(STATE_CLOSEPOSTED))
        return;
    m_dwState |= STATE_CLOSEPOSTED;
    ::PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
}

LONG CD3DFrame::Run()
{
    ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
    // The first non-zero result of a hook is kept. After it neither IntervalEvent nor UpdateFrame
    // runs again, and the loop only pumps messages until WM_QUIT.
    LONG result = 0;
    CMMTimer* timer = new (std::nothrow) CMMTimer;
    void* eventId = nullptr;
    HANDLE event = nullptr;
    // A rate above 1000 gives a 0 ms period, which no timer event takes: the loop then runs without one.
    if (timer && m_dwIntervalRate != 0)
    {
        // The period is whole milliseconds: a rate of 60 gives 16 ms, while IntervalEvent measures
        // against 1/60 s, so each punctual event adds about -0.04 to the missed-period
        // accumulator.
        eventId = timer->SetTimerEvent(1000 / m_dwIntervalRate, FALSE);
        if (eventId)
            event = timer->GetEventHandle(eventId);
    }

    MSG msg{};
    do
    {
        // Nothing is taken after WM_QUIT: a message posted to the thread just after it (another window's)
        // would replace it in `msg`, and the loop would never see it again.
        while (msg.message != WM_QUIT && ::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            if (m_hAccel && ::TranslateAcceleratorA(m_hWnd, m_hAccel, &msg))
                continue;
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }

        // Active and running, the wait is 0 and the loop turns as fast as frames allow; otherwise
        // each pass waits up to kIdleWaitMs.
        const DWORD timeout = Is(STATE_ACTIVE) && !Is(STATE_PAUSED) && !Is(STATE_MINIMIZED) ? 0 : kIdleWaitMs;
        bool fired = false;
        if (event)
            fired = ::WaitForSingleObject(event, timeout) == WAIT_OBJECT_0;
        else
            ::Sleep(timeout); // without an event a wait would return at once and spin while idle

        if (fired)
        {
            // Interval events run only with a ready device; a non-zero result asks for the window
            // to close.
            if (result == 0 && Is(STATE_READY))
                result = IntervalEvent();
            if (result != 0)
                PostClose();
        }

        if (result == 0 && Is(STATE_READY) && !Is(STATE_PAUSED) && !Is(STATE_MINIMIZED))
        {
            // The cursor's position in client coordinates is handed to the Direct3D cursor before
            // each frame update.
            POINT pt{};
            ::GetCursorPos(&pt);
            ::ScreenToClient(m_hWnd, &pt);
            CD3DCursor::SetCursorPos(pt);
            result = UpdateFrame();
            if (result != 0)
                PostClose();
        }
    } while (msg.message != WM_QUIT);

    if (timer && eventId)
        timer->DeleteTimerEvent(eventId);
    // The timer event is removed before the timer is deleted.
    m_hWnd = nullptr;
    delete timer;
    return result;
}

LONG CD3DFrame::ResetLostDevice()
{
    // Windowed, the desktop format may have changed while the device was lost, so the back-buffer
    // format is read again before the reset.
    if (!Is(STATE_FULLSCREEN))
    {
        tagAdapterRecord& adapter = (*m_pAdapters)[m_uAdapter];
        m_pD3D->GetAdapterDisplayMode(m_uAdapter, &adapter.DesktopMode);
        m_d3dpp.BackBufferFormat = adapter.DesktopMode.Format;
    }
    return ResetDevice();
}

LONG CD3DFrame::CheckCooperativeLevel(bool* ready)
{
    *ready = false;
    const HRESULT hr = m_pd3dDevice->TestCooperativeLevel();
    if (SUCCEEDED(hr))
    {
        Set(STATE_USABLE);
        *ready = true;
        return 0;
    }
    if (hr == D3DERR_DEVICELOST)
    {
        Reset(STATE_USABLE);
        return 0;
    }
    // *ready stays false even after a successful reset, so this pass skips its work; USABLE is set
    // by the next test that passes.
    if (hr == D3DERR_DEVICENOTRESET)
        return ResetLostDevice();
    return kErrDirect3D;
}

LONG CD3DFrame::IntervalEvent()
{
    bool ready = false;
    const LONG result = CheckCooperativeLevel(&ready);
    if (!ready)
        return result;
    if (!m_bIntervalStarted)
    {
        // The first event measures a gap of about zero, which takes one period off the
        // accumulator.
        m_dPreviousInterval = m_pTimeCounter->GetTime();
        m_bIntervalStarted = true;
    }
    const double now = m_pTimeCounter->GetTime();
    const double period = 1.0 / static_cast<double>(m_dwIntervalRate);
    // Adds the gap beyond one period in periods: at a rate of 50 the period is 0.02 s, and a gap
    // of 0.05 s adds (0.05 - 0.02) / 0.02 = 1.5.
    m_dMissedPeriods += ((now - m_dPreviousInterval) - period) / period;
    m_dPreviousInterval = now;
    DWORD missed = 0;
    if (m_dMissedPeriods >= 1.0)
    {
        // The whole periods are reported and the fraction kept: 1.5 reports 1 and leaves 0.5 for
        // the next event.
        const double whole = static_cast<double>(static_cast<DWORD>(m_dMissedPeriods));
        missed = static_cast<DWORD>(whole);
        m_dMissedPeriods -= whole;
    }
    return OnIntervalEvent(missed);
}

LONG CD3DFrame::UpdateFrame()
{
    bool ready = false;
    LONG result = CheckCooperativeLevel(&ready);
    if (!ready)
        return result;

    if (!Is(STATE_MINIMIZED))
    {
        const float elapsed = m_pTimeCounter->GetElapsedTime();
        m_fLastElapsedTime = elapsed;
        // A zero elapsed time skips the whole frame: no update, render, present or frame count.
        if (elapsed == 0.0f)
            return 0;
        result = OnUpdateFrame(elapsed);
        if (result != 0)
            return result;
        // The cursor moves on only after the hook, and only when the hook succeeded.
        CD3DCursor::Update(elapsed);
    }

    if (!Is(STATE_PAUSED))
    {
        result = RenderScene();
        if (result != 0)
            return result;
        Present();
    }

    ++m_dwFrameCount;
    const double now = m_pTimeCounter->GetAbsoluteTime();
    if (now - m_dLastFPSTime >= 1.0)
    {
        // Frames are counted over at least one second of absolute time: 90 frames over 1.5 s give
        // 60.
        m_fFPS = static_cast<float>(m_dwFrameCount / (now - m_dLastFPSTime));
        m_dwFrameCount = 0;
        m_dLastFPSTime = now;
    }
    return 0;
}

LONG CD3DFrame::RenderScene()
{
    // Clears with the stored parameters before the scene, since the discard swap effect leaves the
    // back buffer undefined.
    m_pd3dDevice->Clear(0, nullptr, m_dwClearFlags, m_dwClearColor, m_fClearZ, m_dwClearStencil);
    if (FAILED(m_pd3dDevice->BeginScene()))
        return kErrDirect3D;
    // OnScene's result is returned only after the cursor is drawn and EndScene called, so a
    // failing hook still closes the scene.
    const LONG result = OnScene();
    CD3DCursor::Render();
    m_pd3dDevice->EndScene();
    return result;
}
