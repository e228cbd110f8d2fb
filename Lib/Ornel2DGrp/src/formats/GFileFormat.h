// Checked views of the picture files. Every count, offset and size is tested against the data before
// anything reads through it, so a loader that holds a view may read every byte the view names. Views point
// into the caller's buffer and live no longer than it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace gfile {

// Keeps the reason a file was refused; false, for the reader to return.
inline bool Fail(std::string& why, std::string reason)
{
    why = std::move(reason);
    return false;
}

constexpr uint32_t kMagicT32 = 0x20323354;  // "T32 "
constexpr uint32_t kMagic4444 = 0x34343434; // "4444"
constexpr uint32_t kMagic1555 = 0x35353531; // "1555"
constexpr uint32_t kMagicTbm = 0x204D4254;  // "TBM "
constexpr uint32_t kMagicTan = 0x204E4154;  // "TAN "
constexpr uint32_t kMagicPrm = 0x204D5250;  // "PRM "
constexpr uint32_t kMagicRat = 0x20544152;  // "RAT "

// The first four bytes as a little-endian word; 0 when there are fewer.
uint32_t ReadMagic(const void* data, size_t size);

struct Piece
{
    int32_t x, y, w, h;  // relative to the picture's top-left; the piece lies inside the picture
    const uint8_t* rows; // h rows of w pixels, rowBytes apart; all h x rowBytes bytes lie inside the data
    uint32_t rowBytes;
};

// "T32 ", "4444", "1555" and "TBM " files.
struct Picture
{
    uint32_t magic;
    uint32_t flags;
    uint32_t priority;
    int32_t x, y, width, height;
    uint32_t bitDepth;     // 32 for "T32 ", 16 for "4444" and "1555", the header's depth for "TBM "
    const uint8_t* header; // 32 bytes for images, 40 for "TBM "
    size_t headerSize;
    std::vector<Piece> pieces;
};

// false with the reason in `why` when the file is cut short, a table or piece lies outside the data, or a
// piece lies outside the picture. Width and height are 1 to 16384, x + width and y + height stay 32-bit
// values, and every piece is at least 1 x 1; a picture of no pieces is accepted (it draws nothing). A "TBM "
// depth other than 24 or 16 is accepted with rowBytes 0 (its pixel rows cannot be sized), for the loader to
// refuse.
bool ParseImage(const void* data, size_t size, Picture& out, std::string& why);
bool ParseTbm(const void* data, size_t size, Picture& out, std::string& why);

struct TanFrame
{
    uint32_t image; // below the image count
    int32_t durationMs;
};

struct TanSequence
{
    uint32_t weight;
    std::vector<TanFrame> frames; // at least one
};

struct Block
{
    const uint8_t* data;
    size_t size;
};

struct Tan
{
    const uint8_t* header; // 40 bytes
    uint32_t flags;
    uint32_t defaultSequence; // below the sequence count
    uint32_t priority;
    int32_t x, y, width, height;
    Block sequenceBlock; // everything before the first image: header, both tables and the sequences
    std::vector<TanSequence> sequences;
    std::vector<Block> images; // each an embedded image file, not itself checked here
};

bool ParseTan(const void* data, size_t size, Tan& out, std::string& why);

struct Prm
{
    uint32_t flags;
    uint32_t priority;
    uint32_t colour;
    uint32_t primitiveType;
    uint32_t vertexCount; // at least 1; the file holds every vertex
    int32_t left, top, right, bottom;
    const uint8_t* vertices; // vertexCount pairs of signed 32-bit x, y
};

bool ParsePrm(const void* data, size_t size, Prm& out, std::string& why);

} // namespace gfile
