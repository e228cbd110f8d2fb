// Export macro and the result type shared by every OrnBase interface.
#pragma once

#include "platform/platform.h"

#include <cstdint>

// The library is built with hidden visibility; what carries this macro is its interface.
#define ORNBASE_API __attribute__((visibility("default")))

// 0 on success; otherwise category, library, module, function and failure packed into 32 bits.
typedef uint32_t ErrorCode;
