/*
 * Test helper that builds a model handle for a given index through Handle<tagModel>::Make.
 */
#include "Orn3DGrp/Orn3DGrpTesting.h"

namespace Orn3DGrpTesting {

Handle<tagModel> MakeModelHandle(DWORD index)
{
    return Handle<tagModel>::Make(index);
}

} // namespace Orn3DGrpTesting
