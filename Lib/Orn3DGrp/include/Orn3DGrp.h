// Everything Orn3DGrp offers to the other deliverables.
#pragma once

#include "CDCMgr.h"
#include "CDCObj.h"
#include "CHandleTable.h"
#include "CMAnimationSet.h"
#include "CMFrame.h"
#include "CMMeshModel.h"
#include "CMObj.h"
#include "CMObjMgr.h"
#include "CMScene.h"
#include "CMTexMgr.h"
#include "CRenderState.h"
#include "Handle.h"
#include "Orn3DGrpDef.h"
#include "XMath.h"
