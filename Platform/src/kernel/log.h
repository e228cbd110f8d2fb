// Error lines of the platform layer: a call that fails on bad input or an unsupported mode says why here.
#pragma once

namespace platform {

// One line on stderr, prefixed "platform: ".
void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace platform
