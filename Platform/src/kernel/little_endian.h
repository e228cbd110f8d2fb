// Fixed-width little-endian fields of stored data (RIFF chunk headers and the like), assembled byte by byte
// so that neither the host's byte order nor the alignment of the field matters.
#pragma once

#include <cstdint>

namespace platform {

inline uint32_t ReadLE32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

} // namespace platform
