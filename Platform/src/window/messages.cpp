/*
 * Implements the Win32 posting and reading calls on the calling thread's MessageQueue. Posting
 * calls find the target queue by window or by thread id, and turn the queue's PostResult into a
 * BOOL and a last error. GetMessageA and PeekMessageA check the filter, run sends waiting from
 * other threads, and then take from the queue. A sent-message marker they meet is dispatched
 * there, not returned to the caller.
 */
#include "platform/messages.h"

#include "kernel/log.h"
#include "kernel/thread.h"
#include "kernel/wait_work.h"
#include "platform/kernel.h"
#include "window/message_queue.h"
#include "window/window_system.h"

namespace platform {
namespace {

// PM_NOYIELD is accepted and has no effect here; any other bit makes PeekMessageA fail.
constexpr UINT kKnownRemoveFlags = PM_REMOVE | PM_NOYIELD;

// Checks the filter arguments of GetMessageA / PeekMessageA for the calling thread's queue; 0 when usable.
DWORD CheckFilter(const std::shared_ptr<MessageQueue>& queue, const MessageFilter& filter)
{
    // A named window must belong to the caller's queue; an unknown handle finds null, which never
    // equals the queue.
    if (filter.hwnd != nullptr && filter.hwnd != reinterpret_cast<HWND>(-1) &&
        FindWindowQueue(filter.hwnd) != queue)
        return ERROR_INVALID_WINDOW_HANDLE;
    if (filter.min > filter.max)
    {
        // An inverted range has no use here; refusing it beats blocking on a filter nothing can match.
        LogError("message filter range 0x%X > 0x%X is not supported", filter.min, filter.max);
        return ERROR_INVALID_PARAMETER;
    }
    return ERROR_SUCCESS;
}

// closedError lets each caller choose the error reported for a queue whose thread has ended.
BOOL PostResultToBool(MessageQueue::PostResult result, DWORD closedError)
{
    switch (result)
    {
    case MessageQueue::PostResult::Ok:
        return TRUE;
    case MessageQueue::PostResult::Closed:
        SetLastError(closedError);
        return FALSE;
    case MessageQueue::PostResult::Full:
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return FALSE;
    }
    // Reached only for a value outside the enum.
    return FALSE;
}

} // namespace
} // namespace platform

using namespace platform;

BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    // A null window posts a thread message to the caller's own queue, creating that queue if
    // needed.
    if (hWnd == nullptr)
        return PostResultToBool(CurrentThreadQueue()->Post(nullptr, Msg, wParam, lParam),
                                ERROR_INVALID_THREAD_ID);
    std::shared_ptr<MessageQueue> queue = FindWindowQueue(hWnd);
    if (!queue)
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // A window whose thread has ended is gone as far as the poster can tell.
    return PostResultToBool(queue->Post(hWnd, Msg, wParam, lParam), ERROR_INVALID_WINDOW_HANDLE);
}

BOOL WINAPI PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<MessageQueue> queue = FindThreadQueue(idThread);
    // A thread has no registry entry until it first uses its queue; only the caller itself gets
    // one created here, and any other such thread fails with ERROR_INVALID_THREAD_ID.
    if (!queue && idThread == CurrentThreadId())
        queue = CurrentThreadQueue();
    if (!queue)
    {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return PostResultToBool(queue->Post(nullptr, Msg, wParam, lParam), ERROR_INVALID_THREAD_ID);
}

void WINAPI PostQuitMessage(int nExitCode)
{
    CurrentThreadQueue()->PostQuit(nExitCode);
}

BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax)
{
    if (lpMsg == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        // -1 is the error return, kept apart from 0 for WM_QUIT.
        return -1;
    }
    std::shared_ptr<MessageQueue> queue = CurrentThreadQueue();
    const MessageFilter filter{hWnd, wMsgFilterMin, wMsgFilterMax};
    if (DWORD error = CheckFilter(queue, filter))
    {
        SetLastError(error);
        return -1;
    }
    // Sends from other threads run while the thread waits for its message, as they arrive.
    for (;;)
    {
        window::DispatchSentMessages(*queue);
        if (queue->Take(lpMsg, filter, true))
        {
            // A marker carries a send from another thread, not a message for the caller, so it is
            // run and the loop looks again.
            if (lpMsg->message == window::kSentMessageMarker)
            {
                window::DispatchSentMarker(*lpMsg);
                continue;
            }
            window::OnMessageRetrieved(*lpMsg);
            return lpMsg->message == WM_QUIT ? 0 : 1;
        }
        // Returns once something is added after Take's look, which may still not match the filter;
        // the loop then looks again.
        queue->WaitForNew();
    }
}

BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg)
{
    if (lpMsg == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (wRemoveMsg & ~kKnownRemoveFlags)
    {
        LogError("PeekMessageA flags 0x%X are not supported", wRemoveMsg);
        SetLastError(ERROR_INVALID_FLAGS);
        return FALSE;
    }
    std::shared_ptr<MessageQueue> queue = CurrentThreadQueue();
    const MessageFilter filter{hWnd, wMsgFilterMin, wMsgFilterMax};
    if (DWORD error = CheckFilter(queue, filter))
    {
        SetLastError(error);
        return FALSE;
    }
    const bool remove = (wRemoveMsg & PM_REMOVE) != 0;
    RunDueThreadWaitWork();
    window::DispatchSentMessages(*queue);
    for (;;)
    {
        if (!queue->Take(lpMsg, filter, remove))
            return FALSE;
        if (lpMsg->message != window::kSentMessageMarker)
            break;
        // When removing, the taken marker is run. When peeking, the marker stays queued, so all
        // markers are taken out and run, whatever the in-flight count; otherwise the next Take
        // would find the same marker again.
        if (remove)
            window::DispatchSentMarker(*lpMsg);
        else
            window::DispatchSentMessages(*queue, true);
    }
    if (remove)
        window::OnMessageRetrieved(*lpMsg);
    return TRUE;
}

BOOL WINAPI WaitMessage(void)
{
    // Returns at once if anything arrived since the thread's last look, even before this call.
    CurrentThreadQueue()->WaitForNew();
    return TRUE;
}

LONG WINAPI GetMessageTime(void)
{
    // The time of the last message removed from the queue, 0 before any.
    return static_cast<LONG>(CurrentThreadQueue()->LastMessageTime());
}
