#include "kernel/log.h"

#include <cstdarg>
#include <cstdio>

namespace platform {

void LogError(const char* format, ...)
{
    // Formatted first, then written with one call, so lines from several threads do not interleave.
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    fprintf(stderr, "platform: %s\n", line);
}

} // namespace platform
