// Load-time announcement of the library and its allocator's size classes.
#include "Orn3DGrp/Orn3DGrpDef.h"
#include "OrnBase/OrnPool.h"
#include "OrnBase/OrnPoolClasses.h"

ORN_DEFINE_POOLS("Orn3DGrp", kOrn3DGrpPoolClasses)

__attribute__((constructor)) static void AnnounceOrn3DGrp()
{
    OutputDebugStringA("Orn3DGrp: attached to process\n");
}
