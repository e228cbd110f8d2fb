// Multimedia file I/O: files opened by name through I/O procedures, read and positioned unbuffered, and
// walked as RIFF chunks. A name "folder\archive.ext+member" goes to the global procedure installed for the
// four-character code of "ext" (ASCII letters match in any case); any other name to the built-in file
// procedure, which opens it through the platform's files layer. Only reading is offered: a request to
// write, create or buffer fails with an error result and a log line.
#pragma once

#include "platform/types.h"

#include <cstdio> // SEEK_SET, SEEK_CUR, SEEK_END

typedef DWORD FOURCC;
typedef UINT MMRESULT;
typedef char* HPSTR;
typedef struct HMMIO__* HMMIO;
typedef struct HTASK__* HTASK;

// An I/O procedure: lpmmioinfo is the handle's MMIOINFO (as a byte pointer, as the procedures take it).
typedef LRESULT(CALLBACK MMIOPROC)(LPSTR lpmmioinfo, UINT uMsg, LPARAM lParam1, LPARAM lParam2);
typedef MMIOPROC* LPMMIOPROC;

#define mmioFOURCC(ch0, ch1, ch2, ch3) MAKEFOURCC(ch0, ch1, ch2, ch3)

#define FOURCC_RIFF mmioFOURCC('R', 'I', 'F', 'F')
#define FOURCC_LIST mmioFOURCC('L', 'I', 'S', 'T')
#define FOURCC_DOS mmioFOURCC('D', 'O', 'S', ' ')
#define FOURCC_MEM mmioFOURCC('M', 'E', 'M', ' ')

// Results
#define MMSYSERR_NOERROR 0
#define MMSYSERR_ERROR 1
#define MMSYSERR_INVALHANDLE 5
#define MMSYSERR_NOMEM 7
#define MMSYSERR_NOTSUPPORTED 8
#define MMSYSERR_INVALFLAG 10
#define MMSYSERR_INVALPARAM 11

#define MMIOERR_BASE 256
#define MMIOERR_FILENOTFOUND (MMIOERR_BASE + 1)
#define MMIOERR_OUTOFMEMORY (MMIOERR_BASE + 2)
#define MMIOERR_CANNOTOPEN (MMIOERR_BASE + 3)
#define MMIOERR_CANNOTCLOSE (MMIOERR_BASE + 4)
#define MMIOERR_CANNOTREAD (MMIOERR_BASE + 5)
#define MMIOERR_CANNOTWRITE (MMIOERR_BASE + 6)
#define MMIOERR_CANNOTSEEK (MMIOERR_BASE + 7)
#define MMIOERR_CANNOTEXPAND (MMIOERR_BASE + 8)
#define MMIOERR_CHUNKNOTFOUND (MMIOERR_BASE + 9)
#define MMIOERR_UNBUFFERED (MMIOERR_BASE + 10)
#define MMIOERR_PATHNOTFOUND (MMIOERR_BASE + 11)
#define MMIOERR_ACCESSDENIED (MMIOERR_BASE + 12)
#define MMIOERR_SHARINGVIOLATION (MMIOERR_BASE + 13)
#define MMIOERR_NETWORKERROR (MMIOERR_BASE + 14)
#define MMIOERR_TOOMANYOPENFILES (MMIOERR_BASE + 15)
#define MMIOERR_INVALIDFILE (MMIOERR_BASE + 16)

// mmioOpenA flags: MMIO_READ (0) with any sharing mode is accepted; the others are refused.
#define MMIO_READ 0x00000000
#define MMIO_WRITE 0x00000001
#define MMIO_READWRITE 0x00000002
#define MMIO_COMPAT 0x00000000
#define MMIO_EXCLUSIVE 0x00000010
#define MMIO_DENYWRITE 0x00000020
#define MMIO_DENYREAD 0x00000030
#define MMIO_DENYNONE 0x00000040
#define MMIO_CREATE 0x00001000
#define MMIO_PARSE 0x00000100
#define MMIO_DELETE 0x00000200
#define MMIO_EXIST 0x00004000
#define MMIO_ALLOCBUF 0x00010000
#define MMIO_GETTEMP 0x00020000

// mmioInstallIOProcA flags. Every procedure is visible process-wide; MMIO_GLOBALPROC is accepted.
#define MMIO_INSTALLPROC 0x00010000
#define MMIO_GLOBALPROC 0x10000000
#define MMIO_REMOVEPROC 0x00020000
#define MMIO_UNICODEPROC 0x01000000
#define MMIO_FINDPROC 0x00040000

// mmioDescend flags
#define MMIO_FINDCHUNK 0x0010
#define MMIO_FINDRIFF 0x0020
#define MMIO_FINDLIST 0x0040

// MMCKINFO dwFlags: a chunk made by a writer (never set here).
#define MMIO_DIRTY 0x10000000

// Messages to I/O procedures.
#define MMIOM_READ 0
#define MMIOM_WRITE 1
#define MMIOM_SEEK 2
#define MMIOM_OPEN 3
#define MMIOM_CLOSE 4
#define MMIOM_WRITEFLUSH 5
#define MMIOM_RENAME 6
#define MMIOM_USER 0x8000

typedef struct _MMIOINFO
{
    DWORD dwFlags;      // the open flags
    FOURCC fccIOProc;   // the procedure's code (FOURCC_DOS for the built-in one)
    LPMMIOPROC pIOProc; // the procedure serving the handle
    UINT wErrorRet;     // mmioOpenA: the failure's code
    HTASK htask;        // unused
    LONG cchBuffer;     // 0: every handle is unbuffered
    HPSTR pchBuffer;    // unused
    HPSTR pchNext;      // unused
    HPSTR pchEndRead;   // unused
    HPSTR pchEndWrite;  // unused
    LONG lBufOffset;    // unused
    LONG lDiskOffset;   // kept by the procedure: the current position
    DWORD adwInfo[3];   // the procedure's own; the caller's values reach MMIOM_OPEN
    DWORD dwReserved1;
    DWORD dwReserved2;
    HMMIO hmmio; // the handle, set before MMIOM_OPEN is sent
} MMIOINFO, *LPMMIOINFO;
typedef const MMIOINFO* LPCMMIOINFO;

typedef struct _MMCKINFO
{
    FOURCC ckid;
    DWORD cksize;
    FOURCC fccType;     // RIFF and LIST chunks: the form or list type
    DWORD dwDataOffset; // the data's file offset (RIFF and LIST: the offset of the type)
    DWORD dwFlags;
} MMCKINFO, *LPMMCKINFO;
typedef const MMCKINFO* LPCMMCKINFO;

// MMIO_INSTALLPROC: installs pIOProc for the code (a later one is found first) and returns it;
// MMIO_REMOVEPROC: removes the latest installation of pIOProc for the code, returning it, or NULL when there
// is none; MMIO_FINDPROC: the procedure installed for the code, or NULL.
PLATFORM_API LPMMIOPROC WINAPI mmioInstallIOProcA(FOURCC fccIOProc, LPMMIOPROC pIOProc, DWORD dwFlags);

// NULL on failure, with the code in lpmmioinfo->wErrorRet when given. With lpmmioinfo, a pIOProc or
// fccIOProc there chooses the procedure, and its adwInfo reaches the procedure.
PLATFORM_API HMMIO WINAPI mmioOpenA(LPSTR pszFileName, LPMMIOINFO lpmmioinfo, DWORD fdwOpen);
// The bytes read (0 at the end), or -1.
PLATFORM_API LONG WINAPI mmioRead(HMMIO hmmio, HPSTR pch, LONG cch);
// SEEK_SET, SEEK_CUR or SEEK_END as the procedure understands them; the new position or -1.
PLATFORM_API LONG WINAPI mmioSeek(HMMIO hmmio, LONG lOffset, int iOrigin);
// The procedure's close result; the handle is gone in every case.
PLATFORM_API MMRESULT WINAPI mmioClose(HMMIO hmmio, UINT fuClose);
// Messages from MMIOM_USER up reach the procedure and return its answer; the built-in file procedure
// answers 0.
PLATFORM_API LRESULT WINAPI mmioSendMessage(HMMIO hmmio, UINT uMsg, LPARAM lParam1, LPARAM lParam2);

// Reads the chunk header at the current position (MMIO_FINDRIFF / MMIO_FINDLIST / MMIO_FINDCHUNK: the first
// matching chunk from there, within the parent when given) and leaves the position at its data (after the
// type for RIFF and LIST). MMIOERR_CHUNKNOTFOUND when none.
PLATFORM_API MMRESULT WINAPI mmioDescend(HMMIO hmmio, LPMMCKINFO pmmcki, LPCMMCKINFO pmmckiParent,
                                         UINT fuDescend);
// Moves past the end of the chunk (and its pad byte).
PLATFORM_API MMRESULT WINAPI mmioAscend(HMMIO hmmio, LPMMCKINFO pmmcki, UINT fuAscend);
