#include "OrnPoolSetName.h"

// The program's allocations come from a pool set of its own, named after it.
const char kOrnPoolSetName[] = "VQPak110";
