// The checked views of the picture files: files from the writers read back field by field and pixel by
// pixel, and every damaged count, offset or size is refused before anything reads through it.
#include "GFileFormat.h"
#include "GLittleEndian.h"

#include "datakit/ByteWriter.h"
#include "datakit/ImageWriter.h"
#include "datakit/PrmWriter.h"
#include "datakit/TanWriter.h"
#include "datakit/TbmWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Reads a little-endian 32-bit field. Because .at throws std::out_of_range when the four bytes run
// past the vector, a test that follows a damaged offset fails loudly instead of reading stray
// memory.
uint32_t Get32(const Bytes& b, size_t at)
{
    // Each byte is promoted to int before its shift. Only the top byte is cast to uint32_t,
    // because a byte of 0x80 or more shifted into bit 31 of an int would leave the int's range.
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | static_cast<uint32_t>(b.at(at + 3)) << 24;
}

// Writes v little-endian at `at`, lowest byte first. The corruption cases use it to plant counts,
// offsets and sizes, and .at throws if the field does not fit the bytes left after a resize.
void Put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

// Finds pixel (x, y) by stepping rowBytes per row, so row padding is skipped, then assembles
// pixelBytes bytes little-endian. For example, in a 24-bit piece with rowBytes 8, pixel (1, 1)
// starts 8 + 3 = 11 bytes after rows.
uint32_t Pixel(const gfile::Piece& piece, int32_t x, int32_t y, size_t pixelBytes)
{
    const uint8_t* p =
        piece.rows + static_cast<size_t>(y) * piece.rowBytes + static_cast<size_t>(x) * pixelBytes;
    uint32_t v = 0;
    for (size_t i = 0; i < pixelBytes; ++i)
        v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

// 5 x 3 pixels, each different, with alpha varying so that every form keeps some of it.
datakit::Picture Sample()
{
    datakit::Picture picture;
    // The read-back test compares the flags whole, so every bit set here must survive the round
    // trip through each form.
    picture.flags = datakit::kPicClickable | datakit::kPicExactHit | 0x10000;
    picture.priority = 0x1234;
    // A negative x checks that the position is read as signed.
    picture.x = -7;
    picture.y = 40;
    picture.width = 5;
    picture.height = 3;
    // Each channel stays within one byte for i up to 14: alpha runs 0 to 0xEE, red 0x10 to 0x8E,
    // green 0x80 to 0xC6 and blue 0xF0 down to 0x3A. No term spills into its neighbour, and all 15
    // pixels differ.
    for (uint32_t i = 0; i < 15; ++i)
        picture.argb.push_back((i * 0x11u) << 24 | (0x10 + i * 9) << 16 | (0x80 + i * 5) << 8 |
                               (0xF0 - i * 13));
    // Widths 2, 2, 1 and heights 2, 1: odd widths need row padding in every 16- and 24-bit form.
    picture.pieces = datakit::GridPieces(5, 3, 2, 2);
    return picture;
}

// One stored form under test. It holds the writer that makes the file, whether ParseTbm or
// ParseImage reads it, the magic and depth the header should carry, the bytes per stored pixel,
// how an ARGB sample becomes a stored pixel, and the padded row length for a given width.
struct Form
{
    const char* name;
    std::function<Bytes(const datakit::Picture&)> write;
    bool tbm;
    uint32_t magic;
    uint32_t depth;
    size_t pixelBytes;
    std::function<uint32_t(uint32_t)> pixel;
    std::function<uint32_t(uint32_t)> rowBytes;
};

// Three image kinds go through ParseImage and two TBM depths through ParseTbm. Only the 24-bit TBM
// stores 3-byte pixels, which is the case where padding differs most from the bare width.
std::vector<Form> Forms()
{
    using datakit::ImageKind;
    auto image = [](ImageKind kind) {
        return [kind](const datakit::Picture& p) { return datakit::WriteImage(kind, p); };
    };
    auto tbm = [](uint32_t depth) {
        return [depth](const datakit::Picture& p) { return datakit::WriteTbm(depth, p); };
    };
    auto imagePixel = [](ImageKind kind) {
        return [kind](uint32_t argb) { return datakit::ImagePixel(kind, argb); };
    };
    auto tbmPixel = [](uint32_t depth) {
        return [depth](uint32_t argb) { return datakit::TbmPixel(depth, argb); };
    };
    // Rounds a row up to a multiple of 4 bytes. A width of 5 at 3 bytes gives 15 + 3 = 18, and 18
    // & ~3 = 16. A width of 1 at 3 bytes gives 4, and a width of 2 at 2 bytes stays 4.
    auto padded = [](uint32_t bytes) { return [bytes](uint32_t w) { return (w * bytes + 3) & ~3u; }; };
    return {
        {"T32", image(ImageKind::T32), false, gfile::kMagicT32, 32, 4, imagePixel(ImageKind::T32), padded(4)},
        {"4444", image(ImageKind::A4444), false, gfile::kMagic4444, 16, 2, imagePixel(ImageKind::A4444),
         padded(2)},
        {"1555", image(ImageKind::A1555), false, gfile::kMagic1555, 16, 2, imagePixel(ImageKind::A1555),
         padded(2)},
        {"TBM24", tbm(24), true, gfile::kMagicTbm, 24, 3, tbmPixel(24), padded(3)},
        {"TBM16", tbm(16), true, gfile::kMagicTbm, 16, 2, tbmPixel(16), padded(2)},
    };
}

// Sends the bytes to the parser matching the form; the view and the reason are filled by that
// parser alone.
bool Parse(const Form& form, const Bytes& b, gfile::Picture& out, std::string& why)
{
    return form.tbm ? gfile::ParseTbm(b.data(), b.size(), out, why)
                    : gfile::ParseImage(b.data(), b.size(), out, why);
}

TEST(GFilePicture, EveryFormReadsBackItsHeaderPiecesAndPixels)
{
    const datakit::Picture sample = Sample();
    for (const Form& form : Forms())
    {
        SCOPED_TRACE(form.name);
        const Bytes file = form.write(sample);
        gfile::Picture view;
        std::string why;
        // This asserts rather than expects, because every check below reads through pointers the
        // view holds into `file`.
        ASSERT_TRUE(Parse(form, file, view, why)) << why;
        EXPECT_EQ(view.magic, form.magic);
        EXPECT_EQ(view.flags, sample.flags);
        EXPECT_EQ(view.priority, 0x1234u);
        EXPECT_EQ(view.x, -7);
        EXPECT_EQ(view.y, 40);
        EXPECT_EQ(view.width, 5);
        EXPECT_EQ(view.height, 3);
        EXPECT_EQ(view.bitDepth, form.depth);
        // The view points at the caller's bytes, not at a copy. The header is 40 bytes for TBM and
        // 32 for the image kinds, which is also where each piece table starts.
        EXPECT_EQ(view.header, file.data());
        EXPECT_EQ(view.headerSize, form.tbm ? 40u : 32u);
        // Three columns (widths 2, 2, 1) by two rows (heights 2, 1) give six pieces, in the order
        // the writer lists them.
        ASSERT_EQ(view.pieces.size(), 6u);
        for (size_t i = 0; i < view.pieces.size(); ++i)
        {
            const gfile::Piece& piece = view.pieces[i];
            const datakit::PicRect& r = sample.pieces[i];
            SCOPED_TRACE(i);
            EXPECT_EQ(piece.x, r.x);
            EXPECT_EQ(piece.y, r.y);
            EXPECT_EQ(piece.w, r.w);
            EXPECT_EQ(piece.h, r.h);
            // Every piece's stride must be its own padded width, not the picture's.
            EXPECT_EQ(piece.rowBytes, form.rowBytes(static_cast<uint32_t>(r.w)));
            for (int32_t y = 0; y < piece.h; ++y)
                for (int32_t x = 0; x < piece.w; ++x)
                    EXPECT_EQ(Pixel(piece, x, y, form.pixelBytes),
                              form.pixel(sample.argb[static_cast<size_t>((r.y + y) * 5 + r.x + x)]));
        }
        // The writer leaves nothing after the last piece's padded rows.
        const gfile::Piece& last = view.pieces.back();
        // Comparing end pointers checks that the last piece's rows, padding included, end exactly
        // at the end of the file.
        EXPECT_EQ(last.rows + size_t{last.rowBytes} * last.h, file.data() + file.size());
    }
}

// Byte layouts assembled by hand, so that the writers and the readers cannot share a misreading.
TEST(GFilePicture, HandAssembledFilesMatchTheWritersAndParse)
{
    // One ARGB pixel of 0x80FF4020, so every channel can be followed by hand into each stored
    // form.
    datakit::Picture one = datakit::SolidPicture(1, 1, 0x80FF4020);
    one.flags = 0x2;
    one.x = 3;
    one.y = 4;
    {
        datakit::ByteWriter w;
        // The image header holds magic, flags, priority, x, y, width, height and piece count at
        // offset 28. The one table entry is 36, which is the 32-byte header plus the 4-byte table.
        // The piece record is x, y, w, h followed by its rows.
        w.Magic("4444").U32(2).U32(0).I32(3).I32(4).I32(1).I32(1).U32(1).U32(36);
        // 0x8F42 is the top four bits of each channel of 0x80FF4020, alpha first. The extra U16(0)
        // pads the 2-byte row to 4.
        w.I32(0).I32(0).I32(1).I32(1).U16(0x8F42).U16(0);
        EXPECT_EQ(datakit::WriteImage(datakit::ImageKind::A4444, one), w.Data());
    }
    {
        datakit::ByteWriter w;
        w.Magic("1555").U32(2).U32(0).I32(3).I32(4).I32(1).I32(1).U32(1).U32(36);
        // The alpha bit is set since alpha is 0x80. Red 0xFF >> 3 = 31, green 0x40 >> 3 = 8 and
        // blue 0x20 >> 3 = 4.
        w.I32(0).I32(0).I32(1).I32(1).U16(0x8000 | 31 << 10 | 8 << 5 | 4).U16(0);
        EXPECT_EQ(datakit::WriteImage(datakit::ImageKind::A1555, one), w.Data());
    }
    {
        datakit::ByteWriter w;
        w.Magic("T32 ").U32(2).U32(0).I32(3).I32(4).I32(1).I32(1).U32(1).U32(36);
        // T32 stores the ARGB word little-endian, so the bytes run blue, green, red, alpha.
        w.I32(0).I32(0).I32(1).I32(1).U8(0x20).U8(0x40).U8(0xFF).U8(0x80);
        EXPECT_EQ(datakit::WriteImage(datakit::ImageKind::T32, one), w.Data());
    }
    {
        datakit::ByteWriter w;
        // After the piece count, the TBM header carries the depth, a zero word, and then the
        // table. The table's one entry is 44, the 40-byte header plus 4.
        w.Magic("TBM ").U32(2).U32(0).I32(3).I32(4).I32(1).I32(1).U32(1).U32(24).U32(0).U32(44);
        // A 24-bit pixel keeps blue, green and red but drops alpha, and is padded from 3 bytes to
        // 4.
        w.I32(0).I32(0).I32(1).I32(1).U8(0x20).U8(0x40).U8(0xFF).U8(0);
        EXPECT_EQ(datakit::WriteTbm(24, one), w.Data());
        gfile::Picture view;
        std::string why;
        ASSERT_TRUE(gfile::ParseTbm(w.Data().data(), w.Size(), view, why)) << why;
        ASSERT_EQ(view.pieces.size(), 1u);
        // The rows start after the 16-byte piece record at 44, which is 60.
        EXPECT_EQ(view.pieces[0].rows, w.Data().data() + 60);
        EXPECT_EQ(view.pieces[0].rowBytes, 4u);
        EXPECT_EQ(view.flags, 2u);
    }
    {
        datakit::ByteWriter w;
        w.Magic("TBM ").U32(0).U32(0).I32(3).I32(4).I32(1).I32(1).U32(1).U32(16).U32(0).U32(44);
        // 0xFA04 is 5-6-5 packing of red 0xFF, green 0x40 and blue 0x20: 31 << 11 = 0xF800, plus
        // 16 << 5 = 0x200, plus 4.
        w.I32(0).I32(0).I32(1).I32(1).U16(0xFA04).U16(0);
        // The layout above writes 0 in the flags word, so the picture's flags are cleared to match
        // before it is written.
        one.flags = 0;
        EXPECT_EQ(datakit::WriteTbm(16, one), w.Data());
    }
}

TEST(GFilePicture, EdgeCasesThatAreAccepted)
{
    std::string why;
    gfile::Picture view;
    // No pieces: an empty picture.
    datakit::Picture empty = datakit::SolidPicture(4, 4, 0);
    Bytes file = datakit::WriteImage(datakit::ImageKind::T32, empty);
    // Offset 28 is the piece count. Zeroing it and cutting the file back to the 32-byte header
    // leaves a well-formed picture with nothing to draw.
    Put32(file, 28, 0);
    file.resize(32);
    ASSERT_TRUE(gfile::ParseImage(file.data(), file.size(), view, why)) << why;
    EXPECT_TRUE(view.pieces.empty());

    // A TBM depth the loader refuses still parses, with rows it cannot size.
    file = datakit::WriteTbm(32, Sample());
    ASSERT_TRUE(gfile::ParseTbm(file.data(), file.size(), view, why)) << why;
    EXPECT_EQ(view.bitDepth, 32u);
    for (const gfile::Piece& piece : view.pieces)
        EXPECT_EQ(piece.rowBytes, 0u);

    // The largest picture, one piece in its far corner; and pieces sharing one record.
    datakit::Picture big;
    // 16384 is the largest side accepted; a width of 16385 is refused in the damaged-file cases.
    big.width = 16384;
    big.height = 16384;
    big.pieces = {{16383, 16383, 1, 1}, {16383, 16383, 1, 1}};
    file = datakit::WriteImage(datakit::ImageKind::A1555, big);
    // This copies the first table entry (at 32) into the second (at 36), so both pieces name the
    // same record and so share one row pointer.
    Put32(file, 36, Get32(file, 32));
    ASSERT_TRUE(gfile::ParseImage(file.data(), file.size(), view, why)) << why;
    ASSERT_EQ(view.pieces.size(), 2u);
    EXPECT_EQ(view.pieces[0].rows, view.pieces[1].rows);
}

// Each case damages a fresh copy of a good file. It is given the table's offset because the header
// is 32 bytes in image forms and 40 in TBM.
struct Corruption
{
    const char* name;
    // The file, and where its piece table starts.
    std::function<void(Bytes&, size_t table)> mutate;
};

TEST(GFilePicture, DamagedFilesAreRefused)
{
    // Reads the i-th 4-byte entry of the piece table, which is the file offset of that piece's
    // record.
    auto piece = [](const Bytes& b, size_t table, size_t i) { return Get32(b, table + 4 * i); };
    // Fields 0 to 3 of a piece record are x, y, w and h, so this writes one of them in piece i.
    auto setPiece = [piece](size_t i, size_t field, uint32_t v) {
        return [=](Bytes& b, size_t table) { Put32(b, piece(b, table, i) + 4 * field, v); };
    };
    // Writes a header field at a fixed offset, which is the same in both parsers: x at 12, y at
    // 16, width at 20, height at 24 and count at 28.
    auto set = [](size_t at, uint32_t v) { return [=](Bytes& b, size_t) { Put32(b, at, v); }; };
    // Several counts are chosen for 32-bit wrap: 4 × 0x40000000 is 0 in 32 bits, and 0xFFFFFFFF is
    // −1 read signed. Each must still be refused, whether the parser sizes the table in wider
    // arithmetic or checks the count first.
    const std::vector<Corruption> cases = {
        {"header cut", [](Bytes& b, size_t table) { b.resize(table - 1); }},
        {"table cut", [](Bytes& b, size_t table) { b.resize(table + 4 * 6 - 1); }},
        {"last piece header cut", [piece](Bytes& b, size_t table) { b.resize(piece(b, table, 5) + 15); }},
        {"last row one byte short", [](Bytes& b, size_t) { b.pop_back(); }},
        {"first piece's rows run into nothing",
         [piece](Bytes& b, size_t table) { b.resize(piece(b, table, 1) - 1); }},
        {"count larger than the table", set(28, 7000)},
        {"count 0x40000000", set(28, 0x40000000)},
        {"count 0xFFFFFFFF", set(28, 0xFFFFFFFF)},
        {"piece offset at the end",
         [](Bytes& b, size_t table) { Put32(b, table + 8, static_cast<uint32_t>(b.size())); }},
        {"piece offset 15 before the end",
         [](Bytes& b, size_t table) { Put32(b, table + 8, static_cast<uint32_t>(b.size() - 15)); }},
        {"piece offset 0xFFFFFFF0", [](Bytes& b, size_t table) { Put32(b, table, 0xFFFFFFF0); }},
        {"piece x negative", setPiece(0, 0, 0xFFFFFFFF)},
        {"piece y negative", setPiece(0, 1, 0x80000000)},
        {"piece past the right edge", setPiece(1, 0, 4)},
        {"piece past the bottom edge", setPiece(0, 1, 2)},
        {"piece width wraps past the edge", setPiece(2, 2, 0x7FFFFFFF)},
        {"piece height negative", setPiece(1, 3, 0xFFFFFFFE)},
        {"piece width 0", setPiece(0, 2, 0)},
        {"piece height 0", setPiece(0, 3, 0)},
        {"piece taller than its rows (fits the picture)",
         [piece](Bytes& b, size_t table) {
             // The last piece, widened to the whole picture, would need more rows than the file holds.
             Put32(b, piece(b, table, 5), 0);
             // At x 0, a width of 5 still lies inside the 5-wide picture. Only the check of its
             // rows against the bytes left in the file can refuse it.
             Put32(b, piece(b, table, 5) + 8, 5);
         }},
        {"width 0", set(20, 0)},
        {"height 0", set(24, 0)},
        {"width negative", set(20, 0xFFFFFFFB)},
        {"width 16385", set(20, 16385)},
        {"height 0x40000000", set(24, 0x40000000)},
        {"x + width overflows", set(12, 0x7FFFFFFE)},
        {"y + height overflows", set(16, 0x7FFFFFFF)},
    };
    const datakit::Picture sample = Sample();
    for (const Form& form : Forms())
    {
        const Bytes good = form.write(sample);
        // The piece table follows the header directly, so its start is the header size.
        const size_t table = form.tbm ? 40 : 32;
        for (const Corruption& c : cases)
        {
            SCOPED_TRACE(std::string(form.name) + ": " + c.name);
            // Copying keeps each damage separate, so a refusal cannot come from an earlier case.
            Bytes b = good;
            c.mutate(b, table);
            gfile::Picture view;
            std::string why;
            EXPECT_FALSE(Parse(form, b, view, why));
            // Every refusal must also say why.
            EXPECT_FALSE(why.empty());
        }
    }
}

// Each parser rejects the other's magic, null input and input shorter than a magic. ReadMagic
// returns 0 for fewer than 4 bytes.
TEST(GFilePicture, EachParserTakesOnlyItsOwnMagic)
{
    const Bytes tbm = datakit::WriteTbm(24, Sample());
    const Bytes image = datakit::WriteImage(datakit::ImageKind::T32, Sample());
    gfile::Picture view;
    std::string why;
    EXPECT_FALSE(gfile::ParseImage(tbm.data(), tbm.size(), view, why));
    EXPECT_FALSE(gfile::ParseTbm(image.data(), image.size(), view, why));
    EXPECT_FALSE(gfile::ParseImage(nullptr, 0, view, why));
    EXPECT_FALSE(gfile::ParseTbm(image.data(), 3, view, why));

    EXPECT_EQ(gfile::ReadMagic(tbm.data(), tbm.size()), gfile::kMagicTbm);
    EXPECT_EQ(gfile::ReadMagic(image.data(), 4), gfile::kMagicT32);
    EXPECT_EQ(gfile::ReadMagic(image.data(), 3), 0u);
    EXPECT_EQ(gfile::ReadMagic(nullptr, 0), 0u);
    // ReadMagic recognises this magic although none of the parsers tested here reads the format.
    const Bytes rat = {'R', 'A', 'T', ' '};
    EXPECT_EQ(gfile::ReadMagic(rat.data(), rat.size()), gfile::kMagicRat);
}

// Two images and two sequences; the default is the second.
struct TanSample
{
    // Two embedded images of different kinds and sizes, so each image block can be told apart by
    // its bytes.
    Bytes image0 = datakit::WriteImage(datakit::ImageKind::T32, datakit::SolidPicture(2, 2, 0xFF102030));
    Bytes image1 = datakit::WriteImage(datakit::ImageKind::A4444, datakit::SolidPicture(3, 1, 0xF0C0B0A0));
    datakit::TanFile Spec() const
    {
        datakit::TanFile tan;
        tan.flags = datakit::kTanPlayOnce | datakit::kPicClickable;
        tan.defaultSequence = 1;
        tan.priority = 77;
        tan.x = 10;
        tan.y = -20;
        tan.width = 2;
        tan.height = 2;
        // Each sequence is a weight and a list of (image index, duration in ms) frames. The second
        // sequence's single frame lasts 0 ms.
        tan.sequences = {{5, {{0, 100}, {1, 50}}}, {255, {{1, 0}}}};
        tan.images = {image0, image1};
        return tan;
    }
};

// Where things lie in the sample file.
constexpr size_t kSequenceTable = 40;
// The sequence table at 40 holds two 4-byte offsets, so the image table starts at 48. Its two
// entries end at 56, where the first sequence begins.
constexpr size_t kImageTable = 48;
constexpr size_t kFirstSequence = 56;
// A sequence is 8 bytes of header, frame count first, then 8 bytes per frame with the image index
// before the duration. The first sequence's two frames take 24 bytes and the second's one frame
// 16, so the first image starts at 96.
constexpr size_t kSecondSequence = kFirstSequence + 8 + 16;
constexpr size_t kFirstImage = kSecondSequence + 8 + 8;

TEST(GFileTan, ReadsBackHeaderSequencesAndImageBlocks)
{
    const TanSample sample;
    const Bytes file = datakit::WriteTan(sample.Spec());
    // This guards the offsets above: if the writer's layout moves, the damage cases below would
    // hit other fields.
    ASSERT_EQ(Get32(file, kImageTable), kFirstImage);
    gfile::Tan tan;
    std::string why;
    ASSERT_TRUE(gfile::ParseTan(file.data(), file.size(), tan, why)) << why;
    EXPECT_EQ(tan.header, file.data());
    EXPECT_EQ(tan.flags, 0x80100u);
    EXPECT_EQ(tan.defaultSequence, 1u);
    EXPECT_EQ(tan.priority, 77u);
    EXPECT_EQ(tan.x, 10);
    EXPECT_EQ(tan.y, -20);
    EXPECT_EQ(tan.width, 2);
    EXPECT_EQ(tan.height, 2);
    // The sequence block runs from the file's start to the first image, so it includes the header
    // and both tables.
    EXPECT_EQ(tan.sequenceBlock.data, file.data());
    EXPECT_EQ(tan.sequenceBlock.size, kFirstImage);
    ASSERT_EQ(tan.sequences.size(), 2u);
    EXPECT_EQ(tan.sequences[0].weight, 5u);
    ASSERT_EQ(tan.sequences[0].frames.size(), 2u);
    EXPECT_EQ(tan.sequences[0].frames[0].image, 0u);
    EXPECT_EQ(tan.sequences[0].frames[0].durationMs, 100);
    EXPECT_EQ(tan.sequences[0].frames[1].image, 1u);
    EXPECT_EQ(tan.sequences[0].frames[1].durationMs, 50);
    ASSERT_EQ(tan.sequences[1].frames.size(), 1u);
    EXPECT_EQ(tan.sequences[1].weight, 255u);
    EXPECT_EQ(tan.sequences[1].frames[0].durationMs, 0);
    ASSERT_EQ(tan.images.size(), 2u);
    EXPECT_EQ(Bytes(tan.images[0].data, tan.images[0].data + tan.images[0].size), sample.image0);
    EXPECT_EQ(Bytes(tan.images[1].data, tan.images[1].data + tan.images[1].size), sample.image1);
    gfile::Picture picture;
    // An embedded image block is a whole image file that ParseImage reads on its own.
    EXPECT_TRUE(gfile::ParseImage(tan.images[1].data, tan.images[1].size, picture, why)) << why;
    EXPECT_EQ(picture.width, 3);

    // The embedded images are not checked here; a cut last image still gives its (shorter) block.
    Bytes cut = file;
    // The last image's block is bounded by the end of the file, so cutting 5 bytes shortens that
    // block rather than failing the TAN parse.
    cut.resize(file.size() - 5);
    ASSERT_TRUE(gfile::ParseTan(cut.data(), cut.size(), tan, why)) << why;
    EXPECT_EQ(tan.images[1].size, sample.image1.size() - 5);
}

TEST(GFileTan, DamagedFilesAreRefused)
{
    // The header holds the sequence count at 8, the image count at 12 and the default sequence at
    // 16.
    auto set = [](size_t at, uint32_t v) { return [=](Bytes& b) { Put32(b, at, v); }; };
    const std::vector<std::pair<const char*, std::function<void(Bytes&)>>> cases = {
        {"header cut", [](Bytes& b) { b.resize(39); }},
        {"tables cut", [](Bytes& b) { b.resize(kImageTable + 7); }},
        {"no sequences", set(8, 0)},
        {"negative sequence count", set(8, 0xFFFFFFFF)},
        {"no images", set(12, 0)},
        {"negative image count", set(12, 0x80000000)},
        {"sequence count 0x40000000", set(8, 0x40000000)},
        {"image count 0x40000000", set(12, 0x40000000)},
        {"both counts 0x7FFFFFFF",
         [](Bytes& b) {
             // With both counts at the signed maximum, the two tables' combined size overflows 32
             // bits, yet the parse must still fail.
             Put32(b, 8, 0x7FFFFFFF);
             Put32(b, 12, 0x7FFFFFFF);
         }},
        {"default sequence = count", set(16, 2)},
        {"default sequence negative", set(16, 0xFFFFFFFF)},
        {"x + width overflows", set(24, 0x7FFFFFFF)},
        {"sequence offset in the image block", set(kSequenceTable + 4, kFirstImage)},
        {"sequence header crosses into the images", set(kSequenceTable + 4, kFirstImage - 4)},
        {"sequence offset 0xFFFFFFFC", set(kSequenceTable, 0xFFFFFFFC)},
        {"no frames", set(kSecondSequence, 0)},
        {"negative frame count", set(kFirstSequence, 0xFFFFFFFF)},
        {"frames run into the images", set(kSecondSequence, 2)},
        {"frame count 0x20000000", set(kSecondSequence, 0x20000000)},
        {"image index = image count", set(kFirstSequence + 16, 2)},
        {"image index negative", set(kSecondSequence + 8, 0xFFFFFFFF)},
        {"negative duration", set(kFirstSequence + 12, 0xFFFFFFFF)},
        {"first image inside the tables", set(kImageTable, kImageTable)},
        {"first image before the tables' end", set(kImageTable, kFirstSequence - 1)},
        {"image offsets equal", [](Bytes& b) { Put32(b, kImageTable + 4, Get32(b, kImageTable)); }},
        {"image offsets descending", [](Bytes& b) { Put32(b, kImageTable + 4, Get32(b, kImageTable) - 4); }},
        {"last image at the end",
         [](Bytes& b) { Put32(b, kImageTable + 4, static_cast<uint32_t>(b.size())); }},
        {"last image offset 0xFFFFFFFF", set(kImageTable + 4, 0xFFFFFFFF)},
        {"file cut at the last image", [](Bytes& b) { b.resize(Get32(b, kImageTable + 4)); }},
        {"not a TAN file", set(0, gfile::kMagicT32)},
    };
    // Built once; each case mutates its own copy.
    const Bytes good = datakit::WriteTan(TanSample().Spec());
    for (const auto& [name, mutate] : cases)
    {
        SCOPED_TRACE(name);
        Bytes b = good;
        mutate(b);
        gfile::Tan tan;
        std::string why;
        EXPECT_FALSE(gfile::ParseTan(b.data(), b.size(), tan, why));
        EXPECT_FALSE(why.empty());
    }
}

TEST(GFilePrm, ReadsBackEveryField)
{
    // A rectangle drawn as four vertices of two 32-bit coordinates each after the 40-byte header.
    datakit::PrmFile spec = datakit::RectPrm(-5, 10, 300, 200, 0x80FF0000);
    spec.flags = 0x10;
    spec.priority = 0x20000;
    const Bytes file = datakit::WritePrm(spec);
    ASSERT_EQ(file.size(), 40u + 4 * 8);
    gfile::Prm prm;
    std::string why;
    ASSERT_TRUE(gfile::ParsePrm(file.data(), file.size(), prm, why)) << why;
    EXPECT_EQ(prm.flags, 0x10u);
    EXPECT_EQ(prm.priority, 0x20000u);
    EXPECT_EQ(prm.colour, 0x80FF0000u);
    EXPECT_EQ(prm.primitiveType, 5u);
    EXPECT_EQ(prm.vertexCount, 4u);
    EXPECT_EQ(prm.left, -5);
    EXPECT_EQ(prm.top, 10);
    EXPECT_EQ(prm.right, 300);
    EXPECT_EQ(prm.bottom, 200);
    ASSERT_EQ(prm.vertices, file.data() + 40);
    // The corners run top-left, top-right, bottom-left, bottom-right.
    const int32_t corners[] = {-5, 10, 300, 10, -5, 200, 300, 200};
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(static_cast<int32_t>(Get32(file, 40 + 4 * i)), corners[i]);

    // Bytes after the last vertex are ignored.
    Bytes longer = file;
    // The parser needs at least count × 8 bytes of vertices but accepts more.
    longer.push_back(0);
    EXPECT_TRUE(gfile::ParsePrm(longer.data(), longer.size(), prm, why)) << why;
}

TEST(GFilePrm, DamagedFilesAreRefused)
{
    const Bytes good = datakit::WritePrm(datakit::RectPrm(0, 0, 8, 8, 0xFFFFFFFF));
    // The vertex count is the header field at 20.
    auto count = [](uint32_t n) { return [n](Bytes& b) { Put32(b, 20, n); }; };
    const std::vector<std::pair<const char*, std::function<void(Bytes&)>>> cases = {
        {"header cut", [](Bytes& b) { b.resize(39); }},
        {"last vertex cut", [](Bytes& b) { b.pop_back(); }},
        {"no vertices", count(0)},
        {"one vertex too many", count(5)},
        // 8 x n wraps to 0 in 32 bits.
        {"count 0x20000000", count(0x20000000)},
        {"count 0xFFFFFFFF", count(0xFFFFFFFF)},
        {"not a PRM file", [](Bytes& b) { Put32(b, 0, gfile::kMagicTan); }},
    };
    for (const auto& [name, mutate] : cases)
    {
        SCOPED_TRACE(name);
        Bytes b = good;
        mutate(b);
        gfile::Prm prm;
        std::string why;
        EXPECT_FALSE(gfile::ParsePrm(b.data(), b.size(), prm, why));
        EXPECT_FALSE(why.empty());
    }
}

// Every reader of the library takes its fields from here: byte order and sign are the file's, at any offset.
TEST(GLittleEndian, FieldsReadLittleEndianAtAnyOffset)
{
    // The bytes have the high bit set at both ends of several fields, and the reads start at odd
    // offsets, so both sign handling and unaligned access are exercised.
    const uint8_t bytes[] = {0x00, 0x01, 0x80, 0xFF, 0xFE, 0x7F, 0x81};
    // Reading from bytes + 1 gives 0x01 | 0x80 << 8 = 0x8001.
    EXPECT_EQ(gfile::ReadU16(bytes + 1), 0x8001u);
    EXPECT_EQ(gfile::ReadU24(bytes + 1), 0xFF8001u);
    EXPECT_EQ(gfile::ReadU32(bytes + 1), 0xFEFF8001u);
    EXPECT_EQ(gfile::ReadU32(bytes + 3), 0x817FFEFFu);
    // The bytes FF FE 7F 81 read as 0x817FFEFF. With the top bit set, that is −2122318081 as
    // signed.
    EXPECT_EQ(gfile::ReadI32(bytes + 3), -2122318081);
    // The bytes 80 FF FE 7F give 0x7FFEFF80, which has its top bit clear and so stays positive.
    EXPECT_EQ(gfile::ReadI32(bytes + 2), 0x7FFEFF80);
}

} // namespace
