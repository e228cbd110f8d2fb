// The map's events: for each place of the four blocks, the first variant of the chapter's event table
// ("tbi_%02d.tbl", sections "%d_%d_%04d") whose time window, story flags and value conditions hold.
#pragma once

#include "frame/GameDef.h"

#include <cstdint>

class CIdxRead;
struct GameState;
class ProgressRecord;
struct StoryData;

inline constexpr int MAP_EVENT_SLOTS = 6;
inline constexpr int MAP_EVENT_LINES = 3;
inline constexpr int MAP_EVENT_PLACES = 21;

struct MapEvent
{
    uint8_t bValid;
    uint8_t abChar[MAP_EVENT_SLOTS]; // 0 absent, 4 the shared generic picture, else that character's variant
    int32_t nFace;                   // mini-face code; 0 none
    char szSpeaker[17];
    char szLine[MAP_EVENT_LINES][53];
    int32_t nEventId; // the scenario the adventure starts
};

// Places per block (blocks 0-3; the tables number them 1-4).
inline constexpr int kMapBlockPlaces[4] = {3, 4, 6, 8};
// Index of a block's first place in the 21 events.
inline constexpr int kMapBlockFirst[4] = {0, 3, 7, 13};

// The base table lacks its BASE section or the TBI or ADV_SYS key (the map screen's code for such tables).
inline constexpr LONG MAPEVENT_ERR_NO_BASE = MakeGameError(0xF0FF0000);

// A value of the condition language: n is the number after the token's first character. A heroine beyond
// the story's records reads 0.
int32_t MapVariable(const StoryData& story, int n);
// One condition "w012,3,40" (variable, operator digit, number or another variable). A text without two
// commas, with an empty variable, an operator that is not one character, or an empty operand is false.
bool MapCondition(const StoryData& story, const char* condition);
// Whether the selected section of the table (a variant) is offered at minute-of-day t with these variables.
// A TIME value missing or not shaped HH:MM-HH:MM refuses the variant (with a log line); a flag number
// outside the 2048 story flags counts as clear.
bool MapVariantAccepted(const CIdxRead& table, const StoryData& story, int t);

// Builds the 21 events from the story (the chapter, flags, values, clock), the chapter's event table and
// the ADV_SYS table's SPEAKER section. An event table that cannot be opened leaves every place without an
// event, an ADV_SYS table without SPEAKER leaves the speaker names empty; both are logged and the result is
// 0. A missing BASE section or TBI / ADV_SYS key gives MAPEVENT_ERR_NO_BASE with every place cleared.
LONG BuildMapEvents(const char* programFolder, const CIdxRead& baseTable, const StoryData& story,
                    MapEvent events[MAP_EVENT_PLACES]);
