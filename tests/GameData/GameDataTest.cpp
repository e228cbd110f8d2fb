// The sample game folder as the frame, the title, the dialog, the font manager and the map will read it:
// every key they look up is there, and every file a key names loads and parses with the game's own readers.
#include "GFileFormat.h"
#include "GRatFormat.h"
#include "GameFolderFiles.h"
#include "OrnBase/ArxIOProc.h"
#include "OrnBase/CIdxRead.h"
#include "OrnBase/CMem.h"
#include "OrnSnd/CWaveFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using gamedata::AlphaAt;

constexpr int kScreenW = 640;
constexpr int kScreenH = 480;

// Values name files relative to the program folder (the game folder, which is also the working folder the
// game runs in).
std::string InGame(const std::string& name)
{
    return std::string(GAME_DIR) + name;
}

// Reads a whole file into a byte vector with the game's own loader. A non-zero error code is
// recorded as a test failure and, like a null buffer, yields an empty vector, which callers test
// before parsing.
std::vector<uint8_t> Load(const std::string& path)
{
    CMem mem;
    const ErrorCode code = LoadToCMem(path.c_str(), &mem);
    EXPECT_EQ(code, 0u) << path;
    if (code != 0 || !mem.GetPtr())
        return {};
    // The vector constructor copies GetSize bytes, so the result stays valid after mem is
    // destroyed.
    const auto* p = static_cast<const uint8_t*>(mem.GetPtr());
    return std::vector<uint8_t>(p, p + mem.GetSize());
}

// Wraps one CIdxRead table. Reads answer from the section last chosen with Select, so callers
// select before reading and select again after moving to another section. A failed lookup is both
// a test failure and an empty string, so a test goes on and reports every missing key.
class Table
{
public:
    explicit Table(const std::string& gameName) : m_name(gameName)
    {
        // An Open result above zero counts as opened; the name is kept only for failure messages.
        m_open = m_table.Open(InGame(gameName).c_str()) > 0;
    }
    bool IsOpen() const { return m_open; }
    bool Select(const char* section) const { return m_table.OpenSection(section) != FALSE; }
    // The value, or "" with a test failure naming the table and key.
    std::string Str(const char* key) const
    {
        const char* value = m_table.GetStrFromKey(key);
        EXPECT_NE(value, nullptr) << m_name << ": no key " << key;
        return value ? value : "";
    }
    std::string Str(int index) const
    {
        const char* value = m_table.GetStrFromIdx(index);
        EXPECT_NE(value, nullptr) << m_name << ": no entry #" << index;
        return value ? value : "";
    }
    bool Has(int index) const { return m_table.GetStrFromIdx(index) != nullptr; }
    bool Has(const char* key) const { return m_table.GetStrFromKey(key) != nullptr; }
    // Checks that the key exists, then returns the table's integer reading of it; callers that
    // discard the result use it only as a presence check.
    int Int(const char* key) const
    {
        EXPECT_NE(m_table.GetStrFromKey(key), nullptr) << m_name << ": no key " << key;
        return m_table.GetIntFromKey(key);
    }

private:
    std::string m_name;
    CIdxRead m_table;
    bool m_open = false;
};

// One colour depth. section is both the base table section holding that depth's file names and the
// settings table section naming its layouts; a picture of this depth is either an image whose
// magic is imageMagic or a TBM whose bitDepth is tbmDepth.
struct DepthCase
{
    const char* section;
    uint32_t imageMagic; // the image kind of this depth
    uint32_t tbmDepth;
};

// TEX32 accepts T32 images or 24-bit TBMs, and TEX16 accepts 4444 images or 16-bit TBMs; each
// GameDataDepth test runs once per entry.
const DepthCase kDepths[] = {{"TEX32", gfile::kMagicT32, 24}, {"TEX16", gfile::kMagic4444, 16}};

// Lets googletest print a parameter by its section name in failure messages.
void PrintTo(const DepthCase& depth, std::ostream* os)
{
    *os << depth.section;
}

// A picture file of this depth: an image of the depth's kind or an opaque TBM of its bit depth, cut into
// pieces that fit the smallest texture page.
void ExpectPicture(const std::vector<uint8_t>& data, const std::string& path, const DepthCase& depth,
                   gfile::Picture& picture)
{
    // The kind is chosen by the magic: a TBM is checked on bit depth, and anything else must parse
    // as an image of the depth's kind. The ASSERTs return only from this helper, so a caller
    // continues with picture as the parser left it.
    std::string why;
    const uint32_t magic = gfile::ReadMagic(data.data(), data.size());
    if (magic == gfile::kMagicTbm)
    {
        ASSERT_TRUE(gfile::ParseTbm(data.data(), data.size(), picture, why)) << path << ": " << why;
        EXPECT_EQ(picture.bitDepth, depth.tbmDepth) << path;
    }
    else
    {
        ASSERT_TRUE(gfile::ParseImage(data.data(), data.size(), picture, why)) << path << ": " << why;
        EXPECT_EQ(picture.magic, depth.imageMagic) << path << " is not of this depth's image kind";
    }
    // Every piece is checked on both sides: a 300 x 100 picture kept in one piece fails.
    for (const gfile::Piece& piece : picture.pieces)
        EXPECT_TRUE(piece.w <= 256 && piece.h <= 256) << path << ": a piece larger than a 256 x 256 page";
}

// A picture with the bytes its views point into.
struct LoadedPicture
{
    // The views in picture point into data, so data must not be resized or reassigned while
    // picture is in use.
    std::vector<uint8_t> data;
    gfile::Picture picture{};
};

void ExpectPictureFile(const std::string& path, const DepthCase& depth, LoadedPicture& out)
{
    // An empty result means the load has already failed; the ASSERT stops here so nothing is
    // parsed.
    out.data = Load(path);
    ASSERT_FALSE(out.data.empty()) << path;
    ExpectPicture(out.data, path, depth, out.picture);
}

// The key that holds at `frame` on a non-cyclic track: the last one at or before it.
const gfile::RatKey* KeyAt(const gfile::RatPicture& picture, uint32_t frame)
{
    // Walks every key in stored order and keeps the last one whose frame is not past the target.
    // For keys at 0, 20 and 40 and frame 30 it returns the key at 20; when no key qualifies it
    // returns null.
    const gfile::RatKey* found = nullptr;
    for (const gfile::RatKey& key : picture.keys)
        if (key.frame <= static_cast<int32_t>(frame))
            found = &key;
    return found;
}

// A RAT layout: it parses, every picture it opens loads at this depth, every button has its focus, locked
// and disabled pictures (the focus picture is what the mouse hits, so it must be opaque at its centre), and
// at the idle frame every button is fully shown inside the screen. The button ids are returned.
std::set<int32_t> ExpectRat(const std::string& ratPath, const DepthCase& depth, gfile::Rat& rat)
{
    // ids collects each button once; a second picture with the same buttonId is a failure.
    std::set<int32_t> ids;
    const std::vector<uint8_t> data = Load(ratPath);
    std::string why;
    // A parse failure is recorded, but the loop still walks whatever pictures the parser filled
    // in.
    EXPECT_TRUE(gfile::ParseRat(data.data(), data.size(), rat, why)) << ratPath << ": " << why;
    for (const gfile::RatPicture& p : rat.pictures)
    {
        EXPECT_FALSE(p.keys.empty()) << ratPath << ": a picture without key frames";
        // Pictures with copyOf set open no file of their own and skip every check below.
        if (p.copyOf != -1)
            continue;
        // An empty path means RatPicturePath refused the name; that is a failure and the picture
        // is skipped.
        const std::string path = gfile::RatPicturePath(ratPath, p.name);
        if (path.empty())
        {
            ADD_FAILURE() << ratPath << ": unsafe picture name " << p.name;
            continue;
        }
        LoadedPicture loaded;
        ExpectPictureFile(path, depth, loaded);
        const gfile::Picture& picture = loaded.picture;
        // Pictures with buttonId -1 are only required to load; the rest of the loop checks
        // buttons.
        if (p.buttonId == -1)
            continue;
        EXPECT_TRUE(ids.insert(p.buttonId).second) << ratPath << ": button " << p.buttonId << " twice";
        // A picture takes its click bits from its file only: a button whose pictures lack them never fires.
        constexpr uint32_t kClickable = 0x100;
        EXPECT_TRUE(picture.flags & kClickable) << path << ": the button picture is not clickable";
        // Each button picture has three state files beside it. The 'f' and 'l' files must be
        // clickable and 'b' must not, and all three share the button's width and height.
        for (char letter : {'f', 'l', 'b'})
        {
            LoadedPicture loadedState;
            ExpectPictureFile(gfile::RatStatePicturePath(path, letter), depth, loadedState);
            const gfile::Picture& state = loadedState.picture;
            EXPECT_EQ(state.width, picture.width) << path << " " << letter;
            EXPECT_EQ(state.height, picture.height) << path << " " << letter;
            EXPECT_EQ((state.flags & kClickable) != 0, letter != 'b') << path << " " << letter;
            if (letter != 'f')
                continue;
            // The exact hit test takes every pixel whose alpha is not 0: the whole face must be hittable,
            // up to a few pixels from the edge of the picture (its glow margin).
            const int m = 10;
            for (const auto& [x, y] : {std::pair{state.width / 2, state.height / 2}, std::pair{m, m},
                                       std::pair{state.width - m, m}, std::pair{m, state.height - m},
                                       std::pair{state.width - m, state.height - m}})
                EXPECT_GT(AlphaAt(state, x, y), 0u)
                    << path << ": the mouse misses the focus picture at " << x << ", " << y;
        }
        // The button's placement at the idle frame is whichever key last started at or before that
        // frame.
        const gfile::RatKey* idle = KeyAt(p, rat.idleFrame);
        if (!idle)
        {
            ADD_FAILURE() << path << ": no key at or before the idle frame";
            continue;
        }
        // The top byte of colour must be 0xFF.
        EXPECT_EQ(idle->colour >> 24, 0xFFu) << path << ": not fully shown when the buttons wake";
        // With x + width <= 640, a 100-pixel-wide picture passes at x = 540 and fails at x = 541.
        EXPECT_TRUE(idle->x >= 0 && idle->y >= 0 && idle->x + picture.width <= kScreenW &&
                    idle->y + picture.height <= kScreenH)
            << path << ": off the screen at the idle frame";
    }
    return ids;
}

// Opens the wave with the game's reader and derives its length from the converted size. At 22050
// samples per second, two channels and 16 bits, a second is 88200 bytes, so 176400 converted bytes
// make 2.0 seconds. Because bits are divided by 8 in integers, a sample narrower than 8 bits gives
// zero bytes per second, and the ASSERT stops it before the division.
void ExpectWave(const std::string& path, double minSeconds, double maxSeconds)
{
    CWaveFile wave;
    ASSERT_EQ(wave.Open(path.c_str(), FALSE), 0u) << path;
    // The format is a packed structure: its fields are copied out, not bound by reference.
    const WAVEFORMATEX format = wave.GetOutputFormat();
    const double bytesPerSecond =
        double(format.nSamplesPerSec) * double(format.nChannels) * double(format.wBitsPerSample / 8);
    ASSERT_GT(bytesPerSecond, 0.0) << path;
    const double seconds = double(wave.GetConvertedSize()) / bytesPerSecond;
    EXPECT_GE(seconds, minSeconds) << path;
    EXPECT_LE(seconds, maxSeconds) << path;
}

TEST(GameData, ConfigurationAsksForTheLayoutSize)
{
    // The game's configuration must ask for the same 640 x 480 layout that the position checks
    // below use.
    Table config("VQ_config.ini");
    ASSERT_TRUE(config.IsOpen());
    ASSERT_TRUE(config.Select("CONFIG"));
    EXPECT_EQ(config.Int("CX"), kScreenW);
    EXPECT_EQ(config.Int("CY"), kScreenH);
}

TEST(GameData, BaseTableHoldsWhatTheFrameStartsWith)
{
    Table base("dat\\vq_base.tbl");
    ASSERT_TRUE(base.IsOpen());
    ASSERT_TRUE(base.Select("BASE"));
    EXPECT_EQ(base.Int("TIMER_EVENTS"), 60);
    EXPECT_EQ(base.Str("ENTRY"), "title");

    // One integer conversion: 0 names the settings file, 1 and up the saves, all in one folder level that
    // the settings loader creates.
    const std::string pattern = base.Str("SAVEDATA");
    EXPECT_EQ(std::count(pattern.begin(), pattern.end(), '%'), 1) << pattern;
    char settings[260], save[260];
    // Formatting with 0 and with 11 must give different names: with a pattern like
    // "save\\%02d.dat" that is "save\\00.dat" against "save\\11.dat".
    std::snprintf(settings, sizeof settings, pattern.c_str(), 0);
    std::snprintf(save, sizeof save, pattern.c_str(), 11);
    EXPECT_NE(std::string(settings), std::string(save));
    // strchr requires a backslash, for the folder level, and strrchr a dot, for the extension;
    // their order is not checked.
    EXPECT_NE(std::strchr(settings, '\\'), nullptr) << settings;
    EXPECT_NE(std::strrchr(settings, '.'), nullptr) << settings;

    // Selecting PARAM leaves BASE, so every BASE key must be read before this line.
    ASSERT_TRUE(base.Select("PARAM"));
    EXPECT_EQ(base.Int("NUM_HEROINES"), 5);
}

TEST(GameData, SystemSoundsPlayForFocusDecideAndCancel)
{
    Table base("dat\\vq_base.tbl");
    ASSERT_TRUE(base.Select("BASE"));
    // SYS_SND names another table, opened relative to the game folder like the base table.
    Table sounds(base.Str("SYS_SND"));
    ASSERT_TRUE(sounds.IsOpen());
    ASSERT_TRUE(sounds.Select("VQ_SYSSOUND"));
    const std::string folder = sounds.Str("PATH");
    // Indexes 0 to 2 must exist. Then every consecutive index from 0 up to the first gap is
    // checked by ExpectWave, each between 0.02 and 2 seconds long.
    for (int n = 0; n < 3; ++n)
        ASSERT_TRUE(sounds.Has(n)) << "system sound " << n;
    for (int n = 0; sounds.Has(n); ++n)
        ExpectWave(InGame(folder + sounds.Str(n)), 0.02, 2.0);
}

// Movie 0 is the logo before the title, movie 1 the ending (the story's \Movie(1) and the album's entry):
// each an MPEG program stream with video and audio, the ending a film of its own.
TEST(GameData, MoviesAreMpegProgramStreamsWithVideoAndAudio)
{
    Table base("dat\\vq_base.tbl");
    ASSERT_TRUE(base.Select("BASE"));
    Table movies(base.Str("MOVIE"));
    ASSERT_TRUE(movies.Select("MOVIE"));
    // films keeps both files so the ending's bytes, not just its name, can be compared with the
    // logo's.
    std::vector<std::vector<uint8_t>> films;
    for (int n : {0, 1})
    {
        ASSERT_TRUE(movies.Has(n)) << "no movie " << n;
        const std::vector<uint8_t> movie = Load(InGame(movies.Str("PATH") + movies.Str(n)));
        ASSERT_GT(movie.size(), 4096u) << "movie " << n;
        // Finds the MPEG start code 00 00 01 followed by id anywhere in the file; 0xE0 is the
        // first video stream and 0xC0 the first audio stream.
        const auto has = [&movie](uint8_t id) {
            const uint8_t code[4] = {0, 0, 1, id};
            return std::search(movie.begin(), movie.end(), code, code + 4) != movie.end();
        };
        // The file must open with a pack header, start code 00 00 01 BA.
        EXPECT_TRUE(movie[0] == 0 && movie[1] == 0 && movie[2] == 1 && movie[3] == 0xBA)
            << "movie " << n << ": no pack header";
        EXPECT_TRUE(has(0xE0)) << "movie " << n << ": no video stream";
        EXPECT_TRUE(has(0xC0)) << "movie " << n << ": no audio stream";
        films.push_back(movie);
    }
    // Both the listed names and the file contents must differ, so a copy of the logo under another
    // name also fails.
    EXPECT_NE(movies.Str(1), movies.Str(0)) << "the ending plays the logo";
    EXPECT_NE(films[1], films[0]) << "the ending plays the logo";
}

// The folder stays small because its large pictures are stored as Z0 containers, which the loader expands.
TEST(GameData, FolderStaysSmallWithItsLargePicturesCompressed)
{
    namespace fs = std::filesystem;
    // The sum of the sizes of all regular files under the game folder, searched recursively.
    uintmax_t total = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(GAME_DIR))
    {
        // The program beside the data is the build's own, twice the size in a sanitizer build: only the data
        // counts.
        if (!entry.is_regular_file() || entry.path().filename() == "VQ")
            continue;
        const uintmax_t size = entry.file_size();
        total += size;
        const std::string ext = entry.path().extension().string();
        // Only .t32, .444 and .tbm files of 64 KiB or more must be compressed; a 65535-byte raw
        // picture passes.
        if ((ext != ".t32" && ext != ".444" && ext != ".tbm") || size < 64 * 1024)
            continue;
        // Only the first two bytes are read; a shorter file leaves read below 2 and fails.
        char head[2] = {};
        std::FILE* file = std::fopen(entry.path().string().c_str(), "rb");
        ASSERT_NE(file, nullptr) << entry.path();
        const size_t read = std::fread(head, 1, sizeof head, file);
        std::fclose(file);
        EXPECT_TRUE(read == 2 && head[0] == 'Z' && head[1] == '0')
            << entry.path() << " is stored raw (" << size << " bytes)";
    }
    // The whole data folder, compressed pictures included, must stay under 40,000,000 bytes.
    EXPECT_LT(total, 40'000'000u) << "the sample game folder holds " << total << " bytes";
}

// Parameterised on DepthCase. SetUp leaves m_base on the depth's section so tests read that
// depth's file names directly; a test that then selects BASE reads only BASE keys afterwards.
class GameDataDepth : public ::testing::TestWithParam<DepthCase>
{
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, so no test reads an unopened or unselected
        // table.
        ASSERT_TRUE(m_base.IsOpen());
        ASSERT_TRUE(m_base.Select(GetParam().section)) << GetParam().section;
    }
    // Opened for each test instance before SetUp runs.
    Table m_base{"dat\\vq_base.tbl"};
};

TEST_P(GameDataDepth, CursorIsOnePieceWithItsTipAtTheTopLeft)
{
    LoadedPicture loaded;
    ExpectPictureFile(InGame(m_base.Str("CURSOR")), GetParam(), loaded);
    const gfile::Picture& cursor = loaded.picture;
    // Beyond the depth checks in ExpectPictureFile, the cursor must be an image rather than a TBM,
    // a single piece with its origin at 0, 0, and opaque at pixel (1, 1).
    ASSERT_EQ(cursor.magic, GetParam().imageMagic);
    EXPECT_EQ(cursor.pieces.size(), 1u);
    EXPECT_EQ(cursor.x, 0);
    EXPECT_EQ(cursor.y, 0);
    EXPECT_GT(AlphaAt(cursor, 1, 1), 0u) << "the hot spot is not on the arrow";
}

TEST_P(GameDataDepth, FontTableNamesPaletteAndExternalCharacters)
{
    // FONT is read from the depth section, so each depth can name its own font table.
    Table font(m_base.Str("FONT"));
    ASSERT_TRUE(font.IsOpen());
    ASSERT_TRUE(font.Select("FONT_COLOR"));
    EXPECT_TRUE(font.Has(0)) << "no default colour";

    ASSERT_TRUE(font.Select("FONT_EX"));
    const std::string folder = font.Str("Folder");
    int characters = 0;
    // Codes 1 to 31 are probed, and at least one must be present. FONT_EX is selected again on
    // each pass because reading a character's own section moves the table away from it.
    for (int code = 1; code < 32; ++code)
    {
        ASSERT_TRUE(font.Select("FONT_EX"));
        if (!font.Has(code))
            continue;
        ++characters;
        const std::string section = font.Str(code);
        ASSERT_TRUE(font.Select(section.c_str())) << section;
        // The results are discarded: these reads only require OrgX and OrgY to exist.
        font.Int("OrgX");
        font.Int("OrgY");
        const std::string path = InGame(folder + font.Str("File"));
        const std::vector<uint8_t> data = Load(path);
        // A character file is either a plain picture of this depth or a TAN container whose images
        // are each such a picture.
        if (gfile::ReadMagic(data.data(), data.size()) != gfile::kMagicTan)
        {
            gfile::Picture picture;
            ExpectPicture(data, path, GetParam(), picture);
            continue;
        }
        gfile::Tan tan;
        std::string why;
        ASSERT_TRUE(gfile::ParseTan(data.data(), data.size(), tan, why)) << path << ": " << why;
        for (const gfile::Block& image : tan.images)
        {
            gfile::Picture picture;
            // ExpectPicture takes a vector, so each block's bytes are copied into one.
            ExpectPicture(std::vector<uint8_t>(image.data, image.data + image.size), path, GetParam(),
                          picture);
        }
    }
    EXPECT_GT(characters, 0);
}

TEST_P(GameDataDepth, TitleOffersItsFiveChoicesWithMusicAndLogo)
{
    Table title(m_base.Str("TITLE"));
    ASSERT_TRUE(title.IsOpen());
    ASSERT_TRUE(title.Select("TITLE"));

    gfile::Rat full, tiny;
    // The full title layout must hold exactly buttons 1 to 5; the short one may drop some of them
    // but must keep 1 and 5.
    EXPECT_EQ(ExpectRat(InGame(title.Str("TITLE")), GetParam(), full), (std::set<int32_t>{1, 2, 3, 4, 5}));
    const std::set<int32_t> tinyIds = ExpectRat(InGame(title.Str("TINY")), GetParam(), tiny);
    const std::set<int32_t> choices{1, 2, 3, 4, 5};
    // std::includes needs both ranges sorted, which std::set provides; an empty tiny set passes
    // here but fails the next check.
    EXPECT_TRUE(std::includes(choices.begin(), choices.end(), tinyIds.begin(), tinyIds.end()));
    EXPECT_TRUE(tinyIds.count(1) && tinyIds.count(5)) << "the short title still starts and quits";

    ExpectWave(InGame(title.Str("BGM")), 15.0, 30.0);

    // LOGO_MOVIE is read while title is still on TITLE; m_base then leaves the depth section for
    // BASE to find the movie table.
    const int logo = title.Int("LOGO_MOVIE");
    ASSERT_TRUE(m_base.Select("BASE"));
    Table movies(m_base.Str("MOVIE"));
    ASSERT_TRUE(movies.Select("MOVIE"));
    EXPECT_TRUE(movies.Has(logo)) << "no movie " << logo;
}

TEST_P(GameDataDepth, EveryDialogKindHasItsYesNoButtonSet)
{
    Table dialog(m_base.Str("DIALOG"));
    ASSERT_TRUE(dialog.IsOpen());
    ASSERT_TRUE(dialog.Select("DIALOG"));
    const std::string folder = dialog.Str("FN_BASE");
    // Each dialog kind is a RAT in the FN_BASE folder with a yes button as 110 or 112, a no button
    // as 111, and an end frame after the idle frame.
    for (const char* kind : {"exit", "load", "overwrite", "go_title", "go_next", "save"})
    {
        SCOPED_TRACE(kind);
        gfile::Rat rat;
        const std::set<int32_t> ids = ExpectRat(InGame(folder + dialog.Str(kind)), GetParam(), rat);
        EXPECT_TRUE(ids.count(110) || ids.count(112)) << "no yes button";
        EXPECT_TRUE(ids.count(111)) << "no no button";
        EXPECT_GT(rat.endFrame, rat.idleFrame) << "no out part to end on";
    }
}

TEST_P(GameDataDepth, SettingsScreenHasEveryOptionAndVolumeButton)
{
    // CONFIG is read from BASE, not from the depth section, so m_base is switched first.
    ASSERT_TRUE(m_base.Select("BASE"));
    Table config(m_base.Str("CONFIG"));
    ASSERT_TRUE(config.IsOpen());
    // The voice sample also tells the frame that voice data is installed.
    ASSERT_TRUE(config.Select("SOUND"));
    for (const char* sample : {"SE", "VOICE", "BGM"})
        ExpectWave(InGame(config.Str(sample)), 0.1, 30.0);

    // Ids 10 to 43 except 23, 33 buttons in all; each of the four layouts must match this set
    // exactly.
    std::set<int32_t> expected;
    for (int id = 10; id <= 43; ++id)
        if (id != 23)
            expected.insert(id);
    // The settings table has its own depth section naming that depth's layouts.
    ASSERT_TRUE(config.Select(GetParam().section));
    for (const char* key : {"CONFIG", "DISABLE_A", "DISABLE_V", "DISABLE_AV"})
    {
        SCOPED_TRACE(key);
        gfile::Rat rat;
        EXPECT_EQ(ExpectRat(InGame(config.Str(key)), GetParam(), rat), expected);
    }
}

// ---- The map ------------------------------------------------------------------------------------------

constexpr int kMapPlaces[4] = {3, 4, 6, 8};
constexpr size_t kSpeakerBytes = 16; // the event record's name field, without its terminating zero
// COM_1 to COM_3 lines longer than this fail, on the map and in every chapter event.
constexpr size_t kLineBytes = 52;
constexpr int kTalkTop = 340; // the talk and face windows cover the map below this row
// Every map figure is 24 x 40; the position boxes and the CHARA pictures are checked against this
// size.
constexpr int kSpriteW = 24, kSpriteH = 40;

// Archive members are opened by "pack+member" names while this is held.
class ArchiveNames
{
public:
    // Installs the archive open procedure for the object's lifetime; the destructor removes it
    // only if installing succeeded.
    ArchiveNames() { m_installed = InstallARXProc() != FALSE; }
    ~ArchiveNames()
    {
        if (m_installed)
            UnInstallARXProc();
    }
    bool Installed() const { return m_installed; }

private:
    bool m_installed = false;
};

// A three-digit, zero-padded key: Key3(7) is "007" and Key3(104) is "104".
std::string Key3(int n)
{
    char key[16];
    std::snprintf(key, sizeof key, "%03d", n);
    return key;
}

// "HH:MM-HH:MM" as minutes of the day, as the map reads it (fixed character positions).
bool ParseWindow(const std::string& text, int& start, int& end)
{
    // Positions 2, 5 and 8 are not checked, so any separator passes. Start hours run 0 to 23 and
    // end hours 0 to 24: "09:00-12:00" gives 540 and 720, and "18:00-24:00" gives 1080 and 1440.
    if (text.size() != 11)
        return false;
    for (int i : {0, 1, 3, 4, 6, 7, 9, 10})
        if (text[i] < '0' || text[i] > '9')
            return false;
    const auto two = [&text](int at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
    if (two(0) > 23 || two(3) > 59 || two(6) > 24 || two(9) > 59)
        return false;
    start = two(0) * 60 + two(3);
    end = two(6) * 60 + two(9);
    return true;
}

bool InWindow(int t, int start, int end)
{
    // A window whose end comes before its start wraps past midnight: 22:00-02:00 is 1320 to 120,
    // so t = 60 is inside through t < end and t = 600 is outside. Equal start and end make an
    // empty window.
    return end >= start ? start <= t && t < end : t >= start || t < end;
}

// "w012,3,40" or "w005,3,w013".
bool IsCondition(const std::string& text)
{
    // The second comma must sit two characters after the first, leaving one character between
    // them, and at least two characters must come before the first comma.
    const size_t first = text.find(','), second = text.find(',', first + 1);
    if (first < 2 || first == std::string::npos || second != first + 2 || second + 1 >= text.size())
        return false;
    const auto digits = [&text](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            if (text[i] < '0' || text[i] > '9')
                return false;
        return to > from;
    };
    // The operand is either a number, optionally negative, or one leading character followed by
    // digits. For "w005,3,w013", first = 4 and second = 6; "005" is digits, and the operand "w013"
    // is not a number but "013" is digits, so it passes. The first character and the one between
    // the commas are not checked.
    const std::string operand = text.substr(second + 1);
    const bool number =
        digits(second + 1, text.size()) || (operand[0] == '-' && digits(second + 2, text.size()));
    return digits(1, first) && (number || (operand.size() > 1 && digits(second + 2, text.size())));
}

// What the reachability check needs from one event section: its window in minutes and whether it
// needs a flag set or a condition to hold.
struct MapVariant
{
    std::string section;
    int start = 0, end = 0;
    bool needsFlagSet = false;
    bool hasCondition = false;
};

// Every variant section of the chapter's event table, checked field by field against what the map screen's
// records and windows hold.
std::vector<MapVariant> ReadChapterEvents(const Table& events, const Table& speakers)
{
    std::vector<MapVariant> all;
    // Sections are named block_place_k, for example "2_3_0001". The number of places per block
    // comes from kMapPlaces, and k counts up until the first missing section, so a gap ends that
    // place.
    for (int block = 1; block <= 4; ++block)
        for (int place = 0; place < kMapPlaces[block - 1]; ++place)
            for (int k = 1;; ++k)
            {
                char name[32];
                std::snprintf(name, sizeof name, "%d_%d_%04d", block, place, k);
                if (!events.Select(name))
                    break;
                SCOPED_TRACE(name);
                MapVariant v;
                v.section = name;
                EXPECT_TRUE(ParseWindow(events.Str("TIME"), v.start, v.end)) << events.Str("TIME");
                EXPECT_GT(events.Int("ID"), 0);
                // ON_nn, OFF_nn and P_nn keys are each read from 01 up to the first missing one.
                // Only ON_ keys mark the variant as needing a flag, because prefix[1] is 'N' for
                // ON_ and 'F' for OFF_; any P_ key marks it conditional.
                for (const char* prefix : {"ON_", "OFF_", "P_"})
                    for (int n = 1;; ++n)
                    {
                        char key[16];
                        std::snprintf(key, sizeof key, "%s%02d", prefix, n);
                        if (!events.Has(key))
                            break;
                        const std::string value = events.Str(key);
                        if (prefix[0] == 'P')
                        {
                            v.hasCondition = true;
                            EXPECT_TRUE(IsCondition(value)) << key << " = " << value;
                        }
                        else
                        {
                            v.needsFlagSet = v.needsFlagSet || prefix[1] == 'N';
                            EXPECT_GE(events.Int(key), 0) << key;
                        }
                    }
                // A missing slot would show the story's default picture of that character.
                for (int slot = 1; slot <= 6; ++slot)
                {
                    char key[16];
                    std::snprintf(key, sizeof key, "CHAR%02d", slot);
                    const std::string state = events.Str(key);
                    // Each CHARnn value must be non-empty and either start with a non-digit or
                    // read as an integer of at most 4.
                    EXPECT_TRUE(!state.empty() && (state[0] < '0' || state[0] > '9' || events.Int(key) <= 4))
                        << key << " = " << state;
                }
                for (const char* key : {"COM_1", "COM_2", "COM_3"})
                    EXPECT_LE(events.Str(key).size(), kLineBytes) << key;
                // SPEAKER is looked up as a three-digit key in the speakers' SPEAKER section, and
                // the name must fit in 16 bytes. Selecting there does not move events, because
                // that is a separate table.
                const std::string speaker = Key3(events.Int("SPEAKER"));
                EXPECT_TRUE(speakers.Select("SPEAKER"));
                EXPECT_LE(speakers.Str(speaker.c_str()).size(), kSpeakerBytes) << speaker;
                // The result is discarded: only the presence of FACE is required.
                events.Int("FACE");
                all.push_back(v);
            }
    return all;
}

TEST(GameDataMap, ChapterEventsOpenFromThePackAndFitTheScreen)
{
    // Declared first, so it is installed before the chapter table opens and is destroyed, and so
    // uninstalled, only after every Table below.
    ArchiveNames names;
    ASSERT_TRUE(names.Installed());
    Table base("dat\\vq_base.tbl");
    ASSERT_TRUE(base.Select("BASE"));
    Table events(base.Str("TBI") + "tbi_01.tbl");
    ASSERT_TRUE(events.IsOpen()) << "the chapter table does not open from " << base.Str("TBI");
    // The first section of block 1, place 0 must exist.
    EXPECT_TRUE(events.Select("1_0_0001"));
    Table speakers(base.Str("ADV_SYS"));
    ASSERT_TRUE(speakers.IsOpen());

    const std::vector<MapVariant> variants = ReadChapterEvents(events, speakers);
    EXPECT_FALSE(variants.empty());
    // The sample plays every road of the conditions: a window over midnight, a flag, a value.
    EXPECT_TRUE(
        std::any_of(variants.begin(), variants.end(), [](const MapVariant& v) { return v.end < v.start; }));
    EXPECT_TRUE(
        std::any_of(variants.begin(), variants.end(), [](const MapVariant& v) { return v.needsFlagSet; }));
    EXPECT_TRUE(
        std::any_of(variants.begin(), variants.end(), [](const MapVariant& v) { return v.hasCondition; }));

    // The story before its first choice (flags clear, values zero) steps the clock by three hours from
    // 09:00: every hour it reaches must offer some place, or the player could not leave the map.
    for (int hour = 0; hour < 24; hour += 3)
    {
        // Probes 00:00, 03:00 and so on up to 21:00 (t = 0, 180, ..., 1260). Only variants that
        // need no flag and no condition count, and a window like 22:00-02:00 covers t = 0.
        const int t = hour * 60;
        const bool offered = std::any_of(variants.begin(), variants.end(), [t](const MapVariant& v) {
            return !v.needsFlagSet && !v.hasCondition && InWindow(t, v.start, v.end);
        });
        EXPECT_TRUE(offered) << "no place has an event at " << hour << ":00";
    }
}

TEST(GameDataMap, MapMusicIsListedAtTheStorysIndex)
{
    Table base("dat\\vq_base.tbl");
    ASSERT_TRUE(base.Select("BASE"));
    Table sounds(base.Str("ADV_SND"));
    ASSERT_TRUE(sounds.IsOpen());
    ASSERT_TRUE(sounds.Select("ADV_BGM"));
    // The map's music is entry 1 of ADV_BGM, found under the base table's BGM folder, and must
    // last 15 to 30 seconds.
    ExpectWave(InGame(base.Str("BGM") + sounds.Str(1)), 15.0, 30.0);
}

// Decimal x, y pairs, each number followed by exactly one separator.
bool ParsePositions(const std::string& text, std::vector<std::pair<int, int>>& out)
{
    // Every number, the last one included, must be followed by a comma or a space. "100,200
    // 300,40," gives (100, 200) and (300, 40), while "100,200" fails because its last number ends
    // the text. An odd count fails, an empty text succeeds with no pairs, and pairs are appended
    // to out without clearing it.
    std::vector<int> numbers;
    size_t at = 0;
    while (at < text.size())
    {
        size_t end = at;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        if (end == at || end >= text.size() || (text[end] != ',' && text[end] != ' '))
            return false;
        numbers.push_back(std::stoi(text.substr(at, end - at)));
        at = end + 1;
    }
    if (numbers.size() % 2)
        return false;
    for (size_t i = 0; i < numbers.size(); i += 2)
        out.emplace_back(numbers[i], numbers[i + 1]);
    return true;
}

struct Rect
{
    // x1 and y1 are one past the last column and row, so a 640-pixel-wide picture at x = 0 has x1
    // = 640 and still fits.
    int x0, y0, x1, y1;
};

Rect RectOf(const gfile::Picture& p)
{
    return {p.x, p.y, p.x + p.width, p.y + p.height};
}

// bottom lowers the allowed bottom edge; map buttons and figures pass kTalkTop so they stay above
// the talk window.
void ExpectOnScreen(const Rect& r, const std::string& what, int bottom = kScreenH)
{
    EXPECT_TRUE(r.x0 >= 0 && r.y0 >= 0 && r.x1 <= kScreenW && r.y1 <= bottom)
        << what << " lies off the screen: " << r.x0 << "," << r.y0 << " - " << r.x1 << "," << r.y1;
}

TEST_P(GameDataDepth, MapTablesNameEveryPictureTheMapOpens)
{
    // Four tables named by the depth section: the map layout, the faces, the place pictures and
    // the speaker names.
    Table map(m_base.Str("MAP")), faces(m_base.Str("FACE")), places(m_base.Str("BG")), adv(m_base.Str("ADV"));
    ASSERT_TRUE(map.IsOpen() && faces.IsOpen() && places.IsOpen() && adv.IsOpen());
    const DepthCase& depth = GetParam();
    // Loads a game-folder path through ExpectPictureFile at this test's depth.
    const auto picture = [&depth](const std::string& path, LoadedPicture& out) {
        ExpectPictureFile(InGame(path), depth, out);
    };

    ASSERT_TRUE(map.Select("MAP"));
    const std::string mapFolder = map.Str("PATH");
    LoadedPicture base;
    picture(mapFolder + map.Str("BASE"), base);
    // The map background must be a TBM and end exactly at 640 x 480.
    EXPECT_EQ(base.picture.magic, gfile::kMagicTbm) << "the map must be opaque";
    EXPECT_EQ(RectOf(base.picture).x1, kScreenW);
    EXPECT_EQ(RectOf(base.picture).y1, kScreenH);

    ASSERT_TRUE(map.Select("ADV"));
    const std::string advFolder = map.Str("PATH");
    // faceWindow is filled while the ADV window pictures are looped and then bounds each mini
    // face, so that loop must run first.
    Rect faceWindow{};
    for (const char* key : {"TALK_WIN", "FACE_WIN", "TIME_WIN", "SEMICOLON", "PLACE_WIN"})
    {
        LoadedPicture window;
        picture(advFolder + map.Str(key), window);
        ExpectOnScreen(RectOf(window.picture), key);
        if (std::string(key) == "FACE_WIN")
            faceWindow = RectOf(window.picture);
    }
    // Keys "0" to "9" name the clock digits, and each digit must be at most 11 pixels wide.
    for (int d = 0; d < 10; ++d)
    {
        LoadedPicture digit;
        picture(advFolder + map.Str(std::to_string(d).c_str()), digit);
        EXPECT_LE(digit.picture.width, 11) << "digits stand 11 pixels apart";
    }

    ASSERT_TRUE(faces.Select("MINIFACE"));
    const std::string faceFolder = faces.Str("PATH");
    // MINIFACE is selected again on each pass; codes 1 to 5 and 10 are checked, and each face must
    // lie inside the face window.
    for (int code : {1, 2, 3, 4, 5, 10})
    {
        ASSERT_TRUE(faces.Select("MINIFACE"));
        LoadedPicture face;
        picture(faceFolder + faces.Str(Key3(code).c_str()), face);
        const Rect r = RectOf(face.picture);
        EXPECT_TRUE(r.x0 >= faceWindow.x0 && r.y0 >= faceWindow.y0 && r.x1 <= faceWindow.x1 &&
                    r.y1 <= faceWindow.y1)
            << "mini face " << code << " is not inside the face window";
    }
    ASSERT_TRUE(adv.Select("SPEAKER"));
    for (int code : {1, 2, 3, 4, 5, 10})
        EXPECT_LE(adv.Str(Key3(code).c_str()).size(), kSpeakerBytes);

    constexpr uint32_t kClickable = 0x100;
    for (int block = 1; block <= 4; ++block)
    {
        SCOPED_TRACE("BLOCK" + std::to_string(block));
        ASSERT_TRUE(map.Select(("BLOCK" + std::to_string(block)).c_str()));
        const std::string folder = map.Str("PATH");
        // BTNMAX must be 7: buttons 0 to 3 are the block tabs and the rest are place buttons.
        // Button i keeps its flags under Key3(i) and its pictures under 100 + i (normal), 200 + i
        // (focus), 300 + i (disabled) and, for tabs only, 400 + i (on).
        const int buttons = map.Int("BTNMAX");
        EXPECT_EQ(buttons, 4 + 3);
        for (int i = 0; i < buttons; ++i)
        {
            SCOPED_TRACE("button " + std::to_string(i));
            const int flags = map.Int(Key3(i).c_str());
            // The shown block's tab is marked by its "on" picture.
            if (i < 4)
            {
                // Bit 0x8 must be set on exactly the tab of the block being read: in BLOCK2, only
                // on button 1.
                EXPECT_EQ((flags & 0x8) != 0, i == block - 1);
            }
            LoadedPicture normal, focus, disabled;
            picture(folder + map.Str(Key3(100 + i).c_str()), normal);
            picture(folder + map.Str(Key3(200 + i).c_str()), focus);
            picture(folder + map.Str(Key3(300 + i).c_str()), disabled);
            // The focus picture must share the normal picture's left and bottom edges.
            EXPECT_EQ(RectOf(focus.picture).x0, RectOf(normal.picture).x0);
            EXPECT_EQ(RectOf(focus.picture).y1, RectOf(normal.picture).y1);
            // Tabs may reach the bottom of the screen; the other buttons must end above row 340.
            ExpectOnScreen(RectOf(normal.picture), "button", i < 4 ? kScreenH : kTalkTop);
            // A button found by its pictures needs clickable ones; a disabled one takes no clicks.
            if (!(flags & 0x1))
            {
                // The bitwise AND is non-zero only when both the normal and the focus picture
                // carry the clickable bit; the check applies only when bit 0x1 of the flags is
                // clear.
                EXPECT_TRUE(normal.picture.flags & focus.picture.flags & kClickable);
            }
            EXPECT_FALSE(disabled.picture.flags & kClickable);
            if (i < 4)
            {
                LoadedPicture on;
                picture(folder + map.Str(Key3(400 + i).c_str()), on);
                // The on picture needs a larger priority than the normal one.
                EXPECT_GT(on.picture.priority, normal.picture.priority)
                    << "the on picture must cover the normal one";
            }
        }
        for (const char* key : {"COM_1", "COM_2", "COM_3"})
            EXPECT_LE(map.Str(key).size(), kLineBytes) << key;
        map.Int("FACE");
        map.Int("SPEAKER");
        // Keys 1004 + place + 100 * k hold the positions of k figures at each of three places. For
        // k = 2 and place 1 the key is "1205", which must list exactly two pairs, each a 24 x 40
        // box above row 340, so y is at most 300.
        for (int k = 1; k <= 6; ++k)
            for (int place = 0; place < 3; ++place)
            {
                const std::string key = std::to_string(1004 + place + 100 * k);
                std::vector<std::pair<int, int>> at;
                EXPECT_TRUE(ParsePositions(map.Str(key.c_str()), at)) << key << " = " << map.Str(key.c_str());
                EXPECT_EQ(at.size(), static_cast<size_t>(k)) << key;
                for (const auto& [x, y] : at)
                    ExpectOnScreen({x, y, x + kSpriteW, y + kSpriteH}, "a figure at " + key, kTalkTop);
            }
        // BLOCKNO picks the block's scene picture from the PLACE section of the place table.
        const int number = map.Int("BLOCKNO");
        ASSERT_TRUE(places.Select("PLACE"));
        LoadedPicture scene;
        picture(places.Str("PATH") + places.Str(Key3(number).c_str()), scene);
    }

    ASSERT_TRUE(map.Select("CHARA"));
    // The figure keys are "0_0" plus slot_variant for slots 1 to 6 and variants 1 to 3, 19
    // pictures in all, each exactly 24 x 40.
    std::vector<std::string> keys = {"0_0"};
    for (int slot = 1; slot <= 6; ++slot)
        for (int v = 1; v <= 3; ++v)
            keys.push_back(std::to_string(slot) + "_" + std::to_string(v));
    for (const std::string& key : keys)
    {
        LoadedPicture figure;
        picture(mapFolder + map.Str(key.c_str()), figure);
        EXPECT_EQ(figure.picture.width, kSpriteW) << key;
        EXPECT_EQ(figure.picture.height, kSpriteH) << key;
    }
}

// The album: each thumbnail opens the picture it shows (the entry's first picture, which is shown whenever
// any of the others is), a movie entry shows the film and names a movie the game has, and only the categories
// that back can lead from carry the back button.
TEST_P(GameDataDepth, AlbumThumbnailsOpenTheirOwnPictures)
{
    Table album(m_base.Str("ALBUM"));
    Table bg(m_base.Str("BG"));
    ASSERT_TRUE(album.IsOpen());
    ASSERT_TRUE(bg.IsOpen());
    ASSERT_TRUE(m_base.Select("BASE"));
    Table movies(m_base.Str("MOVIE"));
    ASSERT_TRUE(movies.Select("MOVIE"));
    ASSERT_TRUE(album.Select("ALBUM"));
    const std::string folder = album.Str("PATH");
    // ENTRY is the category number that must lack the back button 194; every other category must
    // carry it.
    const int first = album.Int("ENTRY");
    // The extension of the NUM_CGS file name is reused for the film thumbnail's name.
    const std::string ext = std::filesystem::path(album.Str("NUM_CGS")).extension().string();
    std::vector<std::pair<int, std::string>> categories;
    // Categories are the ALBUM indexes 180 to 185 that exist; ALBUM is selected before each
    // lookup.
    for (int n = 180; n <= 185; ++n)
        if (album.Select("ALBUM") && album.Has(n))
            categories.emplace_back(n, album.Str(n));
    ASSERT_FALSE(categories.empty());
    // The ranges this lambda treats as always shown; an entry with several pictures must lead with
    // such a picture.
    const auto alwaysShown = [](int picture) { return picture < 500 || picture > 1011; };
    int movieEntries = 0;
    for (const auto& [number, name] : categories)
    {
        SCOPED_TRACE(name);
        ASSERT_TRUE(album.Select(name.c_str()));
        const std::string parts = album.Str("PARTS");
        gfile::Rat rat;
        const std::set<int32_t> ids = ExpectRat(InGame(folder + album.Str("BASE")), GetParam(), rat);
        EXPECT_EQ(ids.count(194) == 1, number != first) << "the back button of category " << number;
        // PARTS is a printf pattern with one integer: entry k's section is PARTS formatted with k,
        // counted from 0 until the first section that is missing.
        for (int k = 0;; ++k)
        {
            char section[64];
            std::snprintf(section, sizeof section, parts.c_str(), k);
            if (!album.Select(section))
                break;
            SCOPED_TRACE(section);
            std::vector<int> pictures;
            // Picture numbers are read from index 0 up to the first missing index or the first
            // value that atoi reads as 0.
            for (int i = 0; album.Has(i) && std::atoi(album.Str(i).c_str()) != 0; ++i)
                pictures.push_back(std::atoi(album.Str(i).c_str()));
            // MOVIE is optional and counts as 0 when it is absent.
            const int movie = album.Has("MOVIE") ? album.Int("MOVIE") : 0;
            const std::string thumb = album.Str("THUMB");
            // An entry without pictures is a movie entry: its thumbnail is "t_film" with the
            // NUM_CGS extension, and its movie must be non-zero, must exist, and must differ in
            // name from movie 0.
            if (pictures.empty())
            {
                ++movieEntries;
                EXPECT_EQ(thumb, "t_film" + ext);
                ASSERT_NE(movie, 0);
                EXPECT_TRUE(movies.Has(movie)) << "no movie " << movie;
                // The album keeps the ending's film, not the logo that opens every start.
                EXPECT_NE(movies.Str(movie), movies.Str(0)) << "movie " << movie;
                continue;
            }
            char key[16];
            // The thumbnail is "t_" followed by the BG table's name for the first picture, found
            // under its three-digit key, so picture 12 is looked up as "012".
            std::snprintf(key, sizeof key, "%03d", pictures[0]);
            ASSERT_TRUE(bg.Select("BG"));
            EXPECT_EQ(thumb, "t_" + bg.Str(key));
            EXPECT_TRUE(pictures.size() == 1 || alwaysShown(pictures[0]))
                << "picture " << pictures[0]
                << " may stay locked while a later one opens under its thumbnail";
        }
    }
    EXPECT_GT(movieEntries, 0) << "the album has no movie entry";
}

// Instances are named after each DepthCase's section, so every parameterised test runs once as
// TEX32 and once as TEX16.
INSTANTIATE_TEST_SUITE_P(Depths, GameDataDepth, ::testing::ValuesIn(kDepths),
                         [](const ::testing::TestParamInfo<DepthCase>& info) {
                             return std::string(info.param.section);
                         });

} // namespace
