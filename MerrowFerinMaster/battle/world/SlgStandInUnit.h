// Holds a placed unit's place until the unit classes exist: it keeps the placement's identity, position and
// gauges so that the cameras, the end conditions and the results find the stage's units, stands still and
// draws nothing.
#pragma once

#include "battle/world/SlgFaces.h"
#include "battle/world/load/SlgUnitRecords.h"

#include <cstdint>

struct SlgMessageSet;

// A player unit's class for the counters: the low nibble of 0x10vi with v at most 4 and i at most 5 (the
// variants count as their base unit), 6 for every other player-side code, -1 outside 0x1000-0x1FFF.
inline int SlgPlayerClassOf(uint16_t code)
{
    if (code < 0x1000 || code > 0x1FFF)
        return -1;
    const int low = code & 0xF;
    return (code & 0x0F00) == 0 && low <= 5 && ((code >> 4) & 0xF) <= 4 ? low : 6;
}

class CSlgStandInUnit : public CSlgEntity, public ISlgBody, public ISlgUnit
{
public:
    // Takes over the record's arrays and models.
    CSlgStandInUnit(CSlgWorld* world, const SlgUnitSpec& spec, const SlgMessageSet& messageSet);
    // A registered player-side unit that goes before the battle's ending counts as lost.
    ~CSlgStandInUnit() override;

    void Update(float elapsed) override;

    Handle<tagModel> GetModel() const override { return Handle<tagModel>(); }
    XMath::Vector3 GetPosition() const override { return m_position; }
    XMath::Vector3 GetPrevPosition() const override { return m_position; }
    float GetLifeClock() const override { return m_fLifeClock; }

    uint16_t GetUnitId() const override { return m_nId; }
    uint16_t GetUnitCode() const override { return m_nCode; }
    uint16_t GetSide() const override { return m_nSide; }
    void SetFogEnable(int) override {}
    void HideStatus() override {}
    void SetDistanceRank(int rank) override { m_nRank = rank; }
    SlgScore GetScore() const override { return SlgScore{}; }
    int GetDurability() const override { return m_nDurability; }
    int GetMaxDurability() const override { return m_nMaxDurability; }
    float GetDeathClock() const override { return 0.0f; }
    int GetOrderTarget(XMath::Vector3&) const override { return 0; }
    void GetClickPictures(HGOBJ pictures[3]) const override
    {
        pictures[0] = pictures[1] = pictures[2] = nullptr;
    }
    int GetRouteCapacity() const override { return 0; }
    void SetRoute(const XMath::Vector3*, int) override {}

    // Durability 0 ends the unit: the world deletes it in its next update.
    void SetDurability(int durability);

    uint16_t GetMessageSetCode() const { return m_nMessageSetCode; }
    const XMath::Matrix& GetOrientation() const { return m_orientation; }
    int GetEnergy() const { return m_nEnergy; }
    uint16_t GetClass() const { return m_nClass; }
    int GetDistanceRank() const { return m_nRank; }

private:
    uint16_t m_nId;
    uint16_t m_nCode;
    uint16_t m_nSide;
    uint16_t m_nClass;
    uint16_t m_nMessageSetCode;
    XMath::Vector3 m_position;
    XMath::Matrix m_orientation;
    int m_nDurability;
    int m_nMaxDurability;
    int m_nEnergy;
    float m_fLifeClock;
    int m_nRank = -1;
    // What the record handed over, given back when the unit goes.
    SlgWeaponSpec* m_pWeapons;
    int32_t m_nWeapons;
    SlgShotSpec** m_ppParts;
    int32_t m_nParts;
    Handle<tagModel> m_hModels[3]; // ready, special, further
    Handle<tagModel> m_hAttachments[SLG_MAX_ATTACHMENTS];
};
