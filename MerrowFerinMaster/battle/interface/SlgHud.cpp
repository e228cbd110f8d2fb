#include "battle/interface/SlgHud.h"

#include "battle/interface/SlgMapGrid.h"
#include "battle/interface/SlgRMenu.h"
#include "battle/interface/SlgTextLine.h"
#include "battle/world/SlgWorld.h"

#include "CLog.h"

namespace {

// One panel into its slot; a panel that cannot be made leaves the slot null and the battle goes on without
// it.
template <class T>
void CreatePanel(CSlgWorld& world, uint8_t type, SlgHandle& slot, const char* name)
{
    SlgObjectDesc desc;
    CSlgObject::Create<T>(&world, type, desc);
    slot = desc.hWritten;
    if (slot.IsNull())
        LogFailure("CreateHud", "the %s could not be made", name);
}

// In the order the panels find one another, by object type: the grid first, the notices last.
void CreateHud(CSlgWorld& world)
{
    HudSlots& hud = world.m_hud;
    CreatePanel<CSlgMapGrid>(world, 8, hud.hMapGrid, "map grid");
    CreatePanel<CSlgRMenu>(world, 3, hud.hRingMenu, "ring menu");
    CreatePanel<CSlgTextLine>(world, 232, hud.hTextLine, "notice line");
}

} // namespace

void SlgInstallHud(CSlgWorld& world)
{
    world.m_pfnCreateHud = &CreateHud;
}
