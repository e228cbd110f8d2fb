// The sound of one RIFF WAVE file (or archive member), handed out in pieces as 16-bit PCM at the source's
// rate, with the source's channel count or mixed down to mono for a 3D voice. Any format the Audio
// Compression Manager converts is accepted.
#pragma once

#include "OrnBase/CMem.h"
#include "OrnSnd/OrnSndDef.h"

class ORNSND_API CWaveFile
{
public:
    CWaveFile();
    ~CWaveFile();
    CWaveFile(const CWaveFile&) = delete;
    CWaveFile& operator=(const CWaveFile&) = delete;

    // Closes a file still open, reads the headers and prepares the conversion. 0, or 0x410A0101 (cannot be
    // opened), 0x410A0102 (no RIFF "WAVE"), 0x410A0103 (no "fmt "), 0x410A0104 (format too short or not
    // convertible), 0x410A0105 (no "data", or the conversion cannot be prepared). A failure leaves the
    // reader closed.
    ErrorCode Open(const char* name, BOOL mono);
    // Output bytes of the whole sound; 0 while closed.
    DWORD GetConvertedSize() const;
    // Back to the first sound byte; the new file position, -1 while closed.
    int Rewind();
    // Copies up to size output bytes; *got their count. 0 when more follows, 1 when the sound has been
    // handed out whole, -1 while closed, -3 when the file cannot be read, 0x410A0201 when a conversion
    // failed. A request is filled completely unless the sound ends first.
    int Read(void* buffer, DWORD size, DWORD* got);
    int Close();

    BOOL IsOpen() const { return m_hmmio != nullptr; }
    // PCM, 16 bits, at the source's rate.
    const WAVEFORMATEX& GetOutputFormat() const { return m_wfxOut; }
    const WAVEFORMATEX& GetSourceFormat() const { return m_wfxSrc; }

private:
    ErrorCode Fail(ErrorCode code, const char* name, const char* why);

    HMMIO m_hmmio;
    HACMSTREAM m_has;
    DWORD m_dwReadPos;
    DWORD m_dwDataStart;
    DWORD m_dwDataEnd;
    DWORD m_dwSrcBufSize;
    BYTE* m_pLeftover;
    DWORD m_dwLeftover;
    WAVEFORMATEX m_wfxSrc;
    WAVEFORMATEX m_wfxOut;
    ACMSTREAMHEADER m_ash;
    CMem m_memSrc;
    CMem m_memOut;
    CMem m_memFormat; // the source format with its extra bytes, as the ACM takes it
    BOOL m_bStart;    // the next conversion begins the stream (MPEG layer 3 keeps state between calls)
    BOOL m_bCopy;     // the source is already the output format: its bytes are copied, not converted
};
