// What the graph's small COM objects share: answering for one interface, and enumerators over a list.
#pragma once

#include "platform/dshow.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace platform::dshow {

// QueryInterface of an object that offers one interface besides IUnknown.
template <class Interface>
HRESULT QuerySingle(Interface* self, const IID& iid, REFIID riid, void** ppvObject)
{
    if (!ppvObject)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid))
    {
        self->AddRef();
        *ppvObject = self;
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

// An enumerator over a list fixed when it is made. Hand gives the caller one item (an element it now owns);
// false when it cannot, and Next stops there.
template <class Interface, class Element, class Item>
class ListEnum : public Interface
{
public:
    ListEnum(const IID& iid, std::vector<Item> items) : m_iid(iid), m_items(std::move(items)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override
    {
        return QuerySingle<Interface>(this, m_iid, riid, ppvObject);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG count = --m_refs;
        if (count == 0)
            delete this;
        return count;
    }
    HRESULT STDMETHODCALLTYPE Next(ULONG count, Element** out, ULONG* fetched) override
    {
        if (!out || (count != 1 && !fetched))
            return E_POINTER;
        ULONG done = 0;
        while (done < count && m_next < m_items.size() && Hand(m_items[m_next], &out[done]))
        {
            ++done;
            ++m_next;
        }
        if (fetched)
            *fetched = done;
        return done == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override
    {
        m_next = std::min(m_items.size(), m_next + count);
        return m_next < m_items.size() ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override
    {
        m_next = 0;
        return S_OK;
    }

protected:
    virtual ~ListEnum() = default;
    virtual bool Hand(const Item& item, Element** out) = 0;
    const std::vector<Item>& Items() const { return m_items; }

private:
    const IID m_iid;
    std::atomic<ULONG> m_refs{1};
    std::vector<Item> m_items;
    size_t m_next = 0;
};

} // namespace platform::dshow
