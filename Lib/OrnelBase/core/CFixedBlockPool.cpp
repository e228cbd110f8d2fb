/*
 * Hands out fixed-size blocks from one malloc'd arena under a mutex. Blocks are carved from the
 * arena in address order until each has been used once. After that, Take reuses blocks that Give
 * pushed onto an intrusive free list, whose link sits in each free block's last pointer-sized
 * bytes. A relaxed atomic empty flag lets Take refuse without locking once the free count reaches
 * zero.
 */
#include "OrnBase/CFixedBlockPool.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Every block must keep the alignment operator new promises.
constexpr uint32_t kBlockAlign = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

uint8_t* ReadLink(const uint8_t* block, uint32_t blockSize)
{
    uint8_t* next;
    // memcpy reads the link without any alignment requirement on the block's tail.
    std::memcpy(&next, block + blockSize - sizeof next, sizeof next);
    return next;
}

void WriteLink(uint8_t* block, uint32_t blockSize, uint8_t* next)
{
    std::memcpy(block + blockSize - sizeof next, &next, sizeof next);
}

} // namespace

CFixedBlockPool::CFixedBlockPool(uint32_t blockSize, uint32_t blockCount)
    : m_pArena(nullptr), m_cbArena(0), m_dwBlockSize(blockSize), m_dwBlockCount(0), m_pHead(nullptr),
      m_dwUntouched(0), m_dwFree(0), m_bEmpty(true)
{
    // A rejected size or count leaves the arena null and the empty flag set, so every Take returns
    // null; with an alignment of 16, a size of 24 is rejected and 32 accepted.
    if (blockSize < kBlockAlign || blockSize % kBlockAlign != 0 || blockCount == 0)
        return;
    const size_t bytes = static_cast<size_t>(blockSize) * blockCount;
    if (bytes > static_cast<size_t>(PTRDIFF_MAX))
        return;
    m_pArena = static_cast<uint8_t*>(std::malloc(bytes));
    if (!m_pArena)
        return;
    m_cbArena = bytes;
    m_dwBlockCount = blockCount;
    m_dwFree = blockCount;
    m_bEmpty.store(false, std::memory_order_relaxed);
}

CFixedBlockPool::~CFixedBlockPool()
{
    std::free(m_pArena);
}

void* CFixedBlockPool::Take(size_t size)
{
    if (size > m_dwBlockSize || m_bEmpty.load(std::memory_order_relaxed))
        return nullptr;
    std::lock_guard<std::mutex> lock(m_cs);
    uint8_t* block;
    if (m_pHead)
    {
        block = m_pHead;
        m_pHead = ReadLink(block, m_dwBlockSize);
    }
    else if (m_dwUntouched < m_dwBlockCount)
        block = m_pArena + static_cast<size_t>(m_dwUntouched++) * m_dwBlockSize;
    else
        return nullptr;
    if (--m_dwFree == 0)
        m_bEmpty.store(true, std::memory_order_relaxed);
    return block;
}

bool CFixedBlockPool::Give(void* p)
{
    if (!Owns(p))
        return false;
    auto* block = static_cast<uint8_t*>(p);
    std::lock_guard<std::mutex> lock(m_cs);
    WriteLink(block, m_dwBlockSize, m_pHead);
    m_pHead = block;
    ++m_dwFree;
    m_bEmpty.store(false, std::memory_order_relaxed);
    return true;
}

uint32_t CFixedBlockPool::GetFreeCount() const
{
    std::lock_guard<std::mutex> lock(m_cs);
    return m_dwFree;
}
