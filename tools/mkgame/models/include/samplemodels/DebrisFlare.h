// The sample battle's speed streaks and sun flare, made by code. The debris table ("debris.tbl") and the
// flare table ("flare.tbl") sit in the model folder beside the flare model they name ("flare_model.tbl",
// an additive, unlit mesh model of one textured square, "flare_disc.x" and "flare_disc.dds"), with flat
// file names like the other models. The flare is sized for a light about 20000 units from the camera.
#pragma once

#include "samplemodels/SampleModels.h"

#include <vector>

namespace samplemodels {

constexpr const char* kDebrisTable = "debris.tbl";
constexpr const char* kFlareTable = "flare.tbl";

// The debris table alone. Its streak length scale suits a frame time given in seconds.
std::vector<ModelFile> MakeDebris();
// The flare table first, then the flare model's files.
std::vector<ModelFile> MakeFlare();

} // namespace samplemodels
