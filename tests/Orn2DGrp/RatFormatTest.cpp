// The "RAT " reader over files from the datakit writer: what it keeps, what it refuses, and the paths of a
// layout's pictures.
#include "GRatFormat.h"

#include "datakit/RatWriter.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using gfile::ParseRat;
using gfile::Rat;

// The base layout has every header field set away from zero. Each key lists frame, colour, yaw,
// pitch, roll, scaleX, scaleY, sound, x and y in that order, as the first test reads them back.
// The back picture has two keys, is cyclic and has a pivot. The button has group 0, id 4 and both
// sound flags.
datakit::RatLayout TwoPictures()
{
    datakit::RatLayout l;
    l.fps = 60;
    l.flags = datakit::kRatExclusive;
    l.frameCount = 40;
    l.idleFrame = 10;
    l.endFrame = 30;
    l.priority = -7;
    datakit::RatPicture back;
    back.file = "parts\\back.t32";
    back.flags = datakit::kRatCyclic;
    back.pivotX = 5;
    back.pivotY = -6;
    back.keys = {datakit::RatKey{0, 0x00FFFFFF, 1, 2, 3, 50, 60, -1, 10, 20},
                 datakit::RatKey{8, 0xFF000000, 4, 5, -6, 70, 80, 9, -30, 40}};
    datakit::RatPicture button;
    button.file = "button.t32";
    button.group = 0;
    button.flags = datakit::kRatFocusSound | datakit::kRatDecideSound;
    button.buttonId = 4;
    button.keys = {datakit::RatKey{3, 0xFFFFFFFF, 0, 0, 0, 100, 100, 2, 7, 8}};
    l.pictures = {back, button};
    return l;
}

// Passes the whole byte vector, so a length cut by a test reaches the parser as it is.
bool Parse(const std::vector<uint8_t>& bytes, Rat& rat, std::string& why)
{
    return ParseRat(bytes.data(), bytes.size(), rat, why);
}

// Writes v little-endian: byte at+i gets bits 8i to 8i+7, so 0x04000000 becomes 00 00 00 04. The
// bytes at to at+3 must lie inside b.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Every field written by datakit comes back at the same value, including signed ones such as
// priority -7, pivotY -6 and x -30.
TEST(RatFormat, KeepsEveryFieldWhereTheWriterPutsIt)
{
    const std::vector<uint8_t> bytes = datakit::WriteRat(TwoPictures());
    Rat rat;
    std::string why;
    ASSERT_TRUE(Parse(bytes, rat, why)) << why;
    EXPECT_EQ(rat.fps, 60);
    // 1000 / 60 is 16.67, and the frame time is truncated to 16 ms.
    EXPECT_EQ(rat.FrameTimeMs(), 16u);
    EXPECT_TRUE(rat.Exclusive());
    EXPECT_EQ(rat.frameCount, 40u);
    EXPECT_EQ(rat.idleFrame, 10u);
    EXPECT_EQ(rat.endFrame, 30u);
    EXPECT_EQ(rat.priority, -7);
    ASSERT_EQ(rat.pictures.size(), 2u);
    const gfile::RatPicture& back = rat.pictures[0];
    EXPECT_EQ(back.name, "parts\\back.t32");
    // Group, copyOf and buttonId are never set for this picture, and each reads back as -1.
    EXPECT_EQ(back.group, -1);
    EXPECT_EQ(back.copyOf, -1);
    EXPECT_EQ(back.flags, gfile::kRatCyclic);
    EXPECT_EQ(back.buttonId, -1);
    EXPECT_EQ(back.pivotX, 5);
    EXPECT_EQ(back.pivotY, -6);
    ASSERT_EQ(back.keys.size(), 2u);
    const gfile::RatKey& k = back.keys[1];
    EXPECT_EQ(k.frame, 8);
    EXPECT_EQ(k.colour, 0xFF000000u);
    EXPECT_EQ(k.yaw, 4);
    EXPECT_EQ(k.pitch, 5);
    EXPECT_EQ(k.roll, -6);
    EXPECT_EQ(k.scaleX, 70);
    EXPECT_EQ(k.scaleY, 80);
    EXPECT_EQ(k.sound, 9);
    EXPECT_EQ(k.x, -30);
    EXPECT_EQ(k.y, 40);
    const gfile::RatPicture& button = rat.pictures[1];
    EXPECT_EQ(button.group, 0);
    EXPECT_EQ(button.flags, gfile::kRatFocusSound | gfile::kRatDecideSound);
    EXPECT_EQ(button.buttonId, 4);
    ASSERT_EQ(button.keys.size(), 1u);
    EXPECT_EQ(button.keys[0].sound, 2);
}

// An end frame of 0 becomes the last frame. An idle frame equal to the frame count is accepted. At
// 1000 frames a second a frame lasts 1 ms.
TEST(RatFormat, ResolvesTheEndFrameCopiesAndRepeatedTracks)
{
    datakit::RatLayout l = TwoPictures();
    l.endFrame = 0;
    l.idleFrame = 40; // the frame count itself is still a frame a layout may stop at
    l.fps = 1000;
    // A copy's name is never opened, so whatever the field holds is no reason to refuse the file.
    l.pictures[1].copyOf = 0;
    l.pictures[1].file = "..\\+:unterminated_name_of_32_chars";
    // Two tracks for the first picture, none for the second: the later one wins.
    l.tracks = std::vector<datakit::RatTrack>{{0, {datakit::RatKey{1}}},
                                              {0, {datakit::RatKey{5}, datakit::RatKey{5}}}};
    std::vector<uint8_t> bytes = datakit::WriteRat(l);
    bytes.push_back(0xAA); // bytes after the last track are not read
    Rat rat;
    std::string why;
    ASSERT_TRUE(Parse(bytes, rat, why)) << why;
    // With endFrame 0 and 40 frames, the end becomes 40 - 1 = 39.
    EXPECT_EQ(rat.endFrame, 39u);
    EXPECT_EQ(rat.FrameTimeMs(), 1u);
    EXPECT_EQ(rat.pictures[1].copyOf, 0);
    // Even though the name field holds a name that would otherwise be refused, the copy reads with
    // an empty name.
    EXPECT_EQ(rat.pictures[1].name, "");
    ASSERT_EQ(rat.pictures[0].keys.size(), 2u); // keys on one frame are in order
    EXPECT_EQ(rat.pictures[0].keys[0].frame, 5);
    EXPECT_TRUE(rat.pictures[1].keys.empty());
}

// Either edit may be null. The layout edit runs before writing and the byte edit runs on the
// written file.
struct Refusal
{
    const char* name;
    std::function<void(datakit::RatLayout&)> layout;
    std::function<void(std::vector<uint8_t>&)> bytes;
};

// Every case must fail with a reason. The fps sentinel of 77 in the output shows that a refused
// parse writes nothing into it.
TEST(RatFormat, RefusesWhatWouldReachOutsideTheDataOrTheFolder)
{
    auto name = [](const char* file) { return [file](datakit::RatLayout& l) { l.pictures[1].file = file; }; };
    // The 24-byte header ends with the picture count at offset 20. Each picture record takes 56
    // bytes, so with two pictures the first track starts at byte 136: its picture index at +0 and
    // its key count at +4.
    const size_t track0 = 24 + 2 * 56;
    const Refusal cases[] = {
        {"empty", nullptr, [](std::vector<uint8_t>& b) { b.clear(); }},
        {"cut header", nullptr, [](std::vector<uint8_t>& b) { b.resize(23); }},
        {"magic", nullptr, [](std::vector<uint8_t>& b) { b[3] = 'X'; }},
        {"rate 0", [](datakit::RatLayout& l) { l.fps = 0; }, nullptr},
        {"rate without a whole ms frame", [](datakit::RatLayout& l) { l.fps = 1001; }, nullptr},
        {"no frames", [](datakit::RatLayout& l) { l.frameCount = 0; }, nullptr},
        {"idle frame beyond", [](datakit::RatLayout& l) { l.idleFrame = 41; }, nullptr},
        {"end frame beyond", [](datakit::RatLayout& l) { l.endFrame = 41; }, nullptr},
        {"picture count beyond the data", nullptr, [](std::vector<uint8_t>& b) { Put32(b, 20, 0x04000000); }},
        {"group below -1", [](datakit::RatLayout& l) { l.pictures[1].group = -2; }, nullptr},
        {"group past the pictures", [](datakit::RatLayout& l) { l.pictures[0].group = 2; }, nullptr},
        {"copy of itself", [](datakit::RatLayout& l) { l.pictures[1].copyOf = 1; }, nullptr},
        {"copy of a later picture", [](datakit::RatLayout& l) { l.pictures[0].copyOf = 1; }, nullptr},
        {"copy of below -1", [](datakit::RatLayout& l) { l.pictures[1].copyOf = -2; }, nullptr},
        {"track names no picture", nullptr, [&](std::vector<uint8_t>& b) { Put32(b, track0, 2); }},
        {"track names picture -1", nullptr, [&](std::vector<uint8_t>& b) { Put32(b, track0, 0xFFFFFFFF); }},
        {"key count beyond the data", nullptr, [&](std::vector<uint8_t>& b) { Put32(b, track0 + 4, 4); }},
        {"huge key count", nullptr, [&](std::vector<uint8_t>& b) { Put32(b, track0 + 4, 0x80000000); }},
        {"last key cut", nullptr, [](std::vector<uint8_t>& b) { b.pop_back(); }},
        {"a track missing",
         [](datakit::RatLayout& l) {
             // Only the number of tracks is at fault here: the end-frame test passes with two
             // tracks that both name picture 0. One track against two pictures is refused.
             l.tracks = std::vector<datakit::RatTrack>{{0, {}}};
         },
         nullptr},
        {"keys out of order",
         [](datakit::RatLayout& l) {
             // Frames 4 then 3 go backwards. Equal frames, as in the end-frame test, are accepted.
             l.pictures[0].keys = {datakit::RatKey{4}, datakit::RatKey{3}};
         },
         nullptr},
        {"unterminated name", name("abcdefghijklmnopqrstuvwxyz012345"), nullptr},
        {"absolute name", name("\\windows\\x.t32"), nullptr},
        {"absolute name, slash", name("/etc/passwd"), nullptr},
        {"drive letter", name("C:x.t32"), nullptr},
        {"colon", name("x.t32:stream"), nullptr},
        {"parent folder", name("..\\save\\x.t32"), nullptr},
        {"parent folder inside", name("a\\..\\..\\x.t32"), nullptr},
        {"parent folder, slash", name("a/../x.t32"), nullptr},
        {"parent folder with trailing dots and spaces", name("... \\x.t32"), nullptr},
        {"parent folder at the end", name("a\\.."), nullptr},
        {"archive member", name("other.pak+x.t32"), nullptr},
    };
    // Each case starts from a fresh copy of the base layout, so edits never add up across cases.
    for (const Refusal& c : cases)
    {
        SCOPED_TRACE(c.name);
        datakit::RatLayout l = TwoPictures();
        if (c.layout)
            c.layout(l);
        std::vector<uint8_t> bytes = datakit::WriteRat(l);
        if (c.bytes)
            c.bytes(bytes);
        Rat rat;
        rat.fps = 77;
        std::string why;
        EXPECT_FALSE(Parse(bytes, rat, why));
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(rat.fps, 77); // nothing is handed out
    }
}

// Two dots are refused only as a whole component, so "x..y" and "..x" pass, and so do ".", an
// empty name and 31 characters. The refusal cases show that 32 characters, with no room for a
// terminator, fail.
TEST(RatFormat, AcceptsPlainRelativeNames)
{
    const char* const names[] = {
        "x.t32", "dir\\sub\\x.t32", "dir/x.t32", "x..y.t32", "..x.t32", ".\\x.t32", "",
        // Shift-JIS: the second byte of "\x83\x5C" is no separator, so "..\x83\x5C" is one component.
        "\x83\x5C..\x83\x5C.t32", "abcdefghijklmnopqrstuvwxyz01234"};
    for (const char* n : names)
    {
        SCOPED_TRACE(n);
        datakit::RatLayout l = TwoPictures();
        l.pictures[1].file = n;
        Rat rat;
        std::string why;
        EXPECT_TRUE(Parse(datakit::WriteRat(l), rat, why)) << why;
        EXPECT_EQ(rat.pictures[1].name, n);
    }
}

// The picture name is joined to everything in the ".rat" path up to and including its last '\\',
// '/' or '+'. A picture name that parsing would refuse gives an empty path instead.
TEST(RatFormat, PicturePathsStayBesideTheRatFile)
{
    struct Case
    {
        const char* rat;
        const char* picture;
        const char* path;
    };
    const Case cases[] = {
        {"menu\\title.rat", "back.t32", "menu\\back.t32"},
        {"dat\\ui.pak+title.rat", "back.t32", "dat\\ui.pak+back.t32"},
        {"dat\\ui.pak+menu\\title.rat", "sub\\back.t32", "dat\\ui.pak+menu\\sub\\back.t32"},
        {"title.rat", "back.t32", "back.t32"},
        {"a/b/title.rat", "back.t32", "a/b/back.t32"},
        // The second byte of a Shift-JIS character is not a folder separator.
        {"\x83\x5C.rat", "back.t32", "back.t32"},
        {"\x83\x5C\\t.rat", "back.t32", "\x83\x5C\\back.t32"},
        {"menu\\title.rat", "..\\back.t32", ""},
        {"menu\\title.rat", "x.pak+back.t32", ""},
        // A lead byte before "/" or "+" hides neither: the file system splits the name there too.
        {"menu\\title.rat", "\x82/../back.t32", ""},
        {"menu\\title.rat", "\x82+back.t32", ""},
        {"\x82/t.rat", "back.t32", "\x82/back.t32"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rat + std::string(" ") + c.picture);
        EXPECT_EQ(gfile::RatPicturePath(c.rat, c.picture), c.path);
    }
    // The folder of an archive member keeps the '+', so joining a name to it stays inside the same
    // archive.
    EXPECT_EQ(gfile::RatFolder("dat\\ui.pak+title.rat"), "dat\\ui.pak+");
}

// The state letter goes before the last dot of the final component. A final component with no dot
// gets the letter at its end, even when an earlier folder or archive name has a dot.
TEST(RatFormat, StatePicturesTakeTheLetterBeforeTheFileExtension)
{
    struct Case
    {
        const char* path;
        char letter;
        const char* state;
    };
    const Case cases[] = {
        {"menu\\ok.t32", 'f', "menu\\okf.t32"},
        {"menu\\ok.t32", 'l', "menu\\okl.t32"},
        {"menu\\ok.t32", 'b', "menu\\okb.t32"},
        {"ok.v2.t32", 'f', "ok.v2f.t32"},
        // A dot in a folder or archive name is not the picture's extension.
        {"menu.v2\\ok", 'f', "menu.v2\\okf"},
        {"menu.v2/ok", 'f', "menu.v2/okf"},
        {"dat\\ui.pak+ok", 'l', "dat\\ui.pak+okl"},
        {"dat\\ui.pak+ok.t32", 'l', "dat\\ui.pak+okl.t32"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gfile::RatStatePicturePath(c.path, c.letter), c.state) << c.path;
}

} // namespace
