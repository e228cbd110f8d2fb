#include "OrnBase/OrnPool.h"

#include "OrnBase/OrnPoolClasses.h"
#include "OrnPoolSetName.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

namespace {

constexpr size_t kMaxSets = 16;
constexpr size_t kMaxRanges = kMaxSets * CPoolSet::kMaxClasses;

// The code of one deliverable and the set that serves it.
struct CodeRange
{
    uintptr_t begin;
    uintptr_t end;
    CPoolSet* set;
};

struct ArenaRange
{
    uintptr_t begin;
    uintptr_t end;
    CFixedBlockPool* pool;
    CPoolSet* set;
};

// Readers take a snapshot without a lock; a registration publishes a new one and keeps the old in place,
// linked from the new one, since a reader may still hold it (a handful of registrations per process).
struct Snapshot
{
    const Snapshot* previous;
    size_t setCount;
    CPoolSet* sets[kMaxSets];
    size_t rangeCount;
    ArenaRange ranges[kMaxRanges]; // ascending by address
    size_t codeCount;
    CodeRange code[kMaxSets];
};

std::atomic<const Snapshot*> g_snapshot{nullptr};
std::mutex g_registerLock;

const ArenaRange* FindRange(const Snapshot* snapshot, const void* p)
{
    const auto address = reinterpret_cast<uintptr_t>(p);
    size_t lo = 0, hi = snapshot->rangeCount;
    while (lo < hi)
    {
        size_t mid = (lo + hi) / 2;
        if (snapshot->ranges[mid].begin <= address)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0)
        return nullptr;
    const ArenaRange& range = snapshot->ranges[lo - 1];
    return address < range.end ? &range : nullptr;
}

// The set of the deliverable whose code holds caller; the first set (OrnBase's) for any other code.
CPoolSet* SetFor(const Snapshot* snapshot, const void* caller)
{
    const auto address = reinterpret_cast<uintptr_t>(caller);
    for (size_t i = 0; i < snapshot->codeCount; ++i)
        if (address - snapshot->code[i].begin < snapshot->code[i].end - snapshot->code[i].begin)
            return snapshot->code[i].set;
    return snapshot->setCount ? snapshot->sets[0] : nullptr;
}

} // namespace

CPoolSet* OrnRegisterPoolSet(const char* name, const tagPoolClass* classes, size_t count,
                             const void* codeBegin, const void* codeEnd)
{
    std::lock_guard<std::mutex> lock(g_registerLock);
    const Snapshot* old = g_snapshot.load(std::memory_order_acquire);
    if (old && old->setCount == kMaxSets)
        return nullptr;
    auto* next = static_cast<Snapshot*>(std::malloc(sizeof(Snapshot)));
    void* setStorage = std::malloc(sizeof(CPoolSet));
    if (!next || !setStorage)
    {
        std::free(next);
        std::free(setStorage);
        return nullptr;
    }
    auto* set = new (setStorage) CPoolSet(name, classes, count);
    if (old)
        *next = *old;
    else
    {
        next->setCount = 0;
        next->rangeCount = 0;
        next->codeCount = 0;
    }
    next->previous = old;
    next->sets[next->setCount++] = set;
    if (codeBegin && reinterpret_cast<uintptr_t>(codeEnd) > reinterpret_cast<uintptr_t>(codeBegin))
        next->code[next->codeCount++] = {reinterpret_cast<uintptr_t>(codeBegin),
                                         reinterpret_cast<uintptr_t>(codeEnd), set};
    for (size_t i = 0; i < set->GetClassCount(); ++i)
    {
        CFixedBlockPool* pool = set->GetClass(i);
        if (pool->GetBlockCount() == 0)
            continue;
        ArenaRange range{reinterpret_cast<uintptr_t>(pool->GetArena()),
                         reinterpret_cast<uintptr_t>(pool->GetArena()) +
                             static_cast<uintptr_t>(pool->GetBlockSize()) * pool->GetBlockCount(),
                         pool, set};
        size_t at = next->rangeCount++;
        while (at > 0 && next->ranges[at - 1].begin > range.begin)
        {
            next->ranges[at] = next->ranges[at - 1];
            --at;
        }
        next->ranges[at] = range;
    }
    g_snapshot.store(next, std::memory_order_release);
    return set;
}

void* OrnPoolAllocFor(size_t size, const void* caller) noexcept
{
    if (const Snapshot* snapshot = g_snapshot.load(std::memory_order_acquire))
        if (CPoolSet* set = SetFor(snapshot, caller))
            if (void* p = set->Allocate(size))
                return p;
    return std::malloc(size ? size : 1);
}

void* OrnPoolAlloc(size_t size) noexcept
{
    return OrnPoolAllocFor(size, __builtin_return_address(0));
}

CPoolSet* OrnPoolSetFor(const void* caller) noexcept
{
    const Snapshot* snapshot = g_snapshot.load(std::memory_order_acquire);
    return snapshot ? SetFor(snapshot, caller) : nullptr;
}

void OrnPoolFree(void* p) noexcept
{
    if (!p)
        return;
    if (const Snapshot* snapshot = g_snapshot.load(std::memory_order_acquire))
        if (const ArenaRange* range = FindRange(snapshot, p))
        {
            range->pool->Give(p);
            return;
        }
    std::free(p);
}

CPoolSet* OrnFindPoolSet(const void* p) noexcept
{
    const Snapshot* snapshot = g_snapshot.load(std::memory_order_acquire);
    const ArenaRange* range = snapshot && p ? FindRange(snapshot, p) : nullptr;
    return range ? range->set : nullptr;
}

CPoolSet* OrnGetPoolSet(size_t index) noexcept
{
    const Snapshot* snapshot = g_snapshot.load(std::memory_order_acquire);
    return snapshot && index < snapshot->setCount ? snapshot->sets[index] : nullptr;
}

// OrnBase's own classes are registered first, so that they also serve code of no deliverable, and exist
// before any other initialiser of the library runs; what is allocated earlier came from malloc and goes
// back to free.
__attribute__((constructor(101))) static void RegisterOrnBasePools()
{
    OrnRegisterPoolSet(kOrnPoolSetName, kOrnBasePoolClasses, std::size(kOrnBasePoolClasses), __ehdr_start,
                       _etext);
}
