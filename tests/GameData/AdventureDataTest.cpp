// The adventure screen's data in the sample game folder, read the way the screen reads it: the four tables
// the base table's TEX32 / TEX16 section names (ADV, FACE, BG, RAT), the pictures and window buttons of
// section ADV, and every background, face, item, animation and voice the story's scripts ask for.
#include "GFileFormat.h"
#include "GRatFormat.h"
#include "GameFolderFiles.h"
#include "OrnBase/ArxIOProc.h"
#include "OrnBase/CIdxRead.h"
#include "OrnBase/CMem.h"
#include "OrnSnd/CWaveFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The screen size every window, button and background is checked against: pictures must fit inside
// 640 by 480, and backgrounds must cover it.
constexpr int kScreenW = 640;
constexpr int kScreenH = 480;

using gamedata::ArchiveProc;
using gamedata::InGame;
using gamedata::LoadBytes;

// Reads from whichever section the table has open at the moment, so callers must open the right
// section first; an absent key comes back as an empty string, so callers test with empty() rather
// than for null.
std::string Value(const CIdxRead& table, const char* key)
{
    const char* value = table.GetStrFromKey(key);
    return value ? value : "";
}

// Zero-pads to three digits, the form of the numbered keys in BG, FACE, ADV and ADV_RAT: 5 gives
// "005" and 42 gives "042"; 1000 prints in full as "1000".
std::string Key3(int n)
{
    char key[16];
    std::snprintf(key, sizeof key, "%03d", n);
    return key;
}

// A picture file of the depth's image kind (or an opaque TBM), with its bytes.
struct Picture
{
    // The file's bytes are kept in the same object as the parsed picture, so both last exactly as
    // long as the Picture.
    std::vector<uint8_t> data;
    gfile::Picture picture{};
};

// Each case pairs the base table's section with the image magic its pictures must carry; kDepths
// makes every TEST_P run once for TEX32 and once for TEX16.
struct DepthCase
{
    const char* section;
    uint32_t imageMagic;
};
const DepthCase kDepths[] = {{"TEX32", gfile::kMagicT32}, {"TEX16", gfile::kMagic4444}};

// gtest calls this to name the parameter in failure messages; only the section is printed.
void PrintTo(const DepthCase& depth, std::ostream* os)
{
    *os << depth.section;
}

// The magic read from the bytes picks the parser: a TBM goes through ParseTbm and is accepted at
// either depth, and anything else goes through ParseImage and must carry the depth's magic. A file
// that will not load or parse is reported and returns false, so callers can ASSERT on the result;
// a wrong kind or an oversized piece only fails an expectation and still returns true.
bool LoadPicture(const std::string& path, const DepthCase& depth, Picture& out)
{
    if (!LoadBytes(path, out.data))
    {
        ADD_FAILURE() << path << " does not load";
        return false;
    }
    std::string why;
    const uint32_t magic = gfile::ReadMagic(out.data.data(), out.data.size());
    const bool parsed = magic == gfile::kMagicTbm
                            ? gfile::ParseTbm(out.data.data(), out.data.size(), out.picture, why)
                            : gfile::ParseImage(out.data.data(), out.data.size(), out.picture, why);
    if (!parsed)
    {
        ADD_FAILURE() << path << ": " << why;
        return false;
    }
    EXPECT_TRUE(magic == gfile::kMagicTbm || out.picture.magic == depth.imageMagic)
        << path << " is not of this depth's image kind";
    for (const gfile::Piece& piece : out.picture.pieces)
        EXPECT_TRUE(piece.w <= 256 && piece.h <= 256) << path << ": a piece larger than a 256 x 256 page";
    return true;
}

// The rectangle is half-open: a picture at x 100 with width 40 covers x 100 to 139, but not 140.
bool Covers(const gfile::Picture& p, int x, int y)
{
    return x >= p.x && y >= p.y && x < p.x + p.width && y < p.y + p.height;
}

// ---- The story's scripts, as the interpreter reads them
// ----------------------------------------------------

bool IsLead(uint8_t c)
{
    // These are the code-page-932 lead byte ranges; Lines keeps the byte after a lead byte with
    // it, so the two-byte character stays whole.
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Lines of a code-page-932 script (a lead byte takes its trail byte with it).
std::vector<std::string> Lines(const std::vector<uint8_t>& bytes)
{
    std::vector<std::string> lines;
    std::string line;
    for (size_t at = 0; at < bytes.size(); ++at)
    {
        const uint8_t c = bytes[at];
        // Both CR and LF end a line, and empty lines are dropped, so a CRLF pair yields one line,
        // not two.
        if (c == '\r' || c == '\n')
        {
            if (!line.empty())
                lines.push_back(line);
            line.clear();
            continue;
        }
        line += static_cast<char>(c);
        // A lead byte that is the last byte of the file is kept on its own.
        if (IsLead(c) && at + 1 < bytes.size())
            line += static_cast<char>(bytes[++at]);
    }
    // A last line with no newline after it is still kept.
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// The comma-separated arguments of "\Name(a,b,...)" anywhere in the line, as text.
std::vector<std::string> Arguments(const std::string& line, const char* name)
{
    // Only the first occurrence of name in the line is read, up to the first ')' after it. The
    // name includes the '(' so the text starts at the first argument: "\Face(3,10,0,12)" gives
    // "3", "10", "0", "12". Spaces are kept, and an empty call "\Face()" gives one empty string.
    std::vector<std::string> values;
    const size_t at = line.find(name);
    if (at == std::string::npos)
        return values;
    const size_t end = line.find(')', at);
    if (end == std::string::npos)
        return values;
    std::string current;
    for (size_t i = at + std::strlen(name); i < end; ++i)
    {
        if (line[i] == ',')
        {
            values.push_back(current);
            current.clear();
        }
        else
            current += line[i];
    }
    values.push_back(current);
    return values;
}

// What the scripts ask the adventure screen for.
struct StoryNeeds
{
    // Sets, so each number or name is checked once however many scripts use it.
    std::set<int> backgrounds, faces, miniFaces, items, animations;
    std::set<std::string> voices;
};

// The base table must already have section BASE open, since SCENARIO and SCE_ID are read from it.
// Script names come from FILENAME in sections ID_0000 to ID_0999 of the scenario table, with
// duplicates merged; each file is then scanned line by line.
StoryNeeds ReadStoryNeeds(const CIdxRead& base)
{
    StoryNeeds needs;
    const std::string folder = Value(base, "SCENARIO");
    CIdxRead ids;
    // A failure here only records the error; the loop below then finds no sections and the check
    // on files reports that as well.
    EXPECT_GT(ids.Open(InGame(Value(base, "SCE_ID")).c_str()), 0) << "the scenario table does not open";
    std::set<std::string> files;
    for (int id = 0; id < 1000; ++id)
    {
        char section[16];
        std::snprintf(section, sizeof section, "ID_%04d", id);
        if (ids.OpenSection(section))
            files.insert(Value(ids, "FILENAME"));
    }
    EXPECT_FALSE(files.empty());
    for (const std::string& file : files)
    {
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(LoadBytes(InGame(folder + file), bytes)) << file;
        // atoi turns any text that is not a number into 0, which the checks below treat as "none".
        const auto ints = [](const std::vector<std::string>& a) {
            std::vector<int> v;
            for (const std::string& s : a)
                v.push_back(std::atoi(s.c_str()));
            return v;
        };
        for (const std::string& line : Lines(bytes))
        {
            // Only calls with exactly seven arguments count: the second is a background, and the
            // fifth to seventh are faces; a zero there means none.
            if (const auto a = ints(Arguments(line, "\\SceneChg(")); a.size() == 7)
            {
                if (a[1] != 0)
                    needs.backgrounds.insert(a[1]);
                for (int i = 4; i < 7; ++i)
                    if (a[i] != 0)
                        needs.faces.insert(a[i]);
            }
            // The first argument is a mini face and the other three are faces; zeros are skipped.
            if (const auto a = ints(Arguments(line, "\\Face(")); a.size() == 4)
            {
                if (a[0] != 0)
                    needs.miniFaces.insert(a[0]);
                for (int i = 1; i < 4; ++i)
                    if (a[i] != 0)
                        needs.faces.insert(a[i]);
            }
            // Only the first argument is used, whatever the count, and zero is not skipped.
            if (const auto a = ints(Arguments(line, "\\ItemWin(")); !a.empty())
                needs.items.insert(a[0]);
            // The third of exactly three arguments is the animation number.
            if (const auto a = ints(Arguments(line, "\\RatShow(")); a.size() == 3)
                needs.animations.insert(a[2]);
            // Kept as text, because the name is joined into a file path.
            if (const auto a = Arguments(line, "\\Voice("); !a.empty())
                needs.voices.insert(a[0]);
        }
    }
    return needs;
}

// ---- The screen's tables ------------------------------------------------------------------------------

class AdventureDataDepth : public ::testing::TestWithParam<DepthCase>
{
protected:
    // The base table is opened on the depth's section, and the four table names are read from it.
    // SetUp leaves m_adv on section ADV and m_base on the depth's section; tests that need other
    // sections reopen them.
    void SetUp() override
    {
        ASSERT_GT(m_base.Open(InGame("dat\\vq_base.tbl").c_str()), 0);
        ASSERT_TRUE(m_base.OpenSection(GetParam().section));
        // The screen opens these four, in this order, and gives up without any of them.
        for (const auto& [key, table] :
             {std::pair{"ADV", &m_adv}, {"FACE", &m_face}, {"BG", &m_bg}, {"RAT", &m_rat}})
        {
            const std::string name = Value(m_base, key);
            ASSERT_FALSE(name.empty()) << GetParam().section << " has no " << key;
            ASSERT_GT(table->Open(InGame(name).c_str()), 0) << name;
        }
        // AdvPicture and the item check below rely on m_adv staying in section ADV.
        ASSERT_TRUE(m_adv.OpenSection("ADV"));
        m_advFolder = Value(m_adv, "PATH");
        ASSERT_FALSE(m_advFolder.empty());
    }

    // A picture of section ADV by key.
    bool AdvPicture(const char* key, Picture& out)
    {
        const std::string file = Value(m_adv, key);
        if (file.empty())
        {
            ADD_FAILURE() << "ADV has no " << key;
            return false;
        }
        return LoadPicture(InGame(m_advFolder + file), GetParam(), out);
    }

    // Declared first, so it is constructed before the tables and destroyed after them.
    ArchiveProc m_proc;
    CIdxRead m_base, m_adv, m_face, m_bg, m_rat;
    std::string m_advFolder;
};

TEST_P(AdventureDataDepth, WindowsSitWhereTheScreenWritesTheirTexts)
{
    Picture talk, face, telop, backlog, place, item, win1, win2, bar1, bar2;
    ASSERT_TRUE(AdvPicture("TALK_WIN", talk));
    ASSERT_TRUE(AdvPicture("FACE_WIN", face));
    ASSERT_TRUE(AdvPicture("TELOP_WIN", telop));
    ASSERT_TRUE(AdvPicture("BS_WIN", backlog));
    ASSERT_TRUE(AdvPicture("PLACE_WIN", place));
    ASSERT_TRUE(AdvPicture("ITEM_WIN", item));
    ASSERT_TRUE(AdvPicture("SEL_WIN1", win1));
    ASSERT_TRUE(AdvPicture("SEL_WIN2", win2));
    ASSERT_TRUE(AdvPicture("SEL_BAR1", bar1));
    ASSERT_TRUE(AdvPicture("SEL_BAR2", bar2));

    // The speaker at (172, 349) and three 20-pixel lines at x 144, y 384, 408 and 432.
    EXPECT_TRUE(Covers(talk.picture, 172, 349));
    // The first point is the top-left of the first page line; the second, x 584 and y 451, is the
    // far end of the bottom row of the third line (432 + 19).
    EXPECT_TRUE(Covers(talk.picture, 144, 384) && Covers(talk.picture, 144 + 20 * 22, 432 + 19));
    EXPECT_FALSE(Covers(face.picture, 144, 384)) << "the face window runs under the page lines";
    // Telop lines at x 96, y 100 + 24 i; backlog lines at x 92, y 36 + 24 i (17 each).
    EXPECT_TRUE(Covers(telop.picture, 96, 100) && Covers(telop.picture, 96, 100 + 24 * 15));
    // Seventeen backlog lines at a 24-pixel step: the last starts at y 36 + 24 * 16 = 420, and its
    // bottom row is 439.
    EXPECT_TRUE(Covers(backlog.picture, 92, 36) && Covers(backlog.picture, 92, 36 + 24 * 16 + 19));

    // The focused bar is drawn at x 136, three pixels left of and above the normal bar, and as much larger
    // on the other sides; the windows hold every bar of their choice counts.
    EXPECT_EQ(bar2.picture.width, bar1.picture.width + 6);
    EXPECT_EQ(bar2.picture.height, bar1.picture.height + 6);
    EXPECT_TRUE(bar1.picture.flags & 0x100) << "the choice bars take no clicks";
    struct Rows
    {
        const Picture* window;
        std::vector<int> tops;
    };
    // For each bar top the window must hold both the focused bar's top-left, at (136, top - 3),
    // and the normal bar's bottom-right, at (139 + width - 1, top + height - 1).
    for (const Rows& rows : {Rows{&win1, {192, 175, 210, 164, 220}}, Rows{&win2, {147, 237, 143, 243}}})
        for (int top : rows.tops)
        {
            EXPECT_TRUE(Covers(rows.window->picture, 136, top - 3)) << "bar at " << top;
            EXPECT_TRUE(
                Covers(rows.window->picture, 139 + bar1.picture.width - 1, top + bar1.picture.height - 1))
                << "bar at " << top;
        }
    // Every window fits the screen.
    for (const Picture* p : {&talk, &face, &telop, &backlog, &place, &item, &win1, &win2})
        EXPECT_TRUE(p->picture.x >= 0 && p->picture.y >= 0 && p->picture.x + p->picture.width <= kScreenW &&
                    p->picture.y + p->picture.height <= kScreenH);
}

// Entries are read by position, 0 to 27. Each must have no three-digit key of its own number
// ("000" to "027"), must load, and must lie on the screen.
TEST_P(AdventureDataDepth, WindowButtonSetsHaveEveryEntry)
{
    // Talk 0-9, telop 10-19, backlog 20-27: the normal, focused, on and disabled pictures by entry number.
    // The three-digit keys are the items' pictures: a button under one would show as an item.
    for (int entry = 0; entry < 28; ++entry)
    {
        const char* numbered = m_adv.GetStrFromIdx(entry);
        ASSERT_NE(numbered, nullptr) << "ADV #" << entry;
        EXPECT_EQ(Value(m_adv, Key3(entry).c_str()), "") << "ADV " << Key3(entry);
        Picture p;
        ASSERT_TRUE(LoadPicture(InGame(m_advFolder + numbered), GetParam(), p)) << "entry " << entry;
        EXPECT_TRUE(p.picture.x >= 0 && p.picture.y >= 0 && p.picture.x + p.picture.width <= kScreenW &&
                    p.picture.y + p.picture.height <= kScreenH)
            << "entry " << entry << " is off the screen";
        // Disabled pictures (9, 19, 26, 27) take no clicks; the others do.
        const bool disabled = entry == 9 || entry == 19 || entry == 26 || entry == 27;
        // The 0x100 flag must be set exactly when the entry is not one of the four disabled
        // pictures.
        EXPECT_EQ((p.picture.flags & 0x100) != 0, !disabled) << "entry " << entry;
    }
}

// Entries are looked up by index from 1 to 99, and index 0 is not checked. Each entry must also be
// reachable under its three-digit key with the same file name.
TEST_P(AdventureDataDepth, AnimationEntriesParseWithTheirPictures)
{
    ASSERT_TRUE(m_rat.OpenSection("ADV_RAT"));
    const std::string folder = Value(m_rat, "PATH");
    ASSERT_FALSE(folder.empty());
    int entries = 0;
    for (int n = 1; n < 100; ++n)
    {
        const char* file = m_rat.GetStrFromIdx(n);
        if (!file)
            continue;
        ++entries;
        EXPECT_EQ(Value(m_rat, Key3(n).c_str()), file);
        const std::string path = InGame(folder + file);
        std::vector<uint8_t> data;
        ASSERT_TRUE(LoadBytes(path, data)) << path;
        gfile::Rat rat;
        std::string why;
        ASSERT_TRUE(gfile::ParseRat(data.data(), data.size(), rat, why)) << path << ": " << why;
        EXPECT_LE(rat.idleFrame, rat.endFrame) << path;
        for (const gfile::RatPicture& p : rat.pictures)
        {
            // A picture with a copyOf other than -1 reuses another picture and has no file of its
            // own, so only the others are loaded.
            if (p.copyOf != -1)
                continue;
            Picture picture;
            EXPECT_TRUE(LoadPicture(gfile::RatPicturePath(path, p.name), GetParam(), picture)) << path;
        }
    }
    // An empty ADV_RAT would pass every check above, so at least one entry is required.
    EXPECT_GT(entries, 0);
}

TEST_P(AdventureDataDepth, EveryPictureTheScriptsNameOpens)
{
    // BASE is reopened because SetUp left the depth's section open, and ReadStoryNeeds reads
    // SCENARIO and SCE_ID from BASE.
    ASSERT_TRUE(m_base.OpenSection("BASE"));
    const StoryNeeds needs = ReadStoryNeeds(m_base);
    EXPECT_GE(needs.backgrounds.size(), 5u);
    EXPECT_GE(needs.faces.size(), 10u);

    ASSERT_TRUE(m_bg.OpenSection("BG"));
    const std::string bgFolder = Value(m_bg, "PATH");
    for (int n : needs.backgrounds)
    {
        Picture p;
        const std::string file = Value(m_bg, Key3(n).c_str());
        ASSERT_FALSE(file.empty()) << "BG has no " << Key3(n);
        ASSERT_TRUE(LoadPicture(InGame(bgFolder + file), GetParam(), p));
        // A background smaller than 640 by 480 in either direction fails.
        EXPECT_TRUE(p.picture.width >= kScreenW && p.picture.height >= kScreenH)
            << file << " leaves the screen bare";
    }
    // Each background brings its place picture, or keeps the one shown.
    for (int n : needs.backgrounds)
    {
        // PLACE_NO_CHANGE is reopened on each pass because PLACE is opened further down; a key
        // here means the background keeps the place picture already shown.
        ASSERT_TRUE(m_bg.OpenSection("PLACE_NO_CHANGE"));
        if (m_bg.GetStrFromKey(Key3(n).c_str()))
            continue;
        ASSERT_TRUE(m_bg.OpenSection("PLACE"));
        const std::string file = Value(m_bg, Key3(n).c_str());
        ASSERT_FALSE(file.empty()) << "no place picture for background " << n;
        Picture p;
        // This PATH is read while PLACE is open, so it is that section's folder and not BG's.
        EXPECT_TRUE(LoadPicture(InGame(Value(m_bg, "PATH") + file), GetParam(), p));
    }

    // Faces: placed at the slot offset (-160, 0, +160) plus their own position, they stay on the screen and
    // stand on its bottom edge.
    ASSERT_TRUE(m_face.OpenSection("FACE"));
    const std::string faceFolder = Value(m_face, "PATH");
    for (int n : needs.faces)
    {
        const std::string file = Value(m_face, Key3(n).c_str());
        ASSERT_FALSE(file.empty()) << "FACE has no " << Key3(n);
        Picture p;
        ASSERT_TRUE(LoadPicture(InGame(faceFolder + file), GetParam(), p));
        // With the slots 160 pixels either side of centre, a face at x 200 and width 240 passes:
        // 200 - 160 = 40 is not negative, and 200 + 240 + 160 = 600 is within 640.
        EXPECT_GE(p.picture.x - 160, 0) << file;
        EXPECT_LE(p.picture.x + p.picture.width + 160, kScreenW) << file;
        EXPECT_EQ(p.picture.y + p.picture.height, kScreenH) << file;
    }
    // PATH below is read while MINIFACE is open, so mini faces use that section's own folder.
    ASSERT_TRUE(m_face.OpenSection("MINIFACE"));
    for (int n : needs.miniFaces)
    {
        const std::string file = Value(m_face, Key3(n).c_str());
        ASSERT_FALSE(file.empty()) << "MINIFACE has no " << Key3(n);
        Picture p;
        EXPECT_TRUE(LoadPicture(InGame(Value(m_face, "PATH") + file), GetParam(), p));
    }

    for (int n : needs.items)
    {
        // Item pictures are the three-digit keys of section ADV, which is still open from SetUp.
        const std::string file = Value(m_adv, Key3(n).c_str());
        ASSERT_FALSE(file.empty()) << "ADV has no item " << Key3(n);
        Picture p;
        EXPECT_TRUE(LoadPicture(InGame(m_advFolder + file), GetParam(), p));
    }
    // Here animations are only checked for an entry; their files are parsed in
    // AnimationEntriesParseWithTheirPictures.
    ASSERT_TRUE(m_rat.OpenSection("ADV_RAT"));
    for (int n : needs.animations)
        EXPECT_NE(m_rat.GetStrFromIdx(n), nullptr) << "ADV_RAT has no entry " << n;
}

// Each test takes its section as its suffix, so names end in /TEX32 or /TEX16.
INSTANTIATE_TEST_SUITE_P(Depths, AdventureDataDepth, ::testing::ValuesIn(kDepths),
                         [](const ::testing::TestParamInfo<DepthCase>& info) {
                             return std::string(info.param.section);
                         });

// Not run per depth: voices come from BASE and are the same for both.
TEST(AdventureData, EveryVoiceTheScriptsNamePlays)
{
    ArchiveProc proc;
    CIdxRead base;
    ASSERT_GT(base.Open(InGame("dat\\vq_base.tbl").c_str()), 0);
    ASSERT_TRUE(base.OpenSection("BASE"));
    const std::string folder = Value(base, "VOICE");
    ASSERT_FALSE(folder.empty());
    const StoryNeeds needs = ReadStoryNeeds(base);
    EXPECT_GE(needs.voices.size(), 10u);
    for (const std::string& name : needs.voices)
    {
        // The interpreter plays folder + name + ".wav".
        const std::string path = InGame(folder + name + ".wav");
        CWaveFile wave;
        // Open must return 0; the ASSERT stops the test at the first voice that does not open.
        ASSERT_EQ(wave.Open(path.c_str(), FALSE), 0u) << path;
        const WAVEFORMATEX format = wave.GetOutputFormat();
        EXPECT_EQ(format.nChannels, 1u) << path;
        EXPECT_EQ(format.nSamplesPerSec, 22050u) << path;
        // The length is bytes divided by bytes per second: 44100 bytes of 16-bit mono at 22050 Hz
        // is 44100 / (22050 * 1 * 2) = 1.0 second.
        const double seconds = double(wave.GetConvertedSize()) /
                               (double(format.nSamplesPerSec) * format.nChannels * format.wBitsPerSample / 8);
        EXPECT_GT(seconds, 0.5) << path;
        EXPECT_LT(seconds, 4.0) << path;
    }
}

} // namespace
