/*
 * Turns one unit record into a world object. The code's range picks an object type. The unit is
 * then made by the world's creation callback when one is set, or else by the built-in unit class,
 * after which the record's holdings are detached. A unit that is made is filed in a player slot
 * when its code is in the first range, counted when its code has a player class, and scored when
 * its code is in 0x2000–0x2FFF. The result is 0 for a code of no class, -1 when making fails and 1
 * on success.
 */
#include "battle/world/SlgWorld.h"

#include "battle/world/SlgStandInUnit.h"
#include "battle/world/load/SlgMessageSet.h"
#include "battle/world/load/SlgPlacement.h"
#include "battle/world/load/SlgUnitRecords.h"

#include "OrnBase/CLog.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// The object type a unit code registers with; 0 for a code of no unit class.
uint8_t ObjectTypeOf(uint16_t code)
{
    if (code >= 0x1000 && code <= 0x1005)
        return 0x40;
    if (code >= 0x1006 && code <= 0x1FFF)
        return 0x48;
    if (code >= 0x2000 && code <= 0x2FFF)
        return 0x50;
    if (code >= 0x3000 && code <= 0x34FF)
        return 0x60;
    if (code >= 0x3500 && code <= 0x3FFF)
        return 0x70;
    if (code >= 0x8000 && code <= 0x8FFF)
        return 0x80;
    return 0;
}

// Clamps a 64-bit sum into the int32 range, so 2147483000 + 1000 gives 2147483647 instead of
// wrapping.
int32_t Saturate(int64_t v)
{
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

} // namespace

int CSlgWorld::CreateObject(SlgUnitSpec& spec, const SlgMessageSet& messageSet)
{
    const uint16_t code = spec.nUnitCode;
    const uint8_t type = ObjectTypeOf(code);
    if (type == 0)
    {
        LogFailure("CSlgWorld::CreateObject", "unit %04X: code %04X names no unit class; nothing created",
                   spec.nUnitId, code);
        return 0;
    }

    // Read before the unit takes the record over.
    const uint16_t id = spec.nUnitId;
    const int32_t durability = spec.nMaxDurability;
    const int32_t score = spec.nScore;

    CSlgEntity* unit = nullptr;
    if (m_pfnCreateUnit)
        unit = m_pfnCreateUnit(*this, spec, messageSet, m_nPlacedUnits);
    else
    {
        unit = CSlgEntity::Create<CSlgStandInUnit>(this, type, spec, messageSet);
        // The stand-in holds (or, refused, has given back) what the record held.
        DetachUnitSpecHoldings(spec);
    }
    // Either creator may fail; the record is then left out of the slots, tally and score.
    if (!unit)
    {
        LogFailure("CSlgWorld::CreateObject", "unit %04X (code %04X) could not be made; not counted", id,
                   code);
        return -1;
    }

    // Codes below 0x1000 were already refused by ObjectTypeOf, so only codes 0x1000 to 0x1005
    // arrive here.
    if (code <= 0x1005)
    {
        // Six slots; the tables use 0 to 5, and 6 or 7 would name a slot that is not there.
        const int slot = messageSet.nCode & 7;
        if (slot < 6)
            m_hPlayerUnits[slot] = unit->GetHandle();
        else
            LogFailure("CSlgWorld::CreateObject", "unit %04X: message set %04X names player slot %d; ignored",
                       id, messageSet.nCode, slot);
    }

    const int cls = SlgPlayerClassOf(code);
    if (cls >= 0)
    {
        m_tally.created[cls]++;
        m_nPlayerUnits++;
    }
    if (code >= 0x2000 && code <= 0x2FFF)
    {
        // A non-finite rate counts as 0. Bounding to ±4e9 keeps the int64 cast defined. Example:
        // durability 500 at rate 1.5 gives 750, and a score of 200 makes the total grow by 750 +
        // 200 + 1000 = 1950.
        const double rate = std::isfinite(m_fScoreRate) ? m_fScoreRate : 0.0;
        const double scaled = std::trunc(static_cast<double>(durability) * rate);
        const double bounded = std::fmax(std::fmin(scaled, 4e9), -4e9);
        m_nScoreTotal = Saturate(int64_t{m_nScoreTotal} + static_cast<int64_t>(bounded) + score + 1000);
    }
    return 1;
}
