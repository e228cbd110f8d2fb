// Shared helpers of the kernel tests.
#pragma once

#include "platform/kernel.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

// Closes the handle at the end of the scope.
class ScopedHandle
{
public:
    explicit ScopedHandle(HANDLE handle = nullptr) : m_handle(handle) {}
    ~ScopedHandle()
    {
        if (m_handle)
            CloseHandle(m_handle);
    }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    HANDLE get() const { return m_handle; }
    HANDLE release()
    {
        HANDLE h = m_handle;
        m_handle = nullptr;
        return h;
    }

private:
    HANDLE m_handle;
};

// Polls, in real time with a generous bound, until the predicate holds.
template <typename Predicate>
bool Eventually(Predicate predicate)
{
    for (int i = 0; i < 10000; ++i)
    {
        if (predicate())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return predicate();
}

// Lets threads that should stay blocked show that they do not return early.
inline void Settle()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

// Runs a test on the virtual clock.
class VirtualClockTest : public testing::Test
{
protected:
    void SetUp() override { PlatformTesting::UseVirtualClock(true); }
    void TearDown() override { PlatformTesting::UseVirtualClock(false); }

    // Until `count` threads are blocked waiting for a deadline.
    static bool WaitForClockWaiters(size_t count)
    {
        return Eventually([&] { return PlatformTesting::ClockWaiterCount() >= count; });
    }
};
