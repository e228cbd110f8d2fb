// Everything OrnApp offers to the other deliverables.
#pragma once

#include "CAppFrame.h"
#include "CD3DFrame.h"
#include "OrnAppDef.h"
