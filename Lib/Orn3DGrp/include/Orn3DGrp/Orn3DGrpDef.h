// Export macro of the 3D graphics library.
#pragma once

#include "OrnBase/OrnBaseDef.h"

// The library is built with hidden visibility; what carries this macro is its interface.
#define ORN3DGRP_API __attribute__((visibility("default")))
