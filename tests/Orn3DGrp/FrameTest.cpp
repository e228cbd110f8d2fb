// Frame trees, animation tracks and animation sets, without a device.
#include "Orn3DGrp/CMAnimationSet.h"
#include "Orn3DGrp/CMFrame.h"

#include "TempDir.h"
#include "datakit/XWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Tolerance for MatrixNear and EXPECT_NEAR. The expected values are small whole numbers and
// halves, so 1e-5 leaves room only for rounding in matrix products and interpolation.
constexpr float kEps = 1e-5f;

// Builds a pure translation matrix. D3DX puts x, y and z in _41, _42 and _43, which is where every
// test here reads a position back.
XMath::Matrix Translation(float x, float y, float z)
{
    XMath::Matrix m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

// Uniform scale on all three axes. It serves both as a local transform and as the start of an
// expected result.
XMath::Matrix Scaling(float s)
{
    XMath::Matrix m;
    D3DXMatrixScaling(&m, s, s, s);
    return m;
}

::testing::AssertionResult MatrixNear(const XMath::Matrix& actual, const XMath::Matrix& expected)
{
    // Walks all 16 floats through a pointer to _11, using the contiguous row-by-row layout of the
    // D3DX matrix. The reported index is row * 4 + column, so element 12 is _41.
    for (int i = 0; i < 16; ++i)
        if (std::fabs((&actual._11)[i] - (&expected._11)[i]) > kEps)
            return ::testing::AssertionFailure()
                   << "element " << i << ": " << (&actual._11)[i] << " != " << (&expected._11)[i];
    return ::testing::AssertionSuccess();
}

// y and z default to 0, so a key that moves only along x reads VectorKey(time, x). The same helper
// builds scale keys when all three values are given.
tagMVectorKey VectorKey(float time, float x, float y = 0.f, float z = 0.f)
{
    return tagMVectorKey{time, XMath::Vector3(x, y, z)};
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// CMFrame

TEST(CMFrameTest, FindChildSearchesPreOrderExactly)
{
    // root -> A -> B -> Dup (first), root -> Dup (second)
    CMFrame root("SCENE_ROOT");
    // Children are heap-allocated and handed to AddChild. The test keeps raw pointers only to
    // compare them and never deletes them itself.
    auto* a = new CMFrame("A");
    auto* b = new CMFrame("B");
    auto* deepDup = new CMFrame("Dup");
    auto* shallowDup = new CMFrame("Dup");
    // root gets A first and Dup second, so shallowDup becomes A's next sibling (checked below).
    // Siblings keep the order in which they were added.
    root.AddChild(a);
    a->AddChild(b);
    b->AddChild(deepDup);
    root.AddChild(shallowDup);

    // FindChild also tests the frame it is called on, which is why searching for the root's own
    // name returns &root.
    EXPECT_EQ(root.FindChild("SCENE_ROOT"), &root);
    EXPECT_EQ(root.FindChild("B"), b);
    // A's subtree comes before A's next sibling.
    EXPECT_EQ(root.FindChild("Dup"), deepDup);
    // Names match case-sensitively: "a" does not find "A".
    EXPECT_EQ(root.FindChild("a"), nullptr);
    EXPECT_EQ(root.FindChild("Missing"), nullptr);
    // A null name gives null instead of matching any frame.
    EXPECT_EQ(root.FindChild(nullptr), nullptr);
    EXPECT_EQ(shallowDup->GetParent(), &root);
    EXPECT_EQ(a->GetNextSibling(), shallowDup);
}

// A name longer than the frame can hold is cut, not refused.
TEST(CMFrameTest, NamesKeepAtMost63Bytes)
{
    // 100 bytes in, and only the first 63 are kept.
    const std::string longName(100, 'n');
    CMFrame frame(longName.c_str());
    EXPECT_EQ(std::string(frame.GetName()), std::string(63, 'n'));
    // A frame built without a name reads "NullFrame". Unnamed frames read from .x files get the
    // same name in the mesh model tests.
    CMFrame unnamed;
    EXPECT_STREQ(unnamed.GetName(), "NullFrame");
}

TEST(CMFrameTest, UpdateWorldMultipliesLocalByParentWorldAcrossSiblings)
{
    CMFrame root("SCENE_ROOT");
    auto* body = new CMFrame("Body");
    auto* arm = new CMFrame("Arm");
    auto* other = new CMFrame("Other");
    root.AddChild(body);
    root.AddChild(other);
    body->AddChild(arm);
    // Body scales by 2, Arm sits one unit above Body, and Other sits five units along x from the
    // root.
    body->SetLocalMatrix(Scaling(2.f));
    arm->SetLocalMatrix(Translation(0.f, 1.f, 0.f));
    other->SetLocalMatrix(Translation(5.f, 0.f, 0.f));

    // The root's own local matrix is identity, so its world is the (10, 0, 0) passed in. Each
    // child's world is its local times its parent's world.
    root.UpdateWorld(Translation(10.f, 0.f, 0.f));

    // arm world = arm local x body world: the translation is scaled by the parent, then moved.
    XMath::Matrix expectedArm = Scaling(2.f);
    // Worked: Arm's offset (0, 1, 0) is doubled by Body's scale to (0, 2, 0) and then moved by
    // (10, 0, 0). The diagonal stays 2 from the scaling.
    expectedArm._42 = 2.f;
    expectedArm._41 = 10.f;
    EXPECT_TRUE(MatrixNear(arm->GetWorldMatrix(), expectedArm));
    // Other has no scale above it, so (5, 0, 0) + (10, 0, 0) = (15, 0, 0). This also shows
    // UpdateWorld reaches the root's second child and not only the first chain.
    EXPECT_TRUE(MatrixNear(other->GetWorldMatrix(), Translation(15.f, 0.f, 0.f)));
}

TEST(CMFrameTest, CopyTreeGivesEveryCopyItsDefaultAndResetTreeRestores)
{
    CMFrame source("SCENE_ROOT");
    auto* body = new CMFrame("Body");
    auto* arm = new CMFrame("Arm");
    auto* leg = new CMFrame("Leg");
    source.AddChild(body);
    body->AddChild(arm);
    body->AddChild(leg);
    // Default matrices are what CopyTree gives each copy as its local and what ResetTree restores.
    // Leg's default is left unset.
    body->SetDefaultMatrix(Translation(1.f, 0.f, 0.f));
    arm->SetDefaultMatrix(Translation(0.f, 2.f, 0.f));
    // The current pose differs from the defaults.
    body->SetLocalMatrix(Translation(9.f, 9.f, 9.f));
    arm->SetLocalMatrix(Scaling(3.f));

    // The target already has a name and a child. CopyTree replaces both, so nothing of the old
    // tree survives into the copy.
    CMFrame target("old");
    target.AddChild(new CMFrame("Stale"));
    source.CopyTree(&target);

    EXPECT_STREQ(target.GetName(), "SCENE_ROOT");
    EXPECT_EQ(target.FindChild("Stale"), nullptr);
    // The copy has the source's shape: Body is the only child of the target root, and Arm and Leg
    // are siblings under Body in the source's order.
    CMFrame* copyBody = target.GetFirstChild();
    ASSERT_NE(copyBody, nullptr);
    EXPECT_STREQ(copyBody->GetName(), "Body");
    EXPECT_EQ(copyBody->GetParent(), &target);
    EXPECT_EQ(copyBody->GetNextSibling(), nullptr);
    CMFrame* copyArm = copyBody->GetFirstChild();
    ASSERT_NE(copyArm, nullptr);
    CMFrame* copyLeg = copyArm->GetNextSibling();
    ASSERT_NE(copyLeg, nullptr);
    EXPECT_STREQ(copyArm->GetName(), "Arm");
    EXPECT_STREQ(copyLeg->GetName(), "Leg");
    EXPECT_EQ(copyLeg->GetParent(), copyBody);
    // Copies start from the source's default matrices, not from its current pose of (9, 9, 9) and
    // scale 3.
    EXPECT_TRUE(MatrixNear(copyBody->GetLocalMatrix(), Translation(1.f, 0.f, 0.f)));
    EXPECT_TRUE(MatrixNear(copyArm->GetLocalMatrix(), Translation(0.f, 2.f, 0.f)));
    // The default travels with the copy as well, so a later ResetTree on the copy has the same
    // pose to return to.
    EXPECT_TRUE(MatrixNear(copyArm->GetDefaultMatrix(), Translation(0.f, 2.f, 0.f)));

    // ResetTree walks the whole source tree and sets each local matrix back to that frame's
    // default.
    source.ResetTree();
    EXPECT_TRUE(MatrixNear(body->GetLocalMatrix(), Translation(1.f, 0.f, 0.f)));
    EXPECT_TRUE(MatrixNear(arm->GetLocalMatrix(), Translation(0.f, 2.f, 0.f)));

    // Clear drops the target's children.
    target.Clear();
    EXPECT_EQ(target.GetFirstChild(), nullptr);
}

// ---------------------------------------------------------------------------------------------------------
// CMAnimationTrack: key search and posing

struct PositionCase
{
    // TRUE makes the track wrap time around its last key; FALSE holds the end keys.
    BOOL closed;
    // Time in seconds passed to Pose.
    float t;
    // Expected _41 of the frame's local matrix after posing.
    float x;
};

TEST(CMAnimationTrackTest, KeySearchWrapsClosedTracksAndHoldsOpenOnes)
{
    // Keys at 0, 1 and 2 seconds: x = 0, 10, 40.
    const PositionCase cases[] = {
        {TRUE, 2.5f, 5.f},                                         // 2.5 wraps to 0.5
        {FALSE, 2.5f, 40.f},                                       // held at the last key
        {TRUE, 1.f, 10.f},                                         // exactly at a key: that key, f = 0
        {FALSE, 1.f, 10.f},  {TRUE, 1.5f, 25.f}, {TRUE, 2.f, 0.f}, // wraps to 0
        {FALSE, 2.f, 40.f},  {FALSE, -1.f, 0.f},                   // before the first key: the first key
        {TRUE, 4.25f, 2.5f},                                       // two periods and a quarter second
    };
    // Each case gets a fresh frame and track, so every pose starts from identity and no earlier
    // case can leak into it.
    for (const PositionCase& c : cases)
    {
        CMFrame frame("F");
        CMAnimationTrack track;
        // Worked: at t = 1.5 the keys at 1 and 2 give f = 0.5, so x = 10 + 0.5 * (40 - 10) = 25. A
        // closed track takes t modulo the last key time 2, so 4.25 becomes 0.25 and x = 0.25 * 10
        // = 2.5.
        track.m_positionKeys = {VectorKey(0.f, 0.f), VectorKey(1.f, 10.f), VectorKey(2.f, 40.f)};
        track.SetClosed(c.closed);
        // Pose writes only through the bound frame. An unbound track moves nothing, as a later
        // test shows.
        track.SetFrame(&frame);
        // Pose writes the local matrix directly, so _41 can be read without calling UpdateWorld.
        track.Pose(c.t);
        EXPECT_NEAR(frame.GetLocalMatrix()._41, c.x, kEps) << "closed " << c.closed << " t " << c.t;
    }
}

TEST(CMAnimationTrackTest, MatrixKeysSwitchPastHalfWayWithoutBlending)
{
    CMFrame frame("F");
    CMAnimationTrack track;
    // Matrix keys at 0 s and 1 s. Up to exactly 0.5 s the first key is used whole; past it the
    // second is, so no blended matrix is ever produced.
    track.m_matrixKeys = {tagMMatrixKey{0.f, Translation(1.f, 0.f, 0.f)}, tagMMatrixKey{1.f, Scaling(2.f)}};
    // Position keys are ignored once matrix keys are present.
    track.m_positionKeys = {VectorKey(0.f, 100.f)};
    track.SetFrame(&frame);

    track.Pose(0.5f);
    EXPECT_TRUE(MatrixNear(frame.GetLocalMatrix(), Translation(1.f, 0.f, 0.f)));
    track.Pose(0.51f);
    EXPECT_TRUE(MatrixNear(frame.GetLocalMatrix(), Scaling(2.f)));
}

TEST(CMAnimationTrackTest, RotationOnlyKeepsTheCurrentTranslation)
{
    CMFrame frame("F");
    // The starting translation (3, 4, 5) must survive, because the track has no position keys.
    frame.SetLocalMatrix(Translation(3.f, 4.f, 5.f));
    CMAnimationTrack track;
    // A quarter turn about z as the file gives it; the pose uses its conjugate.
    const float h = std::sqrt(0.5f);
    track.m_rotationKeys = {tagMRotationKey{0.f, D3DXQUATERNION(0.f, 0.f, h, h)}};
    track.SetFrame(&frame);
    track.Pose(0.f);

    const XMath::Matrix& m = frame.GetLocalMatrix();
    // The translation row is left as it was when only rotation keys exist.
    EXPECT_NEAR(m._41, 3.f, kEps);
    EXPECT_NEAR(m._42, 4.f, kEps);
    EXPECT_NEAR(m._43, 5.f, kEps);
    // x maps to -y: a quarter turn the other way round.
    EXPECT_NEAR(m._11, 0.f, kEps);
    // The first row, the image of the x axis, comes out as (0, -1, 0).
    EXPECT_NEAR(m._12, -1.f, kEps);
}

TEST(CMAnimationTrackTest, ScaleRotationAndPositionComposeInThatOrder)
{
    CMFrame frame("F");
    CMAnimationTrack track;
    // Scale runs from 1 to 3 and x from 0 to 4 over one second. At 0.5 s both are halfway: scale 2
    // and x 2.
    track.m_scaleKeys = {VectorKey(0.f, 1.f, 1.f, 1.f), VectorKey(1.f, 3.f, 3.f, 3.f)};
    // The identity rotation (w = 1) leaves the result alone. The order then shows in the
    // translation not being scaled: _41 is 2, not 2 * 2 = 4.
    track.m_rotationKeys = {tagMRotationKey{0.f, D3DXQUATERNION(0.f, 0.f, 0.f, 1.f)}};
    track.m_positionKeys = {VectorKey(0.f, 0.f, 0.f, 0.f), VectorKey(1.f, 4.f, 0.f, 0.f)};
    track.SetFrame(&frame);
    track.Pose(0.5f);

    XMath::Matrix expected = Scaling(2.f);
    expected._41 = 2.f;
    EXPECT_TRUE(MatrixNear(frame.GetLocalMatrix(), expected));
}

TEST(CMAnimationTrackTest, TracksWithoutKeysOrFramesMoveNothing)
{
    CMFrame frame("F");
    frame.SetLocalMatrix(Translation(1.f, 2.f, 3.f));
    // A bound track with no keys of any kind leaves the frame's matrix untouched.
    CMAnimationTrack empty;
    empty.SetFrame(&frame);
    empty.Pose(1.f);
    EXPECT_TRUE(MatrixNear(frame.GetLocalMatrix(), Translation(1.f, 2.f, 3.f)));

    CMAnimationTrack unbound;
    unbound.m_positionKeys = {VectorKey(0.f, 9.f)};
    unbound.Pose(1.f); // no frame: nothing to move, nothing to crash on
    EXPECT_EQ(unbound.GetFrame(), nullptr);
}

// ---------------------------------------------------------------------------------------------------------
// CMAnimationSet: play state and clock

class CMAnimationSetClockTest : public ::testing::Test
{
protected:
    // Builds a root with one child F and a set with one track naming F, then binds the set. The
    // ASSERT stops the test if binding fails.
    void SetUp() override
    {
        m_frame = new CMFrame("F");
        m_root.AddChild(m_frame);
        auto* track = new CMAnimationTrack;
        // The track finds its frame by name when Bind runs; no pointer is given here.
        track->SetFrameName("F");
        // x = 10 per second, open.
        track->m_positionKeys = {VectorKey(0.f, 0.f), VectorKey(10.f, 100.f)};
        m_set.AddTrack(track);
        // Bind returns 0 when every track's frame name is found under the root.
        ASSERT_EQ(m_set.Bind(&m_root), 0);
    }
    // Reads the posed x. With 10 units per second and an open track, X() = 10 * set time for times
    // from 0 to 10.
    float X() const { return m_frame->GetLocalMatrix()._41; }

    // m_root is declared before m_set, so m_set, whose track points into this tree, is destroyed
    // first.
    CMFrame m_root{"SCENE_ROOT"};
    // A frame inside m_root's tree, kept only to read its pose.
    CMFrame* m_frame = nullptr;
    CMAnimationSet m_set;
};

TEST_F(CMAnimationSetClockTest, StartsPausedAndPlaysAfterSetAnimation)
{
    // A new set starts paused, at time 0, with time scale 1.
    EXPECT_EQ(m_set.GetMode(), CMAnimationSet::MODE_PAUSE);
    EXPECT_EQ(m_set.GetTime(), 0.f);
    EXPECT_EQ(m_set.GetTimeScale(), 1.f);

    // While paused, Advance neither moves the clock nor re-poses.
    m_set.Advance(1.f);
    EXPECT_EQ(m_set.GetTime(), 0.f);
    EXPECT_EQ(X(), 0.f); // not even re-posed

    // SetAnimation(0) starts playing without changing the time.
    m_set.SetAnimation(0);
    // Two half-second steps add up to 1 s, giving x = 10.
    m_set.Advance(0.5f);
    m_set.Advance(0.5f);
    EXPECT_FLOAT_EQ(m_set.GetTime(), 1.f);
    EXPECT_NEAR(X(), 10.f, kEps);

    // SetAnimation(1) pauses the set. The frame is then cleared to identity so any re-pose would
    // show, and none does.
    m_set.SetAnimation(1);
    m_frame->SetLocalMatrix(XMath::Matrix());
    m_set.Advance(1.f);
    EXPECT_FLOAT_EQ(m_set.GetTime(), 1.f);
    EXPECT_EQ(X(), 0.f);
}

TEST_F(CMAnimationSetClockTest, RewindKeepsTheModeAndMovesNothingUntilTheNextAdvance)
{
    // SetTime poses at once even while paused: 3 s gives x = 30.
    m_set.SetTime(3.f);
    EXPECT_NEAR(X(), 30.f, kEps);
    // SetAnimation(2) rewinds: the time goes to 0 and the mode stays paused. The frame keeps its
    // pose until something poses again.
    m_set.SetAnimation(2);
    EXPECT_EQ(m_set.GetTime(), 0.f);
    EXPECT_EQ(m_set.GetMode(), CMAnimationSet::MODE_PAUSE);
    EXPECT_NEAR(X(), 30.f, kEps);

    // Playing after the rewind, an Advance of 0 poses at time 0 and moves x back to 0.
    m_set.SetAnimation(0);
    m_set.Advance(0.f);
    EXPECT_NEAR(X(), 0.f, kEps);
    m_set.SetAnimation(7); // any other value rewinds as well
    // Rewinding a playing set leaves it playing.
    EXPECT_EQ(m_set.GetMode(), CMAnimationSet::MODE_PLAY);
}

TEST_F(CMAnimationSetClockTest, TimeScaleSpeedsUpOrFreezesAPlayingSet)
{
    m_set.SetAnimation(0);
    // Advance multiplies each step by the time scale: 1 s * 2 = 2 s, so x = 20.
    m_set.SetTimeScale(2.f);
    m_set.Advance(1.f);
    EXPECT_FLOAT_EQ(m_set.GetTime(), 2.f);
    EXPECT_NEAR(X(), 20.f, kEps);

    // A scale of 0 stops the clock. The frame is cleared so the next check shows that Advance
    // still poses at 2 s.
    m_set.SetTimeScale(0.f);
    m_frame->SetLocalMatrix(XMath::Matrix());
    m_set.Advance(5.f);
    EXPECT_FLOAT_EQ(m_set.GetTime(), 2.f);
    EXPECT_EQ(m_set.GetMode(), CMAnimationSet::MODE_PLAY);
    EXPECT_NEAR(X(), 20.f, kEps); // frozen but still posed
}

TEST_F(CMAnimationSetClockTest, CopyToCopiesTracksButNotTheClock)
{
    // The source ends up playing at 4 s with a closed track, so each thing CopyTo leaves out can
    // be seen in the copy.
    m_set.SetAnimation(0);
    m_set.Advance(4.f);
    m_set.GetTrack(0)->SetClosed(TRUE);

    CMAnimationSet copy;
    // The copy's own time scale of 3 is kept rather than taken from the source's 1.
    copy.SetTimeScale(3.f);
    // CopyTo copies the track data (frame name, closed flag, keys). The copy stays paused at 0 and
    // its tracks stay unbound.
    m_set.CopyTo(&copy);
    EXPECT_EQ(copy.GetMode(), CMAnimationSet::MODE_PAUSE);
    EXPECT_EQ(copy.GetTime(), 0.f);
    EXPECT_EQ(copy.GetTimeScale(), 3.f);
    ASSERT_EQ(copy.GetTrackCount(), 1u);
    const CMAnimationTrack* track = copy.GetTrack(0);
    EXPECT_STREQ(track->GetFrameName(), "F");
    EXPECT_TRUE(track->IsClosed());
    EXPECT_EQ(track->GetFrame(), nullptr); // bound by its new owner
    EXPECT_EQ(track->m_positionKeys.size(), 2u);
}

TEST(CMAnimationSetTest, BindFailsForAMissingFrameAndNeverPosesThatTrack)
{
    CMFrame root("SCENE_ROOT");
    auto* present = new CMFrame("Present");
    root.AddChild(present);
    CMAnimationSet set;
    auto* missing = new CMAnimationTrack;
    missing->SetFrameName("Missing");
    missing->m_positionKeys = {VectorKey(0.f, 7.f)};
    auto* found = new CMAnimationTrack;
    found->SetFrameName("Present");
    found->m_positionKeys = {VectorKey(0.f, 5.f)};
    // The missing track is added first, so the checks below show Bind keeps going after a failure.
    set.AddTrack(missing);
    set.AddTrack(found);

    // Bind returns E_FAIL if any track's frame is absent, while still binding the tracks it can.
    EXPECT_EQ(set.Bind(&root), E_FAIL);
    EXPECT_EQ(missing->GetFrame(), nullptr);
    EXPECT_EQ(found->GetFrame(), present);
    // Only bound tracks are posed: Present gets x = 5, and the missing track's 7 lands nowhere,
    // the root included.
    set.SetTime(0.f);
    EXPECT_NEAR(present->GetLocalMatrix()._41, 5.f, kEps);
    EXPECT_EQ(root.GetLocalMatrix()._41, 0.f);
}

// ---------------------------------------------------------------------------------------------------------
// CMAnimationSet: reading .x data

class CMAnimationSetFileTest : public ::testing::Test
{
protected:
    // Writes the XFile in the given format under a fresh name (motion0.x, motion1.x, ...) and
    // returns its path. The counter keeps one test's files from overwriting each other.
    std::string WriteMotion(const datakit::XFile& file, datakit::XFormat format = datakit::XFormat::Text)
    {
        datakit::XWriteOptions options;
        options.format = format;
        return m_dir.Write("motion" + std::to_string(m_count++) + ".x", datakit::WriteX(file, options));
    }

    TempDir m_dir;
    int m_count = 0;
};

TEST_F(CMAnimationSetFileTest, ReadsKeysInEveryFileFormat)
{
    using datakit::MakeAnimation;
    using datakit::MakeAnimationKey;
    datakit::XFile file;
    // A frame before the set: the reader skips it.
    file.objects.push_back(datakit::MakeFrame("Arm", datakit::XTranslation(0, 1, 0)));
    // Key types as the checks read them back: 0 is rotation (four values, w first), 1 is scale, 2
    // is position and 4 is a 16-value matrix. The final bool is the closed flag. Times are read in
    // thousandths: 1500 becomes 1.5 s and 250 becomes 0.25 s.
    file.objects.push_back(datakit::MakeAnimationSet(
        "Walk",
        {MakeAnimation("Arm",
                       {MakeAnimationKey(0, {{0, {1.f, 0.f, 0.f, 0.f}}, {1500, {0.5f, 0.1f, 0.2f, 0.3f}}}),
                        MakeAnimationKey(2, {{0, {1.f, 2.f, 3.f}}})},
                       true),
         MakeAnimation("Body",
                       {MakeAnimationKey(1, {{250, {2.f, 2.f, 2.f}}}),
                        MakeAnimationKey(4, {{0, std::vector<float>(16, 0.25f)}})},
                       false)}));
    // A second set in the same file is not read.
    file.objects.push_back(datakit::MakeAnimationSet("Second", {}));

    for (datakit::XFormat format :
         {datakit::XFormat::Text, datakit::XFormat::Binary, datakit::XFormat::CompressedBinary})
    {
        // Tags any failure with the format's integer so the failing format is named.
        SCOPED_TRACE(static_cast<int>(format));
        CMAnimationSet set;
        // LoadFromFile returns 0 on success.
        ASSERT_EQ(set.LoadFromFile(WriteMotion(file, format).c_str()), 0);
        EXPECT_STREQ(set.GetName(), "Walk"); // the first set only
        ASSERT_EQ(set.GetTrackCount(), 2u);

        const CMAnimationTrack* arm = set.GetTrack(0);
        EXPECT_STREQ(arm->GetFrameName(), "Arm");
        EXPECT_TRUE(arm->IsClosed());
        ASSERT_EQ(arm->m_rotationKeys.size(), 2u);
        EXPECT_FLOAT_EQ(arm->m_rotationKeys[1].time, 1.5f);
        // Stored w, x, y, z; kept x, y, z, w.
        const D3DXQUATERNION& q = arm->m_rotationKeys[1].value;
        EXPECT_FLOAT_EQ(q.x, 0.1f);
        EXPECT_FLOAT_EQ(q.y, 0.2f);
        EXPECT_FLOAT_EQ(q.z, 0.3f);
        EXPECT_FLOAT_EQ(q.w, 0.5f);
        ASSERT_EQ(arm->m_positionKeys.size(), 1u);
        EXPECT_FLOAT_EQ(arm->m_positionKeys[0].value.z, 3.f);

        const CMAnimationTrack* body = set.GetTrack(1);
        EXPECT_STREQ(body->GetFrameName(), "Body");
        EXPECT_FALSE(body->IsClosed());
        ASSERT_EQ(body->m_scaleKeys.size(), 1u);
        EXPECT_FLOAT_EQ(body->m_scaleKeys[0].time, 0.25f);
        ASSERT_EQ(body->m_matrixKeys.size(), 1u);
        // All 16 values are 0.25. _44, the last element, shows the whole matrix was read.
        EXPECT_FLOAT_EQ(body->m_matrixKeys[0].value._44, 0.25f);
    }
}

TEST_F(CMAnimationSetFileTest, KeyBlocksWithWrongValueCountsCostOnlyTheirTrack)
{
    using datakit::MakeAnimation;
    using datakit::MakeAnimationKey;
    datakit::XFile file;
    // "Bad" gives a rotation key three values and "AlsoBad" gives a position key sixteen. Both
    // tracks are dropped while "Good" loads and the file still returns 0.
    file.objects.push_back(datakit::MakeAnimationSet(
        "Walk", {MakeAnimation("Bad", {MakeAnimationKey(0, {{0, {1.f, 0.f, 0.f}}})}),
                 MakeAnimation("AlsoBad", {MakeAnimationKey(2, {{0, std::vector<float>(16, 1.f)}})}),
                 MakeAnimation("Good", {MakeAnimationKey(2, {{0, {1.f, 2.f, 3.f}}})})}));
    CMAnimationSet set;
    EXPECT_EQ(set.LoadFromFile(WriteMotion(file).c_str()), 0);
    ASSERT_EQ(set.GetTrackCount(), 1u);
    EXPECT_STREQ(set.GetTrack(0)->GetFrameName(), "Good");
}

TEST_F(CMAnimationSetFileTest, RefusesRepeatedAndUnknownKeyTypes)
{
    using datakit::MakeAnimation;
    using datakit::MakeAnimationKey;
    // Two position blocks in one animation.
    const datakit::XObject twice = MakeAnimation(
        "F", {MakeAnimationKey(2, {{0, {1.f, 2.f, 3.f}}}), MakeAnimationKey(2, {{0, {1.f, 2.f, 3.f}}})});
    // Key type 3 is none of the known types.
    const datakit::XObject unknown = MakeAnimation("F", {MakeAnimationKey(3, {{0, {1.f, 2.f, 3.f}}})});
    // Either fault fails the whole load with E_FAIL and keeps no tracks, unlike a wrong value
    // count, which costs only its own track.
    for (const datakit::XObject& animation : {twice, unknown})
    {
        datakit::XFile file;
        file.objects.push_back(datakit::MakeAnimationSet("Walk", {animation}));
        CMAnimationSet set;
        EXPECT_EQ(set.LoadFromFile(WriteMotion(file).c_str()), E_FAIL);
        EXPECT_EQ(set.GetTrackCount(), 0u);
    }
}

TEST_F(CMAnimationSetFileTest, UnnamedSetsMissingFilesAndLongNames)
{
    datakit::XFile unnamed;
    // A set with an empty name loads with status 0 but brings no tracks.
    unnamed.objects.push_back(datakit::MakeAnimationSet(
        "", {datakit::MakeAnimation("F", {datakit::MakeAnimationKey(2, {{0, {1.f, 2.f, 3.f}}})})}));
    CMAnimationSet set;
    EXPECT_EQ(set.LoadFromFile(WriteMotion(unnamed).c_str()), 0);
    EXPECT_EQ(set.GetTrackCount(), 0u);

    CMAnimationSet missing;
    // A missing file returns E_FAIL and leaves the set without tracks.
    EXPECT_EQ(missing.LoadFromFile(m_dir.File("absent.x").c_str()), E_FAIL);
    EXPECT_EQ(missing.GetTrackCount(), 0u);

    datakit::XFile none; // a file without any set loads empty
    none.objects.push_back(datakit::MakeFrame("F", datakit::XIdentity()));
    CMAnimationSet empty;
    EXPECT_EQ(empty.LoadFromFile(WriteMotion(none).c_str()), 0);
    EXPECT_STREQ(empty.GetName(), "");

    // The 80-byte set name and the 90-byte frame name are both cut to 63 bytes, like frame names.
    const std::string longName(80, 'w');
    const std::string longFrame(90, 'f');
    datakit::XFile named;
    named.objects.push_back(datakit::MakeAnimationSet(
        longName,
        {datakit::MakeAnimation(longFrame, {datakit::MakeAnimationKey(2, {{0, {1.f, 2.f, 3.f}}})})}));
    CMAnimationSet cut;
    EXPECT_EQ(cut.LoadFromFile(WriteMotion(named).c_str()), 0);
    EXPECT_EQ(std::string(cut.GetName()), longName.substr(0, 63));
    ASSERT_EQ(cut.GetTrackCount(), 1u);
    EXPECT_EQ(std::string(cut.GetTrack(0)->GetFrameName()), longFrame.substr(0, 63));
}
