#include "battle/world/BattlePool.h"

#include "OrnBase/CLog.h"

#include <cstring>
#include <new>
#include <unordered_set>

namespace {

struct tagPoolState
{
    // Each head's address is its class's identity in the headers of its blocks.
    uint8_t* heads[BATTLE_POOL_CLASSES] = {};
    uint8_t* arenas[BATTLE_POOL_CLASSES] = {};
    bool built = false;
};

tagPoolState g_pool;

// The heap blocks handed out and not yet freed. A header in front of an address the pool never gave would
// be read out of bounds, so a heap block is known by its address, never by reading in front of it.
std::unordered_set<const void*>& HeapBlocks()
{
    static std::unordered_set<const void*> blocks;
    return blocks;
}

constexpr uintptr_t kHeapOwner = ~uintptr_t{0};

size_t ArenaBytes(int cls)
{
    return size_t{BATTLE_POOL_TABLE[cls].dwBlockSize} * BATTLE_POOL_TABLE[cls].dwBlockCount;
}

uintptr_t Identity(int cls)
{
    return reinterpret_cast<uintptr_t>(&g_pool.heads[cls]);
}

uintptr_t ReadWord(const uint8_t* at)
{
    uintptr_t v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

void WriteWord(uint8_t* at, uintptr_t v)
{
    std::memcpy(at, &v, sizeof v);
}

uint32_t ReadTag(const uint8_t* block)
{
    uint32_t tag;
    std::memcpy(&tag, block + sizeof(uintptr_t), sizeof tag);
    return tag;
}

void WriteHeader(uint8_t* block, uintptr_t owner, uint32_t tag)
{
    WriteWord(block, owner);
    std::memcpy(block + sizeof(uintptr_t), &tag, sizeof tag);
}

uint8_t* NextFree(const uint8_t* block)
{
    return reinterpret_cast<uint8_t*>(ReadWord(block));
}

// The class whose arena holds the block starting at base; -1 when none does. *aligned tells whether base is
// the start of one of that arena's blocks.
int ArenaOf(uintptr_t base, bool* aligned)
{
    for (int cls = 0; cls < BATTLE_POOL_CLASSES; ++cls)
    {
        const uintptr_t arena = reinterpret_cast<uintptr_t>(g_pool.arenas[cls]);
        if (arena != 0 && base - arena < ArenaBytes(cls))
        {
            *aligned = (base - arena) % BATTLE_POOL_TABLE[cls].dwBlockSize == 0;
            return cls;
        }
    }
    return -1;
}

// A pool block in use: the start of a block of its arena, tagged, owned by that class.
bool InUse(int cls, const uint8_t* block)
{
    return ReadTag(block) == BATTLE_POOL_TAG && ReadWord(block) == Identity(cls);
}

// The heap blocks still held when the pool goes (their owners should have freed them).
void FreeHeapBlocks()
{
    auto& heap = HeapBlocks();
    if (heap.empty())
        return;
    LogFailure("BattlePool", "%zu heap blocks still held at the release; freed", heap.size());
    for (const void* p : heap)
        ::operator delete(const_cast<uint8_t*>(static_cast<const uint8_t*>(p)) - BATTLE_POOL_HEADER);
    heap.clear();
}

// Zero-fills the arenas and threads their free lists.
void ThreadArenas()
{
    for (int cls = 0; cls < BATTLE_POOL_CLASSES; ++cls)
    {
        const size_t bytes = ArenaBytes(cls);
        const uint32_t blockSize = BATTLE_POOL_TABLE[cls].dwBlockSize;
        uint8_t* arena = g_pool.arenas[cls];
        std::memset(arena, 0, bytes);
        // Threaded back to front so that the list runs in address order and the last block holds null.
        uint8_t* next = nullptr;
        for (size_t at = bytes; at != 0; at -= blockSize)
        {
            WriteWord(arena + at - blockSize, reinterpret_cast<uintptr_t>(next));
            next = arena + at - blockSize;
        }
        g_pool.heads[cls] = next;
    }
}

} // namespace

void PoolInit()
{
    if (g_pool.built)
    {
        LogFailure("BattlePool", "built again without a release; the previous pool is released");
        PoolRelease();
    }
    for (int cls = 0; cls < BATTLE_POOL_CLASSES; ++cls)
        g_pool.arenas[cls] = static_cast<uint8_t*>(::operator new(ArenaBytes(cls)));
    ThreadArenas();
    g_pool.built = true;
}

void PoolReset()
{
    if (!g_pool.built)
    {
        PoolInit();
        return;
    }
    FreeHeapBlocks();
    ThreadArenas();
}

void* PoolAlloc(size_t size)
{
    if (size <= SIZE_MAX - BATTLE_POOL_HEADER)
    {
        const size_t need = size + BATTLE_POOL_HEADER;
        // A class that has run dry passes the request on to the next larger class with room.
        for (int cls = 0; cls < BATTLE_POOL_CLASSES; ++cls)
        {
            if (BATTLE_POOL_TABLE[cls].dwBlockSize <= need || g_pool.heads[cls] == nullptr)
                continue;
            uint8_t* block = g_pool.heads[cls];
            g_pool.heads[cls] = NextFree(block);
            WriteHeader(block, Identity(cls), BATTLE_POOL_TAG);
            return block + BATTLE_POOL_HEADER;
        }
    }
    else
    {
        throw std::bad_alloc();
    }
    auto& heap = HeapBlocks();
    uint8_t* block = static_cast<uint8_t*>(::operator new(size + BATTLE_POOL_HEADER));
    WriteHeader(block, kHeapOwner, BATTLE_POOL_TAG);
    try
    {
        heap.insert(block + BATTLE_POOL_HEADER);
    }
    catch (...)
    {
        ::operator delete(block);
        throw;
    }
    return block + BATTLE_POOL_HEADER;
}

void PoolFree(void* p)
{
    if (p == nullptr)
        return;
    const uintptr_t base = reinterpret_cast<uintptr_t>(p) - BATTLE_POOL_HEADER;
    bool aligned = false;
    const int cls = ArenaOf(base, &aligned);
    if (cls >= 0)
    {
        uint8_t* block = reinterpret_cast<uint8_t*>(base);
        if (!aligned || !InUse(cls, block))
        {
            // Pushing it would hand the block out twice, or thread a list through the middle of a block.
            LogFailure("BattlePool", "%p is no block in use of class %d; not freed", p, cls);
            return;
        }
        std::memset(block + sizeof(uintptr_t), 0, sizeof(uint32_t));
        WriteWord(block, reinterpret_cast<uintptr_t>(g_pool.heads[cls]));
        g_pool.heads[cls] = block;
        return;
    }
    auto& heap = HeapBlocks();
    if (heap.erase(p) != 0)
    {
        ::operator delete(reinterpret_cast<uint8_t*>(base));
        return;
    }
    LogFailure("BattlePool", "%p was not handed out by the battle pool (or its pool is released); not freed",
               p);
}

void PoolRelease()
{
    for (int cls = 0; cls < BATTLE_POOL_CLASSES; ++cls)
    {
        ::operator delete(g_pool.arenas[cls]);
        g_pool.arenas[cls] = nullptr;
        g_pool.heads[cls] = nullptr;
    }
    FreeHeapBlocks();
    g_pool.built = false;
}

int PoolBlockClass(const void* p)
{
    if (p == nullptr)
        return -2;
    const uintptr_t base = reinterpret_cast<uintptr_t>(p) - BATTLE_POOL_HEADER;
    bool aligned = false;
    const int cls = ArenaOf(base, &aligned);
    if (cls >= 0)
        return aligned && InUse(cls, reinterpret_cast<const uint8_t*>(base)) ? cls : -2;
    return HeapBlocks().count(p) != 0 ? -1 : -2;
}

size_t PoolFreeBlocks(int cls)
{
    if (cls < 0 || cls >= BATTLE_POOL_CLASSES)
        return 0;
    size_t n = 0;
    for (const uint8_t* block = g_pool.heads[cls]; block != nullptr; block = NextFree(block))
        ++n;
    return n;
}

bool PoolIsBuilt()
{
    return g_pool.built;
}
