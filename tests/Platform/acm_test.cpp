/*
 * Tests the ACM stream API from platform/acm.h by converting sample formats, ADPCM and MPEG layer
 * 3 data into 16-bit PCM at the source rate. Format blocks are built by hand with FormatBlock or
 * taken from WAVE fixtures through ParseWave. They are handed to Stream, which keeps the source
 * block alive for as long as the handle refers to it. Stream::Convert runs one prepare, convert
 * and unprepare cycle. Stream::ConvertAll repeats that cycle the way a streaming reader does.
 * Output bytes come back as int16 vectors through Samples and are compared against hand-worked
 * values, reference decodes, or a sine's correlation.
 */
#include "datakit/ByteWriter.h"
#include "datakit/WaveWriter.h"
#include "platform/acm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A format block as a stream takes it: WAVEFORMATEX and its extra bytes.
Bytes FormatBlock(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t blockAlign, uint16_t bits,
                  const Bytes& extra = {})
{
    // Writes a little-endian WAVEFORMATEX with nAvgBytesPerSec set to rate x blockAlign and cbSize
    // set to the extra byte count. For example, FormatBlock(1, 1, 8000, 2, 16) gives 18 bytes
    // announcing 16000 bytes a second.
    datakit::ByteWriter w;
    w.U16(tag).U16(channels).U32(rate).U32(rate * blockAlign).U16(blockAlign).U16(bits);
    w.U16(static_cast<uint16_t>(extra.size())).Bytes(extra);
    return w.Take();
}

// The pointer stays valid only while block is alive and unresized, which is why Stream keeps its
// own copy of the source bytes.
WAVEFORMATEX* Fmt(Bytes& block)
{
    return reinterpret_cast<WAVEFORMATEX*>(block.data());
}

WAVEFORMATEX Pcm16(uint16_t channels, uint32_t rate)
{
    // The destination is always 16-bit, so block align is 2 bytes per channel; Pcm16(2, 22050)
    // gives 4-byte frames at 88200 bytes a second.
    return WAVEFORMATEX{WAVE_FORMAT_PCM, channels, rate, rate * channels * 2u, uint16_t(channels * 2), 16, 0};
}

std::vector<int16_t> Samples(const Bytes& bytes)
{
    // Little-endian pairs; an odd trailing byte is dropped because the size is halved with integer
    // division.
    std::vector<int16_t> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return out;
}

struct Wave
{
    // A bare 16-byte chunk is padded to 18 here so it can be read as a WAVEFORMATEX with cbSize 0.
    Bytes format; // "fmt " chunk, with cbSize and extra bytes
    Bytes data;
};

// The "fmt " and "data" chunks of a RIFF WAVE file.
Wave ParseWave(const Bytes& file)
{
    Wave wave;
    auto u32 = [&](size_t at) {
        return uint32_t(file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24);
    };
    // Chunks start after the 12-byte RIFF/size/WAVE header, and a chunk is read only while its
    // whole 8-byte header fits.
    for (size_t at = 12; at + 8 <= file.size();)
    {
        std::string id(file.begin() + static_cast<ptrdiff_t>(at),
                       file.begin() + static_cast<ptrdiff_t>(at + 4));
        uint32_t size = u32(at + 4);
        // A body whose declared size runs past the end of the file is cut at the file's end rather
        // than read out of bounds.
        Bytes body(file.begin() + static_cast<ptrdiff_t>(at + 8),
                   file.begin() + static_cast<ptrdiff_t>(std::min<size_t>(at + 8 + size, file.size())));
        if (id == "fmt ")
            wave.format = body;
        else if (id == "data")
            wave.data = body;
        // RIFF pads odd-sized chunks to an even length, so a 5-byte chunk advances the cursor by 8
        // + 5 + 1.
        at += 8 + size + (size & 1);
    }
    // Appends a zero cbSize so the later reinterpret_cast reads all 18 bytes of WAVEFORMATEX from
    // owned memory.
    if (wave.format.size() == 16)
        wave.format.insert(wave.format.end(), {0, 0});
    return wave;
}

Bytes ReadData(const std::string& name)
{
    Bytes bytes;
    // A missing fixture fails the test but still returns an empty vector, so the caller's later
    // asserts report it too.
    EXPECT_TRUE(datakit::ReadFile(std::string(ACM_TEST_DATA) + "/" + name, bytes)) << name;
    return bytes;
}

class Stream
{
public:
    // Opens a non-realtime stream right away and stores the result for the test to assert on.
    // m_source is moved in before the open so that Fmt points into memory the object owns.
    Stream(Bytes source, const WAVEFORMATEX& destination)
        : m_source(std::move(source)), m_destination(destination)
    {
        m_result = acmStreamOpen(&m_handle, nullptr, Fmt(m_source), &m_destination, nullptr, 0, 0,
                                 ACM_STREAMOPENF_NONREALTIME);
    }
    // m_handle starts null, so the close happens only when acmStreamOpen wrote a handle.
    ~Stream()
    {
        if (m_handle)
            acmStreamClose(m_handle, 0);
    }
    MMRESULT result() const { return m_result; }
    HACMSTREAM handle() const { return m_handle; }

    // With ACM_STREAMSIZEF_SOURCE, bytes is a source length and the answer is destination bytes;
    // with ACM_STREAMSIZEF_DESTINATION it is the other way round.
    DWORD Size(DWORD bytes, DWORD flags)
    {
        DWORD out = 0;
        EXPECT_EQ(acmStreamSize(m_handle, bytes, &out, flags), MMSYSERR_NOERROR);
        return out;
    }

    // One conversion of src into a destination of dstBytes.
    MMRESULT Convert(const Bytes& src, DWORD dstBytes, DWORD flags, std::vector<int16_t>* out, DWORD* used)
    {
        Bytes source = src;
        // One guard byte past dstBytes, left zero by the vector's value-initialization, shows
        // whether the converter wrote beyond cbDstLength.
        Bytes destination(dstBytes + 1);
        ACMSTREAMHEADER header{};
        // The minimum size is used on purpose; HeadersAndHandlesAreChecked shows that one byte
        // less is refused.
        header.cbStruct = ACMSTREAMHEADER_MINIMUM_CBSTRUCT;
        header.pbSrc = source.data();
        header.cbSrcLength = static_cast<DWORD>(source.size());
        header.pbDst = destination.data();
        // The guard byte is excluded from the length handed to the converter.
        header.cbDstLength = dstBytes;
        EXPECT_EQ(acmStreamPrepareHeader(m_handle, &header, 0), MMSYSERR_NOERROR);
        MMRESULT r = acmStreamConvert(m_handle, &header, flags);
        *used = header.cbSrcLengthUsed;
        EXPECT_LE(header.cbDstLengthUsed, dstBytes);
        EXPECT_EQ(destination[dstBytes], 0) << "written past the destination";
        *out = Samples(Bytes(destination.begin(), destination.begin() + header.cbDstLengthUsed));
        // Unprepare runs on every path after convert, so the same stream can take the next header.
        EXPECT_EQ(acmStreamUnprepareHeader(m_handle, &header, 0), MMSYSERR_NOERROR);
        return r;
    }

    // Converts all of data the way a streaming reader does: it asks for `want` output bytes at a time,
    // reads the source size the stream names for them, converts without flags and moves on by the bytes
    // used, presenting the unused ones again. Fails the test when a call makes no progress. The first call
    // has firstFlags.
    std::vector<int16_t> ConvertAll(const Bytes& data, DWORD want, DWORD firstFlags = 0)
    {
        std::vector<int16_t> all;
        // The source size for two seconds of output caps every request. For Pcm16(1, 8000) that is
        // the source bytes for 32000 destination bytes.
        DWORD sourceBuffer = Size(2 * m_destination.nAvgBytesPerSec, ACM_STREAMSIZEF_DESTINATION);
        size_t at = 0;
        while (at < data.size())
        {
            DWORD ask = Size(want, ACM_STREAMSIZEF_DESTINATION);
            // A size of 0, or one above the cap, falls back to the cap so each piece stays bounded
            // and non-empty.
            if (ask == 0 || ask > sourceBuffer)
                ask = sourceBuffer;
            // The last piece may be shorter than asked; the converter then decides how much of the
            // tail it can use.
            size_t take = std::min<size_t>(ask, data.size() - at);
            Bytes piece(data.begin() + static_cast<ptrdiff_t>(at),
                        data.begin() + static_cast<ptrdiff_t>(at + take));
            std::vector<int16_t> out;
            DWORD used = 0;
            // The destination always has room for two seconds, independent of want, so only the
            // source piece size varies between calls.
            MMRESULT r =
                Convert(piece, 2 * m_destination.nAvgBytesPerSec, at == 0 ? firstFlags : 0, &out, &used);
            // Without this check a call that neither consumes nor produces would loop forever on
            // the same offset.
            if (r != MMSYSERR_NOERROR || (used == 0 && out.empty()))
            {
                ADD_FAILURE() << "no progress at source byte " << at << " (result " << r << ")";
                break;
            }
            all.insert(all.end(), out.begin(), out.end());
            // Advancing by used rather than take re-presents unconsumed bytes, such as a partial
            // frame or block, at the start of the next piece.
            at += used;
        }
        return all;
    }

private:
    Bytes m_source;
    WAVEFORMATEX m_destination;
    HACMSTREAM m_handle = nullptr;
    // Left unset until the constructor assigns the open result.
    MMRESULT m_result;
};

// ---------------------------------------------------------------------------------------------------------
// Sample formats

struct SampleCase
{
    const char* name;
    Bytes format;
    uint16_t outChannels;
    Bytes data;
    std::vector<int16_t> expected;
};

// Little-endian 32-bit words, used for raw 32-bit PCM samples.
Bytes Le32(std::initializer_list<uint32_t> values)
{
    datakit::ByteWriter w;
    for (uint32_t v : values)
        w.U32(v);
    return w.Take();
}

// Copies each double's IEEE bit pattern unchanged, so the 64-bit float case reads exactly these
// values.
Bytes Le64Doubles(std::initializer_list<double> values)
{
    datakit::ByteWriter w;
    for (double v : values)
    {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        w.U64(bits);
    }
    return w.Take();
}

// WAVEFORMATEXTENSIBLE's 22 extra bytes: valid bits, a two-speaker channel mask, then the subtype
// GUID, whose first field is the given format tag and whose remaining fields are written as
// listed.
Bytes ExtensibleExtra(uint16_t validBits, uint32_t subtypeTag)
{
    datakit::ByteWriter w;
    w.U16(validBits).U32(SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT);
    w.U32(subtypeTag).U16(0x0000).U16(0x0010).Bytes(Bytes{0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
    return w.Take();
}

TEST(AcmSamples, ConvertToSixteenBitPcm)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Integer widths are rounded by adding half and then shifting. 24-bit 0x000180 (1.5 units)
    // gives 2, 0xFFFE80 (-1.5) gives -1, and 0x7FFFFF rounds to 32768 and clamps to 32767. 32-bit
    // 0x00008000 gives 1 and 0x12345678 gives 0x1234. 8-bit 255 gives (255 - 128) x 256 = 32512.
    // The extensible float mix is (0.5 + 0.25) / 2 x 32768 = 12288.
    std::vector<SampleCase> cases = {
        {"8-bit: offset binary, scaled by 256",
         FormatBlock(1, 1, 8000, 1, 8),
         1,
         {0, 64, 128, 192, 255},
         {-32768, -16384, 0, 16384, 32512}},
        {"16-bit stereo to mono: the mean, toward zero",
         FormatBlock(1, 2, 8000, 4, 16),
         1,
         datakit::Pcm16Bytes({100, 301, -100, -301, 32767, 32767, -32768, -32768}),
         {200, -200, 32767, -32768}},
        {"16-bit mono to stereo: doubled",
         FormatBlock(1, 1, 8000, 2, 16),
         2,
         datakit::Pcm16Bytes({5, -7}),
         {5, 5, -7, -7}},
        {"24-bit: rounded to nearest, clamped",
         FormatBlock(1, 1, 8000, 3, 24),
         1,
         {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0x80, 0x01, 0x00, 0x7F, 0x01, 0x00, 0x80, 0xFE, 0xFF},
         {32767, -32768, 2, 1, -1}},
        {"32-bit: rounded to nearest, clamped",
         FormatBlock(1, 1, 8000, 4, 32),
         1,
         Le32({0x12345678, 0x7FFFFFFF, 0x80000000, 0x00008000, 0xFFFF7FFF}),
         {0x1234, 32767, -32768, 1, -1}},
        {"float: x 32768, clamped, NaN silent",
         FormatBlock(3, 1, 8000, 4, 32),
         1,
         datakit::FloatBytes({0.5f, -1.0f, 1.0f, 1.5f, nan, -0.25f}),
         {16384, -32768, 32767, 32767, 0, -8192}},
        {"double", FormatBlock(3, 1, 8000, 8, 64), 1, Le64Doubles({0.25, -0.75}), {8192, -24576}},
        {"mu-law",
         FormatBlock(7, 1, 8000, 1, 8),
         1,
         {0x00, 0x80, 0x7F, 0xFF, 0x0F, 0x8F},
         {-32124, 32124, 0, 0, -16764, 16764}},
        {"a-law",
         FormatBlock(6, 1, 8000, 1, 8),
         1,
         {0xD5, 0x55, 0xAA, 0x2A, 0x80, 0x00},
         {8, -8, 32256, -32256, 5504, -5504}},
        {"extensible float, stereo to mono",
         FormatBlock(0xFFFE, 2, 8000, 8, 32, ExtensibleExtra(32, 3)),
         1,
         datakit::FloatBytes({0.5f, 0.25f}),
         {12288}},
        {"extensible PCM 16",
         FormatBlock(0xFFFE, 2, 8000, 4, 16, ExtensibleExtra(16, 1)),
         2,
         datakit::Pcm16Bytes({1, -2}),
         {1, -2}},
    };
    for (SampleCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Same rate as the source, because RefusesConversionsItDoesNotOffer shows that rate
        // changes are refused.
        Stream stream(c.format, Pcm16(c.outChannels, 8000));
        ASSERT_EQ(stream.result(), MMSYSERR_NOERROR);
        std::vector<int16_t> out;
        DWORD used = 0;
        EXPECT_EQ(stream.Convert(c.data, 4096, 0, &out, &used), MMSYSERR_NOERROR);
        // Every case is made of whole frames, so the whole input must be consumed in one call.
        EXPECT_EQ(used, c.data.size());
        EXPECT_EQ(out, c.expected);
    }
}

TEST(AcmSamples, EightBitFileGivesTwiceItsLength)
{
    Stream stream(FormatBlock(1, 1, 11025, 1, 8), Pcm16(1, 11025));
    ASSERT_EQ(stream.result(), MMSYSERR_NOERROR);
    // 8-bit to 16-bit doubles the size in both directions.
    EXPECT_EQ(stream.Size(11025, ACM_STREAMSIZEF_SOURCE), 22050u);
    EXPECT_EQ(stream.Size(22050, ACM_STREAMSIZEF_DESTINATION), 11025u);
    // A destination request one byte into a frame rounds up to the whole source frame: 22051 bytes
    // need 11026.
    EXPECT_EQ(stream.Size(22051, ACM_STREAMSIZEF_DESTINATION), 11026u);
}

// ---------------------------------------------------------------------------------------------------------
// Stream rules

TEST(AcmStream, RefusesConversionsItDoesNotOffer)
{
    Bytes pcm = FormatBlock(1, 2, 22050, 4, 16);
    HACMSTREAM has = nullptr;
    WAVEFORMATEX dst = Pcm16(2, 22050);

    // Each open below changes one thing against an otherwise valid stereo 22050 Hz stream:
    // destination width, rate, channel count, unknown tag, or inconsistent ADPCM parameters.
    WAVEFORMATEX eightBit{WAVE_FORMAT_PCM, 2, 22050, 44100, 2, 8, 0};
    EXPECT_EQ(acmStreamOpen(&has, nullptr, Fmt(pcm), &eightBit, nullptr, 0, 0, 0), ACMERR_NOTPOSSIBLE);
    WAVEFORMATEX otherRate = Pcm16(2, 44100);
    EXPECT_EQ(acmStreamOpen(&has, nullptr, Fmt(pcm), &otherRate, nullptr, 0, 0, 0), ACMERR_NOTPOSSIBLE);
    Bytes threeChannels = FormatBlock(1, 3, 22050, 6, 16);
    WAVEFORMATEX four = Pcm16(4, 22050);
    EXPECT_EQ(acmStreamOpen(&has, nullptr, Fmt(threeChannels), &four, nullptr, 0, 0, 0), ACMERR_NOTPOSSIBLE);
    Bytes unknown = FormatBlock(0x1234, 2, 22050, 4, 16);
    EXPECT_EQ(acmStreamOpen(&has, nullptr, Fmt(unknown), &dst, nullptr, 0, 0, 0), ACMERR_NOTPOSSIBLE);
    // A 6-byte mono IMA block holds 1 + (6 - 4) x 2 = 5 samples, so the declared 9 samples per
    // block cannot fit.
    Bytes badIma = FormatBlock(0x11, 1, 22050, 6, 4, {0x09, 0x00});
    EXPECT_EQ(acmStreamOpen(&has, nullptr, Fmt(badIma), &dst, nullptr, 0, 0, 0), ACMERR_NOTPOSSIBLE);
    // Declares 500 samples per block and 7 coefficient pairs, but carries none of the pairs.
    Bytes msWithoutCoefficients = FormatBlock(0x2, 1, 22050, 256, 4, {0xF4, 0x01, 0x07, 0x00});
    EXPECT_EQ(acmStreamOpen(&has, nullptr, Fmt(msWithoutCoefficients), &dst, nullptr, 0, 0, 0),
              ACMERR_NOTPOSSIBLE);
    EXPECT_EQ(acmStreamOpen(&has, nullptr, Fmt(pcm), &dst, nullptr, 0, 0, ACM_STREAMOPENF_ASYNC),
              ACMERR_NOTPOSSIBLE);
    WAVEFILTER filter{};
    EXPECT_EQ(acmStreamOpen(&has, nullptr, Fmt(pcm), &dst, &filter, 0, 0, 0), MMSYSERR_NOTSUPPORTED);
    EXPECT_EQ(acmStreamOpen(&has, nullptr, Fmt(pcm), &dst, nullptr, 0, 0, 0x100), MMSYSERR_INVALFLAG);
    // None of the failed opens may write a handle.
    EXPECT_EQ(has, nullptr);

    // A query needs no handle and only reports that the conversion is possible.
    EXPECT_EQ(acmStreamOpen(nullptr, nullptr, Fmt(pcm), &dst, nullptr, 0, 0, ACM_STREAMOPENF_QUERY),
              MMSYSERR_NOERROR);
}

TEST(AcmStream, HeadersAndHandlesAreChecked)
{
    Stream stream(FormatBlock(1, 1, 8000, 2, 16), Pcm16(1, 8000));
    ASSERT_EQ(stream.result(), MMSYSERR_NOERROR);
    Bytes src(8), dst(8);
    ACMSTREAMHEADER header{};
    // One byte below the minimum header size is refused at prepare.
    header.cbStruct = ACMSTREAMHEADER_MINIMUM_CBSTRUCT - 1;
    header.pbSrc = src.data();
    header.cbSrcLength = 8;
    header.pbDst = dst.data();
    header.cbDstLength = 8;
    EXPECT_EQ(acmStreamPrepareHeader(stream.handle(), &header, 0), MMSYSERR_INVALPARAM);
    header.cbStruct = ACMSTREAMHEADER_MINIMUM_CBSTRUCT;
    // Converting before prepare is refused with its own error, distinct from a bad parameter.
    EXPECT_EQ(acmStreamConvert(stream.handle(), &header, 0), ACMERR_UNPREPARED);
    ASSERT_EQ(acmStreamPrepareHeader(stream.handle(), &header, 0), MMSYSERR_NOERROR);
    EXPECT_TRUE(header.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED);

    // Lengths may shrink after prepare, never grow.
    header.cbSrcLength = 4;
    EXPECT_EQ(acmStreamConvert(stream.handle(), &header, 0), MMSYSERR_NOERROR);
    EXPECT_TRUE(header.fdwStatus & ACMSTREAMHEADER_STATUSF_DONE);
    EXPECT_EQ(header.cbSrcLengthUsed, 4u);
    EXPECT_EQ(header.cbDstLengthUsed, 4u);
    // 9 bytes exceeds the 8 that were prepared.
    header.cbSrcLength = 9;
    EXPECT_EQ(acmStreamConvert(stream.handle(), &header, 0), MMSYSERR_INVALPARAM);
    header.cbSrcLength = 8;
    EXPECT_EQ(acmStreamConvert(stream.handle(), &header, 0x1000), MMSYSERR_INVALFLAG);

    HACMSTREAM stale = nullptr;
    {
        // A second stream with an identical format still does not accept the first stream's
        // header.
        Stream other(FormatBlock(1, 1, 8000, 2, 16), Pcm16(1, 8000));
        stale = other.handle();
        // A header prepared on one stream is not another's.
        EXPECT_EQ(acmStreamConvert(stale, &header, 0), ACMERR_UNPREPARED);
    }
    // Once other is destroyed its handle is closed, and every call on it is refused as an invalid
    // handle.
    EXPECT_EQ(acmStreamConvert(stale, &header, 0), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(acmStreamClose(stale, 0), MMSYSERR_INVALHANDLE);
    DWORD size = 0;
    EXPECT_EQ(acmStreamSize(stale, 100, &size, 0), MMSYSERR_INVALHANDLE);

    EXPECT_EQ(acmStreamUnprepareHeader(stream.handle(), &header, 0), MMSYSERR_NOERROR);
    EXPECT_FALSE(header.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED);
    EXPECT_EQ(acmStreamConvert(stream.handle(), &header, 0), ACMERR_UNPREPARED);
}

TEST(AcmStream, ShortTailsAndCallsWithoutProgress)
{
    Stream stream(FormatBlock(1, 1, 8000, 2, 16), Pcm16(1, 8000));
    ASSERT_EQ(stream.result(), MMSYSERR_NOERROR);
    // Three samples minus the last byte: 5 bytes, or two whole frames and one loose byte.
    Bytes five = datakit::Pcm16Bytes({1, 2, 3});
    five.pop_back();
    std::vector<int16_t> out;
    DWORD used = 0;

    // Whole frames first; the fragment is presented again.
    EXPECT_EQ(stream.Convert(five, 100, 0, &out, &used), MMSYSERR_NOERROR);
    EXPECT_EQ(used, 4u);
    EXPECT_EQ(out, (std::vector<int16_t>{1, 2}));
    // Alone it is the end of the data: used up, nothing made.
    EXPECT_EQ(stream.Convert({3}, 100, 0, &out, &used), MMSYSERR_NOERROR);
    EXPECT_EQ(used, 1u);
    EXPECT_TRUE(out.empty());
    // With END after whole frames too.
    EXPECT_EQ(stream.Convert(five, 100, ACM_STREAMCONVERTF_END, &out, &used), MMSYSERR_NOERROR);
    EXPECT_EQ(used, 5u);
    // BLOCKALIGN with less than a block, or no room for a block: no progress, reported.
    EXPECT_EQ(stream.Convert({3}, 100, ACM_STREAMCONVERTF_BLOCKALIGN, &out, &used), ACMERR_NOTPOSSIBLE);
    EXPECT_EQ(used, 0u);
    // One destination byte cannot hold a 2-byte frame.
    EXPECT_EQ(stream.Convert(five, 1, 0, &out, &used), ACMERR_NOTPOSSIBLE);
    EXPECT_EQ(used, 0u);
    // Room for one frame: one frame.
    EXPECT_EQ(stream.Convert(five, 3, 0, &out, &used), MMSYSERR_NOERROR);
    EXPECT_EQ(used, 2u);
    EXPECT_EQ(out, (std::vector<int16_t>{1}));
}

// ---------------------------------------------------------------------------------------------------------
// ADPCM

Bytes StandardCoefficients(uint16_t samplesPerBlock)
{
    datakit::ByteWriter w;
    // Samples per block, then the count of coefficient pairs, then the seven standard MS ADPCM
    // pairs.
    w.U16(samplesPerBlock).U16(7);
    const int16_t coefficients[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                        {240, 0}, {460, -208}, {392, -232}};
    for (auto& c : coefficients)
        w.I16(c[0]).I16(c[1]);
    return w.Take();
}

TEST(AcmAdpcm, HandDecodedBlocks)
{
    // IMA: predictor 0, step index 0; nibbles 7 7 7 7 0 0 0 8 (low nibble first).
    {
        // An 8-byte mono IMA block is a 4-byte header plus 4 nibble bytes, which gives 1 + 8 = 9
        // samples.
        Stream stream(FormatBlock(0x11, 1, 8000, 8, 4, {9, 0}), Pcm16(1, 8000));
        ASSERT_EQ(stream.result(), MMSYSERR_NOERROR);
        std::vector<int16_t> out;
        DWORD used = 0;
        EXPECT_EQ(stream.Convert({0, 0, 0, 0, 0x77, 0x77, 0x00, 0x80}, 100, 0, &out, &used),
                  MMSYSERR_NOERROR);
        // With step 7, nibble 7 adds 7 + 3 + 1 + (7 >> 3) = 11, giving the second sample. The step
        // index then climbs, which makes the later jumps larger.
        EXPECT_EQ(out, (std::vector<int16_t>{0, 11, 41, 104, 240, 259, 276, 292, 278}));
    }
    // MS ADPCM, mono blocks of 8 bytes (4 samples): predictor, delta, first and second sample, 2 nibble
    // bytes (high nibble first). The prediction divides toward zero: -192 / 256 is 0, not -1.
    struct Case
    {
        Bytes block;
        std::vector<int16_t> expected;
    };
    std::vector<Case> cases = {
        {{1, 16, 0, 100, 0, 50, 0, 0x12, 0xF0}, {50, 100, 166, 264, 346, 428}},
        {{3, 16, 0, 0xFF, 0xFF, 0, 0, 0x00}, {0, -1, 0, 0}},
    };
    // A 9-byte mono block is a 7-byte header plus 2 nibble bytes, giving 2 + 4 = 6 samples; the
    // 8-byte block gives 2 + 2 = 4.
    Stream six(FormatBlock(0x2, 1, 8000, 9, 4, StandardCoefficients(6)), Pcm16(1, 8000));
    Stream four(FormatBlock(0x2, 1, 8000, 8, 4, StandardCoefficients(4)), Pcm16(1, 8000));
    ASSERT_EQ(six.result(), MMSYSERR_NOERROR);
    ASSERT_EQ(four.result(), MMSYSERR_NOERROR);
    std::vector<int16_t> out;
    DWORD used = 0;
    EXPECT_EQ(six.Convert(cases[0].block, 100, 0, &out, &used), MMSYSERR_NOERROR);
    EXPECT_EQ(out, cases[0].expected);
    EXPECT_EQ(four.Convert(cases[1].block, 100, 0, &out, &used), MMSYSERR_NOERROR);
    EXPECT_EQ(out, cases[1].expected);

    // A predictor beyond the coefficient table is bad data.
    Bytes bad = cases[1].block;
    // The table built by StandardCoefficients has seven pairs, indexed 0 to 6, so 7 is out of
    // range.
    bad[0] = 7;
    EXPECT_EQ(four.Convert(bad, 100, 0, &out, &used), ACMERR_NOTPOSSIBLE);
}

struct FixtureCase
{
    const char* file;
    const char* reference;
    // The reference decoder computes an IMA step's difference as (2n + 1) x step / 8 rather than the format's
    // shift-and-add sum, so its samples drift a few units from the format's; MS ADPCM matches exactly.
    int tolerance;
};

// Sizes must match first. A tolerance of 0 demands equality; otherwise the largest absolute sample
// difference must stay within it.
void ExpectNear(const std::vector<int16_t>& actual, const std::vector<int16_t>& expected, int tolerance)
{
    ASSERT_EQ(actual.size(), expected.size());
    if (tolerance == 0)
    {
        EXPECT_EQ(actual, expected);
        return;
    }
    int worst = 0;
    for (size_t i = 0; i < actual.size(); ++i)
        worst = std::max(worst, std::abs(actual[i] - expected[i]));
    EXPECT_LE(worst, tolerance);
}

TEST(AcmAdpcm, FixturesMatchAnIndependentDecoder)
{
    for (FixtureCase c : {FixtureCase{"ima_mono.wav", "ima_mono.ref.raw", 24},
                          FixtureCase{"ima_stereo.wav", "ima_stereo.ref.raw", 24},
                          FixtureCase{"msadpcm_mono.wav", "msadpcm_mono.ref.raw", 0},
                          FixtureCase{"msadpcm_stereo.wav", "msadpcm_stereo.ref.raw", 0}})
    {
        SCOPED_TRACE(c.file);
        Wave wave = ParseWave(ReadData(c.file));
        std::vector<int16_t> reference = Samples(ReadData(c.reference));
        const WAVEFORMATEX* f = reinterpret_cast<const WAVEFORMATEX*>(wave.format.data());
        uint16_t channels = f->nChannels;
        // More than two whole blocks, so pieces of 1000 bytes must cross block boundaries.
        ASSERT_GT(wave.data.size(), 2u * f->nBlockAlign);
        ASSERT_EQ(wave.data.size() % f->nBlockAlign, 0u);

        Stream stream(wave.format, Pcm16(channels, f->nSamplesPerSec));
        ASSERT_EQ(stream.result(), MMSYSERR_NOERROR);
        // The source size estimate for whole blocks equals the reference's byte count exactly.
        EXPECT_EQ(stream.Size(static_cast<DWORD>(wave.data.size()), ACM_STREAMSIZEF_SOURCE),
                  reference.size() * 2);
        // Asked for in pieces smaller than a block, and all at once.
        std::vector<int16_t> pieces = stream.ConvertAll(wave.data, 1000);
        ExpectNear(pieces, reference, c.tolerance);
        // The output must not depend on how the data is split into pieces.
        EXPECT_EQ(stream.ConvertAll(wave.data, 1u << 20), pieces);

        if (channels == 2)
        {
            // Down-mixed for a 3D voice: the mean of the two channels.
            Stream mono(wave.format, Pcm16(1, f->nSamplesPerSec));
            ASSERT_EQ(mono.result(), MMSYSERR_NOERROR);
            std::vector<int16_t> expected;
            // Integer division truncates toward zero, matching the down-mix rule in the 16-bit
            // stereo sample case.
            for (size_t i = 0; i + 1 < reference.size(); i += 2)
                expected.push_back(static_cast<int16_t>((reference[i] + reference[i + 1]) / 2));
            ExpectNear(mono.ConvertAll(wave.data, 4096), expected, c.tolerance);
        }
    }
}

TEST(AcmAdpcm, ShortLastBlockDecodesItsPrefix)
{
    Wave wave = ParseWave(ReadData("ima_mono.wav"));
    std::vector<int16_t> reference = Samples(ReadData("ima_mono.ref.raw"));
    Stream stream(wave.format, Pcm16(1, 11025));
    ASSERT_EQ(stream.result(), MMSYSERR_NOERROR);
    // Two whole blocks of 256 bytes (505 samples each) and 100 bytes of the third: 1 + 96 x 2 samples.
    Bytes cut(wave.data.begin(), wave.data.begin() + 612);
    // The 100-byte tail gives 1 + (100 - 4) x 2 = 193 samples after 2 x 505, counted in 2-byte
    // samples.
    EXPECT_EQ(stream.Size(612, ACM_STREAMSIZEF_SOURCE), (1010u + 193u) * 2);
    // 1010 bytes are exactly 505 samples, one block; 1012 bytes need one sample of the next block,
    // so two blocks.
    EXPECT_EQ(stream.Size(1010, ACM_STREAMSIZEF_DESTINATION), 256u);
    EXPECT_EQ(stream.Size(1012, ACM_STREAMSIZEF_DESTINATION), 512u);
    std::vector<int16_t> whole = stream.ConvertAll(wave.data, 1u << 16);
    std::vector<int16_t> all = stream.ConvertAll(cut, 1u << 16);
    // The prefix of the cut data decodes to the same samples as the whole file.
    EXPECT_EQ(all, std::vector<int16_t>(whole.begin(), whole.begin() + 1203));
    ExpectNear(all, std::vector<int16_t>(reference.begin(), reference.begin() + 1203), 24);
}

TEST(AcmAdpcm, DatakitEncoderRoundTrip)
{
    std::vector<int16_t> sine = datakit::Sine(3000, 2, 22050, 523.25, 20000);
    datakit::ImaAdpcm ima = datakit::EncodeImaAdpcm(sine, 2, 22050, 512);
    EXPECT_EQ(ima.frames, 3000u);
    // A stereo 512-byte block holds 1 + (512 - 8) / 2 x 2 = 505 frames; 3000 frames need 6 blocks.
    EXPECT_EQ(ima.data.size(), 6u * 512); // 505 frames a block, the last one padded
    // Through the file writer and back.
    datakit::WaveOptions options;
    options.factSamples = ima.frames;
    Bytes file = datakit::WaveFile(ima.format, ima.data, options);
    // RIFF header, an 18-byte WAVEFORMATEX with 2 extra bytes, a 4-byte fact chunk, and the data
    // chunk.
    EXPECT_EQ(file.size(), 12 + (8 + 20) + (8 + 4) + (8 + ima.data.size()));
    Wave wave = ParseWave(file);
    EXPECT_EQ(wave.data, ima.data);
    Stream stream(wave.format, Pcm16(2, 22050));
    ASSERT_EQ(stream.result(), MMSYSERR_NOERROR);
    std::vector<int16_t> out = stream.ConvertAll(wave.data, 8192);
    EXPECT_EQ(out, ima.decoded);
    // And it is the sine, give or take the coding error.
    double error = 0;
    for (size_t i = 200; i < sine.size(); ++i) // after the step size has caught up with the sine
        error = std::max(error, std::fabs(double(out[i]) - sine[i]));
    EXPECT_LT(error, 2500);
}

// ---------------------------------------------------------------------------------------------------------
// MPEG layer 3

// Correlation of a decoded channel with a sine, at the best alignment within the decoder's delay.
double BestCorrelation(const std::vector<int16_t>& out, size_t channels, size_t channel, double hz,
                       uint32_t rate, size_t frames)
{
    double best = 0;
    // At most 2048 samples, starting 200 samples in and shifted by each delay up to 3000 while the
    // window still fits in the output.
    const size_t span = std::min<size_t>(frames / 2, 2048);
    for (size_t delay = 0; delay < 3000 && delay + span + 200 < out.size() / channels; ++delay)
    {
        double xy = 0, xx = 0, yy = 0;
        for (size_t i = 200; i < 200 + span; ++i)
        {
            double x = out[(i + delay) * channels + channel];
            double y = std::sin(2 * std::numbers::pi * hz * double(i) / rate);
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        // A silent window has no correlation to compute and is skipped; the result is the highest
        // normalized correlation found, or 0 if there is none.
        if (xx > 0)
            best = std::max(best, xy / std::sqrt(xx * yy));
    }
    return best;
}

TEST(AcmMp3, DecodesTheEncodedSines)
{
    struct Case
    {
        const char* file;
        uint16_t channels;
        uint32_t rate;
    };
    for (Case c : {Case{"mp3_stereo.wav", 2, 44100}, Case{"mp3_mono.wav", 1, 22050}})
    {
        SCOPED_TRACE(c.file);
        Wave wave = ParseWave(ReadData(c.file));
        Stream stream(wave.format, Pcm16(c.channels, c.rate));
        ASSERT_EQ(stream.result(), MMSYSERR_NOERROR);
        std::vector<int16_t> out = stream.ConvertAll(wave.data, 4000);
        // The expected count is a quarter second of frames; the decoder may add up to four
        // 1152-sample frames of delay and padding.
        size_t sourceFrames = c.rate / 4;
        size_t frames = out.size() / c.channels;
        EXPECT_GE(frames, sourceFrames);
        EXPECT_LE(frames, sourceFrames + 4 * 1152);
        // The source size estimate must be an upper bound on what was actually produced.
        EXPECT_LE(frames * 2 * c.channels,
                  stream.Size(static_cast<DWORD>(wave.data.size()), ACM_STREAMSIZEF_SOURCE));
        // Channel 0 must track 440 Hz and, in stereo, channel 1 must track 1000 Hz.
        EXPECT_GT(BestCorrelation(out, c.channels, 0, 440, c.rate, sourceFrames), 0.95);
        if (c.channels == 2)
        {
            EXPECT_GT(BestCorrelation(out, 2, 1, 1000, c.rate, sourceFrames), 0.95);
        }
        // The same frames whatever the size of the pieces, once START has dropped what the decoder kept from
        // the end of the last pass.
        EXPECT_EQ(stream.ConvertAll(wave.data, 1u << 20, ACM_STREAMCONVERTF_START), out);
    }
}

TEST(AcmMp3, DownMixAndGarbage)
{
    Wave wave = ParseWave(ReadData("mp3_stereo.wav"));
    Stream stereo(wave.format, Pcm16(2, 44100));
    Stream mono(wave.format, Pcm16(1, 44100));
    ASSERT_EQ(mono.result(), MMSYSERR_NOERROR);
    std::vector<int16_t> both = stereo.ConvertAll(wave.data, 1u << 20);
    std::vector<int16_t> one = mono.ConvertAll(wave.data, 1u << 20);
    // The mono stream yields one sample per stereo frame.
    ASSERT_EQ(one.size() * 2, both.size());
    for (size_t i = 0; i < one.size(); ++i)
        ASSERT_NEAR(one[i], (both[2 * i] + both[2 * i + 1]) / 2, 1) << i;

    // Bytes that hold no frame are used up without output, so a reader moves past them.
    Bytes junk(300, 0x55);
    std::vector<int16_t> out;
    DWORD used = 0;
    // The 300 bytes are consumed in full with no output, so ConvertAll's progress check would pass
    // over them.
    EXPECT_EQ(stereo.Convert(junk, 100000, 0, &out, &used), MMSYSERR_NOERROR);
    EXPECT_EQ(used, junk.size());
    EXPECT_TRUE(out.empty());
}

} // namespace
