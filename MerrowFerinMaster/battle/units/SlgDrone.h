// A drone of unit 0x1002. It rides on its dock frame of the owner's model until the owner's command word
// launches it, flies a curve onto the owner's attack target that follows both units, strikes once, and
// backs into its dock again; its status word tells the owner where it is. It lives as long as its owner.
#pragma once

#include "battle/units/SlgObject.h"
#include "battle/units/SlgPodOrder.h"

#include "Orn3DGrp/CEffect.h"
#include "Orn3DGrp/Handle.h"
#include "Orn3DGrp/XMath.h"

#include <cstdint>

class CSlgUnit;
class CSlgUnit1002;

class CSlgShot177 : public CSlgObject
{
public:
    static constexpr uint8_t kType = 177;

    enum Phase
    {
        kDocked = 0,
        kOutbound = 1,
        kCoast = 2,
        kReturn = 3,
    };

    // Opens the flight model and reports the drone docked to its owner.
    CSlgShot177(CSlgWorld* world, SlgObjectDesc& desc, const SlgHandle& owner, int index, uint32_t dockFrame);
    // The flight model leaves the scene and is closed, also when the drone dies in flight.
    ~CSlgShot177() override;

    void Update(float elapsed) override;
    // A drone draws no marker.
    void Draw() override {}
    void PlaceModel(float elapsed) override;

    SlgHandle m_hOwner;
    int m_nIndex = 0;
    uint32_t m_dwDockFrame = 0;
    XMath::Vector3 m_launchHeading{0.0f, 0.0f, 1.0f};
    XMath::Vector3 m_returnStart;
    SlgHandle m_hTarget;
    Handle<tagEffect> m_hLaunchEffect;
    Handle<tagEffect> m_hTrailEffect;
    Handle<tagModel> m_hFlightModel;
    int m_bFlightInScene = 0;
    XMath::Vector3 m_launchOffset;
    // The last usable direction of flight: a curve that has collapsed to a point has none of its own.
    XMath::Vector3 m_travel{0.0f, 0.0f, 1.0f};
    float m_fPhaseClock = 0.0f;
    int m_nPhase = kDocked;

private:
    CSlgUnit1002* Owner() const;
    void SetStatus(SlgPodOrder status);
    SlgPodOrder Command() const;
    // The owner model's world matrix of the dock frame, this frame.
    XMath::Matrix Dock() const;
    // -1 for drone 0, +1 for drone 1: the drones work on opposite sides.
    float Side() const { return m_nIndex == 0 ? -1.0f : 1.0f; }

    void Docked(float elapsed);
    void Outbound(float elapsed);
    void Coast(float elapsed);
    void Return(float elapsed);
    void Launch(const XMath::Matrix& dock);
    void Strike(CSlgUnit& owner, CSlgUnit& target, const XMath::Vector3& travel, float elapsed);
    void Recall();
    void RemoveFlightModel();
    void Roll(float angle);
};
