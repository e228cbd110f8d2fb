// A unit's status sprites, its panel and order icons, picking and clicks, and the order the player enters
// for it: a headless world beside a 2D manager on a device.
#include "UnitTestSupport.h"
#include "d3d_support.h"

#include "battle/units/SlgOrder.h"
#include "battle/units/SlgUnitStatus.h"
#include "battle/world/SlgCamera.h"

#include "Orn2DGrp/CGMan.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace unittest;
using XMath::Vector3;

using d3dtest::DeviceHost;

// Stands in for the world's message window: ShowMessage keeps only the row argument of each call,
// so a test can check which message rows a unit raised and in what order.
class MessageLog : public CSlgEntity, public ISlgMessageWindow
{
public:
    explicit MessageLog(CSlgWorld* world) : CSlgEntity(world) {}
    void Update(float) override {}
    // Only the row is kept; the other arguments are ignored.
    void ShowMessage(const char*, const char*, const char*, uint32_t, uint32_t, const char* const*, int, int,
                     int, const SlgHandle&, int row, int) override
    {
        rows.push_back(row);
    }
    std::vector<int> rows;
};

// Stands in for the world's ring menu. Whether the popup reads as open is whatever the test puts
// in m_bOpen, and SetTarget keeps the last handle it was given so a click test can check it.
class RingMenu : public CSlgEntity, public ISlgRingMenu
{
public:
    explicit RingMenu(CSlgWorld* world) : CSlgEntity(world) {}
    void Update(float) override {}
    int IsPopupOpen() const override { return m_bOpen; }
    // Never ready by default, so only an open popup changes what the unit code does.
    int IsPopupReadyDefault() const override { return 0; }
    void SetTarget(const SlgHandle& unit) override { m_hTarget = unit; }
    int m_bOpen = 0;
    SlgHandle m_hTarget;
};

// An order under input that answers what the test tells it.
class InputOrder : public CSlgOrder
{
public:
    // The answer is returned on every UpdateInput call; the tests use 2 for an order still being
    // entered, 0 for a cancelled one and 1 for a committed one.
    InputOrder(CSlgUnit* unit, CSlgWorld* world, int type, int answer)
        : CSlgOrder(unit, world), m_nType(type), m_nAnswer(answer)
    {}
    int UpdateInput() override { return m_nAnswer; }
    // The type chosen here decides which order icon the unit shows.
    int GetType() const override { return m_nType; }
    int m_nType;
    int m_nAnswer;
};

class SlgUnitStatusTest : public SlgUnitTest
{
protected:
    // The order matters: the base world comes first, then the window and device, then the 2D
    // manager, which is handed to the world's services before any sprite is made. The 640 x 480
    // window is why the view centre lands at (320, 240).
    void SetUp() override
    {
        SlgUnitTest::SetUp();
        m_host.Start();
        HWND hwnd = m_host.Window(640, 480);
        ASSERT_NE(hwnd, nullptr);
        IDirect3DDevice8* device = m_host.Device(hwnd);
        ASSERT_NE(device, nullptr);
        m_man = std::make_unique<CGMan>();
        // Init reports success as 0.
        ASSERT_EQ(m_man->Init(hwnd, device, 4096), 0u);
        m_world.Services().SetGMan(m_man.get());
        m_world.Stage().m_nAreaWidth = m_world.Stage().m_nAreaDepth = 200000;
        m_log = CSlgEntity::Create<MessageLog>(&m_world, 0xE0);
        m_menu = CSlgEntity::Create<RingMenu>(&m_world, 0xE0);
        ASSERT_TRUE(m_log && m_menu);
        // The unit code reaches the fake log and menu through these HUD handles, not through the
        // fixture pointers.
        m_world.m_hud.hMessage = m_log->GetHandle();
        m_world.m_hud.hRingMenu = m_menu->GetHandle();
    }
    // This undoes SetUp in reverse. The camera is created with new by Camera() and owned by the
    // fixture. The base TearDown runs while the manager is still attached; the manager is then
    // detached from the services, released, and the device host stops last.
    void TearDown() override
    {
        if (m_world.m_pCamera)
        {
            delete m_world.m_pCamera;
            m_world.m_pCamera = nullptr;
        }
        SlgUnitTest::TearDown();
        m_world.Services().SetGMan(nullptr);
        if (m_man)
            m_man->Release();
        m_man.reset();
        m_host.Stop();
    }

    // A unit in its present state, idle, with every row speaking its one line.
    CSlgUnit* Unit(uint16_t id, uint16_t code, uint16_t side, uint8_t type, const Vector3& at = Vector3())
    {
        // MakeUnit may fail; the null check lets the test stop on its own ASSERT instead of
        // crashing here.
        CSlgUnit* unit = MakeUnit(id, code, side, type, 0, at);
        EXPECT_NE(unit, nullptr);
        if (!unit)
            return nullptr;
        // Starting from IdleRoutine gives the click tests a known routine to compare against.
        unit->SetRoutine(&CSlgUnit::IdleRoutine);
        // With a probability of 1 and a single line of weight 1 in every row, each message row the
        // unit raises always produces exactly one ShowMessage call. This is what lets the commit
        // test expect exactly one logged row.
        for (int row = 0; row < SLG_MESSAGE_ROWS; row++)
        {
            SlgUnitMessageRow& r = unit->Voice().pRows[row];
            r.fProbability = 1.0f;
            r.nLines = 1;
            r.lines[0] = SlgMessageLine{};
            r.lines[0].fWeight = 1.0f;
        }
        return unit;
    }

    // A stand-in picture: any object of the manager serves as a sprite, hidden at first.
    HGOBJ Picture()
    {
        // Six vertices make one quad as two triangles, matching the six-vertex stride that Quad
        // and QuadColour read. The sprite is hidden so that any visible sprite was shown by the
        // code under test.
        HGOBJ h = m_man->CreatePrimeObj(6, D3DPT_TRIANGLELIST, 0xFFFFFFFF);
        EXPECT_NE(h, nullptr);
        m_man->Show(h, FALSE);
        return h;
    }

    // Every panel and status slot gets its own sprite, so icon tests can index hStatus freely.
    void GivePanel(CSlgUnit* unit)
    {
        for (HGOBJ& h : unit->Status().sprites.hPanel)
            h = Picture();
        for (HGOBJ& h : unit->Status().sprites.hStatus)
            h = Picture();
    }

    // The camera is made once, with its eye at z = -1000. Later calls only change the distance, so
    // a loop over distances reuses the same object.
    CSlgCamera* Camera(float distance)
    {
        if (!m_world.m_pCamera)
            m_world.m_pCamera =
                new CSlgCamera(SlgCameraInit{&m_world, Vector3(0.f, 0.f, -1000.f), Vector3()});
        m_world.m_pCamera->m_fDistance = distance;
        return m_world.m_pCamera;
    }

    // A null handle counts as hidden, so slots never filled, as with no manager, read as not
    // shown.
    bool Shown(HGOBJ h) { return h && m_man->IsShow(h); }

    // The x range and the y range of a bar's first quad.
    struct Span
    {
        // x0 and y0 come from the quad's first vertex, and x1 and y1 from its sixth.
        float x0, x1, y0, y1;
    };
    // Each bar row is six vertices, so row r starts at vertex 6 * r. The lock is taken for reading
    // and released before returning; a failed lock yields an all-zero span.
    Span Quad(HGOBJ h, int row = 0)
    {
        tagVSprite* v = m_man->LockPrimeVertex(h, TRUE);
        EXPECT_NE(v, nullptr);
        if (!v)
            return {};
        const tagVSprite* q = v + 6 * row;
        const Span span{q[0].x, q[5].x, q[0].y, q[5].y};
        m_man->LockPrimeVertex(h, FALSE);
        return span;
    }
    // A failed lock returns a sentinel rather than 0, so it can never pass for the 0 expected of
    // an unfilled row.
    DWORD QuadColour(HGOBJ h, int row)
    {
        tagVSprite* v = m_man->LockPrimeVertex(h, TRUE);
        const DWORD c = v ? v[6 * row].diffuse : 0xDEADBEEF;
        m_man->LockPrimeVertex(h, FALSE);
        return c;
    }

    DeviceHost m_host;
    std::unique_ptr<CGMan> m_man;
    MessageLog* m_log = nullptr;
    RingMenu* m_menu = nullptr;
};

// With the identity view and projection of a headless world, z = 0.5 on the axis projects to (320, 240).
const Vector3 kCentre(0.f, 0.f, 0.5f);

TEST_F(SlgUnitStatusTest, IconSlidesRightAsTheCameraComesClose)
{
    CSlgUnit* unit = Unit(1, 0x2001, 0x20, 0x50, kCentre);
    ASSERT_NE(unit, nullptr);
    unit->Status().sprites.hIcon = Picture();

    // Without a camera the icon keeps its far place.
    slgunitstatus::ScreenPlace place = slgunitstatus::PlaceSprites(*unit);
    // The far place is 48 left of and 30 above the projected point: (272, 210).
    EXPECT_EQ(320 - 48, place.iconX);
    EXPECT_EQ(240 - 30, place.iconY);

    // The slide is 108 pixels at distance 0 and falls off linearly, reaching nothing at 130000 /
    // 12 and beyond. Half that distance, 130000 / 24, gives half the slide: 320 + 54 - 48 = 326.
    const struct
    {
        float distance;
        int x;
    } cases[] = {{0.f, 320 + 108 - 48},
                 {130000.f / 24.f, 320 + 54 - 48},
                 {130000.f / 12.f, 320 - 48},
                 {50000.f, 320 - 48}};
    for (const auto& c : cases)
    {
        // The same camera is reused, with only its distance changed per case.
        Camera(c.distance);
        place = slgunitstatus::PlaceSprites(*unit);
        EXPECT_EQ(c.x, place.iconX) << c.distance;
        // PlaceSprites also records the icon's x in the unit's status, not just in the returned
        // place.
        EXPECT_EQ(c.x, unit->Status().nScreenX);
        RECT rc{};
        ASSERT_TRUE(m_man->GetRect(unit->Status().sprites.hIcon, &rc));
        EXPECT_EQ(c.x, rc.left) << c.distance;
        // Only x slides; the top stays at 240 - 30 whatever the distance.
        EXPECT_EQ(210, rc.top);
    }
}

TEST_F(SlgUnitStatusTest, LabelOfThePresentViewShowsOnlyForAFarLivingUnit)
{
    CSlgUnit* unit = Unit(1, 0x2001, 0x20, 0x50, kCentre);
    ASSERT_NE(unit, nullptr);
    SlgUnitSprites& s = unit->Status().sprites;
    s.hBattleLabel = Picture();
    s.hMapLabel = Picture();
    unit->Status().bFar = 1;

    slgunitstatus::PlaceSprites(*unit);
    EXPECT_TRUE(Shown(s.hBattleLabel));
    EXPECT_FALSE(Shown(s.hMapLabel));
    RECT rc{};
    ASSERT_TRUE(m_man->GetRect(s.hBattleLabel, &rc));
    // The label sits 8 left of and 8 above the projected point (320, 240).
    EXPECT_EQ(312, rc.left);
    EXPECT_EQ(232, rc.top);

    // In map view, the map label replaces the battle label.
    m_world.m_bMapView = 1;
    slgunitstatus::PlaceSprites(*unit);
    EXPECT_FALSE(Shown(s.hBattleLabel));
    EXPECT_TRUE(Shown(s.hMapLabel));

    // Close by (not the farthest detail), dying, or while time stands still: no label.
    unit->Status().bFar = 0;
    // Each of the three cases must hide the label on its own, so each one is undone before the
    // next is tried.
    slgunitstatus::PlaceSprites(*unit);
    EXPECT_FALSE(Shown(s.hMapLabel));
    unit->Status().bFar = 1;
    // Any non-zero death clock counts as dying here.
    unit->Life().fDeathClock = 0.5f;
    slgunitstatus::PlaceSprites(*unit);
    EXPECT_FALSE(Shown(s.hMapLabel));
    unit->Life().fDeathClock = 0.f;
    // The clock stays frozen for the rest of the test.
    m_world.Clock().Freeze(1);
    slgunitstatus::PlaceSprites(*unit);
    EXPECT_FALSE(Shown(s.hMapLabel));
}

TEST_F(SlgUnitStatusTest, BarsMeasureDurabilityAndTheDisplayedLoss)
{
    CSlgUnit* unit = Unit(1, 0x2001, 0x20, 0x50, kCentre);
    ASSERT_NE(unit, nullptr);
    unit->Status().bStatusPrimitives = 1;
    // With bStatusPrimitives set, OpenSprites builds all four bar objects itself, and nothing is
    // left pending on images.
    slgunitstatus::OpenSprites(*unit);
    SlgUnitSprites& s = unit->Status().sprites;
    ASSERT_TRUE(s.hBar && s.hLossBar && s.hPanelBars && s.hPanelLossBars);
    EXPECT_EQ(0u, unit->Status().bImagesPending);
    // The world bar's priority is derived from the unit's status layer, while the panel bars use a
    // fixed value.
    EXPECT_EQ(0x7F00u + 4u * static_cast<UINT>(unit->Status().nStatusLayer) + 3u, m_man->GetPriority(s.hBar));
    EXPECT_EQ(0x8002u, m_man->GetPriority(s.hPanelBars));
    unit->Status().bStatusVisible = 1;
    // Display state 2 draws bars for every unit, unlike state 1 further down.
    m_world.m_nDisplayState = 2;

    // With this unit, the full bar is 80 long for 1000 durability. For example, real 500 gives 40.
    // The loss bar is the shown value minus the real one on the same scale: 750 - 500 = 250 gives
    // 20.
    const struct
    {
        uint32_t real, shown;
        float barLength, lossLength;
        bool lossShown;
    } cases[] = {
        {1000, 1000, 80.f, 0.f, false},
        {500, 750, 40.f, 20.f, true},
        {0, 1000, 0.f, 80.f, true},
        {250, 250, 20.f, 0.f, false},
        // Displayed below the real value (raised by a repair): no loss, never a wrapped length.
        {900, 100, 72.f, 0.f, false},
    };
    for (const auto& c : cases)
    {
        unit->Gauges().nDurability = c.real;
        unit->Gauges().nShownDurability = c.shown;
        const slgunitstatus::ScreenPlace place = slgunitstatus::PlaceSprites(*unit);
        slgunitstatus::UpdateBars(*unit, place);
        const Span bar = Quad(s.hBar);
        // The bar starts 8 right of the icon and is 2 high, from 15 to 17 below the icon's top.
        EXPECT_FLOAT_EQ(static_cast<float>(place.iconX + 8), bar.x0) << c.real;
        EXPECT_FLOAT_EQ(c.barLength, bar.x1 - bar.x0) << c.real;
        EXPECT_FLOAT_EQ(static_cast<float>(place.iconY + 15), bar.y0);
        EXPECT_FLOAT_EQ(static_cast<float>(place.iconY + 17), bar.y1);
        EXPECT_TRUE(Shown(s.hBar));
        EXPECT_EQ(c.lossShown, Shown(s.hLossBar)) << c.real << " " << c.shown;
        if (c.lossShown)
        {
            const Span loss = Quad(s.hLossBar);
            // The loss bar continues from the end of the durability bar.
            EXPECT_FLOAT_EQ(bar.x1, loss.x0);
            EXPECT_FLOAT_EQ(c.lossLength, loss.x1 - loss.x0);
        }
    }

    // Status mode 1 draws a commanded unit's bars at half size beside its point, without the icon.
    unit->Status().sprites.hIcon = Picture();
    // In mode 1, 500 durability gives a bar of 20, half the 40 seen in mode 2. It starts at 320 -
    // 20 + 4 = 304.
    m_world.m_nDisplayState = 1;
    unit->Command().bCommanded = 1;
    unit->Gauges().nDurability = 500;
    unit->Gauges().nShownDurability = 500;
    slgunitstatus::ScreenPlace place = slgunitstatus::PlaceSprites(*unit);
    slgunitstatus::UpdateBars(*unit, place);
    Span bar = Quad(s.hBar);
    EXPECT_FLOAT_EQ(320.f - 20.f + 4.f, bar.x0);
    EXPECT_FLOAT_EQ(20.f, bar.x1 - bar.x0);
    EXPECT_TRUE(Shown(s.hBar));
    EXPECT_FALSE(Shown(s.hIcon));
    // ... and none for the other units; an open ring menu shows every unit in full.
    unit->Command().bCommanded = 0;
    // Only the commanded flag changes; the same place is reused.
    slgunitstatus::UpdateBars(*unit, place);
    EXPECT_FALSE(Shown(s.hBar));
    // With the popup open, state 1 is overridden and the icon comes back as well.
    m_menu->m_bOpen = 1;
    slgunitstatus::UpdateBars(*unit, place);
    EXPECT_TRUE(Shown(s.hBar));
    EXPECT_TRUE(Shown(s.hIcon));
}

TEST_F(SlgUnitStatusTest, UpdateRaisesTheDisplayedValueAtOnceAndLowersItGradually)
{
    CSlgUnit* unit = Unit(1, 0x1001, 0x40, 0x40, kCentre);
    ASSERT_NE(unit, nullptr);
    unit->Gauges().nDurability = 800;
    unit->Gauges().nShownDurability = 300; // repaired since the last frame
    unit->Gauges().nEnergy = 100;
    unit->Gauges().nShownEnergy = 180;
    // In a single update, the raised durability jumps straight to the real value, while the
    // lowered energy moves only part of the way.
    unit->Update(0.1f);
    EXPECT_EQ(800u, unit->Gauges().nShownDurability);
    EXPECT_EQ(180u - 32u, unit->Gauges().nShownEnergy); // (180 - 100) x 0.1 x 4
}

TEST_F(SlgUnitStatusTest, PanelRowsColourByCommandAndGaugeCode)
{
    CSlgUnit* unit = Unit(1, 0x1002, 0x40, 0x40, kCentre);
    ASSERT_NE(unit, nullptr);
    unit->Status().bStatusPrimitives = 1;
    // The sprites are opened first so the panel bar objects exist before GivePanel fills the panel
    // slots.
    slgunitstatus::OpenSprites(*unit);
    GivePanel(unit);
    SlgUnitSprites& s = unit->Status().sprites;
    m_man->Show(s.hPanel[0], TRUE);
    unit->Command().bCommanded = 1;
    unit->Gauges().nMaxDurability = 1000;
    // Durability is 500 of 1000, energy 50 of 200 with 100 shown, and the gauge is 100 shown as
    // 100.
    unit->Gauges().nDurability = unit->Gauges().nShownDurability = 500;
    unit->Gauges().nMaxEnergy = 200;
    unit->Gauges().nEnergy = 50;
    unit->Gauges().nShownEnergy = 100;
    unit->Gauges().nGauge = unit->Gauges().nShownGauge = 100;
    // The panel bars are placed at fixed screen positions, so an empty place is passed.
    slgunitstatus::UpdateBars(*unit, slgunitstatus::ScreenPlace{});
    ASSERT_TRUE(Shown(s.hPanelBars));
    const Span rows[3] = {Quad(s.hPanelBars, 0), Quad(s.hPanelBars, 1), Quad(s.hPanelBars, 2)};
    // Panel rows start at x 568, are 3 high and sit 15 apart (419, then 434). A full row is 48
    // long: durability 500 / 1000 gives 24, energy 50 / 200 gives 12, and a gauge of 100 fills all
    // 48.
    EXPECT_FLOAT_EQ(568.f, rows[0].x0);
    EXPECT_FLOAT_EQ(24.f, rows[0].x1 - rows[0].x0);
    EXPECT_FLOAT_EQ(419.f, rows[0].y0);
    EXPECT_FLOAT_EQ(422.f, rows[0].y1);
    EXPECT_FLOAT_EQ(12.f, rows[1].x1 - rows[1].x0);
    EXPECT_FLOAT_EQ(434.f, rows[1].y0);
    EXPECT_FLOAT_EQ(48.f, rows[2].x1 - rows[2].x0);
    const Span energyLoss = Quad(s.hPanelLossBars, 1);
    // The energy loss is (100 - 50) / 200 x 48 = 12, drawn straight after the energy row.
    EXPECT_FLOAT_EQ(rows[1].x1, energyLoss.x0);
    EXPECT_FLOAT_EQ(12.f, energyLoss.x1 - energyLoss.x0);
    // The energy and gauge rows share one colour; the loss bar has its own.
    EXPECT_EQ(0xFFFFFF00u, QuadColour(s.hPanelBars, 1));
    EXPECT_EQ(0xFFFF6000u, QuadColour(s.hPanelLossBars, 1));
    EXPECT_EQ(0xFFFFFF00u, QuadColour(s.hPanelBars, 2));

    // A unit that takes no commands has no energy row; a code outside 0x10v1..0x10v5 no gauge row.
    unit->Behaviour().dwBehaviour &= ~SLGBEH_COMMANDABLE;
    // 0x1006 is one past the 0x10v1..0x10v5 range, so it drops the gauge row.
    unit->Identity().nUnitCode = 0x1006;
    slgunitstatus::UpdateBars(*unit, slgunitstatus::ScreenPlace{});
    // A dropped row reads colour 0, while the durability row keeps its colour.
    EXPECT_EQ(0u, QuadColour(s.hPanelBars, 1));
    EXPECT_EQ(0u, QuadColour(s.hPanelBars, 2));
    EXPECT_EQ(0xFFFFFF00u, QuadColour(s.hPanelBars, 0));

    // Not commanded: no panel bars.
    unit->Command().bCommanded = 0;
    // Without command, both panel bar objects are hidden, not just emptied.
    slgunitstatus::UpdateBars(*unit, slgunitstatus::ScreenPlace{});
    EXPECT_FALSE(Shown(s.hPanelBars));
    EXPECT_FALSE(Shown(s.hPanelLossBars));
}

TEST_F(SlgUnitStatusTest, ShowOrderIconsShowsTheIconOfTheOrderTypeForTheCommandedUnitOnly)
{
    CSlgUnit* unit = Unit(1, 0x1001, 0x40, 0x40);
    ASSERT_NE(unit, nullptr);
    GivePanel(unit);
    // The six order icons are consecutive slots from hStatus[7] on.
    HGOBJ* icons = &unit->Status().sprites.hStatus[7]; // wait, move, attack, escort, supply, repair
    // The icons follow the ring target; the commanded flag is not set in this test.
    m_world.m_hud.hRingTarget = unit->GetHandle();

    const struct
    {
        int type;
        int icon;
    } cases[] = {{SLGORDER_WAIT, 0},   {SLGORDER_MOVE, 1},   {SLGORDER_ATTACK, 2},
                 {SLGORDER_ESCORT, 3}, {SLGORDER_SUPPLY, 4}, {SLGORDER_REPAIR, 5}};
    for (const auto& c : cases)
    {
        // The unit's current order is replaced each round; the old one is deleted first.
        delete unit->Orders().pOrder;
        unit->Orders().pOrder = new InputOrder(unit, &m_world, c.type, 2);
        // The answer 2 only keeps the order "in input"; the icon depends on the type alone.
        unit->ShowOrderIcons(1, 0);
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(i == c.icon, Shown(icons[i])) << c.type << " icon " << i;
    }

    // Without a current order the last order code decides; a fade runs an effect on the icon.
    delete unit->Orders().pOrder;
    // With no current order, nLastOrder picks the icon. A non-zero fade argument puts an effect on
    // it.
    unit->Orders().pOrder = nullptr;
    unit->Orders().nLastOrder = SLGORDER_MOVE;
    unit->ShowOrderIcons(1, 100);
    EXPECT_TRUE(Shown(icons[1]));
    EXPECT_NE(0u, m_man->GetState(icons[1], GOBJ_STATE_EFFECT));
    EXPECT_FALSE(Shown(icons[5]));

    // A zero first argument hides the icons even for the ring target.
    unit->ShowOrderIcons(0, 0);
    EXPECT_FALSE(Shown(icons[1]));

    // Another unit commanded: all six hidden.
    unit->ShowOrderIcons(1, 0);
    // The icon is shown first, so this checks that losing the ring target really hides it.
    m_world.m_hud.hRingTarget = SLG_NULL_HANDLE;
    unit->ShowOrderIcons(1, 0);
    for (int i = 0; i < 6; i++)
        EXPECT_FALSE(Shown(icons[i]));
}

TEST_F(SlgUnitStatusTest, BehaviourIconsFollowSeekingAndEngaging)
{
    CSlgUnit* unit = Unit(1, 0x1001, 0x40, 0x40);
    ASSERT_NE(unit, nullptr);
    GivePanel(unit);
    // Each behaviour has three icons, from hStatus[1] for seeking and from hStatus[4] for
    // engaging. Index 0 means the behaviour is off, 1 means it is on but idle, and 2 means it is
    // on and active now.
    const HGOBJ* seek = &unit->Status().sprites.hStatus[1];
    const HGOBJ* engage = &unit->Status().sprites.hStatus[4];
    m_world.m_hud.hRingTarget = unit->GetHandle();
    m_man->Show(unit->Status().sprites.hPanel[0], TRUE);

    // The last case shows that an active flag without its behaviour bit still shows icon 0.
    const struct
    {
        uint32_t behaviour;
        int seeking, engaging;
        int seekIcon, engageIcon;
    } cases[] = {{0, 0, 0, 0, 0},
                 {SLGBEH_SEEK | SLGBEH_ENGAGE, 0, 0, 1, 1},
                 {SLGBEH_SEEK | SLGBEH_ENGAGE, 1, 1, 2, 2},
                 {SLGBEH_SEEK, 1, 1, 2, 0}};
    for (const auto& c : cases)
    {
        // Only the seek and engage bits are replaced, so the unit's other behaviour bits, such as
        // being commandable, are kept.
        unit->Behaviour().dwBehaviour =
            (unit->Behaviour().dwBehaviour & ~(SLGBEH_SEEK | SLGBEH_ENGAGE)) | c.behaviour;
        unit->Behaviour().bSeekingNow = c.seeking;
        unit->Behaviour().bEngagingNow = c.engaging;
        unit->UpdateBehaviourIcons();
        for (int i = 0; i < 3; i++)
        {
            EXPECT_EQ(i == c.seekIcon, Shown(seek[i])) << c.behaviour << " seek " << i;
            EXPECT_EQ(i == c.engageIcon, Shown(engage[i])) << c.behaviour << " engage " << i;
        }
    }

    // Not commanded: hidden.
    m_world.m_hud.hRingTarget = SLG_NULL_HANDLE;
    // Clearing the ring target hides all six icons, whatever the flags.
    unit->UpdateBehaviourIcons();
    for (int i = 0; i < 3; i++)
        EXPECT_FALSE(Shown(seek[i]) || Shown(engage[i]));
}

TEST_F(SlgUnitStatusTest, PanelFadesInWhenTheUnitBecomesCommanded)
{
    CSlgUnit* unit = Unit(1, 0x1001, 0x40, 0x40);
    ASSERT_NE(unit, nullptr);
    GivePanel(unit);
    unit->Command().bCommanded = 1;
    m_world.m_hud.hRingTarget = unit->GetHandle();
    unit->Orders().nLastOrder = SLGORDER_ATTACK;
    unit->Weapons().bSpecialArmed = 1;
    // Every panel sprite becomes visible with an effect running, which is the fade.
    slgunitstatus::UpdatePanel(*unit);
    for (HGOBJ h : unit->Status().sprites.hPanel)
    {
        EXPECT_TRUE(Shown(h));
        EXPECT_NE(0u, m_man->GetState(h, GOBJ_STATE_EFFECT));
    }
    // hStatus[0] is expected shown along with the armed special.
    EXPECT_TRUE(Shown(unit->Status().sprites.hStatus[0]));
    EXPECT_TRUE(Shown(unit->Status().sprites.hStatus[7 + 2])); // the attack icon
    // When shown by the panel, the attack icon carries this diffuse colour.
    EXPECT_EQ(0xFFFF2020u, m_man->GetDiffuseColor(unit->Status().sprites.hStatus[7 + 2]));
}

TEST_F(SlgUnitStatusTest, RightClickOnTheUnitUnderTheCursorOpensTheCommandMenu)
{
    CSlgUnit* unit = Unit(1, 0x1001, 0x40, 0x40);
    ASSERT_NE(unit, nullptr);
    unit->Command().bUnderCursor = 1;
    m_world.Input().PressRight();
    m_world.Input().PressLeft();
    // Both clicks were pressed, and both are consumed by the unit under the cursor.
    slgunitstatus::TakeClicks(*unit);
    // The click switches the unit to the command menu routine, makes it the ring target, and
    // passes it to the menu's SetTarget.
    EXPECT_TRUE(unit->Routine() == &CSlgUnit::OpenCommandMenu);
    EXPECT_EQ(unit->GetHandle(), m_world.m_hud.hRingTarget);
    EXPECT_EQ(unit->GetHandle(), m_menu->m_hTarget);
    EXPECT_EQ(0, m_world.Input().RightClick());
    EXPECT_EQ(0, m_world.Input().LeftClick());

    // A unit not under the cursor ignores the clicks.
    CSlgUnit* other = Unit(2, 0x1002, 0x40, 0x40);
    // The first unit is still flagged under the cursor, but only the other unit takes the clicks.
    // The right click stays pending for someone else.
    ASSERT_NE(other, nullptr);
    m_world.Input().PressRight();
    slgunitstatus::TakeClicks(*other);
    EXPECT_TRUE(other->Routine() == &CSlgUnit::IdleRoutine);
    EXPECT_EQ(1, m_world.Input().RightClick());
}

TEST_F(SlgUnitStatusTest, UnitUnderTheCursorSnapsTheGroundPointOfAnAttackEntry)
{
    CSlgUnit* player = Unit(1, 0x1001, 0x40, 0x40);
    CSlgUnit* enemy = Unit(2, 0x2001, 0x50, 0x50, Vector3(100.f, 0.f, 200.f));
    CSlgUnit* friendUnit = Unit(3, 0x1002, 0x40, 0x40, Vector3(-100.f, 0.f, 0.f));
    ASSERT_TRUE(player && enemy && friendUnit);
    m_world.m_hud.hRingTarget = player->GetHandle();
    // The player's attack order is still being entered (answer 2), as the ring target.
    player->Orders().pInputOrder = new InputOrder(player, &m_world, SLGORDER_ATTACK, 2);

    friendUnit->Command().bUnderCursor = 1;
    // A friendly unit under the cursor does not become the attack point.
    slgunitstatus::TakeClicks(*friendUnit);
    EXPECT_EQ(0, m_world.m_bGroundClick);

    enemy->Command().bUnderCursor = 1;
    slgunitstatus::TakeClicks(*enemy);
    // An enemy under the cursor turns the entry into a ground click at the enemy's own position.
    EXPECT_EQ(1, m_world.m_bGroundClick);
    EXPECT_TRUE(Near(Vector3(100.f, 0.f, 200.f), m_world.m_groundClick));
}

TEST_F(SlgUnitStatusTest, PickingOffersTheUnitHitByTheCursorRay)
{
    CSlgUnit* unit = Unit(1, 0x2001, 0x20, 0x50, Vector3(0.f, 0.f, 500.f));
    ASSERT_NE(unit, nullptr);
    unit->Status().sprites.hBattleLabel = Picture();
    unit->Status().sprites.hIcon = Picture();
    Camera(1000.f);
    m_world.Input().m_pickOrigin = Vector3(0.f, 0.f, -1000.f);
    m_world.Input().m_pickDir = Vector3(0.f, 0.f, 1.f);

    // Not a click target in the present pick mode: not offered.
    slgunitstatus::OfferForPick(*unit);
    // A label that is not clickable in the present mode keeps the unit out of picking.
    EXPECT_TRUE(m_world.m_hCandidate.IsNull());

    m_man->SetClickMode(unit->Status().sprites.hBattleLabel, TRUE, FALSE);
    ASSERT_NE(0u, m_man->GetState(unit->Status().sprites.hBattleLabel, GOBJ_STATE_CLICKABLE));
    // Even when clickable, no unit is offered while the camera is being dragged.
    m_world.Input().m_bCameraDrag = 1;
    slgunitstatus::OfferForPick(*unit);
    EXPECT_TRUE(m_world.m_hCandidate.IsNull());
    m_world.Input().m_bCameraDrag = 0;

    // A ray that passes beside the hull.
    m_world.Input().m_pickOrigin = Vector3(300.f, 0.f, -1000.f);
    // A ray 300 to the side of the unit's centre misses it.
    slgunitstatus::OfferForPick(*unit);
    EXPECT_TRUE(m_world.m_hCandidate.IsNull());

    m_world.Input().m_pickOrigin = Vector3(0.f, 0.f, -1000.f);
    slgunitstatus::OfferForPick(*unit);
    EXPECT_EQ(unit->GetHandle(), m_world.m_hCandidate);
    // The camera eye is at z = -1000 and the unit at z = 500, giving 1500.
    EXPECT_FLOAT_EQ(1500.f, m_world.m_fNearestCandidate); // |dz| from the camera's eye

    // The icon under the cursor picks the unit whatever the ray.
    m_world.m_hCandidate = SLG_NULL_HANDLE;
    // The candidate and its distance are reset so the earlier hit cannot satisfy this check.
    m_world.m_fNearestCandidate = 999999.f;
    m_world.Input().m_pickOrigin = Vector3(300.f, 0.f, -1000.f);
    // The ray is moved off the hull again, so only the icon can make the pick.
    m_world.Input().m_hHudUnderMouse = unit->Status().sprites.hIcon;
    slgunitstatus::OfferForPick(*unit);
    EXPECT_EQ(unit->GetHandle(), m_world.m_hCandidate);
}

TEST_F(SlgUnitStatusTest, OrderUnderInputCancelledOrCommitted)
{
    CSlgUnit* unit = Unit(1, 0x1001, 0x40, 0x40);
    ASSERT_NE(unit, nullptr);

    // Still being entered: the battle stands still and the pause key is refused.
    unit->Orders().pInputOrder = new InputOrder(unit, &m_world, SLGORDER_MOVE, 2);
    // Pausing is allowed beforehand, to show that order entry takes that permission away.
    m_world.Clock().AllowPause(1);
    slgunitstatus::UpdateInputOrder(*unit);
    EXPECT_NE(nullptr, unit->Orders().pInputOrder);
    EXPECT_EQ(1, m_world.Clock().IsSystemPaused());
    EXPECT_EQ(0, m_world.Clock().PauseAllowed());

    // Cancelled: gone, the special's armed flag back as it was, the pauses released.
    static_cast<InputOrder*>(unit->Orders().pInputOrder)->m_nAnswer = 0;
    unit->Weapons().bSavedSpecialArmed = 1;
    unit->Weapons().bSpecialArmed = 0;
    m_world.m_bOrderEntry = 1;
    // A cancel must leave the current order untouched, so its pointer is kept for comparison.
    CSlgOrder* current = unit->Orders().pOrder;
    slgunitstatus::UpdateInputOrder(*unit);
    EXPECT_EQ(nullptr, unit->Orders().pInputOrder);
    EXPECT_EQ(current, unit->Orders().pOrder);
    // Cancelling restores the special's armed flag from its saved copy.
    EXPECT_EQ(1, unit->Weapons().bSpecialArmed);
    EXPECT_EQ(0, m_world.Clock().IsSystemPaused());
    EXPECT_EQ(1, m_world.Clock().PauseAllowed());
    EXPECT_EQ(0, m_world.m_bOrderEntry);
    // A cancelled order raises no message.
    EXPECT_TRUE(m_log->rows.empty());

    // Committed: the current and the interrupt order go, the entered order runs and the pilot answers.
    InputOrder* entered = new InputOrder(unit, &m_world, SLGORDER_MOVE, 1);
    // The committed order object itself becomes the current order; it is not copied.
    unit->Orders().pInputOrder = entered;
    unit->Orders().pInterruptOrder = new InputOrder(unit, &m_world, SLGORDER_ATTACK, 2);
    // Seeking, engaging and the path are all set so the commit can be seen to clear each of them.
    unit->Behaviour().bSeekingNow = unit->Behaviour().bEngagingNow = 1;
    unit->Steering().nPathPoints = 3;
    unit->Weapons().bSpecialArmed = 0;
    slgunitstatus::UpdateInputOrder(*unit);
    EXPECT_EQ(entered, unit->Orders().pOrder);
    EXPECT_EQ(nullptr, unit->Orders().pInputOrder);
    EXPECT_EQ(nullptr, unit->Orders().pInterruptOrder);
    EXPECT_EQ(0,
              unit->Behaviour().bSeekingNow + unit->Behaviour().bEngagingNow + unit->Steering().nPathPoints);
    // Unlike a cancel, a commit does not restore the saved armed flag, even though it is still 1.
    EXPECT_EQ(0, unit->Weapons().bSpecialArmed);
    EXPECT_EQ(0, m_world.Clock().IsSystemPaused());
    EXPECT_EQ(1, m_world.Clock().PauseAllowed());
    // Exactly one ORDER row is logged, which relies on the always-speaking rows set up in Unit().
    EXPECT_EQ(std::vector<int>{SLGMSG_ORDER}, m_log->rows);
}

TEST_F(SlgUnitStatusTest, FirstFrameOpensSpritesWithoutImagesOrManagerSafely)
{
    // No 2D manager: nothing is made, the unit still runs its frames.
    m_world.Services().SetGMan(nullptr);
    // The manager is detached before the unit is made, so the unit never sees one.
    CSlgUnit* unit = Unit(1, 0x1001, 0x40, 0x40, kCentre);
    ASSERT_NE(unit, nullptr);
    unit->Status().bStatusPrimitives = 1;
    unit->Command().bUnderCursor = 1;
    m_world.m_hud.hUnderCursor = unit->GetHandle();
    m_world.m_hud.hRingTarget = unit->GetHandle();
    for (int i = 0; i < 5; i++)
        unit->Update(0.05f);
    // Even without a manager, nothing is left pending, no bar is made and the status layer is
    // settled at the top.
    EXPECT_EQ(0, unit->Status().bImagesPending);
    EXPECT_EQ(nullptr, unit->Status().sprites.hBar);
    EXPECT_EQ(SLG_STATUS_LAYER_TOP, unit->Status().nStatusLayer);
    // The manager is put back so the base TearDown runs with it attached, as in every other test.
    m_world.Services().SetGMan(m_man.get());
}

TEST_F(SlgUnitStatusTest, WallContactStartsOneForcedMoveBackInside)
{
    CSlgUnit* unit = Unit(1, 0x1001, 0x40, 0x40);
    ASSERT_NE(unit, nullptr);
    unit->m_bClamped = 1;
    // The unit is pressed against a wall at x = 1000 whose normal points back inside, toward -x.
    unit->m_wallPoint = Vector3(1000.f, 0.f, 0.f);
    unit->m_wallNormal = Vector3(-1.f, 0.f, 0.f);
    unit->Command().bClickRight = 1;
    unit->Orders().nPending = 2;
    unit->Update(0.01f);
    auto* move = dynamic_cast<CSlgOrderMove*>(unit->Orders().pForcedOrder);
    ASSERT_NE(move, nullptr);
    // The forced move has a single waypoint, 300 along the normal from the wall point: (700, 0,
    // 0).
    ASSERT_EQ(1, move->GetWaypointCount());
    EXPECT_TRUE(Near(Vector3(1000.f - 300.f, 0.f, 0.f), move->GetWaypoint(0)));
    EXPECT_EQ(1, unit->Orders().bForcedMoveStarted);
    // Starting the forced move also drops the pending right click and the pending order.
    EXPECT_EQ(0, unit->Command().bClickRight);
    EXPECT_EQ(SLG_PENDING_NONE, unit->Orders().nPending);

    // Still at the wall the next frame: the same forced order goes on.
    unit->m_bClamped = 1;
    // The unit is clamped again, but no second forced order is made while the first is still
    // running.
    unit->Update(0.01f);
    EXPECT_EQ(move, unit->Orders().pForcedOrder);
}

} // namespace
