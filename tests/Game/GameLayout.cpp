/*
 * Loads a RAT layout through a FileReader and measures where its pictures land on screen, using
 * each picture file's size read by the TBM or general image parser. LoadLayout must run first,
 * because ButtonBox and MovingAreas read the parsed rat and the layout's game path from the Layout
 * it fills. ButtonBox samples the layout's timeline at the idle frame for one button. MovingAreas
 * bounds every cyclic picture over all its keys. FolderReader and NativePath turn the game's
 * backslash paths into files under a native folder.
 */
#include "GameLayout.h"

#include "GFileFormat.h"
#include "OrnBase/ArxIOProc.h"
#include "RatTimeline.h"

#include <algorithm>
#include <cmath>

namespace gametest {
namespace {

// Picks the parser from the file's magic: TBM data goes to ParseTbm and anything else to
// ParseImage. On any failure `why` names the path, and width and height are left untouched.
bool PictureSize(const FileReader& read, const std::string& path, int& width, int& height, std::string& why)
{
    std::vector<uint8_t> bytes;
    if (!read(path, bytes))
    {
        why = "cannot read " + path;
        return false;
    }
    gfile::Picture picture;
    const bool tbm = gfile::ReadMagic(bytes.data(), bytes.size()) == gfile::kMagicTbm;
    std::string reason;
    if (!(tbm ? gfile::ParseTbm(bytes.data(), bytes.size(), picture, reason)
              : gfile::ParseImage(bytes.data(), bytes.size(), picture, reason)))
    {
        why = path + ": " + reason;
        return false;
    }
    width = picture.width;
    height = picture.height;
    return true;
}

// The file a picture shows: its own, or that of the picture it copies.
std::string PictureFile(const Layout& layout, size_t index)
{
    const gfile::Rat& rat = layout.rat;
    // Follows the copy chain until it reaches a picture whose copyOf is negative. For example, if
    // picture 5 copies 2 and picture 2 has copyOf -1, the path is built from picture 2's name.
    while (rat.pictures[index].copyOf >= 0)
        index = static_cast<size_t>(rat.pictures[index].copyOf);
    return gfile::RatPicturePath(layout.path, rat.pictures[index].name);
}

} // namespace

bool LoadLayout(const FileReader& read, const std::string& ratPath, Layout& out, std::string& why)
{
    std::vector<uint8_t> bytes;
    if (!read(ratPath, bytes))
    {
        why = "cannot read " + ratPath;
        return false;
    }
    std::string reason;
    if (!gfile::ParseRat(bytes.data(), bytes.size(), out.rat, reason))
    {
        why = ratPath + ": " + reason;
        return false;
    }
    // The path is stored only after a successful parse.
    out.path = ratPath;
    return true;
}

bool ButtonBox(const FileReader& read, const Layout& layout, int buttonId, Box& out, std::string& why)
{
    const gfile::Rat& rat = layout.rat;
    for (size_t i = 0; i < rat.pictures.size(); ++i)
    {
        // The first picture carrying the button id decides the box; any later picture with the
        // same id is ignored.
        if (rat.pictures[i].buttonId != buttonId)
            continue;
        int width = 0, height = 0;
        if (!PictureSize(read, PictureFile(layout, i), width, height, why))
            return false;
        const gfile::RatTimeline timeline(rat);
        // The sample is taken at the layout's idle frame, so the box is where the button rests
        // once the layout settles.
        const gfile::RatPose pose = timeline.Sample(static_cast<uint32_t>(i), rat.idleFrame);
        if (!pose.keyed)
        {
            why = layout.path + ": button " + std::to_string(buttonId) + " has no keys";
            return false;
        }
        out.left = pose.x;
        out.top = pose.y;
        // Scales are percentages, multiplied before dividing so precision is kept: a
        // 120-pixel-wide picture at scaleX 50 gives right = x + 6000 / 100 = x + 60.
        out.right = pose.x + width * pose.scaleX / 100;
        out.bottom = pose.y + height * pose.scaleY / 100;
        return true;
    }
    why = layout.path + " has no button " + std::to_string(buttonId);
    return false;
}

bool MovingAreas(const FileReader& read, const Layout& layout, std::vector<Box>& out, std::string& why)
{
    const gfile::Rat& rat = layout.rat;
    for (size_t i = 0; i < rat.pictures.size(); ++i)
    {
        const gfile::RatPicture& picture = rat.pictures[i];
        // Only pictures on cyclic tracks with at least one key are bounded; all others add no box.
        if (!(picture.flags & gfile::kRatCyclic) || picture.keys.empty())
            continue;
        int width = 0, height = 0;
        if (!PictureSize(read, PictureFile(layout, i), width, height, why))
            return false;
        // Starting at 100 means the reach never drops below the picture's own size. For example,
        // keys scaled 80 and 150 give 150, so a 30 x 40 picture reaches ceil(50 * 1.5) + 2 = 77.
        int scale = 100;
        for (const gfile::RatKey& k : picture.keys)
            scale = std::max({scale, k.scaleX, k.scaleY});
        // The whole diagonal around the pivot covers any turn about any point of the picture.
        const int reach = static_cast<int>(std::ceil(std::hypot(width, height) * scale / 100.0)) + 2;
        // Starts inverted so the first key sets all four sides; the keys are known to be non-empty
        // here.
        Box area{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (const gfile::RatKey& k : picture.keys)
        {
            // The box is centred on the key position plus the picture's pivot, not on its corner.
            const int cx = k.x + picture.pivotX, cy = k.y + picture.pivotY;
            area.left = std::min(area.left, cx - reach);
            area.top = std::min(area.top, cy - reach);
            area.right = std::max(area.right, cx + reach);
            area.bottom = std::max(area.bottom, cy + reach);
        }
        // One box is added per qualifying picture, in picture order, appended to whatever `out`
        // already holds.
        out.push_back(area);
    }
    return true;
}

FileReader FolderReader(const std::string& folder)
{
    return [folder](const std::string& gamePath, std::vector<uint8_t>& bytes) {
        // Cleared first so a failed read leaves no bytes behind.
        bytes.clear();
        CMem file;
        // Either a nonzero load result or a null buffer counts as a missing file.
        if (LoadToCMem(NativePath(folder, gamePath).c_str(), &file) != 0 || !file.GetPtr())
            return false;
        const auto* data = static_cast<const uint8_t*>(file.GetPtr());
        bytes.assign(data, data + file.GetSize());
        return true;
    };
}

std::string NativePath(const std::string& folder, const std::string& gamePath)
{
    std::string path = folder + gamePath;
    // Only the game part is rewritten, so the folder's own characters stay as given: "/tmp/g/"
    // with "DATA\TITLE.RAT" becomes "/tmp/g/DATA/TITLE.RAT".
    std::replace(path.begin() + static_cast<std::ptrdiff_t>(folder.size()), path.end(), '\\', '/');
    return path;
}

} // namespace gametest
