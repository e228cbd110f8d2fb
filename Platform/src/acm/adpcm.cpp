// IMA ADPCM and MS ADPCM block decoders.
#include "acm/decoder.h"

#include "kernel/little_endian.h"

#include <algorithm>
#include <vector>

namespace platform::acm {
namespace {

// Reads the 16-bit little-endian word at the given index among the cbSize extra bytes that follow
// WAVEFORMATEX. Callers check cbSize before asking for an index.
uint16_t ExtraWord(const WAVEFORMATEX& format, size_t index)
{
    const uint8_t* extra = reinterpret_cast<const uint8_t*>(&format) + sizeof(WAVEFORMATEX);
    return ReadLE16(extra + 2 * index);
}

// ---------------------------------------------------------------------------------------------------------
// IMA ADPCM: per channel a 4-byte header (first sample, step index, reserved), then groups of 4 bytes per
// channel, 8 samples each, low nibble first.

constexpr int kImaIndexStep[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
// 89 entries; the step index is always clamped to 0..88 before a lookup.
constexpr int kImaStep[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

class ImaAdpcmDecoder final : public BlockDecoder
{
public:
    using BlockDecoder::BlockDecoder;

protected:
    // Frames in a short final block of this many bytes. The header gives 1 frame. In mono each
    // further byte gives 2; otherwise only whole groups of 4 x channels bytes count, at 8 frames
    // each. For example, in stereo 20 bytes leave 12 after the 8-byte header: one group, so 9
    // frames. The result never exceeds the block's frame count.
    uint32_t TailFrames(uint32_t bytes) const override
    {
        uint32_t header = 4 * m_channels;
        if (bytes < header)
            return 0;
        uint32_t nibbles = m_channels == 1 ? (bytes - header) * 2 : (bytes - header) / header * 8;
        return std::min(1 + nibbles, m_blockFrames);
    }

    // Writes interleaved frames. Frame 0 of each channel is its header sample, and frame n+1 comes
    // from nibble n of that channel's groups.
    bool DecodeBlock(const uint8_t* src, uint32_t, uint32_t frames, int16_t* out) override
    {
        const uint32_t ch = m_channels;
        for (uint32_t c = 0; c < ch; ++c)
        {
            int predictor = ReadLEInt16(src + 4 * c);
            // Caps a stored index above 88 so the first table lookup stays in range.
            int index = std::min<int>(src[4 * c + 2], 88);
            out[c] = static_cast<int16_t>(predictor);
            for (uint32_t n = 0; n + 1 < frames; ++n)
            {
                uint32_t group = n / 8;
                uint32_t within = n % 8;
                // For example, in stereo, channel 1 at n = 10 is in group 1 at position 2: byte 8
                // + 8 + 4 + 1 = 21, low nibble.
                uint8_t byte = src[4 * ch + group * 4 * ch + 4 * c + within / 2];
                int nibble = (within % 2 == 0) ? (byte & 0x0F) : (byte >> 4);
                int step = kImaStep[index];
                // The difference is built from step/8 plus step, step/2 and step/4 for each set
                // magnitude bit. With step 7 and nibble 5 that is 0 + 7 + 1 = 8.
                int diff = step >> 3;
                if (nibble & 4)
                    diff += step;
                if (nibble & 2)
                    diff += step >> 1;
                if (nibble & 1)
                    diff += step >> 2;
                predictor += (nibble & 8) ? -diff : diff;
                predictor = std::clamp(predictor, -32768, 32767);
                index = std::clamp(index + kImaIndexStep[nibble], 0, 88);
                out[(n + 1) * ch + c] = static_cast<int16_t>(predictor);
            }
        }
        return true;
    }
};

// ---------------------------------------------------------------------------------------------------------
// MS ADPCM: per channel a predictor index, then per channel the delta, the second and the first sample;
// then a nibble per sample, high nibble first, channels interleaved.

constexpr int kMsAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};

class MsAdpcmDecoder final : public BlockDecoder
{
public:
    MsAdpcmDecoder(uint32_t blockBytes, uint32_t blockFrames, uint32_t channels,
                   std::vector<std::pair<int, int>> coefficients)
        : BlockDecoder(blockBytes, blockFrames, channels), m_coefficients(std::move(coefficients))
    {}

protected:
    // The header supplies 2 frames, and each later byte holds two nibbles shared across the
    // channels. For example, stereo with 20 bytes gives 2 + 6 x 2 / 2 = 8 frames, capped at the
    // block's frame count.
    uint32_t TailFrames(uint32_t bytes) const override
    {
        uint32_t header = 7 * m_channels;
        if (bytes < header)
            return 0;
        return std::min(2 + (bytes - header) * 2 / m_channels, m_blockFrames);
    }

    bool DecodeBlock(const uint8_t* src, uint32_t, uint32_t frames, int16_t* out) override
    {
        const uint32_t ch = m_channels;
        // Two slots suffice because the factory accepts only 1 or 2 channels.
        int coef1[2], coef2[2], delta[2], sample1[2], sample2[2];
        for (uint32_t c = 0; c < ch; ++c)
        {
            uint8_t predictor = src[c];
            // A predictor index past the coefficient table fails the whole block.
            if (predictor >= m_coefficients.size())
                return false;
            coef1[c] = m_coefficients[predictor].first;
            coef2[c] = m_coefficients[predictor].second;
            delta[c] = ReadLEInt16(src + ch + 2 * c);
            sample1[c] = ReadLEInt16(src + 3 * ch + 2 * c);
            sample2[c] = ReadLEInt16(src + 5 * ch + 2 * c);
            // The sample read later in the header is output first. The second frame is written
            // only when the block holds more than one frame.
            out[c] = static_cast<int16_t>(sample2[c]);
            if (frames > 1)
                out[ch + c] = static_cast<int16_t>(sample1[c]);
        }
        const uint8_t* data = src + 7 * ch;
        // After the two header frames, k walks interleaved samples, so its channel is k % ch and
        // its byte is k / 2.
        size_t count = frames > 2 ? size_t(frames - 2) * ch : 0;
        for (size_t k = 0; k < count; ++k)
        {
            uint32_t c = static_cast<uint32_t>(k % ch);
            uint8_t byte = data[k / 2];
            int nibble = (k % 2 == 0) ? (byte >> 4) : (byte & 0x0F);
            int signedNibble = nibble >= 8 ? nibble - 16 : nibble;
            // Weighted sum of the previous two samples, divided by 256 in 64 bits. For example,
            // coefficients 256 and 0 predict sample1 unchanged.
            int predicted =
                static_cast<int>((int64_t(sample1[c]) * coef1[c] + int64_t(sample2[c]) * coef2[c]) / 256);
            int value = std::clamp(predicted + signedNibble * delta[c], -32768, 32767);
            sample2[c] = sample1[c];
            sample1[c] = value;
            // The delta never drops below 16, and is kept where its products stay in range.
            delta[c] = static_cast<int>(
                std::clamp<int64_t>((int64_t(kMsAdapt[nibble]) * delta[c]) >> 8, 16, 0x7FFFFF));
            out[2 * ch + k] = static_cast<int16_t>(value);
        }
        return true;
    }

private:
    std::vector<std::pair<int, int>> m_coefficients;
};

} // namespace

// Only 4-bit mono or stereo with whole 4 x channels groups is accepted. Capacity is the header
// frame plus 8 per group; mono with a 256-byte block gives 1 + 252 / 4 x 8 = 505. The first extra
// word sets samples per block when cbSize holds it, otherwise the capacity is used.
std::unique_ptr<Decoder> MakeImaAdpcmDecoder(const WAVEFORMATEX& format, std::string* why)
{
    uint32_t ch = format.nChannels;
    if (format.wBitsPerSample != 4 || ch < 1 || ch > 2 || format.nBlockAlign < 4 * ch ||
        format.nBlockAlign % (4 * ch) != 0)
    {
        *why = "IMA ADPCM needs 4 bits, 1 or 2 channels and a block align that is a multiple of 4 x channels";
        return nullptr;
    }
    uint32_t capacity = 1 + (format.nBlockAlign - 4 * ch) / (4 * ch) * 8;
    uint32_t perBlock = format.cbSize >= 2 ? ExtraWord(format, 0) : capacity;
    if (perBlock == 0 || perBlock > capacity)
    {
        *why = "IMA ADPCM samples per block do not fit its block";
        return nullptr;
    }
    return std::make_unique<ImaAdpcmDecoder>(format.nBlockAlign, perBlock, ch);
}

// The extra bytes must hold samples per block, the coefficient count, then a pair of words per
// coefficient, so cbSize must reach 4 + 4 x count. Capacity for a mono 256-byte block is 2 + 249 x
// 2 = 500.
std::unique_ptr<Decoder> MakeMsAdpcmDecoder(const WAVEFORMATEX& format, std::string* why)
{
    uint32_t ch = format.nChannels;
    if (format.wBitsPerSample != 4 || ch < 1 || ch > 2 || format.nBlockAlign < 7 * ch)
    {
        *why = "MS ADPCM needs 4 bits, 1 or 2 channels and a block of at least 7 x channels bytes";
        return nullptr;
    }
    if (format.cbSize < 4)
    {
        *why = "MS ADPCM without its samples per block and coefficients";
        return nullptr;
    }
    uint32_t capacity = 2 + (format.nBlockAlign - 7 * ch) * 2 / ch;
    uint32_t perBlock = ExtraWord(format, 0);
    uint32_t count = ExtraWord(format, 1);
    if (perBlock < 2 || perBlock > capacity || count == 0 || format.cbSize < 4 + 4 * count)
    {
        *why = "MS ADPCM samples per block or coefficient table do not fit";
        return nullptr;
    }
    std::vector<std::pair<int, int>> coefficients;
    // Each coefficient word is taken as signed 16-bit.
    for (uint32_t i = 0; i < count; ++i)
        coefficients.emplace_back(static_cast<int16_t>(ExtraWord(format, 2 + 2 * i)),
                                  static_cast<int16_t>(ExtraWord(format, 3 + 2 * i)));
    return std::make_unique<MsAdpcmDecoder>(format.nBlockAlign, perBlock, ch, std::move(coefficients));
}

} // namespace platform::acm
