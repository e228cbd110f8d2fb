/*
 * Runs one page of the album: a category picture with up to six thumbnail buttons per page, page
 * and count digits, and a viewer that shows an entry's pictures one after another or puts a black
 * curtain in front of its movie. OpenCategory reads a category's entries from the album table and
 * keeps each unlocked thumbnail's bytes. The category picture's fade-in notification in
 * OnObjectNotify then shows the page and sets PAGE_READY, which OpenEntry, Advance, Back and the
 * page turns wait for. Viewer objects pass through fade-in, shown and fade-out notifications, with
 * PAGE_FADING_IN, PAGE_PICTURE_SHOWN and PAGE_MOVIE_REQUESTED recording the step. The free
 * functions decide unlocking from bit fields in the settings and draw two-digit numbers for the
 * album and its music player.
 */
#include "screens/album/AlbumPage.h"

#include "Orn2DGrp/CGMan.h"
#include "OrnBase/ArxIOProc.h"
#include "OrnBase/CIdxRead.h"
#include "OrnBase/CLog.h"
#include "OrnBase/CMem.h"
#include "frame/GameDef.h"
#include "frame/NumberPair.h"
#include "frame/ScreenTask.h"
#include "frame/TablePattern.h"
#include "frame/state/GameState.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr DWORD kFadeMs = 200;
constexpr DWORD kViewerPriority = 0x70000000;
constexpr DWORD kPreviousViewerPriority = 0x30000000;
// The category picture carries six thumbnail buttons; more positions would reach the page buttons' ids.
constexpr size_t kThumbButtons = 6;
constexpr int kDigitMax = 99;
// The page counter shows two digits.
constexpr int kMaxEntries = static_cast<int>(kThumbButtons) * kDigitMax;
// Reading an entry stops after 512 picture keys. Picture numbers above 99999 and movie numbers
// above 0xFFFF are logged and skipped.
constexpr int kMaxPicturesPerEntry = 512;
constexpr int kMaxPictureNumber = 99999;
// The movie request carries the number in its low 16 bits.
constexpr int kMaxMovieNumber = 0xFFFF;
constexpr int32_t kMovieFromAlbum = 0x10000;

// Each counter owns two slots of m_ahDigits: its own index holds the units digit and the next
// index the tens digit.
enum : int
{
    DIGITS_UNLOCKED = 0,
    DIGITS_TOTAL = 2,
    DIGITS_PAGE = 4,
};

// The "{x,y}" pairs of POINTS/key, at most limit of them.
std::vector<std::pair<int, int>> ReadPairs(CIdxRead& table, const char* key, size_t limit)
{
    // Parsing stops at the limit or at the first text that is not a pair, so a short list yields
    // fewer pairs than asked for.
    std::vector<std::pair<int, int>> pairs;
    const char* text = table.OpenSection("POINTS") ? table.GetStrFromKey(key) : nullptr;
    int pair[2] = {};
    while (pairs.size() < limit && (text = ParseNumberPair(text, pair)) != nullptr)
        pairs.emplace_back(pair[0], pair[1]);
    return pairs;
}

const SettingsRecord* SettingsOf(IAlbumOwner& owner)
{
    const GameState* state = owner.AlbumScreen().GetGameState();
    return state ? &state->settings : nullptr;
}

bool IsBitSet(const SettingsRecord& settings, int firstInt, int bit)
{
    // Bits are packed 32 to an int, starting at firstInt: bit 37 is bit 5 of settings[firstInt +
    // 1].
    return (static_cast<uint32_t>(settings[firstInt + bit / 32]) >> (bit % 32)) & 1u;
}

} // namespace

bool IsAlbumPictureUnlocked(const SettingsRecord& settings, int picture)
{
    // Only pictures 500 to 1011 have a bit, 512 in all; picture 537 reads bit 37. Any other number
    // counts as unlocked.
    if (picture < 500 || picture > 1011)
        return true;
    return IsBitSet(settings, SETTING_PICTURE_BITS, picture - 500);
}

bool IsAlbumMovieAvailable(const SettingsRecord& settings, int movie)
{
    // Movie 0 means no movie. Movies 1 to 128 read bits 0 to 127, and numbers outside that range
    // are always available.
    if (movie == 0)
        return false;
    if (movie < 1 || movie > 128)
        return true;
    return IsBitSet(settings, SETTING_MOVIE_BITS, movie - 1);
}

LONG DrawNumber(IAlbumOwner& owner, int value, const char* positionKey, const char* pictureKey,
                HGOBJ slots[2])
{
    CGMan& man = owner.AlbumManager();
    // Both slots are closed first, so a value with one digit leaves no stale tens digit behind.
    for (int i = 0; i < 2; ++i)
    {
        if (slots[i])
            man.CloseGObj(slots[i]);
        slots[i] = nullptr;
    }
    // Values are clamped to 0..99: 150 shows 99, and -3 shows 0 with one digit.
    value = std::clamp(value, 0, kDigitMax);
    const size_t digits = value >= 10 ? 2 : 1;

    CIdxRead& table = owner.AlbumTable();
    // Positions come from POINTS/positionKey, one per digit. d 0 is the units and d 1 the tens, so
    // 42 draws 2 at the first position and 4 at the second.
    const auto at = ReadPairs(table, positionKey, digits);
    if (at.size() < digits)
    {
        LoggingF("DrawNumber - POINTS/%s holds fewer than %u positions\r\n", positionKey ? positionKey : "",
                 static_cast<unsigned>(digits));
        return VQERR_BAD_DATA;
    }
    // The digit's picture name comes from a one-number pattern in ALBUM/pictureKey, formatted with
    // the digit.
    const char* found = table.OpenSection("ALBUM") ? table.GetStrFromKey(pictureKey) : nullptr;
    if (!found)
    {
        LoggingF("DrawNumber - the album table has no ALBUM/%s\r\n", pictureKey ? pictureKey : "");
        return VQERR_BAD_DATA;
    }
    const std::string pattern = found;
    for (size_t d = 0; d < digits; ++d)
    {
        std::string name;
        if (!FormatTablePattern(pattern.c_str(), {d == 0 ? value % 10 : value / 10}, name))
        {
            LoggingF("DrawNumber - ALBUM/%s (%s) is not a pattern of one number\r\n", pictureKey,
                     pattern.c_str());
            return VQERR_BAD_DATA;
        }
        const std::string path = owner.AlbumFolder() + name;
        HGOBJ digit = man.OpenGObj(path.c_str(), FALSE);
        if (!digit)
        {
            LoggingF("DrawNumber - the digit %s cannot be opened (0x%08x)\r\n", path.c_str(),
                     static_cast<unsigned>(man.GetLastError()));
            // A failure leaves any digits opened before it in their slots. A zero last error is
            // reported as VQERR_PICTURE_OPEN instead.
            return man.GetLastError() ? static_cast<LONG>(man.GetLastError()) : VQERR_PICTURE_OPEN;
        }
        man.Move(digit, at[d].first, at[d].second, 0);
        man.SetEffect(digit, GOBJ_EFFECT_FADEIN, kFadeMs, 0, 0);
        slots[d] = digit;
    }
    return 0;
}

CAlbumPage::CAlbumPage(IAlbumOwner& owner) : m_owner(owner) {}

CAlbumPage::~CAlbumPage()
{
    CloseCategoryObjects();
    CGMan& man = m_owner.AlbumManager();
    if (m_hViewer)
        man.CloseGObj(m_hViewer);
    if (m_hPrevViewer)
        man.CloseGObj(m_hPrevViewer);
}

void CAlbumPage::CloseCategoryObjects()
{
    CGMan& man = m_owner.AlbumManager();
    if (m_hCategory)
        man.CloseGObj(m_hCategory);
    m_hCategory = nullptr;
    // Thumbnail handles are closed here and the entries cleared afterwards, so no entry outlives
    // its closed handle.
    for (AlbumEntry& entry : m_entries)
        if (entry.hThumb)
            man.CloseGObj(entry.hThumb);
    for (HGOBJ& digit : m_ahDigits)
    {
        if (digit)
            man.CloseGObj(digit);
        digit = nullptr;
    }
    m_entries.clear();
    // Without PAGE_READY the page waits for the next category picture's notification.
    m_dwState &= ~PAGE_READY;
}

void CAlbumPage::ClosePreviousViewer()
{
    if (m_hPrevViewer)
        m_owner.AlbumManager().CloseGObj(m_hPrevViewer);
    m_hPrevViewer = nullptr;
}

LONG CAlbumPage::DrawCounter(int value, const char* positionStem, const char* pictureKey, int slot)
{
    // The position key is the stem plus the digit count after clamping: PAGE with 12 gives PAGE2,
    // and with 3 gives PAGE1.
    const std::string key = std::string(positionStem) + (std::min(value, kDigitMax) < 10 ? "1" : "2");
    // slot picks the pair m_ahDigits[slot] and m_ahDigits[slot + 1].
    return DrawNumber(m_owner, value, key.c_str(), pictureKey, &m_ahDigits[slot]);
}

LONG CAlbumPage::OpenCategory(int category)
{
    CIdxRead& table = m_owner.AlbumTable();
    if (!table.OpenSection("ALBUM"))
    {
        Logging("CAlbumPage::OpenCategory - the album table has no ALBUM section\r\n");
        return VQERR_BAD_DATA;
    }
    // Category 0 means the first category named by ALBUM/ENTRY; any other number comes straight
    // from the button id.
    if (category == 0)
    {
        if (!table.GetStrFromKey("ENTRY"))
        {
            Logging("CAlbumPage::OpenCategory - the album table names no first category (ALBUM/ENTRY)\r\n");
            return VQERR_BAD_DATA;
        }
        category = table.GetIntFromKey("ENTRY");
    }
    // Asking for the category already shown changes nothing and returns 0.
    if (category == m_nCategory)
        return 0;

    // Everything is checked before the shown category goes, so that a bad one leaves the page as it was.
    const char* name = category >= 0 ? table.GetStrFromIdx(category) : nullptr;
    if (!name)
    {
        LoggingF("CAlbumPage::OpenCategory - the album table has no category %d (ALBUM/#%d)\r\n", category,
                 category);
        return VQERR_BAD_DATA;
    }
    const std::string section = name;
    const char* base = table.OpenSection(section.c_str()) ? table.GetStrFromKey("BASE") : nullptr;
    if (!base)
    {
        LoggingF("CAlbumPage::OpenCategory - the category section %s has no picture (BASE)\r\n",
                 section.c_str());
        return VQERR_BAD_DATA;
    }
    const std::string basePath = m_owner.AlbumFolder() + base;
    const char* parts = table.GetStrFromKey("PARTS");
    const std::string partsPattern = parts ? parts : "";
    // Thumbnail positions are read once, from the first category opened, and at most six are
    // taken.
    if (m_thumbPositions.empty())
        m_thumbPositions = ReadPairs(table, "THUMB", kThumbButtons);
    if (m_thumbPositions.empty())
    {
        // Without a position there are no pages to count the entries on.
        Logging("CAlbumPage::OpenCategory - the album table has no thumbnail positions (POINTS/THUMB)\r\n");
        return VQERR_BAD_DATA;
    }

    // From here the old category is gone. m_nCategory stays -1 until the new picture opens, so
    // after a failed open the next request tries again, even for the same number.
    CloseCategoryObjects();
    m_nCategory = -1;
    m_nPage = 0;
    m_nPageCount = 0;
    m_nUnlocked = 0;
    CGMan& man = m_owner.AlbumManager();
    m_hCategory = man.OpenGObj(basePath.c_str(), TRUE);
    if (!m_hCategory)
    {
        LoggingF("CAlbumPage::OpenCategory - the category picture %s cannot be opened (0x%08x)\r\n",
                 basePath.c_str(), static_cast<unsigned>(man.GetLastError()));
        return man.GetLastError() ? static_cast<LONG>(man.GetLastError()) : VQERR_PICTURE_OPEN;
    }
    m_nCategory = category;

    // Without a game state, a default-constructed record is read for the unlock checks.
    const SettingsRecord* settings = SettingsOf(m_owner);
    const SettingsRecord none;
    if (!settings)
        settings = &none;
    if (!parts)
        LoggingF("CAlbumPage::OpenCategory - the category section %s lists no entries (PARTS)\r\n",
                 section.c_str());
    // Entry sections k = 0, 1 and so on are read until a pattern fails, a section is missing or
    // 594 entries have been read.
    for (int k = 0; parts && k < kMaxEntries; ++k)
    {
        std::string entryName;
        if (!FormatTablePattern(partsPattern.c_str(), {k}, entryName))
        {
            LoggingF("CAlbumPage::OpenCategory - %s/PARTS (%s) is not a pattern of one number\r\n",
                     section.c_str(), partsPattern.c_str());
            break;
        }
        if (!table.OpenSection(entryName.c_str()))
            break;
        AlbumEntry entry;
        // An entry's pictures are its indexed keys in order, up to a missing key, a 0 or the 512th
        // key; locked pictures are left out.
        for (int i = 0; i < kMaxPicturesPerEntry && table.GetStrFromIdx(i); ++i)
        {
            const int picture = table.GetIntFromIdx(i);
            if (picture == 0)
                break;
            if (picture < 0 || picture > kMaxPictureNumber)
            {
                LoggingF("CAlbumPage::OpenCategory - %s/#%d holds no picture number (%d)\r\n",
                         entryName.c_str(), i, picture);
                continue;
            }
            if (IsAlbumPictureUnlocked(*settings, picture))
                entry.pictures.push_back(picture);
        }
        // A MOVIE key is kept only when it is in range and available; otherwise the entry's nMovie
        // is left as it was built.
        if (table.GetStrFromKey("MOVIE"))
        {
            const int movie = table.GetIntFromKey("MOVIE");
            if (movie < 0 || movie > kMaxMovieNumber)
                LoggingF("CAlbumPage::OpenCategory - %s/MOVIE holds no movie number (%d)\r\n",
                         entryName.c_str(), movie);
            else if (IsAlbumMovieAvailable(*settings, movie))
                entry.nMovie = movie;
        }
        if (const char* thumb = table.GetStrFromKey("THUMB"))
            entry.thumbFile = thumb;
        // Only an entry with something to view gets its thumbnail read. The bytes are kept in the
        // entry so ShowPage can reopen the thumbnail from memory, and only a thumbnail that was
        // read counts as unlocked.
        if (!entry.pictures.empty() || entry.nMovie)
        {
            const std::string path = m_owner.AlbumFolder() + entry.thumbFile;
            CMem data;
            const ErrorCode loaded =
                entry.thumbFile.empty() ? VQERR_BAD_DATA : LoadToCMem(path.c_str(), &data);
            if (loaded == 0 && data.GetPtr() && data.GetSize())
            {
                const auto* bytes = static_cast<const uint8_t*>(data.GetPtr());
                entry.thumbData.assign(bytes, bytes + data.GetSize());
                ++m_nUnlocked;
            }
            else
                LoggingF("CAlbumPage::OpenCategory - the thumbnail of %s (%s) cannot be read (0x%08x)\r\n",
                         entryName.c_str(), path.c_str(), static_cast<unsigned>(loaded));
        }
        // Locked entries are kept too, so each entry holds its place on its page.
        m_entries.push_back(std::move(entry));
    }
    const int perPage = ThumbsPerPage();
    // Pages round up: 13 entries at 6 per page give 3 pages, and 0 entries give 0 pages.
    m_nPageCount = (GetEntryCount() + perPage - 1) / perPage;
    return 0;
}

void CAlbumPage::ShowPage(int page, bool show)
{
    const int perPage = ThumbsPerPage();
    // Page 0 is accepted even with no pages, so an empty category still runs the show and hide
    // steps.
    if (!m_hCategory || perPage == 0 || page < 0 || page > std::max(m_nPageCount - 1, 0))
        return;
    CGMan& man = m_owner.AlbumManager();
    const int first = page * perPage;
    const int end = std::min(GetEntryCount(), first + perPage);
    if (show)
    {
        // All six thumbnail buttons are locked, then the buttons with an entry on this page are
        // unlocked; a page with 2 entries leaves the third to sixth buttons locked.
        for (LONG id = ALBUM_THUMB_FIRST; id < ALBUM_THUMB_FIRST + static_cast<LONG>(kThumbButtons); ++id)
            man.LockRatButton(m_hCategory, id, TRUE);
        for (int j = first; j < end; ++j)
        {
            man.LockRatButton(m_hCategory, ALBUM_THUMB_FIRST + j - first, FALSE);
            AlbumEntry& entry = m_entries[static_cast<size_t>(j)];
            // An entry without thumbnail bytes keeps its button unlocked but shows nothing, and
            // OpenEntry ignores it because it has no hThumb.
            if (entry.thumbData.empty())
                continue;
            // A page shown again (the category's in part replayed) must not leave the old thumbnail behind.
            if (entry.hThumb)
                man.CloseGObj(entry.hThumb);
            // Each opening gets a fresh CMem filled from the kept bytes.
            CMem data;
            if (!data.Alloc(static_cast<unsigned>(entry.thumbData.size())))
            {
                entry.hThumb = nullptr;
                continue;
            }
            std::memcpy(data.GetPtr(), entry.thumbData.data(), entry.thumbData.size());
            entry.hThumb = man.OpenGObjFromCMem(entry.thumbFile.c_str(), data, FALSE);
            if (!entry.hThumb)
            {
                LoggingF("CAlbumPage::ShowPage - the thumbnail %s cannot be opened (0x%08x)\r\n",
                         entry.thumbFile.c_str(), static_cast<unsigned>(man.GetLastError()));
                continue;
            }
            // j % perPage is the position on the page: entry 8 at 6 per page takes position 2.
            const auto& at = m_thumbPositions[static_cast<size_t>(j % perPage)];
            man.Move(entry.hThumb, at.first, at.second, 0);
            man.SetEffect(entry.hThumb, GOBJ_EFFECT_FADEIN, kFadeMs, 0, 0);
        }
        if (!m_entries.empty())
            DrawCounter(page + 1, "PAGE", "NUM_CGL", DIGITS_PAGE);
        return;
    }
    // Hiding closes at once the thumbnails that already faded out from earlier pages, and starts
    // the fade-out of this page's thumbnails, which are closed at a later hide or with the
    // category.
    for (int j = 0; j < GetEntryCount(); ++j)
    {
        AlbumEntry& entry = m_entries[static_cast<size_t>(j)];
        if (!entry.hThumb)
            continue;
        if (!man.IsShow(entry.hThumb))
        {
            man.CloseGObj(entry.hThumb);
            entry.hThumb = nullptr;
        }
        else if (j >= first && j < end)
            man.SetEffect(entry.hThumb, GOBJ_EFFECT_FADEOUT, kFadeMs, 0, 0);
    }
    // The page digits are closed at once; the next ShowPage(true) draws new ones.
    for (int slot = DIGITS_PAGE; slot < DIGITS_PAGE + 2; ++slot)
    {
        if (m_ahDigits[slot])
            man.CloseGObj(m_ahDigits[slot]);
        m_ahDigits[slot] = nullptr;
    }
}

HGOBJ CAlbumPage::OpenViewerPicture(int picture)
{
    IScreenFrame& screen = m_owner.AlbumScreen();
    const GameState* state = screen.GetGameState();
    const CIdxRead* baseTable = screen.GetBaseTable();
    if (!state || !baseTable)
        return nullptr;
    CIdxRead base(*baseTable);
    // The picture table is chosen by the colour depth setting: 32 uses TEX32, and any other value
    // uses TEX16.
    const char* bgFile = base.OpenSection(state->settings[SETTING_COLOR_DEPTH] == 32 ? "TEX32" : "TEX16")
                             ? base.GetStrFromKey("BG")
                             : nullptr;
    if (!bgFile)
    {
        Logging("CAlbumPage - the base table names no picture table (TEX32/TEX16 BG)\r\n");
        return nullptr;
    }
    const std::string folder = screen.GetProgramFolder();
    CIdxRead bg;
    bg.Open((folder + bgFile).c_str());
    char key[16];
    // Pictures are keyed by at least three digits: 7 becomes 007, and 1234 stays 1234.
    std::snprintf(key, sizeof key, "%03d", picture);
    const char* path = bg.OpenSection("BG") ? bg.GetStrFromKey("PATH") : nullptr;
    const char* file = path ? bg.GetStrFromKey(key) : nullptr;
    if (!file)
    {
        LoggingF("CAlbumPage - the picture table %s has no picture %d (BG/PATH, BG/%s)\r\n", bgFile, picture,
                 key);
        return nullptr;
    }
    // The full path is the program folder, then BG/PATH, then the picture's file.
    const std::string full = folder + path + file;
    CGMan& man = m_owner.AlbumManager();
    HGOBJ viewer = man.OpenGObj(full.c_str(), FALSE);
    if (!viewer)
    {
        LoggingF("CAlbumPage - the picture %s cannot be opened (0x%08x)\r\n", full.c_str(),
                 static_cast<unsigned>(man.GetLastError()));
        return nullptr;
    }
    // The viewer sits above the album at kViewerPriority; Advance lowers the outgoing picture to
    // kPreviousViewerPriority.
    man.SetPriority(viewer, kViewerPriority);
    man.SetEffect(viewer, GOBJ_EFFECT_FADEIN, kFadeMs, 0, 0);
    // The picture takes the clicks, so that nothing of the album below reacts to them.
    man.SetClickMode(viewer, TRUE, FALSE);
    return viewer;
}

HGOBJ CAlbumPage::OpenMovieCurtain()
{
    CGMan& man = m_owner.AlbumManager();
    // The curtain is a black four-vertex strip. Its vertices are set below in the order top left,
    // top right, bottom left, bottom right, which makes the strip's two triangles cover the
    // rectangle.
    HGOBJ curtain = man.CreatePrimeObj(4, D3DPT_TRIANGLESTRIP, 0xFF000000);
    if (!curtain)
    {
        LoggingF("CAlbumPage - the movie's black cannot be made (0x%08x)\r\n",
                 static_cast<unsigned>(man.GetLastError()));
        return nullptr;
    }
    RECT rc{0, 0, 640, 480};
    // The rectangle is the window's client area.
    GetClientRect(m_owner.AlbumScreen().GetHWND(), &rc);
    if (tagVSprite* v = man.LockPrimeVertex(curtain, TRUE))
    {
        const float xs[4] = {float(rc.left), float(rc.right), float(rc.left), float(rc.right)};
        const float ys[4] = {float(rc.top), float(rc.top), float(rc.bottom), float(rc.bottom)};
        for (int i = 0; i < 4; ++i)
            v[i] = tagVSprite{xs[i], ys[i], 0.f, 1.f, 0xFF000000, 0, 0.f, 0.f};
        man.LockPrimeVertex(curtain, FALSE);
    }
    man.SetPriority(curtain, kViewerPriority);
    man.SetEffect(curtain, GOBJ_EFFECT_FADEIN, kFadeMs, 0, 0);
    return curtain;
}

void CAlbumPage::OpenEntry(LONG id)
{
    // An entry opens only on a ready page and only while no viewer is open.
    if (!(m_dwState & PAGE_READY) || m_hViewer)
        return;
    const int perPage = ThumbsPerPage();
    const LONG slot = id - ALBUM_THUMB_FIRST;
    if (slot < 0 || slot >= perPage)
        return;
    // The button's slot is added to the page's first entry: page 2, slot 3 at 6 per page is entry
    // 15.
    const int index = m_nPage * perPage + static_cast<int>(slot);
    if (index < 0 || index >= GetEntryCount())
        return;
    const AlbumEntry& entry = m_entries[static_cast<size_t>(index)];
    // An entry whose thumbnail is not open, because it is locked or could not be read, does
    // nothing.
    if (!entry.hThumb)
        return;

    // Pictures take precedence over a movie when an entry has both.
    if (!entry.pictures.empty())
    {
        HGOBJ viewer = OpenViewerPicture(entry.pictures.front());
        if (!viewer)
            return;
        m_nSelected = index;
        m_nShown = 0;
        m_hViewer = viewer;
        m_dwState |= PAGE_FADING_IN | PAGE_VIEW_PICTURES;
    }
    else if (entry.nMovie)
    {
        // The owner is told of the movie before the curtain fades in, and is told MOVIE_CLOSED at
        // once if the curtain cannot be made.
        m_owner.SendAlbumTimer(ALBUM_TIMER_MOVIE_STARTS);
        HGOBJ curtain = OpenMovieCurtain();
        if (!curtain)
        {
            m_owner.SendAlbumTimer(ALBUM_TIMER_MOVIE_CLOSED);
            return;
        }
        m_nSelected = index;
        m_hViewer = curtain;
        m_dwState |= PAGE_FADING_IN | PAGE_VIEW_MOVIE;
    }
}

void CAlbumPage::Advance()
{
    // Advancing needs a viewer that has finished its fade-in and a ready page, so clicks during a
    // fade are ignored.
    if (!m_hViewer || !(m_dwState & (PAGE_PICTURE_SHOWN | PAGE_MOVIE_REQUESTED)) || !(m_dwState & PAGE_READY))
        return;
    if (m_dwState & PAGE_VIEW_PICTURES)
    {
        // The picture below the current one is closed. The current one then drops below the next
        // and stays behind it while the next fades in.
        ClosePreviousViewer();
        const AlbumEntry* entry = m_nSelected >= 0 && m_nSelected < GetEntryCount()
                                      ? &m_entries[static_cast<size_t>(m_nSelected)]
                                      : nullptr;
        const int next = m_nShown + 1;
        if (entry && next < static_cast<int>(entry->pictures.size()))
        {
            // A picture that does not open ends the viewing as the last one would.
            if (HGOBJ viewer = OpenViewerPicture(entry->pictures[static_cast<size_t>(next)]))
            {
                CGMan& man = m_owner.AlbumManager();
                man.SetPriority(m_hViewer, kPreviousViewerPriority);
                m_hPrevViewer = m_hViewer;
                m_hViewer = viewer;
                m_nShown = next;
                // PAGE_READY returns with the new picture's fade-in notification.
                m_dwState &= ~PAGE_READY;
                return;
            }
        }
        // After the last picture, or when the next one fails to open, m_nShown restarts and the
        // viewer closes; a movie entry closes straight away.
        m_nShown = 0;
    }
    CloseViewer();
}

void CAlbumPage::CloseViewer()
{
    // Only a viewer that is fully in can close. The category and the buttons come back while it
    // fades, and OnObjectNotify closes it once it is hidden.
    if (!m_hViewer || !(m_dwState & (PAGE_PICTURE_SHOWN | PAGE_MOVIE_REQUESTED)))
        return;
    // The picture before the last would otherwise stay on the screen once the last has faded.
    ClosePreviousViewer();
    CGMan& man = m_owner.AlbumManager();
    if (m_hCategory)
        man.Show(m_hCategory, TRUE);
    m_owner.SendAlbumTimer(ALBUM_TIMER_SHOW_BUTTONS);
    man.SetEffect(m_hViewer, GOBJ_EFFECT_FADEOUT, kFadeMs, 0, 0);
    m_dwState &= ~(PAGE_MOVIE_REQUESTED | PAGE_PICTURE_SHOWN | PAGE_READY);
}

void CAlbumPage::Back()
{
    // Back waits for a ready page and a finished fade-in. Without a viewer it returns to the
    // ALBUM/ENTRY category, which changes nothing if that category is already open.
    if (!(m_dwState & PAGE_READY) || (m_dwState & PAGE_FADING_IN))
        return;
    if (m_hViewer)
        CloseViewer();
    else
        OpenCategory(0);
}

void CAlbumPage::FadeOut()
{
    CGMan& man = m_owner.AlbumManager();
    if (m_hCategory)
        man.SetEffect(m_hCategory, GOBJ_EFFECT_FADEOUT, 0, 0, 0);
    for (const AlbumEntry& entry : m_entries)
        if (entry.hThumb)
            man.SetEffect(entry.hThumb, GOBJ_EFFECT_FADEOUT, kFadeMs, 0, 0);
    for (HGOBJ digit : m_ahDigits)
        if (digit)
            man.SetEffect(digit, GOBJ_EFFECT_FADEOUT, kFadeMs, 0, 0);
    // Clearing PAGE_READY makes OpenEntry, Advance, Back and the page turns ignore input from now
    // on.
    m_dwState &= ~PAGE_READY;
}

LONG CAlbumPage::OnObjectNotify(HGOBJ object)
{
    if (!object)
        return -1;
    CGMan& man = m_owner.AlbumManager();
    if (object == m_hCategory)
    {
        // A category notification counts only once its picture is shown. Then the page, the total
        // counter and the unlocked counter appear, and the page becomes ready.
        if (!man.IsShow(object))
            return -1;
        ShowPage(m_nPage, true);
        if (!m_entries.empty())
        {
            // TOTAL counts every entry, locked ones included, while CG counts the entries whose
            // thumbnail was read.
            DrawCounter(GetEntryCount(), "TOTAL", "NUM_CGS", DIGITS_TOTAL);
            DrawCounter(m_nUnlocked, "CG", "NUM_CGL", DIGITS_UNLOCKED);
        }
        m_dwState |= PAGE_READY;
        return 0;
    }
    if (object != m_hViewer)
        return -1;
    // Any notification from the viewer makes the page ready again, after a fade-in as well as
    // after a fade-out.
    m_dwState |= PAGE_READY;
    if (man.IsShow(object))
    {
        if (m_dwState & PAGE_VIEW_MOVIE)
        {
            const AlbumEntry* entry = m_nSelected >= 0 && m_nSelected < GetEntryCount()
                                          ? &m_entries[static_cast<size_t>(m_nSelected)]
                                          : nullptr;
            m_dwState |= PAGE_MOVIE_REQUESTED;
            // The movie number goes into the low 16 bits, plus kMovieFromAlbum: movie 12 requests
            // 0x1000C.
            m_owner.RequestAlbumTask(TASK_ID_MOVIE, TASK_MODE_CALL,
                                     static_cast<DWORD>((entry ? entry->nMovie : 0) & 0xFFFF) +
                                         kMovieFromAlbum);
        }
        else
            m_dwState |= PAGE_PICTURE_SHOWN;
        m_dwState &= ~PAGE_FADING_IN;
        // With the viewer fully in, the category picture is hidden and the owner hides the
        // buttons.
        if (m_hCategory)
            man.Show(m_hCategory, FALSE);
        m_owner.SendAlbumTimer(ALBUM_TIMER_HIDE_BUTTONS);
        return 0;
    }
    // Viewer hidden: the owner is told that a movie is over, both viewer pictures are closed and
    // the viewing flags are cleared.
    if (m_dwState & PAGE_VIEW_MOVIE)
        m_owner.SendAlbumTimer(ALBUM_TIMER_MOVIE_CLOSED);
    ClosePreviousViewer();
    man.CloseGObj(object);
    m_hViewer = nullptr;
    m_nSelected = 0;
    m_dwState &= ~(PAGE_VIEW_PICTURES | PAGE_VIEW_MOVIE);
    return 0;
}

LONG CAlbumPage::OnButton(LONG id)
{
    // Ids are matched by range: category buttons run up to the first thumbnail id, and thumbnails
    // up to the previous-page id.
    if (id >= ALBUM_CATEGORY_FIRST && id < ALBUM_THUMB_FIRST)
    {
        // The album's buttons are hidden while a picture is viewed; a late click must not pull the page away.
        if (!m_hViewer)
            OpenCategory(static_cast<int>(id));
        return 0;
    }
    if (id >= ALBUM_THUMB_FIRST && id < ALBUM_PAGE_PREVIOUS)
    {
        OpenEntry(id);
        return 0;
    }
    if (id == ALBUM_PAGE_PREVIOUS || id == ALBUM_PAGE_NEXT)
    {
        // A page turn needs pages, no viewer and a ready page, and it wraps: with 3 pages,
        // previous from page 0 goes to page 2.
        if (m_nPageCount <= 0 || m_hViewer || !(m_dwState & PAGE_READY))
            return 0;
        ShowPage(m_nPage, false);
        if (id == ALBUM_PAGE_PREVIOUS)
            m_nPage = m_nPage <= 0 ? m_nPageCount - 1 : m_nPage - 1;
        else
            m_nPage = m_nPage >= m_nPageCount - 1 ? 0 : m_nPage + 1;
        ShowPage(m_nPage, true);
        return 0;
    }
    if (id == ALBUM_BACK)
    {
        Back();
        return 0;
    }
    // Returning -1 leaves any other id to the caller.
    return -1;
}
