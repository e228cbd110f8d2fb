// Filters, pins and their enumerators.
#include "dshow/objects.h"

#include "dshow/enumerator.h"

#include <algorithm>
#include <cstring>

namespace platform::dshow {

// One process-wide recursive mutex held around pin links, filter lists and graph state. A thread
// that already holds it can take it again.
std::recursive_mutex& GraphLock()
{
    static auto* lock = new std::recursive_mutex; // never destroyed: graphs may be released during exit
    return *lock;
}

namespace {

// The major and minor type that a media type enumerator hands out as one AM_MEDIA_TYPE.
struct TypePair
{
    GUID major;
    GUID sub;
};

class MediaTypeEnum final : public ListEnum<IEnumMediaTypes, AM_MEDIA_TYPE, TypePair>
{
public:
    explicit MediaTypeEnum(std::vector<TypePair> types) : ListEnum(IID_IEnumMediaTypes, std::move(types)) {}

private:
    bool Hand(const TypePair& pair, AM_MEDIA_TYPE** out) override
    {
        // Allocated with CoTaskMemAlloc, as COM callers of IEnumMediaTypes free it with the
        // matching task allocator. On allocation failure Hand returns false, and Next stops and
        // reports S_FALSE with fewer fetched.
        auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
        if (!type)
            return false;
        // Zeroing leaves the format block pointer, its size and pUnk empty, so freeing the type
        // releases nothing extra.
        std::memset(type, 0, sizeof *type);
        type->majortype = pair.major;
        type->subtype = pair.sub;
        type->bFixedSizeSamples = TRUE;
        type->lSampleSize = 1;
        *out = type;
        return true;
    }
};

class PinEnum final : public ListEnum<IEnumPins, IPin, Pin*>
{
public:
    PinEnum(Filter* filter, std::vector<Pin*> pins)
        : ListEnum(IID_IEnumPins, std::move(pins)), m_filter(filter)
    {
        // The enumerator holds its filter, which keeps every listed Pin pointer alive for as long
        // as the enumerator exists.
        m_filter->AddRef();
    }

private:
    ~PinEnum() override { m_filter->Release(); }
    bool Hand(Pin* const& pin, IPin** out) override
    {
        *out = pin;
        // Forwards to the owning filter's count.
        pin->AddRef();
        return true;
    }

    Filter* m_filter;
};

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Pin

HRESULT Pin::QueryInterface(REFIID riid, void** ppvObject)
{
    return QuerySingle<IPin>(this, IID_IPin, riid, ppvObject);
}

ULONG Pin::AddRef()
{
    // Pins have no count of their own. A reference to a pin is a reference to its filter, so the
    // pin lives exactly as long as the filter.
    return owner->AddRef();
}

ULONG Pin::Release()
{
    return owner->Release();
}

HRESULT Pin::ConnectedTo(IPin** pPin)
{
    if (!pPin)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(GraphLock());
    *pPin = peer;
    if (!peer)
        return VFW_E_NOT_CONNECTED;
    peer->AddRef();
    return S_OK;
}

HRESULT Pin::QueryDirection(PIN_DIRECTION* pPinDir)
{
    if (!pPinDir)
        return E_POINTER;
    *pPinDir = direction;
    return S_OK;
}

HRESULT Pin::EnumMediaTypes(IEnumMediaTypes** ppEnum)
{
    if (!ppEnum)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(GraphLock());
    if (owner->kind == Kind::Source && direction == PINDIR_OUTPUT && owner->reader)
    {
        // What the bytes are now, through the byte filter set so far.
        uint8_t head[4] = {};
        // All four bytes must be read. A short read, or any other bytes, leaves the subtype
        // GUID_NULL, and the sub member is overwritten on each call.
        const bool system = owner->reader->ReadAt(0, head, 4) == 4 && head[0] == 0 && head[1] == 0 &&
                            head[2] == 1 && head[3] == 0xBA;
        sub = system ? MEDIASUBTYPE_MPEG1System : GUID_NULL;
    }
    *ppEnum = new MediaTypeEnum({{major, sub}});
    return S_OK;
}

// ---------------------------------------------------------------------------------------------------------
// Filter

Filter* Filter::Create(REFCLSID clsid)
{
    Filter* filter;
    if (IsEqualCLSID(clsid, CLSID_AsyncReader))
    {
        filter = new Filter(Kind::Source, clsid);
        // The source has one output of type Stream. The stream index -1 means no stream of the
        // movie is assigned yet.
        filter->pins.push_back(std::make_unique<Pin>(filter, PINDIR_OUTPUT, MEDIATYPE_Stream, GUID_NULL, -1));
    }
    else if (IsEqualCLSID(clsid, CLSID_MPEG1Splitter))
    {
        filter = new Filter(Kind::Splitter, clsid);
        // The splitter starts with only its input. Accept adds one output per stream once a source
        // is connected.
        filter->pins.push_back(std::make_unique<Pin>(filter, PINDIR_INPUT, MEDIATYPE_Stream, GUID_NULL, -1));
    }
    else if (IsEqualCLSID(clsid, CLSID_CMpegVideoCodec))
    {
        filter = new Filter(Kind::VideoDecoder, clsid);
        filter->pins.push_back(
            std::make_unique<Pin>(filter, PINDIR_INPUT, MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload, -1));
        filter->pins.push_back(
            std::make_unique<Pin>(filter, PINDIR_OUTPUT, MEDIATYPE_Video, MEDIASUBTYPE_RGB32, -1));
    }
    else if (IsEqualCLSID(clsid, CLSID_CMpegAudioCodec))
    {
        filter = new Filter(Kind::AudioDecoder, clsid);
        filter->pins.push_back(
            std::make_unique<Pin>(filter, PINDIR_INPUT, MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload, -1));
        filter->pins.push_back(
            std::make_unique<Pin>(filter, PINDIR_OUTPUT, MEDIATYPE_Audio, MEDIASUBTYPE_PCM, -1));
    }
    else if (IsEqualCLSID(clsid, CLSID_VideoRenderer))
    {
        filter = new Filter(Kind::VideoRenderer, clsid);
        filter->pins.push_back(
            std::make_unique<Pin>(filter, PINDIR_INPUT, MEDIATYPE_Video, MEDIASUBTYPE_RGB32, -1));
    }
    else if (IsEqualCLSID(clsid, CLSID_DSoundRender))
    {
        filter = new Filter(Kind::AudioRenderer, clsid);
        filter->pins.push_back(
            std::make_unique<Pin>(filter, PINDIR_INPUT, MEDIATYPE_Audio, MEDIASUBTYPE_PCM, -1));
    }
    else
        return nullptr;
    return filter;
}

Filter::Filter(Kind kind, const CLSID& clsid) : kind(kind), clsid(clsid) {}

Filter::~Filter() = default;

HRESULT Filter::QueryInterface(REFIID riid, void** ppvObject)
{
    if (!ppvObject)
        return E_POINTER;
    // The source kind alone also answers for ISourceByteFilter.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IBaseFilter))
        *ppvObject = static_cast<IBaseFilter*>(this);
    else if (kind == Kind::Source && IsEqualIID(riid, IID_ISourceByteFilter))
        *ppvObject = static_cast<ISourceByteFilter*>(this);
    else
    {
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG Filter::AddRef()
{
    return ++m_refs;
}

ULONG Filter::Release()
{
    const ULONG count = --m_refs;
    if (count == 0)
        delete this;
    return count;
}

HRESULT Filter::GetClassID(CLSID* pClassID)
{
    if (!pClassID)
        return E_POINTER;
    *pClassID = clsid;
    return S_OK;
}

HRESULT Filter::EnumPins(IEnumPins** ppEnum)
{
    if (!ppEnum)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(GraphLock());
    std::vector<Pin*> list;
    for (const auto& pin : pins)
        list.push_back(pin.get());
    *ppEnum = new PinEnum(this, std::move(list));
    return S_OK;
}

HRESULT Filter::SetByteFilter(LPSOURCEBYTEFILTER filter, LPVOID context)
{
    std::lock_guard<std::recursive_mutex> guard(GraphLock());
    // Only a source opened on a file has a reader.
    if (!reader)
        return E_FAIL;
    // Refused once the output is linked, because the splitter probed the bytes at connect time and
    // a new byte filter would no longer match what it found.
    if (Output()->peer)
        return VFW_E_ALREADY_CONNECTED;
    reader->SetByteFilter(filter, context);
    return S_OK;
}

Pin* Filter::Input() const
{
    // Returns the first pin of the direction, or nullptr if there is none. A splitter may have
    // several outputs, and Output gives only the first.
    for (const auto& pin : pins)
        if (pin->direction == PINDIR_INPUT)
            return pin.get();
    return nullptr;
}

Pin* Filter::Output() const
{
    for (const auto& pin : pins)
        if (pin->direction == PINDIR_OUTPUT)
            return pin.get();
    return nullptr;
}

void Filter::DisconnectPin(Pin* pin)
{
    Pin* other = pin->peer;
    if (!other)
        return;
    // Both sides are cleared, so the link is undone whichever end is passed.
    pin->peer = nullptr;
    other->peer = nullptr;
    // The splitter's stream pins exist only while its input is connected.
    for (Pin* input : {pin, other})
    {
        Filter* f = input->owner;
        if (input->direction != PINDIR_INPUT || f->kind != Kind::Splitter)
            continue;
        // Outputs are moved out and their null slots erased before the recursive calls. This way
        // f->pins no longer holds them while each one is unlinked from its decoder.
        std::vector<std::unique_ptr<Pin>> outputs;
        for (auto& p : f->pins)
            if (p->direction == PINDIR_OUTPUT)
                outputs.push_back(std::move(p));
        std::erase(f->pins, nullptr);
        for (auto& p : outputs)
        {
            f->DisconnectPin(p.get());
            // Retired rather than destroyed, so Pin pointers already handed out by PinEnum or
            // ConnectedTo stay valid while the filter lives.
            f->m_retired.push_back(std::move(p));
        }
        // Clears what the probe found, so Media() no longer reports it.
        f->media = MediaInfo{};
    }
}

void Filter::DisconnectAll()
{
    // An index loop, because DisconnectPin can shrink pins. For example, a splitter with its input
    // at 0 and outputs at 1 and 2 loses both outputs when pin 0 is unlinked, the size becomes 1,
    // and the loop ends.
    for (size_t i = 0; i < pins.size(); ++i)
        DisconnectPin(pins[i].get());
}

} // namespace platform::dshow
