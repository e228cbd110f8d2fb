// The console beside a bare world on a 2D manager with the sample game's console pictures: its pictures at
// the start, clicks on its buttons, the zoom limits, collapsing and expanding, the cut-in, and the pads'
// drags, which must always give the pointer back.
#include "battle/interface/SlgConsole.h"
#include "battle/world/SlgCamera.h"
#include "battle/world/ui/SlgUiPaths.h"

#include "SlgPanelTestSupport.h"
#include "SlgTestObject.h"
#include "d3d_support.h"

#include "Orn2DGrp/CGMan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace {

using C = CSlgConsole;

using InfoPanel = paneltest::OpenFlagPanel;

// The process's pointer counter: shown while it is 0 or more.
bool SystemCursorShown()
{
    const int count = ShowCursor(TRUE);
    ShowCursor(FALSE);
    return count >= 1;
}

class SlgConsoleTest : public paneltest::WithManager<SlgWorldTest>
{
protected:
    void SetUp() override
    {
        WithManager::SetUp();
        if (HasFatalFailure())
            return;
        UseSampleUiPaths();
        m_world.Services().SoundSettings().bEffectsOff = 1;
        m_camera = new CSlgCamera(SlgCameraInit{&m_world, XMath::Vector3(0, 2000, -5000), {}});
        m_camera->m_fDistance = 5000.0f;
        m_world.m_pCamera = m_world.m_pBattleCamera = m_camera;
        m_world.Clock().SetSmoothElapsed(0.1f);
        m_world.Stage().m_nAreaWidth = m_world.Stage().m_nAreaDepth = 100000;
        m_world.m_bConsoleState[0] = m_world.m_bConsoleState[1] = 1;
        m_panel = CSlgEntity::Create<InfoPanel>(&m_world, SLGTYPE_INFOPANEL);
        ASSERT_NE(m_panel, nullptr);
        m_world.m_hud.hMapInfo = m_panel->GetHandle();
        SlgObjectDesc desc;
        m_console = CSlgObject::Create<C>(&m_world, SLGTYPE_CONSOLE, desc);
        ASSERT_NE(m_console, nullptr);
        m_world.m_hud.hConsole = desc.hWritten;
        m_face = m_world.LookupFace<ISlgConsole>(m_world.m_hud.hConsole);
        ASSERT_NE(m_face, nullptr);
        Rest(kNowhere);
    }

    static constexpr POINT kNowhere{100, 100};

    bool Shown(int row)
    {
        HGOBJ pic = m_console->GetPicture(row);
        return pic && m_man->IsShow(pic) != 0;
    }
    POINT Centre(int row)
    {
        RECT rc{};
        EXPECT_TRUE(m_man->GetRect(m_console->GetPicture(row), &rc)) << "Console " << row;
        return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    }
    // The pointer rests at pt for one update.
    void Rest(POINT pt)
    {
        m_world.Input().m_ptMouse = pt;
        m_console->Update(0.1f);
    }
    // A press at one point and a release at another, each followed by an update, as the command layer
    // offers them; the world's pending click of the release stands until the console takes it.
    int Click(POINT press, POINT release)
    {
        Rest(press);
        m_face->TakeLButtonDown(press);
        Rest(press);
        m_world.Input().m_ptMouse = release;
        const int taken = m_face->TakeLButtonUp(release);
        if (!taken)
            m_world.Input().PressLeft();
        m_console->Update(0.1f);
        return taken;
    }
    void StartDrag(int pad)
    {
        const POINT at = Centre(pad);
        Rest(at);
        m_face->TakeLButtonDown(at);
        Rest(at);
        ASSERT_TRUE(m_console->IsDragging());
        ASSERT_TRUE(m_console->IsCursorHidden());
        ASSERT_FALSE(SystemCursorShown());
    }
    void ExpectPointerBack(const char* how)
    {
        EXPECT_FALSE(m_console->IsDragging()) << how;
        EXPECT_FALSE(m_console->IsCursorHidden()) << how;
        EXPECT_TRUE(SystemCursorShown()) << how;
        // The release that follows, away from the console, is the world's again.
        Rest(kNowhere);
        EXPECT_EQ(0, m_face->TakeLButtonUp(kNowhere)) << how;
        EXPECT_EQ(0, m_face->TakeLButtonDrag(POINT{kNowhere.x + 5, kNowhere.y})) << how;
    }

    CSlgCamera* m_camera = nullptr;
    InfoPanel* m_panel = nullptr;
    C* m_console = nullptr;
    ISlgConsole* m_face = nullptr;
};

TEST_F(SlgConsoleTest, StartsExpandedWithTheTablesPictures)
{
    EXPECT_EQ(1, m_console->IsExpanded());
    for (int row : {5, 7, 9, 11, 13, 15, 17, 19, 22})
        EXPECT_TRUE(Shown(row)) << "Console " << row;
    for (int row : {6, 8, 10, 12, 14, 16, 18, 20, 21, 23, 24, 25, 26, 27})
        EXPECT_FALSE(Shown(row)) << "Console " << row;
    // The frame fades in; the collapsed toggle is not opened.
    EXPECT_NE(0u, m_man->GetState(m_console->GetPicture(C::PIC_FRAME), GOBJ_STATE_EFFECT));
    EXPECT_EQ(nullptr, m_console->GetPicture(C::PIC_SMALL_TOGGLE));
    // Hovering a button swaps its pictures and makes double clicks the console's.
    Rest(Centre(C::PIC_STATUS));
    EXPECT_TRUE(Shown(10));
    EXPECT_FALSE(Shown(9));
    EXPECT_EQ(1, m_face->IsOverButton());
    Rest(kNowhere);
    EXPECT_TRUE(Shown(9));
    EXPECT_EQ(0, m_face->IsOverButton());
}

TEST_F(SlgConsoleTest, AButtonActsOnceOnAPressAndReleaseOverIt)
{
    const POINT status = Centre(C::PIC_STATUS);
    m_world.m_nDisplayState = 0;
    EXPECT_EQ(1, Click(status, status));
    EXPECT_EQ(1, m_world.m_nDisplayState);
    EXPECT_EQ(0, m_world.Input().LeftClick()) << "the click must not also pick in 3D";
    EXPECT_EQ(0, m_console->m_bClick);
    for (int i = 0; i < 3; i++)
        Rest(status);
    EXPECT_EQ(1, m_world.m_nDisplayState);
    // A press and release between two updates is a click too.
    m_face->TakeLButtonDown(status);
    m_face->TakeLButtonUp(status);
    Rest(status);
    EXPECT_EQ(2, m_world.m_nDisplayState);
    EXPECT_EQ(1, Click(status, status));
    EXPECT_EQ(0, m_world.m_nDisplayState);

    // Press on the button and release elsewhere, or the reverse: nothing.
    struct Case
    {
        const char* name;
        POINT press;
        POINT release;
    };
    for (const Case& c :
         {Case{"release elsewhere", status, kNowhere}, Case{"press elsewhere", kNowhere, status},
          Case{"press on another button", Centre(C::PIC_MAP), status}})
    {
        m_world.m_nDisplayState = 0;
        Click(c.press, c.release);
        Rest(kNowhere);
        EXPECT_EQ(0, m_world.m_nDisplayState) << c.name;
    }
    // A cut-in that blocks commands blocks the buttons.
    m_world.Clock().BlockInput(1);
    Click(status, status);
    EXPECT_EQ(0, m_world.m_nDisplayState);
}

TEST_F(SlgConsoleTest, ZoomButtonsShowTheirLimitPicturesAndDoNothingThere)
{
    // Without a followed object the near limit is a few units away.
    m_camera->m_fDistance = 2.0f;
    Rest(kNowhere);
    EXPECT_TRUE(Shown(27));
    EXPECT_FALSE(Shown(11));
    EXPECT_FALSE(Shown(12));
    const POINT zoomIn = Centre(27);
    Click(zoomIn, zoomIn);
    EXPECT_FLOAT_EQ(2.0f, m_camera->m_fDistance);
    EXPECT_EQ(1, m_world.Input().LeftClick())
        << "the limit picture is no button: the click stays the world's";

    m_camera->m_fDistance = 200000.0f;
    Rest(kNowhere);
    EXPECT_TRUE(Shown(11));
    EXPECT_FALSE(Shown(27));
    EXPECT_TRUE(Shown(26));
    EXPECT_FALSE(Shown(13));

    m_camera->m_fDistance = 5000.0f;
    Rest(kNowhere);
    EXPECT_TRUE(Shown(13));
    EXPECT_FALSE(Shown(26));
    const POINT zoomOut = Centre(C::PIC_ZOOM_OUT);
    Click(zoomOut, zoomOut);
    EXPECT_GT(m_camera->m_fDistance, 5000.0f);
}

TEST_F(SlgConsoleTest, CollapsesAndExpandsByItsToggleAndByRequests)
{
    const POINT toggle = Centre(C::PIC_TOGGLE);
    Click(toggle, toggle);
    EXPECT_EQ(0, m_world.m_bConsoleState[0]) << "a click flips the remembered state";
    EXPECT_GT(m_console->m_fAnimTimer, 0.0f);
    EXPECT_EQ(1, m_console->IsExpanded());
    EXPECT_NE(0u, m_man->GetState(m_console->GetPicture(C::PIC_MAP), GOBJ_STATE_EFFECT));
    // Still expanded while it collapses: an open request is not raised.
    m_face->Open();
    EXPECT_EQ(0, m_console->m_bToggleRequest);
    for (int i = 0; i < 3; i++)
        Rest(kNowhere);
    EXPECT_EQ(0, m_console->IsExpanded());
    for (int row = C::PIC_FRAME; row < C::PIC_COUNT; row++)
    {
        if (row != 3 && row != 4)
        {
            EXPECT_EQ(nullptr, m_console->GetPicture(row)) << "Console " << row;
        }
    }
    EXPECT_TRUE(Shown(3));
    EXPECT_FALSE(Shown(4));

    // F7's request expands it again without touching the remembered state.
    m_face->Open();
    EXPECT_EQ(1, m_console->m_bToggleRequest);
    Rest(kNowhere);
    EXPECT_EQ(1, m_console->IsExpanded());
    EXPECT_EQ(0, m_console->m_bToggleRequest);
    EXPECT_EQ(0, m_world.m_bConsoleState[0]);
    EXPECT_EQ(nullptr, m_console->GetPicture(3));
    for (int row : {5, 7, 9, 11, 13, 15, 17, 19, 22})
        EXPECT_TRUE(Shown(row)) << "Console " << row;
    m_face->Close();
    Rest(kNowhere);
    EXPECT_GT(m_console->m_fAnimTimer, 0.0f);
}

TEST_F(SlgConsoleTest, ACutInHidesTheConsoleAndBringsItBackAsItWas)
{
    Rest(Centre(C::PIC_MAP));
    m_face->HideForCutIn();
    EXPECT_EQ(1, m_console->m_bHiddenByCutIn);
    for (int row : {2, 5, 8, 9})
        EXPECT_NE(0u, m_man->GetState(m_console->GetPicture(row), GOBJ_STATE_EFFECT)) << "Console " << row;
    // No update at all while it is away: a request waits.
    m_face->Close();
    Rest(kNowhere);
    EXPECT_EQ(0.0f, m_console->m_fAnimTimer);
    // Fades that ended leave the pictures as saved.
    m_man->UpdateObjects(300);
    m_face->ShowAfterCutIn();
    EXPECT_EQ(0, m_console->m_bHiddenByCutIn);
    EXPECT_TRUE(Shown(8));
    EXPECT_TRUE(Shown(9));
    EXPECT_FALSE(Shown(7));
    EXPECT_FALSE(Shown(10));

    // A console collapsed before the cut-in is collapsed after it.
    m_console->m_bToggleRequest = 0;
    m_face->Close();
    for (int i = 0; i < 4; i++)
        Rest(kNowhere);
    ASSERT_EQ(0, m_console->IsExpanded());
    m_face->HideForCutIn();
    m_face->ShowAfterCutIn();
    Rest(kNowhere);
    EXPECT_EQ(0, m_console->IsExpanded());
    EXPECT_TRUE(Shown(3));
}

TEST_F(SlgConsoleTest, PadDragsPanAndRotateTheCamera)
{
    StartDrag(C::PIC_ROTATE);
    EXPECT_TRUE(Shown(24));
    EXPECT_FALSE(Shown(22));
    EXPECT_FALSE(Shown(23));
    const float yaw = m_camera->m_fYaw;
    const float pitch = m_camera->m_fPitch;
    POINT grip = m_console->m_ptGrip;
    EXPECT_EQ(1, m_face->TakeLButtonDrag(POINT{grip.x + 20, grip.y - 10}));
    m_console->Update(0.1f);
    EXPECT_NEAR(yaw + 20 * 0.005f, m_camera->m_fYaw, 1e-5f);
    EXPECT_NEAR(pitch - 10 * 0.005f, m_camera->m_fPitch, 1e-5f);
    // Without a warp the grip follows the pointer: each move counts once.
    m_console->Update(0.1f);
    EXPECT_NEAR(yaw + 20 * 0.005f, m_camera->m_fYaw, 1e-5f);
    grip = m_console->m_ptGrip;
    m_face->TakeLButtonDrag(POINT{grip.x + 4, grip.y});
    m_console->Update(0.1f);
    EXPECT_NEAR(yaw + 24 * 0.005f, m_camera->m_fYaw, 1e-5f);
    EXPECT_EQ(1, m_face->TakeLButtonUp(m_world.Input().m_ptMouse)) << "the release is the drag's";
    m_console->Update(0.1f);
    EXPECT_TRUE(Shown(23)) << "the pad returns to its hover picture";
    EXPECT_FALSE(Shown(24));
    ExpectPointerBack("release");

    StartDrag(C::PIC_PAN);
    EXPECT_TRUE(Shown(21));
    const XMath::Vector3 before = m_camera->GetTarget();
    grip = m_console->m_ptGrip;
    m_face->TakeLButtonDrag(POINT{grip.x + 30, grip.y});
    m_console->Update(0.1f);
    const XMath::Vector3 after = m_camera->GetTarget();
    EXPECT_GT(std::fabs(after.x - before.x) + std::fabs(after.z - before.z), 1.0f);
    m_face->TakeLButtonUp(m_world.Input().m_ptMouse);
    m_console->Update(0.1f);
    ExpectPointerBack("release");
}

TEST_F(SlgConsoleTest, EveryWayADragCanEndGivesThePointerBack)
{
    struct Case
    {
        const char* name;
        std::function<void()> interrupt;
    };
    const Case cases[] = {
        {"release",
         [this] {
             m_face->TakeLButtonUp(m_world.Input().m_ptMouse);
             m_console->Update(0.1f);
         }},
        {"collapse",
         [this] {
             m_face->Close();
             m_console->Update(0.1f);
         }},
        {"cut-in",
         [this] {
             m_face->HideForCutIn();
             m_face->ShowAfterCutIn();
         }},
        {"blocked input",
         [this] {
             m_world.Clock().BlockInput(1);
             m_console->Update(0.1f);
         }},
        // The world updates no HUD object while an info panel is open; the render still draws them.
        {"info panel",
         [this] {
             m_panel->m_bOpen = 1;
             m_console->Draw();
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (int pad : {C::PIC_PAN, C::PIC_ROTATE})
        {
            if (!m_console->IsExpanded())
            {
                m_face->Open();
                Rest(kNowhere);
            }
            m_world.Clock().BlockInput(0);
            m_panel->m_bOpen = 0;
            ASSERT_NO_FATAL_FAILURE(StartDrag(pad));
            c.interrupt();
            ExpectPointerBack(c.name);
            m_face->TakeLButtonUp(m_world.Input().m_ptMouse);
            for (int i = 0; i < 4; i++)
                Rest(kNowhere);
        }
    }
    // A console that goes while a pad is held gives the pointer back too.
    ASSERT_NO_FATAL_FAILURE(StartDrag(C::PIC_PAN));
    m_world.UnregisterEntity(m_console->GetHandle());
    delete m_console;
    m_console = nullptr;
    m_world.m_hud.hConsole = SLG_NULL_HANDLE;
    EXPECT_TRUE(SystemCursorShown());
}

// With the game's window the grip is the system pointer's place; the window losing the focus mid-drag
// ends the drag, whose release would go to another window.
TEST_F(SlgConsoleTest, LosingTheFocusEndsADrag)
{
    m_world.Services().SetWindow(m_host.Window());
    SetActiveWindow(m_world.Services().Window());
    ASSERT_EQ(m_world.Services().Window(), GetActiveWindow());
    ASSERT_NO_FATAL_FAILURE(StartDrag(C::PIC_ROTATE));
    const float yaw = m_camera->m_fYaw;
    const POINT grip = m_console->m_ptGrip;
    m_face->TakeLButtonDrag(POINT{grip.x + 10, grip.y});
    m_console->Update(0.1f);
    EXPECT_NEAR(yaw + 10 * 0.005f, m_camera->m_fYaw, 1e-5f);
    EXPECT_TRUE(m_console->IsDragging());
    SetActiveWindow(nullptr);
    m_console->Update(0.1f);
    ExpectPointerBack("focus lost");
    m_world.Services().SetWindow(nullptr);
}

TEST_F(SlgConsoleTest, WithAUnitSelectedThePanPadIsUnavailableAndTheRotatePadStillWorks)
{
    CSlgTestObject* unit = Add(0x40, 1, 0x1000, 0x10);
    ASSERT_NE(unit, nullptr);
    m_world.m_hSelection = unit->GetHandle();
    Rest(kNowhere);
    EXPECT_EQ(0, m_console->m_bPanAvailable);
    EXPECT_TRUE(Shown(25));
    EXPECT_FALSE(Shown(19));
    const POINT pan = Centre(25);
    Rest(pan);
    m_face->TakeLButtonDown(pan);
    Rest(pan);
    EXPECT_FALSE(m_console->IsDragging());
    EXPECT_TRUE(SystemCursorShown());
    m_face->TakeLButtonUp(pan);
    Rest(kNowhere);

    StartDrag(C::PIC_ROTATE);
    m_face->TakeLButtonUp(m_world.Input().m_ptMouse);
    m_console->Update(0.1f);
    ExpectPointerBack("release");

    // Panning comes back once the selection is gone.
    m_world.m_hSelection = SLG_NULL_HANDLE;
    Rest(kNowhere);
    EXPECT_TRUE(Shown(19));
    EXPECT_FALSE(Shown(25));
}

} // namespace
