// The one global operator new / delete of the process. Every library's allocations and deletes meet here,
// so a block is freed into the pool that made it whichever library deletes it.
#include "OrnBase/OrnPool.h"

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Sanitizer builds leave the global new and delete to the runtime, so only the query function is
// defined for them.
#define ORN_SANITIZER_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ORN_SANITIZER_BUILD 1
#endif
#endif

#ifdef ORN_SANITIZER_BUILD

bool OrnPoolReplacesNew() noexcept
{
    return false;
}

#else

bool OrnPoolReplacesNew() noexcept
{
    return true;
}

namespace {

// This is the standard operator new retry loop: each failure runs the installed new handler and
// tries again, and with no handler installed bad_alloc is thrown.
void* AllocateOrThrow(size_t size, const void* caller)
{
    for (;;)
    {
        if (void* p = OrnPoolAllocFor(size, caller))
            return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

void* AllocateNoThrow(size_t size, const void* caller) noexcept
{
    try
    {
        // The nothrow forms also catch whatever a new handler throws, and return null instead.
        return AllocateOrThrow(size, caller);
    }
    catch (...)
    {
        return nullptr;
    }
}

// Pool blocks are aligned for every ordinary type; stricter alignments go to the C run-time heap.
void* AllocateAlignedOrThrow(size_t size, std::align_val_t alignment, const void* caller)
{
    const auto align = static_cast<size_t>(alignment);
    // Alignments up to the default are served by the pools like any other request.
    if (align <= __STDCPP_DEFAULT_NEW_ALIGNMENT__)
        return AllocateOrThrow(size, caller);
    for (;;)
    {
        void* p = nullptr;
        // A zero size is raised to 1 so an empty request still gets a distinct pointer; the
        // alignment here is a power of two above the default, which satisfies posix_memalign.
        if (posix_memalign(&p, align, size ? size : 1) == 0)
            return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

void* AllocateAlignedNoThrow(size_t size, std::align_val_t alignment, const void* caller) noexcept
{
    try
    {
        return AllocateAlignedOrThrow(size, alignment, caller);
    }
    catch (...)
    {
        return nullptr;
    }
}

} // namespace

// The request is served by the pools of the deliverable whose code made it: the address new returns to.
#define ORN_CALLER() __builtin_return_address(0)

// __builtin_return_address(0) taken here is the address in the code that called operator new,
// which OrnPoolAllocFor uses to choose the pools.
void* operator new(size_t size)
{
    return AllocateOrThrow(size, ORN_CALLER());
}
void* operator new[](size_t size)
{
    return AllocateOrThrow(size, ORN_CALLER());
}
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return AllocateNoThrow(size, ORN_CALLER());
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return AllocateNoThrow(size, ORN_CALLER());
}
void* operator new(size_t size, std::align_val_t alignment)
{
    return AllocateAlignedOrThrow(size, alignment, ORN_CALLER());
}
void* operator new[](size_t size, std::align_val_t alignment)
{
    return AllocateAlignedOrThrow(size, alignment, ORN_CALLER());
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return AllocateAlignedNoThrow(size, alignment, ORN_CALLER());
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return AllocateAlignedNoThrow(size, alignment, ORN_CALLER());
}

#undef ORN_CALLER

// Every delete form, sized and aligned ones included, passes only the pointer to OrnPoolFree, so
// it receives blocks from posix_memalign as well as pool blocks.
void operator delete(void* p) noexcept
{
    OrnPoolFree(p);
}
void operator delete[](void* p) noexcept
{
    OrnPoolFree(p);
}
// The size argument of the sized forms is ignored.
void operator delete(void* p, size_t) noexcept
{
    OrnPoolFree(p);
}
void operator delete[](void* p, size_t) noexcept
{
    OrnPoolFree(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    OrnPoolFree(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    OrnPoolFree(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    OrnPoolFree(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    OrnPoolFree(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept
{
    OrnPoolFree(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept
{
    OrnPoolFree(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    OrnPoolFree(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    OrnPoolFree(p);
}

#endif
