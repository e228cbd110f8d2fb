// "RAT " layouts, checked. The header's rates and frames, every index between records, every key count and
// every picture name are tested before anything is kept, so a loader holding a Rat may use any index it
// names, divide by its frame time and frame count, and open the paths RatPicturePath gives. The Rat owns
// copies of its data: it does not point into the caller's buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gfile {

// Header flags.
constexpr uint16_t kRatExclusive = 0x1;
// Picture flags.
constexpr uint32_t kRatCyclic = 0x8;
constexpr uint32_t kRatFocusSound = 0x1000;
constexpr uint32_t kRatDecideSound = 0x2000;
constexpr uint32_t kRatCancelSound = 0x4000;

constexpr size_t kRatHeaderSize = 24;
constexpr size_t kRatPictureSize = 56;
constexpr size_t kRatNameField = 32;
constexpr size_t kRatTrackHeaderSize = 8;
constexpr size_t kRatKeySize = 40;

struct RatKey
{
    int32_t frame;
    uint32_t colour;          // ARGB
    int32_t yaw, pitch, roll; // degrees
    int32_t scaleX, scaleY;   // percent
    int32_t sound;            // -1 none, else a system sound number
    int32_t x, y;             // the picture's top-left on the screen
};

struct RatPicture
{
    std::string name; // the file to open beside the RAT file; empty for a copy (never read from the file)
    int32_t group;    // -1 leads a group, else a picture index below the picture count
    int32_t copyOf;   // -1 opens `name`, else an earlier picture
    uint32_t flags;
    int32_t buttonId; // -1 not a button
    int32_t pivotX, pivotY;
    std::vector<RatKey> keys; // of the last track naming this picture; frames never descend
};

struct Rat
{
    uint16_t fps; // 1 to 1000, so the frame time is at least 1 ms
    uint16_t flags;
    uint32_t frameCount; // at least 1
    uint32_t idleFrame;  // at most frameCount
    uint32_t endFrame;   // at most frameCount; a stored 0 is already frameCount - 1
    int32_t priority;
    std::vector<RatPicture> pictures;

    uint32_t FrameTimeMs() const { return 1000u / fps; }
    bool Exclusive() const { return (flags & kRatExclusive) != 0; }
};

// false with the reason in `why` when the data is not a "RAT " file, is cut short, has a rate of 0 or above
// 1000, no frames, an idle or end frame beyond the frame count, a group or track naming no picture, a copy
// of itself or of a later picture, keys out of frame order, or a picture to open whose name is unterminated
// or not a plain relative name (IsSafeRatPictureName). Bytes after the last track are ignored.
bool ParseRat(const void* data, size_t size, Rat& out, std::string& why);

// The folder pictures of a RAT file come from: its path up to and including the last "\", "/" or "+", so
// the pictures of a file inside a pack archive are members of the same archive. Empty without any.
std::string RatFolder(std::string_view ratPath);

// A name that stays inside the RAT file's folder: not absolute, no drive or colon, no ".." component, no "+"
// (which would name a member of some other archive). Shift-JIS aware: a second byte 0x5C is no separator.
bool IsSafeRatPictureName(std::string_view name);

// RatFolder of the RAT path followed by the picture name; empty when the name is not safe.
std::string RatPicturePath(std::string_view ratPath, std::string_view name);

// A button's state picture: `letter` ('f' focus, 'l' locked, 'b' disabled) inserted before the extension of
// the file name, or appended when the file name has none. Dots in folder names are not extensions.
std::string RatStatePicturePath(std::string_view picturePath, char letter);

} // namespace gfile
