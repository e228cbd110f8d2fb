// A unit of a battle, the player's or the enemy's: an object with a model that carries gauges (durability,
// energy, special gauge), motion and combat values, up to four orders, a command mask and behaviour flags,
// weapon mounts, status sprites and the lines its pilot speaks. Built by the world's factory from a placement
// record and its message set; the classes by unit-code range derive from it.
//
// The unit owns its orders, mounts, attached and extra models, status sprites and pool buffers; everything
// else (its marker, its target, its killer) it names by handle.
#pragma once

#include "battle/units/SlgObject.h"
#include "battle/world/SlgFaces.h"
#include "battle/world/load/SlgMessageSet.h"

#include "Orn2DGrp/CGObj.h"
#include "Orn3DGrp/Handle.h"
#include "Orn3DGrp/XMath.h"

#include <cstdint>

class CSlgOrder;
class CSlgWeaponMount;

// SlgUnitSide: bit 0x10 the side, bits 4-7 the group; above 0x80 a unit takes no part (a wreck is 0x88).
inline constexpr uint16_t SLG_SIDE_BIT = 0x10;
inline constexpr uint16_t SLG_SIDE_ACTIVE_MAX = 0x80;
inline constexpr uint16_t SLG_SIDE_WRECK = 0x88;
inline bool SlgOpposing(uint16_t a, uint16_t b)
{
    return a <= SLG_SIDE_ACTIVE_MAX && b <= SLG_SIDE_ACTIVE_MAX && ((a ^ b) & SLG_SIDE_BIT) != 0;
}
inline bool SlgFriendly(uint16_t a, uint16_t b)
{
    return a <= SLG_SIDE_ACTIVE_MAX && b <= SLG_SIDE_ACTIVE_MAX && ((a ^ b) & SLG_SIDE_BIT) == 0;
}
inline bool SlgSameGroup(uint16_t a, uint16_t b)
{
    return ((a ^ b) & 0xF0) == 0;
}
inline bool SlgIsPlayerCode(uint16_t code)
{
    return code >= 0x1000 && code <= 0x1FFF;
}

// SlgUnitClass values with a behaviour of their own.
inline bool SlgIsFighterClass(uint16_t cls)
{
    return cls == 1 || cls == 17;
}
inline bool SlgIsLargeShipClass(uint16_t cls)
{
    return cls == 2 || cls == 19;
}
// The classes that turn along their recent path.
inline bool SlgBanksAlongPath(uint16_t cls)
{
    return cls == 1 || cls == 2 || cls == 17 || cls == 18 || cls == 19;
}

// SlgUnitBehaviour
enum : uint32_t
{
    SLGBEH_COMMANDABLE = 0x1,
    SLGBEH_SEEK = 0x2,
    SLGBEH_ENGAGE = 0x4,
    SLGBEH_MOVES = 0x8,
    SLGBEH_EXPLODES = 0x10,
    SLGBEH_HITTABLE = 0x20,
    SLGBEH_TARGETABLE = 0x40,
    SLGBEH_PRESENT = 0x80,
    SLGBEH_SOLID = 0x100,
    SLGBEH_FINAL_EXPLOSION = 0x200,
};

// SlgUnitAlert
enum : uint32_t
{
    SLGALERT_START = 0x1,
    SLGALERT_SIGHTED = 0x4,
    SLGALERT_STEERING = 0x10,
    SLGALERT_FAST = 0x20,
};

// SlgPendingCommand values beyond the order types.
inline constexpr int SLG_PENDING_NONE = 8;

inline constexpr int SLG_UNIT_PATH_POINTS = 16;
inline constexpr int SLG_UNIT_HISTORY = 128;
inline constexpr int SLG_UNIT_TARGETS = 4;
inline constexpr int SLG_UNIT_IMAGE_PATHS = 14;
inline constexpr int SLG_UNIT_STATUS_IMAGES = 13; // UnitStatus 10 to 22
inline constexpr int SLG_HUD_SLOTS = 6;
// The status layer of the unit under the cursor: above every other unit's sprites.
inline constexpr int SLG_STATUS_LAYER_TOP = 252;

// One message row as the unit keeps it: the set's row with its lines, state included.
struct SlgUnitMessageRow
{
    uint32_t dwPriority = 0;
    float fProbability = 0.0f;
    int32_t nLines = 0;
    uint32_t dwColor = 0;
    SlgMessageLine lines[SLG_MESSAGE_LINES] = {};
};

// The status sprites by role; 0 where absent.
struct SlgUnitSprites
{
    HGOBJ hIcon = nullptr;
    HGOBJ hIcon2 = nullptr;
    HGOBJ hBar = nullptr;     // durability, 6 vertices
    HGOBJ hLossBar = nullptr; // 6 vertices
    HGOBJ hPanel[6] = {};
    HGOBJ hPanelBars = nullptr;                 // 18 vertices
    HGOBJ hPanelLossBars = nullptr;             // 18 vertices
    HGOBJ hStatus[SLG_UNIT_STATUS_IMAGES] = {}; // panel frame, seek 3, engage 3, order 6
    HGOBJ hBattleLabel = nullptr;
    HGOBJ hMapLabel = nullptr;
    HGOBJ hBossMarkers[2] = {};
    HGOBJ hGuideLines[2] = {};
};

// The pieces of one shot's damage that the target contributes: keys 133 and 134 of its definition, its
// pilot's key 11 and its power factor.
struct SlgShotValues
{
    float v[4] = {};
};
// The shooter's: pilot keys 12, 13, 5, 6, 7 and its power factor.
struct SlgShotModifiers
{
    float m[6] = {};
};

// The parts a unit owns. Orders, mounts, shots, drones and panels reach a unit's state through them; what
// only the unit's own classes use stays inside CSlgUnit.

// Who the unit is: the placement's ids and names, and its slot in the world's unit index.
struct SlgUnitIdentityPart
{
    uint16_t nUnitId = 0;
    uint16_t nUnitCode = 0;
    uint16_t nMessageSetCode = 0;
    uint16_t nSide = 0;
    uint16_t nClass = 0;
    char szName[SLG_SPEC_NAME] = {};
    char szName2[SLG_SPEC_NAME] = {};
    char szSpeaker[SLG_PILOT_NAME] = {};
    // The slot is valid while the stamp is the index's.
    uint32_t nIndexStamp = 0;
    uint32_t nIndexSlot = 0;
};

// Durability, energy and the special gauge, the levels kept to notice a drop, and the shown values, which
// follow the real ones down.
struct SlgUnitGaugePart
{
    uint32_t nMaxDurability = 0;
    uint32_t nDurability = 0;
    uint32_t nMaxEnergy = 0;
    uint32_t nEnergy = 0;
    uint32_t nGaugeMax = 100;
    uint32_t nGauge = 0; // special gauge, 0 to 200
    float fPowerBase = 0.0f;
    float fPowerFactor = 1.0f;
    int nDurabilityLevel = 3;
    int nEnergyLevel = 3;
    uint32_t nShownDurability = 0;
    uint32_t nShownEnergy = 0;
    uint32_t nShownGauge = 0;
    float fGaugeCapTimer = -2.0f; // -2: off

    // 0 for a unit without durability.
    float DurabilityRatio() const
    {
        return nMaxDurability ? static_cast<float>(nDurability) / nMaxDurability : 0.0f;
    }
    // The power factor follows the gauge: full at 100, else the gauge's share of the base.
    void RefreshPower()
    {
        fPowerFactor = nGauge == 100 ? 1.0f : static_cast<float>(nGauge) * 0.01f * fPowerBase;
    }
};

// The status sprites, the marker and where they stand on the screen; the machine-info grades and pictures.
struct SlgUnitStatusPart
{
    SlgUnitSprites sprites;
    SlgHandle hMarker;
    int nStatusLayer = 0;
    // Image paths: definition 30/32 (icon, second icon), 150/152 (labels), 160-168 (panel), 172/174
    // (machine info); then the message set's face, machine-info pair. SLG_SPEC_PATH bytes each, from the
    // pool.
    char* pImagePaths[SLG_UNIT_IMAGE_PATHS] = {};
    int nScreenX = 0;
    int nScreenY = 0;
    int nIcon2X = 0;
    int nIcon2Y = 0;
    uint32_t dwGrades[8] = {};
    int bStatusVisible = 0;
    int bFar = 0;
    int bImagesPending = 1;
    int bGrade = 0;
    int bStatusPrimitives = 0;
    // The corner marks' closing-in time while the unit is under the cursor.
    float fCornerTimer = 0.0f;
};

// The message set: the rows the pilot speaks, the faces and voices, and the line said last.
struct SlgUnitVoicePart
{
    char* pFacePaths = nullptr; // SLG_MESSAGE_IMAGES x SLG_SPEC_PATH, from the pool
    int32_t nVoices = 0;
    char** ppVoiceNames = nullptr;      // nVoices names from the pool
    int32_t* pVoiceSlots = nullptr;     // 255: the unit's own voice slot
    SlgUnitMessageRow* pRows = nullptr; // SLG_MESSAGE_ROWS rows from the pool
    int nVoiceSlot = -1;
    int nLastRow = -1;
    int nLastLine = -1;
};

// Speeds and turn rates (radians per second) at cruise and at full speed, and the energy flight costs.
struct SlgUnitMotionPart
{
    float fCruiseFloor = 0.0f;
    float fCruiseFloorTurn = 0.0f;
    float fCruiseCeiling = 0.0f;
    float fCruiseCeilingTurn = 0.0f;
    float fFastFloor = 0.0f;
    float fFastFloorTurn = 0.0f;
    float fFastCeiling = 0.0f;
    float fFastCeilingTurn = 0.0f;
    // Turn rate = intercept + slope x speed; slope 0 where the two speeds are equal.
    float fCruiseTurnSlope = 0.0f;
    float fCruiseTurnIntercept = 0.0f;
    float fFastTurnSlope = 0.0f;
    float fFastTurnIntercept = 0.0f;
    float fAccelerationValue = 0.0f;
    int32_t nEnergyPer1000 = 0;
    float fTravel = 0.0f;
};

// Ranges and the values a shot's damage is worked out from.
struct SlgUnitCombatPart
{
    float fEngageRange = 0.0f;
    float fBreakOffRange = 0.0f;
    float fServiceRange = 0.0f;
    float fWeaponValue132 = 0.0f;
    int32_t nShotValue133 = 0;
    float fShotValue134 = 0.0f;
    float fPilot[8] = {}; // message set keys 5, 6, 7, 8, 10, 11, 12, 13
};

struct SlgUnitScorePart
{
    int32_t nScoreValue = 0;
    uint32_t nKills = 0;
    uint32_t nDamageDealt = 0;
    uint32_t nDamageTaken = 0;
    uint32_t nPoints = 0;
};

// The player's hold on the unit: the clicks it took, whether it is commanded, and the commands it allows.
struct SlgUnitCommandPart
{
    uint32_t dwCommandMask = 0;
    int bClickLeft = 0;
    int bClickDouble = 0;
    int bClickRight = 0;
    int bUnderCursor = 0;
    int bCommanded = 0;
    int bCameraFollowed = 0;
    int bCommandIssued = 0;
    int bQueried = 0;
    POINT ptClick{0, 0};

    void ClearClicks() { bClickLeft = bClickDouble = bClickRight = 0; }
};

// The weapon mounts and the special attack's state.
struct SlgUnitWeaponPart
{
    int nMounts = 0;
    CSlgWeaponMount** ppMounts = nullptr; // from the pool
    // Set when a mount could not be built: the unit is incomplete and its creator removes it.
    int bMountFailed = 0;
    int bSpecialRunning = 0;
    int bSpecialArmed = 0;
    int bSavedSpecialArmed = 0;
    int bSpecialAim = 0; // the special weapon lies within pi/8 of its aim
};

// Leaving, dying and exploding, and who destroyed it.
struct SlgUnitLifePart
{
    int bLeaving = 0;
    int bDying = 0;
    float fDeathClock = 0.0f;
    SlgHandle hKiller;
    int bExplosionArmed = 0;
    float fExplodeAfter = 0.0f;
};

// The effects and models shown with the unit; frames 0 for "NULL".
struct SlgUnitEffectPart
{
    float fDeathTime = 0.0f;
    int32_t nRepairEffects[2] = {-1, -1};
    Handle<tagEffect> hRepairEffect;
    int bRepairEffectFollows = 0;
    Handle<tagEffect> hSupplyEffect;
    int bSupplyEffectFollows = 0;
    uint32_t dwFrame51 = 0;
    uint32_t dwReadyEffectFrame = 0;
    uint32_t dwSpecialEffectFrame = 0;
    Handle<tagModel> hReadyModel;
    Handle<tagModel> hSpecialModel;
    Handle<tagModel> hFurtherModel;
    uint32_t dwFurtherModelFrame = 0;
    float fTime76 = 0.0f;
    int nAttachments = 0;
    Handle<tagModel> hAttachments[SLG_MAX_ATTACHMENTS];
    uint32_t dwAttachmentFrames[SLG_MAX_ATTACHMENTS] = {};
};

// The orders the unit carries and the one it starts with.
struct SlgUnitOrderPart
{
    int nLastOrder = SLG_PENDING_NONE;
    int nPending = SLG_PENDING_NONE;
    CSlgOrder* pOrder = nullptr;
    CSlgOrder* pInputOrder = nullptr;
    CSlgOrder* pInterruptOrder = nullptr;
    CSlgOrder* pForcedOrder = nullptr;
    int nInitialOrder = SLG_PENDING_NONE;
    int nInitialTarget = -1; // unit id, -1: a point
    XMath::Vector3 initialPoint;
    // Distance to the unit whose order was made last: the selection keys step through units by it.
    float fOrderDistance = 0.0f;
    int bForcedMoveStarted = 0;
    float fForcedMoveDistance = 0.0f;
    float fForcedOrderClock = 0.0f;
};

// SlgUnitBehaviour and SlgUnitAlert bits, and the targets the unit has sighted.
struct SlgUnitBehaviourPart
{
    uint32_t dwBehaviour = 0;
    uint32_t dwAlert = SLGALERT_START;
    int bSeekingNow = 0;
    int bEngagingNow = 0;
    SlgHandle hTargets[SLG_UNIT_TARGETS];
};

// The route, the recent path and the banking that follows it, and a spin that holds the unit.
struct SlgUnitSteerPart
{
    XMath::Vector3* pPath = nullptr; // SLG_UNIT_PATH_POINTS points from the pool
    int nPathPoints = 0;
    float fReplanTime = 0.0f;
    float fReplanInterval = 0.0f;
    int bReplanRequest = 0;
    // A position every 10 ms of battle time.
    XMath::Vector3* pHistory = nullptr; // SLG_UNIT_HISTORY positions from the pool
    XMath::Matrix modelOffset;          // the large ships' roll
    float fRoll = 0.0f;
    float fRollTarget = 0.0f;
    int bSpin = 0;
};

class CSlgUnit : public CSlgObject, public ISlgUnit
{
public:
    // The object part and every field from the record and the message set. The record's weapon, part and
    // attachment arrays and its models are the unit's from here on (the record's pointers are cleared).
    // creationIndex: units created before this one.
    CSlgUnit(CSlgWorld* world, SlgUnitSpec& spec, const SlgMessageSet& messageSet, int creationIndex);
    ~CSlgUnit() override;

    // Creates the unit under type. Null when it was refused (the registry is full) or its weapons could not
    // be mounted (the world's failure flag is then set); in both cases nothing of it is left.
    static CSlgUnit* CreateUnit(CSlgWorld* world, uint8_t type, SlgUnitSpec& spec,
                                const SlgMessageSet& messageSet, int creationIndex);

    // --- Entity slots ---
    void Update(float elapsed) override;
    void Draw() override;
    void PlaceModel(float elapsed) override;
    // A unit that became a wreck during the walk is registered again under the wreck's type.
    void AfterWalk() override;
    int IsAlive() override;
    int OnQuery(const int* message) override;
    void OnLButtonDown(POINT pt) override;
    void OnLButtonUp(POINT pt) override;
    void OnLButtonDblClk(POINT pt) override;
    void OnRButtonUp(POINT pt) override;
    void OnLButtonDrag(POINT pt) override;
    void OnCancel() override;
    CSlgUnit* AsUnit() override { return this; }
    // The classes with special attacks answer these.
    virtual int IsSpecialRunning() { return 0; }
    virtual float GetSpecialOuterRange() { return 0.0f; }
    virtual float GetSpecialInnerRange() { return 0.0f; }

    // --- ISlgUnit ---
    uint16_t GetUnitId() const override { return m_identity.nUnitId; }
    uint16_t GetUnitCode() const override { return m_identity.nUnitCode; }
    uint16_t GetSide() const override { return m_identity.nSide; }
    void SetFogEnable(int enable) override;
    void HideStatus() override;
    void SetDistanceRank(int rank) override { m_nDistanceRank = rank; }
    SlgScore GetScore() const override;
    int GetDurability() const override { return static_cast<int>(m_gauges.nDurability); }
    int GetMaxDurability() const override { return static_cast<int>(m_gauges.nMaxDurability); }
    float GetDeathClock() const override { return m_life.fDeathClock; }
    int GetOrderTarget(XMath::Vector3& out) const override;
    void GetClickPictures(HGOBJ pictures[3]) const override;
    int GetRouteCapacity() const override { return SLG_UNIT_PATH_POINTS; }
    void SetRoute(const XMath::Vector3* points, int count) override;
    int GetInputOrderType() const override;
    int IssueCommand(unsigned code) override;
    float GetWalkDistance() const override { return m_orders.fOrderDistance; }
    XMath::Vector3 GetForwardAxis() const override;
    int IsLive() const override
    {
        return !IsDead() && m_fLifeClock > 0.0f && m_gauges.nDurability > 0 && !(m_life.fDeathClock > 0.0f)
                   ? 1
                   : 0;
    }
    SlgUnitGauges GetGauges() const override;
    uint32_t GetBehaviour() const override { return m_behaviour.dwBehaviour; }
    void SetBehaviourBit(uint32_t bit, int on) override
    {
        m_behaviour.dwBehaviour = on ? m_behaviour.dwBehaviour | bit : m_behaviour.dwBehaviour & ~bit;
    }
    XMath::Vector3 GetHeading() const override { return GetForward(); }
    int AreGradesHidden() const override { return m_status.bGrade != 0 ? 1 : 0; }
    uint32_t GetGrade(int i) const override { return m_status.dwGrades[i]; }
    float GetPilotValue(int i) const override { return m_combat.fPilot[i]; }
    const char* GetImagePath(int i) const override { return m_status.pImagePaths[i]; }
    void SetPendingCommand(int command) override
    {
        m_orders.nPending = command;
        m_command.bCommandIssued = 1;
    }
    void SetQueried(int queried) override { m_command.bQueried = queried; }
    void SetEnergy(uint32_t energy) override { m_gauges.nEnergy = energy; }
    void SetExplodeAfter(float seconds) override { m_life.fExplodeAfter = seconds; }

    // --- State routines ---
    // 1 ApplyInitialOrder, 2 ExecuteCommand, 3 OpenCommandMenu, anything else idle.
    void SetStateRoutine(int code) override;
    void ApplyInitialOrder() override;
    void ExecuteCommand();
    void OpenCommandMenu();
    void IdleRoutine() {}

    // --- Sighted targets ---
    void AddSightedTarget(const SlgHandle& handle);
    SlgHandle GetNearestSightedTarget(const XMath::Vector3& point) const;
    void ForgetFarTargets();

    // --- Steering ---
    // 1 when the point is reached (or the unit may not move).
    int SteerTo(const XMath::Vector3& point, float elapsed, int fast);
    void CruiseAhead(float elapsed);
    void Brake(float elapsed);
    void UpdateBank(int level, float elapsed, XMath::Matrix& matrix);
    void Separate(float elapsed, int fast);
    // The squared distance from the unit beyond which no other unit is inside its scaled avoidance box (the
    // box's half-diagonal, scaled, with room to spare); -1 without a box. Worked out once a frame: every
    // other unit's separation asks for it.
    float FarSquared(uint32_t frame)
    {
        if (m_bFarKnown && m_nFarFrame == frame && m_hFarModel == m_hModel &&
            m_nFarClass == m_identity.nClass)
            return m_fFarSquared;
        return LookUpFarSquared();
    }
    float LookUpFarSquared();
    // Stops where it is: the wait order's and the services' brake values, without steering.
    void Stop();

    // --- Decisions and services ---
    void AutoEngage();
    void Say(int row);
    void MarkMessageLine(int row, int line) override;
    void Suspend(int reset) override;
    // Every order goes; a new wait order becomes current and the unit stops.
    void ResetToWait();
    void Resume() override;
    SlgHandle GetAttackTarget() const;
    void Repair(int amount, int kind);
    void AimWeaponsAt(CSlgUnit* target, float elapsed);
    SlgShotValues GetShotValues() const;
    SlgShotModifiers GetShotModifiers() const;
    void HoldFire();
    void ResumeFire();
    // 1 when the frame exists and a target is wanted and there is one.
    int GetFrameAim(uint32_t frame, XMath::Vector3* position, XMath::Vector3* target, XMath::Vector3* forward,
                    float* speed, int wantTarget);
    void StartSpin(float a, float b, float c, const XMath::Vector3& direction, float speed, float time);
    // 1 while no spin runs.
    int UpdateSpin(float elapsed);
    void ApplyPull(const XMath::Vector3& velocity, float elapsed, const XMath::Vector3& direction);
    void StartFollowEffect(float alpha);
    void MoveFollowEffect();
    void SetPartsFlag(int value);
    int GetDurabilityLevel() const;
    int GetEnergyLevel() const;
    // Every mount's volley clock back to 0: a new order starts its volleys afresh.
    void ResetVolleys();
    // A new order takes over: the clicks and the pending command are forgotten and the volleys start afresh.
    void ClearCommandInput();
    // A hit of n points, dealt of them within the durability it had: booked as damage taken and taken off
    // the durability. 1 when none is left.
    int TakeDamage(int64_t n, uint32_t dealt)
    {
        m_score.nDamageTaken += dealt;
        if (n >= int64_t{m_gauges.nDurability})
        {
            m_gauges.nDurability = 0;
            return 1;
        }
        m_gauges.nDurability -= static_cast<uint32_t>(n);
        return 0;
    }
    // Hits count against it (and for it) only while it is hittable and not leaving.
    bool CountsDamage() const { return (m_behaviour.dwBehaviour & SLGBEH_HITTABLE) != 0 && !m_life.bLeaving; }
    // Deletes the current, interrupt and forced orders that exist and gives the unit a new current order.
    void SetCurrentOrder(CSlgOrder* order);
    void DeleteInterruptOrder();

    // --- Per-frame update ---
    void UpdateDeath(float elapsed);
    void ShowOrderIcons(int show, int fadeMs);
    void UpdateBehaviourIcons();

    // The unit's world matrix: the model offset (the large ships' roll) times the orientation, at its place.
    XMath::Matrix GetWorldMatrix() const;
    float GetBoundingRadius() const;

    // --- Parts ---
    SlgUnitIdentityPart& Identity() { return m_identity; }
    const SlgUnitIdentityPart& Identity() const { return m_identity; }
    SlgUnitGaugePart& Gauges() { return m_gauges; }
    const SlgUnitGaugePart& Gauges() const { return m_gauges; }
    SlgUnitStatusPart& Status() { return m_status; }
    const SlgUnitStatusPart& Status() const { return m_status; }
    SlgUnitVoicePart& Voice() { return m_voice; }
    const SlgUnitVoicePart& Voice() const { return m_voice; }
    SlgUnitMotionPart& Motion() { return m_motion; }
    const SlgUnitMotionPart& Motion() const { return m_motion; }
    SlgUnitCombatPart& Combat() { return m_combat; }
    const SlgUnitCombatPart& Combat() const { return m_combat; }
    SlgUnitScorePart& Score() { return m_score; }
    const SlgUnitScorePart& Score() const { return m_score; }
    SlgUnitCommandPart& Command() { return m_command; }
    const SlgUnitCommandPart& Command() const { return m_command; }
    SlgUnitWeaponPart& Weapons() { return m_weapons; }
    const SlgUnitWeaponPart& Weapons() const { return m_weapons; }
    SlgUnitLifePart& Life() { return m_life; }
    const SlgUnitLifePart& Life() const { return m_life; }
    SlgUnitEffectPart& Effects() { return m_effects; }
    const SlgUnitEffectPart& Effects() const { return m_effects; }
    SlgUnitOrderPart& Orders() { return m_orders; }
    const SlgUnitOrderPart& Orders() const { return m_orders; }
    SlgUnitBehaviourPart& Behaviour() { return m_behaviour; }
    const SlgUnitBehaviourPart& Behaviour() const { return m_behaviour; }
    SlgUnitSteerPart& Steering() { return m_steering; }
    const SlgUnitSteerPart& Steering() const { return m_steering; }

    // The state routine the unit runs at its next update.
    using StateRoutine = void (CSlgUnit::*)();
    StateRoutine Routine() const { return m_pState; }
    void SetRoutine(StateRoutine routine) { m_pState = routine; }
    int IsIdle() const { return m_pState == &CSlgUnit::IdleRoutine ? 1 : 0; }

protected:
    void OnCreated() override;
    // The attached models enter the scene with the unit's own model, not while it waits to arrive.
    void AddAttachmentsToScene();
    // Runs the forced, else the interrupt, else the current order, and replaces one that finished.
    void UpdateOrders(float elapsed);

    SlgUnitIdentityPart m_identity;
    SlgUnitGaugePart m_gauges;
    SlgUnitStatusPart m_status;
    SlgUnitVoicePart m_voice;
    SlgUnitMotionPart m_motion;
    SlgUnitCombatPart m_combat;
    SlgUnitScorePart m_score;
    SlgUnitCommandPart m_command;
    SlgUnitWeaponPart m_weapons;
    SlgUnitLifePart m_life;
    SlgUnitEffectPart m_effects;
    SlgUnitOrderPart m_orders;
    SlgUnitBehaviourPart m_behaviour;
    SlgUnitSteerPart m_steering;

    // What only the unit's own classes keep.
    int m_nDistanceRank = -1;
    // The command mask and behaviour held while a scene suspends the unit.
    uint32_t m_dwSavedCommandMask = 0;
    uint32_t m_dwSavedBehaviour = 0;
    float m_fChatterTimer = 0.0f;
    // FarSquared's value, for the frame, the model and the class it was worked out for.
    float m_fFarSquared = -1.0f;
    uint32_t m_nFarFrame = 0;
    Handle<tagModel> m_hFarModel;
    int m_nFarClass = 0;
    int m_bFarKnown = 0;
    float m_fRollSpeed = 0.0f;
    int m_bWreckPending = 0; // a wreck still registered as a unit
    float m_fExplosionClock = 0.0f;
    // Effects
    int32_t m_nDeathEffect = -1;
    int m_bDeathEffectFollows = 0;
    int32_t m_nFinalExplosionEffect = -1;
    int32_t m_nDepartureEffect = -1;
    int32_t m_nArrivalEffect = -1;
    int32_t m_nEffect50 = -1;
    Handle<tagEffect> m_hDeathEffect;
    Handle<tagEffect> m_hDepartureEffect;
    Handle<tagEffect> m_hSpecialEffect;
    int m_bSpecialEffectFollows = 0;
    Handle<tagEffect> m_hFollowEffect;
    int m_bFollowEffect = 0;
    int32_t m_nFollowEffect = -1;
    int32_t m_nReadyEffect = -1;
    int32_t m_nSpecialEffect = -1;
    uint32_t m_dwReadyModelFrame = 0;
    int32_t m_nSounds[5] = {-1, -1, -1, -1, -1}; // death, explosion, arrival, departure, ready
    // Steering
    float m_fReplanClock = 0.0f;
    int m_nHistoryIndex = 0; // 7 bits
    float m_fHistoryClock = 0.0f;
    void (CSlgUnit::*m_pState)() = &CSlgUnit::IdleRoutine;
    float m_fEngageClock = 0.0f;
    // Spin
    float m_fSpin[3] = {};
    XMath::Vector3 m_spinDirection;
    float m_fSpinSpeed = 0.0f;
    float m_fSpinTime = 0.0f;
    XMath::Vector3 m_pull;
    int m_bIconFadeMark = 0;
    int m_bAttachmentsInScene = 0;
};
