// The map table's placement sections: each entry names a unit definition, a message set, where the unit
// stands and how it behaves; the reader joins the three into one record and hands it to the world's factory.
#pragma once

#include "battle/world/SlgOrderType.h"
#include "battle/world/load/SlgMessageSet.h"
#include "battle/world/load/SlgUnitRecords.h"

#include "Orn3DGrp/Handle.h"

#include <memory>

class CIdxRead;
class CMObjMgr;
class CSlgLoadCache;
class CSlgUnitDefIterator;
class CSlgWorld;

// SlgUnitBehaviour bits.
enum SlgUnitBehaviourBits : uint32_t
{
    SLGBHV_COMMANDABLE = 0x001,
    SLGBHV_SEEK = 0x002,
    SLGBHV_AUTO_ENGAGE = 0x004,
    SLGBHV_MOVABLE = 0x008,
    SLGBHV_EXPLODES = 0x010,
    SLGBHV_HITTABLE = 0x020,
    SLGBHV_TARGETABLE = 0x040,
    SLGBHV_PRESENT = 0x080,
    SLGBHV_SOLID = 0x100,
    SLGBHV_FINAL_EXPLOSION = 0x200,
};

// Gives back what a unit record holds: the models of its frame parts, its weapons' projectile kinds, its
// extra and attached models (closed through models when there is a manager), and its pool arrays.
void ReleaseUnitSpecHoldings(CMObjMgr* models, SlgUnitSpec& spec);
// Forgets what a unit record holds, once a unit has taken it over (or, refused, given it back).
void DetachUnitSpecHoldings(SlgUnitSpec& spec);

// One placement section's entries, one step a call; the record is reused from entry to entry (values an entry
// does not set keep the previous entry's).
class CSlgPlacement
{
public:
    CSlgPlacement(CSlgWorld& world, CSlgLoadCache& cache);
    // An entry still being read gives back what its definition holds so far.
    ~CSlgPlacement();
    CSlgPlacement(const CSlgPlacement&) = delete;
    CSlgPlacement& operator=(const CSlgPlacement&) = delete;

    // One call for the entry at keyBase (100 + 20 i): 0 = its unit was created, 1 = call again (its
    // definition or message set is being read), -1 = failure (logged with the section, key and cause).
    // section names the selected section in the log only.
    int PlaceEntry(const CIdxRead& table, int keyBase, const char* unitTable, const char* messageTable,
                   const char* weaponTable, Handle<tagModel> frames, const char* section = nullptr);

    // The record as the last entry left it.
    const SlgUnitSpec& GetSpec() const { return *m_pSpec; }
    const SlgMessageSet& GetMessageSet() const { return *m_pSet; }

private:
    int ReadPlacementValues(const CIdxRead& table, Handle<tagModel> frames);
    bool ReadMatrix(const CIdxRead& table, Handle<tagModel> frames, XMath::Matrix& matrix) const;
    // Ends the entry in progress: the definition's iterator and holdings, the message set's iterator.
    void AbandonEntry();
    int Fail(int key, const char* cause);

    CSlgWorld& m_world;
    CSlgLoadCache& m_cache;
    int m_nStep = 1; // 1 definition, 2 message set, 3 values and creation
    int m_nKeyBase = -1;
    const char* m_pszSection = nullptr;
    CSlgUnitDefIterator* m_pDefIterator = nullptr;
    CSlgMessageSetIterator m_setIterator;
    std::unique_ptr<SlgUnitSpec> m_pSpec;
    std::unique_ptr<SlgMessageSet> m_pSet;
};
