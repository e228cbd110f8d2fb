// Everything Orn2DGrp offers to the other deliverables.
#pragma once

#include "Orn2DGrp/CD3DCursor.h"
#include "Orn2DGrp/CDShow.h"
#include "Orn2DGrp/CGAnimObj.h"
#include "Orn2DGrp/CGCharObj.h"
#include "Orn2DGrp/CGFontMan.h"
#include "Orn2DGrp/CGImageObj.h"
#include "Orn2DGrp/CGMan.h"
#include "Orn2DGrp/CGObj.h"
#include "Orn2DGrp/CGPictureObj.h"
#include "Orn2DGrp/CGPrimeObj.h"
#include "Orn2DGrp/CGRatObj.h"
#include "Orn2DGrp/CGTbmObj.h"
#include "Orn2DGrp/CGTexObj.h"
#include "Orn2DGrp/CGTextObj.h"
#include "Orn2DGrp/GTexPage.h"
#include "Orn2DGrp/Orn2DGrpDef.h"
