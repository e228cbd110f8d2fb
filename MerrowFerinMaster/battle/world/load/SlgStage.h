// The map table's STAGE section and the completion of a battle's loading. The loader calls one method per
// load state; each returns 0 or a load error. EffectsStep and CompleteStep take several calls: the loader
// repeats them until EffectsDone() or IsComplete() says they are over.
//
// The reader keeps the paths the later steps need. The map table it reads is the load cache's, shared with
// the other readers of the battle and closed by the cache alone.
#pragma once

#include "battle/world/SlgEntity.h"

#include "Orn3DGrp/Handle.h"
#include "OrnBase/OrnBaseDef.h"

#include <cstdint>
#include <memory>

class CIdxRead;
class CSlgLoadCache;
class CSlgWorld;

enum SlgStageError : ErrorCode
{
    SLGERR_ABORT = 0xF5100000,
    SLGERR_AREA = 0xF5100002, // area grid cannot be built, or the area's size is out of range
    SLGERR_SECTION = 0xF5100003,
    SLGERR_STAGE_NAME = 0xF5100004,
    SLGERR_MESSAGE_TABLE = 0xF5100006, // + 0 .. 3 for AW, EF, MF, LF and MO
    SLGERR_UNIT_TABLE = 0xF510000A,    // + 0 .. 3 for AW, EF, MF, LF and MO
    SLGERR_PLACEMENT = 0xF510000D,     // also: a unit's creation ended the battle while it loaded
    SLGERR_WEAPON_TABLE = 0xF510000E,
    SLGERR_AREA_MESH_KEY = 0xF510000F,
    SLGERR_OBSTACLE_KEY = 0xF5100010,
    SLGERR_STAGE_FILE = 0xF5100011,    // keys 82, 84, 85 + e, 87
    SLGERR_OVERLAY_MODEL = 0xF5100012, // + 0, 1 for keys 77, 78
    SLGERR_TUNING = 0xF5100064,        // + key - 100 for keys 100 to 110
    SLGERR_AREA_MESH = 0xF51000D4,
    SLGERR_OBSTACLE_MESH = 0xF51000D5,
    SLGERR_PATH_GRAPH = 0xF51000D6, // also: no lead unit for the battle camera
    SLGERR_EFFECTS = 0xF51000D7,    // the effect table never finished loading
};

// The completion's sub-states, in order.
enum SlgCompleteState
{
    SLGDONE_OPEN = 0,
    SLGDONE_PLACE_FIRST = 1, // 1 to 5: AW_UNIT, EF_UNIT, MF_UNIT, LF_UNIT, MO_UNIT
    SLGDONE_END_CONDITIONS = 7,
    SLGDONE_MESHES = 8,
    SLGDONE_PATH_GRAPH = 9,
    SLGDONE_CAMERAS = 10,
    SLGDONE_RESET = 11,
    SLGDONE_FONTS = 12,
    SLGDONE_COUNTERS = 13,
    SLGDONE_OVERLAY_FIRST = 14, // 14, 15
    SLGDONE_AREA_GRID = 256,
};

class CSlgStageReader
{
public:
    static constexpr int kPathSize = 261;
    static constexpr int kSections = 5;
    // Area sides in thousands: a missing side or 0 takes the default, which the area grid's 8000 divides.
    static constexpr int kDefaultSide = 96;
    static constexpr int kMaxSide = 1000;
    // More pump calls than any effect table has entries: a manager that never finishes fails the load.
    static constexpr int kMaxEffectPumps = 65536;

    CSlgStageReader(CSlgWorld& world, CSlgLoadCache& cache, const char* mapTablePath);
    virtual ~CSlgStageReader();
    CSlgStageReader(const CSlgStageReader&) = delete;
    CSlgStageReader& operator=(const CSlgStageReader&) = delete;

    ErrorCode Area();        // 192: name, area, placement counts, start unit and camera
    ErrorCode Rules();       // 208: time limit, flags, texts, table names
    ErrorCode Files();       // 224: meshes, cut-ins, face sets, placement frames
    ErrorCode Models();      // 240: overlay models
    ErrorCode Projections(); // 272: scene projections, sound interval, music, order sounds, tuning values
    // 273, one sub-step per call; true once the sub-state reached 4 (the progress words then name the
    // placement phase). A load error is left in the result.
    bool EffectsStep(ErrorCode* result);
    bool EffectsDone() const { return m_nEffectState >= 4; }
    // 288, one sub-state per call (a placement entry per call inside a section).
    ErrorCode CompleteStep();
    bool IsComplete() const { return m_bComplete; }
    int GetCompleteState() const { return m_nCompleteState; }
    int GetPlacementTotal() const { return m_nPlacementTotal; }

    // Paths kept for the later steps; "NULL" or the full path.
    const char* GetMessageTable(int section) const { return m_szMessageTables[section]; }
    const char* GetUnitTable(int section) const { return m_szUnitTables[section]; }
    const char* GetWeaponTable() const { return m_szWeaponTable; }
    const char* GetObstacleMesh() const { return m_szObstacleMesh; }
    const char* GetAreaMesh() const { return m_szAreaMesh; }
    const char* GetArrivalMesh() const { return m_szArrivalMesh; }
    const char* GetCutInTable() const { return m_szCutInTable; }
    const char* GetFaceSetTable() const { return m_szFaceSetTable; }
    const char* GetPlacementModel() const { return m_szPlacementModel; }
    const char* GetOverlayModel(int i) const { return m_szOverlayModels[i]; }
    const char* GetEffectTable() const { return m_szEffectTable; }
    const char* GetDebrisTable() const { return m_szDebrisTable; }

protected:
    // Later parts of the battle fill these in; by default they do nothing and succeed.
    // The scene reader's projections of both scenes.
    virtual void SetSceneProjections() {}
    // Creates the unit of a placement entry that has been checked: 0 once created, 1 to be called again for
    // the same entry (its tables are read a step at a time), anything else fails the load.
    virtual int PlaceUnit(int section, int keyBase, const CIdxRead& table, Handle<tagModel> frames);
    // The battle set-up task that makes the HUD once loading is over.
    virtual int CreateSetupTask() { return 0; }
    // The cursor's digit counters and the boss-marker pictures.
    virtual int CreateHudCounters() { return 0; }

private:
    ErrorCode SelectStage() const;
    // dest := the file of key under the UI path folder; false when the key is missing or unusable.
    bool ReadFile(int key, int folderRow, char* dest) const;
    bool ReadInt(const CIdxRead& table, int key, long long* value) const;
    int ReadPlacement(int section);
    int CheckPlacementEntry(int section, int keyBase) const;
    void ReadUnitList(int firstKey, SlgHandle list[8]) const;
    ErrorCode ReadEndConditions();
    ErrorCode ReadMeshes();
    ErrorCode MakeCameras();
    ErrorCode ResetWorld();
    void MakeFonts();
    void OpenOverlayModel(int i);

    CSlgWorld& m_world;
    CSlgLoadCache& m_cache;
    CIdxRead* m_pTable = nullptr; // the cache's
    char m_szMapTable[kPathSize] = {};

    char m_szMessageTables[kSections][kPathSize] = {};
    char m_szUnitTables[kSections][kPathSize] = {};
    char m_szWeaponTable[kPathSize] = {};
    char m_szObstacleMesh[kPathSize] = {};
    char m_szAreaMesh[kPathSize] = {};
    char m_szArrivalMesh[kPathSize] = {};
    char m_szCutInTable[kPathSize] = {};
    char m_szFaceSetTable[kPathSize] = {};
    char m_szPlacementModel[kPathSize] = {};
    char m_szOverlayModels[2][kPathSize] = {};
    char m_szEffectTable[kPathSize] = {};
    char m_szDebrisTable[kPathSize] = {};

    int m_nEffectState = 0;
    int m_nEffectPumps = 0;
    int m_nPlacementTotal = 0;

    // The completion iterator: a second reader of the map table and the placement-frame model.
    std::unique_ptr<CIdxRead> m_pPlacementTable;
    Handle<tagModel> m_hPlacementFrames;
    int m_nCompleteState = SLGDONE_OPEN;
    int m_nEntry = -1; // -1: the current section is not selected yet
    bool m_bEntryChecked = false;
    bool m_bComplete = false;
};
