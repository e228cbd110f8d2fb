// One size class of a small-object allocator: an arena of equal blocks carved from the C run-time heap.
#pragma once

#include "OrnBase/OrnBaseDef.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

class ORNBASE_API CFixedBlockPool
{
public:
    // An arena that cannot be had (or a block size that would break new's alignment) leaves the class empty,
    // so that every request of its size goes elsewhere.
    CFixedBlockPool(uint32_t blockSize, uint32_t blockCount);
    virtual ~CFixedBlockPool();
    CFixedBlockPool(const CFixedBlockPool&) = delete;
    CFixedBlockPool& operator=(const CFixedBlockPool&) = delete;

    // NULL when size exceeds the block size or no block is free.
    void* Take(size_t size);
    // false (and nothing changes) when p does not lie in this class's arena.
    bool Give(void* p);

    bool Owns(const void* p) const
    {
        // One unsigned comparison also refuses addresses below the arena.
        return reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(m_pArena) < m_cbArena;
    }

    uint32_t GetBlockSize() const { return m_dwBlockSize; }
    // 0 when the arena could not be had.
    uint32_t GetBlockCount() const { return m_dwBlockCount; }
    uint32_t GetFreeCount() const;
    const void* GetArena() const { return m_pArena; }

private:
    mutable std::mutex m_cs;
    uint8_t* m_pArena;
    size_t m_cbArena;
    uint32_t m_dwBlockSize;
    uint32_t m_dwBlockCount;
    // Blocks given back, newest first; the link sits in each free block's last pointer-sized bytes.
    uint8_t* m_pHead;
    // Blocks from here on were never handed out: the list continues with them in address order, so the
    // arena's pages are only touched when they are first used.
    uint32_t m_dwUntouched;
    uint32_t m_dwFree;
    // Read without the lock so that a full class costs no lock; Take decides under the lock.
    std::atomic<bool> m_bEmpty;
};
