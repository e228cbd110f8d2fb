// The album's picture pages over a small album written here: the unlock rules, which entries get a
// thumbnail, pages and their wrap, the viewer's steps, a movie entry's request, the digit display and the
// tables the page refuses. A stand-in album task owns the page and hands it the window's messages.
#include "screens/album/AlbumPage.h"
#include "ScreenFixture.h"

#include "TempDir.h"

#include "datakit/IdxWriter.h"
#include "datakit/ImageWriter.h"
#include "datakit/RatWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// The album task's part the page uses, over the fixture's window, device, base table and state.
class AlbumHost : public CScreenTask, public IAlbumOwner
{
public:
    // The fixture passes itself as the screen frame, so the host draws through the test's window,
    // device and state.
    explicit AlbumHost(IScreenFrame* screen) : CScreenTask(nullptr, screen) {}
    // The page closes its objects through the manager, which the base deletes.
    ~AlbumHost() override { page.reset(); }

    // Init stores the entry and creates the manager before anything else, because the page reaches
    // its graphics through AlbumManager. It then finds the album table and its folder, builds the
    // page and opens category 0. It returns 0 even when the category fails to open: the result
    // goes into opened, so Start succeeds for the refused tables too and the tests can still check
    // the page.
    LONG Init(TaskEntry* entry) override
    {
        m_pEntry = entry;
        // A failing manager returns its code before any page is made, so page stays empty.
        if (LONG result = CreateManager())
            return result;
        // The sample game names its album table in the base table, as the album task reads it; the small
        // albums of these tests lie in album/.
        const std::string program = Screen().GetProgramFolder();
        CIdxRead base(*Screen().GetBaseTable());
        // The ALBUM key is read only when the texture section opens. The tests' base table carries
        // no ALBUM key, and the album they write lies at the fallback path.
        const char* table = OpenTextureSection(base) ? base.GetStrFromKey("ALBUM") : nullptr;
        // Both the table name and the fallback are joined to the program folder, which SetUp
        // points at the temporary folder.
        m_table.Open((program + (table ? table : "album/album.tbl")).c_str());
        // The folder comes from the PATH key of the table's ALBUM section. WriteAlbum writes
        // "album\\" there, and "album/" stands in when the key or section is missing.
        const char* folder = m_table.OpenSection("ALBUM") ? m_table.GetStrFromKey("PATH") : nullptr;
        m_folder = program + (folder ? folder : "album/");
        page = std::make_unique<CAlbumPage>(*this);
        // opened starts at -1, so a test can tell whether Init reached this call and what the call
        // returned.
        opened = page->OpenCategory(0);
        entry->command = TASK_CMD_RUN;
        return 0;
    }

    // wParam carries the object's handle for a notification and the button id for a picture
    // button. Any other message is ignored.
    void OnUser(UINT msg, WPARAM wParam, LPARAM) override
    {
        if (msg == WM_GOBJ_NOTIFY)
            page->OnObjectNotify(reinterpret_cast<HGOBJ>(wParam));
        else if (msg == WM_RAT_BUTTON)
            page->OnButton(static_cast<LONG>(wParam));
    }

    CGMan& AlbumManager() override { return *m_pGMan; }
    CIdxRead& AlbumTable() override { return m_table; }
    const std::string& AlbumFolder() const override { return m_folder; }
    IScreenFrame& AlbumScreen() override { return Screen(); }
    // Requests are recorded instead of switching tasks, always with the INIT command and the
    // parameter narrowed to 32 bits, so a test can compare whole TaskRequest values.
    void RequestAlbumTask(int id, int mode, DWORD param) override
    {
        requests.push_back(TaskRequest{id, mode, TASK_CMD_INIT, static_cast<int32_t>(param)});
    }
    // Timers are kept in the order they were sent; the tests compare whole sequences.
    void SendAlbumTimer(WPARAM wParam) override { timers.push_back(static_cast<int>(wParam)); }

    std::unique_ptr<CAlbumPage> page;
    // Still -1 when Init never ran.
    LONG opened = -1;
    std::vector<TaskRequest> requests;
    std::vector<int> timers;

private:
    CIdxRead m_table;
    std::string m_folder;
};

constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFF0000FF;
// The priority a newly opened viewer picture gets. An earlier picture drops to 0x30000000 once the
// next one opens over it.
constexpr DWORD kViewerPriority = 0x70000000;

// The pictures of the viewer, by number.
const struct
{
    // Each number becomes bg/p<number>.t32, a solid 32x24 picture, plus a BG table line that maps
    // the number to that file.
    int number;
    uint32_t argb;
} kPictures[] = {{400, kRed}, {500, kGreen}, {531, kBlue}, {532, kBlue}, {1012, 0xFFFFFF00}};

// 13 entries of category 180: pictures (0 ends the list), movie.
struct EntryData
{
    // Written in order as the keys #0, #1, … of the entry's section.
    std::vector<int> pictures;
    // 0 writes no MOVIE key.
    int movie = 0;
};
// Entries 1, 3 and 4 hold only the pictures 500, 531 and 532, whose bits start cleared. Entry 2
// holds only movie 1, and entry 12 holds picture 400 plus movie 2. With six positions per page the
// 13 entries fill pages of 6, 6 and 1.
const std::vector<EntryData> kEntries = {
    {{400, 500, 1012}},
    {{500}},
    {{}, 1},
    {{531}},
    {{532}},
    {{400}},
    {{400}},
    {{400}},
    {{400}},
    {{400}},
    {{400}},
    {{400}},
    {{400}, 2},
};
// Six positions, so six thumbnails per page. Entry k sits at position k % 6; entry 5, for example,
// is at 90,50.
constexpr const char* kThumbPositions = "{010,010}{050,010}{090,010}{010,050}{050,050}{090,050}";

// flags pass through, so the button pictures can be made clickable. Every picture gets priority
// 10.
std::vector<uint8_t> Image(int w, int h, uint32_t argb, uint32_t flags = 0)
{
    datakit::Picture p = datakit::SolidPicture(w, h, argb);
    p.flags = flags;
    p.priority = 10;
    return datakit::WriteImage(datakit::ImageKind::T32, p);
}

class AlbumPageTest : public ScreenTaskTest
{
protected:
    // SetUp builds the pictures, the digit images, the category picture and the album table in the
    // temporary folder. It then makes that folder the program folder, so the host's Init reads
    // these files.
    void SetUp() override
    {
        ScreenTaskTest::SetUp();
        ASSERT_FALSE(m_dir.Path().empty());
        for (const char* sub : {"dat", "bg", "album"})
            std::filesystem::create_directories(m_dir.Path() / sub);
        // TEX32 and TEX16 name the same BG table, so whichever texture section the device's format
        // picks finds the pictures.
        m_dir.Write("dat/vq_base.tbl",
                    Text("[TEX32]\r\nBG=dat\\vq_bg.tbl\r\n[TEX16]\r\nBG=dat\\vq_bg.tbl\r\n"));
        datakit::IdxTable bg;
        auto& pictures = bg.Section("BG");
        // The BG lines name bare file names, resolved under this PATH.
        pictures.lines.push_back({"PATH", "bg\\"});
        for (const auto& p : kPictures)
        {
            const std::string file = "p" + std::to_string(p.number) + ".t32";
            pictures.lines.push_back({std::to_string(p.number), file});
            m_dir.Write("bg/" + file, Image(32, 24, p.argb));
        }
        m_dir.Write("dat/vq_bg.tbl", Text(datakit::WriteIdxText(bg)));
        // Each digit is as wide as its value + 2, so that its picture tells which digit it is.
        for (int d = 0; d < 10; ++d)
        {
            // The small digits (s) are 4 pixels high and the large ones (l) are 5. Digit 3, for
            // example, is a 5-pixel-wide picture, which DigitAt reads back as 3.
            m_dir.Write("album/s" + std::to_string(d) + ".t32", Image(d + 2, 4, 0xFFFFFFFF));
            m_dir.Write("album/l" + std::to_string(d) + ".t32", Image(d + 2, 5, 0xFFFFFFFF));
        }
        // Every thumbnail is this grey, which the device-reset test probes for.
        m_dir.Write("album/thumb.t32", Image(12, 9, 0xFF808080));
        WriteCategoryPicture();
        WriteAlbum(kThumbPositions);
        m_base.Close();
        UseFolder(m_dir.Folder());
    }

    CTask* Make(int id) override
    {
        if (id == TASK_ID_APPENDIX)
            return new AlbumHost(this);
        return ScreenTaskTest::Make(id);
    }

    static std::vector<uint8_t> Text(const std::string& s)
    {
        return std::vector<uint8_t>(s.begin(), s.end());
    }

    // The category picture has 4 frames, with frame 2 as idle and frame 3 as end. The background's
    // alpha goes from 0 at frame 0 to full at frame 2 and back to 0 at frame 3. Nine 4x4 clickable
    // buttons, ids 186 to 194, follow the same fade at x = (id - 186) * 5, y = 40: 186 at x 0 and
    // 194 at x 40.
    void WriteCategoryPicture()
    {
        m_dir.Write("album/back.t32", Image(64, 48, 0xFF202020));
        datakit::RatLayout rat;
        rat.frameCount = 4;
        rat.idleFrame = 2;
        rat.endFrame = 3;
        datakit::RatPicture back;
        back.file = "back.t32";
        back.keys = {mkKey(0, 0x00FFFFFF), mkKey(2, 0xFFFFFFFF), mkKey(3, 0x00FFFFFF)};
        rat.pictures.push_back(back);
        for (int id = 186; id <= 194; ++id)
        {
            const std::string stem = "b" + std::to_string(id);
            m_dir.Write("album/" + stem + ".t32", Image(4, 4, 0xFF404040, datakit::kPicClickable));
            m_dir.Write("album/" + stem + "l.t32", Image(4, 4, 0xFF101010, datakit::kPicClickable));
            datakit::RatPicture b;
            b.file = stem + ".t32";
            b.buttonId = id;
            b.keys = {mkKey(0, 0x00FFFFFF, (id - 186) * 5, 40), mkKey(2, 0xFFFFFFFF, (id - 186) * 5, 40),
                      mkKey(3, 0x00FFFFFF, (id - 186) * 5, 40)};
            rat.pictures.push_back(b);
        }
        m_dir.Write("album/cat.rat", datakit::WriteRat(rat));
    }

    static datakit::RatKey mkKey(int frame, uint32_t color, int x = 0, int y = 0)
    {
        datakit::RatKey k;
        k.frame = frame;
        k.color = color;
        k.x = x;
        k.y = y;
        return k;
    }

    // The ALBUM section makes 180 the opening category. #180 and #181 name the CG and SMALL
    // sections, and NUM_* give the digit file patterns. In POINTS, a two-digit key lists the
    // units' place first: TOTAL2 puts 42's 2 at x 44 and its 4 at x 40.
    void WriteAlbum(const std::string& thumbPositions, const std::string& parts = "CG_%02d")
    {
        datakit::IdxTable album;
        album.Section("ALBUM").lines = {{"PATH", "album\\"},   {"ENTRY", "180"},       {"#180", "CG"},
                                        {"#181", "SMALL"},     {"NUM_CGS", "s%d.t32"}, {"NUM_CGL", "l%d.t32"},
                                        {"NUM_BGM", "l%d.t32"}};
        album.Section("POINTS").lines = {{"THUMB", thumbPositions},        {"TOTAL1", "{040,000}"},
                                         {"TOTAL2", "{044,000}{040,000}"}, {"CG1", "{020,000}"},
                                         {"CG2", "{024,000}{020,000}"},    {"PAGE1", "{030,030}"},
                                         {"PAGE2", "{034,030}{030,030}"}};
        album.Section("CG").lines = {{"BASE", "cat.rat"}, {"PARTS", parts}};
        for (size_t k = 0; k < kEntries.size(); ++k)
        {
            char name[16];
            // Entry sections are always named CG_00 to CG_12 whatever parts says. A parts pattern
            // other than the default therefore names sections that are not there, and the category
            // gets no entries.
            std::snprintf(name, sizeof name, "CG_%02d", static_cast<int>(k));
            auto& section = album.Section(name);
            for (size_t i = 0; i < kEntries[k].pictures.size(); ++i)
                section.lines.push_back({"#" + std::to_string(i), std::to_string(kEntries[k].pictures[i])});
            if (kEntries[k].movie)
                section.lines.push_back({"MOVIE", std::to_string(kEntries[k].movie)});
            // Every entry, locked or not, names a thumbnail; the page decides which ones load it.
            section.lines.push_back({"THUMB", "thumb.t32"});
        }
        // The second category has a single entry showing picture 400.
        album.Section("SMALL").lines = {{"BASE", "cat.rat"}, {"PARTS", "SMALL_%d"}};
        album.Section("SMALL_0").lines = {{"#0", "400"}, {"THUMB", "thumb.t32"}};
        m_dir.Write("album/album.tbl", Text(datakit::WriteIdxText(album)));
    }

    // Bits run on across consecutive ints: bit 33 sets bit 1 of firstInt + 1. Bit 31 gives a
    // negative int32.
    void Unlock(int firstInt, int bit)
    {
        m_state->settings[firstInt + bit / 32] |= int32_t(1u << (bit % 32));
    }

    // The album started and its category's in part played to the idle frame.
    void Open()
    {
        // REPLACE makes a new host, so a second Open in the same test reads the settings as they
        // are now.
        ASSERT_EQ(Start(TASK_ID_APPENDIX, TASK_MODE_REPLACE, 0), 0);
        ASSERT_NE(Host(), nullptr);
        ASSERT_EQ(Host()->opened, 0);
        // The category picture's opening part runs in frames, so the test ticks until the page
        // reports ready, or fails after 2 seconds.
        ASSERT_TRUE(RunUntil([&] { return (Page().GetState() & CAlbumPage::PAGE_READY) != 0; }, 2.0));
    }

    // Null when no entry exists or the active task is not the album host.
    AlbumHost* Host() const { return dynamic_cast<AlbumHost*>(Entry() ? Entry()->task : nullptr); }
    CAlbumPage& Page() const { return *Host()->page; }
    CGMan& Man() const { return *Host()->GetManager(); }

    // The digit a slot shows (its picture's width - 2), -1 for none, and where.
    int DigitAt(int slot, POINT* at = nullptr) const
    {
        // From the assertions below: slots 0 and 1 hold the unlocked count (units, tens), slots 2
        // and 3 the entry total (units, tens), and slot 4 the page number.
        HGOBJ h = Page().GetDigits()[slot];
        RECT rc{};
        if (!h || !Man().GetRect(h, &rc))
            return -1;
        if (at)
            *at = POINT{rc.left, rc.top};
        return rc.right - rc.left - 2;
    }

    // Entries whose thumbnail bytes were loaded, whether or not their page is shown.
    std::vector<int> Thumbed() const
    {
        std::vector<int> with;
        for (size_t k = 0; k < Page().GetEntries().size(); ++k)
            if (!Page().GetEntries()[k].thumbData.empty())
                with.push_back(static_cast<int>(k));
        return with;
    }

    // Whether the category picture's button is locked: locking it again changes nothing.
    bool IsLocked(LONG id) const
    {
        if (Man().LockRatButton(Page().GetCategoryPicture(), id, TRUE) != 0)
            return true;
        // The probe's lock did take effect, so it is undone to leave the button as it was.
        Man().LockRatButton(Page().GetCategoryPicture(), id, FALSE);
        return false;
    }

    void WaitViewerShown()
    {
        // Ready, done fading in, and either a picture shown or a movie requested.
        ASSERT_TRUE(RunUntil(
            [&] {
                return (Page().GetState() & CAlbumPage::PAGE_READY) &&
                       !(Page().GetState() & CAlbumPage::PAGE_FADING_IN) &&
                       (Page().GetState() &
                        (CAlbumPage::PAGE_PICTURE_SHOWN | CAlbumPage::PAGE_MOVIE_REQUESTED));
            },
            2.0));
    }

    TempDir m_dir{"vqalbum"};
};

TEST(AlbumUnlockRules, PicturesAndMoviesFollowTheirSettingsBits)
{
    const struct
    {
        const char* name;
        bool movie;
        int number;
        // The ints and bits below follow one numbering. Pictures 500 to 1011 count from bit 0 of
        // int 20, so 532 (the 33rd) is bit 0 of int 21 and 1011 is bit 31 of int 35. Movies 1 to
        // 128 count from int 16.
        int settingsInt; // -1: no bit
        int bit;
        bool always;
    } cases[] = {
        {"picture 400", false, 400, -1, 0, true},     {"picture 1012", false, 1012, -1, 0, true},
        {"picture 499", false, 499, -1, 0, true},     {"picture 500", false, 500, 20, 0, false},
        {"picture 531", false, 531, 20, 31, false},   {"picture 532", false, 532, 21, 0, false},
        {"picture 1011", false, 1011, 35, 31, false}, {"movie 1", true, 1, 16, 0, false},
        {"movie 33", true, 33, 17, 0, false},         {"movie 128", true, 128, 19, 31, false},
        {"movie 129", true, 129, -1, 0, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto check = [&](const SettingsRecord& s) {
            return c.movie ? IsAlbumMovieAvailable(s, c.number) : IsAlbumPictureUnlocked(s, c.number);
        };
        // Only the ints from SETTING_MOVIE_BITS up to SETTING_COUNT are cleared; the ones below
        // stay at their defaults.
        SettingsRecord none;
        for (int i = SETTING_MOVIE_BITS; i < SETTING_COUNT; ++i)
            none[i] = 0;
        EXPECT_EQ(check(none), c.always);
        if (c.settingsInt < 0)
            continue;
        SettingsRecord one = none;
        one[c.settingsInt] = int32_t(1u << c.bit);
        EXPECT_TRUE(check(one));
        // Every other bit set: still locked.
        SettingsRecord others = none;
        for (int i = SETTING_MOVIE_BITS; i < SETTING_COUNT; ++i)
            others[i] = -1;
        // Every bit in the range is set except the case's own.
        others[c.settingsInt] = int32_t(~(1u << c.bit));
        EXPECT_FALSE(check(others));
    }
    SettingsRecord all;
    for (int i = SETTING_MOVIE_BITS; i < SETTING_COUNT; ++i)
        all[i] = -1;
    // Movie 0 is unavailable even with every bit set.
    EXPECT_FALSE(IsAlbumMovieAvailable(all, 0));
}

TEST_F(AlbumPageTest, TheUnlockBitsChooseTheEntriesWithThumbnails)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_EQ(Page().GetCategory(), 180);
    ASSERT_EQ(Page().GetEntryCount(), 13);
    // Locked: 500 alone, the unseen movie, 531, 532.
    EXPECT_EQ(Thumbed(), (std::vector<int>{0, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(Page().GetUnlockedCount(), 9);
    EXPECT_EQ(Page().GetEntries()[0].pictures, (std::vector<int32_t>{400, 1012}));
    EXPECT_EQ(Page().GetEntries()[12].nMovie, 0);
    // The first page's thumbnails, at their positions.
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(Page().GetEntries()[k].hThumb != nullptr, k == 0 || k == 5) << k;
    RECT rc{};
    ASSERT_TRUE(Man().GetRect(Page().GetEntries()[5].hThumb, &rc));
    EXPECT_EQ(rc.left, 90);
    EXPECT_EQ(rc.top, 50);
    // Counts: 13 entries (two digits, units first), 9 unlocked, page 1.
    POINT at{};
    // The total of 13 uses TOTAL2: units 3 at x 44, tens 1 at x 40. The 9 unlocked entries fit CG1
    // at x 20, which leaves slot 1 empty. Slot 4 shows page 1 while GetPage is 0.
    EXPECT_EQ(DigitAt(2, &at), 3);
    EXPECT_EQ(at.x, 44);
    EXPECT_EQ(DigitAt(3, &at), 1);
    EXPECT_EQ(at.x, 40);
    EXPECT_EQ(DigitAt(0, &at), 9);
    EXPECT_EQ(at.x, 20);
    EXPECT_EQ(DigitAt(1), -1);
    EXPECT_EQ(DigitAt(4), 1);

    // With these three bits, 12 of 13 entries are unlocked, so slot 0 shows 2 and slot 1 shows 1.
    // Entry 4 (532 alone) stays locked.
    Unlock(SETTING_PICTURE_BITS, 0);  // 500
    Unlock(SETTING_PICTURE_BITS, 31); // 531
    Unlock(SETTING_MOVIE_BITS, 0);    // movie 1
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_EQ(Thumbed(), (std::vector<int>{0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12}));
    // An unlocked picture joins its entry's list in table order.
    EXPECT_EQ(Page().GetEntries()[0].pictures, (std::vector<int32_t>{400, 500, 1012}));
    EXPECT_EQ(Page().GetEntries()[2].nMovie, 1);
    // A movie-only entry has no pictures to step through.
    EXPECT_TRUE(Page().GetEntries()[2].pictures.empty());
    // Movie 2's bit is unset: only the entry's picture counts.
    EXPECT_EQ(Page().GetEntries()[12].nMovie, 0);
    EXPECT_EQ(DigitAt(0), 2);
    EXPECT_EQ(DigitAt(1), 1);
}

TEST_F(AlbumPageTest, ThirteenEntriesMakeThreePagesThatWrap)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    // 13 entries at 6 per page make 3 pages. On a full page all six thumbnail buttons, 186 to 191,
    // stay unlocked, even those of locked entries.
    EXPECT_EQ(Page().GetPageCount(), 3);
    for (LONG id = 186; id <= 191; ++id)
        EXPECT_FALSE(IsLocked(id)) << id;

    // Going back from page 0 wraps to the last page, whose number shows as 3.
    EXPECT_EQ(Page().OnButton(CAlbumPage::ALBUM_PAGE_PREVIOUS), 0);
    EXPECT_EQ(Page().GetPage(), 2);
    EXPECT_EQ(DigitAt(4), 3);
    // Only entry 12 is on the last page.
    EXPECT_FALSE(IsLocked(186));
    for (LONG id = 187; id <= 191; ++id)
        EXPECT_TRUE(IsLocked(id)) << id;
    EXPECT_NE(Page().GetEntries()[12].hThumb, nullptr);
    // The first page's shown thumbnail fades out and goes at the next change.
    ASSERT_TRUE(RunUntil([&] { return !Man().IsShow(Page().GetEntries()[0].hThumb); }, 1.0));

    // Going forward from the last page wraps to page 0.
    EXPECT_EQ(Page().OnButton(CAlbumPage::ALBUM_PAGE_NEXT), 0);
    EXPECT_EQ(Page().GetPage(), 0);
    EXPECT_EQ(DigitAt(4), 1);
    EXPECT_EQ(Page().OnButton(CAlbumPage::ALBUM_PAGE_NEXT), 0);
    EXPECT_EQ(Page().GetPage(), 1);
    EXPECT_EQ(DigitAt(4), 2);
    // An id the page does not handle returns -1.
    EXPECT_EQ(Page().OnButton(195), -1);
}

// A full-screen switch releases and re-creates the page textures: the thumbnails, opened from memory under
// their bare names, the movie's among them, come back as they were drawn and not as empty tiles.
TEST_F(AlbumPageTest, ThumbnailsComeBackAfterADeviceReset)
{
    Unlock(SETTING_MOVIE_BITS, 0); // entry 2's movie
    ASSERT_NO_FATAL_FAILURE(UseGameSize());
    ASSERT_NO_FATAL_FAILURE(Open());
    // Each probe lies inside a 12x9 thumbnail, offset 5,4 from its position: entry 0 at 10,10,
    // entry 2 at 90,10 and entry 5 at 90,50.
    const POINT probes[] = {{15, 14}, {95, 14}, {95, 54}}; // entries 0, 2 (the movie) and 5
    for (int k : {0, 2, 5})
    {
        HGOBJ thumb = Page().GetEntries()[static_cast<size_t>(k)].hThumb;
        ASSERT_NE(thumb, nullptr) << k;
        // The effect must end first, or the grey would still be mid-fade when the frame is read.
        ASSERT_TRUE(RunUntil([&] { return Man().GetState(thumb, GOBJ_STATE_EFFECT) == 0; }, 2.0)) << k;
    }
    ASSERT_NO_FATAL_FAILURE(Render());
    for (const POINT& p : probes)
        EXPECT_EQ(Pixel(p.x, p.y) & 0xFFFFFF, 0x808080u) << p.x << "," << p.y;
    // The whole frame is kept so it can be compared pixel for pixel after the reset.
    const std::vector<DWORD> before = m_frame;

    // Textures are released before the device's Reset and re-created after it, the order the
    // device needs.
    EXPECT_EQ(m_stack->OnInvalidateDevice(), 0);
    D3DPRESENT_PARAMETERS pp = WindowedParameters(m_hwnd, false);
    ASSERT_EQ(m_device->Reset(&pp), D3D_OK);
    EXPECT_EQ(m_stack->OnValidateDevice(m_device), 0);
    ASSERT_NO_FATAL_FAILURE(Render());
    for (const POINT& p : probes)
        EXPECT_EQ(Pixel(p.x, p.y) & 0xFFFFFF, 0x808080u) << p.x << "," << p.y;
    EXPECT_EQ(m_frame, before);
}

TEST_F(AlbumPageTest, TheViewerStepsThroughTheUnlockedPicturesAndClosesAfterTheLast)
{
    Unlock(SETTING_PICTURE_BITS, 0); // 500
    ASSERT_NO_FATAL_FAILURE(Open());
    // Button 186 is the first slot of page 0, entry 0. With 500 unlocked, that entry shows 400
    // (red), 500 (green) and 1012 (yellow).
    Page().OpenEntry(186);
    HGOBJ first = Page().GetViewer();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Man().GetPriority(first), kViewerPriority);
    EXPECT_EQ(Page().GetSelected(), 0);
    // A second entry does not open over it, and nothing advances while it fades in.
    Page().OpenEntry(191);
    Page().Advance();
    EXPECT_EQ(Page().GetViewer(), first);
    EXPECT_EQ(Page().GetShownIndex(), 0);
    ASSERT_NO_FATAL_FAILURE(WaitViewerShown());
    EXPECT_EQ(Host()->timers, std::vector<int>{ALBUM_TIMER_HIDE_BUTTONS});
    EXPECT_FALSE(Man().IsShow(Page().GetCategoryPicture()));
    ASSERT_NO_FATAL_FAILURE(Render());
    // The 32x24 red picture covers 5,5.
    EXPECT_EQ(Pixel(5, 5) & 0xFFFFFF, 0xFF0000u);

    Page().Advance();
    EXPECT_EQ(Page().GetShownIndex(), 1);
    EXPECT_NE(Page().GetViewer(), first);
    // The earlier picture stays underneath at the lower priority until the viewer closes.
    EXPECT_EQ(Man().GetPriority(first), 0x30000000u);
    ASSERT_NO_FATAL_FAILURE(WaitViewerShown());
    ASSERT_NO_FATAL_FAILURE(Render());
    EXPECT_EQ(Pixel(5, 5) & 0xFFFFFF, 0x00FF00u);
    Page().Advance();
    EXPECT_EQ(Page().GetShownIndex(), 2);
    ASSERT_NO_FATAL_FAILURE(WaitViewerShown());

    // Past 1012, the last: the album comes back and the viewer fades out, the earlier picture with it.
    Host()->timers.clear();
    // Advancing past the last picture resets the index and brings the category picture and its
    // buttons back.
    Page().Advance();
    EXPECT_EQ(Page().GetShownIndex(), 0);
    EXPECT_EQ(Host()->timers, std::vector<int>{ALBUM_TIMER_SHOW_BUTTONS});
    EXPECT_TRUE(Man().IsShow(Page().GetCategoryPicture()));
    ASSERT_TRUE(RunUntil([&] { return Page().GetViewer() == nullptr; }, 1.0));
    EXPECT_EQ(Page().GetState() & (CAlbumPage::PAGE_VIEW_PICTURES | CAlbumPage::PAGE_PICTURE_SHOWN), 0u);
    EXPECT_TRUE(Page().GetState() & CAlbumPage::PAGE_READY);
    // Once the viewer has gone, no yellow or green picture is left at 5,5.
    ASSERT_NO_FATAL_FAILURE(Render(0xFF000000));
    EXPECT_NE(Pixel(5, 5) & 0xFFFFFF, 0xFFFF00u);
    EXPECT_NE(Pixel(5, 5) & 0xFFFFFF, 0x00FF00u);
    EXPECT_TRUE(Host()->requests.empty());

    // Escape in the middle of the pictures closes everything too.
    Page().OpenEntry(186);
    ASSERT_NO_FATAL_FAILURE(WaitViewerShown());
    Page().Advance();
    ASSERT_NO_FATAL_FAILURE(WaitViewerShown());
    // Closing mid-sequence also removes the picture shown earlier.
    Page().CloseViewer();
    ASSERT_TRUE(RunUntil([&] { return Page().GetViewer() == nullptr; }, 1.0));
    ASSERT_NO_FATAL_FAILURE(Render(0xFF000000));
    EXPECT_NE(Pixel(5, 5) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(AlbumPageTest, AMovieEntryAsksForTheMovieOnceItsBlackIsIn)
{
    Unlock(SETTING_MOVIE_BITS, 0);
    ASSERT_NO_FATAL_FAILURE(Open());
    // Button 188 is slot 2 of page 0, entry 2, whose only content is movie 1.
    Page().OpenEntry(188);
    ASSERT_NE(Page().GetViewer(), nullptr);
    EXPECT_TRUE(Page().GetState() & CAlbumPage::PAGE_VIEW_MOVIE);
    EXPECT_EQ(Host()->timers, std::vector<int>{ALBUM_TIMER_MOVIE_STARTS});
    EXPECT_TRUE(Host()->requests.empty());
    ASSERT_NO_FATAL_FAILURE(WaitViewerShown());
    // The movie is requested only after the black fade-in finishes, as a call so the album stays
    // below it.
    ASSERT_EQ(Host()->requests.size(), 1u);
    EXPECT_EQ(Host()->requests[0], (TaskRequest{TASK_ID_MOVIE, TASK_MODE_CALL, TASK_CMD_INIT, 0x10001}));
    EXPECT_EQ(Host()->timers, (std::vector<int>{ALBUM_TIMER_MOVIE_STARTS, ALBUM_TIMER_HIDE_BUTTONS}));

    // Back from the movie, as the album does on its first update.
    Page().SetReady();
    Page().CloseViewer();
    ASSERT_TRUE(RunUntil([&] { return Page().GetViewer() == nullptr; }, 1.0));
    EXPECT_EQ(Host()->timers, (std::vector<int>{ALBUM_TIMER_MOVIE_STARTS, ALBUM_TIMER_HIDE_BUTTONS,
                                                ALBUM_TIMER_SHOW_BUTTONS, ALBUM_TIMER_MOVIE_CLOSED}));
    EXPECT_EQ(Page().GetState() & (CAlbumPage::PAGE_VIEW_MOVIE | CAlbumPage::PAGE_MOVIE_REQUESTED), 0u);
}

TEST_F(AlbumPageTest, LockedEntriesAndIdsOutsideThePageOpenNothing)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    // 500 alone, the unseen movie, and ids that are no thumbnail.
    for (LONG id : {187L, 188L, 185L, 192L, 0L, -5L, 100000L})
    {
        // 187 and 188 are entries 1 and 2, both locked here. 185 and 192 lie outside the six
        // thumbnail buttons, and 0, -5 and 100000 match no button.
        Page().OpenEntry(id);
        EXPECT_EQ(Page().GetViewer(), nullptr) << id;
    }
    // The last page holds one entry: the other five buttons name none.
    Page().OnButton(CAlbumPage::ALBUM_PAGE_PREVIOUS);
    for (LONG id = 187; id <= 191; ++id)
    {
        Page().OpenEntry(id);
        EXPECT_EQ(Page().GetViewer(), nullptr) << id;
    }
    Page().OpenEntry(186);
    EXPECT_NE(Page().GetViewer(), nullptr);
    EXPECT_EQ(Page().GetSelected(), 12);
    // Opening a picture entry sends no timer; the hide timer waits until the picture is shown.
    EXPECT_TRUE(Host()->timers.empty());
}

TEST_F(AlbumPageTest, DrawNumberShowsAtMostTwoDigits)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    HGOBJ slots[2] = {};
    const struct
    {
        int value;
        const char* key;
        int units, tens;
    } cases[] = {{42, "TOTAL2", 2, 4}, {7, "TOTAL1", 7, -1}, {123, "TOTAL2", 9, 9}, {0, "TOTAL1", 0, -1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        ASSERT_EQ(DrawNumber(*Host(), c.value, c.key, "NUM_CGS", slots), 0);
        RECT rc{};
        ASSERT_TRUE(Man().GetRect(slots[0], &rc));
        EXPECT_EQ(rc.right - rc.left - 2, c.units);
        EXPECT_EQ(rc.left, c.tens < 0 ? 40 : 44);
        if (c.tens < 0)
        {
            // A tens digit of an earlier number does not stay behind.
            EXPECT_EQ(slots[1], nullptr);
            continue;
        }
        ASSERT_TRUE(Man().GetRect(slots[1], &rc));
        EXPECT_EQ(rc.right - rc.left - 2, c.tens);
        EXPECT_EQ(rc.left, 40);
    }
    // Two digits where the table has one position, and a pattern that is no number's, are refused.
    EXPECT_EQ(DrawNumber(*Host(), 42, "TOTAL1", "NUM_CGS", slots), kBadData);
    EXPECT_EQ(DrawNumber(*Host(), 4, "TOTAL1", "NO_SUCH_KEY", slots), kBadData);
    // The test owns the digit objects DrawNumber left in its own slots, so it closes them.
    for (HGOBJ h : slots)
        if (h)
            Man().CloseGObj(h);
}

TEST_F(AlbumPageTest, ACategoryWithoutThumbnailPositionsOrEntriesIsHandled)
{
    const struct
    {
        const char* name;
        const char* positions;
        const char* parts;
        LONG result;
        int entries;
    } cases[] = {
        {"no positions", "", "CG_%02d", kBadData, 0},
        {"unreadable positions", "{1,2", "CG_%02d", kBadData, 0},
        {"a string pattern of the entries", kThumbPositions, "CG_%s", 0, 0},
        {"entries named by no number", kThumbPositions, "CG", 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // album.tbl is rewritten before each Start, and the new host reads it afresh.
        WriteAlbum(c.positions, c.parts);
        ASSERT_EQ(Start(TASK_ID_APPENDIX, TASK_MODE_REPLACE, 0), 0);
        ASSERT_NE(Host(), nullptr);
        EXPECT_EQ(Host()->opened, c.result);
        EXPECT_EQ(Page().GetEntryCount(), c.entries);
        EXPECT_EQ(Page().GetPageCount(), 0);
        // This only runs frames for 0.3 seconds, so an unfinished page has time to show any
        // trouble.
        RunUntil([&] { return false; }, 0.3);
        // Nothing to page through or open.
        EXPECT_EQ(Page().OnButton(CAlbumPage::ALBUM_PAGE_PREVIOUS), 0);
        EXPECT_EQ(Page().OnButton(CAlbumPage::ALBUM_PAGE_NEXT), 0);
        Page().OpenEntry(186);
        EXPECT_EQ(Page().GetViewer(), nullptr);
        EXPECT_EQ(Page().GetPage(), 0);
        // Unreadable positions refuse the category before its picture is made. An entry pattern
        // that finds no sections still shows the category picture, with no entries.
        EXPECT_EQ(Page().GetCategoryPicture() != nullptr, c.result == 0);
    }
}

TEST_F(AlbumPageTest, CategoriesChangeAndAMissingOneLeavesThePage)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    // Button 181 matches the #181 key and opens the SMALL category with its one entry, so the
    // total's units slot shows 1.
    EXPECT_EQ(Page().OnButton(181), 0);
    EXPECT_EQ(Page().GetCategory(), 181);
    EXPECT_EQ(Page().GetEntryCount(), 1);
    ASSERT_TRUE(RunUntil([&] { return (Page().GetState() & CAlbumPage::PAGE_READY) != 0; }, 2.0));
    EXPECT_EQ(DigitAt(2), 1);
    // Back returns to the first category.
    Page().OnButton(CAlbumPage::ALBUM_BACK);
    EXPECT_EQ(Page().GetCategory(), 180);
    ASSERT_TRUE(RunUntil([&] { return (Page().GetState() & CAlbumPage::PAGE_READY) != 0; }, 2.0));
    HGOBJ picture = Page().GetCategoryPicture();
    // 183 has no #183 key, so the open is refused and the current category, picture and entries
    // stay.
    EXPECT_EQ(Page().OpenCategory(183), kBadData);
    EXPECT_EQ(Page().GetCategory(), 180);
    EXPECT_EQ(Page().GetCategoryPicture(), picture);
    EXPECT_EQ(Page().GetEntryCount(), 13);
}

// No SetUp writes an album here, so the host reads the album of the fixture's own program folder.
class SampleAlbumPageTest : public ScreenTaskTest
{
protected:
    CTask* Make(int id) override
    {
        if (id == TASK_ID_APPENDIX)
            return new AlbumHost(this);
        return ScreenTaskTest::Make(id);
    }
    AlbumHost* Host() const { return dynamic_cast<AlbumHost*>(Entry() ? Entry()->task : nullptr); }
};

TEST_F(SampleAlbumPageTest, TheFirstCategoryShowsTwoPagesOfScenes)
{
    // Sets the first bit of the movie bits, movie 1's.
    m_state->settings[SETTING_MOVIE_BITS] = 1;
    UseGameSize();
    ASSERT_EQ(Start(TASK_ID_APPENDIX, TASK_MODE_REPLACE, 0), 0);
    ASSERT_NE(Host(), nullptr);
    ASSERT_EQ(Host()->opened, 0);
    CAlbumPage& page = *Host()->page;
    EXPECT_EQ(page.GetCategory(), 180);
    EXPECT_EQ(page.GetEntryCount(), 8);
    EXPECT_EQ(page.GetPageCount(), 2);
    ASSERT_TRUE(RunUntil([&] { return (page.GetState() & CAlbumPage::PAGE_READY) != 0; }, 3.0));
    RunUntil([] { return false; }, 0.5);
    // The scenes 500 and up wait for the story; the hill (alone, and first before the lanterns), the
    // lighthouse, the dawn and the movie do not.
    std::vector<int> with;
    // An entry counts as unlocked whether its thumbnail is already shown or only loaded.
    for (int k = 0; k < page.GetEntryCount(); ++k)
        if (page.GetEntries()[k].hThumb || !page.GetEntries()[k].thumbData.empty())
            with.push_back(k);
    EXPECT_EQ(with, (std::vector<int>{0, 2, 3, 5, 7}));
    EXPECT_EQ(page.GetEntries()[3].nMovie, 1);
    EXPECT_EQ(page.GetEntries()[7].pictures, (std::vector<int32_t>{400}));
    ASSERT_NO_FATAL_FAILURE(Render());
    // ORN_ALBUM_SNAPSHOTS names a folder to keep the frames in, for looking at them.
    Snapshot("ORN_ALBUM_SNAPSHOTS", "album_page");

    page.OpenEntry(188);
    ASSERT_TRUE(RunUntil([&] { return (page.GetState() & CAlbumPage::PAGE_PICTURE_SHOWN) != 0; }, 2.0));
    ASSERT_NO_FATAL_FAILURE(Render());
    Snapshot("ORN_ALBUM_SNAPSHOTS", "album_viewer");
    // The lighthouse scene: a dark sky with the lamp's glow at the upper right.
    const auto sum = [](DWORD c) { return ((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF); };
    EXPECT_LT(sum(Pixel(20, 20)), 3u * 0x50);
    EXPECT_GT(sum(Pixel(480, 214)), 3u * 0xB0);
}

} // namespace
