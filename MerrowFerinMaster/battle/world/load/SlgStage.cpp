/*
 * Reads the map table's STAGE section and its five unit placement sections into the world, one
 * loader state per call, then builds the meshes, path graph, cameras, fonts and area grid from
 * what was read. Area, Rules, Files, Models and Projections each reselect STAGE on the table
 * shared through the load cache, and fill either the world or path buffers kept here for later
 * states. Area must run before EffectsStep and CompleteStep, which use its placement counts, and
 * Files before CompleteStep, whose mesh and placement steps read its paths. EffectsStep and
 * CompleteStep are resumable state machines: the caller repeats each until it reports completion.
 * The PATH_GRAPH step releases the shared table, so SelectStage fails in any STAGE reader called
 * after it.
 */
#include "battle/world/load/SlgStage.h"

#include "VQTexts.h"

#include "battle/world/SlgCamera.h"
#include "battle/world/SlgWorld.h"
#include "battle/world/load/SlgLoadCache.h"
#include "battle/world/load/SlgParams.h"
#include "battle/world/sound/SlgSoundMan.h"
#include "battle/world/ui/SlgUiPaths.h"

#include "SlgKeys.h"

#include "Orn2DGrp/CGMan.h"
#include "Orn3DGrp/CDebris.h"
#include "Orn3DGrp/CEffect.h"
#include "Orn3DGrp/CMObjMgr.h"
#include "OrnBase/CIdxRead.h"
#include "OrnBase/CLog.h"

#include "platform/gdi.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr const char* kSource = "CSlgStageReader";
// Indexed by placement section: the same index picks the count key in Area, the slot in
// m_nPlacementCounts and the CompleteStep state SLGDONE_PLACE_FIRST + index.
constexpr const char* kSectionNames[CSlgStageReader::kSections] = {"AW_UNIT", "EF_UNIT", "MF_UNIT", "LF_UNIT",
                                                                   "MO_UNIT"};
constexpr float kPi = 3.14159265358979f;

void CopyText(char* dest, size_t size, const char* text)
{
    // Going through snprintf truncates to size and always terminates the buffer, which a plain
    // copy would not do.
    std::snprintf(dest, size, "%s", text);
}

} // namespace

CSlgStageReader::CSlgStageReader(CSlgWorld& world, CSlgLoadCache& cache, const char* mapTablePath)
    : m_world(world), m_cache(cache)
{
    // A null path is stored as an empty name, so that the failure logs still have a string to
    // print.
    CopyText(m_szMapTable, sizeof m_szMapTable, mapTablePath ? mapTablePath : "");
    // The cache may give back null when the table cannot be opened; nothing fails here, and the
    // first SelectStage reports it instead.
    m_pTable = m_cache.CacheTable(mapTablePath);
}

CSlgStageReader::~CSlgStageReader()
{
    // Only needed when ReadEndConditions, which closes this model and clears the handle, never
    // ran.
    if (m_hPlacementFrames && m_world.Services().ObjMgr())
        m_world.Services().ObjMgr()->CloseMObj(m_hPlacementFrames);
}

bool CSlgStageReader::ReadInt(const CIdxRead& table, int key, long long* value) const
{
    // false only for a missing key. A present value that is not a number, or is out of range, is
    // logged and read as 0 but still returns true, so callers cannot tell it apart from a written
    // 0.
    const char* text = table.GetStrFromIdx(key);
    if (text == nullptr)
        return false;
    errno = 0;
    char* end = nullptr;
    // Base 0 lets strtoll accept decimal, a 0x hex value or a leading-0 octal value.
    long long v = std::strtoll(text, &end, 0);
    if (end == text || errno == ERANGE)
    {
        LogFailure(kSource, "STAGE %d: \"%s\" is not a number", key, text);
        v = 0;
    }
    *value = v;
    return true;
}

bool CSlgStageReader::ReadFile(int key, int folderRow, char* dest) const
{
    // dest is emptied first, so a missing key leaves an empty path rather than the previous
    // contents.
    dest[0] = '\0';
    char name[kPathSize];
    if (!m_pTable->GetStrFromIdx(key, name, sizeof name))
        return false;
    const char* folder = m_world.Services().UiPath(SLGUI_PATHS, folderRow);
    // A path that cannot be built is still accepted when the builder wrote "NULL" into dest; later
    // steps test for that word and treat the file as absent.
    if (!m_world.MakeDataPath(dest, folder, name) && std::strcmp(dest, "NULL") != 0)
        return false;
    return true;
}

// The map table is shared with the battle's other readers, so each state selects its section afresh.
ErrorCode CSlgStageReader::SelectStage() const
{
    // Null when the cache could not open the table, and also after CompleteStep's PATH_GRAPH step
    // has released it.
    if (m_pTable == nullptr)
    {
        LogFailure(kSource, "map table %s is not open", m_szMapTable);
        return SLGERR_AREA;
    }
    if (!m_pTable->OpenSection("STAGE"))
    {
        LogFailure(kSource, "%s has no STAGE section", m_szMapTable);
        return SLGERR_SECTION;
    }
    return 0;
}

ErrorCode CSlgStageReader::Area()
{
    if (ErrorCode e = SelectStage())
        return e;
    // The stage name is the only key in this state whose absence stops the load.
    if (!m_pTable->GetStrFromIdx(slgkey::stage::kName, m_world.m_szStageName, sizeof m_world.m_szStageName))
        return SLGERR_STAGE_NAME;

    // Each side in thousands: 0 and a missing key take a size the area grid divides, and a side the grid
    // cannot hold is refused here rather than overflowing the world's size.
    uint32_t* sides[2] = {&m_world.Stage().m_nAreaWidth, &m_world.Stage().m_nAreaDepth};
    for (int i = 0; i < 2; i++)
    {
        long long side = 0;
        // ReadInt failing means the key is missing; a missing key and 0 both take kDefaultSide.
        if (!ReadInt(*m_pTable, slgkey::stage::kAreaWidth + i, &side) || side == 0)
            side = kDefaultSide;
        if (side < 0 || side > kMaxSide)
        {
            LogFailure(kSource, "STAGE %d: an area side of %lld thousand is outside 1 to %d",
                       slgkey::stage::kAreaWidth + i, side, kMaxSide);
            return SLGERR_AREA;
        }
        *sides[i] = static_cast<uint32_t>(side) * 1000u;
    }
    m_world.m_nCellSize = 1000;
    m_world.m_nCellsAcross = m_world.Stage().m_nAreaWidth / 1000;
    m_world.m_nCellsDeep = m_world.Stage().m_nAreaDepth / 1000;

    for (int i = 0; i < kSections; i++)
    {
        long long count = 0;
        // The result is ignored: a missing count key leaves 0, so that section places no units but
        // must still exist when placement opens it.
        ReadInt(*m_pTable, slgkey::stage::kPlacementCounts + i, &count);
        // Each entry owns twenty keys from 100; more entries than keys would wrap.
        if (count < 0 || count > 100000)
        {
            LogFailure(kSource, "STAGE %d: %lld placement entries", slgkey::stage::kPlacementCounts + i,
                       count);
            return SLGERR_PLACEMENT;
        }
        m_world.m_nPlacementCounts[i] = static_cast<int>(count);
    }

    // The start camera is read with or without a start unit, so a table without key 10 still starts at the
    // documented 0, 0, 1000.
    char symbol[16];
    m_world.m_nStartUnitId = 0xFFFF;
    // 0xFFFF stands for no start unit; MakeCameras only selects a unit when this differs from it.
    if (m_pTable->GetStrFromIdx(slgkey::stage::kStartUnit, symbol, sizeof symbol))
        m_world.m_nStartUnitId = static_cast<uint16_t>(CSlgWorld::ParseSymbolCode(symbol));
    int pitch = 0, yaw = 0, distance = 1000;
    if (const char* camera = m_pTable->GetStrFromIdx(slgkey::stage::kStartCamera))
        std::sscanf(camera, "%d,%d,%d", &pitch, &yaw, &distance);
    // Degrees to radians: 30 becomes about 0.5236.
    m_world.m_fCameraStartPitch = static_cast<float>(pitch) * kPi / 180.0f;
    m_world.m_fCameraStartYaw = static_cast<float>(yaw) * kPi / 180.0f;
    m_world.m_fCameraStartDistance = static_cast<float>(distance);
    return 0;
}

ErrorCode CSlgStageReader::Rules()
{
    if (ErrorCode e = SelectStage())
        return e;
    long long minutes = 0;
    ReadInt(*m_pTable, slgkey::stage::kTimeLimit, &minutes);
    // The cap of 100000 keeps minutes * 60 (at most 6,000,000 seconds) inside an int; a bad limit
    // means no limit rather than a failure.
    if (minutes < 0 || minutes > 100000)
    {
        LogFailure(kSource, "STAGE 20: a time limit of %lld minutes; none kept", minutes);
        minutes = 0;
    }
    m_world.m_nTimeLimit = static_cast<int>(minutes * 60);
    m_world.Clock().SetRemainingTime(static_cast<float>(m_world.m_nTimeLimit));
    m_world.Clock().ForgetDigitPictures();

    long long limit = 0;
    ReadInt(*m_pTable, slgkey::stage::kProjectileLimit, &limit);
    // Clamped in 64 bits before narrowing, so negative values become 0 and huge ones stay within
    // int.
    m_world.m_nProjectileLimit = static_cast<int>(std::clamp<long long>(limit, 0, 0x7FFFFFFF));
    m_world.m_nLiveProjectiles = 0;

    // The second argument is the value used when the key is missing, so going to the result and
    // the side-20 picture default to on while the others default to off.
    auto flag = [this](int key, int missing) {
        const char* text = m_pTable->GetStrFromIdx(key);
        return text ? CSlgWorld::ParseBool(text) : missing;
    };
    m_world.m_bOtherSidePicture = flag(slgkey::stage::kOtherSidePicture, 0);
    m_world.m_bGoToResult = flag(slgkey::stage::kGoToResult, 1);
    m_world.m_bSide20Picture = flag(slgkey::stage::kSide20Picture, 1);
    m_world.m_bBgmArmed = flag(slgkey::stage::kBgmWaitsForShot, 0);

    for (int i = 0; i < 9; i++)
    {
        char* text = m_world.m_szMissionTexts[i];
        if (!m_pTable->GetStrFromIdx(slgkey::stage::kMissionTexts + i, text,
                                     sizeof m_world.m_szMissionTexts[i]))
            CopyText(text, sizeof m_world.m_szMissionTexts[i], " ");
    }

    // The codes are indexed like kSectionNames; the last two sections share a code, so a failure
    // with 0xF5100009 or 0xF510000D may come from either.
    static constexpr ErrorCode kMessageCodes[kSections] = {0xF5100006, 0xF5100007, 0xF5100008, 0xF5100009,
                                                           0xF5100009};
    static constexpr ErrorCode kUnitCodes[kSections] = {0xF510000A, 0xF510000B, 0xF510000C, 0xF510000D,
                                                        0xF510000D};
    for (int i = 0; i < kSections; i++)
        if (!ReadFile(slgkey::stage::kMessageTables + i, slgkey::uipath::paths::kMessageTables,
                      m_szMessageTables[i]))
            return kMessageCodes[i];
    for (int i = 0; i < kSections; i++)
        if (!ReadFile(slgkey::stage::kUnitTables + i, slgkey::uipath::paths::kUnitTables, m_szUnitTables[i]))
            return kUnitCodes[i];
    if (!ReadFile(slgkey::stage::kWeaponTable, slgkey::uipath::paths::kTables, m_szWeaponTable))
        return SLGERR_WEAPON_TABLE;

    // Without a parameter service the two paths keep whatever the world already held.
    if (const CSlgParams* params = m_world.Services().Params())
    {
        CopyText(m_world.m_szParamPaths[0], sizeof m_world.m_szParamPaths[0], params->m_szDroneModel);
        CopyText(m_world.m_szParamPaths[1], sizeof m_world.m_szParamPaths[1], params->m_szPath376);
    }
    return 0;
}

ErrorCode CSlgStageReader::Files()
{
    if (ErrorCode e = SelectStage())
        return e;
    if (!ReadFile(slgkey::stage::kAreaMesh, slgkey::uipath::paths::kStage, m_szAreaMesh))
        return SLGERR_AREA_MESH_KEY;
    if (!ReadFile(slgkey::stage::kObstacleMesh, slgkey::uipath::paths::kStage, m_szObstacleMesh))
        return SLGERR_OBSTACLE_KEY;
    // These four files share one error code, so the code alone does not say which key failed.
    if (!ReadFile(slgkey::stage::kCutInTable, slgkey::uipath::paths::kStage, m_szCutInTable) ||
        !ReadFile(slgkey::stage::kFaceSetTable + m_world.m_nDepthIndex, slgkey::uipath::paths::kStage,
                  m_szFaceSetTable) ||
        !ReadFile(slgkey::stage::kArrivalMesh, slgkey::uipath::paths::kStage, m_szArrivalMesh) ||
        !ReadFile(slgkey::stage::kPlacementModel, slgkey::uipath::paths::kStage, m_szPlacementModel))
        return SLGERR_STAGE_FILE;
    CopyText(m_world.m_szCutInTable, sizeof m_world.m_szCutInTable, m_szCutInTable);
    CopyText(m_world.m_szFaceSetTable, sizeof m_world.m_szFaceSetTable, m_szFaceSetTable);
    return 0;
}

ErrorCode CSlgStageReader::Models()
{
    if (ErrorCode e = SelectStage())
        return e;
    for (int i = 0; i < 2; i++)
        if (!ReadFile(slgkey::stage::kOverlayModels + i, slgkey::uipath::paths::kStageModels,
                      m_szOverlayModels[i]))
            return SLGERR_OVERLAY_MODEL + i;
    return 0;
}

ErrorCode CSlgStageReader::Projections()
{
    if (ErrorCode e = SelectStage())
        return e;
    SetSceneProjections();
    if (m_world.Services().Sound())
        m_world.Services().Sound()->SetInterval(0.02f);

    if (!ReadFile(slgkey::stage::kMusic, slgkey::uipath::paths::kMusic, m_world.m_szStageBgm))
        CopyText(m_world.m_szStageBgm, sizeof m_world.m_szStageBgm, "NULL");
    const char* repair = m_pTable->GetStrFromIdx(slgkey::stage::kRepairSound);
    // -1 marks a sound that is not set.
    m_world.m_nRepairSound = repair ? m_world.SoundSymbolToNumber(repair) : -1;
    const char* supply = m_pTable->GetStrFromIdx(slgkey::stage::kSupplySound);
    m_world.m_nSupplySound = supply ? m_world.SoundSymbolToNumber(supply) : -1;

    // Entry i is filled from key kTuning + i, so this order must follow the key order.
    float* const tuning[slgkey::stage::kTuningCount] = {
        &m_world.m_fEscortFactor,      &m_world.m_fTuning101,       &m_world.m_fGaugeGainDealt,
        &m_world.m_fGaugeGainReceived, &m_world.m_fRepairGaugeGain, &m_world.m_fSupplyGaugeCost,
        &m_world.m_fGaugeCapTime,      &m_world.m_fGaugeCapLevel,   &m_world.m_fLowDurability,
        &m_world.m_fSupplyCostRate,    &m_world.m_fScoreRate};
    for (int i = 0; i < slgkey::stage::kTuningCount; i++)
    {
        const char* text = m_pTable->GetStrFromIdx(slgkey::stage::kTuning + i);
        // Every tuning key is required: the first missing or non-numeric one stops the state, with
        // SLGERR_TUNING + i naming it by offset.
        if (text == nullptr || std::sscanf(text, "%f", tuning[i]) != 1)
        {
            LogFailure(kSource, "STAGE %d: no tuning value", slgkey::stage::kTuning + i);
            return SLGERR_TUNING + i;
        }
    }
    return 0;
}

// Returns true once state 4 is reached. Before that it is one step a call; *result is nonzero only
// on failure, and then false is returned as well.
bool CSlgStageReader::EffectsStep(ErrorCode* result)
{
    *result = 0;
    // The detail level, clamped to 0..2, picks one of three consecutive effect and debris table
    // keys.
    const int d = std::clamp(m_world.m_nDetail, 0, 2);
    // Only states 0 and 2 read the table; state 1 only pumps the effect manager and state 3 uses
    // values read earlier.
    if (m_nEffectState < 3 && m_nEffectState != 1)
    {
        if ((*result = SelectStage()) != 0)
            return false;
    }
    switch (m_nEffectState)
    {
    case 0:
        if (!ReadFile(slgkey::stage::kEffectTable + d, slgkey::uipath::paths::kModels, m_szEffectTable))
            CopyText(m_szEffectTable, sizeof m_szEffectTable, "NULL");
        // A manager that cannot take its table skips the pumping: it would never report the end of it.
        if (m_world.Services().Effect() == nullptr || m_world.Services().Effect()->Init(m_szEffectTable) != 0)
        {
            if (m_world.Services().Effect())
                LogFailure(kSource, "effect table %s not loaded", m_szEffectTable);
            // Without a manager, or when Init refuses the table, the pumping state is skipped and
            // the load goes on without effects.
            m_nEffectState = 2;
        }
        else
            m_nEffectState = 1;
        break;
    case 1:
        // A nonzero InitPump ends loading; zero means pump again on the next call, up to
        // kMaxEffectPumps calls before the load fails.
        if (m_world.Services().Effect()->InitPump() != 0)
            m_nEffectState = 2;
        else if (++m_nEffectPumps >= kMaxEffectPumps)
        {
            LogFailure(kSource, "effect table %s does not finish loading", m_szEffectTable);
            *result = SLGERR_EFFECTS;
            return false;
        }
        break;
    case 2:
        // The debris table may be missing; it is then initialised with "NULL".
        if (!ReadFile(slgkey::stage::kDebrisTable + d, slgkey::uipath::paths::kStage, m_szDebrisTable))
            CopyText(m_szDebrisTable, sizeof m_szDebrisTable, "NULL");
        if (m_world.Services().Debris())
            m_world.Services().Debris()->Init(m_szDebrisTable);
        m_nEffectState = 3;
        break;
    case 3:
        if (CSlgParams* params = m_world.Services().Params())
        {
            for (int i = 0; i < 2; i++)
            {
                m_world.m_hExtraUnitModels[i] = params->m_hExtraModels[i];
                // The parameter's handles are cleared after the copy, so each model is held by the
                // world alone.
                params->m_hExtraModels[i] = Handle<tagModel>();
            }
        }
        // These counters drive the next load phase: ReadPlacement adds one to m_nLoadDone per
        // placed entry until it reaches this total.
        m_nPlacementTotal = 0;
        for (int count : m_world.m_nPlacementCounts)
            m_nPlacementTotal += count;
        m_nEffectState = 4;
        m_world.m_nLoadDone = 0;
        m_world.m_nLoadPhase = 4;
        m_world.m_nLoadExpected = m_nPlacementTotal;
        break;
    default:
        break;
    }
    return m_nEffectState >= 4;
}

int CSlgStageReader::PlaceUnit(int, int, const CIdxRead&, Handle<tagModel>)
{
    return 0;
}

int CSlgStageReader::CheckPlacementEntry(int section, int keyBase) const
{
    const CIdxRead& t = *m_pPlacementTable;
    // Logs the key's full number within the section and makes the check fail.
    auto fail = [&](int k) {
        LogFailure(kSource, "%s key %d: missing or malformed", kSectionNames[section], keyBase + k);
        return -1;
    };
    char text[32];
    // Only presence is tested for the next three keys, with 16 or 8 given as the buffer size; the
    // text itself is discarded.
    if (!t.GetStrFromIdx(keyBase + slgkey::placement::kUnitId, text, 16))
        return fail(slgkey::placement::kUnitId);
    if (!t.GetStrFromIdx(keyBase + slgkey::placement::kDefinition, text, 8))
        return fail(slgkey::placement::kDefinition);
    if (!t.GetStrFromIdx(keyBase + slgkey::placement::kMessageSet, text, 8))
        return fail(slgkey::placement::kMessageSet);
    const char* frame = t.GetStrFromIdx(keyBase + slgkey::placement::kFrame);
    // A unit without a frame name, or with "NULL", must give its placement as a matrix of exactly
    // sixteen comma-separated floats.
    if (frame == nullptr || std::strcmp(frame, "NULL") == 0)
    {
        const char* matrix = t.GetStrFromIdx(keyBase + slgkey::placement::kMatrix);
        float m[16];
        if (matrix == nullptr || std::sscanf(matrix, "%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f", &m[0],
                                             &m[1], &m[2], &m[3], &m[4], &m[5], &m[6], &m[7], &m[8], &m[9],
                                             &m[10], &m[11], &m[12], &m[13], &m[14], &m[15]) != 16)
            return fail(slgkey::placement::kMatrix);
    }
    float life[2];
    const char* lifeText = t.GetStrFromIdx(keyBase + slgkey::placement::kLife);
    // Life needs two comma-separated floats.
    if (lifeText == nullptr || std::sscanf(lifeText, "%f,%f", &life[0], &life[1]) != 2)
        return fail(slgkey::placement::kLife);
    for (int k : {slgkey::placement::kCommandable, slgkey::placement::kOrder, slgkey::placement::kTarget,
                  slgkey::placement::kGrade})
        if (t.GetStrFromIdx(keyBase + k) == nullptr)
            return fail(k);
    int digits[8];
    const char* flags = t.GetStrFromIdx(keyBase + slgkey::placement::kBehaviour);
    // Each %1d reads one digit, so the behaviour key must be eight single digits separated by
    // commas, such as "1,0,0,1,0,0,0,1".
    if (flags == nullptr ||
        std::sscanf(flags, "%1d,%1d,%1d,%1d,%1d,%1d,%1d,%1d", &digits[0], &digits[1], &digits[2], &digits[3],
                    &digits[4], &digits[5], &digits[6], &digits[7]) != 8)
        return fail(slgkey::placement::kBehaviour);
    return 0;
}

int CSlgStageReader::ReadPlacement(int section)
{
    // m_nEntry is -1 until the section is opened; the section is opened even when its count is 0,
    // so a missing section fails the load either way.
    if (m_nEntry < 0)
    {
        if (!m_pPlacementTable || !m_pPlacementTable->OpenSection(kSectionNames[section]))
        {
            LogFailure(kSource, "%s has no %s section", m_szMapTable, kSectionNames[section]);
            return SLGERR_SECTION;
        }
        m_nEntry = 0;
    }
    if (m_nEntry < m_world.m_nPlacementCounts[section])
    {
        // Each entry owns kStride keys starting at kFirst, and entry n starts at kFirst + kStride
        // * n.
        const int keyBase = slgkey::placement::kFirst + slgkey::placement::kStride * m_nEntry;
        // The check runs once per entry, not on every repeat call while PlaceUnit asks to be
        // called again.
        if (!m_bEntryChecked)
        {
            if (CheckPlacementEntry(section, keyBase) != 0)
                return SLGERR_PLACEMENT;
            m_bEntryChecked = true;
        }
        const int placed = PlaceUnit(section, keyBase, *m_pPlacementTable, m_hPlacementFrames);
        // 1 from PlaceUnit means the entry is not finished: the same entry is tried again on the
        // next call.
        if (placed == 1)
            return 0;
        m_bEntryChecked = false;
        if (placed != 0)
            return SLGERR_PLACEMENT;
        // Each finished entry raises the progress count that EffectsStep set up.
        m_world.m_nLoadDone++;
        m_nEntry++;
        // More entries remain: return and keep this state. The last entry, or a count of 0, falls
        // through to the section's end.
        if (m_nEntry < m_world.m_nPlacementCounts[section])
            return 0;
    }
    m_nEntry = -1;
    // Moves to the next placement section, or after the fifth to the end conditions; m_nEntry -1
    // makes that section open on its first call.
    m_nCompleteState = section + 1 < kSections ? SLGDONE_PLACE_FIRST + section + 1 : SLGDONE_END_CONDITIONS;
    return 0;
}

void CSlgStageReader::ReadUnitList(int firstKey, SlgHandle list[8]) const
{
    char symbol[16];
    // Reads at most eight unit symbols from consecutive keys; the first missing key ends the list,
    // and every slot after it is cleared.
    for (int k = 0; k < 8; k++)
    {
        list[k] = SlgHandle();
        if (!m_pPlacementTable->GetStrFromIdx(firstKey + k, symbol, sizeof symbol))
        {
            for (int rest = k + 1; rest < 8; rest++)
                list[rest] = SlgHandle();
            return;
        }
        list[k] = m_world.FindUnitByCode(static_cast<uint16_t>(CSlgWorld::ParseSymbolCode(symbol)), 0);
    }
}

ErrorCode CSlgStageReader::ReadEndConditions()
{
    CIdxRead& t = *m_pPlacementTable;
    // Reselected on the placement copy, which placement left on a unit section.
    if (!t.OpenSection("STAGE"))
        return SLGERR_SECTION;
    auto flag = [&t](int key) { return CSlgWorld::ParseBool(t.GetStrFromIdx(key)); };
    // The protect defeat is armed in every stage; the remaining conditions are added only when
    // their keys say YES.
    DWORD flags = SLGEND_PROTECT;
    // All three lists are cleared first, so a condition that is off leaves its list empty.
    for (SlgHandle* list : {m_world.m_hTargets, m_world.m_hArrivals, m_world.m_hProtects})
        for (int k = 0; k < 8; k++)
            list[k] = SlgHandle();
    if (flag(slgkey::stage::kWinNoEnemies))
        flags |= SLGEND_GENOCIDE;
    if (flag(slgkey::stage::kWinTargetsGone))
    {
        flags |= SLGEND_DESTROY;
        ReadUnitList(slgkey::stage::kTargetList, m_world.m_hTargets);
    }
    if (flag(slgkey::stage::kWinTimeUp))
        flags |= SLGEND_PASSTIME;
    if (flag(slgkey::stage::kWinArrival))
    {
        flags |= SLGEND_ARRIVAL;
        ReadUnitList(slgkey::stage::kArrivalList, m_world.m_hArrivals);
    }
    if (flag(slgkey::stage::kLoseTimeUp))
        flags |= SLGEND_TIMEOVER;
    if (const char* protect = t.GetStrFromIdx(slgkey::stage::kProtect))
    {
        // A protect value that reads as NO adds SLGEND_PROTECT_ANY; either way the protect list is
        // read.
        if (!CSlgWorld::ParseBool(protect))
            flags |= SLGEND_PROTECT_ANY;
        ReadUnitList(slgkey::stage::kProtectList, m_world.m_hProtects);
    }
    else
    {
        // The protect defeat is always armed, and with no unit to protect it is met at the first check.
        LogFailure(kSource, "STAGE 221 missing: the battle is lost at its first end check; a stage without "
                            "protected units sets 221 = NO");
    }
    long long destroy = 0;
    ReadInt(t, slgkey::stage::kDestroyTarget, &destroy);
    m_world.m_nDestroyTarget = static_cast<int>(std::clamp<long long>(destroy, 0, 0x7FFFFFFF));
    // A destroy count of 0 leaves that win condition off.
    if (m_world.m_nDestroyTarget != 0)
        flags |= SLGEND_DESTROY_NUM;
    m_world.m_dwEndFlags = flags;

    // The placement frames are only needed while units are placed, so they are closed here.
    if (m_hPlacementFrames && m_world.Services().ObjMgr())
        m_world.Services().ObjMgr()->CloseMObj(m_hPlacementFrames);
    m_hPlacementFrames = Handle<tagModel>();
    t.CloseSection();
    return 0;
}

ErrorCode CSlgStageReader::ReadMeshes()
{
    // The old mesh is freed first; with "NULL" as its path the area mesh is left empty without
    // failing.
    FreeStageMesh(m_world.Stage().m_stageArea);
    if (std::strcmp(m_szAreaMesh, "NULL") != 0 && !ReadXMesh(m_szAreaMesh, m_world.Stage().m_stageArea))
    {
        m_world.NoteLoadFailedFile(m_szAreaMesh);
        return SLGERR_AREA_MESH;
    }
    // The arrival region is read first and moved into its own record, so the obstacle mesh read next
    // cannot overwrite it.
    FreeStageMesh(m_world.Stage().m_arrival);
    SlgQuadMesh arrival;
    if (std::strcmp(m_szArrivalMesh, "NULL") != 0 && ReadXMeshQuads(m_szArrivalMesh, arrival))
    {
        m_world.Stage().m_arrival = arrival;
        m_world.Stage().m_arrival.bPresent = 1;
    }
    else
    {
        // An arrival mesh that is "NULL" or cannot be read is optional: it is marked absent rather
        // than failing.
        FreeStageMesh(arrival);
        m_world.Stage().m_arrival.bPresent = 0;
    }
    FreeStageMesh(m_world.Stage().m_walls);
    // The obstacle mesh has no "NULL" exception: it must read, or the load stops.
    if (!ReadXMeshQuads(m_szObstacleMesh, m_world.Stage().m_walls))
    {
        m_world.NoteLoadFailedFile(m_szObstacleMesh);
        return SLGERR_OBSTACLE_MESH;
    }
    return 0;
}

ErrorCode CSlgStageReader::MakeCameras()
{
    using XMath::Vector3;
    const ISlgBody* lead = m_world.LookupFace<ISlgBody>(m_world.m_hPlayerUnits[0]);
    // When player unit 0 is not valid, the first unit of code 0x1000 in its group leads the camera
    // instead.
    if (!m_world.IsValid(m_world.m_hPlayerUnits[0]))
    {
        lead = nullptr;
        for (CSlgEntity* o : m_world.ObjectsOfGroup(SLGGROUP_UNIT1000))
        {
            const ISlgUnit* unit = SlgFace<ISlgUnit>(o);
            if (unit && unit->GetUnitCode() == 0x1000)
            {
                lead = SlgFace<ISlgBody>(o);
                break;
            }
        }
    }
    if (lead == nullptr)
    {
        LogFailure(kSource, "no player unit of code 0x1000 leads the battle camera");
        return SLGERR_PATH_GRAPH;
    }

    // Both old cameras are deleted and all three world pointers cleared before new ones are made,
    // so none is left pointing at a deleted camera.
    delete m_world.m_pBattleCamera;
    delete m_world.m_pMapCamera;
    m_world.m_pBattleCamera = m_world.m_pMapCamera = m_world.m_pCamera = nullptr;

    // The battle camera starts on the lead unit's position, turns with it and zooms between 100
    // and 130000.
    CSlgCamera* battle = new CSlgCamera(SlgCameraInit{&m_world, Vector3(), lead->GetPosition()});
    battle->m_bRotateWithUnit = 1;
    battle->m_fMinDistance = 100.0f;
    battle->m_fMaxDistance = 130000.0f;
    m_world.m_pBattleCamera = battle;

    // The map camera looks down at the origin from 80000 up and 30000 back.
    const Vector3 eye(0.0f, 80000.0f, -30000.0f);
    CSlgCamera* map = new CSlgCamera(SlgCameraInit{&m_world, eye, Vector3()});
    map->PushEye(eye);
    map->PushTarget(Vector3());
    map->m_fMinDistance = 30000.0f;
    map->m_fMaxDistance = 130000.0f;
    // 119999 lies inside 30000..130000, so the clamp keeps it.
    map->m_fDistance = std::clamp(119999.0f, map->m_fMinDistance, map->m_fMaxDistance);
    // 0.35 pi radians is 63 degrees of pitch.
    map->m_fPitch = 0.35f * kPi;
    map->m_fYaw = 0.0f;
    map->m_bRotateWithUnit = 0;
    m_world.m_pMapCamera = map;

    if (m_world.m_nStartUnitId != 0xFFFF)
    {
        // The start unit is only selected when a unit with its code is found.
        const SlgHandle start = m_world.FindUnitByCode(m_world.m_nStartUnitId, 1);
        if (m_world.IsValid(start))
            m_world.SelectObject(start, 0);
    }
    // Loading always ends in the battle view, with its view matrix handed to input.
    m_world.m_bMapView = 0;
    m_world.m_pCamera = battle;
    m_world.Input().m_matView = battle->GetView();
    return 0;
}

ErrorCode CSlgStageReader::ResetWorld()
{
    // A unit whose creation failed ends the battle while it loads; clearing that here would hide it.
    if (m_world.m_bEndingStarted)
    {
        LogFailure(kSource, "the battle ended while its units were created");
        return SLGERR_PLACEMENT;
    }
    if (CreateSetupTask() != 0)
        return SLGERR_PLACEMENT;
    // Clears the selection, win, pause, console and display state left from any earlier battle
    // before play starts.
    m_world.m_hud = HudSlots();
    m_world.m_hCandidate = SlgHandle();
    m_world.m_hPendingSelection = SlgHandle();
    m_world.m_bReleased = 0;
    m_world.m_bWon = 0;
    m_world.Clock().SetPlayerPause(0);
    m_world.m_bConsoleOpen = 0;
    m_world.m_bCutIn = 0;
    m_world.m_bWireFrame = 0;
    m_world.m_fEndCheckTime = 0.0f;
    for (SlgVertexArray& vb : m_world.m_vb)
        vb.nCount = 0;
    m_world.Clock().AllowPause(1);
    m_world.Clock().SetSteadyRate(1);
    m_world.m_bCameraSmoothing = 1;
    m_world.m_bConsoleState[0] = m_world.m_bConsoleState[1] = 1;
    // The clock is left frozen and pause is allowed; steady rate and camera smoothing are switched
    // on.
    m_world.Clock().Freeze(1);
    m_world.m_nDisplayState = 1;
    m_world.Input().m_matViewInverse = XMath::Matrix();
    m_world.m_matViewProjection = XMath::Matrix();
    BattleTally& tally = m_world.m_tally;
    // The tally is set to seven rows, and all eight entries of each column are zeroed.
    tally.nRows = 7;
    for (int i = 0; i < 8; i++)
        tally.lost[i] = tally.kills[i] = tally.bonus[i] = tally.points[i] = tally.total[i] = 0;
    return 0;
}

void CSlgStageReader::MakeFonts()
{
    CGMan* gman = m_world.Services().GMan();
    // Without a graphics manager no fonts are made, and the step still succeeds.
    if (gman == nullptr)
        return;
    // The large font is 20 pixels at weight 1000; the small one below is 12 pixels at default
    // weight. Both are fixed pitch in the Shift-JIS character set.
    HFONT large = CreateFontA(20, 0, 0, 0, 1000, 0, 0, 0, SHIFTJIS_CHARSET, OUT_CHARACTER_PRECIS,
                              CLIP_CHARACTER_PRECIS, PROOF_QUALITY, FIXED_PITCH, kFaceGothic);
    // The font replaced first is the manager's own: the world gives it back when it is released.
    HFONT previous = gman->SetFont(large);
    HFONT small = CreateFontA(12, 0, 0, 0, 0, 0, 0, 0, SHIFTJIS_CHARSET, OUT_CHARACTER_PRECIS,
                              CLIP_CHARACTER_PRECIS, PROOF_QUALITY, FIXED_PITCH, kFaceGothic);
    gman->SetFont(small);
    // The world keeps all three fonts, the manager's original among them.
    m_world.Services().SetFonts(large, small, previous);
    gman->SetFontSmooth(FALSE);
}

void CSlgStageReader::OpenOverlayModel(int i)
{
    const char* path = m_szOverlayModels[i];
    // An empty path leaves the overlay slot untouched.
    if (path[0] == '\0')
        return;
    m_world.m_hOverlayModels[i] = m_cache.CacheModel(path);
    // The flag follows the handle, so a model the cache cannot open is marked absent.
    m_world.m_bOverlayModels[i] = m_world.m_hOverlayModels[i] ? 1 : 0;
}

ErrorCode CSlgStageReader::CompleteStep()
{
    // Once the last state has run, further calls do nothing and return 0.
    if (m_bComplete)
        return 0;
    switch (m_nCompleteState)
    {
    case SLGDONE_OPEN:
        // Every placement section places units on frames of this model; it stays open until
        // ReadEndConditions closes it.
        m_hPlacementFrames = m_cache.CacheModel(m_szPlacementModel);
        if (m_pTable == nullptr)
            return SLGERR_AREA;
        // Placement reads from its own copy of the table, and the copy's section is closed so that
        // ReadPlacement opens each unit section itself.
        m_pPlacementTable.reset(new (std::nothrow) CIdxRead(*m_pTable));
        if (!m_pPlacementTable)
            return SLGERR_AREA;
        m_pPlacementTable->CloseSection();
        m_nCompleteState = SLGDONE_PLACE_FIRST;
        m_nEntry = -1;
        return 0;
    case SLGDONE_PLACE_FIRST:
    case SLGDONE_PLACE_FIRST + 1:
    case SLGDONE_PLACE_FIRST + 2:
    case SLGDONE_PLACE_FIRST + 3:
    case SLGDONE_PLACE_FIRST + 4:
        // The state's offset from SLGDONE_PLACE_FIRST is the section index; ReadPlacement moves
        // the state on itself once the section is done.
        return ReadPlacement(m_nCompleteState - SLGDONE_PLACE_FIRST);
    case SLGDONE_END_CONDITIONS:
        if (ErrorCode e = ReadEndConditions())
            return e;
        m_nCompleteState = SLGDONE_MESHES;
        return 0;
    case SLGDONE_MESHES:
        if (ErrorCode e = ReadMeshes())
            return e;
        m_nCompleteState = SLGDONE_PATH_GRAPH;
        return 0;
    case SLGDONE_PATH_GRAPH:
        // The path graph is built from the meshes the step before read.
        if (!m_world.Stage().BuildPathGraph())
            return SLGERR_PATH_GRAPH;
        // The map table stays with the cache, which closes it once; this reader is done with it.
        if (m_pTable)
            m_pTable->CloseSection();
        m_pTable = nullptr;
        // Clears the path graph's open and closed list pointers once the graph is built.
        m_world.Stage().m_pOpenList = m_world.Stage().m_pClosedList = nullptr;
        m_nCompleteState = SLGDONE_CAMERAS;
        return 0;
    case SLGDONE_CAMERAS:
        if (ErrorCode e = MakeCameras())
            return e;
        m_nCompleteState = SLGDONE_RESET;
        return 0;
    case SLGDONE_RESET:
        if (ErrorCode e = ResetWorld())
            return e;
        m_nCompleteState = SLGDONE_FONTS;
        return 0;
    case SLGDONE_FONTS:
        MakeFonts();
        m_nCompleteState = SLGDONE_COUNTERS;
        return 0;
    case SLGDONE_COUNTERS:
        if (CreateHudCounters() != 0)
            return SLGERR_PLACEMENT;
        m_nCompleteState = SLGDONE_OVERLAY_FIRST;
        return 0;
    case SLGDONE_OVERLAY_FIRST:
    case SLGDONE_OVERLAY_FIRST + 1:
        OpenOverlayModel(m_nCompleteState - SLGDONE_OVERLAY_FIRST);
        m_nCompleteState =
            m_nCompleteState == SLGDONE_OVERLAY_FIRST ? SLGDONE_OVERLAY_FIRST + 1 : SLGDONE_AREA_GRID;
        return 0;
    case SLGDONE_AREA_GRID:
        // The clock history restarts at a 0.016 second step, and the escape counters are cleared.
        m_world.Clock().ResetHistory(0.016f);
        for (int& n : m_world.m_nEscaped)
            n = 0;
        // The blocked cell grid needs both area sides to be multiples of 8000, so an area of 16000
        // by 24000 builds while 12000 wide fails.
        if (!m_world.Stage().BuildBlockedCells())
        {
            LogFailure(kSource, "an area of %u x %u is not a multiple of 8000", m_world.Stage().m_nAreaWidth,
                       m_world.Stage().m_nAreaDepth);
            return SLGERR_AREA;
        }
        // The placement copy is dropped only once all the steps that read it are done.
        m_pPlacementTable.reset();
        m_bComplete = true;
        return 0;
    default:
        // A state outside the sequence is reported with the area code.
        return SLGERR_AREA;
    }
}
