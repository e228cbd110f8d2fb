// Hooks for tests; the game never calls them.
#pragma once

#include "Handle.h"
#include "Orn3DGrpDef.h"

namespace Orn3DGrpTesting {

// A model handle for slot index, built by the library's own copy of Handle<tagModel>.
ORN3DGRP_API Handle<tagModel> MakeModelHandle(DWORD index);

} // namespace Orn3DGrpTesting
