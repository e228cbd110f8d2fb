// The unit marker: which parts a frame's request shows, their fades, the distance number, the dials and the
// band, a target that goes away, the unit that makes the marker and the orders that feed it, and a frame of
// it on a device.
#include "UnitTestSupport.h"
#include "d3d_support.h"

#include "battle/units/SlgOrder.h"
#include "battle/units/SlgUnitMarker.h"
#include "battle/world/SlgCamera.h"
#include "battle/world/load/SlgParams.h"
#include "battle/world/ui/DigitCounter.h"

#include <cmath>
#include <limits>

namespace {

using namespace unittest;
using XMath::Vector3;

constexpr float kPi = 3.14159265358979f;
// Exact in binary: four frames make a whole fade.
constexpr float kQuarterFade = 0.0625f;
// Under the identity view-projection of the fixture this lands on the layout's centre.
const Vector3 kCentre(0.f, 0.f, 0.5f);
// Vertices of the dials' lines: two pointers, three circles of 100 segments, 20 ticks (range) or 10 (aim).
constexpr int kRangeLineVertices = 2 * (2 + 300 + 20);
// Worked out, the range dial has 644 vertices and the aim dial 624. Both dials together draw 1268,
// and the aim dial's lines start at offset 644.
constexpr int kAimLineVertices = 2 * (2 + 300 + 10);

// Two bearings within tolerance degrees of each other, across the turn's end.
::testing::AssertionResult AngleNear(float expected, float actual, float tolerance = 0.05f)
{
    // std::remainder folds the difference into -180 to 180. So 359.98 against 0 gives 0.02 and
    // passes, while 359.64 against 0.1 gives 0.46 and fails.
    const float d = std::fabs(std::remainder(expected - actual, 360.f));
    if (d <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "bearing " << actual << ", expected " << expected;
}

// Every test gets a params object with fixed radii, bands, ring sizes, marker alpha 200 and mode
// colours, plus the identity view-projection and a battle camera, so markers land on known screen
// points.
class SlgUnitMarkerTest : public SlgUnitTest
{
protected:
    void SetUp() override
    {
        SlgUnitTest::SetUp();
        // Params are built from an empty path, and every value the tests read is then set by hand.
        m_world.Services().SetParams(new CSlgParams(&m_world, ""));
        CSlgParams& p = *m_world.Services().Params();
        p.m_fRangeBand = 5.f;
        p.m_fAimBand = 4.f;
        p.m_fRangeRadii[0] = 64.f; // 920
        p.m_fRangeRadii[1] = 52.f; // 921
        p.m_fRangeRadii[2] = 40.f; // 922
        p.m_fAimRadii[0] = 44.f;   // 930
        p.m_fAimRadii[1] = 36.f;   // 931
        p.m_fAimRadii[2] = 26.f;   // 932
        p.m_fRingInner = 30.f;
        p.m_fRingWidth = 5.f;
        p.m_nRingStep = 2;
        p.m_fMarkerAlpha = 200.f;
        // Row 1 gives the ring its 0xFF503C in mode 1. Row 6, {255, 200, 100}, equals the 0xFFC864
        // the aim dials show for a positive closing speed.
        const int colours[7][3] = {{80, 200, 255}, {255, 80, 60},    {255, 160, 40}, {120, 255, 120},
                                   {255, 240, 80}, {80, 255, 0x1DC}, {255, 200, 100}};
        for (int m = 0; m < 7; m++)
            for (int c = 0; c < 3; c++)
                p.m_nModeColors[m][c] = colours[m][c];
        m_world.m_bMarkerDetail = 1;
        // With the identity matrix, a point with x 0 sits at screen x 320 and x 0.2 lands at 384,
        // as TargetThatDiesMidFrameLeavesItsLastPoint checks.
        m_world.m_matViewProjection = XMath::Matrix();
        // The eye is at z -1000 looking at the origin; tests move it with PushEye to change the
        // measured size.
        m_camera = new CSlgCamera(SlgCameraInit{&m_world, Vector3(0.f, 0.f, -1000.f), Vector3()});
        m_world.m_pCamera = m_world.m_pBattleCamera = m_camera;
        m_camera->m_fDistance = 100.f; // close to the ship (radius about 23)
        // Builds a left-handed perspective with a 90 degree field of view, aspect 4:3 and planes 1
        // and 100000. It is kept apart from the identity view-projection set above.
        D3DXMatrixPerspectiveFovLH(&m_world.m_matProjection, kPi / 2.f, 4.f / 3.f, 1.f, 100000.f);
    }

    // A selected player unit and its marker.
    CSlgUnitMarker* Owned(CSlgUnit** owner = nullptr)
    {
        // Player units get a marker handle, as PlayerUnitsOwnAMarkerThatOutlivesThem shows, and
        // LookupFace turns it into the marker. Selecting the unit is what lets the dials show.
        CSlgUnit* unit = MakeUnit(1, 0x1001, 0x10, 0x40, 0, kCentre);
        EXPECT_NE(unit, nullptr);
        if (!unit)
            return nullptr;
        m_world.m_hSelection = unit->GetHandle();
        if (owner)
            *owner = unit;
        return m_world.LookupFace<CSlgUnitMarker>(unit->Status().hMarker);
    }

    // The defaults put distance 2000 inside the 1000 to 3000 window, in attack mode with both
    // points at the centre. For a selected owner this shows both range and aim.
    struct Request
    {
        const CSlgObject* target = nullptr;
        float distance = 2000.f;
        float value = 0.f;
        float rangeMax = 3000.f;
        float rangeMin = 1000.f;
        Vector3 targetPoint = kCentre;
        Vector3 aimPoint = kCentre;
        int mode = SLGMARK_ATTACK;
    };

    // n frames, each asking with r (when ask) and then updating.
    void Frames(CSlgUnitMarker* marker, const CSlgObject* owner, const Request& r, int n, bool ask = true)
    {
        // Each update advances 0.0625 s, so four frames make a whole fade.
        for (int i = 0; i < n; i++)
        {
            if (ask)
            {
                // SetTarget must accept every request; the request it sets lasts until the
                // following Update.
                EXPECT_EQ(1, marker->SetTarget(owner, r.target, r.distance, r.value, r.rangeMax, r.rangeMin,
                                               r.targetPoint, r.aimPoint, r.mode));
            }
            marker->Update(kQuarterFade);
        }
    }

    SlgScreenVertex* Lines()
    {
        return static_cast<SlgScreenVertex*>(m_world.m_vb[SLGVB_SCREEN_LINES].pVertices);
    }

    // The screen direction from the centre to a vertex, as an angle clockwise from up (degrees, 0 to 360).
    static float Bearing(const SlgScreenVertex& v, float cx = 320.f, float cy = 240.f)
    {
        // Screen y grows downward, so cy - v.y makes up positive. (320, 200) reads 0, (360, 240)
        // reads 90 and (320, 280) reads 180, while (280, 240) gives -90, folded to 270.
        const float deg = std::atan2(v.x - cx, cy - v.y) * 180.f / kPi;
        return deg < 0.f ? deg + 360.f : deg;
    }

    CSlgCamera* m_camera = nullptr;
};

TEST_F(SlgUnitMarkerTest, EachRequestShowsItsParts)
{
    // Range shows from the minimum to the maximum inclusive. Aim shows only strictly inside the
    // window and only in modes 1 and 2. An unselected owner, setting 2, distance 10000, mode 0, a
    // camera 5000 away or the map view show the ring instead. Detail off shows nothing.
    struct Case
    {
        const char* name;
        bool selected;
        int setting;
        float distance;
        int mode;
        float camera;
        int mapView;
        int detail;
        int ring, range, aim;
    } cases[] = {
        {"close attack inside the window", true, 0, 2000.f, 1, 100.f, 0, 1, 0, 1, 1},
        {"special inside the window", true, 0, 2000.f, 2, 100.f, 0, 1, 0, 1, 1},
        {"at the range minimum", true, 0, 1000.f, 1, 100.f, 0, 1, 0, 1, 0},
        {"at the range maximum", true, 0, 3000.f, 1, 100.f, 0, 1, 0, 1, 0},
        {"escort", true, 0, 2000.f, 3, 100.f, 0, 1, 0, 1, 0},
        {"repair", true, 0, 2000.f, 5, 100.f, 0, 1, 0, 1, 0},
        {"unselected owner", false, 0, 2000.f, 1, 100.f, 0, 1, 1, 0, 0},
        {"ring setting", true, 2, 2000.f, 1, 100.f, 0, 1, 1, 0, 0},
        {"distance 10000", true, 0, 10000.f, 1, 100.f, 0, 1, 1, 0, 0},
        {"move order", true, 0, 2000.f, 0, 100.f, 0, 1, 1, 0, 0},
        {"far camera", true, 0, 2000.f, 1, 5000.f, 0, 1, 1, 0, 0},
        {"map view", true, 0, 2000.f, 1, 100.f, 1, 1, 1, 0, 0},
        {"marker switch off", true, 0, 2000.f, 1, 100.f, 0, 0, 0, 0, 0},
    };
    CSlgUnit* owner = nullptr;
    CSlgUnitMarker* marker = Owned(&owner);
    ASSERT_NE(marker, nullptr);
    // All rows share one marker. Five frames, one past a whole fade, let each row's shown flags
    // settle whatever the previous row left.
    for (const Case& c : cases)
    {
        m_world.m_hSelection = c.selected ? owner->GetHandle() : SLG_NULL_HANDLE;
        m_world.m_setup.settings[4] = c.setting;
        m_camera->m_fDistance = c.camera;
        m_world.m_bMapView = c.mapView;
        m_world.m_bMarkerDetail = c.detail;
        Request r;
        r.distance = c.distance;
        r.mode = c.mode;
        r.rangeMax = 3000.f;
        r.rangeMin = 1000.f;
        // Widening the maximum keeps 10000 inside the window, so the ring in that row comes from
        // the distance itself.
        if (c.distance >= 10000.f)
            r.rangeMax = 20000.f;
        Frames(marker, owner, r, 5);
        EXPECT_EQ(c.ring, marker->m_bShown[CSlgUnitMarker::PART_RING]) << c.name;
        EXPECT_EQ(c.range, marker->m_bShown[CSlgUnitMarker::PART_RANGE]) << c.name;
        EXPECT_EQ(c.aim, marker->m_bShown[CSlgUnitMarker::PART_AIM]) << c.name;
        // Requests last one frame.
        for (int part = 0; part < CSlgUnitMarker::PART_COUNT; part++)
            EXPECT_EQ(0, marker->m_bRequest[part]) << c.name;
    }
}

TEST_F(SlgUnitMarkerTest, PartsFadeInAndOutOverAQuarterSecond)
{
    CSlgUnit* owner = nullptr;
    CSlgUnitMarker* marker = Owned(&owner);
    ASSERT_NE(marker, nullptr);
    const CDigitCounter* counter = marker->GetCounter();
    ASSERT_NE(counter, nullptr);
    // One update with no request must leave the counter hidden.
    marker->Update(kQuarterFade);
    EXPECT_FALSE(counter->IsShown()) << "nothing asked yet: no stray number on screen";

    // The ring: unselected owner.
    m_world.m_hSelection = SLG_NULL_HANDLE;
    Request r;
    // Two of four frames is half a fade: ring radius 0.5 × 30 and alpha 100 of the 200 set as
    // marker alpha.
    Frames(marker, owner, r, 2);
    EXPECT_FLOAT_EQ(0.5f * 30.f, marker->m_fRingRadius);
    EXPECT_EQ(100u, marker->PartColor(CSlgUnitMarker::PART_RING) >> 24);
    EXPECT_EQ(0xFF503Cu, marker->PartColor(CSlgUnitMarker::PART_RING) & 0xFFFFFF) << "mode 1";
    EXPECT_TRUE(counter->IsShown());
    Frames(marker, owner, r, 2);
    EXPECT_FLOAT_EQ(30.f, marker->m_fRingRadius);
    EXPECT_EQ(200u, marker->PartColor(CSlgUnitMarker::PART_RING) >> 24);
    EXPECT_EQ(CSlgUnitMarker::ROUTINE_IDLE, marker->m_nRoutines[CSlgUnitMarker::PART_RING]);

    // No more requests: out in a quarter second, the number with it.
    Frames(marker, owner, r, 1, false);
    // One frame without a request takes a quarter back off: radius 0.75 × 30 = 22.5 and alpha 150.
    // The counter stays shown while the ring fades.
    EXPECT_FLOAT_EQ(0.75f * 30.f, marker->m_fRingRadius);
    EXPECT_EQ(150u, marker->PartColor(CSlgUnitMarker::PART_RING) >> 24);
    EXPECT_TRUE(counter->IsShown());
    // Three more frames end the fade: radius 0, counter hidden and the part no longer shown.
    Frames(marker, owner, r, 3, false);
    EXPECT_FLOAT_EQ(0.f, marker->m_fRingRadius);
    EXPECT_FALSE(counter->IsShown());
    EXPECT_EQ(0, marker->m_bShown[CSlgUnitMarker::PART_RING]);

    // The dials, close and selected: radii grow from 0 and shrink back.
    m_world.m_hSelection = owner->GetHandle();
    // This is a quarter fade in. R1, R2 and R3 are the size plus 12, plus 0 and plus 24, and R4 to
    // R6 are the aim radii 36, 26 and 44, all times 0.25. With size 40, R1 would be 13.
    Frames(marker, owner, r, 1);
    const float b = marker->m_fSize;
    EXPECT_FLOAT_EQ(0.25f * (b + 12.f), marker->m_fR1);
    EXPECT_FLOAT_EQ(0.25f * b, marker->m_fR2);
    EXPECT_FLOAT_EQ(0.25f * (b + 24.f), marker->m_fR3);
    EXPECT_FLOAT_EQ(0.25f * 36.f, marker->m_fR4);
    EXPECT_FLOAT_EQ(0.25f * 26.f, marker->m_fR5);
    EXPECT_FLOAT_EQ(0.25f * 44.f, marker->m_fR6);
    Frames(marker, owner, r, 3);
    EXPECT_FLOAT_EQ(36.f, marker->m_fR4);
    EXPECT_FLOAT_EQ(44.f, marker->m_fR6);
    // Two frames out halve R4 to 18 and the aim alpha to 100; two more bring every radius and the
    // range clock to 0.
    Frames(marker, owner, r, 2, false);
    EXPECT_FLOAT_EQ(0.5f * 36.f, marker->m_fR4);
    EXPECT_EQ(100u, marker->PartColor(CSlgUnitMarker::PART_AIM) >> 24);
    Frames(marker, owner, r, 2, false);
    EXPECT_FLOAT_EQ(0.f, marker->m_fR1);
    EXPECT_FLOAT_EQ(0.f, marker->m_fR4);
    EXPECT_FLOAT_EQ(0.f, marker->m_fClocks[CSlgUnitMarker::PART_RANGE]);

    // A marker nobody asks draws nothing.
    const int before = m_world.m_vb[SLGVB_SCREEN_LINES].nCount;
    marker->Draw();
    EXPECT_EQ(before, m_world.m_vb[SLGVB_SCREEN_LINES].nCount);
}

// Each point is checked on its own. An aim point off screen hides only the aim, while a target
// past the far plane hides the range too.
TEST_F(SlgUnitMarkerTest, PointsOutOfViewFadeTheirPartsIndependently)
{
    CSlgUnit* owner = nullptr;
    CSlgUnitMarker* marker = Owned(&owner);
    ASSERT_NE(marker, nullptr);
    Request r;
    Frames(marker, owner, r, 4);
    ASSERT_EQ(1, marker->m_bShown[CSlgUnitMarker::PART_AIM]);

    r.aimPoint = Vector3(1.5f, 0.f, 0.5f);
    Frames(marker, owner, r, 1);
    EXPECT_EQ(1, marker->m_bShown[CSlgUnitMarker::PART_RANGE]);
    EXPECT_EQ(0, marker->m_bShown[CSlgUnitMarker::PART_AIM]);

    r.targetPoint = Vector3(0.f, 0.f, 1.5f); // past the far plane
    Frames(marker, owner, r, 1);
    EXPECT_EQ(0, marker->m_bShown[CSlgUnitMarker::PART_RANGE]);

    m_world.m_hSelection = SLG_NULL_HANDLE;
    // Without a selection the ring would normally show, but the target point is still past the far
    // plane, so it stays hidden.
    Frames(marker, owner, r, 1);
    EXPECT_EQ(0, marker->m_bShown[CSlgUnitMarker::PART_RING]);
}

// The distance is shown in six digits. 12345.9 is cut to 12345, negatives and NaN give 0, and 5e6
// and infinity stop at 999999.
TEST_F(SlgUnitMarkerTest, CounterShowsTheDistanceInSixDigits)
{
    CSlgUnitMarker* marker = Owned();
    ASSERT_NE(marker, nullptr);
    const CDigitCounter* counter = marker->GetCounter();
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(6, counter->GetDigitCount());
    struct
    {
        float distance;
        uint32_t value;
    } cases[] = {{12345.9f, 12345u},
                 {7.f, 7u},
                 {-40.f, 0u},
                 {5.0e6f, 999999u},
                 {std::numeric_limits<float>::infinity(), 999999u},
                 {std::numeric_limits<float>::quiet_NaN(), 0u}};
    for (const auto& c : cases)
    {
        Request r;
        r.distance = c.distance;
        Frames(marker, nullptr, r, 1);
        EXPECT_EQ(c.value, counter->m_nValue) << c.distance;
    }
    Request r;
    r.distance = 12345.9f;
    Frames(marker, nullptr, r, 1);
    // Digit 0 is the most significant, so 12345 reads as 0, 1, 2, 3, 4, 5 with a leading zero.
    const int digits[6] = {0, 1, 2, 3, 4, 5};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(digits[i], counter->GetDigit(i)) << i;
}

// The first pointer turns once per 10000 and the second once per 1000. So 2500 reads 90 and 180
// (500 of 1000), 1250 reads 45 and 90, and 9990 reads 359.64 and 356.4.
TEST_F(SlgUnitMarkerTest, DialPointersReadTheDistanceOnTheBandsScale)
{
    CSlgUnit* owner = nullptr;
    CSlgUnitMarker* marker = Owned(&owner);
    ASSERT_NE(marker, nullptr);
    struct
    {
        float distance;
        float first;  // bearing of the first dial's pointer (a full turn is 10000)
        float second; // the second's (a full turn is 1000)
    } cases[] = {{2500.f, 90.f, 180.f},
                 {5000.f, 180.f, 0.f},
                 {7500.f, 270.f, 180.f},
                 {1250.f, 45.f, 90.f},
                 {9990.f, 359.64f, 356.4f}};
    // A far target gives the smallest size, so that both pointers have a length.
    CSlgUnit* target = MakeUnit(2, 0x2001, 0x20, 0x50, 0, kCentre);
    ASSERT_NE(target, nullptr);
    for (const auto& c : cases)
    {
        Request r;
        r.target = target;
        r.distance = c.distance;
        r.rangeMin = 0.f;
        r.rangeMax = 10000.f;
        Frames(marker, owner, r, 4);
        // Emptying the line buffer puts the first pointer at v[0] and v[1] and the second at v[2]
        // and v[3].
        m_world.m_vb[SLGVB_SCREEN_LINES].nCount = 0;
        marker->Draw();
        ASSERT_GE(m_world.m_vb[SLGVB_SCREEN_LINES].nCount, 4);
        const SlgScreenVertex* v = Lines();
        // Each pointer's outer end (its first vertex) lies on the reading.
        EXPECT_TRUE(AngleNear(c.first, Bearing(v[0]))) << c.distance;
        EXPECT_TRUE(AngleNear(c.second, Bearing(v[2]))) << c.distance;
    }

    // The band marks the order's window on the same scale: 20 to 30 for 2000 to 3000.
    Request r;
    r.distance = 2500.f;
    r.rangeMin = 2000.f;
    r.rangeMax = 3000.f;
    Frames(marker, owner, r, 1);
    SlgScreenVertex strip[CSlgUnitMarker::kStripVertices];
    // The band point for distance d sits at d / 100 × 3.6 degrees. So 2000 lands at 72 and 3000 at
    // 108, the first and last vertices of the band's 22.
    const int n = marker->BuildStrip(CSlgUnitMarker::PART_RANGE, strip, CSlgUnitMarker::kStripVertices);
    // Ten dial sectors of 11 pairs, eleven band pairs, two vertices at each of the ten joins.
    ASSERT_EQ(10 * 22 + 22 + 20, n);
    EXPECT_NEAR(72.f, Bearing(strip[n - 22]), 0.05f);
    EXPECT_NEAR(108.f, Bearing(strip[n - 1]), 0.05f);
    // The first pointer at 2500 stands inside it.
    m_world.m_vb[SLGVB_SCREEN_LINES].nCount = 0;
    marker->Draw();
    // The 90 degrees read for 2500 lies between the band's 72 and 108.
    EXPECT_TRUE(AngleNear(90.f, Bearing(Lines()[0])));
}

// Band points are 100 apart and round down: 1999 gives 19 and 3099 gives 30. The low end is held
// at 0 (-500 gives 0) and the high end at 100 (25000 gives 100). An inverted window stays
// inverted, so 5000 and 4000 give 50 and 40.
TEST_F(SlgUnitMarkerTest, BandCoversTheOrdersWindowWithinTheTable)
{
    struct
    {
        float rangeMin, rangeMax;
        int first, last;
    } cases[] = {
        {2000.f, 3000.f, 20, 30}, {1999.f, 3099.f, 19, 30}, {0.f, 25000.f, 0, 100}, {-500.f, 1000.f, 0, 10},
        {-1e30f, -5.f, 0, -1},    {5000.f, 4000.f, 50, 40}, {0.f, 0.f, 0, 0},
    };
    for (const auto& c : cases)
    {
        // Starting both outputs at -7 makes any call that leaves one untouched fail.
        int first = -7, last = -7;
        CSlgUnitMarker::BandPoints(c.rangeMin, c.rangeMax, first, last);
        EXPECT_EQ(c.first, first) << c.rangeMin << " " << c.rangeMax;
        EXPECT_EQ(c.last, last) << c.rangeMin << " " << c.rangeMax;
    }

    CSlgUnit* owner = nullptr;
    CSlgUnitMarker* marker = Owned(&owner);
    ASSERT_NE(marker, nullptr);
    SlgScreenVertex strip[CSlgUnitMarker::kStripVertices];
    Request r;
    r.distance = 500.f;
    r.rangeMin = -500.f;
    r.rangeMax = 25000.f;
    // The window -500 to 25000 spans points 0 to 100. That is 101 pairs, or 202 vertices, after
    // the ten sectors and ten joins.
    Frames(marker, owner, r, 4);
    // A maximum past the scale closes the ring: point 100 is point 0.
    const int n = marker->BuildStrip(CSlgUnitMarker::PART_RANGE, strip, CSlgUnitMarker::kStripVertices);
    ASSERT_EQ(10 * 22 + 202 + 20, n);
    // The band's first pair and its last pair meet, so the ring closes.
    EXPECT_FLOAT_EQ(strip[n - 202].x, strip[n - 2].x);
    EXPECT_FLOAT_EQ(strip[n - 202].y, strip[n - 2].y);
    // A window outside the scale draws no band; the strip never outgrows what it is given.
    r.rangeMin = 4000.f;
    r.rangeMax = 3000.f;
    Frames(marker, owner, r, 1);
    // An inverted window draws no band. That leaves 220 sector vertices plus nine joins of 2, 18
    // in all, with ten pieces instead of eleven.
    EXPECT_EQ(10 * 22 + 18,
              marker->BuildStrip(CSlgUnitMarker::PART_RANGE, strip, CSlgUnitMarker::kStripVertices));
    // Room for 23 holds only the first sector's 22; its join and the next sector would not fit.
    EXPECT_EQ(22, marker->BuildStrip(CSlgUnitMarker::PART_RANGE, strip, 23));
}

// The first aim pointer turns back 0.36 degrees per unit of closing speed and the second 3.6. So
// 250 reads 270 and 180, -250 reads 90 and 180, and 25 reads 351 and 270. A negative speed changes
// the colour from 0xFFC864 to 0xFF6432 but keeps alpha 200.
TEST_F(SlgUnitMarkerTest, AimDialsTurnWithTheClosingSpeedAndDimWhenItIsNegative)
{
    CSlgUnit* owner = nullptr;
    CSlgUnitMarker* marker = Owned(&owner);
    ASSERT_NE(marker, nullptr);
    struct
    {
        float value;
        float first, second;
        DWORD rgb;
    } cases[] = {
        {250.f, 270.f, 180.f, 0xFFC864}, {-250.f, 90.f, 180.f, 0xFF6432}, {25.f, 351.f, 270.f, 0xFFC864}};
    for (const auto& c : cases)
    {
        Request r;
        r.value = c.value;
        Frames(marker, owner, r, 4);
        m_world.m_vb[SLGVB_SCREEN_LINES].nCount = 0;
        marker->Draw();
        ASSERT_GE(m_world.m_vb[SLGVB_SCREEN_LINES].nCount, kRangeLineVertices + 4);
        // The aim dial's lines follow the range dial's 644 vertices.
        const SlgScreenVertex* v = Lines() + kRangeLineVertices;
        EXPECT_TRUE(AngleNear(c.first, Bearing(v[0]))) << c.value;
        EXPECT_TRUE(AngleNear(c.second, Bearing(v[2]))) << c.value;
        EXPECT_EQ(c.rgb, v[0].diffuse & 0xFFFFFF) << c.value;
        EXPECT_EQ(200u, v[0].diffuse >> 24);
    }
}

// The size tracks the target's size on screen, held between 40 and 320.
TEST_F(SlgUnitMarkerTest, SizeFollowsTheTargetOnScreenWithinItsLimits)
{
    CSlgUnit* owner = nullptr;
    CSlgUnitMarker* marker = Owned(&owner);
    ASSERT_NE(marker, nullptr);
    CSlgUnit* target = MakeUnit(2, 0x2001, 0x20, 0x50, 0, Vector3(0.f, 0.f, 0.f));
    ASSERT_NE(target, nullptr);
    Request r;
    r.target = target;
    // Measured only once the dials show.
    Frames(marker, owner, r, 1);
    EXPECT_FLOAT_EQ(0.f, marker->m_fSize);
    Frames(marker, owner, r, 1);
    EXPECT_FLOAT_EQ(40.f, marker->m_fSize) << "1000 away the ship is smaller than the smallest size";

    // At 10 from the target the size reaches the upper limit of 320.
    m_camera->PushEye(Vector3(0.f, 0.f, -10.f));
    Frames(marker, owner, r, 1);
    EXPECT_FLOAT_EQ(320.f, marker->m_fSize) << "10 away it fills the view";

    m_camera->PushEye(Vector3(0.f, 0.f, -100.f)); // 192 x radius / 100
    Frames(marker, owner, r, 1);
    EXPECT_GT(marker->m_fSize, 40.f);
    EXPECT_LT(marker->m_fSize, 320.f);
    // One more frame brings the dials to full, so R2 equals the size and R1 and R3 are 12 and 24
    // beyond it.
    Frames(marker, owner, r, 1);
    EXPECT_FLOAT_EQ(marker->m_fSize, marker->m_fR2);
    EXPECT_FLOAT_EQ(marker->m_fSize + 12.f, marker->m_fR1);
    EXPECT_FLOAT_EQ(marker->m_fSize + 24.f, marker->m_fR3);
}

// The marker follows a live target between requests and falls back to its last point once the
// handle stops resolving.
TEST_F(SlgUnitMarkerTest, TargetThatDiesMidFrameLeavesItsLastPoint)
{
    CSlgUnit* owner = nullptr;
    CSlgUnitMarker* marker = Owned(&owner);
    ASSERT_NE(marker, nullptr);
    CSlgUnit* target = MakeUnit(2, 0x2001, 0x20, 0x50, 0, Vector3(0.1f, 0.f, 0.5f));
    ASSERT_NE(target, nullptr);
    Request r;
    r.target = target;
    r.targetPoint = target->m_position;
    Frames(marker, owner, r, 1);

    // The marker follows the target between requests.
    target->m_position = Vector3(0.2f, 0.f, 0.5f);
    // Without a new request, the update reads the target's moved position: x 0.2 lands at screen x
    // 384.
    marker->Update(kQuarterFade);
    EXPECT_TRUE(Near(target->m_position, marker->m_targetPoint));
    EXPECT_NEAR(384.f, marker->m_targetScreen[0], 1e-3f);

    // Asked this frame, gone before the marker's next update; a new unit may take its registry slot.
    EXPECT_EQ(1, marker->SetTarget(owner, target, 2000.f, 0.f, 3000.f, 1000.f, target->m_position, kCentre,
                                   SLGMARK_ATTACK));
    // The target is deleted between SetTarget and Update. The new unit may reuse its registry
    // slot, and the marker must not follow it.
    delete target;
    CSlgUnit* other = MakeUnit(3, 0x2001, 0x20, 0x50, 0, Vector3(-0.5f, 0.f, 0.5f));
    ASSERT_NE(other, nullptr);
    marker->Update(kQuarterFade);
    EXPECT_TRUE(Near(Vector3(0.2f, 0.f, 0.5f), marker->m_targetPoint));
    EXPECT_TRUE(marker->m_hTarget.IsNull());
    // Draw must cope with the cleared handle and the last point; nothing is checked beyond its
    // return.
    marker->Draw();
}

// A ring step of 0 in params is held at 1 by the marker.
TEST_F(SlgUnitMarkerTest, RingStepBelowOneWalksTheRingOnce)
{
    m_world.Services().Params()->m_nRingStep = 0;
    SlgObjectDesc desc;
    CSlgUnitMarker* marker = CSlgObject::Create<CSlgUnitMarker>(&m_world, SLGTYPE_UNITMARKER, desc);
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(1, marker->m_nRingStep);
    Request r;
    Frames(marker, nullptr, r, 4);
    SlgScreenVertex strip[CSlgUnitMarker::kStripVertices];
    // Points 0 to 87, a pair each; point 0 at the bottom.
    const int n = marker->BuildStrip(CSlgUnitMarker::PART_RING, strip, CSlgUnitMarker::kStripVertices);
    // The ring has 88 points 3.6 degrees apart, a pair each. Point 0 sits at 180 and point 25
    // (strip[50]) a quarter turn on at 270. The inner vertex is at radius 30 and the outer at 35,
    // the ring's inner radius plus its width.
    ASSERT_EQ(176, n);
    EXPECT_NEAR(180.f, Bearing(strip[0]), 0.05f);
    EXPECT_NEAR(270.f, Bearing(strip[50]), 0.05f);
    EXPECT_NEAR(30.f, std::hypot(strip[0].x - 320.f, strip[0].y - 240.f), 1e-3f);
    EXPECT_NEAR(35.f, std::hypot(strip[1].x - 320.f, strip[1].y - 240.f), 1e-3f);

    // The sample's step of 2 halves it.
    m_world.Services().Params()->m_nRingStep = 2;
    SlgObjectDesc desc2;
    CSlgUnitMarker* stepped = CSlgObject::Create<CSlgUnitMarker>(&m_world, SLGTYPE_UNITMARKER, desc2);
    ASSERT_NE(stepped, nullptr);
    Frames(stepped, nullptr, r, 4);
    // Step 2 keeps every other point: 44 pairs, 88 vertices.
    EXPECT_EQ(88, stepped->BuildStrip(CSlgUnitMarker::PART_RING, strip, CSlgUnitMarker::kStripVertices));
}

TEST_F(SlgUnitMarkerTest, DrawGivesItsBufferBackAndSkipsLinesWhenTheLineBufferIsFull)
{
    CSlgUnit* owner = nullptr;
    CSlgUnitMarker* marker = Owned(&owner);
    ASSERT_NE(marker, nullptr);
    Request r;
    Frames(marker, owner, r, 4);
    // Draw must give back whatever blocks it borrows, so the free count is the same afterwards.
    const size_t free = FreeBlocks();
    SlgVertexArray& lines = m_world.m_vb[SLGVB_SCREEN_LINES];
    lines.nCount = 0;
    marker->Draw();
    EXPECT_EQ(free, FreeBlocks());
    // 644 + 624 = 1268.
    EXPECT_EQ(kRangeLineVertices + kAimLineVertices, lines.nCount) << "both dials' lines";

    // Past the limit Draw adds nothing; at exactly the limit it adds one line of 2 vertices.
    lines.nCount = SLG_MARKER_BUFFER_LIMIT + 1;
    marker->Draw();
    EXPECT_EQ(SLG_MARKER_BUFFER_LIMIT + 1, lines.nCount);
    EXPECT_EQ(free, FreeBlocks());
    lines.nCount = SLG_MARKER_BUFFER_LIMIT;
    marker->Draw();
    EXPECT_EQ(SLG_MARKER_BUFFER_LIMIT + 2, lines.nCount) << "the last line that fits, then no more";
    // The line buffer is shared, so its count is reset for later users.
    lines.nCount = 0;
}

// Only the player unit gets a marker, and the marker answers only for the unit the camera follows.
// It stays in the world after its unit is deleted.
TEST_F(SlgUnitMarkerTest, PlayerUnitsOwnAMarkerThatOutlivesThem)
{
    CSlgUnit* player = MakeUnit(1, 0x1001, 0x10, 0x40);
    CSlgUnit* enemy = MakeUnit(2, 0x2001, 0x20, 0x50);
    ASSERT_TRUE(player && enemy);
    EXPECT_TRUE(enemy->Status().hMarker.IsNull());
    const SlgHandle marker = player->Status().hMarker;
    ASSERT_NE(m_world.LookupFace<CSlgUnitMarker>(marker), nullptr);
    EXPECT_EQ(SLGTYPE_UNITMARKER, m_world.Lookup(marker)->GetType());

    // Only the camera's unit answers with its marker.
    EXPECT_EQ(nullptr, CSlgUnitMarker::OfCameraUnit(*player));
    // With bCameraFollowed set, OfCameraUnit returns the unit's own marker.
    player->Command().bCameraFollowed = 1;
    EXPECT_EQ(m_world.LookupFace<CSlgUnitMarker>(marker), CSlgUnitMarker::OfCameraUnit(*player));

    delete player;
    EXPECT_NE(m_world.LookupFace<CSlgUnitMarker>(marker), nullptr);
}

TEST_F(SlgUnitMarkerTest, OrdersOfTheCameraUnitFeedItsMarker)
{
    CSlgUnit* owner = nullptr;
    CSlgUnitMarker* marker = Owned(&owner);
    ASSERT_NE(marker, nullptr);
    owner->Command().bCameraFollowed = 1;

    // From kCentre the waypoint (300, 0, 400.5) is 300 across and 400 ahead, so the distance is
    // 500.
    CSlgOrderMove move(owner, &m_world);
    ASSERT_TRUE(move.AddWaypoint(Vector3(300.f, 0.f, 400.5f)));
    // One update of the move order posts a ring request in move mode with no target handle.
    move.Update(0.01f);
    EXPECT_EQ(1, marker->m_bRequest[CSlgUnitMarker::PART_RING]);
    EXPECT_EQ(SLGMARK_MOVE, marker->m_nMode);
    EXPECT_NEAR(500.f, marker->m_fDistance, 1.f);
    EXPECT_TRUE(marker->m_hTarget.IsNull());
    marker->Update(0.01f);

    // An attack on an enemy ahead that pulls away: a positive closing speed, the engage window, mode 1.
    CSlgUnit* enemy = MakeUnit(2, 0x2001, 0x20, 0x50, 0, Vector3(0.f, 0.f, 2000.5f));
    ASSERT_NE(enemy, nullptr);
    // With the enemy 2000 ahead at speed 100 and the owner at 0, the marker's value comes out at
    // 100.
    enemy->m_fSpeed = 100.f;
    owner->m_fSpeed = 0.f;
    CSlgOrderAttack attack(owner, &m_world);
    attack.SetTarget(enemy->GetHandle());
    attack.Update(0.01f);
    EXPECT_EQ(SLGMARK_ATTACK, marker->m_nMode);
    EXPECT_TRUE(marker->m_hTarget == enemy->GetHandle());
    EXPECT_NEAR(2000.f, marker->m_fDistance, 1.f);
    // The window comes from the owner's engage and break-off ranges.
    EXPECT_FLOAT_EQ(owner->Combat().fEngageRange, marker->m_fRangeMax);
    EXPECT_FLOAT_EQ(owner->Combat().fBreakOffRange, marker->m_fRangeMin);
    EXPECT_NEAR(100.f, marker->m_fValue, 1e-3f);
    EXPECT_EQ(1, marker->m_bRequest[CSlgUnitMarker::PART_RANGE]);
    marker->Update(0.01f);

    // Not the camera's unit: nothing asked.
    owner->Command().bCameraFollowed = 0;
    // The marker's Update just above cleared the requests, so any request seen here would have
    // come from this attack update.
    attack.Update(0.01f);
    for (int part = 0; part < CSlgUnitMarker::PART_COUNT; part++)
        EXPECT_EQ(0, marker->m_bRequest[part]);
}

// Renders one ring marker and one dial marker on a 480 by 360 device and compares the frame with a
// stored image.
TEST_F(SlgUnitMarkerTest, RingAndDialsMatchTheGoldenFrame)
{
    d3dtest::DeviceHost host;
    host.Start();
    constexpr UINT kW = 480, kH = 360;
    IDirect3DDevice8* device = host.Device(kW, kH);
    ASSERT_NE(device, nullptr);
    m_world.Services().SetDevice(device);
    m_world.m_fBackBufferWidth = static_cast<float>(kW);
    m_world.m_fBackBufferHeight = static_cast<float>(kH);
    // State blocks are made before Render and deleted at the end, before the device is unset and
    // the host stopped.
    ASSERT_EQ(m_world.CreateStateBlocks(), 1);

    // The ring of a marker nobody selected, left; the dials of the selected unit's, right.
    SlgObjectDesc desc;
    // The ring is a marker with no owner, fed a move request whose target sits left of the centre.
    CSlgUnitMarker* ring = CSlgObject::Create<CSlgUnitMarker>(&m_world, SLGTYPE_UNITMARKER, desc);
    ASSERT_NE(ring, nullptr);
    CSlgUnit* owner = nullptr;
    CSlgUnitMarker* dials = Owned(&owner);
    ASSERT_NE(dials, nullptr);
    CSlgUnit* target = MakeUnit(2, 0x2001, 0x20, 0x50, 0, Vector3(0.4f, 0.25f, 0.5f));
    ASSERT_NE(target, nullptr);
    Request a;
    a.distance = 1234.f;
    a.mode = SLGMARK_MOVE;
    a.targetPoint = Vector3(-0.5f, 0.f, 0.5f);
    // The dials read 2630 inside a 1500 to 4000 window, with a closing value of 120 and a real
    // target unit.
    Request b;
    b.distance = 2630.f;
    b.value = 120.f;
    b.rangeMin = 1500.f;
    b.rangeMax = 4000.f;
    b.target = target;
    b.targetPoint = target->m_position;
    b.aimPoint = Vector3(0.4f, -0.45f, 0.5f);
    Frames(ring, nullptr, a, 4);
    Frames(dials, owner, b, 4);

    CMScene* scene = m_world.Services().Scene();
    m_world.Services().SetScene(nullptr); // the ships have no device to draw on
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0), D3D_OK);
    EXPECT_EQ(m_world.Render(), 0);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    m_world.Services().SetScene(scene);
    const std::vector<DWORD>& frame = host.Frame();
    EXPECT_TRUE(d3dtest::MatchesGolden("../../Units/golden/slg_unit_marker", frame, kW, kH, 3));

    m_world.DeleteStateBlocks();
    m_world.Services().SetDevice(nullptr);
    host.Stop();
}

} // namespace
