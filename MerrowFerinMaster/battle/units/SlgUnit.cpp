/*
 * Builds a battle unit from its definition record and message set, owns its models, attachments,
 * weapon mounts, orders, sprites and pool buffers, places and draws it each frame, takes mouse
 * input and keeps a short list of sighted targets. CreateUnit runs the constructor through
 * CSlgEntity::Create, deletes a unit whose weapon mounting failed, writes the handle into
 * spec.desc.hWritten, and only then calls OnCreated, which adds attachments to the scene, makes
 * the guide lines and, for player codes, a unit marker. PlaceModel positions the model and
 * attachments from GetWorldMatrix every frame, and the state routine pointer starts at
 * ApplyInitialOrder. The destructor leaves a timed box for the wreck, frees everything, and adds a
 * player unit's results to the world's tally unless the ending has started.
 */
#include "battle/units/SlgUnit.h"
#include "battle/units/SlgUnitMarker.h"
#include "battle/units/SlgUnitMath.h"

#include "battle/units/SlgOrder.h"
#include "battle/units/SlgWeaponMount.h"
#include "battle/world/SlgStandInUnit.h"
#include "battle/world/SlgWorld.h"
#include "battle/world/load/SlgUnitDef.h"
#include "battle/world/ui/SlgUiPaths.h"

#include "Orn2DGrp/CGMan.h"
#include "Orn3DGrp/CFlare.h"
#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMScene.h"
#include "OrnBase/CLog.h"

#include "SlgKeys.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

using namespace slgunit;

namespace {

using XMath::Matrix;
using XMath::Vector3;

// Turns the definition's turn rates into radians: a rate of 90 becomes about 1.5708.
constexpr float kDegrees = 3.14159265358979f / 180.0f;
// Past this distance a sighted target is never the nearest one.
constexpr float kNearestStart = 999999.0f;
// Sighted targets farther than this many engage ranges are forgotten.
constexpr float kSightFactor = 1.2f;
constexpr int kStatusLayers = 63;
// The only query message OnQuery answers; any other code gives 0.
constexpr int kQueryUnderCursor = 5;

// The record's texts need not end inside their buffers.
void CopyText(char* dest, size_t destSize, const char* src, size_t srcSize)
{
    // The copy stops at the first NUL or at min(srcSize, destSize - 1), so dest always ends with a
    // NUL: an unterminated 8-byte source into a 5-byte buffer keeps its first 4 characters.
    // destSize must be at least 1.
    const size_t length = strnlen(src, std::min(srcSize, destSize - 1));
    std::memcpy(dest, src, length);
    dest[length] = '\0';
}

// Each text gets its own pool block of SLG_SPEC_PATH bytes; the destructor frees the image paths
// made here with PoolFree.
char* PoolText(const char* src, size_t srcSize)
{
    char* text = static_cast<char*>(PoolAlloc(SLG_SPEC_PATH));
    CopyText(text, SLG_SPEC_PATH, src, srcSize);
    return text;
}

// A frame of the unit's model by name: "NULL", an empty name or a frame the model lacks give 0.
uint32_t FrameOf(CMObjMgr* models, Handle<tagModel> model, const char* name, size_t nameSize)
{
    if (!models || model.IsNull())
        return 0;
    // Copied so that a name with no NUL inside its field still ends before the comparison; a
    // longer name is cut to the buffer.
    char buffer[SLG_SPEC_LONG_FRAME];
    CopyText(buffer, sizeof buffer, name, nameSize);
    if (!buffer[0] || std::strcmp(buffer, "NULL") == 0)
        return 0;
    const DWORD frame = models->GetFrameIndex(model, buffer);
    // A missing frame comes back as all ones and is turned into 0, the same value as no name at
    // all.
    return frame == 0xFFFFFFFF ? 0 : frame;
}

// The line through (speed1, turn1) and (speed2, turn2); flat at turn1 when the speeds coincide.
void TurnLine(float speed1, float turn1, float speed2, float turn2, float& slope, float& intercept)
{
    const float span = speed2 - speed1;
    // Written as !(x > eps) so a NaN span also takes the flat line. Example: speeds 100 and 200
    // with turns 0.5 and 0.3 give slope -0.002 and intercept 0.7, so speed 150 turns at 0.4.
    if (!(std::fabs(span) > SLG_EPSILON))
    {
        slope = 0.0f;
        intercept = turn1;
        return;
    }
    slope = (turn2 - turn1) / span;
    intercept = turn1 - slope * speed1;
}

uint32_t StartValue(int32_t value, uint32_t maximum)
{
    // Zero or negative values start at the maximum: a durability of -1 with a maximum of 500
    // starts at 500.
    return value > 0 ? static_cast<uint32_t>(value) : maximum;
}

// Tallies are 32-bit; sums stop at the ends of the range instead of wrapping.
void AddSaturated(int32_t& slot, int64_t value)
{
    // The sum is taken in 64 bits before clamping: 2147483000 plus 1000 stays at 2147483647
    // instead of going negative.
    slot = static_cast<int32_t>(std::clamp<int64_t>(
        int64_t{slot} + value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

DWORD GuideColour(int group, int which)
{
    switch (group)
    {
    case 4:
        return which == 0 ? 0xFF30D6F0 : 0xFF186B78;
    case 5:
        return which == 0 ? 0xFFE15A00 : 0xFF702D00;
    case 6:
        return which == 0 ? 0xFFFFF433 : 0xFF7F7A19;
    case 7:
        return which == 0 ? 0xFF1CE46F : 0xFF0E7237;
    default:
        return 0;
    }
}

} // namespace

// The pool arrays come first because the destructor frees them unconditionally, even for a unit
// left half-built by a failed mount; after such a failure the constructor returns early and every
// later field keeps its default.
CSlgUnit::CSlgUnit(CSlgWorld* world, SlgUnitSpec& spec, const SlgMessageSet& messageSet, int creationIndex)
    : CSlgObject(world, spec.desc, 1)
{
    CMObjMgr* models = world ? world->Services().ObjMgr() : nullptr;

    // Raw pool blocks: each element is constructed in place before use.
    m_voice.pRows = static_cast<SlgUnitMessageRow*>(PoolAlloc(sizeof(SlgUnitMessageRow) * SLG_MESSAGE_ROWS));
    for (int i = 0; i < SLG_MESSAGE_ROWS; i++)
        new (&m_voice.pRows[i]) SlgUnitMessageRow();
    m_steering.pHistory = static_cast<Vector3*>(PoolAlloc(sizeof(Vector3) * SLG_UNIT_HISTORY));
    for (int i = 0; i < SLG_UNIT_HISTORY; i++)
        new (&m_steering.pHistory[i]) Vector3();
    m_steering.pPath = static_cast<Vector3*>(PoolAlloc(sizeof(Vector3) * SLG_UNIT_PATH_POINTS));
    for (int i = 0; i < SLG_UNIT_PATH_POINTS; i++)
        new (&m_steering.pPath[i]) Vector3();

    // Identity and gauges.
    m_identity.nUnitId = spec.nUnitId;
    m_identity.nUnitCode = spec.nUnitCode;
    m_identity.nMessageSetCode = messageSet.nCode;
    m_identity.nSide = spec.nSide;
    m_identity.nClass = spec.nClass;
    CopyText(m_identity.szName, sizeof m_identity.szName, spec.szName, sizeof spec.szName);
    CopyText(m_identity.szName2, sizeof m_identity.szName2, spec.szName2, sizeof spec.szName2);
    CopyText(m_identity.szSpeaker, sizeof m_identity.szSpeaker, messageSet.szPilotName,
             sizeof messageSet.szPilotName);
    // A negative maximum becomes 0 rather than a huge unsigned value.
    m_gauges.nMaxDurability = spec.nMaxDurability > 0 ? static_cast<uint32_t>(spec.nMaxDurability) : 0;
    m_gauges.nDurability = StartValue(spec.nDurability, m_gauges.nMaxDurability);
    m_gauges.nMaxEnergy = spec.nMaxEnergy > 0 ? static_cast<uint32_t>(spec.nMaxEnergy) : 0;
    // Only player codes start with energy; every other unit starts at 0.
    m_gauges.nEnergy =
        SlgIsPlayerCode(m_identity.nUnitCode) ? StartValue(spec.nEnergy, m_gauges.nMaxEnergy) : 0;
    m_gauges.nGaugeMax = 100;
    // The start is clamped to 0..200, so 250 becomes 200 and -5 becomes 0; 200 lies above
    // nGaugeMax.
    m_gauges.nGauge = static_cast<uint32_t>(std::clamp<int32_t>(messageSet.nGaugeStart, 0, 200));
    m_gauges.fPowerBase = messageSet.fPowerBase;
    m_gauges.RefreshPower();
    m_gauges.nShownDurability = m_gauges.nDurability;
    m_gauges.nShownEnergy = m_gauges.nEnergy;
    m_gauges.nShownGauge = m_gauges.nGauge;

    // The record's models are the unit's from here on, whether or not it is completed.
    m_effects.hReadyModel = spec.hReadyModel;
    m_effects.hSpecialModel = spec.hSpecialModel;
    m_effects.hFurtherModel = spec.hFurtherModel;
    // Emptying the spec's handles leaves it naming none of the models the unit now holds.
    spec.hReadyModel = spec.hSpecialModel = spec.hFurtherModel = Handle<tagModel>();
    // Slots below the clamped count move to the unit; slots above it are closed here, since
    // nothing keeps them. With a count of 3, slots 0 to 2 are kept. Every spec slot ends empty
    // either way.
    m_effects.nAttachments = std::clamp<int32_t>(spec.nAttachments, 0, SLG_MAX_ATTACHMENTS);
    for (int i = 0; i < SLG_MAX_ATTACHMENTS; i++)
    {
        if (i < m_effects.nAttachments)
            m_effects.hAttachments[i] = spec.hAttachments[i];
        else if (models && !spec.hAttachments[i].IsNull())
            models->CloseMObj(spec.hAttachments[i]);
        spec.hAttachments[i] = Handle<tagModel>();
    }
    spec.nAttachments = 0;

    // Weapon mounts. Each mount takes its record's projectile kinds; the records themselves go back.
    SlgUnitSpec rest; // what no mount took, given back the way an unfinished placement gives it back
    // rest takes over the weapon array and the spec forgets it, so it is given back exactly once
    // below, whether or not mounting finishes.
    rest.pWeapons = spec.pWeapons;
    // A negative count mounts nothing; records past SLG_MAX_WEAPON_MOUNTS are never mounted and
    // the mismatch is logged.
    rest.nWeapons = spec.pWeapons ? std::clamp<int32_t>(spec.nWeapons, 0, SLG_MAX_WEAPON_MOUNTS) : 0;
    if (spec.pWeapons && spec.nWeapons != rest.nWeapons)
        LogFailure("CSlgUnit", "unit %04X: %d weapon records, %d mounted", m_identity.nUnitId, spec.nWeapons,
                   rest.nWeapons);
    spec.pWeapons = nullptr;
    spec.nWeapons = 0;
    if (rest.nWeapons > 0)
    {
        m_weapons.ppMounts = static_cast<CSlgWeaponMount**>(
            PoolAlloc(sizeof(CSlgWeaponMount*) * static_cast<size_t>(rest.nWeapons)));
        // Stops after the first failed mount; nMounts counts that failed mount too, so the
        // destructor deletes it.
        for (int i = 0; i < rest.nWeapons && !m_weapons.bMountFailed; i++)
        {
            SlgWeaponSpec& record = rest.pWeapons[i];
            int result = 0;
            m_weapons.ppMounts[m_weapons.nMounts++] = new CSlgWeaponMount(world, 160, record, this, &result);
            // The mount has taken this record's projectile kinds, so they are cleared from the
            // record given back; records after a failure keep theirs.
            record.pKinds = nullptr;
            record.nKinds = 0;
            if (result == 0)
            {
                LogFailure("CSlgUnit", "unit %04X: weapon %d (%.7s) cannot be mounted", m_identity.nUnitId, i,
                           record.szWeapon);
                // Without its own model the unit has no frames to mount on: that file is the one at fault.
                const bool noModel = m_hModel.IsNull() && m_pszModelFile && m_pszModelFile[0];
                if (noModel)
                    LogFailure("CSlgUnit", "unit %04X: its model %s did not open", m_identity.nUnitId,
                               m_pszModelFile);
                if (world)
                {
                    if (noModel)
                        world->NoteLoadFailedFile(m_pszModelFile);
                    // Setting this stops the battle and also makes the destructor skip the tally
                    // for this unit.
                    world->m_bEndingStarted = 1;
                }
                m_weapons.bMountFailed = 1;
            }
        }
    }
    // Given back on both paths, before the failure return.
    ReleaseUnitDefArrays(models, rest);
    // Everything below is skipped; CreateUnit deletes a unit in this state.
    if (m_weapons.bMountFailed)
        return;

    // Orders and values of the definition and the message set.
    m_orders.nInitialOrder = spec.nOrder;
    m_orders.nInitialTarget = spec.nTargetUnit;
    m_orders.initialPoint = spec.targetPoint;
    m_behaviour.dwBehaviour = spec.dwBehaviour;
    m_behaviour.dwAlert = SLGALERT_START;
    m_score.nScoreValue = spec.nScore;
    m_status.bGrade = spec.bGrade;
    m_motion.fCruiseFloor = spec.fCruiseSpeedFloor;
    m_motion.fCruiseFloorTurn = spec.fCruiseFloorTurnRate * kDegrees;
    m_motion.fCruiseCeiling = spec.fCruiseSpeedCeiling;
    m_motion.fCruiseCeilingTurn = spec.fCruiseCeilingTurnRate * kDegrees;
    m_motion.fFastFloor = spec.fFastSpeedFloor;
    m_motion.fFastFloorTurn = spec.fFastFloorTurnRate * kDegrees;
    m_motion.fFastCeiling = spec.fFastSpeedCeiling;
    m_motion.fFastCeilingTurn = spec.fFastCeilingTurnRate * kDegrees;
    // Each speed band gets a line, turn = slope * speed + intercept, built from its floor and
    // ceiling rates in radians.
    TurnLine(m_motion.fCruiseFloor, m_motion.fCruiseFloorTurn, m_motion.fCruiseCeiling,
             m_motion.fCruiseCeilingTurn, m_motion.fCruiseTurnSlope, m_motion.fCruiseTurnIntercept);
    TurnLine(m_motion.fFastFloor, m_motion.fFastFloorTurn, m_motion.fFastCeiling, m_motion.fFastCeilingTurn,
             m_motion.fFastTurnSlope, m_motion.fFastTurnIntercept);
    m_motion.fAccelerationValue = spec.fAcceleration;
    m_motion.nEnergyPer1000 = spec.nEnergyPer1000;
    m_combat.fEngageRange = spec.fEngageRange;
    m_combat.fBreakOffRange = spec.fBreakOffRange;
    m_combat.fServiceRange = spec.fServiceRange;
    m_combat.fWeaponValue132 = spec.fWeaponValue132;
    m_combat.nShotValue133 = spec.nShotValue133;
    m_combat.fShotValue134 = spec.fShotValue134;
    // These message-set values fill fPilot[0] to fPilot[7] in this order.
    const float pilot[8] = {messageSet.fPilot5,  messageSet.fPilot6,  messageSet.fPilot7,
                            messageSet.fPilot8,  messageSet.fPilot10, messageSet.fPilot11,
                            messageSet.fPilot12, messageSet.fPilot13};
    std::copy(std::begin(pilot), std::end(pilot), m_combat.fPilot);
    m_command.dwCommandMask = static_cast<uint32_t>(spec.nCommandMask);
    std::copy(std::begin(spec.dwGrades), std::end(spec.dwGrades), m_status.dwGrades);
    m_nDeathEffect = spec.nDeathEffect;
    m_effects.fDeathTime = spec.fDeathTime;
    m_bDeathEffectFollows = spec.bDeathEffectFollows;
    m_nFinalExplosionEffect = spec.nFinalExplosionEffect;
    m_nDepartureEffect = spec.nDepartureEffect;
    m_nArrivalEffect = spec.nArrivalEffect;
    m_effects.nRepairEffects[0] = spec.nRepairEffects[0];
    m_effects.nRepairEffects[1] = spec.nRepairEffects[1];
    m_nEffect50 = spec.nEffect50;
    m_nFollowEffect = spec.nFollowEffect;
    m_nReadyEffect = spec.nReadyEffect;
    m_nSpecialEffect = spec.nSpecialEffect;
    m_effects.fTime76 = spec.fTime76;
    std::copy(std::begin(spec.nSounds), std::end(spec.nSounds), m_nSounds);
    m_steering.fReplanInterval = spec.fReplanInterval;
    m_orders.fForcedMoveDistance = spec.fForcedMoveDistance;

    // Image paths: the definition's, then the message set's.
    const struct
    {
        const char* text;
        size_t size;
    } images[SLG_UNIT_IMAGE_PATHS] = {
        {spec.szImage30, sizeof spec.szImage30},
        {spec.szImage32, sizeof spec.szImage32},
        {spec.szImages150[0], sizeof spec.szImages150[0]},
        {spec.szImages150[1], sizeof spec.szImages150[1]},
        {spec.szStatusImages[0], sizeof spec.szStatusImages[0]},
        {spec.szStatusImages[1], sizeof spec.szStatusImages[1]},
        {spec.szStatusImages[2], sizeof spec.szStatusImages[2]},
        {spec.szStatusImages[3], sizeof spec.szStatusImages[3]},
        {spec.szStatusImages[4], sizeof spec.szStatusImages[4]},
        {spec.szMachineInfoImages[0], sizeof spec.szMachineInfoImages[0]},
        {spec.szMachineInfoImages[1], sizeof spec.szMachineInfoImages[1]},
        {messageSet.szFace, sizeof messageSet.szFace},
        {messageSet.szMachineInfo, sizeof messageSet.szMachineInfo},
        {messageSet.szMachineInfo2, sizeof messageSet.szMachineInfo2},
    };
    for (int i = 0; i < SLG_UNIT_IMAGE_PATHS; i++)
        m_status.pImagePaths[i] = PoolText(images[i].text, images[i].size);
    // One block holding SLG_MESSAGE_IMAGES paths of SLG_SPEC_PATH bytes each; image i starts at i
    // * SLG_SPEC_PATH.
    m_voice.pFacePaths = static_cast<char*>(PoolAlloc(size_t{SLG_MESSAGE_IMAGES} * SLG_SPEC_PATH));
    for (int i = 0; i < SLG_MESSAGE_IMAGES; i++)
        CopyText(m_voice.pFacePaths + static_cast<size_t>(i) * SLG_SPEC_PATH, SLG_SPEC_PATH,
                 messageSet.szMessageImages[i], sizeof messageSet.szMessageImages[i]);
    // Player units preload the status pictures in the rows after kPictures, up to kPictures +
    // SLG_UNIT_STATUS_IMAGES - 1; empty or missing paths are skipped.
    if (world && world->Services().UiPaths() && SlgIsPlayerCode(m_identity.nUnitCode))
        for (int row = slgkey::uipath::unitstatus::kPictures + 1;
             row < slgkey::uipath::unitstatus::kPictures + SLG_UNIT_STATUS_IMAGES; row++)
        {
            const char* path = world->Services().UiPaths()->Get(SLGUI_UNITSTATUS, row);
            if (path && path[0])
                world->PreloadImage(path);
        }

    // Message rows and the voice table.
    for (int r = 0; r < SLG_MESSAGE_ROWS; r++)
    {
        const SlgMessageRowLines& from = messageSet.rows[r];
        SlgUnitMessageRow& to = m_voice.pRows[r];
        to.dwPriority = static_cast<uint32_t>(from.nValue1);
        to.fProbability = from.fValue2;
        // Lines beyond SLG_MESSAGE_LINES are dropped and a negative count copies none.
        to.nLines = std::clamp<int32_t>(from.nLines, 0, SLG_MESSAGE_LINES);
        to.dwColor = from.dwColor;
        for (int l = 0; l < to.nLines; l++)
        {
            to.lines[l] = from.lines[l];
            // The copied texts are forced to end inside their buffers, whatever the set held.
            to.lines[l].szText1[SLG_MESSAGE_TEXT - 1] = '\0';
            to.lines[l].szText2[SLG_MESSAGE_TEXT - 1] = '\0';
        }
    }
    m_voice.nVoices = std::clamp<int32_t>(messageSet.nNumbers, 0, SLG_MESSAGE_NUMBERS);
    if (m_voice.nVoices > 0)
    {
        m_voice.ppVoiceNames =
            static_cast<char**>(PoolAlloc(sizeof(char*) * static_cast<size_t>(m_voice.nVoices)));
        m_voice.pVoiceSlots =
            static_cast<int32_t*>(PoolAlloc(sizeof(int32_t) * static_cast<size_t>(m_voice.nVoices)));
        for (int i = 0; i < m_voice.nVoices; i++)
        {
            m_voice.ppVoiceNames[i] = static_cast<char*>(PoolAlloc(SLG_NUMBER_NAME));
            CopyText(m_voice.ppVoiceNames[i], SLG_NUMBER_NAME, messageSet.szNumberNames[i],
                     sizeof messageSet.szNumberNames[i]);
            m_voice.pVoiceSlots[i] = messageSet.nNumberValues[i];
        }
        // A voice slot is taken from the world only when the unit has a voice table; with no world
        // it is -1.
        m_voice.nVoiceSlot = world ? world->AllocVoiceSlot() : -1;
    }
    // Taken after the gauges above are set, since the levels come from them.
    m_gauges.nDurabilityLevel = GetDurabilityLevel();
    m_gauges.nEnergyLevel = GetEnergyLevel();

    // Frames of the presentation and of the attachments.
    m_effects.dwFrame51 = FrameOf(models, m_hModel, spec.szFrame51, sizeof spec.szFrame51);
    m_effects.dwReadyEffectFrame =
        FrameOf(models, m_hModel, spec.szReadyEffectFrame, sizeof spec.szReadyEffectFrame);
    m_effects.dwSpecialEffectFrame =
        FrameOf(models, m_hModel, spec.szSpecialEffectFrame, sizeof spec.szSpecialEffectFrame);
    m_dwReadyModelFrame = FrameOf(models, m_hModel, spec.szReadyModelFrame, sizeof spec.szReadyModelFrame);
    m_effects.dwFurtherModelFrame =
        FrameOf(models, m_hModel, spec.szFurtherModelFrame, sizeof spec.szFurtherModelFrame);
    for (int i = 0; i < m_effects.nAttachments; i++)
        m_effects.dwAttachmentFrames[i] =
            FrameOf(models, m_hModel, spec.szAttachmentFrames[i], sizeof spec.szAttachmentFrames[i]);

    // Starts at 0 only when the gauge starts at exactly 100, otherwise at -2.
    m_gauges.fGaugeCapTimer = m_gauges.nGauge == 100 ? 0.0f : -2.0f;
    m_bClampToArea = 1;
    m_status.bStatusVisible = 0;
    m_weapons.bSpecialRunning = 0;
    m_weapons.bSpecialArmed = 0;
    m_status.bImagesPending = 1;
    m_steering.modelOffset = Matrix();
    m_steering.nPathPoints = 0;
    // Earlier units get higher layers: index 0 gives 63, index 63 or above gives 0, a negative
    // index gives 63.
    m_status.nStatusLayer = kStatusLayers - std::clamp(creationIndex, 0, kStatusLayers);
    // Staggers replanning by unit id: id 0x1C has low bits 12, 12 % 10 = 2, so the first replan
    // waits 0.2 of the interval.
    m_steering.fReplanTime =
        static_cast<float>((m_identity.nUnitId & 0xF) % 10) * m_steering.fReplanInterval * 0.1f;
    m_fReplanClock = 0.0f;
    m_fEngageClock = 0.0f;
    m_life.hKiller = SLG_NULL_HANDLE;

    // Every history entry starts at the spawn position, so reads of older entries never see the
    // origin.
    for (int i = 0; i < SLG_UNIT_HISTORY; i++)
        m_steering.pHistory[i] = m_position;
    m_nHistoryIndex = 0;
    m_fHistoryClock = 0.0f;
    m_voice.nLastRow = -1;
    m_voice.nLastLine = -1;
    m_pState = &CSlgUnit::ApplyInitialOrder;
}

CSlgUnit* CSlgUnit::CreateUnit(CSlgWorld* world, uint8_t type, SlgUnitSpec& spec,
                               const SlgMessageSet& messageSet, int creationIndex)
{
    // The handle is written back in either case, null when the unit was deleted.
    CSlgUnit* unit = CSlgEntity::Create<CSlgUnit>(world, type, spec, messageSet, creationIndex);
    if (unit && unit->Weapons().bMountFailed)
    {
        // Half-built: the battle cannot run with it, and the failure has stopped the battle.
        delete unit;
        unit = nullptr;
    }
    spec.desc.hWritten = unit ? unit->GetHandle() : SLG_NULL_HANDLE;
    // OnCreated runs only on a finished unit, after its handle is known.
    if (unit)
        unit->OnCreated();
    return unit;
}

void CSlgUnit::OnCreated()
{
    CSlgObject::OnCreated();
    CSlgWorld* w = m_pWorld;
    if (!w)
        return;

    // A unit whose life clock has not started yet keeps its parts hidden; PlaceModel adds the
    // attachments later once the clock reaches 0.
    if (m_fLifeClock >= 0.0f)
        AddAttachmentsToScene();

    if (m_fLifeClock < 0.0f)
        HideParts();

    if (w->Services().GMan())
    {
        // Each of the two guide lines gets its own colour and priority and starts hidden; a failed
        // creation stores 0, which the destructor skips.
        const DWORD priorities[2] = {0x7FFC, 0x7FFB};
        for (int i = 0; i < 2; i++)
        {
            HGOBJ line = w->Services().GMan()->CreatePrimeObj(2, D3DPT_LINELIST, GuideColour(GetGroup(), i));
            if (line)
            {
                w->Services().GMan()->SetPriority(line, priorities[i]);
                w->Services().GMan()->Show(line, FALSE);
            }
            m_status.sprites.hGuideLines[i] = line;
        }
    }

    if (SlgIsPlayerCode(m_identity.nUnitCode))
    {
        // A registered object of its own, which the unit names by handle: it outlives the unit.
        SlgObjectDesc desc;
        // The marker is reached only through desc.hWritten, so the unit keeps the handle and never
        // the pointer.
        CSlgObject::Create<CSlgUnitMarker>(w, SLGTYPE_UNITMARKER, desc);
        m_status.hMarker = desc.hWritten;
    }
}

void CSlgUnit::AddAttachmentsToScene()
{
    CSlgWorld* w = m_pWorld;
    // Runs once: the flag stops later PlaceModel calls from adding the attachments again, and
    // nothing is added until the model is shown.
    if (m_bAttachmentsInScene || !w || !w->Services().ObjMgr() || !w->Services().Scene() || !m_bModelShown)
        return;
    m_bAttachmentsInScene = 1;
    CMObjMgr& models = *w->Services().ObjMgr();
    // Types 0x7F to 0x8E use the world's second fade and fog set.
    const int set = m_type >= 0x7F && m_type <= 0x8E ? 1 : 0;
    const Matrix placed = GetWorldMatrix();
    for (int i = 0; i < m_effects.nAttachments; i++)
    {
        if (m_effects.hAttachments[i].IsNull())
            continue;
        float nearFade = w->m_fFade[set][0];
        XMath::Sphere sphere;
        if (models.GetBoundarySphere(m_effects.hAttachments[i], sphere) == 0)
            nearFade = sphere.radius * 2.0f;
        w->Services().Scene()->AddObj(m_effects.hAttachments[i], w->m_bFogFade[set], nearFade,
                                      w->m_fFade[set][1], w->m_fFade[set][2]);
        Matrix frame;
        if (models.GetFrameWorldMatrix(m_hModel, m_effects.dwAttachmentFrames[i], frame) == kMObjNotFound)
            frame = placed;
        models.SetWorldMatrix(m_effects.hAttachments[i], frame);
    }
}

CSlgUnit::~CSlgUnit()
{
    CSlgWorld* w = m_pWorld;
    CMObjMgr* models = w ? w->Services().ObjMgr() : nullptr;
    CMScene* scene = w ? w->Services().Scene() : nullptr;
    // Only a registered unit with a live handle leaves a wreck box and counts in the tally.
    const bool registered = m_bRegistered && !m_hSelf.IsNull();

    // The wreck leaves a box that other units are pushed out of for a while.
    if (w && models && m_bModelShown && registered && !m_weapons.bMountFailed)
    {
        XMath::Sphere sphere;
        XMath::Box box;
        Matrix placed;
        if (models->GetBoundarySphere(m_hModel, sphere) == 0 && models->GetBoundaryBox(m_hModel, box) == 0 &&
            models->GetWorldMatrix(m_hModel, placed) == 0)
        {
            // Each axis takes the larger magnitude of the box's two ends, so the box is symmetric
            // about the origin: x from -3 to 2 with scale 8 gives -24 to 24.
            const float scale = SlgIsLargeShipClass(m_identity.nClass) ? 24.0f : 8.0f;
            const Vector3 extent(std::max(std::fabs(box.min.x), std::fabs(box.max.x)) * scale,
                                 std::max(std::fabs(box.min.y), std::fabs(box.max.y)) * scale,
                                 std::max(std::fabs(box.min.z), std::fabs(box.max.z)) * scale);
            w->AddTimedBox(extent, -extent, placed, sphere.radius);
        }
    }

    // Voice table, attached and extra models.
    for (int i = 0; i < m_voice.nVoices && m_voice.ppVoiceNames; i++)
        PoolFree(m_voice.ppVoiceNames[i]);
    PoolFree(m_voice.ppVoiceNames);
    PoolFree(m_voice.pVoiceSlots);
    m_voice.ppVoiceNames = nullptr;
    m_voice.pVoiceSlots = nullptr;
    m_voice.nVoices = 0;
    // Walks every slot, not just nAttachments, so handles are closed whatever the count says.
    for (int i = 0; i < SLG_MAX_ATTACHMENTS; i++)
    {
        if (m_effects.hAttachments[i].IsNull())
            continue;
        if (scene)
            scene->RemoveObj(m_effects.hAttachments[i]);
        if (models)
            models->CloseMObj(m_effects.hAttachments[i]);
        m_effects.hAttachments[i] = Handle<tagModel>();
    }
    m_effects.nAttachments = 0;
    for (Handle<tagModel>* model :
         {&m_effects.hReadyModel, &m_effects.hSpecialModel, &m_effects.hFurtherModel})
    {
        if (models && !model->IsNull())
            models->CloseMObj(*model);
        *model = Handle<tagModel>();
    }
    if (w && m_bModelShown && w->m_bFlare && w->Services().Flare())
        w->Services().Flare()->RemoveCheckObj(m_hModel);

    for (CSlgOrder** order :
         {&m_orders.pInterruptOrder, &m_orders.pForcedOrder, &m_orders.pOrder, &m_orders.pInputOrder})
    {
        delete *order;
        *order = nullptr;
    }

    if (w && w->Services().GMan())
    {
        SlgUnitSprites& s = m_status.sprites;
        HGOBJ* singles[] = {&s.hIcon,           &s.hIcon2,          &s.hBar,           &s.hLossBar,
                            &s.hPanelBars,      &s.hPanelLossBars,  &s.hBattleLabel,   &s.hMapLabel,
                            &s.hBossMarkers[0], &s.hBossMarkers[1], &s.hGuideLines[0], &s.hGuideLines[1]};
        for (HGOBJ* sprite : singles)
            if (*sprite)
                w->Services().GMan()->CloseGObj(*sprite);
        for (HGOBJ sprite : s.hPanel)
            if (sprite)
                w->Services().GMan()->CloseGObj(sprite);
        for (HGOBJ sprite : s.hStatus)
            if (sprite)
                w->Services().GMan()->CloseGObj(sprite);
    }
    m_status.sprites = SlgUnitSprites();

    // The failed mount of a half-built unit is in this list and is deleted too.
    for (int i = 0; i < m_weapons.nMounts; i++)
        delete m_weapons.ppMounts[i];
    PoolFree(m_weapons.ppMounts);
    m_weapons.ppMounts = nullptr;
    m_weapons.nMounts = 0;

    // The results of a player unit that goes while the battle runs.
    const int cls = SlgPlayerClassOf(m_identity.nUnitCode);
    // cls is negative for non-player codes; nothing is tallied once the ending has started.
    if (w && registered && !w->m_bEndingStarted && cls >= 0)
    {
        BattleTally& tally = w->m_tally;
        w->m_nPlayerUnits--;
        AddSaturated(tally.lost[cls], 1);
        AddSaturated(tally.kills[cls], m_score.nKills);
        if (cls <= 5)
        {
            // Taken wide: the totals are unsigned, and a unit that took more than it dealt earns no bonus.
            const double rate = std::isfinite(w->m_fScoreRate) ? w->m_fScoreRate : 0.0;
            const double balance =
                static_cast<double>(int64_t{m_score.nDamageDealt} - int64_t{m_score.nDamageTaken});
            // Example: 1000 dealt, 400 taken, rate 0.5 gives balance 600 and bonus 300; 50 points
            // and 2 kills give 2050 points; the total gets 2350.
            const double scaled = std::max(0.0, balance * rate);
            const int64_t bonus = scaled >= static_cast<double>(std::numeric_limits<int32_t>::max())
                                      ? int64_t{std::numeric_limits<int32_t>::max()}
                                      : static_cast<int64_t>(scaled);
            const int64_t points = int64_t{m_score.nPoints} + int64_t{m_score.nKills} * 1000;
            AddSaturated(tally.bonus[cls], bonus);
            AddSaturated(tally.points[cls], points);
            AddSaturated(tally.total[cls], bonus + points);
        }
    }

    for (char*& path : m_status.pImagePaths)
    {
        PoolFree(path);
        path = nullptr;
    }
    PoolFree(m_voice.pFacePaths);
    PoolFree(m_steering.pPath);
    PoolFree(m_steering.pHistory);
    PoolFree(m_voice.pRows);
    m_voice.pFacePaths = nullptr;
    m_steering.pPath = nullptr;
    m_steering.pHistory = nullptr;
    m_voice.pRows = nullptr;
}

XMath::Matrix CSlgUnit::GetWorldMatrix() const
{
    // Model offset times orientation, with the translation row replaced by the unit's position.
    Matrix m = Multiply(m_steering.modelOffset, m_orientation);
    m._41 = m_position.x;
    m._42 = m_position.y;
    m._43 = m_position.z;
    m._44 = 1.0f;
    return m;
}

float CSlgUnit::GetBoundingRadius() const
{
    CMObjMgr* models = m_pWorld ? m_pWorld->Services().ObjMgr() : nullptr;
    XMath::Sphere sphere;
    // 0 when there is no object manager, no shown model or no sphere.
    if (!models || !m_bModelShown || models->GetBoundarySphere(m_hModel, sphere) != 0)
        return 0.0f;
    return sphere.radius;
}

void CSlgUnit::PlaceModel(float elapsed)
{
    // Nothing is placed before the life clock starts or while the unit is not present.
    if (m_fLifeClock < 0.0f || !(m_behaviour.dwBehaviour & SLGBEH_PRESENT))
        return;
    CSlgWorld* w = m_pWorld;
    m_status.bStatusVisible = 1;
    if (w && w->Services().ObjMgr() && m_bModelShown)
    {
        CMObjMgr& models = *w->Services().ObjMgr();
        AddAttachmentsToScene();
        const Matrix placed = GetWorldMatrix();
        models.SetWorldMatrix(m_hModel, placed);
        if (w->Services().Scene())
        {
            // Scene level -1 hides the status; the model's maximum level keeps it visible and
            // marks the unit far.
            const int level = w->Services().Scene()->GetLevel(m_hModel);
            if (level == -1)
                m_status.bStatusVisible = 0;
            if (level == models.GetMaxLevel(m_hModel))
            {
                m_status.bStatusVisible = 1;
                m_status.bFar = 1;
            }
            else
                m_status.bFar = 0;
        }
        // The model is updated before its attachments so that the frame matrices read for them
        // come from this frame's placement and motion.
        models.UpdateMotion(m_hModel, elapsed);
        models.UpdateEffect(m_hModel, elapsed);
        models.Update(m_hModel);
        for (int i = 0; i < m_effects.nAttachments; i++)
        {
            const Handle<tagModel> attached = m_effects.hAttachments[i];
            if (attached.IsNull())
                continue;
            Matrix frame;
            if (models.GetFrameWorldMatrix(m_hModel, m_effects.dwAttachmentFrames[i], frame) == kMObjNotFound)
                frame = placed;
            models.SetWorldMatrix(attached, frame);
            models.UpdateMotion(attached, elapsed);
            models.UpdateEffect(attached, elapsed);
            models.Update(attached);
        }
    }
    // Runs even when the model is not shown.
    MoveFollowEffect();
}

void CSlgUnit::Draw()
{
    if (!(m_behaviour.dwBehaviour & SLGBEH_PRESENT) || m_fLifeClock < 0.0f)
        return;
    // Without a shown model the base drawing is used.
    if (!m_bModelShown)
        CSlgObject::Draw();
    CSlgWorld* w = m_pWorld;
    // The cursor-hovered unit shows its order's target on the radar in the order's line colour.
    if (w && m_command.bUnderCursor && m_orders.pOrder)
        if (ISlgRadar* radar = w->LookupFace<ISlgRadar>(w->m_hud.hRadar))
            if (const Vector3* target = m_orders.pOrder->GetTargetPos())
                radar->AddBlip(m_position, *target, m_orders.pOrder->GetLineColor());
    if (m_command.bCommanded)
    {
        // The input order draws with 1, the others with 0.
        if (m_orders.pInputOrder)
            m_orders.pInputOrder->Draw(1);
        for (CSlgOrder* order : {m_orders.pForcedOrder, m_orders.pInterruptOrder, m_orders.pOrder})
            if (order)
                order->Draw(0);
    }
}

int CSlgUnit::IsAlive()
{
    // Every liveness check also forgets far sighted targets.
    ForgetFarTargets();
    return CSlgObject::IsAlive();
}

int CSlgUnit::OnQuery(const int* message)
{
    if (!message || *message != kQueryUnderCursor)
        return 0;
    // bQueried counts for one query only and is cleared whatever the answer.
    const int answer = m_command.bUnderCursor || m_command.bQueried ? 1 : 0;
    m_command.bQueried = 0;
    return answer;
}

void CSlgUnit::OnLButtonDown(POINT pt)
{
    if (!m_pWorld)
        return;
    // The console takes the press first; the radar only sees it when the console does not.
    if (ISlgConsole* console = m_pWorld->LookupFace<ISlgConsole>(m_pWorld->m_hud.hConsole))
        if (console->TakeLButtonDown(pt))
            return;
    if (ISlgRadar* radar = m_pWorld->LookupFace<ISlgRadar>(m_pWorld->m_hud.hRadar))
        radar->TakeLButtonDown(pt);
}

void CSlgUnit::OnLButtonUp(POINT pt)
{
    if (m_pWorld)
    {
        if (ISlgConsole* console = m_pWorld->LookupFace<ISlgConsole>(m_pWorld->m_hud.hConsole))
            if (console->TakeLButtonUp(pt))
                return;
        if (ISlgRadar* radar = m_pWorld->LookupFace<ISlgRadar>(m_pWorld->m_hud.hRadar))
            if (radar->TakeLButtonUp(pt))
                return;
    }
    // Recorded for the state routine only when neither HUD part took the release.
    m_command.ptClick = pt;
    m_command.bClickLeft = 1;
}

void CSlgUnit::OnLButtonDblClk(POINT pt)
{
    m_command.ptClick = pt;
    m_command.bClickDouble = 1;
}

void CSlgUnit::OnRButtonUp(POINT pt)
{
    m_command.ptClick = pt;
    m_command.bClickRight = 1;
}

void CSlgUnit::OnLButtonDrag(POINT pt)
{
    if (!m_pWorld)
        return;
    if (ISlgConsole* console = m_pWorld->LookupFace<ISlgConsole>(m_pWorld->m_hud.hConsole))
        console->TakeLButtonDrag(pt);
}

// Escape cancels like a right click.
void CSlgUnit::OnCancel()
{
    m_command.bClickRight = 1;
}

void CSlgUnit::SetFogEnable(int enable)
{
    CMScene* scene = m_pWorld ? m_pWorld->Services().Scene() : nullptr;
    if (!scene)
        return;
    if (m_bModelShown)
        scene->SetFogParam(m_hModel, enable, nullptr, nullptr, nullptr);
    for (int i = 0; i < m_effects.nAttachments; i++)
        if (!m_effects.hAttachments[i].IsNull())
            scene->SetFogParam(m_effects.hAttachments[i], enable, nullptr, nullptr, nullptr);
}

void CSlgUnit::GetClickPictures(HGOBJ pictures[3]) const
{
    pictures[0] = m_status.sprites.hBattleLabel;
    pictures[1] = m_status.sprites.hMapLabel;
    pictures[2] = m_status.sprites.hIcon;
}

void CSlgUnit::SetStateRoutine(int code)
{
    switch (code)
    {
    // Any code other than 1 to 3 falls back to the idle routine.
    case 1:
        m_pState = &CSlgUnit::ApplyInitialOrder;
        break;
    case 2:
        m_pState = &CSlgUnit::ExecuteCommand;
        break;
    case 3:
        m_pState = &CSlgUnit::OpenCommandMenu;
        break;
    default:
        m_pState = &CSlgUnit::IdleRoutine;
        break;
    }
}

void CSlgUnit::AddSightedTarget(const SlgHandle& handle)
{
    if (!m_pWorld || handle.IsNull())
        return;
    // A handle already held is ignored; otherwise it goes into the first slot the world no longer
    // finds valid, and is dropped when every slot is in use.
    for (const SlgHandle& slot : m_behaviour.hTargets)
        if (slot == handle)
            return;
    for (SlgHandle& slot : m_behaviour.hTargets)
        if (!m_pWorld->IsValid(slot))
        {
            slot = handle;
            return;
        }
}

SlgHandle CSlgUnit::GetNearestSightedTarget(const XMath::Vector3& point) const
{
    if (!m_pWorld)
        return SLG_NULL_HANDLE;
    // Only targets strictly closer than kNearestStart count; ties keep the earlier slot.
    float nearest = kNearestStart;
    SlgHandle found = SLG_NULL_HANDLE;
    for (const SlgHandle& slot : m_behaviour.hTargets)
        if (const ISlgBody* body = m_pWorld->LookupFace<ISlgBody>(slot))
        {
            const float distance = (body->GetPosition() - point).Length();
            if (distance < nearest)
            {
                nearest = distance;
                found = slot;
            }
        }
    return found;
}

void CSlgUnit::ForgetFarTargets()
{
    if (!m_pWorld)
        return;
    // With an engage range of 500 the limit is 600; slots whose body cannot be looked up are left
    // untouched.
    const float limit = kSightFactor * m_combat.fEngageRange;
    bool anyNear = false;
    for (SlgHandle& slot : m_behaviour.hTargets)
        if (const ISlgBody* body = m_pWorld->LookupFace<ISlgBody>(slot))
        {
            if ((body->GetPosition() - m_position).Length() >= limit)
                slot = SLG_NULL_HANDLE;
            else
                anyNear = true;
        }
    // The interrupt order is dropped when no sighted target lies within the limit, including when
    // none are sighted.
    if (!anyNear && m_orders.pInterruptOrder)
    {
        delete m_orders.pInterruptOrder;
        m_orders.pInterruptOrder = nullptr;
    }
}
