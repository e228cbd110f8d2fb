// Library-internal helpers shared by the object kinds and the manager.
#pragma once

#include "Orn2DGrpDef.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace g2d {

// One line to the debugger output, prefixed with the library's name.
inline void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void Log(const char* format, ...)
{
    char line[512];
    int used = std::snprintf(line, sizeof line, "Orn2DGrp: ");
    va_list args;
    va_start(args, format);
    std::vsnprintf(line + used, sizeof line - used - 1, format, args);
    va_end(args);
    const size_t length = std::strlen(line);
    line[length] = '\n';
    line[length + 1] = '\0';
    OutputDebugStringA(line);
}

// Forgets the texture formats the image kinds chose, so that the next object asks the device again; called
// when the last textured object frees the shared resources.
void ResetImageFormats();
// The same for the opaque pictures; ResetImageFormats calls it.
void ResetTbmFormats();

constexpr ErrorCode kErrInvalid = 0xF1FFFFFF;
constexpr ErrorCode kErrNotReady = 0xF1FFFFF7;

} // namespace g2d
