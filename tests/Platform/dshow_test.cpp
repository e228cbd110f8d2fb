// The movie filter graph: building it by hand, what the splitter accepts, playing on the virtual clock into
// a window and into the sound mixer, and seeking by frames.
#include "MovieClips.h"
#include "TempDir.h"
#include "TestWindow.h"

#include "platform/platform.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Message number passed to SetNotifyWindow in Prepare; Pump copies each message carrying it into
// m_notifies before dispatching it.
constexpr UINT kNotify = 0x4846;

// Widens each byte to one UTF-16 unit, so the result spells the same path only when the path is
// ASCII; Build hands it to the graph as both the file name and the source filter's name.
std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// Holds one COM reference and releases it in the destructor. Assigning p adds no reference, so
// whatever is stored must already be owned by the holder, as the results of Find, Enum and
// creation calls are.
template <typename T>
struct Ptr
{
    T* p = nullptr;
    ~Ptr()
    {
        if (p)
            p->Release();
    }
    T* operator->() const { return p; }
    // The untyped out-parameter form that CoCreateInstance and QueryInterface take, writing
    // straight into p.
    void** out() { return reinterpret_cast<void**>(&p); }
};

// Walks the pin's media types one at a time and stops at the first whose major type matches; every
// type Next returns is freed with CoTaskMemFree, the matching one too. False when enumeration
// cannot start or nothing matches.
bool Offers(IPin* pin, const GUID& major)
{
    Ptr<IEnumMediaTypes> types;
    if (FAILED(pin->EnumMediaTypes(&types.p)))
        return false;
    AM_MEDIA_TYPE* type = nullptr;
    bool found = false;
    while (!found && types->Next(1, &type, nullptr) == S_OK)
    {
        found = IsEqualGUID(type->majortype, major);
        CoTaskMemFree(type);
    }
    return found;
}

// The filter's first pin of the direction (offering the major type, for output pins), with a reference.
IPin* FindPin(IBaseFilter* filter, PIN_DIRECTION want, const GUID* major = nullptr)
{
    Ptr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins.p)))
        return nullptr;
    IPin* pin = nullptr;
    // Every pin Next hands out carries a reference: the match is returned with it, and each
    // rejected pin is released before the next one is fetched.
    while (pins->Next(1, &pin, nullptr) == S_OK)
    {
        PIN_DIRECTION direction;
        pin->QueryDirection(&direction);
        if (direction == want && (!major || Offers(pin, *major)))
            return pin;
        pin->Release();
    }
    return nullptr;
}

// Pairs the upstream filter's first output pin offering the major type with the downstream
// filter's first input pin. It returns VFW_E_NOT_FOUND when either pin is absent, which is how a
// file with no audio stream fails. Both pin references are dropped on return, after Connect has
// used them.
HRESULT ConnectFirst(IGraphBuilder* graph, IBaseFilter* up, IBaseFilter* down, const GUID& major)
{
    Ptr<IPin> out;
    Ptr<IPin> in;
    out.p = FindPin(up, PINDIR_OUTPUT, &major);
    in.p = FindPin(down, PINDIR_INPUT);
    if (!out.p || !in.p)
        return VFW_E_NOT_FOUND;
    return graph->Connect(out.p, in.p);
}

// Byte-filter callback: context is the key vector and offset the file position of bytes[0]. Only
// file positions below 1024 are XORed with the key byte at the same position; e.g. offset 1020,
// count 8 changes bytes[0..3] and leaves bytes[4..7]. The key must hold 1024 bytes.
void CALLBACK UnscrambleWith(LPVOID context, LONGLONG offset, BYTE* bytes, LONG count)
{
    const auto* key = static_cast<const std::vector<uint8_t>*>(context);
    for (LONG i = 0; i < count && offset + i < 1024; ++i)
        bytes[i] ^= (*key)[size_t(offset + i)];
}

// Owns the graph, the six filter references and every interface fetched by Get. TearDown releases
// them all and nulls each pointer, so a test may call TearDown and then Build again on the same
// fixture, and gtest's own later TearDown finds nothing left.
class MovieGraphTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(movieclips::HaveFfmpeg()) << "the ffmpeg program is missing; scripts/deps installs it";
        ASSERT_FALSE(m_dir.Path().empty());
    }

    // The name only labels the failure message; the path comes from movieclips::SharedClip for the
    // chosen streams and length. An empty path is a non-fatal failure and is still returned.
    std::string Clip(const std::string& name, bool video = true, bool audio = true, double seconds = 2.0)
    {
        std::string path = movieclips::SharedClip(video, audio, seconds);
        EXPECT_FALSE(path.empty()) << "ffmpeg could not make " << name;
        return path;
    }

    // The graph and its six filters for the file, connected as the player connects them; the first
    // failing step's result.
    HRESULT Build(const std::string& file, LPSOURCEBYTEFILTER byteFilter = nullptr, LPVOID context = nullptr)
    {
        HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                      m_graph.out());
        if (FAILED(hr))
            return hr;
        const std::u16string name = Wide(file);
        // The same text serves as the file to open and as the source filter's name in the graph.
        hr = m_graph->AddSourceFilter(reinterpret_cast<LPCWSTR>(name.c_str()),
                                      reinterpret_cast<LPCWSTR>(name.c_str()), &m_filters[0].p);
        if (FAILED(hr))
            return hr;
        // The byte filter goes on right after the source is added, before anything is connected;
        // the scrambled-file test shows it is refused once the source pin is connected.
        if (byteFilter)
        {
            Ptr<ISourceByteFilter> bytes;
            hr = m_filters[0]->QueryInterface(IID_ISourceByteFilter, bytes.out());
            if (FAILED(hr) || FAILED(hr = bytes->SetByteFilter(byteFilter, context)))
                return hr;
        }
        // Fills m_filters[1..5] in this order: splitter, video decoder, audio decoder, video
        // renderer, sound renderer. The steps table below indexes f[] by that order.
        const CLSID* classes[] = {&CLSID_MPEG1Splitter, &CLSID_CMpegVideoCodec, &CLSID_CMpegAudioCodec,
                                  &CLSID_VideoRenderer, &CLSID_DSoundRender};
        for (int i = 0; i < 5; ++i)
        {
            hr = CoCreateInstance(*classes[i], nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  m_filters[i + 1].out());
            if (FAILED(hr) || FAILED(hr = m_graph->AddFilter(m_filters[i + 1].p, nullptr)))
                return hr;
        }
        // Plain copies of the pointers so the steps table can be a const aggregate; no references
        // are added.
        IBaseFilter* f[6];
        for (int i = 0; i < 6; ++i)
            f[i] = m_filters[i].p;
        // Source to splitter on the stream type, then the video chain, then the audio chain. With
        // video first, a file without audio has its picture path fully connected when the fourth
        // step fails.
        const struct
        {
            IBaseFilter* up;
            IBaseFilter* down;
            const GUID* major;
        } steps[] = {{f[0], f[1], &MEDIATYPE_Stream},
                     {f[1], f[2], &MEDIATYPE_Video},
                     {f[2], f[4], &MEDIATYPE_Video},
                     {f[1], f[3], &MEDIATYPE_Audio},
                     {f[3], f[5], &MEDIATYPE_Audio}};
        for (const auto& step : steps)
            if (FAILED(hr = ConnectFirst(m_graph.p, step.up, step.down, *step.major)))
                return hr;
        return S_OK;
    }

    // Queries the graph and records the pointer in m_extra for TearDown, so callers must not
    // release it. A failed query is a non-fatal failure; its null still goes into m_extra and
    // TearDown skips it.
    template <typename T>
    T* Get(const IID& iid)
    {
        void* p = nullptr;
        EXPECT_EQ(m_graph->QueryInterface(iid, &p), S_OK);
        m_extra.push_back(static_cast<IUnknown*>(p));
        return static_cast<T*>(p);
    }

    void TearDown() override
    {
        for (IUnknown* p : m_extra)
            if (p)
                p->Release();
        m_extra.clear();
        for (auto& f : m_filters)
            if (f.p)
            {
                f.p->Release();
                f.p = nullptr;
            }
        if (m_graph.p)
        {
            m_graph.p->Release();
            m_graph.p = nullptr;
        }
    }

    TempDir m_dir{"orn-movie"};
    Ptr<IGraphBuilder> m_graph;
    Ptr<IBaseFilter> m_filters[6];
    std::vector<IUnknown*> m_extra;
};

TEST_F(MovieGraphTest, BuildsByHandAndCountsFrames)
{
    const std::string clip = Clip("clip.mpg");
    ASSERT_EQ(Build(clip), S_OK);
    auto* seeking = Get<IMediaSeeking>(IID_IMediaSeeking);
    // Frame counts are the unit used by the seeking test and by GetAvailable below.
    EXPECT_EQ(seeking->IsFormatSupported(&TIME_FORMAT_FRAME), S_OK);
    ASSERT_EQ(seeking->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
    LONGLONG earliest = -1;
    LONGLONG latest = -1;
    ASSERT_EQ(seeking->GetAvailable(&earliest, &latest), S_OK);
    EXPECT_EQ(earliest, 0);
    EXPECT_NEAR(double(latest), 50.0, 1.0); // two seconds at 25 frames a second

    // Filters are only added while stopped and to one graph; a connected pin takes no second connection.
    Ptr<IPin> splitterIn;
    splitterIn.p = FindPin(m_filters[1].p, PINDIR_INPUT);
    Ptr<IPin> sourceOut;
    sourceOut.p = FindPin(m_filters[0].p, PINDIR_OUTPUT);
    // The source pin already feeds the splitter, so a second Connect is refused, and adding a
    // filter that is already in the graph returns E_INVALIDARG.
    EXPECT_EQ(m_graph->Connect(sourceOut.p, splitterIn.p), VFW_E_ALREADY_CONNECTED);
    EXPECT_EQ(m_graph->AddFilter(m_filters[1].p, nullptr), E_INVALIDARG);
    Ptr<IPin> peer;
    ASSERT_EQ(sourceOut->ConnectedTo(&peer.p), S_OK);
    EXPECT_EQ(peer.p, splitterIn.p);

    IBaseFilter* other = nullptr;
    // GUID_NULL names no registered class: creation fails with REGDB_E_CLASSNOTREG and leaves the
    // out pointer null.
    EXPECT_EQ(CoCreateInstance(GUID_NULL, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&other)),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(other, nullptr);
}

TEST_F(MovieGraphTest, VideoOnlyFileOffersNoAudioPin)
{
    const std::string clip = Clip("silent.mpg", true, false);
    // The fourth step finds no audio output pin on the splitter, yet the splitter was created and
    // connected, so its video pin can still be looked up.
    EXPECT_EQ(Build(clip), VFW_E_NOT_FOUND);
    Ptr<IPin> video;
    video.p = FindPin(m_filters[1].p, PINDIR_OUTPUT, &MEDIATYPE_Video);
    EXPECT_NE(video.p, nullptr);
    Ptr<IPin> audio;
    audio.p = FindPin(m_filters[1].p, PINDIR_OUTPUT, &MEDIATYPE_Audio);
    EXPECT_EQ(audio.p, nullptr);
}

TEST_F(MovieGraphTest, ScrambledStartIsRefusedUnlessFilteredBack)
{
    const std::string clip = Clip("clip.mpg");
    std::vector<uint8_t> bytes = ReadAll(clip);
    const std::vector<uint8_t> plain = bytes;
    movieclips::Scramble(bytes);
    const std::string scrambled = m_dir.Write("scrambled.mpg", bytes);
    // The key the player would find: the bytes after the first kilobyte are unchanged.
    std::vector<uint8_t> key(1024);
    // XOR of scrambled and plain bytes, so XORing the scrambled file with it gives back the plain
    // start.
    for (size_t i = 0; i < 1024; ++i)
        key[i] = uint8_t(bytes[i] ^ plain[i]);

    // With no byte filter the splitter sees the scrambled start and rejects the format.
    EXPECT_EQ(Build(scrambled), VFW_E_INVALID_FILE_FORMAT);
    // Releases the first graph so Build can create a new one into the same members.
    TearDown();
    ASSERT_EQ(Build(scrambled, &UnscrambleWith, &key), S_OK);
    Ptr<ISourceByteFilter> late;
    ASSERT_EQ(m_filters[0]->QueryInterface(IID_ISourceByteFilter, late.out()), S_OK);
    // The source pin is connected by now, so changing the byte filter is refused.
    EXPECT_EQ(late->SetByteFilter(nullptr, nullptr), VFW_E_ALREADY_CONNECTED);
    // The filter acts only on the bytes read into the graph; the file on disk stays scrambled.
    EXPECT_EQ(ReadAll(scrambled), bytes);
}

TEST_F(MovieGraphTest, BadFilesFailClearly)
{
    std::vector<uint8_t> noise(5000);
    // Fixed seed, so the noise is the same every run; each byte is the top 8 bits of the 32-bit
    // state after one step.
    uint32_t seed = 12345;
    for (uint8_t& b : noise)
        b = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty.mpg", {}},
        {"short.mpg", {0, 0, 1}},
        {"pack-only.mpg", {0, 0, 1, 0xBA, 0x21, 0, 1}},
        {"noise.mpg", noise},
    };
    // Each case only has to fail somewhere in Build; TearDown between cases lets the next Build
    // start from empty members.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const HRESULT hr = Build(m_dir.Write(c.name, c.bytes));
        EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
        TearDown();
    }
    EXPECT_EQ(Build(m_dir.File("missing.mpg")), HRESULT(0x80070002));
}

// Plays on the virtual clock into a window of the test's thread, which draws the frames as it looks at
// its queue.
class MoviePlayTest : public MovieGraphTest
{
protected:
    void SetUp() override
    {
        MovieGraphTest::SetUp();
        // A failed base SetUp returns before a window is made or the clock is switched.
        if (HasFatalFailure())
            return;
        m_window = CreateTestWindow("MovieTestWindow", "movie", 200, 150);
        ASSERT_NE(m_window, nullptr);
        ShowWindow(m_window, SW_SHOWNORMAL);
        // From here, movie time moves only when AdvanceVirtualClock is called.
        PlatformTesting::UseVirtualClock(true);
    }

    // Releases the graph first, while the virtual clock is still on and the owner window still
    // exists, then switches the clock off, destroys the window and drains the messages that are
    // left.
    void TearDown() override
    {
        MovieGraphTest::TearDown();
        PlatformTesting::UseVirtualClock(false);
        if (m_window)
            DestroyWindow(m_window);
        Pump();
    }

    // Fetches four graph interfaces owned by m_extra, makes m_window the video window's owner at
    // 200 by 150, and has events posted to m_window as kNotify with lParam 7. Its ASSERTs only
    // leave Prepare, so callers check HasFatalFailure afterwards.
    void Prepare(const std::string& clip)
    {
        ASSERT_EQ(Build(clip), S_OK);
        m_control = Get<IMediaControl>(IID_IMediaControl);
        m_events = Get<IMediaEventEx>(IID_IMediaEventEx);
        m_video = Get<IVideoWindow>(IID_IVideoWindow);
        m_seeking = Get<IMediaSeeking>(IID_IMediaSeeking);
        ASSERT_EQ(m_video->put_Owner(reinterpret_cast<OAHWND>(m_window)), S_OK);
        ASSERT_EQ(m_video->SetWindowPosition(0, 0, 200, 150), S_OK);
        ASSERT_EQ(m_events->SetNotifyWindow(reinterpret_cast<OAHWND>(m_window), LONG(kNotify), 7), S_OK);
    }

    // Drains this thread's queue without waiting; dispatching lets the window run the handling
    // that draws movie frames.
    void Pump()
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            if (msg.message == kNotify)
                m_notifies.push_back(msg);
            DispatchMessageA(&msg);
        }
    }

    // Advances virtual time in steps, letting the movie's threads catch up, until EC_COMPLETE or the
    // limit; the virtual seconds it took, or a negative number.
    double RunUntilComplete(double limit, std::vector<short>* sound = nullptr)
    {
        // 0.02 virtual seconds per step, so a limit of 5.0 allows at most 250 steps.
        const double step = 0.02;
        for (double t = 0.0; t < limit; t += step)
        {
            Pump();
            // Real time for the movie's threads to act on the last step before the clock moves
            // again.
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            PlatformTesting::AdvanceVirtualClock(step);
            if (sound)
            {
                // size_t(0.02 * 44100) is 882, so each step pulls 882 frames of two shorts,
                // passing the frame count as half the vector size.
                std::vector<short> part(size_t(step * 44100) * 2);
                PlatformTesting::PullSoundOutput(part.data(), part.size() / 2);
                sound->insert(sound->end(), part.begin(), part.end());
            }
            LONG code = 0;
            LONG_PTR p1 = 0;
            LONG_PTR p2 = 0;
            // Takes every queued event with a zero timeout and frees its parameters. At
            // EC_COMPLETE one more Pump lets the final notify message reach m_notifies; any events
            // after it stay queued.
            while (m_events->GetEvent(&code, &p1, &p2, 0) == S_OK)
            {
                m_events->FreeEventParams(code, p1, p2);
                m_codes.push_back(code);
                if (code == EC_COMPLETE)
                {
                    Pump();
                    // Virtual time including this step, e.g. completion seen on the 100th step
                    // gives about 2.0.
                    return t + step;
                }
            }
        }
        return -1.0;
    }

    HWND m_window = nullptr;
    IMediaControl* m_control = nullptr;
    IMediaEventEx* m_events = nullptr;
    IVideoWindow* m_video = nullptr;
    IMediaSeeking* m_seeking = nullptr;
    std::vector<MSG> m_notifies;
    std::vector<LONG> m_codes;
};

TEST_F(MoviePlayTest, PlaysToTheEndIntoTheWindowAndTheMixer)
{
    Prepare(Clip("clip.mpg"));
    ASSERT_FALSE(HasFatalFailure());
    LONG code = -1;
    // Before Run there is nothing to wait for (VFW_E_WRONG_STATE); while running, a zero timeout
    // without completion gives E_ABORT.
    EXPECT_EQ(m_events->WaitForCompletion(0, &code), VFW_E_WRONG_STATE);
    ASSERT_EQ(m_control->Run(), S_OK);
    EXPECT_EQ(m_events->WaitForCompletion(0, &code), E_ABORT);

    std::vector<short> sound;
    const double took = RunUntilComplete(5.0, &sound);
    ASSERT_GT(took, 0.0) << "no EC_COMPLETE within 5 s of movie time";
    // The clip lasts 2 seconds, so completion cannot come much before 2.0 virtual seconds.
    EXPECT_GE(took, 1.9);
    EXPECT_LE(took, 3.0); // the movie's threads may lag the stepped clock on a busy machine
    // EC_COMPLETE was already taken from the queue by GetEvent, yet WaitForCompletion still
    // reports it.
    EXPECT_EQ(m_events->WaitForCompletion(0, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);

    // Each event told the window, never with wParam 1.
    ASSERT_FALSE(m_notifies.empty());
    for (const MSG& msg : m_notifies)
    {
        EXPECT_EQ(msg.wParam, 0u);
        EXPECT_EQ(msg.lParam, 7);
    }

    std::vector<DWORD> frame;
    UINT width = 0;
    UINT height = 0;
    ASSERT_TRUE(PlatformTesting::ReadMovieFrame(m_window, frame, &width, &height));
    EXPECT_EQ(width, 200u);
    EXPECT_EQ(height, 150u);
    EXPECT_TRUE(movieclips::ShowsColourBars(frame, width, height));

    // sound holds at least one step's samples, since a positive result means at least one step
    // ran.
    const short loudest = *std::max_element(sound.begin(), sound.end());
    EXPECT_GT(loudest, 3000) << "the movie's tone did not reach the mixer";
    ASSERT_EQ(m_control->Stop(), S_OK);
}

// Full screen shows the client area, the back buffer, scaled into the display with its aspect kept; the movie
// goes into the same rectangle, also after a switch to the window and back while it plays.
TEST_F(MoviePlayTest, FullScreenShowsTheMovieWhereTheBackBufferIs)
{
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DDISPLAYMODE desktop{};
    ASSERT_EQ(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &desktop), D3D_OK);
    auto parameters = [&](bool windowed) {
        D3DPRESENT_PARAMETERS pp{};
        pp.Windowed = windowed ? TRUE : FALSE;
        // Twice as wide as high in full screen: bars above and below on a 4:3 or 5:4 display.
        pp.BackBufferWidth = 200;
        pp.BackBufferHeight = windowed ? 150 : 100;
        pp.BackBufferFormat = windowed ? D3DFMT_UNKNOWN : D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = m_window;
        return pp;
    };
    // The device starts full screen with a 200 by 100 back buffer, and the client area follows the
    // back buffer.
    D3DPRESENT_PARAMETERS pp = parameters(false);
    IDirect3DDevice8* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_window, 0x44, &pp, &device), D3D_OK);
    RECT client{};
    ASSERT_TRUE(GetClientRect(m_window, &client));
    EXPECT_EQ(client.right, 200);
    EXPECT_EQ(client.bottom, 100);

    Prepare(Clip("clip.mpg"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(m_video->SetWindowPosition(0, 0, client.right, client.bottom), S_OK);
    ASSERT_EQ(m_control->Run(), S_OK);
    RunUntilComplete(0.6);
    // The largest scale that fits the back buffer on the display, centred. E.g. on 1024 by 768:
    // min(5.12, 7.68) = 5.12, width 1024, height 512, presented rect (0, 128, 1024, 640).
    const double scale = std::min(desktop.Width / 200.0, desktop.Height / 100.0);
    const LONG height = LONG(100 * scale + 0.5);
    const LONG width = LONG(200 * scale + 0.5);
    const RECT presented{(LONG(desktop.Width) - width) / 2, (LONG(desktop.Height) - height) / 2,
                         (LONG(desktop.Width) - width) / 2 + width,
                         (LONG(desktop.Height) - height) / 2 + height};
    // Compares the placement and the surface size the window reports; one pixel of slack covers
    // the rounding above.
    auto expectPlaced = [&](const RECT& expected, LONG surfaceWidth, LONG surfaceHeight) {
        RECT placed{};
        SIZE surface{};
        ASSERT_TRUE(PlatformTesting::GetMovieFramePlacement(m_window, &placed, &surface));
        EXPECT_EQ(surface.cx, surfaceWidth);
        EXPECT_EQ(surface.cy, surfaceHeight);
        EXPECT_NEAR(placed.left, expected.left, 1);
        EXPECT_NEAR(placed.top, expected.top, 1);
        EXPECT_NEAR(placed.right, expected.right, 1);
        EXPECT_NEAR(placed.bottom, expected.bottom, 1);
    };
    expectPlaced(presented, LONG(desktop.Width), LONG(desktop.Height));

    // In the window the client area is the window's own, and the movie keeps its rectangle in it.
    pp = parameters(true);
    ASSERT_EQ(device->Reset(&pp), D3D_OK);
    RunUntilComplete(0.4);
    // The surface is the windowed 200 by 150 back buffer, and the movie keeps the 200 by 100
    // rectangle set before Run.
    expectPlaced(RECT{0, 0, 200, 100}, 200, 150);

    pp = parameters(false);
    ASSERT_EQ(device->Reset(&pp), D3D_OK);
    // Back in full screen, plays to the end, then expects the presented rectangle again.
    EXPECT_GT(RunUntilComplete(5.0), 0.0);
    expectPlaced(presented, LONG(desktop.Width), LONG(desktop.Height));

    ASSERT_EQ(m_control->Stop(), S_OK);
    // Zero remaining references: nothing else still holds the device or the Direct3D object.
    EXPECT_EQ(device->Release(), 0u);
    EXPECT_EQ(d3d->Release(), 0u);
}

// The application's loop sleeps in a wait while its frame is paused: the wait itself draws the frames.
TEST_F(MoviePlayTest, DrawsWhileTheWindowThreadWaits)
{
    Prepare(Clip("clip.mpg", true, true, 1.0));
    ASSERT_FALSE(HasFatalFailure());
    std::vector<DWORD> frame;
    UINT width = 0;
    UINT height = 0;
    // Before Run, no frame has been drawn into the window.
    ASSERT_FALSE(PlatformTesting::ReadMovieFrame(m_window, frame, &width, &height));
    // A manual-reset event that is never set, so the wait runs its full 1500 ms.
    HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_EQ(m_control->Run(), S_OK);
    // 100 steps of 0.02 give 2 virtual seconds in about 300 ms of real time, all while the main
    // thread is blocked in the wait.
    std::thread clock([] {
        for (int i = 0; i < 100; ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            PlatformTesting::AdvanceVirtualClock(0.02);
        }
    });
    EXPECT_EQ(WaitForSingleObject(never, 1500), WAIT_TIMEOUT);
    clock.join();
    CloseHandle(never);
    ASSERT_TRUE(PlatformTesting::ReadMovieFrame(m_window, frame, &width, &height));
    EXPECT_TRUE(movieclips::ShowsColourBars(frame, width, height));
    // The movie's own threads see the last of virtual time in real time.
    LONG code = 0;
    // Up to 500 polls 10 ms apart before giving up.
    for (int i = 0; i < 500 && m_events->WaitForCompletion(0, &code) != S_OK; ++i)
    {
        Pump(); // draws what the decoder still had queued
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(code, EC_COMPLETE);
}

TEST_F(MoviePlayTest, SilentAtTheLowestVolume)
{
    Prepare(Clip("clip.mpg", true, true, 1.0));
    ASSERT_FALSE(HasFatalFailure());
    auto* audio = Get<IBasicAudio>(IID_IBasicAudio);
    // A positive volume is rejected; -10000 is accepted.
    EXPECT_EQ(audio->put_Volume(1), E_INVALIDARG);
    ASSERT_EQ(audio->put_Volume(-10000), S_OK);
    ASSERT_EQ(m_control->Run(), S_OK);
    std::vector<short> sound;
    ASSERT_GT(RunUntilComplete(3.0, &sound), 0.0);
    // The loudest sample pulled from the mixer must be exactly zero.
    EXPECT_EQ(*std::max_element(sound.begin(), sound.end()), 0);
}

TEST_F(MoviePlayTest, PlaysTheFramesBetweenTheSeekPositions)
{
    Prepare(Clip("clip.mpg"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(m_seeking->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
    // Frames 25 to 40 at 25 frames a second are 15 frames, 0.6 seconds, so completion should land
    // between 0.55 and 1.2.
    LONGLONG start = 25;
    LONGLONG stop = 40;
    ASSERT_EQ(m_seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                      AM_SEEKING_AbsolutePositioning),
              S_OK);
    ASSERT_EQ(m_control->Run(), S_OK);
    const double took = RunUntilComplete(3.0);
    EXPECT_GE(took, 0.55);
    EXPECT_LE(took, 1.2);
    LONGLONG at = 0;
    ASSERT_EQ(m_seeking->GetCurrentPosition(&at), S_OK);
    EXPECT_NEAR(double(at), 40.0, 1.0);

    // Stopped and rewound, it plays again from the start.
    ASSERT_EQ(m_control->Stop(), S_OK);
    // Start 0 with the same stop 40 is 1.6 seconds of movie, hence the 1.55 to 2.3 range.
    LONGLONG zero = 0;
    ASSERT_EQ(
        m_seeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning),
        S_OK);
    ASSERT_EQ(m_control->Run(), S_OK);
    const double again = RunUntilComplete(3.0);
    EXPECT_GE(again, 1.55);
    EXPECT_LE(again, 2.3);
}

} // namespace
