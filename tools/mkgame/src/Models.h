// The battle's 3D models in the game folder: some loose under slg\model\, the others in the pack archive
// slg\model.pak (tables and .x files stored as Z0 containers), so that both roads are played.
#pragma once

#include "GameFolder.h"

namespace mkgame {

extern const char* const kModelFolder; // "slg\model\"
extern const char* const kModelPack;   // "slg\model.pak"
extern const char* const kLinkModel;   // the service beam, as the unit definitions name it

void BuildModels(GameFolder& out);

} // namespace mkgame
