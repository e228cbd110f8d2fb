// Fixed-width little-endian fields of stored data (RIFF chunk headers, sample frames, resource words and the
// like), assembled byte by byte so that neither the host's byte order nor the alignment of the field matters.
// The signed readers rely on C++20's two's-complement conversions and arithmetic right shift.
#pragma once

#include <cstdint>

namespace platform {

inline uint16_t ReadLE16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline int16_t ReadLEInt16(const unsigned char* p)
{
    return static_cast<int16_t>(ReadLE16(p));
}

inline uint32_t ReadLE32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline int32_t ReadLEInt32(const unsigned char* p)
{
    return static_cast<int32_t>(ReadLE32(p));
}

// Three bytes, sign-extended: the field is placed in the top of a 32-bit word and shifted back down.
inline int32_t ReadLEInt24(const unsigned char* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                static_cast<uint32_t>(p[2]) << 24) >>
           8;
}

} // namespace platform
