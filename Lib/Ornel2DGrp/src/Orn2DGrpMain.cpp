// Load-time announcement of the library and its allocator's size classes.
#include "Orn2DGrp/Orn2DGrpDef.h"
#include "OrnBase/OrnPool.h"
#include "OrnBase/OrnPoolClasses.h"

ORN_DEFINE_POOLS("Orn2DGrp", kOrn2DGrpPoolClasses)

__attribute__((constructor)) static void AnnounceOrn2DGrp()
{
    OutputDebugStringA("Orn2DGrp: attached to process\n");
}
