// The slots behind one owner's handles: an object pointer and the serial of the live handle per slot, and
// a stack of freed indices that are reused last freed, first.
#pragma once

#include "Orn3DGrp/Handle.h"

#include <cstddef>
#include <vector>

template <class Tag, class T>
class CHandleTable
{
public:
    using HandleType = Handle<Tag>;

    // The 16 bits of a handle's index.
    static constexpr size_t kMaxSlots = HandleType::kIndexMask + 1;

    // A slot for object: the index freed last when there is one, else a new slot at the end. The handle is
    // built (the tag's counter advanced) before its serial is stored. The null handle when every index is
    // live; the counter then stays as it was.
    HandleType Allocate(T* object)
    {
        size_t index;
        if (!m_freeIndices.empty())
        {
            index = m_freeIndices.back();
            m_freeIndices.pop_back();
        }
        else if (m_serials.size() < kMaxSlots)
        {
            index = m_serials.size();
            m_objects.push_back(nullptr);
            m_serials.push_back(0);
        }
        else
        {
            OutputDebugStringA("Orn3DGrp: handle table full\n");
            return HandleType();
        }
        const HandleType handle = HandleType::Make(static_cast<DWORD>(index));
        m_objects[index] = object;
        m_serials[index] = handle.GetSerial();
        return handle;
    }

    // The slot's serial becomes 0 and its index goes on the free stack; the object pointer is left as it
    // was. A handle that is not valid frees nothing (false), so no index is ever on the stack twice.
    bool Free(HandleType handle)
    {
        if (!IsValid(handle))
            return false;
        m_serials[handle.GetIndex()] = 0;
        m_freeIndices.push_back(static_cast<WORD>(handle.GetIndex()));
        return true;
    }

    // Not null, an index within the table, and the serial stored for it. A free slot holds serial 0, which
    // no handle made by Allocate carries; a value with serial bits 0 is never valid.
    bool IsValid(HandleType handle) const
    {
        const DWORD serial = handle.GetSerial();
        return serial != 0 && handle.GetIndex() < m_serials.size() && m_serials[handle.GetIndex()] == serial;
    }

    // The object of a valid handle, else NULL.
    T* Get(HandleType handle) const { return IsValid(handle) ? m_objects[handle.GetIndex()] : nullptr; }

    // All slots and the free stack emptied; indices start at 0 again, serials go on from the counter.
    void Clear()
    {
        m_objects.clear();
        m_serials.clear();
        m_freeIndices.clear();
    }

    size_t GetSlotCount() const { return m_serials.size(); }
    size_t GetFreeCount() const { return m_freeIndices.size(); }

private:
    std::vector<T*> m_objects;
    std::vector<DWORD> m_serials;
    std::vector<WORD> m_freeIndices;
};
