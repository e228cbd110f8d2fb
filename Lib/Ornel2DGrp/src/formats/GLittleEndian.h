// Fixed-width little-endian fields of the picture files, assembled byte by byte so that neither the host's
// byte order nor the alignment of the field matters. The caller has checked that the bytes are there.
#pragma once

#include <cstdint>

namespace gfile {

inline uint16_t ReadU16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline uint32_t ReadU24(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
}

inline uint32_t ReadU32(const uint8_t* p)
{
    return ReadU24(p) | static_cast<uint32_t>(p[3]) << 24;
}

// Two's complement, as the files store signed fields.
inline int32_t ReadI32(const uint8_t* p)
{
    return static_cast<int32_t>(ReadU32(p));
}

} // namespace gfile
