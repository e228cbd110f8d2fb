// The map between story scenes: the map picture with a button per block and per place of the shown block, the
// talk window describing the focused button, the place window, the in-game clock and small character
// pictures at the places. A place starts the adventure with its event, a block button switches the block,
// Escape opens the in-game menu.
#pragma once

#include "frame/ScreenTask.h"
#include "screens/map/MapEvent.h"

#include "Orn2DGrp/CGObj.h"
#include "OrnBase/CIdxRead.h"

#include <string>

class CBgmChannel;
class CButtonSet;

// Results of the map.
inline constexpr LONG MAPTASK_ERR_NO_BASE = MakeGameError(0xF0FF0000);  // a base-table section or key
inline constexpr LONG MAPTASK_ERR_MAP_PATH = MakeGameError(0x40FD0100); // MAP/PATH
inline constexpr LONG MAPTASK_ERR_MAP_BASE = MakeGameError(0x40FD0101); // the map picture
inline constexpr LONG MAPTASK_ERR_ADV_PATH = MakeGameError(0x40FD0102); // ADV/PATH
inline constexpr LONG MAPTASK_ERR_TALK_WIN = MakeGameError(0x40FD0103);
inline constexpr LONG MAPTASK_ERR_FACE_WIN = MakeGameError(0x40FD0104);
inline constexpr LONG MAPTASK_ERR_LINE_TEXT = MakeGameError(0x40FD0105);
inline constexpr LONG MAPTASK_ERR_SPEAKER_TEXT = MakeGameError(0x40FD0106);
inline constexpr LONG MAPTASK_ERR_TIME_WIN = MakeGameError(0x40FD0121);
inline constexpr LONG MAPTASK_ERR_SEMICOLON = MakeGameError(0x40FD0122);
inline constexpr LONG MAPTASK_ERR_PLACE_WIN = MakeGameError(0x40FD0131);
inline constexpr LONG MAPTASK_ERR_MINIFACE = MakeGameError(0x40FD0210);
inline constexpr LONG MAPTASK_ERR_BLOCK_TEXT = MakeGameError(0x40FD0300);    // | the block
inline constexpr LONG MAPTASK_ERR_PLACE_PICTURE = MakeGameError(0x40FD0400); // | the low byte of BLOCKNO
inline constexpr LONG MAPTASK_ERR_CHARACTER = MakeGameError(0x40FD0700);     // | the slot - 1

// The place code a place beyond the third of a block writes to the story: the codes stop there.
inline constexpr int32_t MAP_PLACE_CODE_NONE = 0;
// The place code of place p of block b (0-3); MAP_PLACE_CODE_NONE for an unknown block or place.
int32_t MapPlaceCode(int block, int place);

class CMapTask : public CScreenTask
{
public:
    enum : int32_t
    {
        MAP_STATE_NONE = 0,
        MAP_STATE_MAP = 1,
        MAP_STATE_MENU = 3,
    };

    // Steps of MAP_STATE_MAP.
    enum : int32_t
    {
        MAP_STEP_LOAD = 0,     // the next update loads the current block and fades in
        MAP_STEP_FADE_IN = 1,  // waits for the map picture's fade-in
        MAP_STEP_ACTIVE = 2,   // the buttons take input
        MAP_STEP_FADE_OUT = 3, // waits for the map picture's fade-out
        MAP_STEP_LEAVE = 4,    // leaves once the music, when fading, has ended
        MAP_STEP_LEFT = 5,     // the adventure is asked for; nothing more happens
    };

    // Buttons 0-3 are the blocks; 4 + p is place p of the shown block.
    static constexpr int kFirstPlaceButton = 4;
    static constexpr int kMaxPlaces = 8;
    static constexpr int kClockDigits = 6;

    explicit CMapTask(CGameFrame* frame, IScreenFrame* screen = nullptr);
    ~CMapTask() override;

    // Param not 0: a save made while this map's menu was open; the block comes from the progress record.
    LONG Init(TaskEntry* entry) override;
    LONG OnUpdateFrame(float elapsedSeconds) override;
    void OnUser(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnKeyUp(int virtualKey, LPARAM lParam) override;
    void OnLButtonDown(UINT keyFlags, POINT pt) override;
    void OnLButtonUp(UINT keyFlags, POINT pt) override;
    LONG OnIntervalEvent(DWORD missedPeriods) override;

    int32_t GetState() const { return m_nState; }
    int32_t GetStep() const { return m_nStep; }
    int GetBlock() const { return m_nBlock; }
    int GetFocus() const { return m_nFocus; }
    bool IsWaitingForBgm() const { return m_bBgmWait; }
    const MapEvent& GetEvent(int block, int place) const;
    CButtonSet* GetButtonSet() const { return m_pButtons; }
    HGOBJ GetMapPicture() const { return m_hBase; }
    HGOBJ GetPlacePicture() const { return m_hPlace; }
    HGOBJ GetMiniFace() const { return m_hFace; }
    HGOBJ GetSpeakerText() const { return m_hSpeaker; }
    HGOBJ GetLineText(int line) const;
    // Day (0, 1), hour (2, 3), minute (4, 5); NULL for a position left empty.
    HGOBJ GetDigit(int index) const;
    HGOBJ GetCharacter(int place, int slot) const;

private:
    LONG LoadResources();
    void StartBgm();
    LONG OpenTables();
    LONG OpenWindows();
    LONG UpdateMap();
    LONG LoadBlock(int block);
    LONG BuildCharacters(int block);
    LONG OpenPlacePicture(int number, BOOL show);
    LONG UpdateTalkWindow(int block, int focus);
    LONG SetMiniFace(int32_t code);
    void ShowClock();
    // Counter 0 day (centred), 1 hour (right-aligned), 2 minute (two digits always).
    void BuildDigits(int counter, int value, LONG x, LONG y);
    void SetEffectAll(GOBJ_EFFECT effect, DWORD ms);
    void ShowAll(BOOL show);
    DWORD EffectTime(DWORD ms) const;
    void Leave();
    void OpenMenu();
    LONG UpdateMenuReturn();
    void OnObjectNotify(HGOBJ handle);
    // Buttons past the block's places are no places: their events do not exist.
    int PlaceCount(int block) const;
    bool IsPlaceButton(int button) const;
    void CloseObject(HGOBJ& handle);
    void ForgetObjects();
    void DeleteButtons();
    std::string MapFile(const char* folder, const char* file) const;

    enum TABLE : int
    {
        TABLE_MAP = 0,
        TABLE_FACE = 1,
        TABLE_BG = 2,
        TABLE_ADV = 3,
        TABLE_ADV_SYS = 4,
        TABLE_COUNT = 5,
    };

    CBgmChannel* m_pBgm;
    std::string m_strMapFolder;
    MapEvent m_events[MAP_EVENT_PLACES]{};
    int32_t m_nState = MAP_STATE_NONE;
    int32_t m_nStep = MAP_STEP_LOAD;
    int32_t m_nSavedState = MAP_STATE_NONE;
    int32_t m_nSavedStep = MAP_STEP_LOAD;
    CIdxRead m_table[TABLE_COUNT];
    bool m_bEscape = false;
    bool m_bBgmWait = false;
    std::string m_strBgm;
    int32_t m_nBgmIndex = 0;
    HFONT m_hFont = nullptr;
    HFONT m_hFontReplaced = nullptr; // given back to the font manager when the map goes
    int m_nFontHeight = 20;
    CButtonSet* m_pButtons = nullptr;

    HGOBJ m_hBase = nullptr;
    HGOBJ m_hTalkWin = nullptr;
    HGOBJ m_hFaceWin = nullptr;
    HGOBJ m_hFace = nullptr;
    HGOBJ m_hSpeaker = nullptr;
    HGOBJ m_hLine[MAP_EVENT_LINES]{};
    HGOBJ m_hPlaceWin = nullptr;
    HGOBJ m_hPlace = nullptr;
    HGOBJ m_hTimeWin = nullptr;
    HGOBJ m_hSemicolon = nullptr;
    HGOBJ m_hDigit[kClockDigits]{};
    HGOBJ m_hChar[kMaxPlaces][MAP_EVENT_SLOTS]{};

    int m_nBlock = 0;
    int m_nFocus = -1;
    int32_t m_nFace = 0;
};
