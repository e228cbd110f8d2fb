/*
 * Plays a movie into a child video window of a parent window through a hand-built DirectShow
 * graph: file source, MPEG-1 splitter, video and audio decoders, video renderer and DirectSound
 * renderer. SetParentState must come before Load, which builds and wires the graph, seeks it to
 * its whole frame range and starts a worker thread that posts WM_MOVIE_END to the parent when
 * playback ends. A file may be read through a byte filter that XORs its first kScrambledBytes
 * bytes with a key taken from the file itself. Abort, Release and the destructor all go through
 * Release_impl, which stops the worker before releasing the interfaces it uses.
 */
#include "Orn2DGrp/CDShow.h"

#include "GInternal.h"
#include "OrnBase/CLog.h"
#include "OrnBase/CMem.h"

#include <cstring>
#include <vector>

namespace {

constexpr const char kLogNameTooLong[] = "CDShow::Load - file name longer than 260 bytes\r\n";
constexpr const char kLogNoKey[] = "CDShow::CamouflageFile - file too short to be scrambled\r\n";
// The key is searched in at most this much of the file's start.
constexpr DWORD kKeyWindow = 65536;

template <typename T>
void SafeRelease(T*& object)
{
    if (object)
    {
        object->Release();
        object = nullptr;
    }
}

// An AM_MEDIA_TYPE from IEnumMediaTypes::Next belongs to the caller: the format block, the held
// interface and the structure itself are freed here.
void FreeMediaType(AM_MEDIA_TYPE* type)
{
    if (!type)
        return;
    if (type->pbFormat)
        CoTaskMemFree(type->pbFormat);
    if (type->pUnk)
        type->pUnk->Release();
    CoTaskMemFree(type);
}

bool OffersMajorType(IPin* pin, const GUID& major)
{
    IEnumMediaTypes* types = nullptr;
    if (FAILED(pin->EnumMediaTypes(&types)))
        return false;
    bool found = false;
    AM_MEDIA_TYPE* type = nullptr;
    while (!found && types->Next(1, &type, nullptr) == S_OK)
    {
        found = IsEqualGUID(type->majortype, major);
        FreeMediaType(type);
    }
    types->Release();
    return found;
}

// The first output pin of `up` that offers the major type, to the first input pin of `down` the graph
// connects it to.
HRESULT ConnectFilters(IGraphBuilder* graph, IBaseFilter* up, IBaseFilter* down, const GUID& major)
{
    IEnumPins* pins = nullptr;
    HRESULT hr = up->EnumPins(&pins);
    if (FAILED(hr))
        return hr;
    IPin* out = nullptr;
    IPin* pin = nullptr;
    // The matching pin keeps the reference Next gave it; every other pin is released at once.
    while (!out && pins->Next(1, &pin, nullptr) == S_OK)
    {
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT &&
            OffersMajorType(pin, major))
            out = pin;
        else
            pin->Release();
    }
    pins->Release();
    if (!out)
        return VFW_E_NOT_FOUND;

    hr = down->EnumPins(&pins);
    if (FAILED(hr))
    {
        out->Release();
        return hr;
    }
    // Starts as not found so that a filter without input pins fails; a refused connection moves on
    // to the next input pin, and the last failure is what returns.
    hr = VFW_E_NOT_FOUND;
    while (pins->Next(1, &pin, nullptr) == S_OK)
    {
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_INPUT)
            hr = graph->Connect(out, pin);
        pin->Release();
        if (SUCCEEDED(hr))
            break;
    }
    pins->Release();
    out->Release();
    return hr;
}

struct FilterEntry
{
    const CLSID* clsid;
    const char16_t* name;
};

// BuildGraph reads the added filters by position, so this order fixes which pointer is the
// splitter, each decoder and each renderer; the names label them inside the graph.
constexpr FilterEntry kFilters[] = {
    {&CLSID_MPEG1Splitter, u"MPEG-I Stream Splitter"},    {&CLSID_CMpegVideoCodec, u"MPEG Video Decoder"},
    {&CLSID_CMpegAudioCodec, u"MPEG Audio Decoder"},      {&CLSID_VideoRenderer, u"Video Renderer"},
    {&CLSID_DSoundRender, u"Default DirectSound Device"},
};

// Adds the file source and the five filters, and connects them; the first failure takes every filter
// added back out of the graph (newest first).
HRESULT BuildGraph(IGraphBuilder* graph, LPCWSTR file, LPSOURCEBYTEFILTER byteFilter, LPVOID context)
{
    // The source, then the five filters above; count is how many of them still hold a reference
    // owed to the cleanup.
    IBaseFilter* added[6] = {};
    int count = 0;
    auto fail = [&](HRESULT hr) {
        while (count > 0)
        {
            IBaseFilter* filter = added[--count];
            graph->RemoveFilter(filter);
            filter->Release();
        }
        return hr;
    };

    HRESULT hr = graph->AddSourceFilter(file, file, &added[0]);
    if (FAILED(hr))
        return hr;
    count = 1;
    // When a byte filter is asked for, a source without ISourceByteFilter fails the whole build.
    if (byteFilter)
    {
        ISourceByteFilter* bytes = nullptr;
        hr = added[0]->QueryInterface(IID_ISourceByteFilter, reinterpret_cast<void**>(&bytes));
        if (FAILED(hr))
            return fail(hr);
        hr = bytes->SetByteFilter(byteFilter, context);
        bytes->Release();
        if (FAILED(hr))
            return fail(hr);
    }
    for (const FilterEntry& entry : kFilters)
    {
        IBaseFilter* filter = nullptr;
        hr = CoCreateInstance(*entry.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              reinterpret_cast<void**>(&filter));
        if (FAILED(hr))
            return fail(hr);
        hr = graph->AddFilter(filter, reinterpret_cast<LPCWSTR>(entry.name));
        if (FAILED(hr))
        {
            // Not in the graph, so it is released here and not counted for the cleanup.
            filter->Release();
            return fail(hr);
        }
        added[count++] = filter;
    }
    IBaseFilter* source = added[0];
    IBaseFilter* splitter = added[1];
    IBaseFilter* videoDecoder = added[2];
    IBaseFilter* audioDecoder = added[3];
    IBaseFilter* videoRenderer = added[4];
    IBaseFilter* soundRenderer = added[5];
    // Each upstream filter is connected before its outputs are used: source to splitter first,
    // then each stream's decoder and renderer.
    const struct
    {
        IBaseFilter* up;
        IBaseFilter* down;
        const GUID* major;
    } connections[] = {
        {source, splitter, &MEDIATYPE_Stream},           {splitter, videoDecoder, &MEDIATYPE_Video},
        {videoDecoder, videoRenderer, &MEDIATYPE_Video}, {splitter, audioDecoder, &MEDIATYPE_Audio},
        {audioDecoder, soundRenderer, &MEDIATYPE_Audio},
    };
    for (const auto& c : connections)
    {
        hr = ConnectFilters(graph, c.up, c.down, *c.major);
        if (FAILED(hr))
            return fail(hr);
    }
    // The graph holds the filters now.
    for (int i = 0; i < count; ++i)
        added[i]->Release();
    return hr;
}

// Whether the file name (not the folders before it) ends in the extension ".pak", in any case.
bool HasPakExtension(const char* path)
{
    const char* name = path;
    // By characters: a trail byte may look like a separator.
    for (const char* p = path; *p; p = CharNextExA(CP_ACP, p, 0))
    {
        if (*p == '\\' || *p == '/')
            name = p + 1;
    }
    // "d:\movies\intro.PAK" gives ".PAK" and matches; "a.pak\intro" leaves the name "intro" with
    // no dot and does not.
    const char* dot = std::strrchr(name, '.');
    return dot && lstrcmpiA(dot, ".pak") == 0;
}

} // namespace

// Every handle and interface starts null, so Release_impl from the destructor does nothing for a
// player never loaded.
CDShow::CDShow()
    : m_dwLastError(0), m_dwState(0), m_hWndParent(nullptr), m_hThread(nullptr), m_hStopEvent(nullptr),
      m_pGraph(nullptr), m_pMediaControl(nullptr), m_pVideoWindow(nullptr), m_pMediaEvent(nullptr),
      m_pMediaSeeking(nullptr), m_szFileName{}, m_llStart(0), m_llEarliest(0), m_llLatest(0), m_abKey{}
{}

CDShow::~CDShow()
{
    Release_impl(FALSE);
}

DWORD CDShow::SetParentState(HWND hWnd)
{
    ResetLastError();
    if (!hWnd)
    {
        SetLastError(kErrNullParent);
        return 0xFFFFFFFF;
    }
    m_hWndParent = hWnd;
    return 0;
}

BOOL CDShow::Load(const char* file)
{
    ResetLastError();
    // A second Load is refused without an error code; Abort or Release has to end the first movie.
    if (Is(STATE_LOADED))
        return FALSE;
    if (!m_hWndParent)
    {
        SetLastError(kErrNoParent);
        return FALSE;
    }
    if (!file || !*file)
    {
        SetLastError(kErrNoFileName);
        return FALSE;
    }
    // The length is bounded by kMaxFileName before the name is copied into m_szFileName below.
    if (std::strlen(file) > kMaxFileName)
    {
        Logging(kLogNameTooLong);
        SetLastError(kErrFileNameTooLong);
        return FALSE;
    }

    // Each failure below releases everything built so far, leaving the player unloaded apart from
    // the parent window and the copied name.
    auto giveUp = [this, file] {
        g2d::Log("CDShow::Load - %s cannot be played", file);
        Release_impl(FALSE);
        return FALSE;
    };
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&m_pGraph))))
    {
        m_pGraph = nullptr;
        return giveUp();
    }
    if (FAILED(m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_pMediaControl))) ||
        FAILED(m_pGraph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&m_pMediaSeeking))) ||
        FAILED(m_pGraph->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&m_pVideoWindow))))
        return giveUp();

    std::strcpy(m_szFileName, file);
    // A ".pak" name with a key found starts with the byte filter; any other file is first tried
    // plain.
    if (HasPakExtension(m_szFileName) && CamouflageFile(m_szFileName, 0))
        Set(STATE_UNSCRAMBLED);

    const int wideCount = MultiByteToWideChar(CP_ACP, 0, m_szFileName, -1, nullptr, 0);
    if (wideCount <= 0)
        return giveUp();
    std::vector<WCHAR> wide(static_cast<size_t>(wideCount));
    MultiByteToWideChar(CP_ACP, 0, m_szFileName, -1, wide.data(), wideCount);

    // this goes in as the callback's context, where Unscramble reads m_abKey.
    auto build = [&] {
        return BuildGraph(m_pGraph, wide.data(), Is(STATE_UNSCRAMBLED) ? &CDShow::Unscramble : nullptr, this);
    };
    if (FAILED(build()))
    {
        // Read the other way: a ".pak" file that was never scrambled, or a scrambled file without the name.
        if (Is(STATE_UNSCRAMBLED))
            Reset(STATE_UNSCRAMBLED);
        else if (CamouflageFile(m_szFileName, 0))
            Set(STATE_UNSCRAMBLED);
        else
            return giveUp();
        // The failed build already took its filters back out of the graph, so the retry starts
        // from the bare graph.
        if (FAILED(build()))
            return giveUp();
    }

    // The video window becomes a child of the parent and hands its mouse and keyboard messages on
    // to it.
    if (FAILED(m_pVideoWindow->put_Owner(reinterpret_cast<OAHWND>(m_hWndParent))) ||
        FAILED(m_pVideoWindow->put_WindowStyle(static_cast<LONG>(WS_CHILD))))
        return giveUp();
    m_pVideoWindow->put_MessageDrain(reinterpret_cast<OAHWND>(m_hWndParent));
    RECT client{};
    GetClientRect(m_hWndParent, &client);
    if (FAILED(m_pVideoWindow->SetWindowPosition(0, 0, RcWidth(client), RcHeight(client))))
        return giveUp();

    if (FAILED(m_pGraph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&m_pMediaEvent))))
    {
        m_pMediaEvent = nullptr;
        return giveUp();
    }
    // The graph itself posts WM_MOVIE_END to the parent as events are queued, with 1 as lParam;
    // the worker's end message has wParam 1 and lParam 0.
    m_pMediaEvent->SetNotifyWindow(reinterpret_cast<OAHWND>(m_hWndParent), WM_MOVIE_END, 1);

    // Positions are counted in frames, and a graph that cannot seek by frame is refused; the play
    // range is then set to every frame available.
    if (m_pMediaSeeking->IsFormatSupported(&TIME_FORMAT_FRAME) != S_OK ||
        FAILED(m_pMediaSeeking->SetTimeFormat(&TIME_FORMAT_FRAME)) ||
        FAILED(m_pMediaSeeking->GetAvailable(&m_llEarliest, &m_llLatest)))
        return giveUp();
    m_llStart = m_llEarliest;
    m_pMediaSeeking->SetPositions(&m_llEarliest, AM_SEEKING_AbsolutePositioning, &m_llLatest,
                                  AM_SEEKING_AbsolutePositioning);

    // Auto-reset: one SetEvent wakes the worker once.
    if (m_hStopEvent)
        CloseHandle(m_hStopEvent);
    m_hStopEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!m_hStopEvent)
        return giveUp();
    // Started last, because the worker uses m_pMediaEvent from its first line; _beginthreadex
    // gives 0 on failure.
    m_hThread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &CDShow::MovieWork, this, 0, nullptr));
    if (!m_hThread)
        return giveUp();
    Set(STATE_LOADED);
    return TRUE;
}

BOOL CDShow::Play(int, LONG volume)
{
    ResetLastError();
    if (!m_pGraph)
        return FALSE;
    // Only m_pGraph is checked, since a successful Load sets the control, window and seeking
    // interfaces with it. The first argument is unused; the volume goes to IBasicAudio, and a
    // graph without it plays at its own level.
    m_pVideoWindow->HideCursor(OATRUE);
    IBasicAudio* audio = nullptr;
    if (SUCCEEDED(m_pGraph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&audio))))
    {
        audio->put_Volume(volume);
        audio->Release();
    }
    return SUCCEEDED(m_pMediaControl->Run());
}

BOOL CDShow::Pause()
{
    ResetLastError();
    return m_pMediaControl && SUCCEEDED(m_pMediaControl->Pause());
}

BOOL CDShow::Stop()
{
    ResetLastError();
    if (!m_pGraph || FAILED(m_pMediaControl->Stop()))
        return FALSE;
    // Rewinds to the earliest frame so the next Play starts from the beginning.
    m_pMediaSeeking->SetPositions(&m_llEarliest, AM_SEEKING_AbsolutePositioning, &m_llLatest,
                                  AM_SEEKING_AbsolutePositioning);
    m_pVideoWindow->put_Visible(OATRUE);
    return TRUE;
}

BOOL CDShow::Abort()
{
    ResetLastError();
    if (!m_pGraph)
        return FALSE;
    // Unlike Release, this leaves the parent window as it is.
    EndMovie();
    return TRUE;
}

void CDShow::Release()
{
    Release_impl(TRUE);
}

void CDShow::StopWorker()
{
    if (!m_hThread)
        return;
    // The worker's wait then returns the stop event's index, which is not WAIT_OBJECT_0, and the
    // thread returns.
    SetEvent(m_hStopEvent);
    // The worker may be using the media event until it returns: wait for it whatever it takes.
    WaitForSingleObject(m_hThread, INFINITE);
    CloseHandle(m_hThread);
    m_hThread = nullptr;
    // Clears a signal the worker never consumed because it had already left on its own.
    ResetEvent(m_hStopEvent);
}

void CDShow::EndMovie()
{
    StopWorker();
    Release_impl(FALSE);
}

void CDShow::Release_impl(BOOL restoreWindow)
{
    // The worker reads m_pMediaEvent, so it is stopped before any interface goes.
    StopWorker();
    // Release re-shows the parent at its own place and size and makes it redraw its frame.
    if (restoreWindow && m_hWndParent)
    {
        RECT rc{};
        if (GetWindowRect(m_hWndParent, &rc))
            SetWindowPos(m_hWndParent, nullptr, rc.left, rc.top, RcWidth(rc), RcHeight(rc),
                         SWP_SHOWWINDOW | SWP_FRAMECHANGED);
    }
    if (m_pMediaControl)
        m_pMediaControl->Stop();
    if (m_pVideoWindow)
        m_pVideoWindow->put_Visible(OAFALSE);
    SafeRelease(m_pMediaControl);
    if (m_pGraph)
        m_pGraph->Abort();
    if (m_pMediaEvent)
    {
        // The graph is stopped by now: this returns at once.
        LONG code = 0;
        m_pMediaEvent->WaitForCompletion(0, &code);
    }
    SafeRelease(m_pMediaEvent);
    SafeRelease(m_pMediaSeeking);
    SafeRelease(m_pVideoWindow);
    if (m_pGraph)
    {
        IEnumFilters* filters = nullptr;
        if (SUCCEEDED(m_pGraph->EnumFilters(&filters)))
        {
            std::vector<IBaseFilter*> all;
            IBaseFilter* filter = nullptr;
            while (filters->Next(1, &filter, nullptr) == S_OK)
                all.push_back(filter);
            filters->Release();
            // Collected first: removing filters changes the graph the enumerator walks.
            for (IBaseFilter* f : all)
            {
                m_pGraph->RemoveFilter(f);
                f->Release();
            }
        }
    }
    SafeRelease(m_pGraph);
    if (m_hStopEvent)
    {
        CloseHandle(m_hStopEvent);
        m_hStopEvent = nullptr;
    }
    // Nothing was changed on disk: the unscrambling ends with the graph that read through it.
    Reset(STATE_UNSCRAMBLED | STATE_LOADED);
}

unsigned CDShow::MovieWork(void* param)
{
    auto* player = static_cast<CDShow*>(param);
    OAEVENT event = 0;
    // Without the graph's event handle, the end is posted at once.
    if (FAILED(player->m_pMediaEvent->GetEventHandle(&event)) || !event)
    {
        PostMessageA(player->m_hWndParent, WM_MOVIE_END, 1, 0);
        return 0;
    }
    const HANDLE handles[2] = {reinterpret_cast<HANDLE>(event), player->m_hStopEvent};
    for (;;)
    {
        // Any result but the graph's event, whether the stop event or a failed wait, ends the
        // thread without a message.
        if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0)
            return 0;
        bool end = false;
        LONG code = 0;
        LONG_PTR param1 = 0;
        LONG_PTR param2 = 0;
        // A zero timeout drains every queued event, freeing each one's parameters; any ending
        // event among them ends playback.
        while (SUCCEEDED(player->m_pMediaEvent->GetEvent(&code, &param1, &param2, 0)))
        {
            player->m_pMediaEvent->FreeEventParams(code, param1, param2);
            if (code == EC_COMPLETE || code == EC_USERABORT || code == EC_ERRORABORT ||
                code == EC_STREAM_ERROR_STOPPED || code == EC_WINDOW_DESTROYED)
                end = true;
        }
        if (end)
        {
            PostMessageA(player->m_hWndParent, WM_MOVIE_END, 1, 0);
            return 0;
        }
    }
}

BOOL CDShow::CamouflageFile(const char* path, int)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    // At most the first 64 KB: a file of 3000 bytes gives n = 3000, and one of 4 GB or more (high
    // non-zero) gives 65536.
    const DWORD n = high != 0 || low > kKeyWindow ? kKeyWindow : low;
    // The key lies after the scrambled kilobyte and is a kilobyte long: a shorter file cannot hold one.
    if (n < 2 * kScrambledBytes)
    {
        CloseHandle(file);
        Logging(kLogNoKey);
        return FALSE;
    }
    CMem buffer;
    auto* bytes = static_cast<BYTE*>(buffer.Alloc(n));
    DWORD got = 0;
    const BOOL read = bytes && ReadFile(file, bytes, n, &got, nullptr);
    CloseHandle(file);
    if (!read || got != n)
        return FALSE;
    // The first non-zero word from the end of the scrambled kilobyte on, or the last place a whole key fits.
    const DWORD limit = (n & ~3u) - static_cast<DWORD>(kScrambledBytes);
    // With 1024 scrambled bytes and n = 3000, limit = 3000 - 1024 = 1976, and the scan tries 1024,
    // 1028 and so on up to 1976, where bytes 1976 to 2999 still hold a whole key; the length check
    // above keeps limit at or past the start.
    DWORD key = static_cast<DWORD>(kScrambledBytes);
    while (key < limit && (bytes[key] | bytes[key + 1] | bytes[key + 2] | bytes[key + 3]) == 0)
        key += 4;
    std::memcpy(m_abKey, bytes + key, kScrambledBytes);
    return TRUE;
}

// offset is where this chunk lies in the file, and only bytes below kScrambledBytes are changed,
// each XORed with the key byte at the same offset. With 1024 scrambled bytes, a 100-byte chunk at
// offset 1000 has its first 24 bytes changed with key bytes 1000 to 1023, and any later chunk
// passes through unchanged.
void CALLBACK CDShow::Unscramble(LPVOID param, LONGLONG offset, BYTE* bytes, LONG count)
{
    const auto* player = static_cast<const CDShow*>(param);
    // XOR of 32-bit little-endian words is the XOR of their bytes.
    for (LONG i = 0; i < count && offset + i < static_cast<LONGLONG>(kScrambledBytes); ++i)
        bytes[i] ^= player->m_abKey[offset + i];
}
