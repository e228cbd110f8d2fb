// Events behind CreateEventA, for the areas that signal them from their own threads (timer, sound mixer).
#pragma once

#include "kernel/waitable.h"

#include <memory>

namespace platform {

class SharedEventLink;

class Event : public WaitableObject
{
public:
    Event(bool manualReset, bool initialState);
    // A named event visible to other processes: its state lives behind the link.
    explicit Event(std::unique_ptr<SharedEventLink> link);
    ~Event() override;

    void Set();
    void Reset();
    bool IsSet() const;

    bool IsSignalledLocked() const override;
    void ConsumeLocked() override;

private:
    const bool m_manualReset;
    // Under the dispatcher lock. For a shared auto-reset event: a signal this process has taken from the
    // shared state for a wait that has not consumed it yet (a wait for all that is still short of others).
    mutable bool m_signalled;
    std::unique_ptr<SharedEventLink> m_shared;
};

// The event behind a live handle, or null.
std::shared_ptr<Event> LookupEvent(HANDLE handle);

} // namespace platform
