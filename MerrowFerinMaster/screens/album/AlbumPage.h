// The picture part of the album: a category shown as pages of thumbnails, its counters, and the viewer that
// steps through an entry's unlocked pictures or plays its movie. What is unlocked comes from the settings
// record, so it outlives every save.
#pragma once

#include "Orn2DGrp/CGObj.h"

#include <string>
#include <vector>

class CGMan;
class CIdxRead;
class IScreenFrame;
struct SettingsRecord;

// Sent to the game window, which hands it to the newest task. wParam: 1 the movie viewer closed, 2 a movie
// is about to play, 3 hide the album's buttons, 4 show them, 5 leave to the title.
#define WM_ALBUM_TIMER 0x7400

enum : WPARAM
{
    ALBUM_TIMER_MOVIE_CLOSED = 1,
    ALBUM_TIMER_MOVIE_STARTS = 2,
    ALBUM_TIMER_HIDE_BUTTONS = 3,
    ALBUM_TIMER_SHOW_BUTTONS = 4,
    ALBUM_TIMER_LEAVE = 5,
};

// What the page and the music player use of the album task.
class IAlbumOwner
{
public:
    virtual CGMan& AlbumManager() = 0;
    // The album table; its selected section is not kept between calls.
    virtual CIdxRead& AlbumTable() = 0;
    // Program folder + ALBUM/PATH.
    virtual const std::string& AlbumFolder() const = 0;
    // Program folder, base table, game state and window.
    virtual IScreenFrame& AlbumScreen() = 0;
    virtual void RequestAlbumTask(int id, int mode, DWORD param) = 0;
    // WM_ALBUM_TIMER with wParam to the game window.
    virtual void SendAlbumTimer(WPARAM wParam) = 0;

protected:
    ~IAlbumOwner() = default;
};

// Pictures 500-1011 need their bit in settings ints 20-35; any other picture number is always unlocked.
bool IsAlbumPictureUnlocked(const SettingsRecord& settings, int picture);
// Movies 1-128 need their bit in settings ints 16-19; 0 is no movie; any other number is always available.
bool IsAlbumMovieAvailable(const SettingsRecord& settings, int movie);

// The album's digit display: value's units (and tens) as digit pictures at the positions of
// POINTS/positionKey, from the pattern ALBUM/pictureKey, into slots[0] (units) and slots[1] (tens), each
// fading in over 200 ms. Only two digits exist: values above 99 show 99. Old objects in the slots are closed.
LONG DrawNumber(IAlbumOwner& owner, int value, const char* positionKey, const char* pictureKey,
                HGOBJ slots[2]);

struct AlbumEntry
{
    HGOBJ hThumb = nullptr;
    int nMovie = 0;
    std::vector<int32_t> pictures; // unlocked, in table order
    std::string thumbFile;
    std::vector<uint8_t> thumbData; // empty while nothing is unlocked
};

class CAlbumPage
{
public:
    enum : DWORD
    {
        PAGE_VIEW_PICTURES = 0x01,
        PAGE_VIEW_MOVIE = 0x02,
        PAGE_MOVIE_REQUESTED = 0x04,
        PAGE_PICTURE_SHOWN = 0x08,
        PAGE_FADING_IN = 0x20,
        PAGE_READY = 0x40,
    };
    enum : LONG
    {
        ALBUM_CATEGORY_FIRST = 180, // 180-185
        ALBUM_THUMB_FIRST = 186,    // 186-191
        ALBUM_PAGE_PREVIOUS = 192,
        ALBUM_PAGE_NEXT = 193,
        ALBUM_BACK = 194,
    };

    explicit CAlbumPage(IAlbumOwner& owner);
    // Closes the page's objects through the owner's manager, which must still live.
    ~CAlbumPage();
    CAlbumPage(const CAlbumPage&) = delete;
    CAlbumPage& operator=(const CAlbumPage&) = delete;

    // 0 = the ALBUM/ENTRY category. 0, or the manager's last error when the category picture fails.
    LONG OpenCategory(int category);
    void ShowPage(int page, bool show);
    void OpenEntry(LONG id);
    void Advance();
    void CloseViewer();
    void Back();
    void FadeOut();
    // 0 when the page handled it, -1 otherwise.
    LONG OnObjectNotify(HGOBJ object);
    LONG OnButton(LONG id);

    // The album task after a movie popped.
    void SetReady() { m_dwState |= PAGE_READY; }

    DWORD GetState() const { return m_dwState; }
    int GetCategory() const { return m_nCategory; }
    int GetPage() const { return m_nPage; }
    int GetPageCount() const { return m_nPageCount; }
    int GetEntryCount() const { return static_cast<int>(m_entries.size()); }
    int GetUnlockedCount() const { return m_nUnlocked; }
    int GetSelected() const { return m_nSelected; }
    int GetShownIndex() const { return m_nShown; }
    HGOBJ GetCategoryPicture() const { return m_hCategory; }
    HGOBJ GetViewer() const { return m_hViewer; }
    const std::vector<AlbumEntry>& GetEntries() const { return m_entries; }
    // Units and tens of the unlocked count, the entry count and the page number.
    const HGOBJ* GetDigits() const { return m_ahDigits; }

private:
    int ThumbsPerPage() const { return static_cast<int>(m_thumbPositions.size()); }
    // The counter's digits in slots slot and slot + 1, at POINTS/<stem>1 or <stem>2 by its digit count.
    LONG DrawCounter(int value, const char* positionStem, const char* pictureKey, int slot);
    // A picture of the BG table, hidden, fading in over the page; NULL when it does not open.
    HGOBJ OpenViewerPicture(int picture);
    HGOBJ OpenMovieCurtain();
    void CloseCategoryObjects();
    void ClosePreviousViewer();

    IAlbumOwner& m_owner;
    int m_nCategory = -1;
    int m_nPage = 0;
    int m_nPageCount = 0;
    int m_nUnlocked = 0;
    HGOBJ m_hCategory = nullptr;
    DWORD m_dwState = 0;
    HGOBJ m_hViewer = nullptr;
    HGOBJ m_hPrevViewer = nullptr;
    int m_nShown = 0;
    int m_nSelected = 0;
    std::vector<AlbumEntry> m_entries;
    std::vector<std::pair<int, int>> m_thumbPositions;
    HGOBJ m_ahDigits[6] = {};
};
