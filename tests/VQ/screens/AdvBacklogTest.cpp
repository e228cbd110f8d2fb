// The adventure screen's backlog: the 100 entries the pages leave, its window, its scrolling by buttons,
// keys and key repeat on the virtual clock, and its two fonts.
#include "AdvFixture.h"

#include "Orn2DGrp/CGTextObj.h"
#include "frame/ButtonSet.h"

#include <cstring>
#include <initializer_list>

namespace {

// The page-wait command "\▽".
constexpr char kPageWait[] = "\\\x81\xA4";
constexpr int kOlderButton = 1;
constexpr int kNewerButton = 2;

class AdvBacklogTest : public AdvScreenFixture
{
protected:
    void SetUp() override
    {
        m_bWindows = true;
        AdvScreenFixture::SetUp();
        // Pages show at once and wait for the click.
        m_state->settings[SETTING_TEXT_WAIT] = 0;
    }

    // Entries 0 up to the write index (all 100 when wrapped) hold "Entry nn"; entries in large are marked
    // large. The screen copies this at Start.
    void FillBacklog(int32_t write, bool wrapped, std::initializer_list<int> large = {})
    {
        AdvScreenImage& image = m_state->advImage;
        std::memset(&image, 0, sizeof image);
        image.nWrite = write;
        image.bWrapped = wrapped ? 1 : 0;
        for (int i = 0; i < (wrapped ? 100 : write); ++i)
            std::snprintf(image.line[i].szText, sizeof image.line[i].szText, "\\c(0)Entry %02d", i);
        for (int i : large)
            image.abLargeFont[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
    }

    // A talk page of the lines, waiting for its click.
    void WaitAtPage(std::vector<std::string> lines = {"Hello"})
    {
        lines.back() += kPageWait;
        ASSERT_NO_FATAL_FAILURE(Begin(lines));
        ASSERT_GE(
            TickUntil([&] { return Draw().GetMode() == ESK_MODE_TALK && Draw().GetSubState() == 3; }, 1.0),
            0);
    }

    // A key pressed and released at once, then a frame.
    void Press(int virtualKey)
    {
        Draw().OnKeyDown(virtualKey, 0);
        Draw().OnKeyUp(virtualKey, 0);
        Tick();
    }

    void OpenBacklog()
    {
        Press(VK_PRIOR);
        ASSERT_EQ(Draw().GetMode(), ESK_MODE_BACKLOG);
    }

    static std::string TextOf(HGOBJ h)
    {
        const auto* text = dynamic_cast<CGTextObj*>(CGTexObj::FromHandle(h));
        std::string s;
        if (!text)
            return "<none>";
        for (int i = 0; i < text->GetCharCount(); ++i)
        {
            const WORD code = text->GetCharCode(i);
            if (code > 0xFF)
                s += static_cast<char>(code >> 8);
            s += static_cast<char>(code & 0xFF);
        }
        return s;
    }
    std::string Line(int i) const { return TextOf(Draw().GetBacklogLine(i)); }
    int32_t View() const { return Draw().GetBacklogImage().nView; }
    DWORD ButtonFlags(int button) const { return Draw().GetBacklogSet()->GetFlags(button); }
    bool Disabled(int button) const { return (ButtonFlags(button) & BUTTONSET_DISABLED) != 0; }
};

// Each page leaves the speaker's name, its lines and an empty entry; the hundredth entry wraps the index.
TEST_F(AdvBacklogTest, PagesFillTheEntriesAndTheHundredthWrapsTheWriteIndex)
{
    FillBacklog(97, false);
    ASSERT_NO_FATAL_FAILURE(WaitAtPage({"\\Speaker(1)", "Hello"}));
    Draw().OnLButtonUp(0, POINT{10, 10});
    ASSERT_GE(TickUntil([&] { return Draw().GetMode() != ESK_MODE_TALK; }, 0.5), 0);

    const AdvScreenImage& image = Draw().GetBacklogImage();
    EXPECT_STREQ(image.line[97].szText, "\\c(0)Rook");
    EXPECT_STREQ(image.line[98].szText, "\\c(0)Hello");
    EXPECT_STREQ(image.line[99].szText, "");
    EXPECT_EQ(image.nWrite, 0);
    EXPECT_EQ(image.bWrapped, 1);
    EXPECT_EQ(image.abLargeFont[12], 0);
    EXPECT_EQ(std::memcmp(&m_state->advImage, &image, sizeof image), 0) << "the game state keeps the backlog";
}

// Wrapped: the backlog opens 18 entries before the write index and scrolls back to the entry after it.
TEST_F(AdvBacklogTest, WrappedBacklogOpensBeforeTheWriteIndexAndStopsAtTheOldestEntry)
{
    FillBacklog(0, true);
    ASSERT_NO_FATAL_FAILURE(WaitAtPage());
    ASSERT_NO_FATAL_FAILURE(OpenBacklog());
    EXPECT_EQ(View(), 82);
    EXPECT_EQ(Line(0), "Entry 82");
    EXPECT_EQ(Line(16), "Entry 98");
    EXPECT_FALSE(Disabled(kOlderButton));
    EXPECT_TRUE(Disabled(kNewerButton));

    int moves = 0;
    for (; moves < 120 && !Disabled(kOlderButton); ++moves)
        Press(VK_PRIOR);
    EXPECT_EQ(moves, 81);
    EXPECT_EQ(View(), 1) << "the entry at the write index is the next to go";
    EXPECT_EQ(Line(0), "Entry 01");
    EXPECT_EQ(Line(16), "Entry 17");
    Press(VK_PRIOR);
    EXPECT_EQ(View(), 1);
    EXPECT_EQ(Draw().GetMode(), ESK_MODE_BACKLOG);
    EXPECT_FALSE(Disabled(kNewerButton));
}

TEST_F(AdvBacklogTest, UnwrappedBacklogOpensAtTheLastPageOrAtTheFirstEntry)
{
    struct Case
    {
        int32_t write;
        int32_t view;
        bool olderDisabled;
        const char* last; // backlog line 16; an emptied text object holds a space
    };
    for (const Case& c :
         {Case{40, 22, false, "Entry 38"}, Case{17, 0, false, "Entry 16"}, Case{10, 0, true, " "}})
    {
        SCOPED_TRACE(c.write);
        FillBacklog(c.write, false);
        ASSERT_NO_FATAL_FAILURE(WaitAtPage());
        ASSERT_NO_FATAL_FAILURE(OpenBacklog());
        EXPECT_EQ(View(), c.view);
        EXPECT_EQ(Line(0), c.view == 0 ? "Entry 00" : "Entry 22");
        EXPECT_EQ(Line(16), c.last);
        EXPECT_EQ(Disabled(kOlderButton), c.olderDisabled);
        EXPECT_TRUE(Disabled(kNewerButton));
        Press(VK_ESCAPE);
        EXPECT_EQ(Draw().GetMode(), ESK_MODE_TALK);
    }
}

// An empty backlog does not open; the page stays.
TEST_F(AdvBacklogTest, EmptyBacklogDoesNotOpen)
{
    FillBacklog(0, false);
    ASSERT_NO_FATAL_FAILURE(WaitAtPage());
    Press(VK_PRIOR);
    EXPECT_EQ(Draw().GetMode(), ESK_MODE_TALK);
    EXPECT_EQ(Draw().GetCurrentSet(), Draw().GetTalkSet());
    EXPECT_FALSE(Draw().IsRepeatRunning());
}

// Newer past the last page closes the backlog and the page waits as before.
TEST_F(AdvBacklogTest, ScrollingNewerPastTheLastPageClosesTheBacklog)
{
    FillBacklog(40, false);
    ASSERT_NO_FATAL_FAILURE(WaitAtPage());
    ASSERT_NO_FATAL_FAILURE(OpenBacklog());
    Press(VK_PRIOR);
    Press(VK_PRIOR);
    EXPECT_EQ(View(), 20);
    EXPECT_FALSE(Disabled(kNewerButton));
    Press(VK_NEXT);
    EXPECT_EQ(View(), 21);
    EXPECT_FALSE(Disabled(kNewerButton));
    Press(VK_NEXT);
    EXPECT_EQ(View(), 22);
    EXPECT_TRUE(Disabled(kNewerButton));
    EXPECT_EQ(Line(16), "Entry 38");
    Press(VK_NEXT);
    EXPECT_EQ(Draw().GetMode(), ESK_MODE_TALK);
    EXPECT_EQ(Draw().GetSubState(), 3);
    EXPECT_EQ(Draw().GetCurrentSet(), Draw().GetTalkSet());
    EXPECT_FALSE(Draw().IsRepeatRunning());
    Render();
    EXPECT_TRUE(Near(At(20, 400), kTalkWin)) << Hex(At(20, 400));
}

// Held Page Up: the backlog opens at once, scrolls again after 800 ms and then every 20 ms until the key
// goes up.
TEST_F(AdvBacklogTest, HeldPageUpOpensTheBacklogAndRepeatsAfterTheDelay)
{
    FillBacklog(60, false);
    ASSERT_NO_FATAL_FAILURE(WaitAtPage());
    Draw().OnKeyDown(VK_PRIOR, 0);
    ASSERT_EQ(Draw().GetMode(), ESK_MODE_BACKLOG);
    EXPECT_EQ(View(), 42);
    EXPECT_TRUE(Draw().IsRepeatRunning());

    const double first = TickUntil([&] { return View() != 42; }, 1.2);
    EXPECT_GE(first, 0.78);
    EXPECT_LE(first, 0.86);
    EXPECT_EQ(View(), 41);
    for (int i = 0; i < 20; ++i)
        Tick(0.01f);
    EXPECT_GE(View(), 41 - 11);
    EXPECT_LE(View(), 41 - 6);
    EXPECT_TRUE(Draw().IsRepeatRunning());

    Draw().OnKeyUp(VK_PRIOR, 0);
    EXPECT_FALSE(Draw().IsRepeatRunning());
    const int32_t stopped = View();
    for (int i = 0; i < 20; ++i)
        Tick(0.05f);
    EXPECT_EQ(View(), stopped);
    EXPECT_EQ(Draw().GetMode(), ESK_MODE_BACKLOG);
}

// The repeat runs into the newest page: the backlog closes, and with it the repeat.
TEST_F(AdvBacklogTest, HeldPageDownClosesAtTheEndAndStopsRepeating)
{
    FillBacklog(60, false);
    ASSERT_NO_FATAL_FAILURE(WaitAtPage());
    ASSERT_NO_FATAL_FAILURE(OpenBacklog());
    for (int i = 0; i < 3; ++i)
        Press(VK_PRIOR);
    ASSERT_EQ(View(), 39);
    Draw().OnKeyDown(VK_NEXT, 0);
    EXPECT_EQ(View(), 40);
    ASSERT_GE(TickUntil([&] { return Draw().GetMode() != ESK_MODE_BACKLOG; }, 1.5), 0);
    EXPECT_EQ(Draw().GetMode(), ESK_MODE_TALK);
    EXPECT_FALSE(Draw().IsRepeatRunning());
    Draw().OnKeyUp(VK_NEXT, 0);
    EXPECT_EQ(Draw().GetMode(), ESK_MODE_TALK);
}

// Opened over the choices by the wheel, the backlog scrolls with it and gives the choices back as they were.
TEST_F(AdvBacklogTest, OpenedOverTheChoicesItGivesThemBack)
{
    FillBacklog(30, false);
    ASSERT_NO_FATAL_FAILURE(Begin({"@(ss", "\\SelStart", "choice 1", "choice 2", "@)ss"}));
    ASSERT_GE(TickUntil([&] { return Draw().GetMode() == ESK_MODE_SELECTION; }, 1.0), 0);
    // A key makes the choices take input.
    Draw().OnKeyDown(VK_SHIFT, 0);
    Tick();
    CButtonSet* select = Draw().GetSelectSet();
    ASSERT_NE(select, nullptr);
    ASSERT_EQ(Draw().GetCurrentSet(), select);
    ASSERT_EQ(select->GetState(), BUTTONSET_ACTIVE);
    const int subState = Draw().GetSubState();

    Draw().OnMouseWheel(0, 120, POINT{10, 10});
    ASSERT_EQ(Draw().GetMode(), ESK_MODE_BACKLOG);
    EXPECT_EQ(View(), 12);
    EXPECT_EQ(select->GetState(), BUTTONSET_LOADED);
    Draw().OnMouseWheel(0, 120, POINT{10, 10});
    EXPECT_EQ(View(), 11);
    Draw().OnMouseWheel(0, -120, POINT{10, 10});
    Tick();
    EXPECT_EQ(View(), 12);
    EXPECT_EQ(Line(0), "Entry 12");

    Press(VK_ESCAPE);
    EXPECT_EQ(Draw().GetMode(), ESK_MODE_SELECTION);
    EXPECT_EQ(Draw().GetSubState(), subState);
    EXPECT_EQ(Draw().GetCurrentSet(), select);
    EXPECT_EQ(select->GetState(), BUTTONSET_ACTIVE);
}

// Entries written in the large font come back in the 40-pixel font, the others in the 20-pixel one.
TEST_F(AdvBacklogTest, LargeFontEntriesAreDrawnInTheLargeFont)
{
    FillBacklog(20, false, {3});
    ASSERT_NO_FATAL_FAILURE(WaitAtPage());
    ASSERT_NO_FATAL_FAILURE(OpenBacklog());
    ASSERT_EQ(View(), 2);
    const RECT normal = Rect(Draw().GetBacklogLine(0));
    const RECT large = Rect(Draw().GetBacklogLine(1));
    EXPECT_EQ(Line(1), "Entry 03");
    const LONG normalHeight = normal.bottom - normal.top;
    const LONG largeHeight = large.bottom - large.top;
    EXPECT_GE(normalHeight, 16);
    EXPECT_LE(normalHeight, 24);
    EXPECT_GE(largeHeight, 2 * normalHeight - 6);
    EXPECT_GT(large.right - large.left, (normal.right - normal.left) * 3 / 2);
}

// A right click ends the backlog, and so does its close button, focused by Tab and decided by Enter.
TEST_F(AdvBacklogTest, CloseButtonAndRightClickEndTheBacklog)
{
    FillBacklog(30, false);
    ASSERT_NO_FATAL_FAILURE(WaitAtPage());
    ASSERT_NO_FATAL_FAILURE(OpenBacklog());
    Draw().OnRButtonUp(0, POINT{10, 10});
    EXPECT_EQ(Draw().GetMode(), ESK_MODE_TALK);

    ASSERT_NO_FATAL_FAILURE(OpenBacklog());
    CButtonSet* set = Draw().GetBacklogSet();
    ASSERT_EQ(set->GetState(), BUTTONSET_ACTIVE);
    // The keyboard focus starts at the close button.
    Draw().OnKeyUp(VK_TAB, 0);
    ASSERT_EQ(set->GetFocus(), 0);
    Draw().OnKeyUp(VK_RETURN, 0);
    Tick();
    EXPECT_EQ(Draw().GetMode(), ESK_MODE_TALK);
    EXPECT_EQ(Draw().GetCurrentSet(), Draw().GetTalkSet());
}

TEST_F(AdvBacklogTest, OpenBacklogLooksAsItShould)
{
    FillBacklog(24, false, {20});
    // "こんにちは" in the entry before the large one.
    std::snprintf(m_state->advImage.line[19].szText, 512, "\\c(0)%s",
                  "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD");
    // The backlog's buttons above its window, as the game's own pictures have them.
    ASSERT_NO_FATAL_FAILURE(WaitAtPage());
    for (int i = 20; i < kWindowButtons; ++i)
    {
        datakit::Picture p = datakit::SolidPicture(24, 24, WindowButtonColour(i));
        p.x = WindowButtonAt(i).x;
        p.y = WindowButtonAt(i).y;
        // Pictures of one place at one priority are drawn in the order of their addresses.
        p.priority = 0x100 + static_cast<uint32_t>(i);
        Write("grp/btn" + std::to_string(i) + ".t32", datakit::WriteImage(datakit::ImageKind::T32, p));
    }
    ASSERT_NO_FATAL_FAILURE(WaitAtPage());
    ASSERT_NO_FATAL_FAILURE(OpenBacklog());
    Tick();
    Render();
    EXPECT_TRUE(Near(At(20, 460), kBacklogWin)) << Hex(At(20, 460));
    EXPECT_TRUE(MatchesGolden("adv_backlog"));
}

} // namespace
