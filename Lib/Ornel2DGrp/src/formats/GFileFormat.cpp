/*
 * Parses the picture files in place: the image, TBM, TAN and PRM readers each check the magic
 * word, read little-endian header fields, and test every count and offset with Fits before
 * building a view whose pointers go into the caller's buffer. Image and TBM files share
 * ParsePicture, which walks a table of piece offsets after the header and checks each piece's
 * rectangle and pixel rows. TAN files hold a sequence table and an image table whose offsets split
 * the file into blocks, and PRM files hold a vertex array after the header. Each reader returns
 * false through Fail with a reason in `why`, and by then `out` may already hold some fields.
 */
#include "GFileFormat.h"
#include "GLittleEndian.h"

#include <limits>

namespace gfile {

namespace {

// Sides of a picture; a mask or a whole-image cell of this size is still reasonable.
constexpr int32_t kMaxSide = 16384;
// Fixed header sizes in bytes: the piece offset table starts right after the image or TBM header,
// the TAN offset tables after its header, and the PRM vertices after its header.
constexpr size_t kImageHeader = 32;
constexpr size_t kTbmHeader = 40;
constexpr size_t kTanHeader = 40;
constexpr size_t kPrmHeader = 40;
constexpr size_t kPieceHeader = 16;
constexpr size_t kSequenceHeader = 8;
// A TAN frame is an image index and a duration, and a PRM vertex is an x, y pair, each field 32
// bits.
constexpr size_t kFrameSize = 8;
constexpr size_t kVertexSize = 8;

// true when [offset, offset + count x unit) lies inside `size`, without overflowing.
bool Fits(uint64_t offset, uint64_t count, uint64_t unit, uint64_t size)
{
    // Tested first so that `size - offset` below cannot wrap.
    if (offset > size)
        return false;
    // Divides instead of multiplying, so a huge count cannot overflow. For example, offset 32,
    // count 3, unit 4 and size 40 give 8 / 4 = 2, below 3, so the range is refused. A unit of 0
    // fits whenever the offset does.
    if (unit != 0 && count > (size - offset) / unit)
        return false;
    return true;
}

// x + w must stay a 32-bit value: loaders form the picture's right and bottom edges from them.
bool EdgeFits(int32_t origin, int32_t extent)
{
    // Widened to 64 bits: origin 2147483000 plus extent 1000 gives 2147484000, above INT32_MAX, so
    // the edge is refused instead of wrapping negative.
    const int64_t edge = static_cast<int64_t>(origin) + extent;
    return edge >= std::numeric_limits<int32_t>::min() && edge <= std::numeric_limits<int32_t>::max();
}

// Bytes of one stored row of w pixels; 0 when the depth cannot be sized.
uint32_t RowBytes(uint32_t magic, uint32_t depth, uint32_t w)
{
    switch (magic)
    {
    case kMagicT32:
        // Four bytes a pixel, which is already a multiple of 4, so the row needs no padding.
        return w * 4;
    case kMagic4444:
    case kMagic1555:
        // Rows are padded up to a multiple of 4 bytes: w 3 gives 6 + 3 = 9, which is masked down
        // to 8.
        return (w * 2 + 3) & ~3u;
    case kMagicTbm:
        // Padded the same way: a 24-bit row of w 5 gives 15 + 3 = 18, which is masked down to 16.
        if (depth == 24)
            return (w * 3 + 3) & ~3u;
        if (depth == 16)
            return (w * 2 + 3) & ~3u;
        return 0;
    default:
        return 0;
    }
}

// headerSize tells where the piece offset table starts. Both picture kinds share the same first 32
// bytes of header.
bool ParsePicture(const uint8_t* p, size_t size, size_t headerSize, Picture& out, std::string& why)
{
    if (size < headerSize)
        return Fail(why, "file shorter than its header");
    out.magic = ReadU32(p);
    out.flags = ReadU32(p + 4);
    out.priority = ReadU32(p + 8);
    out.x = ReadI32(p + 12);
    out.y = ReadI32(p + 16);
    out.width = ReadI32(p + 20);
    out.height = ReadI32(p + 24);
    const uint32_t count = ReadU32(p + 28);
    // Only a TBM header reaches offset 32 (it is 40 bytes long); the other kinds take their depth
    // from the magic.
    out.bitDepth = out.magic == kMagicTbm ? ReadU32(p + 32) : out.magic == kMagicT32 ? 32 : 16;
    out.header = p;
    out.headerSize = headerSize;
    out.pieces.clear();

    if (out.width < 1 || out.width > kMaxSide || out.height < 1 || out.height > kMaxSide)
        return Fail(why, "picture size " + std::to_string(out.width) + " x " + std::to_string(out.height) +
                             " out of range");
    if (!EdgeFits(out.x, out.width) || !EdgeFits(out.y, out.height))
        return Fail(why, "picture position out of range");
    // The table is count 32-bit offsets placed directly after the header.
    if (!Fits(headerSize, count, 4, size))
        return Fail(why, "piece table of " + std::to_string(count) + " entries outside the file");

    // Reserved only after Fits, so count is at most size / 4 and cannot ask for an oversized
    // allocation.
    out.pieces.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const std::string which = "piece " + std::to_string(i);
        // Piece offsets are measured from the start of the file, not from the table.
        const uint32_t offset = ReadU32(p + headerSize + 4 * size_t{i});
        // The whole 16-byte x, y, w, h record must lie inside the file before any of it is read.
        if (!Fits(offset, 1, kPieceHeader, size))
            return Fail(why, which + " header outside the file");
        const uint8_t* record = p + offset;
        Piece piece;
        piece.x = ReadI32(record);
        piece.y = ReadI32(record + 4);
        piece.w = ReadI32(record + 8);
        piece.h = ReadI32(record + 12);
        if (piece.w < 1 || piece.h < 1)
            return Fail(why, which + " is empty");
        // Compared in 64 bits: a piece far to the right must not wrap back inside.
        if (piece.x < 0 || piece.y < 0 || int64_t{piece.x} + piece.w > out.width ||
            int64_t{piece.y} + piece.h > out.height)
            return Fail(why, which + " lies outside the picture");
        // w is at most kMaxSide here, so the row size cannot overflow.
        piece.rowBytes = RowBytes(out.magic, out.bitDepth, static_cast<uint32_t>(piece.w));
        // The pixel rows follow the piece record directly.
        piece.rows = record + kPieceHeader;
        // For example, a 1555 piece of w 3 and h 2 has rowBytes 8 and needs 16 bytes after its
        // record. With rowBytes 0, any height passes.
        if (!Fits(offset + kPieceHeader, static_cast<uint32_t>(piece.h), piece.rowBytes, size))
            return Fail(why, which + " pixels run past the end of the file");
        out.pieces.push_back(piece);
    }
    return true;
}

} // namespace

uint32_t ReadMagic(const void* data, size_t size)
{
    // Every reader tests the magic first, so null or very short data fails here before any header
    // field is read.
    if (!data || size < 4)
        return 0;
    return ReadU32(static_cast<const uint8_t*>(data));
}

bool ParseImage(const void* data, size_t size, Picture& out, std::string& why)
{
    const uint32_t magic = ReadMagic(data, size);
    if (magic != kMagicT32 && magic != kMagic4444 && magic != kMagic1555)
        return Fail(why, "not a T32, 4444 or 1555 image file");
    return ParsePicture(static_cast<const uint8_t*>(data), size, kImageHeader, out, why);
}

bool ParseTbm(const void* data, size_t size, Picture& out, std::string& why)
{
    if (ReadMagic(data, size) != kMagicTbm)
        return Fail(why, "not a TBM file");
    return ParsePicture(static_cast<const uint8_t*>(data), size, kTbmHeader, out, why);
}

// The image table is read before the sequences because the first image offset marks the end of the
// sequence block that bounds them.
bool ParseTan(const void* data, size_t size, Tan& out, std::string& why)
{
    if (ReadMagic(data, size) != kMagicTan)
        return Fail(why, "not a TAN file");
    if (size < kTanHeader)
        return Fail(why, "file shorter than its header");
    const auto* p = static_cast<const uint8_t*>(data);
    out.header = p;
    out.flags = ReadU32(p + 4);
    const int32_t sequenceCount = ReadI32(p + 8);
    const int32_t imageCount = ReadI32(p + 12);
    const int32_t defaultSequence = ReadI32(p + 16);
    out.priority = ReadU32(p + 20);
    out.x = ReadI32(p + 24);
    out.y = ReadI32(p + 28);
    out.width = ReadI32(p + 32);
    out.height = ReadI32(p + 36);
    out.sequences.clear();
    out.images.clear();

    if (sequenceCount < 1)
        return Fail(why, "no sequences");
    if (imageCount < 1)
        return Fail(why, "no images");
    if (defaultSequence < 0 || defaultSequence >= sequenceCount)
        return Fail(why, "default sequence " + std::to_string(defaultSequence) + " out of range");
    out.defaultSequence = static_cast<uint32_t>(defaultSequence);
    if (!EdgeFits(out.x, out.width) || !EdgeFits(out.y, out.height))
        return Fail(why, "position or size out of range");
    // Both counts are known to be positive here, so the casts are exact, and adding them in 64
    // bits keeps s + m from wrapping.
    const uint64_t s = static_cast<uint32_t>(sequenceCount);
    const uint64_t m = static_cast<uint32_t>(imageCount);
    if (!Fits(kTanHeader, s + m, 4, size))
        return Fail(why, "offset tables outside the file");
    // Cannot overflow: Fits has just placed the tables inside `size`.
    const size_t tablesEnd = kTanHeader + 4 * static_cast<size_t>(s + m);
    const uint8_t* sequenceTable = p + kTanHeader;
    const uint8_t* imageTable = sequenceTable + 4 * s;

    // Image blocks run from one offset to the next, so the offsets must rise and stay inside the file.
    out.images.reserve(m);
    for (uint64_t i = 0; i < m; ++i)
    {
        const uint32_t offset = ReadU32(imageTable + 4 * i);
        const uint32_t previous = i == 0 ? 0 : ReadU32(imageTable + 4 * (i - 1));
        // Only the first offset needs this test, because later offsets must rise above it.
        if (i == 0 && offset < tablesEnd)
            return Fail(why, "first image inside the offset tables");
        if (i > 0 && offset <= previous)
            return Fail(why, "image offsets not ascending at image " + std::to_string(i));
        if (offset >= size)
            return Fail(why, "image " + std::to_string(i) + " outside the file");
        // A block's size is known only once the next offset is read, so the last image runs to the
        // end of the file. Offsets 100 and 160 in a 300-byte file give blocks of 60 and 140 bytes.
        if (i > 0)
            out.images.back().size = offset - previous;
        out.images.push_back(Block{p + offset, size - offset});
    }
    // The first image offset, already checked to be at least tablesEnd and below size.
    const size_t blockEnd = ReadU32(imageTable);
    out.sequenceBlock = Block{p, blockEnd};

    // Sequences are read from a copy of the block before the first image, so each must lie inside it.
    out.sequences.reserve(s);
    for (uint64_t i = 0; i < s; ++i)
    {
        const std::string which = "sequence " + std::to_string(i);
        const uint32_t offset = ReadU32(sequenceTable + 4 * i);
        // Bounded by blockEnd rather than size, so no sequence overlaps an image.
        if (!Fits(offset, 1, kSequenceHeader, blockEnd))
            return Fail(why, which + " outside the sequence block");
        const int32_t frameCount = ReadI32(p + offset);
        if (frameCount < 1)
            return Fail(why, which + " has no frames");
        // frameCount is at least 1 here, so the unsigned cast is exact.
        if (!Fits(offset + kSequenceHeader, static_cast<uint32_t>(frameCount), kFrameSize, blockEnd))
            return Fail(why, which + " frames outside the sequence block");
        TanSequence sequence;
        sequence.weight = ReadU32(p + offset + 4);
        sequence.frames.reserve(static_cast<uint32_t>(frameCount));
        for (int32_t f = 0; f < frameCount; ++f)
        {
            const uint8_t* frame = p + offset + kSequenceHeader + kFrameSize * static_cast<size_t>(f);
            const int32_t image = ReadI32(frame);
            const int32_t duration = ReadI32(frame + 4);
            if (image < 0 || image >= imageCount)
                return Fail(why, which + " frame " + std::to_string(f) + " names image " +
                                     std::to_string(image) + " of " + std::to_string(imageCount));
            // A duration of 0 is accepted; only negative durations are refused.
            if (duration < 0)
                return Fail(why, which + " frame " + std::to_string(f) + " has a negative duration");
            sequence.frames.push_back(TanFrame{static_cast<uint32_t>(image), duration});
        }
        out.sequences.push_back(std::move(sequence));
    }
    return true;
}

// Only the vertex count is tested against the file. The flags, colour, primitive type and
// rectangle are copied as stored.
bool ParsePrm(const void* data, size_t size, Prm& out, std::string& why)
{
    if (ReadMagic(data, size) != kMagicPrm)
        return Fail(why, "not a PRM file");
    if (size < kPrmHeader)
        return Fail(why, "file shorter than its header");
    const auto* p = static_cast<const uint8_t*>(data);
    out.flags = ReadU32(p + 4);
    out.priority = ReadU32(p + 8);
    out.colour = ReadU32(p + 12);
    out.primitiveType = ReadU32(p + 16);
    out.vertexCount = ReadU32(p + 20);
    out.left = ReadI32(p + 24);
    out.top = ReadI32(p + 28);
    out.right = ReadI32(p + 32);
    out.bottom = ReadI32(p + 36);
    out.vertices = p + kPrmHeader;
    if (out.vertexCount < 1)
        return Fail(why, "no vertices");
    if (!Fits(kPrmHeader, out.vertexCount, kVertexSize, size))
        return Fail(why, std::to_string(out.vertexCount) + " vertices run past the end of the file");
    return true;
}

} // namespace gfile
