/*
 * Reads the sound of a RIFF WAVE file through the multimedia file functions and converts it with
 * an ACM stream to 16-bit PCM at the source rate, in mono when asked. Open parses the fmt chunk,
 * an optional fact count that trims block padding, and the data chunk. It then sizes a two-second
 * output buffer and the source buffer that feeds it. Read converts source from m_dwReadPos on
 * demand and keeps output the caller could not take as a leftover for the next call; 16-bit PCM
 * already in the output layout skips conversion. Rewind returns to the data start, and every
 * failure in Open closes everything through Fail.
 */
#include "OrnSnd/CWaveFile.h"

#include "OrnBase/CLog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr ErrorCode kCannotOpen = 0x410A0101;
constexpr ErrorCode kNoRiff = 0x410A0102;
constexpr ErrorCode kNoFormat = 0x410A0103;
constexpr ErrorCode kBadFormat = 0x410A0104;
constexpr ErrorCode kNoData = 0x410A0105;
// Read returns this as a positive value, so its caller sees a failed conversion as the end of the
// data.
constexpr int kConvertFailed = 0x410A0201;

// No sound buffer plays faster; the limit also bounds the two seconds of output kept in memory.
constexpr DWORD kMaxRate = DSBFREQUENCY_MAX;
// A source block that converts to little output (tiny ADPCM blocks of many bytes) would otherwise ask for
// gigabytes to fill two seconds.
constexpr DWORD kMaxSourceBuffer = 4u << 20;

// RIFF fields are little-endian; these helpers read them from raw bytes whatever the host byte
// order.
WORD ReadWord(const BYTE* p)
{
    return static_cast<WORD>(p[0] | p[1] << 8);
}

DWORD ReadDword(const BYTE* p)
{
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
           static_cast<DWORD>(p[3]) << 24;
}

// The sound bytes that a "fact" sample count stands for; 0 when the format does not tell.
uint64_t FactLength(const WAVEFORMATEX& format, const BYTE* extra, DWORD samples)
{
    switch (format.wFormatTag)
    {
    case WAVE_FORMAT_IMA_ADPCM:
    case WAVE_FORMAT_ADPCM:
    {
        // Whole blocks of samples-per-block samples each.
        const DWORD perBlock = format.cbSize >= 2 ? ReadWord(extra) : 0;
        if (perBlock == 0)
            return 0;
        return (static_cast<uint64_t>(samples) + perBlock - 1) / perBlock * format.nBlockAlign;
    }
    default:
        // Formats of whole bits per sample; compressed ones without (MPEG layer 3) keep their chunk size.
        if (format.wBitsPerSample < 8)
            return 0;
        // Bits are rounded up to whole bytes: 1000 samples of 16-bit stereo give 4000 bytes.
        return (static_cast<uint64_t>(format.wBitsPerSample) * format.nChannels * samples + 7) / 8;
    }
}

} // namespace

CWaveFile::CWaveFile()
    : m_hmmio(nullptr), m_has(nullptr), m_dwReadPos(0), m_dwDataStart(0), m_dwDataEnd(0), m_dwSrcBufSize(0),
      m_pLeftover(nullptr), m_dwLeftover(0), m_wfxSrc{}, m_wfxOut{}, m_ash{}, m_bStart(TRUE), m_bCopy(FALSE)
{}

CWaveFile::~CWaveFile()
{
    Close();
}

ErrorCode CWaveFile::Fail(ErrorCode code, const char* name, const char* why)
{
    // Closing first means a failed Open never keeps a handle or stream.
    Close();
    LogFailure("OrnSnd", "%s: %s (0x%08X)", name, why, static_cast<unsigned>(code));
    return code;
}

ErrorCode CWaveFile::Open(const char* name, BOOL mono)
{
    Close();
    if (!name)
        return Fail(kCannotOpen, "(no name)", "cannot be opened");
    // mmioOpenA takes a writable name, hence the copy.
    std::string path(name);
    m_hmmio = mmioOpenA(path.data(), nullptr, MMIO_READ);
    if (!m_hmmio)
        return Fail(kCannotOpen, name, "cannot be opened");
    // The file size later trims a data chunk that claims more than the file holds; a failed seek
    // gives -1, which is handled there.
    const LONG fileSize = mmioSeek(m_hmmio, 0, SEEK_END);
    mmioSeek(m_hmmio, 0, SEEK_SET);

    MMCKINFO riff{};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    if (mmioDescend(m_hmmio, &riff, nullptr, MMIO_FINDRIFF) != MMSYSERR_NOERROR)
        return Fail(kNoRiff, name, "no RIFF WAVE chunk");

    MMCKINFO fmt{};
    fmt.ckid = mmioFOURCC('f', 'm', 't', ' ');
    if (mmioDescend(m_hmmio, &fmt, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR)
        return Fail(kNoFormat, name, "no fmt chunk");
    // A 16-byte chunk is the plain PCM record without cbSize; the extra bytes end with the chunk.
    if (fmt.cksize < 16)
        return Fail(kBadFormat, name, "fmt chunk shorter than 16 bytes");
    // cbSize is read only when the chunk is long enough to hold it.
    const DWORD headBytes = fmt.cksize >= 18 ? 18 : 16;
    BYTE head[18] = {};
    if (mmioRead(m_hmmio, reinterpret_cast<HPSTR>(head), static_cast<LONG>(headBytes)) !=
        static_cast<LONG>(headBytes))
        return Fail(kBadFormat, name, "fmt chunk cut short");
    m_wfxSrc.wFormatTag = ReadWord(head);
    m_wfxSrc.nChannels = ReadWord(head + 2);
    m_wfxSrc.nSamplesPerSec = ReadDword(head + 4);
    m_wfxSrc.nAvgBytesPerSec = ReadDword(head + 8);
    m_wfxSrc.nBlockAlign = ReadWord(head + 12);
    m_wfxSrc.wBitsPerSample = ReadWord(head + 14);
    // The extra bytes are limited to what the chunk holds: a 20-byte chunk claiming 32 gives 2.
    m_wfxSrc.cbSize =
        static_cast<WORD>(std::min<DWORD>(headBytes == 18 ? ReadWord(head + 16) : 0, fmt.cksize - headBytes));
    // Builds the source format for the converter: the record followed directly by its extra bytes.
    if (!m_memFormat.Alloc(sizeof(WAVEFORMATEX) + m_wfxSrc.cbSize))
        return Fail(kBadFormat, name, "no memory for the format");
    BYTE* format = static_cast<BYTE*>(m_memFormat.GetPtr());
    std::memcpy(format, &m_wfxSrc, sizeof(WAVEFORMATEX));
    BYTE* extra = format + sizeof(WAVEFORMATEX);
    if (m_wfxSrc.cbSize && mmioRead(m_hmmio, reinterpret_cast<HPSTR>(extra), m_wfxSrc.cbSize) !=
                               static_cast<LONG>(m_wfxSrc.cbSize))
        return Fail(kBadFormat, name, "fmt chunk cut short");
    // Backs out of fmt so the following chunks can be searched.
    mmioAscend(m_hmmio, &fmt, 0);

    const LONG afterFormat = mmioSeek(m_hmmio, 0, SEEK_CUR);
    bool hasFact = false;
    DWORD samples = 0;
    MMCKINFO fact{};
    fact.ckid = mmioFOURCC('f', 'a', 'c', 't');
    if (mmioDescend(m_hmmio, &fact, &riff, MMIO_FINDCHUNK) == MMSYSERR_NOERROR && fact.cksize >= 4)
    {
        BYTE count[4];
        if (mmioRead(m_hmmio, reinterpret_cast<HPSTR>(count), 4) == 4)
        {
            samples = ReadDword(count);
            hasFact = true;
        }
    }
    // "fact" may also follow "data": the data is looked for from the end of the format either way.
    mmioSeek(m_hmmio, afterFormat, SEEK_SET);

    MMCKINFO data{};
    data.ckid = mmioFOURCC('d', 'a', 't', 'a');
    if (mmioDescend(m_hmmio, &data, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR)
        return Fail(kNoData, name, "no data chunk");
    m_dwDataStart = data.dwDataOffset;
    uint64_t length = data.cksize;
    if (hasFact)
    {
        // The count cuts padding off the last block; it never reaches past the chunk.
        const uint64_t counted = FactLength(m_wfxSrc, extra, samples);
        if (counted)
            length = std::min(length, counted);
    }
    // Nor past the file: a cut file ends where its bytes end.
    const uint64_t available =
        fileSize >= 0 ? (static_cast<uint64_t>(fileSize) > m_dwDataStart ? fileSize - m_dwDataStart : 0)
                      : 0xFFFFFFFFull - m_dwDataStart;
    m_dwDataEnd = m_dwDataStart + static_cast<DWORD>(std::min(length, available));
    mmioAscend(m_hmmio, &data, 0);
    mmioAscend(m_hmmio, &riff, 0);
    // The file is left at the start of the data.
    mmioSeek(m_hmmio, static_cast<LONG>(m_dwDataStart), SEEK_SET);

    if (m_wfxSrc.nSamplesPerSec == 0 || m_wfxSrc.nSamplesPerSec > kMaxRate)
        return Fail(kBadFormat, name, "sample rate out of range");
    m_wfxOut.wFormatTag = WAVE_FORMAT_PCM;
    // The output is always 16-bit PCM at the source rate; only the channel count may change.
    m_wfxOut.nChannels = mono ? 1 : m_wfxSrc.nChannels;
    m_wfxOut.nSamplesPerSec = m_wfxSrc.nSamplesPerSec;
    m_wfxOut.wBitsPerSample = 16;
    m_wfxOut.nBlockAlign = static_cast<WORD>(m_wfxOut.nChannels * 2);
    // Example: 22050 Hz stereo gives four-byte frames and 88200 bytes per second.
    m_wfxOut.nAvgBytesPerSec = m_wfxOut.nBlockAlign * m_wfxOut.nSamplesPerSec;
    m_wfxOut.cbSize = 0;

    // Non-realtime allows converters that are not fast enough for realtime use.
    if (acmStreamOpen(&m_has, nullptr, reinterpret_cast<LPWAVEFORMATEX>(format), &m_wfxOut, nullptr, 0, 0,
                      ACM_STREAMOPENF_NONREALTIME) != MMSYSERR_NOERROR)
    {
        m_has = nullptr;
        return Fail(kBadFormat, name, "the format cannot be converted");
    }

    // The output buffer holds two seconds, and the source buffer holds what the converter says
    // produces them.
    const DWORD outBytes = 2 * m_wfxOut.nAvgBytesPerSec;
    DWORD srcBytes = 0;
    if (acmStreamSize(m_has, outBytes, &srcBytes, ACM_STREAMSIZEF_DESTINATION) != MMSYSERR_NOERROR ||
        srcBytes == 0)
        return Fail(kNoData, name, "the conversion cannot be sized");
    if (srcBytes > kMaxSourceBuffer)
    {
        const DWORD block = std::max<DWORD>(m_wfxSrc.nBlockAlign, 1);
        // Rounded down to whole source blocks, at least one: 3000-byte blocks give 1398 of them,
        // 4194000 bytes.
        srcBytes = std::max(kMaxSourceBuffer / block * block, block);
    }
    if (!m_memSrc.Alloc(srcBytes) || !m_memOut.Alloc(outBytes))
        return Fail(kNoData, name, "no memory for the conversion");
    m_dwSrcBufSize = srcBytes;
    m_ash = ACMSTREAMHEADER{};
    m_ash.cbStruct = ACMSTREAMHEADER_MINIMUM_CBSTRUCT;
    m_ash.pbSrc = static_cast<LPBYTE>(m_memSrc.GetPtr());
    m_ash.cbSrcLength = srcBytes;
    m_ash.pbDst = static_cast<LPBYTE>(m_memOut.GetPtr());
    m_ash.cbDstLength = outBytes;
    // Prepared once on the full buffers; each conversion in Read sets only its lengths.
    if (acmStreamPrepareHeader(m_has, &m_ash, 0) != MMSYSERR_NOERROR)
        return Fail(kNoData, name, "the conversion cannot be prepared");

    m_dwReadPos = m_dwDataStart;
    m_bStart = TRUE;
    // Source bytes already in the output layout skip the converter. The rate needs no check,
    // because the output keeps the source rate.
    m_bCopy = m_wfxSrc.wFormatTag == WAVE_FORMAT_PCM && m_wfxSrc.wBitsPerSample == 16 &&
              m_wfxSrc.nChannels == m_wfxOut.nChannels && m_wfxSrc.nBlockAlign == m_wfxOut.nBlockAlign;
    return 0;
}

DWORD CWaveFile::GetConvertedSize() const
{
    // Returns the converter's estimate for the whole data range, or 0 when not open or not
    // sizable.
    if (!m_has)
        return 0;
    DWORD bytes = 0;
    if (acmStreamSize(m_has, m_dwDataEnd - m_dwDataStart, &bytes, ACM_STREAMSIZEF_SOURCE) != MMSYSERR_NOERROR)
        return 0;
    return bytes;
}

int CWaveFile::Rewind()
{
    if (!m_hmmio)
        return -1;
    // The leftover is dropped and the next conversion is marked as a stream start, so the
    // converter restarts its state. The mmioSeek result is returned: the new offset, or -1.
    m_dwReadPos = m_dwDataStart;
    m_pLeftover = nullptr;
    m_dwLeftover = 0;
    m_bStart = TRUE;
    return mmioSeek(m_hmmio, static_cast<LONG>(m_dwDataStart), SEEK_SET);
}

int CWaveFile::Read(void* buffer, DWORD size, DWORD* got)
{
    // An empty request returns 0 without touching the state, even when closed.
    if (size == 0)
    {
        if (got)
            *got = 0;
        return 0;
    }
    if (!m_hmmio)
        return -1;
    DWORD ignored = 0;
    if (!got)
        got = &ignored;
    *got = 0;
    BYTE* out = static_cast<BYTE*>(buffer);
    // The end means both the source range and the leftover are spent.
    auto atEnd = [this] { return m_dwReadPos >= m_dwDataEnd && m_dwLeftover == 0; };

    // Output left from the previous conversion is served first. If it fills the request no
    // conversion runs, so the leftover is never overwritten while unread.
    if (m_dwLeftover)
    {
        const DWORD n = std::min(size, m_dwLeftover);
        std::memcpy(out, m_pLeftover, n);
        m_pLeftover += n;
        m_dwLeftover -= n;
        if (m_dwLeftover == 0)
            m_pLeftover = nullptr;
        *got = n;
        if (n == size)
            return atEnd() ? 1 : 0;
    }

    BYTE* const dst = static_cast<BYTE*>(m_memOut.GetPtr());
    while (m_dwReadPos < m_dwDataEnd)
    {
        // Source is sized for at least twice the output still missing, so one pass usually fills
        // the request; any surplus stays as leftover.
        const uint64_t wanted = 2ull * size - *got;
        DWORD srcBytes = 0;
        if (acmStreamSize(m_has, static_cast<DWORD>(std::min<uint64_t>(wanted, 0xFFFFFFFFu)), &srcBytes,
                          ACM_STREAMSIZEF_DESTINATION) != MMSYSERR_NOERROR ||
            srcBytes == 0 || srcBytes > m_dwSrcBufSize)
            srcBytes = m_dwSrcBufSize;
        srcBytes = std::min(srcBytes, m_dwDataEnd - m_dwReadPos);
        if (m_bCopy)
            srcBytes = std::min(srcBytes, m_memOut.GetSize());
        if (mmioSeek(m_hmmio, static_cast<LONG>(m_dwReadPos), SEEK_SET) == -1)
            return -3;
        // Bytes already in the output format go straight to the output buffer.
        BYTE* const target = m_bCopy ? dst : static_cast<BYTE*>(m_memSrc.GetPtr());
        const LONG read = mmioRead(m_hmmio, reinterpret_cast<HPSTR>(target), static_cast<LONG>(srcBytes));
        if (read < 0)
            return -3;
        if (read == 0)
        {
            // The file holds less than its chunks declare: the sound ends here.
            m_dwReadPos = m_dwDataEnd;
            break;
        }
        DWORD used = 0;
        DWORD produced = 0;
        if (m_bCopy)
        {
            // As the conversion does: whole frames, and a fragment at the end is no sound.
            produced = static_cast<DWORD>(read) / m_wfxOut.nBlockAlign * m_wfxOut.nBlockAlign;
            // A fragment shorter than a frame is consumed without output, so the position still
            // advances. Example with four-byte frames: 7 bytes read give 4 produced and 4 used; 3
            // bytes give 0 produced and 3 used.
            used = produced ? produced : static_cast<DWORD>(read);
        }
        else
        {
            m_ash.cbSrcLength = static_cast<DWORD>(read);
            m_ash.cbDstLength = m_memOut.GetSize();
            // START is passed only on the first conversion after Open or Rewind.
            const MMRESULT result = acmStreamConvert(m_has, &m_ash, m_bStart ? ACM_STREAMCONVERTF_START : 0);
            if (result == ACMERR_NOTPOSSIBLE ||
                (result == MMSYSERR_NOERROR && m_ash.cbSrcLengthUsed == 0 && m_ash.cbDstLengthUsed == 0))
            {
                // Nothing more converts (a block that cannot fit, undecodable bytes): the sound ends here
                // rather than asking again for ever.
                m_dwReadPos = m_dwDataEnd;
                break;
            }
            if (result != MMSYSERR_NOERROR)
                return kConvertFailed;
            // Both counts are clamped to what was read and to the output buffer.
            used = std::min(m_ash.cbSrcLengthUsed, static_cast<DWORD>(read));
            produced = std::min(m_ash.cbDstLengthUsed, m_memOut.GetSize());
        }
        m_bStart = FALSE;
        m_dwReadPos += used;
        const DWORD n = std::min(size - *got, produced);
        std::memcpy(out + *got, dst, n);
        *got += n;
        // What the caller cannot take waits in m_memOut for the next Read.
        if (produced > n)
        {
            m_pLeftover = dst + n;
            m_dwLeftover = produced - n;
        }
        if (*got == size)
            break;
    }
    // Returns 1 at the end of the data and 0 while more remains.
    return atEnd() ? 1 : 0;
}

int CWaveFile::Close()
{
    if (m_has)
    {
        // The header is unprepared before its stream closes; the memory blocks stay allocated.
        if (m_ash.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)
            acmStreamUnprepareHeader(m_has, &m_ash, 0);
        acmStreamClose(m_has, 0);
        m_has = nullptr;
    }
    m_ash = ACMSTREAMHEADER{};
    if (m_hmmio)
    {
        mmioClose(m_hmmio, 0);
        m_hmmio = nullptr;
    }
    m_pLeftover = nullptr;
    m_dwLeftover = 0;
    // Positions are zeroed, and with the handle gone, Read and Rewind on a closed file return -1.
    m_dwReadPos = m_dwDataStart = m_dwDataEnd = 0;
    m_bCopy = FALSE;
    return 0;
}
