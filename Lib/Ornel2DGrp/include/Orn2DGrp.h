// Everything Orn2DGrp offers to the other deliverables.
#pragma once

#include "CD3DCursor.h"
#include "Orn2DGrpDef.h"
