// The adventure screen's talk and telop pages: typing, the click-wait, auto mode, Ctrl, hiding the window and
// the window's buttons, on the virtual clock.
#include "AdvFixture.h"

#include "frame/ButtonSet.h"

#include "platform/testing.h"

namespace {

// "　" and the page wait of a text line.
const std::string kBlankLine = "\x81\x40";

// Talk page fixture: it plays the story in the shown and active game window, so mouse and injected
// keys reach it, and it gives helpers for the click-wait state, page clicks, Ctrl and ink counts.
class AdvTalkTest : public AdvScreenFixture
{
protected:
    void SetUp() override
    {
        AdvScreenFixture::SetUp();
        m_bWindows = true;
        // Typing time 0 and auto speed 1 by default; tests that need typing raise
        // SETTING_TEXT_WAIT before Play.
        m_state->settings[SETTING_TEXT_WAIT] = 0;
        m_state->settings[SETTING_AUTO_SPEED] = 1;
    }
    void TearDown() override
    {
        // Releases Ctrl if a test left it held, so the injected key does not carry over into later
        // tests.
        if (m_bCtrl)
            PlatformTesting::InjectKey(m_hwnd, VK_CONTROL, false);
        AdvScreenFixture::TearDown();
    }

    // The story's page is waited on in the game's own window, active and shown, as the player sees it.
    void Play(const std::vector<std::string>& lines)
    {
        ASSERT_NO_FATAL_FAILURE(Begin(lines));
        ShowWindow(m_hwnd, SW_SHOW);
        SetActiveWindow(m_hwnd);
        // Asserted because the Ctrl injection and mouse checks depend on this window being the
        // active one.
        ASSERT_EQ(GetActiveWindow(), m_hwnd);
        // Away from every button.
        ASSERT_NO_FATAL_FAILURE(MoveMouse(10, 10));
    }
    // Sub-state 3 of talk mode is the click-wait, with the page fully typed.
    bool Waiting() const { return Draw().GetMode() == ESK_MODE_TALK && Draw().GetSubState() == 3; }
    // Returns what TickUntil returns: the seconds taken, or -1 if the condition never held within
    // the time.
    double UntilWaiting(double seconds = 1.0)
    {
        return TickUntil([&] { return Waiting(); }, seconds);
    }
    void ClickPage()
    {
        // (10, 10) is away from every window button, so the click turns the page rather than
        // pressing a button.
        Draw().OnLButtonDown(0, POINT{10, 10});
        Draw().OnLButtonUp(0, POINT{10, 10});
    }
    void Ctrl(bool down)
    {
        // The key goes through the window's message queue; Pump delivers it, and m_bCtrl records
        // it for TearDown.
        ASSERT_TRUE(PlatformTesting::InjectKey(m_hwnd, VK_CONTROL, down));
        Pump();
        m_bCtrl = down;
    }
    // Pixels of a layout band that are not the talk window's own colour: the glyphs drawn there.
    int InkIn(int left, int top, int right, int bottom) const
    {
        int ink = 0;
        // Every second pixel in each direction, right and bottom bounds excluded, so the count is
        // about a quarter of the ink; 40 is the colour tolerance.
        for (int y = top; y < bottom; y += 2)
            for (int x = left; x < right; x += 2)
                if (!Near(At(x, y), kTalkWin, 40))
                    ++ink;
        return ink;
    }
    static POINT Centre(int entry)
    {
        const POINT at = WindowButtonAt(entry);
        // 12 pixels in from the entry's top-left corner.
        return POINT{at.x + 12, at.y + 12};
    }

    bool m_bCtrl = false;
};

TEST_F(AdvTalkTest, TheWindowButtonSetsHoldTheirEntriesPictures)
{
    ASSERT_NO_FATAL_FAILURE(Play({"Hello", "@"}));
    ASSERT_NE(Draw().GetTalkSet(), nullptr);
    ASSERT_NE(Draw().GetTelopSet(), nullptr);
    // Each set holds four buttons: the click-wait mark and three window buttons.
    EXPECT_EQ(Draw().GetTalkSet()->GetCount(), 4);
    EXPECT_EQ(Draw().GetTelopSet()->GetCount(), 4);
    ASSERT_GE(UntilWaiting(), 0);
    EXPECT_EQ(Draw().GetCurrentSet(), Draw().GetTalkSet());
    // The focused picture of a button is its entry + 4; the click-wait mark's is entry 4.
    RECT rc{};
    ASSERT_TRUE(Draw().GetTalkSet()->GetButtonRect(1, &rc));
    // Button 1 sits at entry 5, its focused picture's place.
    EXPECT_EQ(rc.left, WindowButtonAt(5).x);
    EXPECT_EQ(rc.top, WindowButtonAt(5).y);

    Render();
    for (int entry : {1, 2, 3, 0})
        EXPECT_TRUE(Near(At(Centre(entry).x, Centre(entry).y), WindowButtonColour(entry)))
            << entry << ": " << Hex(At(Centre(entry).x, Centre(entry).y));
}

// Typed at 1500 ms for 32 characters: the mark shows once the last line is typed, a click then resumes.
TEST_F(AdvTalkTest, APageIsTypedThenWaitsForTheClick)
{
    m_state->settings[SETTING_TEXT_WAIT] = 1;
    ASSERT_NO_FATAL_FAILURE(Play({"\\Speaker(1)", "Hello there", "Second line", "@"}));
    ASSERT_GE(TickUntil([&] { return Draw().GetMode() == ESK_MODE_TALK; }, 0.5), 0);
    // Text wait 1 gives a typing time of 1500 ms.
    EXPECT_EQ(Draw().GetTypingTime(), 1500u);
    EXPECT_EQ(Draw().GetFirstLine(), 0);
    // Two text lines, counted from 0.
    EXPECT_EQ(Draw().GetLastLine(), 1);
    ASSERT_EQ(Tick(0.02f), 0);
    EXPECT_EQ(Draw().GetSubState(), 2);
    EXPECT_EQ(Draw().GetTypingLine(), 0);
    EXPECT_TRUE(Draw().GetTalkSet()->GetFlags(0) & BUTTONSET_HIDDEN) << "no mark while typing";

    const double took = UntilWaiting(3.0);
    // Eleven characters of 47 ms each, then a frame for the next line.
    EXPECT_GE(took, 0.8);
    EXPECT_LE(took, 2.0);
    EXPECT_EQ(Draw().GetTypingLine(), 2);
    // The mark shows silently once typing is done.
    EXPECT_EQ(Draw().GetTalkSet()->GetFlags(0), DWORD{BUTTONSET_SILENT});
    Render();
    EXPECT_TRUE(Near(At(Centre(0).x, Centre(0).y), WindowButtonColour(0)))
        << Hex(At(Centre(0).x, Centre(0).y));

    // Waiting, nothing happens by itself.
    ASSERT_GE(TickUntil([] { return false; }, 0.5), -1);
    EXPECT_TRUE(Waiting());
    ClickPage();
    // The click moves the page to sub-state 4 at once, without a Tick.
    EXPECT_EQ(Draw().GetSubState(), 4);
    ASSERT_GE(TickUntil([&] { return Probe()->ended; }, 0.2), 0);
}

TEST_F(AdvTalkTest, AClickOrEnterCompletesAPageBeingTyped)
{
    m_state->settings[SETTING_TEXT_WAIT] = 2;
    for (bool enter : {false, true})
    {
        SCOPED_TRACE(enter ? "Enter" : "click");
        ASSERT_NO_FATAL_FAILURE(
            Play({"A rather long first line of text", "and its second line", "@", "Next", "@"}));
        ASSERT_GE(TickUntil([&] { return Draw().GetSubState() == 2; }, 0.5), 0);
        if (enter)
            Draw().OnKeyUp(VK_RETURN, 0);
        else
            ClickPage();
        // One click or Enter finishes typing and reaches the click-wait in the same call, before
        // any Tick.
        EXPECT_TRUE(Waiting());
        EXPECT_EQ(Draw().GetTypingLine(), 2);
        ASSERT_EQ(Tick(), 0);
        Render();
        // The band at y 410 to 428 holds the second line.
        EXPECT_GT(InkIn(144, 410, 400, 428), 10) << "the second line is there at once";

        // A second click or Enter turns to the one-line page "Next", where the first and last line
        // are both 0.
        if (enter)
            Draw().OnKeyUp(VK_RETURN, 0);
        else
            ClickPage();
        ASSERT_GE(TickUntil(
                      [&] {
                          return Draw().GetMode() == ESK_MODE_TALK && Draw().GetFirstLine() == 0 &&
                                 Draw().GetLastLine() == 0;
                      },
                      0.3),
                  0)
            << "the next page";
    }
}

TEST_F(AdvTalkTest, TypingTimeZeroShowsThePageAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(Play({"\\Speaker(1)", "One", "Two", "Three", "@"}));
    ASSERT_GE(TickUntil([&] { return Draw().GetMode() == ESK_MODE_TALK; }, 0.5), 0);
    // With typing time 0 from SetUp, the click-wait is reached in the first talk frame.
    EXPECT_TRUE(Waiting()) << "waiting from the first frame";
    EXPECT_EQ(Draw().GetTypingTime(), 0u);
    EXPECT_EQ(Draw().GetLastLine(), 2);
    EXPECT_TRUE(Draw().HasWindowContent());
}

// A page of "　" alone shows the empty window and waits; a page of nothing waits without one.
TEST_F(AdvTalkTest, BlankAndEmptyPagesWaitWithAndWithoutTheWindow)
{
    struct Case
    {
        const char* name;
        std::string line;
        bool window;
    };
    for (const Case& c : {Case{"blank", kBlankLine, true}, Case{"empty", "", false}})
    {
        SCOPED_TRACE(c.name);
        // The empty case is the page break "@" alone; the blank case puts kBlankLine before it.
        std::vector<std::string> lines = {"@"};
        if (!c.line.empty())
            lines.insert(lines.begin(), c.line);
        ASSERT_NO_FATAL_FAILURE(Play(lines));
        ASSERT_GE(UntilWaiting(), 0);
        EXPECT_EQ(Draw().HasWindowContent(), c.window);
        // Neither page has a text line, so the first line stays -1.
        EXPECT_EQ(Draw().GetFirstLine(), -1);
        // The mark shows silently with the window and stays hidden without one.
        EXPECT_EQ(Draw().GetTalkSet()->GetFlags(0),
                  c.window ? DWORD{BUTTONSET_SILENT} : DWORD{BUTTONSET_HIDDEN});
        ASSERT_EQ(Tick(), 0);
        Render();
        EXPECT_EQ(Near(At(320, 400), kTalkWin), c.window) << Hex(At(320, 400));
        EXPECT_EQ(Near(At(Centre(1).x, Centre(1).y), WindowButtonColour(1)), c.window)
            << "the window's buttons";
        // Nothing goes by itself.
        ASSERT_EQ(TickUntil([] { return false; }, 0.3), -1);
        EXPECT_TRUE(Waiting());
        ClickPage();
        ASSERT_GE(TickUntil([&] { return Probe()->ended; }, 0.2), 0);
    }
}

TEST_F(AdvTalkTest, SpeakerAndLinesStandAtTheirPlaces)
{
    // Eight wide characters per line give each band enough ink to count.
    ASSERT_NO_FATAL_FAILURE(Play({"\\Speaker(1)", "MMMMMMMM", "MMMMMMMM", "MMMMMMMM", "@"}));
    ASSERT_GE(UntilWaiting(), 0);
    EXPECT_NEAR(Rect(Draw().GetSpeakerText()).left, 172, 2);
    // The lines are 24 pixels apart.
    const LONG tops[] = {384, 408, 432};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(Rect(Draw().GetTalkLine(i)).left, 144) << i;
        // The glyphs' cell starts a little below the line's place.
        EXPECT_NEAR(Rect(Draw().GetTalkLine(i)).top, tops[i], 4) << i;
    }
    ASSERT_EQ(Tick(), 0);
    Render();
    EXPECT_GT(InkIn(172, 349, 230, 369), 10) << "the speaker";
    for (int i = 0; i < 3; ++i)
        EXPECT_GT(InkIn(144, tops[i], 240, tops[i] + 20), 10) << "line " << i;
    // Empty bands to the right and below show that no stray glyphs are drawn.
    EXPECT_EQ(InkIn(260, 384, 420, 452), 0) << "nothing right of the lines";
    EXPECT_EQ(InkIn(144, 456, 400, 470), 0) << "nothing below them";
}

// The telop's mark stands right of the line after the last one.
TEST_F(AdvTalkTest, TheTelopPageUsesItsOwnSetAndMovesTheMarkBelowTheLastLine)
{
    // "@0(" opens a telop page, so its kind is 0 and the telop set is current.
    ASSERT_NO_FATAL_FAILURE(Play({"@0(", "Far away", "long ago", "there was", "@"}));
    ASSERT_GE(UntilWaiting(), 0);
    EXPECT_EQ(Draw().GetTalkKind(), 0);
    EXPECT_EQ(Draw().GetCurrentSet(), Draw().GetTelopSet());
    RECT rc{};
    ASSERT_TRUE(Draw().GetTelopSet()->GetButtonRect(0, &rc));
    EXPECT_EQ(rc.left, 314);
    // 172 is the place of a fourth line: the lines start at 100, 24 apart, and three are used.
    EXPECT_EQ(rc.top, 100 + 24 * 3);
    ASSERT_EQ(Tick(), 0);
    Render();
    EXPECT_TRUE(Near(At(320, 300), kTelopWin, 16)) << Hex(At(320, 300));
    EXPECT_TRUE(Near(At(326, 100 + 24 * 3 + 12), WindowButtonColour(10))) << "the telop's mark";
}

// Auto mode (1500 ms at speed 1) turns the pages by itself; Escape and a right click turn it off.
TEST_F(AdvTalkTest, AutoModeTurnsThePagesAfterItsTimeUntilTurnedOff)
{
    ASSERT_NO_FATAL_FAILURE(Play({"One", "@", "Two", "@", "Three", "@", "Four", "@", "Five", "@"}));
    ASSERT_GE(UntilWaiting(), 0);
    // 'A' acts when the key goes up; the new state also goes to the shared state.
    Draw().OnKeyUp('A', 0);
    EXPECT_TRUE(Draw().IsAutoMode());
    EXPECT_EQ(m_state->nAutoMode, 1);
    EXPECT_EQ(Draw().GetTalkSet()->GetFlags(1), DWORD{BUTTONSET_ON_UNFOCUSED});

    // A short frame starts the auto timer.
    ASSERT_EQ(Tick(0.01f), 0);
    EXPECT_TRUE(Draw().IsAutoTimerRunning());
    const double took = TickUntil([&] { return !Waiting(); }, 2.0);
    // About 1500 ms at speed 1.
    EXPECT_GE(took, 1.4);
    EXPECT_LE(took, 1.6);
    EXPECT_FALSE(Draw().IsAutoTimerRunning());
    ASSERT_GE(UntilWaiting(), 0);
    // The next page "Two" has a single line.
    EXPECT_EQ(Draw().GetLastLine(), 0);

    // Still on for the next page.
    EXPECT_TRUE(Draw().IsAutoMode());
    ASSERT_GE(TickUntil([&] { return Draw().IsAutoTimerRunning(); }, 0.1), 0);
    // With auto mode on, the first right click only ends it; later ones toggle the window.
    Draw().OnRButtonUp(0, POINT{10, 10});
    EXPECT_FALSE(Draw().IsAutoMode());
    EXPECT_FALSE(Draw().IsAutoTimerRunning());
    EXPECT_TRUE(Draw().IsWindowShown()) << "the right click only ended auto mode";
    EXPECT_EQ(Draw().GetTalkSet()->GetFlags(1), 0u);
    // The next right click hides the window, the one after shows it again.
    Draw().OnRButtonUp(0, POINT{10, 10});
    EXPECT_FALSE(Draw().IsWindowShown());
    Draw().OnRButtonUp(0, POINT{10, 10});
    EXPECT_TRUE(Draw().IsWindowShown());
    // Without auto mode, 2 s pass with no page turn, giving -1.
    EXPECT_EQ(TickUntil([&] { return !Waiting(); }, 2.0), -1) << "no turn without auto mode";

    // One Escape both ends auto mode and asks for the menu.
    Draw().OnKeyUp('A', 0);
    ASSERT_GE(TickUntil([&] { return Draw().IsAutoTimerRunning(); }, 0.1), 0);
    EXPECT_FALSE(Draw().IsMenuRequested());
    Draw().OnKeyUp(VK_ESCAPE, 0);
    EXPECT_FALSE(Draw().IsAutoMode());
    EXPECT_EQ(m_state->nAutoMode, 0);
    EXPECT_TRUE(Draw().IsMenuRequested());
}

TEST_F(AdvTalkTest, AutoModeSpeedsAndItsStateOutliveThePage)
{
    struct Case
    {
        int32_t speed;
        double least, most;
    };
    // Speed 2 turns after about 2.5 s and speed 0 after 0.25 to 0.4 s.
    for (const Case& c : {Case{2, 2.4, 2.6}, Case{0, 0.25, 0.4}})
    {
        SCOPED_TRACE(c.speed);
        m_state->settings[SETTING_AUTO_SPEED] = c.speed;
        // Set before Play, so auto mode starts on from the shared state.
        m_state->nAutoMode = 1;
        ASSERT_NO_FATAL_FAILURE(Play({"One", "@", "Two", "@"}));
        ASSERT_GE(UntilWaiting(), 0);
        EXPECT_TRUE(Draw().IsAutoMode());
        EXPECT_EQ(Draw().GetTalkSet()->GetFlags(1), DWORD{BUTTONSET_ON_UNFOCUSED});
        const double took = TickUntil([&] { return !Waiting(); }, 3.0);
        EXPECT_GE(took, c.least);
        EXPECT_LE(took, c.most);
    }
}

TEST_F(AdvTalkTest, HoldingCtrlRunsThroughThePages)
{
    // Text wait 2 makes every page type slowly, so finishing in time depends on Ctrl.
    m_state->settings[SETTING_TEXT_WAIT] = 2;
    ASSERT_NO_FATAL_FAILURE(Play({"One", "@", "Two", "@", "Three", "@", "Four", "@"}));
    ASSERT_GE(TickUntil([&] { return Draw().GetMode() == ESK_MODE_TALK; }, 0.5), 0);
    ASSERT_NO_FATAL_FAILURE(Ctrl(true));
    // Ticked in kFrame steps for up to 2 s until the story ends.
    const double took = TickUntil([&] { return Probe()->ended; }, 2.0, kFrame);
    EXPECT_GE(took, 0);
    EXPECT_LE(took, 1.3) << "a few frames a page";
    ASSERT_NO_FATAL_FAILURE(Ctrl(false));
}

// Space hides the window with its buttons, and a click on the hidden page does not turn it.
TEST_F(AdvTalkTest, SpaceHidesAndShowsTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(Play({"\\Speaker(1)", "Hello", "@"}));
    ASSERT_GE(UntilWaiting(), 0);
    Draw().OnKeyUp(VK_SPACE, 0);
    EXPECT_FALSE(Draw().IsWindowShown());
    ASSERT_EQ(Tick(), 0);
    Render();
    EXPECT_FALSE(Near(At(320, 400), kTalkWin)) << Hex(At(320, 400));
    EXPECT_FALSE(Near(At(Centre(0).x, Centre(0).y), WindowButtonColour(0)));
    // A click on the hidden page leaves it waiting.
    ClickPage();
    EXPECT_TRUE(Waiting());
    Draw().OnKeyUp('A', 0);
    // 'A' is ignored while the window is hidden.
    EXPECT_FALSE(Draw().IsAutoMode()) << "no auto mode for a hidden window";

    Draw().OnKeyUp(VK_SPACE, 0);
    EXPECT_TRUE(Draw().IsWindowShown());
    ASSERT_EQ(Tick(), 0);
    Render();
    EXPECT_TRUE(Near(At(320, 400), kTalkWin)) << Hex(At(320, 400));
    EXPECT_TRUE(Near(At(Centre(0).x, Centre(0).y), WindowButtonColour(0)));

    // Escape brings a hidden window back too.
    Draw().OnKeyUp(VK_SPACE, 0);
    // With the window hidden, Escape only shows it again; on the next idle press it asks for the
    // menu.
    Draw().OnKeyUp(VK_ESCAPE, 0);
    EXPECT_TRUE(Draw().IsWindowShown());
    EXPECT_FALSE(Draw().IsMenuRequested());
    Draw().OnKeyUp(VK_ESCAPE, 0);
    EXPECT_TRUE(Draw().IsMenuRequested()) << "Escape on an idle page asks for the menu";
}

// The auto and hide buttons under the mouse: a click decides them rather than turning the page.
TEST_F(AdvTalkTest, TheWindowButtonsAreClickedWithTheMouse)
{
    ASSERT_NO_FATAL_FAILURE(Play({"Hello", "@", "Next", "@"}));
    ASSERT_GE(UntilWaiting(), 0);
    auto click = [&](int entry) {
        const POINT at = ToClient(Centre(entry).x, Centre(entry).y);
        // MoveMouse is not wrapped in ASSERT here, so a failure is recorded and the click still
        // goes on.
        MoveMouse(at.x, at.y);
        // The set shows itself in the first frame and follows the mouse from the next.
        EXPECT_EQ(Tick(), 0);
        EXPECT_EQ(Tick(), 0);
        Draw().OnLButtonDown(0, at);
        Draw().OnLButtonUp(0, at);
        EXPECT_EQ(Tick(), 0);
    };
    ASSERT_NO_FATAL_FAILURE(click(1));
    EXPECT_TRUE(Draw().IsAutoMode());
    // A click on a button decides it without leaving the click-wait.
    EXPECT_EQ(Draw().GetSubState(), 3) << "the page waits on";
    // Only lets 0.2 s pass, showing that the decision is not repeated.
    ASSERT_EQ(TickUntil([] { return false; }, 0.2), -1);
    EXPECT_TRUE(Draw().IsAutoMode()) << "a decision is acted on once";
    ASSERT_NO_FATAL_FAILURE(click(1));
    EXPECT_FALSE(Draw().IsAutoMode());
    EXPECT_TRUE(Waiting());

    // The hide button hides the window; with auto mode off, one right click shows it again.
    ASSERT_NO_FATAL_FAILURE(click(3));
    EXPECT_FALSE(Draw().IsWindowShown());
    Draw().OnRButtonUp(0, POINT{10, 10});
    EXPECT_TRUE(Draw().IsWindowShown());

    ASSERT_NO_FATAL_FAILURE(click(0));
    EXPECT_GE(TickUntil(
                  [&] {
                      return Draw().GetMode() == ESK_MODE_TALK && Draw().GetLastLine() == 0 &&
                             Draw().GetFirstLine() == 0 && Waiting() && Draw().GetTypingLine() == 1;
                  },
                  0.3),
              0);
}

TEST_F(AdvTalkTest, GoldenTalkPageOverTheSceneWithTwoFaces)
{
    ASSERT_NO_FATAL_FAILURE(Play({"\\SceneChg(0,1,0,0,1,0,2)", "\\Speaker(1)", "The first line of the page",
                                  "and a second one", "and the third", "@"}));
    ASSERT_GE(UntilWaiting(), 0);
    // Only lets 0.2 s pass before the frame that is compared.
    ASSERT_GE(TickUntil([] { return false; }, 0.2), -1);
    ASSERT_NO_FATAL_FAILURE(MoveMouse(0, 0));
    ASSERT_EQ(Tick(), 0);
    Render();
    EXPECT_TRUE(MatchesGolden("adv_talk_page"));
}

} // namespace
