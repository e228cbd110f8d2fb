// Everything OrnApp offers to the other deliverables.
#pragma once

#include "CAppFrame.h"
#include "OrnAppDef.h"
