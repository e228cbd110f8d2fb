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
    uint16_t GetUnitId() const override { return m_nUnitId; }
    uint16_t GetUnitCode() const override { return m_nUnitCode; }
    uint16_t GetSide() const override { return m_nSide; }
    void SetFogEnable(int enable) override;
    void HideStatus() override;
    void SetDistanceRank(int rank) override { m_nDistanceRank = rank; }
    SlgScore GetScore() const override;
    int GetDurability() const override { return static_cast<int>(m_nDurability); }
    int GetMaxDurability() const override { return static_cast<int>(m_nMaxDurability); }
    float GetDeathClock() const override { return m_fDeathClock; }
    int GetOrderTarget(XMath::Vector3& out) const override;
    void GetClickPictures(HGOBJ pictures[3]) const override;
    int GetRouteCapacity() const override { return SLG_UNIT_PATH_POINTS; }
    void SetRoute(const XMath::Vector3* points, int count) override;
    int GetInputOrderType() const override;
    int IssueCommand(unsigned code) override;
    float GetWalkDistance() const override { return m_fOrderDistance; }
    XMath::Vector3 GetForwardAxis() const override;
    int IsLive() const override
    {
        return !IsDead() && m_fLifeClock > 0.0f && m_nDurability > 0 && !(m_fDeathClock > 0.0f) ? 1 : 0;
    }
    SlgUnitGauges GetGauges() const override;
    uint32_t GetBehaviour() const override { return m_dwBehaviour; }
    void SetBehaviourBit(uint32_t bit, int on) override
    {
        m_dwBehaviour = on ? m_dwBehaviour | bit : m_dwBehaviour & ~bit;
    }
    XMath::Vector3 GetHeading() const override { return GetForward(); }
    int AreGradesHidden() const override { return m_bGrade != 0 ? 1 : 0; }
    uint32_t GetGrade(int i) const override { return m_dwGrades[i]; }
    float GetPilotValue(int i) const override { return m_fPilot[i]; }
    const char* GetImagePath(int i) const override { return m_pImagePaths[i]; }
    void SetPendingCommand(int command) override
    {
        m_nPending = command;
        m_bCommandIssued = 1;
    }
    void SetQueried(int queried) override { m_bQueried = queried; }
    void SetEnergy(uint32_t energy) override { m_nEnergy = energy; }
    void SetExplodeAfter(float seconds) override { m_fExplodeAfter = seconds; }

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
        if (m_bFarKnown && m_nFarFrame == frame && m_hFarModel == m_hModel && m_nFarClass == m_nClass)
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

    // ---------------------------------------------------------------------------------------------------
    // Fields. Public: the orders, mounts, shots and panels of the battle read and write them directly.

    // Identity
    uint16_t m_nUnitId = 0;
    uint16_t m_nUnitCode = 0;
    uint16_t m_nMessageSetCode = 0;
    uint16_t m_nSide = 0;
    uint16_t m_nClass = 0;
    char m_szName[SLG_SPEC_NAME] = {};
    char m_szName2[SLG_SPEC_NAME] = {};
    char m_szSpeaker[SLG_PILOT_NAME] = {};
    // Gauges
    uint32_t m_nMaxDurability = 0;
    uint32_t m_nDurability = 0;
    uint32_t m_nMaxEnergy = 0;
    uint32_t m_nEnergy = 0;
    uint32_t m_nGaugeMax = 100;
    uint32_t m_nGauge = 0; // special gauge, 0 to 200
    float m_fPowerBase = 0.0f;
    float m_fPowerFactor = 1.0f;
    // Status sprites and marker
    SlgUnitSprites m_sprites;
    SlgHandle m_hMarker;
    int m_nStatusLayer = 0;
    int m_nDistanceRank = -1;
    // Distance to the unit whose order was made last: the selection keys step through units by it.
    float m_fOrderDistance = 0.0f;
    // Image paths: definition 30/32 (icon, second icon), 150/152 (labels), 160-168 (panel), 172/174
    // (machine info); then the message set's face, machine-info pair. SLG_SPEC_PATH bytes each, from the
    // pool.
    char* m_pImagePaths[SLG_UNIT_IMAGE_PATHS] = {};
    char* m_pFacePaths = nullptr; // SLG_MESSAGE_IMAGES x SLG_SPEC_PATH, from the pool
    // Message set
    int32_t m_nVoices = 0;
    char** m_ppVoiceNames = nullptr;      // m_nVoices names from the pool
    int32_t* m_pVoiceSlots = nullptr;     // 255: the unit's own voice slot
    SlgUnitMessageRow* m_pRows = nullptr; // SLG_MESSAGE_ROWS rows from the pool
    int m_nVoiceSlot = -1;
    // Levels kept to notice a drop
    int m_nDurabilityLevel = 3;
    int m_nEnergyLevel = 3;
    // Displayed values: follow the real ones down
    uint32_t m_nShownDurability = 0;
    uint32_t m_nShownEnergy = 0;
    uint32_t m_nShownGauge = 0;
    // Screen
    int m_nScreenX = 0;
    int m_nScreenY = 0;
    int m_nIcon2X = 0;
    int m_nIcon2Y = 0;
    uint32_t m_dwGrades[8] = {};
    // Motion; turn rates in radians per second
    float m_fCruiseFloor = 0.0f;
    float m_fCruiseFloorTurn = 0.0f;
    float m_fCruiseCeiling = 0.0f;
    float m_fCruiseCeilingTurn = 0.0f;
    float m_fFastFloor = 0.0f;
    float m_fFastFloorTurn = 0.0f;
    float m_fFastCeiling = 0.0f;
    float m_fFastCeilingTurn = 0.0f;
    // Turn rate = intercept + slope x speed; slope 0 where the two speeds are equal.
    float m_fCruiseTurnSlope = 0.0f;
    float m_fCruiseTurnIntercept = 0.0f;
    float m_fFastTurnSlope = 0.0f;
    float m_fFastTurnIntercept = 0.0f;
    float m_fAccelerationValue = 0.0f;
    int32_t m_nEnergyPer1000 = 0;
    float m_fTravel = 0.0f;
    // Combat values
    float m_fEngageRange = 0.0f;
    float m_fBreakOffRange = 0.0f;
    float m_fServiceRange = 0.0f;
    float m_fWeaponValue132 = 0.0f;
    int32_t m_nShotValue133 = 0;
    float m_fShotValue134 = 0.0f;
    float m_fPilot[8] = {}; // message set keys 5, 6, 7, 8, 10, 11, 12, 13
    // Command
    uint32_t m_dwCommandMask = 0;
    uint32_t m_dwSavedCommandMask = 0;
    uint32_t m_dwSavedBehaviour = 0;
    // Timers
    float m_fGaugeCapTimer = -2.0f; // -2: off
    float m_fChatterTimer = 0.0f;
    XMath::Matrix m_modelOffset; // the large ships' roll
    // FarSquared's value, for the frame, the model and the class it was worked out for.
    float m_fFarSquared = -1.0f;
    uint32_t m_nFarFrame = 0;
    Handle<tagModel> m_hFarModel;
    int m_nFarClass = 0;
    int m_bFarKnown = 0;
    // The unit's slot in the world's unit index, valid while the stamp is the index's.
    uint32_t m_nIndexStamp = 0;
    uint32_t m_nIndexSlot = 0;
    float m_fRoll = 0.0f;
    float m_fRollTarget = 0.0f;
    float m_fRollSpeed = 0.0f;
    float m_fCornerTimer = 0.0f;
    // Score
    int32_t m_nScoreValue = 0;
    uint32_t m_nKills = 0;
    uint32_t m_nDamageDealt = 0;
    uint32_t m_nDamageTaken = 0;
    uint32_t m_nPoints = 0;
    // Input and state flags
    int m_bClickLeft = 0;
    int m_bClickDouble = 0;
    int m_bClickRight = 0;
    int m_bUnderCursor = 0;
    int m_bCommanded = 0;
    int m_bCameraFollowed = 0;
    int m_bCommandIssued = 0;
    int m_bStatusVisible = 0;
    int m_bFar = 0;
    int m_bForcedMoveStarted = 0;
    int m_bReplanRequest = 0;
    int m_bSpecialRunning = 0;
    int m_bSpecialArmed = 0;
    int m_bSavedSpecialArmed = 0;
    int m_bSpecialAim = 0; // the special weapon lies within pi/8 of its aim
    int m_bImagesPending = 1;
    int m_bGrade = 0;
    int m_bQueried = 0;
    int m_bLeaving = 0;
    int m_bDying = 0;
    int m_bWreckPending = 0; // a wreck still registered as a unit
    float m_fDeathClock = 0.0f;
    float m_fExplosionClock = 0.0f;
    // Effects
    int32_t m_nDeathEffect = -1;
    float m_fDeathTime = 0.0f;
    int m_bDeathEffectFollows = 0;
    int32_t m_nFinalExplosionEffect = -1;
    int32_t m_nDepartureEffect = -1;
    int32_t m_nArrivalEffect = -1;
    int32_t m_nRepairEffects[2] = {-1, -1};
    int32_t m_nEffect50 = -1;
    Handle<tagEffect> m_hDeathEffect;
    Handle<tagEffect> m_hDepartureEffect;
    Handle<tagEffect> m_hRepairEffect;
    int m_bRepairEffectFollows = 0;
    Handle<tagEffect> m_hSupplyEffect;
    int m_bSupplyEffectFollows = 0;
    Handle<tagEffect> m_hSpecialEffect;
    int m_bSpecialEffectFollows = 0;
    Handle<tagEffect> m_hFollowEffect;
    int m_bFollowEffect = 0;
    // Presentation; frames 0 for "NULL"
    uint32_t m_dwFrame51 = 0;
    int32_t m_nFollowEffect = -1;
    int32_t m_nReadyEffect = -1;
    uint32_t m_dwReadyEffectFrame = 0;
    int32_t m_nSpecialEffect = -1;
    uint32_t m_dwSpecialEffectFrame = 0;
    Handle<tagModel> m_hReadyModel;
    uint32_t m_dwReadyModelFrame = 0;
    Handle<tagModel> m_hSpecialModel;
    Handle<tagModel> m_hFurtherModel;
    uint32_t m_dwFurtherModelFrame = 0;
    float m_fTime76 = 0.0f;
    int32_t m_nSounds[5] = {-1, -1, -1, -1, -1}; // death, explosion, arrival, departure, ready
    // Attachments
    int m_nAttachments = 0;
    Handle<tagModel> m_hAttachments[SLG_MAX_ATTACHMENTS];
    uint32_t m_dwAttachmentFrames[SLG_MAX_ATTACHMENTS] = {};
    // Path
    XMath::Vector3* m_pPath = nullptr; // SLG_UNIT_PATH_POINTS points from the pool
    int m_nPathPoints = 0;
    // Orders
    int m_nLastOrder = SLG_PENDING_NONE;
    int m_nPending = SLG_PENDING_NONE;
    CSlgOrder* m_pOrder = nullptr;
    CSlgOrder* m_pInputOrder = nullptr;
    CSlgOrder* m_pInterruptOrder = nullptr;
    CSlgOrder* m_pForcedOrder = nullptr;
    int m_nInitialOrder = SLG_PENDING_NONE;
    int m_nInitialTarget = -1; // unit id, -1: a point
    XMath::Vector3 m_initialPoint;
    // Flags
    uint32_t m_dwBehaviour = 0;
    uint32_t m_dwAlert = SLGALERT_START;
    int m_bSeekingNow = 0;
    int m_bEngagingNow = 0;
    // Steering
    float m_fReplanTime = 0.0f;
    float m_fReplanClock = 0.0f;
    // History: a position every 10 ms of battle time
    XMath::Vector3* m_pHistory = nullptr; // SLG_UNIT_HISTORY positions from the pool
    int m_nHistoryIndex = 0;              // 7 bits
    float m_fHistoryClock = 0.0f;
    // State routine
    void (CSlgUnit::*m_pState)() = &CSlgUnit::IdleRoutine;
    POINT m_ptClick{0, 0};
    SlgHandle m_hTargets[SLG_UNIT_TARGETS];
    float m_fEngageClock = 0.0f;
    SlgHandle m_hKiller;
    // Spin
    int m_bSpin = 0;
    float m_fSpin[3] = {};
    XMath::Vector3 m_spinDirection;
    float m_fSpinSpeed = 0.0f;
    float m_fSpinTime = 0.0f;
    // Misc
    float m_fReplanInterval = 0.0f;
    float m_fForcedMoveDistance = 0.0f;
    float m_fForcedOrderClock = 0.0f;
    XMath::Vector3 m_pull;
    int m_bExplosionArmed = 0;
    float m_fExplodeAfter = 0.0f;
    int m_bStatusPrimitives = 0;
    int m_bIconFadeMark = 0;
    int m_nLastRow = -1;
    int m_nLastLine = -1;
    // Weapons
    int m_nMounts = 0;
    CSlgWeaponMount** m_ppMounts = nullptr; // from the pool
    // Set when a mount could not be built: the unit is incomplete and its creator removes it.
    int m_bMountFailed = 0;

protected:
    void OnCreated() override;
    // The attached models enter the scene with the unit's own model, not while it waits to arrive.
    void AddAttachmentsToScene();
    int m_bAttachmentsInScene = 0;
    // Runs the forced, else the interrupt, else the current order, and replaces one that finished.
    void UpdateOrders(float elapsed);
};
