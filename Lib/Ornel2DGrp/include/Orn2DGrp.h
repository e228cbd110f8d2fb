// Everything Orn2DGrp offers to the other deliverables.
#pragma once

#include "CD3DCursor.h"
#include "CGImageObj.h"
#include "CGMan.h"
#include "CGObj.h"
#include "CGPrimeObj.h"
#include "CGTexObj.h"
#include "GTexPage.h"
#include "Orn2DGrpDef.h"
