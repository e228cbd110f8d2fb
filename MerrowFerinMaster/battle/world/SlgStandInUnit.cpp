#include "battle/world/SlgStandInUnit.h"

#include "battle/world/SlgWorld.h"
#include "battle/world/load/SlgMessageSet.h"
#include "battle/world/load/SlgPlacement.h"

// The record's position and matrix pointers are dereferenced, so both must be set. Energy is kept
// only for player-side codes (SlgPlayerClassOf not -1); every other side starts with 0.
CSlgStandInUnit::CSlgStandInUnit(CSlgWorld* world, const SlgUnitSpec& spec, const SlgMessageSet& messageSet)
    : CSlgEntity(world), m_nId(spec.nUnitId), m_nCode(spec.nUnitCode), m_nSide(spec.nSide),
      m_nClass(spec.nClass), m_nMessageSetCode(messageSet.nCode), m_position(*spec.desc.pPosition),
      m_orientation(*spec.desc.pMatrix), m_nDurability(spec.nDurability),
      m_nMaxDurability(spec.nMaxDurability),
      m_nEnergy(SlgPlayerClassOf(spec.nUnitCode) >= 0 ? spec.nEnergy : 0), m_fLifeClock(spec.desc.fLifeTime),
      m_pWeapons(spec.pWeapons), m_nWeapons(spec.nWeapons), m_ppParts(spec.desc.ppParts),
      m_nParts(spec.desc.nPartCount), m_hModels{spec.hReadyModel, spec.hSpecialModel, spec.hFurtherModel}
{
    // A record durability of 0 means the unit starts at full durability.
    if (m_nDurability == 0)
        m_nDurability = m_nMaxDurability;
    for (int i = 0; i < SLG_MAX_ATTACHMENTS; i++)
        m_hAttachments[i] = spec.hAttachments[i];
}

CSlgStandInUnit::~CSlgStandInUnit()
{
    CSlgWorld* world = m_pWorld;
    const int cls = SlgPlayerClassOf(m_nCode);
    // Only a registered unit (non-null handle) counts, and only before the ending starts. For
    // example, code 0x1023 gives class 3, so lost[3] goes up by one.
    if (world && !m_hSelf.IsNull() && !world->m_bEndingStarted && cls >= 0)
    {
        world->m_nPlayerUnits--;
        world->m_tally.lost[cls]++;
    }

    // A record of its own, so that the holdings go back the way an unfinished placement gives them back.
    SlgUnitSpec holdings;
    holdings.pWeapons = m_pWeapons;
    holdings.nWeapons = m_nWeapons;
    holdings.desc.ppParts = m_ppParts;
    holdings.desc.nPartCount = m_nParts;
    holdings.hReadyModel = m_hModels[0];
    holdings.hSpecialModel = m_hModels[1];
    holdings.hFurtherModel = m_hModels[2];
    for (int i = 0; i < SLG_MAX_ATTACHMENTS; i++)
        holdings.hAttachments[i] = m_hAttachments[i];
    // Without a world the release is handed a null object manager.
    ReleaseUnitSpecHoldings(world ? world->Services().ObjMgr() : nullptr, holdings);
}

void CSlgStandInUnit::Update(float elapsed)
{
    // Once the unit is dead its life clock stops growing.
    CSlgEntity::Update(elapsed);
    if (!m_bDead)
        m_fLifeClock += elapsed;
}

void CSlgStandInUnit::SetDurability(int durability)
{
    // Negative durability is clamped to 0, which also ends the unit.
    m_nDurability = durability < 0 ? 0 : durability;
    if (m_nDurability == 0)
        m_bDead = 1;
}
