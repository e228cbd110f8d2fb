/*
 * Serializes a RAT animation: a header, one fixed-width record per picture, then keyframe tracks
 * taken either from an explicit track list or from each picture's own keys. WriteTrack writes a
 * track's picture number, its key count and ten words per key.
 */
#include "datakit/RatWriter.h"
#include "datakit/ByteWriter.h"

namespace datakit {

namespace {

// Width in bytes of each picture's name field.
constexpr size_t kNameField = 32;

void WriteTrack(ByteWriter& w, int32_t picture, const std::vector<RatKey>& keys)
{
    w.I32(picture).U32(static_cast<uint32_t>(keys.size()));
    for (const RatKey& k : keys)
        w.I32(k.frame)
            .U32(k.color)
            .I32(k.yaw)
            .I32(k.pitch)
            .I32(k.roll)
            .I32(k.scaleX)
            .I32(k.scaleY)
            .I32(k.sound)
            .I32(k.x)
            .I32(k.y);
}

} // namespace

std::vector<uint8_t> WriteRat(const RatLayout& layout)
{
    ByteWriter w;
    w.Magic("RAT ")
        .U16(layout.fps)
        .U16(layout.flags)
        .U32(layout.frameCount)
        .U16(layout.idleFrame)
        .U16(layout.endFrame)
        .I32(layout.priority)
        .U32(static_cast<uint32_t>(layout.pictures.size()));
    for (const RatPicture& p : layout.pictures)
        w.FixedText(p.file, kNameField)
            .I32(p.group)
            .I32(p.copyOf)
            .U32(p.flags)
            .I32(p.buttonId)
            .I32(p.pivotX)
            .I32(p.pivotY);
    // Explicit tracks need not match the pictures in number or order; otherwise track i takes
    // picture i's keys. No track count is written here.
    if (layout.tracks)
    {
        for (const RatTrack& t : *layout.tracks)
            WriteTrack(w, t.picture, t.keys);
    }
    else
    {
        for (size_t i = 0; i < layout.pictures.size(); ++i)
            WriteTrack(w, static_cast<int32_t>(i), layout.pictures[i].keys);
    }
    return w.Take();
}

} // namespace datakit
