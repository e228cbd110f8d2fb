/*
 * Decodes a RAT layout into an owned Rat and builds file paths for its pictures. ParseRat reads
 * the header, then a fixed array of picture records, then as many tracks as there are pictures,
 * each a small header followed by keys, testing indices, sizes and key order as it goes. The
 * result is moved into `out` only after every check has passed, so `out` is untouched on failure.
 * The path helpers step through names one character at a time with CharNextExA, so the trailing
 * byte of a double-byte character is never taken for a separator, dot, colon or plus.
 */
#include "GRatFormat.h"

#include "GFileFormat.h"
#include "GLittleEndian.h"

#include "platform/text.h"

#include <cstring>

namespace gfile {

namespace {

// Bytes of the character at s[i] by the system's rule, so that these checks split a name where the file
// system will. The view need not end in a NUL: CharNextExA gets a copy of the two bytes it may look at.
size_t CharLength(std::string_view s, size_t i)
{
    // At the last byte, or at a NUL, there is no pair to test, so it counts as one byte.
    if (i + 1 >= s.size() || s[i] == '\0')
        return 1;
    const char pair[3] = {s[i], s[i + 1], '\0'};
    // CharNextExA returns a pointer past the character, so the difference is 2 for a lead byte
    // followed by its trail byte and 1 otherwise.
    return static_cast<size_t>(CharNextExA(CP_ACP, pair, 0) - pair);
}

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Offset just past the last single-byte character for which `match` holds; 0 when there is none.
template <typename Match>
size_t PastLast(std::string_view s, Match match)
{
    size_t past = 0;
    for (size_t i = 0; i < s.size(); ++i)
    {
        // Skips the trail byte so that it is never tested by `match`.
        if (CharLength(s, i) == 2)
            ++i;
        else if (match(s[i]))
            past = i + 1;
    }
    return past;
}

// A component that the file system could take for the parent folder: "..", or ".." followed by further dots
// and spaces, which Windows-style paths drop from the end of a name.
bool IsParentComponent(std::string_view c)
{
    // For example, "..", "..." and ".. " match, while "." and "..a" do not.
    return c.size() >= 2 && c.substr(0, 2) == ".." && c.find_first_not_of(". ") == std::string_view::npos;
}

RatKey ReadKey(const uint8_t* p)
{
    RatKey k;
    k.frame = ReadI32(p);
    k.colour = ReadU32(p + 4);
    k.yaw = ReadI32(p + 8);
    k.pitch = ReadI32(p + 12);
    k.roll = ReadI32(p + 16);
    k.scaleX = ReadI32(p + 20);
    k.scaleY = ReadI32(p + 24);
    k.sound = ReadI32(p + 28);
    k.x = ReadI32(p + 32);
    k.y = ReadI32(p + 36);
    return k;
}

} // namespace

bool ParseRat(const void* data, size_t size, Rat& out, std::string& why)
{
    const auto* b = static_cast<const uint8_t*>(data);
    if (!b || size < kRatHeaderSize)
        return Fail(why, "shorter than a RAT header");
    if (ReadU32(b) != kMagicRat)
        return Fail(why, "not a RAT file");

    Rat rat;
    rat.fps = ReadU16(b + 4);
    rat.flags = ReadU16(b + 6);
    rat.frameCount = ReadU32(b + 8);
    rat.idleFrame = ReadU16(b + 12);
    rat.endFrame = ReadU16(b + 14);
    rat.priority = ReadI32(b + 16);
    const uint32_t count = ReadU32(b + 20);
    // Keeps FrameTimeMs = 1000 / fps at 1 ms or more: fps 1000 gives 1, and 1001 would give 0.
    if (rat.fps == 0 || rat.fps > 1000)
        return Fail(why, "frame rate " + std::to_string(rat.fps) + " gives no whole frame time");
    if (rat.frameCount == 0)
        return Fail(why, "no frames");
    // A stored 0 means the last frame, so frameCount 10 gives 9. frameCount is already at least 1,
    // so this cannot wrap.
    if (rat.endFrame == 0)
        rat.endFrame = rat.frameCount - 1;
    // A frame equal to frameCount is accepted.
    if (rat.idleFrame > rat.frameCount || rat.endFrame > rat.frameCount)
        return Fail(why, "idle frame " + std::to_string(rat.idleFrame) + " or end frame " +
                             std::to_string(rat.endFrame) + " beyond " + std::to_string(rat.frameCount) +
                             " frames");
    // size is at least the header size here, so the subtraction cannot wrap, and dividing keeps
    // count x 56 from overflowing.
    if (count > (size - kRatHeaderSize) / kRatPictureSize)
        return Fail(why, std::to_string(count) + " pictures do not fit in the file");

    rat.pictures.resize(count);
    const uint8_t* p = b + kRatHeaderSize;
    for (uint32_t i = 0; i < count; ++i, p += kRatPictureSize)
    {
        RatPicture& pic = rat.pictures[i];
        const std::string at = "picture " + std::to_string(i) + ": ";
        // The name field fills bytes 0 to 31, and the numeric fields follow from byte 32.
        pic.group = ReadI32(p + 32);
        pic.copyOf = ReadI32(p + 36);
        pic.flags = ReadU32(p + 40);
        pic.buttonId = ReadI32(p + 44);
        pic.pivotX = ReadI32(p + 48);
        pic.pivotY = ReadI32(p + 52);
        if (pic.group < -1 || pic.group >= static_cast<int64_t>(count))
            return Fail(why, at + "group " + std::to_string(pic.group) + " names no picture");
        // Only an earlier picture may be copied, so chains of copies always end and cannot loop.
        if (pic.copyOf < -1 || pic.copyOf >= static_cast<int64_t>(i))
            return Fail(why, at + "copy of " + std::to_string(pic.copyOf) + " is not an earlier picture");
        if (pic.copyOf != -1)
            continue; // the name of a copy is never used
        // The name must end with a NUL inside its 32-byte field; the NUL itself is not kept.
        const void* end = std::memchr(p, 0, kRatNameField);
        if (!end)
            return Fail(why, at + "name is not terminated");
        pic.name.assign(reinterpret_cast<const char*>(p), static_cast<const uint8_t*>(end) - p);
        if (!IsSafeRatPictureName(pic.name))
            return Fail(why, at + "name \"" + pic.name + "\" leaves the RAT file's folder");
    }

    // Tracks start right after the picture array, which the count check placed inside the file.
    size_t offset = kRatHeaderSize + size_t(count) * kRatPictureSize;
    for (uint32_t t = 0; t < count; ++t)
    {
        const std::string at = "track " + std::to_string(t) + ": ";
        // offset never passes size in this loop, so the subtraction cannot wrap.
        if (size - offset < kRatTrackHeaderSize)
            return Fail(why, at + "cut short");
        const uint32_t picture = ReadU32(b + offset);
        const uint32_t keyCount = ReadU32(b + offset + 4);
        offset += kRatTrackHeaderSize;
        // The cast prints a stored negative index as negative rather than as a large unsigned
        // number.
        if (picture >= count)
            return Fail(why, at + "names picture " + std::to_string(int32_t(picture)) + " of " +
                                 std::to_string(count));
        if (keyCount > (size - offset) / kRatKeySize)
            return Fail(why, at + std::to_string(keyCount) + " keys do not fit in the file");
        std::vector<RatKey> keys(keyCount);
        for (uint32_t k = 0; k < keyCount; ++k, offset += kRatKeySize)
        {
            keys[k] = ReadKey(b + offset);
            // Equal frames are allowed; only a frame lower than the one before is refused.
            if (k > 0 && keys[k].frame < keys[k - 1].frame)
                return Fail(why, at + "key " + std::to_string(k) + " at frame " +
                                     std::to_string(keys[k].frame) + " comes before frame " +
                                     std::to_string(keys[k - 1].frame));
        }
        // A later track for the same picture replaces the earlier one's keys.
        rat.pictures[picture].keys = std::move(keys);
    }

    out = std::move(rat);
    return true;
}

std::string RatFolder(std::string_view ratPath)
{
    // For example, "a\b+c.rat" gives "a\b+", and a path with no separator and no plus gives "".
    const size_t past = PastLast(ratPath, [](char c) { return IsSeparator(c) || c == '+'; });
    return std::string(ratPath.substr(0, past));
}

bool IsSafeRatPictureName(std::string_view name)
{
    // A leading separator makes the name absolute.
    if (!name.empty() && IsSeparator(name[0]))
        return false;
    size_t start = 0;
    // Runs one step past the end so that the last component is checked too.
    for (size_t i = 0; i <= name.size(); ++i)
    {
        if (i == name.size() || IsSeparator(name[i]))
        {
            // For example, "x/../y" is refused. Empty components from doubled separators pass.
            if (IsParentComponent(name.substr(start, i - start)))
                return false;
            start = i + 1;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (CharLength(name, i) == 2)
            ++i;
        else if (c == ':' || c == '+')
            return false;
    }
    return true;
}

std::string RatPicturePath(std::string_view ratPath, std::string_view name)
{
    if (!IsSafeRatPictureName(name))
        return {};
    return RatFolder(ratPath) + std::string(name);
}

std::string RatStatePicturePath(std::string_view picturePath, char letter)
{
    // For example, "menu.d\btn.bmp" with 'f' gives fileStart 7 and dot 4, so split is 10 and the
    // result is "menu.d\btnf.bmp". A name with no dot, such as "btn", becomes "btnf".
    const size_t fileStart = PastLast(picturePath, [](char c) { return IsSeparator(c) || c == '+'; });
    const size_t dot = PastLast(picturePath.substr(fileStart), [](char c) { return c == '.'; });
    const size_t split = dot ? fileStart + dot - 1 : picturePath.size();
    std::string path(picturePath.substr(0, split));
    path += letter;
    path += picturePath.substr(split);
    return path;
}

} // namespace gfile
