// Load-time announcement of the library; its only output to the debugger.
#include "OrnBase/OrnBaseDef.h"

__attribute__((constructor)) static void AnnounceOrnBase()
{
    OutputDebugStringA("OrnBase: attached to process\n");
}
