// One shot of a weapon mount in flight. A projectile (speed above 0) flies under the object's movement law,
// may home on its target with a limited turn rate and a spiral wobble, and hits when its path crosses the
// target model's box; a beam (speed 0) is a segment from the shooter's muzzle that follows the muzzle and
// hits when it passes through the target's sphere. A hit applies the damage, credits the shooter, charges
// the special gauges, plays the hit effect and makes both units speak. The special weapon's beam sweeps and
// damages every unit of the enemy groups near it.
#pragma once

#include "battle/units/SlgObject.h"

#include "Orn3DGrp/Handle.h"
#include "Orn3DGrp/XMath.h"

#include <cstdint>

class CSlgUnit;

// What a mount hands its projectile for one shot. The vectors are copies: the record outlives the mount's
// firing step.
struct SlgShotRecord
{
    uint16_t nWeaponCode = 0;
    uint16_t nWeaponCodeKey = 0;
    uint32_t dwTargetClasses = 0;
    int32_t nPower = 0;
    float fAccuracy = 0.0f;
    uint32_t nEnergyCost = 0;
    float fSpeed = 0.0f;
    float fHomingRate = 0.0f;
    float fTopSpeed = 0.0f;
    float fBottomSpeed = 0.0f;
    float fHomingAcceleration = 0.0f;
    float fFullAccelerationAngle = 0.0f;
    float fBrakingAngle = 0.0f;
    float fFlightTime = 0.0f;
    SlgHandle hTarget;
    SlgHandle hShooter;
    int32_t bHit = 0;
    int32_t bCritical = 0;
    float m[6] = {}; // the shooter's shot modifiers M1 to M6
    float v[4] = {}; // the target's shot values V1 to V4
    XMath::Vector3 muzzle;
    XMath::Vector3 direction; // of launch
    XMath::Vector3 up;
    XMath::Vector3 beam; // the aimed direction with spread, times the maximum range
    uint32_t dwMuzzleFrame = 0;
    float fMaxRange = 0.0f;
    int32_t bBeamTracking = 0;
    int32_t bGaugeCharge = 0;
    int32_t nHitEffect = -1;
    int32_t nHitSound = -1;
    Handle<tagEffect> hMuzzleEffect;
    XMath::Vector3 muzzleOffset; // from the shooter's position
    int32_t bFrameFollow = 0;    // weapon 0x300: the muzzle effect follows the muzzle frame
    int32_t bWobble = 0;
    float fWobble[8] =
        {}; // start base, range, end base, range (ms), frequency base, range, amplitude base, range
    int32_t bCounted = 0; // counts against the stage's limit of live projectiles
    SlgObjectDesc desc;
    XMath::Matrix launchFrame; // desc.pMatrix points here
};

class CSlgProjectile : public CSlgObject
{
public:
    // The record's part list is the projectile's from here on.
    CSlgProjectile(CSlgWorld* world, SlgObjectDesc& desc, SlgShotRecord& record);
    ~CSlgProjectile() override;

    void Update(float elapsed) override;
    void Draw() override;
    void PlaceModel(float elapsed) override;

    // One hit on target: the damage, the credits, the gauges, the lines, the effect and the sound. The
    // shooter is credited and speaks only while it is this shot's registered shooter.
    void ApplyDamage(CSlgUnit* target, CSlgUnit* shooter);
    bool IsBeam() const { return m_fShotSpeed < SLG_EPSILON; }
    bool IsSpecial() const;

    // The record's values
    uint16_t m_nWeaponCode = 0;
    uint32_t m_dwTargetClasses = 0;
    int32_t m_nPower = 0;
    float m_fAccuracy = 0.0f;
    float m_fShotSpeed = 0.0f;
    float m_fHomingRate = 0.0f;
    float m_fTopSpeed = 0.0f;
    float m_fBottomSpeed = 0.0f;
    float m_fHomingAcceleration = 0.0f;
    float m_fFullAccelerationAngle = 0.0f;
    float m_fBrakingAngle = 0.0f;
    float m_fFlightTime = 0.0f;
    SlgHandle m_hTarget;
    SlgHandle m_hShooter;
    int m_bHit = 0;
    int m_bCritical = 0;
    float m_m[6] = {};
    float m_v[4] = {};
    uint32_t m_dwMuzzleFrame = 0;
    float m_fMaxRange = 0.0f;
    int m_bBeamTracking = 0;
    int m_bGaugeCharge = 0;
    int32_t m_nHitEffect = -1;
    int32_t m_nHitSound = -1;
    Handle<tagEffect> m_hMuzzleEffect;
    XMath::Vector3 m_muzzleOffset;
    int m_bFrameFollow = 0;
    int m_bWobble = 0;
    float m_fWobble[8] = {};
    int m_bCounted = 0;
    // Own state
    XMath::Vector3 m_aimOffset;
    XMath::Vector3 m_beamStart;
    XMath::Vector3 m_beam;
    int m_bBeamCut = 0;
    XMath::Vector3 m_cut;
    int m_bHitDone = 0;
    int m_bHalfFlight = 0;
    XMath::Matrix m_effectMatrix;
    Handle<tagEffect> m_hHitEffect;
    float m_fWobblePhase = 0.0f;
    float m_fWobbleSign = 1.0f;
    float m_fWobbleStart = 0.0f;
    float m_fWobbleEnd = 0.0f;
    float m_fWobbleFrequency = 0.0f;
    float m_fWobbleAmplitude = 0.0f;
    // The special beam's damage below one point, carried to the next frame per unit.
    static constexpr int kSpecialCarrySlots = 8;
    float m_fSpecialCarry[kSpecialCarrySlots] = {};
    SlgHandle m_hSpecialCarry[kSpecialCarrySlots];

protected:
    void OnCreated() override;

private:
    void ApplyDamage(CSlgUnit* target, CSlgUnit* shooter, float elapsed);
    void FadeModel();
    void FollowShooterWithMuzzleEffect(CSlgUnit* shooter);
    void Guide(CSlgUnit& target, float elapsed);
    void FollowMuzzle(CSlgUnit& shooter, float elapsed);
    void TestHit(CSlgUnit* target, CSlgUnit* shooter, float elapsed);
    void SweepSpecialBeam(CSlgUnit* shooter, float elapsed);
    // The carry slot of a unit; a new one (emptied) when it has none.
    float* SpecialCarry(const SlgHandle& unit);
    void PlayHitSound();
};
