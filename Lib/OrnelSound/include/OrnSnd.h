// Everything OrnSnd offers to the other deliverables.
#pragma once

#include "CDS.h"
#include "CMusic.h"
#include "CWaveFile.h"
#include "OrnSndDef.h"
