// Everything Orn2DGrp offers to the other deliverables.
#pragma once

#include "CD3DCursor.h"
#include "CDShow.h"
#include "CGAnimObj.h"
#include "CGCharObj.h"
#include "CGFontMan.h"
#include "CGImageObj.h"
#include "CGMan.h"
#include "CGObj.h"
#include "CGPictureObj.h"
#include "CGPrimeObj.h"
#include "CGRatObj.h"
#include "CGTbmObj.h"
#include "CGTexObj.h"
#include "CGTextObj.h"
#include "GTexPage.h"
#include "Orn2DGrpDef.h"
