// The process-wide allocator behind the global operator new / delete.
//
// Every deliverable registers its pool set (its own size classes) when it is loaded; OrnBase registers
// its own first. operator new, defined once in OrnBase, asks the registered sets in registration order:
// each set tries only its one class that fits the request, and the first set that has a free block serves
// it; when none does the request goes to malloc. The rule depends on neither the calling library nor the
// thread, so a deliverable's pools add to the capacity of the process rather than serve its own requests.
// operator delete finds the owning class of any block by its address, whichever library deletes it, and
// hands blocks that no pool owns to free. Registered pools are never torn down while the process lives.
#pragma once

#include "CPoolSet.h"

#include <cstddef>
#include <iterator>

// Builds and registers a pool set; NULL when the registry is full (the set's classes then serve nothing).
// The set lives until the process ends.
ORNBASE_API CPoolSet* OrnRegisterPoolSet(const char* name, const tagPoolClass* classes, size_t count);

// What operator new does: a registered pool's block, else malloc (size 0 gives a unique block). NULL only
// when malloc fails.
ORNBASE_API void* OrnPoolAlloc(size_t size) noexcept;
// What operator delete does: the owning class takes the block back, else free. NULL does nothing.
ORNBASE_API void OrnPoolFree(void* p) noexcept;

// The registered set whose arenas hold p, or NULL.
ORNBASE_API CPoolSet* OrnFindPoolSet(const void* p) noexcept;
// Registered sets in dispatch order; NULL past the last.
ORNBASE_API CPoolSet* OrnGetPoolSet(size_t index) noexcept;

// false in sanitizer builds: there the sanitizer's own operator new stays in place so that it still sees
// every block, and the pools serve only callers of OrnPoolAlloc / OrnPoolFree.
ORNBASE_API bool OrnPoolReplacesNew() noexcept;

// Registers a deliverable's pool set while the deliverable is loaded (one line in one of its sources).
#define ORN_DEFINE_POOLS(name, table)                                                                        \
    namespace {                                                                                              \
    [[maybe_unused]] CPoolSet* const s_ornPoolSet = OrnRegisterPoolSet(name, table, std::size(table));       \
    }
