// RAT playback without pictures: the phases and their notifications, frame stepping, groups, key-frame
// interpolation and the sounds the keys post.
#include "RatTimeline.h"

#include "datakit/RatWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using gfile::RatEvent;
using gfile::RatEventKind;
using gfile::RatTimeline;

gfile::Rat Load(const datakit::RatLayout& l)
{
    const std::vector<uint8_t> bytes = datakit::WriteRat(l);
    gfile::Rat rat{};
    std::string why;
    EXPECT_TRUE(gfile::ParseRat(bytes.data(), bytes.size(), rat, why)) << why;
    return rat;
}

datakit::RatKey Key(int32_t frame, int32_t x, int32_t sound = -1)
{
    datakit::RatKey k;
    k.frame = frame;
    k.x = x;
    k.sound = sound;
    return k;
}

datakit::RatPicture Picture(std::vector<datakit::RatKey> keys, uint32_t flags = 0, int32_t group = -1)
{
    datakit::RatPicture p;
    p.file = "p.t32";
    p.flags = flags;
    p.group = group;
    p.keys = std::move(keys);
    return p;
}

// A layout of one frame a millisecond, so each 1 ms step moves the playheads by one frame.
datakit::RatLayout OneMsFrames(uint32_t frameCount, uint16_t idle, std::vector<datakit::RatPicture> pictures)
{
    datakit::RatLayout l;
    l.fps = 1000;
    l.frameCount = frameCount;
    l.idleFrame = idle;
    l.pictures = std::move(pictures);
    return l;
}

const RatEvent* Find(const std::vector<RatEvent>& events, RatEventKind kind)
{
    for (const RatEvent& e : events)
        if (e.kind == kind)
            return &e;
    return nullptr;
}

std::vector<int32_t> Sounds(const std::vector<RatEvent>& events)
{
    std::vector<int32_t> sounds;
    for (const RatEvent& e : events)
        if (e.kind == RatEventKind::Sound)
            sounds.push_back(e.value);
    return sounds;
}

// Steps one frame at a time, noting "frame:sound" for every sound posted, the start included.
std::string SoundLog(RatTimeline& tl, int steps, bool cyclic)
{
    std::vector<RatEvent> ev;
    tl.PlayIn(ev);
    std::string log;
    for (int i = 0;; ++i)
    {
        for (int32_t s : Sounds(ev))
            log += std::to_string(cyclic ? tl.CyclicFrame() : tl.MainFrame()) + ":" + std::to_string(s) + " ";
        if (i == steps)
            return log;
        ev.clear();
        tl.Step(1, ev);
    }
}

TEST(RatTimeline, PlaysInIdlesAndPlaysOutWithItsNotifications)
{
    datakit::RatLayout l;
    l.fps = 10; // 100 ms frames
    l.frameCount = 9;
    l.idleFrame = 4;
    l.endFrame = 0; // the out part runs to frame 8
    l.pictures = {Picture({Key(0, 0), Key(8, 80)})};
    RatTimeline tl(Load(l));

    std::vector<RatEvent> ev;
    tl.PlayIn(ev);
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].kind, RatEventKind::Pivot);
    EXPECT_EQ(ev[1].kind, RatEventKind::Apply);
    EXPECT_TRUE(ev[1].show);
    EXPECT_EQ(ev[1].pose.x, 0);
    EXPECT_EQ(tl.State(), gfile::kRatPlayingIn); // applying a frame ends the pending restart

    // Each step: the main frame after it, "!idle" / "!end" for the notifications, "-" for a step that did
    // nothing.
    auto run = [&](int steps, uint32_t ms) {
        std::string log;
        for (int i = 0; i < steps; ++i)
        {
            ev.clear();
            const uint32_t passed = tl.Step(ms, ev);
            if (passed == 0 && ev.empty())
            {
                log += "- ";
                continue;
            }
            const RatEvent* apply = Find(ev, RatEventKind::Apply);
            if (apply)
            {
                EXPECT_EQ(apply->pose.x, int32_t(tl.MainFrame()) * 10);
            }
            log += std::to_string(tl.MainFrame());
            if (Find(ev, RatEventKind::IdleReached))
                log += "!idle";
            if (Find(ev, RatEventKind::Ended))
                log += "!end";
            log += " ";
        }
        return log;
    };
    EXPECT_EQ(run(4, 100), "1 2 3 4!idle ");
    EXPECT_TRUE(tl.Idle());
    EXPECT_EQ(run(3, 100), "4 4 4 ");

    // Idle: the elapsed time goes to the cursor glide; non-cyclic pictures hold still.
    ev.clear();
    tl.Step(250, ev);
    ASSERT_NE(Find(ev, RatEventKind::GlideStep), nullptr);
    EXPECT_EQ(Find(ev, RatEventKind::GlideStep)->value, 250);
    EXPECT_EQ(Find(ev, RatEventKind::Apply), nullptr);
    EXPECT_EQ(tl.Accumulator(), 50u);

    tl.PlayOut();
    EXPECT_EQ(tl.State(), gfile::kRatPlayingOut);
    EXPECT_EQ(tl.Accumulator(), 0u);
    EXPECT_EQ(run(7, 100), "5 6 7 8 8!end - - ");
    EXPECT_TRUE(tl.Hidden());

    // Playing in again restarts from frame 0, shown.
    ev.clear();
    tl.PlayIn(ev);
    EXPECT_FALSE(tl.Hidden());
    EXPECT_EQ(tl.MainFrame(), 0u);
    ASSERT_NE(Find(ev, RatEventKind::Apply), nullptr);
    EXPECT_TRUE(Find(ev, RatEventKind::Apply)->show);
    EXPECT_EQ(run(1, 100), "1 ");
}

TEST(RatTimeline, StepsWholeFramesAtMostThreeAtATime)
{
    datakit::RatLayout l;
    l.fps = 60; // 16 ms frames
    l.frameCount = 100;
    l.idleFrame = 50;
    l.pictures = {Picture({Key(0, 0)}, gfile::kRatCyclic), Picture({Key(0, 0)})};
    RatTimeline tl(Load(l));
    std::vector<RatEvent> ev;
    tl.PlayIn(ev);

    EXPECT_EQ(tl.Step(100, ev), 100u);
    EXPECT_EQ(tl.MainFrame(), 3u);
    EXPECT_EQ(tl.CyclicFrame(), 3u);
    EXPECT_EQ(tl.Accumulator(), 4u);
    EXPECT_EQ(tl.LastElapsed(), 100u);
    tl.Step(11, ev);
    EXPECT_EQ(tl.MainFrame(), 3u);
    tl.Step(1, ev);
    EXPECT_EQ(tl.MainFrame(), 4u);
    EXPECT_EQ(tl.Accumulator(), 0u);
    EXPECT_EQ(tl.Step(0, ev), 0u);

    // The in part stops on the idle frame even when a step would pass it.
    l.idleFrame = 2;
    RatTimeline stop(Load(l));
    stop.PlayIn(ev);
    ev.clear();
    stop.Step(100, ev);
    EXPECT_EQ(stop.MainFrame(), 2u);
    EXPECT_EQ(stop.CyclicFrame(), 3u);
    EXPECT_NE(Find(ev, RatEventKind::IdleReached), nullptr);
}

TEST(RatTimeline, ARestartWithNothingAppliedRunsOneMillisecond)
{
    datakit::RatLayout l = OneMsFrames(10, 5, {Picture({Key(0, 0)})});
    l.fps = 10;
    RatTimeline tl(Load(l));
    tl.SetPresent(0, false);
    std::vector<RatEvent> ev;
    tl.PlayIn(ev);
    EXPECT_EQ(Find(ev, RatEventKind::Apply), nullptr);
    EXPECT_EQ(tl.State(), gfile::kRatRestartPending | gfile::kRatPlayingIn);
    EXPECT_EQ(tl.Step(0, ev), 1u);
    EXPECT_EQ(tl.Accumulator(), 1u);
    EXPECT_EQ(tl.State(), gfile::kRatPlayingIn);
    EXPECT_EQ(tl.Step(0, ev), 0u);

    // Hidden, nothing moves; playing out does not show it again.
    tl.Show(false, ev);
    ev.clear();
    EXPECT_EQ(tl.Step(500, ev), 0u);
    tl.PlayOut();
    EXPECT_EQ(tl.Step(500, ev), 0u);
    EXPECT_TRUE(ev.empty());
    EXPECT_EQ(tl.MainFrame(), 5u);
}

TEST(RatTimeline, KeySoundsPostOnceThePlayheadPassesTheirKey)
{
    // Started on its key, a sound posts at once; later keys post on the frame after theirs. The last key of
    // a track that does not cycle is never passed.
    RatTimeline plain(Load(OneMsFrames(10, 9, {Picture({Key(0, 0, 1), Key(3, 0, 2), Key(6, 0, 3)})})));
    EXPECT_EQ(SoundLog(plain, 9, false), "0:1 4:2 ");

    // A cyclic track posts every key once a cycle: its first key at frame 0 only at the very start.
    RatTimeline cyclic(Load(OneMsFrames(20, 0, {Picture({Key(0, 0, 5), Key(10, 0, 7)}, gfile::kRatCyclic)})));
    EXPECT_EQ(SoundLog(cyclic, 60, true), "0:5 11:7 1:5 11:7 1:5 11:7 ");

    // A one-key cyclic track posts once a cycle, on its key's frame.
    RatTimeline single(Load(OneMsFrames(10, 0, {Picture({Key(4, 0, 6)}, gfile::kRatCyclic)})));
    EXPECT_EQ(SoundLog(single, 30, true), "4:6 4:6 4:6 ");

    // A key already armed in the file (sound below -1) posts once passed.
    RatTimeline armed(Load(OneMsFrames(10, 9, {Picture({Key(0, 0, -5), Key(8, 0)})})));
    EXPECT_EQ(SoundLog(armed, 3, false), "1:3 ");
}

TEST(RatTimeline, ApplyingAFrameAgainPostsNoSound)
{
    RatTimeline tl(Load(OneMsFrames(10, 2, {Picture({Key(0, 0), Key(2, 20, 4), Key(5, 0)})})));
    std::vector<RatEvent> ev;
    tl.PlayIn(ev);
    tl.Step(1, ev);
    tl.Step(1, ev);
    ev.clear();
    // Idle at frame 2 with the key's sound armed: showing again re-applies frame 2 silently, and the sound
    // posts once the out part leaves the key.
    tl.Show(false, ev);
    tl.Show(true, ev);
    EXPECT_TRUE(Sounds(ev).empty());
    tl.PlayOut();
    tl.Step(1, ev);
    EXPECT_EQ(Sounds(ev), std::vector<int32_t>{4});
}

TEST(RatTimeline, InterpolatesEachChannelWithIntegerArithmetic)
{
    datakit::RatKey a{0, 0x00FF0080, 0, -90, 10, 100, 50, -1, 0, 7};
    datakit::RatKey b{10, 0xFFFFFF00, 90, 0, -10, 200, 51, -1, -15, -7};
    datakit::RatLayout l = OneMsFrames(20, 0, {Picture({a, b}), Picture({Key(6, 60)}), Picture({})});
    RatTimeline tl(Load(l));

    const gfile::RatPose mid = tl.Sample(0, 5);
    EXPECT_TRUE(mid.keyed);
    EXPECT_EQ(mid.colour, 0x7FFF7F40u); // alpha half-way from 0x00 to 0xFF is 0x7F
    EXPECT_EQ(mid.yaw, 45);
    EXPECT_EQ(mid.pitch, -45);
    EXPECT_EQ(mid.roll, 0);
    EXPECT_EQ(mid.scaleX, 150);
    EXPECT_EQ(mid.scaleY, 50);
    EXPECT_EQ(mid.x, -7); // toward zero, not -8
    EXPECT_EQ(mid.y, 0);
    EXPECT_EQ(tl.Sample(0, 10).x, -15);
    EXPECT_EQ(tl.Sample(0, 15).x, -15); // held past the last key
    EXPECT_EQ(tl.Sample(0, 3).x, -4);

    // One key holds for the whole animation; no keys leave the picture as it was loaded.
    for (int64_t f : {0, 6, 19})
        EXPECT_EQ(tl.Sample(1, f).x, 60) << f;
    EXPECT_FALSE(tl.Sample(2, 3).keyed);
    EXPECT_EQ(tl.Sample(2, 3).scaleX, 100);
    EXPECT_EQ(tl.Sample(2, 3).scaleY, 100);
}

TEST(RatTimeline, CyclicTracksWrapThroughTheFirstKey)
{
    RatTimeline tl(Load(OneMsFrames(20, 0, {Picture({Key(5, 0), Key(15, 100)}, gfile::kRatCyclic)})));
    EXPECT_EQ(tl.Sample(0, 17).x, 80); // from frame 15 toward the first key at 25
    EXPECT_EQ(tl.Sample(0, 2).x, 30);  // from the last key at -5 toward frame 5
    EXPECT_EQ(tl.Sample(0, 5).x, 0);

    std::vector<RatEvent> ev;
    tl.PlayIn(ev);
    for (int i = 0; i < 22; ++i)
        tl.Step(1, ev);
    EXPECT_EQ(tl.CyclicFrame(), 2u);
    ev.clear();
    tl.Step(1, ev);
    const RatEvent* apply = Find(ev, RatEventKind::Apply);
    ASSERT_NE(apply, nullptr);
    EXPECT_EQ(apply->pose.x, 20);

    // Keys a whole period apart leave nothing to wrap through: the pose holds instead of dividing by zero.
    RatTimeline wide(Load(OneMsFrames(10, 0, {Picture({Key(-5, 0), Key(5, 50)}, gfile::kRatCyclic)})));
    EXPECT_EQ(wide.Sample(0, 6).x, 50);
    EXPECT_EQ(wide.Sample(0, -6).x, 50);
}

TEST(RatTimeline, GroupsPivotOnTheirLeadAndSplitCyclicFromMain)
{
    datakit::RatPicture lead = Picture({Key(0, 1)});
    lead.pivotX = 7;
    lead.pivotY = -3;
    const std::vector<datakit::RatPicture> pictures = {
        lead,
        Picture({Key(0, 2)}, gfile::kRatCyclic, 0),
        Picture({Key(0, 3)}, 0, 3), // names a later lead: no group
        Picture({Key(0, 4)}),
        Picture({Key(0, 5)}, 0, 2), // names a picture that leads no group
        Picture({Key(0, 6)}, 0, 3),
    };
    RatTimeline tl(Load(OneMsFrames(20, 10, pictures)));
    const std::vector<std::vector<uint32_t>> groups = {{0, 1}, {3, 5}};
    EXPECT_EQ(tl.Groups(), groups);
    tl.SetPresent(5, false);

    auto trace = [](const std::vector<RatEvent>& ev) {
        std::string s;
        for (const RatEvent& e : ev)
        {
            if (e.kind == RatEventKind::Pivot)
                s += "P" + std::to_string(e.picture) + "(" + std::to_string(e.pivotX) + "," +
                     std::to_string(e.pivotY) + ") ";
            else if (e.kind == RatEventKind::Apply)
                s += std::to_string(e.picture) + (e.show ? "s " : " ");
        }
        return s;
    };
    std::vector<RatEvent> ev;
    tl.PlayIn(ev);
    EXPECT_EQ(trace(ev), "P0(7,-3) 0s 1s P3(0,0) 3s ");
    ev.clear();
    tl.Step(1, ev);
    // The cyclic pass, then the main pass, each computing every group's pivot afresh.
    EXPECT_EQ(trace(ev), "P0(7,-3) 1 P3(0,0) P0(7,-3) 0 P3(0,0) 3 ");
}

} // namespace
