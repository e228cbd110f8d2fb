// The size classes of one deliverable's small-object allocator.
#pragma once

#include "OrnBase/CFixedBlockPool.h"

#include <cstddef>
#include <cstdint>

// One row of a deliverable's size-class table.
struct tagPoolClass
{
    uint32_t dwBlockSize;
    uint32_t dwBlockCount;
};

class ORNBASE_API CPoolSet
{
public:
    static constexpr size_t kMaxClasses = 16;

    // Classes are kept in ascending order of block size (the dispatch order) whatever order the table has;
    // rows beyond kMaxClasses are ignored.
    CPoolSet(const char* name, const tagPoolClass* classes, size_t count);
    virtual ~CPoolSet();
    CPoolSet(const CPoolSet&) = delete;
    CPoolSet& operator=(const CPoolSet&) = delete;

    // A block of the first class whose block size holds size (size 0 takes the smallest class); NULL when
    // no class is large enough or that one class has no free block: a full class never passes the request
    // on to a larger one.
    void* Allocate(size_t size);
    // Gives p back to the class whose arena holds it; false when none does.
    bool Release(void* p);

    CFixedBlockPool* ClassFor(size_t size) const;
    CFixedBlockPool* FindOwner(const void* p) const;
    size_t GetClassCount() const { return m_count; }
    CFixedBlockPool* GetClass(size_t index) const { return index < m_count ? m_classes[index] : nullptr; }
    const char* GetName() const { return m_name; }

private:
    char m_name[32];
    size_t m_count;
    // Built in storage of the C run-time heap, never through operator new: the global allocator itself
    // is made of these.
    CFixedBlockPool* m_classes[kMaxClasses];
};
