// What the battle loader opens once and hands out many times: models (the first requester owns the opened
// model, later ones get copies) and tables (shared, owned by the cache). Keyed by the whole path, so files of
// one name in different folders never share an entry.
#pragma once

#include "Orn3DGrp/Handle.h"

#include <string>

class CIdxRead;
class CMObjMgr;

class CSlgLoadCache
{
public:
    static constexpr int kModels = 255;
    static constexpr int kTables = 31;

    explicit CSlgLoadCache(CMObjMgr* models);
    // Closes and deletes the tables; the models stay with their owners.
    ~CSlgLoadCache();
    CSlgLoadCache(const CSlgLoadCache&) = delete;
    CSlgLoadCache& operator=(const CSlgLoadCache&) = delete;

    // The opened model, or a copy of it for later requesters; null for a null path or without a manager.
    // With the cache full the model is opened and not kept.
    Handle<tagModel> CacheModel(const char* path);
    // The shared table; null for a null path, a full cache or a table that does not open (logged).
    CIdxRead* CacheTable(const char* path);

    int GetModelCount() const { return m_nModels; }
    int GetTableCount() const { return m_nTables; }
    // The first table that did not open, "" when none: the file a failed load names.
    const std::string& GetFailedTable() const { return m_failedTable; }

private:
    CMObjMgr* m_pModels;
    // A model that failed to open is kept as the null handle, so it is not tried again.
    std::string m_modelPaths[kModels];
    Handle<tagModel> m_hModels[kModels];
    int m_nModels = 0;
    std::string m_tablePaths[kTables];
    CIdxRead* m_pTables[kTables] = {};
    int m_nTables = 0;
    std::string m_failedTable;
};
