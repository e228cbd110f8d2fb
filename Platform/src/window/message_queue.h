// The per-thread message queue behind the message calls, and the hooks the window code builds on: window
// handles mapped to their owner's queue, input pushed into a queue, and wake-ups for waits that watch a
// queue together with kernel objects.
#pragma once

#include "platform/messages.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

// Which messages a look at the queue takes. hwnd NULL matches every message, (HWND)-1 only thread
// messages; a range of 0, 0 matches every number. The quit flag matches every filter.
struct MessageFilter
{
    HWND hwnd = nullptr;
    UINT min = 0;
    UINT max = 0;

    bool Matches(const MSG& msg) const;
};

class MessageQueue;

// Window-system input for the thread that owns the windows; installed by the window code on that thread.
class QueueInputSource
{
public:
    virtual ~QueueInputSource() = default;
    // On the owning thread before every look at its queue: moves pending window-system events into the
    // queue with PushInput.
    virtual void Pump(MessageQueue& queue) = 0;
    // On the owning thread when a blocking call finds nothing: returns once a window-system event may be
    // pending or Interrupt was called, at once when either happened since the last Pump.
    virtual void Wait() = 0;
    // Any thread, after every addition to the queue: ends a Wait early.
    virtual void Interrupt() = 0;
};

class MessageQueue
{
public:
    // A posted-message limit per queue keeps a runaway poster from taking all memory; input is not counted.
    static constexpr size_t kMaxPosted = 10000;

    explicit MessageQueue(DWORD threadId) : m_threadId(threadId) {}
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    DWORD ThreadId() const { return m_threadId; }

    enum class PostResult
    {
        Ok,
        Closed, // the owning thread has ended
        Full,
    };

    // Any thread; the message is stamped with the clock and the cursor position.
    PostResult Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // Any thread: an input message with the caller's time and cursor position. Input is taken after
    // posted messages, in its own order.
    PostResult PushInput(const MSG& msg);
    void PostQuit(int exitCode);

    // Any thread: whether a message matching the filter is pending (posted, input or the quit flag).
    bool HasMessage(const MessageFilter& filter) const;
    // Counts additions; a waiter compares it before and after to learn whether something new arrived.
    uint64_t Generation() const;

    // Called on the adding thread, outside the queue's lock, after every addition and quit. Listeners must
    // not block; they typically signal an event that a kernel wait watches. A listener may still run once
    // after its removal returns, so what it uses must outlive that (a handle, or a shared_ptr it holds).
    int AddWakeListener(std::function<void()> listener);
    void RemoveWakeListener(int id);

    // Owning thread only.
    void SetInputSource(std::shared_ptr<QueueInputSource> source);
    bool Take(MSG* out, const MessageFilter& filter, bool remove); // false when nothing matches
    void Get(MSG* out, const MessageFilter& filter);               // blocks until a message matches
    void WaitForNew(); // blocks until an addition not yet looked at
    // Removes the first posted or input message matching the filter, never the quit flag; no pumping.
    bool TakeMatching(MSG* out, const MessageFilter& filter);

    // Drops the messages addressed to a window, as its destruction does.
    void RemoveWindowMessages(HWND hwnd);
    // The owning thread ended: later posts fail and the messages are dropped.
    void Close();
    bool IsClosed() const;

    DWORD LastMessageTime() const { return m_lastTime; }

private:
    PostResult Add(std::deque<MSG>& list, const MSG& msg, bool counted);
    void Pump();
    bool TakeLocked(MSG* out, const MessageFilter& filter, bool remove);

    using Listeners = std::vector<std::pair<int, std::function<void()>>>;

    const DWORD m_threadId;
    mutable std::mutex m_lock;
    std::condition_variable m_added;
    std::deque<MSG> m_posted;
    std::deque<MSG> m_input;
    bool m_quit = false;
    int m_quitCode = 0;
    DWORD m_quitTime = 0;
    POINT m_quitPt{};
    bool m_closed = false;
    bool m_waiting = false;
    bool m_fullLogged = false;
    uint64_t m_generation = 0;
    uint64_t m_seen = 0; // the generation at the owner's last look
    std::shared_ptr<const Listeners> m_listeners;
    int m_nextListener = 1;
    std::shared_ptr<QueueInputSource> m_source;
    DWORD m_lastTime = 0; // owner thread only
};

// The calling thread's queue, created on first use and closed when the thread ends.
std::shared_ptr<MessageQueue> CurrentThreadQueue();
// The queue of a thread that has one, else null.
std::shared_ptr<MessageQueue> FindThreadQueue(DWORD threadId);

// The window code maps each window to its owner thread's queue; PostMessageA finds it here.
void RegisterWindowQueue(HWND hwnd, std::shared_ptr<MessageQueue> queue);
// Forgets the window and drops the messages still queued for it.
void UnregisterWindowQueue(HWND hwnd);
std::shared_ptr<MessageQueue> FindWindowQueue(HWND hwnd);

// The cursor position stamped on posted messages; the input code keeps it current (screen coordinates).
void SetMessageCursorPos(POINT pt);
POINT MessageCursorPos();
// The timeGetTime clock stamped on messages.
DWORD MessageClockMs();

} // namespace platform
