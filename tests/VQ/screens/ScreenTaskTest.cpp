// The handlers every screen task shares: the Control speed-up and a task without its manager.
#include "ScreenFixture.h"

#include "Orn2DGrp/CGMan.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

namespace {

// Fades a picture in over 150 ms with the update chosen.
class CFadeTask : public CScreenTask
{
public:
    CFadeTask(IScreenFrame* screen, bool boost, bool fail)
        : CScreenTask(nullptr, screen), m_boost(boost), m_fail(fail)
    {}
    LONG Init(TaskEntry* entry) override
    {
        m_pEntry = entry;
        // Fails before CreateManager, leaving the task without a manager for the test whose
        // handlers must answer zero.
        if (m_fail)
            return kBadData;
        if (LONG result = CreateManager())
            return result;
        picture = m_pGMan->OpenGObj(ProgramPath("grp32\\title\\logo.t32").c_str(), TRUE);
        if (!picture)
            return kNoFile;
        // The test expects the end of this 150 ms fade to arrive as WM_GOBJ_NOTIFY carrying the
        // picture.
        m_pGMan->SetEffect(picture, GOBJ_EFFECT_FADEIN, 150, 0, 0);
        entry->command = TASK_CMD_RUN;
        return 0;
    }
    LONG OnUpdateFrame(float seconds) override
    {
        return m_boost ? UpdateWithControlBoost(seconds) : CScreenTask::OnUpdateFrame(seconds);
    }

    HGOBJ picture = nullptr;

private:
    bool m_boost;
    bool m_fail;
};

using ScreenHandlerTest = ScreenTaskTest;

TEST_F(ScreenHandlerTest, ControlSpeedsUpOnlyTheBoostedUpdate)
{
    const struct
    {
        bool boost;
        bool control;
        bool ended;
    } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.boost << c.control);
        GetAsyncKeyState(VK_CONTROL);
        CFadeTask task(this, c.boost, false);
        // The test calls Init and the updates on the task directly, without a task stack.
        TaskEntry entry{TASK_ID_PARAM, TASK_MODE_CALL, TASK_CMD_INIT, 0, &task};
        ASSERT_EQ(task.Init(&entry), 0);
        if (c.control)
        {
            ASSERT_TRUE(PlatformTesting::InjectKey(m_hwnd, VK_CONTROL, true));
            Pump();
        }
        // 20 ms in all, or 200 ms with Control: past the end of the 150 ms fade.
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(task.OnUpdateFrame(0.001f), 0);
        if (c.control)
        {
            // Released before the pump so the next case starts without Control held.
            ASSERT_TRUE(PlatformTesting::InjectKey(m_hwnd, VK_CONTROL, false));
        }
        // Cleared so only this case's notifications count.
        delivered.clear();
        Pump();
        bool notified = false;
        for (const auto& d : delivered)
            notified |= d.first == WM_GOBJ_NOTIFY && d.second == WPARAM(task.picture);
        EXPECT_EQ(notified, c.ended);
    }
}

TEST_F(ScreenHandlerTest, ATaskWithoutItsManagerAnswersZero)
{
    CFadeTask task(this, true, true);
    TaskEntry entry{TASK_ID_PARAM, TASK_MODE_CALL, TASK_CMD_INIT, 0, &task};
    EXPECT_EQ(task.Init(&entry), kBadData);
    EXPECT_EQ(task.OnInvalidateDevice(), 0);
    EXPECT_EQ(task.OnValidateDevice(m_device), 0);
    EXPECT_EQ(task.OnScene(), 0);
    EXPECT_EQ(task.OnUpdateFrame(0.05f), 0);
}

TEST(ScreenHandlerTime, TruncatesAndHoldsOddTimes)
{
    // 0.0169 s truncates to 16 ms, not 17; a negative time gives 0, and a time past the 32-bit
    // range holds at its maximum.
    EXPECT_EQ(ElapsedMilliseconds(0.0169f), 16u);
    EXPECT_EQ(ElapsedMilliseconds(1.0f), 1000u);
    EXPECT_EQ(ElapsedMilliseconds(-0.5f), 0u);
    EXPECT_EQ(ElapsedMilliseconds(1e12f), 0xFFFFFFFFu);
}

} // namespace
