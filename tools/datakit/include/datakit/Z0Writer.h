// Z0 containers for fixtures: "Z0", size and CRC-32 big-endian, raw deflate, CRC-32 and size little-endian.
// Written with zlib directly, so that the library's reader is checked against an independent writer; the
// options forge the broken containers the reader must refuse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace datakit {

struct Z0Options
{
    int level = 6; // 1 to 9
    // Values written in place of the true ones.
    std::optional<uint32_t> headerSize;
    std::optional<uint32_t> headerCrc;
    std::optional<uint32_t> trailerCrc;
    std::optional<uint32_t> trailerSize;
};

inline Z0Options AtLevel(int level)
{
    Z0Options options;
    options.level = level;
    return options;
}

// The bare raw-deflate stream (window bits -15, memory level 8, default strategy).
std::vector<uint8_t> RawDeflate(const void* data, size_t size, int level);

// The standard CRC-32 of the bytes (initial value and final complement included).
uint32_t Crc32(const void* data, size_t size);

std::vector<uint8_t> MakeZ0(const void* data, size_t size, const Z0Options& options = {});
inline std::vector<uint8_t> MakeZ0(const std::vector<uint8_t>& data, const Z0Options& options = {})
{
    return MakeZ0(data.data(), data.size(), options);
}

} // namespace datakit
