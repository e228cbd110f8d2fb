/*
 * Exercises the platform's thread message queue: posting from the same or other threads, taking
 * with GetMessageA and PeekMessageA under removal and range filters, quit ordering, blocking
 * waits, error codes, the queue limit and message times. Each test body runs on a new thread
 * through OnFreshThread, so it starts with an empty queue and no pending quit. MakeQueue must run
 * on the receiving thread before another thread posts to its id. Poster threads share flags and
 * counters with the reader only through atomics, and the time test switches a virtual clock on
 * around its body and off afterwards.
 */
#include "platform/platform.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

// Every test owns a fresh thread, so no queue state (pending messages, the quit flag) leaks between tests.
template <typename F>
void OnFreshThread(F&& body)
{
    // The join makes the test wait for the body; a failed ASSERT inside the body returns only from
    // the lambda, so code after OnFreshThread in the test still runs.
    std::thread thread(std::forward<F>(body));
    thread.join();
}

// Creates the calling thread's queue and returns its id for posters.
DWORD MakeQueue()
{
    MSG msg;
    // The peek's result is ignored; it runs only for its side effect, and PM_NOREMOVE leaves any
    // queued message in place. Without it a post to this id could fail as in the "thread without a
    // queue" case.
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    return GetCurrentThreadId();
}

// Low 32 bits are clear so an index can be ORed in: for i = 3 the posted wParam is
// 0xA5A5'0000'0000'0003, and lParam is kWideL - 3.
constexpr WPARAM kWideW = WPARAM{0xA5A5'0000'0000'0000}; // bits a 32-bit parameter would drop
constexpr LPARAM kWideL = LPARAM{-0x1234'5678'9ABC};

TEST(Messages, TwoPostersKeepOrderPerSenderLoseNothingAndKeepFullWidthParameters)
{
    // Fewer than the posted-message limit in total, so no post may fail even if the reader falls behind.
    static constexpr int kPerSender = 4000;
    OnFreshThread([] {
        const DWORD receiver = MakeQueue();
        // Atomic because both poster threads may increment it at once.
        std::atomic<int> failedPosts{0};
        auto poster = [&](UINT message) {
            for (int i = 0; i < kPerSender; ++i)
                if (!PostThreadMessageA(receiver, message, kWideW | WPARAM(i), kWideL - i))
                    ++failedPosts;
        };
        // Two distinct message numbers let the reader tell which sender each message came from.
        std::thread first(poster, WM_APP + 1);
        std::thread second(poster, WM_USER + 7);

        // next[0] counts WM_APP + 1 and next[1] counts WM_USER + 7. Senders may interleave, but
        // each message must carry its sender's next index, so a reordering within one sender
        // (index 2 before 1) fails at the wParam check.
        int next[2] = {0, 0};
        for (int received = 0; received < 2 * kPerSender; ++received)
        {
            MSG msg{};
            // Greater than zero rules out both a quit (0) and an error (-1); the read blocks while
            // the posters are behind.
            ASSERT_GT(GetMessageA(&msg, nullptr, 0, 0), 0);
            ASSERT_TRUE(msg.message == WM_APP + 1 || msg.message == WM_USER + 7) << msg.message;
            ASSERT_EQ(msg.hwnd, nullptr);
            int& expected = next[msg.message == WM_APP + 1 ? 0 : 1];
            ASSERT_EQ(msg.wParam, kWideW | WPARAM(expected));
            ASSERT_EQ(msg.lParam, kWideL - expected);
            ++expected;
        }
        // All 8000 messages were already taken, so the joins only reap finished threads.
        first.join();
        second.join();
        EXPECT_EQ(failedPosts.load(), 0);
        EXPECT_EQ(next[0], kPerSender);
        EXPECT_EQ(next[1], kPerSender);
        MSG extra;
        // A final non-blocking take shows no message beyond the 8000 was delivered.
        EXPECT_FALSE(PeekMessageA(&extra, nullptr, 0, 0, PM_REMOVE));
    });
}

TEST(Messages, PeekHonoursRemovalAndRangeFilters)
{
    OnFreshThread([] {
        // Both posting forms go to this thread's own queue, in the order 11, 22, 33.
        ASSERT_TRUE(PostMessageA(nullptr, WM_USER + 1, 11, 0));
        ASSERT_TRUE(PostMessageA(nullptr, WM_APP + 1, 22, 0));
        ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_USER + 2, 33, 0));

        struct Step
        {
            UINT min, max, remove;
            BOOL found;
            UINT message;
            WPARAM wParam;
        };
        // min and max of 0 mean no filter. The third step skips WM_USER + 1 and takes WM_APP + 1;
        // the fifth takes WM_USER + 2, leaving only WM_USER + 1 for the sixth, after which the
        // queue is empty.
        const Step steps[] = {
            {0, 0, PM_NOREMOVE, TRUE, WM_USER + 1, 11},              // looks without taking
            {0, 0, PM_NOREMOVE | PM_NOYIELD, TRUE, WM_USER + 1, 11}, // still first
            {WM_APP, 0xBFFF, PM_REMOVE, TRUE, WM_APP + 1, 22},       // skips ahead to the first match
            {WM_APP, 0xBFFF, PM_REMOVE, FALSE, 0, 0},                // nothing left in that range
            {WM_USER + 2, WM_USER + 2, PM_REMOVE, TRUE, WM_USER + 2, 33},
            {WM_USER, 0x7FFF, PM_REMOVE, TRUE, WM_USER + 1, 11},
            {0, 0, PM_REMOVE, FALSE, 0, 0},
        };
        for (const Step& step : steps)
        {
            // Labels any failure with the step's range in hex and its flags.
            SCOPED_TRACE(testing::Message()
                         << std::hex << step.min << "-" << step.max << " flags " << step.remove);
            MSG msg{};
            ASSERT_EQ(PeekMessageA(&msg, nullptr, step.min, step.max, step.remove), step.found);
            if (step.found)
            {
                EXPECT_EQ(msg.message, step.message);
                EXPECT_EQ(msg.wParam, step.wParam);
            }
        }
    });
}

TEST(Messages, ThreadMessageFilterTakesOnlyMessagesWithoutWindow)
{
    OnFreshThread([] {
        ASSERT_TRUE(PostMessageA(nullptr, WM_USER, 1, 2));
        MSG msg{};
        // A window filter of -1 takes only messages posted without a window, which PostMessageA
        // with a null window produces.
        ASSERT_TRUE(PeekMessageA(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.message, UINT(WM_USER));
        EXPECT_EQ(msg.lParam, 2);
    });
}

TEST(Messages, QuitComesAfterEveryPendingMessage)
{
    OnFreshThread([] {
        ASSERT_TRUE(PostMessageA(nullptr, WM_USER + 1, 0, 0));
        // The quit is only flagged: the message posted after it is still delivered before it.
        PostQuitMessage(7);
        ASSERT_TRUE(PostMessageA(nullptr, WM_USER + 2, 0, 0));

        MSG msg{};
        ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), 1);
        EXPECT_EQ(msg.message, UINT(WM_USER + 1));
        ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), 1);
        EXPECT_EQ(msg.message, UINT(WM_USER + 2));

        // Looking leaves the quit in place; taking it clears it.
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
        EXPECT_EQ(msg.message, UINT(WM_QUIT));
        // GetMessageA returns 0 for the quit and fills the record with its exit code and no
        // window.
        ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), 0);
        EXPECT_EQ(msg.message, UINT(WM_QUIT));
        EXPECT_EQ(msg.wParam, WPARAM(7));
        EXPECT_EQ(msg.hwnd, nullptr);
        EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    });
}

TEST(Messages, QuitPassesAnyRangeFilterButWaitsForMessagesInIt)
{
    OnFreshThread([] {
        ASSERT_TRUE(PostMessageA(nullptr, WM_USER, 0, 0));
        ASSERT_TRUE(PostMessageA(nullptr, WM_APP, 0, 0));
        // Exit code -1 is stored in wParam and read back through an int cast.
        PostQuitMessage(-1);

        MSG msg{};
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_APP, WM_APP, PM_REMOVE));
        EXPECT_EQ(msg.message, UINT(WM_APP));
        // Nothing else in the range: the quit, although a message outside the range is still pending.
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_APP, WM_APP, PM_REMOVE));
        EXPECT_EQ(msg.message, UINT(WM_QUIT));
        EXPECT_EQ(static_cast<int>(msg.wParam), -1);
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.message, UINT(WM_USER));
    });
}

TEST(Messages, PostedQuitMessageIsAnOrdinaryMessageInOrder)
{
    OnFreshThread([] {
        // Posting WM_QUIT directly queues it like any message, ahead of WM_USER, yet GetMessageA
        // still returns 0 when it takes it.
        ASSERT_TRUE(PostMessageA(nullptr, WM_QUIT, 5, 0));
        ASSERT_TRUE(PostMessageA(nullptr, WM_USER, 0, 0));
        MSG msg{};
        EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), 0);
        EXPECT_EQ(msg.wParam, WPARAM(5));
        EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), 1);
        EXPECT_EQ(msg.message, UINT(WM_USER));
    });
}

TEST(Messages, GetMessageBlocksUntilAnotherThreadPosts)
{
    OnFreshThread([] {
        const DWORD receiver = MakeQueue();
        std::atomic<bool> posted{false};
        std::thread poster([&] {
            // The delay lets the receiver block first; posted is set before the post, so it is
            // still false if GetMessageA returned early.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            posted = true;
            EXPECT_TRUE(PostThreadMessageA(receiver, WM_USER + 3, kWideW, kWideL));
        });
        MSG msg{};
        EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), 1);
        EXPECT_TRUE(posted.load());
        EXPECT_EQ(msg.message, UINT(WM_USER + 3));
        EXPECT_EQ(msg.wParam, kWideW);
        EXPECT_EQ(msg.lParam, kWideL);
        poster.join();
    });
}

TEST(Messages, GetMessageWithFilterKeepsBlockingThroughNonMatchingPosts)
{
    OnFreshThread([] {
        const DWORD receiver = MakeQueue();
        std::atomic<bool> matchPosted{false};
        std::thread poster([&] {
            // Three non-matching posts, 10 ms apart, each wake nothing the filter accepts; they
            // stay queued and are counted at the end.
            for (int i = 0; i < 3; ++i)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                EXPECT_TRUE(PostThreadMessageA(receiver, WM_USER + i, 0, 0));
            }
            matchPosted = true;
            EXPECT_TRUE(PostThreadMessageA(receiver, WM_APP, 0, 0));
        });
        MSG msg{};
        EXPECT_EQ(GetMessageA(&msg, nullptr, WM_APP, WM_APP), 1);
        EXPECT_TRUE(matchPosted.load());
        EXPECT_EQ(msg.message, UINT(WM_APP));
        poster.join();
        int left = 0;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            ++left;
        EXPECT_EQ(left, 3);
    });
}

TEST(Messages, WaitMessageWaitsForAMessageNotYetLookedAt)
{
    OnFreshThread([] {
        const DWORD receiver = MakeQueue();
        ASSERT_TRUE(PostMessageA(nullptr, WM_USER, 0, 0));
        // A message not yet looked at makes WaitMessage return at once.
        EXPECT_TRUE(WaitMessage()); // unseen: returns at once

        MSG msg{};
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)); // now seen, though still queued
        std::atomic<bool> posted{false};
        std::thread poster([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            posted = true;
            EXPECT_TRUE(PostThreadMessageA(receiver, WM_APP, 0, 0));
        });
        // The only queued message has been peeked at, so this waits for the poster's new message
        // about 30 ms later.
        EXPECT_TRUE(WaitMessage());
        EXPECT_TRUE(posted.load());
        poster.join();
    });
}

TEST(Messages, BadTargetsAndArgumentsFailWithTheirErrors)
{
    OnFreshThread([] {
        MSG msg{};
        // A handle value no window was created for.
        const HWND unknown = reinterpret_cast<HWND>(uintptr_t{0x7654'3210});
        struct Case
        {
            const char* what;
            // std::function lets capturing and non-capturing lambdas share one array.
            std::function<BOOL()> call;
            BOOL result;
            DWORD error;
        };
        const Case cases[] = {
            {"post to an unknown window", [&] { return PostMessageA(unknown, WM_USER, 0, 0); }, FALSE,
             ERROR_INVALID_WINDOW_HANDLE},
            {"post to a thread without a queue",
             [] { return PostThreadMessageA(0xFFFF'FFF0u, WM_USER, 0, 0); }, FALSE, ERROR_INVALID_THREAD_ID},
            {"get into no record", [] { return GetMessageA(nullptr, nullptr, 0, 0); }, -1,
             ERROR_INVALID_PARAMETER},
            {"get for an unknown window", [&] { return GetMessageA(&msg, unknown, 0, 0); }, -1,
             ERROR_INVALID_WINDOW_HANDLE},
            {"get with an inverted range", [&] { return GetMessageA(&msg, nullptr, WM_APP, WM_USER); }, -1,
             ERROR_INVALID_PARAMETER},
            {"peek into no record", [] { return PeekMessageA(nullptr, nullptr, 0, 0, PM_REMOVE); }, FALSE,
             ERROR_INVALID_PARAMETER},
            {"peek with an inverted range",
             [&] { return PeekMessageA(&msg, nullptr, WM_APP, WM_USER, PM_REMOVE); }, FALSE,
             ERROR_INVALID_PARAMETER},
            {"peek with unsupported flags",
             [&] { return PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE | 0x00800000); }, FALSE,
             ERROR_INVALID_FLAGS},
        };
        for (const Case& c : cases)
        {
            // Clearing first keeps a code left by the previous case from satisfying the check.
            SetLastError(0);
            EXPECT_EQ(c.call(), c.result) << c.what;
            EXPECT_EQ(GetLastError(), c.error) << c.what;
        }
    });
}

TEST(Messages, ThreadThatEndedTakesNoMorePosts)
{
    // Filled on the worker thread; after OnFreshThread joins, that thread and its queue are gone.
    DWORD ended = 0;
    OnFreshThread([&] {
        ended = MakeQueue();
        EXPECT_TRUE(PostThreadMessageA(ended, WM_USER, 0, 0));
    });
    SetLastError(0);
    EXPECT_FALSE(PostThreadMessageA(ended, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_THREAD_ID));
}

TEST(Messages, PostsBeyondTheQueueLimitFailUntilItIsRead)
{
    OnFreshThread([] {
        int accepted = 0;
        // Keeps posting until refused; wParam records each post's index.
        while (PostMessageA(nullptr, WM_USER, WPARAM(accepted), 0))
            ++accepted;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_QUOTA));
        // The limit is 10000, above the 8000 messages the two-poster test sends.
        EXPECT_EQ(accepted, 10000);
        MSG msg{};
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
        // The oldest message, index 0, comes out first, and taking it frees room for one more
        // post.
        EXPECT_EQ(msg.wParam, WPARAM(0));
        EXPECT_TRUE(PostMessageA(nullptr, WM_USER, 0, 0));
    });
}

TEST(Messages, MessageTimeFollowsTheClockAtPostTime)
{
    PlatformTesting::UseVirtualClock(true);
    OnFreshThread([] {
        ASSERT_TRUE(PostMessageA(nullptr, WM_USER, 0, 0));
        // Advancing 1.5 s makes the second message 1500 ms later than the first.
        PlatformTesting::AdvanceVirtualClock(1.5);
        ASSERT_TRUE(PostMessageA(nullptr, WM_USER + 1, 0, 0));
        PlatformTesting::AdvanceVirtualClock(2.0); // the time is that of the post, not of the take

        MSG first{}, second{};
        ASSERT_EQ(GetMessageA(&first, nullptr, 0, 0), 1);
        // Taking by GetMessageA makes this message's time the last message time.
        EXPECT_EQ(GetMessageTime(), LONG(first.time));
        // Looking does not change the last message time.
        ASSERT_TRUE(PeekMessageA(&second, nullptr, 0, 0, PM_NOREMOVE));
        EXPECT_EQ(GetMessageTime(), LONG(first.time));
        ASSERT_TRUE(PeekMessageA(&second, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(second.time - first.time, 1500u);
        EXPECT_EQ(GetMessageTime(), LONG(second.time));
        // The 2.0 s advance after the second post makes the clock 2000 ms ahead of its time.
        EXPECT_EQ(GetTickCount() - second.time, 2000u);
    });
    // Runs even if an assertion failed inside the body, since that failure left only the lambda.
    PlatformTesting::UseVirtualClock(false);
}

} // namespace
