// The sample battle's data: the battle UI path tables of both depths with the digit pictures they name, the
// sound-element table with its synthesised effects and the sound-symbol table, and the stage's three meshes
// (blocking footprints, obstacle walls, arrival region) as .x text.
#pragma once

#include "GameFolder.h"
#include "GlyphText.h"

#include "datakit/IdxWriter.h"

#include <string>
#include <vector>

namespace mkgame {

// Game-side names of the battle tables and stage files.
extern const char* const kBattleUiTable32;    // FILES_32
extern const char* const kBattleUiTable16;    // FILES_16
extern const char* const kBattleSoundTable;   // SE_TBL
extern const char* const kBattleSoundSymbols; // SE_COTBL
extern const char* const kBattleStageFolder;  // the UI tables' Paths 22
extern const char* const kBattleAreaMesh;     // STAGE 81, in the stage folder
extern const char* const kBattleObstacleMesh; // STAGE 80
extern const char* const kBattleArrivalMesh;  // STAGE 82

// The base table's SLG entries naming the files written here.
std::vector<datakit::IdxLine> BattleSlgLines();

void BuildBattleData(GameFolder& out, GlyphText& text);

} // namespace mkgame
