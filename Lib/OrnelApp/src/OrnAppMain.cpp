// Load-time announcement of the library and its allocator's size classes.
#include "OrnApp/OrnAppDef.h"
#include "OrnBase/OrnPool.h"
#include "OrnBase/OrnPoolClasses.h"

ORN_DEFINE_POOLS("OrnApp", kOrnAppPoolClasses)

__attribute__((constructor)) static void AnnounceOrnApp()
{
    OutputDebugStringA("OrnApp: attached to process\n");
}
