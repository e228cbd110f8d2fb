// Export macro of the application frame library.
#pragma once

#include "OrnBase/OrnBaseDef.h"

// The library is built with hidden visibility; what carries this macro is its interface.
#define ORNAPP_API __attribute__((visibility("default")))
