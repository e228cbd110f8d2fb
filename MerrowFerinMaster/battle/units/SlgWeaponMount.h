// One weapon of a unit: a turret frame of the unit's model that turns toward its target within its limits
// and carries muzzle frames, each firing one shot per volley. It leads its target, times volleys and
// muzzles, checks range and aim cone, spreads, rolls hit and critical, pays the shot's energy and launches
// the projectile. Owned by its unit; not a battle object.
#pragma once

#include "battle/world/BattlePool.h"
#include "battle/world/SlgEntity.h"
#include "battle/world/load/SlgUnitRecords.h"

#include "Orn3DGrp/Handle.h"
#include "Orn3DGrp/XMath.h"

#include <cstdint>

class CSlgUnit;
class CSlgWorld;
struct SlgShotRecord;

// A muzzle timer at or above this is parked; a volley arms it below.
inline constexpr float SLG_MUZZLE_IDLE = 95000.0f;
inline constexpr float SLG_MUZZLE_COUNTING = 90000.0f;
// A volley is tried every this many seconds.
inline constexpr float SLG_VOLLEY_TICK = 0.1f;
// Above this yaw limit (179 degrees) a mount turns without limit.
inline constexpr float SLG_YAW_UNLIMITED = 3.1241395f;

// The target-class bit of a unit class: 1, 2, 17, 18, 19 -> 0x01 ... 0x10, any other class none.
uint32_t SlgTargetClassBit(uint16_t cls);

class CSlgWeaponMount : public CPooledObject
{
public:
    // result: 1, or 0 when the mount frame or a muzzle frame is missing from the unit's model, or the record
    // is out of range (logged). The record's projectile kinds and weapon model are the mount's from here on,
    // whatever the result. The record's owner is the unit.
    CSlgWeaponMount(CSlgWorld* world, int unused, SlgWeaponSpec& record, CSlgUnit* owner, int* result);
    ~CSlgWeaponMount() override;
    CSlgWeaponMount(const CSlgWeaponMount&) = delete;
    CSlgWeaponMount& operator=(const CSlgWeaponMount&) = delete;

    void Update(float elapsed, CSlgUnit* unit);
    // The nearest opposing unit within the maximum range, by a walk over every unit: what the world's unit
    // index answers during the update walk.
    CSlgUnit* NearestByWalk(const CSlgUnit* unit) const;
    void Engage(CSlgUnit* target, float elapsed);
    void Aim(CSlgUnit* target, float elapsed);
    void FireMuzzle(CSlgUnit* target, float elapsed, int muzzle);
    // Consumes the record's part copies on every path: launched with the projectile or given back.
    void Launch(SlgShotRecord& record);

    // The aim point of a straight projectile: the target's place after the flight time t that makes the
    // distance covered at speed v equal the distance to it, by at most ten halvings of [0, flightTime].
    static XMath::Vector3 LeadPoint(const XMath::Vector3& target, const XMath::Vector3& velocity,
                                    const XMath::Vector3& from, float speed, float flightTime);

    CSlgWorld* m_pWorld;
    CSlgUnit* m_pUnit;
    uint32_t m_dwMountFrame = 0xFFFFFFFF;
    float m_fYaw = 0.0f;
    float m_fPitch = 0.0f;
    float m_fTurnRate = 0.0f;
    float m_fYawLimit = 0.0f;
    float m_fPitchDownLimit = 0.0f;
    float m_fPitchUpLimit = 0.0f; // negated
    int m_bAutomatic = 0;
    SlgHandle m_hTarget;
    float m_fMuzzleInterval = 0.0f;
    uint32_t m_nMuzzles = 0;
    uint32_t* m_pMuzzleFrames = nullptr; // from the pool
    uint16_t m_nWeaponCode = 0;
    uint16_t m_nWeaponCodeKey = 0;
    int32_t m_nFireSound = -1;
    int32_t m_nHitSound = -1;
    char m_szName[16 + 1] = {};
    char m_szName2[24 + 1] = {};
    int m_bModel = 0;
    Handle<tagModel> m_hModel;
    uint32_t m_dwTargetClasses = 0;
    float m_fAimCone = 0.0f;
    float m_fSpread = 0.0f;
    float m_fMaxRange = 0.0f;
    float m_fMinRange = 0.0f;
    float m_fReloadTime = 0.0f;
    int32_t m_nPower = 0;
    float m_fAccuracy = 0.0f;
    uint32_t m_nEnergyCost = 0;
    float m_fProjectileSpeed = 0.0f;
    float m_fHomingRate = 0.0f;
    float m_fTopSpeed = 0.0f;
    float m_fBottomSpeed = 0.0f;
    float m_fHomingAcceleration = 0.0f;
    float m_fFullAccelerationAngle = 0.0f;
    float m_fBrakingAngle = 0.0f;
    float m_fFlightTime = 0.0f;
    int32_t m_nTurnSound = -1;
    int m_bTurning = 0;
    uint32_t m_hTurnSound = 0; // SoundHandle
    float m_fMarkerLength = 0.0f;
    float m_fMarkerWidth = 0.0f;
    int32_t m_bMarkerFlag = 0;
    int m_bPartsOn = 0;
    int32_t m_nKinds = 0;
    SlgShotSpec* m_pKinds = nullptr; // from the pool
    uint32_t m_dwColor = 0;
    int32_t m_nMuzzleEffect = -1;
    int32_t m_nHitEffect = -1;
    int m_bMuzzleEffectFollows = 0;
    int m_bWobble = 0;
    float m_fWobble[8] = {};
    int m_bBeamTracking = 0;
    float m_fReloadClock = 0.0f;
    XMath::Vector3 m_aimPoint;
    float m_fVolleyClock = 0.0f;
    float* m_pMuzzleTimers = nullptr; // from the pool
    int m_bGaugeCharge = 1;
};
