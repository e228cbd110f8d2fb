/*
 * Reads one unit definition, with the weapon sections its mounts name, into an SlgUnitSpec across
 * several calls. ReadUnitDef is called again and again with the same iterator pointer. The first
 * call creates the iterator, and each call reselects the definition section, builds a fresh
 * CUnitDefReader and runs the one sub-step that m_nStep names. Sub-steps 14 to 16 read lists one
 * entry per call, counted in m_nCount and m_nDone. A call returns 0 to go on, E_FAIL when done and
 * -1 on failure. Both of the last two end the iterator, and a failure also closes the spec's
 * models and frees its pool arrays.
 */
#include "battle/world/load/SlgUnitDef.h"

#include "battle/world/SlgWorld.h"
#include "battle/world/load/SlgLoadCache.h"
#include "battle/world/load/SlgTableKeys.h"

#include "SlgKeys.h"

#include "Orn3DGrp/CMObjMgr.h"
#include "OrnBase/CIdxRead.h"
#include "OrnBase/CLog.h"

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

// The last sub-step. Step runs it as the frame-part list, whose completion ends the definition.
constexpr int kStepCount = 16;

template <class T>
T* PoolNewArray(int count)
{
    // A zero or negative count allocates nothing, so an empty list is left with a null array.
    if (count <= 0)
        return nullptr;
    T* items = static_cast<T*>(PoolAlloc(sizeof(T) * static_cast<size_t>(count)));
    // Each element is value-initialised in place. The pool never runs destructors, which is why
    // the static_assert above requires trivial ones.
    for (int i = 0; i < count; i++)
        new (&items[i]) T();
    return items;
}

// A count read from key, refused (logged) outside 0..limit.
bool ReadCount(const CIdxRead& table, int key, int limit, const char* what, const char* section, int* count)
{
    const int value = table.GetIntFromIdx(key);
    // Both bounds are inclusive: with limit 4 the values 0 to 4 pass, while 5 or -1 is logged and
    // leaves count untouched.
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
        // Each part block is freed before the pointer array that holds it. The fields are then
        // reset, so a second call frees nothing.
        for (int i = 0; i < desc.nPartCount; i++)
            PoolFree(desc.ppParts[i]);
        PoolFree(desc.ppParts);
    }
    desc.ppParts = nullptr;
    desc.nPartCount = 0;
}

// Runs one sub-step of a definition read. It is built anew on every ReadUnitDef call, so m_keys'
// failure latch covers only that call. Everything that must last between calls lives in the
// iterator m_it and in the spec.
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
        // Setting -1 makes the next list read its own count on its first call.
        m_it.m_nCount = -1;
        m_it.m_nStep++;
        return 0;
    }
    // The sub-step's result: on to the next sub-step, or the failure the keys met.
    int Next()
    {
        // A required key missing anywhere in this call's sub-step fails the whole definition.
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
    // Key 1 must repeat the section's own name, or the definition is refused outright.
    if (!m_def.GetStrFromIdx(slgkey::unitdef::kSymbol, symbol, sizeof symbol) ||
        std::strcmp(symbol, m_it.m_szSection) != 0)
    {
        LogFailure("ReadUnitDef", "%s: key 1 does not name its own section", m_it.m_szSection);
        return -1;
    }
    std::memcpy(m_spec.szSection, symbol, sizeof symbol);
    m_keys.Text(slgkey::unitdef::kName, m_spec.szName, sizeof m_spec.szName);
    m_spec.nSide = m_keys.Symbol(slgkey::unitdef::kSide);
    m_spec.nClass = m_keys.Symbol(slgkey::unitdef::kClass);
    m_keys.Text(slgkey::unitdef::kName2, m_spec.szName2, sizeof m_spec.szName2);
    m_spec.desc.fMarkerLength = m_keys.Float(slgkey::unitdef::kMarkerLength);
    m_spec.desc.fMarkerWidth = m_keys.Float(slgkey::unitdef::kMarkerWidth);
    m_spec.desc.dwMarkerColor = m_keys.Color(slgkey::unitdef::kMarkerColour);
    return Next();
}

template <class Start, class ReadOne>
int CUnitDefReader::EachCall(int countKey, int limit, const char* what, Start start, ReadOne readOne)
{
    // The first call of a list reads its count and lets start make room, and the same call then
    // reads entry 0. Example: a count of 2 takes two calls, the first returning 0 after entry 0
    // and the second returning 1 after entry 1. A count of 0 returns 1 on its first call.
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
        slgkey::unitdef::kMountCount, SLG_MAX_WEAPON_MOUNTS, "weapon mounts",
        [&](int count) {
            // The array is null for a count of 0. nWeapons follows the count, so the free
            // functions walk just the allocated entries.
            m_spec.pWeapons = PoolNewArray<SlgWeaponSpec>(count);
            m_spec.nWeapons = count;
        },
        [&](int k) {
            // ReadWeaponSpec gives 1 or 0, so a 0 becomes EachCall's -1.
            return ReadWeaponSpec(m_world, m_cache, m_def, m_it.m_szSection, m_weapons, k,
                                  m_spec.pWeapons[k]);
        });
    return r == 1 ? EndList() : r;
}

int CUnitDefReader::Attachments()
{
    const int r = EachCall(
        slgkey::unitdef::kAttachmentCount, SLG_MAX_ATTACHMENTS, "attachments",
        [&](int count) {
            m_spec.nAttachments = count;
            // Every slot is cleared, not just count of them, so no handle from an earlier
            // definition stays in the spec.
            for (Handle<tagModel>& model : m_spec.hAttachments)
                model = Handle<tagModel>();
        },
        [&](int k) {
            const int d = SlgDetailOffset(m_world);
            namespace key = slgkey::unitdef;
            // The model key is shifted by the detail offset 0 to 2, picking one of three
            // consecutive keys; the frame key below is not shifted.
            m_spec.hAttachments[k] = m_keys.RequiredModel(
                key::kAttachments + key::kAttachmentModel + key::kAttachmentStride * k + d,
                Folder(SLGUI_PATHS, slgkey::uipath::paths::kUnitModels));
            m_keys.Text(key::kAttachments + key::kAttachmentFrame + key::kAttachmentStride * k,
                        m_spec.szAttachmentFrames[k], sizeof m_spec.szAttachmentFrames[k]);
            // The latch here covers every key read since this call began, not just this entry's.
            return m_keys.Ok();
        });
    return r == 1 ? EndList() : r;
}

int CUnitDefReader::Parts()
{
    SlgObjectDesc& desc = m_spec.desc;
    const int r = EachCall(
        slgkey::unitdef::kFramePartCount, SLG_MAX_FRAME_PARTS, "frame parts",
        [&](int count) {
            desc.nPartCount = count;
            // The pointer array starts all null. After a failure part way through, the release
            // loop then skips the parts never read.
            desc.ppParts = nullptr;
            if (count > 0)
            {
                desc.ppParts = static_cast<SlgShotSpec**>(PoolAlloc(sizeof(SlgShotSpec*) * count));
                for (int i = 0; i < count; i++)
                    desc.ppParts[i] = nullptr;
            }
        },
        [&](int k) {
            // The part is stored before it is read, so a part that fails to read is still freed
            // with the array.
            SlgShotSpec* part = PoolNewArray<SlgShotSpec>(1);
            desc.ppParts[k] = part;
            return ReadShotSpec(m_world, m_cache, m_def,
                                slgkey::unitdef::kFrameParts + slgkey::unitdef::kFramePartStride * k, true,
                                *part);
        });
    // A finished part list is the end of the definition, so E_FAIL here signals completion, not an
    // error.
    return r == 1 ? static_cast<int>(E_FAIL) : r;
}

int CUnitDefReader::Step()
{
    // d and c are the plain and clamped detail levels limited to 0..2, and e is 0 or 1. Each
    // selects among consecutive keys that hold variants of one value.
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
        // A missing model falls back to an empty path without logging, unlike the pictures below,
        // which fall back to "NULL".
        m_keys.File(slgkey::unitdef::kModel + c, Folder(SLGUI_PATHS, slgkey::uipath::paths::kUnitModels),
                    s.desc.szModelFile, sizeof s.desc.szModelFile, "", true);
        return Next();
    case 3:
        m_keys.File(slgkey::unitdef::kPicture + e, Folder(SLGUI_PATHS, slgkey::uipath::paths::kUnitPictures),
                    s.szImage30, sizeof s.szImage30, "NULL", true);
        return Next();
    case 4:
        m_keys.File(slgkey::unitdef::kSmallPicture + e,
                    Folder(SLGUI_PATHS, slgkey::uipath::paths::kUnitPictures), s.szImage32,
                    sizeof s.szImage32, "NULL", true);
        return Next();
    case 5:
        s.nDeathEffect = m_keys.Effect(slgkey::unitdef::kDeathEffect);
        // Times are stored in thousandths: 1500 in the table becomes 1.5.
        s.fDeathTime = m_keys.Float(slgkey::unitdef::kDeathTime) * 0.001f;
        s.bDeathEffectFollows = m_keys.Flag(slgkey::unitdef::kDeathEffectFollows);
        s.nFinalExplosionEffect = m_keys.Effect(slgkey::unitdef::kFinalExplosionEffect);
        s.nDepartureEffect = m_keys.Effect(slgkey::unitdef::kDepartureEffect);
        s.nArrivalEffect = m_keys.Effect(slgkey::unitdef::kArrivalEffect);
        s.nRepairEffects[0] = m_keys.Effect(slgkey::unitdef::kRepairEffects);
        s.nRepairEffects[1] = m_keys.Effect(slgkey::unitdef::kRepairEffects + 1);
        s.nEffect50 = m_keys.Effect(slgkey::unitdef::kEngineEffect);
        m_keys.TextOr(slgkey::unitdef::kEngineFrame, s.szFrame51, sizeof s.szFrame51, "NULL");
        s.nFollowEffect = m_keys.Effect(slgkey::unitdef::kFollowEffect);
        s.nReadyEffect = m_keys.Effect(slgkey::unitdef::kReadyEffect);
        m_keys.TextOr(slgkey::unitdef::kReadyEffectFrame, s.szReadyEffectFrame, sizeof s.szReadyEffectFrame,
                      "NULL");
        s.nSpecialEffect = m_keys.Effect(slgkey::unitdef::kSpecialEffect);
        m_keys.TextOr(slgkey::unitdef::kSpecialEffectFrame, s.szSpecialEffectFrame,
                      sizeof s.szSpecialEffectFrame, "NULL");
        return Next();
    case 6:
        s.hFurtherModel = m_keys.Model(slgkey::unitdef::kServiceBeamModel + d,
                                       Folder(SLGUI_PATHS, slgkey::uipath::paths::kModels));
        m_keys.TextOr(slgkey::unitdef::kServiceBeamFrame, s.szFurtherModelFrame, sizeof s.szFurtherModelFrame,
                      "NULL");
        s.fTime76 = m_keys.Float(slgkey::unitdef::kServiceBeamTime) * 0.001f;
        return Next();
    case 7:
        s.hReadyModel = m_keys.Model(slgkey::unitdef::kReadyModel + d,
                                     Folder(SLGUI_PATHS, slgkey::uipath::paths::kModels));
        m_keys.TextOr(slgkey::unitdef::kReadyModelFrame, s.szReadyModelFrame, sizeof s.szReadyModelFrame,
                      "NULL");
        return Next();
    case 8:
        s.hSpecialModel = m_keys.Model(slgkey::unitdef::kSpecialModel + d,
                                       Folder(SLGUI_PATHS, slgkey::uipath::paths::kModels));
        return Next();
    case 9:
        // Five sound keys in a row; each missing one gives -1.
        for (int i = 0; i < 5; i++)
            s.nSounds[i] = m_keys.Sound(slgkey::unitdef::kSounds + i);
        return Next();
    case 10:
        s.fReplanInterval = m_keys.Float(slgkey::unitdef::kReplanInterval) * 0.001f;
        s.fForcedMoveDistance = m_keys.Float(slgkey::unitdef::kForcedMoveDistance);
        s.nMaxDurability = m_keys.Int(slgkey::unitdef::kMaxDurability);
        s.nMaxEnergy = m_keys.Int(slgkey::unitdef::kMaxEnergy);
        s.fServiceRange = m_keys.Float(slgkey::unitdef::kServiceRange);
        s.fCruiseSpeedFloor = m_keys.Float(slgkey::unitdef::kCruiseSpeedFloor);
        s.fCruiseFloorTurnRate = m_keys.Float(slgkey::unitdef::kCruiseFloorTurnRate);
        s.fCruiseSpeedCeiling = m_keys.Float(slgkey::unitdef::kCruiseSpeedCeiling);
        s.fCruiseCeilingTurnRate = m_keys.Float(slgkey::unitdef::kCruiseCeilingTurnRate);
        s.fFastSpeedFloor = m_keys.Float(slgkey::unitdef::kFastSpeedFloor);
        s.fFastFloorTurnRate = m_keys.Float(slgkey::unitdef::kFastFloorTurnRate);
        s.fFastSpeedCeiling = m_keys.Float(slgkey::unitdef::kFastSpeedCeiling);
        s.fFastCeilingTurnRate = m_keys.Float(slgkey::unitdef::kFastCeilingTurnRate);
        s.nEnergyPer1000 = m_keys.Int(slgkey::unitdef::kEnergyPer1000);
        s.fAcceleration = m_keys.Float(slgkey::unitdef::kAcceleration);
        s.fEngageRange = m_keys.Float(slgkey::unitdef::kEngageRange);
        s.fBreakOffRange = m_keys.Float(slgkey::unitdef::kBreakOffRange);
        s.nCommandMask = m_keys.Int(slgkey::unitdef::kCommandMask);
        // Decimal keys take fractions and are required, while the Float keys beside them read
        // whole numbers. The Int and Float reads never mark the reader failed.
        s.fWeaponValue132 = m_keys.Decimal(slgkey::unitdef::kEvasion);
        s.nShotValue133 = m_keys.Int(slgkey::unitdef::kShotPower);
        s.fShotValue134 = m_keys.Decimal(slgkey::unitdef::kShotFactor);
        return Next();
    case 11:
        // Each picture has two keys side by side, and e picks one of them: picture 1 with e = 1
        // reads kMarks + 3. The null fallback makes every one of these pictures required.
        for (int i = 0; i < 2; i++)
            m_keys.File(slgkey::unitdef::kMarks + 2 * i + e,
                        Folder(SLGUI_PATHS, slgkey::uipath::paths::kMarkPictures), s.szImages150[i],
                        SLG_SPEC_PATH, nullptr, true);
        return Next();
    case 12:
        for (int i = 0; i < 5; i++)
            m_keys.File(slgkey::unitdef::kStatusPictures + 2 * i + e,
                        Folder(SLGUI_UNITSTATUS, slgkey::uipath::kFolder), s.szStatusImages[i], SLG_SPEC_PATH,
                        nullptr, true);
        return Next();
    case 13:
        for (int i = 0; i < 2; i++)
            m_keys.File(slgkey::unitdef::kMachineInfoPictures + 2 * i + e,
                        Folder(SLGUI_MACHINEINFO, slgkey::uipath::kFolder), s.szMachineInfoImages[i],
                        SLG_SPEC_PATH, nullptr, true);
        for (int i = 0; i < 8; i++)
        {
            char grade[4];
            // A missing grade reads as "C", which ParseGrade turns into 0x30000.
            s.dwGrades[i] = ParseGrade(
                m_def.GetStrFromIdx(slgkey::unitdef::kGrades + i, grade, sizeof grade) ? grade : "C");
        }
        return Next();
    case 14:
        return Weapons();
    case 15:
        return Attachments();
    case kStepCount:
        return Parts();
    // A step outside 1 to 16 fails the definition.
    default:
        return -1;
    }
}

} // namespace

int SlgDetailOffset(const CSlgWorld& world)
{
    // Example: a detail of 5 gives 2 and -1 gives 0, keeping a key offset within base + 0 to base
    // + 2.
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
    // The letter sets the high 16 bits (A = 1 to E = 5) and the sign sets the low bits (+ = 1, - =
    // 2). So "B+" gives 0x20001 and "A-" gives 0x10002. A letter outside A to E still keeps its
    // sign's value.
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
    // The spec is reset first, so keys that fail leave defaults behind rather than values from an
    // earlier block.
    shot = SlgShotSpec();
    // A local reader: Ok() below reports only this block's keys, independent of the caller's
    // reader.
    SlgKeyReader keys(world, cache, table, "ReadShotSpec", "shot block");
    const int d = SlgDetailOffset(world);
    const char* models = SlgKeyReader::Folder(world, SLGUI_PATHS, slgkey::uipath::paths::kModels);
    shot.fWidth = keys.Float(base + slgkey::shot::kWidth);
    int values[3] = {};
    // On a malformed colour the channels keep their reset values and the block fails through Ok().
    if (keys.Ints(base + slgkey::shot::kColour, values, 3))
    {
        shot.nRed = static_cast<uint16_t>(values[0]);
        shot.nGreen = static_cast<uint16_t>(values[1]);
        shot.nBlue = static_cast<uint16_t>(values[2]);
    }
    int styles[2] = {};
    if (keys.Digits(base + slgkey::shot::kStyles, styles, 2))
    {
        shot.bStyle1 = styles[0] == 1;
        shot.bStyle2 = styles[1] == 1;
    }
    shot.hModelA = keys.Model(base + slgkey::shot::kModelA + d, models);
    shot.hModelB = keys.Model(base + slgkey::shot::kModelB + d, models);
    if (keys.Ints(base + slgkey::shot::kRing, values, 2))
    {
        shot.nRingSize = values[0];
        shot.nReducedCount = values[1];
    }
    shot.fInterval = keys.Decimal(base + slgkey::shot::kInterval);
    keys.Text(base + slgkey::shot::kFrame, shot.szFrame, sizeof shot.szFrame);
    shot.bSpeedScale = keys.Flag(base + slgkey::shot::kSpeedScale);
    shot.nSound = keys.Sound(base + slgkey::shot::kSound);
    // Only frame parts read the pitch key; projectile kinds pass false.
    shot.nPitchRange = withPitch ? keys.Int(base + slgkey::shot::kPitchRange) : 0;
    if (!keys.Ok())
        LogFailure("ReadShotSpec", "the shot block at key %d is incomplete", base);
    // Returns 1 or 0, never -1; callers map 0 to their own failure.
    return keys.Ok() ? 1 : 0;
}

int ReadWeaponSpec(CSlgWorld& world, CSlgLoadCache& cache, const CIdxRead& definition, const char* section,
                   const CIdxRead& weapons, int n, SlgWeaponSpec& w)
{
    w = SlgWeaponSpec();
    // An out-of-range mount index fails before any key is read.
    if (n < 0 || n >= SLG_MAX_WEAPON_MOUNTS)
        return 0;
    // Each mount owns kMountStride keys, starting at kMounts.
    const int b = slgkey::unitdef::kMounts + slgkey::unitdef::kMountStride * n;
    {
        // This definition reader lives only inside the block, so its latch is checked before the
        // weapon table is touched.
        SlgKeyReader keys(world, cache, definition, "ReadUnitDef", section);
        keys.Text(b + slgkey::unitdef::kMountFrame, w.szMount, sizeof w.szMount);
        w.fTurnRate = keys.Degrees(b + slgkey::unitdef::kMountTurnRate);
        w.fYawLimit = keys.Degrees(b + slgkey::unitdef::kMountYawLimit);
        w.fPitchUpLimit = keys.Degrees(b + slgkey::unitdef::kMountPitchUpLimit);
        w.fPitchDownLimit = keys.Degrees(b + slgkey::unitdef::kMountPitchDownLimit);
        w.bAutomatic = keys.FlagOr(b + slgkey::unitdef::kMountAutomatic, 0);
        w.fMuzzleInterval = keys.Float(b + slgkey::unitdef::kMountMuzzleInterval) * 0.001f;
        w.nTurnSound = keys.Sound(b + slgkey::unitdef::kMountTurnSound);
        keys.Text(b + slgkey::unitdef::kMountWeapon, w.szWeapon, sizeof w.szWeapon);
        if (!keys.Ok())
            return 0;
        // The muzzle keys of a mount end where the next mount, or the attachment count at 799, begins.
        const int room = std::min(SLG_MAX_MUZZLES,
                                  slgkey::unitdef::kAttachmentCount - (b + slgkey::unitdef::kMountMuzzles));
        const int muzzles = definition.GetIntFromIdx(b + slgkey::unitdef::kMountMuzzleCount);
        // A negative count, or one beyond room, is logged and fails the mount.
        if (muzzles < 0 || muzzles > room)
        {
            LogFailure("ReadUnitDef", "%s: mount %d: %d muzzles refused; at most %d", section, n, muzzles,
                       room);
            return 0;
        }
        w.nMuzzles = static_cast<uint32_t>(muzzles);
        for (int m = 0; m < muzzles; m++)
            keys.Text(b + slgkey::unitdef::kMountMuzzles + m, w.szMuzzles[m], sizeof w.szMuzzles[m]);
        if (!keys.Ok())
            return 0;
    }

    // This OpenSection may replace the definition's selected section, so every exit from here on
    // reselects it. The exits above return without doing so because nothing else had been opened
    // yet.
    if (!weapons.OpenSection(w.szWeapon))
    {
        LogFailure("ReadUnitDef", "%s: mount %d: no weapon section %s", section, n, w.szWeapon);
        definition.OpenSection(section);
        return 0;
    }
    SlgKeyReader keys(world, cache, weapons, "ReadUnitDef", w.szWeapon);
    char symbol[SLG_SPEC_SYMBOL];
    if (!weapons.GetStrFromIdx(slgkey::weapon::kSymbol, symbol, sizeof symbol) ||
        std::strcmp(symbol, w.szWeapon) != 0)
    {
        LogFailure("ReadUnitDef", "%s: key 1 does not name its own section", w.szWeapon);
        definition.OpenSection(section);
        return 0;
    }
    // Both codes parse the same text here, since the check above requires symbol to equal
    // szWeapon.
    w.nWeaponCode = static_cast<uint16_t>(CSlgWorld::ParseSymbolCode(w.szWeapon));
    w.nWeaponCodeKey = static_cast<uint16_t>(CSlgWorld::ParseSymbolCode(symbol));
    keys.Text(slgkey::weapon::kName, w.szName, sizeof w.szName);
    keys.Text(slgkey::weapon::kName2, w.szName2, sizeof w.szName2);
    // The weapon model is required and not preloaded, and the clamped detail offset picks its key.
    keys.File(slgkey::weapon::kModel + SlgClampedDetailOffset(world),
              SlgKeyReader::Folder(world, SLGUI_PATHS, slgkey::uipath::paths::kModels), w.szModel,
              sizeof w.szModel, nullptr, false);
    w.nFireSound = keys.Sound(slgkey::weapon::kFireSound);
    w.nHitSound = keys.Sound(slgkey::weapon::kHitSound);
    w.fAimCone = keys.Degrees(slgkey::weapon::kAimCone);
    w.fMaxRange = keys.Float(slgkey::weapon::kMaxRange);
    w.fMinRange = keys.Float(slgkey::weapon::kMinRange);
    w.fReloadTime = keys.Decimal(slgkey::weapon::kReloadTime);
    w.nPower = keys.Int(slgkey::weapon::kPower);
    w.fAccuracy = keys.Decimal(slgkey::weapon::kAccuracy);
    w.nEnergyCost = keys.Int(slgkey::weapon::kEnergyCost);
    w.fSpeed = keys.Float(slgkey::weapon::kSpeed);
    w.fHomingRate = keys.Degrees(slgkey::weapon::kHomingRate);
    w.fFlightTime = keys.Float(slgkey::weapon::kFlightTime);
    w.fMarkerLength = keys.Float(slgkey::weapon::kMarkerLength);
    w.fMarkerWidth = keys.Float(slgkey::weapon::kMarkerWidth);
    w.bMarkerFlag = keys.Int(slgkey::weapon::kMarkerFlag) == 1;
    w.dwColor = keys.Color(slgkey::weapon::kColour);
    w.fSpread = keys.Degrees(slgkey::weapon::kSpread);
    w.fAngle = keys.Degrees(slgkey::weapon::kAngle);
    w.fTopSpeed = keys.Float(slgkey::weapon::kTopSpeed);
    w.fBottomSpeed = keys.Float(slgkey::weapon::kBottomSpeed);
    w.fHomingAcceleration = keys.Float(slgkey::weapon::kHomingAcceleration);
    // These two decimals are scaled by pi.
    w.fFullAccelerationAngle = keys.Decimal(slgkey::weapon::kFullAccelerationAngle) * 3.1415927f;
    w.fBrakingAngle = keys.Decimal(slgkey::weapon::kBrakingAngle) * 3.1415927f;
    // Required effects log a missing key, unlike the optional Effect reads.
    w.nMuzzleEffect = keys.RequiredEffect(slgkey::weapon::kMuzzleEffect);
    w.bMuzzleEffectFollows = keys.Flag(slgkey::weapon::kMuzzleEffectFollows);
    w.nHitEffect = keys.RequiredEffect(slgkey::weapon::kHitEffect);
    w.bWobble = keys.Int(slgkey::weapon::kWobble) == 1;
    for (int i = 0; i < 8; i++)
        w.fWobble[i] = keys.Float(slgkey::weapon::kWobbleValues + i);
    // Target classes run while present, but never into the kind count at 199.
    static const uint16_t kClasses[5] = {1, 2, 17, 18, 19};
    // The loop stops at the first missing key. Each known code sets the bit of its place in
    // kClasses, so code 17 sets bit 2, and unknown codes are skipped.
    for (int i = 0; i < SLG_MAX_TARGET_CLASSES; i++)
    {
        char target[16];
        if (!weapons.GetStrFromIdx(slgkey::weapon::kTargetClasses + i, target, sizeof target))
            break;
        const uint16_t code = static_cast<uint16_t>(CSlgWorld::ParseSymbolCode(target));
        for (int bit = 0; bit < 5; bit++)
            if (code == kClasses[bit])
                w.dwTargetClasses |= 1u << bit;
    }
    w.nWord = 0;
    int ok = keys.Ok() ? 1 : 0;
    // Projectile kinds are read only when every weapon key was present. The loop stops at the
    // first kind that fails, and pKinds stays allocated for the caller's release.
    if (ok)
    {
        int kinds = 0;
        if (!ReadCount(weapons, slgkey::weapon::kProjectileKindCount, SLG_MAX_PROJECTILE_KINDS,
                       "projectile kinds", w.szWeapon, &kinds))
            ok = 0;
        else
        {
            w.nKinds = kinds;
            w.pKinds = PoolNewArray<SlgShotSpec>(kinds);
            for (int i = 0; i < kinds && ok; i++)
                ok =
                    ReadShotSpec(world, cache, weapons,
                                 slgkey::weapon::kProjectileKinds + slgkey::weapon::kProjectileKindStride * i,
                                 false, w.pKinds[i]);
        }
    }
    // The weapon table may be the definition table itself: its section is selected again for the next call.
    definition.OpenSection(section);
    return ok;
}

void FreeUnitDefArrays(SlgUnitSpec& spec)
{
    // Frees each mount's projectile kinds before the mount array, then the frame parts. The counts
    // are zeroed, so a later call finds nothing to free.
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
    // Closes a model through the manager when both exist, and empties the handle either way.
    auto close = [models](Handle<tagModel>& model) {
        if (models && !model.IsNull())
            models->CloseMObj(model);
        model = Handle<tagModel>();
    };
    // Models held by frame parts and projectile kinds are closed before the arrays holding them
    // are freed.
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
    // Every failure after the iterator exists ends it and releases what the spec has gathered so
    // far.
    auto fail = [&]() {
        delete iterator;
        iterator = nullptr;
        ReleaseUnitDefArrays(world.Services().ObjMgr(), spec);
        return -1;
    };
    if (!iterator)
    {
        // The name must leave room for its terminator in SLG_SPEC_SYMBOL bytes. This refusal
        // returns -1 directly, because nothing has been allocated yet.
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
    // Both tables are looked up on every call; if either is unavailable, the definition fails.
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
    // One sub-step per call; the reader's progress comes from the iterator each time.
    CUnitDefReader reader(world, cache, *definition, *weapons, *iterator, spec);
    const int result = reader.Step();
    if (result == -1)
        return fail();
    // On completion only the iterator goes; the spec keeps its arrays for the caller.
    if (result == static_cast<int>(E_FAIL))
    {
        delete iterator;
        iterator = nullptr;
    }
    // A result of 0 means the caller calls again with the same iterator.
    return result;
}
