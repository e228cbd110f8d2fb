// The sample battle's effects, made by code: an effect table and one effect file per effect, all flat in
// the folder of the models they use (the billboards "flash", "glow", "spark" and the particle model
// "trail"), since an effect's part models are named relative to the effect table's folder.
#pragma once

#include "samplemodels/SampleModels.h"

#include <vector>

namespace samplemodels {

// Effect numbers of the table.
enum class EffectKind
{
    Explosion = 0,   // fireball, glow and sparks; over after about 1 s
    EngineTrail = 1, // puffing trail and a glow; endless, the battle stops it
    BeamHit = 2,     // a spark and a short glow; over after about 0.5 s
};

// The effect table's file name.
inline constexpr const char* kEffectTable = "effect.tbl";

// The effect table (first) and its effect files.
std::vector<ModelFile> MakeEffects();

} // namespace samplemodels
