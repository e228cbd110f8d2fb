// The world's per-frame update without a device: frame-time smoothing, pauses, the clock, the unit under
// the cursor, the capture watchdog, click flags and the object walk with its removals.
#include <gtest/gtest.h>

#include "SlgTestObject.h"

#include "battle/world/SlgCamera.h"

#include <cmath>

namespace {

// An info panel that can be opened by the test.
class TestPanel : public CSlgEntity, public ISlgInfoPanel
{
public:
    // Only IsOpen, Update and PlaceModel are overridden; the fields let a test open the panel and
    // read back what the world passed in.
    explicit TestPanel(CSlgWorld* world) : CSlgEntity(world) {}
    int IsOpen() const override { return m_bOpen; }
    // Counts the update and records its step, then forwards it to CSlgEntity::Update so the
    // entity's own per-frame work still runs.
    void Update(float elapsed) override
    {
        m_nUpdates++;
        m_fLastElapsed = elapsed;
        CSlgEntity::Update(elapsed);
    }
    // Records the step the world hands to model placement; the open-panel test expects 0 here
    // while Update itself received 0.05.
    void PlaceModel(float elapsed) override { m_fPlaced = elapsed; }

    int m_bOpen = 0;
    int m_nUpdates = 0;
    float m_fLastElapsed = -1.0f;
    float m_fPlaced = -1.0f;
};

// Makes a new object of the given type during its first update.
class Spawner : public CSlgTestObject
{
public:
    Spawner(CSlgWorld* world, uint8_t childType) : CSlgTestObject(world), m_childType(childType) {}
    // The child is made only while m_pChild is null, so exactly one object of m_childType (0x60 in
    // the walk test) with id 7 appears, in the middle of the world's object walk.
    void Update(float elapsed) override
    {
        CSlgTestObject::Update(elapsed);
        if (!m_pChild)
            m_pChild = CSlgEntity::Create<CSlgTestObject>(m_pWorld, m_childType, uint16_t(7));
    }
    uint8_t m_childType;
    CSlgTestObject* m_pChild = nullptr;
};

// Takes a companion with it when it is deleted.
class Owner : public CSlgTestObject
{
public:
    using CSlgTestObject::CSlgTestObject;
    // Deletes another live object from inside its own destructor. When m_hCompanion was never set
    // or no longer resolves, Lookup yields null and nothing else is deleted.
    ~Owner() override
    {
        if (CSlgEntity* companion = m_pWorld->Lookup(m_hCompanion))
            delete companion;
    }
    SlgHandle m_hCompanion;
};

class SlgWorldUpdateTest : public SlgWorldTest
{
protected:
    // Runs count world updates, each with the same raw step dt.
    void Frames(int count, float dt)
    {
        for (int i = 0; i < count; i++)
            m_world.Update(dt);
    }
};

TEST_F(SlgWorldUpdateTest, FrameTimeIsTheMeanOfSixteenFramesAndTheObjectStepIsCapped)
{
    CSlgTestObject* unit = Add(0x50);
    Frames(15, 0.016f);
    m_world.Update(0.5f);
    // The mean covers the last 16 raw steps: (15 × 0.016 + 0.5) / 16 = 0.74 / 16 = 0.04625.
    EXPECT_NEAR(m_world.Clock().SmoothElapsed(), (15 * 0.016f + 0.5f) / 16.0f, 1e-5f);
    EXPECT_NEAR(m_world.Clock().SmoothElapsed(), 0.046f, 0.001f);
    // A mean of about 46 ms still counts as a steady rate.
    EXPECT_EQ(m_world.Clock().IsSteadyRate(), 1);
    // Objects get the smoothed step, not the raw 0.5.
    EXPECT_FLOAT_EQ(unit->m_fLastElapsed, m_world.Clock().SmoothElapsed());

    // After 16 steps of 0.5 the history holds nothing else, so the mean is 0.5. Objects and panels
    // are then held to 0.16, and the rate is no longer steady. The frame count is 15 + 1 + 16 =
    // 32.
    Frames(16, 0.5f);
    EXPECT_FLOAT_EQ(m_world.Clock().SmoothElapsed(), 0.5f);
    EXPECT_FLOAT_EQ(m_world.Clock().Elapsed(), 0.16f);
    EXPECT_FLOAT_EQ(unit->m_fLastElapsed, 0.16f);
    EXPECT_FLOAT_EQ(m_world.Clock().PanelElapsed(), 0.16f);
    EXPECT_EQ(m_world.Clock().IsSteadyRate(), 0);
    EXPECT_EQ(m_world.m_nFrame, 32u);
}

TEST_F(SlgWorldUpdateTest, PausesStopObjectsAndTheClockButNotTheSmoothedTime)
{
    CSlgTestObject* unit = Add(0x50);
    m_world.Clock().SetRemainingTime(100.0f);
    Frames(16, 0.05f);
    const float remaining = m_world.Clock().RemainingTime();
    // The history starts as zeros, so frame k's mean is k × 0.05 / 16. Over 16 frames that sums to
    // 0.05 × 136 / 16 = 0.425, leaving 99.575.
    EXPECT_NEAR(remaining, 100.0f - 0.05f * 136.0f / 16.0f, 1e-3f); // the history fills from zeros

    m_world.Clock().SetPlayerPause(1);
    // Paused frames must not write into the history, so its write index and mean stay where they
    // were.
    const int writeIndex = m_world.Clock().HistoryIndex();
    Frames(4, 1.0f); // not written into the history
    EXPECT_EQ(m_world.Clock().HistoryIndex(), writeIndex);
    EXPECT_FLOAT_EQ(m_world.Clock().SmoothElapsed(), 0.05f);
    EXPECT_EQ(unit->m_fLastElapsed, 0.0f);
    EXPECT_EQ(m_world.Clock().PanelElapsed(), 0.0f);
    EXPECT_EQ(m_world.Clock().RemainingTime(), remaining);

    // The system pause stops the objects but lets the panels run.
    m_world.Clock().SetPlayerPause(0);
    m_world.Clock().SetSystemPause(1);
    // Under the system pause, objects get 0 while panels get the full 0.05.
    m_world.Update(0.05f);
    EXPECT_EQ(unit->m_fLastElapsed, 0.0f);
    EXPECT_FLOAT_EQ(m_world.Clock().PanelElapsed(), 0.05f);
    EXPECT_EQ(m_world.Clock().RemainingTime(), remaining);

    // A frozen clock stands while the objects move.
    m_world.Clock().SetSystemPause(0);
    // A frozen clock stops only the countdown.
    m_world.Clock().Freeze(1);
    m_world.Update(0.05f);
    EXPECT_FLOAT_EQ(unit->m_fLastElapsed, 0.05f);
    EXPECT_EQ(m_world.Clock().RemainingTime(), remaining);

    // The clock never runs below zero.
    m_world.Clock().Freeze(0);
    m_world.Clock().SetRemainingTime(0.01f);
    // 0.01 minus a 0.05 step would be −0.04; the clock stops at 0 instead.
    m_world.Update(0.05f);
    EXPECT_EQ(m_world.Clock().RemainingTime(), 0.0f);
}

TEST_F(SlgWorldUpdateTest, AnOpenInfoPanelPausesTheBattleAndRunsOnlyThePanels)
{
    TestPanel* panel = CSlgEntity::Create<TestPanel>(&m_world, SLGTYPE_INFOPANEL);
    m_world.m_hud.hMachineInfo = panel->GetHandle();
    CSlgTestObject* arrived = Add(0x50);
    // A positive life clock marks a unit that has arrived; a negative one marks a unit still
    // waiting.
    arrived->m_fLifeClock = 1.0f;
    CSlgTestObject* waiting = Add(0x50);
    waiting->m_fLifeClock = -1.0f;
    CSlgTestObject* shot = Add(SLGTYPE_SHOT);
    shot->m_fLifeClock = 1.0f;
    Frames(16, 0.05f);
    const int updates = arrived->m_nUpdates;
    EXPECT_EQ(m_world.Clock().PauseAllowed(), 1);

    panel->m_bOpen = 1;
    m_world.Clock().SetRemainingTime(10.0f);
    // With the panel open, the battle step is 0 and pausing is not allowed. Only the arrived
    // non-shot unit has its status hidden. The panel updates with 0.05 but places its model with
    // 0.
    m_world.Update(0.05f);
    EXPECT_EQ(m_world.Clock().PauseAllowed(), 0);
    EXPECT_EQ(m_world.Clock().Elapsed(), 0.0f);
    EXPECT_EQ(arrived->m_nUpdates, updates);
    EXPECT_EQ(arrived->m_nStatusHidden, 1);
    EXPECT_EQ(waiting->m_nStatusHidden, 0);
    EXPECT_EQ(shot->m_nStatusHidden, 0);
    EXPECT_FLOAT_EQ(panel->m_fLastElapsed, 0.05f);
    EXPECT_EQ(panel->m_fPlaced, 0.0f);
    EXPECT_EQ(m_world.Clock().RemainingTime(), 10.0f);
}

TEST_F(SlgWorldUpdateTest, ClockDigits)
{
    struct Case
    {
        float remaining;
        int digits[7];
    };
    // 83.5 s is 1 min 23.5 s, giving minute digits 0 1, second digits 2 3, then 5 and 0. Any value
    // from 5999.99 up shows the same capped digits, and NaN shows zeros as 0 does.
    const Case cases[] = {
        {5999.99f, {0, 9, 9, 5, 9, 0, 0}}, // shown as 99:59.00
        {100000.0f, {0, 9, 9, 5, 9, 0, 0}}, {83.5f, {0, 0, 1, 2, 3, 5, 0}},
        {0.0f, {0, 0, 0, 0, 0, 0, 0}},      {std::nanf(""), {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        m_world.Clock().SetRemainingTime(c.remaining);
        // Freezing and a zero step redraw the digits without running the clock down.
        m_world.Clock().Freeze(1);
        m_world.Update(0.0f);
        for (int i = 0; i < 7; i++)
            EXPECT_EQ(m_world.Clock().Digit(i), c.digits[i]) << c.remaining << " position " << i;
    }
}

TEST_F(SlgWorldUpdateTest, TheUnitUnderTheCursorNeedsTwoOfTheLastThreeFrames)
{
    const SlgHandle a = Add(0x50)->GetHandle();
    const SlgHandle b = Add(0x50)->GetHandle();
    for (int i = 0; i < 3; i++)
    {
        // The offer is made at distance 10. The test then sets m_hCandidate itself, standing for
        // the services having accepted it.
        m_world.OfferPickCandidate(a, 10.0f);
        m_world.m_hCandidate = a; // the offer as the services leave it
        m_world.Update(0.016f);
    }
    EXPECT_EQ(m_world.m_hud.hUnderCursor, a);
    // Each update consumes the candidate and resets the nearest distance to 999999, ready for the
    // next frame's offers.
    EXPECT_TRUE(m_world.m_hCandidate.IsNull());
    EXPECT_EQ(m_world.m_fNearestCandidate, 999999.0f);

    m_world.m_hCandidate = b;
    // The last three frames are a, a, b, so a still holds two of three.
    m_world.Update(0.016f);
    EXPECT_EQ(m_world.m_hud.hUnderCursor, a);
    m_world.m_hCandidate = b;
    // Now a, b, b: b has two and takes over.
    m_world.Update(0.016f);
    EXPECT_EQ(m_world.m_hud.hUnderCursor, b);

    // b, b, null: still b; then nothing twice: nobody.
    m_world.Update(0.016f);
    EXPECT_EQ(m_world.m_hud.hUnderCursor, b);
    // b, null, null: no handle has two of three, so nobody is under the cursor.
    m_world.Update(0.016f);
    EXPECT_TRUE(m_world.m_hud.hUnderCursor.IsNull());
}

TEST_F(SlgWorldUpdateTest, CaptureHeldForMoreThanOneAndAHalfSecondsIsReleased)
{
    CSlgTestObject* holder = Add(0x50);
    // Sixteen frames of 0.125 fill the history, so the smoothed step is exactly 0.125 and the
    // capture timer counts in whole eighths.
    Frames(16, 0.125f);
    m_world.Input().Capture(holder->GetHandle(), 0x3F);
    m_world.Update(0.125f); // first seen: the timer starts at 0
    // Twelve more frames make exactly 1.5 s. That is not more than 1.5, so the capture holds.
    Frames(12, 0.125f);     // 1.5 s
    EXPECT_EQ(m_world.Input().Holder(), holder->GetHandle());

    // Paused time does not count.
    m_world.Clock().SetPlayerPause(1);
    Frames(30, 0.125f);
    EXPECT_EQ(m_world.Input().Holder(), holder->GetHandle());
    m_world.Clock().SetPlayerPause(0);

    // 1.5 + 0.125 = 1.625 s passes the limit. The holder and its flags 0x3F are released.
    m_world.Update(0.125f);
    EXPECT_TRUE(m_world.Input().Holder().IsNull());
    EXPECT_EQ(m_world.Input().CaptureFlags(), 0u);

    // A new holder starts from zero.
    CSlgTestObject* other = Add(0x50);
    m_world.Input().Capture(other->GetHandle(), 0);
    Frames(12, 0.125f);
    EXPECT_EQ(m_world.Input().Holder(), other->GetHandle());
}

TEST_F(SlgWorldUpdateTest, ClickLatchesBecomeOneFrameFlags)
{
    CSlgTestObject* unit = Add(0x50);
    // A camera unit is set so the left-click deselect can be seen dropping it.
    m_world.m_hud.hCameraUnit = unit->GetHandle();

    m_world.Input().LatchLeft(1);
    m_world.Input().LatchRight(1);
    m_world.Input().LatchDouble(1);
    // One update turns each latch into its click flag and clears the latch.
    m_world.Update(0.016f);
    EXPECT_EQ(m_world.Input().LeftClick(), 1);
    EXPECT_EQ(m_world.Input().RightClick(), 1);
    EXPECT_EQ(m_world.Input().DoubleClick(), 1);
    EXPECT_EQ(
        m_world.Input().LatchedLeft() + m_world.Input().LatchedRight() + m_world.Input().LatchedDouble(), 0);

    // Nothing took the left click: it deselects and drops the camera's unit; the others last one frame.
    m_world.Update(0.016f);
    EXPECT_EQ(m_world.Input().LeftClick(), 0);
    EXPECT_EQ(m_world.Input().RightClick(), 0);
    EXPECT_EQ(m_world.Input().DoubleClick(), 0);
    EXPECT_TRUE(m_world.m_hud.hCameraUnit.IsNull());

    // Frozen time drops the latches.
    m_world.Clock().Freeze(1);
    m_world.Input().LatchLeft(1);
    m_world.Input().LatchRight(1);
    m_world.Input().LatchDouble(1);
    // Under a frozen clock the latches are cleared without becoming clicks.
    m_world.Update(0.016f);
    EXPECT_EQ(m_world.Input().LeftClick() + m_world.Input().RightClick() + m_world.Input().DoubleClick(), 0);
    EXPECT_EQ(
        m_world.Input().LatchedLeft() + m_world.Input().LatchedRight() + m_world.Input().LatchedDouble(), 0);
    m_world.Clock().Freeze(0);

    // Under the player pause a double click passes only with the boss setting.
    m_world.Clock().SetPlayerPause(1);
    m_world.Input().LatchDouble(1);
    m_world.Update(0.016f);
    EXPECT_EQ(m_world.Input().DoubleClick(), 0);
    // With m_nBigBoss set, a double click passes even under the player pause.
    m_world.m_nBigBoss = 1;
    m_world.Input().LatchDouble(1);
    m_world.Update(0.016f);
    EXPECT_EQ(m_world.Input().DoubleClick(), 1);
}

TEST_F(SlgWorldUpdateTest, AnUntakenClickLeavesTheCameraLookingTheWayItLooked)
{
    struct Case
    {
        XMath::Vector3 eye;
        XMath::Vector3 lookAt;
        float yaw;
        float pitch; // 0.3 when a steep view keeps the old pitch
    };
    // Yaw is the angle of the horizontal view direction from +z toward +x: (10, 10) gives π/4, (0,
    // −10) gives π and (10, 0) gives π/2. Pitch is the drop against the horizontal run: 10 over 10
    // gives π/4.
    const Case cases[] = {
        {{0.f, 0.f, 0.f}, {10.f, 0.f, 10.f}, 0.25f * 3.14159265f, 0.f},
        {{0.f, 0.f, 0.f}, {0.f, 0.f, -10.f}, 3.14159265f, 0.f}, // looking back along -z
        {{0.f, 10.f, 0.f}, {10.f, 0.f, 0.f}, 0.5f * 3.14159265f, 0.25f * 3.14159265f},
        {{0.f, 100.f, 0.f}, {0.f, 0.f, 1.f}, 0.f, 0.3f}, // steeper than 0.4 pi
    };
    CSlgTestObject* unit = Add(0x50);
    for (const Case& c : cases)
    {
        // The old camera is deleted, then both camera pointers are set to the new one.
        delete m_world.m_pBattleCamera;
        m_world.m_pBattleCamera = m_world.m_pCamera =
            new CSlgCamera(SlgCameraInit{&m_world, c.eye, c.lookAt});
        // Pitch starts at 0.3 in every case, so the steep case can show that it was kept rather
        // than recomputed.
        m_world.m_pCamera->m_fPitch = 0.3f;
        m_world.m_hud.hCameraUnit = unit->GetHandle();
        // A left press that nothing takes turns the camera to face the way it looked and drops the
        // camera's unit.
        m_world.Input().PressLeft();
        m_world.Update(0.016f);
        EXPECT_NEAR(m_world.m_pCamera->m_fYaw, c.yaw, 1e-4f);
        EXPECT_NEAR(m_world.m_pCamera->m_fPitch, c.pitch, 1e-4f);
        EXPECT_TRUE(m_world.m_hud.hCameraUnit.IsNull());
    }
}

TEST_F(SlgWorldUpdateTest, ObjectsMadeDuringTheWalkRunAndDeadOnesGo)
{
    Spawner* spawner = CSlgEntity::Create<Spawner>(&m_world, 0x50, uint8_t(0x60));
    CSlgTestObject* doomed = Add(0x50);
    const SlgHandle doomedHandle = doomed->GetHandle();
    doomed->SetDead(1);

    m_world.Update(0.016f);
    ASSERT_NE(spawner->m_pChild, nullptr);
    // The child made during the walk is updated in that same walk.
    EXPECT_EQ(spawner->m_pChild->m_nUpdates, 1);
    EXPECT_EQ(m_world.Lookup(doomedHandle), nullptr);
    // The dead 0x50 is gone; the spawner and its 0x60 child remain.
    EXPECT_EQ(Types(), (std::vector<int>{0x50, 0x60}));

    // A dead object whose destructor takes the next one with it; the walk still reaches the rest.
    Owner* owner = CSlgEntity::Create<Owner>(&m_world, 0x70);
    CSlgTestObject* companion = Add(0x70);
    CSlgTestObject* last = Add(0x70);
    owner->m_hCompanion = companion->GetHandle();
    owner->SetDead(1);
    last->SetDead(1);
    // The owner's destructor deletes the companion ahead of the walk, and the dead last one must
    // still be reached. All three 0x70 objects go.
    m_world.Update(0.016f);
    EXPECT_EQ(Types(), (std::vector<int>{0x50, 0x60}));
}

TEST_F(SlgWorldUpdateTest, NothingRunsBeforeTheWorldIsLoaded)
{
    CSlgTestObject* unit = Add(0x50);
    m_world.m_bLoaded = 0;
    m_world.Clock().SetRemainingTime(5.0f);
    Frames(3, 0.1f);
    EXPECT_EQ(unit->m_nUpdates, 0);
    EXPECT_EQ(m_world.Clock().RemainingTime(), 5.0f);
    // Unloaded frames still feed the history: three steps of 0.1 over 16 slots give 0.3 / 16.
    EXPECT_NEAR(m_world.Clock().SmoothElapsed(), 0.3f / 16.0f, 1e-6f);
    m_world.m_bLoaded = 1;
}

TEST_F(SlgWorldUpdateTest, PickRayFromTheMouseThroughTheView)
{
    XMath::Matrix projection;
    // A π/2 field of view with aspect 1 makes both scale terms cot(π/4) = 1.
    D3DXMatrixPerspectiveFovLH(&projection, 3.14159265f / 2.0f, 1.0f, 1.0f, 1000.0f); // P11 = P22 = 1
    m_world.m_matProjection = projection;
    XMath::Matrix view;
    // With an otherwise identity view, a translation of −10 on x puts the eye at x = 10.
    view._41 = -10.0f; // the eye at (10, 0, 0) looking along +z
    m_world.Input().m_matView = view;

    // The centre of the default 640×480 buffer maps to a ray straight along +z.
    m_world.Input().m_ptMouse = POINT{320, 240};
    m_world.UpdatePickRay();
    EXPECT_NEAR(m_world.Input().m_pickDir.x, 0.0f, 1e-5f);
    EXPECT_NEAR(m_world.Input().m_pickDir.z, 1.0f, 1e-5f);
    EXPECT_NEAR(m_world.Input().m_pickOrigin.x, 10.0f, 1e-5f);

    // The mouse is in back-buffer pixels: the bottom-right corner of a larger buffer.
    m_world.m_fBackBufferWidth = 1280.0f;
    m_world.m_fBackBufferHeight = 960.0f;
    // The corner maps to (1, −1) in view space. The direction (1, −1, 1) normalised gives 1/√3 on
    // each axis, with y negative.
    m_world.Input().m_ptMouse = POINT{1280, 960};
    m_world.UpdatePickRay();
    const float n = 1.0f / std::sqrt(3.0f);
    EXPECT_NEAR(m_world.Input().m_pickDir.x, n, 1e-5f);
    EXPECT_NEAR(m_world.Input().m_pickDir.y, -n, 1e-5f);
    EXPECT_NEAR(m_world.Input().m_pickDir.z, n, 1e-5f);

    // A turned view: a half-turn about y looks along -z.
    D3DXMatrixRotationY(&view, 3.14159265f);
    m_world.Input().m_matView = view;
    m_world.Input().m_ptMouse = POINT{640, 480};
    m_world.UpdatePickRay();
    EXPECT_NEAR(m_world.Input().m_pickDir.z, -1.0f, 1e-5f);

    // A projection that was never set leaves the last direction, never a NaN.
    m_world.m_matProjection = D3DMATRIX{};
    m_world.UpdatePickRay();
    EXPECT_NEAR(m_world.Input().m_pickDir.z, -1.0f, 1e-5f);
    // A zero buffer width must also not produce NaN.
    m_world.m_fBackBufferWidth = 0.0f;
    m_world.m_matProjection = projection;
    m_world.UpdatePickRay();
    EXPECT_FALSE(std::isnan(m_world.Input().m_pickDir.x));
}

} // namespace
