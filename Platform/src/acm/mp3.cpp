// MPEG layer 3 through libavcodec. Frames are found by their headers here, so that a call uses exactly the
// frames it decodes and the caller presents the rest again, as with the block formats.
#include "acm/decoder.h"

#include "av/library.h"
#include "kernel/log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace platform::acm {
namespace {

using av::Av;

// The longest layer 3 frame: 320 kbit/s at 32 kHz (MPEG-1) or 160 kbit/s at 8 kHz (MPEG-2.5), padded.
constexpr uint32_t kMaxFrameBytes = 1441;

struct FrameHeader
{
    uint32_t bytes;
    uint32_t rate;
    uint32_t samples;
};

// A layer 3 frame header at p (4 bytes), or false.
bool ParseHeader(const uint8_t* p, FrameHeader* h)
{
    static constexpr uint16_t kRateV1[14] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static constexpr uint16_t kRateV2[14] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static constexpr uint32_t kSampleRate[3] = {44100, 48000, 32000};
    // The sync word is eleven set bits across the first two bytes.
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return false;
    int version = (p[1] >> 3) & 3; // 0: 2.5, 2: 2, 3: 1
    int layer = (p[1] >> 1) & 3;   // 1: layer 3
    int bitrateIndex = p[2] >> 4;
    int rateIndex = (p[2] >> 2) & 3;
    // Rejects the reserved version, every layer but 3, free-format and invalid bitrate indexes,
    // and the reserved rate index, so that fewer stray byte patterns pass as headers.
    if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return false;
    bool mpeg1 = version == 3;
    uint32_t kbps = mpeg1 ? kRateV1[bitrateIndex - 1] : kRateV2[bitrateIndex - 1];
    // The shift halves the MPEG-1 rate for MPEG-2 and quarters it for MPEG-2.5, so index 0 gives
    // 44100, 22050 or 11025.
    h->rate = kSampleRate[rateIndex] >> (mpeg1 ? 0 : (version == 2 ? 1 : 2));
    h->samples = mpeg1 ? 1152 : 576;
    // For example, MPEG-1 at 128 kbit/s and 44100 Hz gives 144*128*1000/44100 = 417 after integer
    // division, or 418 when the padding bit (bit 1 of the third byte) is set.
    h->bytes = (mpeg1 ? 144 : 72) * kbps * 1000 / h->rate + ((p[2] >> 1) & 1);
    return true;
}

// Convert splits the input into frames itself and hands each whole frame to libavcodec as one
// packet, so sourceUsed always ends on a frame boundary; the codec context keeps its state between
// frames until Reset.
class Mp3Decoder final : public Decoder
{
public:
    // Takes ownership of context, and the destructor frees it together with the packet and frame
    // allocated here. m_frameSamples agrees with ParseHeader: 1152 at the MPEG-1 rates of 32000 Hz
    // and up, 576 below them.
    Mp3Decoder(const WAVEFORMATEX& format, AVCodecContext* context)
        : m_rate(format.nSamplesPerSec), m_channels(format.nChannels), m_averageBytes(format.nAvgBytesPerSec),
          m_frameSamples(format.nSamplesPerSec >= 32000 ? 1152 : 576), m_context(context),
          m_packet(Av().av_packet_alloc()), m_frame(Av().av_frame_alloc())
    {}

    ~Mp3Decoder() override
    {
        Av().av_frame_free(&m_frame);
        Av().av_packet_free(&m_packet);
        Av().avcodec_free_context(&m_context);
    }

    // False when the packet or frame allocation failed; the factory checks this before it hands
    // out the decoder.
    bool Ready() const { return m_packet && m_frame; }

    Progress Convert(const uint8_t* src, size_t bytes, int16_t* out, size_t outFrames, TailRule rule) override
    {
        Progress p;
        size_t wholeFrames = 0;
        for (;;)
        {
            // The next header at this stream's rate; bytes before it are not sound.
            size_t at = p.sourceUsed;
            FrameHeader h{};
            // Slides forward one byte at a time; a header at another sample rate counts as noise,
            // not as a frame.
            while (at + 4 <= bytes && !(ParseHeader(src + at, &h) && h.rate == m_rate))
                ++at;
            // Either no header starts before the last 3 bytes, which are kept back because they
            // may begin a header that the next call completes, or a frame runs past the end and is
            // kept from its header on.
            if (at + 4 > bytes || at + h.bytes > bytes)
            {
                // No whole frame left. Skipped bytes are used; a final tail is dropped.
                if (rule.TailIsFinal(wholeFrames))
                    p.sourceUsed = bytes;
                else if (at + 4 > bytes)
                    p.sourceUsed = std::max(p.sourceUsed, at);
                else
                    p.sourceUsed = at;
                return p;
            }
            // Counts every frame found, so TailIsFinal knows whether a whole frame came before the
            // tail even when decoding stops.
            ++wholeFrames;
            // Room is checked for a full frame before decoding; when it is short, the frame is
            // left unused with sourceUsed at its header, so the caller presents it again once
            // there is more room.
            if (outFrames - p.framesMade < h.samples)
            {
                p.sourceUsed = at;
                return p;
            }
            size_t made = 0;
            if (!DecodeFrame(src + at, h.bytes, out + p.framesMade * m_channels, outFrames - p.framesMade,
                             &made))
            {
                // The frame that changed the rate is not consumed; framesMade still holds what the
                // earlier frames gave.
                p.sourceUsed = at;
                p.failed = true;
                return p;
            }
            p.framesMade += made;
            // made can be less than h.samples (a refused packet gives 0), but the frame's bytes
            // are consumed either way.
            p.sourceUsed = at + h.bytes;
        }
    }

    // For example, with 16000 average bytes a second at 44100 Hz, 16000 bytes give 44100 frames,
    // and (38 + 2) * 1152 = 46080.
    uint64_t FramesFor(uint64_t bytes) const override
    {
        // From the average rate the format declares, one frame over; the lowest rate when it declares none.
        double perSecond = m_averageBytes > 0 ? m_averageBytes : 1000.0;
        uint64_t frames = static_cast<uint64_t>(std::ceil(static_cast<double>(bytes) * m_rate / perSecond));
        return (frames / m_frameSamples + 2) * m_frameSamples;
    }

    // For example, 1152 frames at 1152 a frame round up to 1 frame, plus one, so 2 * 1441 = 2882
    // bytes.
    uint64_t BytesFor(uint64_t frames) const override
    {
        // Generously: frames of the longest size, one over, so that a whole frame is always among them.
        return ((frames + m_frameSamples - 1) / m_frameSamples + 1) * kMaxFrameBytes;
    }

    void Reset() override { Av().avcodec_flush_buffers(m_context); }

private:
    // Decodes one frame into out (room for `room` frames); a frame the codec rejects counts as silence
    // skipped. False when the stream's rate changes.
    bool DecodeFrame(const uint8_t* data, size_t size, int16_t* out, size_t room, size_t* made)
    {
        // libavcodec reads past a packet's data and requires AV_INPUT_BUFFER_PADDING_SIZE zero
        // bytes after it, so the frame is copied into a reusable buffer with zeroed padding rather
        // than pointing into src.
        m_bytes.assign(data, data + size);
        m_bytes.resize(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        m_packet->data = m_bytes.data();
        m_packet->size = static_cast<int>(size);
        // A packet that the codec refuses gives no frames; returning true lets Convert consume it
        // as zero frames.
        if (Av().avcodec_send_packet(m_context, m_packet) < 0)
            return true;
        // Drains every frame that the packet produced, and unreferences each after copying so that
        // m_frame can be reused.
        while (Av().avcodec_receive_frame(m_context, m_frame) == 0)
        {
            bool ok = Append(out, room, made);
            Av().av_frame_unref(m_frame);
            if (!ok)
                return false;
        }
        return true;
    }

    // Converts m_frame to 16 bits at its own channel count in m_decoded, then maps it to the
    // stream's channel count into out at *made, clamped to the room left. Returns false only for a
    // rate mismatch.
    bool Append(int16_t* out, size_t room, size_t* made)
    {
        if (static_cast<uint32_t>(m_frame->sample_rate) != m_rate)
        {
            LogError("acmStreamConvert: an MPEG layer 3 frame at %d Hz in a stream of %u Hz",
                     m_frame->sample_rate, m_rate);
            return false;
        }
        int channels = m_frame->ch_layout.nb_channels;
        if (channels < 1)
            return true;
        // Samples beyond room are dropped; Convert has already checked that there is room for
        // h.samples frames.
        size_t frames = std::min<size_t>(static_cast<size_t>(m_frame->nb_samples), room - *made);
        auto format = static_cast<AVSampleFormat>(m_frame->format);
        bool planar = Av().av_sample_fmt_is_planar(format) != 0;
        m_decoded.resize(frames * static_cast<size_t>(channels));
        for (size_t i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
            {
                // Planar formats keep one plane per channel, indexed by frame; packed formats
                // interleave all the channels in plane 0.
                const uint8_t* base = planar ? m_frame->extended_data[c] : m_frame->extended_data[0];
                size_t index = planar ? i : i * static_cast<size_t>(channels) + static_cast<size_t>(c);
                m_decoded[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                    SampleAt(format, base, index);
            }
        MapChannels(m_decoded.data(), static_cast<uint32_t>(channels), out + *made * m_channels, m_channels,
                    frames);
        *made += frames;
        return true;
    }

    // Reads sample number index from base as 16 bits; formats not listed here give silence.
    static int16_t SampleAt(AVSampleFormat format, const uint8_t* base, size_t index)
    {
        switch (format)
        {
        case AV_SAMPLE_FMT_FLT:
        case AV_SAMPLE_FMT_FLTP:
        {
            float v;
            std::memcpy(&v, base + index * 4, 4);
            if (std::isnan(v))
                return 0;
            // Clamping to ±2 first keeps lrint in range. For example, 0.5 gives 16384, and 1.0
            // gives 32768, which clamps to 32767.
            return static_cast<int16_t>(
                std::clamp<long>(std::lrint(std::clamp(v, -2.0f, 2.0f) * 32768.0f), -32768, 32767));
        }
        case AV_SAMPLE_FMT_S16:
        case AV_SAMPLE_FMT_S16P:
        {
            int16_t v;
            std::memcpy(&v, base + index * 2, 2);
            return v;
        }
        case AV_SAMPLE_FMT_S32:
        case AV_SAMPLE_FMT_S32P:
        {
            int32_t v;
            std::memcpy(&v, base + index * 4, 4);
            // Adds half of 65536 before the shift so the result rounds to nearest, and does it in
            // 64 bits so it cannot overflow: the largest int32 gives 32768, which clamps to 32767.
            return static_cast<int16_t>(
                std::clamp<int64_t>((static_cast<int64_t>(v) + 0x8000) >> 16, -32768, 32767));
        }
        default:
            return 0;
        }
    }

    const uint32_t m_rate;
    const uint32_t m_channels;
    const uint32_t m_averageBytes;
    const uint32_t m_frameSamples;
    AVCodecContext* m_context;
    AVPacket* m_packet;
    AVFrame* m_frame;
    // The packet buffer with its padding, reused for each frame.
    std::vector<uint8_t> m_bytes;
    // Decoded samples at the codec's channel count, before MapChannels.
    std::vector<int16_t> m_decoded;
};

} // namespace

// Checks the channel count and the nine MPEG-1, 2 and 2.5 rates before loading FFmpeg, so a bad
// format fails without opening the libraries.
std::unique_ptr<Decoder> MakeMp3Decoder(const WAVEFORMATEX& format, std::string* why)
{
    static constexpr uint32_t kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    if (format.nChannels < 1 || format.nChannels > 2 ||
        std::find(std::begin(kRates), std::end(kRates), format.nSamplesPerSec) == std::end(kRates))
    {
        *why = "MPEG layer 3 needs 1 or 2 channels at one of its sample rates";
        return nullptr;
    }
    if (!av::Load())
    {
        *why = "FFmpeg's libraries are missing";
        return nullptr;
    }
    const AVCodec* codec = Av().avcodec_find_decoder(AV_CODEC_ID_MP3);
    AVCodecContext* context = codec ? Av().avcodec_alloc_context3(codec) : nullptr;
    if (!context || Av().avcodec_open2(context, codec, nullptr) < 0)
    {
        Av().avcodec_free_context(&context);
        *why = "no MPEG layer 3 decoder in libavcodec";
        return nullptr;
    }
    auto decoder = std::make_unique<Mp3Decoder>(format, context);
    // When an allocation failed, the unique_ptr is destroyed on return, and its destructor frees
    // the context as well.
    if (!decoder->Ready())
    {
        *why = "out of memory";
        return nullptr;
    }
    return decoder;
}

} // namespace platform::acm
