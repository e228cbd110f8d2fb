// The HUD maker the game installs into the battle's world.
#include "battle/interface/SlgHud.h"
#include "battle/world/SlgWorld.h"

#include <gtest/gtest.h>

TEST(SlgHud, InstallSetsTheWorldsHudMaker)
{
    CSlgWorld world;
    EXPECT_EQ(nullptr, world.m_pfnCreateHud);
    SlgInstallHud(world);
    EXPECT_NE(nullptr, world.m_pfnCreateHud);
}
