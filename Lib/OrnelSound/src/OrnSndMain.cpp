// Load-time announcement of the library and its allocator's size classes.
#include "OrnBase/OrnPool.h"
#include "OrnBase/OrnPoolClasses.h"
#include "OrnSnd/OrnSndDef.h"

ORN_DEFINE_POOLS("OrnSnd", kOrnSndPoolClasses)

__attribute__((constructor)) static void AnnounceOrnSnd()
{
    OutputDebugStringA("OrnSnd: attached to process\n");
}
