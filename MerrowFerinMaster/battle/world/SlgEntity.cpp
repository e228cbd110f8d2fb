/*
 * Base of the battle objects: it ages on each update, leaves the world's registry when destroyed
 * while holding a handle, and, while alive, keeps the world's per-group head cache pointing at its
 * group's first object.
 */
#include "battle/world/SlgEntity.h"

#include "battle/world/SlgWorld.h"

CSlgEntity::CSlgEntity(CSlgWorld* world) : m_pWorld(world) {}

CSlgEntity::~CSlgEntity()
{
    if (m_pWorld && !m_hSelf.IsNull())
        m_pWorld->UnregisterEntity(m_hSelf);
}

void CSlgEntity::Update(float elapsed)
{
    m_fAge += elapsed;
    if (m_bDead)
    {
        // A dead object passes its group's head to the world and makes no claim of its own.
        m_pWorld->HandOffGroupHead(m_hSelf);
        return;
    }
    // The head cache repairs itself within a frame of insertions and removals.
    if (!m_hSelf.IsNull() && m_pPrev && m_pPrev != SLG_LIST_END &&
        (m_pPrev == m_pWorld->m_pHead || m_pPrev->GetGroup() != GetGroup()))
        m_pWorld->m_hGroupHeads[GetGroup()] = m_hSelf;
}
