// The buttons' input: focus by mouse and keyboard, firing, the cursor glide, exclusive layouts, and the
// messages the game window receives.
#include "RatFixture.h"

#include "GRatInput.h"

namespace g2dtest {
namespace {

using g2d::ratin::Candidate;

// ---------------------------------------------------------------------------------------------------------
// Decisions

TEST(RatInputDecisions, NextCandidateWrapsAndSkipsWhatCannotTakeTheFocus)
{
    // NextCandidate returns an index into the list, or -1 when it finds no move. Entries are id,
    // group and whether the button can take focus, listed by id. A focused id that is not listed
    // steps by id alone: forward from id 4 lands on id 5 in group b, backward on the last id 3.
    int a = 0;
    int b = 0;
    const std::vector<Candidate> list = {
        {1, &a, true}, {2, &a, false}, {3, &a, true}, {3, &b, true}, {5, &b, true}};
    struct Case
    {
        const char* what;
        LONG id;
        const void* group;
        bool forward;
        int expected;
    };
    const Case cases[] = {
        {"no focus: the first eligible, forward", -1, nullptr, true, 0},
        {"no focus: the first eligible, backward too", -1, nullptr, false, 0},
        {"forward skips the ineligible", 1, &a, true, 2},
        {"the same id in another group is another button", 3, &a, true, 3},
        {"forward wraps past the end", 5, &b, true, 0},
        {"backward wraps past the start", 1, &a, false, 4},
        {"backward skips the ineligible", 3, &a, false, 0},
        {"a focused id not listed: the next id above", 4, &a, true, 4},
        {"a focused id not listed: the next id below", 4, &a, false, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(g2d::ratin::NextCandidate(list, c.id, c.group, c.forward), c.expected) << c.what;

    const std::vector<Candidate> alone = {{1, &a, true}, {2, &a, false}};
    // The only other entry cannot take focus, and returning the focused entry's own index would be
    // no move, so the result is -1.
    EXPECT_EQ(g2d::ratin::NextCandidate(alone, 1, &a, true), -1) << "back to itself is no move";
    EXPECT_EQ(g2d::ratin::NextCandidate({{2, &a, false}}, -1, nullptr, true), -1);
    EXPECT_EQ(g2d::ratin::NextCandidate({}, -1, nullptr, true), -1);
}

// Each point is start plus (target - start) * progress / 100, with the fraction dropped. At 33: x
// is 100 - 33 = 67, and y is 50 + 33.99, which gives 83.
TEST(RatInputDecisions, GlidePointsTruncateTowardTheStart)
{
    const POINT start = {100, 50};
    const POINT target = {0, 153};
    const struct
    {
        LONG progress;
        POINT expected;
    } cases[] = {{0, {100, 50}}, {25, {75, 75}}, {33, {67, 83}}, {100, {0, 153}}};
    for (const auto& c : cases)
    {
        const POINT p = g2d::ratin::GlidePoint(start, target, c.progress);
        EXPECT_EQ(p.x, c.expected.x) << c.progress;
        EXPECT_EQ(p.y, c.expected.y) << c.progress;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Input through the entry points

class RatInputTest : public RatTest
{
protected:
    // Three 8 x 8 buttons at x 4, 20 and 36 on y 4. Button 3 has no disabled picture.
    void SetUp() override
    {
        RatTest::SetUp();
        StartRat();
        ButtonFiles("b1", 4, 4);
        ButtonFiles("b2", 20, 4);
        ButtonFiles("b3", 36, 4, true, true, false);
    }

    // Buttons 1 (focus and decide sounds), 2 (cancel sound) and 3 in a row at y 4..12.
    datakit::RatLayout Row(uint16_t flags = 0)
    {
        return Menu({ButtonRecord("b1", 1, datakit::kRatFocusSound | datakit::kRatDecideSound),
                     ButtonRecord("b2", 2, datakit::kRatCancelSound), ButtonRecord("b3", 3)},
                    flags);
    }

    // Returns 0 when no button is focused, so a button with id 0 could not be told apart from no
    // focus.
    static LONG Focused(HGOBJ rat)
    {
        for (auto& entry : Rat(rat)->Buttons().Buttons())
            if (entry.second.dwState & RATBTN_FOCUSED)
                return entry.first;
        return 0;
    }

    // Moving first lets the move set the focus before the press, the same order a real pointer
    // produces.
    void Click(POINT pt)
    {
        m_man->OnMouseMove(0, pt);
        m_man->OnLButtonDown(MK_LBUTTON, pt);
        m_man->OnLButtonUp(0, pt);
    }

    void CursorOutside() { SetCursorPos(-5000, -5000); }

    // The injected key messages are taken off the queue so nothing else handles them. The
    // assertion confirms GetKeyState already reports the new shift state before the key under test
    // is sent.
    void PressShift(bool down)
    {
        ASSERT_TRUE(PlatformTesting::InjectKey(m_hwnd, VK_SHIFT, down));
        MSG msg{};
        while (PeekMessageA(&msg, m_hwnd, 0x0100, 0x0109, PM_REMOVE)) // the keyboard messages
        {}
        ASSERT_EQ(GetKeyState(VK_SHIFT) < 0, down);
    }

    // A fired button posts its id in wParam and the layout's handle in lParam.
    static Posted Fired(LONG id, HGOBJ rat)
    {
        return Posted{WM_RAT_BUTTON, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(rat)};
    }
};

// Button 1 has focus and decide sounds and button 2 has only a cancel sound. The posts therefore
// differ: focus (0, 0), decide (1, 1), cancel (1, 0). Moving onto button 2 posts nothing, as the
// later empty drain shows.
TEST_F(RatInputTest, TheMouseFocusesAndAPressAndReleaseFires)
{
    HGOBJ rat = OpenIdle(Row());
    ASSERT_NE(rat, nullptr);

    m_man->OnMouseMove(0, POINT{6, 6});
    EXPECT_EQ(Focused(rat), 1);
    EXPECT_EQ(Shown(rat, 0), Button(rat, 1)->hFocus);
    EXPECT_EQ(Drain(), (std::vector<Posted>{{WM_RAT_BUTTON_SOUND, 0, 0}}));
    m_man->OnMouseMove(0, POINT{9, 9}); // over its focus picture now
    EXPECT_TRUE(Drain().empty());
    m_man->OnLButtonDown(MK_LBUTTON, POINT{9, 9});
    // The window holds the mouse capture between press and release.
    EXPECT_EQ(GetCapture(), m_hwnd);
    m_man->OnLButtonUp(0, POINT{9, 9});
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(Drain(), (std::vector<Posted>{{WM_RAT_BUTTON_SOUND, 1, 1}, Fired(1, rat)}));

    // Off every picture: the focus goes.
    m_man->OnMouseMove(0, POINT{60, 40});
    EXPECT_EQ(Focused(rat), 0);
    EXPECT_EQ(Shown(rat, 0), Button(rat, 1)->hNormal);

    // A right press between cancels the click.
    m_man->OnMouseMove(0, POINT{22, 6});
    EXPECT_EQ(Focused(rat), 2);
    m_man->OnLButtonDown(MK_LBUTTON, POINT{22, 6});
    m_man->OnRButtonDown(MK_LBUTTON | MK_RBUTTON, POINT{22, 6});
    m_man->OnLButtonUp(0, POINT{22, 6});
    EXPECT_TRUE(Drain().empty());
    Click(POINT{22, 6});
    EXPECT_EQ(Drain(), (std::vector<Posted>{{WM_RAT_BUTTON_SOUND, 1, 0}, Fired(2, rat)}));

    // The locked picture of a locked button takes the focus.
    ASSERT_EQ(m_man->LockRatButton(rat, 3, TRUE), 0u);
    m_man->OnMouseMove(0, POINT{38, 6});
    EXPECT_EQ(Focused(rat), 3);
    EXPECT_EQ(Shown(rat, 2), Button(rat, 3)->hFocus);
    // Locking the focused button changes nothing yet; it shows locked once the focus leaves.
    m_man->OnMouseMove(0, POINT{60, 40});
    EXPECT_EQ(Shown(rat, 2), Button(rat, 3)->hLocked);

    // Nothing fires while the layout plays its in part again.
    ASSERT_EQ(m_man->SetEffect(rat, GOBJ_EFFECT_FADEIN, 0, 0, 0), 0u);
    Click(POINT{6, 6});
    EXPECT_EQ(Focused(rat), 0);
    EXPECT_TRUE(Drain().empty());
    Tick(10);
    Tick(10);
    ASSERT_EQ(Drain(), (std::vector<Posted>{{WM_GOBJ_NOTIFY, reinterpret_cast<WPARAM>(rat), 0}}));
    Click(POINT{6, 6});
    EXPECT_EQ(Drain(),
              (std::vector<Posted>{{WM_RAT_BUTTON_SOUND, 0, 0}, {WM_RAT_BUTTON_SOUND, 1, 1}, Fired(1, rat)}));
}

// The press alone is enough to hit-test and focus the button under a pointer that has not moved.
TEST_F(RatInputTest, APressOnAButtonThatCameUnderARestingPointerFiresIt)
{
    HGOBJ rat = OpenIdle(Row());
    ASSERT_NE(rat, nullptr);
    // No mouse move since the layout came: the press itself finds the button.
    m_man->OnLButtonDown(MK_LBUTTON, POINT{22, 6});
    EXPECT_EQ(Focused(rat), 2);
    m_man->OnLButtonUp(0, POINT{22, 6});
    EXPECT_EQ(Drain(), (std::vector<Posted>{{WM_RAT_BUTTON_SOUND, 1, 0}, Fired(2, rat)}));

    // A focus the keyboard gave stays where it is: the press does not move it to the pointer.
    m_man->OnMouseMove(0, POINT{60, 40});
    CursorOutside();
    m_man->OnKeyDown(VK_TAB, 0);
    ASSERT_EQ(Focused(rat), 1);
    Drain();
    m_man->OnLButtonDown(MK_LBUTTON, POINT{38, 6});
    m_man->OnLButtonUp(0, POINT{38, 6});
    EXPECT_EQ(Focused(rat), 1);
    EXPECT_EQ(Drain(), (std::vector<Posted>{{WM_RAT_BUTTON_SOUND, 1, 1}, Fired(1, rat)}));

    // A press beside every button focuses nothing and fires nothing.
    m_man->OnMouseMove(0, POINT{60, 40});
    Drain();
    m_man->OnLButtonDown(MK_LBUTTON, POINT{60, 40});
    m_man->OnLButtonUp(0, POINT{60, 40});
    EXPECT_EQ(Focused(rat), 0);
    EXPECT_TRUE(Drain().empty());
}

// This button has only its normal picture. Without a focus picture the pointer cannot focus it,
// and the press fires nothing.
TEST_F(RatInputTest, TheMouseDoesNotFocusAButtonWithoutAFocusPicture)
{
    ButtonFiles("plain", 4, 20, false, false, false);
    HGOBJ rat = OpenIdle(Menu({ButtonRecord("plain", 4)}));
    ASSERT_NE(rat, nullptr);
    m_man->OnMouseMove(0, POINT{6, 22});
    EXPECT_EQ(Focused(rat), 0);
    m_man->OnLButtonDown(MK_LBUTTON, POINT{6, 22});
    m_man->OnLButtonUp(0, POINT{6, 22});
    EXPECT_TRUE(Drain().empty());
}

// Button 2 is disabled, so every keyboard step passes over it. The arrows walk the same order as
// Tab: right and down go forward, left and up go back.
TEST_F(RatInputTest, TabAndShiftTabWrapOverTheEligibleButtons)
{
    HGOBJ rat = OpenIdle(Row());
    ASSERT_NE(rat, nullptr);
    CursorOutside(); // the focus moves at once, without a glide
    ASSERT_EQ(m_man->EnableRatButton(rat, 2, FALSE), 0u);

    struct Step
    {
        int vk;
        bool shift;
        LONG focused;
    };
    const Step steps[] = {
        {VK_TAB, false, 1},   // no focus: the lowest id
        {VK_TAB, false, 3},   // 2 is disabled
        {VK_TAB, false, 1},   // wraps
        {VK_TAB, true, 3},    // backward from the lowest wraps to the highest
        {VK_RIGHT, false, 1}, //
        {VK_LEFT, false, 3},  //
        {VK_UP, false, 1},    //
        {VK_DOWN, false, 3},  //
    };
    for (const Step& s : steps)
    {
        PressShift(s.shift);
        m_man->OnKeyDown(s.vk, 0);
        EXPECT_EQ(Focused(rat), s.focused) << s.vk << (s.shift ? " with shift" : "");
    }
    PressShift(false);
    Drain();
    m_man->OnKeyDown(VK_RETURN, 0);
    EXPECT_EQ(Drain(), (std::vector<Posted>{Fired(3, rat)}));
    // A key that is not a walk key or Enter leaves the focus alone and posts nothing.
    m_man->OnKeyDown('A', 0);
    EXPECT_TRUE(Drain().empty());
}

// A quarter of the way is 25 ms: x = 60 + (8 - 60) * 25 / 100 = 47 and y = 40 + (8 - 40) / 4 = 32.
// Focus and its sound come only when the cursor arrives.
TEST_F(RatInputTest, TheKeyboardGlidesTheCursorOntoTheButtonOverAHundredMs)
{
    HGOBJ rat = OpenIdle(Row());
    ASSERT_NE(rat, nullptr);
    POINT origin = {0, 0};
    ClientToScreen(m_hwnd, &origin);
    SetCursorPos(origin.x + 60, origin.y + 40);

    m_man->OnKeyDown(VK_TAB, 0);
    EXPECT_EQ(Focused(rat), 0) << "not before the glide ends";
    // The mouse is ignored while the cursor glides.
    m_man->OnMouseMove(0, POINT{22, 6});
    EXPECT_EQ(Focused(rat), 0);
    // From (60, 40) to the centre of button 1, (8, 8), a quarter each 25 ms.
    const POINT path[] = {{47, 32}, {34, 24}, {21, 16}, {8, 8}};
    for (const POINT& expected : path)
    {
        Tick(25);
        POINT cursor = {};
        GetCursorPos(&cursor);
        EXPECT_EQ(cursor.x - origin.x, expected.x);
        EXPECT_EQ(cursor.y - origin.y, expected.y);
    }
    EXPECT_EQ(Focused(rat), 1);
    EXPECT_EQ(Drain(), (std::vector<Posted>{{WM_RAT_BUTTON_SOUND, 0, 0}}));

    // A repeating key jumps at the next update.
    m_man->OnKeyDown(VK_RIGHT, 0x40000001);
    EXPECT_EQ(Focused(rat), 0);
    Tick(1);
    EXPECT_EQ(Focused(rat), 2);
    POINT cursor = {};
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x - origin.x, 24);
    EXPECT_EQ(cursor.y - origin.y, 8);

    // Enter during a glide fires its target and ends the glide.
    m_man->OnKeyDown(VK_RIGHT, 0);
    m_man->OnKeyDown(VK_RETURN, 0);
    EXPECT_EQ(Drain(), (std::vector<Posted>{Fired(3, rat)}));
    m_man->OnMouseMove(0, POINT{6, 6});
    EXPECT_EQ(Focused(rat), 1) << "the mouse works again";
}

// Two exclusive layouts are open. Clicks and Tab reach only the later one until SetFocusRat hands
// input to the other. When the later one fades out, the earlier one is reset at once and takes
// clicks again after the nine 10 ms frames of its out part.
TEST_F(RatInputTest, OnlyTheLatestExclusiveLayoutTakesInputUntilItLeaves)
{
    ButtonFiles("x1", 4, 24);
    HGOBJ first = OpenIdle(Menu({ButtonRecord("x1", 1)}, datakit::kRatExclusive), "first.rat");
    HGOBJ second = OpenIdle(Row(datakit::kRatExclusive), "second.rat");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(m_man->IsRatExclusive(first));
    EXPECT_FALSE(m_man->IsRatExclusive(nullptr));

    Click(POINT{6, 26});
    EXPECT_EQ(Focused(first), 0);
    EXPECT_TRUE(Drain().empty());
    CursorOutside();
    m_man->OnKeyDown(VK_TAB, 0);
    EXPECT_EQ(Focused(second), 1);
    m_man->OnKeyDown(VK_RETURN, 0);
    EXPECT_EQ(Drain(), (std::vector<Posted>{
                           {WM_RAT_BUTTON_SOUND, 0, 0}, {WM_RAT_BUTTON_SOUND, 1, 1}, Fired(1, second)}));

    // SetFocusRat puts the other one first.
    EXPECT_EQ(m_man->SetFocusRat(first), 0u);
    m_man->OnKeyDown(VK_TAB, 0);
    EXPECT_EQ(Focused(first), 1);
    EXPECT_EQ(m_man->SetFocusRat(second), 0u);

    // The second leaves: the first's buttons are reset and take input.
    ASSERT_EQ(m_man->SetEffect(second, GOBJ_EFFECT_FADEOUT, 0, 0, 0), 0u);
    EXPECT_EQ(Focused(first), 0) << "reset";
    for (int i = 0; i < 9; ++i)
        Tick(10);
    Drain();
    Click(POINT{6, 26});
    EXPECT_EQ(Drain(), (std::vector<Posted>{Fired(1, first)}));
    // It fails with the same value that SetRatExclusiveMode gives for a null handle.
    EXPECT_EQ(m_man->SetFocusRat(second), 0xF1FFFFFFu) << "no longer active";
}

// ---------------------------------------------------------------------------------------------------------
// Faults of the input lists

TEST_F(RatInputTest, ALeavingLayoutTakesOnlyItsOwnIdsWithIt)
{
    ButtonFiles("o1", 4, 24);
    HGOBJ one = OpenIdle(Menu({ButtonRecord("o1", 1)}), "one.rat");
    HGOBJ two = OpenIdle(Row(), "two.rat");
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    ASSERT_EQ(m_man->SetEffect(one, GOBJ_EFFECT_FADEOUT, 0, 0, 0), 0u);
    for (int i = 0; i < 9; ++i)
        Tick(10);
    CursorOutside();
    m_man->OnKeyDown(VK_TAB, 0);
    EXPECT_EQ(Focused(two), 1) << "the other layout's id 1 stays";
}

// After the exclusive layout with id 5 closes, a Tab walk over four presses visits only 1, 2 and
// 3. After the exclusive toggle, the walk continues from the focus on 1 left by the first loop.
TEST_F(RatInputTest, ALayoutMadeExclusiveAndClosedLeavesNoIdBehind)
{
    ButtonFiles("o1", 4, 24);
    HGOBJ one = OpenIdle(Menu({ButtonRecord("o1", 5)}), "one.rat");
    HGOBJ two = OpenIdle(Row(), "two.rat");
    ASSERT_NE(one, nullptr);
    ASSERT_EQ(m_man->SetRatExclusiveMode(one, TRUE), 0u);
    EXPECT_TRUE(m_man->IsRatExclusive(one));
    EXPECT_EQ(m_man->SetRatExclusiveMode(nullptr, TRUE), 0xF1FFFFFFu);
    m_man->CloseGObj(one);

    // Keyboard walks read the id map: only the remaining layout's buttons are in it.
    CursorOutside();
    std::vector<LONG> order;
    for (int i = 0; i < 4; ++i)
    {
        m_man->OnKeyDown(VK_TAB, 0);
        order.push_back(Focused(two));
    }
    EXPECT_EQ(order, (std::vector<LONG>{1, 2, 3, 1}));

    // Back and forth while active: the ids follow the layout into the normal list once, not twice.
    ASSERT_EQ(m_man->SetRatExclusiveMode(two, TRUE), 0u);
    ASSERT_EQ(m_man->SetRatExclusiveMode(two, FALSE), 0u);
    order.clear();
    for (int i = 0; i < 3; ++i)
    {
        m_man->OnKeyDown(VK_TAB, 0);
        order.push_back(Focused(two));
    }
    EXPECT_EQ(order, (std::vector<LONG>{2, 3, 1}));
}

// A layout that is still playing its in part blocks clicks to the idle one. Closing it before it
// reaches idle removes the block at once.
TEST_F(RatInputTest, ClosingALayoutDuringItsInPartStopsBlockingInput)
{
    HGOBJ idle = OpenIdle(Row(), "idle.rat");
    ASSERT_NE(idle, nullptr);
    ButtonFiles("late", 4, 24);
    HGOBJ playing = OpenRat(Menu({ButtonRecord("late", 9)}), "late.rat");
    ASSERT_NE(playing, nullptr);
    Click(POINT{6, 6});
    EXPECT_TRUE(Drain().empty()) << "blocked while the new layout plays in";
    m_man->CloseGObj(playing);
    Click(POINT{6, 6});
    EXPECT_EQ(Drain(), (std::vector<Posted>{
                           {WM_RAT_BUTTON_SOUND, 0, 0}, {WM_RAT_BUTTON_SOUND, 1, 1}, Fired(1, idle)}));
}

// The decoration has a clickable picture but no button id. SetFocusRat accepts it, yet the idle
// layout still takes the click, and a click on the decoration at (2, 32) focuses and posts
// nothing.
TEST_F(RatInputTest, ALayoutWithoutButtonsNeverBlocksNorTakesInput)
{
    HGOBJ idle = OpenIdle(Row(), "idle.rat");
    PictureFile("deco.t32", 0, 30, 8, 8, 0xFFFFFFFF, datakit::kPicClickable);
    datakit::RatPicture deco;
    deco.file = "deco.t32";
    HGOBJ plain = OpenRat(Menu({deco}), "deco.rat");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(m_man->SetFocusRat(plain), 0u);
    Click(POINT{6, 6});
    EXPECT_EQ(Drain(), (std::vector<Posted>{
                           {WM_RAT_BUTTON_SOUND, 0, 0}, {WM_RAT_BUTTON_SOUND, 1, 1}, Fired(1, idle)}));
    Click(POINT{2, 32});
    EXPECT_EQ(Focused(idle), 0);
    EXPECT_TRUE(Drain().empty());
}

} // namespace
} // namespace g2dtest
