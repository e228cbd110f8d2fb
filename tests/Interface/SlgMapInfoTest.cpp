// The map-info panel: where its icons go and how they turn, and the panel in the running sample battle
// (mission lines, icons, pause, closing, its picture).
#include "SlgInfoPanelTestSupport.h"

#include <cmath>
#include <cstring>

namespace {

using infotest::IsRow;
using P = CSlgMapInfo;

TEST(SlgMapInfoPlaces, IconsGoToTheirPlaceOnTheMapSquare)
{
    const struct
    {
        float x, z;
        LONG left, top;
    } cases[] = {
        {0.0f, 0.0f, 186, 236},      {20000.0f, 0.0f, 336, 236},  {-20000.0f, 0.0f, 36, 236},
        {0.0f, 15000.0f, 186, 86},   {0.0f, -15000.0f, 186, 386}, {10.0f, -10.0f, 186, 236},
        {1e30f, -1e30f, 4282, 4332},
    };
    for (const auto& c : cases)
    {
        const POINT at = P::IconPlace(c.x, c.z, 40000, 30000);
        EXPECT_EQ(at.x, c.left) << c.x;
        EXPECT_EQ(at.y, c.top) << c.z;
    }
    // An area of no size does not divide by zero.
    const POINT at = P::IconPlace(5.0f, 5.0f, 0, 1);
    EXPECT_GT(at.x, 186);
}

TEST(SlgMapInfoPlaces, IconsTurnWithTheHeadingAndStayUprightForPlusZAndStraightUp)
{
    const float pi = 3.14159265f;
    const struct
    {
        XMath::Vector3 forward;
        float angle;
    } cases[] = {
        {XMath::Vector3(0.0f, 0.0f, 1.0f), 0.0f},     {XMath::Vector3(1.0f, 0.0f, 0.0f), pi / 2},
        {XMath::Vector3(-1.0f, 0.0f, 0.0f), -pi / 2}, {XMath::Vector3(0.0f, 0.0f, -1.0f), pi},
        {XMath::Vector3(0.0f, 1.0f, 0.0f), 0.0f},     {XMath::Vector3(0.0f, -1.0f, 0.0f), 0.0f},
        {XMath::Vector3(0.0f, 0.6f, 0.8f), 0.0f},     {XMath::Vector3(0.0f, 0.0f, 0.0f), 0.0f},
    };
    for (const auto& c : cases)
    {
        const float a = P::IconAngle(c.forward);
        EXPECT_TRUE(std::isfinite(a));
        EXPECT_NEAR(a, c.angle, 1e-5f) << c.forward.x << " " << c.forward.y << " " << c.forward.z;
    }
}

TEST(SlgMapInfoPlaces, IconPicturesFollowTheGroupAndGroupEightNeedsItsBehaviourBit)
{
    EXPECT_EQ(P::IconRow(0x40, 0x1000, 0), P::ROW_ICON_PLAYER);
    EXPECT_EQ(P::IconRow(0x48, 0x10FF, 0), P::ROW_ICON_PLAYER);
    EXPECT_EQ(P::IconRow(0x48, 0x1100, 0), P::ROW_ICON_GROUP7);
    EXPECT_EQ(P::IconRow(0x50, 0x2001, 0), P::ROW_ICON_GROUP5);
    EXPECT_EQ(P::IconRow(0x60, 0x3001, 0), P::ROW_ICON_GROUP6);
    EXPECT_EQ(P::IconRow(0x70, 0x3501, 0), P::ROW_ICON_GROUP7);
    EXPECT_EQ(P::IconRow(0x80, 0x8001, 0x100), P::ROW_ICON_GROUP8);
    EXPECT_EQ(P::IconRow(0x80, 0x8001, 0xFF), 0);
    EXPECT_EQ(P::IconRow(0x88, 0x2001, 0x100), P::ROW_ICON_GROUP8);
    EXPECT_EQ(P::IconRow(0x04, 0, 0x100), 0);
}

class SlgMapInfoSampleTest : public infotest::SampleBattle
{
protected:
    // The icon whose picture's top-left is at (x, y); null when none is.
    HGOBJ IconAt(LONG x, LONG y)
    {
        CSlgMapInfo& panel = *MapInfo();
        for (int i = 0; i < panel.m_nIcons; i++)
        {
            RECT rc{};
            GMan().GetRect(panel.m_hIcons[i], &rc);
            if (rc.left == x && rc.top == y)
                return panel.m_hIcons[i];
        }
        return nullptr;
    }
    static void Face(CSlgUnit& unit, float x, float z)
    {
        // Right = up x forward, so that the frame stays right-handed.
        unit.m_orientation._31 = x;
        unit.m_orientation._32 = 0.0f;
        unit.m_orientation._33 = z;
        unit.m_orientation._11 = z;
        unit.m_orientation._12 = 0.0f;
        unit.m_orientation._13 = -x;
    }
};

TEST_F(SlgMapInfoSampleTest, MapShowsMissionLinesAndLiveUnitsAndPausesTheBattle)
{
    CSlgWorld& w = World();
    // One unit at the centre facing +z, one at a quarter of the width facing +x, one destroyed.
    CSlgUnit* centre = UnitById(0x1001);
    CSlgUnit* east = UnitById(0x1002);
    CSlgUnit* lost = UnitById(0x1003);
    ASSERT_TRUE(centre && east && lost);
    centre->m_position = XMath::Vector3(0.0f, 0.0f, 0.0f);
    Face(*centre, 0.0f, 1.0f);
    east->m_position = XMath::Vector3(static_cast<float>(w.Stage().m_nAreaWidth / 4), 0.0f, 0.0f);
    Face(*east, 1.0f, 0.0f);
    lost->Gauges().nDurability = 0;

    int live = 0;
    for (CSlgEntity* o = w.Lookup(w.FirstEntityOfGroup(4)); o && o->GetType() < 0x90; o = o->GetNext())
        if (const CSlgUnit* u = dynamic_cast<const CSlgUnit*>(o); u && slginfo::IsLiveUnit(*u))
            live++;

    Key('O');
    CSlgMapInfo& panel = *MapInfo();
    ASSERT_TRUE(panel.IsOpen());
    EXPECT_EQ(w.Input().Holder(), panel.GetHandle());
    EXPECT_EQ(w.Input().CaptureFlags(), CSlgMapInfo::kCaptureFlags);
    EXPECT_TRUE(IsRow(panel.m_hFrame, "map", 2));
    for (HGOBJ shape : {panel.m_hShapes[P::SHAPE_BACKGROUND], panel.m_hShapes[P::SHAPE_FLOOR]})
        EXPECT_TRUE(shape && GMan().IsShow(shape));

    // The nine mission lines, at their places (a text's rectangle is its ink, within a pixel or two).
    for (int k = 0; k < P::kTexts; k++)
    {
        ASSERT_NE(panel.m_hTexts[k], nullptr) << k;
        if (std::strcmp(w.m_szMissionTexts[k], " ") == 0)
            continue;
        RECT rc{};
        GMan().GetRect(panel.m_hTexts[k], &rc);
        EXPECT_NEAR(rc.left, 349, 3) << k;
        EXPECT_NEAR(rc.top, k < 6 ? 123 + 22 * k : 205 + 22 * k, 3) << k;
    }
    EXPECT_STRNE(w.m_szMissionTexts[0], "");

    // One icon per live unit; the destroyed one has none.
    EXPECT_EQ(panel.m_nIcons, live);
    const HGOBJ middle = IconAt(186, 236);
    ASSERT_NE(middle, nullptr);
    EXPECT_TRUE(IsRow(middle, "map", P::ROW_ICON_PLAYER));
    const LONG eastX = 186 + static_cast<LONG>(150.0f * static_cast<float>(w.Stage().m_nAreaWidth / 4) /
                                               static_cast<float>(w.Stage().m_nAreaWidth >> 1));
    EXPECT_NE(IconAt(eastX, 236), nullptr);
    const POINT lostAt =
        P::IconPlace(lost->m_position.x, lost->m_position.z, w.Stage().m_nAreaWidth, w.Stage().m_nAreaDepth);
    EXPECT_EQ(IconAt(lostAt.x, lostAt.y), nullptr);
    // The flagship is the unit to protect and keeps its colours; every other unit is grey.
    CSlgUnit* flagship = UnitById(0x1000);
    ASSERT_NE(flagship, nullptr);
    const POINT flagAt = P::IconPlace(flagship->m_position.x, flagship->m_position.z, w.Stage().m_nAreaWidth,
                                      w.Stage().m_nAreaDepth);
    ASSERT_NE(IconAt(flagAt.x, flagAt.y), nullptr);
    EXPECT_NE(GMan().GetDiffuseColor(IconAt(flagAt.x, flagAt.y)), P::kGrey);
    EXPECT_EQ(GMan().GetDiffuseColor(middle), P::kGrey);

    // The battle stands still while the map is up.
    const float remaining = w.Clock().RemainingTime();
    Frames(40);
    EXPECT_EQ(w.Clock().RemainingTime(), remaining);
    EXPECT_FLOAT_EQ(panel.GetPresence(), 1.0f);

    Render();
    EXPECT_TRUE(
        d3dtest::MatchesGolden("../../Interface/golden/map_info", m_frame, m_frameWidth, m_frameHeight, 2));
}

TEST_F(SlgMapInfoSampleTest, EscapeTheCloseButtonAndTheArrowsWithEnterCloseTheMap)
{
    CSlgWorld& w = World();
    Key('O');
    CSlgMapInfo& panel = *MapInfo();
    ASSERT_TRUE(panel.IsOpen());
    // Commands wait while the map is open; a second opening is not stacked on it.
    const int icons = panel.m_nIcons;
    Key('O');
    EXPECT_EQ(panel.m_nIcons, icons);

    m_screen.GetTaskRequest() = TaskRequest{};
    Key(VK_ESCAPE);
    EXPECT_NE(m_screen.GetTaskRequest().id, TASK_ID_MENU);
    Frames(40);
    EXPECT_FALSE(panel.IsOpen());
    EXPECT_EQ(panel.m_hFrame, nullptr);
    EXPECT_EQ(panel.m_nIcons, 0);
    // The shapes stay for the next opening.
    EXPECT_NE(panel.m_hShapes[P::SHAPE_BACKGROUND], nullptr);
    EXPECT_NE(w.Input().Holder(), panel.GetHandle());

    // Open again: the close button takes a click.
    Key('O');
    ASSERT_TRUE(panel.IsOpen());
    Frames(2);
    LeftClick(Centre(panel.m_close.hNormal));
    Frames(40);
    EXPECT_FALSE(panel.IsOpen());

    // And once more: an arrow glides the pointer onto the close button, Enter presses it.
    Hover(POINT{20, 20});
    Key('O');
    ASSERT_TRUE(panel.IsOpen());
    Key(VK_LEFT);
    Frames(30);
    Hover(Pointer());
    EXPECT_TRUE(panel.m_close.bHover);
    Key(VK_RETURN);
    Frames(40);
    EXPECT_FALSE(panel.IsOpen());

    // A cut-in that blocks commands refuses the map.
    w.Clock().BlockInput(1);
    EXPECT_EQ(panel.OpenMap(), 0);
    EXPECT_FALSE(panel.IsOpen());
}

} // namespace
