// The sample battle on a device (640 x 480 unless a test asks for another size), run by the battle task over
// the game folder with the game's unit classes and HUD, up to the moment it runs: what the tests that play
// the sample battle start from.
#pragma once

#include "battle/interface/SlgHud.h"
#include "battle/screen/SlgTask.h"
#include "battle/units/SlgUnitClasses.h"
#include "battle/world/BattlePool.h"
#include "d3d_support.h"

#include "frame/DetachedScreen.h"
#include "frame/state/GameState.h"

#include "Orn3DGrp/Orn3DGrpTesting.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class SlgSampleBattleTask : public d3dtest::DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // Trails and explosions draw from the particle sequence: the same frames whatever ran before.
        Orn3DGrpTesting::RestartParticleSequence();
        m_device = MakeDevice(m_nDeviceWidth, m_nDeviceHeight, true);
        ASSERT_NE(m_device, nullptr);
        m_screen.m_hWnd = m_windows.back();
        m_screen.m_pDevice = m_device;
        m_screen.m_folder = GAME_DIR;
        m_screen.m_pState = &m_state;
        m_state.story.SetHeroineCount(5);
        ASSERT_NE(m_screen.m_base.Open((std::string(GAME_DIR) + "dat\\vq_base.tbl").c_str()), 0);
        m_task = std::make_unique<CSlgTask>(nullptr, &m_screen);
        SlgInstallUnitFactory(m_task->World());
        SlgInstallHud(m_task->World());
        m_entry = TaskEntry{TASK_ID_SLG, TASK_MODE_REPLACE, TASK_CMD_INIT, 0x0101, m_task.get()};
        ASSERT_EQ(m_task->Init(&m_entry), 0);
        for (int i = 0; i < 4000 && !m_task->IsRunning(); ++i)
            ASSERT_EQ(m_task->OnUpdateFrame(0.05f), 0);
        ASSERT_TRUE(m_task->IsRunning());
    }
    void TearDown() override
    {
        m_task.reset();
        if (PoolIsBuilt())
            PoolRelease();
        DeviceTest::TearDown();
    }

    CSlgWorld& World() { return m_task->World(); }

    // The back buffer; the layout stays 640 x 480 and scales to it.
    UINT m_nDeviceWidth = 640;
    UINT m_nDeviceHeight = 480;
    GameState m_state;
    CDetachedScreen m_screen;
    std::unique_ptr<CSlgTask> m_task;
    TaskEntry m_entry{};
};
