/*
 * Produces WAVE files and their sample data. PcmFormat and FloatFormat fill in a WaveFormat,
 * Pcm16Bytes, FloatBytes and Sine produce sample data, and WaveFile wraps a format and its data in
 * RIFF chunks, with options for a fact chunk or a declared data size other than the real one.
 * EncodeImaAdpcm turns 16-bit samples into IMA ADPCM blocks and returns a matching format along
 * with the samples a decoder reconstructs from them.
 */
#include "datakit/WaveWriter.h"

#include "datakit/ByteWriter.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace datakit {

WaveFormat PcmFormat(uint16_t channels, uint32_t rate, uint16_t bits)
{
    WaveFormat f;
    f.tag = 1;
    f.channels = channels;
    f.rate = rate;
    f.bits = bits;
    // blockAlign is bytes per frame, so 2 channels of 16 bits give 4; WaveFile derives the byte
    // rate from it whenever avgBytesPerSec is zero.
    f.blockAlign = static_cast<uint16_t>(channels * bits / 8);
    return f;
}

WaveFormat FloatFormat(uint16_t channels, uint32_t rate)
{
    WaveFormat f = PcmFormat(channels, rate, 32);
    f.tag = 3;
    return f;
}

std::vector<uint8_t> WaveFile(const WaveFormat& format, const std::vector<uint8_t>& data,
                              const WaveOptions& options)
{
    // Extra format bytes can only sit after a cbSize field, so asking for them without one is
    // rejected.
    if (!format.writeCbSize && !format.extra.empty())
        throw std::invalid_argument("WaveFile: extra format bytes need cbSize");
    ByteWriter w;
    // The RIFF size starts as 0 and is patched once the total length is known.
    w.Magic("RIFF").U32(0).Magic("WAVE");
    // The fmt chunk is 16 bytes without cbSize, or 18 plus the extra bytes with it, so 2 extra
    // bytes give 20.
    uint32_t fmtSize = format.writeCbSize ? 18 + static_cast<uint32_t>(format.extra.size()) : 16;
    w.Magic("fmt ").U32(fmtSize);
    w.U16(format.tag).U16(format.channels).U32(format.rate);
    w.U32(format.avgBytesPerSec ? format.avgBytesPerSec : format.rate * format.blockAlign);
    w.U16(format.blockAlign).U16(format.bits);
    if (format.writeCbSize)
        w.U16(static_cast<uint16_t>(format.extra.size())).Bytes(format.extra);
    // RIFF chunks are padded to even length, and the pad byte is not counted in the chunk size;
    // fmtSize is odd only with an odd number of extra bytes.
    if (fmtSize % 2)
        w.U8(0);
    if (options.factSamples)
        w.Magic("fact").U32(4).U32(*options.factSamples);
    // dataSize changes only the declared size; all the data bytes are still written.
    w.Magic("data").U32(options.dataSize.value_or(static_cast<uint32_t>(data.size()))).Bytes(data);
    if (data.size() % 2)
        w.U8(0);
    // The RIFF size counts everything after its own 8-byte tag and size field, pad bytes included.
    w.PatchU32(4, static_cast<uint32_t>(w.Size() - 8));
    return w.Take();
}

std::vector<uint8_t> Pcm16Bytes(const std::vector<int16_t>& samples)
{
    ByteWriter w;
    for (int16_t s : samples)
        w.I16(s);
    return w.Take();
}

std::vector<uint8_t> FloatBytes(const std::vector<float>& samples)
{
    ByteWriter w;
    for (float s : samples)
        w.F32(s);
    return w.Take();
}

std::vector<int16_t> Sine(size_t frames, uint16_t channels, uint32_t rate, double hz, double amplitude)
{
    std::vector<int16_t> out;
    out.reserve(frames * channels);
    for (size_t i = 0; i < frames; ++i)
    {
        // Each frame repeats one rounded value on every channel; with hz = rate / 4 the values run
        // 0, amplitude, 0, -amplitude.
        auto v =
            static_cast<int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * i / rate)));
        for (uint16_t c = 0; c < channels; ++c)
            out.push_back(v);
    }
    return out;
}

namespace {

// kIndexStep is indexed by the whole 4-bit nibble, and kStep by the channel index, which Decode
// keeps within 0..88, the last element of kStep.
constexpr int kIndexStep[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
constexpr int kStep[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Per-channel coder state: predictor is the last reconstructed sample, and index selects the step
// size.
struct ImaChannel
{
    int predictor = 0;
    int index = 0;

    // The nibble closest to `sample`; the state moves as a decoder's would.
    int Encode(int sample)
    {
        // Builds the nibble bit by bit: bit 3 is the sign, and bits 2, 1 and 0 take off step,
        // step/2 and step/4 in turn. With step 7 and diff 10, 10 >= 7 sets 4 leaving 3, 3 >= 3
        // sets 2 leaving 0, and 0 < 1 leaves bit 0 clear, giving nibble 6.
        int step = kStep[index];
        int diff = sample - predictor;
        int nibble = 0;
        if (diff < 0)
        {
            nibble = 8;
            diff = -diff;
        }
        if (diff >= step)
        {
            nibble |= 4;
            diff -= step;
        }
        if (diff >= step / 2)
        {
            nibble |= 2;
            diff -= step / 2;
        }
        if (diff >= step / 4)
            nibble |= 1;
        // Moving the state through Decode, rather than from diff, keeps the predictor equal to a
        // decoder's, so rounding errors do not pile up from sample to sample.
        Decode(nibble);
        return nibble;
    }

    void Decode(int nibble)
    {
        int step = kStep[index];
        // delta is step/8 plus the share of each set bit; step 7 with nibble 6 gives 0 + 7 + 3 =
        // 10.
        int delta = step >> 3;
        if (nibble & 4)
            delta += step;
        if (nibble & 2)
            delta += step >> 1;
        if (nibble & 1)
            delta += step >> 2;
        predictor = std::clamp(predictor + ((nibble & 8) ? -delta : delta), -32768, 32767);
        index = std::clamp(index + kIndexStep[nibble], 0, 88);
    }
};

} // namespace

ImaAdpcm EncodeImaAdpcm(const std::vector<int16_t>& samples, uint16_t channels, uint32_t rate,
                        uint16_t blockAlign)
{
    // blockAlign must be a whole number of 4-byte words per channel and at least the 4-byte header
    // each channel needs; input must be whole frames and not empty.
    if (channels == 0 || blockAlign < 4 * channels || blockAlign % (4 * channels) != 0 ||
        samples.size() % channels != 0 || samples.empty())
        throw std::invalid_argument("EncodeImaAdpcm: bad layout");
    // A block holds one header sample per channel plus 8 samples for every further 4 bytes per
    // channel: blockAlign 256 with 2 channels gives (256 - 8) / 8 = 31 groups, so 1 + 31 * 8 = 249
    // frames.
    const uint32_t perBlock = 1 + (blockAlign - 4u * channels) / (4u * channels) * 8u;
    ImaAdpcm result;
    result.frames = static_cast<uint32_t>(samples.size() / channels);
    result.format.tag = 0x11;
    result.format.channels = channels;
    result.format.rate = rate;
    result.format.blockAlign = blockAlign;
    result.format.bits = 4;
    result.format.avgBytesPerSec = static_cast<uint32_t>(uint64_t(rate) * blockAlign / perBlock);
    // The extra format bytes carry perBlock as a little-endian 16-bit value.
    result.format.extra = {static_cast<uint8_t>(perBlock), static_cast<uint8_t>(perBlock >> 8)};

    // Frames past the end repeat the last frame, so the final block is padded with that sample
    // rather than with silence.
    auto frameSample = [&](size_t frame, uint16_t c) {
        frame = std::min<size_t>(frame, result.frames - 1);
        return samples[frame * channels + c];
    };
    std::vector<ImaChannel> state(channels);
    const uint32_t blocks = (result.frames + perBlock - 1) / perBlock;
    for (uint32_t b = 0; b < blocks; ++b)
    {
        size_t first = size_t(b) * perBlock;
        size_t blockStart = result.data.size();
        // Each block starts zeroed because the nibbles are ORed in below.
        result.data.resize(blockStart + blockAlign, 0);
        uint8_t* block = result.data.data() + blockStart;
        std::vector<int16_t> decoded(size_t(perBlock) * channels);
        for (uint16_t c = 0; c < channels; ++c)
        {
            ImaChannel& s = state[c];
            // Each block restarts the predictor from its real first sample, while index carries
            // over from the previous block.
            s.predictor = frameSample(first, c);
            // Channel header: predictor low byte, high byte and index, with the fourth byte left
            // zero.
            block[4 * c] = static_cast<uint8_t>(s.predictor);
            block[4 * c + 1] = static_cast<uint8_t>(s.predictor >> 8);
            block[4 * c + 2] = static_cast<uint8_t>(s.index);
            decoded[c] = static_cast<int16_t>(s.predictor);
            for (uint32_t n = 0; n + 1 < perBlock; ++n)
            {
                int nibble = s.Encode(frameSample(first + 1 + n, c));
                // After the headers, data comes in groups of 4 bytes per channel, interleaved by
                // channel; even n takes the low nibble and odd n the high nibble. With 2 channels,
                // channel 1's sample n = 9 goes to byte 8 + 8 + 4 + 0 = 20, high nibble.
                size_t byte = 4u * channels + (n / 8) * 4u * channels + 4u * c + (n % 8) / 2;
                block[byte] |= static_cast<uint8_t>((n % 2 == 0) ? nibble : nibble << 4);
                decoded[(n + 1) * channels + c] = static_cast<int16_t>(s.predictor);
            }
        }
        // decoded is in interleaved frame order and includes the padding frames of the last block,
        // so it can be longer than the input.
        result.decoded.insert(result.decoded.end(), decoded.begin(), decoded.end());
    }
    return result;
}

} // namespace datakit
