// The sample game's billboard models, made by code: camera-facing boards for the battle's effects. Each is a
// model table with the "Billboard" section and its texture (DDS with alpha), with flat file names starting
// with the model's name, so that they share the folder of the mesh models. All are additive, unlit and drawn
// over the scene (no depth test).
#pragma once

#include "samplemodels/SampleModels.h"

namespace samplemodels {

enum class BillboardKind
{
    Glow,  // "glow": one soft white-blue disc 20 units across, still (engine glows, beam hits)
    Flash, // "flash": a fireball of four boards, 40 to 80 units across; track 0 plays them once in 0.4 s,
           // track 1 flickers between the last two for ever
    Spark, // "spark": a four-pointed yellow star 12 units across, turning through two boards in a 0.1 s loop
    HitGlow, // "hitglow": the glow's disc 6 units across, for hits that must not hide the ship they strike
};

constexpr BillboardKind kAllBillboards[] = {BillboardKind::Glow, BillboardKind::Flash, BillboardKind::Spark,
                                            BillboardKind::HitGlow};

// The model's files; the table is the first. `frames`, `levels` and the other mesh fields stay empty; each
// track shows up as one entry of `animations` ("Anim_0" ...).
Model MakeBillboard(BillboardKind kind);

} // namespace samplemodels
