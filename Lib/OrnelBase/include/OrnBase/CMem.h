// Reference-counted memory block: file contents and other bytes travel between the deliverables in it.
#pragma once

#include "OrnBase/OrnBaseDef.h"

#include <map>

namespace AdmCMem {

// Exactly one critical section, initialised by construction and deleted by destruction.
struct ORNBASE_API CRITICAL_SECTIONEX
{
    CRITICAL_SECTION cs;

    CRITICAL_SECTIONEX();
    ~CRITICAL_SECTIONEX();
    // Copies the raw record; the copy names the same lock.
    CRITICAL_SECTIONEX& operator=(const CRITICAL_SECTIONEX& other);
    CRITICAL_SECTIONEX(const CRITICAL_SECTIONEX&) = delete;

    void Enter() { EnterCriticalSection(&cs); }
    void Leave() { LeaveCriticalSection(&cs); }
};

} // namespace AdmCMem

class ORNBASE_API CMem
{
public:
    // Kind of a block: where it came from and so where it goes back.
    enum : uint32_t
    {
        KIND_NEW = 0,    // OrnBase's operator new / delete
        KIND_MALLOC = 3, // the C run-time heap's malloc / free
    };

    CMem();
    CMem(const CMem& other);
    CMem& operator=(const CMem& other);
    virtual ~CMem();

    // Drops the current block, then allocates size bytes (contents undefined). Size 0 gives NULL and an empty
    // object; a refused allocation gives NULL, an empty object and last error 0x31130101.
    void* Alloc(unsigned int size);
    // Drops the block; the last holder releases it. The last error is left alone.
    void Free();

    void* GetPtr() const { return m_pData; }
    unsigned int GetSize() const { return m_dwSize; }
    DWORD GetLastError() const { return m_dwLastError; }

    // Block address -> number of CMem objects that hold it. Made when the library is loaded, never freed.
    static std::map<void*, int32_t>* ms_pMan;
    // The one lock of all CMem bookkeeping.
    static AdmCMem::CRITICAL_SECTIONEX ms_cs;
    // Live CMem objects.
    static volatile LONG ms_ref;

private:
    void SetLastError(DWORD code) { m_dwLastError = code; }
    void ResetLastError() { m_dwLastError = 0; }
    // Under ms_cs: one holder fewer; the last releases the block by its kind.
    void DropLocked();

    // Other deliverables read the pointer and size straight from the object: the order is fixed.
    ErrorCode m_dwLastError;
    uint32_t m_dwKind;
    void* m_pData;
    uint32_t m_dwSize;
};
