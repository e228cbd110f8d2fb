// The pseudo-random sequence behind every particle draw. It is the library's own, so that the C library's
// rand and whatever else seeds it cannot disturb particle motion: a linear congruential generator kept per
// thread, starting at seed 1 on each thread and never reseeded.
#pragma once

#include "Orn3DGrp/Orn3DGrpDef.h"

// The next number of this thread's sequence, 0 to 0x7FFF.
ORN3DGRP_API int ParticleRand();
// ParticleRand() x (1 / 32767): uniform in [0, 1].
ORN3DGRP_API float ParticleRandUnit();
// base + U x range - range / 2: uniform in base +/- range / 2 (one draw).
ORN3DGRP_API float ParticleRandAround(float base, float range);
