// The decoders behind ACM streams: each turns its source format into 16-bit samples interleaved at the
// source's channel count; the stream then maps the channels to the destination.
#pragma once

#include "platform/acm.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::acm {

struct Progress
{
    size_t sourceUsed = 0;
    size_t framesMade = 0;
    bool failed = false; // bad data: nothing after the frames made could be decoded (logged)
};

// How the call treats a source tail shorter than one block.
struct TailRule
{
    bool end;        // ACM_STREAMCONVERTF_END
    bool blockAlign; // ACM_STREAMCONVERTF_BLOCKALIGN
    // The tail is the end of the data: with END, or when no whole block came before it and the caller did
    // not ask for whole blocks only.
    bool TailIsFinal(size_t wholeBlocks) const { return end || (!blockAlign && wholeBlocks == 0); }
};

class Decoder
{
public:
    virtual ~Decoder() = default;
    // Decodes from src into out (room for outFrames frames at the source's channel count).
    virtual Progress Convert(const uint8_t* src, size_t bytes, int16_t* out, size_t outFrames,
                             TailRule rule) = 0;
    // Frames that `bytes` of source give (exact, or an upper estimate where the format cannot know).
    virtual uint64_t FramesFor(uint64_t bytes) const = 0;
    // Source bytes, in whole blocks, that give at least `frames` frames.
    virtual uint64_t BytesFor(uint64_t frames) const = 0;
    // Forgets state carried between calls.
    virtual void Reset() {}
};

// Fixed-size blocks of a fixed number of frames.
class BlockDecoder : public Decoder
{
public:
    BlockDecoder(uint32_t blockBytes, uint32_t blockFrames, uint32_t channels)
        : m_blockBytes(blockBytes), m_blockFrames(blockFrames), m_channels(channels)
    {}
    Progress Convert(const uint8_t* src, size_t bytes, int16_t* out, size_t outFrames,
                     TailRule rule) override;
    uint64_t FramesFor(uint64_t bytes) const override;
    uint64_t BytesFor(uint64_t frames) const override;

protected:
    // Frames that a short last block of `bytes` holds; 0 when it holds none (it is then dropped).
    virtual uint32_t TailFrames(uint32_t bytes) const = 0;
    // Decodes `frames` frames from a block of `bytes`; false for bad data.
    virtual bool DecodeBlock(const uint8_t* src, uint32_t bytes, uint32_t frames, int16_t* out) = 0;

    const uint32_t m_blockBytes;
    const uint32_t m_blockFrames;
    const uint32_t m_channels;
};

// PCM, float and G.711 sources (one frame a block), or null with the reason.
std::unique_ptr<Decoder> MakeSampleDecoder(const WAVEFORMATEX& format, std::string* why);
std::unique_ptr<Decoder> MakeImaAdpcmDecoder(const WAVEFORMATEX& format, std::string* why);
std::unique_ptr<Decoder> MakeMsAdpcmDecoder(const WAVEFORMATEX& format, std::string* why);
std::unique_ptr<Decoder> MakeMp3Decoder(const WAVEFORMATEX& format, std::string* why);

// Maps frames from one channel count to another: 1 averages all channels, 2 from 1 doubles the one, 2 from
// more takes the first two, an equal count copies.
void MapChannels(const int16_t* in, uint32_t inChannels, int16_t* out, uint32_t outChannels, size_t frames);
bool CanMapChannels(uint32_t inChannels, uint32_t outChannels);

} // namespace platform::acm
