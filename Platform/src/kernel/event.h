// Events behind CreateEventA, for the areas that signal them from their own threads (timer, sound mixer).
#pragma once

#include "kernel/waitable.h"

#include <memory>

namespace platform
{

class Event : public WaitableObject
{
public:
    Event(bool manualReset, bool initialState)
        : WaitableObject(ObjectKind::Event), m_manualReset(manualReset), m_signalled(initialState)
    {
    }

    void Set();
    void Reset();
    bool IsSet() const;

    bool IsSignalledLocked() const override { return m_signalled; }
    void ConsumeLocked() override
    {
        if (!m_manualReset)
            m_signalled = false;
    }

private:
    const bool m_manualReset;
    bool m_signalled; // under the dispatcher lock
};

// The event behind a live handle, or null.
std::shared_ptr<Event> LookupEvent(HANDLE handle);

} // namespace platform
