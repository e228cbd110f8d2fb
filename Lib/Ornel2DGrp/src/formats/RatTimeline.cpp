/*
 * Plays a parsed Rat as a timeline that turns elapsed milliseconds into events for the caller to
 * carry out; events are only appended, never cleared. The constructor copies each picture's keys
 * into a Track and builds groups, each led by a picture whose group is -1. PlayIn, PlayOut, Show
 * and Step move two playheads (m_main for ordinary tracks, m_cyclic for tracks flagged kRatCyclic)
 * and a set of state bits. Each pass over the groups emits a Pivot event per group, then for each
 * applied member an Apply event with the pose sampled at its playhead, and sometimes a Sound
 * event.
 */
#include "RatTimeline.h"

#include <algorithm>
#include <climits>

namespace gfile {

namespace {

// Integer interpolation, truncating toward zero. Frames and values span more than 32 bits apart, so the
// product is taken wide.
int64_t Lerp(int64_t prev, int64_t next, int64_t t, int64_t e)
{
    // For example, prev 10, next 20, t 1 and e 4 give 10 + 10 / 4 = 12. Going downward also
    // truncates toward zero, so prev 20 and next 10 give 20 - 2 = 18.
    return static_cast<int64_t>(prev + static_cast<__int128>(next - prev) * t / e);
}

RatPose PoseOf(const RatKey& k)
{
    return RatPose{true, k.colour, k.yaw, k.pitch, k.roll, k.scaleX, k.scaleY, k.x, k.y};
}

RatPose Unkeyed()
{
    // A pose marked as not keyed, with 100 percent scale and everything else 0.
    return RatPose{false, 0, 0, 0, 0, 100, 100, 0, 0};
}

// The keys around a frame: [lo, hi) hold the keys exactly at it.
struct Around
{
    size_t lo, hi;
};

// Binary search needs keys in non-descending frame order, which ParseRat ensures. For keys at
// frames 0, 10, 10 and 20, frame 10 gives [1, 3) and frame 5 gives the empty [1, 1).
Around Find(const std::vector<RatKey>& keys, int64_t frame)
{
    auto lo = std::lower_bound(keys.begin(), keys.end(), frame,
                               [](const RatKey& k, int64_t f) { return k.frame < f; });
    auto hi = std::upper_bound(lo, keys.end(), frame, [](int64_t f, const RatKey& k) { return f < k.frame; });
    return {size_t(lo - keys.begin()), size_t(hi - keys.begin())};
}

} // namespace

// The max with 1 keeps the later % m_frameCount and / m_frameTime from dividing by zero.
RatTimeline::RatTimeline(const Rat& rat)
    : m_frameCount(std::max<uint32_t>(rat.frameCount, 1)), m_idleFrame(rat.idleFrame),
      m_endFrame(rat.endFrame), m_frameTime(std::max<uint32_t>(rat.FrameTimeMs(), 1))
{
    m_tracks.resize(rat.pictures.size());
    std::vector<int64_t> groupOfLead(rat.pictures.size(), -1);
    for (size_t i = 0; i < rat.pictures.size(); ++i)
    {
        const RatPicture& pic = rat.pictures[i];
        Track& t = m_tracks[i];
        t.keys = pic.keys;
        // The armed flags run parallel to the keys, one per key.
        t.armed.assign(t.keys.size(), 0);
        // A stored sound below -1 is an armed sound, as the object itself would store it.
        for (size_t k = 0; k < t.keys.size(); ++k)
        {
            if (t.keys[k].sound < -1)
            {
                // -2 - s reverses the armed form: a stored -3 becomes sound 1 and is marked armed,
                // and -2 becomes sound 0. The 64-bit subtraction cannot overflow even for
                // INT32_MIN.
                t.keys[k].sound = static_cast<int32_t>(-2 - int64_t(t.keys[k].sound));
                t.armed[k] = 1;
            }
        }
        t.flags = pic.flags;
        t.pivotX = pic.pivotX;
        t.pivotY = pic.pivotY;
        if (pic.group == -1)
        {
            groupOfLead[i] = static_cast<int64_t>(m_groups.size());
            m_groups.push_back({static_cast<uint32_t>(i)});
        }
        else if (pic.group >= 0 && size_t(pic.group) < i && groupOfLead[size_t(pic.group)] >= 0)
            m_groups[size_t(groupOfLead[size_t(pic.group)])].push_back(static_cast<uint32_t>(i));
    }
}

void RatTimeline::SetPresent(uint32_t picture, bool present)
{
    // An index past the last picture is ignored.
    if (picture < m_tracks.size())
        m_tracks[picture].present = present;
}

void RatTimeline::PlayIn(std::vector<RatEvent>& events)
{
    m_main = 0;
    m_cyclic = 0;
    m_accumulator = 0;
    m_lastElapsed = 0;
    // Clears idle and play-out and sets restart pending, so the next Step runs with 1 ms even when
    // given 0. Other state bits are kept.
    m_state = (m_state & ~(kRatIdle | kRatPlayingOut)) | kRatRestartPending | kRatPlayingIn;
    // Applies both playheads at frame 0 to every member through a Both pass.
    Show(true, events);
}

void RatTimeline::PlayOut()
{
    // Sends the main playhead on from the idle frame toward m_endFrame. No events are emitted
    // until the next Step.
    m_main = m_idleFrame;
    m_state = (m_state & ~(kRatRestartPending | kRatPlayingIn | kRatIdle)) | kRatPlayingOut;
    m_accumulator = 0;
    m_lastElapsed = 0;
}

void RatTimeline::Show(bool show, std::vector<RatEvent>& events)
{
    if (!show)
    {
        // Hiding only makes Step return 0 without moving; the playheads and state bits stay as
        // they are.
        m_hidden = true;
        return;
    }
    m_lastElapsed = 0;
    m_hidden = false;
    RunPass(Pass::Both, events);
}

uint32_t RatTimeline::Step(uint32_t ms, std::vector<RatEvent>& events)
{
    if (m_state & kRatRestartPending)
    {
        m_state &= ~kRatRestartPending;
        ms = 1;
    }
    else if (ms == 0)
        return 0;
    if (m_hidden)
        return 0;

    m_lastElapsed = ms;
    m_accumulator += ms;
    // For example, a frame time of 33 ms with 10 ms carried and 40 ms new gives 50, so one frame
    // advances and 17 ms carry over.
    uint64_t count = m_accumulator / m_frameTime;
    m_accumulator %= m_frameTime;

    if (m_state & kRatIdle)
        events.push_back(RatEvent{RatEventKind::GlideStep, 0,
                                  static_cast<int32_t>(std::min<uint32_t>(ms, INT32_MAX)), 0, 0, false,
                                  Unkeyed()});
    else if (m_main == m_endFrame)
    {
        // This test comes before any advance, so Ended is reported on the Step after the main
        // playhead reaches the end frame, and the timeline then hides itself.
        m_hidden = true;
        events.push_back(RatEvent{RatEventKind::Ended, 0, 0, 0, 0, false, Unkeyed()});
        return 0;
    }

    // Less than one frame has built up, so nothing moves and no pass runs.
    if (count == 0)
        return ms;
    // Frames beyond three are dropped, so a stalled game does not rush through the layout.
    count = std::min<uint64_t>(count, 3);
    // Wraps at the frame count: at frame 9 of 10, a count of 3 gives 2.
    m_cyclic = static_cast<uint32_t>((m_cyclic + count) % m_frameCount);
    RunPass(Pass::Cyclic, events);

    if (!(m_state & kRatIdle))
    {
        // Playing in stops exactly on the idle frame even when count would pass it, and
        // kRatIdleReached holds the IdleReached event until after the pass.
        if ((m_state & kRatPlayingIn) && m_main + count >= m_idleFrame)
        {
            m_main = m_idleFrame;
            m_state |= kRatIdleReached;
        }
        else
            m_main = static_cast<uint32_t>(std::min<uint64_t>(m_main + count, m_endFrame));
        RunPass(Pass::Main, events);
        if (m_state & kRatIdleReached)
        {
            m_state = (m_state & ~kRatIdleReached) | kRatIdle;
            events.push_back(RatEvent{RatEventKind::IdleReached, 0, 0, 0, 0, false, Unkeyed()});
        }
    }
    return ms;
}

void RatTimeline::RunPass(Pass pass, std::vector<RatEvent>& events)
{
    for (const std::vector<uint32_t>& group : m_groups)
    {
        // A Pivot is emitted for each group on every pass, even when the pass applies no member of
        // that group.
        const Track& lead = m_tracks[group.front()];
        events.push_back(
            RatEvent{RatEventKind::Pivot, group.front(), 0, lead.pivotX, lead.pivotY, false, Unkeyed()});
        for (uint32_t member : group)
        {
            const bool cyclic = (m_tracks[member].flags & kRatCyclic) != 0;
            // A Both pass applies every member, a Cyclic pass only cyclic tracks, and a Main pass
            // only non-cyclic ones.
            if (pass == Pass::Both || cyclic == (pass == Pass::Cyclic))
                ApplyKeyFrame(member, cyclic ? m_cyclic : m_main, pass == Pass::Both, events);
        }
    }
}

RatPose RatTimeline::Interpolate(const RatKey& prev, int64_t prevFrame, const RatKey& next, int64_t nextFrame,
                                 int64_t frame) const
{
    const int64_t t = frame - prevFrame;
    const int64_t e = nextFrame - prevFrame;
    // A cyclic track whose keys span a whole period or more has no span to wrap through: hold.
    if (e <= 0)
        return PoseOf(prev);
    auto lerp = [&](int64_t a, int64_t b) { return static_cast<int32_t>(Lerp(a, b, t, e)); };
    uint32_t colour = 0;
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        // Each of the four 8-bit channels is interpolated on its own so that no carry spills into
        // its neighbour. For example, alpha 0 to 255 at t 1 of e 2 gives 127.
        const int32_t c = lerp((prev.colour >> shift) & 0xFF, (next.colour >> shift) & 0xFF);
        colour |= (static_cast<uint32_t>(c) & 0xFF) << shift;
    }
    return RatPose{true,
                   colour,
                   lerp(prev.yaw, next.yaw),
                   lerp(prev.pitch, next.pitch),
                   lerp(prev.roll, next.roll),
                   lerp(prev.scaleX, next.scaleX),
                   lerp(prev.scaleY, next.scaleY),
                   lerp(prev.x, next.x),
                   lerp(prev.y, next.y)};
}

// On a key the pose is that key exactly. Before the first key or after the last, a plain track
// holds the nearest key, while a cyclic track interpolates across the wrap by shifting one key a
// whole period. For example, with frameCount 100, keys at 10 and 80 and frame 90, the span runs
// from 80 to 110, giving t 10 of e 30.
RatPose RatTimeline::Sample(uint32_t picture, int64_t frame) const
{
    if (picture >= m_tracks.size() || m_tracks[picture].keys.empty())
        return Unkeyed();
    const Track& tr = m_tracks[picture];
    const std::vector<RatKey>& keys = tr.keys;
    const bool cyclic = (tr.flags & kRatCyclic) != 0;
    const Around a = Find(keys, frame);
    if (a.lo != a.hi)
        return PoseOf(keys[a.lo]);
    if (a.lo == keys.size())
        return cyclic ? Interpolate(keys.back(), keys.back().frame, keys.front(),
                                    int64_t(keys.front().frame) + m_frameCount, frame)
                      : PoseOf(keys.back());
    if (a.lo == 0)
        return cyclic ? Interpolate(keys.back(), int64_t(keys.back().frame) - m_frameCount, keys.front(),
                                    keys.front().frame, frame)
                      : PoseOf(keys.front());
    return Interpolate(keys[a.lo - 1], keys[a.lo - 1].frame, keys[a.lo], keys[a.lo].frame, frame);
}

// A key's sound is armed as the playhead approaches the key and posted on the first frame applied past it;
// a key reached unarmed (where the playhead starts) posts on its own frame.
void RatTimeline::ApplyKeyFrame(uint32_t picture, int64_t frame, bool show, std::vector<RatEvent>& events)
{
    Track& tr = m_tracks[picture];
    // A track that is not present emits nothing and keeps its lastFrame and armed flags unchanged.
    if (!tr.present)
        return;
    const std::vector<RatKey>& keys = tr.keys;
    const bool cyclic = (tr.flags & kRatCyclic) != 0;
    const size_t n = keys.size();
    // A one-key cyclic track would arm its key as the next one and post it again on every frame: its key
    // is never armed, and posts once per cycle on its own frame.
    auto arm = [&](size_t k, size_t prev) {
        if (k != prev && keys[k].sound >= 0)
            tr.armed[k] = 1;
    };
    int32_t sound = -1;
    // prev equal to n means no key to post from.
    size_t prev = n; // the key interpolated from, when interpolating

    if (n > 0)
    {
        const Around a = Find(keys, frame);
        if (a.lo != a.hi)
        {
            // An armed key on the playhead is not posted here; it stays armed and is posted
            // through prev on the first frame applied past it.
            if (!tr.armed[a.lo] && keys[a.lo].sound >= 0)
                sound = keys[a.lo].sound;
            if (a.lo + 1 < n)
                arm(a.lo + 1, a.lo);
            else if (cyclic)
                arm(0, a.lo);
        }
        else if (a.lo == n)
        {
            if (cyclic)
            {
                prev = n - 1;
                arm(0, prev);
            }
        }
        else if (a.lo == 0)
        {
            // Approaching the first key from before it arms that key. For a plain track prev is n,
            // so arm always passes its k != prev test.
            if (tr.lastFrame < keys.front().frame)
                arm(0, cyclic ? n - 1 : n);
            if (cyclic)
                prev = n - 1;
        }
        else
        {
            // lastFrame below the next key's frame means the playhead has not yet passed that key,
            // so it is armed ahead of arrival.
            if (tr.lastFrame < keys[a.lo].frame)
                arm(a.lo, a.lo - 1);
            prev = a.lo - 1;
        }
        // Disarming before posting means each arming posts its sound at most once.
        if (prev < n && tr.armed[prev])
        {
            tr.armed[prev] = 0;
            sound = keys[prev].sound;
        }
    }

    events.push_back(RatEvent{RatEventKind::Apply, picture, 0, 0, 0, show, Sample(picture, frame)});
    // A sound is not posted again when the same frame is applied twice in a row.
    if (sound >= 0 && frame != tr.lastFrame)
        events.push_back(RatEvent{RatEventKind::Sound, picture, sound, 0, 0, false, Unkeyed()});
    tr.lastFrame = frame;
    // Any applied frame also clears the restart bit PlayIn sets, so if PlayIn's own pass applies a
    // present track, the next Step treats 0 ms as nothing to do.
    m_state &= ~kRatRestartPending;
}

} // namespace gfile
