/*
 * Tests the world's services: switching between map and battle view, the map grid, the console,
 * radar and ring-menu panels, pick candidates, voice slots, timed boxes, ground clicks, stage
 * music and selection. One fake panel implements all four HUD interfaces and records every call
 * the world makes. A test places it in whichever HUD handle slot it exercises, and AddPanel stores
 * its handle there. A deviceless sound manager is loaded from a generated table so that selection
 * sounds can be counted through Requests. Each test drives CSlgWorld methods, then checks world
 * fields, camera fields and the panel's record.
 */
#include <gtest/gtest.h>

#include "SlgTestObject.h"
#include "TempDir.h"
#include "battle/world/SlgCamera.h"
#include "battle/world/sound/SlgSoundMan.h"
#include "slgsample/SampleTables.h"

#include "platform/d3dx8math.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// One object answering every HUD face the world drives, with what it was asked recorded.
class CFakePanel : public CSlgEntity,
                   public ISlgMapGrid,
                   public ISlgConsole,
                   public ISlgRadar,
                   public ISlgRingMenu
{
public:
    explicit CFakePanel(CSlgWorld* world) : CSlgEntity(world) {}

    int IsShown() const override { return m_bShown; }
    // Records each fade and sets the shown flag, so IsShown reports the latest fade.
    void FadeTo(int shown, float seconds) override
    {
        m_bShown = shown;
        m_fades.push_back({shown, seconds});
    }
    int IsMarkedToReturn() const override { return m_bMarked; }
    void MarkToReturn(int mark) override { m_bMarked = mark; }

    // The console's Open beside the ring menu's.
    using ISlgRingMenu::Open;
    void Open() override { m_nConsole = 1; }
    void Close() override { m_nConsole = 0; }

    int IsOpen() const override { return m_bRadarOpen; }
    void RequestOpenClose() override { m_nOpenCloseRequests++; }
    void RequestMode() override { m_nModeRequests++; }

    int IsPopupOpen() const override { return m_bPopupOpen; }
    int IsPopupReadyDefault() const override { return m_bReadyDefault; }
    void SetTarget(const SlgHandle& unit) override { m_hTarget = unit; }

    struct Fade
    {
        int shown;
        float seconds;
    };
    int m_bShown = 0;
    int m_bMarked = 0;
    std::vector<Fade> m_fades;
    // -1 means the world has neither opened nor closed the console yet.
    int m_nConsole = -1;
    int m_bRadarOpen = 0;
    int m_nOpenCloseRequests = 0;
    int m_nModeRequests = 0;
    int m_bPopupOpen = 0;
    int m_bReadyDefault = 0;
    SlgHandle m_hTarget;
};

void ExpectNear(const XMath::Vector3& a, const XMath::Vector3& b, float tolerance = 0.001f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

class SlgServicesTest : public SlgWorldTest
{
protected:
    // Both cameras look at the origin. The battle camera starts active, as the world's current
    // camera.
    void MakeCameras(const XMath::Vector3& battleEye, const XMath::Vector3& mapEye)
    {
        m_world.m_pBattleCamera = new CSlgCamera(SlgCameraInit{&m_world, battleEye, XMath::Vector3()});
        m_world.m_pMapCamera = new CSlgCamera(SlgCameraInit{&m_world, mapEye, XMath::Vector3()});
        m_world.m_pCamera = m_world.m_pBattleCamera;
    }

    // Creates the panel as an entity of the given type and stores its handle in the HUD slot the
    // world reads.
    CFakePanel* AddPanel(uint8_t type, SlgHandle& slot)
    {
        CFakePanel* panel = CSlgEntity::Create<CFakePanel>(&m_world, type);
        slot = panel->GetHandle();
        return panel;
    }

    // A sound manager without a device: requests are made and counted, nothing sounds.
    void MakeSound(int voices)
    {
        const std::string text =
            slgsample::SoundTable({{"e0.wav", {}}, {"e1.wav", {}}, {"e2.wav", {}}}, voices);
        const std::string path = m_dir.Write("se.tbl", std::vector<uint8_t>(text.begin(), text.end()));
        m_world.Services().SetSound(new CSlgSoundMan(nullptr, 1));
        ASSERT_EQ(m_world.Services().Sound()->Load(m_dir.Folder().c_str(), path.c_str()), 0);
    }

    // The requests the manager holds: the slot a new request gets while no slot has been freed before.
    int Requests()
    {
        const D3DVECTOR zero = {0.0f, 0.0f, 0.0f};
        // The low 16 bits of a request's handle carry its slot. The probe's slot counts the
        // requests made so far; for example, after one selection sound the probe gets slot 1.
        SoundHandle probe = m_world.Services().Sound()->Play(0, 8, 0, zero, zero, zero);
        m_world.Services().Sound()->Stop(probe, 0, 0);
        return static_cast<int>(probe & 0xFFFF);
    }

    TempDir m_dir;
};

// ---------------------------------------------------------------------------------------------------------
// Map view, zoom and the grid

TEST_F(SlgServicesTest, MapViewWaitsForCutInUnlessForcedAndHandsTheEyeOver)
{
    // The map eye sits far above the battle eye, so any hand-over between them shows in the eye
    // checks.
    MakeCameras(XMath::Vector3(10.0f, 20.0f, 30.0f), XMath::Vector3(0.0f, 30000.0f, -5.0f));
    CFakePanel* grid = AddPanel(SLGTYPE_MAPGRID, m_world.m_hud.hMapGrid);
    grid->m_bMarked = 1;

    // During a cut-in, an unforced toggle does nothing: no flag change, no camera switch and no
    // fade.
    m_world.m_bCutIn = 1;
    m_world.ToggleMapView(0);
    EXPECT_EQ(m_world.m_bMapView, 0);
    EXPECT_EQ(m_world.m_pCamera, m_world.m_pBattleCamera);
    EXPECT_TRUE(grid->m_fades.empty());

    // A forced toggle enters map view. The map camera takes the battle eye, the grid fades in over
    // 0.65 s and its return mark is cleared.
    m_world.ToggleMapView(1);
    EXPECT_EQ(m_world.m_bMapView, 1);
    EXPECT_EQ(m_world.m_pCamera, m_world.m_pMapCamera);
    ExpectNear(m_world.m_pMapCamera->GetEye(), XMath::Vector3(10.0f, 20.0f, 30.0f));
    ASSERT_EQ(grid->m_fades.size(), 1u);
    EXPECT_EQ(grid->m_fades[0].shown, 1);
    EXPECT_FLOAT_EQ(grid->m_fades[0].seconds, 0.65f);
    EXPECT_EQ(grid->m_bMarked, 0);
    m_world.m_bCutIn = 0;

    // Moving the map camera, then back: the battle camera starts from where the map camera is.
    m_world.m_pMapCamera->PushEye(XMath::Vector3(-40.0f, 25000.0f, 7.0f));
    // Leaving map view fades the grid out and sets its mark again, and the battle camera takes the
    // map camera's moved eye.
    m_world.ToggleMapView(0);
    EXPECT_EQ(m_world.m_bMapView, 0);
    EXPECT_EQ(m_world.m_pCamera, m_world.m_pBattleCamera);
    ExpectNear(m_world.m_pBattleCamera->GetEye(), XMath::Vector3(-40.0f, 25000.0f, 7.0f));
    EXPECT_EQ(grid->m_bMarked, 1);
    ASSERT_EQ(grid->m_fades.size(), 2u);
    EXPECT_EQ(grid->m_fades[1].shown, 0);

    // A second round trip ends on the battle camera again, eyes handed over each way.
    m_world.ToggleMapView(0);
    EXPECT_EQ(m_world.m_pCamera, m_world.m_pMapCamera);
    ExpectNear(m_world.m_pMapCamera->GetEye(), XMath::Vector3(-40.0f, 25000.0f, 7.0f));
    m_world.m_pMapCamera->PushEye(XMath::Vector3(1.0f, 2.0f, 3.0f));
    m_world.ToggleMapView(0);
    EXPECT_EQ(m_world.m_bMapView, 0);
    EXPECT_EQ(m_world.m_pCamera, m_world.m_pBattleCamera);
    ExpectNear(m_world.m_pBattleCamera->GetEye(), XMath::Vector3(1.0f, 2.0f, 3.0f));
}

TEST_F(SlgServicesTest, MapViewWithoutCamerasOrGridOnlyFlipsTheFlag)
{
    // With no cameras, only the flag flips and the current camera stays null. ZoomCamera and
    // ToggleMapGrid must return with nothing to act on.
    m_world.ToggleMapView(0);
    EXPECT_EQ(m_world.m_bMapView, 1);
    EXPECT_EQ(m_world.m_pCamera, nullptr);
    m_world.ToggleMapView(0);
    EXPECT_EQ(m_world.m_bMapView, 0);
    m_world.ZoomCamera(1, 0);
    m_world.ToggleMapGrid();
}

TEST_F(SlgServicesTest, MapGridTogglesOnlyOutsideMapView)
{
    CFakePanel* grid = AddPanel(SLGTYPE_MAPGRID, m_world.m_hud.hMapGrid);
    // In map view the grid toggle is ignored: no fade and no mark.
    m_world.m_bMapView = 1;
    m_world.ToggleMapGrid();
    EXPECT_TRUE(grid->m_fades.empty());
    EXPECT_EQ(grid->m_bMarked, 0);

    m_world.m_bMapView = 0;
    // Outside map view the toggle fades the grid in over 0.5 s and marks it; a second toggle hides
    // it.
    m_world.ToggleMapGrid();
    ASSERT_EQ(grid->m_fades.size(), 1u);
    EXPECT_EQ(grid->m_fades[0].shown, 1);
    EXPECT_FLOAT_EQ(grid->m_fades[0].seconds, 0.5f);
    EXPECT_EQ(grid->m_bMarked, 1);
    m_world.ToggleMapGrid();
    EXPECT_EQ(grid->m_bShown, 0);
}

// ---------------------------------------------------------------------------------------------------------
// Panels and switches

TEST_F(SlgServicesTest, MissingOrStalePanelsGiveTheNoPanelResults)
{
    // Pass 0 uses empty handles, and pass 1 uses the handle of a deleted panel. Both must give the
    // same fallback results.
    for (int stale = 0; stale < 2; stale++)
    {
        SCOPED_TRACE(stale ? "stale handles" : "null handles");
        if (stale)
        {
            SlgHandle h;
            // Deleting the panel leaves its handle stale, and that handle is copied into all four
            // slots.
            delete AddPanel(SLGTYPE_CONSOLE, h);
            m_world.m_hud.hConsole = m_world.m_hud.hRadar = m_world.m_hud.hRingMenu = m_world.m_hud.hMapGrid =
                h;
        }
        EXPECT_EQ(m_world.ToggleConsole(1), 1);
        EXPECT_EQ(m_world.ToggleConsole(0), 1);
        EXPECT_EQ(m_world.SignalRadar(), 1);
        m_world.SignalRadarMode();
        EXPECT_EQ(m_world.IsRingMenuSettled(), 0);
        SlgHandle target{5, 9};
        // With no menu the call still reports 1 and stores the target in the HUD.
        EXPECT_EQ(m_world.SetMenuTarget(target), 1);
        EXPECT_TRUE(m_world.m_hud.hRingTarget == target);
        m_world.ToggleMapGrid();
    }
}

TEST_F(SlgServicesTest, ConsoleKeepsOneStateForPlayAndOneForOrderEntry)
{
    CFakePanel* console = AddPanel(SLGTYPE_CONSOLE, m_world.m_hud.hConsole);
    // An argument of 1 toggles the console, and 0 reapplies the stored state of the current mode.
    // Play and order entry each keep their own state.
    EXPECT_EQ(m_world.ToggleConsole(0), 0);
    EXPECT_EQ(console->m_nConsole, 0);
    EXPECT_EQ(m_world.ToggleConsole(1), 1);
    EXPECT_EQ(console->m_nConsole, 1);

    m_world.m_bOrderEntry = 1;
    EXPECT_EQ(m_world.ToggleConsole(0), 0);
    EXPECT_EQ(console->m_nConsole, 0);
    EXPECT_EQ(m_world.ToggleConsole(1), 1);
    EXPECT_EQ(m_world.ToggleConsole(1), 0);

    m_world.m_bOrderEntry = 0;
    // Back in play, 0 reapplies play's stored open state: the console was left open before order
    // entry began.
    EXPECT_EQ(m_world.ToggleConsole(0), 1);
    EXPECT_EQ(console->m_nConsole, 1);
}

TEST_F(SlgServicesTest, RadarRequestsAndMarkerDetail)
{
    CFakePanel* radar = AddPanel(SLGTYPE_CONSOLE, m_world.m_hud.hRadar);
    // A mode request is passed on only while the radar is open.
    m_world.SignalRadarMode();
    EXPECT_EQ(radar->m_nModeRequests, 0);
    // SignalRadar always requests open or close, and returns 1 when the radar was closed and 0
    // when it was open.
    EXPECT_EQ(m_world.SignalRadar(), 1);
    radar->m_bRadarOpen = 1;
    EXPECT_EQ(m_world.SignalRadar(), 0);
    EXPECT_EQ(radar->m_nOpenCloseRequests, 2);
    m_world.SignalRadarMode();
    EXPECT_EQ(radar->m_nModeRequests, 1);

    // Marker detail toggles, returning the new state: 1, then 0.
    EXPECT_EQ(m_world.ToggleMarkerDetail(), 1);
    EXPECT_EQ(m_world.ToggleMarkerDetail(), 0);
}

TEST_F(SlgServicesTest, RingMenuSettlesWhenOpenMatchesReadyAndKeepsItsTargetWhileOpen)
{
    CFakePanel* menu = AddPanel(SLGTYPE_RINGMENU, m_world.m_hud.hRingMenu);
    const struct
    {
        int open, ready, settled;
    } cases[] = {{0, 0, 1}, {1, 1, 1}, {1, 0, 0}, {0, 1, 0}};
    for (const auto& c : cases)
    {
        menu->m_bPopupOpen = c.open;
        menu->m_bReadyDefault = c.ready;
        EXPECT_EQ(m_world.IsRingMenuSettled(), c.settled) << c.open << c.ready;
    }

    const SlgHandle first{3, 1}, second{4, 1};
    menu->m_bPopupOpen = 0;
    EXPECT_EQ(m_world.SetMenuTarget(first), 1);
    EXPECT_TRUE(menu->m_hTarget == first);
    menu->m_bPopupOpen = 1;
    // While the popup is open, a new target is refused with 0; both the menu and the HUD keep the
    // first target.
    EXPECT_EQ(m_world.SetMenuTarget(second), 0);
    EXPECT_TRUE(menu->m_hTarget == first);
    EXPECT_TRUE(m_world.m_hud.hRingTarget == first);
}

// ---------------------------------------------------------------------------------------------------------
// Picking candidates, voice slots, timed boxes, ground clicks, music

TEST_F(SlgServicesTest, NearestPickCandidateWins)
{
    const SlgHandle a{1, 1}, b{2, 1}, c{3, 1};
    // A candidate replaces the current one only when strictly nearer, so a later tie never wins.
    m_world.OfferPickCandidate(a, 50.0f);
    m_world.OfferPickCandidate(b, 20.0f);
    m_world.OfferPickCandidate(c, 20.0f); // a tie keeps the earlier one
    EXPECT_TRUE(m_world.m_hCandidate == b);
    EXPECT_FLOAT_EQ(m_world.m_fNearestCandidate, 20.0f);
}

TEST_F(SlgServicesTest, VoiceSlotsRunOutAtTheManagersCount)
{
    EXPECT_EQ(m_world.AllocVoiceSlot(), -1); // no sound manager
    MakeSound(3);
    // Slots are handed out from 0 to the manager's voice count minus one, then -1 on every later
    // call.
    EXPECT_EQ(m_world.AllocVoiceSlot(), 0);
    EXPECT_EQ(m_world.AllocVoiceSlot(), 1);
    EXPECT_EQ(m_world.AllocVoiceSlot(), 2);
    EXPECT_EQ(m_world.AllocVoiceSlot(), -1);
    EXPECT_EQ(m_world.AllocVoiceSlot(), -1);
}

TEST_F(SlgServicesTest, TimedBoxesDropTheSeventeenthAndAgeInSixtieths)
{
    m_world.m_timedBoxes[3].fLife = 5.0f;
    // Reset sets every lifetime to 0 and every matrix to identity.
    m_world.ResetTimedBoxes();
    for (const SlgTimedBox& box : m_world.m_timedBoxes)
    {
        EXPECT_EQ(box.fLife, 0.0f);
        EXPECT_EQ(box.world._11, 1.0f);
    }

    XMath::Matrix world;
    for (int i = 0; i < SLG_TIMED_BOXES; i++)
        m_world.AddTimedBox(XMath::Vector3(1.0f, 1.0f, 1.0f), XMath::Vector3(-1.0f, -1.0f, -1.0f), world,
                            10.0f + i);
    // With every slot live, the extra box is dropped and no earlier slot is overwritten.
    m_world.AddTimedBox(XMath::Vector3(9.0f, 9.0f, 9.0f), XMath::Vector3(), world, 99.0f);
    for (int i = 0; i < SLG_TIMED_BOXES; i++)
    {
        EXPECT_EQ(m_world.m_timedBoxes[i].fLife, 10.0f + i);
        EXPECT_EQ(m_world.m_timedBoxes[i].upper.x, 1.0f);
    }

    // A lifetime of 30 lasts half a second; an ended slot is the first to be taken again.
    m_world.ResetTimedBoxes();
    m_world.AddTimedBox(XMath::Vector3(2.0f, 2.0f, 2.0f), XMath::Vector3(), world, 30.0f);
    m_world.AddTimedBox(XMath::Vector3(3.0f, 3.0f, 3.0f), XMath::Vector3(), world, 90.0f);
    // Lifetimes count sixtieths of a second: 30 - 3 x 0.125 x 60 = 7.5, and the fourth step brings
    // it to 0. Box 1 goes from 90 - 30 = 60.
    for (int step = 0; step < 3; step++)
        m_world.AgeTimedBoxes(0.125f);
    EXPECT_FLOAT_EQ(m_world.m_timedBoxes[0].fLife, 7.5f);
    m_world.AgeTimedBoxes(0.125f);
    EXPECT_EQ(m_world.m_timedBoxes[0].fLife, 0.0f);
    EXPECT_FLOAT_EQ(m_world.m_timedBoxes[1].fLife, 60.0f);
    m_world.AgeTimedBoxes(10.0f);
    EXPECT_EQ(m_world.m_timedBoxes[1].fLife, 0.0f); // stops at 0
    // An ended slot is reused, and slot 0 is the first one free.
    m_world.AddTimedBox(XMath::Vector3(4.0f, 4.0f, 4.0f), XMath::Vector3(), world, 1.0f);
    EXPECT_EQ(m_world.m_timedBoxes[0].upper.x, 4.0f);
}

TEST_F(SlgServicesTest, GroundClickIsTakenOnce)
{
    XMath::Vector3 out;
    // Taking with no click pending returns 0.
    EXPECT_EQ(m_world.TakeGroundClick(out), 0);
    m_world.SetGroundClick(XMath::Vector3(5.0f, 0.0f, -7.0f));
    EXPECT_EQ(m_world.TakeGroundClick(out), 1);
    ExpectNear(out, XMath::Vector3(5.0f, 0.0f, -7.0f));
    out = XMath::Vector3();
    // A second take returns 0 and leaves out untouched.
    EXPECT_EQ(m_world.TakeGroundClick(out), 0);
    ExpectNear(out, XMath::Vector3(5.0f, 0.0f, -7.0f));
}

TEST_F(SlgServicesTest, StageMusicStartsOnceAndOnlyWhenArmedAndOn)
{
    MakeSound(1);
    std::snprintf(m_world.m_szStageBgm, sizeof(m_world.m_szStageBgm), "%s", "null");
    m_world.m_bBgmArmed = 1;
    // With music off, the request is held and stays armed.
    m_world.Services().SoundSettings().bMusicOff = 1;
    m_world.StartStageBgm();
    EXPECT_EQ(m_world.m_bBgmArmed, 1);
    m_world.Services().SoundSettings().bMusicOff = 0;
    // With music on, the music starts once and the world disarms. The stored handle is checked to
    // be 0.
    m_world.StartStageBgm();
    EXPECT_EQ(m_world.m_bBgmArmed, 0);
    EXPECT_EQ(m_world.m_hStageBgm, 0u);
    m_world.StartStageBgm();
    EXPECT_EQ(m_world.m_bBgmArmed, 0);
}

// ---------------------------------------------------------------------------------------------------------
// Selection

TEST_F(SlgServicesTest, SelectingPlaysOnceSetsFogAndCameraLimitsEveryTime)
{
    MakeCameras(XMath::Vector3(0.0f, 100.0f, -100.0f), XMath::Vector3(0.0f, 30000.0f, 0.0f));
    MakeSound(1);
    CSlgTestObject* a = Add(0x40, 7, 0x1001, 0x20);
    CSlgTestObject* b = Add(0x50, 9, 0x2000, 0x30);
    // The near plane of 50 is the frustum value set before the camera limits are computed.
    m_world.m_frustum.fNear = 50.0f;

    // A first selection plays one sound, clears the object's fog, follows it with both cameras and
    // requests a clamp.
    EXPECT_EQ(m_world.SelectObject(a->GetHandle(), 0), 0);
    EXPECT_EQ(Requests(), 1);
    EXPECT_EQ(a->m_nFog, 0);
    EXPECT_TRUE(m_world.m_hSelection == a->GetHandle());
    EXPECT_EQ(m_world.m_nSelectedUnitId, 7);
    EXPECT_TRUE(m_world.m_pBattleCamera->m_hFollow == a->GetHandle());
    EXPECT_TRUE(m_world.m_pMapCamera->m_hFollow == a->GetHandle());
    EXPECT_EQ(m_world.m_pBattleCamera->m_bClampRequest, 1);
    EXPECT_EQ(m_world.m_pMapCamera->m_bClampRequest, 1);
    EXPECT_FLOAT_EQ(m_world.m_pBattleCamera->m_fMinDistance, 100.0f); // no model: radius 0
    EXPECT_FLOAT_EQ(m_world.m_pBattleCamera->m_fMaxDistance, 130000.0f);

    // Again: silent, but the limits and the clamp request come back.
    m_world.m_pBattleCamera->m_bClampRequest = 0;
    m_world.m_pBattleCamera->m_fMinDistance = 5.0f;
    m_world.m_pBattleCamera->m_fMaxDistance = 6.0f;
    // Reselecting the same object makes no sound, but it restores the limits and the clamp
    // request.
    m_world.SelectObject(a->GetHandle(), 0);
    EXPECT_EQ(Requests(), 1);
    EXPECT_EQ(m_world.m_pBattleCamera->m_bClampRequest, 1);
    EXPECT_FLOAT_EQ(m_world.m_pBattleCamera->m_fMinDistance, 100.0f);
    EXPECT_FLOAT_EQ(m_world.m_pBattleCamera->m_fMaxDistance, 130000.0f);

    // Selecting b plays a second sound, puts fog back on a and clears it from b.
    m_world.SelectObject(b->GetHandle(), 0);
    EXPECT_EQ(Requests(), 2);
    EXPECT_EQ(a->m_nFog, 1);
    EXPECT_EQ(b->m_nFog, 0);
    EXPECT_EQ(m_world.m_nSelectedUnitId, 9);

    // No sound while a cut-in freezes time, with effects off, or before the battle is loaded.
    m_world.Clock().Freeze(1);
    m_world.SelectObject(a->GetHandle(), 0);
    m_world.Clock().Freeze(0);
    m_world.Services().SoundSettings().bEffectsOff = 1;
    m_world.SelectObject(b->GetHandle(), 0);
    m_world.Services().SoundSettings().bEffectsOff = 0;
    m_world.m_bLoaded = 0;
    m_world.SelectObject(a->GetHandle(), 0);
    m_world.m_bLoaded = 1;
    EXPECT_EQ(Requests(), 2);
}

TEST_F(SlgServicesTest, DeselectingClearsFollowAndClicksAndContinuesFreeLookFromTheView)
{
    MakeCameras(XMath::Vector3(300.0f, 400.0f, -500.0f), XMath::Vector3(0.0f, 30000.0f, 0.0f));
    CSlgTestObject* a = Add(0x40, 7);
    m_world.SelectObject(a->GetHandle(), 0);
    m_world.Input().PressLeft();
    m_world.Input().PressRight();
    m_world.m_hud.hRingTarget = a->GetHandle();

    CSlgCamera& camera = *m_world.m_pBattleCamera;
    const XMath::Vector3 eye = camera.GetEye();
    // Deselecting puts fog back on a, and clears the selection, ring target, both follows, the
    // clamp request, both pending clicks and the unit id.
    EXPECT_EQ(m_world.SelectObject(SLG_NULL_HANDLE, 0), 0);
    EXPECT_EQ(a->m_nFog, 1);
    EXPECT_TRUE(m_world.m_hSelection.IsNull());
    EXPECT_TRUE(m_world.m_hud.hRingTarget.IsNull());
    EXPECT_TRUE(camera.m_hFollow.IsNull());
    EXPECT_TRUE(m_world.m_pMapCamera->m_hFollow.IsNull());
    EXPECT_EQ(camera.m_bClampRequest, 0);
    EXPECT_FLOAT_EQ(camera.m_fMinDistance, 100.0f);
    EXPECT_FLOAT_EQ(camera.m_fMaxDistance, 130000.0f);
    EXPECT_EQ(m_world.Input().LeftClick(), 0);
    EXPECT_EQ(m_world.Input().RightClick(), 0);
    EXPECT_EQ(m_world.m_nSelectedUnitId, 0);
    ExpectNear(camera.GetEye(), eye); // the camera stays where it is

    // The angles look the way the camera looked: along look-at minus eye.
    D3DXMATRIX rotation;
    D3DXMatrixRotationYawPitchRoll(&rotation, camera.m_fYaw, camera.m_fPitch, 0.0f);
    D3DXVECTOR3 forward(0.0f, 0.0f, 1.0f), turned;
    D3DXVec3TransformNormal(&turned, &forward, &rotation);
    const XMath::Vector3 look = (camera.GetTarget() - camera.GetEye()).Normalized();
    ExpectNear(XMath::Vector3(turned), look);

    // A stale selection deselects the same way, and the menu-target flag passes the result on.
    m_world.SelectObject(a->GetHandle(), 0);
    delete a;
    CFakePanel* menu = AddPanel(SLGTYPE_RINGMENU, m_world.m_hud.hRingMenu);
    menu->m_hTarget = SlgHandle{1, 1};
    // A stale selection deselects like a null handle. With the menu flag set, it also clears the
    // menu's target and returns 1.
    EXPECT_EQ(m_world.SelectObject(m_world.m_hSelection, 1), 1);
    EXPECT_TRUE(menu->m_hTarget.IsNull());
    menu->m_bPopupOpen = 1;
    // With the popup open, the menu refuses the cleared target, and the result is 0.
    EXPECT_EQ(m_world.SelectObject(SLG_NULL_HANDLE, 1), 0);
}

TEST_F(SlgServicesTest, SelectionNeedsBothCameras)
{
    CSlgTestObject* a = Add(0x40, 7);
    // Without both cameras, selection is refused. The object's fog stays at -1, so it was never
    // set.
    EXPECT_EQ(m_world.SelectObject(a->GetHandle(), 1), 0);
    EXPECT_TRUE(m_world.m_hSelection.IsNull());
    EXPECT_EQ(a->m_nFog, -1);
}

TEST_F(SlgServicesTest, PendingSelectionIsAppliedOnceWithoutClamping)
{
    MakeCameras(XMath::Vector3(0.0f, 100.0f, -100.0f), XMath::Vector3(0.0f, 30000.0f, 0.0f));
    CSlgTestObject* a = Add(0x40, 7);
    // Nothing is applied while no selection is pending.
    m_world.ApplyPendingSelection();
    EXPECT_TRUE(m_world.m_hSelection.IsNull());

    m_world.m_hPendingSelection = a->GetHandle();
    m_world.m_bPendingSelection = 1;
    m_world.Input().PressLeft();
    // The pending selection follows the object without a clamp request, consumes the left click
    // and clears the pending fields, so it applies only once.
    m_world.ApplyPendingSelection();
    EXPECT_TRUE(m_world.m_hSelection == a->GetHandle());
    EXPECT_TRUE(m_world.m_pBattleCamera->m_hFollow == a->GetHandle());
    EXPECT_EQ(m_world.m_pBattleCamera->m_bClampRequest, 0);
    EXPECT_EQ(m_world.Input().LeftClick(), 0);
    EXPECT_EQ(m_world.m_bPendingSelection, 0);
    EXPECT_TRUE(m_world.m_hPendingSelection.IsNull());
}

} // namespace
