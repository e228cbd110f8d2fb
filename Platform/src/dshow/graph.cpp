// The filter graph: building by hand, the run state, seeking, events, the video window and the volume.
#include "dshow/objects.h"

#include "dshow/enumerator.h"

#include "kernel/log.h"
#include "platform/kernel.h"
#include "platform/text.h"
#include "platform/window.h"
#include "window/window_system.h"

#include <cmath>
#include <deque>

namespace platform::dshow {
namespace {

struct Event
{
    LONG code;
    LONG_PTR param1;
    LONG_PTR param2;
};

std::string ToCodePage(LPCWSTR wide)
{
    // The first call gets the size, including the terminating zero. The second fills the text, and
    // the resize drops that zero.
    const int bytes = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    // A conversion failure gives an empty name.
    if (bytes <= 0)
        return {};
    std::string text(size_t(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide, -1, text.data(), bytes, nullptr, nullptr);
    text.resize(size_t(bytes - 1));
    return text;
}

Pin* AsPin(IPin* pin)
{
    // Only pins of this module pass. A foreign IPin becomes null, and callers answer it with
    // E_POINTER.
    return dynamic_cast<Pin*>(pin);
}

Filter* AsFilter(IBaseFilter* filter)
{
    return dynamic_cast<Filter*>(filter);
}

} // namespace

class FilterGraph final : public IGraphBuilder,
                          public IMediaControl,
                          public IMediaSeeking,
                          public IMediaEventEx,
                          public IVideoWindow,
                          public IBasicAudio
{
public:
    FilterGraph()
    {
        // Both events are manual-reset and start unsignalled. GetEvent and the state changes reset
        // them explicitly.
        m_eventHandle = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        m_completion = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        // Shared with each playback session, which reads the owner, rectangle and visibility under
        // the same lock.
        m_window = std::make_shared<VideoWindowState>();
    }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override
    {
        if (!ppvObject)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IGraphBuilder))
            *ppvObject = static_cast<IGraphBuilder*>(this);
        else if (IsEqualIID(riid, IID_IMediaControl))
            *ppvObject = static_cast<IMediaControl*>(this);
        else if (IsEqualIID(riid, IID_IMediaSeeking))
            *ppvObject = static_cast<IMediaSeeking*>(this);
        else if (IsEqualIID(riid, IID_IMediaEventEx) || IsEqualIID(riid, IID_IMediaEvent))
            *ppvObject = static_cast<IMediaEventEx*>(this);
        else if (IsEqualIID(riid, IID_IVideoWindow))
            *ppvObject = static_cast<IVideoWindow*>(this);
        else if (IsEqualIID(riid, IID_IBasicAudio))
            *ppvObject = static_cast<IBasicAudio*>(this);
        else
        {
            *ppvObject = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG count = --m_refs;
        if (count == 0)
            delete this;
        return count;
    }

    // IGraphBuilder
    HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override
    {
        Filter* filter = AsFilter(pFilter);
        if (!filter)
            return E_POINTER;
        std::lock_guard<std::recursive_mutex> guard(GraphLock());
        if (m_state != State_Stopped)
            return VFW_E_NOT_STOPPED;
        // A filter belongs to at most one graph.
        if (filter->graph)
            return E_INVALIDARG;
        filter->graph = this;
        // A null name is stored as an empty one.
        filter->name = pName ? std::u16string(pName) : std::u16string();
        // The graph keeps its own reference to each filter in m_filters.
        filter->AddRef();
        m_filters.push_back(filter);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter* pFilter) override
    {
        Filter* filter = AsFilter(pFilter);
        if (!filter)
            return E_POINTER;
        std::lock_guard<std::recursive_mutex> guard(GraphLock());
        // Membership is checked before the state, so a filter from elsewhere gets VFW_E_NOT_FOUND
        // even while playing.
        if (filter->graph != this)
            return VFW_E_NOT_FOUND;
        if (m_state != State_Stopped)
            return VFW_E_NOT_STOPPED;
        // Unlinked first, so no pin in another filter keeps pointing at it after the graph's
        // reference is dropped.
        filter->DisconnectAll();
        filter->graph = nullptr;
        std::erase(m_filters, filter);
        filter->Release();
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters** ppEnum) override;

    HRESULT STDMETHODCALLTYPE Connect(IPin* ppinOut, IPin* ppinIn) override
    {
        Pin* out = AsPin(ppinOut);
        Pin* in = AsPin(ppinIn);
        if (!out || !in)
            return E_POINTER;
        std::lock_guard<std::recursive_mutex> guard(GraphLock());
        if (out->owner->graph != this || in->owner->graph != this)
            return VFW_E_NOT_IN_GRAPH;
        if (out->direction != PINDIR_OUTPUT || in->direction != PINDIR_INPUT)
            return VFW_E_INVALID_DIRECTION;
        // Each pin has at most one peer.
        if (out->peer || in->peer)
            return VFW_E_ALREADY_CONNECTED;
        if (m_state != State_Stopped)
            return VFW_E_NOT_STOPPED;
        // Accept may add the splitter's output pins and store the probed media. The peers are set
        // only if Accept succeeds.
        const HRESULT hr = Accept(out, in);
        if (FAILED(hr))
            return hr;
        out->peer = in;
        in->peer = out;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName,
                                              IBaseFilter** ppFilter) override
    {
        if (!lpcwstrFileName || !ppFilter)
            return E_POINTER;
        *ppFilter = nullptr;
        // SourceReader::Open takes a name in the ANSI code page.
        const std::string name = ToCodePage(lpcwstrFileName);
        HRESULT hr = S_OK;
        std::shared_ptr<SourceReader> reader = SourceReader::Open(name, &hr);
        if (!reader)
        {
            LogError("AddSourceFilter: \"%s\" cannot be opened (0x%08X)", name.c_str(), unsigned(hr));
            return hr;
        }
        Filter* source = Filter::Create(CLSID_AsyncReader);
        source->reader = std::move(reader);
        // The filter name defaults to the file name.
        hr = AddFilter(source, lpcwstrFilterName ? lpcwstrFilterName : lpcwstrFileName);
        if (FAILED(hr))
        {
            // On failure the filter is released here and the caller gets null. On success the
            // caller's reference is separate from the one AddFilter took for the graph.
            source->Release();
            return hr;
        }
        *ppFilter = source;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Abort() override { return S_OK; }

    // IMediaControl
    HRESULT STDMETHODCALLTYPE Run() override { return ChangeState(State_Running); }
    HRESULT STDMETHODCALLTYPE Pause() override { return ChangeState(State_Paused); }
    HRESULT STDMETHODCALLTYPE Stop() override { return ChangeState(State_Stopped); }
    // The timeout is not used: state changes finish before ChangeState returns.
    HRESULT STDMETHODCALLTYPE GetState(LONG, OAFilterState* pfs) override
    {
        if (!pfs)
            return E_POINTER;
        std::lock_guard<std::recursive_mutex> guard(GraphLock());
        *pfs = m_state;
        return S_OK;
    }

    // IMediaSeeking
    HRESULT STDMETHODCALLTYPE IsFormatSupported(const GUID* pFormat) override
    {
        if (!pFormat)
            return E_POINTER;
        if (IsEqualGUID(*pFormat, TIME_FORMAT_MEDIA_TIME))
            return S_OK;
        if (IsEqualGUID(*pFormat, TIME_FORMAT_FRAME))
        {
            std::lock_guard<std::recursive_mutex> guard(GraphLock());
            // Frames are offered only once a connected splitter has found a positive frame rate.
            return FrameRate() > 0.0 ? S_OK : S_FALSE;
        }
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE GetTimeFormat(GUID* pFormat) override
    {
        if (!pFormat)
            return E_POINTER;
        std::lock_guard<std::recursive_mutex> guard(GraphLock());
        *pFormat = m_timeFormat;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetTimeFormat(const GUID* pFormat) override
    {
        if (!pFormat)
            return E_POINTER;
        if (IsFormatSupported(pFormat) != S_OK)
            return E_INVALIDARG;
        std::lock_guard<std::recursive_mutex> guard(GraphLock());
        // The format can change only while stopped, so positions read during playback keep one
        // unit.
        if (m_state != State_Stopped)
            return VFW_E_WRONG_STATE;
        m_timeFormat = *pFormat;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LONGLONG* pCurrent) override
    {
        if (!pCurrent)
            return E_POINTER;
        std::lock_guard<std::recursive_mutex> guard(GraphLock());
        *pCurrent = ToUnits(m_playback ? m_playback->Position() : m_start);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                           DWORD dwStopFlags) override;
    HRESULT STDMETHODCALLTYPE GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override
    {
        std::lock_guard<std::recursive_mutex> guard(GraphLock());
        const MediaInfo* media = Media();
        if (!media)
            return VFW_E_NOT_CONNECTED;
        // The range is always 0 to the probed duration.
        if (pEarliest)
            *pEarliest = 0;
        if (pLatest)
            *pLatest = ToUnits(media->duration);
        return S_OK;
    }

    // IMediaEventEx
    HRESULT STDMETHODCALLTYPE GetEventHandle(OAEVENT* hEvent) override
    {
        if (!hEvent)
            return E_POINTER;
        *hEvent = reinterpret_cast<OAEVENT>(m_eventHandle);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2,
                                       LONG msTimeout) override
    {
        if (!lEventCode || !lParam1 || !lParam2)
            return E_POINTER;
        *lEventCode = 0;
        *lParam1 = *lParam2 = 0;
        for (;;)
        {
            // The handle stays signalled while events are queued. A timeout of -1 converts to
            // INFINITE.
            if (WaitForSingleObject(m_eventHandle, DWORD(msTimeout)) != WAIT_OBJECT_0)
                return E_ABORT;
            std::lock_guard<std::mutex> guard(m_eventLock);
            if (m_events.empty())
            {
                // Another thread took it first.
                ResetEvent(m_eventHandle);
                if (msTimeout == 0)
                    return E_ABORT;
                continue;
            }
            const Event event = m_events.front();
            m_events.pop_front();
            // The handle is reset only when the queue is emptied, so the next caller does not
            // block on events still waiting.
            if (m_events.empty())
                ResetEvent(m_eventHandle);
            *lEventCode = event.code;
            *lParam1 = event.param1;
            *lParam2 = event.param2;
            return S_OK;
        }
    }
    HRESULT STDMETHODCALLTYPE WaitForCompletion(LONG msTimeout, LONG* pEvCode) override
    {
        if (!pEvCode)
            return E_POINTER;
        *pEvCode = 0;
        {
            std::lock_guard<std::recursive_mutex> guard(GraphLock());
            // Only a running graph can complete.
            if (m_state != State_Running)
                return VFW_E_WRONG_STATE;
        }
        // Signalled by QueueEvent for the three completion codes. It is reset on stop, on start
        // and on a new position.
        if (WaitForSingleObject(m_completion, DWORD(msTimeout)) != WAIT_OBJECT_0)
            return E_ABORT;
        std::lock_guard<std::mutex> guard(m_eventLock);
        *pEvCode = m_completionCode;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) override
    {
        // Taken under the event lock, so QueueEvent sees the window, message and data as one set.
        // A null window stops the posting.
        std::lock_guard<std::mutex> guard(m_eventLock);
        m_notifyWindow = reinterpret_cast<HWND>(hwnd);
        m_notifyMessage = UINT(lMsg);
        m_notifyData = lInstanceData;
        return S_OK;
    }

    // IVideoWindow
    HRESULT STDMETHODCALLTYPE put_Owner(OAHWND Owner) override
    {
        std::lock_guard<std::mutex> guard(m_window->lock);
        m_window->owner = reinterpret_cast<HWND>(Owner);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_WindowStyle(LONG WindowStyle) override
    {
        // Stored only, without the window lock.
        m_windowStyle = WindowStyle;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_MessageDrain(OAHWND Drain) override
    {
        m_drain = reinterpret_cast<HWND>(Drain);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetWindowPosition(LONG Left, LONG Top, LONG Width, LONG Height) override
    {
        if (Width < 0 || Height < 0)
            return E_INVALIDARG;
        std::lock_guard<std::mutex> guard(m_window->lock);
        // Width and height become right and bottom. For example, 10, 20, 640, 480 gives {10, 20,
        // 650, 500}.
        m_window->rect = RECT{Left, Top, Left + Width, Top + Height};
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Visible(LONG Visible) override
    {
        std::lock_guard<std::mutex> guard(m_window->lock);
        m_window->visible = Visible != OAFALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Visible(LONG* pVisible) override
    {
        if (!pVisible)
            return E_POINTER;
        std::lock_guard<std::mutex> guard(m_window->lock);
        *pVisible = m_window->visible ? OATRUE : OAFALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE HideCursor(LONG hide) override
    {
        std::lock_guard<std::recursive_mutex> guard(GraphLock());
        const bool want = hide != OAFALSE;
        // ShowCursor keeps a display counter, so it is called only when the wanted state changes.
        // One hide is then balanced by exactly one show, here or in the destructor.
        if (want != m_cursorHidden)
        {
            ShowCursor(want ? FALSE : TRUE);
            m_cursorHidden = want;
        }
        return S_OK;
    }

    // IBasicAudio
    HRESULT STDMETHODCALLTYPE put_Volume(LONG lVolume) override
    {
        // Volume ranges from -10000 to 0 and balance from -10000 to 10000. Either is refused
        // without an audio renderer.
        if (lVolume < -10000 || lVolume > 0)
            return E_INVALIDARG;
        std::lock_guard<std::recursive_mutex> guard(GraphLock());
        if (!HasFilter(Kind::AudioRenderer))
            return E_NOTIMPL;
        // Stored values are passed to each new session by StartPlayback, and applied at once to a
        // running one.
        m_volume = lVolume;
        if (m_playback)
            m_playback->SetVolume(lVolume);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Volume(LONG* plVolume) override
    {
        if (!plVolume)
            return E_POINTER;
        std::lock_guard<std::recursive_mutex> guard(GraphLock());
        if (!HasFilter(Kind::AudioRenderer))
            return E_NOTIMPL;
        *plVolume = m_volume;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Balance(LONG lBalance) override
    {
        if (lBalance < -10000 || lBalance > 10000)
            return E_INVALIDARG;
        std::lock_guard<std::recursive_mutex> guard(GraphLock());
        if (!HasFilter(Kind::AudioRenderer))
            return E_NOTIMPL;
        m_balance = lBalance;
        if (m_playback)
            m_playback->SetBalance(lBalance);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Balance(LONG* plBalance) override
    {
        if (!plBalance)
            return E_POINTER;
        std::lock_guard<std::recursive_mutex> guard(GraphLock());
        if (!HasFilter(Kind::AudioRenderer))
            return E_NOTIMPL;
        *plBalance = m_balance;
        return S_OK;
    }

    // Any thread: queues the event and tells the notify window.
    void QueueEvent(LONG code, LONG_PTR param1, LONG_PTR param2)
    {
        std::lock_guard<std::mutex> guard(m_eventLock);
        m_events.push_back(Event{code, param1, param2});
        // Posted before the handle is signalled, so whoever takes the event finds its message queued.
        // wParam 0: only the graph's owner gives other values meanings of its own.
        if (m_notifyWindow)
            PostMessageA(m_notifyWindow, m_notifyMessage, 0, m_notifyData);
        // The last completion code wins, and the completion event stays set until a state change
        // or seek resets it.
        if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT)
        {
            m_completionCode = code;
            SetEvent(m_completion);
        }
        // Signalled last, after the event is in the queue and the message is posted.
        SetEvent(m_eventHandle);
    }

private:
    ~FilterGraph()
    {
        {
            std::lock_guard<std::recursive_mutex> guard(GraphLock());
            // The session goes first, since its event sink calls back into this object.
            m_playback.reset();
            m_state = State_Stopped;
            // Every link is undone before any filter is released, so no release frees a filter
            // whose pins are still pointed at by another filter's peer.
            for (Filter* filter : m_filters)
            {
                filter->DisconnectAll();
                filter->graph = nullptr;
            }
            for (Filter* filter : m_filters)
                filter->Release();
            m_filters.clear();
            if (m_cursorHidden)
                ShowCursor(TRUE);
        }
        // Run outside the graph lock, after the session that drew into the window is gone.
        ReleaseMovieSurface(m_window->owner);
        CloseHandle(m_eventHandle);
        CloseHandle(m_completion);
    }

    bool HasFilter(Kind kind) const
    {
        for (const Filter* filter : m_filters)
            if (filter->kind == kind)
                return true;
        return false;
    }

    // The splitter whose input is connected, and what it found.
    Filter* Splitter() const
    {
        for (Filter* filter : m_filters)
            if (filter->kind == Kind::Splitter && filter->Input()->peer)
                return filter;
        return nullptr;
    }
    const MediaInfo* Media() const
    {
        const Filter* splitter = Splitter();
        return splitter ? &splitter->media : nullptr;
    }
    double FrameRate() const
    {
        const MediaInfo* media = Media();
        return media ? media->fps : 0.0;
    }

    LONGLONG ToUnits(double seconds) const
    {
        // For example, 2.5 seconds at 25 frames per second gives 62.5, which llround makes 63. In
        // media time the same 2.5 seconds gives 25,000,000, since media time counts 10,000,000
        // units per second.
        if (IsEqualGUID(m_timeFormat, TIME_FORMAT_FRAME))
            return LONGLONG(std::llround(seconds * FrameRate()));
        return LONGLONG(std::llround(seconds * 1e7));
    }
    double FromUnits(LONGLONG units) const
    {
        if (IsEqualGUID(m_timeFormat, TIME_FORMAT_FRAME))
        {
            const double fps = FrameRate();
            // Frames with no known rate give 0 seconds.
            return fps > 0.0 ? double(units) / fps : 0.0;
        }
        return double(units) / 1e7;
    }

    HRESULT Accept(Pin* out, Pin* in);
    HRESULT ChangeState(FILTER_STATE target);
    HRESULT StartPlayback();

    std::atomic<ULONG> m_refs{1};
    std::vector<Filter*> m_filters; // counted
    FILTER_STATE m_state = State_Stopped;
    std::unique_ptr<Playback> m_playback;
    GUID m_timeFormat = TIME_FORMAT_MEDIA_TIME;
    double m_start = 0.0; // seconds
    double m_stop = -1.0; // seconds; negative: the end
    LONG m_volume = 0;
    LONG m_balance = 0;
    bool m_cursorHidden = false;
    LONG m_windowStyle = 0;
    HWND m_drain = nullptr;
    std::shared_ptr<VideoWindowState> m_window;

    std::mutex m_eventLock;
    std::deque<Event> m_events;
    HANDLE m_eventHandle = nullptr;
    HANDLE m_completion = nullptr;
    LONG m_completionCode = 0;
    HWND m_notifyWindow = nullptr;
    UINT m_notifyMessage = 0;
    LONG_PTR m_notifyData = 0;
};

namespace {

class FilterEnum final : public ListEnum<IEnumFilters, IBaseFilter, Filter*>
{
public:
    FilterEnum(FilterGraph* graph, std::vector<Filter*> filters)
        : ListEnum(IID_IEnumFilters, std::move(filters)), m_graph(graph)
    {
        m_graph->AddRef();
        // A snapshot with its own references, so filters removed from the graph during enumeration
        // stay alive until the enumerator goes.
        for (Filter* filter : Items())
            filter->AddRef();
    }

private:
    ~FilterEnum() override
    {
        for (Filter* filter : Items())
            filter->Release();
        static_cast<IGraphBuilder*>(m_graph)->Release();
    }
    bool Hand(Filter* const& filter, IBaseFilter** out) override
    {
        *out = filter;
        filter->AddRef();
        return true;
    }

    FilterGraph* m_graph;
};

} // namespace

HRESULT FilterGraph::EnumFilters(IEnumFilters** ppEnum)
{
    if (!ppEnum)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(GraphLock());
    *ppEnum = new FilterEnum(this, m_filters);
    return S_OK;
}

HRESULT FilterGraph::Accept(Pin* out, Pin* in)
{
    Filter* up = out->owner;
    Filter* down = in->owner;
    // The rules go by the downstream filter and only allow source to splitter, splitter to
    // decoder, and decoder to renderer.
    switch (down->kind)
    {
    case Kind::Splitter:
    {
        if (up->kind != Kind::Source || !up->reader)
            break;
        MediaInfo media;
        // A failed probe returns its error before any output pin is added.
        const HRESULT hr = ProbeMedia(up->reader, &media);
        if (FAILED(hr))
            return hr;
        down->media = media;
        for (const StreamInfo& s : media.streams)
        {
            const GUID& major = s.video ? MEDIATYPE_Video : MEDIATYPE_Audio;
            // Non-MPEG-1 streams still get a pin, with subtype GUID_NULL, which no decoder input
            // matches.
            const GUID& sub = !s.mpeg1  ? GUID_NULL
                              : s.video ? MEDIASUBTYPE_MPEG1Payload
                                        : MEDIASUBTYPE_MPEG1AudioPayload;
            down->pins.push_back(std::make_unique<Pin>(down, PINDIR_OUTPUT, major, sub, s.index));
        }
        return S_OK;
    }
    case Kind::VideoDecoder:
    case Kind::AudioDecoder:
    {
        const bool video = down->kind == Kind::VideoDecoder;
        // The pin's major type must match the decoder: video for the video decoder, audio for the
        // audio one.
        if (up->kind != Kind::Splitter || !IsEqualGUID(out->major, video ? MEDIATYPE_Video : MEDIATYPE_Audio))
            break;
        for (const StreamInfo& s : up->media.streams)
        {
            if (s.index != out->stream)
                continue;
            if (!s.decodable)
            {
                LogError("Connect: stream %d of the movie cannot be decoded", s.index);
                return VFW_E_TYPE_NOT_ACCEPTED;
            }
            // The decoder's input and output carry the splitter pin's stream index.
            in->stream = out->stream;
            down->Output()->stream = out->stream;
            return S_OK;
        }
        break;
    }
    case Kind::VideoRenderer:
    case Kind::AudioRenderer:
    {
        const Kind decoder = down->kind == Kind::VideoRenderer ? Kind::VideoDecoder : Kind::AudioDecoder;
        if (up->kind != decoder)
            break;
        // The decoder's input must already be linked, so a chain is built from the source
        // downward.
        if (!up->Input()->peer)
            return VFW_E_NOT_CONNECTED;
        return S_OK;
    }
    case Kind::Source:
        // Nothing connects into a source.
        break;
    }
    return VFW_E_CANNOT_CONNECT;
}

HRESULT FilterGraph::StartPlayback()
{
    Filter* splitter = Splitter();
    PlaybackConfig config;
    if (splitter)
    {
        // The reader of the source feeding the splitter. Byte filters set earlier apply to it.
        config.reader = splitter->Input()->peer->owner->reader;
        for (const auto& pin : splitter->pins)
        {
            if (pin->direction != PINDIR_OUTPUT || !pin->peer)
                continue;
            // The decoder's output peer is the renderer input. A stream whose chain stops at a
            // decoder is skipped.
            const Pin* rendered = pin->peer->owner->Output()->peer;
            if (!rendered)
                continue;
            const bool video = rendered->owner->kind == Kind::VideoRenderer;
            int& slot = video ? config.videoStream : config.audioStream;
            // A slot that is still negative takes the stream, so later streams of the same kind
            // are ignored.
            if (slot < 0)
                slot = pin->stream;
        }
    }
    // With no renderer reached, no session is made and m_playback stays null.
    if (config.videoStream < 0 && config.audioStream < 0)
    {
        // Nothing to render: done at once.
        QueueEvent(EC_COMPLETE, S_OK, 0);
        return S_OK;
    }
    config.start = m_start;
    config.stop = m_stop;
    config.window = m_window;
    config.volume = m_volume;
    config.balance = m_balance;
    // Captures this, which is why the destructor resets the session first.
    config.sink = [this](LONG code, LONG_PTR param) { QueueEvent(code, param, 0); };
    HRESULT hr = S_OK;
    m_playback = Playback::Create(config, &hr);
    return hr;
}

HRESULT FilterGraph::ChangeState(FILTER_STATE target)
{
    std::lock_guard<std::recursive_mutex> guard(GraphLock());
    if (target == m_state)
        return S_OK;
    if (target == State_Stopped)
    {
        if (m_playback)
        {
            // Stopping saves the position, so the next Run resumes from it.
            m_start = m_playback->Position();
            m_playback.reset();
        }
        m_state = State_Stopped;
        ResetEvent(m_completion);
        return S_OK;
    }
    if (m_state == State_Stopped)
    {
        ResetEvent(m_completion);
        // On failure the state stays stopped.
        const HRESULT hr = StartPlayback();
        if (FAILED(hr))
            return hr;
    }
    // From paused to running, or the reverse, only the running flag of the existing session
    // changes.
    if (m_playback)
        m_playback->SetRunning(target == State_Running);
    m_state = target;
    return S_OK;
}

HRESULT FilterGraph::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                  DWORD dwStopFlags)
{
    std::lock_guard<std::recursive_mutex> guard(GraphLock());
    const MediaInfo* media = Media();
    if (!media)
        return VFW_E_NOT_CONNECTED;
    // Defaults to the current position and stop, so AM_SEEKING_NoPositioning keeps them.
    double start = m_playback ? m_playback->Position() : m_start;
    double stop = m_stop < 0.0 ? media->duration : m_stop;
    auto apply = [&](LONGLONG* value, DWORD flags, double& seconds) -> bool {
        switch (flags & AM_SEEKING_PositioningBitsMask)
        {
        case AM_SEEKING_NoPositioning:
            return true;
        case AM_SEEKING_AbsolutePositioning:
            // A positioning flag with a null value is E_INVALIDARG, as is any other positioning
            // bit pattern.
            if (!value)
                return false;
            seconds = FromUnits(*value);
            return true;
        case AM_SEEKING_RelativePositioning:
            if (!value)
                return false;
            seconds += FromUnits(*value);
            return true;
        default:
            return false;
        }
    };
    if (!apply(pCurrent, dwCurrentFlags, start) || !apply(pStop, dwStopFlags, stop))
        return E_INVALIDARG;
    // Start is clamped to 0..duration, then stop to start..duration.
    start = std::clamp(start, 0.0, media->duration);
    stop = std::clamp(stop, start, media->duration);
    m_start = start;
    // A stop at the latest position, rounded to frames, is the end of the movie, its last sound included.
    const double rounding = media->fps > 0.0 ? 0.5 / media->fps : 0.0;
    m_stop = stop >= media->duration - rounding ? -1.0 : stop;
    if (!m_playback)
        return S_OK;
    // A session decodes from one position: a new position starts a new one in the same state.
    m_playback.reset();
    ResetEvent(m_completion);
    // Whether a session existed is judged before the reset. A failure leaves the graph stopped
    // with no session.
    const HRESULT hr = StartPlayback();
    if (FAILED(hr))
    {
        m_state = State_Stopped;
        return hr;
    }
    // Null when the new start found nothing to render.
    if (m_playback)
        m_playback->SetRunning(m_state == State_Running);
    return S_OK;
}

HRESULT CreateObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    IUnknown* object;
    if (IsEqualCLSID(clsid, CLSID_FilterGraph))
        object = static_cast<IGraphBuilder*>(new FilterGraph);
    else if (Filter* filter = Filter::Create(clsid); filter && !IsEqualCLSID(clsid, CLSID_AsyncReader))
        object = static_cast<IBaseFilter*>(filter);
    else
    {
        if (filter)
            filter->Release();
        return REGDB_E_CLASSNOTREG;
    }
    const HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
}

} // namespace platform::dshow
