#include "kernel/event.h"

#include "kernel/named_event.h"
#include "platform/kernel.h"

#include <string>
#include <unordered_map>

namespace platform {

Event::Event(bool manualReset, bool initialState)
    : WaitableObject(ObjectKind::Event), m_manualReset(manualReset), m_signalled(initialState)
{}

Event::Event(std::unique_ptr<SharedEventLink> link)
    : WaitableObject(ObjectKind::Event), m_manualReset(link->ManualReset()), m_signalled(false),
      m_shared(std::move(link))
{
    // A Set in another process reaches this process's waits through the watcher.
    m_shared->Watch([this] {
        std::lock_guard<std::mutex> guard(DispatcherLock());
        NotifyWaitersLocked();
    });
}

Event::~Event()
{
    // The watcher stops before anything it touches goes.
    m_shared.reset();
}

void Event::Set()
{
    std::lock_guard<std::mutex> guard(DispatcherLock());
    if (!m_shared)
        m_signalled = true;
    else if (m_manualReset || !m_signalled) // a signal taken here already counts as the event's one signal
        m_shared->Set();
    NotifyWaitersLocked();
}

void Event::Reset()
{
    std::lock_guard<std::mutex> guard(DispatcherLock());
    m_signalled = false;
    if (m_shared)
        m_shared->Reset();
}

bool Event::IsSet() const
{
    std::lock_guard<std::mutex> guard(DispatcherLock());
    if (!m_shared)
        return m_signalled;
    return (!m_manualReset && m_signalled) || m_shared->IsSignalled();
}

bool Event::IsSignalledLocked() const
{
    if (!m_shared)
        return m_signalled;
    if (m_manualReset)
        return m_shared->IsSignalled();
    // Waiters in several processes compete for one signal: whoever takes it from the shared state has it.
    if (!m_signalled && m_shared->TryTake())
        m_signalled = true;
    return m_signalled;
}

void Event::ConsumeLocked()
{
    if (!m_manualReset)
        m_signalled = false;
}

std::shared_ptr<Event> LookupEvent(HANDLE handle)
{
    return LookupHandleAs<Event>(handle, ObjectKind::Event);
}

namespace {

// Named events: one Event per name in this process, behind every handle to it; the Event reaches the
// other processes through its shared link.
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

// The named event, created when no process has it; `existed` tells which. With create false an event
// nobody holds is not made, and the result is null with ERROR_FILE_NOT_FOUND.
std::shared_ptr<Event> OpenOrCreateNamed(const std::string& name, bool create, bool manualReset,
                                         bool initialState, bool* existed)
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
        std::erase_if(n.byName, [&](auto& entry) { return entry.second.expired() && entry.first != name; });
    SharedEventLink::Outcome outcome;
    std::unique_ptr<SharedEventLink> link =
        SharedEventLink::Open(name, create, manualReset, initialState, &outcome);
    std::shared_ptr<Event> event;
    if (link)
        event = std::make_shared<Event>(std::move(link));
    else if (outcome == SharedEventLink::Outcome::NotFound)
    {
        n.byName.erase(name);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    else if (create) // no system-wide object to be had (logged): the name still works within the process
        event = std::make_shared<Event>(manualReset, initialState);
    else
    {
        n.byName.erase(name);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    n.byName[name] = event;
    *existed = outcome == SharedEventLink::Outcome::Opened;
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
        event = OpenOrCreateNamed(lpName, true, bManualReset != FALSE, bInitialState != FALSE, &existed);
    else
        event = std::make_shared<Event>(bManualReset != FALSE, bInitialState != FALSE);
    HANDLE handle = RegisterHandle(event);
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

HANDLE WINAPI OpenEventA(DWORD, BOOL, LPCSTR lpName)
{
    if (!lpName || !*lpName)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool existed = false;
    std::shared_ptr<Event> event = OpenOrCreateNamed(lpName, false, false, false, &existed);
    if (!event)
        return nullptr;
    HANDLE handle = RegisterHandle(event);
    SetLastError(ERROR_SUCCESS);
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
