/*
 * Turns one placement entry of a map table into a unit, one step per call. Step 1 reads the unit
 * definition through an iterator, step 2 reads the message set, and step 3 reads the entry's own
 * matrix, life, gauges, order and behaviour and hands everything to the world's CreateObject. The
 * unit record and message set are a single pair reused from entry to entry. The key base of the
 * entry in progress is remembered, so a call for another key abandons the old entry. Every failure
 * goes through Fail, which logs, gives back what the record holds and wipes both records.
 * ReleaseUnitSpecHoldings closes what a record holds, while DetachUnitSpecHoldings only forgets it
 * once the world has it.
 */
#include "battle/world/load/SlgPlacement.h"

#include "battle/world/SlgWorld.h"
#include "battle/world/load/SlgLoadCache.h"
#include "battle/world/load/SlgUnitDef.h"

#include "SlgKeys.h"
#include "SlgTexts.h"

#include "Orn3DGrp/CMObjMgr.h"
#include "OrnBase/CIdxRead.h"
#include "OrnBase/CLog.h"

#include "platform/com.h"
#include "platform/kernel.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Names this reader in every log line the file writes.
constexpr const char* kSource = "ReadUnitPlacement";

// The order words as the tables write them (Shift-JIS), compared whole.
struct OrderWord
{
    const char* text;
    int order;
};
// Matched whole with strcmp, so a word with extra spaces or in another encoding matches none and
// the entry fails.
const OrderWord kOrderWords[] = {
    {kSlgOrderWait, SLGORDER_WAIT},         {kSlgOrderMove, SLGORDER_MOVE},
    {kSlgOrderAttack, SLGORDER_ATTACK},     {kSlgOrderEscort, SLGORDER_ESCORT},
    {kSlgOrderSupply, SLGORDER_SUPPLY},     {kSlgOrderRepair, SLGORDER_REPAIR},
    {kSlgOrderRepaired, SLGORDER_REPAIRED},
};

// Closes a held model only when a manager exists and the handle is set, then always clears the
// handle, so a second call on the same record closes nothing twice.
void CloseModel(CMObjMgr* models, Handle<tagModel>& model)
{
    if (models && !model.IsNull())
        models->CloseMObj(model);
    model = Handle<tagModel>();
}

// Rejects NaN and infinities: matrix and life values parsed from the table must be ordinary
// numbers.
bool AllFinite(const float* values, int count)
{
    for (int i = 0; i < count; i++)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

} // namespace

void ReleaseUnitSpecHoldings(CMObjMgr* models, SlgUnitSpec& spec)
{
    ReleaseUnitDefArrays(models, spec);
    CloseModel(models, spec.hReadyModel);
    CloseModel(models, spec.hSpecialModel);
    CloseModel(models, spec.hFurtherModel);
    for (Handle<tagModel>& model : spec.hAttachments)
        CloseModel(models, model);
    // The attachment count drops to zero along with the closed handles.
    spec.nAttachments = 0;
}

void DetachUnitSpecHoldings(SlgUnitSpec& spec)
{
    // Only pointers and handles are cleared here; nothing is closed or freed, because the created
    // unit has taken them.
    spec.pWeapons = nullptr;
    spec.nWeapons = 0;
    spec.desc.ppParts = nullptr;
    spec.desc.nPartCount = 0;
    spec.hReadyModel = spec.hSpecialModel = spec.hFurtherModel = Handle<tagModel>();
    for (Handle<tagModel>& model : spec.hAttachments)
        model = Handle<tagModel>();
    spec.nAttachments = 0;
}

CSlgPlacement::CSlgPlacement(CSlgWorld& world, CSlgLoadCache& cache)
    : m_world(world), m_cache(cache), m_pSpec(std::make_unique<SlgUnitSpec>()),
      m_pSet(std::make_unique<SlgMessageSet>())
{
    // The message set starts zeroed, as Fail leaves it, so the first entry sees the same start as
    // an entry after a failure.
    std::memset(m_pSet.get(), 0, sizeof *m_pSet);
}

CSlgPlacement::~CSlgPlacement()
{
    // An entry still in progress gives back its definition iterator and holdings here.
    AbandonEntry();
}

void CSlgPlacement::AbandonEntry()
{
    delete m_pDefIterator;
    m_pDefIterator = nullptr;
    ReleaseUnitSpecHoldings(m_world.Services().ObjMgr(), *m_pSpec);
    if (m_setIterator.IsActive())
        m_setIterator.Reset();
    // Back to step 1 with no entry in progress, so the next PlaceEntry starts any key fresh.
    m_nStep = 1;
    m_nKeyBase = -1;
}

int CSlgPlacement::Fail(int key, const char* cause)
{
    const char* section = m_pszSection ? m_pszSection : "placement";
    // A negative key stands for the whole entry, which is then logged by its base key, as for a
    // unit the world would not create.
    if (key >= 0)
        LogFailure(kSource, "%s key %d: %s", section, key, cause);
    else
        LogFailure(kSource, "%s entry at key %d: %s", section, m_nKeyBase, cause);
    AbandonEntry();
    // Nothing of the failed entry is left for a later one to take as its own.
    *m_pSpec = SlgUnitSpec();
    std::memset(m_pSet.get(), 0, sizeof *m_pSet);
    return -1;
}

int CSlgPlacement::PlaceEntry(const CIdxRead& table, int keyBase, const char* unitTable,
                              const char* messageTable, const char* weaponTable, Handle<tagModel> frames,
                              const char* section)
{
    m_pszSection = section;
    if (keyBase != m_nKeyBase)
    {
        // A caller that moves on before an entry finished gets a fresh start, not the old entry's state.
        if (m_nKeyBase >= 0)
            LoggingF("%s - entry at key %d left unfinished\r\n", kSource, m_nKeyBase);
        AbandonEntry();
        m_nKeyBase = keyBase;
    }
    SlgUnitSpec& spec = *m_pSpec;

    if (m_nStep == 1)
    {
        char id[16];
        char definition[SLG_SPEC_SYMBOL];
        if (!table.GetStrFromIdx(keyBase + slgkey::placement::kUnitId, id, sizeof id))
            return Fail(keyBase + slgkey::placement::kUnitId, "unit id missing or too long");
        if (!table.GetStrFromIdx(keyBase + slgkey::placement::kDefinition, definition, sizeof definition))
            return Fail(keyBase + slgkey::placement::kDefinition, "unit definition missing or too long");
        // Both codes come from the symbol texts; the casts keep only the low 16 bits.
        spec.nUnitId = static_cast<uint16_t>(CSlgWorld::ParseSymbolCode(id));
        spec.nUnitCode = static_cast<uint16_t>(CSlgWorld::ParseSymbolCode(definition));
        // Called once per PlaceEntry call. 0 means the reader wants another call, E_FAIL is taken
        // here as the definition being finished, and any other result fails the entry.
        const int r = ReadUnitDef(m_world, m_cache, m_pDefIterator, unitTable, definition, weaponTable, spec);
        if (r == 0)
            return 1;
        if (r != static_cast<int>(E_FAIL))
            return Fail(keyBase + slgkey::placement::kDefinition, "unit definition not read");
        m_nStep = 2;
        return 1;
    }

    if (m_nStep == 2)
    {
        char name[SLG_SPEC_SYMBOL];
        if (!table.GetStrFromIdx(keyBase + slgkey::placement::kMessageSet, name, sizeof name))
            return Fail(keyBase + slgkey::placement::kMessageSet, "message set missing or too long");
        // Same protocol as the definition. The world's two heroine settings are passed through to
        // the set reader.
        const int r = ReadMessageSet(m_setIterator, m_world, m_cache, messageTable, name, *m_pSet,
                                     m_world.m_setup.heroineFirst, m_world.m_setup.heroineSecond);
        if (r == 0)
            return 1;
        if (r != static_cast<int>(E_FAIL))
            return Fail(keyBase + slgkey::placement::kMessageSet, "message set not read");
        // The set's code is stored only after the whole set has been read.
        m_pSet->nCode = static_cast<uint16_t>(CSlgWorld::ParseSymbolCode(name));
        m_nStep = 3;
        return 1;
    }

    // ReadPlacementValues has already gone through Fail on any error, so the records are already
    // wiped.
    if (ReadPlacementValues(table, frames) != 0)
        return -1;

    // The position and orientation are the record's own and need to live only while the unit is made.
    spec.desc.pPosition = &spec.position;
    spec.desc.pMatrix = &spec.orientation;
    const int created = m_world.CreateObject(spec, *m_pSet);
    // Pointing back at the shared zero vector and identity matrix leaves the descriptor without
    // pointers into this record's fields between entries.
    spec.desc.pPosition = &SLG_ZERO_VECTOR;
    spec.desc.pMatrix = &SLG_IDENTITY_MATRIX;
    // Any nonzero result, a negative one included, means the world took the holdings, so the Fail
    // below finds nothing left to release. Only 0 has them closed here.
    if (created != 0)
        DetachUnitSpecHoldings(spec);
    else
        ReleaseUnitSpecHoldings(m_world.Services().ObjMgr(), spec);
    // A unit of a known class that could not be made leaves the battle without it: the stage fails.
    if (created < 0)
        return Fail(-1, "unit not created");
    // Counts only units that were actually made.
    m_world.m_nPlacedUnits++;

    m_nStep = 1;
    m_nKeyBase = -1;
    // A zero timeout only polls. A signalled event, or any result other than WAIT_TIMEOUT, stops
    // loading after this unit, which stays made and counted.
    if (m_world.m_hStopEvent && WaitForSingleObject(m_world.m_hStopEvent, 0) != WAIT_TIMEOUT)
    {
        LogFailure(kSource, "%s entry at key %d: loading stopped", section ? section : "placement", keyBase);
        return -1;
    }
    return 0;
}

bool CSlgPlacement::ReadMatrix(const CIdxRead& table, Handle<tagModel> frames, XMath::Matrix& matrix) const
{
    // A missing frame cell or the word NULL goes straight to the matrix key; a frame found in the
    // frame model wins over the matrix.
    const char* frame = table.GetStrFromIdx(m_nKeyBase + slgkey::placement::kFrame);
    if (frame && std::strcmp(frame, "NULL") != 0)
    {
        CMObjMgr* models = m_world.Services().ObjMgr();
        const DWORD index = models ? models->GetFrameIndex(frames, frame) : 0xFFFFFFFF;
        // A frame that is found but yields a non-finite matrix fails outright, with no fallback to
        // the matrix key.
        if (index != 0xFFFFFFFF && models->GetFrameWorldMatrix(frames, index, matrix) != 0xFFFFFFFF)
            return AllFinite(&matrix._11, 16);
        LoggingF("%s - key %d: frame %s not found; the matrix of key %d places the unit\r\n", kSource,
                 m_nKeyBase + slgkey::placement::kFrame, frame, m_nKeyBase + slgkey::placement::kMatrix);
    }
    const char* text = table.GetStrFromIdx(m_nKeyBase + slgkey::placement::kMatrix);
    float m[16];
    if (text == nullptr ||
        std::sscanf(text, "%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f", &m[0], &m[1], &m[2], &m[3],
                    &m[4], &m[5], &m[6], &m[7], &m[8], &m[9], &m[10], &m[11], &m[12], &m[13], &m[14],
                    &m[15]) != 16 ||
        !AllFinite(m, 16))
        return false;
    // Copied only after all 16 are known finite, so a bad text leaves matrix untouched.
    float* out = &matrix._11;
    for (int i = 0; i < 16; i++)
        out[i] = m[i];
    return true;
}

int CSlgPlacement::ReadPlacementValues(const CIdxRead& table, Handle<tagModel> frames)
{
    SlgUnitSpec& spec = *m_pSpec;
    const int b = m_nKeyBase;

    XMath::Matrix matrix;
    if (!ReadMatrix(table, frames, matrix))
        return Fail(b + slgkey::placement::kMatrix, "no frame and no usable matrix");
    // The fourth row is the translation. It becomes the position, and the orientation keeps the
    // rest with a zeroed translation.
    spec.position = XMath::Vector3(matrix._41, matrix._42, matrix._43);
    spec.orientation = matrix;
    spec.orientation._41 = spec.orientation._42 = spec.orientation._43 = 0.0f;

    float life[2];
    const char* lifeText = table.GetStrFromIdx(b + slgkey::placement::kLife);
    // Two comma-separated floats: "0,30" gives life time 0 and span 30.
    if (lifeText == nullptr || std::sscanf(lifeText, "%f,%f", &life[0], &life[1]) != 2 || !AllFinite(life, 2))
        return Fail(b + slgkey::placement::kLife, "life time and span missing or malformed");
    spec.desc.fLifeTime = life[0];
    spec.desc.fLifeSpan = life[1];

    // Gauges are unsigned in the unit: a negative start value is no value at all.
    const int durability = table.GetIntFromIdx(b + slgkey::placement::kDurability);
    const int energy = table.GetIntFromIdx(b + slgkey::placement::kEnergy);
    if (durability < 0)
        return Fail(b + slgkey::placement::kDurability, "negative durability");
    if (energy < 0)
        return Fail(b + slgkey::placement::kEnergy, "negative energy");
    // 0 means the definition's maximum. Durability 0 with a maximum of 500 starts at 500; 120
    // starts at 120.
    spec.nDurability = durability != 0 ? durability : spec.nMaxDurability;
    spec.nEnergy = energy != 0 ? energy : spec.nMaxEnergy;
    // Taken as given, with no sign check.
    m_pSet->nGaugeStart = table.GetIntFromIdx(b + slgkey::placement::kGaugeStart);

    const char* command = table.GetStrFromIdx(b + slgkey::placement::kCommandable);
    if (command == nullptr)
        return Fail(b + slgkey::placement::kCommandable, "command flag missing");

    // An unknown word would leave the order of the entry before, or none at all for the first.
    const char* order = table.GetStrFromIdx(b + slgkey::placement::kOrder);
    if (order == nullptr)
        return Fail(b + slgkey::placement::kOrder, "order missing");
    int orderCode = -1;
    // Every word is compared, so a later duplicate text would win; no match leaves -1.
    for (const OrderWord& word : kOrderWords)
        if (std::strcmp(order, word.text) == 0)
            orderCode = word.order;
    if (orderCode < 0)
        return Fail(b + slgkey::placement::kOrder, "not an order word");

    const char* target = table.GetStrFromIdx(b + slgkey::placement::kTarget);
    if (target == nullptr)
        return Fail(b + slgkey::placement::kTarget, "order target missing");

    int d[8];
    const char* flags = table.GetStrFromIdx(b + slgkey::placement::kBehaviour);
    // Each %1d takes one digit, so "1,0,0,2,0,0,0,0" fills d with those eight digits. A two-digit
    // field stops the scan short of 8 and fails.
    if (flags == nullptr || std::sscanf(flags, "%1d,%1d,%1d,%1d,%1d,%1d,%1d,%1d", &d[0], &d[1], &d[2], &d[3],
                                        &d[4], &d[5], &d[6], &d[7]) != 8)
        return Fail(b + slgkey::placement::kBehaviour, "behaviour flags missing or malformed");

    const char* grade = table.GetStrFromIdx(b + slgkey::placement::kGrade);
    if (grade == nullptr)
        return Fail(b + slgkey::placement::kGrade, "grade flag missing");

    // Values are stored only after every check has passed.
    spec.nOrder = orderCode;
    // A target starting with MU names a unit by its code's low 16 bits, and the point is zeroed.
    // Any other text is read as an integer X, with Z from the next key and Y at 0.
    if (target[0] == 'M' && target[1] == 'U')
    {
        spec.nTargetUnit = static_cast<int32_t>(CSlgWorld::ParseSymbolCode(target) & 0xFFFF);
        spec.targetPoint = XMath::Vector3(0.0f, 0.0f, 0.0f);
    }
    else
    {
        spec.nTargetUnit = -1;
        spec.targetPoint =
            XMath::Vector3(static_cast<float>(table.GetIntFromIdx(b + slgkey::placement::kTarget)), 0.0f,
                           static_cast<float>(table.GetIntFromIdx(b + slgkey::placement::kTargetZ)));
    }

    uint32_t behaviour = 0;
    // Only d[0] and d[1] switch behaviours on; for the rest, 0 keeps the behaviour. With
    // "1,0,0,2,0,0,0,0" the unit seeks and is movable, hittable, targetable, present and solid,
    // and gets only the final explosion.
    if (CSlgWorld::ParseBool(command))
        behaviour |= SLGBHV_COMMANDABLE;
    if (d[0] != 0)
        behaviour |= SLGBHV_SEEK;
    if (d[1] != 0)
        behaviour |= SLGBHV_AUTO_ENGAGE;
    if (d[2] == 0)
        behaviour |= SLGBHV_MOVABLE;
    // d[3] of 0 gives both explosion bits, 2 gives only the final one, and any other value gives
    // none.
    if (d[3] == 0)
        behaviour |= SLGBHV_EXPLODES | SLGBHV_FINAL_EXPLOSION;
    else if (d[3] == 2)
        behaviour |= SLGBHV_FINAL_EXPLOSION;
    if (d[4] == 0)
        behaviour |= SLGBHV_HITTABLE;
    if (d[5] == 0)
        behaviour |= SLGBHV_TARGETABLE;
    if (d[6] == 0)
        behaviour |= SLGBHV_PRESENT;
    if (d[7] == 0)
        behaviour |= SLGBHV_SOLID;
    spec.dwBehaviour = behaviour;
    spec.nScore = table.GetIntFromIdx(b + slgkey::placement::kScore);
    spec.bGrade = CSlgWorld::ParseBool(grade);

    // Every placed unit starts with the same motion fields: no words handle, at rest, parts on and
    // following speed.
    spec.desc.hWords = SlgHandle();
    spec.desc.dwFlag = 1;
    spec.desc.fSpeed = 0.0f;
    spec.desc.fAcceleration = 0.0f;
    spec.desc.bPartsOn = 1;
    spec.desc.bPartsFollowSpeed = 1;
    return 0;
}
