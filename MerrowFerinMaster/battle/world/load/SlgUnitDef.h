// The unit-definition and weapon tables: one definition read into a unit's record over several loader calls,
// so that a single call never reads a whole definition with its weapons.
#pragma once

#include "battle/world/BattlePool.h"
#include "battle/world/load/SlgUnitRecords.h"

#include <cstdint>

class CIdxRead;
class CMObjMgr;
class CSlgLoadCache;
class CSlgWorld;

// What one definition's reading keeps between calls. Made at the first call, deleted when the definition
// completes or fails.
class CSlgUnitDefIterator : public CPooledObject
{
public:
    int m_nStep = 1;
    int m_nCount = -1; // the count of the running sub-step (mounts, attachments, parts), -1 before it is read
    int m_nDone = 0;   // records of it read so far
    char m_szSection[SLG_SPEC_SYMBOL] = {};
};

// One sub-step of the definition section `section` of the table at definitionTable into spec: 0 to be called
// again, E_FAIL when the definition is complete, -1 when it fails. iterator is null at the first call; the
// reader keeps its state there and deletes it (setting it null) on completion or failure. On failure the
// arrays the definition took from the pool are freed and their pointers cleared.
int ReadUnitDef(CSlgWorld& world, CSlgLoadCache& cache, CSlgUnitDefIterator*& iterator,
                const char* definitionTable, const char* section, const char* weaponTable, SlgUnitSpec& spec);

// Mount n of the definition section selected in definition, with the weapon section it names in weapons: 1,
// or 0 when a required key is missing or a count is out of range (logged). Leaves definition's section as
// it found it (the weapon table may be the same table).
int ReadWeaponSpec(CSlgWorld& world, CSlgLoadCache& cache, const CIdxRead& definition, const char* section,
                   const CIdxRead& weapons, int n, SlgWeaponSpec& weapon);

// The shot block at key base of the selected section: 1, or 0 when a required key is missing.
// withPitch: the block's pitch range (base + 14) is read (unit-definition frame parts); else it stays 0.
int ReadShotSpec(CSlgWorld& world, CSlgLoadCache& cache, const CIdxRead& table, int base, bool withPitch,
                 SlgShotSpec& shot);

// Frees the arrays of weapon records, projectile kinds and frame parts still held by spec and clears them.
void FreeUnitDefArrays(SlgUnitSpec& spec);
// The same, closing first the models those records hold (through models when there is a manager).
void ReleaseUnitDefArrays(CMObjMgr* models, SlgUnitSpec& spec);

// "A" to "E" -> 0x10000 to 0x50000 (other first characters 0), + 1 for a second character "+", + 2 for "-".
uint32_t ParseGrade(const char* grade);
// The detail and depth offsets of keys, limited to the alternatives the tables keep.
int SlgDetailOffset(const CSlgWorld& world);        // d: 0 to 2
int SlgClampedDetailOffset(const CSlgWorld& world); // c: 0 to 2
int SlgDepthOffset(const CSlgWorld& world);         // e: 0 or 1
