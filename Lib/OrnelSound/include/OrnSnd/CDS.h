// Wave playback through DirectSound: every CDS is a counted handle onto the process's one sound manager,
// which owns the sound device, the table of open waves and the worker thread that streams, fades and ends
// them. A wave opened through one CDS is addressed by its HDSWAVE through any other.
#pragma once

#include "OrnSnd/OrnSndDef.h"

// A wave's id (a 32-bit number) passed as an opaque pointer-sized value; NULL means none.
typedef struct HDSWAVE__* HDSWAVE;

// Posted to the window given to CDS::Init when a wave has played to its end, or when a streamed or looping
// wave has finished the fade of StopWave or SetFadeOut: wParam the wave's HDSWAVE, lParam 0.
#define WM_DS_WAVEEND 0x4853

// OpenWave flags: exactly CDSOPEN_3D makes a 3D voice (mono, 3D, frequency and volume control); any other
// value a plain one with volume control only.
enum : DWORD
{
    CDSOPEN_3D = 6,
    CDSOPEN_NORMAL = 8,
};

// PlayWave flags.
enum : DWORD
{
    CDSPLAY_LOOP = 1,
    CDSPLAY_FADEIN = 4,     // rise from -4700 to the wave's volume over the milliseconds given
    CDSPLAY_AUTOCLOSE = 16, // close the wave when it ends
};

// How SetVolume reads its value; the result is clamped to -4700..0.
enum CDS_VOLUME_MODE : int
{
    CDS_VOLUME_LEVEL = -4700,   // a level 0..4700 above the floor: value - 4700
    CDS_VOLUME_ATTENUATION = 0, // an attenuation 0..4700: -value
    CDS_VOLUME_RELATIVE = 1,    // added to the current volume
};

class ORNSND_API CDS
{
public:
    // Takes a reference on the sound manager, creating it on the first.
    CDS();
    // Takes its own reference; copies the last error.
    CDS(const CDS& other);
    // Copies the last error only.
    CDS& operator=(const CDS& other);
    // The last reference stops every wave, ends the worker and releases the device.
    ~CDS();

    // Opens the sound device (stereo 16-bit output at frequency Hz) and starts the worker, which posts
    // WM_DS_WAVEEND to hWnd; up to 2 x maxWaves waves may be open. A second Init changes nothing. Every wave
    // operation before a successful Init fails with 0xF1FFFFFC.
    BOOL Init(HWND hWnd, DWORD frequency, DWORD maxWaves);

    // A file path or an "archive.pak+member" name; NULL on failure.
    HDSWAVE OpenWave(const char* name, DWORD flags) const;
    // The same file opened again as a new, idle wave; NULL on failure.
    HDSWAVE CopyWave(HDSWAVE hWave) const;
    // Starts the wave from its beginning, resumes it when paused; a playing wave only takes the new looping
    // choice.
    BOOL PlayWave(HDSWAVE hWave, DWORD flags, DWORD ms) const;
    BOOL PauseWave(HDSWAVE hWave) const;
    // Idle or paused waves stop at once; a playing streamed or looping wave fades out over 100 ms first; a
    // one-shot short wave plays to its end.
    BOOL StopWave(HDSWAVE hWave) const;
    // Stops the wave as StopWave does and frees it once it has stopped; the handle is invalid afterwards.
    BOOL CloseWave(HDSWAVE hWave) const;
    // Open, started and not paused. Unknown handles give FALSE; the last error is left alone.
    BOOL IsPlaying(HDSWAVE hWave) const;
    BOOL IsInEffect(HDSWAVE hWave) const;
    // Fades to silence over ms and stops the wave there.
    BOOL SetFadeOut(HDSWAVE hWave, DWORD ms) const;
    BOOL GetVolume(HDSWAVE hWave, LONG* volume) const;
    // mode: a CDS_VOLUME_MODE. ms 0 sets the volume at once, otherwise the wave fades to it.
    BOOL SetVolume(HDSWAVE hWave, LONG value, int mode, DWORD ms) const;
    BOOL GetBufferParams(HDSWAVE hWave, DS3DBUFFER* params) const;
    // apply: DS3D_IMMEDIATE or DS3D_DEFERRED.
    BOOL SetBufferParams(HDSWAVE hWave, const DS3DBUFFER* params, DWORD apply) const;
    BOOL GetListenerParams(DS3DLISTENER* params) const;
    BOOL SetListenerParams(const DS3DLISTENER* params, DWORD apply) const;
    BOOL CommitDeferredSettings() const;
    // The output rate in Hz, 0 before Init.
    DWORD GetDefaultFrequency() const;
    BOOL GetFrequency(HDSWAVE hWave, DWORD* frequency) const;
    // Only CDSOPEN_3D waves have frequency control.
    BOOL SetFrequency(HDSWAVE hWave, DWORD frequency) const;

    DWORD GetLastError() const { return m_dwLastError; }

private:
    void SetLastError(int code) const { m_dwLastError = static_cast<ErrorCode>(code); }
    // Keeps the code as the last error; TRUE for 0.
    BOOL Store(ErrorCode code) const;

    BYTE* m_pToken; // present while this object holds a manager reference
    mutable ErrorCode m_dwLastError;
};
