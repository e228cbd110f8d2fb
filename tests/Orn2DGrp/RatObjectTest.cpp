// RAT layouts as objects: loading, the in / idle / out run and its notifications, key-frame sounds and poses,
// drawing, and the buttons' pictures as the game enables and locks them.
#include "RatFixture.h"

#include "datakit/TanWriter.h"

// The GL driver behind the device keeps a few blocks it never frees once it is unloaded; the leak check at
// exit cannot tell them from ours (sanitizer builds only read this).
extern "C" const char* __asan_default_options()
{
    return "leak_check_at_exit=0";
}

namespace g2dtest {
namespace {

using d3dtest::ColorNear;

constexpr ErrorCode kInvalid = 0xF1FFFFFF;
constexpr D3DCOLOR kBackground = 0xFF203040;

POINT TopLeft(const CGTexObj* obj)
{
    return obj ? POINT{obj->Rect().left, obj->Rect().top} : POINT{-999, -999};
}

using RatObjectTest = RatTest;

TEST_F(RatObjectTest, PlaysInIdlesAndOutWithNotificationsAtTheRightFrames)
{
    StartRat();
    PictureFile("a.t32", 0, 0, 8, 8, 0xFFFFFFFF);
    datakit::RatPicture a;
    a.file = "a.t32";
    a.keys = {At(0, 0, 0), At(10, 40, 20)};
    datakit::RatLayout l;
    l.fps = 100; // 10 ms frames
    l.frameCount = 11;
    l.idleFrame = 4;
    l.endFrame = 0; // the last frame, 10
    l.pictures = {a};
    HGOBJ h = OpenRat(l);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(m_man->GetType(h), GOBJ_TYPE_RAT);
    EXPECT_EQ(Rat(h)->GetPlayState() & 0x2, 0x2u) << "playing in";

    // The in part: one frame per 10 ms, interpolated between the keys, the notification at the idle frame.
    const POINT in[] = {{4, 2}, {8, 4}, {12, 6}, {16, 8}};
    for (int frame = 1; frame <= 4; ++frame)
    {
        Tick(10);
        EXPECT_EQ(TopLeft(ShownObj(h, 0)), in[frame - 1]) << "frame " << frame;
        const std::vector<Posted> posted = Drain();
        if (frame < 4)
            EXPECT_TRUE(posted.empty()) << "frame " << frame;
        else
            EXPECT_EQ(posted, (std::vector<Posted>{{WM_GOBJ_NOTIFY, reinterpret_cast<WPARAM>(h), 0}}));
    }
    EXPECT_EQ(Rat(h)->GetPlayState() & 0x8, 0x8u) << "idle";

    // Idle: the main playhead stands; effects other than 1 and 2 do nothing.
    Tick(50);
    EXPECT_EQ(TopLeft(ShownObj(h, 0)), (POINT{16, 8}));
    EXPECT_EQ(m_man->SetEffect(h, GOBJ_EFFECT_TOCOLOR, 100, 0xFFFFFFFF, 0), 0u);
    Tick(10);
    EXPECT_TRUE(Drain().empty());
    EXPECT_EQ(Rat(h)->GetPlayState() & 0x8, 0x8u);

    // The out part runs from the idle frame to the last frame; one update later it notifies and hides.
    ASSERT_EQ(m_man->SetEffect(h, GOBJ_EFFECT_FADEOUT, 0, 0, 0), 0u);
    for (int frame = 5; frame <= 10; ++frame)
    {
        Tick(10);
        EXPECT_EQ(TopLeft(ShownObj(h, 0)), (POINT{4 * frame, 2 * frame})) << "frame " << frame;
    }
    EXPECT_TRUE(Drain().empty());
    EXPECT_TRUE(m_man->IsShow(h));
    Tick(10);
    EXPECT_EQ(Drain(), (std::vector<Posted>{{WM_GOBJ_NOTIFY, reinterpret_cast<WPARAM>(h), 0}}));
    EXPECT_FALSE(m_man->IsShow(h));
    EXPECT_TRUE(ShownObj(h, 0)->Is(GOBJ_STATE_HIDDEN));
    Tick(10);
    EXPECT_TRUE(Drain().empty());

    // Effect 1 restarts from frame 0, shown.
    ASSERT_EQ(m_man->SetEffect(h, GOBJ_EFFECT_FADEIN, 0, 0, 0), 0u);
    EXPECT_TRUE(m_man->IsShow(h));
    EXPECT_EQ(TopLeft(ShownObj(h, 0)), (POINT{0, 0}));
    EXPECT_FALSE(ShownObj(h, 0)->Is(GOBJ_STATE_HIDDEN));
}

// An animation of the layout changes to a taller frame while the layout plays, which moves its bottom edge
// past its neighbours in the layout's own list; the keys that follow must still move it.
TEST_F(RatObjectTest, AnAnimationKeepsFollowingItsKeysAfterAFrameOfAnotherSize)
{
    StartRat();
    datakit::TanFile tan;
    tan.width = tan.height = 8;
    tan.sequences = {datakit::TanSequence{0, {{0, 20}, {1, 1000}}}};
    tan.images = {Image(datakit::SolidPicture(8, 8, 0xFFFF0000)),
                  Image(datakit::SolidPicture(16, 12, 0xFF00FF00))};
    m_dir.Write("a.tan", datakit::WriteTan(tan));
    datakit::RatPicture anim;
    anim.file = "a.tan";
    anim.keys = {At(0, 0, 0), At(10, 40, 20)};
    std::vector<datakit::RatPicture> pictures = {anim};
    // Bottom edges 15 to 17: the animation's goes from 14 to 18 when its frame changes at (12, 6).
    for (int i = 0; i < 5; ++i)
    {
        const std::string name = "n" + std::to_string(i) + ".t32";
        PictureFile(name, 50 + 2 * i, 6, 2, 9 + i / 2, 0xFFFFFFFF);
        datakit::RatPicture still;
        still.file = name;
        pictures.push_back(still);
    }
    datakit::RatLayout l;
    l.fps = 100;
    l.frameCount = 11;
    l.idleFrame = 10;
    l.pictures = pictures;
    HGOBJ h = OpenRat(l);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(m_man->GetType(Shown(h, 0)), DWORD{GOBJ_TYPE_ANIM});
    for (int frame = 1; frame <= 6; ++frame)
    {
        Tick(10);
        EXPECT_EQ(TopLeft(ShownObj(h, 0)), (POINT{4 * frame, 2 * frame})) << "frame " << frame;
    }
    RECT rc{};
    m_man->GetRect(Shown(h, 0), &rc);
    EXPECT_EQ(rc.bottom - rc.top, 12);
}

TEST_F(RatObjectTest, KeyFrameSoundsArePostedToTheWindowAtTheirFrames)
{
    StartRat();
    PictureFile("a.t32", 0, 0, 4, 4, 0xFFFFFFFF);
    datakit::RatPicture a;
    a.file = "a.t32";
    // The key where the playhead starts posts at once; a passed key posts on the first frame after it.
    a.keys = {At(0, 0, 0, 5), At(3, 0, 0, 7), At(6, 0, 0, -1)};
    datakit::RatLayout l;
    l.fps = 100;
    l.frameCount = 10;
    l.idleFrame = 8;
    l.pictures = {a};
    ASSERT_NE(OpenRat(l), nullptr);
    std::vector<std::pair<int, WPARAM>> sounds;
    for (const Posted& p : Drain())
        if (p.message == WM_RAT_SOUND)
            sounds.push_back({0, p.wParam});
    for (int frame = 1; frame <= 8; ++frame)
    {
        Tick(10);
        for (const Posted& p : Drain())
            if (p.message == WM_RAT_SOUND)
            {
                EXPECT_EQ(p.lParam, 0);
                sounds.push_back({frame, p.wParam});
            }
    }
    EXPECT_EQ(sounds, (std::vector<std::pair<int, WPARAM>>{{0, 5}, {4, 7}}));
}

TEST_F(RatObjectTest, TheIdleFrameMatchesItsGoldenImage)
{
    StartRat(64, 48, D3DFMT_X8R8G8B8);
    PictureFile("bar.t32", 8, 36, 48, 8, 0xFFFFFF00);
    PictureFile("sq.t32", 20, 8, 12, 12, 0xFF00FFFF);
    datakit::RatPicture bar;
    bar.file = "bar.t32";
    bar.keys = {At(0, -40, 36), At(2, 8, 36)};
    datakit::RatPicture sq;
    sq.file = "sq.t32";
    sq.pivotX = 6; // about its centre
    sq.pivotY = 6;
    datakit::RatKey from = At(0, 20, 8);
    datakit::RatKey to = At(2, 20, 8);
    to.roll = 45;
    to.scaleX = 150;
    to.scaleY = 150;
    to.color = 0x80FFFFFF;
    sq.keys = {from, to};
    datakit::RatLayout l = Menu({bar, sq});
    HGOBJ h = OpenIdle(l);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Rat(h)->GetPlayState() & kPlayIdle, kPlayIdle);

    Frame(kBackground);
    EXPECT_EQ(m_renderResult, 0u);
    EXPECT_TRUE(ColorNear(Pixel(30, 40), 0xFFFF00, 2));
    // Half-transparent cyan over the background at the centre; the rotated, enlarged square reaches beyond
    // its file rectangle along the diagonals' axes.
    EXPECT_TRUE(ColorNear(Pixel(26, 14), 0x1098A0, 4));
    EXPECT_TRUE(ColorNear(Pixel(26, 4), 0x1098A0, 4));
    EXPECT_TRUE(ColorNear(Pixel(16, 5), kBackground, 2)) << "outside the turned square";
    EXPECT_TRUE(d3dtest::MatchesGolden("rat_idle", m_frame, m_frameWidth, m_frameHeight, 4));
}

TEST_F(RatObjectTest, RefusesBadFilesAndFindsPicturesBesideTheLayout)
{
    StartRat();
    std::filesystem::create_directories(m_dir.Path() / "v1.0");
    PictureFile("v1.0/a.t32", 4, 4, 4, 4, 0xFFFFFFFF);
    PictureFile("a.t32", 0, 0, 2, 2, 0xFFFFFFFF); // beside the test, not beside the layout
    // A button without an extension: its state pictures append the letter; the dot of the folder is no
    // extension.
    PictureFile("v1.0/btn", 20, 4, 8, 8, kNormal, datakit::kPicClickable);
    PictureFile("v1.0/btnf", 20, 4, 8, 8, kFocus);
    datakit::RatPicture a;
    a.file = "a.t32";
    datakit::RatPicture btn;
    btn.file = "btn";
    btn.buttonId = 3;
    HGOBJ h = OpenRat(Menu({a, btn}), "v1.0/menu.rat");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(TopLeft(ShownObj(h, 0)), (POINT{4, 4}));
    ASSERT_NE(Button(h, 3), nullptr);
    EXPECT_NE(Button(h, 3)->hFocus, nullptr);
    EXPECT_EQ(Button(h, 3)->hLocked, nullptr);

    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    datakit::RatPicture escape;
    escape.file = "../a.t32";
    std::vector<uint8_t> cut = datakit::WriteRat(Menu({a}));
    cut.resize(cut.size() - 1);
    const Case cases[] = {
        {"a name leaving the folder", datakit::WriteRat(Menu({escape}))},
        {"a file cut short", cut},
        {"no frames",
         [&] {
             datakit::RatLayout l = Menu({a});
             l.frameCount = 0;
             return datakit::WriteRat(l);
         }()},
        {"the magic alone", {'R', 'A', 'T', ' '}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(m_man->OpenGObj(m_dir.Write("v1.0/bad.rat", c.bytes).c_str(), TRUE), nullptr) << c.what;
        EXPECT_EQ(m_man->GetLastError(), kInvalid) << c.what;
    }
    // Straight through Load as well: the kind's own code.
    CGRatObj direct(m_device);
    EXPECT_EQ(direct.Load(ToCMem(cut), "x.rat"), kInvalid);
    EXPECT_EQ(direct.Load(CMem(), "x.rat"), kInvalid);
}

// ---------------------------------------------------------------------------------------------------------
// Drawing in step with the vertices written

TEST_F(RatObjectTest, NothingIsWrittenOrDrawnWhileTheRestartIsPending)
{
    StartRat(64, 48, D3DFMT_X8R8G8B8);
    PictureFile("loose.t32", 0, 0, 16, 16, 0xFFFF0000);
    // The only grouped picture is missing; the other one is in no group, so nothing is applied at the
    // start and the restart stays pending until the first update.
    datakit::RatPicture missing;
    missing.file = "missing.t32";
    datakit::RatPicture loose;
    loose.file = "loose.t32";
    loose.group = 1;
    HGOBJ rat = OpenRat(Menu({missing, loose}));
    ASSERT_NE(rat, nullptr);
    ASSERT_EQ(Rat(rat)->GetPlayState() & 0x1, 0x1u);
    EXPECT_EQ(Rat(rat)->GetFrameVertexCount(), 0u);
    // Drawn after the layout, from the vertices that follow the layout's.
    datakit::Picture later = datakit::SolidPicture(8, 8, 0xFF00FF00);
    later.x = 40;
    later.y = 20;
    later.priority = 5;
    ASSERT_NE(Open(Image(later)), nullptr);

    Frame(kBackground);
    EXPECT_TRUE(ColorNear(Pixel(43, 23), 0x00FF00, 2));
    EXPECT_TRUE(ColorNear(Pixel(4, 4), kBackground, 2));

    Tick(10);
    EXPECT_EQ(Rat(rat)->GetPlayState() & 0x1, 0u);
    EXPECT_EQ(Rat(rat)->GetFrameVertexCount(), 6u);
    Frame(kBackground);
    EXPECT_TRUE(ColorNear(Pixel(4, 4), 0xFF0000, 2));
    EXPECT_TRUE(ColorNear(Pixel(43, 23), 0x00FF00, 2));
}

TEST_F(RatObjectTest, APrimitiveWhoseReloadFailedNeitherWritesNorDraws)
{
    StartRat(64, 48, D3DFMT_X8R8G8B8);
    m_dir.Write("rect.prm", datakit::WritePrm(datakit::RectPrm(0, 0, 16, 16, 0xFFFF0000)));
    PictureFile("a.t32", 20, 0, 8, 8, 0xFF0000FF);
    datakit::RatPicture prm;
    prm.file = "rect.prm";
    datakit::RatPicture a;
    a.file = "a.t32";
    HGOBJ rat = OpenIdle(Menu({prm, a}));
    ASSERT_NE(rat, nullptr);
    datakit::Picture later = datakit::SolidPicture(8, 8, 0xFF00FF00);
    later.x = 40;
    later.y = 20;
    later.priority = 5;
    ASSERT_NE(Open(Image(later)), nullptr);
    const UINT before = Rat(rat)->GetFrameVertexCount();
    const size_t drawsBefore = CountDraws();

    CGTexObj* prime = ShownObj(rat, 0);
    ASSERT_NE(prime, nullptr);
    EXPECT_NE(prime->Load(ToCMem({'P', 'R', 'M', ' ', 1}), "rect.prm"), 0u);
    EXPECT_EQ(Rat(rat)->GetFrameVertexCount(), before - 4);
    EXPECT_LE(CountDraws(), drawsBefore);
    Frame(kBackground);
    EXPECT_TRUE(ColorNear(Pixel(4, 4), kBackground, 2)) << "the failed primitive";
    EXPECT_TRUE(ColorNear(Pixel(23, 3), 0x0000FF, 2));
    EXPECT_TRUE(ColorNear(Pixel(43, 23), 0x00FF00, 2));
}

// ---------------------------------------------------------------------------------------------------------
// Buttons as the game sets them

class RatButtonTest : public RatTest
{
protected:
    void SetUp() override
    {
        RatTest::SetUp();
        StartRat();
        ButtonFiles("b1", 4, 4);
        ButtonFiles("b2", 20, 4, true, true, true, datakit::kPicClickable); // a clickable disabled picture
        ButtonFiles("b3", 36, 4, true, false, false);
        m_rat = OpenIdle(Menu({ButtonRecord("b1", 1), ButtonRecord("b2", 2), ButtonRecord("b3", 3)}));
        ASSERT_NE(m_rat, nullptr);
    }

    // The colour drawn inside the button whose left edge is at x.
    DWORD Drawn(int x)
    {
        Frame(kBackground);
        return Pixel(x + 3, 7) & 0xFFFFFF;
    }

    HGOBJ m_rat = nullptr;
};

TEST_F(RatButtonTest, EnableAndLockSwapThePictureShown)
{
    const tagRatButton* b1 = Button(m_rat, 1);
    ASSERT_NE(b1, nullptr);
    EXPECT_EQ(Shown(m_rat, 0), b1->hNormal);
    EXPECT_EQ(Drawn(4), kNormal & 0xFFFFFF);

    EXPECT_EQ(m_man->EnableRatButton(m_rat, 1, FALSE), 0u);
    EXPECT_EQ(Shown(m_rat, 0), b1->hDisabled);
    EXPECT_EQ(b1->dwState & (RATBTN_DISABLED | RATBTN_ENABLED | RATBTN_NORMAL), RATBTN_DISABLED);
    EXPECT_TRUE(Obj(b1->hNormal)->Is(GOBJ_STATE_HIDDEN));
    EXPECT_EQ(Drawn(4), kDisabled & 0xFFFFFF);
    EXPECT_EQ(m_man->EnableRatButton(m_rat, 1, TRUE), 0u);
    EXPECT_EQ(Shown(m_rat, 0), b1->hNormal);
    EXPECT_EQ(Drawn(4), kNormal & 0xFFFFFF);

    EXPECT_EQ(m_man->LockRatButton(m_rat, 1, TRUE), 0u);
    EXPECT_EQ(Shown(m_rat, 0), b1->hLocked);
    EXPECT_EQ(Drawn(4), kLocked & 0xFFFFFF);
    EXPECT_EQ(m_man->LockRatButton(m_rat, 1, TRUE), kInvalid) << "no change";
    EXPECT_EQ(m_man->LockRatButton(m_rat, 3, TRUE), kInvalid) << "no locked picture";
    EXPECT_EQ(m_man->LockRatButton(m_rat, 1, FALSE), 0u);
    EXPECT_EQ(Drawn(4), kNormal & 0xFFFFFF);
    EXPECT_EQ(m_man->LockRatButton(m_rat, 1, FALSE), kInvalid);

    // Unlocking a disabled button shows its disabled picture.
    EXPECT_EQ(m_man->EnableRatButton(m_rat, 1, FALSE), 0u);
    EXPECT_EQ(m_man->LockRatButton(m_rat, 1, TRUE), 0u);
    EXPECT_EQ(m_man->LockRatButton(m_rat, 1, FALSE), 0u);
    EXPECT_EQ(Shown(m_rat, 0), b1->hDisabled);

    // A clickable disabled picture keeps the button enabled.
    EXPECT_EQ(m_man->EnableRatButton(m_rat, 2, FALSE), 0u);
    EXPECT_EQ(Shown(m_rat, 1), Button(m_rat, 2)->hDisabled);
    EXPECT_EQ(Button(m_rat, 2)->dwState & RATBTN_ENABLED, RATBTN_ENABLED);

    for (auto [what, result] : {std::pair{"unknown id", m_man->EnableRatButton(m_rat, 9, TRUE)},
                                std::pair{"unknown id", m_man->LockRatButton(m_rat, 9, TRUE)},
                                std::pair{"not a layout", m_man->EnableRatButton(nullptr, 1, TRUE)}})
        EXPECT_EQ(result, kInvalid) << what;
}

TEST_F(RatButtonTest, IdsEnumerateInOrderAndStatePicturesKeepTheirOffsets)
{
    EXPECT_EQ(m_man->GetNumRatButton(m_rat), 3);
    std::vector<LONG> ids;
    for (int i = 0; i < 4; ++i)
        ids.push_back(m_man->EnumRatButtonID(m_rat));
    EXPECT_EQ(ids, (std::vector<LONG>{1, 2, 3, -1}));
    EXPECT_EQ(m_man->EnumRatButtonID(m_rat), 1) << "starts again";
    EXPECT_EQ(m_man->EnumRatButtonID(m_rat), 2);
    while (m_man->EnumRatButtonID(m_rat) != -1)
    {}
    EXPECT_EQ(m_man->GetNumRatButton(nullptr), static_cast<LONG>(kInvalid));

    // A focus picture two pixels up and left of its normal picture keeps that offset when swapped in, on a
    // button the key frames have moved.
    PictureFile("m.t32", 0, 20, 8, 8, kNormal, datakit::kPicClickable);
    PictureFile("mf.t32", -2, 18, 12, 12, kFocus);
    datakit::RatPicture moved = ButtonRecord("m", 7);
    moved.file = "m.t32";
    moved.keys = {At(0, 10, 30)};
    HGOBJ rat = OpenIdle(Menu({moved}), "moved.rat");
    ASSERT_NE(rat, nullptr);
    EXPECT_EQ(TopLeft(ShownObj(rat, 0)), (POINT{10, 30}));
    m_man->OnMouseMove(0, POINT{12, 32});
    ASSERT_EQ(Shown(rat, 0), Button(rat, 7)->hFocus);
    EXPECT_EQ(TopLeft(ShownObj(rat, 0)), (POINT{8, 28}));
    EXPECT_TRUE(Obj(Button(rat, 7)->hNormal)->Is(GOBJ_STATE_HIDDEN));
}

TEST_F(RatButtonTest, ASecondButtonWithTheSameIdIsLeftOut)
{
    ButtonFiles("dup", 4, 20);
    HGOBJ rat = OpenIdle(Menu({ButtonRecord("b1", 1), ButtonRecord("dup", 1)}), "dup.rat");
    ASSERT_NE(rat, nullptr);
    EXPECT_EQ(m_man->GetNumRatButton(rat), 1);
    EXPECT_EQ(Shown(rat, 1), nullptr);
    // Its four pictures were closed: the manager holds only the first button's.
    size_t held = 0;
    for (CGTexObj* obj : *Rat(rat)->GetPrivateMan()->GetList())
        held += obj != nullptr;
    EXPECT_EQ(held, 4u);
}

TEST_F(RatButtonTest, HidingAndShowingTheLayoutLeavesAndReentersInput)
{
    EXPECT_EQ(m_man->Show(m_rat, FALSE), TRUE);
    EXPECT_FALSE(Rat(m_rat)->Buttons().IsActive());
    EXPECT_EQ(Rat(m_rat)->GetFrameVertexCount(), 0u);
    EXPECT_EQ(m_man->Show(m_rat, TRUE), TRUE);
    EXPECT_TRUE(Rat(m_rat)->Buttons().IsActive());
    EXPECT_EQ(m_man->Show(m_rat, TRUE), TRUE);
    // Shown twice, entered once: Tab walks each button once.
    POINT outside = {-1000, -1000};
    SetCursorPos(outside.x, outside.y);
    std::vector<LONG> order;
    for (int i = 0; i < 4; ++i)
    {
        m_man->OnKeyDown(VK_TAB, 0);
        order.push_back(Rat(m_rat)->Buttons().Find(1)->dwState & RATBTN_FOCUSED ? 1
                        : Button(m_rat, 2)->dwState & RATBTN_FOCUSED            ? 2
                        : Button(m_rat, 3)->dwState & RATBTN_FOCUSED            ? 3
                                                                                : 0);
    }
    EXPECT_EQ(order, (std::vector<LONG>{1, 2, 3, 1}));
}

} // namespace
} // namespace g2dtest
