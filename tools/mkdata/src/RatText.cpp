#include "SourceText.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <sstream>

namespace mkdata {

namespace {

using Fields = std::map<std::string, std::string>;

// Base 0 accepts C notation, so "0x1F" reads as 31 and "010" as 8. "08" fails, because parsing
// stops at the 8 and leaves *end non-null. An out-of-range value sets errno to ERANGE and is
// rejected like any value outside low..high.
int64_t Number(int line, const std::string& name, const std::string& text, int64_t low, int64_t high)
{
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 0);
    if (text.empty() || *end != 0 || errno != 0 || value < low || value > high)
        throw SourceError(line, name + "=" + text + " is no number from " + std::to_string(low) + " to " +
                                    std::to_string(high));
    return value;
}

int32_t Int(int line, const std::string& name, const std::string& text)
{
    return static_cast<int32_t>(Number(line, name, text, INT32_MIN, INT32_MAX));
}

// "x,y"; with `single` a lone value stands for both.
void Pair(int line, const std::string& name, const std::string& text, int32_t* x, int32_t* y,
          bool single = false)
{
    // Splits at the first comma only, so "3,4,5" fails when "4,5" is parsed as y.
    const size_t comma = text.find(',');
    if (comma == std::string::npos)
    {
        if (!single)
            throw SourceError(line, name + " needs two numbers, x,y");
        *x = *y = Int(line, name, text);
        return;
    }
    *x = Int(line, name, text.substr(0, comma));
    *y = Int(line, name, text.substr(comma + 1));
}

bool YesNo(int line, const std::string& name, const std::string& text)
{
    if (text == "yes")
        return true;
    if (text == "no")
        return false;
    throw SourceError(line, name + " is yes or no");
}

void Header(int line, const Fields& fields, datakit::RatLayout& rat)
{
    // Fields is a std::map, so fields are handled in name order, not file order, and a line with
    // several bad fields reports the alphabetically first one. Fields left out keep their
    // RatLayout defaults.
    for (const auto& [name, value] : fields)
    {
        if (name == "fps")
            rat.fps = static_cast<uint16_t>(Number(line, name, value, 1, 0xFFFF));
        else if (name == "frames")
            rat.frameCount = static_cast<uint32_t>(Number(line, name, value, 1, UINT32_MAX));
        else if (name == "idle")
            rat.idleFrame = static_cast<uint16_t>(Number(line, name, value, 0, 0xFFFF));
        else if (name == "end")
            rat.endFrame = static_cast<uint16_t>(Number(line, name, value, 0, 0xFFFF));
        else if (name == "priority")
            rat.priority = Int(line, name, value);
        else if (name == "exclusive")
            rat.flags = YesNo(line, name, value) ? datakit::kRatExclusive : 0;
        else
            throw SourceError(line, "a rat line has no field " + name);
    }
}

datakit::RatPicture Picture(int line, const Fields& fields)
{
    datakit::RatPicture p;
    for (const auto& [name, value] : fields)
    {
        if (name == "file")
            p.file = value;
        else if (name == "group")
            p.group = Int(line, name, value);
        else if (name == "copy")
            p.copyOf = Int(line, name, value);
        else if (name == "flags")
            p.flags |= static_cast<uint32_t>(Number(line, name, value, 0, UINT32_MAX));
        else if (name == "cyclic")
            p.flags |= YesNo(line, name, value) ? datakit::kRatCyclic : 0;
        else if (name == "button")
            p.buttonId = Int(line, name, value);
        else if (name == "pivot")
            Pair(line, name, value, &p.pivotX, &p.pivotY);
        else if (name == "sounds")
        {
            std::stringstream list(value);
            std::string sound;
            // "sounds=focus,cancel" sets two bits; an empty item, as in "focus,,cancel", is
            // rejected as an unknown sound.
            while (std::getline(list, sound, ','))
            {
                if (sound == "focus")
                    p.flags |= datakit::kRatFocusSound;
                else if (sound == "decide")
                    p.flags |= datakit::kRatDecideSound;
                else if (sound == "cancel")
                    p.flags |= datakit::kRatCancelSound;
                else
                    throw SourceError(line, "unknown button sound " + sound);
            }
        }
        else
            throw SourceError(line, "a picture line has no field " + name);
    }
    // A picture is only accepted with a non-empty file or a copy index of zero or more, so
    // "copy=-1" without a file throws.
    if (p.file.empty() && p.copyOf < 0)
        throw SourceError(line, "a picture needs a file or a copy");
    return p;
}

datakit::RatKey Key(int line, const Fields& fields)
{
    datakit::RatKey k;
    for (const auto& [name, value] : fields)
    {
        if (name == "frame")
            k.frame = Int(line, name, value);
        else if (name == "color")
            k.color = static_cast<uint32_t>(Number(line, name, value, 0, UINT32_MAX));
        else if (name == "yaw")
            k.yaw = Int(line, name, value);
        else if (name == "pitch")
            k.pitch = Int(line, name, value);
        else if (name == "roll")
            k.roll = Int(line, name, value);
        else if (name == "scale")
            Pair(line, name, value, &k.scaleX, &k.scaleY, true);
        else if (name == "sound")
            k.sound = Int(line, name, value);
        else if (name == "pos")
            Pair(line, name, value, &k.x, &k.y);
        else
            throw SourceError(line, "a key line has no field " + name);
    }
    return k;
}

} // namespace

datakit::RatLayout ParseRatText(const std::string& text)
{
    datakit::RatLayout rat;
    bool header = false;
    std::stringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number)
    {
        std::stringstream words(line);
        std::string kind;
        // Only the first word decides whether a line is a comment, so the "#" must open the line's
        // first word. Blank lines are skipped the same way.
        if (!(words >> kind) || kind[0] == '#')
            continue;
        Fields fields;
        std::string field;
        while (words >> field)
        {
            const size_t equals = field.find('=');
            // A word such as "file=" is accepted with an empty value, but "=3" and "pos" are not.
            if (equals == std::string::npos || equals == 0)
                throw SourceError(number, "\"" + field + "\" is no name=value");
            // emplace reports false for a name already on the line, which rejects repeats such as
            // "frame=1 frame=2".
            if (!fields.emplace(field.substr(0, equals), field.substr(equals + 1)).second)
                throw SourceError(number, field.substr(0, equals) + " twice");
        }
        if (kind == "rat")
        {
            if (header)
                throw SourceError(number, "a second rat line");
            Header(number, fields, rat);
            header = true;
        }
        else if (kind == "picture")
            rat.pictures.push_back(Picture(number, fields));
        else if (kind == "key")
        {
            if (rat.pictures.empty())
                throw SourceError(number, "a key before the first picture");
            // Keys always attach to the most recent picture line above them.
            std::vector<datakit::RatKey>& keys = rat.pictures.back().keys;
            datakit::RatKey key = Key(number, fields);
            // Frames must rise strictly, so a key at the same frame as the one before is an error
            // too.
            if (!keys.empty() && key.frame <= keys.back().frame)
                throw SourceError(number, "keys go in ascending frame order");
            keys.push_back(key);
        }
        else
            throw SourceError(number, "unknown record " + kind);
    }
    if (!header)
        throw SourceError(1, "no rat line");
    // Both frames are zero-based indices, so with frames=10 the largest allowed idle or end is 9.
    if (rat.idleFrame >= rat.frameCount || rat.endFrame >= rat.frameCount)
        throw SourceError(1, "idle and end frames lie inside the frame count");
    return rat;
}

} // namespace mkdata
