// The pod carrier's companion in two roles. A pod hovers in formation beside its unit, follows the unit's
// rally point during the special and circles the target while the unit's mount of its index fires from it.
// A bit waits on the unit's launch frame for its start time, flies to one enemy, circles it while the unit's
// mount 4 + its index fires from the bit's frame, then flies back into the launch frame and goes.
#pragma once

#include "battle/units/SlgObject.h"

#include "Orn3DGrp/Handle.h"
#include "Orn3DGrp/XMath.h"

#include <cstdint>

class CSlgUnit1003;

class CSlgShot176 : public CSlgObject
{
public:
    static constexpr uint8_t kType = 176;
    enum : int
    {
        kPhaseFormation,
        kPhaseRally,
        kPhaseAttack,
        kPhaseLaunchWait,
        kPhaseOutbound,
        kPhaseBitAttack,
        kPhaseReturn,
    };

    // A pod of the owner, index 0 to 2.
    CSlgShot176(CSlgWorld* world, SlgObjectDesc& desc, const SlgHandle& owner, int index);
    // A bit of the owner that starts from the launch frame once its life clock (startTime, 0 or negative)
    // has counted up past 0, and hunts target.
    CSlgShot176(CSlgWorld* world, SlgObjectDesc& desc, const SlgHandle& owner, uint32_t launchFrame,
                const SlgHandle& target, float startTime, int index);
    // A bit still holding its mount gives it back.
    ~CSlgShot176() override;

    void Update(float elapsed) override;
    void Draw() override {}
    void PlaceModel(float elapsed) override;

    // Turns the heading toward direction by at most turnLimit and moves along it with the speed law.
    void FlyToward(const XMath::Vector3& direction, float elapsed, float turnLimit);
    // 1 when it steered toward the owner's rally point; 0 without an owner or an attack target.
    int SteerToRally(float elapsed);
    // 1 when it moved around target; 0 without an owner or a target.
    int Orbit(float elapsed, const SlgHandle& target);
    // Once a second (while the phase clock runs past 1) a new offset of 4 to 6 radii around target.
    void PickOrbitPoint(const SlgHandle& target);
    // The bit's place into the owner's bit frame, from where the bit's mount fires.
    void SyncOwnerFrame();

    bool IsBit() const { return m_bBit != 0; }

    SlgHandle m_hOwner;
    int m_nIndex = 0;
    int m_bBit = 0;
    XMath::Vector3 m_workPoint;
    XMath::Vector3 m_heading;
    XMath::Vector3 m_hoverOffset;
    float m_fSpeedFactor = 1.0f;
    float m_fAttackClock = 0.0f;
    uint32_t m_dwLaunchFrame = 0xFFFFFFFF;
    SlgHandle m_hTarget;
    XMath::Vector3 m_ownRally;
    Handle<tagEffect> m_hEffectA;
    Handle<tagEffect> m_hEffectB;
    float m_fPhaseClock = 0.0f;
    int m_nPhase = kPhaseFormation;
    // A bit holds its mount (special values in) from its creation until its attack ends.
    int m_bHoldsMount = 0;

protected:
    void OnCreated() override;

private:
    CSlgUnit1003* Owner() const;
    void PodFormation(float elapsed);
    void PodRally(float elapsed);
    void PodAttack(float elapsed);
    void BitLaunchWait(float elapsed);
    void BitOutbound(float elapsed);
    void BitAttack(float elapsed);
    void BitReturn(float elapsed);
    // The bit turns back: its mount is given back, the trail fades, it flies by itself.
    void StartReturn();
    void ReleaseMount();
    // Steering toward d: acceleration by the angle bands, turn by at most PARAMS 313 per second.
    void SteerAlong(const XMath::Vector3& d, float elapsed);
    // Post-multiplies the orientation so that its forward turns toward direction.
    void Face(const XMath::Vector3& direction, float maxAngle, int normalised);
    XMath::Matrix LaunchMatrix() const;
    void EnterScene();
};
