// The process-wide allocator behind the global operator new / delete.
//
// Every deliverable registers its pool set (its own size classes) when it is loaded, together with the
// bounds of its code; OrnBase registers its own first. operator new, defined once in OrnBase, serves a
// request from the set of the deliverable whose code called it (code of no registered deliverable, such as
// the system's libraries, counts as OrnBase's): only the one class of that set that fits the request is
// tried, and when it is full or none fits, the request goes to malloc. A full class never passes a request
// to a larger class or to another deliverable's pools. operator delete finds the owning class of any block
// by its address, whichever library deletes it, and hands blocks that no pool owns to free. Registered
// pools are never torn down while the process lives.
#pragma once

#include "OrnBase/CPoolSet.h"

#include <cstddef>
#include <iterator>

// Builds and registers a pool set for the code in [codeBegin, codeEnd) (no code without bounds); the first
// set registered also serves code that no set claims. NULL when the registry is full (the set's classes
// then serve nothing). The set lives until the process ends.
ORNBASE_API CPoolSet* OrnRegisterPoolSet(const char* name, const tagPoolClass* classes, size_t count,
                                         const void* codeBegin = nullptr, const void* codeEnd = nullptr);

// What operator new does for the code at caller: a block of the caller's set, else malloc (size 0 gives a
// unique block). NULL only when malloc fails.
ORNBASE_API void* OrnPoolAllocFor(size_t size, const void* caller) noexcept;
// The same for the code that calls it.
ORNBASE_API void* OrnPoolAlloc(size_t size) noexcept;
// The set that serves the code at caller, or NULL before any set exists.
ORNBASE_API CPoolSet* OrnPoolSetFor(const void* caller) noexcept;
// What operator delete does: the owning class takes the block back, else free. NULL does nothing.
ORNBASE_API void OrnPoolFree(void* p) noexcept;

// The registered set whose arenas hold p, or NULL.
ORNBASE_API CPoolSet* OrnFindPoolSet(const void* p) noexcept;
// Registered sets in dispatch order; NULL past the last.
ORNBASE_API CPoolSet* OrnGetPoolSet(size_t index) noexcept;

// false in sanitizer builds: there the sanitizer's own operator new stays in place so that it still sees
// every block, and the pools serve only callers of OrnPoolAlloc / OrnPoolFree.
ORNBASE_API bool OrnPoolReplacesNew() noexcept;

// The linker's marks of the module that refers to them: the start of its image and the end of its code.
// Hidden, so that each module sees its own.
extern "C" {
extern const char __ehdr_start[] __attribute__((visibility("hidden")));
extern const char _etext[] __attribute__((visibility("hidden")));
}

// Registers a deliverable's pool set for its own code while the deliverable is loaded (one line in one of
// its sources).
#define ORN_DEFINE_POOLS(name, table)                                                                        \
    namespace {                                                                                              \
    [[maybe_unused]] CPoolSet* const s_ornPoolSet =                                                          \
        OrnRegisterPoolSet(name, table, std::size(table), __ehdr_start, _etext);                             \
    }
