// Audio Compression Manager streams: converting the waves the system carries to 16-bit PCM.
//
// Sources: PCM of 8, 16, 24 and 32 bits, IEEE float of 32 and 64 bits, a-law, mu-law, IMA ADPCM, MS ADPCM,
// MPEG layer 3, and WAVE_FORMAT_EXTENSIBLE with a PCM or float sub-format. The destination is PCM of 16
// bits at the source's sample rate, with the source's channel count, or 1 (all channels averaged), or 2
// (a mono source doubled; of more channels the first two). Conversions are synchronous.
#pragma once

#include "platform/mmreg.h"
#include "platform/types.h"

typedef UINT MMRESULT;

#ifndef MMSYSERR_NOERROR
#define MMSYSERR_NOERROR 0
#endif
#ifndef MMSYSERR_ERROR
#define MMSYSERR_ERROR 1
#endif
#ifndef MMSYSERR_INVALHANDLE
#define MMSYSERR_INVALHANDLE 5
#endif
#ifndef MMSYSERR_NODRIVER
#define MMSYSERR_NODRIVER 6
#endif
#ifndef MMSYSERR_NOMEM
#define MMSYSERR_NOMEM 7
#endif
#ifndef MMSYSERR_NOTSUPPORTED
#define MMSYSERR_NOTSUPPORTED 8
#endif
#ifndef MMSYSERR_INVALFLAG
#define MMSYSERR_INVALFLAG 10
#endif
#ifndef MMSYSERR_INVALPARAM
#define MMSYSERR_INVALPARAM 11
#endif

#define ACMERR_BASE 512
#define ACMERR_NOTPOSSIBLE (ACMERR_BASE + 0)
#define ACMERR_BUSY (ACMERR_BASE + 1)
#define ACMERR_UNPREPARED (ACMERR_BASE + 2)
#define ACMERR_CANCELED (ACMERR_BASE + 3)

typedef struct HACMDRIVER__* HACMDRIVER;
typedef struct HACMSTREAM__* HACMSTREAM;
typedef HACMSTREAM* LPHACMSTREAM;

typedef struct wavefilter_tag
{
    DWORD cbStruct;
    DWORD dwFilterTag;
    DWORD fdwFilter;
    DWORD dwReserved[5];
} WAVEFILTER, *LPWAVEFILTER;

// acmStreamOpen flags. QUERY only tells whether the conversion is possible (phas may be NULL); ASYNC is
// refused (ACMERR_NOTPOSSIBLE); NONREALTIME is accepted (every conversion here is exact).
#define ACM_STREAMOPENF_QUERY 0x00000001
#define ACM_STREAMOPENF_ASYNC 0x00000002
#define ACM_STREAMOPENF_NONREALTIME 0x00000004

#define ACM_STREAMSIZEF_SOURCE 0x00000000
#define ACM_STREAMSIZEF_DESTINATION 0x00000001
#define ACM_STREAMSIZEF_QUERYMASK 0x0000000F

#define ACM_STREAMCONVERTF_BLOCKALIGN 0x00000004
#define ACM_STREAMCONVERTF_START 0x00000010
#define ACM_STREAMCONVERTF_END 0x00000020

#define ACMSTREAMHEADER_STATUSF_DONE 0x00010000
#define ACMSTREAMHEADER_STATUSF_PREPARED 0x00020000
#define ACMSTREAMHEADER_STATUSF_INQUEUE 0x00100000

// The size callers store in cbStruct: the record's size where pointers are 32 bits. The fields this layer
// reads and the reserved words it keeps lie within those 84 bytes, so 84 or more is accepted.
#define ACMSTREAMHEADER_MINIMUM_CBSTRUCT 84

typedef struct tACMSTREAMHEADER
{
    DWORD cbStruct;
    DWORD fdwStatus;
    DWORD_PTR dwUser;
    LPBYTE pbSrc;
    DWORD cbSrcLength;
    DWORD cbSrcLengthUsed;
    DWORD_PTR dwSrcUser;
    LPBYTE pbDst;
    DWORD cbDstLength;
    DWORD cbDstLengthUsed;
    DWORD_PTR dwDstUser;
    DWORD dwReservedDriver[10];
} ACMSTREAMHEADER, *PACMSTREAMHEADER, *LPACMSTREAMHEADER;

// had must be NULL (any driver) and pwfltr NULL. pwfxSrc is followed by its cbSize extra bytes (ignored for
// PCM, float and G.711 sources). A conversion that is not offered gives ACMERR_NOTPOSSIBLE and a log line.
PLATFORM_API MMRESULT WINAPI acmStreamOpen(LPHACMSTREAM phas, HACMDRIVER had, LPWAVEFORMATEX pwfxSrc,
                                           LPWAVEFORMATEX pwfxDst, LPWAVEFILTER pwfltr, DWORD_PTR dwCallback,
                                           DWORD_PTR dwInstance, DWORD fdwOpen);
PLATFORM_API MMRESULT WINAPI acmStreamClose(HACMSTREAM has, DWORD fdwClose);

// SOURCE: the destination bytes that cbInput source bytes give (exact for PCM, float, G.711 and ADPCM, a
// short last ADPCM block included; an upper estimate for MPEG layer 3). DESTINATION: the source bytes in
// whole blocks (frames for MPEG layer 3, generously) that give at least cbInput destination bytes.
PLATFORM_API MMRESULT WINAPI acmStreamSize(HACMSTREAM has, DWORD cbInput, LPDWORD pdwOutputBytes,
                                           DWORD fdwSize);

// Ties the header's buffers to the stream. cbSrcLength and cbDstLength may shrink between prepare and
// convert, never grow past the prepared lengths.
PLATFORM_API MMRESULT WINAPI acmStreamPrepareHeader(HACMSTREAM has, LPACMSTREAMHEADER pash, DWORD fdwPrepare);
PLATFORM_API MMRESULT WINAPI acmStreamUnprepareHeader(HACMSTREAM has, LPACMSTREAMHEADER pash,
                                                      DWORD fdwUnprepare);

// Converts whole source blocks (a frame of PCM or G.711, nBlockAlign bytes of ADPCM, a frame of MPEG layer
// 3) while their output fits the destination; cbSrcLengthUsed and cbDstLengthUsed tell how far it got, and
// the unused source bytes are to be presented again. A tail shorter than one block is taken as the end of
// the data, a short ADPCM block decoded and a fragment of anything else dropped, when the call has END or
// when the source holds no whole block and the call has no BLOCKALIGN. START forgets what the stream kept
// from earlier calls (MPEG layer 3 decoding state). A call that has source bytes but can neither use nor
// produce any (destination too small for one block, BLOCKALIGN with less than a block) returns
// ACMERR_NOTPOSSIBLE, so a reader does not loop on it.
PLATFORM_API MMRESULT WINAPI acmStreamConvert(HACMSTREAM has, LPACMSTREAMHEADER pash, DWORD fdwConvert);

// Conversions are synchronous, so there is nothing to cancel.
PLATFORM_API MMRESULT WINAPI acmStreamReset(HACMSTREAM has, DWORD fdwReset);
