// The digit counter on a 2D manager with the sample game's digit images: which positions show which digit,
// which pictures an update keeps, the shared images across counters of two worlds, and the counter without a
// manager.
#include "battle/world/ui/DigitCounter.h"
#include "battle/world/SlgWorld.h"
#include "battle/world/ui/SlgUiPaths.h"

#include "d3d_support.h"

#include "Orn2DGrp/CGMan.h"

#include "SlgKeys.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#ifdef GAME_DIR

namespace {

class DigitCounterTest : public d3dtest::DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        m_device = MakeDevice(640, 480, false);
        ASSERT_NE(m_device, nullptr);
        HWND hwnd = m_windows.back();
        m_man = std::make_unique<CGMan>();
        ASSERT_EQ(m_man->Init(hwnd, m_device, 4096), 0u);
        for (CSlgWorld* w : {&m_world, &m_second})
        {
            w->Services().SetGMan(m_man.get());
            w->Services().SetUiPaths(
                new CSlgUiPaths(GAME_DIR, (std::string(GAME_DIR) + "dat/slg/slgui32.tbl").c_str()));
        }
        ASSERT_NE(m_world.Services().UiPaths()->Get(SLGUI_FONT, slgkey::uipath::font::kDigits)[0], '\0');
    }
    void TearDown() override
    {
        for (CSlgWorld* w : {&m_world, &m_second})
        {
            delete w->Services().UiPaths();
            w->Services().SetUiPaths(nullptr);
            w->Services().SetGMan(nullptr);
        }
        if (m_man)
            m_man->Release();
        m_man.reset();
        DeviceTest::TearDown();
    }

    // The counter as seen: a digit for each position whose picture shows, '-' for the others.
    std::string Seen(const CDigitCounter& c)
    {
        std::string s;
        for (int i = 0; i < c.GetDigitCount(); i++)
        {
            HGOBJ o = c.GetDigitObject(i);
            s += o && m_man->IsShow(o) ? char('0' + c.GetDigit(i)) : '-';
        }
        return s;
    }

    CSlgWorld m_world;
    CSlgWorld m_second;
    std::unique_ptr<CGMan> m_man;
};

TEST_F(DigitCounterTest, PositionsShowTheDigitsOfTheValue)
{
    struct Case
    {
        int digits;
        int leadingZeros;
        uint32_t value;
        const char* seen;
    };
    const Case cases[] = {
        {3, 0, 42, "-42"},
        {3, 1, 42, "042"},
        {3, 0, 12345, "945"}, // too wide: 9 in the first position
        {3, 0, 0, "--0"},
        {3, 1, 0, "000"},
        {6, 0, 120, "---120"},
        {6, 0, 100005, "100005"},
        {1, 0, 7, "7"},
        {0, 0, 7, "7"},                     // held to one position
        {12, 0, 4294967295u, "4294967295"}, // held to ten
        {10, 1, 4000000000u, "4000000000"},
    };
    for (const Case& c : cases)
    {
        CDigitCounter counter(&m_world, c.value, c.digits, c.leadingZeros);
        EXPECT_EQ(Seen(counter), std::string(c.digits > 0 ? c.digits > 10 ? 10 : c.digits : 1, '-'))
            << "hidden until shown: " << c.value;
        counter.Show(1);
        EXPECT_EQ(Seen(counter), c.seen) << c.value << " in " << c.digits;
        // An update on a shown counter shows the same.
        counter.Update();
        EXPECT_EQ(Seen(counter), c.seen) << c.value << " in " << c.digits;
        counter.Show(0);
        EXPECT_EQ(Seen(counter), std::string(counter.GetDigitCount(), '-'));
    }
}

TEST_F(DigitCounterTest, UpdatesKeepUnchangedDigitsAndDropStaleOnes)
{
    CDigitCounter counter(&m_world, 42, 3, 0);
    counter.Show(1);
    // Handles of closed pictures come back, so a kept picture is told by a colour set on it alone.
    auto mark = [&](int i) { m_man->SetDiffuseColor(counter.GetDigitObject(i), 0x12345678); };
    auto marked = [&](int i) { return m_man->GetDiffuseColor(counter.GetDigitObject(i)) == 0x12345678u; };
    mark(1);
    mark(2);
    counter.Update(47);
    EXPECT_TRUE(marked(1));
    EXPECT_FALSE(marked(2));
    EXPECT_EQ(Seen(counter), "-47");
    // A zero digit is made afresh.
    counter.Update(40);
    mark(2);
    counter.Update(40);
    EXPECT_FALSE(marked(2));
    // A narrower value leaves nothing of the wider one, also after Show.
    counter.Update(7);
    EXPECT_EQ(Seen(counter), "--7");
    counter.Show(1);
    EXPECT_EQ(Seen(counter), "--7");
    counter.Update(0);
    counter.Show(1);
    EXPECT_EQ(Seen(counter), "--0");
    counter.Update(-5); // the face's signed value: below zero counts as 0
    EXPECT_EQ(counter.m_nValue, 0u);
}

TEST_F(DigitCounterTest, PlaceColourAndPriorityReachEveryDigitLaterMadeToo)
{
    CDigitCounter counter(&m_world, 5, 3, 1);
    counter.Move(100.7f, 50.2f);
    counter.SetColor(0xFFFF8080);
    counter.SetPriority(0x9000);
    counter.Show(1);
    counter.Update(987); // three new pictures
    for (int i = 0; i < 3; i++)
    {
        HGOBJ o = counter.GetDigitObject(i);
        ASSERT_NE(o, nullptr);
        RECT rc{};
        ASSERT_TRUE(m_man->GetRect(o, &rc));
        EXPECT_EQ(rc.left, 100 + CDigitCounter::kPitch * i);
        EXPECT_EQ(rc.top, 50);
        EXPECT_EQ(m_man->GetDiffuseColor(o), 0xFFFF8080u);
        EXPECT_EQ(m_man->GetPriority(o), 0x9000u);
    }
    // Through the world's face, as the cursor sets it.
    ISlgDigitCounter* face = &counter;
    face->MoveTo(10.0f, 20.0f);
    RECT rc{};
    ASSERT_TRUE(m_man->GetRect(counter.GetDigitObject(2), &rc));
    EXPECT_EQ(rc.left, 22);
}

TEST_F(DigitCounterTest, SharedImagesLiveWhileAnyCounterOfAnyWorldDoes)
{
    EXPECT_EQ(CDigitCounter::CountOn(&m_world), 0);
    ISlgDigitCounter* first = new CDigitCounter(&m_world, 1, 2, 0);
    auto* second = new CDigitCounter(&m_second, 2, 2, 0);
    EXPECT_EQ(CDigitCounter::CountOn(&m_world), 2);
    // Deleted through the world's face, as the world releases its cursor counters.
    delete first;
    EXPECT_EQ(CDigitCounter::CountOn(&m_world), 1);
    second->Update(34);
    EXPECT_NE(second->GetDigitObject(0), nullptr);
    EXPECT_NE(second->GetDigitObject(1), nullptr);
    delete second;
    EXPECT_EQ(CDigitCounter::CountOn(&m_second), 0);
    // A new first counter opens them again.
    CDigitCounter again(&m_world, 5, 1, 0);
    EXPECT_NE(again.GetDigitObject(0), nullptr);
}

TEST_F(DigitCounterTest, WithoutAManagerTheDigitsAreStillWorkedOut)
{
    CSlgWorld headless;
    CDigitCounter counter(&headless, 12345, 3, 0);
    EXPECT_EQ(counter.GetDigit(0), 9);
    EXPECT_EQ(counter.GetDigit(1), 4);
    EXPECT_EQ(counter.GetDigit(2), 5);
    counter.Show(1);
    counter.Move(1.0f, 2.0f);
    counter.SetColor(0xFF000000);
    EXPECT_EQ(counter.GetDigitObject(0), nullptr);
    EXPECT_EQ(CDigitCounter::CountOn(&headless), 0);
}

} // namespace

#endif
