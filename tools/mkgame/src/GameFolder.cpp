/*
 * Maps game-side names with backslashes onto files under a root folder and writes each file only
 * when its bytes differ from what is already on disk. New bytes go to a ".partial" file that is
 * then renamed over the target. Image, Compressed and Opaque each turn a Canvas into a
 * datakit::Picture cut into 256-pixel grid pieces and pass it to WritePicture. WritePicture wraps
 * the file in a Z0 container when asked or when it is large, then calls Write. Every Write adds
 * the name to m_written even when nothing changes, while m_changed counts only the files actually
 * replaced.
 */
#include "GameFolder.h"

#include "datakit/ByteWriter.h"
#include "datakit/ImageWriter.h"
#include "datakit/TbmWriter.h"
#include "datakit/Z0Writer.h"

#include <algorithm>
#include <system_error>

namespace mkgame {

// kDepth32 selects T32 images built from ToArgb32 and 24-bit TBM pictures; kDepth16 selects A4444
// images built from ToArgb4444Levels and 16-bit TBM pictures built from ToRgb565Levels.
const Depth kDepth32{true, "grp32\\", ".t32", "TEX32"};
const Depth kDepth16{false, "grp16\\", ".444", "TEX16"};

// For example, stem "vq_base" with kDepth16 gives "dat\vq_base16.tbl".
std::string DepthTable(const char* stem, const Depth& depth)
{
    return std::string("dat\\") + stem + (depth.is32 ? "32" : "16") + ".tbl";
}

namespace {

// Pieces no larger than the smallest texture page, so the pictures load with either page size.
constexpr int32_t kPieceSize = 256;

// Width and height come from the canvas, so `argb` must be the pixels converted from that same
// canvas. It is taken by value and moved into the picture to avoid a second copy.
datakit::Picture ToPicture(const Canvas& canvas, std::vector<uint32_t> argb, int x, int y, uint32_t priority,
                           uint32_t flags)
{
    datakit::Picture picture;
    picture.flags = flags;
    picture.priority = priority;
    picture.x = x;
    picture.y = y;
    picture.width = canvas.Width();
    picture.height = canvas.Height();
    picture.argb = std::move(argb);
    picture.pieces = datakit::GridPieces(picture.width, picture.height, kPieceSize, kPieceSize);
    return picture;
}

} // namespace

// Backslashes become forward slashes, which std::filesystem treats as separators, so
// "dat\vq_base.tbl" resolves to root/dat/vq_base.tbl.
std::filesystem::path GameFolder::PathOf(const std::string& gameName) const
{
    std::string relative = gameName;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return m_root / relative;
}

void GameFolder::Write(const std::string& gameName, const std::vector<uint8_t>& bytes)
{
    const std::filesystem::path path = PathOf(gameName);
    // The name is recorded before the comparison, so an unchanged file still appears in Written().
    m_written.push_back(gameName);
    std::vector<uint8_t> old;
    // A missing or unreadable file makes ReadFile fail, which falls through to a real write;
    // identical bytes leave the file and its timestamp untouched.
    if (datakit::ReadFile(path.string(), old) && old == bytes)
        return;
    // A failure here is not checked directly; it shows up when WriteFile or the rename fails,
    // which then throws.
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    // Written aside and renamed, so that a failed run leaves no half file.
    const std::string partial = path.string() + ".partial";
    std::error_code renamed;
    // The comma expression runs the rename first and then tests its error code.
    // std::filesystem::rename replaces an existing target, and on either failure the partial file
    // is deleted before throwing.
    if (!datakit::WriteFile(partial, bytes) || (std::filesystem::rename(partial, path, renamed), renamed))
    {
        std::filesystem::remove(partial, ignored);
        throw WriteError("cannot write " + path.string());
    }
    // Counts only real replacements, so a rerun with identical output leaves this at zero.
    ++m_changed;
}

void GameFolder::Write(const std::string& gameName, const std::string& text)
{
    // The characters are stored byte for byte, with no newline or encoding conversion.
    Write(gameName, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> GameFolder::EncodeImage(const Depth& depth, const Canvas& canvas, int x, int y,
                                             uint32_t priority, uint32_t flags)
{
    // Works on a copy because BleedTransparent changes the canvas it is called on, and the
    // caller's canvas must stay as it was.
    Canvas bled = canvas;
    bled.BleedTransparent();
    if (depth.is32)
        return datakit::WriteImage(datakit::ImageKind::T32,
                                   ToPicture(bled, bled.ToArgb32(), x, y, priority, flags));
    return datakit::WriteImage(datakit::ImageKind::A4444,
                               ToPicture(bled, bled.ToArgb4444Levels(), x, y, priority, flags));
}

void GameFolder::WritePicture(const std::string& gameName, const std::vector<uint8_t>& bytes, bool compress)
{
    // With kCompressFrom at 65536, a 70000-byte encoding is stored as Z0 at level 9 and a
    // 10000-byte one is stored raw unless `compress` is set.
    if (compress || bytes.size() >= kCompressFrom)
        Write(gameName, datakit::MakeZ0(bytes, datakit::AtLevel(9)));
    else
        Write(gameName, bytes);
}

void GameFolder::Image(const Depth& depth, const std::string& gameName, const Canvas& canvas, int x, int y,
                       uint32_t priority, uint32_t flags)
{
    // Size decides compression here; Compressed below forces it.
    WritePicture(gameName, EncodeImage(depth, canvas, x, y, priority, flags), false);
}

void GameFolder::Compressed(const Depth& depth, const std::string& gameName, const Canvas& canvas, int x,
                            int y, uint32_t priority, uint32_t flags)
{
    WritePicture(gameName, EncodeImage(depth, canvas, x, y, priority, flags), true);
}

void GameFolder::Opaque(const Depth& depth, const std::string& gameName, const Canvas& canvas, int x, int y,
                        uint32_t priority)
{
    // Opaque pictures skip BleedTransparent and always pass flags 0; the depth picks a 24-bit TBM
    // from ARGB32 or a 16-bit TBM from RGB565 levels.
    if (depth.is32)
        WritePicture(gameName, datakit::WriteTbm(24, ToPicture(canvas, canvas.ToArgb32(), x, y, priority, 0)),
                     false);
    else
        WritePicture(gameName,
                     datakit::WriteTbm(16, ToPicture(canvas, canvas.ToRgb565Levels(), x, y, priority, 0)),
                     false);
}

} // namespace mkgame
