// The adventure screen: a 2D manager of its own with the story's windows, pictures, faces and effects. It
// shows what the interpreter leaves after each Step: a display code puts the screen into a mode, the
// interpreter stops (the task's running flag goes to 0) while the screen works, and reads on when the mode is
// done.
#pragma once

#include "adventure/script/EskScript.h"
#include "frame/ScreenTask.h"
#include "frame/state/GameState.h"

#include "Orn2DGrp/CGObj.h"
#include "OrnBase/CIdxRead.h"
#include "OrnSnd/CDS.h"

#include <cstdint>
#include <string>

class CBgmChannel;
class CButtonSet;
class CGMan;
class CMMTimer;

enum EskScreenMode : int
{
    ESK_MODE_NONE = 0,
    ESK_MODE_READ = 1,      // the interpreter runs
    ESK_MODE_SCENE = 2,     // scene change
    ESK_MODE_COVER = 3,     // fading the screen to a colour
    ESK_MODE_UNCOVER = 4,   // fading the screen back
    ESK_MODE_TALK = 5,      // talk page
    ESK_MODE_SELECTION = 6, // choices
    ESK_MODE_ITEM = 7,      // item window
    ESK_MODE_FACES = 8,     // faces fading
    ESK_MODE_PARAM = 10,    // parameter window task above
    ESK_MODE_CHAPTER = 11,  // chapter title task above
    ESK_MODE_MOVIE = 12,    // movie task above
    ESK_MODE_MENU = 13,     // menu task above
    ESK_MODE_BG_MOVE = 14,  // background move
    ESK_MODE_LEAVE = 15,    // leaving for the next task
    ESK_MODE_BACKLOG = 16,  // backlog
    ESK_MODE_FLASH = 17,    // flash
    ESK_MODE_RAT_WAIT = 18, // waiting for a button-set animation
};

// Results of the screen.
inline constexpr LONG ESKDRAW_ERR_MANAGER = MakeGameError(0x30FFFFFE); // also a cover that cannot be made
inline constexpr LONG ESKDRAW_ERR_TIMER = MakeGameError(0x30FFFFFF);
inline constexpr LONG ESKDRAW_ERR_NO_TABLE = MakeGameError(0xF0FE0000); // a base-table section or key
inline constexpr LONG ESKDRAW_ERR_PATH = MakeGameError(0x40FE0100);
inline constexpr LONG ESKDRAW_ERR_TALK_WIN = MakeGameError(0x40FE0101);
inline constexpr LONG ESKDRAW_ERR_FACE_WIN = MakeGameError(0x40FE0102);
inline constexpr LONG ESKDRAW_ERR_TALK_TEXT = MakeGameError(0x40FE0103);
inline constexpr LONG ESKDRAW_ERR_SPEAKER_TEXT = MakeGameError(0x40FE0105);
inline constexpr LONG ESKDRAW_ERR_TELOP_WIN = MakeGameError(0x40FE0111);
inline constexpr LONG ESKDRAW_ERR_TELOP_TEXT = MakeGameError(0x40FE0112);
inline constexpr LONG ESKDRAW_ERR_BACKLOG_WIN = MakeGameError(0x40FE0121);
inline constexpr LONG ESKDRAW_ERR_BACKLOG_TEXT = MakeGameError(0x40FE0122);
inline constexpr LONG ESKDRAW_ERR_PLACE_WIN = MakeGameError(0x40FE0131);
inline constexpr LONG ESKDRAW_ERR_PAGE_SOUND = MakeGameError(0x40FE0140);
inline constexpr LONG ESKDRAW_ERR_SELECT_SOUND = MakeGameError(0x40FE0141);
inline constexpr LONG ESKDRAW_ERR_BACKGROUND = MakeGameError(0x40FE0201);
inline constexpr LONG ESKDRAW_ERR_FACE = MakeGameError(0x40FE0300); // | the slot
inline constexpr LONG ESKDRAW_ERR_MINIFACE = MakeGameError(0x40FE0310);
inline constexpr LONG ESKDRAW_ERR_RAT_PICTURE = MakeGameError(0x40FE0F00); // | the slot
inline constexpr LONG ESKDRAW_ERR_RAT_SLOT = MakeGameError(0xF0FFFFFF);
inline constexpr LONG ESKDRAW_ERR_SEL_COPY =
    MakeGameError(0x40FE0400); // | 16 + the choice (bar), 32 + it (focused)
inline constexpr LONG ESKDRAW_ERR_SEL_BAR1 = MakeGameError(0x40FE0410);
inline constexpr LONG ESKDRAW_ERR_SEL_BAR2 = MakeGameError(0x40FE0420);
inline constexpr LONG ESKDRAW_ERR_SEL_WIN = MakeGameError(0x40FE0430);
inline constexpr LONG ESKDRAW_ERR_ITEM = MakeGameError(0x40FE0900); // | the item number's low byte

inline constexpr int ESK_FACE_SLOTS = 3;
inline constexpr int ESK_RAT_SLOTS = 16;
inline constexpr int ESK_TALK_LINES = 3;
inline constexpr int ESK_TALK_OBJECTS = 7;
inline constexpr int ESK_TELOP_OBJECTS = 18;
// Asks IsRatPlaying about every slot.
inline constexpr int ESK_RAT_ANY = ESK_RAT_SLOTS;

struct tagEskRatSlot
{
    int32_t nNumber; // the ADV_RAT entry; 0 free
    HGOBJ hObj;
    int32_t nTarget;
    uint8_t byCount; // notifications seen: 1 the animation ended once, 3 cleared
};

class Esk_Draw
{
public:
    // screen NULL: the game frame's own view.
    explicit Esk_Draw(CGameFrame* frame, IScreenFrame* screen = nullptr);
    virtual ~Esk_Draw();
    Esk_Draw(const Esk_Draw&) = delete;
    Esk_Draw& operator=(const Esk_Draw&) = delete;

    // A scenario starts: running is the task's flag that lets the interpreter step. 0, or the manager's or
    // the timer's allocation failure; what Init fails on leaves the screen running without it.
    LONG Start(TaskEntry* entry, Esk_Script* script, int32_t* running);
    // The last set-up error, or 0.
    LONG Init();
    void Release();

    LONG OnUpdateFrame(float elapsedSeconds);
    LONG Render();
    LONG ValidateDevice(IDirect3DDevice8* device);
    LONG InvalidateDevice();
    LONG OnIntervalEvent(DWORD count);
    void OnUser(UINT msg, WPARAM wParam, LPARAM lParam);

    // Input of the message windows; they arrive with the talk page.
    void OnKeyDown(int virtualKey, LPARAM lParam);
    void OnKeyUp(int virtualKey, LPARAM lParam);
    void OnLButtonDown(UINT keyFlags, POINT pt);
    void OnLButtonUp(UINT keyFlags, POINT pt);
    void OnRButtonUp(UINT keyFlags, POINT pt);
    void OnMouseWheel(UINT keyFlags, short delta, POINT pt);

    // A saved game's adventure: the interpreter has resumed from the progress record's script blob; the
    // screen rebuilds itself from the screen blob (a running screen is reset first) and waits at the saved
    // page, choice or item window. 0 or the first error of the rebuild.
    LONG Resume(TaskEntry* entry, Esk_Script* script, int32_t* running);
    // Writes the screen blob of the progress record; 0.
    LONG StoreScreen();
    // Back to a fresh screen over the same tables: every picture, face, slot, cover and set released, the
    // backlog zeroed, the interpreter let run. The timer object stays.
    void Reset();

    // Whether slot (0-15) holds an animation that has not been cleared; ESK_RAT_ANY: any slot.
    bool IsRatPlaying(int slot) const;

    int GetMode() const { return m_nMode; }
    int GetSubState() const { return m_nSubState; }
    CGMan* GetManager() const { return m_pGMan; }
    const tagEskDrawState& GetDrawState() const { return m_draw; }
    HGOBJ GetBackground() const { return m_hBg; }
    int32_t GetBackgroundNumber() const { return m_nBg; }
    POINT GetBackgroundBase() const { return m_ptBg; }
    HGOBJ GetPlacePicture() const { return m_hPlace; }
    HGOBJ GetPlaceWindow() const { return m_hPlaceWin; }
    // The face shown in slot 0 (left), 1 (centre) or 2 (right); NULL for none or a bad slot.
    HGOBJ GetFace(int slot) const;
    int32_t GetFaceNumber(int slot) const;
    HGOBJ GetMiniFace() const { return m_hMiniFace; }
    int32_t GetMiniFaceNumber() const { return m_nMiniFace; }
    HGOBJ GetCover() const { return m_hCover; }
    DWORD GetCoverColor() const { return m_dwCoverColor; }
    HGOBJ GetFlash() const { return m_hFlash; }
    bool IsShaking() const { return m_pShakeEvent != nullptr; }
    const tagEskRatSlot* GetRatSlot(int slot) const;
    bool IsUiShown() const { return m_bUiShown; }
    bool IsSaveEnabled() const { return m_bSaveEnabled; }
    int GetFontIndex() const { return m_nFontIndex; }
    bool HasWindowContent() const { return m_bWindowContent; }
    bool IsWindowShown() const { return m_bWindowShown; }
    bool IsAutoMode() const { return State().nAutoMode != 0; }
    bool IsMenuRequested() const { return m_bMenuRequested; }
    int GetTalkKind() const { return m_nTalkKind; }
    // The typing time of the talk page (ms for 32 characters; 0 shows pages at once) and its lines.
    DWORD GetTypingTime() const { return m_dwTypeMs; }
    int GetFirstLine() const { return m_nFirstLine; }
    int GetLastLine() const { return m_nLastLine; }
    int GetTypingLine() const { return m_nTypingLine; }
    const AdvScreenImage& GetBacklogImage() const { return m_image; }
    CButtonSet* GetCurrentSet() const { return m_pCurrentSet; }
    CButtonSet* GetTalkSet() const { return m_pTalkSet; }
    CButtonSet* GetTelopSet() const { return m_pTelopSet; }
    CButtonSet* GetBacklogSet() const { return m_pBacklogSet; }
    CButtonSet* GetSelectSet() const { return m_pSelectSet; }
    HGOBJ GetSpeakerText() const { return m_hSpeaker; }
    // Line i of the talk window (0-2), the telop (0-16), the backlog (0-16) or the choices (0-4); NULL
    // outside.
    HGOBJ GetTalkLine(int i) const;
    HGOBJ GetTelopLine(int i) const;
    HGOBJ GetBacklogLine(int i) const;
    HGOBJ GetChoiceText(int i) const;
    HGOBJ GetTalkWindow() const { return m_hTalkWin; }
    HGOBJ GetTelopWindow() const { return m_hTelopWin; }
    HGOBJ GetBacklogWindow() const { return m_hBacklogWin; }
    HGOBJ GetSelectWindow() const { return m_hSelectWin; }
    HGOBJ GetItemWindow() const { return m_hItemWin; }
    HGOBJ GetItemPicture() const { return m_hItem; }
    bool IsAutoTimerRunning() const { return m_pAutoEvent != nullptr; }
    bool IsRepeatRunning() const { return m_pRepeatEvent != nullptr; }

private:
    enum TABLE : int
    {
        TABLE_ADV = 0,
        TABLE_FACE = 1,
        TABLE_BG = 2,
        TABLE_RAT = 3,
        TABLE_COUNT = 4,
    };

    // Handshake with the interpreter.
    void SetMode(int mode);
    void ResumeScript();
    bool IsControlDown() const;
    GameState& State() const;
    std::string ProgramPath(const char* part1, const char* part2 = nullptr) const;
    void CloseObject(HGOBJ& handle);
    void ForgetObjects();
    // Timer, button sets and the manager with every object.
    void ReleaseObjects();
    void DeleteTimerEvent(void*& event, HANDLE& handle);
    bool TimerFired(HANDLE handle) const;
    // An empty table while set-up has not made it: every section is missing.
    const CIdxRead& Table(int table) const;
    // A picture of a table section with a PATH: program folder + PATH + the value of "%03d" of number. NULL
    // when the section, PATH or key is missing or the file does not open.
    HGOBJ OpenNumbered(const CIdxRead& table, const char* section, int32_t number, BOOL show) const;
    // Entry number entry of section ADV (a window button's picture), opened hidden from the image folder;
    // NULL (logged) when the entry is missing or the picture does not open.
    HGOBJ OpenWindowButton(int entry) const;

    // Set-up.
    LONG OpenTables();
    LONG OpenWindows();
    LONG OpenSounds();
    HFONT MakeFonts();

    // Dispatch.
    LONG DispatchDisplayCode();
    LONG UpdateSubTask(int mode, int32_t id, int32_t param);
    void BeginLeave();
    LONG UpdateLeave();

    // Scene presentation.
    LONG BeginSceneChange();
    LONG LoadScene();
    void OnSceneNotify(HGOBJ obj);
    LONG SetFaces(int32_t left, int32_t centre, int32_t right, bool fading);
    void OnFaceNotify(HGOBJ obj);
    LONG SetMiniFace(int32_t number);
    LONG ScreenFade(bool uncover, DWORD ms, int32_t kind);
    HGOBJ MakeCover(DWORD colour);
    LONG StartFlash();
    void FlashTick();
    void StartShake();
    void ShakeTick();
    void StopShake();
    void MoveBackground();
    void MoveBackgroundTick();
    void SetCut();
    DWORD EffectTime(int64_t ms) const;
    void ShowAll(bool show);
    // The number of objects given the effect.
    int EffectAll(GOBJ_EFFECT effect, DWORD ms, DWORD colour);
    void PlaceFacesAt(LONG dx, LONG dy);
    LONG RatShow();
    void RatClear();
    void RatWait();
    bool OnRatNotify(HGOBJ obj);
    void RefreshHideButton();

    // Message windows (EskTalk.cpp): the talk and telop pages, typing, click-wait, auto mode, the window's
    // button sets.
    LONG LoadButtonSets();
    // The set becomes current: the previous one is deactivated, the new one started.
    void MakeCurrentSet(CButtonSet* set);
    // The talk or telop set of the talk kind.
    CButtonSet* PageSet() const;
    // The flags of the window buttons (auto, backlog, hide) of the current page set, from base on.
    void RefreshWindowButtons(CButtonSet* set, int base);
    LONG StartPage();
    LONG UpdateTalk();
    void AdvanceText(HGOBJ typed);
    void PlaceClickMark();
    void ClearWindow(bool content);
    bool ShowWindow(bool shown);
    void SetAutoMode(bool on);
    void AutoAdvanceTick();
    void StopAutoTimer();
    void PlaySystemSe(int which); // 0 page sound, 1 selection sound
    void ShowButtons(bool show);
    // The recorded click point pressed and released on the current set: the button it decided or -1.
    int ApplyRecordedClick();
    HFONT PageFont() const;

    // Backlog (EskBacklog.cpp).
    // The backlog set (entries 20-27, BS_WIN and its 17 lines as base pictures); LoadButtonSets calls it.
    LONG LoadBacklogSet();
    // One entry at the write index, which advances and wraps from 99 to 0.
    void AddBacklogEntry(const char* text, bool large);
    void AddPageToBacklog();
    bool BacklogHasContent() const;
    void OpenBacklog();
    void CloseBacklog();
    // false when the move was refused.
    bool BacklogUp();
    bool BacklogDown();
    LONG UpdateBacklog();
    void DrawBacklog();
    // A key held: the first repeat after 800 ms, then every 20 ms.
    void ArmRepeat(int virtualKey, DWORD ms);
    void StopRepeat();
    void RepeatScroll();

    // Selection and item windows (EskSelect.cpp).
    LONG StartSelection();
    LONG UpdateSelection();
    void Choose(int index);
    void ReleaseSelection();
    LONG OpenItemWindow();
    LONG UpdateItemWindow();
    void OnItemNotify(HGOBJ obj);

    // The menu over the adventure and the saved screen (EskScreenState.cpp).
    void OpenMenu();
    LONG ReturnFromMenu();
    // Everything Reset releases; the timer object stays.
    void ResetScreen();

    CGameFrameScreen m_frameScreen;
    IScreenFrame* m_pScreen;
    CBgmChannel* m_pBgm;
    Esk_Script* m_pScript = nullptr;
    int32_t* m_pRunning = nullptr;
    TaskEntry* m_pEntry = nullptr;

    CGMan* m_pGMan = nullptr;
    CMMTimer* m_pTimer = nullptr;
    CDS* m_pDS = nullptr;
    CIdxRead* m_pTable[TABLE_COUNT] = {};
    HFONT m_hFont[2] = {};
    HFONT m_hFontReplaced = nullptr; // given back to the font manager when the screen goes
    std::string m_strImageFolder;

    int m_nMode = ESK_MODE_NONE;
    int m_nSubState = 0;
    int m_nSavedMode = ESK_MODE_NONE;
    int m_nSavedSubState = 0;
    tagEskDrawState m_draw{};

    // Talk page.
    DWORD m_dwTypeMs = 0;
    int m_nFirstLine = -1;
    int m_nLastLine = -1;
    int m_nTypingLine = 0;
    void* m_pAutoEvent = nullptr;
    HANDLE m_hAutoEvent = nullptr;
    // Backlog: the key being held (0, VK_PRIOR or VK_NEXT), its timer; a redraw requested.
    int m_nRepeatKey = 0;
    void* m_pRepeatEvent = nullptr;
    HANDLE m_hRepeatEvent = nullptr;
    bool m_bBacklogRedraw = false;
    // Selection and item windows.
    HGOBJ m_hSelectWin = nullptr;
    HGOBJ m_hChoiceBar[ESK_CHOICES][2] = {};
    HGOBJ m_hChoiceText[ESK_CHOICES] = {};
    int m_nChoices = 0;
    HGOBJ m_hItemWin = nullptr;
    HGOBJ m_hItem = nullptr;
    // The menu: settings before it.
    bool m_bBgmOffBeforeMenu = false;
    bool m_bSeOffBeforeMenu = false;

    bool m_bMenuRequested = false;
    bool m_bSaveEnabled = true;
    bool m_bWindowShown = true;
    bool m_bUiShown = true;
    bool m_bWindowContent = false;
    int m_nTalkKind = 1;
    int m_nFontIndex = 0;
    bool m_bBgmFading = false;
    POINT m_ptClick{-1, -1};

    // Button sets of the windows.
    CButtonSet* m_pTalkSet = nullptr;
    CButtonSet* m_pTelopSet = nullptr;
    CButtonSet* m_pBacklogSet = nullptr;
    CButtonSet* m_pSelectSet = nullptr;
    CButtonSet* m_pCurrentSet = nullptr;

    // Window objects: TALK_WIN, FACE_WIN, the mini face, the speaker and three lines; TELOP_WIN and 17 lines;
    // BS_WIN and 17 lines.
    HGOBJ m_hTalkWin = nullptr;
    HGOBJ m_hFaceWin = nullptr;
    HGOBJ m_hSpeaker = nullptr;
    HGOBJ m_hTalkLine[ESK_TALK_LINES] = {};
    HGOBJ m_hTelopWin = nullptr;
    HGOBJ m_hTelopLine[ESK_PAGE_LINES] = {};
    HGOBJ m_hBacklogWin = nullptr;
    HGOBJ m_hBacklogLine[ESK_PAGE_LINES] = {};
    HGOBJ m_hPlaceWin = nullptr;
    HDSWAVE m_hPageSound = nullptr;
    HDSWAVE m_hSelectSound = nullptr;
    AdvScreenImage m_image{};
    tagEskPageLine m_keptLines[ESK_PAGE_LINES] = {};

    // Scene.
    int32_t m_nBg = 0;
    HGOBJ m_hBg = nullptr;
    POINT m_ptBg{0, 0};
    bool m_bBgShown = false;
    HGOBJ m_hPlace = nullptr;

    HGOBJ m_hFace[2][ESK_FACE_SLOTS] = {};
    bool m_bFaceMark[2][ESK_FACE_SLOTS] = {};
    POINT m_ptFace[ESK_FACE_SLOTS] = {};
    int32_t m_nFace[ESK_FACE_SLOTS] = {};
    int m_nFaceGen = 0;
    bool m_bFaceOutStarted = false;
    bool m_bFaceForCode = false; // the fades belong to a display code 17, which sets the mini face after them

    int32_t m_nMiniFace = 0;
    HGOBJ m_hMiniFace = nullptr;

    DWORD m_dwCoverColor = 0xFF000000;
    HGOBJ m_hCover = nullptr;

    void* m_pShakeEvent = nullptr;
    HANDLE m_hShakeEvent = nullptr;
    uint32_t m_dwShakeX = 2;
    uint32_t m_dwShakeY = 2;
    DWORD m_dwShakeMs = 50;
    uint32_t m_dwRandom = 1;

    void* m_pFlashEvent = nullptr;
    HANDLE m_hFlashEvent = nullptr;
    HGOBJ m_hFlash = nullptr;
    int32_t m_nFlashTicks = 0;
    int32_t m_nFlashCount = 0;

    void* m_pMoveEvent = nullptr;
    HANDLE m_hMoveEvent = nullptr;
    POINT m_ptMoveStep{0, 0};
    int m_nMoveDirection = 0;

    tagEskRatSlot m_rat[ESK_RAT_SLOTS] = {};
    bool m_bRatWait = false;
};
