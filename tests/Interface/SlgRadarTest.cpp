// The radar beside a bare world on a 2D manager with the sample game's radar pictures: its range and unit
// triangles, opening, the mode switch and its cross-fade, closing, a cut-in's freeze, and the order lines
// clipped to its range. Then the console and the radar in the running sample battle, drawn in both modes.
#include "battle/interface/SlgRadar.h"
#include "SlgPanelTestSupport.h"
#include "SlgSampleBattleTask.h"
#include "battle/interface/SlgConsole.h"
#include "battle/interface/SlgHud.h"
#include "battle/screen/SlgTask.h"
#include "battle/units/SlgUnitClasses.h"
#include "battle/world/BattlePool.h"
#include "battle/world/SlgCamera.h"
#include "battle/world/ui/DigitCounter.h"
#include "battle/world/ui/SlgUiPaths.h"

#include "SlgTestObject.h"
#include "d3d_support.h"

#include "Orn2DGrp/CGMan.h"
#include "frame/DetachedScreen.h"
#include "frame/state/GameState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

using R = CSlgRadar;

// The cases fit a range of 1.5 times the camera distance, held between 10000 and 40000. A distance
// of 5000 gives 7500, raised to 10000; 20000 gives 30000; and 40000 gives 60000, lowered to 40000.
TEST(SlgRadarShapes, RangeFollowsTheCameraDistanceWithinItsLimits)
{
    struct Case
    {
        float distance;
        float range;
    };
    for (const Case& c : {Case{0.0f, 10000.0f}, Case{5000.0f, 10000.0f}, Case{10000.0f, 15000.0f},
                          Case{20000.0f, 30000.0f}, Case{40000.0f, 40000.0f}})
        EXPECT_FLOAT_EQ(c.range, R::RangeFor(c.distance)) << c.distance;
}

// In every case the z size comes out at 1000 and the x size keeps the x:z proportion. 100 x 300
// gives 333.33 x 1000, 500 x 250 gives 2000 x 1000 and 2000 x 500 gives 4000 x 1000, while 0 x 0
// gives 1000 x 1000.
TEST(SlgRadarShapes, UnitTrianglesAreHeldBetweenOneAndFourThousand)
{
    struct Case
    {
        float x, z, bx, bz;
    };
    for (const Case& c : {Case{100, 300, 1000.0f / 3.0f, 1000}, Case{500, 250, 2000, 1000},
                          Case{2000, 500, 4000, 1000}, Case{0, 0, 1000, 1000}})
    {
        float bx = 0.0f;
        float bz = 0.0f;
        R::TriangleSize(c.x, c.z, bx, bz);
        EXPECT_NEAR(c.bx, bx, 0.01f) << c.x << " x " << c.z;
        EXPECT_NEAR(c.bz, bz, 0.01f) << c.x << " x " << c.z;
    }
    // Unfolding: first wider, then taller.
    float sx = 0.0f;
    float sy = 0.0f;
    // A quarter of the way through, the width is already half and the height is a sixteenth; at 1
    // both are full.
    R::Unfold(0.25f, sx, sy);
    EXPECT_FLOAT_EQ(0.5f, sx);
    EXPECT_FLOAT_EQ(0.0625f, sy);
    R::Unfold(1.0f, sx, sy);
    EXPECT_FLOAT_EQ(1.0f, sx);
    EXPECT_FLOAT_EQ(1.0f, sy);
}

// Each test starts with the radar created, closed and in map mode, under a camera whose distance
// gives a range of 10000.
class SlgRadarTest : public paneltest::WithManager<SlgWorldTest>
{
protected:
    void SetUp() override
    {
        WithManager::SetUp();
        // Stops after a fatal failure in the base set-up instead of building on it.
        if (HasFatalFailure())
            return;
        UseSampleUiPaths();
        m_world.Services().SoundSettings().bEffectsOff = 1;
        m_camera = new CSlgCamera(SlgCameraInit{&m_world, XMath::Vector3(0, 2000, -5000), {}});
        m_camera->m_fDistance = 5000.0f; // range 10000
        // The same camera serves as both the world's current camera and its battle camera.
        m_world.m_pCamera = m_world.m_pBattleCamera = m_camera;
        // The smoothed frame time matches the 0.05 s that Step passes to Update.
        m_world.Clock().SetSmoothElapsed(0.05f);
        SlgObjectDesc desc;
        // Created with SLGTYPE_CONSOLE. The handle written into desc is stored in the HUD slot,
        // and the world's radar signals reach the radar through it.
        m_radar = CSlgObject::Create<R>(&m_world, SLGTYPE_CONSOLE, desc);
        ASSERT_NE(m_radar, nullptr);
        m_world.m_hud.hRadar = desc.hWritten;
        m_world.Input().m_ptMouse = POINT{100, 100};
        // One update lets the closed radar show its open button before the first check.
        m_radar->Update(0.0f);
    }

    bool Shown(int row)
    {
        // GetPicture gives null for a picture the radar has not made, and that counts as not
        // shown.
        HGOBJ pic = m_radar->GetPicture(row);
        return pic && m_man->IsShow(pic) != 0;
    }
    POINT Centre(int row)
    {
        RECT rc{};
        // Positions are read from the manager in layout units.
        EXPECT_TRUE(m_man->GetRect(m_radar->GetPicture(row), &rc)) << "Radar " << row;
        return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    }
    void Step(int n = 1)
    {
        for (int i = 0; i < n; i++)
            m_radar->Update(0.05f);
    }
    // Updates until the radar is idle again; the routines it went through.
    std::vector<int> RunToIdle()
    {
        std::vector<int> routines;
        // Runs at most 40 steps of 0.05 s. A routine is recorded only when it differs from the
        // last one, and idle ends the run only after some other routine was seen. A run that
        // starts idle and stays idle therefore takes all 40 steps and returns only the idle
        // routine.
        for (int i = 0; i < 40; i++)
        {
            if (routines.empty() || routines.back() != m_radar->m_nRoutine)
                routines.push_back(m_radar->m_nRoutine);
            if (m_radar->m_nRoutine == R::ROUTINE_IDLE && routines.size() > 1)
                break;
            Step();
        }
        return routines;
    }
    void Click(int row)
    {
        const POINT at = Centre(row);
        // The pointer is moved and one step taken before the press, and another step is taken
        // between press and release, so each event meets an updated radar.
        m_world.Input().m_ptMouse = at;
        Step();
        m_radar->TakeLButtonDown(at);
        Step();
        EXPECT_EQ(1, m_radar->TakeLButtonUp(at)) << "a release over a radar button is the radar's";
        Step();
    }

    CSlgCamera* m_camera = nullptr;
    R* m_radar = nullptr;
};

TEST_F(SlgRadarTest, OpensSwitchesModesAndClosesThroughItsRoutines)
{
    EXPECT_TRUE(Shown(R::PIC_OPEN));
    // Passes only when the HUD slot holds the radar and the radar is closed, because a null slot
    // would give 1.
    EXPECT_EQ(0, m_world.m_hud.hRadar.IsNull() ? 1 : m_radar->IsOpen());
    // W while closed does nothing; F6 opens wherever the pointer is.
    m_world.SignalRadarMode();
    Step();
    EXPECT_EQ(1, m_radar->m_bMapMode);
    // SignalRadar returns 1 when it opens the radar, and the slide-in starts on the next step.
    EXPECT_EQ(1, m_world.SignalRadar());
    Step();
    EXPECT_EQ(1, m_radar->IsOpen());
    ASSERT_EQ(R::ROUTINE_SLIDE_IN, m_radar->m_nRoutine);
    ASSERT_NE(nullptr, m_radar->GetPicture(R::PIC_BODY));
    // A click on the open button while the body slides in does nothing.
    const POINT open = Centre(R::PIC_OPEN);
    m_world.Input().m_ptMouse = open;
    m_radar->TakeLButtonDown(open);
    m_radar->TakeLButtonUp(open);
    // The routines run slide-in, then the map view's fade-in, then idle, unchanged by the click
    // during the slide.
    EXPECT_EQ((std::vector<int>{R::ROUTINE_SLIDE_IN, R::ROUTINE_FADE_IN_MAP, R::ROUTINE_IDLE}), RunToIdle());
    EXPECT_EQ(1, m_radar->IsOpen());
    EXPECT_FLOAT_EQ(1.0f, m_radar->m_fMapVisibility);
    // The body ends at kBodyIn, which the manager places at 517, 43 in layout units.
    EXPECT_FLOAT_EQ(R::kBodyIn, m_radar->m_fBodyX);
    RECT body{};
    ASSERT_TRUE(m_man->GetRect(m_radar->GetPicture(R::PIC_BODY), &body));
    EXPECT_EQ(517, body.left);
    EXPECT_EQ(43, body.top);
    // Once the radar is open, the open button is gone and the close and mode buttons exist. The
    // range counter stays hidden in map mode.
    EXPECT_EQ(nullptr, m_radar->GetPicture(R::PIC_OPEN));
    EXPECT_NE(nullptr, m_radar->GetPicture(R::PIC_CLOSE));
    EXPECT_NE(nullptr, m_radar->GetPicture(R::PIC_MODE));
    EXPECT_FALSE(m_radar->GetCounter()->IsShown());

    // The mode button: both views cross-fade over 0.2 s, then the 3D view with its range counter.
    m_world.Input().m_ptMouse = POINT{100, 100};
    Step();
    Click(R::PIC_MODE);
    // The click starts the switch at once, with the map-mode flag already cleared.
    ASSERT_EQ(R::ROUTINE_MODE_SWITCH, m_radar->m_nRoutine);
    EXPECT_EQ(0, m_radar->m_bMapMode);
    // After 0.1 s of the fade, both views are partly visible and their visibilities sum to 1.
    Step(2);
    EXPECT_GT(m_radar->m_fMapVisibility, 0.0f);
    EXPECT_GT(m_radar->m_f3DVisibility, 0.0f);
    EXPECT_NEAR(1.0f, m_radar->m_fMapVisibility + m_radar->m_f3DVisibility, 1e-4f);
    RunToIdle();
    EXPECT_FLOAT_EQ(0.0f, m_radar->m_fMapVisibility);
    EXPECT_FLOAT_EQ(1.0f, m_radar->m_f3DVisibility);
    EXPECT_TRUE(m_radar->GetCounter()->IsShown());
    // One more step puts the range into the counter: 10000 for a camera distance of 5000.
    Step();
    EXPECT_EQ(10000u, m_radar->GetCounter()->m_nValue);

    // Closed by F6: the 3D view folds away, the body slides out, the open button returns.
    EXPECT_EQ(0, m_world.SignalRadar());
    Step();
    // Closing from the 3D view runs CLOSE_3D before the slide-out.
    EXPECT_EQ((std::vector<int>{R::ROUTINE_CLOSE_3D, R::ROUTINE_SLIDE_OUT, R::ROUTINE_IDLE}), RunToIdle());
    EXPECT_EQ(0, m_radar->IsOpen());
    EXPECT_FLOAT_EQ(0.0f, m_radar->m_f3DVisibility);
    EXPECT_FALSE(m_radar->GetCounter()->IsShown());
    EXPECT_EQ(nullptr, m_radar->GetPicture(R::PIC_BODY));
    EXPECT_EQ(nullptr, m_radar->GetPicture(R::PIC_CLOSE));
    // The open button shows again one step after the radar is idle.
    Step();
    EXPECT_TRUE(Shown(R::PIC_OPEN));
}

TEST_F(SlgRadarTest, ACutInPutsTheRadarAwayAndItCanBeOpenedAgain)
{
    m_radar->RequestOpenClose();
    Step();
    RunToIdle();
    ASSERT_EQ(1, m_radar->IsOpen());
    // Ten steps after a mode request, the clock is frozen.
    m_radar->RequestMode();
    Step(10);
    m_world.Clock().Freeze(1);
    Step();
    // One frozen step closes the radar at once: both views drop to zero visibility, the counter
    // hides, and every picture from PIC_BODY up to PIC_COUNT is hidden.
    EXPECT_EQ(0, m_radar->IsOpen());
    EXPECT_FLOAT_EQ(0.0f, m_radar->m_fMapVisibility);
    EXPECT_FLOAT_EQ(0.0f, m_radar->m_f3DVisibility);
    EXPECT_FALSE(m_radar->GetCounter()->IsShown());
    for (int row = R::PIC_BODY; row < R::PIC_COUNT; row++)
        EXPECT_FALSE(Shown(row)) << "Radar " << row;
    // Requests while time stands still are dropped.
    m_radar->RequestOpenClose();
    Step();
    EXPECT_EQ(0, m_radar->IsOpen());
    // After the clock is unfrozen, one step returns the radar to idle with its open button shown.
    m_world.Clock().Freeze(0);
    Step();
    EXPECT_EQ(R::ROUTINE_IDLE, m_radar->m_nRoutine);
    EXPECT_TRUE(Shown(R::PIC_OPEN));
    // A click on the picture row after PIC_OPEN opens the radar again and starts the slide-in.
    Click(R::PIC_OPEN + 1);
    EXPECT_EQ(1, m_radar->IsOpen());
    EXPECT_EQ(R::ROUTINE_SLIDE_IN, m_radar->m_nRoutine);
}

TEST_F(SlgRadarTest, OrderLinesAreClippedToTheRangeSphere)
{
    // The radar is opened and left idle in map mode, where AddBlip keeps nothing.
    m_radar->RequestOpenClose();
    Step();
    RunToIdle();
    m_radar->AddBlip(XMath::Vector3(0, 0, 0), XMath::Vector3(100, 0, 0), 0xFF00FF00);
    EXPECT_EQ(0, m_radar->GetBlipCount()) << "no lines while the 3D view is not shown";
    // After the switch to the 3D view has reached idle, lines are kept.
    m_radar->RequestMode();
    Step();
    RunToIdle();
    ASSERT_FLOAT_EQ(1.0f, m_radar->m_f3DVisibility);
    // Expected ends are given as offsets from the camera's look-at point and compared directly
    // with the stored ends.
    const XMath::Vector3 centre = m_camera->GetTarget();
    auto at = [&](float x, float z) { return XMath::Vector3(centre.x + x, centre.y, centre.z + z); };
    // Each case gives a line from unit to target, whether it is kept, and the ends that are kept.
    // With the target outside, the clipped point is stored first and the unit's end second, so 0
    // to 20000 becomes 10000 to 0. With the unit outside, the order stays, so -30000 to 5000
    // becomes -10000 to 5000.
    struct Case
    {
        const char* name;
        XMath::Vector3 from, to;
        bool kept;
        XMath::Vector3 a, b;
    };
    // The range is 10000 about the look-at point.
    const Case cases[] = {
        {"inside", at(-1000, 0), at(2000, 500), true, {-1000, 0, 0}, {2000, 0, 500}},
        {"target outside", at(0, 0), at(20000, 0), true, {10000, 0, 0}, {0, 0, 0}},
        {"unit outside", at(-30000, 0), at(5000, 0), true, {-10000, 0, 0}, {5000, 0, 0}},
        {"through the sphere", at(-20000, 0), at(20000, 0), true, {-10000, 0, 0}, {10000, 0, 0}},
        {"segment beyond the sphere", at(15000, 0), at(30000, 0), false, {}, {}},
        {"line misses the sphere", at(-20000, 15000), at(20000, 15000), false, {}, {}},
        {"a point outside", at(20000, 0), at(20000, 0), false, {}, {}},
    };
    // Each kept line becomes the next blip in the list, and a dropped one leaves the count
    // unchanged.
    for (const Case& c : cases)
    {
        const int before = m_radar->GetBlipCount();
        m_radar->AddBlip(c.from, c.to, 0x80FF0000);
        ASSERT_EQ(before + (c.kept ? 1 : 0), m_radar->GetBlipCount()) << c.name;
        if (!c.kept)
            continue;
        const R::Blip& blip = m_radar->GetBlip(before);
        // The three components are compared in turn to within half a unit, and the colour must be
        // stored unchanged.
        for (int k = 0; k < 3; k++)
        {
            EXPECT_NEAR((&c.a.x)[k], (&blip.from.x)[k], 0.5f) << c.name;
            EXPECT_NEAR((&c.b.x)[k], (&blip.to.x)[k], 0.5f) << c.name;
        }
        EXPECT_EQ(0x80FF0000u, blip.colour);
    }
    // Filling to kMaxBlips and adding one more shows that the list stops at kMaxBlips and the
    // extra line is dropped.
    while (m_radar->GetBlipCount() < R::kMaxBlips)
        m_radar->AddBlip(at(0, 0), at(10, 10), 0xFFFFFFFF);
    m_radar->AddBlip(at(0, 0), at(10, 10), 0xFFFFFFFF);
    EXPECT_EQ(R::kMaxBlips, m_radar->GetBlipCount());
    // Drawing empties the list, with or without a device to draw on.
    m_radar->Render();
    EXPECT_EQ(0, m_radar->GetBlipCount());
}

// --- The console and the radar in the sample battle ---

class SlgRadarSampleTest : public SlgSamplePlay
{
protected:
    void SetUp() override
    {
        SlgSamplePlay::SetUp();
        if (HasFatalFailure())
            return;
        // The battle runs 30 frames first. Then any opening scene is ended, and up to 600 single
        // frames wait for the cut-in flag to clear.
        Frames(30);
        // The opening scene, if any, is skipped.
        if (ISlgCutIn* cutIn = World().LookupFace<ISlgCutIn>(World().m_hud.hCutIn))
            cutIn->End();
        for (int i = 0; i < 600 && World().m_bCutIn; i++)
            Frames(1);
        // The tests need the battle past its cut-in.
        ASSERT_EQ(0, World().m_bCutIn);
        Frames(10);
    }

    // The panel of the slot, made here when the battle's HUD has none.
    template <class T>
    T* Panel(SlgHandle& slot)
    {
        // An object in the slot that is a T is used as it is. Otherwise a new one is created and
        // its handle written into the slot, so later lookups find it.
        if (T* panel = dynamic_cast<T*>(World().Lookup(slot)))
            return panel;
        SlgObjectDesc desc;
        T* panel = CSlgObject::Create<T>(&World(), SLGTYPE_CONSOLE, desc);
        slot = desc.hWritten;
        return panel;
    }
};

TEST_F(SlgRadarSampleTest, TheConsoleAndBothRadarModesInTheSampleBattle)
{
    CSlgWorld& w = World();
    // The console is only checked to exist; the golden pictures show it beside the radar.
    ASSERT_NE(Panel<CSlgConsole>(w.m_hud.hConsole), nullptr);
    R* radar = Panel<R>(w.m_hud.hRadar);
    ASSERT_NE(radar, nullptr);
    // The end of the opening scene opens the radar; without that scene the player opens it.
    Frames(60);
    // If 60 frames leave the radar closed, SignalRadar opens it and 40 frames let it reach idle.
    if (!radar->IsOpen())
    {
        EXPECT_EQ(1, w.SignalRadar());
        Frames(40);
    }
    ASSERT_EQ(1, radar->IsOpen());
    // The radar must be idle before drawing, so the golden picture is not taken in the middle of
    // the slide.
    ASSERT_EQ(R::ROUTINE_IDLE, radar->m_nRoutine);
    Render();
    EXPECT_TRUE(d3dtest::MatchesGolden("../../Interface/golden/sample_console_radar_map", m_frame,
                                       m_frameWidth, m_frameHeight, 2));

    // The mode switch goes through the world, with 40 frames to finish the cross-fade and return
    // to idle.
    w.SignalRadarMode();
    Frames(40);
    ASSERT_EQ(0, radar->m_bMapMode);
    ASSERT_EQ(R::ROUTINE_IDLE, radar->m_nRoutine);
    Render();
    EXPECT_TRUE(d3dtest::MatchesGolden("../../Interface/golden/sample_console_radar_3d", m_frame,
                                       m_frameWidth, m_frameHeight, 2));
}

} // namespace
