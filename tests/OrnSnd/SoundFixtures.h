// Wave fixtures and their expected 16-bit output; TempDir gives the folder they go in.
#pragma once

#include "TempDir.h"
#include "datakit/ByteWriter.h"
#include "datakit/WaveWriter.h"

#include <cstdint>
#include <string>
#include <vector>

// Interleaved stereo frames whose channels differ: a sine left, another right.
inline std::vector<int16_t> StereoTone(size_t frames, uint32_t rate)
{
    std::vector<int16_t> left = datakit::Sine(frames, 1, rate, 441.0, 12000.0);
    std::vector<int16_t> right = datakit::Sine(frames, 1, rate, 661.5, 9000.0);
    std::vector<int16_t> out;
    out.reserve(frames * 2);
    for (size_t i = 0; i < frames; ++i)
    {
        out.push_back(left[i]);
        out.push_back(static_cast<int16_t>(right[i] + static_cast<int16_t>(i % 5)));
    }
    return out;
}

// 8-bit samples that wander over the whole range, and their 16-bit form.
inline std::vector<uint8_t> Ramp8(size_t count)
{
    std::vector<uint8_t> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<uint8_t>((i * 37 + i / 11) & 0xFF);
    return out;
}

inline std::vector<int16_t> Widen8(const std::vector<uint8_t>& bytes)
{
    std::vector<int16_t> out;
    for (uint8_t b : bytes)
        out.push_back(static_cast<int16_t>((b - 128) * 256));
    return out;
}

// The mono mix of interleaved stereo frames, as the conversion makes it.
inline std::vector<int16_t> Downmix(const std::vector<int16_t>& stereo)
{
    std::vector<int16_t> out;
    for (size_t i = 0; i + 1 < stereo.size(); i += 2)
        out.push_back(static_cast<int16_t>((int32_t(stereo[i]) + stereo[i + 1]) / 2));
    return out;
}

inline std::vector<uint8_t> AsBytes(const std::vector<int16_t>& samples)
{
    return datakit::Pcm16Bytes(samples);
}

inline std::vector<uint8_t> PcmWave(uint16_t channels, uint32_t rate, const std::vector<int16_t>& samples)
{
    return datakit::WaveFile(datakit::PcmFormat(channels, rate, 16), datakit::Pcm16Bytes(samples));
}
