// The battle's memory: one process-wide pool of eleven fixed block-size classes, built when a battle starts
// loading and thrown away in one piece when the battle world is released, so that nothing the battle
// allocates outlives it and the many small objects made and destroyed every frame cost no heap traffic.
//
// A block in use carries a header in front of the address handed out: the identity of its class (the
// address of that class's free-list head) or -1 for a block the heap served, then the tag 0xCDCDCDCD, which
// freeing clears. The identity is a pointer, so the header is 16 bytes (a pointer, the tag, padding that
// keeps the addresses handed out 16-byte aligned) and a request needs its size plus 16. A free block's
// first pointer-sized word links to the next free block.
//
// Main thread only; no lock.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int BATTLE_POOL_CLASSES = 11;
inline constexpr size_t BATTLE_POOL_HEADER = 16;
inline constexpr uint32_t BATTLE_POOL_TAG = 0xCDCDCDCDu;

struct tagBattlePoolClass
{
    uint32_t dwBlockSize;
    uint32_t dwBlockCount;
};

inline constexpr tagBattlePoolClass BATTLE_POOL_TABLE[BATTLE_POOL_CLASSES] = {
    {32, 4096}, {128, 4096}, {256, 256},  {512, 3072}, {1024, 1024}, {2048, 256},
    {4096, 64}, {8192, 384}, {16384, 16}, {32768, 8},  {65536, 2},
};

// Allocates and zero-fills the eleven arenas and threads their free lists in address order. A pool that is
// still built is released first.
void PoolInit();
// A block of at least size bytes: from the first class whose block is larger than size plus the header and
// that has a free block, else from the heap. Never null while the heap can serve (otherwise std::bad_alloc).
void* PoolAlloc(size_t size);
// Returns a block. Null is ignored; so, with a log line, is anything the pool does not hold as in use: a
// block freed before, an address it never handed out, a block of a pool since released.
void PoolFree(void* p);
// Frees the eleven arenas, and the heap blocks still held (their owners should have freed them).
void PoolRelease();
// Takes every block back without giving the arenas up: frees the heap blocks still held, zero-fills the
// arenas and threads their lists again, leaving the pool as PoolInit builds it. Builds a pool that is not.
void PoolReset();

// Where a block in use came from: its class, -1 for the heap, -2 when the pool does not hold p as in use.
int PoolBlockClass(const void* p);
// The blocks on a class's free list (a walk of the list), 0 when the pool is not built.
size_t PoolFreeBlocks(int cls);
bool PoolIsBuilt();

// Base of the classes that live only as long as one battle: their new and delete go through the pool.
class CPooledObject
{
public:
    virtual ~CPooledObject() = default;

    static void* operator new(size_t size) { return PoolAlloc(size); }
    static void operator delete(void* p) { PoolFree(p); }
    // No arrays of battle objects come from the pool; the forms are kept out of reach.
    static void* operator new[](size_t) = delete;
    static void operator delete[](void*) = delete;
};
