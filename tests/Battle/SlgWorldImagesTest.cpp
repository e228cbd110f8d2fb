/*
 * Exercises the battle world's parts that need a Direct3D 8 device and a 2D manager: the image
 * cache, pick modes setting click states on unit pictures, corner marks, the order arrow, and
 * screen projection with the numbers beside the cursor. The fixture loads a bare world; Start then
 * makes a window, device and manager and hands the manager to the world, and StartLooking also
 * gives the device and the world the same view and projection. One headless test shows that
 * without a device the world projects into a 640 x 480 layout. At 800 x 600 drawing and mouse
 * positions scale between that layout and the back buffer by 1.25.
 */
#include <gtest/gtest.h>

#include "SlgTestObject.h"
#include "TempDir.h"
#include "d3d_support.h"
#include "datakit/ImageWriter.h"

#include "Orn2DGrp/CGMan.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

class CFakeCounter : public ISlgDigitCounter
{
public:
    void Update(int value) override { m_nValue = value; }
    void Show(int show) override { m_nShow = show; }
    void SetColor(DWORD argb) override { m_dwColour = argb; }
    void MoveTo(float x, float y) override
    {
        m_fX = x;
        m_fY = y;
    }
    // -1 means the method was never called, which the last test relies on for counters the mode
    // leaves alone.
    int m_nValue = -1;
    int m_nShow = -1;
    DWORD m_dwColour = 0;
    float m_fX = -1.0f;
    float m_fY = -1.0f;
};

// The camera at (0, 300, -800) looks at the origin, so the origin projects to the layout's centre.
D3DXMATRIX View()
{
    D3DXMATRIX view;
    D3DXVECTOR3 eye(0.0f, 300.0f, -800.0f), at(0.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    return view;
}

// A loaded world beside a device, a window and a 2D manager on them.
class SlgWorldDeviceTest : public d3dtest::DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // The device is created later, in Start, because each test chooses its own size.
        ASSERT_NO_FATAL_FAILURE(LoadBareWorld(m_world));
    }
    void TearDown() override
    {
        // The world is released while the manager it was given still exists.
        ReleaseBareWorld(m_world);
        if (m_man)
        {
            m_man->Release();
            m_man.reset();
        }
        DeviceTest::TearDown();
    }

    void Start(UINT width, UINT height)
    {
        HWND hwnd = MakeWindow(width, height);
        ASSERT_NE(hwnd, nullptr);
        D3DPRESENT_PARAMETERS pp = WindowedParameters(hwnd, false);
        ASSERT_EQ(m_d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hwnd, 0x44, &pp, &m_device),
                  D3D_OK);
        m_man = std::make_unique<CGMan>();
        // Init must return 0 before the world can use the manager.
        ASSERT_EQ(m_man->Init(hwnd, m_device, 1024), 0u);
        m_world.Services().SetGMan(m_man.get());
    }

    // A device of the size whose view and projection the world shares.
    void StartLooking(UINT width, UINT height)
    {
        ASSERT_NO_FATAL_FAILURE(Start(width, height));
        m_world.Services().SetDevice(m_device);
        m_view = View();
        // The same field of view, aspect and depth range as the headless test, so the two
        // projections can be compared.
        D3DXMatrixPerspectiveFovLH(&m_projection, 0.8f, 4.0f / 3.0f, 10.0f, 10000.0f);
        ASSERT_EQ(m_device->SetTransform(D3DTS_VIEW, &m_view), D3D_OK);
        ASSERT_EQ(m_device->SetTransform(D3DTS_PROJECTION, &m_projection), D3D_OK);
        m_world.Input().m_matView = XMath::Matrix(m_view);
        m_world.m_matProjection = XMath::Matrix(m_projection);
    }

    std::string Picture(const std::string& name, int width)
    {
        // Writes a solid 32-bit picture, width by 8 pixels, into the temp folder, creating its
        // parent folder, and returns the path.
        std::filesystem::create_directories((m_dir.Path() / name).parent_path());
        return m_dir.Write(
            name, datakit::WriteImage(datakit::ImageKind::T32, datakit::SolidPicture(width, 8, 0xFF00FF00)));
    }

    LONG Width(HGOBJ h)
    {
        RECT rc{};
        // An unknown handle fails the test here and gives a width of 0.
        EXPECT_TRUE(m_man->GetRect(h, &rc));
        return rc.right - rc.left;
    }

    CSlgTestObject* Add(uint8_t type, uint16_t code, uint16_t side)
    {
        CSlgTestObject* o = CSlgEntity::Create<CSlgTestObject>(&m_world, type, uint16_t(0), code, side);
        for (HGOBJ& picture : o->m_hPictures)
            picture = m_man->CreatePrimeObj(4, D3DPT_TRIANGLESTRIP, 0xFFFFFFFF);
        return o;
    }

    // 1 pickable, 0 not, -1 mixed or neither state.
    int Pickable(const CSlgTestObject* o)
    {
        // -2 means no picture has been seen yet; an object without pictures returns it unchanged.
        int seen = -2;
        for (HGOBJ picture : o->m_hPictures)
        {
            const bool clickable = m_man->GetState(picture, GOBJ_STATE_CLICKABLE) != 0;
            const bool through = m_man->GetState(picture, GOBJ_STATE_CLICKTHROUGH) != 0;
            const int state = clickable && !through ? 1 : !clickable && through ? 0 : -1;
            // A picture whose state differs from an earlier one makes the whole object mixed.
            if (seen != -2 && seen != state)
                return -1;
            seen = state;
        }
        return seen;
    }

    CSlgWorld m_world;
    D3DXMATRIX m_view;
    D3DXMATRIX m_projection;
    std::unique_ptr<CGMan> m_man;
    TempDir m_dir;
};

// ---------------------------------------------------------------------------------------------------------
// Image cache

TEST_F(SlgWorldDeviceTest, ImagesAreOpenedOncePerPathAndEveryCallerGetsACopy)
{
    Start(64, 48);
    const std::string a = Picture("a/pic.img", 8);
    const std::string b = Picture("b/pic.img", 16);
    // Before CreateImageCache, nothing opens.
    EXPECT_EQ(m_world.OpenImage(a.c_str()), nullptr); // the cache is not made yet
    ASSERT_EQ(m_world.CreateImageCache(), 0);

    HGOBJ first = m_world.OpenImage(a.c_str());
    ASSERT_NE(first, nullptr);
    std::filesystem::remove(a);
    // The file is gone, yet a second open succeeds at the right width from the cache, as a new
    // handle.
    HGOBJ second = m_world.OpenImage(a.c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(Width(second), 8);

    // Same file name, another folder: its own entry.
    HGOBJ other = m_world.OpenImage(b.c_str());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(Width(other), 16);

    // A file that fails stays failed for the battle.
    const std::string late = m_dir.File("c/late.img");
    EXPECT_EQ(m_world.OpenImage(late.c_str()), nullptr);
    Picture("c/late.img", 8);
    // A path that failed once stays null even after the file appears.
    EXPECT_EQ(m_world.OpenImage(late.c_str()), nullptr);

    // Preloaded files open from memory.
    const std::string d = Picture("d/pic.img", 24);
    m_world.PreloadImage(d.c_str());
    std::filesystem::remove(d);
    // A preloaded picture is read from memory, so removing the file does not matter.
    HGOBJ preloaded = m_world.OpenImage(d.c_str());
    ASSERT_NE(preloaded, nullptr);
    EXPECT_EQ(Width(preloaded), 24);

    m_world.ReleaseImageCache();
    EXPECT_EQ(m_world.m_bImageCache, 0);
    // After release the flag is cleared and nothing opens until the cache is made again.
    EXPECT_EQ(m_world.OpenImage(b.c_str()), nullptr);
}

TEST_F(SlgWorldDeviceTest, OverlongNamesAreRefusedAndAFullCacheOpensNothing)
{
    Start(64, 48);
    ASSERT_EQ(m_world.CreateImageCache(), 0);
    const std::string good = Picture("pic.img", 8);

    // Two long names that agree in their first 260 characters must not share an entry.
    std::string longName = m_dir.Folder() + std::string(300, 'x');
    m_world.PreloadImage(longName.c_str());
    // A 300-character name is refused by both preload and open, leaving slot 0 empty.
    EXPECT_EQ(m_world.m_ppPreloadNames[0][0], '\0');
    EXPECT_EQ(m_world.OpenImage(longName.c_str()), nullptr);
    EXPECT_EQ(m_world.m_ppImageNames[0][0], '\0');
    std::string exact(260, 'y');
    EXPECT_EQ(m_world.OpenImage(exact.c_str()), nullptr); // kept (as none): it fits
    // A 260-character name fits, so it takes slot 0 even though the open fails.
    EXPECT_STREQ(m_world.m_ppImageNames[0], exact.c_str());

    for (int i = 1; i < SLG_IMAGE_CACHE; i++)
        EXPECT_EQ(m_world.OpenImage(m_dir.File("missing" + std::to_string(i)).c_str()), nullptr);
    // Slots 1 onward are taken by missing files, so with no slot left even an existing picture
    // opens as null.
    EXPECT_EQ(m_world.OpenImage(good.c_str()), nullptr);
}

// ---------------------------------------------------------------------------------------------------------
// Pick modes

TEST_F(SlgWorldDeviceTest, PickModesChooseTargetsAndEndingOrLosingTheSourceFreesEveryObject)
{
    Start(64, 48);
    CSlgTestObject* source = Add(0x40, 0x1001, 0x20);
    CSlgTestObject* enemy = Add(0x50, 0x2000, 0x30);
    CSlgTestObject* friendly = Add(0x50, 0x2000, 0x20);
    CSlgTestObject* repairable = Add(0x40, 0x1003, 0x20);
    CSlgTestObject* otherGroup = Add(0x40, 0x1003, 0x40); // same side, group 4
    CSlgTestObject* wreck = Add(0x50, 0x2000, 0x88);
    CSlgTestObject* shot = Add(0xA0, 0x2000, 0x30); // not a unit type: never touched
    const std::vector<CSlgTestObject*> objects = {source, enemy, friendly, repairable, otherGroup, wreck};

    const struct
    {
        int mode;
        // Modes 0 and 7 make every unit pickable and mode 4 none; the wreck is pickable only in
        // those two all-pickable modes.
        std::vector<int> pickable; // source, enemy, friendly, repairable, other group, wreck
    } cases[] = {
        {1, {0, 1, 0, 0, 0, 0}}, {2, {1, 0, 1, 1, 1, 0}}, {3, {1, 0, 0, 1, 0, 0}},
        {4, {0, 0, 0, 0, 0, 0}}, {0, {1, 1, 1, 1, 1, 1}}, {7, {1, 1, 1, 1, 1, 1}},
    };
    for (const auto& c : cases)
    {
        m_world.SetPickMode(c.mode, source->GetHandle());
        EXPECT_EQ(m_world.m_nPickMode, c.mode);
        EXPECT_TRUE(m_world.m_hPickSource == source->GetHandle());
        for (size_t i = 0; i < objects.size(); i++)
            EXPECT_EQ(Pickable(objects[i]), c.pickable[i]) << "mode " << c.mode << " object " << i;
    }
    // A type outside the unit types gets neither click bit.
    EXPECT_EQ(m_man->GetState(shot->m_hPictures[0], GOBJ_STATE_CLICKABLE | GOBJ_STATE_CLICKTHROUGH), 0u);

    // The source dies while the player picks: ending the pick must still free every object, and a
    // comparing mode without a source cannot strand them either.
    m_world.SetPickMode(4, source->GetHandle());
    const SlgHandle dead = source->GetHandle();
    source->SetDead(1);
    m_world.HandOffGroupHead(dead);
    delete source;
    // Ending the pick with a dead source's handle still resets every remaining object to pickable.
    m_world.SetPickMode(0, dead);
    for (size_t i = 1; i < objects.size(); i++)
        EXPECT_EQ(Pickable(objects[i]), 1) << i;
    m_world.SetPickMode(4, dead);
    // Comparing modes with no living source leave all objects pickable as well.
    m_world.SetPickMode(1, dead);
    for (size_t i = 1; i < objects.size(); i++)
        EXPECT_EQ(Pickable(objects[i]), 1) << i;
}

TEST_F(SlgWorldDeviceTest, CornerMarksFrameThePoint)
{
    Start(64, 48);
    for (HGOBJ& mark : m_world.m_hCornerMarks)
        mark = m_man->CreatePrimeObj(4, D3DPT_TRIANGLESTRIP, 0xFFFFFFFF);
    m_world.PlaceCornerMarks(POINT{100, 200}, 10.0f, 1);
    EXPECT_EQ(m_world.m_bCornerMarksPlaced, 1);
    // a = 7.072136: the far corners start a + 1 past the point, the near ones a + 8 before it.
    const POINT expected[4] = {{84, 184}, {108, 184}, {84, 208}, {108, 208}};
    for (int i = 0; i < 4; i++)
    {
        RECT rc{};
        ASSERT_TRUE(m_man->GetRect(m_world.m_hCornerMarks[i], &rc));
        EXPECT_EQ(rc.left, expected[i].x) << i;
        EXPECT_EQ(rc.top, expected[i].y) << i;
    }
    // The marks belong to this test, so it closes them.
    for (HGOBJ& mark : m_world.m_hCornerMarks)
        m_man->CloseGObj(mark);
}

// ---------------------------------------------------------------------------------------------------------
// The order arrow

TEST_F(SlgWorldDeviceTest, OrderArrowIsDrawnInTheLayoutScaledToTheBackBuffer)
{
    ASSERT_NO_FATAL_FAILURE(StartLooking(800, 600));
    m_world.BuildViewFrustums(0.8f, 10.0f, 10000.0f);

    const XMath::Vector3 from(-200.0f, 0.0f, 0.0f), to(200.0f, 0.0f, 0.0f);
    XMath::Vector3 s, t;
    m_world.ProjectToScreen(s, from);
    m_world.ProjectToScreen(t, to);
    // Equal screen heights at both ends give a level arrow pointing right, which makes the pixel
    // checks below straightforward.
    ASSERT_NEAR(s.y, t.y, 0.01f); // a level arrow pointing right
    ASSERT_GT(t.x - s.x, 100.0f);

    auto frame = [&](const XMath::Vector3& a, const XMath::Vector3& b) {
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        Clear(0xFF000000);
        Set2DStates();
        // Blue at the tail, red at the head, width 3.
        m_world.DrawOrderArrow(a, b, 0xFF0000FF, 0xFFFF0000, 3.0f);
        ASSERT_EQ(m_device->EndScene(), D3D_OK);
        ReadFrame();
    };
    frame(from, to);
    ASSERT_EQ(m_frameWidth, 800u);
    DWORD fvf = 0;
    m_device->GetVertexShader(&fvf);
    // The arrow leaves the device set to the world vertex format.
    EXPECT_EQ(fvf, SLG_FVF_WORLD);

    // Back-buffer pixels of a layout point.
    auto at = [&](float x, float y) { return Pixel(int(x * 1.25f), int(y * 1.25f)); };
    EXPECT_EQ(at(t.x - 4.0f, t.y) & 0xFFFFFF, 0xFF0000u);         // the head
    EXPECT_EQ(at(t.x - 20.0f, t.y + 4.5f) & 0xFFFFFF, 0xFF0000u); // a barb, wider than the shaft
    EXPECT_GT(d3dtest::Blue(at(s.x + 2.0f, s.y)), 200);           // the tail end of the shaft
    EXPECT_LT(d3dtest::Red(at(s.x + 2.0f, s.y)), 60);
    EXPECT_EQ(at(s.x + 40.0f, s.y + 4.5f) & 0xFFFFFF, 0u); // beside the shaft
    EXPECT_EQ(at(t.x + 4.0f, t.y) & 0xFFFFFF, 0u);         // beyond the tip
    EXPECT_GT(CountColor(0xFF0000), 0);

    // Ends on one point draw nothing.
    frame(to, to);
    // 800 x 600 black pixels: a zero-length arrow draws nothing.
    EXPECT_EQ(CountColor(0x000000), 800 * 600);
}

// ---------------------------------------------------------------------------------------------------------
// Projection and the cursor's numbers

TEST(SlgWorldHeadless, ProjectionAndCursorNumbersWithoutADevice)
{
    CSlgWorld world;
    world.Input().m_matView = XMath::Matrix(View());
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 0.8f, 4.0f / 3.0f, 10.0f, 10000.0f);
    world.m_matProjection = XMath::Matrix(projection);

    XMath::Vector3 out;
    world.ProjectToScreen(out, XMath::Vector3());
    // Without a device the origin lands at the centre of the 640 x 480 layout.
    EXPECT_NEAR(out.x, 320.0f, 0.01f);
    EXPECT_NEAR(out.y, 240.0f, 0.01f);
    EXPECT_GT(out.z, 0.0f);
    EXPECT_LT(out.z, 1.0f);

    auto* counter = new CFakeCounter();
    // Only slot 2 has a counter; the other values show that slots without one are skipped.
    world.m_pCursorCounters[2] = counter; // the world deletes its counters
    world.Input().m_ptMouse = POINT{100, 50};
    const float values[5] = {999999.0f, 999999.0f, 42.9f, 890000.0f, 999999.0f};
    world.SetCursorMode(9, values);
    EXPECT_EQ(world.m_nCursorMode, 9);
    // 42.9 shows as 42.
    EXPECT_EQ(counter->m_nValue, 42);
    EXPECT_EQ(counter->m_nShow, 1);
    EXPECT_EQ(counter->m_dwColour, 0xFF20FF80u);
    // Sixteen pixels right of the mouse at x = 100.
    EXPECT_FLOAT_EQ(counter->m_fX, 116.0f);
    EXPECT_FLOAT_EQ(counter->m_fY, 20.0f + 74.0f);
    delete counter;
    // Clearing the slot after the delete keeps the world from deleting the counter a second time.
    world.m_pCursorCounters[2] = nullptr;
}

// At 800 x 600 the projection still lands in the 640 x 480 layout, and the numbers beside the cursor are
// placed from the mouse's back-buffer pixels scaled into the layout.
TEST_F(SlgWorldDeviceTest, ProjectionAndCursorNumbersAt800x600)
{
    ASSERT_NO_FATAL_FAILURE(StartLooking(800, 600));

    float width = 0.0f, height = 0.0f;
    // The size comes from the device and is not the layout's 640 x 480.
    m_world.GetBackBufferSize(width, height);
    EXPECT_FLOAT_EQ(width, 800.0f);
    EXPECT_FLOAT_EQ(height, 600.0f);

    // Against the library's projection into a 640 x 480 viewport.
    const D3DXVECTOR3 points[] = {{0.0f, 0.0f, 0.0f}, {150.0f, 40.0f, 200.0f}, {-300.0f, -20.0f, -100.0f}};
    D3DVIEWPORT8 layout{0, 0, 640, 480, 0.0f, 1.0f};
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    for (const D3DXVECTOR3& p : points)
    {
        D3DXVECTOR3 expected;
        // An identity world matrix makes the library's result directly comparable with
        // ProjectToScreen.
        D3DXVec3Project(&expected, &p, &layout, &m_projection, &m_view, &identity);
        XMath::Vector3 out;
        m_world.ProjectToScreen(out, XMath::Vector3(p));
        EXPECT_NEAR(out.x, expected.x, 0.01f);
        EXPECT_NEAR(out.y, expected.y, 0.01f);
        EXPECT_NEAR(out.z, expected.z, 0.0001f);
    }

    CFakeCounter* counters[5];
    for (int i = 0; i < 5; i++)
        m_world.m_pCursorCounters[i] = counters[i] = new CFakeCounter();
    m_world.Input().m_ptMouse = POINT{400, 300};
    // Only slot 0 has a value; the 999999 entries leave their counters untouched.
    const float values[5] = {120.0f, 999999.0f, 999999.0f, 999999.0f, 999999.0f};
    m_world.SetCursorMode(4, values);
    EXPECT_EQ(m_world.m_nCursorMode, 4);
    EXPECT_EQ(counters[0]->m_nValue, 120);
    EXPECT_EQ(counters[0]->m_nShow, 1);
    EXPECT_EQ(counters[0]->m_dwColour, 0xFFFF8080u);
    // The mouse is at 400 back-buffer pixels; 16 to its right is 416, divided by 1.25 is 332.8 in
    // the layout.
    EXPECT_FLOAT_EQ(counters[0]->m_fX, 416.0f / 1.25f);
    // 24 below the mouse's 300 is 324, divided by 1.25 is 259.2.
    EXPECT_FLOAT_EQ(counters[0]->m_fY, 324.0f / 1.25f);
    for (int i = 1; i < 5; i++)
        EXPECT_EQ(counters[i]->m_nShow, -1) << i;
}

} // namespace
