/*
 * Groups up to kMaxClasses fixed-block pools by block size; each allocation goes to the smallest
 * class whose blocks fit it, and each release goes to the pool whose arena holds the pointer.
 */
#include "OrnBase/CPoolSet.h"

#include <cstdlib>
#include <cstring>
#include <new>

CPoolSet::CPoolSet(const char* name, const tagPoolClass* classes, size_t count)
    : m_name(), m_count(0), m_classes()
{
    if (name)
        std::strncpy(m_name, name, sizeof m_name - 1);
    tagPoolClass sorted[kMaxClasses];
    size_t n = 0;
    // Insertion sort by block size into a local array; equal sizes keep their input order, and
    // classes beyond kMaxClasses are dropped.
    for (size_t i = 0; classes && i < count && n < kMaxClasses; ++i)
    {
        size_t at = n++;
        while (at > 0 && sorted[at - 1].dwBlockSize > classes[i].dwBlockSize)
        {
            sorted[at] = sorted[at - 1];
            --at;
        }
        sorted[at] = classes[i];
    }
    for (size_t i = 0; i < n; ++i)
    {
        // The pools live in malloc'd storage built with placement new, so creating them never
        // calls the global operator new; a failed malloc stops construction, keeping the classes
        // made so far.
        void* storage = std::malloc(sizeof(CFixedBlockPool));
        if (!storage)
            break;
        m_classes[m_count++] = new (storage) CFixedBlockPool(sorted[i].dwBlockSize, sorted[i].dwBlockCount);
    }
}

CPoolSet::~CPoolSet()
{
    for (size_t i = m_count; i-- > 0;)
    {
        m_classes[i]->~CFixedBlockPool();
        std::free(m_classes[i]);
    }
}

CFixedBlockPool* CPoolSet::ClassFor(size_t size) const
{
    for (size_t i = 0; i < m_count; ++i)
        if (size <= m_classes[i]->GetBlockSize())
            return m_classes[i];
    return nullptr;
}

void* CPoolSet::Allocate(size_t size)
{
    CFixedBlockPool* pool = ClassFor(size);
    // Only the first fitting class is tried: if it has no free block, null comes back even when a
    // larger class has room.
    return pool ? pool->Take(size) : nullptr;
}

CFixedBlockPool* CPoolSet::FindOwner(const void* p) const
{
    for (size_t i = 0; i < m_count; ++i)
        if (m_classes[i]->Owns(p))
            return m_classes[i];
    return nullptr;
}

bool CPoolSet::Release(void* p)
{
    CFixedBlockPool* pool = p ? FindOwner(p) : nullptr;
    return pool && pool->Give(p);
}
