// Library-internal helpers shared by the object kinds and the manager.
#pragma once

#include "Orn2DGrp/Orn2DGrpDef.h"
#include "OrnBase/CLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace g2d {

// A failure line in the run's log and on the debugger output, prefixed with the library's name.
inline void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void Log(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogFailureV("Orn2DGrp", format, args);
    va_end(args);
}

// Forgets the texture formats the image kinds chose, so that the next object asks the device again; called
// when the last textured object frees the shared resources.
void ResetImageFormats();
// The same for the opaque pictures; ResetImageFormats calls it.
void ResetTbmFormats();

constexpr ErrorCode kErrInvalid = 0xF1FFFFFF;
constexpr ErrorCode kErrNotReady = 0xF1FFFFF7;

} // namespace g2d
