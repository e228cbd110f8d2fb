#include "kernel/event.h"

#include "platform/kernel.h"

#include <string>
#include <unordered_map>

namespace platform
{

void Event::Set()
{
    std::lock_guard<std::mutex> guard(DispatcherLock());
    m_signalled = true;
    NotifyWaitersLocked();
}

void Event::Reset()
{
    std::lock_guard<std::mutex> guard(DispatcherLock());
    m_signalled = false;
}

bool Event::IsSet() const
{
    std::lock_guard<std::mutex> guard(DispatcherLock());
    return m_signalled;
}

std::shared_ptr<Event> LookupEvent(HANDLE handle)
{
    return LookupHandleAs<Event>(handle, ObjectKind::Event);
}

namespace
{

// Named events, shared by name within this process. An event shared with other processes (the update
// program signalling the game) needs a system-wide object and is opened here too once it exists; until
// then a name reaches only this process.
struct NamedEvents
{
    std::mutex lock;
    std::unordered_map<std::string, std::weak_ptr<Event>> byName;
};

NamedEvents& Names()
{
    static NamedEvents* names = new NamedEvents;
    return *names;
}

// The named event, created when no live one has the name; `existed` tells which.
std::shared_ptr<Event> OpenOrCreateNamed(const std::string& name, bool manualReset, bool initialState,
                                         bool* existed)
{
    NamedEvents& n = Names();
    std::lock_guard<std::mutex> guard(n.lock);
    std::weak_ptr<Event>& slot = n.byName[name];
    if (std::shared_ptr<Event> event = slot.lock())
    {
        *existed = true;
        return event;
    }
    // Names of closed events are dropped now and then, so the table keeps only about as many as are live.
    if (n.byName.size() > 64)
        std::erase_if(n.byName, [](auto& entry) { return entry.second.expired(); });
    auto event = std::make_shared<Event>(manualReset, initialState);
    n.byName[name] = event;
    *existed = false;
    return event;
}

} // namespace
} // namespace platform

using namespace platform;

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName)
{
    std::shared_ptr<Event> event;
    bool existed = false;
    if (lpName && *lpName)
        event = OpenOrCreateNamed(lpName, bManualReset != FALSE, bInitialState != FALSE, &existed);
    else
        event = std::make_shared<Event>(bManualReset != FALSE, bInitialState != FALSE);
    HANDLE handle = RegisterHandle(event);
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL WINAPI SetEvent(HANDLE hEvent)
{
    std::shared_ptr<Event> event = LookupEvent(hEvent);
    if (!event)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    event->Set();
    return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE hEvent)
{
    std::shared_ptr<Event> event = LookupEvent(hEvent);
    if (!event)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    event->Reset();
    return TRUE;
}
