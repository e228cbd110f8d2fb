// The adventure screen's selection window and item window, on the virtual clock.
#include "AdvFixture.h"

#include "frame/ButtonSet.h"

#include <algorithm>
#include <cstring>

namespace {

// Bar y by choice count.
const std::vector<std::vector<LONG>> kBarYs = {
    {192}, {175, 210}, {164, 192, 220}, {147, 177, 207, 237}, {143, 168, 193, 218, 243}};

// Fixture for the selection and item window tests; each test drives the screen frame by frame with
// Tick and reads its state back through Draw() and Probe(), so a check made before the right
// number of ticks sees an older frame.
class AdvSelectTest : public AdvScreenFixture
{
protected:
    void SetUp() override
    {
        AdvScreenFixture::SetUp();
        // Set after the base SetUp has run, so it overrides the base's value for every test in
        // this suite.
        m_bWindows = true;
    }

    // The story: an optional wait (so that the mouse can be placed first), then the choices, then "after".
    static std::vector<std::string> Choices(int n, bool wait = false)
    {
        // For example, Choices(2, true) gives "\\Wait(0.2)", "@(ss", "\\SelStart", "choice 1",
        // "choice 2", "@)ss"; choice i (counted from 0) reads "choice i+1", which the backlog
        // checks rely on.
        std::vector<std::string> lines;
        if (wait)
            lines.push_back("\\Wait(0.2)");
        lines.push_back("@(ss");
        lines.push_back("\\SelStart");
        for (int i = 0; i < n; ++i)
            lines.push_back("choice " + std::to_string(i + 1));
        lines.push_back("@)ss");
        return lines;
    }

    // Launches the story over a shown window, so that the mouse finds it, and waits for the selection.
    void OpenSelection(int n, bool wait = false)
    {
        // The caller wraps this helper in ASSERT_NO_FATAL_FAILURE as well, because a fatal failure
        // here only returns from the helper.
        ASSERT_NO_FATAL_FAILURE(Begin(Choices(n, wait)));
        ShowWindow(m_hwnd, SW_SHOW);
    }
    // False before the choice block is reached and again once a choice has closed it.
    bool Selecting() const { return Draw().GetMode() == ESK_MODE_SELECTION; }

    // The centre of choice i's bar, in client pixels.
    POINT BarCentre(int n, int i) const { return ToClient(139 + 300, kBarYs[n - 1][i] + 11); }

    // The ADV section as the fixture writes it, less the keys named.
    void RewriteAdvWithout(const std::vector<std::string>& keys)
    {
        // A fresh table holding only the PATH line and the window lines from AddWindows, so keys
        // dropped by an earlier case do not carry over to the next.
        datakit::IdxTable adv;
        datakit::IdxSection& section = adv.Section("ADV");
        section.lines = {{"PATH", "grp\\"}};
        AddWindows(section);
        auto& lines = section.lines;
        // Removes every line whose key is listed; with an empty list the section is written
        // unchanged.
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [&](const auto& line) {
                                       return std::find(keys.begin(), keys.end(), line.key) != keys.end();
                                   }),
                    lines.end());
        // The next Launch reads this file, so the table has to be rewritten before Launch is
        // called.
        WriteText("adv.tbl", datakit::WriteIdxText(adv));
    }

    // back counts back from nWrite, with 1 being the line written last.
    std::string BacklogEntry(int back) const
    {
        const AdvScreenImage& image = Draw().GetBacklogImage();
        // The backlog is a ring of 100 lines, and adding 100 before the modulo keeps the index
        // from going negative: nWrite = 1, back = 2 gives (1 - 2 + 100) % 100 = 99.
        const int i = (image.nWrite - back + 100) % 100;
        return image.line[i].szText;
    }
};

TEST_F(AdvSelectTest, ChoosingTheSecondOfThreeSetsOnlyItsFlagAndWritesTheBacklog)
{
    ASSERT_NO_FATAL_FAILURE(OpenSelection(3));
    ASSERT_TRUE(Selecting());
    EXPECT_EQ(Probe()->running, 0);
    // Setting the other flags first proves that the choice clears them and sets only its own flag.
    for (int flag : {0, 2, 4})
        Probe()->script.SetFlag(flag, TRUE);
    // Recorded so the test can count exactly how many backlog lines the choice adds.
    const int32_t write = Draw().GetBacklogImage().nWrite;

    const POINT bar = BarCentre(3, 1);
    ASSERT_NO_FATAL_FAILURE(MoveMouse(bar.x, bar.y));
    // The set shows itself in the first frame and follows the mouse from the next.
    ASSERT_EQ(Tick(), 0);
    ASSERT_EQ(Tick(), 0);
    CButtonSet* set = Draw().GetSelectSet();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(Draw().GetCurrentSet(), set);
    EXPECT_EQ(set->GetFocus(), 1);
    Render();
    // Bar 1 (top 192) draws in the focused colour and bar 0 (top 164) in the plain one; x 139 +
    // 355 lies clear of the text.
    EXPECT_TRUE(Near(At(139 + 355, 192 + 11), kSelBar2)) << "the focused bar: " << Hex(At(139 + 355, 203));
    EXPECT_TRUE(Near(At(139 + 355, 164 + 11), kSelBar1)) << Hex(At(139 + 355, 175));

    Draw().OnLButtonDown(0, bar);
    Draw().OnLButtonUp(0, bar);
    ASSERT_EQ(Tick(), 0);
    EXPECT_EQ(Draw().GetSelectSet(), nullptr);
    EXPECT_EQ(Draw().GetSelectWindow(), nullptr);
    // The choice texts are released with the set and the window.
    EXPECT_EQ(Draw().GetChoiceText(0), nullptr);
    // Control goes back to the talk page's own button set.
    EXPECT_EQ(Draw().GetCurrentSet(), Draw().GetTalkSet());
    for (int flag = 0; flag < 5; ++flag)
        EXPECT_EQ(Probe()->script.GetFlag(flag) != 0, flag == 1) << "flag " << flag;

    // Two lines are added: the chosen text in colour codes, then an empty line.
    EXPECT_EQ(Draw().GetBacklogImage().nWrite, write + 2);
    EXPECT_EQ(BacklogEntry(2), "\\c(4)choice 2\\c(0)");
    EXPECT_EQ(BacklogEntry(1), "");
    // Byte for byte, the screen's backlog matches the copy in the shared state, so the choice has
    // been written there as well.
    EXPECT_EQ(std::memcmp(&m_state->advImage, &Draw().GetBacklogImage(), sizeof(AdvScreenImage)), 0);
    EXPECT_GE(TickUntil([&] { return Probe()->ended; }, 0.5), 0) << "the story reads on";
    Render();
    EXPECT_FALSE(Near(At(139 + 355, 203), kSelBar2)) << "the bars are gone";
}

// The cursor resting on a bar when the choices appear is not a choice: only a move or a key lets the set
// follow the mouse, and a click meanwhile chooses nothing.
TEST_F(AdvSelectTest, TheMouseRestingOnABarChoosesNothingUntilItMovesOrAKeyGoesDown)
{
    // Two passes: one where a Shift key press ends the resting state and one where a one-pixel
    // move ends it.
    for (bool byKey : {false, true})
    {
        SCOPED_TRACE(byKey ? "key" : "move");
        // The 0.2 s wait lets the mouse be put on bar 0 before the choices appear.
        ASSERT_NO_FATAL_FAILURE(OpenSelection(2, true));
        const POINT bar = BarCentre(2, 0);
        ASSERT_NO_FATAL_FAILURE(MoveMouse(bar.x, bar.y));
        ASSERT_GE(TickUntil([&] { return Selecting(); }, 0.5), 0);
        // The screen has already seen the resting cursor, so it is not ignoring the mouse for lack
        // of a position.
        EXPECT_EQ(Draw().GetDrawState().nMouseX, bar.x);

        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(Tick(), 0);
        Draw().OnLButtonDown(0, bar);
        Draw().OnLButtonUp(0, bar);
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(Tick(), 0);
        ASSERT_TRUE(Selecting());
        // Sub-state 1 while the set ignores the resting mouse, 2 once it follows it; a focus of -1
        // means that no bar has the focus.
        EXPECT_EQ(Draw().GetSubState(), 1);
        EXPECT_EQ(Draw().GetSelectSet()->GetFocus(), -1);
        EXPECT_FALSE(Probe()->script.GetFlag(0));

        if (byKey)
            Draw().OnKeyDown(VK_SHIFT, 0);
        else
            ASSERT_NO_FATAL_FAILURE(MoveMouse(bar.x + 1, bar.y));
        // Two ticks: the set takes the move or key in one frame and follows the mouse in the next.
        ASSERT_EQ(Tick(), 0);
        ASSERT_EQ(Tick(), 0);
        EXPECT_EQ(Draw().GetSubState(), 2);
        EXPECT_EQ(Draw().GetSelectSet()->GetFocus(), 0);
        Draw().OnLButtonDown(0, bar);
        Draw().OnLButtonUp(0, bar);
        ASSERT_EQ(Tick(), 0);
        EXPECT_FALSE(Selecting());
        EXPECT_TRUE(Probe()->script.GetFlag(0));
    }
}

// A block without choices has nothing to wait for.
TEST_F(AdvSelectTest, AnEmptyChoiceBlockLetsTheStoryReadOn)
{
    // The scene change after the empty block sets background 1, which shows that the story went
    // past the block.
    ASSERT_NO_FATAL_FAILURE(Begin({"@(ss", "\\SelStart", "@)ss", "\\SceneChg(0,1,0,0,0,0,0)"}));
    EXPECT_GE(TickUntil([&] { return Probe()->ended; }, 0.5), 0);
    EXPECT_EQ(Draw().GetBackgroundNumber(), 1);
    EXPECT_EQ(Draw().GetSelectSet(), nullptr);
}

TEST_F(AdvSelectTest, KeysChooseWithoutTheMouse)
{
    ASSERT_NO_FATAL_FAILURE(OpenSelection(3));
    // Two Down presses leave bar 1 with the focus; the second press comes with no Tick in between,
    // so the focus moves in the key handler itself.
    Draw().OnKeyDown(VK_DOWN, 0);
    ASSERT_EQ(Tick(), 0);
    Draw().OnKeyUp(VK_DOWN, 0);
    Draw().OnKeyDown(VK_DOWN, 0);
    Draw().OnKeyUp(VK_DOWN, 0);
    EXPECT_EQ(Draw().GetSelectSet()->GetFocus(), 1);
    // Enter is acted on when the key goes up; no key-down event is sent.
    Draw().OnKeyUp(VK_RETURN, 0);
    ASSERT_EQ(Tick(), 0);
    EXPECT_FALSE(Selecting());
    EXPECT_TRUE(Probe()->script.GetFlag(1));
    EXPECT_EQ(BacklogEntry(2), "\\c(4)choice 2\\c(0)");
}

// Bars, focused bars and texts at their places for each count; the taller window from four choices on.
TEST_F(AdvSelectTest, BarsTextsAndWindowFollowTheChoiceCount)
{
    for (int n = 1; n <= 5; ++n)
    {
        SCOPED_TRACE(n);
        ASSERT_NO_FATAL_FAILURE(OpenSelection(n));
        ASSERT_TRUE(Selecting());
        const RECT window = Rect(Draw().GetSelectWindow());
        // Windows 1 and 2 differ in their top edge: 140 for up to three choices and 120 for four
        // or five.
        EXPECT_EQ(window.top, n < 4 ? 140 : 120) << "SEL_WIN" << (n < 4 ? 1 : 2);
        // Exactly the first n choice texts exist; the rest are null.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(Draw().GetChoiceText(i) != nullptr, i < n);
        // A text's rectangle is its ink: it starts a little right of and below where the text was placed.
        const RECT first = Rect(Draw().GetChoiceText(0));
        EXPECT_GE(first.left, 160);
        EXPECT_LE(first.left, 163);
        // The text's top edge lies between 1 above and 4 below its bar's top.
        EXPECT_GE(first.top, kBarYs[n - 1][0] - 1);
        EXPECT_LE(first.top, kBarYs[n - 1][0] + 4);
        for (int i = 0; i < n; ++i)
        {
            const RECT text = Rect(Draw().GetChoiceText(i));
            EXPECT_EQ(text.left, first.left);
            // The texts keep the bars' spacing; for n = 3 the second text is 28 below the first.
            EXPECT_EQ(text.top - first.top, kBarYs[n - 1][i] - kBarYs[n - 1][0]);
            // All the choice texts share this one priority.
            EXPECT_EQ(Draw().GetManager()->GetPriority(Draw().GetChoiceText(i)), 0xF000u);
        }
        Render();
        const DWORD windowColour = n < 4 ? kSelWin1 : kSelWin2;
        // (125, 145) lies inside both windows, so one point can check either colour.
        EXPECT_TRUE(Near(At(125, 145), windowColour)) << Hex(At(125, 145));
        for (int i = 0; i < n; ++i)
        {
            const LONG y = kBarYs[n - 1][i];
            // The right end of the bar, clear of its text; the focused bar is 3 pixels larger all round.
            EXPECT_TRUE(Near(At(139 + 356, y + 1), kSelBar1)) << i << ": " << Hex(At(495, y + 1));
            EXPECT_TRUE(Near(At(139 + 356, y + 20), kSelBar1)) << i;
            // Two pixels above and three below the bar fall outside it, bounding the bar to y + 1
            // through y + 20 at this x.
            EXPECT_FALSE(Near(At(139 + 356, y - 2), kSelBar1)) << i;
            EXPECT_FALSE(Near(At(139 + 356, y + 23), kSelBar1)) << i;
        }
        // The focused bars, hidden until a choice has the focus.
        CButtonSet* set = Draw().GetSelectSet();
        ASSERT_NE(set, nullptr);
        // n bars followed by the four window buttons; n = 2 gives 6.
        EXPECT_EQ(set->GetCount(), n + 4);
        for (int i = 0; i < n; ++i)
        {
            RECT focused{};
            ASSERT_TRUE(set->GetButtonRect(i, &focused));
            // Left edge 136 and top edge 3 above the bar's top: the bar at 139 grown by 3 pixels
            // on each side.
            EXPECT_EQ(focused.left, 136);
            EXPECT_EQ(focused.top, kBarYs[n - 1][i] - 3);
        }
    }
}

// The four window buttons follow the choices with the talk set's pictures and flags.
TEST_F(AdvSelectTest, TheWindowButtonsFollowTheChoices)
{
    // Auto mode is set in the shared state before the story begins, so the selection set opens
    // with the auto button already on.
    m_state->nAutoMode = 1;
    ASSERT_NO_FATAL_FAILURE(OpenSelection(2));
    CButtonSet* set = Draw().GetSelectSet();
    ASSERT_NE(set, nullptr);
    // With two choices, buttons 0 and 1 are the bars, and buttons 2 to 5 match talk set buttons 0
    // to 3: the mark hidden, auto on, hide and the other clear.
    EXPECT_EQ(set->GetCount(), 6);
    EXPECT_EQ(set->GetFlags(2), DWORD{BUTTONSET_HIDDEN});
    EXPECT_EQ(set->GetFlags(3), DWORD{BUTTONSET_ON_UNFOCUSED}) << "auto mode on";
    EXPECT_EQ(set->GetFlags(4), 0u);
    EXPECT_EQ(set->GetFlags(5), 0u);
    RECT rc{};
    ASSERT_TRUE(set->GetButtonRect(4, &rc));
    const POINT backlog = WindowButtonAt(6);
    // Button 4 sits at entry 6, the focused picture of talk button 2, which is its entry plus 4.
    EXPECT_EQ(rc.left, backlog.x);
    EXPECT_EQ(rc.top, backlog.y);
}

// Auto mode and the hidden window are switched from the selection, which stays open.
TEST_F(AdvSelectTest, TheWindowButtonsOfTheSelectionSwitchAutoModeAndHideTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(OpenSelection(2));
    // Moves to the button's centre, gives two frames for the set to show itself and follow the
    // mouse, then clicks and runs one frame.
    auto click = [&](int entry) {
        const POINT at = WindowButtonAt(entry);
        const POINT pt = ToClient(at.x + 12, at.y + 12);
        ASSERT_NO_FATAL_FAILURE(MoveMouse(pt.x, pt.y));
        ASSERT_EQ(Tick(), 0);
        ASSERT_EQ(Tick(), 0);
        Draw().OnLButtonDown(0, pt);
        Draw().OnLButtonUp(0, pt);
        ASSERT_EQ(Tick(), 0);
    };
    ASSERT_NO_FATAL_FAILURE(click(1));
    EXPECT_TRUE(Draw().IsAutoMode());
    // The decision is also written back to the shared state.
    EXPECT_EQ(m_state->nAutoMode, 1);
    EXPECT_EQ(Draw().GetSelectSet()->GetFlags(3), DWORD{BUTTONSET_ON_UNFOCUSED});
    ASSERT_EQ(Tick(), 0);
    // One more frame leaves auto mode on, so a single click toggles it only once.
    EXPECT_TRUE(Draw().IsAutoMode()) << "decided once";
    EXPECT_TRUE(Selecting());

    ASSERT_NO_FATAL_FAILURE(click(3));
    EXPECT_FALSE(Draw().IsWindowShown());
    EXPECT_TRUE(Selecting());
    Render();
    // Bar 0's pixel is gone once the window is hidden.
    EXPECT_FALSE(Near(At(139 + 356, 175 + 1), kSelBar1)) << "the bars go with the window";
    // Neither button click counted as a choice.
    EXPECT_FALSE(Probe()->script.GetFlag(0));
    EXPECT_FALSE(Probe()->script.GetFlag(1));
}

TEST_F(AdvSelectTest, MissingSelectionPicturesEndTheGameWithTheirCodes)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> missingKeys;
        const char* missingFile;
        int choices;
        LONG code;
    };
    // Each case drops an ADV key or removes a picture file, with enough choices to need it;
    // SEL_WIN2 is used only from four choices on.
    const Case cases[] = {
        {"no SEL_BAR1", {"SEL_BAR1"}, nullptr, 2, static_cast<LONG>(0x40FE0410)},
        {"no SEL_BAR2", {"SEL_BAR2"}, nullptr, 2, static_cast<LONG>(0x40FE0420)},
        {"no SEL_WIN2", {"SEL_WIN2"}, nullptr, 4, static_cast<LONG>(0x40FE0430)},
        {"SEL_WIN1 picture missing", {}, "grp/selwin1.t32", 3, static_cast<LONG>(0x40FE0430)},
        {"SEL_BAR2 picture missing", {}, "grp/selbar2.t32", 1, static_cast<LONG>(0x40FE0420)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // When m_bFolder is false, an empty Launch runs first, so the folder exists before adv.tbl
        // is rewritten and a file is removed from it.
        if (!m_bFolder)
        {
            ASSERT_NO_FATAL_FAILURE(Launch({}));
        }
        RewriteAdvWithout(c.missingKeys);
        if (c.missingFile)
            std::filesystem::remove(m_dir.Path() / c.missingFile);
        ASSERT_NO_FATAL_FAILURE(Launch(Choices(c.choices)));
        // m_lFirst holds Launch's own result; up to five more frames are ticked until some frame
        // returns non-zero.
        LONG result = m_lFirst;
        for (int i = 0; i < 5 && result == 0; ++i)
            result = Tick();
        EXPECT_EQ(result, c.code);
        // Probe() is checked for null before the screen's leftovers are read.
        if (Probe())
        {
            EXPECT_EQ(Draw().GetSelectSet(), nullptr);
            EXPECT_EQ(Draw().GetChoiceText(0), nullptr) << "what was made is closed again";
        }
    }
}

// Fades in, waits for the click, fades out, and the story reads on; with the screen effects off it closes at
// once after the click.
TEST_F(AdvSelectTest, ItemWindowFadesInWaitsForTheClickAndFadesOut)
{
    struct Case
    {
        const char* name;
        int32_t effects;
        double leastOut, mostOut;
    };
    // In seconds from the click until the item window is gone: 0.55 to 0.7 with effects on, at
    // most 0.06 with them off.
    for (const Case& c : {Case{"effects on", 1, 0.55, 0.7}, Case{"effects off", 0, 0.0, 0.06}})
    {
        SCOPED_TRACE(c.name);
        m_state->settings[SETTING_SCREEN_EFFECTS] = c.effects;
        ASSERT_NO_FATAL_FAILURE(Begin({"\\SceneChg(0,1,0,0,0,0,0)", "\\ItemWin(1)"}));
        // Reaching item mode stops the story, so nothing runs while the window is up.
        ASSERT_GE(TickUntil([&] { return Draw().GetMode() == ESK_MODE_ITEM; }, 0.5), 0);
        EXPECT_EQ(Probe()->running, 0);
        if (c.effects)
        {
            EXPECT_EQ(Draw().GetSubState(), 1) << "fading in";
            // Six frames into the fade-in, the pixel is neither the item nor the background, so
            // the fade is midway.
            for (int i = 0; i < 6; ++i)
                ASSERT_EQ(Tick(), 0);
            Render();
            const DWORD half = At(300, 220);
            EXPECT_FALSE(Near(half, kItem)) << "half faded in: " << Hex(half);
            EXPECT_FALSE(Near(half, kBg1)) << Hex(half);
        }
        // Sub-state 2 is the item fully shown and waiting.
        ASSERT_GE(TickUntil([&] { return Draw().GetSubState() == 2; }, 0.7), 0);
        Render();
        EXPECT_TRUE(Near(At(300, 220), kItem)) << Hex(At(300, 220));
        EXPECT_TRUE(Near(At(230, 150), kItemWin)) << Hex(At(230, 150));
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(Tick(), 0);
        EXPECT_EQ(Draw().GetSubState(), 2) << "waits for the click";

        const POINT pt = ToClient(300, 220);
        Draw().OnLButtonDown(0, pt);
        Draw().OnLButtonUp(0, pt);
        // TickUntil returns the seconds taken; it is compared against the case's bounds.
        const double took = TickUntil([&] { return Draw().GetItemWindow() == nullptr; }, 1.0);
        EXPECT_GE(took, c.leastOut);
        EXPECT_LE(took, c.mostOut);
        EXPECT_EQ(Draw().GetItemPicture(), nullptr);
        EXPECT_GE(TickUntil([&] { return Probe()->ended; }, 0.3), 0) << "the story reads on";
        Render();
        // Only the background is left under the item's place.
        EXPECT_TRUE(Near(At(300, 220), kBg1)) << Hex(At(300, 220));
    }
}

TEST_F(AdvSelectTest, AMissingItemPictureEndsTheGameWithItsNumber)
{
    // The story opens item 7, and the expected code below is the one the test demands for it.
    ASSERT_NO_FATAL_FAILURE(Launch({"\\ItemWin(7)"}));
    LONG result = m_lFirst;
    for (int i = 0; i < 5 && result == 0; ++i)
        result = Tick();
    EXPECT_EQ(result, static_cast<LONG>(0x40FE0907));
}

TEST_F(AdvSelectTest, ThreeChoicesOverABackground)
{
    ASSERT_NO_FATAL_FAILURE(
        Begin({"\\SceneChg(0,1,0,0,0,0,0)", "@(ss", "\\SelStart", "North", "East", "West", "@)ss"}));
    ASSERT_GE(TickUntil([&] { return Selecting(); }, 0.5), 0);
    // One more frame before rendering, since the set shows itself in its first frame.
    ASSERT_EQ(Tick(), 0);
    Render();
    // A snapshot is saved as well as compared with the golden image.
    Snapshot("ADV_SELECT_SNAPSHOTS", "adv_choice");
    EXPECT_TRUE(MatchesGolden("adv_choice"));
}

} // namespace
