// Unit 0x1002: its special launches the two drones it carries on two frames of its model, drone 0 at once
// and drone 1 a moment later; each strikes the attack target once and docks again. The unit and a drone
// share nothing but a command word (the unit's) and a status word (the drone's) per slot.
#pragma once

#include "battle/units/SlgNamedUnit.h"
#include "battle/units/SlgPodOrder.h"

#include "Orn3DGrp/XMath.h"

#include <cstdint>

class CSlgUnit1002 : public CSlgSpecialUnit
{
public:
    static constexpr int kPhaseFirstOut = 1;
    static constexpr int kPhaseRecover = 2;
    static constexpr int kDrones = 2;

    CSlgUnit1002(CSlgWorld* world, SlgUnitSpec& spec, const SlgMessageSet& messageSet, int creationIndex);
    // The drones are not destroyed with the unit: they notice its handle going and end themselves.
    ~CSlgUnit1002() override = default;

    float GetSpecialOuterRange() override;
    float GetSpecialInnerRange() override;
    // The drones' models follow the unit's fog setting.
    void SetFogEnable(int enable) override;

    // The world matrix of a frame of the unit's model; the model's own matrix when the frame is missing,
    // so a dock named wrongly in the parameters docks the drone at the unit's centre.
    XMath::Matrix GetFrameMatrix(uint32_t frame) const;
    // The unit model's world matrix, or the unit's own when it has no model.
    XMath::Matrix GetModelMatrix() const;

    SlgHandle m_hCompanions[kSlgPodSlots];
    SlgPodOrder m_nCommands[kSlgPodSlots] = {};
    SlgPodOrder m_nStatus[kSlgPodSlots] = {};
    uint32_t m_dwDockFrames[kSlgPodSlots] = {};

protected:
    // The drones need the unit's handle: they are made once the unit is registered.
    void OnCreated() override;
    void RunPhase(float elapsed) override;
    void CheckSpecial() override;

private:
    void CreateDrones();
    void FirstOut();
    void Recover();
    // A drone's report of having struck, returned or docked replaces the unit's command.
    void TakeStatus(int slot);
    void SpendEnergy();

    template <class T>
    friend T* SlgMakeUnit(CSlgWorld& world, SlgUnitSpec& spec, const SlgMessageSet& messageSet,
                          int creationIndex);
};
