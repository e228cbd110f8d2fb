// The named units whose specials need no companion objects: 0x1001's charged shot, 0x1004's overdrive and
// 0x1005's repair field.
#pragma once

#include "battle/units/SlgNamedUnit.h"

#include "Orn3DGrp/CEffect.h"
#include "Orn3DGrp/Handle.h"

#include <cstdint>

class CSlgWeaponMount;

// One mount (PARAMS 103) stays silent until the special: then it charges, fires once by its own cycle and
// the unit holds every other weapon until the shot's flight time has passed. Without that mount the unit
// has no special; an armed special is called off.
class CSlgUnit1001 : public CSlgSpecialUnit
{
public:
    static constexpr int kPhaseCharge = 1;
    static constexpr int kPhaseFire = 2;

    CSlgUnit1001(CSlgWorld* world, SlgUnitSpec& spec, const SlgMessageSet& messageSet, int creationIndex);

    float GetSpecialOuterRange() override;
    float GetSpecialInnerRange() override;

    // The special mount, null when PARAMS 103 names none of this unit's mounts.
    CSlgWeaponMount* SpecialMount() const;

    Handle<tagEffect> m_hChargeEffect;
    Handle<tagEffect> m_hFireEffect;

protected:
    void RunPhase(float elapsed) override;
    void CheckSpecial() override;

private:
    void RunIdle();
    void RunCharge();
    void RunFire();
    // The special mount's frame in the world; the unit's own matrix when the frame cannot be read.
    XMath::Matrix MuzzleMatrix(const CSlgWeaponMount& mount) const;
    // The attack target while it is there and the special mount can still pay for its shot.
    CSlgUnit* ChargeTarget(const CSlgWeaponMount& mount) const;
    void FollowMuzzle(Handle<tagEffect> effect, const XMath::Matrix& muzzle) const;
};

// Every mount fires faster and further for a while. The mounts' own values are kept in six pool arrays for
// the length of the overdrive and put back when it ends, when the unit goes down, and when it is destroyed.
class CSlgUnit1004 : public CSlgSpecialUnit
{
public:
    static constexpr int kPhaseWindUp = 1;
    static constexpr int kPhaseOverdrive = 2;
    static constexpr int kPhaseCoolDown = 3;

    CSlgUnit1004(CSlgWorld* world, SlgUnitSpec& spec, const SlgMessageSet& messageSet, int creationIndex);
    ~CSlgUnit1004() override;
    CSlgUnit1004(const CSlgUnit1004&) = delete;
    CSlgUnit1004& operator=(const CSlgUnit1004&) = delete;

    float GetSpecialOuterRange() override;
    float GetSpecialInnerRange() override;

    // The mounts' values saved for the overdrive, one float per mount; null outside it.
    float* m_pSavedReload = nullptr;
    float* m_pSavedInterval = nullptr;
    float* m_pSavedMaxRange = nullptr;
    float* m_pSavedMinRange = nullptr;
    float* m_pSavedSpeed = nullptr;
    float* m_pSavedFlightTime = nullptr;

protected:
    void RunPhase(float elapsed) override;
    void CheckSpecial() override;

private:
    void BeginOverdrive();
    // Back to the mounts' own values and the arrays back to the pool; nothing when none are held.
    void RestoreMounts();
    void EndOverdrive();
    void PlayAt(int32_t sound);
    int m_nSavedMounts = 0;
};

// A field that, after a charge, fully repairs the units in the player slots 1 to 5.
class CSlgUnit1005 : public CSlgSpecialUnit
{
public:
    static constexpr int kPhaseCharge = 1;
    static constexpr int kPhaseField = 2;

    CSlgUnit1005(CSlgWorld* world, SlgUnitSpec& spec, const SlgMessageSet& messageSet, int creationIndex);

    // The PARAMS 501 frame; kMObjNotFound when the model lacks it (the field then sits on the unit).
    uint32_t m_dwFieldFrame;
    Handle<tagEffect> m_hFieldEffect;

protected:
    void RunPhase(float elapsed) override;
    void CheckSpecial() override;

private:
    XMath::Matrix FieldMatrix() const;
    void RepairSlots();
};
