// RIFF WAVE files for fixtures and sample data: a "fmt " chunk, an optional "fact" chunk and a "data"
// chunk, with PCM, float or IMA ADPCM sound (encoded here).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace datakit {

struct WaveFormat
{
    uint16_t tag = 1; // 1 PCM, 3 float, 0x11 IMA ADPCM, ...
    uint16_t channels = 1;
    uint32_t rate = 22050;
    uint32_t avgBytesPerSec = 0; // 0: rate x block align
    uint16_t blockAlign = 2;
    uint16_t bits = 16;
    std::vector<uint8_t> extra; // the bytes after cbSize (cbSize is their count)
    // false: the 16-byte "fmt " chunk of plain PCM, without cbSize (valid only with no extra bytes)
    bool writeCbSize = true;
};

WaveFormat PcmFormat(uint16_t channels, uint32_t rate, uint16_t bits);
WaveFormat FloatFormat(uint16_t channels, uint32_t rate);

struct WaveOptions
{
    std::optional<uint32_t> factSamples; // writes a "fact" chunk with this sample count
    std::optional<uint32_t> dataSize;    // a "data" size field other than the true one
};

// The whole file. The data chunk is padded to an even size, as RIFF asks.
std::vector<uint8_t> WaveFile(const WaveFormat& format, const std::vector<uint8_t>& data,
                              const WaveOptions& options = {});

// Little-endian sample bytes.
std::vector<uint8_t> Pcm16Bytes(const std::vector<int16_t>& samples);
std::vector<uint8_t> FloatBytes(const std::vector<float>& samples);

// Interleaved 16-bit samples of a sine at `hz`, every channel alike, peak `amplitude` (0 to 32767).
std::vector<int16_t> Sine(size_t frames, uint16_t channels, uint32_t rate, double hz, double amplitude);

struct ImaAdpcm
{
    WaveFormat format;            // tag 0x11 with samples per block in its extra bytes
    std::vector<uint8_t> data;    // whole blocks
    std::vector<int16_t> decoded; // what a decoder gives back for `data` (padding frames included)
    uint32_t frames = 0;          // frames encoded, without padding: the "fact" sample count
};

// IMA ADPCM of interleaved 16-bit samples in blocks of blockAlign bytes (a multiple of 4 x channels); the
// last block is padded by repeating the last frame. The step index carries over from block to block.
ImaAdpcm EncodeImaAdpcm(const std::vector<int16_t>& samples, uint16_t channels, uint32_t rate,
                        uint16_t blockAlign);

} // namespace datakit
