// SendMessageA from a thread that does not own the window: the message travels through the owner's queue
// as a marker and runs the next time the owner looks at its queue; the sender waits for the result.
#include "window/window_system.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <unordered_map>

namespace platform::window {
namespace {

struct SentMessage
{
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    LRESULT result = 0;
};

struct SentTable
{
    std::mutex lock;
    uint64_t next = 1;
    std::unordered_map<uint64_t, std::shared_ptr<SentMessage>> pending;
};

SentTable& Sent()
{
    static SentTable* table = new SentTable;
    return *table;
}

// Sends in flight in the whole process: a queue is searched for markers only while there are any.
std::atomic<size_t> g_inFlight{0};

} // namespace

LRESULT SendFromOtherThread(const std::shared_ptr<Window>& window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto sent = std::make_shared<SentMessage>();
    sent->hwnd = window->hwnd;
    sent->msg = msg;
    sent->wParam = wParam;
    sent->lParam = lParam;
    uint64_t id;
    {
        SentTable& t = Sent();
        std::lock_guard<std::mutex> guard(t.lock);
        id = t.next++;
        t.pending.emplace(id, sent);
        g_inFlight.fetch_add(1);
    }
    auto forget = [id] {
        SentTable& t = Sent();
        std::lock_guard<std::mutex> guard(t.lock);
        t.pending.erase(id);
        g_inFlight.fetch_sub(1);
    };
    // A thread message: it must outlive the window so that the sender is always answered.
    if (window->queue->Post(nullptr, kSentMessageMarker, static_cast<WPARAM>(id), 0) !=
        MessageQueue::PostResult::Ok)
    {
        forget();
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    std::unique_lock<std::mutex> lock(sent->lock);
    // Real time: this only notices an owner that went away without looking at its queue again.
    while (!sent->done.wait_for(lock, std::chrono::milliseconds(50), [&] { return sent->finished; }))
        if (window->queue->IsClosed())
            break;
    const LRESULT result = sent->finished ? sent->result : 0;
    lock.unlock();
    forget();
    return result;
}

void DispatchSentMarker(const MSG& marker)
{
    std::shared_ptr<SentMessage> sent;
    {
        SentTable& t = Sent();
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.pending.find(static_cast<uint64_t>(marker.wParam));
        if (it == t.pending.end())
            return;
        sent = it->second;
    }
    const LRESULT result = CallProcedure(sent->hwnd, sent->msg, sent->wParam, sent->lParam);
    {
        std::lock_guard<std::mutex> guard(sent->lock);
        sent->result = result;
        sent->finished = true;
    }
    sent->done.notify_all();
}

void DispatchSentMessages(MessageQueue& queue, bool always)
{
    if (!always && g_inFlight.load() == 0)
        return;
    const MessageFilter markers{reinterpret_cast<HWND>(-1), kSentMessageMarker, kSentMessageMarker};
    MSG msg;
    while (queue.TakeMatching(&msg, markers))
        DispatchSentMarker(msg);
}

} // namespace platform::window
