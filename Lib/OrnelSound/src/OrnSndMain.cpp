// Load-time announcement of the library and its allocator's size classes.
#include "OrnPool.h"
#include "OrnPoolClasses.h"
#include "OrnSndDef.h"

ORN_DEFINE_POOLS("OrnSnd", kOrnSndPoolClasses)

__attribute__((constructor)) static void AnnounceOrnSnd()
{
    OutputDebugStringA("OrnSnd: attached to process\n");
}
