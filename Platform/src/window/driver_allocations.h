// The window system's drivers (Mesa's among them) keep allocations until the process ends, some past their
// unloading, where no report can name them. In sanitizer builds the leak checker ignores what is allocated
// while one of these scopes is open around a call into the window system.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define ORN_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORN_LEAK_CHECKER 1
#endif
#endif

#ifdef ORN_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

namespace platform::window {

class DriverAllocations
{
public:
#ifdef ORN_LEAK_CHECKER
    DriverAllocations()
    {
        __lsan_disable();
    }
    ~DriverAllocations()
    {
        __lsan_enable();
    }
#else
    DriverAllocations() {}
#endif
    DriverAllocations(const DriverAllocations&) = delete;
    DriverAllocations& operator=(const DriverAllocations&) = delete;
};

} // namespace platform::window
