/*
 * Keeps one message queue per thread, holding posted messages, input messages and a quit flag
 * under one lock, plus a process-wide registry that maps thread ids and window handles to queues.
 * Every addition bumps a generation counter. Then, outside the lock, it wakes a condition-variable
 * waiter, calls the wake listeners and interrupts the input source. The owning thread reads with
 * Take or Get, which pump input first, or waits with WaitForNew, which blocks until the generation
 * moves past the owner's last look. CurrentThreadQueue creates a thread's queue on first use, and
 * a thread-local holder unregisters and closes it when the thread ends.
 */
#include "window/message_queue.h"

#include "kernel/clock.h"
#include "kernel/log.h"
#include "kernel/thread.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>

namespace platform {
namespace {

// No queue lock is taken while the registry lock is held, so the two locks are never nested here.
struct Registry
{
    std::mutex lock;
    // An entry is set when a thread first asks for its queue and erased by that thread's holder as
    // the thread ends.
    std::unordered_map<DWORD, std::shared_ptr<MessageQueue>> threads;
    // Holds a reference to the owner's queue, so a poster that finds a window keeps the queue
    // alive after its thread ends and gets Closed from Post.
    std::unordered_map<HWND, std::shared_ptr<MessageQueue>> windows;
};

Registry& TheRegistry()
{
    // Never destroyed: threads may post while static destructors run at exit.
    static Registry* registry = new Registry;
    return *registry;
}

// Closes the thread's queue when the thread ends, so that a later thread given the same id starts afresh.
struct ThreadQueueHolder
{
    // Null until the thread first calls CurrentThreadQueue; the destructor then does nothing.
    std::shared_ptr<MessageQueue> queue;

    ~ThreadQueueHolder()
    {
        if (!queue)
            return;
        Registry& r = TheRegistry();
        {
            std::lock_guard<std::mutex> guard(r.lock);
            auto it = r.threads.find(queue->ThreadId());
            // Erasing only when the entry still points at this queue leaves alone an entry that
            // another thread with the same id put there.
            if (it != r.threads.end() && it->second == queue)
                r.threads.erase(it);
        }
        // Closing after the erase means posters that still hold the pointer, through a window's
        // registration for instance, get Closed, and the queued messages are dropped.
        queue->Close();
    }
};

// Cursor x is in the low 32 bits and y in the high 32, so one relaxed load always gives an x and a
// y from the same store.
std::atomic<uint64_t> g_cursor{0};

} // namespace

DWORD MessageClockMs()
{
    // Milliseconds since the process started, as timeGetTime counts; wraps like it after 49.7 days.
    return static_cast<DWORD>(static_cast<uint64_t>(clock::NowNs() / 1000000));
}

bool MessageFilter::Matches(const MSG& msg) const
{
    // (HWND)-1 asks for thread messages only, those posted with no window.
    if (hwnd == reinterpret_cast<HWND>(-1))
    {
        if (msg.hwnd != nullptr)
            return false;
    }
    else if (hwnd != nullptr && msg.hwnd != hwnd)
        return false;
    // A 0, 0 range means no number filter; otherwise both bounds are inclusive, so min = max =
    // 0x400 matches only 0x400.
    if (min == 0 && max == 0)
        return true;
    return msg.message >= min && msg.message <= max;
}

MessageQueue::PostResult MessageQueue::Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG msg{};
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = MessageClockMs();
    msg.pt = MessageCursorPos();
    // Only posted messages count against kMaxPosted.
    return Add(m_posted, msg, true);
}

MessageQueue::PostResult MessageQueue::PushInput(const MSG& msg)
{
    // Input keeps the time and point the caller stamped and is refused only when the queue is
    // closed, never for being full.
    return Add(m_input, msg, false);
}

MessageQueue::PostResult MessageQueue::Add(std::deque<MSG>& list, const MSG& msg, bool counted)
{
    bool waiting;
    std::shared_ptr<const Listeners> listeners;
    std::shared_ptr<QueueInputSource> source;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_closed)
            return PostResult::Closed;
        // Only the posted list is limited: with 10000 posts queued, the next one fails until the
        // owner takes one.
        if (counted && list.size() >= kMaxPosted)
        {
            // One error is logged per full spell; the next accepted post clears the flag so that a
            // later spell is logged again.
            if (!m_fullLogged)
            {
                LogError("message queue of thread %u is full; posts fail until it is read",
                         static_cast<unsigned>(m_threadId));
                m_fullLogged = true;
            }
            return PostResult::Full;
        }
        if (counted)
            m_fullLogged = false;
        list.push_back(msg);
        // The generation tells Get and WaitForNew that something arrived, even a message their
        // filter will not take.
        ++m_generation;
        // Whom to wake is copied under the lock and woken outside it; a listener list replaced
        // meanwhile stays alive through this copy.
        waiting = m_waiting;
        listeners = m_listeners;
        source = m_source;
    }
    if (waiting)
        m_added.notify_one();
    if (listeners)
        for (const auto& entry : *listeners)
            entry.second();
    // The owner cannot be inside Wait while it adds (its own pump pushes input this way).
    if (source && CurrentThreadId() != m_threadId)
        source->Interrupt();
    return PostResult::Ok;
}

void MessageQueue::PostQuit(int exitCode)
{
    bool waiting;
    std::shared_ptr<const Listeners> listeners;
    std::shared_ptr<QueueInputSource> source;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_closed)
            return;
        // Quit is a flag, not a queued message: a second PostQuit before it is read overwrites the
        // code, time and point, so only the last is returned.
        m_quit = true;
        m_quitCode = exitCode;
        m_quitTime = MessageClockMs();
        m_quitPt = MessageCursorPos();
        ++m_generation;
        waiting = m_waiting;
        listeners = m_listeners;
        source = m_source;
    }
    if (waiting)
        m_added.notify_one();
    if (listeners)
        for (const auto& entry : *listeners)
            entry.second();
    if (source && CurrentThreadId() != m_threadId)
        source->Interrupt();
}

bool MessageQueue::HasMessage(const MessageFilter& filter) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The quit flag matches every filter, so a pending quit makes this true whatever the filter.
    if (m_quit)
        return true;
    auto matches = [&](const MSG& m) { return filter.Matches(m); };
    return std::any_of(m_posted.begin(), m_posted.end(), matches) ||
           std::any_of(m_input.begin(), m_input.end(), matches);
}

uint64_t MessageQueue::Generation() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_generation;
}

int MessageQueue::AddWakeListener(std::function<void()> listener)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Copy on write: Add calls listeners from a snapshot outside the lock, so the vector in use is
    // never changed in place; ids start at 1 and only grow.
    auto next = m_listeners ? std::make_shared<Listeners>(*m_listeners) : std::make_shared<Listeners>();
    int id = m_nextListener++;
    next->emplace_back(id, std::move(listener));
    m_listeners = std::move(next);
    return id;
}

void MessageQueue::RemoveWakeListener(int id)
{
    std::shared_ptr<const Listeners> old; // released outside the lock: a listener's captures may be heavy
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_listeners)
        return;
    auto next = std::make_shared<Listeners>(*m_listeners);
    std::erase_if(*next, [id](const auto& entry) { return entry.first == id; });
    old = std::move(m_listeners);
    // An emptied list is stored as null, so Add skips the listener loop.
    if (!next->empty())
        m_listeners = std::move(next);
}

void MessageQueue::SetInputSource(std::shared_ptr<QueueInputSource> source)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_source = std::move(source);
}

void MessageQueue::Pump()
{
    std::shared_ptr<QueueInputSource> source;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The source is pumped without the lock held, because its Pump pushes input through
        // PushInput, which takes m_lock.
        source = m_source;
    }
    if (source)
        source->Pump(*this);
}

bool MessageQueue::TakeLocked(MSG* out, const MessageFilter& filter, bool remove)
{
    // Every look records the generation, so WaitForNew blocks only for additions made after this
    // point, including ones this filter would skip.
    m_seen = m_generation;
    // Posted messages come before input, and the quit flag only when neither has a match.
    for (std::deque<MSG>* list : {&m_posted, &m_input})
    {
        auto it = std::find_if(list->begin(), list->end(), [&](const MSG& m) { return filter.Matches(m); });
        if (it == list->end())
            continue;
        *out = *it;
        if (remove)
        {
            list->erase(it);
            // Only a removed message sets the time GetMessageTime reports; a peek leaves it alone.
            m_lastTime = out->time;
        }
        return true;
    }
    if (!m_quit)
        return false;
    *out = MSG{};
    out->message = WM_QUIT;
    // Going through intptr_t makes a negative code sign-extend, so -1 becomes an all-ones WPARAM.
    out->wParam = static_cast<WPARAM>(static_cast<intptr_t>(m_quitCode));
    out->time = m_quitTime;
    out->pt = m_quitPt;
    if (remove)
    {
        // The flag clears only when the quit is removed, so a peek leaves it pending.
        m_quit = false;
        m_lastTime = out->time;
    }
    return true;
}

bool MessageQueue::Take(MSG* out, const MessageFilter& filter, bool remove)
{
    Pump();
    std::lock_guard<std::mutex> guard(m_lock);
    return TakeLocked(out, filter, remove);
}

bool MessageQueue::TakeMatching(MSG* out, const MessageFilter& filter)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Unlike TakeLocked, this leaves m_seen, m_lastTime and the quit flag untouched, so taking
    // messages out here does not count as the owner's look.
    for (std::deque<MSG>* list : {&m_posted, &m_input})
    {
        auto it = std::find_if(list->begin(), list->end(), [&](const MSG& m) { return filter.Matches(m); });
        if (it == list->end())
            continue;
        *out = *it;
        list->erase(it);
        return true;
    }
    return false;
}

void MessageQueue::Get(MSG* out, const MessageFilter& filter)
{
    for (;;)
    {
        Pump();
        std::unique_lock<std::mutex> lock(m_lock);
        if (TakeLocked(out, filter, true))
            return;
        // With an input source the wait belongs to the source: Interrupt from Add or a
        // window-system event ends it, and the loop then pumps and looks again.
        if (m_source)
        {
            std::shared_ptr<QueueInputSource> source = m_source;
            lock.unlock();
            source->Wait();
            continue;
        }
        // Without a source, the thread sleeps on the condition variable until the generation
        // changes; m_waiting tells Add to notify.
        const uint64_t seen = m_generation;
        m_waiting = true;
        m_added.wait(lock, [&] { return m_generation != seen; });
        m_waiting = false;
    }
}

void MessageQueue::WaitForNew()
{
    for (;;)
    {
        Pump();
        std::unique_lock<std::mutex> lock(m_lock);
        // Something was added since TakeLocked last recorded m_seen, so there is nothing to wait
        // for.
        if (m_generation != m_seen)
            return;
        if (m_source)
        {
            std::shared_ptr<QueueInputSource> source = m_source;
            lock.unlock();
            source->Wait();
            continue;
        }
        // One change is enough to return, without pumping again; the caller looks at the queue
        // itself.
        m_waiting = true;
        m_added.wait(lock, [&] { return m_generation != m_seen; });
        m_waiting = false;
        return;
    }
}

void MessageQueue::RemoveWindowMessages(HWND hwnd)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Neither list gains anything, so the generation is left as it was.
    auto forWindow = [hwnd](const MSG& m) { return m.hwnd == hwnd; };
    std::erase_if(m_posted, forWindow);
    std::erase_if(m_input, forWindow);
}

void MessageQueue::Close()
{
    std::shared_ptr<QueueInputSource> source;
    std::shared_ptr<const Listeners> listeners;
    // The source and listeners moved out below are declared before the guard, so they are released
    // only after the lock is dropped.
    std::lock_guard<std::mutex> guard(m_lock);
    // From here on Add returns Closed and PostQuit does nothing; nothing reopens the queue.
    m_closed = true;
    m_posted.clear();
    m_input.clear();
    m_quit = false;
    source = std::move(m_source);
    listeners = std::move(m_listeners);
}

bool MessageQueue::IsClosed() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_closed;
}

std::shared_ptr<MessageQueue> CurrentThreadQueue()
{
    // Being thread-local, the holder is destroyed as the thread ends, which unregisters and closes
    // the queue.
    static thread_local ThreadQueueHolder holder;
    if (!holder.queue)
    {
        auto queue = std::make_shared<MessageQueue>(CurrentThreadId());
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> guard(r.lock);
        // Replaces any entry left under this id.
        r.threads[queue->ThreadId()] = queue;
        holder.queue = std::move(queue);
    }
    return holder.queue;
}

std::shared_ptr<MessageQueue> FindThreadQueue(DWORD threadId)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.threads.find(threadId);
    return it == r.threads.end() ? nullptr : it->second;
}

void RegisterWindowQueue(HWND hwnd, std::shared_ptr<MessageQueue> queue)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    // Registering the same handle again replaces the first queue.
    r.windows[hwnd] = std::move(queue);
}

void UnregisterWindowQueue(HWND hwnd)
{
    std::shared_ptr<MessageQueue> queue;
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> guard(r.lock);
        auto it = r.windows.find(hwnd);
        if (it == r.windows.end())
            return;
        queue = std::move(it->second);
        r.windows.erase(it);
    }
    // The messages are dropped after the registry lock is released, keeping the queue lock out of
    // the registry's critical section.
    queue->RemoveWindowMessages(hwnd);
}

std::shared_ptr<MessageQueue> FindWindowQueue(HWND hwnd)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.windows.find(hwnd);
    return it == r.windows.end() ? nullptr : it->second;
}

void SetMessageCursorPos(POINT pt)
{
    // For example, x = -5 and y = 7 store 0x00000007FFFFFFFB; MessageCursorPos casts each half
    // back through uint32_t to get -5 and 7.
    g_cursor.store(static_cast<uint64_t>(static_cast<uint32_t>(pt.x)) |
                       (static_cast<uint64_t>(static_cast<uint32_t>(pt.y)) << 32),
                   std::memory_order_relaxed);
}

POINT MessageCursorPos()
{
    uint64_t v = g_cursor.load(std::memory_order_relaxed);
    POINT pt;
    pt.x = static_cast<LONG>(static_cast<uint32_t>(v));
    pt.y = static_cast<LONG>(static_cast<uint32_t>(v >> 32));
    return pt;
}

} // namespace platform
