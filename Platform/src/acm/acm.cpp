// ACM streams over the decoders: handles, size estimates, headers and conversion.
#include "acm/decoder.h"

#include "kernel/log.h"

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace platform::acm {
namespace {

// Marks a header prepared by this layer (kept in its reserved words, within the 84 bytes callers declare).
constexpr DWORD kPreparedMark = 0x48534D41; // "AMSH"
// Indices into the header's dwReservedDriver array. Prepare stores the mark, the owning stream's
// id and the source and destination lengths there. Unprepare and convert read them back to check
// that the header belongs to this stream and that neither buffer has grown since it was prepared.
enum ReservedWord
{
    kMark,
    kStream,
    kSourceLength,
    kDestinationLength,
};

// One open conversion. Its lock serializes acmStreamSize and acmStreamConvert on this stream,
// because the decoder and both scratch vectors are reused from call to call.
struct Stream
{
    std::mutex lock;
    // The value handed to the caller as the handle. It is never 0.
    uint32_t id = 0;
    uint32_t sourceChannels = 0;
    uint32_t destinationChannels = 0;
    std::unique_ptr<Decoder> decoder;
    // decoded holds frames in the source's channel layout as the decoder writes them, and mapped
    // holds them after channel mapping. Both are resized on every convert call.
    std::vector<int16_t> decoded;
    std::vector<int16_t> mapped;
};

// Registry from handle id to stream. Entries are shared_ptr, so a stream returned by Find stays
// alive for the rest of that call even if another thread closes it meanwhile.
struct Streams
{
    std::mutex lock;
    std::map<uint32_t, std::shared_ptr<Stream>> open;
    // The next id to try. It starts at 1 because 0 would be a null handle.
    uint32_t next = 1;
};

// Allocated once and never deleted, so the registry is not destroyed at program exit.
Streams& AllStreams()
{
    static Streams* streams = new Streams;
    return *streams;
}

// A handle is a stream id cast to a pointer. Zero and values wider than 32 bits can never be ids,
// so they are refused before the lock is taken. The shared_ptr is copied while the registry lock
// is held.
std::shared_ptr<Stream> Find(HACMSTREAM has)
{
    uintptr_t value = reinterpret_cast<uintptr_t>(has);
    if (value == 0 || value > UINT32_MAX)
        return nullptr;
    Streams& s = AllStreams();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.open.find(static_cast<uint32_t>(value));
    return it == s.open.end() ? nullptr : it->second;
}

// Picks the decoder by format tag. Any other tag goes to MakeSampleDecoder, and every factory may
// return null after setting why.
std::unique_ptr<Decoder> MakeDecoder(const WAVEFORMATEX& source, std::string* why)
{
    switch (source.wFormatTag)
    {
    case WAVE_FORMAT_IMA_ADPCM:
        return MakeImaAdpcmDecoder(source, why);
    case WAVE_FORMAT_ADPCM:
        return MakeMsAdpcmDecoder(source, why);
    case WAVE_FORMAT_MPEGLAYER3:
        return MakeMp3Decoder(source, why);
    default:
        return MakeSampleDecoder(source, why);
    }
}

// Every refused format pair is logged with both formats and the reason, then reported as
// ACMERR_NOTPOSSIBLE.
MMRESULT NotPossible(const WAVEFORMATEX& source, const WAVEFORMATEX& destination, const std::string& why)
{
    LogError(
        "acmStreamOpen: tag 0x%X, %u channels, %u Hz, %u bits to tag 0x%X, %u channels, %u Hz, %u bits is "
        "not offered: %s",
        source.wFormatTag, source.nChannels, source.nSamplesPerSec, source.wBitsPerSample,
        destination.wFormatTag, destination.nChannels, destination.nSamplesPerSec, destination.wBitsPerSample,
        why.c_str());
    return ACMERR_NOTPOSSIBLE;
}

// The header must exist and declare at least the minimum cbStruct before any of its fields are
// read.
bool ValidHeader(const ACMSTREAMHEADER* pash)
{
    return pash && pash->cbStruct >= ACMSTREAMHEADER_MINIMUM_CBSTRUCT;
}

} // namespace
} // namespace platform::acm

using namespace platform;
using namespace platform::acm;

// Checks the flags, then the formats, and only then builds the decoder. The destination must be
// 16-bit PCM at the source's rate, with a channel count that CanMapChannels accepts. Because the
// decoder is built before the query check, a query fails for exactly the formats a real open would
// refuse.
MMRESULT WINAPI acmStreamOpen(LPHACMSTREAM phas, HACMDRIVER had, LPWAVEFORMATEX pwfxSrc,
                              LPWAVEFORMATEX pwfxDst, LPWAVEFILTER pwfltr, DWORD_PTR, DWORD_PTR,
                              DWORD fdwOpen)
{
    constexpr DWORD kCallbackMask = 0x00070000;
    // Clearing the handle first means the caller sees null after any failure.
    if (phas)
        *phas = nullptr;
    if (fdwOpen &
        ~DWORD(ACM_STREAMOPENF_QUERY | ACM_STREAMOPENF_ASYNC | ACM_STREAMOPENF_NONREALTIME | kCallbackMask))
        return MMSYSERR_INVALFLAG;
    // phas may be null only for a query, since nothing is stored then.
    if (!pwfxSrc || !pwfxDst || (!phas && !(fdwOpen & ACM_STREAMOPENF_QUERY)))
        return MMSYSERR_INVALPARAM;
    if (had || pwfltr)
    {
        LogError("acmStreamOpen: drivers and filters are not offered");
        return MMSYSERR_NOTSUPPORTED;
    }
    const WAVEFORMATEX& src = *pwfxSrc;
    const WAVEFORMATEX& dst = *pwfxDst;
    if (fdwOpen & ACM_STREAMOPENF_ASYNC)
        return NotPossible(src, dst, "conversions are synchronous");
    // The block align must equal channels times 2; for example, stereo needs 4.
    if (dst.wFormatTag != WAVE_FORMAT_PCM || dst.wBitsPerSample != 16 || dst.nChannels < 1 ||
        dst.nBlockAlign != dst.nChannels * 2)
        return NotPossible(src, dst, "the destination must be 16-bit PCM");
    // Sources are limited to 1 to 8 channels, with a nonzero rate and block align.
    if (src.nChannels < 1 || src.nChannels > 8 || src.nSamplesPerSec == 0 || src.nBlockAlign == 0)
        return NotPossible(src, dst, "the source format is malformed");
    if (src.nSamplesPerSec != dst.nSamplesPerSec)
        return NotPossible(src, dst, "sample rates are not converted");
    if (!CanMapChannels(src.nChannels, dst.nChannels))
        return NotPossible(src, dst, "channels go to 1, 2 or the source's count");
    std::string why;
    std::unique_ptr<Decoder> decoder = MakeDecoder(src, &why);
    if (!decoder)
        return NotPossible(src, dst, why);
    // A query returns before any stream exists, so there is nothing to close afterwards.
    if (fdwOpen & ACM_STREAMOPENF_QUERY)
        return MMSYSERR_NOERROR;

    auto stream = std::make_shared<Stream>();
    stream->sourceChannels = src.nChannels;
    stream->destinationChannels = dst.nChannels;
    stream->decoder = std::move(decoder);
    Streams& s = AllStreams();
    std::lock_guard<std::mutex> guard(s.lock);
    // Ids are not reused soon, so a closed handle is refused rather than taken for a newer stream.
    while (s.open.count(s.next) || s.next == 0)
        ++s.next;
    // For example, if next is 5 and ids 5 and 6 are open, the loop stops at 7. The stream gets 7
    // and next becomes 8. When next wraps to 0, the loop skips it.
    stream->id = s.next++;
    s.open.emplace(stream->id, stream);
    *phas = reinterpret_cast<HACMSTREAM>(static_cast<uintptr_t>(stream->id));
    return MMSYSERR_NOERROR;
}

// Only removes the registry entry. A convert already holding the stream from Find finishes on it,
// and later calls with this handle get MMSYSERR_INVALHANDLE.
MMRESULT WINAPI acmStreamClose(HACMSTREAM has, DWORD fdwClose)
{
    if (fdwClose != 0)
        return MMSYSERR_INVALFLAG;
    std::shared_ptr<Stream> stream = Find(has);
    if (!stream)
        return MMSYSERR_INVALHANDLE;
    Streams& s = AllStreams();
    std::lock_guard<std::mutex> guard(s.lock);
    s.open.erase(stream->id);
    return MMSYSERR_NOERROR;
}

// Without the DESTINATION flag, cbInput is source bytes and the result is the destination bytes
// they decode to. With the flag, cbInput is destination bytes, rounded up to whole frames, and
// BytesFor gives the source bytes needed. For example, with a stereo destination (4 bytes per
// frame), 10 bytes round up to 3 frames. The math is done in 64 bits so that an oversized result
// is refused rather than truncated.
MMRESULT WINAPI acmStreamSize(HACMSTREAM has, DWORD cbInput, LPDWORD pdwOutputBytes, DWORD fdwSize)
{
    if (fdwSize & ~DWORD(ACM_STREAMSIZEF_DESTINATION))
        return MMSYSERR_INVALFLAG;
    if (!pdwOutputBytes)
        return MMSYSERR_INVALPARAM;
    std::shared_ptr<Stream> stream = Find(has);
    if (!stream)
        return MMSYSERR_INVALHANDLE;
    // Held because the same decoder is used by Convert.
    std::lock_guard<std::mutex> guard(stream->lock);
    uint64_t frameBytes = 2ull * stream->destinationChannels;
    uint64_t result;
    if (fdwSize & ACM_STREAMSIZEF_DESTINATION)
        result = stream->decoder->BytesFor((cbInput + frameBytes - 1) / frameBytes);
    else
        result = stream->decoder->FramesFor(cbInput) * frameBytes;
    if (result > UINT32_MAX)
    {
        LogError("acmStreamSize: %u bytes convert to more than 4 GiB", cbInput);
        return ACMERR_NOTPOSSIBLE;
    }
    *pdwOutputBytes = static_cast<DWORD>(result);
    return MMSYSERR_NOERROR;
}

// Does not touch the stream's data. It validates the header and records the ownership mark, stream
// id and buffer lengths in the reserved words. A buffer may be null only when its length is 0. The
// lengths recorded here are the upper limits Convert enforces.
MMRESULT WINAPI acmStreamPrepareHeader(HACMSTREAM has, LPACMSTREAMHEADER pash, DWORD fdwPrepare)
{
    if (fdwPrepare != 0)
        return MMSYSERR_INVALFLAG;
    if (!ValidHeader(pash) || (!pash->pbSrc && pash->cbSrcLength) || (!pash->pbDst && pash->cbDstLength))
    {
        LogError("acmStreamPrepareHeader: no header, cbStruct below %d, or a buffer missing",
                 ACMSTREAMHEADER_MINIMUM_CBSTRUCT);
        return MMSYSERR_INVALPARAM;
    }
    std::shared_ptr<Stream> stream = Find(has);
    if (!stream)
        return MMSYSERR_INVALHANDLE;
    // The status becomes exactly PREPARED, dropping any DONE bit left from earlier use.
    pash->fdwStatus = ACMSTREAMHEADER_STATUSF_PREPARED;
    pash->cbSrcLengthUsed = 0;
    pash->cbDstLengthUsed = 0;
    pash->dwReservedDriver[kMark] = kPreparedMark;
    pash->dwReservedDriver[kStream] = stream->id;
    pash->dwReservedDriver[kSourceLength] = pash->cbSrcLength;
    pash->dwReservedDriver[kDestinationLength] = pash->cbDstLength;
    return MMSYSERR_NOERROR;
}

// Accepts only a header prepared for this same stream. Clearing the mark makes a second unprepare,
// or a later convert, return ACMERR_UNPREPARED.
MMRESULT WINAPI acmStreamUnprepareHeader(HACMSTREAM has, LPACMSTREAMHEADER pash, DWORD fdwUnprepare)
{
    if (fdwUnprepare != 0)
        return MMSYSERR_INVALFLAG;
    if (!ValidHeader(pash))
        return MMSYSERR_INVALPARAM;
    std::shared_ptr<Stream> stream = Find(has);
    if (!stream)
        return MMSYSERR_INVALHANDLE;
    if (!(pash->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) ||
        pash->dwReservedDriver[kMark] != kPreparedMark || pash->dwReservedDriver[kStream] != stream->id)
        return ACMERR_UNPREPARED;
    pash->fdwStatus &= ~DWORD(ACMSTREAMHEADER_STATUSF_PREPARED);
    pash->dwReservedDriver[kMark] = 0;
    return MMSYSERR_NOERROR;
}

// Validates the header against what prepare recorded, optionally resets the decoder, decodes at
// most as many frames as fit in the destination, maps channels, and writes little-endian 16-bit
// samples.
MMRESULT WINAPI acmStreamConvert(HACMSTREAM has, LPACMSTREAMHEADER pash, DWORD fdwConvert)
{
    if (fdwConvert &
        ~DWORD(ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END))
        return MMSYSERR_INVALFLAG;
    if (!ValidHeader(pash))
        return MMSYSERR_INVALPARAM;
    std::shared_ptr<Stream> stream = Find(has);
    if (!stream)
        return MMSYSERR_INVALHANDLE;
    if (!(pash->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) ||
        pash->dwReservedDriver[kMark] != kPreparedMark || pash->dwReservedDriver[kStream] != stream->id)
        return ACMERR_UNPREPARED;
    // Lengths may shrink after prepare but not grow past the recorded ones. A null buffer is still
    // allowed only with length 0.
    if (pash->cbSrcLength > pash->dwReservedDriver[kSourceLength] ||
        pash->cbDstLength > pash->dwReservedDriver[kDestinationLength] ||
        (!pash->pbSrc && pash->cbSrcLength) || (!pash->pbDst && pash->cbDstLength))
    {
        LogError("acmStreamConvert: buffer lengths beyond those prepared (%u of %u, %u of %u)",
                 pash->cbSrcLength, pash->dwReservedDriver[kSourceLength], pash->cbDstLength,
                 pash->dwReservedDriver[kDestinationLength]);
        return MMSYSERR_INVALPARAM;
    }

    // The lock is taken only after validation and covers decoding, mapping and the byte writes.
    std::lock_guard<std::mutex> guard(stream->lock);
    // DONE is cleared and the used counts are zeroed before any work, so stale values never
    // survive a call.
    pash->fdwStatus &= ~DWORD(ACMSTREAMHEADER_STATUSF_DONE);
    pash->cbSrcLengthUsed = 0;
    pash->cbDstLengthUsed = 0;
    if (fdwConvert & ACM_STREAMCONVERTF_START)
        stream->decoder->Reset();

    // room counts whole destination frames. For example, 1001 bytes in stereo gives 250 frames and
    // the odd byte stays unused. decoded is sized in source channels because the decoder writes
    // the source layout.
    size_t room = pash->cbDstLength / (2 * stream->destinationChannels);
    stream->decoded.resize(room * stream->sourceChannels);
    // Passes the END and BLOCKALIGN flags through to the decoder.
    TailRule rule{(fdwConvert & ACM_STREAMCONVERTF_END) != 0,
                  (fdwConvert & ACM_STREAMCONVERTF_BLOCKALIGN) != 0};
    Progress p = stream->decoder->Convert(pash->pbSrc, pash->cbSrcLength, stream->decoded.data(), room, rule);

    // Sized from the frames actually made, so cbDstLengthUsed counts only real output.
    stream->mapped.resize(p.framesMade * stream->destinationChannels);
    MapChannels(stream->decoded.data(), stream->sourceChannels, stream->mapped.data(),
                stream->destinationChannels, p.framesMade);
    // Little-endian samples, whatever the destination's alignment.
    for (size_t i = 0; i < stream->mapped.size(); ++i)
    {
        uint16_t v = static_cast<uint16_t>(stream->mapped[i]);
        pash->pbDst[2 * i] = static_cast<BYTE>(v);
        pash->pbDst[2 * i + 1] = static_cast<BYTE>(v >> 8);
    }
    // The header is marked DONE even when this call produced nothing.
    pash->cbSrcLengthUsed = static_cast<DWORD>(p.sourceUsed);
    pash->cbDstLengthUsed = static_cast<DWORD>(stream->mapped.size() * 2);
    pash->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;

    // If source bytes were given but nothing was consumed or produced, the call fails. p.failed
    // tells undecodable data apart from too little input for a whole block. An empty source
    // succeeds with zero used.
    if (pash->cbSrcLength > 0 && p.sourceUsed == 0 && p.framesMade == 0)
    {
        if (!p.failed)
            LogError("acmStreamConvert: %u source bytes give no whole block for %u destination bytes",
                     pash->cbSrcLength, pash->cbDstLength);
        else
            LogError("acmStreamConvert: the source data cannot be decoded");
        return ACMERR_NOTPOSSIBLE;
    }
    return MMSYSERR_NOERROR;
}

// Clears no decoder state; the decoder is reset only through the START flag of acmStreamConvert.
// This call just checks the handle.
MMRESULT WINAPI acmStreamReset(HACMSTREAM has, DWORD fdwReset)
{
    if (fdwReset != 0)
        return MMSYSERR_INVALFLAG;
    return Find(has) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}
