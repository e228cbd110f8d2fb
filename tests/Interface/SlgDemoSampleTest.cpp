// The cut-ins of the sample battle: the battle task over the game folder on a device, as the game runs it.
#include "SlgPanelTestSupport.h"
#include "SlgSampleBattleTask.h"
#include "battle/interface/SlgDemo.h"
#include "battle/interface/SlgHud.h"
#include "battle/screen/SlgTask.h"
#include "battle/units/SlgUnit.h"
#include "battle/units/SlgUnitClasses.h"
#include "battle/world/BattlePool.h"
#include "battle/world/SlgCamera.h"
#include "battle/world/SlgSetupTask.h"
#include "d3d_support.h"

#include "frame/DetachedScreen.h"
#include "frame/state/GameState.h"

#include "Orn2DGrp/CGMan.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class SlgDemoSampleTest : public SlgSamplePlay
{
protected:
    CSlgDemo* Demo() { return dynamic_cast<CSlgDemo*>(World().Lookup(World().m_hud.hCutIn)); }

    // Frames until the cut-in shows its entries; false when it never does.
    bool UntilEntries()
    {
        for (int i = 0; i < 400; i++)
        {
            Frames(1);
            if (Demo() && Demo()->GetState() == CSlgDemo::ENTRIES)
                return true;
        }
        return false;
    }
    bool Shown(HGOBJ h) { return h && World().Services().GMan()->IsShow(h) != 0; }
    // The units of the battle, from group 4 on.
    template <class F>
    void EachUnit(F&& f)
    {
        CSlgWorld& w = World();
        for (CSlgEntity* o = w.Lookup(w.FirstEntityOfGroup(4));
             o && o != w.m_pTail && o != SLG_LIST_END && o->GetType() <= SLGTYPE_UNIT_LAST; o = o->GetNext())
            if (auto* unit = dynamic_cast<CSlgUnit*>(o))
                f(*unit);
    }
};

// The set-up made the HUD with the cut-in last and left; the opening cut-in plays its first entry on the
// commander's fighter, and Escape gives the battle to the player.
TEST_F(SlgDemoSampleTest, TheOpeningCutInPlaysAndEscapeSkipsIt)
{
    CSlgWorld& w = World();
    Frames(1);
    for (CSlgEntity* o = w.m_pHead->GetNext(); o != w.m_pTail; o = o->GetNext())
        EXPECT_NE(CSlgSetupTask::kType, o->GetType());
    for (const SlgHandle* slot : {&w.m_hud.hMapGrid, &w.m_hud.hRingMenu, &w.m_hud.hTextLine, &w.m_hud.hCutIn})
        EXPECT_TRUE(w.IsValid(*slot));
    ASSERT_NE(Demo(), nullptr);
    EXPECT_EQ(CSlgDemo::LEAD_IN, Demo()->GetState());
    EachUnit(
        [](CSlgUnit& unit) { EXPECT_EQ(0x200u, unit.Command().dwCommandMask) << unit.Identity().nUnitId; });

    ASSERT_TRUE(UntilEntries());
    CSlgDemo& demo = *Demo();
    EXPECT_EQ(DEMO_START, demo.GetSection());
    EXPECT_TRUE(Shown(demo.m_hFace));
    EXPECT_TRUE(Shown(demo.m_hTexts[0]));
    EXPECT_TRUE(Shown(demo.m_hTexts[1]));
    EXPECT_TRUE(w.m_hSelection == w.FindUnitByCode(0x1005, 1));
    EXPECT_NEAR(-30.0f * 3.14159265f / 180.0f, w.m_pCamera->m_fYaw, 1e-4f);
    EXPECT_EQ(1, w.m_bCutIn);
    EXPECT_EQ(1, w.Clock().IsTimeFrozen());

    Frames(40);
    Render();
    EXPECT_TRUE(d3dtest::MatchesGolden("../../Interface/golden/sample_cutin_opening", m_frame, m_frameWidth,
                                       m_frameHeight, 2));

    Key(VK_ESCAPE);
    EXPECT_EQ(CSlgDemo::IDLE, demo.GetState());
    EXPECT_EQ(0, w.m_bCutIn);
    EXPECT_EQ(0, w.Clock().IsTimeFrozen());
    EXPECT_EQ(0, w.Clock().IsInputBlocked());
    EXPECT_EQ(TASK_ID_NONE, m_screen.m_request.id); // Escape went to the cut-in, not the game menu
    EachUnit(
        [](CSlgUnit& unit) { EXPECT_NE(0x200u, unit.Command().dwCommandMask) << unit.Identity().nUnitId; });
    Frames(30);
    EXPECT_FALSE(Shown(demo.m_hBars));
}

// Time runs out: the outcome's cut-in plays while the battle stands still, and the world's ending starts
// once it is over, with time and input still held.
TEST_F(SlgDemoSampleTest, TheOutcomeCutInPlaysBeforeTheEnding)
{
    CSlgWorld& w = World();
    Frames(10);
    Key(VK_ESCAPE);
    ASSERT_EQ(0, w.m_bCutIn);

    w.m_dwEndFlags |= SLGEND_TIMEOVER;
    w.Clock().SetRemainingTime(0.0f);
    w.m_fEndCheckTime = w.m_fEndCheckInterval;
    Frames(2);
    ASSERT_NE(Demo(), nullptr);
    EXPECT_EQ(CSlgDemo::LEAD_IN, Demo()->GetState());
    EXPECT_EQ(SLGEND_CODE_DEFEAT, w.m_nEndCode);
    ASSERT_TRUE(UntilEntries());
    EXPECT_EQ(DEMO_TIMEOVER, Demo()->GetSection());
    EXPECT_EQ(0, w.m_bEndingStarted);
    for (int i = 0; i < 600 && !w.m_bEndingStarted; i++)
        Frames(1);
    ASSERT_EQ(1, w.m_bEndingStarted);
    EXPECT_EQ(CSlgDemo::IDLE, Demo()->GetState());
    EXPECT_EQ(1, w.Clock().IsTimeFrozen());
    EXPECT_EQ(1, w.Clock().IsInputBlocked());
    EXPECT_TRUE(Shown(Demo()->m_hBars));
}

} // namespace
