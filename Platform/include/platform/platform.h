// Everything the engine may call of the platform layer. Test hooks live in platform/testing.h.
#pragma once

#include "platform/types.h"
