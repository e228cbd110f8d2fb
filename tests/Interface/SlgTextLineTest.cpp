// The notice line on a 2D manager beside a bare world: which notices it shows, its fade after four seconds
// of smoothed frame time, and what hiding and a freeze of time do.
#include "battle/interface/SlgTextLine.h"
#include "battle/world/load/SlgParams.h"

#include "SlgPanelTestSupport.h"
#include "SlgTestObject.h"
#include "d3d_support.h"

#include "Orn2DGrp/CGMan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

class SlgTextLineTest : public paneltest::WithManager<SlgWorldTest>
{
protected:
    void SetUp() override
    {
        WithManager::SetUp();
        if (HasFatalFailure())
            return;
        // Parameters without a table: every slot empty until the test fills it.
        m_world.Services().SetParams(new CSlgParams(&m_world, ""));
        SetSlot(1, "first notice");
        SetSlot(2, "second notice");
        SetSlot(31, "last slot");
        SetSlot(5, "");
        SlgObjectDesc desc;
        m_line = CSlgObject::Create<CSlgTextLine>(&m_world, SLGTYPE_HUDTEXT, desc);
        ASSERT_NE(m_line, nullptr);
        ASSERT_NE(m_line->m_hText, nullptr);
        m_world.Clock().SetSmoothElapsed(0.5f);
    }
    void SetSlot(int i, const char* text)
    {
        char* slot = static_cast<char*>(PoolAlloc(CSlgParams::kSlotText));
        std::strncpy(slot, text, CSlgParams::kSlotText - 1);
        slot[CSlgParams::kSlotText - 1] = '\0';
        m_world.Services().Params()->m_pSlots[i] = slot;
    }
    bool Fading() { return m_man->GetState(m_line->m_hText, GOBJ_STATE_EFFECT) != 0; }
    bool Shown() { return m_man->IsShow(m_line->m_hText) != 0; }

    CSlgTextLine* m_line = nullptr;
};

TEST_F(SlgTextLineTest, ATimedNoticeFadesOnceItHasBeenUpForFourSeconds)
{
    ASSERT_EQ(m_line->ShowText(1, 1), 1);
    EXPECT_TRUE(Shown());
    EXPECT_EQ(m_man->GetPriority(m_line->m_hText), CSlgTextLine::kPriority);
    // Eight updates of 0.5 s reach 4.0 s exactly: still up. The given step is not the clock.
    for (int i = 0; i < 8; i++)
        m_line->Update(10.0f);
    EXPECT_FLOAT_EQ(m_line->m_fTextAge, 4.0f);
    EXPECT_FALSE(Fading());
    EXPECT_EQ(m_line->m_bFaded, 0);
    m_line->Update(0.0f);
    EXPECT_TRUE(Fading());
    EXPECT_EQ(m_line->m_bFaded, 1);
    // Started once: later updates leave the running fade alone.
    m_line->m_bFaded = 1;
    m_man->SetEffect(m_line->m_hText, GOBJ_EFFECT_STOP, 0, 0, 0);
    m_line->Update(0.0f);
    EXPECT_FALSE(Fading());
    EXPECT_EQ(m_line->IsAlive(), 1);
}

TEST_F(SlgTextLineTest, UntimedNoticesStayUntilHidden)
{
    ASSERT_EQ(m_line->ShowText(2, 0), 1);
    for (int i = 0; i < 20; i++)
        m_line->Update(0.5f);
    EXPECT_EQ(m_line->m_bFaded, 0);
    EXPECT_FALSE(Fading());
    m_world.m_hud.hTextLine = m_line->GetHandle();
    m_world.LookupFace<ISlgTextLine>(m_world.m_hud.hTextLine)->Hide();
    m_line->Update(0.0f);
    EXPECT_TRUE(Fading());
    EXPECT_EQ(m_line->m_bFaded, 1);
}

TEST_F(SlgTextLineTest, ANewNoticeStopsTheFadeOfTheOldOne)
{
    ASSERT_EQ(m_line->ShowText(1, 1), 1);
    m_line->Hide();
    m_line->Update(0.0f);
    ASSERT_TRUE(Fading());
    ASSERT_EQ(m_line->ShowText(2, 1), 1);
    EXPECT_FALSE(Fading());
    EXPECT_TRUE(Shown());
    EXPECT_EQ(m_line->m_bFaded, 0);
    EXPECT_EQ(m_line->m_fTextAge, 0.0f);
    EXPECT_EQ(m_man->GetDiffuseColor(m_line->m_hText) >> 24, 0xFFu);
}

TEST_F(SlgTextLineTest, FrozenTimeRefusesNoticesAndFadesTheOneUp)
{
    ASSERT_EQ(m_line->ShowText(1, 0), 1);
    m_world.Clock().Freeze(1);
    EXPECT_EQ(m_line->ShowText(2, 1), 0);
    EXPECT_EQ(m_line->m_bTimed, 0);
    m_line->Update(0.0f);
    EXPECT_TRUE(Fading());
    m_world.Clock().Freeze(0);
    EXPECT_EQ(m_line->ShowText(2, 1), 1);
}

TEST_F(SlgTextLineTest, EmptySlotsAndBadIndexesAreRefusedWithoutTouchingTheTiming)
{
    ASSERT_EQ(m_line->ShowText(1, 0), 1);
    for (int index : {0, 5, 19, 20, -1, 32, 1000})
    {
        EXPECT_EQ(m_line->ShowText(index, 1), 0) << index;
        EXPECT_EQ(m_line->m_bTimed, 0) << index;
    }
    // The untimed notice is still up and does not age.
    m_line->Update(5.0f);
    EXPECT_EQ(m_line->m_fTextAge, 0.0f);
    EXPECT_FALSE(Fading());
    EXPECT_EQ(m_line->ShowText(31, 1), 1);
    // Without parameters nothing shows.
    delete m_world.Services().Params();
    m_world.Services().SetParams(nullptr);
    EXPECT_EQ(m_line->ShowText(1, 1), 0);
}

} // namespace
