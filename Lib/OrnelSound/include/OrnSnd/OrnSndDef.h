// Export macro of the sound library.
#pragma once

#include "OrnBase/OrnBaseDef.h"

// The library is built with hidden visibility; what carries this macro is its interface.
#define ORNSND_API __attribute__((visibility("default")))
