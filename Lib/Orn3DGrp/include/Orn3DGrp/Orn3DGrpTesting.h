// Hooks for tests; the game never calls them.
#pragma once

#include "Orn3DGrp/Handle.h"
#include "Orn3DGrp/Orn3DGrpDef.h"

namespace Orn3DGrpTesting {

// A model handle for slot index, built by the library's own copy of Handle<tagModel>.
ORN3DGRP_API Handle<tagModel> MakeModelHandle(DWORD index);

// Puts this thread's particle sequence back where a new thread starts it, so that a test's particles do not
// depend on what earlier tests in the process drew.
ORN3DGRP_API void RestartParticleSequence();

} // namespace Orn3DGrpTesting
