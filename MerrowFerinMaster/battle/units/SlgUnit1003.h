// The pod carrier: three weapon pods hover beside the unit and carry its mounts 0 to 2 (each frame the unit
// writes a pod's place into the model frame of its mount). The special sends the pods after a rally point
// that travels to the target, lets them circle it and fire with the special's weapon values, then brings
// them home; at its start bits leave the launch frame and hunt the enemies near the target with the mounts
// from 4 on.
#pragma once

#include "battle/units/SlgNamedUnit.h"
#include "battle/units/SlgPodOrder.h"

#include "Orn3DGrp/XMath.h"

#include <cstdint>

class CSlgUnit1003 : public CSlgSpecialUnit
{
public:
    static constexpr int kPods = 3;
    static constexpr int kMaxBits = 16;
    static constexpr int kMarkedMounts = 20;
    // Mounts 0 to 2 belong to the pods, 3 is held through the special, the bits' start at 4.
    static constexpr int kFirstBitMount = 4;
    enum : int
    {
        kPhaseApproach = 1,
        kPhaseEngage = 2,
        kPhaseReturn = 3,
    };

    // A mount's own values while it carries the special's.
    struct SavedMount
    {
        float fReloadTime = 0.0f;
        float fFlightTime = 0.0f;
        float fMaxRange = 0.0f;
        float fMinRange = 0.0f;
        int32_t nPower = 0;
        int32_t nMuzzleEffect = -1;
        int32_t nHitEffect = -1;
        int32_t nFireSound = -1;
        int32_t nHitSound = -1;
        float fAccuracy = 0.0f;
        uint32_t nEnergyCost = 0;
        float fMarkerLength = 0.0f;
        uint32_t dwColor = 0;
    };

    CSlgUnit1003(CSlgWorld* world, SlgUnitSpec& spec, const SlgMessageSet& messageSet, int creationIndex);

    // Writes the pods' places into their mount frames, then the special and the unit.
    void Update(float elapsed) override;
    float GetSpecialOuterRange() override;
    float GetSpecialInnerRange() override;
    // The pods' models first, then the unit's.
    void SetFogEnable(int enable) override;

    // The mount fires at once and its beams follow the target.
    void FireNow(int mount);
    // Holds the mount; the first time in a special its values are saved and the special's put in.
    void OverrideWeapon(int mount, const SlgHandle& target);
    // The pods' mounts and mount 3 fire again, the bits' stay held; saved values go back.
    void RestoreWeapon(int mount);
    // Whether the mount exists.
    bool HasMount(int mount) const
    {
        return mount >= 0 && mount < m_weapons.nMounts && m_weapons.ppMounts && m_weapons.ppMounts[mount];
    }

    SlgHandle m_hCompanions[kSlgPodSlots];
    SlgPodOrder m_nCommands[kSlgPodSlots] = {};
    SlgPodOrder m_nStatus[kSlgPodSlots] = {};
    uint32_t m_dwPodFrames[kSlgPodSlots];
    XMath::Vector3 m_rallyPoint;
    float m_fOverridden[kMarkedMounts] = {};
    SavedMount m_saved[kMarkedMounts];
    uint32_t m_dwLaunchFrame;
    int m_bReformPending = 1;
    // Bits launched per special: PARAMS 300 within what the mounts and the frame list allow.
    int m_nBits = 0;
    uint32_t m_dwBitFrames[kMaxBits];
    // The bit that holds each bit mount: only it may give the mount back.
    SlgHandle m_hBitHolders[kMaxBits];

protected:
    void OnCreated() override;
    void RunPhase(float elapsed) override;
    void CheckSpecial() override;

private:
    void CreatePods();
    void LaunchBits(const SlgHandle& target);
    // Pods to formation and mounts 0 to 3 restored.
    void Reform();
    void SendPodsHome(const SlgHandle& target);
    void SpendEnergy();
    void EngageFromPods(const CSlgObject& target, float elapsed);
    float TargetRadius(const SlgHandle& target) const;

    template <class T>
    friend T* SlgMakeUnit(CSlgWorld& world, SlgUnitSpec& spec, const SlgMessageSet& messageSet,
                          int creationIndex);
};
