// Everything Orn3DGrp offers to the other deliverables.
#pragma once

#include "CHandleTable.h"
#include "Handle.h"
#include "Orn3DGrpDef.h"
#include "XMath.h"
