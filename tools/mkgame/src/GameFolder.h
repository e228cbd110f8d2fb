// The game folder being written: files by their game-side names ("dat\vq_base.tbl"), pictures in the two
// colour depths, and the list of everything written.
#pragma once

#include "Canvas.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace mkgame {

class WriteError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The two picture sets: TEX32 holds "T32 " images and 24-bit "TBM " pictures, TEX16 "4444" images and
// 16-bit "TBM " pictures.
struct Depth
{
    bool is32;
    const char* folder;   // "grp32\" or "grp16\"
    const char* imageExt; // ".t32" or ".444"
    const char* section;  // "TEX32" or "TEX16"
};
extern const Depth kDepth32;
extern const Depth kDepth16;
// A screen's table for one depth: "dat\<stem>32.tbl" or "dat\<stem>16.tbl".
std::string DepthTable(const char* stem, const Depth& depth);

class GameFolder
{
public:
    explicit GameFolder(std::filesystem::path root) : m_root(std::move(root)) {}

    const std::filesystem::path& Root() const { return m_root; }
    // The file on disk for a game-side name.
    std::filesystem::path PathOf(const std::string& gameName) const;

    // Replaces the file only when its bytes differ, so that the build sees no change on a rerun.
    void Write(const std::string& gameName, const std::vector<uint8_t>& bytes);
    void Write(const std::string& gameName, const std::string& text);
    // A file made by another program, for the list.
    void Record(const std::string& gameName) { m_written.push_back(gameName); }

    // Picture files from this size on are stored as Z0 containers, which the game's loader expands: the
    // full-screen dims, panels and backdrops are smooth and shrink to a fraction, so the folder stays small.
    static constexpr size_t kCompressFrom = 64 * 1024;

    // An image with alpha (kind by depth), cut into pieces of at most 256 x 256, its top-left at (x, y).
    // Stored compressed from kCompressFrom bytes on.
    void Image(const Depth& depth, const std::string& gameName, const Canvas& canvas, int x, int y,
               uint32_t priority, uint32_t flags = 0);
    // The same image stored compressed whatever its size, for screens that keep all their pictures alike.
    void Compressed(const Depth& depth, const std::string& gameName, const Canvas& canvas, int x, int y,
                    uint32_t priority, uint32_t flags = 0);
    // The encoded image file alone, for embedding (animations).
    static std::vector<uint8_t> EncodeImage(const Depth& depth, const Canvas& canvas, int x, int y,
                                            uint32_t priority, uint32_t flags = 0);
    // An opaque "TBM " picture (24-bit or 16-bit by depth), stored compressed from kCompressFrom bytes on.
    void Opaque(const Depth& depth, const std::string& gameName, const Canvas& canvas, int x, int y,
                uint32_t priority);

    const std::vector<std::string>& Written() const { return m_written; }
    size_t Changed() const { return m_changed; }

private:
    // A picture file's bytes, as a Z0 container when asked or when large.
    void WritePicture(const std::string& gameName, const std::vector<uint8_t>& bytes, bool compress);

    std::filesystem::path m_root;
    std::vector<std::string> m_written;
    size_t m_changed = 0;
};

} // namespace mkgame
