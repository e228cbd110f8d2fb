#include "battle/world/load/SlgLoadCache.h"

#include "Orn3DGrp/CMObjMgr.h"
#include "OrnBase/CIdxRead.h"
#include "OrnBase/CLog.h"

#include <new>

CSlgLoadCache::CSlgLoadCache(CMObjMgr* models) : m_pModels(models) {}

CSlgLoadCache::~CSlgLoadCache()
{
    for (int i = 0; i < m_nTables; i++)
    {
        m_pTables[i]->Close();
        delete m_pTables[i];
    }
}

Handle<tagModel> CSlgLoadCache::CacheModel(const char* path)
{
    if (path == nullptr || m_pModels == nullptr)
        return Handle<tagModel>();
    if (m_nModels >= kModels)
        return m_pModels->OpenMObj(path);
    for (int i = 0; i < m_nModels; i++)
    {
        if (m_modelPaths[i] == path)
            return m_pModels->CopyMObj(m_hModels[i]);
    }
    const Handle<tagModel> model = m_pModels->OpenMObj(path);
    m_modelPaths[m_nModels] = path;
    m_hModels[m_nModels] = model;
    m_nModels++;
    return model;
}

CIdxRead* CSlgLoadCache::CacheTable(const char* path)
{
    if (path == nullptr)
        return nullptr;
    // Even a table cached before is refused once the cache is full: the load step that asked then fails.
    if (m_nTables >= kTables)
    {
        LogFailure("CSlgLoadCache", "%s: more than %d tables in one battle", path, kTables);
        return nullptr;
    }
    for (int i = 0; i < m_nTables; i++)
    {
        if (m_tablePaths[i] == path)
            return m_pTables[i];
    }
    CIdxRead* table = new (std::nothrow) CIdxRead();
    if (table == nullptr)
        return nullptr;
    // Open gives 0 also for a table without sections; only the error tells a file that did not open.
    if (table->Open(path) == 0 && table->GetLastError() != 0)
    {
        LogFailure("CSlgLoadCache", "table %s cannot be opened (0x%08X)", path,
                   static_cast<unsigned>(table->GetLastError()));
        if (m_failedTable.empty())
            m_failedTable = path;
        delete table;
        return nullptr;
    }
    m_tablePaths[m_nTables] = path;
    m_pTables[m_nTables] = table;
    m_nTables++;
    return table;
}
