// Everything OrnBase offers to the other deliverables.
#pragma once

#include "ArxIOProc.h"
#include "CArxRead.h"
#include "CFixedBlockPool.h"
#include "CIdxRead.h"
#include "CLog.h"
#include "CMMTimer.h"
#include "CMem.h"
#include "CPoolSet.h"
#include "CTimeCounter.h"
#include "OrnBaseDef.h"
#include "OrnDurableFile.h"
#include "OrnPath.h"
#include "OrnPool.h"
#include "OrnPoolClasses.h"
#include "ZComp.h"
#include "ZStream.h"
