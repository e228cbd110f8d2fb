/*
 * Checks CD3DFrame at two levels. The enumeration and choice helpers run against FakeD3D, a
 * scripted IDirect3D8 whose adapters, modes and check answers are plain vectors and sets. The
 * device tests build a real frame on the offscreen window system and drive Create, Run,
 * ToggleScreenMode, ResetScreenMode and IntervalEvent. CD3DFrameTestAccess writes the frame's
 * private fields and calls its private steps. ProbeFrame records every hook by name in calls and
 * forwards the update, close and user-message hooks to replaceable functions, so a test can decide
 * when the loop ends and then read back the order of device calls. Tests that switch to the
 * virtual clock get the real clock back in TearDown.
 */
#include "OrnApp/OrnApp.h"
#include "OrnBase/CMMTimer.h"
#include "OrnBase/CTimeCounter.h"
#include "platform/testing.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

// The GL driver behind the device keeps a few blocks it never frees once it is unloaded; the leak check at
// exit cannot tell them from ours, so it stays off for this program (sanitizer builds only read this).
extern "C" const char* __asan_default_options()
{
    // AddressSanitizer reads this string at startup as its default options, and options given
    // through the environment still apply on top of it.
    return "leak_check_at_exit=0";
}

// Reaches the frame's private steps, so that the enumeration runs on a scripted adapter list and the loop's
// steps run one at a time.
struct CD3DFrameTestAccess
{
    // Sets only the fields EnumDevice reads: the Direct3D object, the requested client size, the
    // colour depth, the depth-stencil wish and the full-screen bit. No window or device is
    // created.
    static void UseD3D(CD3DFrame& f, IDirect3D8* d3d, UINT width, UINT height, DWORD colorBits,
                       bool fullScreen, bool autoDepthStencil = false)
    {
        // The pointer is stored as given, and DropD3D clears it again before the frame is
        // destroyed.
        f.m_pD3D = d3d;
        f.m_nClientWidth = static_cast<int>(width);
        f.m_nClientHeight = static_cast<int>(height);
        f.m_CreateState.dwColorBits = colorBits;
        f.m_bAutoDepthStencil = autoDepthStencil ? TRUE : FALSE;
        // Only the full-screen bit changes; any other state bits already set are kept.
        if (fullScreen)
            f.m_dwState |= CD3DFrame::STATE_FULLSCREEN;
        else
            f.m_dwState &= ~static_cast<DWORD>(CD3DFrame::STATE_FULLSCREEN);
    }
    static void DropD3D(CD3DFrame& f) { f.m_pD3D = nullptr; }
    static LONG EnumDevice(CD3DFrame& f) { return f.EnumDevice(); }
    // Dereferences m_pAdapters without a check, so call it only after EnumDevice has built the
    // list (HasAdapters tells).
    static std::vector<tagAdapterRecord>& Adapters(CD3DFrame& f) { return *f.m_pAdapters; }
    static bool HasAdapters(CD3DFrame& f) { return f.m_pAdapters != nullptr; }
    static UINT ChosenAdapter(CD3DFrame& f) { return f.m_uAdapter; }
    static const tagModeRecord* CurrentMode(CD3DFrame& f) { return f.m_pCurrentMode; }
    static DWORD UsableAdapters(CD3DFrame& f) { return f.m_dwUsableAdapters; }
    static DWORD State(CD3DFrame& f) { return f.m_dwState; }
    static void SetState(CD3DFrame& f, DWORD state) { f.m_dwState = state; }
    static LONG IntervalEvent(CD3DFrame& f) { return f.IntervalEvent(); }
    static LONG ToggleScreenMode(CD3DFrame& f) { return f.ToggleScreenMode(); }
    // The new size goes in through the create state, which is where the reset takes it from, as
    // the 800 x 600 test shows.
    static LONG ResetScreenMode(CD3DFrame& f, UINT width, UINT height)
    {
        f.m_CreateState.dwClientWidth = width;
        f.m_CreateState.dwClientHeight = height;
        return f.ResetScreenMode();
    }
    static void SetColorBits(CD3DFrame& f, DWORD bits) { f.m_CreateState.dwColorBits = bits; }
    // Index into the chosen adapter's mode list; the colour-depth test uses it to see that a
    // failed choice leaves the index alone.
    static UINT DefaultModeIndex(CD3DFrame& f) { return (*f.m_pAdapters)[f.m_uAdapter].uDefaultMode; }
    static LONG SurfaceNo(CD3DFrame& f) { return f.GetCurrentSurfaceNo(); }
    static DWORD PresentedCount(CD3DFrame& f) { return f.m_dwPresentedCount; }
    static const D3DPRESENT_PARAMETERS& PresentParams(CD3DFrame& f) { return f.m_d3dpp; }
    static const D3DSURFACE_DESC& BackBufferDesc(CD3DFrame& f) { return f.m_d3dsdBackBuffer; }
    // Read after a toggle to check that the frame's time counter starts again near zero.
    static float StopwatchTime(CD3DFrame& f) { return f.m_pTimeCounter->GetTime(); }
    // Running balance of periods that interval events have gained or lost; the interval tests
    // trace it in numbers.
    static double MissedAccumulator(CD3DFrame& f) { return f.m_dMissedPeriods; }
};

namespace {

// Bits of the frame's state word as the tests read and write them through State and SetState.
constexpr DWORD kCreated = 0x01;
constexpr DWORD kReady = 0x02;
constexpr DWORD kActive = 0x04;
constexpr DWORD kFullScreen = 0x08;
constexpr DWORD kUsable = 0x20;

// Returned by EnumDevice and ToggleScreenMode when no adapter and mode fit the request.
constexpr LONG kErrNoFittingDevice = 0x51FFFFFC;
// Returned by the update hooks to end Run; the tests check that Run hands back the same value.
constexpr LONG kStopCode = static_cast<LONG>(0xF11F0002);

// ---------------------------------------------------------------------------------------------------------
// A scripted Direct3D object: adapters with their modes, capabilities and the answers of the checks.

struct FakeAdapter
{
    // The adapter's current display mode, as GetAdapterDisplayMode reports it; the aggregate order
    // is width, height, refresh rate, format.
    D3DDISPLAYMODE desktop{1024, 768, 60, D3DFMT_X8R8G8B8};
    std::vector<D3DDISPLAYMODE> modes;
    // With hardware transform on by default, the hardware behaviour values are offered unless a
    // test clears this.
    DWORD devCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    // By default the adapter says it can render in a window, which windowed starts and toggles
    // need.
    DWORD caps2 = D3DCAPS2_CANRENDERWINDOWED;
    std::set<D3DFORMAT> refusedDisplayFormats; // CheckDeviceType fails for these
    std::set<D3DFORMAT> depthFormats;          // CheckDeviceFormat and CheckDepthStencilMatch pass these
    // Holds only 0 by default, so any multisample request walks down to none.
    std::set<UINT> multiSamples{0};            // CheckDeviceMultiSampleType passes these
};

// AddRef and Release return constants and never delete, so the owner (an EnumRun or a test's
// local) alone decides its lifetime. The check methods index with at(), so an unknown adapter
// throws std::out_of_range instead of returning an error.
class FakeD3D final : public IDirect3D8
{
public:
    std::vector<FakeAdapter> adapters;
    // Each multisample type CheckDeviceMultiSampleType was asked for, in the order asked, so tests
    // can compare the whole walk.
    std::vector<UINT> multiSampleAsked;

    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 0; }
    HRESULT RegisterSoftwareDevice(void*) override { return E_NOTIMPL; }
    // An empty adapter vector reports zero adapters, which the no-adapter case relies on.
    UINT GetAdapterCount() override { return static_cast<UINT>(adapters.size()); }
    HRESULT GetAdapterIdentifier(UINT a, DWORD, D3DADAPTER_IDENTIFIER8* id) override
    {
        if (a >= adapters.size())
            return D3DERR_INVALIDCALL;
        *id = D3DADAPTER_IDENTIFIER8{};
        return S_OK;
    }
    UINT GetAdapterModeCount(UINT a) override
    {
        // An unknown adapter has no modes instead of an error, matching how EnumAdapterModes
        // refuses it.
        return a < adapters.size() ? static_cast<UINT>(adapters[a].modes.size()) : 0;
    }
    HRESULT EnumAdapterModes(UINT a, UINT m, D3DDISPLAYMODE* mode) override
    {
        if (a >= adapters.size() || m >= adapters[a].modes.size())
            return D3DERR_INVALIDCALL;
        *mode = adapters[a].modes[m];
        return S_OK;
    }
    HRESULT GetAdapterDisplayMode(UINT a, D3DDISPLAYMODE* mode) override
    {
        if (a >= adapters.size())
            return D3DERR_INVALIDCALL;
        *mode = adapters[a].desktop;
        return S_OK;
    }
    HRESULT CheckDeviceType(UINT a, D3DDEVTYPE, D3DFORMAT display, D3DFORMAT, BOOL) override
    {
        // Only the display formats listed in refusedDisplayFormats fail, and the back-buffer
        // format and windowed flag are ignored.
        return adapters.at(a).refusedDisplayFormats.count(display) ? D3DERR_NOTAVAILABLE : S_OK;
    }
    HRESULT CheckDeviceFormat(UINT a, D3DDEVTYPE, D3DFORMAT, DWORD usage, D3DRESOURCETYPE,
                              D3DFORMAT format) override
    {
        // Only depth-stencil queries are scripted; any other usage passes.
        if (usage != D3DUSAGE_DEPTHSTENCIL)
            return S_OK;
        return adapters.at(a).depthFormats.count(format) ? S_OK : D3DERR_NOTAVAILABLE;
    }
    HRESULT CheckDeviceMultiSampleType(UINT a, D3DDEVTYPE, D3DFORMAT, BOOL, D3DMULTISAMPLE_TYPE type) override
    {
        // Recorded before the answer, so refused types appear in the list as well.
        multiSampleAsked.push_back(static_cast<UINT>(type));
        return adapters.at(a).multiSamples.count(static_cast<UINT>(type)) ? S_OK : D3DERR_NOTAVAILABLE;
    }
    HRESULT CheckDepthStencilMatch(UINT a, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT depth) override
    {
        return adapters.at(a).depthFormats.count(depth) ? S_OK : D3DERR_NOTAVAILABLE;
    }
    HRESULT GetDeviceCaps(UINT a, D3DDEVTYPE, D3DCAPS8* caps) override
    {
        *caps = D3DCAPS8{};
        caps->DevCaps = adapters.at(a).devCaps;
        caps->Caps2 = adapters.at(a).caps2;
        return S_OK;
    }
    HRESULT CreateDevice(UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS*, IDirect3DDevice8**) override
    {
        // Always fails: the enumeration tests never need a device, and the device tests use the
        // platform's Direct3D instead.
        return D3DERR_NOTAVAILABLE;
    }
};

// Refresh comes last in the arguments but third in D3DDISPLAYMODE, because the struct order is
// width, height, refresh rate, format.
D3DDISPLAYMODE Mode(UINT w, UINT h, D3DFORMAT f, UINT refresh = 60)
{
    return D3DDISPLAYMODE{w, h, refresh, f};
}

// ---------------------------------------------------------------------------------------------------------
// A frame that records its hooks.

class ProbeFrame : public CD3DFrame
{
public:
    ProbeFrame() = default;
    ~ProbeFrame() override = default;

    // Names of the hooks in the order the frame ran them, per-frame ones included.
    std::vector<std::string> calls;
    // Every behaviour and format ConfirmDevice was offered, including those it refused.
    std::vector<std::pair<DWORD, D3DFORMAT>> confirmed;
    // Accepts every offer by default, so the first behaviour offered is the one kept.
    std::function<BOOL(DWORD, D3DFORMAT)> confirm = [](DWORD, D3DFORMAT) { return TRUE; };
    // Returning 0 lets the loop go on; the tests return kStopCode from here to end Run with that
    // code.
    std::function<LONG(ProbeFrame&)> onUpdate = [](ProbeFrame&) { return 0; };
    // Returning -1 accepts the close; the veto case returns 0 to refuse it, after which the frame
    // asks again later.
    std::function<int(ProbeFrame&)> onClose = [](ProbeFrame&) { return -1; };
    std::function<void(ProbeFrame&, UINT)> onUser = [](ProbeFrame&, UINT) {};
    // The missed-period count passed to each interval event.
    std::vector<DWORD> missed;
    int updates = 0;
    int closes = 0;

    using CD3DFrame::IsFullScreen;

    // The hooks the loop and the device cycle run, in order, with the per-frame ones left out.
    std::vector<std::string> DeviceCalls() const
    {
        // Drops the per-frame names so that the sequence of device, window and lifetime hooks can
        // be compared exactly.
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c != "Update" && c != "Scene" && c != "Interval")
                out.push_back(c);
        return out;
    }

protected:
    BOOL ConfirmDevice(const D3DCAPS8&, DWORD behavior, D3DFORMAT format) override
    {
        // Recorded before the answer, so the tests see the full order of offers up to the first
        // accepted one.
        confirmed.emplace_back(behavior, format);
        return confirm(behavior, format);
    }
    LONG OnInitApp() override { return Add("InitApp"); }
    LONG OnInitDevice() override { return Add("InitDevice"); }
    LONG OnValidateDevice() override { return Add("Validate"); }
    LONG OnUpdateFrame(float) override
    {
        // Counted before the hook runs, so onUpdate sees the current frame included: updates == 3
        // means the third frame.
        ++updates;
        Add("Update");
        return onUpdate(*this);
    }
    LONG OnScene() override { return Add("Scene"); }
    LONG OnInvalidateDevice() override { return Add("Invalidate"); }
    LONG OnDeleteDevice() override { return Add("Delete"); }
    LONG OnCleanupApp() override { return Add("Cleanup"); }
    LONG OnIntervalEvent(DWORD n) override
    {
        missed.push_back(n);
        return Add("Interval");
    }
    int OnClose() override
    {
        // Counted before onClose, so the veto lambda sees 1 on the first ask.
        ++closes;
        Add("Close");
        return onClose(*this);
    }
    void OnUser(UINT msg, WPARAM, LPARAM) override { onUser(*this, msg); }

private:
    // Records the name and reports success, so a plain ProbeFrame never makes a hook fail.
    LONG Add(const char* name)
    {
        calls.emplace_back(name);
        return 0;
    }
};

// Enumerates the scripted adapters and leaves the frame without them again at the end.
struct EnumRun
{
    ProbeFrame frame;
    FakeD3D d3d;
    LONG result = -1;

    // Runs only the enumeration step on the scripted adapters; no window or device is made.
    LONG Run(UINT w, UINT h, DWORD bits, bool fullScreen, bool autoDepthStencil = false)
    {
        CD3DFrameTestAccess::UseD3D(frame, &d3d, w, h, bits, fullScreen, autoDepthStencil);
        result = CD3DFrameTestAccess::EnumDevice(frame);
        return result;
    }
    std::vector<tagAdapterRecord>& Adapters() { return CD3DFrameTestAccess::Adapters(frame); }
    // Members are destroyed after this body, d3d before frame, so clearing the pointer here keeps
    // the frame from holding a pointer to the destroyed FakeD3D.
    ~EnumRun() { CD3DFrameTestAccess::DropD3D(frame); }
};

// Keeps the order of Modes, so comparing the result also checks the sorting.
std::vector<std::tuple<UINT, UINT, D3DFORMAT>> Sizes(const tagAdapterRecord& adapter)
{
    std::vector<std::tuple<UINT, UINT, D3DFORMAT>> out;
    for (const tagModeRecord& m : adapter.Modes)
        out.emplace_back(m.Width, m.Height, m.Format);
    return out;
}

// ---------------------------------------------------------------------------------------------------------
// Enumeration on a scripted adapter list

TEST(D3DFrameEnum, ModesAreFilteredMergedAndSorted)
{
    // Of the eight scripted modes, 640 x 479, 639 x 480 and 320 x 240 do not appear in the
    // expected list. The two 640 x 480 X8R8G8B8 entries at 60 and 75 Hz merge into one mode with
    // both rates. The result puts both X8R8G8B8 modes before the R5G6B5 ones, larger first within
    // each format.
    EnumRun run;
    FakeAdapter a;
    a.desktop = Mode(1024, 768, D3DFMT_X8R8G8B8);
    a.modes = {Mode(640, 479, D3DFMT_X8R8G8B8), Mode(640, 480, D3DFMT_X8R8G8B8, 60),
               Mode(800, 600, D3DFMT_R5G6B5),   Mode(640, 480, D3DFMT_X8R8G8B8, 75),
               Mode(320, 240, D3DFMT_R5G6B5),   Mode(1024, 768, D3DFMT_R5G6B5, 85),
               Mode(800, 600, D3DFMT_X8R8G8B8), Mode(639, 480, D3DFMT_X8R8G8B8)};
    run.d3d.adapters = {a};
    ASSERT_EQ(run.Run(800, 600, 32, true), 0);

    const tagAdapterRecord& rec = run.Adapters().at(0);
    using T = std::tuple<UINT, UINT, D3DFORMAT>;
    EXPECT_EQ(Sizes(rec), (std::vector<T>{T{800, 600, D3DFMT_X8R8G8B8}, T{640, 480, D3DFMT_X8R8G8B8},
                                          T{1024, 768, D3DFMT_R5G6B5}, T{800, 600, D3DFMT_R5G6B5}}));
    EXPECT_EQ(rec.Modes[1].RefreshRates, (std::set<UINT>{60, 75}));
    EXPECT_EQ(rec.Modes[2].RefreshRates, (std::set<UINT>{85}));
    // Index 0 is 800 x 600 X8R8G8B8, which matches the requested 800 x 600 at 32 bits exactly.
    EXPECT_EQ(rec.uDefaultMode, 0u);
    EXPECT_EQ(CD3DFrameTestAccess::CurrentMode(run.frame), &rec.Modes[0]);
    // One adapter with at least one usable mode.
    EXPECT_EQ(CD3DFrameTestAccess::UsableAdapters(run.frame), 1u);
    // Full screen: the adapter can render windowed, but its device does not run in a window.
    EXPECT_TRUE(rec.bCanRenderWindowed);
    EXPECT_FALSE(rec.bWindowed);
}

TEST(D3DFrameEnum, DefaultModeFollowsSizeAndColourDepth)
{
    struct Case
    {
        UINT w, h;
        DWORD bits;
        LONG result;
        UINT width, height; // of the default mode
        D3DFORMAT format;
    };
    // The first two cases show 16 bits choosing R5G6B5 and 32 bits choosing X8R8G8B8; 24 bits
    // belongs to neither, so enumeration fails.
    const Case cases[] = {
        {800, 600, 16, 0, 800, 600, D3DFMT_R5G6B5},
        {800, 600, 32, 0, 800, 600, D3DFMT_X8R8G8B8},
        // Only the other class has the size.
        {1024, 768, 32, 0, 1024, 768, D3DFMT_R5G6B5},
        // No mode of the size: 640 x 480 in the wanted depth rather than the largest mode.
        {1000, 700, 16, 0, 640, 480, D3DFMT_R5G6B5},
        {1000, 700, 32, 0, 640, 480, D3DFMT_X8R8G8B8},
        // A depth of neither class fits nothing.
        {800, 600, 24, kErrNoFittingDevice, 0, 0, D3DFMT_UNKNOWN},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.bits);
        EnumRun run;
        FakeAdapter a;
        a.modes = {Mode(1024, 768, D3DFMT_R5G6B5), Mode(800, 600, D3DFMT_R5G6B5),
                   Mode(800, 600, D3DFMT_X8R8G8B8), Mode(640, 480, D3DFMT_X8R8G8B8),
                   Mode(640, 480, D3DFMT_R5G6B5)};
        run.d3d.adapters = {a};
        // ASSERT inside the loop ends the whole test at the first failing case; SCOPED_TRACE names
        // that case in the message.
        ASSERT_EQ(run.Run(c.w, c.h, c.bits, true), c.result);
        if (c.result != 0)
            continue;
        const tagModeRecord* mode = CD3DFrameTestAccess::CurrentMode(run.frame);
        ASSERT_NE(mode, nullptr);
        EXPECT_EQ(mode->Width, c.width);
        EXPECT_EQ(mode->Height, c.height);
        EXPECT_EQ(mode->Format, c.format);
    }
}

TEST(D3DFrameEnum, NothingFittingTheSizeNorTheFallbackFails)
{
    EnumRun run;
    FakeAdapter a;
    a.modes = {Mode(1024, 768, D3DFMT_X8R8G8B8), Mode(800, 600, D3DFMT_X8R8G8B8)};
    run.d3d.adapters = {a};
    // Neither 1280 x 1024 nor the 640 x 480 fallback exists, so no default mode can be set.
    EXPECT_EQ(run.Run(1280, 1024, 32, true), kErrNoFittingDevice);
    // On failure the current mode pointer stays null.
    EXPECT_EQ(CD3DFrameTestAccess::CurrentMode(run.frame), nullptr);
}

TEST(D3DFrameEnum, DefaultModeChoiceKeepsTheIndexWhenNothingMatches)
{
    // ChooseDefaultMode is static and is tested on a hand-built record, without any Direct3D
    // object.
    tagAdapterRecord rec{};
    rec.Modes = {tagModeRecord{800, 600, D3DFMT_R5G6B5, 0x24, D3DFMT_UNKNOWN, {60}},
                 tagModeRecord{800, 600, D3DFMT_R8G8B8, 0x24, D3DFMT_UNKNOWN, {60}},
                 tagModeRecord{640, 480, D3DFMT_R8G8B8, 0x24, D3DFMT_UNKNOWN, {60}}};
    rec.uDefaultMode = 1;
    // 640 x 480 exists only in a format of neither class.
    EXPECT_FALSE(CD3DFrame::ChooseDefaultMode(rec, 1280, 1024, 32));
    // The failed choice leaves the previous index untouched.
    EXPECT_EQ(rec.uDefaultMode, 1u);
    // 800 x 600 has no X8R8G8B8 entry, so 32 bits takes the R5G6B5 one at index 0; R8G8B8 at index
    // 1 is never chosen.
    EXPECT_TRUE(CD3DFrame::ChooseDefaultMode(rec, 800, 600, 32));
    EXPECT_EQ(rec.uDefaultMode, 0u);
}

TEST(D3DFrameEnum, BehaviourFlagsAreOfferedInOrderOfPreference)
{
    struct Case
    {
        const char* name;
        DWORD devCaps;
        std::set<DWORD> accepted;
        std::vector<DWORD> offered;
        DWORD behavior; // 0: the format is dropped
    };
    const DWORD hwtl = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    const DWORD pure = D3DDEVCAPS_PUREDEVICE;
    // The full offer order is 0x54, 0x44, 0x84, 0x24, and the first accepted value stops the
    // search. 0x54 is offered only with D3DDEVCAPS_PUREDEVICE, and only 0x24 is offered without
    // hardware transform. When all are refused, the format is dropped.
    const Case cases[] = {
        {"pure device", hwtl | pure, {0x54, 0x44, 0x84, 0x24}, {0x54}, 0x54},
        {"no pure device", hwtl, {0x54, 0x44, 0x84, 0x24}, {0x44}, 0x44},
        {"mixed only", hwtl | pure, {0x84, 0x24}, {0x54, 0x44, 0x84}, 0x84},
        {"software after refusals", hwtl, {0x24}, {0x44, 0x84, 0x24}, 0x24},
        {"no hardware transform", 0, {0x54, 0x44, 0x84, 0x24}, {0x24}, 0x24},
        {"everything refused", hwtl | pure, {}, {0x54, 0x44, 0x84, 0x24}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EnumRun run;
        FakeAdapter a;
        a.desktop = Mode(640, 480, D3DFMT_X8R8G8B8);
        a.devCaps = c.devCaps;
        a.modes = {Mode(640, 480, D3DFMT_X8R8G8B8)};
        run.d3d.adapters = {a};
        // The lambda captures c by reference; this is sound because c lives for the whole
        // iteration, including the run.
        run.frame.confirm = [&](DWORD b, D3DFORMAT) { return c.accepted.count(b) ? TRUE : FALSE; };
        const LONG result = run.Run(640, 480, 32, true);

        std::vector<DWORD> offered;
        // The adapter has a single X8R8G8B8 mode, so every offer must be for that format.
        for (const auto& [behavior, format] : run.frame.confirmed)
        {
            EXPECT_EQ(format, D3DFMT_X8R8G8B8);
            offered.push_back(behavior);
        }
        EXPECT_EQ(offered, c.offered);
        if (c.behavior == 0)
        {
            EXPECT_EQ(result, kErrNoFittingDevice);
            // The mode list is left empty, and the adapter does not count as usable.
            EXPECT_TRUE(run.Adapters().at(0).Modes.empty());
            EXPECT_EQ(CD3DFrameTestAccess::UsableAdapters(run.frame), 0u);
        }
        else
        {
            ASSERT_EQ(result, 0);
            EXPECT_EQ(run.Adapters().at(0).Modes.at(0).dwBehavior, c.behavior);
        }
    }
}

TEST(D3DFrameEnum, FormatsRefusedByTheDeviceDisappear)
{
    EnumRun run;
    FakeAdapter a;
    a.desktop = Mode(1024, 768, D3DFMT_X8R8G8B8);
    a.modes = {Mode(640, 480, D3DFMT_X8R8G8B8), Mode(640, 480, D3DFMT_R5G6B5)};
    // CheckDeviceType refuses R5G6B5, so every R5G6B5 mode is removed.
    a.refusedDisplayFormats = {D3DFMT_R5G6B5};
    run.d3d.adapters = {a};
    ASSERT_EQ(run.Run(640, 480, 16, true), 0);
    using T = std::tuple<UINT, UINT, D3DFORMAT>;
    EXPECT_EQ(Sizes(run.Adapters().at(0)), (std::vector<T>{T{640, 480, D3DFMT_X8R8G8B8}}));
    // Depth 16 takes the other class when its own is gone.
    EXPECT_EQ(CD3DFrameTestAccess::CurrentMode(run.frame)->Format, D3DFMT_X8R8G8B8);
}

TEST(D3DFrameEnum, DepthStencilFormatIsSearchedOnlyWhenWanted)
{
    FakeAdapter a;
    a.desktop = Mode(1024, 768, D3DFMT_X8R8G8B8);
    a.modes = {Mode(640, 480, D3DFMT_X8R8G8B8), Mode(640, 480, D3DFMT_R5G6B5)};
    // Without D16, the next entry with at least the 16 depth bits the frame asks for is D24X8: D15S1 has 15.
    a.depthFormats = {D3DFMT_D15S1, D3DFMT_D24X8, D3DFMT_D32};
    {
        EnumRun run;
        run.d3d.adapters = {a};
        ASSERT_EQ(run.Run(640, 480, 32, true, true), 0);
        for (const tagModeRecord& m : run.Adapters().at(0).Modes)
            EXPECT_EQ(m.DepthStencilFormat, D3DFMT_D24X8);
        DWORD flags = 0;
        // Flags of 0 select the defaults, which include the Z buffer here because the frame was
        // asked for a depth stencil; the same call in ClearParameters gives only the target.
        run.frame.SetDeviceClearParam(0, 0, 0.0f, 0);
        run.frame.GetDeviceClearParam(&flags, nullptr, nullptr, nullptr);
        EXPECT_EQ(flags, static_cast<DWORD>(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER));
    }
    {
        // Without the wish no format is searched and none is dropped.
        EnumRun run;
        // Each block copies a into its own run, so this clear affects the later blocks only.
        a.depthFormats.clear();
        run.d3d.adapters = {a};
        ASSERT_EQ(run.Run(640, 480, 32, true, false), 0);
        EXPECT_EQ(run.Adapters().at(0).Modes.size(), 2u);
        for (const tagModeRecord& m : run.Adapters().at(0).Modes)
            EXPECT_EQ(m.DepthStencilFormat, D3DFMT_UNKNOWN);
    }
    {
        // With the wish and no depth format, every format goes.
        EnumRun run;
        run.d3d.adapters = {a};
        // Every format needs a depth format and none passes, so all modes go and enumeration
        // fails.
        EXPECT_EQ(run.Run(640, 480, 32, true, true), kErrNoFittingDevice);
    }
}

TEST(D3DFrameEnum, WindowedStartNeedsAnAdapterThatRendersWindowed)
{
    FakeAdapter cannot;
    cannot.modes = {Mode(640, 480, D3DFMT_X8R8G8B8)};
    cannot.caps2 = 0;
    FakeAdapter can = cannot;
    can.caps2 = D3DCAPS2_CANRENDERWINDOWED;
    FakeAdapter desktopRefused = can;
    // Its desktop format is refused by CheckDeviceType, so it cannot render in a window even
    // though its caps say it can.
    desktopRefused.desktop = Mode(1024, 768, D3DFMT_R5G6B5);
    desktopRefused.refusedDisplayFormats = {D3DFMT_R5G6B5};

    {
        EnumRun run;
        run.d3d.adapters = {cannot};
        // A windowed request needs an adapter that renders windowed, and the only adapter cannot.
        EXPECT_EQ(run.Run(640, 480, 32, false), kErrNoFittingDevice);
        EXPECT_FALSE(run.Adapters().at(0).bWindowed);
    }
    {
        EnumRun run;
        run.d3d.adapters = {cannot};
        // The same adapter is enough for a full-screen start.
        EXPECT_EQ(run.Run(640, 480, 32, true), 0);
    }
    {
        EnumRun run;
        run.d3d.adapters = {cannot, desktopRefused, can};
        ASSERT_EQ(run.Run(640, 480, 32, false), 0);
        // Adapter 0 lacks the cap and adapter 1 has its desktop format refused, so adapter 2 is
        // the first that fits.
        EXPECT_EQ(CD3DFrameTestAccess::ChosenAdapter(run.frame), 2u);
        EXPECT_FALSE(run.Adapters()[1].bCanRenderWindowed);
        EXPECT_TRUE(run.Adapters()[2].bWindowed);
        // All three still have a usable full-screen mode, so all three count.
        EXPECT_EQ(CD3DFrameTestAccess::UsableAdapters(run.frame), 3u);
    }
}

TEST(D3DFrameEnum, AdaptersWithoutUsableModesAreSkipped)
{
    FakeAdapter empty;
    // Its only mode is 320 x 240, which enumeration does not keep, so the adapter ends with no
    // modes.
    empty.modes = {Mode(320, 240, D3DFMT_X8R8G8B8)};
    FakeAdapter good;
    good.modes = {Mode(640, 480, D3DFMT_X8R8G8B8)};
    {
        EnumRun run;
        run.d3d.adapters = {empty, good};
        ASSERT_EQ(run.Run(640, 480, 32, true), 0);
        EXPECT_EQ(CD3DFrameTestAccess::ChosenAdapter(run.frame), 1u);
        EXPECT_EQ(CD3DFrameTestAccess::UsableAdapters(run.frame), 1u);
    }
    {
        EnumRun run;
        run.d3d.adapters = {empty};
        EXPECT_EQ(run.Run(640, 480, 32, true), kErrNoFittingDevice);
    }
    {
        EnumRun run;
        // No adapters at all gives the same error.
        EXPECT_EQ(run.Run(640, 480, 32, true), kErrNoFittingDevice);
    }
}

TEST(D3DFrameEnum, MultiSampleChoiceWalksDownToTwoThenNone)
{
    struct Case
    {
        UINT requested;
        std::set<UINT> supported;
        D3DMULTISAMPLE_TYPE result;
        std::vector<UINT> asked;
    };
    // From a request of 4 the walk asks 4, 3, 2 and then 0, never 1. Requests of 1 and 17 return
    // kMultiSampleNone without asking anything. When even 0 is refused, as with the empty set, the
    // result is also kMultiSampleNone.
    const Case cases[] = {
        {4, {0, 2}, D3DMULTISAMPLE_2_SAMPLES, {4, 3, 2}},
        {4, {0}, D3DMULTISAMPLE_NONE, {4, 3, 2, 0}},
        {0, {0}, D3DMULTISAMPLE_NONE, {0}},
        {16, {0, 16}, D3DMULTISAMPLE_16_SAMPLES, {16}},
        {1, {0, 1, 2}, CD3DFrame::kMultiSampleNone, {}},
        {17, {0, 2}, CD3DFrame::kMultiSampleNone, {}},
        {2, {}, CD3DFrame::kMultiSampleNone, {2, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.requested);
        FakeD3D d3d;
        d3d.adapters.resize(1);
        d3d.adapters[0].multiSamples = c.supported;
        EXPECT_EQ(CD3DFrame::ChooseMultiSampleType(&d3d, 0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE,
                                                   static_cast<D3DMULTISAMPLE_TYPE>(c.requested)),
                  c.result);
        // Compares the exact sequence of types asked, which checks both the order of the walk and
        // where it stops.
        EXPECT_EQ(d3d.multiSampleAsked, c.asked);
    }
}

TEST(D3DFrameEnum, RefreshChoiceTakesTheHighestRateNotAboveTheRequest)
{
    const std::set<UINT> rates{60, 70, 85};
    // 75 lies between 70 and 85, so 70 is chosen. A request of 200 takes the top rate of 85. A
    // request of 50 is below every rate and gives 0, and so does an empty set.
    EXPECT_EQ(CD3DFrame::ChooseRefreshRate(rates, 75), 70u);
    EXPECT_EQ(CD3DFrame::ChooseRefreshRate(rates, 85), 85u);
    EXPECT_EQ(CD3DFrame::ChooseRefreshRate(rates, 200), 85u);
    EXPECT_EQ(CD3DFrame::ChooseRefreshRate(rates, 50), 0u);
    EXPECT_EQ(CD3DFrame::ChooseRefreshRate({}, 60), 0u);
}

TEST(D3DFrameEnum, ClearParameters)
{
    EnumRun run;
    FakeAdapter a;
    a.modes = {Mode(640, 480, D3DFMT_X8R8G8B8)};
    run.d3d.adapters = {a};
    ASSERT_EQ(run.Run(640, 480, 32, true), 0);

    DWORD flags = 0, color = 0, stencil = 0;
    float z = 0.0f;
    // With flags 0 the given colour, depth and stencil are ignored and the defaults are stored.
    EXPECT_EQ(run.frame.SetDeviceClearParam(0, 0x12345678, 0.5f, 7), 0);
    run.frame.GetDeviceClearParam(&flags, &color, &z, &stencil);
    EXPECT_EQ(flags, static_cast<DWORD>(D3DCLEAR_TARGET));
    EXPECT_EQ(color, 0u);
    EXPECT_EQ(z, 1.0f);
    EXPECT_EQ(stencil, 0u);

    EXPECT_EQ(run.frame.SetDeviceClearParam(D3DCLEAR_TARGET | D3DCLEAR_STENCIL, 0xFF00FF00, 0.25f, 3), 0);
    // A flag value of 8 is refused with an error code, and the earlier settings stay as they were.
    EXPECT_EQ(run.frame.SetDeviceClearParam(8, 1, 0.0f, 1), static_cast<LONG>(0xF1FFFFFF));
    run.frame.GetDeviceClearParam(&flags, &color, &z, &stencil);
    EXPECT_EQ(flags, static_cast<DWORD>(D3DCLEAR_TARGET | D3DCLEAR_STENCIL));
    EXPECT_EQ(color, 0xFF00FF00u);
    EXPECT_EQ(z, 0.25f);
    EXPECT_EQ(stencil, 3u);
}

TEST(D3DFrameEnum, ToggleFromFullScreenWithoutWindowedRenderingChangesNothing)
{
    EnumRun run;
    FakeAdapter a;
    a.modes = {Mode(640, 480, D3DFMT_X8R8G8B8)};
    a.caps2 = 0;
    run.d3d.adapters = {a};
    ASSERT_EQ(run.Run(640, 480, 32, true), 0);
    // Sets the state as if a device were up in full screen, so the toggle runs its checks without
    // a real device.
    const DWORD state = kCreated | kReady | kActive | kFullScreen | kUsable;
    CD3DFrameTestAccess::SetState(run.frame, state);
    EXPECT_EQ(CD3DFrameTestAccess::ToggleScreenMode(run.frame), kErrNoFittingDevice);
    // The refused toggle leaves every state bit as it was.
    EXPECT_EQ(CD3DFrameTestAccess::State(run.frame), state);
    EXPECT_FALSE(run.Adapters()[0].bWindowed);
}

// ---------------------------------------------------------------------------------------------------------
// A real device on the offscreen window system

tagD3DAppCreateState MakeState(bool fullScreen, DWORD intervalRate)
{
    // A windowed or full-screen start at 640 x 480, 32 bits and 60 Hz. intervalRate is interval
    // events per second (64 gives a 1/64 s period), and 0 gives none.
    tagD3DAppCreateState state;
    state.wc.style = CS_DBLCLKS;
    state.wc.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
    state.wc.lpszClassName = "D3DFrameTest";
    state.lpszTitle = "D3DFrameTest";
    state.dwClientWidth = 640;
    state.dwClientHeight = 480;
    state.dwColorBits = 32;
    state.bFullScreen = fullScreen ? TRUE : FALSE;
    state.dwRefreshRate = 60;
    state.dwIntervalEvents = intervalRate;
    return state;
}

class D3DFrameDevice : public testing::Test
{
protected:
    // Runs even when an assertion ended the test early, so a later test never starts on the
    // virtual clock.
    void TearDown() override { PlatformTesting::UseVirtualClock(false); }
};

TEST_F(D3DFrameDevice, CreateMakesAReadyWindowedDevice)
{
    ProbeFrame frame;
    tagD3DAppCreateState state = MakeState(false, 60);
    ASSERT_EQ(frame.Create(&state), 0);
    ASSERT_NE(frame.GetD3DDevice(), nullptr);
    EXPECT_EQ(CD3DFrameTestAccess::State(frame) & (kCreated | kReady | kActive | kFullScreen),
              kCreated | kReady | kActive);
    // A successful Create runs exactly these hooks in this order.
    EXPECT_EQ(frame.DeviceCalls(), (std::vector<std::string>{"InitApp", "InitDevice", "Validate"}));

    const D3DSURFACE_DESC& desc = CD3DFrameTestAccess::BackBufferDesc(frame);
    EXPECT_EQ(desc.Width, 640u);
    EXPECT_EQ(desc.Height, 480u);
    RECT client{};
    ASSERT_TRUE(frame.GetClientRect(&client));
    EXPECT_EQ(client.right - client.left, 640);
    EXPECT_EQ(client.bottom - client.top, 480);

    // Creation presents once; each frame flips between the two surfaces.
    EXPECT_EQ(CD3DFrameTestAccess::SurfaceNo(frame), 1);
    EXPECT_FALSE(frame.IsGDISurfaceFront());
    // One flip makes surface 0 current, which the frame reports as the GDI surface being in front.
    frame.PresentGDISurface();
    EXPECT_EQ(CD3DFrameTestAccess::SurfaceNo(frame), 0);
    EXPECT_TRUE(frame.IsGDISurfaceFront());
}

TEST_F(D3DFrameDevice, LoadCursorChecksTheFileKind)
{
    TempDir dir("d3dframe");
    ASSERT_FALSE(dir.Path().empty());
    const std::string folder = dir.Path().string();
    const std::string picture = dir.File("cursor.t32");
    const std::string other = dir.File("cursor.tbm");
    // A 1 x 1 "T32 " picture: header, one piece offset, the piece record and its pixel.
    const char t32[] = "T32 \0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\1\0\0\0\1\0\0\0\1\0\0\0\44\0\0\0"
                       "\0\0\0\0\0\0\0\0\1\0\0\0\1\0\0\0\377\377\377\377";
    // The explicit length keeps the embedded zero bytes and drops the literal's own terminator.
    WriteText(picture, std::string(t32, sizeof t32 - 1));
    WriteText(other, "TBM and something else");

    ProbeFrame frame;
    // The same file loads once a window and device exist.
    EXPECT_EQ(frame.LoadCursorA(picture.c_str()), static_cast<LONG>(0xF1220101)); // no window, no device
    tagD3DAppCreateState state = MakeState(false, 60);
    ASSERT_EQ(frame.Create(&state), 0);
    // A file of another kind, a missing file and a valid picture each give their own result.
    EXPECT_EQ(frame.LoadCursorA(other.c_str()), static_cast<LONG>(0x41220103));
    EXPECT_EQ(frame.LoadCursorA((folder + "/missing.t32").c_str()), static_cast<LONG>(0x411100FF));
    EXPECT_EQ(frame.LoadCursorA(picture.c_str()), 0);
}

TEST_F(D3DFrameDevice, FailingDeviceHookUndoesTheDevice)
{
    struct FailingFrame : ProbeFrame
    {
        LONG OnValidateDevice() override
        {
            // The base call records Validate before the failure is returned.
            ProbeFrame::OnValidateDevice();
            return 0x51ABCDEF;
        }
    } frame;
    tagD3DAppCreateState state = MakeState(false, 60);
    // Create returns the hook's own code.
    EXPECT_EQ(frame.Create(&state), 0x51ABCDEF);
    // After the failure both the device and the Direct3D object are released.
    EXPECT_EQ(frame.GetD3DDevice(), nullptr);
    EXPECT_EQ(frame.GetD3D(), nullptr);
    // The undo runs Invalidate and then Delete after the failed Validate.
    EXPECT_EQ(frame.DeviceCalls(),
              (std::vector<std::string>{"InitApp", "InitDevice", "Validate", "Invalidate", "Delete"}));
}

TEST_F(D3DFrameDevice, LostDeviceIsInvalidatedResetAndValidated)
{
    ProbeFrame frame;
    tagD3DAppCreateState state = MakeState(false, 60);
    ASSERT_EQ(frame.Create(&state), 0);
    // Clearing here keeps creation's Validate out of the counts below, so validates counts resets
    // only.
    frame.calls.clear();

    constexpr UINT kLoseDevice = WM_USER + 1;
    int validates = 0;
    int updatesAtLoss = 0;
    // 1 marks "not captured yet". It is replaced at the first update after the reset, which should
    // read 0.
    DWORD presentedAfterReset = 1;
    frame.onUser = [&](ProbeFrame& f, UINT msg) {
        if (msg != kLoseDevice)
            return;
        f.calls.emplace_back("Lost");
        updatesAtLoss = f.updates;
        // The loss happens inside the message handler, between frames, so the next loop pass finds
        // the device lost.
        PlatformTesting::SimulateDeviceLost(f.GetD3DDevice());
    };
    frame.onUpdate = [&](ProbeFrame& f) -> LONG {
        // Posted from the third update and handled on a later loop pass, when onUser makes the
        // device lost.
        if (f.updates == 3)
            f.PostMessageA(kLoseDevice, 0, 0);
        validates = static_cast<int>(std::count(f.calls.begin(), f.calls.end(), "Validate"));
        if (validates == 1 && presentedAfterReset == 1)
            presentedAfterReset = CD3DFrameTestAccess::PresentedCount(f);
        // Stops only after the reset has run and at least three more frames have updated since the
        // loss.
        return validates == 1 && f.updates >= updatesAtLoss + 3 ? kStopCode : 0;
    };
    EXPECT_EQ(frame.Run(), kStopCode);

    // Nothing is updated or drawn between the loss and the reset, and the device comes back in order.
    const auto lost = std::find(frame.calls.begin(), frame.calls.end(), "Lost");
    ASSERT_NE(lost, frame.calls.end());
    std::vector<std::string> after;
    for (auto it = lost; it != frame.calls.end() && after.size() < 4; ++it)
        if (*it != "Interval")
            after.push_back(*it);
    // Interval events may come between the steps, so they are skipped and the next four other
    // hooks are compared.
    EXPECT_EQ(after, (std::vector<std::string>{"Lost", "Invalidate", "Validate", "Update"}));
    // The first frame after the reset counts its presents from 0 again.
    EXPECT_EQ(presentedAfterReset, 0u);
    EXPECT_EQ(frame.DeviceCalls().back(), "Cleanup");
}

TEST_F(D3DFrameDevice, HookErrorEndsRunWithItsCode)
{
    struct Case
    {
        int vetoes; // closes refused before one is accepted
        int closes;
    };
    // With no veto the close is asked once; with one veto it is asked twice.
    for (const Case c : {Case{0, 1}, Case{1, 2}})
    {
        SCOPED_TRACE(c.vetoes);
        ProbeFrame frame;
        tagD3DAppCreateState state = MakeState(false, 60);
        ASSERT_EQ(frame.Create(&state), 0);
        // The fifth update fails, and Run must return that code, not a close result.
        frame.onUpdate = [](ProbeFrame& f) -> LONG { return f.updates == 5 ? kStopCode : 0; };
        frame.onClose = [&](ProbeFrame& f) { return f.closes <= c.vetoes ? 0 : -1; };
        EXPECT_EQ(frame.Run(), kStopCode);
        // No frame runs once a hook failed; a vetoed close is asked again at a later interval event.
        EXPECT_EQ(frame.updates, 5);
        EXPECT_EQ(frame.closes, c.closes);
        EXPECT_EQ(frame.DeviceCalls().back(), "Cleanup");
        // After Run the frame's window handle is null.
        EXPECT_EQ(static_cast<HWND>(frame), nullptr);
    }
}

TEST_F(D3DFrameDevice, ToggleSwitchesBetweenWindowAndFullScreen)
{
    ProbeFrame frame;
    tagD3DAppCreateState state = MakeState(false, 60);
    ASSERT_EQ(frame.Create(&state), 0);
    frame.calls.clear();
    const tagModeRecord* mode = CD3DFrameTestAccess::CurrentMode(frame);
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->Width, 640u);
    EXPECT_EQ(mode->Height, 480u);

    // The first toggle goes full screen in the current 640 x 480 mode and resets the device.
    ASSERT_EQ(CD3DFrameTestAccess::ToggleScreenMode(frame), 0);
    EXPECT_TRUE(frame.IsFullScreen());
    EXPECT_EQ(CD3DFrameTestAccess::State(frame) & kReady, kReady);
    EXPECT_FALSE(CD3DFrameTestAccess::PresentParams(frame).Windowed);
    EXPECT_EQ(CD3DFrameTestAccess::BackBufferDesc(frame).Width, mode->Width);
    EXPECT_EQ(CD3DFrameTestAccess::BackBufferDesc(frame).Height, mode->Height);
    // The present count and the time counter both start again after the reset.
    EXPECT_EQ(CD3DFrameTestAccess::PresentedCount(frame), 0u);
    EXPECT_LT(CD3DFrameTestAccess::StopwatchTime(frame), 0.5f);

    ASSERT_EQ(CD3DFrameTestAccess::ToggleScreenMode(frame), 0);
    EXPECT_FALSE(frame.IsFullScreen());
    EXPECT_TRUE(CD3DFrameTestAccess::PresentParams(frame).Windowed);
    EXPECT_EQ(CD3DFrameTestAccess::BackBufferDesc(frame).Width, 640u);
    EXPECT_EQ(CD3DFrameTestAccess::BackBufferDesc(frame).Height, 480u);
    RECT client{};
    ASSERT_TRUE(frame.GetClientRect(&client));
    EXPECT_EQ(client.right - client.left, 640);
    EXPECT_EQ(client.bottom - client.top, 480);
    // Each toggle runs only Invalidate and Validate, with no Delete or InitDevice in between.
    EXPECT_EQ(frame.DeviceCalls(),
              (std::vector<std::string>{"Invalidate", "Validate", "Invalidate", "Validate"}));
}

TEST_F(D3DFrameDevice, ResetScreenModeTakesTheNewSize)
{
    ProbeFrame frame;
    tagD3DAppCreateState state = MakeState(false, 60);
    ASSERT_EQ(frame.Create(&state), 0);
    ASSERT_EQ(CD3DFrameTestAccess::ResetScreenMode(frame, 800, 600), 0);
    EXPECT_EQ(CD3DFrameTestAccess::BackBufferDesc(frame).Width, 800u);
    EXPECT_EQ(CD3DFrameTestAccess::BackBufferDesc(frame).Height, 600u);
    EXPECT_EQ(CD3DFrameTestAccess::State(frame) & kReady, kReady);
}

TEST_F(D3DFrameDevice, ResetScreenModeWithoutAFittingModeKeepsTheModeAndGoesOn)
{
    ProbeFrame frame;
    tagD3DAppCreateState state = MakeState(false, 60);
    ASSERT_EQ(frame.Create(&state), 0);
    // The default mode index before the reset, for comparison after it.
    const UINT mode = CD3DFrameTestAccess::DefaultModeIndex(frame);
    frame.calls.clear();
    // A colour depth of 24 bits matches no mode class: the mode index stays, the reset still runs.
    CD3DFrameTestAccess::SetColorBits(frame, 24);
    // The mode choice fails quietly; the reset still uses the 800 x 600 size from the create
    // state.
    ASSERT_EQ(CD3DFrameTestAccess::ResetScreenMode(frame, 800, 600), 0);
    EXPECT_EQ(CD3DFrameTestAccess::DefaultModeIndex(frame), mode);
    EXPECT_EQ(CD3DFrameTestAccess::State(frame) & kReady, kReady);
    EXPECT_EQ(CD3DFrameTestAccess::BackBufferDesc(frame).Width, 800u);
    EXPECT_EQ(CD3DFrameTestAccess::BackBufferDesc(frame).Height, 600u);
    // One Invalidate and one Validate, as for any successful reset.
    EXPECT_EQ(frame.DeviceCalls(), (std::vector<std::string>{"Invalidate", "Validate"}));
}

// Back from full screen the framed window is where it was last placed, fully on the screen, also when the
// program started full screen and the window was never framed before.
TEST_F(D3DFrameDevice, WindowedPlacementSurvivesFullScreen)
{
    // Both starts must end in the same windowed placement, including the one whose window had
    // never been framed.
    for (const bool startFullScreen : {false, true})
    {
        SCOPED_TRACE(startFullScreen ? "full-screen start" : "windowed start");
        ProbeFrame frame;
        tagD3DAppCreateState state = MakeState(startFullScreen, 60);
        ASSERT_EQ(frame.Create(&state), 0);
        D3DDISPLAYMODE desktop{};
        ASSERT_EQ(frame.GetD3D()->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &desktop), D3D_OK);
        if (startFullScreen)
        {
            // A full-screen start toggles once to reach the window whose placement is checked.
            ASSERT_EQ(CD3DFrameTestAccess::ToggleScreenMode(frame), 0);
        }
        ASSERT_FALSE(frame.IsFullScreen());
        RECT windowed{};
        ASSERT_TRUE(frame.GetWindowRect(&windowed));
        EXPECT_GE(windowed.left, 0);
        EXPECT_GE(windowed.top, 0);
        EXPECT_LE(windowed.right, static_cast<LONG>(desktop.Width));
        EXPECT_LE(windowed.bottom, static_cast<LONG>(desktop.Height));
        // Placed by default, the window is centred, framed or not.
        EXPECT_NEAR((windowed.left + windowed.right) / 2, static_cast<LONG>(desktop.Width) / 2, 1);
        EXPECT_NEAR((windowed.top + windowed.bottom) / 2, static_cast<LONG>(desktop.Height) / 2, 1);

        // Two rounds show that the placement survives repeated toggles, not only the first.
        for (int round = 0; round < 2; ++round)
        {
            ASSERT_EQ(CD3DFrameTestAccess::ToggleScreenMode(frame), 0);
            ASSERT_TRUE(frame.IsFullScreen());
            RECT client{};
            ASSERT_TRUE(frame.GetClientRect(&client));
            // Full screen keeps the 640 x 480 mode of the windowed client.
            EXPECT_EQ(client.right, 640);
            EXPECT_EQ(client.bottom, 480);
            ASSERT_EQ(CD3DFrameTestAccess::ToggleScreenMode(frame), 0);
            RECT rect{};
            ASSERT_TRUE(frame.GetWindowRect(&rect));
            EXPECT_EQ(rect.left, windowed.left);
            EXPECT_EQ(rect.top, windowed.top);
            EXPECT_EQ(rect.right, windowed.right);
            EXPECT_EQ(rect.bottom, windowed.bottom);
            ASSERT_TRUE(frame.GetClientRect(&client));
            EXPECT_EQ(client.right, 640);
            EXPECT_EQ(client.bottom, 480);
        }
    }
}

TEST_F(D3DFrameDevice, IntervalEventsCountMissedPeriodsOnTheVirtualClock)
{
    PlatformTesting::UseVirtualClock(true);
    ProbeFrame frame;
    tagD3DAppCreateState state = MakeState(false, 64); // a period of exactly 1/64 s
    ASSERT_EQ(frame.Create(&state), 0);
    const double period = 1.0 / 64.0;

    // The first event starts the clock one period behind; two periods later the history is exact.
    const double steps[] = {0.0, 2.0, 3.5, 1.0, 2.75, 1.0};
    const std::vector<DWORD> expected = {0, 0, 2, 0, 2, 0};
    for (const double s : steps)
    {
        PlatformTesting::AdvanceVirtualClock(s * period);
        ASSERT_EQ(CD3DFrameTestAccess::IntervalEvent(frame), 0);
    }
    EXPECT_EQ(frame.missed, expected);
    // 0.25 is the fraction left after the fifth event, and the last event adds nothing to it.
    EXPECT_NEAR(CD3DFrameTestAccess::MissedAccumulator(frame), 0.25, 1e-3);
}

TEST_F(D3DFrameDevice, IntervalEventsAtTheTimerPeriodLowerTheAccumulator)
{
    PlatformTesting::UseVirtualClock(true);
    ProbeFrame frame;
    tagD3DAppCreateState state = MakeState(false, 60);
    ASSERT_EQ(frame.Create(&state), 0);
    // 60 events a second register a 16 ms event: each lowers the accumulator by 0.04, without bound.
    for (int i = 0; i < 50; ++i)
    {
        PlatformTesting::AdvanceVirtualClock(i == 0 ? 0.0 : 0.016);
        ASSERT_EQ(CD3DFrameTestAccess::IntervalEvent(frame), 0);
    }
    EXPECT_EQ(frame.missed, std::vector<DWORD>(50, 0));
    EXPECT_NEAR(CD3DFrameTestAccess::MissedAccumulator(frame), -1.0 - 49 * 0.04, 1e-3);
}

// Another window of the thread, as a test harness or a tool window would have one: a poster keeps one
// message queued for it at all times, so one lands right after the quit message is taken.
std::atomic<bool> g_pokeQueued{false};
// Sent by the poster thread to keep one message queued for the helper window.
constexpr UINT kPoke = WM_APP + 1;
// Posts the quit message on its own, so a loop that lost its quit message can still end.
constexpr UINT kRescue = WM_APP + 2;

LRESULT CALLBACK PokeProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == kPoke)
    {
        // Clearing the flag lets the poster queue the next poke.
        g_pokeQueued = false;
        return 0;
    }
    if (msg == kRescue)
    {
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcA(hWnd, msg, wParam, lParam);
}

TEST_F(D3DFrameDevice, LoopEndsAtQuitThoughMessagesFollowIt)
{
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = PokeProc;
    wc.lpszClassName = "D3DFramePoke";
    ::RegisterClassExA(&wc);
    const HWND poke =
        ::CreateWindowExA(0, "D3DFramePoke", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(poke, nullptr);

    // Five runs, because whether a poke lands right after the quit message depends on timing.
    for (int run = 0; run < 5; ++run)
    {
        SCOPED_TRACE(run);
        ProbeFrame frame;
        tagD3DAppCreateState state = MakeState(false, 60);
        ASSERT_EQ(frame.Create(&state), 0);
        frame.onUpdate = [](ProbeFrame& f) -> LONG { return f.updates == 3 ? kStopCode : 0; };
        std::atomic<bool> done{false};
        std::atomic<bool> rescued{false};
        g_pokeQueued = false;
        // Taken before Run, since the poster thread watches the handle with IsWindow.
        const HWND frameWnd = frame;
        std::thread poster([&] {
            std::chrono::steady_clock::time_point goneAt{};
            while (!done)
            {
                // exchange keeps at most one poke in the queue at a time.
                if (!g_pokeQueued.exchange(true))
                    ::PostMessageA(poke, kPoke, 0, 0);
                // Notes the moment the frame's window is gone; from then on Run should return
                // promptly.
                if (goneAt == std::chrono::steady_clock::time_point{} && !::IsWindow(frameWnd))
                    goneAt = std::chrono::steady_clock::now();
                // A loop that lost its quit message would run for ever: end it, and say so.
                if (goneAt != std::chrono::steady_clock::time_point{} &&
                    std::chrono::steady_clock::now() - goneAt > std::chrono::seconds(5))
                {
                    rescued = true;
                    ::PostMessageA(poke, kRescue, 0, 0);
                    break;
                }
            }
        });
        const LONG result = frame.Run();
        done = true;
        poster.join();
        EXPECT_EQ(result, kStopCode);
        EXPECT_FALSE(rescued);
        MSG msg;
        // Drains leftover pokes or a rescue quit so they cannot reach the next run's loop.
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        {}
    }
    ::DestroyWindow(poke);
}

TEST_F(D3DFrameDevice, LoopWithoutIntervalEventsSleepsWhileIdle)
{
    PlatformTesting::UseVirtualClock(true);
    // The timer threads exist before the loop, so that the only new waiter is the loop itself.
    CMMTimer timers;
    ProbeFrame frame;
    tagD3DAppCreateState state = MakeState(false, 0);
    ASSERT_EQ(frame.Create(&state), 0);
    // Paused with no interval events, the loop has nothing to do and is expected to wait on the
    // clock.
    frame.Pause(TRUE);
    // Waits until the threads started by Create have settled into their own waits before taking
    // the baseline.
    const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < settle)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Clock waits already in place, so a rise above this count can only be the loop going to
    // sleep.
    const size_t baseline = PlatformTesting::ClockWaiterCount();

    std::atomic<bool> done{false};
    std::atomic<bool> sawSleep{false};
    const HWND hWnd = frame;
    std::thread helper([&] {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < limit && !sawSleep)
        {
            if (PlatformTesting::ClockWaiterCount() > baseline)
                sawSleep = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::PostMessageA(hWnd, WM_CLOSE, 0, 0);
        while (!done)
        {
            // Advances the virtual clock so the sleeping loop wakes and handles the close.
            PlatformTesting::AdvanceVirtualClock(0.1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const LONG result = frame.Run();
    done = true;
    helper.join();
    // The default onClose accepts, so Run returns 0.
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(sawSleep);
    EXPECT_EQ(frame.updates, 0);
    // An interval rate of 0 means no interval event ever runs.
    EXPECT_TRUE(frame.missed.empty());
}

} // namespace
