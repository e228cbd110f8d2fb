// The sample battle's stage, mp01_0_1 (map code 0x0101): the map tables of both depths with their SCENE,
// STAGE and placement sections, the stage's frame models, the unit-definition and weapon tables (in the pack
// dat\slg\unit\unit.pak as Z0 members), the message sets with their lines, faces and radio voices, the
// battle parameters, the effect-symbol table, the cut-in and face-set tables, the debris table, the stage
// music and the loading pictures.
#pragma once

#include "GameFolder.h"
#include "GlyphText.h"

namespace mkgame {

// Game-side names the base table's SLG section gives.
extern const char* const kBattleMapFolder32;   // PATH32
extern const char* const kBattleMapFolder16;   // PATH16
extern const char* const kBattleMapTable;      // the map table of code 0x0101 in either folder
extern const char* const kBattleEffectSymbols; // EF_COTBL
extern const char* const kBattleParams;        // SPAPARAM
extern const char* const kBattleLoading32;     // LOAD_32
extern const char* const kBattleLoading16;     // LOAD_16
extern const char* const kBattleEndCheckMs;    // ENDCHKIV

void BuildBattleStage(GameFolder& out, GlyphText& text);

} // namespace mkgame
