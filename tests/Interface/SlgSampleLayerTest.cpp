// The units' icons against the battle's panels: wherever a unit's icon comes to stand, the clock, the radar,
// the message window, the console, the unit list and the commanded unit's panel stay drawn over it.
#include "SlgPanelTestSupport.h"
#include "SlgSampleBattleTask.h"
#include "battle/interface/SlgMessageWindow.h"
#include "battle/interface/SlgRMenu.h"
#include "battle/units/SlgUnit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Places inside the panels of the sample battle (layout pixels), clear of their rounded edges.
struct PanelSpot
{
    const char* name;
    RECT rect;
};
const PanelSpot kSpots[] = {
    {"clock", {526, 11, 634, 31}},          {"radar", {524, 50, 634, 140}},
    {"message window", {104, 10, 430, 86}}, {"console", {226, 416, 414, 470}},
    {"unit list", {4, 290, 138, 314}},      {"status panel", {434, 408, 628, 464}},
};

class SlgSampleLayerTest : public SlgSamplePlay
{
protected:
    void SetUp() override
    {
        SlgSamplePlay::SetUp();
        if (HasFatalFailure())
            return;
        SkipOpening(30);
    }

    CGMan& G() { return *World().Services().GMan(); }

    // The message window shows a line of the flagship's crew.
    void ShowMessage()
    {
        CSlgWorld& w = World();
        auto* window = dynamic_cast<CSlgMessageWindow*>(w.Lookup(w.m_hud.hMessage));
        ASSERT_NE(window, nullptr);
        static const char* const kVoices[] = {"NULL"};
        ASSERT_EQ(1, window->Request("TEST", "", "", 0x7FFF, 0xFFFFFFFF, kVoices, 0, 1, 0,
                                     w.m_hPlayerUnits[0], -1, -1));
        for (int i = 0; i < 240 && !G().IsShow(window->m_hBack); i++)
            Frames(1);
        ASSERT_TRUE(G().IsShow(window->m_hBack));
        Frames(30); // faded in
    }

    // The icons that show now, the flagship's first: the pointer rested on it, so it draws on the units' top
    // layer.
    std::vector<HGOBJ> ShownIcons()
    {
        std::vector<HGOBJ> icons;
        CSlgWorld& w = World();
        if (const CSlgUnit* flagship = Unit(w.m_hPlayerUnits[0]))
            if (G().IsShow(flagship->Status().sprites.hIcon))
                icons.push_back(flagship->Status().sprites.hIcon);
        for (CSlgEntity* o = w.Lookup(w.FirstEntityOfGroup(4)); o && o != w.m_pTail && o != SLG_LIST_END;
             o = o->GetNext())
            if (auto* unit = dynamic_cast<CSlgUnit*>(o))
            {
                const HGOBJ h = unit->Status().sprites.hIcon;
                if (h && G().IsShow(h) && (icons.empty() || icons.front() != h))
                    icons.push_back(h);
            }
        return icons;
    }

    // Round after round, each shown icon is put in the middle of another panel, until every icon has stood
    // on every panel; each frame with them is compared with the frame without them. Under a panel an icon
    // only tints what the panel's see-through parts let pass.
    void ExpectPanelsOverIcons(const std::string& how)
    {
        const std::vector<HGOBJ> icons = ShownIcons();
        ASSERT_GE(icons.size(), 2u) << how;
        const size_t spots = std::size(kSpots);
        const size_t placed = std::min(icons.size(), spots);
        for (size_t round = 0; round < spots; round++)
        {
            for (size_t i = 0; i < placed; i++)
            {
                const RECT& r = kSpots[(i + round) % spots].rect;
                RECT icon{};
                G().GetRect(icons[i], &icon);
                G().Show(icons[i], TRUE);
                G().Move(icons[i], (r.left + r.right - (icon.right - icon.left)) / 2,
                         (r.top + r.bottom - (icon.bottom - icon.top)) / 2, 0);
            }
            Render();
            const std::vector<DWORD> with = m_frame;
            for (size_t i = 0; i < placed; i++)
                G().Show(icons[i], FALSE);
            Render();
            for (size_t i = 0; i < placed; i++)
            {
                const PanelSpot& spot = kSpots[(i + round) % spots];
                int covered = 0;
                for (LONG y = spot.rect.top; y < spot.rect.bottom; y++)
                    for (LONG x = spot.rect.left; x < spot.rect.right; x++)
                    {
                        const size_t at = static_cast<size_t>(y) * m_frameWidth + static_cast<size_t>(x);
                        for (int shift : {0, 8, 16})
                            if (std::abs(static_cast<int>((with[at] >> shift) & 0xFF) -
                                         static_cast<int>((m_frame[at] >> shift) & 0xFF)) > 96)
                            {
                                covered++;
                                break;
                            }
                    }
                EXPECT_EQ(0, covered) << how << ": icon " << i << " covers the " << spot.name;
            }
        }
    }
};

// The ring menu shows every unit's icon (a full status display while the player chooses).
TEST_F(SlgSampleLayerTest, PanelsStayOverTheIconsTheRingMenuShows)
{
    CSlgWorld& w = World();
    ShowMessage();
    CSlgUnit* flagship = Unit(w.m_hPlayerUnits[0]);
    ASSERT_NE(flagship, nullptr);
    RightClick(At(*flagship));
    ASSERT_TRUE(Menu()->IsPopupOpen());
    ExpectPanelsOverIcons("ring_menu");
}

// The console's status button steps the display to every unit's icon; the map view and back leaves it so.
TEST_F(SlgSampleLayerTest, PanelsStayOverTheIconsOfTheFullStatusDisplay)
{
    CSlgWorld& w = World();
    CSlgUnit* flagship = Unit(w.m_hPlayerUnits[0]);
    ASSERT_NE(flagship, nullptr);
    Hover(At(*flagship));
    ASSERT_EQ(1, w.m_nDisplayState);
    LeftClick(POINT{266, 431});
    ASSERT_EQ(2, w.m_nDisplayState);
    Key('0'); // the flagship is commanded again: its panel shows
    Key('C');
    Frames(30);
    Key('C');
    Frames(60);
    ShowMessage();
    ExpectPanelsOverIcons("status_all");
}

} // namespace
