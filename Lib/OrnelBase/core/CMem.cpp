#include "OrnBase/CMem.h"

#include <cstdlib>
#include <new>

namespace {

constexpr ErrorCode kErrAllocFailed = 0x31130101;

} // namespace

namespace AdmCMem {

CRITICAL_SECTIONEX::CRITICAL_SECTIONEX()
{
    InitializeCriticalSection(&cs);
}

CRITICAL_SECTIONEX::~CRITICAL_SECTIONEX()
{
    DeleteCriticalSection(&cs);
}

CRITICAL_SECTIONEX& CRITICAL_SECTIONEX::operator=(const CRITICAL_SECTIONEX& other)
{
    cs = other.cs;
    return *this;
}

} // namespace AdmCMem

// The lock and the map exist before any other initialiser of the library runs (and so before any CMem can
// exist), right after the library's pools.
__attribute__((init_priority(102))) AdmCMem::CRITICAL_SECTIONEX CMem::ms_cs;
std::map<void*, int32_t>* CMem::ms_pMan = nullptr;
volatile LONG CMem::ms_ref = 0;

namespace {

struct MapMaker
{
    MapMaker() { CMem::ms_pMan = new std::map<void*, int32_t>; }
};
__attribute__((init_priority(102))) MapMaker s_mapMaker;

} // namespace

CMem::CMem() : m_dwLastError(0), m_dwKind(KIND_NEW), m_pData(nullptr), m_dwSize(0)
{
    InterlockedIncrement(&ms_ref);
}

CMem::CMem(const CMem& other) : m_dwLastError(0), m_dwKind(KIND_NEW), m_pData(nullptr), m_dwSize(0)
{
    InterlockedIncrement(&ms_ref);
    ms_cs.Enter();
    m_dwKind = other.m_dwKind;
    m_pData = other.m_pData;
    m_dwSize = other.m_dwSize;
    if (m_pData)
    {
        // Entering an address the map lacks can only fail for lack of memory; the copy then stays empty
        // rather than hold a block nobody counts.
        try
        {
            ++(*ms_pMan)[m_pData];
        }
        catch (const std::bad_alloc&)
        {
            m_pData = nullptr;
            m_dwSize = 0;
            m_dwKind = KIND_NEW;
        }
    }
    ms_cs.Leave();
}

CMem& CMem::operator=(const CMem& other)
{
    if (this == &other)
        return *this;
    ms_cs.Enter();
    DropLocked();
    if (other.m_pData)
    {
        try
        {
            ++(*ms_pMan)[other.m_pData];
            m_dwKind = other.m_dwKind;
            m_pData = other.m_pData;
            m_dwSize = other.m_dwSize;
        }
        catch (const std::bad_alloc&)
        {}
    }
    ms_cs.Leave();
    return *this;
}

CMem::~CMem()
{
    Free();
    InterlockedDecrement(&ms_ref);
}

void* CMem::Alloc(unsigned int size)
{
    ResetLastError();
    Free();
    if (size == 0)
        return nullptr;
    void* block = ::operator new(size, std::nothrow);
    if (!block)
    {
        SetLastError(kErrAllocFailed);
        return nullptr;
    }
    ms_cs.Enter();
    try
    {
        (*ms_pMan)[block] = 1;
    }
    catch (const std::bad_alloc&)
    {
        ms_cs.Leave();
        ::operator delete(block);
        SetLastError(kErrAllocFailed);
        return nullptr;
    }
    ms_cs.Leave();
    m_dwKind = KIND_NEW;
    m_pData = block;
    m_dwSize = size;
    return block;
}

void CMem::Free()
{
    if (!m_pData)
        return;
    ms_cs.Enter();
    DropLocked();
    ms_cs.Leave();
}

void CMem::DropLocked()
{
    if (m_pData)
    {
        auto entry = ms_pMan->find(m_pData);
        // A block the map does not count was never entered by this library: it is left alone rather than
        // released twice.
        if (entry != ms_pMan->end() && --entry->second <= 0)
        {
            ms_pMan->erase(entry);
            if (m_dwKind == KIND_NEW)
                ::operator delete(m_pData);
            else if (m_dwKind == KIND_MALLOC)
                std::free(m_pData);
        }
    }
    m_dwKind = KIND_NEW;
    m_pData = nullptr;
    m_dwSize = 0;
}
