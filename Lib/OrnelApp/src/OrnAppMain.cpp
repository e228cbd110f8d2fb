// Load-time announcement of the library and its allocator's size classes.
#include "OrnAppDef.h"
#include "OrnPool.h"
#include "OrnPoolClasses.h"

ORN_DEFINE_POOLS("OrnApp", kOrnAppPoolClasses)

__attribute__((constructor)) static void AnnounceOrnApp()
{
    OutputDebugStringA("OrnApp: attached to process\n");
}
