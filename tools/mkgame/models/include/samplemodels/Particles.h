// The sample game's particle models, made by code. Each is a model table with the "Particle" section and
// its texture (DDS with alpha), with flat file names starting with the model's name, beside the mesh models.
#pragma once

#include "samplemodels/SampleModels.h"

namespace samplemodels {

// "trail": an engine trail. One cone emitter puffs world-space particles every 0.03 s from the model's
// origin backwards (-z) in a narrow cone; each lives about 0.6 s, fades in over 0.05 s and out over 0.3 s,
// grows as it drifts and turns, and its track plays the puff's two boards (hot, then cool) once. Additive,
// unlit, drawn over the scene.
Model MakeEngineTrail();

} // namespace samplemodels
