// Hooks for tests and benchmarks; the game never calls them.
#pragma once

#include "OrnSnd/OrnSndDef.h"

#include <cstdint>

namespace OrnSndTesting {

// Passes the sound worker has completed since the library was loaded.
ORNSND_API uint64_t WorkerPasses();
// Blocks, in real time, until the worker has completed more than `passes` passes; false when timeoutMs
// passed first. With the virtual clock a test advances it and then waits here for the pass it caused.
ORNSND_API bool WaitForWorkerPass(uint64_t passes, unsigned timeoutMs);

} // namespace OrnSndTesting
