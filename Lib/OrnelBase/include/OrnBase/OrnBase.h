// Everything OrnBase offers to the other deliverables.
#pragma once

#include "OrnBase/ArxIOProc.h"
#include "OrnBase/CArxRead.h"
#include "OrnBase/CFixedBlockPool.h"
#include "OrnBase/CIdxRead.h"
#include "OrnBase/CLog.h"
#include "OrnBase/CMMTimer.h"
#include "OrnBase/CMem.h"
#include "OrnBase/CPoolSet.h"
#include "OrnBase/CTimeCounter.h"
#include "OrnBase/OrnBaseDef.h"
#include "OrnBase/OrnDurableFile.h"
#include "OrnBase/OrnPath.h"
#include "OrnBase/OrnPool.h"
#include "OrnBase/OrnPoolClasses.h"
#include "OrnBase/ZComp.h"
#include "OrnBase/ZStream.h"
