#include "battle/interface/SlgHud.h"

#include "battle/world/SlgWorld.h"

namespace {

void CreateHud(CSlgWorld&) {}

} // namespace

void SlgInstallHud(CSlgWorld& world)
{
    world.m_pfnCreateHud = &CreateHud;
}
