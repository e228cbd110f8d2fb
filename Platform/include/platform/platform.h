// Everything the engine may call of the platform layer. Test hooks live in platform/testing.h.
#pragma once

#include "platform/types.h"
#include "platform/messages.h"
#include "platform/window.h"
#include "platform/kernel.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/timer.h"
#include "platform/mmio.h"
#include "platform/mmreg.h"
#include "platform/acm.h"
#include "platform/dsound.h"
#include "platform/d3d8types.h"
#include "platform/d3dx8math.h"
#include "platform/gdi.h"
