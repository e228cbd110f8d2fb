// The message window beside a headless world on a 2D manager, with the sample game's window pictures and
// pilot faces: which requests become the pending message, when it is shown, the lines' order and colours,
// the display slots, faces and markers, and the bounds on what a request carries.
#include "battle/interface/SlgMessageWindow.h"
#include "battle/world/ui/SlgUiPaths.h"

#include "SlgPanelTestSupport.h"
#include "UnitTestSupport.h"
#include "d3d_support.h"

#include "Orn2DGrp/CGMan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace unittest;

const char* const kVoices[3] = {"voice\\a.wav", "voice\\b.wav", "voice\\c.wav"};

class SlgMessageWindowTest : public paneltest::WithManager<SlgUnitTest>
{
protected:
    void SetUp() override
    {
        WithManager::SetUp();
        if (HasFatalFailure())
            return;
        std::strcpy(m_world.m_szDataPrefix, GAME_DIR);
        UseSampleUiPaths();
        ASSERT_EQ(0, m_world.CreateImageCache());
        m_world.Services().SoundSettings().bVoiceOff = 1;
        m_world.Clock().SetSmoothElapsed(0.05f);
        SlgObjectDesc desc;
        m_window = CSlgObject::Create<CSlgMessageWindow>(&m_world, SLGTYPE_HUDTEXT, desc);
        ASSERT_NE(m_window, nullptr);
        m_world.m_hud.hMessage = desc.hWritten;
    }

    static std::string Face(const char* name)
    {
        return std::string(GAME_DIR) + "grp32\\slg\\message\\" + name;
    }

    int Ask(const char* text1, uint32_t priority, int voiceSlot = 0, const SlgHandle& unit = SLG_NULL_HANDLE,
            const char* text2 = "", const std::string& face = Face("mw1c.t32"), int voice = 0)
    {
        return m_window->Request(text1, text2, face.c_str(), priority, 0xFF80C0FF, kVoices, voice, 3,
                                 voiceSlot, unit, 0, 0);
    }
    // Updates of 50 ms of frame time: the third shows what is pending.
    void Step(int n = 3)
    {
        for (int i = 0; i < n; i++)
            m_window->Update(0.05f);
    }
    DWORD Colour(int age) const { return m_window->m_dwLineColour[(m_window->m_nNewest + age) % 4]; }
    float Value(int age) const { return m_window->m_fLine[(m_window->m_nNewest + age) % 4]; }
    RECT Rect(int age)
    {
        RECT rc{};
        m_man->GetRect(m_window->m_hText[(m_window->m_nNewest + age) % 4], &rc);
        return rc;
    }

    CSlgMessageWindow* m_window = nullptr;
};

TEST_F(SlgMessageWindowTest, BuildsItsPicturesHidden)
{
    ASSERT_NE(m_window->m_hBack, nullptr);
    ASSERT_NE(m_window->m_hFrame, nullptr);
    EXPECT_NE(m_window->m_markerFile[0].GetPtr(), nullptr);
    EXPECT_NE(m_window->m_markerFile[1].GetPtr(), nullptr);
    const DWORD back = m_man->GetPriority(m_window->m_hBack);
    for (HGOBJ text : m_window->m_hText)
    {
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(m_man->GetPriority(text), back + CSlgMessageWindow::kTextAbove);
        EXPECT_FALSE(m_man->IsShow(text));
    }
    EXPECT_FALSE(m_man->IsShow(m_window->m_hBack));
}

// Within one frame the first of two equal requests stays pending; a higher one replaces it; a refused request
// leaves the pending state alone, and with nothing pending a request that loses still sets no flag.
TEST_F(SlgMessageWindowTest, OnlyAHigherPriorityWordReplacesThePendingMessage)
{
    EXPECT_EQ(0, Ask("nothing", 0));
    EXPECT_EQ(0, m_window->m_bPending);
    Step();
    EXPECT_EQ(0, m_window->m_bShown);
    EXPECT_EQ(0, m_window->m_nSlot);

    EXPECT_EQ(1, Ask("first", 10, 0));
    EXPECT_EQ(0, Ask("second", 10, 1));
    EXPECT_STREQ(m_window->m_pending.szText1, "first");
    EXPECT_EQ(0, Ask("lower", 9, 1));
    EXPECT_EQ(1, Ask("higher", 11, 1));
    EXPECT_STREQ(m_window->m_pending.szText1, "higher");
    // The flags count in the comparison: a marker beats the same priority without one.
    EXPECT_EQ(1, Ask("marked", 11 | CSlgMessageWindow::kMarkerA, 2));
    Step();
    EXPECT_EQ(0, m_window->m_bPending);
    EXPECT_EQ(1, m_window->m_bShown);
    EXPECT_EQ(1, m_window->m_nSlot);
    EXPECT_EQ(11, m_window->m_slots[1].nPriority);
    EXPECT_EQ(1, m_window->m_bMarkerA);
}

TEST_F(SlgMessageWindowTest, TheSelectedUnitsLineWinsATie)
{
    CSlgUnit* a = MakeUnit(1, 0x1001, 0x10, 0x40);
    CSlgUnit* b = MakeUnit(2, 0x1002, 0x10, 0x40);
    ASSERT_TRUE(a && b);
    m_world.m_hSelection = b->GetHandle();
    EXPECT_EQ(1, Ask("other", 20, 0, a->GetHandle()));
    EXPECT_EQ(1, Ask("selected", 20, 1, b->GetHandle()));
    EXPECT_EQ(22u, m_window->m_pending.dwPriority);
    EXPECT_EQ(0, Ask("other again", 21, 0, a->GetHandle()));
    // The bump stays within the priority bits.
    m_window->m_bPending = 0;
    m_window->m_pending.dwPriority = 0;
    EXPECT_EQ(1, Ask("top", 0x4000FFFF, 1, b->GetHandle()));
    EXPECT_EQ(0x4000FFFFu, m_window->m_pending.dwPriority);
}

TEST_F(SlgMessageWindowTest, VoiceIndexAndSlotMustNameAVoice)
{
    struct Case
    {
        int voice;
        int slot;
        int taken;
    } const cases[] = {{-1, 0, 0}, {-100, 0, 0}, {3, 0, 0}, {0, -1, 0}, {0, 0, 1}, {2, 5, 1}};
    for (const Case& c : cases)
    {
        m_window->m_bPending = 0;
        m_window->m_pending = CSlgMessageWindow::Message();
        EXPECT_EQ(c.taken, Ask("v", 10, c.slot, SLG_NULL_HANDLE, "", Face("mw1c.t32"), c.voice))
            << c.voice << " " << c.slot;
        EXPECT_EQ(c.taken, m_window->m_bPending) << c.voice;
    }
    // The voice's whole path is kept with the message.
    EXPECT_EQ(std::string(m_window->m_pending.szVoice), std::string(GAME_DIR) + "snd\\voice\\c.wav");
}

// The current slot holds off what is not above it while its timer runs: 3 s with voices off.
TEST_F(SlgMessageWindowTest, ABusySlotRefusesUntilItsTimeIsUp)
{
    ASSERT_EQ(1, Ask("first", 30));
    Step();
    ASSERT_EQ(1, m_window->m_bShown);
    // The update that showed it has already counted its frame.
    EXPECT_NEAR(m_window->m_slots[1].fTimer, CSlgMessageWindow::kSilentSeconds - 0.05f, 1e-4f);
    EXPECT_EQ(0, Ask("equal", 30, 1));
    EXPECT_EQ(0, m_window->m_bPending);
    EXPECT_EQ(1, Ask("above", 31, 1));
    m_window->m_bPending = 0;
    m_window->m_pending = CSlgMessageWindow::Message();
    m_world.Clock().SetSmoothElapsed(1.0f);
    m_window->Update(0.0f);
    m_window->Update(0.0f);
    EXPECT_EQ(0, Ask("still busy", 5, 1));
    m_window->Update(0.0f);
    EXPECT_EQ(0, m_window->m_slots[1].nPriority);
    EXPECT_EQ(1, Ask("now", 5, 1));
}

// A speaker whose voice still plays is not cut off by its own lines of no higher priority.
TEST_F(SlgMessageWindowTest, ASpeakerStillTalkingOnlyYieldsToHigherPriority)
{
    ASSERT_EQ(1, Ask("talking", 20, 4));
    Step();
    m_window->m_slots[m_window->m_nSlot].hSound = 77; // its voice plays
    m_window->m_slots[m_window->m_nSlot].fTimer = 0.0f;
    EXPECT_EQ(0, Ask("again", 20, 4));
    EXPECT_EQ(0, Ask("less", 3, 4));
    EXPECT_EQ(1, Ask("another speaker", 3, 5));
    EXPECT_EQ(1, Ask("more", 21, 4));
}

TEST_F(SlgMessageWindowTest, CutInsAndTheEndingRefuseAndACutInHidesEverything)
{
    m_world.Clock().BlockInput(1);
    EXPECT_EQ(0, Ask("blocked", 50));
    m_world.Clock().BlockInput(0);
    m_world.m_bEndingStarted = 1;
    EXPECT_EQ(0, Ask("ending", 50));
    m_world.m_bEndingStarted = 0;
    ASSERT_EQ(1, Ask("shown", 50 | CSlgMessageWindow::kMarkerA));
    Step();
    ASSERT_EQ(1, m_window->m_bShown);
    ASSERT_NE(m_window->m_hMarker[0], nullptr);
    // A cut-in that starts after the request drops it at display time.
    ASSERT_EQ(1, Ask("late", 60, 1));
    m_world.Clock().BlockInput(1);
    Step();
    EXPECT_EQ(0, m_window->m_bPending);
    EXPECT_EQ(1, m_window->m_nSlot);
    EXPECT_EQ(0, m_window->m_bShown);
    EXPECT_EQ(nullptr, m_window->m_hMarker[0]);
    EXPECT_FALSE(m_man->IsShow(m_window->m_hBack));
    for (int i = 0; i < 4; i++)
    {
        EXPECT_FALSE(m_man->IsShow(m_window->m_hText[i]));
        EXPECT_EQ(0.0f, m_window->m_fLine[i]);
    }
}

// Text 2 goes in below text 1: a two-line message, then a one-line one dims both older lines. Every line
// says the same, so that the texts' boxes stand where their pens were put.
TEST_F(SlgMessageWindowTest, NewLinesGoOnTopAndOlderOnesAreDimmed)
{
    const DWORD colour = 0xFF80C0FF;
    ASSERT_EQ(1, Ask("Ag", 10, 0, SLG_NULL_HANDLE, "Ag"));
    Step();
    EXPECT_EQ(1, m_window->m_bTwoLines);
    EXPECT_EQ(Colour(0), colour);
    EXPECT_EQ(Colour(1), colour);
    const RECT first = Rect(0);
    EXPECT_EQ(Rect(1).top - first.top, 15);
    EXPECT_GT(Value(0), 4.8f);
    EXPECT_GT(Value(1), 4.8f);

    m_world.Clock().SetSmoothElapsed(3.0f);
    m_window->Update(0.0f); // frees the slot
    m_world.Clock().SetSmoothElapsed(0.05f);
    ASSERT_EQ(1, Ask("Ag", 10, 1));
    Step();
    EXPECT_EQ(0, m_window->m_bTwoLines);
    EXPECT_EQ(Colour(0), colour);
    EXPECT_EQ(Colour(1), CSlgMessageWindow::Dim(colour));
    EXPECT_EQ(Colour(2), CSlgMessageWindow::Dim(colour));
    EXPECT_EQ(Rect(0).top, first.top);
    EXPECT_EQ(Rect(2).top - first.top, 30);

    // A text-2-only message lays the lines out from x 100, 16 apart and 3 higher.
    m_world.Clock().SetSmoothElapsed(3.0f);
    m_window->Update(0.0f);
    m_world.Clock().SetSmoothElapsed(0.05f);
    ASSERT_EQ(1, Ask("", 10, 2, SLG_NULL_HANDLE, "Ag"));
    Step();
    EXPECT_EQ(first.left - Rect(0).left, 10);
    EXPECT_EQ(first.top - Rect(0).top, 3);
    EXPECT_EQ(Rect(1).top - Rect(0).top, 16);
    EXPECT_EQ(Rect(3).top - Rect(0).top, 48);

    EXPECT_EQ(CSlgMessageWindow::Dim(0x00804004), 0xFF603003u);
    EXPECT_EQ(CSlgMessageWindow::Dim(0x80FFFFFF), 0xFFC0C0C0u);
}

// The window shows for 5 s after its last line; the texts go at once, the pictures fade.
TEST_F(SlgMessageWindowTest, TheWindowHidesFiveSecondsAfterTheLastLine)
{
    ASSERT_EQ(1, Ask("hello", 10));
    Step();
    ASSERT_EQ(1, m_window->m_bShown);
    EXPECT_TRUE(m_man->IsShow(m_window->m_hBack));
    EXPECT_TRUE(m_man->IsShow(m_window->m_hText[0]));
    m_window->Update(4.8f);
    EXPECT_EQ(1, m_window->m_bShown);
    m_window->Update(0.2f);
    EXPECT_EQ(0, m_window->m_bShown);
    EXPECT_FALSE(m_man->IsShow(m_window->m_hText[0]));
    EXPECT_NE(m_man->GetState(m_window->m_hBack, GOBJ_STATE_EFFECT), 0u);
}

// Faces are loaded once; a face that cannot be had gives no face and no markers; marker B fades with the
// newest line.
TEST_F(SlgMessageWindowTest, FacesAreCachedAndMarkersFollowThem)
{
    ASSERT_EQ(1, Ask("a", 10 | CSlgMessageWindow::kMarkerB | CSlgMessageWindow::kMarkerA, 0));
    Step();
    ASSERT_NE(m_window->m_hFace, nullptr);
    EXPECT_TRUE(m_man->IsShow(m_window->m_hFace));
    EXPECT_EQ(0, m_window->m_bMarkerA); // B takes precedence
    EXPECT_EQ(1, m_window->m_bMarkerB);
    EXPECT_EQ(nullptr, m_window->m_hMarker[0]);
    ASSERT_NE(m_window->m_hMarker[1], nullptr);
    m_window->Update(3.0f); // newest line at about 1.9 s: alpha 0.76 of full
    const DWORD alpha = m_man->GetDiffuseColor(m_window->m_hFace) >> 24;
    EXPECT_GT(alpha, 180u);
    EXPECT_LT(alpha, 200u);
    EXPECT_EQ(m_man->GetDiffuseColor(m_window->m_hMarker[1]), m_man->GetDiffuseColor(m_window->m_hFace));

    m_world.Clock().SetSmoothElapsed(3.0f);
    m_window->Update(0.0f);
    m_world.Clock().SetSmoothElapsed(0.05f);
    ASSERT_EQ(1, Ask("b", 10 | CSlgMessageWindow::kMarkerA, 1));
    Step();
    EXPECT_EQ(1, m_window->m_nFaces);
    ASSERT_NE(m_window->m_hMarker[0], nullptr);
    EXPECT_EQ(nullptr, m_window->m_hMarker[1]);

    m_world.Clock().SetSmoothElapsed(3.0f);
    m_window->Update(0.0f);
    m_world.Clock().SetSmoothElapsed(0.05f);
    ASSERT_EQ(1, Ask("c", 10 | CSlgMessageWindow::kMarkerA, 2, SLG_NULL_HANDLE, "", Face("none.t32")));
    Step();
    EXPECT_EQ(2, m_window->m_nFaces);
    EXPECT_EQ(nullptr, m_window->m_hFace);
    EXPECT_EQ(nullptr, m_window->m_hMarker[0]);
    EXPECT_EQ(1, m_window->m_bShown);
}

// Texts longer than their field are cut whole characters at a time; a face path or joined voice path that
// does not fit is dropped, not cut into another name.
TEST_F(SlgMessageWindowTest, OversizedTextsAndPathsAreBounded)
{
    std::string wide;
    for (int i = 0; i < 30; i++)
        wide += "\x82\xa0"; // 60 bytes of double-byte characters
    std::string odd = "x" + wide;
    ASSERT_EQ(1,
              Ask(odd.c_str(), 10, 0, SLG_NULL_HANDLE, std::string(80, 'b').c_str(), std::string(300, 'f')));
    const CSlgMessageWindow::Message& m = m_window->m_pending;
    EXPECT_EQ(std::strlen(m.szText1), 49u);
    EXPECT_EQ(std::strlen(m.szText2), 49u);
    EXPECT_EQ(std::string(m.szText1), odd.substr(0, 49));
    EXPECT_STREQ(m.szFace, "");
    m_window->m_bPending = 0;
    m_window->m_pending = CSlgMessageWindow::Message();
    ASSERT_EQ(1, Ask(wide.c_str(), 10));
    EXPECT_EQ(std::strlen(m.szText1), 48u); // the 49th byte would split a character

    const char* longVoice[1] = {nullptr};
    const std::string name(250, 'v');
    longVoice[0] = name.c_str();
    m_window->m_bPending = 0;
    m_window->m_pending = CSlgMessageWindow::Message();
    ASSERT_EQ(1, m_window->Request("t", "", "", 10, 0xFFFFFFFF, longVoice, 0, 1, 0, SLG_NULL_HANDLE, 0, 0));
    EXPECT_STREQ(m.szVoice, "");
    Step();
    EXPECT_EQ(1, m_window->m_bShown);
    EXPECT_EQ(nullptr, m_window->m_hFace);
}

// A shown line is marked in the speaker's message set: a once-only line is used up.
TEST_F(SlgMessageWindowTest, AShownLineIsMarkedInTheSpeakersSet)
{
    CSlgUnit* unit = MakeUnit(1, 0x1001, 0x10, 0x40);
    ASSERT_NE(unit, nullptr);
    unit->Voice().pRows[3].nLines = 1;
    unit->Voice().pRows[3].lines[0].nState = 1;
    ASSERT_EQ(1, m_window->Request("once", "", Face("mw1c.t32").c_str(), 10, 0xFFFFFFFF, kVoices, 0, 3, 0,
                                   unit->GetHandle(), 3, 0));
    Step();
    EXPECT_EQ(2, unit->Voice().pRows[3].lines[0].nState);
    EXPECT_EQ(3, unit->Voice().nLastRow);
}

// With voices on, a slot lives while its voice plays: one that did not start is freed at the next update.
TEST_F(SlgMessageWindowTest, WithVoicesOnASilentSlotIsFreedAtOnce)
{
    m_world.Services().SoundSettings().bVoiceOff = 0;
    ASSERT_EQ(1, Ask("no voice device", 10));
    Step(3);
    EXPECT_EQ(1, m_window->m_bShown);
    m_window->Update(0.0f);
    EXPECT_EQ(0, m_window->m_slots[m_window->m_nSlot].nPriority);
    EXPECT_EQ(1, Ask("next", 10, 0));
}

} // namespace
