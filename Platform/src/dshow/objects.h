// The filter graph's COM objects: filters, their pins, the enumerators and the graph itself.
//
// One lock guards the topology of every graph (filters, pins, connections, states). The playback threads
// never take it: they only raise events, which have a lock of their own.
#pragma once

#include "dshow/media.h"
#include "platform/dshow.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::dshow {

std::recursive_mutex& GraphLock();

// A new object of one of the classes of platform/dshow.h; REGDB_E_CLASSNOTREG for any other class.
HRESULT CreateObject(REFCLSID clsid, REFIID riid, void** ppv);

enum class Kind
{
    Source,
    Splitter,
    VideoDecoder,
    AudioDecoder,
    VideoRenderer,
    AudioRenderer,
};

class Filter;
class FilterGraph;

// A pin lives as long as its filter and counts its references there.
class Pin final : public IPin
{
public:
    Pin(Filter* owner, PIN_DIRECTION direction, const GUID& major, const GUID& sub, int stream)
        : owner(owner), direction(direction), major(major), sub(sub), stream(stream)
    {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pPin) override;
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* pPinDir) override;
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** ppEnum) override;

    Filter* const owner;
    const PIN_DIRECTION direction;
    const GUID major;
    GUID sub;
    int stream; // the splitter's stream this pin carries, -1 before it is known
    Pin* peer = nullptr;
};

class Filter final : public IBaseFilter, public ISourceByteFilter
{
public:
    // A filter of one of the five classes, or the file source; one reference. Null for other classes.
    static Filter* Create(REFCLSID clsid);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClassID) override;
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** ppEnum) override;
    HRESULT STDMETHODCALLTYPE SetByteFilter(LPSOURCEBYTEFILTER filter, LPVOID context) override;

    Pin* Input() const;
    Pin* Output() const; // the first output pin
    // Breaks every connection of the filter's pins (the splitter's stream pins go with its input's).
    void DisconnectAll();
    void DisconnectPin(Pin* pin);

    const Kind kind;
    const CLSID clsid;
    FilterGraph* graph = nullptr; // the graph that holds it (not counted)
    std::u16string name;
    std::vector<std::unique_ptr<Pin>> pins;
    std::shared_ptr<SourceReader> reader; // the file source's file
    MediaInfo media;                      // the splitter's streams once its input is connected

private:
    Filter(Kind kind, const CLSID& clsid);
    ~Filter();
    // Pins of streams that went away stay allocated: a caller may still hold them.
    std::vector<std::unique_ptr<Pin>> m_retired;
    std::atomic<ULONG> m_refs{1};
};

} // namespace platform::dshow
