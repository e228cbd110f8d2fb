// The layout of the battle HUD in the running sample battle. The pictures carry their own places: the panels
// they make must lie apart from one another on the screen, and the commanded unit's panel must frame the bars
// the game draws at fixed places. Drawn at 640 x 480 and at a larger back buffer, to which the layout scales.
#include "SlgPanelTestSupport.h"
#include "battle/interface/SlgConsole.h"
#include "battle/interface/SlgRadar.h"
#include "battle/units/SlgUnit.h"
#include "battle/world/ui/SlgUiPaths.h"
#include "d3d_support.h"

#include "Orn2DGrp/CGMan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Box
{
    std::string name;
    RECT rc;
};

bool Overlap(const RECT& a, const RECT& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool Inside(const RECT& inner, const RECT& outer)
{
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
           inner.bottom <= outer.bottom;
}

void Grow(RECT& box, const RECT& rc)
{
    if (box.right <= box.left)
    {
        box = rc;
        return;
    }
    box.left = std::min(box.left, rc.left);
    box.top = std::min(box.top, rc.top);
    box.right = std::max(box.right, rc.right);
    box.bottom = std::max(box.bottom, rc.bottom);
}

std::string Text(const RECT& rc)
{
    return "(" + std::to_string(rc.left) + "," + std::to_string(rc.top) + ")-(" + std::to_string(rc.right) +
           "," + std::to_string(rc.bottom) + ")";
}

class SlgHudLayoutTest : public SlgSamplePlay, public ::testing::WithParamInterface<std::pair<UINT, UINT>>
{
protected:
    SlgHudLayoutTest()
    {
        m_nDeviceWidth = GetParam().first;
        m_nDeviceHeight = GetParam().second;
    }
    // The game scales its 640 x 480 layout to the client size as the frame does.
    void SetUp() override
    {
        SlgSamplePlay::SetUp();
        D3DXMATRIX layout;
        D3DXMatrixScaling(&layout, static_cast<float>(m_nDeviceWidth) / 640.0f,
                          static_cast<float>(m_nDeviceHeight) / 480.0f, 1.0f);
        CGMan::SetTransform(layout);
    }
    void TearDown() override
    {
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        CGMan::SetTransform(identity);
        SlgSamplePlay::TearDown();
    }

    RECT Rect(HGOBJ h)
    {
        RECT rc{};
        EXPECT_TRUE(World().Services().GMan()->GetRect(h, &rc));
        return rc;
    }

    // The place a section's pictures take as their files give it.
    RECT FromFiles(SlgUiSection section, std::vector<std::pair<int, int>> runs)
    {
        CGMan& g = *World().Services().GMan();
        RECT box{};
        for (const auto& [first, last] : runs)
            for (int row = first; row <= last; row++)
            {
                const char* path = World().Services().UiPaths()->Get(section, row);
                HGOBJ h = path[0] ? g.OpenGObj(path, FALSE) : nullptr;
                EXPECT_NE(h, nullptr) << "row " << row << " " << path;
                if (!h)
                    continue;
                Grow(box, Rect(h));
                g.CloseGObj(h);
            }
        return box;
    }
};

// With a heroine commanded and the radar open, every panel lies apart; the collapsed console's toggle stands
// clear of the others too.
TEST_P(SlgHudLayoutTest, ThePanelsLieApartAndTheStatusPanelFramesItsBars)
{
    CSlgWorld& w = World();
    SkipOpening(30);
    auto* radar = dynamic_cast<CSlgRadar*>(w.Lookup(w.m_hud.hRadar));
    auto* console = dynamic_cast<CSlgConsole*>(w.Lookup(w.m_hud.hConsole));
    ASSERT_NE(radar, nullptr);
    ASSERT_NE(console, nullptr);
    Frames(60);
    if (!radar->IsOpen())
    {
        EXPECT_EQ(1, w.SignalRadar());
        Frames(40);
    }
    ASSERT_EQ(1, radar->IsOpen());

    CSlgUnit* heroine = Unit(w.m_hPlayerUnits[1]);
    ASSERT_NE(heroine, nullptr);
    Key('1');
    Key('1');
    Frames(90);
    w.SetMenuTarget(heroine->GetHandle());
    Frames(20);
    ASSERT_TRUE(w.m_hud.hRingTarget == heroine->GetHandle());

    CGMan& g = *w.Services().GMan();
    const SlgUnitSprites& s = heroine->Status().sprites;
    ASSERT_NE(s.hStatus[0], nullptr);
    ASSERT_TRUE(g.IsShow(s.hStatus[0]));
    ASSERT_TRUE(s.hPanelBars && g.IsShow(s.hPanelBars));
    const RECT frame = Rect(s.hStatus[0]);
    for (HGOBJ h : s.hStatus)
    {
        if (h)
        {
            EXPECT_TRUE(Inside(Rect(h), frame)) << Text(Rect(h)) << " outside the frame " << Text(frame);
        }
    }
    for (HGOBJ h : s.hPanel)
    {
        ASSERT_NE(h, nullptr);
        EXPECT_TRUE(Inside(Rect(h), frame)) << Text(Rect(h)) << " outside the frame " << Text(frame);
    }
    EXPECT_TRUE(g.IsShow(s.hPanel[5])) << "the pilot's face";
    // The bars: 48 pixels from x 568 on rows 419, 434 and 449, each within its plate.
    const LONG rows[3] = {419, 434, 449};
    for (int r = 0; r < 3; r++)
    {
        const RECT bar{568, rows[r], 616, rows[r] + 3};
        EXPECT_TRUE(Inside(bar, Rect(s.hPanel[r])))
            << "bar " << r << " off its plate " << Text(Rect(s.hPanel[r]));
        for (int other = 0; other < 5; other++)
        {
            if (other != r)
            {
                EXPECT_FALSE(Overlap(bar, Rect(s.hPanel[other]))) << "bar " << r << " under plate " << other;
            }
        }
    }

    RECT expanded{};
    for (int row = CSlgConsole::PIC_FRAME; row < CSlgConsole::PIC_COUNT; row++)
        if (HGOBJ h = console->GetPicture(row))
            Grow(expanded, Rect(h));
    RECT radarBox{};
    for (int row = CSlgRadar::PIC_BODY; row < CSlgRadar::PIC_COUNT; row++)
        if (HGOBJ h = radar->GetPicture(row))
            Grow(radarBox, Rect(h));

    const std::vector<Box> boxes = {
        {"message window", FromFiles(SLGUI_MESSAGE, {{5, 8}})},
        {"clock", FromFiles(SLGUI_TIMEFONT, {{5, 5}})},
        {"radar", radarBox},
        {"unit list", FromFiles(SLGUI_SHORTCUT, {{100, 159}, {5, 7}})},
        {"console", expanded},
        {"collapsed console", FromFiles(SLGUI_CONSOLE, {{3, 4}})},
        {"status panel", frame},
    };
    const RECT screen{0, 0, 640, 480};
    for (size_t i = 0; i < boxes.size(); i++)
    {
        EXPECT_TRUE(Inside(boxes[i].rc, screen)) << boxes[i].name << " " << Text(boxes[i].rc);
        for (size_t j = i + 1; j < boxes.size(); j++)
        {
            const bool sameConsole = boxes[i].name == "console" && boxes[j].name == "collapsed console";
            if (!sameConsole)
            {
                EXPECT_FALSE(Overlap(boxes[i].rc, boxes[j].rc))
                    << boxes[i].name << " " << Text(boxes[i].rc) << " over " << boxes[j].name << " "
                    << Text(boxes[j].rc);
            }
        }
    }
    // The collapsed toggle stays within the console's place, where the player looks for it.
    EXPECT_TRUE(Inside(boxes[5].rc, expanded)) << Text(boxes[5].rc);

    Render();
    EXPECT_TRUE(d3dtest::MatchesGolden("../../Interface/golden/sample_hud_" + std::to_string(m_nDeviceWidth),
                                       m_frame, m_frameWidth, m_frameHeight, 2));
}

INSTANTIATE_TEST_SUITE_P(Sizes, SlgHudLayoutTest,
                         ::testing::Values(std::make_pair(640u, 480u), std::make_pair(1024u, 768u)),
                         [](const auto& info) { return std::to_string(info.param.first); });

} // namespace
