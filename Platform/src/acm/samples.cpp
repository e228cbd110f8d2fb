// Block decoding in general, and the sources of one frame a block: PCM, IEEE float, a-law and mu-law.
#include "acm/decoder.h"

#include "kernel/little_endian.h"
#include "kernel/log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::acm {

// Decodes whole blocks in order while each one fits in out, then decodes a short tail only when
// TailIsFinal. For example, with 4-byte blocks of one frame and 10 bytes, two blocks use 8 bytes
// and give 2 frames; the 2-byte tail is consumed, with no frames, only when it is final.
Progress BlockDecoder::Convert(const uint8_t* src, size_t bytes, int16_t* out, size_t outFrames,
                               TailRule rule)
{
    Progress p;
    size_t whole = bytes / m_blockBytes;
    size_t done = 0;
    for (; done < whole; ++done)
    {
        // Room is checked for a whole block, so a block is never split across calls and a stop
        // leaves sourceUsed on a block boundary.
        if (outFrames - p.framesMade < m_blockFrames)
            return p;
        if (!DecodeBlock(src + p.sourceUsed, m_blockBytes, m_blockFrames, out + p.framesMade * m_channels))
        {
            // sourceUsed stays at the start of the bad block.
            p.failed = true;
            return p;
        }
        p.sourceUsed += m_blockBytes;
        p.framesMade += m_blockFrames;
    }
    size_t rest = bytes - p.sourceUsed;
    // A tail that is not final stays unused, so that the next call can complete it.
    if (rest == 0 || !rule.TailIsFinal(whole))
        return p;
    uint32_t frames = TailFrames(static_cast<uint32_t>(rest));
    if (outFrames - p.framesMade < frames)
        return p;
    // When TailFrames is 0, the tail is consumed without decoding, which drops it.
    if (frames > 0 && !DecodeBlock(src + p.sourceUsed, static_cast<uint32_t>(rest), frames,
                                   out + p.framesMade * m_channels))
    {
        p.failed = true;
        return p;
    }
    p.sourceUsed += rest;
    p.framesMade += frames;
    return p;
}

uint64_t BlockDecoder::FramesFor(uint64_t bytes) const
{
    // For example, 4-byte blocks of one frame and 10 bytes give 2 frames plus TailFrames(2).
    return bytes / m_blockBytes * m_blockFrames + TailFrames(static_cast<uint32_t>(bytes % m_blockBytes));
}

uint64_t BlockDecoder::BytesFor(uint64_t frames) const
{
    // Rounds up to whole blocks: 5 frames in blocks of 2 frames and 4 bytes need 3 blocks, or 12
    // bytes.
    return (frames + m_blockFrames - 1) / m_blockFrames * m_blockBytes;
}

bool CanMapChannels(uint32_t inChannels, uint32_t outChannels)
{
    // Matches the cases of MapChannels: equal counts copy, and any count maps to mono or stereo.
    return inChannels == outChannels || outChannels == 1 || outChannels == 2;
}

void MapChannels(const int16_t* in, uint32_t inChannels, int16_t* out, uint32_t outChannels, size_t frames)
{
    if (frames == 0)
        return;
    if (inChannels == outChannels)
    {
        // memmove rather than memcpy, so in and out may overlap.
        std::memmove(out, in, frames * inChannels * sizeof(int16_t));
        return;
    }
    for (size_t f = 0; f < frames; ++f)
    {
        const int16_t* frame = in + f * inChannels;
        if (outChannels == 1)
        {
            int32_t sum = 0;
            for (uint32_t c = 0; c < inChannels; ++c)
                sum += frame[c];
            // Integer division truncates toward zero, so samples of 3 and -4 average to 0.
            out[f] = static_cast<int16_t>(sum / static_cast<int32_t>(inChannels));
        }
        else if (inChannels == 1)
        {
            out[2 * f] = frame[0];
            out[2 * f + 1] = frame[0];
        }
        else
        {
            out[2 * f] = frame[0];
            out[2 * f + 1] = frame[1];
        }
    }
}

namespace {

bool SameGuid(const GUID& a, const GUID& b)
{
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

int16_t Clamp16(int64_t v)
{
    return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
}

// Clamping to ±40000 before lrint keeps infinities and large values in range; Clamp16 then limits
// the result to 16 bits, so 1.0 gives 32767.
int16_t FromFloat(double v)
{
    if (std::isnan(v))
        return 0;
    return Clamp16(static_cast<int64_t>(std::lrint(std::clamp(v * 32768.0, -40000.0, 40000.0))));
}

// G.711 mu-law stores the byte inverted; the bias 0x84 is added before the shift and taken off
// after it. For example, 0xFF inverts to 0 and gives 0.
int16_t MuLaw(uint8_t u)
{
    u = static_cast<uint8_t>(~u);
    int exponent = (u >> 4) & 7;
    int mantissa = u & 0x0F;
    int magnitude = (((mantissa << 3) + 0x84) << exponent) - 0x84;
    return static_cast<int16_t>((u & 0x80) ? -magnitude : magnitude);
}

// G.711 a-law inverts the even bits with 0x55, and a set sign bit means positive. For example,
// 0xD5 becomes 0x80: exponent 0, magnitude 8, result 8.
int16_t ALaw(uint8_t a)
{
    a ^= 0x55;
    int exponent = (a >> 4) & 7;
    int magnitude = ((a & 0x0F) << 4) + 8;
    if (exponent != 0)
        magnitude = (magnitude + 0x100) << (exponent - 1);
    return static_cast<int16_t>((a & 0x80) ? magnitude : -magnitude);
}

enum class SampleKind
{
    Unsigned8,
    Signed16,
    Signed24,
    Signed32,
    Float32,
    Float64,
    ALaw,
    MuLaw,
};

// Each block is one frame of one sample per channel, so a block is bytesPerSample times channels
// bytes.
class SampleDecoder final : public BlockDecoder
{
public:
    SampleDecoder(SampleKind kind, uint32_t bytesPerSample, uint32_t channels)
        : BlockDecoder(bytesPerSample * channels, 1, channels), m_kind(kind), m_bytesPerSample(bytesPerSample)
    {}

protected:
    // A partial frame holds no whole frame, so it is dropped.
    uint32_t TailFrames(uint32_t) const override { return 0; }

    bool DecodeBlock(const uint8_t* src, uint32_t, uint32_t, int16_t* out) override
    {
        for (uint32_t c = 0; c < m_channels; ++c)
            out[c] = Sample(src + c * m_bytesPerSample);
        return true;
    }

private:
    int16_t Sample(const uint8_t* p) const
    {
        switch (m_kind)
        {
        case SampleKind::Unsigned8:
            // 8-bit PCM is unsigned and centred on 128: 0 gives -32768 and 255 gives 32512.
            return static_cast<int16_t>((p[0] - 128) * 256);
        case SampleKind::Signed16:
            return ReadLEInt16(p);
        case SampleKind::Signed24:
            // Adds half of 256 so that the shift rounds to nearest.
            return Clamp16((static_cast<int64_t>(ReadLEInt24(p)) + 0x80) >> 8);
        case SampleKind::Signed32:
            return Clamp16((static_cast<int64_t>(ReadLEInt32(p)) + 0x8000) >> 16);
        case SampleKind::Float32:
        {
            float v;
            std::memcpy(&v, p, 4);
            return FromFloat(v);
        }
        case SampleKind::Float64:
        {
            double v;
            std::memcpy(&v, p, 8);
            return FromFloat(v);
        }
        case SampleKind::ALaw:
            return ALaw(p[0]);
        case SampleKind::MuLaw:
            return MuLaw(p[0]);
        }
        return 0;
    }

    const SampleKind m_kind;
    const uint32_t m_bytesPerSample;
};

} // namespace

// For WAVE_FORMAT_EXTENSIBLE, reduces the sub-format to a plain tag first, then picks a kind from
// the tag and the bit count, and finally requires nBlockAlign to be exactly one frame.
std::unique_ptr<Decoder> MakeSampleDecoder(const WAVEFORMATEX& format, std::string* why)
{
    WORD tag = format.wFormatTag;
    if (tag == WAVE_FORMAT_EXTENSIBLE)
    {
        // cbSize counts the bytes after WAVEFORMATEX, and the extensible part adds 22.
        if (format.cbSize < 22)
        {
            *why = "WAVE_FORMAT_EXTENSIBLE without its 22 extra bytes";
            return nullptr;
        }
        WAVEFORMATEXTENSIBLE ext;
        std::memcpy(&ext, &format, sizeof(ext));
        if (SameGuid(ext.SubFormat, KSDATAFORMAT_SUBTYPE_PCM))
            tag = WAVE_FORMAT_PCM;
        else if (SameGuid(ext.SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT))
            tag = WAVE_FORMAT_IEEE_FLOAT;
        else
        {
            *why = "a WAVE_FORMAT_EXTENSIBLE sub-format other than PCM and float";
            return nullptr;
        }
    }

    SampleKind kind;
    uint32_t bits = format.wBitsPerSample;
    switch (tag)
    {
    case WAVE_FORMAT_PCM:
        if (bits == 8)
            kind = SampleKind::Unsigned8;
        else if (bits == 16)
            kind = SampleKind::Signed16;
        else if (bits == 24)
            kind = SampleKind::Signed24;
        else if (bits == 32)
            kind = SampleKind::Signed32;
        else
        {
            *why = "PCM of " + std::to_string(bits) + " bits";
            return nullptr;
        }
        break;
    case WAVE_FORMAT_IEEE_FLOAT:
        if (bits == 32)
            kind = SampleKind::Float32;
        else if (bits == 64)
            kind = SampleKind::Float64;
        else
        {
            *why = "float of " + std::to_string(bits) + " bits";
            return nullptr;
        }
        break;
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW:
        if (bits != 8)
        {
            *why = "G.711 of " + std::to_string(bits) + " bits";
            return nullptr;
        }
        kind = tag == WAVE_FORMAT_ALAW ? SampleKind::ALaw : SampleKind::MuLaw;
        break;
    default:
        *why = "an unknown format tag";
        return nullptr;
    }
    uint32_t bytesPerSample = bits / 8;
    // For example, 16-bit stereo needs a block align of 4; any other value is refused, because
    // each block is decoded as exactly one frame.
    if (format.nBlockAlign != bytesPerSample * format.nChannels)
    {
        *why = "a block align that is not channels x sample size";
        return nullptr;
    }
    return std::make_unique<SampleDecoder>(kind, bytesPerSample, format.nChannels);
}

} // namespace platform::acm
