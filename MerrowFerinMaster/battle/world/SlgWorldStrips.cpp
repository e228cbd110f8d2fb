// Streaks and trails in the strip buffer.
#include "battle/world/SlgWorld.h"

void CSlgWorld::FlushStrips() {}

int CSlgWorld::DrawStreak(const XMath::Matrix&, float, float, DWORD)
{
    return m_vb[SLGVB_STRIPS].nCount;
}

void CSlgWorld::DrawTrail(const XMath::Matrix*, int, int, float, int, int, int, float, int, int, int, int) {}
