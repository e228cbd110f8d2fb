// The scenario interpreter: reads the story's ".scn" scripts (Shift-JIS) line by line, keeps the story's
// variables, runs the backslash commands and builds the page of text the adventure screen shows. One Step
// runs per frame while the adventure lets it; a display code tells the screen what to do next.
#pragma once

#include "adventure/script/EskSound.h"
#include "frame/ScreenTask.h"

#include <cstdint>
#include <vector>

class CIdxRead;
class CMem;
struct GameState;

// What Step leaves for the screen.
enum EskDisplayCode : int
{
    ESK_DISPLAY_NONE = 0,
    ESK_DISPLAY_SCENE_CHANGE = 1,
    ESK_DISPLAY_FLASH = 2,
    ESK_DISPLAY_SHAKE_START = 3,
    ESK_DISPLAY_SHAKE_OFF = 4,
    ESK_DISPLAY_FADE_OUT = 5,
    ESK_DISPLAY_FADE_IN = 6,
    ESK_DISPLAY_BG_MOVE = 7,
    ESK_DISPLAY_CUT = 8,
    ESK_DISPLAY_PAGE_WAIT = 9,
    ESK_DISPLAY_FONT_SIZE = 10,
    ESK_DISPLAY_MOVIE = 13,
    ESK_DISPLAY_SELECTION = 14,
    ESK_DISPLAY_EXIT = 15,
    ESK_DISPLAY_ITEM_WINDOW = 16,
    ESK_DISPLAY_FACE = 17,
    ESK_DISPLAY_PARAM_WINDOW = 19,
    ESK_DISPLAY_WAIT = 21,
    ESK_DISPLAY_RAT_SHOW = 22,
    ESK_DISPLAY_RAT_CLEAR = 23,
    ESK_DISPLAY_RAT_WAIT = 24,
    ESK_DISPLAY_CHAPTER = 25,
    ESK_DISPLAY_FONT_CLEAR = 26,
    ESK_DISPLAY_SAVE_ENABLE = 27,
    ESK_DISPLAY_ERROR = 99,
};

enum EskTextState : int
{
    ESK_TEXT_FRESH = 0,
    ESK_TEXT_READING = 1,
    ESK_TEXT_PAGE_SHOWN = 3,
    ESK_TEXT_SELECTION_SHOWN = 7,
};

inline constexpr int ESK_PAGE_LINES = 17;
inline constexpr int ESK_LINE_SIZE = 512; // a script line and a page line, with the NUL
inline constexpr int ESK_CHOICES = 5;
inline constexpr int ESK_CHOICE_SIZE = 35;
inline constexpr int ESK_NAME_SIZE = 260;
inline constexpr int ESK_SPEAKER_SIZE = 17;
inline constexpr int ESK_FILE_NAME_SIZE = 264;
inline constexpr int ESK_ARGS = 10;
inline constexpr int ESK_SE_SLOTS = 7;
inline constexpr int ESK_DEFAULT_LINE_WIDTH = 46;
// What DrawCalc answers for a token that is no operand.
inline constexpr int32_t ESK_NO_VALUE = -4096;
// StartScenario's answer when the scenario file cannot be loaded.
inline constexpr LONG ESK_ERR_SCENARIO_FILE = 0x40000000;
// ResumeScenario's answer for a saved state that does not fit its blob or its files.
inline constexpr LONG ESK_ERR_SAVED_STATE = 0x40000001;

struct tagEskPageLine
{
    int32_t changed;
    char text[ESK_LINE_SIZE];
};

struct tagEskCallFrame
{
    char szFile[ESK_FILE_NAME_SIZE];
    DWORD dwPos;
    const uint8_t* pData;
    DWORD dwSize;
};

struct tagEskSeSlot
{
    uint16_t wIndex;
    uint8_t byLevel;
    uint8_t byZero;
    int32_t nLoop;
    int32_t nActive;
};

// What the screen reads after a Step.
struct tagEskDrawState
{
    int32_t nDisplayCode;
    int32_t nChoiceCount;
    char szChoice[ESK_CHOICES][ESK_CHOICE_SIZE];
    int32_t anArg[ESK_ARGS];
    char szVoice[ESK_NAME_SIZE + 1];
    char szSpeaker[ESK_SPEAKER_SIZE];
    tagEskPageLine line[ESK_PAGE_LINES];
    int32_t nWindowKind; // 1 talk window, 0 full-screen telop
    int32_t nMouseX;
    int32_t nMouseY;
    int32_t anWork[10]; // w004-w013
};

struct tagEskCacheEntry
{
    char szName[ESK_FILE_NAME_SIZE];
    CMem* pMem;
    const uint8_t* pData;
    DWORD dwSize;
};

// Every scenario file loaded while the adventure runs stays loaded until it ends.
class Esk_ScenarioCache
{
public:
    Esk_ScenarioCache() = default;
    ~Esk_ScenarioCache();
    Esk_ScenarioCache(const Esk_ScenarioCache&) = delete;
    Esk_ScenarioCache& operator=(const Esk_ScenarioCache&) = delete;

    void SetProgramFolder(const char* folder);
    void SetScenarioFolder(const char* folder);
    // FALSE for an empty name or a file that cannot be loaded.
    BOOL Load(const char* name, const uint8_t** data, DWORD* size);
    void Release();

private:
    char m_szProgram[ESK_NAME_SIZE + 1] = {};
    char m_szScenario[ESK_NAME_SIZE + 1] = {};
    std::vector<tagEskCacheEntry> m_entries;
};

class Esk_Script
{
public:
    // screen NULL: the game frame's own view.
    explicit Esk_Script(CGameFrame* frame, IScreenFrame* screen = nullptr);
    ~Esk_Script();
    Esk_Script(const Esk_Script&) = delete;
    Esk_Script& operator=(const Esk_Script&) = delete;

    // 0, or ESK_ERR_SCENARIO_FILE.
    LONG StartScenario();
    // The interpreter's state and the variable block into the game state's progress record, whose script
    // blob it replaces; FALSE (record untouched) when the blob cannot be made.
    BOOL StoreState();
    // Continues from the record's script blob: 0 (also without one), ESK_ERR_SAVED_STATE for a blob that
    // does not fit (nothing changed), ESK_ERR_SCENARIO_FILE when a file it names cannot be loaded. The blob
    // stays for the screen, which empties the record once it has resumed too.
    LONG ResumeScenario();
    // -1 error or end of data, 0 stop for this frame, 9 a page wait on an "@" line, 17 a command inside a
    // text line asked for the screen.
    int Step();
    void GetDrawState(tagEskDrawState* state) const;
    void SetChoiceFlag(int n);
    BOOL IsVoicePlaying();

    // For every window message the adventure sees: the end of the music starts a pending switch.
    void OnBgmEnd(UINT message);
    void RestartBgm();
    void RestartSe();
    void StopSe();

    // Sound goes through sound (not owned) from now on; NULL returns to the frame's.
    void SetSound(IEskSound* sound);
    // The random numbers of \GetRand( and \RandJump( start from seed.
    void SetRandomSeed(uint32_t seed) { m_dwRandom = seed; }

    // The story's variables.
    int32_t DrawCalc(const char* token);
    void JudgeWordsCalcSet(const char* name, int32_t value);
    BOOL GetFlag(int n) const;
    void SetFlag(int n, BOOL on);
    // kind 2, 4 or 8.
    int GetSmallValue(int kind, int n) const;
    void SetSmallValue(int kind, int n, int value);
    // The variable block from and into the game state's progress record.
    void LoadVariables();
    void StoreVariables();

    // Kinsoku: the two bytes may not begin a page line.
    static bool IsKinsoku(const char* twoBytes);

    int GetDisplayCode() const { return m_nDisplayCode; }
    int GetTextState() const { return m_nTextState; }
    const char* GetDiagnostic() const { return m_szDiagnostic; }
    const char* GetFileName() const { return m_szFile; }
    DWORD GetReadPosition() const { return m_dwPos; }
    int GetCallDepth() const { return static_cast<int>(m_calls.size()); }
    int GetNumberForm() const { return m_nNumberForm; }
    int GetCurrentBgm() const { return m_nBgm; }
    int GetPendingBgm() const { return m_wPendingBgm; }
    const char* GetSaveLabel() const { return m_szSaveLabel; }
    const tagEskSeSlot& GetSeSlot(int slot) const { return m_seSlot[slot - 1]; }
    int32_t GetWork(int n) const { return m_anWork[n / 10][n % 10]; } // w004 + n
    bool IsExitPending() const { return m_bExitPending; }

private:
    // Core.
    // The voice stopped when it still plays, and closed.
    void ReleaseVoice();
    int ReadLine();
    bool NextToken();
    void NextArg();
    bool NextArgValue(int32_t* value);
    bool NextArgFloat(double* value);
    bool Jump();
    bool Call();
    bool Return();
    void FindIdLine();
    bool ConditionBlock();
    int Mark();
    bool OpenFile(const char* name);
    bool SeekLabel(const char* label);
    void SetDiagnostic(const char* format, const char* text = nullptr);
    void SetLine(const char* text);
    bool IsControlDown() const;
    uint32_t NextRandom();

    // Variables.
    int Assignment();
    bool ExpandNumbers();
    void ReplaceStars();
    bool GetWordRef(int n, int32_t** ref);

    // Commands.
    int DoCommand();
    int FindCommand();
    BOOL ReadArgs(int n);
    LONG SoundVolume(int level, int kind) const;
    int CommandBgm();
    int CommandVoice();
    int CommandSe();
    int CommandSelStart();
    int CommandRandJump();
    int CommandExit();
    bool ReadTime(int* hours, int* minutes);
    void StartBgm(const char* path, DWORD fadeInMs);
    void PlaySe(int slot);
    void SaveSettings();

    // Paging.
    int PageText();
    int TextLine();
    void ClearPage();
    bool NewPageLine();
    bool AppendToPage(const char* bytes, int count, bool visible);

    GameState& State() const;
    const char* ProgramFolder() const;
    // The tables, folders and scenario folder named by section BASE (base is positioned there).
    void OpenTables(const CIdxRead& base);
    void ReadSpeakerName();

    CGameFrameScreen m_frameScreen;
    IScreenFrame* m_pScreen;
    CEskFrameSound m_frameSound;
    IEskSound* m_pSound;

    CIdxRead* m_pLabels = nullptr;
    CIdxRead* m_pSystem = nullptr;
    CIdxRead* m_pSoundTable = nullptr;
    char m_szBgmFolder[ESK_NAME_SIZE + 1] = {};
    char m_szVoiceFolder[ESK_NAME_SIZE + 1] = {};
    char m_szSeFolder[ESK_NAME_SIZE + 1] = {};
    Esk_ScenarioCache m_cache;

    int m_nScenario = 0;
    char m_szFile[ESK_FILE_NAME_SIZE] = {};
    const uint8_t* m_pData = nullptr;
    DWORD m_dwSize = 0;
    DWORD m_dwPos = 0;

    char m_szLine[ESK_LINE_SIZE] = {};
    int m_nLineLength = 0;
    int m_nCursor = 0;
    char m_szToken[ESK_LINE_SIZE] = {};

    std::vector<tagEskCallFrame> m_calls;

    int m_nTextState = ESK_TEXT_FRESH;
    int m_nNumberForm = 1;
    bool m_bTimedWait = false;
    DWORD m_dwWaitEnd = 0;
    int m_nLineWidth = ESK_DEFAULT_LINE_WIDTH;
    int m_nColumn = 0;
    int m_nWindowKind = 1;
    int m_nMouseX = 0;
    int m_nMouseY = 0;

    int m_nChoiceCount = 0;
    char m_szChoice[ESK_CHOICES][ESK_CHOICE_SIZE] = {};

    char m_szSpeaker[ESK_SPEAKER_SIZE] = {};
    uint8_t m_bySpeaker = 0;

    tagEskPageLine m_page[ESK_PAGE_LINES] = {};
    int m_nPageLine = 0;
    int m_nPagePos = 0;

    int m_nDisplayCode = ESK_DISPLAY_NONE;
    int32_t m_anArg[ESK_ARGS] = {};

    // Kept apart: a voice must not replace the path of a music switch waiting for its fade-out.
    char m_szVoiceName[ESK_NAME_SIZE] = {};
    char m_szPendingBgm[ESK_NAME_SIZE] = {};

    int m_nBgm = 0;
    uint16_t m_wPendingBgm = 0;
    uint16_t m_wPendingFadeIn = 0;
    bool m_bExitPending = false;
    LONG m_lBgmVolume = 0;
    tagEskSeSlot m_seSlot[ESK_SE_SLOTS] = {};
    HDSWAVE m_hSe[ESK_SE_SLOTS] = {};
    HDSWAVE m_hVoice = nullptr;

    uint8_t m_abFlag[256] = {};
    uint8_t m_abB2[10] = {};
    uint8_t m_abB4[20] = {};
    uint8_t m_abB8[40] = {};
    int32_t m_anWork[2][10] = {};
    int32_t m_nFontSize = 0;
    char m_szSaveLabel[29] = {};
    char m_szDiagnostic[1024] = {};

    uint32_t m_dwRandom;
};
