// The adventure's state while the menu runs over it and in the saves written meanwhile: the interpreter's
// state in the progress record's script blob, the screen's in its screen blob. Both are stored little-endian
// field by field; a reader takes only a blob whose every size, name, mode, count and index fits, and
// otherwise leaves its output alone, logs and answers ESK_ERR_SAVED_STATE.
//
// Script blob: BGM index, seven SE slots (u16 index, u8 level, u8 0, i32 loop, i32 active), the current
// file (264 bytes, NUL-terminated), its read position, number form, window kind, speaker number, text state,
// call depth, BGM attenuation (380 bytes), then per call frame, bottom first, its file (264) and position.
//
// Screen blob (61124 bytes): mode, sub-state, choice count, five choices of 35, 1 unused, a0-a9, voice name
// (261), speaker (17), 2 unused, 17 page lines (i32 changed, 512 text) at 508, window kind at 9280, UI shown,
// content (u8), font (u8), 2 unused, mini face, background, its x and y, shown (u8), 3 unused, three faces,
// shake running (u8), 3 unused, shake x, y and period, RAT wait (u8), 3 unused, menu mode at 9344, 4 unused,
// 16 RAT entries at 9352, 16 targets, 16 counts (u8), the backlog image at 9496.
#pragma once

#include "adventure/script/EskScript.h"
#include "frame/state/GameState.h"

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr uint32_t ESK_SCRIPT_STATE_HEADER = 380;
inline constexpr uint32_t ESK_SCRIPT_STATE_FRAME = 268;
inline constexpr uint32_t ESK_SCREEN_STATE_SIZE = 61124;
// As deep as the interpreter lets calls nest.
inline constexpr int32_t ESK_SAVED_MAX_DEPTH = 256;
inline constexpr int ESK_SAVED_RAT_SLOTS = 16;
inline constexpr int ESK_SAVED_BACKLOG_ENTRIES = 100;

// The screen modes a game is saved in.
inline constexpr int32_t ESK_SAVED_MODE_TALK = 5;
inline constexpr int32_t ESK_SAVED_MODE_SELECTION = 6;
inline constexpr int32_t ESK_SAVED_MODE_ITEM = 7;

struct tagEskSavedFrame
{
    char szFile[ESK_FILE_NAME_SIZE];
    DWORD dwPos;
};

struct tagEskScriptState
{
    int32_t nBgm = 0;
    tagEskSeSlot se[ESK_SE_SLOTS] = {};
    char szFile[ESK_FILE_NAME_SIZE] = {};
    DWORD dwPos = 0;
    int32_t nNumberForm = 1;
    int32_t nWindowKind = 1;
    int32_t nSpeaker = 0; // 0-255
    int32_t nTextState = ESK_TEXT_FRESH;
    int32_t lBgmVolume = 0; // attenuation
    // Bottom first; the stored depth is its size.
    std::vector<tagEskSavedFrame> frames;
};

struct tagEskScreenState
{
    int32_t nMode = 0;     // ESK_SAVED_MODE_TALK, _SELECTION or _ITEM
    int32_t nSubState = 0; // of that mode
    int32_t nChoiceCount = 0;
    char szChoice[ESK_CHOICES][ESK_CHOICE_SIZE] = {};
    int32_t anArg[ESK_ARGS] = {};
    char szVoice[ESK_NAME_SIZE + 1] = {};
    char szSpeaker[ESK_SPEAKER_SIZE] = {};
    tagEskPageLine line[ESK_PAGE_LINES] = {};
    int32_t nWindowKind = 1;
    int32_t nUiShown = 1;
    uint8_t bContent = 0;
    uint8_t byFont = 0; // 0 normal, 1 large
    int32_t nMiniFace = 0;
    int32_t nBackground = 0;
    int32_t nBackgroundX = 0;
    int32_t nBackgroundY = 0;
    uint8_t bBackgroundShown = 0;
    int32_t anFace[3] = {}; // left, centre, right
    uint8_t bShake = 0;
    int32_t nShakeX = 0;
    int32_t nShakeY = 0;
    int32_t nShakePeriod = 0; // ms
    uint8_t bRatWait = 0;
    int32_t nMenuMode = 0;                        // the mode before the menu, the same as nMode
    int32_t anRatEntry[ESK_SAVED_RAT_SLOTS] = {}; // 0: free
    int32_t anRatTarget[ESK_SAVED_RAT_SLOTS] = {};
    uint8_t abRatCount[ESK_SAVED_RAT_SLOTS] = {};
    AdvScreenImage image = {};
};

// Slot numbers from anywhere but the game's own code, compared unsigned so that negatives fail too:
// SE slots 1-7, RAT slots 0-15.
inline bool IsEskSeSlot(int32_t slot)
{
    return static_cast<uint32_t>(slot) - 1u < static_cast<uint32_t>(ESK_SE_SLOTS);
}
inline bool IsEskRatSlot(int32_t slot)
{
    return static_cast<uint32_t>(slot) < static_cast<uint32_t>(ESK_SAVED_RAT_SLOTS);
}

// The stored size of a script state of that depth.
inline size_t EskScriptStateSize(size_t depth)
{
    return ESK_SCRIPT_STATE_HEADER + ESK_SCRIPT_STATE_FRAME * depth;
}

// The stored bytes; names are cut to their fields. A depth above ESK_SAVED_MAX_DEPTH gives nothing.
std::vector<uint8_t> EncodeEskScriptState(const tagEskScriptState& state);
std::vector<uint8_t> EncodeEskScreenState(const tagEskScreenState& state);
// Into a new block that replaces *blob; FALSE (blob untouched) when it cannot be made.
BOOL WriteEskScriptState(const tagEskScriptState& state, CMem* blob);
BOOL WriteEskScreenState(const tagEskScreenState& state, CMem* blob);

// 0, or ESK_ERR_SAVED_STATE with *out unchanged. The read positions are checked against their files by the
// interpreter once it has loaded them.
LONG ReadEskScriptState(const void* data, size_t size, tagEskScriptState* out);
LONG ReadEskScreenState(const void* data, size_t size, tagEskScreenState* out);
LONG ReadEskScriptState(const CMem& blob, tagEskScriptState* out);
LONG ReadEskScreenState(const CMem& blob, tagEskScreenState* out);

// Once the blobs have served (resume complete, back from the menu).
void EmptyEskSavedState(ProgressRecord* record);
