// Named events between processes: the update program's completion event reaches whoever waits for it.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <unistd.h>

namespace {

using namespace vqtest;

// A name no other test process uses.
std::string UniqueName(const char* what)
{
    return std::string("VQPak110Test-") + what + "-" + std::to_string(getpid());
}

int Child(const char* command, const std::string& name)
{
    return Run(EVENT_CHILD, {command, name});
}

TEST(NamedEvent, SetInAnotherProcessWakesAWaitHere)
{
    const std::string name = UniqueName("wake");
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, name.c_str());
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));

    // Already set by the time of the wait, and consumed by it (automatic reset).
    EXPECT_EQ(Child("open", name), 0);
    EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);

    // Set while this process sleeps in the wait.
    auto child = std::async(std::launch::async, [&] { return Child("late", name); });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(event, 10000), WAIT_OBJECT_0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(9));
    EXPECT_EQ(child.get(), 0);

    // A create in the other process finds the event this one holds.
    EXPECT_EQ(Child("create", name), 0);
    EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
    CloseHandle(event);

    // With the last handle closed the name is gone.
    EXPECT_EQ(Child("open", name), 2);
    EXPECT_EQ(Child("create", name), 1);
}

TEST(NamedEvent, CreatorsResetModeStands)
{
    const std::string name = UniqueName("manual");
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(Child("create", name), 0); // asks for automatic reset, opens the manual one
    EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    ResetEvent(event);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);

    HANDLE again = OpenEventA(SYNCHRONIZE, FALSE, name.c_str());
    ASSERT_NE(again, nullptr);
    SetEvent(again);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    CloseHandle(again);
    CloseHandle(event);

    SetLastError(0);
    EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

// A process that ends without closing leaves no event behind: the next create makes a fresh one.
TEST(NamedEvent, AbandonedNameIsCreatedAfresh)
{
    const std::string name = UniqueName("abandoned");
    EXPECT_EQ(Child("abandon", name), 0);
    EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, name.c_str());
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
}

} // namespace
