#include "battle/world/load/SlgUnitDef.h"

#include "battle/world/SlgWorld.h"
#include "battle/world/load/SlgLoadCache.h"
#include "battle/world/load/SlgTableKeys.h"

#include "CIdxRead.h"
#include "CLog.h"
#include "CMObjMgr.h"

#include "platform/com.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

const XMath::Vector3 SLG_ZERO_VECTOR;
const XMath::Matrix SLG_IDENTITY_MATRIX;

namespace {

// The pool hands out raw blocks and frees them without running destructors.
static_assert(std::is_trivially_destructible_v<SlgShotSpec> &&
              std::is_trivially_destructible_v<SlgWeaponSpec>);

constexpr int kStepCount = 16;

template <class T>
T* PoolNewArray(int count)
{
    if (count <= 0)
        return nullptr;
    T* items = static_cast<T*>(PoolAlloc(sizeof(T) * static_cast<size_t>(count)));
    for (int i = 0; i < count; i++)
        new (&items[i]) T();
    return items;
}

// A count read from key, refused (logged) outside 0..limit.
bool ReadCount(const CIdxRead& table, int key, int limit, const char* what, const char* section, int* count)
{
    const int value = table.GetIntFromIdx(key);
    if (value < 0 || value > limit)
    {
        LogFailure("ReadUnitDef", "%s: %d %s (key %d) refused; at most %d", section, value, what, key, limit);
        return false;
    }
    *count = value;
    return true;
}

void FreeParts(SlgObjectDesc& desc)
{
    if (desc.ppParts)
    {
        for (int i = 0; i < desc.nPartCount; i++)
            PoolFree(desc.ppParts[i]);
        PoolFree(desc.ppParts);
    }
    desc.ppParts = nullptr;
    desc.nPartCount = 0;
}

class CUnitDefReader
{
public:
    CUnitDefReader(CSlgWorld& world, CSlgLoadCache& cache, const CIdxRead& definition,
                   const CIdxRead& weapons, CSlgUnitDefIterator& it, SlgUnitSpec& spec)
        : m_world(world), m_cache(cache), m_def(definition), m_weapons(weapons), m_it(it), m_spec(spec),
          m_keys(world, cache, definition, "ReadUnitDef", it.m_szSection)
    {}

    // 0 to go on, E_FAIL when complete, -1 on failure.
    int Step();

private:
    int Header();
    int Weapons();
    int Attachments();
    int Parts();
    // A list read one entry per call: its count (start makes room for it) on the first call, then one entry
    // each. 1 once the list is complete, 0 to go on, -1 on failure.
    template <class Start, class ReadOne>
    int EachCall(int countKey, int limit, const char* what, Start start, ReadOne readOne);
    // After a complete list: on to the next sub-step.
    int EndList()
    {
        m_it.m_nCount = -1;
        m_it.m_nStep++;
        return 0;
    }
    // The sub-step's result: on to the next sub-step, or the failure the keys met.
    int Next()
    {
        if (!m_keys.Ok())
            return -1;
        m_it.m_nStep++;
        return 0;
    }
    const char* Folder(SlgUiSection section, int row) const
    {
        return SlgKeyReader::Folder(m_world, section, row);
    }

    CSlgWorld& m_world;
    CSlgLoadCache& m_cache;
    const CIdxRead& m_def;
    const CIdxRead& m_weapons;
    CSlgUnitDefIterator& m_it;
    SlgUnitSpec& m_spec;
    SlgKeyReader m_keys;
};

int CUnitDefReader::Header()
{
    char symbol[SLG_SPEC_SYMBOL];
    if (!m_def.GetStrFromIdx(1, symbol, sizeof symbol) || std::strcmp(symbol, m_it.m_szSection) != 0)
    {
        LogFailure("ReadUnitDef", "%s: key 1 does not name its own section", m_it.m_szSection);
        return -1;
    }
    std::memcpy(m_spec.szSection, symbol, sizeof symbol);
    m_keys.Text(2, m_spec.szName, sizeof m_spec.szName);
    m_spec.nSide = m_keys.Symbol(3);
    m_spec.nClass = m_keys.Symbol(4);
    m_keys.Text(5, m_spec.szName2, sizeof m_spec.szName2);
    m_spec.desc.fMarkerLength = m_keys.Float(10);
    m_spec.desc.fMarkerWidth = m_keys.Float(11);
    m_spec.desc.dwMarkerColor = m_keys.Color(15);
    return Next();
}

template <class Start, class ReadOne>
int CUnitDefReader::EachCall(int countKey, int limit, const char* what, Start start, ReadOne readOne)
{
    if (m_it.m_nCount < 0)
    {
        int count = 0;
        if (!ReadCount(m_def, countKey, limit, what, m_it.m_szSection, &count))
            return -1;
        m_it.m_nCount = count;
        m_it.m_nDone = 0;
        start(count);
    }
    if (m_it.m_nDone < m_it.m_nCount)
    {
        if (!readOne(m_it.m_nDone))
            return -1;
        m_it.m_nDone++;
    }
    return m_it.m_nDone >= m_it.m_nCount ? 1 : 0;
}

int CUnitDefReader::Weapons()
{
    const int r = EachCall(
        190, SLG_MAX_WEAPON_MOUNTS, "weapon mounts",
        [&](int count) {
            m_spec.pWeapons = PoolNewArray<SlgWeaponSpec>(count);
            m_spec.nWeapons = count;
        },
        [&](int k) {
            return ReadWeaponSpec(m_world, m_cache, m_def, m_it.m_szSection, m_weapons, k,
                                  m_spec.pWeapons[k]);
        });
    return r == 1 ? EndList() : r;
}

int CUnitDefReader::Attachments()
{
    const int r = EachCall(
        799, SLG_MAX_ATTACHMENTS, "attachments",
        [&](int count) {
            m_spec.nAttachments = count;
            for (Handle<tagModel>& model : m_spec.hAttachments)
                model = Handle<tagModel>();
        },
        [&](int k) {
            const int d = SlgDetailOffset(m_world);
            m_spec.hAttachments[k] = m_keys.RequiredModel(800 + 5 * k + d, Folder(SLGUI_PATHS, 10));
            m_keys.Text(803 + 5 * k, m_spec.szAttachmentFrames[k], sizeof m_spec.szAttachmentFrames[k]);
            return m_keys.Ok();
        });
    return r == 1 ? EndList() : r;
}

int CUnitDefReader::Parts()
{
    SlgObjectDesc& desc = m_spec.desc;
    const int r = EachCall(
        899, SLG_MAX_FRAME_PARTS, "frame parts",
        [&](int count) {
            desc.nPartCount = count;
            desc.ppParts = nullptr;
            if (count > 0)
            {
                desc.ppParts = static_cast<SlgShotSpec**>(PoolAlloc(sizeof(SlgShotSpec*) * count));
                for (int i = 0; i < count; i++)
                    desc.ppParts[i] = nullptr;
            }
        },
        [&](int k) {
            SlgShotSpec* part = PoolNewArray<SlgShotSpec>(1);
            desc.ppParts[k] = part;
            return ReadShotSpec(m_world, m_cache, m_def, 900 + 20 * k, true, *part);
        });
    return r == 1 ? static_cast<int>(E_FAIL) : r;
}

int CUnitDefReader::Step()
{
    const int c = SlgClampedDetailOffset(m_world);
    const int d = SlgDetailOffset(m_world);
    const int e = SlgDepthOffset(m_world);
    SlgUnitSpec& s = m_spec;
    switch (m_it.m_nStep)
    {
    case 1:
        return Header();
    case 2:
        // The unit opens its model by name when it is created.
        s.desc.bCopyModel = 0;
        m_keys.File(20 + c, Folder(SLGUI_PATHS, 10), s.desc.szModelFile, sizeof s.desc.szModelFile, "", true);
        return Next();
    case 3:
        m_keys.File(30 + e, Folder(SLGUI_PATHS, 11), s.szImage30, sizeof s.szImage30, "NULL", true);
        return Next();
    case 4:
        m_keys.File(32 + e, Folder(SLGUI_PATHS, 11), s.szImage32, sizeof s.szImage32, "NULL", true);
        return Next();
    case 5:
        s.nDeathEffect = m_keys.Effect(40);
        s.fDeathTime = m_keys.Float(41) * 0.001f;
        s.bDeathEffectFollows = m_keys.Flag(42);
        s.nFinalExplosionEffect = m_keys.Effect(43);
        s.nDepartureEffect = m_keys.Effect(44);
        s.nArrivalEffect = m_keys.Effect(45);
        s.nRepairEffects[0] = m_keys.Effect(46);
        s.nRepairEffects[1] = m_keys.Effect(47);
        s.nEffect50 = m_keys.Effect(50);
        m_keys.TextOr(51, s.szFrame51, sizeof s.szFrame51, "NULL");
        s.nFollowEffect = m_keys.Effect(52);
        s.nReadyEffect = m_keys.Effect(53);
        m_keys.TextOr(54, s.szReadyEffectFrame, sizeof s.szReadyEffectFrame, "NULL");
        s.nSpecialEffect = m_keys.Effect(55);
        m_keys.TextOr(56, s.szSpecialEffectFrame, sizeof s.szSpecialEffectFrame, "NULL");
        return Next();
    case 6:
        s.hFurtherModel = m_keys.Model(67 + d, Folder(SLGUI_PATHS, 13));
        m_keys.TextOr(75, s.szFurtherModelFrame, sizeof s.szFurtherModelFrame, "NULL");
        s.fTime76 = m_keys.Float(76) * 0.001f;
        return Next();
    case 7:
        s.hReadyModel = m_keys.Model(60 + d, Folder(SLGUI_PATHS, 13));
        m_keys.TextOr(63, s.szReadyModelFrame, sizeof s.szReadyModelFrame, "NULL");
        return Next();
    case 8:
        s.hSpecialModel = m_keys.Model(64 + d, Folder(SLGUI_PATHS, 13));
        return Next();
    case 9:
        for (int i = 0; i < 5; i++)
            s.nSounds[i] = m_keys.Sound(70 + i);
        return Next();
    case 10:
        s.fReplanInterval = m_keys.Float(80) * 0.001f;
        s.fForcedMoveDistance = m_keys.Float(81);
        s.nMaxDurability = m_keys.Int(100);
        s.nMaxEnergy = m_keys.Int(102);
        s.fServiceRange = m_keys.Float(104);
        s.fCruiseSpeedFloor = m_keys.Float(110);
        s.fCruiseFloorTurnRate = m_keys.Float(111);
        s.fCruiseSpeedCeiling = m_keys.Float(112);
        s.fCruiseCeilingTurnRate = m_keys.Float(113);
        s.fFastSpeedFloor = m_keys.Float(114);
        s.fFastFloorTurnRate = m_keys.Float(115);
        s.fFastSpeedCeiling = m_keys.Float(116);
        s.fFastCeilingTurnRate = m_keys.Float(117);
        s.nEnergyPer1000 = m_keys.Int(118);
        s.fAcceleration = m_keys.Float(119);
        s.fEngageRange = m_keys.Float(130);
        s.fBreakOffRange = m_keys.Float(131);
        s.nCommandMask = m_keys.Int(120);
        s.fWeaponValue132 = m_keys.Decimal(132);
        s.nShotValue133 = m_keys.Int(133);
        s.fShotValue134 = m_keys.Decimal(134);
        return Next();
    case 11:
        for (int i = 0; i < 2; i++)
            m_keys.File(150 + 2 * i + e, Folder(SLGUI_PATHS, 12), s.szImages150[i], SLG_SPEC_PATH, nullptr,
                        true);
        return Next();
    case 12:
        for (int i = 0; i < 5; i++)
            m_keys.File(160 + 2 * i + e, Folder(SLGUI_UNITSTATUS, 1), s.szStatusImages[i], SLG_SPEC_PATH,
                        nullptr, true);
        return Next();
    case 13:
        for (int i = 0; i < 2; i++)
            m_keys.File(172 + 2 * i + e, Folder(SLGUI_MACHINEINFO, 1), s.szMachineInfoImages[i],
                        SLG_SPEC_PATH, nullptr, true);
        for (int i = 0; i < 8; i++)
        {
            char grade[4];
            s.dwGrades[i] = ParseGrade(m_def.GetStrFromIdx(180 + i, grade, sizeof grade) ? grade : "C");
        }
        return Next();
    case 14:
        return Weapons();
    case 15:
        return Attachments();
    case kStepCount:
        return Parts();
    default:
        return -1;
    }
}

} // namespace

int SlgDetailOffset(const CSlgWorld& world)
{
    return world.m_nDetail <= 0 ? 0 : world.m_nDetail >= 2 ? 2 : world.m_nDetail;
}

int SlgClampedDetailOffset(const CSlgWorld& world)
{
    return world.m_nDetailClamped <= 0 ? 0 : world.m_nDetailClamped >= 2 ? 2 : world.m_nDetailClamped;
}

int SlgDepthOffset(const CSlgWorld& world)
{
    return world.m_nDepthIndex != 0 ? 1 : 0;
}

uint32_t ParseGrade(const char* grade)
{
    if (!grade || !grade[0])
        return 0;
    uint32_t value = 0;
    if (grade[0] >= 'A' && grade[0] <= 'E')
        value = static_cast<uint32_t>(grade[0] - 'A' + 1) << 16;
    if (grade[1] == '+')
        value += 1;
    else if (grade[1] == '-')
        value += 2;
    return value;
}

int ReadShotSpec(CSlgWorld& world, CSlgLoadCache& cache, const CIdxRead& table, int base, bool withPitch,
                 SlgShotSpec& shot)
{
    shot = SlgShotSpec();
    SlgKeyReader keys(world, cache, table, "ReadShotSpec", "shot block");
    const int d = SlgDetailOffset(world);
    const char* models = SlgKeyReader::Folder(world, SLGUI_PATHS, 13);
    shot.fWidth = keys.Float(base);
    int values[3] = {};
    if (keys.Ints(base + 1, values, 3))
    {
        shot.nRed = static_cast<uint16_t>(values[0]);
        shot.nGreen = static_cast<uint16_t>(values[1]);
        shot.nBlue = static_cast<uint16_t>(values[2]);
    }
    int styles[2] = {};
    if (keys.Digits(base + 2, styles, 2))
    {
        shot.bStyle1 = styles[0] == 1;
        shot.bStyle2 = styles[1] == 1;
    }
    shot.hModelA = keys.Model(base + 3 + d, models);
    shot.hModelB = keys.Model(base + 6 + d, models);
    if (keys.Ints(base + 9, values, 2))
    {
        shot.nRingSize = values[0];
        shot.nReducedCount = values[1];
    }
    shot.fInterval = keys.Decimal(base + 10);
    keys.Text(base + 11, shot.szFrame, sizeof shot.szFrame);
    shot.bSpeedScale = keys.Flag(base + 12);
    shot.nSound = keys.Sound(base + 13);
    shot.nPitchRange = withPitch ? keys.Int(base + 14) : 0;
    if (!keys.Ok())
        LogFailure("ReadShotSpec", "the shot block at key %d is incomplete", base);
    return keys.Ok() ? 1 : 0;
}

int ReadWeaponSpec(CSlgWorld& world, CSlgLoadCache& cache, const CIdxRead& definition, const char* section,
                   const CIdxRead& weapons, int n, SlgWeaponSpec& w)
{
    w = SlgWeaponSpec();
    if (n < 0 || n >= SLG_MAX_WEAPON_MOUNTS)
        return 0;
    const int b = 300 + 20 * n;
    {
        SlgKeyReader keys(world, cache, definition, "ReadUnitDef", section);
        keys.Text(b, w.szMount, sizeof w.szMount);
        w.fTurnRate = keys.Degrees(b + 1);
        w.fYawLimit = keys.Degrees(b + 2);
        w.fPitchUpLimit = keys.Degrees(b + 3);
        w.fPitchDownLimit = keys.Degrees(b + 4);
        w.bAutomatic = keys.FlagOr(b + 5, 0);
        w.fMuzzleInterval = keys.Float(b + 6) * 0.001f;
        w.nTurnSound = keys.Sound(b + 7);
        keys.Text(b + 8, w.szWeapon, sizeof w.szWeapon);
        if (!keys.Ok())
            return 0;
        // The muzzle keys of a mount end where the next mount, or the attachment count at 799, begins.
        const int room = std::min(SLG_MAX_MUZZLES, 799 - (b + 10));
        const int muzzles = definition.GetIntFromIdx(b + 9);
        if (muzzles < 0 || muzzles > room)
        {
            LogFailure("ReadUnitDef", "%s: mount %d: %d muzzles refused; at most %d", section, n, muzzles,
                       room);
            return 0;
        }
        w.nMuzzles = static_cast<uint32_t>(muzzles);
        for (int m = 0; m < muzzles; m++)
            keys.Text(b + 10 + m, w.szMuzzles[m], sizeof w.szMuzzles[m]);
        if (!keys.Ok())
            return 0;
    }

    if (!weapons.OpenSection(w.szWeapon))
    {
        LogFailure("ReadUnitDef", "%s: mount %d: no weapon section %s", section, n, w.szWeapon);
        definition.OpenSection(section);
        return 0;
    }
    SlgKeyReader keys(world, cache, weapons, "ReadUnitDef", w.szWeapon);
    char symbol[SLG_SPEC_SYMBOL];
    if (!weapons.GetStrFromIdx(1, symbol, sizeof symbol) || std::strcmp(symbol, w.szWeapon) != 0)
    {
        LogFailure("ReadUnitDef", "%s: key 1 does not name its own section", w.szWeapon);
        definition.OpenSection(section);
        return 0;
    }
    w.nWeaponCode = static_cast<uint16_t>(CSlgWorld::ParseSymbolCode(w.szWeapon));
    w.nWeaponCodeKey = static_cast<uint16_t>(CSlgWorld::ParseSymbolCode(symbol));
    keys.Text(2, w.szName, sizeof w.szName);
    keys.Text(3, w.szName2, sizeof w.szName2);
    keys.File(4 + SlgClampedDetailOffset(world), SlgKeyReader::Folder(world, SLGUI_PATHS, 13), w.szModel,
              sizeof w.szModel, nullptr, false);
    w.nFireSound = keys.Sound(8);
    w.nHitSound = keys.Sound(9);
    w.fAimCone = keys.Degrees(10);
    w.fMaxRange = keys.Float(11);
    w.fMinRange = keys.Float(12);
    w.fReloadTime = keys.Decimal(13);
    w.nPower = keys.Int(14);
    w.fAccuracy = keys.Decimal(15);
    w.nEnergyCost = keys.Int(16);
    w.fSpeed = keys.Float(17);
    w.fHomingRate = keys.Degrees(18);
    w.fFlightTime = keys.Float(19);
    w.fMarkerLength = keys.Float(20);
    w.fMarkerWidth = keys.Float(21);
    w.bMarkerFlag = keys.Int(22) == 1;
    w.dwColor = keys.Color(24);
    w.fSpread = keys.Degrees(30);
    w.fAngle = keys.Degrees(31);
    w.fTopSpeed = keys.Float(35);
    w.fBottomSpeed = keys.Float(36);
    w.fHomingAcceleration = keys.Float(37);
    w.fFullAccelerationAngle = keys.Decimal(38) * 3.1415927f;
    w.fBrakingAngle = keys.Decimal(39) * 3.1415927f;
    w.nMuzzleEffect = keys.RequiredEffect(50);
    w.bMuzzleEffectFollows = keys.Flag(51);
    w.nHitEffect = keys.RequiredEffect(52);
    w.bWobble = keys.Int(60) == 1;
    for (int i = 0; i < 8; i++)
        w.fWobble[i] = keys.Float(61 + i);
    // Target classes run while present, but never into the kind count at 199.
    static const uint16_t kClasses[5] = {1, 2, 17, 18, 19};
    for (int i = 0; i < SLG_MAX_TARGET_CLASSES; i++)
    {
        char target[16];
        if (!weapons.GetStrFromIdx(100 + i, target, sizeof target))
            break;
        const uint16_t code = static_cast<uint16_t>(CSlgWorld::ParseSymbolCode(target));
        for (int bit = 0; bit < 5; bit++)
            if (code == kClasses[bit])
                w.dwTargetClasses |= 1u << bit;
    }
    w.nWord = 0;
    int ok = keys.Ok() ? 1 : 0;
    if (ok)
    {
        int kinds = 0;
        if (!ReadCount(weapons, 199, SLG_MAX_PROJECTILE_KINDS, "projectile kinds", w.szWeapon, &kinds))
            ok = 0;
        else
        {
            w.nKinds = kinds;
            w.pKinds = PoolNewArray<SlgShotSpec>(kinds);
            for (int i = 0; i < kinds && ok; i++)
                ok = ReadShotSpec(world, cache, weapons, 200 + 20 * i, false, w.pKinds[i]);
        }
    }
    // The weapon table may be the definition table itself: its section is selected again for the next call.
    definition.OpenSection(section);
    return ok;
}

void FreeUnitDefArrays(SlgUnitSpec& spec)
{
    if (spec.pWeapons)
    {
        for (int i = 0; i < spec.nWeapons; i++)
            PoolFree(spec.pWeapons[i].pKinds);
        PoolFree(spec.pWeapons);
    }
    spec.pWeapons = nullptr;
    spec.nWeapons = 0;
    FreeParts(spec.desc);
}

void ReleaseUnitDefArrays(CMObjMgr* models, SlgUnitSpec& spec)
{
    auto close = [models](Handle<tagModel>& model) {
        if (models && !model.IsNull())
            models->CloseMObj(model);
        model = Handle<tagModel>();
    };
    if (spec.desc.ppParts)
        for (int i = 0; i < spec.desc.nPartCount; i++)
            if (SlgShotSpec* part = spec.desc.ppParts[i])
            {
                close(part->hModelA);
                close(part->hModelB);
            }
    if (spec.pWeapons)
        for (int i = 0; i < spec.nWeapons; i++)
            if (spec.pWeapons[i].pKinds)
                for (int k = 0; k < spec.pWeapons[i].nKinds; k++)
                {
                    close(spec.pWeapons[i].pKinds[k].hModelA);
                    close(spec.pWeapons[i].pKinds[k].hModelB);
                }
    FreeUnitDefArrays(spec);
}

int ReadUnitDef(CSlgWorld& world, CSlgLoadCache& cache, CSlgUnitDefIterator*& iterator,
                const char* definitionTable, const char* section, const char* weaponTable, SlgUnitSpec& spec)
{
    auto fail = [&]() {
        delete iterator;
        iterator = nullptr;
        ReleaseUnitDefArrays(world.m_pObjMgr, spec);
        return -1;
    };
    if (!iterator)
    {
        if (!section || std::strlen(section) >= SLG_SPEC_SYMBOL)
        {
            LogFailure("ReadUnitDef", "definition name %s refused", section ? section : "(none)");
            return -1;
        }
        iterator = new CSlgUnitDefIterator();
        std::strcpy(iterator->m_szSection, section);
        // The arrays of the last definition went with the unit made from it.
        spec.pWeapons = nullptr;
        spec.nWeapons = 0;
        spec.desc.ppParts = nullptr;
        spec.desc.nPartCount = 0;
        spec.nAttachments = 0;
    }
    const CIdxRead* definition = cache.CacheTable(definitionTable);
    const CIdxRead* weapons = cache.CacheTable(weaponTable);
    if (!definition || !weapons)
    {
        LogFailure("ReadUnitDef", "%s: table %s not available", iterator->m_szSection,
                   !definition ? (definitionTable ? definitionTable : "(none)")
                               : (weaponTable ? weaponTable : "(none)"));
        return fail();
    }
    // Selected on every call: another reader may share the cached table between two calls.
    if (!definition->OpenSection(iterator->m_szSection))
    {
        LogFailure("ReadUnitDef", "no definition section %s in %s", iterator->m_szSection, definitionTable);
        world.NoteLoadFailedFile(definitionTable);
        return fail();
    }
    CUnitDefReader reader(world, cache, *definition, *weapons, *iterator, spec);
    const int result = reader.Step();
    if (result == -1)
        return fail();
    if (result == static_cast<int>(E_FAIL))
    {
        delete iterator;
        iterator = nullptr;
    }
    return result;
}
