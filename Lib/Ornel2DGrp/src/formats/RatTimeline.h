// The playback of a RAT layout without its pictures: play state, frame stepping, groups, key-frame
// interpolation and the sounds the keys post. The RAT object drives it and carries out the events it emits,
// in order, on the picture objects of its private manager.
#pragma once

#include "GRatFormat.h"

#include <cstdint>
#include <vector>

namespace gfile {

// Play state bits, as the RAT object keeps them.
constexpr uint32_t kRatRestartPending = 0x1; // nothing is drawn; the next step runs as if 1 ms had passed
constexpr uint32_t kRatPlayingIn = 0x2;
constexpr uint32_t kRatIdleReached = 0x4; // transient, inside a step
constexpr uint32_t kRatIdle = 0x8;
constexpr uint32_t kRatPlayingOut = 0x10;

// Where a picture goes at a frame. Positions are the keys' own: the object shifts them by its picture's
// load position minus the record's initial top-left, so a button's state picture keeps its offset.
struct RatPose
{
    bool keyed; // false: no keys; keep the object's diffuse colour and its initial top-left
    uint32_t colour;
    int32_t yaw, pitch, roll; // degrees
    int32_t scaleX, scaleY;   // percent
    int32_t x, y;
};

enum class RatEventKind
{
    // Compute the group's pivot now: the lead picture's current rectangle top-left plus (pivotX, pivotY).
    // The Apply events that follow, up to the next Pivot, rotate and scale about it.
    Pivot,
    // Apply `pose` to `picture` (show the picture first when `show`); sets the object's rewrite bit.
    Apply,
    // Post WM_RAT_SOUND (`value`, 0).
    Sound,
    // Advance the input layer's cursor glide by `value` ms.
    GlideStep,
    // The idle frame was reached: activate the buttons, unblock input, post WM_GOBJ_NOTIFY.
    IdleReached,
    // The end frame was reached: post WM_GOBJ_NOTIFY, hide the object (the timeline is hidden already),
    // unblock input; the object's update then returns 0.
    Ended,
};

struct RatEvent
{
    RatEventKind kind;
    uint32_t picture; // Pivot: the lead; Apply: the picture
    int32_t value;    // Sound: the sound number; GlideStep: ms; Pivot: unused
    int32_t pivotX, pivotY;
    bool show;
    RatPose pose;
};

class RatTimeline
{
public:
    // Groups are formed in picture order: a picture with group -1 leads a new one; a picture naming an
    // earlier lead joins its group; any other picture belongs to no group and is never animated.
    explicit RatTimeline(const Rat& rat);

    // A picture whose object could not be opened is never applied. All pictures start present.
    void SetPresent(uint32_t picture, bool present);

    // Restart from frame 0 in any state: applies both playheads to every grouped picture, showing them.
    void PlayIn(std::vector<RatEvent>& events);
    // Play from the idle frame to the end frame. Nothing is applied until the next step; a hidden timeline
    // stays hidden.
    void PlayOut();
    // Showing applies both playheads to every grouped picture, showing them.
    void Show(bool show, std::vector<RatEvent>& events);
    // Advances by `ms` of elapsed time. Returns the time to pass to the pictures' own update, 0 when they
    // are not updated (no time, hidden, or ended).
    uint32_t Step(uint32_t ms, std::vector<RatEvent>& events);

    // The pose of a picture at a frame, without arming or posting sounds.
    RatPose Sample(uint32_t picture, int64_t frame) const;

    uint32_t State() const { return m_state; }
    bool Hidden() const { return m_hidden; }
    bool Idle() const { return (m_state & kRatIdle) != 0; }
    uint32_t MainFrame() const { return m_main; }
    uint32_t CyclicFrame() const { return m_cyclic; }
    uint32_t Accumulator() const { return static_cast<uint32_t>(m_accumulator); }
    uint32_t LastElapsed() const { return m_lastElapsed; }
    uint32_t FrameTime() const { return m_frameTime; }
    uint32_t IdleFrame() const { return m_idleFrame; }
    uint32_t EndFrame() const { return m_endFrame; }
    // Each group lists picture indices, its lead first.
    const std::vector<std::vector<uint32_t>>& Groups() const { return m_groups; }

private:
    struct Track
    {
        std::vector<RatKey> keys;
        std::vector<uint8_t> armed; // per key: its sound posts on the first frame applied past it
        uint32_t flags = 0;
        int32_t pivotX = 0, pivotY = 0;
        bool present = true;
        int64_t lastFrame = -1; // the frame last applied
    };

    enum class Pass
    {
        Cyclic, // cyclic tracks at the cyclic playhead
        Main,   // the other tracks at the main playhead
        Both,   // every track at its playhead, shown
    };

    void RunPass(Pass pass, std::vector<RatEvent>& events);
    void ApplyKeyFrame(uint32_t picture, int64_t frame, bool show, std::vector<RatEvent>& events);
    RatPose Interpolate(const RatKey& prev, int64_t prevFrame, const RatKey& next, int64_t nextFrame,
                        int64_t frame) const;

    std::vector<Track> m_tracks;
    std::vector<std::vector<uint32_t>> m_groups;
    uint32_t m_state = 0;
    bool m_hidden = false;
    uint32_t m_frameCount;
    uint32_t m_idleFrame;
    uint32_t m_endFrame;
    uint32_t m_frameTime;
    uint32_t m_main = 0;
    uint32_t m_cyclic = 0;
    uint64_t m_accumulator = 0;
    uint32_t m_lastElapsed = 0;
};

} // namespace gfile
