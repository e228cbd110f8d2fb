#include "battle/interface/SlgHud.h"

#include "battle/interface/SlgConsole.h"
#include "battle/interface/SlgDemo.h"
#include "battle/interface/SlgMachineInfo.h"
#include "battle/interface/SlgMapGrid.h"
#include "battle/interface/SlgMapInfo.h"
#include "battle/interface/SlgMessageWindow.h"
#include "battle/interface/SlgRMenu.h"
#include "battle/interface/SlgRadar.h"
#include "battle/interface/SlgTextLine.h"
#include "battle/interface/SlgUnitList.h"
#include "battle/world/SlgWorld.h"

#include "OrnBase/CLog.h"

namespace {

// One panel into its slot; a panel that cannot be made leaves the slot null and the battle goes on without
// it.
template <class T>
T* CreatePanel(CSlgWorld& world, uint8_t type, SlgHandle& slot, const char* name)
{
    SlgObjectDesc desc;
    T* panel = CSlgObject::Create<T>(&world, type, desc);
    slot = desc.hWritten;
    if (slot.IsNull())
        LogFailure("CreateHud", "the %s could not be made", name);
    return panel;
}

// In the order the panels find one another, by object type: the grid first, the notices and the cut-in
// last.
void CreateHud(CSlgWorld& world)
{
    HudSlots& hud = world.m_hud;
    CreatePanel<CSlgMapGrid>(world, 8, hud.hMapGrid, "map grid");
    CreatePanel<CSlgUnitList>(world, 5, hud.hUnitList, "unit list");
    CreatePanel<CSlgRMenu>(world, 3, hud.hRingMenu, "ring menu");
    CreatePanel<CSlgMessageWindow>(world, 232, hud.hMessage, "message window");
    CreatePanel<CSlgMapInfo>(world, 4, hud.hMapInfo, "map-info panel");
    CreatePanel<CSlgMachineInfo>(world, 4, hud.hMachineInfo, "machine-info panel");
    CreatePanel<CSlgConsole>(world, 10, hud.hConsole, "console");
    CreatePanel<CSlgRadar>(world, 10, hud.hRadar, "radar");
    CreatePanel<CSlgTextLine>(world, 232, hud.hTextLine, "notice line");
    CSlgDemo* demo = CreatePanel<CSlgDemo>(world, CSlgDemo::kType, hud.hCutIn, "cut-in");
    // Without its cut-in, or with tables that do not load, the battle starts without the opening scene.
    if (!demo)
        return;
    if (!demo->Load(world.m_szCutInTable, world.m_szFaceSetTable))
    {
        LogFailure("CreateHud", "the cut-ins of %s and %s do not load; the battle opens without one",
                   world.m_szCutInTable, world.m_szFaceSetTable);
        return;
    }
    demo->Start(DEMO_START);
}

} // namespace

void SlgInstallHud(CSlgWorld& world)
{
    world.m_pfnCreateHud = &CreateHud;
}
