// The fault whose filter is running, as the signal handler recorded it, for the stack walk.
#pragma once

#include "platform/crash.h"

#include <cstddef>
#include <cstdint>

namespace platform::crash {

constexpr size_t kMaxFrames = 1024;

struct Capture
{
    CONTEXT context;
    EXCEPTION_RECORD record;
    EXCEPTION_POINTERS pointers;
    // The call chain from the faulting frame outwards: each frame's program counter (for callers, the return
    // address) and canonical frame address.
    uintptr_t ip[kMaxFrames];
    uintptr_t cfa[kMaxFrames];
    size_t count;
};

// The capture while a filter runs; null otherwise.
const Capture* ActiveCapture();

inline uintptr_t ContextPc(const CONTEXT& context)
{
#if defined(__x86_64__)
    return uintptr_t(context.Rip);
#else
    return uintptr_t(context.Pc);
#endif
}

inline uintptr_t ContextSp(const CONTEXT& context)
{
#if defined(__x86_64__)
    return uintptr_t(context.Rsp);
#else
    return uintptr_t(context.Sp);
#endif
}

} // namespace platform::crash
