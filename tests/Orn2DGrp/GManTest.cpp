// The manager's life, list, handles, picking and the timed colour effects.
#include "G2DFixture.h"

#include "datakit/ByteWriter.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <tuple>

// The GL driver behind the device keeps a few blocks it never frees once it is unloaded; the leak check at
// exit cannot tell them from ours (sanitizer builds only read this).
extern "C" const char* __asan_default_options()
{
    // Only the exit-time leak report is switched off; the sanitizer's other checks keep their
    // defaults.
    return "leak_check_at_exit=0";
}

namespace g2dtest {
namespace {

// Last error left by OpenGObj, OpenGObjFromCMem and CreatePrimeObj on a manager whose Init has not
// run, as the first test checks.
constexpr ErrorCode kNotInit = 0xF1FFFFF7;
// Returned by handle-taking calls such as SetEffect and SetSaturation for a null, closed or
// foreign pointer, and by primitive-only calls given an image.
constexpr ErrorCode kInvalid = 0xF1FFFFFF;

// Encodes a solid w x h picture whose corner is at (x, y), with the given priority and flags, as
// bytes Open can load; e.g. Solid(0, 20, 8, 10, 1) is a priority-1 rectangle whose bottom is 30.
std::vector<uint8_t> Solid(int x, int y, int w, int h, uint32_t priority = 0, uint32_t flags = 0)
{
    datakit::Picture p = datakit::SolidPicture(w, h, 0xFFFF0000);
    p.x = x;
    p.y = y;
    p.priority = priority;
    p.flags = flags;
    return Image(p);
}

using GManagerTest = G2DTest;

// Before Init every kind of open fails with kNotInit; afterwards bad names, missing files and
// malformed bytes each leave their own last error, and none adds an object to the list.
TEST_F(GManagerTest, InitAndOpenRefuseWhatTheyCannotUse)
{
    CGMan loose;
    EXPECT_EQ(loose.OpenGObj("x.t32", TRUE), nullptr);
    EXPECT_EQ(loose.GetLastError(), kNotInit);
    // Objects made before Init would hold no device.
    EXPECT_EQ(loose.OpenGObjFromCMem("x", ToCMem(Solid(0, 0, 4, 4)), TRUE), nullptr);
    EXPECT_EQ(loose.GetLastError(), kNotInit);
    EXPECT_EQ(loose.CreatePrimeObj(4, D3DPT_TRIANGLESTRIP, 0), nullptr);
    EXPECT_EQ(loose.GetLastError(), kNotInit);

    // Start must come before anything uses m_hwnd, m_device or m_man.
    Start();
    // A null window and a null device give distinct codes; m_man, already set up by Start, gives a
    // third code.
    EXPECT_EQ(loose.Init(nullptr, m_device, 16), 0xF10D0001u);
    EXPECT_EQ(loose.Init(m_hwnd, nullptr, 16), 0xF10D0002u);
    EXPECT_EQ(m_man->Init(m_hwnd, m_device, 16), 0xF10D0000u);

    // The missing-file code is the loader's code OR-ed with the manager's bits.
    EXPECT_EQ(m_man->OpenGObj("", TRUE), nullptr);
    EXPECT_EQ(m_man->GetLastError(), 0x410D0201u);
    EXPECT_EQ(m_man->OpenGObj(m_dir.File("missing.t32").c_str(), TRUE), nullptr);
    EXPECT_EQ(m_man->GetLastError(), 0x411100FFu | 0x010D0200u);

    // Each case pairs the bytes given to Open with the last error they must leave; five cases OR
    // the loader's own code with 0x010D0304, while an unknown magic gives a single code.
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        ErrorCode error;
    };
    // Dropping the last 5 bytes of a valid 8 x 8 picture gives a picture whose bytes end early.
    std::vector<uint8_t> cut = Solid(0, 0, 8, 8);
    cut.resize(cut.size() - 5);
    const Case cases[] = {
        {"unknown magic", datakit::ByteWriter().Magic("ABCD").Zeros(60).Take(), 0x410D0302},
        {"TBM", datakit::ByteWriter().Magic("TBM ").Zeros(60).Take(), 0xF1017101u | 0x010D0304u},
        {"TAN", datakit::ByteWriter().Magic("TAN ").Zeros(60).Take(), 0xF1260101u | 0x010D0304u},
        {"RAT", datakit::ByteWriter().Magic("RAT ").Zeros(60).Take(), 0xF1FFFFFFu | 0x010D0304u},
        {"picture cut short", cut, 0x41250101u | 0x010D0304u},
        {"primitive file cut short",
         datakit::ByteWriter().Magic("PRM ").U32(0).U32(0).U32(0).U32(2).U32(3).Take(),
         0xF1230101u | 0x010D0304u},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Open(c.bytes), nullptr) << c.what;
        EXPECT_EQ(m_man->GetLastError(), c.error) << c.what;
    }
    // No failed open may leave an object behind in the list.
    EXPECT_TRUE(ListOrder(*m_man).empty());

    // FALSE opens the object hidden; it is still listed and still reports the image type.
    HGOBJ hidden = Open(Solid(0, 0, 8, 8), FALSE);
    ASSERT_NE(hidden, nullptr);
    EXPECT_FALSE(m_man->IsShow(hidden));
    EXPECT_EQ(m_man->GetType(hidden), GOBJ_TYPE_IMAGE);
}

// Draw order is ascending priority, then ascending rectangle bottom, then handle address as the
// last tie-break; std::minmax gives the lower and higher address of the two objects that tie on
// both.
TEST_F(GManagerTest, ListOrderIsPriorityThenBottomThenAddress)
{
    Start();
    HGOBJ high = Open(Solid(0, 0, 8, 8, 5));
    HGOBJ lowBottom30 = Open(Solid(0, 20, 8, 10, 1));
    HGOBJ lowBottom10 = Open(Solid(0, 0, 8, 10, 1));
    HGOBJ sameA = Open(Solid(20, 0, 8, 8, 3));
    HGOBJ sameB = Open(Solid(40, 0, 8, 8, 3));
    const auto [first, second] = std::minmax(sameA, sameB);
    EXPECT_EQ(ListOrder(*m_man), (std::vector<HGOBJ>{lowBottom10, lowBottom30, first, second, high}));

    // Moving an object lower on the screen draws it over its equal-priority neighbour.
    EXPECT_TRUE(m_man->Move(first, 0, 20, 0x2));
    // With flag 0x2 the offsets are added to the current position, so first's bottom goes from 8
    // to 28 while second stays at 8, and first now sorts after second.
    EXPECT_EQ(ListOrder(*m_man), (std::vector<HGOBJ>{lowBottom10, lowBottom30, second, first, high}));
    // The largest priority draws last and is the first one picked.
    EXPECT_TRUE(m_man->SetPriority(lowBottom10, 0xFFFFFFFF));
    EXPECT_EQ(ListOrder(*m_man).back(), lowBottom10);
    EXPECT_EQ(m_man->GetPriority(lowBottom10), 0xFFFFFFFFu);
    // Picking starts from the top of the draw order: lowBottom10 now covers (2, 2) above high, and
    // while it is not clickable the search stops there with nullptr instead of reaching high.
    EXPECT_EQ(m_man->PtCanClick(POINT{2, 2}), nullptr); // not clickable: blocks
    m_man->SetClickMode(lowBottom10, TRUE, FALSE);
    EXPECT_EQ(m_man->PtCanClick(POINT{2, 2}), lowBottom10);

    // An enumeration that ends starts again.
    EXPECT_EQ(m_man->EnumGObj(), lowBottom30);
}

// Objects moved a pixel (mostly keeping their place), moved far and given other priorities, one after
// another, keep the list in draw order; an enumeration standing on a moved object ends.
TEST_F(GManagerTest, MovedObjectsKeepTheListInOrder)
{
    Start();
    std::vector<HGOBJ> objects;
    // Twenty-four objects with tops (i * 7) % 40 and priorities 0 to 2, so many share a priority
    // and some share a bottom.
    for (int i = 0; i < 24; ++i)
        objects.push_back(Open(Solid(i * 3, (i * 7) % 40, 8, 8, static_cast<uint32_t>(i % 3))));
    // An independent reference order built by comparing (priority, bottom, address) tuples, the
    // rule shown in the previous test.
    auto sorted = [&] {
        auto key = [&](HGOBJ h) {
            RECT rc{};
            m_man->GetRect(h, &rc);
            return std::tuple(m_man->GetPriority(h), rc.bottom, reinterpret_cast<uintptr_t>(h));
        };
        std::vector<HGOBJ> order = objects;
        std::sort(order.begin(), order.end(), [&](HGOBJ a, HGOBJ b) { return key(a) < key(b); });
        return order;
    };
    // A fixed-seed linear congruential generator makes the 300 steps the same on every run; x >>
    // 16 drops the low bits, which repeat with short periods in a power-of-two generator.
    uint32_t x = 99;
    auto next = [&x](uint32_t n) {
        x = x * 1103515245u + 12345u;
        return (x >> 16) % n;
    };
    for (int step = 0; step < 300; ++step)
    {
        HGOBJ h = objects[next(24)];
        RECT rc{};
        m_man->GetRect(h, &rc);
        // One of three changes: a nudge of -1, 0 or +1 pixel in y, a jump to any top from 0 to
        // 199, or a new priority from 0 to 3; flag 0 makes the Move coordinates absolute.
        switch (next(3))
        {
        case 0:
            ASSERT_TRUE(m_man->Move(h, rc.left, rc.top + static_cast<LONG>(next(3)) - 1, 0));
            break;
        case 1:
            ASSERT_TRUE(m_man->Move(h, rc.left, static_cast<LONG>(next(200)), 0));
            break;
        default:
            ASSERT_TRUE(m_man->SetPriority(h, next(4)));
            break;
        }
        // The order is checked after every step, so a failure names the first step that broke it.
        ASSERT_EQ(ListOrder(*m_man), sorted()) << "step " << step;
    }

    // An enumeration takes two steps, then the second object is re-placed at its own position; the
    // next EnumGObj returns order[0], so the enumeration has started over instead of continuing
    // from the moved object.
    const std::vector<HGOBJ> order = sorted();
    ASSERT_EQ(m_man->EnumGObj(), order[0]);
    ASSERT_EQ(m_man->EnumGObj(), order[1]);
    RECT rc{};
    m_man->GetRect(order[1], &rc);
    ASSERT_TRUE(m_man->Move(order[1], rc.left, rc.top, 0)); // taken out and put back where it was
    EXPECT_EQ(m_man->EnumGObj(), order[0]);
}

TEST_F(GManagerTest, HandlesAreCheckedAgainstTheLiveObjects)
{
    Start();
    // A second manager on the same window and device, initialised like m_man.
    m_other = std::make_unique<CGMan>();
    ASSERT_EQ(m_other->Init(m_hwnd, m_device, 64), 0u);
    HGOBJ mine = Open(Solid(0, 0, 8, 8, 1));
    // The last argument of Open chooses the manager that loads and lists the object.
    HGOBJ theirs = Open(Solid(0, 0, 8, 8, 2), TRUE, m_other.get());
    HGOBJ closed = Open(Solid(0, 0, 8, 8, 3));
    m_man->CloseGObj(closed);

    int notAnObject = 0;
    // closed was opened and then closed; notAnObject's address is a pointer no manager handed out.
    for (HGOBJ bad : {HGOBJ(nullptr), closed, HGOBJ(&notAnObject)})
    {
        EXPECT_FALSE(m_man->Show(bad, TRUE));
        EXPECT_FALSE(m_man->IsShow(bad));
        EXPECT_FALSE(m_man->Move(bad, 1, 1, 0));
        EXPECT_FALSE(m_man->SetPriority(bad, 9));
        EXPECT_EQ(m_man->GetType(bad), 0u);
        EXPECT_EQ(m_man->GetState(bad, 0xFFFFFFFF), 0u);
        EXPECT_EQ(m_man->SetEffect(bad, GOBJ_EFFECT_FADEIN, 10, 0, 0), kInvalid);
        EXPECT_EQ(m_man->SetSaturation(bad, TRUE), kInvalid);
        EXPECT_EQ(m_man->CopyGObj(bad, TRUE), nullptr);
        m_man->CloseGObj(bad);
    }

    // Another manager's object: readable through any manager, but neither re-sorted nor closed by this one.
    EXPECT_EQ(m_man->GetPriority(theirs), 2u);
    // Both calls would re-sort a list, and this manager refuses them because theirs is listed by
    // m_other; CloseGObj leaves it in place too, as the two list checks show.
    EXPECT_FALSE(m_man->Move(theirs, 30, 30, 0));
    EXPECT_FALSE(m_man->SetPriority(theirs, 0));
    m_man->CloseGObj(theirs);
    EXPECT_EQ(ListOrder(*m_man), std::vector<HGOBJ>{mine});
    EXPECT_EQ(ListOrder(*m_other), std::vector<HGOBJ>{theirs});
    RECT rc{};
    // The refused Move changed nothing: theirs still has its left edge at 0.
    EXPECT_TRUE(m_man->GetRect(theirs, &rc));
    EXPECT_EQ(rc.left, 0);

    // A copy may come from another manager's list and belongs to this one.
    HGOBJ copy = m_man->CopyGObj(theirs, FALSE);
    ASSERT_NE(copy, nullptr);
    // FALSE gives a hidden copy, listed in m_man beside mine; closing the source afterwards leaves
    // the copy readable.
    EXPECT_FALSE(m_man->IsShow(copy));
    EXPECT_EQ(ListOrder(*m_man).size(), 2u);
    m_other->CloseGObj(theirs);
    EXPECT_EQ(m_man->GetType(copy), GOBJ_TYPE_IMAGE);
}

TEST_F(GManagerTest, CommonOperations)
{
    Start();
    HGOBJ h = Open(Solid(10, 10, 20, 20));
    // Obj gives the object behind the handle, so the drawn corners can be checked directly.
    CGTexObj* obj = Obj(h);
    ASSERT_NE(obj, nullptr);

    // Flag 0x2 adds (10, 0) to the corner at (10, 10), giving left 20; flag 0 then puts the corner
    // at (10, 0), so the 20 x 20 rectangle runs from top 0 to bottom 20. Each time, the piece's
    // drawn corner follows at once.
    EXPECT_TRUE(m_man->Move(h, 10, 0, 0x2));
    RECT rc{};
    m_man->GetRect(h, &rc);
    EXPECT_EQ(rc.left, 20);
    EXPECT_EQ(obj->GetPiece(0)->vCorner[0].x, 20.f);
    EXPECT_TRUE(m_man->Move(h, 10, 0, 0));
    m_man->GetRect(h, &rc);
    EXPECT_EQ(rc.left, 10);
    EXPECT_EQ(rc.top, 0);
    EXPECT_EQ(rc.bottom, 20);

    // Scaling about the rectangle's centre (20, 10): the top-left corner goes to (0, -10).
    m_man->SetScale(h, 2.f, 2.f, 0x22, nullptr, nullptr);
    EXPECT_FLOAT_EQ(obj->GetPiece(0)->vCorner[0].x, 0.f);
    EXPECT_FLOAT_EQ(obj->GetPiece(0)->vCorner[0].y, -10.f);
    // Turning the transform off puts the drawn corner back at 10, and the 3x scale set meanwhile
    // is dropped: turning it back on restores the earlier 2x result of 0.
    m_man->EnableTransform(h, FALSE);
    EXPECT_FLOAT_EQ(obj->GetPiece(0)->vCorner[0].x, 10.f);
    m_man->SetScale(h, 3.f, 3.f, 0x22, nullptr, nullptr); // ignored while the transform is off
    EXPECT_FLOAT_EQ(obj->GetPiece(0)->vCorner[0].x, 10.f);
    m_man->EnableTransform(h, TRUE);
    EXPECT_FLOAT_EQ(obj->GetPiece(0)->vCorner[0].x, 0.f);

    // The global transform moves every textured object of the process.
    D3DXMATRIX shift;
    D3DXMatrixTranslation(&shift, 5.f, 7.f, 0.f);
    // Scale is set back to 1 first, so the corner (10, 0) plus the global (5, 7) shift gives (15,
    // 7). SetTransform is static and affects the whole process, so it is restored to identity
    // before the test goes on.
    m_man->SetScale(h, 1.f, 1.f, 0x11, nullptr, nullptr);
    CGMan::SetTransform(shift);
    EXPECT_FLOAT_EQ(obj->GetPiece(0)->vCorner[0].x, 15.f);
    EXPECT_FLOAT_EQ(obj->GetPiece(0)->vCorner[0].y, 7.f);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    CGMan::SetTransform(identity);
    EXPECT_FLOAT_EQ(obj->GetPiece(0)->vCorner[0].x, 10.f);

    // GetDiffuseColor returns the stored value whole, alpha 0x80 included; after UpdateObjects the
    // fourth corner carries it unchanged.
    m_man->SetDiffuseColor(h, 0x80102030);
    EXPECT_EQ(m_man->GetDiffuseColor(h), 0x80102030u);
    m_man->UpdateObjects(1);
    EXPECT_EQ(obj->GetPiece(0)->vCorner[3].diffuse, 0x80102030u);

    // SetSaturation(TRUE) shows up as GOBJ_STATE_ADDITIVE; GetState returns only the set bits
    // within its mask.
    EXPECT_EQ(m_man->SetSaturation(h, TRUE), 0u);
    EXPECT_EQ(m_man->GetState(h, GOBJ_STATE_ADDITIVE), GOBJ_STATE_ADDITIVE);
    m_man->SetClickMode(h, 2, 1); // only the value 1 sets a bit
    EXPECT_EQ(m_man->GetState(h, GOBJ_STATE_CLICKABLE | GOBJ_STATE_CLICKTHROUGH), GOBJ_STATE_CLICKTHROUGH);
    EXPECT_EQ(m_man->GetTextureFormat(h), D3DFMT_A8R8G8B8);

    // The alpha and colour ops round-trip all three values; a2 starts at 9, so a get that left it
    // untouched would fail.
    EXPECT_EQ(m_man->SetAlphaOp(h, 2, 2, 0), 0u);
    DWORD op = 0, a1 = 0, a2 = 9;
    EXPECT_EQ(m_man->GetAlphaOp(h, &op, &a1, &a2), 0u);
    EXPECT_EQ(std::vector<DWORD>({op, a1, a2}), std::vector<DWORD>({2, 2, 0}));
    EXPECT_EQ(m_man->SetColorOp(h, 7, 2, 0), 0u);
    EXPECT_EQ(m_man->GetColorOp(h, &op, &a1, &a2), 0u);
    EXPECT_EQ(std::vector<DWORD>({op, a1, a2}), std::vector<DWORD>({7, 2, 0}));

    // Primitive-only operations refuse an image and leave the outputs alone.
    DWORD count = 77;
    D3DPRIMITIVETYPE type = D3DPT_POINTLIST;
    EXPECT_EQ(m_man->GetPrimeInfo(h, &count, &type), kInvalid);
    EXPECT_EQ(count, 77u);
    // LockPrimeVertex likewise gives nullptr for an image.
    EXPECT_EQ(m_man->LockPrimeVertex(h, TRUE), nullptr);
}

// The manager returns the code of the first failing object in list order, not a sum or an OR:
// priorities 1 and 2 put first (0x5) ahead of second (0x7) although second was added first, so 0x5
// comes back rather than 0xC or 0x7.
TEST_F(GManagerTest, InvalidateReportsTheFirstFailureNotTheSum)
{
    // A kind whose device loss fails with a code of its own.
    struct Failing : CGPrimeObj
    {
        Failing(IDirect3DDevice8* d, ErrorCode c) : CGPrimeObj(d), code(c) {}
        ErrorCode InvalidateDevice() override { return code; }
        ErrorCode code;
    };
    // Add exposes SetGObjToList, so objects built with new can be put straight into the list.
    struct Manager : CGMan
    {
        HGOBJ Add(CGTexObj* obj) { return SetGObjToList(obj); }
    };
    Start();
    Manager man;
    ASSERT_EQ(man.Init(m_hwnd, m_device, 64), 0u);
    auto* first = new Failing(m_device, 0x5);
    first->SetPriority(1);
    auto* second = new Failing(m_device, 0x7);
    second->SetPriority(2);
    man.Add(second);
    man.Add(first);
    EXPECT_EQ(man.InvalidateDevice(), 0x5u);
    // Failing overrides only InvalidateDevice, so ValidateDevice still returns 0.
    EXPECT_EQ(man.ValidateDevice(m_device), 0u);
}

// ---------------------------------------------------------------------------------------------------------
// Picking

TEST_F(GManagerTest, PtCanClickFollowsMasksRectanglesAndBlocking)
{
    Start(128, 96);
    // Below: a clickable rectangle. Above: an exact-hit picture with a transparent 5 x 5 corner.
    datakit::Picture back = datakit::SolidPicture(40, 40, 0xFF00FF00);
    back.flags = datakit::kPicClickable;
    HGOBJ below = Open(Image(back));
    datakit::Picture front = CornerPicture(0, 0, 20, 20, 0xFFFF0000, 5);
    front.priority = 1;
    front.flags = datakit::kPicClickable | datakit::kPicExactHit;
    HGOBJ above = Open(Image(front));

    // The cases run in order and each change stays for the later ones, so the table is one
    // sequence, not separate checks.
    struct Case
    {
        const char* what;
        std::function<void()> change;
        POINT pt;
        HGOBJ expected;
    };
    // SetClickMode(obj, clickable, clickthrough): with neither bit set an opaque pixel blocks,
    // click-through lets the point fall to below, and the transparent corner still lets points
    // pass while exact hit is on.
    const Case cases[] = {
        {"transparent corner falls through", [] {}, {2, 2}, below},
        {"opaque pixel", [] {}, {10, 10}, above},
        {"outside the upper picture", [] {}, {30, 30}, below},
        {"outside both", [] {}, {100, 90}, nullptr},
        {"not clickable blocks", [&] { m_man->SetClickMode(above, 0, 0); }, {10, 10}, nullptr},
        {"its transparent corner still passes", [] {}, {2, 2}, below},
        {"click-through passes", [&] { m_man->SetClickMode(above, 0, 1); }, {10, 10}, below},
        {"clickable again", [&] { m_man->SetClickMode(above, 1, 0); }, {10, 10}, above},
        {"rectangle mode hits the corner", [&] { Obj(above)->SetHitMode(TRUE, FALSE); }, {2, 2}, above},
        {"hidden is skipped", [&] { m_man->Show(above, FALSE); }, {10, 10}, below},
        {"moved, same mask",
         [&] {
             // Exact hit comes back and the picture moves to (50, 50), beyond below's 40 x 40.
             // Point (52, 52) is local (2, 2), in the transparent corner, so nothing is hit; (60,
             // 60) is opaque. Scaled by 2 about its centre (60, 60), it spans 40 to 80, and (76,
             // 76) maps back to local (18, 18).
             m_man->Show(above, TRUE);
             Obj(above)->SetHitMode(TRUE, TRUE);
             m_man->Move(above, 50, 50, 0);
         },
         {52, 52},
         nullptr},
        {"moved, opaque part", [] {}, {60, 60}, above},
        {"scaled twice about its centre",
         [&] { m_man->SetScale(above, 2.f, 2.f, 0x22, nullptr, nullptr); },
         {76, 76},
         above},
        {"scale 0 covers nothing",
         [&] { m_man->SetScale(above, 0.f, 0.f, 0x22, nullptr, nullptr); },
         {60, 60},
         nullptr},
    };
    for (const Case& c : cases)
    {
        c.change();
        EXPECT_EQ(m_man->PtCanClick(c.pt), c.expected) << c.what;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Effects, on the virtual clock

class GEffectTest : public G2DTest
{
protected:
    // The virtual clock is switched on before Start and the open, so the manager sees only virtual
    // time. Notifications queued by the open are drained, so each test counts only its own.
    void SetUp() override
    {
        G2DTest::SetUp();
        PlatformTesting::UseVirtualClock(true);
        Start();
        m_h = Open(Solid(0, 0, 8, 8));
        ASSERT_NE(m_h, nullptr);
        m_last = GetTickCount();
        DrainNotifications();
    }
    // The real clock comes back before the base teardown, so later tests run on it.
    void TearDown() override
    {
        PlatformTesting::UseVirtualClock(false);
        G2DTest::TearDown();
    }

    HGOBJ m_h = nullptr;
};

TEST_F(GEffectTest, FadeOutAdvancesSeventeenMsAnUpdateThenHidesAndNotifies)
{
    ASSERT_EQ(m_man->SetEffect(m_h, GOBJ_EFFECT_FADEOUT, 170, 0, 0), 0u);
    // Each update advances the effect by 17 ms however long the Tick, so nine ticks of 100 ms
    // reach 153 of 170 ms: alpha 255 - 255 * 153 / 170 = 255 - 229 = 26. The tenth reaches 170 ms,
    // hides the object, clears the effect bit and queues one notification.
    for (int i = 0; i < 9; ++i)
        Tick(100);
    EXPECT_TRUE(m_man->IsShow(m_h));
    EXPECT_EQ(m_man->GetState(m_h, GOBJ_STATE_EFFECT), GOBJ_STATE_EFFECT);
    EXPECT_EQ(Obj(m_h)->GetDrawingColor() >> 24, 0xFFu - 0xFFu * 153 / 170);
    EXPECT_TRUE(DrainNotifications().empty());
    Tick(100);
    EXPECT_FALSE(m_man->IsShow(m_h));
    EXPECT_EQ(m_man->GetState(m_h, GOBJ_STATE_EFFECT), 0u);
    EXPECT_EQ(DrainNotifications(), std::vector<HGOBJ>{m_h});
}

TEST_F(GEffectTest, FadeInToTheBaseAlphaEndsOnTheBaseColour)
{
    // With base colour 0x80FFFFFF the fade-in climbs from 0 toward 0x80, not 0xFF. Forty-one
    // updates of 17 ms (697 ms) pass 500 ms, after which the effect, the held bit and the type are
    // cleared, the vertices hold the base colour, the colour op is modulate again, and one
    // notification is queued.
    m_man->SetDiffuseColor(m_h, 0x80FFFFFF);
    ASSERT_EQ(m_man->SetEffect(m_h, GOBJ_EFFECT_FADEIN, 500, 0, 0), 0u);
    Tick(17);
    EXPECT_LT(Obj(m_h)->GetPiece(0)->vCorner[0].diffuse >> 24, 0x80u);
    for (int i = 0; i < 40; ++i)
        Tick(17);
    EXPECT_EQ(m_man->GetState(m_h, GOBJ_STATE_EFFECT | GOBJ_STATE_HELD), 0u);
    EXPECT_EQ(Obj(m_h)->GetEffectType(), 0u);
    EXPECT_EQ(Obj(m_h)->GetPiece(0)->vCorner[0].diffuse, 0x80FFFFFFu);
    DWORD op = 0, a1 = 0, a2 = 0;
    m_man->GetColorOp(m_h, &op, &a1, &a2);
    EXPECT_EQ(op, static_cast<DWORD>(D3DTOP_MODULATE));
    EXPECT_EQ(DrainNotifications().size(), 1u);
}

TEST_F(GEffectTest, FlashesToggleTwiceTheCountAndAdditiveOnceLess)
{
    for (auto [effect, toggles] : {std::pair{GOBJ_EFFECT_FLASH, 6}, std::pair{GOBJ_EFFECT_FLASHADD, 5}})
    {
        ASSERT_EQ(m_man->SetEffect(m_h, effect, 340, 0x00FF0000, 3), 0u);
        // seen counts colour changes only while the effect bit is still set, so the final restore
        // is not counted. The 60-update cap (1020 ms) ends the loop if the effect never stops. The
        // second pass starts a new effect on the same object.
        int seen = 0;
        D3DCOLOR colour = Obj(m_h)->GetDrawingColor();
        for (int i = 0; i < 60 && m_man->GetState(m_h, GOBJ_STATE_EFFECT); ++i)
        {
            Tick(17);
            if (m_man->GetState(m_h, GOBJ_STATE_EFFECT) && Obj(m_h)->GetDrawingColor() != colour)
                ++seen;
            colour = Obj(m_h)->GetDrawingColor();
        }
        EXPECT_EQ(seen, toggles) << effect;
        EXPECT_EQ(m_man->GetState(m_h, GOBJ_STATE_EFFECT | GOBJ_STATE_HELD), 0u);
        EXPECT_EQ(Obj(m_h)->GetPiece(0)->vCorner[0].diffuse, 0xFFFFFFFFu); // back on the picture
        EXPECT_EQ(DrainNotifications(), std::vector<HGOBJ>{m_h});
    }
}

TEST_F(GEffectTest, ColourBlendToFullEndsHeldUntilStopped)
{
    ASSERT_EQ(m_man->SetEffect(m_h, GOBJ_EFFECT_TOCOLOR, 100, 0xFF00FF00, 0), 0u);
    // Eight updates (136 ms) pass the 100 ms blend; at full strength the effect bit clears, but
    // GOBJ_STATE_HELD stays and one notification is queued. While held, later updates keep the
    // flat colour on the vertices, drawn with MODULATEALPHA_ADDCOLOR.
    for (int i = 0; i < 8; ++i)
        Tick(17);
    EXPECT_EQ(m_man->GetState(m_h, GOBJ_STATE_EFFECT | GOBJ_STATE_HELD), GOBJ_STATE_HELD);
    EXPECT_EQ(DrainNotifications().size(), 1u);
    Tick(17);
    EXPECT_EQ(Obj(m_h)->GetPiece(0)->vCorner[0].diffuse, 0x0000FF00u); // the flat colour stays
    DWORD op = 0;
    m_man->GetColorOp(m_h, &op, nullptr, nullptr);
    EXPECT_EQ(op, static_cast<DWORD>(D3DTOP_MODULATEALPHA_ADDCOLOR));
    // STOP clears the held bit at once; the vertices return to white only at the next update.
    EXPECT_EQ(m_man->SetEffect(m_h, GOBJ_EFFECT_STOP, 0, 0, 0), 0u);
    EXPECT_EQ(m_man->GetState(m_h, GOBJ_STATE_HELD), 0u);
    Tick(17);
    EXPECT_EQ(Obj(m_h)->GetPiece(0)->vCorner[0].diffuse, 0xFFFFFFFFu);
}

TEST_F(GEffectTest, ReverseTurnsAFadeRoundAndHidingStopsIt)
{
    ASSERT_EQ(m_man->SetEffect(m_h, GOBJ_EFFECT_FADEOUT, 170, 0, 0), 0u);
    for (int i = 0; i < 3; ++i)
        Tick(17); // 51 of 170 ms: alpha 0xFF - 76
    // REVERSE keeps the elapsed 51 ms and counts it from the other end, so the next update is 68
    // ms into a fade-in from 0: alpha 255 * 68 / 170 = 102.
    ASSERT_EQ(m_man->SetEffect(m_h, GOBJ_EFFECT_REVERSE, 0, 0, 0), 0u);
    Tick(17); // 68 ms on the way up from 0
    EXPECT_EQ(Obj(m_h)->GetDrawingColor() >> 24, 0xFFu * 68 / 170);
    // Six more updates reach 170 ms. The reversed fade ends like a fade-in: visible, with the
    // effect bit clear and one notification.
    for (int i = 0; i < 6; ++i)
        Tick(17);
    EXPECT_TRUE(m_man->IsShow(m_h)); // ended at the base alpha, not hidden
    EXPECT_EQ(m_man->GetState(m_h, GOBJ_STATE_EFFECT), 0u);
    EXPECT_EQ(DrainNotifications().size(), 1u);

    // Hiding an object mid-effect clears the effect bit at once; twelve updates (204 ms, past 170)
    // then queue no notification.
    ASSERT_EQ(m_man->SetEffect(m_h, GOBJ_EFFECT_FADEOUT, 170, 0, 0), 0u);
    m_man->Show(m_h, FALSE);
    EXPECT_EQ(m_man->GetState(m_h, GOBJ_STATE_EFFECT), 0u);
    for (int i = 0; i < 12; ++i)
        Tick(17);
    EXPECT_TRUE(DrainNotifications().empty());

    // Only the manager maps the GOBJ_EFFECT values; unknown types are refused.
    EXPECT_EQ(Obj(m_h)->StartEffect(3, 0, 0, 255, 10), kInvalid);
    EXPECT_EQ(m_man->SetEffect(m_h, static_cast<GOBJ_EFFECT>(11), 10, 0, 0), kInvalid);
}

TEST_F(GEffectTest, ACloneStartsWithoutTheRunningEffect)
{
    // A copy made mid-fade has no effect bit, the same cell in its first piece as the source, and
    // white vertices.
    ASSERT_EQ(m_man->SetEffect(m_h, GOBJ_EFFECT_FADEOUT, 170, 0, 0), 0u);
    Tick(17);
    HGOBJ copy = m_man->CopyGObj(m_h, TRUE);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(m_man->GetState(copy, GOBJ_STATE_EFFECT), 0u);
    EXPECT_EQ(Obj(copy)->GetPiece(0)->GetCell(), Obj(m_h)->GetPiece(0)->GetCell());
    EXPECT_EQ(Obj(copy)->GetPiece(0)->vCorner[0].diffuse, 0xFFFFFFFFu);
}

// ---------------------------------------------------------------------------------------------------------
// Primitive objects

TEST_F(GManagerTest, PrimitiveObjectsCountTheirPrimitivesAndRebuildOnUnlock)
{
    Start();
    struct Case
    {
        D3DPRIMITIVETYPE type;
        DWORD vertices;
        UINT primitives;
    };
    // The counts follow Direct3D's rules: n points, n / 2 lines, n - 1 line-strip segments, n / 3
    // list triangles, and n - 2 strip or fan triangles, with too few vertices giving 0. For
    // example, 5 line-list vertices make 2 lines, and 7 list vertices make 2 triangles.
    const Case cases[] = {{D3DPT_POINTLIST, 3, 3},    {D3DPT_LINELIST, 5, 2},      {D3DPT_LINESTRIP, 1, 0},
                          {D3DPT_TRIANGLELIST, 7, 2}, {D3DPT_TRIANGLESTRIP, 2, 0}, {D3DPT_TRIANGLEFAN, 1, 0},
                          {D3DPT_TRIANGLESTRIP, 4, 2}};
    for (const Case& c : cases)
    {
        HGOBJ h = m_man->CreatePrimeObj(c.vertices, c.type, 0xFF00FF00);
        ASSERT_NE(h, nullptr);
        DWORD count = 0;
        D3DPRIMITIVETYPE type{};
        EXPECT_EQ(m_man->GetPrimeInfo(h, &count, &type), 0u);
        EXPECT_EQ(count, c.vertices);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(Obj(h)->GetPrimitiveCount(), c.primitives) << c.type << " of " << c.vertices;
    }
    // Zero vertices is refused, and no object is made.
    EXPECT_EQ(m_man->CreatePrimeObj(0, D3DPT_LINELIST, 0), nullptr);
    EXPECT_EQ(m_man->GetLastError(), 0x310D0501u);

    HGOBJ h = m_man->CreatePrimeObj(2, D3DPT_LINELIST, 0xFF0000FF);
    auto* prime = static_cast<CGPrimeObj*>(Obj(h));
    // LockPrimeVertex(h, TRUE) hands out the editable vertices. The drawn vertices are rebuilt
    // only by LockPrimeVertex(h, FALSE), which returns nullptr, and the rebuild gives them the
    // creation colour.
    tagVSprite* v = m_man->LockPrimeVertex(h, TRUE);
    ASSERT_NE(v, nullptr);
    v[0].x = 3.f;
    v[1].x = 9.f;
    EXPECT_NE(prime->GetDrawnVertices()[1].x, 9.f); // not before the unlock
    EXPECT_EQ(m_man->LockPrimeVertex(h, FALSE), nullptr);
    EXPECT_EQ(prime->GetDrawnVertices()[1].x, 9.f);
    EXPECT_EQ(prime->GetDrawnVertices()[1].diffuse, 0xFF0000FFu);

    // Moving changes the rectangle (the order) but not where the vertices are drawn.
    EXPECT_TRUE(m_man->Move(h, 40, 40, 0));
    RECT rc{};
    m_man->GetRect(h, &rc);
    EXPECT_EQ(rc.left, 40);
    EXPECT_EQ(prime->GetDrawnVertices()[0].x, 3.f);
}

} // namespace
} // namespace g2dtest
