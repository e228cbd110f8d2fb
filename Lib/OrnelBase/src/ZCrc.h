// CRC-32 (reflected, 0xEDB88320) for the Z0 code: carry-less multiplication where the processor has it.
#pragma once

#include <cstddef>
#include <cstdint>

// The bare step: no initial value, no final complement.
uint32_t ZCrcStep(uint32_t state, const unsigned char* bytes, size_t count);

// zlib's convention: start from 0; the result is the finished CRC-32 of everything so far.
inline uint32_t ZCrcUpdate(uint32_t crc, const unsigned char* bytes, size_t count)
{
    return ~ZCrcStep(~crc, bytes, count);
}
