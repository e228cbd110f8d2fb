// Everything OrnApp offers to the other deliverables.
#pragma once

#include "OrnApp/CAppFrame.h"
#include "OrnApp/CD3DFrame.h"
#include "OrnApp/OrnAppDef.h"
