// The game data block the frame owns: the player's settings, the story position and variables, the in-game
// clock, battle results, the heroine records, the adventure screen's saved image and the last battle's
// record. The settings file stores the settings, a game save the StoryData.
#pragma once

#include "frame/GameDef.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

// Ints of the SettingsRecord. The settings screen edits the head (ints 0-13); ints 14-35 are lasting unlocks
// that only the settings file keeps.
enum SETTING_INDEX : int
{
    SETTING_TEXT_WAIT = 0,      // 1: 1500 ms, 2: 4000 ms, 0: none
    SETTING_AUTO_SPEED = 1,     // three values
    SETTING_SCREEN_EFFECTS = 2, // 0: timed effects of the map and adventure screens last 1 ms
    SETTING_COLOR_DEPTH = 3,    // 32 or 16
    SETTING_DETAIL = 4,         // three values
    SETTING_BGM_VOLUME = 5,
    SETTING_BGM_OFF = 6,
    SETTING_VOICE_VOLUME = 7,
    SETTING_VOICE_OFF = 8,
    SETTING_SE_VOLUME = 9, // also the system sounds
    SETTING_SE_OFF = 10,   // also silences the system sounds
    SETTING_HEAD_COUNT = 14,
    SETTING_ENDINGS = 14,       // bit set
    SETTING_TITLE_PICTURE = 15, // bit set; not 0: the title shows its TITLE picture
    SETTING_MOVIE_BITS = 16,    // 4 ints, 128 movie-seen bits
    SETTING_PICTURE_BITS = 20,  // 16 ints, 512 picture-unlock bits
    SETTING_COUNT = 36,
};

// The most attenuation a volume setting holds (silence).
inline constexpr int32_t SETTING_VOLUME_MAX = 4700;

struct SettingsRecord
{
    int32_t anValue[SETTING_COUNT];

    // The record's own initial values (the frame gives it the default volumes afterwards).
    SettingsRecord() { Init(); }
    void Init();

    int32_t& operator[](int index) { return anValue[index]; }
    const int32_t& operator[](int index) const { return anValue[index]; }
};
static_assert(sizeof(SettingsRecord) == 144 && std::is_trivially_copyable_v<SettingsRecord>);

// A settings head on its own (what the settings screen builds and hands to the frame).
void InitSettingsHead(int32_t head[SETTING_HEAD_COUNT]);

struct StoryState
{
    int32_t nChapter;
    int32_t nChapterTitle; // index of the chapter title in the save/load table
    int32_t nEvent;        // scenario id
    int32_t nMapBlock;
    int32_t nPrevMapBlock;
    int32_t nPlace;
    int32_t nPrevPlace;

    StoryState() { Init(); }
    void Init();
};
static_assert(sizeof(StoryState) == 28 && std::is_trivially_copyable_v<StoryState>);

// The blobs of a ProgressRecord.
enum PROGRESS_BLOB : int
{
    PROGRESS_BLOB_SCREEN = 0, // the adventure screen's saved state
    PROGRESS_BLOB_SCRIPT = 1, // the scenario interpreter's saved state; the adventure resumes from it
    PROGRESS_BLOB_COUNT = 2,
};

// Map blocks 0 to 3.
inline constexpr int32_t MAP_BLOCK_COUNT = 4;

// The scenario's variables and what a loaded game resumes. Copies share the blobs' blocks.
class ProgressRecord
{
public:
    ProgressRecord();
    ProgressRecord(const ProgressRecord&) = default;
    ProgressRecord& operator=(const ProgressRecord&) = default;
    ~ProgressRecord() = default;

    // Zeroes the variables, frees both blobs; resume task := 1 (adventure), map block := 0.
    void Clear();

    uint8_t flg[256]; // flg0 to flg2047
    uint8_t b2[10];   // 40 two-bit values
    uint8_t b4[20];   // 40 four-bit values
    uint8_t b8[40];   // 40 byte values
    int32_t anRow[2][10];
    int32_t nValue;
    CMem cBlob[PROGRESS_BLOB_COUNT];
    int32_t nResumeTask; // the task a loaded game starts
    int32_t nMapBlock;
};

struct ResultBlock
{
    int32_t anValue[23];
};
static_assert(sizeof(ResultBlock) == 92 && std::is_trivially_copyable_v<ResultBlock>);

struct HeroineRecord
{
    int32_t anValue[12];
};
static_assert(sizeof(HeroineRecord) == 48 && std::is_trivially_copyable_v<HeroineRecord>);

// More heroine records than any save may carry.
inline constexpr size_t MAX_HEROINE_RECORDS = 256;

// The part of the game state a save holds.
struct StoryData
{
    StoryState state;
    ProgressRecord progress;
    uint8_t byDay = 0;
    uint8_t byHour = 0;
    uint8_t byMinute = 0;
    ResultBlock result{};
    std::vector<HeroineRecord> heroines;

    // Initial story state, cleared progress, clock and results 0, no heroine records.
    void Reset();
    // Grows the list with zeroed records or cuts it.
    void SetHeroineCount(size_t count);
};

// One backlog entry of the adventure screen.
struct AdvBacklogLine
{
    int32_t nReserved; // 0
    char szText[512];  // NUL-terminated, with colour codes
};

// The adventure screen's saved image: its 100-entry backlog.
struct AdvScreenImage
{
    uint8_t bWrapped; // 1 once all 100 entries have been used
    uint8_t abReserved0[3];
    int32_t nWrite; // the entry written next
    int32_t nView;  // the first entry shown while the backlog is open
    AdvBacklogLine line[100];
    uint8_t abLargeFont[13]; // bit i % 8 of byte i / 8: entry i is in the large font
    uint8_t abReserved1[3];
};
static_assert(sizeof(AdvScreenImage) == 51628 && std::is_trivially_copyable_v<AdvScreenImage>);
static_assert(offsetof(AdvScreenImage, line) == 12 && offsetof(AdvScreenImage, abLargeFont) == 51612);

// The last battle's tally: a row count and six arrays of eight counters by unit class.
struct BattleRecord
{
    int32_t nRows;
    int32_t anValue[6][8];
};
static_assert(sizeof(BattleRecord) == 196 && std::is_trivially_copyable_v<BattleRecord>);

struct GameState
{
    // Settings with the default volumes, a reset story, the adventure image and battle record zeroed.
    GameState();
    GameState(const GameState&) = delete;
    GameState& operator=(const GameState&) = delete;

    // Auto mode 0, adventure image and battle record zeroed.
    void ResetAdvImage();

    SettingsRecord settings;
    StoryData story;
    int32_t nAutoMode; // the adventure screen's auto mode, outliving the task
    AdvScreenImage advImage;
    BattleRecord battle;
};
