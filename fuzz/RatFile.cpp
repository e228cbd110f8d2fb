// "RAT " files from arbitrary bytes: refused, or a layout whose every index stays in range, whose names
// stay beside the file, and which plays in, idles and plays out without a fault.
#include "GRatFormat.h"
#include "PictureView.h"
#include "RatTimeline.h"

#include <string>
#include <vector>

using fuzzview::Require;

// Refused input must come with a reason; accepted input is checked field by field, then played
// through a timeline.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    gfile::Rat rat;
    std::string why;
    if (!gfile::ParseRat(data, size, rat, why))
    {
        Require(!why.empty());
        return 0;
    }
    Require(rat.fps >= 1 && rat.FrameTimeMs() >= 1 && rat.frameCount >= 1);
    // The idle and end frames may equal frameCount, one past the last frame.
    Require(rat.idleFrame <= rat.frameCount && rat.endFrame <= rat.frameCount);
    // The picture count is bounded by the input: each picture needs its record and track header
    // after the file header.
    Require(gfile::kRatHeaderSize +
                rat.pictures.size() * (gfile::kRatPictureSize + gfile::kRatTrackHeaderSize) <=
            size);
    const int64_t n = static_cast<int64_t>(rat.pictures.size());
    uint32_t sum = 0;
    for (int64_t i = 0; i < n; ++i)
    {
        const gfile::RatPicture& p = rat.pictures[size_t(i)];
        Require(p.group >= -1 && p.group < n);
        // A copy may only name an earlier picture, so following copyOf links always reaches an
        // original.
        Require(p.copyOf >= -1 && p.copyOf < i);
        Require(p.name.size() < gfile::kRatNameField);
        // Only original, named pictures resolve to a path beside the file.
        if (p.copyOf == -1 && !p.name.empty())
            Require(!gfile::RatPicturePath("dat\\ui.pak+menu.rat", p.name).empty());
        sum += p.flags + uint32_t(p.buttonId) + uint32_t(p.pivotX) + uint32_t(p.pivotY);
        for (size_t k = 0; k < p.keys.size(); ++k)
        {
            const gfile::RatKey& key = p.keys[k];
            Require(k == 0 || key.frame >= p.keys[k - 1].frame);
            for (int32_t v :
                 {key.frame, key.yaw, key.pitch, key.roll, key.scaleX, key.scaleY, key.sound, key.x, key.y})
                sum += uint32_t(v);
            sum += key.colour;
        }
    }
    // Storing the sum keeps the field reads from being optimised away.
    fuzzview::g_sink = static_cast<uint8_t>(sum);

    // Play it: steps of varied lengths taken from the input, through every phase.
    gfile::RatTimeline timeline(rat);
    std::vector<gfile::RatEvent> events;
    timeline.PlayIn(events);
    // Step lengths are input bytes times 7, from 0 to 1785; PlayOut at step 40 leaves 24 steps for
    // the ending.
    for (size_t i = 0; i < 64; ++i)
    {
        if (i == 40)
            timeline.PlayOut();
        events.clear();
        timeline.Step(data[i % size] * 7u, events);
        for (const gfile::RatEvent& e : events)
            Require(e.picture < rat.pictures.size() || e.kind == gfile::RatEventKind::GlideStep ||
                    e.kind == gfile::RatEventKind::IdleReached || e.kind == gfile::RatEventKind::Ended);
    }
    // Sampling at -1, 0, the last frame, one past it and past the end exercises the clamping
    // edges.
    for (int64_t f : {int64_t{-1}, int64_t{0}, int64_t{rat.frameCount} - 1, int64_t{rat.frameCount},
                      int64_t{rat.endFrame} + 7})
        for (uint32_t i = 0; i < rat.pictures.size() && i < 16; ++i)
            fuzzview::g_sink = static_cast<uint8_t>(timeline.Sample(i, f).colour);
    return 0;
}
