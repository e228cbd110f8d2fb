// Everything OrnSnd offers to the other deliverables.
#pragma once

#include "OrnSnd/CDS.h"
#include "OrnSnd/CMusic.h"
#include "OrnSnd/CWaveFile.h"
#include "OrnSnd/OrnSndDef.h"
